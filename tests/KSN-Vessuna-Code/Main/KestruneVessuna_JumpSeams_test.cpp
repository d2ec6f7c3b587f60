// Fast pointer motion in the running program, driven by pointer events at
// window pixels on an Xvfb screen (KSN_TestHooks.h): a quick flick of the
// Paint Brush reaches the canvas as a press and a few drag events far apart,
// and the stroke must still cover the whole path from the point where the
// button went down, as a slow drag along the same path does.
#include "KestruneVessuna_Run.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

class KestruneVessunaJumpSeams : public KestruneVessunaPaintRun {
protected:
    void SetUp() override
    {
        KestruneVessunaPaintRun::SetUp();
        if (HasFatalFailure()) return;
        // Flicks need room: a jump of 200 pixels stays inside the view.
        ASSERT_GT(viewport.w, 400);
        ASSERT_GT(viewport.h, 400);
    }
    // The Paint Brush picked from the mode bar, with pure red from the colour
    // dialog that a click on the primary swatch opens.
    std::string RedPaintBrush() const
    {
        return "toolbutton:Paint Brush;wait:200;colour:255,0,0;p:" + swatch + ";r:" + swatch + ";wait:200;";
    }
    static bool Red(const TPixel& p) { return p.Rgb[0] - p.Rgb[1] > 100 && p.Rgb[0] - p.Rgb[2] > 100; }
};

// A stroke along one row from x0 to x1: the press at x0, then drag events at
// the listed columns, then the release at x1.
struct TFlick {
    const char* Name;
    int Row;                  // offset from the view's middle
    std::vector<int> Moves;   // columns of the drag events, offsets from the middle
};

} // namespace

// Three flicks across the ball, 200 px long: one jump from the press to the
// end; a jump in the middle of a slow drag; a jump right after the press
// followed by slow motion. Each paints its whole row, its press end included
// (the first segment used to be lost, so a single jump painted only one dab
// at the end). Edit > Undo takes the last stroke away, press end and all.
TEST_F(KestruneVessunaJumpSeams, FlicksWithFewFarApartDragEventsPaintTheWholePathFromThePress)
{
    const int x0 = -100, x1 = 100;
    const std::vector<TFlick> flicks = {
        {"one jump from the press to the end", -70, {x1}},
        {"a jump in the middle of a slow drag", 0, {-90, -80, 80, 90, x1}},
        {"a jump right after the press, then slow motion", 70, {0, 20, 40, 60, 80, x1}},
    };
    const std::vector<int> probes = {x0, -50, 0, 50, x1};
    const std::string away = "h:" + At(cx, cy + 260) + ";wait:300;";

    std::string script = RedPaintBrush() + away + "px:" + At(cx + x0, cy + flicks[0].Row) + ";";
    for (const TFlick& f : flicks) {
        script += "p:" + At(cx + x0, cy + f.Row) + ";";
        for (const int x : f.Moves) script += "m:" + At(cx + x, cy + f.Row) + ";";
        script += "wait:150;r:" + At(cx + x1, cy + f.Row) + ";wait:800;";
    }
    script += away;
    for (const TFlick& f : flicks)
        for (const int x : probes) script += "px:" + At(cx + x, cy + f.Row) + ";";
    script += "mesh;click:[u]E[/u]dit;wait:200;click:[u]U[/u]ndo;wait:500;" + away;
    script += "px:" + At(cx + x0, cy + flicks[2].Row) + ";px:" + At(cx, cy + flicks[2].Row) + ";";
    script += "px:" + At(cx + x0, cy + flicks[1].Row) + ";mesh;quit";

    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<TPixel> pixels = ReadPixels(run.output);
    ASSERT_EQ(pixels.size(), 1 + flicks.size() * probes.size() + 3) << run.output;
    EXPECT_FALSE(Red(pixels[0])) << "the ball before painting";
    for (size_t i = 0; i < flicks.size(); ++i)
        for (size_t k = 0; k < probes.size(); ++k) {
            const TPixel& p = pixels[1 + i * probes.size() + k];
            EXPECT_TRUE(Red(p)) << flicks[i].Name << ": no paint " << probes[k] - x0 << " px from the press ("
                                << p.Rgb[0] << " " << p.Rgb[1] << " " << p.Rgb[2] << ")";
        }
    const size_t after = 1 + flicks.size() * probes.size();
    EXPECT_FALSE(Red(pixels[after])) << "Undo takes the last stroke's press end away";
    EXPECT_FALSE(Red(pixels[after + 1])) << "Undo takes the last stroke's middle away";
    EXPECT_TRUE(Red(pixels[after + 2])) << "the stroke before it stays";

    const std::vector<std::string> steps = LinesAfter(run.output, "KSN_TEST_MESH ");
    ASSERT_EQ(steps.size(), 2u) << run.output;
    EXPECT_EQ(steps[0].substr(0, 4), "3 0 ") << "one undo step a stroke";
    EXPECT_EQ(steps[1].substr(0, 4), "2 1 ");
}

// A press and release in one place still paints a single dab there, no more
// than the brush's size around it: the press point joins the path only as
// its start.
TEST_F(KestruneVessunaJumpSeams, AClickWithoutMotionPaintsOneDabUnderTheBrush)
{
    const std::string away = "h:" + At(cx, cy + 260) + ";wait:300;";
    std::string script = RedPaintBrush() + "p:" + At(cx, cy) + ";wait:150;r:" + At(cx, cy) + ";wait:800;" + away;
    script += "px:" + At(cx, cy) + ";px:" + At(cx + 5, cy + 5) + ";px:" + At(cx + 90, cy) + ";px:" + At(cx, cy - 90) +
              ";mesh;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<TPixel> pixels = ReadPixels(run.output);
    ASSERT_EQ(pixels.size(), 4u) << run.output;
    EXPECT_TRUE(Red(pixels[0])) << run.output;
    EXPECT_TRUE(Red(pixels[1]));
    EXPECT_FALSE(Red(pixels[2])) << "nothing a brush size to the right";
    EXPECT_FALSE(Red(pixels[3])) << "nothing a brush size above";
    const std::vector<std::string> steps = LinesAfter(run.output, "KSN_TEST_MESH ");
    ASSERT_EQ(steps.size(), 1u) << run.output;
    EXPECT_EQ(steps[0].substr(0, 4), "1 0 ");
}
