// The Paint Setup Wizard's UV display against a real context (Xvfb with
// Mesa): the white unit square over the middle of the viewport with the
// layout of a mapped mesh in black, only the selected polygons while part of
// the surface is selected, and only for the current viewport.
#include <gtest/gtest.h>

#include "KSN_AutoUVTestSupport.h"

#include "KSN_AutoUV.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_PaintWizard.h"
#include "KSN_Viewport.h"

// After gtest: the X11 headers define macros (None, Bool) that clash with it.
#include "KsnTestGL.h"

#include <GL/gl.h>

#include <array>
#include <vector>

namespace {

constexpr int Size = 200;

TKSN_Object* Shown = nullptr;
TKSN_Viewport* Current = nullptr;

// The pixel a UV point lands on: the square spans 1.7 of the 2 units.
std::array<int, 2> PixelOf(float u, float v)
{
    return {int((1.7f * (u - 0.5f) + 1.0f) * 0.5f * Size), int((1.7f * (v - 0.5f) + 1.0f) * 0.5f * Size)};
}

class WizardDisplay : public ::testing::Test {
protected:
    TTestGLWindow Window;
    TKSN_Viewport View, Other;
    std::unique_ptr<TKSN_Object> Object;
    TKSN_Mesh* Mesh = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(Window.Open(Size, Size)) << "no GLX display: run under xvfb-run";
        View.Resize(0, 0, Size, Size);
        Object = std::make_unique<TKSN_Object>();
        Mesh = new TKSN_Mesh(Object.get());
        Object->Mesh.reset(Mesh);
        // Two loose quads, 1 and 0.5 on a side, mapped: two charts side by
        // side, the small one's top edge inside the square, apart from every
        // other line.
        ksn_autouv_test::TSurface quads;
        quads.Positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 3, 0, 0, 3.5f, 0, 0, 3.5f, 0.5f, 0, 3, 0.5f, 0};
        quads.Polygons = {{0, 1, 2, 3}, {4, 5, 6, 7}};
        ksn_autouv_test::FillMesh(*Mesh, quads);
        Mesh->AfterRawBuild();
        Mesh->CopyBaseVerticesToResolvedVertices();
        Mesh->RecalculateNormals(false);
        Mesh->AfterFullSelection();
        TestAutoUVMap(Mesh, nullptr);

        Shown = Object.get();
        Current = &View;
        TKSN_ToolProjectHooks hooks;
        hooks.GetObjects = [](std::vector<TKSN_Object*>& out) { out.push_back(Shown); };
        hooks.GetCurrentViewport = []() { return Current; };
        KSN_SetToolProjectHooks(hooks);
    }
    void TearDown() override { KSN_SetToolProjectHooks({}); }

    static std::array<int, 3> Pixel(int x, int y)
    {
        unsigned char p[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }
    // The polygon's UV box in pixels: x0, y0, x1, y1.
    std::array<int, 4> PixelBox(int polygon)
    {
        float box[4] = {1, 1, 0, 0};
        const TQORPolygon& q = Mesh->Polygons[polygon];
        for (int c = 0; c < q.Count; ++c) {
            const float* uv = Mesh->tVertices + 2 * q.Points[c].VT;
            box[0] = std::min(box[0], uv[0]), box[1] = std::min(box[1], uv[1]);
            box[2] = std::max(box[2], uv[0]), box[3] = std::max(box[3], uv[1]);
        }
        const std::array<int, 2> a = PixelOf(box[0], box[1]), b = PixelOf(box[2], box[3]);
        return {a[0], a[1], b[0], b[1]};
    }
    int Black(int x0, int y0, int x1, int y1)
    {
        int black = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) black += Pixel(x, y) == std::array<int, 3>{0, 0, 0};
        return black;
    }
    // Black pixels along the small quad's top edge, away from its corners.
    int SmallTopEdge()
    {
        const std::array<int, 4> b = PixelBox(1);
        return Black(b[0] + 3, b[3] - 1, b[2] - 3, b[3] + 1);
    }
    // Black pixels along the large quad's right edge above the small quad.
    int LargeRightEdge()
    {
        const std::array<int, 4> b = PixelBox(0), small = PixelBox(1);
        return Black(b[2] - 1, small[3] + 3, b[2] + 1, b[3] - 3);
    }
    void Draw(TKSN_PaintWizard& wizard)
    {
        glViewport(0, 0, Size, Size);
        glDisable(GL_BLEND);
        glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        wizard.OnDraw(Mesh, &View, 0.0f, 0.0f);
        glFinish();
    }
};

TEST_F(WizardDisplay, WhiteSquareWithTheLayoutInBlack)
{
    TKSN_PaintWizard wizard;
    EXPECT_FALSE(wizard.DoCallOnDraw(&View)) << "off by default";
    wizard.DisplayUV = true;
    EXPECT_TRUE(wizard.DoCallOnDraw(&View));
    EXPECT_FALSE(wizard.DoCallOnDraw(&Other)) << "only the current viewport";

    Draw(wizard);
    EXPECT_EQ(Pixel(5, 5), (std::array<int, 3>{128, 128, 128})) << "outside the square";
    const std::array<int, 2> middle = PixelOf(0.25f, 0.5f);
    EXPECT_EQ(Pixel(middle[0], middle[1]), (std::array<int, 3>{255, 255, 255})) << "the square is white";
    const std::array<int, 2> corner = PixelOf(0.0f, 0.0f);
    int black = 0;
    for (int d = -1; d <= 1; ++d) black += Pixel(corner[0] + d, corner[1] + d) == std::array<int, 3>{0, 0, 0};
    EXPECT_GT(black, 0) << "the square's black outline";
    ASSERT_LT(PixelBox(1)[3], PixelBox(0)[3] - 10) << "the layout this test reads";
    EXPECT_GT(SmallTopEdge(), 0);
    EXPECT_GT(LargeRightEdge(), 0);

    // Part selected: only the selected quad is outlined.
    for (int v = 4; v < 8; ++v) Mesh->VertexInfo[v].Select = 0.0f;
    Mesh->AfterFullSelection();
    Draw(wizard);
    EXPECT_GT(LargeRightEdge(), 0);
    EXPECT_EQ(SmallTopEdge(), 0);

    // Display off: the tool draws nothing of it.
    wizard.DisplayUV = false;
    Draw(wizard);
    EXPECT_EQ(Pixel(middle[0], middle[1]), (std::array<int, 3>{128, 128, 128}));
}

} // namespace
