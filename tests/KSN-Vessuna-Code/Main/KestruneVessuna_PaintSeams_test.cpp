// The painting tools of the running program as a user meets them, driven by
// pointer events at window pixels on an Xvfb screen (KSN_TestHooks.h): a dab
// of the Paint Brush away from the middle of the view lands where the brush
// was and Edit > Undo and Redo take it back and forth; the Retouch Brush's
// Blur smooths the paint it crosses instead of wiping it to white; and a
// type chosen from the Retouch Brush's "Type" list is the one its box shows;
// the Projection Brush's "Take Snapshot" saves the painted surface; and Edit >
// Undo and Redo of strokes in a map layer change what the ball shows; and a
// mirrored stroke paints its mirror image under the default smart culling.
#include "KestruneVessuna_Run.h"

#include <algorithm>
#include <cstdio>

#include <wx/image.h>
#include <wx/init.h>

namespace {

class KestruneVessunaPaintSeams : public KestruneVessunaPaintRun {
protected:
    // Pure red from the colour dialog, opened by a click on the primary swatch.
    std::string PickRed() const { return "colour:255,0,0;p:" + swatch + ";r:" + swatch + ";wait:200;"; }
    // The Paint Brush picked from the mode bar, with pure red.
    std::string RedPaintBrush() const { return "toolbutton:Paint Brush;wait:200;" + PickRed(); }
    // A drag from (x0, y0) to (x1, y1) in 10-pixel steps, held a moment before the release.
    static std::string Drag(int x0, int y0, int x1, int y1) { return DragSteps(x0, y0, x1, y1, 800); }
    static bool Red(const TPixel& p) { return p.Rgb[0] - p.Rgb[1] > 100 && p.Rgb[0] - p.Rgb[2] > 100; }

    // The symmetry tests' Paint Brush: its "Mirror and Symmetry" panel,
    // found in a run of its own, opened, and "Use Symmetry" turned on (the
    // same click turns it off again).
    std::string PaintBrushUnderSymmetry()
    {
        const TRun first = Script("toolbutton:Paint Brush;wait:300;node:Mirror and Symmetry;quit");
        std::map<std::string, TNodeRect> at = Nodes(first.output);
        if (!at.count("Mirror and Symmetry")) {
            ADD_FAILURE() << first.output;
            return "";
        }
        const TNodeRect panel = at["Mirror and Symmetry"];
        const std::string toggle = At(panel.x + panel.w - 8, panel.y + 9);
        return "toolbutton:Paint Brush;wait:300;p:" + toggle + ";r:" + toggle + ";wait:400;" + kUseSymmetry;
    }
    static constexpr const char* kUseSymmetry = "click:Use Symmetry;wait:1000;";
    // The symmetry tests' two dabs, the first on the working side, the second
    // on the other, and the pixels beside each and beside its mirror image.
    int DabX(int dab) const { return dab == 0 ? cx - 80 : cx + 70; }
    int DabY(int dab) const { return dab == 0 ? cy - 40 : cy + 40; }
    std::string Dab(int dab) const
    {
        return Drag(DabX(dab), DabY(dab), DabX(dab) + 1, DabY(dab)) + "h:" + At(cx + 150, cy + 150) + ";wait:300;";
    }
    std::string LookBesideDabs() const
    {
        const int out[2] = {-5, 5};
        std::string look;
        for (int dab = 0; dab < 2; ++dab)
            look += "px:" + At(DabX(dab) + out[dab], DabY(dab) + 6) + ";px:" +
                    At(2 * cx - DabX(dab) - out[dab], DabY(dab) + 6) + ";";
        return look;
    }
    // The four pixels LookBesideDabs read from `first` on: the working side's
    // dab and its mirror image painted, the other side's nowhere.
    static void ExpectOnlyTheWorkingSideMirrored(const std::vector<TPixel>& pixels, size_t first, const std::string& output)
    {
        ASSERT_GE(pixels.size(), first + 4) << output;
        EXPECT_TRUE(Red(pixels[first])) << "the dab on the working side\n" << output;
        EXPECT_TRUE(Red(pixels[first + 1])) << "its mirror image\n" << output;
        EXPECT_FALSE(Red(pixels[first + 2])) << "the dab on the other side paints nothing";
        EXPECT_FALSE(Red(pixels[first + 3])) << "nor its mirror image";
    }

};

} // namespace

// The stroke's polygons are found under its box in view units: a dab far from
// the view's middle (on the ball, towards its upper left rim) paints under the
// brush, and a dab on the other side paints where it was, not pulled towards
// the middle. Edit > Undo takes the paint away, Edit > Redo brings it back.
TEST_F(KestruneVessunaPaintSeams, DabsAwayFromTheMiddleLandUnderTheBrushAndUndoRedoFromTheEditMenu)
{
    const int ax = cx - 110, ay = cy - 105, bx = cx + 70, by = cy + 60;
    std::string script = RedPaintBrush() + "px:" + At(ax, ay) + ";";
    script += Drag(ax, ay, ax + 1, ay) + "h:" + At(cx, cy + 150) + ";wait:300;px:" + At(ax - 5, ay + 6) + ";";
    script += Drag(bx, by, bx + 1, by) + "h:" + At(cx, cy + 150) + ";wait:300;";
    // The far side of the second dab, 14 px from its centre away from the middle.
    // (The pixels beside a dab's centre: the brush's cross-hair may stand on it.)
    const std::string beside = At(bx - 5, by + 6);
    script += "px:" + At(bx + 11, by + 9) + ";px:" + beside + ";mapsum;mesh;";
    script += "click:[u]E[/u]dit;wait:200;click:[u]U[/u]ndo;wait:500;px:" + beside + ";mapsum;mesh;";
    script += "click:[u]E[/u]dit;wait:200;click:[u]R[/u]edo;wait:500;px:" + beside + ";mapsum;mesh;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<TPixel> pixels = ReadPixels(run.output);
    ASSERT_EQ(pixels.size(), 6u) << run.output;
    EXPECT_FALSE(Red(pixels[0])) << "the ball before the dab";
    EXPECT_TRUE(Red(pixels[1])) << "red under the dab near the rim\n" << run.output;
    EXPECT_TRUE(Red(pixels[2])) << "red on the far side of the second dab\n" << run.output;
    EXPECT_TRUE(Red(pixels[3])) << run.output;
    EXPECT_FALSE(Red(pixels[4])) << "Undo takes the second dab away";
    EXPECT_TRUE(Red(pixels[5])) << "Redo brings it back";

    const std::vector<std::string> sums = LinesAfter(run.output, "KSN_TEST_MAP ");
    ASSERT_EQ(sums.size(), 3u) << run.output;
    EXPECT_NE(sums[1], sums[0]);
    EXPECT_EQ(sums[2], sums[0]) << "Redo gives back the painted map to the byte";
    const std::vector<std::string> steps = LinesAfter(run.output, "KSN_TEST_MESH ");
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].substr(0, 4), "2 0 ") << "one undo step a dab";
    EXPECT_EQ(steps[1].substr(0, 4), "1 1 ");
    EXPECT_EQ(steps[2].substr(0, 4), "2 0 ");
}

// Blur reads the surface through the current map layer; in the default
// project, which has no map layers, that is the colour map the strokes paint.
// A blur stroke across a red stroke leaves its middle red and softens its
// edge, where it wiped the paint to white before.
TEST_F(KestruneVessunaPaintSeams, BlurAcrossAStrokeSmoothsThePaintInsteadOfWipingIt)
{
    std::string script = RedPaintBrush() + Drag(cx - 60, cy, cx + 60, cy);
    script += "px:" + At(cx, cy) + ";px:" + At(cx, cy - 30) + ";";
    script += "toolbutton:Retouch Brush;wait:300;tool;" + Drag(cx, cy - 60, cx, cy + 60);
    script += "h:" + At(cx + 150, cy + 150) + ";wait:300;px:" + At(cx, cy) + ";px:" + At(cx - 40, cy) + ";mesh;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("KSN_TEST_TOOL Retouch Brush"), std::string::npos) << run.output;
    const std::vector<TPixel> pixels = ReadPixels(run.output);
    ASSERT_EQ(pixels.size(), 4u) << run.output;
    ASSERT_TRUE(Red(pixels[0])) << run.output;
    EXPECT_TRUE(Red(pixels[2])) << "the middle of the stroke stays red under the blur\n" << run.output;
    EXPECT_TRUE(Red(pixels[3])) << "off the blur the stroke is untouched";
    const std::vector<std::string> steps = LinesAfter(run.output, "KSN_TEST_MESH ");
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].substr(0, 4), "2 0 ") << "the blur is an undo step of its own";
}

// "Take Snapshot" renders the current map layer, which in the default
// project (no map layers) is the colour map: the saved picture holds the
// red stroke, where it held a blank white ball before.
TEST_F(KestruneVessunaPaintSeams, TakeSnapshotSavesThePaintedSurface)
{
    // The snapshot's extension becomes ".PNG" whatever the dialog answered.
    const fs::path answer = root / "tmp" / "Snapshot.png", png = root / "tmp" / "Snapshot.PNG";
    std::string script = RedPaintBrush() + Drag(cx - 60, cy, cx + 60, cy);
    script += "toolbutton:Projection Brush;wait:500;tool;f:" + answer.string() + ";click:Take Snapshot;wait:2000;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("KSN_TEST_TOOL Projection Brush"), std::string::npos) << run.output;
    ASSERT_TRUE(fs::exists(png)) << run.output;
    wxInitializer toolkit;
    wxImage::AddHandler(new wxPNGHandler);
    wxImage image;
    ASSERT_TRUE(image.LoadFile(png.string(), wxBITMAP_TYPE_PNG));
    ASSERT_GT(image.GetWidth(), 200);
    int red = 0, white = 0;
    const unsigned char* p = image.GetData();
    for (int i = 0; i < image.GetWidth() * image.GetHeight(); ++i, p += 3) {
        red += p[0] > 200 && p[1] < 60 && p[2] < 60;
        white += p[0] >= 250 && p[1] >= 250 && p[2] >= 250;
    }
    EXPECT_GT(red, 2000) << "the stroke, about 120 x 40 pixels";
    EXPECT_GT(white, 50000) << "the rest of the ball, about 90000 pixels, stays white";
}

// Strokes in a map layer made with the layer window: the map shows the
// composite of its layers, and undoing the eraser's stroke, then the paint
// stroke, gives back each earlier composite to the byte (the view too);
// Redo brings the paint back.
TEST_F(KestruneVessunaPaintSeams, UndoAndRedoOfStrokesInAMapLayerChangeWhatTheBallShows)
{
    // The "Image Maps" panel opened by its toggle, then its invitation's place.
    const std::string open = "click:Image Maps@222,7;wait:300;";
    const TRun first = Script(open + "node:Right Click to create a layer;quit");
    std::map<std::string, TNodeRect> at = Nodes(first.output);
    ASSERT_TRUE(at.count("Right Click to create a layer")) << first.output;
    const std::string invite = at["Right Click to create a layer"].Centre();
    std::string script = open + "P:" + invite + ";R:" + invite + ";wait:300;click:Create New Layer...;wait:300;";
    script += "click:Ok;wait:500;node:New Layer;mapsum;" + RedPaintBrush() + Drag(cx - 60, cy, cx + 60, cy) + "mapsum;";
    script += "toolbutton:Paint Eraser;wait:300;" + Drag(cx, cy - 60, cx, cy + 60) + "h:" + At(cx + 150, cy + 150) + ";";
    const std::string crossing = "px:" + At(cx + 3, cy + 5) + ";";
    script += "wait:300;" + crossing + "mapsum;";
    for (const char* step : {"[u]U[/u]ndo", "[u]U[/u]ndo", "[u]R[/u]edo"})
        script += std::string("click:[u]E[/u]dit;wait:200;click:") + step + ";wait:800;" + crossing + "mapsum;mesh;";
    const TRun run = Script(script + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    at = Nodes(run.output);
    ASSERT_TRUE(at.count("New Layer")) << "the layer was made\n" << run.output;
    const std::vector<std::string> sums = LinesAfter(run.output, "KSN_TEST_MAP ");
    ASSERT_EQ(sums.size(), 6u) << run.output;
    const std::string blank = sums[0], painted = sums[1], erased = sums[2];
    ASSERT_NE(painted, blank);
    ASSERT_NE(erased, painted);
    EXPECT_EQ(sums[3], painted) << "undoing the eraser";
    EXPECT_EQ(sums[4], blank) << "undoing the paint";
    EXPECT_EQ(sums[5], painted) << "redoing the paint";
    const std::vector<TPixel> pixels = ReadPixels(run.output);
    ASSERT_EQ(pixels.size(), 4u) << run.output;
    EXPECT_FALSE(Red(pixels[0])) << "erased";
    EXPECT_TRUE(Red(pixels[1])) << "the eraser's stroke undone on screen\n" << run.output;
    EXPECT_FALSE(Red(pixels[2])) << "the paint undone on screen";
    EXPECT_TRUE(Red(pixels[3])) << "the paint redone on screen";
    const std::vector<std::string> steps = LinesAfter(run.output, "KSN_TEST_MESH ");
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[2].substr(0, 4), "1 1 ");
}

// "Horizontally" in the "Mirror and Symmetry" panel, with the Paint Brush's
// own smart culling: a dab left of the middle paints its mirror image right
// of it as well.
TEST_F(KestruneVessunaPaintSeams, AMirroredDabPaintsItsMirrorImageUnderSmartCulling)
{
    const TRun first = Script("toolbutton:Paint Brush;wait:300;node:Mirror and Symmetry;widget:Smart Culling;quit");
    std::map<std::string, TNodeRect> at = Nodes(first.output);
    ASSERT_TRUE(at.count("Mirror and Symmetry")) << first.output;
    EXPECT_NE(first.output.find("KSN_TEST_WIDGET Smart Culling 1 1 1"), std::string::npos) << "the brush's default";
    const TNodeRect panel = at["Mirror and Symmetry"];
    const std::string toggle = At(panel.x + panel.w - 8, panel.y + 9);
    const int ax = cx - 80, ay = cy - 40;
    std::string script = "toolbutton:Paint Brush;wait:300;p:" + toggle + ";r:" + toggle + ";wait:400;";
    script += "click:Horizontally;wait:300;widget:Horizontally;" + PickRed();
    script += Drag(ax, ay, ax + 1, ay) + "h:" + At(cx + 150, cy + 150) + ";wait:300;";
    script += "px:" + At(ax - 5, ay + 6) + ";px:" + At(2 * cx - ax + 5, ay + 6) + ";px:" + At(2 * cx - ax + 5, ay + 60) + ";quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("KSN_TEST_WIDGET Horizontally 1 1 1"), std::string::npos) << run.output;
    const std::vector<TPixel> pixels = ReadPixels(run.output);
    ASSERT_EQ(pixels.size(), 3u) << run.output;
    EXPECT_TRUE(Red(pixels[0])) << "the dab\n" << run.output;
    EXPECT_TRUE(Red(pixels[1])) << "its mirror image\n" << run.output;
    EXPECT_FALSE(Red(pixels[2])) << "below the mirror image";
}

// "Use Symmetry" in the "Mirror and Symmetry" panel, with "Per Vertex
// Symmetry" on (its default): a dab on the working side of the ball paints
// its mirror image on the other side too, and a dab on the other side
// paints nothing, as the panel's message says. Edit > Undo takes the dab
// away from both sides; with symmetry off again a dab on the other side
// paints there alone. The saved project, opened again, shows both sides.
TEST_F(KestruneVessunaPaintSeams, UnderUseSymmetryADabPaintsItsMirrorImageAndTheOtherSideNothing)
{
    const std::string brush = PaintBrushUnderSymmetry();
    ASSERT_FALSE(brush.empty());
    const fs::path project = root / "symmetric.Kestrune";
    // Symmetry off again to read the pixels: the view then shows both sides as they are.
    const std::string look = LookBesideDabs();
    std::string script = brush + PickRed() + Dab(0) + Dab(1) + kUseSymmetry + look;
    script += "f:" + project.string() + ";c:378;wait:1000;";
    script += "click:[u]E[/u]dit;wait:200;click:[u]U[/u]ndo;wait:500;h:" + At(cx + 150, cy + 150) + ";wait:300;" + look;
    script += Dab(1) + look;
    const TRun run = Script(script + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    const std::vector<TPixel> pixels = ReadPixels(run.output);
    ASSERT_EQ(pixels.size(), 12u) << run.output;
    ExpectOnlyTheWorkingSideMirrored(pixels, 0, run.output);
    for (int i = 4; i < 8; ++i) EXPECT_FALSE(Red(pixels[size_t(i)])) << "Undo, pixel " << i;
    EXPECT_TRUE(Red(pixels[10])) << "without symmetry the other side paints\n" << run.output;
    EXPECT_FALSE(Red(pixels[11])) << "and has no mirror image";

    const TRun reopened = Script("wait:800;" + look + "quit", project.string());
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    const std::vector<TPixel> again = ReadPixels(reopened.output);
    ASSERT_EQ(again.size(), 4u) << reopened.output;
    EXPECT_TRUE(Red(again[0])) << reopened.output;
    EXPECT_TRUE(Red(again[1])) << "the mirror image is saved\n" << reopened.output;
    EXPECT_FALSE(Red(again[2]));
}

// With "Per Vertex Symmetry" off the brush position is mirrored instead of
// each vertex's partner found: a dab on the working side still paints its
// mirror image, and one on the other side still paints nothing.
TEST_F(KestruneVessunaPaintSeams, WithoutPerVertexSymmetryADabStillPaintsItsMirrorImage)
{
    const std::string brush = PaintBrushUnderSymmetry();
    ASSERT_FALSE(brush.empty());
    const std::string script = brush + "click:Per Vertex Symmetry;wait:500;" + PickRed() + Dab(0) + Dab(1) +
                               kUseSymmetry + LookBesideDabs();
    const TRun run = Script(script + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    const std::vector<TPixel> pixels = ReadPixels(run.output);
    ASSERT_EQ(pixels.size(), 4u) << run.output;
    ExpectOnlyTheWorkingSideMirrored(pixels, 0, run.output);
}

// The "Type" box shows the type chosen from its list: choosing "Smudge" names
// the box "Smudge" (and the smudge has no "Spacing"); "Pixel Blur" then too.
TEST_F(KestruneVessunaPaintSeams, TheTypeBoxShowsTheChosenType)
{
    const TRun run = Script("toolbutton:Retouch Brush;wait:300;node:Type;node:Spacing;click:Blur;wait:300;"
                            "click:Smudge;wait:300;node:Smudge;node:Blur;node:Spacing;click:Smudge;wait:300;"
                            "click:Pixel Blur;wait:300;node:Pixel Blur;node:Spacing;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    std::map<std::string, TNodeRect> at = Nodes(run.output);
    ASSERT_TRUE(at.count("Type")) << run.output;
    const TNodeRect type = at["Type"];
    // The chosen type's name is on the box's button, in the "Type" row.
    for (const char* chosen : {"Smudge", "Pixel Blur"}) {
        SCOPED_TRACE(chosen);
        ASSERT_TRUE(at.count(chosen)) << run.output;
        EXPECT_EQ(at[chosen].y, type.y) << run.output;
        EXPECT_GT(at[chosen].x, type.x);
    }
    EXPECT_EQ(at.count("Blur"), 0u) << "no shown widget names Blur once Smudge is chosen\n" << run.output;
    // "Spacing" by the type: Blur has it, Smudge not, Pixel Blur again.
    std::vector<bool> spacing;
    for (const std::string& line : LinesAfter(run.output, "KSN_TEST_NODE Spacing ")) spacing.push_back(line != "none");
    EXPECT_EQ(spacing, (std::vector<bool>{true, false, true})) << run.output;
}

// Strokes are smooth from the start: "Anti-Alias" is ticked in a fresh
// program and in a new project, whatever the previous project had.
TEST_F(KestruneVessunaPaintSeams, AntiAliasIsOnInAFreshProgramAndANewProject)
{
    const TRun run = Script("toolbutton:Paint Brush;wait:300;widget:Anti-Alias;click:Anti-Alias;wait:300;"
                            "widget:Anti-Alias;c:373;wait:500;toolbutton:Paint Brush;wait:300;widget:Anti-Alias;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_WIDGET Anti-Alias "),
              (std::vector<std::string>{"1 1 1", "1 1 0", "1 1 1"}))
        << run.output;
}

// A stroke that paints nothing (it misses the ball) records no step and
// keeps what was undone: Edit > Redo still brings the undone stroke back. A stroke that does paint
// ends what could be redone, as before.
TEST_F(KestruneVessunaPaintSeams, AStrokeThatPaintsNothingKeepsTheRedoList)
{
    const std::string undo = "click:[u]E[/u]dit;wait:200;click:[u]U[/u]ndo;wait:500;mapsum;mesh;";
    const std::string redo = "click:[u]E[/u]dit;wait:200;click:[u]R[/u]edo;wait:500;mapsum;mesh;";
    const std::string park = "h:" + At(cx, cy + 150) + ";wait:300;";
    std::string script = "mapsum;" + RedPaintBrush() + Drag(cx - 20, cy, cx + 20, cy) + park + "mapsum;mesh;" + undo;
    // Off the ball, in the viewport's corner.
    script += Drag(cx + 300, cy - 200, cx + 320, cy - 200) + park + "wait:1000;mapsum;mesh;" + redo;
    script += undo + Drag(cx - 20, cy + 30, cx + 20, cy + 30) + park + "mapsum;mesh;" + redo;
    const TRun run = Script(script + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    const std::vector<std::string> sums = LinesAfter(run.output, "KSN_TEST_MAP ");
    const std::vector<TMesh> steps = Meshes(run.output);
    ASSERT_EQ(sums.size(), 8u) << run.output;
    ASSERT_EQ(steps.size(), 7u) << run.output;
    const std::string blank = sums[0], painted = sums[1];
    ASSERT_NE(painted, blank);
    EXPECT_EQ(sums[2], blank) << "Undo takes the stroke away";
    EXPECT_EQ(steps[1].Redo, 1);
    EXPECT_EQ(sums[3], blank) << "the stroke off the ball paints nothing";
    EXPECT_EQ(steps[2].Redo, 1) << "and keeps the undone stroke to be redone";
    EXPECT_EQ(steps[2].Undo, steps[1].Undo) << "with no empty step";
    EXPECT_EQ(sums[4], painted) << "Redo brings it back";
    EXPECT_EQ(steps[3].Redo, 0);
    EXPECT_EQ(sums[5], blank);
    EXPECT_NE(sums[6], blank) << "a stroke on the ball paints";
    EXPECT_EQ(steps[5].Redo, 0) << "and ends what could be redone";
    EXPECT_EQ(sums[7], sums[6]) << "Redo has nothing to bring back";
}

// Blur and Smudge copy the view's picture, so they paint only the channel
// the view shows. With the colour map shown and "Bump" ticked in the Paint
// Channels panel, a Smudge stroke of the Retouch Brush across a painted
// stripe changes the colour map, leaves the bump map as it was and says why;
// it used to smear the colour picture into the bump map without a word.
TEST_F(KestruneVessunaPaintSeams, ASmudgePaintsOnlyTheShownChannelAndSaysWhyNotTheOthers)
{
    std::string script = "K:c:a;wait:300;usetool:Paint Setup Wizard;wait:300;click:Bump;click:Execute;wait:2000;";
    script += "toolbutton:Paint Brush;wait:300;colour:200,100,100;p:" + swatch + ";r:" + swatch + ";wait:200;";
    script += Drag(cx - 80, cy, cx + 80, cy) + "h:" + At(cx, cy + 150) + ";wait:300;";
    script += "click:Bump@5,7;wait:300;mapsum;";
    script += "toolbutton:Retouch Brush;wait:300;click:Blur;wait:300;click:Smudge;wait:300;tool;";
    script += Drag(cx, cy - 45, cx, cy + 45) + "h:" + At(cx, cy + 150) + ";wait:300;mapsum;report;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_NE(run.output.find("KSN_TEST_TOOL Retouch Brush"), std::string::npos) << run.output;
    const std::vector<std::string> sums = LinesAfter(run.output, "KSN_TEST_MAP ");
    ASSERT_EQ(sums.size(), 4u) << "a colour and a bump map, before and after\n" << run.output;
    EXPECT_NE(sums[2], sums[0]) << "the colour map the view shows is smudged\n" << run.output;
    EXPECT_EQ(sums[3], sums[1]) << "the bump map is not\n" << run.output;
    const TReport report = ReadReport(run.output);
    EXPECT_EQ(CountMessages(report, "Cannot paint on the \"Bump\" channel"), 1) << run.output;
}
