// Files that leave the real program and come back, and files that are not
// what their names promise, driven at window pixels: the Maps tab's menu,
// File > Import and File > Export.
#include "KestruneVessuna_Run.h"

#include <algorithm>

namespace {

class ExportSeamsRun : public KestruneVessunaOutRun {};

// The newest message of a report, its wrapped lines joined, without blanks
// (the panel wraps long paths at any blank).
std::string Newest(const TReport& report)
{
    std::string text;
    for (size_t i = 0; i < report.Messages.size(); ++i) {
        const std::string& line = report.Messages[i];
        if (i > 0 && line.rfind("[b]>[/b] ", 0) == 0) break;
        text += line;
    }
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

std::string WithoutBlanks(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// The first map's thumbnail at the top left of the Maps tab, and the slot
// beside it where a second map shows.
const std::string kFirstMap = "828,105", kSecondMap = "920,105";
const std::vector<std::string> kMapMenu = {"click:Maps", "P:" + kFirstMap, "R:" + kFirstMap};

bool IsWhite(const TPixel& p) { return p.Rgb[0] == 255 && p.Rgb[1] == 255 && p.Rgb[2] == 255; }

} // namespace

// A file named .png that is no picture, or a folder named so, chosen in the
// Maps tab's Import, adds no map and says "Error loading the image" with its
// path; the ball's map exported as PNG comes back in as a second map. An OBJ
// whose material names a texture file that is no picture comes in with the
// same warning; a folder named like an OBJ is called a folder.
TEST_F(ExportSeamsRun, AnImageFileThatIsNoPictureIsNamedInAWarning)
{
    const std::string notPicture = Out("notes.png"), folder = Out("folder.png"), exported = Out("ball.png");
    std::ofstream(notPicture) << "these are notes, not a picture\n";
    fs::create_directories(folder);
    const fs::path model = root / "out" / "Quad.obj", modelFolder = root / "out" / "Folder.obj";
    fs::create_directories(modelFolder);
    std::ofstream(root / "out" / "Quad.mtl") << "newmtl skin\nmap_Kd notes.png\n";
    std::ofstream(model) << "mtllib Quad.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                            "usemtl skin\nf 1/1 2/2 3/3 4/4\n";

    std::vector<std::string> steps = {"click:[u]F[/u]ile", "click:[u]E[/u]xport...", "click:Image Maps",
                                      "f:" + exported, "click:Ok", "click:Maps", "px:" + kFirstMap};
    for (const std::string& file : {notPicture, folder, exported}) {
        steps.insert(steps.end(), kMapMenu.begin(), kMapMenu.end());
        for (const std::string& s : {"f:" + file, std::string("click:[u]I[/u]mport..."), std::string("report"),
                                     "px:" + kSecondMap})
            steps.push_back(s);
    }
    for (const std::string& s : {"f:" + model.string(), std::string("c:404"), std::string("click:Ok"),
                                 std::string("report"), "f:" + modelFolder.string(), std::string("c:404"),
                                 std::string("click:Ok"), std::string("report")})
        steps.push_back(s);
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    for (const std::string& click : LinesAfter(run.Run.output, "KSN_TEST_CLICK "))
        EXPECT_EQ(click.find(" none"), std::string::npos) << click;

    ASSERT_TRUE(fs::is_regular_file(exported));
    ASSERT_EQ(run.Pixels.size(), 4u);
    EXPECT_TRUE(IsWhite(run.Pixels[0])) << "the ball's map stands first in the Maps tab";
    EXPECT_FALSE(IsWhite(run.Pixels[1])) << "the notes added no map";
    EXPECT_FALSE(IsWhite(run.Pixels[2])) << "the folder added no map";
    EXPECT_TRUE(IsWhite(run.Pixels[3])) << "the exported PNG came back as a second map";

    ASSERT_EQ(run.Reports.size(), 5u);
    EXPECT_EQ(Newest(run.Reports[0]), WithoutBlanks("[b]>[/b] Error loading the image " + notPicture));
    EXPECT_EQ(Newest(run.Reports[1]), WithoutBlanks("[b]>[/b] Error loading the image " + folder));
    EXPECT_EQ(Newest(run.Reports[2]).find("Errorloading"), std::string::npos) << Newest(run.Reports[2]);
    EXPECT_EQ(run.Reports[3].Objects, " [Ball]{3456} [Quad.obj]{1}");
    std::string panel;
    for (const std::string& line : run.Reports[3].Messages) panel += line;
    EXPECT_NE(WithoutBlanks(panel).find(WithoutBlanks("Error loading the image " + notPicture)), std::string::npos);
    // A folder named like a model is not "not found": it is a folder.
    EXPECT_EQ(run.Reports[4].Objects, run.Reports[3].Objects);
    EXPECT_EQ(Newest(run.Reports[4]),
              WithoutBlanks("[b]>[/b] " + modelFolder.string() + " is a folder, not a file; nothing was imported."));
}

// With a map layer made in the Layers panel (its toggle, a right click on
// its invitation, Create New Layer..., Ok), the Maps tab's Import Into
// Current Layer of a file that is no picture says so and leaves the ball
// white; a real picture then paints it.
TEST_F(ExportSeamsRun, ImportIntoTheCurrentLayerNamesAFileThatIsNoPicture)
{
    const std::string notPicture = Out("notes.png"), picture = Out("blue.png");
    std::ofstream(notPicture) << "these are notes, not a picture\n";
    std::vector<std::string> steps = {"p:1000,716", "r:1000,716", "P:861,755", "R:861,755",
                                      "click:Create New Layer...", "p:417,408", "r:417,408", "node:New Layer"};
    for (const std::string& file : {notPicture, picture}) {
        steps.insert(steps.end(), kMapMenu.begin(), kMapMenu.end());
        for (const std::string& s : {"f:" + file, std::string("click:Import Into Current Layer"), std::string("report")})
            steps.push_back(s);
    }
    // A PNG of one blue pixel.
    const unsigned char png[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00,
        0x0C, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x60, 0x60, 0xF8, 0x0F, 0x00, 0x01, 0x03, 0x01, 0x00, 0x08,
        0x89, 0xC2, 0xEC, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    for (const std::string& click : LinesAfter(run.Run.output, "KSN_TEST_CLICK "))
        EXPECT_EQ(click.find(" none"), std::string::npos) << click;
    ASSERT_TRUE(run.Nodes.count("New Layer")) << "the map layer was made";

    ASSERT_EQ(run.Reports.size(), 2u);
    EXPECT_EQ(Newest(run.Reports[0]), WithoutBlanks("[b]>[/b] Error loading the image " + notPicture));
    EXPECT_GT(run.Reports[0].Centre[0] + run.Reports[0].Centre[1] + run.Reports[0].Centre[2], 3 * 240)
        << "the ball stays white";
    EXPECT_EQ(Newest(run.Reports[1]), Newest(run.Reports[0])) << "the picture came in without a new message";
    EXPECT_LT(run.Reports[1].Centre[0] + run.Reports[1].Centre[1] + run.Reports[1].Centre[2], 3 * 200)
        << "the picture's colour shows on the ball";
}

// The Export window's list of types is as high as its rows: it shows no
// scroll bar, and a row can be clicked along its whole width, up to its
// right edge where the bar stood.
TEST_F(ExportSeamsRun, TheTypeListShowsNoScrollBarAndItsRowsReachTheRightEdge)
{
    // The rows of the 1280 x 1024 screen: Layer Set spans x 407-596, y 385-401.
    const TScriptRun run = Steps({"click:[u]F[/u]ile", "click:[u]E[/u]xport...", "click:OBJ File", "node:Layer Set",
                                  "px:577,393", "px:593,393", "p:593,393", "r:593,393", "node:Export groups"});
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ASSERT_TRUE(run.Nodes.count("Layer Set"));
    const TNodeRect row = run.Nodes.at("Layer Set");
    ASSERT_EQ(row.x + row.w, 597);
    ASSERT_EQ(row.y + row.h / 2, 393);
    ASSERT_EQ(run.Pixels.size(), 2u);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(run.Pixels[1].Rgb[c], run.Pixels[0].Rgb[c]) << "the row's own colour near its right edge";
    const std::vector<std::string> groups = LinesAfter(run.Run.output, "KSN_TEST_NODE Export groups ");
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(groups.back().back(), '0') << "the click there chose Layer Set, which has no OBJ options";
}

// The OBJ export writes the shape with its morphs from the Model tab too,
// which shows the shape without them, and the tab goes on showing it so (the
// file held the shape without the sculpted morph, without a word).
TEST_F(ExportSeamsRun, AnObjExportedFromTheModelTabHoldsTheMorphs)
{
    const std::string sculptTab = Out("sculpt tab.obj"), modelTab = Out("model tab.obj");
    const std::string exportObj = "click:[u]F[/u]ile;click:[u]E[/u]xport...;click:OBJ File;";
    const TRun run = Script("usetool:Bulge Chisel;vp:-0.1,0.05;vm:-0.05,0.04;vm:0,0.03;vm:0.05,0.02;vr:0.1,0.0;"
                            "wait:300;" + exportObj + "f:" + sculptTab + ";click:Ok;wait:800;click:Mo[u]d[/u]el;"
                            "wait:300;mesh;" + exportObj + "f:" + modelTab + ";click:Ok;wait:800;mesh;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    const auto positions = [](const std::string& path) {
        std::vector<std::string> lines;
        std::istringstream in(ReadAll(path));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("v ", 0) == 0) lines.push_back(line);
        return lines;
    };
    const std::vector<std::string> sculpted = positions(sculptTab);
    ASSERT_EQ(sculpted.size(), 3458u) << run.output;
    EXPECT_EQ(positions(modelTab), sculpted);
    const std::vector<std::string> meshes = LinesAfter(run.output, "KSN_TEST_MESH ");
    ASSERT_EQ(meshes.size(), 2u) << run.output;
    EXPECT_EQ(meshes[1], meshes[0]) << "the Model tab still shows the shape without the morphs";
}
