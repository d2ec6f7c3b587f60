// Morphs and morph unions made in the real program and taken back with
// Edit > Undo: Create New Morph is a step of its own, and a chisel stroke
// with a union current that the ball holds no morph of makes that morph in
// the stroke's own step, so one Undo leaves no trace of either. A morph so
// made stands where the Manager's refresh sorts it, so a deletion undone
// gives back the rows in the order the Manager keeps.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaMorphCreationSteps : public KestruneVessunaRun {
protected:
    TScriptRun Steps(const std::string& steps) { return ReadScriptRun(Script(steps + "quit")); }
};

const std::string kUndo = "click:[u]E[/u]dit;wait:300;click:[u]U[/u]ndo;wait:300;";
const std::string kRedo = "click:[u]E[/u]dit;wait:300;click:[u]R[/u]edo;wait:300;";
const std::string kMorphsMenu = "click:[u]E[/u]dit;wait:300;hover:[u]M[/u]orphs...;wait:400;";
const std::string kProbe = "report;morphs;mesh;";
std::string NewMorph(const std::string& name) { return "c:208;k:" + name + ";click:Ok;wait:300;"; }

// "KSN_TEST_MORPHS Ball [...]" of every "morphs" step, in order.
std::vector<std::string> BallMorphs(const std::string& output) { return LinesAfter(output, "KSN_TEST_MORPHS Ball"); }

} // namespace

// Create New Morph twice on a fresh project: each union is a step that makes
// it current. Undo takes the last one away and makes the union of before
// current again; a second Undo the first; Redo puts each back, current.
TEST_F(KestruneVessunaMorphCreationSteps, CreateNewMorphIsAStepThatUndoesAndRedoes)
{
    const TScriptRun run = Steps(kProbe + NewMorph("Bump") + kProbe + NewMorph("Dent") + kProbe + kUndo + kProbe +
                                 kUndo + kProbe + kRedo + kProbe + kRedo + kProbe);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TMesh> mesh = Meshes(run.Run.output);
    ASSERT_EQ(mesh.size(), 7u);
    ASSERT_EQ(run.Reports.size(), 7u);
    const struct {
        const char* Name;
        const char* Unions;
        const char* CurrentUnion;
        int Undo, Redo;
    } expected[] = {
        {"fresh", " [Default Morph]", "[Default Morph]", 0, 0},
        {"Bump made", " [Bump] [Default Morph]", "[Bump]", 1, 0},
        {"Dent made", " [Bump] [Default Morph] [Dent]", "[Dent]", 2, 0},
        {"Dent undone", " [Bump] [Default Morph]", "[Bump]", 1, 1},
        {"Bump undone", " [Default Morph]", "[Default Morph]", 0, 2},
        {"Bump redone", " [Bump] [Default Morph]", "[Bump]", 1, 1},
        {"Dent redone", " [Bump] [Default Morph] [Dent]", "[Dent]", 2, 0},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].Name);
        EXPECT_EQ(run.Reports[i].Unions, expected[i].Unions);
        EXPECT_NE(run.Reports[i].Current.find(expected[i].CurrentUnion), std::string::npos) << run.Reports[i].Current;
        EXPECT_EQ(mesh[i].Undo, expected[i].Undo);
        EXPECT_EQ(mesh[i].Redo, expected[i].Redo);
        EXPECT_EQ(mesh[i].Positions, mesh[0].Positions) << "a union changes no shape";
    }
    EXPECT_TRUE(HasMessage(run.Reports[3], "Undoing... Created the morph \"Dent\""));
}

// A chisel stroke with the new union Bump current makes the ball's morph
// Bump, in the Manager's order, and sculpts it: one step. One Undo takes back
// the stroke and the morph (the ball's current morph is Default Morph again),
// Redo makes both again, and a second Undo takes the union away too. The
// stroke starting on the ball changes it at once; the one starting beside it
// makes the morph frames before its first change.
TEST_F(KestruneVessunaMorphCreationSteps, AStrokeThatMakesTheUnionsMorphIsOneStepWithIt)
{
    const struct {
        const char* Name;
        std::string Stroke;
    } cases[] = {
        {"on the ball", "vp:-0.1,0.05;vm:-0.05,0.04;vm:0,0.03;vm:0.05,0.02;vr:0.1,0.0;wait:300;"},
        {"from beside it", "vp:-0.95,0.0;vm:-0.8,0.0;vm:-0.6,0.0;vm:-0.4,0.0;vm:-0.2,0.0;vm:0,0.0;vm:0.1,0.0;"
                           "vr:0.1,0.0;wait:300;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TScriptRun run = Steps(kProbe + NewMorph("Bump") + "usetool:Bulge Chisel;" + kProbe + c.Stroke +
                                     kProbe + kUndo + kProbe + kRedo + kProbe + kUndo + kUndo + kProbe);
        SCOPED_TRACE(run.Run.output);
        ASSERT_EQ(run.Run.status, 0);
        ExpectEveryClickFound(run.Run);
        const std::vector<TMesh> mesh = Meshes(run.Run.output);
        const std::vector<std::string> morphs = BallMorphs(run.Run.output);
        ASSERT_EQ(mesh.size(), 6u);
        ASSERT_EQ(morphs.size(), 6u);
        ASSERT_EQ(run.Reports.size(), 6u);
        const TMesh &plain = mesh[1], &stroked = mesh[2], &undone = mesh[3], &redone = mesh[4], &bottom = mesh[5];

        const std::string plainRows = " [(Base Vertices):100] [Default Morph:100] [Temp Morph:100]";
        EXPECT_EQ(morphs[1], plainRows);
        EXPECT_EQ(morphs[2], " [(Base Vertices):100] [Bump:100] [Default Morph:100] [Temp Morph:100]");
        EXPECT_GT(std::abs(stroked.Positions - plain.Positions), 0.5);
        EXPECT_EQ(stroked.Undo, plain.Undo + 1) << "the morph is made in the stroke's step";

        EXPECT_EQ(morphs[3], plainRows) << "one Undo leaves no morph behind";
        EXPECT_EQ(undone.Positions, plain.Positions);
        EXPECT_EQ(undone.Normals, plain.Normals);
        EXPECT_EQ(undone.Undo, plain.Undo);
        EXPECT_EQ(undone.Redo, 1);
        EXPECT_EQ(run.Reports[3].Current, "[Ball] [Default Morph] [Bump]");
        EXPECT_EQ(CountMessages(run.Reports[3], "Undoing..."), 1) << "one step, one message";
        EXPECT_TRUE(HasMessage(run.Reports[3], "Undoing... Bulge Chisel"));

        EXPECT_EQ(morphs[4], morphs[2]) << "Redo makes the morph again";
        EXPECT_EQ(redone.Positions, stroked.Positions);
        EXPECT_EQ(redone.Normals, stroked.Normals);
        EXPECT_EQ(redone.Undo, stroked.Undo);
        EXPECT_EQ(run.Reports[4].Current, "[Ball] [Bump] [Bump]");

        EXPECT_EQ(morphs[5], morphs[0]);
        EXPECT_EQ(run.Reports[5].Unions, run.Reports[0].Unions) << "the project as it was";
        EXPECT_EQ(run.Reports[5].Current, run.Reports[0].Current);
        EXPECT_EQ(bottom.Positions, mesh[0].Positions);
        EXPECT_EQ(bottom.Undo, 0);
    }
}

// A morph made by a stroke, its union deleted from the Manager and the
// deletion undone: the Manager refreshed after that lists the ball's morphs
// in the order they had before the deletion.
TEST_F(KestruneVessunaMorphCreationSteps, AnUndoneDeletionKeepsTheMorphOrderThroughTheNextRefresh)
{
    const std::string stroke = "usetool:Bulge Chisel;vp:-0.1,0.05;vm:-0.05,0.04;vm:0,0.03;vm:0.05,0.02;vr:0.1,0.0;"
                               "wait:300;";
    const TScriptRun run =
        Steps(NewMorph("Bump") + stroke + "morphs;click:Manager;wait:300;click:Bump;wait:300;answer:y;" +
              kMorphsMenu + "click:Delete;wait:1000;morphs;" + kUndo + "morphs;click:Manager;wait:300;" +
              "click:Default Morph;wait:300;morphs;mesh;");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<std::string> morphs = BallMorphs(run.Run.output);
    ASSERT_EQ(morphs.size(), 4u);
    EXPECT_EQ(morphs[1], " [(Base Vertices):100] [Default Morph:100] [Temp Morph:100]") << "Bump deleted";
    EXPECT_EQ(morphs[2], morphs[0]) << "the Undo puts Bump back where it was";
    EXPECT_EQ(morphs[3], morphs[0]) << "and the refresh leaves it there";
}
