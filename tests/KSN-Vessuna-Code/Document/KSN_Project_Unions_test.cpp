// Morphs and selections across objects: unions founded, kept in step and
// deleted; the morph trees re-filed; stored selections applied and duplicated.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KSN_ProjectFileTestSupport.h"
#include "KSN_Undo.h"
#include "QORLanguage.h"
#include "QORString.h"

namespace {

using namespace ksn_file_test;

// Checks the unions that tie like-named morphs or selections of several objects together, along
// with the trees that hold them. The fixture gives two objects a morph of the same name, and the
// tests let the project found the unions, then rename, re-file, delete or duplicate and look at
// both the union trees and each mesh's own tree. Questions to the user are answered in advance
// through Dialogs.Answers, while Warnings and Prints collect what the project reports. Deletions
// are also followed through Undo and Redo by comparing text dumps of all the trees.
class ProjectUnionsFixture : public ProjectFileFixture {
protected:
    TKSN_Object* Head = nullptr;
    TKSN_Object* Teeth = nullptr;
    TKSN_Morph* HeadSmile = nullptr;
    TKSN_Morph* TeethSmile = nullptr;

    // The two Smiles differ on purpose: the head's lies in a folder with strength 0.25 and maximum
    // 2, the teeth's has no folder and strength 0.75. A test can so tell whose values and whose
    // folder a union took over.
    void SetUp() override
    {
        ProjectFileFixture::SetUp();
        Head = MakeQuadObject("Head");
        Teeth = MakeQuadObject("Teeth");
        auto* face = new TKSN_MorphTreeGroup();
        face->SetName("Face");
        Head->Mesh->MorphTree->LinkChild(face);
        HeadSmile = AddMorph(Head->Mesh.get(), face, "Smile", 0.25f);
        HeadSmile->MaxStrength = 2.0f;
        TeethSmile = AddMorph(Teeth->Mesh.get(), nullptr, "Smile", 0.75f);
    }

    // Compares names exactly, letter case included, which the test with "SMILE" relies on. The
    // list is made for the caller and freed here; the unions in it stay with the project, so the
    // returned pointers last only until a union is deleted.
    std::vector<TKSN_MorphUnion*> MorphUnionsNamed(const char* name)
    {
        std::vector<TKSN_MorphUnion*> found;
        std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(Project->GetMorphUnionList());
        for (TKSN_MorphUnion* u : *unions)
            if (std::strcmp(u->GetName(), name) == 0) found.push_back(u);
        return found;
    }

    // Keeps the order of the IDs, so comparing the result checks the order of the members too.
    static std::vector<unsigned> Members(TKSN_MorphUnion* u) { return {u->ItemIDs.begin(), u->ItemIDs.end()}; }

    // Returns the first exact match in the mesh's list, or null if there is none.
    static TKSN_Morph* FindMorphNamed(TKSN_Object* object, const char* name)
    {
        std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(object->Mesh->GetMorphList());
        for (TKSN_Morph* morph : *morphs)
            if (std::strcmp(morph->GetName(), name) == 0) return morph;
        return nullptr;
    }

    // Follows the Next links from the given node; an empty list, which is a null pointer, counts
    // as 0.
    static int CountNodes(TKSN_Undo_Node* list)
    {
        int count = 0;
        for (TKSN_Undo_Node* n = list; n; n = n->Next) ++count;
        return count;
    }
};

TEST_F(ProjectUnionsFixture, LikeNamedMorphsShareOneUnionKeptInStepWithRenames)
{
    Project->CreateUnionsFromMissingMorphs();
    auto smile = MorphUnionsNamed("Smile");
    ASSERT_EQ(smile.size(), 1u);
    // The checks on the strengths rest on this order: the head's morph has to have the lower ID
    // for its 0.25 and 2 to win.
    ASSERT_LT(HeadSmile->GetID(), TeethSmile->GetID());
    EXPECT_EQ(Members(smile[0]), (std::vector<unsigned>{HeadSmile->GetID(), TeethSmile->GetID()}));
    EXPECT_EQ(smile[0]->Strength, 0.25f) << "the lower ID decides the strengths";
    EXPECT_EQ(smile[0]->MaxStrength, 2.0f);
    auto* folder = dynamic_cast<TKSN_TreeGroup*>(Project->MorphUnions->GetChild());
    ASSERT_NE(folder, nullptr);
    EXPECT_STREQ(folder->GetName(), "Face");
    // The union is filed in a folder named like the one around the head's morph, although the
    // teeth's morph has none.
    EXPECT_EQ(folder->items->Find(smile[0]), 0);
    // The base vertices and the temporary morph belong to each mesh's own working and must not be
    // joined across objects.
    EXPECT_TRUE(MorphUnionsNamed("(Base Vertices)").empty());
    EXPECT_TRUE(MorphUnionsNamed("Temp Morph").empty());

    // Renamed away, the morph leaves its union and founds one of its new name.
    TeethSmile->SetName("Grin");
    Project->CreateUnionsFromMissingMorphs();
    // The union that was left keeps its other member. The pointer from the first call is still
    // used, so a later call has to update the unions in place instead of building them anew.
    EXPECT_EQ(Members(smile[0]), (std::vector<unsigned>{HeadSmile->GetID()}));
    ASSERT_EQ(MorphUnionsNamed("Grin").size(), 1u);
    EXPECT_EQ(Members(MorphUnionsNamed("Grin")[0]), (std::vector<unsigned>{TeethSmile->GetID()}));

    // Only the letter case differs: it stays a member and founds its own spelling too.
    TeethSmile->SetName("Smile");
    Project->CreateUnionsFromMissingMorphs();
    TeethSmile->SetName("SMILE");
    Project->CreateUnionsFromMissingMorphs();
    // Membership ignores letter case but founding looks for the exact name. The teeth's morph
    // therefore ends up in two unions, "Smile" and "SMILE".
    EXPECT_EQ(Members(smile[0]), (std::vector<unsigned>{HeadSmile->GetID(), TeethSmile->GetID()}));
    ASSERT_EQ(MorphUnionsNamed("SMILE").size(), 1u);
    EXPECT_EQ(Members(MorphUnionsNamed("SMILE")[0]), (std::vector<unsigned>{TeethSmile->GetID()}));
    EXPECT_EQ(MorphUnionsNamed("Grin").size(), 1u) << "a union left without members stays";
}

TEST_F(ProjectUnionsFixture, CleanupMirrorsTheUnionFoldersAndKeepsTheSpecialMorphsApart)
{
    Project->CreateUnionsFromMissingMorphs();
    Project->CleanupMeshMorphGroupings();
    for (TKSN_Object* object : {Head, Teeth}) {
        SCOPED_TRACE(object->GetName());
        TKSN_Mesh* mesh = object->Mesh.get();
        // Find gives an index, or a negative number if the item is not there. The base vertices
        // have to lie directly in the root, not in a folder.
        EXPECT_GE(mesh->MorphTree->items->Find(mesh->BaseVerticesMorph), 0);
        TKSN_TreeGroup* hidden = FindGroupFromName(mesh->MorphTree->GetChild(), "Hidden Morphs");
        ASSERT_NE(hidden, nullptr);
        EXPECT_TRUE(hidden->hidden);
        // The temporary morph goes into a group that is itself marked hidden, which keeps it apart
        // from the morphs a user works with.
        EXPECT_GE(hidden->items->Find(mesh->TempMorph), 0);
        TKSN_TreeGroup* face = FindGroupFromName(mesh->MorphTree->GetChild(), "Face");
        ASSERT_NE(face, nullptr) << "the teeth's Smile follows its union into 'Face'";
        TKSN_Morph* smile = object == Head ? HeadSmile : TeethSmile;
        EXPECT_GE(face->items->Find(smile), 0);
    }
}

TEST_F(ProjectUnionsFixture, HighlightedRootRefusesDeletion)
{
    Project->SetCurrentObject(Head);
    Head->Mesh->MorphTree->multiSelected = true;
    // A morph that could be deleted is highlighted along with the root, to show that the root
    // stops the whole deletion and not just its own part.
    HeadSmile->multiSelected = true;
    EXPECT_FALSE(Project->DeleteSelectedMorphs());
    TKSN_Selection* eyes = AddSelection(Head->Mesh.get(), "Eyes");
    Head->Mesh->SelectionTree->multiSelected = true;
    eyes->multiSelected = true;
    EXPECT_FALSE(Project->DeleteSelectedSelections());
    // The same warning comes once from the morphs and once from the selections.
    EXPECT_EQ(Warnings, (std::vector<std::string>{Lang.GetText(305), Lang.GetText(305)}));
    EXPECT_TRUE(Dialogs.Boxes.empty()) << "nothing is asked";
    std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(Head->Mesh->GetMorphList());
    EXPECT_GE(morphs->Find(HeadSmile), 0);
}

TEST_F(ProjectUnionsFixture, DeletedUnionFolderTakesItsMembersOnEveryObject)
{
    Project->CreateUnionsFromMissingMorphs();
    auto* folder = dynamic_cast<TKSN_TreeGroup*>(Project->MorphUnions->GetChild());
    ASSERT_NE(folder, nullptr);
    // Only the folder is highlighted, not the union in it, so the deletion has to go down into the
    // folder by itself.
    folder->multiSelected = true;
    // Answers are queued before the call, because the question is asked and answered inside it.
    Dialogs.Answers.push_back(TOSBoxAnswer::Yes);
    EXPECT_TRUE(Project->DeleteSelectedMorphUnions());
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    // The question without its note that the deletion cannot be undone: it can.
    EXPECT_EQ(Dialogs.Boxes[0].Text, "Are you sure that you would like to delete this item?");
    EXPECT_TRUE(MorphUnionsNamed("Smile").empty());
    // The folder goes as well, not only its contents.
    EXPECT_EQ(Project->MorphUnions->GetChild(), nullptr);
    for (TKSN_Object* object : {Head, Teeth}) {
        std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(object->Mesh->GetMorphList());
        for (TKSN_Morph* morph : *morphs) EXPECT_STRNE(morph->GetName(), "Smile") << object->GetName();
    }

    // Answering No deletes nothing.
    Project->CreateUnionsFromMissingMorphs();
    auto defaults = MorphUnionsNamed("Default Morph");
    ASSERT_EQ(defaults.size(), 1u);
    defaults[0]->multiSelected = true;
    Dialogs.Answers.push_back(TOSBoxAnswer::No);
    EXPECT_FALSE(Project->DeleteSelectedMorphUnions());
    EXPECT_EQ(MorphUnionsNamed("Default Morph").size(), 1u);
}

// The morph trees of both objects and the union tree, in tree order:
// folders, morphs with their strengths, limits and a delta, unions with
// their strengths and members, and each mesh's current morph.
std::string MorphLayout(const std::vector<TKSN_Object*>& objects)
{
    std::string out;
    // Writes one line for each group, indented by its depth, with its items first and then its
    // child groups. It calls itself, which is why it is a std::function and not a plain auto
    // lambda.
    std::function<void(TKSN_TreeGroup*, int)> walk = [&](TKSN_TreeGroup* group, int depth) {
        out += std::string(size_t(depth), ' ') + "[" + group->GetName() + "]";
        for (TKSN_Thingy* item : *group->items) {
            char text[160];
            // An item that is neither a morph nor a union gets its name only, so the text has to
            // start out empty.
            text[0] = 0;
            if (auto* m = dynamic_cast<TKSN_Morph*>(item))
                std::snprintf(text, sizeof text, " %g/%g/%g d%g", m->Strength, m->MinStrength, m->MaxStrength,
                              m->GetVertex(1)[1]);
            else if (auto* u = dynamic_cast<TKSN_MorphUnion*>(item))
                std::snprintf(text, sizeof text, " %g", u->Strength);
            out += std::string(" ") + item->GetName() + text;
            if (auto* u = dynamic_cast<TKSN_MorphUnion*>(item))
                for (unsigned id : u->ItemIDs) out += " #" + std::to_string(id);
        }
        out += "\n";
        for (TKSN_TreeGroup* g = group->GetChild(); g; g = g->GetNext()) walk(g, depth + 1);
    };
    for (TKSN_Object* object : objects) {
        out += std::string("current ") + std::to_string(object->Mesh->CurrentMorphID) + "\n";
        walk(object->Mesh->MorphTree, 0);
    }
    walk(Project->MorphUnions, 0);
    return out;
}

// Delete in the Manager on highlighted morphs of one object (a folder among
// them) or on highlighted unions (a folder among them): one step, whose Undo
// gives back every folder, morph and union exactly where it was, with its
// strengths, limits, deltas and members, and the current morph; Redo deletes
// again, and so does each later Redo after an Undo. Answering No, or a
// highlight of nothing deletable, records no step.
TEST_F(ProjectUnionsFixture, DeletionsOfMorphsAndUnionsAreOneStepThatUndoesAndRedoes)
{
    App->undoLimit = 1024;
    Project->CreateUnionsFromMissingMorphs();
    // Brings the trees into their final arrangement before the first dump, so that later
    // differences come from the deletions alone.
    Project->CleanupMeshMorphGroupings();
    TKSN_Morph* headDefault = FindMorphNamed(Head, "Default Morph");
    ASSERT_NE(headDefault, nullptr);
    HeadSmile->GetVertex(1)[1] = 0.5f;
    TeethSmile->GetVertex(1)[1] = 0.25f;
    // Makes the head's default morph recognisable in the dump as "1/-1", apart from the one on the
    // teeth.
    headDefault->MinStrength = -1.0f;
    // Deleting this morph also takes away the current one, so Undo has to give back CurrentMorphID
    // as well.
    Head->Mesh->SetCurrentMorph(HeadSmile);
    Project->SetCurrentObject(Head);
    // Looked up anew at each use, so no pointer to a folder is carried across its deletion and
    // return.
    auto headFace = [&] { return FindGroupFromName(Head->Mesh->MorphTree->GetChild(), "Face"); };
    auto unionFace = [&] { return FindGroupFromName(Project->MorphUnions->GetChild(), "Face"); };
    ASSERT_NE(headFace(), nullptr);
    ASSERT_NE(unionFace(), nullptr);
    const std::string before = MorphLayout({Head, Teeth});

    const struct {
        const char* Name;
        bool Unions;
        std::function<void()> Highlight;
        // The slash in "Smile 0.25/" matters: a morph prints its limits after the strength and a
        // union does not. The first case can so demand that the head's morph is gone without
        // tripping over the union's "Smile 0.25" or the teeth's 0.75. In the second case the name
        // must be gone everywhere.
        const char* Gone;   // names no longer in the layout
    } cases[] = {
        {"the head's Face folder and Default Morph", false,
         [&] {
             headFace()->multiSelected = true;
             headDefault->multiSelected = true;
         },
         "Smile 0.25/"},
        {"the union folder Face and the union Default Morph", true,
         [&] {
             unionFace()->multiSelected = true;
             MorphUnionsNamed("Default Morph")[0]->multiSelected = true;
         },
         "Smile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Moves to a new frame before each deletion, Undo and Redo, so that no two of them fall in
        // the same one.
        App->frameCounter += 1;
        const int undos = CountNodes(Project->UndoList);
        c.Highlight();
        Dialogs.Answers.push_back(TOSBoxAnswer::Yes);
        EXPECT_TRUE(c.Unions ? Project->DeleteSelectedMorphUnions() : Project->DeleteSelectedMorphs());
        const std::string deleted = MorphLayout({Head, Teeth});
        EXPECT_EQ(deleted.find(c.Gone), std::string::npos) << deleted;
        EXPECT_EQ(deleted.find("Default Morph 1/-1"), std::string::npos) << deleted;
        EXPECT_EQ(CountNodes(Project->UndoList), undos + 1) << "one step";
        // The second round shows that a Redo leaves a step behind that can be undone again with
        // the same result.
        for (int round = 0; round < 2; ++round) {
            App->frameCounter += 1;
            Project->Undo();
            EXPECT_EQ(MorphLayout({Head, Teeth}), before) << "round " << round;
            EXPECT_EQ(CountNodes(Project->UndoList), undos);
            App->frameCounter += 1;
            Project->Redo();
            EXPECT_EQ(MorphLayout({Head, Teeth}), deleted) << "round " << round;
            // The only step has gone back to the undo list, so nothing may be left to redo.
            EXPECT_EQ(Project->RedoList, nullptr);
        }
        App->frameCounter += 1;
        Project->Undo();
        // An ASSERT, because the next case and the checks after the loop start from this very
        // state.
        ASSERT_EQ(MorphLayout({Head, Teeth}), before);
        // The items that came back may still be highlighted, and would then be deleted along with
        // those of the next case.
        Project->MorphUnions->ClearSelectedItems();
        Head->Mesh->MorphTree->ClearSelectedItems();
    }

    // Answered No, or only what cannot be deleted: nothing goes, no step.
    const int undos = CountNodes(Project->UndoList);
    // The pointer was taken before the deletions, so this relies on Undo giving back the same
    // morph and not a copy.
    Head->Mesh->MorphTree->SelectItem(headDefault->GetID(), false, false);
    Dialogs.Answers.push_back(TOSBoxAnswer::No);
    EXPECT_FALSE(Project->DeleteSelectedMorphs());
    headDefault->deletable = false;
    Head->Mesh->MorphTree->SelectItem(Head->Mesh->BaseVerticesMorph->GetID(), false, false);
    // The last argument adds to the highlight where the call before replaced it. Both morphs are
    // then highlighted, which gives the two warnings.
    Head->Mesh->MorphTree->SelectItem(headDefault->GetID(), false, true);
    Dialogs.Answers.push_back(TOSBoxAnswer::Yes);
    Warnings.clear();
    Project->DeleteSelectedMorphs();
    EXPECT_EQ(Warnings.size(), 2u) << "each undeletable morph is named";
    EXPECT_EQ(MorphLayout({Head, Teeth}), before);
    EXPECT_EQ(CountNodes(Project->UndoList), undos);
}

TEST_F(ProjectUnionsFixture, AppliedSelectionAddsClampsAndSparesHiddenVertices)
{
    TKSN_Mesh* mesh = Head->Mesh.get();
    auto* stored = new TKSN_Selection(4, mesh->GetID());   // made before the mesh had 6 vertices
    stored->SetName("Eyes");
    for (int v = 0; v < 4; ++v) stored->SetVSelect(v, 0.5f);
    mesh->SelectionTree->AddItem(stored);
    // With 0.7 on the mesh and 0.5 stored, a sum of 1.2 shows the clamp to 1, while 0.7 left as it
    // is shows a vertex that was spared.
    for (int v = 0; v < 6; ++v) mesh->VertexInfo[v].Select = 0.7f;
    mesh->VertexInfo[1].Flags |= QORPoly_Hidden;

    // Adds to the selection on the mesh. The stored selection first grows from 4 to the mesh's 6
    // vertices, with 0 for the new ones, so vertex 5 stays at 0.7 + 0.
    Project->ApplyPresetSelection(mesh, stored, true);
    EXPECT_EQ(stored->GetVCount(), 6);
    EXPECT_FLOAT_EQ(mesh->VertexInfo[0].Select, 1.0f);
    EXPECT_FLOAT_EQ(mesh->VertexInfo[1].Select, 0.7f) << "hidden vertices keep theirs";
    EXPECT_FLOAT_EQ(mesh->VertexInfo[5].Select, 0.7f) << "the grown vertex adds 0";

    // Without adding, the stored values take the place of the mesh's own: vertex 0 falls from 1 to
    // 0.5 and vertex 5 to the 0 it got when the selection grew.
    Project->ApplyPresetSelection(mesh, stored, false);
    EXPECT_FLOAT_EQ(mesh->VertexInfo[0].Select, 0.5f);
    EXPECT_FLOAT_EQ(mesh->VertexInfo[5].Select, 0.0f);
}

TEST_F(ProjectUnionsFixture, DuplicatedSelectionsAreNamedPlacedAndReported)
{
    Project->SetCurrentObject(Head);
    TKSN_Mesh* mesh = Head->Mesh.get();
    TKSN_Selection* eyes = AddSelection(mesh, "Eyes", 0.25f);
    TKSN_Selection* lips = AddSelection(mesh, "Lips");

    eyes->multiSelected = true;
    EXPECT_TRUE(Project->DuplicateSelectedSelections());
    ASSERT_EQ(mesh->SelectionTree->items->Count(), 3);
    // The copy goes in directly after its original, which moves "Lips" from place 1 to place 2,
    // and does not go to the end of the list.
    auto* copy = dynamic_cast<TKSN_Selection*>((*mesh->SelectionTree->items)[1]);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "Eyes Copy");
    EXPECT_EQ((*mesh->SelectionTree->items)[2], lips);
    EXPECT_FLOAT_EQ(copy->GetVSelect(2), 0.25f);
    EXPECT_TRUE(copy->multiSelected);
    EXPECT_FALSE(eyes->multiSelected) << "the copy alone is highlighted";
    // A single copy is reported with the name of its original, several with their number, as the
    // second half shows.
    EXPECT_EQ(Prints, (std::vector<std::string>{QORFormat(Lang.GetText(1011), "Eyes")}));

    Prints.clear();
    // The copy from the first half counts as an ordinary selection now, so three originals give
    // three copies and six items.
    eyes->multiSelected = lips->multiSelected = copy->multiSelected = true;
    EXPECT_TRUE(Project->DuplicateSelectedSelections());
    EXPECT_EQ(mesh->SelectionTree->items->Count(), 6);
    EXPECT_EQ(Prints, (std::vector<std::string>{QORFormat(Lang.GetText(1012), 3)}));
}

TEST_F(ProjectUnionsFixture, SelectionUnionsJoinLikeNamedSelectionsAndDuplicateAcrossObjects)
{
    TKSN_Selection* headEyes = AddSelection(Head->Mesh.get(), "Eyes");
    TKSN_Selection* teethEyes = AddSelection(Teeth->Mesh.get(), "Eyes");
    Project->CreateUnionsFromMissingSelections();
    auto* u = dynamic_cast<TKSN_SelectionUnion*>(FindThingyFromName(Project->SelectionUnions, "Eyes"));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(std::vector<unsigned>(u->ItemIDs.begin(), u->ItemIDs.end()),
              (std::vector<unsigned>{headEyes->GetID(), teethEyes->GetID()}));

    // Only the union is highlighted, not the selections in it. The copies on both meshes have to
    // come from its member IDs.
    u->multiSelected = true;
    EXPECT_TRUE(Project->DuplicateSelectedSelectionUnions());
    for (TKSN_Object* object : {Head, Teeth}) {
        TKSN_ThingyList& items = *object->Mesh->SelectionTree->items;
        // Each mesh gets its copy in its own tree, behind the original, with the same "Copy" name
        // that a direct duplication gives.
        ASSERT_EQ(items.Count(), 2);
        EXPECT_STREQ(items[1]->GetName(), "Eyes Copy") << object->GetName();
    }
}

} // namespace
