// Polygon reduction in the real program, reached as a user does: the Model
// tab, the tool's button in the mode bar, its panel's fields and check boxes,
// the "Reduce Polygons" button and clicks in the viewport. Imported OBJ
// grids are reduced and read back polygon by polygon: what the boundaries
// keep (materials, texture seams, open borders), that a morph follows the
// renumbered vertices, that Undo gives the imported mesh back, that a run is
// reproducible and that the reduced mesh is opened again as it was saved;
// selections of none, one and two polygons; a CR2 figure, of which only the
// selected body part changes; and the hints the panel's rows show.
#include "KestruneVessuna_Run.h"

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

const char* const ModelTab = "Mo[u]d[/u]el";

std::string SelectMenu(const std::string& item)
{
    return "click:[u]E[/u]dit;wait:300;hover:[u]S[/u]elect...;wait:400;click:" + item + ";wait:300;";
}
const std::string Undo = EditMenu("[u]U[/u]ndo");
const std::string Reduce = "click:Reduce Polygons;wait:1000;";

// One polygon of a "polygons" step: its object, material, group, weight and
// corners (vertex, texture vertex).
struct TPolygon {
    std::string Object;
    int Material = -1, Group = -1;
    double Select = 0.0;
    std::vector<std::pair<int, int>> Corners;
};

struct TShape {
    std::vector<TPolygon> Polygons;
    std::vector<std::array<double, 3>> Vertices;
};

// The polygons and vertices of `object` at each "polygons" step of a run.
std::vector<TShape> Shapes(const std::string& output, const std::string& object)
{
    std::vector<TShape> shapes;
    std::istringstream lines(output);
    bool inStep = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "KSN_TEST_STEP polygons") {
            shapes.emplace_back();
            inStep = true;
            continue;
        }
        if (line.rfind("KSN_TEST_STEP ", 0) == 0) inStep = false;
        if (!inStep) continue;
        std::istringstream in(line);
        std::string key, name;
        in >> key >> name;
        if (name != object) continue;
        if (key == "KSN_TEST_POLYGON") {
            TPolygon p;
            int index = 0;
            in >> index >> p.Material >> p.Group >> p.Select;
            p.Object = name;
            for (std::string corner; in >> corner;) {
                const size_t slash = corner.find('/');
                p.Corners.emplace_back(std::stoi(corner.substr(0, slash)), std::stoi(corner.substr(slash + 1)));
            }
            shapes.back().Polygons.push_back(p);
        } else if (key == "KSN_TEST_VERTEX") {
            int index = 0;
            std::array<double, 3> at{};
            in >> index >> at[0] >> at[1] >> at[2];
            shapes.back().Vertices.push_back(at);
        }
    }
    return shapes;
}

// The vertices that some polygon uses.
std::set<int> Used(const TShape& shape)
{
    std::set<int> used;
    for (const TPolygon& p : shape.Polygons)
        for (const auto& corner : p.Corners) used.insert(corner.first);
    return used;
}

// Where the first viewport shows each vertex of the current object, in the
// coordinates of the "vp:" steps, from a "screen" step.
std::vector<std::array<double, 2>> ScreenPoints(const std::string& output)
{
    std::vector<std::array<double, 2>> points;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_SCREEN ")) {
        int v = 0;
        std::array<double, 2> at{};
        std::istringstream(line) >> v >> at[0] >> at[1];
        if (v == int(points.size())) points.push_back(at);
    }
    return points;
}

std::string Point(double x, double y) { return std::to_string(x) + "," + std::to_string(y); }

// A Box Select drag in the viewport from (x0, y0) to (x1, y1), then back
// to the reduction tool at its button.
std::string Box(double x0, double y0, double x1, double y1)
{
    return "usetool:Box Select;vp:" + Point(x0, y0) + ";vm:" + Point((x0 + x1) / 2, (y0 + y1) / 2) +
           ";vm:" + Point(x1, y1) + ";vr:" + Point(x1, y1) + ";wait:300;toolbutton:Polygon Reduction;wait:300;";
}

// A left click in the viewport.
std::string ClickAt(double x, double y) { return "vp:" + Point(x, y) + ";vr:" + Point(x, y) + ";wait:300;"; }

// The polygon count of `object` in each "meshes" step.
std::vector<int> PolygonCounts(const std::string& output, const std::string& object)
{
    std::vector<int> counts;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MESHES " + object + " ")) {
        int vertices = 0, polygons = 0;
        std::istringstream(line) >> vertices >> polygons;
        counts.push_back(polygons);
    }
    return counts;
}

// The newest result message of the reduction in each report, without its
// leading mark and trailing blanks ("" when there is none).
std::vector<std::string> Results(const std::vector<TReport>& reports)
{
    std::vector<std::string> results;
    for (const TReport& r : reports) {
        std::string found;
        for (const std::string& m : r.Messages) {
            if (m.find("Reduced ") == std::string::npos && m.find("No polygons were reduced") == std::string::npos)
                continue;
            const size_t mark = m.find("[/b] ");
            found = mark == std::string::npos ? m : m.substr(mark + 5);
            break;
        }
        while (!found.empty() && found.back() == ' ') found.pop_back();
        results.push_back(found);
    }
    return results;
}

class KestruneVessunaReduce : public KestruneVessunaRun {
protected:
    static constexpr int kGrid = 8;   // quads along each side of the grid
    static constexpr int kRow = kGrid + 1;
    static constexpr int kGroupRow = 6;   // the first row of quads of group High (y 0.5)

    TRun Script(const std::string& script, const std::string& arguments = "")
    {
        return Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='" + script + "'", arguments);
    }

    // "Grid.obj": a flat grid of kGrid x kGrid quads over x from 2 to 4 and
    // y from -1 to 1 at z 0 (beside the ball), material Red left of x 3 and
    // Blue right of it, group Low below y 0.5 and High above it, its texture
    // cut along y 0 (the rows above use texture vertices of their own; every
    // texture vertex is used); and
    // "GridMorph.obj", the same vertices lifted to z = 0.1 (x - 3) y, for a
    // morph.
    fs::path WriteGrid() const
    {
        std::ofstream(root / "Grid.mtl") << "newmtl Red\nKd 1 0 0\nnewmtl Blue\nKd 0 0 1\n";
        const int half = (kGrid / 2 + 1) * kRow;   // texture vertices of each half
        for (const bool morph : {false, true}) {
            std::ofstream o(root / (morph ? "GridMorph.obj" : "Grid.obj"));
            if (!morph) o << "mtllib Grid.mtl\n";
            for (int j = 0; j <= kGrid; ++j)
                for (int i = 0; i <= kGrid; ++i) {
                    const double x = -1.0 + 2.0 * i / kGrid, y = -1.0 + 2.0 * j / kGrid;
                    o << "v " << 3.0 + x << " " << y << " " << (morph ? 0.1 * x * y : 0.0) << "\n";
                }
            for (int h = 0; h < 2; ++h)
                for (int j = 0; j <= kGrid / 2; ++j)
                    for (int i = 0; i <= kGrid; ++i)
                        o << "vt " << double(i) / kGrid << " " << double(j + h * kGrid / 2) / kGrid << "\n";
            for (const bool red : {true, false}) {
                if (!morph) o << "usemtl " << (red ? "Red" : "Blue") << "\n";
                for (int j = 0; j < kGrid; ++j)
                    for (int i = 0; i < kGrid; ++i) {
                        if ((i < kGrid / 2) != red) continue;
                        if (!morph && i % (kGrid / 2) == 0 && (j == 0 || j == kGroupRow))
                            o << "g " << (j < kGroupRow ? "Low" : "High") << "\n";
                        const int a = j * kRow + i + 1;
                        o << "f";
                        for (int v : {a, a + 1, a + kRow + 1, a + kRow}) {
                            const int jj = (v - 1) / kRow, ii = (v - 1) % kRow;
                            const int t = j < kGrid / 2 ? jj * kRow + ii + 1 : half + (jj - kGrid / 2) * kRow + ii + 1;
                            o << " " << v << "/" << t;
                        }
                        o << "\n";
                    }
            }
        }
        return root / "Grid.obj";
    }

    // "Strip.obj": four unit quads in a row, x from 2 to 6, y from 0 to 1.
    fs::path WriteStrip() const
    {
        const fs::path strip = root / "Strip.obj";
        std::ofstream o(strip);
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 5; ++i) o << "v " << 2 + i << " " << j << " 0\n";
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 5; ++i) o << "vt " << i / 4.0 << " " << j << "\n";
        for (int i = 1; i <= 4; ++i)
            o << "f " << i << "/" << i << " " << i + 1 << "/" << i + 1 << " " << i + 6 << "/" << i + 6 << " " << i + 5
              << "/" << i + 5 << "\n";
        return strip;
    }

    // An OBJ imported (and made current), the Model tab, the tool chosen at
    // its button in the mode bar.
    static std::string Open(const fs::path& obj)
    {
        return "f:" + obj.string() + ";c:404;click:Ok;wait:500;click:" + ModelTab +
               ";wait:300;toolbutton:Polygon Reduction;wait:300;";
    }
};

// The grid with its morph, everything selected (the ball too), "UV Seams"
// and "Preserve Open Edges" ticked beside the default "Materials": one press
// of "Reduce Polygons" halves both objects in one undo step. No polygon of
// the grid crosses the material border or the texture seam, every border
// vertex is kept, and on the Morph tab every kept vertex stands where the
// morph put it. Undo gives both objects back exactly, a second press makes
// the same mesh, and the project saved then opens with it.
TEST_F(KestruneVessunaReduce, AGridKeepsItsBoundariesAndMorphUndoesExactlyAndReopensAsSaved)
{
    const fs::path grid = WriteGrid();
    const std::string saved = (root / "Reduced.Kestrune").string();
    const std::string script = Open(grid) + "f:" + (root / "GridMorph.obj").string() + ";c:372;wait:300;" +
                               SelectMenu("Select All") +
                               "click:UV Seams;click:Preserve Open Edges;wait:200;widget:UV Seams;"
                               "widget:Preserve Open Edges;widget:Materials;modelprint;mesh;report;" +
                               Reduce + "modelprint;mesh;meshcheck;polygons;report;click:[u]M[/u]orph;wait:300;"
                               "polygons;click:" + ModelTab + ";wait:300;" + Undo + "modelprint;mesh;report;" +
                               Reduce + "modelprint;" + SelectMenu("Clear All") + "modelprint;report;f:" + saved +
                               ";c:378;wait:500;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output.substr(0, 6000));
    ExpectEveryClickFound(run);
    for (const char* box : {"UV Seams", "Preserve Open Edges"})
        EXPECT_EQ(LinesAfter(run.output, std::string("KSN_TEST_WIDGET ") + box + " "),
                  std::vector<std::string>{"1 1 1"})
            << box << " ticked";
    EXPECT_NE(run.output.find("KSN_TEST_WIDGET Materials 1 1 1"), std::string::npos) << "Materials on by default";

    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    const std::vector<TMesh> steps = Meshes(run.output);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(prints.size(), 5u);
    ASSERT_EQ(steps.size(), 3u);
    ASSERT_EQ(reports.size(), 4u);
    const int row = kRow;
    EXPECT_EQ(prints[0].substr(17), std::to_string(row * row) + " " + std::to_string(kGrid * kGrid));

    // One step for both objects; a modelling step has nothing to redo.
    EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1);
    EXPECT_EQ(steps[2].Undo, steps[0].Undo);
    EXPECT_EQ(steps[2].Redo, 0);
    EXPECT_TRUE(HasMessage(reports[1], "Reduced")) << "the result message";
    bool both = false;
    for (const std::string& m : reports[1].Messages) both = both || m.find("polygons in 2 objects") != std::string::npos;
    EXPECT_TRUE(both) << "the ball was selected too";
    const auto start = Fingerprints(run.output, 0), reduced = Fingerprints(run.output, 1),
               undone = Fingerprints(run.output, 2);
    ASSERT_TRUE(start.count("Ball") && start.count("Grid.obj"));
    EXPECT_NE(reduced.at("Ball"), start.at("Ball"));
    EXPECT_EQ(undone, start) << "Undo gives both objects back";
    EXPECT_EQ(prints[2], prints[0]) << "the grid as imported, morph and selection included";
    EXPECT_EQ(prints[3], prints[1]) << "the same press makes the same mesh";

    const std::vector<TShape> shapes = Shapes(run.output, "Grid.obj");
    ASSERT_EQ(shapes.size(), 2u);
    const TShape &modelled = shapes[0], &morphed = shapes[1];
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].Broken, 0);
    EXPECT_EQ(checks[0].Duplicate, 0);
    const int polygons = int(modelled.Polygons.size());
    EXPECT_LE(polygons, kGrid * kGrid / 2 + 2) << "about half the polygons joined away";
    EXPECT_GE(polygons, kGrid * kGrid / 2 - 2);
    const std::set<int> used = Used(modelled);
    EXPECT_EQ(used.size(), modelled.Vertices.size()) << "the unused vertices were swept";
    int border = 0, borderKept = 0;
    for (size_t v = 0; v < modelled.Vertices.size(); ++v) {
        const auto& at = modelled.Vertices[v];
        const bool onBorder = std::abs(std::abs(at[0] - 3.0) - 1.0) < 1e-6 || std::abs(std::abs(at[1]) - 1.0) < 1e-6;
        border += onBorder ? 1 : 0;
        borderKept += onBorder && used.count(int(v)) ? 1 : 0;
    }
    EXPECT_EQ(border, 4 * kGrid) << "every border vertex is still there";
    EXPECT_EQ(borderKept, border);
    for (const TPolygon& p : modelled.Polygons) {
        double left = 1e9, right = -1e9, low = 1e9, high = -1e9;
        for (const auto& corner : p.Corners) {
            ASSERT_LT(size_t(corner.first), modelled.Vertices.size());
            const auto& at = modelled.Vertices[size_t(corner.first)];
            left = std::min(left, at[0]), right = std::max(right, at[0]);
            low = std::min(low, at[1]), high = std::max(high, at[1]);
        }
        EXPECT_TRUE(right <= 3.0 + 1e-6 || left >= 3.0 - 1e-6) << "a polygon across the material border";
        EXPECT_EQ(p.Material, right <= 3.0 + 1e-6 ? 0 : 1) << "Red left, Blue right";
        EXPECT_TRUE(high <= 1e-6 || low >= -1e-6) << "a polygon across the texture seam";
    }
    // The morph followed the renumbering: each kept vertex is lifted by its own delta.
    ASSERT_EQ(morphed.Vertices.size(), modelled.Vertices.size());
    for (size_t v = 0; v < morphed.Vertices.size(); ++v) {
        const auto& base = modelled.Vertices[v];
        const auto& at = morphed.Vertices[v];
        EXPECT_NEAR(at[2], 0.1 * (base[0] - 3.0) * base[1], 1e-4) << "vertex " << v;
    }

    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Script(std::string("click:") + ModelTab + ";wait:300;modelprint;report;quit", "'" + saved + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    EXPECT_EQ(Fingerprints(reopened.output, 0), Fingerprints(run.output, 3)) << "both objects as saved";
    EXPECT_EQ(LinesAfter(reopened.output, "KSN_TEST_MODELPRINT "), std::vector<std::string>{prints[4]})
        << "the reduced grid, its morph included, as saved";
}

// The strip in polygon selection ("Polygons" ticked in the Control panel),
// boxes over none, one and two of its quads, then "Reduction Amount" typed
// as 100 and the whole strip: nothing selected runs on nothing (no undo
// step); one polygon has no edge to join but the run is a step; two join into
// one; the whole strip goes down to its least, and a press there changes
// nothing. The ball, never selected, never changes.
TEST_F(KestruneVessunaReduce, SelectionsOfNoneOneAndTwoPolygonsAndAStripAtItsLeast)
{
    const fs::path strip = WriteStrip();
    const TScriptRun layout = ReadScriptRun(Script(Open(strip) + "screen;node:Reduction Amount;node:Edit Field;quit"));
    ASSERT_EQ(layout.Run.status, 0) << layout.Run.output;
    const auto at = ScreenPoints(layout.Run.output);
    ASSERT_EQ(at.size(), 10u) << layout.Run.output;
    const TNodeRect amount = FieldOfRow(layout, "Reduction Amount");
    ASSERT_GT(amount.w, 0) << layout.Run.output;
    const double step = at[1][0] - at[0][0], d = 0.3 * step, low = at[0][1] - d, high = at[5][1] + d;
    const std::string probe = "mesh;meshes;modelprint;meshcheck;report;";
    const std::string field = amount.Centre();
    const std::string script =
        Open(strip) + "click:Polygons;wait:300;widget:Polygons;" + probe + Reduce + probe +
        Box(at[0][0] - d, low, at[0][0] + d, high) + probe + Reduce + probe +
        Box(at[0][0] - d, low, at[1][0] + d, high) + probe + Reduce + probe + Undo + probe + "p:" + field + ";r:" + field + ";d:" + field +
        ";k:100\\r;wait:200;fieldtext:" + field + ";" + Box(at[0][0] - d, low, at[4][0] + d, high) + Reduce + probe +
        Reduce + probe + "quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output.substr(0, 6000));
    ExpectEveryClickFound(run);
    EXPECT_NE(run.output.find("KSN_TEST_WIDGET Polygons 1 1 1"), std::string::npos) << "polygon selection";
    EXPECT_NE(run.output.find("KSN_TEST_FIELDTEXT " + field + " 100"), std::string::npos);

    const std::vector<TMesh> steps = Meshes(run.output);
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    const std::vector<std::string> results = Results(ReadReports(run.output));
    const std::vector<int> ball = PolygonCounts(run.output, "Ball");
    constexpr size_t kProbes = 9;
    ASSERT_EQ(steps.size(), kProbes);
    ASSERT_EQ(checks.size(), kProbes);
    ASSERT_EQ(prints.size(), kProbes);
    ASSERT_EQ(results.size(), kProbes);
    for (int count : ball) EXPECT_EQ(count, ball[0]) << "the ball was never selected";
    for (const TMeshCheck& c : checks) {
        EXPECT_EQ(c.Broken, 0);
        EXPECT_EQ(c.Duplicate, 0);
    }

    // Nothing selected: no run, no step.
    EXPECT_EQ(checks[0].SelectedPolygons, 0);
    EXPECT_EQ(results[1], "No polygons were reduced");
    EXPECT_EQ(steps[1].Undo, steps[0].Undo);
    EXPECT_EQ(prints[1], prints[0]);
    // One polygon: a step that changes nothing.
    EXPECT_EQ(checks[2].SelectedPolygons, 1);
    EXPECT_EQ(results[3], "No polygons were reduced");
    EXPECT_EQ(steps[3].Undo, steps[2].Undo + 1);
    EXPECT_EQ(checks[3].Polygons, 4);
    EXPECT_EQ(prints[3], prints[2]);
    // Two polygons: one join.
    EXPECT_EQ(checks[4].SelectedPolygons, 2);
    EXPECT_EQ(results[5], "Reduced 1 (of 4) polygons");
    EXPECT_EQ(steps[5].Undo, steps[4].Undo + 1);
    EXPECT_EQ(checks[5].Polygons, 3);
    EXPECT_EQ(prints[6], prints[4]) << "Undo gives the strip back";
    // All of it at 100 %: to its least, then nothing more.
    EXPECT_EQ(results[7], "Reduced 2 (of 4) polygons");
    EXPECT_EQ(checks[7].Polygons, 2);
    EXPECT_EQ(results[8], "No polygons were reduced");
    EXPECT_EQ(steps[8].Undo, steps[7].Undo + 1);
    EXPECT_EQ(prints[8], prints[7]);
}

// Clicks in the viewport: on an inner vertex of the grid its four quads
// become one polygon of eight corners; on the middle of an edge its two
// quads become one; on a corner of the grid, whose fan is open, nothing is
// joined, yet each click is an undo step. On a border edge "Simplify Result"
// decides whether the edge's end on the border stays. A click sweeps no
// vertex. A click on the ball reduces the ball, though the grid is current.
// While the pointer rests on an edge the joined polygon is outlined.
// The clicked grid is saved and opens as it was, and Undo, once per click,
// gives the grid back as imported.
TEST_F(KestruneVessunaReduce, ClicksJoinAFanAndAnEdgeOneStepEachAndReopenAsSaved)
{
    const fs::path grid = WriteGrid();
    const TRun layout = Script(Open(grid) + "screen;report;quit");
    ASSERT_EQ(layout.status, 0) << layout.output;
    const auto at = ScreenPoints(layout.output);
    ASSERT_EQ(at.size(), size_t(kRow * kRow)) << layout.output;
    const TReport where = ReadReport(layout.output);
    ASSERT_GT(where.Viewport[2], 200) << layout.output;
    const int fan = 2 * kRow + 2, edgeA = 6 * kRow + 2, edgeB = edgeA + 1;   // (2.5, -0.5); (2.5, 0.5)-(2.75, 0.5)
    // A viewport point as a window pixel.
    auto pixel = [&where](double fx, double fy) {
        return std::array<int, 2>{where.Viewport[0] + int(std::lround((fx + 1.0) / 2.0 * where.Viewport[2])),
                                  where.Viewport[1] + int(std::lround((1.0 - fy) / 2.0 * where.Viewport[3]))};
    };
    // Pixels across the left side of the two quads of the edge, which the
    // hover preview outlines; read with the pointer off the grid, then over
    // the edge's middle.
    const auto side = pixel(at[edgeA][0], (at[edgeA][1] + at[edgeA - kRow][1]) / 2);
    const auto middle = pixel((at[edgeA][0] + at[edgeB][0]) / 2, (at[edgeA][1] + at[edgeB][1]) / 2);
    std::string across;
    for (int dx = -3; dx <= 3; ++dx) across += "px:" + At(side[0] + dx, side[1]) + ";";
    const std::string hover = "h:" + At(where.Viewport[0] + 5, where.Viewport[1] + where.Viewport[3] - 5) +
                              ";wait:300;" + across + "h:" + At(middle[0] - 1, middle[1]) + ";h:" +
                              At(middle[0], middle[1]) + ";wait:300;" + across;
    // Just inside the grid's corner, nearer the corner vertex than its edges.
    const std::array<double, 2> corner = {at[0][0] + 0.1 * (at[kRow + 1][0] - at[0][0]),
                                          at[0][1] + 0.1 * (at[kRow + 1][1] - at[0][1])};
    // Border edges of the bottom and top rows of quads: (3.25, -1)-(3.25, -0.75) and (2.5, 0.75)-(2.5, 1).
    const int kept = kGrid / 2 + 1, top = (kGrid - 1) * kRow + 2;
    auto middleOf = [&at](int a, int b) { return ClickAt((at[a][0] + at[b][0]) / 2, (at[a][1] + at[b][1]) / 2); };
    // The ball's centre, two units left of the grid's left side, level with y 0.
    const double unit = (at[kGrid][0] - at[0][0]) / 2, ballX = at[0][0] - 2 * unit;
    const std::string saved = (root / "Clicked.Kestrune").string();
    const std::string probe = "mesh;meshcheck;modelprint;polygons;meshes;";
    const std::string script = Open(grid) + probe + hover + ClickAt(at[fan][0], at[fan][1]) + probe +
                               ClickAt((at[edgeA][0] + at[edgeB][0]) / 2, (at[edgeA][1] + at[edgeB][1]) / 2) + probe +
                               ClickAt(corner[0], corner[1]) + probe + middleOf(kept, kept + kRow) + probe +
                               "click:Simplify Result;wait:200;widget:Simplify Result;" +
                               middleOf(top, top + kRow) + probe + ClickAt(ballX, at[0][1] + unit) + probe + "f:" +
                               saved + ";c:378;wait:500;" + Undo + Undo + Undo + Undo + Undo + Undo + probe + "quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output.substr(0, 6000));
    ExpectEveryClickFound(run);
    const std::vector<TMesh> steps = Meshes(run.output);
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    const std::vector<TShape> shapes = Shapes(run.output, "Grid.obj");
    const std::vector<int> ball = PolygonCounts(run.output, "Ball");
    ASSERT_EQ(steps.size(), 8u);
    ASSERT_EQ(checks.size(), 8u);
    ASSERT_EQ(prints.size(), 8u);
    ASSERT_EQ(shapes.size(), 8u);
    ASSERT_EQ(ball.size(), 8u);
    for (size_t i = 1; i < 6; ++i) EXPECT_EQ(ball[i], ball[0]) << "clicks on the grid leave the ball alone";
    EXPECT_LT(ball[6], ball[0]) << "a click on the ball, the grid current, reduces the ball";
    EXPECT_EQ(prints[6], prints[5]) << "and leaves the grid alone";
    EXPECT_EQ(ball[7], ball[0]);
    for (const TMeshCheck& c : checks) {
        EXPECT_EQ(c.Broken, 0);
        EXPECT_EQ(c.Duplicate, 0);
        EXPECT_EQ(c.Vertices, kRow * kRow) << "no vertex swept";
    }
    EXPECT_EQ(steps[6].Undo, steps[5].Undo + 1) << "the click on the ball";
    EXPECT_EQ(checks[0].Polygons, kGrid * kGrid);
    EXPECT_EQ(checks[1].Polygons, kGrid * kGrid - 3) << "the fan of four quads";
    EXPECT_EQ(checks[2].Polygons, kGrid * kGrid - 4) << "the edge's two quads";
    EXPECT_EQ(checks[3].Polygons, kGrid * kGrid - 4) << "an open fan joins nothing";
    EXPECT_EQ(checks[4].Polygons, kGrid * kGrid - 5);
    EXPECT_EQ(checks[5].Polygons, kGrid * kGrid - 6);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(steps[i].Undo, steps[i - 1].Undo + 1) << "click " << i;
    EXPECT_EQ(prints[3], prints[2]);
    EXPECT_EQ(prints[7], prints[0]) << "Undo, once per click, gives the imported grid back";
    EXPECT_NE(run.output.find("KSN_TEST_WIDGET Simplify Result 1 1 0"), std::string::npos) << "unticked";

    // An edge of the border: simplified, its end on the border leaves the
    // joined polygon (it has no other); unsimplified, it stays.
    auto hasPolygon = [](const TShape& shape, const std::set<int>& wanted) {
        int found = 0;
        for (const TPolygon& p : shape.Polygons) {
            std::set<int> corners;
            for (const auto& corner : p.Corners) corners.insert(corner.first);
            found += corners == wanted && p.Corners.size() == wanted.size() ? 1 : 0;
        }
        return found;
    };
    EXPECT_EQ(hasPolygon(shapes[4], {kept - 1, kept + 1, kept + kRow + 1, kept + kRow, kept + kRow - 1}), 1);
    EXPECT_EQ(Used(shapes[4]).count(kept), 0u);
    EXPECT_EQ(hasPolygon(shapes[5], {top - 1, top, top + 1, top + kRow + 1, top + kRow, top + kRow - 1}), 1);

    // The preview: a black line with a white one on it over the side, none before.
    const std::vector<TPixel> pixels = ReadPixels(run.output);
    ASSERT_EQ(pixels.size(), 14u);
    int darkBefore = 0, darkOver = 0, whiteOver = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const int sum = pixels[i].Sum();
        (i < 7 ? darkBefore : darkOver) += sum < 60 ? 1 : 0;
        whiteOver += i >= 7 && sum > 750 ? 1 : 0;
    }
    EXPECT_EQ(darkBefore, 0) << "no outline while the pointer is off the grid";
    EXPECT_GE(darkOver, 1) << "the joined polygon outlined in black";
    EXPECT_GE(whiteOver, 1);

    // The fan's polygon: the eight ring vertices around the clicked one, which no polygon uses any more.
    const std::set<int> ring = {fan - kRow - 1, fan - kRow, fan - kRow + 1, fan - 1,
                                fan + 1,        fan + kRow - 1, fan + kRow, fan + kRow + 1};
    int fans = 0;
    for (const TPolygon& p : shapes[1].Polygons) {
        std::set<int> corners;
        for (const auto& corner : p.Corners) corners.insert(corner.first);
        fans += corners == ring ? 1 : 0;
    }
    EXPECT_EQ(fans, 1);
    EXPECT_EQ(Used(shapes[1]).count(fan), 0u);
    // The edge's polygon: the six corners of its two quads.
    const std::set<int> joined = {edgeA - kRow, edgeB - kRow, edgeB, edgeB + kRow, edgeA + kRow, edgeA};
    int edges = 0;
    for (const TPolygon& p : shapes[2].Polygons) {
        std::set<int> corners;
        for (const auto& corner : p.Corners) corners.insert(corner.first);
        edges += corners == joined && p.Corners.size() == 6 ? 1 : 0;
    }
    EXPECT_EQ(edges, 1) << "one hexagon over the clicked edge";

    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Script("modelprint;meshcheck;quit", "'" + saved + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    EXPECT_EQ(LinesAfter(reopened.output, "KSN_TEST_MODELPRINT "), std::vector<std::string>{prints[5]})
        << "the clicked grid as saved";
}

// The panel's other switches on the grid, everything selected: "Materials"
// unticked and "Groups" ticked, a press joins across the material border but
// never across the group border. Undone, "Max Angle" typed as 0 admits not
// even flat neighbours: the press reduces nothing on either object. Back at
// 90, "Reduction Amount" at its least joins one or two pairs.
TEST_F(KestruneVessunaReduce, TheBoundarySwitchesAndMaxAngleOfThePanel)
{
    const fs::path grid = WriteGrid();
    const TScriptRun layout =
        ReadScriptRun(Script(Open(grid) + "node:Max Angle;node:Reduction Amount;node:Edit Field;quit"));
    ASSERT_EQ(layout.Run.status, 0) << layout.Run.output;
    const TNodeRect angle = FieldOfRow(layout, "Max Angle"), amount = FieldOfRow(layout, "Reduction Amount");
    ASSERT_GT(angle.w, 0) << layout.Run.output;
    ASSERT_GT(amount.w, 0) << layout.Run.output;
    auto type = [](const TNodeRect& at, const std::string& text) {
        const std::string c = at.Centre();
        return "p:" + c + ";r:" + c + ";d:" + c + ";k:" + text + "\\r;wait:200;fieldtext:" + c + ";";
    };
    const std::string field = angle.Centre();
    const std::string script = Open(grid) + SelectMenu("Select All") +
                               "click:Materials;click:Groups;wait:200;widget:Materials;widget:Groups;meshes;" +
                               Reduce + "meshes;polygons;" + Undo + "meshes;" + type(angle, "0") + Reduce +
                               "meshes;report;" + type(angle, "90") + type(amount, "1") + Reduce + "meshes;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output.substr(0, 6000));
    ExpectEveryClickFound(run);
    // Each box is a button of its own; the check box's line says whether it is ticked.
    EXPECT_NE(run.output.find("KSN_TEST_WIDGET Materials 1 1 0"), std::string::npos) << "Materials unticked";
    EXPECT_NE(run.output.find("KSN_TEST_WIDGET Groups 1 1 1"), std::string::npos) << "Groups ticked";
    EXPECT_NE(run.output.find("KSN_TEST_FIELDTEXT " + field + " 0"), std::string::npos);

    const std::vector<int> counts = PolygonCounts(run.output, "Grid.obj"), ball = PolygonCounts(run.output, "Ball");
    ASSERT_EQ(counts.size(), 5u);
    ASSERT_EQ(ball.size(), 5u);
    // The least amount, 1 % of 64 polygons, still allows one join; the run
    // may make one more before it sees the allowance spent.
    EXPECT_NE(run.output.find("KSN_TEST_FIELDTEXT " + amount.Centre() + " 1"), std::string::npos);
    EXPECT_GE(counts[0] - counts[4], 1);
    EXPECT_LE(counts[0] - counts[4], 2);
    EXPECT_LT(counts[1], counts[0]);
    EXPECT_EQ(counts[2], counts[0]) << "undone";
    EXPECT_EQ(counts[3], counts[0]) << "Max Angle 0 joins nothing";
    EXPECT_EQ(ball[3], ball[0]);
    const std::vector<std::string> results = Results(ReadReports(run.output));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], "No polygons were reduced");

    const std::vector<TShape> shapes = Shapes(run.output, "Grid.obj");
    ASSERT_EQ(shapes.size(), 1u);
    const double groupBorder = -1.0 + 2.0 * kGroupRow / kGrid;
    int acrossMaterials = 0, acrossGroups = 0;
    for (const TPolygon& p : shapes[0].Polygons) {
        double left = 1e9, right = -1e9, low = 1e9, high = -1e9;
        for (const auto& corner : p.Corners) {
            ASSERT_LT(size_t(corner.first), shapes[0].Vertices.size());
            const auto& at = shapes[0].Vertices[size_t(corner.first)];
            left = std::min(left, at[0]), right = std::max(right, at[0]);
            low = std::min(low, at[1]), high = std::max(high, at[1]);
        }
        acrossMaterials += left < 3.0 - 1e-6 && right > 3.0 + 1e-6 ? 1 : 0;
        acrossGroups += low < groupBorder - 1e-6 && high > groupBorder + 1e-6 ? 1 : 0;
    }
    EXPECT_GT(acrossMaterials, 0) << "without Materials, joins cross the material border";
    EXPECT_EQ(acrossGroups, 0) << "with Groups, none crosses the group border";
}

// Symmetry switched on in the Mirror and Symmetry menu, the whole ball
// selected and "Reduce Polygons" pressed with the panel's defaults (open
// edges not preserved): the reduced ball is its own mirror image, polygon by
// polygon, and every join was mirrored. Undo gives the ball back.
TEST_F(KestruneVessunaReduce, WithSymmetryTheReducedBallIsItsOwnMirrorImage)
{
    const std::string script = std::string("click:") + ModelTab + ";usetool:Touch-up Modeler;wait:300;"
                               "click:Mirror and Symmetry@215,10;wait:300;click:Use Symmetry;wait:1000;"
                               "toolbutton:Polygon Reduction;wait:300;" + SelectMenu("Select All") +
                               "geometry;" + Reduce + "meshcheck;geometry;" + Undo + "geometry;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output.substr(0, 6000));
    ExpectEveryClickFound(run);
    const std::vector<TGeometry> g = Geometries(run.output);
    ASSERT_EQ(g.size(), 3u);
    // Each polygon as its corners' positions (in ten-thousandths), x mirrored when asked.
    auto shapes = [](const TGeometry& geometry, bool mirror) {
        std::multiset<std::set<std::array<long, 3>>> all;
        for (const TGeometry::TPolygon& p : geometry.P) {
            std::set<std::array<long, 3>> corners;
            for (const auto& corner : p.Corners) {
                const auto& v = geometry.V[size_t(corner[0])];
                corners.insert({std::lround((mirror ? -1e4 : 1e4) * v[0]), std::lround(1e4 * v[1]),
                                std::lround(1e4 * v[2])});
            }
            all.insert(corners);
        }
        return all;
    };
    ASSERT_TRUE(shapes(g[0], false) == shapes(g[0], true)) << "the ball is symmetric to start with";
    EXPECT_LT(g[1].P.size(), g[0].P.size()) << "reduced";
    EXPECT_TRUE(shapes(g[1], false) == shapes(g[1], true)) << "the reduced ball is not its own mirror image";
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].Broken, 0);
    EXPECT_TRUE(g[2] == g[0]) << "Undo gives the ball back";
}

// What the hint panel says while the pointer rests on the panel's rows: each
// setting explains what it does to the reduction (the boundaries keep
// polygons apart, "Simplify Result" only touches clicks, the button reduces
// the selection), its lines joined as the panel wraps them.
TEST_F(KestruneVessunaReduce, ThePanelsHintsSayWhatEachSettingDoes)
{
    struct TCase {
        const char* Widget;
        const char* Says;
    };
    const TCase cases[] = {
        {"Reduction Amount", "- The resulting object will have approximately this much less polygons/vertices than "
                             "the original - Boundaries and constraints may limit the amount that an object can be "
                             "reduced"},
        {"Max Angle", "- Determines the maximum angle between two polygons (surface normals) that can be reduced."},
        {"Max Size", "- Polygons larger than this size will not be reduced further."},
        {"Materials", "- Only polygons that have the same material will be joined together."},
        {"Groups", "- Only polygons in the same group will be joined together."},
        {"UV Seams", "- Only polygons that do not have a UV seam between them will be reduced."},
        {"Simplify Result", "- Only applies to manual polygon reduction (directly clicking in the viewport)"},
        {"Preserve Open Edges", "- Prevents open edges (edges with only one polygon attached) from being reduced."},
        {"Reduce Polygons", "- Automatically reduces the selected surface(s) based on the above settings."},
    };
    std::string script = Open(WriteStrip());
    for (const TCase& c : cases) script += std::string("hover:") + c.Widget + ";wait:300;hint;";
    const TRun run = Script(script + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    // The hint lines of each "hint" step, joined with single blanks.
    std::vector<std::string> hints;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (line == "KSN_TEST_STEP hint") hints.emplace_back();
        const std::string key = "KSN_TEST_HINT_LINE ";
        if (line.rfind(key, 0) != 0 || hints.empty()) continue;
        std::istringstream words(line.substr(key.size()));
        for (std::string word; words >> word;) hints.back() += (hints.back().empty() ? "" : " ") + word;
    }
    ASSERT_EQ(hints.size(), std::size(cases)) << run.output;
    for (size_t i = 0; i < hints.size(); ++i) {
        EXPECT_NE(run.output.find(std::string("KSN_TEST_HOVER ") + cases[i].Widget + " "), std::string::npos);
        EXPECT_EQ(run.output.find(std::string("KSN_TEST_HOVER ") + cases[i].Widget + " none"), std::string::npos);
        EXPECT_NE(hints[i].find(cases[i].Says), std::string::npos) << cases[i].Widget << ": " << hints[i];
    }
}

class KestruneVessunaFigureReduce : public KestruneVessunaFigureRun {
protected:
    TRun Script(const std::string& script, const std::string& arguments = "")
    {
        return Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='" + script + "'", arguments);
    }
};

// A CR2 figure of two flat body parts (hip below y 1, chest above) beside
// the ball: a box over the top of the chest, "Reduce Polygons", then a click
// on an inner chest vertex. Only the chest's polygons change (the hip and the
// ball never do), each edit is one undo step and Undo gives the figure back;
// the project saved after the edits opens with the figure as it was.
TEST_F(KestruneVessunaFigureReduce, AFiguresBodyPartIsReducedAloneUndoesAndReopensAsSaved)
{
    const std::string open = "f:" + Figure.string() + ";c:404;click:Ok;wait:800;click:" + ModelTab +
                             ";wait:300;toolbutton:Polygon Reduction;wait:300;";
    const TRun layout = Script(open + "screen;quit");
    ASSERT_EQ(layout.status, 0) << layout.output;
    const auto at = ScreenPoints(layout.output);
    ASSERT_EQ(at.size(), size_t(2 * kPartVertices)) << layout.output;
    // The chest's rows from y 1.5 up, and its inner vertex at (0, 1.5) below them.
    const int row = kGrid + 1, middle = kPartVertices + kGrid / 2 * row + kGrid / 2;
    const auto& low = at[kPartVertices + kGrid / 2 * row + 1];
    const auto& high = at[2 * kPartVertices - 2];
    const double d = 0.4 * (at[1][0] - at[0][0]);
    const std::string saved = Out("Figure.Kestrune");
    const std::string probe = "meshes;mesh;meshcheck;modelprint;polygons;";
    const std::string script = open + probe + Box(low[0], low[1] + d, high[0] + d, high[1] + d) + Reduce + probe +
                               "report;" + ClickAt(at[middle][0], at[middle][1]) + probe + SelectMenu("Clear All") +
                               "modelprint;f:" + saved + ";c:378;wait:500;" + Undo + Undo + Undo + Undo + probe +
                               "quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output.substr(0, 6000));
    ExpectEveryClickFound(run);
    const std::vector<TMesh> steps = Meshes(run.output);
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    const std::vector<TShape> shapes = Shapes(run.output, "fig.cr2");
    const std::vector<int> ball = PolygonCounts(run.output, "Ball");
    ASSERT_EQ(steps.size(), 4u);
    ASSERT_EQ(checks.size(), 4u);
    ASSERT_EQ(prints.size(), 5u);
    ASSERT_EQ(shapes.size(), 4u);
    ASSERT_EQ(ball.size(), 4u);
    for (int count : ball) EXPECT_EQ(count, ball[0]) << "the ball was never selected nor clicked";
    for (const TMeshCheck& c : checks) {
        EXPECT_EQ(c.Broken, 0);
        EXPECT_EQ(c.Duplicate, 0);
    }
    EXPECT_EQ(checks[0].Polygons, 2 * kGrid * kGrid);
    EXPECT_LT(checks[1].Polygons, checks[0].Polygons) << "reduced";
    EXPECT_EQ(checks[2].Polygons, checks[1].Polygons - 3) << "the clicked vertex's four quads";
    EXPECT_EQ(steps[1].Undo, steps[0].Undo + 2) << "the box, then the reduction";
    EXPECT_EQ(steps[2].Undo, steps[1].Undo + 1) << "the click";
    EXPECT_EQ(prints[4], prints[0]) << "Undo, once per step (the box, the press, the click, Clear All), "
                                       "gives the figure back";
    const std::vector<std::string> results = Results(ReadReports(run.output));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].rfind("Reduced ", 0), 0u) << results[0];
    EXPECT_EQ(results[0].find(" in "), std::string::npos) << "one object";

    // The hip keeps its quads: every polygon below y 1 is one of them, unchanged in number.
    for (size_t i = 0; i < 3; ++i) {
        int hip = 0;
        for (const TPolygon& p : shapes[i].Polygons) {
            double top = -1e9;
            for (const auto& corner : p.Corners) top = std::max(top, shapes[i].Vertices[size_t(corner.first)][1]);
            hip += top <= 1.0 + 1e-6 && p.Corners.size() == 4 ? 1 : 0;
        }
        EXPECT_EQ(hip, kGrid * kGrid) << "step " << i;
    }

    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Script(std::string("click:") + ModelTab + ";wait:300;modelprint;quit", "'" + saved + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    EXPECT_EQ(LinesAfter(reopened.output, "KSN_TEST_MODELPRINT "), std::vector<std::string>{prints[3]})
        << "the figure as saved";
}

} // namespace
