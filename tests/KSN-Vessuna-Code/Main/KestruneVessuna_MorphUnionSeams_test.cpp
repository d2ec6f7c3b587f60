// Morph unions and morph sets in the real program, as a new user meets
// them: a Max Strength typed below a union's strength, and a Min Strength
// above it, in the row opened by its arrow; a morph set read back with
// "Merge Set" unticked over morphs it does not hold; and the way there and
// back of two sculpted morphs at typed strengths, through Edit > Undo and
// Redo, a morph set and a fresh program that reads it. Each is checked by
// the morphs and their Manager rows, the shape, and the project saved and
// opened again.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaMorphUnionSeams : public KestruneVessunaOutRun {
protected:
    TScriptRun Steps(const std::string& steps, const std::string& arguments = "")
    {
        return ReadScriptRun(Script(steps + "quit", arguments));
    }
};

const std::string kUndo = "click:[u]E[/u]dit;wait:300;click:[u]U[/u]ndo;wait:300;";
const std::string kRedo = "click:[u]E[/u]dit;wait:300;click:[u]R[/u]edo;wait:300;";
const std::string kProbe = "report;morphs;mesh;";

// A new morph sculpted with one Bulge Chisel stroke across the first
// viewport at height y, then the Manager tab.
std::string Sculpted(const std::string& name, double y)
{
    auto at = [y](double x, double dy) { return std::to_string(x) + "," + std::to_string(y + dy); };
    return "c:208;k:" + name + ";click:Ok;wait:300;usetool:Bulge Chisel;vp:" + at(-0.1, 0.0) + ";vm:" +
           at(-0.05, -0.01) + ";vm:" + at(0.0, -0.02) + ";vm:" + at(0.05, -0.03) + ";vr:" + at(0.1, -0.05) +
           ";wait:300;click:Manager;wait:300;";
}
const std::string kBump = Sculpted("Bump", 0.05);

std::string ExportSet(const std::string& path)
{
    return "click:[u]F[/u]ile;click:[u]E[/u]xport...;click:Morph Set;f:" + path + ";click:Ok;wait:300;";
}
// File > Import... of a morph set; "Merge Set" is ticked when the window opens.
std::string ImportSet(const std::string& path, bool merge)
{
    return "f:" + path + ";click:[u]F[/u]ile;click:[u]I[/u]mport...;wait:300;" +
           std::string(merge ? "" : "click:Merge Set;") + "click:Ok;wait:300;";
}
std::string SaveAs(const std::string& path) { return "f:" + path + ";c:378;wait:300;"; }

// "KSN_TEST_MORPHS Ball [...]" of each "morphs" step.
std::vector<std::string> BallRows(const std::string& output) { return LinesAfter(output, "KSN_TEST_MORPHS Ball"); }

// "strength members" of the union's line of each "morphs" step.
std::vector<std::string> UnionLines(const std::string& output, const std::string& name)
{
    return LinesAfter(output, "KSN_TEST_MORPH_UNION " + name + " ");
}

} // namespace

// The Bump union at 80 %, its row opened by its arrow: a Max Strength of
// 50 % typed below the strength left the union and its morph at 80 % and the
// ball in that shape, while the row's gauge could only reach 50. The
// strength now follows the limit down to 50 %, and a Min Strength of 70 %
// typed above it (which raises the maximum with it) takes it up to 70 %;
// the ball shows each, and the project saved then opens at 70 % with the
// same shape. A Max Strength above the strength leaves it alone.
TEST_F(KestruneVessunaMorphUnionSeams, ALimitTypedPastTheStrengthTakesTheStrengthAndTheShapeWithIt)
{
    const TScriptRun look = Steps(kBump + "node:Bump;node:Edit Field;");
    SCOPED_TRACE(look.Run.output);
    ASSERT_EQ(look.Nodes.count("Bump"), 1u);
    const TNodeRect bump = look.Nodes.at("Bump"), strength = FieldOfRow(look, "Bump");
    ASSERT_GT(strength.w, 30);
    const std::string arrow = At(bump.x - 12, bump.y + bump.h / 2);
    const std::string open = kBump + TypeStrength(strength, 80) + "p:" + arrow + ";r:" + arrow + ";wait:300;";
    const TScriptRun opened = Steps(open + "node:Min Strength;node:Max Strength;");
    SCOPED_TRACE(opened.Run.output);
    const TNodeRect minRow = Shown(opened.Run, "Min Strength"), maxRow = Shown(opened.Run, "Max Strength");
    ASSERT_GT(minRow.w, 100);
    ASSERT_GT(maxRow.w, 100);
    // The field fills the row right of its 100-pixel caption.
    auto type = [](const TNodeRect& row, int percent) {
        const std::string f = At(row.x + 125, row.y + row.h / 2);
        return "p:" + f + ";r:" + f + ";d:" + f + ";clip:" + std::to_string(percent) + ";K:c:v;k:\\r;wait:300;";
    };
    const std::string saved = Out("Limits.Kestrune");
    const TScriptRun run = Steps(open + kProbe + type(maxRow, 150) + kProbe + type(maxRow, 50) + kProbe +
                                 type(minRow, 70) + kProbe + SaveAs(saved));
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<std::string> rows = BallRows(run.Run.output), bumps = UnionLines(run.Run.output, "Bump");
    const std::vector<TMesh> mesh = Meshes(run.Run.output);
    ASSERT_EQ(rows.size(), 4u);
    ASSERT_EQ(bumps.size(), 4u);
    ASSERT_EQ(mesh.size(), 4u);
    const struct {
        const char* Step;
        const char* Morph;
        const char* Union;
    } expected[] = {{"typed 80", "[Bump:80]", "80 1"},
                    {"Max 150", "[Bump:80]", "80 1"},
                    {"Max 50", "[Bump:50]", "50 1"},
                    {"Min 70", "[Bump:70]", "70 1"}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].Step);
        EXPECT_NE(rows[i].find(expected[i].Morph), std::string::npos) << rows[i];
        EXPECT_EQ(bumps[i], expected[i].Union);
    }
    EXPECT_EQ(mesh[1].Positions, mesh[0].Positions) << "a maximum above the strength changes no shape";
    EXPECT_GT(std::abs(mesh[2].Positions - mesh[0].Positions), 0.05) << "the ball shows 50 %";
    EXPECT_GT(std::abs(mesh[3].Positions - mesh[2].Positions), 0.02) << "and then 70 %";
    ASSERT_TRUE(fs::exists(saved));

    const TScriptRun again = Steps("wait:500;" + kProbe, "'" + saved + "'");
    SCOPED_TRACE(again.Run.output);
    ASSERT_EQ(again.Run.status, 0);
    ASSERT_EQ(BallRows(again.Run.output).size(), 1u);
    EXPECT_NE(BallRows(again.Run.output)[0].find("[Bump:70]"), std::string::npos);
    EXPECT_EQ(UnionLines(again.Run.output, "Bump"), std::vector<std::string>{"70 1"});
    const std::vector<TMesh> reopened = Meshes(again.Run.output);
    ASSERT_EQ(reopened.size(), 1u);
    EXPECT_NEAR(reopened[0].Positions, mesh[3].Positions, 1e-3);
}

// A morph set saved with Bump, then a second morph Dent sculpted, and the set
// read back with "Merge Set" unticked: the ball lost Dent, but its union
// stayed as a Dent row that moved nothing, and was saved and opened again
// as one. The row now goes with its morph; the ball has the set's shape.
TEST_F(KestruneVessunaMorphUnionSeams, AMorphSetReadWithoutMergingLeavesNoRowOfAMorphItReplaced)
{
    const std::string set = Out("Bump.MorSet"), saved = Out("Replaced.Kestrune");
    const TScriptRun run = Steps(kBump + "mesh;" + ExportSet(set) + Sculpted("Dent", -0.15) + kProbe +
                                 ImportSet(set, false) + kProbe + SaveAs(saved));
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_TRUE(fs::exists(set));
    ASSERT_EQ(run.Reports.size(), 2u);
    EXPECT_EQ(run.Reports[0].Unions, " [Bump] [Default Morph] [Dent]");
    EXPECT_EQ(run.Reports[0].Current, "[Ball] [Dent] [Dent]");
    EXPECT_EQ(run.Reports[1].Unions, " [Bump] [Default Morph]");
    EXPECT_EQ(run.Reports[1].Manager.find("[Dent]"), std::string::npos) << run.Reports[1].Manager;
    EXPECT_EQ(run.Reports[1].Current, "[Ball] [] []") << "the current union went with its row";
    EXPECT_EQ(UnionLines(run.Run.output, "Dent"), std::vector<std::string>{"100 1"});
    const std::vector<std::string> rows = BallRows(run.Run.output);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], " [(Base Vertices):100] [Bump:100] [Default Morph:100] [Temp Morph:100]");
    const std::vector<TMesh> mesh = Meshes(run.Run.output);
    ASSERT_EQ(mesh.size(), 3u);
    EXPECT_GT(std::abs(mesh[1].Positions - mesh[0].Positions), 0.05) << "Dent sculpted the ball";
    EXPECT_NEAR(mesh[2].Positions, mesh[0].Positions, 1e-3) << "the set's shape, Bump alone";
    ASSERT_TRUE(fs::exists(saved));

    const TScriptRun again = Steps("wait:500;" + kProbe, "'" + saved + "'");
    SCOPED_TRACE(again.Run.output);
    ASSERT_EQ(again.Run.status, 0);
    ASSERT_EQ(again.Reports.size(), 1u);
    EXPECT_EQ(again.Reports[0].Unions, " [Bump] [Default Morph]");
    EXPECT_EQ(again.Reports[0].Manager.find("[Dent]"), std::string::npos) << again.Reports[0].Manager;
}

// Bump and Dent sculpted, their strengths typed into their rows (Bump 40 %,
// Dent 70 %); Edit > Undo takes Dent back to 100 % and the shape with it,
// Redo gives 70 % again. The morph set exported then, read by a fresh
// program into its own ball with "Merge Set" left ticked, brings back both
// morphs at their strengths, each with its row, and the ball in the shape
// the set was saved from; the project saved then opens with them too.
TEST_F(KestruneVessunaMorphUnionSeams, TypedStrengthsUndoRedoAndComeBackThroughAMorphSetInAFreshProgram)
{
    const std::string made = kBump + Sculpted("Dent", -0.15);
    const TScriptRun look = Steps(made + "node:Bump;node:Dent;node:Edit Field;");
    SCOPED_TRACE(look.Run.output);
    const TNodeRect bump = FieldOfRow(look, "Bump"), dent = FieldOfRow(look, "Dent");
    ASSERT_GT(bump.w, 30);
    ASSERT_GT(dent.w, 30);
    ASSERT_NE(bump.y, dent.y);

    const std::string set = Out("Two.MorSet"), saved = Out("Read.Kestrune");
    const TScriptRun run = Steps(made + "mesh;" + TypeStrength(bump, 40) + TypeStrength(dent, 70) + kProbe + kUndo +
                                 kProbe + kRedo + kProbe + ExportSet(set));
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<std::string> rows = BallRows(run.Run.output);
    const std::vector<TMesh> mesh = Meshes(run.Run.output);
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(mesh.size(), 4u);
    const TMesh &full = mesh[0], &typed = mesh[1], &undone = mesh[2], &redone = mesh[3];
    const char* dents[] = {"[Dent:70]", "[Dent:100]", "[Dent:70]"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NE(rows[i].find("[Bump:40]"), std::string::npos) << rows[i];
        EXPECT_NE(rows[i].find(dents[i]), std::string::npos) << rows[i];
    }
    EXPECT_EQ(UnionLines(run.Run.output, "Dent"), (std::vector<std::string>{"70 1", "100 1", "70 1"}));
    EXPECT_GT(std::abs(typed.Positions - full.Positions), 0.05);
    EXPECT_EQ(undone.Undo, typed.Undo - 1);
    EXPECT_EQ(undone.Redo, typed.Redo + 1);
    EXPECT_GT(std::abs(undone.Positions - typed.Positions), 0.02) << "Undo shows Dent at 100 %";
    EXPECT_EQ(redone.Positions, typed.Positions);
    EXPECT_EQ(redone.Normals, typed.Normals);
    ASSERT_TRUE(fs::exists(set));

    const TScriptRun fresh = Steps("wait:500;" + ImportSet(set, true) + kProbe + SaveAs(saved));
    SCOPED_TRACE(fresh.Run.output);
    ASSERT_EQ(fresh.Run.status, 0);
    ExpectEveryClickFound(fresh.Run);
    ASSERT_EQ(fresh.Reports.size(), 1u);
    EXPECT_EQ(fresh.Reports[0].Unions, " [Bump] [Default Morph] [Default Morph (1)] [Dent]");
    const std::vector<std::string> read = BallRows(fresh.Run.output);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_NE(read[0].find("[Bump:40]"), std::string::npos) << read[0];
    EXPECT_NE(read[0].find("[Dent:70]"), std::string::npos) << read[0];
    EXPECT_EQ(UnionLines(fresh.Run.output, "Bump"), std::vector<std::string>{"40 1"});
    EXPECT_EQ(UnionLines(fresh.Run.output, "Dent"), std::vector<std::string>{"70 1"});
    const std::vector<TMesh> shape = Meshes(fresh.Run.output);
    ASSERT_EQ(shape.size(), 1u);
    EXPECT_NEAR(shape[0].Positions, typed.Positions, 1e-3) << "the shape the set was saved from";
    ASSERT_TRUE(fs::exists(saved));

    const TScriptRun again = Steps("wait:500;" + kProbe, "'" + saved + "'");
    SCOPED_TRACE(again.Run.output);
    ASSERT_EQ(again.Run.status, 0);
    ASSERT_EQ(BallRows(again.Run.output).size(), 1u);
    EXPECT_EQ(BallRows(again.Run.output)[0], read[0]);
    const std::vector<TMesh> reopened = Meshes(again.Run.output);
    ASSERT_EQ(reopened.size(), 1u);
    EXPECT_NEAR(reopened[0].Positions, typed.Positions, 1e-3);
}
