// The paint tools in the main window drawn under Xvfb with Mesa and read
// back: the tools that start-up makes with their names and pictures, the
// tiling guide the viewport panel draws over a painting tool, and a paint
// brush's surface display drawn under the current viewport's brackets.
#include "KSN_MainWindowGLTestSupport.h"

#include "KSN_RendererHooks.h"
#include "KSN_ToolKinds.h"
#include "KSN_ToolList.h"
#include "KSN_ViewportPanel.h"
#include "KSN_Viewport.h"

#include <GL/gl.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A colour brush whose surface display is on: it fills the viewport with
// magenta and notes the state it was called in.
class TSurfaceBrush : public TKSN_ColorBrush {
public:
    void DrawBrushSurface() override
    {
        ++Calls;
        DepthTest = glIsEnabled(GL_DEPTH_TEST);
        Lighting = glIsEnabled(GL_LIGHTING);
        Culling = glIsEnabled(GL_CULL_FACE);
        glColor3f(1.0f, 0.0f, 1.0f);
        glBegin(GL_QUADS);
        glVertex2f(-1.0f, -1.0f);
        glVertex2f(1.0f, -1.0f);
        glVertex2f(1.0f, 1.0f);
        glVertex2f(-1.0f, 1.0f);
        glEnd();
    }
    int Calls = 0;
    bool DepthTest = true, Lighting = true, Culling = true;
};

class PaintPanels : public MainWindowGLFixture {
protected:
    void SetUp() override
    {
        MainWindowGLFixture::SetUp();
        SavedRendererHooks = KSN_GetRendererProjectHooks();
        TKSN_RendererProjectHooks renderer = SavedRendererHooks;
        renderer.GetCurrentViewport = []() { return Project ? Project->GetCurrentViewport() : nullptr; };
        KSN_SetRendererProjectHooks(renderer);
        QORglut_AssignGetWindowHeight(QORglutGetWindowHeight);
        App->InitializeTools();
        QOREvents_Clean();
    }
    void TearDown() override
    {
        KSN_SetRendererProjectHooks(SavedRendererHooks);
        QORglut_AssignGetWindowHeight(nullptr);
        App->currentTool = nullptr;
        MainWindowFixture::TearDown();
    }
    template <class T>
    T* PaintTool()
    {
        for (TKSN_Tool* t : *App->paintTools)
            if (auto* found = dynamic_cast<T*>(t)) return found;
        return nullptr;
    }
    // The pixels of the middle of viewport panel 0, clear of its caption and brackets.
    std::vector<TPixel> Middle()
    {
        TKSN_ViewportPanel* p = W().ViewportPanels[0];
        std::vector<TPixel> out;
        for (int y = p->AbsY + 30; y < p->AbsY + p->Height - 40; ++y)
            for (int x = p->AbsX + 30; x < p->AbsX + p->Width - 30; ++x) out.push_back(At(x, y));
        return out;
    }
    static int Differing(const std::vector<TPixel>& a, const std::vector<TPixel>& b)
    {
        int n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += !Near(a[i], b[i], 6);
        return n;
    }
    TKSN_RendererProjectHooks SavedRendererHooks;
};

TEST_F(PaintPanels, StartUpMakesThePaintingToolsWithTheirNamesAndPictures)
{
    struct TCase {
        const char* Name;
        const char* Icon;
        TKSN_Tool* Tool;
    } const cases[] = {
        {"Paint Brush", "Paint", PaintTool<TKSN_ColorBrush>()},
        {"Paint Eraser", "Eraser", PaintTool<TKSN_EraserBrush>()},
        {"Clone Brush", "Clone", PaintTool<TKSN_CloneBrush>()},
        {"Retouch Brush", "Retouch", PaintTool<TKSN_RetouchBrush>()},
        {"Color Adjustment Brush", "Retouch_ColorCorrect", PaintTool<TKSN_ColorCorrectionBrush>()},
        {"Light Adjustment Brush", "Retouch_LightAdjust", PaintTool<TKSN_LightAdjustBrush>()},
        {"Touch-up Etc. Brush", "Retouch_Etc", PaintTool<TKSN_TouchupEtcBrush>()},
        {"Brush Tile Setup", "BrushTileTool", PaintTool<TKSN_TileSetupTool>()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NE(c.Tool, nullptr);
        EXPECT_STREQ(c.Tool->GetName(), c.Name);
        EXPECT_STREQ(c.Tool->IconName, c.Icon);
        ASSERT_NE(c.Tool->Icon, nullptr);
        EXPECT_EQ(c.Tool->Icon, QORglut_Textures_GetTextureFromList(c.Icon));
        EXPECT_EQ(c.Tool->Icon->GetWidth(), 20);
    }
    EXPECT_EQ(static_cast<TKSN_Tool*>(App->tileSetupTool), cases[7].Tool);
    // The fifteen painting tools: fourteen paint brushes (the seven kinds above,
    // the three geometric brushes, bleed, projection and the two grabbers) and
    // the tile set-up tool.
    int painting = 0;
    for (TKSN_Tool* t : *App->paintTools) painting += dynamic_cast<TKSN_PaintBrush*>(t) != nullptr;
    EXPECT_EQ(painting, 14);
    EXPECT_NE(PaintTool<TKSN_ProjectionBrush>(), nullptr);
    EXPECT_NE(PaintTool<TKSN_ColorGrabberBrush>(), nullptr);
    EXPECT_NE(PaintTool<TKSN_TextureGrabberBrush>(), nullptr);
    EXPECT_NE(PaintTool<TKSN_BleedBrush>(), nullptr);
}

TEST_F(PaintPanels, TheTilingGuideShowsOverAPaintingToolOnlyWhenEveryConditionHolds)
{
    App->viewportLayout = 4;
    W().MaximizedViewportPanel = nullptr;
    Project->SetCurrentViewportIndex(0);
    App->currentTool = PaintTool<TKSN_ColorBrush>();
    App->SetToolTypeTab(3);
    Layout();
    // The tile faces the view, centred on its look-at point, half as wide as it.
    TKSN_Viewport* view = App->viewports[0];
    std::copy(view->RotationMatrix, view->RotationMatrix + 16, Project->TileRotationMatrix);
    view->GetLookAt(Project->TileCentre);
    Project->SetTileWidth(view->GetZoom());
    Project->SetTileHeight(view->GetZoom() * view->Aspect);
    Project->BrushImageLoaded = true;
    Project->TileBrushTexture = true;

    Project->BrushTilingStyle = 0;
    Frame();
    const std::vector<TPixel> without = Middle();

    struct TCase {
        const char* Why;
        int Style, Tab;
        bool Rendered, Guide;
    } const cases[] = {
        {"fixed plane on the painting tab", 1, 3, false, true},
        {"viewport plane", 0, 3, false, false},
        {"another tab", 1, 1, false, false},
        {"a rendered image shown", 1, 3, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Why);
        Project->BrushTilingStyle = c.Style;
        App->toolTypeTab = c.Tab;
        if (c.Rendered) view->DisplayedPixels = new unsigned char[4]{};
        Frame();
        const int changed = Differing(without, Middle());
        if (c.Guide)
            EXPECT_GT(changed, 400) << "the rectangle's outline";
        else
            EXPECT_EQ(changed, 0);
        view->ClearRenderedPixels();
    }
    App->toolTypeTab = 3;
}

TEST_F(PaintPanels, APaintBrushSurfaceIsDrawnOnceUnderTheBracketsWithDepthLightAndCullingOff)
{
    App->viewportLayout = 4;
    W().MaximizedViewportPanel = nullptr;
    Project->SetCurrentViewportIndex(0);
    TSurfaceBrush brush;
    App->currentTool = &brush;
    Layout();
    glEnable(GL_CULL_FACE);
    Frame();
    EXPECT_EQ(brush.Calls, 0) << "the display is off";

    brush.DisplayBrushSurface = true;
    Frame();
    EXPECT_EQ(brush.Calls, 1) << "only the current viewport draws it";
    EXPECT_FALSE(brush.DepthTest);
    EXPECT_FALSE(brush.Lighting);
    EXPECT_FALSE(brush.Culling);
    TKSN_ViewportPanel* p = W().ViewportPanels[0];
    const TPixel magenta = {255, 0, 255};
    EXPECT_TRUE(Near(At(p->AbsX + p->Width / 2, p->AbsY + p->Height / 2), magenta, 4));
    // The bracket at the bottom-left corner, 5 pixels in, is drawn over it.
    float c[3];
    const float white[3] = {1, 1, 1};
    App->GetSelectionColor(c, 1.0f, white);
    const TPixel selection = {int(c[0] * 255 + 0.5f), int(c[1] * 255 + 0.5f), int(c[2] * 255 + 0.5f)};
    bool bracket = false;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            bracket = bracket || Near(At(p->AbsX + 5 + dx, p->AbsY + p->Height - 1 - 5 + dy), selection, 14);
    EXPECT_TRUE(bracket);
    App->currentTool = nullptr;
}

} // namespace
