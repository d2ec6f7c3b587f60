// The overlay worker's set-up, point queue, stamp spacing, thread and
// read-back (see OverlayWorkhorse.h). The pass loop and the dab stamping
// live in OverlayWorkhorse_Stamp.cpp.
//
// Index:
//   [SECTION] Globals
//   [SECTION] Construction and set-up
//   [SECTION] Queue and spacing
//   [SECTION] Thread
//   [SECTION] Read-back
#include "OverlayWorkhorse.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>

#include "KSN_Application.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Project.h"
#include "KSN_Project_Picking.h"
#include "KSN_TouchupBrush.h"
#include "OS.h"
#include "QORString.h"
#include "QORThreads.h"
#include "TouchupStroke.h"

// ============================================================================
// [SECTION] Globals
// ============================================================================

TOverlay_Workhorse* OverlayWorkhorse = nullptr;
std::vector<TKSN_Brush_Point> NewPoints;
bool OverlayWorkhorseFinishup = false;
int32_t NonZeroStrengthCount = 0;
unsigned char RandomNumberArray[KSN_OVERLAY_RANDOM_COUNT];
bool RandomNumberArrayInitialized = false;
int32_t RandomNumberCounter = 0;

namespace {

std::thread CreateWorkerThread(void* (*fn)(void*), void* worker) { return std::thread(fn, worker); }

// The project's pick, which on this thread may not write the viewport's
// view-volume planes: the main thread's picks and view changes recompute
// and read them without waiting for the stroke.
bool PickFromProject(TKSN_Viewport* viewport, TKSN_MeshRoot*& mesh, int& polygon, float x, float y, float* hit)
{
    return KSN_PickClosestPolygonWithOwnPlanes(viewport, mesh, polygon, x, y, true, false, hit);
}

} // namespace

std::thread (*OverlayWorkhorse_CreateThread)(void* (*fn)(void*), void* worker) = CreateWorkerThread;
bool (*OverlayWorkhorse_PickPolygon)(TKSN_Viewport*, TKSN_MeshRoot*&, int&, float, float, float*) = PickFromProject;

// ============================================================================
// [SECTION] Construction and set-up
// ============================================================================

TOverlay_Workhorse::TOverlay_Workhorse()
{
    StampImage.SetDimensions(0, 0, 1);
    OverlayAlpha.SetDimensions(0, 0, 1);
    SourceImage.SetDimensions(0, 0, 4);
    SourceAlpha.SetDimensions(0, 0, 1);
    OverlayColorAlpha.SetDimensions(0, 0, 1);
    OverlayColorImage.SetDimensions(0, 0, 3);
}

TOverlay_Workhorse::~TOverlay_Workhorse()
{
    if (ThreadStarted) {
        {
            std::scoped_lock lock(Mutex);
            OverlayWorkhorseFinishup = true;
        }
        Wake.notify_all();
        if (Thread.joinable()) Thread.join();
        ThreadStarted = false;
    }
    Clean();
}

void TOverlay_Workhorse::Clean()
{
    Points.clear();
    NewPoints.clear();
    std::vector<int32_t>().swap(SaturatedRunStart);
    std::vector<int32_t>().swap(SaturatedRunEnd);
    std::vector<float>().swap(DabWeights);
    std::vector<float>().swap(Coverage);
}

void TOverlay_Workhorse::FinalClean()
{
    StampImage.SetDimensions(0, 0, 1);
    OverlayAlpha.SetDimensions(0, 0, 1);
    SourceImage.SetDimensions(0, 0, 4);
    SourceAlpha.SetDimensions(0, 0, 1);
    OverlayColorAlpha.SetDimensions(0, 0, 1);
    OverlayColorImage.SetDimensions(0, 0, 3);
}

namespace {

// target becomes a copy of source, or 0 x 0 with the given depth when source has no pixels.
void CopyOrEmpty(TQORImageMap& target, TQORImageMap& source, char depth)
{
    if (source.GetPixels() && source.GetWidth() > 0 && source.GetHeight() > 0)
        target.Copy(&source);
    else
        target.SetDimensions(0, 0, depth);
}

} // namespace

void TOverlay_Workhorse::SetupVariables(TKSN_TouchupBrush* brush)
{
    assert(brush && "SetupVariables needs the stroke's brush");
    // 1. What the brush asks of the worker.
    HoldBackLastPoint = brush->RequiresHighResStampAtEnd();
    StepCallback = brush->GetOnOverlayBrushStep();

    // 2. Pressure rules and hardness.
    PressureVariesStrength = App && App->tabletPressureVariesStrength;
    PressureVariesDensity = App && App->tabletPressureVariesDensity;
    PressureVariesHardness = App && App->tabletPressureVariesHardness;
    PressureVariesPseudoSize = App && App->tabletPressureVariesPseudoSize;
    Hardness4 = float(std::pow(double(brush->GetHardness()), 4.0));

    // 3. The stamp, as the press prepared it for this size and hardness.
    if (Project)
        CopyOrEmpty(StampImage, Project->BrushStamp, 1);
    else
        StampImage.SetDimensions(0, 0, 1);
    SimplifiedStamp.clear();
    if (Project && Project->SimplifiedBrushStamp.GetWidth() == StampImage.GetWidth() &&
        Project->SimplifiedBrushStamp.GetHeight() == StampImage.GetHeight())
        if (const unsigned char* simple = Project->SimplifiedBrushStamp.GetPixels())
            SimplifiedStamp.assign(simple, simple + size_t(StampImage.GetWidth()) * size_t(StampImage.GetHeight()));

    // 4. The overlay, its coverage and the saturated runs.
    const int W = Project ? Project->PaintOverlay.GetWidth() : 0;
    const int H = Project ? Project->PaintOverlay.GetHeight() : 0;
    OverlayAlpha.SetDimensions(W, H, 1);
    OverlayAlpha.ClearToValue(0);
    Coverage.assign(size_t(W) * size_t(H), 0.0f);
    SaturatedRunStart.assign(size_t(std::max(H, 0)), -1);
    SaturatedRunEnd.assign(size_t(std::max(H, 0)), -1);
    SaturatedRunsValid = false;

    // 5. and 6. The brush's source images.
    CopyOrEmpty(SourceImage, brush->SourceImage, 4);
    CopyOrEmpty(SourceAlpha, brush->SourceAlpha, 1);
    if (brush->WorkhorseRequiresColorBlending()) {
        if (brush->OverlayColorAlpha.GetPixels()) OverlayColorAlpha.Copy(&brush->OverlayColorAlpha);
        if (brush->OverlayColorImage.GetPixels()) OverlayColorImage.Copy(&brush->OverlayColorImage);
    } else {
        OverlayColorAlpha.SetDimensions(0, 0, 1);
        OverlayColorImage.SetDimensions(0, 0, 3);
    }

    // 7. Spacing: one dab per StepPercent of the brush's diameter.
    StepPercent = brush->GetStepPercent();
    if (!(StepPercent > 0.01f)) StepPercent = 0.01f;
    Spacing = StepPercent * brush->GetSize() * 2.0f;

    // 8. Density, thinned for small steps, which overlap more dabs; at
    // density 1 the step has no effect.
    const float d = brush->GetDensity();
    const float s = std::clamp(2.0f * StepPercent, 0.0f, 1.0f);
    const float s65 = float(std::pow(double(s), double(0.65f)));
    const float d16 = float(std::pow(double(d), 16.0));
    EffectiveDensity = d * s65 * (1.0f - d16) + d * d16;
    DensityThreshold = std::max(1, int(EffectiveDensity * 255.0f));

    // 9.
    StrokeBox[0] = StrokeBox[1] = 2.0f;
    StrokeBox[2] = StrokeBox[3] = -2.0f;

    // The stroke's snapshot for the worker thread.
    Brush = brush;
    auto* current = App ? dynamic_cast<TKSN_Brush*>(App->currentTool) : nullptr;
    CurrentToolIsBrush = current != nullptr;
    BrushSize = current ? current->GetSize() : 0.0f;
    BrushHardness = current ? current->GetHardness() : 0.0f;
    Viewport = Project ? Project->GetCurrentViewport() : nullptr;
    CullingMethod = Project ? Project->GetCullingMethod() : 0;
    FlipX = FlipY = false;
    if (const auto flips = KSN_GetToolProjectHooks().GetBrushImageFlips) flips(FlipX, FlipY);
    MirrorX = Project && Project->CanMirrorX();
    MirrorY = Project && Project->CanMirrorY();
}

void TOverlay_Workhorse::Start(TKSN_TouchupBrush* brush)
{
    // Never two threads on the one worker: a stroke whose end never came
    // (its release went elsewhere) is finished first.
    if (ThreadStarted) OverlayWorkhorse_WaitToFinish();
    Clean();
    SetupVariables(brush);
    OverlayWorkhorseFinishup = false;
    if (!RandomNumberArrayInitialized) {
        for (unsigned char& b : RandomNumberArray) b = static_cast<unsigned char>(QORrandom(256));
        RandomNumberArrayInitialized = true;
    }
    SmartCullingWeights.clear();
    StrokeThread = std::this_thread::get_id();
    {
        std::scoped_lock lock(Mutex);
        LoopState = eLoopState::Starting;
    }
    if (Project) {
        std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
        for (TKSN_Object* object : *objects)
            if (object && object->Mesh) object->Mesh->StartUsingCFlags(eCFlag_Channel_Overlay);
    }
    try {
        Thread = OverlayWorkhorse_CreateThread(OverlayWorkhorseThreadFunc, this);
        ThreadStarted = true;
    } catch (const std::system_error& e) {
        ThreadStarted = false;
        {
            std::scoped_lock lock(Mutex);
            LoopState = eLoopState::Ended;
        }
        OS.DebugMessage("The overlay worker's thread could not be created: %s", e.what());
    }
}

// ============================================================================
// [SECTION] Queue and spacing
// ============================================================================

void AddNewPointToWorkhorse(TKSN_Brush* brush, TKSN_Brush_Point point)
{
    assert(brush && OverlayWorkhorse && "AddNewPointToWorkhorse needs the brush and the worker");
    {
        std::scoped_lock lock(OverlayWorkhorse->Mutex);
        float strength = brush->GetStrength();
        if (App && App->tabletPressureVariesStrength) strength *= point.Pressure;
        if (double(strength) > 0.005) ++NonZeroStrengthCount;
        NewPoints.push_back(point);
    }
    OverlayWorkhorse->Wake.notify_all();
}

void TOverlay_Workhorse::AddNewWaitingPoints()
{
    const int W = OverlayAlpha.GetWidth(), H = OverlayAlpha.GetHeight();
    const float aspect = H > 0 ? float(W) / float(H) : 1.0f;
    for (const TKSN_Brush_Point& p : NewPoints) {
        // The first point of a stroke opens the path; later ones continue it.
        const float s[3] = {ReceivedPointCount == 0 ? p.X : PrevPoint[0], ReceivedPointCount == 0 ? p.Y : PrevPoint[1],
                            ReceivedPointCount == 0 ? p.Pressure : PrevPoint[2]};
        ++ReceivedPointCount;
        // Candidates lie one pixel apart along the segment's major axis.
        int a, b;
        if (std::fabs(p.X - s[0]) > std::fabs(p.Y - s[1])) {
            a = int((s[0] + 1.0f) * 0.5f * float(W));
            b = int((p.X + 1.0f) * 0.5f * float(W));
        } else {
            a = int((s[1] + 1.0f) * 0.5f * float(H));
            b = int((p.Y + 1.0f) * 0.5f * float(H));
        }
        const int n = std::abs(a - b) + 1;
        // The segment's end is no candidate: it opens the next segment.
        for (int i = 0; i < n; ++i) {
            const float t = float(i) / float(n);
            const float x = s[0] + t * (p.X - s[0]);
            const float y = s[1] + t * (p.Y - s[1]);
            const float pressure = s[2] + t * (p.Pressure - s[2]);
            const float dx = x - LastStampPos[0];
            const float dy = (y - LastStampPos[1]) / aspect;
            const float required = PressureVariesPseudoSize ? Spacing * pressure : Spacing;
            if (!(std::sqrt(dx * dx + dy * dy) > required)) continue;
            LastStampPos[0] = x;
            LastStampPos[1] = y;
            TKSN_Brush_Point dab(x, y, pressure, p.ListIndex);
            Points.push_back(dab);
        }
        PrevPoint[0] = p.X;
        PrevPoint[1] = p.Y;
        PrevPoint[2] = p.Pressure;
    }
    NewPoints.clear();
}

// ============================================================================
// [SECTION] Thread
// ============================================================================

void* OverlayWorkhorseThreadFunc(void* worker)
{
    auto* w = static_cast<TOverlay_Workhorse*>(worker);
    // Nothing may leave a thread entry: an unexpected failure ends this
    // stroke's stamping, and what was stamped stays in the overlay.
    try {
        w->ProcessPoints();
    } catch (const std::exception& e) {
        OS.DebugMessage("The overlay worker stopped: %s", e.what());
    }
    // However the loop ended, nobody may go on waiting for its passes.
    {
        std::scoped_lock lock(w->Mutex);
        w->LoopState = TOverlay_Workhorse::eLoopState::Ended;
    }
    w->PassDone.notify_all();
    return nullptr;
}

void OverlayWorkhorse_WaitToFinish()
{
    TOverlay_Workhorse* w = OverlayWorkhorse;
    if (!w) return;
    {
        std::scoped_lock lock(w->Mutex);
        OverlayWorkhorseFinishup = true;
    }
    w->Wake.notify_all();
    // Only a thread that was created is joined, and only once.
    if (!w->ThreadStarted) return;
    if (w->Thread.joinable()) w->Thread.join();
    w->ThreadStarted = false;
}

void OverlayWorkhorse_WaitForQueuedPoints()
{
    TOverlay_Workhorse* w = OverlayWorkhorse;
    // ThreadStarted belongs to the interface thread: ask it only there.
    if (!w || std::this_thread::get_id() != w->StrokeThread || !w->ThreadStarted) return;
    using eState = TOverlay_Workhorse::eLoopState;
    std::unique_lock lock(w->Mutex);
    // The worker holds Mutex for a whole pass, so holding it here means no
    // pass runs; the queue is empty once the last pass has taken every point.
    auto drained = [w] {
        return w->LoopState == eState::Ended || (w->LoopState == eState::Looping && NewPoints.empty());
    };
    while (!drained()) {
        // Wake the worker now rather than at its next look at the queue.
        w->Wake.notify_all();
        w->PassDone.wait_for(lock, std::chrono::milliseconds(5));
    }
}

void CleanupOverlayWorkhorse()
{
    CleanupMousePointWorkhorse();
    if (!OverlayWorkhorse) return;
    if (OverlayWorkhorse->ThreadStarted) OverlayWorkhorse_WaitToFinish();
    OverlayWorkhorse->Clean();
    OverlayWorkhorse->FinalClean();
}


// ============================================================================
// [SECTION] Read-back
// ============================================================================

namespace {

// Copies the work image into a destination of the same size and depth; a
// destination of another size is left alone and named in an error message.
void CopyWorkImage(TQORImageMap* destination, TQORImageMap& work)
{
    if (!destination) return;
    unsigned char* to = destination->GetPixels();
    if (!to) return;
    if (destination->GetWidth() != work.GetWidth() || destination->GetHeight() != work.GetHeight() ||
        destination->GetBytesPerPixel() != work.GetBytesPerPixel()) {
        OS.ErrorMessage("%s in the overlay workhorse is out of sync dest = {%d, %d} , workhorse = {%d, %d}",
                        destination->GetName(),
                        destination->GetWidth(), destination->GetHeight(), work.GetWidth(), work.GetHeight());
        return;
    }
    const unsigned char* from = work.GetPixels();
    if (!from) return;
    memcpy_Multithread(to, from,
                       size_t(work.GetWidth()) * size_t(work.GetHeight()) * size_t(work.GetBytesPerPixel()));
}

} // namespace

bool GetOverlayAlphaFromWorkhorse(TQORImageMap* alpha, TQORImageMap* sourceAlpha, TQORImageMap* colorImage,
                                  TQORImageMap* colorAlpha, int32_t& lastPointProcessed, bool, bool)
{
    TOverlay_Workhorse* w = OverlayWorkhorse;
    if (!w) return true;
    {
        std::scoped_lock lock(w->Mutex);
        if (alpha) alpha->Copy(&w->OverlayAlpha);
        lastPointProcessed = w->LastPointProcessed;
        CopyWorkImage(sourceAlpha, w->SourceAlpha);
        CopyWorkImage(colorImage, w->OverlayColorImage);
        CopyWorkImage(colorAlpha, w->OverlayColorAlpha);
    }
    if (Project) Project->MirrorOverlay();
    return true;
}

float TOverlay_Workhorse::GetSmartCullingWeight(const TKSN_MeshRoot* mesh, int vertex) const
{
    const auto found = SmartCullingWeights.find(mesh);
    if (found == SmartCullingWeights.end() || vertex < 0 || size_t(vertex) >= found->second.size()) return 0.0f;
    return found->second[size_t(vertex)];
}
