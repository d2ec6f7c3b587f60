// The zoom tool's rubber band against a real context (Xvfb with Mesa): a
// dashed loop through the press point and the pointer, one pixel wide, black
// where the pattern 0xAAAA is set and white where 0x5555 is, counted from the
// press corner (the rasteriser carries the count on round the loop); nothing
// inside or outside it, none with Alt held or with continuous zoom, and the
// stipple switched off afterwards without a GL error.
#include "KSN_SelectToolsGLTestSupport.h"

namespace {

using namespace ksn_select_test;

class ZoomBandGL : public SelectToolsGLFixture {
protected:
    void SetUp() override
    {
        SelectToolsGLFixture::SetUp();
        Zoom = Own(std::make_unique<TKSN_ZoomView>());
    }
    void TearDown() override
    {
        OS.SetAltHeld(false);
        SelectToolsGLFixture::TearDown();
    }
    TKSN_ZoomView* Zoom = nullptr;
};

TEST_F(ZoomBandGL, TheBandIsBlackAndWhiteDashesThroughThePressAndThePointer)
{
    // Corners at pixel centres: the press (100, 120), the pointer (300, 280).
    const int x0 = 100, y0 = 120, x1 = 300, y1 = 280;
    Press(Zoom, View(), Centre(x0), Centre(y0));
    Zoom->OnDraw(nullptr, View(), Centre(x1), Centre(y1));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));
    const std::vector<unsigned char> rgba = ReadAll();
    const TRgb black{0, 0, 0}, white{255, 255, 255};

    // The first side runs from the press corner, where the pattern starts:
    // its k-th pixel is black on odd k (0xAAAA) and white on even k (0x5555).
    for (int x = x0 + 1; x < x1 - 1; ++x) {
        const int k = x - x0;
        ASSERT_EQ(At(rgba, x, y0), k % 2 ? black : white) << "bottom side, pixel " << k;
    }
    // The other sides go on with the dashes (where along them the pattern
    // stands is the rasteriser's count): black and white only, both of them,
    // and the loop is all that is drawn, one pixel wide and not filled.
    auto side = [&](int xa, int ya, int dx, int dy, int n) {
        int blacks = 0, whites = 0;
        for (int i = 1; i < n - 1; ++i) {
            const TRgb p = At(rgba, xa + i * dx, ya + i * dy);
            EXPECT_TRUE(p == black || p == white) << i;
            blacks += p == black;
            whites += p == white;
        }
        EXPECT_GT(blacks, n / 3);
        EXPECT_GT(whites, n / 3);
    };
    {
        SCOPED_TRACE("right side");
        side(x1, y0, 0, 1, y1 - y0);
    }
    {
        SCOPED_TRACE("top side");
        side(x1, y1, -1, 0, x1 - x0);
    }
    {
        SCOPED_TRACE("left side");
        side(x0, y1, 0, -1, y1 - y0);
    }
    int drawn = 0, off = 0;
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x) {
            if (At(rgba, x, y) == TRgb{0, 0, 255}) continue;
            ++drawn;
            const bool upright = (x == x0 || x == x1) && y >= y0 && y <= y1;
            const bool level = (y == y0 || y == y1) && x >= x0 && x <= x1;
            off += !(upright || level);
        }
    EXPECT_EQ(off, 0) << "drawn beside the loop";
    EXPECT_GE(drawn, 2 * (x1 - x0) + 2 * (y1 - y0) - 4) << "every side drawn through";

    // Alt held (a zoom-out click) and continuous zoom draw no band.
    Clear();
    OS.SetAltHeld(true);
    Zoom->OnDraw(nullptr, View(), Centre(x1), Centre(y1));
    OS.SetAltHeld(false);
    EXPECT_EQ(DrawnPixels(), 0);
    Zoom->ContinuousZoom = true;
    Zoom->OnDraw(nullptr, View(), Centre(x1), Centre(y1));
    EXPECT_EQ(DrawnPixels(), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
