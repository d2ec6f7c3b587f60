// What start-up prepares for the touch-up colour operations, seen in the
// running program: the saturation ramp exists from the start, at the brush's
// initial cut-off (0.1: entries 1..25 ramp up, 26 and above are 255), so
// colourise never reads a table that no press has built.
#include "KestruneVessuna_Run.h"

TEST_F(KestruneVessunaRun, StartUpBuildsTheSaturationRampAtTheInitialCutOff)
{
    const TRun run = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='hooks;quit'");
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> ramp = LinesAfter(run.output, "KSN_TEST_SATURATION_RAMP ");
    ASSERT_EQ(ramp.size(), 1u);
    // (i - 1) x 255 / 25 below the end, 255 from it on.
    EXPECT_EQ(ramp[0], "0 0 122 244 255 255");
}
