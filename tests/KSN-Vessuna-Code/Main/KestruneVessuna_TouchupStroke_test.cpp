// Touch-up strokes in the running program: a stroke of the paint brush
// dragged across the default object's viewport runs the sampler and the
// overlay worker only from its press to its release, holds the paint
// bracket and the tool focus meanwhile, and leaves an undo step; in path
// mode (the Line brush, whose clicks build a path) Enter typed into the
// window reaches the focused brush and applies the path, while Enter to a
// brush without the focus does nothing; exit during a stroke ends cleanly.
#include "KestruneVessuna_Run.h"

namespace {

using namespace ksn_run;

struct TState {
    int Sampler = -1, Worker = -1, Bracket = -1, Focus = -1, Points = -1, Undo = -1;
};

std::vector<TState> ReadStates(const std::string& output)
{
    std::vector<TState> states;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        TState s;
        if (std::sscanf(line.c_str(), "KSN_TEST_TOUCHUP sampler %d worker %d bracket %d focus %d points %d undo %d",
                        &s.Sampler, &s.Worker, &s.Bracket, &s.Focus, &s.Points, &s.Undo) == 6)
            states.push_back(s);
    }
    return states;
}

class KestruneVessunaTouchupStroke : public KestruneVessunaRun {
protected:
    static constexpr const char* kScreen = "1280x1024x24";
};

} // namespace

TEST_F(KestruneVessunaTouchupStroke, StrokesRunTheirThreadsOnlyWhileHeldAndEnterReachesOnlyAFocusedBrush)
{
    const TRun first = Script("report;quit");
    ASSERT_EQ(first.status, 0) << first.output;
    const TReport where = ReadReport(first.output);
    ASSERT_GT(where.Viewport[2], 100) << first.output;
    const int cx = where.Viewport[0] + where.Viewport[2] / 2, cy = where.Viewport[1] + where.Viewport[3] / 2;

    std::string script = "usetool:Paint Brush;wait:200;tool;touchup;";
    // 0: a drag stroke, seen while held (1) and after the release (2).
    script += "p:" + At(cx - 40, cy) + ";m:" + At(cx - 20, cy) + ";m:" + At(cx, cy) + ";touchup;";
    script += "r:" + At(cx + 10, cy) + ";touchup;";
    // Path mode, with a brush made for it (a path that paints leaves a step
    // that lasts; an empty one is dropped by the next idle pass, whenever
    // that comes): each click keeps the focus and the bracket closed (3, 4);
    // Enter applies the path (5); Enter again, without the focus, changes
    // nothing (6).
    script += "usetool:Line;wait:200;tool;";
    for (int dx : {0, 30}) script += "p:" + At(cx + dx, cy + 20) + ";r:" + At(cx + dx, cy + 20) + ";touchup;";
    script += "key:\\r;wait:100;touchup;key:\\r;wait:100;touchup;";
    // Exit while a stroke is held.
    script += "usetool:Paint Brush;wait:200;p:" + At(cx - 30, cy - 20) + ";m:" + At(cx, cy - 20) + ";touchup;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("KSN_TEST_TOOL Paint Brush"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("KSN_TEST_TOOL Line"), std::string::npos) << run.output;
    const std::vector<TState> s = ReadStates(run.output);
    ASSERT_EQ(s.size(), 8u) << run.output;

    // Held: both threads, the bracket and the focus; the press and the drags' samples are points.
    EXPECT_EQ(s[1].Sampler, 1);
    EXPECT_EQ(s[1].Worker, 1);
    EXPECT_EQ(s[1].Bracket, 1);
    EXPECT_EQ(s[1].Focus, 1);
    EXPECT_GE(s[1].Points, 1);
    EXPECT_EQ(s[1].Undo, s[0].Undo + 1);
    // Released: nothing runs, the bracket is closed, the points are gone.
    EXPECT_EQ(s[2].Sampler, 0);
    EXPECT_EQ(s[2].Worker, 0);
    EXPECT_EQ(s[2].Bracket, 0);
    EXPECT_EQ(s[2].Focus, 0);
    EXPECT_EQ(s[2].Points, 0);

    // Path clicks: focus and one point each, no bracket, no undo step, no thread.
    for (int click = 1; click <= 2; ++click) {
        SCOPED_TRACE(click);
        const TState& c = s[size_t(2 + click)];
        EXPECT_EQ(c.Focus, 1);
        EXPECT_EQ(c.Points, click);
        EXPECT_EQ(c.Bracket, 0);
        EXPECT_EQ(c.Undo, s[2].Undo);
        EXPECT_EQ(c.Sampler, 0);
        EXPECT_EQ(c.Worker, 0);
    }
    // Enter reached the brush: the path was applied in a bracket of its own.
    EXPECT_EQ(s[5].Undo, s[4].Undo + 1);
    EXPECT_EQ(s[5].Points, 0);
    EXPECT_EQ(s[5].Focus, 0);
    EXPECT_EQ(s[5].Bracket, 0);
    // Without the focus the brush hears no Enter.
    EXPECT_EQ(s[6].Undo, s[5].Undo);

    // A stroke held at exit: its threads ran, and the program still ended with status 0.
    EXPECT_EQ(s[7].Sampler, 1);
    EXPECT_EQ(s[7].Worker, 1);
}
