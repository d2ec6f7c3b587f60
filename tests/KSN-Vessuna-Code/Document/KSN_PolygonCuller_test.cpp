// The background polygon culler on real meshes and the project's viewports:
// grid sizes, occlusion, the culling methods, symmetry, cancellation and the
// set-up signal. Runs wait through the workhorse and the set-up signal.
#include "KSN_PolygonCuller.h"
#include "KSN_Deformer.h"
#include "KSN_Tool.h"
#include "KSN_ProjectEditTestSupport.h"
#include "QOROctree.h"
#include "../Scene/KSN_SubDTestSupport.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using namespace ksn_edit_test;

constexpr uint32_t kToolAllowsSymmetry = 0x10;

class CullerFixture : public ProjectEditFixture {
protected:
    TKSN_ViewportOctreeServices SavedServices;
    std::unique_ptr<TKSN_PolygonCuller> Culler;

    void SetUp() override
    {
        ProjectEditFixture::SetUp();
        // Clip space = world space: every viewport looks down +z with the identity matrix.
        SavedServices = KSN_GetViewportOctreeServices();
        KSN_SetViewportOctreeServices({});
        for (TKSN_Viewport* viewport : App->viewports) {
            std::fill(viewport->CombinedMatrix, viewport->CombinedMatrix + 16, 0.0f);
            for (int i = 0; i < 4; ++i) viewport->CombinedMatrix[5 * i] = 1.0f;
            viewport->ViewVector[0] = viewport->ViewVector[1] = 0.0f;
            viewport->ViewVector[2] = -1.0f;   // the viewer sits at -z, looking towards +z
        }
        Culler = std::make_unique<TKSN_PolygonCuller>();
    }
    void TearDown() override
    {
        Culler.reset();
        // The project's own culler may still run (a test leaves it to the
        // project's deletion) and reads the services: they change back after.
        ProjectEditFixture::TearDown();
        KSN_SetViewportOctreeServices(SavedServices);
    }
    // A square of half-size h at depth z (clip space), facing the viewer.
    static std::unique_ptr<TKSN_Mesh> Square(float h, float z, float dx = 0.0f)
    {
        return SubDTest::MakeMesh({{dx - h, -h, z}, {dx - h, h, z}, {dx + h, h, z}, {dx + h, -h, z}}, {},
                                  {{{0, 1, 2, 3}, {}}});
    }
    void Run(int method)
    {
        Project->EffectiveCullingMethod = method;
        Culler->Start();
        Culler->WaitForInitialSetup();
        Culler->WaitForCompletion();
    }
    static std::vector<float> Values(TKSN_Mesh* mesh)
    {
        return std::vector<float>(mesh->VertexCulledValues, mesh->VertexCulledValues + mesh->GetVCount());
    }
    // The values as the project's readers get them: those the worker had not
    // reached are worked out there and then.
    static std::vector<float> ValuesOnDemand(std::initializer_list<TKSN_Mesh*> meshes)
    {
        std::vector<float> values;
        for (TKSN_Mesh* mesh : meshes)
            for (int v = 0; v < mesh->GetVCount(); ++v) values.push_back(Project->GetVertexCulledValue(mesh, v));
        return values;
    }
    // The next use runs the project's culler anew where it was stopped;
    // either way the run ends with every value of the (fully visible,
    // four-cornered) mesh computed.
    static void ExpectTheNextUseComputesEveryValue(TKSN_Mesh* mesh)
    {
        Project->WaitForVertexCullingToBecomeReady();
        Project->PolygonCuller->WaitForCompletion();
        EXPECT_TRUE(App->vertexCullingValid);
        EXPECT_EQ(Values(mesh), (std::vector<float>(4, 1.0f))) << "every value computed";
    }
};

TEST_F(CullerFixture, GridSideGrowsWithTheSquareRootOfThePolygonCount)
{
    struct Case {
        int polygons, side;
    };
    const Case cases[] = {{0, 10}, {30, 20}, {250000, 2000}, {300000, 2000}};
    TKSN_Object* object = MakeObject("Counts", 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.polygons);
        object->Mesh->Create(3, 0, 3, c.polygons);
        TKSN_PolygonCuller culler;
        culler.PreparePolygonsForCulling();
        EXPECT_EQ(culler.GetGridSize(), c.side);
        EXPECT_EQ(culler.CellLists.size(), size_t(c.side) * size_t(c.side));
    }
}

TEST_F(CullerFixture, PerVertexRunHidesWhatLiesBehindAnotherPolygon)
{
    TKSN_Mesh* front = AddMesh("Front", Square(0.5f, 0.0f));
    // Behind the front square: its corner (0.5, 0.0) sits exactly on the front's
    // edge, another corner well inside, one outside to the right.
    TKSN_Mesh* back = AddMesh("Back", SubDTest::MakeMesh({{0.5f, 0.0f, 0.5f}, {0.0f, 0.2f, 0.5f}, {0.9f, 0.2f, 0.5f}},
                                                         {}, {{{0, 1, 2}, {}}}));
    // A triangle lying in the front square's plane.
    TKSN_Mesh* level = AddMesh("Level", SubDTest::MakeMesh({{0.1f, 0.1f, 0.0f}, {0.2f, 0.1f, 0.0f}, {0.1f, 0.2f, 0.0f}},
                                                           {}, {{{0, 1, 2}, {}}}));
    Run(3);
    EXPECT_EQ(Values(front), (std::vector<float>{1, 1, 1, 1})) << "never hidden by its own polygon";
    EXPECT_EQ(Values(back), (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(Values(level), (std::vector<float>{1, 1, 1})) << "level with the plane is not behind it";
    EXPECT_TRUE(Culler->IsReady());
    Culler->FinishWorkIfNecessary();
    EXPECT_EQ(Culler->GetGridSize(), 0) << "the grid is released with the run";
}

TEST_F(CullerFixture, UntrustedAndTrustedTestsOutsideTheView)
{
    AddMesh("Front", Square(0.5f, 0.0f));
    Project->EffectiveCullingMethod = 3;
    Culler->Start();
    ASSERT_TRUE(Culler->WaitForInitialSetup());
    std::scoped_lock lock(Culler->VertexMutex);
    const float outside[3] = {1.2f, 0.0f, 0.5f};
    EXPECT_TRUE(Culler->IsPointObscured(nullptr, -1, outside, false));
    EXPECT_FALSE(Culler->IsPointObscured(nullptr, -1, outside, true)) << "outside the grid, trusted";
    const float behind[3] = {0.0f, 0.0f, 0.5f}, before[3] = {0.0f, 0.0f, -0.5f};
    EXPECT_TRUE(Culler->IsPointObscured(nullptr, -1, behind, false));
    EXPECT_FALSE(Culler->IsPointObscured(nullptr, -1, before, false));
}

TEST_F(CullerFixture, MethodsZeroTwoAndBackFace)
{
    TKSN_Mesh* facing = AddMesh("Facing", Square(0.5f, 0.0f));
    // Wound the other way: its normal points away from the viewer.
    TKSN_Mesh* away = AddMesh("Away", SubDTest::MakeMesh({{-0.5f, -0.5f, 0.3f}, {0.5f, -0.5f, 0.3f}, {0.5f, 0.5f, 0.3f}},
                                                         {}, {{{0, 1, 2}, {}}}));
    std::fill(facing->VertexCulledValues, facing->VertexCulledValues + 4, 0.7f);
    Run(2);
    EXPECT_EQ(Values(facing), (std::vector<float>(4, 0.7f))) << "method 2 leaves the values";
    EXPECT_TRUE(Culler->IsReady());
    Run(0);
    EXPECT_EQ(Values(facing), (std::vector<float>(4, 0.0f)));
    EXPECT_EQ(Values(away), (std::vector<float>(3, 0.0f)));
    EXPECT_TRUE(Culler->IsReady());
    Run(1);
    EXPECT_EQ(Values(facing), (std::vector<float>(4, 1.0f)));
    EXPECT_EQ(Values(away), (std::vector<float>(3, 0.0f)));
    Culler->FinishWorkIfNecessary();
}

TEST_F(CullerFixture, WithSymmetryMirrorPartnersGetEqualValues)
{
    // Left column visible, right column behind a blocker: with symmetry only
    // the left vertices are computed and their partners copy them.
    TKSN_Mesh* mesh = AddMesh("Sym", SubDTest::MakeMesh({{-0.4f, -0.2f, 0.5f}, {-0.4f, 0.2f, 0.5f}, {0.4f, 0.2f, 0.5f},
                                                         {0.4f, -0.2f, 0.5f}},
                                                        {}, {{{0, 1, 2, 3}, {}}}));
    AddMesh("Blocker", Square(0.3f, 0.0f, 0.4f));
    mesh->GetOwnerObject()->SymmetryEnabled = true;
    static int32_t partnerA[4] = {0, 1, 1, 0};   // the right vertices are images of the left ones
    static int32_t partnerB[4] = {3, 2, 2, 3};   // the left ones' mirror partners
    mesh->activeVertexPartnerA = partnerA;
    mesh->activeVertexPartnerB = partnerB;
    auto* tool = MakeTool<TKSN_Tool>("Mirror", nullptr, kToolAllowsSymmetry);
    App->currentTool = tool;
    Project->UseSymmetry = true;

    Run(3);
    EXPECT_EQ(Values(mesh), (std::vector<float>{1, 1, 1, 1}));

    Project->UseSymmetry = false;
    Run(3);
    EXPECT_EQ(Values(mesh), (std::vector<float>{1, 1, 0, 0})) << "computed one by one, the right side is hidden";
    mesh->activeVertexPartnerA = mesh->activeVertexPartnerB = nullptr;
}

// Loading a file starts the project's culler when the current object's tool
// is activated and only then sets symmetry up, which rewrites the partner
// maps and the tool's symmetry switch that the running pass reads (a
// ThreadSanitizer build reported both). A symmetry change stops the running
// culler first; the next use computes every value on the new maps.
TEST_F(CullerFixture, ASymmetryChangeStopsTheProjectsRunningCullerFirst)
{
    TKSN_Mesh* mesh = AddMesh("Sym", SubDTest::MakeMesh({{-0.4f, -0.2f, 0.5f}, {-0.4f, 0.2f, 0.5f}, {0.4f, 0.2f, 0.5f},
                                                         {0.4f, -0.2f, 0.5f}},
                                                        {}, {{{0, 1, 2, 3}, {}}}));
    mesh->GetOwnerObject()->SymmetryEnabled = true;
    App->currentTool = MakeTool<TKSN_Tool>("Mirror", nullptr, kToolAllowsSymmetry);
    Project->UseSymmetry = true;
    Project->EffectiveCullingMethod = 3;
    ASSERT_NE(Project->PolygonCuller, nullptr);

    for (const bool recalculate : {true, false}) {
        SCOPED_TRACE(recalculate);
        Project->StartVertexCulling();
        ASSERT_TRUE(App->vertexCullingValid);
        Project->OnSymmetrySettingsChanged(recalculate);
        EXPECT_FALSE(App->vertexCullingValid) << "the running pass was stopped";
        EXPECT_TRUE(Project->PolygonCuller->WasCancelled());

        ExpectTheNextUseComputesEveryValue(mesh);
    }
}

// The project's culler starts when an object becomes current or a tool is
// activated and runs on in the background, reading the tool-symmetry switch,
// the meshes' active symmetry maps and the partner tables behind them. The
// calls that switch those maps on (the new current object, the selection's
// symmetric bounds, a tool change, forcing them on whatever the tool)
// calculated the tables and set the maps while the pass read them (a
// ThreadSanitizer build reported it); they stop the running culler first, and
// the next use computes every value on the new maps. Where the maps stay as
// they are, the culler runs on.
TEST_F(CullerFixture, SwitchingTheActiveSymmetryMapsOnStopsTheProjectsRunningCullerFirst)
{
    TKSN_Mesh* mesh = AddMesh("Sym", Square(0.4f, 0.5f));
    TKSN_Object* object = mesh->GetOwnerObject();
    object->SymmetryEnabled = true;
    for (int v = 0; v < mesh->GetVCount(); ++v) mesh->VertexInfo[v].Select = 1.0f;
    mesh->OnSelectionChanged();
    Project->UseSymmetry = true;
    Project->EffectiveCullingMethod = 3;
    ASSERT_NE(Project->PolygonCuller, nullptr);
    static TKSN_Tool* plain = nullptr;
    static TKSN_Tool* mirror = nullptr;
    plain = MakeTool<TKSN_Tool>("Plain", nullptr, 0, 3);
    mirror = MakeTool<TKSN_Tool>("Mirror", nullptr, kToolAllowsSymmetry, 3);

    struct TCase {
        const char* Name;
        TKSN_Tool* const* ToolBefore;
        void (*Switch)(TKSN_Object* object);
    } const cases[] = {
        {"an object becomes current", &mirror,
         [](TKSN_Object* o) {
             Project->SetCurrentObject(nullptr, false);
             Project->SetCurrentObject(o, false);
         }},
        {"the selection's symmetric bounds", &mirror,
         [](TKSN_Object*) {
             float min[3], max[3];
             ASSERT_TRUE(Project->CalculateSelectedMinMax(min, max, true));
         }},
        {"a tool change", &plain, [](TKSN_Object*) { Project->ChangeTool(nullptr, nullptr, mirror); }},
        {"the maps forced on", &plain, [](TKSN_Object* o) { Project->ForceActiveSymmetryMapForMesh(o->Mesh.get()); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Symmetry off and its tables not calculated, as before the first use of a symmetric tool.
        App->currentTool = *c.ToolBefore;
        Project->SetCurrentObject(nullptr, false);
        mesh->SetActiveSymmetryMap(false, true);
        mesh->SymmetryStarted = false;
        for (const bool switchesOn : {true, false}) {
            SCOPED_TRACE(switchesOn ? "the maps switch on" : "the maps stay on");
            Project->StartVertexCulling();
            ASSERT_TRUE(App->vertexCullingValid);
            c.Switch(object);
            ASSERT_NE(mesh->vertexPartners[0], nullptr) << "the tables are calculated";
            EXPECT_EQ(mesh->activeVertexPartnerA, mesh->vertexPartners[0]) << "the maps are on";
            EXPECT_EQ(mesh->symmetryState, 2);
            EXPECT_EQ(App->vertexCullingValid, !switchesOn);
            EXPECT_EQ(Project->PolygonCuller->WasCancelled(), switchesOn);

            ExpectTheNextUseComputesEveryValue(mesh);
        }
    }
    App->currentTool = nullptr;
}

// The running culler asks the project for every mesh whether it works
// symmetrically, which reads the current tool and its flags; a tool change
// wrote the tool (and ran the tools' deactivation and activation) while the
// pass read it (a ThreadSanitizer build reported it). Whatever puts another
// tool in place, or none, stops the running culler first, even where symmetry
// and the culling method stay as they are; a change that keeps the tool
// leaves it running. The next use computes every value.
TEST_F(CullerFixture, ChangingTheCurrentToolStopsTheProjectsRunningCullerFirst)
{
    TKSN_Mesh* mesh = AddMesh("Front", Square(0.4f, 0.5f));
    Project->UseSymmetry = false;
    Project->EffectiveCullingMethod = 3;
    ASSERT_NE(Project->PolygonCuller, nullptr);
    // Neither works symmetrically and both cull as the project does, so
    // nothing else about the change stops the culler.
    static TKSN_Tool* first = nullptr;
    first = MakeTool<TKSN_Tool>("First", App->sculptTools, 0, 3);
    MakeTool<TKSN_Tool>("Second", App->sculptTools, 0, 3);

    struct TCase {
        const char* Name;
        TKSN_Tool* const* ToolBefore;
        void (*Change)();
        bool Stops;
    } const cases[] = {
        {"another tool", &first, [] { Project->ChangeTool(nullptr, nullptr, (*App->sculptTools)[1]); }, true},
        {"another tool by its index", &first, [] { ASSERT_TRUE(Project->ChangeTool(nullptr, App->sculptTools, 1)); },
         true},
        {"no tool", &first, [] { Project->ChangeTool(nullptr, nullptr, static_cast<TKSN_Tool*>(nullptr)); }, true},
        {"a mode fills the empty place", nullptr, [] { Project->SetMode(5, false); }, true},
        {"the same tool", &first, [] { Project->ChangeTool(nullptr, nullptr, first); }, false},
        {"the same tool by its index", &first, [] { ASSERT_TRUE(Project->ChangeTool(nullptr, App->sculptTools, 0)); },
         false},
        {"an index past the list", &first, [] { ASSERT_FALSE(Project->ChangeTool(nullptr, App->sculptTools, 2)); },
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        App->currentTool = c.ToolBefore ? *c.ToolBefore : nullptr;
        Project->StartVertexCulling();
        ASSERT_TRUE(App->vertexCullingValid);
        c.Change();
        EXPECT_EQ(App->vertexCullingValid, !c.Stops);
        EXPECT_EQ(Project->PolygonCuller->WasCancelled(), c.Stops);

        ExpectTheNextUseComputesEveryValue(mesh);
    }
    App->currentTool = nullptr;
}

// Opening the start file sets the default settings after the file's tool may
// have started the culler; they switch symmetry off and set the viewports up
// anew, and the running pass reads both (a ThreadSanitizer build reported
// them). The culler stops before they are written.
TEST_F(CullerFixture, TheDefaultSettingsStopTheProjectsRunningCullerFirst)
{
    TKSN_Mesh* mesh = AddMesh("Front", Square(0.4f, 0.5f));
    mesh->GetOwnerObject()->SymmetryEnabled = true;
    App->currentTool = MakeTool<TKSN_Tool>("Mirror", nullptr, kToolAllowsSymmetry, 3);
    Project->UseSymmetry = true;
    Project->EffectiveCullingMethod = 3;
    ASSERT_NE(Project->PolygonCuller, nullptr);
    Project->StartVertexCulling();
    ASSERT_TRUE(App->vertexCullingValid);
    Project->UseDefaultSettings();
    EXPECT_FALSE(Project->UseSymmetry);
    EXPECT_FALSE(App->vertexCullingValid) << "the running pass was stopped";
    EXPECT_TRUE(Project->PolygonCuller->WasCancelled());
    App->currentTool = nullptr;
}

void BumpValidationCounter(TKSN_PolygonCuller* culler)
{
    std::scoped_lock lock(culler->Viewport->ValidationMutex);
    ++culler->Viewport->ValidationCounter;
}
void SwitchCurrentViewport(TKSN_PolygonCuller*) { Project->CurrentViewportIndex = 1; }

TEST_F(CullerFixture, AViewChangeWhileTheGridIsBuiltCancelsTheRun)
{
    TKSN_Mesh* mesh = AddMesh("Front", Square(0.5f, 0.0f));
    for (auto change : {BumpValidationCounter, SwitchCurrentViewport}) {
        Project->CurrentViewportIndex = 0;
        Culler->OnCountingPass = change;
        Project->EffectiveCullingMethod = 3;
        Culler->Start();
        EXPECT_FALSE(Culler->WaitForInitialSetup());
        Culler->WaitForCompletion();
        EXPECT_TRUE(Culler->WasCancelled());
        EXPECT_EQ(Values(mesh), (std::vector<float>(4, -1.0f))) << "nothing computed";
    }
    Culler->OnCountingPass = nullptr;
    Project->CurrentViewportIndex = 0;
    Run(3);
    EXPECT_FALSE(Culler->WasCancelled());
    EXPECT_EQ(Values(mesh), (std::vector<float>(4, 1.0f)));
}

// The user picks another viewport while the grid is being built: the main
// thread changes the current viewport index, which the worker's counting pass
// reads to see that its view is gone, and the run ends cancelled with nothing
// computed. The two threads meet through relaxed flags only, which order
// nothing, so a ThreadSanitizer build sees the index's write and read as
// unordered: they must be atomic.
std::atomic<bool> CountingPassReached{false};
std::atomic<bool> ViewportPicked{false};

void HoldAtTheCountingPassUntilPicked(TKSN_PolygonCuller*)
{
    CountingPassReached.store(true, std::memory_order_relaxed);
    while (!ViewportPicked.load(std::memory_order_relaxed)) std::this_thread::yield();
}

TEST_F(CullerFixture, PickingAnotherViewportOnTheMainThreadWhileTheGridIsBuiltCancelsTheRun)
{
    TKSN_Mesh* mesh = AddMesh("Front", Square(0.5f, 0.0f));
    Project->CurrentViewportIndex = 0;
    Culler->OnCountingPass = HoldAtTheCountingPassUntilPicked;
    CountingPassReached = false;
    ViewportPicked = false;
    Project->EffectiveCullingMethod = 3;
    Culler->Start();
    while (!CountingPassReached.load(std::memory_order_relaxed)) std::this_thread::yield();
    Project->CurrentViewportIndex = 1;
    ViewportPicked.store(true, std::memory_order_relaxed);
    EXPECT_FALSE(Culler->WaitForInitialSetup());
    Culler->WaitForCompletion();
    EXPECT_TRUE(Culler->WasCancelled());
    EXPECT_EQ(Values(mesh), (std::vector<float>(4, -1.0f))) << "nothing computed";
    Culler->OnCountingPass = nullptr;
    Project->CurrentViewportIndex = 0;
}

// Whether a mesh works symmetrically hangs on the current tool, its flags,
// the project's UseSymmetry and the object's own switch, and places that do
// not stop the culler write them (the symmetry button, a layer or a viewport
// putting a tool in place, a tool's own flags). The worker read them for
// every mesh while they changed (a ThreadSanitizer build reported it, and the
// run's result followed whichever write it happened to see). The run now
// decides at its start and keeps to that: the writes below come from the main
// thread while the grid is being built, and the run's values stay those of
// an undisturbed run on the settings it started with.
std::atomic<bool> GridBuildHeld{false};
std::atomic<bool> GridBuildReleased{false};

void HoldTheGridBuildUntilReleased(TKSN_PolygonCuller*)
{
    GridBuildHeld.store(true, std::memory_order_relaxed);
    while (!GridBuildReleased.load(std::memory_order_relaxed)) std::this_thread::yield();
}

// A per-vertex run of culler, with write called on this thread while the
// worker holds at the start of its counting pass; joined, not cancelled.
template <class Write>
void RunWithAWriteDuringTheGridBuild(TKSN_PolygonCuller& culler, Write&& write)
{
    culler.OnCountingPass = HoldTheGridBuildUntilReleased;
    GridBuildHeld = false;
    GridBuildReleased = false;
    Project->EffectiveCullingMethod = 3;
    culler.Start();
    while (!GridBuildHeld.load(std::memory_order_relaxed)) std::this_thread::yield();
    write();
    GridBuildReleased.store(true, std::memory_order_relaxed);
    // Joined without waiting for the grid first: that wait takes a lock the
    // worker takes next, which would order the write above before the
    // worker's reads and hide them from ThreadSanitizer.
    culler.WaitForCompletion();
    EXPECT_FALSE(culler.WasCancelled());
    culler.OnCountingPass = nullptr;
}

TEST_F(CullerFixture, SymmetrySettingsWrittenDuringARunLeaveThatRunAsItStarted)
{
    // Left column visible, right column behind a blocker (as in the symmetry
    // case above): {1, 1, 1, 1} with symmetry, {1, 1, 0, 0} without.
    TKSN_Mesh* mesh = AddMesh("Sym", SubDTest::MakeMesh({{-0.4f, -0.2f, 0.5f}, {-0.4f, 0.2f, 0.5f}, {0.4f, 0.2f, 0.5f},
                                                         {0.4f, -0.2f, 0.5f}},
                                                        {}, {{{0, 1, 2, 3}, {}}}));
    AddMesh("Blocker", Square(0.3f, 0.0f, 0.4f));
    static int32_t partnerA[4] = {0, 1, 1, 0};
    static int32_t partnerB[4] = {3, 2, 2, 3};
    mesh->activeVertexPartnerA = partnerA;
    mesh->activeVertexPartnerB = partnerB;
    static TKSN_Object* owner = nullptr;
    static TKSN_Tool* mirror = nullptr;
    static TKSN_Tool* plain = nullptr;
    owner = mesh->GetOwnerObject();
    mirror = MakeTool<TKSN_Tool>("Mirror", nullptr, kToolAllowsSymmetry);
    plain = MakeTool<TKSN_Tool>("Plain", nullptr, 0);

    // Each setting on both sides: set(true) leaves symmetry in use as far as
    // that setting goes, set(false) takes it away.
    struct TCase {
        const char* Name;
        void (*Set)(bool on);
    } const cases[] = {
        {"the current tool", [](bool on) { App->currentTool = on ? mirror : plain; }},
        {"the tool's flags", [](bool on) { mirror->Flags = on ? kToolAllowsSymmetry : 0u; }},
        {"the project's symmetry switch", [](bool on) { Project->UseSymmetry = on; }},
        {"the object's symmetry switch", [](bool on) { owner->SymmetryEnabled = on; }},
    };
    const std::vector<float> symmetric{1, 1, 1, 1}, oneByOne{1, 1, 0, 0};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const bool startsOn : {true, false}) {
            SCOPED_TRACE(startsOn ? "switched off during the run" : "switched on during the run");
            App->currentTool = mirror;
            mirror->Flags = kToolAllowsSymmetry;
            Project->UseSymmetry = true;
            owner->SymmetryEnabled = true;
            c.Set(startsOn);

            RunWithAWriteDuringTheGridBuild(*Culler, [&] { c.Set(!startsOn); });
            EXPECT_EQ(Values(mesh), startsOn ? symmetric : oneByOne);
        }
    }
    App->currentTool = nullptr;
    mesh->activeVertexPartnerA = mesh->activeVertexPartnerB = nullptr;
}

// The polygon flag words are written on the main thread during a run without
// stopping it: the selected lists' rebuild clears and sets its bits in them
// while the grid is built (a ThreadSanitizer build reported it). The run takes
// the bits of the view's culling mask at its start and keeps to them: a
// blocker left out of the view, or put in, while the grid is being built
// leaves that run's values as an undisturbed run on the flags it started with.
TEST_F(CullerFixture, PolygonFlagsWrittenDuringARunLeaveThatRunAsItStarted)
{
    TKSN_Mesh* back = AddMesh("Back", Square(0.3f, 0.5f));
    TKSN_Mesh* blocker = AddMesh("Blocker", Square(0.5f, 0.0f));
    Project->CurrentViewportIndex = 0;
    TKSN_Viewport* viewport = App->viewports[0];
    const uint32_t savedMask = viewport->layerMask1;
    // The bit of the view's culling mask, and the bits the selected lists' rebuild writes.
    constexpr uint32_t kViewBit = 1u << 20, kListBits = 0x2 | 0x4000 | 0x8000 | 0x20000;
    viewport->layerMask1 = kViewBit;
    const std::vector<float> hidden(4, 0.0f), seen(4, 1.0f);
    for (const bool startsLeftOut : {true, false}) {
        SCOPED_TRACE(startsLeftOut ? "put back in during the run" : "left out during the run");
        blocker->PolygonFlags[0] = startsLeftOut ? kViewBit : 0u;
        RunWithAWriteDuringTheGridBuild(*Culler, [&] {
            blocker->PolygonFlags[0] = (startsLeftOut ? 0u : kViewBit) | kListBits;
            back->PolygonFlags[0] = kListBits;
        });
        EXPECT_EQ(Values(back), startsLeftOut ? seen : hidden);
        back->PolygonFlags[0] = 0;
    }
    viewport->layerMask1 = savedMask;
}

TEST_F(CullerFixture, WaitingRightAfterStartAlwaysFindsACompleteGrid)
{
    AddMesh("Front", Square(0.5f, 0.0f));
    AddMesh("Back", Square(0.3f, 0.5f, 0.1f));
    Project->EffectiveCullingMethod = 4;
    size_t expected = 0;
    for (int run = 0; run < 1000; ++run) {
        Culler->Start();
        ASSERT_TRUE(Culler->WaitForInitialSetup()) << "run " << run;
        const size_t counted = size_t(std::accumulate(Culler->CellCounts.begin(), Culler->CellCounts.end(), 0));
        ASSERT_EQ(counted, Culler->Entries.size()) << "run " << run;
        ASSERT_FALSE(Culler->Entries.empty());
        for (size_t e = 0; e < Culler->Entries.size(); e += 2) ASSERT_NE(Culler->Entries[e], 0) << "run " << run;
        if (run == 0) expected = counted;
        ASSERT_EQ(counted, expected) << "run " << run;
    }
    Culler->WaitForCompletion();
}

// Sculpt strokes, deformer drags and shape changes move vertices, which the
// worker's pass reads without a lock. The project's call at each of them stops
// the worker once its grid is whole. What it worked out stays valid, and the
// values it had not reached come out on demand, from its grid, as a whole run
// gives them.
TEST_F(CullerFixture, BeforeVerticesMoveTheWorkerStopsAndItsGridServesTheRest)
{
    TKSN_Mesh* front = AddMesh("Front", Square(0.5f, 0.0f));
    TKSN_Mesh* back = AddMesh("Back", Square(0.3f, 0.5f, 0.4f));   // its left side lies behind the front
    Project->UseSymmetry = false;
    Project->EffectiveCullingMethod = 3;
    TKSN_PolygonCuller* culler = Project->PolygonCuller;
    ASSERT_NE(culler, nullptr);
    static TKSN_Object* Changed = nullptr;
    Changed = back->GetOwnerObject();

    struct TCase {
        const char* Name;
        void (*Begin)();
        void (*End)();
    } const cases[] = {
        {"a sculpt stroke", [] { KSN_GetToolProjectHooks().BeginSculptStroke(); }, [] {}},
        {"a brush iteration", [] { KSN_GetToolProjectHooks().SetDeformingFlag(true); },
         [] { KSN_GetToolProjectHooks().SetDeformingFlag(false); }},
        {"a deformer drag", [] { KSN_GetDeformerProjectHooks().SetDeformingFlag(true); },
         [] { KSN_GetDeformerProjectHooks().SetDeformingFlag(false); }},
        // As after a caller moved the vertices itself (this one moved none).
        {"a changed shape", [] { Project->OnShapeChanged(Changed, false, false); }, [] {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        {
            // The worker waits at its first vertex while the tool stops it.
            std::unique_lock hold(culler->VertexMutex);
            Project->StartVertexCulling();
            ASSERT_TRUE(culler->WaitForInitialSetup());
            std::atomic<bool> returned{false};
            std::thread tool([&] {
                c.Begin();
                returned = true;
            });
            while (!culler->WasCancelled() && !returned) std::this_thread::yield();
            hold.unlock();
            tool.join();
        }
        EXPECT_EQ(Values(front), std::vector<float>(4, -1.0f)) << "the worker computed nothing after the stop";
        EXPECT_EQ(Values(back), std::vector<float>(4, -1.0f));
        EXPECT_TRUE(App->vertexCullingValid) << "what the run worked out stays valid";
        EXPECT_GT(culler->GetGridSize(), 0) << "the grid stays";

        EXPECT_EQ(ValuesOnDemand({front, back}), (std::vector<float>{1, 1, 1, 1, 0, 0, 1, 1}));
        c.End();
    }

    // After a finished run, and again at the stroke's next dab, it only reaps the thread.
    Project->StartVertexCulling();
    culler->WaitForCompletion();
    EXPECT_EQ(Values(back), (std::vector<float>{0, 0, 1, 1}));
    for (int dab = 0; dab < 2; ++dab) KSN_GetToolProjectHooks().SetDeformingFlag(true);
    KSN_GetToolProjectHooks().SetDeformingFlag(false);
    EXPECT_EQ(Values(back), (std::vector<float>{0, 0, 1, 1}));
    EXPECT_TRUE(App->vertexCullingValid);
}

// A stroke that starts while the grid is being built waits for the whole
// grid before it stops the worker: a grid cut short would hold no polygon,
// and every hidden vertex would read as visible.
TEST_F(CullerFixture, AStrokeStartedDuringTheGridBuildWaitsForTheWholeGrid)
{
    TKSN_Mesh* front = AddMesh("Front", Square(0.5f, 0.0f));
    TKSN_Mesh* back = AddMesh("Back", Square(0.3f, 0.5f, 0.4f));
    Project->UseSymmetry = false;
    Project->EffectiveCullingMethod = 3;
    TKSN_PolygonCuller* culler = Project->PolygonCuller;
    ASSERT_NE(culler, nullptr);

    culler->OnCountingPass = HoldTheGridBuildUntilReleased;
    GridBuildHeld = false;
    GridBuildReleased = false;
    Project->StartVertexCulling();
    while (!GridBuildHeld.load(std::memory_order_relaxed)) std::this_thread::yield();
    std::thread stroke([] { KSN_GetToolProjectHooks().BeginSculptStroke(); });
    GridBuildReleased.store(true, std::memory_order_relaxed);
    stroke.join();
    culler->OnCountingPass = nullptr;

    EXPECT_TRUE(culler->WasCancelled()) << "the worker was stopped";
    const size_t counted = size_t(std::accumulate(culler->CellCounts.begin(), culler->CellCounts.end(), 0));
    EXPECT_EQ(counted, culler->Entries.size());
    EXPECT_GT(counted, 0u) << "the squares were entered";
    EXPECT_EQ(ValuesOnDemand({front, back}), (std::vector<float>{1, 1, 1, 1, 0, 0, 1, 1}));
}

// A modelling command renumbers, moves and drops vertices and polygons
// between BeginEditGeometry and EndEditGeometry. The bracket cancels the run
// as it begins, through the hook the program's start-up registers, so the
// worker reads nothing the edit changes; the next use works the culling out
// anew on the edited mesh.
TEST_F(CullerFixture, AModellingEditCancelsTheRunBeforeItChangesTheMesh)
{
    TKSN_Mesh* mesh = AddMesh("Front", Square(0.5f, 0.0f));
    Project->UseSymmetry = false;
    Project->EffectiveCullingMethod = 3;
    TKSN_PolygonCuller* culler = Project->PolygonCuller;
    ASSERT_NE(culler, nullptr);
    const TKSN_MeshEditHooks saved = KSN_GetMeshEditHooks();
    {
        // The worker waits at its first vertex while the edit begins.
        std::unique_lock hold(culler->VertexMutex);
        Project->StartVertexCulling();
        ASSERT_TRUE(culler->WaitForInitialSetup());
        TKSN_MeshEditHooks edit = saved;
        edit.CancelVertexCulling = [] {
            if (Project) Project->CancelVertexCulling();
        };
        KSN_SetMeshEditHooks(edit);
        std::atomic<bool> returned{false};
        std::thread modeller([&] {
            mesh->BeginEditGeometry(nullptr);
            returned = true;
        });
        while (!culler->WasCancelled() && !returned) std::this_thread::yield();
        hold.unlock();
        modeller.join();
    }
    EXPECT_TRUE(culler->WasCancelled()) << "the run stopped as the edit began";
    EXPECT_EQ(Values(mesh), std::vector<float>(4, -1.0f)) << "the worker computed nothing after that";
    EXPECT_FALSE(App->vertexCullingValid);
    mesh->EndEditGeometry(false, false);
    ExpectTheNextUseComputesEveryValue(mesh);
    KSN_SetMeshEditHooks(saved);
}

TEST_F(CullerFixture, TheProjectOwnsItsCullerGridsAndMakesCameras)
{
    ASSERT_NE(Project->PolygonCuller, nullptr);
    EXPECT_NE(Project->Grids, nullptr);
    std::unique_ptr<TKSN_Camera> camera(Project->CreateCamera());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->FOV, 30.0f);
    EXPECT_EQ(Project->Objects->items->Count(), 0) << "the caller adds the camera";

    AddMesh("Front", Square(0.5f, 0.0f));
    Project->EffectiveCullingMethod = 3;
    Project->PolygonCuller->Start();
    // Discarding octrees cancels the culling first; the thread has stopped on return.
    Project->CancelVertexCulling();
    EXPECT_TRUE(Project->PolygonCuller->WasCancelled());
    Project->PolygonCuller->Start();   // deleted with the project while it may still run
}

} // namespace
