// The special paint tools on a real project: the geometric brushes' overlays
// built from synthetic render planes written into a real viewport's render
// set-up, their panels and list callbacks, the colour and texture pickers on
// those planes, whole-map bleeding and the bleed button with the real undo
// list, and the projection snapshot pair written by the real touch-up
// renderer into a temporary folder and read back through wxImage.
#include "KSN_ProjectEditTestSupport.h"
#include "KsnTestWx.h"

#include "KSN_Parameter.h"
#include "KSN_ToolKinds.h"
#include "KSN_Undo.h"
#include "KSN_WholeMapBleed.h"
#include "QORLanguage.h"
#include "QORLookupTables.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"
#include "QORMemory.h"
#include "QORThreads.h"
#include "TouchupApply.h"
#include "TouchupSource.h"

#include <wx/image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ksn_edit_test;

// The initialiser runs during static initialisation, before the tests below start. The pointer
// itself is not read, hence maybe_unused; deleting it would delete the registration with it.
[[maybe_unused]] const auto* const Registered = KsnRegisterWxBase({"KSN_Tools_Paint_tests"});

// The pixel (column, row from the bottom) of a W x H viewport as a normalised point at its centre.
float U(int column, int width) { return (float(column) + 0.5f) / float(width) * 2.0f - 1.0f; }

// The tests write synthetic planes into viewport 0's render set-up, call a tool directly and read
// the result from Project->PaintOverlay, the paint colours or the brush image. Messages land in
// Log with their kind as a prefix ("warn ", "print ", "debug "), so CountOf can tell a warning
// from a debug line with the same text.
class SpecialPaintTest : public ProjectEditFixture {
protected:
    // Puts the process-wide switches the tools read into a known state, because an earlier test
    // may have changed them. The base fixture goes first, since the later lines use the Project
    // and viewports it provides.
    void SetUp() override
    {
        ProjectEditFixture::SetUp();
        // The table is global and outlives a single test, so it is built just once.
        if (!DivideBy255Table) CreateDivideBy255Table();
        OS.SetAltHeld(false);
        // The handlers are lambdas without a capture, so they reach Log without a fixture pointer.
        OS.AssignOnWarningMessage([](char* text) { Log.push_back(std::string("warn ") + text); });
        OS.AssignOnPrintMessage([](char* text) { Log.push_back(std::string("print ") + text); });
        OS.AssignOnDebugMessage([](char* text) { Log.push_back(std::string("debug ") + text); });
        // The snapshot tests count warnings that are given once while they are the last message.
        // Text left from an earlier test could change those counts.
        OS.LastMessageText.clear();
        Project->SetCurrentViewportIndex(0);
        UseBrushShapeForGeometricBrush = false;
        // Shapes grow from the press point by default here. Tests that drag from corner to corner
        // set this to false themselves.
        CentreClickGeometricBrush = true;
    }
    // Undoes SetUp in an order that matters: the message and key hooks go first, so nothing
    // reports into Log any more, then the tools are deleted while the project still exists, and
    // the base fixture is taken down last.
    void TearDown() override
    {
        OS.SetAltHeld(false);
        OS.AssignOnWarningMessage(nullptr);
        OS.AssignOnPrintMessage(nullptr);
        OS.AssignOnDebugMessage(nullptr);
        OSKeyHeldRightNowHook = nullptr;
        Made.clear();
        ProjectEditFixture::TearDown();
    }
    // Creates a tool that Made owns until TearDown. The returned pointer is valid for the whole
    // test body and must not be deleted there. A test that puts it into App->currentTool sets that
    // back to nullptr before it ends.
    template <class T> T* Make()
    {
        auto* tool = new T;
        Made.emplace_back(tool);
        return tool;
    }
    TKSN_Viewport* View() { return App->viewports[0]; }
    // Refers to the render set-up of viewport 0. The planes the tests write here take the place of
    // a rendered picture.
    TKSN_RenderSetup& Cache() { return *View()->renderSetup; }

    // The viewport and the overlay at W x H; the render planes are left to the test.
    void SizeView(int w, int h)
    {
        View()->Resize(0, 0, w, h);
        // One byte of coverage per pixel. Clearing it here lets a table-driven test call SizeView
        // per case without seeing the coverage of the case before.
        Project->PaintOverlay.SetDimensions(w, h, 1);
        Project->PaintOverlay.ClearToValue(0);
    }
    // Unlit RGB and depth planes: background (depth 0, black) unless paint says otherwise.
    template <class F> void WritePlanes(int w, int h, F paint)
    {
        // The plane size is passed separately from the overlay size, so a test can make the two
        // disagree on purpose.
        Cache().UnlitImage.SetDimensions(w, h, 3);
        Cache().DepthBuffer.ResizeWithType(w, h, DEPTH_BUFFER_TYPE_FLOAT);
        unsigned char* rgb = Cache().UnlitImage.GetPixels();
        float* depth = Cache().DepthBuffer.GetDataFloat();
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                // Colour and depth start again as background for each pixel, so a paint callback
                // can simply return early for pixels outside its model.
                std::array<unsigned char, 3> colour{0, 0, 0};
                float d = 0.0f;
                paint(c, r, colour, d);
                // Planes are stored row by row from the bottom, three bytes a pixel for colour and
                // one float for depth. At width 24, column 4 of row 4 is pixel 100, so its colour
                // starts at byte 300.
                std::copy(colour.begin(), colour.end(), rgb + (size_t(r) * w + c) * 3);
                depth[size_t(r) * w + c] = d;
            }
    }
    // Collects the overlay pixels with at least minValue as (column, row) pairs. The default of 1
    // finds whatever was touched, 255 finds full coverage; when both give the same set, no pixel
    // is partly covered.
    static std::set<std::pair<int, int>> Covered(int minValue = 1)
    {
        std::set<std::pair<int, int>> out;
        TQORImageMap& o = Project->PaintOverlay;
        for (int r = 0; r < o.GetHeight(); ++r)
            for (int c = 0; c < o.GetWidth(); ++c)
                if (o.GetPixels()[size_t(r) * o.GetWidth() + c] >= minValue) out.insert({c, r});
        return out;
    }
    // Both ends are included: Block(20, 22, 4, 6) is 3 x 3 = 9 pixels.
    static std::set<std::pair<int, int>> Block(int c0, int c1, int r0, int r1)
    {
        std::set<std::pair<int, int>> out;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) out.insert({c, r});
        return out;
    }
    // Rebuilds the tool's panel from its present state. A parameter fetched before the call
    // belongs to the old panel, so look it up again with Named afterwards.
    static void Build(TKSN_Tool* tool)
    {
        tool->ClearParameters();
        tool->UpdateAllParameters();
    }
    // Starts after the HeaderParameterCount leading entries, so the list holds just what the tool
    // adds below its header, in panel order.
    static std::vector<std::string> PanelNames(TKSN_Tool* tool)
    {
        std::vector<std::string> names;
        for (int i = tool->HeaderParameterCount; i < tool->Parameters->Count(); ++i)
            names.push_back((*tool->Parameters)[i]->GetName());
        return names;
    }
    // Returns the first parameter with that name, or nullptr when the panel has none; callers use
    // that to check which entries a shape type shows.
    static TKSN_Parameter* Named(TKSN_Tool* tool, const std::string& name)
    {
        for (TKSN_Parameter* p : *tool->Parameters)
            if (name == p->GetName()) return p;
        return nullptr;
    }
    // Plays the panel's part in a list query: the event's owner is the list parameter, its index
    // the item, its command the question. The answer comes back through string parameter 0. A null
    // text is turned into an empty string, so the two look the same to the caller.
    static std::pair<bool, std::string> Ask(TKSN_Parameter* list, int command, int index = 0)
    {
        TQOREvent event(nullptr, 0, command);
        event.SetOwner(list);
        event.SetIndex(index);
        const bool handled = TKSN_CombinedGeometryBrush::Type_ListFunc(&event);
        const char* text = event.GetStringParameter(0);
        return {handled, text ? text : ""};
    }

    // The release point as the mouse reports it: the window row (from the
    // top) of an overlay row, which the fill's seed turns back into that row.
    float SeedY(int row) { return View()->YtoV(float(View()->WindowHeight - 1 - row)); }

    // Deletes the tools through their TKSN_Tool base when cleared in TearDown.
    std::vector<std::unique_ptr<TKSN_Tool>> Made;
};

// ============================================================================
// [SECTION] Flood fill
// ============================================================================

// 24 x 10: the model covers columns 2..17, rows 2..7; columns 2..9 are
// (200, 0, 0), columns 10..17 (202, 0, 0); the rest is background.
TEST_F(SpecialPaintTest, FloodFillSpreadsByToleranceAndGrowsAPixel)
{
    constexpr int W = 24, H = 10;
    auto* fill = Make<TKSN_FloodFillBrush>();
    struct Case {
        const char* Why;
        int SeedColumn, SeedRow;
        float Tolerance;
        std::set<std::pair<int, int>> Expected;
    };
    // The limits in the labels fit tolerance x 255 with the fraction dropped: 0.005 gives 1.275,
    // so 1, and 0.01 gives 2.55, so 2. The red of the two halves differs by 2. The left half,
    // columns 2..9 and rows 2..7, grown by a pixel is Block(1, 10, 1, 8); both halves together
    // become Block(1, 18, 1, 8). Column 10 in the first two cases therefore comes from the growth
    // and not from the colour test.
    const Case cases[] = {
        {"tolerance 0: the exact-colour region plus a pixel all round", 4, 4, 0.0f, Block(1, 10, 1, 8)},
        {"limit 1 stays short of a difference of 2", 4, 4, 0.005f, Block(1, 10, 1, 8)},
        {"limit 2 reaches it", 4, 4, 0.01f, Block(1, 18, 1, 8)},
        {"tolerance 1 spreads over every connected covered pixel", 4, 4, 1.0f, Block(1, 18, 1, 8)},
        {"a click on background gives a 3 x 3 block", 21, 5, 1.0f, Block(20, 22, 4, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        SizeView(W, H);
        WritePlanes(W, H, [](int col, int row, std::array<unsigned char, 3>& rgb, float& depth) {
            if (col < 2 || col > 17 || row < 2 || row > 7) return;
            depth = 1.0f;
            rgb = {static_cast<unsigned char>(col <= 9 ? 200 : 202), 0, 0};
        });
        fill->Tolerance = c.Tolerance;
        // The two seed coordinates are built differently: x is a plain normalised value, while y
        // goes through the window row, as SeedY describes.
        fill->MouseX = U(c.SeedColumn, W);
        fill->MouseY = SeedY(c.SeedRow);
        fill->ProcessOverlayGeometric(View());
        EXPECT_EQ(Covered(), c.Expected);
        // The same set at threshold 1 and at 255 shows that the grown border is painted at full
        // strength too, with no soft edge.
        EXPECT_EQ(Covered(255), c.Expected) << "covered pixels are fully painted";
        // The stroke box reaches the view's edges although the fill covers just part of it, so the
        // box must not be read as the extent of the painted pixels.
        EXPECT_FLOAT_EQ(fill->StrokeBox[0], -1.0f);
        EXPECT_FLOAT_EQ(fill->StrokeBox[3], 1.0f);
    }
}

TEST_F(SpecialPaintTest, FloodFillWithoutAPictureOfTheOverlaysSizePaintsNothing)
{
    constexpr int W = 16, H = 8;
    auto* fill = Make<TKSN_FloodFillBrush>();
    fill->Tolerance = 1.0f;
    // A uniform, fully covered plane: with tolerance 1 a fill that runs at all paints all 16 x 8 =
    // 128 pixels. A count of 0 in the other cases thus means the fill was refused, not that it
    // stopped at an edge.
    const auto covered = [](int, int, std::array<unsigned char, 3>& rgb, float& depth) {
        depth = 1.0f;
        rgb = {9, 9, 9};
    };
    struct Case {
        const char* Why;
        int PlaneW, PlaneH;
        bool DropUnlit, DropDepth;
        float SeedX;
        size_t Expected;
    };
    // A plane that is off by a single column or row is refused as a whole, since its pixels would
    // no longer line up with the overlay's. The seed at 1.01 lies just past the right edge, which
    // is 1.
    const Case cases[] = {
        {"matching planes fill", W, H, false, false, U(3, W), size_t(W * H)},
        {"no unlit plane", W, H, true, false, U(3, W), 0},
        {"no depth", W, H, false, true, U(3, W), 0},
        {"planes one column narrower", W - 1, H, false, false, U(3, W), 0},
        {"planes one row taller", W, H + 1, false, false, U(3, W), 0},
        {"seed right of the overlay", W, H, false, false, 1.01f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        SizeView(W, H);
        WritePlanes(c.PlaneW, c.PlaneH, covered);
        if (c.DropUnlit) Cache().UnlitImage.SetDimensions(0, 0, 3);
        if (c.DropDepth) Cache().DepthBuffer.Resize(0, 0);
        fill->MouseX = c.SeedX;
        fill->MouseY = SeedY(3);
        Log.clear();
        fill->ProcessOverlayGeometric(View());
        EXPECT_EQ(Covered().size(), c.Expected);
        // The debug line belongs to missing or mismatched planes. A seed outside the overlay
        // paints nothing for another reason, so that case is left out of the message check.
        if (c.Expected == 0 && c.SeedX < 1.0f) {
            EXPECT_EQ(CountOf("debug Flood fill: no rendered picture of the viewport's size to compare"), 1);
        }
    }
}

// Runs three tools with MirrorX on. The fill has to appear on both halves, while a shape and a
// line drawn on the left must leave the right half empty.
TEST_F(SpecialPaintTest, OnlyTheFloodFillIsMirrored)
{
    constexpr int W = 20, H = 10;
    auto* fill = Make<TKSN_FloodFillBrush>();
    auto* shape = Make<TKSN_CombinedGeometryBrush>();
    auto* line = Make<TKSN_ConnectedLineBrush>();
    Project->MirrorX = true;
    // The fill of the left block mirrors onto the right half.
    App->currentTool = fill;
    SizeView(W, H);
    WritePlanes(W, H, [](int col, int row, std::array<unsigned char, 3>& rgb, float& depth) {
        if (col >= 3 && col <= 5 && row >= 3 && row <= 5) {
            depth = 1.0f;
            rgb = {50, 50, 50};
        }
    });
    fill->Tolerance = 0.0f;
    fill->MouseX = U(4, W);
    fill->MouseY = SeedY(4);
    fill->ProcessOverlayGeometric(View());
    // Columns 3..5 grow to 2..6 by the fill's extra pixel. At width 20 a column c mirrors to 19 -
    // c, so 2..6 becomes 13..17; the rows stay as they are.
    std::set<std::pair<int, int>> both = Block(2, 6, 2, 6);
    for (const auto& p : Block(13, 17, 2, 6)) both.insert(p);
    EXPECT_EQ(Covered(), both);

    // A rectangle and a line on the left stay there.
    App->currentTool = shape;
    CentreClickGeometricBrush = false;
    shape->PressX = U(2, W);
    shape->PressY = U(2, H);
    shape->MouseX = U(5, W);
    shape->MouseY = U(5, H);
    // The overlay is not cleared here between tools, and the mirrored fill had painted columns
    // 13..17. The check below therefore also relies on ProcessOverlayGeometric starting from an
    // empty overlay.
    shape->ProcessOverlayGeometric(View());
    for (const auto& p : Covered()) EXPECT_LT(p.first, W / 2);
    // Without this the loop above would pass on an empty overlay.
    EXPECT_FALSE(Covered().empty());
    App->currentTool = line;
    line->Thickness = 0.2f;
    // The last argument is the point's index in the path, counted from 0.
    line->Points->Add(new TKSN_Brush_Point(U(2, W), U(5, H), 1.0f, 0));
    line->Points->Add(new TKSN_Brush_Point(U(6, W), U(5, H), 1.0f, 1));
    line->ProcessOverlayGeometric(View());
    EXPECT_FALSE(Covered().empty());
    for (const auto& p : Covered()) EXPECT_LT(p.first, W / 2);
    App->currentTool = nullptr;
}

// ============================================================================
// [SECTION] Shapes
// ============================================================================

TEST_F(SpecialPaintTest, RectangleCoversItsPixelsAndIsClippedToTheOverlay)
{
    constexpr int W = 100, H = 80;
    auto* shape = Make<TKSN_CombinedGeometryBrush>();
    // Takes a position in pixel edges, not a pixel number: 20.0 is the left edge of column 20 and
    // 20.5 its centre. U, in contrast, takes the column number and adds the half itself.
    const auto at = [&](float column, float row) {
        return std::pair<float, float>{column / W * 2.0f - 1.0f, row / H * 2.0f - 1.0f};
    };
    struct Case {
        const char* Why;
        bool Centre;
        std::pair<float, float> Press, Current;
        std::set<std::pair<int, int>> Expected;
    };
    // The expected sets hold the pixels whose centre lies from the lower bound up to, but not
    // including, the upper one: 20.5 to 30.5 gives columns 20..29. From the centre the drag is
    // doubled: press 50.5 and current 60.5 span 40.5 to 60.5, so columns 40..59. The span 20.2 to
    // 20.7 does contain the centre of column 20 and still paints nothing, because a side under one
    // pixel is refused.
    const Case cases[] = {
        {"10 x 6 pixels", false, at(20.5f, 10.5f), at(30.5f, 16.5f), Block(20, 29, 10, 15)},
        {"dragged from lower right to upper left", false, at(30.5f, 10.5f), at(20.5f, 16.5f), Block(20, 29, 10, 15)},
        {"dragged past the right edge", false, at(95.5f, 10.5f), at(130.5f, 16.5f), Block(95, 99, 10, 15)},
        {"dragged past the top and left", false, at(3.5f, 75.5f), at(-20.5f, 95.5f), Block(0, 2, 75, 79)},
        {"from the centre: symmetric about the press", true, at(50.5f, 40.5f), at(60.5f, 45.5f), Block(40, 59, 35, 44)},
        {"from the centre near the left edge", true, at(2.5f, 40.5f), at(6.5f, 42.5f), Block(0, 5, 38, 41)},
        {"0.5 pixel wide: nothing", false, at(20.2f, 10.5f), at(20.7f, 16.5f), {}},
        {"a pixel wide", false, at(20.1f, 10.5f), at(21.1f, 16.5f), Block(20, 20, 10, 15)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        SizeView(W, H);
        CentreClickGeometricBrush = c.Centre;
        shape->PressX = c.Press.first;
        shape->PressY = c.Press.second;
        shape->MouseX = c.Current.first;
        shape->MouseY = c.Current.second;
        shape->ProcessOverlayGeometric(View());
        // The set is compared at full coverage and the count at any coverage, so a half-covered
        // pixel along an edge would fail the second check.
        EXPECT_EQ(Covered(255), c.Expected);
        EXPECT_EQ(Covered().size(), c.Expected.size()) << "nothing else is written";
    }
}

TEST_F(SpecialPaintTest, EllipsePolygonAndLineEdges)
{
    constexpr int W = 100, H = 100;
    auto* shape = Make<TKSN_CombinedGeometryBrush>();
    auto* line = Make<TKSN_ConnectedLineBrush>();
    const auto p = [](float column) { return column / 100.0f * 2.0f - 1.0f; };

    // An ellipse with a radius under a pixel paints nothing; with two pixels it does.
    shape->ShapeType = KSN_SHAPE_ELLIPSE;
    // The vertical radius is 10 in both rounds and just the horizontal one changes, so a single
    // radius under a pixel is enough to refuse the ellipse. The press is the centre because SetUp
    // turns CentreClickGeometricBrush on.
    for (float radius : {0.9f, 2.0f}) {
        SizeView(W, H);
        shape->PressX = p(50.5f);
        shape->PressY = p(50.5f);
        shape->MouseX = p(50.5f + radius);
        shape->MouseY = p(50.5f + 10.0f);
        shape->ProcessOverlayGeometric(View());
        EXPECT_EQ(Covered().empty(), radius < 1.0f) << radius;
    }
    // Centred on the press: every covered pixel has its mirror about it.
    SizeView(W, H);
    // The press stays at 50.5 from the loop above, so the radii are now 10 and 6.
    shape->MouseX = p(60.5f);
    shape->MouseY = p(56.5f);
    shape->ProcessOverlayGeometric(View());
    const auto ellipse = Covered();
    ASSERT_FALSE(ellipse.empty());
    // The centre is at 50.5 in both directions, so a pixel's partner is 2 x 50.5 minus its own
    // number: column 45 pairs with 56, each 5.5 away.
    for (const auto& q : ellipse) EXPECT_TRUE(ellipse.count({101 - q.first, 101 - q.second})) << q.first << "," << q.second;

    // A five-pointed star drawn in one stroke: its centre is wound twice, so
    // the even-odd rule leaves it out; a tip is in.
    shape->ShapeType = KSN_SHAPE_POLYGON;
    SizeView(W, H);
    // Steps of 144 degrees from the top visit every second tip, which makes the outline cross
    // itself. With radius 0.8 the top tip is at row 90. The inner pentagon's flat upper edge is at
    // about 0.247, row 62.4, so row 62 is still inside it while rows 75 and 80 lie in the upper
    // arm.
    for (int k = 0; k < 5; ++k) {
        const double a = M_PI / 2 + k * 4 * M_PI / 5;
        shape->Points->Add(new TKSN_Brush_Point(float(0.8 * std::cos(a)), float(0.8 * std::sin(a)), 1.0f, k));
    }
    shape->ProcessOverlayGeometric(View());
    const auto star = Covered(255);
    EXPECT_FALSE(star.count({50, 50})) << "the doubly wound centre";
    EXPECT_TRUE(star.count({50, 80})) << "the top tip";
    EXPECT_TRUE(star.count({50, 75})) << "between the inner pentagon and the top tip";
    EXPECT_FALSE(star.count({50, 62})) << "inside the inner pentagon, wound twice";
    // The points are deleted before the count is set to 0, because after that the list no longer
    // hands out their pointers.
    for (TKSN_Brush_Point* q : *shape->Points) delete q;
    shape->Points->SetCount(0);
    // Clears the star, so that whatever is covered after the next call would come from a polygon
    // without points.
    SizeView(W, H);
    shape->ProcessOverlayGeometric(View());
    EXPECT_TRUE(Covered().empty()) << "no points";

    // A line of thickness 0 paints nothing; 0.1 paints a band.
    line->Points->Add(new TKSN_Brush_Point(-0.5f, 0.0f, 1.0f, 0));
    line->Points->Add(new TKSN_Brush_Point(0.5f, 0.0f, 1.0f, 1));
    for (float thickness : {0.0f, 0.1f}) {
        SizeView(W, H);
        line->Thickness = thickness;
        line->ProcessOverlayGeometric(View());
        EXPECT_EQ(Covered().empty(), thickness == 0.0f) << thickness;
    }
    // The overlay still holds the last round, thickness 0.1. Two normalised units span 100 rows,
    // so 0.1 is 5 rows; row 60 is 10 away from the line and well outside the band.
    EXPECT_TRUE(Covered(255).count({50, 50}));
    EXPECT_FALSE(Covered().count({50, 60})) << "the band is 5 pixels either side";
}

// The custom mapping puts brush-image (0, 0) at (first corner x, current y)
// and (1, 1) at (current x, first corner y), as the textured preview does.
TEST_F(SpecialPaintTest, RectangleMapsTheBrushImageAsItsPreviewAndZeroSidesStayFinite)
{
    auto* shape = Make<TKSN_CombinedGeometryBrush>();
    float* m = View()->CombinedMatrix;
    // Writes an identity matrix: in a 4 x 4 array the indices 0, 5, 10 and 15 are the diagonal.
    // World coordinates then equal normalised view coordinates, and the corners can be fed to the
    // mapping as they are.
    for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
    // Applies the first two rows of the column-major mapping matrix to a world point, with the
    // translation in elements 12 and 13. The result is the brush-image coordinate the point is
    // painted with.
    const auto uv = [](const float* world) {
        const float* c = Project->CustomBrushMappingMatrix;
        return std::array<float, 2>{c[0] * world[0] + c[4] * world[1] + c[8] * world[2] + c[12],
                                    c[1] * world[0] + c[5] * world[1] + c[9] * world[2] + c[13]};
    };
    for (bool centre : {false, true}) {
        SCOPED_TRACE(centre ? "from the centre" : "from a corner");
        CentreClickGeometricBrush = centre;
        shape->PressX = 0.5f;
        shape->PressY = -0.5f;
        shape->MouseX = -0.25f;
        shape->MouseY = 0.25f;
        float a, b, c, d;
        // Fills four values in the order first corner x, current y, current x, first corner y. The
        // expected numbers come from the tool's press and mouse fields; the 0.9 arguments do not
        // show up in them.
        shape->GetBoundsForCustomTiling(a, b, c, d, 0.9f, 0.9f);
        // From the centre, the first corner is the current point reflected through the press: the
        // drag is 0.75 each way, so x is 0.5 + 0.75 = 1.25 and y is -0.5 - 0.75 = -1.25. The
        // current point is a corner in both modes.
        const float firstX = centre ? 0.5f + 0.75f : 0.5f, firstY = centre ? -0.5f - 0.75f : -0.5f;
        EXPECT_FLOAT_EQ(a, firstX);
        EXPECT_FLOAT_EQ(b, 0.25f);
        EXPECT_FLOAT_EQ(c, -0.25f);
        EXPECT_FLOAT_EQ(d, firstY);
        TKSN_GeometryBrush::SetupCustomMapping(View(), a, b, c, d);
        const float origin[3] = {firstX, 0.25f, 0.0f}, far[3] = {-0.25f, firstY, 0.0f};
        EXPECT_NEAR(uv(origin)[0], 0.0f, 1e-5f);
        EXPECT_NEAR(uv(origin)[1], 0.0f, 1e-5f);
        EXPECT_NEAR(uv(far)[0], 1.0f, 1e-5f);
        EXPECT_NEAR(uv(far)[1], 1.0f, 1e-5f);
    }
    // An empty flood fill's box is all 0: the matrix stays finite.
    TKSN_GeometryBrush::SetupCustomMapping(View(), 0.0f, 0.0f, 0.0f, 0.0f);
    for (float v : Project->CustomBrushMappingMatrix) EXPECT_TRUE(std::isfinite(v));
    // Here just the width is 0, at x = 0.2, and the height is 1. Each side needs its own
    // protection, since a division by the zero side would give infinity or not-a-number.
    TKSN_GeometryBrush::SetupCustomMapping(View(), 0.2f, -0.5f, 0.2f, 0.5f);
    for (float v : Project->CustomBrushMappingMatrix) EXPECT_TRUE(std::isfinite(v));
}

// ============================================================================
// [SECTION] Panels, presses and paths
// ============================================================================

TEST_F(SpecialPaintTest, PanelsFollowTheShapeType)
{
    // The panel is a function of the shape type and is rebuilt by Build. Choosing a type through
    // the list callback changes the tool at once, but the new entries appear after the next Build.
    auto* shape = Make<TKSN_CombinedGeometryBrush>();
    auto* line = Make<TKSN_ConnectedLineBrush>();
    auto* fill = Make<TKSN_FloodFillBrush>();
    Build(shape);
    Build(line);
    Build(fill);
    EXPECT_EQ(PanelNames(shape),
              (std::vector<std::string>{"Type", "Strength", "Hardness", "Use Brush Shape", "Create from Center"}));
    EXPECT_EQ(PanelNames(line), (std::vector<std::string>{"Thickness", "Strength", "Hardness", "Close Path", "Freehand"}));
    EXPECT_EQ(PanelNames(fill), (std::vector<std::string>{"Strength", "Hardness", "Tolerance"}));

    TKSN_Parameter* type = Named(shape, "Type");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(Ask(type, KSN_LIST_ITEM_NAME, 0), (std::pair<bool, std::string>{true, "Rectangle"}));
    EXPECT_EQ(Ask(type, KSN_LIST_ITEM_NAME, 2).second, "Polygon");
    // The name query answers "ERROR" from index 3 on, while the hint query at index 4 gives an
    // empty text. In both cases the event still counts as a name or hint query and does not crash
    // on an index past the list.
    EXPECT_EQ(Ask(type, KSN_LIST_ITEM_NAME, 3).second, "ERROR");
    EXPECT_EQ(Ask(type, KSN_LIST_ITEM_NAME, 4).second, "ERROR");
    EXPECT_EQ(Ask(type, KSN_LIST_ITEM_HINT, 1).second, Lang.GetText(420));
    EXPECT_EQ(Ask(type, KSN_LIST_ITEM_HINT, 4).second, "");
    // A command the list does not know is reported as not handled.
    EXPECT_FALSE(Ask(type, 5).first);

    Log.clear();
    Project->BrushShapeValid = true;
    // Polygon swaps "Create from Center" for "Freehand", as a path has no centre to grow from;
    // choosing Ellipse below brings the centre option back.
    ASSERT_TRUE(Ask(type, KSN_LIST_CHOOSE, KSN_SHAPE_POLYGON).first);
    EXPECT_EQ(Log, (std::vector<std::string>{"push 431"}));
    EXPECT_FALSE(Project->BrushShapeValid) << "the overlay is invalidated";
    Build(shape);
    EXPECT_EQ(PanelNames(shape), (std::vector<std::string>{"Type", "Strength", "Hardness", "Use Brush Shape", "Freehand"}));
    // The Type parameter is looked up again because Build has replaced the panel since it was
    // first fetched.
    ASSERT_TRUE(Ask(Named(shape, "Type"), KSN_LIST_CHOOSE, KSN_SHAPE_ELLIPSE).first);
    Build(shape);
    EXPECT_NE(Named(shape, "Create from Center"), nullptr);

    // Another tool's parameter is refused.
    TKSN_Parameter* tolerance = Named(fill, "Tolerance");
    // The callback checks that the owner belongs to a shape brush before it answers, so even a
    // harmless count query from the fill's panel returns false.
    EXPECT_FALSE(Ask(tolerance, KSN_LIST_COUNT).first);
}

// Sends presses and releases through OnMouse, where the tests above call the overlay step
// directly. This covers the stroke state: when a stroke starts, when a point is added and when the
// custom mapping is switched on.
class GeometricPressTest : public SpecialPaintTest {
protected:
    void SetUp() override
    {
        SpecialPaintTest::SetUp();
        SizeView(40, 40);
        Project->PaintColor = true;
        for (TKSN_Viewport* v : App->viewports) v->ClearRenderedSceneStatus();
    }
    // State 0 is a press and 1 a release. The rendered status of all viewports is cleared before
    // each event, so no event depends on what the previous one left there. BeforeUse runs ahead of
    // a press, not of a release. Without a view argument the event goes to viewport 0.
    bool Mouse(TKSN_Tool* tool, int state, float x, float y, TKSN_Viewport* view = nullptr)
    {
        for (TKSN_Viewport* v : App->viewports) v->ClearRenderedSceneStatus();
        if (state == 0) tool->BeforeUse();
        return tool->OnMouse(nullptr, view ? view : View(), 0, state, x, y);
    }
};

TEST_F(GeometricPressTest, PathPressesAddPointsAndAnotherViewportDropsThem)
{
    auto* line = Make<TKSN_ConnectedLineBrush>();
    App->currentTool = line;
    // With a tiled brush image no custom mapping would be set, as
    // TiledBrushImageSetsNoCustomMapping shows, and the check below would fail.
    Project->TileBrushTexture = false;
    ASSERT_TRUE(Mouse(line, 0, -0.5f, 0.0f));
    EXPECT_TRUE(line->StrokeStarted);
    EXPECT_TRUE(Project->UseCustomBrushMapping) << "the first press switches to the custom mapping";
    EXPECT_EQ(CountOf("debug Start using custom mapping"), 1);
    // The release ends neither the stroke nor the path and adds no point: three presses and this
    // one release give three points.
    EXPECT_TRUE(Mouse(line, 1, -0.5f, 0.0f));
    ASSERT_TRUE(Mouse(line, 0, 0.5f, 0.0f));
    ASSERT_TRUE(Mouse(line, 0, 0.5f, 0.5f));
    EXPECT_EQ(line->Points->Count(), 3);
    // A point's ListIndex follows its place in the path, so the third press has index 2.
    EXPECT_EQ((*line->Points)[2]->ListIndex, 2);
    EXPECT_EQ(CountOf("debug Start using custom mapping"), 1) << "later presses start no stroke";

    line->OnViewportChanged(View(), View());
    EXPECT_EQ(line->Points->Count(), 3) << "the same viewport keeps the path";
    // The points are positions in the view they were clicked in and mean nothing in another one,
    // so changing to a different viewport empties the path.
    line->OnViewportChanged(View(), App->viewports[1]);
    EXPECT_EQ(line->Points->Count(), 0);
    // Dropping the points is not the same as ending the stroke, so it is discarded explicitly
    // before the tool is let go.
    line->DiscardStroke();
    App->currentTool = nullptr;
}

TEST_F(GeometricPressTest, TiledBrushImageSetsNoCustomMapping)
{
    auto* shape = Make<TKSN_CombinedGeometryBrush>();
    App->currentTool = shape;
    for (bool tiled : {true, false}) {
        SCOPED_TRACE(tiled);
        Project->TileBrushTexture = tiled;
        // The first press of a stroke can set the flag, so it is reset for each round; otherwise
        // the result could be left over from the round before.
        Project->UseCustomBrushMapping = false;
        ASSERT_TRUE(Mouse(shape, 0, -0.5f, -0.5f));
        EXPECT_EQ(Project->UseCustomBrushMapping, !tiled);
        EXPECT_TRUE(Mouse(shape, 1, 0.5f, 0.5f));
        // Unlike the connected line, a dragged shape is complete at the release, which ends the
        // stroke.
        EXPECT_FALSE(shape->StrokeStarted);
    }
    App->currentTool = nullptr;
}

// ============================================================================
// [SECTION] Colour picker and texture picker
// ============================================================================

class PickerTest : public SpecialPaintTest {
protected:
    static constexpr int W = 40, H = 20;
    void SetUp() override
    {
        SpecialPaintTest::SetUp();
        SizeView(W, H);
        WritePickerPlanes();
    }
    // Lit pixels carry their own column in red and row in green, so a picked lit colour tells
    // exactly which pixel was read. The unlit plane has one distinct pixel, which shows at once
    // which plane was used. Tests also call this to restore planes they have shrunk.
    void WritePickerPlanes()
    {
        // Lit: (c, r, 100, 255); unlit: (255, 128, 0) at column 7, row 3, else (1, 2, 3).
        Cache().RenderedImage.SetDimensions(W, H, 4);
        Cache().UnlitImage.SetDimensions(W, H, 3);
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) {
                unsigned char* l = Cache().RenderedImage.GetPixels() + (r * W + c) * 4;
                l[0] = static_cast<unsigned char>(c);
                l[1] = static_cast<unsigned char>(r);
                l[2] = 100;
                l[3] = 255;
                unsigned char* u = Cache().UnlitImage.GetPixels() + (r * W + c) * 3;
                const bool special = c == 7 && r == 3;
                u[0] = special ? 255 : 1;
                u[1] = special ? 128 : 2;
                u[2] = special ? 0 : 3;
            }
    }
    static float X(int c) { return U(c, W); }
    static float Y(int r) { return U(r, H); }
};

// The colour is taken at the release, and Alt is read at that moment too: the press below is made
// without Alt at another pixel, and still the secondary colour is set from the release point.
TEST_F(PickerTest, ColourPickerSetsPrimaryOrWithAltSecondary)
{
    auto* picker = Make<TKSN_ColorGrabberBrush>();
    App->paintColor[0] = App->paintColor[1] = App->paintColor[2] = 0.25f;
    EXPECT_TRUE(picker->OnMouse(nullptr, View(), 0, 0, X(7), Y(3)));
    EXPECT_FLOAT_EQ(App->paintColor[0], 0.25f) << "the press picks nothing";
    Log.clear();
    EXPECT_TRUE(picker->OnMouse(nullptr, View(), 0, 1, X(7), Y(3)));
    EXPECT_FLOAT_EQ(App->paintColor[0], 1.0f);
    // Bytes are scaled by 255: 128 / 255 = 0.50196.
    EXPECT_NEAR(App->paintColor[1], 0.50196f, 1e-5f);
    EXPECT_FLOAT_EQ(App->paintColor[2], 0.0f);
    EXPECT_EQ(Log, (std::vector<std::string>{"push 454", "push 431"}));

    // Alt held only at the release sets the secondary colour.
    picker->OnMouse(nullptr, View(), 0, 0, X(8), Y(3));
    OS.SetAltHeld(true);
    Log.clear();
    EXPECT_TRUE(picker->OnMouse(nullptr, View(), 0, 1, X(7), Y(3)));
    OS.SetAltHeld(false);
    EXPECT_EQ(Log, (std::vector<std::string>{"push 456", "push 431"}));
    EXPECT_FLOAT_EQ(App->secondaryPaintColor[0], 1.0f);
    EXPECT_NEAR(App->secondaryPaintColor[1], 0.50196f, 1e-5f);

    // Lit colours when asked, and when the unlit plane is missing or smaller.
    struct Case {
        const char* Why;
        bool Unlit;
        int UnlitW, UnlitH;
        float Red;
    };
    // Row 3 does exist in an unlit plane that is one row short, yet the lit colour is used: the
    // plane must match as a whole, not just contain the pixel. Column 7 in the lit plane gives red
    // 7 / 255.
    for (const Case c : {Case{"lit asked for", false, W, H, 7.0f / 255}, Case{"unlit missing", true, 0, 0, 7.0f / 255},
                         Case{"unlit a row short", true, W, H - 1, 7.0f / 255}, Case{"unlit complete", true, W, H, 1.0f}}) {
        SCOPED_TRACE(c.Why);
        picker->PickUnlitColors = c.Unlit;
        if (c.UnlitW != W || c.UnlitH != H) Cache().UnlitImage.SetDimensions(c.UnlitW, c.UnlitH, 3);
        picker->OnMouse(nullptr, View(), 0, 0, X(7), Y(3));
        EXPECT_TRUE(picker->OnMouse(nullptr, View(), 0, 1, X(7), Y(3)));
        EXPECT_FLOAT_EQ(App->paintColor[0], c.Red);
        // Puts the full-size planes back, so that the last case finds a complete unlit plane
        // again.
        if (c.UnlitW != W || c.UnlitH != H) WritePickerPlanes();
    }
}

// With "Mix Color and Texture" the brush image paints tinted with the
// primary colour: a primary colour picked from the viewport retints it at
// once, a secondary one leaves it alone.
TEST_F(PickerTest, ColourPickerRetintsTheMixedBrushImageWithThePrimaryColour)
{
    auto* picker = Make<TKSN_ColorGrabberBrush>();
    auto* white = static_cast<unsigned char*>(QORalloc(2 * 2 * 4));
    // A white image shows the tint unchanged: 255 multiplied by the primary colour is that colour.
    std::fill(white, white + 2 * 2 * 4, static_cast<unsigned char>(255));
    Project->CreateBrushFromData(white, 2, 2, 4, Project->GetCurrentTextureBrushImage());
    Project->MixColorAndTexture = true;
    App->paintColor[0] = App->paintColor[1] = App->paintColor[2] = 1.0f;
    Project->CreateColorizedBrushImage();
    // Reads the first pixel of the tinted image. When there is no image it gives -1, a value no
    // byte can have, so a missing image cannot pass for a black one.
    const auto tint = [&] {
        TQORImageMap* image = Project->GetCurrentColorizeTextureBrushImage();
        const unsigned char* p = image ? image->GetPixels() : nullptr;
        return p ? std::array<int, 3>{p[0], p[1], p[2]} : std::array<int, 3>{-1, -1, -1};
    };
    ASSERT_EQ(tint(), (std::array<int, 3>{255, 255, 255}));

    struct TCase {
        const char* name;
        bool alt;
        int column;
        std::array<int, 3> expected;
    };
    // Unlit (255, 128, 0) at column 7 of row 3, (1, 2, 3) elsewhere.
    for (const TCase& c : {TCase{"primary", false, 7, {255, 128, 0}}, TCase{"secondary", true, 8, {255, 128, 0}},
                           TCase{"primary again", false, 8, {1, 2, 3}}}) {
        // The cases build on each other. The secondary pick at column 8 must leave the (255, 128,
        // 0) of the first case in place, and the last case then picks the same pixel as primary
        // and does get (1, 2, 3).
        SCOPED_TRACE(c.name);
        picker->OnMouse(nullptr, View(), 0, 0, X(c.column), Y(3));
        OS.SetAltHeld(c.alt);
        EXPECT_TRUE(picker->OnMouse(nullptr, View(), 0, 1, X(c.column), Y(3)));
        OS.SetAltHeld(false);
        EXPECT_EQ(tint(), c.expected);
    }
}

TEST_F(PickerTest, ColourPickerRefusesOtherDisplayModesAndPointsOutside)
{
    auto* picker = Make<TKSN_ColorGrabberBrush>();
    App->paintColor[0] = 0.25f;
    // In this display mode the press itself is refused with a warning, and the release that
    // follows returns false as well, so a caller may send both without checking the first result.
    View()->DisplayMode = 1;
    Log.clear();
    EXPECT_FALSE(picker->OnMouse(nullptr, View(), 0, 0, X(7), Y(3)));
    EXPECT_EQ(Log, (std::vector<std::string>{"warn " + std::string(Lang.GetText(1075)), "push 278"}));
    EXPECT_FALSE(picker->OnMouse(nullptr, View(), 0, 1, X(7), Y(3)));
    EXPECT_FLOAT_EQ(App->paintColor[0], 0.25f);

    View()->DisplayMode = 3;
    // At width 40, x = 1.02 is pixel position 40.4 and so just one column past the last, 39; -1.1
    // is position -2. Both are refused silently, without a warning or a colour change.
    for (float x : {-1.1f, 1.02f}) {
        picker->OnMouse(nullptr, View(), 0, 0, x, Y(3));
        Log.clear();
        EXPECT_FALSE(picker->OnMouse(nullptr, View(), 0, 1, x, Y(3)));
        EXPECT_TRUE(Log.empty());
        EXPECT_FLOAT_EQ(App->paintColor[0], 0.25f);
    }
    // The last column and the top row are inside.
    picker->PickUnlitColors = false;
    picker->OnMouse(nullptr, View(), 0, 0, X(W - 1), Y(H - 1));
    EXPECT_TRUE(picker->OnMouse(nullptr, View(), 0, 1, X(W - 1), Y(H - 1)));
    // The lit plane stores the position, so red 39 and green 19 prove that the outermost pixel was
    // read and not a clamped neighbour.
    EXPECT_FLOAT_EQ(App->paintColor[0], float(W - 1) / 255.0f);
    EXPECT_FLOAT_EQ(App->paintColor[1], float(H - 1) / 255.0f);
}

TEST_F(PickerTest, TexturePickerGrabsTheBoxOrTheLoop)
{
    auto* picker = Make<TKSN_TextureGrabberBrush>();
    // Without a feather the alpha is copied as it is, which makes exact values such as 255 and 0
    // testable.
    picker->Feather = 0.0f;
    // A click without motion grabs nothing.
    const bool loadedBefore = Project->BrushImageLoaded;
    EXPECT_TRUE(picker->OnMouse(nullptr, View(), 0, 0, X(5), Y(5)));
    Log.clear();
    EXPECT_FALSE(picker->OnMouse(nullptr, View(), 0, 1, X(5), Y(5)));
    EXPECT_EQ(Project->BrushImageLoaded, loadedBefore);
    EXPECT_TRUE(Log.empty());
    // Two pixels in each direction: a 2 x 2 grab of unlit colours and lit alpha.
    picker->OnMouse(nullptr, View(), 0, 0, X(6), Y(2));
    Log.clear();
    // The box includes both end pixels: from (6, 2) to (7, 3) is 2 x 2.
    ASSERT_TRUE(picker->OnMouse(nullptr, View(), 0, 1, X(7), Y(3)));
    EXPECT_EQ(CountOf("push 432"), 1);
    TKSN_TextureBrushImage* image = Project->GetCurrentTextureBrushImage();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->GetWidth(), 2);
    ASSERT_EQ(image->GetHeight(), 2);
    // Pixel (1, 1) of the grab is column 7, row 3 of the view, the one distinct unlit pixel. Its
    // offset is (1 x 2 + 1) x 4 = 12. The alpha of 255 comes from the lit plane, since the unlit
    // one has three channels.
    const unsigned char* top = image->GetPixels() + (1 * 2 + 1) * 4;
    EXPECT_EQ((std::array<int, 4>{top[0], top[1], top[2], top[3]}), (std::array<int, 4>{255, 128, 0, 255}));

    // A loop: a triangle; pixels of the box outside it lose their alpha.
    picker->Freehand = true;
    picker->OnMouse(nullptr, View(), 0, 0, X(0), Y(0));
    for (auto [c, r] : std::vector<std::pair<int, int>>{{10, 2}, {30, 2}, {10, 18}})
        picker->OnMotion(nullptr, View(), X(c), Y(r));
    // Neither the press at (0, 0) nor the release at (39, 19) belongs to the loop; the motion
    // points alone do. Their columns 10..30 and rows 2..18 give 21 x 17.
    ASSERT_TRUE(picker->OnMouse(nullptr, View(), 0, 1, X(39), Y(19)));
    image = Project->GetCurrentTextureBrushImage();
    ASSERT_EQ(image->GetWidth(), 21) << "the box of the loop alone";
    ASSERT_EQ(image->GetHeight(), 17);
    // Coordinates are relative to the grabbed box. With legs of 20 and 16, (2, 2) gives 2/20 +
    // 2/16 = 0.225, under 1 and inside the triangle; (18, 14) gives 1.775 and is outside.
    const auto alpha = [&](int c, int r) { return image->GetPixels()[(r * 21 + c) * 4 + 3]; };
    EXPECT_EQ(alpha(2, 2), 255) << "inside near the right angle";
    EXPECT_EQ(alpha(18, 14), 0) << "beyond the hypotenuse";
}

TEST(TexturePickerFeather, RadiusFollowsTheDiagonal)
{
    struct Case {
        int W, H;
        float Feather;
        int Radius;
    };
    // The radius fits the feather times the diagonal between the corner pixels' centres, with the
    // fraction dropped. For 107 x 107 that is 106 x 1.4142 x 0.1 = 14.99, so 14; for 108 x 108 it
    // is 15.13, so 15. This pair would fail if the value were rounded or if the full width were
    // used.
    for (const Case c : {Case{101, 101, 0.1f, 14}, Case{107, 107, 0.1f, 14}, Case{108, 108, 0.1f, 15},
                         Case{101, 101, 0.0f, 0}, Case{2, 2, 1.0f, 1}}) {
        EXPECT_EQ(KSN_TextureGrabFeatherRadius(c.W, c.H, c.Feather), c.Radius) << c.W << " x " << c.H;
    }
}

// ============================================================================
// [SECTION] Whole-map bleeding
// ============================================================================

// 5 x 5 texels, only the centre covered, coloured (9, 8, 7) with mask 200;
// the rest (1, 1, 1) with mask 5.
struct TBleedMap {
    // Coverage and mask have one byte per texel, colour three. Texel 12 is row 2, column 2, so its
    // colour starts at byte 36.
    std::vector<unsigned char> Coverage = std::vector<unsigned char>(25, 0);
    std::vector<unsigned char> Rgb = std::vector<unsigned char>(75, 1);
    std::vector<unsigned char> Mask = std::vector<unsigned char>(25, 5);
    TBleedMap()
    {
        Coverage[12] = 255;
        Rgb[36] = 9, Rgb[37] = 8, Rgb[38] = 7;
        Mask[12] = 200;
    }
    // Counts a texel just when it has both the red and the mask of the centre, so colour and mask
    // have to be bled together.
    int Taken() const
    {
        int n = 0;
        for (int i = 0; i < 25; ++i) n += i != 12 && Rgb[i * 3] == 9 && Mask[i] == 200;
        return n;
    }
};

TEST(WholeMapBleed, RadiiDecideWhichTexelsTakeTheColour)
{
    struct Case {
        const char* Why;
        float Inner, Outer;
        int Taken;
        bool DirectNeighboursKept;
    };
    // Texels whose distance is not above the inner radius keep their colour, which spares the four
    // at distance 1. An outer radius of 1 still reaches the diagonal neighbours at distance 1.41,
    // giving 8. An outer radius of 16 covers the whole map.
    for (const Case c : {Case{"inner 0, outer 16: all 24", 0, 16, 24, false},
                         Case{"inner 1 keeps the 4 direct neighbours", 1, 16, 20, true},
                         Case{"outer 0 changes nothing", 0, 0, 0, true},
                         Case{"outer 1: the 8 around", 0, 1, 8, false},
                         Case{"outer 0.5 rounds up to 1", 0, 0.5f, 8, false},
                         Case{"outer 0.49 rounds down to 0", 0, 0.49f, 0, true}}) {
        SCOPED_TRACE(c.Why);
        TBleedMap m;
        EXPECT_TRUE(BleedRGBMapBasedOnOverdrawBuffer(m.Coverage.data(), m.Rgb.data(), m.Mask.data(), 5, 5, c.Inner,
                                                     c.Outer, false));
        EXPECT_EQ(m.Taken(), c.Taken);
        // Texel 7 is row 1, column 2, directly next to the centre, and stands for the four direct
        // neighbours.
        EXPECT_EQ(m.Rgb[7 * 3] == 1, c.DirectNeighboursKept);
        EXPECT_EQ(m.Rgb[12 * 3], 9) << "the covered texel stays";
    }
    // Only the channels given change.
    TBleedMap m;
    // A null colour map or a null mask is allowed and means that channel is left alone.
    EXPECT_TRUE(BleedRGBMapBasedOnOverdrawBuffer(m.Coverage.data(), nullptr, m.Mask.data(), 5, 5, 0, 16, false));
    EXPECT_EQ(m.Rgb, TBleedMap().Rgb);
    EXPECT_EQ(m.Mask[0], 200);
}

TEST(WholeMapBleed, EqualDistancesTakeTheSmallerRowThenColumn)
{
    // 3 x 3: covered texels at (row 0, col 1) colour 10, (row 1, col 0) colour 20,
    // (row 1, col 2) colour 30 and (row 2, col 1) colour 40; the centre is one
    // away from all four and takes row 0's; (2, 0) is one away from (1, 0) and
    // (2, 1), of which row 1 wins; (2, 2) takes (1, 2) over (2, 1).
    std::vector<unsigned char> coverage(9, 0), rgb(27, 0);
    // Each pair is a texel index, row x 3 + column, and its red value. Different values make the
    // winner of a tie readable from the result.
    const std::pair<int, int> covered[] = {{1, 10}, {3, 20}, {5, 30}, {7, 40}};
    for (auto [i, v] : covered) {
        coverage[size_t(i)] = 255;
        rgb[size_t(i) * 3] = static_cast<unsigned char>(v);
    }
    ASSERT_TRUE(BleedRGBMapBasedOnOverdrawBuffer(coverage.data(), rgb.data(), nullptr, 3, 3, 0, 4, false));
    EXPECT_EQ(rgb[4 * 3], 10);
    EXPECT_EQ(rgb[6 * 3], 20);
    EXPECT_EQ(rgb[8 * 3], 30);
    EXPECT_EQ(rgb[0 * 3], 10) << "(0, 1) and (1, 0) tie; row 0 wins";
}

TEST(WholeMapBleed, EscIsAskedEveryThousandAndFirstStep)
{
    // Esc is read at each progress step; the hook counts the questions.
    static int asked = 0;
    // The hook has no capture, so the counter has to be static. It answers yes for Esc alone and
    // counts just those questions.
    OSKeyHeldRightNowHook = [](TOSKeyNow key) {
        asked += key == TOSKeyNow::Esc;
        return key == TOSKeyNow::Esc;
    };
    TBleedMap m;
    asked = 0;
    // Outer 16 covers the whole 5 x 5 map: 25 steps a texel, 600 in all: no progress step.
    EXPECT_TRUE(BleedRGBMapBasedOnOverdrawBuffer(m.Coverage.data(), m.Rgb.data(), m.Mask.data(), 5, 5, 0, 16, true));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(m.Taken(), 24);
    // 40 x 1 with outer 40: 40 steps a texel; the 26th uncovered texel takes steps 1001..1040.
    std::vector<unsigned char> coverage(40, 0), rgb(120, 1);
    coverage[0] = 255;
    rgb[0] = 9;
    // False means interrupted. The 25 texels finished before that keep their new colour: the
    // function does not roll back, which is left to the caller's undo.
    EXPECT_FALSE(BleedRGBMapBasedOnOverdrawBuffer(coverage.data(), rgb.data(), nullptr, 40, 1, 0, 40, true));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(rgb[25 * 3], 9) << "texels before the step are written";
    EXPECT_EQ(rgb[26 * 3], 1) << "the rest are not";
    // Without escaping it runs through and never asks.
    EXPECT_TRUE(BleedRGBMapBasedOnOverdrawBuffer(coverage.data(), rgb.data(), nullptr, 40, 1, 0, 40, false));
    EXPECT_EQ(rgb[39 * 3], 9);
    EXPECT_EQ(asked, 1);
    // These are plain tests without a fixture to clean up after them. A hook left behind would
    // report Esc as held to later tests.
    OSKeyHeldRightNowHook = nullptr;
}

class BleedButtonTest : public SpecialPaintTest {
protected:
    // The keyboard is the test's: nothing is held unless a case says so.
    void SetUp() override
    {
        SpecialPaintTest::SetUp();
        OSKeyHeldRightNowHook = [](TOSKeyNow) { return false; };
    }
    // Creates a black map whose texel 0 is marked as covered and has red 77; the remaining texels
    // are uncovered. A texel that was bled can thus be recognised by red 77. The highlighted flag
    // decides whether the button works on the map.
    TQORMaterialMapSource* AddMap(int size, bool highlighted)
    {
        const float grey[3] = {0.0f, 0.0f, 0.0f};
        TQORMaterialMapSource* map = Project->CreateMapSource();
        map->Initialize(size, size, const_cast<float*>(grey));
        map->GetOverdrawMap().SetDimensions(size, size, 1);
        map->GetOverdrawMap().ClearToValue(0);
        map->GetOverdrawMap().GetPixels()[0] = 255;
        map->GetPixels()[0] = 77;
        map->multiSelected = highlighted;
        return map;
    }
    // Rebuilds the panel, finds the button and calls its callback with the button as the event's
    // owner, which is how the callback gets to its brush.
    bool Press(TKSN_BleedBrush* brush)
    {
        Build(brush);
        TKSN_Parameter* button = Named(brush, "Bleed Highlighted Maps");
        EXPECT_NE(button, nullptr);
        TQOREvent event(nullptr, 0, 0);
        event.SetOwner(button);
        return TKSN_BleedBrush::FixHighlightedMaps(&event);
    }
    // Walks the project's real undo list. Tests compare the count before and after an action.
    static int UndoNodes()
    {
        int n = 0;
        for (TKSN_Undo_Node* node = Project->UndoList; node; node = node->Next) ++n;
        return n;
    }
};

TEST_F(BleedButtonTest, BleedsEachHighlightedMapWithAnUndoStep)
{
    auto* brush = Make<TKSN_BleedBrush>();
    Build(brush);
    EXPECT_EQ(PanelNames(brush), (std::vector<std::string>{"Size", "Strength", "Hardness", "Spacing", "", "Inner Radius",
                                                            "Outer Radius", "Bleed RGB Channels", "Bleed Alpha Mask",
                                                            "Bleed Highlighted Maps"}));
    // No highlighted map.
    AddMap(8, false);
    Log.clear();
    // True means the event was handled, not that a map was bled; the warning carries the result.
    EXPECT_TRUE(Press(brush));
    EXPECT_EQ(CountOf("warn Please highlight at least one map in the map manager."), 1);
    // Two highlighted maps: both bled, one undo step each.
    TQORMaterialMapSource* a = AddMap(8, true);
    TQORMaterialMapSource* b = AddMap(8, true);
    const int before = UndoNodes();
    Log.clear();
    EXPECT_TRUE(Press(brush));
    EXPECT_EQ(CountOf("print Bled the texture seams for 2 maps"), 1);
    // Steps are made per map and not per press, so undoing a press on two maps takes two undos,
    // the last map first.
    EXPECT_EQ(UndoNodes(), before + 2);
    EXPECT_EQ(a->GetPixels()[3], 77);
    // The far corner is 7 columns and 7 rows from texel 0.
    EXPECT_EQ(b->GetPixels()[(8 * 8 - 1) * 3], 77) << "the outer radius 16 reaches the far corner";
    Project->Undo();
    EXPECT_EQ(b->GetPixels()[3], 0) << "the newest step restores the second map";
    EXPECT_EQ(a->GetPixels()[3], 77);
    Project->Undo();
    EXPECT_EQ(a->GetPixels()[3], 0);

    // An event that is not a bleed brush's parameter.
    auto* other = Make<TKSN_FloodFillBrush>();
    Build(other);
    TQOREvent event(nullptr, 0, 0);
    event.SetOwner((*other->Parameters)[other->Parameters->Count() - 1]);
    EXPECT_FALSE(TKSN_BleedBrush::FixHighlightedMaps(&event));
}

TEST_F(BleedButtonTest, EscAbortsAndOneUndoRestoresTheInterruptedMap)
{
    // Outer radius 16 on 64 x 64: texels 1 to 3 of row 0 are bled before
    // the first progress step asks for Esc.
    auto* brush = Make<TKSN_BleedBrush>();
    TQORMaterialMapSource* map = AddMap(64, true);
    // A copy taken before the press, needed to show first that the map did change and then that
    // one undo brings back every byte.
    const std::vector<unsigned char> original(map->GetPixels(), map->GetPixels() + 64 * 64 * 3);
    OSKeyHeldRightNowHook = [](TOSKeyNow key) { return key == TOSKeyNow::Esc; };
    const int before = UndoNodes();
    Log.clear();
    EXPECT_TRUE(Press(brush));
    OSKeyHeldRightNowHook = nullptr;
    EXPECT_EQ(CountOf("warn Operation aborted by the user"), 1);
    // The step exists although the bleed was aborted. Without it the texels already written could
    // not be undone.
    EXPECT_EQ(UndoNodes(), before + 1);
    // At 64 x 64 a texel's search window is cut at the map's edge: texel 1 takes 18 x 17 = 306
    // steps, texel 2 takes 323 and texel 3 takes 340, 969 in all. Texel 4 needs 357 more and
    // passes 1000, where Esc is asked, so it stays black.
    EXPECT_EQ(map->GetPixels()[3 * 3], 77) << "texels before the abort stay bled";
    EXPECT_EQ(map->GetPixels()[4 * 3], 0) << "the rest are not";
    EXPECT_NE(std::vector<unsigned char>(map->GetPixels(), map->GetPixels() + 64 * 64 * 3), original);
    Project->Undo();
    EXPECT_EQ(std::vector<unsigned char>(map->GetPixels(), map->GetPixels() + 64 * 64 * 3), original);
}

TEST_F(BleedButtonTest, BleedsTheFirstLayerWhenNoneIsCurrentAndAnInterruptedMapIsReportedChanged)
{
    auto* brush = Make<TKSN_BleedBrush>();
    TQORMaterialMapSource* map = AddMap(64, true);
    TKSN_LayerDefinition* layer = Project->MapLayers->CreateNewLayer();
    ASSERT_NE(layer, nullptr);
    // Leaves the project with a layer but no current one; the button has to choose a layer itself.
    Project->MapLayers->GetRootLayerGroup()->SetCurrentLayer(nullptr);
    TQORMaterialMapSource* layerMap = map->GetMapLayer(layer, true);
    ASSERT_NE(layerMap, nullptr);
    layerMap->GetPixels()[0] = 77;
    const std::vector<unsigned char> base(map->GetPixels(), map->GetPixels() + 64 * 64 * 3);
    map->ResolveLayers(false);
    // Nothing may be stale before the press, otherwise the check at the end would prove nothing.
    ASSERT_TRUE(map->GetStaleBlocks().empty());

    // Esc at the first progress step: the layer map keeps what was bled and
    // the map is stale, so the composite shows it.
    OSKeyHeldRightNowHook = [](TOSKeyNow key) { return key == TOSKeyNow::Esc; };
    Log.clear();
    EXPECT_TRUE(Press(brush));
    OSKeyHeldRightNowHook = [](TOSKeyNow) { return false; };
    EXPECT_EQ(CountOf("warn Operation aborted by the user"), 1);
    EXPECT_EQ(Project->MapLayers->GetRootLayerGroup()->GetCurrentLayerID(), layer->GetID()) << "the first layer became current";
    // The coverage was set on the base map, the colour on the layer's own map: the bleed reads the
    // first and writes the second.
    EXPECT_EQ(layerMap->GetPixels()[3 * 3], 77) << "the layer map is bled, not the map under it";
    EXPECT_FALSE(map->GetStaleBlocks().empty()) << "the interrupted map is reported changed";
}

// The button writes the current layer as the stroke does, and a locked or
// hidden layer refuses it as it refuses the stroke: the layer's image stays
// and no step is made. The button bled it.
TEST_F(BleedButtonTest, ALockedOrHiddenLayerRefusesTheButton)
{
    auto* brush = Make<TKSN_BleedBrush>();
    TQORMaterialMapSource* map = AddMap(64, true);
    TKSN_LayerDefinition* layer = Project->MapLayers->CreateNewLayer();
    ASSERT_NE(layer, nullptr);
    layer->SetName("%s", "Top");
    TQORMaterialMapSource* layerMap = map->GetMapLayer(layer, true);
    ASSERT_NE(layerMap, nullptr);
    layerMap->GetPixels()[0] = 77;
    const std::vector<unsigned char> before(layerMap->GetPixels(), layerMap->GetPixels() + 64 * 64 * 3);
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "locked" : "hidden");
        // Both flags are cleared first, so each round tests exactly one reason for the refusal.
        layer->Unlock();
        layer->Unhide();
        locked ? layer->Lock() : layer->Hide();
        Log.clear();
        // A refused layer still counts as a handled event, so the result stays true and the
        // warning names the layer and the reason.
        EXPECT_TRUE(Press(brush));
        EXPECT_EQ(CountOf(std::string("warn The image map layer 'Top' is ") + (locked ? "locked" : "hidden")), 1);
        EXPECT_EQ(std::vector<unsigned char>(layerMap->GetPixels(), layerMap->GetPixels() + 64 * 64 * 3), before);
        EXPECT_EQ(UndoNodes(), 0) << "no step";
    }
}

// A stroke of the bleed brush over two quads side by side whose UV islands
// leave a gap between them (a seam): u 0..0.375 and 0.625..1, v 0..0.75, on
// a 32 x 32 map whose island texels are coloured by position and whose
// other texels are black. The coverage picture is 255 inside the islands.
class BleedStrokeTest : public SpecialPaintTest {
protected:
    // The texture size the numbers rest on: u 0.375 x 32 = 12, u 0.625 x 32 = 20 and v 0.75 x 32 =
    // 24 fall on whole texels, so the island edges cut through none.
    static constexpr int N = 32;
    TKSN_Mesh* Mesh = nullptr;
    TQORMaterialMapSource* Map = nullptr;
    TKSN_BleedBrush* Brush = nullptr;
    std::unique_ptr<TThreadCruncher> One, Eight;

    void SetUp() override
    {
        SpecialPaintTest::SetUp();
        QORMath_InitializeLookupTables();
        ThreadCruncher_Initialize();
        One = std::make_unique<TThreadCruncher>(1);
        Eight = std::make_unique<TThreadCruncher>(8);
        Project->EffectiveCullingMethod = 0;
        Project->PaintColor = true;
        // With an identity matrix the vertices' x and y are already normalised view positions.
        float* m = KSN_GetViewportMatrix(View());
        for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
        SizeView(200, 200);
        // The whole overlay is painted at full strength, so the brush's own shape has no influence
        // on which texels are bled.
        Project->PaintOverlay.ClearToValue(255);
        Brush = Make<TKSN_BleedBrush>();
    }
    void TearDown() override
    {
        // The options hold a pointer to one of the pools, so they are reset before the pools are
        // destroyed.
        TouchupApplyOptions = {};
        One.reset();
        Eight.reset();
        SpecialPaintTest::TearDown();
    }
    // The two islands in texels: columns 0..11 and 20..31, rows 0..23. It hides the base fixture's
    // overlay function of the same name. The coverage map, the start colours and the expected
    // result are all built from it.
    static bool Covered(int c, int r) { return r < 24 && (c < 12 || c >= 20); }

    // Each call makes a new object and map and points Mesh and Map at them, so every run starts
    // from an unpainted seam.
    void MakeSeam()
    {
        TKSN_Object* object = Project->CreateNewObject();
        object->Mesh.reset(new TKSN_Mesh(object));
        Mesh = object->Mesh.get();
        Mesh->Create(8, 8, 8, 2);
        // Inside the view with room to spare: the texels just past an
        // island's edge lie on the overlay too.
        const float xs[2][2] = {{-0.8f, 0.0f}, {0.0f, 0.8f}}, us[2][2] = {{0.0f, 0.375f}, {0.625f, 1.0f}};
        for (int q = 0; q < 2; ++q)
            for (int k = 0; k < 4; ++k) {
                const int v = q * 4 + k;
                // The corners run counter-clockwise from the lower left: 0 lower left, 1 lower
                // right, 2 upper right, 3 upper left.
                const bool right = k == 1 || k == 2, top = k >= 2;
                Mesh->baseVertices[3 * v] = xs[q][right];
                Mesh->baseVertices[3 * v + 1] = top ? 0.8f : -0.8f;
                Mesh->baseVertices[3 * v + 2] = 0.0f;
                Mesh->tVertices[2 * v] = us[q][right];
                Mesh->tVertices[2 * v + 1] = top ? 0.75f : 0.0f;
            }
        Mesh->CopyBaseVerticesToResolvedVertices();
        for (int q = 0; q < 2; ++q) {
            TQORPolygon& p = Mesh->Polygons[q];
            p.SetCount(4);
            // Positions and texture coordinates share their index, as both arrays were filled with
            // the same v above. The quads do not share vertices, which is what allows the gap in
            // UV space while they touch in the view.
            for (int k = 0; k < 4; ++k) p.Points[k].V = p.Points[k].VT = q * 4 + k;
            p.Material = 0;
        }
        TQORMaterial* skin = KSN_NewMaterial("Skin");
        Mesh->Materials->AddItem(skin);
        const float black[3] = {0.0f, 0.0f, 0.0f};
        Map = Project->CreateMapSource();
        Map->Initialize(N, N, const_cast<float*>(black));
        Project->AssignMapToMaterialChannel(Mesh, Map, skin, "Color");
        for (TQORMaterialMap* binding : *Mesh->MaterialMaps) binding->RelevantToPainting = true;
        Mesh->BuildOctree();
        Map->GetOverdrawMap().SetDimensions(N, N, 1);
        unsigned char* rgb = Map->GetPixels();
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) {
                Map->GetOverdrawMap().GetPixels()[r * N + c] = Covered(c, r) ? 255 : 0;
                if (!Covered(c, r)) continue;
                // Red gives the source column and green the source row, so a wrong result shows
                // where it was taken from. The largest value, 31 x 7 = 217, still fits a byte.
                rgb[(r * N + c) * 3] = static_cast<unsigned char>(c * 7);
                rgb[(r * N + c) * 3 + 1] = static_cast<unsigned char>(r * 7);
                rgb[(r * N + c) * 3 + 2] = 99;
            }
    }
    std::vector<unsigned char> Pixels() const { return {Map->GetPixels(), Map->GetPixels() + N * N * 3}; }
    // The texels that differ, as " (column, row) red/expected red".
    static std::string Differences(const std::vector<unsigned char>& got, const std::vector<unsigned char>& want)
    {
        // Equal maps give an empty text, so comparing with "" makes a failing test list the texels
        // that differ.
        std::ostringstream out;
        for (int i = 0; i < N * N; ++i)
            if (!std::equal(got.begin() + i * 3, got.begin() + i * 3 + 3, want.begin() + i * 3))
                out << " (" << i % N << ", " << i / N << ") " << int(got[size_t(i) * 3]) << "," << int(got[size_t(i) * 3 + 1])
                    << "/" << int(want[size_t(i) * 3]) << "," << int(want[size_t(i) * 3 + 1]);
        return out.str();
    }
    // Applies a stroke without mouse events. The stroke box is set to the whole view by hand, and
    // BeforePaint and AfterPaint enclose the paint so that a single undo takes it back.
    void Stroke()
    {
        Brush->StrokeBox[0] = Brush->StrokeBox[1] = -1.0f;
        Brush->StrokeBox[2] = Brush->StrokeBox[3] = 1.0f;
        Project->BeforePaint("Bleed");
        Brush->ApplyPaint(Mesh, View());
        Project->AfterPaint();
    }
    // What the rule leaves: an uncovered texel whose nearest covered texel
    // (smaller row, then column, on a tie) lies at a squared distance above
    // inner² and below min(outer, 2)² takes its colour.
    std::vector<unsigned char> Expected(const std::vector<unsigned char>& before, int inner, int outer) const
    {
        std::vector<unsigned char> out = before;
        // The squared limit: an outer radius of 16 gives 4 and one of 1 gives 1. The comparison
        // below is strict, so squared distances 1 and 2 pass for 16 and none for 1.
        const int accept = outer < 2 ? outer * outer : 4;
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) {
                if (Covered(c, r)) continue;
                int best = 1 << 30, at = -1;
                for (int rr = std::max(0, r - 2); rr <= std::min(N - 1, r + 2); ++rr)
                    for (int cc = std::max(0, c - 2); cc <= std::min(N - 1, c + 2); ++cc) {
                        const int d = (rr - r) * (rr - r) + (cc - c) * (cc - c);
                        // Rows and columns are scanned upwards and just a strictly smaller
                        // distance replaces the best, which gives a tie to the smaller row, then
                        // column.
                        if (Covered(cc, rr) && d < best) best = d, at = rr * N + cc;
                    }
                // Texel (12, 5) has (11, 5) at squared distance 1 and takes its red, 77. Texel
                // (12, 24) lies diagonally off the island's corner (11, 23) at squared distance 2;
                // with an inner radius of 1, it and (19, 24) are the only ones that change.
                if (at >= 0 && best < accept && best > inner * inner)
                    std::copy(before.begin() + at * 3, before.begin() + at * 3 + 3, out.begin() + (r * N + c) * 3);
            }
        return out;
    }
};

TEST_F(BleedStrokeTest, SeamTexelsTakeTheNearestIslandColour)
{
    struct Case {
        const char* Why;
        int Inner, Outer;
    };
    for (const Case c : {Case{"inner 0, outer 16: distances 1 and 2", 0, 16}, Case{"inner 1: distance 2 only", 1, 16},
                         Case{"outer 1 changes nothing", 0, 1}}) {
        SCOPED_TRACE(c.Why);
        Brush->InnerRadius = c.Inner;
        Brush->OuterRadius = c.Outer;
        std::vector<std::vector<unsigned char>> results;
        // The same stroke runs on one thread and on eight, each time on a fresh seam. Both must
        // match the rule and each other, so the split into threads may not influence which
        // neighbour wins.
        for (TThreadCruncher* pool : {One.get(), Eight.get()}) {
            MakeSeam();
            const std::vector<unsigned char> before = Pixels();
            TouchupApplyOptions.Pool = pool;
            Stroke();
            results.push_back(Pixels());
            EXPECT_EQ(Differences(results.back(), Expected(before, c.Inner, c.Outer)), "");
            EXPECT_EQ(results.back() != before, c.Outer > 1) << "only outer 1 leaves the seam alone";
            Project->Undo();
            EXPECT_EQ(Pixels(), before) << "one undo restores every byte";
        }
        EXPECT_EQ(results[0], results[1]) << "1 and 8 threads";
    }
}

// ============================================================================
// [SECTION] Projection snapshots
// ============================================================================

class SnapshotTest : public SpecialPaintTest {
protected:
    void SetUp() override
    {
        SpecialPaintTest::SetUp();
        // wxImage can read a PNG just when its handler is registered.
        wxInitAllImageHandlers();
        // Scripted answers the file dialogs from its Choices and records message boxes, so no
        // window opens. It is a member of this fixture, which is why TearDown puts the base
        // fixture's provider back before it is destroyed.
        OS.SetDialogProvider(&Scripted);
        Folder = Root / "snapshots";
        fs::create_directories(Folder);
        ProjectionMultiplier = 1.0f;
    }
    void TearDown() override
    {
        ProjectionMultiplier = 1.0f;
        OS.SetDialogProvider(&Provider);
        SpecialPaintTest::TearDown();
    }
    static std::vector<std::string> Lines(const fs::path& file)
    {
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Command 0 takes a snapshot and 1 reloads one. The answer for the file dialog has to be in
    // Scripted.Choices before the call, because the dialog is asked during it.
    bool Command(TKSN_ProjectionBrush* brush, int command)
    {
        Build(brush);
        TKSN_Parameter* button = Named(brush, command == 0 ? "Take Snapshot" : "Reload Snapshot");
        EXPECT_NE(button, nullptr);
        TQOREvent event(nullptr, 0, command);
        event.SetOwner(button);
        return TKSN_ProjectionBrush::CommandCB(&event);
    }
    // The texts of the message boxes shown so far; a test clears Scripted.Boxes to count from a
    // later point.
    std::vector<std::string> Errors() const
    {
        std::vector<std::string> out;
        for (const auto& box : Scripted.Boxes) out.push_back(box.Text);
        return out;
    }
    TScriptedProvider Scripted;
    fs::path Folder;
};

TEST_F(SnapshotTest, SnapshotWritesThePngAndItsInfoAndReloadRestoresTheCamera)
{
    auto* brush = Make<TKSN_ProjectionBrush>();
    SizeView(801, 600);
    // Scales the written image, not the viewport: 801 x 2.5 = 2002.5 is cut to 2002, and 600 x 2.5
    // = 1500.
    ProjectionMultiplier = 2.5f;
    Scripted.Choices.push_back((Folder / "view.jpg").string());
    Command(brush, 0);
    const fs::path image = Folder / "view.PNG", info = Folder / "view.PNG.info";
    ASSERT_TRUE(fs::exists(image));
    ASSERT_TRUE(fs::exists(info));
    EXPECT_FALSE(fs::exists(Folder / "view.jpg"));
    wxImage saved;
    ASSERT_TRUE(saved.LoadFile(image.string(), wxBITMAP_TYPE_PNG));
    EXPECT_EQ(saved.GetWidth(), 2002);
    EXPECT_EQ(saved.GetHeight(), 1500);
    ASSERT_TRUE(saved.HasAlpha());
    // The four corner pixels are written as opaque black. The reload below makes exactly these
    // transparent in the brush image, while the file keeps its alpha of 255.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {2001, 0}, {0, 1499}, {2001, 1499}}) {
        EXPECT_EQ(saved.GetRed(x, y) + saved.GetGreen(x, y) + saved.GetBlue(x, y), 0) << x << "," << y;
        EXPECT_EQ(saved.GetAlpha(x, y), 255);
    }
    const auto lines = Lines(info);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "viewport\t" + std::to_string(View()->index));
    EXPECT_EQ(lines[1], "{");
    for (size_t i = 2; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].substr(0, 1), "\t") << lines[i];
    EXPECT_EQ(lines.back(), "}");

    // Move the camera, reload: camera back, corners transparent, the hint once.
    ProjectionMultiplier = 1.0f;
    const float lookAt = View()->LookAt[0];
    // The camera is moved away first, so that finding the old value after the reload proves it
    // came from the info file.
    View()->LookAt[0] = lookAt + 3.0f;
    Scripted.Choices.push_back(image.string());
    Log.clear();
    Command(brush, 1);
    EXPECT_FLOAT_EQ(View()->LookAt[0], lookAt);
    TKSN_TextureBrushImage* loaded = Project->GetCurrentTextureBrushImage();
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetBytesPerPixel(), 4);
    EXPECT_EQ(loaded->GetWidth(), 2002);
    EXPECT_EQ(loaded->GetPixels()[3], 0);
    // Index 1500 x 2002 - 1 is the last pixel, the corner opposite to the first.
    EXPECT_EQ(loaded->GetPixels()[(size_t(1500) * 2002 - 1) * 4 + 3], 0);
    EXPECT_EQ(loaded->GetPixels()[(size_t(1) * 2002 + 1) * 4 + 3], saved.GetAlpha(1, 1)) << "only the corners";
    EXPECT_EQ(loaded->GetPixels()[1 * 4 + 3], saved.GetAlpha(1, 0)) << "only the corners";
    EXPECT_EQ(CountOf("warn " + std::string(Lang.GetText(1673))), 1);
    // The dialog proposes the name of the snapshot written before, with its changed extension.
    EXPECT_EQ(Scripted.FileRequests.back().DefaultName, "view.PNG");

    // A missing .info keeps the camera; the hint is not repeated.
    fs::remove(info);
    View()->LookAt[0] = lookAt + 5.0f;
    Scripted.Choices.push_back(image.string());
    Log.clear();
    Command(brush, 1);
    EXPECT_FLOAT_EQ(View()->LookAt[0], lookAt + 5.0f);
    EXPECT_EQ(CountOf("warn " + std::string(Lang.GetText(1673))), 0);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(SnapshotTest, UnwritableFolderAndUnreadableImageChangeNothing)
{
    auto* brush = Make<TKSN_ProjectionBrush>();
    SizeView(64, 48);
    // A folder that does not exist cannot take the image: its error, no .info.
    const fs::path missing = Folder / "missing" / "view.png";
    Scripted.Choices.push_back(missing.string());
    Command(brush, 0);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find((Folder / "missing" / "view.PNG").string()), std::string::npos) << Errors()[0];
    EXPECT_FALSE(fs::exists(Folder / "missing" / "view.PNG.info"));

    // A good snapshot loaded, then an unreadable one: brush, corners and camera stay.
    Scripted.Choices.push_back((Folder / "good.png").string());
    Command(brush, 0);
    Scripted.Choices.push_back((Folder / "good.PNG").string());
    Command(brush, 1);
    TKSN_TextureBrushImage* loaded = Project->GetCurrentTextureBrushImage();
    ASSERT_NE(loaded, nullptr);
    // A copy, not the pointer, since a failed load that replaced or altered the image would
    // otherwise be compared with itself.
    const std::vector<unsigned char> pixels(loaded->GetPixels(), loaded->GetPixels() + 64 * 48 * 4);
    { std::ofstream(Folder / "broken.PNG") << "not an image"; }
    // The info file is well formed and holds another camera. If the camera were applied before the
    // image had been read, LookAt would change and the last check would catch it.
    std::ofstream(Folder / "broken.PNG.info") << "viewport\t0\n{\n\tLookAt\t9 9 9\n}\n";
    const float lookAt = View()->LookAt[0];
    Scripted.Boxes.clear();
    Scripted.Choices.push_back((Folder / "broken.PNG").string());
    Command(brush, 1);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find((Folder / "broken.PNG").string()), std::string::npos) << Errors()[0];
    loaded = Project->GetCurrentTextureBrushImage();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(loaded->GetPixels(), loaded->GetPixels() + 64 * 48 * 4), pixels);
    EXPECT_FLOAT_EQ(View()->LookAt[0], lookAt);

    // "Include Lighting" warns once while it is the last message.
    IncludeLightingInOverlay = true;
    Log.clear();
    // Two snapshots in a row, one warning: the second finds its text still the last message and
    // does not repeat it, but writes its file all the same.
    for (const char* name : {"lit1.png", "lit2.png"}) {
        Scripted.Choices.push_back((Folder / name).string());
        Command(brush, 0);
    }
    IncludeLightingInOverlay = false;
    EXPECT_EQ(CountOf("warn " + std::string(Lang.GetText(1644))), 1);
    EXPECT_TRUE(fs::exists(Folder / "lit2.PNG"));

    // Cancel in either dialog: nothing happens.
    Scripted.Boxes.clear();
    // Scripted has no choice left at this point, which stands for a cancelled dialog.
    Command(brush, 0);
    Command(brush, 1);
    EXPECT_TRUE(Errors().empty());
}

} // namespace
