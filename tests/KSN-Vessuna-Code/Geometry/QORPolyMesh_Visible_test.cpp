// Polygon mesh visible lists, layer masks and texture-coordinate utilities.
#include "GeometryTestSupport.h"
#include "QORPolyMesh_Visible.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

using GeometryTest::MakeMesh;

// Copies the array as it stands and does not ask for a rebuild, so a count query or
// BuildVisiblePolygons() has to come first.
std::vector<int> VisiblePolygons(const TQORPolyMesh& mesh)
{
    return std::vector<int>(mesh.visiblePolygons, mesh.visiblePolygons + mesh.visiblePolygonCount);
}

// Needs up-to-date lists in the same way as VisiblePolygons().
std::vector<int> VisibleVertices(const TQORPolyMesh& mesh)
{
    return std::vector<int>(mesh.visibleVertices, mesh.visibleVertices + mesh.visibleVertexCount);
}

// Four triangles over vertices 0..5 (vertex 6 unused): 0 (0,1,2), 1 (1,2,3),
// 2 (3,4,5), 3 (0,4,5), with layer masks 0x1, 0x2, 0x4, 0x8.
std::unique_ptr<TQORPolyMesh> MakeStrip()
{
    auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {5, 5, 5}},
                         {{0, 1, 2}, {1, 2, 3}, {3, 4, 5}, {0, 4, 5}});
    // One bit per polygon, so a combined mask tells exactly which polygons went into it.
    for (int p = 0; p < 4; ++p) mesh->Polygons[p].LayerFlags = 1u << p;
    mesh->BuildVertexPolygons();
    return mesh;
}

// Adds materials so that polygon material indices 0 to count - 1 name existing entries.
void AddMaterials(TQORPolyMesh& mesh, int count)
{
    for (int i = 0; i < count; ++i) {
        auto* m = new TQORMaterial();
        m->SetName("m%d", i);
        mesh.Materials->AddItem(m);
    }
}

TEST(PolyMeshVisible, HiddenPolygonsAndTheirOnlyVerticesDropOut)
{
    struct Case {
        const char* name;
        std::vector<int> hidden;
        std::vector<int> polygons, vertices;
        uint32_t visibleMask, usedMask;
    };
    // The visible mask joins the layers of visible polygons only: hiding polygon 1 takes 0x2 out
    // of 0xF and leaves 0xD. The used mask still includes hidden polygons, but is 0 once nothing
    // is visible. With 0 and 1 hidden, vertices 1 and 2 lose their last visible user, while 0
    // stays through polygon 3 and 3 through polygon 2.
    const std::vector<Case> cases = {
        {"nothing hidden", {}, {0, 1, 2, 3}, {0, 1, 2, 3, 4, 5}, 0xF, 0xF},
        // Vertex 3 is shared by hidden polygon 1 and visible polygon 2.
        {"one hidden", {1}, {0, 2, 3}, {0, 1, 2, 3, 4, 5}, 0xD, 0xF},
        {"two hidden", {0, 1}, {2, 3}, {0, 3, 4, 5}, 0xC, 0xF},
        {"all hidden", {0, 1, 2, 3}, {}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = MakeStrip();
        // A stale hidden bit on a vertex is overwritten.
        mesh->VertexInfo[0].Flags = QORPoly_Hidden;
        for (int p : c.hidden) mesh->PolygonFlags[p] = QORPoly_Hidden;
        // Asking for the count brings the lists and masks up to date, so it has to come before the
        // checks that read them directly.
        EXPECT_EQ(mesh->GetVisiblePolygonCount(), int(c.polygons.size()));
        EXPECT_EQ(VisiblePolygons(*mesh), c.polygons);
        EXPECT_EQ(VisibleVertices(*mesh), c.vertices);
        EXPECT_EQ(mesh->VisibleLayerMask, c.visibleMask);
        EXPECT_EQ(mesh->UsedLayerMask, c.usedMask);
        EXPECT_TRUE(mesh->VertexInfo[6].Flags & QORPoly_Hidden);   // used by no polygon
        for (int v : c.vertices) EXPECT_FALSE(mesh->VertexInfo[v].Flags & QORPoly_Hidden);
    }
}

// Vertex 6, used by no polygon, a copy welded onto vertex 0: the
// polygons use the masters, and each copy shows (or hides) with its master,
// rebuild after rebuild; the lists name only what polygons use. Unwelded or
// with the weld suspended, a copy is hidden as any unused vertex.
TEST(PolyMeshVisible, AWeldedCopyTakesItsMastersHiddenBit)
{
    struct Case {
        const char* name;
        bool welded, ignoreWelding;
        std::vector<int> hidden, hiddenVertices;
    };
    // Polygons 0 and 3 are the only users of vertex 0, so hiding both hides the master, and copy 6
    // has to follow it.
    const std::vector<Case> cases = {
        {"welded", true, false, {}, {}},
        {"welded, master hidden", true, false, {0, 3}, {0, 6}},
        {"unwelded", false, false, {}, {6}},
        {"weld suspended", true, true, {}, {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = MakeStrip();
        mesh->VertexInfo[6].WeldMaster = 0;
        mesh->Welded = c.welded;
        mesh->IgnoreWelding = c.ignoreWelding;
        // MakeStrip() built the vertex table before the weld was set, so it is built again with
        // the weld in place.
        mesh->BuildVertexPolygons();
        for (int p : c.hidden) mesh->PolygonFlags[p] = QORPoly_Hidden;
        // The first build leaves its hidden bits in the vertex flags. The second must reach the
        // same result from them, without taking the copy's old bit as input.
        for (int round = 0; round < 2; ++round) {
            mesh->BuildVisiblePolygons(false);
            std::vector<int> hidden;
            for (int v = 0; v < 7; ++v)
                if (mesh->VertexInfo[v].Flags & QORPoly_Hidden) hidden.push_back(v);
            EXPECT_EQ(hidden, c.hiddenVertices) << round;
            // Even when the copy is shown, it stays out of the list, because the polygons refer to
            // its master.
            for (int v : VisibleVertices(*mesh)) EXPECT_NE(v, 6);
        }
    }
}

TEST(PolyMeshVisible, AllMakesEverythingVisible)
{
    auto mesh = MakeStrip();
    mesh->PolygonFlags[1] = QORPoly_Hidden;
    // The locked bit is there to prove that only the hidden bit gets cleared.
    mesh->VertexInfo[6].Flags = QORPoly_Hidden | QORPoly_Locked;
    mesh->BuildVisiblePolygons(true);
    EXPECT_EQ(VisiblePolygons(*mesh), (std::vector<int>{0, 1, 2, 3}));
    // Vertex 6 is listed here although no polygon uses it, unlike in a build that goes by polygon
    // visibility.
    EXPECT_EQ(VisibleVertices(*mesh), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(mesh->VertexInfo[6].Flags, uint32_t(QORPoly_Locked));
    EXPECT_EQ(mesh->VisibleLayerMask, 0xFu);
    EXPECT_EQ(mesh->UsedLayerMask, 0xFu);
    EXPECT_TRUE(mesh->AreVisibleListsValid());
}

TEST(PolyMeshVisible, VisiblePolygonsAreGroupedByMaterial)
{
    struct Case {
        const char* name;
        std::vector<int> materials;
        std::vector<int> hidden;
        std::vector<int> expected;
    };
    // Polygons without a material (-1) come first, then material 0, then 1, each group in index
    // order: {1, -1, 0, 1} gives polygon 1, then 2, then 0 and 3. An index with no material behind
    // it, such as 5, turns grouping off for the whole list; otherwise polygon 2 would come before
    // 0.
    const std::vector<Case> cases = {
        {"none first, stable within a material", {1, -1, 0, 1}, {}, {1, 2, 0, 3}},
        {"hidden polygons are left out", {1, -1, 0, 1}, {2}, {1, 0, 3}},
        {"unknown material keeps index order", {1, 5, 0, 1}, {}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = MakeStrip();
        // Two materials make 0 and 1 valid and leave 5 unknown.
        AddMaterials(*mesh, 2);
        for (size_t p = 0; p < c.materials.size(); ++p) mesh->Polygons[p].Material = int16_t(c.materials[p]);
        for (int p : c.hidden) mesh->PolygonFlags[p] = QORPoly_Hidden;
        mesh->BuildVisiblePolygons(false);
        EXPECT_EQ(VisiblePolygons(*mesh), c.expected);
    }
}

TEST(PolyMeshVisible, ListsFollowAStaleVertexTableAndAPolygonWithoutCorners)
{
    auto mesh = MakeStrip();
    // Its former vertices 1, 2 and 3 are still used by polygons 0 and 2, so the count below stays
    // at 6.
    mesh->Polygons[1].SetCount(0);   // visible, but places no vertex
    mesh->vertexPolygons.Clean();    // as after a resize: no rows for the vertices
    EXPECT_EQ(mesh->GetVisibleVertexCount(), 6);
    EXPECT_EQ(VisiblePolygons(*mesh), (std::vector<int>{0, 1, 2, 3}));
    // The polygon list must hold real indices even though the vertex table had no rows to build
    // from.
    for (int p : VisiblePolygons(*mesh)) {
        EXPECT_GE(p, 0);
        EXPECT_LT(p, mesh->polygonCount);
    }
}

TEST(PolyMeshTextureCoordinates, FixUVMappingRepairsIndicesAndNumbers)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}},
                         {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    // The arrays are flat: element 4 is the y of vertex 1, element 11 the z of vertex 3, and
    // element 3 of tVertices the v of texture vertex 1.
    mesh->baseVertices[4] = nan;
    mesh->baseVertices[11] = -inf;
    mesh->tVertices[3] = inf;
    // A corner without a valid vertex cannot be repaired and is dropped, while a bad texture index
    // is only reset to 0.
    mesh->Polygons[0].Points[1].V = 10;   // names no vertex of the 4
    mesh->Polygons[0].Points[2].VT = 7;
    mesh->Polygons[1].Points[0].VT = -1;
    // Kept to show that dropping a corner shortens the array in place and does not allocate a new
    // one.
    TQORPolygonPoint* array = mesh->Polygons[0].Points;

    mesh->FixUVMapping();
    EXPECT_EQ(mesh->baseVertices[4], 0.0f);
    EXPECT_EQ(mesh->baseVertices[11], 0.0f);
    EXPECT_EQ(mesh->tVertices[3], 0.0f);
    const TQORPolygon& p = mesh->Polygons[0];
    // The old corner 2 has moved down into place 1, bringing vertex 2 with it.
    ASSERT_EQ(p.Count, 2);
    EXPECT_EQ(p.Points, array);   // the array keeps its pool slot
    EXPECT_EQ(p.Points[0].V, 0);
    EXPECT_EQ(p.Points[0].VT, 0);
    EXPECT_EQ(p.Points[1].V, 2);
    EXPECT_EQ(p.Points[1].VT, 0);   // 7 was out of range
    EXPECT_EQ(mesh->Polygons[1].Points[0].VT, 0);

    // Without texture vertices a missing one stays missing.
    auto bare = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    // With no texture vertices there is no entry 0 to fall back on, so the bad index becomes -1.
    bare->Polygons[0].Points[0].VT = 4;
    bare->FixUVMapping();
    EXPECT_EQ(bare->Polygons[0].Points[0].VT, -1);
    EXPECT_EQ(bare->Polygons[0].Points[1].VT, -1);
}

TEST(PolyMeshTextureCoordinates, NormalizeUVsFillsTheUnitSquareWithTheMargin)
{
    auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {{0.2f, 0.5f}, {0.6f, 0.7f}, {0.4f, 0.6f}});
    const float margin[2] = {0.01f, 0.01f};
    mesh->NormalizeUVs(margin, false);
    // The u values run from 0.2 to 0.6; a margin of 0.01 on both sides makes the extent 0.42. The
    // smallest u lands at 0.01 / 0.42 and the largest at 0.41 / 0.42. In v the extent is 0.2 +
    // 0.02 = 0.22.
    EXPECT_NEAR(mesh->tVertices[0], 0.01f / 0.42f, 1e-6f);   // ≈ 0.0238
    EXPECT_NEAR(mesh->tVertices[2], 0.41f / 0.42f, 1e-6f);   // ≈ 0.9762
    EXPECT_NEAR(mesh->tVertices[1], 0.01f / 0.22f, 1e-6f);   // ≈ 0.0455
    EXPECT_NEAR(mesh->tVertices[3], 0.21f / 0.22f, 1e-6f);
    // The middle u, 0.4, lies 0.21 from the widened lower edge, and 0.21 / 0.42 is one half.
    EXPECT_NEAR(mesh->tVertices[4], 0.5f, 1e-6f);

    // One shared u: the extent is twice the margin, or 1 without a margin.
    struct Case {
        float margin;
        float expectedU;
    };
    // With the margin, u becomes 0.01 / 0.02 = 0.5. Without it the extent would be 0, so 1 takes
    // its place to avoid dividing by zero, and u becomes 0 / 1 = 0.
    for (const Case& c : {Case{0.01f, 0.5f}, Case{0.0f, 0.0f}}) {
        SCOPED_TRACE(c.margin);
        auto flat =
            MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {{0.3f, 0.1f}, {0.3f, 0.9f}, {0.3f, 0.5f}});
        const float m[2] = {c.margin, c.margin};
        flat->NormalizeUVs(m, false);
        for (int t = 0; t < 3; ++t) EXPECT_NEAR(flat->tVertices[2 * t], c.expectedU, 1e-5f);
    }
}

TEST(PolyMeshTextureCoordinates, NormalizeUVsMarkedOnly)
{
    // Polygon 0 uses texture vertices 0, 1, 2; polygon 1 uses 2, 3, 4.
    auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 2, 0}}, {{0, 1, 2}, {2, 3, 4}},
                         {{0.1f, 0.1f}, {0.3f, 0.1f}, {0.1f, 0.3f}, {0.5f, 0.5f}, {0.9f, 0.9f}});
    // A copy for exact comparison: texture vertices that are not chosen must keep their very
    // values, not just close ones.
    const std::vector<float> before(mesh->tVertices, mesh->tVertices + 10);
    const float zero[2] = {0.0f, 0.0f};
    mesh->NormalizeUVs(zero, true);   // nothing marked
    EXPECT_EQ(std::vector<float>(mesh->tVertices, mesh->tVertices + 10), before);

    // Polygon 0 marked: texture vertex 2 follows polygon 1 (the last user), so
    // only 0 and 1 are chosen; they span u 0.1..0.3 and share v 0.1.
    mesh->PolygonFlags[0] = QORPoly_Custom;
    mesh->NormalizeUVs(zero, true);
    // In u the extent is 0.2, so 0.1 maps to 0 and 0.3 to 1. The shared v has no extent and maps
    // to 0.
    EXPECT_FLOAT_EQ(mesh->tVertices[0], 0.0f);
    EXPECT_FLOAT_EQ(mesh->tVertices[2], 1.0f);
    EXPECT_FLOAT_EQ(mesh->tVertices[1], 0.0f);
    // Elements 4 to 9 are texture vertices 2 to 4, which belong to the unmarked polygon 1.
    for (int i = 4; i < 10; ++i) EXPECT_EQ(mesh->tVertices[i], before[size_t(i)]);
}

TEST(PolyMeshTextureCoordinates, SetActiveUVWsKeepsShownViewportsOnly)
{
    auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    // Only viewport 0 counts as shown. The query is not stored through the mesh, so the null call
    // further down also keeps it from reaching later tests.
    KSN_SetViewportShownQuery([](int viewport) { return viewport == 0; });
    // Viewport 0 keeps its array when 1 becomes active, because it is shown. Viewport 1 is not
    // shown and loses its array when 3 takes over.
    for (int j : {0, 1, 3}) mesh->SetActiveUVWs(j);
    EXPECT_NE(mesh->ViewportUVWs[3], nullptr);
    EXPECT_NE(mesh->ViewportUVWs[0], nullptr);
    EXPECT_EQ(mesh->ViewportUVWs[1], nullptr);   // freed when 3 became active
    // Puts an array back by hand so that the next switch has two to free, 1 and 3. It comes from
    // QORalloc because the mesh is the one to free it.
    mesh->ViewportUVWs[1] = static_cast<float*>(QORalloc(36));

    float* kept = mesh->ViewportUVWs[0];
    mesh->SetActiveUVWs(2);
    // The same address shows that a shown viewport's array is kept and not freed and allocated
    // again.
    EXPECT_EQ(mesh->ViewportUVWs[0], kept);
    EXPECT_NE(mesh->ViewportUVWs[2], nullptr);
    EXPECT_EQ(mesh->ViewportUVWs[1], nullptr);
    EXPECT_EQ(mesh->ViewportUVWs[3], nullptr);

    // Without an answer from the shell only the active viewport keeps its array.
    KSN_SetViewportShownQuery(nullptr);
    // Viewport 2 is already active, yet the call must still drop arrays that no longer qualify,
    // here that of viewport 0.
    mesh->SetActiveUVWs(2);
    EXPECT_EQ(mesh->ViewportUVWs[0], nullptr);
    EXPECT_NE(mesh->ViewportUVWs[2], nullptr);
}

}  // namespace
