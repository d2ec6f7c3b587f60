// The object transform tools (see KSN_Transform.h). Drawing lives in
// KSN_Transform_Draw.cpp.
//
// Index:
//   [SECTION] Affected objects and helpers
//   [SECTION] Base: construction, parameters, press and release
//   [SECTION] Move
//   [SECTION] Rotate
//   [SECTION] Scale
//   [SECTION] Reset buttons
#include "KSN_Transform.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "KSN_Application.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Project.h"
#include "KSN_SubDMesh_Bake.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORMatrix.h"
#include "QORString.h"
#include "QORglut.h"

// Moves, rotates and scales whole objects by dragging in a viewport. A press records every
// object's transform and box, opens the undo step and lets the click change the selection. Each
// motion then computes the new transform from that record and the total travel since the press, so
// nothing accumulates between events. Subdivision levels dropped while dragging are built again
// once, at the release. This timer, shared by all the tools here, starts at the press and lets
// OnMotion tell a click from a drag.
TQORTimer TransformMouseButtonTimer;

// ============================================================================
// [SECTION] Affected objects and helpers
// ============================================================================

namespace {

// Returns a plain copy of the object pointers. The list wrapper is released on return, and null
// entries are left out so that callers need not test for them.
std::vector<TKSN_Object*> ProjectObjects()
{
    std::vector<TKSN_Object*> out;
    // An empty result without a project is what lets the loops below use Project inside their
    // bodies without testing it.
    if (!Project) return out;
    std::unique_ptr<TQORNewStaticList<TKSN_Object*>> list(Project->GetObjectList());
    if (list)
        for (TKSN_Object* object : *list)
            if (object) out.push_back(object);
    return out;
}

// An object takes part only if it has at least one selected vertex; the test counts vertices even
// when polygons are being selected.
bool IsAffected(TKSN_Object* object)
{
    TKSN_Mesh* mesh = object->Mesh.get();
    return mesh && Project->CanAffectObject(object) && !object->GetCustomBooleanProperty("COMPLETELY_LOCKED") &&
           mesh->GetSelectedVertexCount() > 0;
}

// Multiplies by the transpose of the view's rotation, which for a pure rotation is its inverse.
// out must not be the same array as v, because v is still read after out[0] is written.
void ViewToWorldDirection(TKSN_Viewport* viewport, const float* v, float* out)
{
    const float* r = viewport->RotationMatrix;
    for (int k = 0; k < 3; ++k) out[k] = r[4 * k] * v[0] + r[4 * k + 1] * v[1] + r[4 * k + 2] * v[2];
}

// p (3 floats) as a row vector through the 3 x 3 part of m.
void RotatePoint(const float* m, const float* p, float* out)
{
    // The translation row of m is ignored, so p has to be an offset from the turning centre. out
    // must not overlap p.
    for (int c = 0; c < 3; ++c) out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c];
}

// The replace-mode clear of a click: only the objects the press's selection
// step recorded lose their selection, so one Undo gives every one back.
void ClearAffectableSelections()
{
    for (TKSN_Object* object : ProjectObjects())
        if (object->Mesh && Project->CanAffectObject(object)) object->Mesh->ClearSelection();
    Project->AfterFullSelection(false);
}

} // namespace

// Evaluated afresh on each motion, release and button press, so it always reflects the current
// selection, including what the press itself just selected.
std::vector<TKSN_Object*> KSN_GetTransformAffectedObjects()
{
    std::vector<TKSN_Object*> out;
    for (TKSN_Object* object : ProjectObjects())
        if (IsAffected(object)) out.push_back(object);
    return out;
}

// ============================================================================
// [SECTION] Base: construction, parameters, press and release
// ============================================================================

TKSN_Transform::TKSN_Transform()
{
    SetName("%s", "Transform");
    Flags |= KSN_TOOL_MOTION_OUTSIDE;
}

bool TKSN_Transform::DoCallOnDraw(TKSN_Viewport* viewport)
{
    if (!App || !viewport) return false;
    // While a button is down the viewport of the press wins, so the drawing stays there even when
    // the mouse wanders over another one.
    const int index = App->mouseDownViewport >= 0 ? App->mouseDownViewport : App->mouseOverViewport;
    return index >= 0 && index < 4 && viewport == App->viewports[index];
}

void TKSN_Transform::UpdateParameters()
{
    TKSN_Tool::UpdateParameters();
    const char* hint = Lang.GetText(624);
    // The numbers 1, 2 and 3 are the commands CommandCB tests for: position, rotation and scale.
    // Changing one here means changing it there.
    AddButtonParameterTriplet(Lang.GetText(623), hint, Lang.GetText(620), hint, CommandCB, 1, Lang.GetText(621),
                              hint, CommandCB, 2, Lang.GetText(622), hint, CommandCB, 3);
}

// Looks the record up by mesh ID. The pointer leads into PressTransforms and is invalid once the
// next press clears that vector. Null means the mesh was not recorded at the press; callers must
// check for it.
const TKSN_Transform::TPressTransform* TKSN_Transform::PressOf(TKSN_Mesh* mesh) const
{
    for (const TPressTransform& press : PressTransforms)
        if (press.MeshID == mesh->GetID()) return &press;
    return nullptr;
}

bool TKSN_Transform::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy)
{
    if (!TKSN_Tool::OnMouse(mesh, viewport, button, state, fx, fy)) return false;
    // Runs for the press and the release alike, but only the time since the press matters to
    // OnMotion.
    TransformMouseButtonTimer.Start();
    if (!Project) return true;

    // State 1 is the release and state 0 the press; other values are accepted without doing
    // anything.
    if (state == 1) {
        for (TKSN_Object* object : KSN_GetTransformAffectedObjects()) {
            // Puts back the same bounds the motion handlers used, before the total matrix is
            // generated from this object's final transform.
            PivotOnPressBox(object);
            TKSN_Mesh* m = object->Mesh.get();
            m->GenerateTotalMatrix();
            // A click selects; the shape stays where it was, and so do its levels.
            const TPressTransform* press = PressOf(m);
            // Exact comparison is intended: a transform nobody wrote to still holds the very
            // values copied at the press. A mesh without a record counts as moved.
            const bool unmoved = press && std::equal(press->Rotation, press->Rotation + 16, m->RotationMatrix) &&
                                 std::equal(press->Scale, press->Scale + 3, m->Transform_Scale) &&
                                 std::equal(press->Position, press->Position + 3, m->Transform_Pos);
            if (unmoved)
                Project->OnShapeChanged(object, true, true, true);
            else
                OnObjectMoved(object);
        }
        // Must follow the loop, because OnObjectMoved may add further meshes to the list. After a
        // mere click the list is empty and nothing is rebuilt.
        BuildDroppedLevels();
        Project->CalculateWorldDimensions();
        Project->OnAllViewportsChanged();
        Project->InteractiveMotion = false;
        return true;
    }
    if (state != 0) return true;

    // Every object with a mesh is recorded, not just the affected ones, because the click handled
    // at the end of this press can still change which objects are affected.
    PressTransforms.clear();
    LevelsToBuild.clear();
    for (TKSN_Object* object : ProjectObjects()) {
        TKSN_Mesh* m = object->Mesh.get();
        if (!m) continue;
        TPressTransform press;
        press.MeshID = m->GetID();
        std::copy(m->RotationMatrix, m->RotationMatrix + 16, press.Rotation);
        std::copy(m->Transform_Scale, m->Transform_Scale + 3, press.Scale);
        std::copy(m->Transform_Pos, m->Transform_Pos + 3, press.Position);
        TKSN_Object::PivotBaseBox(m, press.BoxMin, press.BoxMax);
        // The centre lies in the mesh's own coordinates; the rotate tool adds the position to
        // place it in the world.
        for (int k = 0; k < 3; ++k) press.Centre[k] = (press.BoxMin[k] + press.BoxMax[k]) * 0.5f;
        PressTransforms.push_back(press);
    }
    // One undo step: the transforms and the click's selection.
    Project->BeforeTransform();
    // Both undo calls come before SelectClickedObject, so they see the state before the click
    // changes anything.
    Project->BeforeSelect("NO_UNDO_MESSAGE");

    // A viewport that is not fully rendered or waits for a refresh is drawn before the click is
    // looked up in it, with interactive motion switched off first.
    if (viewport && (viewport->GetRenderedSceneStatus() != 0 || viewport->RefreshPending)) {
        Project->InteractiveMotion = false;
        Project->DrawViewport(viewport);
    }
    // Without a viewport there is nothing to pick in, so the press is accepted and the selection
    // stays as it is.
    return viewport ? SelectClickedObject(viewport, fx, fy) : true;
}

bool TKSN_Transform::SelectClickedObject(TKSN_Viewport* viewport, float fx, float fy)
{
    const bool replace = !ShiftAtPress && !AltAtPress;
    TKSN_MeshRoot* root = nullptr;
    int polygon = -1;
    // A click on empty space returns before anything is cleared, so the current selection survives
    // and can be dragged from anywhere in the viewport.
    if (!Project->GetClosestPolygonAndMesh(viewport, root, polygon, fx, fy, false, true, nullptr)) return true;
    auto* hit = dynamic_cast<TKSN_Mesh*>(root);
    // A hit on something other than a full mesh rejects the press.
    if (!hit) return false;
    TKSN_Object* object = hit->OwnerObject;
    // Comes before the tests below, so in replace mode a click on a hidden or locked polygon, or
    // on an object the project may not affect, still clears the selection.
    if (replace) ClearAffectableSelections();

    TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    if (!mesh || polygon < 0 || polygon >= mesh->GetPCount()) return true;
    if (mesh->PolygonFlags[polygon] & (QORPoly_Hidden | QORPoly_Locked)) return true;
    // The press's selection step recorded only the objects the project may
    // affect; another object's selection would change beyond Undo.
    if (!Project->CanAffectObject(object)) return true;

    // Alt deselects only an object whose visible vertices are all selected. With 100 visible
    // vertices, 100 selected gives 0, while 60 selected gives 1 and completes the selection.
    const float value = (AltAtPress && mesh->GetSelectedVertexCount() >= mesh->GetVisibleVertexCount()) ? 0.0f : 1.0f;
    // Without an application object the vertex selection is used.
    const int selectionType = App ? int(App->selectionType) : 0;
    if (selectionType == 0) {
        for (int v = 0; v < mesh->GetVCount(); ++v)
            if (!(mesh->VertexInfo[v].Flags & (QORPoly_Hidden | QORPoly_Locked))) mesh->SetVSelect(v, value);
    } else if (selectionType == 1) {
        for (int p = 0; p < mesh->GetPCount(); ++p)
            if (!(mesh->PolygonFlags[p] & (QORPoly_Hidden | QORPoly_Locked)))
                mesh->Polygons[p].Select = std::clamp(value, 0.0f, 1.0f);
    }
    // Called once after the loops, since polygon weights are written straight into the array
    // without going through a setter.
    mesh->OnSelectionChanged();
    Project->AfterFullSelection(false);
    Project->ClearFlashSelection();
    return true;
}

// Returning false makes the derived tools leave the transform alone, so a slightly shaky click
// does not move anything. The drag begins once either the distance or the time is exceeded.
bool TKSN_Transform::OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    if (!TKSN_Tool::OnMotion(mesh, viewport, fx, fy)) return false;
    // At least 1, so the division below is valid for a viewport of zero width. In one 1000 pixels
    // wide the limit is 0.01.
    const float width = viewport ? float(std::max(1, int(viewport->WindowWidth))) : 1.0f;
    // Still inside the 5-pixel circle within the first half second: a click.
    return !(10.0f / width > MaxMouseDisplacement && TransformMouseButtonTimer.Read() < 0.5);
}

// Overwrites the mesh bounds with the box recorded at the press. The motion handlers call it
// before OnObjectMoved, so every step of a drag starts from the same box and not from one left by
// the step before. A mesh without a record keeps its bounds.
void TKSN_Transform::PivotOnPressBox(TKSN_Object* object) const
{
    TKSN_Mesh* mesh = object->Mesh.get();
    const TPressTransform* press = mesh ? PressOf(mesh) : nullptr;
    if (!press) return;
    std::copy(press->BoxMin, press->BoxMin + 3, mesh->boundsMin);
    std::copy(press->BoxMax, press->BoxMax + 3, mesh->boundsMax);
}

void TKSN_Transform::OnObjectMoved(TKSN_Object* object)
{
    TKSN_Mesh* mesh = object->Mesh.get();
    // The drop comes first in the condition, so it runs on every call; the search only keeps an ID
    // from being listed twice. Actual building waits for BuildDroppedLevels.
    if (KSN_DropSubDsToBuildAgain(mesh) &&
        std::find(LevelsToBuild.begin(), LevelsToBuild.end(), mesh->GetID()) == LevelsToBuild.end())
        LevelsToBuild.push_back(mesh->GetID());
    Project->OnShapeChanged(object, true, true);
}

// Goes through the project's current objects and matches by ID, so an entry whose object has since
// gone is passed over. Clearing the list at the end keeps the next release from building the same
// levels again.
void TKSN_Transform::BuildDroppedLevels()
{
    for (TKSN_Object* object : ProjectObjects())
        if (object->Mesh &&
            std::find(LevelsToBuild.begin(), LevelsToBuild.end(), object->Mesh->GetID()) != LevelsToBuild.end())
            KSN_BuildDroppedSubDs(object->Mesh.get());
    LevelsToBuild.clear();
}

void TKSN_Transform::AfterTransformMotion(TKSN_Mesh* mesh, const std::string& hint)
{
    PrintHint(mesh, "%s", hint.c_str());
    // Stays set between motions; the release switches it off again.
    Project->InteractiveMotion = true;
    Project->OnAllViewportsChanged();
}

// ============================================================================
// [SECTION] Move
// ============================================================================

TKSN_MoveTransform::TKSN_MoveTransform()
{
    SetName("%s", Lang.GetText(625));
    SetHint("%s", Lang.GetText(626));
    IconName = "Transform-Move";
    CursorImage = QORglut_Textures_GetTextureFromList(IconName);
}

bool TKSN_MoveTransform::OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    if (!TKSN_Transform::OnMotion(mesh, viewport, fx, fy) || !Project || !viewport) return false;
    float d[2];
    // Measured from the press point, so d is the whole travel of the drag and not the step since
    // the last event.
    GetTwoDimStrength(mesh, viewport, d, PressX, PressY, fx, fy);
    for (float& c : d) c = AdjustValueForSensitvity(c) * GetStrength();
    float view[3] = {0.0f, 0.0f, 0.0f};
    // Depth takes precedence: while it is on, the horizontal and vertical switches have no effect
    // and sideways travel is ignored.
    if (GetDirDepth()) {
        view[2] = d[1];   // vertical travel moves along the line of sight
    } else {
        view[0] = GetDirHoriz() ? d[0] : 0.0f;
        view[1] = GetDirVert() ? d[1] : 0.0f;
    }
    float w[3];
    ViewToWorldDirection(viewport, view, w);

    const std::vector<TKSN_Object*> objects = KSN_GetTransformAffectedObjects();
    for (TKSN_Object* object : objects) {
        TKSN_Mesh* m = object->Mesh.get();
        const TPressTransform* press = PressOf(m);
        if (!press) continue;
        // Sets the position from the record instead of adding to the current one. With x = 2 at
        // the press, travels of 0.5 and then 0.7 give 2.5 and then 2.7, not 3.2.
        for (int k = 0; k < 3; ++k) m->Transform_Pos[k] = press->Position[k] + w[k];
        PivotOnPressBox(object);
        OnObjectMoved(object);
    }
    // With nothing selected the motion counts as handled, but no hint is printed and no viewport
    // is redrawn.
    if (objects.empty()) return true;
    std::string hint = QORFormat("[b]%s[/b] = {%.4f, %.4f, %.4f}", Lang.GetText(656), w[0], w[1], w[2]);
    // The resulting position is shown only for a single object, since a group has no single one.
    if (objects.size() == 1) {
        const float* p = objects[0]->Mesh->Transform_Pos;
        hint += QORFormat("\n[b]%s[/b] - {%.4f, %.4f, %.4f}", Lang.GetText(1566), p[0], p[1], p[2]);
    }
    AfterTransformMotion(mesh, hint);
    return true;
}

// ============================================================================
// [SECTION] Rotate
// ============================================================================

TKSN_RotateTransform::TKSN_RotateTransform()
{
    SetName("%s", Lang.GetText(652));
    SetHint("%s", Lang.GetText(653));
    IconName = "Transform-Rotate";
    CursorImage = QORglut_Textures_GetTextureFromList(IconName);
}

const char* TKSN_RotateTransform::GetDepthName() { return Lang.GetText(148); }
const char* TKSN_RotateTransform::GetDepthHint() { return Lang.GetText(149); }

bool TKSN_RotateTransform::OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    if (!TKSN_Transform::OnMotion(mesh, viewport, fx, fy) || !Project || !viewport) return false;
    // Motion with any other button is accepted but turns nothing.
    if (MouseButton != 0) return true;
    float r[16];
    float angles[3] = {0.0f, 0.0f, 0.0f};   // radians, for the hint
    if (GetDirDepth()) {
        // Tilting about the line of sight uses horizontal travel only.
        GetTiltRotationFromViewportMotion(viewport, fx - PressX, angles[2], r);
    } else {
        GetTwoDimRotationFromViewportMotion(viewport, fx - PressX, fy - PressY, angles[0], angles[1], r);
        if (!GetDirHoriz()) angles[0] = 0.0f;
        if (!GetDirVert()) angles[1] = 0.0f;
    }
    // The turn about the view's axes, in world space: V R V^-1 (row vectors).
    float inverseView[16], q[16];
    // The transpose serves as the inverse because the view matrix is a rotation.
    QORMatrix_Transpose4x4(inverseView, viewport->RotationMatrix);
    QORMatrix_MultiplyMatrix4x4(viewport->RotationMatrix, r, q);
    QORMatrix_MultiplyMatrix4x4(q, inverseView, q);

    const std::vector<TKSN_Object*> objects = KSN_GetTransformAffectedObjects();
    const int n = int(objects.size());
    float g[3] = {0.0f, 0.0f, 0.0f};
    // g is the mean of the box centres in the world as they were at the press. Using the current
    // positions would let the turning point drift during the drag.
    for (TKSN_Object* object : objects)
        if (const TPressTransform* press = PressOf(object->Mesh.get()))
            for (int k = 0; k < 3; ++k) g[k] += (press->Centre[k] + press->Position[k]) / float(n);
    for (TKSN_Object* object : objects) {
        TKSN_Mesh* m = object->Mesh.get();
        const TPressTransform* press = PressOf(m);
        if (!press) continue;
        // With row vectors the right-hand factor acts last, so the object's own rotation applies
        // first and the turn in world space follows.
        QORMatrix_MultiplyMatrix4x4(press->Rotation, q, m->RotationMatrix);
        // A single object keeps its position and only its rotation matrix changes.
        if (n > 1) {
            // The centres turn about the group centre with the same rotation, so the group stays rigid.
            float offset[3], turned[3];
            for (int k = 0; k < 3; ++k) offset[k] = press->Centre[k] + press->Position[k] - g[k];
            RotatePoint(q, offset, turned);
            // Subtracting the object's own centre turns the new world centre back into a position.
            // With centres at 0, positions 0 and 4 on x and g = 2, a quarter turn from x to y puts
            // the second object at (2, 2) and the first at (2, -2), still 4 apart.
            for (int k = 0; k < 3; ++k) m->Transform_Pos[k] = turned[k] + g[k] - press->Centre[k];
        }
        PivotOnPressBox(object);
        OnObjectMoved(object);
    }
    if (n == 0) return true;
    const float toDegrees = float(180.0 / M_PI);
    AfterTransformMotion(mesh, QORFormat("[b]%s[/b] = {%.2f, %.2f, %.2f}", Lang.GetText(671), angles[0] * toDegrees,
                                         angles[1] * toDegrees, angles[2] * toDegrees));
    return true;
}

// ============================================================================
// [SECTION] Scale
// ============================================================================

TKSN_ScaleTransform::TKSN_ScaleTransform()
{
    SetName("%s", Lang.GetText(633));
    SetHint("%s", Lang.GetText(634));
    IconName = "Transform-Scale";
    CursorImage = QORglut_Textures_GetTextureFromList(IconName);
    // Depth is an axis of its own here, scaled together with the others, whereas in the move tool
    // it replaces them.
    SetDirDepth(true);
}

bool TKSN_ScaleTransform::OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    if (!TKSN_Transform::OnMotion(mesh, viewport, fx, fy) || !Project) return false;
    // Vertical travel drives the scale as soon as the vertical or depth direction is on;
    // horizontal travel counts only when both are off.
    const float t = ((GetDirVert() || GetDirDepth()) ? fy - PressY : fx - PressX) * GetStrength();
    // No travel gives a factor of 1. The floor at 0 keeps a long drag from turning the object
    // inside out: an adjusted value of 0.5 gives 1.5, and -1.4 gives 0.
    const float s = std::max(0.0f, AdjustValueForSensitvity(t) + 1.0f);
    const float factor[3] = {GetDirHoriz() ? s : 1.0f, GetDirVert() ? s : 1.0f, GetDirDepth() ? s : 1.0f};

    const std::vector<TKSN_Object*> objects = KSN_GetTransformAffectedObjects();
    const int n = int(objects.size());
    float mean[3] = {0.0f, 0.0f, 0.0f};
    // The group scales about the mean of the press positions, not of the box centres as in the
    // rotate tool.
    for (TKSN_Object* object : objects)
        if (const TPressTransform* press = PressOf(object->Mesh.get()))
            for (int k = 0; k < 3; ++k) mean[k] += press->Position[k] / float(n);
    for (TKSN_Object* object : objects) {
        TKSN_Mesh* m = object->Mesh.get();
        const TPressTransform* press = PressOf(m);
        if (!press) continue;
        for (int k = 0; k < 3; ++k) {
            m->Transform_Scale[k] = press->Scale[k] * factor[k];
            // Spreads or gathers the group along the enabled axes, while a single object stays in
            // place. Positions 0 and 4 have the mean 2, so a factor of 1.5 moves them to -1 and 5.
            // An axis with factor 1 keeps its press position.
            if (n > 1) m->Transform_Pos[k] = (press->Position[k] - mean[k]) * factor[k] + mean[k];
        }
        PivotOnPressBox(object);
        OnObjectMoved(object);
    }
    if (n == 0) return true;
    // Factors are shown as percentages, so 1.5 reads 150.00.
    std::string hint = QORFormat("[b]%s[/b] = {%.2f, %.2f, %.2f}", Lang.GetText(460), 100.0f * factor[0],
                                 100.0f * factor[1], 100.0f * factor[2]);
    if (n == 1) {
        const float* sc = objects[0]->Mesh->Transform_Scale;
        hint += QORFormat("\n[b]%s[/b] - {%.4f, %.4f, %.4f}", Lang.GetText(1567), 100.0f * sc[0], 100.0f * sc[1],
                          100.0f * sc[2]);
    }
    AfterTransformMotion(mesh, hint);
    return true;
}

// ============================================================================
// [SECTION] Reset buttons
// ============================================================================

bool TKSN_Transform::CommandCB(TQOREvent* event)
{
    // Static, so it works on the project's affected objects and not on a particular tool.
    if (!event || !Project) return true;
    const int command = event->GetCommand();
    const std::vector<TKSN_Object*> objects = KSN_GetTransformAffectedObjects();
    // Tested before BeforeTransform, so pressing a button with nothing selected warns the user
    // without adding an undo step.
    if (objects.empty()) {
        OS.WarningMessageNoRepeat("%s", Lang.GetText(1540));
        return true;
    }
    Project->BeforeTransform();
    for (TKSN_Object* object : objects) {
        TKSN_Mesh* m = object->Mesh.get();
        // Each button resets one part of the transform and leaves the other two as they are.
        if (command == 1) std::fill_n(m->Transform_Pos, 3, 0.0f);
        if (command == 2) QORMatrix_Identity4x4(m->RotationMatrix);
        if (command == 3) std::fill_n(m->Transform_Scale, 3, 1.0f);
        // No mouse release follows a button, so the dropped levels are rebuilt here, after
        // OnShapeChanged, instead of being queued in LevelsToBuild.
        const bool buildLevels = KSN_DropSubDsToBuildAgain(m);
        Project->OnShapeChanged(object, true, true);
        if (buildLevels) KSN_BuildDroppedSubDs(m);
    }
    Project->CalculateWorldDimensions();
    Project->InteractiveMotion = true;
    return true;
}
