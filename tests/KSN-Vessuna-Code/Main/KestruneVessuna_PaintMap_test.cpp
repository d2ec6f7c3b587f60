// Painting the default ball's colour map in the running program, as a user
// does it: the Paint Brush picked from the mode bar, red picked through the
// primary colour swatch and the colour dialog (answered by the script), a
// stroke dragged across the ball, the map exported (the file dialog answered
// by the script) and the stroke undone. The screen turns red under the
// stroke only, the saved PNG holds the stroke in pure red on white, and Undo
// gives back the map's exact bytes. The program runs on an Xvfb screen,
// driven by pointer events at window pixels (KSN_TestHooks.h).
#include "KestruneVessuna_Run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <wx/image.h>
#include <wx/init.h>

namespace {

struct TRect {
    int X = -1, Y = -1, W = 0, H = 0;
};

std::string Click(const TRect& r) { return "p:" + At(r.X + r.W / 2, r.Y + r.H / 2) + ";r:" + At(r.X + r.W / 2, r.Y + r.H / 2) + ";"; }

// The Paint Brush's button on the mode bar.
TRect PaintBrushButton(const std::string& output)
{
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MODEBUTTON ")) {
        TRect r;
        int pressed = 0;
        std::istringstream in(line);
        std::string tool;
        in >> r.X >> r.Y >> r.W >> r.H >> pressed;
        in.get();
        std::getline(in, tool);
        if (tool == "Paint Brush") return r;
    }
    return {};
}

class KestruneVessunaPaintMap : public KestruneVessunaRun {
protected:
    static constexpr const char* kScreen = "1280x1024x24";
};

} // namespace

TEST_F(KestruneVessunaPaintMap, RedStrokeOnTheBallIsSavedAndUndoneToTheByte)
{
    const TRun layout = Script("report;modebar;swatch;quit");
    ASSERT_EQ(layout.status, 0) << layout.output;
    const TReport where = ReadReport(layout.output);
    ASSERT_GT(where.Viewport[2], 200) << layout.output;
    const TRect brush = PaintBrushButton(layout.output);
    ASSERT_GT(brush.W, 0) << layout.output;
    const std::vector<std::string> swatches = LinesAfter(layout.output, "KSN_TEST_SWATCH ");
    ASSERT_EQ(swatches.size(), 1u) << layout.output;
    TRect swatch;
    int shown = 0;
    std::istringstream(swatches[0]) >> swatch.X >> swatch.Y >> swatch.W >> swatch.H >> shown;
    ASSERT_EQ(shown, 1) << swatches[0];

    const int cx = where.Viewport[0] + where.Viewport[2] / 2, cy = where.Viewport[1] + where.Viewport[3] / 2;
    const fs::path png = root / "tmp" / "painted.png";
    std::string script = Click(brush) + "wait:200;tool;colour:255,0,0;" + Click(swatch) + "wait:200;";
    script += "px:" + At(cx, cy) + ";px:" + At(cx, cy + 60) + ";mapsum;";
    script += "p:" + At(cx - 60, cy) + ";";
    for (int x = cx - 50; x <= cx + 60; x += 10) script += "m:" + At(x, cy) + ";";
    // The button is held a moment at the end, as a hand does, so the
    // stroke's sampler sees the last position before the release.
    script += "wait:150;touchup;r:" + At(cx + 60, cy) + ";wait:800;";
    script += "px:" + At(cx, cy) + ";px:" + At(cx, cy + 60) + ";mapsum;";
    script += "mapselect;f:" + png.string() + ";c:381;wait:300;c:148;wait:300;mapsum;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("KSN_TEST_TOOL Paint Brush"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("KSN_TEST_COLOUR_DIALOG -> 255 0 0"), std::string::npos) << run.output;

    // The stroke was live while the button was held.
    const std::vector<std::string> held = LinesAfter(run.output, "KSN_TEST_TOUCHUP ");
    ASSERT_EQ(held.size(), 1u) << run.output;
    int sampler = 0, worker = 0, bracket = 0, focus = 0, points = 0;
    ASSERT_EQ(std::sscanf(held[0].c_str(), "sampler %d worker %d bracket %d focus %d points %d", &sampler, &worker,
                          &bracket, &focus, &points),
              5);
    EXPECT_GE(points, 1) << run.output;

    // On screen: red under the stroke, the pixel 60 px below it unchanged.
    const std::vector<TPixel> pixels = ReadPixels(run.output);
    ASSERT_EQ(pixels.size(), 4u) << run.output;
    const TPixel& under = pixels[2];
    EXPECT_GT(under.Rgb[0] - under.Rgb[1], 100) << run.output;
    EXPECT_GT(under.Rgb[0] - under.Rgb[2], 100) << run.output;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(pixels[3].Rgb[c], pixels[1].Rgb[c]) << "60 px off the stroke";

    // The map: changed by the stroke, its exact bytes back after Undo.
    const std::vector<std::string> sums = LinesAfter(run.output, "KSN_TEST_MAP ");
    ASSERT_EQ(sums.size(), 3u) << run.output;
    EXPECT_EQ(sums[0].substr(0, 8), "512 512 ");
    EXPECT_NE(sums[1], sums[0]) << "the stroke painted the map";
    EXPECT_EQ(sums[2], sums[0]) << "Undo gives back every byte";

    // The saved file: 512 x 512, pure red along the stroke, white elsewhere.
    ASSERT_TRUE(fs::exists(png)) << run.output;
    wxInitializer toolkit;
    wxImage::AddHandler(new wxPNGHandler);
    wxImage image;
    ASSERT_TRUE(image.LoadFile(png.string(), wxBITMAP_TYPE_PNG));
    ASSERT_EQ(image.GetWidth(), 512);
    ASSERT_EQ(image.GetHeight(), 512);
    const unsigned char* p = image.GetData();
    // Pure red texels, and the box of every texel that is not white.
    int red = 0, box[4] = {512, 512, -1, -1};
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            const unsigned char* q = p + (size_t(y) * 512 + size_t(x)) * 3;
            red += q[0] == 255 && q[1] == 0 && q[2] == 0;
            if (q[0] + q[1] + q[2] == 3 * 255) continue;
            box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
        }
    EXPECT_GT(red, 200) << "the stroke's middle is pure red";
    // The stroke keeps to a small part of the map; every texel outside it stays white.
    ASSERT_LE(box[0], box[2]);
    EXPECT_LT((box[2] - box[0] + 1) * (box[3] - box[1] + 1), 512 * 512 / 10);
    EXPECT_GT(box[2] - box[0], box[3] - box[1]) << "a horizontal stroke across the ball's middle";
    // Along the stroke's middle row a long run of pure red.
    int bestRow = -1, bestRun = 0;
    for (int y = box[1]; y <= box[3]; ++y) {
        int run = 0;
        for (int x = box[0]; x <= box[2]; ++x) {
            const unsigned char* q = p + (size_t(y) * 512 + size_t(x)) * 3;
            run = q[0] == 255 && q[1] == 0 && q[2] == 0 ? run + 1 : 0;
            if (run > bestRun) bestRun = run, bestRow = y;
        }
    }
    EXPECT_GE(bestRun, 20);
    EXPECT_LE(std::abs(bestRow - (box[1] + box[3]) / 2), 8) << "the red run lies along the middle";
}
