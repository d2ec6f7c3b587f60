// The Split Polygons preview against a real context (Xvfb with Mesa): dotted
// lines from the pressed corner to the corners it can be split to, and a
// marked point (black 8 pixels under white 4 pixels) on the pressed corner.
#include <gtest/gtest.h>

#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_TouchupModeler.h"
#include "KSN_Viewport.h"
#include "OS.h"

// After gtest: the X11 headers define macros (None, Bool) that clash with it.
#include "KsnTestGL.h"
#include "KSN_ModelerGLTestSupport.h"

#include <GL/gl.h>

#include <array>

namespace {

constexpr int Size = 64;
using TPixel = std::array<int, 3>;
const TPixel White{255, 255, 255}, Black{0, 0, 0}, Grey{128, 128, 128};

TPixel Pixel(int x, int y)
{
    unsigned char p[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

TKSN_Mesh* Picked = nullptr;

TEST(TouchupModelerGL, SplitPolygonsPreview)
{
    TTestGLWindow window;
    ASSERT_TRUE(window.Open(Size, Size)) << "no GLX display: run under xvfb-run";
    KsnFlatGL(Size);
    glDisable(GL_POINT_SMOOTH);
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    // The square -0.5 .. 0.5 through the identity: pixel columns and rows 16 .. 48.
    TKSN_Viewport viewport;
    KsnIdentityViewport(viewport, Size);
    TKSN_Object object;
    auto* mesh = new TKSN_Mesh(&object);
    object.Mesh.reset(mesh);
    mesh->Create(4, 0, 4, 1);
    const float square[12] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
    mesh->SetBaseVertexArray(square, 4);
    mesh->CopyBaseVerticesToResolvedVertices();
    mesh->Polygons[0].SetCount(4);
    for (int c = 0; c < 4; ++c) mesh->Polygons[0].Points[c] = {c, -1};
    mesh->BuildVertexPolygons();

    // The quad lies under every point.
    Picked = mesh;
    TKSN_ToolProjectHooks hooks = KSN_GetToolProjectHooks();
    hooks.GetClosestPolygonAndMesh = [](TKSN_Viewport*, TKSN_MeshRoot*& root, int& polygon, float, float, float*) {
        root = Picked;
        polygon = 0;
        return true;
    };
    KSN_SetToolProjectHooks(hooks);

    // Pressed on corner 0; the pointer near corner 1, a neighbour: no highlight.
    TKSN_TouchupModeler tool;
    tool.OperationType = TKSN_TouchupModeler::TypeSplitPolygons;
    tool.MouseDownObjectID = object.GetID();
    tool.MouseDownVertex = 0;
    tool.MouseDownPosition[0] = tool.MouseDownPosition[1] = -0.5f;
    glPointSize(3.0f);
    tool.OnDraw(mesh, &viewport, 0.4f, -0.4f);
    GLfloat size = 0.0f, width = 0.0f;
    glGetFloatv(GL_POINT_SIZE, &size);
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(size, 1.0f);
    EXPECT_EQ(width, 1.0f);
    EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));
    glFinish();

    // The marked point: white within 2 pixels of the corner, black to 4.
    EXPECT_EQ(Pixel(15, 15), White);
    EXPECT_EQ(Pixel(16, 16), White);
    EXPECT_EQ(Pixel(13, 15), Black);
    EXPECT_EQ(Pixel(15, 12), Black);
    EXPECT_EQ(Pixel(10, 15), Grey);
    // The dotted line to corner 2, the only one the press can be split to:
    // white and black dashes along the diagonal, nothing towards 1 or 3.
    int white = 0, black = 0;
    for (int i = 24; i <= 44; ++i) {
        const TPixel p = Pixel(i, i);
        white += p == White;
        black += p == Black;
    }
    EXPECT_GT(white, 4);
    EXPECT_GT(black, 4);
    EXPECT_EQ(Pixel(32, 17), Grey) << "no line to corner 1";
    EXPECT_EQ(Pixel(17, 32), Grey) << "no line to corner 3";
    EXPECT_EQ(Pixel(40, 24), Grey);

    // Split Edge near the bottom edge (0, 1) at x = 0.3: the new vertex's
    // preview follows the pointer, or sits in the middle while Alt is down
    // this moment (the keyboard asked through the OS layer's hook).
    tool.OperationType = TKSN_TouchupModeler::TypeSplitEdge;
    for (bool alt : {false, true}) {
        SCOPED_TRACE(alt ? "Alt" : "no Alt");
        static bool altNow = false;
        altNow = alt;
        OSKeyHeldRightNowHook = [](TOSKeyNow key) { return key == TOSKeyNow::Alt && altNow; };
        glClear(GL_COLOR_BUFFER_BIT);
        tool.OnDraw(mesh, &viewport, 0.3f, -0.45f);
        glFinish();
        // Three rows above the edge only a marked point is black.
        EXPECT_EQ(Pixel(32, 19), alt ? Black : Grey);
        EXPECT_EQ(Pixel(41, 19), alt ? Grey : Black);
        EXPECT_EQ(Pixel(16, 19), Black) << "end A is always marked";
        int whiteRows = 0;
        for (int y = 13; y <= 19; ++y) whiteRows += Pixel(24, y) == White;
        EXPECT_EQ(whiteRows, 1) << "the edge highlighted: white 1 pixel wide over black";
    }
    OSKeyHeldRightNowHook = nullptr;

    KSN_SetToolProjectHooks({});
    Picked = nullptr;
}

} // namespace
