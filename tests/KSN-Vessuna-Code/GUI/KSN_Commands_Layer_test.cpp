// The layer commands on real grids and the project's 32 polygon layers:
// creating through the rename window, deleting with the bits moving down,
// assigning and refusing, layer states, colours, and every id on thin
// projects.
#include <gtest/gtest.h>

#include "GuiEditField.h"
#include "KSN_PolygonCuller.h"
#include "KSN_SelectionCommandTestSupport.h"
#include "KSN_Viewport.h"
#include "QORString.h"

#include <algorithm>

namespace {

class LayerCommands : public SelectionCommandFixture {};

TEST_F(LayerCommands, DeletingLayer3Of5MovesNamesColoursAndBitsDown)
{
    TKSN_Object* a = AddGrid("A");
    EnableLayers(5);
    for (int n = 1; n <= 5; ++n) Layer(n)->Color[0] = 0.1f * float(n);
    a->Mesh->Polygons[0].LayerFlags = Bit(5);
    a->Mesh->Polygons[1].LayerFlags = Bit(3) | Bit(2) | Bit(30);
    a->Mesh->Polygons[2].LayerFlags = Bit(4) | Bit(1);
    Project->ChangeLayer(3, false);

    EXPECT_TRUE(Run(321));
    EXPECT_EQ(a->Mesh->Polygons[0].LayerFlags, Bit(4)) << "layer 5's polygon is in the new layer 4 (bit 3)";
    EXPECT_EQ(a->Mesh->Polygons[1].LayerFlags, Bit(2) | Bit(30)) << "bits of deleted layer 3 go, the Hidden Layer's stays";
    EXPECT_EQ(a->Mesh->Polygons[2].LayerFlags, Bit(3) | Bit(1));
    EXPECT_STREQ(Layer(3)->GetName(), "L4");
    EXPECT_STREQ(Layer(4)->GetName(), "L5");
    EXPECT_FLOAT_EQ(Layer(3)->Color[0], 0.4f);
    EXPECT_FLOAT_EQ(Layer(4)->Color[0], 0.5f);
    EXPECT_TRUE(Layer(4)->IsEnabled());
    EXPECT_FALSE(Layer(5)->IsEnabled());
    EXPECT_EQ(Project->CurrentLayerIndex, 0);
}

TEST_F(LayerCommands, DeletingTheCurrentAndTheHighlightedLayers)
{
    AddGrid("A");
    EnableLayers(6);
    Project->ChangeLayer(2, false);
    Layer(4)->multiSelected = Layer(6)->multiSelected = true;
    EXPECT_TRUE(Run(321));
    std::vector<std::string> left;
    for (int n = 1; n <= 29; ++n)
        if (Layer(n)->IsEnabled()) left.push_back(Layer(n)->GetName());
    EXPECT_EQ(left, (std::vector<std::string>{"L1", "L3", "L5"}));
}

// The polygons of a hidden layer and of a locked one are shown and free
// again once their layer is deleted.
TEST_F(LayerCommands, DeletingAHiddenOrLockedLayerReleasesItsPolygons)
{
    for (const bool hide : {true, false}) {
        SCOPED_TRACE(hide ? "hidden" : "locked");
        TKSN_Object* a = AddGrid(hide ? "H" : "L");
        EnableLayers(1);
        a->Mesh->Polygons[4].LayerFlags = Bit(1);
        if (hide)
            Layer(1)->DisplayFlags |= TKSN_Layer::Hidden;
        else
            Layer(1)->Locked = true;
        Project->UpdateLockedLayers();
        Project->UpdateVisibleLayers();
        const uint32_t flag = hide ? uint32_t(QORPoly_Hidden) : uint32_t(QORPoly_Locked);
        ASSERT_NE(a->Mesh->PolygonFlags[4] & flag, 0u);
        Project->ChangeLayer(1, false);
        EXPECT_TRUE(Run(321));
        EXPECT_EQ(a->Mesh->PolygonFlags[4] & flag, 0u);
        EXPECT_FALSE(Layer(1)->IsEnabled());
    }
}

TEST_F(LayerCommands, RefusalsSayWhy)
{
    TKSN_Object* a = AddGrid("A");
    EnableLayers(29);
    EXPECT_FALSE(RunIndexed(316, -1));
    EXPECT_TRUE(Printed("No more layers can be added. The maximum number of layers is 30."));

    Project->ChangeLayer(0, false);
    EXPECT_FALSE(Run(321));
    EXPECT_TRUE(Printed("Cannot delete this layer"));
    EXPECT_TRUE(Layer(1)->IsEnabled());

    App->selectionType = eSelectionType_Polygon;
    SelectPolygon(a, 4, 1.0f);
    g_Printed.clear();
    EXPECT_FALSE(RunIndexed(324, 30));
    EXPECT_TRUE(Printed(Lang.GetText(1086)));
    EXPECT_EQ(a->Mesh->Polygons[4].LayerFlags, 0u);
    EXPECT_TRUE(RunIndexed(324, 30, 1)) << "the force flag opens the Hidden Layer";
    EXPECT_EQ(a->Mesh->Polygons[4].LayerFlags, Bit(30));

    SetPolygonWeights(a, std::vector<float>(9, 0.0f));
    SetVertexWeights(a, std::vector<float>(16, 0.0f));
    Project->ChangeLayer(1, false);
    g_Printed.clear();
    EXPECT_TRUE(RunIndexed(326, 1));
    EXPECT_TRUE(Printed(Lang.GetText(1184)));
}

TEST_F(LayerCommands, RemovingTheSelectionClearsTheCurrentAndHighlightedLayersOfSelectedPolygonsOnly)
{
    TKSN_Object* a = AddGrid("A");
    EnableLayers(3);
    App->selectionType = eSelectionType_Polygon;
    for (int p = 0; p < 9; ++p) a->Mesh->Polygons[p].LayerFlags = Bit(2) | Bit(3);
    SelectPolygon(a, 4, 1.0f);
    Project->ChangeLayer(2, false);
    EXPECT_TRUE(RunIndexed(326, 2));
    EXPECT_EQ(a->Mesh->Polygons[4].LayerFlags, Bit(3)) << "only the current layer: layer 3 is not highlighted";
    EXPECT_EQ(a->Mesh->Polygons[0].LayerFlags, Bit(2) | Bit(3)) << "unselected polygons keep their layers";
    EXPECT_TRUE(Printed(QORFormat(Lang.GetText(1345), "L2")));

    // A selection that lies in none of the layers, with Shift held.
    a->Mesh->Polygons[4].LayerFlags = 0;
    OS.SetShiftHeld(true);
    g_Printed.clear();
    EXPECT_TRUE(RunIndexed(326, 2));
    EXPECT_TRUE(Printed(Lang.GetText(1185)));
}

TEST_F(LayerCommands, WholeObjectsAndSelectingLayers)
{
    TKSN_Object* a = AddGrid("A");
    EnableLayers(2);
    Project->ChangeLayer(1, false);
    Layer(1)->multiSelected = false;
    EXPECT_TRUE(Run(328));
    EXPECT_TRUE(Printed(QORFormat(Lang.GetText(1349), 1, 0)));

    EXPECT_TRUE(Run(327));
    for (uint32_t m : Masks(a)) EXPECT_EQ(m, Bit(1));

    // Selecting the current layer's polygons selects their corners.
    a->Mesh->Polygons[4].LayerFlags = 0;
    EXPECT_TRUE(Run(329));
    EXPECT_FLOAT_EQ(a->Mesh->VertexInfo[0].Select, 1.0f);

    Project->ChangeLayer(0, false);
    QOREvents_Clean();
    EXPECT_TRUE(Run(329));
    EXPECT_EQ(Queued(236), 1);
}

// The layer window highlights the layer it makes current. Removing whole
// objects leaves the current layer as it is: the message counts the other
// highlighted layers, the ones cleared, and with none there is no step.
TEST_F(LayerCommands, RemovingWholeObjectsCountsTheLayersClearedAndRecordsNothingWithoutOne)
{
    TKSN_Object* a = AddGrid("A");
    EnableLayers(3);
    for (int p = 0; p < 9; ++p) a->Mesh->Polygons[p].LayerFlags = Bit(1) | Bit(2) | Bit(3);
    Project->ChangeLayer(1, false);
    Layer(1)->multiSelected = true;
    struct Case {
        bool highlightTwo;
        int cleared;
        uint32_t mask;
        int steps;
    };
    const auto steps = [] {
        int n = 0;
        for (TKSN_Undo_Node* node = Project->UndoList; node; node = node->Next) ++n;
        return n;
    };
    for (const Case& c : {Case{false, 0, Bit(1) | Bit(2) | Bit(3), 0}, Case{true, 1, Bit(1) | Bit(3), 1}}) {
        SCOPED_TRACE(c.highlightTwo ? "layer 2 highlighted too" : "the current layer alone");
        Layer(2)->multiSelected = c.highlightTwo;
        const int before = steps();
        g_Printed.clear();
        EXPECT_TRUE(Run(328));
        EXPECT_TRUE(Printed(QORFormat(Lang.GetText(1349), 1, c.cleared)));
        for (uint32_t m : Masks(a)) EXPECT_EQ(m, c.mask);
        EXPECT_EQ(steps() - before, c.steps);
    }
}

TEST_F(LayerCommands, TheStateCyclesAndSpreadsToHighlightedLayers)
{
    AddGrid("A");
    EnableLayers(4);
    Project->ChangeLayer(1, false);
    Layer(2)->multiSelected = Layer(3)->multiSelected = true;
    auto states = [] {
        std::vector<std::string> s;
        for (int n = 1; n <= 4; ++n) s.push_back(Layer(n)->Locked ? "L" : Layer(n)->IsHidden() ? "H" : "V");
        return s;
    };
    EXPECT_TRUE(Run(342));
    EXPECT_EQ(states(), (std::vector<std::string>{"L", "L", "L", "V"}));
    EXPECT_TRUE(Run(342));
    EXPECT_EQ(states(), (std::vector<std::string>{"H", "H", "H", "V"}));
    EXPECT_TRUE(Run(342));
    EXPECT_EQ(states(), (std::vector<std::string>{"V", "V", "V", "V"}));

    // With "All Polygons" current every user layer takes the state, used or not.
    Project->ChangeLayer(0, false);
    EXPECT_TRUE(Run(342));
    for (int n = 1; n <= 29; ++n) EXPECT_TRUE(Layer(n)->Locked) << n;
}

TEST_F(LayerCommands, DisplayFlagsToggleLayerByLayerAndOverlaysPerViewport)
{
    AddGrid("A");
    EnableLayers(3);
    Layer(1)->DisplayFlags |= TKSN_Layer::Smooth;
    Layer(2)->DisplayFlags &= ~TKSN_Layer::Smooth;
    Layer(1)->multiSelected = Layer(2)->multiSelected = true;
    EXPECT_TRUE(Run(338, 1, int(TKSN_Layer::Smooth)));
    EXPECT_FALSE(Layer(1)->DisplayFlags & TKSN_Layer::Smooth);
    EXPECT_TRUE(Layer(2)->DisplayFlags & TKSN_Layer::Smooth);

    TKSN_Viewport* viewport = Project->GetCurrentViewport();
    ASSERT_NE(viewport, nullptr);
    const uint32_t before = viewport->layer.DisplayFlags;
    const std::string on = QORFormat("%s - %s", Lang.GetText(724), Lang.GetText(1463));
    const std::string off = QORFormat("%s - %s", Lang.GetText(724), Lang.GetText(1464));
    const bool wasOn = (before & TKSN_Layer::WireFrameOverlay) != 0;
    g_Printed.clear();
    EXPECT_TRUE(Run(339));
    EXPECT_TRUE(Run(339));
    ASSERT_EQ(g_Printed.size(), 2u);
    EXPECT_EQ(g_Printed[0], wasOn ? off : on);
    EXPECT_EQ(g_Printed[1], wasOn ? on : off);
    EXPECT_EQ(viewport->layer.DisplayFlags, before);
}

struct TBlackProvider : TScriptedProvider {
    bool PickColour(unsigned char rgb[3]) override
    {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return ConfirmColour;
    }
};

TEST_F(LayerCommands, ABlackLayerColourIsStoredWithAWarningAndACancelChangesNothing)
{
    AddGrid("A");
    EnableLayers(2);
    TBlackProvider black;
    OS.SetDialogProvider(&black);
    const float before[3] = {Layer(2)->Color[0], Layer(2)->Color[1], Layer(2)->Color[2]};
    black.ConfirmColour = false;
    EXPECT_TRUE(RunIndexed(344, 2));
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(Layer(2)->Color[c], before[c]);
    EXPECT_FALSE(Printed(Lang.GetText(1330)));

    black.ConfirmColour = true;
    EXPECT_TRUE(RunIndexed(344, 2));
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(Layer(2)->Color[c], 0.0f);
    EXPECT_TRUE(Printed(Lang.GetText(1330)));
    OS.SetDialogProvider(&Provider);
}

TEST_F(LayerCommands, CreatingALayerThroughTheRenameWindowTakesTheSelection)
{
    TKSN_Object* a = AddGrid("A");
    EnableLayers(1);
    App->selectionType = eSelectionType_Polygon;
    SelectPolygon(a, 2, 1.0f);
    EXPECT_TRUE(Run(318));
    EXPECT_STREQ(MainWindow->RenameWindow->NameField->EditField->GetText(), "New Layer");
    SetRenameText("Arms");
    PressRenameOk();
    Pump(1);
    ASSERT_TRUE(Layer(2)->IsEnabled());
    EXPECT_STREQ(Layer(2)->GetName(), "Arms");
    EXPECT_EQ(Project->CurrentLayerIndex, 2);
    EXPECT_TRUE(a->Mesh->Polygons[2].LayerFlags & Bit(2));
    EXPECT_TRUE(Printed(QORFormat(Lang.GetText(1337), "Arms")));
}

// "Layer Brush" from a layer's menu swaps the current tool itself, while the
// project's per-vertex culler may run on a worker and read the current tool.
// The swap stops the culler first, as every other tool change does, and the
// Layer Brush's activation runs it anew: no value of the old tool's run
// stays. With the Layer Brush already current nothing is swapped or stopped.
TEST_F(LayerCommands, TheLayerBrushTakesOverWithTheCullerStoppedAndRunAnew)
{
    TKSN_Mesh* mesh = AddGrid("A")->Mesh.get();
    EnableLayers(2);
    App->InitializeTools();
    ASSERT_NE(App->layerBrushTool, nullptr);
    Project->EffectiveCullingMethod = 3;
    constexpr float kOldRun = 0.5f;   // no run writes it
    for (const bool alreadyCurrent : {false, true}) {
        SCOPED_TRACE(alreadyCurrent ? "the Layer Brush is already current" : "another tool is current");
        App->currentTool = alreadyCurrent ? App->layerBrushTool : nullptr;
        Project->StartVertexCulling();
        Project->PolygonCuller->WaitForCompletion();
        ASSERT_TRUE(App->vertexCullingValid);
        std::fill(mesh->VertexCulledValues, mesh->VertexCulledValues + mesh->GetVCount(), kOldRun);

        EXPECT_TRUE(RunIndexed(322, 2));
        EXPECT_EQ(App->currentTool, App->layerBrushTool);
        EXPECT_EQ(Project->CurrentLayerIndex, 2);
        Project->PolygonCuller->WaitForCompletion();
        EXPECT_TRUE(App->vertexCullingValid);
        const int old = int(std::count(mesh->VertexCulledValues, mesh->VertexCulledValues + mesh->GetVCount(), kOldRun));
        EXPECT_EQ(old, alreadyCurrent ? mesh->GetVCount() : 0);
    }
}

TEST_F(LayerCommands, EveryIdRunsOnAnEmptyProjectAndOnAnObjectWithoutSelection)
{
    for (int round = 0; round < 2; ++round) {
        if (round == 1) AddGrid("A");
        for (int id = 315; id <= 348; ++id) {
            SCOPED_TRACE(testing::Message() << "round " << round << " id " << id);
            EXPECT_NO_THROW(RunIndexed(id, -1));
            EXPECT_NO_THROW(RunIndexed(id, 1));
            EXPECT_NO_THROW(Pump(1));
        }
    }
    EXPECT_FALSE(Run(315));
    EXPECT_FALSE(Run(348));
    EXPECT_TRUE(BoxShown("LayerDisplayMenu = NULL in eSetupLayerDisplayMenu"));
}

// Rename from the Layers menu opens on the first highlighted layer. A name
// another layer in use has, as it would be stored and in any letter case,
// is refused with the window left open for another try; the layer's own name
// and the name of a layer not in use are free.
TEST_F(LayerCommands, RenamingALayerRefusesANameAnotherLayerInUseHas)
{
    AddGrid("A");
    EnableLayers(3);
    struct TCase {
        const char* typed;
        bool taken;
    };
    const TCase cases[] = {
        {"l1", true},     {" L3 ", true},   {"all polygons", true}, {"L1:", false},
        {"L4", false},    {"l2", false},    {"L2", false},          {"Arms", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.typed);
        Layer(2)->SetName("L2");
        Layer(2)->multiSelected = true;
        Provider.Boxes.clear();
        EXPECT_TRUE(Run(317));
        ASSERT_TRUE(MainWindow->RenameWindow->Shown);
        EXPECT_STREQ(MainWindow->RenameWindow->NameField->EditField->GetText(), "L2");
        SetRenameText(c.typed);
        PressRenameOk();
        Pump(1);
        EXPECT_EQ(bool(MainWindow->RenameWindow->Shown), c.taken);
        EXPECT_EQ(BoxShown(QORFormat(Lang.GetText(1215), c.typed)), c.taken);
        EXPECT_STREQ(Layer(2)->GetName(), c.taken ? "L2" : KSN_StoredName(c.typed).c_str());
        if (c.taken) MainWindow->RenameWindow->Cancel();
        EXPECT_STREQ(Layer(1)->GetName(), "L1");
        EXPECT_STREQ(Layer(3)->GetName(), "L3");
    }
}

// Undo of a step that deletes or creates layers puts back the current layer
// and the highlighted ones with the layers; Redo gives those of after.
TEST_F(LayerCommands, UndoAndRedoOfDeletingOrCreatingLayersGiveBackTheCurrentLayer)
{
    struct TCase {
        const char* name;
        int command;
        int current;
        int highlighted;
    };
    for (const TCase& c : {TCase{"delete the current and a highlighted layer", 321, 3, 5},
                           TCase{"delete the current layer", 321, 1, 0},
                           TCase{"create a layer", 316, 2, 4}}) {
        SCOPED_TRACE(c.name);
        Project->Objects->Empty();
        Project->SetCurrentObject(nullptr);
        AddGrid("A");
        EnableLayers(5);
        for (int n = 0; n <= 29; ++n) Layer(n)->multiSelected = false;
        Project->ChangeLayer(c.current, false);
        if (c.highlighted) Layer(c.highlighted)->multiSelected = true;
        auto state = [] {
            std::string s = std::to_string(Project->CurrentLayerIndex);
            for (int n = 0; n <= 29; ++n)
                if (Layer(n)->IsEnabled())
                    s += std::string(" ") + Layer(n)->GetName() + (Layer(n)->multiSelected ? "*" : "");
            return s;
        };
        const std::string before = state();
        SetRenameText("Arms");
        ++App->frameCounter;
        ASSERT_TRUE(Run(c.command));
        const std::string after = state();
        ASSERT_NE(after, before);
        ++App->frameCounter;
        Project->Undo();
        EXPECT_EQ(state(), before);
        EXPECT_EQ(Project->GetCurrentLayer(), Layer(c.current));
        ++App->frameCounter;
        Project->Redo();
        EXPECT_EQ(state(), after);
        Pump(1);
    }
}

// The layer edits that are steps of their own, with Undo and Redo between:
// the steps on the list, and the layers as each step left them.
class LayerEditSteps : public LayerCommands {
protected:
    void SetUp() override
    {
        LayerCommands::SetUp();
        AddGrid("A");
        EnableLayers(3);
    }
    // One step per frame, as the program records them.
    static void Undo()
    {
        ++App->frameCounter;
        Project->Undo();
        Pump(1);
    }
    static void Redo()
    {
        ++App->frameCounter;
        Project->Redo();
        Pump(1);
    }
    static std::string Names()
    {
        std::string s;
        for (int n = 1; n <= 3; ++n) s += std::string(n > 1 ? " " : "") + Layer(n)->GetName();
        return s;
    }
    // Layer 2 renamed as its row's menu does (Rename on the highlighted
    // layer, the name typed in the window, OK) or as a name field does (345
    // with the field as owner, the layer by its index).
    void Rename(bool fromField, const char* typed)
    {
        ++App->frameCounter;
        for (int n = 1; n <= 3; ++n) Layer(n)->multiSelected = n == 2;
        Provider.Boxes.clear();
        if (fromField) {
            Field.SetText(typed);
            RunIndexed(345, 2, 0, nullptr, Field.GetID());
            return;
        }
        ASSERT_TRUE(Run(317));
        ASSERT_TRUE(MainWindow->RenameWindow->Shown);
        SetRenameText(typed);
        PressRenameOk();
        Pump(1);
        if (MainWindow->RenameWindow->Shown) MainWindow->RenameWindow->Cancel();
    }
    TGui_EditField Field;
};

// A new name is one step that Undo takes back and Redo makes again, from the
// rename window as from a name field; the name the layer has records nothing
// and leaves Redo, and the same name in other letters is a new name.
TEST_F(LayerEditSteps, RenamingALayerIsAStepAndItsOwnNameRecordsNothing)
{
    for (const bool fromField : {false, true}) {
        SCOPED_TRACE(fromField ? "name field (345)" : "rename window (317)");
        EnableLayers(3);
        Project->EmptyUndoStack();
        Project->EmptyRedoStack();
        Rename(fromField, "Arms");
        EXPECT_EQ(Names(), "L1 Arms L3");
        EXPECT_EQ(UndoNodes(), 1);
        Undo();
        EXPECT_EQ(Names(), "L1 L2 L3");
        Redo();
        EXPECT_EQ(Names(), "L1 Arms L3");
        Undo();
        Rename(fromField, "L2");
        EXPECT_EQ(UndoNodes(), 0) << "its own name: no step";
        EXPECT_NE(Project->RedoList, nullptr) << "and Redo is kept";
        Redo();
        Rename(fromField, "ARMS");
        EXPECT_EQ(Names(), "L1 ARMS L3");
        EXPECT_EQ(UndoNodes(), 2) << "other letters are another name";
        Undo();
        EXPECT_EQ(Names(), "L1 Arms L3");
    }
}

// The name field refuses what the rename window refuses, with the same
// message: a blank name and the name of another layer in use, as it would be
// stored and in any letter case. The layer keeps its name, the field shows
// it again and nothing is recorded. The layer's own name in other letters and
// the name of a layer not in use are free.
TEST_F(LayerEditSteps, TheNameFieldRefusesWhatTheRenameWindowRefuses)
{
    struct TCase {
        const char* typed;
        const char* refusal;   // null: taken
    };
    const std::string blank = "Please enter a name.";
    const TCase cases[] = {{"", blank.c_str()},  {"   ", blank.c_str()}, {"l1", nullptr},  {" L3 ", nullptr},
                           {"all polygons", nullptr}, {"l2", ""},          {"L4", ""},       {"L1:", ""}};
    for (const bool fromField : {false, true})
        for (const TCase& c : cases) {
            SCOPED_TRACE(testing::Message() << (fromField ? "name field " : "rename window ") << '"' << c.typed << '"');
            EnableLayers(3);
            Project->EmptyUndoStack();
            Rename(fromField, c.typed);
            const bool refused = !c.refusal || c.refusal[0];
            const std::string message = c.refusal ? c.refusal : QORFormat(Lang.GetText(1215), c.typed);
            EXPECT_EQ(BoxShown(message), refused);
            EXPECT_EQ(Provider.Boxes.size(), refused ? 1u : 0u);
            EXPECT_STREQ(Layer(2)->GetName(), refused ? "L2" : KSN_StoredName(c.typed).c_str());
            EXPECT_EQ(UndoNodes(), refused ? 0 : 1);
            if (fromField) {
                EXPECT_STREQ(Field.GetText(), refused ? "L2" : c.typed);
            }
        }
}

// Hidden toggled on a layer hides its polygons; Undo shows them again and
// Redo hides them, each time with the layer's state.
TEST_F(LayerEditSteps, HidingALayerIsAStep)
{
    TKSN_Mesh* mesh = Project->GetPolyMesh();
    mesh->Polygons[4].LayerFlags = Bit(2);
    auto hidden = [&] { return (mesh->PolygonFlags[4] & QORPoly_Hidden) != 0; };
    ++App->frameCounter;
    EXPECT_TRUE(RunIndexed(343, 2));
    EXPECT_TRUE(Layer(2)->IsHidden());
    EXPECT_TRUE(hidden());
    EXPECT_EQ(UndoNodes(), 1);
    Undo();
    EXPECT_FALSE(Layer(2)->IsHidden());
    EXPECT_FALSE(hidden());
    Redo();
    EXPECT_TRUE(Layer(2)->IsHidden());
    EXPECT_TRUE(hidden());
    ++App->frameCounter;
    EXPECT_TRUE(RunIndexed(343, 2));
    EXPECT_FALSE(hidden());
    EXPECT_EQ(UndoNodes(), 2) << "shown again: a step too";
}

// A display flag toggled on a polygon layer, or on each highlighted one, is
// one step; with no bit or no layer to toggle nothing changes and nothing is
// recorded. A viewport's own display layer is a setting of the view, as its
// overlay keys are: toggled, with no step.
TEST_F(LayerEditSteps, DisplayFlagsOfPolygonLayersAreAStep)
{
    TKSN_Viewport* viewport = Project->GetCurrentViewport();
    ASSERT_NE(viewport, nullptr);
    enum class TOwner { None, Layer2, Viewport };
    struct TCase {
        const char* name;
        TOwner owner;
        uint32_t bits;
        int highlighted;   // layers 1..n
        uint32_t flags2;   // layer 2's Smooth and Filter after
        int steps;
    };
    const uint32_t sf = TKSN_Layer::Smooth | TKSN_Layer::Filter;
    const TCase cases[] = {
        {"the layer itself", TOwner::Layer2, TKSN_Layer::Smooth, 0, TKSN_Layer::Smooth, 1},
        {"two highlighted layers", TOwner::None, sf, 2, sf, 1},
        {"one highlighted layer", TOwner::None, TKSN_Layer::Filter, 1, 0, 1},
        {"no highlighted layer", TOwner::None, TKSN_Layer::Smooth, 0, 0, 0},
        {"no bit", TOwner::Layer2, 0, 2, 0, 0},
        {"a viewport's display layer", TOwner::Viewport, TKSN_Layer::Smooth, 0, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Project->EmptyUndoStack();
        for (int n = 1; n <= 3; ++n) {
            Layer(n)->DisplayFlags &= ~sf;
            Layer(n)->multiSelected = n <= c.highlighted;
        }
        viewport->layer.DisplayFlags &= ~TKSN_Layer::Smooth;
        const uint32_t owner = c.owner == TOwner::Layer2     ? Layer(2)->GetID()
                               : c.owner == TOwner::Viewport ? viewport->layer.GetID()
                                                             : 0;
        TQOREvent e(KestruneEvents_CommandCB, owner, 338);
        e.intParameters[0] = int(c.bits);
        e.intParameters[1] = c.owner == TOwner::None ? 0 : 1;
        ++App->frameCounter;
        EXPECT_TRUE(QORProcessEventNow(&e));
        EXPECT_EQ(Layer(2)->DisplayFlags & sf, c.flags2);
        EXPECT_EQ(Layer(1)->DisplayFlags & sf, c.highlighted >= 1 && c.bits ? c.bits : 0u);
        EXPECT_EQ(viewport->layer.DisplayFlags & TKSN_Layer::Smooth,
                  c.owner == TOwner::Viewport ? uint32_t(TKSN_Layer::Smooth) : 0u);
        EXPECT_EQ(UndoNodes(), c.steps);
        if (!c.steps) continue;
        Undo();
        for (int n = 1; n <= 3; ++n) EXPECT_EQ(Layer(n)->DisplayFlags & sf, 0u) << n;
        Redo();
        EXPECT_EQ(Layer(2)->DisplayFlags & sf, c.flags2);
    }
}

// Undo of Layers to Polygon Groups gives the groups back highlighted as they
// were, and Redo as they were after.
TEST_F(LayerEditSteps, UndoOfLayersToPolygonGroupsGivesBackTheHighlight)
{
    TKSN_Mesh* mesh = Project->GetPolyMesh();
    mesh->Groups2 = new TQORGroup2List();
    for (const char* name : {"Body", "Head"}) {
        auto* group = new TQORGroup2();
        group->SetName("%s", name);
        group->Index = mesh->Groups2->GetItemCount();
        mesh->Groups2->AddItem(group);
    }
    mesh->Polygons[4].LayerFlags = Bit(1);
    Layer(1)->multiSelected = true;
    auto highlights = [&] {
        std::string s;
        for (int i = 0; i < mesh->Groups2->GetItemCount(); ++i) {
            const TKSN_Thingy* group = mesh->Groups2->GetItem(i);
            s += std::string(group->GetName()) + (group->multiSelected ? "* " : " ");
        }
        return s;
    };
    mesh->Groups2->GetItem(1)->multiSelected = true;
    const std::string before = highlights();
    ++App->frameCounter;
    ASSERT_TRUE(Run(320));
    mesh->Groups2->GetItem(2)->multiSelected = true;
    const std::string after = highlights();
    EXPECT_EQ(after, "Body Head* L1* ");
    Undo();
    EXPECT_EQ(highlights(), before);
    Redo();
    EXPECT_EQ(highlights(), after);
}

} // namespace
