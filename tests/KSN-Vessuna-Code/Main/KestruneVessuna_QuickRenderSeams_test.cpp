// The quick rendered view as a new user meets it in the real program, driven
// by pointer and key events at window pixels on an Xvfb screen
// (KSN_TestHooks.h). The ball gets a displacement map from the Paint Setup
// Wizard and a white stroke on it just inside its right rim: only the quick
// render pushes the surface out, so the pixels just outside the plain
// outline tell which view is showing and whether it follows the map. The R
// key and Viewports > Display Mode enter and leave the view; painting (also
// in a map layer), undo and redo while it is on show at once, and so does a
// pan of the view; with four viewports only the main one shows it; the gear
// beside its label opens the render options, whose OK renders the view
// again; and a save and reopen keeps the displaced surface, while the view
// itself starts off again.
#include "KestruneVessuna_Run.h"

#include <string>
#include <vector>

namespace {

using namespace ksn_run;

class KestruneVessunaQuickRenderSeams : public KestruneVessunaPaintRun {
protected:
    // The panel's normalised point (fx, fy of its smaller side from its centre) in window pixels.
    std::string Point(double fx, double fy) const
    {
        const int rect[4] = {viewport.x, viewport.y, viewport.w, viewport.h};
        return TBallPoints(rect).At(fx, fy);
    }

    // A displacement map (and no other new map, nor a new mapping) for the
    // selected ball, and the Paint Brush set to paint it in white.
    std::string DisplacementBrush() const
    {
        return "selecty:-100;usetool:Paint Setup Wizard;wait:500;click:Displ.;click:Color;click:Auto-UV map;"
               "wait:200;click:Execute;wait:1500;toolbutton:Paint Brush;wait:300;click:Displ.;click:Current;"
               "colour:255,255,255;p:" +
               swatch + ";r:" + swatch + ";wait:300;";
    }

    // A white stroke down the ball just inside its right rim, then the
    // pointer away from the view.
    std::string RimStroke() const
    {
        std::string s = "p:" + Point(0.255, -0.07) + ";";
        for (int i = -6; i <= 7; ++i) s += "m:" + Point(0.255, 0.01 * i) + ";";
        return s + "wait:150;r:" + Point(0.255, 0.07) + ";wait:800;h:" + Point(0.0, 0.45) + ";wait:1500;";
    }

    // Two pixels just outside the plain outline, level with the stroke.
    std::string Probe() const { return "px:" + Point(0.300, 0.0) + ";px:" + Point(0.312, 0.0) + ";"; }

    // The R key, then time for the view to render.
    static std::string R() { return "key:r;wait:2500;h:640,990;wait:500;"; }

    static bool Background(const TPixel& p) { return p.Rgb[2] > 240 && p.Rgb[0] > 150; }
    // Both probes of the probe at `first` show the surface pushed out.
    static bool Displaced(const std::vector<TPixel>& px, size_t first)
    {
        return !Background(px[first]) && !Background(px[first + 1]);
    }
    static bool Plain(const std::vector<TPixel>& px, size_t first)
    {
        return Background(px[first]) && Background(px[first + 1]);
    }
    static std::string Rgb(const TPixel& p)
    {
        return std::to_string(p.Rgb[0]) + " " + std::to_string(p.Rgb[1]) + " " + std::to_string(p.Rgb[2]);
    }
    static bool Same(const std::vector<TPixel>& px, size_t a, size_t b)
    {
        return Rgb(px[a]) == Rgb(px[b]) && Rgb(px[a + 1]) == Rgb(px[b + 1]);
    }
};

} // namespace

// The R key turns the view on: the painted displacement pushes the outline
// out past its plain place, and the program says so. R again turns it off
// and gives back the very pixels of before. Viewports > Display Mode >
// "Quick Render View" turns it on with the mouse, and a display mode chosen
// from the same menu ("Color Maps") leaves it.
TEST_F(KestruneVessunaQuickRenderSeams, TheRKeyAndTheDisplayModeMenuEnterAndLeaveTheView)
{
    const TRun menu = Steps({"click:[u]V[/u]iewports", "node:[u]D[/u]isplay Mode..."});
    ASSERT_EQ(menu.status, 0) << menu.output;
    const TNodeRect displayMode = Shown(menu, "[u]D[/u]isplay Mode...");
    ASSERT_GT(displayMode.w, 0);
    const std::string subMenu = "click:[u]V[/u]iewports;h:" + displayMode.Centre() + ";wait:300;";

    std::string script = DisplacementBrush() + RimStroke() + Probe() + "report;";
    script += R() + Probe() + "report;" + R() + Probe();
    script += subMenu + "click:Quick Render View;h:640,990;wait:2500;" + Probe();
    script += subMenu + "click:Color Maps;h:640,990;wait:1500;" + Probe() + "quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Pixels.size(), 10u) << run.Run.output;
    ASSERT_EQ(run.Reports.size(), 2u) << run.Run.output;

    EXPECT_TRUE(Plain(run.Pixels, 0)) << "the plain view does not show displacement: " << Rgb(run.Pixels[0]);
    EXPECT_FALSE(HasMessage(run.Reports[0], "Quick Render View"));
    EXPECT_TRUE(Displaced(run.Pixels, 2)) << "R: the quick render pushes the rim out: " << Rgb(run.Pixels[2]) << ", "
                                          << Rgb(run.Pixels[3]) << "\n" << run.Run.output;
    EXPECT_TRUE(HasMessage(run.Reports[1], "Quick Render View")) << run.Run.output;
    EXPECT_TRUE(Same(run.Pixels, 4, 0)) << "R again: the plain view of before, " << Rgb(run.Pixels[4]);
    EXPECT_TRUE(Same(run.Pixels, 6, 2)) << "the menu item shows the same quick render: " << Rgb(run.Pixels[6]);
    EXPECT_TRUE(Same(run.Pixels, 8, 0)) << "a display mode from the menu leaves it: " << Rgb(run.Pixels[8]);
}

// With the view on, a stroke on the displacement map shows at once, Edit >
// Undo takes it away and Edit > Redo brings it back, each in the view.
TEST_F(KestruneVessunaQuickRenderSeams, PaintUndoAndRedoWhileOnShowInTheView)
{
    std::string script = DisplacementBrush() + R() + Probe() + RimStroke() + Probe();
    script += "click:[u]E[/u]dit;wait:200;click:[u]U[/u]ndo;h:640,990;wait:2500;" + Probe();
    script += "click:[u]E[/u]dit;wait:200;click:[u]R[/u]edo;h:640,990;wait:2500;" + Probe() + "mesh;quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Pixels.size(), 8u) << run.Run.output;
    EXPECT_TRUE(Plain(run.Pixels, 0)) << "a flat displacement map moves nothing: " << Rgb(run.Pixels[0]);
    EXPECT_TRUE(Displaced(run.Pixels, 2)) << "the stroke shows in the view: " << Rgb(run.Pixels[2]) << "\n"
                                          << run.Run.output;
    EXPECT_TRUE(Same(run.Pixels, 4, 0)) << "Undo takes it out of the view: " << Rgb(run.Pixels[4]);
    EXPECT_TRUE(Same(run.Pixels, 6, 2)) << "Redo brings it back: " << Rgb(run.Pixels[6]);
}

// A map layer made with the layer window, the view on, and a red stroke
// painted in the layer: the view shows it at once (it used to show the
// colour map as it stood before the stroke until another view had
// composited the layers); R off and on again shows the same.
TEST_F(KestruneVessunaQuickRenderSeams, AStrokeInAMapLayerShowsInTheViewAtOnce)
{
    // The "Image Maps" panel opened by its toggle, then its invitation's place.
    const std::string open = "click:Image Maps@222,7;wait:300;";
    const TRun first = Script(open + "node:Right Click to create a layer;quit");
    ASSERT_EQ(first.status, 0) << first.output;
    const std::string invite = Shown(first, "Right Click to create a layer").Centre();

    std::string script = open + "P:" + invite + ";R:" + invite + ";wait:300;click:Create New Layer...;wait:300;";
    script += "click:Ok;wait:500;node:New Layer;" + R() + "toolbutton:Paint Brush;wait:200;colour:255,0,0;p:" + swatch +
              ";r:" + swatch + ";wait:300;";
    script += DragSteps(cx - 60, cy, cx + 60, cy, 800) + "h:640,990;wait:2500;";
    const std::string middle = "px:" + At(cx, cy) + ";px:" + At(cx + 30, cy) + ";";
    script += middle + R() + R() + middle + "quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    ExpectEveryClickFound(run.Run);
    ASSERT_TRUE(run.Nodes.count("New Layer")) << "the layer was made\n" << run.Run.output;
    ASSERT_EQ(run.Pixels.size(), 4u) << run.Run.output;
    const auto red = [](const TPixel& p) { return p.Rgb[0] > 150 && p.Rgb[1] < 60 && p.Rgb[2] < 60; };
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(red(run.Pixels[i])) << "the stroke in the view: " << Rgb(run.Pixels[i]) << "\n" << run.Run.output;
        EXPECT_EQ(Rgb(run.Pixels[i + 2]), Rgb(run.Pixels[i])) << "R off and on again";
    }
}

// Viewports > Configuration > Four Viewports, then R: the main viewport
// shows the view with its displaced rim, and the three others keep their own
// view, pixel for pixel, on both sides of the ball.
TEST_F(KestruneVessunaQuickRenderSeams, InFourViewportsOnlyTheMainOneShowsTheView)
{
    const TRun menu = Steps({"click:[u]V[/u]iewports", "node:Con[u]f[/u]iguration..."});
    ASSERT_EQ(menu.status, 0) << menu.output;
    const TNodeRect configuration = Shown(menu, "Con[u]f[/u]iguration...");
    ASSERT_GT(configuration.w, 0);
    const std::string four =
        "click:[u]V[/u]iewports;h:" + configuration.Centre() + ";wait:300;click:Four Viewports;h:640,990;wait:3000;";
    const TRun layout = Steps({four + "report;node:Viewport 1;node:Viewport 2;node:Viewport 3"});
    ASSERT_EQ(layout.status, 0) << layout.output;
    const TReport where = ReadReport(layout.output);
    ASSERT_GT(where.Viewport[2], 100) << layout.output;
    ASSERT_LT(where.Viewport[2], viewport.w) << "the main viewport is one of four now";
    const TBallPoints main(where.Viewport);
    std::string probes = "px:" + main.At(0.300, 0.0) + ";px:" + main.At(0.312, 0.0) + ";";
    for (const char* name : {"Viewport 1", "Viewport 2", "Viewport 3"}) {
        const TNodeRect r = Shown(layout, name);
        const int rect[4] = {r.x, r.y, r.w, r.h};
        const TBallPoints other(rect);
        for (double fx : {-0.312, -0.300, 0.300, 0.312}) probes += "px:" + other.At(fx, 0.0) + ";";
    }

    const TScriptRun run =
        ReadScriptRun(Script(DisplacementBrush() + RimStroke() + four + probes + R() + probes + "quit"));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Pixels.size(), 28u) << run.Run.output;
    EXPECT_TRUE(Plain(run.Pixels, 0)) << Rgb(run.Pixels[0]);
    EXPECT_TRUE(Displaced(run.Pixels, 14)) << "the main viewport: " << Rgb(run.Pixels[14]) << "\n" << run.Run.output;
    for (size_t i = 2; i < 14; ++i)
        EXPECT_EQ(Rgb(run.Pixels[14 + i]), Rgb(run.Pixels[i])) << "pixel " << i << " of the other viewports";
}

// Navigating while the view is on: a drag with the Pan View tool carries the
// displaced rim along while the button is held (the view renders at its
// interactive quality then) and after the release, and the place it left
// shows the background, not a stale image.
TEST_F(KestruneVessunaQuickRenderSeams, APanDragWhileOnCarriesTheDisplacedRimAlong)
{
    const double shift = 0.1;   // of the panel's smaller side, to the left
    const auto shifted = [&](double fx) { return "px:" + Point(fx - shift, 0.0) + ";"; };
    std::string script = DisplacementBrush() + RimStroke() + R() + Probe() + "toolbutton:Pan View;wait:300;";
    script += "p:" + Point(0.0, -0.3) + ";";
    for (int i = 1; i <= 6; ++i) script += "m:" + Point(-shift * i / 6, -0.3) + ";";
    script += "wait:1500;" + shifted(0.300) + shifted(0.312);
    script += "r:" + Point(-shift, -0.3) + ";h:640,990;wait:2500;" + shifted(0.300) + shifted(0.312) + Probe() + "quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Pixels.size(), 8u) << run.Run.output;
    EXPECT_TRUE(Displaced(run.Pixels, 0)) << Rgb(run.Pixels[0]) << "\n" << run.Run.output;
    EXPECT_TRUE(Displaced(run.Pixels, 2)) << "during the drag: " << Rgb(run.Pixels[2]) << "\n" << run.Run.output;
    EXPECT_TRUE(Displaced(run.Pixels, 4)) << "after the release: " << Rgb(run.Pixels[4]);
    EXPECT_TRUE(Plain(run.Pixels, 6)) << "where the rim was: " << Rgb(run.Pixels[6]);
}

// The gear beside the view's label, there only while the view is on, opens
// the render options; "Use displacement maps" unticked and OK renders the
// view again without the displacement, with no warning to press R; ticked
// again with OK, the displacement is back.
TEST_F(KestruneVessunaQuickRenderSeams, TheGearBesideTheLabelOpensTheOptionsWhoseOKRendersTheViewAgain)
{
    const std::string gear = "graphic=ViewportSettings";
    std::string script = DisplacementBrush() + RimStroke() + "hover:" + gear + ";" + R() + "hover:" + gear + ";";
    script += Probe() + "click:" + gear + ";wait:1000;widget:Render Options;click:Use displacement maps;click:OK;";
    script += "h:640,990;wait:2500;widget:Render Options;" + Probe() + "report;";
    script += "click:" + gear + ";wait:1000;click:Use displacement maps;click:OK;h:640,990;wait:2500;" + Probe();
    script += R() + "hover:" + gear + ";quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    ExpectEveryClickFound(run.Run);
    const std::vector<std::string> hovers = LinesAfter(run.Run.output, "KSN_TEST_HOVER " + gear);
    ASSERT_EQ(hovers.size(), 3u) << run.Run.output;
    EXPECT_EQ(hovers[0], " none") << "no gear before the view is on";
    EXPECT_NE(hovers[1], " none") << "the gear shows with the view";
    EXPECT_EQ(hovers[2], " none") << "and goes with it";
    const std::vector<std::string> window = LinesAfter(run.Run.output, "KSN_TEST_WIDGET Render Options ");
    ASSERT_EQ(window.size(), 2u) << run.Run.output;
    EXPECT_EQ(window[0].substr(0, 1), "1") << "the gear opened the render options";
    EXPECT_EQ(window[1].substr(0, 1), "0") << "OK closed them";

    ASSERT_EQ(run.Pixels.size(), 6u) << run.Run.output;
    EXPECT_TRUE(Displaced(run.Pixels, 0)) << Rgb(run.Pixels[0]) << "\n" << run.Run.output;
    EXPECT_TRUE(Plain(run.Pixels, 2)) << "displacement maps off: " << Rgb(run.Pixels[2]) << "\n" << run.Run.output;
    EXPECT_TRUE(Same(run.Pixels, 4, 0)) << "and on again: " << Rgb(run.Pixels[4]);
    ASSERT_FALSE(run.Reports.empty());
    EXPECT_FALSE(HasMessage(run.Reports.back(), "hotkey to toggle")) << "OK in the view warns of nothing";
}

// Saved with the view on, the project reopens with the plain view (the
// view is not part of the file), and R shows the saved displacement as
// before.
TEST_F(KestruneVessunaQuickRenderSeams, ASaveAndReopenKeepsTheDisplacedSurfaceForTheView)
{
    const fs::path project = root / "Displaced.Kestrune";
    std::string script = DisplacementBrush() + RimStroke() + R() + Probe();
    script += "f:" + project.string() + ";c:378;wait:1000;h:640,990;wait:1500;" + Probe();
    script += "f:" + project.string() + ";c:368;wait:1500;h:640,990;wait:1500;" + Probe() + R() + Probe() + "quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    ASSERT_TRUE(fs::exists(project)) << run.Run.output;
    ASSERT_EQ(run.Pixels.size(), 8u) << run.Run.output;
    EXPECT_TRUE(Displaced(run.Pixels, 0)) << Rgb(run.Pixels[0]) << "\n" << run.Run.output;
    EXPECT_TRUE(Same(run.Pixels, 2, 0)) << "saving leaves the view as it was: " << Rgb(run.Pixels[2]);
    EXPECT_TRUE(Plain(run.Pixels, 4)) << "the reopened project shows the plain view: " << Rgb(run.Pixels[4]);
    EXPECT_TRUE(Same(run.Pixels, 6, 0)) << "R shows the saved displacement as before: " << Rgb(run.Pixels[6]) << "\n"
                                        << run.Run.output;
}
