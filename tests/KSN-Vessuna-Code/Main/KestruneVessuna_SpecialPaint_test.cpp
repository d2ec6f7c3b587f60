// The geometric brushes in the running program: the Line tool picked from the
// Paint tab builds its path click by click in the default object's viewport
// (one stroke, no undo step yet), and Enter typed into the window reaches it
// through the main window's key routing and applies the path as one undo step.
#include "KestruneVessuna_Run.h"

namespace {

using namespace ksn_run;

struct TLineState {
    int Bracket = -1, Focus = -1, Points = -1, Undo = -1;
};

std::vector<TLineState> ReadLineStates(const std::string& output)
{
    std::vector<TLineState> states;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        TLineState s;
        int sampler = 0, worker = 0;
        if (std::sscanf(line.c_str(), "KSN_TEST_TOUCHUP sampler %d worker %d bracket %d focus %d points %d undo %d",
                        &sampler, &worker, &s.Bracket, &s.Focus, &s.Points, &s.Undo) == 6)
            states.push_back(s);
    }
    return states;
}

} // namespace

TEST_F(KestruneVessunaRun, LinePathGrowsClickByClickAndEnterAppliesIt)
{
    const char* screen = "1280x1024x24";
    const TRun first = Run(screen, "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='report;quit'");
    ASSERT_EQ(first.status, 0) << first.output;
    const TReport where = ReadReport(first.output);
    ASSERT_GT(where.Viewport[2], 100) << first.output;
    const int cx = where.Viewport[0] + where.Viewport[2] / 2, cy = where.Viewport[1] + where.Viewport[3] / 2;

    std::string script = "usetool:Line;wait:200;tool;touchup;";
    for (int dx : {-30, 0, 30}) script += "p:" + At(cx + dx, cy) + ";r:" + At(cx + dx, cy) + ";touchup;";
    script += "key:\\r;wait:100;touchup;quit";
    const TRun run = Run(screen, "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='" + script + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("KSN_TEST_TOOL Line"), std::string::npos) << run.output;
    const std::vector<TLineState> s = ReadLineStates(run.output);
    ASSERT_EQ(s.size(), 5u) << run.output;
    for (int click = 1; click <= 3; ++click) {
        SCOPED_TRACE(click);
        EXPECT_EQ(s[size_t(click)].Points, click) << "each click adds a point to the one path";
        EXPECT_EQ(s[size_t(click)].Focus, 1);
        EXPECT_EQ(s[size_t(click)].Bracket, 0);
        EXPECT_EQ(s[size_t(click)].Undo, s[0].Undo);
    }
    EXPECT_EQ(s[4].Undo, s[0].Undo + 1) << "Enter applied the path";
    EXPECT_EQ(s[4].Points, 0);
    EXPECT_EQ(s[4].Focus, 0);
    EXPECT_EQ(s[4].Bracket, 0);
}
