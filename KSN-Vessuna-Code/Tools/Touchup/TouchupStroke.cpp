// A touch-up stroke from the press to the paint landing in the maps: the
// checks of the press, the mouse sampler, the first brush point, the start
// of the overlay worker and the paint bracket; the drag events; and
// FinalizePainting, which waits for the worker, fixes the stroke's screen box
// and applies the overlay to every paintable mesh (see TouchupStroke.h and
// KSN_TouchupBrush.h).
//
// Index:
//   [SECTION] Globals and helpers
//   [SECTION] Mouse sampler
//   [SECTION] Press and release
//   [SECTION] Drag, idle, keys and activation
//   [SECTION] Finishing a stroke
//   [SECTION] Capabilities
#include "TouchupStroke.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <sched.h>
#include <system_error>
#include <thread>

#include "KSN_Application.h"
#include "TouchupApply.h"
#include "KSN_BlendTypes.h"
#include "KSN_Layer.h"
#include "KSN_MapLayer.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Project.h"
#include "KSN_TouchupBrush.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "OverlayWorkhorse.h"
#include "QOREvents.h"
#include "QORLookupTables.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"
#include "QORVirtualMemory.h"
#include "QORglut.h"
#include "TouchupSource.h"

// ============================================================================
// [SECTION] Globals and helpers
// ============================================================================

TKSN_MousePointWorkhorse* MousePointWorkhorse = nullptr;
bool CloneRefPointSet = false;
bool CloneOffsetDetermined = false;
float CloneReferenceU = 0.0f, CloneReferenceV = 0.0f;
bool LastIsAltHeld = false;
bool FullRedrawRequiredAfterPainting = false;
TQORTimer TimeSinceLastGotDataFromOverlayWorkhorse;
std::atomic<TKSN_ReadPointerFunc> KSN_MousePointReader{QORglutGetMousePos_WindowCoords};


namespace {

constexpr int CommandFlashDisplayMode = 278;
constexpr int CommandShowPaintChannels = 11;
constexpr int CommandRedisplay = 146;
constexpr int BlendSmudge = 3;
constexpr int BlendClone = 33;

constexpr const char* kChooseChannel =
    "Please choose a texture channel (color, bump, etc.) from the \"Viewports - Display Mode...\" menu.";
constexpr const char* kChoosePaintChannel =
    "Please choose at least one \"Painting Channel\" (e.g. Current, Color, Bump, etc.)";
constexpr const char* kCloneHint = "Hold ALT and click on the reference point in the viewport";
constexpr const char* kMirrorAndSymmetry = "Warning... combining 'Mirror' and 'Symmetry' may yield unexpected results.";
constexpr const char* kEnterHint = "Press [b]ENTER[/b] to apply the paint";
constexpr const char* kSmudgeSpacing = "Smudging works best when [b]Spacing[/b] is 5 or less (Spacing = 1 is best)";

// The message that refuses painting on the current map layer, or null.
const char* LayerRefusal(TKSN_MapLayer*& layer)
{
    layer = TKSN_TouchupBrush::StrokeMapLayer();
    return KSN_MapLayerEditRefusal(layer);
}

bool AnyPaintChannel()
{
    const TKSN_Project& p = *Project;
    return p.PaintCurrentChannel || p.PaintColor || p.PaintBump || p.PaintTransparency || p.PaintDisplacement ||
           p.PaintAmbient || p.PaintSpecular || p.PaintNoChannel;
}

void DeletePoints(TQORNewStaticList<TKSN_Brush_Point*>& points)
{
    for (TKSN_Brush_Point* point : points) delete point;
    points.SetCount(0);
}

void GrowBox(float* box, float x, float y)
{
    box[0] = std::min(box[0], x);
    box[1] = std::min(box[1], y);
    box[2] = std::max(box[2], x);
    box[3] = std::max(box[3], y);
}

void StopMouseSampler()
{
    if (MousePointWorkhorse) MousePointWorkhorse->CancelThread(true);
}

void JoinOverlayWorker()
{
    if (OverlayWorkhorse && OverlayWorkhorse->ThreadStarted) OverlayWorkhorse_WaitToFinish();
}

} // namespace

TKSN_MapLayer* TKSN_TouchupBrush::StrokeMapLayer()
{
    TKSN_LayerGroup* top = Project && Project->MapLayers ? Project->MapLayers->GetRootLayerGroup() : nullptr;
    if (!top) return nullptr;
    if (top->GetCurrentLayerID() != 0)
        if (auto* layer = dynamic_cast<TKSN_MapLayer*>(__GetThingyFromID(top->GetCurrentLayerID()))) return layer;
    if (top->items && top->items->Count() > 0)
        if (auto* first = dynamic_cast<TKSN_MapLayer*>((*top->items)[0])) {
            top->SetCurrentLayer(first);
            return first;
        }
    return nullptr;
}

// ============================================================================
// [SECTION] Mouse sampler
// ============================================================================

TKSN_MousePointWorkhorse::~TKSN_MousePointWorkhorse() { CancelThread(true); }

void* TKSN_MousePointWorkhorse::ThreadFunc(void* workhorse)
{
    auto* self = static_cast<TKSN_MousePointWorkhorse*>(static_cast<TKSN_Workhorse*>(workhorse));
    self->MainLoop();
    self->FinishThread();
    return nullptr;
}

void TKSN_MousePointWorkhorse::MainLoop()
{
    BeginCritical();
    LastX = LastY = -1000000;
    Points.SetCount(0);
    EndCritical();
    for (;;) {
        // The workhorse's flag has a lock of its own: it is read just before
        // the critical section, which keeps "one more sample after the cancel".
        const bool cancelled = WasCancelled();
        int x = 0, y = 0;
        if (TKSN_ReadPointerFunc read = KSN_MousePointReader.load()) read(x, y);
        BeginCritical();
        x -= OriginX;
        y -= OriginY;
        if (x != LastX || y != LastY) {
            LastX = x;
            LastY = y;
            Points.Add(TKSN_MousePoint{x, y});
        }
        EndCritical();
        if (cancelled) break;
        // A short sleep rather than a spin: the pointer changes far less often
        // than the loop could ask, and only changed positions are kept, in order.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

void CleanupMousePointWorkhorse() { StopMouseSampler(); }

// ============================================================================
// [SECTION] Press and release
// ============================================================================

void TKSN_TouchupBrush::DiscardStroke()
{
    JoinOverlayWorker();
    if (!StrokeStarted) return;
    StrokeStarted = false;
    DeletePoints(*Points);
    if (!Project) return;
    Project->ClearToolFocus();
    // The path mode opens the bracket only at Enter.
    if (PathMode == 0) Project->AfterPaint();
}

bool TKSN_TouchupBrush::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float x, float y)
{
    const bool press = state == 0, release = state == 1;
    // A stroke whose release never arrived (it went to another panel) ends
    // before a new one begins: never two strokes' threads at once.
    if (press && StrokeStarted && PathMode == 0) DiscardStroke();
    // A path's worker was joined at its release; anything still running ends
    // before the press reads the scene the worker may be reading.
    if (press) JoinOverlayWorker();
    // Every release joins the sampler its press launched, whatever refuses it below.
    if (release) StopMouseSampler();
    // A release that is refused below discards the stroke its press began.
    const auto refuse = [&] {
        if (release) DiscardStroke();
        return false;
    };
    if (!Project || !viewport) {
        // Nowhere to paint: only the tool's own bookkeeping of the press.
        TKSN_Brush::OnMouse(mesh, viewport, button, state, x, y);
        return refuse();
    }

    // 1. The current map layer must take paint.
    TKSN_MapLayer* layer = nullptr;
    if (const char* refusal = LayerRefusal(layer)) {
        OS.WarningMessageNoRepeat(refusal, layer->GetName());
        return refuse();
    }

    // 2. The mouse sampler.
    if (UseMousePointWorkhorse) {
        if (!MousePointWorkhorse) MousePointWorkhorse = new TKSN_MousePointWorkhorse();
        if (press) {
            MousePointWorkhorse->BeforeStart();
            MousePointWorkhorse->OriginX = viewport->WindowX;
            MousePointWorkhorse->OriginY = viewport->WindowY;
            try {
                MousePointWorkhorse->LaunchThread(TKSN_MousePointWorkhorse::ThreadFunc);
            } catch (const std::system_error& e) {
                // The stroke goes on without samples; the release joins nothing.
                OS.DebugMessage("The mouse sampler could not be started: %s", e.what());
            }
        }
    }

    // 3. Set-up of a press.
    if (press) {
        const int blend = GetBlendType();
        if (blend == 7 || blend == 10 || blend == 12) Create_Saturation_Up_Table(SaturationLowcutoff);
        StrokeStarted = false;
        if (blend == BlendClone) {
            if (OS.IsAltHeld()) {
                CloneReferenceU = x;
                CloneReferenceV = y;
                CloneRefPointSet = true;
                CloneOffsetDetermined = false;
                OS.DebugMessage("Reference point is {%.3f, %.3f}", x, y);
                return false;
            }
            if (!CloneRefPointSet) {
                OS.WarningMessageNoRepeat("%s", kCloneHint);
                return false;
            }
            if (!CloneOffsetDetermined) {
                CloneOffsetU = CloneReferenceU - x;
                CloneOffsetV = CloneReferenceV - y;
                OS.DebugMessage("Offset is {%.3f, %.3f}", CloneOffsetU, CloneOffsetV);
                CloneOffsetDetermined = true;
            }
        }
        if (Project->GetSpecialDisplayMode() == 2) Project->ToggleSpecialDisplayMode(2);
        // The cached scenes must be current when the stroke begins.
        if (App)
            for (TKSN_Viewport* v : App->viewports)
                if (v && v->shown && v->GetRenderedSceneStatus() != 0) Project->DrawViewport(v);
    }

    // 4.
    TimeSinceLastGotDataFromOverlayWorkhorse.Start();

    // 5. The viewport must show a map channel.
    if (viewport->DisplayMode != 3) {
        if (press) {
            OS.WarningMessageNoRepeat("%s", kChooseChannel);
            QOREvents_PushEvent(CommandFlashDisplayMode);
        }
        return refuse();
    }

    // 6. Some channel must take paint.
    if (!AnyPaintChannel()) {
        QOREvents_PushEvent(CommandShowPaintChannels);
        OS.WarningMessageNoRepeat("%s", kChoosePaintChannel);
        return refuse();
    }

    // 7.
    if (release && !StrokeStarted) {
        JoinOverlayWorker();
        return false;
    }
    if (press) {
        Project->CheckObjectAtClickedPoint(viewport, x, y, true, true, true);
        if ((Project->CanMirrorX() || Project->CanMirrorY()) && (Flags & KSN_TOOL_SYMMETRIC) && Project->UseSymmetry)
            OS.WarningMessageNoRepeat("%s", kMirrorAndSymmetry);
        Project->GiveToolFocus();
        OverlayFetched = false;
        NonZeroStrengthCount = 0;
    }

    // 8.
    if (!TKSN_Brush::OnMouse(mesh, viewport, button, state, x, y)) return refuse();

    // 9. The wheel stays locked until Enter applies the path.
    if (PathMode == 1)
        if (const auto lock = KSN_GetToolWindowHooks().LockMouseWheel) lock();

    // 10.
    BrushExtentX = GetSize();
    BrushExtentY = GetSize() / (Project->GetBrushTextureAspect() * viewport->Aspect);

    // 11. and 12.
    if (press) {
        if (RestartPathOnPress) DeletePoints(*Points);
        StrokeBox[0] = StrokeBox[1] = 2.0f;
        StrokeBox[2] = StrokeBox[3] = -2.0f;
    }
    GrowBox(StrokeBox, x, y);

    // 13.
    if (!(release && PathMode == 1)) Points->Add(new TKSN_Brush_Point(x, y, 1.0f, Points->Count()));

    // 14. A press (or another state) sets the stroke up.
    if (!release) {
        Project->PaintOverlay.ClearToValue(0);
        if (!Project->IsBrushShapeValid(GetSize(), GetHardness()))
            Project->SetupOverlayAndBrushShape(viewport, GetSize(), GetHardness());
        if (!press) return true;
        if (OverlayImageRequired()) GenerateOverlayImage(mesh, viewport);
        if (DoesUseWorkhorse() && OverlayWorkhorse) {
            OverlayWorkhorse->Start(this);
            // The drawn path begins where the button went down: a fast flick's
            // first drag event may arrive far from it, and the worker spaces
            // dabs only between the points it is given.
            if (PathMode == 0 && !IsGeometric && DoProcessOverlayOnMotion()) ProcessOverlay(viewport, false);
        }
        GetAllMapsAffectedByBrushStroke();
        ResetTimerForAllMapsAffectedByBrushStroke();
        StrokeStarted = true;
        if (PathMode == 1) {
            if (Points->Count() == 1) OS.PrintMessageNoRepeat("%s", kEnterHint);
            return true;
        }
        Project->BeforePaint(GetName());
        return true;
    }

    // 15.
    if (PathMode == 0)
        FinalizePainting(mesh, viewport);
    else
        JoinOverlayWorker();   // a path's next press or Enter starts or reads the worker again
    return true;
}

// ============================================================================
// [SECTION] Drag, idle, keys and activation
// ============================================================================

bool TKSN_TouchupBrush::OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y)
{
    TKSN_MapLayer* layer = nullptr;
    if (!Project || LayerRefusal(layer)) return false;
    if (!viewport || viewport->DisplayMode != 3 || !StrokeStarted) return false;
    if (LockX) x = PressX;
    if (LockY) y = PressY;
    TKSN_Brush::OnMotion(mesh, viewport, x, y);
    ResetTimerForAllMapsAffectedByBrushStroke();

    // The samples since the last drag event, oldest first.
    if (UseMousePointWorkhorse && MousePointWorkhorse) {
        MousePointWorkhorse->BeginCritical();
        for (const TKSN_MousePoint& sample : MousePointWorkhorse->Points)
            Points->Add(new TKSN_Brush_Point(viewport->XtoU(float(sample.X)), viewport->YtoV(float(sample.Y)), 1.0f,
                                             Points->Count()));
        MousePointWorkhorse->Points.SetCount(0);
        MousePointWorkhorse->EndCritical();
    }

    BrushExtentX = GetSize();
    BrushExtentY = GetSize() / (Project->GetBrushTextureAspect() * viewport->Aspect);
    if (!IsGeometric) GrowBox(StrokeBox, x, y);
    if (GetBlendType() == BlendSmudge && GetStepPercent() > 0.051f && !SmudgeSpacingWarningGiven) {
        SmudgeSpacingWarningGiven = true;
        OS.PrintMessage("%s", kSmudgeSpacing);
    }
    if (DoProcessOverlayOnMotion()) ProcessOverlay(viewport, true);
    sched_yield();
    return true;
}

bool TKSN_TouchupBrush::OnIdle(TKSN_Mesh* mesh, TKSN_Viewport* viewport)
{
    if (!TKSN_PaintBrush::OnIdle(mesh, viewport)) return false;
    const bool altAlone = IsAltHeldRightNow() && !IsShiftHeldRightNow() && !IsCtrlHeldRightNow();
    if (GetBlendType() == BlendClone && altAlone != LastIsAltHeld) {
        if (altAlone) OS.PrintMessage("%s", kCloneHint);
        QOREvents_PushEvent(CommandRedisplay);
    }
    LastIsAltHeld = altAlone;
    return true;
}

void TKSN_TouchupBrush::OnKeyPress(TKSN_Mesh* mesh, char key)
{
    TKSN_PaintBrush::OnKeyPress(mesh, key);
    if (key != 13 || PathMode != 1 || !Project) return;
    // The bracket's tiling set-up clears the custom mapping a shape brush
    // may have set at its press; the path keeps it.
    const bool custom = Project->UseCustomBrushMapping;
    Project->BeforePaint(GetName());
    Project->UseCustomBrushMapping = custom;
    if (Points->Count() == 0)
        Project->AfterPaint();
    else
        FinalizePainting(mesh, Project->GetCurrentViewport());
    if (const auto unlock = KSN_GetToolWindowHooks().UnlockMouseWheel) unlock();
}

void TKSN_TouchupBrush::OnActivate(TKSN_Mesh* mesh)
{
    TKSN_PaintBrush::OnActivate(mesh);
    SmudgeSpacingWarningGiven = false;
}

void TKSN_TouchupBrush::OnDeactivate(TKSN_Mesh* mesh)
{
    // A path clicked point by point and left for another tool (a tool key
    // takes no click outside the viewport, which would clear the focus) is
    // abandoned here: coming back would otherwise join its old points to the
    // new ones, and the wheel it locked until Enter would stay locked.
    if (PathMode == 1 && (StrokeStarted || Points->Count() > 0)) {
        StrokeStarted = false;
        DeletePoints(*Points);
        if (Project) Project->ClearToolFocus();
        if (const auto unlock = KSN_GetToolWindowHooks().UnlockMouseWheel) unlock();
    }
    TKSN_PaintBrush::OnDeactivate(mesh);
}

void TKSN_TouchupBrush::ProcessOverlayForDrawnPath(TKSN_Viewport*, bool)
{
    if (!OverlayWorkhorse) return;
    AddNewPointToWorkhorse(this, TKSN_Brush_Point(MouseX, MouseY, PressureFactor, Points->Count() - 1));
}

// ============================================================================
// [SECTION] Finishing a stroke
// ============================================================================

namespace {

// Whether some map source is bound more than once over all meshes (its
// painted pixels then show in several places, so everything is drawn again).
bool AnyMapBoundTwice()
{
    std::unique_ptr<TQORNewStaticList<TQORMaterialMapSource*>> maps(Project->GetMapList());
    std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
    for (TQORMaterialMapSource* map : *maps) {
        if (!map) continue;
        int bindings = 0;
        for (TKSN_Object* object : *objects) {
            if (!object || !object->Mesh || !object->Mesh->MaterialMaps) continue;
            for (TQORMaterialMap* binding : *object->Mesh->MaterialMaps)
                if (binding && binding->GetMapSourceID() == map->GetID()) ++bindings;
        }
        if (bindings > 1) return true;
    }
    return false;
}

} // namespace

void TKSN_TouchupBrush::FinalizePainting(TKSN_Mesh* mesh, TKSN_Viewport* viewport)
{
    TQORVirtualMemory_AutoPauseResume pause(false);
    // The stroke ends here whatever happens below: its worker is joined, its
    // points go, the focus is cleared and the paint bracket closed.
    struct TStrokeEnd {
        TKSN_TouchupBrush* Brush;
        ~TStrokeEnd()
        {
            JoinOverlayWorker();
            Brush->StrokeStarted = false;
            DeletePoints(*Brush->Points);
            if (!Project) return;
            Project->ClearToolFocus();
            Project->AfterPaint();
        }
    } end{this};
    (void)mesh;
    if (!Project) return;
    try {
        // 1. The release point joins the overlay.
        if (IsGeometric)
            ProcessOverlayGeometric(viewport);
        else
            ProcessOverlay(viewport, false);

        // 2. The worker's overlay and box.
        if (DoesUseWorkhorse()) {
            OverlayWorkhorse_WaitToFinish();
            WaitForTouchupRendererToComplete();
            const bool colour = WorkhorseRequiresColorBlending();
            int32_t last = -1;
            GetOverlayAlphaFromWorkhorse(&Project->PaintOverlay, &SourceAlpha, colour ? &OverlayColorImage : nullptr,
                                         colour ? &OverlayColorAlpha : nullptr, last, true, true);
            OverlayColorAlpha.GetPixels();
            Project->MirrorOverlay();
            if (OverlayWorkhorse) std::copy(OverlayWorkhorse->StrokeBox, OverlayWorkhorse->StrokeBox + 4, StrokeBox);
        }

        // 3. and 4. The box reaches a brush's extent past every point, and is
        // symmetric about the mirror axes.
        StrokeBox[0] -= BrushExtentX;
        StrokeBox[1] -= BrushExtentY;
        StrokeBox[2] += BrushExtentX;
        StrokeBox[3] += BrushExtentY;
        if (Project->CanMirrorX()) {
            const float m = std::max(std::fabs(StrokeBox[0]), std::fabs(StrokeBox[2]));
            StrokeBox[0] = -m;
            StrokeBox[2] = m;
        }
        if (Project->CanMirrorY()) {
            const float m = std::max(std::fabs(StrokeBox[1]), std::fabs(StrokeBox[3]));
            StrokeBox[1] = -m;
            StrokeBox[3] = m;
        }

        // 5. A stroke that carried no strength paints nothing.
        if (NonZeroStrengthCount > 0 || IsGeometric) {
            Project->UpdateAllMapBindingRelevantFlags(viewport);
            FullRedrawRequiredAfterPainting = AnyMapBoundTwice();
            std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
            int selected = 0;
            for (TKSN_Object* object : *objects)
                if (object && object->Mesh && Project->CanAffectObject(object))
                    selected += object->Mesh->GetSelectedVertexCount();
            TotalSelectedVertexCountForPaintingPurposes = selected;
            bool applied = false;
            for (TKSN_Object* object : *objects) {
                TKSN_Mesh* target = object ? object->Mesh.get() : nullptr;
                if (!target || !Project->CanAffectObject(object)) continue;
                if (selected >= 1 && target->GetSelectedVertexCount() <= 0) continue;
                if (object->GetCustomBooleanProperty("COMPLETELY_LOCKED")) continue;
                if (target->ForceColorTextureDisplay || target->GetTVCount() == 0) continue;
                target->ClearChangedPolygonFlags();
                HighResStampPass = false;
                ApplyPaint(target, viewport);
                if (RequiresHighResStampAtEnd()) {
                    HighResStampPass = true;
                    ApplyPaint(target, viewport);
                    HighResStampPass = false;
                }
                applied = true;
            }
            if (applied) Project->OnPartialSurfaceChanged();
            if (FullRedrawRequiredAfterPainting && App)
                for (TKSN_Viewport* v : App->viewports)
                    if (v) v->SetRenderedSceneStatus(2);
        }
    } catch (const std::exception& e) {
        HighResStampPass = false;
        OS.ErrorMessage("%s", e.what());
    }
}

// ============================================================================
// [SECTION] Capabilities
// ============================================================================

bool TKSN_TouchupBrush::CanAffectHiddenGeometry()
{
    const int blend = GetBlendType();
    if (blend == 2 || blend == BlendSmudge) return false;
    return TKSN_PaintBrush::CanAffectHiddenGeometry();
}

bool TKSN_TouchupBrush::RequiresHighResStampAtEnd()
{
    return double(GetDensity()) >= 0.9999 && GetBlendType() != BlendSmudge && WorkhorseRequiresColorBlending();
}

bool TKSN_TouchupBrush::CanDisplayBrushImage()
{
    static constexpr int kTypes[] = {0, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 19, 20, 21, 22, 24, 25, 26, 28};
    const int blend = GetBlendType();
    if (std::find(std::begin(kTypes), std::end(kTypes), blend) == std::end(kTypes)) return false;
    return Project && Project->BrushImageLoaded && !Project->TileBrushTexture && Project->PaintOverlayFlag;
}

TKSN_OverlayStepFunc TKSN_TouchupBrush::GetOnOverlayBrushStep()
{
    if (GetBlendType() == BlendSmudge) return OnOverlayBrushStepForSmudgeFunc;
    if (WorkhorseRequiresColorBlending()) return OnOverlayBrushStepForBrushImageFunc;
    return nullptr;
}
