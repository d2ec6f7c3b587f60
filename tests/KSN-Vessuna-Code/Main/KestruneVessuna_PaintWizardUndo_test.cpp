// The Paint Setup Wizard's Undo in a project of two objects, the default
// ball and the two parts beside it, in the real program: the wizard sets up
// the selected parts and leaves the ball (nothing of it selected) alone, so
// its Undo leaves the levels built on the ball since; levels the mapping
// dropped come back with the Undo; a run that sets up nothing records no
// step and keeps what could be redone; and the wizard's Undo, like any
// modelling step's, leaves nothing to redo.
#include "KestruneVessuna_Run.h"
#include "KestruneVessuna_TestFiles.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

const std::string Undo = "click:[u]E[/u]dit;wait:300;click:[u]U[/u]ndo;wait:800;";
const std::string Redo = "click:[u]E[/u]dit;wait:300;click:[u]R[/u]edo;wait:800;";
// The Redo command itself: the menu offers no Redo with nothing to redo.
const std::string RedoCommand = "c:149;wait:500;";
// The ball's levels built from the Manager tab (No to saving first); the
// parts stay the current object.
const std::string BallLevels = "p:873,42;r:873,42;wait:300;click:Ball@-6,6;wait:300;answer:n;"
                               "click:Initialize Object;wait:1500;";
const std::string Wizard = "usetool:Paint Setup Wizard;wait:300;";
const std::string NoMapping = "click:Auto-UV map;";
const std::string Execute = "click:Execute;wait:2000;";
// Every vertex of the parts, the current object, and none of the ball.
const std::string SelectParts = "selecty:-1000;";

// The ball's level count per "subd" step ("KSN_TEST_SUBD Ball enabled levels ...").
std::vector<int> BallLevelCounts(const std::string& output)
{
    std::vector<int> out;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_SUBD Ball ")) {
        int enabled = 0, levels = -1;
        std::istringstream(line) >> enabled >> levels;
        out.push_back(levels);
    }
    return out;
}

// The steps on the undo and the redo list per "mesh" step.
std::vector<std::pair<int, int>> ListedSteps(const std::string& output)
{
    std::vector<std::pair<int, int>> out;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MESH ")) {
        std::pair<int, int> s{-1, -1};
        std::istringstream(line) >> s.first >> s.second;
        out.push_back(s);
    }
    return out;
}

// The lines of every "channels" report whose channel is the parts' Color.
std::vector<std::string> PartsColour(const std::string& output)
{
    std::vector<std::string> out;
    for (const auto& lines : StepOutputs(output, "channels")) {
        std::string shown = "none";
        for (const std::string& line : lines)
            if (line.find(" Parts.obj|") != std::string::npos && line.find("|Color ") != std::string::npos)
                shown = line.substr(line.find("|Color ") + 1);
        out.push_back(shown);
    }
    return out;
}

const char* const Dropped = "re-initialize the object 'Ball'";

class KestruneVessunaPaintWizardUndo : public KestruneVessunaRun {
protected:
    std::string Parts() const { return "f:" + WriteTwoParts(root).string() + ";c:404;click:Ok;wait:500;"; }
};

} // namespace

// The wizard on the parts, then levels built on the ball, then Undo: the
// parts come back as they were, the ball keeps its levels, and Redo has
// nothing to bring back, with and without the mapping.
TEST_F(KestruneVessunaPaintWizardUndo, UndoingTheWizardKeepsTheLevelsOfAnObjectItLeftAlone)
{
    for (const bool mapping : {true, false}) {
        SCOPED_TRACE(mapping ? "auto-UV" : "no mapping");
        const TRun run = Script(Parts() + SelectParts + "modelprint;channels;" + Wizard + (mapping ? "" : NoMapping) +
                                Execute + "modelprint;channels;" + BallLevels + "subd;report;mesh;" + Undo +
                                "subd;report;mesh;modelprint;channels;" + RedoCommand + "report;mesh;modelprint;quit");
        ASSERT_EQ(run.status, 0) << run.output;
        SCOPED_TRACE(run.output);
        ExpectEveryClickFound(run);
        const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
        const std::vector<std::string> colour = PartsColour(run.output);
        const std::vector<int> ball = BallLevelCounts(run.output);
        const std::vector<TReport> reports = ReadReports(run.output);
        const auto steps = ListedSteps(run.output);
        ASSERT_EQ(prints.size(), 4u);
        ASSERT_EQ(colour.size(), 3u);
        ASSERT_EQ(ball.size(), 2u);
        ASSERT_EQ(reports.size(), 3u);
        ASSERT_EQ(steps.size(), 3u);
        EXPECT_TRUE(HasMessage(reports[0], "\"Paint Setup Wizard\" complete"));
        EXPECT_NE(colour[1].find("Color.PNG"), std::string::npos) << colour[1];
        EXPECT_EQ(prints[1] != prints[0], mapping) << "only the mapping changes the mesh";
        EXPECT_EQ(prints[2], prints[0]) << "Undo gives the parts back";
        EXPECT_EQ(colour[2], colour[0]);
        ASSERT_GT(ball[0], 1);
        EXPECT_EQ(ball[1], ball[0]) << "the ball keeps its levels";
        EXPECT_EQ(CountMessages(reports[1], Dropped), CountMessages(reports[0], Dropped));
        EXPECT_EQ(steps[1].first, steps[0].first - 1) << "one step";
        EXPECT_EQ(steps[1].second, 0) << "the wizard is not redone";
        EXPECT_TRUE(HasMessage(reports[2], "There is nothing to redo"));
        EXPECT_EQ(steps[2], steps[1]);
        EXPECT_EQ(prints[3], prints[0]);
    }
}

// The ball's levels built before the wizard: the mapping of the parts drops
// them, and the wizard's Undo builds them again.
TEST_F(KestruneVessunaPaintWizardUndo, LevelsTheRunDroppedComeBackWithItsUndo)
{
    const TRun run = Script(Parts() + BallLevels + SelectParts + "modelprint;subd;" + Wizard + Execute + "subd;" +
                            Undo + "subd;modelprint;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<int> ball = BallLevelCounts(run.output);
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(ball.size(), 3u);
    ASSERT_EQ(prints.size(), 2u);
    ASSERT_GT(ball[0], 1);
    EXPECT_EQ(ball[1], 0) << "the run drops them";
    EXPECT_EQ(ball[2], ball[0]) << "Undo builds them again";
    EXPECT_EQ(prints[1], prints[0]);
}

// A run that sets up nothing (nothing selected) after a selection was undone:
// the warning, no new step, the redo list as it was, and Redo then brings
// the selection back; with and without the mapping.
TEST_F(KestruneVessunaPaintWizardUndo, ARunThatSetsUpNothingRecordsNoStep)
{
    for (const bool mapping : {true, false}) {
        SCOPED_TRACE(mapping ? "auto-UV" : "no mapping");
        const TRun run = Script("K:c:a;wait:300;" + Undo + "mesh;modelprint;channels;" + Wizard +
                                (mapping ? "" : NoMapping) + Execute + "report;mesh;modelprint;channels;" + Redo +
                                "mesh;quit");
        ASSERT_EQ(run.status, 0) << run.output;
        SCOPED_TRACE(run.output);
        ExpectEveryClickFound(run);
        const std::vector<TReport> reports = ReadReports(run.output);
        const auto steps = ListedSteps(run.output);
        const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
        ASSERT_EQ(reports.size(), 1u);
        ASSERT_EQ(steps.size(), 3u);
        ASSERT_EQ(prints.size(), 2u);
        EXPECT_TRUE(HasMessage(reports[0], "No objects were successfully setup by the"));
        ASSERT_GT(steps[0].second, 0) << "the selection to redo";
        EXPECT_EQ(steps[1], steps[0]) << "no step, and the redo list stays";
        EXPECT_EQ(steps[2].first, steps[0].first + 1) << "Redo brings the selection back";
        EXPECT_EQ(steps[2].second, steps[0].second - 1);
        EXPECT_EQ(prints[1], prints[0]);
        const auto channels = StepOutputs(run.output, "channels");
        ASSERT_EQ(channels.size(), 2u);
        EXPECT_EQ(channels[1], channels[0]);
    }
}
