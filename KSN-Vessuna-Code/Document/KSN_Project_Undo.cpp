// The undo and redo lists: recording a change as nodes, the undo limit, the
// idle pass that drops useless nodes and parks their data, and taking a step
// back or forward.
//
// Undoing a step consumes its nodes newest first. For each node the state it
// would overwrite is first recorded as a node of the same kind on the other
// list (the inverse), then the node's state is put back and the node is
// deleted, so redoing the inverse step brings the whole step back. Kinds
// without inverse (transform, map creation, modelling) cannot be redone.
//
// Index:
//   [SECTION] Helpers
//   [SECTION] Recording
//   [SECTION] Named recorders
//   [SECTION] Emptying and trimming
//   [SECTION] Idle pass
//   [SECTION] Undo and redo
#include "KSN_Project.h"

#include "KSN_Application.h"
#include "KSN_Faceloom.h"
#include "KSN_Layer.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_PolygonLayer.h"
#include "KSN_SculptUndo.h"
#include "KSN_SubDMesh_Bake.h"
#include "KSN_Undo.h"
#include "KSN_Union.h"
#include "OS.h"
#include "QORLanguage.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"
#include "QORMemory.h"
#include "QORString.h"
#include "QORTimer.h"
#include "QORVirtualMemory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// ============================================================================
// [SECTION] Helpers
// ============================================================================

namespace {

constexpr int kUndoingText = 812, kRedoingText = 980;
constexpr int kNothingToUndoText = 295, kNothingToRedoText = 379;
constexpr int kUndoDisabledText = 1028;
constexpr int kCreatedMorphText = 1329;   // "Created the morph \"%s\""

template <class T>
T* ThingyAs(uint32_t id)
{
    return id && id != KSN_UNDO_NO_OBJECT ? dynamic_cast<T*>(__GetThingyFromID(id)) : nullptr;
}

char* CopyName(const char* name)
{
    const size_t length = name ? std::strlen(name) : 0;
    auto* copy = static_cast<char*>(QORalloc(length + 1));
    if (length) std::memcpy(copy, name, length);
    copy[length] = '\0';
    return copy;
}

// The materials of the mesh's list in order, up to the first entry that is
// not a material.
std::vector<TQORMaterial*> MaterialsOf(TKSN_Mesh* mesh)
{
    std::vector<TQORMaterial*> materials;
    if (!mesh || !mesh->Materials) return materials;
    for (int i = 0; i < mesh->Materials->GetItemCount(); ++i) {
        TQORMaterial* material = KSN_MaterialFromThingy(mesh->Materials->GetItem(i));
        if (!material) break;
        materials.push_back(material);
    }
    return materials;
}

std::vector<TQORGroup2*> GroupsOf(TKSN_Mesh* mesh)
{
    std::vector<TQORGroup2*> groups;
    if (!mesh || !mesh->Groups2) return groups;
    for (int i = 0; i < mesh->Groups2->GetItemCount(); ++i) {
        TQORGroup2* group = mesh->Groups2->GetItemAs(i);
        if (!group) break;
        groups.push_back(group);
    }
    return groups;
}

// One value per polygon, taken by get.
template <class F>
TKSN_LayerUndoNode* CapturePolygonValues(TKSN_Mesh* mesh, F&& get)
{
    auto* payload = new TKSN_LayerUndoNode;
    payload->Count = mesh->GetPCount();
    if (payload->Count > 0) {
        payload->Values = static_cast<int32_t*>(QORalloc(uint64_t(payload->Count) * 4u));
        for (int p = 0; p < payload->Count; ++p) payload->Values[p] = get(p);
    }
    return payload;
}

// Ends the progress indication whatever way the operation ends.
struct TProgressScope {
    TProgressScope() { OS.InProgress(); }
    ~TProgressScope() { OS.NotInProgress(); }
    TProgressScope(const TProgressScope&) = delete;
    TProgressScope& operator=(const TProgressScope&) = delete;
};

} // namespace

uint64_t TKSN_Project::GetUndoLimitBytes(int undoLimit)
{
    return undoLimit > 0 ? uint64_t(undoLimit) * 1048576u : 0u;
}

// ============================================================================
// [SECTION] Recording
// ============================================================================

TKSN_Undo_Node* TKSN_Project::CreateUndoNode(TKSN_Object* object, int kind, int mode, int /*unused*/)
{
    if (!App || App->undoLimit <= 0 || kind < 1000) return nullptr;
    auto node = std::make_unique<TKSN_Undo_Node>();
    node->Kind = kind;
    node->Mode = mode == -1 ? GetMode() : mode;
    TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;

    switch (kind) {
    case KSN_UNDO_HEADER:
        node->Payload = new TKSN_Thingy;
        break;
    case KSN_UNDO_SELECTION:
        if (mesh) {
            auto* selection = new TKSN_Selection(mesh->GetVCount(), mesh->GetID());
            node->Payload = selection;
            mesh->StoreCurrentSelectionValues(selection, false);
            selection->NotInUse("Undo-Redo");
        }
        break;
    case KSN_UNDO_DEFORMATION:
        if (mesh) {
            TKSN_Morph* current = mesh->GetCurrentMorph();
            if (!current) return nullptr;
            TKSN_Morph* copy = mesh->CreateMorph(nullptr);
            node->Payload = copy;
            if (current == mesh->BaseVerticesMorph) {
                copy->reservedValue = int32_t(current->GetID());
                copy->SetVCount(mesh->GetVCount());
                if (mesh->GetVCount() > 0)
                    mesh->GetBaseVertexArray(copy->GetPointerToExpandedArray(), mesh->GetVCount());
            } else {
                mesh->BeginUsingMorph(current);
                copy->Copy(current);
                mesh->EndUsingMorph(current);
            }
            copy->NotInUse("Undo-Redo");
        }
        break;
    case KSN_UNDO_PAINT:
        node->Payload = new TKSN_Undo_Node_Paint;
        break;
    case KSN_UNDO_TRANSFORM:
        if (mesh) {
            std::memcpy(node->TransformPosition, mesh->Transform_Pos, sizeof(node->TransformPosition));
            std::memcpy(node->TransformScale, mesh->Transform_Scale, sizeof(node->TransformScale));
            std::memcpy(node->TransformRotation, mesh->RotationMatrix, sizeof(node->TransformRotation));
        }
        break;
    case KSN_UNDO_MODEL:
    case KSN_UNDO_WELD:
        node->Payload = new TKSN_Undo_Node_Model;
        break;
    case KSN_UNDO_MORPH_STRENGTHS: {
        auto* payload = new TKSN_MorphStrengthUndoNodeList;
        node->Payload = payload;
        std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(GetMorphUnionList());
        for (TKSN_MorphUnion* morphUnion : *unions)
            if (morphUnion && !morphUnion->IsBaseVertices())
                payload->Add({morphUnion->Strength, morphUnion->GetID()});
        break;
    }
    case KSN_UNDO_LAYER_ASSIGNMENTS:
        if (mesh)
            node->Payload = CapturePolygonValues(mesh, [mesh](int p) { return int32_t(mesh->GetPolyLayerFlags(p)); });
        break;
    case KSN_UNDO_LAYER_STATES: {
        auto* payload = new TKSN_LayerStateUndoNode;
        node->Payload = payload;
        // Which layer is current and which are highlighted belongs to the
        // state too: deleting or creating layers changes both, and an undo
        // that left "All Polygons" current would lose the user's place.
        for (int n = 0; n < KSN_POLYGON_LAYER_COUNT; ++n)
            if (PolygonLayers[n]) {
                payload->Layers[n].Copy(PolygonLayers[n]);
                payload->Layers[n].multiSelected = PolygonLayers[n]->multiSelected;
                payload->Layers[n].current = n == CurrentLayerIndex;
            }
        break;
    }
    case KSN_UNDO_MATERIAL_ASSIGNMENTS:
        if (mesh)
            node->Payload = CapturePolygonValues(mesh, [mesh](int p) { return int32_t(mesh->Polygons[p].Material); });
        break;
    case KSN_UNDO_GROUP_ASSIGNMENTS:
        if (mesh)
            node->Payload = CapturePolygonValues(mesh, [mesh](int p) { return int32_t(mesh->Polygons[p].Group); });
        break;
    case KSN_UNDO_MATERIAL_STATES:
        if (mesh && mesh->Materials) {
            auto* payload = new TKSN_MaterialStateUndoNode;
            node->Payload = payload;
            const int count = mesh->Materials->GetItemCount();
            payload->Count = count;
            payload->Materials = static_cast<TQORMaterial**>(QORalloc(uint64_t(std::max(count, 1)) * sizeof(void*)));
            for (int i = 0; i < count; ++i) payload->Materials[i] = new TQORMaterial;
            const std::vector<TQORMaterial*> materials = MaterialsOf(mesh);
            payload->ChannelSources.resize(size_t(count));
            for (size_t i = 0; i < materials.size(); ++i) {
                payload->Materials[i]->CopyWithChannelFlags(materials[i]);
                for (TQORMaterialChannel* channel : materials[i]->ArbChannels) {
                    auto* binding = channel ? ThingyAs<TQORMaterialMap>(channel->GetMapID()) : nullptr;
                    payload->ChannelSources[i].push_back(binding ? binding->GetMapSourceID() : 0u);
                }
            }
        }
        break;
    case KSN_UNDO_GROUP_STATES:
        if (mesh && mesh->Groups2) {
            auto* payload = new TKSN_GroupStateUndoNode;
            node->Payload = payload;
            const int count = mesh->Groups2->GetItemCount();
            payload->Count = count;
            payload->Groups = static_cast<TKSN_Thingy**>(QORalloc(uint64_t(std::max(count, 1)) * sizeof(void*)));
            for (int i = 0; i < count; ++i) payload->Groups[i] = new TKSN_Thingy;
            const std::vector<TQORGroup2*> groups = GroupsOf(mesh);
            // The highlight too: the Manager's rows show it, and Undo of a step
            // that adds groups (Layers to Polygon Groups) must not take it away.
            for (size_t i = 0; i < groups.size(); ++i) {
                payload->Groups[i]->SetName("%s", groups[i]->GetName());
                payload->Groups[i]->multiSelected = groups[i]->multiSelected;
            }
        }
        break;
    case KSN_UNDO_SCULPT:
        // Filled by whoever records it: the stroke's start state or, for an
        // inverse, the state of the layer being restored.
        node->Payload = new TKSN_SculptUndoNode;
        break;
    case KSN_UNDO_MORPH_CREATION:
        node->Payload = new TKSN_MorphCreationUndoNode;
        break;
    case KSN_UNDO_MORPH_LIMITS:
        node->Payload = new TKSN_MorphLimitsUndoNode;
        break;
    default:
        break;
    }

    if (node->Payload) node->Size = int32_t(std::min<uint64_t>(node->Payload->GetApproximateSize(), INT32_MAX));
    if (object) node->ObjectID = object->GetID();
    return node.release();
}

void TKSN_Project::AddUndoRedoNode(TKSN_Undo_Node*& list, TKSN_Undo_Node* node)
{
    if (!node) return;
    // A damaged list refuses the append (GetLast throws); the node is not leaked.
    std::unique_ptr<TKSN_Undo_Node> owned(node);
    if (!list) {
        node->Prev = node->Next = nullptr;
        list = node;
    } else {
        list->AddToEnd(node);
    }
    owned.release();
    ApplyUndoLimit(list);
}

void TKSN_Project::ApplyUndoLimit(TKSN_Undo_Node*& list)
{
    // Sizes change as payloads are compressed or filled, so they are read afresh.
    uint64_t total = 0;
    for (TKSN_Undo_Node* n = list; n; n = n->Next) {
        if (n->Payload) n->Size = int32_t(std::min<uint64_t>(n->Payload->GetApproximateSize(), INT32_MAX));
        total += uint64_t(std::max(n->Size, 0));
    }

    const uint64_t limit = GetUndoLimitBytes(App ? App->undoLimit : 0);
    while (total > limit && list) {
        const int32_t step = list->StepNumber;
        uint64_t stepSize = 0;
        TKSN_Undo_Node* after = list;
        while (after && after->StepNumber == step) {
            stepSize += uint64_t(std::max(after->Size, 0));
            after = after->Next;
        }
        if (!after) break;   // the newest step stays, however large
        while (list != after) {
            TKSN_Undo_Node* first = list;
            list = first->Next;
            delete first;
        }
        list->Prev = nullptr;
        total -= stepSize;
    }
}

TKSN_Undo_Node* TKSN_Project::SetupCurrentUndo(TKSN_Object* object, int kind, int mode, const char* message,
                                               bool keepRedo)
{
    if (!keepRedo) EmptyRedoStack();
    TKSN_Undo_Node* node = CreateUndoNode(object, kind, mode, 0);
    if (!node) return nullptr;
    AddUndoRedoNode(UndoList, node);
    if (message) node->SetMessage(message);
    return node;
}

int TKSN_Project::CountCurrentStepUndoNodes()
{
    const int32_t step = App ? App->frameCounter : 0;
    int count = 0;
    for (TKSN_Undo_Node* n = UndoList ? UndoList->GetLast() : nullptr; n && n->StepNumber == step; n = n->Prev)
        ++count;
    return count;
}

void TKSN_Project::DiscardCurrentStepUndoNodes(int kept)
{
    for (int count = CountCurrentStepUndoNodes(); count > std::max(kept, 0); --count) {
        TKSN_Undo_Node* last = UndoList->GetLast();
        if (last == UndoList) UndoList = nullptr;
        last->Unlink();
        delete last;
    }
}

// ============================================================================
// [SECTION] Named recorders
// ============================================================================

void TKSN_Project::SetupUndoForMorph(TKSN_Object* object, TKSN_Morph* morph, const char* message)
{
    TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    if (!mesh || !morph) return;
    TKSN_Morph* previous = mesh->GetCurrentMorph();
    mesh->SetCurrentMorph(morph);
    SetupCurrentUndo(object, KSN_UNDO_DEFORMATION, 1, message, false);
    mesh->SetCurrentMorph(previous);
}

void TKSN_Project::SetupUndoForMorphMixerValues(TKSN_Object* object, const char* message)
{
    SetupCurrentUndo(object, KSN_UNDO_MORPH_STRENGTHS, -1, message, true);
}

void TKSN_Project::SetupUndoForLayerAssignments(TKSN_Object* object, const char* message)
{
    SetupCurrentUndo(object, KSN_UNDO_LAYER_ASSIGNMENTS, -1, message, false);
}

void TKSN_Project::SetupUndoForLayerStates(const char* message)
{
    SetupCurrentUndo(nullptr, KSN_UNDO_LAYER_STATES, -1, message, false);
}

void TKSN_Project::SetupUndoForMaterialAssignments(TKSN_Object* object, const char* message)
{
    SetupCurrentUndo(object, KSN_UNDO_MATERIAL_ASSIGNMENTS, -1, message, false);
}

void TKSN_Project::SetupUndoForMaterialStates(TKSN_Object* object, const char* message)
{
    SetupCurrentUndo(object, KSN_UNDO_MATERIAL_STATES, -1, message, false);
}

void TKSN_Project::SetupUndoForGroupAssignments(TKSN_Object* object, const char* message)
{
    SetupCurrentUndo(object, KSN_UNDO_GROUP_ASSIGNMENTS, -1, message, false);
}

void TKSN_Project::SetupUndoForGroupStates(TKSN_Object* object, const char* message)
{
    SetupCurrentUndo(object, KSN_UNDO_GROUP_STATES, -1, message, false);
}

TKSN_Undo_Node_Model* TKSN_Project::SetupUndoForModel(TKSN_Object* object, const char* message, bool keepRedo)
{
    TKSN_Undo_Node* node = SetupCurrentUndo(object, KSN_UNDO_MODEL, 4, message, keepRedo);
    return node ? dynamic_cast<TKSN_Undo_Node_Model*>(node->Payload) : nullptr;
}

void TKSN_Project::SetupUndoForMapAssignments(TKSN_Object* object, const char* message, bool keepRedo)
{
    if (!keepRedo) EmptyRedoStack();
    SetupUndoRedoForMapAssignments(object, UndoList, message);
}

void TKSN_Project::SetupUndoRedoForMapAssignments(TKSN_Object* object, TKSN_Undo_Node*& list, const char* message)
{
    TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    if (!mesh) return;
    std::unique_ptr<TKSN_Undo_Node> node(CreateUndoNode(object, KSN_UNDO_MAP_ASSIGNMENTS, -1, 0));
    if (!node) return;
    node->SetMessage(message);
    auto* payload = new TKSN_MapAssignments;
    node->Payload = payload;
    const bool withLayers = MapLayers && !MapLayers->GetAllLayers().empty();
    for (TQORMaterial* material : MaterialsOf(mesh)) {
        for (TQORMaterialChannel* channel : material->ArbChannels) {
            if (!channel) continue;
            auto* entry = new TKSN_MapAssignmentNode;
            payload->Nodes.Add(entry);
            entry->MaterialName = CopyName(material->GetName());
            entry->ChannelName = CopyName(channel->GetName());
            auto* binding = ThingyAs<TQORMaterialMap>(channel->GetMapID());
            TQORMaterialMapSource* source = binding ? binding->GetMapSource() : nullptr;
            if (!source) continue;
            entry->MapSourceID = source->GetID();
            entry->ContentID = withLayers ? source->GetCurrentLayerDataID() : source->GetID();
        }
    }
    AddUndoRedoNode(list, node.release());
}


void TKSN_Project::DeleteLastMorphMixerUndoNodeIfNoChange()
{
    TKSN_Undo_Node* last = UndoList ? UndoList->GetLast() : nullptr;
    auto* payload = last ? dynamic_cast<TKSN_MorphStrengthUndoNodeList*>(last->Payload) : nullptr;
    if (!payload) return;

    std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(GetMorphUnionList());
    auto changed = [&](const TKSN_MorphStrengthUndoNode& record) {
        for (TKSN_MorphUnion* morphUnion : *unions)
            if (morphUnion && record.ID == morphUnion->GetID() &&
                std::abs(record.Strength - morphUnion->Strength) > 1e-30f)
                return true;
        return false;
    };
    bool anyChanged = false;
    for (const TKSN_MorphStrengthUndoNode& record : *payload) anyChanged = anyChanged || changed(record);
    if (anyChanged) {
        // The step keeps only the unions it changed, so that it goes with
        // them when they are deleted instead of staying as an Undo that
        // changes nothing.
        for (int i = payload->Count() - 1; i >= 0; --i)
            if (!changed((*payload)[i])) payload->Delete(i);
        // The step stays, and like every kept change it ends what could be redone.
        EmptyRedoStack();
        return;
    }
    if (last == UndoList) UndoList = nullptr;
    last->Unlink();
    delete last;
}

// ============================================================================
// [SECTION] Morph creation and limits
// ============================================================================

namespace {

// The tree an item of a creation step lives in: its mesh's morph tree for a
// morph, the project's union tree for a union; a stored selection and a
// selection preset (a stored preset is such a step too) likewise; null for
// anything else.
TKSN_TreeGroup* TreeOf(TKSN_Thingy* item)
{
    if (auto* morph = dynamic_cast<TKSN_Morph*>(item)) {
        auto* mesh = ThingyAs<TKSN_Mesh>(morph->GetOwnerID());
        return mesh ? mesh->MorphTree : nullptr;
    }
    if (auto* selection = dynamic_cast<TKSN_Selection*>(item)) {
        auto* mesh = ThingyAs<TKSN_Mesh>(selection->GetOwnerID());
        return mesh ? mesh->SelectionTree : nullptr;
    }
    if (!Project) return nullptr;
    if (dynamic_cast<TKSN_MorphUnion*>(item)) return Project->MorphUnions;
    return dynamic_cast<TKSN_SelectionUnion*>(item) ? Project->SelectionUnions : nullptr;
}

// Whether taking the morph out or putting it back changes its mesh's shape:
// it adds its deltas at its strength, and as the current morph it is shown.
void NoteShapeOf(TKSN_Morph* morph, bool current, std::vector<uint32_t>& owners)
{
    auto* mesh = morph ? ThingyAs<TKSN_Mesh>(morph->GetOwnerID()) : nullptr;
    TKSN_Object* object = mesh ? mesh->GetOwnerObject() : nullptr;
    if (!object || (morph->Strength == 0.0f && !current)) return;
    if (std::find(owners.begin(), owners.end(), object->GetID()) == owners.end()) owners.push_back(object->GetID());
}

// Notes in out where group holds item: a folder among its sub-folders,
// anything else among its items. False when group does not hold it.
bool NotePlace(TKSN_TreeGroup* group, TKSN_Thingy* item, TKSN_MorphCreationUndoNode::TItem& out)
{
    int index = -1;
    if (auto* folder = dynamic_cast<TKSN_TreeGroup*>(item); folder && group) {
        int at = 0;
        for (TKSN_TreeGroup* g = group->GetChild(); g && index < 0; g = g->GetNext(), ++at)
            if (g == folder) index = at;
    } else if (group && group->items) {
        index = group->items->Find(item);
    }
    if (index < 0) return false;
    out.GroupID = group->GetID();
    out.Index = index;
    return true;
}

// Takes an emptied folder out of its tree into out. A folder that still
// holds something stays: what it holds was not the step's to take.
bool TakeOutFolder(TKSN_TreeGroup* folder, TKSN_MorphCreationUndoNode::TItem& out)
{
    TKSN_TreeGroup* parent = folder->GetParent();
    if (!parent || folder->GetChild() || (folder->items && folder->items->Count() > 0)) return false;
    TKSN_TreeGroup* top = parent;
    while (top->GetParent()) top = top->GetParent();
    NotePlace(parent, folder, out);
    out.TreeID = top->GetID();
    folder->Unlink();
    return true;
}

// Makes what was current before a creation current again, where taking the
// creation out left its owner without one. Only an item in its tree: one
// held by a later deletion must not be current.
void MakeCurrentAgain(const TKSN_MorphCreationUndoNode::TCurrent& before, std::vector<uint32_t>& owners)
{
    if (before.OwnerID == 0) {
        auto* u = ThingyAs<TKSN_MorphUnion>(before.ItemID);
        if (u && Project->GetCurrentMorphUnionID() == 0 && FindGroupWhichContainsID(Project->MorphUnions, u->GetID()))
            Project->SetCurrentMorphUnion(u);
        return;
    }
    auto* mesh = ThingyAs<TKSN_Mesh>(before.OwnerID);
    auto* morph = ThingyAs<TKSN_Morph>(before.ItemID);
    if (!mesh || !morph || mesh->GetCurrentMorph() || morph->GetOwnerID() != mesh->GetID()) return;
    if (!FindGroupWhichContainsID(mesh->MorphTree, morph->GetID())) return;
    mesh->SetCurrentMorph(morph);
    NoteShapeOf(morph, true, owners);
}

// The creations KSN_SetupUndoForMorphMadeOnTheWay recorded in the frame
// Step, by payload: only nodes found on the undo list are looked at, so a
// node undone or trimmed since is simply not found.
struct TMadeOnTheWay {
    std::vector<const TKSN_Thingy*> Payloads;
    int32_t Step = 0;
    // While deferred (a stroke's first touch), the morphs wait here until
    // the stroke records its first change: a stroke that changes nothing
    // records nothing and keeps the redo list.
    bool Deferred = false;
    struct TPending {
        uint32_t MorphID = 0, MeshID = 0, CurrentBefore = 0;
    };
    std::vector<TPending> Pending;
};
TMadeOnTheWay MadeOnTheWay;

} // namespace

TKSN_MorphCreationUndoNode::~TKSN_MorphCreationUndoNode()
{
    for (TItem& item : Items) delete item.Held;
}

uint64_t TKSN_MorphCreationUndoNode::GetApproximateSize()
{
    uint64_t size = 0;
    for (TItem& item : Items)
        if (item.Held) size += item.Held->GetApproximateSize();
    return size;
}

void TKSN_MorphCreationUndoNode::TakeOut(TKSN_MorphCreationUndoNode* into, std::vector<uint32_t>& owners)
{
    std::vector<TItem> taken;
    for (auto it = Items.rbegin(); it != Items.rend(); ++it) {
        if (it->Held) continue;
        auto* thingy = ThingyAs<TKSN_Thingy>(it->ID);
        if (auto* folder = dynamic_cast<TKSN_TreeGroup*>(thingy)) {
            TItem out;
            out.ID = it->ID;
            if (!TakeOutFolder(folder, out)) continue;
            out.Held = thingy;
            taken.push_back(std::move(out));
            continue;
        }
        TKSN_TreeGroup* tree = TreeOf(thingy);
        // Deleted since, or out already: there is nothing to take.
        TKSN_TreeGroup* group = tree ? FindGroupWhichContainsID(tree, it->ID) : nullptr;
        TItem out;
        if (!NotePlace(group, thingy, out)) continue;
        out.ID = it->ID;
        group->items->Delete(out.Index);
        out.Current = Project->GetCurrentMorphUnionID() == it->ID;
        Project->ForgetCurrentItem(thingy);
        if (auto* morph = dynamic_cast<TKSN_Morph*>(thingy)) {
            auto* mesh = ThingyAs<TKSN_Mesh>(morph->GetOwnerID());
            const bool current = mesh && mesh->CurrentMorphID == it->ID;
            out.Current = current;
            NoteShapeOf(morph, current, owners);
            if (current) mesh->SetCurrentMorph(nullptr);
            // The unions left in the tree must not go on binding a morph
            // that is not there: their strength would still reach it.
            std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(Project->GetMorphUnionList());
            for (TKSN_MorphUnion* u : *unions)
                for (int at = u->ItemIDs.Find(it->ID); at >= 0; at = u->ItemIDs.Find(it->ID)) {
                    u->ItemIDs.Delete(at);
                    out.Listings.push_back({u->GetID(), at});
                }
        }
        out.Held = thingy;
        taken.push_back(std::move(out));
    }
    std::reverse(taken.begin(), taken.end());
    for (const TCurrent& before : CurrentBefore) MakeCurrentAgain(before, owners);
    if (into) {
        into->Items = std::move(taken);
        into->CurrentBefore = CurrentBefore;
        return;
    }
    for (TItem& item : taken) delete item.Held;
}

void TKSN_MorphCreationUndoNode::PutBack(TKSN_MorphCreationUndoNode* into, std::vector<uint32_t>& owners)
{
    for (TItem& item : Items) {
        TKSN_Thingy* thingy = std::exchange(item.Held, nullptr);
        auto* folder = dynamic_cast<TKSN_TreeGroup*>(thingy);
        TKSN_TreeGroup* tree = folder ? ThingyAs<TKSN_TreeGroup>(item.TreeID) : TreeOf(thingy);
        if (!tree) {
            // Its mesh is gone: nothing can hold it any more.
            delete thingy;
            continue;
        }
        // The folder may have gone meanwhile (the tidying a save does); the
        // top of the tree then takes the item.
        auto* group = ThingyAs<TKSN_TreeGroup>(item.GroupID);
        TKSN_TreeGroup* top = group;
        while (top && top != tree) top = top->GetParent();
        if (!top) group = tree;
        if (folder) {
            TKSN_TreeGroup* next = group->GetChild();
            for (int i = 0; next && i < item.Index; ++i) next = next->GetNext();
            if (next)
                next->LinkPrev(folder);
            else
                group->LinkChild(folder);
            if (into) {
                TItem back;
                back.ID = item.ID;
                into->Items.push_back(std::move(back));
            }
            continue;
        }
        if (!group->items) group->items = std::make_unique<TKSN_ThingyList>();
        group->items->Insert(std::clamp(item.Index, 0, group->items->Count()), thingy);
        // Listed back in reverse order of their removal, each at its place.
        for (auto it = item.Listings.rbegin(); it != item.Listings.rend(); ++it)
            if (auto* u = ThingyAs<TKSN_MorphUnion>(it->UnionID); u && u->ItemIDs.Find(item.ID) < 0)
                u->ItemIDs.Insert(std::clamp(int(it->Index), 0, u->ItemIDs.Count()), item.ID);
        if (auto* morph = dynamic_cast<TKSN_Morph*>(thingy)) {
            NoteShapeOf(morph, item.Current, owners);
            if (auto* mesh = item.Current ? ThingyAs<TKSN_Mesh>(morph->GetOwnerID()) : nullptr)
                mesh->SetCurrentMorph(morph);
        } else if (auto* u = dynamic_cast<TKSN_MorphUnion*>(thingy); u && item.Current) {
            Project->SetCurrentMorphUnion(u);
        }
        if (into) {
            TItem back;
            back.ID = item.ID;
            into->Items.push_back(std::move(back));
        }
    }
    if (into) into->CurrentBefore = CurrentBefore;
}

TKSN_MorphCreationUndoNode* KSN_SetupUndoForMorphCreation(std::vector<uint32_t> ids, const char* message,
                                                          bool foundUnions)
{
    if (!Project || ids.empty()) return nullptr;
    if (foundUnions) {
        std::vector<uint32_t> before;
        std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(Project->GetMorphUnionList());
        for (TKSN_MorphUnion* u : *unions) before.push_back(u->GetID());
        Project->CreateUnionsFromMissingMorphs();
        unions.reset(Project->GetMorphUnionList());
        for (TKSN_MorphUnion* u : *unions)
            if (std::find(before.begin(), before.end(), u->GetID()) == before.end()) ids.push_back(u->GetID());
    }
    TKSN_Undo_Node* node = Project->SetupCurrentUndo(nullptr, KSN_UNDO_MORPH_CREATION, -1, message, false);
    auto* payload = node ? dynamic_cast<TKSN_MorphCreationUndoNode*>(node->Payload) : nullptr;
    if (!payload) return nullptr;
    for (uint32_t id : ids) {
        TKSN_MorphCreationUndoNode::TItem item;
        item.ID = id;
        payload->Items.push_back(std::move(item));
    }
    return payload;
}

void KSN_DeferMorphsMadeOnTheWay(bool defer) { MadeOnTheWay.Deferred = defer; }

namespace {

void RecordMadeOnTheWay(uint32_t morphID, uint32_t meshID, uint32_t currentBefore)
{
    auto* morph = ThingyAs<TKSN_Morph>(morphID);
    if (!morph) return;
    const std::string message = QORFormat(Lang.GetText(kCreatedMorphText), morph->GetName());
    TKSN_MorphCreationUndoNode* payload = KSN_SetupUndoForMorphCreation({morphID}, message.c_str());
    if (!payload) return;
    payload->CurrentBefore.push_back({meshID, currentBefore});
    const int32_t step = Project->UndoList->GetLast()->StepNumber;
    if (MadeOnTheWay.Step != step) MadeOnTheWay.Payloads.clear();
    MadeOnTheWay.Step = step;
    MadeOnTheWay.Payloads.push_back(payload);
}

} // namespace

void KSN_SetupUndoForMorphMadeOnTheWay(uint32_t morphID, uint32_t meshID, uint32_t currentBefore)
{
    // Outside an edit's bracket (a caller preparing a mesh) nothing is recorded.
    if (Project && MadeOnTheWay.Deferred) MadeOnTheWay.Pending.push_back({morphID, meshID, currentBefore});
}

void KSN_JoinMorphsMadeOnTheWay(const char* message)
{
    if (!Project) return;
    // Waiting morphs still in their trees (one deleted since is the
    // deletion's) are recorded now, ahead of the change.
    const std::vector<TMadeOnTheWay::TPending> pending = std::exchange(MadeOnTheWay.Pending, {});
    for (const TMadeOnTheWay::TPending& p : pending) {
        auto* mesh = ThingyAs<TKSN_Mesh>(p.MeshID);
        if (mesh && FindGroupWhichContainsID(mesh->MorphTree, p.MorphID))
            RecordMadeOnTheWay(p.MorphID, p.MeshID, p.CurrentBefore);
    }
    if (MadeOnTheWay.Payloads.empty()) return;
    const int32_t now = App ? App->frameCounter : 0;
    auto madeOnTheWay = [](const TKSN_Undo_Node* n) {
        return n->Kind == KSN_UNDO_MORPH_CREATION && n->StepNumber == MadeOnTheWay.Step &&
               std::find(MadeOnTheWay.Payloads.begin(), MadeOnTheWay.Payloads.end(), n->Payload) !=
                   MadeOnTheWay.Payloads.end();
    };
    // Only creations still at the end of the list (past what this frame has
    // recorded already): anything recorded after them is a step of its own.
    // They take the edit's message, so that its Undo says one thing.
    for (TKSN_Undo_Node* n = Project->UndoList ? Project->UndoList->GetLast() : nullptr; n; n = n->Prev) {
        if (madeOnTheWay(n)) {
            n->StepNumber = now;
            n->SetMessage(message);
        } else if (n->StepNumber != now) {
            break;
        }
    }
    MadeOnTheWay.Payloads.clear();
}

void KSN_DeleteMorphsAsStep(const std::vector<uint32_t>& ids, const char* message, std::vector<uint32_t>& owners)
{
    if (!Project || ids.empty()) return;
    TKSN_MorphCreationUndoNode listed;
    for (uint32_t id : ids) {
        TKSN_MorphCreationUndoNode::TItem item;
        item.ID = id;
        listed.Items.push_back(std::move(item));
    }
    // Filled before it is listed, so that the undo limit counts the morphs
    // it holds, as it does for a restore's inverse.
    Project->EmptyRedoStack();
    std::unique_ptr<TKSN_Undo_Node> node(Project->CreateUndoNode(nullptr, KSN_UNDO_MORPH_CREATION, -1, 0));
    auto* payload = node ? dynamic_cast<TKSN_MorphCreationUndoNode*>(node->Payload) : nullptr;
    listed.TakeOut(payload, owners);
    if (!payload) return;
    node->Size = int32_t(std::min<uint64_t>(payload->GetApproximateSize(), INT32_MAX));
    if (message) node->SetMessage(message);
    Project->AddUndoNode(node.release());
}

void TKSN_MorphLimitsUndoNode::Capture(const std::vector<uint32_t>& ids)
{
    for (uint32_t id : ids) {
        if (auto* morph = ThingyAs<TKSN_Morph>(id))
            Records.push_back({id, morph->MinStrength, morph->MaxStrength, morph->Strength});
        else if (auto* u = ThingyAs<TKSN_MorphUnion>(id))
            Records.push_back({id, u->MinStrength, u->MaxStrength, u->Strength});
    }
}

bool TKSN_MorphLimitsUndoNode::Changed() const
{
    TKSN_MorphLimitsUndoNode now;
    std::vector<uint32_t> ids;
    for (const TRecord& r : Records) ids.push_back(r.ID);
    now.Capture(ids);
    if (now.Records.size() != Records.size()) return true;
    for (size_t i = 0; i < Records.size(); ++i) {
        const TRecord& a = Records[i];
        const TRecord& b = now.Records[i];
        if (a.ID != b.ID || std::memcmp(&a.MinStrength, &b.MinStrength, sizeof(float)) != 0 ||
            std::memcmp(&a.MaxStrength, &b.MaxStrength, sizeof(float)) != 0 ||
            std::memcmp(&a.Strength, &b.Strength, sizeof(float)) != 0)
            return true;
    }
    return false;
}

TKSN_MorphLimitsUndoNode* KSN_SetupUndoForMorphLimits(const std::vector<uint32_t>& ids, const char* message)
{
    if (!Project) return nullptr;
    TKSN_Undo_Node* node = Project->SetupCurrentUndo(nullptr, KSN_UNDO_MORPH_LIMITS, -1, message, true);
    auto* payload = node ? dynamic_cast<TKSN_MorphLimitsUndoNode*>(node->Payload) : nullptr;
    if (payload) payload->Capture(ids);
    return payload;
}

void KSN_EndMorphLimitsUndo(TKSN_MorphLimitsUndoNode* payload)
{
    if (!Project || !payload) return;
    TKSN_Undo_Node* last = Project->UndoList ? Project->UndoList->GetLast() : nullptr;
    if (!last || last->Payload != payload) return;
    if (payload->Changed()) {
        Project->EmptyRedoStack();
        return;
    }
    if (last == Project->UndoList) Project->UndoList = nullptr;
    last->Unlink();
    delete last;
}

// ============================================================================
// [SECTION] Emptying and trimming
// ============================================================================

namespace {

void DeleteAllNodes(TKSN_Undo_Node*& list)
{
    TKSN_Undo_Node* node = list;
    list = nullptr;
    while (node) {
        TKSN_Undo_Node* next = node->Next;
        delete node;
        node = next;
    }
}

} // namespace

void TKSN_Project::EmptyUndoStack() { DeleteAllNodes(UndoList); }

void TKSN_Project::EmptyRedoStack() { DeleteAllNodes(RedoList); }

// ============================================================================
// [SECTION] Idle pass
// ============================================================================

void TKSN_Project::OptimizeUndoNodes(float seconds) { OptimizeUndoRedoNodes(UndoList, seconds); }

void TKSN_Project::OptimizeRedoNodes(float seconds) { OptimizeUndoRedoNodes(RedoList, seconds); }

void TKSN_Project::OptimizeUndoRedoNodes(TKSN_Undo_Node*& list, float seconds)
{
    TQORTimer timer;
    timer.Start();
    auto overBudget = [&] { return timer.Read() > double(seconds); };

    TKSN_Undo_Node* node = list;
    while (node) {
        TKSN_Undo_Node* next = node->Next;
        if (!node->IsStillValid()) {
            if (node == list) {
                list = next;
                if (next) next->Prev = nullptr;
            } else {
                node->Unlink();
            }
            delete node;
            node = next;
            continue;
        }

        if (!node->Optimized) {
            switch (node->Kind) {
            case KSN_UNDO_SELECTION:
                if (auto* selection = dynamic_cast<TKSN_Selection*>(node->Payload)) {
                    if (!node->SelectionCompressed) {
                        node->SelectionCompressed = true;
                        if (!selection->IsCompressed()) selection->Compress();
                    } else {
                        selection->NotInUse("OptimizeUndoNodes");
                        node->Optimized = true;
                    }
                }
                break;
            case KSN_UNDO_PAINT: {
                auto* paint = dynamic_cast<TKSN_Undo_Node_Paint*>(node->Payload);
                for (int m = 0; paint && m < paint->Maps.Count(); ++m)
                    for (TKSN_Undo_Node_Paint_SparceBlock* block : paint->Maps[m]->Blocks) {
                        block->Color.PushPixelsToVirtualMemory();
                        if (overBudget()) return;
                        block->Alpha.PushPixelsToVirtualMemory();
                        if (overBudget()) return;
                    }
                node->Optimized = true;
                break;
            }
            case KSN_UNDO_MAP_EDIT:
                if (auto* copy = dynamic_cast<TQORMaterialMapSource*>(node->Payload)) {
                    if (!copy->ArePixelsInVirtualMemory()) {
                        copy->PushPixelsToVirtualMemory();
                        if (overBudget()) return;
                    }
                    TQORImageMap& mask = copy->GetAlphaMask();
                    if (!mask.ArePixelsInVirtualMemory()) mask.PushPixelsToVirtualMemory();
                }
                node->Optimized = true;
                break;
            case KSN_UNDO_MODEL:
            case KSN_UNDO_WELD:
                if (auto* model = dynamic_cast<TKSN_Undo_Node_Model*>(node->Payload)) model->PushDataToVirtualMemory();
                break;
            case KSN_UNDO_LAYER_ASSIGNMENTS:
            case KSN_UNDO_MATERIAL_ASSIGNMENTS:
            case KSN_UNDO_GROUP_ASSIGNMENTS:
                if (auto* values = dynamic_cast<TKSN_LayerUndoNode*>(node->Payload)) values->PushDataToVirtualMemory();
                break;
            default:
                break;
            }
        }
        if (overBudget()) return;
        node = next;
    }
}

// ============================================================================
// [SECTION] Undo and redo
// ============================================================================

namespace {

// What one UndoRedo call knows while it restores the nodes of a step.
struct TUndoRedoPass {
    bool StepMessageShown = false;
    int32_t UndoneModelStep = -1;   // an undone step that cannot be redone: a model edit or a map creation
    bool ModelUndone = false;
    bool Transformed = false;   // an object moved: the world box follows it
    std::vector<uint32_t> LevelsToBuild;   // objects, once each step is back
};

// The object to leave current once a step is undone or redone: among the
// objects of the step's own nodes (the silent selection nodes an edit records
// for every other object only when it has no other), the one that was
// current stays so, else the one the step recorded first. list's last node
// is the step's newest.
uint32_t ObjectToShowAfterStep(TKSN_Undo_Node* list, int32_t step, uint32_t currentBefore)
{
    std::vector<uint32_t> own, all;   // newest first
    for (TKSN_Undo_Node* n = list->GetLast(); n && n->StepNumber == step; n = n->Prev) {
        if (!ThingyAs<TKSN_Object>(n->ObjectID)) continue;
        all.push_back(n->ObjectID);
        if (QORstrcmpi(n->Message, KSN_NO_UNDO_MESSAGE) != 0) own.push_back(n->ObjectID);
    }
    const std::vector<uint32_t>& candidates = own.empty() ? all : own;
    if (candidates.empty()) return 0;
    if (std::find(candidates.begin(), candidates.end(), currentBefore) != candidates.end()) return currentBefore;
    return candidates.back();
}

} // namespace

void TKSN_Project::Undo()
{
    try {
        UndoRedo(UndoList);
    } catch (const std::exception& error) {
        OS.WarningMessage("%s", error.what());
    }
}

void TKSN_Project::Redo()
{
    try {
        UndoRedo(RedoList);
    } catch (const std::exception& error) {
        OS.WarningMessage("%s", error.what());
    }
}

void TKSN_Project::UndoRedo(TKSN_Undo_Node*& list)
{
    TQORVirtualMemory_AutoPauseResume pause(true);
    TProgressScope progress;

    const bool undoing = &list == &UndoList;
    if (!list && (!App || App->undoLimit <= 0)) {
        OS.WarningMessage("%s", Lang.GetText(kUndoDisabledText));
        return;
    }
    FinishAllVertexAdjustments();
    if (!list) {
        OS.WarningMessageNoRepeat("%s", Lang.GetText(undoing ? kNothingToUndoText : kNothingToRedoText));
        return;
    }

    TUndoRedoPass pass;

    const int32_t step = list->GetLast()->StepNumber;
    for (TKSN_Undo_Node* n = list->GetLast(); n && n->StepNumber == step; n = n->Prev)
        if (n->Kind == KSN_UNDO_HEADER) {
            if (n->Message[0]) {
                OS.PrintMessageNoRepeat(Lang.GetText(undoing ? kUndoingText : kRedoingText), n->Message);
                pass.StepMessageShown = true;
            }
            break;
        }
    const uint32_t currentBefore = GetCurrentObject() ? GetCurrentObject()->GetID() : 0;
    const uint32_t currentAfter = ObjectToShowAfterStep(list, step, currentBefore);

    while (list && list->GetLast()->StepNumber == step) {
        OS.DoProgress();
        TKSN_Undo_Node* last = list->GetLast();
        if (last == list)
            list = nullptr;
        else
            last->Unlink();
        last->Prev = last->Next = nullptr;
        // Deleted however the restore ends; the rest of the step stays listed.
        std::unique_ptr<TKSN_Undo_Node> node(last);

        // Each restore reports the shape changes it makes; the switch itself
        // reporting every object's would drop the sub-division levels of
        // objects the step never changed.
        TKSN_Object* object = ThingyAs<TKSN_Object>(node->ObjectID);
        if (object && GetCurrentObject() != object) SetCurrentObject(object, false);

        bool due = false;
        const bool silent = QORstrcmpi(node->Message, KSN_NO_UNDO_MESSAGE) == 0;
        if (!pass.StepMessageShown && !silent) {
            if (node->Message[0] || node->Kind == KSN_UNDO_HEADER)
                OS.PrintMessageNoRepeat(Lang.GetText(undoing ? kUndoingText : kRedoingText), node->Message);
            else
                due = true;
        }

        // A tool's settings node: the tool takes the saved settings back and
        // hands over the ones they replace, which go to the other list.
        if (node->Kind == KSN_UNDO_TOOL_SETTINGS) {
            auto* faceloom = dynamic_cast<TKSN_Faceloom*>(node->Tool);
            TKSN_StringList* present = faceloom ? faceloom->SwapSettings(node->Payload) : nullptr;
            if (present) {
                TKSN_Undo_Node*& other = undoing ? RedoList : UndoList;
                TKSN_Undo_Node* inverse = CreateUndoNode(nullptr, KSN_UNDO_TOOL_SETTINGS, node->Mode, 0);
                if (inverse) {
                    inverse->Payload = present;
                    inverse->Tool = node->Tool;
                    inverse->SetMessage(node->Message);
                    AddUndoRedoNode(other, inverse);
                } else {
                    delete present;
                }
            }
            continue;
        }
        if (node->Kind == KSN_UNDO_TRANSFORM) pass.Transformed = true;
        RestoreUndoNode(*node, object, undoing, due, pass.UndoneModelStep, pass.ModelUndone, pass.LevelsToBuild);
    }
    // As after the transform itself: the view is kept near the objects where
    // they now stand. Once for the step, however many objects it moved.
    if (pass.Transformed) CalculateWorldDimensions();

    // The sculpt layers keep their data on the highest level while the
    // levels are gone; the levels of the restored mesh show it again, as
    // reopening the project does. Built after the step's maps and channels
    // are back, which the levels read.
    for (uint32_t id : pass.LevelsToBuild) {
        auto* object = ThingyAs<TKSN_Object>(id);
        if (object && object->Mesh) KSN_BuildDroppedSubDs(object->Mesh.get());
    }

    // Each node made its own object current on the way, which leaves the
    // first object of the project current whenever an edit also recorded the
    // silent selection of every other object.
    if (auto* shown = ThingyAs<TKSN_Object>(currentAfter); shown && GetCurrentObject() != shown)
        SetCurrentObject(shown, false);

    // The snapshot numbers the vertices as they were before the edit: a
    // vertex the current tool picked before the Undo (the first point of a
    // merge pair) would name another vertex now.
    if (undoing && pass.ModelUndone) ClearToolFocus();
    // A step that cannot be redone (a model edit, a map creation).
    if (undoing && pass.UndoneModelStep >= 0) {
        while (RedoList && RedoList->StepNumber >= pass.UndoneModelStep) {
            TKSN_Undo_Node* first = RedoList;
            RedoList = first->Next;
            if (RedoList) RedoList->Prev = nullptr;
            delete first;
        }
    }
}
