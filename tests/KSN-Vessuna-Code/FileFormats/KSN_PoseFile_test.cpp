// Pose files MAT and MOR: the exact lines, the thumbnail and the companion path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KSN_InterchangeTestSupport.h"
#include "KSN_Morph.h"
#include "KSN_PoseFile.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"

namespace {

using namespace ksn_interchange_test;

// Each test starts from one current object whose mesh has a current morph, which is all that the
// two exporters read. A test then changes or removes the part it is about, exports through
// Project, and compares the text on disk with literal lines. Tabs, trailing blanks and line ends
// count in those comparisons.
class PoseFileTest : public ProjectFileFixture {
protected:
    // Plain pointers that own nothing: Mesh is taken with get() from the pointer the object holds,
    // so it must not outlive Object or be deleted here. SetUp fills all three anew for each test.
    TKSN_Object* Object = nullptr;
    TKSN_Mesh* Mesh = nullptr;
    TKSN_Morph* Morph = nullptr;

    // A strip of 4 quads, 10 vertices (0-4 bottom, 5-9 top): polygons 0-2 in
    // "head:1" (vertex map 0 1 2 3 5 6 7 8), polygon 3 in "chest" (3 4 8 9).
    void SetUp() override
    {
        // The base fixture comes first because the lines below already use its Project and Root.
        ProjectFileFixture::SetUp();
        Object = MakeGridObject(Project, "Figure", 4, 1, {"head:1", "chest"}, [](int p) { return p < 3 ? 0 : 1; });
        Mesh = Object->Mesh.get();
        Project->SetCurrentObject(Object);
        Morph = AddMorph(Mesh, nullptr, "Smile");
        // The MOR export writes the current morph and gives up without one, so adding the morph is
        // not enough.
        Mesh->SetCurrentMorph(Morph);
        // The .rsr checks look for this same text beside the exported file. The exporter has to
        // copy the bytes as they are, so they need not form a real picture.
        WriteFile(Root / "main" / "Data" / "Vexmark.PNG", "stock thumbnail");
    }
    // Returns a string by value. P(...).c_str() is good inside the call it is written in, but the
    // pointer must not be kept after that statement.
    std::string P(const char* name) const { return PathOf(name).string(); }
    std::vector<std::string> Lines(const char* name) const { return SplitLines(ReadText(PathOf(name))); }
};

// ============================================================================
// MAT
// ============================================================================

TEST_F(PoseFileTest, MatWritesMaterialsLineByLine)
{
    // Material 0 comes with the grid object and is written as "Skin". The values set here are
    // exact in binary, so the four printed decimals cannot hide a rounding difference.
    TQORMaterial* skin = Mesh->Materials->GetItemAs(0);
    TQORMaterialChannel* color = skin->GetChannelFromName("Color");
    color->Color[0] = 1.0f;
    color->Color[1] = 0.5f;
    color->Color[2] = 0.25f;
    skin->GetChannelFromName("Transparency")->Strength = 0.25f;
    skin->GetChannelFromName("Bump")->Strength = 0.125f;
    // The second material has a file name on its colour channel, so one export covers both a
    // quoted path and the NO_MAP form that Skin gives.
    TQORMaterial* eyes = KSN_NewMaterial("Eyes");
    eyes->GetChannelFromName("Color")->SetMapFileName("/maps/Eyes.png");
    Mesh->Materials->AddItem(eyes);

    Project->ExportMATFile(P("Skin.pz2").c_str());
    const std::string text = ReadText(PathOf("Skin.pz2"));
    // The single transparency strength 0.25 appears twice, as tMin and as tMax. Each of the three
    // maps is followed by a line of its own holding "0 0 ", also when there is no map.
    const std::string skinBlock = "\tmaterial Skin\n\t\t{\n"
                                  "\t\tKdColor 1.0000 0.5000 0.2500 1\n"
                                  "\t\ttMin 0.2500 \n\t\ttMax 0.2500 \n"
                                  "\t\tbumpStrength 0.1250 \n"
                                  "\t\ttextureMap NO_MAP\n \t\t\t\t0 0 \n"
                                  "\t\tbumpMap NO_MAP\n \t\t\t\t0 0 \n"
                                  "\t\ttransparencyMap NO_MAP\n \t\t\t\t0 0 \n"
                                  "\t\t}\n";
    // rfind with start position 0 can match only at the very beginning, so this is a "starts with"
    // test: the header and the whole Skin block must come first, with nothing in between.
    EXPECT_EQ(text.rfind("{\nversion\n\t{\n\tnumber 4.01\n\t}\nfigure\n\t{\n" + skinBlock, 0), 0u) << text;
    EXPECT_NE(text.find("\t\ttextureMap \"/maps/Eyes.png\"\n \t\t\t\t0 0 \n"), std::string::npos);
    // The last 9 characters are 4 + 3 + 2: the lines that close the last material, the figure and
    // the file.
    EXPECT_EQ(text.substr(text.size() - 9), "\t\t}\n\t}\n}\n");
    EXPECT_TRUE(Contains(Prints, "Exported the MAT file " + P("Skin.pz2")));
    // The thumbnail takes the pose file's name with the extension replaced: Skin.pz2 gets
    // Skin.rsr.
    EXPECT_EQ(ReadText(PathOf("Skin.rsr")), "stock thumbnail");
}

// A picture put on a channel binds its map only. The pose file names the
// picture's file: the colour channel had none and wrote NO_MAP, the bump
// channel still named the picture it had before.
TEST_F(PoseFileTest, MatNamesThePicturesBoundToTheChannels)
{
    TQORMaterial* skin = Mesh->Materials->GetItemAs(0);
    TQORMaterialMapSource* freckles = Project->CreateMapSource();
    // The short name and the file path are set to different texts, so the checks below can tell
    // which one is written: the quoted path is the file name, folder included.
    freckles->SetName("Freckles.png");
    freckles->SetMapFileName("/maps/Freckles.png");
    Project->AssignMapToMaterialChannel(Mesh, freckles, skin, "Color");
    skin->GetChannelFromName("Bump")->SetMapFileName("/maps/Old bumps.png");
    TQORMaterialMapSource* bumps = Project->CreateMapSource();
    bumps->SetName("Bumps.png");
    bumps->SetMapFileName("/other/Bumps.png");
    Project->AssignMapToMaterialChannel(Mesh, bumps, skin, "Bump");

    Project->ExportMATFile(P("Skin.pz2").c_str());
    const std::string text = ReadText(PathOf("Skin.pz2"));
    EXPECT_NE(text.find("\t\ttextureMap \"/maps/Freckles.png\"\n \t\t\t\t0 0 \n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t\tbumpMap \"/other/Bumps.png\"\n \t\t\t\t0 0 \n"), std::string::npos) << text;
    // The transparency channel got neither a picture nor a file name, so it shows that binding
    // pictures to the other two leaves it at NO_MAP.
    EXPECT_NE(text.find("\t\ttransparencyMap NO_MAP\n \t\t\t\t0 0 \n"), std::string::npos) << text;
}

// Without a current object the MAT export returns silently, leaving neither a file nor a warning.
// The MOR export differs here, as MorNeedsObjectAndMorph expects a message.
TEST_F(PoseFileTest, MatWithoutObjectWritesNothing)
{
    Project->SetCurrentObject(nullptr);
    Project->ExportMATFile(P("none.pz2").c_str());
    EXPECT_FALSE(fs::exists(PathOf("none.pz2")));
    EXPECT_TRUE(Warnings.empty());
}

// ============================================================================
// MOR
// ============================================================================

const char* const kHead = "{\n\tversion\n\t{\n\t\tnumber 4.01\n\t}\n\tactor BODY:1\n\t{\n\t\tchannels\n\t\t{\n"
                          "\t\t\tvalueParm Grin\n\t\t\t{\n\t\t\tname Smile\n";
// kHead stops inside the valueParm block, so a test can put its own "hidden" line between the two
// parts. kKeys then closes valueParm, channels and the BODY:1 actor but leaves the outermost brace
// open: group actors may follow, and the expected text must add the final "}".
const char* const kKeys = "\t\t\tkeys\n\t\t\t{\n\t\t\t\tstatic 0\n\t\t\t\tk 0  1\n\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n";

// Delta lines use the vertex's position in the group's vertex map, not its number in the mesh.
// Mesh vertex 7 is entry 6 of 0 1 2 3 5 6 7 8, hence "d 6". "indexes 2" counts the moved vertices,
// "numbDeltas 8" all vertices of the group. The chest holds neither vertex 2 nor 7, so it gets no
// actor.
TEST_F(PoseFileTest, MorWritesTheMovedVerticesOfEachGroup)
{
    Morph->GetVertex(2)[0] = 0.5f;     // 3rd of head:1
    Morph->GetVertex(7)[2] = -0.25f;   // 7th of head:1
    // "Grin" names the valueParm and the targetGeom, while the morph's own name goes on the "name"
    // lines. The last argument gives "hidden 0" or "hidden 1" and decides whether deltas are
    // written.
    Project->ExportMORFile(P("Smile_MOR.pz2").c_str(), "Grin", false);
    const std::string expected = std::string(kHead) + "\t\t\thidden 0\n" + kKeys +
                                 "\t\tactor head:1\n\t\t{\n\t\t\tchannels\n\t\t\t{\n\t\ttargetGeom Grin\n\t\t\t{\n"
                                 "\t\t\tname Smile\n\t\t\thidden 0\n\t\t\tinterpStyleLocked 0\n"
                                 "\t\t\tvalueOpDeltaAdd\n\t\t\t\t\t\t\tFigure\n\t\t\t\t\t\t\tBODY:1\n\t\t\t\t\t\t\tSmile\n"
                                 "\t\t\tindexes 2\n\t\t\tdeltaAddDelta 1.000000\n\t\t\tnumbDeltas 8\n"
                                 "\t\t\tdeltas\n\t\t\t\t{\n"
                                 "\t\t\t\td 2 0.50000000 0.00000000 0.00000000\n"
                                 "\t\t\t\td 6 0.00000000 0.00000000 -0.25000000\n"
                                 "\t\t\t\t}\n\t\t\t}\n\t\t\t}\n\t\t}\n}\n";
    EXPECT_EQ(ReadText(PathOf("Smile_MOR.pz2")), expected);
    EXPECT_EQ(ReadText(PathOf("Smile_MOR.rsr")), "stock thumbnail");
}

// A group named with several words (an OBJ line "g left arm") has no vertex
// map of its own, so the moves of its vertices were left out of the file
// without a word. Its part numbers the vertices of its own polygons; a
// vertex that another part holds too is written in both.
TEST_F(PoseFileTest, MorWritesTheMovesOfGroupsNamedWithSeveralWords)
{
    struct Case {
        const char* name;    // of the second group (polygon 3: vertices 3 4 8 9)
        const char* actor;   // as the file names it
    };
    // The number after the colon is not kept: "Right  Hand:2" is written with ":1", its two spaces
    // untouched, and a name without a number gets ":1" as well. The one-word "arm" must come out
    // in the same way as the others.
    const Case cases[] = {{"left arm", "left arm:1"}, {"Right  Hand:2", "Right  Hand:1"}, {"arm", "arm:1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, since the group name is given when the grid is made. It must
        // also become the current object, or the export would still write the fixture's Figure.
        TKSN_Object* object =
            MakeGridObject(Project, "Arm", 4, 1, {"head:1", c.name}, [](int p) { return p < 3 ? 0 : 1; });
        Project->SetCurrentObject(object);
        TKSN_Morph* morph = AddMorph(object->Mesh.get(), nullptr, "Smile");
        object->Mesh->SetCurrentMorph(morph);
        morph->GetVertex(4)[1] = 0.5f;    // the arm's 2nd
        // Vertex 8 lies on the border of both parts: entry 7 of head:1 and entry 2 of 3 4 8 9.
        // Vertex 4 is in the arm alone, so the arm lists two moves and the head one.
        morph->GetVertex(8)[2] = -0.25f;  // head:1's 8th, the arm's 3rd
        Project->ExportMORFile(P("Arm.pz2").c_str(), "Grin", false);
        const std::string text = ReadText(PathOf("Arm.pz2"));
        const size_t arm = text.find(std::string("\t\tactor ") + c.actor + "\n");
        ASSERT_NE(arm, std::string::npos) << text;
        // The search begins at the arm's actor line, and the count 4 ties the match to the arm, as
        // head:1 has 8 vertices.
        EXPECT_NE(text.find("\t\t\tindexes 2\n\t\t\tdeltaAddDelta 1.000000\n\t\t\tnumbDeltas 4\n\t\t\tdeltas\n\t\t\t\t{\n"
                            "\t\t\t\td 1 0.00000000 0.50000000 0.00000000\n"
                            "\t\t\t\td 2 0.00000000 0.00000000 -0.25000000\n\t\t\t\t}\n",
                            arm),
                  std::string::npos)
            << text;
        const size_t head = text.find("\t\tactor head:1\n");
        ASSERT_NE(head, std::string::npos) << text;
        EXPECT_NE(text.find("\t\t\tindexes 1\n\t\t\tdeltaAddDelta 1.000000\n\t\t\tnumbDeltas 8\n\t\t\tdeltas\n\t\t\t\t{\n"
                            "\t\t\t\td 7 0.00000000 0.00000000 -0.25000000\n\t\t\t\t}\n",
                            head),
                  std::string::npos)
            << text;
    }
}

// With the hidden flag the moves still choose which groups get an actor, but the target itself is
// empty: its name is "-" and both counts are 0, although vertex 4 has moved.
TEST_F(PoseFileTest, HiddenMorWritesEmptyTargets)
{
    Morph->GetVertex(4)[1] = 1.0f;   // only in chest
    Project->ExportMORFile(P("Smile_REM.pz2").c_str(), "Grin", true);
    const std::string expected = std::string(kHead) + "\t\t\thidden 1\n" + kKeys +
                                 "\t\tactor chest:1\n\t\t{\n\t\t\tchannels\n\t\t\t{\n\t\ttargetGeom Grin\n\t\t\t{\n"
                                 "\t\t\tname -\n\t\t\thidden 1\n\t\t\tindexes 0\n\t\t\tnumbDeltas 0\n"
                                 "\t\t\t}\n\t\t\t}\n\t\t}\n}\n";
    EXPECT_EQ(ReadText(PathOf("Smile_REM.pz2")), expected);
}

// A group with no moved vertex gets no actor, so the outermost brace closes straight after the
// BODY:1 part.
TEST_F(PoseFileTest, MorOfAMorphThatMovesNothingHasOnlyTheBodyActor)
{
    Project->ExportMORFile(P("Still.pz2").c_str(), "Grin", false);
    EXPECT_EQ(ReadText(PathOf("Still.pz2")), std::string(kHead) + "\t\t\thidden 0\n" + kKeys + "}\n");
}

TEST_F(PoseFileTest, MorNeedsObjectAndMorph)
{
    // The morph goes first, while the object is still current, so the first refusal can only come
    // from the missing morph.
    Mesh->SetCurrentMorph(nullptr);
    Project->ExportMORFile(P("a.pz2").c_str(), "Grin", false);
    EXPECT_FALSE(fs::exists(PathOf("a.pz2")));
    Project->SetCurrentObject(nullptr);
    Project->ExportMORFile(P("b.pz2").c_str(), "Grin", false);
    EXPECT_FALSE(fs::exists(PathOf("b.pz2")));
    EXPECT_TRUE(Contains(Warnings, "Please choose (or import) an object before proceeding."));
}

// The dial's name stands alone on a line of each target, where a leading
// brace opens or closes a block: such a file was written, unbalanced, and
// reported as done. It is refused, an older file of that name kept; a brace
// further in is harmless.
TEST_F(PoseFileTest, MorOfAMorphWhoseNameBeginsWithABraceIsRefusedAndKeepsTheOldFile)
{
    // Some vertex has to move, or no group actor would be written and the line that holds only the
    // morph's name would not exist.
    Morph->GetVertex(2)[0] = 0.5f;
    const struct {
        const char* Name;
        bool Written;
    } cases[] = {{"}", false}, {"{x", false}, {"a}b", true}, {"x{", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The old content tells the outcomes apart: a refusal must leave "older" in place.
        // Clearing the warnings lets each pass count only its own.
        WriteFile(PathOf("Brace.pz2"), "older");
        Warnings.clear();
        // SetName takes a format, so the name is passed as an argument to "%s" and not as the
        // format itself.
        Morph->SetName("%s", c.Name);
        Project->ExportMORFile(P("Brace.pz2").c_str(), "Grin", false);
        const std::string text = ReadText(PathOf("Brace.pz2"));
        if (!c.Written) {
            EXPECT_EQ(text, "older");
            ASSERT_EQ(Warnings.size(), 1u);
            EXPECT_EQ(Warnings[0], std::string("The morph \"") + c.Name +
                                       "\" was not written: a name that begins with a brace cannot stand on a "
                                       "line of its own in a pose file.");
            continue;
        }
        EXPECT_TRUE(Warnings.empty());
        EXPECT_NE(text.find(std::string("\t\t\t\t\t\t\tBODY:1\n\t\t\t\t\t\t\t") + c.Name + "\n"), std::string::npos)
            << text;
        // Blocks open and close on lines of their own.
        int depth = 0;
        // Only the first character after the tabs is counted, so "a}b" and "x{" on their own lines
        // change nothing, while "}" would lower the depth and leave it at -1.
        for (const std::string& line : SplitLines(text)) {
            const size_t first = line.find_first_not_of('\t');
            if (first != std::string::npos && line[first] == '{') ++depth;
            if (first != std::string::npos && line[first] == '}') --depth;
        }
        EXPECT_EQ(depth, 0) << "the blocks are balanced\n"
            << text;
    }
}

TEST_F(PoseFileTest, PoseFileThatDoesNotFitOnTheDiskIsReported)
{
    Morph->GetVertex(2)[0] = 0.5f;
    // Both paths are kept in named strings because the lambdas hold them by reference and the
    // expected messages repeat them.
    const std::string mat = P("Skin.pz2"), mor = P("Smile.pz2");
    ExpectFullDiskReported(Root, [&] { Project->ExportMATFile(mat.c_str()); }, "Cannot create the file " + mat,
                           [] { return Contains(Prints, "Exported the MAT file"); });
    ExpectFullDiskReported(Root, [&] { Project->ExportMORFile(mor.c_str(), "Grin", false); },
                           "Cannot create the file " + mor);
}

// The function works on the text of the path alone, so the test needs no project and no files.
TEST(PoseFilePaths, CompanionOfTheMorFile)
{
    struct Case {
        const char* path;
        const char* companion;
    };
    // A trailing MOR in either case becomes REM, with or without an underscore before it. Any
    // other name gets "_REM" in front of the extension, whose spelling is kept. The dot in
    // "/poses.v2/Smile" belongs to the folder, so there the suffix goes at the very end.
    const Case cases[] = {
        {"Smile_MOR.pz2", "Smile_REM.pz2"},
        {"Smile.pz2", "Smile_REM.pz2"},
        {"/a/smile_mor.PZ2", "/a/smile_REM.PZ2"},
        {"/poses.v2/Smile", "/poses.v2/Smile_REM"},
        {"MOR.pz2", "REM.pz2"},
    };
    for (const Case& c : cases) EXPECT_EQ(KSN_GetMORCompanionPath(c.path), c.companion) << c.path;
}

} // namespace
