// The deformer base: press, motion bookkeeping, release, Rigidness, the
// centre of the change, the press-time normal cache and the hint line.
#include "KSN_Deformer.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

#include "KSN_Application.h"
#include "KSN_Mesh.h"
#include "KSN_Morph.h"
#include "KSN_Object.h"
#include "KSN_Parameter.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORMatrix.h"
#include "QORMemory.h"
#include "QORString.h"
#include "QORThreads.h"

namespace {

// The project side plugs in through this one table of callbacks. An entry may be unset, so the
// code here tests each one before calling it.
TKSN_DeformerProjectHooks Hooks;

// A vertex can be deformed only when neither of these bits is set in its flags, so the tests below
// read as "skip if any bit of the mask is present".
constexpr uint32_t kOpenMask = QORPoly_Hidden | QORPoly_Locked;
// The press-time normals hang on each object under this key. Caching, lookup and cleanup must all
// use the same key, or the buffer is neither found nor freed.
constexpr const char* kInitNormalsKey = "DEFORMER_InitNormals";
constexpr int kModellingTab = 4;

// Three floats per vertex, indexed by 3 * v. The deforming code writes straight into this array,
// so it must be fetched again whenever another morph is meant.
float* ExpandedDeltas(TKSN_Morph* morph)
{
    morph->IsInUse("TKSN_Deformer");
    return morph->GetPointerToExpandedArray();
}

// v through the 4x4 matrix as a point, no divide.
void ApplyAsPoint(const float* m, const float* v, float* out)
{
    // The input is copied to locals first, so out may be the same array as v.
    const float x = v[0], y = v[1], z = v[2];
    out[0] = m[0] * x + m[4] * y + m[8] * z + m[12];
    out[1] = m[1] * x + m[5] * y + m[9] * z + m[13];
    out[2] = m[2] * x + m[6] * y + m[10] * z + m[14];
}

// Same column layout as the point version, but elements 12 to 14, the translation, are left out,
// so a direction is turned and scaled without being shifted.
void ApplyAsVector(const float* m, const float* v, float* out)
{
    const float x = v[0], y = v[1], z = v[2];
    out[0] = m[0] * x + m[4] * y + m[8] * z;
    out[1] = m[1] * x + m[5] * y + m[9] * z;
    out[2] = m[2] * x + m[6] * y + m[10] * z;
}

// Half away from zero at k decimals.
float RoundToDigits(float v, int k)
{
    // With k = 2 the scale is 100, so 1.2345 becomes 123.45, rounds to 123 and returns 1.23, while
    // -0.125 becomes -12.5 and returns -0.13.
    const double scale = std::pow(10.0, k);
    return float(std::round(double(v) * scale) / scale);
}

// Takes the temporary morph's deltas back out of the resolved positions for one chunk of the
// selection list. A chunk writes only to the vertices it lists, so chunks can run in parallel as
// long as no vertex is listed twice.
void* SubtractTMorphSelectedOnly_ThreadFunc(void* data)
{
    auto* chunk = static_cast<TThreadCruncher_ArrayChunk*>(data);
    auto* mesh = static_cast<TKSN_Mesh*>(chunk->User);
    const auto* list = static_cast<const int32_t*>(chunk->Source);
    const float* deltas = mesh->TempMorph->GetPointerToExpandedArray();
    float* resolved = mesh->resolvedVertices;
    for (int i = 0; i < chunk->Count; ++i) {
        const int v = list[i];
        for (int k = 0; k < 3; ++k) resolved[3 * v + k] -= deltas[3 * v + k];
    }
    return nullptr;
}

} // namespace

void KSN_SetDeformerProjectHooks(const TKSN_DeformerProjectHooks& hooks) { Hooks = hooks; }
const TKSN_DeformerProjectHooks& KSN_GetDeformerProjectHooks() { return Hooks; }

// Without the hook the list is empty, so loops over it do nothing and a press ends up refused
// because nothing counts as selected.
std::vector<TKSN_Mesh*> KSN_GetAffectableMeshes()
{
    std::vector<TKSN_Mesh*> meshes;
    if (Hooks.GetAffectableMeshes) Hooks.GetAffectableMeshes(meshes);
    return meshes;
}

void TKSN_Project_SyncCurrrentMorphs()
{
    if (Hooks.SyncCurrentMorphs) Hooks.SyncCurrentMorphs();
}

bool TKSN_Deformer::SymmetricMorphCB(TQOREvent* event)
{
    // Command 0 means right to left; any other command, or a null event, means left to right.
    const bool rightToLeft = event && event->GetCommand() == 0;
    std::vector<TKSN_Mesh*> meshes;
    if (Hooks.GetSymmetryCandidateMeshes) Hooks.GetSymmetryCandidateMeshes(meshes);
    // Every mesh is checked before any is changed, so a refusal leaves all untouched.
    for (TKSN_Mesh* m : meshes) {
        TKSN_Morph* current = m->GetCurrentMorph();
        if (!current) {
            if (App) App->WarningNoCurrentMorph(true);
            return false;
        }
        if (current == m->BaseVerticesMorph) {
            OS.WarningMessageNoRepeat("%s", Lang.GetText(955));
            return false;
        }
    }
    // With no candidate meshes the check loop above has nothing to refuse, so the empty case is
    // handled here, before BeforeDeform is told about a change that would not happen.
    if (meshes.empty()) {
        OS.WarningMessage("%s", Lang.GetText(1290));
        return true;
    }
    const std::string name = QORFormat(Lang.GetText(816), Lang.GetText(rightToLeft ? 540 : 542));
    OS.PrintMessage("%s", name.c_str());
    // Called after the checks and before the first morph is altered, so the hook still sees the
    // old shapes.
    if (Hooks.BeforeDeform) Hooks.BeforeDeform(name.c_str());
    for (TKSN_Mesh* m : meshes) {
        // The first partner map carries the negative side's deltas over to
        // the positive side: the figure's right onto its left.
        m->MakeMorphSymmetric(m->GetCurrentMorph(), !rightToLeft, true, nullptr, nullptr);
        if (Hooks.OnShapeChanged) Hooks.OnShapeChanged(m->GetOwnerObject());
    }
    return true;
}

// [SECTION] View helpers

void KSN_ViewToObject(TKSN_Viewport* viewport, const float* in, float* out)
{
    if (!viewport) {
        // memmove rather than memcpy, because a caller may convert a vector in place.
        std::memmove(out, in, 3 * sizeof(float));
        return;
    }
    // For a pure rotation the transpose is the inverse, so this undoes what KSN_ObjectToView does
    // with RotationMatrix.
    ApplyAsVector(viewport->TransposedRotationMatrix, in, out);
}

void KSN_ObjectToView(TKSN_Viewport* viewport, const float* in, float* out)
{
    if (!viewport) {
        std::memmove(out, in, 3 * sizeof(float));
        return;
    }
    ApplyAsVector(viewport->RotationMatrix, in, out);
}

void KSN_ViewingDirection(TKSN_Viewport* viewport, float* out)
{
    // The view's z axis expressed in object space. With no viewport the result is simply (0, 0,
    // 1).
    const float z[3] = {0.0f, 0.0f, 1.0f};
    KSN_ViewToObject(viewport, z, out);
}

// [SECTION] Base

TKSN_Deformer::TKSN_Deformer()
{
    ContinuousDrag = true;
    // These flags are cleared first and the next line sets the deformer's own, so the result does
    // not depend on what the base constructor put in those bits. Other bits are kept.
    Flags &= ~uint32_t(KSN_TOOL_POLYGON_INFO | KSN_TOOL_MIRRORED_INPUT | 0x2000 | 0x4000 |
                       KSN_TOOL_NO_SYMMETRIC_TEMP_MORPH);
    Flags |= KSN_TOOL_SYMMETRIC | 0x10000 | KSN_TOOL_HONOURS_AXIS_LOCKS;
    IconName = "Deformer";
    // Identity matrices give the centre computations something defined to work with before a press
    // with a viewport has stored real ones.
    QORMatrix_Identity4x4(PressModelView);
    QORMatrix_Identity4x4(PressProjection);
    QORMatrix_Identity4x4(PressObjectToScreen);
    QORMatrix_Identity4x4(PressInverseModelView);
    QORMatrix_Identity4x4(PressInverseProjection);
    QORMatrix_Identity4x4(PressScreenToObject);
}

float TKSN_Deformer::GetSize() { return SelectionBrushSize; }
void TKSN_Deformer::SetSize(float v) { SelectionBrushSize = v; }
float* TKSN_Deformer::GetSizePtr() { return &SelectionBrushSize; }

bool TKSN_Deformer::DoSnapToClosestVertex() { return CanSnapToClosestVertex() && App && App->snapToClosestVertex; }

bool TKSN_Deformer::GetOriginAndOrientation(float* origin, float* orientation)
{
    // The outputs are filled even though the result is false, so a caller that ignores the result
    // still reads the zero origin and the direction (0, 0, -1).
    origin[0] = origin[1] = origin[2] = 0.0f;
    orientation[0] = orientation[1] = 0.0f;
    orientation[2] = -1.0f;
    return false;
}

void TKSN_Deformer::GetLocks(bool* locks)
{
    // All three axes start free and stay so unless this tool honours axis locks and the project
    // supplies them.
    locks[0] = locks[1] = locks[2] = false;
    if ((Flags & KSN_TOOL_HONOURS_AXIS_LOCKS) && Hooks.GetAxisLocks) Hooks.GetAxisLocks(locks[0], locks[1], locks[2]);
}

// Blends three responses to the selection weight: only vertices within 0.01 of the strongest
// weight, the weight as it is, and everything above 0.01 at full effect. With Rigidness 0.25 and a
// maximum of 1, RigidLow and RigidMid are both 0.5, so w = 0.5 gives 0.25 and w = 1 gives 1.
float TKSN_Deformer::EffectiveWeight(float w) const
{
    const float top = w > MaxSelectionWeight - 0.01f ? MaxSelectionWeight : 0.0f;
    const float step = w > 0.01f ? 1.0f : 0.0f;
    return RigidLow * top + RigidMid * w + RigidHigh * step;
}

// Must run before EffectiveWeight is used, which is why the press calls it. The maximum is taken
// over all affectable meshes, so a weaker selection on one mesh is judged against the strongest on
// another. The three factors add up to 1: Rigidness 0 gives (1, 0, 0), 0.5 gives (0, 1, 0), which
// leaves weights unchanged, and 1 gives (0, 0, 1), which moves every vertex above 0.01 fully.
void TKSN_Deformer::SetupRigidness()
{
    MaxSelectionWeight = 0.0f;
    for (TKSN_Mesh* mesh : KSN_GetAffectableMeshes()) MaxSelectionWeight = std::max(MaxSelectionWeight, mesh->MaxSelectionWeight);
    const float r = GetRigidness();
    if (r < 0.5f) {
        RigidLow = 1.0f - 2.0f * r;
        RigidMid = 2.0f * r;
        RigidHigh = 0.0f;
    } else {
        const float s = r - 0.5f;
        RigidLow = 0.0f;
        RigidMid = 1.0f - 2.0f * s;
        RigidHigh = 2.0f * s;
    }
}

// State 0 is the press, 1 the release. Any other state folds the temporary morph into its target
// in the same way, but keeps the drag active and skips the final resolve and normals.
bool TKSN_Deformer::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy)
{
    const int tab = App ? App->GetToolTypeTab() : 0;
    if (state != 0) {
        if (!TKSN_Tool::OnMouse(mesh, viewport, button, state, fx, fy)) return false;
        // Cleared ahead of the DeformActive test, because a press can still be refused by a failed
        // snap after the flag was raised, and its release has to lower it.
        if (state == 1 && Hooks.SetDeformingFlag) Hooks.SetDeformingFlag(false);
        // A press that was refused (no morph strong enough, nothing selected)
        // recorded no undo step: its release must not add the temporary
        // morph, which may still hold a chisel's scratch values.
        if (!DeformActive) return false;
        if (state == 1) DeformActive = false;
        const int frame = KSN_MeshApp_GetCurrentAnimationFrame();
        for (TKSN_Mesh* m : KSN_GetAffectableMeshes()) {
            TKSN_Morph* current = m->GetCurrentMorph();
            TKSN_Morph* temp = m->TempMorph;
            if (!current || !temp) continue;
            const float* deltas = ExpandedDeltas(temp);
            // Deltas can be added to the morph unchanged unless this tool works in world space and
            // the object's linear matrix is not identity; then each must first be taken into
            // object space.
            const bool plain = !UseTransfromsToAdjustMorphDeltas() || m->LinearMatrixIsIdentity;
            const bool base = current == m->BaseVerticesMorph;
            const int count = m->GetVCount();
            float* target = nullptr;
            TKSN_Morph* targetMorph = nullptr;
            // The base shape is edited directly in baseVertices, so there is no target morph, no
            // key frame handling and no OnChanged call for it.
            if (base) {
                target = m->baseVertices;
            } else {
                targetMorph = current;
                if (frame > 0) {
                    // Read before GetCurrentFrameForDeforming is asked for a target, so the event
                    // and message go out only when a morph that had no next key frame yields a
                    // different one to write to.
                    const bool hadChain = current->GetNextKeyFrame() != nullptr;
                    targetMorph = current->GetCurrentFrameForDeforming(frame, true);
                    if (!targetMorph) targetMorph = current;
                    if (!hadChain && targetMorph != current) {
                        QOREvents_PushEvent(439);
                        OS.PrintMessage(Lang.GetText(1123), frame);
                    }
                }
                // A plain morph takes the temporary one as a whole. Otherwise target is set and
                // the loop below converts and adds vertex by vertex, as it also does for the base
                // shape.
                if (plain) {
                    targetMorph->Add(temp);
                    targetMorph->OnChanged();
                } else {
                    target = ExpandedDeltas(targetMorph);
                }
            }
            if (target) {
                for (int v = 0; v < count; ++v) {
                    const float* d = deltas + 3 * v;
                    if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f) continue;
                    float adjusted[3] = {d[0], d[1], d[2]};
                    if (!plain) ApplyAsPoint(m->InverseLinearMatrix, d, adjusted);
                    for (int k = 0; k < 3; ++k) target[3 * v + k] += adjusted[k];
                }
                if (targetMorph) targetMorph->OnChanged();
            }
            // The deltas now live in the target. Left in the temporary morph, they would be added
            // a second time by the next call that commits.
            temp->Clear();
            if (state != 1) continue;
            if (CachesNormals) CleanAllCalchedData();
            // The drag moved resolved positions by the temporary morph; undo
            // and redo resolve the whole mesh, so the drag ends on that same
            // resolve and a step undone and redone gives back the very same positions.
            if (TKSN_Object* object = m->GetOwnerObject(); object && object->Mesh.get() == m) object->ResolveVertices(true);
            // Comes after the resolve, since normals follow from the final positions.
            m->RecalculateNormals(true);
            if (base) m->CalculateBounds();
            m->OctreeBoundsChanged();
            if (base && Hooks.OnSymmetrySettingsChanged) Hooks.OnSymmetrySettingsChanged(m);
            if (Hooks.OnAllViewportsChanged) Hooks.OnAllViewportsChanged();
        }
        return true;
    }

    // Press.
    DeformActive = false;
    // Runs before the affectable meshes are asked for, so the list and the morph checks below see
    // the synchronised state. The modelling tab does not need current morphs and skips it.
    if (tab != kModellingTab) TKSN_Project_SyncCurrrentMorphs();
    std::vector<TKSN_Mesh*> meshes = KSN_GetAffectableMeshes();
    // Refusals after the synchronisation go through here, so the hook hears about morphs made on
    // the way even though no drag follows. DeformActive is already false, so motion and release
    // then do nothing.
    auto refuse = [this] {
        if (Hooks.RecordMorphsMadeOnTheWay) Hooks.RecordMorphsMadeOnTheWay(GetName());
        return false;
    };
    // Only the octree leaves around the selection lose their display lists in
    // the full program; the whole mesh's lists are dropped here.
    for (TKSN_Mesh* m : meshes) m->InvalidateAllOctreeNodeDisplayLists();
    // Taken before the first motion step can move anything, so the copies hold the normals as they
    // were at the press.
    if (CachesNormals) CacheNormals();
    if (viewport) {
        // The view is copied rather than read live, so a viewport that changes during the drag
        // does not alter the mapping. It has to be stored before the centre is computed at the end
        // of the press, which converts points with these matrices.
        std::memcpy(PressModelView, viewport->ModelViewMatrix, sizeof PressModelView);
        std::memcpy(PressProjection, viewport->ProjectionMatrix, sizeof PressProjection);
        std::memcpy(PressObjectToScreen, viewport->CombinedMatrix, sizeof PressObjectToScreen);
        std::memcpy(PressInverseModelView, viewport->InverseModelViewMatrix, sizeof PressInverseModelView);
        std::memcpy(PressInverseProjection, viewport->InverseProjectionMatrix, sizeof PressInverseProjection);
        std::memcpy(PressScreenToObject, viewport->InverseCombinedMatrix, sizeof PressScreenToObject);
    }
    float unionStrength = 1.0f;
    const bool hasUnion = Hooks.GetCurrentMorphUnionStrength && Hooks.GetCurrentMorphUnionStrength(unionStrength);
    if (tab != kModellingTab && !hasUnion) {
        if (App) App->WarningNoCurrentMorph(true);
        return refuse();
    }
    int selected = 0;
    // The count is summed over the meshes, so a selection on one of them is enough and the others
    // may have none.
    for (TKSN_Mesh* m : meshes) selected += m->GetSelectedVertexCount();
    if (selected == 0) {
        OS.WarningMessageNoRepeat("%s", Lang.GetText(1538));
        return refuse();
    }
    if (tab != kModellingTab) {
        // Below 0.1 the press is refused; from 0.1 up to 0.99 it only warns. A strength of 0.5
        // therefore shows the message and the drag goes on.
        if (unionStrength < 0.1f) {
            OS.WarningMessageNoRepeat("%s", Lang.GetText(1080));
            return refuse();
        }
        if (unionStrength < 0.99f) OS.WarningMessageNoRepeat("%s", Lang.GetText(1079));
    }
    // The base class sees the press only after the checks above have passed, and it can still
    // refuse.
    if (!TKSN_Tool::OnMouse(mesh, viewport, button, state, fx, fy)) return refuse();
    if (Hooks.SetDeformingFlag) Hooks.SetDeformingFlag(true);
    PressX = fx;
    PressY = fy;
    if (DoSnapToClosestVertex()) {
        // The drag starts from the corner, so a move lands the vertex exactly where the mouse goes.
        float screen[3];
        if (KSN_SnapToClosestCorner(viewport, fx, fy, screen) != 1) return refuse();
        PressX = screen[0];
        PressY = screen[1];
    }

    bool locks[3];
    GetLocks(locks);
    for (TKSN_Mesh* m : meshes) {
        TKSN_Morph* current = m->GetCurrentMorph();
        // A mesh without a current or temporary morph is passed over, not treated as a refusal,
        // and the release skips it by the same test.
        if (!current || !m->TempMorph) continue;
        if (current == m->BaseVerticesMorph && App) App->WarningDeformingBaseVertices();
        if (GetStrength() < 1e-30f) OS.WarningMessage(Lang.GetText(1081), GetName());
        m->TempMorph->Strength = current->Strength;
        // Only a warning: the drag starts, but DeformSelectedVertices sets every component to
        // zero.
        if (locks[0] && locks[1] && locks[2]) OS.WarningMessageNoRepeat("%s", Lang.GetText(796));
        m->TempMorph->Clear();
    }
    // Past the last possible refusal and before any position changes, so a refused press never
    // reaches this hook.
    if (Hooks.BeforeDeform) Hooks.BeforeDeform(GetName());
    SetupRigidness();
    DeformActive = true;
    float screen[3];
    // Either the centre lies under the mouse at a chosen depth, or it is the weighted middle of
    // the selection. Both read the matrices stored above, and the mouse variant uses the press
    // point after snapping.
    if (GetSelectionOriginFromMouse())
        GetXYZCentreBasedOnMouseClickAndSelection(mesh, viewport, PressX, PressY, Centre, screen);
    else
        GetXYZCentreBasedOnSelection(mesh, viewport, Centre, screen);
    return true;
}

bool TKSN_Deformer::OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    if (!TKSN_Tool::OnMotion(mesh, viewport, fx, fy) || !DeformActive) return false;
    for (TKSN_Mesh* m : KSN_GetAffectableMeshes()) {
        if (!m->TempMorph) continue;
        // The array is requested once on this thread before the workers ask for it side by side.
        ExpandedDeltas(m->TempMorph);
        const int count = m->GetSelectedVertexCount();
        if (count <= 0) continue;
        if (!ThreadCruncher || ThreadCruncher->IsPoolThread()) {
            // No pool yet (or called from inside it): one chunk here.
            TThreadCruncher_ArrayChunk chunk;
            chunk.Source = m->SelectedVertices;
            chunk.Count = chunk.End = count;
            chunk.User = m;
            SubtractTMorphSelectedOnly_ThreadFunc(&chunk);
            continue;
        }
        TThreadCruncher_Releaser releaser;
        // Short lists skip StartUsing but still go through ProcessArray. The releaser lives until
        // the end of this loop pass, so it outlasts the work.
        if (count >= 32) ThreadCruncher->StartUsing(releaser);
        ThreadCruncher->ProcessArray(nullptr, m->SelectedVertices, sizeof(int32_t), count,
                                     SubtractTMorphSelectedOnly_ThreadFunc, m, 0, 0.0f);
    }
    return true;
}

void TKSN_Deformer::AfterUse()
{
    TKSN_Tool::AfterUse();
    if (Hooks.AfterDrag) Hooks.AfterDrag();
}

// Fills the temporary morph's deltas for the selected vertices, without touching resolved
// positions; ResolveTempMorphs does that. Vertices outside the selection keep whatever delta they
// had, so the morph should be cleared first.
void TKSN_Deformer::DeformSelectedVertices(TKSN_Mesh* mesh, TKSN_Viewport* viewport, const float* a,
                                           const float* b, const float* c, bool useWeldMap, bool symmetryPlaneRule)
{
    TKSN_Morph* temp = mesh->TempMorph;
    if (!temp) return;
    float* deltas = ExpandedDeltas(temp);
    const bool symmetry = Hooks.DoUseSymmetry && Hooks.DoUseSymmetry(mesh);
    bool locks[3];
    GetLocks(locks);
    const int count = mesh->GetSelectedVertexCount();
    const int axis = std::clamp(int(mesh->symmetryAxis), 0, 2);
    for (int i = 0; i < count; ++i) {
        const int v = mesh->SelectedVertices[i];
        // With useWeldMap, the weight comes from the vertex this one is welded to, while the delta
        // is still written to the vertex itself, so welded copies move by the same weight.
        const int source = (useWeldMap && mesh->Welded) ? mesh->GetEffectiveVertex(v) : v;
        const float w = EffectiveWeight(mesh->GetResolvedVSelect(source));
        float* out = deltas + 3 * v;
        const uint32_t flags = mesh->VertexInfo[v].Flags;
        // A hidden or locked vertex gets no new delta and keeps the zero left by the clear.
        if (!(flags & kOpenMask)) DeformVertex(mesh, viewport, v, a, w, b, c, out, -1);
        // Vertices on the symmetry plane lose their movement across it, so the seam between the
        // two halves stays closed. Movement along the plane is kept.
        if (symmetry && symmetryPlaneRule && (flags & QORVertex_SymmetryPlane)) {
            // The plane is the object's: on a turned object its axis is not the world's.
            if (UseTransfromsToAdjustMorphDeltas() && !mesh->LinearMatrixIsIdentity) {
                float inObject[3];
                ApplyAsPoint(mesh->InverseLinearMatrix, out, inObject);
                inObject[axis] = 0.0f;
                ApplyAsPoint(mesh->LinearMatrix, inObject, out);
            } else {
                out[axis] = 0.0f;
            }
        }
        // Applied last, so the locks also hold for whatever the symmetry plane step wrote.
        for (int k = 0; k < 3; ++k)
            if (locks[k]) out[k] = 0.0f;
    }
}

// Every vertex gets full weight here: the selection, the hidden and locked flags and the symmetry
// plane play no part, and only the axis locks still apply.
void TKSN_Deformer::DeformAllVertices(TKSN_Mesh* mesh, TKSN_Viewport* viewport, const float* a, const float* b,
                                      const float* c)
{
    TKSN_Morph* temp = mesh->TempMorph;
    if (!temp) return;
    float* deltas = ExpandedDeltas(temp);
    bool locks[3];
    GetLocks(locks);
    for (int v = 0; v < mesh->GetVCount(); ++v) {
        float* out = deltas + 3 * v;
        DeformVertex(mesh, viewport, v, a, 1.0f, b, c, out, -1);
        for (int k = 0; k < 3; ++k)
            if (locks[k]) out[k] = 0.0f;
    }
}

// One full step: clear, show the hint, compute deltas, add them to the positions. It relies on
// OnMotion having removed the previous deltas first, because clearing the morph loses the record
// of what was added.
void TKSN_Deformer::DeformStepOnAffectableMeshes(TKSN_Viewport* viewport, const float* a, const float* b,
                                                 const float* c, bool resolveBeforeHint,
                                                 const std::function<void(TKSN_Mesh*)>& hint)
{
    bool hinted = false;
    for (TKSN_Mesh* m : KSN_GetAffectableMeshes()) {
        if (!m->TempMorph) continue;
        m->TempMorph->Clear();
        if (resolveBeforeHint) ResolveTempMorphs(m);
        if (!hinted) {
            // Shown for the first usable mesh only, and before its vertices are deformed.
            // PrintStrengthHintAndSnapPrecision rounds its values in place, so a hint that passes
            // it the arrays behind a, b or c has them rounded before any vertex uses them.
            hint(m);
            hinted = true;
        }
        DeformSelectedVertices(m, viewport, a, b, c, false, true);
        ResolveTempMorphs(m);
        m->AfterDeformStep();
    }
}

void TKSN_Deformer::ResolveTempMorphs(TKSN_Mesh* mesh)
{
    TKSN_Morph* temp = mesh->TempMorph;
    if (!temp) return;
    // Mirroring happens before the deltas are added, so both halves appear in the same step. A
    // tool with KSN_TOOL_NO_SYMMETRIC_TEMP_MORPH set keeps its deltas as they are.
    if (mesh->symmetryState != 0 && !(Flags & KSN_TOOL_NO_SYMMETRIC_TEMP_MORPH)) {
        const bool viaTransform = UseTransfromsToAdjustMorphDeltas() && !mesh->LinearMatrixIsIdentity;
        // The deltas are in world space and the mirror is the object's: each
        // is taken into the object (pre), mirrored, and taken back (post).
        mesh->MakeMorphSymmetric(temp, mesh->symmetryState == 1, false,
                                 viaTransform ? mesh->LinearMatrix : nullptr,
                                 viaTransform ? mesh->InverseLinearMatrix : nullptr);
    }
    ExpandedDeltas(temp);
    bool first = true;
    int v = 0;
    float* d = nullptr;
    // Adds each listed delta to its vertex and rebuilds the resolved bounds from the vertices
    // visited. The first one restarts the box; if none qualifies, the old box stays.
    for (bool more = temp->GetFirstDelta(&v, &d); more; more = temp->GetNextDelta(&v, &d)) {
        if (v < 0 || v >= mesh->GetVCount()) continue;
        const uint32_t flags = mesh->VertexInfo[v].Flags;
        if (flags & QORPoly_Hidden) continue;
        float* p = mesh->resolvedVertices + 3 * v;
        // A locked vertex does not move but still counts towards the bounds, whereas a hidden one
        // is left out of both.
        if (!(flags & QORPoly_Locked))
            for (int k = 0; k < 3; ++k) p[k] += d[k];
        for (int k = 0; k < 3; ++k) {
            if (first) {
                mesh->resolvedBoundsMin[k] = mesh->resolvedBoundsMax[k] = p[k];
            } else {
                mesh->resolvedBoundsMin[k] = std::min(mesh->resolvedBoundsMin[k], p[k]);
                mesh->resolvedBoundsMax[k] = std::max(mesh->resolvedBoundsMax[k], p[k]);
            }
        }
        first = false;
    }
}

// [SECTION] Centre of the change

void TKSN_Deformer::GetXYZCentreBasedOnSelection(TKSN_Mesh*, TKSN_Viewport*, float* centre, float*)
{
    // Computes the selection's weighted middle, its average normal and its boxes in object and
    // view space. Weights 1 and 0.5 at x = 0 and x = 3 give 1.5 / 1.5 = 1. The last argument is
    // never written, so callers cannot expect a screen point from it.
    for (int k = 0; k < 3; ++k)
        SelectionBoxMin[k] = SelectionBoxMax[k] = ViewBoxMin[k] = ViewBoxMax[k] = SelectionNormal[k] = 0.0f;
    double sumW = 0.0, sumP[3] = {0.0, 0.0, 0.0};
    bool first = true;
    for (TKSN_Mesh* m : KSN_GetAffectableMeshes()) {
        const int count = m->GetSelectedVertexCount();
        for (int i = 0; i < count; ++i) {
            const int v = m->SelectedVertices[i];
            if (m->VertexInfo[v].Flags & kOpenMask) continue;
            // Of a group of welded vertices only the effective one counts, so a seam does not pull
            // the centre or the normal towards itself.
            if (m->Welded && m->GetEffectiveVertex(v) != v) continue;
            const float w = m->GetResolvedVSelect(v);
            const float* p = m->resolvedVertices + 3 * v;
            const float* n = m->vertexNormals ? m->vertexNormals + 3 * v : nullptr;
            sumW += w;
            for (int k = 0; k < 3; ++k) {
                sumP[k] += double(w) * p[k];
                if (n) SelectionNormal[k] += w * n[k];
            }
            // Weights below about 0.05 still count in the average but not in the boxes, so a faint
            // falloff fringe does not stretch them.
            if (w > 0.0499f) {
                float s[3];
                KSN_TransformPoint(PressObjectToScreen, p, s);
                for (int k = 0; k < 3; ++k) {
                    SelectionBoxMin[k] = first ? p[k] : std::min(SelectionBoxMin[k], p[k]);
                    SelectionBoxMax[k] = first ? p[k] : std::max(SelectionBoxMax[k], p[k]);
                    ViewBoxMin[k] = first ? s[k] : std::min(ViewBoxMin[k], s[k]);
                    ViewBoxMax[k] = first ? s[k] : std::max(ViewBoxMax[k], s[k]);
                }
                first = false;
            }
        }
    }
    float centroid[3] = {0.0f, 0.0f, 0.0f};
    // With no weight to divide by, the centroid stays at the origin. The normal has the same guard
    // and stays zero when opposite normals cancel out.
    if (sumW > 1e-30)
        for (int k = 0; k < 3; ++k) centroid[k] = float(sumP[k] / sumW);
    const float length = Vector_Modulus(SelectionNormal, 3);
    if (length > 1e-30f) Vector_Scale(SelectionNormal, 3, 1.0f / length);
    // The box was gathered in screen space; undoing the projection turns its two corners into view
    // space.
    KSN_TransformPoint(PressInverseProjection, ViewBoxMin, ViewBoxMin);
    KSN_TransformPoint(PressInverseProjection, ViewBoxMax, ViewBoxMax);
    float screen[3];
    KSN_TransformPoint(PressObjectToScreen, centroid, screen);
    KSN_TransformPoint(PressScreenToObject, screen, centre);
}

// Places the centre under the mouse, so only the depth has to be chosen. The selection centre is
// computed first because its depth is the starting value, and that call also refreshes the
// selection boxes and normal.
void TKSN_Deformer::GetXYZCentreBasedOnMouseClickAndSelection(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x,
                                                              float y, float* centre, float* screenPoint)
{
    GetXYZCentreBasedOnSelection(mesh, viewport, centre, nullptr);
    // The centroid's screen depth and the nearest and farthest selected depths.
    float screen[3];
    KSN_TransformPoint(PressObjectToScreen, centre, screen);
    const float depth = screen[2];
    // Both limits start at the centre's depth, so they are usable even when no vertex passes the
    // weight test. The first that does replaces them.
    float dNear = depth, dFar = depth;
    bool first = true;
    for (TKSN_Mesh* m : KSN_GetAffectableMeshes()) {
        const int count = m->GetSelectedVertexCount();
        for (int i = 0; i < count; ++i) {
            const int v = m->SelectedVertices[i];
            if (m->VertexInfo[v].Flags & kOpenMask) continue;
            if (m->GetResolvedVSelect(v) <= 0.0499f) continue;
            float s[3];
            KSN_TransformPoint(PressObjectToScreen, m->resolvedVertices + 3 * v, s);
            dNear = first ? s[2] : std::min(dNear, s[2]);
            dFar = first ? s[2] : std::max(dFar, s[2]);
            first = false;
        }
    }
    float chosen = depth;
    bool decided = false;
    const bool snap = DoSnapToClosestVertex();
    // Snapping takes over from the chosen depth mode, and mode 1 looks for the surface under the
    // mouse.
    if (DoesUseAutoCalcDepth() && (snap || AutoDepthMode == 1)) {
        // The point under the mouse (its nearest corner when snapping); off
        // the surface Surface keeps the centre depth.
        float hit[3] = {x, y, depth};
        bool found = false;
        if (snap) {
            found = KSN_SnapToClosestCorner(viewport, x, y, hit) == 1;
        } else {
            const TKSN_ToolProjectHooks& tools = KSN_GetToolProjectHooks();
            TKSN_MeshRoot* picked = nullptr;
            int polygon = -1;
            found = viewport && tools.GetClosestPolygonAndMesh &&
                    tools.GetClosestPolygonAndMesh(viewport, picked, polygon, x, y, hit) && picked;
        }
        if (found) chosen = hit[2];
        // Mode 1 is settled even on a miss and keeps the centre depth. A snap that finds no corner
        // in another mode falls through to the switch below.
        decided = found || AutoDepthMode == 1;
    }
    if (DoesUseAutoCalcDepth() && !decided) {
        switch (AutoDepthMode) {
        case 2: chosen = dNear; break;
        case 3: chosen = dFar; break;
        // The value slides from farthest at 0 through the centre at 0.5 to closest at 1. With
        // depths 0.2, 0.4 and 0.8 for closest, centre and farthest, t = 0.75 gives 0.2 * 0.5 + 0.4
        // * 0.5 = 0.3, and t = 0.25 gives 0.4 * 0.5 + 0.5 * 0.8 = 0.6.
        case 4: {
            const float t = AutoDepthValue;
            if (t >= 0.5f) {
                const float u = 2.0f * (t - 0.5f);
                chosen = dNear * u + depth * (1.0f - u);
            } else {
                chosen = depth * 2.0f * t + (1.0f - 2.0f * t) * dFar;
            }
            break;
        }
        default: break;
        }
    }
    const float point[3] = {x, y, chosen};
    KSN_TransformPoint(PressScreenToObject, point, centre);
    if (screenPoint) std::memcpy(screenPoint, point, sizeof point);
}

// [SECTION] Normal cache

void TKSN_Deformer::CacheNormalsForObject(TKSN_Object* object)
{
    if (!object || !object->Mesh) return;
    TKSN_Mesh* mesh = object->Mesh.get();
    const int count = mesh->GetVCount();
    int stored = 0;
    // The stored count is in vertices, while the buffer holds three floats for each.
    float* array = object->GetCustomFloatArrayProperty(kInitNormalsKey, stored);
    // A buffer of the right size is reused and only overwritten. When the vertex count has changed
    // it is replaced, and the property is set at once, to null with count 0 if there is nothing to
    // allocate, so the object does not keep the freed pointer.
    if (!array || stored != count) {
        QORfree(array);
        array = count > 0 ? static_cast<float*>(QORalloc(uint64_t(count) * 3 * sizeof(float))) : nullptr;
        object->SetCustomFloatArrayProperty(kInitNormalsKey, array, array ? count : 0);
    }
    if (!array) return;
    if (mesh->vertexNormals)
        std::memcpy(array, mesh->vertexNormals, size_t(count) * 3 * sizeof(float));
    else
        std::memset(array, 0, size_t(count) * 3 * sizeof(float));
}

void TKSN_Deformer::CacheNormals()
{
    for (TKSN_Mesh* m : KSN_GetAffectableMeshes()) CacheNormalsForObject(m->GetOwnerObject());
}

// InitNormals only borrows the object's buffer. It has to be set again for each object, and it is
// no longer valid once that buffer is replaced or cleaned up.
void TKSN_Deformer::SetTempInitNormalsForObject(TKSN_Object* object)
{
    InitNormals = nullptr;
    if (!object) return;
    int count = 0;
    InitNormals = object->GetCustomFloatArrayProperty(kInitNormalsKey, count);
    // A missing cache or one with another vertex count is rebuilt from the mesh's present normals,
    // so the index 3 * v stays within the buffer.
    if (!InitNormals || !object->Mesh || count != object->Mesh->GetVCount()) {
        CacheNormalsForObject(object);
        InitNormals = object->GetCustomFloatArrayProperty(kInitNormalsKey, count);
    }
    if (!InitNormals) OS.WarningMessageNoRepeat("TempInitNormals is NULL");
}

void TKSN_Deformer::CleanAllCalchedData()
{
    for (TKSN_Mesh* m : KSN_GetAffectableMeshes()) {
        TKSN_Object* object = m->GetOwnerObject();
        if (!object) continue;
        int count = 0;
        float* array = object->GetCustomFloatArrayProperty(kInitNormalsKey, count);
        QORfree(array);
        // The property is emptied along with the free, so a later lookup finds nothing and builds
        // a new cache.
        object->SetCustomFloatArrayProperty(kInitNormalsKey, nullptr, 0);
    }
    // It may point into one of the buffers just freed.
    InitNormals = nullptr;
}

// [SECTION] Hints and parameters

void TKSN_Deformer::PrintHint(TKSN_Mesh*, const char* format, ...)
{
    if (!format) return;
    va_list args;
    va_start(args, format);
    const std::string text = QORVFormat(format, args);
    va_end(args);

    // These texts stand in when there is no affectable mesh; the first mesh found replaces them.
    std::string morphName = Lang.GetText(447), objectName = Lang.GetText(448);
    int objects = 0;
    for (TKSN_Mesh* m : KSN_GetAffectableMeshes()) {
        TKSN_Morph* morph = m->GetCurrentMorph();
        const std::string name = morph ? morph->GetName() : "";
        if (objects == 0) {
            morphName = name;
            // Only the first mesh's object name is kept, since the hint names an object only when
            // there is exactly one mesh.
            if (TKSN_Object* owner = m->GetOwnerObject()) objectName = owner->GetName();
        } else if (strcasecmp(morphName.c_str(), name.c_str()) != 0) {
            morphName = Lang.GetText(672);
        }
        ++objects;
    }
    std::string hint = objects == 1 ? QORFormat(Lang.GetText(949), morphName.c_str(), objectName.c_str())
                                    : QORFormat(Lang.GetText(1171), morphName.c_str(), objects);
    hint += "\n\n";
    hint += text;
    KSN_CutToolText(hint);
    // Passed as an argument and not as the format, so a percent sign in a morph name or in the
    // text is printed as it is.
    OS.PrintHint("%s", hint.c_str());
}

// Rounds the values in place, so the deformation uses the same numbers the hint is built from.
// Strength picks the precision between coarseDigits at 0 and fineDigits at 1. With 5 and 3 digits
// and strength 0.5, k is 4, so 0.123456 becomes 0.1235 and is shown times 100 with k - 2 = 2
// decimals, as 12.35.
void TKSN_Deformer::PrintStrengthHintAndSnapPrecision(TKSN_Mesh* mesh, const char* label, float strength,
                                                      float* values, int count, int fineDigits, int coarseDigits)
{
    const float s = std::clamp(strength, 0.0f, 1.0f);
    const int k = int(std::round(s * float(fineDigits) + (1.0f - s) * float(coarseDigits)));
    for (int i = 0; i < count; ++i) values[i] = RoundToDigits(values[i], k);
    // Rounding has already been done for any count; only the printed hint is limited to one to
    // three values.
    if (count < 1 || count > 3) return;
    const int shown = std::max(0, k - 2);
    std::string text = QORFormat("%s = {", label);
    for (int i = 0; i < count; ++i) {
        if (i) text += ", ";
        text += QORFormat("%.*f", shown, double(values[i]) * 100.0);
    }
    text += "}";
    PrintHint(mesh, "%s", text.c_str());
}

void TKSN_Deformer::UpdateParameters()
{
    TKSN_Tool::UpdateParameters();
    AddPercentParameter(Lang.GetText(112), Lang.GetText(113), GetStrengthPtr(), 0.01f, 10.0f);
}

// The parameter is allocated here and handed to the caller, who has to pass it on, as
// AddAutoDepthCalParameter does by adding it to Parameters. A null hint becomes an empty one.
TKSN_Parameter* KSN_MakeListParameter(TKSN_Tool* tool, const char* name, const char* hint,
                                      bool (*callback)(TQOREvent*))
{
    auto* parameter = new TKSN_Parameter(tool, name, KSN_PARAM_LIST, reinterpret_cast<void*>(callback), -1);
    parameter->SetHint("%s", hint ? hint : "");
    return parameter;
}

void TKSN_Deformer::AddAutoDepthCalParameter()
{
    TKSN_Parameter* list = KSN_MakeListParameter(this, Lang.GetText(144), Lang.GetText(145), AutoDepthCalc_ListFunc);
    // While snapping is on, the corner found sets the depth, so the list is disabled. This is
    // decided when the parameter is made.
    list->Enabled = !DoSnapToClosestVertex();
    Parameters->Add(list);
    // The slider exists only for mode 4, the one mode that reads AutoDepthValue.
    if (AutoDepthMode == 4) AddPercentParameter(Lang.GetText(146), Lang.GetText(147), &AutoDepthValue, 0.0f, 1.0f);
}

// Serves the depth list: the command decides whether it returns a name, the current entry or the
// count, or stores a new choice. An unknown command or a missing tool returns false.
bool TKSN_Deformer::AutoDepthCalc_ListFunc(TQOREvent* event)
{
    auto* tool = KSN_GetListParameterTool<TKSN_Deformer>(event);
    if (!tool) return false;
    // The order is the meaning of AutoDepthMode: the centre computation switches on these same
    // indices, so moving or inserting a name means changing that switch and the count below as
    // well.
    static const char* const names[5] = {"Center", "Surface", "Closest", "Farthest", "Variable"};
    const int index = event->GetIndex();
    switch (event->GetCommand()) {
    case KSN_LIST_ITEM_NAME: event->AssignStringParameter(index >= 0 && index < 5 ? names[index] : "ERROR", 0); return true;
    case KSN_LIST_CURRENT: event->SetIndex(tool->AutoDepthMode); return true;
    case KSN_LIST_CHOOSE:
        tool->AutoDepthMode = index;
        QOREvents_PushEvent(431);
        return true;
    case KSN_LIST_COUNT: event->intParameters[0] = 5; return true;
    default: return false;
    }
}
