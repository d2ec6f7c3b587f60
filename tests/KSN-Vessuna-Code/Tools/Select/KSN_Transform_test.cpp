// The object transform tools on a real project: the click's selection, the
// click gate, moving in depth, scaling and rotating groups, the reset
// buttons, and one undo step for the click and the drag that leaves base
// vertices untouched.
#include "KSN_SelectToolsTestSupport.h"
#include "KsnTestWx.h"

#include <cstring>

namespace {

using namespace ksn_select_test;

// Each test adds squares, presses and drags with a tool, and reads the result from mesh weights,
// transforms or displayed corners. A press does two jobs here: on an object it settles the
// selection, and once the click gate has passed, the motion that follows transforms what is
// selected. Tests that transform a group must therefore press on the background, because a plain
// press on one square would deselect the other.
class TransformTest : public SelectToolsFixture {
protected:
    void SetUp() override
    {
        SelectToolsFixture::SetUp();
        Mover = Own(std::make_unique<TKSN_MoveTransform>());
        Rotator = Own(std::make_unique<TKSN_RotateTransform>());
        Scaler = Own(std::make_unique<TKSN_ScaleTransform>());
        App->selectionType = eSelectionType_Vertex;
        // Drops any undo steps made during setup, so a test can expect UndoList to be null and a
        // single Undo to reverse only its own stroke.
        Project->EmptyUndoStack();
    }
    // Past the click gate: the press was long ago.
    static void Later()
    {
        // Stopping the timer first pins it at the value set next, so the outcome does not depend
        // on how fast the test runs. Call this between the press and the first motion.
        TransformMouseButtonTimer.Stop();
        TransformMouseButtonTimer.SetTime(1.0);
    }
    // Press, let the gate pass, drag in steps and release.
    void Transform(TKSN_Tool* tool, float x0, float y0, float x1, float y1)
    {
        Press(tool, View(), x0, y0);
        Later();
        // The three motions end exactly on the target: a drag from 0 to 0.3 passes 0.1 and 0.2
        // first. A tool that added the whole travel again at each motion would overshoot, which a
        // single motion could not show.
        for (int i = 1; i <= 3; ++i) Move(tool, View(), x0 + (x1 - x0) * i / 3.0f, y0 + (y1 - y0) * i / 3.0f);
        Release(tool, View(), x1, y1);
    }
    static float Weight(TKSN_Object* o, int v = 0) { return o->Mesh->VertexInfo[v].Select; }
    static void SelectAll(TKSN_Object* o, float w = 1.0f)
    {
        for (int v = 0; v < o->Mesh->GetVCount(); ++v) o->Mesh->SetVSelect(v, w);
        // The weights are written one by one, and the mesh is told once after the last.
        o->Mesh->OnSelectionChanged();
    }
    // Screen position of the centre of a square, averaged from its displayed vertices so that the
    // object transform counts. It reads exactly four vertices, so it suits only the objects made
    // by AddSquare.
    static std::array<float, 2> ScreenOf(TKSN_Object* o)
    {
        float c[3] = {0, 0, 0};
        for (int v = 0; v < 4; ++v)
            for (int k = 0; k < 3; ++k) c[k] += o->Mesh->resolvedVertices[3 * v + k] / 4.0f;
        const std::array<float, 3> s = ToScreen(View(), c);
        return {s[0], s[1]};
    }
    // Non-owning pointers: SetUp hands each tool's unique_ptr to Own.
    TKSN_MoveTransform* Mover = nullptr;
    TKSN_RotateTransform* Rotator = nullptr;
    TKSN_ScaleTransform* Scaler = nullptr;
};



TEST_F(TransformTest, ClicksSelectWholeObjects)
{
    TKSN_Object* a = AddSquare("A", 0.2f, -0.5f);
    TKSN_Object* b = AddSquare("B", 0.2f, 0.5f);
    const std::array<float, 2> pa = ScreenOf(a), pb = ScreenOf(b);

    // B starts half selected, so its later weight of 0 proves that the click on A cleared it.
    SelectAll(b, 0.5f);
    // Start and end coincide, which makes this drag a plain click.
    Drag(Mover, View(), pa[0], pa[1], pa[0], pa[1], 0);
    EXPECT_FLOAT_EQ(Weight(a), 1.0f);
    EXPECT_FLOAT_EQ(Weight(b), 0.0f) << "a plain click selects exactly the clicked object";

    // Alt on a partly selected object completes it; on a wholly selected one deselects it.
    b->Mesh->SetVSelect(0, 1.0f);
    b->Mesh->OnSelectionChanged();
    OS.SetAltHeld(true);
    Drag(Mover, View(), pb[0], pb[1], pb[0], pb[1], 0);
    // Only vertex 0 of B was selected before the click, so vertex 3 at full weight shows that the
    // whole object was completed.
    EXPECT_FLOAT_EQ(Weight(b, 3), 1.0f);
    EXPECT_FLOAT_EQ(Weight(a), 1.0f) << "Alt adds, it does not replace";
    // The same Alt click now finds B wholly selected and takes the other branch.
    Drag(Mover, View(), pb[0], pb[1], pb[0], pb[1], 0);
    OS.SetAltHeld(false);
    EXPECT_FLOAT_EQ(Weight(b, 3), 0.0f);

    // The background changes nothing.
    Drag(Mover, View(), 0.0f, 0.9f, 0.0f, 0.9f, 0);
    EXPECT_FLOAT_EQ(Weight(a), 1.0f);
    EXPECT_FLOAT_EQ(Weight(b), 0.0f);
}

TEST_F(TransformTest, AReplaceClickLeavesObjectsOutsideTheTargetScopeAlone)
{
    TKSN_Object* a = AddSquare("A", 0.2f, -0.5f);
    TKSN_Object* b = AddSquare("B", 0.2f, 0.5f);
    // B is selected before the scope is narrowed to A, so it holds a selection that the click on A
    // could wrongly clear.
    SelectAll(b);
    Project->SetCurrentObject(a);
    Project->AffectMode = 1;   // only the current object
    const std::array<float, 2> pa = ScreenOf(a);
    Drag(Mover, View(), pa[0], pa[1], pa[0], pa[1], 0);
    EXPECT_FLOAT_EQ(Weight(a), 1.0f);
    EXPECT_FLOAT_EQ(Weight(b), 1.0f) << "B's selection is not in the undo step, so it stays";
    Project->Undo();
    EXPECT_FLOAT_EQ(Weight(a), 0.0f);
    EXPECT_FLOAT_EQ(Weight(b), 1.0f);
}

TEST_F(TransformTest, TheClickGateKeepsSmallQuickDragsFromMoving)
{
    TKSN_Object* a = AddSquare("A", 0.2f);
    // 3 pixels of a 400 px view within half a second: nothing moves.
    Press(Mover, View(), 0.0f, 0.0f);
    TransformMouseButtonTimer.Stop();
    TransformMouseButtonTimer.SetTime(0.4);
    // The screen spans 2 units, so 0.015 is 0.015 / 2 * 400 = 3 pixels.
    Move(Mover, View(), 0.015f, 0.0f);
    Release(Mover, View(), 0.015f, 0.0f);
    EXPECT_FLOAT_EQ(a->Mesh->Transform_Pos[0], 0.0f);
    // The same drag after half a second moves.
    Press(Mover, View(), 0.0f, 0.0f);
    TransformMouseButtonTimer.Stop();
    // Exactly half a second already opens the gate; the limit itself counts as passed.
    TransformMouseButtonTimer.SetTime(0.5);
    Move(Mover, View(), 0.015f, 0.0f);
    Release(Mover, View(), 0.015f, 0.0f);
    EXPECT_GT(a->Mesh->Transform_Pos[0], 0.0f);
}

TEST_F(TransformTest, MovingFollowsThePointerAndInDepthOnlyVerticalTravelCounts)
{
    TKSN_Object* a = AddSquare("A", 0.2f);
    const std::array<float, 2> before = ScreenOf(a);
    Transform(Mover, 0.0f, 0.0f, 0.3f, -0.2f);
    const std::array<float, 2> after = ScreenOf(a);
    EXPECT_NEAR(after[0] - before[0], 0.3f, 1e-4f);
    EXPECT_NEAR(after[1] - before[1], -0.2f, 1e-4f);
    EXPECT_NE(Hints.back().find("Position"), std::string::npos) << "one object: its position too";

    Mover->SetDirDepth(true);
    // The first drag has already moved the object, so the depth travel is measured from here and
    // not from zero.
    const std::vector<float> start(a->Mesh->Transform_Pos, a->Mesh->Transform_Pos + 3);
    Transform(Mover, 0.0f, 0.0f, 0.4f, 0.25f);
    const float* view = View()->RotationMatrix;
    float moved[3], alongSight = 0.0f;
    for (int k = 0; k < 3; ++k) moved[k] = a->Mesh->Transform_Pos[k] - start[size_t(k)];
    // Projects the move onto the view's third axis, the line of sight. The sideways sum below uses
    // the first axis, where the 0.4 of horizontal travel would show up.
    for (int k = 0; k < 3; ++k) alongSight += moved[k] * view[4 * k + 2];
    const float zoom = View()->GetZoomFactor();
    EXPECT_NEAR(alongSight, 0.25f * zoom, 1e-4f) << "vertical travel, along the line of sight";
    float sideways = 0.0f;
    for (int k = 0; k < 3; ++k) sideways += moved[k] * view[4 * k];
    EXPECT_NEAR(sideways, 0.0f, 1e-6f) << "horizontal travel does not count";
}

TEST_F(TransformTest, ScalingTwoObjectsScalesTheirPlacesAboutTheirMean)
{
    TKSN_Object* a = AddSquare("A", 0.1f);
    TKSN_Object* b = AddSquare("B", 0.1f, 0.0f, 0.6f);
    a->Mesh->Transform_Pos[0] = 1.0f;
    b->Mesh->Transform_Pos[0] = 3.0f;
    a->Mesh->Transform_Scale[1] = 2.0f;
    SelectAll(a);
    SelectAll(b);
    Press(Scaler, View(), 0.0f, 0.9f);   // background: the selection stays
    Later();
    // Half a unit upwards gives the factor 1 + 0.5 = 1.5. The mean x of the places is (1 + 3) / 2
    // = 2, so A goes to 2 - 1 * 1.5 = 0.5 and B to 2 + 1 * 1.5 = 3.5, while A's y scale of 2
    // becomes 3.
    Move(Scaler, View(), 0.0f, 0.9f + 0.5f);
    Release(Scaler, View(), 0.0f, 1.4f);
    EXPECT_FLOAT_EQ(a->Mesh->Transform_Pos[0], 0.5f);
    EXPECT_FLOAT_EQ(b->Mesh->Transform_Pos[0], 3.5f);
    EXPECT_FLOAT_EQ(a->Mesh->Transform_Scale[0], 1.5f);
    EXPECT_FLOAT_EQ(a->Mesh->Transform_Scale[1], 3.0f);
    EXPECT_FLOAT_EQ(b->Mesh->Transform_Scale[2], 1.5f);

    // Dragging down two units never gives a negative scale.
    Press(Scaler, View(), 0.0f, 0.9f);
    Later();
    // The travel is -1.1 - 0.9 = -2, which would make the factor 1 - 2 = -1; it is held at 0
    // instead.
    Move(Scaler, View(), 0.0f, -1.1f);
    Release(Scaler, View(), 0.0f, -1.1f);
    EXPECT_FLOAT_EQ(b->Mesh->Transform_Scale[0], 0.0f);
}

TEST_F(TransformTest, TwoRotatedObjectsStayRigid)
{
    for (TKSN_Viewport* v : App->viewports) {
        v->SetToLeft(false);
        Project->OnSingleViewportChanged(v);
    }
    TKSN_Object* a = AddSquare("A", 0.1f, -0.4f, 0.1f, 0.2f);
    TKSN_Object* b = AddSquare("B", 0.1f, 0.5f, -0.3f, -0.1f);
    SelectAll(a);
    SelectAll(b);
    auto centreOf = [](TKSN_Object* o) {
        std::array<float, 3> c{};
        for (int v = 0; v < 4; ++v)
            for (int k = 0; k < 3; ++k) c[size_t(k)] += o->Mesh->resolvedVertices[3 * v + k] / 4.0f;
        return c;
    };
    auto distance = [](const std::array<float, 3>& p, const std::array<float, 3>& q) {
        return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
    };
    const float before = distance(centreOf(a), centreOf(b));
    auto cornerOf = [](TKSN_Object* o) {
        return std::array<float, 3>{o->Mesh->resolvedVertices[0], o->Mesh->resolvedVertices[1],
                                    o->Mesh->resolvedVertices[2]};
    };
    // The distance between centres would also survive if the objects only circled the pivot
    // without turning themselves. A corner of A measured against B's centre exposes that.
    const float cornerBefore = distance(cornerOf(a), centreOf(b));
    Transform(Rotator, -0.9f, 0.9f, -0.5f, 0.7f);
    // Without a real rotation the distance checks below would pass trivially.
    EXPECT_FALSE(QORMatrix_IsIdentity4x4(a->Mesh->RotationMatrix, 1e-3f));
    EXPECT_TRUE(QORMatrix_AreEqual4x4(a->Mesh->RotationMatrix, b->Mesh->RotationMatrix, 1e-6f));
    EXPECT_NEAR(distance(centreOf(a), centreOf(b)), before, 1e-4f);
    // Each object's own corners turn with it: corner 0 keeps its distance to the other object's centre.
    EXPECT_NEAR(distance(cornerOf(a), centreOf(b)), cornerBefore, 1e-4f);
    // A second drag turns about the same pivots: still rigid.
    Transform(Rotator, -0.9f, 0.9f, -0.6f, 0.5f);
    // Compared with the distance from before the first drag, so drift from either drag would show.
    EXPECT_NEAR(distance(centreOf(a), centreOf(b)), before, 1e-4f);
    EXPECT_NEAR(distance(cornerOf(a), centreOf(b)), cornerBefore, 1e-4f);
}

TEST_F(TransformTest, ResetWithNothingSelectedWarnsAndResetsOtherwise)
{
    TKSN_Object* a = AddSquare("A", 0.2f);
    a->Mesh->Transform_Pos[1] = 2.0f;
    a->Mesh->Transform_Scale[0] = 3.0f;
    for (int command : {1, 2, 3}) {
        TQOREvent e(TKSN_Transform::CommandCB, 0, command);
        // The callback reports the event as handled even when it only warns.
        EXPECT_TRUE(TKSN_Transform::CommandCB(&e));
    }
    EXPECT_EQ(Warnings, std::vector<std::string>(3, "Please select at least one object in the viewport"));
    EXPECT_FLOAT_EQ(a->Mesh->Transform_Pos[1], 2.0f);
    // A refused reset must not leave an empty undo step; SetUp emptied the stack, so null means
    // that nothing was recorded.
    EXPECT_EQ(Project->UndoList, nullptr);

    SelectAll(a);
    TQOREvent position(TKSN_Transform::CommandCB, 0, 1);
    TKSN_Transform::CommandCB(&position);
    EXPECT_FLOAT_EQ(a->Mesh->Transform_Pos[1], 0.0f);
    EXPECT_FLOAT_EQ(a->Mesh->Transform_Scale[0], 3.0f) << "only the position";
    TQOREvent scale(TKSN_Transform::CommandCB, 0, 3);
    TKSN_Transform::CommandCB(&scale);
    EXPECT_FLOAT_EQ(a->Mesh->Transform_Scale[0], 1.0f);
    Project->Undo();
    EXPECT_FLOAT_EQ(a->Mesh->Transform_Scale[0], 3.0f) << "each button is its own step";
}

TEST_F(TransformTest, OneUndoRestoresTheTransformsAndThePressSelectionAndBaseVerticesStay)
{
    TKSN_Object* a = AddSquare("A", 0.2f, -0.3f);
    TKSN_Object* b = AddSquare("B", 0.2f, 0.4f);
    TKSN_Morph* morph = a->Mesh->CreateMorph(a->Mesh->MorphTree);
    morph->Strength = 1.0f;
    SelectAll(b);
    // Twelve floats are the square's four vertices with three coordinates each. They are later
    // compared byte for byte, without tolerance, since a transform must not touch them at all.
    const std::vector<float> baseA(a->Mesh->baseVertices, a->Mesh->baseVertices + 12);
    ++App->frameCounter;
    const std::array<float, 2> pa = ScreenOf(a);
    // The press lands on A's centre while B is selected, so this one stroke both replaces the
    // selection and moves A. The single Undo below has to reverse both.
    Transform(Mover, pa[0], pa[1], pa[0] + 0.2f, pa[1] + 0.1f);
    EXPECT_GT(a->Mesh->Transform_Pos[0], 0.0f);
    EXPECT_FLOAT_EQ(Weight(b), 0.0f);
    EXPECT_EQ(std::memcmp(baseA.data(), a->Mesh->baseVertices, baseA.size() * sizeof(float)), 0);

    Project->Undo();
    EXPECT_FLOAT_EQ(a->Mesh->Transform_Pos[0], 0.0f);
    EXPECT_FLOAT_EQ(a->Mesh->Transform_Pos[1], 0.0f);
    EXPECT_FLOAT_EQ(Weight(a), 0.0f);
    EXPECT_FLOAT_EQ(Weight(b), 1.0f) << "the click's selection is part of the step";
    EXPECT_EQ(std::memcmp(baseA.data(), a->Mesh->baseVertices, baseA.size() * sizeof(float)), 0);
}

} // namespace
