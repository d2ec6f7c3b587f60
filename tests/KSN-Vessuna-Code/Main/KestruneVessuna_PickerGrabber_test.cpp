// The Color Picker, the Texture Picker and the geometric paint tools as a
// user meets them in the running program, driven by pointer events at window
// pixels on an Xvfb screen. The ball is flooded blue and given a red patch;
// the Color Picker takes colours from it into the two swatches (Alt for the
// secondary one, as Alt is at the release, "Pick Unlit Colors" choosing the
// colour before or after lighting) without touching the map or the undo
// list, a picked primary colour tinting a mixed brush image at once; a box
// grabbed with the Texture Picker is laid once over a rectangle drawn with
// the Shape Brush, the right way round, and a freehand loop keeps only what
// it goes round; neither picker works in a viewport that shows no map
// channel; and the ellipse, the line, the flood fill and the freehand polygon
// each paint where they were drawn and nowhere else, undo to the byte, redo,
// and survive a save and reopen.
#include "KestruneVessuna_Run.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace {

using namespace ksn_run;

class KestruneVessunaPickerGrabber : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        const TRun layout = Script("report;swatch;modebar;quit");
        ASSERT_EQ(layout.status, 0) << layout.output;
        const TReport where = ReadReport(layout.output);
        ASSERT_GT(where.Viewport[2], 200) << layout.output;
        std::copy(where.Viewport, where.Viewport + 4, viewport);
        const std::vector<std::string> primary = LinesAfter(layout.output, "KSN_TEST_SWATCH ");
        const std::vector<std::string> secondary = LinesAfter(layout.output, "KSN_TEST_SECONDARY_SWATCH ");
        ASSERT_EQ(primary.size(), 1u) << layout.output;
        ASSERT_EQ(secondary.size(), 1u) << layout.output;
        int x = 0, y = 0, w = 0, h = 0;
        std::istringstream(primary[0]) >> x >> y >> w >> h;
        swatch = At(x + w / 2, y + h / 2);
        const int primaryRight = x + w, primaryBottom = y + h;
        std::istringstream(secondary[0]) >> x >> y >> w >> h;
        // The secondary swatch lies beneath the primary one; its corner
        // beyond the primary's shows.
        secondSwatch = At((std::max(x, primaryRight) + x + w) / 2, (std::max(y, primaryBottom) + y + h) / 2);
        // The brush texture's swatch, the second under the mode buttons.
        const std::vector<std::string> swatches = ModeSwatches(layout.output);
        ASSERT_EQ(swatches.size(), 3u) << layout.output;
        texture = swatches[1];
    }

    // A point of the ball at the viewport's centre, in fractions of the
    // viewport's smaller side (y down, as window pixels go).
    std::string Ball(double fx, double fy) const { return TBallPoints(viewport).At(fx, fy); }
    std::string Click(double fx, double fy) const { return "p:" + Ball(fx, fy) + ";r:" + Ball(fx, fy) + ";wait:300;"; }
    // A drag through the given points, held a moment before the release.
    // With a pause (ms) the X pointer itself goes along too, resting at each
    // point, as a hand draws an outline that the pointer's sampler follows.
    std::string Drag(const std::vector<std::pair<double, double>>& path, int pause = 0) const
    {
        const std::string start = Ball(path[0].first, path[0].second);
        std::string s = (pause > 0 ? "warp:" + start + ";" : "") + "p:" + start + ";";
        for (size_t i = 1; i < path.size(); ++i) {
            const std::string at = Ball(path[i].first, path[i].second);
            if (pause > 0) s += "warp:" + at + ";";
            s += "m:" + at + ";";
            if (pause > 0) s += "wait:" + std::to_string(pause) + ";";
        }
        return s + "wait:150;r:" + Ball(path.back().first, path.back().second) + ";wait:800;";
    }
    // The primary colour, chosen in the colour dialog its swatch opens.
    std::string Colour(int r, int g, int b) const
    {
        return "colour:" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ";p:" + swatch +
               ";r:" + swatch + ";wait:200;";
    }
    // The ball flooded blue, then a red patch over (-0.28..-0.12, -0.16..-0.04)
    // drawn from its centre with the Shape Brush; the primary colour stays red.
    std::string BlueBallRedPatch() const
    {
        return "toolbutton:Flood Fill;wait:300;" + Colour(0, 0, 255) + Click(0, 0) + "wait:500;" +
               "toolbutton:Shape Brush;wait:300;" + Colour(255, 0, 0) +
               Drag({{-0.2, -0.1}, {-0.16, -0.07}, {-0.12, -0.04}});
    }
    std::string Px(double fx, double fy) const { return "px:" + Ball(fx, fy) + ";"; }
    static std::string EditMenu(const std::string& item)
    {
        return "click:[u]E[/u]dit;wait:200;click:" + item + ";wait:500;mapsum;mesh;";
    }
    // A saved project opened again: its map sums.
    std::vector<std::string> ReopenedSums(const fs::path& saved)
    {
        const std::string script = "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='wait:500;mapsum;quit'";
        const TRun reopened = Run("1280x1024x24", script, "'" + saved.string() + "'");
        EXPECT_EQ(reopened.status, 0) << reopened.output;
        return LinesAfter(reopened.output, "KSN_TEST_MAP ");
    }

    int viewport[4] = {0, 0, 0, 0};
    std::string swatch, secondSwatch, texture;
};

// Painted red or blue, however the light shades it.
bool Red(const TPixel& p) { return p.Rgb[0] > 90 && p.Rgb[1] < 30 && p.Rgb[2] < 30; }
bool Blue(const TPixel& p) { return p.Rgb[0] < 30 && p.Rgb[1] < 30 && p.Rgb[2] > 80; }
// Untouched: the white ball in its light and shade, or the blue-grey background.
bool Unpainted(const TPixel& p) { return p.Rgb[1] > 60 && std::abs(p.Rgb[0] - p.Rgb[1]) < 40; }

std::string Rgb(const TPixel& p)
{
    return std::to_string(p.Rgb[0]) + " " + std::to_string(p.Rgb[1]) + " " + std::to_string(p.Rgb[2]);
}

} // namespace

// The picker reads the viewport's picture: a click on the red patch makes
// the primary colour red, a click with Alt held makes the secondary colour
// the blue of the ball and leaves the primary as it was. On the ball's shaded
// flank "Pick Unlit Colors" (on at first) gives the blue as painted; switched
// off in the panel it gives the shaded colour the viewport shows there.
// Picking changes neither the map nor the undo list.
TEST_F(KestruneVessunaPickerGrabber, TheColourPickerFillsBothSwatchesFromTheModelLitOrUnlit)
{
    const double flankX = 0.25;   // well inside the ball's rim, visibly shaded
    std::string script = BlueBallRedPatch() + Colour(0, 255, 0) + "mapsum;mesh;" + Px(flankX, 0);
    script += "toolbutton:Color Picker;wait:300;" + Click(-0.2, -0.1) + "px:" + swatch + ";px:" + secondSwatch + ";";
    script += "hold:a;" + Click(0.1, 0.1) + "hold:;px:" + swatch + ";px:" + secondSwatch + ";";
    script += Click(flankX, 0) + "px:" + swatch + ";";
    script += "click:Pick Unlit Colors;wait:300;" + Click(flankX, 0) + "px:" + swatch + ";";
    script += "mapsum;mesh;quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    ExpectEveryClickFound(run.Run);
    const std::vector<TPixel>& px = run.Pixels;
    ASSERT_EQ(px.size(), 7u) << run.Run.output;
    const TPixel lit = px[0];
    ASSERT_TRUE(Blue(lit) && lit.Rgb[2] < 235) << "the flank is shaded: " << Rgb(lit);

    EXPECT_EQ(Rgb(px[1]), "255 0 0") << "a click on the patch makes the primary colour its red";
    EXPECT_EQ(Rgb(px[2]), "255 255 255") << "the secondary colour is left alone";
    EXPECT_EQ(Rgb(px[3]), "255 0 0") << "a click with Alt held leaves the primary colour alone";
    EXPECT_EQ(Rgb(px[4]), "0 0 255") << "and makes the secondary colour the ball's blue";
    EXPECT_EQ(Rgb(px[5]), "0 0 255") << "unlit, the flank gives the blue as painted";
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(px[6].Rgb[c], lit.Rgb[c], 2) << "lit, the flank gives the colour shown: " << Rgb(px[6]) << " vs "
                                                 << Rgb(lit);

    const std::vector<std::string> sums = LinesAfter(run.Run.output, "KSN_TEST_MAP ");
    const std::vector<TMesh> steps = Meshes(run.Run.output);
    ASSERT_EQ(sums.size(), 2u) << run.Run.output;
    ASSERT_EQ(steps.size(), 2u) << run.Run.output;
    EXPECT_EQ(sums[1], sums[0]) << "picking leaves the map as it was";
    EXPECT_EQ(steps[1].Undo, steps[0].Undo) << "picking records no undo step";
    EXPECT_EQ(steps[1].Redo, steps[0].Redo);
}

// Alt counts as it is at the release, not at the press: pressed while the
// button is held it sends the red of the patch to the secondary swatch; let
// go before the release it sends the blue of the ball to the primary one.
TEST_F(KestruneVessunaPickerGrabber, TheColourPickerTakesAltAsItIsAtTheRelease)
{
    const std::string patch = Ball(-0.2, -0.1), ball = Ball(0.1, 0.1);
    std::string script = BlueBallRedPatch() + Colour(0, 255, 0) + "toolbutton:Color Picker;wait:300;";
    script += "p:" + patch + ";hold:a;r:" + patch + ";wait:300;hold:;px:" + swatch + ";px:" + secondSwatch + ";";
    script += "hold:a;p:" + ball + ";hold:;r:" + ball + ";wait:300;px:" + swatch + ";px:" + secondSwatch + ";quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    ASSERT_EQ(run.Pixels.size(), 4u) << run.Run.output;
    EXPECT_EQ(Rgb(run.Pixels[0]), "0 255 0") << "Alt pressed during the click leaves the primary colour alone";
    EXPECT_EQ(Rgb(run.Pixels[1]), "255 0 0") << "and picks the secondary colour";
    EXPECT_EQ(Rgb(run.Pixels[2]), "0 0 255") << "Alt let go during the click picks the primary colour";
    EXPECT_EQ(Rgb(run.Pixels[3]), "255 0 0") << "and leaves the secondary colour alone";
}

// A box dragged with the Texture Picker over the patch's right edge (red on
// its left half, blue on its right) becomes the brush image; a click without
// a drag grabs nothing and keeps it. With "Tile Brush Image" switched off in
// the texture browser, a rectangle dragged with the Shape Brush from its
// upper left to its lower right corner shows the image once, stretched over
// it: red on its left half, blue on its right. The grab records no undo step;
// the rectangle one, which undoes to the byte, redoes, and survives a save
// and reopen.
TEST_F(KestruneVessunaPickerGrabber, AGrabbedBoxIsLaidOnceOverARectangleTheRightWayRound)
{
    // The texture browser's option box: its check box is at the left end of
    // the row, the "Setup" button further right.
    const std::string grab = BlueBallRedPatch() + "mapsum;mesh;toolbutton:Texture Picker;wait:300;" +
                             Drag({{-0.2, -0.14}, {-0.12, -0.1}, {-0.04, -0.06}}) + Click(0.1, 0.2) + "mapsum;mesh;" +
                             "p:" + texture + ";r:" + texture + ";wait:500;";
    const TScriptRun first = ReadScriptRun(Script(grab + "node:Tile Brush Image;widget:Tile Brush Image;quit"));
    ASSERT_EQ(first.Run.status, 0) << first.Run.output;
    ASSERT_TRUE(first.Nodes.count("Tile Brush Image")) << first.Run.output;
    ASSERT_TRUE(first.Says("KSN_TEST_WIDGET Tile Brush Image 1 1 1")) << "a new project tiles\n" << first.Run.output;
    const TNodeRect box = first.Nodes.at("Tile Brush Image");
    const std::string untile = At(box.x + 6, box.y + box.h / 2);

    const fs::path saved = root / "Grabbed.Kestrune";
    std::string script = grab + "p:" + untile + ";r:" + untile + ";wait:300;p:" + texture + ";r:" + texture +
                         ";wait:500;widget:Tile Brush Image;p:" + texture + ";r:" + texture + ";wait:300;";
    script += "toolbutton:Shape Brush;wait:300;click:Create from Center;wait:300;";
    script += Drag({{0.0, 0.1}, {0.1, 0.15}, {0.2, 0.2}}) + "mapsum;mesh;";
    const std::vector<double> across = {0.03, 0.07, 0.13, 0.17};
    for (double x : across) script += Px(x, 0.15);
    script += EditMenu("[u]U[/u]ndo") + Px(0.03, 0.15) + EditMenu("[u]R[/u]edo");
    script += "f:" + saved.string() + ";c:378;wait:800;quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    ExpectEveryClickFound(run.Run);
    ASSERT_TRUE(run.Says("KSN_TEST_WIDGET Tile Brush Image 1 1 0")) << "tiling is off\n" << run.Run.output;

    const std::vector<std::string> sums = LinesAfter(run.Run.output, "KSN_TEST_MAP ");
    const std::vector<TMesh> steps = Meshes(run.Run.output);
    ASSERT_EQ(sums.size(), 5u) << run.Run.output;
    ASSERT_EQ(steps.size(), 5u) << run.Run.output;
    EXPECT_EQ(sums[1], sums[0]) << "grabbing leaves the map as it was";
    EXPECT_EQ(steps[1].Undo, steps[0].Undo) << "grabbing records no undo step";
    EXPECT_NE(sums[2], sums[1]) << "the rectangle painted";
    EXPECT_EQ(steps[2].Undo, steps[1].Undo + 1);

    ASSERT_EQ(run.Pixels.size(), across.size() + 1) << run.Run.output;
    EXPECT_TRUE(Red(run.Pixels[0])) << "left quarter: " << Rgb(run.Pixels[0]);
    EXPECT_TRUE(Red(run.Pixels[1])) << "left of the middle: " << Rgb(run.Pixels[1]);
    EXPECT_TRUE(Blue(run.Pixels[2])) << "right of the middle: " << Rgb(run.Pixels[2]);
    EXPECT_TRUE(Blue(run.Pixels[3])) << "right quarter: " << Rgb(run.Pixels[3]);
    EXPECT_TRUE(Blue(run.Pixels[4])) << "undone, the ball's blue is back: " << Rgb(run.Pixels[4]);

    EXPECT_EQ(sums[3], sums[1]) << "Undo gives the map back to the byte";
    EXPECT_EQ(sums[4], sums[2]) << "Redo brings the grabbed picture back";
    ASSERT_TRUE(fs::exists(saved)) << run.Run.output;
    EXPECT_EQ(ReopenedSums(saved), std::vector<std::string>{sums[4]}) << "the painted map survives a save and reopen";
}

// With "Mix Color and Texture" on, the grabbed picture paints tinted with
// the primary colour. Picked from the red patch with the Color Picker (the
// dialog having made it white before), the new red tints the very next
// rectangle: its red half stays red, its blue half turns black.
TEST_F(KestruneVessunaPickerGrabber, APickedPrimaryColourTintsTheMixedBrushImageAtOnce)
{
    const std::string grab = BlueBallRedPatch() + "toolbutton:Texture Picker;wait:300;" +
                             Drag({{-0.2, -0.14}, {-0.12, -0.1}, {-0.04, -0.06}});
    const std::string browser = "p:" + texture + ";r:" + texture + ";wait:500;";
    const TRun layout = Script(grab + browser + "node:Tile Brush Image;node:Mix Color and Texture;quit");
    ASSERT_EQ(layout.status, 0) << layout.output;
    const TNodeRect tile = Shown(layout, "Tile Brush Image"), mix = Shown(layout, "Mix Color and Texture");
    const std::string untile = At(tile.x + 6, tile.y + tile.h / 2), mixing = At(mix.x + 6, mix.y + mix.h / 2);

    std::string script = grab + browser + "p:" + untile + ";r:" + untile + ";wait:300;" + browser + "p:" + mixing +
                         ";r:" + mixing + ";wait:300;" + browser + "widget:Mix Color and Texture;" + browser;
    script += Colour(255, 255, 255) + "toolbutton:Color Picker;wait:300;" + Click(-0.2, -0.1) + "px:" + swatch + ";";
    script += "toolbutton:Shape Brush;wait:300;click:Create from Center;wait:300;";
    script += Drag({{0.0, 0.1}, {0.1, 0.15}, {0.2, 0.2}}) + Px(0.05, 0.15) + Px(0.15, 0.15) + "quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    ExpectEveryClickFound(run.Run);
    ASSERT_TRUE(run.Says("KSN_TEST_WIDGET Mix Color and Texture 1 1 1")) << "mixing is on\n" << run.Run.output;
    ASSERT_EQ(run.Pixels.size(), 3u) << run.Run.output;
    EXPECT_EQ(Rgb(run.Pixels[0]), "255 0 0") << "the picked primary colour";
    EXPECT_TRUE(Red(run.Pixels[1])) << "red tinted red: " << Rgb(run.Pixels[1]);
    EXPECT_EQ(Rgb(run.Pixels[2]), "0 0 0") << "blue tinted red is black, not the old white tint's blue";
}

// With "Freehand" on, the Texture Picker keeps only what the dragged loop
// goes round: a triangle inside the red patch, its right angle at the lower
// right, laid over a rectangle paints the rectangle's lower right half red
// and leaves its upper left half the ball's blue.
TEST_F(KestruneVessunaPickerGrabber, AFreehandLoopCutsTheGrabbedBoxDownToWhatItGoesRound)
{
    const TRun layout = Script(BlueBallRedPatch() + "toolbutton:Texture Picker;wait:300;" +
                               Drag({{-0.2, -0.1}, {-0.1, -0.1}}) + "p:" + texture + ";r:" + texture +
                               ";wait:500;node:Tile Brush Image;quit");
    ASSERT_EQ(layout.status, 0) << layout.output;
    const TNodeRect box = Shown(layout, "Tile Brush Image");
    const std::string untile = At(box.x + 6, box.y + box.h / 2);

    std::string script = BlueBallRedPatch() + "toolbutton:Texture Picker;wait:300;click:Freehand;wait:300;";
    script += Drag({{-0.26, -0.06}, {-0.2, -0.06}, {-0.14, -0.06}, {-0.14, -0.1}, {-0.14, -0.14}, {-0.2, -0.1},
                    {-0.26, -0.06}});
    script += "p:" + texture + ";r:" + texture + ";wait:500;p:" + untile + ";r:" + untile + ";wait:300;";
    script += "toolbutton:Shape Brush;wait:300;click:Create from Center;wait:300;";
    script += Drag({{0.0, 0.1}, {0.1, 0.15}, {0.2, 0.2}});
    // In the image, lower left (0, 0) to upper right (1, 1), the loop keeps v < u.
    script += Px(0.17, 0.18) + Px(0.15, 0.16) + Px(0.03, 0.12) + Px(0.07, 0.12) + "quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Pixels.size(), 4u) << run.Run.output;
    EXPECT_TRUE(Red(run.Pixels[0])) << "inside the loop, lower right: " << Rgb(run.Pixels[0]);
    EXPECT_TRUE(Red(run.Pixels[1])) << "inside the loop, right: " << Rgb(run.Pixels[1]);
    EXPECT_TRUE(Blue(run.Pixels[2])) << "outside the loop, upper left: " << Rgb(run.Pixels[2]);
    EXPECT_TRUE(Blue(run.Pixels[3])) << "outside the loop, upper middle: " << Rgb(run.Pixels[3]);
}

// Viewports > Display Mode > Shiny Grey shows no map channel: a click with
// the Color Picker changes no colour and says where to choose a channel, and
// a box dragged with the Texture Picker grabs nothing, so the texture
// browser's options stay greyed out.
TEST_F(KestruneVessunaPickerGrabber, BothPickersRefuseAViewportThatShowsNoMapChannel)
{
    const std::string viewports = "click:[u]V[/u]iewports", displayMode = "[u]D[/u]isplay Mode...";
    const TRun menu = Steps({viewports, "node:" + displayMode});
    ASSERT_EQ(menu.status, 0) << menu.output;
    const TNodeRect item = Shown(menu, displayMode);

    std::string script = BlueBallRedPatch() + Colour(0, 255, 0) + viewports + ";h:" + item.Centre() +
                         ";wait:300;click:Shiny Grey;wait:500;h:640,980;wait:300;mapsum;mesh;";
    script += "toolbutton:Color Picker;wait:300;" + Click(-0.2, -0.1) + "px:" + swatch + ";px:" + secondSwatch + ";";
    script += "report;toolbutton:Texture Picker;wait:300;" + Drag({{-0.2, -0.14}, {-0.04, -0.06}});
    script += "p:" + texture + ";r:" + texture + ";wait:500;widget:Tile Brush Image;mapsum;mesh;quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Pixels.size(), 2u) << run.Run.output;
    EXPECT_EQ(Rgb(run.Pixels[0]), "0 255 0") << "the primary colour is left alone";
    EXPECT_EQ(Rgb(run.Pixels[1]), "255 255 255") << "the secondary colour is left alone";
    ASSERT_FALSE(run.Reports.empty()) << run.Run.output;
    EXPECT_TRUE(HasMessage(run.Reports.back(), "Please choose a texture channel")) << run.Run.output;
    EXPECT_TRUE(run.Says("KSN_TEST_WIDGET Tile Brush Image 1 0 ")) << "no brush image was grabbed\n" << run.Run.output;
    const std::vector<std::string> sums = LinesAfter(run.Run.output, "KSN_TEST_MAP ");
    const std::vector<TMesh> steps = Meshes(run.Run.output);
    ASSERT_EQ(sums.size(), 2u) << run.Run.output;
    ASSERT_EQ(steps.size(), 2u) << run.Run.output;
    EXPECT_EQ(sums[1], sums[0]);
    EXPECT_EQ(steps[1].Undo, steps[0].Undo);
}

// Each geometric tool drawn with the mouse on the white ball in red: the
// points inside its shape turn red, those just outside stay as they were;
// one undo step that gives the map back to the byte, a redo that brings it
// back, and a save and reopen that keeps it.
TEST_F(KestruneVessunaPickerGrabber, EachShapePaintsWhereItWasDrawnUndoesAndSurvivesSaveAndReopen)
{
    using TPoints = std::vector<std::pair<double, double>>;
    struct TCase {
        const char* name;
        std::string pick;     // the tool and its settings, from the mode bar and the panel
        std::string stroke;   // ends with the shape applied
        TPoints inside, outside;
    };
    const TPoints triangle = {{-0.15, -0.1}, {0.0, -0.1}, {0.1, -0.1}, {0.1, 0.0},
                              {0.1, 0.1},    {0.0, 0.0},  {-0.15, -0.1}};
    const std::string line =
        Click(-0.15, -0.1) + Click(0.1, -0.1) + Click(0.1, 0.1) + "wait:200;key:\\r;wait:800;";
    const TCase cases[] = {
        // From its centre (the default) with a corner 0.12 right and 0.09 down.
        {"ellipse", "toolbutton:Shape Brush;wait:300;click:Rectangle;wait:300;click:Ellipse;wait:400;",
         Drag({{0.0, 0.0}, {0.06, 0.05}, {0.12, 0.09}}),
         {{0.1, 0.0}, {0.0, 0.08}, {-0.1, 0.0}, {0.0, -0.08}},
         {{0.1, 0.075}, {-0.1, -0.075}, {0.14, 0.0}, {0.0, 0.11}}},
        // Clicked point by point, then Enter; the path is not closed.
        {"line", "toolbutton:Line;wait:300;", line,
         {{-0.1, -0.1}, {0.05, -0.1}, {0.1, 0.05}},
         {{0.0, 0.0}, {0.0, -0.17}, {0.17, 0.0}, {-0.22, -0.1}}},
        // The whole white ball, which covers the viewport's middle; not the background.
        {"flood fill", "toolbutton:Flood Fill;wait:300;", Click(0.0, 0.0) + "wait:500;",
         {{0.0, 0.0}, {0.2, 0.1}, {-0.2, -0.15}, {0.0, 0.25}},
         {{0.45, 0.0}, {-0.45, 0.0}}},
        // A triangle dragged with the pointer ("Freehand" is on by default).
        {"freehand polygon", "toolbutton:Shape Brush;wait:300;click:Rectangle;wait:300;click:Polygon;wait:400;",
         Drag(triangle, 100),
         {{0.05, -0.05}, {0.08, 0.05}, {-0.05, -0.08}},
         {{-0.05, 0.05}, {0.15, 0.0}, {0.0, -0.15}}},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path saved = root / "Shapes.Kestrune";
        fs::remove(saved);
        std::string script = test.pick + Colour(255, 0, 0) + "mapsum;mesh;" + test.stroke + "mapsum;mesh;";
        for (const auto& p : test.inside) script += Px(p.first, p.second);
        for (const auto& p : test.outside) script += Px(p.first, p.second);
        script += EditMenu("[u]U[/u]ndo");
        for (const auto& p : test.inside) script += Px(p.first, p.second);
        script += EditMenu("[u]R[/u]edo");
        script += "f:" + saved.string() + ";c:378;wait:800;quit";
        const TScriptRun run = ReadScriptRun(Script(script));
        ASSERT_EQ(run.Run.status, 0) << run.Run.output;
        ExpectEveryClickFound(run.Run);

        const size_t in = test.inside.size(), out = test.outside.size();
        ASSERT_EQ(run.Pixels.size(), 2 * in + out) << run.Run.output;
        for (size_t i = 0; i < in; ++i) {
            EXPECT_TRUE(Red(run.Pixels[i])) << "inside point " << i << ": " << Rgb(run.Pixels[i]);
            EXPECT_TRUE(Unpainted(run.Pixels[in + out + i])) << "undone, inside point " << i << ": "
                                                             << Rgb(run.Pixels[in + out + i]);
        }
        for (size_t i = 0; i < out; ++i)
            EXPECT_TRUE(Unpainted(run.Pixels[in + i])) << "outside point " << i << ": " << Rgb(run.Pixels[in + i]);

        const std::vector<std::string> sums = LinesAfter(run.Run.output, "KSN_TEST_MAP ");
        const std::vector<TMesh> steps = Meshes(run.Run.output);
        ASSERT_EQ(sums.size(), 4u) << run.Run.output;
        ASSERT_EQ(steps.size(), 4u) << run.Run.output;
        EXPECT_NE(sums[1], sums[0]) << "the shape painted the map";
        EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1) << "in one undo step";
        EXPECT_EQ(sums[2], sums[0]) << "Undo gives the map back to the byte";
        EXPECT_EQ(sums[3], sums[1]) << "Redo brings the paint back";
        ASSERT_TRUE(fs::exists(saved)) << run.Run.output;
        EXPECT_EQ(ReopenedSums(saved), std::vector<std::string>{sums[3]}) << "the map survives a save and reopen";
    }
}
