// The modeller base and the shared steps of the model-edit bracket (see
// KSN_Modeler.h). Drawing lives in KSN_Modeler_Draw.cpp.
#include "KSN_Modeler.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <unordered_set>

#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "QORLanguage.h"
#include "QORMemory.h"

namespace {

TKSN_ModelProjectHooks ModelHooks;

constexpr int kModelTabWarningText = 1557;   // "Please click the 'Model' tab before using feature."
constexpr int kWeldingPermanentText = 1121;  // "Modeling operation has made the vertex welding permanent"

} // namespace

void KSN_SetModelProjectHooks(const TKSN_ModelProjectHooks& hooks) { ModelHooks = hooks; }
const TKSN_ModelProjectHooks& KSN_GetModelProjectHooks() { return ModelHooks; }

// [SECTION] Modeller base

TKSN_Modeler::TKSN_Modeler() { Describe("Base Modeling Tool", "Modelers"); }

void TKSN_Modeler::BeforeUse()
{
    TKSN_Tool::BeforeUse();
    Repeat = false;
}

void TKSN_Modeler::AfterUse()
{
    TKSN_Tool::AfterUse();
    QOREvents_PushEvent(KSN_COMMAND_REFRESH_INTERFACE);
}

bool TKSN_Modeler::DoCallOnDraw(TKSN_Viewport* viewport) { return TKSN_Tool::DoCallOnDraw(viewport); }

// [SECTION] Helpers of the bracket

std::vector<TKSN_Object*> KSN_GetAffectedModelObjects()
{
    std::vector<TKSN_Object*> objects, affected;
    const TKSN_ToolProjectHooks& tools = KSN_GetToolProjectHooks();
    if (tools.GetObjects) tools.GetObjects(objects);
    std::unordered_set<TKSN_Object*> seen;
    for (TKSN_Object* object : objects) {
        if (!seen.insert(object).second)
            QORThrowException("Infinite list traversal detected %s,%s,%s", "TKSN_ObjectPtr", "Object",
                              "PARSE_OBJECT_LIST");
        TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
        if (!mesh) continue;
        if (tools.CanAffectObject && !tools.CanAffectObject(object)) continue;
        if (object->GetCustomBooleanProperty("COMPLETELY_LOCKED")) continue;
        if (mesh->GetSelectedVertexCount() == 0) continue;
        affected.push_back(object);
    }
    return affected;
}

void KSN_RestoreModelSelectionMode(const TKSN_ModelerParameterDescription& description)
{
    if (App && int32_t(App->selectionType) != description.selectionMode)
        App->SetSelectionType(eSelectionType(description.selectionMode));
}

TKSN_Viewport* KSN_ModelCurrentViewport()
{
    const TKSN_ToolProjectHooks& tools = KSN_GetToolProjectHooks();
    return tools.GetCurrentViewport ? tools.GetCurrentViewport() : nullptr;
}

bool KSN_RequireModelTab()
{
    if (App && App->GetToolTypeTab() == KSN_TOOL_TAB_MODELLING) return true;
    OS.WarningMessageNoRepeat("%s", Lang.GetText(kModelTabWarningText));
    return false;
}

bool KSN_ModelSymmetrySwitch() { return ModelHooks.IsSymmetrySwitchOn && ModelHooks.IsSymmetrySwitchOn(); }

void KSN_ModelActivateSymmetry(TKSN_Mesh* mesh)
{
    if (mesh && KSN_ModelSymmetrySwitch() && ModelHooks.SetActiveSymmetryMapForMesh)
        ModelHooks.SetActiveSymmetryMapForMesh(mesh);
}

namespace {

void MakeWeldingPermanent(TKSN_Mesh* mesh)
{
    // Once the duplicates stand on their own they must carry the selection
    // their masters showed, or the edit would see holes in it.
    for (int v = 0; v < mesh->GetVCount(); ++v) {
        const int master = mesh->VertexInfo[v].WeldMaster;
        if (master != v && master >= 0 && master < mesh->GetVCount())
            mesh->VertexInfo[v].Select = mesh->GetResolvedVSelect(master);
    }
    mesh->MakeWeldingpermanent();
    mesh->OnSelectionChanged();
}

} // namespace

bool KSN_MakeWeldingPermanentForEdit(TKSN_Mesh* mesh, TKSN_Undo_Node_Model** snapshot)
{
    if (!mesh || !mesh->Welded) return false;
    // Taken after this, the snapshot would hold the corners moved onto their
    // masters and no weld map, and Undo would not give back the mesh as it was.
    const TKSN_MeshEditHooks& edit = KSN_GetMeshEditHooks();
    if (snapshot && *snapshot && edit.SnapshotForUndo) {
        mesh->FinishAllScriptedAdjustments();
        edit.SnapshotForUndo(*snapshot, mesh, mesh->GetVCount(), mesh->GetTVCount(), mesh->GetPCount(),
                             mesh->symmetryOffset);
        *snapshot = nullptr;
    }
    MakeWeldingPermanent(mesh);
    OS.PrintMessage("%s", Lang.GetText(kWeldingPermanentText));
    return true;
}

bool KSN_HoldsWithWeldingPermanent(TKSN_Mesh* mesh, const std::function<bool()>& test)
{
    if (!mesh || !mesh->Welded) return test();
    // What the weld's end changes: the duplicates' weights, the corners and
    // the flag; the polygon weights and flags, which the test's selection
    // rebuild derives again, go back too.
    const std::vector<TQORVertexInfo> vertices(mesh->VertexInfo, mesh->VertexInfo + mesh->GetVCount());
    const std::vector<uint32_t> polygonFlags(mesh->PolygonFlags, mesh->PolygonFlags + mesh->GetPCount());
    std::vector<float> polygonWeights;
    std::vector<int32_t> corners;
    polygonWeights.reserve(size_t(mesh->GetPCount()));
    for (int p = 0; p < mesh->GetPCount(); ++p) {
        const TQORPolygon& polygon = mesh->Polygons[p];
        polygonWeights.push_back(polygon.Select);
        for (int c = 0; polygon.Points && c < polygon.Count; ++c) corners.push_back(polygon.Points[c].V);
    }
    MakeWeldingPermanent(mesh);
    const bool holds = test();
    assert(size_t(mesh->GetVCount()) == vertices.size() && size_t(mesh->GetPCount()) == polygonFlags.size() &&
           "KSN_HoldsWithWeldingPermanent's test must not resize the mesh");
    std::copy(vertices.begin(), vertices.end(), mesh->VertexInfo);
    std::copy(polygonFlags.begin(), polygonFlags.end(), mesh->PolygonFlags);
    size_t k = 0;
    for (int p = 0; p < mesh->GetPCount(); ++p) {
        TQORPolygon& polygon = mesh->Polygons[p];
        polygon.Select = polygonWeights[size_t(p)];
        for (int c = 0; polygon.Points && c < polygon.Count; ++c) polygon.Points[c].V = corners[k++];
    }
    mesh->Welded = true;
    mesh->OnSelectionChanged();
    mesh->BuildPolygonEdges();
    return holds;
}

TKSN_Undo_Node_Model* KSN_SetupModelUndo(TKSN_Mesh* mesh, const char* message, bool repeat,
                                         std::unique_ptr<TKSN_ModelerParameterDescription> description,
                                         TKSN_ModelerParameterDescription::TCommandCB callback)
{
    if (!mesh || !ModelHooks.SetupUndoForModel) return nullptr;
    if (description) description->Init(mesh, callback, KSN_MODEL_COMMAND_RERUN);
    return ModelHooks.SetupUndoForModel(mesh->OwnerObject, message, repeat, std::move(description));
}

void KSN_FinishModelEdit(TKSN_Mesh* mesh, bool buildVertexPolygons)
{
    if (ModelHooks.UpdateLayers) ModelHooks.UpdateLayers();
    if (mesh && buildVertexPolygons) mesh->BuildVertexPolygons();
    if (ModelHooks.OnShapeChanged) ModelHooks.OnShapeChanged(true, true);
}
