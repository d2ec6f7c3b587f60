// The project tree's row callbacks (see KSN_Gui_ProjectTree.h).
#include "KSN_Gui_ProjectTree.h"

#include "GuiMenu.h"
#include "KSN_Gui_MainWindow.h"
#include "KSN_MainWindow_Panels.h"
#include "KSN_Mesh.h"
#include "KSN_MorphSelectionTree.h"
#include "KSN_Object.h"
#include "KSN_Project.h"
#include "KSN_Selection.h"
#include "KSN_Union.h"
#include "QORMaterial.h"
#include "QOREvents.h"
#include "QORMemory.h"
#include "QORTree.h"

#include <memory>

// [SECTION] Panel

TKSN_ObjectManagerNode::TKSN_ObjectManagerNode(TGui_Node* parent) : TKSN_ManagerNode(parent) { SetName("", false); }

// Handles a rebuild that was put off while a row was held down, then evens out the row widths. The
// flag is cleared before command 441 is queued, so one delayed request queues one rebuild.
void TKSN_ObjectManagerNode::UpdateSize_SecondPass()
{
    TGui_Node::UpdateSize_SecondPass();
    if (RebuildOnRelease && !IsRowHeldDown()) {
        RebuildOnRelease = false;
        QOREvents_PushEvent(441);
    }
    if (!Shown || !List) return;
    // All rows as wide as the furthest-reaching widget of any row, at least 230.
    int w = 230;
    // The widest right edge is found over all rows first and applied in a second loop, because the
    // last row may be the one that reaches furthest. Edges at 180, 260 and 240 make every row 260
    // wide.
    for (TGui_Node* row = List->FirstChild; row; row = row->Next)
        for (TGui_Node* c = row->FirstChild; c; c = c->Next) w = std::max(w, c->X + c->Width);
    for (TGui_Node* row = List->FirstChild; row; row = row->Next) row->Width = w;
}

// [SECTION] Helpers

int32_t* GetHighlightProfileFromGroup(TKSN_TreeGroup* group)
{
    // The result is a count followed by one 0 or 1 per item in pre-order: three items with the
    // middle one highlighted give 3, 0, 1, 0. A null group gives a single 0. The caller owns the
    // block and releases it with QORfree.
    std::unique_ptr<TKSN_ThingyList> list;
    if (group) list = group->GetPreOrderList(true, true, false);
    const int n = list ? list->Count() : 0;
    // One slot more than there are items, for the count in front.
    auto* profile = static_cast<int32_t*>(QORalloc(sizeof(int32_t) * size_t(n + 1)));
    profile[0] = n;
    for (int i = 0; i < n; ++i) profile[i + 1] = (*list)[i] && (*list)[i]->multiSelected ? 1 : 0;
    return profile;
}

namespace {

// The counts are compared first, so the loop never reads past the shorter profile.
bool SameProfile(const int32_t* a, const int32_t* b)
{
    if (a[0] != b[0]) return false;
    for (int i = 1; i <= a[0]; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool Shift() { return MainWindow && MainWindow->IsShiftHeld(); }
bool Alt() { return MainWindow && MainWindow->IsAltHeld(); }

// Looks an item up by ID and checks its class. ID 0, an ID that finds nothing and an item of
// another class all give null, so callers need one test for all three.
template <class T>
T* Resolve(uint32_t id)
{
    return id ? dynamic_cast<T*>(__GetThingyFromID(id)) : nullptr;
}

// Selects in tree and queues 441 when the profile of `profiled` changed.
void SelectProfiled(TKSN_TopTreeGroup* tree, TKSN_TreeGroup* profiled, uint32_t id)
{
    // The profile has to be taken before SelectItem changes the highlights, or there would be
    // nothing to compare with. Only a real difference queues the rebuild.
    int32_t* before = GetHighlightProfileFromGroup(profiled);
    tree->SelectItem(id, Shift(), Alt());
    int32_t* after = GetHighlightProfileFromGroup(profiled);
    if (!SameProfile(before, after)) QOREvents_PushEvent(441);
    QORfree(before);
    QORfree(after);
}

// The highlight step: the other trees are cleared, then the click goes to tree.
void Highlight(TKSN_TopTreeGroup* tree, uint32_t id, TKSN_Thingy* keep)
{
    // Project must be set; the callers test it first. The profile is taken before the clearing
    // step too, so whatever that step does to this tree counts as a change.
    int32_t* before = GetHighlightProfileFromGroup(tree);
    Project->ClearManagerSelections(keep);
    tree->SelectItem(id, Shift(), Alt());
    int32_t* after = GetHighlightProfileFromGroup(tree);
    if (!SameProfile(before, after)) QOREvents_PushEvent(441);
    QORfree(before);
    QORfree(after);
}

// Opens the menu at the mouse, in window coordinates.
bool PopupMenu(TQOREvent* event, TGui_Menu* menu, void (*refresh)())
{
    if (!menu) return false;
    auto* node = dynamic_cast<TGui_Node*>(__GetThingyFromID(event->dispatcherID));
    if (node) {
        // The refresh runs right before the menu opens, so its entries match the highlights the
        // click has just made. If the clicked node can no longer be found, neither happens, yet
        // the result is still true.
        refresh();
        menu->Popup(node, event->GetX() + node->AbsX, event->GetY() + node->AbsY);
    }
    return true;
}

// Button 0 with state 0; the union rows use this to ignore other mouse events.
bool LeftPress(TQOREvent* e) { return e->GetMouseButton() == 0 && e->GetMouseState() == 0; }

// Null both for a missing object and for an object without a mesh.
TKSN_Mesh* MeshOf(TKSN_Object* object) { return object ? object->Mesh.get() : nullptr; }

} // namespace

// [SECTION] Objects

bool SelectObjectCB(TQOREvent* event)
{
    if (!event || !Project || !Project->Objects) return false;
    auto* object = Resolve<TKSN_Object>(event->idParameters[0]);
    if (!object) return false;
    // Only a plain click changes the current object; with Shift or Alt held the click just alters
    // the highlights. The test against the present object avoids setting the same one again.
    if (Project->GetCurrentObject() != object && !Shift() && !Alt()) Project->SetCurrentObject(object);
    Highlight(Project->Objects, object->GetID(), Project->Objects);
    return true;
}

// The row's double-click event names the object as its owner only: the
// first click of the pair has highlighted it, and 256 selects what is
// highlighted whether or not this event finds the object again.
bool DoubleClickObjectCB(TQOREvent* event)
{
    SelectObjectCB(event);
    QOREvents_PushEvent(256);
    return true;
}

// A folder row's event names no object (ID slot 0 is 0): nothing is selected
// and the menu opens all the same, so folders are made and renamed from there.
bool RightClickObjectCB(TQOREvent* event)
{
    if (!event || !MainWindow) return false;
    // A non-zero ID that no longer resolves to an object opens no menu.
    if (event->idParameters[0] && !SelectObjectCB(event)) return false;
    return PopupMenu(event, MainWindow->ObjectsMenu, [] { MainWindow->UpdateObjectsMenu(); });
}

// [SECTION] Polygon groups and materials

namespace {

// A click on a group or material row: the row's object must still have a mesh
// and the owner must still be an entry of class T; then the mesh's tree of
// that kind takes the click.
template <class T>
bool ClickMeshEntry(TQOREvent* event, TKSN_TopTreeGroup* (*treeOf)(TKSN_Mesh*))
{
    if (!event || !Project) return false;
    // These rows carry the object's ID as an integer parameter and the clicked entry as the
    // event's owner.
    TKSN_Mesh* mesh = MeshOf(Resolve<TKSN_Object>(uint32_t(event->intParameters[0])));
    auto* entry = Resolve<T>(event->GetOwnerID());
    TKSN_TopTreeGroup* tree = mesh ? treeOf(mesh) : nullptr;
    // Covers a missing object, mesh, tree or entry at once, before anything is highlighted.
    if (!tree || !entry) return false;
    Highlight(tree, entry->GetID(), tree);
    return true;
}

} // namespace

bool ClickGroup2CB(TQOREvent* event)
{
    return ClickMeshEntry<TQORGroup2>(event, [](TKSN_Mesh* m) -> TKSN_TopTreeGroup* { return m->Groups2; });
}

bool DoubleClickGroup2CB(TQOREvent* event)
{
    // Command 254 is queued only if the click found its group, so a stale row does nothing.
    if (!ClickGroup2CB(event)) return false;
    QOREvents_PushEvent(254);
    return true;
}

// The menu acts on the highlighted groups as they are, so no highlight changes.
bool RightClickGroup2CB(TQOREvent* event)
{
    if (!event || !MainWindow) return false;
    return PopupMenu(event, MainWindow->GroupsMenu, [] { MainWindow->UpdateGroupMenu(); });
}

bool ClickMaterialCB(TQOREvent* event)
{
    return ClickMeshEntry<TQORMaterial>(event, [](TKSN_Mesh* m) -> TKSN_TopTreeGroup* { return m->Materials; });
}

bool DoubleClickMaterialCB(TQOREvent* event)
{
    // As with groups, a click that fails queues no command.
    if (!ClickMaterialCB(event)) return false;
    QOREvents_PushEvent(252);
    return true;
}

bool RightClickMaterialCB(TQOREvent* event)
{
    if (!event || !MainWindow) return false;
    return PopupMenu(event, MainWindow->MaterialsMenu, [] { MainWindow->UpdateMaterialMenu(); });
}

// [SECTION] Selections

bool OnClickingSelection(TQOREvent* event, bool)
{
    if (!event || !Project) return false;
    auto* object = Resolve<TKSN_Object>(uint32_t(event->intParameters[0]));
    auto* selection = Resolve<TKSN_Selection>(event->GetOwnerID());
    if (!object || !selection) return false;
    if (TKSN_Mesh* mesh = MeshOf(object)) {
        // The mesh's own selection tree is passed as the one to keep, so that a Shift or Alt click
        // can build on its highlights.
        Project->ClearManagerSelections(mesh->SelectionTree);
        Project->SetObjectContainingCurrentSelectionID(object->GetID());
        mesh->SelectionTree->SelectItem(selection->GetID(), Shift(), Alt());
    }
    // Queued on each valid click without comparing profiles, and also when the object has no mesh.
    QOREvents_PushEvent(440);
    Project->OnAllViewportsChanged();
    return true;
}

bool SelectSelectionCB(TQOREvent* event) { return OnClickingSelection(event, true); }

bool RightClickSelectCB(TQOREvent* event)
{
    if (!event || !Project || !MainWindow) return false;
    auto* object = Resolve<TKSN_Object>(uint32_t(event->intParameters[0]));
    auto* selection = Resolve<TKSN_Selection>(event->GetOwnerID());
    if (!object || !selection) return false;
    TKSN_Mesh* mesh = MeshOf(object);
    // A right click on an already highlighted selection leaves the highlights alone, so the menu
    // can act on several selections. On any other row it first selects that row.
    const bool keep = selection->multiSelected && mesh && mesh->SelectionTree->GetSelectedCount(true, true) > 0;
    // The result can be ignored, as the object and the selection were both resolved above.
    if (!keep) OnClickingSelection(event, false);
    return PopupMenu(event, MainWindow->SelectMenu, [] { MainWindow->UpdateSelectionMenu(false, false); });
}

// [SECTION] Morph targets

bool ClickOnMorphCB(TQOREvent* event, bool left)
{
    if (!event || !Project) return false;
    auto* object = Resolve<TKSN_Object>(uint32_t(event->intParameters[0]));
    auto* folder = Resolve<TKSN_TreeGroup>(uint32_t(event->intParameters[2]));
    auto* morph = Resolve<TKSN_Morph>(event->GetOwnerID());
    // The folder is only checked for existence; the selecting below uses the mesh's tree directly.
    if (!object || !folder || !morph) return false;
    TKSN_Mesh* mesh = MeshOf(object);
    // A missing mesh still returns true, so the right-click handler goes on to open its menu.
    if (!mesh) return true;
    Project->ClearManagerSelections(mesh->MorphTree);
    Project->SetObjectContainingCurrentSelectionID(object->GetID());
    bool selected = false;
    // A plain click on a highlighted morph skips this step, which keeps a multiple selection
    // intact for a right click. With Shift or Alt the click goes through even on a highlighted
    // morph.
    if (!morph->multiSelected || Shift() || Alt()) {
        mesh->MorphTree->SelectItem(morph->GetID(), Shift(), Alt());
        selected = true;
    }
    // Only a plain left click makes the morph current. It selects the morph again without
    // modifiers, because the step above is skipped for one that was already highlighted.
    if (left && !Shift() && !Alt()) {
        mesh->SetCurrentMorph(morph);
        mesh->MorphTree->SelectItem(morph->GetID(), false, false);
        QOREvents_PushEvent(7);
        Project->OnAllViewportsChanged();
        QOREvents_PushEvent(439);
    } else if (selected) {
        QOREvents_PushEvent(439);
    }
    return true;
}

bool SelectMorphCB(TQOREvent* event) { return ClickOnMorphCB(event, true); }

bool RightClickMorphCB(TQOREvent* event)
{
    if (!event || !MainWindow) return false;
    auto* morph = Resolve<TKSN_Morph>(event->GetOwnerID());
    if (!morph) return false;
    // A morph that is already highlighted needs no click, so the menu opens on the whole multiple
    // selection.
    if (!morph->multiSelected && !ClickOnMorphCB(event, false)) return false;
    return PopupMenu(event, MainWindow->MorphsMenu, [] { MainWindow->UpdateMorphMenu(); });
}

// [SECTION] Selection unions

bool OnClickingSelectionUnion(TQOREvent* event, bool left)
{
    if (!event || !Project || !Project->SelectionUnions) return false;
    // The button is tested for left clicks only; the right-click handler passes false to get past
    // this.
    if (left && !LeftPress(event)) return false;
    // Resolved as the general item class, so a union and a folder row are both accepted.
    auto* owner = Resolve<TKSN_Thingy>(event->GetOwnerID());
    if (!owner) return false;
    Highlight(Project->SelectionUnions, owner->GetID(), Project->SelectionUnions);
    return true;
}

bool SelectSelectionUnionCB(TQOREvent* event) { return OnClickingSelectionUnion(event, true); }

bool DoubleClickSelectionUnionCB(TQOREvent* event)
{
    // The second click must be a left press as well, or command 251 is not queued.
    if (!OnClickingSelectionUnion(event, true)) return false;
    QOREvents_PushEvent(251);
    return true;
}

bool RightClickSelectionUnionCB(TQOREvent* event)
{
    if (!event || !Project || !MainWindow || !Project->SelectionUnions) return false;
    auto* u = Resolve<TKSN_SelectionUnion>(event->GetOwnerID());
    // A folder row leaves u null, so it never counts as already highlighted and is selected first.
    const bool keep = u && u->multiSelected && Project->SelectionUnions->GetSelectedCount(true, true) > 0;
    if (!keep && !OnClickingSelectionUnion(event, false)) return false;
    return PopupMenu(event, MainWindow->SelectMenu, [] { MainWindow->UpdateSelectionMenu(false, false); });
}

// [SECTION] Morph unions

bool OnClickingMorphUnion(TQOREvent* event, bool left)
{
    if (!event || !Project || !Project->MorphUnions) return false;
    if (left && !LeftPress(event)) return false;
    auto* owner = Resolve<TKSN_Thingy>(event->GetOwnerID());
    if (!owner) return false;
    Highlight(Project->MorphUnions, owner->GetID(), Project->MorphUnions);
    // A right click or a folder row ends after highlighting, and the current morphs stay as they
    // were.
    if (!left || !dynamic_cast<TKSN_MorphUnion*>(owner)) return true;

    // The list is handed over by the call and freed when this function returns.
    std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
    // Every mesh loses its current morph first, so a mesh with no member in the union ends up with
    // none instead of keeping an old one.
    for (TKSN_Object* object : *objects)
        if (TKSN_Mesh* mesh = MeshOf(object)) mesh->SetCurrentMorph(nullptr);
    // The union is read back from the tree instead of taken from the click, because Shift or Alt
    // may have changed what is selected. If that gives no union, the morphs remain cleared.
    auto* morphUnion = Resolve<TKSN_MorphUnion>(Project->MorphUnions->GetSelectedItemID());
    if (!morphUnion) return true;
    Project->SetCurrentMorphUnion(morphUnion);
    // Members that are gone are dropped, the rest keep their order.
    TQORNewStaticList<unsigned int> live(1);
    // With IDs 5, 9 and 7 where 9 no longer exists, the union keeps 5 and 7.
    for (unsigned id : morphUnion->ItemIDs)
        if (Resolve<TKSN_Morph>(id)) live.Add(id);
    morphUnion->ItemIDs = live;
    for (unsigned id : morphUnion->ItemIDs) {
        // No null test is needed after the filtering above. If two members belong to the same
        // mesh, the later one is set last.
        auto* morph = Resolve<TKSN_Morph>(id);
        if (auto* mesh = Resolve<TKSN_Mesh>(morph->GetOwnerID())) mesh->SetCurrentMorph(morph);
    }
    return true;
}

bool SelectMorphUnionCB(TQOREvent* event) { return OnClickingMorphUnion(event, true); }

bool RightClickMorphUnionCB(TQOREvent* event)
{
    if (!event || !Project || !MainWindow || !Project->MorphUnions) return false;
    auto* u = Resolve<TKSN_MorphUnion>(event->GetOwnerID());
    // A highlighted union keeps the multiple selection for the menu, and the current morphs are
    // not touched by a right click.
    const bool keep = u && u->multiSelected && Project->MorphUnions->GetSelectedCount(true, true) > 0;
    if (!keep && !OnClickingMorphUnion(event, false)) return false;
    return PopupMenu(event, MainWindow->MorphsMenu, [] { MainWindow->UpdateMorphMenu(); });
}

// [SECTION] Folders

bool SelectTreeGroupWithMultiSelectCB(TQOREvent* event, TKSN_TreeGroup* keep)
{
    if (!event || !Project) return false;
    auto* folder = Resolve<TKSN_TreeGroup>(event->idParameters[2]);
    if (!folder) return false;
    // With no tree to keep, nothing is cleared and only the clicked folder's own tree changes.
    if (keep) Project->ClearManagerSelections(keep);
    // The folder may be nested, and selecting works on the topmost group, so the parents are
    // followed up to the root. A root of another class ends the click.
    TKSN_TreeGroup* root = folder;
    while (root->GetParent()) root = root->GetParent();
    auto* top = dynamic_cast<TKSN_TopTreeGroup*>(root);
    if (!top) return false;
    SelectProfiled(top, folder, folder->GetID());
    return true;
}

bool SelectObjectGroupWithMultiSelectCB(TQOREvent* event)
{
    // The outcome is dropped: this returns true even when no folder was found.
    SelectTreeGroupWithMultiSelectCB(event, Project ? Project->Objects : nullptr);
    return true;
}

bool SelectSelectionUnionGroupWithMultiSelectCB(TQOREvent* event)
{
    // Anything but a left press is refused before the highlights change.
    if (!event || !LeftPress(event)) return false;
    SelectTreeGroupWithMultiSelectCB(event, Project ? Project->SelectionUnions : nullptr);
    return true;
}

bool SelectMorphUnionGroupWithMultiSelectCB(TQOREvent* event)
{
    if (!event || !LeftPress(event)) return false;
    SelectTreeGroupWithMultiSelectCB(event, Project ? Project->MorphUnions : nullptr);
    return true;
}

namespace {

bool MeshFolderClick(TQOREvent* event, bool morphs)
{
    if (!event || !Project) return false;
    // Folder rows carry their IDs in idParameters, unlike the selection and morph rows, which use
    // intParameters.
    auto* object = Resolve<TKSN_Object>(event->idParameters[0]);
    if (!object) return false;
    TKSN_Mesh* mesh = MeshOf(object);
    TKSN_TreeGroup* keep = nullptr;
    // Keeps the tree the folder belongs to. Without a mesh this stays null, and no highlights are
    // cleared.
    if (mesh) keep = morphs ? static_cast<TKSN_TreeGroup*>(mesh->MorphTree) : mesh->SelectionTree;
    SelectTreeGroupWithMultiSelectCB(event, keep);
    // The object is recorded even if the folder could not be resolved, as the result of the call
    // above is not looked at.
    Project->SetObjectContainingCurrentSelectionID(object->GetID());
    return true;
}

} // namespace

bool SelectSelectionGroupWithMultiSelectCB(TQOREvent* event) { return MeshFolderClick(event, false); }
bool SelectMorphGroupWithMultiSelectCB(TQOREvent* event) { return MeshFolderClick(event, true); }
