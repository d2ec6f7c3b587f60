// The faults the undo soak found, each on its own: the shortest user story
// that showed it, on the soak's document (the default project with a morph
// union, a sculpt layer on sub-division levels, a second material and group
// and a user polygon layer).
#include "KSN_UndoSoakFixture.h"

#include "KSN_SculptUndo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ksn_soak;

namespace {

class UndoFaults : public UndoSoakFixture {
protected:
    TQORMaterial* Material(const char* name)
    {
        TKSN_Mesh* mesh = BallMesh();
        for (int m = 0; m < mesh->Materials->GetItemCount(); ++m)
            if (TQORMaterial* material = KSN_MaterialFromThingy(mesh->Materials->GetItem(m));
                material && std::string(material->GetName()) == name)
                return material;
        return nullptr;
    }
    void Highlight(TKSN_Thingy* item)
    {
        Project->ClearManagerSelections(nullptr);
        item->multiSelected = true;
    }
    void Undo() { Command(148); }
    void Redo() { Command(149); }
    TKSN_Morph* BallMorph()
    {
        std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(BallMesh()->GetMorphList());
        for (TKSN_Morph* m : *morphs)
            if (m && std::string(m->GetName()) == "New Morph") return m;
        return nullptr;
    }
    static std::string ListProblems() { return CheckList(Project->UndoList, "undo list") + CheckList(Project->RedoList, "redo list"); }
};

// Deleting a material drops the last reference to its map binding; a map
// edit then runs the map clean-up, which deletes the binding. Undoing both
// must give the restored material its map again, and so must redoing and
// undoing once more.
TEST_F(UndoFaults, ARestoredMaterialShowsItsMapAgain)
{
    TQORMaterial* material = Material("Default");
    ASSERT_TRUE(material);
    const TDocumentState start = CaptureState();
    ASSERT_NE(start.Sections.at("Ball materials").find("Color=Ball_Color.png"), std::string::npos);

    Highlight(material);
    Command(353);
    ASSERT_FALSE(Material("Default"));
    std::unique_ptr<TQORNewStaticList<TQORMaterialMapSource*>> maps(Project->GetMapList());
    ASSERT_GT(maps->Count(), 0);
    Highlight((*maps)[0]);
    Command(461);   // inverts the map: a map edit, and the clean-up after it
    const TDocumentState edited = CaptureState();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "undone" : "redone and undone again");
        Undo();
        Undo();
        const TDocumentState back = CaptureState();
        EXPECT_TRUE(start == back) << start.Difference(back);
        Redo();
        Redo();
        const TDocumentState again = CaptureState();
        EXPECT_TRUE(edited == again) << edited.Difference(again);
    }
}

// Baking a morph without clearing it sets its strength to 0 so that its
// deltas are not counted twice; the next deformation must not bring the
// strength back, neither as it is made nor when it is undone.
TEST_F(UndoFaults, ABakedMorphStaysOffThroughADeformationAndItsUndo)
{
    UseTool(ChiselTools()[0]);
    ASSERT_TRUE(Stroke(0.0f, 0.0f, {{0.1f, 0.05f}}));
    TKSN_Morph* morph = BallMorph();
    ASSERT_TRUE(morph);
    Highlight(morph);   // the morph itself in the object's morph list, not its union
    Provider.Answers = {TOSBoxAnswer::Yes, TOSBoxAnswer::No};   // bake; do not clear the morph
    Command(219);
    Provider.Answers.clear();
    ASSERT_EQ(morph->Strength, 0.0f);
    const TDocumentState baked = CaptureState();

    Command(236);
    const TDocumentState selected = CaptureState();
    const int steps = CountSteps(Project->UndoList);
    UseTool(DeformerTools()[0]);
    Stroke(0.0f, 0.0f, {{0.05f, 0.0f}, {0.1f, 0.0f}});
    EXPECT_EQ(morph->Strength, 0.0f) << "the deformation brought the baked morph back";
    const TDocumentState dragged = CaptureState();
    if (CountSteps(Project->UndoList) == steps) {
        // The union is off with its morph: the deformer refuses, and a
        // refused drag changes nothing.
        EXPECT_TRUE(selected == dragged) << "changed without an undo step:\n" << selected.Difference(dragged);
    } else {
        Undo();
        EXPECT_EQ(morph->Strength, 0.0f);
        const TDocumentState back = CaptureState();
        EXPECT_TRUE(selected == back) << selected.Difference(back);
    }
    (void)baked;
}

// A chisel stroke, a sculpt stroke on the sub-division level, another chisel
// stroke (whose undo builds the levels again on the shape it gives back),
// then a shape change that drops the levels, as a dial does: undoing all
// three gives back the sculpt layer's values (the restore used to give up
// once the level was gone) and the ball's positions.
TEST_F(UndoFaults, SculptLayerComesBackAfterTheLevelsWereDropped)
{
    const TDocumentState start = CaptureState();
    UseTool(ChiselTools()[0]);
    ASSERT_TRUE(Stroke(0.1f, 0.1f, {{0.05f, 0.05f}}));
    const TDocumentState chiselled = CaptureState();
    UseTool(SculptTools()[0]);
    ASSERT_TRUE(BallMesh()->GetSubD_MaxLevel());
    ASSERT_TRUE(Stroke(0.0f, 0.0f, {{0.1f, 0.0f}, {0.2f, 0.05f}}));
    ASSERT_FALSE(CaptureState().Sections.at("Ball sculpt layer New Layer") ==
                 start.Sections.at("Ball sculpt layer New Layer"));
    UseTool(ChiselTools()[0]);
    ASSERT_TRUE(Stroke(0.0f, 0.0f, {{0.05f, 0.05f}}));
    Undo();
    EXPECT_TRUE(BallMesh()->GetSubD_MaxLevel()) << "the chisel's undo builds the levels again";
    Project->OnShapeChanged(BallMesh()->GetOwnerObject(), true, true);
    ASSERT_FALSE(BallMesh()->GetSubD_MaxLevel()) << "the case needs the levels dropped";
    Undo();
    const TDocumentState back = CaptureState();
    EXPECT_TRUE(chiselled == back) << chiselled.Difference(back);
    Undo();
    const TDocumentState first = CaptureState();
    EXPECT_TRUE(start == first) << start.Difference(first);
    EXPECT_EQ(ListProblems(), "");
}

// Locking a layer clears the selection weights of its vertices; undoing the
// state change gives them back (and the polygons' weights with them), and
// redoing clears them again. Each press of the state button (locked, hidden,
// visible again) is undone and redone exactly, in vertex and in polygon
// selection.
TEST_F(UndoFaults, CyclingALayerToLockedIsUndoneWithItsWeights)
{
    for (const int typeCommand : {95, 96}) {
        TQOREvent type(Kestrune_Events_InterfaceVariablesCB, 0, typeCommand);
        type.operationMode = 1;
        Kestrune_Events_InterfaceVariablesCB(&type);
        Pump();
        Frame();
        Command(236);
        Project->ChangeLayer(1, false);
        ASSERT_FALSE(Project->PolygonLayers[1]->Locked);
        for (int press = 0; press < 3; ++press) {
            SCOPED_TRACE("selection type command " + std::to_string(typeCommand) + ", press " + std::to_string(press));
            const TDocumentState before = CaptureState();
            Command(342);   // visible -> locked -> hidden -> visible
            const TDocumentState after = CaptureState();
            if (press == 0) {
                ASSERT_TRUE(Project->PolygonLayers[1]->Locked);
                ASSERT_FALSE(after.Sections.at("Ball selection weights and flags") ==
                             before.Sections.at("Ball selection weights and flags"))
                    << "the case needs a lock that clears weights";
            }
            Undo();
            const TDocumentState back = CaptureState();
            EXPECT_TRUE(before == back) << before.Difference(back);
            Redo();
            const TDocumentState again = CaptureState();
            EXPECT_TRUE(after == again) << after.Difference(again);
        }
        EXPECT_FALSE(Project->PolygonLayers[1]->Locked || Project->PolygonLayers[1]->IsHidden());
    }
}

// Polygons added to a locked layer are locked, and their vertices lose
// their selection weights: the whole ball added to a locked, empty layer
// (327) is undone with the weights, and redone without them.
TEST_F(UndoFaults, AddingTheBallToALockedLayerIsUndoneWithTheWeightsItCleared)
{
    Command(237);
    Command(318);
    AcceptName();
    ASSERT_TRUE(Project->PolygonLayers[2]->IsEnabled());
    ASSERT_EQ(Project->CurrentLayerIndex, 2);
    Command(342);   // visible -> locked
    ASSERT_TRUE(Project->PolygonLayers[2]->Locked);
    Command(236);
    const TDocumentState selected = CaptureState();
    Command(327);
    const TDocumentState added = CaptureState();
    ASSERT_FALSE(added.Sections.at("Ball selection weights and flags") ==
                 selected.Sections.at("Ball selection weights and flags"))
        << "the case needs an addition that clears weights";
    Undo();
    EXPECT_TRUE(selected == CaptureState()) << selected.Difference(CaptureState());
    Redo();
    EXPECT_TRUE(added == CaptureState()) << added.Difference(CaptureState());
}

// The soak's layer slots, step by step: layer 1 deleted (slot 1 is free
// again) and a new layer made in it. Both steps undone give back the
// start, both redone the newest slots, with the 1 MB limit as with the
// default one.
TEST_F(UndoFaults, DeletingALayerAndMakingANewOneInItsSlotAreRedoneSlotBySlot)
{
    for (const int limit : {1024, 1}) {
        SCOPED_TRACE("limit " + std::to_string(limit) + " MB");
        Restart();
        App->undoLimit = limit;
        const TDocumentState start = CaptureState();
        Project->ChangeLayer(1, false);
        Command(321);
        ASSERT_FALSE(Project->PolygonLayers[1]->IsEnabled());
        const TDocumentState deleted = CaptureState();
        Command(318);
        AcceptName();
        ASSERT_TRUE(Project->PolygonLayers[1]->IsEnabled());
        const TDocumentState newest = CaptureState();
        ASSERT_EQ(CountSteps(Project->UndoList), 2);
        Undo();
        EXPECT_TRUE(deleted == CaptureState()) << deleted.Difference(CaptureState());
        Undo();
        EXPECT_TRUE(start == CaptureState()) << start.Difference(CaptureState());
        ASSERT_EQ(CountSteps(Project->RedoList), 2);
        Redo();
        EXPECT_TRUE(deleted == CaptureState()) << deleted.Difference(CaptureState());
        Redo();
        EXPECT_TRUE(newest == CaptureState()) << newest.Difference(CaptureState());
    }
}

// A layer colour chosen from the layer window's colour button is one step:
// Undo gives back the colour of before, Redo the chosen one, to the bit. A
// cancelled dialog records nothing.
TEST_F(UndoFaults, ALayerColourIsUndoneAndRedoneAndACancelRecordsNothing)
{
    struct TPicked : TScriptedProvider {
        bool PickColour(unsigned char rgb[3]) override
        {
            rgb[0] = 51;
            rgb[1] = 102;
            rgb[2] = 204;
            return ConfirmColour;
        }
    } picked;
    OS.SetDialogProvider(&picked);
    const TDocumentState before = CaptureState();
    const int steps = CountSteps(Project->UndoList);
    picked.ConfirmColour = false;
    Command(344, nullptr, 0, 1);
    EXPECT_EQ(CountSteps(Project->UndoList), steps);
    EXPECT_TRUE(before == CaptureState()) << before.Difference(CaptureState());
    picked.ConfirmColour = true;
    Command(344, nullptr, 0, 1);
    OS.SetDialogProvider(&Provider);
    const TDocumentState coloured = CaptureState();
    ASSERT_EQ(CountSteps(Project->UndoList), steps + 1);
    ASSERT_FALSE(coloured == before) << "the case needs a colour that differs";
    Undo();
    EXPECT_TRUE(before == CaptureState()) << before.Difference(CaptureState());
    Redo();
    EXPECT_TRUE(coloured == CaptureState()) << coloured.Difference(CaptureState());
}

// Sculpt steps are weighed at their full size as they join a list, in both
// directions: with a 1 MB limit neither list holds more than that in more
// than one step. One step over the limit stays whole.
TEST_F(UndoFaults, SculptStepsKeepBothListsUnderTheLimit)
{
    App->undoLimit = 1;
    UseTool(SculptTools()[0]);
    const uint64_t nodeBytes = [&] {
        TKSN_SculptUndoNode probe;
        KSN_CaptureSculptState(BallMesh(), 1, probe);
        return probe.GetApproximateSize();
    }();
    ASSERT_GT(nodeBytes, 0u);
    const int strokes = int(1048576 / nodeBytes) + 3;   // past the limit
    for (int i = 0; i < strokes; ++i) {
        SCOPED_TRACE("stroke " + std::to_string(i));
        ASSERT_TRUE(Stroke(-0.2f + 0.02f * float(i), 0.0f, {{0.05f, 0.0f}}));
        EXPECT_EQ(ListProblems(), "");
    }
    EXPECT_LT(CountSteps(Project->UndoList), strokes);
    for (int i = 0; i < strokes; ++i) {
        Undo();
        EXPECT_EQ(ListProblems(), "");
    }
    EXPECT_GT(CountSteps(Project->RedoList), 0);
}

// A chisel stroke undone and redone gives back the very same resolved
// positions, and a morph copy keeps a -0 delta's sign.
TEST_F(UndoFaults, ChiselStrokeUndoneAndRedoneIsBitIdentical)
{
    UseTool(ChiselTools()[1]);
    ASSERT_TRUE(Stroke(0.1f, -0.1f, {{0.05f, 0.02f}, {0.1f, 0.05f}, {0.12f, 0.1f}}));
    const TDocumentState stroked = CaptureState();
    Undo();
    Redo();
    const TDocumentState again = CaptureState();
    EXPECT_TRUE(stroked == again) << stroked.Difference(again);

    TKSN_Morph source(2, 0), copy(2, 0);
    source.GetVertex(1)[2] = -0.0f;
    source.GetVertex(0)[0] = 0.5f;
    copy.Copy(&source);
    EXPECT_TRUE(std::signbit(copy.GetVertex(1)[2])) << "the copy made +0 of a -0 delta";
    EXPECT_EQ(copy.GetVertex(0)[0], 0.5f);
}

// A chisel stroke where everything is hidden changes nothing, or records
// what it changes.
TEST_F(UndoFaults, ChiselOverHiddenGeometryChangesNothingUnrecorded)
{
    Command(236);
    Command(239);   // hide the selection: the whole ball
    const int steps = CountSteps(Project->UndoList);
    const TDocumentState hidden = CaptureState();
    UseTool(ChiselTools()[0]);
    Stroke(0.0f, 0.0f, {{0.05f, 0.0f}, {0.1f, 0.05f}});
    const TDocumentState after = CaptureState();
    if (CountSteps(Project->UndoList) == steps) {
        EXPECT_TRUE(hidden == after) << "changed without an undo step:\n" << hidden.Difference(after);
    } else {
        Undo();
        const TDocumentState back = CaptureState();
        EXPECT_TRUE(hidden == back) << hidden.Difference(back);
    }
}

// A modelling step keeps the weights of one kind; its undo derives the other
// kind again. That must follow the restored mesh's own locks, which its
// layers set, not the locked polygons the edited mesh had at the same
// indices: a polygon that was selected comes back selected.
TEST_F(UndoFaults, UndoingAModelStepDerivesWeightsFromTheRestoredLocks)
{
    Command(236);   // the whole ball selected, no layer locked
    const TDocumentState before = CaptureState();
    const std::string& weights = before.Sections.at("Ball selection weights and flags");
    ASSERT_NE(weights.find("3f800000", weights.find("polygon weights")), std::string::npos);

    auto* tool = KSN_FindModeler<TKSN_SubdivideModeler>();
    ASSERT_TRUE(tool);
    const int polygons = BallMesh()->GetPCount();
    SetMode(4);
    tool->Iterations = 1;
    tool->Smoothing = 0.0f;
    tool->NormalizeSubdivision = false;
    tool->MaximumPolygons = 20000;
    QOREvents_PushEvent(new TQOREvent(TKSN_SubdivideModeler::CommandCB, 0, 1));
    Pump();
    Frame();
    SetMode(1);
    UseEveryMorphAndSelection();
    TKSN_Mesh* mesh = BallMesh();
    ASSERT_GT(mesh->GetPCount(), polygons);
    // The edited mesh's first polygons locked, as a locked layer holding
    // them would leave them; the restored mesh's layers lock none.
    for (int p = 0; p < polygons / 2; ++p) mesh->PolygonFlags[p] |= QORPoly_Locked;

    // The document as the undo leaves it, before a drawn frame rebuilds the
    // lists: a second Undo in the same queue records its inverse from it.
    QOREvents_PushEvent(new TQOREvent(KestruneEvents_CommandCB, 0, 148));
    Pump();
    const TDocumentState back = CaptureState();
    EXPECT_TRUE(before == back) << before.Difference(back);
}

} // namespace

// Every button of the head-morphing tool that shapes the head is one step:
// undone it gives back the ball as it was, redone the head it made, bit for
// bit. Random Head first, so that the parts, Update and Reset work on a head.
TEST_F(UndoFaults, EveryFaceloomButtonIsUndoneAndRedoneBitForBit)
{
    TKSN_Faceloom* tool = Faceloom();
    ASSERT_TRUE(tool);
    SetMode(1);
    UseTool(tool);
    if (tool->Parameters->Count() == 0) tool->UpdateParameters();
    std::vector<TKSN_Parameter*> buttons;
    for (TKSN_Parameter* parameter : *tool->Parameters)
        if (parameter && parameter->GetType() == KSN_PARAM_BUTTON && parameter->Command != 10005 &&
            parameter->Command != 10006)
            buttons.push_back(parameter);
    std::stable_partition(buttons.begin(), buttons.end(), [](TKSN_Parameter* p) { return p->Command == 10001; });
    ASSERT_GE(buttons.size(), 4u) << "Random Head, Update, Reset and a part of the head";
    QORSetRandomSeed(20261215);
    for (TKSN_Parameter* button : buttons) {
        SCOPED_TRACE(button->GetName());
        const TDocumentState before = CaptureState();
        QOREvents_PushEvent(new TQOREvent(TKSN_Faceloom::CommandCB, button->GetID(), button->Command));
        Pump();
        Frame();
        const TDocumentState after = CaptureState();
        if (button->Command == 10001) {
            EXPECT_FALSE(before == after) << "Random Head shaped nothing";
        }
        Undo();
        const TDocumentState back = CaptureState();
        EXPECT_TRUE(before == back) << before.Difference(back);
        Redo();
        const TDocumentState again = CaptureState();
        EXPECT_TRUE(after == again) << after.Difference(again);
        EXPECT_EQ(ListProblems(), "");
    }
}

// Switching the selection type converts the weights of one kind into the
// other, hidden ones too. With the whole selection hidden (the selected count
// is 0) the switch still rewrites those weights, so it must be a step that
// Undo takes back; without any weight it records nothing.
TEST_F(UndoFaults, SwitchingTheSelectionTypeOverAHiddenSelectionIsUndone)
{
    auto switchTo = [this](int command) {
        TQOREvent e(Kestrune_Events_InterfaceVariablesCB, 0, command);
        e.operationMode = 1;
        Kestrune_Events_InterfaceVariablesCB(&e);
        Pump();
        Frame();
    };
    const int none = CountSteps(Project->UndoList);
    switchTo(96);
    switchTo(95);
    EXPECT_EQ(CountSteps(Project->UndoList), none) << "no weight, no step";

    Command(236);   // everything selected
    Project->ChangeLayer(1, false);
    Command(324, nullptr, 1);   // the selection into the user layer
    auto* hide = new TQOREvent(KestruneEvents_CommandCB, 0, 343);
    hide->SetIndex(1);
    QOREvents_PushEvent(hide);   // the layer's eye: hidden, weights kept
    Pump();
    Frame();
    ASSERT_EQ(BallMesh()->GetSelectedVertexCount(), 0) << "the case needs a selection that is all hidden";

    bool changed = false;
    for (const int command : {96, 95}) {
        SCOPED_TRACE(command);
        const TDocumentState before = CaptureState();
        const int steps = CountSteps(Project->UndoList);
        switchTo(command);
        const TDocumentState after = CaptureState();
        if (before == after) continue;
        changed = true;
        ASSERT_EQ(CountSteps(Project->UndoList), steps + 1) << "changed without a step:\n" << before.Difference(after);
        Undo();
        const TDocumentState back = CaptureState();
        EXPECT_TRUE(before == back) << before.Difference(back);
        Redo();
        const TDocumentState again = CaptureState();
        EXPECT_TRUE(after == again) << after.Difference(again);
    }
    EXPECT_TRUE(changed) << "the case needs a switch that rewrites hidden weights";
}

