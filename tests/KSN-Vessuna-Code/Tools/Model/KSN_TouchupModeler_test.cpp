// The touch-up modeller and the merge-points tool on real projects: meshes
// with a UV seam, morph targets and stored selections, the real symmetry
// calculator and maps, the real undo list, Yes/No/Cancel answered by the
// scripted dialog provider, and the project's front orthographic viewport
// for clicks. Every operation is followed by the validity check, and one
// Undo must give back the exact fingerprint of before.
#include "KSN_ModelTestSupport.h"
#include "KSN_StrokeTestSupport.h"

#include "KSN_Parameter.h"
#include "KSN_TouchupModeler.h"
#include "KSN_Undo.h"
#include "QOREvents.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace ksn_stroke_test;
using ksn_model_test::MeshFingerprint;
using ksn_model_test::MeshProblems;

using TCorners = std::vector<std::array<int, 2>>;   // {vertex, texture vertex}

struct TShape {
    std::vector<std::array<float, 3>> Points;
    std::vector<std::array<float, 2>> UVs;
    std::vector<TCorners> Polygons;
};

// Corners with the texture vertex of the same number.
TCorners Same(std::initializer_list<int> vertices)
{
    TCorners out;
    for (int v : vertices) out.push_back({v, v});
    return out;
}

class Touchup : public StrokeFixture {
protected:
    TKSN_TouchupModeler* Tool = nullptr;
    TKSN_TouchupModeler* Symmetry = nullptr;

    void SetUp() override
    {
        StrokeFixture::SetUp();
        Tool = new TKSN_TouchupModeler;
        Symmetry = new TKSN_TouchupModeler;
        Symmetry->MakeSymmetricModeler();
        App->AddToolToList(Tool, App->modelingTools);
        App->AddToolToList(Symmetry, App->modelingTools);
        Tool->UpdateParameters();
        Symmetry->UpdateParameters();
        App->currentTool = Tool;
        App->toolTypeTab = KSN_TOOL_TAB_MODELLING;
        App->selectionType = eSelectionType_Vertex;
    }

    // A mesh of the shape with a morph "Smile" (delta of vertex v: (0.01 (v + 1),
    // 0.1 v, 0)), a vertex selection "Ends" (1 on vertex 0, else 0) and a
    // polygon selection "Top" (1 on polygon 0, else 0.5).
    TKSN_Object* Build(const char* name, const TShape& shape)
    {
        TKSN_Object* object = Project->CreateNewObject();
        object->SetName("%s", name);
        auto* mesh = new TKSN_Mesh(object);
        object->Mesh.reset(mesh);
        const int V = int(shape.Points.size()), T = int(shape.UVs.size()), P = int(shape.Polygons.size());
        mesh->Create(V, T, V, P);
        std::vector<float> base, uv;
        for (const auto& p : shape.Points) base.insert(base.end(), p.begin(), p.end());
        for (const auto& t : shape.UVs) uv.insert(uv.end(), t.begin(), t.end());
        mesh->SetBaseVertexArray(base.data(), V);
        if (T > 0) mesh->SetTVertexArray(uv.data(), T);
        for (int p = 0; p < P; ++p) {
            TQORPolygon& q = mesh->Polygons[p];
            q.SetCount(unsigned(shape.Polygons[size_t(p)].size()));
            for (size_t c = 0; c < shape.Polygons[size_t(p)].size(); ++c)
                q.Points[c] = {shape.Polygons[size_t(p)][c][0], T > 0 ? shape.Polygons[size_t(p)][c][1] : -1};
            q.Material = 0;
            q.Group = 0;
            q.LayerFlags = 1u;
        }
        mesh->Materials->AddItem(KSN_NewMaterial("Skin"));
        auto* group = new TQORGroup2;
        group->SetName("%s", "Head");
        group->Index = 0;
        mesh->Groups2->AddItem(group);
        mesh->AfterRawBuild();
        mesh->CopyBaseVerticesToResolvedVertices();
        TKSN_Morph* morph = mesh->CreateMorph(mesh->MorphTree);
        morph->SetName("%s", "Smile");
        for (int v = 0; v < V; ++v) {
            morph->GetVertex(v)[0] = 0.01f * float(v + 1);
            morph->GetVertex(v)[1] = 0.1f * float(v);
        }
        auto* ends = new TKSN_Selection(V, mesh->GetID());
        ends->SetName("Ends");
        for (int v = 0; v < V; ++v) ends->SetVSelect(v, v == 0 ? 1.0f : 0.0f);
        mesh->SelectionTree->AddItem(ends);
        auto* top = new TKSN_Selection(P, mesh->GetID());
        top->SetName("Top");
        top->SetSelectionType(eSelectionType_Polygon);
        for (int p = 0; p < P; ++p) top->SetVSelect(p, p == 0 ? 1.0f : 0.5f);
        mesh->SelectionTree->AddItem(top);
        for (int v = 0; v < V; ++v) mesh->VertexInfo[v].Select = 0.0f;
        mesh->AfterFullSelection();
        object->ResolveVertices(true);
        return object;
    }

    // A regular n-gon of radius 1 about (cx, 0), corners 0 .. n-1, one
    // texture vertex per corner.
    TKSN_Object* Polygon(const char* name, int n, float cx = 0.0f)
    {
        TShape shape;
        TCorners corners;
        for (int i = 0; i < n; ++i) {
            const float a = 6.2831853f * float(i) / float(n) + 0.3f;
            shape.Points.push_back({cx + std::cos(a), std::sin(a), 0.0f});
            shape.UVs.push_back({0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
            corners.push_back({i, i});
        }
        shape.Polygons.push_back(corners);
        return Build(name, shape);
    }

    static void Select(TKSN_Object* object, const std::vector<int>& vertices, float weight = 1.0f)
    {
        TKSN_Mesh* mesh = object->Mesh.get();
        for (int v = 0; v < mesh->GetVCount(); ++v) mesh->VertexInfo[v].Select = 0.0f;
        for (int v : vertices) mesh->VertexInfo[v].Select = weight;
        mesh->AfterFullSelection();
    }

    // Out of every later command's reach: nothing selected.
    static void Retire(TKSN_Object* object) { Select(object, {}); }

    static TKSN_Parameter* Button(TKSN_Tool* tool, int command)
    {
        for (TKSN_Parameter* parameter : *tool->Parameters)
            if (parameter && parameter->Command == command) return parameter;
        return nullptr;
    }

    // Presses the panel button of the command.
    static bool PushButton(TKSN_Tool* tool, int command, bool (*callback)(TQOREvent*) = TKSN_TouchupModeler::CommandCB)
    {
        TKSN_Parameter* button = Button(tool, command);
        EXPECT_NE(button, nullptr) << command;
        TQOREvent event(callback, button ? button->GetID() : 0, command);
        return callback(&event);
    }

    static std::vector<int> Corners(TKSN_Mesh* mesh, int p)
    {
        std::vector<int> out;
        for (int c = 0; c < mesh->Polygons[p].Count; ++c) out.push_back(mesh->Polygons[p].Points[c].V);
        return out;
    }
    static int Nodes(int kind)
    {
        int n = 0;
        for (TKSN_Undo_Node* node = Project->UndoList; node; node = node->Next) n += node->Kind == kind;
        return n;
    }
    static const float* Base(TKSN_Mesh* mesh, int v) { return mesh->baseVertices + 3 * v; }
    static std::vector<float> MorphDelta(TKSN_Mesh* mesh, int v)
    {
        TKSN_Morph* morph = FindMorph(mesh, "Smile");
        mesh->BeginUsingMorph(morph);
        std::vector<float> out(morph->GetVertex(v), morph->GetVertex(v) + 3);
        mesh->EndUsingMorph(morph);
        return out;
    }
    static float Stored(TKSN_Mesh* mesh, const char* name, int i)
    {
        float out = -1.0f;
        ksn_model_test::ForEachSelection(mesh, [&](TKSN_Selection* selection) {
            if (std::string(selection->GetName()) != name) return;
            mesh->BeginUsingSelection(selection);
            if (i < selection->GetVCount()) out = selection->GetVSelect(i);
            selection->NotInUse("EndUsingSelection");
        });
        return out;
    }
    // The validity check, then one Undo gives back the fingerprint of before.
    static void ValidThenUndo(TKSN_Mesh* mesh, const std::string& before)
    {
        EXPECT_EQ(MeshProblems(mesh), "");
        Project->Undo();
        EXPECT_EQ(MeshFingerprint(mesh), before);
    }
    // The symmetry of a mesh about x = 0 with the master side at x >= 0.
    static void UseSymmetryWithMasterRight(TKSN_Mesh* mesh, int rightVertex)
    {
        // The flipped direction keeps the side at or above the offset.
        Project->UseSymmetry = true;
        Project->FlipSymmetry = true;
        Project->SetActiveSymmetryMapForMesh(mesh);
        ASSERT_NE(mesh->activeVertexPartnerA, nullptr);
        ASSERT_EQ(mesh->symmetryState, 1);
        ASSERT_EQ(mesh->activeVertexPartnerA[rightVertex], rightVertex);
    }
};

// [SECTION] Split polygons

TEST_F(Touchup, SplitPolygonsCutsBetweenTwoRunsOfSelectedCorners)
{
    struct TCase {
        const char* Name;
        int Sides;
        std::vector<int> Selected;
        std::vector<std::vector<int>> After;   // every polygon's corners
    };
    const TCase cases[] = {
        {"quad 0 and 2", 4, {0, 2}, {{0, 2, 3}, {0, 1, 2}}},
        {"quad 0 and 1 (one run)", 4, {0, 1}, {{0, 1, 2, 3}}},
        {"pentagon 1 and 3", 5, {1, 3}, {{0, 1, 3, 4}, {1, 2, 3}}},
        {"hexagon 0, 2 and 4 (three runs)", 6, {0, 2, 4}, {{0, 1, 2, 3, 4, 5}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TKSN_Object* object = Polygon(c.Name, c.Sides);
        TKSN_Mesh* mesh = object->Mesh.get();
        Select(object, c.Selected);
        const std::string before = MeshFingerprint(mesh);
        Messages.clear();
        PushButton(Tool, 3);
        ASSERT_EQ(mesh->GetPCount(), int(c.After.size()));
        for (size_t p = 0; p < c.After.size(); ++p) EXPECT_EQ(Corners(mesh, int(p)), c.After[p]) << p;
        if (c.After.size() == 2) {
            EXPECT_EQ(CountMessages("print Split 1 polygons in 1 objects"), 1);
            // The new half takes the stored polygon weight of the one it was cut from.
            EXPECT_EQ(Stored(mesh, "Top", 1), 1.0f);
            EXPECT_EQ(mesh->Polygons[1].Material, 0);
        }
        ValidThenUndo(mesh, before);
        Retire(object);
    }
}

TEST_F(Touchup, SplitPolygonsNeverCutsHiddenOrLockedPolygons)
{
    for (uint32_t flag : {uint32_t(QORPoly_Hidden), uint32_t(QORPoly_Locked)}) {
        TKSN_Object* object = Polygon("Quad", 4);
        TKSN_Mesh* mesh = object->Mesh.get();
        Select(object, {0, 2});
        mesh->PolygonFlags[0] |= flag;
        mesh->visibleListsValid = false;
        PushButton(Tool, 3);
        EXPECT_EQ(mesh->GetPCount(), 1) << flag;
        EXPECT_EQ(MeshProblems(mesh), "");
        Retire(object);
    }
}

// [SECTION] Split edge

// Two quads side by side: (0 1 4 3) and (1 2 5 4). With a seam the right
// quad has texture vertices of its own on the shared edge (1, 4).
TShape TwoQuads(bool seam)
{
    TShape s;
    s.Points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
    s.UVs = {{0, 0}, {0.5f, 0}, {1, 0}, {0, 1}, {0.5f, 1}, {1, 1}};
    s.Polygons = {Same({0, 1, 4, 3}), Same({1, 2, 5, 4})};
    if (seam) {
        s.UVs.push_back({0.6f, 0});   // 6: vertex 1 on the right
        s.UVs.push_back({0.6f, 1});   // 7: vertex 4 on the right
        s.Polygons[1] = {{1, 6}, {2, 2}, {5, 5}, {4, 7}};
    }
    return s;
}

TEST_F(Touchup, SplitEdgeMakesOneVertexAndATextureVertexPerSideOfTheSeam)
{
    for (bool seam : {true, false}) {
        SCOPED_TRACE(seam ? "seam" : "one island");
        TKSN_Object* object = Build("Quads", TwoQuads(seam));
        TKSN_Mesh* mesh = object->Mesh.get();
        Select(object, {1, 4});
        const int V = mesh->GetVCount(), T = mesh->GetTVCount();
        const std::string before = MeshFingerprint(mesh);
        Messages.clear();
        PushButton(Tool, 4);
        ASSERT_EQ(mesh->GetVCount(), V + 1);
        EXPECT_EQ(mesh->GetTVCount(), T + (seam ? 2 : 1));
        EXPECT_EQ(Corners(mesh, 0), (std::vector<int>{0, 1, V, 4, 3}));
        EXPECT_EQ(Corners(mesh, 1), (std::vector<int>{1, 2, 5, 4, V}));
        // Both polygons got the new vertex between 1 and 4, at their midpoint.
        for (int p : {0, 1}) EXPECT_EQ(mesh->Polygons[p].Count, 5) << p;
        EXPECT_FLOAT_EQ(Base(mesh, V)[0], 1.0f);
        EXPECT_FLOAT_EQ(Base(mesh, V)[1], 0.5f);
        const int leftVT = mesh->Polygons[0].Points[2].VT, rightVT = mesh->Polygons[1].Points[4].VT;
        EXPECT_EQ(leftVT == rightVT, !seam);
        EXPECT_FLOAT_EQ(mesh->tVertices[2 * rightVT], seam ? 0.6f : 0.5f);
        // The morph delta is the ends' average; the stored weights 0 and 0 stay 0.
        const std::vector<float> d1 = {0.02f, 0.1f, 0.0f}, d4 = {0.05f, 0.4f, 0.0f};
        const std::vector<float> delta = MorphDelta(mesh, V);
        for (int i = 0; i < 2; ++i) EXPECT_NEAR(delta[size_t(i)], 0.5f * (d1[size_t(i)] + d4[size_t(i)]), 1e-6f);
        EXPECT_EQ(CountMessages("print Split 1 edges in 1 objects"), 1);
        ValidThenUndo(mesh, before);
        Retire(object);
    }
}

// The edge between a stored weight of 1 (vertex 0) and 0 (vertex 1) gives the
// new vertex 1, and a vertex of a hidden end is never split.
TEST_F(Touchup, SplitEdgeStoredWeightsAndHiddenEnds)
{
    TKSN_Object* object = Build("Quads", TwoQuads(false));
    TKSN_Mesh* mesh = object->Mesh.get();
    Select(object, {0, 1});
    PushButton(Tool, 4);
    ASSERT_EQ(mesh->GetVCount(), 7);
    EXPECT_EQ(Stored(mesh, "Ends", 6), 1.0f);
    EXPECT_EQ(MeshProblems(mesh), "");

    Project->Undo();
    mesh->VertexInfo[1].Flags |= QORPoly_Hidden;
    Select(object, {0, 1});
    PushButton(Tool, 4);
    EXPECT_EQ(mesh->GetVCount(), 6);
}

// By click: with Alt the vertex goes to the middle; else to the pointer's
// foot on the edge, clamped to the ends; the morph delta follows at t.
TEST_F(Touchup, SplitEdgeByClickFollowsThePointer)
{
    struct TCase {
        const char* Name;
        bool Alt;
        float PointerY;   // world y along the shared edge x = 1
        float ExpectedY;
    };
    const TCase cases[] = {{"Alt", true, 0.2f, 0.5f}, {"at 0.2", false, 0.2f, 0.2f}, {"beyond the top", false, 1.6f, 1.0f},
                           {"below the bottom", false, -0.4f, 0.0f}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TKSN_Object* object = Build("Quads", TwoQuads(false));
        TKSN_Mesh* mesh = object->Mesh.get();
        OS.SetAltHeld(c.Alt);
        Tool->OperationType = TKSN_TouchupModeler::TypeSplitEdge;
        Tool->MouseX = Screen(1.05f);
        Tool->MouseY = Screen(c.PointerY);
        Tool->TargetMesh = mesh;
        mesh->BeginEditGeometry(nullptr);
        Tool->ExecuteSplitEdges(4, 1);
        mesh->EndEditGeometry(true);
        OS.SetAltHeld(false);
        ASSERT_EQ(mesh->GetVCount(), 7);
        EXPECT_NEAR(Base(mesh, 6)[1], c.ExpectedY, 1e-5f);
        const float t = c.ExpectedY;   // from vertex 1 (y 0) to 4 (y 1)
        EXPECT_NEAR(MorphDelta(mesh, 6)[1], 0.1f + (0.4f - 0.1f) * t, 1e-5f);
        EXPECT_EQ(MeshProblems(mesh), "");
        Retire(object);
    }
}

// A click leaves a weld in place: the right quad reaches the shared side
// through weld copies (6 of 1, 7 of 4), and the edge list names only the
// masters. Both quads take the new vertex, each with a texture vertex of its
// own side of the seam, and Undo gives back the welded mesh.
TEST_F(Touchup, SplitEdgeByClickOnAWeldedSeamSplitsBothSides)
{
    TShape shape = TwoQuads(true);
    shape.Points.push_back({1, 0, 0});
    shape.Points.push_back({1, 1, 0});
    shape.Polygons[1] = {{6, 6}, {2, 2}, {5, 5}, {7, 7}};
    TKSN_Object* object = Build("Welded", shape);
    TKSN_Mesh* mesh = object->Mesh.get();
    mesh->VertexInfo[6].WeldMaster = 1;
    mesh->VertexInfo[7].WeldMaster = 4;
    mesh->Welded = true;
    Finish(object);
    const int V = mesh->GetVCount(), T = mesh->GetTVCount();
    OS.SetAltHeld(true);
    Tool->OperationType = TKSN_TouchupModeler::TypeSplitEdge;
    const std::string before = MeshFingerprint(mesh);
    Click(Tool, Screen(0.95f), Screen(0.5f));
    OS.SetAltHeld(false);
    ASSERT_EQ(mesh->GetVCount(), V + 1);
    EXPECT_EQ(mesh->GetTVCount(), T + 2);
    EXPECT_EQ(Corners(mesh, 0), (std::vector<int>{0, 1, V, 4, 3}));
    EXPECT_EQ(Corners(mesh, 1), (std::vector<int>{6, 2, 5, 7, V}));
    EXPECT_FLOAT_EQ(Base(mesh, V)[1], 0.5f);
    EXPECT_NE(mesh->Polygons[0].Points[2].VT, mesh->Polygons[1].Points[4].VT);
    EXPECT_FLOAT_EQ(mesh->tVertices[2 * mesh->Polygons[1].Points[4].VT], 0.6f);
    ValidThenUndo(mesh, before);
    EXPECT_TRUE(mesh->Welded);
}

// With symmetry on, a click on the edge x = 0.5 of a grid whose middle quad
// straddles the centre line splits that edge and its mirror x = -0.5. The
// middle quad's bottom and top edges run from an end of the clicked edge to
// that end's own mirror; they were split too, which made the quad an octagon.
TEST_F(Touchup, SplitEdgeByClickWithSymmetrySplitsTheEdgeAndItsMirrorOnly)
{
    TKSN_Object* object = MakeObject("Grid", 4, 2);   // x -1.5 .. 1.5: 0 1 2 3 / 4 5 6 7
    TKSN_Mesh* mesh = object->Mesh.get();
    Select(object, {});
    UseSymmetryWithMasterRight(mesh, 2);
    ASSERT_EQ(mesh->activeVertexPartnerA[1], 2);
    const std::string before = MeshFingerprint(mesh);
    OS.SetAltHeld(true);
    Tool->OperationType = TKSN_TouchupModeler::TypeSplitEdge;
    Click(Tool, Screen(0.45f), Screen(0.5f));
    OS.SetAltHeld(false);
    ASSERT_EQ(mesh->GetVCount(), 10);
    // The edges in order of their smaller vertex: the mirror 1-5 first.
    EXPECT_EQ(Corners(mesh, 0), (std::vector<int>{0, 1, 8, 5, 4}));
    EXPECT_EQ(Corners(mesh, 1), (std::vector<int>{1, 2, 9, 6, 5, 8}));
    EXPECT_EQ(Corners(mesh, 2), (std::vector<int>{2, 3, 7, 6, 9}));
    EXPECT_FLOAT_EQ(Base(mesh, 8)[0], -0.5f);
    EXPECT_FLOAT_EQ(Base(mesh, 9)[0], 0.5f);
    ValidThenUndo(mesh, before);
}

// [SECTION] Cycle

TEST_F(Touchup, CycleWindingTwiceGivesTwoZeroOne)
{
    TKSN_Object* object = Polygon("Triangle", 3);
    TKSN_Mesh* mesh = object->Mesh.get();
    Select(object, {0, 1, 2});
    const std::string before = MeshFingerprint(mesh);
    PushButton(Tool, 5);
    EXPECT_EQ(Corners(mesh, 0), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(CountMessages("print Cycled the vertex order in 1 polygons in 1 objects"), 1);
    PushButton(Tool, 5);
    EXPECT_EQ(Corners(mesh, 0), (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(mesh->Polygons[0].Points[0].VT, 2) << "each corner keeps its texture vertex";
    EXPECT_EQ(MeshProblems(mesh), "");
    Project->Undo();
    Project->Undo();
    EXPECT_EQ(MeshFingerprint(mesh), before);
}

TEST_F(Touchup, CycleMatchesTheMirroredPartner)
{
    TKSN_Object* object = MakeObject("Grid", 5, 3);   // x -2 .. 2, quads 0..3 bottom row
    TKSN_Mesh* mesh = object->Mesh.get();
    UseSymmetryWithMasterRight(mesh, 3);
    // Quad 2 (2 3 8 7) is right of the centre, its mirror is quad 1 (1 2 7 6).
    ASSERT_EQ(mesh->activePolygonPartnerB[2], 1);
    Select(object, {2, 3, 8, 7});
    const std::string before = MeshFingerprint(mesh);
    PushButton(Tool, 5);
    EXPECT_EQ(Corners(mesh, 2), (std::vector<int>{3, 8, 7, 2}));
    // The mirrored quad starts at the mirror of 3, which is 1.
    EXPECT_EQ(Corners(mesh, 1)[0], 1);
    ValidThenUndo(mesh, before);
}

// [SECTION] Delete

TEST_F(Touchup, DeleteVerticesLeavesPolygonsOfThreeOrMore)
{
    struct TCase {
        const char* Name;
        int Sides;
        std::vector<int> Selected;
        int Vertices, Polygons;   // after
        std::vector<int> FirstPolygon;
    };
    const TCase cases[] = {
        {"one corner of a quad", 4, {1}, 3, 1, {0, 1, 2}},
        {"one corner of a triangle", 3, {1}, 0, 0, {}},
        {"two opposite corners of a quad", 4, {0, 2}, 0, 0, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TKSN_Object* object = Polygon("Shape", c.Sides);
        TKSN_Mesh* mesh = object->Mesh.get();
        Select(object, c.Selected);
        const std::string before = MeshFingerprint(mesh);
        Messages.clear();
        PushButton(Tool, 12);
        EXPECT_EQ(mesh->GetVCount(), c.Vertices);
        ASSERT_EQ(mesh->GetPCount(), c.Polygons);
        if (c.Polygons) {
            EXPECT_EQ(Corners(mesh, 0), c.FirstPolygon);
        }
        EXPECT_EQ(CountMessages("print Deleted " + std::to_string(c.Selected.size()) + " vertices in 1 objects"), 1);
        ValidThenUndo(mesh, before);
        Retire(object);
    }
}

TEST_F(Touchup, DeletePolygonsAndUnusedVertices)
{
    // 3 x 2 quads; vertex 5 is a corner of quads 0, 1, 3 and 4. Hidden and
    // locked through the "Hidden Layer" and the "Locked Layer" (a vertex of a
    // locked polygon is locked itself, so no selected vertex reaches quad 5).
    TKSN_Object* object = MakeObject("Grid", 4, 3);
    TKSN_Mesh* mesh = object->Mesh.get();
    mesh->Polygons[3].LayerFlags |= 1u << 29;
    mesh->Polygons[5].LayerFlags |= 1u << 30;
    Project->UpdateLockedLayers();
    Project->UpdateVisibleLayers();
    ASSERT_EQ(mesh->PolygonFlags[3] & QORPoly_Hidden, uint32_t(QORPoly_Hidden));
    ASSERT_EQ(mesh->PolygonFlags[5] & QORPoly_Locked, uint32_t(QORPoly_Locked));
    Select(object, {5});
    const std::string before = MeshFingerprint(mesh);
    Messages.clear();
    PushButton(Tool, 6);
    // The hidden polygon around the vertex survives in vertex mode too.
    EXPECT_EQ(mesh->GetPCount(), 3);
    EXPECT_EQ(CountMessages("print Deleted 3 polygons in 1 objects"), 1);
    EXPECT_EQ(mesh->PolygonFlags[1] & QORPoly_Hidden, uint32_t(QORPoly_Hidden)) << "quad 3 moved to 1";
    ValidThenUndo(mesh, before);

    // Polygon mode: the selected, visible, unlocked polygons.
    App->selectionType = eSelectionType_Polygon;
    for (int p = 0; p < 6; ++p) mesh->Polygons[p].Select = 1.0f;
    mesh->VertexInfo[0].Select = 1.0f;
    PushButton(Tool, 6);
    EXPECT_EQ(mesh->GetPCount(), 2);
    EXPECT_EQ(MeshProblems(mesh), "");
    App->selectionType = eSelectionType_Vertex;

    // A clean mesh: nothing to delete, and still the report.
    TKSN_Object* clean = Polygon("Clean", 4);
    Select(clean, {0});
    for (TKSN_Object* other : {object}) Select(other, {});
    Messages.clear();
    PushButton(Tool, 13);
    EXPECT_EQ(CountMessages("print Deleted 0 unused vertices in 0 objects"), 1);
    EXPECT_EQ(clean->Mesh->GetVCount(), 4);
}

// [SECTION] Merge

TEST_F(Touchup, MergeSelectionAtTheWeightedMean)
{
    TKSN_Object* object = MakeObject("Grid", 3, 2);   // 0 1 2 / 3 4 5
    TKSN_Mesh* mesh = object->Mesh.get();
    Select(object, {0, 1});
    mesh->VertexInfo[4].Select = 0.5f;
    mesh->AfterFullSelection();
    const std::string before = MeshFingerprint(mesh);
    Messages.clear();
    PushButton(Tool, 1, TKSN_MergeVerticesModeler::CommandCB);
    // (-1, 0), (0, 0) at 1 and (0, 1) at 0.5: (-0.4, 0.2).
    EXPECT_EQ(CountMessages("print Merged 3 vertices in 1 object(s)"), 1);
    ASSERT_EQ(mesh->GetPCount(), 1) << "the left quad lost two corners";
    EXPECT_EQ(Corners(mesh, 0).size(), 3u);
    const int target = Corners(mesh, 0)[0];
    EXPECT_NEAR(Base(mesh, target)[0], -0.4f, 1e-6f);
    EXPECT_NEAR(Base(mesh, target)[1], 0.2f, 1e-6f);
    // The stored polygon selection followed the removed quad.
    EXPECT_EQ(Stored(mesh, "Top", 0), 1.0f);
    ValidThenUndo(mesh, before);
}

// A triangle that loses a corner goes; a quad that loses one stays as a
// triangle, and the mesh stays whole.
TEST_F(Touchup, MergeRemovesATriangleThatLosesACorner)
{
    TShape s;
    s.Points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
    s.UVs = {{0, 0}, {0.5f, 0}, {0, 0.5f}, {1, 0}, {1, 0.5f}};
    s.Polygons = {Same({0, 1, 2}), Same({1, 3, 4, 2})};
    TKSN_Object* object = Build("TriangleAndQuad", s);
    TKSN_Mesh* mesh = object->Mesh.get();
    Select(object, {1, 2});
    const std::string before = MeshFingerprint(mesh);
    Messages.clear();
    PushButton(Tool, 1, TKSN_MergeVerticesModeler::CommandCB);
    EXPECT_EQ(CountMessages("print Merged 2 vertices in 1 object(s)"), 1);
    ASSERT_EQ(mesh->GetPCount(), 1) << "the triangle went";
    EXPECT_EQ(Corners(mesh, 0).size(), 3u) << "the quad is a triangle now";
    ValidThenUndo(mesh, before);
}

// Merging the tops of two polygons that meet at an edge folds both onto one
// triangle over that edge, facing both ways (an extrusion's wall and the
// polygon across its foot). A pair whose corners other polygons also use is
// a fin on the surface and both go; a lone pair keeps its first polygon; a
// repeat in the same winding goes; a pair that shared its corners before
// the merge was the user's and stays.
struct TRepeatCase {
    const char* Name;
    std::vector<TCorners> Polygons;
    std::vector<int> Merged;
    std::vector<std::vector<int>> Left;   // corners of the polygons left
};

class MergeRepeats : public Touchup, public ::testing::WithParamInterface<TRepeatCase> {};

TEST_P(MergeRepeats, PolygonsTheMergeFoldedTogetherGo)
{
    // 0 (0,0) and 1 (1,0) on the edge; 2, 3 above it, 4, 5 below; 6 and 7
    // out to the sides.
    TShape s;
    s.Points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, -1, 0}, {1, -1, 0}, {-1, 0.5f, 0}, {2, 0.5f, 0}};
    // No mapping: undo gives back the texture vertices a case leaves unused
    // only up to the last used one.
    s.Polygons = GetParam().Polygons;
    TKSN_Object* object = Build("Fold", s);
    TKSN_Mesh* mesh = object->Mesh.get();
    Select(object, GetParam().Merged);
    const std::string before = MeshFingerprint(mesh);
    PushButton(Tool, 1, TKSN_MergeVerticesModeler::CommandCB);
    std::vector<std::vector<int>> left;
    for (int p = 0; p < mesh->GetPCount(); ++p) left.push_back(Corners(mesh, p));
    // The merged point is the selected vertex nearest their mean: the lowest
    // index among the tied ones.
    const int t = GetParam().Merged.front();
    std::vector<std::vector<int>> expected = GetParam().Left;
    for (auto& corners : expected)
        for (int& v : corners) v = v < 0 ? t : v;
    EXPECT_EQ(left, expected);
    ValidThenUndo(mesh, before);
}

// -1 in Left stands for the merged point.
INSTANTIATE_TEST_SUITE_P(
    Touchup, MergeRepeats,
    ::testing::Values(
        TRepeatCase{"LonePairKeepsItsFirstPolygon", {Same({0, 1, 2, 3}), Same({1, 0, 4, 5})}, {2, 3, 4, 5},
                    {{0, 1, -1}}},
        TRepeatCase{"FinOnTheSurfaceGoes",
                    {Same({0, 1, 2, 3}), Same({1, 0, 4, 5}), Same({6, 0, 3}), Same({1, 7, 2}), Same({0, 6, 4}),
                     Same({7, 1, 5})},
                    {2, 3, 4, 5},
                    // The side triangles fold into lone pairs of their own.
                    {{6, 0, -1}, {1, 7, -1}}},
        TRepeatCase{"RepeatInTheSameWindingGoes", {Same({0, 1, 2}), Same({0, 1, 3})}, {2, 3}, {{0, 1, -1}}},
        TRepeatCase{"PairOfBeforeStays", {Same({0, 1, 2}), Same({0, 2, 1}), Same({1, 3, 2})}, {2, 3},
                    {{0, 1, -1}, {0, -1, 1}}}),
    [](const ::testing::TestParamInfo<TRepeatCase>& info) { return std::string(info.param.Name); });

TEST_F(Touchup, MergeByPickingTwoVertices)
{
    TKSN_Object* object = MakeObject("Grid", 5, 3);   // x -2 .. 2, y 0 .. 2; vertex 4 at (2, 0), 9 at (2, 1)
    TKSN_Object* other = MakeObject("Other", 2, 2);
    for (int v = 0; v < other->Mesh->GetVCount(); ++v) other->Mesh->baseVertices[3 * v + 1] -= 3.0f;
    Finish(other);
    TKSN_Mesh* mesh = object->Mesh.get();
    Tool->OperationType = TKSN_TouchupModeler::TypeMergePoints;
    auto at = [](float x, float y) { return std::array<float, 2>{Screen(x), Screen(y)}; };
    auto click = [&](std::array<float, 2> p) { Click(Tool, p[0], p[1]); };
    const std::string before = MeshFingerprint(mesh);

    click(at(1.95f, 0.05f));
    click(at(1.95f, 0.05f));
    EXPECT_EQ(mesh->GetVCount(), 15) << "the same vertex twice merges nothing";
    EXPECT_EQ(Nodes(KSN_UNDO_MODEL), 0);
    // Another object clears the pair.
    click(at(-0.45f, -2.95f));
    Press(Tool, Screen(1.95f), Screen(0.95f));
    EXPECT_EQ(Nodes(KSN_UNDO_MODEL), 0);
    Release(Tool, Screen(-1.95f), Screen(1.95f));   // far away: a new first point
    DummyMergeVertices->ClearClickedOnPoints();

    Messages.clear();
    click(at(1.95f, 0.05f));
    Press(Tool, Screen(1.95f), Screen(0.95f));
    EXPECT_EQ(CountMessages("print Merged 2 vertices in 1 object(s)"), 1);
    // The midpoint ties: vertex 4 wins, at (2, 0.5).
    EXPECT_NEAR(Base(mesh, 4)[1], 0.5f, 1e-6f);
    EXPECT_EQ(Corners(mesh, 3), (std::vector<int>{3, 4, 8})) << "quad 3 lost corner 9";
    EXPECT_EQ(MeshProblems(mesh), "");
    Release(Tool, Screen(-1.95f), Screen(1.95f));
    DummyMergeVertices->ClearClickedOnPoints();
    while (Project->UndoList) Project->Undo();
    EXPECT_EQ(MeshFingerprint(mesh), before);

    OS.SetAltHeld(true);
    click(at(1.95f, 0.05f));
    Press(Tool, Screen(1.95f), Screen(0.95f));
    OS.SetAltHeld(false);
    EXPECT_NEAR(Base(mesh, 9)[1], 1.0f, 1e-6f) << "with Alt into 9 at its place";
    EXPECT_EQ(Corners(mesh, 3), (std::vector<int>{3, 9, 8}));
    EXPECT_EQ(MeshProblems(mesh), "");
}

// A merge's own release, over the merged point, picks nothing: the next two
// clicks pick the next pair, and a third click starts another one.
TEST_F(Touchup, ClicksAfterAMergePickAFreshPair)
{
    TKSN_Object* object = MakeObject("Grid", 5, 3);   // x -2 .. 2, y 0 .. 2; rows 0-4, 5-9, 10-14
    TKSN_Mesh* mesh = object->Mesh.get();
    Tool->OperationType = TKSN_TouchupModeler::TypeMergePoints;
    if (DummyMergeVertices) DummyMergeVertices->ClearClickedOnPoints();
    auto click = [&](float x, float y) {
        ++App->frameCounter;
        Click(Tool, Screen(x), Screen(y));
    };
    click(1.95f, 0.05f);   // vertex 4
    click(1.95f, 0.95f);   // vertex 9: merged on the press, released over the merged point
    ASSERT_EQ(Nodes(KSN_UNDO_MODEL), 1);
    ASSERT_EQ(Corners(mesh, 3), (std::vector<int>{3, 4, 8}));

    click(-1.95f, 0.05f);   // vertex 0
    EXPECT_EQ(Nodes(KSN_UNDO_MODEL), 1) << "the first click of the next pair merges nothing";
    EXPECT_EQ(Corners(mesh, 0), (std::vector<int>{0, 1, 6, 5}));
    click(-1.95f, 0.95f);   // vertex 5
    EXPECT_EQ(Nodes(KSN_UNDO_MODEL), 2);
    EXPECT_EQ(Corners(mesh, 0), (std::vector<int>{0, 1, 6})) << "0 and 5 merged, and only they";
    EXPECT_NEAR(Base(mesh, 0)[1], 0.5f, 1e-6f);
    EXPECT_NEAR(Base(mesh, 4)[1], 0.5f, 1e-6f) << "the first merge kept its place";
    click(-0.05f, 1.95f);   // vertex 12
    EXPECT_EQ(Nodes(KSN_UNDO_MODEL), 2) << "the third click starts a pair";
    EXPECT_EQ(MeshProblems(mesh), "");
}

TEST_F(Touchup, MergeWithSymmetryMergesTheMirrorIntoTheMirroredTarget)
{
    TKSN_Object* object = MakeObject("Grid", 5, 3);
    TKSN_Mesh* mesh = object->Mesh.get();
    UseSymmetryWithMasterRight(mesh, 3);
    Select(object, {3, 4});   // (1, 0) and (2, 0); mirrors 1 and 0
    const std::string before = MeshFingerprint(mesh);
    Messages.clear();
    PushButton(Tool, 1, TKSN_MergeVerticesModeler::CommandCB);
    EXPECT_EQ(CountMessages("print Merged 4 vertices in 1 object(s)"), 1);
    // 3 wins the tie at (1.5, 0); its mirror 1 sits at (-1.5, 0).
    EXPECT_NEAR(Base(mesh, 3)[0], 1.5f, 1e-6f);
    EXPECT_NEAR(Base(mesh, 1)[0], -1.5f, 1e-6f);
    EXPECT_EQ(Corners(mesh, 0), (std::vector<int>{1, 6, 5})) << "corner 0 merged into 1";
    ValidThenUndo(mesh, before);
}

// [SECTION] Symmetric half and the centre line

// A half model on x >= 0: two triangles (0 1 2) and (1 3 2) with 0 and 2 on
// the centre line.
TShape HalfModel()
{
    TShape s;
    s.Points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    s.UVs = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    s.Polygons = {Same({0, 1, 2}), Same({1, 3, 2})};
    return s;
}

TEST_F(Touchup, SymmetricHalfDoublesAHalfModel)
{
    App->currentTool = Symmetry;
    TKSN_Object* object = Build("Half", HalfModel());
    TKSN_Mesh* mesh = object->Mesh.get();
    UseSymmetryWithMasterRight(mesh, 1);
    Select(object, {1});
    const std::string before = MeshFingerprint(mesh);
    Provider.Boxes.clear();
    PushButton(Symmetry, 7);
    EXPECT_TRUE(Provider.Boxes.empty()) << "nothing on the opposite side: no question";
    EXPECT_EQ(mesh->GetVCount(), 2 * 4 - 2);
    ASSERT_EQ(mesh->GetPCount(), 4);
    // (0 1 2) mirrors to (0, 2, 1'): 0 and 2 are shared, 1' is new.
    const std::vector<int> mirrored = Corners(mesh, 2);
    EXPECT_EQ(mirrored[0], 0);
    EXPECT_EQ(mirrored[1], 2);
    EXPECT_GE(mirrored[2], 4);
    EXPECT_FLOAT_EQ(Base(mesh, mirrored[2])[0], -1.0f);
    // The new vertex's morph delta is mirrored on x.
    EXPECT_NEAR(MorphDelta(mesh, mirrored[2])[0], -0.02f, 1e-6f);
    EXPECT_NEAR(MorphDelta(mesh, mirrored[2])[1], 0.1f, 1e-6f);
    ValidThenUndo(mesh, before);
}

TEST_F(Touchup, SymmetricHalfOnAFullModelAsksFirst)
{
    App->currentTool = Symmetry;
    struct TCase {
        const char* Name;
        TOSBoxAnswer Answer;
        int Polygons;   // after, from 8
    };
    const TCase cases[] = {{"Cancel", TOSBoxAnswer::Cancel, 8}, {"No", TOSBoxAnswer::No, 16}, {"Yes", TOSBoxAnswer::Yes, 8}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TKSN_Object* object = MakeObject("Full", 5, 3);
        TKSN_Mesh* mesh = object->Mesh.get();
        UseSymmetryWithMasterRight(mesh, 3);
        Select(object, {3});
        const std::string before = MeshFingerprint(mesh);
        Provider.Boxes.clear();
        Provider.Answers = {c.Answer};
        PushButton(Symmetry, 7);
        ASSERT_EQ(Provider.Boxes.size(), 1u);
        EXPECT_NE(Provider.Boxes[0].Text.find("there are already 6 of 15 vertices on the opposite side"),
                  std::string::npos);
        EXPECT_NE(Provider.Boxes[0].Text.find("Duplicate polygons  may occur if not"), std::string::npos);
        EXPECT_EQ(mesh->GetPCount(), c.Polygons);
        if (c.Answer == TOSBoxAnswer::Cancel) {
            EXPECT_EQ(MeshFingerprint(mesh), before);
            EXPECT_EQ(Project->UndoList, nullptr) << "no step";
        } else {
            if (c.Answer == TOSBoxAnswer::Yes) {
                EXPECT_EQ(mesh->GetVCount(), 15);
            }
            ValidThenUndo(mesh, before);
        }
        Retire(object);
    }

    // Every polygon's centre on the opposite side (a quad reaching over the
    // centre line, whose vertex at x = 1 pairs with one at x = -1): text 404
    // and no change.
    TShape reach;
    reach.Points = {{1, 0, 0}, {-0.5f, 1, 0}, {-0.5f, 2, 0}, {-0.5f, -1, 0}, {-1, 0, 0}, {-2, 0, 0}, {-2, 1, 0}};
    reach.Polygons = {Same({0, 1, 2, 3}), Same({4, 6, 5})};
    for (int v = 0; v < 7; ++v) reach.UVs.push_back({0.1f * float(v), 0.0f});
    TKSN_Object* left = Build("Left", reach);
    TKSN_Mesh* mesh = left->Mesh.get();
    UseSymmetryWithMasterRight(mesh, 0);
    Select(left, {0});
    const std::string before = MeshFingerprint(mesh);
    Provider.Boxes.clear();
    Provider.Answers = {TOSBoxAnswer::Yes};
    Messages.clear();
    PushButton(Symmetry, 7);
    ASSERT_EQ(Provider.Boxes.size(), 1u);
    EXPECT_EQ(CountMessages("warning Error. The object \"Left\" would have be completely deleted by this operation. "
                            "Consider changing the \"Left To Right Symmetry\" setting in the \"Mirror And "
                            "Symmetry\" panel to reverse the symmetry direction."),
              1);
    EXPECT_EQ(MeshFingerprint(mesh), before);
    EXPECT_EQ(MeshProblems(mesh), "");
    EXPECT_EQ(Project->UndoList, nullptr) << "no step";
}

// A half model finds no mirror partners, so every vertex names itself in
// both maps: whether it is a master half or lies on the opposite side, and
// which of its vertices form the centre line, come from the plane flags and
// the positions. Master side x >= 0 throughout.
TEST_F(Touchup, HalfModelsOnEitherSideOfThePlane)
{
    App->currentTool = Symmetry;
    // On the master side: Select Center takes the centre line only.
    TKSN_Object* master = Build("Master", HalfModel());
    UseSymmetryWithMasterRight(master->Mesh.get(), 1);
    Select(master, {});
    PushButton(Symmetry, 11);
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(master->Mesh->VertexInfo[v].Select, v % 2 == 0 ? 1.0f : 0.0f) << "vertex " << v;
    Retire(master);

    // On the opposite side (x <= 0): the question counts the two vertices
    // off the plane; Yes would delete every polygon, so the warning stands
    // and nothing changes; Cancel changes nothing either. Never a copy of
    // the half onto itself.
    TShape left = HalfModel();
    for (auto& p : left.Points) p[0] = -p[0];
    left.Polygons = {Same({0, 2, 1}), Same({1, 2, 3})};
    for (TOSBoxAnswer answer : {TOSBoxAnswer::Yes, TOSBoxAnswer::Cancel}) {
        SCOPED_TRACE(answer == TOSBoxAnswer::Yes ? "Yes" : "Cancel");
        TKSN_Object* object = Build("Left", left);
        TKSN_Mesh* mesh = object->Mesh.get();
        UseSymmetryWithMasterRight(mesh, 0);
        Select(object, {1});
        const std::string before = MeshFingerprint(mesh);
        Provider.Boxes.clear();
        Provider.Answers = {answer};
        Messages.clear();
        PushButton(Symmetry, 7);
        ASSERT_EQ(Provider.Boxes.size(), 1u);
        EXPECT_NE(Provider.Boxes[0].Text.find("there are already 2 of 4 vertices on the opposite side"),
                  std::string::npos)
            << Provider.Boxes[0].Text;
        EXPECT_EQ(CountMessages("warning Error. The object \"Left\" would have be completely deleted by this "
                                "operation. Consider changing the \"Left To Right Symmetry\" setting in the \"Mirror "
                                "And Symmetry\" panel to reverse the symmetry direction."),
                  answer == TOSBoxAnswer::Yes ? 1 : 0);
        EXPECT_EQ(MeshFingerprint(mesh), before);
        EXPECT_EQ(MeshProblems(mesh), "");
        EXPECT_EQ(Nodes(KSN_UNDO_MODEL), 0) << "no step";
        Retire(object);
    }
}

// Create Symmetric Half decides before it records its step: stopped by a
// Cancel or by the warning that it would delete the whole object, it leaves
// no step (an Undo would change nothing), keeps what could be redone, and
// leaves a welded mesh welded; going ahead, it is one step that ends the
// redo list.
TEST_F(Touchup, SymmetricHalfThatStopsRecordsNoStepAndKeepsTheRedoList)
{
    App->currentTool = Symmetry;
    TShape left = HalfModel();
    for (auto& p : left.Points) p[0] = -p[0];
    left.Polygons = {Same({0, 2, 1}), Same({1, 2, 3})};
    struct TCase {
        const char* Name;
        bool Full;   // the 5 x 3 grid, else the half model on the opposite side
        bool Welded;
        TOSBoxAnswer Answer;
        bool Stops;
    };
    const TCase cases[] = {{"full, Cancel", true, false, TOSBoxAnswer::Cancel, true},
                           {"full and welded, Cancel", true, true, TOSBoxAnswer::Cancel, true},
                           {"opposite half, Yes: whole object", false, false, TOSBoxAnswer::Yes, true},
                           {"opposite half and welded, Yes", false, true, TOSBoxAnswer::Yes, true},
                           {"full, No", true, false, TOSBoxAnswer::No, false},
                           {"full and welded, Yes", true, true, TOSBoxAnswer::Yes, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Project->EmptyUndoStack();
        Project->EmptyRedoStack();
        TKSN_Object* object = c.Full ? MakeObject("Full", 5, 3) : Build("Left", left);
        TKSN_Mesh* mesh = object->Mesh.get();
        UseSymmetryWithMasterRight(mesh, c.Full ? 3 : 0);
        const int picked = c.Full ? 3 : 1;   // on the master side
        // A selection step undone: something to redo.
        ++App->frameCounter;
        Select(object, {});
        Project->BeforeSelect("Pick");
        Select(object, {picked});
        Project->Undo();
        ASSERT_NE(Project->RedoList, nullptr);
        TKSN_Undo_Node* redo = Project->RedoList;
        ++App->frameCounter;
        if (c.Welded) mesh->Welded = true;   // every vertex its own master
        Select(object, {picked});
        const std::string before = MeshFingerprint(mesh);
        Provider.Boxes.clear();
        Provider.Answers = {c.Answer};
        Messages.clear();
        PushButton(Symmetry, 7);
        EXPECT_EQ(Provider.Boxes.size(), 1u);
        EXPECT_EQ(MeshProblems(mesh), "");
        if (c.Stops) {
            EXPECT_EQ(MeshFingerprint(mesh), before);
            EXPECT_EQ(Project->UndoList, nullptr) << "no step";
            EXPECT_EQ(Project->RedoList, redo) << "the redo list stays";
            EXPECT_EQ(mesh->Welded, c.Welded) << "the welding is left as it was";
            EXPECT_EQ(CountMessages("print Modeling operation has made the vertex welding permanent"), 0);
        } else {
            EXPECT_NE(MeshFingerprint(mesh), before);
            EXPECT_EQ(Nodes(KSN_UNDO_MODEL), 1);
            EXPECT_EQ(Project->RedoList, nullptr) << "a change ends what could be redone";
            EXPECT_EQ(CountMessages("print Modeling operation has made the vertex welding permanent"),
                      c.Welded ? 1 : 0);
            Project->Undo();
            EXPECT_EQ(MeshFingerprint(mesh), before);
        }
        Retire(object);
    }
}

TEST_F(Touchup, ShiftAndSnapToTheCentreLine)
{
    App->currentTool = Symmetry;
    TKSN_Object* object = MakeObject("Grid", 5, 3);
    TKSN_Mesh* mesh = object->Mesh.get();
    for (int v = 0; v < mesh->GetVCount(); ++v) mesh->baseVertices[3 * v] += 0.25f;
    mesh->symmetryOffset = 0.25f;
    Finish(object);
    Select(object, {2, 7, 12});   // the centre column at x = 0.25
    std::string before = MeshFingerprint(mesh);
    Messages.clear();
    PushButton(Symmetry, 10);
    EXPECT_EQ(CountMessages("warning Shifted the object 'Grid' by '0.25000000' and reset the value of 'Symmetry "
                            "Offset' to zero."),
              1);
    EXPECT_EQ(mesh->symmetryOffset, 0.0f);
    EXPECT_FLOAT_EQ(Base(mesh, 2)[0], 0.0f);
    EXPECT_FLOAT_EQ(Base(mesh, 0)[0], -2.0f);
    ValidThenUndo(mesh, before);
    EXPECT_EQ(mesh->symmetryOffset, 0.25f) << "Undo restores the offset";

    // Snap: the selected visible vertices go to the offset, hidden ones stay.
    mesh->symmetryOffset = 0.1f;
    // Vertex 5 (-1.75, 1) is outside the visible list: both its quads are hidden.
    for (int p : {0, 4}) mesh->Polygons[p].LayerFlags |= 1u << 29;
    Project->UpdateVisibleLayers();
    Select(object, {1, 3, 5});
    before = MeshFingerprint(mesh);
    PushButton(Symmetry, 9);
    EXPECT_FLOAT_EQ(Base(mesh, 1)[0], 0.1f);
    EXPECT_FLOAT_EQ(Base(mesh, 3)[0], 0.1f);
    EXPECT_FLOAT_EQ(Base(mesh, 5)[0], -1.75f);
    EXPECT_FLOAT_EQ(Base(mesh, 4)[0], 2.25f);
    ValidThenUndo(mesh, before);
}

TEST_F(Touchup, MakeWindingConsistentAndSelectCenter)
{
    App->currentTool = Symmetry;
    TKSN_Object* object = MakeObject("Grid", 5, 3);
    TKSN_Mesh* mesh = object->Mesh.get();
    UseSymmetryWithMasterRight(mesh, 3);
    // The mirrored quad 1 (1 2 7 6) starts at its third corner: (7 6 1 2).
    std::rotate(mesh->Polygons[1].Points, mesh->Polygons[1].Points + 2, mesh->Polygons[1].Points + 4);
    Select(object, {2, 3, 8, 7});
    const std::string before = MeshFingerprint(mesh);
    PushButton(Symmetry, 8);
    // Quad 2 starts at 2, whose mirror is 2 (centre line).
    EXPECT_EQ(Corners(mesh, 1), (std::vector<int>{2, 7, 6, 1}));
    ValidThenUndo(mesh, before);

    Select(object, {});
    mesh->VertexInfo[4].Select = 0.2f;
    PushButton(Symmetry, 11);
    for (int v = 0; v < 15; ++v) {
        const bool centre = v % 5 == 2;
        EXPECT_EQ(mesh->VertexInfo[v].Select, centre ? 1.0f : v == 4 ? 0.2f : 0.0f) << v;
    }
    // Two symmetric objects, none highlighted: refused, with no undo step.
    MakeObject("Second", 3, 3);
    const int selections = Nodes(KSN_UNDO_SELECTION);
    Messages.clear();
    PushButton(Symmetry, 11);
    EXPECT_EQ(CountMessages("warning Please highlight at least one object in the manager whose symmetry is enabled"), 1);
    EXPECT_EQ(Nodes(KSN_UNDO_SELECTION), selections);
    object->multiSelected = true;
    PushButton(Symmetry, 11);
    EXPECT_GT(Nodes(KSN_UNDO_SELECTION), selections);
}

// Select Center works in vertex selection. Switching to it zeroes the
// weights of locked polygons (vertex selection has none for them), so the
// step is recorded before the switch: Undo gives the polygon selection back
// whole. A refused press switches nothing.
TEST_F(Touchup, SelectCenterFromPolygonSelectionIsUndoneWithTheLockedPolygonsWeights)
{
    App->currentTool = Symmetry;
    TKSN_Object* object = MakeObject("Grid", 5, 3);
    TKSN_Mesh* mesh = object->Mesh.get();
    UseSymmetryWithMasterRight(mesh, 3);
    App->selectionType = eSelectionType_Polygon;
    mesh->Polygons[5].LayerFlags |= 1u << 30;
    Project->UpdateLockedLayers();
    for (int p : {0, 5, 6}) mesh->Polygons[p].Select = 0.75f;
    mesh->OnSelectionChanged();
    mesh->GetSelectedVertexCount();
    const std::string before = MeshFingerprint(mesh);

    PushButton(Symmetry, 11);
    EXPECT_EQ(App->selectionType, eSelectionType_Vertex);
    EXPECT_EQ(mesh->VertexInfo[2].Select, 1.0f);
    mesh->GetSelectedVertexCount();
    EXPECT_EQ(mesh->Polygons[5].Select, 0.0f);
    Project->Undo();
    EXPECT_EQ(App->selectionType, eSelectionType_Polygon);
    mesh->GetSelectedVertexCount();
    EXPECT_EQ(MeshFingerprint(mesh), before);

    MakeObject("Second", 3, 3);
    PushButton(Symmetry, 11);
    EXPECT_EQ(App->selectionType, eSelectionType_Polygon);
    mesh->GetSelectedVertexCount();
    EXPECT_EQ(MeshFingerprint(mesh), before);
}

// [SECTION] Refusals and the panel

TEST_F(Touchup, RefusalsAndCounts)
{
    TKSN_Object* a = Polygon("A", 4);
    Select(a, {0, 2});
    App->selectionType = eSelectionType_Polygon;
    a->Mesh->Polygons[0].Select = 1.0f;
    a->Mesh->OnSelectionChanged();
    Messages.clear();
    PushButton(Tool, 3);
    EXPECT_EQ(CountMessages("warning This option only works with vertex selections."), 1);
    EXPECT_EQ(a->Mesh->GetPCount(), 1);
    App->selectionType = eSelectionType_Vertex;
    Select(a, {0, 2});

    Project->UseSymmetry = false;
    for (int command : {7, 8}) {
        QOREvents_Clean();
        Messages.clear();
        Project->SymmetryPanelCollapsed = true;
        PushButton(Symmetry, command);
            // The second refusal repeats the first one's text, which the no-repeat rule holds back.
        EXPECT_EQ(CountMessages("warning Please turn on the \"Use Symmetry\" option") +
                      CountMessages("flash Please turn on the \"Use Symmetry\" option"),
                  1)
            << command;
        EXPECT_FALSE(Project->SymmetryPanelCollapsed);
        bool flashed = false;
        for (int i = 0; i < QOREvents_GetEventCount(); ++i)
            flashed |= QOREvents_PeekEvent(i)->GetCommand() == 415;
        EXPECT_TRUE(flashed) << command;
    }

    Select(a, {});
    const int nodes = Nodes(KSN_UNDO_MODEL);
    Messages.clear();
    PushButton(Tool, 4);
    EXPECT_EQ(CountMessages("warning Please make a selection in the viewport before proceeding"), 1);
    EXPECT_EQ(Nodes(KSN_UNDO_MODEL), nodes);

    Project->EmptyUndoStack();
    TKSN_Object* b = Polygon("B", 4, 3.0f);
    TKSN_Object* c = Polygon("C", 4, -3.0f);
    for (TKSN_Object* object : {a, b, c}) Select(object, {0, 2});
    Messages.clear();
    PushButton(Tool, 3);
    EXPECT_EQ(Nodes(KSN_UNDO_MODEL), 3);
    EXPECT_EQ(CountMessages("print Split 3 polygons in 3 objects"), 1);

    // The Type list.
    TKSN_Parameter* list = nullptr;
    for (TKSN_Parameter* parameter : *Tool->Parameters)
        if (parameter && std::string(parameter->GetName()) == "Type") list = parameter;
    ASSERT_NE(list, nullptr);
    TQOREvent count(TKSN_TouchupModeler::Type_ListFunc, list->GetID(), KSN_LIST_COUNT);
    EXPECT_TRUE(TKSN_TouchupModeler::Type_ListFunc(&count));
    EXPECT_EQ(count.intParameters[0], 6);
    TQOREvent name(TKSN_TouchupModeler::Type_ListFunc, list->GetID(), KSN_LIST_ITEM_NAME);
    name.SetIndex(6);
    TKSN_TouchupModeler::Type_ListFunc(&name);
    EXPECT_STREQ(name.GetStringParameter(0), "ERROR");
}

// Command 14 re-runs from the description the undo payload owns and leaves it there.
TEST_F(Touchup, RerunKeepsTheDescription)
{
    TKSN_Object* object = Polygon("Quad", 4);
    Select(object, {0, 2});
    PushButton(Tool, 3);
    auto* payload = dynamic_cast<TKSN_Undo_Node_Model*>(Project->UndoList->GetLast()->Payload);
    ASSERT_TRUE(payload && payload->ParameterDescription);
    auto* description = dynamic_cast<TKSN_TKSN_TouchupModelerDescription*>(payload->ParameterDescription);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->OperationType, 1);
    EXPECT_EQ(description->parameter, 14);
    const uint32_t id = description->GetID();
    TQOREvent event(TKSN_TouchupModeler::CommandCB, id, 14);
    EXPECT_TRUE(TKSN_TouchupModeler::CommandCB(&event));
    EXPECT_EQ(__GetThingyFromID(id), description) << "still owned by the payload";
    EXPECT_EQ(MeshProblems(object->Mesh.get()), "");
}

// [SECTION] Direct clicks

TEST_F(Touchup, DirectClicks)
{
    TKSN_Object* object = MakeObject("Grid", 5, 3);   // quads of 1, x -2 .. 2, y 0 .. 2
    TKSN_Object* other = MakeObject("Other", 2, 2);
    for (int v = 0; v < other->Mesh->GetVCount(); ++v) other->Mesh->baseVertices[3 * v + 1] -= 3.0f;
    Finish(other);
    TKSN_Mesh* mesh = object->Mesh.get();
    Select(object, {});
    App->selectionType = eSelectionType_Polygon;   // direct splits work in any mode
    Tool->OperationType = TKSN_TouchupModeler::TypeSplitPolygons;
    std::string before = MeshFingerprint(mesh);

    // Press on corner 0 (-2, 0), release on its neighbour 1: nothing.
    Press(Tool, Screen(-1.95f), Screen(0.05f));
    Release(Tool, Screen(-1.05f), Screen(0.05f));
    EXPECT_EQ(mesh->GetPCount(), 8);
    // Press and release on different objects: nothing, and the press is forgotten.
    Press(Tool, Screen(-1.95f), Screen(0.05f));
    Release(Tool, Screen(-0.45f), Screen(-2.95f));
    EXPECT_EQ(mesh->GetPCount(), 8);
    EXPECT_EQ(Tool->MouseDownVertex, -1);
    // Opposite corners 0 and 6.
    Press(Tool, Screen(-1.95f), Screen(0.05f));
    Release(Tool, Screen(-1.05f), Screen(0.95f));
    ASSERT_EQ(mesh->GetPCount(), 9);
    EXPECT_EQ(Corners(mesh, 0), (std::vector<int>{0, 6, 5}));
    EXPECT_EQ(Corners(mesh, 8), (std::vector<int>{0, 1, 6}));
    ValidThenUndo(mesh, before);
    App->selectionType = eSelectionType_Vertex;
    Select(object, {});
    before = MeshFingerprint(mesh);

    // Escape during a drag forgets the press.
    Press(Tool, Screen(-1.95f), Screen(0.05f));
    EXPECT_TRUE(Project->DoesToolHaveFocus());
    Tool->OnKeyPress(mesh, 27);
    EXPECT_EQ(Tool->MouseDownVertex, -1);
    Release(Tool, Screen(-1.05f), Screen(0.95f));
    EXPECT_EQ(mesh->GetPCount(), 8);

    // Symmetry: the mirrored quad 1 is not deleted; its master 2 takes both.
    UseSymmetryWithMasterRight(mesh, 3);
    Tool->OperationType = TKSN_TouchupModeler::TypeDeletePolygons;
    Messages.clear();
    Click(Tool, Screen(-0.5f), Screen(0.5f));
    EXPECT_EQ(mesh->GetPCount(), 8);
    Click(Tool, Screen(0.5f), Screen(0.5f));
    EXPECT_EQ(mesh->GetPCount(), 6);
    EXPECT_EQ(CountMessages("print Deleted 2 polygon(s)"), 1);
    ValidThenUndo(mesh, before);

    // Cycle by click: the corner under the press becomes the first.
    Tool->OperationType = TKSN_TouchupModeler::TypeCycleWinding;
    Click(Tool, Screen(0.95f), Screen(0.95f));   // quad 2, vertex 8
    EXPECT_EQ(Corners(mesh, 2), (std::vector<int>{8, 7, 2, 3}));
    EXPECT_EQ(Corners(mesh, 1)[0], 6) << "the partner starts at the mirror of 8";
    ValidThenUndo(mesh, before);

    // Delete Vertices where every corner is locked (the picker skips hidden
    // and locked corners) answers false and changes nothing.
    Project->UseSymmetry = false;
    Project->SetActiveSymmetryMapForMesh(mesh);
    Tool->OperationType = TKSN_TouchupModeler::TypeDeleteVertices;
    mesh->Polygons[0].LayerFlags |= 1u << 30;
    Project->UpdateLockedLayers();
    const std::string locked = MeshFingerprint(mesh);
    Tool->OnMouse(nullptr, View, 0, 0, Screen(-1.95f), Screen(0.05f));
    EXPECT_FALSE(Tool->OnMouse(nullptr, View, 0, 1, Screen(-1.95f), Screen(0.05f)));
    EXPECT_EQ(MeshFingerprint(mesh), locked);
    mesh->Polygons[0].LayerFlags &= ~(1u << 30);
    Project->UpdateLockedLayers();
    Messages.clear();
    Click(Tool, Screen(-1.95f), Screen(0.05f));
    EXPECT_EQ(CountMessages("print Deleted 1 vertices in 1 objects"), 1);
    EXPECT_EQ(mesh->GetVCount(), 14);
    EXPECT_EQ(MeshProblems(mesh), "");

    // The symmetry modeller ignores clicks.
    const std::string now = MeshFingerprint(mesh);
    App->currentTool = Symmetry;
    Press(Symmetry, Screen(-1.05f), Screen(0.05f));
    Release(Symmetry, Screen(-0.05f), Screen(0.95f));
    EXPECT_EQ(MeshFingerprint(mesh), now);
}

// Without symmetry the picked polygon is its own partner: the click deletes
// it, and it alone.
TEST_F(Touchup, ClickDeletesThePickedPolygonWithoutSymmetry)
{
    TKSN_Object* object = MakeObject("Grid", 5, 3);   // quads of 1, x -2 .. 2, y 0 .. 2
    TKSN_Mesh* mesh = object->Mesh.get();
    Select(object, {});
    Tool->OperationType = TKSN_TouchupModeler::TypeDeletePolygons;
    const std::string before = MeshFingerprint(mesh);
    Messages.clear();
    Click(Tool, Screen(-1.5f), Screen(0.5f));   // quad 0
    ASSERT_EQ(mesh->GetPCount(), 7);
    EXPECT_EQ(Corners(mesh, 0), (std::vector<int>{1, 2, 7, 6})) << "the next quad moved down";
    EXPECT_EQ(CountMessages("print Deleted 1 polygon(s)"), 1);
    ValidThenUndo(mesh, before);
}

// A click of Delete Polygons or Cycle Polygon Winding on a locked polygon
// changes nothing, so it records no step and keeps what could be redone; on
// the polygon beside it, it is one step.
TEST_F(Touchup, ClickOnALockedPolygonRecordsNoStep)
{
    TKSN_Object* object = MakeObject("Grid", 5, 3);   // quads of 1, x -2 .. 2, y 0 .. 2
    TKSN_Mesh* mesh = object->Mesh.get();
    Select(object, {});
    mesh->Polygons[0].LayerFlags |= 1u << 30;
    Project->UpdateLockedLayers();
    for (const int type : {TKSN_TouchupModeler::TypeDeletePolygons, TKSN_TouchupModeler::TypeCycleWinding}) {
        SCOPED_TRACE(type);
        Project->EmptyUndoStack();
        Project->EmptyRedoStack();
        // A selection step undone: something to redo.
        ++App->frameCounter;
        Project->BeforeSelect("Pick");
        Select(object, {7});
        Project->Undo();
        ASSERT_NE(Project->RedoList, nullptr);
        TKSN_Undo_Node* redo = Project->RedoList;
        const std::string before = MeshFingerprint(mesh);
        Tool->OperationType = type;
        ++App->frameCounter;
        Click(Tool, Screen(-1.5f), Screen(0.5f));   // quad 0, locked
        EXPECT_EQ(MeshFingerprint(mesh), before);
        EXPECT_EQ(Project->UndoList, nullptr) << "no step";
        EXPECT_EQ(Project->RedoList, redo) << "the redo list stays";
        ++App->frameCounter;
        Click(Tool, Screen(-0.1f), Screen(0.9f));   // quad 1, near its third corner
        EXPECT_NE(MeshFingerprint(mesh), before);
        EXPECT_EQ(Nodes(KSN_UNDO_MODEL), 1);
        ValidThenUndo(mesh, before);
    }
}

} // namespace

namespace {

// The click forms clear the selection with undo before and after their edit:
// only of the objects the selection undo records, so an object the project
// does not let tools change keeps its selection.
TEST_F(Touchup, ClicksClearOnlyTheSelectionsUndoRecords)
{
    TKSN_Object* grid = MakeObject("Grid", 5, 3);
    TKSN_Object* kept = MakeObject("Kept", 3, 3);
    for (int v = 0; v < kept->Mesh->GetVCount(); ++v) kept->Mesh->baseVertices[3 * v + 1] -= 5.0f;
    Finish(kept);
    Select(kept, {0, 1});
    Project->AffectMode = 1;
    Project->CurrentObjectID = grid->GetID();

    Tool->OperationType = TKSN_TouchupModeler::TypeMergePoints;
    Click(Tool, Screen(1.95f), Screen(0.05f));
    Press(Tool, Screen(1.95f), Screen(0.95f));
    EXPECT_EQ(CountMessages("print Merged 2 vertices in 1 object(s)"), 1);
    Release(Tool, Screen(-1.95f), Screen(1.95f));
    DummyMergeVertices->ClearClickedOnPoints();

    Tool->OperationType = TKSN_TouchupModeler::TypeDeleteVertices;
    Messages.clear();
    Click(Tool, Screen(-1.95f), Screen(0.05f));
    EXPECT_EQ(CountMessages("print Deleted 1 vertices in 1 objects"), 1);
    EXPECT_EQ(MeshProblems(grid->Mesh.get()), "");
    for (int v = 0; v < kept->Mesh->GetVCount(); ++v)
        EXPECT_EQ(kept->Mesh->VertexInfo[v].Select, v < 2 ? 1.0f : 0.0f) << v;
}

} // namespace
