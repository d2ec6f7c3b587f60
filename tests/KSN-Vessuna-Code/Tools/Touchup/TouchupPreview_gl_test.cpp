// The stroke preview drawn for real (Xvfb with Mesa) and read back: every
// plotted pixel equals its blend type's rule, relit; the generic form stands
// in without a colour image; a Shift-locked stroke previews at the press
// row; a mismatched overlay draws nothing, not even the cursor; between
// strokes only the cursor is drawn; Alt alone on the clone gives the solid
// cross-hairs and no outline; the worker's overlay is fetched at most every
// 0.1 s (the generic form also at once after a press).
#include <gtest/gtest.h>

#include "TouchupTestSupport.h"
#include "TouchupSourceTestSupport.h"

#include "TouchupPreview.h"
#include "TouchupPreviewRules.h"

// After gtest: the X11 headers define macros (None, Bool) that clash with it.
#include "KsnTestGL.h"

#include <GL/gl.h>

using namespace touchup_test;

namespace {

[[maybe_unused]] const auto* const Registered = KsnRegisterWxBase({"KSN_Tools_Touchup_gl_tests"});

constexpr int W = 200, H = 200;   // the fixture's viewport
using RGB = std::array<int, 3>;
const RGB Background{255, 0, 255};

class TouchupPreviewGL : public TouchupFixture {
protected:
    void SetUp() override
    {
        TouchupFixture::SetUp();
        ASSERT_TRUE(Window.Open(W, H)) << "no GLX display: run under xvfb-run";
        glViewport(0, 0, W, H);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        Etc = new TKSN_TouchupEtcBrush();
        Tools.push_back(Etc);
        App->currentTool = Etc;

        TPlanes planes;
        planes.Unlit = [](int c, int r, uint8_t* rgb) {
            rgb[0] = uint8_t(c), rgb[1] = uint8_t(r), rgb[2] = uint8_t((c * 3 + r) & 255);
        };
        planes.Light = [](int c, int r) { return uint8_t(128 + ((c + r) & 127)); };
        planes.Alpha = [](int c, int) { return uint8_t(c < 60 ? 0 : 255); };
        FillPlanes(View(), W, H, planes);
        Project->InvalidateAffectedObjectsStencil();
        Project->SetupOverlayAndBrushShape(View(), PaintBrushSize, PaintBrushHardness);
        ASSERT_EQ(Project->PaintOverlay.GetWidth(), W);
        SetOverlay(Project->PaintOverlay, [](int c, int r) {
            return c >= 10 && c < 140 && r >= 10 && r < 140 ? uint8_t(((c * 7 + r * 3) & 255) | 1) : uint8_t(0);
        });
        // The worker holds what the project holds, so a fetch changes nothing here.
        OverlayWorkhorse->OverlayAlpha.Copy(&Project->PaintOverlay);
        Etc->OverlayColorImage.SetDimensions(W, H, 4);
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) {
                uint8_t* p = Etc->OverlayColorImage.GetPixels() + (size_t(r) * W + size_t(c)) * 4;
                p[0] = uint8_t(c * 5), p[1] = uint8_t(255 - r), p[2] = uint8_t(c ^ r), p[3] = uint8_t(r * 2 + 1);
            }
        Etc->OverlayColorAlpha.SetDimensions(0, 0, 1);
        Etc->MouseButton = 0;
        Etc->MouseState = 0;
        PaintBrushStrength = 0.8f;
        TimeSinceLastGotDataFromOverlayWorkhorse.Start();
        static std::vector<std::string>* sink = nullptr;
        sink = &Debug;
        OS.AssignOnDebugMessage([](char* text) { sink->push_back(text); });
    }
    void TearDown() override
    {
        OS.AssignOnDebugMessage(nullptr);
        TouchupFixture::TearDown();
    }

    template <class F> static void SetOverlay(TQORImageMap& image, F value)
    {
        for (int r = 0; r < image.GetHeight(); ++r)
            for (int c = 0; c < image.GetWidth(); ++c)
                image.GetPixels()[size_t(r) * size_t(image.GetWidth()) + size_t(c)] = value(c, r);
    }
    // Draws one frame with the mouse at (x, y) and reads the window back.
    std::vector<uint8_t> Frame(float x, float y)
    {
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        Etc->OnDraw(nullptr, View(), x, y);
        glFinish();
        std::vector<uint8_t> pixels(size_t(W) * H * 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    static RGB At(const std::vector<uint8_t>& pixels, int c, int r)
    {
        const uint8_t* p = &pixels[(size_t(r) * W + size_t(c)) * 4];
        return {p[0], p[1], p[2]};
    }
    // Pixels that differ from the background inside the rectangle.
    static int Drawn(const std::vector<uint8_t>& pixels, int c0, int c1, int r0, int r1)
    {
        int n = 0;
        for (int r = std::max(r0, 0); r < std::min(r1, H); ++r)
            for (int c = std::max(c0, 0); c < std::min(c1, W); ++c) n += At(pixels, c, r) != Background;
        return n;
    }
    static bool WhiteIn(const std::vector<uint8_t>& pixels, int c0, int c1, int r0, int r1)
    {
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; ++c)
                if (At(pixels, c, r) == RGB{255, 255, 255}) return true;
        return false;
    }

    TTestGLWindow Window;
    TKSN_TouchupEtcBrush* Etc = nullptr;
    std::vector<std::string> Debug;
};

TEST_F(TouchupPreviewGL, PlottedPixelsEqualTheBlendTypesRuleRelit)
{
    TKSN_RenderSetup& s = *View()->renderSetup;
    for (int type : {0, 8, 9, 11, 21, 22, 3, 34, 33}) {
        SCOPED_TRACE(type);
        Etc->SetBlendType(type);
        ASSERT_FALSE(Etc->DoDrawGenericOverlay());
        const std::vector<uint8_t> pixels = Frame(0.9f, 0.9f);

        float rgba[4];
        Etc->GetBrushColor4(rgba);
        TTouchupPreviewFrame frame;
        TouchupPreviewStrengths(rgba[3], Etc->GetStrength(), frame);
        for (int k = 0; k < 3; ++k) frame.Secondary[k] = uint8_t(int(255.0f * App->secondaryPaintColor[k]));
        const uint8_t* grid = GetBackroundGridOverlayPixels(View());
        const TTouchupPreviewRule rule = TouchupPreviewRuleFor(type);
        int wrong = 0, plotted = 0;
        // Away from the cursor at the upper right.
        for (int r = 0; r < 150; ++r)
            for (int c = 0; c < W; ++c) {
                const size_t at = size_t(r) * W + size_t(c);
                RGB expected = Background;
                const uint8_t o = Project->PaintOverlay.GetPixels()[at];
                if (o && Project->AffectedObjectsStencil.GetPixels()[at]) {
                    TTouchupPreviewPixel p;
                    p.U = s.UnlitImage.GetPixels() + at * 3;
                    p.L = s.ShadeImage.GetPixels()[at];
                    p.o = o;
                    p.s = Project->AffectedObjectsStencil.GetPixels()[at];
                    p.A = Etc->OverlayColorImage.GetPixels() + at * 4;
                    p.B = s.RenderedImage.GetPixels()[at * 4 + 3];
                    p.G = grid + at * 4;
                    uint8_t out[3];
                    rule(frame, p, out);
                    expected = {out[0], out[1], out[2]};
                    ++plotted;
                }
                wrong += At(pixels, c, r) != expected;
            }
        EXPECT_EQ(plotted, 130 * 130);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(TouchupPreviewGL, WithoutAColourImageTheGenericFormIsDrawn)
{
    Etc->SetBlendType(0);
    Etc->OverlayColorImage.SetDimensions(0, 0, 4);
    SetOverlay(Project->PaintOverlay, [](int c, int) { return uint8_t(c < 50 ? 127 : c < 100 ? 0 : 255); });
    OverlayWorkhorse->OverlayAlpha.Copy(&Project->PaintOverlay);
    glClearColor(0, 0, 0, 1);
    const std::vector<uint8_t> pixels = Frame(0.9f, 0.9f);
    // Coverage 127 at alpha 255 in the hot selection colour; none where 0; the full inside faint.
    EXPECT_EQ(At(pixels, 20, 40), (RGB{255, 255, 0}));
    EXPECT_EQ(At(pixels, 70, 40), Background);
    const RGB inside = At(pixels, 120, 40);
    EXPECT_NE(inside, Background);
    EXPECT_NE(inside, (RGB{255, 255, 0}));
}

TEST_F(TouchupPreviewGL, ShiftLockedStrokePreviewsAtThePressRow)
{
    Etc->SetBlendType(33);
    AltNow = true;   // the clone's solid cross marks where the preview is drawn
    Project->PaintOverlay.ClearToValue(0);
    OverlayWorkhorse->OverlayAlpha.Copy(&Project->PaintOverlay);
    Etc->LockY = true;
    Etc->PressY = -0.5f;   // row 50
    const std::vector<uint8_t> pixels = Frame(0.0f, 0.5f);
    EXPECT_TRUE(WhiteIn(pixels, 95, 106, 48, 53));
    EXPECT_FALSE(WhiteIn(pixels, 0, W, 140, 160));
    Etc->LockY = false;
}

TEST_F(TouchupPreviewGL, MismatchedOverlayDrawsNothingUntilTheSizesAgree)
{
    Etc->SetBlendType(0);
    Project->PaintOverlay.SetDimensions(100, 100, 1);
    Project->PaintOverlay.ClearToValue(255);
    OverlayWorkhorse->OverlayAlpha.Copy(&Project->PaintOverlay);
    std::vector<uint8_t> pixels = Frame(0.0f, 0.0f);
    EXPECT_EQ(Drawn(pixels, 0, W, 0, H), 0);   // not even the cursor
    EXPECT_NE(std::find(Debug.begin(), Debug.end(), "The overlay is not the same size as the viewport"), Debug.end());

    Project->PaintOverlay.SetDimensions(W, H, 1);
    Project->PaintOverlay.ClearToValue(255);
    OverlayWorkhorse->OverlayAlpha.Copy(&Project->PaintOverlay);
    pixels = Frame(0.0f, 0.0f);
    EXPECT_GT(Drawn(pixels, 0, 60, 0, 60), 3000);
}

TEST_F(TouchupPreviewGL, BetweenStrokesAndOnTheCloneWithAltOnlyTheCursorIsDrawn)
{
    Project->PaintOverlay.ClearToValue(255);
    OverlayWorkhorse->OverlayAlpha.Copy(&Project->PaintOverlay);
    Etc->MouseState = 1;   // released
    const int cx = 100, cy = 100;
    const auto offCross = [&](const std::vector<uint8_t>& p) {
        int n = 0;
        for (int r = cy - 30; r < cy + 30; ++r)
            for (int c = cx - 30; c < cx + 30; ++c)
                if (std::abs(r - cy) > 2 && std::abs(c - cx) > 2) n += At(p, c, r) != Background;
        return n;
    };

    // A plain type: the outline follows the mouse, nothing of the covered overlay is drawn.
    Etc->SetBlendType(0);
    std::vector<uint8_t> pixels = Frame(0.0f, 0.0f);
    EXPECT_GT(offCross(pixels), 0);
    EXPECT_EQ(Drawn(pixels, 0, W, 0, 60), 0);
    EXPECT_EQ(Drawn(pixels, 0, 60, 0, H), 0);

    // The clone with Alt alone: the solid cross on the mouse and no outline.
    Etc->SetBlendType(33);
    CloneOffsetDetermined = false;
    AltNow = true;
    pixels = Frame(0.0f, 0.0f);
    // Both arms, solid white (the line lies on a pixel edge: either neighbour).
    EXPECT_TRUE(WhiteIn(pixels, cx + 3, cx + 4, cy - 1, cy + 1));
    EXPECT_TRUE(WhiteIn(pixels, cx - 1, cx + 1, cy - 4, cy - 3));
    EXPECT_EQ(offCross(pixels), 0);
    EXPECT_NE(std::find(Debug.begin(), Debug.end(), "A"), Debug.end());

    // Alt with Shift: the outline again and no solid cross.
    OSKeyHeldRightNowHook = [](TOSKeyNow key) { return key == TOSKeyNow::Alt || key == TOSKeyNow::Shift; };
    pixels = Frame(0.0f, 0.0f);
    EXPECT_GT(offCross(pixels), 0);
    EXPECT_FALSE(WhiteIn(pixels, cx + 3, cx + 4, cy - 1, cy + 1));
}

TEST_F(TouchupPreviewGL, WorkerOverlayIsFetchedAtMostEveryTenthOfASecond)
{
    TQORImageMap& worker = OverlayWorkhorse->OverlayAlpha;
    SetOverlay(worker, [](int, int) { return uint8_t(99); });
    const auto projectHas = [](uint8_t v) { return Project->PaintOverlay.GetPixels()[5 * W + 5] == v; };
    Project->PaintOverlay.ClearToValue(7);

    // The specific form: not before 0.1 s, then at once.
    Etc->SetBlendType(0);
    TimeSinceLastGotDataFromOverlayWorkhorse.SetTime(0.05);
    Frame(0.9f, 0.9f);
    EXPECT_TRUE(projectHas(7));
    EXPECT_TRUE(Etc->OverlayFetched);
    // Well past 0.1 s, so that the restart the fetch makes shows however
    // long a loaded machine takes over the frame.
    TimeSinceLastGotDataFromOverlayWorkhorse.SetTime(3.0);
    Frame(0.9f, 0.9f);
    EXPECT_TRUE(projectHas(99));
    EXPECT_LT(TimeSinceLastGotDataFromOverlayWorkhorse.Read(), 3.0) << "the fetch restarts the timer";

    // The generic form: also on its first frame after a press, whatever the timer reads.
    Etc->SetBlendType(1);
    Project->PaintOverlay.ClearToValue(7);
    Etc->OverlayFetched = false;
    TimeSinceLastGotDataFromOverlayWorkhorse.SetTime(0.0);
    Frame(0.9f, 0.9f);
    EXPECT_TRUE(projectHas(99));
    EXPECT_TRUE(Etc->OverlayFetched);
    Project->PaintOverlay.ClearToValue(7);
    TimeSinceLastGotDataFromOverlayWorkhorse.SetTime(0.05);
    Frame(0.9f, 0.9f);
    EXPECT_TRUE(projectHas(7));
}

} // namespace
