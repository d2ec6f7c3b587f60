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
