// The program's background threads as a user sets them off, in the running
// program on an Xvfb screen: the vertex culler (restarted for each view and
// culling method), the touch-up stroke's mouse sampler and overlay worker,
// the paint threads that carry a stroke into the maps, and the worker pool
// under a sculpt stroke. Each path ends with its threads stopped and its
// result in place. The same runs serve a ThreadSanitizer build of the
// program (KSN_TEST_EXECUTABLE, see KestruneVessuna_Run.h).
#include "KestruneVessuna_Run.h"

#include <cstdio>

namespace {

using namespace ksn_run;

// The "undo redo positions normals" of each "mesh" step, split into words.
std::vector<std::vector<std::string>> MeshSteps(const std::string& output)
{
    std::vector<std::vector<std::string>> steps;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MESH ")) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        steps.push_back(words);
    }
    return steps;
}

class KestruneVessunaCullingStrokes : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        const TRun first = Script("report;quit");
        ASSERT_EQ(first.status, 0) << first.output;
        const TReport where = ReadReport(first.output);
        ASSERT_GT(where.Viewport[2], 200) << first.output;
        cx = where.Viewport[0] + where.Viewport[2] / 2;
        cy = where.Viewport[1] + where.Viewport[3] / 2;
    }

    int cx = 0, cy = 0;
};

} // namespace

// Under each culling method a Paint Brush stroke across the default object
// paints its map and leaves one undo step with both stroke threads stopped;
// a wheel zoom then changes the view under the culler's finished or running
// pass, and a second stroke, culled for the new view, paints again.
TEST_F(KestruneVessunaCullingStrokes, PaintStrokesUnderEveryCullingMethodPaintAgainAfterTheViewChanged)
{
    struct TCase {
        const char* Name;
        int Command;
    } const cases[] = {{"none", 97}, {"back-face", 98}, {"per vertex", 100}, {"per polygon", 101}};
    std::string script = "usetool:Paint Brush;wait:200;";
    for (const TCase& c : cases) {
        script += "c:" + std::to_string(c.Command) + ";wait:200;mapsum;mesh;";
        script += DragSteps(cx - 60, cy - 10, cx + 40, cy + 10, 300) + "touchup;mapsum;mesh;";
        script += "w:" + At(cx, cy) + ",2;wait:300;";
        script += DragSteps(cx - 50, cy + 30, cx + 50, cy + 20, 300) + "touchup;mapsum;mesh;";
    }
    const TRun run = Script(script + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> maps = LinesAfter(run.output, "KSN_TEST_MAP ");
    const auto steps = MeshSteps(run.output);
    const auto threads = StrokeThreads(run.output);
    const size_t n = std::size(cases);
    ASSERT_EQ(steps.size(), 3 * n) << run.output;
    ASSERT_EQ(threads.size(), 2 * n) << run.output;
    ASSERT_EQ(maps.size() % (3 * n), 0u) << run.output;
    ASSERT_GT(maps.size(), 0u) << "the default object has a map to paint\n" << run.output;
    const size_t perStep = maps.size() / (3 * n);
    auto mapsAt = [&](size_t step) {
        return std::vector<std::string>(maps.begin() + long(step * perStep), maps.begin() + long((step + 1) * perStep));
    };
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].Name);
        const size_t before = 3 * i, first = before + 1, second = before + 2;
        EXPECT_NE(mapsAt(first), mapsAt(before)) << "the first stroke painted";
        EXPECT_NE(mapsAt(second), mapsAt(first)) << "the stroke after the zoom painted";
        ASSERT_GE(steps[first].size(), 1u);
        ASSERT_GE(steps[second].size(), 1u);
        EXPECT_EQ(std::stoi(steps[first][0]), std::stoi(steps[before][0]) + 1);
        EXPECT_EQ(std::stoi(steps[second][0]), std::stoi(steps[first][0]) + 1);
        for (size_t k : {2 * i, 2 * i + 1}) {
            EXPECT_EQ(threads[k].first, 0) << "the sampler stopped at the release";
            EXPECT_EQ(threads[k].second, 0) << "the overlay worker stopped at the release";
        }
    }
}

// Sculpt strokes of the Bulge Chisel under per-vertex culling, with the view
// zoomed between them: each stroke moves the surface as one undo step, and
// undoing both gives back the positions from before the first bit for bit.
TEST_F(KestruneVessunaCullingStrokes, SculptStrokesUnderPerVertexCullingAcrossAViewChangeUndoExactly)
{
    const std::string stroke = "vp:-0.3,0.1;vm:-0.2,0.15;vm:-0.1,0.2;vm:0,0.25;vm:0.1,0.3;vr:0.2,0.35;wait:300;";
    std::string script = "c:100;wait:200;usetool:Bulge Chisel;wait:200;mesh;" + stroke + "mesh;";
    script += "w:" + At(cx, cy) + ",2;wait:300;" + stroke + "mesh;";
    script += "K:c:z;wait:200;K:c:z;wait:300;mesh;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    const auto steps = MeshSteps(run.output);
    ASSERT_EQ(steps.size(), 4u) << run.output;
    for (const auto& s : steps) ASSERT_EQ(s.size(), 4u) << run.output;
    EXPECT_NE(steps[1][2], steps[0][2]) << "the first stroke moved the surface\n" << run.output;
    EXPECT_NE(steps[2][2], steps[1][2]) << "the stroke after the zoom moved it again\n" << run.output;
    EXPECT_EQ(std::stoi(steps[1][0]), std::stoi(steps[0][0]) + 1);
    EXPECT_EQ(std::stoi(steps[2][0]), std::stoi(steps[1][0]) + 1);
    EXPECT_EQ(steps[3][0], steps[0][0]) << run.output;
    EXPECT_EQ(steps[3][2], steps[0][2]) << "positions undone bit for bit\n" << run.output;
    EXPECT_EQ(steps[3][3], steps[0][3]) << "normals undone bit for bit\n" << run.output;
}
