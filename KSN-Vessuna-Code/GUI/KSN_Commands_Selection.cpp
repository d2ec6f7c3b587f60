// The selection commands 225-258: the handler, the simple commands, the
// selection presets and folders, and hiding and locking by selection. The
// weight operations are in KSN_Commands_SelectionWeights.cpp.
//
// Index:
//   [SECTION] Presets and folders   228-233, 250
//   [SECTION] Hiding and locking    239-242
//   [SECTION] Handler               the dispatch of every id
#include "KSN_Commands_Selection.h"
#include "KSN_Commands_Selection_Internal.h"

#include "KSN_Gui_MainWindow.h"
#include "KSN_PolygonLayer.h"
#include "KSN_Selection.h"
#include "KSN_Undo.h"
#include "KSN_Union.h"
#include "KestruneEvents.h"
#include "GuiEditField.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORString.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace ksn_selection_cmd;

namespace {

// The placeholders that carry a proposed name into the rename window: one for
// the preset dialog, one for the preset-folder dialog. Made on first use and
// kept for the run.
TKSN_Thingy* NewSelectionThingy[2] = {nullptr, nullptr};

// The index must be 0 or 1 and is not checked. The array keeps the pointer for later calls, so
// callers must not delete it.
TKSN_Thingy* Placeholder(int which)
{
    if (!NewSelectionThingy[which]) NewSelectionThingy[which] = new TKSN_Thingy();
    return NewSelectionThingy[which];
}

// The text of the rename window's edit field when OK was pressed.
std::string RenameFieldText()
{
    TKSN_MainWindow* w = GetMainWindow();
    // Any link from the main window down to the edit field may be missing; the name then comes
    // back empty.
    if (!w || !w->RenameWindow || !w->RenameWindow->NameField || !w->RenameWindow->NameField->EditField) return {};
    const char* text = w->RenameWindow->NameField->EditField->GetText();
    // A std::string must not be built from a null pointer, so null text becomes an empty name.
    return text ? text : "";
}

TKSN_RenameWindow* RenameWindow()
{
    TKSN_MainWindow* w = GetMainWindow();
    return w ? w->RenameWindow : nullptr;
}

// Opens the new folder and every group above it, so that no collapsed parent keeps it out of view.
void OpenFolders(TKSN_TreeGroup* group)
{
    for (TKSN_TreeGroup* g = group; g; g = g->GetParent()) g->collapsed = false;
}

// [SECTION] Presets and folders

// One selection of a preset: a copy of the mesh's resolved weights, added to
// the highlighted folder of the mesh's own selection tree and to the union.
// Returns its ID.
uint32_t CaptureSelection(TKSN_Object* object, TKSN_SelectionUnion* preset, const char* name)
{
    // The mesh and its selection tree are used without a test, so the caller must pass an object
    // that has both.
    TKSN_Mesh* mesh = object->Mesh.get();
    TKSN_TreeGroup* folder = mesh->SelectionTree;
    // A highlighted selection is not a folder: the cast fails and the new selection goes into the
    // root of the tree.
    if (auto* highlighted = dynamic_cast<TKSN_TreeGroup*>(
            TKSN_TreeGroup::FindItemOrGroupFromID(mesh->SelectionTree, mesh->SelectionTree->GetSelectedItemID())))
        folder = highlighted;
    // The mesh's ID is handed over here; ReplacePreset later finds the mesh again by comparing
    // mesh IDs with the selection's owner ID.
    auto* selection = new TKSN_Selection(mesh->GetVCount(), mesh->GetID());
    selection->SetScriptStamp(mesh->VertexScriptCount);
    folder->AddItem(selection);
    // Type 0 copies vertex weights and type 1 polygon weights. Any other type is labelled as a
    // vertex selection and gets no weights copied.
    const int type = SelectionType();
    selection->SetSelectionType(type == 1 ? eSelectionType_Polygon : eSelectionType_Vertex);
    mesh->BeginUsingSelection(selection);
    if (type == 0) {
        selection->SetVCount(mesh->GetVCount());
        for (int i = 0; i < mesh->GetVCount(); ++i) selection->SetVSelect(i, mesh->GetResolvedVSelect(i));
    } else if (type == 1) {
        // The constructor was given the vertex count, so the size is set again for polygons: a
        // cube with 8 vertices and 6 quads goes from 8 entries to 6.
        selection->SetVCount(mesh->GetPCount());
        for (int i = 0; i < mesh->GetPCount(); ++i) selection->SetVSelect(i, mesh->GetResolvedPSelect(i));
    }
    mesh->EndUsingSelection(selection);
    selection->SetName("%s", name);
    preset->ValidateItems();
    const unsigned id = selection->GetID();
    bool present = false;
    // The preset holds each ID once, so the ID is added only if this search does not find it.
    for (unsigned held : preset->ItemIDs) present = present || held == id;
    if (!present) preset->ItemIDs.Add(id);
    return id;
}

// The IDs of the selections made, in the order made.
std::vector<uint32_t> CaptureEverySelection(TKSN_SelectionUnion* preset, const char* name)
{
    std::vector<uint32_t> made;
    // Each selected object gives one selection, all under the same name. Objects without a
    // selection give none, so the result can be shorter than the object list.
    for (TKSN_Object* object : ObjectsWhere(HasSelection)) made.push_back(CaptureSelection(object, preset, name));
    return made;
}

// 229
bool OpenPresetDialog()
{
    // With no object to act on the command ends silently; only a missing selection is explained to
    // the user.
    if (Project->GetObjectCountForActionAgainstTarget(true) == 0) return false;
    if (ObjectsWhere(HasSelection).empty()) {
        OS.WarningMessage("%s", "There is no selection to store as a preset");
        return false;
    }
    TKSN_Thingy* placeholder = Placeholder(0);
    char name[KSN_NAME_BUFFER] = {};
    GetUniqueSelectionName("New Selection", name);
    placeholder->SetName("%s", name);
    // Command 228, StorePreset, is what the window is given to run on OK. It reads the name from
    // the edit field, not from the placeholder, which only carries the proposal.
    if (TKSN_RenameWindow* rename = RenameWindow())
        rename->Execute(placeholder, "", 228, -1, IsSelectionNameUnique, Lang.GetText(310), nullptr);
    return true;
}

// 228
bool StorePreset()
{
    const std::string name = RenameFieldText();
    TKSN_SelectionUnionGroup* tree = Project->SelectionUnions;
    if (!tree) return false;
    // Looks for the group that holds the highlighted item, so a new preset lands beside the
    // highlighted one. With no such group it goes into the root.
    TKSN_TreeGroup* folder = FindGroupWhichContainsID(tree, tree->GetSelectedItemID());
    if (!folder) folder = tree;
    auto* preset = new TKSN_SelectionUnion();
    preset->SetName("%s", name.c_str());
    folder->AddItem(preset);
    // One step: Undo takes the preset out with the selection it stored in
    // every object, Redo puts the very same ones back where they were.
    std::vector<uint32_t> made = {preset->GetID()};
    // The preset's ID leads the undo list and the selections follow in the order made: preset 50
    // with selections 51 and 52 gives 50, 51, 52.
    const std::vector<uint32_t> selections = CaptureEverySelection(preset, name.c_str());
    made.insert(made.end(), selections.begin(), selections.end());
    KSN_SetupUndoForMorphCreation(made, Lang.GetText(310));

    // The name as stored: the typed text loses its colons, slashes and
    // percent signs, and the sentence names the preset the Manager lists.
    const std::string sentence = "Created the selection \"" + std::string(preset->GetName()) + "\"";
    Project->PrintDescriptionForActionAgainstTarget(sentence.c_str(), false, false, true);
    // Cleared before the new preset is highlighted; the other way round its highlight would be
    // lost again.
    Project->ClearManagerSelections(nullptr);
    tree->SelectItem(preset->GetID(), false, false);
    QOREvents_PushEvent(10);
    QOREvents_PushEvent(440);
    return true;
}

// 230
bool OpenPresetFolderDialog()
{
    if (Project->GetObjectCountForActionAgainstTarget(true) == 0) return false;
    // The second placeholder, so that the name proposed here does not overwrite the one of the
    // preset dialog.
    TKSN_Thingy* placeholder = Placeholder(1);
    placeholder->SetName("%s", Lang.GetText(1325));
    // Command 232, CreatePresetFolder, does the work on OK. No name check is passed, so folders
    // may share a name, unlike presets.
    if (TKSN_RenameWindow* rename = RenameWindow())
        rename->Execute(placeholder, "", 232, -1, nullptr, Lang.GetText(312), nullptr);
    return true;
}

// 232
bool CreatePresetFolder()
{
    TKSN_SelectionUnionGroup* tree = Project->SelectionUnions;
    if (!tree) return false;
    TKSN_TreeGroup* parent = tree;
    // Only a highlighted folder becomes the parent. A highlighted preset fails the cast and the
    // new folder goes under the root.
    if (auto* highlighted =
            dynamic_cast<TKSN_TreeGroup*>(TKSN_TreeGroup::FindItemOrGroupFromID(tree, tree->GetSelectedItemID())))
        parent = highlighted;
    auto* folder = new TKSN_SelectionUnionGroup();
    folder->SetName("%s", RenameFieldText().c_str());
    parent->LinkChild(folder);
    tree->SelectItem(folder->GetID(), false, false);
    OpenFolders(folder);
    QOREvents_PushEvent(10);
    QOREvents_PushEvent(440);
    return true;
}

// 231
bool CreateObjectSelectionFolder()
{
    TKSN_Object* object = Project->GetObjectContainingCurrentSelection();
    // Without an object, a mesh or a selection tree there is nowhere to put a folder; the command
    // still counts as handled.
    if (!object || !object->Mesh) return true;
    TKSN_SelectionTreeGroup* tree = object->Mesh->SelectionTree;
    if (!tree) return true;
    TKSN_TreeGroup* parent = tree;
    if (auto* highlighted =
            dynamic_cast<TKSN_TreeGroup*>(TKSN_TreeGroup::FindItemOrGroupFromID(tree, tree->GetSelectedItemID())))
        parent = highlighted;
    auto* folder = new TKSN_SelectionTreeGroup();
    folder->SetName("%s", Lang.GetText(1325));
    parent->LinkChild(folder);
    tree->SelectItem(folder->GetID(), false, false);
    // Must come before the rename event below, which names the folder by its ID. The test avoids
    // registering it twice.
    if (!folder->IsRegisteredForLookup()) folder->RegisterForLookup();

    // Here the folder is made first under a default name and renamed afterwards, while a preset
    // folder is made only once its name has been entered.
    auto* rename = new TQOREvent(KestruneEvents_CommandCB, folder->GetID(), 139);
    rename->intParameters[0] = 440;
    rename->intParameters[1] = 14;
    rename->AssignStringParameter(Lang.GetText(312), 0);
    QOREvents_PushEvent(rename);
    OpenFolders(folder);
    object->Mesh->PopHiddenGroupsToTheEnd(tree);
    QOREvents_PushEvent(10);
    QOREvents_PushEvent(440);
    return true;
}

// 233
bool RenamePreset()
{
    TKSN_RenameWindow* rename = RenameWindow();
    TKSN_SelectionUnionGroup* tree = Project->SelectionUnions;
    TKSN_Thingy* item = tree ? TKSN_TreeGroup::FindItemOrGroupFromID(tree, tree->GetSelectedItemID()) : nullptr;
    // The preset tree takes precedence: the object's own selection tree is consulted only if no
    // preset or preset folder is highlighted. Only presets are checked for a unique name.
    if (auto* preset = dynamic_cast<TKSN_SelectionUnion*>(item)) {
        if (rename) rename->Execute(preset, preset->GetName(), 440, -1, IsSelectionNameUnique, nullptr, nullptr);
        return true;
    }
    if (auto* folder = dynamic_cast<TKSN_SelectionUnionGroup*>(item)) {
        if (rename) rename->Execute(folder, folder->GetName(), 440, -1, nullptr, nullptr, nullptr);
        return true;
    }
    TKSN_Object* object = Project->GetObjectContainingCurrentSelection();
    if (!object || !object->Mesh || !object->Mesh->SelectionTree) return true;
    TKSN_SelectionTreeGroup* own = object->Mesh->SelectionTree;
    TKSN_Thingy* ownItem = TKSN_TreeGroup::FindItemOrGroupFromID(own, own->GetSelectedItemID());
    if (!ownItem) return true;
    // The root of the object's selection tree can't be renamed.
    if (ownItem == own) {
        OS.WarningMessage("%s", Lang.GetText(562));
        return false;
    }
    if (rename) rename->Execute(ownItem, ownItem->GetName(), 440, -1, nullptr, nullptr, nullptr);
    return true;
}

// 250
bool ReplacePreset()
{
    TKSN_SelectionUnionGroup* tree = Project->SelectionUnions;
    auto* preset = tree ? dynamic_cast<TKSN_SelectionUnion*>(
                              TKSN_TreeGroup::FindItemOrGroupFromID(tree, tree->GetSelectedItemID()))
                        : nullptr;
    // A highlighted folder does not count either; only a single preset can be replaced.
    if (!preset) {
        OS.WarningMessageNoRepeat("%s", Lang.GetText(256));
        QOREvents_PushEvent(10);
        return false;
    }
    if (!OS.MessageYesNo(Lang.GetText(257), preset->GetName())) return false;

    // Copied, because the new selections and the closing message need the name after the old
    // selections are gone.
    const std::string name = preset->GetName();
    preset->ValidateItems();
    for (unsigned id : preset->ItemIDs) {
        auto* selection = dynamic_cast<TKSN_Selection*>(__GetThingyFromID(id));
        // An ID that no longer leads to a selection is passed over.
        if (!selection) continue;
        // A selection is deleted through the tree of the mesh that owns it, so that mesh is
        // searched for first. The break ends this search, not the walk over the preset.
        for (TKSN_Object* object : ObjectsWhere(HasMesh))
            if (object->Mesh->GetID() == selection->GetOwnerID()) {
                Project->DeleteThingy(object->Mesh->SelectionTree, selection);
                break;
            }
    }
    // The preset itself stays, with its ID and its place in the tree, and is filled from what is
    // selected now. An object that was in it but has no selection now gets no new entry.
    CaptureEverySelection(preset, name.c_str());

    const std::string sentence = "Replaced the selection \"" + name + "\"";
    Project->PrintDescriptionForActionAgainstTarget(sentence.c_str(), false, false, true);
    QOREvents_PushEvent(10);
    QOREvents_PushEvent(440);
    return true;
}

// [SECTION] Hiding and locking

constexpr uint32_t HiddenLayerBit = 1u << 29;
// These two bits belong to layers 30 and 31, the ones HideOrLockSelected assigns to. They lie
// outside the layers 0 to 29 that StateMask covers.
constexpr uint32_t LockedLayerBit = 1u << 30;

// Layer n has bit n - 1, and layer 0 wraps round to the top: 1 gives bit 0, 30 gives (30 + 31) %
// 32 = 29, and 0 gives bit 31.
uint32_t LayerBitOf(int n) { return 1u << ((n + 31) % 32); }

// The bits of the enabled layers 0..29 whose state (hidden or locked) is on.
uint32_t StateMask(bool locked)
{
    uint32_t mask = 0;
    for (int n = 0; n <= 29; ++n) {
        TKSN_Layer* layer = Project->PolygonLayers[n];
        // A disabled layer adds no bit, even if its locked or hidden state is still set.
        if (!layer || !layer->IsEnabled()) continue;
        if (locked ? layer->Locked : layer->IsHidden()) mask |= LayerBitOf(n);
    }
    return mask;
}

// 239, 241
bool HideOrLockSelected(bool lock)
{
    // Locking and hiding are memberships of a layer of their own, so a polygon's other layers stay
    // untouched and UnhideOrUnlockAll can undo them by clearing one bit.
    Project->AddSelectionToLayer(lock ? 31 : 30, true, Lang.GetText(lock ? 1004 : 1013), true);
    // Only after the assignment, which takes the polygons from the selection.
    Project->ClearSelection(true, false);
    Project->ClearFlashSelection();
    if (lock) Project->SetFlashLayerColors();
    return true;
}

// 240, 242
bool UnhideOrUnlockAll(bool lock)
{
    // Built once, before the polygon loops. With layers 2 and 5 locked it holds bits 1 and 4, that
    // is 0x12.
    const uint32_t stateMask = StateMask(lock);
    const uint32_t bit = lock ? LockedLayerBit : HiddenLayerBit;
    const char* label = Lang.GetText(lock ? 1005 : 1002);
    // The first flag means that there is anything to release, the second that an ordinary layer
    // still hides or locks some polygon.
    bool something = false, layerHolds = false;
    for (TKSN_Object* object : ObjectsWhere(HasMesh)) {
        TKSN_Mesh* mesh = object->Mesh.get();
        // One undo record per object, taken at its first affected polygon and before any flag in
        // that object changes.
        bool recorded = false;
        for (int p = 0; p < mesh->GetPCount(); ++p) {
            const uint32_t flags = mesh->GetPolyLayerFlags(p);
            if ((flags & bit) && !recorded) {
                // Polygons leaving the layer take weights from their corners
                // again when the selected lists are next rebuilt, and their
                // return on Undo clears their vertices' weights: the selection
                // belongs to the step, recorded first so that it is put back last.
                if (!something) Project->BeforeSelect(KSN_NO_UNDO_MESSAGE);
                Project->SetupUndoForLayerAssignments(object, label);
                recorded = true;
                something = true;
            }
            // Clears just the one bit; for a polygon without it the same value is written back.
            mesh->Polygons[p].LayerFlags = flags & ~bit;
            // Tests the flags as read, so a polygon can count both for its own bit and for a layer
            // that holds it.
            if (stateMask && (flags & stateMask)) something = layerHolds = true;
        }
    }
    if (!something) {
        OS.WarningMessage("%s", Lang.GetText(lock ? 1003 : 1006));
        return true;
    }
    // Clearing the bit does not free polygons that an ordinary layer holds, so the user is asked
    // about those layers. On a refusal they keep their state, and the polygons released above stay
    // released.
    if (layerHolds && OS.MessageYesNo("%s", Lang.GetText(lock ? 106 : 107))) {
        // The layer states are recorded before the loop changes them.
        Project->SetupUndoForLayerStates(nullptr);
        for (int n = 0; n <= 29; ++n) {
            TKSN_Layer* layer = Project->PolygonLayers[n];
            if (!layer || !layer->IsEnabled()) continue;
            if (lock)
                layer->Locked = false;
            else
                layer->DisplayFlags &= ~TKSN_Layer::Hidden;
        }
        // When unhiding, the colours flash only if layers were changed. Unlocking flashes them
        // further down in either case, so it is left out here.
        if (!lock) Project->SetFlashLayerColors();
    }
    OS.PrintMessage("%s", label);
    if (lock) Project->SetFlashLayerColors();
    Project->UpdateLockedLayers();
    Project->UpdateVisibleLayers();
    // Showing or unlocking moves nothing: the levels stay.
    Project->OnShapeChanged(true, true, true);
    QOREvents_PushEvent(436);
    return true;
}

// [SECTION] Simple commands

// 234
bool SwapLeftAndRight()
{
    const std::vector<TKSN_Object*> objects = ObjectsWhere(HasSelection);
    if (objects.empty()) {
        OS.WarningMessage("%s", Lang.GetText(1291));
        return false;
    }
    OS.PrintMessageNoRepeat("%s", Lang.GetText(153));
    // Opens the undo step, so it has to come before the first weight is swapped.
    Project->BeforeSelect(Lang.GetText(153));
    for (TKSN_Object* object : objects) object->Mesh->SwapSelectionSymmetry();
    Project->SetFlashSelection();
    QOREvents_PushEvent(299);
    return true;
}

// 237
bool ClearAll(TQOREvent* event)
{
    // A first parameter of 1 only silences the message; the selection is cleared either way.
    if (event->intParameters[0] != 1) OS.PrintMessageNoRepeat("%s", Lang.GetText(577));
    Project->ClearSelection(true, false);
    Project->ClearFlashSelection();
    return true;
}

// 251
bool ApplyPresets()
{
    OS.PrintMessageNoRepeat("%s", Lang.GetText(940));
    Project->BeforeSelect(Lang.GetText(940));
    Project->ApplySelections();
    Project->SetFlashSelection();
    return true;
}

} // namespace

// [SECTION] Handler

bool Kestrune_Events_SelectionCB(TQOREvent* event)
{
    if (!event || !Project) return false;
    const int id = event->GetCommand();
    // The weight commands from 236 on pass this test as well and are sent on by the default
    // branch.
    if (id < 228 || id > 257) return false;
    switch (id) {
    case 228: return StorePreset();
    case 229: return OpenPresetDialog();
    case 230: return OpenPresetFolderDialog();
    case 231: return CreateObjectSelectionFolder();
    case 232: return CreatePresetFolder();
    case 233: return RenamePreset();
    case 234: return SwapLeftAndRight();
    case 235:
        // Highlighted presets come first. The objects' own selections are deleted only if the
        // first call reports that it deleted no preset.
        if (!Project->DeleteSelectedSelectionUnions()) Project->DeleteSelectedSelections();
        return true;
    case 237: return ClearAll(event);
    case 239: return HideOrLockSelected(false);
    case 240: return UnhideOrUnlockAll(false);
    case 241: return HideOrLockSelected(true);
    case 242: return UnhideOrUnlockAll(true);
    case 248:
        // The reverse order of command 235: the objects' own selections are tried first, then the
        // presets.
        if (!Project->DuplicateSelectedSelections()) Project->DuplicateSelectedSelectionUnions();
        return true;
    case 249: return true;
    case 250: return ReplacePreset();
    case 251: return ApplyPresets();
    // Within the range tested above, 236, 238, 243 to 247 and 252 to 257 arrive here, and the
    // weight handler has a case for each. A new ID in the range needs a case in one of the two
    // switches, or it returns false.
    default: return KSN_SelectionWeightCommand(id);
    }
}
