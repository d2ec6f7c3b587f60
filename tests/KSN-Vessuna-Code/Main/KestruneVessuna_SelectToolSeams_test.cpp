// The selection and transform tools in the real program, used with the
// pointer at window pixels as a user drags them: a lasso drawn round the
// right half of the default ball selects that half also when its loop runs
// out past the viewport panel's edge on the way, and one Undo takes the
// selection back.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaSelectToolSeams : public KestruneVessunaRun {};

// "selected V P" of every "meshcheck" step: the current object's selected
// vertices and polygons.
std::vector<std::pair<int, int>> SelectedCounts(const std::string& output)
{
    std::vector<std::pair<int, int>> counts;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MESHCHECK ")) {
        const size_t at = line.find(" selected ");
        if (at == std::string::npos) continue;
        std::pair<int, int> c{-1, -1};
        std::istringstream(line.substr(at + 10)) >> c.first >> c.second;
        counts.push_back(c);
    }
    return counts;
}

} // namespace

// The lasso's loop goes from the top of the ball's centre line out to the
// right and back to the bottom of it, then up the centre line to close. In
// the first row it turns inside the panel; in the second it turns beyond the
// panel's right edge (x 1.4), where a user's drag easily strays. Both select
// the right half of the ball: its right side shows lit as selected, its left
// side darkened as unselected. Edit > Undo gives back the unselected ball.
TEST_F(KestruneVessunaSelectToolSeams, ALassoLoopRunningPastThePanelsEdgeSelectsWhatItGoesRound)
{
    const struct {
        const char* name;
        double turnX;   // where the loop turns, in the panel's normalised x
    } cases[] = {{"inside the panel", 0.95}, {"beyond the panel's edge", 1.4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string x = std::to_string(c.turnX);
        std::string lasso = "usetool:Lasso Select;wait:300;vp:0,0.7;";
        for (const char* y : {"0.6", "0.3", "0", "-0.3", "-0.6"}) lasso += "vm:" + x + "," + y + ";";
        lasso += "vm:0,-0.7;vm:0,-0.3;vm:0,0.3;vr:0,0.6;wait:500;";
        // Sample points on the ball's centre row, a third of its radius
        // either side of the centre line, after the pointer has left the ball.
        const std::string look = "h:" + At(412, 640) + ";wait:500;meshcheck;report;";
        const TRun run = Script("meshcheck;report;" + lasso + look + "px:470,360;px:354,360;c:148;wait:500;" + look +
                                "quit");
        ASSERT_EQ(run.status, 0) << run.output;

        const std::vector<std::pair<int, int>> counts = SelectedCounts(run.output);
        ASSERT_EQ(counts.size(), 3u) << run.output;
        EXPECT_EQ(counts[0].first, 0) << "the default ball starts unselected";
        EXPECT_GT(counts[1].first, 200) << "the loop went round the ball's right half";
        EXPECT_EQ(counts[2].first, 0) << "Undo takes the selection back";

        const std::vector<TPixel> pixels = ReadPixels(run.output);
        ASSERT_EQ(pixels.size(), 2u) << run.output;
        EXPECT_GT(pixels[0].Sum(), pixels[1].Sum() + 60)
            << "the selected right side shows brighter than the unselected left side";

        const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_FINGERPRINT ");
        ASSERT_EQ(prints.size(), 3u) << run.output;
        EXPECT_NE(prints[1], prints[0]);
        EXPECT_EQ(prints[2], prints[0]) << "Undo gives back the ball bit for bit";
    }
}
