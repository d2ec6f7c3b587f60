// Box and lasso selection on the fixture grid: which vertices a shape
// selects and with what weight, the modes, hidden and locked items, the
// mirror passes, symmetric editing, and one undo step per stroke.
#include "KSN_SelectionTestSupport.h"

#include <cmath>

namespace {

using namespace ksn_select_test;

class BoxLassoTest : public SelectionFixture {};

// The grid's inner 3 x 3 block (x, y in -0.25..0.25).
bool Inner(int v) { return v % 5 >= 1 && v % 5 <= 3 && v / 5 >= 1 && v / 5 <= 3; }

TEST_F(BoxLassoTest, TheFixtureViewShowsAVertexAtItsOwnXAndY)
{
    float s[3];
    KSN_ProjectSelectionVertex(Mesh, View, V(4, 1), s);
    EXPECT_NEAR(s[0], 0.5f, 1e-6f);
    EXPECT_NEAR(s[1], -0.25f, 1e-6f);
    EXPECT_FLOAT_EQ(View->Aspect, 1.0f);
}

// Hardness 1: every vertex inside ends at exactly the strength, either drag
// direction selects the same set, outside vertices keep their weights, and a
// click without drag selects nothing.
TEST_F(BoxLassoTest, AHardBoxGivesEveryInsideVertexTheStrengthWhicheverWayItIsDragged)
{
    auto* box = Make<TKSN_BoxSelectionBrush>();
    SelectionBrushStrength = 0.75f;
    struct TCase {
        const char* name;
        float x0, y0, x1, y1;
        bool shift;
    } cases[] = {
        {"bottom left to top right", -0.3f, -0.3f, 0.3f, 0.3f, false},
        {"top right to bottom left", 0.3f, 0.3f, -0.3f, -0.3f, false},
        {"top left to bottom right, adding", -0.3f, 0.3f, 0.3f, -0.3f, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetWeights(0.9f);
        Modifiers(c.shift, false);
        Stroke(box, {{c.x0, c.y0}, {(c.x0 + c.x1) / 2, c.y0}, {c.x1, c.y1}});
        for (int v = 0; v < 25; ++v) {
            // A replace press clears every weight of the mesh, hidden and locked ones too.
            const float outside = c.shift ? 0.9f : 0.0f;
            EXPECT_EQ(W(v), Inner(v) ? 0.75f : outside) << "vertex " << v;
        }
    }

    SetWeights(0.5f);
    Modifiers(false, false);
    Stroke(box, {{0.0f, 0.0f}});
    for (int v = 0; v < 25; ++v) {
        if (v != Hidden && v != Locked) {
            EXPECT_EQ(W(v), 0.0f) << "a click clears and selects nothing: " << v;
        }
    }
}

// Hardness 0: the deepest vertex gets exactly the strength, the outline 0;
// in add mode a weight above the strength comes down to it.
TEST_F(BoxLassoTest, SoftShapesNormaliseTheDeepestVertexToTheStrength)
{
    SelectionBrushHardness = 0.0f;
    SelectionBrushStrength = 0.6f;
    auto* box = Make<TKSN_BoxSelectionBrush>();
    auto* lasso = Make<TKSN_FreeHandSelectionBrush>();
    const std::vector<std::array<float, 2>> square = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    for (TKSN_Tool* tool : {static_cast<TKSN_Tool*>(box), static_cast<TKSN_Tool*>(lasso)}) {
        SCOPED_TRACE(tool->GetName());
        App->currentTool = tool;
        SetWeights(0.0f);
        Modifiers(false, false);
        if (tool == box)
            Stroke(box, {{-0.5f, -0.5f}, {0.5f, 0.5f}});
        else
            Stroke(lasso, square);
        float deepest = 0.0f;
        for (int v = 0; v < 25; ++v) {
            if (Inner(v)) {
                EXPECT_GT(W(v), 0.0f) << v;
                EXPECT_LE(W(v), 0.6f) << v;
            } else {
                EXPECT_EQ(W(v), 0.0f) << "outline vertex " << v;
            }
            deepest = std::max(deepest, W(v));
        }
        EXPECT_EQ(deepest, 0.6f);

        // Adding: a weight above the strength ends at it, one below rises.
        SetWeights(0.0f);
        Mesh->VertexInfo[V(2, 2)].Select = 0.95f;
        Mesh->VertexInfo[V(1, 2)].Select = 0.1f;
        Modifiers(true, false);
        if (tool == box)
            Stroke(box, {{-0.5f, -0.5f}, {0.5f, 0.5f}});
        else
            Stroke(lasso, square);
        EXPECT_EQ(W(V(2, 2)), 0.6f);
        EXPECT_GT(W(V(1, 2)), 0.1f);
        EXPECT_LE(W(V(1, 2)), 0.6f);
    }
}

TEST_F(BoxLassoTest, ACrossedLassoSelectsBothLobesAndAOnePointLassoNothing)
{
    auto* lasso = Make<TKSN_FreeHandSelectionBrush>();
    // A path whose first point lies beyond all the others: the region next
    // to it is selected too.
    Stroke(lasso, {{-0.45f, 0.0f}, {0.1f, -0.45f}, {0.1f, 0.45f}});
    EXPECT_EQ(W(V(1, 2)), 1.0f) << "between the first point and the rest";
    EXPECT_EQ(W(V(3, 2)), 0.0f);
    SetWeights(0.0f);

    // A bow tie: the left lobe winds one way, the right lobe the other.
    Stroke(lasso, {{-0.45f, -0.45f}, {0.45f, 0.45f}, {0.45f, -0.45f}, {-0.45f, 0.45f}});
    EXPECT_EQ(W(V(1, 2)), 1.0f) << "left lobe";
    EXPECT_EQ(W(V(3, 2)), 1.0f) << "right lobe";
    EXPECT_EQ(W(V(2, 4)), 0.0f) << "above the crossing";
    EXPECT_EQ(W(V(2, 0)), 0.0f) << "below the crossing";

    SetWeights(0.0f);
    Modifiers(true, false);
    Stroke(lasso, {{0.0f, 0.0f}});
    for (int v = 0; v < 25; ++v) EXPECT_EQ(W(v), 0.0f) << v;
}

// One table of modes: Shift+Alt adds, subtract stops at 0, in polygon
// selection subtracting never raises a polygon, and hidden and locked
// vertices and polygons keep their weights.
TEST_F(BoxLassoTest, ModesAddSubtractAndLeaveHiddenAndLockedItemsAlone)
{
    auto* box = Make<TKSN_BoxSelectionBrush>();
    SelectionBrushStrength = 0.5f;
    struct TCase {
        const char* name;
        bool shift, alt, polygons;
        float before, inside;
    } cases[] = {
        {"shift and alt add", true, true, false, 0.2f, 0.5f},
        {"alt subtracts", false, true, false, 0.8f, 0.3f},
        {"alt stops at 0", false, true, false, 0.3f, 0.0f},
        {"alt in polygon selection", false, true, true, 0.8f, 0.3f},
        {"shift in polygon selection", true, false, true, 0.2f, 0.5f},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        App->selectionType = c.polygons ? eSelectionType_Polygon : eSelectionType_Vertex;
        SetWeights(c.before);
        for (int p = 0; p < Mesh->GetPCount(); ++p) Mesh->Polygons[p].Select = c.before;
        const std::vector<float> polygonsBefore = PolygonWeights();
        Modifiers(c.shift, c.alt);
        Stroke(box, {{-0.6f, -0.6f}, {0.6f, 0.6f}});
        for (int v = 0; v < 25; ++v) EXPECT_FLOAT_EQ(W(v), v == Hidden || v == Locked ? c.before : c.inside) << v;
        const std::vector<float> polygonsAfter = PolygonWeights();
        EXPECT_EQ(polygonsAfter[HiddenPolygon], c.before);
        EXPECT_EQ(polygonsAfter[LockedPolygon], c.before);
        for (int p = 0; p < Mesh->GetPCount(); ++p) {
            const float after = polygonsAfter[size_t(p)], was = polygonsBefore[size_t(p)];
            if (!c.polygons) {
                EXPECT_EQ(after, was) << p;
            } else if (c.alt) {
                EXPECT_LE(after, was) << p;
            } else {
                EXPECT_GE(after, was) << p;
            }
        }
    }
}

TEST_F(BoxLassoTest, MirroringInXAddsTheMirroredBoxInTheSameUndoStep)
{
    auto* box = Make<TKSN_BoxSelectionBrush>();
    Project->MirrorX = true;
    const int before = CountNodes(Project->UndoList);
    Stroke(box, {{0.1f, -0.3f}, {0.4f, 0.3f}});
    for (int v = 0; v < 25; ++v) {
        const bool column = (v % 5 == 1 || v % 5 == 3) && Inner(v);
        EXPECT_EQ(W(v), column ? 1.0f : 0.0f) << v;
    }
    EXPECT_EQ(CountNodes(Project->UndoList), before + 1) << "one selection node for the one object";
}

// Symmetric editing: one pass gives both partners the same weight.
TEST_F(BoxLassoTest, SymmetricEditingGivesBothPartnersTheSameWeight)
{
    SelectionBrushHardness = 0.0f;
    auto* box = Make<TKSN_BoxSelectionBrush>();
    MakeSymmetric();
    Stroke(box, {{-0.55f, -0.3f}, {0.05f, 0.3f}});
    bool any = false;
    for (int j = 1; j <= 3; ++j)
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(W(V(i, j)), W(V(4 - i, j))) << i << "," << j;
            any |= W(V(i, j)) > 0.0f;
        }
    EXPECT_TRUE(any);
}

// Each stroke is one selection undo step (kind 1001, named after the tool)
// and one Undo restores every weight bit for bit, in every mode: replace
// clears the selection at the press (hidden and locked vertices' too, as the
// fixture's last vertex is), which the step must hold as it was.
TEST_F(BoxLassoTest, OneUndoRestoresEveryWeightOfAStroke)
{
    auto* box = Make<TKSN_BoxSelectionBrush>();
    auto* lasso = Make<TKSN_FreeHandSelectionBrush>();
    SelectionBrushHardness = 0.3f;
    struct TMode { const char* Name; bool Shift, Alt; };
    for (const TMode mode : {TMode{"replace", false, false}, TMode{"add", true, false}, TMode{"subtract", false, true}})
    for (TKSN_Tool* tool : {static_cast<TKSN_Tool*>(box), static_cast<TKSN_Tool*>(lasso)}) {
        SCOPED_TRACE(std::string(tool->GetName()) + ", " + mode.Name);
        for (int v = 0; v < 25; ++v) Mesh->VertexInfo[v].Select = float(v % 7) / 7.0f;
        Mesh->AfterFullSelection();
        App->currentTool = tool;
        const std::vector<float> vertices = Weights(), polygons = PolygonWeights();
        Modifiers(mode.Shift, mode.Alt);
        Stroke(tool, {{-0.4f, -0.4f}, {0.4f, -0.4f}, {0.4f, 0.4f}});
        ASSERT_NE(Weights(), vertices);
        ASSERT_TRUE(Project->UndoList);
        TKSN_Undo_Node* last = Project->UndoList->GetLast();
        EXPECT_EQ(last->Kind, 1001);
        EXPECT_STREQ(last->Message, tool->GetName());
        Project->Undo();
        EXPECT_EQ(std::memcmp(Weights().data(), vertices.data(), vertices.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(PolygonWeights().data(), polygons.data(), polygons.size() * sizeof(float)), 0);
    }
}

} // namespace
