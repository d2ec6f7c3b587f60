// What the tool framework needs of the project. The tool library sits below
// the project in the link graph (the project's modes call the tools), so the
// project registers these answers with it; each looks the project up on every
// call, so they stay valid across project replacements.
#include "KSN_Project.h"

#include "KSN_DisplacementBake.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_SculptLayer.h"
#include "KSN_SculptUndo.h"
#include "KSN_SubDMesh.h"
#include "KSN_SubDMesh_Bake.h"
#include "KSN_TextureBrushImage.h"
#include "KSN_Tool.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"

#include <algorithm>
#include <memory>
#include <vector>
#include "KSN_Application.h"
#include "KSN_Deformer.h"
#include "KSN_Faceloom.h"
#include "KSN_Modeler.h"
#include "KSN_PaintWizard.h"
#include "KSN_ToolList.h"
#include "KSN_Undo.h"
#include "KSN_Mesh.h"
#include "KSN_Morph.h"
#include "KSN_Object.h"
#include "KSN_Tool.h"
#include "KSN_Union.h"
#include "QOREvents.h"

#include <memory>

namespace {

// The Lock X, Y and Z switches of the symmetry options.
void KSN_GetProjectAxisLocks(bool& x, bool& y, bool& z)
{
    x = Project && Project->DeformLockX;
    y = Project && Project->DeformLockY;
    z = Project && Project->DeformLockZ;
}

// A mesh keeps the morph it was last left with when a new union becomes
// current (a new morph has members only once sculpted). That morph is not the
// head tool's target: Reset and Update would clear it, wiping a morph the user
// never chose. Without a member of the current union the mesh has no target,
// as after a click on the union's row; with one, BeforeDeform makes it current.
TKSN_Morph* FaceloomMorphTarget(TKSN_Mesh* mesh)
{
    if (!Project || !mesh) return nullptr;
    TKSN_MorphUnion* u = Project->GetCurrentMorphUnion();
    if (!u) return mesh->GetCurrentMorph();
    u->ValidateItems();
    for (unsigned id : u->ItemIDs)
        if (auto* m = dynamic_cast<TKSN_Morph*>(__GetThingyFromID(id)); m && m->GetOwnerID() == mesh->GetID())
            return m;
    return nullptr;
}

} // namespace

void TKSN_Project::RegisterToolHooks()
{
    TKSN_ToolProjectHooks hooks;
    // The user's choice, not the method in effect: a tool that reduced the
    // method must not be fed its own answer, or the method never climbs back.
    hooks.GetUserCullingMethod = []() { return Project ? Project->GetUserCullingMethod() : 0; };
    hooks.GetBrushImageFlips = [](bool& flipX, bool& flipY) {
        flipX = Project && Project->FlipBrushTextureX;
        flipY = Project && Project->FlipBrushTextureY;
    };
    hooks.IsBrushShapeValid = [](float size, float hardness) {
        return Project && Project->IsBrushShapeValid(size, hardness);
    };
    hooks.SetupOverlayAndBrushShape = [](TKSN_Viewport* viewport, float size, float hardness) {
        if (Project) Project->SetupOverlayAndBrushShape(viewport, size, hardness);
    };
    hooks.GetBrushOutline = [](int& count) -> const int32_t* {
        count = Project ? Project->BrushOutlinePointCount : 0;
        return Project ? Project->BrushOutlinePoints : nullptr;
    };
    hooks.GetCurrentViewport = []() { return Project ? Project->GetCurrentViewport() : nullptr; };
    hooks.InvalidateOverlay = []() {
        if (Project) Project->InvalidateOverlay();
    };
    // The stroke engine and the chisels.
    hooks.GetObjects = [](std::vector<TKSN_Object*>& out) {
        out.clear();
        if (!Project) return;
        std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
        if (objects)
            for (TKSN_Object* object : *objects) out.push_back(object);
    };
    hooks.CanAffectObject = [](TKSN_Object* object) { return Project && Project->CanAffectObject(object); };
    hooks.GetCullingMethod = []() { return Project ? Project->GetCullingMethod() : 0; };
    hooks.DoUseSymmetry = [](TKSN_MeshRoot* mesh) { return Project && Project->DoUseSymmetry(mesh); };
    hooks.SetDeformingFlag = [](bool on) {
        if (Project) Project->SetDeformingFlag(on);
    };
    hooks.OnFullSurfaceChanged = []() {
        if (Project) Project->OnFullSurfaceChanged();
    };
    hooks.CreateCurrentMorphForMeshIfNecessary = [](TKSN_Mesh* mesh) {
        if (!Project) return;
        // The stroke's first touch: the morph joins the step of its first change.
        KSN_DeferMorphsMadeOnTheWay(true);
        Project->CreateCurrentMorphForMeshIfNecessary(mesh);
        KSN_DeferMorphsMadeOnTheWay(false);
    };
    hooks.BuildLevelsAgain = [](TKSN_Mesh* mesh) {
        if (KSN_DropSubDsToBuildAgain(mesh)) KSN_BuildDroppedSubDs(mesh);
    };
    hooks.SetupCurrentUndo = [](TKSN_Object* object, int kind, int mode, const char* message, bool keepRedo) {
        if (!Project) return;
        // A stroke makes the current union's morph when it first touches a
        // mesh and records its step at its first change, maybe frames later:
        // the morph joins that step, and one Undo takes back both.
        if (kind == KSN_UNDO_DEFORMATION) KSN_JoinMorphsMadeOnTheWay(message);
        Project->SetupCurrentUndo(object, kind, mode, message, keepRedo);
    };
    hooks.GetCurrentMorphUnionID = []() -> uint32_t { return Project ? Project->GetCurrentMorphUnionID() : 0; };
    hooks.GetBrushShapeBitmaps = [](int& w, int& h, const unsigned char*& shape, const unsigned char*& simplified) {
        w = h = 0;
        shape = simplified = nullptr;
        if (!Project) return;
        shape = Project->BrushShapeImage.GetPixels();
        simplified = Project->SimplifiedBrushShapeImage.GetPixels();
        w = Project->BrushShapeImage.GetWidth();
        h = Project->BrushShapeImage.GetHeight();
        // The simplified image must cover the same pixels, or lookups would read past its end.
        if (Project->SimplifiedBrushShapeImage.GetWidth() != w || Project->SimplifiedBrushShapeImage.GetHeight() != h)
            simplified = nullptr;
    };
    hooks.GetStrokeSettings = [](TKSN_StrokeSettings& out) {
        if (!Project) return;
        out.ExtraSoftBrushStrokes = Project->ExtraSoftBrushStrokes;
        out.DoAngleFade = Project->DoAngleFade;
        out.FadeCutoff = Project->FadeCutoff;
        out.FadeFalloff = Project->FadeFalloff;
    };
    hooks.GetMeshes = [](std::vector<TKSN_Mesh*>& out) {
        out.clear();
        if (!Project) return;
        std::unique_ptr<TQORNewStaticList<TKSN_Mesh*>> meshes(Project->GetMeshList());
        for (TKSN_Mesh* mesh : *meshes) out.push_back(mesh);
    };
    hooks.OnWholeMapChanged = [](TQORMaterialMapSource* map) {
        if (Project) Project->OnWholeMapChanged(map);
    };
    hooks.GetCurrentSculptLayer = []() -> TKSN_LayerDefinition* {
        if (!Project || !Project->SculptLayers) return nullptr;
        TKSN_LayerGroup* root = Project->SculptLayers->GetRootLayerGroup();
        if (!root) return nullptr;
        const uint32_t id = root->GetCurrentLayerID();
        if (auto* layer = id ? dynamic_cast<TKSN_SculptLayer*>(__GetThingyFromID(id)) : nullptr) return layer;
        auto* first = dynamic_cast<TKSN_SculptLayer*>(root->GetFirstLayer());
        if (first) root->SetCurrentLayer(first);
        return first;
    };
    hooks.GetSculptLayerDeltas = [](TKSN_Mesh* mesh, int vertexCount, bool create) -> float* {
        if (!Project || !mesh || !mesh->LayerDataSet || vertexCount <= 0) return nullptr;
        // The project's current sculpt layer, whatever group the set names.
        TKSN_LayerDefinition* layer = KSN_GetToolProjectHooks().GetCurrentSculptLayer();
        if (!layer) return nullptr;
        TKSN_LayerDataSet* set = mesh->LayerDataSet;
        uint32_t id = 0;
        TKSN_LayerIDIterator it, end;
        set->GetRawLayerDataIterators(it, end);
        for (; it != end; ++it)
            if (it->first == layer->GetID()) id = it->second;
        auto* map = id ? dynamic_cast<TKSN_VertexMap*>(__GetThingyFromID(id)) : nullptr;
        // Data made for another vertex count would be read past its end.
        if (map && map->HasData() && map->Count == vertexCount && map->Dim == 3) return map->Data;
        // A map whose data a damaged file did not give holds no sculpt.
        if (map && !map->HasData() && create) {
            map->SetCount(vertexCount, 3);
            map->Clear();
            return map->Data;
        }
        // The data of another level stays; a stroke on the object the user
        // works on says why it does nothing.
        if (map && create && mesh->GetOwnerObject() && mesh->GetOwnerObject() == Project->GetCurrentObject())
            KSN_WarnOfSculptLayersForOtherLevels(mesh, layer->GetID());
        if (map || !create) return nullptr;
        auto* fresh = new TKSN_VertexMap;
        fresh->SetOwner(set);
        fresh->SetCount(vertexCount, 3);
        fresh->Clear();
        layer->AddLayerDataSet(set->GetID());
        layer->AddLayerDataForSet(set, fresh);
        return fresh->Data;
    };
    hooks.IsSymmetryOn = [](TKSN_Mesh* mesh, bool& flipped) {
        flipped = Project && Project->FlipSymmetry;
        return Project && Project->UseSymmetry && mesh && mesh->OwnerObject && mesh->OwnerObject->SymmetryEnabled;
    };
    hooks.GetBrushShapeImage = [](int& width, int& height) -> const unsigned char* {
        width = height = 0;
        if (!Project || Project->BrushShapeImage.GetBytesPerPixel() != 1) return nullptr;
        const unsigned char* pixels = Project->BrushShapeImage.GetPixels();
        if (!pixels) return nullptr;
        width = Project->BrushShapeImage.GetWidth();
        height = Project->BrushShapeImage.GetHeight();
        return width > 0 && height > 0 ? pixels : nullptr;
    };
    hooks.PrepareSculptBrushTexture = [](TKSN_Viewport* viewport, int& width, int& height) -> const unsigned char* {
        width = height = 0;
        if (!Project) return nullptr;
        Project->BeforeConsiderTiling(viewport);
        TKSN_TextureBrushImage* image = Project->GetCurrentColorizeTextureBrushImage();
        if (!image || image->GetBytesPerPixel() != 4 || !image->GetPixels()) return nullptr;
        width = image->GetWidth();
        height = image->GetHeight();
        return width > 0 && height > 0 ? image->GetPixels() : nullptr;
    };
    hooks.GetTiledUVMapForVertex = [](TKSN_Viewport* viewport, float* uvw, const float* point,
                                      const float* reference, int vertex) {
        if (Project) Project->GetTiledUVMapForVertex(viewport, uvw, point, reference, vertex);
    };
    hooks.BeforeBakeDisplacementMaps = []() {
        if (!Project) return;
        std::vector<TQORMaterialMapSource*> recorded;
        std::unique_ptr<TQORNewStaticList<TKSN_Mesh*>> meshes(Project->GetMeshList());
        for (TKSN_Mesh* mesh : *meshes) {
            TKSN_SubDMesh* level = mesh ? mesh->GetSubD_MaxLevel() : nullptr;
            if (!level || !mesh->OwnerObject) continue;
            // A mesh the bake leaves alone gets no undo step: an empty one
            // would only cost the user the redo list.
            const std::vector<TQORMaterialMapSource*> targets = KSN_DisplacementBakeTargets(level, mesh);
            if (targets.empty()) continue;
            // The bake measures the sculpt as resolved minus base positions.
            // A freshly built level still holds its unsmoothed positions, and
            // the map bake of the quick render may have moved them, so the
            // sculpt layers are applied afresh: unsculpted vertices then
            // measure nothing and bake to mid-grey.
            Project->ResolveAllLayersForSubD(level);
            Project->SetupUndoForMaterialStates(mesh->OwnerObject, "Bake displacement maps");
            for (TQORMaterialMapSource* source : targets) {
                TQORMaterialMapSource* image = KSN_DisplacementBakeImage(source);
                if (std::find(recorded.begin(), recorded.end(), image) != recorded.end()) continue;
                recorded.push_back(image);
                Project->SetupUndoForMapEdit(image, true);
            }
        }
    };
    hooks.BeginSculptStroke = []() {
        // The stroke moves vertices, which the culler's worker reads without a lock.
        if (Project) Project->StopVertexCullingWorker();
        KSN_BeginSculptStrokeUndo();
    };
    hooks.EndSculptStroke = KSN_EndSculptStrokeUndo;
    hooks.GiveToolFocus = []() {
        if (Project) Project->GiveToolFocus();
    };
    hooks.ClearToolFocus = []() {
        if (Project) Project->ClearToolFocus();
    };
    // The stroke engine picks on the level on display and maps the hit to the
    // owner mesh itself.
    hooks.GetClosestPolygonAndMesh = [](TKSN_Viewport* viewport, TKSN_MeshRoot*& mesh, int& polygon, float x,
                                        float y, float* hit) {
        mesh = nullptr;
        polygon = -1;
        return Project && Project->GetClosestPolygonAndMesh(viewport, mesh, polygon, x, y, false, false, hit);
    };
    hooks.GetAxisLocks = KSN_GetProjectAxisLocks;
    hooks.StartVertexCullingIfNecessary = [](bool wait) {
        if (Project) Project->StartVertexCullingIfNecessary(wait);
    };
    hooks.WaitForVertexCullingToBecomeReady = []() {
        if (Project) Project->WaitForVertexCullingToBecomeReady();
    };
    hooks.IsVertexCulled = [](TKSN_Mesh* mesh, TKSN_Viewport* viewport, int vertex) {
        return Project && Project->IsVertexCulled(mesh, viewport, vertex);
    };
    hooks.IsConnectedSurfaceOnly = []() { return Project && Project->ConnectedSurfaceOnly; };
    KSN_SetToolProjectHooks(hooks);

    // The modelling commands record the symmetry settings they ran with.
    KSN_ModelerProjectHooks.GetSymmetry = []() { return Project && Project->UseSymmetry; };
    KSN_ModelerProjectHooks.GetSymmetryFlipped = []() { return Project && Project->FlipSymmetry; };

    RegisterDeformerHooks();
    RegisterSelectionHooks();

    // The modelling tools' edit bracket.
    TKSN_ModelProjectHooks model;
    model.IsSymmetrySwitchOn = []() { return Project && Project->UseSymmetry; };
    model.SetActiveSymmetryMapForMesh = [](TKSN_Mesh* mesh) {
        if (Project) Project->SetActiveSymmetryMapForMesh(mesh);
    };
    model.BeforeSelect = [](const char* message) {
        if (Project) Project->BeforeSelect(message);
    };
    model.SetupUndoForModel = [](TKSN_Object* object, const char* message, bool keepRedo,
                                 std::unique_ptr<TKSN_ModelerParameterDescription> description) {
        TKSN_Undo_Node_Model* payload = Project ? Project->SetupUndoForModel(object, message, keepRedo) : nullptr;
        if (payload) {
            delete payload->ParameterDescription;
            payload->ParameterDescription = description.release();
        }
        return payload;
    };
    model.UpdateLayers = []() {
        if (!Project) return;
        Project->UpdateLockedLayers();
        Project->UpdateVisibleLayers();
    };
    model.OnShapeChanged = [](bool updateView, bool resolveVertices) {
        if (Project) Project->OnShapeChanged(updateView, resolveVertices);
    };
    model.GetWorldSize = []() {
        if (!Project) return 1.0f;
        Project->CalculateWorldDimensions();
        return std::max({Project->WorldMax[0] - Project->WorldMin[0], Project->WorldMax[1] - Project->WorldMin[1],
                         Project->WorldMax[2] - Project->WorldMin[2]});
    };
    model.GetWeldThreshold = []() -> float* { return Project ? &Project->WeldThreshold : nullptr; };
    KSN_SetModelProjectHooks(model);

    // The touch-up modeller's selection refresh and symmetry panel.
    TKSN_TouchupProjectHooks touchup;
    touchup.AfterSelectionChanged = []() {
        if (Project) Project->AfterFullSelection(false);
    };
    touchup.UnfoldSymmetryPanel = []() {
        if (Project) Project->SymmetryPanelCollapsed = false;
    };
    KSN_SetTouchupProjectHooks(touchup);
    KSN_RegisterPaintWizardProjectHooks();
}

void TKSN_Project::RegisterDeformerHooks()
{
    TKSN_DeformerProjectHooks hooks;
    hooks.GetAffectableMeshes = [](std::vector<TKSN_Mesh*>& out) {
        if (!Project) return;
        std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
        for (TKSN_Object* object : *objects) {
            TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
            if (!mesh || !Project->CanAffectObject(object)) continue;
            if (object->GetCustomBooleanProperty("COMPLETELY_LOCKED")) continue;
            if (mesh->GetSelectedVertexCount() <= 0) continue;
            // Made at the press, recorded with the drag's step (BeforeDeform).
            KSN_DeferMorphsMadeOnTheWay(true);
            Project->CreateCurrentMorphForMeshIfNecessary(mesh);
            KSN_DeferMorphsMadeOnTheWay(false);
            TKSN_Morph* current = mesh->GetCurrentMorph();
            if (!current || current->IsReadOnly()) continue;
            out.push_back(mesh);
        }
    };
    hooks.GetSymmetryCandidateMeshes = [](std::vector<TKSN_Mesh*>& out) {
        if (!Project) return;
        std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
        for (TKSN_Object* object : *objects) {
            TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
            if (!mesh || !Project->CanAffectObject(object)) continue;
            if (object->GetCustomBooleanProperty("COMPLETELY_LOCKED")) continue;
            if (mesh->GetSelectedVertexCount() <= 0) continue;
            out.push_back(mesh);
        }
    };
    hooks.OnShapeChanged = [](TKSN_Object* object) {
        if (Project && object) Project->OnShapeChanged(object, true, true);
    };
    hooks.GetCurrentMorphUnionStrength = [](float& strength) {
        TKSN_MorphUnion* morphUnion = Project ? Project->GetCurrentMorphUnion() : nullptr;
        if (morphUnion) strength = morphUnion->Strength;
        return morphUnion != nullptr;
    };
    hooks.SyncCurrentMorphs = []() {
        TKSN_MorphUnion* morphUnion = Project ? Project->GetCurrentMorphUnion() : nullptr;
        if (!morphUnion) return;
        morphUnion->CopyParametersToAllItems();
        morphUnion->ValidateItems();
        for (unsigned id : morphUnion->ItemIDs) {
            auto* morph = dynamic_cast<TKSN_Morph*>(__GetThingyFromID(id));
            if (!morph) continue;
            std::unique_ptr<TQORNewStaticList<TKSN_Mesh*>> meshes(Project->GetMeshList());
            for (TKSN_Mesh* mesh : *meshes)
                if (mesh && mesh->GetID() == morph->GetOwnerID()) mesh->SetCurrentMorph(morph);
        }
    };
    hooks.BeforeDeform = [](const char* name) {
        if (Project) Project->BeforeDeform(name, true, false);
    };
    hooks.RecordMorphsMadeOnTheWay = [](const char* name) { KSN_JoinMorphsMadeOnTheWay(name); };
    hooks.SetDeformingFlag = [](bool on) {
        if (Project) Project->SetDeformingFlag(on);
    };
    hooks.DoUseSymmetry = [](TKSN_Mesh* mesh) { return Project && Project->DoUseSymmetry(mesh); };
    hooks.GetAxisLocks = KSN_GetProjectAxisLocks;
    hooks.OnSymmetrySettingsChanged = [](TKSN_Mesh* mesh) {
        if (Project) Project->OnSymmetrySettingsChanged(mesh, true);
    };
    hooks.OnAllViewportsChanged = []() {
        if (Project) Project->OnAllViewportsChanged();
    };
    hooks.AfterDrag = []() {
        if (Project) Project->ProcessAutoViewports();
    };
    KSN_SetDeformerProjectHooks(hooks);

    TKSN_FaceloomProjectHooks faceloom;
    faceloom.GetCurrentObject = []() { return Project ? Project->GetCurrentObject() : nullptr; };
    // Importing and auto-loading selection sets belong to the file
    // interchange, which registers them itself (KSN_SetFaceloomSelectionSetHooks).
    faceloom.CreateCurrentMorphForMeshIfNecessary = [](TKSN_Mesh* mesh) {
        if (!Project) return;
        // Recorded with the button's step (its BeforeDeform).
        KSN_DeferMorphsMadeOnTheWay(true);
        Project->CreateCurrentMorphForMeshIfNecessary(mesh);
        KSN_DeferMorphsMadeOnTheWay(false);
    };
    faceloom.MorphTarget = FaceloomMorphTarget;
    faceloom.BeforeDeform = [](const char* name, bool currentObjectOnly) {
        if (!Project) return;
        TKSN_Object* object = Project->GetCurrentObject();
        TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
        if (mesh && mesh->GetCurrentMorph() && !FaceloomMorphTarget(mesh))
            mesh->SetCurrentMorph(nullptr);
        Project->BeforeDeform(name, true, currentObjectOnly);
        // The head is changed even with nothing selected: its morph is recorded all the same.
        if (mesh && mesh->GetSelectedVertexCount() <= 0 && mesh->GetCurrentMorph()) {
            KSN_JoinMorphsMadeOnTheWay(name);
            Project->SetupCurrentUndo(object, KSN_UNDO_DEFORMATION, 1, name, false);
        }
        // A morph below full strength is set to it when the head is applied:
        // the strengths join the step, so Undo gives back the shape of before.
        if (TKSN_Morph* morph = mesh ? mesh->GetCurrentMorph() : nullptr; morph && morph->Strength != 1.0f)
            Project->SetupCurrentUndo(object, KSN_UNDO_MORPH_STRENGTHS, -1, name, true);
    };
    faceloom.MorphStrengthSet = [](TKSN_Morph* morph) {
        if (!Project || !morph) return;
        std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(Project->GetMorphUnionList());
        for (TKSN_MorphUnion* u : *unions) {
            if (!u) continue;
            u->ValidateItems();
            if (std::find(u->ItemIDs.begin(), u->ItemIDs.end(), morph->GetID()) == u->ItemIDs.end()) continue;
            u->Strength = morph->Strength;
            u->CopyParametersToAllItems();
        }
        QOREvents_PushEvent(441);   // the Manager's strength fields
    };
    faceloom.AddToolUndoNode = [](TKSN_Tool* tool, TKSN_Thingy* payload) {
        TKSN_Undo_Node* node = Project ? Project->CreateUndoNode(nullptr, KSN_UNDO_TOOL_SETTINGS, 1, 0) : nullptr;
        if (!node) return false;
        node->Payload = payload;
        node->Tool = tool;
        // With no morph to record (a Reset of the values alone) this node
        // opens the step, and a new step leaves nothing to redo.
        Project->EmptyRedoStack();
        Project->AddUndoNode(node);
        return true;
    };
    faceloom.OnShapeChanged = [](TKSN_Object* object) {
        if (Project && object) Project->OnShapeChanged(object, true, true);
    };
    faceloom.FindDeformer = [](bool (*test)(TKSN_Tool*)) -> TKSN_Tool* {
        if (!App || !App->deformationTools) return nullptr;
        for (TKSN_Tool* tool : *App->deformationTools)
            if (tool && test(tool)) return tool;
        return nullptr;
    };
    faceloom.FileSelectionsAsShown = []() {
        if (!Project) return;
        Project->CreateUnionsFromMissingSelections();
        Project->CleanupMeshSelectionGroupings();
    };
    faceloom.SelectionPresetTree = []() -> TKSN_TreeGroup* { return Project ? Project->SelectionUnions : nullptr; };
    KSN_SetFaceloomProjectHooks(faceloom);
}
