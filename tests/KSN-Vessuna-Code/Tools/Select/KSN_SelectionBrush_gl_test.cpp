// The selection tools' drawing against a real context (Xvfb with Mesa): the
// default brush's rings cover the footprint and nothing beyond its guide,
// and the box and lasso marquees put black and white points on their edges
// only, without a GL error.
#include <gtest/gtest.h>

#include "KSN_BoxSelectionBrush.h"
#include "KSN_SelectionBrush.h"
#include "KSN_Viewport.h"

// After gtest: the X11 headers define macros (None, Bool) that clash with it.
#include "KsnTestGL.h"

#include <GL/gl.h>

#include <array>

namespace {

constexpr int Size = 64;

class SelectionGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Window.Open(Size, Size)) << "no GLX display: run under xvfb-run";
        glViewport(0, 0, Size, Size);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        Viewport.Resize(0, 0, Size, Size);
        SelectionBrushSize = 0.5f;
        SelectionBrushHardness = 1.0f;
        SelectionBrushStrength = 1.0f;
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    static std::array<int, 3> Pixel(int x, int y)
    {
        unsigned char p[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }
    static bool Background(int x, int y) { return Pixel(x, y) == std::array<int, 3>{0, 0, 255}; }
    static bool BlackOrWhite(int x, int y)
    {
        const auto p = Pixel(x, y);
        return p == std::array<int, 3>{0, 0, 0} || p == std::array<int, 3>{255, 255, 255};
    }
    // Normalised coordinate of the lower or left edge of pixel i.
    static float Edge(int i) { return float(i) / (Size / 2.0f) - 1.0f; }

    TTestGLWindow Window;
    TKSN_Viewport Viewport;
};

class TRings : public TKSN_DefaultBrush {};

TEST_F(SelectionGL, TheRingsFillTheFootprintAndTheGuideBoundsIt)
{
    TRings brush;
    brush.OnDraw(nullptr, &Viewport, 0.0f, 0.0f);
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Radius 0.5 of the half-width 1: 16 pixels around the centre (32, 32).
    for (int r : {2, 8, 13}) {
        SCOPED_TRACE(r);
        EXPECT_FALSE(Background(32 + r, 32)) << "inside the rings";
        EXPECT_FALSE(Background(32, 32 - r));
    }
    EXPECT_EQ(Pixel(32 + 5, 32)[0], 255) << "hardness 1: full red at full alpha";
    for (int r : {19, 25}) {
        EXPECT_TRUE(Background(32 + r, 32)) << "beyond the guide: " << r;
        EXPECT_TRUE(Background(32 - r, 32)) << "beyond the guide: " << r;
    }
    bool guide = false;
    for (int x = 46; x <= 50; ++x) guide |= Pixel(x, 32) == std::array<int, 3>{255, 255, 255};
    EXPECT_TRUE(guide) << "the white round guide at the radius";
}

TEST_F(SelectionGL, TheMarqueesAreBlackAndWhitePointsOnTheirEdgesOnly)
{
    TKSN_BoxSelectionBrush box;
    box.OnMouse(nullptr, &Viewport, 0, 0, Edge(16), Edge(16));
    box.OnDraw(nullptr, &Viewport, Edge(48), Edge(40));
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    for (int x = 18; x <= 46; x += 4) {
        EXPECT_TRUE(BlackOrWhite(x, 16)) << "bottom edge " << x;
        EXPECT_TRUE(BlackOrWhite(x, 40)) << "top edge " << x;
    }
    for (int y = 18; y <= 38; y += 4) {
        EXPECT_TRUE(BlackOrWhite(16, y)) << "left edge " << y;
        EXPECT_TRUE(BlackOrWhite(48, y)) << "right edge " << y;
    }
    EXPECT_TRUE(Background(32, 28)) << "the inside stays";
    EXPECT_TRUE(Background(8, 8)) << "the outside stays";
    EXPECT_TRUE(Background(32, 44));

    // The lasso: its path so far, without the closing edge.
    glClear(GL_COLOR_BUFFER_BIT);
    TKSN_FreeHandSelectionBrush lasso;
    lasso.OnMouse(nullptr, &Viewport, 0, 0, Edge(10), Edge(10));
    lasso.OnMotion(nullptr, &Viewport, Edge(50), Edge(10));
    lasso.OnMotion(nullptr, &Viewport, Edge(50), Edge(50));
    lasso.OnDraw(nullptr, &Viewport, Edge(50), Edge(50));
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(BlackOrWhite(30, 10));
    EXPECT_TRUE(BlackOrWhite(50, 30));
    EXPECT_TRUE(Background(30, 30)) << "no closing edge along the diagonal";
    EXPECT_TRUE(Background(30, 20));
}

} // namespace
