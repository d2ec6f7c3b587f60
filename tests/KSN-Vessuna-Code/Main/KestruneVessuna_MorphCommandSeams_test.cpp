// The morph commands of Edit > Morphs..., the Manager's union and folder rows
// and the Mirror and Symmetry panel in the real program, as a user reaches
// them: strength limits typed into a union row (a minimum above the maximum
// and a maximum below the minimum), Rename with a free and a taken name,
// morph folders, Delete, Bake of a union at strength 0, Duplicate of a union
// over a prop and a figure, and Swap Left and Right on both; each checked by
// the Manager rows, the shape, Edit > Undo and the project saved and opened
// again.
#include "KestruneVessuna_Run.h"

#include <algorithm>
#include <sstream>

namespace {

class KestruneVessunaMorphCommandSeams : public KestruneVessunaFigureRun {
protected:
    TScriptRun Steps(const std::string& steps, const std::string& arguments = "")
    {
        return ReadScriptRun(Script(steps + "quit", arguments));
    }
};

const std::string kMorphsMenu = "click:[u]E[/u]dit;wait:300;hover:[u]M[/u]orphs...;wait:400;";
const std::string kUndo = "click:[u]E[/u]dit;wait:300;click:[u]U[/u]ndo;wait:300;";
// A new morph "Bump" (its union left highlighted) and a chisel stroke across
// the middle of the first viewport, then the Manager tab.
const std::string kBump = "c:208;k:Bump;click:Ok;wait:300;usetool:Bulge Chisel;vp:-0.1,0.05;vm:-0.05,0.04;"
                          "vm:0,0.03;vm:0.05,0.02;vr:0.1,0.0;wait:300;click:Manager;wait:300;";
const std::string kProbe = "report;morphs;mesh;";

// "KSN_TEST_MORPHS object [...]" of the ball, from the probe numbered
// `probe` (from 0).
std::string BallRows(const std::string& output, size_t probe)
{
    const std::vector<std::string> rows = LinesAfter(output, "KSN_TEST_MORPHS Ball");
    return probe < rows.size() ? rows[probe] : "missing";
}

// Every value of a key line of a saved project, in file order.
std::vector<std::string> SavedValues(const fs::path& project, const std::string& key)
{
    std::vector<std::string> values;
    std::istringstream in(ReadAll(project));
    for (std::string line; std::getline(in, line);) {
        const size_t start = line.find_first_not_of(" \t");
        if (start != std::string::npos && line.compare(start, key.size() + 1, key + "\t") == 0)
            values.push_back(line.substr(start + key.size() + 1));
    }
    return values;
}

} // namespace

// The Bump union row opened by its arrow shows its Min and Max Strength
// fields. A minimum of 150 % typed above the maximum raises the maximum of
// the union and of its morph with it; a maximum of 20 % typed below that
// lowers the minimum with it. Each pair is what the saved project holds, for
// the morph and for its union, and the project opened again keeps them;
// the Default Morph keeps 0 and 100 %.
TEST_F(KestruneVessunaMorphCommandSeams, StrengthLimitsTypedIntoAUnionRowCarryTheOtherLimitAndAreSaved)
{
    const TScriptRun look = Steps(kBump + "node:Bump;");
    SCOPED_TRACE(look.Run.output);
    ASSERT_EQ(look.Nodes.count("Bump"), 1u);
    const TNodeRect bump = look.Nodes.at("Bump");
    const std::string arrow = At(bump.x - 12, bump.y + bump.h / 2);
    const std::string open = kBump + "p:" + arrow + ";r:" + arrow + ";wait:300;";
    const TScriptRun opened = Steps(open + "node:Min Strength;node:Max Strength;");
    SCOPED_TRACE(opened.Run.output);
    const TNodeRect minRow = Shown(opened.Run, "Min Strength"), maxRow = Shown(opened.Run, "Max Strength");
    ASSERT_GT(minRow.w, 100);
    ASSERT_GT(maxRow.w, 100);
    // The field fills the row right of its 100-pixel caption.
    auto type = [](const TNodeRect& row, const std::string& text) {
        const std::string f = At(row.x + 125, row.y + row.h / 2);
        return "p:" + f + ";r:" + f + ";d:" + f + ";clip:" + text + ";K:c:v;k:\\r;wait:300;";
    };
    const std::string raised = Out("Raised.Kestrune"), lowered = Out("Lowered.Kestrune");
    const TScriptRun run = Steps(open + type(minRow, "150") + "f:" + raised + ";c:378;wait:300;" +
                                 type(maxRow, "20") + "f:" + lowered + ";c:378;wait:300;" + kProbe);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    // The morph's block comes first, then the union's; the Default Morph's
    // morph and union keep the defaults.
    const struct {
        std::string Project;
        const char* Min;
        const char* Max;
    } cases[] = {{raised, "1.50000000", "1.50000000"}, {lowered, "0.20000000", "0.20000000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Project);
        ASSERT_TRUE(fs::exists(c.Project));
        const std::vector<std::string> mins = SavedValues(c.Project, "MinStrength"),
                                       maxs = SavedValues(c.Project, "MaxStrength");
        EXPECT_EQ(std::count(mins.begin(), mins.end(), c.Min), 2) << "the morph's and the union's minimum";
        EXPECT_EQ(std::count(maxs.begin(), maxs.end(), c.Max), 2) << "the morph's and the union's maximum";
        EXPECT_EQ(std::count(mins.begin(), mins.end(), "0.00000000"), 2);
        EXPECT_EQ(std::count(maxs.begin(), maxs.end(), "1.00000000"), 2);
    }
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_EQ(run.Reports[0].Unions, " [Bump] [Default Morph]");

    // Opened again and saved once more: the same limits.
    const std::string again = Out("Again.Kestrune");
    const TScriptRun reopened = Steps("wait:500;f:" + again + ";c:378;wait:300;", lowered);
    SCOPED_TRACE(reopened.Run.output);
    ASSERT_EQ(reopened.Run.status, 0);
    EXPECT_EQ(SavedValues(again, "MinStrength"), SavedValues(lowered, "MinStrength"));
    EXPECT_EQ(SavedValues(again, "MaxStrength"), SavedValues(lowered, "MaxStrength"));
}

// Edit > Morphs... > Rename on the highlighted Bump union: a name another
// union bears is refused with the program's words and renames nothing; a
// free name renames the union and the ball's morph with it, and the project
// saved then opens with the new name and the sculpted shape.
TEST_F(KestruneVessunaMorphCommandSeams, RenamingAUnionRefusesATakenNameAndRenamesItsMorph)
{
    const std::string rename = kMorphsMenu + "click:[u]R[/u]ename;wait:300;";
    const std::string project = Out("Renamed.Kestrune");
    const TScriptRun taken = Steps(kBump + "click:Bump;wait:300;" + rename + "k:Default Morph;click:Ok;wait:300;" +
                                   kProbe);
    SCOPED_TRACE(taken.Run.output);
    ASSERT_EQ(taken.Run.status, 0);
    ExpectEveryClickFound(taken.Run);
    EXPECT_TRUE(taken.Says("KSN_TEST_DIALOG: The name \"Default Morph\" is already in use. Please choose a unique name."));
    ASSERT_EQ(taken.Reports.size(), 1u);
    EXPECT_EQ(taken.Reports[0].Unions, " [Bump] [Default Morph]");
    EXPECT_EQ(BallRows(taken.Run.output, 0), " [(Base Vertices):100] [Bump:100] [Default Morph:100] [Temp Morph:100]");

    const TScriptRun run = Steps(kBump + "mesh;click:Bump;wait:300;" + rename + "k:Dent;click:Ok;wait:300;" + kProbe +
                                 "f:" + project + ";c:378;wait:300;");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_EQ(run.Reports[0].Unions, " [Default Morph] [Dent]");
    EXPECT_EQ(BallRows(run.Run.output, 0), " [(Base Vertices):100] [Default Morph:100] [Dent:100] [Temp Morph:100]");
    const std::vector<TMesh> mesh = Meshes(run.Run.output);
    ASSERT_EQ(mesh.size(), 2u);
    EXPECT_EQ(mesh[1].Positions, mesh[0].Positions) << "a rename changes no shape";
    EXPECT_EQ(mesh[1].Undo, mesh[0].Undo) << "and records no step";

    const TScriptRun again = Steps("wait:500;" + kProbe, project);
    SCOPED_TRACE(again.Run.output);
    ASSERT_EQ(again.Run.status, 0);
    ASSERT_EQ(again.Reports.size(), 1u);
    EXPECT_EQ(again.Reports[0].Unions, " [Default Morph] [Dent]");
    EXPECT_EQ(BallRows(again.Run.output, 0), " [(Base Vertices):100] [Default Morph:100] [Dent:100] [Temp Morph:100]");
    const std::vector<TMesh> reopened = Meshes(again.Run.output);
    ASSERT_EQ(reopened.size(), 1u);
    EXPECT_EQ(reopened[0].Positions, mesh[0].Positions);
}

// Edit > Morphs... > Delete on the sculpted Bump union: No keeps everything;
// Yes, asked without the note that it cannot be undone, takes the union and
// the ball's morph away and the plain ball comes back. The deletion is a
// step: Edit > Undo brings back the union and the sculpt, Edit > Redo takes
// them away again, and the project saved then opens without them.
TEST_F(KestruneVessunaMorphCommandSeams, DeletingAUnionAsksAndTakesItsMorphAway)
{
    const std::string del = kMorphsMenu + "click:Delete;wait:300;";
    const std::string redo = "click:[u]E[/u]dit;wait:300;click:[u]R[/u]edo;wait:300;";
    const std::string project = Out("Deleted.Kestrune");
    const TScriptRun run = Steps("mesh;" + kBump + "click:Bump;wait:300;mesh;answer:n;" + del + kProbe + "answer:y;" +
                                 del + kProbe + kUndo + kProbe + redo + kProbe + "f:" + project + ";c:378;wait:300;");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    EXPECT_TRUE(run.Says("KSN_TEST_DIALOG: Are you sure that you would like to delete this item?"));
    EXPECT_FALSE(run.Says("cannot be undone"));
    ASSERT_EQ(run.Reports.size(), 4u);
    const std::vector<TMesh> mesh = Meshes(run.Run.output);
    ASSERT_EQ(mesh.size(), 6u);
    const TMesh &plain = mesh[0], &sculpted = mesh[1], &kept = mesh[2], &deleted = mesh[3], &undone = mesh[4],
                &redone = mesh[5];
    ASSERT_GT(std::abs(sculpted.Positions - plain.Positions), 0.5);

    EXPECT_EQ(run.Reports[0].Unions, " [Bump] [Default Morph]") << "No deletes nothing";
    EXPECT_EQ(kept.Positions, sculpted.Positions);
    EXPECT_EQ(kept.Undo, sculpted.Undo);

    EXPECT_EQ(run.Reports[1].Unions, " [Default Morph]");
    EXPECT_EQ(BallRows(run.Run.output, 1), " [(Base Vertices):100] [Default Morph:100] [Temp Morph:100]");
    EXPECT_EQ(deleted.Positions, plain.Positions);
    EXPECT_EQ(deleted.Normals, plain.Normals);
    EXPECT_EQ(deleted.Undo, sculpted.Undo + 1);

    EXPECT_EQ(run.Reports[2].Unions, " [Bump] [Default Morph]");
    // The rows come back whole (their order may change on the Manager's refresh).
    const auto rows = [&](size_t probe) {
        std::vector<std::string> out;
        std::istringstream in(BallRows(run.Run.output, probe));
        for (std::string row; std::getline(in, row, ']');)
            if (!row.empty()) out.push_back(row);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(rows(2), rows(0));
    EXPECT_EQ(undone.Positions, sculpted.Positions);
    EXPECT_EQ(undone.Normals, sculpted.Normals);

    EXPECT_EQ(run.Reports[3].Unions, " [Default Morph]");
    EXPECT_EQ(redone.Positions, plain.Positions);

    const TScriptRun again = Steps("wait:500;" + kProbe, project);
    SCOPED_TRACE(again.Run.output);
    ASSERT_EQ(again.Run.status, 0);
    ASSERT_EQ(again.Reports.size(), 1u);
    EXPECT_EQ(again.Reports[0].Unions, " [Default Morph]");
    EXPECT_EQ(BallRows(again.Run.output, 0), " [(Base Vertices):100] [Default Morph:100] [Temp Morph:100]");
}

// Bake of the sculpted Bump union typed down to 0 %, clearing the morphs:
// nothing reaches the base vertices (the plain ball stays, bit for bit),
// the morph's deltas are cleared as one undo step, and Edit > Undo gives
// them back: undoing the typed 0 % afterwards shows the sculpt again.
TEST_F(KestruneVessunaMorphCommandSeams, BakingAUnionAtZeroStrengthClearsItsMorphAsOneStepThatUndoes)
{
    const TScriptRun layout = Steps(kBump + kProbe + "node:Bump;node:Edit Field;");
    SCOPED_TRACE(layout.Run.output);
    ASSERT_EQ(layout.Run.status, 0);
    const TNodeRect field = FieldOfRow(layout, "Bump");
    ASSERT_GT(field.w, 30);

    const TScriptRun run = Steps("mesh;" + kBump + "mesh;" + TypeStrength(field, 0) + kProbe +
                                 "click:Bump;wait:300;answer:yy;" + kMorphsMenu + "click:Bake;wait:300;" + kProbe +
                                 kUndo + kProbe + kUndo + "mesh;");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Reports.size(), 3u);
    const std::vector<TMesh> mesh = Meshes(run.Run.output);
    ASSERT_EQ(mesh.size(), 6u);
    const TMesh &plain = mesh[0], &sculpted = mesh[1], &zero = mesh[2], &baked = mesh[3], &undone = mesh[4],
                &back = mesh[5];
    ASSERT_GT(std::abs(sculpted.Positions - plain.Positions), 0.5);
    EXPECT_EQ(zero.Positions, plain.Positions) << "Bump at 0 shows the plain ball";

    EXPECT_TRUE(HasMessage(run.Reports[1], "they have been cleared"));
    EXPECT_EQ(Fingerprints(run.Run.output, 1), Fingerprints(run.Run.output, 0)) << "nothing baked at 0";
    EXPECT_EQ(baked.Positions, plain.Positions);
    EXPECT_EQ(baked.Undo, zero.Undo + 1);
    EXPECT_EQ(Fingerprints(run.Run.output, 2), Fingerprints(run.Run.output, 0));
    EXPECT_EQ(undone.Undo, zero.Undo);
    for (size_t probe = 0; probe < 3; ++probe)
        EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_MORPH_UNION Bump")[probe], " 0 1") << probe;

    EXPECT_EQ(back.Positions, sculpted.Positions) << "the cleared deltas came back with the Undo";
    EXPECT_EQ(back.Normals, sculpted.Normals);
}

// Morph folders made with Edit > Morphs... > Create Morph Folder...: a new
// morph made while the folder is highlighted goes into it, a folder made
// while a union is highlighted goes to the top of the tree. Delete with the
// folder's row clicked asks once and takes the folder, its union and the
// ball's morph of that union away; the shape is the one before that morph,
// the other folder and unions stay.
TEST_F(KestruneVessunaMorphCommandSeams, ANewMorphGoesIntoTheHighlightedFolderAndDeletingTheFolderTakesItAway)
{
    const std::string made =
        kBump + "mesh;" + kMorphsMenu + "click:Create Morph [u]F[/u]older...;wait:300;k:Face;click:Ok;wait:300;" +
        "c:208;k:Smile;click:Ok;wait:300;usetool:Bulge Chisel;vp:-0.1,0.25;vm:-0.05,0.24;vm:0,0.23;vr:0.1,0.2;"
        "wait:300;click:Manager;wait:300;mesh;";
    const TScriptRun layout = Steps(made + "node:Face;");
    SCOPED_TRACE(layout.Run.output);
    const TNodeRect face = Shown(layout.Run, "Face");
    ASSERT_GT(face.w, 0);
    // The folder's row is clicked on its caption.
    const std::string row = At(face.x + face.w / 2, face.y + face.h / 2);
    const TScriptRun run = Steps(made + kProbe + "click:Bump;wait:300;" + kMorphsMenu +
                                 "click:Create Morph [u]F[/u]older...;wait:300;k:Top;click:Ok;wait:300;" + kProbe +
                                 "p:" + row + ";r:" + row + ";wait:300;answer:y;" + kMorphsMenu +
                                 "click:Delete;wait:300;" + kProbe);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Reports.size(), 3u);
    const std::string objects = " [0:Objects] [1:Ball] [0:Selections] [1:(No selections in this folder)] [0:Morphs]";
    const std::string rest = " [1:Bump] [1:Default Morph] [0:Materials] [0:Groups]";
    EXPECT_EQ(run.Reports[0].TreeRows, objects + " [1:Face] [2:Smile]" + rest);
    EXPECT_EQ(run.Reports[1].TreeRows,
              objects + " [1:Face] [2:Smile] [1:Top] [2:(No morphs in this folder)]" + rest);
    EXPECT_EQ(run.Reports[2].TreeRows, objects + " [1:Top] [2:(No morphs in this folder)]" + rest);
    EXPECT_EQ(run.Reports[2].Unions, " [Bump] [Default Morph]");
    EXPECT_TRUE(run.Says("KSN_TEST_DIALOG: Are you sure that you would like to delete this item?"));
    EXPECT_EQ(BallRows(run.Run.output, 0),
              " [(Base Vertices):100] [Bump:100] [Default Morph:100] [Smile:100] [Temp Morph:100]");
    EXPECT_EQ(BallRows(run.Run.output, 2), " [(Base Vertices):100] [Bump:100] [Default Morph:100] [Temp Morph:100]");

    const std::vector<TMesh> mesh = Meshes(run.Run.output);
    ASSERT_EQ(mesh.size(), 5u);
    const TMesh &bumped = mesh[0], &smiled = mesh[1], &deleted = mesh[4];
    ASSERT_GT(std::abs(smiled.Positions - bumped.Positions), 0.5);
    EXPECT_EQ(deleted.Positions, bumped.Positions) << "the Smile morph went with its folder";
    EXPECT_EQ(deleted.Normals, bumped.Normals);
}

// A prop (the ball) and a figure share the sculpted union "Bump"; Duplicate
// with its row highlighted gives a "Bump Copy" union at 0 % holding a copy on
// each object, changes no shape, and the project saved then opens with the
// same unions, rows and shapes.
TEST_F(KestruneVessunaMorphCommandSeams, DuplicatingAUnionOfAPropAndAFigureCopiesItOnBothAndReopens)
{
    const std::string project = Out("Duplicated.Kestrune");
    const std::string make = "f:" + Figure.string() + ";c:404;click:Ok;wait:300;c:208;k:Bump;click:Ok;wait:300;" +
                             "usetool:Bulge Chisel;vp:-0.1,0.55;vm:0.0,0.54;vm:0.05,0.53;vr:0.08,0.53;wait:300;" +
                             "vp:-0.1,-0.3;vm:0.0,-0.31;vm:0.05,-0.32;vr:0.08,-0.33;wait:300;" +
                             "click:Manager;wait:300;click:Bump;wait:300;";
    const TScriptRun run = Steps(make + kProbe + kMorphsMenu + "click:Duplicate;wait:300;" + kProbe + "f:" + project +
                                 ";c:378;wait:300;");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Reports.size(), 2u);
    EXPECT_EQ(run.Reports[1].Unions, " [Bump] [Bump Copy] [Default Morph]");
    EXPECT_TRUE(HasMessage(run.Reports[1], "Duplicated the morph target 'Bump'"));
    const std::string rows = " [(Base Vertices):100] [Bump:100] [Bump Copy:0] [Default Morph:100] [Temp Morph:100]";
    for (const char* object : {"Ball", "fig.cr2"}) {
        const std::vector<std::string> lines = LinesAfter(run.Run.output, std::string("KSN_TEST_MORPHS ") + object);
        ASSERT_EQ(lines.size(), 2u) << object;
        EXPECT_EQ(lines[1], rows) << object;
    }
    const std::vector<std::string> copy = LinesAfter(run.Run.output, "KSN_TEST_MORPH_UNION Bump Copy");
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy[0], " 0 2") << "at 0 %, one member on each object";
    const auto before = Fingerprints(run.Run.output, 0);
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(Fingerprints(run.Run.output, 1), before) << "no shape changed";
    const std::vector<TMesh> mesh = Meshes(run.Run.output);
    ASSERT_EQ(mesh.size(), 2u);
    EXPECT_EQ(mesh[1].Undo, mesh[0].Undo + 1) << "Duplicate is one step for both objects";

    const TScriptRun again = Steps("wait:500;" + kProbe, project);
    SCOPED_TRACE(again.Run.output);
    ASSERT_EQ(again.Run.status, 0);
    ASSERT_EQ(again.Reports.size(), 1u);
    EXPECT_EQ(again.Reports[0].Unions, run.Reports[1].Unions);
    EXPECT_EQ(again.Reports[0].TreeRows, run.Reports[1].TreeRows);
    EXPECT_EQ(Fingerprints(again.Run.output, 0), before);
    for (const char* object : {"Ball", "fig.cr2"})
        EXPECT_EQ(LinesAfter(again.Run.output, std::string("KSN_TEST_MORPHS ") + object),
                  std::vector<std::string>{rows})
            << object;
}

// Swap Left and Right of the Mirror and Symmetry panel with a prop and a
// figure both selected, each with a Bump sculpted on its left: one step
// mirrors both objects' morphs, a second swap gives back both exactly, and
// two Undos give back first the mirrored and then the first state, bit for
// bit on both objects.
TEST_F(KestruneVessunaMorphCommandSeams, SwapLeftAndRightMirrorsAPropAndAFigureTogetherAndUndoes)
{
    const std::string swap = "click:Swap Left and Right;wait:300;mesh;report;";
    const TScriptRun run = Steps(
        "f:" + Figure.string() + ";c:404;click:Ok;wait:300;c:208;k:Bump;click:Ok;wait:300;" +
        "usetool:Bulge Chisel;vp:-0.2,0.55;vm:-0.18,0.54;vm:-0.16,0.53;vr:-0.15,0.53;wait:300;" +
        "vp:-0.2,-0.3;vm:-0.18,-0.31;vm:-0.16,-0.32;vr:-0.15,-0.33;wait:300;" +
        "click:Mirror and Symmetry@214,8;wait:300;click:[u]E[/u]dit;wait:300;hover:[u]S[/u]elect...;wait:400;"
        "click:Select All;wait:300;mesh;report;" +
        swap + swap + kUndo + "mesh;report;" + kUndo + "mesh;report;");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Reports.size(), 5u);
    EXPECT_EQ(run.Reports[0].Objects, " [Ball]{3456} [fig.cr2]{800}");
    std::map<std::string, std::string> print[5];
    for (size_t i = 0; i < 5; ++i) print[i] = Fingerprints(run.Run.output, i);
    ASSERT_EQ(print[0].size(), 2u);
    for (const char* object : {"Ball", "fig.cr2"}) {
        SCOPED_TRACE(object);
        EXPECT_NE(print[1].at(object), print[0].at(object)) << "the swap mirrored this object's morph";
        EXPECT_EQ(print[2].at(object), print[0].at(object)) << "swapped back exactly";
        EXPECT_EQ(print[3].at(object), print[1].at(object)) << "Undo gives back the mirrored state";
        EXPECT_EQ(print[4].at(object), print[0].at(object)) << "a second Undo the first state";
    }
    const std::vector<TMesh> mesh = Meshes(run.Run.output);
    ASSERT_EQ(mesh.size(), 5u);
    EXPECT_EQ(mesh[1].Undo, mesh[0].Undo + 1) << "one step for both objects";
    EXPECT_EQ(mesh[2].Undo, mesh[0].Undo + 2);
    EXPECT_EQ(mesh[4].Undo, mesh[0].Undo);
    EXPECT_EQ(mesh[4].Redo, 2);
    EXPECT_TRUE(HasMessage(run.Reports[1], "Swap Left and Right for morphs"));
}
