// What the selection tools need of the project (TKSN_SelectionProjectHooks,
// KSN_SelectionBrush.h). Registered with the tool framework's hooks; each
// answer looks the project up on every call, so it stays valid across
// project replacements.
#include "KSN_Project.h"

#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_PolygonLayer.h"
#include "KSN_SelectionBrush.h"

namespace {

// Null without a project or for an index outside 0 to KSN_POLYGON_LAYER_COUNT - 1, so the hooks
// below can pass on a caller's index unchecked.
TKSN_Layer* PolygonLayer(int layer)
{
    return Project && layer >= 0 && layer < KSN_POLYGON_LAYER_COUNT ? Project->PolygonLayers[layer] : nullptr;
}

} // namespace

void TKSN_Project::RegisterSelectionHooks()
{
    TKSN_SelectionProjectHooks hooks;
    hooks.BeforeSelect = [](const char* message) {
        if (Project) Project->BeforeSelect(message);
    };
    hooks.AfterSelect = []() {
        if (Project) Project->AfterSelect();
    };
    hooks.AfterFullSelection = [](bool allObjects) {
        if (Project) Project->AfterFullSelection(allObjects);
    };
    hooks.ClearFlashSelection = []() {
        if (Project) Project->ClearFlashSelection();
    };
    hooks.SetSelectingFlag = [](bool on) {
        if (Project) Project->SetSelectingFlag(on);
    };
    hooks.IsSelecting = []() { return Project && Project->IsSelecting(); };
    hooks.CheckObjectAtClickedPoint = [](TKSN_Viewport* viewport, float x, float y, bool symmetric) {
        if (Project) Project->CheckObjectAtClickedPoint(viewport, x, y, false, false, symmetric);
    };
    hooks.CanMirrorX = []() { return Project && Project->CanMirrorX(); };
    hooks.CanMirrorY = []() { return Project && Project->CanMirrorY(); };
    // Without a project every vertex gets 1.0.
    hooks.GetVertexCulledValue = [](TKSN_Mesh* mesh, int vertex) {
        return Project ? Project->GetVertexCulledValue(mesh, vertex) : 1.0f;
    };
    // Base meshes only, the hit polygon as the mesh numbers it.
    hooks.PickPolygon = [](TKSN_Viewport* viewport, float x, float y, TKSN_MeshRoot*& mesh, int& polygon) {
        // Both outputs are reset first, so that without a project the caller finds null and -1 and
        // not its own old values.
        mesh = nullptr;
        polygon = -1;
        return Project && Project->GetClosestPolygonAndMesh(viewport, mesh, polygon, x, y, true, false);
    };
    // The 0 given without a project is also a valid layer index, so a caller cannot tell the two
    // cases apart.
    hooks.GetCurrentPolygonLayer = []() { return Project ? int(Project->CurrentLayerIndex) : 0; };
    hooks.GetPolygonLayerName = [](int layer) -> const char* {
        TKSN_Layer* l = PolygonLayer(layer);
        // An unknown layer gives an empty string, not null, so the result can be used as text
        // directly.
        return l ? l->GetName() : "";
    };
    hooks.GetPolygonLayerState = [](int layer, bool& enabled, bool& highlighted, bool& locked, bool& hidden) {
        TKSN_Layer* l = PolygonLayer(layer);
        // The four outputs are left unwritten here, so callers must check the result before
        // reading them.
        if (!l) return false;
        enabled = l->IsEnabled();
        highlighted = l->multiSelected;
        locked = l->Locked;
        hidden = l->IsHidden();
        return true;
    };
    hooks.SetupUndoForLayerAssignments = [](TKSN_Object* object) {
        if (Project) Project->SetupUndoForLayerAssignments(object, nullptr);
    };
    // Locked and visible layers are refreshed together, so a caller that changed either kind of
    // flag needs only this one call.
    hooks.UpdateLayerFlags = []() {
        if (!Project) return;
        Project->UpdateLockedLayers();
        Project->UpdateVisibleLayers();
    };
    // Handed over last, once every hook above is filled in.
    KSN_SetSelectionProjectHooks(hooks);
}
