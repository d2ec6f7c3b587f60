// The polygon reduction tool's hover preview against a real context (Xvfb
// with Mesa): hovering near an edge outlines the polygon a click would make,
// and the edge itself, which the click removes, is not drawn.
#include <gtest/gtest.h>

#include "KSN_Mesh.h"
#include "KSN_PolygonReductionModeler.h"
#include "KSN_Viewport.h"

// After gtest: the X11 headers define macros (None, Bool) that clash with it.
#include "KsnTestGL.h"
#include "KSN_ModelerGLTestSupport.h"

#include <GL/gl.h>

#include <array>

namespace {

constexpr int Size = 64;
const std::array<int, 3> Grey = {128, 128, 128}, White = {255, 255, 255};

std::array<int, 3> Pixel(int x, int y)
{
    unsigned char p[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

TKSN_Mesh* PickedMesh = nullptr;

// Polygon 0 (left half) or 1 (right half) under the pointer, nothing outside.
bool PickHalf(TKSN_Viewport*, TKSN_MeshRoot*& mesh, int& polygon, float x, float y, float*)
{
    if (x < -0.5f || x > 0.5f || y < -0.5f || y > 0.5f) return false;
    mesh = PickedMesh;
    polygon = x < 0.0f ? 0 : 1;
    return true;
}

bool AnyWhite()
{
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x)
            if (Pixel(x, y) == White) return true;
    return false;
}

TEST(PolygonReductionGL, HoverOutlinesTheJoinedPolygon)
{
    TTestGLWindow window;
    ASSERT_TRUE(window.Open(Size, Size)) << "no GLX display: run under xvfb-run";
    KsnFlatGL(Size);

    // Identity model-to-screen: two squares side by side over -0.5 .. 0.5,
    // the pixel columns and rows 16 .. 48, sharing the edge at column 32.
    TKSN_Viewport viewport;
    KsnIdentityViewport(viewport, Size);
    TKSN_Mesh mesh(nullptr);
    mesh.Create(6, 0, 6, 2);
    const float points[18] = {-0.5f, -0.5f, 0, 0, -0.5f, 0, 0.5f, -0.5f, 0, -0.5f, 0.5f, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0};
    mesh.SetBaseVertexArray(points, 6);
    mesh.CopyBaseVerticesToResolvedVertices();
    const int corners[2][4] = {{0, 1, 4, 3}, {1, 2, 5, 4}};
    for (int p = 0; p < 2; ++p) {
        mesh.Polygons[p].SetCount(4);
        for (int c = 0; c < 4; ++c) mesh.Polygons[p].Points[c] = {corners[p][c], -1};
        mesh.PolygonFlags[p] = 0;
    }
    for (int v = 0; v < 6; ++v) mesh.VertexInfo[v] = TQORVertexInfo{0.0f, 0u, v};
    mesh.BuildVertexPolygons();
    mesh.BuildPolygonEdges(true);
    PickedMesh = &mesh;
    TKSN_ToolProjectHooks hooks;
    hooks.GetClosestPolygonAndMesh = PickHalf;
    KSN_SetToolProjectHooks(hooks);

    TKSN_PolygonReductionModeler tool;
    const struct {
        const char* Label;
        float X, Y;
        bool Drawn;
    } cases[] = {{"near the shared edge", 0.02f, 0.2f, true}, {"outside the mesh", 0.8f, 0.8f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        tool.OnDraw(nullptr, &viewport, c.X, c.Y);
        glFinish();
        EXPECT_EQ(AnyWhite(), c.Drawn);
        if (!c.Drawn) continue;
        // The joined polygon's bottom edge crosses column 32; the shared edge
        // (column 32, mid-height) is gone.
        bool bottom = false;
        for (int y = 12; y <= 20; ++y) bottom |= Pixel(32, y) == White;
        EXPECT_TRUE(bottom);
        EXPECT_EQ(Pixel(32, 32), Grey);
        EXPECT_EQ(Pixel(31, 32), Grey);
        EXPECT_EQ(Pixel(33, 32), Grey);
    }
    KSN_SetToolProjectHooks({});
    PickedMesh = nullptr;
}

} // namespace
