// The overlay worker on a real project: the spacing walk, dab stamping and
// its specialised loops against the literal rule, the density and strength
// rules, smart culling on real meshes through the project's picking, and
// the worker thread's life (real threads).
#include "TouchupTestSupport.h"

#include "KSN_Project_Picking.h"
#include "KSN_Startup_Services.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <system_error>
#include <thread>

namespace {

using namespace touchup_test;

[[maybe_unused]] const auto* const Registered = KsnRegisterWxBase({"KSN_Tools_Touchup_tests"});

class OverlayWorkerTest : public TouchupFixture {
protected:
    // A worker set up from the brush as Start does, without a thread.
    std::unique_ptr<TOverlay_Workhorse> SetUpWorker()
    {
        auto worker = std::make_unique<TOverlay_Workhorse>();
        worker->SetupVariables(Brush);
        worker->LastStampPos[0] = worker->LastStampPos[1] = -10000.0f;
        worker->ReceivedPointCount = 0;
        worker->LastPointProcessed = -1;
        return worker;
    }
    // A stamp of w x h pixels, all at value.
    static void SolidStamp(int w, int h, unsigned char value)
    {
        Project->BrushStamp.SetDimensions(w, h, 1);
        Project->BrushStamp.ClearToValue(value);
        Project->SimplifiedBrushStamp.SetDimensions(w, h, 1);
        Project->SimplifiedBrushStamp.ClearToValue(255);
    }
    static void Overlay(int w, int h)
    {
        Project->PaintOverlay.SetDimensions(w, h, 1);
        Project->PaintOverlay.ClearToValue(0);
    }
    static std::vector<float> DabXs(const TOverlay_Workhorse& w)
    {
        std::vector<float> xs;
        for (const TKSN_Brush_Point& p : w.Points) xs.push_back(p.X);
        return xs;
    }
    static int Count(TQORImageMap& image, unsigned char value)
    {
        const unsigned char* p = image.GetPixels();
        return int(std::count(p, p + size_t(image.GetWidth()) * size_t(image.GetHeight()), value));
    }
    static unsigned char At(TQORImageMap& image, int x, int y)
    {
        return image.GetPixels()[size_t(y) * size_t(image.GetWidth()) + size_t(x)];
    }
    // A smart-culling stroke over the meshes added so far: the identity view
    // (making objects fits the views to them), a brush of size 0.2 stepping
    // a tenth of it, and the overlay and stamp for them.
    void SetUpSmartCullingStroke()
    {
        Project->EffectiveCullingMethod = KSN_CULLING_SMART;
        for (TKSN_Viewport* v : App->viewports) SetIdentityView(v, kSize, kSize);
        PaintBrushSize = 0.2f;
        PaintBrushStepPercent = 0.1f;
        Project->InvalidateOverlay();
        Project->SetupOverlayAndBrushShape(View(), PaintBrushSize, PaintBrushHardness);
    }
};

TEST_F(OverlayWorkerTest, DabsFallEverySpacingAlongThePathInOneBatchOrOneAtATime)
{
    Overlay(kSize, 100);   // aspect 2: a y step counts twice
    PaintBrushSize = 0.5f;
    PaintBrushStepPercent = 0.1f;   // Spacing 0.1 = 10 pixels of the 200
    // 101 points one pixel (0.01) apart along x.
    std::vector<TKSN_Brush_Point> path;
    for (int i = 0; i <= 100; ++i) path.emplace_back(-0.5f + 0.01f * float(i), 0.2f, 1.0f, i);

    auto batch = SetUpWorker();
    EXPECT_FLOAT_EQ(batch->Spacing, 0.1f);
    NewPoints = path;
    batch->AddNewWaitingPoints();
    EXPECT_TRUE(NewPoints.empty());
    const std::vector<float> once = DabXs(*batch);

    auto single = SetUpWorker();
    for (const TKSN_Brush_Point& p : path) {
        NewPoints = {p};
        single->AddNewWaitingPoints();
    }
    EXPECT_EQ(DabXs(*single), once) << "the walk carries on across batches";

    ASSERT_GE(once.size(), 9u);
    ASSERT_LE(once.size(), 11u);
    EXPECT_FLOAT_EQ(once.front(), -0.5f) << "the first point gets a dab";
    for (size_t i = 1; i < once.size(); ++i) {
        SCOPED_TRACE(i);
        const float gap = once[i] - once[i - 1];
        EXPECT_GT(gap, 0.1f) << "strictly farther than the spacing";
        EXPECT_LT(gap, 0.1f + 0.0101f) << "at the first pixel past it";
    }
    EXPECT_EQ(batch->Points.front().ListIndex, 0);
    for (size_t i = 1; i < batch->Points.size(); ++i)
        EXPECT_GT(batch->Points[i].ListIndex, 0) << "a dab carries the index of the point it was interpolated towards";

    // A mouse that does not move adds nothing.
    const size_t before = batch->Points.size();
    NewPoints = {path.back(), path.back(), path.back()};
    batch->AddNewWaitingPoints();
    EXPECT_EQ(batch->Points.size(), before);

    // Along y a normalised step counts times the overlay's aspect: 0.1 of
    // the 100 rows is 5 rows, worth 10 x-pixels... and half the spacing.
    auto upward = SetUpWorker();
    NewPoints = {TKSN_Brush_Point(0.0f, 0.0f, 1.0f, 0), TKSN_Brush_Point(0.0f, 0.1f, 1.0f, 1)};
    upward->AddNewWaitingPoints();
    EXPECT_EQ(upward->Points.size(), 1u);
    NewPoints = {TKSN_Brush_Point(0.0f, 0.22f, 1.0f, 2)};
    upward->AddNewWaitingPoints();
    ASSERT_EQ(upward->Points.size(), 2u);
    EXPECT_NEAR(upward->Points[1].Y, 0.2029f, 1e-3f);

    // With pseudo-size pressure a lighter touch spaces the dabs closer.
    App->tabletPressureVariesPseudoSize = true;
    auto light = SetUpWorker();
    for (TKSN_Brush_Point& p : path) p.Pressure = 0.5f;
    NewPoints = path;
    light->AddNewWaitingPoints();
    EXPECT_GT(light->Points.size(), once.size() + 5);
}

TEST_F(OverlayWorkerTest, HardDabsFillTheFootprintAndSoftOnesRiseToFullOverTwoDabs)
{
    Overlay(kSize, kSize);
    SolidStamp(11, 11, 255);
    struct TCase {
        float Hardness;
        unsigned char AfterOne, AfterTwo;
    } const cases[] = {{1.0f, 255, 255}, {0.0f, 209, 255}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Hardness);
        PaintBrushHardness = c.Hardness;
        auto worker = SetUpWorker();
        const TOverlay_DabParameters dab = worker->GetDabParameters(1.0f);
        worker->StampDab(0.0f, 0.0f, dab);
        EXPECT_EQ(Count(worker->OverlayAlpha, c.AfterOne), 121);
        EXPECT_EQ(Count(worker->OverlayAlpha, 0), kSize * kSize - 121);
        EXPECT_EQ(At(worker->OverlayAlpha, 95, 95), c.AfterOne) << "the footprint's corner";
        EXPECT_EQ(At(worker->OverlayAlpha, 94, 95), 0) << "one left of it";
        worker->StampDab(0.0f, 0.0f, dab);
        EXPECT_EQ(Count(worker->OverlayAlpha, c.AfterTwo), 121);
    }

    // A dab centred on the corner (-1, -1) stamps the quarter at or beyond its centre.
    auto corner = SetUpWorker();
    corner->StampDab(-1.0f, -1.0f, corner->GetDabParameters(1.0f));
    EXPECT_EQ(Count(corner->OverlayAlpha, 0), kSize * kSize - 36);
    EXPECT_NE(At(corner->OverlayAlpha, 0, 0), 0);
    EXPECT_NE(At(corner->OverlayAlpha, 5, 5), 0);
    EXPECT_EQ(At(corner->OverlayAlpha, 6, 0), 0);
    EXPECT_EQ(At(corner->OverlayAlpha, 0, 6), 0);

    // Far outside the overlay, or no number at all: nothing, and no crash.
    for (float x : {3.0f, -3.0f, 1e30f, std::nanf("")}) corner->StampDab(x, x, corner->GetDabParameters(1.0f));
    EXPECT_EQ(Count(corner->OverlayAlpha, 0), kSize * kSize - 36);
}

TEST_F(OverlayWorkerTest, TheSpecialisedLoopsEqualTheLiteralRule)
{
    Overlay(kSize, 150);
    PaintBrushSize = 0.12f;
    struct TCase {
        const char* Name;
        bool Callback;
        float Pressure;    // with pseudo-size on: 1 gives cut level 0, 0.498 gives 128
        int Density;       // the worker's DensityThreshold
        float Hardness;    // 0: no soft gain; 0.5 and 1: a gain above 1e-10
        float X, Y;        // first dab centre; the others follow it
        bool Runs;         // a saturated band is in the overlay and the runs are valid
    } const cases[] = {
        {"plain", false, 1.0f, 255, 0.0f, 0.0f, 0.0f, false},
        {"callback", true, 1.0f, 255, 0.0f, 0.0f, 0.0f, false},
        {"cut 128", false, 0.498f, 255, 0.0f, 0.1f, 0.0f, false},
        {"cut 128 with callback", true, 0.498f, 255, 0.5f, 0.1f, 0.0f, false},
        {"density 127", false, 1.0f, 127, 0.0f, 0.0f, 0.2f, false},
        {"density 127 with callback and cut", true, 0.498f, 127, 1.0f, 0.0f, 0.2f, false},
        {"soft gain", false, 1.0f, 255, 0.5f, -0.3f, 0.0f, false},
        {"hard", false, 1.0f, 255, 1.0f, -0.3f, 0.0f, false},
        {"clipped at the right and bottom", false, 1.0f, 255, 0.5f, 0.98f, -0.99f, false},
        {"clipped with density", true, 1.0f, 127, 0.0f, -0.99f, 0.98f, false},
        {"runs valid", false, 1.0f, 255, 0.0f, 0.0f, 0.3f, true},
        {"runs valid with callback", true, 1.0f, 255, 0.5f, 0.0f, 0.3f, true},
        {"runs valid, clipped, cut", false, 0.498f, 255, 1.0f, 0.97f, 0.3f, true},
    };
    App->tabletPressureVariesPseudoSize = true;
    App->tabletPressureVariesStrength = true;
    std::mt19937 random(17);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        PaintBrushHardness = c.Hardness;
        Project->InvalidateOverlay();
        Project->SetupOverlayAndBrushShape(View(), PaintBrushSize, 0.3f);   // a stamp with a falloff
        Overlay(kSize, 150);
        std::unique_ptr<TOverlay_Workhorse> worker[2] = {SetUpWorker(), SetUpWorker()};
        for (auto& w : worker) {
            w->DensityThreshold = c.Density;
            if (c.Callback) w->StepCallback = [](TOverlay_Workhorse*, float, float, float, float) {};
            if (c.Runs) {
                // A solid band across rows 60..89, seen by the runs.
                unsigned char* o = w->OverlayAlpha.GetPixels();
                for (int row = 60; row < 90; ++row)
                    for (int col = 20; col < 180; ++col) {
                        o[size_t(row) * kSize + size_t(col)] = 255;
                        w->Coverage[size_t(row) * kSize + size_t(col)] = 2.5f;
                    }
                w->UpdateSaturatedRuns();
                ASSERT_TRUE(w->SaturatedRunsValid);
                ASSERT_EQ(w->SaturatedRunStart[70], 20);
                ASSERT_EQ(w->SaturatedRunEnd[70], 179);
            }
        }
        const TOverlay_DabParameters dab = worker[0]->GetDabParameters(c.Pressure);
        ASSERT_EQ(dab.CutLevel, c.Pressure < 1.0f ? 128 : 0);
        const int counter = int(random() % KSN_OVERLAY_RANDOM_COUNT);
        for (int k = 0; k < 2; ++k) {
            RandomNumberCounter = counter;
            for (int d = 0; d < 4; ++d) worker[k]->StampDab(c.X + 0.03f * float(d), c.Y + 0.02f * float(d), dab, k == 1);
        }
        const size_t n = size_t(kSize) * 150;
        const unsigned char* a = worker[0]->OverlayAlpha.GetPixels();
        const unsigned char* b = worker[1]->OverlayAlpha.GetPixels();
        EXPECT_TRUE(std::equal(a, a + n, b)) << "the overlays differ";
        // Something is stamped, beside the band where there is one.
        const auto stamped = [&](size_t rowFrom, size_t rowTo) {
            return std::count_if(a + rowFrom * kSize, a + rowTo * kSize, [](unsigned char v) { return v != 0; });
        };
        EXPECT_GT(c.Runs ? stamped(0, 60) + stamped(90, 150) : stamped(0, 150), 0);
        if (!c.Runs) {
            EXPECT_EQ(worker[0]->Coverage, worker[1]->Coverage);
            EXPECT_EQ(worker[0]->DabWeights, worker[1]->DabWeights);
        }
    }
}

TEST_F(OverlayWorkerTest, DensityStepAndStrengthRules)
{
    Overlay(kSize, kSize);
    struct TCase {
        float Density, Step;
        int Threshold;
        float StepPercent;
    } const cases[] = {
        {1.0f, 0.01f, 255, 0.01f}, {1.0f, 0.3f, 255, 0.3f},   {1.0f, 1.0f, 255, 1.0f},
        {0.0f, 0.01f, 1, 0.01f},   {0.0f, 0.5f, 1, 0.5f},     {0.5f, 0.5f, 127, 0.5f},
        {0.5f, 0.005f, -1, 0.01f}, {0.5f, 0.01f, -1, 0.01f},
    };
    int atStep001 = -1, atStep0005 = -1;
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Density << " " << c.Step);
        PaintBrushDensity = c.Density;
        PaintBrushStepPercent = c.Step;
        auto w = SetUpWorker();
        EXPECT_FLOAT_EQ(w->StepPercent, c.StepPercent);
        if (c.Threshold >= 0) {
            EXPECT_EQ(w->DensityThreshold, c.Threshold);
        }
        if (c.Density == 0.5f && c.Step == 0.005f) atStep0005 = w->DensityThreshold;
        if (c.Density == 0.5f && c.Step == 0.01f) atStep001 = w->DensityThreshold;
    }
    EXPECT_EQ(atStep0005, atStep001) << "a step of 0.005 acts as 0.01";
    EXPECT_LT(atStep001, 127) << "small steps thin each dab out";

    // Strength: 0.005 does not count, just above it does.
    App->tabletPressureVariesStrength = true;
    struct TStrength {
        float Strength, Pressure;
        int Counted;
    } const strengths[] = {{0.005f, 1.0f, 0}, {0.0051f, 1.0f, 1}, {1.0f, 0.004f, 0}, {1.0f, 0.006f, 1}};
    for (const TStrength& s : strengths) {
        SCOPED_TRACE(s.Strength);
        PaintBrushStrength = s.Strength;
        NonZeroStrengthCount = 0;
        AddNewPointToWorkhorse(Brush, TKSN_Brush_Point(0.0f, 0.0f, s.Pressure, 0));
        EXPECT_EQ(NonZeroStrengthCount, s.Counted);
        EXPECT_EQ(NewPoints.size(), 1u) << "the point is queued either way";
        NewPoints.clear();
    }
}

TEST_F(OverlayWorkerTest, SmartCullingMarksOnlyThePickedSurfaceAndSurvivesAForeignMeshRoot)
{
    // Two separate grids that overlap on screen; the nearer one is picked.
    TKSN_Mesh* near = AddMesh("Near", Grid(8, 8, -0.6f, 0.6f, -0.6f, 0.6f, 0.1f, true));
    TKSN_Mesh* far = AddMesh("Far", Grid(8, 8, -0.6f, 0.6f, -0.6f, 0.6f, 0.5f, true));
    SetUpSmartCullingStroke();

    OverlayWorkhorse->Start(Brush);
    ASSERT_TRUE(WorkerRunning());
    AddNewPointToWorkhorse(Brush, TKSN_Brush_Point(0.0f, 0.0f, 1.0f, 0));
    OverlayWorkhorse_WaitToFinish();
    EXPECT_FALSE(WorkerRunning());

    auto marked = [](TKSN_Mesh* mesh) {
        int n = 0;
        for (int v = 0; v < mesh->GetVCount(); ++v) n += mesh->CFlag_TestVertex(eCFlag_Channel_Overlay, v);
        return n;
    };
    EXPECT_GT(marked(near), 4) << "the flood reached past the picked polygon";
    EXPECT_LT(marked(near), near->GetVCount()) << "but not beyond the brush";
    EXPECT_EQ(marked(far), 0);
    const int centre = 4 * 9 + 4;   // the vertex at (0, 0)
    EXPECT_FLOAT_EQ(OverlayWorkhorse->GetSmartCullingWeight(near, centre), 1.0f);
    EXPECT_EQ(OverlayWorkhorse->GetSmartCullingWeight(far, centre), 0.0f);

    // A pick that lands on a mesh root that is no editable mesh: that dab gets
    // no marks, and the dabs after it are stamped all the same.
    static TKSN_MeshRoot foreign;
    static int picks = 0;
    picks = 0;
    const auto projectPick = OverlayWorkhorse_PickPolygon;
    OverlayWorkhorse_PickPolygon = [](TKSN_Viewport* viewport, TKSN_MeshRoot*& mesh, int& polygon, float x, float y,
                                      float* hit) {
        if (++picks == 2) {
            mesh = &foreign;
            polygon = 0;
            hit[0] = x, hit[1] = y, hit[2] = 0.0f;
            return true;
        }
        return Project->GetClosestPolygonAndMesh(viewport, mesh, polygon, x, y, true, false, hit);
    };
    OverlayWorkhorse->Start(Brush);
    for (int i = 0; i < 4; ++i) AddNewPointToWorkhorse(Brush, TKSN_Brush_Point(-0.5f + 0.3f * float(i), 0.0f, 1.0f, i));
    OverlayWorkhorse_WaitToFinish();
    OverlayWorkhorse_PickPolygon = projectPick;
    EXPECT_GE(picks, 4);
    EXPECT_EQ(OverlayWorkhorse->LastPointProcessed, 3);
    const unsigned char* o = OverlayWorkhorse->OverlayAlpha.GetPixels();
    EXPECT_EQ(o[size_t(kSize / 2) * kSize + size_t((0.4f + 1.0f) * 0.5f * kSize)], 255) << "the last dab";
    EXPECT_TRUE(near->CFlag_TestVertex(eCFlag_Channel_Overlay, 4 * 9 + 7)) << "the last dab's surface is marked";
}

// While the stroke is mirrored across the view's middle, smart culling marks
// the surface under each dab's mirror image too, else the folded overlay has
// no polygons listed there and the mirrored half is never painted.
TEST_F(OverlayWorkerTest, SmartCullingMarksTheMirrorImagesOfAMirroredStroke)
{
    TKSN_Mesh* grid = AddMesh("Grid", Grid(8, 8, -0.6f, 0.6f, -0.6f, 0.6f, 0.1f, true));
    SetUpSmartCullingStroke();
    const int left = 4 * 9 + 1, right = 4 * 9 + 7;   // the vertices at (-0.45, 0) and (0.45, 0)
    for (const bool mirror : {false, true}) {
        SCOPED_TRACE(mirror);
        Project->MirrorX = mirror;
        ASSERT_EQ(Project->CanMirrorX(), mirror);
        OverlayWorkhorse->Start(Brush);
        AddNewPointToWorkhorse(Brush, TKSN_Brush_Point(-0.45f, 0.0f, 1.0f, 0));
        OverlayWorkhorse_WaitToFinish();
        EXPECT_TRUE(grid->CFlag_TestVertex(eCFlag_Channel_Overlay, left));
        EXPECT_EQ(grid->CFlag_TestVertex(eCFlag_Channel_Overlay, right), mirror);
        EXPECT_FLOAT_EQ(OverlayWorkhorse->GetSmartCullingWeight(grid, right), mirror ? 1.0f : 0.0f);
    }
    Project->MirrorX = false;
}

// The window may lay the viewports out anew in the middle of a touch-up
// stroke, while the worker picks through the live viewport for smart
// culling. A real change of size first lets the worker stamp every point
// queued so far (ThreadSanitizer reported the aspect written under the
// worker's pick before); the stroke then goes on with the next point.
TEST_F(OverlayWorkerTest, AViewportResizeDuringAStrokeWaitsUntilTheQueuedPointsAreStamped)
{
    AddMesh("Grid", Grid(8, 8, -0.6f, 0.6f, -0.6f, 0.6f, 0.1f, true));
    SetUpSmartCullingStroke();
    KSN_AssignViewportSizeWaiter(OverlayWorkhorse_WaitForQueuedPoints);
    struct TUnhook {
        ~TUnhook() { KSN_AssignViewportSizeWaiter(nullptr); }
    } unhook;

    OverlayWorkhorse->Start(Brush);
    ASSERT_TRUE(WorkerRunning());
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        AddNewPointToWorkhorse(Brush, TKSN_Brush_Point(-0.5f + 0.2f * float(i), 0.0f, 1.0f, i));
        // Each point's segment ends in dabs carrying its index.
        View()->Resize(0, 0, kSize + 8 * (i % 2 + 1), kSize);
        EXPECT_EQ(OverlayWorkhorse->LastPointProcessed, i);
    }
    OverlayWorkhorse_WaitToFinish();
    EXPECT_EQ(OverlayWorkhorse->LastPointProcessed, 5);
    const unsigned char* o = OverlayWorkhorse->OverlayAlpha.GetPixels();
    EXPECT_EQ(o[size_t(kSize / 2) * kSize + size_t((0.5f + 1.0f) * 0.5f * kSize)], 255) << "the last dab";

    // Where the wait has nothing to wait for, it returns at once: no stroke,
    // a worker whose loop has ended (no brush is the current tool), and a
    // held-back last point, which only the next point or the end stamps.
    struct TCase {
        const char* Name;
        bool Brush, HoldBack;
    };
    auto* const tool = App->currentTool;
    for (const TCase& c : {TCase{"no brush", false, false}, TCase{"held back", true, true}}) {
        SCOPED_TRACE(c.Name);
        App->currentTool = c.Brush ? tool : nullptr;
        Brush->ColourBlending = c.HoldBack;
        OverlayWorkhorse->Start(Brush);
        AddNewPointToWorkhorse(Brush, TKSN_Brush_Point(0.0f, 0.0f, 1.0f, 0));
        View()->Resize(0, 0, kSize, kSize + 8);
        View()->Resize(0, 0, kSize, kSize);
        if (c.HoldBack) {
            EXPECT_EQ(OverlayWorkhorse->LastPointProcessed, -1);
        }
        OverlayWorkhorse_WaitToFinish();
    }
    App->currentTool = tool;
    Brush->ColourBlending = false;
    View()->Resize(0, 0, kSize + 8, kSize);
    View()->Resize(0, 0, kSize, kSize);
    EXPECT_FALSE(WorkerRunning());
}

// A command that redraws every viewport (Space, Tab, Undo) may come while a
// touch-up stroke is held: the redraw sets the viewports' matrices up again
// while the worker picks and culls through them, and rewrote them under the
// worker's reads even when nothing changed. A set-up that comes out as
// before stores nothing, and the stroke marks and stamps what it does without
// the redraws; one that changes the view first lets the worker stamp every
// point queued so far, as a resize does.
TEST_F(OverlayWorkerTest, ARedrawDuringAStrokeRewritesNoMatrixAndAChangedViewWaitsForTheQueuedPoints)
{
    TKSN_Mesh* grid = AddMesh("Grid", Grid(8, 8, -0.6f, 0.6f, -0.6f, 0.6f, 0.1f, true));
    SetUpSmartCullingStroke();
    KSN_AssignViewportSizeWaiter(OverlayWorkhorse_WaitForQueuedPoints);
    struct TUnhook {
        ~TUnhook() { KSN_AssignViewportSizeWaiter(nullptr); }
    } unhook;
    // The matrices as every redraw sets them up, in place of the identity view.
    Project->OnAllViewportsChanged();
    // The project's pick, which lets the redraw come in the middle of the
    // worker's pass: the first pick after a point was queued for a redraw
    // waits (briefly) for it before it reads the view.
    static std::atomic<int> picks{0}, awaited{0}, redrawCount{0};
    const auto projectPick = OverlayWorkhorse_PickPolygon;
    OverlayWorkhorse_PickPolygon = [](TKSN_Viewport* viewport, TKSN_MeshRoot*& mesh, int& polygon, float x, float y,
                                      float* hit) {
        picks.fetch_add(1, std::memory_order_relaxed);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        while (redrawCount.load(std::memory_order_relaxed) < awaited.load(std::memory_order_relaxed) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        return KSN_PickClosestPolygonWithOwnPlanes(viewport, mesh, polygon, x, y, true, false, hit);
    };

    auto stroke = [&](bool redraws) {
        OverlayWorkhorse->Start(Brush);
        for (int i = 0; i < 6; ++i) {
            const int seen = picks.load(std::memory_order_relaxed);
            if (redraws) awaited.fetch_add(1, std::memory_order_relaxed);
            AddNewPointToWorkhorse(Brush, TKSN_Brush_Point(-0.5f + 0.2f * float(i), 0.0f, 1.0f, i));
            if (!redraws) continue;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (picks.load(std::memory_order_relaxed) == seen && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            Project->OnAllViewportsChanged();
            redrawCount.fetch_add(1, std::memory_order_relaxed);
        }
        OverlayWorkhorse_WaitToFinish();
        std::vector<float> result;
        for (int v = 0; v < grid->GetVCount(); ++v) result.push_back(OverlayWorkhorse->GetSmartCullingWeight(grid, v));
        TQORImageMap& overlay = OverlayWorkhorse->OverlayAlpha;
        const unsigned char* o = overlay.GetPixels();
        result.insert(result.end(), o, o + size_t(overlay.GetWidth()) * size_t(overlay.GetHeight()));
        return result;
    };
    const std::vector<float> quiet = stroke(false);
    ASSERT_GT(std::count_if(quiet.begin(), quiet.begin() + grid->GetVCount(), [](float w) { return w > 0.0f; }), 4)
        << "the stroke reached the grid";
    EXPECT_EQ(stroke(true), quiet) << "the redraws change nothing of the stroke";
    OverlayWorkhorse_PickPolygon = projectPick;

    OverlayWorkhorse->Start(Brush);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        AddNewPointToWorkhorse(Brush, TKSN_Brush_Point(-0.5f + 0.2f * float(i), 0.0f, 1.0f, i));
        View()->SetZoom(1.0f + 0.01f * float(i + 1));
        Project->OnAllViewportsChanged();
        EXPECT_EQ(OverlayWorkhorse->LastPointProcessed, i);
    }
    OverlayWorkhorse_WaitToFinish();
    EXPECT_EQ(OverlayWorkhorse->LastPointProcessed, 3);
    View()->SetZoom(1.0f);
}

// The main thread picks through the current viewport (the press's click
// check, the hover read-out, the tools' picks) while a stroke's worker picks
// through it for smart culling. Every pick recomputed the viewport's
// view-volume planes, so the worker wrote them under the main thread's
// writes and reads (ThreadSanitizer reported both); the worker's pick leaves
// the viewport unwritten and finds the same surface.
TEST_F(OverlayWorkerTest, TheWorkersPickWritesNothingOfTheViewportThatTheMainThreadPicksThrough)
{
    TKSN_Mesh* grid = AddMesh("Grid", Grid(8, 8, -0.6f, 0.6f, -0.6f, 0.6f, 0.1f, true));
    SetUpSmartCullingStroke();
    auto mainPick = [&](float x, float y) {
        TKSN_MeshRoot* mesh = nullptr;
        int polygon = -1;
        return Project->GetClosestPolygonAndMesh(View(), mesh, polygon, x, y, true, false) && mesh == grid;
    };
    ASSERT_TRUE(mainPick(0.0f, 0.0f)) << "the octree is built before the threads share it";

    constexpr int kPoints = 10, kPicksPerPoint = 20;
    OverlayWorkhorse->Start(Brush);
    ASSERT_TRUE(WorkerRunning());
    int hits = 0;
    for (int i = 0; i < kPoints; ++i) {
        AddNewPointToWorkhorse(Brush, TKSN_Brush_Point(-0.45f + 0.1f * float(i), 0.0f, 1.0f, i));
        for (int k = 0; k < kPicksPerPoint; ++k) hits += mainPick(0.3f, 0.3f - 0.03f * float(k)) ? 1 : 0;
    }
    OverlayWorkhorse_WaitToFinish();
    EXPECT_EQ(hits, kPoints * kPicksPerPoint);
    EXPECT_EQ(OverlayWorkhorse->LastPointProcessed, kPoints - 1);
    // Every vertex of the middle row under the path was reached, as when
    // the worker picked through the viewport's own planes.
    for (int column = 1; column <= 7; ++column) {
        SCOPED_TRACE(column);
        EXPECT_TRUE(grid->CFlag_TestVertex(eCFlag_Channel_Overlay, 4 * 9 + column));
    }
    EXPECT_FALSE(grid->CFlag_TestVertex(eCFlag_Channel_Overlay, 0)) << "a corner far from the path";

    // The worker's pick takes the planes from the matrices, not from what the
    // viewport last stored: stale planes that reject everything neither hide
    // the surface from it nor get replaced by it.
    for (float* plane : View()->ViewVolumePlanes) plane[0] = plane[1] = plane[2] = 0.0f, plane[3] = -1.0f;
    TKSN_MeshRoot* mesh = nullptr;
    int polygon = -1;
    float hit[3] = {};
    EXPECT_TRUE(OverlayWorkhorse_PickPolygon(View(), mesh, polygon, 0.0f, 0.0f, hit));
    EXPECT_EQ(mesh, grid);
    for (const float* plane : View()->ViewVolumePlanes) EXPECT_EQ(plane[3], -1.0f);
    EXPECT_TRUE(mainPick(0.0f, 0.0f)) << "the main thread's pick recomputes them";
    EXPECT_EQ(View()->ViewVolumePlanes[0][3], 1.0f);
}

TEST_F(OverlayWorkerTest, ThreadLifeStartJoinsAnEarlierThreadAFailedThreadIsNeverJoined)
{
    Overlay(kSize, kSize);
    SolidStamp(5, 5, 255);
    // Start while an earlier stroke's thread runs: it is finished first.
    OverlayWorkhorse->Start(Brush);
    AddNewPointToWorkhorse(Brush, TKSN_Brush_Point(-0.5f, 0.0f, 1.0f, 7));
    OverlayWorkhorse->Start(Brush);
    EXPECT_TRUE(WorkerRunning());
    OverlayWorkhorse_WaitToFinish();
    EXPECT_FALSE(WorkerRunning());
    EXPECT_EQ(OverlayWorkhorse->LastPointProcessed, -1) << "the new stroke starts afresh";
    OverlayWorkhorse_WaitToFinish();   // nothing left to join

    // A thread that cannot be created.
    OverlayWorkhorse_CreateThread = [](void* (*)(void*), void*) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    OverlayWorkhorse->Start(Brush);
    OverlayWorkhorse_CreateThread = [](void* (*fn)(void*), void* w) { return std::thread(fn, w); };
    EXPECT_FALSE(WorkerRunning());
    OverlayWorkhorse_WaitToFinish();
    CleanupOverlayWorkhorse();
    EXPECT_FALSE(WorkerRunning());

    // Exit during a stroke: the thread is finished and joined, the images freed.
    OverlayWorkhorse->Start(Brush);
    AddNewPointToWorkhorse(Brush, TKSN_Brush_Point(0.0f, 0.0f, 1.0f, 0));
    CleanupOverlayWorkhorse();
    EXPECT_FALSE(WorkerRunning());
    EXPECT_EQ(OverlayWorkhorse->OverlayAlpha.GetWidth(), 0);

    // With the last point held back, a one-point stroke stamps nothing but boxes the point.
    Brush->ColourBlending = true;
    ASSERT_TRUE(Brush->RequiresHighResStampAtEnd());
    OverlayWorkhorse->Start(Brush);
    AddNewPointToWorkhorse(Brush, TKSN_Brush_Point(0.25f, -0.5f, 1.0f, 0));
    OverlayWorkhorse_WaitToFinish();
    EXPECT_EQ(Count(OverlayWorkhorse->OverlayAlpha, 0), kSize * kSize);
    EXPECT_EQ(OverlayWorkhorse->LastPointProcessed, -1);
    EXPECT_EQ(std::vector<float>(OverlayWorkhorse->StrokeBox, OverlayWorkhorse->StrokeBox + 4),
              (std::vector<float>{0.25f, -0.5f, 0.25f, -0.5f}));
}

TEST_F(OverlayWorkerTest, TheFetchCopiesMatchingDestinationsAndReportsAMismatch)
{
    Overlay(kSize, kSize);
    SolidStamp(5, 5, 255);
    PaintBrushStepPercent = 1.0f;   // Spacing 0.2: the second point makes no dab
    OverlayWorkhorse->Start(Brush);
    AddNewPointToWorkhorse(Brush, TKSN_Brush_Point(0.0f, 0.0f, 1.0f, 3));
    AddNewPointToWorkhorse(Brush, TKSN_Brush_Point(0.1f, 0.0f, 1.0f, 4));
    OverlayWorkhorse_WaitToFinish();

    TQORImageMap alpha, empty, wrong;
    wrong.SetName("%s", "Too Small");
    wrong.SetDimensions(10, 10, 1);
    wrong.ClearToValue(77);
    int32_t last = -5;
    Provider.Boxes.clear();
    EXPECT_TRUE(GetOverlayAlphaFromWorkhorse(&alpha, &wrong, nullptr, &empty, last, false, true));
    EXPECT_EQ(last, 3) << "the highest index stamped, not the last one queued";
    EXPECT_EQ(alpha.GetWidth(), kSize);
    EXPECT_EQ(Count(alpha, 255), 25);
    EXPECT_EQ(Count(alpha, 0), kSize * kSize - 25);
    EXPECT_EQ(Count(wrong, 77), 100) << "the mismatched destination is left alone";
    ASSERT_EQ(Provider.Boxes.size(), 1u) << "the empty destination is skipped silently";
    EXPECT_EQ(Provider.Boxes[0], "Too Small in the overlay workhorse is out of sync dest = {10, 10} , workhorse = {0, 0}");
}

} // namespace
