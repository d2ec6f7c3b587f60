// The OBJ, MTL and figure readers against damaged files a user may meet: a
// file cut at any line and any value of any line replaced by an absurd one.
// Every read must end without reading or writing outside its buffers; what
// the reader builds must hold only indices inside the mesh.
#include <gtest/gtest.h>

#include "KsnTestSupport.h"

#include <cctype>
#include <cmath>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KSN_CR2TestSupport.h"
#include "KSN_ObjReader.h"
#include "KSN_ObjTestSupport.h"
#include "QORMaterial.h"
#include "QORString.h"

namespace {

using namespace ksn_obj_test;

const char* const kAbsurdValues[] = {"nan", "-inf", "0", "-1", "-2147483648", "2147483647", "99999999999999999999",
                                     "1e39", "-0", "1/-99/1", ""};

// The text with the rest of one line after its first word replaced by value,
// for every line that has a word and every absurd value (with numbersOnly,
// only the lines whose rest starts with a number).
template <class F>
void ForEveryAbsurdValue(const std::string& text, F&& use, bool numbersOnly = false,
                         const std::vector<const char*>& values = {std::begin(kAbsurdValues), std::end(kAbsurdValues)})
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t word = line.find_first_not_of(" \t");
        const size_t gap = word == std::string::npos ? std::string::npos : line.find_first_of(" \t", word);
        const size_t rest = gap == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", gap);
        const bool number = rest != std::string::npos && (std::isdigit((unsigned char)line[rest]) || line[rest] == '-');
        if (gap != std::string::npos && (number || !numbersOnly))
            for (const char* value : values)
                use(line, value, text.substr(0, start + gap + 1) + value + text.substr(end));
        start = end + 1;
    }
}

// Every corner of every polygon names a vertex and a texture vertex (or
// none) of the mesh; every coordinate is a finite number.
void ExpectIndicesInside(TKSN_Mesh& mesh)
{
    for (int p = 0; p < mesh.GetPCount(); ++p) {
        const TQORPolygon& polygon = mesh.Polygons[p];
        for (int c = 0; c < polygon.Count; ++c) {
            ASSERT_GE(polygon.Points[c].V, 0) << "polygon " << p;
            ASSERT_LT(polygon.Points[c].V, mesh.GetVCount()) << "polygon " << p;
            ASSERT_GE(polygon.Points[c].VT, -1) << "polygon " << p;
            ASSERT_LT(polygon.Points[c].VT, mesh.GetTVCount()) << "polygon " << p;
        }
    }
    for (int i = 0; i < 3 * mesh.GetVCount(); ++i) ASSERT_TRUE(std::isfinite(mesh.baseVertices[i])) << i;
}

class ObjBadInput : public TMessagesFixture {
protected:
    TTempFolder Folder;

    // Reads text as Head.obj beside the library Head.mtl; the mesh, and
    // whether the reader took the file.
    std::unique_ptr<TKSN_Mesh> Load(const std::string& text, bool& taken)
    {
        auto mesh = std::make_unique<TKSN_Mesh>(nullptr);
        taken = LoadObjData(Folder.Write("Head.obj", text).c_str(), mesh.get(), true);
        return mesh;
    }
};

const char* const kObj = "# InternalName: Head\nmtllib Head.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\n"
                         "vt 1 1\nvn 0 0 1\ng face\nusemtl skin\nf 1/1/1 2/2/1 3/3/1\nfo -4 -3 -1\nl 1 2\n"
                         "usemtl lips\ns 1\nf 1//1 3//1 4//1\n";
const char* const kMtl = "newmtl skin\nKa 0.1 0.1 0.1\nKd 0.5 0.5 0.5\nKs 0 0 0\nd 0.75\nNs 20\n"
                         "map_Kd -clamp on skin.png\nnewmtl lips\ndisp -mm 0 1 lips.png\nmap_d mask.png\n";

TEST_F(ObjBadInput, AFileCutAtAnyLineReadsWhatItHoldsAndNothingOutside)
{
    Folder.Write("Head.mtl", kMtl);
    const std::string obj = kObj;
    for (size_t cut : CutPoints(obj)) {
        SCOPED_TRACE(QORFormat("OBJ cut at byte %zu: \"%s\"", cut, obj.substr(0, cut).c_str()));
        bool taken = false;
        auto mesh = Load(obj.substr(0, cut), taken);
        EXPECT_EQ(taken, mesh->GetVCount() > 0);
        ExpectIndicesInside(*mesh);
    }
    const std::string mtl = kMtl;
    for (size_t cut : CutPoints(mtl)) {
        SCOPED_TRACE(QORFormat("MTL cut at byte %zu", cut));
        Folder.Write("Head.mtl", mtl.substr(0, cut));
        bool taken = false;
        auto mesh = Load(obj, taken);
        EXPECT_TRUE(taken);
        EXPECT_EQ(mesh->Materials->GetItemCount(), 2);
    }
}

TEST_F(ObjBadInput, AbsurdValuesInAnyLineNeverReachTheMeshAsIndicesOutsideIt)
{
    Folder.Write("Head.mtl", kMtl);
    ForEveryAbsurdValue(kObj, [&](const std::string& line, const char* value, const std::string& text) {
        SCOPED_TRACE(QORFormat("OBJ line \"%s\" with \"%s\"", line.c_str(), value));
        bool taken = false;
        auto mesh = Load(text, taken);
        if (taken) ExpectIndicesInside(*mesh);
    });
    ForEveryAbsurdValue(kMtl, [&](const std::string& line, const char* value, const std::string& text) {
        SCOPED_TRACE(QORFormat("MTL line \"%s\" with \"%s\"", line.c_str(), value));
        Folder.Write("Head.mtl", text);
        bool taken = false;
        auto mesh = Load(kObj, taken);
        EXPECT_TRUE(taken);
        for (int m = 0; m < mesh->Materials->GetItemCount(); ++m) {
            TQORMaterial* material = mesh->Materials->GetItemAs(m);
            for (const char* name : {"Color", "Ambient", "Specular", "Transparency", "Glossy"}) {
                TQORMaterialChannel* channel = material->GetChannelFromName(name);
                ASSERT_NE(channel, nullptr);
                EXPECT_TRUE(std::isfinite(channel->Strength)) << name;
                for (float c : channel->Color) EXPECT_TRUE(std::isfinite(c)) << name;
            }
        }
    });
}

} // namespace

namespace cr2_test {
namespace {

class CR2BadInput : public CR2Test {
protected:
    // Each import starts from an empty project, as a user's first one would.
    void ImportIntoAFreshProject()
    {
        Warnings.clear();
        Import();
        delete Project;
        Project = new TKSN_Project();
        Project->ImportMorphs = true;
    }
};

TEST_F(CR2BadInput, AFigureCutAtAnyLineIsRefusedWithOneWarning)
{
    const std::string figure = ReadAll(Figure);
    for (size_t cut : CutPoints(figure)) {
        SCOPED_TRACE(QORFormat("cut at byte %zu of %zu", cut, figure.size()));
        std::ofstream(Figure, std::ios::binary) << figure.substr(0, cut);
        Warnings.clear();
        EXPECT_EQ(Import(), nullptr);
        EXPECT_EQ(Warnings.size(), 1u);
        ASSERT_EQ(Project->GetObjectCount(), 0);
    }
}

TEST_F(CR2BadInput, AbsurdNumbersInAnyLineOfTheFigureNeitherCrashNorHang)
{
    // Its geometry is an OBJ file, whose absurd values are tried above. A
    // key is tried at its first line only (at each depth).
    const std::string figure = ReadAll(Figure);
    std::set<std::string> tried;
    ForEveryAbsurdValue(figure, [&](const std::string& line, const char* value, const std::string& text) {
        const size_t word = line.find_first_not_of(" \t");
        if (!tried.insert(line.substr(0, line.find_first_of(" \t", word)) + "|" + value).second) return;
        SCOPED_TRACE(QORFormat("figure line \"%s\" with \"%s\"", line.c_str(), value));
        std::ofstream(Figure, std::ios::binary) << text;
        ImportIntoAFreshProject();
    }, true, {"nan", "-1", "2147483647", "1e39"});
}

}  // namespace
}  // namespace cr2_test
