// What the viewport shows while a touch-up stroke is held, in the running
// program: strokes of several operations dragged across the default ball
// (and off it) show, before anything reaches the maps, the colour their
// operation will leave, only where the stroke covers the object; on release
// the applied result takes the preview's place, and it undoes, redoes and
// comes back from a saved project. A stroke of one point previews its dab,
// and Escape during a drag leaves no preview behind the release.
//
// Pixels are probed well away from the mouse: the brush outline and the
// brush image follow the pointer and would hide the preview there.
#include "KestruneVessuna_Run.h"

namespace {

using namespace ksn_run;

class KestruneVessunaPreviewSeams : public KestruneVessunaPaintRun {
protected:
    std::string PickColour(int r, int g, int b) const
    {
        return "colour:" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ";p:" + swatch +
               ";r:" + swatch + ";wait:200;";
    }
    // Where the pointer waits when nothing is held: below the ball, inside the viewport.
    std::string Park() const { return "h:" + At(cx, cy + 290) + ";wait:300;"; }
};

std::vector<std::string> MapSums(const std::string& output) { return LinesAfter(output, "KSN_TEST_MAP "); }

bool Near(const TPixel& a, const TPixel& b, int tolerance)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(a.Rgb[c] - b.Rgb[c]) > tolerance) return false;
    return true;
}

std::string Show(const TPixel& p)
{
    return std::to_string(p.Rgb[0]) + " " + std::to_string(p.Rgb[1]) + " " + std::to_string(p.Rgb[2]);
}

struct TOperation {
    const char* Name;
    const char* Tool;
    std::string Choose;   // clicks in the tool panel's Type list
    int Colour[3];
    int Row;              // the stroke's row, from the ball's centre
};

} // namespace

TEST_F(KestruneVessunaPreviewSeams, HeldStrokesPreviewTheirOperationAndTheAppliedResultTakesItsPlace)
{
    const std::vector<TOperation> ops = {
        {"replace", "Paint Brush", "", {200, 40, 40}, -80},
        {"multiply", "Color Adjustment Brush", "click:Colorize;wait:300;click:Multiply;wait:300;", {255, 128, 0}, 0},
        {"lightness to target", "Light Adjustment Brush",
         "click:Lightness Up-Down;wait:300;click:Lightness To Target;wait:300;", {60, 60, 60}, 80},
    };
    const fs::path project = root / "tmp" / "preview.Kestrune";
    // Per operation: on the stroke, beside it, and off the ball on its row.
    auto probes = [&](const TOperation& op) {
        const int y = cy + op.Row;
        return "px:" + At(cx - 10, y + 5) + ";px:" + At(cx - 10, y + 40) + ";px:" + At(cx + 190, y + 5) + ";";
    };
    std::string all;
    for (const TOperation& op : ops) all += probes(op);

    std::string script = "mapsum;" + all;
    for (const TOperation& op : ops) {
        const int y = cy + op.Row;
        script += std::string("toolbutton:") + op.Tool + ";wait:300;" + op.Choose +
                  PickColour(op.Colour[0], op.Colour[1], op.Colour[2]);
        // Pressed on the ball, dragged off it to the right and held there.
        script += "p:" + At(cx - 40, y) + ";";
        for (int x = cx - 30; x <= cx + 240; x += 10) script += "m:" + At(x, y) + ";";
        script += "wait:300;m:" + At(cx + 241, y) + ";wait:150;" + probes(op) + "mapsum;";
        script += "r:" + At(cx + 241, y) + ";wait:600;" + Park() + probes(op) + "mapsum;";
    }
    const std::string undo = "click:[u]E[/u]dit;wait:200;click:[u]U[/u]ndo;wait:500;";
    const std::string redo = "click:[u]E[/u]dit;wait:200;click:[u]R[/u]edo;wait:500;";
    script += undo + undo + undo + Park() + all + "mapsum;" + redo + redo + redo + Park() + all + "mapsum;";
    script += "f:" + project.string() + ";c:378;wait:500;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;

    const std::vector<TPixel> px = ReadPixels(run.output);
    const std::vector<std::string> sums = MapSums(run.output);
    const size_t n = ops.size();
    ASSERT_EQ(px.size(), 3 * n + n * 6 + 2 * 3 * n) << run.output;
    ASSERT_EQ(sums.size(), 1 + 2 * n + 2) << run.output;
    std::string previous = sums[0];
    for (size_t i = 0; i < n; ++i) {
        const TOperation& op = ops[i];
        SCOPED_TRACE(op.Name);
        const TPixel &before = px[3 * i], &besideBefore = px[3 * i + 1], &offBefore = px[3 * i + 2];
        const size_t at = 3 * n + 6 * i;
        const TPixel &held = px[at], &besideHeld = px[at + 1], &offHeld = px[at + 2];
        const TPixel &applied = px[at + 3], &besideApplied = px[at + 4], &offApplied = px[at + 5];
        // The ball's map is white, so each of these operations leaves its
        // colour there, shaded as the ball was.
        TPixel expected;
        for (int c = 0; c < 3; ++c) expected.Rgb[c] = op.Colour[c] * before.Rgb[0] / 255;

        EXPECT_EQ(sums[1 + 2 * i], previous) << "nothing reaches the maps while the stroke is held";
        EXPECT_FALSE(Near(held, before, 40)) << Show(held) << " / " << Show(before);
        EXPECT_TRUE(Near(held, expected, 12)) << "the preview shows the operation's colour: " << Show(held);
        EXPECT_TRUE(Near(besideHeld, besideBefore, 2)) << "the preview stays inside the stroke";
        EXPECT_TRUE(Near(offHeld, offBefore, 2)) << "no preview where the stroke left the object";

        EXPECT_NE(sums[2 + 2 * i], previous) << "the release applied the stroke";
        EXPECT_TRUE(Near(applied, held, 8)) << "the applied result looks as previewed: " << Show(applied) << " / "
                                            << Show(held);
        EXPECT_TRUE(Near(besideApplied, besideBefore, 2));
        EXPECT_TRUE(Near(offApplied, offBefore, 2)) << "the preview is gone off the object";
        previous = sums[2 + 2 * i];
    }
    // Undone three times: the maps and the view as at the start; redone: as painted.
    const size_t undone = 3 * n + 6 * n, redone = undone + 3 * n;
    EXPECT_EQ(sums[2 * n + 1], sums[0]) << "undo";
    EXPECT_EQ(sums[2 * n + 2], previous) << "redo";
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(ops[i].Name);
        EXPECT_TRUE(Near(px[undone + 3 * i], px[3 * i], 2)) << Show(px[undone + 3 * i]);
        EXPECT_TRUE(Near(px[redone + 3 * i], px[3 * n + 6 * i + 3], 2)) << Show(px[redone + 3 * i]);
    }

    // Opened again: the same maps, and the strokes where they were.
    const TRun reopened =
        Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='wait:300;" + all + "mapsum;quit'",
            "'" + project.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    const std::vector<TPixel> again = ReadPixels(reopened.output);
    const std::vector<std::string> againSums = MapSums(reopened.output);
    ASSERT_EQ(again.size(), 3 * n) << reopened.output;
    ASSERT_EQ(againSums.size(), 1u) << reopened.output;
    EXPECT_EQ(againSums[0], previous) << "the painted map is saved";
    for (size_t i = 0; i < 3 * n; ++i)
        EXPECT_TRUE(Near(again[i], px[redone + i], 3)) << i << ": " << Show(again[i]) << " / " << Show(px[redone + i]);
}

// A stroke of one point (pressed and released without a move) applies its
// dab, which the view then shows; Escape typed during a drag leaves no stale
// preview: once the button is up the view shows what the maps hold.
TEST_F(KestruneVessunaPreviewSeams, AOnePointStrokeAndEscapeMidDragLeaveTheViewAsTheMapsAre)
{
    const std::string dab = At(cx - 5, cy - 120 + 3), stroke = At(cx - 10, cy + 5);
    std::string script = "toolbutton:Paint Brush;wait:300;" + PickColour(200, 40, 40) + "px:" + dab + ";px:" + stroke +
                         ";mapsum;";
    // One point, held a moment: nothing reaches the maps before the release.
    script += "p:" + At(cx, cy - 120) + ";wait:300;mapsum;r:" + At(cx, cy - 120) + ";wait:600;" + Park() + "px:" +
              dab + ";mapsum;";
    // A drag with Escape typed while held.
    script += "p:" + At(cx - 40, cy) + ";";
    for (int x = cx - 30; x <= cx + 90; x += 10) script += "m:" + At(x, cy) + ";";
    script += "wait:300;m:" + At(cx + 91, cy) + ";wait:150;px:" + stroke + ";key:\\e;wait:300;touchup;r:" +
              At(cx + 91, cy) + ";wait:600;" + Park() + "px:" + stroke + ";mapsum;touchup;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<TPixel> px = ReadPixels(run.output);
    const std::vector<std::string> sums = MapSums(run.output);
    ASSERT_EQ(px.size(), 5u) << run.output;
    ASSERT_EQ(sums.size(), 4u) << run.output;
    const TPixel &dabBefore = px[0], &strokeBefore = px[1], &dabApplied = px[2], &strokeHeld = px[3],
                 &strokeAfter = px[4];

    EXPECT_EQ(sums[1], sums[0]) << "a held press is not yet in the maps";
    EXPECT_NE(sums[2], sums[1]) << "the release of a one-point stroke applies its dab";
    EXPECT_GT(dabApplied.Rgb[0] - dabApplied.Rgb[1], 50) << "the dab shows red: " << Show(dabApplied);
    EXPECT_FALSE(Near(dabApplied, dabBefore, 30));

    EXPECT_GT(strokeHeld.Rgb[0] - strokeHeld.Rgb[1], 100) << "the drag is previewed: " << Show(strokeHeld);
    // Whatever Escape did to the stroke, the view must agree with the maps.
    const std::vector<std::string> states = LinesAfter(run.output, "KSN_TEST_TOUCHUP ");
    ASSERT_EQ(states.size(), 2u) << run.output;
    EXPECT_NE(states[1].find("sampler 0 worker 0 bracket 0"), std::string::npos) << "the release ended the stroke";
    if (sums[3] == sums[2])
        EXPECT_TRUE(Near(strokeAfter, strokeBefore, 2)) << "nothing applied, nothing shown: " << Show(strokeAfter);
    else
        EXPECT_TRUE(Near(strokeAfter, strokeHeld, 8)) << "applied as previewed: " << Show(strokeAfter);
}
