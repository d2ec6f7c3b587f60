// Symmetry pairing of vertices and polygons, and the morph operations built
// on it (making a morph symmetric, swapping its sides).
#include "KSN_Mesh.h"
#include "KSN_SymmetryCalculator.h"

#include "OS.h"
#include "QORThreads.h"
#include "QORVirtualMemory.h"
#include "KsnTestCube.h"
#include "KsnTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace SymmetryCalculatorTest {

using Dialogs = TBoxRecorder;

using Vec3 = std::array<float, 3>;

std::unique_ptr<TKSN_Mesh> MakeMesh(const std::vector<Vec3>& vertices, const std::vector<std::vector<int>>& polygons)
{
    auto mesh = std::make_unique<TKSN_Mesh>(nullptr);
    mesh->Create(int(vertices.size()), 0, int(vertices.size()), int(polygons.size()));
    for (size_t v = 0; v < vertices.size(); ++v)
        for (int i = 0; i < 3; ++i) mesh->baseVertices[3 * v + size_t(i)] = vertices[v][size_t(i)];
    mesh->CopyBaseVerticesToResolvedVertices();
    for (size_t p = 0; p < polygons.size(); ++p) {
        TQORPolygon& poly = mesh->Polygons[p];
        poly.SetCount(unsigned(polygons[p].size()));
        for (size_t k = 0; k < polygons[p].size(); ++k) poly.Points[k].V = polygons[p][k];
    }
    mesh->BuildVertexPolygons();
    mesh->CalculateOpenEdges();
    return mesh;
}

// Two unit cubes side by side, x from −1 to 1, their shared face left out:
// a closed box with a ring of four vertices on x = 0. Vertex index
// = 4 · column + 2 · y + z, column 0, 1, 2 for x = −1, 0, 1.
int BoxVertex(int column, int y, int z) { return 4 * column + 2 * y + z; }

std::vector<Vec3> BoxVertices(float shift)
{
    std::vector<Vec3> vertices;
    for (int column = 0; column < 3; ++column)
        for (int y = 0; y < 2; ++y)
            for (int z = 0; z < 2; ++z) vertices.push_back({float(column - 1) + shift, float(y), float(z)});
    return vertices;
}

std::vector<std::vector<int>> BoxPolygons()
{
    auto V = BoxVertex;
    std::vector<std::vector<int>> polygons = {
        {V(0, 0, 0), V(0, 0, 1), V(0, 1, 1), V(0, 1, 0)},   // x = −1
        {V(2, 0, 0), V(2, 1, 0), V(2, 1, 1), V(2, 0, 1)},   // x = +1
    };
    for (int half = 0; half < 2; ++half) {
        const int a = half, b = half + 1;
        polygons.push_back({V(a, 0, 0), V(b, 0, 0), V(b, 0, 1), V(a, 0, 1)});   // bottom
        polygons.push_back({V(a, 1, 0), V(a, 1, 1), V(b, 1, 1), V(b, 1, 0)});   // top
        polygons.push_back({V(a, 0, 0), V(a, 1, 0), V(b, 1, 0), V(b, 0, 0)});   // back
        polygons.push_back({V(a, 0, 1), V(b, 0, 1), V(b, 1, 1), V(a, 1, 1)});   // front
    }
    return polygons;
}

int MirrorOf(int v)
{
    const int column = v / 4;
    return 4 * (2 - column) + v % 4;
}

float Centroid(TKSN_Mesh& mesh, int p)
{
    float x = 0;
    for (int k = 0; k < mesh.Polygons[p].Count; ++k) x += mesh.baseVertices[3 * mesh.Polygons[p].Points[k].V];
    return x / float(mesh.Polygons[p].Count);
}

// The polygon whose vertices are the mirror images of p's.
int MirrorPolygon(TKSN_Mesh& mesh, int p)
{
    std::set<int> wanted;
    for (int k = 0; k < mesh.Polygons[p].Count; ++k) wanted.insert(MirrorOf(mesh.Polygons[p].Points[k].V));
    for (int q = 0; q < mesh.polygonCount; ++q) {
        std::set<int> have;
        for (int k = 0; k < mesh.Polygons[q].Count; ++k) have.insert(mesh.Polygons[q].Points[k].V);
        if (have == wanted) return q;
    }
    return -1;
}

class SymmetryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        OS.SetDialogProvider(&Boxes);
        QORVirtualMemory_Initialize();
    }
    void TearDown() override
    {
        QORVirtualMemory_Cleanup();
        OS.SetDialogProvider(nullptr);
    }
    Dialogs Boxes;
};

// The pairing of the box, whichever way it was reached.
void ExpectBoxPairing(TKSN_Mesh& mesh)
{
    const int32_t* A = mesh.vertexPartners[0];
    const int32_t* B = mesh.vertexPartners[1];
    ASSERT_NE(A, nullptr);
    ASSERT_NE(B, nullptr);
    for (int v = 0; v < mesh.vertexCount; ++v) {
        SCOPED_TRACE("vertex " + std::to_string(v));
        const int column = v / 4;
        const bool onPlane = (mesh.VertexInfo[v].Flags & QORVertex_SymmetryPlane) != 0;
        if (column == 1) {
            EXPECT_EQ(A[v], v);
            EXPECT_EQ(B[v], v);
            EXPECT_TRUE(onPlane);
        } else if (column == 2) {   // positive side: map A names the mirror, which names it back in map B
            EXPECT_EQ(A[v], MirrorOf(v));
            EXPECT_EQ(B[v], v);
            EXPECT_EQ(B[MirrorOf(v)], v);
            EXPECT_FALSE(onPlane);
        } else {
            EXPECT_EQ(A[v], v);
            EXPECT_EQ(B[v], MirrorOf(v));
            EXPECT_FALSE(onPlane);
        }
    }
    for (int p = 0; p < mesh.polygonCount; ++p) {
        SCOPED_TRACE("polygon " + std::to_string(p));
        const float x = Centroid(mesh, p) - mesh.symmetryOffset;
        const int mirror = MirrorPolygon(mesh, p);
        ASSERT_GE(mirror, 0);
        EXPECT_EQ(mesh.polygonPartners[0][p], x > 0 ? mirror : p);
        EXPECT_EQ(mesh.polygonPartners[1][p], x < 0 ? mirror : p);
    }
}

TEST_F(SymmetryFixture, ClosedBoxPairsMirrorsAndKeepsTheCentreLineOnItself)
{
    struct Case {
        const char* name;
        float shift;
        float offset;
    };
    // With the offset at the box's own centre the pairing equals that of the
    // unshifted box.
    for (const Case& c : {Case{"plane at 0", 0.0f, 0.0f}, Case{"plane at 0.5", 0.5f, 0.5f}}) {
        SCOPED_TRACE(c.name);
        auto mesh = MakeMesh(BoxVertices(c.shift), BoxPolygons());
        mesh->symmetryOffset = c.offset;
        mesh->RestartSymmetryCalculations(0);
        EXPECT_TRUE(mesh->SymmetryStarted);
        ExpectBoxPairing(*mesh);
    }
}

TEST_F(SymmetryFixture, UnusedVerticesFlatObjectsAndUnmatchedPolygonsKeepThemselves)
{
    {
        SCOPED_TRACE("a vertex of no polygon, and a polygon without a mirror");
        std::vector<Vec3> vertices = BoxVertices(0.0f);
        vertices.push_back({0.7f, 3.0f, 3.0f});   // 12: belongs to nothing
        vertices.push_back({0.5f, 0.0f, 0.0f});   // 13, 14: a lone triangle on the positive side
        vertices.push_back({0.5f, 0.5f, 0.0f});
        std::vector<std::vector<int>> polygons = BoxPolygons();
        polygons.push_back({13, 14, BoxVertex(2, 0, 0)});
        auto mesh = MakeMesh(vertices, polygons);
        mesh->RestartSymmetryCalculations(0);
        EXPECT_EQ(mesh->vertexPartners[0][12], 12);
        EXPECT_EQ(mesh->vertexPartners[1][12], 12);
        const int lone = int(polygons.size()) - 1;
        EXPECT_EQ(mesh->polygonPartners[0][lone], lone);
        EXPECT_EQ(mesh->polygonPartners[1][lone], lone);
    }
    {
        SCOPED_TRACE("an object flat along the axis leaves the maps as they were");
        auto mesh = MakeMesh({{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}}, {{0, 1, 2, 3}});
        for (int v = 0; v < 4; ++v) mesh->vertexPartners[0][v] = mesh->vertexPartners[1][v] = -7;
        mesh->RestartSymmetryCalculations(0);
        for (int v = 0; v < 4; ++v) {
            EXPECT_EQ(mesh->vertexPartners[0][v], -7);
            EXPECT_EQ(mesh->vertexPartners[1][v], -7);
        }
    }
}

TEST_F(SymmetryFixture, AMeshWithoutExtentAcrossTheAxisStillPairs)
{
    // Every vertex on the x axis: both cross extents are zero.
    auto mesh = MakeMesh({{-2, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1}, {2, 3}});
    mesh->RestartSymmetryCalculations(0);
    EXPECT_EQ(mesh->vertexPartners[0][3], 0);
    EXPECT_EQ(mesh->vertexPartners[0][2], 1);
    EXPECT_EQ(mesh->vertexPartners[1][0], 3);
    EXPECT_EQ(mesh->vertexPartners[1][1], 2);
    EXPECT_EQ(mesh->polygonPartners[0][1], 0);
    EXPECT_EQ(mesh->polygonPartners[1][0], 1);
}

TEST_F(SymmetryFixture, PrecisionIsClampedToThreeToTenPlaces)
{
    struct Case {
        float precision;
        double places;
    };
    for (const Case& c : {Case{12, 10}, Case{1, 3}, Case{6, 6}}) {
        SCOPED_TRACE(c.precision);
        auto mesh = MakeMesh(BoxVertices(0.0f), BoxPolygons());
        mesh->symmetryPrecision = c.precision;
        mesh->RestartSymmetryCalculations(0);
        const double diagonal = std::sqrt(4.0 + 1.0 + 1.0);
        EXPECT_NEAR(mesh->SymmetryCalculator->GetTolerance(), std::pow(10.0, -c.places) * diagonal,
                    1e-3 * std::pow(10.0, -c.places));
    }
}

TEST_F(SymmetryFixture, ASecondStartOrACancelKeepsNothingOfTheFirstRun)
{
    // A large grid keeps the first run busy long enough to be overtaken.
    std::vector<Vec3> vertices;
    std::vector<std::vector<int>> polygons;
    const int n = 300;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) vertices.push_back({float(i) / n - 0.5f, float(j) / n, float((i * 7 + j) % 5)});
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            polygons.push_back({i * (n + 1) + j, (i + 1) * (n + 1) + j, (i + 1) * (n + 1) + j + 1, i * (n + 1) + j + 1});
    auto big = MakeMesh(vertices, polygons);
    for (int v = 0; v < big->vertexCount; ++v) big->vertexPartners[0][v] = big->vertexPartners[1][v] = -7;
    auto box = MakeMesh(BoxVertices(0.0f), BoxPolygons());

    TKSN_SymmetryCalculator calculator;
    calculator.Start(big.get(), 0, 6);
    calculator.Start(box.get(), 0, 6);
    calculator.FinishWorkIfNecessary();
    ExpectBoxPairing(*box);
    for (int v = 0; v < big->vertexCount; v += 97) EXPECT_EQ(big->vertexPartners[0][v], -7);

    calculator.Start(big.get(), 0, 6);
    calculator.CancelThread(true);
    calculator.FinishWorkIfNecessary();
    for (int v = 0; v < big->vertexCount; v += 97) {
        EXPECT_EQ(big->vertexPartners[0][v], -7);
        EXPECT_EQ(big->vertexPartners[1][v], -7);
    }
}

// The vertices and polygons are matched on the worker pool in blocks; one
// slot and eight must give the same maps and centre-line marks. The mesh is a
// wavy half-open tube, mirrored across x = 0 but for a jitter on a few
// vertices (so that some find no exact partner and the nearest one decides),
// open at both ends (so that the open-edge term scores), with polygons on the
// plane and spread over many blocks of 4,096 vertices and polygons.
TEST_F(SymmetryFixture, OneAndEightSlotsPairAlike)
{
    std::vector<Vec3> vertices;
    std::vector<std::vector<int>> polygons;
    const int around = 96, along = 140;
    for (int j = 0; j <= along; ++j)
        for (int i = 0; i < around; ++i) {
            const float a = 2.0f * float(M_PI) * float(i) / float(around);
            const float r = 1.0f + 0.1f * std::sin(0.3f * float(j));
            const float jitter = (i * 31 + j * 17) % 53 == 0 ? 0.004f : 0.0f;
            vertices.push_back({r * std::sin(a) + jitter, r * std::cos(a), 0.05f * float(j)});
        }
    for (int j = 0; j < along; ++j)
        for (int i = 0; i < around; ++i) {
            const int a = j * around + i, b = j * around + (i + 1) % around;
            if ((i + j) % 7 == 0) {
                polygons.push_back({a, b, b + around});
                polygons.push_back({a, b + around, a + around});
            } else {
                polygons.push_back({a, b, b + around, a + around});
            }
        }
    ASSERT_GT(vertices.size(), 3 * 4096u);
    ASSERT_GT(polygons.size(), 3 * 4096u);

    struct TMaps {
        std::vector<int32_t> Vertices[2], Polygons[2];
        std::vector<uint32_t> Plane;
    } maps[2];
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "one slot" : "eight slots");
        TThreadCruncher* saved = ThreadCruncher;
        TThreadCruncher pool(run == 0 ? 1 : 8);
        ThreadCruncher = &pool;
        auto mesh = MakeMesh(vertices, polygons);
        TKSN_SymmetryCalculator calculator;
        calculator.Start(mesh.get(), 0, 6);
        calculator.FinishWorkIfNecessary();
        ThreadCruncher = saved;
        for (int k = 0; k < 2; ++k) {
            maps[run].Vertices[k].assign(mesh->vertexPartners[k], mesh->vertexPartners[k] + mesh->vertexCount);
            maps[run].Polygons[k].assign(mesh->polygonPartners[k], mesh->polygonPartners[k] + mesh->polygonCount);
        }
        for (int v = 0; v < mesh->vertexCount; ++v)
            maps[run].Plane.push_back(mesh->VertexInfo[v].Flags & QORVertex_SymmetryPlane);
        int paired = 0, onPlane = 0, polygonPairs = 0;
        for (int v = 0; v < mesh->vertexCount; ++v) {
            paired += mesh->vertexPartners[0][v] != v || mesh->vertexPartners[1][v] != v;
            onPlane += maps[run].Plane[size_t(v)] != 0;
        }
        for (int p = 0; p < mesh->polygonCount; ++p) polygonPairs += mesh->polygonPartners[0][p] != p;
        EXPECT_GT(paired, mesh->vertexCount / 2);
        EXPECT_GT(onPlane, 0);
        EXPECT_GT(polygonPairs, mesh->polygonCount / 4);
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(maps[0].Vertices[k] == maps[1].Vertices[k]) << "vertex map " << k;
        EXPECT_TRUE(maps[0].Polygons[k] == maps[1].Polygons[k]) << "polygon map " << k;
    }
    EXPECT_TRUE(maps[0].Plane == maps[1].Plane);
}

// The polygon pairing rule as first written, asking the mesh for every pair of
// corners: the pairing reads the corners from a copy, which must not change
// which polygon is found.
int PairByEveryCorner(TKSN_MeshRoot* mesh, int polygon, bool second)
{
    const int n = mesh->vGetPolyN(polygon);
    const int32_t* forward = mesh->vertexPartners[second ? 1 : 0];
    const int32_t* back = mesh->vertexPartners[second ? 0 : 1];
    if (n <= 0 || !forward || !back || mesh->vertexPolygons.GetRowCount() != mesh->vertexCount) return polygon;
    const int vcount = mesh->vertexCount;
    for (int c = 0; c < n; ++c) {
        const int v = mesh->vGetPolyV(polygon, c);
        if (v < 0 || v >= vcount) continue;
        const int m = forward[v];
        if (m == v || m < 0 || m >= vcount) continue;
        const int* row = mesh->vertexPolygons[m];
        for (int k = 1; k <= row[0]; ++k) {
            const int q = row[k];
            if (q == polygon || mesh->vGetPolyN(q) != n) continue;
            int pairs = 0;
            for (int a = 0; a < n; ++a)
                for (int b = 0; b < n; ++b) {
                    const int qv = mesh->vGetPolyV(q, b);
                    if (qv >= 0 && qv < vcount && mesh->vGetPolyV(polygon, a) == back[qv]) ++pairs;
                }
            if (pairs == n) return q;
        }
    }
    return polygon;
}

TEST_F(SymmetryFixture, PolygonPairingFollowsTheCornerRuleForEverySize)
{
    // Fans of 3 to 40 corners on the positive side, each mirrored, plus one
    // without a mirror, a pair with a repeated corner and a pair whose mirror
    // has a corner more; the largest fans go past any small-polygon path.
    std::vector<Vec3> vertices;
    std::vector<std::vector<int>> polygons;
    auto fan = [&](int n, float y, float xScale, bool mirrored) {
        std::vector<int> corners;
        for (int k = 0; k < n; ++k) {
            const float a = float(M_PI) * float(k) / float(n);
            const float x = (0.5f + 0.4f * std::sin(a)) * xScale;
            corners.push_back(int(vertices.size()));
            vertices.push_back({mirrored ? -x : x, y + 0.4f * std::cos(a), 0.1f * float(k % 3)});
        }
        if (mirrored) std::reverse(corners.begin(), corners.end());
        return corners;
    };
    float y = 0.0f;
    for (int n : {3, 4, 5, 8, 15, 16, 17, 40}) {
        polygons.push_back(fan(n, y, 1.0f, false));
        polygons.push_back(fan(n, y, 1.0f, true));
        y += 1.0f;
    }
    polygons.push_back(fan(6, y, 1.3f, false));   // no mirror
    y += 1.0f;
    std::vector<int> repeated = fan(5, y, 1.0f, false), repeatedMirror = fan(5, y, 1.0f, true);
    repeated.push_back(repeated[1]);
    repeatedMirror.push_back(repeatedMirror[3]);
    polygons.push_back(repeated);
    polygons.push_back(repeatedMirror);
    y += 1.0f;
    std::vector<int> longer = fan(4, y, 1.0f, false);
    polygons.push_back(longer);
    std::vector<int> longerMirror = fan(4, y, 1.0f, true);
    longerMirror.push_back(longerMirror[0]);
    polygons.push_back(longerMirror);

    for (int slots : {1, 8}) {
        SCOPED_TRACE(slots);
        TThreadCruncher* saved = ThreadCruncher;
        TThreadCruncher pool(slots);
        ThreadCruncher = &pool;
        auto mesh = MakeMesh(vertices, polygons);
        TKSN_SymmetryCalculator calculator;
        calculator.Start(mesh.get(), 0, 6);
        calculator.FinishWorkIfNecessary();
        ThreadCruncher = saved;
        int mirrored = 0;
        for (int p = 0; p < mesh->polygonCount; ++p) {
            SCOPED_TRACE("polygon " + std::to_string(p));
            for (int k = 0; k < 2; ++k) {
                const int expected = PairByEveryCorner(mesh.get(), p, k == 1);
                EXPECT_EQ(mesh->polygonPartners[k][p], expected);
                EXPECT_EQ(GetBestSymmetricPolygon(mesh.get(), p, k == 1), expected);
                mirrored += expected != p;
            }
        }
        // Both fans of every size find each other; a repeated corner counts
        // twice on both sides, which the rule does not take for a pair.
        EXPECT_EQ(mirrored, 2 * 8);
    }
}

// The shared test cube, n × n quads a face, in three variations: each face
// with vertices of its own (every edge vertex then has a twin at the very
// same place), the top face (z = 0.5) left out, and every 13th vertex moved by
// a third of the spacing towards the middle (no exact partner). Specks adds
// three tiny closed shapes near the middle: one on the positive side and two
// mirror images of it, 1e-8 and then 5e-9 off (both within the search's
// near-exact limit, so the first one ends its cell's scan).
struct TCubeOptions {
    int Divisions = 8;
    bool Twins = false;
    bool Open = false;
    bool Nudged = false;
    bool Specks = false;
};

std::unique_ptr<TKSN_Mesh> MakeDividedCube(const TCubeOptions& o)
{
    const TKsnCube cube = KsnMakeCube(o.Divisions);
    const size_t perFace = size_t(o.Divisions) * size_t(o.Divisions);
    std::vector<Vec3> vertices;
    std::vector<std::vector<int>> polygons;
    std::map<std::pair<size_t, int>, int> copies;   // (face, cube vertex) → vertex
    for (size_t q = 0; q < cube.Quads.size() / 4; ++q) {
        const size_t face = q / perFace;
        if (o.Open && face == 5) continue;
        std::vector<int> polygon;
        for (size_t k = 0; k < 4; ++k) {
            const int v = cube.Quads[4 * q + k];
            const auto key = std::make_pair(o.Twins ? face : 0, v);
            auto found = copies.find(key);
            if (found == copies.end()) {
                found = copies.emplace(key, int(vertices.size())).first;
                vertices.push_back({cube.Positions[3 * size_t(v)], cube.Positions[3 * size_t(v) + 1],
                                    cube.Positions[3 * size_t(v) + 2]});
            }
            polygon.push_back(found->second);
        }
        polygons.push_back(polygon);
    }
    if (o.Nudged)
        for (size_t k = 0; k < vertices.size(); k += 13)
            for (float& c : vertices[k]) c += (1.0f / 3.0f) / float(o.Divisions) * (c > 0 ? -1.0f : 1.0f);
    if (o.Specks)
        for (const Vec3 speck : {Vec3{0.001f, 0, 0}, Vec3{-0.001f, 0, 1e-8f}, Vec3{-0.001f, 0, 5e-9f}}) {
            // Closed (a flat tetrahedron): an open edge would weigh the neighbourhoods in.
            const int first = int(vertices.size());
            for (const float y : {0.0005f, 0.0006f})
                for (const float z : {0.0003f, 0.0004f}) vertices.push_back({speck[0], y, z + speck[2]});
            for (const std::vector<int>& face : {std::vector<int>{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}})
                polygons.push_back({first + face[0], first + face[1], first + face[2]});
        }
    return MakeMesh(vertices, polygons);
}

// The grid of mirrored positions only narrows the search: every map equals
// the one the whole scan gives, for meshes whose vertices crowd the search
// cells (a divided cube's end faces), exact twins whose scan order decides,
// open edges (their score weighs the neighbourhood too), vertices without an
// exact partner, an offset plane, and each axis.
TEST_F(SymmetryFixture, TheNarrowedSearchPairsExactlyAsTheWholeScan)
{
    struct Case {
        const char* name;
        TCubeOptions cube;
        int axis;
        float offset;
        float precision;
    } cases[] = {
        {"crowded end faces", {40, false, false, false}, 0, 0.0f, 6},
        {"twins along every edge", {24, true, false, false}, 0, 0.0f, 6},
        {"open top, nudged, axis z", {24, false, true, true}, 2, 0.0f, 6},
        {"open twins, nudged, axis y", {20, true, true, true}, 1, 0.0f, 4},
        {"plane off the middle", {16, false, false, true}, 0, 0.125f, 6},
        {"loose precision", {16, true, false, true}, 0, 0.0f, 3},
        {"near-exact specks", {16, false, false, false, true}, 0, 0.0f, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct TMaps {
            std::vector<int32_t> Vertices[2], Polygons[2];
            std::vector<uint32_t> Plane;
        } maps[2];
        for (int run = 0; run < 2; ++run) {
            TKSN_SymmetryCalculator::IndexedSearch = run == 1;
            auto mesh = MakeDividedCube(c.cube);
            mesh->symmetryOffset = c.offset;
            TKSN_SymmetryCalculator calculator;
            calculator.Start(mesh.get(), c.axis, c.precision);
            calculator.FinishWorkIfNecessary();
            for (int k = 0; k < 2; ++k) {
                maps[run].Vertices[k].assign(mesh->vertexPartners[k], mesh->vertexPartners[k] + mesh->vertexCount);
                maps[run].Polygons[k].assign(mesh->polygonPartners[k],
                                             mesh->polygonPartners[k] + mesh->polygonCount);
            }
            for (int v = 0; v < mesh->vertexCount; ++v)
                maps[run].Plane.push_back(mesh->VertexInfo[v].Flags & QORVertex_SymmetryPlane);
        }
        TKSN_SymmetryCalculator::IndexedSearch = true;
        int paired = 0;
        for (size_t v = 0; v < maps[0].Vertices[0].size(); ++v)
            paired += maps[0].Vertices[0][v] != int(v) || maps[0].Vertices[1][v] != int(v);
        EXPECT_GT(paired, int(maps[0].Vertices[0].size()) / 2) << "the case pairs most vertices";
        for (int k = 0; k < 2; ++k) {
            EXPECT_TRUE(maps[0].Vertices[k] == maps[1].Vertices[k]) << "vertex map " << k;
            EXPECT_TRUE(maps[0].Polygons[k] == maps[1].Polygons[k]) << "polygon map " << k;
        }
        EXPECT_TRUE(maps[0].Plane == maps[1].Plane);
        if (c.cube.Specks) {
            const size_t plus = maps[1].Vertices[0].size() - 12;
            EXPECT_EQ(maps[1].Vertices[0][plus], int(plus + 4)) << "the first near-exact mirror ends the scan";
        }
    }
}

TEST(SymmetryOffsets, CentreFirstListStartsAtTheCentreAndGrowsOutward)
{
    CentreFirst_Init(2, 2);
    ASSERT_EQ(CentreFirst_PointList.Count(), 25);
    EXPECT_EQ(CentreFirst_PointList[0]->dx, 0);
    EXPECT_EQ(CentreFirst_PointList[0]->dy, 0);
    for (int i = 1; i < CentreFirst_PointList.Count(); ++i)
        EXPECT_LE(TQORStaticList_CompareDistanceFromCentrePoints(CentreFirst_PointList[i - 1], CentreFirst_PointList[i]),
                  0);
}

// ---------------------------------------------------------------------------
// Morph symmetry on the box
// ---------------------------------------------------------------------------

class MorphSymmetryFixture : public SymmetryFixture {
protected:
    void SetUp() override
    {
        SymmetryFixture::SetUp();
        mesh = MakeMesh(BoxVertices(0.0f), BoxPolygons());
        morph = mesh->CreateMorph(mesh->MorphTree);
        morph->SetName("Test");
        // Negative side: distinct deltas; positive side: others; centre: an x push.
        for (int v = 0; v < 12; ++v) {
            float* d = morph->GetVertex(v);
            const int column = v / 4;
            d[0] = column == 0 ? -0.1f * float(v + 1) : column == 2 ? 0.05f * float(v) : 0.3f;
            d[1] = 0.01f * float(v);
            d[2] = column == 2 ? 0.5f : 0.2f;
        }
    }
    std::array<float, 3> Delta(int v) { return {morph->GetVertex(v)[0], morph->GetVertex(v)[1], morph->GetVertex(v)[2]}; }

    std::unique_ptr<TKSN_Mesh> mesh;
    TKSN_Morph* morph = nullptr;
};

TEST_F(MorphSymmetryFixture, MakeSymmetricMirrorsTheGivingSideAndPinsTheCentreLine)
{
    std::vector<std::array<float, 3>> before;
    for (int v = 0; v < 12; ++v) before.push_back(Delta(v));
    // (The visible-list rebuild derives the hidden bit from the polygons, so
    // the lock stands for both.)
    const int hidden = BoxVertex(2, 1, 1);
    mesh->VertexInfo[hidden].Flags |= QORPoly_Locked;

    mesh->MakeMorphSymmetric(morph, false, false, nullptr, nullptr);
    for (int v = 0; v < 12; ++v) {
        SCOPED_TRACE(v);
        const int column = v / 4;
        const auto d = Delta(v);
        if (column == 1) {
            EXPECT_EQ(d[0], 0.0f);
            EXPECT_EQ(d[1], before[size_t(v)][1]);
        } else if (column == 2 && v != hidden) {
            const auto& source = before[size_t(MirrorOf(v))];
            EXPECT_FLOAT_EQ(d[0], -source[0]);
            EXPECT_FLOAT_EQ(d[1], source[1]);
            EXPECT_FLOAT_EQ(d[2], source[2]);
        } else {
            EXPECT_EQ(d, before[size_t(v)]);   // the giving side, and the hidden vertex
        }
    }
}

TEST_F(MorphSymmetryFixture, MakeSymmetricBlendsBySelectionAndAppliesTheMatrices)
{
    const int target = BoxVertex(2, 0, 0);
    const int source = MirrorOf(target);
    const auto old = Delta(target);
    const auto from = Delta(source);
    struct Case {
        float weight;
        float share;
    };
    for (const Case& c : {Case{0.25f, 0.25f}, Case{1.7f, 1.0f}}) {
        SCOPED_TRACE(c.weight);
        for (int i = 0; i < 3; ++i) morph->GetVertex(target)[i] = old[size_t(i)];
        mesh->VertexInfo[source].Select = c.weight;
        mesh->MakeMorphSymmetric(morph, false, true, nullptr, nullptr);
        const auto d = Delta(target);
        EXPECT_FLOAT_EQ(d[0], c.share * -from[0] + (1 - c.share) * old[0]);
        EXPECT_FLOAT_EQ(d[2], c.share * from[2] + (1 - c.share) * old[2]);
    }

    // A translation before mirroring moves the source, one after moves the result.
    float pre[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
    float post[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 1};
    mesh->MakeMorphSymmetric(morph, false, false, post, pre);
    const auto d = Delta(target);
    EXPECT_FLOAT_EQ(d[0], -(from[0] + 1.0f));
    EXPECT_FLOAT_EQ(d[2], from[2] + 2.0f);
}

TEST_F(MorphSymmetryFixture, BaseVerticesMorphMakesTheBaseShapeSymmetric)
{
    const int target = BoxVertex(2, 1, 0);
    const int centre = BoxVertex(1, 1, 0);
    mesh->baseVertices[3 * MirrorOf(target)] = -1.25f;
    mesh->baseVertices[3 * centre] = 0.001f;
    mesh->MakeMorphSymmetric(mesh->BaseVerticesMorph, false, false, nullptr, nullptr);
    EXPECT_FLOAT_EQ(mesh->baseVertices[3 * target], 1.25f);
    EXPECT_FLOAT_EQ(mesh->baseVertices[3 * centre], 0.001f);
}

TEST_F(MorphSymmetryFixture, SwapExchangesMirroredDeltasOfFullySelectedPairs)
{
    std::vector<std::array<float, 3>> before;
    for (int v = 0; v < 12; ++v) {
        before.push_back(Delta(v));
        mesh->VertexInfo[v].Select = 1.0f;
        mesh->VertexInfo[v].Flags |= 0x2;
    }
    const int locked = BoxVertex(0, 1, 1);
    mesh->VertexInfo[locked].Flags |= QORPoly_Locked;

    mesh->SwapMorphSymmetry(morph);
    for (int v = 0; v < 12; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(mesh->VertexInfo[v].Flags & 0x2u, 0u);
        const auto d = Delta(v);
        const int column = v / 4;
        if (column == 1) {
            EXPECT_EQ(d[0], -before[size_t(v)][0]);   // base x = 0: within 1e-4 of the plane
            EXPECT_EQ(d[2], before[size_t(v)][2]);
        } else if (v == locked || MirrorOf(v) == locked) {
            EXPECT_EQ(d, before[size_t(v)]);
        } else {
            const auto& other = before[size_t(MirrorOf(v))];
            EXPECT_FLOAT_EQ(d[0], -other[0]);
            EXPECT_FLOAT_EQ(d[1], other[1]);
            EXPECT_FLOAT_EQ(d[2], other[2]);
        }
    }
}

}  // namespace SymmetryCalculatorTest
