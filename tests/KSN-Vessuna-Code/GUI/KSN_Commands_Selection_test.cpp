// The selection commands on real quad-grid meshes: weight operations and
// their undo, presets and folders through the real rename window, hiding and
// locking through the project's layers, and every id on thin projects.
#include <gtest/gtest.h>

#include "KSN_SelectionCommandTestSupport.h"
#include "KSN_Selection.h"
#include "KSN_Union.h"
#include "QORMaterial.h"
#include "QORString.h"

#include <cstring>

namespace {

// Runs the selection commands by id on grids of 16 vertices (4 by 4) and 9 polygons, then compares
// weights, layer masks, undo nodes, printed lines and queued events with expected values. Weights
// live in the meshes, while the current object, the affect mode, the undo stacks and the presets
// belong to the project, so a test sets these up before it calls Run. Commands that open the
// rename window finish later: the test enters a name, presses OK and pumps the events before it
// looks at the stored result.
class SelectionCommands : public SelectionCommandFixture {};

// [SECTION] Weights

struct THardenCase {
    int Type;   // 0 vertex, 1 polygon
    bool Alt;
    float Before, After;
};

TEST_F(SelectionCommands, HardenFollowsItsThresholdsForVerticesAndPolygons)
{
    // Without Alt a weight snaps to 0 or 1, and the limit itself counts as reached: 0.299 for a
    // vertex, 0.05 for a polygon. With Alt it moves by a tenth of itself: 0.5 * 1.1 = 0.55 and 0.2
    // * 0.9 = 0.18. A full weight stays at 1 instead of growing to 1.1, and 0.0499 drops straight
    // to 0.
    const THardenCase cases[] = {
        {0, false, 0.299f, 1.0f},  {0, false, 0.2989f, 0.0f}, {1, false, 0.05f, 1.0f},  {1, false, 0.049f, 0.0f},
        {0, true, 0.5f, 0.55f},    {0, true, 0.2f, 0.18f},     {1, true, 1.0f, 1.0f},    {1, true, 0.0499f, 0.0f},
    };
    TKSN_Object* grid = AddGrid("Grid");
    for (const THardenCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.Type << " alt " << c.Alt << " weight " << c.Before);
        App->selectionType = eSelectionType(c.Type);
        SetVertexWeights(grid, std::vector<float>(16, 0.0f));
        SetPolygonWeights(grid, std::vector<float>(9, 0.0f));
        grid->Mesh->VertexInfo[15].Select = 1.0f;   // keeps the object "with a selection"
        if (c.Type == 0)
            grid->Mesh->VertexInfo[5].Select = c.Before;
        else
            grid->Mesh->Polygons[4].Select = c.Before;
        // The weights above were written straight into the mesh, so the lists of selected items
        // are marked stale; otherwise the command could work from lists that do not match them.
        grid->Mesh->SelectedListsValid = false;
        OS.SetAltHeld(c.Alt);
        EXPECT_TRUE(Run(244));
        const float after = c.Type == 0 ? grid->Mesh->VertexInfo[5].Select : grid->Mesh->Polygons[4].Select;
        EXPECT_NEAR(after, c.After, 1e-6f);
    }
}

TEST_F(SelectionCommands, NormalizeDoublesAHalfSelectionAndRefusesWithoutAMesh)
{
    TKSN_Object* grid = AddGrid("Grid");
    std::vector<float> w(16, 0.0f);
    // The largest weight is 0.5, so every weight is multiplied by 1 / 0.5 = 2: 0.5 becomes 1, 0.25
    // becomes 0.5 and 0.125 becomes 0.25. The two smaller values show that the proportions
    // survive, which a plain snap to 1 would not keep.
    w[0] = 0.5f;
    w[1] = 0.25f;
    w[2] = 0.125f;
    SetVertexWeights(grid, w);
    EXPECT_TRUE(Run(245));
    EXPECT_FLOAT_EQ(grid->Mesh->VertexInfo[0].Select, 1.0f);
    EXPECT_FLOAT_EQ(grid->Mesh->VertexInfo[1].Select, 0.5f);
    EXPECT_FLOAT_EQ(grid->Mesh->VertexInfo[2].Select, 0.25f);

    // Nothing selected: no weight changes and no flash.
    SetVertexWeights(grid, std::vector<float>(16, 0.0f));
    // Cleared because the successful run above may have left a flash pending; the check below then
    // answers for the empty run alone.
    Project->ClearFlashSelection();
    EXPECT_TRUE(Run(245));
    EXPECT_EQ(VertexWeights(grid), std::vector<float>(16, 0.0f));
    EXPECT_FALSE(Project->DoFlashSelection());
}

// No grid is added, so there is no mesh to work on. The refusal is silent: it returns false,
// prints nothing and leaves no undo node behind.
TEST_F(SelectionCommands, NormalizeWithoutACurrentMeshSaysNothing)
{
    g_Printed.clear();
    EXPECT_FALSE(Run(245));
    EXPECT_TRUE(g_Printed.empty());
    EXPECT_EQ(UndoNodes(), 0);
}

TEST_F(SelectionCommands, SelectAllLeavesHiddenAndLockedItemsAlone)
{
    TKSN_Object* grid = AddGrid("Grid");
    grid->Mesh->VertexInfo[3].Flags |= 0x1;   // hidden
    grid->Mesh->VertexInfo[7].Flags |= 0x4;   // locked
    // A weight that is neither 0 nor 1 shows that the locked vertex is skipped, not cleared and
    // not filled.
    grid->Mesh->VertexInfo[7].Select = 0.25f;
    EXPECT_TRUE(Run(236));
    for (int v = 0; v < 16; ++v) {
        SCOPED_TRACE(v);
        const float expected = v == 3 ? 0.0f : v == 7 ? 0.25f : 1.0f;
        EXPECT_FLOAT_EQ(grid->Mesh->VertexInfo[v].Select, expected);
    }
}

// With no vertex hidden or locked the polygons follow from the one weight
// Select All gave; they must still come out as the corner rule says: hidden
// and locked polygons and one naming no vertex at 0, one naming a missing
// vertex beside real ones at 1.
TEST_F(SelectionCommands, SelectAllWithEveryVertexUsableConvertsPolygonsByTheCornerRule)
{
    TKSN_Object* grid = AddGrid("Grid");
    TKSN_Mesh* mesh = grid->Mesh.get();
    mesh->PolygonFlags[0] |= 0x1;   // hidden
    mesh->PolygonFlags[2] |= 0x4;   // locked
    // With every corner at -1 the polygon names no vertex at all and must come out at 0, although
    // nothing in it is hidden or locked.
    for (int k = 0; k < mesh->Polygons[4].Count; ++k) mesh->Polygons[4].Points[k].V = -1;
    // The grid has vertices 0 to 15, so 99 is missing while the other corners are real; the
    // missing corner must not pull the polygon's weight down.
    mesh->Polygons[5].Points[0].V = 99;
    // Starting from 0.5 means that both expected results, 0 and 1, have to be written by the
    // command and cannot be left over.
    for (int p = 0; p < mesh->GetPCount(); ++p) mesh->Polygons[p].Select = 0.5f;
    EXPECT_TRUE(Run(236));
    for (int p = 0; p < mesh->GetPCount(); ++p) {
        SCOPED_TRACE(p);
        const float expected = (p == 0 || p == 2 || p == 4) ? 0.0f : 1.0f;
        EXPECT_EQ(mesh->Polygons[p].Select, expected);
    }
    // The uniform weight served that update only.
    EXPECT_FALSE(mesh->UniformVertexWeightKnown);
    // One corner drops to 0.25 while the others keep the 1 from Select All, and the polygon takes
    // the lowest corner, 0.25. Had the uniform weight outlived its update, the polygon would still
    // read 1.
    mesh->VertexInfo[mesh->Polygons[8].Points[0].V].Select = 0.25f;
    mesh->AfterFullSelection();
    EXPECT_EQ(mesh->Polygons[8].Select, 0.25f);
}

TEST_F(SelectionCommands, ShrinkZeroesOpenEdgeVerticesAndSoftenWithShiftAndAltSpreadsOutwards)
{
    TKSN_Object* grid = AddGrid("Grid");
    EXPECT_TRUE(Run(236));
    EXPECT_TRUE(Run(247));
    for (int v = 0; v < 16; ++v) {
        // Vertices are numbered row by row, so v = 6 lies at x = 2, y = 1. Only 5, 6, 9 and 10 are
        // off the border and keep their weight; the other twelve sit on open edges.
        const int x = v % 4, y = v / 4;
        const bool border = x == 0 || y == 0 || x == 3 || y == 3;
        EXPECT_FLOAT_EQ(grid->Mesh->VertexInfo[v].Select, border ? 0.0f : 1.0f) << v;
    }

    // Shift wins over Alt: the selection only grows.
    const std::vector<float> before = VertexWeights(grid);
    MainWindow->ShiftHeld = MainWindow->AltHeld = true;
    EXPECT_TRUE(Run(243));
    MainWindow->ShiftHeld = MainWindow->AltHeld = false;
    const std::vector<float> after = VertexWeights(grid);
    // A command that did nothing would also pass the comparison in the loop, so at least one
    // weight has to rise as well.
    bool spread = false;
    for (size_t v = 0; v < after.size(); ++v) {
        EXPECT_GE(after[v], before[v]) << v;
        spread = spread || after[v] > before[v];
    }
    EXPECT_TRUE(spread);
}

TEST_F(SelectionCommands, AnUnknownSelectionTypeChangesNoWeightButRecordsUndo)
{
    TKSN_Object* grid = AddGrid("Grid");
    std::vector<float> w(16, 0.0f);
    w[5] = 0.6f;
    SetVertexWeights(grid, w);
    // Only 0 (vertex) and 1 (polygon) are known types; with 2 the commands still report success
    // and still record undo, but must touch no vertex weight.
    App->selectionType = eSelectionType(2);
    for (int id : {236, 238, 244, 245, 252, 254, 256}) {
        SCOPED_TRACE(id);
        // The undo stack is not emptied between the ids, so each run is measured against the count
        // just before it.
        const int nodes = UndoNodes();
        EXPECT_TRUE(Run(id));
        EXPECT_EQ(VertexWeights(grid), w);
        EXPECT_GT(UndoNodes(), nodes);
    }
}

// After each operation one Undo gives back every weight bit for bit,
// including those of objects that BeforeSelect leaves out.
TEST_F(SelectionCommands, OneUndoRestoresEveryWeightAfterEachOperation)
{
    TKSN_Object* a = AddGrid("A");
    TKSN_Object* b = AddGrid("B");
    Project->SetCurrentObject(a);
    Project->AffectMode = 1;   // only the current object is affectable: B is not

    auto* material = new TQORMaterial();
    material->SetName("%s", "Skin");
    material->multiSelected = true;
    for (TKSN_Object* o : {a, b}) {
        auto* m = new TQORMaterial();
        m->SetName("%s", "Skin");
        m->multiSelected = true;
        if (!o->Mesh->Materials) o->Mesh->Materials = new TQORMaterialList();
        o->Mesh->Materials->AddItem(m);
        const int16_t index = int16_t(o->Mesh->Materials->GetItemCount() - 1);
        // The new material is the last in the list, hence the count minus one. Even polygons use
        // it and odd ones use none, so the commands that go by material meet both matching and
        // other polygons.
        for (int p = 0; p < 9; ++p) o->Mesh->Polygons[p].Material = p % 2 == 0 ? index : int16_t(-1);
    }
    delete material;

    for (const int type : {0, 1})
        for (int id : {236, 238, 243, 244, 245, 246, 247, 252, 253, 254, 255, 256, 257}) {
            SCOPED_TRACE(testing::Message() << "id " << id << " type " << type);
            App->selectionType = eSelectionType(type);
            std::vector<float> wa(16), wb(16), pa(9), pb(9);
            for (int v = 0; v < 16; ++v) {
                // The remainders spread the weights over 0 to 1 with both ends included: vertex 0
                // gets 0, vertex 1 gets 37 % 11 = 4, so 0.4, and vertex 8 gets 296 % 11 = 10, so
                // 1.0.
                wa[size_t(v)] = float((v * 37) % 11) / 10.0f;
                wb[size_t(v)] = float((v * 17) % 7) / 6.0f;
            }
            for (int p = 0; p < 9; ++p) {
                // 5 and 9 share no factor, so the remainders run through 0 to 8 once each and no
                // two polygons have the same weight; polygon 1 gets 5 / 8 = 0.625. The factor 7
                // below does the same in another order, which keeps A and B apart.
                pa[size_t(p)] = float((p * 5) % 9) / 8.0f;
                pb[size_t(p)] = float((p * 7) % 9) / 8.0f;
            }
            SetVertexWeights(a, wa);
            SetVertexWeights(b, wb);
            SetPolygonWeights(a, pa);
            SetPolygonWeights(b, pb);
            // Set again in every round, so that a highlight changed by one command cannot decide
            // what the next one reaches.
            a->multiSelected = b->multiSelected = true;
            // With the stack empty, the single Undo below can only take back the command under
            // test and not the weights set up above.
            Project->EmptyUndoStack();
            // The frame counter moves on before and after the command, so that the command and the
            // Undo do not fall into the same frame.
            App->frameCounter += 1;
            // The result is not checked, because this test only asks that the weights come back,
            // whether or not the command had anything to do.
            Run(id);
            App->frameCounter += 1;
            Project->Undo();
            // Only the weights of the selection type in use are compared.
            if (type == 0) {
                EXPECT_EQ(VertexWeights(a), wa);
                EXPECT_EQ(VertexWeights(b), wb);
            } else {
                EXPECT_EQ(PolygonWeights(a), pa);
                EXPECT_EQ(PolygonWeights(b), pb);
            }
        }
}

TEST_F(SelectionCommands, SelectByMaterialAlsoReachesObjectsThatCannotBeAffected)
{
    TKSN_Object* a = AddGrid("A");
    TKSN_Object* b = AddGrid("B");
    Project->SetCurrentObject(a);
    Project->AffectMode = 1;
    auto* m = new TQORMaterial();
    m->SetName("%s", "Skin");
    m->multiSelected = true;
    b->Mesh->Materials = b->Mesh->Materials ? b->Mesh->Materials : new TQORMaterialList();
    b->Mesh->Materials->AddItem(m);
    b->Mesh->Polygons[0].Material = int16_t(b->Mesh->Materials->GetItemCount() - 1);
    EXPECT_TRUE(Run(252));
    // Polygon 0 has the corners 0, 1, 4 and 5. Vertex 2 belongs to polygons 1 and 2, which do not
    // use the material, so it must stay at 0.
    for (int v : {0, 1, 4, 5}) EXPECT_FLOAT_EQ(b->Mesh->VertexInfo[v].Select, 1.0f) << v;
    EXPECT_FLOAT_EQ(b->Mesh->VertexInfo[2].Select, 0.0f);
}

// [SECTION] Presets

TEST_F(SelectionCommands, APresetOfTwoObjectsStoresTheirWeightsAndAppliesThemAgain)
{
    TKSN_Object* a = AddGrid("A");
    TKSN_Object* b = AddGrid("B");
    std::vector<float> wa(16, 0.0f), wb(16, 0.0f);
    wa[1] = 1.0f;
    wa[2] = 0.5f;
    wb[7] = 0.75f;
    SetVertexWeights(a, wa);
    SetVertexWeights(b, wb);

    // This command only opens the window with a proposed name and returns; the preset is looked up
    // after OK has been pressed and the events have been pumped.
    EXPECT_TRUE(Run(229));
    ASSERT_TRUE(MainWindow->RenameWindow->Shown);
    EXPECT_STREQ(MainWindow->RenameWindow->NameField->EditField->GetText(), "New Selection");
    SetRenameText("Brow");
    PressRenameOk();
    Pump();

    ASSERT_EQ(Project->SelectionUnions->items->Count(), 1);
    auto* brow = dynamic_cast<TKSN_SelectionUnion*>((*Project->SelectionUnions->items)[0]);
    ASSERT_NE(brow, nullptr);
    EXPECT_STREQ(brow->GetName(), "Brow");
    brow->ValidateItems();
    ASSERT_EQ(brow->ItemIDs.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        auto* selection = dynamic_cast<TKSN_Selection*>(__GetThingyFromID(brow->ItemIDs[i]));
        ASSERT_NE(selection, nullptr);
        const std::vector<float>& expected = i == 0 ? wa : wb;
        ASSERT_EQ(selection->GetVCount(), 16);
        for (int v = 0; v < 16; ++v) EXPECT_FLOAT_EQ(selection->GetVSelect(v), expected[size_t(v)]) << v;
    }
    EXPECT_TRUE(brow->multiSelected) << "the new preset is highlighted";

    // Clearing the weights first means that the values compared below can only have come out of
    // the preset.
    EXPECT_TRUE(Run(237));
    EXPECT_EQ(VertexWeights(a), std::vector<float>(16, 0.0f));
    EXPECT_TRUE(Run(251));
    EXPECT_EQ(VertexWeights(a), wa);
    EXPECT_EQ(VertexWeights(b), wb);
}

// The presets and their members as the Manager lists them: each union's
// name, folder and members, each member's mesh and weights.
std::string PresetsShown()
{
    std::string out;
    auto unions = Project->SelectionUnions->GetPreOrderList(false, true, false);
    for (TKSN_Thingy* entry : *unions) {
        auto* u = dynamic_cast<TKSN_SelectionUnion*>(entry);
        // The list can also hold entries that are not presets; they are passed over, and a folder
        // shows up only through the presets inside it.
        if (!u) continue;
        TKSN_TreeGroup* folder = FindGroupWhichContainsID(Project->SelectionUnions, u->GetID());
        out += std::string(u->GetName()) + " in " + (folder ? folder->GetName() : "?") + ":";
        for (unsigned id : u->ItemIDs) {
            auto* selection = dynamic_cast<TKSN_Selection*>(__GetThingyFromID(id));
            // An ID that leads to no selection is left out, so the text shows only members that
            // exist. The IDs themselves are printed, so a Redo that made equal copies under new
            // IDs would not match.
            if (!selection) continue;
            // Appended piece by piece: a chain of temporaries trips g++'s -Wrestrict.
            out.append(" #").append(std::to_string(id));
            out.append("[").append(std::to_string(selection->GetOwnerID())).append("]");
            for (int i = 0; i < selection->GetVCount(); ++i) out.append(" ").append(std::to_string(selection->GetVSelect(i)));
        }
        out += "\n";
    }
    // The number of selections each mesh holds is added because a selection left behind in a mesh
    // would not show in the list of presets once its preset is gone.
    std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
    for (TKSN_Object* o : *objects) {
        std::unique_ptr<TQORNewStaticList<TKSN_Selection*>> own(o->Mesh->GetSelectionList());
        out += std::string(o->GetName()) + " holds " + std::to_string(own->Count()) + "\n";
    }
    return out;
}

// Counts runs of neighbouring nodes that share a StepNumber: a node counts when it is the last of
// its run. Step numbers 5, 5, 4 give 0 + 1 + 1 = 2 steps from three nodes, and an empty list gives
// 0.
int Steps(TKSN_Undo_Node* list)
{
    int n = 0;
    for (TKSN_Undo_Node* u = list; u; u = u->Next) n += !u->Next || u->Next->StepNumber != u->StepNumber;
    return n;
}

// Storing a preset is one step whatever number of objects it holds (none,
// one, two): Undo takes the preset and every selection it stored away, Redo
// puts the very same ones back, in the folder they were stored in.
TEST_F(SelectionCommands, StoringAPresetIsAStepThatUndoAndRedoTakeBackAndMakeAgain)
{
    TKSN_Object* a = AddGrid("A");
    TKSN_Object* b = AddGrid("B");
    auto* folder = new TKSN_SelectionUnionGroup();
    folder->SetName("%s", "Face");
    Project->SelectionUnions->LinkChild(folder);
    for (int selected = 0; selected <= 2; ++selected) {
        SCOPED_TRACE(testing::Message() << selected << " objects selected");
        std::vector<float> weights(16, 0.0f);
        SetVertexWeights(a, weights);
        SetVertexWeights(b, weights);
        weights[5] = 0.5f;
        if (selected >= 1) SetVertexWeights(a, weights);
        if (selected >= 2) SetVertexWeights(b, weights);
        Project->EmptyUndoStack();
        Project->EmptyRedoStack();
        Project->ClearManagerSelections(nullptr);
        // In this round the new preset is meant to land inside the folder, so Redo has to find
        // that folder again; in the other rounds nothing is highlighted.
        if (selected == 1) Project->SelectionUnions->SelectItem(folder->GetID(), false, false);
        const std::string before = PresetsShown();

        ++App->frameCounter;
        // Sends the storing command directly, with the name already in the rename window's field,
        // so the step count covers the store alone and not the opening of the dialog.
        TQOREvent store(KestruneEvents_CommandCB, 0, 228);
        SetRenameText(("Brow" + std::to_string(selected)).c_str());
        EXPECT_TRUE(QORProcessEventNow(&store));
        const std::string stored = PresetsShown();
        // Without this check a store that did nothing would pass the comparison after Undo.
        EXPECT_NE(stored, before);
        EXPECT_EQ(Steps(Project->UndoList), 1);

        ++App->frameCounter;
        Project->Undo();
        EXPECT_EQ(PresetsShown(), before) << "Undo takes the preset and its selections away";
        EXPECT_EQ(Steps(Project->RedoList), 1);
        ++App->frameCounter;
        Project->Redo();
        EXPECT_EQ(PresetsShown(), stored) << "Redo gives back the same preset, IDs, folder and weights";
        EXPECT_EQ(Project->RedoList, nullptr);
        ++App->frameCounter;
        // A second Undo shows that Redo put the step back on the undo list and that it can be
        // taken back again.
        Project->Undo();
        EXPECT_EQ(PresetsShown(), before);
    }
}

// Dismissing the preset dialog stores nothing and records nothing.
TEST_F(SelectionCommands, ACancelledPresetDialogRecordsNothing)
{
    TKSN_Object* a = AddGrid("A");
    a->Mesh->VertexInfo[0].Select = 1.0f;
    a->Mesh->SelectedListsValid = false;
    // Emptied here, so that a node found at the end could only come from opening or cancelling the
    // dialog.
    Project->EmptyUndoStack();
    EXPECT_TRUE(Run(229));
    ASSERT_TRUE(MainWindow->RenameWindow->Shown);
    MainWindow->RenameWindow->Cancel();
    Pump();
    EXPECT_EQ(Project->UndoList, nullptr);
    EXPECT_EQ(Project->SelectionUnions->items->Count(), 0);
}

TEST_F(SelectionCommands, ThePresetDialogProposesAFreeNameAndRefusesATakenOne)
{
    TKSN_Object* a = AddGrid("A");
    // Both names are taken by selections in the mesh's own tree and not by presets, so the search
    // for a free name has to look into the meshes too. The first free number is then 3.
    for (const char* name : {"New Selection", "New Selection (2)"}) {
        auto* s = new TKSN_Selection(16, a->Mesh->GetID());
        s->SetName("%s", name);
        a->Mesh->SelectionTree->AddItem(s);
    }
    a->Mesh->VertexInfo[0].Select = 1.0f;
    a->Mesh->SelectedListsValid = false;
    EXPECT_TRUE(Run(229));
    EXPECT_STREQ(MainWindow->RenameWindow->NameField->EditField->GetText(), "New Selection (3)");

    // Differs from the taken name only in its capitals, so the comparison must ignore case. The
    // message repeats the name as it was typed.
    SetRenameText("new selection (2)");
    PressRenameOk();
    EXPECT_TRUE(MainWindow->RenameWindow->Shown) << "a taken name keeps the window open";
    EXPECT_TRUE(BoxShown(QORFormat(Lang.GetText(1215), "new selection (2)")));
}

TEST_F(SelectionCommands, ReplaceRefusesWithoutAPresetAndChangesNothingOnNo)
{
    AddGrid("A")->Mesh->VertexInfo[0].Select = 1.0f;
    EXPECT_FALSE(Run(250));
    EXPECT_TRUE(Printed(Lang.GetText(256)));
    EXPECT_EQ(Queued(10), 1);

    auto* preset = new TKSN_SelectionUnion();
    preset->SetName("%s", "Brow");
    Project->SelectionUnions->AddItem(preset);
    Project->SelectionUnions->SelectItem(preset->GetID(), false, false);
    // The answer is queued before the command runs, because the box opens and is answered inside
    // Run.
    Provider.Answers.push_back(TOSBoxAnswer::No);
    EXPECT_FALSE(Run(250));
    EXPECT_TRUE(BoxShown(QORFormat(Lang.GetText(257), "Brow")));
    // The list of IDs may contain a 0, which stands for no member, so one such entry is taken off
    // the count: a list holding just 0 gives 1 - 1 = 0.
    EXPECT_EQ(preset->ItemIDs.Count() - int(preset->ItemIDs.Find(0) >= 0), 0);
}

TEST_F(SelectionCommands, StatusSentencesCarryAVeryLongNameWhole)
{
    TKSN_Object* a = AddGrid("A");
    a->Mesh->VertexInfo[0].Select = 1.0f;
    a->Mesh->SelectedListsValid = false;
    const std::string name(999, 'n');
    EXPECT_TRUE(Run(229));
    SetRenameText(name.c_str());
    PressRenameOk();
    Pump(1);
    // The message panel keeps at most 1000 bytes of a line; the sentence
    // reaches it whole up to there, and the preset keeps the whole name.
    bool shown = false;
    // The opening words take 23 characters, so with 999 more the sentence passes the 1000 bytes of
    // a line and its end is cut. The first 900 characters of the name end at 923 and must all be
    // there.
    for (const std::string& line : g_Printed)
        shown = shown || line.find("Created the selection \"" + name.substr(0, 900)) != std::string::npos;
    EXPECT_TRUE(shown);
    ASSERT_EQ(Project->SelectionUnions->items->Count(), 1);
    EXPECT_EQ(std::string((*Project->SelectionUnions->items)[0]->GetName()), name);
}

// A typed name with characters that names do not keep: the sentence names
// the preset as stored, as the Manager lists it, not as typed.
TEST_F(SelectionCommands, TheStatusSentenceNamesThePresetAsStored)
{
    TKSN_Object* a = AddGrid("A");
    a->Mesh->VertexInfo[0].Select = 1.0f;
    a->Mesh->SelectedListsValid = false;
    EXPECT_TRUE(Run(229));
    SetRenameText("Eyes: left/right 50%");
    PressRenameOk();
    Pump(1);
    ASSERT_EQ(Project->SelectionUnions->items->Count(), 1);
    const std::string stored = (*Project->SelectionUnions->items)[0]->GetName();
    // The colon, the slash and the percent sign each become an underscore, while the spaces stay.
    EXPECT_EQ(stored, "Eyes_ left_right 50_");
    bool asStored = false, asTyped = false;
    for (const std::string& line : g_Printed) {
        asStored = asStored || line.find("Created the selection \"" + stored + "\"") != std::string::npos;
        asTyped = asTyped || line.find("Eyes: left") != std::string::npos;
    }
    EXPECT_TRUE(asStored);
    EXPECT_FALSE(asTyped);
}

TEST_F(SelectionCommands, NewFolderInAnObjectsTreeOpensTheRenameWindowWithCancelCommand14)
{
    TKSN_Object* a = AddGrid("A");
    Project->SetObjectContainingCurrentSelectionID(a->GetID());
    EXPECT_TRUE(Run(231));
    // The events are not pumped, so the request to rename is still in the queue and can be read.
    // Stopping here when it is absent keeps the loop below from passing without having checked
    // anything.
    ASSERT_EQ(Queued(139), 1);
    for (int i = 0; i < QOREvents_GetEventCount(); ++i) {
        TQOREvent* e = QOREvents_PeekEvent(i);
        if (e->GetCommand() != 139) continue;
        EXPECT_EQ(e->intParameters[0], 440);
        EXPECT_EQ(e->intParameters[1], 14);
        auto* folder = dynamic_cast<TKSN_TreeGroup*>(__GetThingyFromID(e->GetOwnerID()));
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(folder->GetParent(), a->Mesh->SelectionTree);
    }
}

TEST_F(SelectionCommands, APresetFolderGoesIntoTheHighlightedFolderOnlyAndOpens)
{
    AddGrid("A");
    TKSN_SelectionUnionGroup* tree = Project->SelectionUnions;
    auto* preset = new TKSN_SelectionUnion();
    preset->SetName("%s", "Brow");
    tree->AddItem(preset);
    // The highlight is on a preset, which cannot hold a folder, so the first new folder has to go
    // to the top of the tree.
    tree->SelectItem(preset->GetID(), false, false);

    EXPECT_TRUE(Run(230));
    EXPECT_STREQ(MainWindow->RenameWindow->NameField->EditField->GetText(), Lang.GetText(1325));
    SetRenameText("Face");
    PressRenameOk();
    Pump(1);
    auto* face = dynamic_cast<TKSN_SelectionUnionGroup*>(tree->GetChild());
    ASSERT_NE(face, nullptr) << "a highlighted preset does not become a parent";
    EXPECT_STREQ(face->GetName(), "Face");
    EXPECT_FALSE(face->collapsed);
    EXPECT_TRUE(face->multiSelected);

    // Nothing is highlighted by hand here: the folder just made is still highlighted, as checked
    // above, and so becomes the parent of the next one.
    EXPECT_TRUE(Run(230));
    SetRenameText("Brows");
    PressRenameOk();
    Pump(1);
    auto* inner = dynamic_cast<TKSN_SelectionUnionGroup*>(face->GetChild());
    ASSERT_NE(inner, nullptr) << "a highlighted folder is the parent";
    EXPECT_STREQ(inner->GetName(), "Brows");
    EXPECT_FALSE(face->collapsed);
}

TEST_F(SelectionCommands, RenamingAMeshsSelectionRootIsRefused)
{
    TKSN_Object* a = AddGrid("A");
    Project->SetObjectContainingCurrentSelectionID(a->GetID());
    // Highlights the root of the tree itself and not a folder in it, which is the case the rename
    // has to refuse.
    a->Mesh->SelectionTree->SelectItem(a->Mesh->SelectionTree->GetID(), false, false);
    EXPECT_FALSE(Run(233));
    EXPECT_TRUE(Printed(Lang.GetText(562)));
}

// [SECTION] Hiding and locking

TEST_F(SelectionCommands, HideTakesPolygonsAbove0299AndUnhideGivesThemBack)
{
    TKSN_Object* a = AddGrid("A");
    App->selectionType = eSelectionType_Polygon;
    // Exactly 0.299 is not enough to be hidden, unlike in Harden, where a vertex at 0.299 already
    // counts; 0.3 on polygon 8 is just above the limit. Hiding shows as bit 30 of the polygon's
    // layer mask.
    SelectPolygon(a, 0, 0.299f);
    SelectPolygon(a, 8, 0.3f);
    const std::vector<uint32_t> before = Masks(a);
    EXPECT_TRUE(Run(239));
    EXPECT_FALSE(a->Mesh->Polygons[0].LayerFlags & Bit(30));
    EXPECT_TRUE(a->Mesh->Polygons[8].LayerFlags & Bit(30));
    // All weights are cleared, including that of polygon 0, which stayed visible.
    EXPECT_EQ(PolygonWeights(a), std::vector<float>(9, 0.0f));
    EXPECT_EQ(VertexWeights(a), std::vector<float>(16, 0.0f));

    // Kept because undoing the unhide must lead back to this state, with polygon 8 hidden, and not
    // to the one before the hide.
    const std::vector<uint32_t> hidden = Masks(a);
    App->frameCounter += 1;
    EXPECT_TRUE(Run(240));
    EXPECT_EQ(Masks(a), before);
    Project->Undo();
    EXPECT_EQ(Masks(a), hidden);
}

TEST_F(SelectionCommands, UnhideAllWithNothingHiddenWarnsAndAHiddenLayerAsks)
{
    TKSN_Object* a = AddGrid("A");
    // Finding nothing to unhide still counts as handled: the command returns true and warns, but
    // records no undo and queues no event 436.
    EXPECT_TRUE(Run(240));
    EXPECT_TRUE(Printed(Lang.GetText(1006)));
    EXPECT_EQ(UndoNodes(), 0);
    EXPECT_EQ(Queued(436), 0);

    EnableLayers(2);
    Layer(2)->DisplayFlags |= TKSN_Layer::Hidden;
    // Assigned, not added, so the polygon is on layer 2 alone and is out of sight because of that
    // layer, not because of bit 30. Unhiding it would mean showing the layer, hence the question,
    // and No leaves the layer hidden.
    a->Mesh->Polygons[3].LayerFlags = Bit(2);
    Provider.Answers.push_back(TOSBoxAnswer::No);
    EXPECT_TRUE(Run(240));
    EXPECT_TRUE(BoxShown(Lang.GetText(107)));
    EXPECT_TRUE(Layer(2)->IsHidden());
}

// [SECTION] Every id

TEST_F(SelectionCommands, EveryIdRunsOnAnEmptyProjectAndOnAnObjectWithoutSelection)
{
    // The first round has no object at all, the second has one with nothing selected. State left
    // by one id carries over to the next, since nothing is reset in between.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) AddGrid("A");
        for (int id = 225; id <= 258; ++id) {
            SCOPED_TRACE(testing::Message() << "round " << round << " id " << id);
            EXPECT_NO_THROW(Run(id));
            // Also runs what the command has queued, so a failure in a follow-up event is reported
            // under the id that caused it.
            EXPECT_NO_THROW(Pump(1));
        }
    }
    EXPECT_FALSE(Run(225));
    EXPECT_FALSE(Run(258));
    EXPECT_TRUE(Run(249));
}

TEST_F(SelectionCommands, RefusalsShowTheirMessages)
{
    struct TRefusal {
        int Id;
        std::string Text;
    };
    // On an empty project.
    for (const TRefusal& r : {TRefusal{229, Lang.GetText(1180)}, TRefusal{230, Lang.GetText(1180)},
                              TRefusal{234, Lang.GetText(1291)}, TRefusal{250, Lang.GetText(256)}}) {
        SCOPED_TRACE(r.Id);
        // Cleared for each id, so that a message printed by the one before cannot satisfy the
        // check.
        g_Printed.clear();
        EXPECT_FALSE(Run(r.Id));
        EXPECT_TRUE(Printed(r.Text));
    }
    // On one object without a selection.
    AddGrid("A");
    // Once an object exists, 229 gives another reason: the selection is missing, not the object.
    // The message of 234 stays the same.
    for (const TRefusal& r : {TRefusal{229, "There is no selection to store as a preset"},
                              TRefusal{234, Lang.GetText(1291)}}) {
        SCOPED_TRACE(r.Id);
        g_Printed.clear();
        EXPECT_FALSE(Run(r.Id));
        EXPECT_TRUE(Printed(r.Text));
    }
}

} // namespace
