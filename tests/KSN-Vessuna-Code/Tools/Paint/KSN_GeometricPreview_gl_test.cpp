// The shape brush's textured previews drawn with real OpenGL (Xvfb with
// Mesa) into a 200 x 200 window over a viewport of that size and read back:
// the rectangle dragged from lower right to upper left shows the brush image
// where the stroke's custom mapping will lay it, and with tiling on no image
// is drawn.
#include "KSN_ProjectEditTestSupport.h"
#include "KsnTestWx.h"

#include "KSN_ToolKinds.h"
#include "KsnTestGL.h"
#include "KsnTestReadBack.h"
#include "QORMemory.h"

#include <GL/gl.h>

#include <array>
#include <vector>

namespace {

using namespace ksn_edit_test;

constexpr int kSize = 200;

int WindowHeight() { return kSize; }

class GeometricPreviewTest : public ProjectEditFixture {
protected:
    TTestGLWindow Window;

    void SetUp() override
    {
        ProjectEditFixture::SetUp();
        ASSERT_TRUE(Window.Open(kSize, kSize)) << "no GLX display: run under xvfb-run";
        QORglut_AssignGetWindowHeight(WindowHeight);
        View()->Resize(0, 0, kSize, kSize);
        float* m = View()->CombinedMatrix;
        for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
        Project->SetCurrentViewportIndex(0);
        App->paintColor[0] = App->paintColor[1] = App->paintColor[2] = 1.0f;
        // A 4 x 4 brush image: the left half red, the right half blue.
        auto* pixels = static_cast<unsigned char*>(QORalloc(4 * 4 * 4));
        for (int i = 0; i < 16; ++i) {
            const bool left = i % 4 < 2;
            pixels[i * 4] = left ? 255 : 0;
            pixels[i * 4 + 1] = 0;
            pixels[i * 4 + 2] = left ? 0 : 255;
            pixels[i * 4 + 3] = 255;
        }
        Project->CreateBrushFromData(pixels, 4, 4, 4, nullptr);
        PaintBrushStrength = 1.0f;
        CentreClickGeometricBrush = false;
    }
    void TearDown() override
    {
        CentreClickGeometricBrush = true;
        QORglut_AssignGetWindowHeight(nullptr);
        ProjectEditFixture::TearDown();
    }
    static TKSN_Viewport* View() { return App->viewports[0]; }
    static void Begin()
    {
        glViewport(0, 0, kSize, kSize);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The colour at normalised (x, y).
    static std::array<int, 3> At(const std::vector<unsigned char>& pixels, float x, float y)
    {
        const int px = int((x + 1.0f) * 0.5f * kSize), py = kSize - 1 - int((y + 1.0f) * 0.5f * kSize);
        const auto p = KsnReadBackPixel(pixels, kSize, kSize, px, py);
        return {p[0], p[1], p[2]};
    }
};

TEST_F(GeometricPreviewTest, RectanglePreviewLaysTheImageAsTheStrokeWill)
{
    TKSN_CombinedGeometryBrush shape;
    shape.MouseState = 0;
    shape.PressX = 0.5f, shape.PressY = -0.5f;    // lower right
    shape.MouseX = -0.5f, shape.MouseY = 0.5f;    // upper left
    for (bool tiled : {false, true}) {
        SCOPED_TRACE(tiled ? "tiled" : "not tiled");
        Project->TileBrushTexture = tiled;
        Begin();
        shape.OnDraw(nullptr, View(), shape.MouseX, shape.MouseY);
        glFinish();
        std::vector<unsigned char> pixels;
        KsnReadBackBuffer(pixels, kSize, kSize);
        const auto right = At(pixels, 0.3f, 0.0f), left = At(pixels, -0.3f, 0.0f);
        if (tiled) {
            EXPECT_EQ(right, (std::array<int, 3>{0, 0, 0})) << "no image while tiling";
            EXPECT_EQ(left, (std::array<int, 3>{0, 0, 0}));
            continue;
        }
        // Where the custom mapping puts image column 0 (red): u of each point.
        float a, b, c, d;
        shape.GetBoundsForCustomTiling(a, b, c, d, 0, 0);
        TKSN_GeometryBrush::SetupCustomMapping(View(), a, b, c, d);
        const float* mm = Project->CustomBrushMappingMatrix;
        const float uRight = mm[0] * 0.3f + mm[12], uLeft = mm[0] * -0.3f + mm[12];
        ASSERT_LT(uRight, 0.5f) << "the mapping puts the red half on the right";
        ASSERT_GT(uLeft, 0.5f);
        EXPECT_GT(right[0], 200);
        EXPECT_LT(right[2], 50);
        EXPECT_GT(left[2], 200);
        EXPECT_LT(left[0], 50);
    }
}

} // namespace
