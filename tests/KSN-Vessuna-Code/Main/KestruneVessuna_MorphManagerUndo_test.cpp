// Morphs deleted, renamed and moved in the Manager of the real program while
// strokes sculpted into them and strengths typed into their rows wait on the
// undo and redo lists: a deletion is a step of its own, Edit > Undo gives the
// morph back with the steps made into it, and the project saved then opens as
// it was left. A selection preset replaced after an Undo keeps what the Undo
// left and the step to redo.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaMorphManagerUndo : public KestruneVessunaFigureRun {
protected:
    TScriptRun Steps(const std::string& steps, const std::string& arguments = "")
    {
        return ReadScriptRun(Script(steps + "quit", arguments));
    }
};

const std::string kMorphsMenu = "click:[u]E[/u]dit;wait:300;hover:[u]M[/u]orphs...;wait:400;";
// The deletion, and a second for the idle pass that clears the undo lists.
const std::string kDelete = kMorphsMenu + "click:Delete;wait:1000;";
const std::string kUndo = "click:[u]E[/u]dit;wait:300;click:[u]U[/u]ndo;wait:300;";
const std::string kRedo = "click:[u]E[/u]dit;wait:300;click:[u]R[/u]edo;wait:300;";
// Chisel strokes across the first viewport: one across the middle, one
// higher up, so that each leaves its own shape.
const std::string kStroke = "usetool:Bulge Chisel;vp:-0.1,0.05;vm:-0.05,0.04;vm:0,0.03;vm:0.05,0.02;vr:0.1,0.0;"
                            "wait:300;";
const std::string kHighStroke = "usetool:Bulge Chisel;vp:-0.1,0.3;vm:-0.05,0.3;vm:0,0.3;vm:0.05,0.3;vr:0.1,0.3;"
                                "wait:300;";
// A new morph of that name (its union left highlighted and current).
std::string NewMorph(const std::string& name) { return "c:208;k:" + name + ";click:Ok;wait:300;"; }
const std::string kManager = "click:Manager;wait:300;";
const std::string kProbe = "report;morphs;mesh;";

} // namespace

// The Default Morph sculpted, then a new morph Bump sculpted on top and
// deleted with its union from the Manager: the ball shows the first stroke
// only, and the deletion is a step. Edit > Undo gives Bump back with its
// shape, Redo deletes it again; two more Undos give it back and take back
// its stroke with the morph the stroke made (Create New Morph stays a step of
// its own), which Redo makes again. Saved and opened again, the ball has
// both morphs and both strokes.
TEST_F(KestruneVessunaMorphManagerUndo, UndoAfterDeletingASculptedMorphGivesItBackWithItsStroke)
{
    const std::string project = Out("Deleted.Kestrune");
    const TScriptRun run = Steps("mesh;" + kStroke + "mesh;" + NewMorph("Bump") + kHighStroke + "mesh;" + kManager +
                                 "click:Bump;wait:300;answer:y;" + kDelete + kProbe + kUndo + "mesh;" +
                                 kRedo + "mesh;" + kUndo + kUndo + "mesh;" + kRedo + "f:" + project +
                                 ";c:378;wait:300;mesh;");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TMesh> mesh = Meshes(run.Run.output);
    ASSERT_EQ(mesh.size(), 8u);
    const TMesh &plain = mesh[0], &first = mesh[1], &both = mesh[2], &deleted = mesh[3], &undone = mesh[4],
                &redone = mesh[5], &bottom = mesh[6], &saved = mesh[7];
    ASSERT_GT(std::abs(first.Positions - plain.Positions), 0.5);
    ASSERT_GT(std::abs(both.Positions - first.Positions), 0.5);
    ASSERT_EQ(both.Undo, first.Undo + 2) << "Create New Morph, then the stroke";

    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_EQ(run.Reports[0].Unions, " [Default Morph]");
    EXPECT_EQ(deleted.Positions, first.Positions);
    EXPECT_EQ(deleted.Normals, first.Normals);
    EXPECT_EQ(deleted.Undo, both.Undo + 1) << "the deletion is a step";

    EXPECT_EQ(undone.Positions, both.Positions) << "Undo gives Bump back with its stroke";
    EXPECT_EQ(undone.Normals, both.Normals);
    EXPECT_EQ(undone.Undo, both.Undo);
    EXPECT_EQ(undone.Redo, 1);
    EXPECT_EQ(redone.Positions, first.Positions) << "Redo deletes Bump again";
    EXPECT_EQ(redone.Redo, 0);
    EXPECT_EQ(bottom.Positions, first.Positions) << "Bump back, its stroke taken back";
    EXPECT_EQ(bottom.Undo, first.Undo + 1);
    EXPECT_EQ(bottom.Redo, 2);
    EXPECT_EQ(saved.Positions, both.Positions);

    const TScriptRun again = Steps("wait:500;" + kProbe, project);
    SCOPED_TRACE(again.Run.output);
    ASSERT_EQ(again.Run.status, 0);
    ASSERT_EQ(again.Reports.size(), 1u);
    EXPECT_EQ(again.Reports[0].Unions, " [Bump] [Default Morph]");
    const std::vector<TMesh> reopened = Meshes(again.Run.output);
    ASSERT_EQ(reopened.size(), 1u);
    EXPECT_NEAR(reopened[0].Positions, both.Positions, 1e-3);
}

// The stroke into Bump undone (and with it the morph it made), then the
// union Bump deleted: the deletion is a new step, so the undone stroke leaves
// the redo list and Edit > Redo has nothing to make again. Undo then gives
// the union back without the stroke.
TEST_F(KestruneVessunaMorphManagerUndo, AnUndoneStrokeIntoADeletedMorphLeavesNothingToRedo)
{
    const TScriptRun run = Steps("mesh;" + kStroke + "mesh;" + NewMorph("Bump") + kHighStroke + kUndo + "mesh;" +
                                 kManager + "click:Bump;wait:300;answer:y;" + kDelete + "mesh;" + kRedo + "mesh;" +
                                 kUndo + "mesh;" + kProbe);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TMesh> mesh = Meshes(run.Run.output);
    ASSERT_EQ(mesh.size(), 7u);
    const TMesh &first = mesh[1], &undone = mesh[2], &deleted = mesh[3], &redone = mesh[4], &bottom = mesh[5];
    ASSERT_EQ(undone.Redo, 1);
    ASSERT_EQ(undone.Positions, first.Positions);
    EXPECT_EQ(deleted.Redo, 0) << "the deletion took the undone stroke's place";
    EXPECT_EQ(deleted.Undo, first.Undo + 2) << "Create New Morph and the deletion";
    EXPECT_EQ(redone.Positions, first.Positions);
    EXPECT_EQ(redone.Undo, first.Undo + 2) << "Redo found nothing to make again";
    EXPECT_EQ(bottom.Positions, first.Positions) << "Bump back, unsculpted";
    EXPECT_EQ(bottom.Undo, first.Undo + 1);
    EXPECT_EQ(bottom.Redo, 1);
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_EQ(run.Reports[0].Unions, " [Bump] [Default Morph]");
}

// The sculpted Bump typed down to 50 % in its Manager row, then deleted:
// Edit > Undo gives Bump back at 50 %, and the next Undo its 100 %. A
// strength typed into the Default Morph's row before the deletion stays a
// step of its own and undoes after the deletion's.
TEST_F(KestruneVessunaMorphManagerUndo, AStrengthTypedIntoADeletedMorphsRowComesBackWithIt)
{
    const std::string made = kStroke + NewMorph("Bump") + kHighStroke + kManager;
    const TScriptRun layout = Steps(made + "node:Bump;node:Default Morph;node:Edit Field;");
    SCOPED_TRACE(layout.Run.output);
    ASSERT_EQ(layout.Run.status, 0);
    const TNodeRect bumpField = FieldOfRow(layout, "Bump"), defaultField = FieldOfRow(layout, "Default Morph");
    ASSERT_GT(bumpField.w, 30);
    ASSERT_GT(defaultField.w, 30);

    const std::string deleteBump = "click:Bump;wait:300;answer:y;" + kDelete;
    const TScriptRun run = Steps("mesh;" + kStroke + "mesh;" + NewMorph("Bump") + kHighStroke + kManager + "mesh;" +
                                 TypeStrength(bumpField, 50) + "mesh;" + deleteBump + kProbe + kUndo + "mesh;" +
                                 kUndo + "mesh;");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TMesh> mesh = Meshes(run.Run.output);
    ASSERT_EQ(mesh.size(), 7u);
    const TMesh &first = mesh[1], &both = mesh[2], &half = mesh[3], &deleted = mesh[4], &undone = mesh[5],
                &bottom = mesh[6];
    ASSERT_EQ(half.Undo, both.Undo + 1) << "the typed strength is a step";
    ASSERT_GT(std::abs(half.Positions - both.Positions), 0.1);
    EXPECT_EQ(deleted.Positions, first.Positions);
    EXPECT_EQ(deleted.Undo, half.Undo + 1) << "the deletion is a step";
    EXPECT_EQ(undone.Positions, half.Positions) << "Bump back at 50 %";
    EXPECT_EQ(undone.Redo, 1);
    EXPECT_EQ(bottom.Positions, both.Positions) << "and then at 100 %";
    EXPECT_EQ(bottom.Undo, both.Undo);
    EXPECT_EQ(bottom.Redo, 2);

    // The Default Morph's own strength typed before the deletion is kept.
    const TScriptRun kept = Steps("mesh;" + kStroke + "mesh;" + NewMorph("Bump") + kHighStroke + kManager +
                                  TypeStrength(defaultField, 50) + "mesh;" + deleteBump + "mesh;" + kUndo + "mesh;" +
                                  kUndo + "mesh;");
    SCOPED_TRACE(kept.Run.output);
    ASSERT_EQ(kept.Run.status, 0);
    const std::vector<TMesh> k = Meshes(kept.Run.output);
    ASSERT_EQ(k.size(), 6u);
    EXPECT_EQ(k[3].Undo, k[2].Undo + 1) << "the deletion is a step after the typed strength";
    EXPECT_NE(k[3].Positions, k[1].Positions) << "the Default Morph at 50 %";
    EXPECT_EQ(k[4].Positions, k[2].Positions) << "Undo gives Bump back";
    EXPECT_NE(k[5].Positions, k[4].Positions) << "the next Undo gives the Default Morph its 100 % back";
    EXPECT_EQ(k[5].Undo, k[2].Undo - 1);
}

// The sculpted Bump renamed Dent with Edit > Morphs... > Rename and dragged
// by its row into a new morph folder: neither records a step, and the
// stroke's Undo and Redo still take back and make again the shape of the
// renamed, moved morph. Saved and opened again, Dent sits in the folder
// with the sculpted shape.
TEST_F(KestruneVessunaMorphManagerUndo, ARenamedAndMovedMorphKeepsItsStrokeUndoableAndReopensInItsFolder)
{
    const std::string folder = kMorphsMenu + "click:Create Morph [u]F[/u]older...;wait:300;k:Faces;click:Ok;wait:300;";
    const std::string made = NewMorph("Bump") + kStroke + kManager + "mesh;click:Bump;wait:300;" + kMorphsMenu +
                             "click:[u]R[/u]ename;wait:300;k:Dent;click:Ok;wait:300;" + folder +
                             "click:Objects;wait:300;";
    const TScriptRun layout = Steps(made + "node:Faces;node:Dent;");
    SCOPED_TRACE(layout.Run.output);
    ASSERT_EQ(layout.Run.status, 0);
    ASSERT_TRUE(layout.Nodes.count("Faces") && layout.Nodes.count("Dent"));
    const TNodeRect faces = layout.Nodes.at("Faces"), dent = layout.Nodes.at("Dent");
    std::string drag = "p:" + dent.Centre() + ";";
    for (int i = 1; i <= 4; ++i)
        drag += "m:" + At(dent.x + dent.w / 2, dent.y + dent.h / 2 + (faces.y - dent.y) * i / 4) + ";";
    drag += "r:" + faces.Centre() + ";wait:300;";

    const std::string project = Out("Moved.Kestrune");
    const TScriptRun run = Steps("mesh;" + made + drag + kProbe + kUndo + "mesh;" + kRedo + "mesh;" + "f:" + project +
                                 ";c:378;wait:300;");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TMesh> mesh = Meshes(run.Run.output);
    ASSERT_EQ(mesh.size(), 5u);
    const TMesh &plain = mesh[0], &sculpted = mesh[1], &moved = mesh[2], &undone = mesh[3], &redone = mesh[4];
    ASSERT_GT(std::abs(sculpted.Positions - plain.Positions), 0.5);
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_NE(run.Reports[0].TreeRows.find("[1:Faces] [2:Dent]"), std::string::npos) << run.Reports[0].TreeRows;
    EXPECT_EQ(run.Reports[0].Unions, " [Default Morph] [Dent]") << "the root's own union first, then the folder's";
    EXPECT_EQ(moved.Positions, sculpted.Positions);
    EXPECT_EQ(moved.Undo, sculpted.Undo) << "renaming and moving record no step";
    EXPECT_EQ(undone.Positions, plain.Positions);
    EXPECT_EQ(undone.Normals, plain.Normals);
    EXPECT_EQ(redone.Positions, sculpted.Positions);
    EXPECT_EQ(redone.Normals, sculpted.Normals);

    const TScriptRun again = Steps("wait:500;" + kManager + "p:" + At(faces.x - 8, faces.y + 6) + ";r:" +
                                       At(faces.x - 8, faces.y + 6) + ";wait:300;" + kProbe,
                                   project);
    SCOPED_TRACE(again.Run.output);
    ASSERT_EQ(again.Run.status, 0);
    ASSERT_EQ(again.Reports.size(), 1u);
    EXPECT_NE(again.Reports[0].TreeRows.find("[1:Faces] [2:Dent]"), std::string::npos) << again.Reports[0].TreeRows;
    const std::vector<TMesh> reopened = Meshes(again.Run.output);
    ASSERT_EQ(reopened.size(), 1u);
    EXPECT_NEAR(reopened[0].Positions, sculpted.Positions, 1e-3);
}

// A preset P stored from a box over the upper part, a second box added and
// taken back with Edit > Undo, then P replaced from the Manager: P holds the
// selection as the Undo left it, the replacement records no step and keeps
// the redo list, and Redo still brings the second box back. Cleared, a
// double click on P's row selects the upper part again.
TEST_F(KestruneVessunaMorphManagerUndo, APresetReplacedAfterAnUndoneBoxHoldsTheSelectionTheUndoLeft)
{
    const std::string select = "click:[u]E[/u]dit;wait:300;hover:[u]S[/u]elect...;wait:400;";
    const std::string upper = "vp:-0.5,0.5;vm:-0.4,0.4;vm:-0.3,0.3;vr:-0.3,0.3;",
                      lower = "vp:0.2,-0.1;vm:0.3,-0.2;vm:0.4,-0.3;vr:0.4,-0.3;";
    const TScriptRun run = Steps(
        "toolbutton:Box Select;wait:200;" + upper + "meshcheck;" + select +
        "click:Create Selection Preset...;wait:300;k:P;click:Ok;wait:300;" + lower + "meshcheck;" + kUndo +
        "mesh;" + kManager + "click:P;wait:300;answer:y;" + select + "click:Replace Selection;wait:300;mesh;" + kRedo +
        "meshcheck;" + select + "click:Clear All;wait:300;dclick:P;wait:300;meshcheck;");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    EXPECT_TRUE(run.Says("KSN_TEST_DIALOG: Are you sure that you would like to replace the preset selection \"P\""));
    const std::vector<TMeshCheck> checks = MeshChecks(run.Run.output);
    ASSERT_EQ(checks.size(), 4u);
    ASSERT_GT(checks[0].SelectedVertices, 10);
    ASSERT_GT(checks[1].SelectedVertices, checks[0].SelectedVertices);
    const std::vector<TMesh> mesh = Meshes(run.Run.output);
    ASSERT_EQ(mesh.size(), 2u);
    EXPECT_EQ(mesh[1].Undo, mesh[0].Undo) << "replacing records no step";
    EXPECT_EQ(mesh[1].Redo, 1) << "and keeps the box to redo";
    EXPECT_EQ(checks[2].SelectedVertices, checks[1].SelectedVertices) << "Redo brings the second box back";
    EXPECT_EQ(checks[3].SelectedVertices, checks[0].SelectedVertices) << "P holds the upper part only";
}
