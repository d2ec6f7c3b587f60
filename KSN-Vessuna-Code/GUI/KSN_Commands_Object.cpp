// Object commands (191-206): object folders, renaming, stepping the current
// object, deleting objects with the maps that only they use, merging, the
// settings rows of an object in the Manager tab (served as live booleans),
// and rebuilding an object's subdivision for the quick renderer.
#include "KestruneEvents.h"

#include "KSN_Gui_MainWindow.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Project.h"
#include "KSN_Startup_Services.h"
#include "KSN_SubDMesh_Bake.h"
#include "KSN_ToolKinds.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"
#include "QORString.h"
#include "QORTree.h"

#include <memory>

namespace {

using TObjectList = std::unique_ptr<TQORNewStaticList<TKSN_Object*>>;

// The cast gives null for an owner of another class, so each settings row needs only one test
// before it uses the object.
TKSN_Object* OwnerObject(TQOREvent* event)
{
    const uint32_t id = event->GetOwnerID();
    return id ? dynamic_cast<TKSN_Object*>(__GetThingyFromID(id)) : nullptr;
}

// Opens the group itself and every parent up to the root; a null group ends the loop at once.
void ExpandWithAncestors(TKSN_TreeGroup* group)
{
    for (TKSN_TreeGroup* g = group; g; g = g->GetParent()) g->collapsed = false;
}

bool CreateFolder()
{
    TKSN_TopTreeGroup* tree = Project->Objects;
    const uint32_t anchor = tree->GetSelectedItemID();
    // The highlighted item may be an object instead of a folder. The cast then fails and the new
    // folder goes directly under the root, not beside that object.
    auto* parent = anchor ? dynamic_cast<TKSN_TreeGroup*>(__GetThingyFromID(anchor)) : nullptr;
    if (!parent) parent = tree;
    auto* folder = new TKSN_TreeGroup();
    folder->SetName("%s", Lang.GetText(1325));
    // Registered before the rename event is queued with this folder as its owner.
    folder->RegisterForLookup();
    parent->LinkChild(folder);
    // The rename is left to a queued event. Its first parameter, 441, is the same event that this
    // function pushes at the end and that Rename hands to the rename window.
    auto* name = new TQOREvent(nullptr, 0, 139);
    name->SetOwner(folder);
    name->intParameters[0] = 441;
    name->intParameters[1] = 14;
    name->AssignStringParameter(Lang.GetText(321), 0);
    QOREvents_PushEvent(name);
    ExpandWithAncestors(folder);
    QOREvents_PushEvent(10);
    QOREvents_PushEvent(441);
    return true;
}

bool Rename()
{
    TKSN_TopTreeGroup* tree = Project->Objects;
    const uint32_t anchor = tree->GetSelectedItemID();
    // Cast to the common base, so that folders and objects can both be renamed. With nothing
    // highlighted the current object is taken, and with neither the command ends quietly as
    // handled.
    TKSN_Thingy* item = anchor ? dynamic_cast<TKSN_Thingy*>(__GetThingyFromID(anchor)) : nullptr;
    if (!item) item = Project->GetCurrentObject();
    if (!item) return true;
    // The root of the tree keeps its name; this is the one case that reports failure.
    if (item == tree) {
        OS.WarningMessage("%s", Lang.GetText(562));
        return false;
    }
    if (MainWindow && MainWindow->RenameWindow)
        MainWindow->RenameWindow->Execute(item, item->GetName(), 441, -1, nullptr, nullptr, nullptr);
    return true;
}

// Stepping never leaves the folder of the current object.
bool Step()
{
    TKSN_Object* current = Project->GetCurrentObject();
    TKSN_TreeGroup* folder = current ? FindGroupWhichContainsID(Project->Objects, current->GetID()) : nullptr;
    // If the search gives back the object itself as its group, there is no folder to step through.
    // Both pointers are cast to the common base for the comparison. With no current object both
    // are null and the result stays null.
    if (static_cast<TKSN_Thingy*>(folder) == static_cast<TKSN_Thingy*>(current)) folder = nullptr;
    if (!folder || !folder->items || folder->items->IsEmpty()) {
        QOREvents_PushEvent(432);
        return true;
    }
    const auto& list = *folder->items;
    // Stays -1 if the object is not a direct item of the folder: a step forward then starts at the
    // first item and a step back at the last.
    int i = -1;
    for (int k = 0; k < list.Count(); ++k)
        if (list[k] == static_cast<TKSN_Thingy*>(current)) i = k;
    // Wraps at both ends. In a folder of three, index 2 steps to 3 and becomes 0, while index 0
    // with Shift steps to -1 and becomes 2. The list is known not to be empty here.
    i += (MainWindow && MainWindow->IsShiftHeld()) ? -1 : 1;
    if (i >= list.Count()) i = 0;
    if (i < 0) i = list.Count() - 1;
    auto* next = dynamic_cast<TKSN_Object*>(list[i]);
    if (next && next != current) {
        OS.PrintMessage(Lang.GetText(1108), next->GetName());
        Project->SetCurrentObject(next);
    }
    QOREvents_PushEvent(432);
    return true;
}

// Sets or clears the highlight of every map source the mesh binds, skipping empty bindings. Delete
// uses that highlight as its mark for maps to remove.
void ForEachBoundSource(TKSN_Mesh* mesh, bool highlight)
{
    if (!mesh->MaterialMaps) return;
    for (TQORMaterialMap* binding : *mesh->MaterialMaps)
        if (TQORMaterialMapSource* source = binding ? binding->GetMapSource() : nullptr) source->multiSelected = highlight;
}

bool Delete()
{
    TKSN_TopTreeGroup* tree = Project->Objects;
    // A highlighted root would stand for the whole tree, so it is refused before anything is
    // counted or marked.
    if (tree->multiSelected) {
        OS.WarningMessage("%s", Lang.GetText(305));
        return false;
    }
    const int n = tree->GetSelectedCount(true, true);
    if (n == 0) {
        OS.WarningMessage("%s", Lang.GetText(1061));
        QOREvents_PushEvent(10);
        return false;
    }
    const bool yes = n == 1 ? OS.MessageYesNo("%s", Lang.GetText(304)) : OS.MessageYesNo(Lang.GetText(1062), n);
    if (!yes) return false;

    // Only the maps that no surviving object binds are offered for deletion; a
    // map merely highlighted in the Maps tab is not one of them.
    if (Project->Maps) Project->Maps->ClearSelectedItems();
    // The smart pointer frees the list on every way out of the function.
    TObjectList objects(Project->GetObjectList());
    // First pass: mark each map bound by an object that is about to go. A read-only object counts
    // as a survivor even when it is highlighted.
    for (TKSN_Object* object : *objects) {
        TKSN_Mesh* mesh = object->Mesh.get();
        if (!mesh || !object->multiSelected || object->IsReadOnly()) continue;
        mesh->CleanMapBindings();
        ForEachBoundSource(mesh, true);
    }
    // Second pass: take the mark off each map that a survivor binds. If the doomed object binds
    // maps A and B and a survivor binds A, the first pass marks both, this one clears A, and only
    // B is counted. The passes can't be swapped, or A would end up marked.
    for (TKSN_Object* object : *objects) {
        TKSN_Mesh* mesh = object->Mesh.get();
        if (mesh && (!object->multiSelected || object->IsReadOnly())) ForEachBoundSource(mesh, false);
    }
    std::unique_ptr<TQORNewStaticList<TQORMaterialMapSource*>> maps(Project->GetMapList());
    int doomed = 0;
    for (TQORMaterialMapSource* source : *maps) doomed += source && source->multiSelected ? 1 : 0;
    // Declining here spares only the maps; the objects, already confirmed above, are still
    // deleted.
    if (doomed > 0 && OS.MessageYesNo(Lang.GetText(1289), doomed)) {
        CancelAllViewportDependentWorkhorses();
        Project->Maps->DeleteSelectedItems();
        Project->CleanMapBindings();
    }
    // The marks are ordinary highlights, so any left after a refusal would show in the Maps tab
    // and be open to its next command.
    if (Project->Maps) Project->Maps->ClearSelectedItems();
    // Needed here as well, because the call above is skipped when no maps are deleted.
    CancelAllViewportDependentWorkhorses();
    tree->DeleteSelectedItems();
    // If the deletion leaves no current object, the first item of the tree takes over, provided
    // that it is an object.
    if (!Project->GetCurrentObject())
        if (auto* first = dynamic_cast<TKSN_Object*>(GetFirstThingy(tree))) Project->SetCurrentObject(first);
    Project->OnMapTopologyChanged();
    Project->OnAllViewportsChanged();
    QOREvents_PushEvent(432);
    return true;
}

bool Merge(TQOREvent* event)
{
    // The panel travels as an ID and is looked up again here. If that gives no merge panel,
    // nothing is merged and the command still counts as handled.
    const uint32_t id = event->idParameters[0];
    auto* tool = id ? dynamic_cast<TKSN_MergeObjects*>(__GetThingyFromID(id)) : nullptr;
    // The panel has no switch for the fifth flag (one skin for all sources).
    if (tool)
        Project->MergeAllObjects(tool->AutoRenameMaterials, tool->AutoRenameGroups, tool->OneGroupPerObject,
                                 tool->OneMaterialPerObject, false);
    return true;
}

// Tells a write of the row's value from a mere read. The follow-up work in the handler hangs on
// it, so that showing a row does not trigger redraws or rebuilds.
bool LiveSet(TQOREvent* event) { return event->operationMode == 1; }

bool InitializeObject(TKSN_Object* object)
{
    TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    if (!mesh) return false;
    char polys[QOR_FLOAT_WITH_COMMAS_MAX] = {};
    FloatToStringWithCommas(polys, float(mesh->TargetMaxSubDPolygonCount), 0);
    const int answer = OS.MessageYesNoCancel(Lang.GetText(1609), object->GetName(), polys);
    // The subdivision may exhaust memory, so a save the user asked for must
    // have happened before anything is built.
    if (answer == 0 && !QORProcessEventNow(KestruneEvents_CommandCB, 0, 378)) {
        // Nothing has been destroyed yet, so a failed save leaves the existing levels as they
        // were.
        OS.WarningMessageNoRepeat("%s", Lang.GetText(1611));
        return false;
    }
    // Answer 0 saves and then builds, 1 builds without saving, and any other answer cancels.
    if (answer != 0 && answer != 1) {
        OS.WarningMessageNoRepeat("%s", Lang.GetText(1611));
        return false;
    }
    // The old levels go first, then new ones are built up to the mesh's target level.
    mesh->DestroyAllSubDs();
    CreateSubDsForMesh(mesh, mesh->GetTargetMaxSubDLevel());
    // The sculpt layers keep their displacements while the levels are gone.
    KSN_ShowSculptLayersOnLevels(mesh);
    QOREvents_PushEvent(299);
    QOREvents_PushEvent(441);
    OS.PrintMessageNoRepeat("%s", Lang.GetText(1610));
    return true;
}

} // namespace

bool Kestrune_Events_ObjectCB(TQOREvent* event)
{
    if (!event || !Project || !Project->Objects) return false;
    const int command = event->GetCommand();
    // Only the settings rows act on an owner. For the other commands the object stays null, and
    // their functions find what they work on themselves.
    TKSN_Object* object = (command >= 197 && command <= 205) ? OwnerObject(event) : nullptr;
    TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    switch (command) {
    case 192: return CreateFolder();
    case 193: return Rename();
    case 194: return Step();
    case 195: return Delete();
    case 196: return Merge(event);
    case 197: {
        if (!object) return false;
        // The row is served from a local that starts as true, so it reads as on each time and a
        // written value is dropped on return.
        bool always = true;
        ProcessLiveBoolEvent(event, &always, 0);
        return true;
    }
    case 198:
        if (!object) return false;
        ProcessLiveBoolEvent(event, &object->RenderDoubleSided, 0);
        if (LiveSet(event)) Project->OnAllViewportsChanged();
        return true;
    case 199:
        // The flag lies on the object, but the mesh is required because the symmetry update below
        // takes it.
        if (!mesh) return false;
        ProcessLiveBoolEvent(event, &object->SymmetryEnabled, 0);
        if (LiveSet(event)) {
            Project->OnSymmetrySettingsChanged(false);
            Project->OnSymmetrySettingsChanged(mesh, true);
            QOREvents_PushEvent(299);
            QOREvents_PushEvent(431);
            QOREvents_PushEvent(441);
        }
        return true;
    case 200:
        if (!mesh) return false;
        ProcessLiveBoolEvent(event, &mesh->SubDsEnabled, 0);
        if (LiveSet(event)) {
            // Switching off frees the levels at once. Switching on builds none here; command 203
            // does that.
            if (!mesh->SubDsEnabled) mesh->DestroyAllSubDs();
            QOREvents_PushEvent(299);
            QOREvents_PushEvent(431);
            QOREvents_PushEvent(441);
        }
        return true;
    case 201:
        if (!mesh) return false;
        ProcessLiveBoolEvent(event, &mesh->SubDDynamic, 0);
        // Only the flag changes here. Existing levels keep their form until command 203 destroys
        // and rebuilds them.
        if (LiveSet(event)) OS.WarningMessageNoRepeat("%s", "Please re-initialize the object for this change to take effect");
        return true;
    case 202:
        if (!mesh) return false;
        ProcessLiveBoolEvent(event, &mesh->SubDsSmoothed, 0);
        if (LiveSet(event)) {
            mesh->InvalidateAllInOSpace();
            QOREvents_PushEvent(299);
        }
        return true;
    case 203: return InitializeObject(object);
    case 204: {
        if (!object) return false;
        // Serves as a button: the local makes the row read as on, and a write starts the stencil
        // update instead of storing a value.
        bool always = true;
        ProcessLiveBoolEvent(event, &always, 0);
        if (LiveSet(event)) {
            // Set before the call below, so that the property is already in place when the
            // stencils are invalidated.
            object->SetCustomBooleanProperty("UPDATE_AFFECTED_STENCIL", true);
            Project->InvalidateAffectedObjectsStencil();
        }
        return true;
    }
    case 205:
        if (!mesh) return false;
        ProcessLiveBoolEvent(event, &mesh->ReferenceObject, 0);
        if (LiveSet(event)) Project->OnAllViewportsChanged();
        return true;
    default: return false;
    }
}
