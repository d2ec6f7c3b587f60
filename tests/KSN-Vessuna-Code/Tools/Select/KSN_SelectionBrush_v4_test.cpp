// The stroke-engine selection brush, eraser and touch-up tool: the weight
// rule on a listed vertex, the clicked polygon of polygon selection, the
// stroke start once per press (mirrored replays included), the replace-mode
// clear, the touch-up operations and one undo step per stroke.
#include "KSN_SelectionTestSupport.h"

#include <cmath>

namespace {

using namespace ksn_select_test;

class SelectionV4Test : public SelectionFixture {
protected:
    // One iteration of the tool on the mesh with the listed {vertex, factor} entries.
    template <class T>
    void Iterate(T* tool, TKSN_Mesh* mesh, const std::vector<std::pair<int, float>>& entries)
    {
        PrepareAffectedList(static_cast<TKSN_MeshRoot*>(mesh));
        for (const auto& [v, f] : entries) AddAffectedVertex(v, f);
        tool->SelectAffectedVertices(mesh);
    }

    // A closed cube of 8 vertices and 6 outward quads.
    TKSN_Object* MakeCube()
    {
        TKSN_Object* object = Project->CreateNewObject();
        object->SetName("Cube");
        auto* mesh = new TKSN_Mesh(object);
        object->Mesh.reset(mesh);
        mesh->Create(8, 8, 8, 6);
        std::vector<float> base;
        for (int v = 0; v < 8; ++v) base.insert(base.end(), {v & 1 ? 0.3f : -0.3f, v & 2 ? 0.3f : -0.3f, v & 4 ? 0.3f : -0.3f});
        mesh->SetBaseVertexArray(base.data(), 8);
        mesh->SetTVertexArray(base.data(), 8);
        const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (int p = 0; p < 6; ++p) {
            mesh->Polygons[p].SetCount(4);
            for (int k = 0; k < 4; ++k) mesh->Polygons[p].Points[k] = {faces[p][k], faces[p][k]};
            mesh->PolygonFlags[p] = 0;
        }
        for (int v = 0; v < 8; ++v) mesh->VertexInfo[v] = {0.0f, 0, v};
        Finish(object);
        return object;
    }
};

// Each stroke brush's hint, as the hint panel shows it for its mode-bar
// button: its name on the first line, then what it does.
TEST_F(SelectionV4Test, TheHintsNameTheBrushAndSayWhatItDoes)
{
    TKSN_Tool* tools[] = {Make<TKSN_BasicSelectionBrush_v4>(), Make<TKSN_EraserSelectionBrush_v4>(),
                          Make<TKSN_TouchupSelectionBrush_v4>()};
    for (TKSN_Tool* tool : tools) {
        SCOPED_TRACE(tool->GetName());
        const std::string hint = tool->GetHint();
        EXPECT_EQ(hint.substr(0, hint.find('\n')), tool->GetName());
        EXPECT_NE(hint.find("\n- "), std::string::npos) << "a description follows the name";
    }
}

// The add rule with P = 1 and f = 1: S = 1 reaches 1 at once, S = 0.5 adds
// 0.0625 per iteration; the eraser at the centre with S = 1 gives 0; f = 0
// changes nothing.
TEST_F(SelectionV4Test, TheWeightRuleAddsAndErasesByStrengthAndFactor)
{
    auto* brush = Make<TKSN_BasicSelectionBrush_v4>();
    auto* eraser = Make<TKSN_EraserSelectionBrush_v4>();
    EXPECT_STREQ(brush->GetName(), "Selection Brush");
    EXPECT_STREQ(eraser->GetName(), "Selection Eraser");
    const int v = V(2, 2), w = V(3, 2);
    ToolStrength = 1.0f;
    Iterate(brush, Mesh, {{v, 1.0f}, {w, 0.0f}});
    EXPECT_EQ(W(v), 1.0f);
    EXPECT_EQ(W(w), 0.0f);

    ToolStrength = 0.5f;
    Mesh->VertexInfo[v].Select = 0.0f;
    for (int i = 1; i <= 3; ++i) {
        Iterate(brush, Mesh, {{v, 1.0f}});
        EXPECT_FLOAT_EQ(W(v), 0.0625f * float(i));
    }

    ToolStrength = 1.0f;
    Mesh->VertexInfo[v].Select = 0.8f;
    eraser->SetSelectionMode();
    EXPECT_EQ(eraser->SelectionMode, 2);
    Iterate(eraser, Mesh, {{v, 1.0f}});
    EXPECT_EQ(W(v), 0.0f);
}

// Polygon selection: a clicked polygon larger than the brush is selected
// with its corners although no corner is listed; hidden and locked polygons
// keep their weights.
TEST_F(SelectionV4Test, PolygonSelectionTakesTheClickedPolygonAndLeavesHiddenAndLockedOnes)
{
    TKSN_Object* big = MakeGrid("Big", 1, -0.9f, -0.9f, 1.8f, 0.2f);
    TKSN_Mesh* mesh = big->Mesh.get();
    auto* brush = Make<TKSN_BasicSelectionBrush_v4>();
    App->selectionType = eSelectionType_Polygon;
    brush->MouseX = brush->MouseY = 0.0f;
    brush->SelectionMode = 1;
    Iterate(brush, mesh, {});
    EXPECT_EQ(mesh->Polygons[0].Select, 1.0f);
    for (int v = 0; v < 4; ++v) EXPECT_EQ(mesh->VertexInfo[v].Select, 1.0f) << v;

    // The grid under the big quad: a listed corner of the hidden and locked polygons.
    Mesh->Polygons[HiddenPolygon].Select = 0.25f;
    Mesh->Polygons[LockedPolygon].Select = 0.25f;
    brush->MouseX = brush->MouseY = 0.95f;
    Iterate(brush, Mesh, {{V(1, 1), 1.0f}, {V(3, 3), 1.0f}});
    EXPECT_EQ(Mesh->Polygons[HiddenPolygon].Select, 0.25f);
    EXPECT_EQ(Mesh->Polygons[LockedPolygon].Select, 0.25f);
    EXPECT_EQ(Mesh->Polygons[5].Select, 1.0f) << "an ordinary polygon of the listed vertex";
}

// The panel's mirrored replay of a press continues the stroke: with X
// mirroring a click selects both sides in one undo step; one Undo brings
// back every weight bit for bit.
TEST_F(SelectionV4Test, AMirroredClickIsOneUndoStepAndOneUndoRestoresIt)
{
    auto* brush = Make<TKSN_BasicSelectionBrush_v4>();
    SelectionBrushSize = 0.05f;
    for (int v = 0; v < 25; ++v) Mesh->VertexInfo[v].Select = float(v % 4) / 4.0f;
    Mesh->AfterFullSelection();
    const std::vector<float> before = Weights(), polygons = PolygonWeights();
    const int nodes = CountNodes(Project->UndoList);

    brush->BeforeUse();
    IsMirrorStroke = false;
    brush->OnMouse(Mesh, View, 0, 0, 0.25f, 0.0f);
    IsMirrorStroke = true;
    brush->OnMouse(Mesh, View, 0, 0, -0.25f, 0.0f);
    IsMirrorStroke = false;
    brush->OnMouse(Mesh, View, 0, 1, 0.25f, 0.0f);
    brush->AfterUse();

    EXPECT_GT(W(V(3, 2)), 0.3f);
    EXPECT_NEAR(W(V(1, 2)), W(V(3, 2)), 1e-5f) << "the replay selected the mirrored side";
    EXPECT_EQ(W(V(0, 1)), 0.0f) << "the press cleared the rest";
    EXPECT_EQ(CountNodes(Project->UndoList), nodes + 1);
    EXPECT_EQ(Project->UndoList->GetLast()->Kind, 1001);
    EXPECT_STREQ(Project->UndoList->GetLast()->Message, "Selection Brush");

    Project->Undo();
    EXPECT_EQ(std::memcmp(Weights().data(), before.data(), before.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(PolygonWeights().data(), polygons.data(), polygons.size() * sizeof(float)), 0);
}

// Replace mode clears only the objects the press's undo step records.
TEST_F(SelectionV4Test, AReplacePressClearsOnlyWhatTheProjectMayAffect)
{
    TKSN_Object* other = MakeGrid("Other", 1, 2.0f, 2.0f, 1.0f, 0.0f);
    for (int v = 0; v < 4; ++v) other->Mesh->VertexInfo[v].Select = 0.7f;
    // Only the current object may be affected.
    Project->AffectMode = 1;
    Project->SetCurrentObject(Grid);
    SetWeights(0.7f);
    auto* brush = Make<TKSN_BasicSelectionBrush_v4>();
    Stroke(brush, {{0.9f, 0.9f}});
    EXPECT_EQ(W(V(2, 2)), 0.0f);
    for (int v = 0; v < 4; ++v) EXPECT_EQ(other->Mesh->VertexInfo[v].Select, 0.7f) << v;
}

// The touch-up operations with S x f = 1.
TEST_F(SelectionV4Test, TouchUpOperationsMoveWeightsToTheirTargets)
{
    auto* touchup = Make<TKSN_TouchupSelectionBrush_v4>();
    EXPECT_STREQ(touchup->GetName(), "Selection Touch-up");
    touchup->SelectionMode = 0;
    const int centre = V(2, 2);
    std::vector<std::pair<int, float>> all;
    for (int v = 0; v < 25; ++v)
        if (v != Hidden && v != Locked) all.push_back({v, 1.0f});

    // Harden: 0.299 goes to 0, 0.3 to 1.
    touchup->TouchupType = 1;
    Mesh->VertexInfo[V(1, 1)].Select = 0.299f;
    Mesh->VertexInfo[V(2, 1)].Select = 0.3f;
    Iterate(touchup, Mesh, {{V(1, 1), 1.0f}, {V(2, 1), 1.0f}});
    EXPECT_EQ(W(V(1, 1)), 0.0f);
    EXPECT_EQ(W(V(2, 1)), 1.0f);

    // Grow from one vertex: exactly its 3 x 3 block; shrink of it: its centre.
    SetWeights(0.0f);
    Mesh->VertexInfo[centre].Select = 1.0f;
    touchup->TouchupType = 2;
    Iterate(touchup, Mesh, all);
    for (int v = 0; v < 25; ++v) {
        const bool block = std::abs(v % 5 - 2) <= 1 && std::abs(v / 5 - 2) <= 1;
        EXPECT_EQ(W(v), block ? 1.0f : 0.0f) << "grow " << v;
    }
    touchup->TouchupType = 3;
    Iterate(touchup, Mesh, all);
    for (int v = 0; v < 25; ++v) EXPECT_EQ(W(v), v == centre ? 1.0f : 0.0f) << "shrink " << v;

    // Soften at a vertex of two quads (the bottom edge's middle): the mean
    // of their eight corners, the vertex itself twice.
    SetWeights(0.0f);
    const int edge = V(2, 0);
    for (int v : {V(1, 0), V(1, 1), V(2, 1)}) Mesh->VertexInfo[v].Select = 1.0f;
    Mesh->VertexInfo[edge].Select = 0.5f;
    touchup->TouchupType = 0;
    Iterate(touchup, Mesh, {{edge, 1.0f}});
    EXPECT_FLOAT_EQ(W(edge), (1.0f + 1.0f + 1.0f + 1.0f + 0.5f + 0.5f) / 8.0f);

    // Alt subtracts with the basic rule whatever the type.
    for (int type = 0; type <= 8; ++type) {
        SCOPED_TRACE(type);
        touchup->TouchupType = type;
        touchup->SelectionMode = 2;
        Mesh->VertexInfo[centre].Select = 1.0f;
        Iterate(touchup, Mesh, {{centre, 1.0f}});
        EXPECT_EQ(W(centre), 0.0f);
    }
    touchup->SelectionMode = 0;
}

// Grow, shrink and soften leave an isolated vertex; open vertices change
// nothing on a closed cube but raise a plane's border.
TEST_F(SelectionV4Test, IsolatedAndClosedMeshesKeepTheirWeights)
{
    auto* touchup = Make<TKSN_TouchupSelectionBrush_v4>();
    touchup->SelectionMode = 0;
    TKSN_Object* object = Project->CreateNewObject();
    auto* lone = new TKSN_Mesh(object);
    object->Mesh.reset(lone);
    KsnFillQuadGrid(*lone, 1, [](int i, int j, float* p) { p[0] = float(i), p[1] = float(j), p[2] = 0.0f; });
    // A fifth vertex that no polygon uses.
    lone->SetVertexCount(5);
    lone->resolvedVertices[12] = lone->resolvedVertices[13] = lone->resolvedVertices[14] = 3.0f;
    lone->VertexInfo[4] = {0.4f, 0, 4};
    lone->BuildVertexPolygons();
    for (int type : {0, 2, 3}) {
        touchup->TouchupType = type;
        Iterate(touchup, lone, {{4, 1.0f}});
        EXPECT_EQ(lone->VertexInfo[4].Select, 0.4f) << "type " << type;
    }

    TKSN_Mesh* cube = MakeCube()->Mesh.get();
    touchup->TouchupType = 5;
    for (int v = 0; v < 8; ++v) cube->VertexInfo[v].Select = 0.25f;
    std::vector<std::pair<int, float>> corners;
    for (int v = 0; v < 8; ++v) corners.push_back({v, 1.0f});
    Iterate(touchup, cube, corners);
    for (int v = 0; v < 8; ++v) EXPECT_EQ(cube->VertexInfo[v].Select, 0.25f) << v;

    SetWeights(0.25f);
    Iterate(touchup, Mesh, {{V(0, 2), 1.0f}, {V(2, 2), 1.0f}});
    EXPECT_EQ(W(V(0, 2)), 1.0f) << "a border vertex of the plane";
    EXPECT_EQ(W(V(2, 2)), 0.25f) << "an inner vertex";
}

// A press in polygon selection switches the touch-up tool to vertex
// selection with text 1671, once; types 0 to 3 keep the selection at a
// replace press, 4 to 8 clear it.
TEST_F(SelectionV4Test, TheTouchUpToolConvertsPolygonSelectionOnceAndClearsByType)
{
    auto* touchup = Make<TKSN_TouchupSelectionBrush_v4>();
    const std::string converted =
        std::string("warning ") + "This tool can only operate on vertex selections. The selection has automatically "
                                  "been converted.";
    App->selectionType = eSelectionType_Polygon;
    touchup->TouchupType = 0;
    Stroke(touchup, {{0.9f, 0.9f}});
    EXPECT_EQ(App->selectionType, eSelectionType_Vertex);
    Stroke(touchup, {{0.9f, 0.9f}});
    EXPECT_EQ(CountMessages(converted), 1);

    for (int type = 0; type <= 8; ++type) {
        SCOPED_TRACE(type);
        touchup->TouchupType = type;
        SetWeights(0.6f);
        Stroke(touchup, {{0.9f, 0.9f}});
        EXPECT_EQ(W(V(1, 1)), type >= 4 ? 0.0f : 0.6f);
    }
}

} // namespace
