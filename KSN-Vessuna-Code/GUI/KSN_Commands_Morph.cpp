// Morph commands (207-224): morph unions and folders are created, renamed,
// deleted and given strength limits; morph shapes are swapped left and
// right, duplicated, spawned from the current shape, baked into the base
// vertices and cleared.
//
// A morph union binds the same-named morph of every object; the project's
// morph-union tree holds the unions, each mesh's morph tree its own morphs.
// Every refusal happens before the document changes.
//
// Index:
//   [SECTION] Helpers
//   [SECTION] Trees and names (208-214, 216, 221, 222)
//   [SECTION] Shapes (215, 217-219, 223)
//   [SECTION] Handler
#include "KestruneEvents.h"

#include "GuiEditField.h"
#include "GuiGauge.h"
#include "KSN_Application.h"
#include "KSN_Commands_Selection_Internal.h"
#include "KSN_Gui_MainWindow.h"
#include "KSN_Mesh.h"
#include "KSN_Morph.h"
#include "KSN_Object.h"
#include "KSN_Project.h"
#include "KSN_Undo.h"
#include "KSN_Union.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORString.h"
#include "QORTree.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// [SECTION] Helpers

using TObjectList = std::unique_ptr<TQORNewStaticList<TKSN_Object*>>;

// Gives null for ID 0 without a lookup, and null when the item found is of another type. Callers
// use that null as a type test, for instance to tell a selected union from a selected folder.
template <class T>
T* Resolve(uint32_t id)
{
    return id ? dynamic_cast<T*>(__GetThingyFromID(id)) : nullptr;
}

TKSN_Mesh* MeshOf(TKSN_Object* object) { return object ? object->Mesh.get() : nullptr; }

// The placeholders the rename window names while a morph (first) or a morph
// folder (second) is being created; kept for the whole run.
TKSN_Thingy* NewSelectionThingy(int which)
{
    // AskForMorph and the command that follows it must use the same index: CreateUnion reads the
    // typed name from entry 0, CreateUnionFolder from entry 1.
    static TKSN_Thingy* placeholders[2] = {nullptr, nullptr};
    if (!placeholders[which]) placeholders[which] = new TKSN_Thingy;
    return placeholders[which];
}

// The ok argument is a command number handed to the window. New items pass 210 or 212, which lead
// back into this handler to do the creating; existing items pass 439. Without a rename window
// nothing happens.
void Rename(TKSN_Thingy* thingy, const char* oldName, int ok, TKSN_NameCheck check, const char* title)
{
    if (MainWindow && MainWindow->RenameWindow)
        MainWindow->RenameWindow->Execute(thingy, oldName, ok, -1, check, title, nullptr);
}

// Walks from the group up to the root and opens each level, because a new folder stays hidden as
// long as one ancestor is collapsed.
void ExpandWithAncestors(TKSN_TreeGroup* group)
{
    for (TKSN_TreeGroup* g = group; g; g = g->GetParent()) g->collapsed = false;
}

void PushManager()
{
    QOREvents_PushEvent(10);
    QOREvents_PushEvent(439);
}

// The bakes pass over these two morphs of the mesh. A morph whose owner does not resolve to a mesh
// counts as ordinary here, so callers check the mesh themselves.
bool IsSpecial(TKSN_Morph* morph)
{
    auto* mesh = Resolve<TKSN_Mesh>(morph->GetOwnerID());
    return mesh && (morph == mesh->BaseVerticesMorph || morph == mesh->TempMorph);
}

void AddMember(TKSN_MorphUnion* u, TKSN_Morph* morph)
{
    // The list is validated before the search, so the duplicate test runs on its current content
    // and an ID is added at most once.
    u->ValidateItems();
    if (u->ItemIDs.Find(morph->GetID()) < 0) u->ItemIDs.Add(morph->GetID());
}

std::string CopyName(const char* name)
{
    // The buffer is filled with zeros, so the result is an empty string if nothing is written. Its
    // 10000 characters are the room for the name and its terminator.
    std::vector<char> out(10000, '\0');
    GetCopyOfName(out.data(), name, GetUniqueMorphName);
    return out.data();
}

std::string UniqueMorphName(const char* wanted)
{
    std::vector<char> out(10000, '\0');
    GetUniqueMorphName(wanted, out.data());
    return out.data();
}

// Objects the swap and the clear act on.
std::vector<TKSN_Object*> AffectedObjects()
{
    // Swap and ClearCurrent use each object's Mesh without testing it, so this filter must let
    // through only objects that have one.
    return ksn_selection_cmd::ObjectsWhere(ksn_selection_cmd::HasSelection);
}

// [SECTION] Trees and names (208-214, 216, 221, 222)

bool AskForMorph(bool folder)
{
    // Nothing is created yet: this step names a placeholder and opens the rename window. The union
    // or folder comes into being with command 210 or 212.
    if (Project->GetObjectCountForActionAgainstTarget(true) == 0) return false;
    TKSN_Thingy* placeholder = NewSelectionThingy(folder ? 1 : 0);
    if (folder) {
        placeholder->SetName("%s", Lang.GetText(1325));
        // Folders get no name check, so their names may repeat. Morph names go through
        // IsMorphNameUnique below, because a union and its morphs belong together by name.
        Rename(placeholder, "", 212, nullptr, Lang.GetText(308));
    } else {
        placeholder->SetName("%s", UniqueMorphName("New Morph").c_str());
        Rename(placeholder, "", 210, IsMorphNameUnique, Lang.GetText(306));
    }
    return true;
}

bool CreateUnion()
{
    TKSN_MorphUnionGroup* tree = Project->MorphUnions;
    const uint32_t anchor = tree->GetSelectedItemID();
    // The new union goes into the group that holds the selected item, next to that item. With no
    // selection, or no such group, it goes to the top of the tree.
    TKSN_TreeGroup* parent = anchor ? FindGroupWhichContainsID(tree, anchor) : nullptr;
    if (!parent) parent = tree;
    auto* u = new TKSN_MorphUnion;
    // The rename window has given the placeholder the typed name.
    u->SetName("%s", NewSelectionThingy(0)->GetName());
    u->RegisterForLookup();
    parent->AddItem(u);
    OS.PrintMessage(Lang.GetText(1329), u->GetName());
    // One step: its Undo takes the union away and makes the union of before
    // current again, its Redo puts the very same union back, current.
    const std::string message = QORFormat(Lang.GetText(1329), u->GetName());
    // This has to come before SetCurrentMorphUnion: read afterwards, the current ID would be the
    // new union's own and Undo would have nothing earlier to return to. The node can be null,
    // hence the test.
    if (TKSN_MorphCreationUndoNode* payload = KSN_SetupUndoForMorphCreation({u->GetID()}, message.c_str()))
        payload->CurrentBefore.push_back({0, Project->GetCurrentMorphUnionID()});
    Project->SetCurrentMorphUnion(u);
    Project->ClearManagerSelections(nullptr);
    tree->SelectItem(u->GetID(), false, false);
    PushManager();
    return true;
}

bool CreateMeshFolder()
{
    // Unlike CreateUnionFolder, this works on the morph tree of one mesh. Without a mesh or a tree
    // the command counts as handled and does nothing.
    TKSN_Mesh* mesh = MeshOf(Project->GetObjectContainingCurrentSelection());
    if (!mesh || !mesh->MorphTree) return true;
    TKSN_TopTreeGroup* tree = mesh->MorphTree;
    // A selected folder becomes the parent itself. When the selected item is not a group, or
    // nothing is selected, the new folder goes to the top level.
    auto* parent = Resolve<TKSN_TreeGroup>(tree->GetSelectedItemID());
    if (!parent) parent = tree;
    auto* folder = new TKSN_MorphUnionGroup;
    folder->SetName("%s", Lang.GetText(1325));
    folder->RegisterForLookup();
    parent->LinkChild(folder);
    tree->SelectItem(folder->GetID(), false, false);
    // The folder already exists under its default name, and naming it is left to a queued event
    // owned by the folder. So no placeholder is needed here, unlike for union folders.
    auto* name = new TQOREvent(nullptr, 0, 139);
    name->SetOwner(folder);
    name->intParameters[0] = 439;
    name->intParameters[1] = 14;
    name->AssignStringParameter(Lang.GetText(308), 0);
    QOREvents_PushEvent(name);
    ExpandWithAncestors(folder);
    mesh->PopHiddenGroupsToTheEnd(tree);
    PushManager();
    return true;
}

bool CreateUnionFolder()
{
    TKSN_MorphUnionGroup* tree = Project->MorphUnions;
    auto* parent = Resolve<TKSN_TreeGroup>(tree->GetSelectedItemID());
    if (!parent) parent = tree;
    auto* folder = new TKSN_MorphUnionGroup;
    // Reads the name typed for placeholder 1, so this command relies on AskForMorph having run
    // before it.
    folder->SetName("%s", NewSelectionThingy(1)->GetName());
    folder->RegisterForLookup();
    parent->LinkChild(folder);
    tree->SelectItem(folder->GetID(), false, false);
    ExpandWithAncestors(folder);
    PushManager();
    return true;
}

bool RenameMorph()
{
    // A selection in the union tree comes first. The mesh's own morph tree is consulted only when
    // that selection is empty or resolves to neither a union nor a union folder.
    if (const uint32_t anchor = Project->MorphUnions->GetSelectedItemID()) {
        if (auto* u = Resolve<TKSN_MorphUnion>(anchor)) {
            // The union of the base vertices keeps its name, so it is refused before the window
            // opens.
            if (u->IsBaseVertices()) {
                OS.WarningMessageNoRepeat(Lang.GetText(946), u->GetName());
                return false;
            }
            Rename(u, u->GetName(), 439, IsMorphNameUnique, nullptr);
            return true;
        }
        if (auto* folder = Resolve<TKSN_MorphUnionGroup>(anchor)) {
            Rename(folder, folder->GetName(), 439, nullptr, nullptr);
            return true;
        }
    }
    TKSN_Mesh* mesh = MeshOf(Project->GetObjectContainingCurrentSelection());
    if (!mesh || !mesh->MorphTree) return true;
    auto* item = Resolve<TKSN_Thingy>(mesh->MorphTree->GetSelectedItemID());
    if (!item) return true;
    // The root of the mesh's tree can be selected like any other item but must not be renamed. The
    // cast brings both pointers to the same type for the comparison.
    if (item == static_cast<TKSN_Thingy*>(mesh->MorphTree)) {
        OS.WarningMessage("%s", Lang.GetText(562));
        return false;
    }
    // Here a name has to be unique within the object that contains the selection, while a union's
    // name above is checked with IsMorphNameUnique.
    Rename(item, item->GetName(), 439, IsMorphNameUniqueToObjectContainingCurrentSelection, nullptr);
    return true;
}

bool DeleteMorphs()
{
    // Highlighted unions take precedence: the mesh's own morphs are tried only when the first call
    // reports that it deleted no union.
    if (!Project->DeleteSelectedMorphUnions()) Project->DeleteSelectedMorphs();
    return true;
}

// A strength left outside limits just set would stay where the row's gauge
// can neither show nor reach it, and the shape with it: it is held at the
// nearer limit, the way a gauge drag holds every other highlighted union.
// True when it moved.
bool HoldStrength(float& strength, float lo, float hi)
{
    // With limits 0 and 0.5, a strength of 0.9 becomes 0.5 and the result is true; 0.3 stays as it
    // is and the result is false. Callers use the result to refresh only shapes that moved.
    const float held = strength > hi ? hi : std::max(strength, lo);
    if (held == strength) return false;
    strength = held;
    return true;
}

void ShowMorphShape(TKSN_Morph* morph)
{
    auto* mesh = Resolve<TKSN_Mesh>(morph->GetOwnerID());
    if (mesh && mesh->GetOwnerObject()) Project->OnShapeChanged(mesh->GetOwnerObject(), true, true);
}

// The field shows percent; the morphs keep fractions.
bool SetLimit(TQOREvent* event, bool minimum)
{
    // The event carries three things: its dispatcher is the edit field, its first ID parameter the
    // gauge, which may be absent, and its owner the morph or union whose limit was typed.
    auto* field = Resolve<TGui_EditField>(event->dispatcherID);
    auto* gauge = Resolve<TGui_Gauge>(event->idParameters[0]);
    auto* morph = Resolve<TKSN_Morph>(event->GetOwnerID());
    auto* u = morph ? nullptr : Resolve<TKSN_MorphUnion>(event->GetOwnerID());
    if (!field || (!morph && !u)) return true;
    // A typed 150 becomes 1.5. Field and gauge are written back in percent below, so each value is
    // multiplied by 100 again on the way out.
    const float v = float(double(field->GetFloatValue()) * 0.01);
    // The limits typed and the strengths they move are one step; a value
    // that changes nothing leaves no step behind.
    std::vector<uint32_t> recorded{event->GetOwnerID()};
    // A union's limit is passed on to its members, so their limits and strengths must be recorded
    // as well, or Undo would restore the union alone.
    if (u) {
        u->ValidateItems();
        recorded.insert(recorded.end(), u->ItemIDs.begin(), u->ItemIDs.end());
    }
    // Opened before the first limit changes and closed by KSN_EndMorphLimitsUndo once the
    // strengths are held, so that both kinds of change lie inside one step.
    TKSN_MorphLimitsUndoNode* undo = KSN_SetupUndoForMorphLimits(recorded, Lang.GetText(408));
    auto setBound = [&](float percent) {
        if (!gauge) return;
        if (minimum)
            gauge->Minimum = percent;
        else
            gauge->Maximum = percent;
    };
    if (morph) {
        float& kept = minimum ? morph->MinStrength : morph->MaxStrength;
        // For a single morph the other limit stands firm and the typed value gives way. With a
        // maximum of 1.0, a typed minimum of 150 gives v = 1.5 and kept = 1.0, and the field is
        // set back to 100.
        kept = minimum ? std::min(v, morph->MaxStrength) : std::max(v, morph->MinStrength);
        if (std::fabs(kept - v) > 1e-30f) field->SetFloatValue(kept * 100.0f, nullptr, false);
        setBound(kept * 100.0f);
        if (HoldStrength(morph->Strength, morph->MinStrength, morph->MaxStrength)) ShowMorphShape(morph);
    } else {
        u->ValidateItems();
        // For a union the typed value wins and pushes the other limit along. With a maximum of
        // 1.0, a typed minimum of 150 makes both limits 1.5. Each member is compared with its own
        // opposite limit, so members may differ there.
        auto apply = [&](float& lo, float& hi) {
            if (minimum) {
                lo = v;
                hi = std::max(hi, v);
            } else {
                hi = v;
                lo = std::min(lo, v);
            }
        };
        for (unsigned id : u->ItemIDs)
            if (auto* m = Resolve<TKSN_Morph>(id)) {
                apply(m->MinStrength, m->MaxStrength);
                if (HoldStrength(m->Strength, m->MinStrength, m->MaxStrength)) ShowMorphShape(m);
            }
        apply(u->MinStrength, u->MaxStrength);
        // The result is not needed here, because shapes were refreshed member by member in the
        // loop above.
        HoldStrength(u->Strength, u->MinStrength, u->MaxStrength);
        field->SetFloatValue(v * 100.0f, nullptr, false);
        setBound(v * 100.0f);
    }
    KSN_EndMorphLimitsUndo(undo);
    QOREvents_PushEvent(439);
    return true;
}

// [SECTION] Shapes (215, 217-219, 223)

bool Swap()
{
    if (!Project->GetCurrentMorphUnion()) {
        OS.WarningMessage("%s", Lang.GetText(1019));
        return false;
    }
    const std::vector<TKSN_Object*> objects = AffectedObjects();
    // This first pass only checks. One object without a current morph, or with the base vertices
    // as its current morph, refuses the command for the whole selection before any mesh is
    // touched.
    for (TKSN_Object* object : objects) {
        TKSN_Morph* current = object->Mesh->GetCurrentMorph();
        if (!current) {
            if (App) App->WarningNoCurrentMorph(true);
            return false;
        }
        if (current == object->Mesh->BaseVerticesMorph) {
            OS.WarningMessageNoRepeat("%s", Lang.GetText(955));
            return false;
        }
    }
    // Comes after all the checks and before the first swap, so a refused command does not get this
    // far and the shapes are still the old ones.
    Project->BeforeDeform(Lang.GetText(151), true, false);
    int count = 0;
    for (TKSN_Object* object : objects) {
        TKSN_Morph* current = object->Mesh->GetCurrentMorph();
        if (!current) {
            if (App) App->WarningNoCurrentMorph(true);
            continue;
        }
        OS.PrintMessageNoRepeat("%s", Lang.GetText(151));
        object->Mesh->SwapMorphSymmetry(current);
        Project->OnShapeChanged(object, true, true);
        ++count;
    }
    // An empty object list passes the checks above without complaint and ends here with a warning.
    if (count == 0) OS.WarningMessage("%s", Lang.GetText(1290));
    return true;
}

void CopyDeltas(TKSN_Mesh* mesh, TKSN_Morph* source, TKSN_Morph* copy)
{
    // Both morphs are marked as in use for the length of the copy, and each Begin needs its
    // matching End.
    mesh->BeginUsingMorph(source);
    mesh->BeginUsingMorph(copy);
    copy->Copy(source);
    mesh->EndUsingMorph(source);
    mesh->EndUsingMorph(copy);
}

bool DuplicateUnions(int n)
{
    TKSN_MorphUnionGroup* tree = Project->MorphUnions;
    // The first list holds the new unions alone and serves the selection at the end. The second
    // also holds the copied morphs, so that one undo step covers everything created.
    std::vector<uint32_t> made, created;
    std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(Project->GetMorphUnionList());
    bool copied = false;
    for (TKSN_MorphUnion* source : *unions) {
        if (!source->multiSelected) continue;
        // The name is worked out once, before the new union exists, and then given to the union
        // and to each copied member, which keeps them bound under one name.
        const std::string name = CopyName(source->GetName());
        auto* u = new TKSN_MorphUnion;
        u->SetName("%s", name.c_str());
        u->RegisterForLookup();
        tree->AddItem(u);
        // Copies start at 0 so that the visible shape stays the same. If source and copy both
        // stood at 0.6, the same deltas would count 1.2 times.
        u->Strength = 0.0f;
        made.push_back(u->GetID());
        created.push_back(u->GetID());
        source->ValidateItems();
        bool copiedHere = false;
        for (unsigned id : source->ItemIDs) {
            auto* morph = Resolve<TKSN_Morph>(id);
            auto* mesh = morph ? Resolve<TKSN_Mesh>(morph->GetOwnerID()) : nullptr;
            // A member whose morph or mesh no longer resolves is skipped, so the new union can
            // hold fewer morphs than its source.
            if (!mesh) continue;
            TKSN_Morph* copy = mesh->CreateMorph(mesh->MorphTree);
            AddMember(u, copy);
            copy->Strength = 0.0f;
            CopyDeltas(mesh, morph, copy);
            copy->SetName("%s", name.c_str());
            created.push_back(copy->GetID());
            copiedHere = copied = true;
        }
        if (n == 1 && copiedHere) OS.PrintMessage(Lang.GetText(1057), source->GetName());
    }
    if (n > 1 && copied) OS.PrintMessage(Lang.GetText(1058), n);
    KSN_SetupUndoForMorphCreation(created, Lang.GetText(331));
    Project->ClearManagerSelections(nullptr);
    for (uint32_t id : made) tree->SelectItem(id, false, true);
    PushManager();
    return true;
}

bool DuplicateMorphs()
{
    TKSN_Mesh* mesh = MeshOf(Project->GetObjectContainingCurrentSelection());
    if (!mesh || !mesh->MorphTree) return false;
    // Pre-order puts a folder ahead of its contents. The second loop depends on this when it
    // remembers the last group it passed as the place for the copies.
    std::unique_ptr<TKSN_ThingyList> list = mesh->MorphTree->GetPreOrderList(true, true, false);
    int n = 0;
    for (TKSN_Thingy* t : *list)
        if (t && t->multiSelected && dynamic_cast<TKSN_Morph*>(t)) ++n;
    // The count is taken first so that an empty selection is refused before anything is created.
    // It also chooses between the single message and the summary.
    if (n == 0) {
        OS.WarningMessageNoRepeat("%s", Lang.GetText(1056));
        return false;
    }
    TKSN_TreeGroup* folder = mesh->MorphTree;
    std::vector<TKSN_Morph*> copies;
    for (TKSN_Thingy* t : *list) {
        if (auto* g = dynamic_cast<TKSN_TreeGroup*>(t)) {
            folder = g;
            continue;
        }
        auto* source = dynamic_cast<TKSN_Morph*>(t);
        if (!source || !source->multiSelected) continue;
        // A morph that may not be duplicated is reported and skipped, and the rest of the
        // selection is still copied.
        if (!source->duplicable) {
            OS.WarningMessage(Lang.GetText(948), source->GetName());
            continue;
        }
        // No group is given, because the copy's place is chosen by hand below. DuplicateUnions
        // passes the mesh's tree here instead.
        TKSN_Morph* copy = mesh->CreateMorph(nullptr);
        if (n == 1) OS.PrintMessage(Lang.GetText(1057), source->GetName());
        CopyDeltas(mesh, source, copy);
        copy->SetName("%s", CopyName(source->GetName()).c_str());
        // A source found at index 2 puts its copy at index 3, directly behind it.
        const int at = folder->items ? folder->items->Find(source) : -1;
        if (!folder->items) folder->items = std::make_unique<TKSN_ThingyList>();
        folder->items->Insert(at + 1, copy);
        copy->Strength = 0.0f;
        copies.push_back(copy);
    }
    std::vector<uint32_t> created;
    for (TKSN_Morph* copy : copies) created.push_back(copy->GetID());
    KSN_SetupUndoForMorphCreation(created, Lang.GetText(331), true);
    // The list is empty when every highlighted morph was refused as not duplicable, and front()
    // needs at least one element.
    if (!copies.empty()) {
        mesh->MorphTree->SelectItem(copies.front()->GetID(), false, false);
        for (size_t i = 1; i < copies.size(); ++i) mesh->MorphTree->SelectItem(copies[i]->GetID(), false, true);
    }
    if (n > 1) OS.PrintMessage(Lang.GetText(1058), n);
    PushManager();
    return true;
}

bool Duplicate()
{
    const int n = Project->MorphUnions->GetSelectedCount(true, false);
    return n > 0 ? DuplicateUnions(n) : DuplicateMorphs();
}

bool Spawn()
{
    bool onlyHighlighted = false, onlyCurrent = false;
    // The call fills both flags, and the loop below uses them to narrow the objects to the current
    // one or the highlighted ones. On refusal the object list is opened to show where to choose.
    if (!Project->CheckForAllCurrentOrMultiSelectedObjects(onlyHighlighted, onlyCurrent, Lang.GetText(1239), true,
                                                           Lang.GetText(1244))) {
        Project->Objects->collapsed = false;
        PushManager();
        return false;
    }
    // One name serves the union and the morph made in each mesh, as the binding by name requires.
    const std::string name = UniqueMorphName(Lang.GetText(338));
    auto* u = new TKSN_MorphUnion;
    u->SetName("%s", name.c_str());
    u->RegisterForLookup();
    Project->MorphUnions->AddItem(u);
    u->Strength = 0.0f;
    std::vector<uint32_t> created{u->GetID()};
    TObjectList list(Project->GetObjectList());
    for (TKSN_Object* object : *list) {
        TKSN_Mesh* mesh = MeshOf(object);
        if (!mesh || !Project->CanAffectObject(object)) continue;
        if (onlyCurrent && object != Project->GetCurrentObject()) continue;
        if (onlyHighlighted && !object->multiSelected) continue;
        // The deltas are taken in the mesh's own space, but the positions
        // shown stay placed by the object's transform: the new morph starts
        // at 0, so the shape on screen does not change.
        const size_t count = mesh->resolvedVertices ? 3 * size_t(std::max(mesh->GetVCount(), 0)) : 0;
        const std::vector<float> shown(mesh->resolvedVertices, mesh->resolvedVertices + count);
        // This overwrites resolvedVertices with positions in the mesh's own space, which is why
        // the shown positions are saved before it and put back after the deltas are taken.
        mesh->ResolveMorphs(false);
        TKSN_Morph* morph = mesh->CreateMorph(mesh->MorphTree);
        AddMember(u, morph);
        created.push_back(morph->GetID());
        mesh->BeginUsingMorph(morph);
        morph->Strength = 0.0f;
        morph->SetName("%s", name.c_str());
        // Must come before the loop, which writes a delta for every vertex, including those that
        // have not moved.
        morph->Expand();
        for (int k = 0; k < mesh->GetVCount(); ++k) {
            float* d = morph->GetVertex(k);
            // With a base coordinate of 1.0 and a resolved one of 1.3 the delta is 0.3, so the new
            // morph alone at strength 1 gives the present shape again.
            for (int c = 0; c < 3; ++c) d[c] = mesh->resolvedVertices[3 * k + c] - mesh->baseVertices[3 * k + c];
        }
        mesh->EndUsingMorph(morph);
        if (mesh->resolvedVertices) std::copy(shown.begin(), shown.end(), mesh->resolvedVertices);
    }
    KSN_SetupUndoForMorphCreation(created, Lang.GetText(336));
    const std::string text = std::string(Lang.GetText(1238)) + " \"" + name + "\"";
    Project->PrintDescriptionForActionAgainstTarget(text.c_str(), onlyHighlighted, onlyCurrent, false);
    Project->ClearManagerSelections(nullptr);
    Project->MorphUnions->SelectItem(u->GetID(), false, false);
    PushManager();
    return true;
}

// Adds Strength x delta to each base vertex, then clears the deltas or sets
// the strength to 0.
void BakeOne(TKSN_Mesh* mesh, TKSN_Morph* morph, bool clear)
{
    mesh->BeginUsingMorph(morph);
    int i = 0;
    float* d = nullptr;
    // A base coordinate of 1.0 with delta 0.2 at strength 0.5 becomes 1.1. Afterwards either the
    // delta or the strength is 0, so the morph adds nothing more and the shape stays at 1.1.
    // Deltas of vertices beyond the mesh's count are passed over.
    for (bool more = morph->GetFirstDelta(&i, &d); more; more = morph->GetNextDelta(&i, &d)) {
        if (i < 0 || i >= mesh->GetVCount()) continue;
        for (int c = 0; c < 3; ++c) mesh->baseVertices[3 * i + c] += morph->Strength * d[c];
        if (clear) d[0] = d[1] = d[2] = 0.0f;
    }
    if (!clear) morph->Strength = 0.0f;
    morph->OnChanged();
    mesh->EndUsingMorph(morph);
}

// A morph baked without clearing has its strength set to 0, so that its
// deltas do not count twice. The unions that hold it are set to 0 as well
// (recorded by the mixer node the bake opens with): a deformation copies a
// union's strength to its members, which would switch the morph on again
// without any undo step.
void SwitchOffUnionsHolding(TKSN_Morph* morph)
{
    std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(Project->GetMorphUnionList());
    for (TKSN_MorphUnion* u : *unions)
        if (u && !u->IsBaseVertices() &&
            std::find(u->ItemIDs.begin(), u->ItemIDs.end(), unsigned(morph->GetID())) != u->ItemIDs.end())
            u->Strength = 0.0f;
}

bool BakeUnions()
{
    // A no to the first question cancels the command. A no to the second only means that the
    // deltas are kept and the strengths set to 0.
    if (!OS.MessageYesNo("%s", Lang.GetText(950))) return false;
    const bool clear = OS.MessageYesNo("%s", Lang.GetText(1326));
    Project->SetupUndoForMorphMixerValues(nullptr, "NO_UNDO_MESSAGE");
    struct TMember {
        TKSN_MorphUnion* Union;
        TKSN_Morph* Morph;
        TKSN_Mesh* Mesh;
    };
    std::vector<TMember> members;
    std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(Project->GetMorphUnionList());
    for (TKSN_MorphUnion* u : *unions) {
        if (!u->multiSelected || u->IsBaseVertices()) continue;
        for (unsigned id : u->ItemIDs) {
            auto* morph = Resolve<TKSN_Morph>(id);
            auto* mesh = morph ? Resolve<TKSN_Mesh>(morph->GetOwnerID()) : nullptr;
            // Members are gathered once, so the passes below visit the same morphs in the same
            // order. Morphs of read-only objects are left out, as are the special ones.
            if (!mesh || IsSpecial(morph) || (mesh->OwnerObject && mesh->OwnerObject->IsReadOnly())) continue;
            members.push_back({u, morph, mesh});
        }
    }
    TObjectList objects(Project->GetObjectList());
    // One model undo node and one geometry bracket per object, whatever the
    // number of its morphs among the highlighted unions.
    auto pass = [&](auto&& visit) {
        // The property marks objects already visited in this pass and is reset at the start of
        // each, so that "first" is true once per object. An object with three morphs gets one
        // Begin, three bakes and one End.
        for (TKSN_Object* o : *objects)
            if (o->Mesh) o->SetCustomBooleanProperty("BAKE_MORPHS_MESH_UNDO", false);
        for (const TMember& m : members) {
            TKSN_Object* o = m.Mesh->OwnerObject;
            const bool first = o && !o->GetCustomBooleanProperty("BAKE_MORPHS_MESH_UNDO");
            if (o) o->SetCustomBooleanProperty("BAKE_MORPHS_MESH_UNDO", true);
            visit(m, o, first);
        }
    };
    // The deltas need recording only if they are to be cleared; otherwise the bake changes just
    // the base vertices and the strengths.
    if (clear)
        pass([](const TMember& m, TKSN_Object* o, bool) { Project->SetupUndoForMorph(o, m.Morph, "NO_UNDO_MESSAGE"); });
    pass([](const TMember& m, TKSN_Object* o, bool first) {
        if (first) m.Mesh->BeginEditGeometry(Project->SetupUndoForModel(o, Lang.GetText(951), false));
    });
    bool baked = false;
    // A morph held by two highlighted unions is visited twice, but the second visit adds nothing,
    // since its strength or its deltas are 0 by then.
    pass([&](const TMember& m, TKSN_Object*, bool) {
        BakeOne(m.Mesh, m.Morph, clear);
        baked = true;
    });
    // A separate pass, because the geometry may be closed at an object's first visit only when all
    // its morphs are baked, and these can be spread over several unions.
    pass([&](const TMember& m, TKSN_Object*, bool first) {
        if (!clear) m.Union->Strength = 0.0f;
        if (first) m.Mesh->EndEditGeometry(true);
    });
    if (baked) OS.PrintMessageNoRepeat("%s", Lang.GetText(clear ? 1243 : 1059));
    QOREvents_PushEvent(439);
    for (TKSN_Object* o : *objects)
        if (o->Mesh) Project->OnShapeChanged(o, true, true);
    return true;
}

bool BakeMorphs()
{
    TKSN_Object* object = Project->GetObjectContainingCurrentSelection();
    TKSN_Mesh* mesh = MeshOf(object);
    if (!mesh || !mesh->MorphTree) return true;
    std::vector<TKSN_Morph*> toBake;
    // With ResolveAllMorphs set, the morphs listed from the mesh's tree are baked; without it,
    // only the current one.
    const bool mix = mesh->ResolveAllMorphs;
    if (mix) {
        std::unique_ptr<TKSN_ThingyList> list = mesh->MorphTree->GetPreOrderList(false, true, true);
        for (TKSN_Thingy* t : *list)
            if (auto* m = dynamic_cast<TKSN_Morph*>(t)) toBake.push_back(m);
        if (toBake.empty()) {
            OS.WarningMessageNoRepeat("%s", Lang.GetText(1056));
            PushManager();
            return false;
        }
    } else {
        TKSN_Morph* current = mesh->GetCurrentMorph();
        if (current && current == mesh->BaseVerticesMorph) {
            OS.WarningMessage("%s", Lang.GetText(955));
            return false;
        }
        // Without a current morph there is nothing the question could be about.
        if (!current) {
            OS.WarningMessage("%s", Lang.GetText(1019));
            return false;
        }
        toBake.push_back(current);
    }
    if (!OS.MessageYesNo("%s", Lang.GetText(mix ? 950 : 954))) return false;
    Project->SetupUndoForMorphMixerValues(object, nullptr);
    bool asked = false, clear = false, baked = false;
    for (TKSN_Morph* morph : toBake) {
        if (IsSpecial(morph)) continue;
        // Asked once, at the first morph that can really be baked, and the answer holds for the
        // rest. If the list has only special morphs, the question does not appear.
        if (!asked) {
            clear = OS.MessageYesNo("%s", Lang.GetText(1326));
            asked = true;
        }
        if (clear) Project->SetupUndoForMorph(object, morph, nullptr);
        // Each morph gets its own model undo and geometry bracket here, opened before its base
        // vertices change, whereas BakeUnions shares one per object.
        mesh->BeginEditGeometry(Project->SetupUndoForModel(object, Lang.GetText(951), false));
        BakeOne(mesh, morph, clear);
        mesh->EndEditGeometry(true);
        if (!clear) SwitchOffUnionsHolding(morph);
        baked = true;
    }
    QOREvents_PushEvent(7);
    QOREvents_PushEvent(439);
    if (baked) OS.PrintMessageNoRepeat("%s", Lang.GetText(clear ? 1243 : 1059));
    return true;
}

bool Bake()
{
    return Project->MorphUnions->GetSelectedCount(true, false) > 0 ? BakeUnions() : BakeMorphs();
}

bool ClearCurrent()
{
    std::vector<TKSN_Object*> objects;
    // Objects without a current morph are dropped here, so the loop below can use the current
    // morph directly. If none remain, a warning is all that happens.
    for (TKSN_Object* o : AffectedObjects())
        if (o->Mesh->GetCurrentMorph()) objects.push_back(o);
    if (objects.empty()) {
        OS.WarningMessageNoRepeat("%s", Lang.GetText(1540));
        return true;
    }
    OS.PrintMessageNoRepeat("%s", Lang.GetText(1274));
    Project->BeforeDeform(Lang.GetText(1274), true, false);
    for (TKSN_Object* o : objects) o->Mesh->GetCurrentMorph()->Clear();
    Project->OnShapeChanged(true, true);
    return true;
}

} // namespace

// [SECTION] Handler

bool Kestrune_Events_MorphCB(TQOREvent* event)
{
    // The commands use the project and both of its lists without testing them again, so this check
    // has to stay ahead of the switch. False stands both for a refused command and for one not
    // handled here.
    if (!event || !Project || !Project->MorphUnions || !Project->Objects) return false;
    switch (event->GetCommand()) {
    case 208: return AskForMorph(false);
    case 209: return AskForMorph(true);
    case 210: return CreateUnion();
    case 211: return CreateMeshFolder();
    case 212: return CreateUnionFolder();
    case 213: return true;
    case 214: return RenameMorph();
    case 215: return Swap();
    case 216: return DeleteMorphs();
    case 217: return Duplicate();
    case 218: return Spawn();
    case 219: return Bake();
    case 220: QOREvents_PushEvent(10); return true;
    case 221: return SetLimit(event, true);
    case 222: return SetLimit(event, false);
    case 223: return ClearCurrent();
    default: return false;
    }
}
