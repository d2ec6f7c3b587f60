// The tiling guides drawn with real OpenGL (Xvfb with Mesa) into a cleared
// 400 x 200 window over a viewport of that size, and read back: collapsed
// figures, the sphere's screen outline against the viewport's aspect, and
// the tile tool drawing nothing while tiling is off.
#include "KSN_ProjectEditTestSupport.h"
#include "KsnTestWx.h"

#include "KSN_ToolKinds.h"
#include "KsnTestGL.h"
#include "KsnTestReadBack.h"

#include <GL/gl.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

using namespace ksn_edit_test;

// The toolkit's base, once for the run: the application object takes its folders from it.
[[maybe_unused]] const auto* const Registered = KsnRegisterWxBase({"KSN_Tools_Paint_gl_tests"});

constexpr int kWidth = 400, kHeight = 200;

int WindowHeight() { return kHeight; }

// The lit pixels of a read, (x, y) with y down from the top.
struct TLit {
    std::vector<std::array<int, 2>> Pixels;
    int MinX = INT_MAX, MaxX = INT_MIN, MinY = INT_MAX, MaxY = INT_MIN;
};

// Opens a real window of the viewport's own size for a test, so guide coordinates can be checked
// in pixels: at zoom 1 the 400 pixels span -1 to 1, which makes 200 pixels per world unit.
class TilingGuidesTest : public ProjectEditFixture {
protected:
    TTestGLWindow Window;
    std::unique_ptr<TKSN_TileSetupTool> Tool;

    void SetUp() override
    {
        ProjectEditFixture::SetUp();
        // A fatal failure here skips the test body, but TearDown still runs; resetting a Tool that
        // was not created yet does nothing.
        ASSERT_TRUE(Window.Open(kWidth, kHeight)) << "no GLX display: run under xvfb-run";
        QORglut_AssignGetWindowHeight(WindowHeight);
        View()->Resize(0, 0, kWidth, kHeight);
        View()->SetZoom(1.0f);
        const float min[3] = {-1, -1, -1}, max[3] = {1, 1, 1};
        View()->SetupMatrix(min, max);
        Project->SetCurrentViewportIndex(0);
        Project->BrushImageLoaded = true;
        Project->TileBrushTexture = true;
        Tool = std::make_unique<TKSN_TileSetupTool>();
        App->tileSetupTool = Tool.get();
    }
    void TearDown() override
    {
        App->tileSetupTool = nullptr;
        App->currentTool = nullptr;
        Tool.reset();
        QORglut_AssignGetWindowHeight(nullptr);
        ProjectEditFixture::TearDown();
    }
    static TKSN_Viewport* View() { return App->viewports[0]; }

    // A cleared window in viewport units, as the viewport panel sets it up.
    static void Begin()
    {
        glViewport(0, 0, kWidth, kHeight);
        // Identity matrices let vertices go in directly as -1 to 1 across the window. The switches
        // below are set again on every call because GL state persists from one drawing to the
        // next.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_LIGHTING);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    static TLit ReadLit()
    {
        glFinish();
        std::vector<unsigned char> pixels;
        KsnReadBackBuffer(pixels, kWidth, kHeight);
        TLit lit;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const auto p = KsnReadBackPixel(pixels, kWidth, kHeight, x, y);
                // The brightest channel decides, and values up to 8 of 255 still count as the
                // black background.
                if (std::max({p[0], p[1], p[2]}) <= 8) continue;
                lit.Pixels.push_back({x, y});
                lit.MinX = std::min(lit.MinX, x);
                lit.MaxX = std::max(lit.MaxX, x);
                lit.MinY = std::min(lit.MinY, y);
                lit.MaxY = std::max(lit.MaxY, y);
            }
        return lit;
    }
};

TEST_F(TilingGuidesTest, AZeroWidthCollapsesThePlaneAndTheCylinderOntoOneColumn)
{
    Project->SetTileWidth(0.0f);
    Project->SetTileHeight(0.5f);
    // Zero width leaves a vertical segment through the middle column. Its height of 0.5 units is
    // 0.5 * 200 = 100 pixels, half the window, checked with 4 pixels of slack.
    for (auto draw : {&DrawFlatPlaneMapping, &DrawCylindricalMapping}) {
        Begin();
        draw(View());
        const TLit lit = ReadLit();
        ASSERT_FALSE(lit.Pixels.empty());
        EXPECT_LE(lit.MaxX - lit.MinX, 4) << "every lit pixel within 2 of one column";
        EXPECT_NEAR((lit.MinX + lit.MaxX) / 2.0, kWidth / 2.0, 2.0);
        EXPECT_GE(lit.MaxY - lit.MinY, kHeight / 2 - 4) << "the segment along the tile's y axis";
    }
    // The guides must leave line width and point size at GL's default of 1, or later drawing in
    // the same context would inherit theirs.
    GLfloat width = 0.0f, size = 0.0f;
    glGetFloatv(GL_LINE_WIDTH, &width);
    glGetFloatv(GL_POINT_SIZE, &size);
    EXPECT_EQ(width, 1.0f);
    EXPECT_EQ(size, 1.0f);
    GLint pattern = 0;
    glGetIntegerv(GL_LINE_STIPPLE_PATTERN, &pattern);
    EXPECT_EQ(pattern, 0xAAAA) << "the panels' dotted pattern is global state";
    EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));
}

TEST_F(TilingGuidesTest, TheSphereOutlineIsRoundOnTheScreenWhateverTheViewportsAspect)
{
    Project->SetTileWidth(0.6f);   // radius 0.3: 60 pixels at zoom 1 in a 400-pixel-wide view
    Begin();
    DrawSphericalMapping(View());
    const TLit lit = ReadLit();
    ASSERT_FALSE(lit.Pixels.empty());
    // Pixel indices run from 0 to 399 and 0 to 199, so the middle lies at 199.5 and 99.5. If the
    // aspect were ignored, the radius of 0.3 would cover 0.3 * 100 = 30 pixels downwards against
    // 60 to the right.
    const double cx = kWidth / 2.0 - 0.5, cy = kHeight / 2.0 - 0.5;
    const double right = lit.MaxX - cx, down = lit.MaxY - cy;
    EXPECT_NEAR(right, 60.0, 2.0);
    EXPECT_NEAR(right, down, 1.0) << "the rightmost lit pixel as far from the centre as the lowest";
    EXPECT_GE(lit.MaxY, kHeight / 2 + 55);
}

TEST_F(TilingGuidesTest, TheToolDrawsNoGuideWhileTilingIsOff)
{
    Project->BrushTilingStyle = 1;
    Project->SetTileWidth(0.5f);
    Project->SetTileHeight(0.5f);
    // The other rows differ from the first in a single field, so a wrong result points at one
    // condition: image, tile option or style.
    struct TCase {
        const char* Why;
        bool Image, Tile;
        int Style;
        bool Drawn;
    } const cases[] = {
        {"tiling on", true, true, 1, true},       {"no brush image", false, true, 1, false},
        {"tile option off", true, false, 1, false}, {"viewport plane", true, true, 0, false},
        {"sphere", true, true, 3, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Why);
        Project->BrushImageLoaded = c.Image;
        Project->TileBrushTexture = c.Tile;
        Project->BrushTilingStyle = c.Style;
        Begin();
        Tool->OnDraw(nullptr, View(), 0.0f, 0.0f);
        EXPECT_EQ(!ReadLit().Pixels.empty(), c.Drawn);
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    }
}

// The expected values follow 0.25 + 0.375 * (1 + cos), with cos taken between D and the eye
// direction: sideways gives 0.625, and (0, 1, 1) with cos 0.7071 gives about 0.890. The vectors
// have lengths such as 2, 0.5 and 3 because length must not affect the shade.
TEST(TilingGuideShade, RunsFromAQuarterFacingAwayToWhiteFacingTheEye)
{
    const float eye[3] = {0.0f, 0.0f, 1.0f};
    struct TCase {
        float D[3];
        float Shade;
    } const cases[] = {
        {{0, 0, 2}, 1.0f}, {{0, 0, -0.5f}, 0.25f}, {{3, 0, 0}, 0.625f}, {{0, 1, 1}, 0.25f + 0.375f * 1.70710678f},
    };
    for (const TCase& c : cases) EXPECT_NEAR(KSN_TilingGuideShade(c.D, eye), c.Shade, 2e-3f);
}

} // namespace
