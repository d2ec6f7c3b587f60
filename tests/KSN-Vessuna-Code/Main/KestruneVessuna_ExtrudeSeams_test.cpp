// Extrude in the real program, used with the pointer at window pixels as a
// new user would: a cap of the default ball extruded twice gets walls that
// close the gap, wound and textured from the edge they stand on, and each
// Undo takes one extrusion back exactly; the panel's directions, in turned
// views, and its length rules move the cap by the offset they name; by
// selected polygons the walls join a stored preset of the caps but not the
// current selection; nothing selected, one vertex or the whole closed ball
// extrude nothing and record no step; with symmetry on the mirror side
// follows and the centre line stays; a cap on the ball and a patch across the
// texture seam of a second object extrude in one step, the walls keeping
// their caps' material and group; morph targets and polygon layers follow
// the new vertices and polygons, and the project opens again as saved.
#include "KestruneVessuna_Run.h"

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

const char* const ModelTab = "Mo[u]d[/u]el";
const char* const MorphTab = "[u]M[/u]orph";
// A box over a cap of the default ball and a ring around it.
const char* const SelectCap = "usetool:Box Select;vp:-0.3,0.1;vm:0,0.2;vm:0.3,0.4;vr:0.3,0.4;";
const char* const OpenExtrude = "toolbutton:Extrude;wait:300;";
const char* const Extrude = "click:Extrude;wait:300;";

std::string SelectMenu(const std::string& item)
{
    return "click:[u]E[/u]dit;wait:300;hover:[u]S[/u]elect...;wait:300;click:" + item + ";wait:300;";
}
const std::string Undo = EditMenu("[u]U[/u]ndo");
const std::string ClearAll = SelectMenu("Clear All");
std::string SaveAs(const fs::path& path)
{
    return "f:" + path.string() + ";click:[u]F[/u]ile;wait:300;click:Save Project [u]A[/u]s...;wait:500;";
}
std::string Import(const fs::path& path)
{
    return "f:" + path.string() + ";click:[u]F[/u]ile;wait:300;click:[u]I[/u]mport...;wait:300;click:Ok;wait:500;";
}

// What an extrusion made of `before`: one wall per new polygon. A wall is a
// quad standing on an old edge (corners 0 and 3) under the two new vertices
// at that edge's ends (corners 1 and 2), each new vertex taking the texture
// vertex of the old corner below it; its cap is the old polygon that now
// runs through the wall's top edge the other way round.
struct TWalls {
    std::map<int, int> Original;   // new vertex -> the old vertex it duplicates
    int Walls = 0, Misshapen = 0, Untextured = 0, WoundWrong = 0, UnlikeCap = 0;
};

TWalls ReadWalls(const TGeometry& before, const TGeometry& after)
{
    TWalls w;
    const int oldV = int(before.V.size()), oldP = int(before.P.size());
    for (size_t p = size_t(oldP); p < after.P.size(); ++p) {
        const TGeometry::TPolygon& wall = after.P[p];
        ++w.Walls;
        const auto& c = wall.Corners;
        if (c.size() != 4 || c[0][0] >= oldV || c[3][0] >= oldV || c[1][0] < oldV || c[2][0] < oldV) {
            ++w.Misshapen;
            continue;
        }
        if (c[0][1] != c[1][1] || c[2][1] != c[3][1]) ++w.Untextured;
        w.Original[c[1][0]] = c[0][0];
        w.Original[c[2][0]] = c[3][0];
        int caps = 0;
        for (int q = 0; q < oldP; ++q) {
            const auto& k = after.P[size_t(q)].Corners;
            for (size_t i = 0; i < k.size(); ++i)
                if (k[i][0] == c[2][0] && k[(i + 1) % k.size()][0] == c[1][0]) {
                    ++caps;
                    if (after.P[size_t(q)].Material != wall.Material || after.P[size_t(q)].Group != wall.Group)
                        ++w.UnlikeCap;
                }
        }
        if (caps != 1) ++w.WoundWrong;
    }
    return w;
}

// How far each new vertex stands from the old vertex it duplicates, and each
// old vertex from where it stood, counted by offset (rounded to 1e-4).
using TOffsets = std::map<std::array<long, 3>, int>;
std::array<long, 3> Key(const std::array<double, 4>& a, const std::array<double, 4>& b)
{
    std::array<long, 3> k{};
    for (size_t i = 0; i < 3; ++i) k[i] = std::lround((a[i] - b[i]) * 1e4);
    return k;
}
TOffsets NewOffsets(const TGeometry& before, const TGeometry& after, const TWalls& walls)
{
    TOffsets o;
    for (const auto& [n, k] : walls.Original) ++o[Key(after.V[size_t(n)], before.V[size_t(k)])];
    return o;
}
TOffsets OldOffsets(const TGeometry& before, const TGeometry& after)
{
    TOffsets o;
    for (size_t v = 0; v < before.V.size(); ++v) ++o[Key(after.V[v], before.V[v])];
    return o;
}
std::array<long, 3> Tenths(double x, double y, double z)
{
    return {std::lround(x * 1e4), std::lround(y * 1e4), std::lround(z * 1e4)};
}

std::vector<std::string> Prints(const std::string& output) { return LinesAfter(output, "KSN_TEST_MODELPRINT "); }

// The object's vertices come in mirror pairs across x = 0 (a vertex on the
// line is its own pair); the count of those that have none.
int Unmirrored(const TGeometry& g)
{
    std::set<std::array<long, 3>> at;
    for (const auto& v : g.V) at.insert(Tenths(v[0], v[1], v[2]));
    int lonely = 0;
    for (const auto& v : g.V) lonely += at.count(Tenths(-v[0], v[1], v[2])) ? 0 : 1;
    return lonely;
}

class KestruneVessunaExtrudeSeams : public KestruneVessunaRun {
protected:
    // Where the panel's Length field and the polygon layers' panel lie.
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        const TScriptRun layout = ReadScriptRun(Script(std::string("node:Display Groups;click:") + ModelTab + ";" +
                                                       OpenExtrude + "node:Length;node:Edit Field;quit"));
        ASSERT_EQ(layout.Run.status, 0) << layout.Run.output;
        const TNodeRect field = FieldOfRow(layout, "Length");
        ASSERT_GT(field.w, 0) << "the Length field\n" << layout.Run.output;
        Length = field.Centre();
        ASSERT_TRUE(layout.Nodes.count("Display Groups")) << layout.Run.output;
        Groups = layout.Nodes.at("Display Groups");
    }

    // The Length field set to a typed value.
    std::string TypeLength(const std::string& value) const
    {
        return "p:" + Length + ";r:" + Length + ";d:" + Length + ";k:" + value + "\\r;wait:200;";
    }

    std::string Length;
    TNodeRect Groups;
};

// A cap of the ball, extruded from the panel's button and at once again:
// every new polygon is a wall on the border of the cap, one per border edge
// and one new vertex per border vertex (the border is a closed loop); its
// texture vertices repeat the edge's, it runs against its cap, whose material
// and group it has, and every new vertex stands where its old one stood,
// moved by the cap's one offset, which the cap's old vertices inside the
// border moved by too. The second walls stand on the first cap's border.
// Each Edit > Undo takes back one extrusion exactly; nothing is left to redo.
TEST_F(KestruneVessunaExtrudeSeams, ACapExtrudedTwiceGetsSoundWallsAndUndoesOneExtrusionAtATime)
{
    const TRun run = Script(std::string(SelectCap) + "click:" + ModelTab + ";" + OpenExtrude +
                            "geometry;modelprint;mesh;" + Extrude + "meshcheck;geometry;modelprint;report;" +
                            Extrude + "meshcheck;geometry;" + Undo + "modelprint;" + Undo + "modelprint;mesh;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(HasMessage(reports[0], "Extruded "));
    EXPECT_FALSE(HasMessage(reports[0], "There is nothing to extrude."));

    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 2u);
    for (const TMeshCheck& c : checks) {
        EXPECT_EQ(c.Broken, 0);
        EXPECT_EQ(c.Duplicate, 0);
    }
    const std::vector<TGeometry> g = Geometries(run.output);
    ASSERT_EQ(g.size(), 3u);
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step == 0 ? "first extrusion" : "second extrusion");
        const TGeometry &before = g[size_t(step)], &after = g[size_t(step) + 1];
        const TWalls walls = ReadWalls(before, after);
        ASSERT_GT(walls.Walls, 8);
        EXPECT_EQ(walls.Misshapen, 0);
        EXPECT_EQ(walls.Untextured, 0) << "a wall repeats its edge's texture vertices";
        EXPECT_EQ(walls.WoundWrong, 0) << "a wall runs against its cap along its top edge";
        EXPECT_EQ(walls.UnlikeCap, 0) << "a wall has its cap's material and group";
        EXPECT_EQ(after.V.size() - before.V.size(), walls.Original.size()) << "one new vertex per border vertex";
        EXPECT_EQ(walls.Original.size(), size_t(walls.Walls)) << "a closed border";
        EXPECT_EQ(after.TVertices, before.TVertices);
        const TOffsets moved = NewOffsets(before, after, walls);
        ASSERT_EQ(moved.size(), 1u) << "every new vertex moved by one offset";
        const std::array<long, 3> offset = moved.begin()->first;
        EXPECT_NE(offset, Tenths(0, 0, 0));
        for (const auto& [o, count] : OldOffsets(before, after))
            EXPECT_TRUE(o == offset || o == Tenths(0, 0, 0)) << "an old vertex stays or moves with the cap";
        if (step == 1) {
            const int firstNew = int(g[0].V.size());
            for (const auto& [n, k] : walls.Original)
                EXPECT_GE(k, firstNew) << "the second walls stand on the first cap's border";
        }
    }

    const std::vector<std::string> prints = Prints(run.output);
    ASSERT_EQ(prints.size(), 4u);
    EXPECT_EQ(prints[2], prints[1]) << "one Undo: the first extrusion";
    EXPECT_EQ(prints[3], prints[0]) << "two: the ball of before";
    const std::vector<TMesh> steps = Meshes(run.output);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1].Undo, steps[0].Undo);
    EXPECT_EQ(steps[1].Redo, 0) << "a modelling step is not redone";
}

// The panel's choices on the ball's cap, each in a run of its own, with
// "Absolute Length" 0.5 typed: "Horizontal", "Vertical" and "Depth" follow
// the turned view picked from the viewport's orientation list, "Z" the
// object's axis, "Bulge" moves every vertex 0.5 along its own normal; and
// "Selected Area" at a typed 50% moves the cap by half the largest side of
// the box around the selected polygons.
TEST_F(KestruneVessunaExtrudeSeams, PanelChoicesMoveTheCapByTheOffsetTheyName)
{
    const std::string absolute = "click:Average Edge Length;wait:300;click:Absolute Length;wait:300;" + TypeLength("0.5");
    auto direction = [](const char* name) { return std::string("click:Average Normal;wait:300;click:") + name + ";wait:300;"; };
    auto view = [](const char* name) { return std::string("click:Front;wait:300;click:") + name + ";wait:500;"; };
    const struct {
        const char* Name;
        std::string Steps;
        std::array<double, 3> Offset;   // the cap's move, or its length alone for Bulge
        bool LengthOnly;
    } cases[] = {
        {"Top view, Horizontal", view("Top") + direction("Horizontal") + absolute, {0.5, 0, 0}, false},
        {"Top view, Vertical", view("Top") + direction("Vertical") + absolute, {0, 0, -0.5}, false},
        {"Top view, Depth", view("Top") + direction("Depth") + absolute, {0, 0.5, 0}, false},
        {"Right view, Horizontal", view("Right") + direction("Horizontal") + absolute, {0, 0, -0.5}, false},
        {"Z", direction("Z") + absolute, {0, 0, 0.5}, false},
        {"Bulge", direction("Bulge") + absolute, {0.5, 0, 0}, true},
        {"Selected Area at 50%",
         "click:Average Edge Length;wait:300;click:Selected Area;wait:300;" + TypeLength("50"), {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Script(std::string(SelectCap) + "click:" + ModelTab + ";" +
                                OpenExtrude + c.Steps + "geometry;" + Extrude + "geometry;report;quit");
        ASSERT_EQ(run.status, 0) << run.output;
        SCOPED_TRACE(run.output);
        ExpectEveryClickFound(run);
        const std::vector<TReport> reports = ReadReports(run.output);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_TRUE(HasMessage(reports[0], "Extruded "));
        const std::vector<TGeometry> g = Geometries(run.output);
        ASSERT_EQ(g.size(), 2u);
        const TWalls walls = ReadWalls(g[0], g[1]);
        ASSERT_GT(walls.Walls, 8);
        EXPECT_EQ(walls.Misshapen, 0);

        double length = std::sqrt(c.Offset[0] * c.Offset[0] + c.Offset[1] * c.Offset[1] + c.Offset[2] * c.Offset[2]);
        if (std::string(c.Name).rfind("Selected Area", 0) == 0) {
            double low[3] = {1e9, 1e9, 1e9}, high[3] = {-1e9, -1e9, -1e9};
            for (const TGeometry::TPolygon& p : g[0].P) {
                if (p.Select <= 0.0499) continue;
                for (const auto& corner : p.Corners)
                    for (size_t i = 0; i < 3; ++i) {
                        low[i] = std::min(low[i], g[0].V[size_t(corner[0])][i]);
                        high[i] = std::max(high[i], g[0].V[size_t(corner[0])][i]);
                    }
            }
            length = 0.5 * std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
        }
        int moved = 0, wrong = 0;
        for (size_t v = 0; v < g[1].V.size(); ++v) {
            const auto it = walls.Original.find(int(v));
            const std::array<double, 4>& from = g[0].V[it == walls.Original.end() ? v : size_t(it->second)];
            const double d[3] = {g[1].V[v][0] - from[0], g[1].V[v][1] - from[1], g[1].V[v][2] - from[2]};
            const double size = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            if (size < 1e-5 && it == walls.Original.end()) continue;
            ++moved;
            const bool right = c.LengthOnly ? std::abs(size - length) < 2e-4
                                            : std::abs(d[0] - c.Offset[0]) < 1e-4 &&
                                                  std::abs(d[1] - c.Offset[1]) < 1e-4 &&
                                                  std::abs(d[2] - c.Offset[2]) < 1e-4;
            wrong += right ? 0 : 1;
        }
        EXPECT_GT(moved, int(walls.Original.size()));
        EXPECT_EQ(wrong, 0) << "every moved vertex moved by " << length;
    }
}

// Selecting by polygons, a cap boxed and kept as the selection preset "Cap",
// then extruded: the current selection stays on the caps and takes no wall,
// while the preset, applied after Clear All, gives every wall its cap's
// weight. Three Undos (the preset applied, the clearing, the extrusion) give
// back the ball with its boxed selection.
TEST_F(KestruneVessunaExtrudeSeams, BySelectedPolygonsTheWallsJoinAStoredPresetButNotTheCurrentSelection)
{
    const TRun run = Script(std::string("click:") + ModelTab + ";" + OpenExtrude + "click:Polygons;wait:200;" +
                            SelectCap + SelectMenu("Create Selection Preset...") + "k:Cap;click:Ok;wait:300;" +
                            OpenExtrude + "geometry;modelprint;" + Extrude + "geometry;" + ClearAll +
                            SelectMenu("Apply Selection(s)") + "geometry;" + Undo + Undo + Undo + "modelprint;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TGeometry> g = Geometries(run.output);
    ASSERT_EQ(g.size(), 3u);
    const TWalls walls = ReadWalls(g[0], g[1]);
    ASSERT_GT(walls.Walls, 8);
    EXPECT_EQ(walls.Misshapen, 0);
    const size_t old = g[0].P.size();
    for (size_t p = 0; p < old; ++p) {
        EXPECT_EQ(g[1].P[p].Select, g[0].P[p].Select) << "polygon " << p << " keeps its weight";
        EXPECT_EQ(g[2].P[p].Select, g[0].P[p].Select) << "the preset gives polygon " << p << " its weight";
    }
    int capped = 0;
    for (size_t p = old; p < g[1].P.size(); ++p) {
        EXPECT_EQ(g[1].P[p].Select, 0.0) << "wall " << p << " is not selected";
        // The wall's cap runs through its top edge the other way round.
        const auto& c = g[2].P[p].Corners;
        for (size_t q = 0; q < old; ++q) {
            const auto& k = g[2].P[q].Corners;
            for (size_t i = 0; i < k.size(); ++i)
                if (k[i][0] == c[2][0] && k[(i + 1) % k.size()][0] == c[1][0]) {
                    ++capped;
                    EXPECT_EQ(g[2].P[p].Select, g[2].P[q].Select) << "wall " << p << " takes its cap's weight";
                }
        }
    }
    EXPECT_EQ(capped, walls.Walls);
    const std::vector<std::string> prints = Prints(run.output);
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(prints[1], prints[0]);
}

// Extrude with nothing selected, with one vertex (a small box around the
// ball's middle) and with the whole closed ball (Edit > Select... > Select
// All): nothing is extruded, the mesh stays as it was and no undo step is
// recorded; the message panel says why, the newest line first.
TEST_F(KestruneVessunaExtrudeSeams, NothingSelectedOneVertexOrAClosedBallExtrudeNothing)
{
    const std::string look = "report;mesh;modelprint;";
    const TRun run = Script(std::string("click:") + ModelTab + ";" + OpenExtrude + "mesh;modelprint;" + Extrude + look +
                            "usetool:Box Select;vp:-0.01,-0.01;vm:0,0;vm:0.03,0.03;vr:0.03,0.03;meshcheck;mesh;"
                            "modelprint;" + OpenExtrude + Extrude + look + SelectMenu("Select All") + "mesh;modelprint;" +
                            Extrude + look + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].SelectedVertices, 1);
    EXPECT_EQ(checks[0].SelectedPolygons, 0);

    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 3u);
    const std::vector<std::string> prints = Prints(run.output);
    const std::vector<TMesh> steps = Meshes(run.output);
    ASSERT_EQ(prints.size(), 6u);
    ASSERT_EQ(steps.size(), 6u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(prints[2 * i + 1], prints[2 * i]) << "the mesh as it was";
        EXPECT_EQ(steps[2 * i + 1].Undo, steps[2 * i].Undo) << "no undo step";
        const std::vector<std::string>& m = reports[i].Messages;
        ASSERT_GE(m.size(), 2u);
        EXPECT_NE(m[0].find("Nothing was extruded"), std::string::npos);
        if (i == 0)
            EXPECT_FALSE(HasMessage(reports[i], "There is nothing to extrude."));
        else
            EXPECT_NE(m[1].find("There is nothing to extrude."), std::string::npos);
    }
}

// Symmetry on, a cap across the centre line extruded "Horizontal" by an
// absolute -0.5 (its halves part) and at once again with the panel's
// defaults: the mirrored side moves the other way, the vertices on the centre
// line stay on it, the ball stays mirror-symmetric through both extrusions,
// and two Undos give it back.
TEST_F(KestruneVessunaExtrudeSeams, SymmetryMirrorsTheExtrusionAndKeepsTheCentreLine)
{
    const TRun run = Script(
        std::string("click:") + ModelTab + ";usetool:Touch-up Modeler;wait:300;click:Mirror and Symmetry@215,10;"
        "wait:300;click:Use Symmetry;wait:1000;" + SelectCap + OpenExtrude + "geometry;modelprint;" +
        "click:Average Normal;wait:300;click:Horizontal;wait:300;click:Average Edge Length;wait:300;"
        "click:Absolute Length;wait:300;" + TypeLength("-0.5") + Extrude + "geometry;click:Horizontal;wait:300;"
        "click:Average Normal;wait:300;" + Extrude + "meshcheck;geometry;" + Undo + Undo + "modelprint;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TGeometry> g = Geometries(run.output);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(Unmirrored(g[0]), 0) << "the ball is symmetric to start with";
    const TWalls walls = ReadWalls(g[0], g[1]);
    ASSERT_GT(walls.Walls, 8);
    const TOffsets moved = NewOffsets(g[0], g[1], walls);
    EXPECT_GT(moved.count(Tenths(0.5, 0, 0)), 0u);
    EXPECT_GT(moved.count(Tenths(-0.5, 0, 0)), 0u);
    for (const auto& [o, count] : moved)
        EXPECT_TRUE(o == Tenths(0.5, 0, 0) || o == Tenths(-0.5, 0, 0) || o == Tenths(0, 0, 0));
    int closing = 0;
    for (const auto& [n, k] : walls.Original)
        closing += (g[1].V[size_t(n)][0] - g[0].V[size_t(k)][0]) * g[0].V[size_t(k)][0] < 0.0 ? 1 : 0;
    EXPECT_EQ(closing, 0) << "each half moves away from the centre line";
    int centre = 0;
    for (size_t v = 0; v < g[0].V.size(); ++v) {
        if (std::abs(g[0].V[v][0]) > 1e-6) continue;
        ++centre;
        EXPECT_LT(std::abs(g[1].V[v][0]), 1e-6) << "vertex " << v << " stays on the centre line";
    }
    EXPECT_GT(centre, 0);
    EXPECT_EQ(Unmirrored(g[1]), 0);
    EXPECT_EQ(Unmirrored(g[2]), 0) << "the second extrusion, straight after the first";
    EXPECT_GT(g[2].P.size(), g[1].P.size());
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].Broken, 0);
    const std::vector<std::string> prints = Prints(run.output);
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(prints[1], prints[0]);
}

// A tile of 4 x 4 quads right of the ball, in two groups with a material each
// and two texture islands that meet at its middle column: a cap of the ball
// and, Shift held, the tile's inner 2 x 2 quads are boxed and extruded in one
// step ("in 2 objects"). The tile's walls keep their caps' material, group
// and texture vertices across the seam. Cleared and saved, the project opens
// as saved; two Undos (the clearing, the extrusion) give back both objects.
TEST_F(KestruneVessunaExtrudeSeams, TwoObjectsExtrudeInOneStepAndTheTileKeepsItsSeamGroupsAndMaterials)
{
    const fs::path tile = root / "Tile.obj";
    {
        std::ofstream(root / "Tile.mtl") << "newmtl Red\nKd 1 0 0\nnewmtl Blue\nKd 0 0 1\n";
        std::ofstream o(tile);
        o << "mtllib Tile.mtl\n";
        for (int j = 0; j <= 4; ++j)
            for (int i = 0; i <= 4; ++i) o << "v " << 1.2 + 0.2 * i << " " << -0.4 + 0.2 * j << " 0\n";
        // The left island's texture vertices (i 0..2), then the right one's (i 2..4).
        for (int side = 0; side < 2; ++side)
            for (int j = 0; j <= 4; ++j)
                for (int i = 2 * side; i <= 2 * side + 2; ++i)
                    o << "vt " << 0.1 * i + 0.2 * side << " " << 0.25 * j << "\n";
        auto vt = [](int side, int i, int j) { return 1 + side * 15 + j * 3 + (i - 2 * side); };
        for (int side = 0; side < 2; ++side) {
            o << (side == 0 ? "g left\nusemtl Red\n" : "g right\nusemtl Blue\n");
            for (int j = 0; j < 4; ++j)
                for (int i = 2 * side; i < 2 * side + 2; ++i) {
                    const int a = j * 5 + i + 1;
                    o << "f " << a << "/" << vt(side, i, j) << " " << a + 1 << "/" << vt(side, i + 1, j) << " "
                      << a + 6 << "/" << vt(side, i + 1, j + 1) << " " << a + 5 << "/" << vt(side, i, j + 1) << "\n";
                }
        }
    }
    const fs::path saved = root / "Two.Kestrune";
    const TRun run = Script(Import(tile) + "report;usetool:Box Select;vp:-0.5,0.1;vm:-0.4,0.2;vm:-0.2,0.4;"
                            "vr:-0.2,0.4;hold:s;vp:0.33,-0.14;vm:0.4,0;vm:0.58,0.14;vr:0.58,0.14;hold:;wait:200;"
                            "report;click:" + ModelTab + ";" + OpenExtrude + "geometry;mesh;" + Extrude +
                            "meshcheck;geometry;mesh;" + ClearAll + "report;" + SaveAs(saved) + Undo + Undo +
                            "report;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_NE(reports[0].Current.find("[Tile.obj]"), std::string::npos) << "the tile is current";
    EXPECT_TRUE(HasMessage(reports[2], " in 2 objects"));
    const std::vector<TMesh> steps = Meshes(run.output);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1) << "one step for both objects";

    const std::vector<TGeometry> g = Geometries(run.output);
    ASSERT_EQ(g.size(), 2u);
    ASSERT_EQ(g[0].P.size(), 16u);
    const TWalls walls = ReadWalls(g[0], g[1]);
    EXPECT_EQ(walls.Walls, 8) << "the inner 2 x 2 quads have eight border edges";
    EXPECT_EQ(walls.Original.size(), 8u);
    EXPECT_EQ(walls.Misshapen, 0);
    EXPECT_EQ(walls.Untextured, 0);
    EXPECT_EQ(walls.WoundWrong, 0);
    EXPECT_EQ(walls.UnlikeCap, 0);
    std::set<int> materials;
    for (size_t p = 16; p < g[1].P.size(); ++p) materials.insert(g[1].P[p].Material);
    EXPECT_EQ(materials.size(), 2u) << "walls of both materials";
    // The two new vertices on the seam each serve both islands.
    int onSeam = 0;
    for (const auto& [n, k] : walls.Original) {
        std::set<int> islands;
        for (const TGeometry::TPolygon& p : g[1].P)
            for (const auto& c : p.Corners)
                if (c[0] == n) islands.insert(c[1] < 15 ? 0 : 1);
        onSeam += islands.size() == 2 ? 1 : 0;
    }
    EXPECT_EQ(onSeam, 2);
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].Broken, 0);

    const auto start = Fingerprints(run.output, 1), edited = Fingerprints(run.output, 2),
               undone = Fingerprints(run.output, 3);
    ASSERT_TRUE(start.count("Ball") && start.count("Tile.obj"));
    EXPECT_NE(edited.at("Ball"), start.at("Ball"));
    EXPECT_NE(edited.at("Tile.obj"), start.at("Tile.obj"));
    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Script("report;quit", "'" + saved.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    EXPECT_EQ(Fingerprints(reopened.output, 0), edited) << "opened as saved";
    // The first Undo takes back the clearing, so the selection of before the
    // extrusion is back with the undone extrusion.
    EXPECT_EQ(undone.at("Tile.obj"), start.at("Tile.obj"));
    EXPECT_EQ(undone.at("Ball"), start.at("Ball"));
}

// A Bulge Chisel stroke on the Morph tab, a polygon layer made from the
// ball's boxed upper half, then a cap extruded on the Model tab: back on the
// Morph tab every new vertex carries the morph's move of the vertex it
// duplicates and every old vertex keeps its own; the layer holds the walls of
// its caps too. Cleared and saved, the project opens with the same mesh,
// morph and layer.
TEST_F(KestruneVessunaExtrudeSeams, MorphsAndPolygonLayersFollowTheExtrusionAndReopenAsSaved)
{
    const fs::path saved = root / "Morph.Kestrune";
    const int rowX = Groups.x + 100, rowY = Groups.y + 16 + 11;
    const std::string layer = "p:" + At(Groups.x + Groups.w - 8, Groups.y + 7) + ";r:" +
                              At(Groups.x + Groups.w - 8, Groups.y + 7) + ";usetool:Box Select;vp:-0.9,0.05;"
                              "vm:0,0.5;vm:0.9,0.95;vr:0.9,0.95;P:" + At(rowX, rowY) + ";R:" + At(rowX, rowY) +
                              ";click:Create New Layer...;wait:300;click:Ok;wait:1500;";
    const std::string stroke = "usetool:Bulge Chisel;vp:-0.3,0.1;vm:-0.2,0.15;vm:-0.1,0.2;vm:0,0.25;vm:0.1,0.3;"
                               "vm:0.2,0.35;vr:0.3,0.4;wait:300;";
    const TRun run = Script(stroke + layer + "geometry;polygons;layers;" + SelectCap + "click:" + ModelTab + ";" +
                            OpenExtrude + Extrude + "click:" + MorphTab + ";wait:300;geometry;polygons;layers;" +
                            ClearAll + "modelprint;" + SaveAs(saved) + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TGeometry> g = Geometries(run.output);
    ASSERT_EQ(g.size(), 2u);
    // The resolved positions of each "polygons" step (the morph applied).
    std::vector<std::vector<std::array<double, 4>>> shown(1);
    size_t last = 0;
    for (const std::string& line : LinesAfter(run.output, "KSN_TEST_VERTEX Ball ")) {
        std::istringstream in(line);
        size_t v = 0;
        std::array<double, 4> p{};
        in >> v >> p[0] >> p[1] >> p[2];
        if (v < last) shown.emplace_back();
        last = v;
        shown.back().push_back(p);
    }
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_EQ(shown[0].size(), g[0].V.size());
    ASSERT_EQ(shown[1].size(), g[1].V.size());
    const TWalls walls = ReadWalls(g[0], g[1]);
    ASSERT_GT(walls.Walls, 8);
    auto delta = [&](int step, size_t v) {
        return Key(shown[size_t(step)][v], g[size_t(step)].V[v]);
    };
    int sculpted = 0, differs = 0;
    for (const auto& [n, k] : walls.Original) {
        sculpted += delta(0, size_t(k)) != Tenths(0, 0, 0) ? 1 : 0;
        differs += delta(1, size_t(n)) != delta(0, size_t(k)) ? 1 : 0;
    }
    EXPECT_GT(sculpted, 0) << "the stroke crossed the cap's border";
    EXPECT_EQ(differs, 0) << "a new vertex carries its old vertex's move";
    int changed = 0;
    for (size_t v = 0; v < g[0].V.size(); ++v) changed += delta(1, v) != delta(0, v) ? 1 : 0;
    EXPECT_EQ(changed, 0);

    const std::vector<std::string> layers = LinesAfter(run.output, "KSN_TEST_LAYERS ");
    ASSERT_EQ(layers.size(), 2u);
    const size_t at = layers[0].find("[1:New Layer:");
    ASSERT_NE(at, std::string::npos) << layers[0];
    const int before = std::stoi(layers[0].substr(at + 13));
    EXPECT_NE(layers[1].find("[1:New Layer:" + std::to_string(before + walls.Walls) + "]"), std::string::npos)
        << "the walls of caps in the layer join it: " << layers[1];

    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Script("modelprint;layers;quit", "'" + saved.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    EXPECT_EQ(Prints(reopened.output), Prints(run.output)) << "mesh, morph and selection as saved";
    const std::vector<std::string> again = LinesAfter(reopened.output, "KSN_TEST_LAYERS ");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].substr(0, again[0].rfind(" current")), layers[1].substr(0, layers[1].rfind(" current")));
}

} // namespace
