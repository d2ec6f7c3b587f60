// TOverlay_Workhorse: the one background worker that stamps the dabs of a
// touch-up stroke into the screen-space stroke overlay.
//
// The interface thread queues the stroke's points (AddNewPointToWorkhorse);
// the worker thread spaces them along the drawn path, one dab per Spacing of
// path length, and stamps the project's brush-shape stamp centred on every
// spaced point into a coverage buffer, which a saturating curve turns into
// overlay alpha (0 none .. 255 full). Pen pressure can vary a dab's strength,
// density, hardness and apparent size; with smart culling each dab also
// marks, in change-flag channel 2, the mesh vertices the brush reaches on the
// connected surface under it. After each dab the brush's step callback (if
// any) blends colour along the stroke.
//
// Invariants:
// - There is one worker object for the run (OverlayWorkhorse) and at most one
//   worker thread: Start finishes and joins a thread an earlier stroke left
//   running before it sets anything up, and every started thread is joined
//   exactly once (OverlayWorkhorse_WaitToFinish or CleanupOverlayWorkhorse).
// - The worker works on copies of the brush's and the project's images; the
//   interface thread sees its results only through GetOverlayAlphaFromWorkhorse.
// - Mutex guards NewPoints, Points, the finish flag, LastPointProcessed and
//   the work images. The worker holds it for a whole pass (taking the queue,
//   spacing, stamping every point of the pass) and releases it between passes.
// - The worker reads the live viewport (picking, smart culling) only inside a
//   pass that has points to stamp, and only the interface thread queues
//   points; so once the queue is empty and no pass runs, the interface thread
//   may change the viewport's size or matrices until it queues the next point
//   (OverlayWorkhorse_WaitForQueuedPoints, called by the viewport's Resize and
//   SetupMatrix when they change anything).
// - Start, SetupVariables, Clean and FinalClean run only while no worker
//   thread exists; the worker's snapshot of the stroke (brush, viewport,
//   culling method, pressure settings) is taken there, on the interface thread.
//
// Overlay geometry: a point at normalised viewport position (x, y), both
// -1..1, lies at column (x + 1) 0.5 W and row (y + 1) 0.5 H; rows are stored
// bottom up, one byte a pixel.
//
// Files: OverlayWorkhorse.cpp (set-up, queue, spacing, thread, read-back),
// OverlayWorkhorse_Stamp.cpp (the pass loop, dab stamping, saturated runs,
// smart culling).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "KSN_Brush.h"
#include "QORImageMap.h"

class TKSN_TouchupBrush;
class TKSN_MeshRoot;
class TKSN_Viewport;
class TOverlay_Workhorse;

// A brush's per-dab step callback: the worker, the previous dab point's x and
// y, this dab point's x and y (normalised). Called on the worker thread with
// the worker's Mutex held, once after each dab; DabWeights then holds this
// dab's weight per stamp pixel.
using TKSN_OverlayStepFunc = void (*)(TOverlay_Workhorse* worker, float previousX, float previousY, float x,
                                      float y);

// Number of prepared random bytes (not a power of two, so the pattern does
// not repeat in step with the overlay's rows).
constexpr int KSN_OVERLAY_RANDOM_COUNT = 1234567;

// What one dab stamps, worked out from the point's pressure (the worker's
// pressure rules): cut level, hardness mix and so on.
struct TOverlay_DabParameters {
    int DensityThreshold = 255;   // 0..255: a pixel is painted when its random byte is below it
    float StrengthFactor = 1.0f;  // f
    float SoftGain = 0.0f;        // g = h^6 x 255
    int HardnessMix = 0;          // k = trunc(h^0.1 x 255), 0..255
    int CutLevel = 0;             // r, 0..255
    float Scale = 1.0f;           // s = 1 / (1 - r / 255) for 1 <= r <= 254
};

class TOverlay_Workhorse {
public:
    TOverlay_Workhorse();
    // Finishes a running thread, then frees everything.
    virtual ~TOverlay_Workhorse();
    TOverlay_Workhorse(const TOverlay_Workhorse&) = delete;
    TOverlay_Workhorse& operator=(const TOverlay_Workhorse&) = delete;

    // [SECTION] Interface thread
    // Begins a stroke of brush: finishes a thread an earlier stroke left
    // running, sets up from the brush and the project, fills the random bytes
    // on the first call of the run, opens every mesh's channel 2 and starts
    // the worker thread. A thread that cannot be created leaves ThreadStarted
    // false (and the stroke's overlay empty).
    void Start(TKSN_TouchupBrush* brush);
    void SetupVariables(TKSN_TouchupBrush* brush);
    // Empties the point lists and frees the per-stroke arrays.
    void Clean();
    // Gives back the work images' pixel memory.
    void FinalClean();

    // [SECTION] Worker thread (Mutex held)
    // Moves the queue into Points, spaced along the path.
    void AddNewWaitingPoints();
    // The worker thread's loop (OverlayWorkhorse_Stamp.cpp).
    void ProcessPoints();
    // Works out a dab's parameters for the pressure p.
    TOverlay_DabParameters GetDabParameters(float pressure) const;
    // Stamps one dab centred at (x, y) into the overlay with the specialised
    // pixel loops; reference: with the literal per-pixel rule instead (the
    // two give the same overlay). Clears and fills DabWeights when the brush
    // has a step callback.
    void StampDab(float x, float y, const TOverlay_DabParameters& dab, bool reference = false);
    // Brings the saturated runs of every overlay row up to date and marks them valid.
    void UpdateSaturatedRuns();
    // The smart-culling set-up of a stroke and the step of one dab point.
    void SetupSmartCulling();
    void SmartCullPoint(float x, float y);
    // SmartCullPoint at the point and at its mirror images while mirroring.
    void SmartCullPointAndMirrors(float x, float y);

    // [SECTION] Read-back (interface thread, after the thread was joined)
    // The smart-culling weight of a vertex of mesh marked in channel 2 by
    // this stroke (0..1); 0 for anything else.
    float GetSmartCullingWeight(const TKSN_MeshRoot* mesh, int vertex) const;

    // [SECTION] Data
    float LastStampPos[2] = {-10000.0f, -10000.0f};
    bool PressureVariesStrength = false, PressureVariesDensity = false, PressureVariesHardness = false,
         PressureVariesPseudoSize = false;
    float Hardness4 = 0.0f;
    float PrevPoint[3] = {};   // x, y, pressure
    int32_t LastPointProcessed = -1;
    int32_t ReceivedPointCount = 0;
    TKSN_OverlayStepFunc StepCallback = nullptr;
    TQORImageMap StampImage;          // one channel, 0..255
    TQORImageMap OverlayAlpha;        // one channel, the overlay's size
    TQORImageMap SourceImage;         // four channels
    TQORImageMap SourceAlpha;         // one channel; 0 x 0 when the brush has none
    TQORImageMap OverlayColorAlpha;   // one channel; 0 x 0 without colour blending
    TQORImageMap OverlayColorImage;   // three channels; 0 x 0 without colour blending
    std::vector<int32_t> SaturatedRunStart, SaturatedRunEnd;   // per overlay row; -1 none known
    bool SaturatedRunsValid = false;
    std::vector<float> Coverage;      // per overlay pixel, 1.0 = full
    std::vector<float> DabWeights;    // per stamp pixel
    bool HoldBackLastPoint = false;
    float Spacing = 0.0f;             // normalised units
    float StepPercent = 0.01f;
    int32_t DensityThreshold = 255;
    float EffectiveDensity = 1.0f;
    float StrokeBox[4] = {2.0f, 2.0f, -2.0f, -2.0f};
    std::vector<TKSN_Brush_Point> Points;
    bool ThreadStarted = false;       // interface thread only
    std::thread::id StrokeThread;     // the thread that called Start: the interface thread
    // Where the worker thread is (guarded by Mutex): set up for a stroke but
    // not yet in its pass loop, in the loop, or gone (returned or never made).
    enum class eLoopState { Starting, Looping, Ended };
    eLoopState LoopState = eLoopState::Ended;
    std::mutex Mutex;
    std::condition_variable Wake;     // a point was queued or the finish was asked for
    std::condition_variable PassDone; // a pass ended, or the loop began or ended
    std::thread Thread;

    // The stroke's snapshot, taken at Start on the interface thread.
    TKSN_TouchupBrush* Brush = nullptr;
    bool CurrentToolIsBrush = false;   // the application's current tool is a brush
    TKSN_Viewport* Viewport = nullptr;
    int CullingMethod = 0;
    float BrushSize = 0.0f, BrushHardness = 0.0f;
    bool FlipX = false, FlipY = false;
    // The stroke is mirrored across the view's middle (its overlay is folded
    // at the end), so smart culling marks the mirror images of its dabs too.
    bool MirrorX = false, MirrorY = false;
    std::vector<unsigned char> SimplifiedStamp;   // the project's simplified stamp, StampImage's size
    // Per mesh marked in channel 2: one weight per vertex (valid where marked).
    std::unordered_map<const TKSN_MeshRoot*, std::vector<float>> SmartCullingWeights;
};

// [SECTION] Globals of the worker's unit

// The one worker; made at start-up, alive until the process ends.
extern TOverlay_Workhorse* OverlayWorkhorse;
// The queue from the interface thread to the worker (guarded by its Mutex).
extern std::vector<TKSN_Brush_Point> NewPoints;
extern bool OverlayWorkhorseFinishup;
// Points queued in this stroke whose strength exceeded 0.005; reset at every
// press. Interface thread only.
extern int32_t NonZeroStrengthCount;
// The random bytes of dab density: filled once per run, on the first Start.
extern unsigned char RandomNumberArray[KSN_OVERLAY_RANDOM_COUNT];
extern bool RandomNumberArrayInitialized;
extern int32_t RandomNumberCounter;   // worker thread; carries on across dabs and strokes

// Creates the worker thread running fn(worker); throws std::system_error
// when the thread cannot be created. Tests replace it to see that failure.
extern std::thread (*OverlayWorkhorse_CreateThread)(void* (*fn)(void*), void* worker);
// The polygon under (x, y) in the viewport for smart culling, with the hit
// point (normalised, with depth). The default asks the project (its own
// meshes, never a sub-division level); tests replace it.
extern bool (*OverlayWorkhorse_PickPolygon)(TKSN_Viewport* viewport, TKSN_MeshRoot*& mesh, int& polygon, float x,
                                           float y, float* hit);

// Queues one stroke point for the worker (interface thread): counts it in
// NonZeroStrengthCount when its strength (the brush's, times the pressure
// when the setting asks) exceeds 0.005.
void AddNewPointToWorkhorse(TKSN_Brush* brush, TKSN_Brush_Point point);
// Thread entry: runs ProcessPoints on the worker given.
void* OverlayWorkhorseThreadFunc(void* worker);
// End of a stroke: asks the worker to finish and joins its thread when one
// was started. On return every queued point has been spaced and, but for a
// held-back last point, stamped.
void OverlayWorkhorse_WaitToFinish();
// Before the interface thread changes what the worker reads of the live
// viewport (its rectangle, aspect and matrices): waits until every point queued so far
// is stamped and no pass runs, so nothing stamped or queued is lost and the
// worker reads nothing until the next point is queued. Returns at once when no
// stroke's thread runs, and on any thread but the one that started the
// stroke (the worker itself, or a renderer that reaches this through a mesh).
void OverlayWorkhorse_WaitForQueuedPoints();
// Copies the worker's results into the destinations given (each may be null;
// a destination without pixels is skipped, one of another size is left alone
// with an error message); lastPointProcessed receives LastPointProcessed.
// Then the project folds the overlay for mirror painting. Always true.
bool GetOverlayAlphaFromWorkhorse(TQORImageMap* alpha, TQORImageMap* sourceAlpha, TQORImageMap* colorImage,
                                  TQORImageMap* colorAlpha, int32_t& lastPointProcessed, bool, bool);
// At exit: finishes the stroke's threads (the worker's and the mouse
// sampler's) and frees the worker's data; the object stays.
void CleanupOverlayWorkhorse();
// Cancels the touch-up brush's viewport renderer when one exists.
void CancelTouchupRenderer();

// Smart culling's vertex test (SmartBackface_PerformIteration_B calls it for
// each newly reached vertex): weighs the corners of the polygons around v;
// true lets the flood go on from v. data: the worker.
bool Paint_SmartBackface_ConsiderVertex(TKSN_MeshRoot* mesh, TKSN_Viewport* viewport, void* data, float, float,
                                        int v);
