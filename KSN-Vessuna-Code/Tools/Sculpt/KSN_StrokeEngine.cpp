// The stroke engine: press, motion and release, one iteration, the octree
// scan of the plain culling methods and the per-mesh hooks (see
// KSN_StrokeEngine.h). Smart culling and the weighing of a vertex live in
// KSN_SmartCulling.cpp.
#include "KSN_StrokeEngine.h"

#include "KSN_PolygonJoin.h"

#include <cmath>
#include <cstring>

#include "KSN_AffectedLists.h"
#include "KSN_Application.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Parameter.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "QORLanguage.h"
#include "QORMatrix.h"
#include "QOROctree.h"

// [SECTION] Stroke state

TKSN_MeshRoot* SmartCulling_Mesh = nullptr;
// Polygon the smart fill starts from, or -1 while no pick has landed in this stroke. It indexes
// the polygons of the owner mesh, even when the pick hit a subdivision level.
int32_t SmartCulling_ip = -1;
// World position of the pick. The depth fade measures its distance from here, and the auto-aligned
// brush frame has its origin here.
float SmartCulling_StartingPoint[3] = {0, 0, 0};
float SmartCulling_AverageNormal[3] = {0, 0, 0};
int32_t SmartCulling_IterationCount = 0;
// Decided once per press and then valid for the whole stroke, so a selection change in mid-stroke
// does not switch it.
bool SmartCulling_MultBySelectionValues = false;
float SmartCulling_BrushSize = 0.0f;
float SmartCulling_Hardness = 0.0f;
float SmartCulling_VertexMult = 1.0f;
// The inverse spares a division per vertex. An inverse of 0 makes the fade factor 1 - distance * 0
// = 1, so every vertex keeps its full weight.
float SmartCulling_DepthLength = 0.0f, SmartCulling_DepthLengthInv = 0.0f;
bool SmartCulling_DepthFade = true, SmartCulling_AutoAlignBrush = true, SmartCulling_Backface = true;
int32_t SmartCull_BitmapWidth = 0, SmartCull_BitmapHeight = 0;
// Both image pointers are borrowed from the project hook and fetched anew in each iteration;
// nothing here frees them.
const unsigned char* SmartCull_BitmapData = nullptr;
const unsigned char* SmartCull_BitmapDataSimple = nullptr;
unsigned char SmartCull_Bitmap_ucHardness = 0;
float SmartCull_Strength = 0.0f;
int32_t ChiseledVertexCount = 0;
// Column-major: the translation sits in elements 12 to 14. These matrices carry the projection, so
// points have to go through KSN_TransformPoint for the division by w.
float WorldToBrushMatrix[16], BrushToWorldMatrix[16];
float WorldToBrushRotationMatrix[16], BrushToWorldRotationMatrix[16];
float BrushAlignmentRelativeRotationMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Points towards the viewer's side of the surface: a polygon counts as facing the brush when its
// normal has a positive dot product with this vector.
float WorldToBrushZDir[3] = {0, 0, 1};
TQORAverageTime AverageTimerForSmartCulling;
TKSN_StrokeSettings SmartCulling_Settings;

// [SECTION] Shared helpers

void KSN_TransformPoint(const float* m, const float* p, float* out)
{
    // The bottom row gives the perspective divisor. With w = 2, for example, a transformed x of 3
    // ends up as 1.5.
    float w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    // A point on the eye plane has no finite projection; dividing by 1 instead keeps infinities
    // and NaN out of the weights.
    if (std::fabs(w) < 1e-30f) w = 1.0f;
    // The result is collected in a local array first, so out may be the same array as p.
    float r[3];
    for (int i = 0; i < 3; ++i) r[i] = (m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i]) / w;
    std::memcpy(out, r, sizeof(r));
}

// Returns 1 when a corner was found and written to screen, 0 when there is nothing to snap to, and
// -1 when the pick yields no owner mesh. OnMouse refuses the press only on -1; on 0 screen is
// untouched and the press point stays as it was.
int KSN_SnapToClosestCorner(TKSN_Viewport* viewport, float x, float y, float* screen)
{
    const TKSN_ToolProjectHooks& hooks = KSN_GetToolProjectHooks();
    if (!viewport || !hooks.GetClosestPolygonAndMesh) return 0;
    TKSN_MeshRoot* picked = nullptr;
    int polygon = -1;
    if (!hooks.GetClosestPolygonAndMesh(viewport, picked, polygon, x, y, nullptr)) return 0;
    TKSN_Mesh* owner = picked ? picked->GetOwnerMesh() : nullptr;
    if (!owner) return -1;
    // A subdivided level answers with its own polygon; the corners are the base mesh's.
    if (picked != owner) polygon = picked->GetOwnerIP(polygon);
    // The one corner picker of the system: hidden and locked corners never snap.
    int A = -1, B = -1;
    float position[3], unused[3];
    GetClosestEdgeOrVertexFromViewport(owner, viewport, polygon, x, y, A, B, position, unused, true, false);
    if (A < 0) return 0;
    std::memcpy(screen, position, sizeof position);
    return 1;
}

bool TKSN_Brush_V4::DoSnapToClosestVertex() { return CanSnapToClosestVertex() && App && App->snapToClosestVertex; }

// Rebuilds the table only when its row count differs from the vertex count, so repeated calls in a
// stroke cost one comparison. Row v holds the number of polygons around v in element 0 and their
// indices from element 1 on, which is why the loops over it start at 1.
void KSN_EnsureVertexPolygons(TKSN_MeshRoot* mesh)
{
    if (mesh->vertexPolygons.GetRowCount() != mesh->GetVCount()) mesh->BuildVertexPolygons();
}

namespace {

const TKSN_ToolProjectHooks& Hooks() { return KSN_GetToolProjectHooks(); }

std::vector<TKSN_Object*> ProjectObjects()
{
    std::vector<TKSN_Object*> objects;
    if (Hooks().GetObjects) Hooks().GetObjects(objects);
    return objects;
}

// Without the hook every object may be changed.
bool CanAffect(TKSN_Object* object) { return !Hooks().CanAffectObject || Hooks().CanAffectObject(object); }

TKSN_Viewport* CurrentViewport() { return Hooks().GetCurrentViewport ? Hooks().GetCurrentViewport() : nullptr; }

// Whether any polygon around v faces the brush (dot product with zDir above 0).
bool FacesBrush(TKSN_MeshRoot* mesh, int v)
{
    const int* row = mesh->vertexPolygons[v];
    for (int k = 1; k <= row[0]; ++k) {
        const float* n = mesh->polygonNormals + 3 * size_t(row[k]);
        // Strictly above 0, so an edge-on polygon does not count here, while the smart fill still
        // passes through one. A single facing polygon is enough, which keeps vertices on the
        // silhouette; a vertex without polygons is rejected.
        if (n[0] * WorldToBrushZDir[0] + n[1] * WorldToBrushZDir[1] + n[2] * WorldToBrushZDir[2] > 0.0f) return true;
    }
    return false;
}

} // namespace

// [SECTION] Construction and answers

TKSN_Brush_V4::TKSN_Brush_V4()
{
    Flags |= KSN_TOOL_POLYGON_INFO | KSN_TOOL_MIRRORED_INPUT | KSN_TOOL_SYMMETRIC;
}

// Turns the user's choice into a method this tool supports: 0 none, 1 backface, 2 smart, 3 and 4
// per vertex. If the user picks 4 and the tool offers only smart culling, the answer is 2; with
// neither per-vertex nor smart culling it drops to 1 or 0. Callers should branch on this value and
// not on the user's setting.
int TKSN_Brush_V4::GetEffectiveCullingMethod()
{
    const int m = Hooks().GetUserCullingMethod ? Hooks().GetUserCullingMethod() : 0;
    if (m == 3 || m == 4) {
        if (CanUsePerVertexCulling()) return m;
        if (CanUseSmartCulling()) return 2;
        return CanUseBackfaceCulling() ? 1 : 0;
    }
    if (m == 2) {
        if (CanUseSmartCulling()) return 2;
        if (CanUsePerVertexCulling()) return 3;
        return CanUseBackfaceCulling() ? 1 : 0;
    }
    return m;
}

bool TKSN_Brush_V4::RequiredCullingCalculations()
{
    const int c = GetEffectiveCullingMethod();
    return c == 3 || c == 4;
}

bool TKSN_Brush_V4::DoAutoAlign()
{
    return SmartCulling_AutoAlignBrush && Hooks().GetCullingMethod && Hooks().GetCullingMethod() == 2;
}

void TKSN_Brush_V4::UpdateParameters()
{
    TKSN_Tool::UpdateParameters();
    // A tool that acts on the whole selection has no brush outline, so size and hardness would
    // have no effect and only the strength is offered.
    const bool brush = !DoActOnWholeSelection();
    if (brush) {
        TKSN_Parameter* size = AddPercentParameter(Lang.GetText(110), Lang.GetText(111), GetSizePtr(), 0.01f, 1.0f);
        size->QuadraticSlider = true;
        size->InvalidateOverlayOnChange = true;
    }
    AddPercentParameter(Lang.GetText(112), Lang.GetText(113), GetStrengthPtr(), 0.001f, 1.0f);
    if (brush) AddPercentParameter(Lang.GetText(134), Lang.GetText(135), GetHardnessPtr(), 0.0f, 1.0f);
}

// [SECTION] Press, motion, release

bool TKSN_Brush_V4::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy)
{
    if (!TKSN_Tool::OnMouse(mesh, viewport, button, state, fx, fy)) return false;
    if (button != 0) return true;
    // State 1 is the release and state 0 the press. The flag is cleared before the finish hooks
    // run, so motion after the release no longer deforms.
    if (state == 1) {
        StrokeActive = false;
        OnFinishedStroke();
        return true;
    }
    if (state != 0) return true;
    // Cleared before anything can refuse the press; if the snap below returns false, the following
    // drag is ignored by OnMotion.
    StrokeActive = false;

    // 1. Touched marks and whether weights follow the selection.
    SmartCulling_MultBySelectionValues = false;
    const std::vector<TKSN_Object*> objects = ProjectObjects();
    for (TKSN_Object* object : objects) {
        TKSN_Mesh* m = object->Mesh.get();
        if (!m) continue;
        // The mark must be reset on every mesh, or OnFinishedStroke would also finish meshes
        // touched only by an earlier stroke.
        m->SetCustomBooleanProperty(KSN_BRUSH_V4_TOUCHED, false);
        if (CanActOnSelectionOnly() && m->GetSelectedVertexCount() > 0) SmartCulling_MultBySelectionValues = true;
    }

    // 2. Snap the press to the nearest corner of the polygon under it.
    if (DoSnapToClosestVertex()) {
        float screen[3] = {PressX, PressY, 0.0f};
        if (KSN_SnapToClosestCorner(viewport, fx, fy, screen) < 0) return false;
        PressX = screen[0];
        PressY = screen[1];
    }

    // 3. A fresh smart-culling state.
    SmartCulling_Mesh = nullptr;
    // With the mesh cleared as well, the first hit may choose any mesh, and DoSmartCulling then
    // keeps the start point on that one until the next press. It also keeps sticky selection from
    // reusing the previous stroke's list.
    SmartCulling_ip = -1;
    SmartCulling_IterationCount = 0;
    for (TKSN_Object* object : objects)
        if (object->Mesh) object->Mesh->StartUsingCFlags(eCFlag_Channel_Brush);

    // 4. The depth length of the stroke, from the frame of the previous iteration.
    SmartCulling_DepthLength = SmartCulling_DepthLengthInv = 0.0f;
    if (DepthFadeOn) {
        const float* r = BrushToWorldMatrix;
        const float s = SmartCulling_BrushSize;
        // Brush size carried along the frame's x axis into world units. For s = 0.5 and an axis of
        // (3, 0, 4) the length is 2.5 and its inverse 0.4, so a vertex 1 unit deep gets 1 - 0.4 =
        // 0.6 before hardness lifts it.
        SmartCulling_DepthLength = std::sqrt(s * r[0] * s * r[0] + s * r[1] * s * r[1] + s * r[2] * s * r[2]);
        if (SmartCulling_DepthLength > 1e-30f) SmartCulling_DepthLengthInv = 1.0f / SmartCulling_DepthLength;
    }

    // 5. The first iteration.
    BeforeFirstIteration();
    // Previous and current point start out equal, so the first iteration sees no movement.
    PreviousX = MouseX = fx;
    PreviousY = MouseY = fy;
    StrokeActive = true;
    PerformIteration();
    return true;
}

bool TKSN_Brush_V4::OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    if (!TKSN_Tool::OnMotion(mesh, viewport, fx, fy)) return false;
    // A drag with another button, or after a refused press, is no stroke: it
    // would change the mesh outside any undo step of its own and leave the
    // deforming flag set, as no left release would end it.
    if (!StrokeActive) return false;
    MouseX = fx;
    MouseY = fy;
    PerformIteration();
    // Stored only after the iteration, which can thus still read the step from the previous point
    // to the current one.
    PreviousX = fx;
    PreviousY = fy;
    return true;
}

void TKSN_Brush_V4::OnFinishedStroke()
{
    const int c = GetEffectiveCullingMethod();
    if (c == 2) {
        // Runs the fill once more so that the finish hook finds an affected list for the last
        // stored pointer position. Only the mesh held by smart culling can have been changed by
        // this method, so no other object is visited.
        DoSmartCulling();
        if (SmartCulling_Mesh) {
            TKSN_Mesh* owner = SmartCulling_Mesh->GetOwnerMesh();
            if (owner && owner->GetCustomBooleanProperty(KSN_BRUSH_V4_TOUCHED)) OnFinishedStrokeForMesh(owner);
        }
    } else {
        for (TKSN_Object* object : ProjectObjects()) {
            TKSN_Mesh* m = object->Mesh.get();
            if (m && m->GetCustomBooleanProperty(KSN_BRUSH_V4_TOUCHED)) OnFinishedStrokeForMesh(m);
        }
    }
    // Every iteration set the flag; a stroke that touched no mesh must clear
    // it too, or the viewports keep drawing as if a deformation were under
    // way and the hover read-out stays off.
    if (Hooks().SetDeformingFlag) Hooks().SetDeformingFlag(false);
    if (Hooks().OnFullSurfaceChanged) Hooks().OnFullSurfaceChanged();
}

// [SECTION] One iteration

void TKSN_Brush_V4::SetupBrushFrame(TKSN_Viewport* viewport)
{
    // DoSmartCulling may replace this with a tilt towards the picked polygon; without the reset,
    // the tilt of an earlier iteration would survive when no polygon is hit.
    QORMatrix_Identity4x4(BrushAlignmentRelativeRotationMatrix);
    std::memcpy(WorldToBrushMatrix, viewport->CombinedMatrix, sizeof(WorldToBrushMatrix));
    std::memcpy(BrushToWorldMatrix, viewport->InverseCombinedMatrix, sizeof(BrushToWorldMatrix));
    std::memcpy(WorldToBrushRotationMatrix, viewport->RotationMatrix, sizeof(WorldToBrushRotationMatrix));
    // For a pure rotation the transpose is the inverse.
    QORMatrix_Transpose4x4(BrushToWorldRotationMatrix, viewport->RotationMatrix);
    // Puts the pointer at the origin, because the shape test in SmartBackface_ConsiderVertex takes
    // the transformed x and y as offsets from a brush centre at (0, 0).
    QORMatrix_Translate4x4(WorldToBrushMatrix, -MouseX, -MouseY, 0.0f);
    std::memcpy(WorldToBrushZDir, viewport->ViewVector, sizeof(WorldToBrushZDir));
}

void TKSN_Brush_V4::UpdateUseSymmetry(TKSN_MeshRoot* mesh)
{
    TKSN_Mesh* owner = mesh ? mesh->GetOwnerMesh() : nullptr;
    UseSymmetry = owner && Hooks().DoUseSymmetry && Hooks().DoUseSymmetry(owner);
    // Has to come before activeVertexPartnerA is read, so callers fetch that table only after this
    // method.
    if (UseSymmetry) owner->BeforeConsideringSymmetry();
}

void TKSN_Brush_V4::ScanMesh(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int culling, const float* min,
                             const float* max)
{
    PrepareAffectedList(mesh);
    // The filter below reads this mesh's own symmetry setting.
    UpdateUseSymmetry(mesh);
    if (culling == 1) KSN_EnsureVertexPolygons(mesh);
    const int32_t* mirror = UseSymmetry ? mesh->activeVertexPartnerA : nullptr;
    const auto culled = Hooks().IsVertexCulled;
    TKSN_OctreeParserInfo parser;
    parser.Init(mesh, viewport);
    parser.Mode = 1;
    parser.SetupUVRangeTest(true, true, min, max);
    int v = 0;
    for (bool ok = parser.GetFirstVertex(v); ok; ok = parser.GetNextVertex(v)) {
        if (v < 0 || v >= mesh->GetVCount()) continue;
        // Only a vertex that is its own partner is weighed. With mirror[7] = 3 and mirror[3] = 3,
        // vertex 7 is skipped and 3 stands for the pair.
        if (mirror && mirror[v] != v) continue;
        if (culling == 1 && !FacesBrush(mesh, v)) continue;
        if ((culling == 3 || culling == 4) && culled && culled(mesh, viewport, v)) continue;
        // The return value tells the flood fill whether to spread on; the octree scan has no
        // neighbours to follow and ignores it.
        SmartBackface_ConsiderVertex(mesh, viewport, this, 0.0f, 0.0f, v);
    }
}

// Runs one step of the stroke at MouseX, MouseY. The weighing code takes its input from globals,
// so the images, settings, size and brush frame must all be set before any vertex is weighed. Each
// mesh then passes through prepare, deform and update.
void TKSN_Brush_V4::PerformIteration()
{
    TQORTimer watch;
    watch.Start();
    if (Hooks().SetDeformingFlag) Hooks().SetDeformingFlag(true);

    // 2. The brush-shape images and the values of the iteration.
    SmartCull_BitmapWidth = SmartCull_BitmapHeight = 0;
    // Reset first, so that without the hook no pointer from the previous iteration is left in use.
    SmartCull_BitmapData = SmartCull_BitmapDataSimple = nullptr;
    if (Hooks().GetBrushShapeBitmaps)
        Hooks().GetBrushShapeBitmaps(SmartCull_BitmapWidth, SmartCull_BitmapHeight, SmartCull_BitmapData,
                                     SmartCull_BitmapDataSimple);
    SmartCull_Bitmap_ucHardness = (unsigned char)(std::pow(SmartCulling_Hardness, 6.0f) * 255.0f);
    SmartCull_Strength = GetStrength();
    ChiseledVertexCount = 0;
    // Switched on again further down for smart culling only. The value then stays until the next
    // press, where OnMouse uses it to decide on the depth length.
    DepthFadeOn = false;
    SmartCulling_Settings = TKSN_StrokeSettings();
    if (Hooks().GetStrokeSettings) Hooks().GetStrokeSettings(SmartCulling_Settings);

    if (DoActOnWholeSelection()) {
        // 3. Every selected vertex of every object the tool may change.
        for (TKSN_Object* object : ProjectObjects()) {
            TKSN_Mesh* m = object->Mesh.get();
            if (!m || !CanAffect(object) || object->GetCustomBooleanProperty("COMPLETELY_LOCKED")) continue;
            if (m->GetSelectedVertexCount() <= 0) continue;
            PrepareMeshForIterationIteration(m);
            PerformIterationOnMesh(m);
            UpdateMeshAfterIteration(m);
        }
    } else if (TKSN_Viewport* viewport = CurrentViewport()) {
        // 4. The brush rectangle around the current point.
        SmartCulling_Hardness = GetEffectiveHardness();
        SmartCulling_BrushSize = GetEffectiveSize();
        SmartCulling_VertexMult = 1.0f;
        // Screen y spans differ from x by the aspect, so the half height is s / a: a size of 0.1
        // at aspect 2 reaches 0.1 sideways and 0.05 up and down. The fallback to 1 avoids a
        // division by zero.
        const float s = SmartCulling_BrushSize, a = viewport->Aspect > 1e-30f ? viewport->Aspect : 1.0f;
        const float min[3] = {MouseX - s, MouseY - s / a, 0.0f};
        const float max[3] = {MouseX + s, MouseY + s / a, 0.0f};
        const int c = GetEffectiveCullingMethod();
        if (c == 2 && SmartCulling_DepthFade) DepthFadeOn = true;

        // 5. The brush frame.
        SetupBrushFrame(viewport);

        // 6. Culling.
        if (RequiredCullingCalculations() && Hooks().WaitForVertexCullingToBecomeReady)
            Hooks().WaitForVertexCullingToBecomeReady();
        if (c == 0 || c == 1 || c == 3 || c == 4) {
            for (TKSN_Object* object : ProjectObjects()) {
                TKSN_Mesh* m = object->Mesh.get();
                if (!m || !CanAffect(object)) continue;
                // The affected list is one global shared by all meshes, so a mesh must be scanned,
                // deformed and updated completely before the next scan starts.
                ScanMesh(m, viewport, c, min, max);
                PrepareMeshForIterationIteration(m);
                PerformIterationOnMesh(m);
                UpdateMeshAfterIteration(m);
            }
        } else if (c == 2) {
            // A true result only means that a viewport was there; the mesh is still null while the
            // stroke has hit nothing.
            if (DoSmartCulling() && SmartCulling_Mesh) {
                // Must precede the deformation, which would otherwise work with the unsoftened
                // weights.
                if (SmartCulling_Settings.ExtraSoftBrushStrokes) SoftenAffectedWeights(SmartCulling_Mesh);
                PrepareMeshForIterationIteration(SmartCulling_Mesh);
                PerformIterationOnMesh(SmartCulling_Mesh);
                UpdateMeshAfterIteration(SmartCulling_Mesh);
            }
        }
    }

    // 7.
    ++SmartCulling_IterationCount;
    watch.Stop();
    const double seconds = watch.Read();
    OS.DebugMessage("AAA- Time for chisel iteration is %.3f", seconds);
    OS.DebugMessage("deformed %d vertices at %.2f, %.2f, starting at ip=%d", ChiseledVertexCount, double(MouseX),
                    double(MouseY), SmartCulling_ip);
}

// In brush mode the list is already filled by the scan or the flood fill, and only symmetry and
// the touched mark are handled here. In whole-selection mode this method builds the list itself,
// with the selection value of each vertex as its weight.
void TKSN_Brush_V4::PrepareMeshForIterationIteration(TKSN_MeshRoot* mesh)
{
    TKSN_Mesh* owner = mesh ? mesh->GetOwnerMesh() : nullptr;
    if (!owner) return;
    UpdateUseSymmetry(owner);
    if (DoActOnWholeSelection()) {
        if (static_cast<TKSN_MeshRoot*>(owner) != mesh) return;   // a subdivision level is left alone
        PrepareAffectedList(owner);
        const int count = owner->GetSelectedVertexCount();
        const int32_t* mirror = UseSymmetry ? owner->activeVertexPartnerA : nullptr;
        for (int i = 0; i < count; ++i) {
            const int v = owner->SelectedVertices[i];
            if (mirror && mirror[v] != v) continue;
            AddAffectedVertex(v, owner->GetResolvedVSelect(v));
        }
    }
    // OnFinishedStroke visits only marked meshes, so one the brush passed without reaching a
    // vertex gets no finish call.
    if (gAffectedVertexCount > 0) owner->SetCustomBooleanProperty(KSN_BRUSH_V4_TOUCHED, true);
}

void TKSN_Brush_V4::UpdateMeshAfterIteration(TKSN_MeshRoot* mesh)
{
    if (!mesh || gAffectedVertexCount == 0) return;
    if (!mesh->IsOctreeValid()) mesh->BuildOctree();
    if (!mesh->IsOctreeValid() || !mesh->polygonLeafIndex) return;
    // The climb below stops at a node with BoundsDone set, so marks left from an earlier update
    // would hide nodes that have changed again.
    ClearOctreeFlags(mesh->octreeRoot.get());
    KSN_EnsureVertexPolygons(mesh);
    const int leaves = int(mesh->leafList.size());
    for (int i = 0; i < gAffectedVertexCount; ++i) {
        const int* row = mesh->vertexPolygons[gAffectedVertices[i].Vertex];
        for (int k = 1; k <= row[0]; ++k) {
            const int p = row[k];
            if (mesh->IsPolyHidden(p)) continue;
            const int leaf = mesh->polygonLeafIndex[p];
            if (leaf < 0 || leaf >= leaves) continue;
            // Climbs from the polygon's leaf to the root and stops at the first marked node, since
            // an earlier climb has already marked everything above it. Two leaves under one parent
            // therefore cost one full climb plus a single step.
            for (TQOROctreeNode<int>* node = mesh->leafList[size_t(leaf)]; node && !node->BoundsDone;
                 node = node->Parent) {
                node->BoundsDone = true;
                mesh->InvalidateOctreeNodeDisplay(node, false);
            }
        }
    }
}

// [SECTION] Drawing

void TKSN_Brush_V4::AlignToHoverPick(TKSN_Viewport* viewport)
{
    // Between strokes the outline lies on the surface under the pointer.
    QORMatrix_Identity4x4(BrushAlignmentRelativeRotationMatrix);
    uint32_t rootID = 0;
    int polygon = -1;
    const auto pick = KSN_GetToolWindowHooks().GetHoverPick;
    // Every early exit leaves the identity set above, so the outline is drawn flat to the screen.
    if (!DoAutoAlign() || !viewport || !pick || !pick(rootID, polygon)) return;
    auto* root = dynamic_cast<TKSN_MeshRoot*>(__GetThingyFromID(rootID));
    // The pick is held as an ID and an index, so the object may be gone or no mesh, and the
    // polygon out of range; both are tested before the normal is read.
    if (root && root->polygonNormals && polygon >= 0 && polygon < root->GetPCount())
        AlignmentFromNormal(viewport, root->polygonNormals + 3 * size_t(polygon), BrushAlignmentRelativeRotationMatrix);
}

void TKSN_Brush_V4::OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    TKSN_Tool::OnDraw(mesh, viewport, fx, fy);
    if (DoActOnWholeSelection()) {
        if (MouseState == 0) {
            if (GetDirDepth())
                DrawDepthMotionViaConcentricBoxes(mesh, viewport, fx, fy);
            else
                DrawHorizVertMotion(mesh, viewport, fx, fy);
        }
        return;
    }
    // While the button is down the matrix of the last iteration is kept, so the outline shows the
    // frame the stroke really uses.
    if (MouseState != 0) AlignToHoverPick(viewport);
    DrawBrushShape(viewport, fx, fy, BrushAlignmentRelativeRotationMatrix);
}
