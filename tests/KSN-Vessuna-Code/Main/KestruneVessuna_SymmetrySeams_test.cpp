// The "Symmetry Utilities" guise of the touch-up modeller in the real
// program, used with the pointer at window pixels as a new user would, on
// grids imported above the default ball: a half grid has its centre column
// taken by "Select Center" and becomes a whole one with "Create Symmetric
// Half" (mirrored vertices, shared centre line, both halves facing the
// viewer, the texture vertices reused), which saving and opening keep and
// Undo takes back, and a morph sculpted on the half is mirrored with it; a
// half lying on the opposite side is never copied onto itself, and the
// other symmetry direction mirrors it; Cancel on the question about the
// opposite side changes nothing; an off-centre grid is shifted and
// snapped onto the centre line and the windings of its mirrored side made
// to match. The plain touch-up modeller's direct clicks, each type picked
// from its list, split, cycle and delete what lies under the pointer.
#include "KestruneVessuna_Run.h"

#include <array>
#include <cmath>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

class KestruneVessunaSymmetrySeams : public KestruneVessunaRun {
protected:
    // A grid of quads over y 1.3 .. 1.7 (above the ball) at z 0, facing the
    // viewer, one texture vertex per vertex. xs are its columns, left to
    // right; the middle vertex of column `tweaked` stands at tweakedX.
    // Quads whose first column lies at or right of rotateFrom start at their
    // third corner; mirrored flips every x (and the windings with it).
    fs::path WriteGrid(const char* name, const std::vector<double>& xs, int tweaked = -1, double tweakedX = 0.0,
                       double rotateFrom = 1e9, bool mirrored = false) const
    {
        const fs::path path = root / name;
        std::ofstream o(path);
        const double ys[] = {1.3, 1.5, 1.7};
        const int n = int(xs.size());
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < n; ++i) {
                double x = xs[size_t(i)];
                if (j == 1 && i == tweaked) x = tweakedX;
                o << "v " << (mirrored ? -x : x) << " " << ys[j] << " 0\n";
            }
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < n; ++i) o << "vt " << double(i) / (n - 1) << " " << j * 0.5 << "\n";
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i + 1 < n; ++i) {
                const int a = j * n + i + 1;
                std::vector<int> f = {a, a + 1, a + n + 1, a + n};
                if (mirrored) f = {a, a + n, a + n + 1, a + 1};
                if (xs[size_t(i)] >= rotateFrom) f = {f[2], f[3], f[0], f[1]};
                o << "f";
                for (int v : f) o << " " << v << "/" << v;
                o << "\n";
            }
        return path;
    }
};

struct TObj {
    std::vector<std::array<double, 3>> V;
    std::vector<std::vector<int>> F;   // 0-based vertex indices, in corner order
    int TextureVertices = 0;
};

TObj ReadObj(const fs::path& path)
{
    TObj obj;
    obj.V = Vertices(path);
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("vt ", 0) == 0) ++obj.TextureVertices;
        if (line.rfind("f ", 0) != 0) continue;
        std::istringstream words(line.substr(2));
        std::vector<int> face;
        for (std::string word; words >> word;) face.push_back(std::stoi(word) - 1);
        obj.F.push_back(face);
    }
    return obj;
}

// Twice the signed area of a face seen from +z: positive when it faces the viewer.
double FacingArea(const TObj& obj, const std::vector<int>& face)
{
    double a = 0.0;
    for (size_t c = 0; c < face.size(); ++c) {
        const auto& p = obj.V[size_t(face[c])];
        const auto& q = obj.V[size_t(face[(c + 1) % face.size()])];
        a += p[0] * q[1] - q[0] * p[1];
    }
    return a;
}

// The vertex at (x, y), or -1.
int VertexAt(const TObj& obj, double x, double y)
{
    for (size_t v = 0; v < obj.V.size(); ++v)
        if (std::abs(obj.V[v][0] - x) < 1e-4 && std::abs(obj.V[v][1] - y) < 1e-4) return int(v);
    return -1;
}

// Where each vertex of the current object stands, morphs applied, from the
// "screen" step numbered `step` (from 0).
std::vector<std::array<double, 3>> Resolved(const std::string& output, int step)
{
    std::vector<std::array<double, 3>> out;
    int seen = -1;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line == "KSN_TEST_STEP screen") ++seen;
        if (seen != step || line.rfind("KSN_TEST_SCREEN ", 0) != 0) continue;
        int v = -1;
        double fx = 0, fy = 0;
        std::array<double, 3> p{};
        std::istringstream(line.substr(16)) >> v >> fx >> fy >> p[0] >> p[1] >> p[2];
        out.push_back(p);
    }
    return out;
}

// A box dragged over the first viewport from (x0, y0) to (x1, y1), then
// back to the tool.
std::string Box(double x0, double y0, double x1, double y1)
{
    std::ostringstream s;
    s << "usetool:Box Select;vp:" << x0 << "," << y0 << ";vm:" << x0 + 0.01 << "," << y0 + 0.01 << ";vm:"
      << (x0 + x1) / 2 << "," << (y0 + y1) / 2 << ";vm:" << x1 << "," << y1 << ";vr:" << x1 << "," << y1
      << ";wait:300;toolbutton:Symmetry Utilities;wait:300;";
    return s.str();
}

const std::string kSymmetryUtilities = "click:Mo[u]d[/u]el;toolbutton:Symmetry Utilities;wait:300;";
const std::string kUseSymmetry = "click:Mirror and Symmetry@215,10;wait:300;click:Use Symmetry;wait:1000;";
// A box over the grids (the ball below stays out of it).
const std::string kSelectGrid = Box(-0.4, 0.4, 0.4, 0.78);
// The imported object highlighted in the Manager tab, then the Tool tab again.
const std::string kHighlight = "p:873,42;r:873,42;wait:300;click:Grid.obj;wait:300;p:800,42;r:800,42;wait:300;";
const std::string kExport = "click:[u]F[/u]ile;click:[u]E[/u]xport...;click:OBJ File;f:";
const std::string kClearSelection = "click:[u]E[/u]dit;hover:[u]S[/u]elect...;click:Clear All;wait:300;";

// A half grid on the master side of the default direction (x <= 0) whose
// centre column has one vertex a hair off the line (within the symmetry
// precision). With the ball's symmetry also on, "Select Center" first asks
// for a highlighted object and records nothing; with the grid highlighted it
// takes the centre column and nothing else, in one undo step. "Create
// Symmetric Half" adds the mirror of every other vertex, shares the centre
// column, keeps every polygon facing the viewer and the texture vertices as
// they were, in one undo step; the whole grid is saved and opened again as
// it was, and Undo gives back the half grid, which Redo leaves alone.
TEST_F(KestruneVessunaSymmetrySeams, AHalfGridIsMadeWholeAroundItsCentreLineSavedReopenedAndUndone)
{
    const fs::path grid = WriteGrid("Grid.obj", {-0.6, -0.4, -0.2, 0.0}, 3, -2e-7);
    const fs::path exported = root / "Whole.obj";
    const std::string saved = (root / "Whole.Kestrune").string();
    const TRun run = Script("f:" + grid.string() + ";c:404;click:Ok;wait:800;" + kSymmetryUtilities +
                            "mesh;click:Select Center;wait:300;mesh;" + kHighlight +
                            "mesh;click:Select Center;wait:300;mesh;meshcheck;" + kUseSymmetry + kSelectGrid +
                            "mesh;modelprint;click:Create Symmetric Half;wait:500;mesh;meshcheck;modelprint;report;" +
                            kExport + exported.string() + ";click:Ok;wait:300;" + kClearSelection + "modelprint;f:" +
                            saved + ";c:378;wait:500;c:148;wait:300;c:148;wait:300;mesh;modelprint;c:149;wait:300;"
                            "mesh;modelprint;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TMesh> steps = Meshes(run.output);
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(steps.size(), 8u);
    ASSERT_EQ(checks.size(), 2u);
    ASSERT_EQ(prints.size(), 5u);

    EXPECT_EQ(steps[1].Undo, steps[0].Undo) << "refused: no undo step";
    EXPECT_TRUE(HasMessage(ReadReport(run.output), "Please highlight at least one object in the manager whose"));
    EXPECT_EQ(steps[3].Undo, steps[2].Undo + 1) << "Select Center is one step";
    EXPECT_EQ(checks[0].Vertices, 12);
    EXPECT_EQ(checks[0].SelectedVertices, 3) << "the centre column only, the vertex a hair off it included";

    const TMeshCheck& whole = checks[1];
    EXPECT_EQ(steps[5].Undo, steps[4].Undo + 1) << "one step";
    EXPECT_EQ(whole.Vertices, 12 + 9) << "the centre column is shared";
    EXPECT_EQ(whole.Polygons, 12);
    EXPECT_EQ(whole.TVertices, 12) << "the mirrored polygons reuse the texture vertices";
    EXPECT_EQ(whole.Broken, 0);
    EXPECT_EQ(whole.Duplicate, 0);
    EXPECT_TRUE(HasMessage(ReadReport(run.output), "Symmetry ON"));

    const TObj obj = ReadObj(exported);
    ASSERT_EQ(obj.V.size(), 21u);
    ASSERT_EQ(obj.F.size(), 12u);
    for (size_t v = 0; v < 12; ++v) {
        SCOPED_TRACE(v);
        const auto& p = obj.V[v];
        const int mirror = VertexAt(obj, -p[0], p[1]);
        if (p[0] > -1e-3) {
            EXPECT_EQ(mirror, int(v)) << "a centre vertex is its own mirror";
        } else {
            EXPECT_GE(mirror, 12) << "a new vertex mirrors it";
        }
    }
    int left = 0, right = 0;
    for (const std::vector<int>& face : obj.F) {
        EXPECT_GT(FacingArea(obj, face), 0.0) << "faces the viewer";
        double x = 0.0;
        for (int v : face) x += obj.V[size_t(v)][0];
        (x < 0 ? left : right) += 1;
    }
    EXPECT_EQ(left, 6);
    EXPECT_EQ(right, 6);

    // Undo of Clear All, then of the button: the half grid as it was
    // selected. A modelling step is not redone: Redo leaves it so.
    EXPECT_EQ(steps[6].Undo, steps[4].Undo);
    EXPECT_EQ(prints[3], prints[0]) << "Undo gives back the half grid";
    EXPECT_EQ(steps[7].Undo, steps[6].Undo);
    EXPECT_EQ(prints[4], prints[3]);

    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Script("p:873,42;r:873,42;wait:300;click:Grid.obj;wait:300;modelprint;meshcheck;quit",
                                 "'" + saved + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    const std::vector<std::string> again = LinesAfter(reopened.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(again.size(), 1u) << reopened.output;
    EXPECT_EQ(again[0], prints[2]) << "opened as saved";
    const std::vector<TMeshCheck> reread = MeshChecks(reopened.output);
    ASSERT_EQ(reread.size(), 1u);
    EXPECT_EQ(reread[0].Vertices, 21);
    EXPECT_EQ(reread[0].Broken, 0);
}

// A half grid standing apart from the centre line: "Select Center" finds
// nothing to take, and "Create Symmetric Half" mirrors every vertex, so the
// two halves share none.
TEST_F(KestruneVessunaSymmetrySeams, AHalfApartFromTheCentreLineHasNoCentreAndIsMirroredWhole)
{
    const fs::path grid = WriteGrid("Grid.obj", {-0.6, -0.4, -0.2});
    const TRun run = Script("f:" + grid.string() + ";c:404;click:Ok;wait:800;" + kSymmetryUtilities + kHighlight +
                            "click:Select Center;wait:300;meshcheck;" + kUseSymmetry + kSelectGrid +
                            "click:Create Symmetric Half;wait:500;meshcheck;screen;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].SelectedVertices, 0) << "no vertex on the centre line";
    EXPECT_EQ(checks[1].Vertices, 18);
    EXPECT_EQ(checks[1].Polygons, 8);
    EXPECT_EQ(checks[1].Duplicate, 0);
    EXPECT_EQ(run.output.find("KSN_TEST_DIALOG: For the object"), std::string::npos) << "nothing to ask";
    const std::vector<std::array<double, 3>> whole = Resolved(run.output, 0);
    ASSERT_EQ(whole.size(), 18u);
    for (size_t v = 0; v < 9; ++v) {
        EXPECT_NEAR(whole[v + 9][0], -whole[v][0], 1e-6) << v;
        EXPECT_NEAR(whole[v + 9][1], whole[v][1], 1e-6) << v;
    }
}

// A half grid on the opposite side (x >= 0): Yes to deleting the vertices
// there would delete every polygon, so the program says so and the grid
// stays as it was, with no polygon copied onto itself, no undo step and
// what could be redone kept (a second box over the grid, undone); "Left To
// Right Symmetry" turned the other way makes that side the master and the
// same button mirrors the grid without a question.
TEST_F(KestruneVessunaSymmetrySeams, AHalfOnTheOppositeSideIsNeverCopiedOntoItself)
{
    const fs::path grid = WriteGrid("Grid.obj", {-0.6, -0.4, -0.2, 0.0}, -1, 0.0, 1e9, true);
    const TRun run = Script("f:" + grid.string() + ";c:404;click:Ok;wait:800;" + kSymmetryUtilities + kUseSymmetry +
                            kSelectGrid + kSelectGrid + EditMenu("[u]U[/u]ndo") +
                            "mesh;meshcheck;answer:y;click:Create Symmetric Half;wait:500;mesh;meshcheck;report;"
                            "click:Left To Right Symmetry;wait:1000;" + kSelectGrid +
                            "click:Create Symmetric Half;wait:500;meshcheck;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    const std::vector<TMesh> steps = Meshes(run.output);
    ASSERT_EQ(checks.size(), 3u);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].Redo, 1) << "the second box undone";
    EXPECT_EQ(steps[1].Undo, steps[0].Undo) << "refused: no undo step";
    EXPECT_EQ(steps[1].Redo, 1) << "the box can still be redone";
    EXPECT_EQ(checks[0].SelectedVertices, 12);
    const std::vector<std::string> asked = LinesAfter(run.output, "KSN_TEST_DIALOG: For the object");
    ASSERT_EQ(asked.size(), 1u) << "asked once, for the first press only";
    EXPECT_NE(asked[0].find("there are already 9 of 12 vertices on the opposite side"), std::string::npos);
    EXPECT_TRUE(HasMessage(ReadReport(run.output), "Error. The object \"Grid.obj\" would have be completely"));
    EXPECT_EQ(checks[1].Vertices, 12);
    EXPECT_EQ(checks[1].Polygons, 6);
    EXPECT_EQ(checks[1].Duplicate, 0);
    EXPECT_EQ(checks[2].Vertices, 21) << "mirrored across the centre line";
    EXPECT_EQ(checks[2].Polygons, 12);
    EXPECT_EQ(checks[2].Duplicate, 0);
    EXPECT_EQ(checks[2].Broken, 0);
}

// A whole grid across the centre line: "Create Symmetric Half" asks whether
// to delete the opposite side first. Cancel leaves the grid as it was with
// no undo step; Yes makes it whole from its master side in one step.
TEST_F(KestruneVessunaSymmetrySeams, CancelOnTheOppositeSideQuestionChangesNothing)
{
    const fs::path grid = WriteGrid("Grid.obj", {-0.6, -0.3, 0.0, 0.3, 0.6});
    const TRun run = Script("f:" + grid.string() + ";c:404;click:Ok;wait:800;" + kSymmetryUtilities + kUseSymmetry +
                            kSelectGrid + "mesh;modelprint;answer:c;click:Create Symmetric Half;wait:500;"
                            "mesh;modelprint;meshcheck;answer:y;click:Create Symmetric Half;wait:500;mesh;meshcheck;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TMesh> steps = Meshes(run.output);
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(steps.size(), 3u);
    ASSERT_EQ(checks.size(), 2u);
    ASSERT_EQ(prints.size(), 2u);

    const std::vector<std::string> asked = LinesAfter(run.output, "KSN_TEST_DIALOG: For the object");
    ASSERT_EQ(asked.size(), 2u) << "asked at each press";
    EXPECT_NE(asked[0].find("there are already 6 of 15 vertices on the opposite side"), std::string::npos);
    EXPECT_NE(run.output.find("KSN_TEST_DIALOG_ANSWER cancel"), std::string::npos);
    EXPECT_EQ(prints[1], prints[0]) << "Cancel changed nothing";
    EXPECT_EQ(steps[1].Undo, steps[0].Undo) << "and recorded no step";
    EXPECT_EQ(checks[0].Vertices, 15);
    EXPECT_EQ(checks[0].Polygons, 8);

    EXPECT_EQ(steps[2].Undo, steps[1].Undo + 1) << "Yes: one step";
    EXPECT_EQ(checks[1].Vertices, 15) << "the master half and its mirror, sharing the centre column";
    EXPECT_EQ(checks[1].Polygons, 8);
    EXPECT_EQ(checks[1].Duplicate, 0);
    EXPECT_EQ(checks[1].Broken, 0);
}

// A whole grid standing 0.25 right of the centre line, its centre column a
// little crooked (one vertex 0.01 further right) and its right half's
// quads starting at their third corner: "Shift To Center" on the centre
// column moves the grid by the column's mean and says so, "Snap To Center"
// puts the column on the line, and "Make Polygon Winding Consistent" starts
// every right quad at the mirror of its left partner's first corner. Each is
// one undo step and the three undo back to the grid as imported.
TEST_F(KestruneVessunaSymmetrySeams, AnOffCentreGridIsShiftedSnappedAndItsWindingsMatched)
{
    const fs::path grid = WriteGrid("Grid.obj", {-0.15, 0.05, 0.25, 0.45, 0.65}, 2, 0.26, 0.25);
    const fs::path exported = root / "Matched.obj";
    const TRun probe = Script("f:" + grid.string() + ";c:404;click:Ok;wait:800;screen;quit");
    ASSERT_EQ(probe.status, 0) << probe.output;
    // Where the centre column shows: a box just around it.
    double lo = 1e9, hi = -1e9, bottom = 1e9, top = -1e9;
    for (const std::string& line : LinesAfter(probe.output, "KSN_TEST_SCREEN ")) {
        int v = -1;
        double x = 0, y = 0;
        std::istringstream(line) >> v >> x >> y;
        if (v % 5 != 2) continue;
        lo = std::min(lo, x), hi = std::max(hi, x), bottom = std::min(bottom, y), top = std::max(top, y);
    }
    ASSERT_LT(lo, hi) << probe.output;
    const double margin = 0.02;
    const std::string selectCentre = Box(lo - margin, bottom - margin, hi + margin, top + margin);
    // Symmetry is turned on after the shift: until then the centre column
    // lies on the opposite side, where a selection does not reach.
    const TRun run = Script("f:" + grid.string() + ";c:404;click:Ok;wait:800;" + kSymmetryUtilities +
                            "modelprint;" + selectCentre + "meshcheck;mesh;click:Shift To Center;wait:500;mesh;" +
                            "click:Snap To Center;wait:500;mesh;" + kUseSymmetry + kSelectGrid +
                            "click:Make Polygon Winding Consistent;wait:500;mesh;meshcheck;report;" + kExport +
                            exported.string() + ";click:Ok;wait:300;" + kClearSelection +
                            "c:148;wait:300;c:148;wait:300;c:148;wait:300;c:148;wait:300;c:148;wait:300;"
                            "c:148;wait:300;modelprint;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    const std::vector<TMesh> steps = Meshes(run.output);
    ASSERT_EQ(checks.size(), 2u);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(checks[0].SelectedVertices, 3) << "the centre column";
    EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1) << "Shift To Center";
    EXPECT_EQ(steps[2].Undo, steps[1].Undo + 1) << "Snap To Center";
    EXPECT_EQ(steps[3].Undo, steps[2].Undo + 2) << "the box, then the winding";
    EXPECT_EQ(checks[1].Broken, 0);
    EXPECT_EQ(checks[1].Duplicate, 0);
    const TReport report = ReadReport(run.output);
    EXPECT_TRUE(HasMessage(report, "Shifted the object 'Grid.obj' by '0.2533")) << "the column's mean";
    EXPECT_TRUE(HasMessage(report, "value of 'Symmetry Offset' to zero.")) << "the message's second line";

    const TObj obj = ReadObj(exported);
    ASSERT_EQ(obj.V.size(), 15u);
    ASSERT_EQ(obj.F.size(), 8u);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(obj.V[size_t(5 * j + 2)][0], 0.0) << "snapped onto the line, row " << j;
    EXPECT_NEAR(obj.V[0][0], -0.15 - 0.25333, 1e-4) << "shifted with the rest";
    EXPECT_NEAR(obj.V[4][0], 0.65 - 0.25333, 1e-4);
    // Each right quad starts at the mirror of its left partner's first corner.
    auto sum = [&obj](const std::vector<int>& face, size_t axis) {
        double s = 0.0;
        for (int v : face) s += obj.V[size_t(v)][axis];
        return s;
    };
    int matched = 0;
    for (const std::vector<int>& face : obj.F) {
        if (sum(face, 0) < 0) continue;
        for (const std::vector<int>& other : obj.F) {
            if (std::abs(sum(other, 0) + sum(face, 0)) > 0.1 || std::abs(sum(other, 1) - sum(face, 1)) > 0.1)
                continue;
            const auto& first = obj.V[size_t(face[0])];
            const auto& partner = obj.V[size_t(other[0])];
            EXPECT_NEAR(first[0], -partner[0], 0.02);
            EXPECT_NEAR(first[1], partner[1], 1e-4);
            ++matched;
        }
    }
    EXPECT_EQ(matched, 4) << "every right quad found its left partner";

    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(prints[1], prints[0]) << "undone back to the grid as imported";
}

// A morph sculpted on the half grid before "Create Symmetric Half" is
// mirrored with it: opened again (the Model tab shows the base shape), the
// grid stands whole with the bulge on both halves, every vertex off the
// centre line matched by one at its mirror image.
TEST_F(KestruneVessunaSymmetrySeams, AMorphSculptedOnTheHalfIsMirroredWithIt)
{
    const fs::path grid = WriteGrid("Grid.obj", {-0.6, -0.4, -0.2, 0.0});
    const std::string saved = (root / "Bumped.Kestrune").string();
    const TRun run = Script("f:" + grid.string() + ";c:404;click:Ok;wait:800;c:208;k:Bump;click:Ok;wait:300;"
                            "usetool:Bulge Chisel;vp:-0.3,0.59;vm:-0.25,0.59;vm:-0.2,0.59;vm:-0.15,0.59;"
                            "vr:-0.1,0.59;wait:300;screen;" + kSymmetryUtilities + kUseSymmetry + kSelectGrid +
                            "click:Create Symmetric Half;wait:500;meshcheck;f:" + saved + ";c:378;wait:500;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<std::array<double, 3>> bumped = Resolved(run.output, 0);
    ASSERT_EQ(bumped.size(), 12u);
    double bulge = 0.0;
    for (const auto& p : bumped) bulge = std::max(bulge, std::abs(p[2]));
    ASSERT_GT(bulge, 0.01) << "the stroke sculpted the morph";
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].Vertices, 21);

    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Script("morphs;screen;quit", "'" + saved + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    SCOPED_TRACE(reopened.output);
    EXPECT_NE(reopened.output.find("KSN_TEST_MORPHS Grid.obj [(Base Vertices):100] [Bump:100]"), std::string::npos);
    const std::vector<std::array<double, 3>> whole = Resolved(reopened.output, 0);
    ASSERT_EQ(whole.size(), 21u);
    for (size_t v = 0; v < 12; ++v)
        EXPECT_NEAR(whole[v][2], bumped[v][2], 1e-5) << "the first half as sculpted, vertex " << v;
    for (const auto& p : whole) {
        if (std::abs(p[0]) < 1e-3) continue;
        int mirrors = 0;
        for (const auto& q : whole)
            mirrors += std::abs(p[0] + q[0]) < 1e-5 && std::abs(p[1] - q[1]) < 1e-5 && std::abs(p[2] - q[2]) < 1e-5;
        EXPECT_EQ(mirrors, 1) << p[0] << " " << p[1] << " " << p[2];
    }
}

// Direct clicks of the plain touch-up modeller on the half grid, each type
// picked from the "Type" list with the mouse. A drag between neighbouring
// corners splits nothing and records nothing; between opposite corners it
// splits the quad in one step. A click on an edge with Alt held puts the new
// vertex at the edge's middle, without Alt near the pointer. A click near a
// quad's corner starts the quad there; a click near a vertex deletes it.
// Undo takes every step back to the grid as imported.
TEST_F(KestruneVessunaSymmetrySeams, DirectClicksEditWhatIsUnderThePointerAndUndoBackToTheImport)
{
    const fs::path grid = WriteGrid("Grid.obj", {-0.6, -0.4, -0.2, 0.0});
    const std::string import = "f:" + grid.string() + ";c:404;click:Ok;wait:800;";
    const TRun look = Script(import + "screen;click:Mo[u]d[/u]el;toolbutton:Touch-up Modeler;wait:300;"
                                      "node:Merge Points;click:Merge Points;wait:300;node:Split Polygons;node:Split Edge;"
                                      "node:Cycle Polygon Winding;node:Delete Vertices;quit");
    ASSERT_EQ(look.status, 0) << look.output;
    std::vector<std::array<double, 2>> at;
    for (const std::string& line : LinesAfter(look.output, "KSN_TEST_SCREEN ")) {
        int v = -1;
        double x = 0, y = 0;
        std::istringstream(line) >> v >> x >> y;
        at.push_back({x, y});
    }
    ASSERT_EQ(at.size(), 12u) << look.output;
    // The list's entries: the shown widgets of those names that are not the
    // panel's buttons (which are wider).
    std::map<std::string, std::string> entry;
    for (const std::string& line : LinesAfter(look.output, "KSN_TEST_NODE ")) {
        for (const char* name : {"Split Polygons", "Split Edge", "Cycle Polygon Winding", "Delete Vertices"}) {
            const std::string n = name;
            if (line.rfind(n + " ", 0) != 0) continue;
            TNodeRect r;
            std::istringstream(line.substr(n.size())) >> r.x >> r.y >> r.w >> r.h >> r.visible;
            if (r.visible && r.w < 200) entry[n] = r.Centre();
        }
    }
    ASSERT_EQ(entry.size(), 4u) << look.output;
    // The list itself, showing the type a click runs.
    const TNodeRect list = Shown(look, "Merge Points");
    // A point a little inside the quads from vertex v towards (dx, dy).
    auto near = [&at](int v, double dx, double dy) {
        std::ostringstream s;
        s << at[size_t(v)][0] + 0.006 * dx << "," << at[size_t(v)][1] + 0.006 * dy;
        return s.str();
    };
    auto type = [&entry, &list](const std::string& name) {
        return "p:" + list.Centre() + ";r:" + list.Centre() + ";wait:300;p:" + entry[name] + ";r:" + entry[name] +
               ";wait:300;";
    };
    auto drag = [](const std::string& from, const std::string& to) {
        return "vp:" + from + ";vm:" + from + ";vr:" + to + ";wait:300;mesh;meshcheck;";
    };
    // A point the fraction t along the edge from vertex 0 to vertex 1, just inside quad 0.
    auto along = [&at](double t) {
        std::ostringstream s;
        s << at[0][0] + t * (at[1][0] - at[0][0]) << "," << at[0][1] + 0.004;
        return s.str();
    };
    const fs::path exported = root / "Clicked.obj";
    std::string script = import + "click:Mo[u]d[/u]el;toolbutton:Touch-up Modeler;wait:300;mesh;modelprint;" +
                         type("Split Polygons") + drag(near(0, 1, 1), near(1, -1, 1)) +
                         drag(near(0, 1, 1), near(5, -1, -1)) + type("Split Edge") + "hold:a;" +
                         drag(along(0.25), along(0.25)) + "hold:;" + drag(along(0.875), along(0.875)) +
                         type("Cycle Polygon Winding") + drag(near(3, -1, 1), near(3, -1, 1)) +
                         type("Delete Vertices") + drag(near(10, 1, -1), near(10, 1, -1)) +
                         "report;" + kExport + exported.string() + ";click:Ok;wait:300;";
    for (int i = 0; i < 10; ++i) script += "c:148;wait:200;";
    const TRun run = Script(script + "mesh;modelprint;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TMesh> steps = Meshes(run.output);
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(steps.size(), 8u);
    ASSERT_EQ(checks.size(), 6u);
    for (const TMeshCheck& c : checks) {
        EXPECT_EQ(c.Broken, 0);
        EXPECT_EQ(c.Duplicate, 0);
    }
    EXPECT_EQ(steps[1].Undo, steps[0].Undo) << "neighbouring corners: nothing";
    EXPECT_EQ(checks[0].Polygons, 6);
    EXPECT_EQ(steps[2].Undo, steps[1].Undo + 1);
    EXPECT_EQ(checks[1].Polygons, 7) << "the quad split in two";
    EXPECT_EQ(steps[3].Undo, steps[2].Undo + 1);
    EXPECT_EQ(checks[2].Vertices, 13) << "Alt: a vertex on the edge";
    EXPECT_EQ(checks[3].Vertices, 14);
    EXPECT_EQ(steps[5].Undo, steps[4].Undo + 1) << "the cycle";
    EXPECT_EQ(checks[4].Polygons, 7);
    EXPECT_GT(steps[6].Undo, steps[5].Undo);
    EXPECT_EQ(checks[5].Vertices, 13) << "the vertex deleted";
    const TReport report = ReadReport(run.output);
    EXPECT_TRUE(HasMessage(report, "Cycled the vertex order"));
    EXPECT_TRUE(HasMessage(report, "Deleted 1 vertices in 1 objects"));

    const TObj obj = ReadObj(exported);
    ASSERT_EQ(obj.V.size(), 13u);
    EXPECT_EQ(VertexAt(obj, -0.2, 1.7), -1) << "the deleted vertex";
    EXPECT_GE(VertexAt(obj, -0.5, 1.3), 0) << "the middle of the edge, for the click with Alt";
    // Without Alt the click three quarters along the remaining half of the
    // edge (-0.5 .. -0.4) puts the vertex there, not at that half's middle.
    int nearPointer = 0;
    for (const auto& v : obj.V) nearPointer += std::abs(v[0] + 0.425) < 0.01 && std::abs(v[1] - 1.3) < 1e-4 ? 1 : 0;
    EXPECT_EQ(nearPointer, 1) << "a new vertex under the pointer";
    int startsAtThree = 0;
    for (const std::vector<int>& face : obj.F)
        if (face.size() == 4 && VertexAt(obj, 0.0, 1.3) == face[0]) ++startsAtThree;
    EXPECT_EQ(startsAtThree, 1) << "the clicked quad starts at the corner near the click";

    EXPECT_EQ(steps[7].Undo, 0);
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(prints[1], prints[0]) << "undone back to the grid as imported";
}

} // namespace
