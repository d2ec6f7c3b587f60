// The classic selection brush base and the default brush: press handling and
// modes, the weight writer, the octree pass, the normalised two-pass
// selection, the value inside the selection path and the symmetric-selection
// command (see KSN_SelectionBrush.h). The footprint is drawn in
// KSN_SelectionBrush_Draw.cpp.
//
// [SECTION] Hooks and shared state
// [SECTION] Selection brush base
// [SECTION] Default brush
// [SECTION] Octree walk
// [SECTION] Symmetric selection
#include "KSN_SelectionBrush.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "KSN_Application.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORString.h"

// ============================================================================
// [SECTION] Hooks and shared state
// ============================================================================

namespace {

// Stays default-constructed until KSN_SetSelectionProjectHooks copies a set in. Each callback is
// tested before its call, so an unset one simply skips its step.
TKSN_SelectionProjectHooks SelectionHooks;

// Fetched anew on each call rather than cached, so hooks registered later are picked up.
const TKSN_ToolProjectHooks& ToolHooks() { return KSN_GetToolProjectHooks(); }

// Whether the hot-selection hint and the skipped-points message were shown this run.
bool HotSelectionMessageGiven = false;
// Both message flags live for the whole run and are not reset here, so a new stroke or another
// brush does not repeat the message.
bool LocalPointsMessageGiven = false;

// Built from the polygon flags but also tested against VertexInfo flags, so both kinds of element
// must keep using the same bits for hidden and locked.
constexpr uint32_t kHiddenOrLocked = QORPoly_Hidden | QORPoly_Locked;

// With no GetObjects hook the list is empty, and the loops over it do nothing. Entries may be null
// or lack a mesh, which callers check for.
std::vector<TKSN_Object*> ProjectObjects()
{
    std::vector<TKSN_Object*> objects;
    if (ToolHooks().GetObjects) ToolHooks().GetObjects(objects);
    return objects;
}

// Without a hook every object counts as changeable. The press clear, the selection pass and the
// symmetric command all go through this test, so they agree on which objects may be touched.
bool CanAffect(TKSN_Object* object) { return !ToolHooks().CanAffectObject || ToolHooks().CanAffectObject(object); }

void FullSurfaceChanged()
{
    if (ToolHooks().OnFullSurfaceChanged) ToolHooks().OnFullSurfaceChanged();
}

void SetSelecting(bool on)
{
    if (SelectionHooks.SetSelectingFlag) SelectionHooks.SetSelectingFlag(on);
}

// When no hook fills the settings, the answer is whatever TKSN_StrokeSettings defaults to.
bool ExtraSoftOn()
{
    TKSN_StrokeSettings settings;
    if (ToolHooks().GetStrokeSettings) ToolHooks().GetStrokeSettings(settings);
    return settings.ExtraSoftBrushStrokes;
}

// A missing viewport or a zero, negative or NaN aspect gives 1, so callers can divide by the
// result unchecked.
float AspectOf(TKSN_Viewport* viewport) { return viewport && viewport->Aspect > 1e-30f ? viewport->Aspect : 1.0f; }

// Decides whether polygon weights must follow the vertex weights; false while no application
// object exists.
bool PolygonSelection() { return App && App->selectionType == eSelectionType_Polygon; }

} // namespace

void KSN_SetSelectionProjectHooks(const TKSN_SelectionProjectHooks& hooks) { SelectionHooks = hooks; }
const TKSN_SelectionProjectHooks& KSN_GetSelectionProjectHooks() { return SelectionHooks; }

TKSN_FreehandPoint* FreeHandPolygon = nullptr;
// Must match the number of points behind FreeHandPolygon, since GetSelectionValueInsidePath passes
// both on together.
int FreeHandPolygonCount = 0;

// Writes the vertex position, transformed by the viewport's combined matrix, to screen, which
// needs room for three floats. The vertex index and both pointers are used unchecked.
void KSN_ProjectSelectionVertex(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int vertex, float* screen)
{
    int source = vertex;
    // When a partner map is active, the partner's position stands in for the vertex's own. An
    // entry outside the vertex range, such as -1, keeps the vertex itself.
    if (const int32_t* map = mesh->activeVertexPartnerA) {
        const int mapped = map[vertex];
        if (mapped >= 0 && mapped < mesh->GetVCount()) source = mapped;
    }
    KSN_TransformPoint(viewport->CombinedMatrix, mesh->resolvedVertices + 3 * size_t(source), screen);
}

// ============================================================================
// [SECTION] Selection brush base
// ============================================================================

TKSN_SelectionBrush::TKSN_SelectionBrush()
{
    Flags |= KSN_TOOL_SYMMETRIC | 0x10000;
    Flags &= ~uint32_t(0x20);
    IconName = "AdditionalSelectionBrushes";
}

// Turns the user's culling choice into one this brush supports. For example, choice 4 on a brush
// without per-vertex culling becomes 2 if smart culling is available, otherwise 1 or 0. Choices 0
// and 1 pass through without a capability check.
int TKSN_SelectionBrush::GetEffectiveCullingMethod()
{
    const int m = ToolHooks().GetUserCullingMethod ? ToolHooks().GetUserCullingMethod() : 0;
    auto fallBack = [this]() { return CanUseBackfaceCulling() ? 1 : 0; };
    if (m == 3 || m == 4) {
        if (CanUsePerVertexCulling()) return m;
        if (CanUseSmartCulling()) return 2;
        return fallBack();
    }
    // Smart culling falls back to per-vertex method 3 before the simpler methods, the reverse of
    // the order used for 3 and 4.
    if (m == 2 && !CanUseSmartCulling()) return CanUsePerVertexCulling() ? 3 : fallBack();
    return m;
}

bool TKSN_SelectionBrush::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy)
{
    // Button 2 is refused even when the base accepts it. Other non-zero buttons report true
    // without touching mode, selection or undo.
    if (!TKSN_Brush::OnMouse(mesh, viewport, button, state, fx, fy) || button == 2) return false;
    if (button != 0) return true;
    const bool press = state == 0;
    if (state == 1) {
        // The selecting flag drops first on release, before the reach is updated and the surface
        // change is announced.
        SetSelecting(false);
        SetMinMaxAffectedUV(viewport, fx, fy);
    }
    // A mirrored replay of the press belongs to the stroke the press began:
    // clearing again would wipe what the press just selected, and a second
    // mode or undo step would split one click into two.
    if (press && !IsMirrorStroke) {
        if (!HotSelectionMessageGiven) {
            HotSelectionMessageGiven = true;
            OS.WarningMessage("%s", Lang.GetText(1672));
        }
        // Shift wins when both keys are held at the press: 1 adds, 2 takes away, 0 replaces. Keys
        // changed later in the stroke have no effect here, because only the values stored at the
        // press are read.
        Mode = ShiftAtPress ? 1 : (AltAtPress ? 2 : 0);
        // The step opens before the clear, or its Undo would give back the
        // emptied selection instead of the one replaced.
        if (Announce && SelectionHooks.BeforeSelect) SelectionHooks.BeforeSelect(GetName());
        // Brushes that must keep the old selection on a plain press switch off ClearOnPress. The
        // clear runs over all changeable project objects, not just the mesh under the cursor.
        if (Mode == 0 && ClearOnPress)
            for (TKSN_Object* object : ProjectObjects())
                if (object && object->Mesh && CanAffect(object)) object->Mesh->ClearSelection();
    }
    // Release has already set the reach above, so each event computes it exactly once.
    if (state != 1) SetMinMaxAffectedUV(viewport, fx, fy);
    if (press && !IsMirrorStroke && SelectionHooks.CheckObjectAtClickedPoint)
        SelectionHooks.CheckObjectAtClickedPoint(viewport, fx, fy, (Flags & KSN_TOOL_SYMMETRIC) != 0);

    if (!press) {
        // The full-surface notice waits for the release; a press returns further down without
        // sending it.
        if (state == 1) FullSurfaceChanged();
        return true;
    }
    if (!IsMirrorStroke) {
        if (mesh) {
            if (mesh->TempMorph) mesh->TempMorph->Clear();
            // Pending temporary selection is merged once per stroke, before derived brushes start
            // writing weights. A mirrored replay skips it along with the morph reset.
            mesh->MergeTempSelectionIfNecessary();
        }
    }
    if (SelectingFlagAtPress) SetSelecting(true);
    return true;
}

bool TKSN_SelectionBrush::OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    // Only a drag with button 0 still held counts; other motion leaves the last reach in place.
    if (!TKSN_Brush::OnMotion(mesh, viewport, fx, fy) || MouseButton != 0 || MouseState != 0) return false;
    SetMinMaxAffectedUV(viewport, fx, fy);
    return true;
}

void TKSN_SelectionBrush::AfterUse()
{
    TKSN_Tool::AfterUse();
    // Runs after the base tool has finished its own clean-up.
    if (SelectionHooks.AfterSelect) SelectionHooks.AfterSelect();
}

void TKSN_SelectionBrush::BeforeSelectingVertices(TKSN_Mesh* mesh, TKSN_Viewport*) { PrepareAffectedList(mesh, false); }

void TKSN_SelectionBrush::AfterSelectedVertices(TKSN_Mesh*, TKSN_Viewport*)
{
    // Reports skipped points at most once per run, and only when the pass skipped at least one.
    if (LocalPointsSkipped <= 0 || LocalPointsMessageGiven) return;
    LocalPointsMessageGiven = true;
    OS.PrintMessage(Lang.GetText(1122), LocalPointsSkipped);
}

void TKSN_SelectionBrush::SetMinMaxAffectedUV(TKSN_Viewport* viewport, float fx, float fy)
{
    const float r = GetSize(), ry = r / AspectOf(viewport);
    ReachMin[0] = fx - r;
    ReachMax[0] = fx + r;
    ReachMin[1] = fy - ry;
    ReachMax[1] = fy + ry;
}

// Writes one vertex weight through the mesh and, in polygon selection mode, carries it to the
// polygons around the vertex. An out-of-range vertex or null mesh is ignored.
void TKSN_SelectionBrush::SetVSelect(TKSN_Mesh* mesh, int vertex, float value)
{
    if (!mesh || vertex < 0 || vertex >= mesh->GetVCount()) return;
    mesh->SetVSelect(vertex, value);
    mesh->AfterVertexSelected(vertex);
    if (!PolygonSelection()) return;
    KSN_EnsureVertexPolygons(mesh);
    // Read back from the mesh instead of reusing value, so the polygons follow the weight that was
    // really stored.
    const float v = mesh->VertexInfo[vertex].Select;
    const int* row = mesh->vertexPolygons[vertex];
    // Element 0 of the row holds the number of polygons and their indices start at 1.
    for (int k = 1; k <= row[0]; ++k) {
        const int p = row[k];
        if (mesh->PolygonFlags[p] & kHiddenOrLocked) continue;
        float& weight = mesh->Polygons[p].Select;
        // Unpicking can only lower a polygon's weight and the other modes can only raise it. With
        // a weight of 0.8 and a vertex at 0.3, mode 2 gives 0.3 while modes 0 and 1 keep 0.8.
        weight = std::clamp(Mode == 2 ? std::min(weight, v) : std::max(weight, v), 0.0f, 1.0f);
    }
}

float TKSN_SelectionBrush::GetSelectionValueInsidePath(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int vertex)
{
    float p[3];
    KSN_ProjectSelectionVertex(mesh, viewport, vertex, p);
    float minDistanceSquared = 1e30f;
    // A vertex outside the path gets 0. Inside, the test also fills in the squared distance, hence
    // the root on the next line.
    if (!KSN_Freehand_PointInsidePolygon(FreeHandPolygon, FreeHandPolygonCount, p, minDistanceSquared)) return 0.0f;
    const float d = std::sqrt(minDistanceSquared);
    float value = GetStrength();
    const float dx = ReachMax[0] - ReachMin[0], dy = ReachMax[1] - ReachMin[1];
    const float half = 0.5f * std::sqrt(dx * dx + dy * dy);
    if (d < half) value *= float(std::pow(std::sin(double(d) / double(half) * M_PI), 1.0 - double(GetHardness())));
    return std::clamp(value, 0.0f, 1.0f);
}

// ============================================================================
// [SECTION] Default brush
// ============================================================================

TKSN_DefaultBrush::TKSN_DefaultBrush()
{
    PeakValue = NormaliseFactor = 0.0f;
    Describe("", "Selection");
}

bool TKSN_DefaultBrush::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy)
{
    if (!TKSN_SelectionBrush::OnMouse(mesh, viewport, button, state, fx, fy)) return false;
    // The press selects at once. The release selects again only for brushes carrying the 0x100
    // flag.
    if (button == 0 && (state == 0 || (state == 1 && (Flags & 0x100)))) SelectVertices(mesh, viewport, fx, fy);
    return true;
}

bool TKSN_DefaultBrush::OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    // Calls TKSN_Brush directly and repeats the button test and reach update, so changes to the
    // TKSN_SelectionBrush version do not reach this brush.
    if (!TKSN_Brush::OnMotion(mesh, viewport, fx, fy) || MouseButton != 0 || MouseState != 0) return false;
    SetMinMaxAffectedUV(viewport, fx, fy);
    SelectVertices(mesh, viewport, fx, fy);
    // A drag announces the surface change after each motion, so the display can follow before the
    // release.
    FullSurfaceChanged();
    return true;
}

bool TKSN_DefaultBrush::IsPointWithinBrushRange(TKSN_Viewport* viewport, float fx, float fy, const float* point)
{
    // Scaling y by the aspect undoes the division in SetMinMaxAffectedUV, so both agree on the
    // footprint. The comparison is strict: a point exactly at the brush size is outside.
    const float dx = fx - point[0], dy = (fy - point[1]) * AspectOf(viewport);
    return GetSize() > std::sqrt(dx * dx + dy * dy);
}

void TKSN_DefaultBrush::BeforeSelectingVertices(TKSN_Mesh* mesh, TKSN_Viewport* viewport)
{
    TKSN_SelectionBrush::BeforeSelectingVertices(mesh, viewport);
}

void TKSN_DefaultBrush::AfterSelectedVertices(TKSN_Mesh* mesh, TKSN_Viewport* viewport)
{
    // Repeats the preparation made before the pass, now that the weights have changed.
    PrepareAffectedList(mesh, false);
    if (!PolygonSelection() || !mesh) return;
    const int count = mesh->GetPCount();
    std::vector<float> weights(size_t(std::max(count, 0)), 0.0f);
    const int visible = mesh->GetVisiblePolygonCount();
    for (int k = 0; k < visible; ++k) {
        const int p = mesh->visiblePolygons[k];
        // Seeded with the current weights, so an entry the next call leaves alone is written back
        // as it was, apart from clamping.
        if (p >= 0 && p < count) weights[size_t(p)] = mesh->Polygons[p].Select;
    }
    GetPSelectionsFromObjectBuffer(mesh, viewport, weights.data());
    // Nodes are culled by facing only when the mesh is single-sided and the project's culling
    // method is at least 1.
    const bool facing = !mesh->DoRenderDoubleSided() && ToolHooks().GetCullingMethod &&
                        ToolHooks().GetCullingMethod() >= 1;
    std::vector<TQOROctreeNode<int>*> nodes;
    KSN_GetSelectionOctreeNodes(nodes, mesh, viewport, facing, ReachMin, ReachMax);
    for (TQOROctreeNode<int>* node : nodes)
        for (int k = std::max(node->PolygonBegin, 0); k < node->PolygonEnd; ++k) {
            // Node ranges index visiblePolygons, not the polygon array, so each entry must be
            // looked up and range-checked.
            const int p = mesh->visiblePolygons[k];
            if (p < 0 || p >= count || (mesh->PolygonFlags[p] & kHiddenOrLocked)) continue;
            mesh->Polygons[p].Select = std::clamp(weights[size_t(p)], 0.0f, 1.0f);
            if (weights[size_t(p)] > 1e-30f) node->Flags |= QOROctree_Selected;
        }
}

void TKSN_DefaultBrush::ProcessExtraSoftSelectionStroke(TKSN_Mesh* mesh, int vertex, float distance)
{
    const float size = GetSize(), hardness = GetHardness();
    if (size < 1e-30f || hardness > 1.0f) return;
    // Rescales the rim between hardness and the full size to 0..1: at hardness 0.5, a point at 0.6
    // of the size gives 0.2.
    const float t = (distance / size - hardness) / (1.0f - hardness);
    // Points within the hard core are left alone. Written as a negated test so that a NaN from
    // hardness 1, where the divisor is 0, also returns.
    if (!(t > 1e-30f)) return;
    const float w = SoftenVertexSelect(mesh, vertex, float(std::sin(double(t) * M_PI)), 0);
    mesh->VertexInfo[vertex].Select = std::clamp(w, 0.0f, 1.0f);
}

bool TKSN_DefaultBrush::GetBrushFactorForPoint(float&, TKSN_Mesh*, TKSN_Viewport*, const float*, float, float,
                                               const float*, int)
{
    // The default brush supplies no factor and leaves the output argument untouched.
    return false;
}

bool TKSN_DefaultBrush::ConsiderSelectingVertex(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int vertex, float fx,
                                                float fy, bool)
{
    // The cheap flag test comes first, and culling is tested only for points already inside the
    // footprint.
    if (mesh->VertexInfo[vertex].Flags & kHiddenOrLocked) return false;
    float p[3];
    KSN_ProjectSelectionVertex(mesh, viewport, vertex, p);
    if (!IsPointWithinBrushRange(viewport, fx, fy, p)) return false;
    if (IsPointCulled(mesh, viewport, vertex)) return false;
    const float dx = fx - p[0], dy = (fy - p[1]) * AspectOf(viewport);
    if (ExtraSoftOn()) ProcessExtraSoftSelectionStroke(mesh, vertex, std::sqrt(dx * dx + dy * dy));
    // True means the vertex was in reach and visible, not that its weight changed; the octree walk
    // compares weights for that.
    return true;
}

// The mesh argument is ignored: a stroke covers every changeable project object with a mesh, each
// with its own before and after step.
bool TKSN_DefaultBrush::SelectVertices(TKSN_Mesh*, TKSN_Viewport* viewport, float fx, float fy)
{
    if (!viewport) return true;
    for (TKSN_Object* object : ProjectObjects()) {
        TKSN_Mesh* m = object ? object->Mesh.get() : nullptr;
        if (!m || !CanAffect(object)) continue;
        BeforeSelectingVertices(m, viewport);
        // Reset per object, so the count read after the pass concerns this object alone.
        LocalPointsSkipped = 0;
        if (m->IsOctreeValid()) {
            SelectVertices_OctreeParsing(this, m, viewport, fx, fy);
        } else {
            const int visible = m->GetVisibleVertexCount();
            for (int k = 0; k < visible; ++k) {
                const int v = m->visibleVertices[k];
                if (v >= 0 && v < m->GetVCount() && ConsiderSelectingVertex(m, viewport, v, fx, fy, false))
                    KSN_MarkVertexPolygonsChanged(m, v);
            }
        }
        AfterSelectedVertices(m, viewport);
    }
    return true;
}

// Runs the same selection twice: first with MeasuringPass set to find the peak, then scaled so
// that peak lands on the strength. A strength of 0.5 and a peak of 0.25 give a factor of 2.
bool TKSN_DefaultBrush::SelectVertices_Normalized(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    MeasuringPass = true;
    PeakValue = NormaliseFactor = 0.0f;
    SelectVertices(mesh, viewport, fx, fy);
    MeasuringPass = false;
    // No usable peak means nothing to scale; this returns before the division and without a second
    // pass.
    if (PeakValue <= 1e-30f) return false;
    NormaliseFactor = GetStrength() / PeakValue;
    SelectVertices(mesh, viewport, fx, fy);
    return true;
}

// ============================================================================
// [SECTION] Octree walk
// ============================================================================

namespace {

void CollectNodes(std::vector<TQOROctreeNode<int>*>& out, TKSN_Mesh* mesh, TKSN_Viewport* viewport,
                  TQOROctreeNode<int>* node, bool facing, float* min, float* max)
{
    // A culled node drops its whole subtree, so children are visited only under nodes that
    // survive.
    if (!node || mesh->CullOctreeNode(viewport, node, true, facing, true, min, max, true)) return;
    if (node->HasChildren()) {
        for (auto& child : node->Children) CollectNodes(out, mesh, viewport, child.get(), facing, min, max);
        return;
    }
    // Only leaves are collected, and empty ones are left out.
    if (node->GetVertexCount() > 0 || node->GetPolygonCount() > 0) out.push_back(node);
}

} // namespace

// Fills out with the leaves that meet the view and the reach rectangle, building the octree if
// needed. Earlier contents are dropped even when the mesh or viewport is null.
void KSN_GetSelectionOctreeNodes(std::vector<TQOROctreeNode<int>*>& out, TKSN_Mesh* mesh, TKSN_Viewport* viewport,
                                 bool facing, float* min, float* max)
{
    out.clear();
    if (!mesh || !viewport) return;
    if (!mesh->IsOctreeValid()) mesh->BuildOctree();
    // The planes must match the current view before any node is culled.
    viewport->calcViewVolumePlanes();
    CollectNodes(out, mesh, viewport, mesh->octreeRoot.get(), facing, min, max);
}

void KSN_MarkVertexPolygonsChanged(TKSN_Mesh* mesh, int vertex)
{
    KSN_EnsureVertexPolygons(mesh);
    if (!mesh->IsOctreeValid()) mesh->BuildOctree();
    // Counted after the possible rebuild, which can replace the leaf list.
    const int leaves = int(mesh->leafList.size());
    const int* row = mesh->vertexPolygons[vertex];
    for (int k = 1; k <= row[0]; ++k) {
        const int p = row[k];
        // Hidden polygons are skipped, but locked ones are still marked.
        if (mesh->PolygonFlags[p] & QORPoly_Hidden) continue;
        mesh->PolygonFlags[p] |= QORPoly_Changed;
        mesh->PolygonsMarkedChanged = true;
        // Without a leaf index the polygon keeps its changed mark, but no node is invalidated.
        const int leaf = mesh->polygonLeafIndex ? mesh->polygonLeafIndex[p] : -1;
        if (leaf < 0 || leaf >= leaves) continue;
        // Goes up to the root, so each ancestor's display is refreshed as well as the leaf's.
        for (TQOROctreeNode<int>* node = mesh->leafList[size_t(leaf)]; node; node = node->Parent) {
            node->Flags |= QOROctree_DisplayChanged;
            mesh->InvalidateOctreeNodeDisplay(node, false);
        }
    }
}

void SelectVertices_OctreeParsing(TKSN_SelectableTool* tool, TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx,
                                  float fy)
{
    const bool facing = !mesh->DoRenderDoubleSided() && ToolHooks().GetCullingMethod &&
                        ToolHooks().GetCullingMethod() >= 1;
    std::vector<TQOROctreeNode<int>*> nodes;
    KSN_GetSelectionOctreeNodes(nodes, mesh, viewport, facing, tool->ReachMin, tool->ReachMax);
    const int vertices = mesh->GetVCount();
    for (TQOROctreeNode<int>* node : nodes) {
        bool changed = false;
        for (int k = std::max(node->VertexBegin, 0); k < node->VertexEnd; ++k) {
            const int v = mesh->visibleVertices[k];
            if (v < 0 || v >= vertices || (mesh->VertexInfo[v].Flags & kHiddenOrLocked)) continue;
            // Remembered because the tool may accept a vertex without altering its weight;
            // unchanged vertices then cause no redraw.
            const float before = mesh->VertexInfo[v].Select;
            if (!tool->ConsiderSelectingVertex(mesh, viewport, v, fx, fy, false)) continue;
            if (mesh->VertexInfo[v].Select == before) continue;
            KSN_MarkVertexPolygonsChanged(mesh, v);
            changed = true;
        }
        // Marks the leaf holding the vertex, which need not be the leaf holding its polygons.
        if (changed) node->Flags |= QOROctree_DisplayChanged;
    }
}

// ============================================================================
// [SECTION] Symmetric selection
// ============================================================================

bool TKSN_SelectionBrush::SymmetricSelectionCB(TQOREvent* event)
{
    // A missing event counts as command 0.
    const int command = event ? event->GetCommand() : 0;
    std::vector<TKSN_Mesh*> meshes;
    for (TKSN_Object* object : ProjectObjects()) {
        TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
        if (!mesh || !CanAffect(object) || object->GetCustomBooleanProperty("COMPLETELY_LOCKED")) continue;
        // Meshes are gathered first, so with nothing selected the command warns and returns before
        // opening an undo step.
        if (mesh->GetSelectedVertexCount() > 0) meshes.push_back(mesh);
    }
    if (meshes.empty()) {
        OS.WarningMessage("%s", Lang.GetText(1291));
        return false;
    }
    const std::string text = QORFormat(Lang.GetText(814), Lang.GetText(command == 0 ? 540 : 542));
    OS.PrintMessage("%s", text.c_str());
    // One step covers all gathered meshes and must open before the first is changed.
    if (SelectionHooks.BeforeSelect) SelectionHooks.BeforeSelect(text.c_str());
    for (TKSN_Mesh* mesh : meshes) mesh->MakeSelectionSymmetric(command != 0);
    FullSurfaceChanged();
    return true;
}
