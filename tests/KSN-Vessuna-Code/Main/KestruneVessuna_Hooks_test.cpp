// What start-up connects between the layers, seen in the running program:
// the wheel a stroke holds, the animation frame the mesh layer reads.
#include "KestruneVessuna_Run.h"

TEST_F(KestruneVessunaRun, AStrokeHoldsTheWheelUntilReleaseAndTheFrameVariableReachesTheMeshLayer)
{
    // The ball fills the middle of the first viewport; the tool at start-up
    // takes the press there.
    TRun run = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='report;state;p:412,360;state;m:420,365;"
                                   "state;r:420,365;state;v:102=5;state;v:102=0;state;quit'");
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.status, 0);
    const TReport report = ReadReport(run.output);
    ASSERT_TRUE(report.Complete);
    // The press point above lies inside the panel.
    ASSERT_GT(412, report.Viewport[0]);
    ASSERT_LT(412, report.Viewport[0] + report.Viewport[2]);
    ASSERT_GT(360, report.Viewport[1]);
    ASSERT_LT(360, report.Viewport[1] + report.Viewport[3]);
    const std::vector<std::string> states = LinesAfter(run.output, "KSN_TEST_STATE ");
    ASSERT_EQ(states.size(), 6u);
    EXPECT_EQ(states[0], "wheel-locked 0 frame 0");   // before the press
    EXPECT_EQ(states[1], "wheel-locked 1 frame 0");   // pressed
    EXPECT_EQ(states[2], "wheel-locked 1 frame 0");   // dragging
    EXPECT_EQ(states[3], "wheel-locked 0 frame 0");   // released
    EXPECT_EQ(states[4], "wheel-locked 0 frame 5");
    EXPECT_EQ(states[5], "wheel-locked 0 frame 0");
}
