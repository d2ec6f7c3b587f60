// Undo in the real program, driven at window pixels as a user drives it:
// what a step gives back shows in the panels too.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaUndoSeams : public KestruneVessunaRun {
protected:
    TScriptRun Script(const std::string& script) { return ReadScriptRun(KestruneVessunaRun::Script(script)); }
};

// The Manager tab's title in the side column's tab bar.
const std::string ManagerTab = "p:873,42;r:873,42;";

// The object rows that count the expanded ball's vertices, polygons and
// texture vertices, as the report lists them.
std::string Counts(const TReport& report)
{
    const size_t from = report.TreeRows.find("[2:Vertices - ");
    const size_t to = report.TreeRows.find("[3:", from);
    return from == std::string::npos || to == std::string::npos ? "" : report.TreeRows.substr(from, to - from);
}

} // namespace

// The ball expanded in the Manager shows its counts; a box selection
// subdivided on the Model tab (Shift+Alt+D) raises them, and Edit > Undo,
// clicked in the menu, puts the Manager's counts back with the geometry.
TEST_F(KestruneVessunaUndoSeams, UndoingASubdivisionPutsTheManagersCountsBack)
{
    const std::string script =
        ManagerTab + "click:Ball@-6,6;wait:300;report;usetool:Box Select;vp:-0.3,0.1;vm:0,0.2;vm:0.3,0.4;"
                     "vr:0.3,0.4;click:Mo[u]d[/u]el;wait:300;K:sa:d;wait:500;" +
        ManagerTab + "wait:300;report;click:[u]E[/u]dit;wait:300;click:[u]U[/u]ndo;wait:500;" + ManagerTab +
        "wait:300;report;quit";
    const TScriptRun run = Script(script);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Reports.size(), 3u);
    const std::string before = Counts(run.Reports[0]), subdivided = Counts(run.Reports[1]),
                      undone = Counts(run.Reports[2]);
    EXPECT_EQ(before, "[2:Vertices - 3,458] [2:Polygons - 3,456] [2:UVs - 3,750] ");
    EXPECT_NE(subdivided, before) << "the subdivision changed the counts";
    EXPECT_FALSE(subdivided.empty());
    EXPECT_EQ(undone, before) << "Undo gives back the counts of before";
    EXPECT_EQ(run.Reports[2].Objects, run.Reports[0].Objects);
}

namespace {

// What one probe of the session read: the undo and redo steps, the exact
// prints of the ball (resolved shape and model) and the map's checksum.
struct TProbe {
    TMesh Steps;
    std::string Shape, Model, Map;
};

// "report;modelprint;mapsum;mesh" as a probe, read back in order.
const std::string Probe = "report;modelprint;mapsum;mesh;";

std::vector<TProbe> Probes(const std::string& output)
{
    std::vector<TProbe> probes;
    const std::vector<std::string> shapes = LinesAfter(output, "KSN_TEST_FINGERPRINT ");
    const std::vector<std::string> models = LinesAfter(output, "KSN_TEST_MODELPRINT ");
    const std::vector<std::string> maps = LinesAfter(output, "KSN_TEST_MAP ");
    const std::vector<TMesh> steps = Meshes(output);
    for (size_t i = 0; i < steps.size() && i < shapes.size() && i < models.size() && i < maps.size(); ++i)
        probes.push_back({steps[i], shapes[i], models[i], maps[i]});
    return probes;
}

struct TEdit {
    const char* Name;
    std::string Setup;   // choosing the tool or tab: no step of its own
    std::string Edit;
    bool Redone;         // a modelling step cannot be redone
};

} // namespace

// One session of edits of many kinds, each from its own tool or menu: after
// each, Edit > Undo gives back exactly the ball and the map of before and
// Edit > Redo the edit again (a modelling step has no redo). Then Undo
// takes the whole session back to the start and Redo brings back everything
// up to the modelling step.
TEST_F(KestruneVessunaUndoSeams, EveryEditOfASessionIsUndoneAndRedoneExactly)
{
    const TScriptRun layout = Script("report;swatch;quit");
    ASSERT_EQ(layout.Reports.size(), 1u) << layout.Run.output;
    const TBallPoints ball(layout.Reports[0].Viewport);
    ASSERT_GT(ball.Unit, 200) << layout.Run.output;
    const std::vector<std::string> swatches = LinesAfter(layout.Run.output, "KSN_TEST_SWATCH ");
    ASSERT_EQ(swatches.size(), 1u) << layout.Run.output;
    TNodeRect swatch;
    std::istringstream(swatches[0]) >> swatch.x >> swatch.y >> swatch.w >> swatch.h;
    auto stroke = [&](double y) {
        std::string steps = "p:" + ball.At(-0.15, y) + ";";
        for (int i = 1; i <= 6; ++i) steps += "m:" + ball.At(-0.15 + 0.05 * i, y + 0.005 * i) + ";";
        return steps + "wait:150;r:" + ball.At(0.15, y + 0.03) + ";wait:500;";
    };
    auto menu = [](const std::string& item) { return "click:[u]E[/u]dit;wait:300;click:" + item + ";wait:300;"; };
    auto selectMenu = [](const std::string& item) {
        return "click:[u]E[/u]dit;wait:300;hover:[u]S[/u]elect...;wait:400;click:" + item + ";wait:300;";
    };
    const std::string box = "p:" + ball.At(-0.2, -0.15) + ";m:" + ball.At(0, -0.05) + ";m:" + ball.At(0.2, 0.05) +
                            ";r:" + ball.At(0.2, 0.05) + ";wait:300;";
    const std::vector<TEdit> edits = {
        {"box selection", "toolbutton:Box Select;wait:200;", box, true},
        {"Grow", "", selectMenu("Grow"), true},
        {"Hide Selected Surface", "", menu("[u]H[/u]ide Selected Surface"), true},
        {"Unhide All", "", menu("U[u]n[/u]hide All"), true},
        {"chisel stroke", "click:[u]M[/u]orph;wait:300;toolbutton:Bulge Chisel;wait:200;", stroke(0.1), true},
        {"Select All", "", selectMenu("Select All"), true},
        {"hammer drag", "toolbutton:Move Hammer;wait:200;", stroke(0.0), true},
        {"paint stroke",
         "click:[u]P[/u]aint;wait:300;toolbutton:Paint Brush;wait:200;colour:255,0,0;p:" + swatch.Centre() +
             ";r:" + swatch.Centre() + ";wait:200;",
         stroke(-0.1), true},
        {"subdivision", "click:Mo[u]d[/u]el;wait:300;", "K:sa:d;wait:500;", false},
    };
    // With nothing to redo the Redo item is disabled, and a click on it
    // leaves the menu open: the menu is read and closed with a click on the
    // message panel instead.
    const std::string noRedo = "click:[u]E[/u]dit;wait:300;widget:[u]R[/u]edo;p:300,760;r:300,760;wait:300;";
    std::string script;
    for (const TEdit& e : edits)
        script += e.Setup + Probe + e.Edit + Probe + menu("[u]U[/u]ndo") + Probe +
                  (e.Redone ? menu("[u]R[/u]edo") : noRedo) + Probe;
    // The steps left once the modelling step is undone: one per other edit.
    const int steps = int(edits.size()) - 1;
    for (int i = 0; i < steps; ++i) script += menu("[u]U[/u]ndo");
    script += Probe;
    for (int i = 0; i < steps; ++i) script += menu("[u]R[/u]edo");
    script += Probe + "quit";
    const TScriptRun run = Script(script);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TProbe> p = Probes(run.Run.output);
    ASSERT_EQ(p.size(), 4 * edits.size() + 2);
    for (size_t i = 0; i < edits.size(); ++i) {
        SCOPED_TRACE(edits[i].Name);
        const TProbe &before = p[4 * i], &after = p[4 * i + 1], &undone = p[4 * i + 2], &redone = p[4 * i + 3];
        EXPECT_EQ(after.Steps.Undo, before.Steps.Undo + 1) << "one step";
        EXPECT_TRUE(after.Shape != before.Shape || after.Model != before.Model || after.Map != before.Map)
            << "the edit changed something";
        EXPECT_EQ(undone.Shape, before.Shape);
        EXPECT_EQ(undone.Model, before.Model);
        EXPECT_EQ(undone.Map, before.Map);
        const TProbe& expected = edits[i].Redone ? after : before;
        EXPECT_EQ(redone.Shape, expected.Shape);
        EXPECT_EQ(redone.Model, expected.Model);
        EXPECT_EQ(redone.Map, expected.Map);
        EXPECT_EQ(redone.Steps.Redo, 0);
    }
    const TProbe &start = p[0], &allUndone = p[4 * edits.size()], &allRedone = p[4 * edits.size() + 1];
    EXPECT_EQ(allUndone.Steps.Undo, 0);
    EXPECT_EQ(allUndone.Model, start.Model) << "the whole session taken back";
    EXPECT_EQ(allUndone.Map, start.Map);
    const TProbe& beforeModelling = p[4 * (edits.size() - 1)];
    EXPECT_EQ(allRedone.Model, beforeModelling.Model) << "everything up to the modelling step again";
    EXPECT_EQ(allRedone.Map, beforeModelling.Map);
    EXPECT_EQ(allRedone.Steps.Undo, steps);
    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_WIDGET [u]R[/u]edo "), std::vector<std::string>{"1 0 0"})
        << "Redo disabled after the modelling step's undo";
}

// An imported box is the current object. A box selection over the whole view
// records a step on the ball and on the box; Edit > Undo takes it back and the
// box stays current (the Manager, the caption and the next tool still act on
// it), not the project's first object.
TEST_F(KestruneVessunaUndoSeams, UndoingASelectionOfTwoObjectsKeepsTheCurrentObject)
{
    const fs::path box = WriteTwoGroupBox(root);
    const std::string script = "f:" + box.string() +
                               ";c:404;click:Ok;wait:500;report;meshcheck;usetool:Box Select;vp:-0.95,-0.95;"
                               "vm:0,0;vm:0.95,0.95;vr:0.95,0.95;wait:300;report;meshcheck;"
                               "click:[u]E[/u]dit;wait:300;click:[u]U[/u]ndo;wait:500;report;meshcheck;quit";
    const TScriptRun run = Script(script);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Reports.size(), 3u);
    for (const TReport& report : run.Reports) EXPECT_EQ(report.Current.rfind("[Box.obj]", 0), 0u) << report.Current;
    // The box's selected vertices and polygons.
    std::vector<std::string> selected;
    for (const std::string& line : LinesAfter(run.Run.output, "KSN_TEST_MESHCHECK "))
        selected.push_back(line.substr(line.find("selected")));
    ASSERT_EQ(selected.size(), 3u);
    EXPECT_EQ(selected[0], "selected 0 0");
    EXPECT_NE(selected[1], selected[0]) << "the box selection took the box's front";
    EXPECT_EQ(selected[2], selected[0]) << "Undo gave the selection back";
}
