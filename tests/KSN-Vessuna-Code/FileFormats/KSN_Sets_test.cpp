// Morph, selection and layer sets, and the Faceloom data base.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KSN_InterchangeTestSupport.h"
#include "KSN_Morph.h"
#include "KSN_PolygonLayer.h"
#include "KSN_ScriptReplay.h"
#include "KSN_Selection.h"
#include "KSN_Sets.h"
#include "KSN_Undo.h"
#include "KSN_Union.h"
#include "QORString.h"

namespace {

using namespace ksn_interchange_test;

class SetsTest : public ProjectFileFixture {
protected:
    TKSN_Object* Object = nullptr;
    TKSN_Mesh* Mesh = nullptr;

    void SetUp() override
    {
        ProjectFileFixture::SetUp();
        Object = MakeQuadObject("Head");
        Mesh = Object->Mesh.get();
        Project->SetCurrentObject(Object);
    }
    std::string P(const char* name) const { return PathOf(name).string(); }
};

// ============================================================================
// Morph and selection sets
// ============================================================================

TEST_F(SetsTest, MorphSetRoundTripsReplacingOrMerging)
{
    TKSN_Morph* smile = AddMorph(Mesh, nullptr, "Smile", 0.5f);
    smile->GetVertex(4)[2] = 0.25f;
    Project->ExportMorphSet(P("a.MorSet").c_str());
    const std::string text = ReadText(PathOf("a.MorSet"));
    EXPECT_EQ(text.rfind("verify_vcount 6\nverify_pcount 2\nmorphs\t", 0), 0u) << text;

    // Merged beside the mesh's own Smile, the set's Smile takes a numbered
    // name: one name would bind both into one union, one Manager row.
    struct Case {
        bool merge;
        int smiles;
        bool keepsBlink;
        const char* readName;
    };
    for (const Case& c : {Case{false, 1, false, "Smile"}, Case{true, 2, true, "Smile (1)"}}) {
        SCOPED_TRACE(c.merge ? "merge" : "replace");
        AddMorph(Mesh, nullptr, "Blink");
        Project->ImportMorphSet(P("a.MorSet").c_str(), c.merge);
        const std::vector<std::string> names = MorphNames(Mesh);
        int smiles = 0;
        bool blink = false;
        TKSN_Morph* read = nullptr;
        std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(Mesh->GetMorphList());
        for (TKSN_Morph* m : *morphs) {
            const std::string name = m->GetName();
            if (name == "Smile" || name == "Smile (1)") ++smiles;
            if (name == c.readName) read = m;
            blink = blink || std::string(m->GetName()) == "Blink";
            EXPECT_EQ(m->GetVCount(), 6);
        }
        EXPECT_EQ(smiles, c.smiles);
        EXPECT_EQ(blink, c.keepsBlink);
        ASSERT_NE(read, nullptr);
        EXPECT_FLOAT_EQ(read->GetVertex(4)[2], 0.25f);
        EXPECT_EQ(Mesh->TempMorph != nullptr, true) << "the special morphs are there again";
        if (!c.merge) {
            EXPECT_EQ(CountOf("push 439"), 1);
        }
        // Every morph is stamped with its mesh.
        for (TKSN_Morph* m : *morphs) EXPECT_EQ(m->GetOwnerID(), Mesh->GetID());
        // Start the next case from one Smile again.
        Project->ImportMorphSet(P("a.MorSet").c_str(), false);
        Log.clear();
    }
}

// The object takes the shape of the morphs a set brings, replaced or merged,
// at once: the viewport must not show the old shape until some later edit.
// The Manager's folders are union folders; the mesh's own tree follows
// them when the project is saved. A set written before any save carries the
// folder the user put the morph or selection in, as one written after does.
TEST_F(SetsTest, ASetWrittenBeforeTheProjectIsSavedCarriesTheManagersFolders)
{
    AddMorph(Mesh, nullptr, "Inner", 0.5f);
    AddSelection(Mesh, "In One", 1.0f);
    Project->CreateUnionsFromMissingMorphs();
    Project->CreateUnionsFromMissingSelections();
    // Each union moved into a new folder, as the Manager's drag does.
    const auto fileInFolder = [](TKSN_TreeGroup* tree, TKSN_TreeGroup* folder, const char* name, const char* union_) {
        folder->SetName("%s", name);
        tree->LinkChild(folder);
        for (TKSN_Thingy* item : *tree->items)
            if (std::strcmp(item->GetName(), union_) == 0) {
                tree->items->Remove(item);
                folder->AddItem(item);
                return true;
            }
        return false;
    };
    ASSERT_TRUE(fileInFolder(Project->MorphUnions, new TKSN_MorphUnionGroup, "MF", "Inner"));
    ASSERT_TRUE(fileInFolder(Project->SelectionUnions, new TKSN_SelectionUnionGroup, "Outer F", "In One"));

    const struct {
        const char* File;
        void (TKSN_Project::*Export)(const char*);
        const char* Folder;
        const char* Item;
    } cases[] = {{"f.MorSet", &TKSN_Project::ExportMorphSet, "\tgroup\tMF\n", "\t\tmorph\tInner\n"},
                 {"f.SelSet", &TKSN_Project::ExportSelectionSet, "\tgroup\tOuter F\n", "\t\tselection\tIn One\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        (Project->*c.Export)(P(c.File).c_str());
        const std::string text = ReadText(PathOf(c.File));
        const size_t folder = text.find(c.Folder);
        ASSERT_NE(folder, std::string::npos) << text;
        EXPECT_NE(text.find(c.Item, folder), std::string::npos) << text;
    }
    // Read back in place of the mesh's own, the morph is in its folder.
    Project->ImportMorphSet(P("f.MorSet").c_str(), false);
    TKSN_TreeGroup* folder = FindGroupFromName(Mesh->MorphTree->GetChild(), "MF");
    ASSERT_NE(folder, nullptr);
    ASSERT_EQ(folder->items->Count(), 1);
    EXPECT_STREQ((*folder->items)[0]->GetName(), "Inner");
}

TEST_F(SetsTest, MorphSetImportGivesTheObjectTheShapeOfItsMorphs)
{
    Object->ResolveVertices(true);
    const float before = Mesh->resolvedVertices[3 * 4 + 2];
    TKSN_Morph* smile = AddMorph(Mesh, nullptr, "Smile", 0.5f);
    smile->GetVertex(4)[2] = 0.25f;
    Project->ExportMorphSet(P("a.MorSet").c_str());
    for (const bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merge" : "replace");
        // Back to a tree without the smile, and the shape without it.
        Project->ImportMorphSet(P("a.MorSet").c_str(), false);
        std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(Mesh->GetMorphList());
        for (TKSN_Morph* m : *morphs) m->Strength = 0.0f;
        Object->ResolveVertices(true);
        ASSERT_FLOAT_EQ(Mesh->resolvedVertices[3 * 4 + 2], before);

        Project->ImportMorphSet(P("a.MorSet").c_str(), merge);
        EXPECT_FLOAT_EQ(Mesh->resolvedVertices[3 * 4 + 2], before + 0.5f * 0.25f);
    }
}

// Replacing an object's morphs with a set deletes the morphs that the steps
// on the undo and redo lists edited: both lists are emptied, so no Undo
// announces a step and puts nothing back. Merged, the morphs stay, and so do
// the steps.
TEST_F(SetsTest, ReplacingTheMorphsEmptiesTheUndoListsAndMergingKeepsThem)
{
    App->undoLimit = 64;
    TKSN_Morph* smile = AddMorph(Mesh, nullptr, "Smile", 1.0f);
    Project->ExportMorphSet(P("a.MorSet").c_str());
    for (const bool merge : {true, false}) {
        SCOPED_TRACE(merge ? "merge" : "replace");
        Mesh->SetCurrentMorph(smile);
        ASSERT_NE(Project->SetupCurrentUndo(Object, KSN_UNDO_DEFORMATION, 0, "Chisel", false), nullptr);
        Project->Undo();
        ASSERT_NE(Project->SetupCurrentUndo(Object, KSN_UNDO_DEFORMATION, 0, "Chisel", true), nullptr);
        ASSERT_NE(Project->UndoList, nullptr);
        ASSERT_NE(Project->RedoList, nullptr);

        Project->ImportMorphSet(P("a.MorSet").c_str(), merge);
        EXPECT_EQ(Project->UndoList != nullptr, merge) << "a merge keeps the steps before it";
        // A merge is a step of its own, which ends what could be redone.
        EXPECT_EQ(Project->RedoList, nullptr);
    }
}

// A merged set is one step: its morph joins the union of its name, whose
// strength (and with it the other members') the set sets. Undo takes the
// morph out and gives the union and its members their strengths back; Redo
// puts back both.
TEST_F(SetsTest, AMergedMorphSetAndTheStrengthsItGivesAreOneStepThatUndoesAndRedoes)
{
    App->undoLimit = 64;
    AddMorph(Mesh, nullptr, "Smile", 0.25f);
    Project->ExportMorphSet(P("a.MorSet").c_str());
    TKSN_Object* teeth = MakeQuadObject("Teeth");
    TKSN_Morph* twin = AddMorph(teeth->Mesh.get(), nullptr, "Smile", 1.0f);
    TKSN_Object* jaw = MakeQuadObject("Jaw");
    Project->CreateUnionsFromMissingMorphs();
    TKSN_MorphUnion* row = nullptr;
    std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(Project->GetMorphUnionList());
    for (TKSN_MorphUnion* u : *unions)
        if (std::string(u->GetName()) == "Smile") row = u;
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->ItemIDs.Count(), 2);
    row->Strength = 1.0f;
    row->CopyParametersToAllItems();
    Project->SetCurrentObject(jaw);
    const auto jawMorphs = [&] {
        std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(jaw->Mesh->GetMorphList());
        int users = 0;
        for (TKSN_Morph* m : *morphs) users += std::string(m->GetName()) == "Smile";
        return users;
    };
    ASSERT_EQ(jawMorphs(), 0);

    ++App->frameCounter;
    Project->ImportMorphSet(P("a.MorSet").c_str(), true);
    ASSERT_EQ(jawMorphs(), 1);
    ASSERT_FLOAT_EQ(row->Strength, 0.25f);
    ASSERT_FLOAT_EQ(twin->Strength, 0.25f);
    ASSERT_NE(Project->UndoList, nullptr);

    ++App->frameCounter;
    Project->Undo();
    EXPECT_EQ(jawMorphs(), 0) << "the set's morph is out";
    EXPECT_FLOAT_EQ(row->Strength, 1.0f) << "the row has its strength back";
    EXPECT_FLOAT_EQ(twin->Strength, 1.0f) << "and so has its other member";
    EXPECT_EQ(Project->UndoList, nullptr) << "the read was one step";
    EXPECT_EQ(row->ItemIDs.Count(), 2);

    ++App->frameCounter;
    Project->Redo();
    EXPECT_EQ(jawMorphs(), 1);
    EXPECT_FLOAT_EQ(row->Strength, 0.25f);
    EXPECT_FLOAT_EQ(twin->Strength, 0.25f);
    EXPECT_EQ(row->ItemIDs.Count(), 3);
    EXPECT_EQ(Project->RedoList, nullptr);
}

// The shape is summed morph by morph in the tree's order, and the Manager's
// refresh sorts the tree by name without a step. A merged set's morphs are
// put where that sort keeps them: appended instead, the refresh moved them,
// and the next resolve (an edit, Undo and Redo of the read, the project saved
// and opened again) summed in another order and gave other last bits. The
// deltas are picked so that the two orders differ.
TEST_F(SetsTest, AMergedMorphSetKeepsTheOrderItsShapeWasSummedIn)
{
    App->undoLimit = 64;
    TKSN_Morph* big = AddMorph(Mesh, nullptr, "B", 1.0f);
    big->GetVertex(4)[2] = 1.0f;
    TKSN_Morph* small = AddMorph(Mesh, nullptr, "D", 1.0f);
    small->GetVertex(4)[2] = 1.5e-7f;
    Project->CreateUnionsFromMissingMorphs();
    SortTreeGroupsByNames(Mesh->MorphTree, true, true);   // as the Manager keeps the tree
    Project->ExportMorphSet(P("a.MorSet").c_str());
    ++App->frameCounter;
    Project->ImportMorphSet(P("a.MorSet").c_str(), true);
    const std::vector<std::string> merged = MorphNames(Mesh);
    const auto positions = [&] {
        return std::vector<float>(Mesh->resolvedVertices, Mesh->resolvedVertices + 3 * Mesh->GetVCount());
    };
    const std::vector<float> shown = positions();
    ASSERT_NEAR(shown[3 * 4 + 2], 2.0f, 1e-6f);
    // Bit for bit: EXPECT_EQ on the float vectors compares them exactly.
    const auto expectShown = [&](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(MorphNames(Mesh), merged);
        Object->ResolveVertices(true);
        EXPECT_EQ(positions(), shown);
    };

    SortTreeGroupsByNames(Mesh->MorphTree, true, true);   // what the Manager's refresh does
    expectShown("the Manager's refresh");
    ++App->frameCounter;
    Project->Undo();
    ++App->frameCounter;
    Project->Redo();
    expectShown("Undo and Redo of the read");

    ASSERT_TRUE(Save("merged.Kestrune"));
    ASSERT_TRUE(KSN_LoadProjectInPlace(PathOf("merged.Kestrune").c_str(), nullptr));
    Object = Project->GetCurrentObject();
    ASSERT_NE(Object, nullptr);
    Mesh = Object->Mesh.get();
    expectShown("the project saved and opened again");
}

// A morph read from a set joins the union (the Manager row) of its name; the
// union takes the set's strength and limits and gives them to its members on
// other objects, so the row shows what the object shows, and opening the
// project again (every union handing its values to its members) keeps them.
TEST_F(SetsTest, MorphsReadFromASetGiveTheirUnionsTheSetsValues)
{
    TKSN_Morph* smile = AddMorph(Mesh, nullptr, "Smile", 0.25f);
    smile->MinStrength = -0.5f;
    smile->GetVertex(4)[2] = 1.0f;
    Project->ExportMorphSet(P("a.MorSet").c_str());
    TKSN_Object* other = MakeQuadObject("Teeth");
    TKSN_Morph* twin = AddMorph(other->Mesh.get(), nullptr, "Smile", 1.0f);
    twin->GetVertex(1)[2] = 1.0f;
    const auto unionNamed = [&](const char* name) -> TKSN_MorphUnion* {
        std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(Project->GetMorphUnionList());
        for (TKSN_MorphUnion* u : *unions)
            if (std::string(u->GetName()) == name) return u;
        return nullptr;
    };
    struct Case {
        bool merge;
        const char* readName;   // the set's Smile as read
        float smileUnion;       // the strength of the union "Smile" after the import
    };
    for (const Case& c : {Case{false, "Smile", 0.25f}, Case{true, "Smile (1)", 1.0f}}) {
        SCOPED_TRACE(c.merge ? "merge" : "replace");
        // The user has since set the row to 100 %: union and both morphs at 1.
        Project->CreateUnionsFromMissingMorphs();
        TKSN_MorphUnion* row = unionNamed("Smile");
        ASSERT_NE(row, nullptr);
        row->Strength = 1.0f;
        row->MinStrength = 0.0f;
        row->CopyParametersToAllItems();
        other->ResolveVertices(true);

        Project->ImportMorphSet(P("a.MorSet").c_str(), c.merge);
        TKSN_MorphUnion* read = unionNamed(c.readName);
        ASSERT_NE(read, nullptr);
        EXPECT_FLOAT_EQ(read->Strength, 0.25f);
        EXPECT_FLOAT_EQ(read->MinStrength, -0.5f);
        EXPECT_FLOAT_EQ(unionNamed("Smile")->Strength, c.smileUnion);
        EXPECT_FLOAT_EQ(twin->Strength, c.smileUnion) << "the other member follows its row";
        EXPECT_FLOAT_EQ(other->Mesh->resolvedVertices[3 * 1 + 2], c.smileUnion) << "and the object shows it";
        EXPECT_FLOAT_EQ(Mesh->resolvedVertices[3 * 4 + 2], c.merge ? 1.0f + 0.25f : 0.25f);

        // What opening the saved project does.
        std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(Project->GetMorphUnionList());
        for (TKSN_MorphUnion* u : *unions) u->CopyParametersToAllItems();
        std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(Mesh->GetMorphList());
        for (TKSN_Morph* m : *morphs)
            if (std::string(m->GetName()) == c.readName) {
                EXPECT_FLOAT_EQ(m->Strength, 0.25f);
            }
        // Back to one Smile for the next case.
        Project->ImportMorphSet(P("a.MorSet").c_str(), false);
    }
}

// Replacing an object's morphs with a set left the union of every morph that
// went, and that no other object has, as a Manager row that moves nothing
// (saved and opened again as one). Such a union now goes with its morphs;
// a union the set brings back, one that still has a member on another
// object and one that had no member before (just created) stay, and a
// merge keeps every union.
TEST_F(SetsTest, ReplacingTheMorphsDeletesTheUnionsLeftWithoutMembers)
{
    AddMorph(Mesh, nullptr, "Smile", 0.5f);
    Project->ExportMorphSet(P("a.MorSet").c_str());
    AddMorph(MakeQuadObject("Teeth")->Mesh.get(), nullptr, "Bite");
    const auto unionNamed = [&](const std::string& name) -> TKSN_MorphUnion* {
        std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(Project->GetMorphUnionList());
        for (TKSN_MorphUnion* u : *unions)
            if (u->GetName() == name) return u;
        return nullptr;
    };
    const auto unionNames = [&] {
        std::vector<std::string> names;
        std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(Project->GetMorphUnionList());
        for (TKSN_MorphUnion* u : *unions) names.push_back(u->GetName());
        std::sort(names.begin(), names.end());
        return names;
    };
    struct Case {
        bool merge;
        std::vector<std::string> unions;
    };
    // Every object comes with a "Default Morph", and so does the set.
    for (const Case& c :
         {Case{false, {"Bite", "Default Morph", "Fresh", "Smile"}},
          Case{true, {"Bite", "Blink", "Default Morph", "Default Morph (1)", "Fresh", "Smile", "Smile (1)"}}}) {
        SCOPED_TRACE(c.merge ? "merge" : "replace");
        Project->ImportMorphSet(P("a.MorSet").c_str(), false);   // the Head holds the set's Smile alone
        AddMorph(Mesh, nullptr, "Blink");
        AddMorph(Mesh, nullptr, "Bite");
        Project->CreateUnionsFromMissingMorphs();
        if (!unionNamed("Fresh")) {
            auto* fresh = new TKSN_MorphUnion();
            fresh->TKSN_Thingy::SetName("%s", "Fresh");
            Project->MorphUnions->AddItem(fresh);
        }
        Project->SetCurrentMorphUnion(unionNamed("Blink"));
        ASSERT_NE(Project->GetCurrentMorphUnion(), nullptr);

        Project->ImportMorphSet(P("a.MorSet").c_str(), c.merge);
        EXPECT_EQ(unionNames(), c.unions);
        EXPECT_EQ(Project->GetCurrentMorphUnion() == nullptr, !c.merge) << "a deleted union is not current";
        if (TKSN_MorphUnion* bite = unionNamed("Bite")) {
            bite->ValidateItems();
            EXPECT_EQ(bite->ItemIDs.Count(), c.merge ? 2 : 1);
        }
    }
}

// The same for selections: the union of a preset the set replaced, and that
// no other object has, went on as a Manager row that selects nothing, saved
// and opened again as one.
TEST_F(SetsTest, ReplacingTheSelectionsDeletesTheUnionsLeftWithoutMembers)
{
    AddSelection(Mesh, "Front", 0.5f);
    Project->ExportSelectionSet(P("a.SelSet").c_str());
    AddSelection(MakeQuadObject("Teeth")->Mesh.get(), "Back", 1.0f);
    const auto unionNames = [&] {
        TQORNewStaticList<TKSN_SelectionUnion*> unions(16);
        TKSN_TreeGroup::Traverse(Project->SelectionUnions, 0, GetSelectionUnionList_OnVisit, &unions, false);
        std::vector<std::string> names;
        for (TKSN_SelectionUnion* u : unions) names.push_back(u->GetName());
        std::sort(names.begin(), names.end());
        return names;
    };
    struct Case {
        bool merge;
        std::vector<std::string> unions;
    };
    for (const Case& c : {Case{false, {"Back", "Front"}}, Case{true, {"Back", "Front", "Front (1)", "Side"}}}) {
        SCOPED_TRACE(c.merge ? "merge" : "replace");
        Project->ImportSelectionSet(P("a.SelSet").c_str(), false);   // the Head holds the set's Front alone
        AddSelection(Mesh, "Side", 0.5f);
        AddSelection(Mesh, "Back", 0.5f);
        Project->CreateUnionsFromMissingSelections();
        ASSERT_EQ(unionNames(), (std::vector<std::string>{"Back", "Front", "Side"}));

        Project->ImportSelectionSet(P("a.SelSet").c_str(), c.merge);
        // What the Manager does before it shows the rows.
        Project->CreateUnionsFromMissingSelections();
        EXPECT_EQ(unionNames(), c.unions);
    }
}

// A set file of another kind holds blocks, but none that the import reads:
// the user is told, and nothing changes.
TEST_F(SetsTest, ASetOfAnotherKindIsReportedAndChangesNothing)
{
    AddMorph(Mesh, nullptr, "Smile");
    AddSelection(Mesh, "Eyes", 0.5f);
    Project->ExportMorphSet(P("morphs.MorSet").c_str());
    Project->ExportSelectionSet(P("selections.SelSet").c_str());
    Project->ExportLayerSet(P("layers.LaySet").c_str());
    const std::vector<std::string> morphs = MorphNames(Mesh);
    const auto selections = [&] {
        std::vector<std::string> names;
        std::unique_ptr<TQORNewStaticList<TKSN_Selection*>> list(Mesh->GetSelectionList());
        for (TKSN_Selection* s : *list) names.emplace_back(s->GetName());
        return names;
    };
    const std::vector<std::string> selected = selections();
    struct Case {
        const char* file;
        const char* kind;   // what the import looks for
    };
    for (const Case& c : {Case{"selections.SelSet", "morph"}, Case{"layers.LaySet", "morph"},
                          Case{"morphs.MorSet", "selection"}, Case{"layers.LaySet", "selection"},
                          Case{"morphs.MorSet", "layer"}, Case{"selections.SelSet", "layer"}}) {
        SCOPED_TRACE(std::string(c.file) + " read as a " + c.kind + " set");
        for (const bool merge : {false, true}) {
            Warnings.clear();
            const std::string kind = c.kind;
            if (kind == "morph") Project->ImportMorphSet(P(c.file).c_str(), merge);
            if (kind == "selection") Project->ImportSelectionSet(P(c.file).c_str(), merge);
            if (kind == "layer") Project->ImportLayerSet(P(c.file).c_str());
            EXPECT_EQ(Warnings, (std::vector<std::string>{"The file " + P(c.file) + " holds no " + kind +
                                                          " set; nothing was loaded from it."}));
            EXPECT_EQ(MorphNames(Mesh), morphs);
            EXPECT_EQ(selections(), selected);
        }
    }
    // Each file read as its own kind says nothing.
    Warnings.clear();
    Project->ImportMorphSet(P("morphs.MorSet").c_str(), false);
    Project->ImportSelectionSet(P("selections.SelSet").c_str(), false);
    Project->ImportLayerSet(P("layers.LaySet").c_str());
    EXPECT_TRUE(Warnings.empty()) << Warnings.front();
}

TEST_F(SetsTest, SetOfAnotherVertexCountLeavesTheTreeUntouched)
{
    WriteFile(PathOf("bad.MorSet"), "verify_vcount 7\nverify_pcount 2\nmorphs\t\n{\n\tmorph\tIntruder\n\t{\n\t}\n}\n");
    WriteFile(PathOf("bad.SelSet"), "verify_vcount 7\nverify_pcount 2\nselections\t\n{\n}\n");
    AddMorph(Mesh, nullptr, "Smile");
    AddSelection(Mesh, "Eyes", 0.5f);
    const std::vector<std::string> before = MorphNames(Mesh);
    for (bool merge : {false, true}) {
        SCOPED_TRACE(merge);
        Warnings.clear();
        Project->ImportMorphSet(P("bad.MorSet").c_str(), merge);
        EXPECT_EQ(MorphNames(Mesh), before);
        EXPECT_TRUE(Contains(Warnings, "The vertex count used in this morph set does not match the current object."));
        Project->ImportSelectionSet(P("bad.SelSet").c_str(), merge);
        std::unique_ptr<TQORNewStaticList<TKSN_Selection*>> selections(Mesh->GetSelectionList());
        bool eyes = false;
        for (TKSN_Selection* s : *selections) eyes = eyes || std::string(s->GetName()) == "Eyes";
        EXPECT_TRUE(eyes);
        EXPECT_TRUE(Contains(Warnings, "The vertex count used in this selection set does not match the current object."));
    }
}

TEST_F(SetsTest, SetWithoutCountLinesIsSizedToTheMesh)
{
    // No verify lines: read without a check, but a morph of another size must
    // not be left longer or shorter than the mesh.
    WriteFile(PathOf("old.MorSet"), "morphs\t\n{\n\tmorph\tShort\n\t{\n\t\tName\tShort\n\t\tvcount\t3\n\t}\n}\n");
    Project->ImportMorphSet(P("old.MorSet").c_str(), true);
    std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(Mesh->GetMorphList());
    bool found = false;
    for (TKSN_Morph* m : *morphs)
        if (std::string(m->GetName()) == "Short") {
            found = true;
            EXPECT_EQ(m->GetVCount(), Mesh->GetVCount());
        }
    EXPECT_TRUE(found);
}

// A modelling edit adds vertex 6 as a copy of vertex 4 and records it as a
// script, which the morph and the selection replay only on their next use.
// Sets written right after the edit carry them in the new numbering: read
// back, they keep vertex 4's delta and weight and give vertex 6 the same.
TEST_F(SetsTest, SetsWrittenRightAfterAModellingEditCarryTheNewVertexCount)
{
    TKSN_Morph* smile = AddMorph(Mesh, nullptr, "Smile", 0.5f);
    smile->GetVertex(4)[2] = 0.25f;
    TKSN_Selection* eyes = AddSelection(Mesh, "Eyes", 0.25f);
    eyes->SetVSelect(4, 1.0f);
    smile->NotInUse("test");
    eyes->NotInUse("test");

    Mesh->BeginEditGeometry(nullptr);
    Mesh->SetVertexCount(7);
    for (int a = 0; a < 3; ++a) Mesh->baseVertices[3 * 6 + a] = Mesh->baseVertices[3 * 4 + a];
    Mesh->baseVertices[3 * 6 + 1] += 1.0f;
    Mesh->SetPolygonCount(3);
    Mesh->Polygons[2].SetCount(3);
    const int corners[3] = {3, 4, 6};
    for (int k = 0; k < 3; ++k) Mesh->Polygons[2].Points[k] = {corners[k], corners[k] == 6 ? 4 : corners[k]};
    TKSN_VertexAdjustmentScript* script = Mesh->CreateVertexScript("AddVertex");
    script->AddOpCode(1, 2);   // copy: vertex 6 from vertex 4
    script->Stream.insert(script->Stream.end(), {6, 4});
    Mesh->AddVertexAdjustmentScript(script);
    Mesh->EndEditGeometry(false);
    ASSERT_EQ(Mesh->GetVCount(), 7);

    Project->ExportMorphSet(P("edited.MorSet").c_str());
    Project->ExportSelectionSet(P("edited.SelSet").c_str());
    for (const char* name : {"edited.MorSet", "edited.SelSet"}) {
        SCOPED_TRACE(name);
        const std::string text = ReadText(PathOf(name));
        EXPECT_EQ(text.find("vcount\t6"), std::string::npos) << text;
        EXPECT_NE(text.find("vcount\t7"), std::string::npos) << text;
    }

    Warnings.clear();
    Project->ImportMorphSet(P("edited.MorSet").c_str(), false);
    Project->ImportSelectionSet(P("edited.SelSet").c_str(), false);
    EXPECT_TRUE(Warnings.empty()) << Warnings.front();
    TKSN_Morph* readSmile = nullptr;
    std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(Mesh->GetMorphList());
    for (TKSN_Morph* m : *morphs)
        if (std::string(m->GetName()) == "Smile") readSmile = m;
    ASSERT_NE(readSmile, nullptr);
    ASSERT_EQ(readSmile->GetVCount(), 7);
    EXPECT_FLOAT_EQ(readSmile->GetVertex(4)[2], 0.25f);
    EXPECT_FLOAT_EQ(readSmile->GetVertex(6)[2], 0.25f);
    TKSN_Selection* readEyes = nullptr;
    std::unique_ptr<TQORNewStaticList<TKSN_Selection*>> selections(Mesh->GetSelectionList());
    for (TKSN_Selection* s : *selections)
        if (std::string(s->GetName()) == "Eyes") readEyes = s;
    ASSERT_NE(readEyes, nullptr);
    Mesh->BeginUsingSelection(readEyes);
    ASSERT_EQ(readEyes->GetVCount(), 7);
    EXPECT_FLOAT_EQ(readEyes->GetVSelect(0), 0.25f);
    EXPECT_FLOAT_EQ(readEyes->GetVSelect(4), 1.0f);
    EXPECT_FLOAT_EQ(readEyes->GetVSelect(6), 1.0f);
    Mesh->EndUsingSelection(readEyes);
}

TEST_F(SetsTest, DamagedSetIsReportedAndChangesNothing)
{
    // The reader throws on a damaged block; the import catches it, says which
    // file it could not read and keeps the tree as it was, also when good
    // blocks came before the damage.
    const std::string goodMorph = "\tmorph\tGood\n\t{\n\t\tvcount\t6\n\t}\n";
    const std::string goodSelection = "\tselection\tGood\n\t{\n\t\tvcount\t6\n\t}\n";
    const std::string badData = "\t\tdata\t\n\t\t{\n\t\t\tSize\t96\n!!!!\n\t\t}\n";
    std::string deep;
    for (int i = 0; i < 1001; ++i) deep += "group\tg\n{\n";
    for (int i = 0; i < 1001; ++i) deep += "}\n";
    deep += "}\n";
    struct Case {
        const char* name;
        bool morphs;
        std::string text;
        const char* warning;
    };
    const Case cases[] = {
        {"morph data that is not Base64", true,
         "verify_vcount 6\nmorphs\t\n{\n" + goodMorph + "\tmorph\tBad\n\t{\n\t\tvcount\t6\n" + badData + "\t}\n}\n",
         "Invalid data in file"},
        {"selection data that is not Base64", false,
         "verify_vcount 6\nselections\t\n{\n" + goodSelection + "\tselection\tBad\n\t{\n\t\tvcount\t6\n" + badData +
             "\t}\n}\n",
         "Invalid data in file"},
        {"groups nested deeper than a reader goes", true, "morphs\t\n{\n" + goodMorph + deep, "Invalid data in file"},
        {"count line after a block", true, "morphs\t\n{\n" + goodMorph + "}\nverify_vcount 7\n",
         "The vertex count used in this morph set does not match the current object."},
    };
    AddMorph(Mesh, nullptr, "Smile");
    AddSelection(Mesh, "Eyes", 0.5f);
    auto selectionNames = [this] {
        std::vector<std::string> names;
        std::unique_ptr<TQORNewStaticList<TKSN_Selection*>> selections(Mesh->GetSelectionList());
        for (TKSN_Selection* s : *selections) names.push_back(s->GetName());
        return names;
    };
    const std::vector<std::string> morphsBefore = MorphNames(Mesh);
    const std::vector<std::string> selectionsBefore = selectionNames();
    for (const Case& c : cases)
        for (bool merge : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (merge ? ", merging" : ", replacing"));
            const std::string path = P(c.morphs ? "bad.MorSet" : "bad.SelSet");
            WriteFile(path, c.text);
            Warnings.clear();
            EXPECT_NO_THROW(c.morphs ? Project->ImportMorphSet(path.c_str(), merge)
                                     : Project->ImportSelectionSet(path.c_str(), merge));
            EXPECT_EQ(MorphNames(Mesh), morphsBefore);
            EXPECT_EQ(selectionNames(), selectionsBefore);
            EXPECT_TRUE(Contains(Warnings, c.warning)) << (Warnings.empty() ? "" : Warnings.back());
        }
}

TEST_F(SetsTest, MorphAndSelectionSetsThatAreNotPlainFilesAreRefused)
{
    // A pipe nobody writes to never opens, and an endless device never ends.
    ASSERT_EQ(::mkfifo(P("pipe.MorSet").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", P("zero.SelSet"));
    AddMorph(Mesh, nullptr, "Smile");
    const std::vector<std::string> before = MorphNames(Mesh);
    for (const char* name : {"pipe.MorSet", "zero.SelSet"}) {
        SCOPED_TRACE(name);
        Warnings.clear();
        Project->ImportMorphSet(P(name).c_str(), false);
        Project->ImportSelectionSet(P(name).c_str(), false);
        EXPECT_EQ(Warnings, std::vector<std::string>(2, "Cannot open the file " + P(name)));
        EXPECT_EQ(MorphNames(Mesh), before);
    }
}

TEST_F(SetsTest, ErrorsAreWarningsAndChangeNothing)
{
    Project->ImportMorphSet(P("missing.MorSet").c_str(), false);
    EXPECT_TRUE(Contains(Warnings, "Cannot open the file " + P("missing.MorSet")));
    Project->ExportSelectionSet((PathOf("no folder") / "x.SelSet").string().c_str());
    EXPECT_TRUE(Contains(Warnings, "Cannot create the file"));
    Project->SetCurrentObject(nullptr);
    Warnings.clear();
    Project->ExportMorphSet(P("none.MorSet").c_str());
    EXPECT_FALSE(fs::exists(PathOf("none.MorSet")));
    EXPECT_TRUE(Contains(Warnings, "Please choose (or import) an object before proceeding."));
}

TEST_F(SetsTest, SetThatDoesNotFitOnTheDiskIsReported)
{
    AddMorph(Mesh, nullptr, "Smile");
    AddSelection(Mesh, "Eyes", 0.5f);
    Project->PolygonLayers[1]->Enable();
    struct Case {
        const char* file;
        void (TKSN_Project::*write)(const char*);
    };
    for (const Case& c : {Case{"a.MorSet", &TKSN_Project::ExportMorphSet},
                          Case{"a.SelSet", &TKSN_Project::ExportSelectionSet},
                          Case{"a.LaySet", &TKSN_Project::ExportLayerSet}}) {
        SCOPED_TRACE(c.file);
        const std::string path = P(c.file);
        ExpectFullDiskReported(Root, [&] { (Project->*c.write)(path.c_str()); }, "Cannot create the file " + path);
    }
}

// A set cut after any of its lines (a download cut off, a full disk) is
// taken whole or not at all: the tree is either as before or as after the
// whole set.
TEST_F(SetsTest, SetsCutAfterAnyLineLeaveTheTreeAsItWasOrWhole)
{
    auto selectionNames = [this] {
        std::vector<std::string> names;
        std::unique_ptr<TQORNewStaticList<TKSN_Selection*>> selections(Mesh->GetSelectionList());
        for (TKSN_Selection* s : *selections) names.push_back(s->GetName());
        return names;
    };
    for (bool morphs : {true, false}) {
        SCOPED_TRACE(morphs ? "morph set" : "selection set");
        if (morphs) {
            AddMorph(Mesh, nullptr, "Smile", 0.5f)->GetVertex(4)[2] = 0.25f;
            AddMorph(Mesh, nullptr, "Frown");
        } else {
            AddSelection(Mesh, "Eyes", 0.5f);
            AddSelection(Mesh, "Mouth", 1.0f);
        }
        const auto names = [&] { return morphs ? MorphNames(Mesh) : selectionNames(); };
        const std::string whole = P(morphs ? "whole.MorSet" : "whole.SelSet");
        // As the Manager's refresh keeps the tree, sorted by name: where a
        // read puts what it reads.
        SortTreeGroupsByNames(morphs ? static_cast<TKSN_TreeGroup*>(Mesh->MorphTree) : Mesh->SelectionTree, true, true);
        morphs ? Project->ExportMorphSet(whole.c_str()) : Project->ExportSelectionSet(whole.c_str());
        const std::vector<std::string> wholeNames = names();
        // Something else in the tree, so that "as before" and "whole" differ.
        morphs ? (void)AddMorph(Mesh, nullptr, "Blink") : (void)AddSelection(Mesh, "Ears", 1.0f);
        const std::vector<std::string> before = names();

        const std::vector<std::string> lines = SplitLines(ReadText(PathOf(morphs ? "whole.MorSet" : "whole.SelSet")));
        ASSERT_GT(lines.size(), 6u);
        const std::string cut = P(morphs ? "cut.MorSet" : "cut.SelSet");
        for (size_t kept = 0; kept <= lines.size(); ++kept) {
            SCOPED_TRACE("lines kept: " + std::to_string(kept));
            std::string text;
            for (size_t i = 0; i < kept; ++i) text += lines[i] + "\n";
            WriteFile(cut, text);
            Warnings.clear();
            morphs ? Project->ImportMorphSet(cut.c_str(), false) : Project->ImportSelectionSet(cut.c_str(), false);
            const std::vector<std::string> after = names();
            if (kept == lines.size()) {
                EXPECT_EQ(after, wholeNames);
            } else {
                EXPECT_EQ(after, before);
                ASSERT_FALSE(Warnings.empty());
                bool onlyCounts = true;
                for (size_t i = 0; i < kept; ++i) onlyCounts = onlyCounts && lines[i].find('{') == std::string::npos;
                const char* why = kept == 0     ? "is empty; nothing was loaded from it."
                                  : onlyCounts ? "holds nothing after its count lines"
                                               : "ends inside a block";
                EXPECT_TRUE(Contains(Warnings, why)) << Warnings.back();
            }
            if (after != before) {   // back to the state before for the next cut
                morphs ? Project->ImportMorphSet(whole.c_str(), false) : Project->ImportSelectionSet(whole.c_str(), false);
                morphs ? (void)AddMorph(Mesh, nullptr, "Blink") : (void)AddSelection(Mesh, "Ears", 1.0f);
            }
        }
    }
}

// ============================================================================
// Layer sets
// ============================================================================

class LayerSetsTest : public SetsTest {
protected:
    void EnableLayer(int slot, const char* name, float red)
    {
        TKSN_Layer* layer = Project->PolygonLayers[slot];
        layer->Enable();
        layer->SetName("%s", name);
        layer->Color[0] = red;
    }
    // Everything but slots 0, 30 and 31 back to the state of a new project.
    void ForgetUserLayers()
    {
        for (int slot = 1; slot < 30; ++slot) {
            Project->PolygonLayers[slot]->Disable();
            Project->PolygonLayers[slot]->SetName("%s", "Unused");
        }
        for (int p = 0; p < Mesh->GetPCount(); ++p) Mesh->Polygons[p].LayerFlags = 0;
    }
};

TEST_F(LayerSetsTest, LayersComeBackInTheirSlotsWithThePolygonBits)
{
    struct Case {
        const char* name;
        std::vector<int> slots;
    };
    for (const Case& c : {Case{"slots 0 and 1", {0, 1}}, Case{"slots 0 and 2", {0, 2}}}) {
        SCOPED_TRACE(c.name);
        ForgetUserLayers();
        for (int slot : c.slots)
            if (slot) EnableLayer(slot, ("Layer " + std::to_string(slot)).c_str(), 0.1f * float(slot));
        const int user = c.slots.back();
        Mesh->Polygons[0].LayerFlags = 1u << (user - 1);
        Mesh->Polygons[1].LayerFlags = 0;
        Project->ExportLayerSet(P("a.LaySet").c_str());

        ForgetUserLayers();
        Project->ImportLayerSet(P("a.LaySet").c_str());
        for (int slot = 1; slot < 30; ++slot) {
            const bool wanted = slot == user;
            EXPECT_EQ(Project->PolygonLayers[slot]->IsEnabled(), wanted) << slot;
        }
        EXPECT_STREQ(Project->PolygonLayers[user]->GetName(), ("Layer " + std::to_string(user)).c_str());
        EXPECT_FLOAT_EQ(Project->PolygonLayers[user]->Color[0], 0.1f * float(user));
        EXPECT_EQ(Mesh->Polygons[0].LayerFlags, 1u << (user - 1));
        EXPECT_EQ(Mesh->Polygons[1].LayerFlags, 0u);
    }
}

// A layer set has no block around its blocks: a cut inside a block changes
// nothing; a cut between blocks keeps the whole blocks before it.
TEST_F(LayerSetsTest, ALayerSetCutInsideABlockChangesNothing)
{
    EnableLayer(2, "Two", 0.5f);
    Mesh->Polygons[0].LayerFlags = 1u << 1;
    Project->ExportLayerSet(P("whole.LaySet").c_str());
    const std::vector<std::string> lines = SplitLines(ReadText(PathOf("whole.LaySet")));
    ForgetUserLayers();
    int depth = 0, inside = 0;
    for (size_t kept = 0; kept < lines.size(); ++kept) {
        SCOPED_TRACE("lines kept: " + std::to_string(kept));
        std::string text;
        for (size_t i = 0; i < kept; ++i) text += lines[i] + "\n";
        if (kept > 0) {
            const std::string& last = lines[kept - 1];
            depth += last.find('{') != std::string::npos;
            depth -= last.find('}') != std::string::npos;
        }
        if (depth == 0) continue;
        ++inside;
        WriteFile(P("cut.LaySet"), text);
        Warnings.clear();
        Project->ImportLayerSet(P("cut.LaySet").c_str());
        EXPECT_FALSE(Project->PolygonLayers[2]->IsEnabled());
        EXPECT_STREQ(Project->PolygonLayers[2]->GetName(), "Unused");
        EXPECT_EQ(Mesh->Polygons[0].LayerFlags, 0u);
        EXPECT_FALSE(Warnings.empty());
    }
    EXPECT_GT(inside, 10);
    Project->ImportLayerSet(P("whole.LaySet").c_str());
    EXPECT_TRUE(Project->PolygonLayers[2]->IsEnabled());
    EXPECT_EQ(Mesh->Polygons[0].LayerFlags, 1u << 1);
}

TEST_F(LayerSetsTest, WriterRecordsSlotsAndLeavesOutHiddenAndLocked)
{
    EnableLayer(2, "Two", 0.5f);
    Project->ExportLayerSet(P("a.LaySet").c_str());
    const std::vector<std::string> lines = SplitLines(ReadText(PathOf("a.LaySet")));
    std::vector<std::string> slots;
    int layers = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("slot\t", 0) == 0) {
            slots.push_back(lines[i]);
            ASSERT_LT(i + 1, lines.size());
            EXPECT_EQ(lines[i + 1].rfind("layer\t", 0), 0u) << "the slot line comes right before its layer";
        }
        layers += lines[i].rfind("layer\t", 0) == 0;
    }
    EXPECT_EQ(slots, (std::vector<std::string>{"slot\t0", "slot\t2"}));
    EXPECT_EQ(layers, 2) << "slots 30 and 31 are never written";
    EXPECT_TRUE(Contains(lines, "PolygonLayerFlags"));
}

TEST_F(LayerSetsTest, FilesWithoutSlotLinesAndRefusedSlots)
{
    // An older file: layers fill slots 0, 1, ...; a slot line out of range
    // drops its block; slots 30 and 31 stay as they were.
    const std::string hidden = Project->PolygonLayers[30]->GetName();
    WriteFile(PathOf("old.LaySet"), "verify_vcount 6\nverify_pcount 2\n"
                                   "layer\t\n{\n\tName\tFirst\n}\nlayer\t\n{\n\tName\tSecond\n}\n"
                                   "slot\t30\nlayer\t\n{\n\tName\tThirtieth\n}\n"
                                   "slot\tx\nlayer\t\n{\n\tName\tBad\n}\n");
    ForgetUserLayers();
    Project->ImportLayerSet(P("old.LaySet").c_str());
    EXPECT_STREQ(Project->PolygonLayers[0]->GetName(), "First");
    EXPECT_STREQ(Project->PolygonLayers[1]->GetName(), "Second");
    EXPECT_TRUE(Project->PolygonLayers[1]->IsEnabled());
    EXPECT_FALSE(Project->PolygonLayers[2]->IsEnabled());
    EXPECT_EQ(Project->PolygonLayers[30]->GetName(), hidden);
}

TEST_F(LayerSetsTest, FlagsOfAnotherPolygonCountAreDroppedAfterTheLayers)
{
    EnableLayer(1, "One", 0.3f);
    Mesh->Polygons[0].LayerFlags = 1;
    Project->ExportLayerSet(P("a.LaySet").c_str());
    // The same file claiming the right count, but with a flag block of 3 polygons.
    std::string text = ReadText(PathOf("a.LaySet"));
    const size_t at = text.find("PolygonLayerFlags");
    ASSERT_NE(at, std::string::npos);
    text.resize(at);
    text += "PolygonLayerFlags\t\n{\n\tSize\t16\nAQAAAAEAAAABAAAA\n}\n";
    WriteFile(PathOf("b.LaySet"), text);

    ForgetUserLayers();
    Mesh->Polygons[1].LayerFlags = 4;
    Project->ImportLayerSet(P("b.LaySet").c_str());
    EXPECT_TRUE(Project->PolygonLayers[1]->IsEnabled());
    EXPECT_STREQ(Project->PolygonLayers[1]->GetName(), "One");
    EXPECT_EQ(Mesh->Polygons[0].LayerFlags, 0u);
    EXPECT_EQ(Mesh->Polygons[1].LayerFlags, 4u);
}

TEST_F(LayerSetsTest, AnotherPolygonCountChangesNothing)
{
    WriteFile(PathOf("bad.LaySet"), "verify_vcount 9\nverify_pcount 3\nslot\t1\nlayer\tOne\n{\n}\n");
    ForgetUserLayers();
    Project->ImportLayerSet(P("bad.LaySet").c_str());
    EXPECT_FALSE(Project->PolygonLayers[1]->IsEnabled());
    EXPECT_TRUE(Contains(Warnings, "The vertex count used in this layer set does not match"));
    EXPECT_TRUE(Contains(Warnings, "The polygon count used in this layer set does not match the current object."));
}

TEST_F(LayerSetsTest, ASetThatIsNotAPlainFileIsRefusedAndChangesNothing)
{
    // A pipe nobody writes to never opens, and an endless device never ends.
    ASSERT_EQ(::mkfifo(P("pipe.LaySet").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", PathOf("zero.LaySet"));
    fs::create_directories(PathOf("folder.LaySet"));
    ForgetUserLayers();
    for (const char* name : {"pipe.LaySet", "zero.LaySet", "folder.LaySet"}) {
        SCOPED_TRACE(name);
        Warnings.clear();
        Project->ImportLayerSet(P(name).c_str());
        EXPECT_TRUE(Contains(Warnings, "Cannot open the file " + P(name)));
        EXPECT_FALSE(Project->PolygonLayers[1]->IsEnabled()) << (Warnings.empty() ? "" : Warnings.back());
    }
}

TEST_F(LayerSetsTest, ColourComponentsThatAreNoNumberKeepTheirValues)
{
    // A colour of no number would reach the colour picker and the drawing.
    struct Case {
        const char* line;
        std::vector<float> colour;
    };
    const Case cases[] = {
        {"nan 0.5 0.5", {0.25f, 0.25f, 0.25f}},
        {"0.5 inf 0.5", {0.5f, 0.25f, 0.25f}},
        {"0.5 0.5 -infinity", {0.5f, 0.5f, 0.25f}},
        {"0.5 0.5 0.5", {0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ForgetUserLayers();
        TKSN_Layer* layer = Project->PolygonLayers[1];
        for (float& component : layer->Color) component = 0.25f;
        WriteFile(PathOf("colour.LaySet"), std::string("slot\t1\nlayer\tOne\n{\n\tColor\t") + c.line + "\n}\n");
        Project->ImportLayerSet(P("colour.LaySet").c_str());
        EXPECT_TRUE(layer->IsEnabled());
        EXPECT_EQ(std::vector<float>(layer->Color, layer->Color + 3), c.colour);
    }
}

// The polygon layers are the project's, one set for all objects. A set of
// the head's layer "Eyes" (slot 1) is read onto the head while a body holds
// layers of its own: the body's polygons keep their layers, those layers
// their names, and no layer in use is dropped. The eyes go to a layer of their
// name, else to their own slot or the first one that harms nothing, and the
// head's polygons follow them there.
TEST_F(LayerSetsTest, ReadingOntoOneObjectLeavesTheOtherObjectsLayersAsTheyAre)
{
    TKSN_Mesh* body = MakeQuadObject("Body")->Mesh.get();
    constexpr uint32_t hiddenBit = 1u << 29;
    ForgetUserLayers();
    EnableLayer(1, "Eyes", 0.9f);
    Mesh->Polygons[0].LayerFlags = 1u;
    Mesh->Polygons[1].LayerFlags = hiddenBit;
    Project->ExportLayerSet(P("eyes.LaySet").c_str());

    struct Case {
        const char* name;
        std::vector<std::pair<int, const char*>> layers;   // enabled before the read
        uint32_t head;                                     // both head polygons' bits before
        uint32_t body[2];
        int eyes;   // the slot the set's layer lands in
    };
    const Case cases[] = {
        {"the body's layer holds the set's slot", {{1, "Arms"}}, 0, {1, 0}, 2},
        {"the body's layers hold the set's slot and the next", {{1, "Arms"}, {2, "Legs"}}, 0, {1, 2}, 3},
        {"the body has a layer of the set's name", {{1, "Arms"}, {2, "eyes"}}, 0, {1, 2}, 2},
        {"a layer in use by no polygon", {{1, "Spare"}}, 0, {0, 0}, 2},
        {"a layer both objects use", {{1, "Skin"}}, 1, {1, 0}, 2},
        {"the head's own layer, which the set replaces", {{1, "Mouth"}}, 1, {0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetUserLayers();
        for (const auto& [slot, name] : c.layers) EnableLayer(slot, name, 0.2f);
        for (int p = 0; p < 2; ++p) {
            Mesh->Polygons[p].LayerFlags = c.head;
            body->Polygons[p].LayerFlags = c.body[p];
        }
        Warnings.clear();
        Project->ImportLayerSet(P("eyes.LaySet").c_str());
        EXPECT_TRUE(Warnings.empty());

        EXPECT_EQ(body->Polygons[0].LayerFlags, c.body[0]);
        EXPECT_EQ(body->Polygons[1].LayerFlags, c.body[1]);
        for (const auto& [slot, name] : c.layers) {
            if (slot == c.eyes) continue;
            EXPECT_TRUE(Project->PolygonLayers[slot]->IsEnabled()) << slot;
            EXPECT_STREQ(Project->PolygonLayers[slot]->GetName(), name) << slot;
        }
        const TKSN_Layer* eyes = Project->PolygonLayers[c.eyes];
        EXPECT_TRUE(eyes->IsEnabled());
        EXPECT_EQ(QORstrcmpi(eyes->GetName(), "Eyes"), 0) << eyes->GetName();
        EXPECT_FLOAT_EQ(eyes->Color[0], 0.9f);
        EXPECT_EQ(Mesh->Polygons[0].LayerFlags, 1u << (c.eyes - 1));
        EXPECT_EQ(Mesh->Polygons[1].LayerFlags, hiddenBit);
        int enabled = 0;
        for (int slot = 1; slot < 30; ++slot) enabled += Project->PolygonLayers[slot]->IsEnabled();
        const bool eyesIsNew =
            std::none_of(c.layers.begin(), c.layers.end(), [&](const auto& l) { return l.first == c.eyes; });
        EXPECT_EQ(enabled, int(c.layers.size()) + (eyesIsNew ? 1 : 0));
    }
}

// A set of two layers read onto the head while the body uses all but two
// slots, or all but one: it fits, or it is refused with a word and changes
// nothing.
TEST_F(LayerSetsTest, ASetThatFindsNoFreeSlotsIsRefusedAndChangesNothing)
{
    TKSN_Mesh* body = MakeQuadObject("Body")->Mesh.get();
    ForgetUserLayers();
    EnableLayer(1, "Eyes", 0.9f);
    EnableLayer(2, "Lips", 0.8f);
    Mesh->Polygons[0].LayerFlags = 1u;
    Mesh->Polygons[1].LayerFlags = 2u;
    Project->ExportLayerSet(P("face.LaySet").c_str());

    for (const int bodyLayers : {27, 28}) {
        SCOPED_TRACE(std::to_string(bodyLayers) + " slots used by the body");
        ForgetUserLayers();
        uint32_t bodyBits = 0;
        for (int slot = 1; slot <= bodyLayers; ++slot) {
            EnableLayer(slot, ("Body " + std::to_string(slot)).c_str(), 0.2f);
            bodyBits |= 1u << (slot - 1);
        }
        body->Polygons[0].LayerFlags = body->Polygons[1].LayerFlags = bodyBits;
        Mesh->Polygons[0].LayerFlags = Mesh->Polygons[1].LayerFlags = 0;
        Warnings.clear();
        Project->ImportLayerSet(P("face.LaySet").c_str());

        EXPECT_EQ(body->Polygons[0].LayerFlags, bodyBits);
        EXPECT_EQ(body->Polygons[1].LayerFlags, bodyBits);
        for (int slot = 1; slot <= bodyLayers; ++slot)
            EXPECT_STREQ(Project->PolygonLayers[slot]->GetName(), ("Body " + std::to_string(slot)).c_str());
        if (bodyLayers == 27) {
            EXPECT_TRUE(Warnings.empty());
            EXPECT_STREQ(Project->PolygonLayers[28]->GetName(), "Eyes");
            EXPECT_STREQ(Project->PolygonLayers[29]->GetName(), "Lips");
            EXPECT_EQ(Mesh->Polygons[0].LayerFlags, 1u << 27);
            EXPECT_EQ(Mesh->Polygons[1].LayerFlags, 1u << 28);
        } else {
            ASSERT_EQ(Warnings.size(), 1u);
            EXPECT_EQ(Warnings[0], "No more layers can be added. The maximum number of layers is 30. The layer set " +
                                       P("face.LaySet") + " was not loaded.");
            EXPECT_FALSE(Project->PolygonLayers[29]->IsEnabled());
            EXPECT_STREQ(Project->PolygonLayers[29]->GetName(), "Unused");
            EXPECT_EQ(Mesh->Polygons[0].LayerFlags, 0u);
            EXPECT_EQ(Mesh->Polygons[1].LayerFlags, 0u);
        }
    }
}

// A layer set carries the "ID" lines every block has; they are written for
// information only and never read: the read fills project layers that keep
// their own IDs, so a set written by another project, whose IDs name other
// layers or a morph here, changes no ID, and Undo and Redo take the read back
// and put it back as any other.
TEST_F(LayerSetsTest, IDLinesOfASetNameNothingHere)
{
    App->undoLimit = 64;
    ForgetUserLayers();
    EnableLayer(3, "Existing", 0.3f);
    TKSN_Morph* morph = AddMorph(Mesh, nullptr, "Smile", 0.5f);
    const std::vector<uint32_t> taken = {Project->PolygonLayers[3]->GetID(), Project->PolygonLayers[1]->GetID(),
                                         morph->GetID(), Object->GetID()};
    std::vector<uint32_t> before;
    for (int slot = 0; slot < 32; ++slot) before.push_back(Project->PolygonLayers[slot]->GetID());
    std::vector<const TQORThingy*> owners;
    for (uint32_t id : taken) owners.push_back(__GetThingyFromID(id));
    for (uint32_t id : taken) {
        SCOPED_TRACE("the set's layer says ID " + std::to_string(id));
        WriteFile(PathOf("ids.LaySet"), "verify_vcount 6\nverify_pcount 2\nslot\t1\nlayer\tEyes\n{\n\tName\tEyes\n"
                                        "\tReadOnly\t0\n\tCollapsed\t0\n\tID\t" +
                                            std::to_string(id) + "\n\tColor\t0.9 0.1 0.1\n\tLocked\t0\n}\n");
        ++App->frameCounter;
        Project->ImportLayerSet(P("ids.LaySet").c_str());
        ASSERT_STREQ(Project->PolygonLayers[1]->GetName(), "Eyes");
        for (int slot = 0; slot < 32; ++slot) {
            EXPECT_EQ(Project->PolygonLayers[slot]->GetID(), before[size_t(slot)]) << slot;
            EXPECT_EQ(__GetThingyFromID(before[size_t(slot)]), Project->PolygonLayers[slot]) << slot;
        }
        for (size_t k = 0; k < taken.size(); ++k) EXPECT_EQ(__GetThingyFromID(taken[k]), owners[k]) << k;
        for (const bool undo : {true, false, true}) {
            ++App->frameCounter;
            undo ? Project->Undo() : Project->Redo();
            EXPECT_EQ(Project->PolygonLayers[1]->IsEnabled(), !undo);
            EXPECT_STREQ(Project->PolygonLayers[3]->GetName(), "Existing");
        }
    }
}

// The polygons' bits name slots, and a layer set fills the slot its file
// names: enabled slots need not be a run from slot 0. The project file gives
// each layer block its slot, so a project saved with a gap opens with every
// layer in its slot and every polygon in its layers; the n-th block went to
// slot n - 1, and the layer after the gap took the polygons of another.
TEST_F(LayerSetsTest, AProjectSavedWithAGapBetweenItsLayersOpensWithEveryLayerInItsSlot)
{
    ForgetUserLayers();
    EnableLayer(3, "Existing", 0.3f);
    Mesh->Polygons[0].LayerFlags = 1u << 2;
    WriteFile(PathOf("one.LaySet"), "verify_vcount 6\nverify_pcount 2\nslot\t1\nlayer\tEyes\n{\n\tName\tEyes\n}\n");
    Project->ImportLayerSet(P("one.LaySet").c_str());
    ASSERT_STREQ(Project->PolygonLayers[1]->GetName(), "Eyes");
    ASSERT_FALSE(Project->PolygonLayers[2]->IsEnabled());
    ASSERT_TRUE(Save("gap.Kestrune"));
    ASSERT_TRUE(KSN_LoadProjectInPlace(PathOf("gap.Kestrune").c_str(), nullptr));
    ASSERT_NE(Project->GetCurrentObject(), nullptr);
    TKSN_Mesh* mesh = Project->GetCurrentObject()->Mesh.get();
    EXPECT_STREQ(Project->PolygonLayers[1]->GetName(), "Eyes");
    EXPECT_FALSE(Project->PolygonLayers[2]->IsEnabled());
    EXPECT_TRUE(Project->PolygonLayers[3]->IsEnabled());
    EXPECT_STREQ(Project->PolygonLayers[3]->GetName(), "Existing");
    EXPECT_FLOAT_EQ(Project->PolygonLayers[3]->Color[0], 0.3f);
    EXPECT_EQ(mesh->Polygons[0].LayerFlags & ((1u << 29) - 1), 1u << 2);
}

// ============================================================================
// Faceloom data base
// ============================================================================

TEST_F(SetsTest, FaceloomDataBaseFindsTheSetOfTheCharacter)
{
    Object->FileName = "C:\\Figures\\Vera.obj";
    AddSelection(Mesh, "Lips", 0.25f);
    fs::create_directories(Root / "main" / "Selection Sets");
    Project->ExportSelectionSet((Root / "main" / "Selection Sets" / "Vera Parts.SelSet").string().c_str());
    Mesh->SelectionTree->Empty();

    struct Case {
        const char* dataBase;
        bool loads;
        const char* warning;
    };
    const Case cases[] = {
        {"vera.obj \"Vera Parts.SelSet\" extra\n", false,
         "No default selection set can be found for this character (Vera.obj)."},
        {"Other.obj Other.SelSet\n\tVERA.OBJ\t\"Vera Parts.SelSet\"\n", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataBase);
        Warnings.clear();
        Prints.clear();
        Mesh->SelectionTree->Empty();
        WriteFile(Root / "main" / "Data" / "Faceloom_DataBase.txt", c.dataBase);
        CheckAndAutoLoadFaceloomSelectionSet();
        std::unique_ptr<TQORNewStaticList<TKSN_Selection*>> selections(Mesh->GetSelectionList());
        bool lips = false;
        for (TKSN_Selection* s : *selections) lips = lips || std::string(s->GetName()) == "Lips";
        EXPECT_EQ(lips, c.loads);
        if (c.warning) {
            EXPECT_TRUE(Contains(Warnings, c.warning));
        }
        if (c.loads) {
            EXPECT_TRUE(Contains(Prints, "Loading the appropriate selection set (Vera Parts.SelSet) for this character."));
        }
    }
}

TEST_F(SetsTest, FaceloomDataBaseThatIsNotAPlainFileIsNotRead)
{
    // A pipe nobody writes to never opens, and an endless device never ends.
    Object->FileName = "/figures/Vera.obj";
    const fs::path dataBase = Root / "main" / "Data" / "Faceloom_DataBase.txt";
    fs::create_directories(dataBase.parent_path());
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"pipe", [&] { ASSERT_EQ(::mkfifo(dataBase.c_str(), 0600), 0); }},
        {"endless device", [&] { fs::create_symlink("/dev/zero", dataBase); }},
        {"folder", [&] { fs::create_directories(dataBase); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dataBase);
        c.make();
        Warnings.clear();
        CheckAndAutoLoadFaceloomSelectionSet();
        EXPECT_TRUE(Contains(Warnings, "Cannot open the file " + dataBase.string()));
        EXPECT_TRUE(Dialogs.Boxes.empty());
    }
}

TEST_F(SetsTest, FaceloomOffersTheDownloadWhenTheSetIsMissing)
{
    Object->FileName = "/figures/Vera.obj";
    WriteFile(Root / "main" / "Data" / "Faceloom_DataBase.txt", "Vera.obj Missing.SelSet\n");
    Dialogs.Answers = {TOSBoxAnswer::No};
    CheckAndAutoLoadFaceloomSelectionSet();
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_NE(Dialogs.Boxes[0].Text.find("supported by Faceloom"), std::string::npos);
}

} // namespace
