// Polygon mesh: sizing, accessors, whole-array copies, the raw-build repairs,
// materials, groups and welding.
#include "GeometryTestSupport.h"
#include "QORThreads.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using GeometryTest::MakeMesh;
using GeometryTest::MessageCapture;

// ---------------------------------------------------------------------------
// Sizing and accessors
// ---------------------------------------------------------------------------

TEST(PolyMeshSizing, NewVerticesAreZeroUnselectedAndTheirOwnMasters)
{
    TQORPolyMesh mesh;
    mesh.SetVertexCount(2);
    // Index 3 is the x of vertex 1, as positions take three floats each, so the later check shows
    // that growing keeps the data of vertices already there.
    mesh.baseVertices[3] = 7.0f;
    mesh.VertexInfo[1].Flags = 0x4;
    // A buffer made for the old count of two. After a resize it would be too short to read for
    // four vertices, so SetVertexCount has to leave every slot null.
    mesh.ViewportUVWs[2] = static_cast<float*>(QORalloc(24));
    mesh.SetVertexCount(4);
    EXPECT_EQ(mesh.baseVertices[3], 7.0f);
    EXPECT_EQ(mesh.VertexInfo[1].Flags, 0x4u);
    for (int v = 2; v < 4; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(mesh.baseVertices[3 * v], 0.0f);
        EXPECT_EQ(mesh.VertexInfo[v].Select, 0.0f);
        EXPECT_EQ(mesh.VertexInfo[v].Flags, 0u);
        EXPECT_EQ(mesh.VertexInfo[v].WeldMaster, v);
    }
    for (float* uvw : mesh.ViewportUVWs) EXPECT_EQ(uvw, nullptr);

    // A kept vertex welded to a dropped one becomes its own master.
    mesh.VertexInfo[1].WeldMaster = 3;
    // Master 3 lies outside the remaining range 0 to 1, so keeping it would send a welded lookup
    // past the end of the arrays.
    mesh.SetVertexCount(2);
    EXPECT_EQ(mesh.VertexInfo[1].WeldMaster, 1);
}

TEST(PolyMeshSizing, DroppedPolygonsReturnTheirCornersAndNewOnesStartEmpty)
{
    // Trims the pools first, so that blocks left by earlier tests do not disturb the block count
    // of exactly 1 expected below.
    OptimizePolygonMemory();
    {
        // The inner scope ends the mesh's life before the last check, which looks at what its
        // destructor did to the pool.
        TQORPolyMesh mesh;
        mesh.SetPolygonCount(3);
        EXPECT_EQ(mesh.GetMaxOctreeDepth(), 4);
        // The pools are indexed by corner count, so these three polygons each take one item from
        // PolyPointAllocator[5].
        for (int i = 0; i < 3; ++i) mesh.Polygons[i].SetCount(5);
        TQORQuickMemoryAllocator* pool = PolyPointAllocator[5];
        ASSERT_EQ(pool->GetBlockCount(), 1);
        mesh.SetPolygonCount(1);
        // Three items were taken and the two dropped polygons gave theirs back, so one is still in
        // use: Capacity - 3 + 2 = Capacity - 1.
        EXPECT_EQ(pool->Current->FreeCount, pool->Current->Capacity - 1);
        mesh.PolygonFlags[0] = 0x5;
        mesh.SetPolygonCount(3);
        EXPECT_EQ(mesh.PolygonFlags[0], 0x5u);
        // Slots 1 and 2 held five corners before the shrink. They must come back with no corners
        // and with -1, meaning no material and no group, rather than with their old contents.
        for (int i = 1; i < 3; ++i) {
            EXPECT_EQ(mesh.Polygons[i].Material, -1);
            EXPECT_EQ(mesh.Polygons[i].Group, -1);
            EXPECT_EQ(mesh.Polygons[i].Count, 0);
            EXPECT_EQ(mesh.Polygons[i].Points, nullptr);
            EXPECT_EQ(mesh.PolygonFlags[i], 0u);
        }
    }
    // The destructor trims the pools it emptied.
    EXPECT_EQ(PolyPointAllocator[5]->GetBlockCount(), 0);
}

TEST(PolyMeshSizing, CreateKeepsSeparateNormalsOnlyForAnotherNormalCount)
{
    MessageCapture messages;
    TQORPolyMesh same;
    // The arguments are the counts of vertices, texture vertices, normals and polygons. With 10
    // normals for 10 vertices no separate array is needed.
    same.Create(10, 5, 10, 3);
    EXPECT_EQ(same.SeparateNormals, nullptr);
    EXPECT_TRUE(messages.Boxes.empty());
    EXPECT_EQ(same.tVertexCount, 5);
    // Texture vertices take two floats each, so index 9 is the last of the 5 * 2 values and shows
    // that the array is zeroed to its end.
    EXPECT_EQ(same.tVertices[9], 0.0f);

    TQORPolyMesh other;
    other.Create(10, 5, 12, 3);
    // The mismatch of 12 normals to 10 vertices is reported but not refused: the message appears
    // once and the mesh still gets its own array of 12 normals.
    ASSERT_EQ(messages.Boxes.size(), 1u);
    EXPECT_EQ(messages.Boxes[0], "GetVNCount() != GetVCount() in TQORPolyMesh::Create()");
    EXPECT_NE(other.SeparateNormals, nullptr);
    EXPECT_EQ(other.SeparateNormalCount, 12);
    EXPECT_EQ(other.GetVNCount(), 12);
}

TEST(PolyMeshAccessors, FlagWordsAndWeldedCorners)
{
    // Vertices 2 and 3 share a position and the triangle uses 3, so a lookup through the weld map
    // can be told from a raw one.
    auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}}, {{0, 1, 3}});
    const struct {
        uint32_t flags;
        bool hidden, locked, either;
    } words[] = {{0x1, true, false, true}, {0x4, false, true, true}, {0x5, true, true, true}, {0x2, false, false, false}};
    // Bit 0x1 hides and bit 0x4 locks. The word 0x2 shows that an unrelated bit triggers neither.
    for (const auto& w : words) {
        SCOPED_TRACE(w.flags);
        mesh->PolygonFlags[0] = w.flags;
        EXPECT_EQ(mesh->IsPolyHidden(0), w.hidden);
        EXPECT_EQ(mesh->IsPolyLocked(0), w.locked);
        EXPECT_EQ(mesh->IsPolyLockedOrHidden(0), w.either);
    }
    // Starting from zero lets the last check prove that clearing the custom flag leaves no other
    // bit behind.
    mesh->PolygonFlags[0] = 0;
    mesh->SetCustomPFlagToTrue(0);
    EXPECT_TRUE(mesh->GetCustomPFlag(0));
    mesh->SetCustomPFlagToFalse(0);
    EXPECT_EQ(mesh->PolygonFlags[0], 0u);

    // A master alone changes nothing. vGetPolyV follows it only while Welded is set and
    // IgnoreWelding is not, hence the answers 3, 2 and 3 in turn.
    mesh->VertexInfo[3].WeldMaster = 2;
    EXPECT_EQ(mesh->vGetPolyV(0, 2), 3);
    mesh->Welded = true;
    EXPECT_EQ(mesh->vGetPolyV(0, 2), 2);
    EXPECT_EQ(mesh->vGetPolyVN(0, 2), 3);   // normals never go through the weld map
    mesh->IgnoreWelding = true;
    EXPECT_EQ(mesh->vGetPolyV(0, 2), 3);
}

TEST(PolyMeshAccessors, WholeArrayCopiesRefuseAnotherCount)
{
    auto mesh = MakeMesh({{1, 2, 3}, {4, 5, 6}}, {}, {{0.5f, 0.25f}});
    // Nine floats leave room for the wrong count of 3, and the -1 filling reveals whether a
    // refused copy wrote anything.
    float out[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_FALSE(mesh->GetBaseVertexArray(out, 3));
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_TRUE(mesh->GetBaseVertexArray(out, 2));
    EXPECT_EQ(out[5], 6.0f);
    const float moved[6] = {9, 9, 9, 8, 8, 8};
    // This changes the resolved positions only. The base array keeps 4, 5, 6 for vertex 1, which
    // is why ClearResolvedVertices brings element 3 back from 8 to 4.
    EXPECT_TRUE(mesh->SetResolvedVertexArray(moved, 2));
    EXPECT_EQ(mesh->resolvedVertices[3], 8.0f);
    mesh->ClearResolvedVertices();
    EXPECT_EQ(mesh->resolvedVertices[3], 4.0f);
    // The mesh has one texture vertex, so a count of 2 is refused and the 0.25 read next is still
    // the original value.
    EXPECT_FALSE(mesh->SetTVertexArray(moved, 2));
    EXPECT_TRUE(mesh->GetTVertexArray(out, 1));
    EXPECT_EQ(out[1], 0.25f);
}

// ---------------------------------------------------------------------------
// Raw build
// ---------------------------------------------------------------------------

TEST(PolyMeshRawBuild, IndicesFromOutsideAreMadeSafeBeforeAnythingReadsThem)
{
    MessageCapture messages;
    auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}, {0, 1, 3}});
    // A loader that set a count without corners, and a weld map naming a vertex that is not there.
    mesh->Polygons[2].DestroyPoints();
    // The count is set after DestroyPoints, so the polygon claims three corners while owning none.
    // Code that trusted the count would read through a missing array.
    mesh->Polygons[2].Count = 3;
    mesh->Welded = true;
    // The mesh has vertices 0 to 3, so 42 is out of range. The repair makes vertex 3 its own
    // master.
    mesh->VertexInfo[3].WeldMaster = 42;
    // The repairs must come before the derived tables are built, since those walk the corners.
    // Each of the two repairs puts one message on the panel.
    mesh->AfterRawBuild();
    EXPECT_EQ(mesh->Polygons[2].Count, 0);
    EXPECT_EQ(mesh->VertexInfo[3].WeldMaster, 3);
    EXPECT_EQ(MessageCapture::Panel.size(), 2u);
    // The rebuilt table names vertex 3 from polygon 1 only.
    ASSERT_EQ(mesh->vertexPolygons[3][0], 1);
    // Element 0 of a row is the number of polygons and the indices follow. Polygon 2 named vertex
    // 3 as well, but it was emptied before the table was built.
    EXPECT_EQ(mesh->vertexPolygons[3][1], 1);
    // The bounds run from (0, 0, 0) to (1, 1, 0), which gives a diagonal of sqrt(1 + 1).
    EXPECT_FLOAT_EQ(mesh->boundsDiagonal, std::sqrt(2.0f));
}

// ---------------------------------------------------------------------------
// Materials and groups
// ---------------------------------------------------------------------------

TQORGroup2* AddGroup(TQORPolyMesh& mesh, const char* name)
{
    auto* g = new TQORGroup2();
    // SetName takes a format string, so the name goes in as an argument and a percent sign in it
    // stays literal.
    g->SetName("%s", name);
    // Read before the group is added, the item count equals the position the group is about to
    // get, which is the number a polygon's Group field refers to.
    g->Index = mesh.Groups2->GetItemCount();
    mesh.Groups2->AddItem(g);
    return g;
}

std::vector<int> MapOf(const TQORGroup2* g)
{
    return std::vector<int>(g->Vertices, g->Vertices + g->VertexCount);
}

TEST(PolyMeshRebuild, AnEditRebuildsTheDerivedDataAndTheIdlePassDropsTheSpareTables)
{
    auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}},
                         {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    TQORGroup2* group = AddGroup(*mesh, "Quad");
    mesh->Polygons[1].Group = 0;
    mesh->AfterRawBuild();
    // Asks for the visible polygons before the edit, so that the later check on the lists concerns
    // an edit made after they were in use.
    mesh->GetVisiblePolygonCount();
    // Element 11 is the z of vertex 3. It is written directly, so boundsMax[2] can reach 4 only if
    // EndEditGeometry computes the bounds anew.
    mesh->baseVertices[3 * 3 + 2] = 4.0f;   // a modelling edit moved a vertex

    mesh->BeginEditGeometry();
    mesh->EndEditGeometry();
    EXPECT_EQ(MapOf(group), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(mesh->AreVisibleListsValid());
    EXPECT_EQ(mesh->boundsMax[2], 4.0f);
    // The table has one row for each of the four texture vertices.
    EXPECT_EQ(mesh->TVertexPolygons.GetRowCount(), 4);

    // Builds the neighbour table on request, so that the cleaning pass has both tables to empty.
    mesh->BuildPolygonNeighbors();
    mesh->CleanAllSupplementaryStructures();
    EXPECT_EQ(mesh->TVertexPolygons.GetRowCount(), 0);
    EXPECT_EQ(mesh->PolygonNeighbors.GetRowCount(), 0);
}

TEST(PolyMeshGroups, SeveralWordGroupsLendTheirPolygonsToEveryNamedGroup)
{
    // Vertex 5 belongs to two polygons, which tests that a map lists it once, and vertex 8 belongs
    // to none, so it must not appear in a map.
    auto mesh = MakeMesh(std::vector<std::array<float, 3>>(9, {0, 0, 0}), {{0, 1, 2}, {3, 4, 5}, {5, 6, 7}});
    TQORGroup2* head = AddGroup(*mesh, "Head");
    TQORGroup2* neck = AddGroup(*mesh, "Neck");
    TQORGroup2* both = AddGroup(*mesh, "Head Neck");
    // This group gets a map of its own beforehand. ResolveGroupVertexMaps must leave it alone,
    // even though polygon 2 with vertices 5, 6 and 7 is assigned to the group.
    both->CreateVertexMap(1);
    both->Vertices[0] = 2;
    for (int p = 0; p < 3; ++p) mesh->Polygons[p].Group = int16_t(p);

    mesh->ResolveGroupVertexMaps();
    // Head has 0, 1, 2 from its own polygon and 5, 6, 7 lent by "Head Neck". Neck merges 3, 4, 5
    // with the same three.
    EXPECT_EQ(MapOf(head), (std::vector<int>{0, 1, 2, 5, 6, 7}));
    EXPECT_EQ(MapOf(neck), (std::vector<int>{3, 4, 5, 6, 7}));
    EXPECT_EQ(MapOf(both), (std::vector<int>{2}));   // keeps the map it had
    // Shared: the first group using a vertex has 0, every later one 1.
    for (int e = 0; e < head->VertexCount; ++e) EXPECT_EQ(head->Shared[e], 0);
    // Head comes first and has already used 5, 6 and 7, so only 3 and 4 are new in Neck.
    EXPECT_EQ(std::vector<int>(neck->Shared, neck->Shared + neck->VertexCount), (std::vector<int>{0, 0, 1, 1, 1}));
    EXPECT_EQ(both->Shared[0], 1);
    EXPECT_EQ(head->Weights[0], 1.0f);
}

TEST(PolyMeshGroups, OnlyWholeWordsInAnyCaseLend)
{
    const struct {
        const char* many;
        const char* one;
        bool lends;
    } cases[] = {
        {"Forehead Neck", "Head", false},
        {"Forehead Neck", "Neck", true},
        {"HEAD neck", "head", true},
        {"Forehead Head", "Head", true},   // the whole word comes after a partial one
        {"Head\tArm", "Arm", true},
        {"Heads Neck", "Head", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.many << " / " << c.one);
        auto mesh = MakeMesh(std::vector<std::array<float, 3>>(4, {0, 0, 0}), {{1, 2, 3}});
        // The order fixes the indices: the single-word group becomes 0 and the several-word group
        // 1, which is the one given the polygon below. Vertices in the first group can therefore
        // only be lent ones.
        TQORGroup2* one = AddGroup(*mesh, c.one);
        AddGroup(*mesh, c.many);
        mesh->Polygons[0].Group = 1;
        mesh->ResolveGroupVertexMaps();
        EXPECT_EQ(one->VertexCount, c.lends ? 3 : 0);
    }
}

// A mesh large enough for the group walk to be split over the pool: a strip
// of triangles whose groups change every 7 polygons, so that runs and the
// vertices they share cross the blocks' borders. Each map lists its group's
// vertices once, ascending, and a vertex seen by an earlier group is shared;
// the custom bits end set on exactly the vertices of some group.
TEST(PolyMeshGroups, MapsOfAMeshSplitOverThePoolListEachVertexOnce)
{
    ThreadCruncher_Initialize();
    constexpr int kTriangles = 40000, kGroups = 3;
    // The last triangle is 39999, 40000, 40001, so vertex 40002 is left over.
    const int vertices = kTriangles + 3;   // the last names no polygon
    std::vector<std::vector<int>> polygons;
    for (int t = 0; t < kTriangles; ++t) polygons.push_back({t, t + 1, t + 2});
    auto mesh = MakeMesh(std::vector<std::array<float, 3>>(size_t(vertices), {0, 0, 0}), polygons);
    std::vector<TQORGroup2*> groups;
    for (int g = 0; g < kGroups; ++g) groups.push_back(AddGroup(*mesh, ("Part" + std::to_string(g)).c_str()));
    // Triangles 0 to 6 go to group 0, 7 to 13 to group 1, 14 to 20 to group 2, and 21 starts again
    // at 0. Triangles 6 and 7 both use vertices 7 and 8, so neighbouring runs share two vertices.
    auto groupOf = [](int t) { return (t / 7) % kGroups; };
    for (int t = 0; t < kTriangles; ++t) mesh->Polygons[t].Group = int16_t(groupOf(t));
    // Every vertex starts marked, including the one no polygon names. The walk has to clear old
    // marks, or that vertex would end up looking used.
    for (int v = 0; v < vertices; ++v) mesh->VertexInfo[v].Flags |= QORPoly_Custom;   // stale marks

    mesh->ResolveGroupVertexMaps();
    // A plain single-threaded reference: marking first removes duplicates, and scanning the marks
    // by vertex number gives the ascending order the maps must have.
    std::vector<std::vector<char>> in(kGroups, std::vector<char>(size_t(vertices), 0));
    for (int t = 0; t < kTriangles; ++t)
        for (int v : polygons[size_t(t)]) in[size_t(groupOf(t))][size_t(v)] = 1;
    std::vector<char> claimed(size_t(vertices), 0);
    for (int g = 0; g < kGroups; ++g) {
        SCOPED_TRACE(g);
        std::vector<int> expected;
        for (int v = 0; v < vertices; ++v)
            if (in[size_t(g)][size_t(v)]) expected.push_back(v);
        // This stops the test on a mismatch, because the loop below indexes Shared by the expected
        // size.
        ASSERT_EQ(MapOf(groups[size_t(g)]), expected);
        for (size_t e = 0; e < expected.size(); ++e) {
            // The claim is compared before it is set, and groups are taken in index order, so a
            // vertex reads 0 in its first group and 1 in later ones.
            EXPECT_EQ(groups[size_t(g)]->Shared[e], claimed[size_t(expected[e])]) << "vertex " << expected[e];
            claimed[size_t(expected[e])] = 1;
        }
    }
    for (int v = 0; v < vertices; ++v)
        EXPECT_EQ((mesh->VertexInfo[v].Flags & QORPoly_Custom) != 0, claimed[size_t(v)] != 0) << "vertex " << v;
}

TEST(PolyMeshGroups, FileGroupNamesAreMadeUnique)
{
    // The first holder of a name keeps it, and names are compared without regard to case. A number
    // already taken is skipped, so the second "X" becomes "X (2)". With three equal names the last
    // one gets (1) and the middle one (2), so the numbers do not follow list order.
    const struct {
        std::vector<std::string> before, after;
    } cases[] = {
        {{"Body", "Body", "Body"}, {"Body", "Body (2)", "Body (1)"}},
        {{"a", "A"}, {"a", "A (1)"}},
        {{"Arm", "Leg"}, {"Arm", "Leg"}},
        {{"X", "X (1)", "X"}, {"X", "X (1)", "X (2)"}},
    };
    for (const auto& c : cases) {
        TQORPolyMesh mesh;
        for (const std::string& name : c.before) {
            auto* g = new TQORGroup();
            g->SetName("%s", name.c_str());
            mesh.Groups->Add(g);
        }
        mesh.MakeGroupNamesUnique();
        std::vector<std::string> names;
        for (int i = 0; i < mesh.Groups->Count(); ++i) names.push_back((*mesh.Groups)[i]->GetName());
        EXPECT_EQ(names, c.after);
    }
}

TEST(PolyMeshMaterials, FindByExactNameOrIgnoringCase)
{
    TQORPolyMesh mesh;
    for (const char* name : {"Skin", "Eyes"}) {
        auto* m = new TQORMaterial();
        m->SetName("%s", name);
        m->SecondName = std::string(name) + "2";
        mesh.Materials->AddItem(m);
    }
    // FindMaterial compares the exact name, while FindMaterialIndex ignores case and returns -1
    // when nothing matches.
    EXPECT_EQ(mesh.FindMaterial("skin"), nullptr);
    ASSERT_NE(mesh.FindMaterial("Skin"), nullptr);
    EXPECT_STREQ(mesh.FindMaterial("Eyes")->GetName(), "Eyes");
    EXPECT_EQ(mesh.FindMaterialIndex("skin"), 0);
    EXPECT_EQ(mesh.FindMaterialIndex("EYES"), 1);
    // A second argument must match SecondName too, also ignoring case. "Other" fails below
    // although the first name fits.
    EXPECT_EQ(mesh.FindMaterialIndex("eyes", "EYES2"), 1);
    EXPECT_EQ(mesh.FindMaterialIndex("eyes", "Other"), -1);
    EXPECT_EQ(mesh.FindMaterialIndex("Hair"), -1);
}

// ---------------------------------------------------------------------------
// Welding
// ---------------------------------------------------------------------------

// Two triangles whose shared edge is stored twice: vertices 3 and 4 sit on 1 and 2.
std::unique_ptr<TQORPolyMesh> WeldedPair()
{
    // The second triangle stores corners 3, 5, 4, which read as 1, 5, 2 through the weld map.
    auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {3, 5, 4}});
    mesh->VertexInfo[3].WeldMaster = 1;
    mesh->VertexInfo[4].WeldMaster = 2;
    mesh->Welded = true;
    return mesh;
}

TEST(PolyMeshWelding, MakingTheWeldPermanentLeavesEveryVertexLookupUnchanged)
{
    auto mesh = WeldedPair();
    std::vector<int> before;
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < 3; ++k) before.push_back(mesh->vGetPolyV(p, k));
    // The lookups recorded above are 0, 1, 2, 1, 5, 2. The masters are written into the corners
    // themselves, so the same answers come back with Welded off. Vertices 3 and 4 stay in the
    // arrays, unused by any polygon.
    mesh->MakeWeldingpermanent();
    EXPECT_FALSE(mesh->Welded);
    std::vector<int> after, raw;
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < 3; ++k) {
            after.push_back(mesh->vGetPolyV(p, k));
            raw.push_back(mesh->Polygons[p].Points[k].V);
        }
    EXPECT_EQ(after, before);
    EXPECT_EQ(raw, before);
    EXPECT_EQ(mesh->VertexInfo[3].WeldMaster, 1);   // inert now, but kept
    EXPECT_EQ(mesh->vertexCount, 6);
}

TEST(PolyMeshWelding, DuplicatesFollowTheirMastersOnlyWhileWelded)
{
    auto mesh = WeldedPair();
    // Only the master's z is changed. UpdateWeldedVertices copies both position and flags from
    // master 1 to duplicate 3.
    mesh->baseVertices[3 * 1 + 2] = 5.0f;
    mesh->VertexInfo[1].Flags = 0x1;
    mesh->UpdateWeldedVertices();
    EXPECT_EQ(mesh->baseVertices[3 * 3 + 2], 5.0f);
    EXPECT_EQ(mesh->VertexInfo[3].Flags, 0x1u);

    // Vertex 4 still names 2 as its master, but with Welded off the update copies nothing, so its
    // z stays 0 while the master's is 9.
    mesh->Welded = false;
    mesh->baseVertices[3 * 2 + 2] = 9.0f;
    mesh->UpdateWeldedVertices();
    EXPECT_EQ(mesh->baseVertices[3 * 4 + 2], 0.0f);
}

TEST(PolyMeshWelding, UnweldMovesDuplicatesToTheirMastersAndFreesThem)
{
    auto mesh = WeldedPair();
    // Moves master 2 without updating its duplicate. Unweld has to copy the position to vertex 4
    // before it resets the masters, or the joined edge would come apart.
    mesh->baseVertices[3 * 2 + 0] = 0.5f;
    mesh->Unweld();
    EXPECT_FALSE(mesh->Welded);
    EXPECT_EQ(mesh->baseVertices[3 * 4 + 0], 0.5f);
    for (int v = 0; v < mesh->vertexCount; ++v) EXPECT_EQ(mesh->VertexInfo[v].WeldMaster, v);
    EXPECT_EQ(mesh->vGetPolyV(1, 0), 3);
    // The first element is a count: after unwelding, vertex 3 is listed under its own number
    // again, with one polygon.
    EXPECT_EQ(mesh->vertexPolygons[3][0], 1);
}

}  // namespace
