// The view navigation tools (see KSN_Navigator.h). Drawing lives in
// KSN_Navigator_Draw.cpp.
//
// Index:
//   [SECTION] Globals and view maths
//   [SECTION] Navigator base
//   [SECTION] Pan
//   [SECTION] Rotate
//   [SECTION] Zoom
//   [SECTION] The point under the pointer
#include "KSN_Navigator.h"

#include <algorithm>
#include <cmath>

#include "KSN_Application.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Parameter.h"
#include "KSN_PolygonJoin.h"
#include "KSN_Project.h"
#include "KSN_ViewHistory.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORMatrix.h"
#include "QORglut.h"

// ============================================================================
// [SECTION] Globals and view maths
// ============================================================================

bool NavAutoCentreThisTime = false;
// The two ends of the auto-centring slide, in world space. StartAutoCentre fills both at a press
// and TKSN_Navigator::OnMotion blends from the first to the second. They hold meaning just while
// NavAutoCentreThisTime is true, which OnMouse clears at the next press or release.
float RotateInitialLookAt[3] = {0.0f, 0.0f, 0.0f};
float RotateDestLookAt[3] = {0.0f, 0.0f, 0.0f};
float InitialOffsetU = 0.0f, InitialOffsetV = 0.0f;
bool ProcessAutoViewWhileNavigating = true;

namespace {

constexpr int CommandWheelZoomed = 281;
constexpr int CommandFinishedNavigating = 282;

// (x, y, depth) normalised screen point to world, through the inverse combined matrix.
void ScreenToWorld(TKSN_Viewport* viewport, const float* screen, float* world)
{
    // The depth in screen[2] takes part in the mapping, so x and y alone don't name a world point.
    // A round trip through WorldToScreen and back holds while both matrices describe the same
    // view.
    KSN_TransformPoint(viewport->InverseCombinedMatrix, screen, world);
}

void WorldToScreen(TKSN_Viewport* viewport, const float* world, float* screen)
{
    KSN_TransformPoint(viewport->CombinedMatrix, world, screen);
}

// A view-space direction turned into world space (the transposed rotation).
void ViewToWorldDirection(TKSN_Viewport* viewport, const float* v, float* out)
{
    // Each row of the 16-float matrix is four floats long, and elements 3, 7 and 11 are left out.
    // Component k of the result is row k times v: (1, 0, 0) gives r[0], r[4], r[8].
    const float* r = viewport->RotationMatrix;
    for (int k = 0; k < 3; ++k) out[k] = r[4 * k] * v[0] + r[4 * k + 1] * v[1] + r[4 * k + 2] * v[2];
}

// Every look-at change of the navigators is clipped into the project's world.
void SetClippedLookAt(TKSN_Viewport* viewport, const float* p)
{
    // Without a project there is no centre or size to clip to, so the bounds go in as null and
    // zero with the last argument false.
    if (Project)
        viewport->SetLookAt(p, Project->WorldCentre, Project->WorldSize, true);
    else
        viewport->SetLookAt(p, nullptr, 0.0f, false);
}

// The look-at at screen point (x, y), keeping the current look-at's depth.
void LookAtScreenPoint(TKSN_Viewport* viewport, float x, float y)
{
    // The current look-at is projected just for its depth; x and y then replace its screen
    // position and the point goes back to world space. Callers that also zoom do so afterwards,
    // since x and y were measured under the old zoom.
    float screen[3], world[3];
    WorldToScreen(viewport, viewport->GetLookAt(), screen);
    screen[0] = x;
    screen[1] = y;
    ScreenToWorld(viewport, screen, world);
    SetClippedLookAt(viewport, world);
}

void StopFollowing(TKSN_Viewport* viewport)
{
    // Called before a tool writes the view: a view the user steers by hand gives up both its auto
    // view and its link to another viewport.
    viewport->SetAutoView(false);
    viewport->CopyViewportIndex = -1;
}

void AfterNavigationStep(TKSN_Viewport* viewport)
{
    // Call this once the new look-at or rotation is set, as both calls below work from the changed
    // view.
    if (!Project) return;
    if (ProcessAutoViewWhileNavigating) Project->ProcessAutoViewports();
    Project->OnSingleViewportChanged(viewport);
}

TQORglutTexture* GuiImage(const char* name) { return QORglut_Textures_GetTextureFromList(name); }

// The cursor icon and its hot spot, when the GUI images hold it.
void TakeCursor(TKSN_Tool* tool, const char* name, bool centred)
{
    // A missing image leaves CursorImage null and the hot spot as it was. A centred hot spot is
    // half the image in whole pixels, so a 33 pixel wide icon gets 16.
    tool->CursorImage = GuiImage(name);
    if (!tool->CursorImage) return;
    tool->HotSpotX = centred ? tool->CursorImage->GetWidth() / 2 : 8;
    tool->HotSpotY = centred ? tool->CursorImage->GetHeight() / 2 : 8;
}

// The corner of the polygon nearest (x, y) on screen, hidden and locked
// corners left out, or -1: the modellers' corner picking in its vertex form.
int ClosestCornerVertex(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int polygon, float x, float y)
{
    // The polygon number may come from a hit on another mesh of the same object, so it is checked
    // against this mesh's own count.
    if (!mesh || !viewport || polygon < 0 || polygon >= mesh->GetPCount() || !mesh->resolvedVertices) return -1;
    // Just a is handed back; b and the two positions are there because the call fills them.
    int a = -1, b = -1;
    float positionA[3], positionB[3];
    GetClosestEdgeOrVertexFromViewport(mesh, viewport, polygon, x, y, a, b, positionA, positionB, true, false);
    return a;
}

// The editable mesh of the hit root's owner object, or null.
TKSN_Mesh* OwnerObjectMesh(TKSN_MeshRoot* root)
{
    // The hit mesh itself stands in when it has no owner object or the owner holds no mesh. Null
    // is left for a root that is not a TKSN_Mesh.
    auto* mesh = dynamic_cast<TKSN_Mesh*>(root);
    TKSN_Object* object = mesh ? mesh->OwnerObject : nullptr;
    return object && object->Mesh ? object->Mesh.get() : mesh;
}

} // namespace

float KSN_ZoomToolCap(TKSN_Viewport* viewport)
{
    // World size 2 at aspect 0.5 gives 2 * 2 / 0.5 = 8. Without a project a world size of 2 is
    // assumed. The viewport must not be null.
    const float worldSize = Project ? Project->WorldSize : 2.0f;
    return viewport->Aspect > 1e-30f ? 2.0f * worldSize / viewport->Aspect : 1.0f;
}

// ============================================================================
// [SECTION] Navigator base
// ============================================================================

TKSN_Navigator::TKSN_Navigator()
{
    SetName("%s", "Navigator");
    Flags |= KSN_TOOL_SYMMETRIC | KSN_TOOL_MOTION_OUTSIDE;
    // The navigators move the views: the framework must not lock them while in use.
    Flags &= ~KSN_TOOL_NAVIGATION_LOCK;
}

bool TKSN_Navigator::DoAutoCentre() { return CanAutoCentre() && App && App->autoCentre; }

bool TKSN_Navigator::DoCallOnDraw(TKSN_Viewport* viewport)
{
    // The viewport a button went down in keeps the drawing while the pointer wanders over another
    // one; otherwise the viewport under the pointer draws. The index test covers the four entries
    // of App->viewports.
    if (!App || !viewport) return false;
    const int index = App->mouseDownViewport >= 0 ? App->mouseDownViewport : App->mouseOverViewport;
    return index >= 0 && index < 4 && viewport == App->viewports[index];
}

bool TKSN_Navigator::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy)
{
    if (!TKSN_Tool::OnMouse(mesh, viewport, button, state, fx, fy)) return false;
    // A release ends here, ahead of the press work below, so it records no history and leaves no
    // auto-centring active for later motions.
    if (state == 1) {
        QOREvents_PushEvent(CommandFinishedNavigating);
        NavAutoCentreThisTime = false;
        return true;
    }
    NavAutoCentreThisTime = false;
    if (state != 0 || !viewport) return true;

    if (viewport->IsNavLocked()) viewport->NavUnlock();
    if (Project) Project->CancelVertexCulling();
    // Every press is recorded, whether or not the drag changes the view.
    NavCleanStack(NavRedoStack);
    // The view is recorded before StartAutoCentre, which already moves the look-at; recorded
    // later, undo would return to the shifted look-at.
    NavSetupUndoForStack(viewport, NavUndoStack);
    // StartAutoCentre makes the OnBeforeNavigating call itself, with true when it found no target
    // and false once a target is set. The call below serves presses without auto-centring.
    if (DoAutoCentre()) return StartAutoCentre(viewport, fx, fy);
    if (Project) Project->OnBeforeNavigating(true);
    return true;
}

// Finds the surface point under the pointer and stores the slide's end and start. A press that
// hits nothing, or a polygon without a usable corner, goes on as plain navigation: the result is
// true but NavAutoCentreThisTime stays false.
bool TKSN_Navigator::StartAutoCentre(TKSN_Viewport* viewport, float fx, float fy)
{
    if (!Project) return true;
    Project->InteractiveMotion = false;
    TKSN_MeshRoot* root = nullptr;
    int polygon = -1;
    float hit[3] = {};
    if (!Project->GetClosestPolygonAndMesh(viewport, root, polygon, fx, fy, false, true, hit)) {
        Project->OnBeforeNavigating(true);
        return true;
    }
    if (!dynamic_cast<TKSN_Mesh*>(root)) return false;
    TKSN_Mesh* mesh = OwnerObjectMesh(root);
    // The vertex only gates the step: a polygon without a usable corner is no target.
    const int vertex = ClosestCornerVertex(mesh, viewport, polygon, fx, fy);
    if (vertex < 0 || vertex >= mesh->GetVCount()) {
        Project->OnBeforeNavigating(true);
        return true;
    }
    // The hit is a screen point with depth, so it is turned into world space here, before the
    // look-at changes the view it was measured in.
    ScreenToWorld(viewport, hit, RotateDestLookAt);
    NavAutoCentreThisTime = true;
    // The look-at slides along the line of sight to the clicked depth; the picture stays.
    float lookAt[3];
    // The look-at keeps its screen x and y and takes the clicked depth: one seen at (0, 0, 0.4)
    // with a hit at depth 0.7 moves to the world point behind (0, 0, 0.7).
    WorldToScreen(viewport, viewport->GetLookAt(), lookAt);
    lookAt[2] = hit[2];
    float world[3];
    ScreenToWorld(viewport, lookAt, world);
    SetClippedLookAt(viewport, world);
    // Read back instead of copied from world, because clipping may have moved the point; the blend
    // in OnMotion must start where the view really is.
    viewport->GetLookAt(RotateInitialLookAt);
    Project->OnBeforeNavigating(false);
    return true;
}

bool TKSN_Navigator::OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    if (!TKSN_Tool::OnMotion(mesh, viewport, fx, fy)) return false;
    if (DoNavigateOnMotion() && Project) Project->InteractiveMotion = true;
    // Grows with each accepted motion event, not with distance. Counted from 0 by this line alone,
    // and with a sensitivity that leaves the value unchanged, it reaches 1 after 40 events.
    MaxMouseDisplacement += 0.025f;
    if (DoAutoCentre() && NavAutoCentreThisTime && viewport) {
        // The clamp stops the slide at the target however long the drag goes on. At t = 0.25 the
        // look-at is a quarter of the way from the start to the clicked point.
        const float t = std::clamp(AdjustValueForSensitvity(MaxMouseDisplacement), 0.0f, 1.0f);
        // For depth-only tools the shift made at the press was the whole of the auto-centring;
        // sliding sideways as well would work against a pan.
        if (!AutoCentreDepthOnly()) {
            float p[3];
            for (int k = 0; k < 3; ++k) p[k] = t * RotateDestLookAt[k] + (1.0f - t) * RotateInitialLookAt[k];
            // Blended from the two stored ends and not from the current look-at, so the steps
            // don't pile up. Derived tools call this method first and so continue from the look-at
            // it has set.
            SetClippedLookAt(viewport, p);
        }
    }
    return true;
}

void TKSN_Navigator::OnDeactivate(TKSN_Mesh* mesh)
{
    TKSN_Tool::OnDeactivate(mesh);
    if (!Project) return;
    // Leaving the tool ends real-time drawing at once, before the finishing calls, which need a
    // current viewport.
    Project->InteractiveMotion = false;
    if (TKSN_Viewport* viewport = Project->GetCurrentViewport()) {
        Project->OnFinishedNavigating(true);
        Project->OnSingleViewportChanged(viewport);
    }
}

// ============================================================================
// [SECTION] Pan
// ============================================================================

TKSN_MoveView::TKSN_MoveView()
{
    SetName("%s", Lang.GetText(857));
    SetHint("%s", Lang.GetText(858));
    IconName = "PanButton";
    TakeCursor(this, "PanButton", true);
    // The tool's hint offers Shift to keep a pan horizontal or vertical: the
    // framework picks the axis from the first moves of a drag begun with Shift.
    Flags |= KSN_TOOL_SHIFT_AXIS_LOCK;
}

bool TKSN_MoveView::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy)
{
    if (!TKSN_Navigator::OnMouse(mesh, viewport, button, state, fx, fy)) return false;
    if (button == 0 && viewport) {
        // Done at press and release alike. The first motion of a drag is measured from here, so
        // without it the view would jump by the distance from an older position.
        PreviousPointer[0] = fx;
        PreviousPointer[1] = fy;
        InitialOffsetU = viewport->ViewOffsetU;
        InitialOffsetV = viewport->ViewOffsetV;
    }
    return true;
}

bool TKSN_MoveView::OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    if (!TKSN_Navigator::OnMotion(mesh, viewport, fx, fy)) return false;
    if (MouseButton != 0 || !viewport) return true;
    StopFollowing(viewport);
    const float zoom = viewport->GetZoomFactor();
    // The offset since the last motion, scaled by the zoom factor so the picture keeps pace with
    // the pointer. The vertical part also takes the aspect, as -1..1 spans the height there: with
    // zoom 2, aspect 0.5 and unchanged sensitivity, moves of 0.1 give dx = 0.2 and dy = 0.1.
    float dx = AdjustValueForSensitvity((fx - PreviousPointer[0]) * zoom);
    float dy = AdjustValueForSensitvity((fy - PreviousPointer[1]) * zoom * viewport->Aspect);
    // An axis is dropped when its direction is switched off or the Shift axis lock holds it.
    if (!GetDirHoriz() || LockX) dx = 0.0f;
    if (!GetDirVert() || LockY) dy = 0.0f;
    const float view[3] = {dx, dy, 0.0f};
    float world[3], lookAt[3];
    ViewToWorldDirection(viewport, view, world);
    viewport->GetLookAt(lookAt);
    // Subtracted, because the look-at has to move against the pointer for the picture to move with
    // it.
    for (int k = 0; k < 3; ++k) lookAt[k] -= world[k];
    SetClippedLookAt(viewport, lookAt);
    // Pan works in steps, so the position must be stored each time or the earlier part of the drag
    // would be applied again. Pointer travel lost to clipping is not owed: turning the drag round
    // moves the view back straight away.
    PreviousPointer[0] = fx;
    PreviousPointer[1] = fy;
    AfterNavigationStep(viewport);
    return true;
}

// ============================================================================
// [SECTION] Rotate
// ============================================================================

TKSN_RotateView::TKSN_RotateView()
{
    SetName("%s", Lang.GetText(859));
    SetHint("%s", Lang.GetText(860));
    IconName = "Rotate_XY_Button";
    TakeCursor(this, "Rotate_XY_Button", true);
    // PressRotation starts as zeros in the class; the identity makes it a valid rotation before
    // the first press.
    QORMatrix_Identity4x4(PressRotation);
}

const char* TKSN_RotateView::GetDepthName() { return Lang.GetText(148); }
const char* TKSN_RotateView::GetDepthHint() { return Lang.GetText(149); }

bool TKSN_RotateView::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy)
{
    if (!TKSN_Navigator::OnMouse(mesh, viewport, button, state, fx, fy)) return false;
    if (button == 0 && viewport) {
        // Motions rebuild the rotation from this copy, so rounding errors don't add up over a long
        // drag.
        std::copy(viewport->RotationMatrix, viewport->RotationMatrix + 16, PressRotation);
        InitialOffsetU = viewport->ViewOffsetU;
        InitialOffsetV = viewport->ViewOffsetV;
    }
    return true;
}

bool TKSN_RotateView::OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    if (!TKSN_Navigator::OnMotion(mesh, viewport, fx, fy)) return false;
    if (MouseButton != 0 || !viewport) return true;
    StopFollowing(viewport);
    float r[16];
    if (GetDirDepth() && DepthIsEnabled()) {
        float angle = 0.0f;
        // Tilt reads the horizontal travel alone and leaves the screen offset untouched; the angle
        // it reports is not used.
        GetTiltRotationFromViewportMotion(viewport, fx - PressX, angle, r);
    } else {
        float h = 0.0f, v = 0.0f;
        GetTwoDimRotationFromViewportMotion(viewport, fx - PressX, fy - PressY, h, v, r);
        const float zoom = viewport->GetZoomFactor();
        // Offset counted from the press, like the rotation, and crossed: v shifts U and h shifts
        // V. With zoom 2 and v = 0.5, U moves by 0.2 * 0.5 * 2 = 0.2.
        viewport->ViewOffsetU = InitialOffsetU + 0.2f * v * zoom;
        viewport->ViewOffsetV = InitialOffsetV + 0.2f * h * zoom;
    }
    // Counted from the press, about the view's own axes through the look-at point.
    float rotation[16];
    QORMatrix_MultiplyMatrix4x4(PressRotation, r, rotation);
    viewport->SetRotationMatrix(rotation);
    AfterNavigationStep(viewport);
    return true;
}

// ============================================================================
// [SECTION] Zoom
// ============================================================================

TKSN_ZoomView::TKSN_ZoomView()
{
    SetName("%s", Lang.GetText(863));
    SetHint("%s", Lang.GetText(864));
    IconName = "ZoomButton";
    TakeCursor(this, "ZoomButtonPlus", false);
    AltCursorImage = GuiImage("ZoomButtonMinus");
}

void TKSN_ZoomView::UpdateParameters()
{
    TKSN_Navigator::UpdateParameters();
    // "Auto-Center" follows CanAutoCentre only when the panel is built, and
    // that answer changes with this switch.
    AddBoolParameter(Lang.GetText(1136), Lang.GetText(1137), &ContinuousZoom)->RebuildPanelOnChange = true;
}

bool TKSN_ZoomView::DoDrawAltGraphic()
{
    // During a continuous drag the minus cursor shows below the press height, which is where
    // OnMotion's factor exceeds 1 and zooms out.
    if (ContinuousZoom && MouseState == 0) return AltCursorImage && MouseY < PressY;
    return TKSN_Tool::DoDrawAltGraphic();
}

bool TKSN_ZoomView::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy)
{
    if (!TKSN_Navigator::OnMouse(mesh, viewport, button, state, fx, fy)) return false;
    if (button != 0 || !viewport) return true;
    StopFollowing(viewport);
    // The base for continuous zoom, whose motions multiply this value and not the current zoom.
    ZoomAtPress = viewport->GetZoom();

    const bool alt = OS.IsAltHeld();
    // Both axes in horizontal pixels, truncated.
    const bool apartX = std::abs(int(viewport->UtoX(PressX)) - int(viewport->UtoX(fx))) > 8;
    const bool apartY = std::abs(int(viewport->UtoX(PressY)) - int(viewport->UtoX(fy))) > 8;
    // A box needs more than 8 pixels on both axes, more than 0.3 since the press and no Alt. A
    // drag of exactly 8 pixels, or a quick flick, still counts as a click.
    const bool box = !alt && apartX && apartY && QORGetProgramTime() - double(PressTime) > 0.3;
    if (state != 1 || ContinuousZoom) return true;

    float factor, cx, cy;
    if (box) {
        // The release may lie outside the viewport, so both corners are cut back to the visible
        // area before the box is measured.
        fx = std::clamp(fx, -1.0f, 1.0f);
        fy = std::clamp(fy, -1.0f, 1.0f);
        PressX = std::clamp(PressX, -1.0f, 1.0f);
        PressY = std::clamp(PressY, -1.0f, 1.0f);
        // The full view is 2 wide and 2 high in these coordinates, hence the half. The larger side
        // decides, so the whole box fits: 1.0 by 0.5 gives max(0.5, 0.25) = 0.5.
        factor = std::max(std::fabs(fx - PressX) * 0.5f, std::fabs(fy - PressY) * 0.5f);
        cx = (fx + PressX) * 0.5f;
        cy = (fy + PressY) * 0.5f;
    } else {
        factor = alt ? 2.0f : 0.5f;
        cx = fx;
        cy = fy;
    }
    // A smaller zoom value is a closer view, so min limits how far out the tool can go.
    const float zoom = std::min(viewport->GetZoom() * factor, KSN_ZoomToolCap(viewport));
    LookAtScreenPoint(viewport, cx, cy);
    viewport->SetZoom(zoom);
    if (Project) Project->OnSingleViewportChanged(viewport);
    return true;
}

bool TKSN_ZoomView::OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    if (!TKSN_Navigator::OnMotion(mesh, viewport, fx, fy)) return false;
    if (!viewport) return true;
    StopFollowing(viewport);
    if (MouseButton != 0 || !ContinuousZoom) return true;
    // Moving up by 0.7 gives exp(-0.7), about 0.5, and brings the view twice as close; moving down
    // by 0.7 gives about 2. Equal strokes up and down cancel, and within the cap the press height
    // restores the press zoom.
    const float f = std::clamp(std::exp(-AdjustValueForSensitvity(fy - PressY)), 0.1f, 10.0f);
    viewport->SetZoom(std::min(f * ZoomAtPress, KSN_ZoomToolCap(viewport)));
    if (Project) {
        Project->OnSingleViewportChanged(viewport);
        if (ProcessAutoViewWhileNavigating) Project->ProcessAutoViewports();
    }
    return true;
}

void TKSN_ZoomView::OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    TKSN_Tool::OnDraw(mesh, viewport, fx, fy);
    // Alt is left out because an Alt release zooms out as a click and uses no box. The base call
    // goes to TKSN_Tool, past the navigator's own OnDraw, so no motion guide appears.
    if (!ContinuousZoom && MouseButton == 0 && MouseState == 0 && !OS.IsAltHeld()) DrawRubberBand(fx, fy);
}

void TKSN_ZoomView::PerformZoom(TKSN_Viewport* viewport, float factor, float x, float y)
{
    if (!viewport) return;
    const float current = viewport->GetZoom();
    float zoom = current * factor;
    // Zooming out stops at the cap, or where the view already is when the
    // zoom tool took it farther: a step out never brings it closer.
    const float cap = std::max(2.0f * viewport->GetDefaultZoomFactor(), current);
    // The factor is cut along with the zoom, since the look-at below is computed from it. With
    // current 3, factor 2 and cap 4, zoom becomes 4 and factor 4/3.
    if (factor > 1.0f && zoom > cap) {
        factor = cap / current;
        zoom = cap;
    }
    // The world point under (x, y) stays under it.
    LookAtScreenPoint(viewport, x - x * factor, y - y * factor);
    // Set after the look-at, which was worked out under the old zoom. With x = 0.5 and factor 0.5
    // the new look-at lies at 0.25; the point 0.25 beyond it appears at 0.5 again once the zoom is
    // halved.
    viewport->SetZoom(zoom);
    if (Project) Project->OnSingleViewportChanged(viewport);
    QOREvents_PushEvent(CommandWheelZoomed);
}

// ============================================================================
// [SECTION] The point under the pointer
// ============================================================================

bool GetClickedOnPoint(float* out, TKSN_Viewport* viewport, float x, float y, bool snapToVertex)
{
    if (!Project || !viewport) return false;
    TKSN_MeshRoot* root = nullptr;
    int polygon = -1;
    if (!Project->GetClosestPolygonAndMesh(viewport, root, polygon, x, y, true, false, out)) return false;
    auto* clicked = dynamic_cast<TKSN_Mesh*>(root);
    if (!clicked) return false;
    if (!snapToVertex) {
        // Copied first, because out is both the source and the target of the conversion.
        const float screen[3] = {out[0], out[1], out[2]};
        ScreenToWorld(viewport, screen, out);
        return true;
    }
    const int vertex = ClosestCornerVertex(OwnerObjectMesh(root), viewport, polygon, x, y);
    // The corner was found on the owner object's mesh but its position is read from the clicked
    // mesh, so the index is checked against that mesh too.
    if (vertex < 0 || vertex >= clicked->GetVCount() || !clicked->resolvedVertices) return false;
    std::copy(clicked->resolvedVertices + 3 * size_t(vertex), clicked->resolvedVertices + 3 * size_t(vertex) + 3, out);
    return true;
}
