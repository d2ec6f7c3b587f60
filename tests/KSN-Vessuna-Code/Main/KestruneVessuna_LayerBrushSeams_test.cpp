// The Layer Brush of the running program used as a new user finds it: from
// the layer window's right-click menu ("Layer Operations..." > "Layer
// Brush"), on an imported grid beside the default ball, with the pointer at
// window pixels. A stroke paints grid polygons into the highlighted layers
// and switches the viewport to layer colours, Alt takes them out again, and
// a mode-bar tool takes over afterwards. Undo and Redo give every polygon's
// layer mask back bit for bit, and so does the saved project. Locked or
// hidden target layers refuse the brush with a warning and leave no step,
// and a locked surface stays out of every layer, under the pointer too.
// With symmetry on, the ball's two sides take mirror images of each other,
// and the side symmetry ignores takes nothing.
#include "KestruneVessuna_Run.h"

#include <cmath>
#include <iterator>
#include <set>

namespace {

constexpr int kColumns = 11;   // the grid's vertices per row (and rows)
constexpr int kQuads = kColumns - 1;

using namespace ksn_run::pointer;
std::string Point(double x, double y) { return std::to_string(x) + "," + std::to_string(y); }

const std::string Undo = EditMenu("[u]U[/u]ndo"), Redo = EditMenu("[u]R[/u]edo");

// The layer masks of one object at each "layermasks" step, as written.
std::vector<std::vector<std::string>> Masks(const std::string& output, const std::string& object)
{
    std::vector<std::vector<std::string>> all;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_LAYERMASKS " + object)) {
        std::istringstream in(line);
        all.emplace_back(std::istream_iterator<std::string>(in), std::istream_iterator<std::string>());
    }
    return all;
}

// How many of the masks carry the bit.
int WithBit(const std::vector<std::string>& masks, unsigned bit)
{
    return int(std::count_if(masks.begin(), masks.end(),
                             [bit](const std::string& m) { return (std::stoul(m, nullptr, 16) & bit) != 0; }));
}

// The hidden and locked state of an object's polygons ('.', 'h', 'l', 'b').
std::vector<std::string> States(const std::string& output, const std::string& object)
{
    std::vector<std::string> all;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_POLYSTATE " + object + " ")) all.push_back(line);
    return all;
}

// The current viewport's display mode at each "layermasks" step.
std::vector<int> FirstDisplayModes(const std::string& output)
{
    std::vector<int> modes;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_DISPLAYMODES "))
        modes.push_back(std::atoi(line.c_str()));
    return modes;
}

// Whether the message panel shows the text, also when the panel wrapped it
// onto several lines (each ends with the space it broke at).
bool PanelSays(const TReport& report, const std::string& text)
{
    std::string all;
    for (const std::string& line : report.Messages) all += line;
    return all.find(text) != std::string::npos;
}

class KestruneVessunaLayerBrushSeams : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        // An 11 x 11 grid of 0.2 units facing the front view, beside the
        // ball: x 2 to 4, y -1 to 1, in front of the ball's depth. Polygon
        // i + 10 j has the corner (i, j) lowest.
        Grid = root / "Grid.obj";
        std::ofstream grid(Grid);
        for (int j = 0; j < kColumns; ++j)
            for (int i = 0; i < kColumns; ++i) grid << "v " << 2 + 0.2 * i << " " << -1 + 0.2 * j << " 1\n";
        for (int j = 0; j < kQuads; ++j)
            for (int i = 0; i < kQuads; ++i) {
                const int a = j * kColumns + i + 1;
                grid << "f " << a << " " << a + 1 << " " << a + kColumns + 1 << " " << a + kColumns << "\n";
            }
        grid.close();

        // Where the grid lies once imported, and where the layer rows are.
        const TRun layout = Script(Imported() + "screen;node:Display Groups;quit");
        ASSERT_EQ(layout.status, 0) << layout.output;
        std::vector<std::array<double, 2>> points;
        for (const std::string& line : LinesAfter(layout.output, "KSN_TEST_SCREEN ")) {
            std::istringstream in(line);
            int v = 0;
            std::array<double, 2> p{};
            in >> v >> p[0] >> p[1];
            points.push_back(p);
        }
        ASSERT_EQ(points.size(), size_t(kColumns * kColumns)) << layout.output;
        X0 = points[0][0];
        Dx = points[1][0] - X0;
        Y0 = points[0][1];
        Dy = points[kColumns][1] - Y0;
        ASSERT_GT(Dx, 0.03) << "the grid's columns lie apart by several pixels";
        ASSERT_GT(Dy, 0.03);
        Groups = Shown(layout, "Display Groups");
        ASSERT_GT(Groups.w, 0);
    }

    std::string Imported() const { return "f:" + Grid.string() + ";c:404;click:Ok;wait:500;"; }

    // The panel point of grid column i, row j (fractions allowed).
    std::string GridAt(double i, double j) const { return Point(X0 + i * Dx, Y0 + j * Dy); }
    std::string ClickGrid(double i, double j) const
    {
        return "vp:" + GridAt(i, j) + ";vr:" + GridAt(i, j) + ";wait:300;";
    }
    // A stroke along row j from column i0 to i1.
    std::string StrokeGrid(double i0, double i1, double j) const
    {
        std::string s = "vp:" + GridAt(i0, j) + ";";
        for (int k = 1; k <= 6; ++k) s += "vm:" + GridAt(i0 + (i1 - i0) * k / 6, j) + ";";
        return s + "vr:" + GridAt(i1, j) + ";wait:300;";
    }

    // "Display Groups" opened; its rows lie below the 16-pixel title band, 22 high.
    std::string OpenGroups() const { return Click(Groups.x + Groups.w - 8, Groups.y + 7); }
    int RowY(int row) const { return Groups.y + 16 + row * 22 + 11; }
    std::string ClickRow(int row) const { return Click(Groups.x + 100, RowY(row)); }
    std::string StateButton(int row) const { return Click(Groups.x + 14, RowY(row)) + "wait:300;"; }
    std::string NewLayer() const
    {
        return RightClick(Groups.x + 100, RowY(0)) + "wait:300;click:Create New Layer...;wait:300;click:Ok;wait:300;";
    }
    // The layer menu of a row, and its "Layer Operations..." > "Layer Brush"
    // (the pointer passes the item above on its way down, as a hand's does).
    std::string LayerBrushFrom(int row) const
    {
        return RightClick(Groups.x + 100, RowY(row)) +
               "wait:300;hover:Delete Layer(s);wait:200;hover:Layer Operations...;wait:300;click:Layer Brush;wait:300;";
    }

    fs::path Grid;
    double X0 = 0, Dx = 0, Y0 = 0, Dy = 0;
    TNodeRect Groups;
};

} // namespace

// The way in with the mouse: with "All Polygons" current the menu's "Layer
// Brush" does nothing (that layer has no polygons of its own to paint);
// with the new layer current it picks the Layer Brush. A stroke along the
// grid's middle row paints the polygons it crosses into the layer, says so,
// and shows the viewport in layer colours. A click on "Box Select" in the
// mode bar then makes that the tool again, and a box drag selects as before
// and leaves the layers alone.
TEST_F(KestruneVessunaLayerBrushSeams, TheLayerMenuLeadsToTheBrushWhichPaintsInLayerColoursAndHandsBackToATool)
{
    const std::string script = Imported() + "tool;" + OpenGroups() + NewLayer() + LayerBrushFrom(0) + "tool;" +
                               ClickRow(1) + "wait:300;" + LayerBrushFrom(1) + "tool;layermasks;" +
                               StrokeGrid(2.5, 7.5, 5.5) + "layermasks;report;toolbutton:Box Select;wait:300;tool;" +
                               "vp:" + GridAt(0.5, 0.5) + ";vm:" + GridAt(1.5, 1.5) + ";vm:" + GridAt(3.5, 3.5) +
                               ";vr:" + GridAt(3.5, 3.5) + ";wait:300;weights;layermasks;quit";
    const TRun run = Script(script);
    SCOPED_TRACE(run.output.substr(0, 3000));
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);

    const std::vector<std::string> tools = LinesAfter(run.output, "KSN_TEST_TOOL ");
    ASSERT_EQ(tools.size(), 4u);
    EXPECT_NE(tools[0], "Layer Brush");
    EXPECT_EQ(tools[1], tools[0]) << "\"All Polygons\" current: the item does nothing";
    EXPECT_EQ(tools[2], "Layer Brush");
    EXPECT_EQ(tools[3], "Box Select") << "a mode-bar tool takes over again";

    const std::vector<std::vector<std::string>> masks = Masks(run.output, "Grid.obj");
    ASSERT_EQ(masks.size(), 3u);
    ASSERT_EQ(masks[0].size(), size_t(kQuads * kQuads));
    EXPECT_EQ(WithBit(masks[0], 0x1), 0) << "the new layer starts empty";
    // The stroke ran through the middle of row 5 from column 2.5 to 7.5: at
    // least the polygons it crossed joined layer 1, and the far corners not.
    for (int i = 3; i <= 6; ++i) EXPECT_EQ(std::stoul(masks[1][size_t(50 + i)], nullptr, 16) & 0x1u, 0x1u) << i;
    for (int p : {0, 9, 90, 99}) EXPECT_EQ(masks[1][size_t(p)], masks[0][size_t(p)]) << p;
    EXPECT_LT(WithBit(masks[1], 0x1), 60) << "not the whole grid";
    EXPECT_EQ(masks[2], masks[1]) << "the box selection leaves the layers alone";
    EXPECT_EQ(Masks(run.output, "Ball")[1], Masks(run.output, "Ball")[0]) << "the stroke stayed on the grid";

    const std::vector<int> modes = FirstDisplayModes(run.output);
    ASSERT_EQ(modes.size(), 3u);
    EXPECT_NE(modes[0], 1) << "the viewport starts in its own display mode";
    EXPECT_EQ(modes[1], 1) << "the brush shows layer colours";
    EXPECT_TRUE(HasMessage(ReadReport(run.output), "Adding polygons to layer [b]New Layer[/b]"));

    const std::vector<std::string> weights = LinesAfter(run.output, "KSN_TEST_WEIGHTS Grid.obj ");
    ASSERT_EQ(weights.size(), 1u);
    EXPECT_NE(weights[0].find(" 1.000000"), std::string::npos) << "the box drag selected";
}

// Two layers highlighted (the brush picked on the second, the first then
// Shift-clicked in the layer window): a stroke paints the same polygons into both, Alt at a click
// takes the polygons there out of both. Undo and Redo give every polygon's
// mask, and its hidden and locked state, back bit for bit, and the saved
// project opens with the masks of the last step.
TEST_F(KestruneVessunaLayerBrushSeams, TwoHighlightedLayersUndoRedoAndSavingKeepEveryMaskBitForBit)
{
    const fs::path saved = root / "Brushed.Kestrune";
    // After the second new layer, row 2 is current; Shift on row 1 highlights
    // both and leaves row 2 current.
    const std::string script = Imported() + OpenGroups() + NewLayer() + NewLayer() + LayerBrushFrom(2) + "hold:s;" +
                               ClickRow(1) + "hold:;wait:300;tool;mesh;layermasks;" +
                               StrokeGrid(1.5, 8.5, 4.5) + "layermasks;report;hold:a;" + ClickGrid(5.5, 4.5) +
                               "hold:;layermasks;report;mesh;" + Undo + "layermasks;" + Undo + "layermasks;" + Redo +
                               "layermasks;" + Redo + "layermasks;mesh;f:" + saved.string() +
                               ";click:[u]F[/u]ile;wait:300;click:Save Project [u]A[/u]s...;wait:500;quit";
    const TRun run = Script(script);
    SCOPED_TRACE(run.output.substr(0, 3000));
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_TOOL "), std::vector<std::string>{"Layer Brush"});

    const std::vector<std::vector<std::string>> masks = Masks(run.output, "Grid.obj");
    const std::vector<std::vector<std::string>> ball = Masks(run.output, "Ball");
    const std::vector<std::string> states = States(run.output, "Grid.obj");
    ASSERT_EQ(masks.size(), 7u);
    ASSERT_EQ(states.size(), 7u);
    const std::vector<std::string>&before = masks[0], &stroked = masks[1], &altered = masks[2];
    const int brushed = WithBit(stroked, 0x1);
    EXPECT_GT(brushed, 7) << "the stroke painted the polygons along its way";
    EXPECT_EQ(WithBit(stroked, 0x2), brushed) << "into both highlighted layers";
    for (size_t p = 0; p < stroked.size(); ++p)
        EXPECT_TRUE(std::stoul(stroked[p], nullptr, 16) == (std::stoul(before[p], nullptr, 16) | 0x3u) ||
                    stroked[p] == before[p])
            << p << " " << stroked[p];
    const int left = WithBit(altered, 0x1);
    EXPECT_LT(left, brushed) << "Alt takes polygons out";
    EXPECT_GT(left, 0) << "only those under the click";
    EXPECT_EQ(WithBit(altered, 0x2), left) << "out of both layers";
    EXPECT_EQ(altered[45], before[45]) << "the polygon under the click";

    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(HasMessage(reports[0], "Adding polygons to the [b]2 highlighted layers[/b]"));
    EXPECT_TRUE(HasMessage(reports[1], "Removing polygons to the [b]2 highlighted layers[/b]"));

    EXPECT_EQ(masks[3], stroked) << "Undo of the Alt click";
    EXPECT_EQ(masks[4], before) << "Undo of the stroke";
    EXPECT_EQ(masks[5], stroked) << "Redo of the stroke";
    EXPECT_EQ(masks[6], altered) << "Redo of the Alt click";
    for (size_t k = 1; k < states.size(); ++k) EXPECT_EQ(states[k], states[0]) << k;
    ASSERT_EQ(ball.size(), 7u);
    for (size_t k = 1; k < ball.size(); ++k) EXPECT_EQ(ball[k], ball[0]) << "the ball's masks, step " << k;
    const std::vector<TMesh> steps = Meshes(run.output);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1].Undo, steps[0].Undo + 2) << "a step for each press";
    EXPECT_EQ(steps[2].Undo, steps[1].Undo);
    EXPECT_EQ(steps[2].Redo, 0);

    std::string argument = saved.string();
    argument.insert(argument.begin(), '\'');
    argument += '\'';
    const TRun reopened =
        Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='layers;layermasks;quit'", argument);
    SCOPED_TRACE(reopened.output.substr(0, 2000));
    ASSERT_EQ(reopened.status, 0);
    const std::vector<std::vector<std::string>> kept = Masks(reopened.output, "Grid.obj");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], altered) << "the saved project keeps every mask";
    const std::vector<std::string> layers = LinesAfter(reopened.output, "KSN_TEST_LAYERS ");
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_NE(layers[0].find("[1:New Layer:"), std::string::npos) << layers[0];
    EXPECT_NE(layers[0].find("[2:New Layer (1):"), std::string::npos) << layers[0];
}

// The layer's state button makes it locked, then hidden: a press of the
// brush then warns that a highlighted layer is locked or hidden, changes no
// mask and leaves no step for Undo. Visible again, the layer takes polygons,
// but not those of a surface locked from the Edit menu: neither the ones
// under the footprint nor the one right under the pointer.
TEST_F(KestruneVessunaLayerBrushSeams, LockedOrHiddenLayersRefuseTheBrushAndALockedSurfaceStaysOut)
{
    const std::string script =
        Imported() + OpenGroups() + NewLayer() + LayerBrushFrom(1) + "tool;" + StateButton(1) + "mesh;layermasks;" +
        ClickGrid(5.5, 5.5) + "mesh;layermasks;report;" + StateButton(1) + ClickGrid(5.5, 5.5) +
        "mesh;layermasks;report;" + StateButton(1) + "selecty:0.5;" + EditMenu("Lo[u]c[/u]k Selected Surface") +
        "wait:500;mesh;layermasks;" + ClickGrid(5.5, 8.5) + ClickGrid(5.5, 2.5) + "mesh;layermasks;quit";
    const TRun run = Script(script);
    SCOPED_TRACE(run.output.substr(0, 3000));
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_TOOL "), std::vector<std::string>{"Layer Brush"});

    const std::vector<std::vector<std::string>> masks = Masks(run.output, "Grid.obj");
    const std::vector<std::string> states = States(run.output, "Grid.obj");
    const std::vector<TMesh> steps = Meshes(run.output);
    ASSERT_EQ(masks.size(), 5u);
    ASSERT_EQ(states.size(), 5u);
    ASSERT_EQ(steps.size(), 5u);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 2u);
    const std::string refusal = "One or more of the highlighted layers are locked or hidden.";
    EXPECT_TRUE(PanelSays(reports[0], refusal)) << "locked";
    EXPECT_TRUE(PanelSays(reports[1], refusal)) << "hidden";
    EXPECT_EQ(masks[1], masks[0]) << "the locked layer took nothing";
    EXPECT_EQ(masks[2], masks[0]) << "the hidden layer took nothing";
    EXPECT_EQ(steps[1].Undo, steps[0].Undo) << "the refused press left no step";
    EXPECT_EQ(steps[2].Undo, steps[0].Undo + 1) << "only the state button's step";
    EXPECT_EQ(steps[4].Undo, steps[3].Undo + 2) << "a step for each allowed press";

    // The surface locked from the Edit menu: the top rows of the grid, with
    // polygon 85 under the first click.
    const std::string& locked = states[3];
    ASSERT_EQ(locked.size(), size_t(kQuads * kQuads));
    EXPECT_EQ(states[2], std::string(locked.size(), '.')) << "nothing was locked before";
    ASSERT_EQ(locked[85], 'l');
    ASSERT_EQ(locked[25], '.');
    const std::vector<std::string>&before = masks[3], &after = masks[4];
    for (size_t p = 0; p < locked.size(); ++p) {
        if (locked[p] == 'l') {
            EXPECT_EQ(after[p], before[p]) << "locked polygon " << p;
        }
    }
    EXPECT_EQ(std::stoul(after[25], nullptr, 16) & 0x1u, 0x1u) << "the open grid took the click there";
    EXPECT_EQ(states[4], states[3]) << "the lock holds";
}

// "Use Symmetry" on, a stroke on the side of the default ball that symmetry
// works paints the mirror image of its patch on the other side, polygon for
// polygon; a stroke on the side it ignores, below that patch's mirror image
// (the panel says so), paints neither side, not even the polygons right
// under the pointer. "Left To
// Right Symmetry" swaps the two sides.
TEST_F(KestruneVessunaLayerBrushSeams, UnderSymmetryTheBallTakesMirrorImagesAndNothingFromTheIgnoredSide)
{
    const std::string useSymmetry = "click:Mirror and Symmetry@215,10;wait:300;click:Use Symmetry;wait:1000;";
    // A short stroke down the ball from (x, y) (the ball spans about -0.49 ..
    // 0.49 across and -0.58 .. 0.58 up).
    auto stroke = [](double x, double y) {
        std::string s = "vp:" + Point(x, y) + ";";
        for (int k = 1; k <= 4; ++k) s += "vm:" + Point(x, y - 0.04 * k) + ";";
        return s + "vr:" + Point(x, y - 0.16) + ";wait:300;";
    };
    struct TCase {
        const char* name;
        std::string flip;
        double worked;   // the x of the side symmetry works
    };
    const TCase cases[] = {{"right to left", "", -0.25},
                           {"left to right", "click:Left To Right Symmetry;wait:500;", 0.25}};
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string script = useSymmetry + test.flip + OpenGroups() + NewLayer() + LayerBrushFrom(1) +
                                   "tool;geometry;layermasks;" + stroke(test.worked, 0.25) + "layermasks;" +
                                   stroke(-test.worked, -0.15) + "layermasks;report;quit";
        const TRun run = Script(script);
        SCOPED_TRACE(run.output.substr(0, 3000));
        ASSERT_EQ(run.status, 0);
        ExpectEveryClickFound(run);
        EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_TOOL "), std::vector<std::string>{"Layer Brush"});

        // The ball's polygons as sets of vertices, and each polygon's mirror image.
        std::map<std::array<long, 3>, int> at;
        std::vector<std::array<long, 3>> where;
        for (const std::string& line : LinesAfter(run.output, "KSN_TEST_V ")) {
            std::istringstream in(line);
            int v = 0;
            double p[3] = {0, 0, 0};
            in >> v >> p[0] >> p[1] >> p[2];
            where.push_back({std::lround(1e4 * p[0]), std::lround(1e4 * p[1]), std::lround(1e4 * p[2])});
            at[where.back()] = v;
        }
        std::map<std::set<int>, int> polygonOf;
        std::vector<std::set<int>> corners;
        for (const std::string& line : LinesAfter(run.output, "KSN_TEST_P ")) {
            std::istringstream in(line);
            int p = 0, material = 0, group = 0;
            double select = 0;
            in >> p >> material >> group >> select;
            std::set<int> vertices;
            for (std::string corner; in >> corner;) vertices.insert(std::stoi(corner));
            polygonOf[vertices] = p;
            corners.push_back(vertices);
        }
        std::vector<int> mirror;
        for (const std::set<int>& vertices : corners) {
            std::set<int> mirrored;
            for (int v : vertices) {
                const std::array<long, 3>& p = where[size_t(v)];
                const auto it = at.find({-p[0], p[1], p[2]});
                mirrored.insert(it == at.end() ? -1 : it->second);
            }
            const auto it = polygonOf.find(mirrored);
            mirror.push_back(it == polygonOf.end() ? -1 : it->second);
        }
        ASSERT_GT(mirror.size(), 1000u);
        ASSERT_EQ(std::count(mirror.begin(), mirror.end(), -1), 0) << "the ball is its own mirror image";

        const std::vector<std::vector<std::string>> masks = Masks(run.output, "Ball");
        ASSERT_EQ(masks.size(), 3u);
        ASSERT_EQ(masks[0].size(), mirror.size());
        EXPECT_EQ(WithBit(masks[0], 0x1), 0) << "the new layer starts empty";
        const std::vector<std::string>& worked = masks[1];
        EXPECT_GT(WithBit(worked, 0x1), 20) << "the stroke painted its patch";
        for (size_t p = 0; p < worked.size(); ++p)
            EXPECT_EQ(std::stoul(worked[p], nullptr, 16) & 0x1u,
                      std::stoul(worked[size_t(mirror[p])], nullptr, 16) & 0x1u)
                << "polygon " << p << " and its mirror image " << mirror[p];
        EXPECT_EQ(masks[2], worked) << "the side symmetry ignores takes nothing";
        EXPECT_TRUE(PanelSays(ReadReport(run.output), "Symmetry is enabled, so operations performed on the"));
    }
}
