// The deformer base and the move, scale, rotate and bulge deformers on a 5x5
// grid seen in an identity front view (aspect 1, zoom 1): refusals at the
// press, the drag rebuilt from the press state, the release folding into the
// morph (or a new key frame), Rigidness, symmetry-plane and axis-lock rules,
// undo, and each kind's vertex rule.
#include "KSN_ProjectEditTestSupport.h"

#include "KSN_DeformerKinds.h"
#include "KSN_DeformerShaper.h"
#include "KSN_DeformerTouchup.h"
#include "KSN_Morph.h"
#include "KSN_Parameter.h"
#include "KSN_StrokeEngine.h"
#include "KSN_Undo.h"
#include "KSN_Union.h"
#include "QORLanguage.h"
#include "QORMatrix.h"
#include "QORThreads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ksn_edit_test;

// The hook lambdas in SetUp capture nothing, so everything they read or write has to live at
// namespace scope. That also means the values outlast a test, which is why SetUp resets them.
std::vector<std::string> Messages;
int Tab = 0;
int Frame = 0;
bool LockAxes[3] = {false, false, false};

// Searches by substring, since each captured message carries a prefix naming its channel. A match
// in any of the four channels counts, so a caller that cares about the channel must include the
// prefix in the text.
bool HasMessage(const std::string& text)
{
    for (const std::string& m : Messages)
        if (m.find(text) != std::string::npos) return true;
    return false;
}

// Gives each test a flat 5x5 grid as the current object and a view in which mouse units equal
// object units. Vertex v = 5 * row + column, so 12 is the centre (0, 0), 13 is (0.25, 0), 11 is
// (-0.25, 0), 7 is (0, -0.25), 6 is (-0.25, -0.25) and 8 is (0.25, -0.25).
class DeformerTest : public ProjectEditFixture {
protected:
    // These three are plain pointers: the object's own smart pointer holds the mesh, and the view
    // is one of the application's viewports.
    TKSN_Object* Object = nullptr;
    TKSN_Mesh* Mesh = nullptr;
    TKSN_Viewport* View = nullptr;

    void SetUp() override
    {
        ProjectEditFixture::SetUp();
        Messages.clear();
        Tab = 0;
        Frame = 0;
        LockAxes[0] = LockAxes[1] = LockAxes[2] = false;
        // Starts from a default set of mesh hooks, so just the tab and the frame are supplied. The
        // deformer hooks further down are read first and written back with one member replaced,
        // which keeps their other members.
        TKSN_MeshApplicationHooks mesh;
        mesh.GetToolTypeTab = []() -> int32_t { return Tab; };
        mesh.GetCurrentAnimationFrame = []() -> int32_t { return Frame; };
        KSN_SetMeshApplicationHooks(mesh);
        App->SetToolTypeTab(0);
        TKSN_DeformerProjectHooks hooks = KSN_GetDeformerProjectHooks();
        hooks.GetAxisLocks = [](bool& x, bool& y, bool& z) {
            x = LockAxes[0];
            y = LockAxes[1];
            z = LockAxes[2];
        };
        KSN_SetDeformerProjectHooks(hooks);
        OS.AssignOnPrintMessage([](char* text) { Messages.push_back(std::string("print ") + text); });
        OS.AssignOnWarningMessage([](char* text) { Messages.push_back(std::string("warning ") + text); });
        OS.AssignOnWarningMessageNoRepeatFailed([](char* text) { Messages.push_back(std::string("flash ") + text); });
        OS.AssignOnPrintHint([](char* text) { Messages.push_back(std::string("hint ") + text); });
        OS.PrintMessage("%s", "-- start --");
        // The marker line is itself captured, so the list is emptied again and a test starts with
        // no messages.
        Messages.clear();

        Object = MakeGrid("Grid", 5);
        Mesh = Object->Mesh.get();
        Project->CurrentObjectID = Object->GetID();

        View = App->viewports[0];
        // Matrices and their inverses are all set together, because a press goes from screen to
        // object and a motion may go back. With aspect and zoom at 1, a mouse travel of 0.5 then
        // moves a fully weighted vertex by 0.5.
        float identity[16];
        QORMatrix_Identity4x4(identity);
        for (float* m : {View->RotationMatrix, View->TransposedRotationMatrix, View->ProjectionMatrix,
                         View->ModelViewMatrix, View->CombinedMatrix, View->InverseCombinedMatrix,
                         View->InverseModelViewMatrix, View->InverseProjectionMatrix})
            std::memcpy(m, identity, sizeof identity);
        View->Aspect = 1.0f;
        View->Zoom = 1.0f;
        View->DefaultZoomFactor = 1.0f;
        View->WindowWidth = View->WindowHeight = 200;
    }

    void TearDown() override
    {
        // The hooks and message callbacks are taken down before the base fixture, and the two
        // global deformer settings get their values back so that a test's Rigidness does not carry
        // over into the next one.
        KSN_SetMeshApplicationHooks({});
        OS.AssignOnPrintMessage(nullptr);
        OS.AssignOnWarningMessage(nullptr);
        OS.AssignOnWarningMessageNoRepeatFailed(nullptr);
        OS.AssignOnPrintHint(nullptr);
        DeformerRigidness = 0.5f;
        DeformerStrength = 1.0f;
        ProjectEditFixture::TearDown();
    }

    // A side x side grid of quads in the plane z = 0, spacing 0.25, centred,
    // with normals +z.
    TKSN_Object* MakeGrid(const char* name, int side)
    {
        TKSN_Object* object = Project->CreateNewObject();
        object->SetName("%s", name);
        auto* mesh = new TKSN_Mesh(object);
        // A side of 5 gives 4 cells a side: 25 vertices and 16 quads.
        const int cells = side - 1;
        mesh->Create(side * side, 0, side * side, cells * cells);
        // From here the object owns the mesh; the local pointer is just for filling it in.
        object->Mesh.reset(mesh);
        for (int j = 0; j < cells; ++j)
            for (int i = 0; i < cells; ++i) {
                TQORPolygon& poly = mesh->Polygons[cells * j + i];
                poly.SetCount(4);
                // Corners run counter-clockwise seen from +z, which agrees with the +z normals
                // below. Cell 0 of a 5-wide grid gets 0, 1, 6, 5.
                const int corners[4] = {side * j + i, side * j + i + 1, side * (j + 1) + i + 1, side * (j + 1) + i};
                for (int k = 0; k < 4; ++k) poly.Points[k].V = corners[k];
            }
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) {
                float* p = mesh->baseVertices + 3 * (side * j + i);
                // Subtracting half the cell count centres the grid. With side 5, column 3 gives (3
                // - 2) * 0.25 = 0.25; with side 12, column 0 gives (0 - 5.5) * 0.25 = -1.375.
                p[0] = (i - (side - 1) / 2.0f) * 0.25f;
                p[1] = (j - (side - 1) / 2.0f) * 0.25f;
                p[2] = 0.0f;
                float* n = mesh->vertexNormals + 3 * (side * j + i);
                n[0] = n[1] = 0.0f;
                n[2] = 1.0f;
            }
        // The tests read resolved vertices, so these must be filled from the base vertices once
        // those are complete. The vertex-to-polygon table likewise needs the finished corner
        // lists.
        mesh->CopyBaseVerticesToResolvedVertices();
        mesh->BuildVertexPolygons();
        return object;
    }

    // The new union becomes the current one, which a press on the modelling tab's outside needs
    // before it is accepted. Its name matters too: the morph made by a drag is expected to be
    // called "Shape".
    TKSN_MorphUnion* MakeUnion(float strength)
    {
        auto* morphUnion = new TKSN_MorphUnion;
        morphUnion->SetName("%s", "Shape");
        morphUnion->Strength = strength;
        morphUnion->MinStrength = -1.0f;
        morphUnion->MaxStrength = 2.0f;
        Project->MorphUnions->AddItem(morphUnion);
        Project->SetCurrentMorphUnion(morphUnion);
        return morphUnion;
    }

    // Writes just the listed weights and leaves the others as they are, so dropping a vertex from
    // the selection takes an explicit weight of 0. The change notice is sent once, after the last
    // weight is written.
    void Select(const std::vector<std::pair<int, float>>& weights)
    {
        for (auto [v, w] : weights) Mesh->SetVSelect(v, w);
        Mesh->OnSelectionChanged();
    }

    // The application gets a plain pointer while the caller holds the owning one, so the returned
    // tool has to be kept alive for as long as it is being used.
    template <class Tool>
    std::unique_ptr<Tool> MakeDeformer()
    {
        auto tool = std::make_unique<Tool>();
        App->currentTool = tool.get();
        return tool;
    }

    // Points into the live vertex array, so it shows the latest motion. Use Resolved for a copy
    // that later motions cannot change.
    static const float* P(TKSN_Mesh* mesh, int v) { return mesh->resolvedVertices + 3 * v; }
    static std::vector<float> Resolved(TKSN_Mesh* mesh)
    {
        return std::vector<float>(mesh->resolvedVertices, mesh->resolvedVertices + 3 * mesh->GetVCount());
    }
    // The expanded array has three floats per vertex, so vertex v starts at index 3 * v: vertex 12
    // at 36, vertex 13 at 39.
    static std::vector<float> Deltas(TKSN_Morph* morph)
    {
        const float* d = morph->GetPointerToExpandedArray();
        return std::vector<float>(d, d + 3 * morph->GetVCount());
    }

    // Press at a, motions through the points, release at the last.
    void Drag(TKSN_Deformer& tool, float x0, float y0, const std::vector<std::pair<float, float>>& points,
              bool release = true)
    {
        tool.BeforeUse();
        // The fourth argument tells a press (0) from a release (1). A failed assertion here leaves
        // this helper alone; the calling test goes on with its next statement.
        ASSERT_TRUE(tool.OnMouse(Mesh, View, 0, 0, x0, y0));
        for (auto [x, y] : points) tool.OnMotion(Mesh, View, x, y);
        // Leaves the drag open so that the caller can look at the mesh in mid-drag. That caller
        // must then send the release and call AfterUse itself.
        if (!release) return;
        // Without any points the release falls on the press position, which makes the drag a plain
        // click.
        auto [x, y] = points.empty() ? std::pair<float, float>(x0, y0) : points.back();
        tool.OnMouse(Mesh, View, 0, 1, x, y);
        tool.AfterUse();
    }
};

TEST_F(DeformerTest, PressRefusalsAndWarnings)
{
    auto tool = MakeDeformer<TKSN_MoveInPlane>();

    // No union outside the modelling tab.
    Log.clear();
    // Log was cleared just before, so the push found below belongs to this press.
    EXPECT_FALSE(tool->OnMouse(Mesh, View, 0, 0, 0, 0));
    EXPECT_TRUE(HasMessage(Lang.GetText(1019))) << "the no-current-morph warning";
    EXPECT_GE(IndexOf("push 10"), 0);

    TKSN_MorphUnion* morphUnion = MakeUnion(1.0f);
    Messages.clear();
    EXPECT_FALSE(tool->OnMouse(Mesh, View, 0, 0, 0, 0)) << "nothing selected";
    EXPECT_TRUE(HasMessage("Please select at least one vertex in the viewport"));

    Select({{12, 1.0f}});
    // A strength of 0.05 is too weak and refuses the press, while 0.5 further down lets it through
    // with a different message.
    morphUnion->Strength = 0.05f;
    Messages.clear();
    EXPECT_FALSE(tool->OnMouse(Mesh, View, 0, 0, 0, 0));
    EXPECT_TRUE(HasMessage(Lang.GetText(1080)));
    // A refused press must not leave a drag open, or later motions would deform the mesh.
    EXPECT_FALSE(tool->DeformActive);

    morphUnion->Strength = 0.5f;
    Messages.clear();
    EXPECT_TRUE(tool->OnMouse(Mesh, View, 0, 0, 0, 0));
    EXPECT_TRUE(HasMessage(Lang.GetText(1079)));
    tool->OnMotion(Mesh, View, 0.0f, 0.5f);
    // Only the direction is checked, not the distance, since the union is at half strength here.
    EXPECT_GT(P(Mesh, 12)[1], 0.0f) << "a half-strength union still deforms";
    tool->OnMouse(Mesh, View, 0, 1, 0.0f, 0.5f);

    morphUnion->Strength = 1.0f;
    LockAxes[0] = LockAxes[1] = LockAxes[2] = true;
    Messages.clear();
    // The result of this press is not checked, just the message about all three axes being locked.
    // The release follows in either case, so that no drag stays open.
    tool->OnMouse(Mesh, View, 0, 0, 0, 0);
    EXPECT_TRUE(HasMessage(Lang.GetText(796)));
    tool->OnMouse(Mesh, View, 0, 1, 0, 0);
}

TEST_F(DeformerTest, MoveDragRebuildsFromThePressAndFoldsIntoTheMorph)
{
    MakeUnion(1.0f);
    Select({{12, 1.0f}, {13, 0.5f}, {7, 0.25f}});
    // At Rigidness 0.5 the selection weights are used as they are, so the expected travel below is
    // simply 0.5 * weight.
    DeformerRigidness = 0.5f;
    auto tool = MakeDeformer<TKSN_MoveInPlane>();
    tool->SetDirDepth(false);
    const std::vector<float> before = Resolved(Mesh);

    // Two motions, to 0.25 and then 0.5. If each were added to the last result, vertex 12 would
    // end at 0.75; rebuilt from the press state it ends at 0.5.
    Drag(*tool, 0.0f, 0.0f, {{0.0f, 0.25f}, {0.0f, 0.5f}}, false);
    // Vertex 0 is not selected and is listed with weight 0 to show that it stays where it was.
    for (auto [v, w] : std::vector<std::pair<int, float>>{{12, 1.0f}, {13, 0.5f}, {7, 0.25f}, {0, 0.0f}}) {
        SCOPED_TRACE(v);
        EXPECT_NEAR(P(Mesh, v)[0], before[3 * v], 1e-6f);
        EXPECT_NEAR(P(Mesh, v)[1], before[3 * v + 1] + 0.5f * w, 1e-6f);
        EXPECT_NEAR(P(Mesh, v)[2], 0.0f, 1e-6f);
    }
    // Going back to the press point means zero travel, so the whole grid (25 vertices, 75 floats)
    // must return to its first shape without leftovers from earlier motions.
    tool->OnMotion(Mesh, View, 0.0f, 0.0f);
    for (int k = 0; k < 75; ++k) EXPECT_NEAR(Mesh->resolvedVertices[k], before[k], 1e-6f) << "back at the press";
    tool->OnMotion(Mesh, View, 0.0f, 0.5f);
    tool->OnMouse(Mesh, View, 0, 1, 0.0f, 0.5f);
    tool->AfterUse();

    TKSN_Morph* morph = Mesh->GetCurrentMorph();
    ASSERT_NE(morph, nullptr);
    EXPECT_STREQ(morph->GetName(), "Shape");
    // With the union at strength 1 the stored delta equals the visible movement: 0.5 * 1 for
    // vertex 12 and 0.5 * 0.5 = 0.25 for vertex 13.
    EXPECT_NEAR(morph->GetVertex(12)[1], 0.5f, 1e-6f);
    EXPECT_NEAR(morph->GetVertex(13)[1], 0.25f, 1e-6f);
    for (float d : Deltas(Mesh->TempMorph)) ASSERT_EQ(d, 0.0f) << "the temporary morph is cleared";
    // The drag had several motions and one release, and all of them must share one undo node.
    // Nodes are filtered by kind and object, so steps of other kinds do not upset the count.
    int nodes = 0;
    for (TKSN_Undo_Node* node = Project->UndoList; node; node = node->Next)
        nodes += node->Kind == KSN_UNDO_DEFORMATION && node->ObjectID == Object->GetID();
    EXPECT_EQ(nodes, 1);

    Project->Undo();
    // The morph is fetched again after the undo instead of reusing the earlier pointer, which the
    // undo may have replaced.
    for (float d : Deltas(Mesh->GetCurrentMorph())) ASSERT_EQ(d, 0.0f) << "one undo restores the morph";
}

TEST_F(DeformerTest, RigidnessBlendsTheSelectionWeights)
{
    MakeUnion(1.0f);
    struct Case {
        // Expected movement of vertices 12, 13 and 14 for a travel of 1, so the numbers are the
        // blended weights themselves. Rigidness 0 keeps just the full weight, 0.5 keeps the
        // weights as painted, and 1 raises 0.5 to 1 but drops the tiny 0.005 to 0 instead of
        // lifting it to full.
        float rigidness, expected[3];
    } cases[] = {{0.0f, {1.0f, 0.0f, 0.0f}}, {0.5f, {1.0f, 0.5f, 0.005f}}, {1.0f, {1.0f, 1.0f, 0.0f}}};
    Select({{12, 1.0f}, {13, 0.5f}, {14, 0.005f}});
    auto tool = MakeDeformer<TKSN_MoveInPlane>();
    tool->SetDirDepth(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rigidness);
        DeformerRigidness = c.rigidness;
        const std::vector<float> before = Resolved(Mesh);
        tool->BeforeUse();
        ASSERT_TRUE(tool->OnMouse(Mesh, View, 0, 0, 0.0f, 0.0f));
        tool->OnMotion(Mesh, View, 1.0f, 0.0f);
        const int vertices[3] = {12, 13, 14};
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(P(Mesh, vertices[i])[0] - before[3 * vertices[i]], c.expected[i], 1e-6f) << vertices[i];
        // Returning to the press point before the release folds a zero movement into the morph, so
        // each case starts from the same shape.
        tool->OnMotion(Mesh, View, 0.0f, 0.0f);
        tool->OnMouse(Mesh, View, 0, 1, 0.0f, 0.0f);
    }
}

TEST_F(DeformerTest, KeyFrameAxisLocksAndTheSymmetryPlane)
{
    MakeUnion(1.0f);
    Select({{12, 1.0f}, {13, 1.0f}});
    auto tool = MakeDeformer<TKSN_MoveInPlane>();
    tool->SetDirDepth(false);

    // The frame hook reads this variable, so the release below happens on frame 5 while the
    // morph's first key is an earlier one.
    Frame = 5;
    Log.clear();
    Drag(*tool, 0.0f, 0.0f, {{0.5f, 0.5f}});
    TKSN_Morph* head = Mesh->GetCurrentMorph();
    // The current morph is the head of a chain of key frames; the drag on frame 5 must add a
    // second link instead of changing the head alone.
    ASSERT_NE(head->GetNextKeyFrame(), nullptr) << "a key frame was made";
    EXPECT_EQ(head->GetNextKeyFrame()->GetKeyFrameTime(), 5);
    EXPECT_TRUE(HasMessage("Creating key frame at 5"));
    EXPECT_GE(IndexOf("push 439"), 0);
    // Back to the first frame, so the axis-lock and symmetry parts do not depend on the key frame
    // just made.
    Frame = 0;

    LockAxes[0] = true;
    const std::vector<float> before = Resolved(Mesh);
    tool->BeforeUse();
    ASSERT_TRUE(tool->OnMouse(Mesh, View, 0, 0, 0.0f, 0.0f));
    tool->OnMotion(Mesh, View, 0.5f, 0.5f);
    // Indices 36 and 39 are the x deltas of vertices 12 and 13. The comparison is exact because a
    // locked axis should contribute nothing at all, not merely something small.
    for (float d : std::vector<float>{Deltas(Mesh->TempMorph)[36], Deltas(Mesh->TempMorph)[39]})
        EXPECT_EQ(d, 0.0f) << "Lock X leaves no x";
    // Index 37 is the y of vertex 12: the locked x must not hold back the free axis, although the
    // mouse moved by 0.5 in both.
    EXPECT_NEAR(P(Mesh, 12)[1] - before[37], 0.5f, 1e-6f);
    tool->OnMouse(Mesh, View, 0, 1, 0.5f, 0.5f);
    LockAxes[0] = false;

    // A vertex flagged on the symmetry plane keeps its x while symmetry applies.
    Project->UseSymmetry = true;
    // The test sets everything the rule is meant to depend on: symmetry on in the project and on
    // the object, the vertex flag, and axis 0 as the one held.
    Object->SymmetryEnabled = true;
    Mesh->VertexInfo[12].Flags |= QORVertex_SymmetryPlane;
    Mesh->symmetryAxis = 0;
    const std::vector<float> start = Resolved(Mesh);
    tool->BeforeUse();
    ASSERT_TRUE(tool->OnMouse(Mesh, View, 0, 0, 0.0f, 0.0f));
    tool->OnMotion(Mesh, View, 0.5f, 0.0f);
    EXPECT_NEAR(P(Mesh, 12)[0], start[36], 1e-6f) << "on the plane";
    // Vertex 13 has the same weight and drag as vertex 12 and differs in lacking the flag, so its
    // full 0.5 shows that the flag is what holds vertex 12.
    EXPECT_NEAR(P(Mesh, 13)[0], start[39] + 0.5f, 1e-6f) << "off the plane";
    tool->OnMouse(Mesh, View, 0, 1, 0.5f, 0.0f);
}

TEST_F(DeformerTest, BulgeRotateAndScaleVertexRules)
{
    MakeUnion(1.0f);
    Select({{12, 1.0f}, {13, 0.5f}});

    // Bulge: along the press-time normal by the vertical travel.
    auto bulge = MakeDeformer<TKSN_Bulge>();
    EXPECT_STREQ(bulge->GetName(), "Bulge  Dent Hammer");
    bulge->BeforeUse();
    ASSERT_TRUE(bulge->OnMouse(Mesh, View, 0, 0, 0.0f, 0.0f));
    bulge->OnMotion(Mesh, View, 0.0f, 0.1f);
    // The grid normals are +z, so a vertical travel of 0.1 shows up as z: 0.1 for weight 1 and
    // 0.05 for weight 0.5.
    EXPECT_NEAR(P(Mesh, 12)[2], 0.1f, 1e-6f);
    EXPECT_NEAR(P(Mesh, 13)[2], 0.05f, 1e-6f);
    bulge->OnMotion(Mesh, View, 0.0f, 0.0f);
    EXPECT_NEAR(P(Mesh, 12)[2], 0.0f, 1e-6f);
    bulge->OnMouse(Mesh, View, 0, 1, 0.0f, 0.0f);

    // Rotate at Rigidness 1 about the centre, tilting about the view axis:
    // the full vertex turns by the angle; a 0.5-weight one at Rigidness 0.5 by half.
    auto rotate = MakeDeformer<TKSN_Rotate>();
    EXPECT_TRUE(rotate->GetDirDepth());
    rotate->AutoDepthMode = 0;
    // Vertices 12 and 13 need an explicit 0, because Select would otherwise leave them in the
    // selection and shift its centre.
    Select({{12, 0.0f}, {13, 0.0f}, {6, 1.0f}, {8, 1.0f}});
    for (float rigidness : {1.0f, 0.5f}) {
        SCOPED_TRACE(rigidness);
        DeformerRigidness = rigidness;
        // The first round gives vertex 8 full weight. The second lowers it to 0.5, so it should
        // turn half as far as vertex 6.
        if (rigidness == 0.5f) Select({{6, 1.0f}, {8, 0.5f}});
        const std::vector<float> before = Resolved(Mesh);
        rotate->BeforeUse();
        ASSERT_TRUE(rotate->OnMouse(Mesh, View, 0, 0, 0.0f, 0.0f));
        rotate->OnMotion(Mesh, View, 0.3f, 0.0f);
        float ax = 0, ay = 0;
        // The expected angle comes from the tool's own conversion, so the test does not fix how
        // many radians a mouse travel is worth, just how that angle is shared out by weight.
        rotate->GetTwoDimRotationFromViewportMotion(View, 0.3f, 0.0f, ax, ay, nullptr);
        auto angleOf = [&](int v) {
            const float* c = rotate->PressCentre;
            const float a0 = std::atan2(before[3 * v + 1] - c[1], before[3 * v] - c[0]);
            const float a1 = std::atan2(P(Mesh, v)[1] - c[1], P(Mesh, v)[0] - c[0]);
            // The difference of two atan2 results can be off by a full turn. Going from 3.0 to
            // -3.0 gives -6.0, which remainder brings back to about 0.283.
            return std::remainder(a1 - a0, float(2 * M_PI));
        };
        // Absolute values are compared, so the direction of the turn is left open here.
        EXPECT_NEAR(std::fabs(angleOf(6)), std::fabs(ax), 1e-3f);
        EXPECT_NEAR(std::fabs(angleOf(8)), std::fabs(ax) * (rigidness == 1.0f ? 1.0f : 0.5f), 1e-3f);
        rotate->OnMotion(Mesh, View, 0.0f, 0.0f);
        rotate->OnMouse(Mesh, View, 0, 1, 0.0f, 0.0f);
    }

    // Scale: a drag down by 1/S collapses onto the centre and never through it.
    DeformerRigidness = 1.0f;
    Select({{6, 1.0f}, {8, 1.0f}});
    auto scale = MakeDeformer<TKSN_Scale>();
    const std::vector<float> before = Resolved(Mesh);
    scale->BeforeUse();
    ASSERT_TRUE(scale->OnMouse(Mesh, View, 0, 0, 0.0f, 0.0f));
    // One unit of travel changes the factor by 1, so 1.5 downwards would give 1 - 1.5 = -0.5 and
    // mirror the vertices through the centre. The factor has to stop at 0 instead.
    scale->OnMotion(Mesh, View, 0.0f, -1.5f);
    EXPECT_NEAR(P(Mesh, 6)[0], scale->Centre[0], 1e-5f);
    EXPECT_NEAR(P(Mesh, 8)[0], scale->Centre[0], 1e-5f);
    // Straight from the collapsed state to factor 1 + 1 = 2. This works only because each motion
    // starts from the press state; scaling the collapsed points would leave them at the centre.
    scale->OnMotion(Mesh, View, 0.0f, 1.0f);
    // Index 24 is the x of vertex 8 at the press. Its distance from the centre doubles, and the
    // hint below shows the same factor as 200 percent per axis.
    EXPECT_NEAR(P(Mesh, 8)[0] - scale->Centre[0], 2.0f * (before[24] - scale->Centre[0]), 1e-5f) << "doubled";
    EXPECT_TRUE(HasMessage("Scale = {200, 200, 200}"));
    scale->OnMouse(Mesh, View, 0, 1, 0.0f, 1.0f);
}

TEST_F(DeformerTest, StrengthHintRoundsInPlace)
{
    auto tool = MakeDeformer<TKSN_MoveInPlane>();
    struct Case {
        // The last two arguments of the call are digits for full and for zero strength. Strength 1
        // rounds 0.123456 to 2 decimals, strength 0 to 4 decimals (0.1235), and strength 5 behaves
        // like 1. The hint shows the rounded value as a percentage, 12 or 12.35.
        float strength, rounded;
        const char* shown;
    } cases[] = {{1.0f, 0.12f, "X = {12}"}, {0.0f, 0.1235f, "X = {12.35}"}, {5.0f, 0.12f, "X = {12}"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strength);
        Messages.clear();
        // Set afresh for each case because the call writes the rounded value back into it.
        float v = 0.123456f;
        tool->PrintStrengthHintAndSnapPrecision(Mesh, "X", c.strength, &v, 1, 2, 4);
        EXPECT_FLOAT_EQ(v, c.rounded);
        EXPECT_TRUE(HasMessage(c.shown));
    }
    // The morph and object names and the text go in as values: a '%' in the
    // text shows literally, after the line that names what is deformed.
    MakeUnion(1.0f);
    Select({{12, 1.0f}});
    Messages.clear();
    tool->PrintHint(Mesh, "%s", "50%d done");
    ASSERT_FALSE(Messages.empty());
    // The whole string is compared so that the heading, the blank line and the literal "%d" are
    // checked together.
    EXPECT_EQ(Messages.back(), "hint [b]Deforming \"Shape\" in the object \"Grid\"[/b]\n\n50%d done");
}

// A bumpy grid: the centre rows lifted, so smoothing and flattening have work.
void Bump(TKSN_Mesh* mesh)
{
    for (int v = 0; v < 25; ++v) {
        // As v = 5 * row + column, the row drops out of the remainder and each row gets the same
        // profile: -0.2, 0, 0.2, -0.1 and 0.1 from column 0 to 4, averaging 0.
        const float z = 0.1f * float((v * 7) % 5) - 0.2f;
        // Base and resolved heights are set alike, so the bumps belong to the base shape and no
        // morph delta stands behind them.
        mesh->baseVertices[3 * v + 2] = z;
        mesh->resolvedVertices[3 * v + 2] = z;
    }
}

TEST_F(DeformerTest, SmoothingSplitsTheAmountIntoPasses)
{
    Bump(Mesh);
    for (int v = 0; v < 25; ++v) Mesh->SetVSelect(v, 1.0f);
    Mesh->OnSelectionChanged();
    auto morph = std::make_unique<TKSN_Morph>(25, Mesh->GetID());
    const std::vector<float> start = Resolved(Mesh);

    // The result goes into the separate morph as deltas, so the mesh can serve as the starting
    // point for the passes done by hand below.
    TKSN_Smooth::SmoothAllVertices(Mesh, morph.get(), nullptr, 2.5f, false, 0.0f, false);
    const std::vector<float> whole = Deltas(morph.get());

    // The same by hand: passes 1, 1 and 0.5, each on the previous result.
    for (float pass : {1.0f, 1.0f, 0.5f}) {
        // A new morph for each pass holds that pass's deltas alone. Adding them to the resolved
        // vertices is what lets the next pass start from the smoothed result.
        auto step = std::make_unique<TKSN_Morph>(25, Mesh->GetID());
        TKSN_Smooth::SmoothAllVertices(Mesh, step.get(), nullptr, pass, false, 0.0f, false);
        const std::vector<float> d = Deltas(step.get());
        for (int k = 0; k < 75; ++k) Mesh->resolvedVertices[k] += d[size_t(k)];
    }
    for (int k = 0; k < 75; ++k) EXPECT_NEAR(whole[size_t(k)], Mesh->resolvedVertices[k] - start[size_t(k)], 1e-6f) << k;
    // Guards against an empty success: if smoothing did nothing, both sides of the comparison
    // above would be zero and still agree.
    float moved = 0.0f;
    for (float d : whole) moved += std::fabs(d);
    EXPECT_GT(moved, 0.01f);

    // Distance weighting never pushes a vertex away: the factor stays within 0..1.
    std::copy(start.begin(), start.end(), Mesh->resolvedVertices);
    // The loop by hand changed the resolved vertices, so they are restored first. The target
    // begins as a copy of the start, which is also what a factor of 0 must leave at vertex 12.
    std::vector<float> target(start);
    Mesh->MaxEdgeLength = 1e-4f;   // far below every mean distance: factor 0
    Smooth_Vertex(Mesh, 12, 1.0f, start.data(), target.data(), false, false, true);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(target[36 + k], start[36 + k]);
}

TEST_F(DeformerTest, TouchupFlattenAndUnmorph)
{
    MakeUnion(1.0f);
    Bump(Mesh);
    for (int v = 0; v < 25; ++v) Mesh->SetVSelect(v, 1.0f);
    Mesh->OnSelectionChanged();
    DeformerRigidness = 1.0f;
    auto tool = MakeDeformer<TKSN_TouchupDeformer>();
    EXPECT_STREQ(tool->GetName(), "Touch-up Hammer");

    tool->TouchupType = 1;
    tool->BeforeUse();
    ASSERT_TRUE(tool->OnMouse(Mesh, View, 0, 0, 0.0f, 0.0f));
    // An upward travel of 1 at Rigidness 1 is the full amount, so each vertex should land in the
    // plane and not merely move closer to it.
    tool->OnMotion(Mesh, View, 0.0f, 1.0f);
    const float* c = tool->Centre;
    const float* n = tool->SelectionNormal;
    for (int v = 0; v < 25; ++v) {
        const float* p = P(Mesh, v);
        // The dot product of the offset from the centre with the selection normal is the signed
        // distance from the plane, which must be zero for all 25 vertices.
        EXPECT_NEAR((p[0] - c[0]) * n[0] + (p[1] - c[1]) * n[1] + (p[2] - c[2]) * n[2], 0.0f, 1e-5f) << v;
    }
    // Releasing here keeps the flattening, which gives the Unmorph part below some deltas to
    // remove.
    tool->OnMouse(Mesh, View, 0, 1, 0.0f, 1.0f);

    // Unmorph: amount 2 takes the frame's deltas out exactly as amount 1 does.
    tool->TouchupType = 2;
    std::vector<std::vector<float>> results;
    // Without a limit at 1, a travel of 2 would subtract the deltas twice and carry the vertices
    // past the base shape to the other side.
    for (float travel : {1.0f, 2.0f}) {
        tool->BeforeUse();
        ASSERT_TRUE(tool->OnMouse(Mesh, View, 0, 0, 0.0f, 0.0f));
        tool->OnMotion(Mesh, View, 0.0f, travel);
        results.push_back(Resolved(Mesh));
        // Back to the press before releasing, so that nothing is folded in and the second travel
        // meets the same deltas as the first.
        tool->OnMotion(Mesh, View, 0.0f, 0.0f);
        tool->OnMouse(Mesh, View, 0, 1, 0.0f, 0.0f);
    }
    EXPECT_EQ(results[0], results[1]);
    // With its deltas taken out the grid is back at its bumpy base heights, not at the flattened
    // ones.
    for (int v = 0; v < 25; ++v) EXPECT_NEAR(results[0][3 * v + 2], Mesh->baseVertices[3 * v + 2], 1e-6f);

    // Spreading and shrinking exclude each other.
    tool->TouchupType = 0;
    // The parameter list depends on the type, so it is emptied and rebuilt after the switch to
    // type 0 before the triplet is looked up.
    tool->ClearParameters();
    tool->UpdateParameters();
    TKSN_Parameter* triplet = nullptr;
    for (TKSN_Parameter* p : *tool->Parameters)
        if (p->Type == KSN_PARAM_BOOL_TRIPLET) triplet = p;
    ASSERT_NE(triplet, nullptr);
    // Ties each half of the triplet to its flag, so that the checks below speak of the right one.
    ASSERT_EQ(triplet->First->Data, &tool->PreventShrinking);
    ASSERT_EQ(triplet->Second->Data, &tool->PreventSpreading);
    KSN_SetParameterValue(triplet->First, 1);
    KSN_SetParameterValue(triplet->Second, 1);
    // The switch set last wins and clears the other. The third call goes the other way round to
    // show that the rule works in both directions.
    EXPECT_TRUE(tool->PreventSpreading);
    EXPECT_FALSE(tool->PreventShrinking);
    KSN_SetParameterValue(triplet->First, 1);
    EXPECT_FALSE(tool->PreventSpreading);
}

TEST_F(DeformerTest, ManyVerticesAndObjectsMoveThroughTheWorkerPool)
{
    // The worker pool has to be running before the drag, since the motions below are meant to go
    // through it.
    ThreadCruncher_Initialize();
    MakeUnion(1.0f);
    TKSN_Object* big = MakeGrid("Big", 12);
    TKSN_Mesh* bigMesh = big->Mesh.get();
    // The weights repeat 0.25, 0.5, 0.75, 1 along the vertices, so neighbours differ and a vertex
    // handled with the wrong weight would show.
    for (int v = 0; v < 144; ++v) bigMesh->SetVSelect(v, float(v % 4 + 1) / 4.0f);
    bigMesh->OnSelectionChanged();
    Select({{12, 1.0f}});
    DeformerRigidness = 0.5f;
    auto tool = MakeDeformer<TKSN_MoveInPlane>();
    tool->SetDirDepth(false);
    const std::vector<float> before = Resolved(bigMesh);
    tool->BeforeUse();
    ASSERT_TRUE(tool->OnMouse(Mesh, View, 0, 0, 0.0f, 0.0f));
    // Five motions ending at 0.5. Adding them up would give 0.1 + 0.2 + 0.3 + 0.4 + 0.5 = 1.5, so
    // the checks also catch a drag that accumulates.
    for (int step = 1; step <= 5; ++step) tool->OnMotion(Mesh, View, 0.1f * step, 0.0f);
    for (int v = 0; v < 144; ++v)
        ASSERT_NEAR(P(bigMesh, v)[0] - before[size_t(3 * v)], 0.5f * float(v % 4 + 1) / 4.0f, 1e-6f) << v;
    // The press named the small grid's mesh, yet both objects have selected vertices and both must
    // move.
    EXPECT_NEAR(P(Mesh, 12)[0], 0.5f, 1e-6f) << "every affectable object moves at once";
    tool->OnMouse(Mesh, View, 0, 1, 0.5f, 0.0f);
    // Vertex 143 is the last one and 143 % 4 = 3 gives it weight 1, so its stored delta is the
    // full 0.5. This also shows that the release folds the drag into the second object's morph.
    EXPECT_NEAR(bigMesh->GetCurrentMorph()->GetVertex(143)[0], 0.5f, 1e-6f);
}

// Asks a list parameter's callback through the list protocol.
std::unique_ptr<TQOREvent> AskList(TKSN_Parameter* list, int command, int index, bool* answered = nullptr)
{
    auto event = std::make_unique<TQOREvent>(nullptr, list->GetID(), command);
    event->SetIndex(index);
    // A list parameter keeps its callback in Data, so this may be used on list parameters only.
    // Replies are written into the event, which is why the event is returned; the callback's own
    // result says whether it handled the command.
    const bool ok = reinterpret_cast<bool (*)(TQOREvent*)>(list->Data)(event.get());
    if (answered) *answered = ok;
    return event;
}

TKSN_Parameter* FindParameter(TKSN_Tool& tool, const char* name)
{
    // Compares whole names and returns the first match. With no match the result is null, so
    // callers assert on it before use.
    for (TKSN_Parameter* p : *tool.Parameters)
        if (std::string(p->GetName()) == name) return p;
    return nullptr;
}

TEST_F(DeformerTest, ShaperFitsItsShapesAtThePress)
{
    MakeUnion(1.0f);
    // The function is an approximation, hence tolerances of about 0.2 percent of the result in
    // both checks, and the looser 1e-3 for the sphere distances below.
    EXPECT_NEAR(KSN_FastInverseSqrt(4.0f), 0.5f, 1e-3f);
    EXPECT_NEAR(KSN_FastInverseSqrt(0.01f), 10.0f, 2e-2f);
    DeformerRigidness = 1.0f;
    for (int v = 0; v < 25; ++v) Mesh->SetVSelect(v, 1.0f);
    Mesh->OnSelectionChanged();
    auto tool = MakeDeformer<TKSN_GeometricShaper>();
    EXPECT_STREQ(tool->GetName(), "Geometric Hammer");

    // Sphere: every vertex lands at R = |B2 - B1| x 0.5 / sqrt 3 from K.
    tool->ShapeType = 0;
    tool->BeforeUse();
    ASSERT_TRUE(tool->OnMouse(Mesh, View, 0, 0, 0.0f, 0.0f));
    const float* B1 = tool->ViewBoxMin;
    const float* B2 = tool->ViewBoxMax;
    const float diagonal = std::sqrt((B2[0] - B1[0]) * (B2[0] - B1[0]) + (B2[1] - B1[1]) * (B2[1] - B1[1]) +
                                     (B2[2] - B1[2]) * (B2[2] - B1[2]));
    // For a box of 1 x 1 x 0 the diagonal is 1.414, so R = 0.707 / 1.732, about 0.408.
    const float R = diagonal * 0.5f / std::sqrt(3.0f);
    EXPECT_NEAR(tool->ShapeRadius, R, 1e-6f);
    tool->OnMotion(Mesh, View, 0.0f, -1.0f);   // down counts as much as up
    const float* K = tool->Centre;
    for (int v = 0; v < 25; ++v) {
        const float* p = P(Mesh, v);
        const float d = std::sqrt((p[0] - K[0]) * (p[0] - K[0]) + (p[1] - K[1]) * (p[1] - K[1]) +
                                  (p[2] - K[2]) * (p[2] - K[2]));
        // The centre vertex coincides with K and so has no direction in which to be pushed out; it
        // must stay put instead of receiving an undefined position.
        if (v == 12) EXPECT_NEAR(d, 0.0f, 1e-6f) << "the vertex at the centre stays";
        else EXPECT_NEAR(d, R, 1e-3f) << v;
    }
    tool->OnMotion(Mesh, View, 0.0f, 0.0f);
    tool->OnMouse(Mesh, View, 0, 1, 0.0f, 0.0f);
    Project->Undo();

    // Box: a vertex as far from an x face as from a y face goes to the x face.
    tool->ShapeType = 1;
    ASSERT_TRUE(tool->OnMouse(Mesh, View, 0, 0, 0.0f, 0.0f));
    // In a box from -0.5 to 0.5 this point is 0.25 away from both the x and the y face. The tie
    // goes to x, so x becomes 0.5 and y stays at 0.25.
    const float p[3] = {0.25f, 0.25f, 0.0f};
    float q[3];
    // Called between press and release, because the box it works with is fitted at the press.
    tool->DeformVertex_Box(p, q);
    EXPECT_FLOAT_EQ(q[0], 0.5f);
    EXPECT_FLOAT_EQ(q[1], 0.25f);
    tool->OnMouse(Mesh, View, 0, 1, 0.0f, 0.0f);

    // The list's unknown type: "ERROR", and nothing moves.
    tool->ClearParameters();
    tool->UpdateParameters();
    TKSN_Parameter* type = FindParameter(*tool, "Type");
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(AskList(type, KSN_LIST_ITEM_NAME, 7)->GetStringParameter(0), "ERROR");
    EXPECT_STREQ(AskList(type, KSN_LIST_ITEM_NAME, 4)->GetStringParameter(0), "Paraboloid");
    // The callback stores the index as given, even one without a name, so the deforming code
    // itself has to cope with an unknown type.
    AskList(type, KSN_LIST_CHOOSE, 7);
    EXPECT_EQ(tool->ShapeType, 7);
    const std::vector<float> before = Resolved(Mesh);
    ASSERT_TRUE(tool->OnMouse(Mesh, View, 0, 0, 0.0f, 0.0f));
    tool->OnMotion(Mesh, View, 0.0f, 1.0f);
    // Exact equality: an unknown type must leave the vertices untouched, without even a rounding
    // difference.
    EXPECT_EQ(Resolved(Mesh), before);
    tool->OnMouse(Mesh, View, 0, 1, 0.0f, 1.0f);

    // The hint of an amount: strength 1, digits (2, 4).
    tool->ShapeType = 0;
    Messages.clear();
    ASSERT_TRUE(tool->OnMouse(Mesh, View, 0, 0, 0.0f, 0.0f));
    tool->OnMotion(Mesh, View, 0.0f, 0.123456f);
    EXPECT_TRUE(HasMessage("Amount = {12}"));
    tool->OnMouse(Mesh, View, 0, 1, 0.0f, 0.123456f);
}

// Where the pivot lands in depth at the press, per "Calculate Depth By..."
// mode: selected vertices at z 0.2 (nearer the viewer) and -0.4 (centroid
// -0.1), and a picking double that finds the surface at z 0.3 under the mouse.
TEST_F(DeformerTest, PressDepthFollowsTheDepthMode)
{
    // Static so that the captureless picking lambda can reach them. They keep their values between
    // runs, so the mesh is assigned here and the other two before each press.
    static bool surfaceUnderMouse = true;
    static TKSN_MeshRoot* surface = nullptr;
    static const float* objectToScreen = nullptr;
    surface = Mesh;
    TKSN_ToolProjectHooks tools = KSN_GetToolProjectHooks();
    // The full set is saved, one hook is replaced in the copy, and the saved set is put back at
    // the end so that other tests pick as before.
    const TKSN_ToolProjectHooks saved = tools;
    tools.GetClosestPolygonAndMesh = [](TKSN_Viewport*, TKSN_MeshRoot*& mesh, int& polygon, float x, float y,
                                        float* hit) {
        mesh = nullptr;
        polygon = -1;
        if (!surfaceUnderMouse) return false;
        mesh = surface;
        polygon = 0;
        // The hit point is optional for the caller, so it is written only when asked for.
        if (hit) {
            // The screen point of the object-space surface point (x, y, 0.3).
            const float point[3] = {x, y, 0.3f};
            // A picking hook reports its hit in screen space, so the object-space point goes
            // through the tool's own matrix.
            KSN_TransformPoint(objectToScreen, point, hit);
        }
        return true;
    };
    KSN_SetToolProjectHooks(tools);

    MakeUnion(1.0f);
    // Both arrays are raised together, so the depth is part of the base shape. The two selected
    // vertices then average (0.2 - 0.4) / 2 = -0.1, the depth expected for "Center".
    Mesh->baseVertices[3 * 6 + 2] = Mesh->resolvedVertices[3 * 6 + 2] = 0.2f;
    Mesh->baseVertices[3 * 8 + 2] = Mesh->resolvedVertices[3 * 8 + 2] = -0.4f;
    Select({{6, 1.0f}, {8, 1.0f}});
    struct Case {
        const char* name;
        int mode;
        bool hit;
        float depth;
    } cases[] = {
        {"Center", 0, true, -0.1f},
        {"Surface: the picked point", 1, true, 0.3f},
        {"Surface: nothing under the mouse keeps the centre", 1, false, -0.1f},
        {"Closest", 2, true, 0.2f},
        {"Farthest", 3, true, -0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        surfaceUnderMouse = c.hit;
        auto rotate = MakeDeformer<TKSN_Rotate>();
        rotate->AutoDepthMode = c.mode;
        // Points into the tool made for this case, so it has to be taken anew each time round. The
        // picking lambda reads it during the press, after the tool has set it.
        objectToScreen = rotate->PressObjectToScreen;
        rotate->BeforeUse();
        ASSERT_TRUE(rotate->OnMouse(Mesh, View, 0, 0, 0.1f, 0.0f));
        EXPECT_NEAR(rotate->Centre[2], c.depth, 1e-5f);
        // Holds in each mode: the mode decides the depth alone, while x follows the mouse at 0.1.
        EXPECT_NEAR(rotate->Centre[0], 0.1f, 1e-5f) << "under the mouse";
        rotate->OnMouse(Mesh, View, 0, 1, 0.1f, 0.0f);
        rotate->AfterUse();
    }
    KSN_SetToolProjectHooks(saved);
}

TEST_F(DeformerTest, SnappingMovesThePressToTheNearestCornerOfThePickedPolygon)
{
    // Under the mouse: polygon 0 of the grid (corners (-0.5, -0.5) to (-0.25, -0.25)), a polygon without a
    // mesh, or nothing.
    static TKSN_MeshRoot* surface = nullptr;
    // Selects what the picking double reports; the values are listed at the case table. Value 2
    // returns success with a null mesh, so the tool cannot rely on the return value alone.
    static int under = 0;
    TKSN_ToolProjectHooks tools = KSN_GetToolProjectHooks();
    const TKSN_ToolProjectHooks saved = tools;
    tools.GetClosestPolygonAndMesh = [](TKSN_Viewport*, TKSN_MeshRoot*& mesh, int& polygon, float, float,
                                        float*) {
        mesh = under == 2 ? nullptr : surface;
        polygon = 0;
        return under != 0;
    };
    KSN_SetToolProjectHooks(tools);
    MakeUnion(1.0f);
    Select({{6, 1.0f}});

    struct Case {
        const char* name;
        bool option;
        int under; // 0 nothing, 1 the grid, 2 a polygon without a mesh
        bool accepted;
        float x, y;
    } cases[] = {
        {"option off: the press stays", false, 1, true, -0.3f, -0.28f},
        {"option on: the nearest corner", true, 1, true, -0.25f, -0.25f},
        {"option on, nothing under the mouse: refused", true, 0, false, 0, 0},
        {"option on, a polygon of no mesh: refused", true, 2, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        surface = Mesh;
        under = c.under;
        App->snapToClosestVertex = c.option;
        auto scale = MakeDeformer<TKSN_Scale>();
        scale->BeforeUse();
        // The press is at (-0.3, -0.28). Of the corners of polygon 0 the nearest is (-0.25,
        // -0.25), only 0.05 and 0.03 away, so the snapped press should land there exactly.
        EXPECT_EQ(scale->OnMouse(Mesh, View, 0, 0, -0.3f, -0.28f), c.accepted);
        if (c.accepted) {
            EXPECT_FLOAT_EQ(scale->PressX, c.x);
            EXPECT_FLOAT_EQ(scale->PressY, c.y);
            // Sent only for an accepted press, as a refused one has no drag to end.
            scale->OnMouse(Mesh, View, 0, 1, -0.3f, -0.28f);
        }
        scale->AfterUse();
    }
    // Move in Plane cannot snap: the option leaves its press alone.
    App->snapToClosestVertex = true;
    // A polygon is under the mouse and the option is on, so the tool's own lack of snapping is the
    // one thing that can leave the press at -0.3.
    under = 1;
    auto move = MakeDeformer<TKSN_MoveInPlane>();
    move->BeforeUse();
    ASSERT_TRUE(move->OnMouse(Mesh, View, 0, 0, -0.3f, -0.28f));
    EXPECT_FLOAT_EQ(move->PressX, -0.3f);
    move->OnMouse(Mesh, View, 0, 1, -0.3f, -0.28f);
    move->AfterUse();
    App->snapToClosestVertex = false;
    KSN_SetToolProjectHooks(saved);
}

TEST_F(DeformerTest, TypeAndDepthListsFollowTheProtocol)
{
    auto touchup = MakeDeformer<TKSN_TouchupDeformer>();
    touchup->UpdateAllParameters();
    TKSN_Parameter* type = FindParameter(*touchup, "Type");
    ASSERT_NE(type, nullptr);
    // The type sits directly after the header parameters; its index equals their count.
    EXPECT_EQ((*touchup->Parameters)[touchup->HeaderParameterCount], type) << "ahead of Strength";
    App->SetToolTypeTab(4);
    auto unmorph = AskList(type, KSN_LIST_ITEM_NAME, 2);
    EXPECT_STREQ(unmorph->GetStringParameter(0), "Unmorph");
    // The first integer of an item-name reply carries the unavailable mark: 1 here and 0 once the
    // tab is switched back. The name is still given, so the entry stays visible.
    EXPECT_EQ(unmorph->intParameters[0], 1) << "unavailable on the modelling tab";
    App->SetToolTypeTab(0);
    EXPECT_EQ(AskList(type, KSN_LIST_ITEM_NAME, 2)->intParameters[0], 0);
    // The count reply uses the same integer slot: three types, numbered 0 to 2.
    EXPECT_EQ(AskList(type, KSN_LIST_COUNT, 0)->intParameters[0], 3);
    AskList(type, KSN_LIST_CHOOSE, 1);
    EXPECT_EQ(touchup->TouchupType, 1);

    auto scale = MakeDeformer<TKSN_Scale>();
    scale->UpdateAllParameters();
    TKSN_Parameter* depth = FindParameter(*scale, Lang.GetText(144));
    ASSERT_NE(depth, nullptr);
    EXPECT_STREQ(AskList(depth, KSN_LIST_ITEM_NAME, 4)->GetStringParameter(0), "Variable");
    Log.clear();
    AskList(depth, KSN_LIST_CHOOSE, 4);
    EXPECT_EQ(scale->AutoDepthMode, 4);
    EXPECT_GE(IndexOf("push 431"), 0);
    // The parameters are rebuilt because the depth value is listed only for mode 4, which has just
    // been chosen.
    scale->UpdateAllParameters();
    EXPECT_NE(scale->GetParameterFromPtr(&scale->AutoDepthValue), nullptr) << "the Variable mode's depth";
    bool answered = true;
    AskList(depth, KSN_LIST_ITEM_HINT, 0, &answered);
    // The list has no hint for its items, and false is how its callback says that it did not
    // handle the command.
    EXPECT_FALSE(answered);
}

// The mode bar's hammer buttons show the tool's hint when pointed at: each
// hammer carries its own description, which begins with its name.
TEST_F(DeformerTest, EveryHammerCarriesItsDescriptionAsItsHint)
{
    std::vector<std::unique_ptr<TKSN_Deformer>> hammers;
    hammers.push_back(std::make_unique<TKSN_MoveInPlane>());
    hammers.push_back(std::make_unique<TKSN_Scale>());
    hammers.push_back(std::make_unique<TKSN_Rotate>());
    hammers.push_back(std::make_unique<TKSN_Bulge>());
    hammers.push_back(std::make_unique<TKSN_GeometricShaper>());
    hammers.push_back(std::make_unique<TKSN_TouchupDeformer>());
    // Matched by position with the hammers above, so a new hammer needs its text number at the
    // same place here.
    const int hints[] = {74, 82, 105, 72, 123, 133};
    for (size_t i = 0; i < hammers.size(); ++i) {
        const std::string hint = hammers[i]->GetHint();
        EXPECT_EQ(hint, Lang.GetText(hints[i])) << hammers[i]->GetName();
        // The line break straight after "Hammer" shows that the text opens with a name line, not
        // merely that the word occurs in it.
        EXPECT_NE(hint.find("Hammer\n"), std::string::npos) << hint;
    }
}

} // namespace

// The "Mirror and Symmetry" buttons of the morph mode: one side's deltas
// mirrored onto the other, blended by the source's selection weight; refusals
// leave every morph as it was; one undo step.
TEST_F(DeformerTest, SymmetricMorphCommandMirrorsTheCurrentMorphAcrossTheAxis)
{
    Mesh->symmetryAxis = 0;
    // Without a selected vertex nothing is a candidate.
    TQOREvent leftToRight(TKSN_Deformer::SymmetricMorphCB, 0, 1), rightToLeft(TKSN_Deformer::SymmetricMorphCB, 0, 0);
    // Finding nothing to do is not an error: the command prints its message and still returns
    // true, unlike the refusal of the base vertices at the end.
    EXPECT_TRUE(TKSN_Deformer::SymmetricMorphCB(&leftToRight));
    EXPECT_TRUE(HasMessage("No objects were affected."));

    // Vertex 13 (x = 0.25) moved; vertex 11 (x = -0.25) is its mirror.
    MakeUnion(1.0f);
    Select({{13, 1.0f}});
    auto tool = MakeDeformer<TKSN_MoveInPlane>();
    tool->SetDirDepth(false);
    Drag(*tool, 0.0f, 0.0f, {{0.5f, 0.25f}});
    TKSN_Morph* morph = Mesh->GetCurrentMorph();
    ASSERT_NE(morph, nullptr);
    ASSERT_NEAR(morph->GetVertex(13)[0], 0.5f, 1e-6f);

    // The mirror takes the source's delta scaled by the source's weight.
    for (int v = 0; v < 25; ++v) Mesh->SetVSelect(v, v == 13 ? 0.5f : 1.0f);
    Mesh->OnSelectionChanged();
    const std::vector<float> before = Deltas(morph);
    int undoBefore = 0;
    for (TKSN_Undo_Node* node = Project->UndoList; node; node = node->Next) ++undoBefore;
    Messages.clear();
    ++App->frameCounter;   // undo steps are told apart by the frame they began in
    EXPECT_TRUE(TKSN_Deformer::SymmetricMorphCB(&leftToRight));
    EXPECT_TRUE(HasMessage("Left To Right for morph"));
    // The source delta (0.5, 0.25) is halved by the source's weight to (0.25, 0.125), and x
    // changes sign across the axis. Using the weight of vertex 11 instead would give (-0.5, 0.25).
    EXPECT_NEAR(morph->GetVertex(11)[0], -0.25f, 1e-6f);
    EXPECT_NEAR(morph->GetVertex(11)[1], 0.125f, 1e-6f);
    EXPECT_NEAR(morph->GetVertex(13)[0], 0.5f, 1e-6f) << "the source side keeps its deltas";
    EXPECT_NEAR(morph->GetVertex(12)[0], 0.0f, 1e-6f) << "the centre line stays on the plane";
    int undoAfter = 0;
    for (TKSN_Undo_Node* node = Project->UndoList; node; node = node->Next) ++undoAfter;
    EXPECT_EQ(undoAfter, undoBefore + 1);
    Project->Undo();
    // Fetches the current morph again, as the undo may have put another object in its place.
    EXPECT_EQ(Deltas(Mesh->GetCurrentMorph()), before) << "one undo gives the morph back";

    // Right to left: the positive side takes the negative side's (zero) deltas.
    EXPECT_TRUE(TKSN_Deformer::SymmetricMorphCB(&rightToLeft));
    EXPECT_TRUE(HasMessage("Right To Left for morph"));
    // Vertex 11 is back at zero after the undo, so copying it to the positive side wipes out the
    // 0.5 on vertex 13.
    EXPECT_NEAR(Mesh->GetCurrentMorph()->GetVertex(13)[0], 0.0f, 1e-6f);

    // The base vertices are refused, and nothing changes.
    Mesh->SetCurrentMorph(Mesh->BaseVerticesMorph);
    // A copy of the 75 base coordinates, since the live array is what a wrongly accepted command
    // would change.
    const std::vector<float> base(Mesh->baseVertices, Mesh->baseVertices + 75);
    Messages.clear();
    EXPECT_FALSE(TKSN_Deformer::SymmetricMorphCB(&leftToRight));
    EXPECT_TRUE(HasMessage("Cannot perform this action on the 'Base Vertices'."));
    EXPECT_EQ(std::vector<float>(Mesh->baseVertices, Mesh->baseVertices + 75), base);
}
