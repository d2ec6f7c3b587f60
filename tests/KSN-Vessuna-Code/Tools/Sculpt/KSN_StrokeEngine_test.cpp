// The stroke engine: the culling table, the octree scan with back-face
// culling, smart culling over overlapping grids, sticky selection, the
// softening of weights, the selection as a mask and the symmetry filter per
// mesh.
#include "KSN_StrokeTestSupport.h"

namespace {

using namespace ksn_stroke_test;

class TSmartOnly : public TProbe {
public:
    bool CanUsePerVertexCulling() override { return false; }
};
class TBackfaceOnly : public TProbe {
public:
    bool CanUseSmartCulling() override { return false; }
    bool CanUsePerVertexCulling() override { return false; }
};

using StrokeEngineTest = StrokeFixture;

TEST_F(StrokeEngineTest, EachToolMapsTheUsersCullingMethodToOneItSupports)
{
    TKSN_Tool* smartOnly = Make<TSmartOnly>();
    TKSN_Tool* backfaceOnly = Make<TBackfaceOnly>();
    TKSN_Tool* chisel = Make<TKSN_BulgeChisel>();
    TKSN_Tool* full = Make<TProbe>();
    struct Case {
        TKSN_Tool* tool;
        int user, effective;
    } cases[] = {
        {smartOnly, 3, 2}, {smartOnly, 4, 2}, {smartOnly, 1, 1}, {backfaceOnly, 2, 1}, {backfaceOnly, 3, 1},
        {chisel, 3, 2},    {chisel, 4, 2},    {chisel, 1, 1},    {chisel, 0, 0},       {full, 4, 4},
        {full, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tool->GetName() << " user " << c.user);
        SetCulling(c.user);
        EXPECT_EQ(c.tool->GetEffectiveCullingMethod(), c.effective);
    }
}

TEST_F(StrokeEngineTest, TheFirstStrokeOfARunHasNoDepthFade)
{
    TKSN_Object* grid = MakeGrid("Grid", 10, -1, -1, 2, 0);
    SetCulling(2);
    auto* probe = Make<TProbe>();
    Press(probe, 0, 0);
    EXPECT_EQ(SmartCulling_DepthLength, 0.0f) << "no frame of an earlier iteration";
    Release(probe, 0, 0);
    ASSERT_FALSE(probe->LastFor(grid->Mesh.get()).empty());
    Press(probe, 0, 0);
    // The brush radius 0.125 of the screen is 0.25 in the world (zoom 2).
    EXPECT_NEAR(SmartCulling_DepthLength, 0.25f, 1e-4f);
    Release(probe, 0, 0);
}

TEST_F(StrokeEngineTest, BackfaceCullingListsTheFacingVerticesInsideTheShapeOnce)
{
    // Vertices every 0.1 over -1..1; the brush covers |x|, |y| < 0.25 in the world.
    TKSN_Object* facing = MakeGrid("Facing", 20, -1, -1, 2, 0);
    TKSN_Object* away = MakeGrid("Away", 20, -1, -1, 2, 0.5f, false);
    SetCulling(1);
    auto* probe = Make<TProbe>();
    Click(probe, 0, 0);

    EXPECT_TRUE(probe->LastFor(away->Mesh.get()).empty());
    std::vector<int> listed;
    for (const auto& seen : probe->Seen)
        if (seen.Mesh == facing->Mesh.get())
            for (const TKSN_AffectedVertex& e : seen.List) {
                listed.push_back(e.Vertex);
                EXPECT_NEAR(e.Weight, 200.0f / 255.0f, 1e-6f) << "weight = the shape's amplitude";
            }
    std::vector<int> expected;
    TKSN_Mesh* mesh = facing->Mesh.get();
    for (int v = 0; v < mesh->GetVCount(); ++v)
        if (std::fabs(mesh->resolvedVertices[3 * v]) < 0.25f && std::fabs(mesh->resolvedVertices[3 * v + 1]) < 0.25f)
            expected.push_back(v);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected) << "exactly the 25 vertices inside, none twice";
    EXPECT_EQ(expected.size(), 25u);
    EXPECT_TRUE(mesh->GetCustomBooleanProperty(KSN_BRUSH_V4_TOUCHED));
    EXPECT_FALSE(away->Mesh->GetCustomBooleanProperty(KSN_BRUSH_V4_TOUCHED));
}

TEST_F(StrokeEngineTest, SmartCullingListsThePickedGridAndSticksToIt)
{
    // Two disconnected grids; the front one (z 0.5) covers x -1..0, the back one x -0.6..1.
    TKSN_Object* front = MakeGrid("Front", 10, -1, -1, 1, 0.5f);
    TKSN_Object* back = MakeGrid("Back", 16, -0.6f, -1, 1.6f, 0);
    SetCulling(2);
    auto* probe = Make<TProbe>();
    Press(probe, Screen(-0.3f), Screen(-0.5f));
    EXPECT_FALSE(probe->LastFor(front->Mesh.get()).empty());
    for (const auto& seen : probe->Seen) EXPECT_EQ(seen.Mesh, front->Mesh.get()) << "only the picked grid";

    // Onto the back grid only: the stroke keeps filling the front grid from its last polygon.
    Move(probe, Screen(0.1f), Screen(-0.5f));
    EXPECT_EQ(SmartCulling_Mesh, front->Mesh.get());
    for (const auto& seen : probe->Seen) EXPECT_NE(seen.Mesh, back->Mesh.get());
    Release(probe, Screen(0.1f), Screen(-0.5f));
    EXPECT_FALSE(back->Mesh->GetCustomBooleanProperty(KSN_BRUSH_V4_TOUCHED));
}

TEST_F(StrokeEngineTest, ShiftWithStickySelectionKeepsThePreviousList)
{
    TKSN_Object* grid = MakeGrid("Grid", 20, -1, -1, 2, 0);
    SetCulling(2);
    auto* probe = Make<TProbe>();
    probe->Sticky = true;
    Press(probe, 0, 0);
    const auto first = probe->LastFor(grid->Mesh.get());
    ASSERT_FALSE(first.empty());
    ShiftDown = true;
    Move(probe, Screen(0.5f), 0);
    EXPECT_EQ(probe->LastFor(grid->Mesh.get()), first);
    ShiftDown = false;
    Move(probe, Screen(0.5f), 0);
    EXPECT_NE(probe->LastFor(grid->Mesh.get()), first) << "without Shift the list follows the brush";
    Release(probe, Screen(0.5f), 0);
}

TEST_F(StrokeEngineTest, APolygonEdgeOnToTheBrushStillCarriesTheFill)
{
    // A step: a facing strip at z 0 (x -0.2..0), a wall at x 0 whose normal is
    // at right angles to the view, and a facing strip at z -0.1 (x 0..0.2).
    TKSN_Object* object = Project->CreateNewObject();
    auto* mesh = new TKSN_Mesh(object);
    object->Mesh.reset(mesh);
    const float p[8][3] = {{-0.2f, -0.1f, 0}, {0, -0.1f, 0}, {0, 0.1f, 0}, {-0.2f, 0.1f, 0},
                           {0, -0.1f, -0.1f}, {0.2f, -0.1f, -0.1f}, {0.2f, 0.1f, -0.1f}, {0, 0.1f, -0.1f}};
    const int quads[3][4] = {{0, 1, 2, 3}, {1, 4, 7, 2}, {4, 5, 6, 7}};
    mesh->Create(8, 8, 8, 3);
    mesh->SetBaseVertexArray(&p[0][0], 8);
    for (int q = 0; q < 3; ++q) {
        mesh->Polygons[q].SetCount(4);
        for (int k = 0; k < 4; ++k) mesh->Polygons[q].Points[k] = {quads[q][k], quads[q][k]};
        mesh->PolygonFlags[q] = 0;
    }
    for (int v = 0; v < 8; ++v) mesh->VertexInfo[v].Flags = 0;
    Finish(object);
    ASSERT_NEAR(mesh->polygonNormals[3 * 1 + 2], 0.0f, 1e-6f) << "the wall is edge-on";

    SetCulling(2);
    auto* probe = Make<TProbe>();
    probe->Size = 0.2f;   // 0.4 in the world: the whole step
    Click(probe, Screen(-0.1f), 0);
    EXPECT_EQ(probe->LastFor(mesh).size(), 8u) << "the far strip is reached over the wall";
}

TEST_F(StrokeEngineTest, AFillFromAManySidedPolygonReachesEveryConnectedVertexOnce)
{
    // A hexagon (corners 0..5), a triangle on its edge 5-0 with corner 6 and,
    // behind 6 only, a triangle 6, 7, 8: the fill holds the hexagon's corners
    // twice for a while, and 6 is the one way on to 7 and 8.
    TKSN_Object* object = Project->CreateNewObject();
    auto* mesh = new TKSN_Mesh(object);
    object->Mesh.reset(mesh);
    std::vector<float> p;
    for (int k = 0; k < 6; ++k) {
        const float angle = float(k) * 3.14159265f / 3.0f;
        p.insert(p.end(), {0.1f * std::cos(angle), 0.1f * std::sin(angle), 0.0f});
    }
    p.insert(p.end(), {0.15f, -0.1f, 0.0f, 0.2f, -0.1f, 0.0f, 0.2f, -0.05f, 0.0f});
    const std::vector<std::vector<int>> polygons = {{0, 1, 2, 3, 4, 5}, {5, 6, 0}, {6, 7, 8}};
    mesh->Create(9, 9, 9, 3);
    mesh->SetBaseVertexArray(p.data(), 9);
    for (int q = 0; q < 3; ++q) {
        mesh->Polygons[q].SetCount(int(polygons[size_t(q)].size()));
        for (size_t k = 0; k < polygons[size_t(q)].size(); ++k)
            mesh->Polygons[q].Points[k] = {polygons[size_t(q)][k], polygons[size_t(q)][k]};
        mesh->PolygonFlags[q] = 0;
    }
    for (int v = 0; v < 9; ++v) mesh->VertexInfo[v].Flags = 0;
    Finish(object);
    for (int q = 0; q < 3; ++q) ASSERT_GT(mesh->polygonNormals[3 * q + 2], 0.0f) << "facing the viewer";

    SetCulling(2);
    auto* probe = Make<TProbe>();
    probe->Size = 0.2f;   // 0.4 in the world: the whole mesh
    Click(probe, 0, 0);
    const std::map<int, float> listed = probe->LastFor(mesh);
    EXPECT_EQ(listed.size(), 9u);
    for (const auto& [vertex, weight] : listed) EXPECT_NEAR(weight, 200.0f / 255.0f, 1e-6f) << vertex;
}

TEST_F(StrokeEngineTest, ExtraSoftStrokesKeepFullWeightsInsideAndLowerTheEdge)
{
    SetBrushImage(255);
    TKSN_Object* grid = MakeGrid("Grid", 20, -1, -1, 2, 0);
    TKSN_Mesh* mesh = grid->Mesh.get();
    Project->ExtraSoftBrushStrokes = true;
    SetCulling(2);
    auto* probe = Make<TProbe>();
    Click(probe, 0, 0);
    const auto weights = probe->LastFor(mesh);
    ASSERT_EQ(weights.size(), 25u);
    EXPECT_FLOAT_EQ(weights.at(VertexAt(mesh, 0, 0)), 1.0f) << "every neighbour listed at 1";
    EXPECT_LT(weights.at(VertexAt(mesh, 0.2f, 0)), 1.0f) << "the edge has unlisted neighbours";
    EXPECT_LT(weights.at(VertexAt(mesh, 0.2f, 0.2f)), weights.at(VertexAt(mesh, 0.2f, 0)));
}

TEST_F(StrokeEngineTest, TheSelectionMasksTheListAndHiddenOrLockedVerticesNeverCount)
{
    TKSN_Object* grid = MakeGrid("Grid", 20, -1, -1, 2, 0);
    TKSN_Mesh* mesh = grid->Mesh.get();
    for (int v = 0; v < mesh->GetVCount(); ++v)
        if (mesh->resolvedVertices[3 * v] < -0.05f) mesh->VertexInfo[v].Select = 0.5f;
    const int hidden = VertexAt(mesh, -0.1f, 0), locked = VertexAt(mesh, 0.1f, 0.1f);
    mesh->VertexInfo[hidden].Flags |= QORPoly_Hidden;
    mesh->VertexInfo[locked].Flags |= QORPoly_Locked;
    mesh->AfterFullSelection();
    for (int culling : {1, 2}) {
        SCOPED_TRACE(culling);
        SetCulling(culling);
        auto* probe = Make<TProbe>();
        Click(probe, 0, 0);
        const auto weights = probe->LastFor(mesh);
        EXPECT_EQ(weights.size(), 9u) << "x -0.2 and -0.1, five rows, less the hidden vertex";
        for (const auto& [v, w] : weights) {
            EXPECT_LT(mesh->resolvedVertices[3 * v], -0.05f);
            EXPECT_NEAR(w, 0.5f * 200.0f / 255.0f, 1e-6f) << "weight times the selection value";
        }
        EXPECT_EQ(weights.count(hidden) + weights.count(locked), 0u);
    }
}

TEST_F(StrokeEngineTest, EachMeshIsFilteredByItsOwnSymmetrySetting)
{
    // Two identical grids mirrored about x = 0; only the first uses symmetry,
    // whose first map sends the right half (x > 0) to the left.
    TKSN_Object* symmetric = MakeGrid("Symmetric", 20, -1, -1, 2, 0);
    TKSN_Object* plain = MakeGrid("Plain", 20, -1, -1, 2, 0);
    for (TKSN_Object* object : {symmetric, plain}) {
        TKSN_Mesh* mesh = object->Mesh.get();
        const int n = mesh->GetVCount();
        for (int map = 0; map < 2; ++map)
            ASSERT_NE(mesh->vertexPartners[map], nullptr) << "the mesh keeps one partner map per direction";
        for (int v = 0; v < n; ++v) {
            const float* p = mesh->resolvedVertices + 3 * v;
            const int mirror = VertexAt(mesh, -p[0], p[1]);
            mesh->vertexPartners[0][v] = p[0] > 0.05f ? mirror : v;
            mesh->vertexPartners[1][v] = mirror;
        }
        mesh->SetActiveSymmetryMap(false, false);
    }
    symmetric->SymmetryEnabled = true;
    plain->SymmetryEnabled = false;
    Project->UseSymmetry = true;
    SetCulling(0);
    auto* probe = Make<TProbe>();
    Click(probe, 0, 0);
    EXPECT_EQ(probe->LastFor(symmetric->Mesh.get()).size(), 15u) << "the right column is its partners' to fill";
    EXPECT_EQ(probe->LastFor(plain->Mesh.get()).size(), 25u);
}

} // namespace

// A stroke runs from an accepted left press to its release. Motion with the
// right button held, or after the release, runs no iteration, and every
// stroke's end leaves the deforming flag clear.
TEST_F(StrokeEngineTest, OnlyALeftPressStartsAStrokeAndEveryStrokeEndsTheDeformation)
{
    MakeGrid("Grid", 10, -1, -1, 2, 0);
    SetCulling(1);
    auto* probe = Make<TProbe>();
    struct Step {
        int button, state;   // state 2: a motion
        size_t iterations;   // iterations seen so far
        bool deforming;      // the flag after the step
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"a right drag alone", {{2, 0, 0, false}, {0, 2, 0, false}, {0, 2, 0, false}, {2, 1, 0, false}}},
        {"a left stroke, then a right drag",
         {{0, 0, 1, true}, {0, 2, 2, true}, {0, 1, 2, false}, {2, 0, 2, false}, {0, 2, 2, false},
          {0, 2, 2, false}, {2, 1, 2, false}}},
        {"motion after the release", {{0, 0, 1, true}, {0, 1, 1, false}, {0, 2, 1, false}}},
        {"a left stroke after a right drag", {{2, 0, 0, false}, {0, 2, 0, false}, {2, 1, 0, false},
                                              {0, 0, 1, true}, {0, 2, 2, true}, {0, 1, 2, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        probe->Seen.clear();
        Project->SetDeformingFlag(false);
        float x = 0.0f;
        for (const Step& s : c.steps) {
            x += 0.01f;
            if (s.state == 2)
                Move(probe, x, 0);
            else
                probe->OnMouse(nullptr, View, s.button, s.state, x, 0);
            EXPECT_EQ(probe->Seen.size(), s.iterations) << "after the step at x " << x;
            EXPECT_EQ(Project->DeformingFlag, s.deforming) << "after the step at x " << x;
        }
    }
}

TEST_F(StrokeEngineTest, AStrokeThatTouchesNoMeshStillEndsTheDeformation)
{
    TKSN_Object* grid = MakeGrid("Grid", 10, -0.5f, -0.5f, 1, 0);
    for (int culling : {0, 1, 2}) {
        SCOPED_TRACE(culling);
        SetCulling(culling);
        auto* probe = Make<TProbe>();
        Press(probe, Screen(-1.5f), Screen(1.5f));   // off the model
        Move(probe, Screen(-1.4f), Screen(1.5f));
        EXPECT_TRUE(Project->DeformingFlag);
        Release(probe, Screen(-1.4f), Screen(1.5f));
        EXPECT_FALSE(grid->Mesh->GetCustomBooleanProperty(KSN_BRUSH_V4_TOUCHED));
        EXPECT_FALSE(Project->DeformingFlag);
    }
}

namespace {

uint32_t HoverRoot = 0;
int HoverPolygon = -1;

} // namespace

// Between strokes the brush outline lies on the polygon under the pointer
// when auto-alignment is on (smart culling); with nothing under the pointer,
// a polygon out of range or auto-alignment off it faces the viewer.
TEST_F(StrokeEngineTest, BetweenStrokesTheOutlineAlignsToTheHoverPickedPolygon)
{
    TKSN_Object* grid = MakeGrid("Grid", 4, -1, -1, 2, 0);
    TKSN_Mesh* mesh = grid->Mesh.get();
    ASSERT_NE(mesh->polygonNormals, nullptr);
    // Polygon 1 leans 90 degrees about y: its normal is +x.
    mesh->polygonNormals[3] = 1.0f;
    mesh->polygonNormals[4] = mesh->polygonNormals[5] = 0.0f;
    TKSN_ToolWindowHooks saved = KSN_GetToolWindowHooks(), hooks = saved;
    hooks.GetHoverPick = [](uint32_t& root, int& polygon) {
        root = HoverRoot;
        polygon = HoverPolygon;
        return root != 0;
    };
    KSN_SetToolWindowHooks(hooks);
    auto* probe = Make<TProbe>();
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float leaning[16];
    TKSN_Brush_V4::AlignmentFromNormal(View, mesh->polygonNormals + 3, leaning);
    ASSERT_NE(std::memcmp(leaning, identity, sizeof identity), 0);
    struct TCase {
        int Culling;
        uint32_t Root;
        int Polygon;
        const float* Expected;
    };
    const TCase cases[] = {
        {2, mesh->GetID(), 1, leaning},            // smart culling: aligned to the picked polygon
        {2, 0, 1, identity},                       // nothing under the pointer
        {2, mesh->GetID(), mesh->GetPCount(), identity},   // one past the last polygon
        {2, mesh->GetID(), -1, identity},
        {1, mesh->GetID(), 1, identity},           // back-face culling: no auto-alignment
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Culling) + " " + std::to_string(c.Polygon));
        SetCulling(c.Culling);
        HoverRoot = c.Root;
        HoverPolygon = c.Polygon;
        probe->AlignToHoverPick(View);
        for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(BrushAlignmentRelativeRotationMatrix[k], c.Expected[k]) << k;
    }
    KSN_SetToolWindowHooks(saved);
}
