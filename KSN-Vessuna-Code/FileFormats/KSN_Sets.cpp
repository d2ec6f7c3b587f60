// Morph, selection and layer sets (see KSN_Sets.h for the file layout).
//
// Index:
//   [SECTION] Writing
//   [SECTION] Morph and selection sets
//   [SECTION] Layer sets
//   [SECTION] The Faceloom selection set
#include "KSN_Sets.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "KSN_Application.h"
#include "KSN_Interchange_Internal.h"
#include "KSN_Mesh.h"
#include "KSN_Morph.h"
#include "KSN_MorphSelectionTree.h"
#include "KSN_Object.h"
#include "KSN_PolygonLayer.h"
#include "KSN_Project.h"
#include "KSN_Project_Import.h"
#include "KSN_Undo.h"
#include "KSN_Union.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORMemory.h"
#include "QORPolyMesh.h"
#include "QORString.h"
#include "QORStringParser.h"
#include "QORTextBlock.h"

using namespace ksn_interchange;

namespace {

constexpr int kLayerSetPolygonCountText = 1035;
constexpr int kSelectionSetVertexCountText = 1036;
constexpr int kSelectionSetPolygonCountText = 1037;
constexpr int kMorphSetVertexCountText = 1038;
constexpr int kMorphSetPolygonCountText = 1039;
constexpr int kImportingSelectionSetText = 1094;
constexpr int kImportingMorphSetText = 1096;
constexpr int kNoDefaultSelectionSetText = 1022;
constexpr int kLoadingSelectionSetText = 1023;
constexpr int kDownloadSelectionSetText = 1024;
constexpr int kDownloadPageText = 1025;
constexpr const char* kLayerSetVertexCountText =
    "The vertex count used in this layer set does not match the current object. This may or may not cause issues "
    "with the layer set.";

constexpr int CommandRefreshMorphs = 439;
constexpr int CommandRefreshSelections = 440;

// User layers a set carries; 30 and 31 are the project's Hidden and Locked layers.
constexpr int kLastSetLayerSlot = 29;

void WarnNoCurrentObject()
{
    if (App)
        App->WarningNoCurrentObject(true);
    else
        OS.WarningMessage("%s", Lang.GetText(259));
}

bool IsKey(const std::string& key, const char* name) { return QORstrcmpi(key.c_str(), name) == 0; }

// The current object's mesh and the set file opened for reading; null after
// the warning that says why when either is missing.
FILE* OpenSetFile(TKSN_Project* project, const char* path, TKSN_Mesh*& mesh)
{
    mesh = project->GetPolyMesh();
    if (!mesh) {
        WarnNoCurrentObject();
        return nullptr;
    }
    FILE* file = TOS::OpenPlainFile(path, "r");
    if (!file) OS.WarningMessage("%s", TextWith(kCannotOpenFileText, path ? path : "").c_str());
    return file;
}

// Reads the whole set once before anything is taken from it: a download cut
// off or a disk that filled ends a set inside a block, and a block without
// its "}" would otherwise count as read, so a cut set could empty a tree and
// add nothing. False, after a warning, for such a file and for one that
// holds no block after its count lines; the file is rewound either way.
bool SetFileIsWhole(FILE* file, const char* path)
{
    int depth = 0;
    bool anyBlock = false, broken = false, anyLine = false;
    std::string line;
    while (!broken && ReadWholeLine(file, line)) {
        const size_t first = line.find_first_not_of(" \t");
        const size_t last = line.find_last_not_of(" \t");
        const std::string trimmed = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
        anyLine = anyLine || !trimmed.empty();
        if (trimmed == "{") {
            ++depth;
            anyBlock = true;
        } else if (trimmed == "}") {
            broken = --depth < 0;
        }
    }
    broken = broken || depth != 0 || std::ferror(file);
    std::rewind(file);
    if (broken) {
        OS.WarningMessage("The file %s ends inside a block (it may have been cut short); nothing was loaded from it.",
                          path);
        return false;
    }
    // A file without even the count lines (an empty download, a set that
    // was never written) is called what it is.
    if (!anyLine) {
        OS.WarningMessage("The file %s is empty; nothing was loaded from it.", path);
        return false;
    }
    if (!anyBlock) {
        OS.WarningMessage("The file %s holds nothing after its count lines.", path);
        return false;
    }
    return true;
}

// ============================================================================
// [SECTION] Writing
// ============================================================================

enum class ESetKind { Morphs, Selections, Layers };

void ExportSet(TKSN_Project* project, const char* path, ESetKind kind)
{
    TKSN_Mesh* mesh = project->GetPolyMesh();
    if (!mesh) {
        WarnNoCurrentObject();
        return;
    }
    TOSReplacingFile replacing(path ? path : "");
    FILE* file = replacing.File();
    if (!file) {
        OS.WarningMessage("%s", TextWith(kCannotCreateFileText, path ? path : "").c_str());
        return;
    }
    // Morphs and selections catch up with a modelling edit only when next
    // used; written before that, they would carry the old vertex count under
    // the new one's verify line, and read back as damaged with their weights lost.
    if (kind != ESetKind::Layers) mesh->FinishAllScriptedAdjustments();
    // The mesh's own tree follows the Manager's folders only when the
    // project is saved; written before that, the set would lose the folders
    // the user sees.
    if (kind == ESetKind::Morphs) {
        project->CreateUnionsFromMissingMorphs();
        project->CleanupMeshMorphGroupings();
    } else if (kind == ESetKind::Selections) {
        project->CreateUnionsFromMissingSelections();
        project->CleanupMeshSelectionGroupings();
    }
    TextFileIndent = 0;
    std::fprintf(file, "verify_vcount %d\n", mesh->GetVCount());
    std::fprintf(file, "verify_pcount %d\n", mesh->GetPCount());
    switch (kind) {
    case ESetKind::Morphs:
        mesh->MorphTree->typeKeyword = "morphs";
        mesh->MorphTree->SaveToStream_Text(file, true);
        break;
    case ESetKind::Selections:
        mesh->SelectionTree->typeKeyword = "selections";
        mesh->SelectionTree->SaveToStream_Text(file, true);
        break;
    case ESetKind::Layers:
        for (int slot = 0; slot <= kLastSetLayerSlot; ++slot) {
            TKSN_Layer* layer = project->PolygonLayers[slot];
            if (!layer || !layer->IsEnabled()) continue;
            std::fprintf(file, "slot\t%d\n", slot);
            layer->SaveToStream_Text(file, true);
        }
        if (mesh->GetPCount() > 0) {
            std::vector<uint32_t> words(size_t(mesh->GetPCount()));
            for (int p = 0; p < mesh->GetPCount(); ++p) words[size_t(p)] = mesh->Polygons[p].LayerFlags;
            SaveBinaryDataToTextFile(file, words.data(), int(words.size() * sizeof(uint32_t)), "PolygonLayerFlags");
        }
        break;
    }
    TextFileIndent = 0;
    // A cut set would later read as a smaller one without a word.
    if (!replacing.Commit()) OS.WarningMessage("%s", TextWith(kCannotCreateFileText, path).c_str());
}

} // namespace

void TKSN_Project::ExportMorphSet(const char* path) { ExportSet(this, path, ESetKind::Morphs); }
void TKSN_Project::ExportSelectionSet(const char* path) { ExportSet(this, path, ESetKind::Selections); }
void TKSN_Project::ExportLayerSet(const char* path) { ExportSet(this, path, ESetKind::Layers); }

// ============================================================================
// [SECTION] Morph and selection sets
// ============================================================================

namespace {

struct TTreeSetTexts {
    int VertexCountText;
    int PolygonCountText;
    const char* Keyword;
};

// Empties the mesh's morph or selection tree and makes its special items again.
void EmptyTreeForSet(TKSN_Mesh* mesh, bool morphs)
{
    if (morphs) {
        mesh->SetCurrentMorph(nullptr);
        mesh->MorphTree->Empty();
        mesh->TempMorph = nullptr;
        mesh->BaseVerticesMorph = nullptr;
        mesh->SetupSpecialMorphs();
        mesh->SetCurrentMorph(nullptr);
        QOREvents_PushEvent(CommandRefreshMorphs);
    } else {
        mesh->SetCurrentSelection(nullptr, false);
        mesh->SelectionTree->Empty();
        // The hidden selections' group is the tree's next sibling and
        // outlives the emptying; a second one would split them.
        if (!mesh->SelectionTree->GetNext()) mesh->SetupSpecialSelections();
        mesh->SetCurrentSelection(nullptr, false);
        QOREvents_PushEvent(CommandRefreshSelections);
    }
}

// Gives every morph or selection read from a set whose name the mesh (or an
// earlier item of the set) already uses the next free bracket number.
// Same-named morphs or selections of one mesh are bound into one union, so
// the Manager would show one row for them: the user could neither tell them
// apart nor reach one alone, and a morph set merged twice would double its
// morphs' effect under that one row.
void NumberRepeatedNames(TKSN_TreeGroup* group, std::vector<std::string>& taken)
{
    if (!group) return;
    if (group->items)
        for (int i = 0; i < group->items->Count(); ++i)
            if (TKSN_Thingy* item = (*group->items)[i]) {
                const std::string name = KSN_BracketNumberedName(item->GetName(), taken);
                if (name != item->GetName()) item->SetName("%s", name.c_str());
                taken.emplace_back(item->GetName());
            }
    for (TKSN_TreeGroup* child = group->GetChild(); child; child = child->GetNext()) NumberRepeatedNames(child, taken);
}

// Every item of a tree read from a set, its groups' items included.
void CollectItems(TKSN_TreeGroup* group, std::vector<TKSN_Thingy*>& items)
{
    if (!group) return;
    if (group->items)
        for (int i = 0; i < group->items->Count(); ++i)
            if (TKSN_Thingy* item = (*group->items)[i]) items.push_back(item);
    for (TKSN_TreeGroup* child = group->GetChild(); child; child = child->GetNext()) CollectItems(child, items);
}

// The Manager row of a morph is its union, and the union's strength is the
// one that counts: it is written to the project file and given back to every
// member when the project is opened or a tool sculpts the morph. A morph read
// from a set that joins a union already there (one of its name, made by an
// earlier morph) would keep the set's strength only until then, while the
// row showed the old one; the union takes the set's values instead and hands
// them to its other members, whose objects change shape with them.
void GiveUnionsTheSetsValues(TKSN_Project* project, const std::vector<TKSN_Thingy*>& read)
{
    project->CreateUnionsFromMissingMorphs();
    std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(project->GetMorphUnionList());
    std::vector<TKSN_Object*> changed;
    for (TKSN_Thingy* item : read) {
        auto* morph = dynamic_cast<TKSN_Morph*>(item);
        if (!morph) continue;
        for (TKSN_MorphUnion* morphUnion : *unions) {
            if (!morphUnion || morphUnion->ItemIDs.Find(morph->GetID()) < 0) continue;
            morphUnion->CopyParametersFromMorph(morph);
            morphUnion->ValidateItems();
            for (unsigned id : morphUnion->ItemIDs) {
                auto* member = dynamic_cast<TKSN_Morph*>(__GetThingyFromID(id));
                if (!member || member == morph) continue;
                morphUnion->CopyParametersToMorph(member);
                auto* owner = dynamic_cast<TKSN_Mesh*>(__GetThingyFromID(member->GetOwnerID()));
                TKSN_Object* object = owner ? owner->GetOwnerObject() : nullptr;
                if (object && std::find(changed.begin(), changed.end(), object) == changed.end())
                    changed.push_back(object);
            }
        }
    }
    for (TKSN_Object* object : changed)
        if (object != project->GetCurrentObject()) project->OnShapeChanged(object, true, true);
}

// The morph or selection unions that have a member among the mesh's morphs
// or selections.
template <class TUnion, class TMember>
std::vector<uint32_t> UnionsWithMembersIn(TQORNewStaticList<TUnion*>& unions, TKSN_Mesh* mesh)
{
    std::vector<uint32_t> found;
    for (TUnion* u : unions) {
        if (!u) continue;
        for (unsigned id : u->ItemIDs) {
            auto* member = dynamic_cast<TMember*>(__GetThingyFromID(id));
            if (member && member->GetOwnerID() == mesh->GetID()) {
                found.push_back(u->GetID());
                break;
            }
        }
    }
    return found;
}

std::vector<uint32_t> UnionsWithMembersIn(TKSN_Project* project, TKSN_Mesh* mesh, bool morphs)
{
    if (morphs) {
        std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(project->GetMorphUnionList());
        return UnionsWithMembersIn<TKSN_MorphUnion, TKSN_Morph>(*unions, mesh);
    }
    TQORNewStaticList<TKSN_SelectionUnion*> unions(16);
    TKSN_TreeGroup::Traverse(project->SelectionUnions, 0, GetSelectionUnionList_OnVisit, &unions, false);
    return UnionsWithMembersIn<TKSN_SelectionUnion, TKSN_Selection>(unions, mesh);
}

// A union whose every member went with the replaced morphs or selections
// would stay in the Manager as a row that moves or selects nothing, and be
// saved and opened again as one. A union that was empty before (one just
// created, waiting for its first stroke) is not among them and stays.
void DeleteUnionsLeftEmpty(TKSN_Project* project, const std::vector<uint32_t>& unionIDs)
{
    for (uint32_t id : unionIDs) {
        auto* thingy = __GetThingyFromID(id);
        if (auto* morphUnion = dynamic_cast<TKSN_MorphUnion*>(thingy)) {
            morphUnion->ValidateItems();
            if (morphUnion->ItemIDs.Count() == 0) project->DeleteThingy(project->MorphUnions, morphUnion);
        } else if (auto* selectionUnion = dynamic_cast<TKSN_SelectionUnion*>(thingy)) {
            selectionUnion->ValidateItems();
            if (selectionUnion->ItemIDs.Count() == 0) project->DeleteThingy(project->SelectionUnions, selectionUnion);
        }
    }
}

// The names of the mesh's morphs or selections, special ones included.
std::vector<std::string> TakenNames(TKSN_Mesh* mesh, bool morphs)
{
    std::vector<std::string> taken;
    if (morphs) {
        std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> list(mesh->GetMorphList());
        for (int i = 0; i < list->Count(); ++i) taken.emplace_back((*list)[i]->GetName());
    } else {
        std::unique_ptr<TQORNewStaticList<TKSN_Selection*>> list(mesh->GetSelectionList());
        for (int i = 0; i < list->Count(); ++i) taken.emplace_back((*list)[i]->GetName());
    }
    return taken;
}

// The file's name without its folder.
std::string ShortName(const char* path)
{
    std::string name(std::strlen(path) + 1, '\0');
    GetShortNameFromFileName(name.data(), path, false);
    name.resize(std::strlen(name.c_str()));
    return name;
}

// The folders below group, each before the folders it holds.
void CollectFolders(TKSN_TreeGroup* group, std::vector<uint32_t>& ids)
{
    for (TKSN_TreeGroup* child = group ? group->GetChild() : nullptr; child; child = child->GetNext()) {
        ids.push_back(child->GetID());
        CollectFolders(child, ids);
    }
}

// The IDs of the project's morph unions, after those of the Manager's folders
// that hold them.
std::vector<uint32_t> MorphUnionIDs(TKSN_Project* project)
{
    std::vector<uint32_t> ids;
    CollectFolders(project->MorphUnions, ids);
    std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(project->GetMorphUnionList());
    for (TKSN_MorphUnion* u : *unions)
        if (u) ids.push_back(u->GetID());
    return ids;
}

// What a set brings, read into read and not yet moved into the mesh's tree:
// its folders, each before what it holds, and its items.
void NoteReadItems(TKSN_TreeGroup* read, std::vector<uint32_t>& made)
{
    if (read->items)
        for (int i = 0; i < read->items->Count(); ++i)
            if (TKSN_Thingy* item = (*read->items)[i]) made.push_back(item->GetID());
    for (TKSN_TreeGroup* child = read->GetChild(); child; child = child->GetNext()) {
        made.push_back(child->GetID());
        NoteReadItems(child, made);
    }
}

// The IDs of the project's selection unions, after those of the Manager's
// folders that hold them.
std::vector<uint32_t> SelectionUnionIDs(TKSN_Project* project)
{
    std::vector<uint32_t> ids;
    CollectFolders(project->SelectionUnions, ids);
    TQORNewStaticList<TKSN_SelectionUnion*> unions(16);
    TKSN_TreeGroup::Traverse(project->SelectionUnions, 0, GetSelectionUnionList_OnVisit, &unions, false);
    for (TKSN_SelectionUnion* u : unions)
        if (u) ids.push_back(u->GetID());
    return ids;
}

// A selection set merged into the tree is one undo step, as a stored preset
// is: Edit > Undo took back the step before it (the preset stored last, say)
// and left the set's selections in place. The set's folders and selections
// are recorded, and the Manager's rows and folders made for them, once they
// are in.
void RecordSelectionSetStep(TKSN_Project* project, std::vector<uint32_t> made,
                            const std::vector<uint32_t>& unionsBefore, const std::string& message)
{
    project->CreateUnionsFromMissingSelections();
    for (uint32_t id : SelectionUnionIDs(project))
        if (std::find(unionsBefore.begin(), unionsBefore.end(), id) == unionsBefore.end()) made.push_back(id);
    KSN_SetupUndoForMorphCreation(made, message.c_str());
}

// A morph set merged into the tree is one undo step, so that Edit > Undo
// takes back the set and not the step before it. The strengths the set gives
// the unions its morphs join (and through them morphs of other objects) are
// recorded before they change; the set's folders and morphs, and the Manager's
// rows and folders made for them, once they are in.
class TMorphSetUndo {
public:
    TMorphSetUndo(TKSN_Project* project, const std::string& message) : Project(project), Message(message)
    {
        UnionsBefore = MorphUnionIDs(project);
        std::vector<uint32_t> values;
        std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(project->GetMorphUnionList());
        for (TKSN_MorphUnion* u : *unions)
            if (u) {
                values.push_back(u->GetID());
                for (unsigned id : u->ItemIDs) values.push_back(id);
            }
        Limits = KSN_SetupUndoForMorphLimits(values, Message.c_str());
    }

    // Notes what the set brings, read into read and not yet moved into the
    // mesh's tree: its folders, each before what it holds, and its morphs.
    void NoteRead(TKSN_TreeGroup* read) { NoteReadItems(read, Made); }

    void Finish()
    {
        KSN_EndMorphLimitsUndo(Limits);
        std::vector<uint32_t> made = Made;
        for (uint32_t id : MorphUnionIDs(Project))
            if (std::find(UnionsBefore.begin(), UnionsBefore.end(), id) == UnionsBefore.end()) made.push_back(id);
        KSN_SetupUndoForMorphCreation(made, Message.c_str(), true);
    }

private:
    TKSN_Project* Project;
    std::string Message;
    std::vector<uint32_t> UnionsBefore;
    std::vector<uint32_t> Made;
    TKSN_MorphLimitsUndoNode* Limits = nullptr;
};

// Reads a morph or selection set into the current mesh's tree. The blocks
// are read into a tree of their own first: a vertex count that differs, or
// a block that cannot be read (damaged data, nesting too deep), changes
// nothing, even when good blocks came before it.
void ImportTreeSet(TKSN_Project* project, const char* path, bool merge, bool morphs)
{
    const TTreeSetTexts texts = morphs ? TTreeSetTexts{kMorphSetVertexCountText, kMorphSetPolygonCountText, "morphs"}
                                       : TTreeSetTexts{kSelectionSetVertexCountText, kSelectionSetPolygonCountText,
                                                       "selections"};
    TKSN_Mesh* mesh = nullptr;
    FILE* file = OpenSetFile(project, path, mesh);
    if (!file) return;
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, std::fclose);
    if (!SetFileIsWhole(file, path)) return;
    std::unique_ptr<TKSN_TreeGroup> read;
    if (morphs)
        read = std::make_unique<TKSN_MorphTreeGroup>();
    else
        read = std::make_unique<TKSN_SelectionTreeGroup>();
    read->owner = mesh;   // items are checked against the mesh's counts as they are read
    bool anyBlock = false;
    try {
        std::string line, key, value;
        while (ReadWholeLine(file, line)) {
            SplitKeyAndValue(line, key, value);
            if (IsKey(key, "verify_vcount")) {
                if (std::atoi(value.c_str()) != mesh->GetVCount()) {
                    OS.WarningMessage("%s", Lang.GetText(texts.VertexCountText));
                    return;
                }
            } else if (IsKey(key, "verify_pcount")) {
                if (std::atoi(value.c_str()) != mesh->GetPCount())
                    OS.WarningMessage("%s", Lang.GetText(texts.PolygonCountText));
            } else if (IsKey(key, texts.Keyword)) {
                anyBlock = true;
                read->LoadFromStream_Text(file);
            }
        }
    } catch (const std::exception& error) {
        OS.WarningMessage("%s", error.what());
        return;
    }
    closer.reset();
    // A set of the other kind (a selection set named as a morph set, or a
    // layer set) holds blocks but none that this import reads; without a word
    // the user would be left wondering what was imported.
    if (!anyBlock) OS.WarningMessage("The file %s holds no %s set; nothing was loaded from it.", path,
                                     morphs ? "morph" : "selection");
    std::vector<TKSN_Thingy*> readItems;
    CollectItems(read.get(), readItems);
    std::vector<uint32_t> replacedUnions;
    // Replacing the morphs empties the undo lists (below): that read is not
    // undone, as no step could give the replaced morphs back.
    std::unique_ptr<TMorphSetUndo> undo;
    if (morphs && merge && anyBlock)
        undo = std::make_unique<TMorphSetUndo>(project, TextWith(kImportingMorphSetText, ShortName(path)));
    const bool selectionStep = !morphs && merge && anyBlock;
    std::vector<uint32_t> selectionUnionsBefore, selectionsRead;
    if (selectionStep) selectionUnionsBefore = SelectionUnionIDs(project);
    if (anyBlock) {
        if (!merge) {
            replacedUnions = UnionsWithMembersIn(project, mesh, morphs);
            EmptyTreeForSet(mesh, morphs);
            // The steps on the undo and redo lists name the morphs or the
            // selections (a stored preset's) they made or edited, which are
            // gone now: an Undo would announce its step and put nothing back.
            // Replacing them cannot be undone, like the other edits that
            // delete what those steps refer to.
            project->EmptyUndoStack();
            project->EmptyRedoStack();
        }
        std::vector<std::string> taken = TakenNames(mesh, morphs);
        NumberRepeatedNames(read.get(), taken);
        if (undo) undo->NoteRead(read.get());
        if (selectionStep) NoteReadItems(read.get(), selectionsRead);
        // Where the Manager's refresh keeps them (KSN_Project_Import.h).
        KSN_MoveReadIntoTree(*read, morphs ? static_cast<TKSN_TreeGroup&>(*mesh->MorphTree)
                                           : static_cast<TKSN_TreeGroup&>(*mesh->SelectionTree));
    }
    // A set without count lines may hold items of another vertex count; they
    // are sized to this mesh so that no tool reads past their arrays.
    project->EnforceMorphAndSelectionSizes(mesh);
    project->SyncMeshIDs();
    if (morphs && anyBlock) GiveUnionsTheSetsValues(project, readItems);
    DeleteUnionsLeftEmpty(project, replacedUnions);
    // The set's morphs carry their strengths: the object takes their shape
    // now, not at some later edit, and the viewports show it.
    if (morphs && anyBlock) project->OnShapeChanged(project->GetCurrentObject(), true, true);
    if (undo) undo->Finish();
    if (selectionStep)
        RecordSelectionSetStep(project, selectionsRead, selectionUnionsBefore,
                               TextWith(kImportingSelectionSetText, ShortName(path)));
}

} // namespace

void TKSN_Project::ImportMorphSet(const char* path, bool merge) { ImportTreeSet(this, path, merge, true); }
void TKSN_Project::ImportSelectionSet(const char* path, bool merge) { ImportTreeSet(this, path, merge, false); }

// ============================================================================
// [SECTION] Layer sets
// ============================================================================

namespace {

// Whether the next line that is not blank opens a block; the file is left where it was.
bool BlockFollows(FILE* file)
{
    const long at = std::ftell(file);
    std::string line;
    bool opens = false;
    while (ReadWholeLine(file, line)) {
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        opens = line.compare(first, 1, "{") == 0;
        break;
    }
    std::fseek(file, at, SEEK_SET);
    return opens;
}

// Reads a layer set once without keeping anything: a set cut short right
// after a "layer" or "PolygonLayerFlags" line is whole by its braces, and
// its last layer was enabled empty, or its layer bits dropped, with the
// import reported as a success. The writer gives every such line its block.
// False, after a warning, for a set where one lacks it; the file is rewound.
bool LayerSetBlocksArePresent(FILE* file, const char* path)
{
    bool present = true;
    std::string line, key, value;
    while (present && ReadWholeLine(file, line)) {
        SplitKeyAndValue(line, key, value);
        if (!IsKey(key, "layer") && !IsKey(key, "PolygonLayerFlags")) continue;
        present = BlockFollows(file);
        if (!present) break;
        std::string brace;   // up to the block's "{" (blank lines may come first), then past its "}"
        while (ReadWholeLine(file, brace) && brace.find('{') == std::string::npos) continue;
        QORSkipTextBlock(file);
    }
    std::rewind(file);
    if (!present)
        OS.WarningMessage("The file %s ends before the block of its line \"%s\" (it may have been cut short); "
                          "nothing was loaded from it.",
                          path, line.c_str());
    return present;
}

constexpr int kNoMoreLayersText = 1336;
// Bits 0-28 are the membership of slots 1-29; the Hidden and Locked layers'
// bits and bit 31 mean the same in every project.
constexpr uint32_t kUserLayerBits = (uint32_t(1) << kLastSetLayerSlot) - 1;

// The membership bit of slot n; slot 0 ("All Polygons") has none.
constexpr uint32_t SlotBit(int n) { return n >= 1 ? uint32_t(1) << (n - 1) : 0u; }

// A "layer" block of a set: the slot it had in the exporting project (its
// polygons' bits name that slot), where its block starts in the file, its
// name, and the project slot it goes to.
struct TSetLayer {
    int FileSlot = 0;
    long Block = 0;
    std::string Name;
    int Slot = -1;
    bool SameName = false;
};

// The polygon layers are the project's, shared by every object, while a set
// carries one object's. Its layers therefore go to slots whose meaning no
// other object depends on: a layer of the same name (its polygons join it),
// else the set's own slot, else the first such slot. A slot is open to the
// set when no polygon that keeps its bits after the read belongs to it, and
// it is either not in use or a layer of the object read onto only, whose
// bits the set replaces. Taking any other slot would give another object's
// polygons the set's layer name, or drop a layer that object still uses.
// False when the set's layers do not all find a slot.
bool PlaceSetLayers(TKSN_Project* project, TKSN_Mesh* mesh, bool replacingBits, std::vector<TSetLayer>& layers)
{
    uint32_t usedByOthers = 0, usedByMesh = 0;
    std::unique_ptr<TQORNewStaticList<TKSN_Mesh*>> meshes(project->GetMeshList());
    for (TKSN_Mesh* other : *meshes) {
        if (!other) continue;
        uint32_t& used = other == mesh ? usedByMesh : usedByOthers;
        for (int p = 0; p < other->GetPCount(); ++p) used |= other->Polygons[p].LayerFlags;
    }
    const uint32_t kept = usedByOthers | (replacingBits ? 0u : usedByMesh);
    bool taken[kLastSetLayerSlot + 1] = {};
    auto isOpen = [&](int slot) {
        const TKSN_Layer* layer = project->PolygonLayers[slot];
        if (taken[slot] || (kept & SlotBit(slot))) return false;
        return !layer->IsEnabled() || (replacingBits && (usedByMesh & SlotBit(slot)));
    };
    auto place = [&](TSetLayer& layer, int slot) {
        layer.Slot = slot;
        taken[slot] = true;
    };

    for (TSetLayer& layer : layers)
        if (layer.FileSlot == 0) layer.Slot = 0;   // "All Polygons" has no bit: it stays the project's slot 0
    for (TSetLayer& layer : layers) {
        if (layer.Slot >= 0 || layer.Name.empty()) continue;
        for (int slot = 1; slot <= kLastSetLayerSlot && layer.Slot < 0; ++slot) {
            const TKSN_Layer* existing = project->PolygonLayers[slot];
            // Layer names are unique without regard to case (IsLayerNameUnique).
            if (!taken[slot] && existing->IsEnabled() && QORstrcmpi(existing->GetName(), layer.Name.c_str()) == 0) {
                place(layer, slot);
                layer.SameName = true;
            }
        }
    }
    for (TSetLayer& layer : layers)
        if (layer.Slot < 0 && isOpen(layer.FileSlot)) place(layer, layer.FileSlot);
    for (TSetLayer& layer : layers)
        for (int slot = 1; slot <= kLastSetLayerSlot && layer.Slot < 0; ++slot)
            if (isOpen(slot)) place(layer, slot);
    return std::all_of(layers.begin(), layers.end(), [](const TSetLayer& layer) { return layer.Slot >= 0; });
}

// A polygon's word from the set with its user bits moved to the slots its
// layers were given. A bit of a slot the set carries no layer for names no
// layer of the set; kept, it would put the polygon into whatever layer the
// project keeps there.
uint32_t PlacedLayerBits(uint32_t word, const std::vector<TSetLayer>& layers)
{
    uint32_t placed = word & ~kUserLayerBits;
    for (const TSetLayer& layer : layers)
        if (word & SlotBit(layer.FileSlot)) placed |= SlotBit(layer.Slot);
    return placed;
}

} // namespace

void TKSN_Project::ImportLayerSet(const char* path)
{
    TKSN_Mesh* mesh = nullptr;
    FILE* file = OpenSetFile(this, path, mesh);
    if (!file) return;
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, std::fclose);
    if (!SetFileIsWhole(file, path) || !LayerSetBlocksArePresent(file, path)) return;

    // The whole set is read before anything changes: where its layers can go
    // depends on all of them and on its polygon bits.
    int nextSlot = 0;          // files without slot lines fill the slots in order
    int recordedSlot = -1;     // the slot line just read, for the next "layer" block
    bool anyLayerData = false;
    std::vector<TSetLayer> layers;
    std::vector<uint32_t> words;   // empty unless the set's bits replace the mesh's
    std::string line, key, value;
    while (ReadWholeLine(file, line)) {
        SplitKeyAndValue(line, key, value);
        if (IsKey(key, "verify_vcount")) {
            if (std::atoi(value.c_str()) != mesh->GetVCount()) OS.WarningMessage("%s", kLayerSetVertexCountText);
        } else if (IsKey(key, "verify_pcount")) {
            if (std::atoi(value.c_str()) != mesh->GetPCount()) {
                OS.WarningMessage("%s", Lang.GetText(kLayerSetPolygonCountText));
                return;
            }
        } else if (IsKey(key, "slot")) {
            char* end = nullptr;
            const long slot = std::strtol(value.c_str(), &end, 10);
            recordedSlot = (end && end != value.c_str() && *end == 0 && slot >= 0 && slot <= kLastSetLayerSlot)
                               ? int(slot)
                               : -2;   // refused: its layer block is read and dropped
        } else if (IsKey(key, "layer")) {
            anyLayerData = true;
            const int slot = recordedSlot == -1 ? nextSlot : recordedSlot;
            const long block = std::ftell(file);
            TKSN_Layer read;
            read.LoadFromStream_Text(file);
            if (slot >= 0 && slot <= kLastSetLayerSlot) {
                // A slot named twice keeps its last block, as when each was read into it.
                std::erase_if(layers, [&](const TSetLayer& earlier) { return earlier.FileSlot == slot; });
                layers.push_back(TSetLayer{slot, block, read.GetName()});
                nextSlot = slot + 1;
            }
            recordedSlot = -1;
        } else if (IsKey(key, "PolygonLayerFlags")) {
            anyLayerData = true;
            int bytes = 0;
            void* data = nullptr;
            try {
                data = LoadBinaryDataArrayFromTextFile(file, &bytes);
            } catch (const std::exception&) {
                // A damaged block is dropped like one of another size.
                data = nullptr;
                bytes = 0;
            }
            const int count = mesh->GetPCount();
            if (data && count > 0 && bytes == count * int(sizeof(uint32_t))) {
                const auto* stored = static_cast<const uint32_t*>(data);
                words.assign(stored, stored + count);
            }
            QORfree(data);
        }
    }
    if (!anyLayerData) {
        OS.WarningMessage("The file %s holds no layer set; nothing was loaded from it.", path);
        return;
    }
    const bool replacingBits = !words.empty();
    if (!PlaceSetLayers(this, mesh, replacingBits, layers)) {
        OS.WarningMessage("%s The layer set %s was not loaded.",
                          QORFormat(Lang.GetText(kNoMoreLayersText), kLastSetLayerSlot + 1).c_str(), path);
        return;
    }

    // One step takes the read back: the layers it filled or renamed and the
    // polygon bits it replaced (Edit > Undo took the step before it and left
    // the set's layers in place).
    if (!layers.empty() || replacingBits) {
        TKSN_Object* object = GetCurrentObject();
        const bool bits = replacingBits && object && object->Mesh.get() == mesh;
        if (bits) SetupUndoForLayerAssignments(object, "Import Layer Set");
        SetupUndoForLayerStates(bits ? nullptr : "Import Layer Set");
    }

    for (const TSetLayer& placed : layers) {
        TKSN_Layer* layer = PolygonLayers[placed.Slot];
        // The name the other objects' polygons show stays as it is written.
        const std::string name = layer->GetName();
        std::fseek(file, placed.Block, SEEK_SET);
        layer->LoadFromStream_Text(file);
        if (placed.SameName) layer->SetName("%s", name.c_str());
        layer->Enable();
    }
    for (size_t p = 0; p < words.size(); ++p) mesh->Polygons[p].LayerFlags = PlacedLayerBits(words[p], layers);
    if (!layers.empty() || replacingBits) {
        UpdateLockedLayers();
        UpdateVisibleLayers();
    }
}

// ============================================================================
// [SECTION] The Faceloom selection set
// ============================================================================

void CheckAndAutoLoadFaceloomSelectionSet()
{
    if (!Project) return;
    TKSN_Object* object = Project->GetCurrentObject();   // a stale ID is cleared here
    if (!object || !object->Mesh) return;
    TKSN_Mesh* mesh = object->Mesh.get();
    for (TKSN_TreeGroup* group = mesh->SelectionTree ? mesh->SelectionTree->GetChild() : nullptr; group;
         group = group->GetNext())
        if (QORstrcmpi(group->GetName(), "Faceloom") == 0) return;

    std::string geometry = object->FileName;
    if (const char* ext = GetExtensionFromFileName(geometry.c_str()); ext && QORstrcmpi(ext, "CR2") == 0)
        geometry = object->OBJFileName;
    if (geometry.empty()) {
        OS.WarningMessage("%s", TextWith(kNoDefaultSelectionSetText, "").c_str());
        return;
    }
    // The name without folder, whichever separator the stored path uses.
    const size_t cut = geometry.find_last_of("/\\");
    const std::string geometryName = cut == std::string::npos ? geometry : geometry.substr(cut + 1);

    const std::string dataBase = std::string(OS.GetMainPath()) + "Data/Faceloom_DataBase.txt";
    FILE* file = TOS::OpenPlainFile(dataBase.c_str(), "r");
    if (!file) {
        OS.WarningMessage("%s", TextWith(kCannotOpenFileText, dataBase).c_str());
        return;
    }
    std::string setName, line;
    while (ReadWholeLine(file, line)) {
        TQORStringParser parser(line.c_str(), false);
        if (parser.Tokens.Count() != 2) continue;
        if (QORstrcmpi(parser.Tokens[0], geometryName.c_str()) == 0) {
            setName = parser.Tokens[1];
            break;
        }
    }
    std::fclose(file);
    if (setName.empty()) {
        OS.WarningMessage("%s", TextWith(kNoDefaultSelectionSetText, geometryName).c_str());
        return;
    }
    const std::string setPath = std::string(OS.GetMainPath()) + "Selection Sets/" + setName;
    if (TOS::FileExists(setPath.c_str())) {
        OS.PrintMessage("%s", TextWith(kLoadingSelectionSetText, setName).c_str());
        Project->ImportSelectionSet(setPath.c_str(), true);
        QOREvents_PushEvent(CommandRefreshSelections);
    } else if (OS.MessageYesNo("%s", Lang.GetText(kDownloadSelectionSetText))) {
        OS.LaunchURL(Lang.GetText(kDownloadPageText));
    }
}
