// Morph, selection and layer sets in the real program, driven at window
// pixels: a morph set read over a morph whose Manager row was set to another
// strength, set files of the wrong kind picked in File > Import, a morph
// set whose deltas are not all finite numbers, and the Manager's folders in
// sets written before the first save.
#include "KestruneVessuna_Run.h"

#include <fstream>
#include <iterator>

namespace {

class KestruneVessunaSetSeams : public KestruneVessunaOutRun {
protected:
    static std::string Click(const std::string& at) { return "p:" + at + ";r:" + at + ";"; }
    static std::string RightClick(const std::string& at) { return "P:" + at + ";R:" + at + ";"; }
    TScriptRun Script(const std::string& script, const std::string& arguments = "")
    {
        return ReadScriptRun(KestruneVessunaRun::Script(script, arguments));
    }
};

// The Manager tab's title in the side column's tab bar.
const std::string ManagerTab = "p:873,42;r:873,42;";

// "KSN_TEST_MORPH_UNION Smile S N" and the Smile entry of "KSN_TEST_MORPHS
// Ball": the row's strength and the morph's, in percent, per morphs step.
struct TSmile {
    std::string Row, Morph;
};

std::vector<TSmile> Smiles(const std::string& output)
{
    std::vector<TSmile> smiles;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MORPHS Ball ")) {
        const size_t at = line.find("[Smile:");
        smiles.push_back({"", at == std::string::npos ? "" : line.substr(at + 7, line.find(']', at) - at - 7)});
    }
    size_t i = 0;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MORPH_UNION Smile "))
        if (i < smiles.size()) smiles[i++].Row = line.substr(0, line.find(' '));
    return smiles;
}

// The message panel's text of one report: the panel wraps a message over
// lines that end with a blank.
std::string Panel(const TReport& report)
{
    std::string panel;
    for (const std::string& line : report.Messages) panel += line;
    return panel;
}

} // namespace

// A morph set saved with Smile at a low strength, the Smile row then dragged
// up again, and the set read back with "Merge Set" unticked: the row showed
// the raised strength while the ball showed the set's, and the project saved
// then opened with the row's. Now the row takes the set's strength: the ball
// keeps the shape it had when the set was saved, also after reopening.
TEST_F(KestruneVessunaSetSeams, AMorphSetReadBackGivesItsStrengthToTheRowAndKeepsItThroughReopening)
{
    const TScriptRun first = Script(ManagerTab + "report;node:Default Morph;quit");
    ASSERT_EQ(first.Reports.size(), 1u) << first.Run.output;
    ASSERT_TRUE(first.Nodes.count("Default Morph")) << first.Run.output;
    const TBallPoints ball(first.Reports[0].Viewport);
    ASSERT_GT(ball.Unit, 100);
    std::string script = ManagerTab + RightClick(first.Nodes.at("Default Morph").Centre());

    const std::string create = "Create New [u]M[/u]orph...";
    const TScriptRun menu = Script(script + "node:" + create + ";quit");
    ASSERT_TRUE(menu.Nodes.count(create)) << menu.Run.output;
    script += Click(menu.Nodes.at(create).Centre()) + "k:Smile\\r;";

    const TScriptRun made = Script(script + "node:Smile;node:Edit Field;quit");
    const TNodeRect field = FieldOfRow(made, "Smile");
    ASSERT_GT(field.w, 0) << "the strength gauge of the Smile row\n" << made.Run.output;

    // Sculpt Smile (Ctrl+1: the first deformation tool), drag its strength to
    // the strip's left end and save the morph set; then drag it up again.
    const std::string arrow = At(field.x + field.w - 8, field.y + field.h / 2);
    const int stripY = field.y + 16 + 7;
    // The strip stays open after a drag; a second click on the arrow would close it.
    const auto drag = [&](int fromX, int toX, bool open) {
        return (open ? Click(arrow) : std::string()) + "p:" + At(fromX, stripY) + ";m:" + At((fromX + toX) / 2, stripY) + ";m:" +
               At(toX, stripY) + ";r:" + At(toX, stripY) + ";wait:300;";
    };
    const int left = field.x + 2, right = field.x + field.w - 2;
    const std::string set = Out("Smile.MorSet"), saved = Out("Smile.Kestrune");
    script += "K:c:1;p:" + ball.At(-0.1, -0.03) + ";";
    for (int i = 1; i <= 8; ++i) script += "m:" + ball.At(-0.1 + 0.025 * i, -0.03 + 0.0075 * i) + ";";
    script += "r:" + ball.At(0.1, 0.03) + ";wait:300;" + drag(right, left, true) + "morphs;report;" +
              "click:[u]F[/u]ile;click:[u]E[/u]xport...;click:Morph Set;f:" + set + ";click:Ok;wait:300;" +
              drag(left, right, false) + "morphs;report;f:" + set +
              ";click:[u]F[/u]ile;click:[u]I[/u]mport...;wait:300;click:Merge Set;click:Ok;wait:300;morphs;report;f:" +
              saved + ";click:[u]F[/u]ile;click:Save Project [u]A[/u]s...;wait:300;quit";
    const TScriptRun run = Script(script);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_TRUE(fs::exists(set));
    ASSERT_TRUE(fs::exists(saved));
    const std::vector<TSmile> smiles = Smiles(run.Run.output);
    const std::vector<std::string> prints = LinesAfter(run.Run.output, "KSN_TEST_FINGERPRINT ");
    ASSERT_EQ(smiles.size(), 3u);
    ASSERT_EQ(prints.size(), 3u);
    const std::string low = smiles[0].Morph;
    ASSERT_EQ(smiles[0].Row, low) << "the row's gauge drives the morph";
    ASSERT_NE(low, "100") << "the drag lowered the strength";
    ASSERT_EQ(smiles[1].Row, smiles[1].Morph);
    ASSERT_GT(std::atoi(smiles[1].Morph.c_str()), std::atoi(low.c_str()) + 50) << "the second drag raised it";
    ASSERT_NE(prints[1], prints[0]) << "the ball shows the raised strength";
    EXPECT_EQ(smiles[2].Morph, low) << "the set's strength";
    EXPECT_EQ(smiles[2].Row, low) << "the row shows the strength the ball shows";
    EXPECT_EQ(prints[2], prints[0]) << "the ball has the shape it had when the set was saved";

    const TScriptRun reopened = Script("morphs;report;quit", "'" + saved + "'");
    SCOPED_TRACE(reopened.Run.output);
    ASSERT_EQ(reopened.Run.status, 0);
    const std::vector<TSmile> kept = Smiles(reopened.Run.output);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].Row, low);
    EXPECT_EQ(kept[0].Morph, low);
    EXPECT_EQ(LinesAfter(reopened.Run.output, "KSN_TEST_FINGERPRINT "), std::vector<std::string>{prints[0]})
        << "the reopened ball keeps the set's shape";
}

// A selection set picked in File > Import under a morph-set or layer-set
// name was read as nothing, and the message panel said only "Importing the
// Morph Set ...". Now it says the file holds no such set, and the ball keeps
// its morphs, its selections and its layers. An empty file was said to hold
// "nothing after its count lines", which it does not have; it is called empty.
TEST_F(KestruneVessunaSetSeams, ASetFileOfAnotherKindIsReportedAndChangesNothing)
{
    const std::string selections = Out("Ball.SelSet");
    const TScriptRun made = Steps({"click:[u]F[/u]ile", "click:[u]E[/u]xport...", "click:Selection Set",
                                   "f:" + selections, "click:Ok", "wait:300"});
    ASSERT_TRUE(fs::exists(selections)) << made.Run.output;
    const std::string morphs = Out("Ball.MorSet"), layers = Out("Ball.LaySet");
    fs::copy_file(selections, morphs);
    fs::copy_file(selections, layers);
    const std::string empty = Out("Empty.SelSet");
    std::ofstream(empty).close();

    const TScriptRun run = Steps({"morphs", "layers", "f:" + morphs, "click:[u]F[/u]ile", "click:[u]I[/u]mport...",
                                  "wait:300", "click:Merge Set", "click:Ok", "wait:300", "f:" + layers,
                                  "click:[u]F[/u]ile", "click:[u]I[/u]mport...", "wait:300", "f:" + empty,
                                  "click:[u]F[/u]ile", "click:[u]I[/u]mport...", "wait:300", "click:Ok", "wait:300",
                                  "morphs", "layers", "report"});
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Reports.size(), 1u);
    const std::string panel = Panel(run.Reports[0]);
    EXPECT_NE(panel.find("holds no morph set; nothing was loaded from it."), std::string::npos) << panel;
    EXPECT_NE(panel.find("holds no layer set; nothing was loaded from it."), std::string::npos) << panel;
    EXPECT_NE(panel.find("Empty.SelSet is empty; nothing was loaded from it."), std::string::npos) << panel;
    const std::vector<std::string> trees = LinesAfter(run.Run.output, "KSN_TEST_MORPHS Ball ");
    ASSERT_EQ(trees.size(), 2u);
    EXPECT_EQ(trees[1], trees[0]) << "the morphs stayed, though the import was to replace them";
    const std::vector<std::string> polygonLayers = LinesAfter(run.Run.output, "KSN_TEST_LAYERS");
    ASSERT_EQ(polygonLayers.size(), 2u);
    EXPECT_EQ(polygonLayers[1], polygonLayers[0]);
}

// A morph set for the ball whose morph "Broken" holds a NaN and an infinite
// delta (a damaged disk or a hand edit): read in File > Import, it made every
// resolved position NaN, the ball vanished from the view and no tool could
// reach it, without a word. Those values are now 0, the panel says how many
// there were, and the ball stays in sight.
TEST_F(KestruneVessunaSetSeams, AMorphSetWithDeltasThatAreNotFiniteNumbersKeepsTheBallInSight)
{
    const std::string set = Out("Broken.MorSet");
    // Two 16-byte records: vertex 3 (NaN, 0, 0.2) and vertex 4 (inf, 0.1, 0).
    std::ofstream(set) << "verify_vcount 3458\nverify_pcount 3456\nmorphs\n{\n\tHidden\t0\n\tmorph\tBroken\n\t{\n"
                          "\t\tName\tBroken\n\t\tvcount\t3458\n\t\tDeltaCount\t2\n\t\tStrength\t1.0\n"
                          "\t\tCompressed\t1\n\t\tdata\n\t\t{\n\t\t\tSize\t44\n"
                          "AwAAAAAAwH8AAAAAzcxMPgQAAAAAAIB/zczMPQAAAAA=\n\t\t}\n\t}\n}\n";
    const TScriptRun run =
        Steps({"mesh", "f:" + set, "click:[u]F[/u]ile", "click:[u]I[/u]mport...", "wait:300", "click:Ok", "wait:500",
               "morphs", "mesh", "report"});
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Reports.size(), 1u);
    const std::string panel = Panel(run.Reports[0]);
    EXPECT_NE(panel.find("The morph Broken holds 2 values in the file that are not finite numbers."),
              std::string::npos)
        << panel;
    const std::vector<std::string> morphs = LinesAfter(run.Run.output, "KSN_TEST_MORPHS Ball ");
    ASSERT_EQ(morphs.size(), 1u);
    EXPECT_NE(morphs[0].find("[Broken:"), std::string::npos) << "the morph was read";
    // "KSN_TEST_MESH undo redo positions normals": the sums print "nan" when
    // any resolved position is not a number.
    const std::vector<std::string> sums = LinesAfter(run.Run.output, "KSN_TEST_MESH ");
    ASSERT_EQ(sums.size(), 2u);
    EXPECT_EQ(sums[1].find("nan"), std::string::npos) << sums[1];
    EXPECT_EQ(sums[1].find("inf"), std::string::npos) << sums[1];
    const std::vector<TMesh> meshes = Meshes(run.Run.output);
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_NE(meshes[1].Positions, meshes[0].Positions) << "the sound deltas moved their vertices";
}

// A preset named in the rename window with characters that names do not keep
// (a colon, a slash, a percent sign): the message panel said it created the
// selection under the typed name, while the Manager listed another one. Both
// now show the name the preset has.
TEST_F(KestruneVessunaSetSeams, ANewPresetIsAnnouncedUnderTheNameTheManagerLists)
{
    const TScriptRun find = Script("click:[u]E[/u]dit;node:[u]S[/u]elect...;quit");
    ASSERT_TRUE(find.Nodes.count("[u]S[/u]elect...")) << find.Run.output;
    const TNodeRect select = find.Nodes.at("[u]S[/u]elect...");
    const TScriptRun run =
        Steps({"toolbutton:Box Select", "vp:-0.3,0.3", "vm:-0.1,0.1", "vm:0.1,-0.1", "vr:0.1,-0.1",
               "click:[u]E[/u]dit", "h:" + At(select.x + 10, select.y + select.h / 2), "h:" + select.Centre(),
               "click:Create Selection Preset...", "k:Eyes: left/right 50%", "click:Ok", "wait:300", "report"});
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_NE(run.Reports[0].TreeRows.find("[0:Selections] [1:Eyes_ left_right 50_]"), std::string::npos)
        << run.Reports[0].TreeRows;
    const std::string panel = Panel(run.Reports[0]);
    EXPECT_NE(panel.find("Created the selection \"Eyes_ left_right 50_\""), std::string::npos) << panel;
    EXPECT_EQ(panel.find("Eyes: left"), std::string::npos) << panel;
}

// A selection preset made in a new selection folder and a morph in a new
// morph folder (a Bulge Chisel stroke gives the ball that morph), both sets
// exported before the project was ever saved, then read back into a fresh
// program with "Merge Set" unticked: the folders come back holding their
// items. The sets used to carry the items only (the mesh's own trees follow
// the Manager's folders from the first save on), so a set written before
// that save and one written after it differed.
TEST_F(KestruneVessunaSetSeams, SetsWrittenBeforeTheFirstSaveCarryTheFoldersTheManagerShows)
{
    const std::string select = "click:[u]E[/u]dit;wait:300;hover:[u]S[/u]elect...;wait:400;";
    const std::string exportAs = "click:[u]F[/u]ile;click:[u]E[/u]xport...;";
    const std::string importFrom = "click:[u]F[/u]ile;click:[u]I[/u]mport...;wait:300;";
    const TScriptRun made = Script(
        "toolbutton:Box Select;vp:-0.3,0.3;vm:-0.1,0.1;vm:0.1,-0.1;vr:0.1,-0.1;wait:200;click:Manager;wait:300;"
        "click:Selections;wait:300;" +
        select + "click:Create Selection Folder...;wait:300;k:Outer F;click:Ok;wait:300;" + select +
        "click:Create Selection Preset...;wait:300;k:In One;click:Ok;wait:300;c:209;wait:300;k:MF\\r;wait:300;"
        "c:208;wait:300;k:Inner\\r;wait:300;usetool:Bulge Chisel;vp:0.0,0.1;vm:0.05,0.12;vm:0.1,0.14;"
        "vr:0.1,0.14;wait:300;report;" +
        exportAs + "click:Selection Set;f:" + Out("f.SelSet") + ";click:Ok;wait:300;" + exportAs +
        "click:Morph Set;f:" + Out("f.MorSet") + ";click:Ok;wait:300;quit");
    ASSERT_EQ(made.Run.status, 0) << made.Run.output;
    ExpectEveryClickFound(made.Run);
    ASSERT_EQ(made.Reports.size(), 1u) << made.Run.output;
    for (const char* row : {"[1:Outer F] [2:In One]", "[1:MF] [2:Inner]"})
        ASSERT_NE(made.Reports[0].TreeRows.find(row), std::string::npos) << made.Reports[0].TreeRows;
    const struct {
        const char* File;
        const char* Folder;
        const char* Item;
    } sets[] = {{"f.SelSet", "\tgroup\tOuter F\n", "\t\tselection\tIn One\n"},
                {"f.MorSet", "\tgroup\tMF\n", "\t\tmorph\tInner\n"}};
    for (const auto& set : sets) {
        std::ifstream in(Out(set.File), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t folder = text.find(set.Folder);
        ASSERT_NE(folder, std::string::npos) << set.File << "\n" << text;
        EXPECT_NE(text.find(set.Item, folder), std::string::npos) << set.File << "\n" << text;
    }

    // Read back, the folders are there (closed) and nothing is left outside them.
    const std::string readBack = "click:Merge Set;click:Ok;wait:300;";
    const TScriptRun read = Script("f:" + Out("f.MorSet") + ";" + importFrom + readBack + "f:" + Out("f.SelSet") + ";" +
                                   importFrom + readBack + "report;quit");
    ASSERT_EQ(read.Run.status, 0) << read.Run.output;
    ExpectEveryClickFound(read.Run);
    ASSERT_EQ(read.Reports.size(), 1u) << read.Run.output;
    const std::string& rows = read.Reports[0].TreeRows;
    for (const char* row : {"[1:Outer F]", "[1:MF]"}) EXPECT_NE(rows.find(row), std::string::npos) << rows;
    for (const char* row : {"[1:In One]", "[1:Inner]"}) EXPECT_EQ(rows.find(row), std::string::npos) << rows;
}

// A morph set of two morphs (Bump at full strength, Dent at half) merged into
// the sculpted ball through File > Import: the set's morphs and their Manager
// rows came in without an undo step, so Edit > Undo took back the sculpt
// stroke before it and left the merged morphs. Now the read is one step:
// Undo takes out the morphs and the rows made for them and gives back the
// shape the stroke left, Redo brings back both.
TEST_F(KestruneVessunaSetSeams, AMergedMorphSetIsOneStepThatUndoAndRedoTakeOutAndPutBack)
{
    const std::string set = Out("Two.MorSet");
    // Bump moves vertex 3 by (0, 0, 0.2) and vertex 4 by (0, 0.1, 0); Dent
    // moves vertex 10 by (0.1, 0, 0). Records: vertex index, then x, y, z.
    const auto morph = [](const char* name, int deltas, const char* strength, const char* data) {
        return std::string("\tmorph\t") + name + "\n\t{\n\t\tName\t" + name + "\n\t\tvcount\t3458\n\t\tDeltaCount\t" +
               std::to_string(deltas) + "\n\t\tStrength\t" + strength + "\n\t\tCompressed\t1\n\t\tdata\n\t\t{\n" +
               "\t\t\tSize\t" + std::to_string(std::string(data).size()) + "\n" + data + "\n\t\t}\n\t}\n";
    };
    std::ofstream(set) << "verify_vcount 3458\nverify_pcount 3456\nmorphs\n{\n\tHidden\t0\n" +
                              morph("Bump", 2, "1.0", "AwAAAAAAAAAAAAAAzcxMPgQAAAAAAAAAzczMPQAAAAA=") +
                              morph("Dent", 1, "0.5", "CgAAAM3MzD0AAAAAAAAAAA==") + "}\n";
    const std::string state = "morphs;mesh;report;";
    const TScriptRun run = Script(
        "usetool:Bulge Chisel;vp:0.0,0.1;vm:0.05,0.12;vm:0.1,0.14;vr:0.1,0.14;wait:300;" + state + "f:" + set +
        ";click:[u]F[/u]ile;click:[u]I[/u]mport...;wait:300;click:Ok;wait:500;" + state +
        "click:[u]E[/u]dit;wait:300;click:[u]U[/u]ndo;wait:300;" + state +
        "click:[u]E[/u]dit;wait:300;click:[u]R[/u]edo;wait:300;" + state + "quit");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<std::string> trees = LinesAfter(run.Run.output, "KSN_TEST_MORPHS Ball ");
    const std::vector<TMesh> meshes = Meshes(run.Run.output);
    ASSERT_EQ(trees.size(), 4u);
    ASSERT_EQ(meshes.size(), 4u);
    ASSERT_EQ(run.Reports.size(), 4u);
    const TMesh &sculpted = meshes[0], &merged = meshes[1], &undone = meshes[2], &redone = meshes[3];

    ASSERT_NE(trees[1].find("[Bump:100]"), std::string::npos) << "the set was read";
    ASSERT_NE(trees[1].find("[Dent:50]"), std::string::npos);
    ASSERT_NE(run.Reports[1].Unions.find("[Bump]"), std::string::npos) << "a row for each morph";
    ASSERT_NE(merged.Positions, sculpted.Positions) << "the ball takes the set's shape";
    EXPECT_EQ(merged.Undo, sculpted.Undo + 1) << "the read is a step";

    EXPECT_EQ(trees[2], trees[0]) << "Undo takes the set's morphs out";
    EXPECT_EQ(run.Reports[2].Unions, run.Reports[0].Unions) << "and the rows made for them";
    EXPECT_EQ(undone.Positions, sculpted.Positions) << "the stroke before stays";
    EXPECT_EQ(undone.Undo, sculpted.Undo);
    EXPECT_EQ(undone.Redo, 1);
    EXPECT_NE(Panel(run.Reports[2]).find("Importing the Morph Set Two.MorSet"), std::string::npos)
        << Panel(run.Reports[2]);

    EXPECT_EQ(trees[3], trees[1]) << "Redo puts them back";
    EXPECT_EQ(run.Reports[3].Unions, run.Reports[1].Unions);
    EXPECT_EQ(redone.Positions, merged.Positions);
    EXPECT_EQ(redone.Undo, merged.Undo);
    EXPECT_EQ(redone.Redo, 0);
}
