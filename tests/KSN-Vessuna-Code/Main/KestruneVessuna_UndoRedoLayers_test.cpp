// Polygon layers made, deleted and switched between visible, locked and
// hidden in the layer window of the running program, with the pointer at
// window pixels; Edit > Undo and Edit > Redo give back the layers' slots,
// their polygons, the polygons' hidden and locked marks and the selection
// exactly, step by step and all at once.
#include "KestruneVessuna_Run.h"

namespace {

std::string Click(int x, int y) { return "p:" + At(x, y) + ";r:" + At(x, y) + ";"; }
std::string RightClick(int x, int y) { return "P:" + At(x, y) + ";R:" + At(x, y) + ";"; }

// A closed panel's toggle: 12 x 12 at its title's right end.
std::string ClickToggle(const TNodeRect& panel) { return Click(panel.x + panel.w - 8, panel.y + 7); }

// The panel's rows start below its 16-pixel title band and are 22 high; row
// 0 is "All Polygons", row n the user layer n.
constexpr int TitleBand = 16, RowHeight = 22;
int RowMiddle(const TNodeRect& panel, int row) { return panel.y + TitleBand + row * RowHeight + RowHeight / 2; }

// The layer flashes in its colour for a moment after each change.
const std::string Settle = "wait:1200;";

const std::string UndoStep = EditMenu("[u]U[/u]ndo") + Settle;
const std::string RedoStep = EditMenu("[u]R[/u]edo") + Settle;

// What one probe read: the enabled layers with their names and polygon
// counts, every polygon's layer bits, its hidden and locked marks, the
// vertices' selection weights and flags, how many vertices and polygons are
// selected, and the undo and redo steps.
const std::string Probe = "layers;layermasks;weights;meshcheck;mesh;";

struct TLayerProbe {
    std::string Layers, Masks, States, Weights, VertexFlags, Selected;
    TMesh Steps;
    bool operator==(const TLayerProbe& o) const
    {
        return Layers == o.Layers && Masks == o.Masks && States == o.States && Weights == o.Weights &&
               VertexFlags == o.VertexFlags && Selected == o.Selected;
    }
};

std::vector<TLayerProbe> LayerProbes(const std::string& output)
{
    // The layers alone; which one is current has a test of its own
    // (UndoingADeletionMakesTheDeletedLayerCurrentAgain).
    std::vector<std::string> layers = LinesAfter(output, "KSN_TEST_LAYERS");
    for (std::string& line : layers) line = line.substr(0, line.find(" current "));
    const std::vector<std::string> masks = LinesAfter(output, "KSN_TEST_LAYERMASKS ");
    const std::vector<std::string> states = LinesAfter(output, "KSN_TEST_POLYSTATE ");
    const std::vector<std::string> weights = LinesAfter(output, "KSN_TEST_WEIGHTS ");
    const std::vector<std::string> flags = LinesAfter(output, "KSN_TEST_VERTEXFLAGS ");
    std::vector<std::string> selected = LinesAfter(output, "KSN_TEST_MESHCHECK ");
    for (std::string& line : selected) line = line.substr(line.find("selected"));
    const std::vector<TMesh> steps = Meshes(output);
    std::vector<TLayerProbe> probes;
    for (size_t i = 0; i < layers.size() && i < masks.size() && i < states.size() && i < weights.size() &&
                       i < flags.size() && i < selected.size() && i < steps.size();
         ++i)
        probes.push_back({layers[i], masks[i], states[i], weights[i], flags[i], selected[i], steps[i]});
    return probes;
}

// The first differing part of two probes, for the failure message.
std::string Difference(const TLayerProbe& a, const TLayerProbe& b)
{
    if (a.Layers != b.Layers) return "layers: " + a.Layers + " / " + b.Layers;
    if (a.Masks != b.Masks) return "layer bits differ";
    if (a.States != b.States) return "hidden and locked marks differ";
    if (a.Weights != b.Weights) return "selection weights differ";
    if (a.VertexFlags != b.VertexFlags) return "vertex flags differ";
    if (a.Selected != b.Selected) return a.Selected + " / " + b.Selected;
    return "";
}

class KestruneVessunaUndoRedoLayers : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        const TScriptRun layout = ReadScriptRun(Script("node:Display Groups;quit"));
        ASSERT_EQ(layout.Run.status, 0) << layout.Run.output;
        ASSERT_TRUE(layout.Nodes.count("Display Groups")) << layout.Run.output;
        Groups = layout.Nodes.at("Display Groups");
    }

    // A new layer from the menu of row row, holding what is selected.
    std::string NewLayer(int row) const
    {
        return RightClick(Groups.x + 100, RowMiddle(Groups, row)) +
               "wait:300;click:Create New Layer...;wait:300;click:Ok;" + Settle;
    }
    // The row clicked first: it alone is highlighted, so it alone goes.
    std::string DeleteLayer(int row) const
    {
        return Click(Groups.x + 100, RowMiddle(Groups, row)) + "wait:300;" +
               RightClick(Groups.x + 100, RowMiddle(Groups, row)) + "wait:300;click:Delete Layer(s);" + Settle;
    }
    // The row's state button: visible, locked, hidden, visible again.
    std::string StateButton(int row) const { return Click(Groups.x + 14, RowMiddle(Groups, row)) + Settle; }

    TNodeRect Groups;
};

} // namespace

// Two layers from two selections, the first deleted (the second moves into
// its slot with its polygons) and a new one made in the freed slot from the
// selection that is left (a selection made by the script is no step). Each
// step undone gives back the layers of before; the three redone give back
// the newest layers, slot by slot, with the same polygons in each.
TEST_F(KestruneVessunaUndoRedoLayers, DeletingALayerAndMakingAnotherAreUndoneAndRedoneSlotBySlot)
{
    std::string script = ClickToggle(Groups) + "selecty:0.3;" + NewLayer(0) + "selecty:-0.2;" + NewLayer(0) + Probe;
    script += DeleteLayer(1) + Probe;
    script += NewLayer(0) + Probe;
    for (int i = 0; i < 3; ++i) script += UndoStep + Probe;
    for (int i = 0; i < 3; ++i) script += RedoStep + Probe;
    script += "quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TLayerProbe> p = LayerProbes(run.Run.output);
    ASSERT_EQ(p.size(), 9u);
    const TLayerProbe &two = p[0], &deleted = p[1], &newest = p[2];
    EXPECT_NE(two.Layers.find("[1:New Layer:"), std::string::npos) << two.Layers;
    EXPECT_NE(two.Layers.find("[2:"), std::string::npos) << two.Layers;
    EXPECT_EQ(deleted.Layers.find("[2:"), std::string::npos) << "the second layer moved down: " << deleted.Layers;
    EXPECT_NE(newest.Layers.find("[2:"), std::string::npos) << newest.Layers;
    EXPECT_EQ(deleted.Steps.Undo, two.Steps.Undo + 1) << "deleting is one step";
    EXPECT_EQ(newest.Steps.Undo, deleted.Steps.Undo + 1);

    // Undone: newest -> deleted -> two -> the ball with no layer.
    EXPECT_TRUE(p[3] == deleted) << Difference(p[3], deleted);
    EXPECT_TRUE(p[4] == two) << Difference(p[4], two);
    EXPECT_EQ(p[5].Layers.find("[2:"), std::string::npos) << "the first layer alone: " << p[5].Layers;
    EXPECT_EQ(p[5].Steps.Redo, 3);
    // Redone: back to the newest layers.
    EXPECT_TRUE(p[6] == two) << Difference(p[6], two);
    EXPECT_TRUE(p[7] == deleted) << Difference(p[7], deleted);
    EXPECT_TRUE(p[8] == newest) << Difference(p[8], newest);
    EXPECT_EQ(p[8].Steps.Redo, 0);
}

// A layer holding the upper half of a selected ball, cycled by its state
// button to locked (its vertices lose their selection), hidden and visible
// again. After each press Undo gives back the layer's state, the polygons'
// marks and the selection weights of before, and Redo those of after.
TEST_F(KestruneVessunaUndoRedoLayers, EveryPressOfTheStateButtonIsUndoneAndRedoneWithTheSelection)
{
    std::string script = ClickToggle(Groups) + "selecty:0;" + NewLayer(0) + "selecty:-0.5;" + Probe;
    for (int press = 0; press < 3; ++press) script += StateButton(1) + Probe + UndoStep + Probe + RedoStep + Probe;
    script += "quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TLayerProbe> p = LayerProbes(run.Run.output);
    ASSERT_EQ(p.size(), 10u);
    const char* const names[] = {"locked", "hidden", "visible"};
    for (int press = 0; press < 3; ++press) {
        SCOPED_TRACE(names[press]);
        const TLayerProbe &before = p[size_t(3 * press)], &after = p[size_t(3 * press + 1)],
                          &undone = p[size_t(3 * press + 2)], &redone = p[size_t(3 * press + 3)];
        EXPECT_EQ(after.Steps.Undo, before.Steps.Undo + 1) << "one step";
        EXPECT_NE(after.States, before.States) << "the press changed the polygons' marks";
        EXPECT_TRUE(undone == before) << Difference(undone, before);
        EXPECT_TRUE(redone == after) << Difference(redone, after);
    }
    // Locking took the selection off the layer's vertices.
    EXPECT_NE(p[1].Weights, p[0].Weights);
    EXPECT_NE(p[1].States.find('l'), std::string::npos);
    EXPECT_NE(p[4].States.find('h'), std::string::npos);
    EXPECT_TRUE(p[7].States == p[0].States) << "visible again";
}

// The layer the user worked on is current again once its deletion is undone
// (not "All Polygons", which the deletion left current); Redo leaves "All
// Polygons" current again.
TEST_F(KestruneVessunaUndoRedoLayers, UndoingADeletionMakesTheDeletedLayerCurrentAgain)
{
    std::string script = ClickToggle(Groups) + NewLayer(0) + NewLayer(0) + "layers;";
    script += DeleteLayer(1) + "layers;" + UndoStep + "layers;" + RedoStep + "layers;" + UndoStep + "layers;";
    script += "quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<std::string> layers = LinesAfter(run.Run.output, "KSN_TEST_LAYERS");
    ASSERT_EQ(layers.size(), 5u);
    const auto current = [](const std::string& line) { return line.substr(line.find(" current ") + 9); };
    const auto slots = [](const std::string& line) { return line.substr(0, line.find(" current ")); };
    EXPECT_EQ(current(layers[0]), "2") << "the newest layer is current";
    EXPECT_EQ(current(layers[1]), "0") << "deleting leaves All Polygons current";
    EXPECT_EQ(slots(layers[2]), slots(layers[0]));
    EXPECT_EQ(current(layers[2]), "1") << "the deleted layer, clicked before, is current again";
    EXPECT_EQ(slots(layers[3]), slots(layers[1]));
    EXPECT_EQ(current(layers[3]), "0");
    EXPECT_EQ(current(layers[4]), "1");
}
