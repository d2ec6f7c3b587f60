// Selection presets and their folders in the real program, reached as a user
// reaches them: Edit > Select..., the Manager's rows and their right-click
// menu. A preset stored before a modelling edit and written as a selection
// set right after it, a preset over two objects that outlives one of them,
// folders nested and folders of the same name through saving and reopening,
// presets applied together and duplicated, where new presets and folders go,
// the commands that refuse, ask or check a name, and Swap Left and Right.
#include "KestruneVessuna_Run.h"

namespace {

std::string SelectMenu(const std::string& item)
{
    return "click:[u]E[/u]dit;wait:300;hover:[u]S[/u]elect...;wait:400;click:" + item + ";wait:300;";
}
const std::string Undo = EditMenu("[u]U[/u]ndo"), Redo = EditMenu("[u]R[/u]edo");
const std::string Manager = "click:Manager;wait:300;";

// The preset dialog (or the folder dialog) answered with a name.
std::string Store(const std::string& name) { return SelectMenu("Create Selection Preset...") + "k:" + name + ";click:Ok;wait:300;"; }
std::string Folder(const std::string& name) { return SelectMenu("Create Selection Folder...") + "k:" + name + ";click:Ok;wait:300;"; }

// Box Select drags over two parts of the ball that share no vertex, in the
// first viewport's -1..1 coordinates.
const std::string BoxTool = "toolbutton:Box Select;wait:200;";
const std::string Upper = "vp:-0.5,0.5;vm:-0.4,0.4;vm:-0.3,0.3;vr:-0.3,0.3;";
const std::string Lower = "vp:0.2,-0.1;vm:0.3,-0.2;vm:0.4,-0.3;vr:0.4,-0.3;";

std::string SaveAs(const fs::path& path)
{
    return "f:" + path.string() + ";click:[u]F[/u]ile;wait:300;click:Save Project [u]A[/u]s...;wait:500;";
}
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// "selected V" of every "meshcheck" step: the current object's vertices weighing more than a half.
std::vector<int> SelectedVertices(const std::string& output)
{
    std::vector<int> counts;
    for (const TMeshCheck& c : MeshChecks(output)) counts.push_back(c.SelectedVertices);
    return counts;
}

// Everything the message panel showed in a report, its wrapped lines joined.
std::string Panel(const TReport& r)
{
    std::string panel;
    for (const std::string& line : r.Messages) panel += line;
    return panel;
}

class KestruneVessunaSelectionPresetSeams : public KestruneVessunaRun {
protected:
    TScriptRun Session(const std::string& script, const std::string& arguments = "")
    {
        TScriptRun run = ReadScriptRun(Script(script + "quit", arguments));
        ExpectEveryClickFound(run.Run);
        return run;
    }
};

} // namespace

// A preset stored, then Extrude adding vertices elsewhere, and the selection
// set written at once: the set carried the preset with the vertex count of
// before the edit under the count line of after it, so reading it back said
// the selection "holds damaged data" and selected nothing. The set now holds
// the preset in the new numbering: read back (replacing the presets), a
// double click on it selects exactly what the stored preset selects, also in
// the project saved then and opened again.
TEST_F(KestruneVessunaSelectionPresetSeams, APresetWrittenAsASetRightAfterAModellingEditReadsBackWhole)
{
    const fs::path set = root / "Ball.SelSet", saved = root / "Extruded.Kestrune";
    const TScriptRun run = Session(
        BoxTool + Upper + "meshcheck;" + Store("Upper") + SelectMenu("Clear All") + Lower +
        "click:Mo[u]d[/u]el;wait:300;toolbutton:Extrude;wait:300;click:Extrude;wait:500;meshcheck;f:" + set.string() +
        ";click:[u]F[/u]ile;wait:300;click:[u]E[/u]xport...;wait:300;click:Selection Set;wait:300;click:Ok;wait:300;" +
        SelectMenu("Clear All") + Manager + "dclick:Upper;wait:300;meshcheck;report;" + SelectMenu("Clear All") +
        "f:" + set.string() + ";click:[u]F[/u]ile;wait:300;click:[u]I[/u]mport...;wait:300;click:Merge Set;click:Ok;"
        "wait:500;morphs;" + Manager + "dclick:Upper;wait:300;meshcheck;report;" + SaveAs(saved));
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ASSERT_TRUE(fs::exists(set));
    const std::vector<TMeshCheck> checks = MeshChecks(run.Run.output);
    ASSERT_EQ(checks.size(), 4u);
    EXPECT_GT(checks[0].SelectedVertices, 10);
    EXPECT_GT(checks[1].Vertices, checks[0].Vertices) << "the extrusion added vertices";
    EXPECT_EQ(checks[2].SelectedVertices, checks[0].SelectedVertices) << "the stored preset followed the edit";
    EXPECT_EQ(checks[3].SelectedVertices, checks[0].SelectedVertices) << "and so did the one read from the set";
    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_SELECTIONS Ball "), std::vector<std::string>{"[Upper]"})
        << "the set replaced the presets";
    ASSERT_EQ(run.Reports.size(), 2u);
    EXPECT_EQ(Panel(run.Reports[1]).find("holds damaged data"), std::string::npos) << Panel(run.Reports[1]);
    const std::vector<std::string> prints = LinesAfter(run.Run.output, "KSN_TEST_FINGERPRINT Ball ");
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(prints[1], prints[0]) << "the same weights, bit for bit";
    ASSERT_TRUE(fs::exists(saved));

    const TScriptRun reopened =
        Session(SelectMenu("Clear All") + Manager + "dclick:Upper;wait:300;report;", Quoted(saved));
    SCOPED_TRACE(reopened.Run.output);
    ASSERT_EQ(reopened.Run.status, 0);
    EXPECT_EQ(LinesAfter(reopened.Run.output, "KSN_TEST_FINGERPRINT Ball "), std::vector<std::string>{prints[0]})
        << "the extruded ball and its preset came back from the file";
}

// The ball and an imported box selected whole and kept as one preset: a
// double click on its row selects both again, Undo takes that back and Redo
// gives it again. With the box deleted the preset still selects the ball,
// and so it does in the project saved and opened again, where it is the only
// preset row.
TEST_F(KestruneVessunaSelectionPresetSeams, APresetOverTwoObjectsSelectsBothAndOutlivesOneOfThem)
{
    const fs::path box = WriteTwoGroupBox(root), saved = root / "Two.Kestrune";
    const std::string probe = "report;mesh;";
    const TScriptRun run = Session(
        "f:" + box.string() + ";click:[u]F[/u]ile;wait:300;click:[u]I[/u]mport...;wait:300;click:Ok;wait:500;" +
        SelectMenu("Select All") + probe + Store("Both") + SelectMenu("Clear All") + probe + Manager +
        "dclick:Both;wait:300;" + probe + Undo + probe + Redo + probe + "click:Box.obj;wait:300;click:[u]E[/u]dit;"
        "wait:300;hover:[u]O[/u]bjects...;wait:400;click:Delete;wait:500;" + SelectMenu("Clear All") + probe + Manager +
        "dclick:Both;wait:300;" + probe + SaveAs(saved));
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ASSERT_EQ(run.Reports.size(), 7u);
    EXPECT_TRUE(HasMessage(run.Reports[1], "Created the selection \"Both\" for 2 objects"));
    auto print = [&run](size_t report, const char* object) {
        const auto prints = Fingerprints(run.Run.output, report);
        return prints.count(object) ? prints.at(object) : std::string("none");
    };
    for (const char* object : {"Ball", "Box.obj"}) {
        SCOPED_TRACE(object);
        EXPECT_NE(print(1, object), print(0, object)) << "Clear All changed the weights";
        EXPECT_EQ(print(2, object), print(0, object)) << "the preset gives both objects their weights";
        EXPECT_EQ(print(3, object), print(1, object)) << "Undo";
        EXPECT_EQ(print(4, object), print(2, object)) << "Redo";
    }
    const std::vector<TMesh> steps = Meshes(run.Run.output);
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_EQ(steps[2].Undo, steps[1].Undo + 1) << "applying is one step";
    EXPECT_EQ(run.Reports[5].Objects, " [Ball]{3456}");
    EXPECT_EQ(print(6, "Ball"), print(0, "Ball")) << "the box gone, the preset still selects the ball";
    ASSERT_TRUE(fs::exists(saved));

    const TScriptRun reopened =
        Session(SelectMenu("Clear All") + "report;" + Manager + "dclick:Both;wait:300;report;", Quoted(saved));
    SCOPED_TRACE(reopened.Run.output);
    ASSERT_EQ(reopened.Run.status, 0);
    ASSERT_EQ(reopened.Reports.size(), 2u);
    EXPECT_NE(reopened.Reports[1].TreeRows.find("[0:Selections] [1:Both] [0:Morphs]"), std::string::npos)
        << reopened.Reports[1].TreeRows;
    EXPECT_EQ(Fingerprints(reopened.Run.output, 0).at("Ball"), print(5, "Ball"));
    EXPECT_EQ(Fingerprints(reopened.Run.output, 1).at("Ball"), print(0, "Ball"));
}

// A folder "A" with a folder "B" made inside it while it was highlighted, a
// preset stored into B, and a second top-level folder also named "A" (made
// with the "Selections" row highlighted) holding another preset. Reopened,
// each folder holds its own preset again, and each preset selects what it
// was given.
TEST_F(KestruneVessunaSelectionPresetSeams, NestedAndSameNamedFoldersKeepTheirPresetsThroughSaveAndReopen)
{
    const fs::path saved = root / "Folders.Kestrune";
    const std::string tree = "[0:Selections] [1:A] [2:B] [3:Inner] [2:(No selections in this folder)] [1:A] "
                             "[2:Outer] [1:(No selections in this folder)] [0:Morphs]";
    const TScriptRun run = Session(BoxTool + Upper + "meshcheck;" + Folder("A") + Folder("B") + Store("Inner") +
                                   Manager + "click:Selections;wait:300;" + Folder("A") + SelectMenu("Clear All") +
                                   Lower + "meshcheck;" + Store("Outer") + "report;node:Objects;node:Ball;" +
                                   SaveAs(saved));
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_NE(run.Reports[0].TreeRows.find(tree), std::string::npos) << run.Reports[0].TreeRows;
    const std::vector<int> stored = SelectedVertices(run.Run.output);
    ASSERT_EQ(stored.size(), 2u);
    ASSERT_TRUE(run.Nodes.count("Objects") && run.Nodes.count("Ball"));
    ASSERT_TRUE(fs::exists(saved));

    // Reopened, the folders show closed: rows 3 and 4 are the two "A"s. The
    // second opens first, so that the first keeps its place.
    const TNodeRect objects = run.Nodes.at("Objects");
    const int step = run.Nodes.at("Ball").y - objects.y;
    auto open = [&](int row) {
        const std::string at = At(objects.x + 4, objects.y + step * row + 6);
        return "p:" + at + ";r:" + at + ";wait:300;";
    };
    // The project comes back with what was selected when it was saved.
    const TScriptRun reopened = Session(Manager + open(4) + open(3) + "click:B@-6,6;wait:300;report;" +
                                        SelectMenu("Clear All") + "dclick:Inner;wait:300;meshcheck;" +
                                        SelectMenu("Clear All") + "dclick:Outer;wait:300;meshcheck;",
                                        Quoted(saved));
    SCOPED_TRACE(reopened.Run.output);
    ASSERT_EQ(reopened.Run.status, 0);
    ASSERT_EQ(reopened.Reports.size(), 1u);
    EXPECT_NE(reopened.Reports[0].TreeRows.find(tree), std::string::npos) << reopened.Reports[0].TreeRows;
    EXPECT_EQ(SelectedVertices(reopened.Run.output), stored);
}

// Two presets highlighted in the Manager (the second with Alt held) and
// Apply Selection(s) from the menu: their weights add up, in one step that
// Undo takes back whole. Duplicate of one of them lists "... Copy" beside it,
// which selects exactly what its source selects.
TEST_F(KestruneVessunaSelectionPresetSeams, HighlightedPresetsApplyTogetherAndADuplicateSelectsTheSame)
{
    const TScriptRun run = Session(BoxTool + Upper + "meshcheck;" + Store("Upper") + SelectMenu("Clear All") + Lower +
                                   "meshcheck;" + Store("Lower") + SelectMenu("Clear All") + Manager +
                                   "click:Upper;wait:300;hold:a;click:Lower;wait:300;hold:;" +
                                   SelectMenu("Apply Selection(s)") + "meshcheck;mesh;" + Undo + "meshcheck;mesh;" +
                                   "click:Upper;wait:300;" + SelectMenu("Duplicate") + "dclick:Upper Copy;wait:300;"
                                   "report;" + SelectMenu("Clear All") + "dclick:Upper;wait:300;report;");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    const std::vector<int> selected = SelectedVertices(run.Run.output);
    ASSERT_EQ(selected.size(), 4u);
    EXPECT_GT(selected[0], 10);
    EXPECT_GT(selected[1], 10);
    EXPECT_EQ(selected[2], selected[0] + selected[1]) << "both presets applied; they share no vertex";
    EXPECT_EQ(selected[3], 0) << "one Undo takes both back";
    const std::vector<TMesh> steps = Meshes(run.Run.output);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1].Undo + 1, steps[0].Undo);
    ASSERT_EQ(run.Reports.size(), 2u);
    EXPECT_NE(run.Reports[0].TreeRows.find("[0:Selections] [1:Lower] [1:Upper] [1:Upper Copy] [0:Morphs]"),
              std::string::npos)
        << run.Reports[0].TreeRows;
    const std::vector<std::string> prints = LinesAfter(run.Run.output, "KSN_TEST_FINGERPRINT Ball ");
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(prints[0], prints[1]) << "the copy holds its source's weights";
}

// Where new presets and folders go: a preset stored while a preset inside a
// folder is highlighted goes into that folder beside it; a folder made while
// a preset is highlighted goes to the top level, not into the preset's folder.
TEST_F(KestruneVessunaSelectionPresetSeams, NewPresetsGoBesideTheHighlightedPresetAndNewFoldersToTheTop)
{
    const TScriptRun run = Session(BoxTool + Upper + Folder("F") + Store("In") + Manager + "click:In;wait:300;" +
                                   Store("Beside") + "click:Beside;wait:300;" + Folder("Top") + "report;");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_NE(run.Reports[0].TreeRows.find("[0:Selections] [1:F] [2:Beside] [2:In] [1:Top] "
                                           "[2:(No selections in this folder)] [1:(No selections in this folder)] "
                                           "[0:Morphs]"),
              std::string::npos)
        << run.Reports[0].TreeRows;
}

// "Swap Left and Right" of the "Mirror and Symmetry" panel: with nothing
// selected it says so and makes no step; a box over one side of the ball
// moves to the other side, as many vertices as before, in one step that
// Undo and Redo give back bit for bit; swapped twice the box is back.
TEST_F(KestruneVessunaSelectionPresetSeams, SwapLeftAndRightMovesTheSelectionAcrossInOneExactStep)
{
    const std::string swap = "click:Swap Left and Right;wait:500;";
    const std::string probe = "meshcheck;report;mesh;";
    const TScriptRun run = Session(BoxTool + "click:Mirror and Symmetry@215,10;wait:300;" + swap + probe +
                                   "vp:0.1,0.3;vm:0.3,0;vm:0.5,-0.3;vr:0.5,-0.3;" + probe + swap + probe + Undo +
                                   probe + Redo + probe + swap + probe);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ASSERT_EQ(run.Reports.size(), 6u);
    EXPECT_TRUE(HasMessage(run.Reports[0], "There is no selection to affect"));
    EXPECT_TRUE(HasMessage(run.Reports[2], "Swap Left and Right for selections"));
    EXPECT_EQ(UndoRedo(run.Run.output), (std::vector<std::string>{"0 0", "1 0", "2 0", "1 1", "2 0", "3 0"}))
        << "nothing to swap makes no step; each swap is one";
    const std::vector<int> selected = SelectedVertices(run.Run.output);
    ASSERT_EQ(selected.size(), 6u);
    EXPECT_EQ(selected[0], 0);
    EXPECT_GT(selected[1], 50);
    EXPECT_EQ(selected[2], selected[1]) << "the mirrored box holds as many vertices";
    const std::vector<std::string> prints = LinesAfter(run.Run.output, "KSN_TEST_FINGERPRINT Ball ");
    ASSERT_EQ(prints.size(), 6u);
    EXPECT_NE(prints[2], prints[1]) << "the selection moved";
    EXPECT_EQ(prints[3], prints[1]) << "Undo";
    EXPECT_EQ(prints[4], prints[2]) << "Redo";
    EXPECT_EQ(prints[5], prints[1]) << "swapped back";
}

// What the preset commands refuse or ask: Create Selection Preset... with
// nothing selected says so and opens no window; the first proposal is "New
// Selection", the next "New Selection (1)"; Replace Selection without a
// highlighted preset asks for one, and answered No leaves the preset as it
// was; Rename (from the row's right-click menu) refuses the name of another
// preset in any case and keeps the window open, but takes the own name in
// other letters; Delete of a folder takes the presets inside it, nested ones
// too, out of the ball.
TEST_F(KestruneVessunaSelectionPresetSeams, PresetCommandsRefuseAskAndCheckNamesAsTheySay)
{
    const TScriptRun find = Session(BoxTool + Upper + Store("") + Manager + "node:New Selection;");
    ASSERT_TRUE(find.Nodes.count("New Selection")) << find.Run.output;
    const std::string rightClick = "P:" + find.Nodes.at("New Selection").Centre() + ";R:" +
                                   find.Nodes.at("New Selection").Centre() + ";wait:300;";

    const TScriptRun run = Session(
        SelectMenu("Create Selection Preset...") + Manager + "report;node:Ok;" + BoxTool + Upper + "meshcheck;" + SelectMenu("Create Selection Preset...") +
        "click:Ok;wait:300;" + SelectMenu("Create Selection Preset...") + "click:Ok;wait:300;" +
        SelectMenu("Clear All") + Manager + "click:Selections;wait:300;" + SelectMenu("Replace Selection") + "report;" +
        "click:New Selection;wait:300;answer:n;" + SelectMenu("Replace Selection") + "dclick:New Selection;wait:300;"
        "meshcheck;" + rightClick + "click:[u]R[/u]ename;wait:300;k:NEW SELECTION (1);click:Ok;wait:300;click:Cancel;"
        "wait:300;" + rightClick + "click:[u]R[/u]ename;wait:300;k:new selection;click:Ok;wait:300;report;morphs;" +
        Folder("Outer") + Folder("Inner") + Store("Deep") + "click:Outer;wait:300;" + SelectMenu("Delete") +
        "report;morphs;");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ASSERT_EQ(run.Reports.size(), 4u);
    EXPECT_TRUE(HasMessage(run.Reports[0], "There is no selection to store as a preset"));
    EXPECT_NE(run.Reports[0].TreeRows.find("[0:Selections] [1:(No selections in this folder)]"), std::string::npos)
        << "no preset without a selection";
    EXPECT_FALSE(run.Nodes.count("Ok")) << "and no window to name one";
    EXPECT_TRUE(HasMessage(run.Reports[1], "Please choose a selection from the manager."));
    EXPECT_TRUE(run.Says("KSN_TEST_DIALOG: Are you sure that you would like to replace the preset selection "
                         "\"New Selection\""));
    const std::vector<int> selected = SelectedVertices(run.Run.output);
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[1], selected[0]) << "declined, the preset kept its weights";
    EXPECT_TRUE(run.Says("KSN_TEST_DIALOG: The name \"NEW SELECTION (1)\" is already in use."));
    EXPECT_NE(run.Reports[2].TreeRows.find("[0:Selections] [1:new selection] [1:New Selection (1)] [0:Morphs]"),
              std::string::npos)
        << run.Reports[2].TreeRows;
    const std::vector<std::string> selections = LinesAfter(run.Run.output, "KSN_TEST_SELECTIONS Ball ");
    ASSERT_EQ(selections.size(), 2u);
    EXPECT_EQ(selections[0], "[new selection] [New Selection (1)]");
    EXPECT_EQ(selections[1], selections[0]) << "the folder took its nested preset along";
    EXPECT_TRUE(run.Says("KSN_TEST_DIALOG: Are you sure that you would like to delete this item?"));
    EXPECT_NE(run.Reports[3].TreeRows.find("[0:Selections] [1:new selection] [1:New Selection (1)] [0:Morphs]"),
              std::string::npos)
        << run.Reports[3].TreeRows;
}
