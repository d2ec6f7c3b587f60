// TKSN_Mesh: construction, the two trees, the current items, the use bracket
// and the sub-division accessors.
//
// [SECTION] Application callbacks
// [SECTION] Construction and destruction
// [SECTION] Trees
// [SECTION] Current items
// [SECTION] Use bracket
// [SECTION] Sub-division levels

#include "KSN_Mesh.h"

#include "KSN_Layer.h"
#include "KSN_Object.h"
#include "KSN_SubDMesh.h"
#include "KSN_SymmetryCalculator.h"
#include "OS.h"
#include "QORLanguage.h"
#include "QORMemory.h"
#include "QORString.h"

#include <algorithm>
#include <vector>

// Scratch path shared by all tree walks in CollectItemsRecurse, holding each enclosing group name
// followed by a colon. Because it is one global, two walks must not run at the same time.
std::string GetMorphList_CurrentPath;

namespace {

// Any callback in here may be null; the KSN_MeshApp functions below test for that and answer with
// a fixed default, so the mesh also works without an application behind it.
TKSN_MeshApplicationHooks MeshAppHooks;

constexpr int kBaseVerticesText = 944;     // "(Base Vertices)"
constexpr int kReinitializeSubDText = 1661;
constexpr uint32_t kSelectedListBit = 0x4000;   // a polygon of the selected lists, on its flag word

// Special morphs stay in memory and replay no scripts.
bool IsSpecialMorph(const TKSN_Morph* morph) { return morph->IsKeptInMemory(); }

// DestroyAllSubDs and GetSubD must build the same key for a level, so both come through here;
// level 2 is "SUBD_LEVEL_2".
std::string SubDKey(int level) { return QORFormat("SUBD_LEVEL_%d", level); }

// The interface text carries one "%s" for the name; it is substituted here
// rather than used as a format, so a name holding "%" prints as it is.
std::string SubstituteName(const char* text, const char* name)
{
    // A null text becomes an empty one, and a text without "%s" is returned as it stands. Only the
    // first "%s" is replaced.
    std::string result = text ? text : "";
    const size_t at = result.find("%s");
    if (at != std::string::npos)
        result.replace(at, 2, name ? name : "");
    return result;
}

} // namespace

// ============================================================================
// [SECTION] Application callbacks
// ============================================================================

void KSN_SetMeshApplicationHooks(const TKSN_MeshApplicationHooks& hooks) { MeshAppHooks = hooks; }
const TKSN_MeshApplicationHooks& KSN_GetMeshApplicationHooks() { return MeshAppHooks; }

int32_t KSN_MeshApp_GetToolTypeTab()
{
    return MeshAppHooks.GetToolTypeTab ? MeshAppHooks.GetToolTypeTab() : 3;
}

int32_t KSN_MeshApp_GetCurrentAnimationFrame()
{
    return MeshAppHooks.GetCurrentAnimationFrame ? MeshAppHooks.GetCurrentAnimationFrame() : 0;
}

bool KSN_MeshApp_IsTimeChangingForAnimation()
{
    return MeshAppHooks.IsTimeChangingForAnimation ? MeshAppHooks.IsTimeChangingForAnimation() : false;
}

int32_t KSN_MeshApp_GetSelectionType()
{
    return MeshAppHooks.GetSelectionType ? MeshAppHooks.GetSelectionType() : 0;
}

const char* KSN_MeshApp_GetObjectName(TKSN_Object* object)
{
    // A missing callback and a null answer both end as an empty string, so callers can use the
    // result without a test.
    const char* name = MeshAppHooks.GetObjectName ? MeshAppHooks.GetObjectName(object) : nullptr;
    return name ? name : "";
}

// ============================================================================
// [SECTION] Construction and destruction
// ============================================================================

TKSN_Mesh::TKSN_Mesh(TKSN_Object* owner) : OwnerObject(owner)
{
    SetOwnerMesh(this);
    // These helpers belong to the mesh and are freed in its destructor. The trees are not made
    // here but in Create, because their morphs are sized by the vertex count.
    LayerDataSet = new TKSN_LayerDataSet();
    VertexScripts = new TKSN_VertexAdjustmentScriptList(1);
    PolygonScripts = new TKSN_VertexAdjustmentScriptList(1);
    SymmetryCalculator = new TKSN_SymmetryCalculator();
    chunkType = 78;
}

TKSN_Mesh::~TKSN_Mesh()
{
    // The levels are reached through custom properties of this mesh, so they are deleted while
    // those can still be looked up.
    DestroyAllSubDs();
    // The pairing worker reads the mesh: stop it before anything goes.
    if (SymmetryCalculator)
        SymmetryCalculator->CancelThread(true);

    QORfree(VertexCulledValues);
    VertexCulledValues = nullptr;
    delete EditVertexSelection;
    delete EditPolygonSelection;
    EditVertexSelection = EditPolygonSelection = nullptr;

    DeleteScripts(VertexScripts);
    DeleteScripts(PolygonScripts);
    delete VertexScripts;
    delete PolygonScripts;
    VertexScripts = PolygonScripts = nullptr;

    DeleteTree(MorphTree);
    MorphTree = nullptr;
    // Both morphs are items of the morph tree and went with it; deleting them here as well would
    // free them twice.
    TempMorph = BaseVerticesMorph = nullptr;
    DeleteTree(SelectionTree);
    SelectionTree = nullptr;

    delete SymmetryCalculator;
    SymmetryCalculator = nullptr;
    QORfree(UVEdges);
    QORfree(SelectedVertices);
    QORfree(SelectedPolygons);
    UVEdges = nullptr;
    SelectedVertices = SelectedPolygons = nullptr;
    delete LayerDataSet;
    LayerDataSet = nullptr;
    PointSelections.Clear();
}

// Works in two passes, the items of all visited groups first and the groups afterwards, since the
// groups are needed to find the items. A null root is accepted.
void TKSN_Mesh::DeleteTree(TKSN_TreeGroup* root)
{
    if (!root)
        return;
    TKSN_TreeGroup::Traverse(root, 0, DeleteAllThingys_OnVisit, nullptr, false);
    // The root and each following sibling (a selection tree has "Hidden
    // Selections" beside it); each deletes its own child groups.
    for (TKSN_TreeGroup* group = root; group;) {
        // Read before the delete, as the group cannot be asked for its sibling afterwards.
        TKSN_TreeGroup* next = group->GetNext();
        delete group;
        group = next;
    }
}

void TKSN_Mesh::Create(int vertexCount, int tVertexCount, int normalCount, int polygonCount)
{
    // Goes first because it sets the vertex count that sizes the culled values and the morphs made
    // below.
    TQORPolyMesh::Create(vertexCount, tVertexCount, normalCount, polygonCount);

    QORfree(VertexCulledValues);
    VertexCulledValues = nullptr;
    if (this->vertexCount > 0)
        VertexCulledValues = static_cast<float*>(QORalloc(uint64_t(this->vertexCount) * sizeof(float)));

    // A block that creates the mesh twice must not leave the first trees behind.
    if (MorphTree || SelectionTree) {
        DeleteTree(MorphTree);
        DeleteTree(SelectionTree);
        MorphTree = nullptr;
        SelectionTree = nullptr;
        TempMorph = BaseVerticesMorph = nullptr;
        // The items behind these IDs have just been deleted, so SetCurrentMorph below must not
        // look for a previous morph through them.
        CurrentMorphID = CurrentSelectionID = 0;
    }

    MorphTree = new TKSN_MorphTreeGroup();
    MorphTree->SetOwner(this);
    MorphTree->SetName("Morph Targets");
    MorphTree->typeKeyword = "morphs";

    SelectionTree = new TKSN_SelectionTreeGroup();
    SelectionTree->SetOwner(this);
    SelectionTree->SetName("Selections");
    SelectionTree->typeKeyword = "selections";

    // Needs MorphTree to exist, because it hangs a hidden group and two morphs in it.
    SetupSpecialMorphs();
    SetupSpecialSelections();

    // Made after the special morphs and selected at once, so a new mesh starts with an ordinary,
    // editable morph as its current one.
    TKSN_Morph* morph = CreateMorph(MorphTree);
    morph->SetName("Default Morph");
    SetCurrentMorph(morph);
}

// Sets up the two morphs the mesh keeps for itself: the base vertices in the root group and a
// temporary one in a hidden child group. Both are marked as kept in memory, which makes
// IsSpecialMorph true and exempts them from script replay, and neither is saved.
void TKSN_Mesh::SetupSpecialMorphs()
{
    auto* hidden = new TKSN_MorphTreeGroup();
    hidden->SetName("Hidden Morphs");
    hidden->hidden = true;
    MorphTree->LinkChild(hidden);

    BaseVerticesMorph = CreateMorph(MorphTree);
    // Passed through "%s" so that a percent sign in the interface text is not read as a format.
    BaseVerticesMorph->SetName("%s", Lang.GetText(kBaseVerticesText));
    BaseVerticesMorph->SetKeepInMemory(true);
    BaseVerticesMorph->saveable = false;
    BaseVerticesMorph->deletable = false;
    BaseVerticesMorph->renamable = false;
    BaseVerticesMorph->duplicable = false;

    TempMorph = CreateMorph(hidden);
    TempMorph->SetKeepInMemory(true);
    TempMorph->SetName("Temp Morph");
    TempMorph->saveable = false;
}

void TKSN_Mesh::SetupAfterLoad()
{
    // Lookups and symmetry pairing describe the geometry from before the load, so the first are
    // dropped and the second is started again for the axis the mesh now holds.
    InvalidateVisibleLookups();
    RestartSymmetryCalculations(symmetryAxis);
}

void TKSN_Mesh::RecalculateNormalsUnlessKnown(bool visibleOnly)
{
    // A pass over every element writes, for an unchanged shape, the same
    // bytes as any pass before it; a visible-only pass after another over the
    // same visible polygons writes them too. Elements a pass leaves out (the
    // hidden ones, vertices without polygons) keep theirs in both cases.
    const bool known = KnownNormals == TKnownNormals::All || (KnownNormals == TKnownNormals::Visible && visibleOnly);
    // Normals known for all elements satisfy either request; normals known for visible ones
    // satisfy only a visible-only request. Asking for a full pass after a visible-only one
    // therefore still recalculates.
    if (!known) {
        RecalculateNormals(visibleOnly);
        return;
    }
    if (visibleOnly) GetVisiblePolygonCount();
}

void TKSN_Mesh::SetVertexCount(int count)
{
    // The base class has to store the new count first, because ResizeVertexCompanions reads it.
    TQORPolyMesh::SetVertexCount(count);
    ResizeVertexCompanions();
}

// Brings the data that runs parallel to the vertices to the current count. The culled values are
// replaced by a new block without copying the old ones, and stay null for an empty mesh. Of the
// morphs, only the two special ones are resized here, as they replay no scripts; the others catch
// up in BeginUsingMorph.
void TKSN_Mesh::ResizeVertexCompanions()
{
    QORfree(VertexCulledValues);
    VertexCulledValues = nullptr;
    if (vertexCount > 0)
        VertexCulledValues = static_cast<float*>(QORalloc(uint64_t(vertexCount) * sizeof(float)));
    if (TempMorph)
        TempMorph->SetVCount(vertexCount);
    if (BaseVerticesMorph)
        BaseVerticesMorph->SetVCount(vertexCount);
}

void TKSN_Mesh::SetPolygonCount(int count) { TQORPolyMesh::SetPolygonCount(count); }

void TKSN_Mesh::ReplaceGeometry(TQORMeshGeometry& geometry)
{
    ReplacePolyMeshGeometry(geometry);
    // The replaced geometry may have another vertex count, so the companions are resized after the
    // swap, not before.
    ResizeVertexCompanions();
}

bool TKSN_Mesh::SaveToStream(FILE* /*file*/) { return false; }
bool TKSN_Mesh::SaveToStream_Bin(FILE* /*file*/) { return false; }

void TKSN_Mesh::UpdateWeldedVertices()
{
    if (!Welded)
        return;
    // The mesh's own weld data is brought up to date first, because the morphs and selections
    // below follow it.
    TQORPolyMesh::UpdateWeldedVertices();

    // GetMorphList allocates the list for its caller, hence the owning pointer; the morphs in it
    // still belong to the tree.
    std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(GetMorphList());
    for (int i = 0; i < morphs->Count(); ++i)
        if ((*morphs)[i]->UpdateWeldingRequired())
            UpdateWeldedMorph((*morphs)[i]);

    // Only vertex selections of the mesh's own size can follow the weld map;
    // polygon selections and selections still waiting for a script replay
    // are left for their next use.
    std::unique_ptr<TQORNewStaticList<TKSN_Selection*>> selections(GetSelectionList());
    for (int i = 0; i < selections->Count(); ++i) {
        TKSN_Selection* selection = (*selections)[i];
        if (selection->changed && selection->GetSelectionType() == eSelectionType_Vertex &&
            selection->GetVCount() == vertexCount)
            UpdateWeldedSelection(selection);
    }
}

// ============================================================================
// [SECTION] Trees
// ============================================================================

TKSN_Morph* TKSN_Mesh::CreateMorph(TKSN_TreeGroup* group)
{
    auto* morph = new TKSN_Morph(vertexCount, GetID());
    // A new morph already has the present vertex numbering. Stamping it with the current script
    // count keeps earlier scripts from being replayed on it; a null group leaves the morph for the
    // caller to own.
    morph->SetScriptStamp(VertexScriptCount);
    if (group)
        group->AddItem(morph);
    return morph;
}

namespace {

// Walks a group, its children and its following siblings depth first, adds each item of type T to
// the list and gives it the path of its group. The temporary morph, for example, gets "Morph
// Targets:Hidden Morphs:".
template <class T>
void CollectItemsRecurse(TKSN_TreeGroup* group, TQORNewStaticList<T*>* list)
{
    for (; group; group = group->GetNext()) {
        // Restored at the end of the pass, so the next sibling starts from the parent's path
        // instead of growing this group's.
        const std::string saved = GetMorphList_CurrentPath;
        GetMorphList_CurrentPath += group->GetName();
        GetMorphList_CurrentPath += ":";
        if (group->items) {
            for (int i = 0; i < group->items->Count(); ++i) {
                // Items of another type in the same group are skipped rather than miscast.
                T* item = dynamic_cast<T*>((*group->items)[i]);
                if (!item)
                    continue;
                item->SetGroupPath(GetMorphList_CurrentPath.c_str());
                list->Add(item);
            }
        }
        if (group->GetChild())
            CollectItemsRecurse(group->GetChild(), list);
        GetMorphList_CurrentPath = saved;
    }
}

} // namespace

TQORNewStaticList<TKSN_Morph*>* TKSN_Mesh::GetMorphList()
{
    auto* list = new TQORNewStaticList<TKSN_Morph*>(1);
    // Left-over text from an earlier walk would otherwise stand in front of each path. The caller
    // owns the returned list.
    GetMorphList_CurrentPath.clear();
    CollectItemsRecurse(MorphTree, list);
    return list;
}

// Unlike GetMorphList, this does not clear the shared path, so paths begin with whatever it holds
// at the call.
void GetSelectionList_Recurse(TKSN_TreeGroup* group, int /*depth*/, TQORNewStaticList<TKSN_Selection*>* list)
{
    CollectItemsRecurse(group, list);
}

void TKSN_Mesh::PopHiddenGroupsToTheEnd(TKSN_TreeGroup* group)
{
    if (!group)
        return;
    // Collected first and moved afterwards, because moving a group while following GetNext would
    // disturb the chain being walked.
    std::vector<TKSN_TreeGroup*> hiddenChildren;
    bool visibleAfterHidden = false;
    for (TKSN_TreeGroup* child = group->GetChild(); child; child = child->GetNext()) {
        if (child->hidden)
            hiddenChildren.push_back(child);
        else if (!hiddenChildren.empty())
            visibleAfterHidden = true;
    }
    // Nothing is moved when the hidden groups are already last: the order visible, hidden returns
    // here, while visible, hidden, visible goes on.
    if (!visibleAfterHidden)
        return;
    for (TKSN_TreeGroup* child : hiddenChildren)
        child->Pop();
}

bool TKSN_Mesh::DeleteAllThingys_OnVisit(TKSN_TreeGroup* group, int /*depth*/, void* /*userData*/)
{
    if (!group || !group->items)
        return true;
    for (int i = 0; i < group->items->Count(); ++i)
        delete (*group->items)[i];
    // Empties the list so that the group, which is deleted later, holds no pointers to freed
    // items.
    group->items->Clear();
    return true;
}

// ============================================================================
// [SECTION] Current items
// ============================================================================

uint32_t TKSN_Mesh::GetEffectiveCurrentMorphID() const
{
    // On the modelling tab the base vertices stand in for the chosen morph. CurrentMorphID itself
    // is left alone, so the choice is back when the tab is left.
    if (KSN_MeshApp_GetToolTypeTab() == KSN_TOOL_TAB_MODELLING)
        return BaseVerticesMorph ? BaseVerticesMorph->GetID() : 0;
    return CurrentMorphID;
}

TKSN_Morph* TKSN_Mesh::FindEffectiveCurrentMorph()
{
    if (KSN_MeshApp_GetToolTypeTab() == KSN_TOOL_TAB_MODELLING)
        return BaseVerticesMorph;
    if (CurrentMorphID == 0)
        return nullptr;
    auto* morph = dynamic_cast<TKSN_Morph*>(__GetThingyFromID(CurrentMorphID));
    // The stored ID may outlive its morph. An ID that no longer leads to a morph is forgotten on
    // the first lookup, so callers must expect null.
    if (!morph)
        CurrentMorphID = 0;
    return morph;
}

TKSN_Morph* TKSN_Mesh::GetCurrentMorph() { return FindEffectiveCurrentMorph(); }

uint32_t TKSN_Mesh::GetCurrentMorphID() { return GetEffectiveCurrentMorphID(); }

void TKSN_Mesh::SetCurrentMorph(TKSN_Morph* morph)
{
    // Compared with the stored ID, not the effective one, so choosing the same morph again does no
    // work.
    if (morph && morph->GetID() == CurrentMorphID)
        return;
    TKSN_Morph* previous = FindEffectiveCurrentMorph();
    if (previous && previous != morph) {
        previous->Compress();
        previous->current = false;
    }
    if (morph) {
        CurrentMorphID = morph->GetID();
        morph->current = true;
        morph->IsInUse("SetCurrentMorph");
        // A read-only morph is brought into use but not expanded.
        if (!morph->IsReadOnly())
            morph->Expand();
    } else {
        CurrentMorphID = 0;
    }

    // Runs after the current marks have been changed, because ShouldMorphBeInUse reads them. It
    // goes through the whole tree, so morphs that have lost their reason to stay in use are
    // released too.
    std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(GetMorphList());
    for (int i = 0; i < morphs->Count(); ++i) {
        TKSN_Morph* m = (*morphs)[i];
        if (ShouldMorphBeInUse(m))
            m->IsInUse("SetCurrentMorph");
        else
            m->NotInUse("SetCurrentMorph");
    }
}

TKSN_Selection* TKSN_Mesh::GetCurrentSelectionZ()
{
    if (CurrentSelectionID == 0)
        return nullptr;
    auto* selection = dynamic_cast<TKSN_Selection*>(__GetThingyFromID(CurrentSelectionID));
    // As with morphs, an ID that no longer finds its selection is reset to 0.
    if (!selection)
        CurrentSelectionID = 0;
    return selection;
}

int TKSN_Mesh::GetCurrentMaterial()
{
    // Deleting or replacing materials shortens the list behind the index.
    if (CurrentMaterial >= 0 && (!Materials || CurrentMaterial >= Materials->GetItemCount()))
        CurrentMaterial = -1;
    return CurrentMaterial;
}

void TKSN_Mesh::SetCurrentMaterial(int index)
{
    // An index outside the list, or any index without a list, becomes -1: with three materials, 0
    // to 2 are kept and 3 is not.
    CurrentMaterial = (Materials && index >= 0 && index < Materials->GetItemCount()) ? index : -1;
}

void TKSN_Mesh::SetCurrentSelection(TKSN_Selection* selection, bool /*flag*/)
{
    // Only one selection of the mesh may carry the current mark, as with morphs.
    TKSN_Selection* previous = GetCurrentSelectionZ();
    if (previous && previous != selection)
        previous->current = false;
    if (selection) {
        CurrentSelectionID = selection->GetID();
        selection->current = true;
        // The selected vertex and polygon lists were built for the earlier selection; clearing the
        // flag has them rebuilt before their next use, as in GetTargetMaxSubDLevel.
        SelectedListsValid = false;
    } else {
        CurrentSelectionID = 0;
    }

    // Releases all selections, the new current one included. BeginUsingSelection brings one back
    // when it is needed.
    std::unique_ptr<TQORNewStaticList<TKSN_Selection*>> selections(GetSelectionList());
    for (int i = 0; i < selections->Count(); ++i)
        (*selections)[i]->NotInUse("SetCurrentSelection");
}

// ============================================================================
// [SECTION] Use bracket
// ============================================================================

bool TKSN_Mesh::ShouldMorphBeInUse(TKSN_Morph* morph)
{
    if (!morph)
        return false;
    // Outside an animation time change, only a morph marked as current can pass. During one, the
    // tests below decide for the others as well.
    if (!morph->current && !KSN_MeshApp_IsTimeChangingForAnimation())
        return false;
    const uint32_t currentID = GetEffectiveCurrentMorphID();
    if (currentID != 0 && morph->GetID() == currentID)
        return true;
    if (morph == TempMorph)
        return true;
    // With ResolveAllMorphs on, a strength of either sign counts and one of practically zero does
    // not, since such a morph adds nothing to the shape.
    return ResolveAllMorphs && (morph->Strength > 1e-30f || morph->Strength < -1e-30f);
}

// Runs, in list order, the scripts numbered above the stamp: with a stamp of 3 and scripts 1 to 5,
// scripts 4 and 5 are applied. The stamp is not advanced here; the caller does that.
void TKSN_Mesh::ReplayVertexScriptsOnMorph(TKSN_Morph* frame, uint32_t stamp)
{
    for (int i = 0; i < VertexScripts->Count(); ++i) {
        TKSN_VertexAdjustmentScript* script = (*VertexScripts)[i];
        if (script->ScriptNumber > stamp)
            script->AdjustMorph(frame, this);
    }
}

// Makes a morph and its key frames ready for use and applies the vertex scripts they have missed
// since their stamps. Uses are closed again with EndUsingMorph.
void TKSN_Mesh::BeginUsingMorph(TKSN_Morph* morph)
{
    if (!morph)
        return;
    if (EditingGeometry) {
        // The edit renumbers as it goes; data keeps the old numbering until it ends.
        if (morph != BaseVerticesMorph)
            for (TKSN_Morph* frame = morph; frame; frame = frame->GetNextKeyFrame())
                frame->IsInUse("BeginUsingMorph");
        return;
    }
    if (morph != BaseVerticesMorph) {
        // Decided once, before the loop, because the first pass moves the stamp of this very
        // morph; testing it again for later frames would skip their replay.
        const bool behind = !IsSpecialMorph(morph) && morph->GetScriptStamp() < VertexScriptCount;
        for (TKSN_Morph* frame = morph; frame; frame = frame->GetNextKeyFrame()) {
            frame->IsInUse("BeginUsingMorph");
            if (behind) {
                // Each frame replays from its own stamp, so one that is already further on does
                // not get the same script twice.
                ReplayVertexScriptsOnMorph(frame, frame->GetScriptStamp());
                // Every frame records what it has replayed, so that a later
                // script attached before the next flush is not applied twice.
                frame->SetScriptStamp(VertexScriptCount);
            }
        }
    }
    // Reached by the special morphs too, which are thereby counted as up to date although they
    // replayed nothing.
    morph->SetScriptStamp(VertexScriptCount);
}

void TKSN_Mesh::EndUsingMorph(TKSN_Morph* morph)
{
    for (TKSN_Morph* frame = morph; frame; frame = frame->GetNextKeyFrame())
        if (!ShouldMorphBeInUse(frame))
            frame->NotInUse("EndUsingMorph");
}

// Applies the scripts numbered above the selection's stamp, in list order, and leaves the stamp
// itself to BeginUsingSelection.
void TKSN_Mesh::ReplayScriptsOnSelection(TKSN_Selection* selection, TKSN_VertexAdjustmentScriptList* list)
{
    const uint32_t stamp = selection->GetScriptStamp();
    for (int i = 0; i < list->Count(); ++i) {
        TKSN_VertexAdjustmentScript* script = (*list)[i];
        if (script->ScriptNumber > stamp)
            script->AdjustSelection(selection);
    }
}

void TKSN_Mesh::BeginUsingSelection(TKSN_Selection* selection)
{
    if (!selection)
        return;
    selection->IsInUse("BeginUsingSelection");
    // Returns without stamping, so the scripts still outstanding are applied at the first use
    // after the edit.
    if (EditingGeometry)
        return;
    // Vertex and polygon selections follow separate script lists with separate counters, so a
    // stamp means something only together with the selection's type.
    if (selection->GetSelectionType() == eSelectionType_Vertex) {
        if (selection->GetScriptStamp() < VertexScriptCount)
            ReplayScriptsOnSelection(selection, VertexScripts);
        selection->SetScriptStamp(VertexScriptCount);
    } else if (selection->GetSelectionType() == eSelectionType_Polygon) {
        if (selection->GetScriptStamp() < PolygonScriptCount)
            ReplayScriptsOnSelection(selection, PolygonScripts);
        selection->SetScriptStamp(PolygonScriptCount);
    }
}

void TKSN_Mesh::EndUsingSelection(TKSN_Selection* selection)
{
    // Unlike EndUsingMorph, this makes no exception for the current item.
    if (selection)
        selection->NotInUse("EndUsingSelection");
}

void TKSN_Mesh::OnMorphChanged(TKSN_Morph* morph)
{
    if (morph)
        morph->OnChanged();
}

// ============================================================================
// [SECTION] Sub-division levels
// ============================================================================

TKSN_SubDMesh* TKSN_Mesh::GetSubD(int level)
{
    // The cast is unchecked, so nothing but a TKSN_SubDMesh may be stored under a level key. The
    // loops over the levels below test the result for null.
    return static_cast<TKSN_SubDMesh*>(GetCustomPointerProperty(SubDKey(level).c_str()));
}

TKSN_SubDMesh* TKSN_Mesh::GetSubD_For_Editing() { return GetSubD(ActualMaxSubDLevel); }
TKSN_SubDMesh* TKSN_Mesh::GetSubD_MaxLevel() { return GetSubD(ActualMaxSubDLevel); }
TKSN_SubDMesh* TKSN_Mesh::GetSubD_Current() { return GetSubD(GetCurrentSubDLevel()); }

int TKSN_Mesh::GetCurrentSubDLevel()
{
    // Clamped on reading as well, because the highest level may have dropped since the value was
    // stored. The inner max keeps the upper bound from falling below 0, which std::clamp does not
    // allow.
    CurrentSubDLevel = std::clamp(CurrentSubDLevel, 0, std::max(ActualMaxSubDLevel, 0));
    return CurrentSubDLevel;
}

bool TKSN_Mesh::SetCurrentSubDLevel(int level)
{
    CurrentSubDLevel = std::clamp(level, 0, std::max(ActualMaxSubDLevel, 0));
    InvalidateAllInOSpace();
    // Tells the caller whether the wish was met: with a highest level of 3, asking for 5 stores 3
    // and returns false.
    return CurrentSubDLevel == level;
}

int TKSN_Mesh::GetTargetMaxSubDLevel()
{
    if (polygonCount <= 0)
        return 0;
    // SelectedPolygonCount is read just below and is stale until the lists have been rebuilt.
    if (!SelectedListsValid)
        BuildSelectedVerticesAndPolygons2(true, false);
    // Counted from level 0 as it is built: from the polygons alone, a
    // 100-gon asked for levels up to some 3 million polygons under the
    // default Max Polys of 1,000,000.
    int64_t n = GetSubDLevel0PolygonCount(SelectedPolygonCount > 0 && !SubDsOverWholeMesh);
    // 64-bit so that a large target cannot overflow the count; a target above
    // what a level can ever hold is taken as that maximum.
    const int64_t target = std::clamp<int64_t>(TargetMaxSubDPolygonCount, 0, INT32_MAX);
    int levels = 0;
    // Each level has four times the polygons of the one before. From 1,000 with a target of
    // 1,000,000, five steps reach 1,024,000, so the answer is 4, a level of 256,000. The count
    // starts above zero, as an empty mesh has already returned, so the loop ends. A start at or
    // above the target gives -1.
    while (n < target) {
        ++levels;
        n *= 4;
    }
    return levels - 1;
}

int64_t TKSN_Mesh::GetSubDLevel0PolygonCount(bool selectedOnly)
{
    int64_t n = selectedOnly ? SelectedPolygonCount : polygonCount;
    for (int p = 0; p < polygonCount; ++p) {
        const int corners = Polygons[p].Count;
        // A polygon with more than four corners counts as the pieces left by cutting it into
        // quads, plus a triangle when the corners are odd: 5 or 6 corners make 2 pieces, 100 make
        // 49. Without PolygonFlags no polygon is taken as selected here.
        if (corners > 4 && (!selectedOnly || (PolygonFlags && (PolygonFlags[p] & kSelectedListBit))))
            n += (corners - 3) / 2;
    }
    return n;
}

void TKSN_Mesh::DestroyAllSubDs()
{
    for (int level = 0; level <= ActualMaxSubDLevel; ++level) {
        const std::string key = SubDKey(level);
        // Deleting null does nothing, so a gap in the levels is harmless. The property is cleared
        // next, or GetSubD would hand out a freed mesh.
        delete static_cast<TKSN_SubDMesh*>(GetCustomPointerProperty(key.c_str()));
        SetCustomPointerProperty(key.c_str(), nullptr);
    }
    // Reset after the loop, which needs the old value to reach all levels.
    ActualMaxSubDLevel = 0;
    CurrentSubDLevel = 0;
    SubDsBuilt = false;
    SubDBaseVerticesValid = false;
}

void TKSN_Mesh::InvalidateCubeInOSpace(float* min, float* max)
{
    TQORPolyMesh::InvalidateCubeInOSpace(min, max);
    // The base mesh is always marked; the levels follow only once they have been built.
    if (!SubDsBuilt) return;
    for (int level = 0; level <= ActualMaxSubDLevel; ++level)
        if (TKSN_SubDMesh* l = GetSubD(level)) l->InvalidateCubeInOSpace(min, max);
}

void TKSN_Mesh::InvalidateAllInOSpace()
{
    TQORPolyMesh::InvalidateAllInOSpace();
    if (!SubDsBuilt) return;
    for (int level = 0; level <= ActualMaxSubDLevel; ++level)
        if (TKSN_SubDMesh* l = GetSubD(level)) l->InvalidateAllInOSpace();
}

void TKSN_Mesh::ValidateAllInOSpace(bool flag)
{
    // Something is waiting when the invalid box has a positive extent on at least one axis. This
    // is worked out before the base class validates, so the bake still runs ahead of that step.
    const bool invalid =
        invalidMax[0] > invalidMin[0] || invalidMax[1] > invalidMin[1] || invalidMax[2] > invalidMin[2];
    if (SubDsEnabled && invalid && KSN_GetSubDMeshHooks().Bake) KSN_GetSubDMeshHooks().Bake(this, true, flag);
    TQORPolyMesh::ValidateAllInOSpace(flag);
    if (!SubDsBuilt) return;
    for (int level = 0; level <= ActualMaxSubDLevel; ++level)
        if (TKSN_SubDMesh* l = GetSubD(level)) l->ValidateAllInOSpace(flag);
}

void TKSN_Mesh::InvalidateAllOctreeNodeDisplayLists()
{
    TQORPolyMesh::InvalidateAllOctreeNodeDisplayLists();
    // Tests the level number instead of SubDsBuilt, so levels that exist while that flag is down
    // are reached as well.
    if (ActualMaxSubDLevel < 0) return;
    for (int level = 0; level <= ActualMaxSubDLevel; ++level)
        if (TKSN_SubDMesh* l = GetSubD(level)) l->InvalidateAllOctreeNodeDisplayLists();
}

void TKSN_Mesh::InvalidateSubDBaseVertices()
{
    // The highest level stands for the whole set: if it exists, all levels are dropped and the
    // user is told which object is affected. Without it there is nothing to announce.
    if (GetSubD(ActualMaxSubDLevel)) {
        DestroyAllSubDs();
        const std::string message =
            SubstituteName(Lang.GetText(kReinitializeSubDText), KSN_MeshApp_GetObjectName(OwnerObject));
        OS.PrintMessage("%s", message.c_str());
    }
    // Needed for the case without levels, where DestroyAllSubDs has not cleared the flag.
    SubDBaseVerticesValid = false;
    InvalidateAllInOSpace();
}

// A mesh without an owner object is not drawn double-sided.
bool TKSN_Mesh::DoRenderDoubleSided() { return OwnerObject && OwnerObject->RenderDoubleSided; }
