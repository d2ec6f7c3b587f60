// The viewports as a user meets them in the real program, driven at window
// pixels: the special display mode's label under the main viewport's title
// bar can be read whole.
#include "KestruneVessuna_Run.h"

#include <algorithm>

namespace {

class KestruneVessunaViewSeams : public KestruneVessunaRun {
protected:
    // The "KSN_TEST_DARK n" counts of the run, in order.
    static std::vector<int> DarkCounts(const std::string& output)
    {
        std::vector<int> counts;
        for (const std::string& line : LinesAfter(output, "KSN_TEST_DARK ")) counts.push_back(std::stoi(line));
        return counts;
    }
};

} // namespace

// Viewports > Display Mode > Hot Selection View, chosen with the mouse: the
// main viewport shows the red label "Hot Selection View - (Hot Key
// 'SHIFT-SPACE')" just under its title bar, and the bar does not cut off the
// top rows of its letters.
TEST_F(KestruneVessunaViewSeams, TheSpecialDisplayLabelIsNotCutOffByTheTitleBar)
{
    const std::string viewports = "click:[u]V[/u]iewports", displayMode = "[u]D[/u]isplay Mode...";
    const TRun menu = Steps({viewports, "node:" + displayMode, "node:Viewport 0"});
    ASSERT_EQ(menu.status, 0) << menu.output;
    const TNodeRect item = Shown(menu, displayMode);
    const TNodeRect panel = Shown(menu, "Viewport 0");
    ASSERT_GT(item.w, 0);
    ASSERT_GT(panel.w, 300);

    // The label is centred in the panel; its middle third holds only label
    // text on these rows. Text is dark (red counts as dark), the title bar
    // and the label's box are light.
    const int x0 = panel.x + panel.w / 3, x1 = panel.x + 2 * panel.w / 3;
    const TRun run = Steps({viewports, "h:" + item.Centre(), "click:Hot Selection View", "h:640,980", "sleep:300",
                            "pxdark:" + At(x0, panel.y + 10) + "," + At(x1, panel.y + 18),
                            "pxdark:" + At(x0, panel.y + 18) + "," + At(x1, panel.y + 20),
                            "pxdark:" + At(x0, panel.y + 20) + "," + At(x1, panel.y + 32), "report"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("KSN_TEST_CLICK Hot Selection View "), std::string::npos) << run.output;
    const std::vector<int> dark = DarkCounts(run.output);
    ASSERT_EQ(dark.size(), 3u) << run.output;
    EXPECT_EQ(dark[0], 0) << "text over the title bar above the label";
    // The tops of the capitals and of the tall letters ("H", "S", "l", "(").
    EXPECT_GT(dark[1], 20) << "the label's top rows are hidden under the title bar";
    EXPECT_GT(dark[2], 300) << "the label's text";
}
