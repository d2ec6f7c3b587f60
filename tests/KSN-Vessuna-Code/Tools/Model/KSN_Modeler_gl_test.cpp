// A polygon's outline against a real context (Xvfb with Mesa): white 1 pixel
// wide over black 3 pixels wide.
#include <gtest/gtest.h>

#include "KSN_Mesh.h"
#include "KSN_Modeler.h"
#include "KSN_Viewport.h"

// After gtest: the X11 headers define macros (None, Bool) that clash with it.
#include "KsnTestGL.h"
#include "KSN_ModelerGLTestSupport.h"

#include <GL/gl.h>

#include <array>
#include <vector>

namespace {

constexpr int Size = 64;

std::array<int, 3> Pixel(int x, int y)
{
    unsigned char p[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

class TOutliner : public TKSN_Modeler {};

TEST(ModelerGL, PolygonOutlineIsWhiteOverBlack)
{
    TTestGLWindow window;
    ASSERT_TRUE(window.Open(Size, Size)) << "no GLX display: run under xvfb-run";
    KsnFlatGL(Size);
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    // The identity as model-to-screen matrix: the square (-0.5 .. 0.5) lies
    // on the pixel columns and rows 16 .. 48.
    TKSN_Viewport viewport;
    KsnIdentityViewport(viewport, Size);
    TKSN_Mesh mesh(nullptr);
    mesh.Create(4, 0, 4, 1);
    const float square[12] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
    mesh.SetBaseVertexArray(square, 4);
    mesh.CopyBaseVerticesToResolvedVertices();
    mesh.Polygons[0].SetCount(4);
    for (int c = 0; c < 4; ++c) mesh.Polygons[0].Points[c] = {c, -1};

    TOutliner tool;
    glLineWidth(5.0f);
    tool.DrawPolygonInViewport(&mesh, &viewport, &mesh.Polygons[0]);
    GLfloat width = 0.0f;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 1.0f);
    glFinish();

    // Across the bottom edge at column 32: white on the line, black one pixel
    // either side, the background beyond the black.
    int whiteRow = -1;
    for (int y = 12; y <= 20; ++y)
        if (Pixel(32, y) == std::array<int, 3>{255, 255, 255}) whiteRow = y;
    ASSERT_GE(whiteRow, 0) << "no white line";
    EXPECT_EQ(Pixel(32, whiteRow - 1), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(Pixel(32, whiteRow + 1), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(Pixel(32, whiteRow - 3), (std::array<int, 3>{128, 128, 128}));
    EXPECT_EQ(Pixel(32, whiteRow + 3), (std::array<int, 3>{128, 128, 128}));
    EXPECT_EQ(Pixel(32, 32), (std::array<int, 3>{128, 128, 128})) << "the inside is not filled";
}

} // namespace
