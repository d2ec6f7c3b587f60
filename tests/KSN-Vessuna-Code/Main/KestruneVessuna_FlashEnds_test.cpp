// The flash of a selection in the running program ends on its own half a
// second after it was shown, also when the window toolkit sends the program
// no idle events at all: while paints keep the event loop busy (a loaded
// machine, frames asked for one after the other) or while nothing happens at
// the window.
#include "KestruneVessuna_Run.h"

namespace {

using namespace ksn_run;

class KestruneVessunaFlashEnds : public KestruneVessunaRun {};

} // namespace

TEST_F(KestruneVessunaFlashEnds, WithoutIdleEventsTheSelectionFlashEndsWhetherFramesComeOrNot)
{
    const TRun first = Script("report;quit");
    ASSERT_EQ(first.status, 0) << first.output;
    const TReport where = ReadReport(first.output);
    ASSERT_GT(where.Viewport[2], 100) << first.output;
    // A point on the default ball, left of its centre (shaded, not white).
    const int x = where.Viewport[0] + where.Viewport[2] / 2 - std::min(where.Viewport[2], where.Viewport[3]) / 10;
    const std::string px = "px:" + std::to_string(x) + "," + std::to_string(where.Viewport[1] + where.Viewport[3] / 2) + ";";

    // 0: before; then per way of waiting, Select All (1, 3: flashing) and
    // 1.5 s later (2, 4): with frames asked for one after the other ("wait"),
    // and with none asked for ("sleep").
    const TRun run = Script("idleevents:0;" + px + "c:236;" + px + "wait:1500;" + px + "c:236;" + px +
                            "sleep:1500;" + px + "idleevents:1;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<TPixel> p = ReadPixels(run.output);
    ASSERT_EQ(p.size(), 5u) << run.output;
    for (int flashed : {1, 3}) {
        SCOPED_TRACE(flashed);
        EXPECT_LT(p[flashed].Rgb[2], p[0].Rgb[2] - 60) << "the flash is shown (yellow)";
    }
    for (int after : {2, 4}) {
        SCOPED_TRACE(after);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[after].Rgb[c], p[0].Rgb[c], 4) << "the flash has ended";
    }
}
