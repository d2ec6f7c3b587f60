// The touch-up painting tools as a user meets them in the running program,
// driven by pointer events at window pixels on an Xvfb screen
// (KSN_TestHooks.h): the Brush Tile Setup tool, reached through a texture
// picked from the ball and "Setup" (a new project tiles its brush image),
// shows the whole caption of each of its "Reset" buttons.
#include "KestruneVessuna_Run.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

class KestruneVessunaTouchupSeams : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        ASSERT_NO_FATAL_FAILURE(ReadPaintLayout(Script("report;modebar;quit"), 200, cx, cy, texture));
    }
    // A drag from (x0, y0) to (x1, y1) in 10-pixel steps, held a moment before the release.
    static std::string Drag(int x0, int y0, int x1, int y1) { return DragSteps(x0, y0, x1, y1, 500); }
    // "pxdark" over the columns [x0, x1) and the rows [y0, y1).
    static std::string Dark(int x0, int y0, int x1, int y1)
    {
        return "pxdark:" + At(x0, y0) + "," + At(x1, y1) + ";";
    }

    int cx = 0, cy = 0;
    std::string texture;
};

} // namespace

// A box dragged with the Texture Picker becomes the brush image; the
// texture browser (the swatch below the brush shape) then offers "Tile Brush
// Image" and, inside it, "Setup", which picks the Brush Tile Setup tool; a
// fixed plane makes its buttons active. "Reset All" is wider than a third of
// the row, where it showed as "Reset Al" against the button's right edge:
// each caption keeps clear of both edges of its button, and "Reset All"
// records a tiling undo step.
TEST_F(KestruneVessunaTouchupSeams, TheTileSetupResetButtonsShowTheirWholeCaptions)
{
    std::string setup = "toolbutton:Texture Picker;wait:300;" + Drag(cx - 30, cy - 20, cx + 30, cy + 20);
    setup += "p:" + texture + ";r:" + texture + ";wait:500;";
    setup += "widget:Tile Brush Image;click:Setup;wait:500;tool;";
    setup += "click:Viewport Plane;wait:300;click:Fixed Plane;wait:500;";
    const std::vector<std::string> names = {"Angle", "Position", "Reset All"};
    std::string nodes;
    for (const std::string& name : names) nodes += "node:" + name + ";widget:" + name + ";";
    const TScriptRun first = ReadScriptRun(Script(setup + nodes + "quit"));
    ASSERT_EQ(first.Run.status, 0) << first.Run.output;
    // "visible enabled checked": tiling is on, so "Setup" can be used.
    ASSERT_TRUE(first.Says("KSN_TEST_WIDGET Tile Brush Image 1 1 1")) << first.Run.output;
    ASSERT_TRUE(first.Says("KSN_TEST_TOOL Brush Tile Setup")) << first.Run.output;
    std::string script = setup;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(first.Nodes.count(name)) << first.Run.output;
        ASSERT_TRUE(first.Says("KSN_TEST_WIDGET " + name + " 1 1 ")) << "shown and active\n" << first.Run.output;
        const TNodeRect b = first.Nodes.at(name);
        // Inside the border: two columns on each side, then the caption's columns.
        script += Dark(b.x + 1, b.y + 3, b.x + 3, b.y + b.h - 3);
        script += Dark(b.x + b.w - 3, b.y + 3, b.x + b.w - 1, b.y + b.h - 3);
        script += Dark(b.x + 3, b.y + 3, b.x + b.w - 3, b.y + b.h - 3);
    }
    script += "mesh;click:Reset All;wait:300;mesh;quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    const std::vector<std::string> dark = LinesAfter(run.Run.output, "KSN_TEST_DARK ");
    ASSERT_EQ(dark.size(), 3 * names.size()) << run.Run.output;
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(dark[3 * i], "0") << "nothing of the caption at the button's left edge";
        EXPECT_EQ(dark[3 * i + 1], "0") << "nothing of the caption at the button's right edge";
        EXPECT_GT(std::stoi(dark[3 * i + 2]), 30) << "the caption, in the dark text of an active button";
    }
    const std::vector<TMesh> steps = Meshes(run.Run.output);
    ASSERT_EQ(steps.size(), 2u) << run.Run.output;
    EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1) << "Reset All is a tiling undo step";
}
