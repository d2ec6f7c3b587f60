// The stroke-engine selection brush and eraser: stroke start and end, the
// mirror step, the weight rule and the clicked polygon of polygon selection
// (see KSN_SelectionBrush_v4.h). The touch-up operations are in
// KSN_TouchupSelectionBrush.cpp.
#include "KSN_SelectionBrush_v4.h"

#include <algorithm>
#include <vector>

#include "KSN_AffectedLists.h"
#include "KSN_Application.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_SelectionBrush.h"
#include "OS.h"
#include "QORLanguage.h"

// Counts the meshes finished during one OnFinishedStroke. It is zeroed before the base call and
// raised by OnFinishedStrokeForMesh, so zero afterwards means that no mesh closed its own
// selection.
int32_t OnFinishedStrokeMeshCount = 0;

namespace {

const TKSN_ToolProjectHooks& ToolHooks() { return KSN_GetToolProjectHooks(); }
const TKSN_SelectionProjectHooks& SelectionHooks() { return KSN_GetSelectionProjectHooks(); }

constexpr uint32_t kHiddenOrLocked = QORPoly_Hidden | QORPoly_Locked;

void SetSelecting(bool on)
{
    if (SelectionHooks().SetSelectingFlag) SelectionHooks().SetSelectingFlag(on);
}

// Text without a line break is returned whole, since find then gives npos and substr takes
// everything.
std::string FirstLine(int id)
{
    const std::string text = Lang.GetText(id);
    return text.substr(0, text.find('\n'));
}

bool PolygonSelection() { return App && App->selectionType == eSelectionType_Polygon; }

// The stored rule of both modes: a weight in 0..1.
float Clamp01(float w) { return std::clamp(w, 0.0f, 1.0f); }

} // namespace

// [SECTION] Stroke start and end

void TKSN_SelectionBrush_v4::BeforeFirstIteration()
{
    TKSN_Brush_V4::BeforeFirstIteration();
    // A mirrored replay continues the press's stroke: a second undo step or
    // clear would split one click into two.
    if (IsMirrorStroke) return;
    // Must come before SetSelectionMode, which may clear selections: the undo step has to open
    // while the old weights still exist.
    if (SelectionHooks().BeforeSelect) SelectionHooks().BeforeSelect(GetName());
    if (!CanDoPolygonSelections() && PolygonSelection()) {
        App->SetSelectionType(eSelectionType_Vertex);
        OS.WarningMessageNoRepeat("%s", Lang.GetText(1671));
    }
    SetSelectionMode();
}

// Uses the modifiers held at the press, and Shift wins when both are down. Add and subtract return
// early, so only replace mode reaches the clearing and the surface notification.
void TKSN_SelectionBrush_v4::SetSelectionMode()
{
    if (ShiftAtPress) {
        SelectionMode = 1;
        return;
    }
    if (AltAtPress) {
        SelectionMode = 2;
        return;
    }
    SelectionMode = 0;
    if (CanClearSelecionOnMouseDown()) {
        // Only what the press's undo step recorded may be cleared, or an
        // undo could not bring the other objects' selections back.
        std::vector<TKSN_Object*> objects;
        if (ToolHooks().GetObjects) ToolHooks().GetObjects(objects);
        for (TKSN_Object* object : objects)
            if (object && object->Mesh && (!ToolHooks().CanAffectObject || ToolHooks().CanAffectObject(object)))
                object->Mesh->ClearSelection();
    }
    if (ToolHooks().OnFullSurfaceChanged) ToolHooks().OnFullSurfaceChanged();
}

void TKSN_SelectionBrush_v4::OnFinishedStrokeForMesh(TKSN_MeshRoot* mesh)
{
    TKSN_Brush_V4::OnFinishedStrokeForMesh(mesh);
    ++OnFinishedStrokeMeshCount;
    SetSelecting(false);
    if (TKSN_Mesh* owner = mesh ? mesh->GetOwnerMesh() : nullptr) owner->AfterFullSelection();
}

// Closes the selection for the project as a whole only when the base call finished no mesh;
// otherwise each finished mesh has already run its own AfterFullSelection.
void TKSN_SelectionBrush_v4::OnFinishedStroke()
{
    OnFinishedStrokeMeshCount = 0;
    TKSN_Brush_V4::OnFinishedStroke();
    if (OnFinishedStrokeMeshCount == 0) {
        SetSelecting(false);
        if (SelectionHooks().AfterFullSelection) SelectionHooks().AfterFullSelection(false);
        if (SelectionHooks().ClearFlashSelection) SelectionHooks().ClearFlashSelection();
        if (ToolHooks().OnFullSurfaceChanged) ToolHooks().OnFullSurfaceChanged();
    }
    SetSelecting(false);
}

// [SECTION] Basic brush

TKSN_BasicSelectionBrush_v4::TKSN_BasicSelectionBrush_v4()
{
    SetName("%s", FirstLine(885).c_str());
    SetHint("%s", Lang.GetText(886));
    IconName = "Selection";
}

void TKSN_BasicSelectionBrush_v4::PerformIterationOnMesh(TKSN_MeshRoot* root)
{
    TKSN_Mesh* mesh = root ? root->GetOwnerMesh() : nullptr;
    // Only the root that is the owner mesh itself is processed; any other root of the same owner
    // is ignored, as the weights live on the owner.
    if (!mesh || static_cast<TKSN_MeshRoot*>(mesh) != root) return;
    // A missing IsSelecting hook counts as not selecting, so the flag is then set on every
    // iteration.
    if (!SelectionHooks().IsSelecting || !SelectionHooks().IsSelecting()) SetSelecting(true);
    // Mirrors by extending the affected list: if vertex 5 has weight 0.8 and partner 9, vertex 9
    // is appended with 0.8 and goes through the same weight rule.
    if (UseSymmetry && gAffectedVertexCount > 0) {
        const int32_t* a = mesh->activeVertexPartnerA;
        const int32_t* b = mesh->activeVertexPartnerB;
        const int listed = gAffectedVertexCount, vertices = mesh->GetVCount();
        // The length is taken before the loop so that appended partners are not mirrored back; the
        // capacity test stops the growth when the list is full.
        for (int i = 0; i < listed && gAffectedVertexCount < gAffectedVertexCapacity; ++i) {
            const int v = gAffectedVertices[i].Vertex;
            const int m = b ? b[v] : v, self = a ? a[v] : v;
            // Skips vertices that are their own partner, have no partner map, or map outside the
            // mesh.
            if (m == self || m == v || m < 0 || m >= vertices) continue;
            if (mesh->VertexInfo[m].Flags & kHiddenOrLocked) continue;
            AddAffectedVertex(m, gAffectedVertices[i].Weight);
        }
    }
    SelectAffectedVertices(root);
}

void TKSN_BasicSelectionBrush_v4::SelectAffectedVertices(TKSN_MeshRoot* root)
{
    TKSN_Mesh* mesh = root ? root->GetOwnerMesh() : nullptr;
    if (!mesh) return;
    // Pressure counts only when the application lets it vary the strength; otherwise the factor is
    // 1.
    const float P = (App && App->tabletPressureVariesStrength) ? PressureFactor : 1.0f;
    const float S = GetStrength();
    const bool polygons = PolygonSelection();
    int clicked = -1;
    if (polygons && SelectionHooks().PickPolygon) {
        TKSN_Viewport* viewport = ToolHooks().GetCurrentViewport ? ToolHooks().GetCurrentViewport() : nullptr;
        TKSN_MeshRoot* hit = nullptr;
        int polygon = -1;
        // A hit on another root is dropped, because the polygon index would mean nothing on this
        // mesh.
        if (viewport && SelectionHooks().PickPolygon(viewport, MouseX, MouseY, hit, polygon) && hit == root)
            clicked = polygon;
    }
    // Fills the vertexPolygons rows that the loop below reads.
    if (polygons) KSN_EnsureVertexPolygons(mesh);

    bool clickedReached = false;
    const int vertices = mesh->GetVCount();
    for (int i = 0; i < gAffectedVertexCount; ++i) {
        const int v = gAffectedVertices[i].Vertex;
        if (v < 0 || v >= vertices || (mesh->VertexInfo[v].Flags & kHiddenOrLocked)) continue;
        // With S = 1 and w = 0.5, a is 0.25 and the step is 0.25 * (0.5 * 0.75 + 0.25) = 0.15625,
        // so a weight of 0.2 becomes 0.35625. At w = 1 and S = 0.5 the step is only 0.0625.
        const float w = P * gAffectedVertices[i].Weight, a = (S * w) * (S * w);
        const float old = mesh->VertexInfo[v].Select;
        float weight;
        // Replace adds like mode 1, because the old selection was dealt with at the press;
        // clearing here would lose what earlier iterations of the stroke built up.
        if (SelectionMode == 0 || SelectionMode == 1)
            weight = old + a * ((1.0f - w) * (1.0f - a) + a);
        else if (SelectionMode == 2)
            weight = old - a * ((1.0f - a) * (1.0f - w) + a);
        else
            continue;
        weight = Clamp01(weight);
        mesh->VertexInfo[v].Select = weight;
        if (!polygons) continue;
        // Entry 0 of a row is the number of polygons, and the indices follow from entry 1.
        const int* row = mesh->vertexPolygons[v];
        for (int k = 1; k <= row[0]; ++k) {
            const int p = row[k];
            if (p == clicked) clickedReached = true;
            // Hidden and locked polygons keep their weights, as with the classic brushes.
            if (mesh->PolygonFlags[p] & kHiddenOrLocked) continue;
            float& q = mesh->Polygons[p].Select;
            // A polygon with several listed corners ends at the largest weight when adding and the
            // smallest when subtracting, whatever the list order.
            q = Clamp01(SelectionMode == 2 ? std::min(weight, q) : std::max(weight, q));
        }
    }

    // A polygon under the pointer larger than the brush is selected too.
    const int k = clicked;
    // Nothing more is needed when a listed vertex already touched the clicked polygon, as the loop
    // has applied its weight there.
    if (!polygons || k < 0 || clickedReached || k >= root->GetPCount()) return;
    // With a partner map, only a polygon that maps to itself is handled here.
    if (const int32_t* map = root->activePolygonPartnerA; map && map[k] != k) return;
    if (mesh->PolygonFlags[k] & kHiddenOrLocked) return;
    if (SelectionMode != 0 && SelectionMode != 1 && SelectionMode != 2) return;
    // The leaf index and leaf list read next depend on a valid octree.
    if (!root->IsOctreeValid()) root->BuildOctree();
    const int leaf = root->polygonLeafIndex ? root->polygonLeafIndex[k] : -1;
    // Invalidates the display lists from the leaf up to the root, so that no ancestor keeps
    // drawing the old weight.
    if (leaf >= 0 && leaf < int(root->leafList.size()))
        for (TQOROctreeNode<int>* node = root->leafList[size_t(leaf)]; node; node = node->Parent)
            if (node->DisplayList) node->DisplayList->Invalidate();
    // The vertex rule with P in place of w, as if the brush weight were 1. With P = 1 and S = 0.5
    // the step is 0.0625, taking 0.5 to 0.5625 when adding or 0.4375 when subtracting.
    const float a = (P * S) * (P * S);
    const float q = mesh->Polygons[k].Select;
    const bool adding = SelectionMode != 2;
    const float value = adding ? Clamp01(std::max(q + a * ((1.0f - a) * (1.0f - P) + a), q))
                               : Clamp01(std::min(std::max(0.0f, q - a * ((1.0f - a) * (1.0f - P) + a)), q));
    mesh->Polygons[k].Select = value;
    // The corners follow the polygon so both agree: adding raises them to at least its value,
    // subtracting lowers them to at most that, and hidden or locked corners stay as they are.
    const int corners = mesh->vGetPolyN(k);
    for (int c = 0; c < corners; ++c) {
        const int u = mesh->vGetPolyV(k, c);
        if (u < 0 || u >= vertices || (mesh->VertexInfo[u].Flags & kHiddenOrLocked)) continue;
        float& weight = mesh->VertexInfo[u].Select;
        weight = Clamp01(adding ? std::max(value, weight) : std::min(value, weight));
    }
}

// [SECTION] Eraser

TKSN_EraserSelectionBrush_v4::TKSN_EraserSelectionBrush_v4()
{
    // The text table holds the eraser's hint under the id of its name and the
    // bare name under the next id: the hint is the text with the description.
    SetName("%s", FirstLine(902).c_str());
    SetHint("%s", Lang.GetText(902));
    IconName = "SelectionEraser";
}
