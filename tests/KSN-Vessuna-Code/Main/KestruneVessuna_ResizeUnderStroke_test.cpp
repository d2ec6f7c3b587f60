// A touch-up stroke whose window is resized under the held button, in the
// running program on an Xvfb screen: the overlay worker picks through the
// live viewport for smart culling while the layout gives the viewport its
// new size. Each stroke ends with its threads stopped and its paint in
// place. The same runs serve a ThreadSanitizer build of the program
// (KSN_TEST_EXECUTABLE, see KestruneVessuna_Run.h), where a race ends the
// program with a failing status.
#include "KestruneVessuna_Run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace ksn_run;

class KestruneVessunaResizeUnderStroke : public KestruneVessunaRun {
protected:
    static constexpr const char* kStartSize = "size:1000,760";

    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        const TRun first = Script(std::string(kStartSize) + ";report;quit");
        ASSERT_EQ(first.status, 0) << first.output;
        const TReport where = ReadReport(first.output);
        ASSERT_GT(where.Viewport[2], 200) << first.output;
        cx = where.Viewport[0] + where.Viewport[2] / 2;
        cy = where.Viewport[1] + where.Viewport[3] / 2;
    }
    // A press at (x0, y), moves to x1 in 10-pixel steps, each "size" step
    // given after the first and second third of the moves, then the release.
    static std::string StrokeWithResizes(int x0, int x1, int y, const std::vector<std::string>& sizes)
    {
        std::string s = "p:" + At(x0, y) + ";";
        const int steps = std::max(std::abs(x1 - x0) / 10, 3);
        for (int i = 1; i <= steps; ++i) {
            s += "m:" + At(x0 + (x1 - x0) * i / steps, y) + ";";
            const size_t third = size_t(3 * i / steps);
            if (3 * i % steps == 0 && third >= 1 && third <= sizes.size()) s += sizes[third - 1] + ";wait:100;";
        }
        return s + "wait:150;r:" + At(x1, y) + ";wait:400;";
    }

    int cx = 0, cy = 0;
};

} // namespace

// The window grows and shrinks under a held Paint Brush stroke, with no
// culling and with smart culling, whose worker picks through the viewport
// being resized: the stroke paints the map, records one undo step, and both
// of its threads stop at the release.
TEST_F(KestruneVessunaResizeUnderStroke, APaintStrokeGoesOnWhileTheWindowIsResizedUnderIt)
{
    struct TCase {
        const char* Name;
        int Command;
    } const cases[] = {{"none", 97}, {"smart", 99}};
    const std::vector<std::string> sizes = {"size:1060,800", kStartSize};
    std::string script = std::string(kStartSize) + ";usetool:Paint Brush;wait:200;";
    for (const TCase& c : cases) {
        script += "c:" + std::to_string(c.Command) + ";wait:200;mapsum;mesh;";
        script += StrokeWithResizes(cx - 60, cx + 60, cy, sizes) + "touchup;mapsum;mesh;";
    }
    const TRun run = Script(script + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> maps = LinesAfter(run.output, "KSN_TEST_MAP ");
    const std::vector<std::string> steps = UndoRedo(run.output);
    const auto threads = StrokeThreads(run.output);
    const size_t n = std::size(cases);
    ASSERT_EQ(steps.size(), 2 * n) << run.output;
    ASSERT_EQ(threads.size(), n) << run.output;
    ASSERT_GT(maps.size(), 0u) << "the default object has a map to paint\n" << run.output;
    ASSERT_EQ(maps.size() % (2 * n), 0u) << run.output;
    const size_t perStep = maps.size() / (2 * n);
    auto mapsAt = [&](size_t step) {
        return std::vector<std::string>(maps.begin() + long(step * perStep), maps.begin() + long((step + 1) * perStep));
    };
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].Name);
        EXPECT_NE(mapsAt(2 * i + 1), mapsAt(2 * i)) << "the stroke painted";
        EXPECT_EQ(std::stoi(steps[2 * i + 1]), std::stoi(steps[2 * i]) + 1) << "one undo step";
        EXPECT_EQ(threads[i].first, 0) << "the sampler stopped at the release";
        EXPECT_EQ(threads[i].second, 0) << "the overlay worker stopped at the release";
    }
}
