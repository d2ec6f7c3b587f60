// The MTL library: statements, option words, map names and the write-read
// round trip.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <sys/stat.h>

#include "KSN_MtlFile.h"
#include "KSN_ObjReader.h"
#include "KSN_ObjTestSupport.h"
#include "QORMaterial.h"

using namespace ksn_obj_test;

namespace {

// The fixture checks the library reader through whole OBJ loads: Load writes a library and a model
// that names its materials, and Channel picks the channel whose values are compared. Defaults are
// taken from a newly built TQORMaterial, so a changed default does not break the tests. Where the
// library's place or kind matters, the tests write their own OBJ instead of calling Load.
class MtlFile : public TMessagesFixture {
protected:
    TTempFolder Folder;

    // An OBJ naming the materials (one triangle each) and the library "Head.mtl" holding mtl.
    std::unique_ptr<TKSN_Mesh> Load(const std::string& mtl, const std::vector<std::string>& materials = {"skin"})
    {
        // The OBJ asks for "sub/Head.mtl" while the library lies beside it, so every Load also
        // needs the reader to look for the bare name there.
        std::string obj = "mtllib sub/Head.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
        // Material slots follow the usemtl lines, not the library: the first name here is index 0
        // for Channel. All faces can share one triangle.
        for (const std::string& m : materials) obj += "usemtl " + m + "\nf 1 2 3\n";
        // The library must be on disk before LoadObjData runs. Each call overwrites both files.
        Folder.Write("Head.mtl", mtl);
        auto mesh = std::make_unique<TKSN_Mesh>(nullptr);
        EXPECT_TRUE(LoadObjData(Folder.Write("Head.obj", obj).c_str(), mesh.get(), false)) << AllPanel();
        return mesh;
    }
    static TQORMaterialChannel* Channel(TKSN_Mesh& mesh, int material, const char* name)
    {
        // Neither lookup is checked, so the material index and the channel name must exist in the
        // mesh.
        return KSN_MaterialFromThingy(mesh.Materials->GetItem(material))->GetChannelFromName(name);
    }
};

TEST_F(MtlFile, StatementsAndOptionWords)
{
    TQORMaterial fresh;
    const float untouched = -12345.0f;   // stands for the channel's value before the line
    struct TCase {
        const char* Line;
        const char* Channel;
        // Transparency is one minus d, held at zero or above: 0.25 gives 0.75, and 1.5 gives 0,
        // not -0.5. Glossy is Ns over 100, so 250 gives 2.5.
        float Strength;
    } strengths[] = {
        {"d 0.25", "Transparency", 0.75f},
        {"d 1.5", "Transparency", 0.0f},
        {"d -1", "Transparency", untouched},   // a negative number is an option word
        {"D 0", "Transparency", 1.0f},         // keywords in any case
        {"Ns 250", "Glossy", 2.5f},
        {"Ns", "Glossy", untouched},
        // Numbers that are not finite are passed over; "1e39" is beyond float.
        {"d nan", "Transparency", untouched},
        {"d inf", "Transparency", untouched},
        {"Ns NaN", "Glossy", untouched},
        {"Ns 1e39", "Glossy", untouched},
    };
    for (const TCase& c : strengths) {
        SCOPED_TRACE(c.Line);
        // The library says "Skin" and the OBJ "skin": material names match in any case.
        auto mesh = Load(std::string("newmtl Skin\n") + c.Line + "\n");
        const float expected = c.Strength == untouched ? fresh.GetChannelFromName(c.Channel)->Strength : c.Strength;
        EXPECT_FLOAT_EQ(Channel(*mesh, 0, c.Channel)->Strength, expected);
    }

    // "Other" comes first in the library but no face uses it, so its Kd of 0.9 must not reach slot
    // 0.
    auto colours = Load("newmtl Other\nKd 0.9 0.9 0.9\nnewmtl SKIN\nKa 0.1 0.2 0.3\nKd -0.5 0.2 0.2\nKs 0.4 0.5 0.6\n"
                        "map_Kd C:\\Textures\\Maps\\skin.png\nmap_Bump -clamp on bump.png\n"
                        "map_Ks -o 0.5 0.5 -bm 2 -blendu off my spec.png\ndisp\t-imfchan r  disp.png \n");
    TKSN_Mesh& m = *colours;
    EXPECT_FLOAT_EQ(Channel(m, 0, "Ambient")->Color[2], 0.3f);
    // The -0.5 counts as an option word, as in "d -1". Two numbers do not make a colour, so the
    // whole line is dropped and the default stays.
    EXPECT_FLOAT_EQ(Channel(m, 0, "Color")->Color[0], fresh.GetChannelFromName("Color")->Color[0]);   // two numbers left
    EXPECT_FLOAT_EQ(Channel(m, 0, "Specular")->Color[1], 0.5f);
    // A path from a drive root is cut to its last name, with backslashes taken as separators.
    EXPECT_STREQ(Channel(m, 0, "Color")->GetMapFileName(), "skin.png");
    EXPECT_STREQ(Channel(m, 0, "Bump")->GetMapFileName(), "bump.png");
    // Each option takes its own count of values: two after -o here, one after -bm and -blendu.
    // What remains is the name, inner space included.
    EXPECT_STREQ(Channel(m, 0, "Specular")->GetMapFileName(), "my spec.png");
    // A tab may follow the keyword, and the spaces around the name are trimmed.
    EXPECT_STREQ(Channel(m, 0, "Displacement")->GetMapFileName(), "disp.png");
}

TEST_F(MtlFile, ColoursThatAreNotFiniteAreIgnored)
{
    TQORMaterial fresh;
    for (const char* line : {"Kd 1e39 0.5 0.5", "Kd 0.5 nan 0.5", "Kd 0.5 0.5 -inf", "Kd NaN NaN NaN"}) {
        SCOPED_TRACE(line);
        auto mesh = Load(std::string("newmtl Skin\n") + line + "\n");
        // All three components are compared because one bad number must drop the line: "Kd 0.5 nan
        // 0.5" may not leave red at 0.5.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(Channel(*mesh, 0, "Color")->Color[c], fresh.GetChannelFromName("Color")->Color[c]);
    }
    auto last = Load("newmtl Skin\nKd 0.25 0.5 0.75\nKd inf inf inf\n");   // the earlier line stands
    EXPECT_FLOAT_EQ(Channel(*last, 0, "Color")->Color[2], 0.75f);
}

// A byte-order mark before the first statement, as some editors write:
// the statement reads as without it; a library no longer than a mark, or
// with a mark's first bytes only, reads as the text it is.
TEST_F(MtlFile, AByteOrderMarkBeforeTheFirstStatementIsSkipped)
{
    const struct {
        const char* Name;
        std::string Text;
        // A negative value asks for the default. With half a mark the two stray bytes stay
        // attached to "newmtl", so no material is opened for the Kd that follows.
        float Blue;
    } cases[] = {
        {"marked", "\xEF\xBB\xBFnewmtl skin\nKd 0.25 0.5 0.75\n", 0.75f},
        {"plain", "newmtl skin\nKd 0.25 0.5 0.75\n", 0.75f},
        {"a mark only", "\xEF\xBB\xBF", -1.0f},
        {"half a mark", "\xEF\xBBnewmtl skin\nKd 0.25 0.5 0.75\n", -1.0f},
    };
    const float fresh = TQORMaterial().GetChannelFromName("Color")->Color[2];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto mesh = Load(c.Text);
        EXPECT_FLOAT_EQ(Channel(*mesh, 0, "Color")->Color[2], c.Blue < 0 ? fresh : c.Blue);
    }
}

TEST_F(MtlFile, ALibraryThatIsNotAPlainFileIsSkipped)
{
    // An endless device and a pipe nobody writes to: reading either would never finish.
    ASSERT_EQ(::mkfifo(Folder.File("Pipe.mtl").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", Folder.Path / "Zero.mtl");
    for (const char* library : {"Zero.mtl", "Pipe.mtl"}) {
        SCOPED_TRACE(library);
        const std::string obj = std::string("mtllib ") + library + "\nusemtl skin\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
        auto mesh = std::make_unique<TKSN_Mesh>(nullptr);
        ASSERT_TRUE(LoadObjData(Folder.Write("Device.obj", obj).c_str(), mesh.get(), false)) << AllPanel();
        // The material comes from usemtl, so slot 0 exists even though its library was skipped.
        EXPECT_STREQ(Channel(*mesh, 0, "Color")->GetMapFileName(), "");
    }
}

TEST_F(MtlFile, LongLinesAreReadWhole)
{
    // 396 letters and ".png" make 400 characters, 409 with the folder.
    const std::string name = std::string(396, 'm') + ".png";
    auto mesh = Load("newmtl skin\nmap_Kd textures/" + name + "\r\nKd 0.5 0.25 0.125\r\n");
    // A relative folder is kept in the map name, and the carriage return is not part of it.
    EXPECT_EQ(std::string(Channel(*mesh, 0, "Color")->GetMapFileName()), "textures/" + name);
    // Kd on the next line shows that reading resumes at the right place after the long one.
    EXPECT_FLOAT_EQ(Channel(*mesh, 0, "Color")->Color[2], 0.125f);
}

TEST_F(MtlFile, WritesFiveLinesPerMaterialWithoutMaps)
{
    // An empty library leaves three default materials: 3 x 5 = 15 lines, with "newmtl" at 0, 5 and
    // 10.
    auto mesh = Load("", {"A", "B", "C"});
    const std::string path = Folder.File("out.mtl");
    ASSERT_TRUE(SaveMTLFile(mesh.get(), path.c_str()));
    const auto lines = Lines(ReadText(path));
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[0], "newmtl A");
    EXPECT_EQ(lines[1].substr(0, 3), "Ka ");
    EXPECT_EQ(lines[2].substr(0, 3), "Kd ");
    EXPECT_EQ(lines[3].substr(0, 3), "Ks ");
    EXPECT_EQ(lines[4].substr(0, 2), "d ");
    EXPECT_EQ(lines[5], "newmtl B");
    EXPECT_EQ(lines[10], "newmtl C");
    EXPECT_EQ(ReadText(path).find('\r'), std::string::npos);
    // The folder does not exist, so the file cannot be created and the writer must return false.
    EXPECT_FALSE(SaveMTLFile(mesh.get(), Folder.File("missing/out.mtl").c_str()));
}

TEST_F(MtlFile, WriteThenReadRestoresColoursTransparencyAndMapNames)
{
    auto original = Load("newmtl Skin\nKa 0.1 0.2 0.3\nKd 0.4 0.5 0.6\nKs 0.7 0.8 0.9\nd 0.25\nmap_Kd skin.png\n"
                         "map_Bump bump.png\nmap_d alpha.png\nmap_Ks spec.png\nmap_Ka amb.png\ndisp disp.png\n"
                         "newmtl Eyes\nKd 0 0 1\n",
                         {"Skin", "Eyes"});
    ASSERT_TRUE(SaveMTLFile(original.get(), Folder.File("Head.mtl").c_str()));
    // ReadText finishes before Load runs, so the saved text is in memory when Load overwrites the
    // same Head.mtl.
    auto again = Load(ReadText(Folder.File("Head.mtl")), {"Skin", "Eyes"});
    for (int m = 0; m < 2; ++m)
        for (const char* name : {"Color", "Transparency", "Bump", "Displacement", "Specular", "Ambient"}) {
            SCOPED_TRACE(name);
            TQORMaterialChannel* a = Channel(*original, m, name);
            TQORMaterialChannel* b = Channel(*again, m, name);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(a->Color[k], b->Color[k], 1e-6f);
            EXPECT_STREQ(a->GetMapFileName(), b->GetMapFileName());
        }
    EXPECT_NEAR(Channel(*again, 0, "Transparency")->Strength, 0.75f, 1e-4f);
    // The loop would also pass if both sides had lost the name, so one is checked against its
    // text.
    EXPECT_STREQ(Channel(*again, 0, "Displacement")->GetMapFileName(), "disp.png");
}

TEST_F(MtlFile, ALibraryInASubfolderIsFoundWhereItsNameLeads)
{
    fs::create_directories(Folder.Path / "libs");
    fs::create_directories(Folder.Path / "other");
    // No Head.mtl may lie beside the model here, since it would be found before this one.
    Folder.Write("libs/Head.mtl", "newmtl skin\nKd 0.1 0.2 0.3\n");
    Folder.Write("other/Beside.mtl", "newmtl skin\nKd 0.7 0.7 0.7\n");
    // Red tells the two apart: 0.4 for this one, 0.7 for the one in "other".
    Folder.Write("Beside.mtl", "newmtl skin\nKd 0.4 0.5 0.6\n");
    const float blank = TQORMaterial().GetChannelFromName("Color")->Color[0];
    struct TCase {
        const char* Library;
        float Red;
    } cases[] = {
        {"libs/Head.mtl", 0.1f},
        {"libs\\Head.mtl", 0.1f},
        {"./libs/Head.mtl", 0.1f},
        {"libs/Missing.mtl", blank},
        // The file beside the model comes first, where both are there.
        {"other/Beside.mtl", 0.4f},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Library);
        const std::string obj = std::string("mtllib ") + c.Library + "\nusemtl skin\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
        auto mesh = std::make_unique<TKSN_Mesh>(nullptr);
        ASSERT_TRUE(LoadObjData(Folder.Write("Head.obj", obj).c_str(), mesh.get(), false)) << AllPanel();
        EXPECT_FLOAT_EQ(Channel(*mesh, 0, "Color")->Color[0], c.Red);
    }
    // A library named from the root is opened there.
    const std::string absolute = Folder.File("libs/Head.mtl");
    EXPECT_EQ(KSN_MtlLibraryPathAsWritten("/x/Head.obj", absolute), absolute);
    // Backslashes become slashes, and an OBJ name without a folder adds no prefix.
    EXPECT_EQ(KSN_MtlLibraryPathAsWritten("Head.obj", "libs\\Head.mtl"), "libs/Head.mtl");
}

TEST(MtlLibraryPath, BesideTheObjFile)
{
    EXPECT_EQ(KSN_MtlLibraryPath("/a/b/Head.obj", "libs/Head.mtl"), "/a/b/Head.mtl");
    EXPECT_EQ(KSN_MtlLibraryPath("/a/b/Head.obj", "Head.mtl"), "/a/b/Head.mtl");
    // Without a folder in the OBJ name there is nothing to put the library beside, so its own name
    // comes back whole, subfolder included.
    EXPECT_EQ(KSN_MtlLibraryPath("Head.obj", "libs/Head.mtl"), "libs/Head.mtl");
}

} // namespace
