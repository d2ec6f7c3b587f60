// The viewport panels drawn in the real window (Xvfb with Mesa) and read
// back: the current viewport's corner brackets by layout, the special display
// label on the main viewport only, and an object shown by a panel.
#include "KSN_MainWindowGLTestSupport.h"
#include "../Scene/KSN_SubDTestSupport.h"

#include "GuiDropDown.h"
#include "KSN_Mesh.h"
#include "KSN_RendererHooks.h"
#include "KSN_RendererUtils.h"
#include "KSN_Object.h"
#include "KSN_ViewportPanel.h"
#include "KSN_Viewport.h"
#include "KSN_WX.h"
#include "QORLanguage.h"

#include "KsnTestReadBack.h"

#include <GL/gl.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// The fixture replaces the viewport and renderer hooks with lambdas that read the global Project
// each time they are called, so a test may change the project after SetUp and the next frame sees
// it. Each test sets its state, calls Layout where panel places matter, then Frame, and judges the
// pixels through At in window coordinates. The replaced hooks are kept in the two Saved members
// and put back by TearDown.
class ViewportsDrawn : public MainWindowGLFixture {
protected:
    void SetUp() override
    {
        MainWindowGLFixture::SetUp();
        // What the start-up connects between the viewports, the renderer and the project.
        SavedViewportHooks = KSN_GetViewportProjectHooks();
        SavedRendererHooks = KSN_GetRendererProjectHooks();
        KSN_RegisterViewportOctreeServices();
        TKSN_ViewportProjectHooks viewport;
        viewport.GetObjectList = []() {
            std::vector<TKSN_Object*> objects;
            // The list is taken over by the unique_ptr and deleted here; the objects in it are
            // only pointed to. Without a project the hook gives an empty vector.
            std::unique_ptr<TQORNewStaticList<TKSN_Object*>> list(Project ? Project->GetObjectList() : nullptr);
            if (list)
                for (TKSN_Object* o : *list) objects.push_back(o);
            return objects;
        };
        viewport.CanAffectObject = [](TKSN_Object* object) { return Project && Project->CanAffectObject(object); };
        KSN_SetViewportProjectHooks(viewport);
        // Starts from the saved hooks, unlike the viewport's set above, so every renderer hook not
        // assigned below keeps its earlier value.
        TKSN_RendererProjectHooks renderer = SavedRendererHooks;
        renderer.GetDisplayBoundingBox = [](TKSN_Viewport* v, float* min, float* max) {
            if (Project) Project->GetDisplayBoundingBox(v, min, max);
        };
        renderer.GetSceneRadius = []() { return Project ? Project->SceneRadius : 1.0f; };
        renderer.GetCurrentViewport = []() { return Project ? Project->GetCurrentViewport() : nullptr; };
        // An index outside 0 to 31 gives null instead of reading past the layers.
        renderer.GetPolygonLayer = [](int index) -> TKSN_Layer* {
            return Project && index >= 0 && index < 32 ? Project->PolygonLayers[index] : nullptr;
        };
        renderer.GetCurrentPolygonLayerIndex = []() { return Project ? Project->CurrentLayerIndex : 0; };
        KSN_SetRendererProjectHooks(renderer);
        QORglut_AssignGetWindowHeight(QORglutGetWindowHeight);
    }
    void TearDown() override
    {
        KSN_SetViewportProjectHooks(SavedViewportHooks);
        KSN_SetRendererProjectHooks(SavedRendererHooks);
        QORglut_AssignGetWindowHeight(nullptr);
        MainWindowFixture::TearDown();
    }
    TKSN_ViewportProjectHooks SavedViewportHooks;
    TKSN_RendererProjectHooks SavedRendererHooks;
    // Whether a pixel within one of (x, y) is near the colour.
    bool NearAround(int x, int y, TPixel colour, int tolerance) const
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (Near(At(x + dx, y + dy), colour, tolerance)) return true;
        return false;
    }
    // The four points 5 pixels in from the panel's corners.
    static std::array<std::array<int, 2>, 4> Corners(TKSN_ViewportPanel* p)
    {
        // The last column is AbsX + Width - 1: a panel at 100 that is 200 wide gives l = 105 and r
        // = 294. The order is bottom left, bottom right, top right, top left, and the bracket test
        // relies on the top left being index 3.
        const int l = p->AbsX + 5, r = p->AbsX + p->Width - 1 - 5, t = p->AbsY + 5, b = p->AbsY + p->Height - 1 - 5;
        return {{{l, b}, {r, b}, {r, t}, {l, t}}};
    }
    // Counts the strongly red pixels in rows y0 up to but not including y1, measured from the
    // panel's top edge.
    int Reddish(TKSN_ViewportPanel* p, int y0, int y1) const
    {
        int n = 0;
        for (int y = p->AbsY + y0; y < p->AbsY + y1; ++y)
            for (int x = p->AbsX + 30; x < p->AbsX + p->Width - 30; ++x) {   // clear of the corner brackets
                const TPixel c = At(x, y);
                n += c[0] > 180 && c[1] < 90 && c[2] < 90;
            }
        return n;
    }
    TPixel SelectionColour(float strength = 1.0f) const
    {
        float c[3];
        const float white[3] = {1, 1, 1};
        App->GetSelectionColor(c, strength, white);
        // Adding a half before the cut to int rounds to the nearest step: 0.5 becomes 128.
        return {int(c[0] * 255 + 0.5f), int(c[1] * 255 + 0.5f), int(c[2] * 255 + 0.5f)};
    }
    static TPixel Between(const TPixel& a, const TPixel& b, float t)
    {
        TPixel m;
        // A straight blend, giving a at t = 0 and b at t = 1: from 200 to 100 at t = 0.25 gives
        // 175.
        for (int i = 0; i < 3; ++i) m[i] = int(float(a[i]) + (float(b[i]) - float(a[i])) * t + 0.5f);
        return m;
    }
};

TEST_F(ViewportsDrawn, TheCurrentViewportHasCornerBracketsExceptAlone)
{
    TKSN_ViewportPanel* p = W().ViewportPanels[0];
    Project->SetCurrentViewportIndex(0);
    struct TCase {
        const char* Name;
        int Layout;
        bool Maximised, Brackets;
    };
    // The maximised case keeps layout 4, which has brackets in the first case, so their absence
    // can only come from maximising.
    for (const TCase& c : {TCase{"layout 4", 4, false, true}, TCase{"layout 0", 0, false, false},
                           TCase{"maximised", 4, true, false}}) {
        SCOPED_TRACE(c.Name);
        App->viewportLayout = c.Layout;
        W().MaximizedViewportPanel = c.Maximised ? p : nullptr;
        Layout();
        Frame();
        ASSERT_TRUE(p->Shown);
        auto corners = Corners(p);
        // The top-left bracket runs under the orientation drop-down: its
        // vertical arm shows below the box, and the box is not drawn over.
        ASSERT_TRUE(p->OrientationOptions && p->OrientationOptions->IsVisible(true));
        const TGui_Node* box = p->OrientationOptions;
        // The sampled row must still lie on the vertical arm, which starts 5 pixels in and is
        // taken as 20 long; a taller drop-down would leave nothing to sample.
        ASSERT_LT(box->AbsY + box->Height + 2, p->AbsY + 5 + 20);
        // NearAround also looks one row up, so this gap keeps it clear of the drop-down's own
        // pixels.
        const int below = box->AbsY + box->Height + 2;
        corners[3][1] = below;
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << corners[i][0] << "," << corners[i][1]);
            // The arm shades from the full selection colour at the corner to
            // the half-strength one 20 pixels inward.
            const TPixel colour = i < 3 ? SelectionColour() : Between(SelectionColour(), SelectionColour(0.5f),
                                                                      float(below - (p->AbsY + 5)) / 20.0f);
            EXPECT_EQ(NearAround(corners[i][0], corners[i][1], colour, 24), c.Brackets);
        }
        // Leaves out the box's one-pixel border and looks at its left columns, where the bracket
        // would cross it. The assertion ends the test at the first bad pixel instead of reporting
        // each one.
        for (int y = box->AbsY + 1; y < box->AbsY + box->Height - 1; ++y)
            for (int x = box->AbsX + 1; x < box->AbsX + 30; ++x)
                ASSERT_FALSE(Near(At(x, y), SelectionColour(), 14)) << "drawn over the drop-down at " << x << "," << y;
    }
    W().MaximizedViewportPanel = nullptr;
    // Another viewport that is not current has none.
    App->viewportLayout = 4;
    // The last case left the panel maximised, so the panels must be laid out again before their
    // corners are read.
    Layout();
    Frame();
    for (const auto& corner : Corners(W().ViewportPanels[1]))
        EXPECT_FALSE(NearAround(corner[0], corner[1], SelectionColour(), 14));
}

TEST_F(ViewportsDrawn, TheSpecialModeLabelShowsOnTheMainViewportOnly)
{
    W().MaximizedViewportPanel = nullptr;
    App->viewportLayout = 4;
    // Viewport 2 is made current so that a label on viewport 0 cannot come from its being the
    // current one.
    Project->SetCurrentViewportIndex(2);
    Project->SpecialDisplayMode = 2;
    Layout();
    Frame();
    EXPECT_GT(Reddish(W().ViewportPanels[0], 18, 32), 20) << "the red label on viewport 0";
    // The tops of its letters reach into the title bar's last rows and are
    // drawn over the bar, not hidden under it.
    const TGui_Node* bar = W().ViewportPanels[0]->TitleBar;
    ASSERT_TRUE(bar);
    // Made relative to the panel's top, as Reddish expects its rows.
    const int barBottom = bar->AbsY + bar->Height - W().ViewportPanels[0]->AbsY;
    ASSERT_GT(barBottom, 18);
    EXPECT_GT(Reddish(W().ViewportPanels[0], 18, barBottom), 0) << "the label's top rows under the title bar";
    for (int i = 1; i < 4; ++i) EXPECT_EQ(Reddish(W().ViewportPanels[i], 18, 32), 0) << i;
    Project->SpecialDisplayMode = 0;
    // With the mode off the same rows must hold no red, which shows that the pixels counted before
    // were the label's.
    Frame();
    EXPECT_EQ(Reddish(W().ViewportPanels[0], 18, 32), 0);
}

TEST_F(ViewportsDrawn, APanelShowsItsObject)
{
    App->viewportLayout = 0;
    Project->SetCurrentViewportIndex(0);
    TKSN_Object* object = Project->CreateNewObject();
    object->SetName("%s", "Plate");
    auto mesh = SubDTest::MakeMesh({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {}, {{{0, 1, 2, 3}, {}}});
    // The owner is set while the local pointer still holds the mesh; the move below hands it to
    // the object.
    mesh->OwnerObject = object;
    object->Mesh = std::move(mesh);
    Project->CurrentObjectID = object->GetID();
    Layout();
    TKSN_Viewport* v = App->viewports[0];
    v->SetToFront(false);
    v->DisplayMode = 4;   // shiny grey: no maps needed
    v->FrameView(object, KSN_FRAME_OBJECT);
    Project->OnFinishedNavigating(false);
    Project->OnAllViewportsChanged();
    Frame();
    TKSN_ViewportPanel* p = W().ViewportPanels[0];
    // The object's box projected into the panel, and a point well outside it.
    float box[2][2] = {{1e9f, 1e9f}, {-1e9f, -1e9f}};
    for (int i = 0; i < 4; ++i) {
        const float* q = object->Mesh->resolvedVertices + 3 * i;
        const float* m = v->CombinedMatrix;
        // The matrix is stored by columns, with the translation in 12 and 13. There is no division
        // by the fourth coordinate, so this holds only for a view where it stays 1.
        const float u = m[0] * q[0] + m[4] * q[1] + m[8] * q[2] + m[12];
        const float w = m[1] * q[0] + m[5] * q[1] + m[9] * q[2] + m[13];
        box[0][0] = std::min(box[0][0], u), box[1][0] = std::max(box[1][0], u);
        box[0][1] = std::min(box[0][1], w), box[1][1] = std::max(box[1][1], w);
    }
    ASSERT_LT(box[0][0], box[1][0]);
    auto pixel = [&](float u, float w) {
        // Takes -1 to 1 across the panel, turning the vertical over because window rows count
        // downwards: (0, 0) in a panel 400 wide and 300 high falls 200 right and 150 down.
        return At(p->AbsX + int((u + 1) * 0.5f * p->Width), p->AbsY + int((1 - (w + 1) * 0.5f) * p->Height));
    };
    const float cu = 0.5f * (box[0][0] + box[1][0]), cw = 0.5f * (box[0][1] + box[1][1]);
    // The box centre is worked out before this, as the object must not be used once deleted.
    Project->DeleteThingy(Project->Objects, object);
    Project->CurrentObjectID = 0;
    Project->OnAllViewportsChanged();
    // Read before the next Frame, so this is still the picture drawn with the object.
    const TPixel inside = pixel(cu, cw);
    Frame();
    const TPixel background = pixel(cu, cw);
    // The background is measured at the same pixel without the object, so the test needs no fixed
    // colour for either.
    EXPECT_FALSE(Near(inside, background, 4)) << "the object covers its box: " << inside[0] << "," << inside[1] << ","
                                              << inside[2] << " box " << box[0][0] << " " << box[1][0] << " "
                                              << box[0][1] << " " << box[1][1];
}

} // namespace
