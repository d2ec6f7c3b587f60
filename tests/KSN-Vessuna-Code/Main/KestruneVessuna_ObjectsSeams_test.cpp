// Several objects in one scene, used in the running program with the pointer
// at window pixels: the default ball, a box with two materials and a smaller
// plate without texture coordinates. Objects highlighted in the Manager with
// Shift held are exported one file each; objects picked in the viewport with
// Shift held merge where they stand and the merged object is reopened
// current; an edit is undone on the object it changed after Tab has moved to
// another, and the other objects never change; a double click on a material
// row selects that material's polygons in its own object only.
#include "KestruneVessuna_Run.h"

#include <algorithm>

namespace {

class KestruneVessunaObjects : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        // The box: x 2 to 4, two materials, with texture coordinates.
        Box = root / "Box.obj";
        std::ofstream(root / "Box.mtl") << "newmtl Red\nKd 1 0 0\nnewmtl Blue\nKd 0 0 1\n";
        std::ofstream box(Box);
        box << "mtllib Box.mtl\n";
        for (int x : {2, 4})
            for (int y : {-1, 1})
                for (int z : {-1, 1}) box << "v " << x << " " << y << " " << z << "\n";
        box << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
               "usemtl Red\nf 1/1 2/2 4/3 3/4\nf 5/1 7/2 8/3 6/4\nf 1/1 5/2 6/3 2/4\n"
               "usemtl Blue\nf 3/1 4/2 8/3 7/4\nf 1/1 3/2 7/3 5/4\nf 2/1 6/2 8/3 4/4\n";
        box.close();
        // The plate: a unit square at x -3.5 to -2.5 in a 4 x 4 grid, no
        // texture coordinates.
        Plate = root / "Plate.obj";
        std::ofstream plate(Plate);
        for (int j = 0; j <= 4; ++j)
            for (int i = 0; i <= 4; ++i) plate << "v " << -3.5 + 0.25 * i << " " << -0.5 + 0.25 * j << " 0\n";
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                const int a = j * 5 + i + 1;
                plate << "f " << a << " " << a + 1 << " " << a + 6 << " " << a + 5 << "\n";
            }
    }

    // Both files imported through File > Import; the plate ends current.
    std::string Imported() const
    {
        return "f:" + Box.string() + ";c:404;click:Ok;f:" + Plate.string() + ";c:404;click:Ok;";
    }

    TScriptRun Script(const std::string& script, const std::string& arguments = "")
    {
        return ReadScriptRun(KestruneVessunaRun::Script(script, arguments));
    }

    // Window pixels of the objects as the front view frames all three after
    // the imports: the panel's centre is at (412, 360), the box's middle
    // 213 pixels to its right, the plate's 250 to its left.
    static constexpr const char* BoxMiddle = "625,363";
    static constexpr const char* PlateMiddle = "162,363";
    static std::string Click(const std::string& at) { return "p:" + at + ";r:" + at + ";"; }
    // A drag straight up from the box's middle, as the Move Object tool takes it.
    static std::string BoxDraggedUp() { return "p:625,363;m:625,340;m:625,320;m:625,300;r:625,300;wait:300;"; }
    // A stroke across the plate.
    static std::string PlateStroke() { return "p:140,363;m:150,363;m:160,363;m:170,363;m:185,363;r:185,363;wait:300;"; }

    fs::path Box, Plate;
};

size_t VertexLines(const fs::path& path) { return Vertices(path).size(); }

// The first vertex's selection weight of every object, in list order, from
// each "views" step.
std::vector<std::vector<float>> FirstWeights(const std::string& output)
{
    std::vector<std::vector<float>> all;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("KSN_TEST_NAV ", 0) == 0) all.emplace_back();
        if (line.rfind("KSN_TEST_TRANSFORM ", 0) != 0 || all.empty()) continue;
        all.back().push_back(std::stof(line.substr(line.rfind(' ') + 1)));
    }
    return all;
}

} // namespace

// A click on the box's row and a Shift+click on the plate's row highlight
// both and leave the box current; File > Export as OBJ then asks for a file
// for each of them and writes each object's own geometry and materials.
TEST_F(KestruneVessunaObjects, ObjectsHighlightedWithShiftAreExportedOneFileEach)
{
    fs::create_directories(root / "out");
    const std::string box = (root / "out" / "box.OBJ").string(), plate = (root / "out" / "plate.OBJ").string();
    const TScriptRun run = Script(Imported() + "click:Manager;click:Box.obj;hold:s;click:Plate.obj;hold:;wait:300;"
                                  "report;c:405;click:OBJ File;f:" + box + ";f:" + plate + ";click:Ok;wait:500;quit");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_EQ(run.Reports[0].Current.substr(0, 9), "[Box.obj]") << "Shift+click keeps the current object";

    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_FILE_DIALOG: save -> "), (std::vector<std::string>{box, plate}))
        << "one save dialog per highlighted object, in the order of the object list";
    ASSERT_TRUE(fs::exists(box) && fs::exists(plate));
    EXPECT_EQ(VertexLines(box), 8u);
    EXPECT_EQ(VertexLines(plate), 25u);
    const std::string boxMaterials = ReadAll(root / "out" / "box.mtl");
    EXPECT_NE(boxMaterials.find("newmtl Red"), std::string::npos);
    EXPECT_NE(boxMaterials.find("newmtl Blue"), std::string::npos);
    EXPECT_EQ(ReadAll(root / "out" / "plate.mtl").find("newmtl Red"), std::string::npos)
        << "the plate's file names none of the box's materials";
}

// The box moved up with Move Object, then picked, and the plate added with a
// Shift+click of the picker: "Merge Selected Objects" makes one object of the
// two where they stood, leaves the ball alone, and the project saved then
// opens with the merged object current.
TEST_F(KestruneVessunaObjects, PickedObjectsMergeWhereTheyStandAndTheMergedObjectIsReopenedCurrent)
{
    const std::string saved = (root / "Merged.Kestrune").string();
    // Above the box as imported, inside it once moved up.
    const std::string above = "px:625,275;";
    const TScriptRun run = Script(Imported() + "report;" + above + "toolbutton:Move Object;" + BoxDraggedUp() +
                                  above + "toolbutton:Picker;" + Click("625,330") + "hold:s;" + Click(PlateMiddle) +
                                  "hold:;wait:300;report;usetool:Merge Objects;click:Merge Selected Objects;"
                                  "wait:800;" + above + "meshes;report;f:" + saved + ";c:378;wait:300;quit");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Reports.size(), 3u);
    EXPECT_EQ(run.Reports[1].Current.substr(0, 9), "[Box.obj]") << "the plate was added, the box stays current";
    EXPECT_TRUE(HasMessage(run.Reports[1], "Picked the object \"Plate.obj\""));
    EXPECT_TRUE(run.Says("KSN_TEST_DIALOG: Are you sure that you want to merge the selected objects"));

    EXPECT_EQ(run.Reports[2].Objects, " [Ball]{3456} [Merged Object]{22}");
    EXPECT_EQ(run.Reports[2].Current.substr(0, 15), "[Merged Object]");
    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_MESHES Merged Object "), std::vector<std::string>{"33 22"});
    EXPECT_EQ(Fingerprints(run.Run.output, 2).at("Ball"), Fingerprints(run.Run.output, 0).at("Ball"));

    ASSERT_EQ(run.Pixels.size(), 3u);
    const int background = run.Pixels[0].Sum();
    EXPECT_GT(std::abs(run.Pixels[1].Sum() - background), 60) << "the moved box covers the point";
    EXPECT_GT(std::abs(run.Pixels[2].Sum() - background), 60) << "the merged object keeps the box where it was moved";

    ASSERT_TRUE(fs::exists(saved));
    const TScriptRun reopened = Script("report;quit", "'" + saved + "'");
    SCOPED_TRACE(reopened.Run.output);
    ASSERT_EQ(reopened.Reports.size(), 1u);
    EXPECT_EQ(reopened.Reports[0].Objects, " [Ball]{3456} [Merged Object]{22}");
    EXPECT_EQ(reopened.Reports[0].Current.substr(0, 15), "[Merged Object]");
    EXPECT_EQ(Fingerprints(reopened.Run.output, 0).at("Merged Object"), Fingerprints(run.Run.output, 2).at("Merged Object"));
}

// A chisel stroke across the plate changes the plate only; Tab twice makes
// the box current; Edit > Undo then brings the plate back as it was and
// makes it current again, and the box and the ball never change.
TEST_F(KestruneVessunaObjects, UndoAfterTabRestoresTheObjectThatChangedAndMakesItCurrent)
{
    const std::string tab = "key:\t;";
    const TScriptRun run = Script(Imported() + "report;K:c:1;" + PlateStroke() + "report;" + tab + tab +
                                  "report;c:148;wait:300;report;quit");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ASSERT_EQ(run.Reports.size(), 4u);
    std::vector<std::map<std::string, std::string>> prints;
    for (size_t i = 0; i < 4; ++i) prints.push_back(Fingerprints(run.Run.output, i));
    EXPECT_NE(prints[1].at("Plate.obj"), prints[0].at("Plate.obj")) << "the stroke sculpted the plate";
    EXPECT_EQ(run.Reports[2].Current.substr(0, 9), "[Box.obj]") << "Tab wraps from the plate over the ball";
    EXPECT_TRUE(HasMessage(run.Reports[2], "Switching to the object \"Box.obj\""));
    EXPECT_EQ(run.Reports[3].Current.substr(0, 11), "[Plate.obj]") << "Undo makes the plate current again";
    EXPECT_EQ(prints[3].at("Plate.obj"), prints[0].at("Plate.obj")) << "Undo brings the plate back";
    for (const auto& p : prints) {
        EXPECT_EQ(p.at("Box.obj"), prints[0].at("Box.obj"));
        EXPECT_EQ(p.at("Ball"), prints[0].at("Ball"));
    }
}

// The box imported twice: both list the materials "Red" and "Blue". With the
// second box's folder opened under "Materials", a double click on its "Red"
// row selects the second box's red polygons (the first vertex is a corner of
// one) and leaves the first box and the ball alone; Edit > Undo takes the
// selection back.
TEST_F(KestruneVessunaObjects, ADoubleClickOnAMaterialRowSelectsItsPolygonsInItsOwnObjectOnly)
{
    // With the Manager shown, the "Materials" heading's folder icon is at
    // (785, 197); opened, the folders of the ball and the two boxes follow
    // 17 pixels apart, their icons 23 pixels further right.
    const std::string script = "f:" + Box.string() + ";c:404;click:Ok;f:" + Box.string() +
                               ";c:404;click:Ok;click:Manager;" + Click("785,197") + "wait:300;" + Click("808,248") +
                               "wait:300;report;views;dclick:Red;wait:500;report;views;c:148;wait:300;views;quit";
    const TScriptRun run = Script(script);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Reports.size(), 2u);
    EXPECT_NE(run.Reports[0].TreeRows.find("[0:Materials] [2:Ball] [2:Box.obj] [2:Box.obj] [3:Red] [3:Blue]"),
              std::string::npos)
        << "the second box's materials are listed in its folder";
    EXPECT_TRUE(HasMessage(run.Reports[1], "Select Material(s)"));

    const std::vector<std::vector<float>> weights = FirstWeights(run.Run.output);
    ASSERT_EQ(weights.size(), 3u);
    EXPECT_EQ(weights[0], (std::vector<float>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(weights[1], (std::vector<float>{0.0f, 0.0f, 1.0f})) << "the ball, the first box, the second box";
    EXPECT_EQ(weights[2], (std::vector<float>{0.0f, 0.0f, 0.0f})) << "Undo takes the selection back";
}
