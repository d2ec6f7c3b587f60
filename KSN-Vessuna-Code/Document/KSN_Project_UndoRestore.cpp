// Restoring one undo node of a step, by kind. The inverse is always recorded
// before the document changes, so it holds the state about to be replaced.
// A node whose object, mesh, payload or target is gone restores nothing.
#include "KSN_Project.h"

#include "KSN_Application.h"
#include "KSN_Layer.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_PolygonLayer.h"
#include "KSN_SculptUndo.h"
#include "KSN_SubDMesh_Bake.h"
#include "KSN_Undo.h"
#include "KSN_Union.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"

#include <algorithm>
#include <iterator>
#include <cstring>
#include <memory>

namespace {

constexpr int kRedrawCommand = 147;
constexpr int kRefreshInterfaceCommand = 432;
constexpr int kRefreshLayerWindowCommand = 436;
constexpr int kMaterialsChangedCommand = 441;
constexpr int kShowManagerCommand = 10;
constexpr int kMorphsChangedCommand = 439;

// The kinds' own texts: undoing, redoing.
constexpr int kSelectionTexts[2] = {824, 977};
constexpr int kDeformationTexts[2] = {826, 979};
constexpr int kPaintTexts[2] = {823, 976};
constexpr int kMapEditTexts[2] = {822, 975};
constexpr int kMapAssignmentTexts[2] = {821, 974};
constexpr int kModelText = 825;

template <class T>
T* ThingyAs(uint32_t id)
{
    return id && id != KSN_UNDO_NO_OBJECT ? dynamic_cast<T*>(__GetThingyFromID(id)) : nullptr;
}

void PrintWhenDue(bool& due, bool undoing, const int (&texts)[2])
{
    if (!due) return;
    due = false;
    OS.PrintMessageNoRepeat("%s", Lang.GetText(undoing ? texts[0] : texts[1]));
}

void PushInterfaceRefresh()
{
    QOREvents_PushEvent(kRedrawCommand);
    QOREvents_PushEvent(kRefreshInterfaceCommand);
}

// The snapshot's arrays back into the mesh (geometry bracket open).
void RestoreSnapshotArrays(TKSN_Undo_Node_Model& model, TKSN_Mesh* mesh, TKSN_Object* object)
{
    const char* objectName = object ? object->GetName() : "";
    mesh->symmetryOffset = model.SymmetryOffset;
    mesh->SetVertexCount(model.VertexCount);
    if (!model.BaseVertices.GetData(mesh->baseVertices, 3 * mesh->GetVCount()))
        OS.WarningMessage("Error getting base vertices in undo for %s", objectName);
    // The rebuild's normal pass goes over the visible vertices only, and a
    // welded copy is never one: it, like any vertex the pass leaves out,
    // would keep the zeroes of the grown array or the normal the edited
    // mesh left at its index. The pass then writes those it reaches again.
    if (model.VertexNormals.Count == 3 * mesh->GetVCount() && mesh->vertexNormals &&
        !model.VertexNormals.GetData(mesh->vertexNormals, 3 * mesh->GetVCount()))
        OS.WarningMessage("Error getting vertex normals in undo for %s", objectName);
    mesh->SetTVertexCount(model.TVertexCount);
    if (!model.TextureVertices.GetData(mesh->tVertices, 2 * mesh->GetTVCount()))
        OS.WarningMessage("Error getting texture vertices in undo for %s", objectName);
    mesh->SetPolygonCount(model.PolygonCount);
    for (int p = 0; model.Polygons && p < mesh->GetPCount(); ++p) mesh->Polygons[p].Copy(&model.Polygons[p]);
    // Before the bracket ends, so that the tables it builds follow the weld.
    mesh->Welded = model.Welded;
    if (const int32_t* masters = model.GetWeldMasters())
        for (int v = 0; v < mesh->GetVCount() && v < model.VertexCount; ++v)
            mesh->VertexInfo[v].WeldMaster = masters[v] >= 0 && masters[v] < mesh->GetVCount() ? masters[v] : v;

    for (TKSN_Undo_Node_Model_SelectionNode* entry : model.ChangedSelectionList) {
        auto* selection = ThingyAs<TKSN_Selection>(entry->ID);
        if (!selection) continue;
        mesh->BeginUsingSelection(selection);
        const bool wasCompressed = selection->IsCompressed();
        selection->Expand();
        selection->SetVCount(selection->GetSelectionType() == eSelectionType_Polygon ? mesh->GetPCount()
                                                                                      : mesh->GetVCount());
        const int count = std::min(selection->GetVCount(), entry->Count);
        if (!entry->GetData(selection->GetPointerToExpandedArray(), count))
            OS.WarningMessage("Error getting selection values in undo for %s", selection->GetName());
        if (wasCompressed) selection->Compress();
        mesh->EndUsingSelection(selection);
    }

    for (TKSN_Undo_Node_Model_MorphNode* entry : model.ChangedMorphList) {
        auto* morph = ThingyAs<TKSN_Morph>(entry->ID);
        if (!morph) continue;
        mesh->BeginUsingMorph(morph);
        morph->SetVCount(mesh->GetVCount());
        const bool wasCompressed = morph->IsCompressed();
        morph->Expand();
        const int count = std::min(3 * mesh->GetVCount(), entry->Count);
        if (!entry->GetData(morph->GetPointerToExpandedArray(), count))
            OS.WarningMessage("Error getting morph deltas in undo for %s", morph->GetName());
        if (wasCompressed) morph->Compress();
        morph->OnChanged();
        mesh->EndUsingMorph(morph);
    }
}

// A restored material's channels show the map sources they showed when it
// was recorded: the binding the copy names may have been deleted by the map
// clean-up since, so it is looked up (or made again) by its source. A source
// deleted meanwhile leaves the channel without a map.
void RebindChannels(TKSN_Mesh* mesh, TQORMaterial* material, const std::vector<uint32_t>* sources)
{
    if (!sources || !Project) return;
    size_t k = 0;
    for (TQORMaterialChannel* channel : material->ArbChannels) {
        const uint32_t sourceID = k < sources->size() ? (*sources)[k] : 0u;
        ++k;
        if (!channel) continue;
        auto* source = ThingyAs<TQORMaterialMapSource>(sourceID);
        TQORMaterialMap* binding = source ? Project->GetMapFromSource(mesh, source, true) : nullptr;
        channel->SetMapID(binding ? int(binding->GetID()) : 0);
    }
}

} // namespace

void TKSN_Project::RestoreUndoNode(TKSN_Undo_Node& node, TKSN_Object* object, bool undoing, bool due,
                                   int32_t& undoneModelStep, bool& modelUndone,
                                   std::vector<uint32_t>& levelsToBuild)
{
    TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    auto recordInverse = [&](TKSN_Object* of, int kind, int mode) -> TKSN_Undo_Node* {
        if (!undoing) return SetupCurrentUndo(of, kind, mode, node.Message, true);
        TKSN_Undo_Node* inverse = CreateUndoNode(of, kind, mode, 0);
        AddUndoRedoNode(RedoList, inverse);
        if (inverse) inverse->SetMessage(node.Message);
        return inverse;
    };
    TKSN_Undo_Node*& other = undoing ? RedoList : UndoList;
    // An inverse whose payload is filled after it is made: filled first,
    // then listed, so the undo limit weighs it as it is. fill is called also
    // when no inverse is made (recording off), with null.
    auto recordFilledInverse = [&](TKSN_Object* of, int kind, int mode, const auto& fill) -> TKSN_Undo_Node* {
        std::unique_ptr<TKSN_Undo_Node> inverse(CreateUndoNode(of, kind, mode, 0));
        fill(inverse.get());
        if (!inverse) return nullptr;
        if (inverse->Payload)
            inverse->Size = int32_t(std::min<uint64_t>(inverse->Payload->GetApproximateSize(), INT32_MAX));
        inverse->SetMessage(node.Message);
        TKSN_Undo_Node* listed = inverse.release();
        AddUndoRedoNode(other, listed);
        return listed;
    };
    // What is hidden or locked changes, no shape: the levels stay.
    auto afterLayerChange = [&] {
        UpdateLockedLayers();
        UpdateVisibleLayers();
        OnShapeChanged(true, true, true);
    };

    switch (node.Kind) {
    case KSN_UNDO_HEADER:
        recordInverse(nullptr, KSN_UNDO_HEADER, 0);
        break;

    case KSN_UNDO_SELECTION: {
        auto* selection = dynamic_cast<TKSN_Selection*>(node.Payload);
        if (selection && mesh) {
            PrintWhenDue(due, undoing, kSelectionTexts);
            recordInverse(object, KSN_UNDO_SELECTION, 0);
            selection->SetScriptStamp(selection->GetSelectionType() == eSelectionType_Polygon
                                          ? mesh->PolygonScriptCount
                                          : mesh->VertexScriptCount);
            ApplyPresetSelection(mesh, selection, false);
        }
        AfterFullSelection(false);
        break;
    }

    case KSN_UNDO_DEFORMATION: {
        auto* payload = dynamic_cast<TKSN_Morph*>(node.Payload);
        TKSN_Morph* target = payload ? ThingyAs<TKSN_Morph>(uint32_t(payload->GetCopiedFromID())) : nullptr;
        if (payload && target && mesh) {
            PrintWhenDue(due, undoing, kDeformationTexts);
            // The inverse captures the current morph, so the target is made current first.
            mesh->SetCurrentMorph(target);
            TKSN_Undo_Node* inverse = recordInverse(object, KSN_UNDO_DEFORMATION, 0);
            // On the modelling tab the current morph is always the base
            // vertices; an ordinary target is then captured by itself.
            auto* captured = inverse ? dynamic_cast<TKSN_Morph*>(inverse->Payload) : nullptr;
            if (captured && captured->GetCopiedFromID() != int32_t(target->GetID())) {
                mesh->BeginUsingMorph(target);
                captured->Copy(target);
                mesh->EndUsingMorph(target);
                captured->NotInUse("Undo-Redo");
            }
            target->SetScriptStamp(mesh->VertexScriptCount);
            payload->SetScriptStamp(mesh->VertexScriptCount);
            mesh->BeginUsingMorph(target);
            payload->IsInUse("Undo-Redo");
            if (target == mesh->BaseVerticesMorph) {
                const int count = mesh->GetVCount();
                if (count > 0 && count == payload->GetVCount())
                    std::memcpy(mesh->baseVertices, payload->GetVertex(0), size_t(3 * count) * sizeof(float));
                mesh->SymmetryStarted = false;
                InvalidateAffectedObjectsStencil();
                SetActiveSymmetryMapForMesh(mesh);
            } else {
                target->Copy(payload);
                target->OnChanged();
            }
            mesh->EndUsingMorph(target);
            mesh->SetCurrentMorph(target);
        }
        if (mesh && KSN_DropSubDsToBuildAgain(mesh)) levelsToBuild.push_back(object->GetID());
        if (mesh) OnShapeChanged(mesh->GetOwnerObject(), true, true);
        break;
    }

    case KSN_UNDO_PAINT: {
        if (auto* paint = dynamic_cast<TKSN_Undo_Node_Paint*>(node.Payload)) {
            PrintWhenDue(due, undoing, kPaintTexts);
            // The swap fills the inverse block by block; it is listed once
            // full, so the undo limit weighs the pixels it holds.
            recordFilledInverse(nullptr, KSN_UNDO_PAINT, 3, [&](TKSN_Undo_Node* inverse) {
                auto* inversePaint = inverse ? dynamic_cast<TKSN_Undo_Node_Paint*>(inverse->Payload) : nullptr;
                for (TKSN_Undo_Node_Paint_Map* record : paint->Maps) {
                    auto* map = ThingyAs<TQORMaterialMapSource>(record->MapSourceID);
                    if (!map) continue;
                    OS.DoProgress();
                    TKSN_Undo_Node_Paint_Map* counterpart = nullptr;
                    if (inversePaint) {
                        counterpart = new TKSN_Undo_Node_Paint_Map;
                        counterpart->MapSourceID = record->MapSourceID;
                        counterpart->LayerDataID = record->LayerDataID;
                        inversePaint->Maps.Add(counterpart);
                    }
                    UndoRedoPaintStroke(record, map, counterpart);
                }
            });
        }
        OnAllViewportsChanged();
        break;
    }

    case KSN_UNDO_TRANSFORM:
        if (mesh) {
            // A transform has no inverse, so nothing of its step may stay to
            // redo: a redo of the step's selection alone, or of a later step
            // on the untransformed object, would give a document that never
            // was. The step goes the way of an undone modelling step.
            if (undoing) {
                undoneModelStep = node.StepNumber;
                modelUndone = true;
            }
            std::memcpy(mesh->Transform_Pos, node.TransformPosition, sizeof(node.TransformPosition));
            std::memcpy(mesh->Transform_Scale, node.TransformScale, sizeof(node.TransformScale));
            std::memcpy(mesh->RotationMatrix, node.TransformRotation, sizeof(node.TransformRotation));
            mesh->GenerateTotalMatrix();
            if (KSN_DropSubDsToBuildAgain(mesh)) levelsToBuild.push_back(object->GetID());
            OnShapeChanged(object, true, true);
        }
        break;

    case KSN_UNDO_MAP_EDIT: {
        auto* payload = dynamic_cast<TQORMaterialMapSource*>(node.Payload);
        TQORMaterialMapSource* target = payload ? ThingyAs<TQORMaterialMapSource>(payload->GetCopiedFromID()) : nullptr;
        if (!payload || !target) break;
        OS.DoProgress();
        PrintWhenDue(due, undoing, kMapEditTexts);
        if (undoing)
            SetupRedoForMapEdit(target);
        else
            SetupUndoForMapEdit(target, true);
        target->Copy(payload);
        target->GetAlphaMask().Copy(&payload->GetAlphaMask());
        TQORMaterialMapSource* shown = target;
        std::unique_ptr<TQORNewStaticList<TQORMaterialMapSource*>> maps(GetMapList());
        for (TQORMaterialMapSource* map : *maps) {
            if (!map) continue;
            TKSN_LayerIDIterator begin, end;
            map->GetRawLayerDataIterators(begin, end);
            if (std::any_of(begin, end, [&](const auto& entry) { return entry.second == target->GetID(); })) {
                shown = map;
                break;
            }
        }
        if (shown != target) shown->InvalidateResolvedMap();
        OnWholeMapChanged(shown);
        OnMapTopologyChanged();
        OS.DoProgress();
        PushInterfaceRefresh();
        break;
    }

    case KSN_UNDO_MAP_CREATION:
        // The map is deleted, not kept for a redo: the step cannot be redone,
        // as a model step cannot. Redone without it, the step's map
        // assignments would unbind the channels the map had replaced.
        if (undoing) undoneModelStep = node.StepNumber;
        if (auto* map = ThingyAs<TQORMaterialMapSource>(node.MapID)) {
            DeleteThingy(Maps, map);
            OnMapTopologyChanged();
        }
        break;

    case KSN_UNDO_MAP_ASSIGNMENTS: {
        PrintWhenDue(due, undoing, kMapAssignmentTexts);
        SetupUndoRedoForMapAssignments(object, other, node.Message);
        auto* payload = dynamic_cast<TKSN_MapAssignments*>(node.Payload);
        if (!payload || !mesh) break;
        for (TKSN_MapAssignmentNode* entry : payload->Nodes) {
            if (!entry->MaterialName || !entry->ChannelName) continue;
            OS.DoProgress();
            TQORMaterial* material = mesh->FindMaterial(entry->MaterialName);
            TQORMaterialChannel* channel = material ? material->GetChannelFromName(entry->ChannelName) : nullptr;
            if (!channel) continue;
            // The channel gets back the map it showed. With map layers the
            // content is the current layer's image, which no channel shows:
            // bound to it, the channel would lose its map from the Maps tab
            // and show one layer's pixels instead of the whole map.
            auto* source = ThingyAs<TQORMaterialMapSource>(entry->MapSourceID);
            TQORMaterialMap* binding = source ? GetMapFromSource(mesh, source, true) : nullptr;
            channel->SetMapID(binding ? int(binding->GetID()) : 0);
        }
        OnMapTopologyChanged();
        PushInterfaceRefresh();
        break;
    }

    case KSN_UNDO_TILING: {
        // A tiling node has no text of its own: without a message it prints nothing.
        SetupUndoRedoForTiling(other, node.Message);
        auto* tiling = dynamic_cast<TKSN_Tiling_UndoNode*>(node.Payload);
        if (!tiling) break;
        std::copy(std::begin(tiling->TileRotationMatrix), std::end(tiling->TileRotationMatrix), TileRotationMatrix);
        std::copy(std::begin(tiling->TileCentre), std::end(tiling->TileCentre), TileCentre);
        BrushTilingStyle = tiling->BrushTilingStyle;
        SetTileWidth(tiling->TileWidth);
        SetTileHeight(tiling->TileHeight);
        if (TileRepeat != tiling->TileRepeat) InvalidateTiledPixels();
        TileRepeat = tiling->TileRepeat;
        AutoAlignTilingWithViewport = tiling->AutoAlignTilingWithViewport;
        PushInterfaceRefresh();
        break;
    }

    case KSN_UNDO_MODEL:
    case KSN_UNDO_WELD: {
        auto* model = dynamic_cast<TKSN_Undo_Node_Model*>(node.Payload);
        if (!model) break;
        model->PopDataFromVirtualMemory();
        if (due) OS.PrintMessageNoRepeat("%s", Lang.GetText(kModelText));
        // A weld renumbers nothing, so the mesh it replaces is the step that
        // Redo (or Undo again) puts back; a modelling step has no inverse.
        const bool weld = node.Kind == KSN_UNDO_WELD;
        if (undoing && !weld) {
            undoneModelStep = node.StepNumber;
            modelUndone = true;
        }
        if (!mesh) break;
        if (weld)
            recordFilledInverse(object, KSN_UNDO_WELD, node.Mode, [&](TKSN_Undo_Node* inverse) {
                auto* into = inverse ? dynamic_cast<TKSN_Undo_Node_Model*>(inverse->Payload) : nullptr;
                KSN_SnapshotMeshForUndo(into, mesh, mesh->GetVCount(), mesh->GetTVCount(), mesh->GetPCount(),
                                        mesh->symmetryOffset);
            });
        mesh->BeginEditGeometry(nullptr);
        RestoreSnapshotArrays(*model, mesh, object);
        // The snapshot keeps no map of an unwelded mesh, whose every vertex
        // is its own master (the weld leaves the entries it does not set).
        if (weld && !model->Welded)
            for (int v = 0; v < mesh->GetVCount(); ++v) mesh->VertexInfo[v].WeldMaster = v;
        EnforceMorphAndSelectionSizes(mesh);
        // The snapshot is the mesh as it was, degenerate polygons and unused
        // texture vertices included: cleaning it would lose them for good.
        mesh->EndEditGeometry(false, false);
        if (App) App->SetSelectionType(eSelectionType(model->SelectionType));
        const bool perVertex = model->SelectionType == eSelectionType_Vertex;
        const bool weighted = perVertex || model->SelectionType == eSelectionType_Polygon;
        if (weighted) {
            const int count = std::min(model->SelectionValues.Count, perVertex ? mesh->GetVCount() : mesh->GetPCount());
            const float* values = model->SelectionValues.GetDataArray();
            for (int i = 0; values && i < count; ++i) {
                const float weight = std::clamp(values[i], 0.0f, 1.0f);
                if (perVertex)
                    mesh->VertexInfo[i].Select = weight;
                else
                    mesh->Polygons[i].Select = weight;
            }
        }
        // Levels built on the edited mesh are of no use, and the snapshot's
        // are built again once the step is back: dropped quietly, not with
        // the request to build them again that the shape change makes.
        if (model->HadSubDs) {
            mesh->DestroyAllSubDs();
            levelsToBuild.push_back(object->GetID());
        }
        // Only this mesh changed shape: reported for every object, the
        // change would drop the levels of objects the step never touched.
        UpdateLockedLayers();
        UpdateVisibleLayers();
        OnShapeChanged(object, true, true);
        // The snapshot holds the weights of one type only, and its paged-out
        // polygons no longer carry theirs: the other type is derived again,
        // once the layers have set which items are hidden or locked. Derived
        // from the snapshot's own flags, a polygon its layer no longer hides
        // would keep weight 0, and the next rebuild would change it outside
        // any step.
        if (weighted) mesh->AfterFullSelection();
        // The Manager's rows count the object's vertices, polygons and
        // texture vertices: the modeller refreshed them after the change, so
        // the undo must too, or they go on counting the undone geometry.
        QOREvents_PushEvent(kMaterialsChangedCommand);
        break;
    }

    case KSN_UNDO_MORPH_STRENGTHS: {
        TKSN_Undo_Node* inverse = recordInverse(object, KSN_UNDO_MORPH_STRENGTHS, 0);
        auto* payload = dynamic_cast<TKSN_MorphStrengthUndoNodeList*>(node.Payload);
        if (!payload) break;
        // The inverse holds the unions this step changes, no others.
        if (auto* back = inverse ? dynamic_cast<TKSN_MorphStrengthUndoNodeList*>(inverse->Payload) : nullptr)
            for (int i = back->Count() - 1; i >= 0; --i) {
                const uint32_t id = (*back)[i].ID;
                if (std::none_of(payload->begin(), payload->end(),
                                 [id](const TKSN_MorphStrengthUndoNode& r) { return r.ID == id; }))
                    back->Delete(i);
            }
        for (const TKSN_MorphStrengthUndoNode& record : *payload) {
            if (record.ID == 0) continue;
            if (auto* morph = ThingyAs<TKSN_Morph>(record.ID)) morph->Strength = record.Strength;
            if (auto* morphUnion = ThingyAs<TKSN_MorphUnion>(record.ID)) {
                morphUnion->Strength = record.Strength;
                morphUnion->CopyParametersToAllItems();
            }
        }
        // The dial dropped the levels of the shapes it changed; the step
        // given back shows their sculpt again.
        if (std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects{GetObjectList()})
            for (TKSN_Object* o : *objects)
                if (o && o->Mesh && CanAffectObject(o) && KSN_DropSubDsToBuildAgain(o->Mesh.get()))
                    levelsToBuild.push_back(o->GetID());
        OnShapeChanged(true, true);
        break;
    }

    case KSN_UNDO_LAYER_ASSIGNMENTS: {
        recordInverse(object, KSN_UNDO_LAYER_ASSIGNMENTS, 0);
        auto* payload = dynamic_cast<TKSN_LayerUndoNode*>(node.Payload);
        if (mesh && payload) {
            payload->PopDataFromVirtualMemory();
            if (payload->Count > 0 && payload->Count == mesh->GetPCount() && payload->Values)
                for (int p = 0; p < payload->Count; ++p) mesh->Polygons[p].LayerFlags = uint32_t(payload->Values[p]);
            afterLayerChange();
        }
        break;
    }

    case KSN_UNDO_LAYER_STATES: {
        recordInverse(nullptr, KSN_UNDO_LAYER_STATES, 0);
        if (auto* payload = dynamic_cast<TKSN_LayerStateUndoNode*>(node.Payload)) {
            int current = 0;
            for (int n = 0; n < KSN_POLYGON_LAYER_COUNT; ++n)
                if (PolygonLayers[n]) {
                    PolygonLayers[n]->Copy(&payload->Layers[n]);
                    PolygonLayers[n]->multiSelected = payload->Layers[n].multiSelected;
                    if (payload->Layers[n].current) current = n;
                }
            ChangeLayer(current, false);
            QOREvents_PushEvent(kRefreshLayerWindowCommand);
            afterLayerChange();
        }
        break;
    }

    case KSN_UNDO_MATERIAL_ASSIGNMENTS:
    case KSN_UNDO_GROUP_ASSIGNMENTS: {
        const bool materials = node.Kind == KSN_UNDO_MATERIAL_ASSIGNMENTS;
        recordInverse(object, node.Kind, 0);
        auto* payload = dynamic_cast<TKSN_LayerUndoNode*>(node.Payload);
        if (mesh && payload) {
            payload->PopDataFromVirtualMemory();
            if (payload->Count > 0 && payload->Count == mesh->GetPCount() && payload->Values)
                for (int p = 0; p < payload->Count; ++p) {
                    if (materials)
                        mesh->Polygons[p].Material = int16_t(payload->Values[p]);
                    else
                        mesh->Polygons[p].Group = int16_t(payload->Values[p]);
                }
            // The group vertex maps are derived from the polygons' groups;
            // the figure exports read them as they stand.
            if (!materials) mesh->ResolveGroupVertexMaps();
            OnAllViewportsChanged();
        }
        break;
    }

    case KSN_UNDO_MATERIAL_STATES: {
        if (!object) break;
        recordInverse(object, KSN_UNDO_MATERIAL_STATES, 0);
        auto* payload = dynamic_cast<TKSN_MaterialStateUndoNode*>(node.Payload);
        if (!payload || !mesh || !mesh->Materials) break;
        mesh->Materials->Empty();
        for (int i = 0; i < payload->Count; ++i) {
            TQORMaterial* material = KSN_NewMaterial("");
            material->CopyWithChannelFlags(payload->Materials[i]);
            RebindChannels(mesh, material, size_t(i) < payload->ChannelSources.size() ? &payload->ChannelSources[size_t(i)] : nullptr);
            material->CacheChannels();
            mesh->Materials->AddItem(material);
        }
        QOREvents_PushEvent(kMaterialsChangedCommand);
        OnAllViewportsChanged();
        break;
    }

    case KSN_UNDO_GROUP_STATES: {
        if (!object) break;
        recordInverse(object, KSN_UNDO_GROUP_STATES, 0);
        auto* payload = dynamic_cast<TKSN_GroupStateUndoNode*>(node.Payload);
        if (!payload || !mesh || !mesh->Groups2) break;
        mesh->Groups2->Empty();
        for (int i = 0; i < payload->Count; ++i) {
            auto* group = new TQORGroup2;
            group->SetName("%s", payload->Groups[i]->GetName());
            group->multiSelected = payload->Groups[i]->multiSelected;
            group->Index = i;
            mesh->Groups2->AddItem(group);
        }
        mesh->ResolveGroupVertexMaps();
        QOREvents_PushEvent(kMaterialsChangedCommand);
        OnAllViewportsChanged();
        break;
    }

    case KSN_UNDO_SCULPT: {
        auto* state = dynamic_cast<TKSN_SculptUndoNode*>(node.Payload);
        if (!state || !mesh) break;
        // The inverse holds what this restore replaces: the layer's data of
        // the recorded size, whatever level the mesh shows now.
        recordFilledInverse(object, KSN_UNDO_SCULPT, 0, [&](TKSN_Undo_Node* inverse) {
            if (auto* captured = inverse ? dynamic_cast<TKSN_SculptUndoNode*>(inverse->Payload) : nullptr)
                KSN_CaptureSculptStateLike(mesh, *state, *captured);
        });
        KSN_RestoreSculptState(mesh, *state);
        OnAllViewportsChanged();
        break;
    }

    case KSN_UNDO_MORPH_CREATION: {
        auto* payload = dynamic_cast<TKSN_MorphCreationUndoNode*>(node.Payload);
        if (!payload) break;
        const bool held = std::any_of(payload->Items.begin(), payload->Items.end(),
                                      [](const TKSN_MorphCreationUndoNode::TItem& item) { return item.Held; });
        std::vector<uint32_t> owners;
        recordFilledInverse(nullptr, KSN_UNDO_MORPH_CREATION, node.Mode, [&](TKSN_Undo_Node* inverse) {
            auto* into = inverse ? dynamic_cast<TKSN_MorphCreationUndoNode*>(inverse->Payload) : nullptr;
            if (held)
                payload->PutBack(into, owners);
            else
                payload->TakeOut(into, owners);
        });
        for (uint32_t id : owners) {
            auto* owner = ThingyAs<TKSN_Object>(id);
            if (!owner || !owner->Mesh) continue;
            if (KSN_DropSubDsToBuildAgain(owner->Mesh.get())) levelsToBuild.push_back(id);
            OnShapeChanged(owner, true, true);
        }
        QOREvents_PushEvent(kShowManagerCommand);
        QOREvents_PushEvent(kMorphsChangedCommand);
        break;
    }

    case KSN_UNDO_MORPH_LIMITS: {
        auto* payload = dynamic_cast<TKSN_MorphLimitsUndoNode*>(node.Payload);
        if (!payload) break;
        recordFilledInverse(nullptr, KSN_UNDO_MORPH_LIMITS, node.Mode, [&](TKSN_Undo_Node* inverse) {
            auto* into = inverse ? dynamic_cast<TKSN_MorphLimitsUndoNode*>(inverse->Payload) : nullptr;
            if (!into) return;
            std::vector<uint32_t> ids;
            for (const TKSN_MorphLimitsUndoNode::TRecord& record : payload->Records) ids.push_back(record.ID);
            into->Capture(ids);
        });
        std::vector<TKSN_Object*> moved;
        for (const TKSN_MorphLimitsUndoNode::TRecord& record : payload->Records) {
            if (auto* u = ThingyAs<TKSN_MorphUnion>(record.ID)) {
                u->MinStrength = record.MinStrength;
                u->MaxStrength = record.MaxStrength;
                u->Strength = record.Strength;
                continue;
            }
            auto* morph = ThingyAs<TKSN_Morph>(record.ID);
            if (!morph) continue;
            const bool shapes = morph->Strength != record.Strength;
            morph->MinStrength = record.MinStrength;
            morph->MaxStrength = record.MaxStrength;
            morph->Strength = record.Strength;
            auto* owner = ThingyAs<TKSN_Mesh>(morph->GetOwnerID());
            TKSN_Object* o = owner ? owner->GetOwnerObject() : nullptr;
            if (shapes && o && std::find(moved.begin(), moved.end(), o) == moved.end()) moved.push_back(o);
        }
        for (TKSN_Object* o : moved) {
            if (KSN_DropSubDsToBuildAgain(o->Mesh.get())) levelsToBuild.push_back(o->GetID());
            OnShapeChanged(o, true, true);
        }
        QOREvents_PushEvent(kMorphsChangedCommand);
        break;
    }

    default:
        break;
    }
}
