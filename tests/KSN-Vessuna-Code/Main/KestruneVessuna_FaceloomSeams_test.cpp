// The head-morphing tool and the Geometric Hammer in the real program, reached
// with the pointer as a user reaches them on the default ball: Faceloom's
// empty presets filled through the Manager and turned into a random head that
// undoes, redoes, updates and survives the project saved and opened again; a
// head on a half-strength morph, full strength in the Manager until undone;
// the hammer's five shapes fitted to the whole ball, each landing the
// vertices on its shape (read back from exported OBJ files), pulling half-way
// at half the travel, undoing bit for bit and staying in the reopened project;
// the cylinder's outline while the drag is live; one drag over two objects;
// Create Empty Selections and leaving the tool as steps that undo and redo.
#include "KestruneVessuna_Run.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>

namespace {

class KestruneVessunaFaceloomSeams : public KestruneVessunaOutRun {
protected:
    void SetUp() override
    {
        KestruneVessunaOutRun::SetUp();
        // Where the utilities button stands, and where the presets' folder
        // row lands in the Manager once the presets exist.
        const TRun layout = Script("c:418;wait:300;modebar;usetool:Faceloom;wait:500;click:Create Empty Selections;"
                                   "wait:300;click:Manager;wait:300;node:Faceloom;quit");
        ASSERT_EQ(layout.status, 0) << layout.output;
        for (const std::string& line : LinesAfter(layout.output, "KSN_TEST_MODENODE ")) {
            TNodeRect b;
            std::istringstream in(line);
            std::string name;
            if (in >> b.x >> b.y >> b.w >> b.h && std::getline(in >> std::ws, name) && name == "Utilities")
                utilities = b;
        }
        ASSERT_GT(utilities.w, 0) << layout.output;
        const auto nodes = Nodes(layout.output);
        ASSERT_TRUE(nodes.count("Faceloom")) << layout.output;
        folder = nodes.at("Faceloom");
    }

    TScriptRun Session(const std::string& script, const std::string& arguments = "")
    {
        return ReadScriptRun(
            Script(script + "quit", arguments));
    }

    // The tool chosen from the utilities button's menu, its panel in front.
    std::string Faceloom() const
    {
        // The Tool tab first: the Manager's folder of the presets has the same name.
        return "click:Tool;wait:300;p:" + utilities.Centre() + ";r:" + utilities.Centre() +
               ";wait:300;click:Faceloom;wait:500;click:Tool;wait:300;";
    }
    // The Manager with the presets' folder opened by a click on its icon.
    std::string PresetFolder() const
    {
        const std::string icon = At(folder.x - 8, folder.y + 6);
        return "click:Manager;wait:300;p:" + icon + ";r:" + icon + ";wait:400;";
    }

    TNodeRect utilities, folder;
};

std::string SelectMenu(const std::string& item)
{
    return "click:[u]E[/u]dit;wait:300;hover:[u]S[/u]elect...;wait:400;click:" + item + ";wait:300;";
}
const std::string Undo = EditMenu("[u]U[/u]ndo"), Redo = EditMenu("[u]R[/u]edo");
const std::string Probe = "mesh;modelprint;report;";

std::string SaveAs(const std::string& path)
{
    return "f:" + path + ";click:[u]F[/u]ile;wait:300;click:Save Project [u]A[/u]s...;wait:500;";
}
std::string ExportObj(const std::string& path)
{
    return "f:" + path + ";click:[u]F[/u]ile;click:[u]E[/u]xport...;click:OBJ File;click:Ok;wait:300;";
}
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

} // namespace

// A user fills one of the empty presets: brushes the ball, highlights
// "noseTip" in the Manager's Faceloom folder and replaces it with the brushed
// selection. Random Head then shapes the ball through that preset (the other
// presets are empty) without saying a preset is missing, as one step that
// Undo and Redo give back exactly and that Update reproduces. The project
// saved with the head opens with the head and all eleven presets, and Random
// Head works there too; Undo gives back the saved head.
TEST_F(KestruneVessunaFaceloomSeams, APresetRefilledInTheManagerShapesTheHeadBeforeAndAfterSaving)
{
    const std::string saved = Out("Head.Kestrune");
    const std::string brush = "toolbutton:Selection Brush;wait:200;vp:-0.1,0;vm:0,0;vm:0.1,0;vr:0.1,0;wait:500;";
    const TScriptRun run =
        Session("c:418;wait:300;" + Faceloom() + "click:Create Empty Selections;wait:300;" + brush + PresetFolder() +
                "click:noseTip;wait:300;" + SelectMenu("Replace Selection") + Faceloom() + Probe +
                "click:Random Head;wait:500;" + Probe + Undo + Probe + Redo + Probe + "click:Update;wait:500;" +
                Probe + SaveAs(saved));
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_TRUE(run.Says("Replaced the selection \"noseTip\""));
    const std::vector<TMesh> m = Meshes(run.Run.output);
    const std::vector<std::string> prints = LinesAfter(run.Run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(m.size(), 5u);
    ASSERT_EQ(prints.size(), 5u);
    ASSERT_EQ(run.Reports.size(), 5u);
    const TMesh &filled = m[0], &head = m[1], &undone = m[2], &redone = m[3], &updated = m[4];
    EXPECT_FALSE(HasMessage(run.Reports[1], "Cannot find the selection")) << "the preset is where the Manager shows it";
    EXPECT_FALSE(HasMessage(run.Reports[1], "has not been completely setup"));
    // Random Head draws from the clock's seed (each idle pass reseeds), so
    // how far the head moves varies from run to run; that it moved does not.
    EXPECT_NE(prints[1], prints[0]) << "the nose preset shaped the ball";
    EXPECT_GT(std::abs(head.Positions - filled.Positions), 1e-3) << "the nose preset shaped the ball";
    EXPECT_EQ(head.Undo, filled.Undo + 1) << "one step";
    EXPECT_EQ(prints[2], prints[0]) << "Undo gives back the ball exactly";
    EXPECT_EQ(undone.Redo, 1);
    EXPECT_EQ(prints[3], prints[1]) << "Redo gives back the head exactly";
    EXPECT_EQ(redone.Positions, head.Positions);
    EXPECT_EQ(updated.Positions, head.Positions) << "Update reproduces the head";
    ASSERT_TRUE(fs::exists(saved));

    const TScriptRun reopened =
        Session("c:418;wait:300;morphs;" + Probe + Faceloom() + "click:Random Head;wait:500;" + Probe + Undo + Probe,
                Quoted(saved));
    SCOPED_TRACE(reopened.Run.output);
    ASSERT_EQ(reopened.Run.status, 0);
    ExpectEveryClickFound(reopened.Run);
    const std::vector<TMesh> r = Meshes(reopened.Run.output);
    const std::vector<std::string> again = LinesAfter(reopened.Run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(r.size(), 3u);
    ASSERT_EQ(again.size(), 3u);
    ASSERT_EQ(reopened.Reports.size(), 3u);
    EXPECT_NEAR(r[0].Positions, head.Positions, 1e-3) << "the head was saved";
    const std::vector<std::string> presets = LinesAfter(reopened.Run.output, "KSN_TEST_SELECTIONS Ball");
    ASSERT_EQ(presets.size(), 1u);
    for (const char* name : {"[brow]", "[cheekBones]", "[cheeks]", "[chin]", "[ears]", "[eyeSockets]", "[jawLine]",
                             "[lips]", "[mouthCorners]", "[noseBridge]", "[noseTip]"})
        EXPECT_NE(presets[0].find(name), std::string::npos) << name;
    EXPECT_FALSE(HasMessage(reopened.Reports[1], "Cannot find the selection"));
    EXPECT_GT(std::abs(r[1].Positions - r[0].Positions), 1e-3) << "a new head from the kept preset";
    EXPECT_EQ(r[1].Undo, r[0].Undo + 1);
    EXPECT_EQ(again[2], again[0]) << "Undo gives back the saved head";
}

namespace {

using TVertices = std::vector<std::array<double, 3>>;

// One hammer drag on the whole ball: the shape picked from the "Type" list and
// the direction switch clicked (none for the Box, which shows them disabled).
struct THammerCase {
    const char* Shape;
    const char* Direction;   // "Horiz", "Vert", "Depth" or nullptr
    // How far a vertex of the result is from the shape.
    double (*Miss)(const std::array<double, 3>& v);
};

double Hypot(double a, double b) { return std::sqrt(a * a + b * b); }

// The front view looks down the ball's z axis with y up, so the view's
// horizontal, vertical and depth axes are the ball's x, y and z; the press at
// the middle of the viewport puts the shapes' centre at the ball's centre
// within a pixel (a few thousandths).
const THammerCase kHammerCases[] = {
    {"Box", nullptr,
     [](const std::array<double, 3>& v) {
         return std::abs(std::max({std::abs(v[0]), std::abs(v[1]), std::abs(v[2])}) - 1.0);
     }},
    {"Cylinder", "Horiz", [](const std::array<double, 3>& v) { return std::abs(Hypot(v[1], v[2]) - 1.0); }},
    {"Cylinder", "Vert", [](const std::array<double, 3>& v) { return std::abs(Hypot(v[0], v[2]) - 1.0); }},
    {"Cylinder", "Depth", [](const std::array<double, 3>& v) { return std::abs(Hypot(v[0], v[1]) - 1.0); }},
    {"Plane", "Horiz", [](const std::array<double, 3>& v) { return std::abs(v[1]); }},
    {"Plane", "Vert", [](const std::array<double, 3>& v) { return std::abs(v[0]); }},
    {"Plane", "Depth", [](const std::array<double, 3>& v) { return std::abs(v[2]); }},
    // The paraboloid widens as the root of the distance along its axis; near
    // the apex a pixel's offset of the centre weighs more, so only points
    // away from it are held to the shape.
    {"Paraboloid", "Horiz",
     [](const std::array<double, 3>& v) {
         return std::abs(v[0]) < 0.25 ? 0.0 : std::abs(Hypot(v[1], v[2]) - std::sqrt(std::abs(v[0])));
     }},
};

} // namespace

// With the whole ball selected (Edit > Select... > Select All), each shape of
// the Geometric Hammer picked from its "Type" list and a drag from the
// ball's centre up to the top of the viewport (a travel of a whole
// half-height, the full amount at Strength 100) lands every vertex on the
// shape; Undo gives back the ball exactly. Half that travel pulls every vertex
// half-way to the flat plane, and the same travel downwards as far as upwards.
// The boxed ball, redone and saved, opens again boxed.
TEST_F(KestruneVessunaFaceloomSeams, EachHammerShapeLandsTheWholeBallOnItAndUndoesAndReopens)
{
    const std::string plain = Out("plain.obj");
    const std::string full = "vp:0,0;vm:0,0.3;vm:0,0.7;vm:0,1;vr:0,1;wait:300;";
    std::string script = "c:418;wait:300;" + ExportObj(plain) + SelectMenu("Select All") +
                         "toolbutton:Geometric Hammer;wait:300;mesh;";
    size_t index = 0;
    std::string current = "Sphere";
    for (const THammerCase& c : kHammerCases) {
        if (current != c.Shape) script += "click:" + current + ";wait:300;click:" + c.Shape + ";wait:300;";
        current = c.Shape;
        if (c.Direction) script += std::string("click:") + c.Direction + ";wait:300;";
        const std::string obj = Out(("shape" + std::to_string(index++) + ".obj").c_str());
        script += full + "mesh;" + ExportObj(obj) + Undo + "mesh;" + ExportObj(obj + ".undone.obj");
    }
    // The plane seen edge-on (horizontal direction): half the travel, then
    // the whole travel downwards.
    script += "click:" + current + ";wait:300;click:Plane;wait:300;click:Horiz;wait:300;";
    script += "vp:0,0;vm:0,0.25;vm:0,0.5;vr:0,0.5;wait:300;" + ExportObj(Out("half.obj")) + Undo;
    script += "vp:0,0;vm:0,-0.5;vm:0,-1;vr:0,-1;wait:300;" + ExportObj(Out("down.obj")) + Undo;
    // The box once more, redone and saved.
    const std::string saved = Out("Boxed.Kestrune");
    script += "click:Plane;wait:300;click:Box;wait:300;" + full + Undo + Redo + "mesh;" + ExportObj(Out("boxed.obj")) +
              SaveAs(saved);
    const TScriptRun run = Session(script);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_TOOL_MISSING").size(), 0u);
    const TVertices ball = Vertices(plain);
    ASSERT_EQ(ball.size(), 3458u);
    const std::vector<TMesh> m = Meshes(run.Run.output);
    ASSERT_EQ(m.size(), 2 + 2 * std::size(kHammerCases));
    const int selected = m[0].Undo;

    for (size_t i = 0; i < std::size(kHammerCases); ++i) {
        const THammerCase& c = kHammerCases[i];
        SCOPED_TRACE(std::string(c.Shape) + " " + (c.Direction ? c.Direction : ""));
        const std::string obj = Out(("shape" + std::to_string(i) + ".obj").c_str());
        const TVertices shaped = Vertices(obj), undone = Vertices(obj + ".undone.obj");
        ASSERT_EQ(shaped.size(), ball.size());
        ASSERT_EQ(undone.size(), ball.size());
        double worst = 0.0, moved = 0.0;
        for (size_t v = 0; v < ball.size(); ++v) {
            worst = std::max(worst, c.Miss(shaped[v]));
            for (int k = 0; k < 3; ++k) {
                moved = std::max(moved, std::abs(shaped[v][k] - ball[v][k]));
                ASSERT_EQ(undone[v][k], ball[v][k]) << "vertex " << v << ": Undo gives back the ball";
            }
        }
        EXPECT_LT(worst, 0.01) << "every vertex lies on the shape";
        EXPECT_GT(moved, 0.2) << "the shape moved the ball";
        EXPECT_EQ(m[1 + 2 * i].Undo, selected + 1) << "one step";
        EXPECT_EQ(m[2 + 2 * i].Undo, selected);
    }

    // The flat plane lies at the centre's height: half the travel halves
    // every vertex's distance to it; a longer drag downwards flattens fully.
    const TVertices flat = Vertices(Out("shape4.obj")), half = Vertices(Out("half.obj")), down = Vertices(Out("down.obj"));
    ASSERT_EQ(half.size(), ball.size());
    ASSERT_EQ(down.size(), ball.size());
    const double height = flat[0][1];
    for (size_t v = 0; v < ball.size(); ++v) {
        ASSERT_NEAR(flat[v][1], height, 1e-5) << v;
        ASSERT_NEAR(half[v][1], (ball[v][1] + height) / 2, 1e-3) << v;
        ASSERT_NEAR(down[v][1], height, 1e-5) << v;
        ASSERT_NEAR(half[v][0], ball[v][0], 1e-6) << "the plane's pull is vertical";
        ASSERT_NEAR(down[v][2], ball[v][2], 1e-6);
    }

    const TVertices boxed = Vertices(Out("boxed.obj")), first = Vertices(Out("shape0.obj"));
    ASSERT_EQ(boxed, first) << "Redo gives back the box exactly";
    ASSERT_TRUE(fs::exists(saved));
    const TScriptRun reopened = Session(ExportObj(Out("reopened.obj")), Quoted(saved));
    ASSERT_EQ(reopened.Run.status, 0) << reopened.Run.output;
    const TVertices back = Vertices(Out("reopened.obj"));
    ASSERT_EQ(back.size(), boxed.size());
    for (size_t v = 0; v < back.size(); ++v)
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(back[v][k], boxed[v][k], 1e-5) << "vertex " << v;
}

// While the drag is live the hammer outlines its shape. With the whole ball
// selected and the vertical direction, the Plane shows only its axis, a line
// through the press point; the Cylinder shows the same axis and, on both
// sides of it, its two edges and the stippled guide lines between and beyond
// them. Counted as dark pixels in a band of the background above the ball,
// left and right of the axis, in the middle of each drag.
TEST_F(KestruneVessunaFaceloomSeams, TheVerticalCylinderOutlinesItsEdgesAndGuidesWhileDragging)
{
    const TRun layout = Script("report;quit");
    ASSERT_EQ(layout.status, 0) << layout.output;
    const TReport where = ReadReport(layout.output);
    const int x = where.Viewport[0], y = where.Viewport[1], w = where.Viewport[2];
    ASSERT_GT(w, 400) << layout.output;
    const int axis = x + w / 2;   // the press at the viewport's middle
    // Below the view's name box, above the ball.
    const std::string band = "," + std::to_string(y + 30) + ",";
    const std::string left = "pxdark:" + std::to_string(x + 2) + band + std::to_string(axis - 6) + "," +
                             std::to_string(y + 80) + ";";
    const std::string right = "pxdark:" + std::to_string(axis + 7) + band + std::to_string(x + w - 2) + "," +
                              std::to_string(y + 80) + ";";
    const std::string drag = "vp:0,0;vm:0,0.1;vm:0,0.2;wait:300;" + left + right + "vr:0,0.2;wait:300;";
    const TScriptRun run = Session("c:418;wait:300;" + SelectMenu("Select All") +
                                   "toolbutton:Geometric Hammer;wait:300;click:Sphere;wait:300;click:Plane;wait:300;"
                                   "click:Vert;wait:300;" + left + right + drag + Undo +
                                   "click:Plane;wait:300;click:Cylinder;wait:300;" + drag);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    std::vector<int> dark;
    for (const std::string& line : LinesAfter(run.Run.output, "KSN_TEST_DARK ")) dark.push_back(std::stoi(line));
    ASSERT_EQ(dark.size(), 6u);
    EXPECT_EQ(dark[0] + dark[1], 0) << "nothing is outlined before the press";
    EXPECT_EQ(dark[2] + dark[3], 0) << "the plane shows its axis alone";
    // Four stippled lines a side (the edge and three guides), 50 rows each, every other pixel dark.
    EXPECT_GE(dark[4], 80) << "the cylinder's lines left of the axis";
    EXPECT_GE(dark[5], 80) << "the cylinder's lines right of the axis";
    EXPECT_LE(std::abs(dark[4] - dark[5]), 30) << "the outline is symmetric about the axis";
}

// A chiselled Default Morph typed down to 50 in the Manager, then Random
// Head: the morph is set to 100 percent with a word, and the Manager's
// strength says so too, so the next chisel stroke keeps the head at full
// strength. Undo gives back the half-strength chiselled ball and 50 in the
// Manager; Redo the head at 100.
TEST_F(KestruneVessunaFaceloomSeams, RandomHeadOnAHalfStrengthMorphIsFullStrengthUntilUndone)
{
    const TScriptRun layout = Session("c:418;wait:300;click:Manager;wait:300;node:Default Morph;node:Edit Field;");
    const TNodeRect field = FieldOfRow(layout, "Default Morph");
    ASSERT_GT(field.w, 0) << layout.Run.output;
    const int fy = field.y + field.h / 2;
    // A drag across the field's text (left of its arrow) selects it, then the digits and Enter.
    const std::string half = "p:" + At(field.x + field.w - 20, fy) + ";m:" + At(field.x + 10, fy) + ";m:" +
                             At(field.x + 2, fy) + ";r:" + At(field.x + 2, fy) + ";k:50\\r;wait:300;";
    const std::string chisel = "toolbutton:Bulge Chisel;wait:200;vp:-0.1,0.05;vm:-0.05,0.04;vm:0,0.03;"
                               "vm:0.05,0.02;vr:0.1,0.0;wait:300;";
    const std::string probe = "morphs;mesh;report;";
    const TScriptRun run =
        Session("c:418;wait:300;" + chisel + "click:Manager;wait:300;" + half + probe + Faceloom() +
                "click:Create Empty Selections;wait:300;click:Random Head;wait:500;" + probe + Undo + probe + Redo +
                probe + "toolbutton:Bulge Chisel;wait:200;vp:0.3,-0.3;vm:0.31,-0.3;vr:0.31,-0.3;wait:300;" + probe);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<std::string> strength = LinesAfter(run.Run.output, "KSN_TEST_MORPH_UNION Default Morph ");
    const std::vector<std::string> morphs = LinesAfter(run.Run.output, "KSN_TEST_MORPHS Ball ");
    const std::vector<TMesh> m = Meshes(run.Run.output);
    ASSERT_EQ(strength.size(), 5u);
    ASSERT_EQ(morphs.size(), 5u);
    ASSERT_EQ(m.size(), 5u);
    ASSERT_EQ(run.Reports.size(), 5u);
    EXPECT_EQ(strength[0], "50 1");
    EXPECT_TRUE(HasMessage(run.Reports[1], "Set the strength of the morph target \"Default Morph\" to"));
    EXPECT_EQ(strength[1], "100 1") << "the Manager shows the full strength";
    EXPECT_NE(morphs[1].find("[Default Morph:100]"), std::string::npos) << morphs[1];
    EXPECT_EQ(m[1].Undo, m[0].Undo + 2) << "the presets and the head, one step each";
    EXPECT_EQ(strength[2], "50 1") << "Undo gives back the half strength";
    EXPECT_NE(morphs[2].find("[Default Morph:50]"), std::string::npos) << morphs[2];
    EXPECT_EQ(m[2].Positions, m[0].Positions) << "and the half-strength chiselled ball";
    EXPECT_EQ(strength[3], "100 1");
    EXPECT_EQ(m[3].Positions, m[1].Positions) << "Redo gives back the head";
    EXPECT_EQ(strength[4], "100 1");
    EXPECT_NE(morphs[4].find("[Default Morph:100]"), std::string::npos) << "the next stroke keeps full strength";
}

// Two objects selected, the ball and a small cube imported beside it: one
// Box drag of the Geometric Hammer reshapes both (the box is fitted to the
// selection of both), as one step that Undo gives back to the bit for each.
TEST_F(KestruneVessunaFaceloomSeams, OneHammerDragShapesEverySelectedObjectAndUndoesThemTogether)
{
    const fs::path cube = root / "Cube.obj";
    std::ofstream(cube) << "v 1.2 -0.3 -0.3\nv 1.2 -0.3 0.3\nv 1.2 0.3 -0.3\nv 1.2 0.3 0.3\n"
                           "v 1.8 -0.3 -0.3\nv 1.8 -0.3 0.3\nv 1.8 0.3 -0.3\nv 1.8 0.3 0.3\n"
                           "f 1 2 4 3\nf 5 7 8 6\nf 1 5 6 2\nf 3 4 8 7\nf 1 3 7 5\nf 2 6 8 4\n";
    const std::string all = SelectMenu("Select All");
    const TScriptRun run = Session("c:418;wait:300;" + all + "f:" + cube.string() + ";c:404;click:Ok;wait:500;" + all +
                                   "mesh;report;toolbutton:Geometric Hammer;wait:300;click:Sphere;wait:300;"
                                   "click:Box;wait:300;vp:0,0;vm:0,0.5;vm:0,1;vr:0,1;wait:300;mesh;report;" +
                                   Undo + "mesh;report;");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TMesh> m = Meshes(run.Run.output);
    ASSERT_EQ(m.size(), 3u);
    ASSERT_EQ(run.Reports.size(), 3u);
    EXPECT_EQ(run.Reports[0].Objects, " [Ball]{3456} [Cube.obj]{6}");
    auto before = Fingerprints(run.Run.output, 0), after = Fingerprints(run.Run.output, 1),
         undone = Fingerprints(run.Run.output, 2);
    for (const char* name : {"Ball", "Cube.obj"}) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(before[name].empty());
        EXPECT_NE(after[name], before[name]) << "the drag reshaped it";
        EXPECT_EQ(undone[name], before[name]) << "Undo gave it back exactly";
    }
    EXPECT_EQ(m[1].Undo, m[0].Undo + 1) << "one step for both";
    EXPECT_EQ(m[2].Undo, m[0].Undo);
}

// The chiselled Default Morph deleted in the Manager leaves the ball with no
// morph for a head. A selection made and undone waits to be redone; then
// Update, Random Head and Reset (the values at rest) change nothing: no step,
// the same shape, each with a word to choose a morph, and Redo still gives
// back the selection.
TEST_F(KestruneVessunaFaceloomSeams, HeadButtonsWithTheUnionDeletedAreNoStepsAndKeepRedo)
{
    const std::string chisel = "toolbutton:Bulge Chisel;wait:200;vp:-0.1,0.05;vm:-0.05,0.04;vm:0,0.03;"
                               "vm:0.05,0.02;vr:0.1,0.0;wait:300;";
    const std::string morphsMenu = "click:[u]E[/u]dit;wait:300;hover:[u]M[/u]orphs...;wait:400;";
    const std::string probe = "mesh;report;";
    // A refused button points the user to the Manager to choose a morph.
    const std::string tool = "click:Tool;wait:300;";
    const TScriptRun run =
        Session("c:418;wait:300;" + chisel + Faceloom() + "click:Create Empty Selections;wait:300;" +
                "click:Manager;wait:300;click:Default Morph;wait:300;" + morphsMenu + "click:Delete;wait:300;" +
                SelectMenu("Select All") + Undo + probe + Faceloom() +
                "click:Update;wait:300;" + tool + "click:Random Head;wait:500;" + tool + "click:Reset;wait:300;" +
                probe + Redo + probe);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TMesh> m = Meshes(run.Run.output);
    ASSERT_EQ(m.size(), 3u);
    ASSERT_EQ(run.Reports.size(), 3u);
    EXPECT_EQ(run.Reports[0].Unions, "") << "the union is gone";
    EXPECT_EQ(m[0].Redo, 1) << "the selection waits to be redone";
    EXPECT_EQ(m[1].Undo, m[0].Undo) << "the buttons recorded nothing";
    EXPECT_EQ(m[1].Redo, 1) << "and left the redo list";
    EXPECT_EQ(m[1].Positions, m[0].Positions);
    EXPECT_FALSE(HasMessage(run.Reports[0], "Please choose a 'current' morph target."));
    EXPECT_TRUE(HasMessage(run.Reports[1], "Please choose a 'current' morph target."));
    EXPECT_EQ(m[2].Redo, 0);
    EXPECT_EQ(m[2].Undo, m[0].Undo + 1) << "Redo gave back the selection";
}

// "Create Empty Selections" pressed on the plain ball is one step: the eleven
// presets appear in the ball's selections and the Manager shows their
// "Faceloom" folder; Undo (which names the step) takes presets and folder
// away again, and Redo gives back exactly what the press made. A second
// press with every preset there changes nothing and records nothing, and
// what waits to be redone stays.
TEST_F(KestruneVessunaFaceloomSeams, CreateEmptySelectionsIsAStepThatUndoesAndRedoes)
{
    const std::string probe = "click:Manager;wait:300;morphs;mesh;report;";
    const std::string create = Faceloom() + "click:Create Empty Selections;wait:300;";
    const TScriptRun run = Session("c:418;wait:300;" + probe + create + probe + Undo + probe + Redo + probe +
                                   SelectMenu("Select All") + Undo + create + probe);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TMesh> m = Meshes(run.Run.output);
    const std::vector<std::string> presets = LinesAfter(run.Run.output, "KSN_TEST_SELECTIONS Ball");
    ASSERT_EQ(m.size(), 5u);
    ASSERT_EQ(presets.size(), 5u);
    ASSERT_EQ(run.Reports.size(), 5u);
    EXPECT_EQ(presets[0], "");
    for (const char* name : {"[brow]", "[ears]", "[lips]", "[noseTip]"})
        EXPECT_NE(presets[1].find(name), std::string::npos) << name;
    EXPECT_NE(run.Reports[1].TreeRows.find("[1:Faceloom]"), std::string::npos) << run.Reports[1].TreeRows;
    EXPECT_EQ(m[1].Undo, m[0].Undo + 1) << "one step";
    EXPECT_EQ(presets[2], presets[0]) << "Undo takes the presets away";
    EXPECT_EQ(run.Reports[2].TreeRows, run.Reports[0].TreeRows) << "and their folder in the Manager";
    EXPECT_TRUE(HasMessage(run.Reports[2], "Create Empty Selections")) << "Undo names the step";
    EXPECT_EQ(m[2].Undo, m[0].Undo);
    EXPECT_EQ(m[2].Redo, 1);
    EXPECT_EQ(presets[3], presets[1]) << "Redo gives them back";
    EXPECT_EQ(run.Reports[3].TreeRows, run.Reports[1].TreeRows);
    EXPECT_EQ(m[3].Undo, m[1].Undo);
    EXPECT_EQ(presets[4], presets[1]) << "a second press makes nothing";
    EXPECT_EQ(m[4].Undo, m[3].Undo) << "and records nothing";
    EXPECT_EQ(m[4].Redo, 1) << "the undone selection still waits to be redone";
}

namespace {

// The project text with the block opening at each "morph<TAB>FaceloomMorph"
// line (the ball's morph and its Manager row) moved into a folder
// "Faceloom", as the head tool's morph is filed.
std::string IntoFaceloomFolder(std::string text)
{
    const std::string key = "morph\tFaceloomMorph\n";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        const size_t line = text.rfind('\n', at) + 1;
        text.insert(line, "group\tFaceloom\n{\nHidden\t0\n\n");
        size_t i = text.find('{', text.find(key, line) + key.size());
        for (int depth = 0; i < text.size(); ++i)
            if (text[i] == '{')
                ++depth;
            else if (text[i] == '}' && --depth == 0)
                break;
        at = text.find('\n', i) + 1;
        text.insert(at, "}\n");
    }
    return text;
}

} // namespace

namespace {

// The "KSN_TEST_MORPH_UNION" line of the union named `name`, the `which`-th one of the run ("morphs").
std::string UnionLine(const std::string& output, const std::string& name, size_t which)
{
    std::vector<std::string> lines;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MORPH_UNION "))
        if (line.rfind(name + " ", 0) == 0) lines.push_back(line);
    return which < lines.size() ? lines[which] : "";
}

} // namespace

// A chiselled "FaceloomMorph" filed in a "Faceloom" folder: choosing another
// tool after the head tool mutes it with a word, as one step that Undo takes
// back (the morph at full strength, the ball chiselled) and Redo makes again;
// the Manager's row of the morph shows each strength with it. Leaving the
// tool once more, the morph silent already, records nothing. The project
// saved then opens with the head still muted (the row's strength is what the
// file gives the morph back).
TEST_F(KestruneVessunaFaceloomSeams, LeavingTheHeadToolMutesItsMorphAsAStepThatUndoes)
{
    const std::string made = Out("Made.Kestrune"), filed = Out("Filed.Kestrune"), left = Out("Left.Kestrune");
    const std::string chisel = "toolbutton:Bulge Chisel;wait:200;vp:-0.1,0.05;vm:-0.05,0.04;vm:0,0.03;"
                               "vm:0.05,0.02;vr:0.1,0.0;wait:300;";
    const TScriptRun first = Session("c:418;wait:300;c:208;k:FaceloomMorph;click:Ok;wait:300;" + chisel +
                                     SaveAs(made));
    ASSERT_EQ(first.Run.status, 0) << first.Run.output;
    std::ifstream in(made, std::ios::binary);
    ASSERT_TRUE(in) << first.Run.output;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(filed, std::ios::binary) << IntoFaceloomFolder(text);

    const std::string probe = "morphs;mesh;report;";
    const std::string leave = Faceloom() + "toolbutton:Selection Brush;wait:300;";
    const TScriptRun run = Session("c:418;wait:300;" + probe + leave + probe + Undo + probe + Redo + probe + leave +
                                       probe + SaveAs(left),
                                   Quoted(filed));
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TMesh> m = Meshes(run.Run.output);
    const std::vector<std::string> morphs = LinesAfter(run.Run.output, "KSN_TEST_MORPHS Ball ");
    ASSERT_EQ(m.size(), 5u);
    ASSERT_EQ(morphs.size(), 5u);
    ASSERT_EQ(run.Reports.size(), 5u);
    ASSERT_EQ(UnionLine(run.Run.output, "FaceloomMorph", 0), "FaceloomMorph 100 1");
    ASSERT_NE(morphs[0].find("[FaceloomMorph:100]"), std::string::npos) << morphs[0];
    EXPECT_NE(morphs[1].find("[FaceloomMorph:0]"), std::string::npos) << morphs[1];
    EXPECT_EQ(UnionLine(run.Run.output, "FaceloomMorph", 1), "FaceloomMorph 0 1") << "the Manager's row follows";
    // The message panel wraps the line after "to 0".
    EXPECT_TRUE(HasMessage(run.Reports[1], "Setting the morph strength of \"FaceloomMorph\" to 0"));
    EXPECT_NE(m[1].Positions, m[0].Positions) << "the chiselled head is muted";
    EXPECT_EQ(m[1].Undo, m[0].Undo + 1) << "one step";
    EXPECT_NE(morphs[2].find("[FaceloomMorph:100]"), std::string::npos) << "Undo gives the strength back";
    EXPECT_EQ(UnionLine(run.Run.output, "FaceloomMorph", 2), "FaceloomMorph 100 1") << "to the row as well";
    EXPECT_EQ(m[2].Positions, m[0].Positions);
    EXPECT_EQ(m[2].Redo, 1);
    EXPECT_NE(morphs[3].find("[FaceloomMorph:0]"), std::string::npos) << "Redo mutes it again";
    EXPECT_EQ(UnionLine(run.Run.output, "FaceloomMorph", 3), "FaceloomMorph 0 1");
    EXPECT_EQ(m[3].Positions, m[1].Positions);
    EXPECT_EQ(morphs[4], morphs[3]) << "leaving again changes nothing";
    EXPECT_EQ(m[4].Undo, m[3].Undo) << "and records nothing";

    const TScriptRun reopened = Session("c:418;wait:300;" + probe, Quoted(left));
    ASSERT_EQ(reopened.Run.status, 0) << reopened.Run.output;
    const std::vector<TMesh> r = Meshes(reopened.Run.output);
    const std::vector<std::string> saved = LinesAfter(reopened.Run.output, "KSN_TEST_MORPHS Ball ");
    ASSERT_EQ(r.size(), 1u) << reopened.Run.output;
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NE(saved[0].find("[FaceloomMorph:0]"), std::string::npos) << "the saved head stays muted: " << saved[0];
    EXPECT_EQ(UnionLine(reopened.Run.output, "FaceloomMorph", 0), "FaceloomMorph 0 1");
    EXPECT_NEAR(r[0].Positions, m[1].Positions, 1e-3);
}
