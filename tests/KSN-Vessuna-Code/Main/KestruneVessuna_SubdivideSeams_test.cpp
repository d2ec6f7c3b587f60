// The Subdivide tool of the Model tab in the real program, reached through
// its buttons and option fields as a new user would, on OBJ files written
// here: the divided mesh is checked vertex by vertex against what the tool
// promises (new vertices at the middles of edges and the centres of
// polygons, texture coordinates divided on each side of a seam, materials,
// groups and the selection carried to the pieces, morphs carried to the new
// vertices), the limit of "Maximum Polygons" at and one past the result,
// smoothing by selection weight, then Edit > Undo and Redo, and the project
// saved and opened again; on props, on three objects at once and on a figure.
#include "KestruneVessuna_Run.h"
#include "KestruneVessuna_TestFiles.h"

#include <algorithm>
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
const std::string Undo = "click:[u]E[/u]dit;wait:300;click:[u]U[/u]ndo;wait:300;";
const std::string Redo = "click:[u]E[/u]dit;wait:300;click:[u]R[/u]edo;wait:300;";
const std::string SelectAll = "click:[u]E[/u]dit;wait:300;hover:[u]S[/u]elect...;wait:300;click:Select All;wait:300;";
const std::string ClearAll = "click:[u]E[/u]dit;wait:300;hover:[u]S[/u]elect...;wait:300;click:Clear All;wait:300;";

// The same mesh without the selection weights (a saved project keeps none).
TGeometry Unweighted(TGeometry g)
{
    for (auto& v : g.V) v[3] = 0.0;
    for (auto& p : g.P) p.Select = 0.0;
    return g;
}

using TPoint = std::array<double, 3>;
TPoint Position(const TGeometry& g, int v) { return {g.V[size_t(v)][0], g.V[size_t(v)][1], g.V[size_t(v)][2]}; }

TPoint Mean(const std::vector<TPoint>& points)
{
    TPoint m{0, 0, 0};
    for (const TPoint& p : points)
        for (int k = 0; k < 3; ++k) m[size_t(k)] += p[size_t(k)] / double(points.size());
    return m;
}

double Distance(const TPoint& a, const TPoint& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Texture coordinates that are an affine function of the position over one
// flat polygon: read from three of its corners, applied to any point of its
// plane.
struct TFaceMapping {
    TPoint Origin{}, A{}, B{};
    std::array<double, 2> UV0{}, UVA{}, UVB{};

    TFaceMapping(const TGeometry& g, const TGeometry::TPolygon& p)
    {
        const auto& c0 = p.Corners[0];
        const auto& c1 = p.Corners[1];
        const auto& c2 = p.Corners.back();
        Origin = Position(g, c0[0]);
        for (int k = 0; k < 3; ++k) {
            A[size_t(k)] = Position(g, c1[0])[size_t(k)] - Origin[size_t(k)];
            B[size_t(k)] = Position(g, c2[0])[size_t(k)] - Origin[size_t(k)];
        }
        UV0 = g.VT[size_t(c0[1])];
        UVA = {g.VT[size_t(c1[1])][0] - UV0[0], g.VT[size_t(c1[1])][1] - UV0[1]};
        UVB = {g.VT[size_t(c2[1])][0] - UV0[0], g.VT[size_t(c2[1])][1] - UV0[1]};
    }
    std::array<double, 2> operator()(const TPoint& x) const
    {
        auto dot = [](const TPoint& u, const TPoint& v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
        const TPoint d{x[0] - Origin[0], x[1] - Origin[1], x[2] - Origin[2]};
        const double aa = dot(A, A), ab = dot(A, B), bb = dot(B, B), da = dot(d, A), db = dot(d, B);
        const double det = aa * bb - ab * ab;
        const double a = (da * bb - db * ab) / det, b = (db * aa - da * ab) / det;
        return {UV0[0] + a * UVA[0] + b * UVB[0], UV0[1] + a * UVA[1] + b * UVB[1]};
    }
};

// Edges of a mesh, as ordered pairs of their ends (lower first).
std::set<std::array<int, 2>> Edges(const TGeometry& g, int slot)
{
    std::set<std::array<int, 2>> edges;
    for (const auto& p : g.P)
        for (size_t i = 0; i < p.Corners.size(); ++i) {
            const int a = p.Corners[i][size_t(slot)], b = p.Corners[(i + 1) % p.Corners.size()][size_t(slot)];
            edges.insert({std::min(a, b), std::max(a, b)});
        }
    return edges;
}

// The box of WriteTwoGroupBox (x 2 to 4, two groups, two materials), whose
// faces are laid out on the texture as a cross: each face is a square of the
// layout, neighbouring squares share their texture vertices, the others meet
// along seams, where one edge of the box has two texture edges.
fs::path WriteSeamBox(const fs::path& folder)
{
    const fs::path box = folder / "SeamBox.obj";
    std::ofstream(folder / "SeamBox.mtl") << "newmtl Red\nKd 1 0 0\nnewmtl Blue\nKd 0 0 1\n";
    std::ofstream out(box);
    out << "mtllib SeamBox.mtl\n";
    for (int x : {2, 4})
        for (int y : {-1, 1})
            for (int z : {-1, 1}) out << "v " << x << " " << y << " " << z << "\n";
    // Texture points on a grid of quarters and thirds, only those the faces
    // use (an unused one would be dropped by the first edit).
    std::map<std::pair<int, int>, int> number;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 5; ++i)
            if (j == 1 || j == 2 || i == 1 || i == 2) {
                const int next = int(number.size()) + 1;
                out << "vt " << i / 4.0 << " " << j / 3.0 << "\n";
                number[{i, j}] = next;
            }
    auto t = [&number](int i, int j) { return number.at({i, j}); };
    auto face = [&](std::array<int, 4> v, std::array<int, 4> vt) {
        out << "f";
        for (int k = 0; k < 4; ++k) out << " " << v[size_t(k)] << "/" << vt[size_t(k)];
        out << "\n";
    };
    // A ring of four faces round the y axis along the middle row of the
    // layout, whose ends meet along a seam; the top and bottom faces hang
    // off the second square of the ring.
    out << "g Front\nusemtl Red\n";
    face({1, 2, 4, 3}, {t(0, 1), t(1, 1), t(1, 2), t(0, 2)});
    face({2, 6, 8, 4}, {t(1, 1), t(2, 1), t(2, 2), t(1, 2)});
    face({6, 5, 7, 8}, {t(2, 1), t(3, 1), t(3, 2), t(2, 2)});
    out << "g Back\nusemtl Blue\n";
    face({5, 1, 3, 7}, {t(3, 1), t(4, 1), t(4, 2), t(3, 2)});
    face({4, 8, 7, 3}, {t(1, 2), t(2, 2), t(2, 3), t(1, 3)});
    face({1, 5, 6, 2}, {t(1, 0), t(2, 0), t(2, 1), t(1, 1)});
    return box;
}

// A 3 x 3 grid of quads at x 2 to 3.5, y -0.75 to 0.75, facing the
// viewer, beside the ball, a texture vertex at every vertex; vertex j * 4 + i
// stands at column i, row j.
fs::path WriteGrid(const fs::path& folder)
{
    const fs::path grid = folder / "Grid.obj";
    std::ofstream out(grid);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) out << "v " << 2 + 0.5 * i << " " << -0.75 + 0.5 * j << " 0\n";
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) out << "vt " << i / 3.0 << " " << j / 3.0 << "\n";
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const int a = j * 4 + i + 1;
            out << "f " << a << "/" << a << " " << a + 1 << "/" << a + 1 << " " << a + 5 << "/" << a + 5 << " "
                << a + 4 << "/" << a + 4 << "\n";
        }
    return grid;
}

// Triangles and quads of two materials left of the ball (x -3.5 to -2): a
// strip of two quads with two triangles on top.
fs::path WriteTrianglesAndQuads(const fs::path& folder)
{
    const fs::path mixed = folder / "Mixed.obj";
    std::ofstream(folder / "Mixed.mtl") << "newmtl Red\nKd 1 0 0\nnewmtl Blue\nKd 0 0 1\n";
    std::ofstream out(mixed);
    out << "mtllib Mixed.mtl\n";
    for (double y : {-0.75, 0.0})
        for (double x : {-3.5, -2.75, -2.0}) out << "v " << x << " " << y << " 0\n";
    out << "v -3.125 0.75 0\nv -2.375 0.75 0\n";
    out << "usemtl Red\nf 1 2 5 4\nf 2 3 6 5\nusemtl Blue\nf 4 5 7\nf 5 6 8\n";
    return mixed;
}

// Where the first viewport shows each vertex of the current object, and its
// resolved (morphed) position, from one "screen" step (from 0).
struct TScreenPoint {
    double X = 0, Y = 0;
    TPoint At{};
};

std::vector<TScreenPoint> ScreenPoints(const std::string& output, size_t step)
{
    std::vector<std::vector<TScreenPoint>> steps;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_SCREEN ")) {
        std::istringstream in(line);
        int v = 0;
        TScreenPoint p;
        in >> v >> p.X >> p.Y >> p.At[0] >> p.At[1] >> p.At[2];
        if (v == 0) steps.emplace_back();
        if (!steps.empty()) steps.back().push_back(p);
    }
    return step < steps.size() ? steps[step] : std::vector<TScreenPoint>{};
}

// A box drag of the Box Select tool, in the viewport coordinates of the
// "screen" step, round the given points with a margin on every side.
std::string BoxAround(const std::vector<TScreenPoint>& points, const std::vector<int>& vertices, double margin)
{
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (int v : vertices) {
        x0 = std::min(x0, points[size_t(v)].X);
        y0 = std::min(y0, points[size_t(v)].Y);
        x1 = std::max(x1, points[size_t(v)].X);
        y1 = std::max(y1, points[size_t(v)].Y);
    }
    auto at = [](double x, double y) { return std::to_string(x) + "," + std::to_string(y); };
    return "usetool:Box Select;vp:" + at(x0 - margin, y0 - margin) + ";vm:" + at((x0 + x1) / 2, (y0 + y1) / 2) +
           ";vm:" + at(x1 + margin, y1 + margin) + ";vr:" + at(x1 + margin, y1 + margin) + ";wait:300;";
}

// The Subdivide tool's fields, typed into as a user does: a click and a
// double click on the field, the value and Enter. The fields stand in the
// Tool tab of the 1280 x 1024 window, right of their captions, one row each.
std::string Type(int y, const std::string& value)
{
    const std::string at = "940," + std::to_string(y);
    return "p:" + at + ";r:" + at + ";d:" + at + ";k:" + value + "\\r;wait:300;h:500,500;";
}
const int IterationsY = 106, SmoothingY = 126, MaximumY = 146;

const std::string OpenTool =
    std::string("click:") + ModelTab + ";usetool:Subdivide Selected;wait:300;";

class KestruneVessunaSubdivideSeams : public KestruneVessunaRun {
protected:
    TRun Script(const std::string& script, const std::string& arguments = "")
    {
        return Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='" + script + "'", arguments);
    }
    static std::string Import(const fs::path& obj) { return "f:" + obj.string() + ";c:404;click:Ok;wait:500;"; }
};

} // namespace

// "Subdivide Current Object" with no smoothing on a box whose texture is laid
// out with seams: every face becomes four quads on its own plane, whose
// texture coordinates follow the face's own layout on both sides of every
// seam (a box edge on a seam gets one new vertex but two new texture
// vertices), and every piece keeps its face's material and group. Undo gives
// the box back exactly; Redo does not repeat a modelling operation; the box
// divided again is saved and opened as it was.
TEST_F(KestruneVessunaSubdivideSeams, AWholeObjectIsDividedOnItsFacesWithTexturesAcrossSeams)
{
    const fs::path box = WriteSeamBox(root);
    const std::string saved = (root / "Box.Kestrune").string();
    const TRun run = Script(Import(box) + OpenTool + Type(SmoothingY, "0") +
                            "geometry;mesh;click:Subdivide Current Object;wait:500;geometry;mesh;meshcheck;report;" +
                            Undo + "geometry;mesh;" + Redo + "geometry;mesh;click:Subdivide Current Object;wait:500;"
                            "geometry;f:" + saved + ";c:378;wait:500;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TGeometry> g = Geometries(run.output);
    ASSERT_EQ(g.size(), 5u);
    const TGeometry &before = g[0], &after = g[1];
    const int V = int(before.V.size()), K = int(before.P.size());
    ASSERT_EQ(V, 8);
    ASSERT_EQ(K, 6);
    ASSERT_EQ(before.VT.size(), 14u);
    const size_t edges = Edges(before, 0).size(), textureEdges = Edges(before, 1).size();
    ASSERT_EQ(edges, 12u);
    ASSERT_GT(textureEdges, edges) << "the layout has seams";

    EXPECT_EQ(after.V.size(), size_t(V + K) + edges);
    EXPECT_EQ(after.VT.size(), before.VT.size() + size_t(K) + textureEdges);
    ASSERT_EQ(after.P.size(), 24u);
    for (int v = 0; v < V; ++v) EXPECT_EQ(Position(after, v), Position(before, v)) << "old vertex " << v;

    // Each piece: one old corner, two middles of its face's edges and the
    // face's centre, on the face's plane, with the face's texture layout.
    std::map<int, std::set<int>> oldNeighbours;   // new vertex -> old vertices next to it in a piece
    for (const TGeometry::TPolygon& piece : after.P) {
        ASSERT_EQ(piece.Corners.size(), 4u);
        std::vector<int> centres;
        for (const auto& c : piece.Corners)
            if (c[0] >= V && c[0] < V + K) centres.push_back(c[0] - V);
        ASSERT_EQ(centres.size(), 1u);
        const TGeometry::TPolygon& face = before.P[size_t(centres[0])];
        EXPECT_EQ(piece.Material, face.Material);
        EXPECT_EQ(piece.Group, face.Group);
        const TFaceMapping layout(before, face);
        for (const auto& c : piece.Corners) {
            const auto uv = layout(Position(after, c[0]));
            EXPECT_NEAR(after.VT[size_t(c[1])][0], uv[0], 1e-5) << "vertex " << c[0];
            EXPECT_NEAR(after.VT[size_t(c[1])][1], uv[1], 1e-5) << "vertex " << c[0];
        }
        for (size_t i = 0; i < 4; ++i) {
            const int v = piece.Corners[i][0], next = piece.Corners[(i + 1) % 4][0];
            if (v >= V && next < V) oldNeighbours[v].insert(next);
            if (v < V && next >= V) oldNeighbours[next].insert(v);
        }
    }
    for (int c = 0; c < K; ++c) {
        std::vector<TPoint> corners;
        for (const auto& corner : before.P[size_t(c)].Corners) corners.push_back(Position(before, corner[0]));
        EXPECT_LT(Distance(Position(after, V + c), Mean(corners)), 1e-6) << "centre of face " << c;
    }
    std::set<std::array<int, 2>> divided;
    for (int m = V + K; m < int(after.V.size()); ++m) {
        ASSERT_EQ(oldNeighbours[m].size(), 2u) << "middle vertex " << m;
        const int a = *oldNeighbours[m].begin(), b = *oldNeighbours[m].rbegin();
        divided.insert({a, b});
        EXPECT_LT(Distance(Position(after, m), Mean({Position(before, a), Position(before, b)})), 1e-6);
    }
    EXPECT_EQ(divided, Edges(before, 0)) << "one new vertex on every edge of the box";

    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(HasMessage(reports[0], "Subdivided 6 polygons"));
    EXPECT_EQ(UndoRedo(run.output), (std::vector<std::string>{"0 0", "1 0", "0 0", "0 0"}));
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].Broken, 0);
    EXPECT_EQ(checks[0].Duplicate, 0);
    EXPECT_EQ(g[2], before) << "Undo gives the box back";
    EXPECT_EQ(g[3], before) << "Redo repeats no modelling operation";
    EXPECT_EQ(g[4], after) << "divided again, the same";

    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Script("geometry;quit", "'" + saved + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    const std::vector<TGeometry> again = Geometries(reopened.output);
    ASSERT_EQ(again.size(), 1u) << reopened.output;
    EXPECT_EQ(Unweighted(again[0]), Unweighted(after)) << "opened as saved";
}

namespace {

// For every vertex a division added: the old vertices it was made from,
// read from the pieces round it (a centre: every old corner of its pieces;
// a middle of an edge: the old vertices beside it in its pieces).
std::map<int, std::set<int>> Sources(const TGeometry& divided, int oldVertices, int centres)
{
    std::map<int, std::set<int>> sources;
    for (const TGeometry::TPolygon& piece : divided.P) {
        const size_t n = piece.Corners.size();
        for (size_t i = 0; i < n; ++i) {
            const int v = piece.Corners[i][0];
            if (v < oldVertices) continue;
            if (v < oldVertices + centres) {
                for (const auto& c : piece.Corners)
                    if (c[0] < oldVertices) sources[v].insert(c[0]);
                continue;
            }
            for (const int w : {piece.Corners[(i + 1) % n][0], piece.Corners[(i + n - 1) % n][0]})
                if (w < oldVertices) sources[v].insert(w);
        }
    }
    return sources;
}

} // namespace

// The centre quad of a grid chosen with a box drag, "Smoothing" 0: it
// becomes four quads, the four quads beside it, which share one divided
// edge with it, become fans of five triangles round a centre pulled a
// quarter of the way towards that edge, the corner quads stay whole; the
// texture follows the grid's layout and the selection is carried to the new
// vertices. "Maximum Polygons" at the resulting count divides, one below it
// warns and changes nothing (though one undo step is left); with full
// smoothing each vertex moves towards the mean of the corners round it by
// its selection weight, so the unselected ones stay; with nothing selected
// the tool asks for a selection and records nothing.
TEST_F(KestruneVessunaSubdivideSeams, ASelectedQuadIsDividedWithFansAroundItWithinTheLimitAndSmoothedByWeight)
{
    const fs::path grid = WriteGrid(root);
    const TRun layout = Script(Import(grid) + "screen;quit");
    ASSERT_EQ(layout.status, 0) << layout.output;
    const std::vector<TScreenPoint> points = ScreenPoints(layout.output, 0);
    ASSERT_EQ(points.size(), 16u) << layout.output;
    const double margin = (points[1].X - points[0].X) * 0.4;
    ASSERT_GT(margin, 0.01);

    const std::string divide = "click:Subdivide Selected;wait:500;";
    const TRun run = Script(Import(grid) + "click:" + ModelTab + ";" + BoxAround(points, {5, 6, 9, 10}, margin) +
                            OpenTool + Type(SmoothingY, "0") + Type(MaximumY, "27") + "geometry;mesh;" + divide +
                            "geometry;mesh;report;" + Undo + Type(MaximumY, "28") + divide + "geometry;mesh;report;" +
                            Undo + Type(SmoothingY, "100") + divide + "geometry;" + Undo + ClearAll + "mesh;" +
                            divide + "geometry;mesh;report;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TGeometry> g = Geometries(run.output);
    ASSERT_EQ(g.size(), 5u);
    const TGeometry &before = g[0], &refused = g[1], &divided = g[2], &smoothed = g[3], &unselected = g[4];
    ASSERT_EQ(before.V.size(), 16u);
    for (int v = 0; v < 16; ++v) {
        const bool inBox = v == 5 || v == 6 || v == 9 || v == 10;
        EXPECT_EQ(before.V[size_t(v)][3] > 0.9, inBox) << "vertex " << v << " chosen by the box";
        EXPECT_EQ(before.V[size_t(v)][3] > 0.0, inBox) << "vertex " << v << " chosen by the box";
    }

    // Limits: 27 refused, 28 (4 + 4 x 5 + 4) divides.
    EXPECT_EQ(refused, before);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_TRUE(HasMessage(reports[0], "would be greater than 27."));
    ASSERT_FALSE(reports[1].Messages.empty());
    EXPECT_NE(reports[1].Messages[0].find("Subdivided 5 polygons"), std::string::npos) << reports[1].Messages[0];
    ASSERT_FALSE(reports[2].Messages.empty());
    EXPECT_NE(reports[2].Messages[0].find("Please select at least one polygon in the viewport"), std::string::npos)
        << reports[2].Messages[0];
    // The box drag and each run are a step; Clear All is one more, the run without a selection none.
    EXPECT_EQ(UndoRedo(run.output), (std::vector<std::string>{"1 0", "2 0", "2 0", "2 0", "2 0"}));

    const int V = 16, K = 5;
    ASSERT_EQ(divided.V.size(), size_t(V + K + 4));
    ASSERT_EQ(divided.VT.size(), size_t(16 + K + 4));
    ASSERT_EQ(divided.P.size(), 28u);
    int quads = 0, triangles = 0, kept = 0;
    for (const TGeometry::TPolygon& p : divided.P) {
        quads += p.Corners.size() == 4;
        triangles += p.Corners.size() == 3;
        kept += std::find(before.P.begin(), before.P.end(), p) != before.P.end();
    }
    EXPECT_EQ(quads, 8);
    EXPECT_EQ(triangles, 20);
    EXPECT_EQ(kept, 4) << "the corner quads";
    for (int v = 0; v < V; ++v) EXPECT_EQ(divided.V[size_t(v)], before.V[size_t(v)]) << "old vertex " << v;

    // Centres in polygon order: a fan's lies a quarter of the way from its
    // quad's middle towards its divided edge's middle.
    const std::vector<TPoint> centres = {{2.75, -0.4375, 0}, {2.3125, 0, 0}, {2.75, 0, 0}, {3.1875, 0, 0},
                                         {2.75, 0.4375, 0}};
    for (int c = 0; c < K; ++c) EXPECT_LT(Distance(Position(divided, V + c), centres[size_t(c)]), 1e-6) << c;
    const std::map<int, std::set<int>> sources = Sources(divided, V, K);
    std::set<std::set<int>> edges;
    for (int m = V + K; m < V + K + 4; ++m) {
        const std::set<int>& ends = sources.at(m);
        ASSERT_EQ(ends.size(), 2u) << m;
        edges.insert(ends);
        EXPECT_LT(Distance(Position(divided, m),
                           Mean({Position(before, *ends.begin()), Position(before, *ends.rbegin())})),
                  1e-6);
    }
    EXPECT_EQ(edges, (std::set<std::set<int>>{{5, 6}, {6, 10}, {9, 10}, {5, 9}}));
    for (const TGeometry::TPolygon& p : divided.P)
        for (const auto& c : p.Corners) {
            EXPECT_NEAR(divided.VT[size_t(c[1])][0], (divided.V[size_t(c[0])][0] - 2.0) / 1.5, 1e-5);
            EXPECT_NEAR(divided.VT[size_t(c[1])][1], (divided.V[size_t(c[0])][1] + 0.75) / 1.5, 1e-5);
        }

    // The selection afterwards: a new vertex between selected ones takes
    // their mean, one beside an unselected vertex the largest weight.
    for (const auto& [n, from] : sources) {
        double sum = 0, most = 0, least = 1;
        for (int s : from) {
            const double w = before.V[size_t(s)][3];
            sum += w;
            most = std::max(most, w);
            least = std::min(least, w);
        }
        const double p = std::pow(least, 0.0001);
        EXPECT_NEAR(divided.V[size_t(n)][3], (1 - p) * most + p * sum / double(from.size()), 1e-5) << "vertex " << n;
    }

    // Full smoothing: towards the mean of every corner of the polygons round
    // the vertex, by the weight the division gave it (a new vertex: the mean
    // of its sources' weights).
    ASSERT_EQ(smoothed.V.size(), divided.V.size());
    ASSERT_EQ(smoothed.P.size(), divided.P.size());
    for (int v = 0; v < int(divided.V.size()); ++v) {
        double weight = before.V[std::min(size_t(v), before.V.size() - 1)][3];
        if (v >= V) {
            weight = 0;
            for (int s : sources.at(v)) weight += before.V[size_t(s)][3] / double(sources.at(v).size());
        }
        std::vector<TPoint> round;
        for (const TGeometry::TPolygon& p : divided.P)
            if (std::any_of(p.Corners.begin(), p.Corners.end(), [v](const auto& c) { return c[0] == v; }))
                for (const auto& c : p.Corners) round.push_back(Position(divided, c[0]));
        const TPoint mean = Mean(round), old = Position(divided, v);
        TPoint expected;
        for (size_t k = 0; k < 3; ++k) expected[k] = weight * mean[k] + (1 - weight) * old[k];
        EXPECT_LT(Distance(Position(smoothed, v), expected), 1e-5) << "vertex " << v;
    }
    EXPECT_EQ(Position(smoothed, 0), Position(before, 0)) << "an unselected vertex stays";
    EXPECT_GT(Distance(Position(smoothed, 5), Position(before, 5)), 0.01) << "a selected one moves";

    EXPECT_EQ(Unweighted(unselected), Unweighted(before)) << "nothing selected, nothing divided";
}

// Three objects: the ball, a strip of triangles and quads of two materials,
// and a grid sculpted in a new morph. "Subdivide All Objects" divides every
// one of them in one undo step: triangles become three quads and quads four,
// materials are kept, and the grid's new vertices take their share of the
// morph, so the sculpted shape stays as it was. One Undo gives all three
// back with the morph; divided again, the project opens as saved.
TEST_F(KestruneVessunaSubdivideSeams, AllObjectsAreDividedInOneStepWithTheirMorphsAndMaterials)
{
    const fs::path mixed = WriteTrianglesAndQuads(root), grid = WriteGrid(root);
    const std::string imports = Import(mixed) + Import(grid);
    const TRun layout = Script(imports + "screen;quit");
    ASSERT_EQ(layout.status, 0) << layout.output;
    const std::vector<TScreenPoint> points = ScreenPoints(layout.output, 0);
    ASSERT_EQ(points.size(), 16u) << layout.output;

    // A chisel stroke along the grid's middle row of quads.
    const double y = (points[5].Y + points[9].Y) / 2;
    std::string stroke = "usetool:Bulge Chisel;";
    for (int i = 0; i <= 6; ++i) {
        const double x = points[4].X + (points[7].X - points[4].X) * i / 6.0;
        stroke += std::string(i == 0 ? "vp:" : "vm:") + std::to_string(x) + "," + std::to_string(y) + ";";
    }
    stroke += "vr:" + std::to_string(points[7].X) + "," + std::to_string(y) + ";wait:500;";

    const std::string saved = (root / "All.Kestrune").string();
    const std::string all = "click:Subdivide All Objects;wait:1000;";
    const TRun run = Script(imports + "click:" + ModelTab + ";c:208;k:Bump;click:Ok;wait:300;" + stroke +
                            "screen;report;" + OpenTool + Type(SmoothingY, "0") + all +
                            "screen;geometry;meshes;groups;mesh;report;" + Undo + "screen;mesh;report;" + all +
                            "screen;meshes;f:" + saved + ";c:378;wait:500;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].Current.find("[Grid.obj]"), 0u) << reports[0].Current;
    EXPECT_NE(reports[0].Current.find("[Bump]"), std::string::npos) << reports[0].Current;
    const std::vector<TScreenPoint> sculpted = ScreenPoints(run.output, 0), divided = ScreenPoints(run.output, 1),
                                    undone = ScreenPoints(run.output, 2), again = ScreenPoints(run.output, 3);
    ASSERT_EQ(sculpted.size(), 16u);
    double raised = 0;
    for (const TScreenPoint& p : sculpted) raised = std::max(raised, std::abs(p.At[2]));
    ASSERT_GT(raised, 1e-3) << "the stroke sculpted the grid";

    ASSERT_FALSE(reports[1].Messages.empty());
    EXPECT_NE(reports[1].Messages[0].find("Subdivided 3469 polygons in 3 objects"), std::string::npos)
        << reports[1].Messages[0];
    const std::vector<std::string> meshes = LinesAfter(run.output, "KSN_TEST_MESHES ");
    ASSERT_EQ(meshes.size(), 6u);
    EXPECT_EQ(meshes[0], "Ball 13826 13824");
    EXPECT_EQ(meshes[1], "Mixed.obj 23 14") << "8 + 4 centres + 11 edges; 2 x 4 quads + 2 x 3";
    EXPECT_EQ(meshes[2], "Grid.obj 49 36");
    EXPECT_TRUE(std::equal(meshes.begin(), meshes.begin() + 3, meshes.begin() + 3)) << "divided again alike";
    const std::vector<std::string> materials = LinesAfter(run.output, "KSN_TEST_MATERIALS Mixed.obj ");
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_EQ(materials[0], "[Red:8:0] [Blue:6:0] other:0");

    // The grid's new vertices where the sculpted shape had them.
    const std::vector<TGeometry> g = Geometries(run.output);
    ASSERT_EQ(g.size(), 1u);
    ASSERT_EQ(divided.size(), 49u);
    for (int v = 0; v < 16; ++v) EXPECT_LT(Distance(divided[size_t(v)].At, sculpted[size_t(v)].At), 1e-6) << v;
    for (const auto& [n, from] : Sources(g[0], 16, 9)) {
        std::vector<TPoint> shape;
        for (int s : from) shape.push_back(sculpted[size_t(s)].At);
        EXPECT_LT(Distance(divided[size_t(n)].At, Mean(shape)), 1e-5) << "vertex " << n;
    }

    const std::vector<std::string> steps = UndoRedo(run.output);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(std::stoi(steps[0]), std::stoi(steps[1]) + 1) << "one step for the three objects";
    EXPECT_EQ(Fingerprints(run.output, 2), Fingerprints(run.output, 0)) << "Undo gives all three back";
    ASSERT_EQ(undone.size(), 16u);
    for (int v = 0; v < 16; ++v) EXPECT_LT(Distance(undone[size_t(v)].At, sculpted[size_t(v)].At), 1e-6) << v;

    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Script("screen;meshes;report;quit", "'" + saved + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    EXPECT_EQ(ReadReport(reopened.output).Current.find("[Grid.obj]"), 0u) << reopened.output;
    EXPECT_EQ(LinesAfter(reopened.output, "KSN_TEST_MESHES "),
              std::vector<std::string>(meshes.begin() + 3, meshes.end()));
    const std::vector<TScreenPoint> opened = ScreenPoints(reopened.output, 0);
    ASSERT_EQ(opened.size(), again.size());
    for (size_t v = 0; v < opened.size(); ++v) EXPECT_LT(Distance(opened[v].At, again[v].At), 1e-6) << v;
}

// The two parts welded along their shared row with Utilities > Weld
// Vertices, then "Subdivide Current Object": the welding is made permanent
// first (and said so), so the four edges of the seam get one new vertex
// each, shared by both parts, and the divided mesh has no crack; Undo gives
// back the 32 quads, and the divided mesh opens as saved.
TEST_F(KestruneVessunaSubdivideSeams, AWeldedSeamIsDividedOnceForBothSides)
{
    const fs::path parts = WriteTwoParts(root);
    const std::string saved = (root / "Welded.Kestrune").string();
    const TRun run = Script(
        Import(parts) + "usetool:Box Select;vp:0.1,-0.95;vm:0.5,0;vm:0.98,0.95;vr:0.98,0.95;"
                        "click:Utilities;wait:200;click:Weld Vertices;wait:300;click:Weld;wait:300;" +
        ClearAll + OpenTool + Type(SmoothingY, "0") + "meshcheck;click:Subdivide Current Object;wait:500;"
        "meshcheck;modelprint;report;f:" + saved + ";c:378;wait:500;" + Undo + "meshcheck;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(HasMessage(reports[0], "Welded the vertices in (1) object(s)"));
    EXPECT_TRUE(HasMessage(reports[0], "Modeling operation has made the vertex welding"));
    EXPECT_TRUE(HasMessage(reports[0], "Subdivided 32 polygons"));
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks[0].Vertices, 50);
    EXPECT_EQ(checks[0].Polygons, 32);
    // 50 vertices (the seam's copies stay, unused), 32 centres, and 2 x 40
    // edges of which the seam's four are one edge for both parts.
    EXPECT_EQ(checks[1].Vertices, 50 + 32 + 76);
    EXPECT_EQ(checks[1].Polygons, 128);
    EXPECT_EQ(checks[1].Broken, 0);
    EXPECT_EQ(checks[1].Duplicate, 0);
    EXPECT_EQ(checks[2].Vertices, 50);
    EXPECT_EQ(checks[2].Polygons, 32);

    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Script("modelprint;quit", "'" + saved + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    EXPECT_EQ(LinesAfter(reopened.output, "KSN_TEST_MODELPRINT "), LinesAfter(run.output, "KSN_TEST_MODELPRINT "));
}

// A box of side 2.6 about the origin, each face a 2 x 2 grid of quads, in
// place of the ball (imported as the only object it replaces nothing; it
// stands where the ball stands).
fs::path WriteGridBox(const fs::path& folder)
{
    const fs::path box = folder / "GridBox.obj";
    std::ofstream out(box);
    std::map<std::array<int, 3>, int> number;
    auto vertex = [&](std::array<int, 3> c) {
        auto [at, added] = number.try_emplace(c, int(number.size()) + 1);
        if (added) out << "v " << 1.3 * c[0] << " " << 1.3 * c[1] << " " << 1.3 * c[2] << "\n";
        return at->second;
    };
    std::ostringstream faces;
    for (int a = 0; a < 3; ++a)
        for (int side : {-1, 1})
            for (int i = -1; i < 1; ++i)
                for (int j = -1; j < 1; ++j) {
                    std::array<int, 4> corner{};
                    const int u[4] = {i, i + 1, i + 1, i}, w[4] = {j, j, j + 1, j + 1};
                    for (int k = 0; k < 4; ++k) {
                        std::array<int, 3> c{};
                        c[size_t(a)] = side;
                        c[size_t((a + 1) % 3)] = u[k];
                        c[size_t((a + 2) % 3)] = w[k];
                        corner[size_t(k)] = vertex(c);
                    }
                    if (side < 0) std::swap(corner[1], corner[3]);
                    faces << "f " << corner[0] << " " << corner[1] << " " << corner[2] << " " << corner[3] << "\n";
                }
    out << faces.str();
    return box;
}

// "Subdivide Selected" with Use Symmetry on and the left half selected
// divides both halves as mirror images and smooths them alike: the divided
// and smoothed box is still its own mirror image about x = 0.
TEST_F(KestruneVessunaSubdivideSeams, UnderSymmetryBothHalvesAreDividedAndSmoothedAlike)
{
    const fs::path box = WriteGridBox(root);
    const TRun run = Script(Import(box) + "usetool:Box Select;wait:300;vp:-0.7,0.7;vm:-0.69,0.69;vm:-0.4,0;"
                                          "vm:-0.2,-0.7;vr:-0.2,-0.7;wait:500;" + OpenTool +
                            "click:Mirror and Symmetry@215,10;wait:300;click:Use Symmetry;wait:1000;geometry;"
                            "click:Subdivide Selected;wait:1000;geometry;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TGeometry> g = Geometries(run.output);
    ASSERT_EQ(g.size(), 2u);
    const TGeometry &before = g[0], &after = g[1];
    ASSERT_EQ(before.V.size(), 26u);
    int selectedLeft = 0, selectedRight = 0;
    for (const auto& v : before.V) {
        selectedLeft += v[3] > 0.5 && v[0] < -0.1;
        selectedRight += v[3] > 0.5 && v[0] > 0.1;
    }
    ASSERT_GT(selectedLeft, 0);
    ASSERT_EQ(selectedRight, 0) << "one half is selected";
    ASSERT_GT(after.V.size(), before.V.size());

    const auto key = [](double x, double y, double z) {
        return std::array<long, 3>{std::lround(x * 1e4), std::lround(y * 1e4), std::lround(z * 1e4)};
    };
    std::set<std::array<long, 3>> at;
    for (const auto& v : after.V) at.insert(key(v[0], v[1], v[2]));
    int unmirrored = 0, movedLeft = 0, movedRight = 0;
    for (size_t k = 0; k < after.V.size(); ++k) {
        const auto& v = after.V[k];
        unmirrored += !at.count(key(-v[0], v[1], v[2]));
        if (k < before.V.size() && Distance(Position(before, int(k)), Position(after, int(k))) > 1e-3) {
            movedLeft += v[0] < -0.1;
            movedRight += v[0] > 0.1;
        }
    }
    EXPECT_EQ(unmirrored, 0) << "every vertex has its mirror image";
    EXPECT_GT(movedLeft, 0) << "the selected half is smoothed";
    EXPECT_EQ(movedRight, movedLeft) << "the other half is smoothed alike";
}

class KestruneVessunaSubdivideFigure : public KestruneVessunaFigureRun {};

// A CR2 figure of two body parts, each a 20 x 20 grid sharing four texture
// vertices: "Subdivide Current Object" divides every polygon of the figure
// (not the ball beside it) into four, each body part's group keeps its
// pieces, the texture vertices grow by a centre per polygon and the four
// shared texture edges; Undo gives the figure back and the figure divided
// again opens as saved.
TEST_F(KestruneVessunaSubdivideFigure, TheCurrentFigureIsDividedWithItsBodyPartsAndReopensAsSaved)
{
    const std::string saved = Out("Figure.Kestrune");
    const std::string divide = "click:Subdivide Current Object;wait:1000;";
    const TRun run = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='f:" + Figure.string() +
                                             ";c:404;click:Ok;wait:800;" + OpenTool + "meshcheck;report;" + divide +
                                             "meshcheck;groups;report;" + Undo + "meshcheck;report;" + divide +
                                             "f:" + saved + ";c:378;wait:800;report;quit'");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 3u);
    const int V = 2 * kPartVertices, P = 2 * kGrid * kGrid, E = 2 * 2 * kGrid * (kGrid + 1);
    EXPECT_EQ(checks[0].Vertices, V);
    EXPECT_EQ(checks[0].TVertices, 4);
    EXPECT_EQ(checks[1].Vertices, V + P + E);
    EXPECT_EQ(checks[1].TVertices, 4 + P + 4);
    EXPECT_EQ(checks[1].Polygons, 4 * P);
    EXPECT_EQ(checks[1].Broken, 0);
    EXPECT_EQ(checks[1].Duplicate, 0);
    EXPECT_EQ(checks[2].Vertices, V);
    EXPECT_EQ(checks[2].Polygons, P);
    const std::vector<std::string> groups = LinesAfter(run.output, "KSN_TEST_GROUPS fig.cr2 ");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0], "[hip:1600:0] [chest:1600:0] other:0");

    const auto start = Fingerprints(run.output, 0), divided = Fingerprints(run.output, 1),
               undone = Fingerprints(run.output, 2), last = Fingerprints(run.output, 3);
    ASSERT_TRUE(start.count("Ball") && start.count("fig.cr2"));
    EXPECT_EQ(divided.at("Ball"), start.at("Ball")) << "only the current object";
    EXPECT_NE(divided.at("fig.cr2"), start.at("fig.cr2"));
    EXPECT_EQ(undone, start);
    EXPECT_EQ(last, divided) << "divided again, the same";

    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='groups;report;quit'",
                              "'" + saved + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    EXPECT_EQ(Fingerprints(reopened.output, 0), divided) << "opened as saved";
    EXPECT_EQ(LinesAfter(reopened.output, "KSN_TEST_GROUPS fig.cr2 "), groups);
}
