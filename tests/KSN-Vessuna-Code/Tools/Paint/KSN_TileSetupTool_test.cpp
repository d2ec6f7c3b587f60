// The brush tile set-up tool on a real project and its viewports: the
// buttons with their undo steps (kind 1008, "Tiling Setup"), the mapping-
// style list through the list protocol and the event queue, the drags and
// the mode radio, the panel's "Repeat" field.
#include "KSN_ProjectEditTestSupport.h"
#include "../../Scene/KSN_SubDTestSupport.h"

#include "KSN_Parameter.h"
#include "KSN_ToolKinds.h"
#include "KSN_Undo.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ksn_edit_test;

// The callbacks installed in SetUp are lambdas that capture nothing, so they need a place outside
// the fixture to write to. The vectors outlive a test, which is why SetUp empties them before the
// callbacks go in.
std::vector<std::string> Hints, Warnings;

// Puts a fresh tile tool into the application over a fixed-plane tiling and a 400 x 200 viewport
// at zoom 3. Those figures run through the expected values: the screen is 2 * 3 = 6 units wide
// and, with the aspect 200 / 400 = 0.5, 3 units high. Unequal factors let a forgotten aspect or a
// swapped width and height show up as a wrong number.
class TileToolTest : public ProjectEditFixture {
protected:
    void SetUp() override
    {
        ProjectEditFixture::SetUp();
        Hints.clear();
        Warnings.clear();
        OS.AssignOnPrintHint([](char* text) { Hints.emplace_back(text); });
        OS.AssignOnWarningMessage([](char* text) { Warnings.emplace_back(text); });
        OS.AssignOnWarningMessageNoRepeatFailed([](char* text) { Warnings.emplace_back(text); });
        Tool = std::make_unique<TKSN_TileSetupTool>();
        App->tileSetupTool = Tool.get();
        // Tiling on: a brush image with "Tile Brush Image".
        Project->BrushImageLoaded = true;
        Project->TileBrushTexture = true;
        Project->BrushTilingStyle = 1;
        View()->Resize(0, 0, 400, 200);
        View()->SetZoom(3.0f);
        const float min[3] = {-1, -1, -1}, max[3] = {1, 1, 1};
        View()->SetupMatrix(min, max);
        Project->SetCurrentViewportIndex(0);
        // Comes last so that steps left by the set-up do not count: the tests expect UndoCount()
        // to start at 0.
        Project->EmptyUndoStack();
    }
    void TearDown() override
    {
        OS.AssignOnPrintHint(nullptr);
        OS.AssignOnWarningMessage(nullptr);
        OS.AssignOnWarningMessageNoRepeatFailed(nullptr);
        // The application holds plain pointers to the tool, so they are cleared before
        // Tool.reset() destroys it. The other order would leave them dangling while the base
        // fixture tears down.
        App->tileSetupTool = nullptr;
        App->currentTool = nullptr;
        Tool.reset();
        ProjectEditFixture::TearDown();
    }
    static TKSN_Viewport* View() { return App->viewports[0]; }
    // Stands in for a button press: the button's id is the event's command, and the result is the
    // callback's answer. False means refused, as for a selection command without a selection; an
    // id that no button has still gives true.
    static bool Command(int id)
    {
        TQOREvent event(nullptr, 0, id);
        return TKSN_TileSetupTool::CommandCB(&event);
    }
    static int UndoCount()
    {
        int n = 0;
        for (TKSN_Undo_Node* node = Project->UndoList; node; node = node->Next) ++n;
        return n;
    }
    static TKSN_Undo_Node* LastUndo() { return Project->UndoList ? Project->UndoList->GetLast() : nullptr; }
    static std::vector<float> Rotation()
    {
        return std::vector<float>(Project->TileRotationMatrix, Project->TileRotationMatrix + 16);
    }
    static std::vector<float> Centre() { return std::vector<float>(Project->TileCentre, Project->TileCentre + 3); }
    // A selected quad with the given corners (counter-clockwise seen from its front).
    TKSN_Mesh* SelectedQuad(const std::vector<std::array<float, 3>>& corners)
    {
        TKSN_Mesh* mesh = AddMesh("Quad", SubDTest::MakeMesh(corners, {}, {{{0, 1, 2, 3}, {}}}));
        for (int v = 0; v < 4; ++v) mesh->VertexInfo[v].Select = 1.0f;
        mesh->OnSelectionChanged();
        App->selectionType = eSelectionType_Vertex;
        return mesh;
    }
    // Searches the tool's own list without descending into the children of an entry, and gives
    // null when nothing matches. The panel has to be filled by UpdateAllParameters() first.
    TKSN_Parameter* Named(const std::string& name)
    {
        for (TKSN_Parameter* p : *Tool->Parameters)
            if (name == p->GetName()) return p;
        return nullptr;
    }
    static void ExpectMatrix(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance)
    {
        // A failed ASSERT leaves this helper but not the calling test; here it keeps the loop from
        // reading past a shorter vector.
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
    }

    std::unique_ptr<TKSN_TileSetupTool> Tool;
};

TEST_F(TileToolTest, FrameToViewportIsOneUndoStepThatUndoRestores)
{
    const float rotation[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    View()->SetRotationMatrix(rotation);
    const float lookAt[3] = {0.5f, -1.0f, 2.0f};
    View()->SetLookAtForLoadingOnly(lookAt);
    Project->TileCentre[0] = 7.0f;
    Project->SetTileWidth(5.0f);
    Project->SetTileHeight(4.0f);
    Project->BrushTilingStyle = 2;
    const std::vector<float> before = Rotation();

    ASSERT_TRUE(Command(7));
    EXPECT_FLOAT_EQ(Project->TileWidth, 2.0f * 3.0f);
    EXPECT_FLOAT_EQ(Project->TileHeight, 2.0f * 3.0f * 0.5f);
    EXPECT_EQ(Rotation(), std::vector<float>(rotation, rotation + 16));
    EXPECT_EQ(Centre(), std::vector<float>(View()->LookAt, View()->LookAt + 3));
    ASSERT_EQ(UndoCount(), 1);
    EXPECT_EQ(LastUndo()->Kind, KSN_UNDO_TILING);
    EXPECT_STREQ(LastUndo()->Message, "Tiling Setup");

    Project->BrushTilingStyle = 3;   // as if changed after, by hand
    Project->Undo();
    // The step carries the mapping style as well as the placement, so undo puts the 2 from before
    // the command back over the 3 set by hand.
    EXPECT_EQ(Project->BrushTilingStyle, 2);
    EXPECT_EQ(Rotation(), before);
    EXPECT_EQ(Centre(), (std::vector<float>{7.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Project->TileWidth, 5.0f);
    EXPECT_EQ(Project->TileHeight, 4.0f);
}

TEST_F(TileToolTest, AlignToSelectionFacesTheNormalAndStaysARotationAlongY)
{
    // Column 2 of the expected matrix (elements 2, 6 and 10) is the normal reversed: +z gives (0,
    // 0, -1) and +y gives (0, -1, 0). The +y case is the awkward one, because a frame built from
    // the normal and the y axis would degenerate there: the cross product of two parallel vectors
    // is zero.
    struct TCase {
        const char* Why;
        std::vector<std::array<float, 3>> Corners;
        std::vector<float> Normal, Matrix;
    } const cases[] = {
        {"facing +z", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 0, 1},
         {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}},
        {"facing +y", {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}}, {0, 1, 0},
         {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Why);
        TKSN_Mesh* mesh = SelectedQuad(c.Corners);
        float n[3], p[3];
        ASSERT_TRUE(Project->CalculateSelectedNormalAndPosition(n, p, false));
        ExpectMatrix(std::vector<float>(n, n + 3), c.Normal, 1e-6f);
        const int steps = UndoCount();
        ASSERT_TRUE(Command(6));
        ExpectMatrix(Rotation(), c.Matrix, 1e-6f);
        EXPECT_EQ(UndoCount(), steps + 1);
        // Rows of a rotation are orthonormal.
        const std::vector<float> m = Rotation();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                float dot = 0.0f;
                // The dot product of rows i and j of the row-major 4 x 4 array, leaving out the
                // fourth column. It must be 1 for a row with itself and 0 for two different rows,
                // so a collapsed or sheared matrix fails here.
                for (int k = 0; k < 3; ++k) dot += m[size_t(4 * i + k)] * m[size_t(4 * j + k)];
                EXPECT_NEAR(dot, i == j ? 1.0f : 0.0f, 1e-6f) << i << "," << j;
            }
        // The quad stays in the project, so vertices left selected would enter the next case's
        // normal.
        for (int v = 0; v < 4; ++v) mesh->VertexInfo[v].Select = 0.0f;
        mesh->OnSelectionChanged();
    }
}

TEST_F(TileToolTest, FrameToSelectionFacesATiltedGridAndMeasuresAlongItsAxesInOneStep)
{
    const double a = 30.0 * M_PI / 180.0;
    const float c = float(std::cos(a)), s = float(std::sin(a));
    // 2 wide along x, 1 high along the grid's own up direction, turned 30 degrees about x.
    auto at = [&](float x, float y) { return std::array<float, 3>{x, y * c + 0.25f, y * s - 0.5f}; };
    // The corners lie evenly around the grid's origin, so the expected centre is just the offset
    // in at(), (0, 0.25, -0.5). A height measured along the world's y instead of the grid's own
    // axis would come out as cos 30 = 0.87, not 1.
    SelectedQuad({at(-1, -0.5f), at(1, -0.5f), at(1, 0.5f), at(-1, 0.5f)});
    Project->SetTileWidth(9.0f);

    ASSERT_TRUE(Command(8));
    EXPECT_EQ(UndoCount(), 1);
    const std::vector<float> m = Rotation();
    // The tile's depth axis is the reversed normal (0, -sin, cos).
    EXPECT_NEAR(m[2], 0.0f, 1e-5f);
    EXPECT_NEAR(m[6], s, 1e-5f);
    EXPECT_NEAR(m[10], -c, 1e-5f);
    EXPECT_NEAR(Project->TileWidth, 2.0f, 1e-5f);
    EXPECT_NEAR(Project->TileHeight, 1.0f, 1e-5f);
    ExpectMatrix(Centre(), {0.0f, 0.25f, -0.5f}, 1e-5f);
    Project->Undo();
    EXPECT_EQ(Project->TileWidth, 9.0f);
}

TEST_F(TileToolTest, RotateButtonsTurnInTheViewportFrameAndHintTheirAngles)
{
    ASSERT_TRUE(Command(9));
    ASSERT_FALSE(Hints.empty());
    EXPECT_EQ(Hints.back(), "[b]Rotate Tiling By:[/b] {0.00,90.00}");
    ASSERT_TRUE(Command(13));
    EXPECT_EQ(Hints.back(), "[b]Rotate Tiling By:[/b] {-90.00,0.00}");
    ASSERT_TRUE(Command(17));
    EXPECT_EQ(Hints.back(), "[b]Tilt Tiling By:[/b] 180.00");

    const float start[16] = {0.36f, 0.48f, -0.8f, 0, -0.8f, 0.6f, 0, 0, 0.48f, 0.64f, 0.6f, 0, 0, 0, 0, 1};
    const float view[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    View()->SetRotationMatrix(view);
    // Pressing the same button twice must lead back to the start, as two half turns do (17 hints
    // 180.00). The start is a rotation oblique to the axes, so that mistakes an identity matrix
    // would hide can show.
    for (int command : {11, 14, 17}) {
        SCOPED_TRACE(command);
        std::copy(start, start + 16, Project->TileRotationMatrix);
        ASSERT_TRUE(Command(command));
        ASSERT_TRUE(Command(command));
        ExpectMatrix(Rotation(), std::vector<float>(start, start + 16), 1e-6f);
    }
    // Three presses for the hints plus two for each of the three ids. A press makes its own step,
    // while writing the matrix directly makes none.
    EXPECT_EQ(UndoCount(), 3 + 6);
}

TEST_F(TileToolTest, SelectionCommandsWithoutASelectionWarnAndRecordNothing)
{
    const std::vector<float> centre = Centre();
    for (int command : {4, 6, 8}) {
        SCOPED_TRACE(command);
        Warnings.clear();
        Log.clear();
        EXPECT_FALSE(Command(command));
        EXPECT_EQ(UndoCount(), 0);
        // A refusal has to leave the tiling as it was: with no step recorded, undo could not bring
        // it back.
        EXPECT_EQ(Centre(), centre);
        ASSERT_EQ(Warnings.size(), 1u);
        EXPECT_EQ(Warnings[0], "Please select at least one polygon or vertex in the viewport");
    }
    // Ids outside the 24 buttons are answered but do nothing.
    for (int command : {-1, 24}) {
        EXPECT_TRUE(Command(command));
        EXPECT_EQ(UndoCount(), 0);
    }
}

TEST_F(TileToolTest, ResetCentreAndZeroingButtons)
{
    // An off-centre box with three different extents, 6 x 3 x 2. Reset has to take the midpoints
    // (1, 1.5, 0) as the centre and the x and y extents as width and height.
    Project->WorldMin[0] = -2.0f;
    Project->WorldMax[0] = 4.0f;
    Project->WorldMin[1] = 0.0f;
    Project->WorldMax[1] = 3.0f;
    Project->WorldMin[2] = -1.0f;
    Project->WorldMax[2] = 1.0f;
    Project->TileRotationMatrix[1] = 0.5f;
    ASSERT_TRUE(Command(0));
    EXPECT_EQ(Rotation(), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(Centre(), (std::vector<float>{1.0f, 1.5f, 0.0f}));
    EXPECT_EQ(Project->TileWidth, 6.0f);
    EXPECT_EQ(Project->TileHeight, 3.0f);
    for (int axis = 0; axis < 3; ++axis) {
        Project->TileCentre[0] = 1.0f;
        Project->TileCentre[1] = 2.0f;
        Project->TileCentre[2] = 3.0f;
        // Ids 18, 19 and 20 zero x, y and z. The coordinates start non-zero, so the check on the
        // following axis shows that this neighbour was not cleared as well.
        ASSERT_TRUE(Command(18 + axis));
        EXPECT_EQ(Project->TileCentre[axis], 0.0f);
        EXPECT_NE(Project->TileCentre[(axis + 1) % 3], 0.0f);
    }
    // Viewport zeroing "W": onto the plane of zero depth, keeping the screen position.
    const float lookAt[3] = {0.0f, 0.0f, 0.0f};
    View()->SetLookAtForLoadingOnly(lookAt);
    const float min[3] = {-1, -1, -1}, max[3] = {1, 1, 1};
    View()->SetupMatrix(min, max);
    Project->TileCentre[0] = 0.5f;
    Project->TileCentre[1] = 0.25f;
    Project->TileCentre[2] = 0.75f;
    // Transforms a point as a row vector, with the translation in elements 12 to 14, and returns
    // one component: 0 and 1 are the screen position, 2 is the depth. There is no division by w.
    auto screen = [](const float* p, int k) {
        const float* m = View()->CombinedMatrix;
        return m[k] * p[0] + m[4 + k] * p[1] + m[8 + k] * p[2] + m[12 + k];
    };
    const float sx = screen(Project->TileCentre, 0), sy = screen(Project->TileCentre, 1);
    ASSERT_TRUE(Command(23));
    EXPECT_NEAR(screen(Project->TileCentre, 2), 0.0f, 1e-5f);
    EXPECT_NEAR(screen(Project->TileCentre, 0), sx, 1e-5f);
    EXPECT_NEAR(screen(Project->TileCentre, 1), sy, 1e-5f);
}

TEST_F(TileToolTest, StyleListRecordsAStepForEveryChoiceButRefreshesOnlyOnAChange)
{
    Tool->UpdateAllParameters();
    TKSN_Parameter* type = Named("Type");
    ASSERT_NE(type, nullptr);
    // Runs one list request and returns the places where an answer can come back. Which one counts
    // depends on the request: the number of entries is in the integer, names and hints are in the
    // text, the current style is in the index. A null text becomes an empty string, because
    // std::string must not be built from null.
    auto ask = [type](int command, int index) {
        TQOREvent event(nullptr, 0, command);
        event.SetOwner(type);
        event.SetIndex(index);
        const bool handled = TKSN_TileSetupTool::TileType_ListFunc(&event);
        const char* text = event.GetStringParameter(0);
        return std::make_tuple(handled, std::string(text ? text : ""), event.GetIndex(), event.intParameters[0]);
    };
    EXPECT_EQ(std::get<3>(ask(KSN_LIST_COUNT, 0)), 4);
    const char* names[] = {"Viewport Plane", "Fixed Plane", "Cylindrical", "Spherical"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(std::get<1>(ask(KSN_LIST_ITEM_NAME, i)), names[i]);
    for (int i : {-1, 4}) {
        EXPECT_EQ(std::get<1>(ask(KSN_LIST_ITEM_NAME, i)), "ERROR");
        EXPECT_EQ(std::get<1>(ask(KSN_LIST_ITEM_HINT, i)), "");
    }
    EXPECT_EQ(std::get<2>(ask(KSN_LIST_CURRENT, 0)), 1);

    Log.clear();
    EXPECT_TRUE(std::get<0>(ask(KSN_LIST_CHOOSE, 1)));
    EXPECT_EQ(UndoCount(), 1) << "the same style still records a step";
    // Choosing the current style again records a step yet pushes nothing. The real change to 3
    // pushes once, and the refused indices further down must leave that count at 1.
    EXPECT_EQ(CountOf("push 431"), 0);
    EXPECT_TRUE(std::get<0>(ask(KSN_LIST_CHOOSE, 3)));
    EXPECT_EQ(Project->BrushTilingStyle, 3);
    EXPECT_EQ(UndoCount(), 2);
    EXPECT_EQ(CountOf("push 431"), 1);
    // A style outside the four is refused: no step, no change.
    for (int index : {-1, 4, 1000}) {
        EXPECT_FALSE(std::get<0>(ask(KSN_LIST_CHOOSE, index)));
        EXPECT_EQ(Project->BrushTilingStyle, 3);
        EXPECT_EQ(UndoCount(), 2);
    }
    EXPECT_EQ(CountOf("push 431"), 1);

    // An event of another tool's parameter is not answered.
    auto* brush = new TKSN_ColorBrush;
    std::unique_ptr<TKSN_Tool> owner(brush);
    auto* foreign = new TKSN_Parameter(brush, "Type", KSN_PARAM_LIST, nullptr, -1);
    brush->Parameters->Add(foreign);
    // The foreign entry shares the name and the list kind, so neither can be what tells it apart.
    // Index 2 is a valid style different from the current 3, so a wrongly accepted choice would be
    // visible.
    TQOREvent event(nullptr, 0, KSN_LIST_CHOOSE);
    event.SetOwner(foreign);
    event.SetIndex(2);
    EXPECT_FALSE(TKSN_TileSetupTool::TileType_ListFunc(&event));
    EXPECT_EQ(Project->BrushTilingStyle, 3);
}

TEST_F(TileToolTest, ADragChangesNothingUntilTheMouseWentEightPixelsAway)
{
    // The threshold 8 / PixelWidth is 8 / 400 = 0.02 in normalised units, and pixel is 0.005. So
    // 3.9 * pixel = 0.0195 stays below it and 4.0 * pixel = 0.02 just reaches it.
    const float pixel = 1.0f / 400.0f * 2.0f;   // one pixel in normalised units
    Project->SetTileWidth(5.0f);
    ASSERT_TRUE(Tool->OnMouse(nullptr, View(), 0, 0, 0.0f, 0.0f));
    EXPECT_EQ(UndoCount(), 1) << "the press records the drag's step";
    EXPECT_TRUE(Project->InteractiveMotion);
    ASSERT_TRUE(Tool->OnMotion(nullptr, View(), 3.9f * pixel, 0.0f));
    EXPECT_EQ(Project->TileWidth, 5.0f) << "8 / PixelWidth not yet reached";
    ASSERT_TRUE(Tool->OnMotion(nullptr, View(), 4.0f * pixel, 0.0f));
    EXPECT_FLOAT_EQ(Project->TileWidth, 3.0f * 4.0f * pixel) << "exactly 8 / PixelWidth is far enough";
    // Towards smaller x and larger y: a mirrored frame.
    ASSERT_TRUE(Tool->OnMotion(nullptr, View(), -0.2f, 0.1f));
    // The size is signed, zoom times the offset from the press: 3 * -0.2 = -0.6 wide, and a larger
    // y gives a negative height, 3 * -0.1 * 0.5 = -0.15. The hint checked below shows both times
    // 100.
    EXPECT_FLOAT_EQ(Project->TileWidth, 3.0f * -0.2f);
    EXPECT_FLOAT_EQ(Project->TileHeight, 3.0f * -0.1f * 0.5f);
    EXPECT_EQ(Rotation(), std::vector<float>(View()->RotationMatrix, View()->RotationMatrix + 16));
    ASSERT_TRUE(Tool->OnMouse(nullptr, View(), 0, 1, -0.2f, 0.1f));
    EXPECT_FALSE(Project->InteractiveMotion);
    EXPECT_EQ(UndoCount(), 1) << "one step for the whole drag";
    ASSERT_FALSE(Hints.empty());
    EXPECT_EQ(Hints.back(), "[b]Plane Width:[/b] -60.0\n[b]Plane Height:[/b] -15.0");

    // A short drag: the press still records its step.
    ASSERT_TRUE(Tool->OnMouse(nullptr, View(), 0, 0, 0.0f, 0.0f));
    // Moves 0.01 on both axes, about 0.014 in all and so under 0.02. The size stays at -0.6
    // although the press has already made its step.
    ASSERT_TRUE(Tool->OnMotion(nullptr, View(), 2.0f * pixel, 2.0f * pixel));
    ASSERT_TRUE(Tool->OnMouse(nullptr, View(), 0, 1, 2.0f * pixel, 2.0f * pixel));
    EXPECT_FLOAT_EQ(Project->TileWidth, 3.0f * -0.2f);
    EXPECT_EQ(UndoCount(), 2);

    // Tiling off or the viewport plane: accepted, but no step and no change.
    for (int style : {0, 1}) {
        Project->BrushTilingStyle = style;
        // Style 0 runs with the tile option on and style 1 with it off, so each pass has a single
        // reason for doing nothing.
        Project->TileBrushTexture = style == 0;
        ASSERT_TRUE(Tool->OnMouse(nullptr, View(), 0, 0, 0.0f, 0.0f));
        ASSERT_TRUE(Tool->OnMotion(nullptr, View(), 0.5f, 0.5f));
        ASSERT_TRUE(Tool->OnMouse(nullptr, View(), 0, 1, 0.5f, 0.5f));
        EXPECT_EQ(UndoCount(), 2);
        EXPECT_FLOAT_EQ(Project->TileWidth, 3.0f * -0.2f);
    }
}

TEST_F(TileToolTest, MoveAndSizeDragsStartFromThePressSnapshot)
{
    Project->TileCentre[0] = 0.1f;
    Project->SetTileWidth(1.0f);
    Project->SetTileHeight(2.0f);
    TKSN_Parameter mode(Tool.get(), "Size", KSN_PARAM_BOOL_TRIPLET, &Tool->SizeMode, -1);
    Tool->SizeMode = false;   // whatever the panel wrote, the touched mode goes on
    // The handler turns the touched mode on and the others off, whatever value the panel has just
    // written. Clicking the mode that is already on, which writes false, therefore does not leave
    // the tool without a mode.
    Tool->OnParameterChange(&mode);
    EXPECT_TRUE(Tool->SizeMode);
    EXPECT_FALSE(Tool->FrameMode || Tool->MoveMode || Tool->RotateMode);

    ASSERT_TRUE(Tool->OnMouse(nullptr, View(), 0, 0, 0.0f, 0.0f));
    // The same mouse position is sent twice. Measured from the press snapshot the width is 1 + 3 *
    // 2 * 0.1 = 1.6 both times; adding to the current width would end at 2.2.
    for (int step = 1; step <= 2; ++step) Tool->OnMotion(nullptr, View(), 0.1f, 0.2f);
    EXPECT_FLOAT_EQ(Project->TileWidth, 1.0f + 3.0f * 2.0f * 0.1f) << "not incremental";
    EXPECT_FLOAT_EQ(Project->TileHeight, 2.0f + 3.0f * 2.0f * 0.2f * 0.5f);
    Tool->OnMouse(nullptr, View(), 0, 1, 0.1f, 0.2f);

    TKSN_Parameter move(Tool.get(), "Move", KSN_PARAM_BOOL_TRIPLET, &Tool->MoveMode, -1);
    Tool->OnParameterChange(&move);
    EXPECT_TRUE(Tool->MoveMode);
    EXPECT_FALSE(Tool->SizeMode);
    auto screen = [](const float* p, int k) {
        const float* m = View()->CombinedMatrix;
        return m[k] * p[0] + m[4 + k] * p[1] + m[8 + k] * p[2] + m[12 + k];
    };
    // The centre must follow the mouse by the same normalised offset, +0.3 and -0.1, so it is
    // compared after projection and not in world units.
    const float sx = screen(Project->TileCentre, 0), sy = screen(Project->TileCentre, 1);
    ASSERT_TRUE(Tool->OnMouse(nullptr, View(), 0, 0, 0.0f, 0.0f));
    Tool->OnMotion(nullptr, View(), 0.3f, -0.1f);
    EXPECT_NEAR(screen(Project->TileCentre, 0), sx + 0.3f, 1e-5f);
    EXPECT_NEAR(screen(Project->TileCentre, 1), sy - 0.1f, 1e-5f);
    ASSERT_FALSE(Hints.empty());
    EXPECT_EQ(Hints.back().rfind("[b]Tiling Center:[/b] {", 0), 0u);
}

TEST_F(TileToolTest, RepeatKeepsLargeTypedValuesAndClampsSmallOnes)
{
    Tool->UpdateAllParameters();
    TKSN_Parameter* repeat = Named("Repeat");
    ASSERT_NE(repeat, nullptr);
    EXPECT_TRUE(repeat->LiveTilingPreview);
    // A typed 25 passes unchanged, while 0.005 is lifted to the lower limit of 0.01.
    ASSERT_TRUE(KSN_SetParameterValue(repeat, 25.0));
    EXPECT_EQ(Project->TileRepeat, 25.0f);
    ASSERT_TRUE(KSN_SetParameterValue(repeat, 0.005));
    EXPECT_EQ(Project->TileRepeat, 0.01f);
}

TEST_F(TileToolTest, PanelEntriesFollowTilingStyleAndAutoAlign)
{
    // The three flags build on each other. TypeEnabled needs a brush image, Active needs a style
    // other than 0 as well, and Rotatable also needs auto align to be off.
    struct TCase {
        const char* Why;
        bool Image;
        int Style;
        bool AutoAlign;
        bool TypeEnabled, Active, Rotatable;
    } const cases[] = {
        {"no brush image", false, 1, false, false, false, false},
        {"viewport plane", true, 0, false, true, false, false},
        {"fixed plane", true, 1, false, true, true, true},
        {"auto aligned", true, 2, true, true, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Why);
        Project->BrushImageLoaded = c.Image;
        Project->BrushTilingStyle = c.Style;
        Project->AutoAlignTilingWithViewport = c.AutoAlign;
        // The panel is emptied and built again so that the Enabled flags come from this case and
        // not from entries of the one before.
        Tool->ClearParameters();
        Tool->UpdateAllParameters();
        EXPECT_EQ(Named("Type")->Enabled, c.TypeEnabled);
        EXPECT_EQ(Named("Auto Align With Viewport")->Enabled, c.Active);
        EXPECT_EQ(Named("Reset")->Enabled, c.Active);
        // The angle entry is the first child of Reset, out of reach of Named(), and follows
        // Rotatable while Reset itself follows Active.
        EXPECT_EQ(Named("Reset")->First->Enabled, c.Rotatable) << "Angle";
        EXPECT_EQ(Named("Align to")->Enabled, c.Rotatable);
        EXPECT_EQ(Named("Horizontal")->Enabled, c.Rotatable);
        EXPECT_EQ(Named("Absolute")->Enabled, c.Active);
    }
    Project->AutoAlignTilingWithViewport = false;
    EXPECT_STREQ(Tool->GetName(), "Brush Tile Setup");
    EXPECT_STREQ(Tool->IconName, "BrushTileTool");
    EXPECT_EQ(Tool->Flags & 0x810u, 0x810u);
}

} // namespace
