// Modelling steps and their Undo in a project of two objects, the default
// ball and the two welded parts beside it, in the real program: a step on
// one object, and its Undo, leave the other object's sub-division levels
// alone; a step over both objects comes back bit for bit with one Undo; an
// extrusion that finds nothing to extrude records nothing.
#include "KestruneVessuna_Run.h"
#include "KestruneVessuna_TestFiles.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

const char* const ModelTab = "Mo[u]d[/u]el";
const std::string Undo = "click:[u]E[/u]dit;wait:300;click:[u]U[/u]ndo;wait:800;";
const std::string Extrude =
    std::string("click:") + ModelTab + ";wait:200;toolbutton:Extrude;wait:300;click:Extrude;wait:800;";
// A box over the right half of the parts' seam and the chest above it; the
// ball, left of the parts, is outside it.
const std::string SelectChestCorner = "usetool:Box Select;vp:0.3,-0.1;vm:0.5,0;vm:0.98,0.5;vr:0.98,0.5;wait:300;";
// Every vertex of the parts, the current object, and none of the ball.
const std::string SelectParts = "selecty:-1000;";
// The ball's levels built from the Manager tab (No to saving first); the
// parts stay the current object.
const std::string BallLevels = "p:873,42;r:873,42;wait:300;click:Ball@-6,6;wait:300;answer:n;"
                               "click:Initialize Object;wait:1500;";

// "KSN_TEST_SUBD name enabled levels current vertices polygons ...": the
// named object's level count and its top level's counts, per "subd" step.
struct TLevels {
    int Levels = -1, Vertices = -1, Polygons = -1;
};

std::vector<TLevels> Levels(const std::string& output, const std::string& object)
{
    std::vector<TLevels> out;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_SUBD " + object + " ")) {
        std::istringstream in(line);
        int enabled = 0, current = 0;
        TLevels l;
        in >> enabled >> l.Levels >> current >> l.Vertices >> l.Polygons;
        out.push_back(l);
    }
    return out;
}

// The steps on the undo and the redo list, per "mesh" step
// ("KSN_TEST_MESH undo redo ...").
struct TSteps {
    int Undo = -1, Redo = -1;
};

std::vector<TSteps> ListedSteps(const std::string& output)
{
    std::vector<TSteps> out;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MESH ")) {
        TSteps s;
        std::istringstream(line) >> s.Undo >> s.Redo;
        out.push_back(s);
    }
    return out;
}

class KestruneVessunaModelUndoObjects : public KestruneVessunaRun {
protected:
    std::string Parts() const { return "f:" + WriteTwoParts(root).string() + ";c:404;click:Ok;wait:500;"; }
    // The parts welded with Utilities > Weld Vertices, then the selection cleared.
    static std::string Weld()
    {
        return SelectParts + "click:Utilities;wait:200;click:Weld Vertices;wait:300;click:Weld;wait:300;"
                             "click:[u]E[/u]dit;wait:300;hover:[u]S[/u]elect...;wait:300;click:Clear All;wait:300;";
    }
};

} // namespace

// A step on the parts, then levels built on the ball, then Undo: the parts
// come back as they were and the ball keeps its levels, which only the
// object the step changed gives up.
TEST_F(KestruneVessunaModelUndoObjects, UndoingAStepOnOneObjectKeepsTheOtherObjectsLevels)
{
    struct TCase {
        const char* Name;
        std::string Select, Step;
    };
    const TCase cases[] = {
        {"extrude", SelectChestCorner, Extrude},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Script(Parts() + c.Select + "modelprint;" + c.Step + "modelprint;" + BallLevels +
                                "subd;report;" + Undo + "subd;modelprint;report;quit");
        ASSERT_EQ(run.status, 0) << run.output;
        SCOPED_TRACE(run.output);
        ExpectEveryClickFound(run);
        const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
        const std::vector<TLevels> ball = Levels(run.output, "Ball");
        const std::vector<TReport> reports = ReadReports(run.output);
        ASSERT_EQ(prints.size(), 3u);
        ASSERT_EQ(ball.size(), 2u);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_NE(prints[1], prints[0]) << "the step changed the parts";
        EXPECT_EQ(prints[2], prints[0]) << "Undo gives the parts back";
        EXPECT_NE(reports[1].Current.find("[Parts.obj]"), std::string::npos) << reports[1].Current;
        ASSERT_GT(ball[0].Levels, 1);
        EXPECT_EQ(ball[1].Levels, ball[0].Levels) << "the ball keeps its levels";
        EXPECT_EQ(ball[1].Vertices, ball[0].Vertices);
        EXPECT_EQ(ball[1].Polygons, ball[0].Polygons);
        const std::string dropped = "re-initialize the object 'Ball'";
        EXPECT_EQ(CountMessages(reports[1], dropped), CountMessages(reports[0], dropped));
    }
}

// Extrude over a selection on both objects edits both in one step; one
// Undo gives both back bit for bit, and nothing is left to redo.
TEST_F(KestruneVessunaModelUndoObjects, OneUndoGivesBackAnExtrusionOverBothObjects)
{
    // A box over the ball's right half and the parts' bottom left corner.
    const std::string select = "usetool:Box Select;vp:-0.35,-0.6;vm:0,-0.3;vm:0.32,0.1;vr:0.32,0.1;wait:300;";
    const TRun run = Script(Parts() + select + "report;mesh;" + Extrude + "report;mesh;" + Undo + "report;mesh;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::map<std::string, std::string> before = Fingerprints(run.output, 0), after = Fingerprints(run.output, 1),
                                             undone = Fingerprints(run.output, 2);
    ASSERT_EQ(before.size(), 2u);
    for (const char* name : {"Ball", "Parts.obj"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(before.count(name) && after.count(name) && undone.count(name));
        EXPECT_NE(after.at(name), before.at(name)) << "extruded";
        EXPECT_EQ(undone.at(name), before.at(name)) << "given back";
    }
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_TRUE(HasMessage(reports[1], "in 2 objects")) << "one command, both objects";
    const std::vector<TSteps> steps = ListedSteps(run.output);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1) << "one step";
    EXPECT_EQ(steps[2].Undo, steps[0].Undo);
    EXPECT_EQ(steps[2].Redo, 0) << "a modelling step is not redone";
}

// Extrude with nothing to extrude: everything selected (the ball is closed,
// the parts' open rim is no border), with the parts welded and not. The
// parts stay as they were, weld and all, and no step is recorded.
TEST_F(KestruneVessunaModelUndoObjects, AnExtrusionWithNothingToExtrudeRecordsNoStep)
{
    struct TCase {
        const char* Name;
        bool Welded;
    };
    for (const TCase& c : {TCase{"welded", true}, TCase{"not welded", false}}) {
        SCOPED_TRACE(c.Name);
        const TRun run = Script(Parts() + (c.Welded ? Weld() : "") + "K:c:a;wait:300;modelprint;mesh;" + Extrude +
                                "modelprint;mesh;report;quit");
        ASSERT_EQ(run.status, 0) << run.output;
        SCOPED_TRACE(run.output);
        ExpectEveryClickFound(run);
        const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
        const std::vector<TSteps> steps = ListedSteps(run.output);
        const std::vector<TReport> reports = ReadReports(run.output);
        ASSERT_EQ(prints.size(), 2u);
        ASSERT_EQ(steps.size(), 2u);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(prints[1], prints[0]);
        EXPECT_EQ(steps[1].Undo, steps[0].Undo) << "no step";
        EXPECT_EQ(steps[1].Redo, steps[0].Redo);
        EXPECT_TRUE(HasMessage(reports[0], "There is nothing to extrude."));
        EXPECT_TRUE(HasMessage(reports[0], "Nothing was extruded"));
        EXPECT_EQ(CountMessages(reports[0], "has made the vertex welding"), 0);
    }
}
