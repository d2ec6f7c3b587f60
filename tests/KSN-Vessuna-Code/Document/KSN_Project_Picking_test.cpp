// Picking, the click check, the vertex-culling front end over the real
// culler thread, the octree filters and the affected-objects stencil. The
// viewports get an orthographic identity view: world x and y are the
// normalised viewport coordinates and depth is z.
#include "KSN_DepthBuffer.h"
#include "KSN_PolygonCuller.h"
#include "KSN_ProjectEditTestSupport.h"
#include "KSN_RenderSetup.h"
#include "KSN_SubDMesh.h"
#include "KSN_SubDMesh_Bake.h"
#include "QORLanguage.h"
#include "QORMaterial.h"
#include "QOROctree.h"
#include "QORString.h"
#include "../Scene/KSN_SubDTestSupport.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace {

using namespace ksn_edit_test;

// Collects the text printed to the panel. It lives outside the fixture because the print callback
// captures nothing and so cannot reach a member; SetUp empties it for each test.
std::vector<std::string> Panel;

void SetIdentityView(TKSN_Viewport* viewport)
{
    for (float* m : {viewport->CombinedMatrix, viewport->ProjectionMatrix, viewport->ModelViewMatrix}) {
        std::fill(m, m + 16, 0.0f);
        // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, whether it is stored by rows
        // or by columns.
        for (int i = 0; i < 4; ++i) m[5 * i] = 1.0f;
    }
    viewport->ViewVector[0] = viewport->ViewVector[1] = 0.0f;
    viewport->ViewVector[2] = -1.0f;
    viewport->Aspect = 1.0f;
}

// An nx x ny grid of quads spanning x0..x1, y0..y1 at depth z.
std::unique_ptr<TKSN_Mesh> Grid(int nx, int ny, float x0, float x1, float y0, float y1, float z)
{
    // Points are stored row by row, nx + 1 to a row, so the point at column i of row j has index j
    // * (nx + 1) + i. A 40 x 40 grid has 41 * 41 = 1681 of them.
    std::vector<std::array<float, 3>> points;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) points.push_back({x0 + (x1 - x0) * i / nx, y0 + (y1 - y0) * j / ny, z});
    std::vector<SubDTest::TPoly> quads;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            // The index of the quad's lower left corner. The corners then run counter-clockwise,
            // which makes the quad front-facing: with nx = 2, the second quad of the first row is
            // 1, 2, 5, 4.
            const int a = j * (nx + 1) + i;
            quads.push_back({{a, a + 1, a + nx + 2, a + nx + 1}, {}});
        }
    return SubDTest::MakeMesh(points, {}, quads);
}

class PickingFixture : public ProjectEditFixture {
protected:
    void SetUp() override
    {
        ProjectEditFixture::SetUp();
        for (TKSN_Viewport* viewport : App->viewports) SetIdentityView(viewport);
        Panel.clear();
        OS.AssignOnPrintMessage([](char* text) { Panel.push_back(text); });
    }
    void TearDown() override
    {
        // The culler's worker reads mesh positions, so it has to be stopped before the base
        // fixture takes the project down. Project is tested because this also runs after a set-up
        // that failed early.
        if (Project) Project->CancelVertexCulling();
        OS.AssignOnPrintMessage(nullptr);
        ProjectEditFixture::TearDown();
    }
    TKSN_Viewport* View() { return App->viewports[0]; }
    // A square of half-size h centred at (dx, dy), depth z; counter-clockwise
    // on screen (front-facing) unless flipped.
    static std::unique_ptr<TKSN_Mesh> Square(float h, float z, float dx = 0.0f, float dy = 0.0f, bool flipped = false,
                                             bool uvs = true)
    {
        std::vector<std::array<float, 3>> p = {{dx - h, dy - h, z}, {dx + h, dy - h, z}, {dx + h, dy + h, z},
                                               {dx - h, dy + h, z}};
        // Swapping corners 1 and 3 reverses the winding but covers the same area, so a flipped
        // square differs only in the side it faces.
        if (flipped) std::swap(p[1], p[3]);
        std::vector<std::array<float, 2>> t;
        if (uvs) t = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        return SubDTest::MakeMesh(p, t, {{{0, 1, 2, 3}, {}}});
    }
    struct Hit {
        bool Found;
        TKSN_MeshRoot* Mesh;
        int Polygon;
        float Point[3];
    };
    Hit Pick(float x, float y, bool ownMesh = true, bool owner = true)
    {
        // The out values start as things no pick would return: a mesh pointer that is not null,
        // polygon 99 and a point of nines. A miss therefore has to write null and -1 itself, and a
        // hit has to fill in the point.
        Hit h{false, reinterpret_cast<TKSN_MeshRoot*>(1), 99, {9, 9, 9}};
        h.Found = Project->GetClosestPolygonAndMesh(View(), h.Mesh, h.Polygon, x, y, ownMesh, owner, h.Point);
        return h;
    }
};

TEST_F(PickingFixture, PickFindsTheFrontFacingPolygonUnderThePoint)
{
    TKSN_Mesh* front = AddMesh("Front", Square(0.2f, 0.0f));
    // Each of the three unpickable shapes has its own place on screen, away from the front square,
    // so each miss below has a single cause: wrong facing, three corners on one line, or a polygon
    // of only two corners.
    AddMesh("Back", Square(0.2f, 0.0f, 0.6f, 0.0f, true));
    AddMesh("Flat", SubDTest::MakeMesh({{-0.6f, 0.5f, 0}, {-0.4f, 0.5f, 0}, {-0.5f, 0.5f, 0}}, {}, {{{0, 1, 2}, {}}}));
    AddMesh("TwoCorners", SubDTest::MakeMesh({{-0.6f, -0.5f, 0}, {-0.4f, -0.5f, 0}}, {}, {{{0, 1}, {}}}));

    Hit centre = Pick(0.0f, 0.0f);
    EXPECT_TRUE(centre.Found);
    EXPECT_EQ(centre.Mesh, front);
    EXPECT_EQ(centre.Polygon, 0);
    EXPECT_NEAR(centre.Point[0], 0.0f, 1e-6f);
    EXPECT_NEAR(centre.Point[1], 0.0f, 1e-6f);

    // (0.1, 0.1) lies on the diagonal from corner 0 to corner 2. The inside test has to accept
    // points on an edge, or the pick would fall between the two halves.
    Hit diagonal = Pick(0.1f, 0.1f);   // on the edge shared by the quad's two triangles
    EXPECT_TRUE(diagonal.Found);
    EXPECT_EQ(diagonal.Polygon, 0);

    struct Miss {
        const char* Name;
        float X, Y;
    };
    for (const Miss& miss : {Miss{"empty space", -0.8f, 0.8f}, Miss{"back face", 0.6f, 0.0f},
                             Miss{"zero-area triangle", -0.5f, 0.5f}, Miss{"two corners", -0.5f, -0.5f}}) {
        SCOPED_TRACE(miss.Name);
        Hit h = Pick(miss.X, miss.Y);
        EXPECT_FALSE(h.Found);
        // A miss has to clear the outputs, so that a caller who looks only at the mesh or the
        // polygon does not act on old values.
        EXPECT_EQ(h.Mesh, nullptr);
        EXPECT_EQ(h.Polygon, -1);
    }
}

TEST_F(PickingFixture, TheNearerObjectWinsAndAtEqualDepthTheFirst)
{
    // The order of adding matters. Far comes first, so taking the first hit would give the wrong
    // object, and Level comes after Near at the same depth, so replacing on equal depth would too.
    TKSN_Mesh* far = AddMesh("Far", Square(0.3f, 0.5f));
    TKSN_Mesh* near = AddMesh("Near", Square(0.3f, 0.2f));
    TKSN_Mesh* level = AddMesh("Level", Square(0.3f, 0.2f));
    Hit h = Pick(0.05f, 0.05f);
    ASSERT_TRUE(h.Found);
    EXPECT_EQ(h.Mesh, near) << "nearer than " << far->GetOwnerObject()->GetName() << ", met before "
                            << level->GetOwnerObject()->GetName();
    EXPECT_NEAR(h.Point[2], 0.2f, 1e-6f);
}

TEST_F(PickingFixture, APointJustOutsideATriangleHitsWithinTheTolerance)
{
    // Small enough that the pick box still touches it where the tolerance ends.
    TKSN_Mesh* tri = AddMesh("Tri", SubDTest::MakeMesh({{0, 0, 0}, {0.05f, 0, 0}, {0, 0.05f, 0}}, {}, {{{0, 1, 2}, {}}}));
    // Weight of corner 1 is -0.006 (inside the -0.01 tolerance): clamped to 0,
    // so corner 2 keeps 1 - 0.606 = 0.394.
    Hit h = Pick(-0.0003f, 0.02f);
    ASSERT_TRUE(h.Found);
    EXPECT_EQ(h.Mesh, tri);
    EXPECT_NEAR(h.Point[0], 0.0f, 1e-6f) << "the out point uses the clamped weights";
    EXPECT_NEAR(h.Point[1], 0.394f * 0.05f, 1e-5f);
    EXPECT_FALSE(Pick(-0.0009f, 0.02f).Found) << "weight -0.018 is beyond the tolerance";
}

TEST_F(PickingFixture, OnASubdividedMeshTheOwnerFlagReportsTheBaseMeshAndPolygon)
{
    // Two quads share vertices 1 and 2. Polygon 0 spans x from -0.5 to 0.5 and polygon 1 goes on
    // to 0.9, so a pick at x = 0.75 belongs to polygon 1.
    auto base = SubDTest::MakeMesh({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0},
                                    {0.9f, -0.5f, 0}, {0.9f, 0.5f, 0}},
                                   {{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}, {1, 0}, {1, 1}},
                                   {{{0, 1, 2, 3}, {}}, {{1, 4, 5, 2}, {}}});
    base->SubDDynamic = false;
    // Splitting two quads into four, twice over, gives 2 * 4 * 4 = 32 polygons. The check below
    // needs no exact count, only more polygons than the two of the base mesh.
    base->TargetMaxSubDPolygonCount = 32;
    TKSN_Mesh* mesh = AddMesh("Skin", std::move(base));
    CreateSubDsForMesh(mesh, mesh->GetTargetMaxSubDLevel());
    TKSN_SubDMesh* top = mesh->GetSubD_For_Editing();
    ASSERT_NE(top, nullptr);
    ASSERT_GT(top->GetPCount(), 2);

    Hit owned = Pick(0.75f, 0.2f, false, true);
    ASSERT_TRUE(owned.Found);
    EXPECT_EQ(owned.Mesh, mesh);
    EXPECT_EQ(owned.Polygon, 1);

    // The same point without the owner flag gives the subdivided mesh and an index into its own
    // polygons. GetOwnerIP has to lead from that index back to base polygon 1.
    Hit raw = Pick(0.75f, 0.2f, false, false);
    ASSERT_TRUE(raw.Found);
    EXPECT_EQ(raw.Mesh, top);
    EXPECT_EQ(top->GetOwnerIP(raw.Polygon), 1);
}

TEST_F(PickingFixture, TheClickCheckExplainsOneThingAndFlashesThePanel)
{
    // Bare covers x from -0.7 to -0.3 and Painted from 0.3 to 0.7, so the x of a click chooses the
    // object and x = 0 hits neither.
    TKSN_Mesh* noUV = AddMesh("Bare", Square(0.2f, 0.0f, -0.5f, 0.0f, false, false));
    TKSN_Mesh* painted = AddMesh("Painted", Square(0.2f, 0.0f, 0.5f, 0.0f));
    TQORMaterial* material = painted->Materials->GetItemAs(0);
    ASSERT_NE(material, nullptr);
    // The lower-case name has to lead to the Bump channel all the same: the expected message is
    // built from that channel's own name.
    std::snprintf(View()->materialChannelName, sizeof(View()->materialChannelName), "%s", "bump");
    TQORMaterialChannel* bump = material->GetChannelFromName("Bump");
    ASSERT_NE(bump, nullptr);
    // The channel must start without a map, since that is what the second message reports.
    ASSERT_EQ(bump->GetMapID(), 0u);

    // Runs one click at y = 0 with the three kinds of check switched on or off. The records are
    // emptied first, so the panel text returned and the entries in Log belong to this click alone.
    auto check = [&](float x, bool maps, bool selection, bool symmetry) {
        Panel.clear();
        Log.clear();
        OS.LastMessageText.clear();
        Project->CheckObjectAtClickedPoint(View(), x, 0.0f, maps, selection, symmetry);
        return Panel;
    };
    const std::string noUVText = QORFormat(Lang.GetText(1190), "Bare");
    // The UV note stops the check even with a selection and the passive side.
    noUV->VertexInfo[0].Select = 1.0f;
    // Entry v names the vertex that v takes its values from, and an entry equal to its own index
    // stands for itself. Here vertices 1 and 2 follow 0 and 3. The array is static so that it
    // outlives the mesh's use of it.
    static int32_t passive[4] = {0, 0, 3, 3};
    noUV->activeVertexPartnerA = passive;
    EXPECT_EQ(check(-0.5f, true, true, true), std::vector<std::string>{noUVText});
    // One message goes with one push. A second entry would mean that the check went on after it
    // had found something to say.
    EXPECT_EQ(Log, std::vector<std::string>{"push 412"});
    noUV->activeVertexPartnerA = nullptr;
    noUV->VertexInfo[0].Select = 0.0f;
    noUV->OnSelectionChanged();

    // With all three checks on, the missing bump map is the one thing reported for the painted
    // square.
    EXPECT_EQ(check(0.5f, true, true, true),
              std::vector<std::string>{QORFormat(Lang.GetText(1257), "Painted", bump->GetName(), material->GetName())});
    EXPECT_EQ(Log, std::vector<std::string>{"push 412"});

    static int32_t partner[4] = {0, 1, 1, 0};   // corners 2 and 3 take their values from 1 and 0
    painted->activeVertexPartnerA = partner;
    // The map check is off here, so the missing map is passed over and the symmetry note gets its
    // turn.
    EXPECT_EQ(check(0.5f, false, true, true), std::vector<std::string>{std::string(Lang.GetText(1192))});
    // The partner array is still in place, so it must be the object's own switch that silences the
    // note.
    painted->GetOwnerObject()->SymmetryEnabled = false;
    EXPECT_TRUE(check(0.5f, false, true, true).empty()) << "symmetry off on the object";
    EXPECT_TRUE(Log.empty());
    painted->activeVertexPartnerA = nullptr;

    painted->VertexInfo[2].Select = 1.0f;
    // Select was written by hand, which tells the mesh nothing. This call passes the change on
    // before the next check asks about the selection.
    painted->OnSelectionChanged();
    EXPECT_EQ(check(0.5f, false, true, false), std::vector<std::string>{std::string(Lang.GetText(1247))});
    EXPECT_EQ(Log, std::vector<std::string>{"push 412"});
    // The selection has not changed since the last click; only its check is switched off, so
    // nothing may be said.
    EXPECT_TRUE(check(0.5f, false, false, false).empty());
    EXPECT_TRUE(check(0.0f, true, true, true).empty()) << "a click on nothing says nothing";
}

// ---- vertex culling ---------------------------------------------------------

TEST_F(PickingFixture, MethodsZeroAndTwoNeedNoCuller)
{
    TKSN_Mesh* mesh = AddMesh("Front", Square(0.2f, 0.0f));
    // The stored values say that each vertex is hidden, yet the reads below have to give 1: these
    // methods must not consult what an earlier run left in the mesh.
    std::fill(mesh->VertexCulledValues, mesh->VertexCulledValues + 4, 0.0f);
    for (int method : {0, 2}) {
        SCOPED_TRACE(method);
        Project->EffectiveCullingMethod = method;
        Project->StartVertexCullingIfNecessary(true);
        Project->WaitForVertexCullingToBecomeReady();
        EXPECT_FALSE(App->vertexCullingValid) << "no culler started";
        EXPECT_EQ(Project->GetVertexCulledValue(mesh, 0), 1.0f);
        EXPECT_FALSE(Project->IsVertexCulled(mesh, View(), 0));
    }
}

TEST_F(PickingFixture, PerPolygonCullingHidesAVertexWithOneObscuredCornerAmongItsPolygons)
{
    // Two quads sharing vertices 1 and 2; the right quad's far corners lie behind a blocker.
    TKSN_Mesh* mesh = AddMesh("Strip", SubDTest::MakeMesh({{-0.6f, -0.2f, 0.5f}, {0.0f, -0.2f, 0.5f},
                                                           {0.0f, 0.2f, 0.5f}, {-0.6f, 0.2f, 0.5f},
                                                           {0.6f, -0.2f, 0.5f}, {0.6f, 0.2f, 0.5f}},
                                                          {}, {{{0, 1, 2, 3}, {}}, {{1, 4, 5, 2}, {}}}));
    // The blocker is nearer, at depth 0 against 0.5, and covers x from 0.35 to 0.85. It hides
    // vertices 4 and 5 at x = 0.6, while 1 and 2 at x = 0 stay in plain view.
    AddMesh("Blocker", Square(0.25f, 0.0f, 0.6f, 0.0f));
    for (int method : {3, 4}) {
        SCOPED_TRACE(method);
        // Drops the previous method's run, so that the values read next come from a run made with
        // the new method.
        Project->CancelVertexCulling();
        Project->EffectiveCullingMethod = method;
        Project->WaitForVertexCullingToBecomeReady();
        EXPECT_TRUE(App->vertexCullingValid);
        const bool perPolygon = method == 4;
        EXPECT_EQ(Project->GetVertexCulledValue(mesh, 0), 1.0f);
        // Vertex 1 is visible itself but shares the right quad with hidden vertices 4 and 5.
        // Method 4 therefore hides it, while method 3 judges the vertex alone. Vertex 0 belongs
        // only to the left quad and stays visible under both.
        EXPECT_EQ(Project->GetVertexCulledValue(mesh, 1), perPolygon ? 0.0f : 1.0f);
        EXPECT_EQ(Project->GetVertexCulledValue(mesh, 4), 0.0f);
        EXPECT_EQ(Project->IsVertexCulled(mesh, View(), 1), perPolygon);
    }
    Project->CancelVertexCulling();
    EXPECT_FALSE(App->vertexCullingValid);
}

TEST_F(PickingFixture, ReadersOnEightThreadsGetTheValuesOfASingleThreadedPass)
{
    // A 40 x 40 grid of quads, its middle hidden behind a square.
    TKSN_Mesh* mesh = AddMesh("Grid", Grid(40, 40, -0.8f, 0.8f, -0.8f, 0.8f, 0.5f));
    AddMesh("Blocker", Square(0.33f, 0.0f));
    const int count = mesh->GetVCount();
    Project->EffectiveCullingMethod = 4;

    Project->WaitForVertexCullingToBecomeReady();
    // Becoming ready does not mean finished: the worker may still be testing vertices. Waiting for
    // the end gives reference values that are read from one thread with no run going on.
    Project->PolygonCuller->WaitForCompletion();
    std::vector<float> expected(count);
    for (int v = 0; v < count; ++v) expected[size_t(v)] = Project->GetVertexCulledValue(mesh, v);
    // Both values have to occur. If the whole grid were visible or hidden, the comparison below
    // would say little.
    ASSERT_NE(std::count(expected.begin(), expected.end(), 0.0f), 0);
    ASSERT_NE(std::count(expected.begin(), expected.end(), 1.0f), 0);

    Project->CancelVertexCulling();
    // This time completion is not awaited, so the eight readers can ask for vertices while the
    // worker is still busy with them.
    Project->WaitForVertexCullingToBecomeReady();
    std::vector<std::vector<float>> seen(8, std::vector<float>(size_t(count)));
    {
        // The inner scope matters: a jthread joins when it is destroyed, so all the readers are
        // done before their results are compared.
        std::vector<std::jthread> readers;
        for (int t = 0; t < 8; ++t)
            readers.emplace_back([&, t] {
                for (int k = 0; k < count; ++k) {
                    // A step of 7 shares no factor with 1681, so each reader visits each vertex
                    // once, in a scattered order. Reader 1 begins with 131 and 138. The offset
                    // makes the readers ask for different vertices at the same time, and each
                    // writes only to its own vector.
                    const int v = (k * 7 + t * 131) % count;
                    seen[size_t(t)][size_t(v)] = Project->GetVertexCulledValue(mesh, v);
                }
            });
    }
    for (int t = 0; t < 8; ++t) EXPECT_EQ(seen[size_t(t)], expected) << "reader " << t;
}

// Resolving a mesh again (a morph dial, an import making the object current)
// rewrites the positions that the culler's worker reads without a lock. The
// run must be stopped before the first position changes: refitting the
// octree afterwards, which cancels it too, comes after the writes. A
// ThreadSanitizer build reports the pair when the order is wrong; any build
// sees the run still going.
TEST_F(PickingFixture, ResolvingAMeshStopsTheCullingRunBeforeItsPositionsChange)
{
    TKSN_Mesh* mesh = AddMesh("Grid", Grid(60, 60, -0.8f, 0.8f, -0.8f, 0.8f, 0.5f));
    AddMesh("Blocker", Square(0.33f, 0.0f));
    Project->EffectiveCullingMethod = 3;
    // A first run builds the octrees, which cancels the culling on its own.
    Project->WaitForVertexCullingToBecomeReady();
    Project->CancelVertexCulling();

    // What start-up connects: the mesh code stops the viewport's background work.
    KSN_SetCancelViewportDependentWorkhorsesHook([] {
        if (Project) Project->CancelVertexCulling();
    });
    // ASSERT_TRUE leaves the test function at once when it fails. The destructor removes the hook
    // on that path too, so it cannot stay connected for later tests.
    struct TUnhook {
        ~TUnhook() { KSN_SetCancelViewportDependentWorkhorsesHook(nullptr); }
    } unhook;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Project->WaitForVertexCullingToBecomeReady();   // the worker now tests vertex after vertex
        ASSERT_TRUE(App->vertexCullingValid);
        // The first pass resolves the mesh while the worker may still be running, the second after
        // it has finished. Both have to end cancelled, because finished results describe the old
        // positions just as much.
        if (run == 1) Project->PolygonCuller->WaitForCompletion();   // also once it is done
        mesh->ResolveMorphs(true);
        EXPECT_TRUE(Project->PolygonCuller->WasCancelled());
        EXPECT_FALSE(App->vertexCullingValid) << "the next use starts a new run";
    }
}

// ---- octree filters and module functions -------------------------------------

TEST_F(PickingFixture, TheOctreeFiltersKeepOnlyLeavesInViewAndOnTheRectangle)
{
    // The grid reaches from x = -3 to 3 while the view ends at ±1, so about two thirds of it lies
    // outside and there are leaves for the filter to drop.
    TKSN_Mesh* mesh = AddMesh("Wide", Grid(120, 20, -3.0f, 3.0f, -0.5f, 0.5f, 0.0f));
    mesh->SetMaxOctreeDepth(3);
    mesh->BuildOctree();
    std::vector<TQOROctreeNode<int>*> all, inView, onRect;
    // The view filter works from these planes, so they have to be computed from the matrices
    // before the lists are gathered.
    View()->calcViewVolumePlanes();
    GetListOfNonCulledOctreeNodes_Recurse(all, mesh->octreeRoot.get(), View(), false);
    GetListOfNonCulledOctreeNodes_Recurse(inView, mesh->octreeRoot.get(), View(), true);
    // The rectangle lies above the grid, whose y ends at 0.5, so leaves that pass the view test
    // still have to be dropped by this one.
    const float rectMin[2] = {0.9f, 0.9f}, rectMax[2] = {0.95f, 0.95f};
    GetListOfNonCulledOctreeNodes_Recurse(onRect, mesh->octreeRoot.get(), View(), true, rectMin, rectMax);
    ASSERT_FALSE(all.empty());
    EXPECT_LT(inView.size(), all.size()) << "leaves beyond x = ±1 are out of view";
    EXPECT_LT(onRect.size(), inView.size());
    for (TQOROctreeNode<int>* leaf : all) EXPECT_FALSE(leaf->HasChildren());
    std::vector<TQOROctreeNode<int>*> none;
    GetListOfNonCulledOctreeNodes_Recurse(none, nullptr, View(), true);
    EXPECT_TRUE(none.empty());

    // Changed marks climb from the leaves to the root.
    TQOROctreeNode<int>* leaf = mesh->GetBottomLevelOctreeNodeList().back();
    // With a leaf that is also the root, the loops over its parents would run zero times and check
    // nothing.
    ASSERT_NE(leaf->Parent, nullptr);
    // The parents are cleared first, so the marks found on them afterwards must come from the
    // upward copy.
    for (auto* node = leaf->Parent; node; node = node->Parent) node->Flags &= ~uint32_t(QOROctree_DisplayChanged);
    leaf->Flags |= QOROctree_DisplayChanged;
    CopyNodeChangedFlagsUpward(mesh);
    for (auto* node = leaf->Parent; node; node = node->Parent) EXPECT_TRUE(node->Flags & QOROctree_DisplayChanged);
}

TEST(ProjectModuleFunctions, PreMultiplyPutsTheSecondMatrixOnTheLeft)
{
    float m[16], a[16];
    for (int i = 0; i < 16; ++i) {
        m[i] = float(i + 1);
        // The values form no symmetric pattern, so the two orders of multiplying differ: the first
        // entry is 9 with a on the left and would be 23 with m on the left.
        a[i] = float((i * 5) % 7) - 2.0f;
    }
    // Worked out before the call, because the function writes its result over m.
    float expected[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            expected[4 * i + j] = 0.0f;
            for (int k = 0; k < 4; ++k) expected[4 * i + j] += a[4 * i + k] * m[4 * k + j];
        }
    QORMatrix_PreMultiplyMatrix4x4(m, a);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], expected[i]) << i;
}

// ---- affected-objects stencil --------------------------------------------------

TEST_F(PickingFixture, TheStencilMarksWhereDepthWasDrawn)
{
    Project->SetCurrentViewportIndex(0);
    TKSN_Viewport* view = View();
    view->Resize(0, 0, 4, 2);
    TKSN_DepthBuffer* depth = view->GetDepthBuffer();
    ASSERT_NE(depth, nullptr);
    // A depth buffer of size 0 x 0 gives nothing to read. The stencil then has to mark the whole 4
    // x 2 viewport and stay invalid, so that the next request tries again.
    depth->ResizeWithType(0, 0, DEPTH_BUFFER_TYPE_FLOAT);

    Project->GenerateAffectedObjectsStencil();
    TQORImageMap& stencil = Project->AffectedObjectsStencil;
    ASSERT_EQ(stencil.GetWidth(), 4);
    ASSERT_EQ(stencil.GetHeight(), 2);
    EXPECT_EQ(std::vector<uint8_t>(stencil.GetPixels(), stencil.GetPixels() + 8), std::vector<uint8_t>(8, 255));
    EXPECT_FALSE(Project->AffectedObjectsStencilValid) << "made again once there is depth";

    depth->ResizeWithType(4, 2, DEPTH_BUFFER_TYPE_FLOAT);
    // Marking starts somewhere between 1e-9, which still counts as empty, and 2e-8, which counts
    // as drawn.
    const float values[8] = {0, 0.5f, 1e-9f, 2e-8f, 1, 0, 0, 0.25f};
    std::copy(values, values + 8, depth->GetDataFloat());
    Project->GenerateAffectedObjectsStencilIfNecessary();
    EXPECT_EQ(std::vector<uint8_t>(stencil.GetPixels(), stencil.GetPixels() + 8),
              (std::vector<uint8_t>{0, 255, 0, 255, 255, 0, 0, 255}));
    EXPECT_TRUE(Project->AffectedObjectsStencilValid);

    // Clearing the depth does not by itself make the stencil stale. Pixel 1, marked because of its
    // 0.5, keeps its 255 until the stencil is invalidated explicitly.
    std::fill(depth->GetDataFloat(), depth->GetDataFloat() + 8, 0.0f);
    Project->GenerateAffectedObjectsStencilIfNecessary();
    EXPECT_EQ(stencil.GetPixels()[1], 255) << "a valid stencil is kept";
    Project->InvalidateAffectedObjectsStencil();
    Project->GenerateAffectedObjectsStencilIfNecessary();
    EXPECT_EQ(stencil.GetPixels()[1], 0);
}

} // namespace
