// The classic selection tools on an imported grid beside the default ball, in
// the real program with the pointer in the viewport as a user drags them: a
// box and a lasso at the "Hardness" of 100 that their hints promise select
// exactly the vertices the shape encloses, each at exactly the strength;
// Shift adds, Alt takes away, a replacing press empties the other object too,
// and a click without a drag (a box of no size, a lasso of one or two points)
// selects nothing. Every stroke is one step that Edit > Undo and Redo give
// back bit for bit. The Layer Brush brushes grid polygons into the current
// layer and leaves the selection alone, takes them out with Alt, refuses the
// "All Polygons" layer, undoes stroke by stroke and its layers come back from
// the saved project. The Selection Touch-up's "Artifacts" finds where a
// chisel bent the grid and nothing on its flat part, and leaves the bent
// shape as it was. "Right To Left" and "Left To Right" copy a boxed half of
// the ball onto the other half, one step each. Locked and hidden surfaces
// stay out of a hard box and a Selection Brush stroke.
#include "KestruneVessuna_Run.h"

#include <cmath>

namespace {

constexpr int kColumns = 11;   // the grid's vertices per row (and rows)

// A vertex where the first viewport panel shows it ("screen" step), in the
// panel's normalised coordinates (-1..1, y up).
struct TScreenPoint {
    double X = 0.0, Y = 0.0;
};

// The points of each "screen" step, in step order.
std::vector<std::vector<TScreenPoint>> ScreenPoints(const std::string& output)
{
    std::vector<std::vector<TScreenPoint>> all;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line == "KSN_TEST_STEP screen") all.emplace_back();
        if (line.rfind("KSN_TEST_SCREEN ", 0) != 0 || all.empty()) continue;
        std::istringstream in(line.substr(16));
        int v = 0;
        TScreenPoint p;
        in >> v >> p.X >> p.Y;
        all.back().push_back(p);
    }
    return all;
}

// Every "weights" answer for the object: the weights and the line as written.
struct TWeights {
    std::vector<float> W;
    std::string Text;
};

std::vector<TWeights> ReadWeights(const std::string& output, const std::string& object)
{
    std::vector<TWeights> all;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_WEIGHTS " + object + " ")) {
        TWeights w;
        w.Text = line;
        std::istringstream in(line);
        int count = 0;
        in >> count;
        w.W.resize(size_t(std::max(count, 0)));
        for (float& f : w.W) in >> f;
        all.push_back(w);
    }
    return all;
}

// The polygons of the enabled layer `slot` of each "layers" step.
std::vector<int> LayerCounts(const std::string& output, int slot)
{
    std::vector<int> counts;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_LAYERS")) {
        std::string key = "[";
        key += std::to_string(slot);
        key += ':';
        const size_t at = line.find(key);
        const size_t colon = at == std::string::npos ? at : line.find(':', at + key.size());
        counts.push_back(colon == std::string::npos ? -1 : std::atoi(line.c_str() + colon + 1));
    }
    return counts;
}

// A rectangle of the panel, normalised.
struct TBox {
    double X0, Y0, X1, Y1;
    bool Holds(const TScreenPoint& p) const
    {
        return p.X >= std::min(X0, X1) && p.X <= std::max(X0, X1) && p.Y >= std::min(Y0, Y1) &&
               p.Y <= std::max(Y0, Y1);
    }
};

// Whether p lies inside the closed path (its winding angle at p is a full turn).
bool InsidePath(const std::vector<TScreenPoint>& path, const TScreenPoint& p)
{
    double sum = 0.0;
    for (size_t i = 0; i < path.size(); ++i) {
        const TScreenPoint &a = path[i], &b = path[(i + 1) % path.size()];
        double d = std::atan2(b.Y - p.Y, b.X - p.X) - std::atan2(a.Y - p.Y, a.X - p.X);
        while (d > M_PI) d -= 2.0 * M_PI;
        while (d < -M_PI) d += 2.0 * M_PI;
        sum += d;
    }
    return std::fabs(sum) >= M_PI;
}

std::string Point(double x, double y) { return std::to_string(x) + "," + std::to_string(y); }

// A drag in the first viewport panel from one corner to the other (normalised).
std::string BoxDrag(const TBox& b)
{
    return "vp:" + Point(b.X0, b.Y0) + ";vm:" + Point((b.X0 + b.X1) / 2, (b.Y0 + b.Y1) / 2) + ";vm:" +
           Point(b.X1, b.Y1) + ";vr:" + Point(b.X1, b.Y1) + ";wait:300;";
}

// A lasso along the points, back to where it started only by its closing edge.
std::string LassoDrag(const std::vector<TScreenPoint>& path)
{
    std::string s = "vp:" + Point(path[0].X, path[0].Y) + ";";
    for (size_t i = 1; i < path.size(); ++i) s += "vm:" + Point(path[i].X, path[i].Y) + ";";
    return s + "vr:" + Point(path.back().X, path.back().Y) + ";wait:300;";
}

const std::string Undo = EditMenu("[u]U[/u]ndo"), Redo = EditMenu("[u]R[/u]edo");

class KestruneVessunaSelectionBrushSeams : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        // An 11 x 11 grid of 0.2 units facing the front view, beside the ball:
        // x 2 to 4, y -1 to 1, in front of the ball's depth.
        Grid = root / "Grid.obj";
        std::ofstream grid(Grid);
        for (int j = 0; j < kColumns; ++j)
            for (int i = 0; i < kColumns; ++i) grid << "v " << 2 + 0.2 * i << " " << -1 + 0.2 * j << " 1\n";
        for (int j = 0; j + 1 < kColumns; ++j)
            for (int i = 0; i + 1 < kColumns; ++i) {
                const int a = j * kColumns + i + 1;
                grid << "f " << a << " " << a + 1 << " " << a + kColumns + 1 << " " << a + kColumns << "\n";
            }
        grid.close();

        // Where the grid and the ball lie once the grid is imported, and where
        // the tool panel's Hardness gauge is.
        const TRun layout = Script(Imported() + "screen;c:194;wait:300;screen;toolbutton:Box Select;wait:300;"
                                                "node:Hardness;quit");
        ASSERT_EQ(layout.status, 0) << layout.output;
        const std::vector<std::vector<TScreenPoint>> points = ScreenPoints(layout.output);
        ASSERT_EQ(points.size(), 2u) << layout.output;
        ASSERT_EQ(points[0].size(), size_t(kColumns * kColumns)) << layout.output;
        GridPoints = points[0];
        BallPoints = points[1];
        ASSERT_GT(BallPoints.size(), 1000u);
        // The grid's columns and rows, in the panel.
        X0 = GridPoints[0].X;
        Dx = GridPoints[1].X - X0;
        Y0 = GridPoints[0].Y;
        Dy = GridPoints[kColumns].Y - Y0;
        ASSERT_GT(Dx, 0.03) << "the grid's columns lie apart by several pixels";
        ASSERT_GT(Dy, 0.03);
        Hardness = TopNode(layout.output, "Hardness");
        ASSERT_GT(Hardness.w, 0) << layout.output;
    }

    // A gauge's caption is the highest of its name in the panel (the others
    // are widgets of the tablet and wheel options below).
    static TNodeRect TopNode(const std::string& output, const std::string& name)
    {
        TNodeRect top;
        for (const std::string& line : LinesAfter(output, "KSN_TEST_NODE " + name + " ")) {
            TNodeRect r;
            if (std::istringstream(line) >> r.x >> r.y >> r.w >> r.h >> r.visible && r.visible &&
                (top.w == 0 || r.y < top.y))
                top = r;
        }
        return top;
    }

    std::string Imported() const { return "f:" + Grid.string() + ";c:404;click:Ok;wait:500;"; }

    // The tool panel's gauge right of that caption typed to the value.
    static std::string SetGauge(const TNodeRect& caption, int percent)
    {
        const std::string gauge = At(caption.x + 154, caption.y + caption.h / 2);
        return "p:" + gauge + ";r:" + gauge + ";d:" + gauge + ";k:" + std::to_string(percent) +
               "\\r;h:500,500;wait:300;";
    }
    std::string SetHardness(int percent) const { return SetGauge(Hardness, percent); }

    // The panel point of grid column i, row j (fractions between vertices allowed).
    TScreenPoint GridAt(double i, double j) const { return {X0 + i * Dx, Y0 + j * Dy}; }
    // A box between grid columns and rows (half-way between vertices, so that
    // rounding to window pixels changes nothing).
    TBox Between(double i0, double j0, double i1, double j1) const
    {
        const TScreenPoint a = GridAt(i0, j0), b = GridAt(i1, j1);
        return {a.X, a.Y, b.X, b.Y};
    }

    fs::path Grid;
    std::vector<TScreenPoint> GridPoints, BallPoints;
    double X0 = 0, Dx = 0, Y0 = 0, Dy = 0;
    TNodeRect Hardness;
};

// Every weight is 0 or exactly 1, and the 1s are exactly the expected vertices.
void ExpectExactly(const TWeights& w, const std::vector<bool>& selected, const std::string& what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(w.W.size(), selected.size());
    int wrong = 0;
    for (size_t v = 0; v < selected.size(); ++v)
        if (w.W[v] != (selected[v] ? 1.0f : 0.0f) && ++wrong < 5)
            ADD_FAILURE() << "vertex " << v << " (column " << v % kColumns << ", row " << v / kColumns << ") weighs "
                          << w.W[v] << ", expected " << (selected[v] ? 1 : 0);
    EXPECT_EQ(wrong, 0);
}

} // namespace

// Hardness 100, a sequence of boxes, each as one stroke:
// 1. a box on the ball (replace): some of the ball at exactly 1, the grid untouched;
// 2. Shift, a box on the grid: its enclosed 4 x 4 block at 1, the ball kept;
// 3. Alt, a box inside that block: the inner 2 x 2 back to 0;
// 4. a box dragged from bottom right to top left over another block
//    (replace): only that block, the ball emptied as well;
// 5. a click without a drag on the grid: a box of no size, so nothing at all.
// Undo twice gives back the weights after the 4th and the 3rd box bit for
// bit, Redo twice those after the 4th and the click.
TEST_F(KestruneVessunaSelectionBrushSeams, HardBoxesSelectAddTakeAwayAndReplaceExactlyAndUndoStepByStep)
{
    const TBox onBall{-0.55, -0.15, -0.35, 0.15};
    const TBox block = Between(2.5, 2.5, 6.5, 6.5), inner = Between(3.5, 3.5, 5.5, 5.5);
    const TBox other = Between(8.5, 8.5, 4.5, 4.5);   // dragged the other way round
    const TScreenPoint click = GridAt(5.3, 5.4);
    const TRun run = Script(Imported() + "toolbutton:Box Select;wait:300;" + SetHardness(100) + "report;weights;" +
                            BoxDrag(onBall) + "weights;hold:s;" + BoxDrag(block) + "hold:;weights;hold:a;" +
                            BoxDrag(inner) + "hold:;weights;" + BoxDrag(other) + "weights;vp:" +
                            Point(click.X, click.Y) + ";vr:" + Point(click.X, click.Y) + ";wait:300;weights;mesh;" +
                            Undo + "weights;" + Undo + "weights;mesh;" + Redo + "weights;" + Redo + "weights;mesh;" +
                            "quit");
    SCOPED_TRACE(run.output.substr(0, 3000));
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    const TReport report = ReadReport(run.output);
    EXPECT_TRUE(HasMessage(report, "Box Select - Hardness - 100"));

    const std::vector<TWeights> grid = ReadWeights(run.output, "Grid.obj"), ball = ReadWeights(run.output, "Ball");
    ASSERT_EQ(grid.size(), 10u);
    ASSERT_EQ(ball.size(), 10u);
    const size_t n = GridPoints.size();
    auto inside = [&](std::initializer_list<TBox> add, std::initializer_list<TBox> remove) {
        std::vector<bool> s(n, false);
        for (size_t v = 0; v < n; ++v) {
            for (const TBox& b : add) s[v] = s[v] || b.Holds(GridPoints[v]);
            for (const TBox& b : remove) s[v] = s[v] && !b.Holds(GridPoints[v]);
        }
        return s;
    };
    const std::vector<bool> none(n, false);
    ExpectExactly(grid[0], none, "at the start");

    // 1: the ball's front inside the box, each at exactly the strength.
    ExpectExactly(grid[1], none, "the box on the ball leaves the grid alone");
    int onTheBall = 0;
    for (size_t v = 0; v < ball[1].W.size(); ++v) {
        const float w = ball[1].W[v];
        EXPECT_TRUE(w == 0.0f || w == 1.0f) << "ball vertex " << v << " weighs " << w;
        if (w == 0.0f) continue;
        ++onTheBall;
        EXPECT_TRUE(onBall.Holds(BallPoints[v])) << "ball vertex " << v << " lies outside the box";
    }
    EXPECT_GT(onTheBall, 10);

    // 2 and 3: Shift adds the block, Alt takes the inner part away; the ball keeps its box.
    ExpectExactly(grid[2], inside({block}, {}), "Shift adds the block");
    EXPECT_EQ(ball[2].Text, ball[1].Text) << "adding to the grid keeps the ball's selection";
    int blockSize = 0;
    for (size_t v = 0; v < n; ++v) blockSize += block.Holds(GridPoints[v]) ? 1 : 0;
    EXPECT_EQ(blockSize, 16) << "the block encloses 4 x 4 vertices";
    ExpectExactly(grid[3], inside({block}, {inner}), "Alt takes the inner 2 x 2 away");
    EXPECT_EQ(ball[3].Text, ball[1].Text);

    // 4: replacing empties both objects first; either drag direction encloses the same.
    ExpectExactly(grid[4], inside({other}, {}), "a replacing box dragged up and left");
    for (float w : ball[4].W) ASSERT_EQ(w, 0.0f) << "the replacing press emptied the ball";

    // 5: a box of no size selects nothing, after emptying everything.
    ExpectExactly(grid[5], none, "a click without a drag");
    for (float w : ball[5].W) ASSERT_EQ(w, 0.0f);

    // Undo and Redo, step by step, bit for bit.
    EXPECT_EQ(grid[6].Text, grid[4].Text) << "Undo gives back the 4th box";
    EXPECT_EQ(ball[6].Text, ball[4].Text);
    EXPECT_EQ(grid[7].Text, grid[3].Text) << "a second Undo the 3rd";
    EXPECT_EQ(ball[7].Text, ball[3].Text) << "with the ball's selection that the 4th box emptied";
    EXPECT_EQ(grid[8].Text, grid[4].Text) << "Redo makes the 4th box again";
    EXPECT_EQ(ball[8].Text, ball[4].Text);
    EXPECT_EQ(grid[9].Text, grid[5].Text) << "and the click";
    EXPECT_EQ(ball[9].Text, ball[5].Text);
    EXPECT_EQ(UndoRedo(run.output), (std::vector<std::string>{"5 0", "3 2", "5 0"}))
        << "each of the five strokes is one step";
}

// Hardness 100 with the lasso (the classic selection tools share it): a
// five-sided loop over the grid selects exactly the vertices it goes round,
// each at 1. With Shift held a click (a path of one point) and a drag of one
// step (two points) enclose nothing and change nothing; without Shift such a
// click empties the selection, and Undo gives the loop back bit for bit.
TEST_F(KestruneVessunaSelectionBrushSeams, AHardLassoSelectsWhatItGoesRoundAndOneOrTwoPointsEncloseNothing)
{
    // Corners between the grid's vertices, in column and row units.
    const std::vector<std::pair<double, double>> corners = {{1.5, 1.4}, {8.6, 2.5}, {8.4, 6.6}, {5.2, 9.3},
                                                            {1.3, 6.45}};
    std::vector<TScreenPoint> loop;
    for (const auto& [i, j] : corners) loop.push_back(GridAt(i, j));
    const TScreenPoint a = GridAt(5.3, 5.4), b = GridAt(6.7, 5.4);
    const std::string clickA = "vp:" + Point(a.X, a.Y) + ";vr:" + Point(a.X, a.Y) + ";wait:300;";
    const std::string stepAB = "vp:" + Point(a.X, a.Y) + ";vm:" + Point(b.X, b.Y) + ";vr:" + Point(b.X, b.Y) +
                               ";wait:300;";
    const TRun run = Script(Imported() + "toolbutton:Lasso Select;wait:300;" + SetHardness(100) + "report;" +
                            LassoDrag(loop) + "weights;hold:s;" + clickA + "weights;" + stepAB + "weights;hold:;" +
                            clickA + "weights;mesh;" + Undo + "weights;mesh;quit");
    SCOPED_TRACE(run.output.substr(0, 3000));
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    EXPECT_TRUE(HasMessage(ReadReport(run.output), "Lasso Select - Hardness - 100"));

    const std::vector<TWeights> grid = ReadWeights(run.output, "Grid.obj");
    ASSERT_EQ(grid.size(), 5u);
    std::vector<bool> enclosed(GridPoints.size());
    int count = 0;
    for (size_t v = 0; v < GridPoints.size(); ++v) count += (enclosed[v] = InsidePath(loop, GridPoints[v])) ? 1 : 0;
    ASSERT_GT(count, 20);
    ASSERT_LT(count, 80);
    ExpectExactly(grid[0], enclosed, "the loop");
    EXPECT_EQ(grid[1].Text, grid[0].Text) << "Shift and a click: a path of one point";
    EXPECT_EQ(grid[2].Text, grid[0].Text) << "Shift and a drag of one step: a path of two points";
    ExpectExactly(grid[3], std::vector<bool>(GridPoints.size(), false), "a click replaces the selection by nothing");
    EXPECT_EQ(grid[4].Text, grid[0].Text) << "Undo gives the loop back";
    EXPECT_EQ(UndoRedo(run.output), (std::vector<std::string>{"4 0", "3 1"}))
        << "every press is a step, also those that enclose nothing";
}

// The Layer Brush, chosen with the layer's "make current and brush" command
// (what the Layer Operations menu's "Layer Brush" raises), on the grid with
// part of it selected: a stroke brushes polygons into the new layer and
// leaves the selection as it was; Alt at a click takes some out again; with
// "All Polygons" current a press says it cannot add to that layer and changes
// nothing, and leaves no step. Undo takes the strokes back one by one and
// Redo makes them again. The grid's layer comes
// back from the saved project with the polygons of the last stroke.
TEST_F(KestruneVessunaSelectionBrushSeams, TheLayerBrushBrushesPolygonsIntoTheLayerLeavesTheSelectionAndIsSaved)
{
    const fs::path saved = root / "Layered.Kestrune";
    const TBox block = Between(2.5, 2.5, 6.5, 6.5);
    const TScreenPoint from = GridAt(3.2, 4.3), to = GridAt(7.1, 5.2), middle = GridAt(5.5, 4.5);
    std::string stroke = "vp:" + Point(from.X, from.Y) + ";";
    for (int k = 1; k <= 6; ++k)
        stroke += "vm:" + Point(from.X + (to.X - from.X) * k / 6, from.Y + (to.Y - from.Y) * k / 6) + ";";
    stroke += "vr:" + Point(to.X, to.Y) + ";wait:300;";
    const std::string click = "vp:" + Point(middle.X, middle.Y) + ";vr:" + Point(middle.X, middle.Y) + ";wait:300;";

    const TRun run = Script(Imported() + "c:318;wait:300;click:Ok;wait:300;layers;toolbutton:Box Select;wait:300;" +
                            BoxDrag(block) + "weights;c:322,1;wait:300;tool;" + stroke +
                            "layers;weights;report;hold:a;" + click + "hold:;layers;c:322,0;wait:300;" + click +
                            "layers;report;mesh;" + Undo + "layers;" + Undo + "layers;weights;" + Redo + "layers;" +
                            Redo + "layers;f:" + saved.string() +
                            ";click:[u]F[/u]ile;wait:300;click:Save Project [u]A[/u]s...;wait:500;quit");
    SCOPED_TRACE(run.output.substr(0, 3000));
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_TOOL "), std::vector<std::string>{"Layer Brush"});

    const std::vector<int> layer = LayerCounts(run.output, 1);
    ASSERT_EQ(layer.size(), 8u);
    EXPECT_EQ(layer[0], 0) << "the new layer starts empty";
    const int brushed = layer[1], afterAlt = layer[2];
    EXPECT_GT(brushed, 8) << "the stroke brushed polygons along its way";
    EXPECT_LT(brushed, 100) << "not the whole grid";
    EXPECT_LT(afterAlt, brushed) << "Alt takes polygons out";
    EXPECT_GT(afterAlt, 0) << "only those under the click";
    EXPECT_EQ(layer[3], afterAlt) << "nothing changes on \"All Polygons\"";

    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(HasMessage(reports[0], "Adding polygons to layer [b]New Layer[/b]"));
    EXPECT_TRUE(HasMessage(reports[1], "Removing polygons to layer [b]New Layer[/b]"));
    EXPECT_TRUE(HasMessage(reports[1], "Cannot add or subtract polygons from this layer."));

    const std::vector<TWeights> weights = ReadWeights(run.output, "Grid.obj");
    ASSERT_EQ(weights.size(), 3u);
    EXPECT_GT(std::count(weights[0].W.begin(), weights[0].W.end(), 1.0f), 0) << "the box selected part of the grid";
    EXPECT_EQ(weights[1].Text, weights[0].Text) << "the Layer Brush leaves the selection alone";
    EXPECT_EQ(weights[2].Text, weights[0].Text) << "so does undoing its strokes";

    // The refused press left no step; each Undo takes one stroke back.
    EXPECT_EQ(layer[4], brushed) << "the first Undo takes back the Alt click";
    EXPECT_EQ(layer[5], 0) << "Undo of the stroke";
    EXPECT_EQ(layer[6], brushed) << "Redo";
    EXPECT_EQ(layer[7], afterAlt) << "Redo";

    // The reopened project: the grid's polygons in the saved layer.
    std::string argument = saved.string();
    argument.insert(argument.begin(), '\'');
    argument += '\'';
    const TRun reopened =
        Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='report;layers;quit'", argument);
    SCOPED_TRACE(reopened.output.substr(0, 2000));
    ASSERT_EQ(reopened.status, 0);
    EXPECT_NE(ReadReport(reopened.output).Current.find("[Grid.obj]"), std::string::npos);
    const std::vector<int> kept = LayerCounts(reopened.output, 1);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], afterAlt) << "the layer holds the polygons it held when saved";
}

// A Bulge Chisel stroke across the grid's middle, then a Selection Touch-up
// stroke of type "Artifacts" with its "Low Cutoff" at 0 along the same row
// and beyond both sides of the bulge: the vertices whose surroundings the
// chisel bent are selected, each vertex whose whole neighbourhood stayed flat
// keeps 0, and measuring against the unmorphed grid leaves the bulged shape
// and its normals exactly as they were. Undo takes the selection back.
TEST_F(KestruneVessunaSelectionBrushSeams, ArtifactsFindWhereAChiselBentTheGridAndNothingOnItsFlatPart)
{
    const TRun find = Script(Imported() + "toolbutton:Selection Touch-up;wait:300;click:Soften;wait:300;"
                                          "click:Artifacts;wait:300;node:Low Cutoff;quit");
    const TNodeRect cutoff = TopNode(find.output, "Low Cutoff");
    ASSERT_GT(cutoff.w, 0) << find.output;

    auto along = [&](double i0, double i1, int steps) {
        const TScreenPoint a = GridAt(i0, 5.0), b = GridAt(i1, 5.0);
        std::string s = "vp:" + Point(a.X, a.Y) + ";";
        for (int k = 1; k <= steps; ++k) s += "vm:" + Point(a.X + (b.X - a.X) * k / steps, a.Y) + ";";
        return s + "vr:" + Point(b.X, b.Y) + ";wait:500;";
    };
    const TRun run = Script(Imported() + "c:418;wait:300;toolbutton:Bulge Chisel;wait:300;" + along(4.6, 5.4, 4) +
                            "screen;mesh;toolbutton:Selection Touch-up;wait:300;click:Soften;wait:300;"
                            "click:Artifacts;wait:300;" +
                            SetGauge(cutoff, 0) + "report;" + along(0.8, 9.2, 8) + "weights;mesh;" + Undo +
                            "weights;mesh;quit");
    SCOPED_TRACE(run.output.substr(0, 3000));
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    EXPECT_TRUE(HasMessage(ReadReport(run.output), "Selection Touch-up - Low Cutoff - 0"));

    // Which vertices the chisel moved off the grid's plane (z 1).
    std::vector<bool> moved;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("KSN_TEST_SCREEN ", 0) != 0) continue;
        std::istringstream in(line.substr(16));
        int v = 0;
        double fx = 0, fy = 0, x = 0, y = 0, z = 0;
        in >> v >> fx >> fy >> x >> y >> z;
        moved.push_back(std::fabs(z - 1.0) > 1e-6);
    }
    ASSERT_EQ(moved.size(), size_t(kColumns * kColumns));
    ASSERT_GT(std::count(moved.begin(), moved.end(), true), 4) << "the chisel bulged the grid";

    const std::vector<TWeights> w = ReadWeights(run.output, "Grid.obj");
    ASSERT_EQ(w.size(), 2u);
    float highest = 0.0f;
    int flat = 0;
    for (int v = 0; v < kColumns * kColumns; ++v) {
        const int i = v % kColumns, j = v / kColumns;
        bool bent = false;
        for (int dj = -1; dj <= 1; ++dj)
            for (int di = -1; di <= 1; ++di) {
                const int ni = i + di, nj = j + dj;
                if (ni >= 0 && ni < kColumns && nj >= 0 && nj < kColumns)
                    bent = bent || moved[size_t(nj * kColumns + ni)];
            }
        if (bent) {
            highest = std::max(highest, w[0].W[size_t(v)]);
        } else {
            ++flat;
            EXPECT_LT(w[0].W[size_t(v)], 1e-4f) << "flat vertex at column " << i << ", row " << j;
        }
    }
    EXPECT_GT(flat, 50);
    EXPECT_GT(highest, 0.1f) << "the bulge's vertices are selected";
    for (float weight : w[1].W) ASSERT_EQ(weight, 0.0f) << "Undo takes the selection back";

    const std::vector<TMesh> shapes = Meshes(run.output);
    ASSERT_EQ(shapes.size(), 3u);
    for (size_t k = 1; k < shapes.size(); ++k) {
        EXPECT_EQ(shapes[k].Positions, shapes[0].Positions) << "the bulged shape is kept";
        EXPECT_EQ(shapes[k].Normals, shapes[0].Normals) << "and its normals";
    }
}

// "Right To Left" and "Left To Right" of the "Mirror and Symmetry" panel on
// the default ball: with nothing selected the button says so and makes no
// step; with a box over the ball's screen right (the figure's left, +x)
// "Right To Left" copies the empty other half over it, and after Undo
// "Left To Right" gives each vertex of the other half exactly its mirror
// partner's weight. Each copy is one step; Undo gives the box back bit for
// bit.
TEST_F(KestruneVessunaSelectionBrushSeams, RightToLeftAndLeftToRightCopyTheSelectionAcrossTheBall)
{
    const TBox right{0.1, -0.3, 0.5, 0.3};
    const TRun run = Script("toolbutton:Box Select;wait:300;click:Mirror and Symmetry@215,10;wait:300;"
                            "click:Right To Left;wait:300;report;mesh;screen;" +
                            BoxDrag(right) + "weights;mesh;click:Right To Left;wait:500;report;weights;mesh;" + Undo +
                            "weights;mesh;click:Left To Right;wait:500;report;weights;mesh;" + Undo + "weights;quit");
    SCOPED_TRACE(run.output.substr(0, 3000));
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_TRUE(HasMessage(reports[0], "There is no selection to affect"));
    EXPECT_TRUE(HasMessage(reports[1], "Right To Left for selection"));
    EXPECT_TRUE(HasMessage(reports[2], "Left To Right for selection"));
    EXPECT_EQ(UndoRedo(run.output), (std::vector<std::string>{"0 0", "1 0", "2 0", "1 1", "2 0"}))
        << "nothing to affect makes no step; each copy is one";

    // The ball's vertices in the world, and each one's mirror partner across x = 0.
    std::vector<std::array<double, 3>> world;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("KSN_TEST_SCREEN ", 0) != 0) continue;
        std::istringstream in(line.substr(16));
        int v = 0;
        double fx = 0, fy = 0;
        std::array<double, 3> p{};
        in >> v >> fx >> fy >> p[0] >> p[1] >> p[2];
        world.push_back(p);
    }
    const std::vector<TWeights> w = ReadWeights(run.output, "Ball");
    ASSERT_EQ(w.size(), 5u);
    ASSERT_EQ(world.size(), w[0].W.size());
    std::map<std::array<long, 3>, size_t> at;
    auto key = [](double x, double y, double z) {
        return std::array<long, 3>{std::lround(x * 1e4), std::lround(y * 1e4), std::lround(z * 1e4)};
    };
    for (size_t v = 0; v < world.size(); ++v) at[key(world[v][0], world[v][1], world[v][2])] = v;

    const TWeights &boxed = w[0], &rightToLeft = w[1], &undone = w[2], &leftToRight = w[3], &again = w[4];
    int onRight = 0, onLeft = 0;
    for (size_t v = 0; v < world.size(); ++v)
        if (boxed.W[v] > 0.0f) ++(world[v][0] > 0.0 ? onRight : onLeft);
    ASSERT_GT(onRight, 50) << "the box selected part of the ball's +x half";
    ASSERT_EQ(onLeft, 0);

    int copied = 0;
    for (size_t v = 0; v < world.size(); ++v) {
        EXPECT_EQ(rightToLeft.W[v], 0.0f) << "the empty -x half copied over the box, vertex " << v;
        const auto partner = at.find(key(-world[v][0], world[v][1], world[v][2]));
        if (partner == at.end() || world[v][0] >= -1e-6) continue;
        EXPECT_EQ(leftToRight.W[v], boxed.W[partner->second]) << "vertex " << v << " takes its partner's weight";
        copied += leftToRight.W[v] > 0.0f ? 1 : 0;
    }
    EXPECT_EQ(copied, onRight) << "every boxed vertex has its mirror image selected";
    EXPECT_EQ(undone.Text, boxed.Text) << "Undo gives the box back";
    EXPECT_EQ(again.Text, boxed.Text);
}

// Part of the grid locked and its top hidden with the Edit menu, each from a
// hard box's selection: a hard box over the whole grid then gives exactly the
// vertices that are neither locked nor hidden the strength and leaves those
// at 0, and a Selection Brush stroke through the locked block selects around
// it but never in it.
TEST_F(KestruneVessunaSelectionBrushSeams, LockedAndHiddenSurfacesStayOutOfAHardBoxAndABrushStroke)
{
    const TBox block = Between(2.5, 2.5, 6.5, 6.5);
    const TBox top{GridAt(-0.5, 7.5).X, GridAt(-0.5, 7.5).Y, GridAt(10.5, 10.5).X + 0.1, GridAt(10.5, 10.5).Y + 0.1};
    const TBox whole{GridAt(-0.5, -0.5).X, GridAt(-0.5, -0.5).Y, GridAt(10.5, 10.5).X, GridAt(10.5, 10.5).Y};
    const TScreenPoint from = GridAt(0.5, 4.5), to = GridAt(9.5, 4.5);
    std::string stroke = "vp:" + Point(from.X, from.Y) + ";";
    for (int k = 1; k <= 12; ++k) stroke += "vm:" + Point(from.X + (to.X - from.X) * k / 12, from.Y) + ";";
    stroke += "vr:" + Point(to.X, to.Y) + ";wait:500;";
    const TRun run = Script(Imported() + "toolbutton:Box Select;wait:300;" + SetHardness(100) + BoxDrag(block) +
                            EditMenu("Lo[u]c[/u]k Selected Surface") + BoxDrag(top) +
                            EditMenu("[u]H[/u]ide Selected Surface") + BoxDrag(whole) +
                            "weights;toolbutton:Selection Brush;wait:300;" + stroke + "weights;quit");
    SCOPED_TRACE(run.output.substr(0, 3000));
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);

    const std::vector<TWeights> w = ReadWeights(run.output, "Grid.obj");
    const std::vector<std::string> flagLines = LinesAfter(run.output, "KSN_TEST_VERTEXFLAGS Grid.obj ");
    ASSERT_EQ(w.size(), 2u);
    ASSERT_EQ(flagLines.size(), 2u);
    std::vector<unsigned> flags;
    std::istringstream in(flagLines[0]);
    int count = 0;
    in >> count;
    for (int v = 0; v < count; ++v) {
        unsigned f = 0;
        in >> std::hex >> f;
        flags.push_back(f);
    }
    ASSERT_EQ(flags.size(), GridPoints.size());
    int locked = 0, hidden = 0;
    std::vector<bool> free(flags.size());
    for (size_t v = 0; v < flags.size(); ++v) {
        locked += (flags[v] & 0x4) ? 1 : 0;
        hidden += (flags[v] & 0x1) ? 1 : 0;
        free[v] = !(flags[v] & 0x5);
        if (flags[v] & 0x4) {
            EXPECT_TRUE(block.Holds(GridPoints[v])) << "only the block is locked, vertex " << v;
        }
        if (flags[v] & 0x1) {
            EXPECT_TRUE(top.Holds(GridPoints[v])) << "only the top is hidden, vertex " << v;
        }
    }
    EXPECT_EQ(locked, 16) << "the block's vertices are locked";
    EXPECT_EQ(hidden, 2 * kColumns) << "the two top rows lie on hidden polygons only";
    ExpectExactly(w[0], free, "a hard box over the whole grid");

    int around = 0;
    for (size_t v = 0; v < flags.size(); ++v) {
        if (!free[v]) {
            EXPECT_EQ(w[1].W[v], 0.0f) << "locked or hidden vertex " << v << " stays unselected";
        } else if (w[1].W[v] > 0.0f) {
            ++around;
        }
    }
    EXPECT_GT(around, 6) << "the stroke selected the free vertices along its way";
}
