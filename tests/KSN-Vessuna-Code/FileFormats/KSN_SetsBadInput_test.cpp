// Morph, selection and layer sets against damaged files a user may meet: a
// set cut at any line, and a count or value of any line replaced by an
// absurd one. Every import must end without reading or writing outside its
// buffers and leave every morph and selection sized to the mesh.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KSN_InterchangeTestSupport.h"
#include "KSN_Morph.h"
#include "KSN_PolygonLayer.h"
#include "KSN_Selection.h"
#include "KSN_Sets.h"
#include "QORString.h"

namespace {

using namespace ksn_interchange_test;

// The fixture builds a mesh with one morph, one selection and some layer data, lets the program
// write all three kinds of set, and feeds damaged versions of those texts back in. What an import
// does with bad values is mostly left open; the sizes of the morphs and selections are not.
class SetsBadInput : public ProjectFileFixture {
protected:
    TKSN_Mesh* Mesh = nullptr;

    void SetUp() override
    {
        ProjectFileFixture::SetUp();
        TKSN_Object* object = MakeQuadObject("Head");
        Mesh = object->Mesh.get();
        Project->SetCurrentObject(object);
        TKSN_Morph* smile = AddMorph(Mesh, nullptr, "Smile", 0.5f);
        // One real delta, so the morph set has a body to cut into.
        smile->GetVertex(4)[2] = 0.25f;
        AddSelection(Mesh, "Eyes", 0.5f);
        Project->PolygonLayers[0]->Enable();
        Project->PolygonLayers[2]->Enable();
        // 5 is binary 101, bits 0 and 2, the numbers of the two layers enabled above.
        Mesh->Polygons[1].LayerFlags = 5;
    }

    // Imports text as a set of the kind its name says.
    void Import(const std::string& name, const std::string& text)
    {
        WriteFile(PathOf(name.c_str()), text);
        const std::string path = PathOf(name.c_str()).string();
        // The ending of the name alone picks the importer. A name with another ending would import
        // nothing, and the test would pass without testing.
        if (name.ends_with("MorSet")) Project->ImportMorphSet(path.c_str(), false);
        if (name.ends_with("SelSet")) Project->ImportSelectionSet(path.c_str(), false);
        if (name.ends_with("LaySet")) Project->ImportLayerSet(path.c_str());
    }

    // Every morph and selection of the mesh is sized to it.
    void ExpectSizedToTheMesh() const
    {
        // The mesh hands out a list that the caller has to free, hence the unique_ptr. The same
        // holds for the selections below.
        std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(Mesh->GetMorphList());
        for (TKSN_Morph* morph : *morphs) EXPECT_EQ(morph->GetVCount(), Mesh->GetVCount()) << morph->GetName();
        std::unique_ptr<TQORNewStaticList<TKSN_Selection*>> selections(Mesh->GetSelectionList());
        for (TKSN_Selection* s : *selections) EXPECT_EQ(s->GetVCount(), Mesh->GetVCount()) << s->GetName();
    }

    // Writes the mesh's present state, so it must run before any import changes it. The order is
    // morph, selection, layer; the layer test takes entry 2.
    std::vector<std::pair<std::string, std::string>> WrittenSets()
    {
        Project->ExportMorphSet(PathOf("good.MorSet").c_str());
        Project->ExportSelectionSet(PathOf("good.SelSet").c_str());
        Project->ExportLayerSet(PathOf("good.LaySet").c_str());
        return {{"bad.MorSet", ReadText(PathOf("good.MorSet"))},
                {"bad.SelSet", ReadText(PathOf("good.SelSet"))},
                {"bad.LaySet", ReadText(PathOf("good.LaySet"))}};
    }
};

TEST_F(SetsBadInput, ASetCutAtAnyLineIsReadWholeOrNotAtAll)
{
    for (const auto& [name, text] : WrittenSets()) {
        ASSERT_GT(text.size(), 20u) << name;
        for (size_t cut = 0; cut < text.size(); ++cut) {
            // Tries the cuts at the start and end of each line and, inside lines, those at
            // multiples of 7. Byte 14 is tried wherever it falls, byte 10 only beside a line end.
            // This keeps the number of imports down.
            if (cut > 0 && text[cut - 1] != '\n' && text[cut] != '\n' && cut % 7 != 0) continue;
            SCOPED_TRACE(QORFormat("%s cut at byte %zu of %zu", name.c_str(), cut, text.size()));
            Warnings.clear();
            const std::vector<std::string> before = MorphNames(Mesh);
            Import(name, text.substr(0, cut));
            // A cut inside the body leaves its block open: refused with a word.
            // (A layer set cut between its blocks is a smaller whole set.)
            if (cut + 2 < text.size() && !name.ends_with("LaySet")) {
                // Cuts that lose no more than the last two bytes are not held to this, only to the
                // size check.
                EXPECT_FALSE(Warnings.empty());
                EXPECT_EQ(MorphNames(Mesh), before);
            }
            ExpectSizedToTheMesh();
        }
    }
}

TEST_F(SetsBadInput, ALayerSetCutRightAfterABlocksLineIsRefusedAndChangesNothing)
{
    const std::string text = WrittenSets()[2].second;
    const size_t second = text.find("layer\t", text.find("layer\t") + 1);
    const size_t flags = text.find("PolygonLayerFlags");
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(flags, std::string::npos);
    struct TCase {
        const char* Name;
        size_t Cut;
        bool Refused;
    };
    // "layer" and its tab take 6 characters, so second + 7 leaves just one character of the name.
    const TCase cases[] = {
        {"after the second layer's line", text.find('\n', second) + 1, true},
        {"inside the second layer's name", second + 7, true},
        {"after the flags' line", text.find('\n', flags) + 1, true},
        {"before the second layer's line (a whole set of one layer)", second, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each pass first sets a state that differs from the file: another name, layer 2 off,
        // flags 2 instead of 5. A refused import that had already applied some of its lines would
        // show up in one of the three.
        Project->PolygonLayers[0]->SetName("%s", "Kept");
        Project->PolygonLayers[2]->Disable();
        Mesh->Polygons[1].LayerFlags = 2;
        Warnings.clear();
        Import("cut.LaySet", text.substr(0, c.Cut));
        if (c.Refused) {
            ASSERT_EQ(Warnings.size(), 1u);
            EXPECT_NE(Warnings[0].find("cut.LaySet ends before the block of its line"), std::string::npos)
                << Warnings[0];
            EXPECT_STREQ(Project->PolygonLayers[0]->GetName(), "Kept");
            EXPECT_FALSE(Project->PolygonLayers[2]->IsEnabled());
            EXPECT_EQ(Mesh->Polygons[1].LayerFlags, 2u);
        } else {
            EXPECT_TRUE(Warnings.empty());
            // The shorter but whole set is applied, so the file's name replaces "Kept".
            EXPECT_STRNE(Project->PolygonLayers[0]->GetName(), "Kept");
        }
    }
}

// Among the values, 2147483647 is the largest 32-bit int and 99999999999 does not fit into one.
// The imports follow each other on the same mesh without a reset, so each starts from what the one
// before left behind.
TEST_F(SetsBadInput, AbsurdNumbersInAnyLineNeitherCrashNorMisSizeTheItems)
{
    for (const auto& [name, text] : WrittenSets()) {
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find('\n', start);
            if (end == std::string::npos) break;
            const std::string line = text.substr(start, end - start);
            const size_t word = line.find_first_not_of(" \t");
            // gap ends the line's first word and rest starts the second. npos is passed along, so
            // blank lines and lines of one word drop out.
            const size_t gap = word == std::string::npos ? std::string::npos : line.find_first_of(" \t", word);
            const size_t rest = gap == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", gap);
            // The cast matters: isdigit is undefined for a negative char.
            if (rest != std::string::npos && (std::isdigit((unsigned char)line[rest]) || line[rest] == '-'))
                for (const char* value : {"nan", "-1", "2147483647", "99999999999"}) {
                    SCOPED_TRACE(QORFormat("%s line \"%s\" with \"%s\"", name.c_str(), line.c_str(), value));
                    Import(name, text.substr(0, rest) + value + text.substr(end));
                    ExpectSizedToTheMesh();
                }
            start = end + 1;
        }
    }
}

} // namespace
