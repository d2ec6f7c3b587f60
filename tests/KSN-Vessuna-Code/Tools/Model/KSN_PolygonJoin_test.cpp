// Polygon joining, vertex removal and the corner picker on small meshes made
// in code, with a real project and its front viewport (world (x, y) lands on
// the normalised point (x / 2, y / 2)).
#include "KSN_ModelTestSupport.h"
#include "KSN_StrokeTestSupport.h"

#include "KSN_PolygonJoin.h"
#include "KSN_PolygonReductionModeler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace ksn_stroke_test;
using ksn_model_test::MeshProblems;

using TCorners = std::vector<int>;

// The points of a side × side grid in the z = 0 plane, row by row.
std::vector<std::array<float, 3>> GridPoints(int side)
{
    std::vector<std::array<float, 3>> points;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) points.push_back({float(j), float(i), 0.0f});
    return points;
}

void ExpectSameCorners(const TQORPolygon& a, const TQORPolygon& b)
{
    ASSERT_EQ(a.Count, b.Count);
    for (int k = 0; k < a.Count; ++k) {
        EXPECT_EQ(a.Points[k].V, b.Points[k].V);
        EXPECT_EQ(a.Points[k].VT, b.Points[k].VT);
    }
}

class PolygonJoin : public StrokeFixture {
protected:
    // A mesh with the positions (3 floats each) and polygons given, no texture vertices.
    TKSN_Mesh* MakeMesh(const std::vector<std::array<float, 3>>& positions, const std::vector<TCorners>& polygons)
    {
        TKSN_Object* object = Project->CreateNewObject();
        object->SetName("%s", "Joined");
        auto* mesh = new TKSN_Mesh(object);
        object->Mesh.reset(mesh);
        mesh->Create(int(positions.size()), 0, int(positions.size()), int(polygons.size()));
        std::vector<float> base;
        for (const auto& p : positions) base.insert(base.end(), p.begin(), p.end());
        mesh->SetBaseVertexArray(base.data(), int(positions.size()));
        for (size_t p = 0; p < polygons.size(); ++p) {
            TQORPolygon& q = mesh->Polygons[p];
            q.SetCount(unsigned(polygons[p].size()));
            for (size_t c = 0; c < polygons[p].size(); ++c) q.Points[c] = {polygons[p][c], -1};
            mesh->PolygonFlags[p] = 0;
        }
        for (int v = 0; v < mesh->GetVCount(); ++v) mesh->VertexInfo[v] = TQORVertexInfo{0.0f, 0u, v};
        Finish(object);
        mesh->BuildVertexPolygons();
        mesh->BuildPolygonEdges(true);
        return mesh;
    }

    static TCorners CornersOf(const TQORPolygon& q)
    {
        TCorners out;
        for (int c = 0; c < q.Count; ++c) out.push_back(q.Points[c].V);
        return out;
    }

    // A ring of n vertices around vertex 0 at the origin, fanned into n triangles or n/2 quads.
    static std::vector<std::array<float, 3>> Ring(int n)
    {
        std::vector<std::array<float, 3>> points = {{0, 0, 0}};
        for (int i = 0; i < n; ++i) {
            const float a = 6.2831853f * float(i) / float(n);
            points.push_back({std::cos(a), std::sin(a), 0.0f});
        }
        return points;
    }
};

// The joins of two polygons along an edge, as GetJoinedPolygon and
// DoJoinPolygonsIfPossible answer them.
TEST_F(PolygonJoin, TwoPolygonsAlongAnEdge)
{
    struct TCase {
        const char* Label;
        std::vector<TCorners> Polygons;
        int P1, P2, Va, Vb;
        bool Joined;
        TCorners Expected;
    } const cases[] = {
        {"over (1, 2)", {{0, 1, 2}, {2, 1, 3}}, 0, 1, 1, 2, true, {2, 0, 1, 3}},
        {"over (2, 1)", {{0, 1, 2}, {2, 1, 3}}, 0, 1, 2, 1, true, {2, 0, 1, 3}},
        {"a repeated corner works on the copy", {{0, 1, 2, 2}, {2, 1, 3}}, 0, 1, 1, 2, true, {2, 0, 1, 3}},
        {"a result repeating a vertex", {{0, 1, 2}, {2, 1, 0}}, 0, 1, 1, 2, false, {}},
        {"p1 = p2", {{0, 1, 2}, {2, 1, 3}}, 0, 0, 1, 2, false, {}},
        {"a vertex one past the last", {{0, 1, 2}, {2, 1, 3}}, 0, 1, 1, 5, false, {}},
        {"a polygon one past the last", {{0, 1, 2}, {2, 1, 3}}, 0, 2, 1, 2, false, {}},
        {"t no corner of B", {{0, 1, 2}, {3, 2, 4}}, 0, 1, 1, 2, false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        TKSN_Mesh* mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}}, c.Polygons);
        ASSERT_EQ(DoJoinPolygonsIfPossible(mesh, c.P1, c.P2, c.Va, c.Vb), c.Joined);
        if (!c.Joined) {
            EXPECT_EQ(CornersOf(mesh->Polygons[0]), c.Polygons[0]) << "nothing changed";
            continue;
        }
        EXPECT_EQ(CornersOf(mesh->Polygons[c.P1]), c.Expected);
        EXPECT_EQ(mesh->Polygons[c.P2].Count, 0);
        EXPECT_TRUE(mesh->GetCustomPFlag(c.P1) && mesh->GetCustomPFlag(c.P2));
    }
}

// A join made later from the plan the search left gives what searching again
// gives: the same corners (texture vertices included) in the same polygons and
// the same marks; a polygon repeating a vertex gets no plan.
TEST_F(PolygonJoin, PlannedJoinsMatchSearchedOnes)
{
    struct TCase {
        const char* Label;
        std::vector<TCorners> Polygons;
        int P1, P2, Va, Vb;
        bool Planned;
    } const cases[] = {
        {"two triangles over (1, 2)", {{0, 1, 2}, {2, 1, 3}}, 0, 1, 1, 2, true},
        {"the edge given the other way", {{0, 1, 2}, {2, 1, 3}}, 0, 1, 2, 1, true},
        {"s at A's last corner", {{1, 2, 0}, {2, 1, 3}}, 0, 1, 1, 2, true},
        {"t at B's last corner", {{0, 1, 2}, {3, 2, 1}}, 0, 1, 1, 2, true},
        {"a quad and a triangle", {{0, 1, 2, 4}, {2, 1, 3}}, 0, 1, 1, 2, true},
        {"two quads, rotated", {{4, 0, 1, 2}, {3, 5, 2, 1}}, 0, 1, 2, 1, true},
        {"a pentagon and a quad", {{0, 1, 5, 2, 4}, {5, 1, 3, 6}}, 0, 1, 1, 5, true},
        {"a neighbour marked by the join", {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}, 0, 1, 1, 2, true},
        {"a repeated corner in A", {{0, 1, 2, 2}, {2, 1, 3}}, 0, 1, 1, 2, false},
        {"a repeated corner in B", {{0, 1, 2}, {2, 1, 3, 3}}, 0, 1, 1, 2, false},
    };
    const std::vector<std::array<float, 3>> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                                         {0, 2, 0}, {2, 0, 0}, {2, 2, 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        TKSN_Mesh* planned = MakeMesh(positions, c.Polygons);
        TKSN_Mesh* searched = MakeMesh(positions, c.Polygons);
        // Texture vertices by corner, so that a corner taken from the wrong place shows.
        for (TKSN_Mesh* mesh : {planned, searched})
            for (int p = 0, vt = 0; p < mesh->GetPCount(); ++p)
                for (int k = 0; k < mesh->Polygons[p].Count; ++k) mesh->Polygons[p].Points[k].VT = vt++;
        std::vector<TQORPolygonPoint> joined;
        int from = -1;
        TJoinPlan plan;
        ASSERT_TRUE(GetJoinedCorners(planned, c.P1, c.P2, c.Va, c.Vb, joined, from, &plan));
        ASSERT_EQ(plan.StartA >= 0 && plan.AtB >= 0, c.Planned);
        ASSERT_EQ(plan.StartA < 0, plan.AtB < 0) << "both or neither";
        if (!c.Planned) continue;
        ASSERT_TRUE(DoPlannedJoin(planned, c.P1, c.P2, c.Va, c.Vb, plan));
        ASSERT_TRUE(DoJoinPolygonsIfPossible(searched, c.P1, c.P2, c.Va, c.Vb));
        for (int p = 0; p < searched->GetPCount(); ++p) {
            SCOPED_TRACE(p);
            ExpectSameCorners(planned->Polygons[p], searched->Polygons[p]);
            EXPECT_EQ(planned->GetCustomPFlag(p), searched->GetCustomPFlag(p));
        }
    }
}

// The reduction's scoring answers simple pairs without GetJoinedCorners: it
// must join, refuse and plan exactly as that does, and measure the box of the
// joined corners to the bit (signed zeros, a coordinate that is not a number,
// infinities, welded corners), from the polygons' boxes where the joined
// corners are all of theirs; pairs it may not answer go to the long way.
TEST_F(PolygonJoin, ShortWayToTheJoinedSpanMatchesTheJoinedCorners)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    using TPositions = std::vector<std::array<float, 3>>;
    const TPositions plain = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {2, 0, 0}, {2, 2, 0}};
    const TPositions zeros = {{-0.0f, 0, -0.0f}, {0, -0.0f, 0}, {-0.0f, -0.0f, 0}, {0, 0, -0.0f},
                              {-0.0f, 0, 0},     {0, 0, 0},     {-0.0f, -0.0f, -0.0f}};
    const TPositions odd = {{nan, 0, 1}, {1, nan, 0}, {-inf, 1, 0}, {1, 1, nan}, {0, inf, 0}, {2, 0, -0.0f},
                            {nan, nan, nan}};
    struct TCase {
        const char* Label;
        std::vector<TCorners> Polygons;
        int P1, P2, Va, Vb;
        int Short;   // what the short way answers: 1 joined, 0 refused, -1 not for it
        std::vector<std::pair<int, int>> Welds = {};   // (vertex, its master)
    } const cases[] = {
        {"two triangles over (1, 2)", {{0, 1, 2}, {2, 1, 3}}, 0, 1, 1, 2, 1},
        {"the edge given the other way", {{0, 1, 2}, {2, 1, 3}}, 0, 1, 2, 1, 1},
        {"s at A's last corner", {{1, 2, 0}, {2, 1, 3}}, 0, 1, 1, 2, 1},
        {"t at B's last corner", {{0, 1, 2}, {3, 2, 1}}, 0, 1, 1, 2, 1},
        {"A runs the edge the same way as B", {{0, 2, 1}, {2, 1, 3}}, 0, 1, 1, 2, 0},
        {"a quad and a triangle", {{0, 1, 2, 4}, {2, 1, 3}}, 0, 1, 1, 2, 1},
        {"two quads, rotated", {{4, 0, 1, 2}, {3, 5, 2, 1}}, 0, 1, 2, 1, 1},
        {"a pentagon and a quad", {{0, 1, 5, 2, 4}, {5, 1, 3, 6}}, 0, 1, 1, 5, 1},
        {"B has t but not s: B's corner before t is left out", {{0, 1, 2}, {5, 1, 4}}, 0, 1, 1, 2, 1},
        {"a result repeating a vertex", {{0, 1, 2}, {2, 1, 0}}, 0, 1, 1, 2, 0},
        {"B meets A away from the edge", {{0, 1, 2, 4}, {2, 1, 4, 3}}, 0, 1, 1, 2, 0},
        {"t no corner of B", {{0, 1, 2}, {3, 2, 4}}, 0, 1, 1, 2, 0},
        {"neither end a corner of A", {{0, 1, 2}, {4, 3, 5}}, 0, 1, 3, 4, 0},
        {"a repeated corner in A", {{0, 1, 2, 2}, {2, 1, 3}}, 0, 1, 1, 2, -1},
        {"a repeated corner in B", {{0, 1, 2}, {2, 1, 3, 3}}, 0, 1, 1, 2, -1},
        {"a two-corner polygon", {{0, 1}, {2, 1, 3}}, 0, 1, 0, 1, -1},
        {"p1 = p2", {{0, 1, 2}, {2, 1, 3}}, 0, 0, 1, 2, -1},
        {"a polygon one past the last", {{0, 1, 2}, {2, 1, 3}}, 0, 2, 1, 2, -1},
        {"a corner one past the last vertex", {{0, 1, 7}, {2, 1, 3}}, 0, 1, 1, 2, -1},
        {"welded corners", {{0, 1, 2}, {5, 4, 3}}, 0, 1, 1, 2, 1, {{4, 1}, {5, 2}}},
        {"welding repeats a vertex", {{0, 1, 2, 6}, {2, 1, 3}}, 0, 1, 1, 2, -1, {{6, 0}}},
    };
    for (const TPositions* positions : {&plain, &zeros, &odd})
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Label);
            SCOPED_TRACE(positions == &plain ? "plain" : positions == &zeros ? "signed zeros" : "NaN and infinity");
            TKSN_Mesh* mesh = MakeMesh(plain, c.Polygons);
            // Straight into the resolved positions, which the spans read.
            for (size_t v = 0; v < positions->size(); ++v)
                std::copy((*positions)[v].begin(), (*positions)[v].end(), mesh->resolvedVertices + 3 * v);
            if (!c.Welds.empty()) {
                for (const auto& [v, master] : c.Welds) mesh->VertexInfo[v].WeldMaster = master;
                mesh->Welded = true;
                mesh->IgnoreWelding = false;
            }
            std::vector<uint8_t> simple;
            std::vector<float> boxes(6 * size_t(mesh->GetPCount()), 0.0f);
            for (int p = 0; p < mesh->GetPCount(); ++p)
                simple.push_back(IsSimpleJoinPolygon(mesh, mesh->Polygons[p], &boxes[6 * size_t(p)]));
            TJoinPlan plan{7, 7};
            float span = -1.0f;
            const int answer =
                GetSimpleJoinedSpan(mesh, simple.data(), boxes.data(), c.P1, c.P2, c.Va, c.Vb, plan, span);
            ASSERT_EQ(answer, c.Short);
            if (answer < 0) continue;
            // The long way: the joined corners, then the box of their vertices.
            std::vector<TQORPolygonPoint> joined;
            int from = -1;
            TJoinPlan searched;
            ASSERT_EQ(GetJoinedCorners(mesh, c.P1, c.P2, c.Va, c.Vb, joined, from, &searched), answer == 1);
            EXPECT_EQ(plan.StartA, searched.StartA);
            EXPECT_EQ(plan.AtB, searched.AtB);
            if (answer == 0) continue;
            float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
            for (const TQORPolygonPoint& point : joined) {
                const float* at = mesh->resolvedVertices + 3 * size_t(mesh->GetEffectiveVertex(point.V));
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], at[k]);
                    hi[k] = std::max(hi[k], at[k]);
                }
            }
            const float d[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
            const float expected =
                std::max(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), PolyReductionMinimumEdgeLengthValue);
            uint32_t made, wanted;
            std::memcpy(&made, &span, sizeof made);
            std::memcpy(&wanted, &expected, sizeof wanted);
            EXPECT_EQ(made, wanted) << span << " against " << expected;
        }
}

// A vertex's fan becomes one polygon only when it closes around more than 3
// ring vertices; a walk that cycles away from its start ends at its bound.
TEST_F(PolygonJoin, FansAroundAVertex)
{
    // Four quads around vertex 4 of a 3 x 3 vertex grid: one 8-corner polygon.
    {
        TKSN_Object* grid = MakeGrid("Grid", 2, -1, -1, 2, 0);
        TKSN_Mesh* mesh = grid->Mesh.get();
        mesh->BuildVertexPolygons();
        ReduceSingleVertex(mesh, 4, false, false);
        EXPECT_EQ(mesh->Polygons[0].Count, 8);
        EXPECT_EQ(CornersOf(mesh->Polygons[0]), (TCorners{3, 0, 1, 2, 5, 8, 7, 6}));
        for (int p = 1; p < 4; ++p) EXPECT_EQ(mesh->Polygons[p].Count, 0);
        mesh->CleanPolygonsAfterEdit(false, false, true);
        EXPECT_EQ(MeshProblems(mesh), "");
    }
    struct TCase {
        const char* Label;
        int Ring;
        std::vector<TCorners> Polygons;
    } const cases[] = {
        {"a ring of 3", 3, {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}}},
        {"an open fan", 4, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
        // Edge (0, 3) lies in three triangles: the walk goes 0 -> 1 -> 2 -> 1 ...
        {"three polygons on one edge", 5, {{0, 1, 2}, {0, 2, 3}, {0, 4, 3}, {0, 3, 5}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        TKSN_Mesh* mesh = MakeMesh(Ring(c.Ring), c.Polygons);
        TQORPolygon J;
        J.Init();
        EXPECT_FALSE(GetJoinedPolygonAttachedToVertex(mesh, 0, &J, false));
        J.DestroyPoints();
        ReduceSingleVertex(mesh, 0, true, false);
        for (size_t p = 0; p < c.Polygons.size(); ++p) EXPECT_EQ(CornersOf(mesh->Polygons[p]), c.Polygons[p]);
    }
}

// Removing redundant vertices: a vertex of two quads, one of them marked,
// leaves both (which become triangles); one whose removal would leave a
// triangle with 2 corners stays.
TEST_F(PolygonJoin, RedundantVerticesLeave)
{
    // 0 1 2 on the bottom row, 3 4 5 above; vertex 1 comes first in the marked quad.
    const std::vector<std::array<float, 3>> points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0},
                                                      {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
    {
        TKSN_Mesh* mesh = MakeMesh(points, {{1, 4, 3, 0}, {1, 2, 5, 4}});
        mesh->SetCustomPFlagToTrue(0);
        RemoveRedundantVerticesFromCustomFlaggedPolygons(mesh, false);
        EXPECT_EQ(CornersOf(mesh->Polygons[0]), (TCorners{4, 3, 0}));
        EXPECT_EQ(CornersOf(mesh->Polygons[1]), (TCorners{2, 5, 4}));
        EXPECT_EQ(MeshProblems(mesh), "");
    }
    {
        TKSN_Mesh* mesh = MakeMesh(points, {{1, 4, 0}, {1, 2, 5, 4}});
        mesh->SetCustomPFlagToTrue(0);
        RemoveRedundantVerticesFromCustomFlaggedPolygons(mesh, false);
        EXPECT_EQ(CornersOf(mesh->Polygons[0]), (TCorners{1, 4, 0}));
        EXPECT_EQ(CornersOf(mesh->Polygons[1]), (TCorners{1, 2, 5, 4}));
    }
}

// The vertex-to-polygon table brought up to date after joins is the one a
// full build makes of the joined mesh, row by row: single joins, a join into
// an already joined polygon (as a symmetric partner's join may make),
// repeated corners, failed joins left out of the list, a grid whose
// touched rows fill several of the pool's blocks (on one thread and on
// four), and a welded mesh, whose rows only the full build makes.
TEST_F(PolygonJoin, TableUpdatedAfterJoinsMatchesAFullBuild)
{
    struct TJoin {
        int P1, P2, Va, Vb;
    };
    struct TCase {
        const char* Label;
        int Grid;   // > 0: a Grid x Grid grid of split quads instead of Polygons
        std::vector<TCorners> Polygons;
        std::vector<TJoin> Joins;
        int Fan = 0;   // > 0: a closed fan of Fan triangles around vertex 0 instead
        // Welded duplicates {duplicate, master}; a duplicate past the grid's
        // vertices is added at its master's place.
        std::vector<std::pair<int, int>> Welds = {};
    };
    // Cell k of a grid: triangles 2k (a, b, c) and 2k + 1 (a, c, d), joined over (a, c).
    auto gridJoins = [](int n) {
        std::vector<TJoin> joins;
        auto at = [n](int i, int j) { return i * (n + 1) + j; };
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if ((i + j) % 3 != 0) joins.push_back({2 * (i * n + j), 2 * (i * n + j) + 1, at(i, j), at(i + 1, j + 1)});
        // Then joined quads into their right-hand neighbours over (d, c).
        for (int i = 0; i < n; i += 2)
            for (int j = 0; j + 1 < n; j += 4)
                joins.push_back({2 * (i * n + j), 2 * (i * n + j + 1), at(i, j + 1), at(i + 1, j + 1)});
        return joins;
    };
    // Fan triangle k is (0, k + 1, k + 2), ring vertices 1 .. n; pairs k, k + 1
    // for even k joined over (0, k + 2).
    auto fanJoins = [](int n) {
        std::vector<TJoin> joins;
        for (int k = 0; k + 1 < n; k += 2) joins.push_back({k, k + 1, 0, k + 2});
        return joins;
    };
    const std::vector<TCorners> strip = {{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, 6}, {4, 5, 8, 7}};
    const TCase cases[] = {
        {"no joins", 0, strip, {}},
        {"one join", 0, strip, {{0, 1, 1, 4}}},
        {"two joins", 0, strip, {{0, 1, 1, 4}, {2, 3, 4, 7}}},
        {"a joined polygon joined again", 0, strip, {{0, 1, 1, 4}, {0, 3, 4, 5}}},
        {"a joined polygon emptied by a later join", 0, strip, {{1, 3, 4, 5}, {0, 1, 1, 4}}},
        {"a failed join", 0, strip, {{0, 3, 1, 2}, {0, 1, 1, 4}}},
        {"a repeated corner", 0, {{0, 1, 4, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, 6}}, {{0, 1, 1, 4}}},
        {"triangles", 0, {{0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}}, {{0, 1, 0, 4}, {2, 3, 1, 5}}},
        {"grid of 3", 3, {}, gridJoins(3)},
        {"grid of 90", 90, {}, gridJoins(90)},
        // Several blocks of changed polygons, of polygons and of rows each.
        {"grid of 200", 200, {}, gridJoins(200)},
        // The centre's row holds more polygons than fit the merge's stack
        // buffer, and takes more new entries than the short sort handles.
        {"fan of 80, every second pair joined", 0, {}, fanJoins(80), 80},
        {"fan of 12, three pairs joined", 0, {}, {{0, 1, 0, 2}, {4, 5, 0, 6}, {10, 11, 0, 12}}, 12},
        {"a vertex repeated apart", 0, {{0, 1, 4, 3, 1}, {1, 2, 5, 4}, {3, 4, 7, 6}}, {{0, 1, 1, 4}, {2, 1, 4, 7}}},
        // Rows under the weld map name masters only, and the kept polygon
        // keeps the duplicate 9 as a corner: the full build decides.
        {"welded", 0, {{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, 6}, {9, 5, 8, 7}}, {{3, 1, 4, 5}, {0, 2, 3, 4}}, 0,
         {{9, 4}}},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Label);
        std::vector<std::array<float, 3>> points;
        std::vector<TCorners> polygons = test.Polygons;
        const int side = test.Grid > 0 ? test.Grid + 1 : 3;
        if (test.Fan > 0) {
            points.push_back({0.0f, 0.0f, 0.0f});
            for (int k = 0; k < test.Fan; ++k) {
                const double a = 2.0 * M_PI * k / test.Fan;
                points.push_back({float(std::cos(a)), float(std::sin(a)), 0.0f});
            }
            for (int k = 0; k < test.Fan; ++k) polygons.push_back({0, k + 1, (k + 1) % test.Fan + 1});
        } else {
            points = GridPoints(side);
        }
        if (test.Grid > 0)
            for (int i = 0; i < test.Grid; ++i)
                for (int j = 0; j < test.Grid; ++j) {
                    const int a = i * side + j, b = a + side, c = b + 1, d = a + 1;
                    polygons.push_back({a, b, c});
                    polygons.push_back({a, c, d});
                }
        for (const auto& [duplicate, master] : test.Welds)
            if (duplicate >= int(points.size())) points.push_back(points[size_t(master)]);
        // The same joins on a fresh mesh for each pool size; one work list
        // for all, as a run's passes share it.
        TVertexPolygonsUpdate work;
        for (const int slots : {1, 4}) {
            SCOPED_TRACE(slots);
            TKSN_Mesh* mesh = MakeMesh(points, polygons);
            if (!test.Welds.empty()) {
                mesh->Welded = true;
                for (const auto& [duplicate, master] : test.Welds) mesh->VertexInfo[duplicate].WeldMaster = master;
                mesh->BuildVertexPolygons();
                mesh->BuildPolygonEdges(true);
            }
            std::vector<int> changed;
            for (const TJoin& join : test.Joins)
                if (DoJoinPolygonsIfPossible(mesh, join.P1, join.P2, join.Va, join.Vb))
                    changed.insert(changed.end(), {join.P1, join.P2});
            if (test.Fan > 0) {
                EXPECT_EQ(changed.size(), 2 * test.Joins.size());
            }
            if (std::string(test.Label) == "a failed join") {
                EXPECT_EQ(changed.size(), 2u);
            }
            if (!test.Welds.empty()) {
                EXPECT_EQ(changed.size(), 4u);
            }
            // Twice with the same work lists: the second call must find them clean.
            for (int round = 0; round < 2; ++round) {
                ksn_model_test::WithPoolOf(slots, [&] {
                    UpdateVertexPolygonsAfterJoins(mesh, round == 0 ? changed : std::vector<int>{}, work);
                });
                std::vector<TCorners> updated;
                for (int v = 0; v < mesh->GetVCount(); ++v) {
                    const int* row = mesh->vertexPolygons.GetRow(v);
                    updated.emplace_back(row + 1, row + 1 + row[0]);
                }
                mesh->BuildVertexPolygons();
                for (int v = 0; v < mesh->GetVCount(); ++v) {
                    const int* row = mesh->vertexPolygons.GetRow(v);
                    EXPECT_EQ(updated[size_t(v)], TCorners(row + 1, row + 1 + row[0])) << "vertex " << v;
                }
            }
            EXPECT_TRUE(std::all_of(work.Changed.begin(), work.Changed.end(), [](uint8_t c) { return c == 0; }));
            EXPECT_TRUE(std::all_of(work.Counts.begin(), work.Counts.end(), [](int c) { return c == 0; }));
            EXPECT_TRUE(std::all_of(work.Kept.begin(), work.Kept.end(), [](uint64_t c) { return c == 0; }));
        }
    }
}

// A pass's joins chosen from the marks and made afterwards give what walking
// the sorted entries and joining one at a time gives: the same polygons
// (texture vertices included), marks, joins and their order. Grids of split
// quads, the entries their edges in a seeded order with unjoinable ones among
// them, polygons repeating a corner (joined without a plan), and limits on
// both sides of the number of joins the walk makes unlimited.
TEST_F(PolygonJoin, PassJoinsMatchJoiningOneByOne)
{
    struct TCase {
        const char* Label;
        int Grid;
        bool Repeats;    // every third triangle repeats its first corner
        int Entries;     // the first this many entries; -1 all
    } const cases[] = {
        // Two triangles: the one join pairs every polygon, as many joins as
        // half the polygons, the most a pass can make.
        {"a grid of 1", 1, false, -1},
        {"no entries", 2, false, 0},   {"one entry", 2, false, 1},          {"two entries", 2, false, 2},
        {"three entries", 2, false, 3}, {"a grid of 3", 3, false, -1},      {"repeated corners", 5, true, -1},
        {"a grid of 90", 90, false, -1}, {"a grid of 90, repeats", 90, true, -1},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Label);
        const int side = test.Grid + 1;
        const std::vector<std::array<float, 3>> points = GridPoints(side);
        std::vector<TCorners> polygons;
        for (int i = 0; i < test.Grid; ++i)
            for (int j = 0; j < test.Grid; ++j) {
                const int a = i * side + j, b = a + side, c = b + 1, d = a + 1;
                polygons.push_back({a, b, c});
                polygons.push_back({a, c, d});
            }
        if (test.Repeats)
            for (size_t p = 0; p < polygons.size(); p += 3) polygons[p].insert(polygons[p].begin(), polygons[p][0]);
        auto make = [&] {
            TKSN_Mesh* mesh = MakeMesh(points, polygons);
            for (int p = 0, vt = 0; p < mesh->GetPCount(); ++p)
                for (int k = 0; k < mesh->Polygons[p].Count; ++k) mesh->Polygons[p].Points[k].VT = vt++;
            return mesh;
        };
        // The entries: every edge between two polygons, in a seeded order, and
        // an unjoinable one after every fourth.
        TKSN_Mesh* first = make();
        std::vector<TPassJoin> entries;
        std::vector<TQORPolygonPoint> joinedCorners;
        for (int e = 0; e < first->EdgeCount; ++e) {
            const TQORPolygonEdge& edge = first->Edges[e];
            TPassJoin entry{edge.PolygonSlots[0], edge.PolygonSlots[1], edge.V1, edge.V2, {}};
            int from = -1;
            if (entry.P1 < 0 || entry.P2 < 0 ||
                !GetJoinedCorners(first, entry.P1, entry.P2, entry.Va, entry.Vb, joinedCorners, from, &entry.Plan))
                continue;
            entries.push_back(entry);
        }
        std::mt19937 random(7);
        std::shuffle(entries.begin(), entries.end(), random);
        for (size_t i = 4; i < entries.size(); i += 5) entries.insert(entries.begin() + ptrdiff_t(i), TPassJoin{});
        if (test.Entries >= 0) entries.resize(size_t(std::min<ptrdiff_t>(test.Entries, ptrdiff_t(entries.size()))));
        const int count = int(entries.size());

        // One at a time, as the pass's walk joined before.
        auto oneByOne = [&](TKSN_Mesh* mesh, int64_t maxJoins, std::vector<int>& joined) {
            int joins = 0;
            for (int k = 1; k <= count; ++k) {
                if (joins >= maxJoins) break;
                const TPassJoin& entry = entries[size_t(k - 1)];
                if (entry.P1 < 0) continue;
                if (joins > 0 && k == count) break;
                const int p1 = entry.P1, p2 = entry.P2;
                if (mesh->GetCustomPFlag(p1) || mesh->GetCustomPFlag(p2)) continue;
                if (mesh->Polygons[p1].Count <= 2 || mesh->Polygons[p2].Count <= 2) continue;
                const bool done = entry.Plan.StartA >= 0
                                      ? DoPlannedJoin(mesh, p1, p2, entry.Va, entry.Vb, entry.Plan)
                                      : DoJoinPolygonsIfPossible(mesh, p1, p2, entry.Va, entry.Vb);
                if (!done) continue;
                ++joins;
                joined.insert(joined.end(), {p1, p2});
            }
            return joins;
        };
        std::vector<int> unlimitedJoined;
        const int unlimited = oneByOne(make(), 1 << 30, unlimitedJoined);
        if (count > 8) {
            EXPECT_GT(unlimited, 2);
        }
        TPassJoinWork work;   // shared by the runs: each must leave it clean
        for (const int64_t maxJoins : {int64_t(0), int64_t(1), int64_t(2), int64_t(unlimited) - 1,
                                       int64_t(unlimited), int64_t(unlimited) + 1, int64_t(1) << 40}) {
            for (const int slots : {1, 8}) {
                SCOPED_TRACE(maxJoins);
                SCOPED_TRACE(slots);
                TKSN_Mesh* expected = make();
                TKSN_Mesh* made = make();
                std::vector<int> expectedJoined, madeJoined = {99};
                const int joins = oneByOne(expected, maxJoins, expectedJoined);
                int madeJoins = -1;
                ksn_model_test::WithPoolOf(slots, [&] {
                    madeJoins = DoPassJoins(made, entries.data(), count, maxJoins, work, madeJoined);
                });
                EXPECT_EQ(madeJoins, joins);
                EXPECT_EQ(madeJoined, expectedJoined);
                for (int p = 0; p < made->GetPCount(); ++p) {
                    SCOPED_TRACE(p);
                    ExpectSameCorners(made->Polygons[p], expected->Polygons[p]);
                    EXPECT_EQ(made->PolygonFlags[p], expected->PolygonFlags[p]);
                }
                EXPECT_TRUE(std::all_of(work.Marks.begin(), work.Marks.end(), [](uint8_t m) { return m == 0; }));
            }
        }
    }
}

// Redundant vertices removed by groups of walks on the pool leave what one
// thread walking the polygons in index order leaves. An open grid of
// triangles, some of whose edges carry a middle vertex (used by two
// polygons), so that the border's and the middles' vertices compete for the
// corners a triangle can spare; most polygons marked. Small grids stay
// below the walk count at which the pool is used, the large ones cross it.
TEST_F(PolygonJoin, RedundantVerticesByGroupsMatchOneThread)
{
    struct TCase {
        const char* Label;
        int Grid;
        int MiddlesPercent, MarkedPercent;
    } const cases[] = {
        {"a grid of 4", 4, 40, 70},      {"a grid of 120", 120, 30, 70},
        {"a grid of 120, every edge", 120, 100, 90}, {"a grid of 120, few middles", 120, 10, 100},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Label);
        const int side = test.Grid + 1;
        std::vector<std::array<float, 3>> points = GridPoints(side);
        std::mt19937 random(11);
        std::vector<TCorners> polygons;
        std::vector<std::vector<int>> middleOf(points.size());   // by smaller end: {other end, middle}
        auto middle = [&](int a, int b) {
            const int lo = std::min(a, b), hi = std::max(a, b);
            for (size_t i = 0; i < middleOf[size_t(lo)].size(); i += 2)
                if (middleOf[size_t(lo)][i] == hi) return middleOf[size_t(lo)][i + 1];
            int m = -1;
            if (int(random() % 100) < test.MiddlesPercent) {
                m = int(points.size());
                points.push_back({(points[size_t(a)][0] + points[size_t(b)][0]) / 2,
                                  (points[size_t(a)][1] + points[size_t(b)][1]) / 2, 0.0f});
            }
            middleOf[size_t(lo)].insert(middleOf[size_t(lo)].end(), {hi, m});
            return m;
        };
        auto triangle = [&](int a, int b, int c) {
            TCorners corners;
            for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}}) {
                corners.push_back(from);
                if (const int m = middle(from, to); m >= 0) corners.push_back(m);
            }
            polygons.push_back(corners);
        };
        for (int i = 0; i < test.Grid; ++i)
            for (int j = 0; j < test.Grid; ++j) {
                const int a = i * side + j, b = a + side, c = b + 1, d = a + 1;
                triangle(a, b, c);
                triangle(a, c, d);
            }
        std::vector<bool> marked(polygons.size());
        for (size_t p = 0; p < polygons.size(); ++p) marked[p] = int(random() % 100) < test.MarkedPercent;
        std::vector<std::vector<TCorners>> results;
        for (const int slots : {1, 2, 8}) {
            SCOPED_TRACE(slots);
            TKSN_Mesh* mesh = MakeMesh(points, polygons);
            for (size_t p = 0; p < polygons.size(); ++p)
                if (marked[p]) mesh->SetCustomPFlagToTrue(int(p));
            ksn_model_test::WithPoolOf(slots, [&] { RemoveRedundantVerticesFromCustomFlaggedPolygons(mesh, false); });
            std::vector<TCorners> corners;
            for (int p = 0; p < mesh->GetPCount(); ++p) corners.push_back(CornersOf(mesh->Polygons[p]));
            results.push_back(corners);
            EXPECT_EQ(results.front(), corners);
        }
        // The case must give the walks something to decide.
        size_t shortened = 0;
        for (size_t p = 0; p < polygons.size(); ++p) shortened += results.front()[p].size() < polygons[p].size();
        EXPECT_GT(shortened, polygons.size() / 10);
    }
}

// Joined corners of polygons without repeated vertices are found on the
// polygons in place; the same polygons with a corner repeated take the
// search on copies without repeats, which must answer alike: random pairs
// of 3 to 18 corners over 12 vertices (so shared edges, reversed ones and
// results that would repeat a vertex all occur), every edge end pair.
TEST_F(PolygonJoin, JoinedCornersInPlaceMatchTheCopies)
{
    constexpr int kVertices = 20, kPairs = 150;
    std::mt19937 random(5);
    std::vector<std::array<float, 3>> points;
    for (int v = 0; v < kVertices; ++v) points.push_back({float(v % 5), float(v / 5), 0.0f});
    std::vector<TCorners> plain, repeated;
    for (int pair = 0; pair < kPairs; ++pair)
        for (int side = 0; side < 2; ++side) {
            TCorners corners(kVertices);
            std::iota(corners.begin(), corners.end(), 0);
            std::shuffle(corners.begin(), corners.begin() + 12, random);
            corners.resize(size_t(3 + random() % 6));
            if (pair % 10 == 9) {
                // Past the in-place limit: both sides go through the copies.
                corners.resize(3);
                for (int v = 3; v < 18; ++v) corners.push_back(v + 2);
            }
            plain.push_back(corners);
            // Right after itself, so that the copy without repeats is the plain polygon.
            const size_t at = random() % corners.size();
            const int again = corners[at];
            corners.insert(corners.begin() + ptrdiff_t(at + 1), again);
            repeated.push_back(corners);
        }
    TKSN_Mesh* inPlace = MakeMesh(points, plain);
    TKSN_Mesh* copies = MakeMesh(points, repeated);
    int joinable = 0;
    for (int pair = 0; pair < kPairs; ++pair)
        for (int va = 0; va < 12; ++va)
            for (int vb = 0; vb < 12; ++vb) {
                std::vector<TQORPolygonPoint> a, b;
                int fromA = -1, fromB = -1;
                const bool joinedA = GetJoinedCorners(inPlace, 2 * pair, 2 * pair + 1, va, vb, a, fromA);
                const bool joinedB = GetJoinedCorners(copies, 2 * pair, 2 * pair + 1, va, vb, b, fromB);
                ASSERT_EQ(joinedA, joinedB) << "pair " << pair << " edge " << va << ", " << vb;
                if (!joinedA) continue;
                ++joinable;
                EXPECT_EQ(fromA, fromB);
                TCorners vertsA, vertsB;
                for (const TQORPolygonPoint& point : a) vertsA.push_back(point.V);
                for (const TQORPolygonPoint& point : b) vertsB.push_back(point.V);
                EXPECT_EQ(vertsA, vertsB) << "pair " << pair << " edge " << va << ", " << vb;
            }
    EXPECT_GT(joinable, kPairs);
}

// A polygon of two corners keeps its vertices, which leave the other
// polygons they are redundant in; its own walk and those of the others end
// (a removal that left a vertex in such a polygon used to start the walk
// again at that same vertex for ever).
TEST_F(PolygonJoin, RedundantVerticesPastTwoCornerPolygons)
{
    const std::vector<std::array<float, 3>> points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0},
                                                      {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
    struct TCase {
        const char* Label;
        std::vector<TCorners> Polygons, Expected;
    } const cases[] = {
        {"the two-corner polygon last", {{1, 4, 3, 0}, {1, 2}}, {{4, 3, 0}, {1, 2}}},
        {"the two-corner polygon first", {{1, 2}, {1, 4, 3, 0}}, {{1, 2}, {4, 3, 0}}},
        {"a two-corner polygon alone", {{1, 2}}, {{1, 2}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        TKSN_Mesh* mesh = MakeMesh(points, c.Polygons);
        for (int p = 0; p < mesh->GetPCount(); ++p) mesh->SetCustomPFlagToTrue(p);
        RemoveRedundantVerticesFromCustomFlaggedPolygons(mesh, false);
        for (size_t p = 0; p < c.Expected.size(); ++p) EXPECT_EQ(CornersOf(mesh->Polygons[p]), c.Expected[p]);
    }
}

// The picker on the quad (-1, -1) .. (1, 1), seen on screen as (-0.5, -0.5) .. (0.5, 0.5).
TEST_F(PolygonJoin, PicksTheCornerOrTheEdge)
{
    TKSN_Mesh* mesh = MakeMesh({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {{0, 1, 2, 3}});
    struct TCase {
        const char* Label;
        float X, Y;
        std::vector<int> Hidden;
        bool VertexOnly, EdgeOnly;
        int A, B;
    } const cases[] = {
        {"on a corner", 0.5f, 0.5f, {}, false, false, 2, -1},
        {"on a corner, edge only", 0.5f, 0.5f, {}, false, true, 1, 2},
        {"mid edge, past a quarter", 0.0f, -0.5f, {}, false, false, 0, 1},
        {"mid edge, vertex only", 0.0f, -0.49f, {}, true, false, 0, -1},
        {"just inside a quarter", 0.26f, -0.5f, {}, false, false, 1, -1},
        {"the nearest corner hidden", 0.5f, 0.5f, {2}, true, false, 1, -1},
        {"no usable edge, a usable corner", 0.5f, 0.5f, {0, 2}, false, false, 1, -1},
        {"every corner hidden", 0.5f, 0.5f, {0, 1, 2, 3}, false, false, -1, -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        for (int v = 0; v < 4; ++v) mesh->VertexInfo[v].Flags = 0;
        for (int v : c.Hidden) mesh->VertexInfo[v].Flags |= 0x1;
        int A = 7, B = 7;
        float pa[3], pb[3];
        GetClosestEdgeOrVertexFromViewport(mesh, View, 0, c.X, c.Y, A, B, pa, pb, c.VertexOnly, c.EdgeOnly);
        EXPECT_EQ(A, c.A);
        EXPECT_EQ(B, c.B);
        if (c.A < 0) {
            EXPECT_EQ(pa[0], -2.0f);
        }
        if (c.B < 0) {
            EXPECT_EQ(pb[0], -2.0f);
        }
        if (c.A >= 0 && c.B < 0) {
            EXPECT_NEAR(pa[0], mesh->resolvedVertices[3 * c.A] / 2.0f, 1e-6f);
            EXPECT_NEAR(pa[1], mesh->resolvedVertices[3 * c.A + 1] / 2.0f, 1e-6f);
        }
    }
    // The deformers' snap goes through the picker: a hidden corner never snaps.
    float screen[3] = {9, 9, 9};
    for (int v = 0; v < 4; ++v) mesh->VertexInfo[v].Flags = 0;
    ASSERT_EQ(KSN_SnapToClosestCorner(View, 0.45f, 0.45f, screen), 1);
    EXPECT_NEAR(screen[0], 0.5f, 1e-6f);
    EXPECT_NEAR(screen[1], 0.5f, 1e-6f);
    mesh->VertexInfo[2].Flags |= 0x1;
    ASSERT_EQ(KSN_SnapToClosestCorner(View, 0.45f, 0.45f, screen), 1);
    EXPECT_NEAR(std::abs(screen[0]) + std::abs(screen[1]), 1.0f, 1e-6f) << "a neighbour of the hidden corner";
    EXPECT_FALSE(screen[0] > 0.4f && screen[1] > 0.4f);
    for (int v = 0; v < 4; ++v) mesh->VertexInfo[v].Flags |= 0x4;
    screen[0] = 9;
    EXPECT_EQ(KSN_SnapToClosestCorner(View, 0.45f, 0.45f, screen), 0) << "every corner locked";
    EXPECT_EQ(screen[0], 9.0f);
}

} // namespace
