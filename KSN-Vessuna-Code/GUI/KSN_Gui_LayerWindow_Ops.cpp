// The layer window's operations 0-15 on a layer group and its definitions
// (the "Image Maps" rows, their buttons, boxes, gauges and the group menu).
// Their events carry Temp_KestruneEvents_CommandCB as callback, the
// definition as owner, the operation as command and the group's ID in integer
// slot 0; they never pass the central dispatcher.
//
// Deleting and merging cannot be undone: both empty the undo and redo lists
// before they change anything.
#include "KSN_Gui_LayerWindow.h"

#include "GuiEditField.h"
#include "GuiMenu.h"
#include "KSN_Application.h"
#include "KSN_Gui_MainWindow.h"
#include "KSN_Layer.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Project.h"
#include "KSN_SculptLayer.h"
#include "KSN_SubDMesh.h"
#include "KestruneEvents.h"
#include "OS.h"
#include "QORMaterialMapSource.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORString.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Created on first request by KSN_NewLayerThingy and then reused; OpenNewLayerDialog gives it a
// new name each time.
TKSN_Thingy* NewLayerThingy = nullptr;

// Held by ID: the menu goes with the main window that owns it.
uint32_t GroupMenuID = 0;

// Null if the event has no owner, the owner has been deleted or it is something other than a layer
// definition.
TKSN_LayerDefinition* DefinitionOf(TQOREvent* event)
{
    return dynamic_cast<TKSN_LayerDefinition*>(__GetThingyFromID(event->GetOwnerID()));
}
// The overloads answer different questions: the definition form gives the group that owns the
// layer, while EventGroup gives the group the widget named when its event was built.
TKSN_LayerGroup* GroupOf(uint32_t id) { return dynamic_cast<TKSN_LayerGroup*>(__GetThingyFromID(id)); }
TKSN_LayerGroup* GroupOf(TKSN_LayerDefinition* d) { return d ? GroupOf(d->GetOwnerGroupID()) : nullptr; }
// Undoes the int32_t cast of NEW_GENERIC_LAYER_EVENT. An ID of 3000000000 is stored as -1294967296
// and comes back unchanged.
TKSN_LayerGroup* EventGroup(TQOREvent* event) { return GroupOf(uint32_t(event->intParameters[0])); }

bool ShiftHeld()
{
    TKSN_MainWindow* w = GetMainWindow();
    return w && w->IsShiftHeld();
}
bool AltHeld()
{
    TKSN_MainWindow* w = GetMainWindow();
    return w && w->IsAltHeld();
}

// Returns a copy in group order, so callers may delete or move layers while they walk it. A null
// group gives an empty list.
std::vector<TKSN_LayerDefinition*> Highlighted(TKSN_LayerGroup* group)
{
    std::vector<TKSN_LayerDefinition*> out;
    if (group)
        for (TKSN_LayerDefinition* d : group->GetAllLayers())
            if (d->multiSelected) out.push_back(d);
    return out;
}

std::vector<TQORMaterialMapSource*> Maps()
{
    std::vector<TQORMaterialMapSource*> out;
    if (!Project) return out;
    // The list object belongs to the caller and is freed here; the maps in it do not.
    std::unique_ptr<TQORNewStaticList<TQORMaterialMapSource*>> list(Project->GetMapList());
    if (list)
        for (TQORMaterialMapSource* map : *list)
            if (map) out.push_back(map);
    return out;
}

// The common ending of operations that change layers: map data, viewports, then the rows through
// 436. It relies on the Project check in Temp_KestruneEvents_CommandCB.
void Finish()
{
    Project->OnMapLayerChanged();
    Project->OnAllViewportsChanged();
    QOREvents_PushEvent(436);
}

// Sculpt layers are resolved all together through the project, other layers one at a time.
void Resolve(TKSN_LayerDefinition* d)
{
    if (dynamic_cast<TKSN_SculptLayer*>(d))
        Project->ResolveAllSculptLayers();
    else
        d->ResolveInvalidData();
}

// Runs an operation at once on the definition, without queueing.
void RunNow(TKSN_LayerDefinition* d, int operation, TKSN_LayerGroup* group)
{
    // The event is freed when this returns, which works because it is processed before the call
    // comes back. A queued event could not be owned this way.
    std::unique_ptr<TQOREvent> event(NEW_GENERIC_LAYER_EVENT(d, operation, group));
    QORProcessEventNow(event.get());
}

void SelectAlone(TKSN_LayerGroup* group, TKSN_LayerDefinition* d)
{
    // Clearing first and selecting without shift or alt leaves d as the one selected item,
    // whatever keys are held.
    Project->ClearManagerSelections(nullptr);
    if (TKSN_LayerGroup* root = group->GetRootLayerGroup()) root->SelectItem(d->GetID(), false, false);
}

// The tree group whose item list holds d, or null.
TKSN_TreeGroup* Holder(TKSN_TreeGroup* group, TKSN_Thingy* d)
{
    // Goes through the siblings and, for each, down into its children. A null group ends the
    // recursion with null.
    for (TKSN_TreeGroup* g = group; g; g = g->GetNext()) {
        if (g->items && g->items->Find(d) >= 0) return g;
        if (TKSN_TreeGroup* found = Holder(g->GetChild(), d)) return found;
    }
    return nullptr;
}

// Removes d from its group and from every map that holds data for it, then deletes it.
void DeleteDefinition(TKSN_LayerGroup* group, TKSN_LayerDefinition* d)
{
    // The order matters: the map data is keyed by the layer's ID, and the list must let go of the
    // pointer before the object is deleted. Afterwards the caller's pointer to d is dead.
    for (TQORMaterialMapSource* map : Maps()) map->DeleteLayerData(d->GetID());
    if (TKSN_TreeGroup* holder = Holder(group->GetRootLayerGroup(), d)) holder->items->Remove(d);
    delete d;
}

void FillRGB(TQORImageMap& image, const float* rgb)
{
    unsigned char* pixels = image.GetPixels();
    if (!pixels) return;
    // Widened before multiplying, so the pixel count of a very large image does not overflow an
    // int.
    const int64_t count = int64_t(image.GetWidth()) * image.GetHeight();
    // Clamps to 0..1 and rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives
    // 255.5, cut to 255.
    const unsigned char colour[3] = {static_cast<unsigned char>(std::clamp(rgb[0], 0.0f, 1.0f) * 255.0f + 0.5f),
                                     static_cast<unsigned char>(std::clamp(rgb[1], 0.0f, 1.0f) * 255.0f + 0.5f),
                                     static_cast<unsigned char>(std::clamp(rgb[2], 0.0f, 1.0f) * 255.0f + 0.5f)};
    for (int64_t i = 0; i < count; ++i) std::memcpy(pixels + 3 * i, colour, 3);
    image.OnWholeMapChanged();
}

void FillAlpha(TQORMaterialMapSource* map, unsigned char value)
{
    TQORImageMap& mask = map->GetAlphaMask();
    // The mask is brought to the map's size first, with one byte per pixel, so that the fill
    // covers the whole map.
    if (mask.GetWidth() != map->GetWidth() || mask.GetHeight() != map->GetHeight())
        mask.SetDimensions(map->GetWidth(), map->GetHeight(), 1);
    if (unsigned char* pixels = mask.GetPixels())
        std::memset(pixels, value, size_t(mask.GetWidth()) * size_t(mask.GetHeight()));
}

const float* SecondaryColour()
{
    // Static, because the function returns a pointer to it.
    static const float white[3] = {1.0f, 1.0f, 1.0f};
    return App ? App->secondaryPaintColor : white;
}

// [SECTION] Operations

// 0, 1
void Select(TKSN_LayerDefinition* d, TKSN_LayerGroup* group, bool makeCurrent)
{
    Project->ClearManagerSelections(group);
    const bool shift = ShiftHeld(), alt = AltHeld();
    if (TKSN_LayerGroup* root = group->GetRootLayerGroup()) root->SelectItem(d->GetID(), shift, alt);
    // Only a plain click makes the layer current; a shift or alt click changes the highlighting
    // alone. Operation 1 passes makeCurrent as false and so never does.
    if (makeCurrent && !shift && !alt) group->SetCurrentLayer(d);
    QOREvents_PushEvent(436);
}

// 3
void CycleState(TKSN_LayerDefinition* clicked, TQOREvent* event)
{
    // The clicked layer's state is read before anything changes, and it decides for the whole
    // selection. If the clicked layer is locked, each highlighted layer is hidden, even those that
    // were neither locked nor hidden.
    const bool wasLocked = clicked->IsLocked(), wasHidden = clicked->IsHidden();
    TKSN_LayerGroup* group = GroupOf(clicked);
    // A layer outside the selection is selected first, so that the loop below acts on it.
    if (!clicked->multiSelected) RunNow(clicked, 1, group);
    for (TKSN_LayerDefinition* d : Highlighted(EventGroup(event))) {
        if (wasLocked) {
            d->Hide();
        } else if (wasHidden) {
            d->Unhide();
            d->Unlock();
        } else {
            d->Lock();
        }
        Resolve(d);
    }
    Finish();
}

// 4
void Strength(TKSN_LayerDefinition* d, TQOREvent* event)
{
    // Mode 0 asks for the value to display and changes nothing; mode 1 stores the gauge's value.
    // Other modes are ignored.
    if (event->operationMode == 0) {
        event->floatParameters[0] = d->GetStrength() * 100.0f;
        return;
    }
    if (event->operationMode != 1) return;
    d->SetStrength(event->floatParameters[0] / 100.0f);
    TKSN_LayerGroup* group = GroupOf(d);
    if (!group) return;
    if (!d->multiSelected) RunNow(d, 1, group);
    // The others get the strength read back from d, so they match what the layer actually stored.
    if (TKSN_LayerGroup* named = EventGroup(event))
        for (TKSN_LayerDefinition* other : Highlighted(named)) other->SetStrength(d->GetStrength());
    group->InvalidateAllLayers();
    Project->OnMapLayerChanged();
    Project->OnAllViewportsChanged();
}

// 5
void ContextMenu(TKSN_LayerDefinition* d, TQOREvent* event)
{
    TKSN_LayerGroup* group = EventGroup(event);
    auto* node = dynamic_cast<TGui_Node*>(__GetThingyFromID(event->dispatcherID));
    if (!group || !node) return;
    // A right click on the panel itself or on its invitation has no definition; the menu then
    // opens without changing the selection.
    if (d) {
        TKSN_LayerGroup* root = group->GetRootLayerGroup();
        // A layer that is already part of the selection keeps it, so the menu can act on several
        // layers. Otherwise the clicked layer is selected as by a left click.
        if (!root || !root->GetSelectedItemID() || !d->multiSelected) RunNow(d, 0, group);
    }
    TGui_Menu* menu = KSN_LayerGroupMenu();
    if (!menu) return;
    // This call empties the menu, so the merge entry of the map group has to be added after it.
    UpdateGenericMenu(group, menu);
    if (group == static_cast<TKSN_LayerGroup*>(Project->MapLayers)) UpdateMapLayersMenu(group, menu);
    menu->Popup(node, node->AbsX + event->GetX(), node->AbsY + event->GetY());
}

// 7
void OpenNewLayerDialog(TQOREvent* event)
{
    TKSN_LayerGroup* group = EventGroup(event);
    if (!group) return;
    // Must be set before the window opens: the name check and, after the OK, CreateDefinition find
    // the group through it.
    CurrentLayerGroupID = group->GetID();
    // The name offered is one the name check takes: "New Layer" while it is
    // free, else its first free numbered form (an OK on the name as offered
    // was refused for the second layer).
    TKSN_NameList names;
    for (TKSN_LayerDefinition* d : group->GetAllLayers())
        if (d->IsEnabled()) names.push_back(d->GetName());
    KSN_NewLayerThingy()->SetName("%s", KSN_BracketNumberedName("New Layer", names).c_str());
    TKSN_MainWindow* w = GetMainWindow();
    // The OK comes back as operation 8 through the callback given here.
    if (w && w->RenameWindow)
        w->RenameWindow->Execute(KSN_NewLayerThingy(), "", 8, -1, IsGenericLayerNameUnique, Lang.GetText(1332),
                                 nullptr, Temp_KestruneEvents_CommandCB);
}

// 8
void CreateDefinition()
{
    // The group is looked up anew, since it may have gone while the rename window was open.
    TKSN_LayerGroup* group = GroupOf(CurrentLayerGroupID);
    if (!group) return;
    TKSN_MainWindow* w = GetMainWindow();
    const char* typed = w && w->RenameWindow ? w->RenameWindow->NameField->EditField->GetText() : nullptr;
    TKSN_LayerDefinition* d = group->CreateNewLayer();
    if (!d) return;
    // The "%s" keeps a percent sign typed by the user from being read as a format.
    d->SetName("%s", typed ? typed : KSN_NewLayerThingy()->GetName());
    group->SetCurrentLayer(d);
    SelectAlone(group, d);
    Finish();
}

// 9
void RenameDefinition(TKSN_LayerDefinition* d)
{
    // The name check searches the group named here, so it must be the layer's own group before the
    // window opens.
    CurrentLayerGroupID = d->GetOwnerGroupID();
    TKSN_MainWindow* w = GetMainWindow();
    if (w && w->RenameWindow) w->RenameWindow->Execute(d, "", 436, -1, IsGenericLayerNameUnique, nullptr, nullptr);
}

// 10
void DeleteHighlighted(TKSN_LayerDefinition* owner)
{
    // The definition only leads to its group; what is deleted is the group's highlighted layers.
    TKSN_LayerGroup* group = GroupOf(owner);
    if (!group) return;
    const std::vector<TKSN_LayerDefinition*> doomed = Highlighted(group);
    if (doomed.empty()) return;
    if (!OS.MessageYesNo("%s", "Are you sure that you want to delete the layer(s)? This cannot be undone.")) return;
    // Emptied only after the Yes, so a No keeps the undo history.
    Project->EmptyUndoStack();
    Project->EmptyRedoStack();
    // The layer types have to be tested now, because the pointers in doomed are dead after the
    // next loop.
    const bool sculpt = std::any_of(doomed.begin(), doomed.end(),
                                    [](TKSN_LayerDefinition* d) { return dynamic_cast<TKSN_SculptLayer*>(d); });
    for (TKSN_LayerDefinition* d : doomed) DeleteDefinition(group, d);
    for (TQORMaterialMapSource* map : Maps()) map->InvalidateResolvedMap();
    const std::vector<TKSN_Object*> objects = [] {
        std::vector<TKSN_Object*> out;
        std::unique_ptr<TQORNewStaticList<TKSN_Object*>> list(Project->GetObjectList());
        if (list)
            for (TKSN_Object* o : *list) out.push_back(o);
        return out;
    }();
    for (TKSN_Object* object : objects)
        if (object && object->Mesh && Project->CanAffectObject(object)) object->Mesh->InvalidateAllInOSpace();
    // The deleted layer's displacements are still in the levels' positions:
    // the layers that remain are resolved onto them again, after the
    // validation the invalidation above asks for (it bakes into the same
    // positions).
    if (sculpt)
        for (TKSN_Object* object : objects)
            if (object && object->Mesh) {
                object->Mesh->ValidateAllInOSpace(false);
                if (TKSN_SubDMesh* top = object->Mesh->GetSubD_MaxLevel()) Project->ResolveAllLayersForSubD(top);
            }
    auto* maps = static_cast<TKSN_LayerGroup*>(Project->MapLayers);
    // With no map layer left, nothing supplies paint, so each map is filled with the secondary
    // colour and its alpha mask is reduced to 0 by 0.
    if (maps && maps->GetAllLayers().empty()) {
        for (TQORMaterialMapSource* map : Maps()) {
            map->InvalidateResolvedMap();
            FillRGB(*map, SecondaryColour());
            map->GetAlphaMask().SetDimensions(0, 0, 1);
        }
    }
    Finish();
}

// 11. The dropped definition lands directly after its target, the target's
// index taken after the removal; dropped on the one just before it, the two
// swap.
void Reorder(TKSN_LayerDefinition* target, TQOREvent* event)
{
    const char* payload = event->GetStringParameter(0);
    if (!payload) return;
    std::istringstream words(payload);
    std::string keyword;
    unsigned long id = 0;
    // Accepts only text of the form "GenericLayer 42"; another keyword or a missing number ends
    // the operation without a change.
    if (!(words >> keyword >> id) || QORstrcmpi(keyword.c_str(), "GenericLayer") != 0) return;
    auto* dropped = dynamic_cast<TKSN_LayerDefinition*>(__GetThingyFromID(uint32_t(id)));
    TKSN_LayerGroup* group = GroupOf(target);
    if (!dropped || !group || dropped == target || dropped->GetOwnerGroupID() != target->GetOwnerGroupID()) return;
    TKSN_TreeGroup* holder = Holder(group->GetRootLayerGroup(), target);
    // Both layers must sit in the same item list, as the indices below refer to that one list.
    if (!holder || holder != Holder(group->GetRootLayerGroup(), dropped)) return;
    auto& list = *holder->items;
    const int t = list.Find(target), d = list.Find(dropped);
    list.Delete(d);
    const int after = list.Find(target);
    // In A B C D, A dropped on C leaves B C D with C at 1, so A goes in at 2: B C A D. C dropped
    // on B was directly after it, so it goes in at B's own index: A C B D. Without that case the
    // drop would change nothing.
    int at = d == t + 1 ? after : after + 1;
    at = std::clamp(at, 0, list.Count());
    list.Insert(at, dropped);
    Project->ClearManagerSelections(nullptr);
    SelectAlone(group, dropped);
    group->InvalidateAllLayers();
    Resolve(dropped);
    Finish();
}

// 13
void RemoveLayerDataFromMaps()
{
    // Works on pairs: each highlighted map layer loses its data for each selected map, while the
    // layers themselves remain.
    for (TKSN_LayerDefinition* d : Highlighted(static_cast<TKSN_LayerGroup*>(Project->MapLayers)))
        for (TQORMaterialMapSource* map : Maps())
            if (map->multiSelected) {
                d->RemoveLayerDataSet(map->GetID());
                map->InvalidateResolvedMap();
            }
    Finish();
}

// 14
void ClearMapLayers()
{
    const bool alt = OS.IsAltHeld();
    for (TKSN_LayerDefinition* d : Highlighted(static_cast<TKSN_LayerGroup*>(Project->MapLayers)))
        for (TQORMaterialMapSource* map : Maps()) {
            TQORMaterialMapSource* layerMap = map->GetMapLayer(d, alt);
            if (!layerMap) continue;
            // Recorded before the fills below, so that the undo state holds the old pixels.
            Project->SetupUndoForMapEdit(layerMap, false);
            // With alt the layer's map becomes an opaque sheet of the secondary colour. Without it
            // only the alpha goes to 0, and the colour bytes stay as they were.
            if (alt) {
                FillRGB(*layerMap, SecondaryColour());
                FillAlpha(layerMap, 255);
            } else {
                FillAlpha(layerMap, 0);
            }
            map->InvalidateResolvedMap();
        }
    Project->OnAllViewportsChanged();
}

// 15
void MergeVisible()
{
    auto* group = static_cast<TKSN_LayerGroup*>(Project->MapLayers);
    if (!group) return;
    std::vector<TKSN_LayerDefinition*> visible;
    for (TKSN_LayerDefinition* d : group->GetAllLayers())
        if (!d->IsHidden()) visible.push_back(d);
    // Tested before the question, so with nothing to merge the user is not asked.
    if (visible.empty()) return;
    if (!OS.MessageYesNo("%s", "Are you sure that you want to merge the layer(s)? This cannot be undone.")) return;
    Project->EmptyUndoStack();
    Project->EmptyRedoStack();
    // The merged layer takes each map's composite as it is exported: the
    // one on screen has the checkerboard laid into its see-through parts,
    // which would become paint of the merged layer.
    for (TQORMaterialMapSource* map : Maps()) {
        map->InvalidateResolvedMap();
        map->ResolveLayers(true);
    }
    // The merged layer takes the place of the topmost layer it replaces: a
    // hidden layer that lay above the merged paint stays above it when it is
    // shown again (appended at the top, it would end up beneath it).
    TKSN_TreeGroup* home = Holder(group->GetRootLayerGroup(), visible.back());
    // Counts the items below the topmost visible layer that will survive. With A, h, B, k, where h
    // and k are hidden, B is topmost and only h counts, so place is 1; the deletion leaves h, k
    // and the result is h, merged, k.
    int place = 0;
    if (home)
        for (int i = 0; i < home->items->Find(visible.back()); ++i)
            if (std::find(visible.begin(), visible.end(), (*home->items)[i]) == visible.end()) ++place;
    for (TKSN_LayerDefinition* d : visible) DeleteDefinition(group, d);
    TKSN_LayerDefinition* merged = group->CreateNewLayer();
    if (!merged) return;
    merged->SetName("%s", "Merged Layers");
    // The new layer is moved only if it was created in that same list; otherwise it stays where
    // the group put it.
    if (home && Holder(group->GetRootLayerGroup(), merged) == home) {
        home->items->Delete(home->items->Find(merged));
        home->items->Insert(std::clamp(place, 0, home->items->Count()), merged);
    }
    Project->ClearManagerSelections(nullptr);
    group->SetCurrentLayer(merged);
    SelectAlone(group, merged);
    for (TQORMaterialMapSource* map : Maps()) {
        TQORMaterialMapSource* layerMap = map->GetMapLayer(merged, true);
        if (!layerMap) continue;
        // The qualified call copies only the image part of the map. The map still holds the
        // composite resolved above, so the invalidation must wait until each map has been copied.
        layerMap->TQORImageMap::Copy(map);
        layerMap->GetAlphaMask().Copy(&map->GetAlphaMask());
    }
    for (TQORMaterialMapSource* map : Maps()) map->InvalidateResolvedMap();
    Finish();
}

} // namespace

TKSN_Thingy* KSN_NewLayerThingy()
{
    if (!NewLayerThingy) NewLayerThingy = new TKSN_Thingy();
    return NewLayerThingy;
}

TGui_Menu* KSN_LayerGroupMenu()
{
    TKSN_MainWindow* w = GetMainWindow();
    if (!w) return nullptr;
    auto* menu = GroupMenuID ? dynamic_cast<TGui_Menu*>(__GetThingyFromID(GroupMenuID)) : nullptr;
    // A menu that is gone or belongs to an earlier main window is replaced.
    if (!menu || menu->GetMaster() != w) {
        menu = new TGui_Menu(w);
        // The next call finds the menu by its ID, which requires it to be registered for lookup.
        if (!menu->IsRegisteredForLookup()) menu->RegisterForLookup();
        GroupMenuID = menu->GetID();
    }
    return menu;
}

TQOREvent* NEW_GENERIC_LAYER_EVENT(TKSN_LayerDefinition* definition, int operation, TKSN_LayerGroup* group)
{
    auto* event = new TQOREvent(Temp_KestruneEvents_CommandCB, 0, operation);
    if (definition) event->SetOwner(definition);
    if (group) {
        // The event carries the group only as an ID, so the group must be registered for
        // EventGroup to find it again.
        if (!group->IsRegisteredForLookup()) group->RegisterForLookup();
        event->intParameters[0] = int32_t(group->GetID());
    }
    return event;
}

// Reached by direct callback from the widgets and again through RunNow while an operation is still
// running. The result is true whether or not the operation did anything.
bool Temp_KestruneEvents_CommandCB(TQOREvent* event)
{
    if (!event || !Project) return true;
    const int operation = event->GetCommand();
    TKSN_LayerDefinition* d = DefinitionOf(event);
    switch (operation) {
    case 0:
    case 1:
        if (d && GroupOf(d)) Select(d, GroupOf(d), operation == 0);
        break;
    case 2:
        if (d && GroupOf(d)) {
            // Selecting first ensures that the loop includes the layer whose box was used; the
            // blend type then goes to the whole selection.
            if (!d->multiSelected) RunNow(d, 1, GroupOf(d));
            for (TKSN_LayerDefinition* h : Highlighted(EventGroup(event))) {
                h->SetCurrentBlendType(event->GetIndex());
                h->ResolveInvalidData();
            }
            Finish();
        }
        break;
    case 3:
        if (d) CycleState(d, event);
        break;
    case 4:
        if (d) Strength(d, event);
        break;
    // The definition may be null here, as it is for a click beside the rows, so there is no check
    // before the call.
    case 5: ContextMenu(d, event); break;
    case 6:
        if (d)
            OS.Message("Layer = %s", d->GetName());
        else
            OS.Message("%s", "Layer = NULL");
        break;
    case 7: OpenNewLayerDialog(event); break;
    case 8: CreateDefinition(); break;
    case 9:
        if (d) RenameDefinition(d);
        break;
    case 10:
        if (d) DeleteHighlighted(d);
        break;
    case 11:
        if (d) Reorder(d, event);
        break;
    case 13: RemoveLayerDataFromMaps(); break;
    case 14: ClearMapLayers(); break;
    case 15: MergeVisible(); break;
    default: break;
    }
    return true;
}
