// Paint strokes that change no pixel, driven by pointer events at window
// pixels on an Xvfb screen: white laid on the white ball by the Paint Brush,
// the Paint Eraser (which paints the secondary colour, white, on a map
// without a mask), the Flood Fill and the Retouch Brush's Blur touches the
// ball but leaves the map as it was. Such a stroke records no undo step and
// keeps what was undone: Edit > Redo still brings the undone stroke back.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaPaintNoChange : public KestruneVessunaPaintRun {
protected:
    std::string Colour(int r, int g, int b) const
    {
        return "colour:" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ";p:" + swatch +
               ";r:" + swatch + ";wait:200;";
    }
    // The pointer parked on the background, off the ball.
    std::string Park() const { return "h:" + At(viewport.x + 20, viewport.y + viewport.h - 20) + ";wait:300;"; }
    static std::string Menu(const std::string& item)
    {
        return "click:[u]E[/u]dit;wait:200;click:" + item + ";wait:500;mapsum;mesh;";
    }
};

} // namespace

// A red stroke, undone; then a stroke of each tool that lays white on the
// white ball: the map stays as it was, no step is added and the undone
// stroke is still there to be redone.
TEST_F(KestruneVessunaPaintNoChange, AStrokeThatChangesNoPixelRecordsNoStepAndKeepsTheRedoList)
{
    struct TCase {
        const char* tool;
        bool click;   // a click (the fill) rather than a drag
    };
    const TCase cases[] = {
        {"Paint Brush", false}, {"Paint Eraser", false}, {"Flood Fill", true}, {"Retouch Brush", false}};
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.tool);
        std::string script = "toolbutton:Paint Brush;wait:300;" + Colour(255, 0, 0) + "mapsum;mesh;";
        script += DragSteps(cx - 20, cy + 40, cx + 20, cy + 40, 800) + Park() + "mapsum;mesh;" + Menu("[u]U[/u]ndo");
        script += "toolbutton:" + std::string(test.tool) + ";wait:300;" + Colour(255, 255, 255);
        script += test.click ? "p:" + At(cx, cy - 60) + ";r:" + At(cx, cy - 60) + ";wait:800;"
                             : DragSteps(cx - 20, cy - 60, cx + 20, cy - 60, 800);
        script += Park() + "mapsum;mesh;" + Menu("[u]R[/u]edo");
        const TRun run = Script(script + "quit");
        ASSERT_EQ(run.status, 0) << run.output;
        ExpectEveryClickFound(run);
        const std::vector<std::string> sums = LinesAfter(run.output, "KSN_TEST_MAP ");
        const std::vector<TMesh> steps = Meshes(run.output);
        ASSERT_EQ(sums.size(), 5u) << run.output;
        ASSERT_EQ(steps.size(), 5u) << run.output;
        const std::string blank = sums[0], painted = sums[1];
        ASSERT_NE(painted, blank) << "the red stroke paints";
        EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1) << "and records its step";
        ASSERT_EQ(sums[2], blank) << "Undo takes it away";
        ASSERT_EQ(steps[2].Redo, 1);
        EXPECT_EQ(sums[3], blank) << "white on the white ball changes nothing";
        EXPECT_EQ(steps[3].Undo, steps[2].Undo) << "and records no step";
        EXPECT_EQ(steps[3].Redo, 1) << "and keeps the undone stroke to be redone";
        EXPECT_EQ(sums[4], painted) << "Redo brings the red stroke back";
        EXPECT_EQ(steps[4].Redo, 0);
    }
}
