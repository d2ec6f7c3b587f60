// The subdivide tool on real projects: exact polygon lists and scripts of a
// pass, partial division, the tool's commands, limits and messages (the
// large-limit question answered by the scripted dialog provider), smoothing
// and the normalised selection. Every run is followed by the validity check,
// and one Undo must bring back the exact fingerprint of before.
#include "KSN_ModelTestSupport.h"
#include "KSN_StrokeTestSupport.h"
#include "KsnTestCube.h"

#include "KSN_ScriptReplay.h"
#include "KSN_SubdivideModeler.h"
#include "KSN_Undo.h"
#include "QORThreads.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace ksn_stroke_test;
using ksn_model_test::MeshFingerprint;
using ksn_model_test::MeshProblems;
using ksn_model_test::WithPoolOf;

using TPolygonList = std::vector<std::vector<int>>;

class Subdivide : public StrokeFixture {
protected:
    TKSN_SubdivideModeler* Tool = nullptr;

    void SetUp() override
    {
        StrokeFixture::SetUp();
        Tool = new TKSN_SubdivideModeler;
        App->AddToolToList(Tool, App->modelingTools);
        App->currentTool = Tool;
        App->toolTypeTab = KSN_TOOL_TAB_MODELLING;
        App->selectionType = eSelectionType_Vertex;
        Tool->Smoothing = 0.0f;
    }
    void TearDown() override
    {
        if (App) App->currentTool = nullptr;
        StrokeFixture::TearDown();
    }

    static void Run(int command = 1, uint32_t owner = 0)
    {
        TQOREvent event(TKSN_SubdivideModeler::CommandCB, owner, command);
        TKSN_SubdivideModeler::CommandCB(&event);
    }

    // An object from positions (3 per vertex) and polygons; texture vertex =
    // vertex (u = x, v = y) when asked; every vertex selected at weight.
    TKSN_Object* MakeMesh(const char* name, const std::vector<float>& positions, const TPolygonList& polygons,
                          bool withUVs, float weight = 1.0f)
    {
        TKSN_Object* object = Project->CreateNewObject();
        object->SetName("%s", name);
        auto* mesh = new TKSN_Mesh(object);
        object->Mesh.reset(mesh);
        const int vertices = int(positions.size() / 3);
        mesh->Create(vertices, withUVs ? vertices : 0, vertices, int(polygons.size()));
        mesh->SetBaseVertexArray(positions.data(), vertices);
        if (withUVs) {
            std::vector<float> uv;
            for (int v = 0; v < vertices; ++v) uv.insert(uv.end(), {positions[3 * v], positions[3 * v + 1]});
            mesh->SetTVertexArray(uv.data(), vertices);
        }
        for (size_t p = 0; p < polygons.size(); ++p) {
            TQORPolygon& q = mesh->Polygons[p];
            q.SetCount(unsigned(polygons[p].size()));
            for (size_t k = 0; k < polygons[p].size(); ++k)
                q.Points[k] = {polygons[p][k], withUVs ? polygons[p][k] : -1};
            mesh->PolygonFlags[p] = 0;
        }
        for (int v = 0; v < vertices; ++v) {
            mesh->VertexInfo[v].Flags = 0;
            mesh->VertexInfo[v].Select = weight;
        }
        Finish(object);
        return object;
    }
    TKSN_Object* MakeCube(const char* name, float weight = 1.0f)
    {
        TKSN_Object* object = Project->CreateNewObject();
        object->SetName("%s", name);
        auto* mesh = new TKSN_Mesh(object);
        object->Mesh.reset(mesh);
        KsnFillCubeMesh(*mesh, KsnMakeCube(1), true);
        for (int v = 0; v < mesh->GetVCount(); ++v) mesh->VertexInfo[v].Select = weight;
        Finish(object);
        return object;
    }
    static TPolygonList Polygons(TKSN_Mesh* mesh)
    {
        TPolygonList out;
        for (int p = 0; p < mesh->GetPCount(); ++p) {
            out.emplace_back();
            for (int c = 0; c < mesh->Polygons[p].Count; ++c) out.back().push_back(mesh->Polygons[p].Points[c].V);
        }
        return out;
    }
    static std::vector<int32_t> LastScript(TKSN_VertexAdjustmentScriptList* list)
    {
        if (!list || list->Count() == 0) return {};
        return (*list)[list->Count() - 1]->Stream;
    }
    static int ModelNodes()
    {
        int n = 0;
        for (TKSN_Undo_Node* node = Project->UndoList; node; node = node->Next) n += node->Kind == KSN_UNDO_MODEL;
        return n;
    }
    static const float* Base(TKSN_Mesh* mesh, int v) { return mesh->baseVertices + 3 * v; }
    static int Quads(TKSN_Mesh* mesh, int corners)
    {
        int n = 0;
        for (int p = 0; p < mesh->GetPCount(); ++p) n += mesh->Polygons[p].Count == corners;
        return n;
    }
    // Undo gives the fingerprint back and leaves a valid mesh.
    static void ExpectUndoRestores(TKSN_Mesh* mesh, const std::string& before)
    {
        EXPECT_EQ(MeshProblems(mesh), "");
        Project->Undo();
        EXPECT_EQ(MeshFingerprint(mesh), before);
        EXPECT_EQ(MeshProblems(mesh), "");
    }
};

const std::vector<float> kUnitQuad = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};

TEST_F(Subdivide, OneQuadGivesTheExactPolygonsAndScripts)
{
    TKSN_Object* object = MakeMesh("Quad", kUnitQuad, {{0, 1, 2, 3}}, false);
    TKSN_Mesh* mesh = object->Mesh.get();
    const std::string before = MeshFingerprint(mesh);
    Run();
    EXPECT_EQ(Polygons(mesh), (TPolygonList{{0, 5, 4, 8}, {1, 6, 4, 5}, {2, 7, 4, 6}, {3, 8, 4, 7}}));
    EXPECT_EQ(LastScript(mesh->VertexScripts),
              (std::vector<int32_t>{5, 5, 4, 0, 1, 2, 3, 5, 3, 5, 0, 1, 5, 3, 8, 0, 3, 5, 3, 6, 1, 2, 5, 3, 7, 2, 3}));
    EXPECT_EQ(LastScript(mesh->PolygonScripts),
              (std::vector<int32_t>{1, 2, 0, 0, 1, 2, 1, 0, 1, 2, 2, 0, 1, 2, 3, 0}));
    EXPECT_EQ(mesh->GetTVCount(), 0) << "a mesh without UVs stays without";
    // Linear: the centre and the midpoints lie in the old quad, old corners stay.
    EXPECT_FLOAT_EQ(Base(mesh, 4)[0], 0.5f);
    EXPECT_FLOAT_EQ(Base(mesh, 4)[1], 0.5f);
    EXPECT_FLOAT_EQ(Base(mesh, 5)[0], 0.5f);
    EXPECT_FLOAT_EQ(Base(mesh, 5)[1], 0.0f);
    EXPECT_FLOAT_EQ(Base(mesh, 2)[0], 1.0f);
    EXPECT_EQ(CountMessages("print Subdivided 1 polygons"), 1);
    EXPECT_EQ(ModelNodes(), 1);
    ExpectUndoRestores(mesh, before);
}

// Texture vertices divide with the same numbering; a triangle gives 3 quads.
TEST_F(Subdivide, TrianglesAndTextureVertices)
{
    TKSN_Object* object = MakeMesh("Triangle", {0, 0, 0, 2, 0, 0, 0, 2, 0}, {{0, 1, 2}}, true);
    TKSN_Mesh* mesh = object->Mesh.get();
    const std::string before = MeshFingerprint(mesh);
    Run();
    EXPECT_EQ(Polygons(mesh), (TPolygonList{{0, 4, 3, 6}, {1, 5, 3, 4}, {2, 6, 3, 5}}));
    ASSERT_EQ(mesh->GetTVCount(), 7);
    for (int p = 0; p < mesh->GetPCount(); ++p)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(mesh->Polygons[p].Points[c].VT, mesh->Polygons[p].Points[c].V);
    // The centre's UV is the mean of the corners, a midpoint's the mean of its ends.
    EXPECT_FLOAT_EQ(mesh->tVertices[2 * 3], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(mesh->tVertices[2 * 5], 1.0f);
    EXPECT_FLOAT_EQ(mesh->tVertices[2 * 5 + 1], 1.0f);
    ExpectUndoRestores(mesh, before);
}

TEST_F(Subdivide, TwoPassesNumberAfterTheFirst)
{
    TKSN_Object* object = MakeMesh("Quad", kUnitQuad, {{0, 1, 2, 3}}, true);
    TKSN_Mesh* mesh = object->Mesh.get();
    const std::string before = MeshFingerprint(mesh);
    Tool->Iterations = 2;
    Run();
    EXPECT_EQ(Quads(mesh, 4), 16);
    EXPECT_EQ(mesh->GetPCount(), 16);
    EXPECT_EQ(mesh->GetVCount(), 25);
    ASSERT_GE(mesh->VertexScripts->Count(), 2);
    const std::vector<int32_t> second = LastScript(mesh->VertexScripts);
    ASSERT_GE(second.size(), 7u);
    EXPECT_EQ(std::vector<int32_t>(second.begin(), second.begin() + 7), (std::vector<int32_t>{5, 5, 9, 0, 5, 4, 8}));
    EXPECT_EQ(CountMessages("print Subdivided 1 polygons"), 1);
    EXPECT_EQ(ModelNodes(), 1) << "every pass of a run shares one undo node";
    ExpectUndoRestores(mesh, before);
}

// Two quads sharing the edge 1-4; only the first one's vertices selected.
TEST_F(Subdivide, PartialDivisionMeetsWithoutCracks)
{
    const std::vector<float> strip = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
    TKSN_Object* object = MakeMesh("Strip", strip, {{0, 1, 4, 3}, {1, 2, 5, 4}}, true, 0.0f);
    TKSN_Mesh* mesh = object->Mesh.get();
    for (int v : {0, 1, 3, 4}) mesh->VertexInfo[v].Select = 1.0f;
    mesh->AfterFullSelection();
    const std::string before = MeshFingerprint(mesh);
    Run();
    EXPECT_EQ(Quads(mesh, 4), 4);
    EXPECT_EQ(Quads(mesh, 3), 5);
    // 6 old vertices, 2 centres, 4 midpoints: the shared edge's is one vertex.
    EXPECT_EQ(mesh->GetVCount(), 12);
    const TPolygonList polygons = Polygons(mesh);
    // The second quad: its centre 7 and the shared midpoint (edge 1-4, number 9).
    EXPECT_EQ(std::vector<std::vector<int>>(polygons.begin() + 4, polygons.end()),
              (TPolygonList{{1, 2, 7}, {2, 5, 7}, {5, 4, 7}, {4, 9, 7}, {9, 1, 7}}));
    EXPECT_EQ(polygons[1], (std::vector<int>{1, 9, 6, 8}));
    EXPECT_EQ(MeshProblems(mesh), "");
    ExpectUndoRestores(mesh, before);
}

// The strip's second quad hidden, the first selected: the shared edge is
// divided, so the hidden quad becomes a fan round a centre that only hidden
// pieces use. That centre is hidden and starts unselected, whatever its
// corners carry (the hidden ones here below the weight that divides); the
// hidden corners keep their own weights, and the vertices the shown pieces
// use are selected as their edges are.
TEST_F(Subdivide, AHiddenNewVertexIsNotSelected)
{
    const std::vector<float> strip = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
    for (const float hiddenCorners : {0.0f, 0.2f}) {
        SCOPED_TRACE(hiddenCorners);
        TKSN_Object* object =
            MakeMesh(hiddenCorners > 0.0f ? "Half" : "Unselected", strip, {{0, 1, 4, 3}, {1, 2, 5, 4}}, false, 0.0f);
        TKSN_Mesh* mesh = object->Mesh.get();
        // In the "Hidden Layer", as the program hides polygons.
        mesh->Polygons[1].LayerFlags |= 1u << 29;
        Project->UpdateVisibleLayers();
        ASSERT_TRUE(mesh->VertexInfo[2].Flags & mesh->VertexInfo[5].Flags & QORPoly_Hidden);
        for (int v : {0, 1, 3, 4}) mesh->VertexInfo[v].Select = 1.0f;
        for (int v : {2, 5}) mesh->VertexInfo[v].Select = hiddenCorners;
        mesh->AfterFullSelection();
        const std::string before = MeshFingerprint(mesh);
        NextFrame();
        Run();
        ASSERT_EQ(mesh->GetVCount(), 12);
        // Centre 7 is the hidden quad's; 9 the shared edge's midpoint.
        EXPECT_EQ(mesh->VertexInfo[7].Select, 0.0f);
        for (int v : {2, 5}) EXPECT_EQ(mesh->VertexInfo[v].Select, hiddenCorners) << v;
        for (int v : {0, 1, 3, 4, 6, 8, 9, 10, 11}) EXPECT_EQ(mesh->VertexInfo[v].Select, 1.0f) << v;
        ExpectUndoRestores(mesh, before);
        // The next case's run is on its own strip only.
        for (int v = 0; v < mesh->GetVCount(); ++v) mesh->VertexInfo[v].Select = 0.0f;
        mesh->AfterFullSelection();
    }
}

TEST_F(Subdivide, OneDividedEdgeGivesFiveTrianglesAndAShiftedCentre)
{
    TKSN_Object* object = MakeMesh("Quad", kUnitQuad, {{0, 1, 2, 3}}, false, 0.0f);
    TKSN_Mesh* mesh = object->Mesh.get();
    mesh->VertexInfo[0].Select = mesh->VertexInfo[1].Select = 1.0f;
    mesh->AfterFullSelection();
    Run();
    EXPECT_EQ(Polygons(mesh), (TPolygonList{{0, 5, 4}, {5, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}}));
    // A quarter of the way from the corner mean (0.5, 0.5) to the midpoint (0.5, 0).
    EXPECT_FLOAT_EQ(Base(mesh, 4)[0], 0.5f);
    EXPECT_FLOAT_EQ(Base(mesh, 4)[1], 0.375f);
}

// Texture vertex = position here, so a centre's texture coordinates must
// stand where the centre does: pulled towards the divided edges of a partly
// divided polygon as its position is, at the middle of a fully divided one.
TEST_F(Subdivide, ACentresTextureFollowsItsPosition)
{
    const struct {
        std::vector<int> Selected;
        int Vertices;
        float U, V;
    } cases[] = {
        {{0, 1}, 6, 0.5f, 0.375f},
        {{1, 2}, 6, 0.625f, 0.5f},
        {{0, 1, 2}, 7, 0.625f, 0.375f},
        {{0, 1, 2, 3}, 9, 0.5f, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Selected));
        TKSN_Object* object = MakeMesh("Quad", kUnitQuad, {{0, 1, 2, 3}}, true, 0.0f);
        TKSN_Mesh* mesh = object->Mesh.get();
        for (int v : c.Selected) mesh->VertexInfo[v].Select = 1.0f;
        mesh->AfterFullSelection();
        Tool->TargetMesh = mesh;
        Tool->SelectedOnly = true;
        Tool->Execute();
        ASSERT_EQ(mesh->GetVCount(), c.Vertices);
        const TQORPolygonPoint centre = mesh->Polygons[0].Points[2];
        ASSERT_EQ(centre.V, 4);
        ASSERT_GE(centre.VT, 0);
        EXPECT_FLOAT_EQ(Base(mesh, centre.V)[0], c.U);
        EXPECT_FLOAT_EQ(Base(mesh, centre.V)[1], c.V);
        EXPECT_FLOAT_EQ(mesh->tVertices[2 * centre.VT], c.U);
        EXPECT_FLOAT_EQ(mesh->tVertices[2 * centre.VT + 1], c.V);
    }
}

TEST_F(Subdivide, TheDivisionThresholdIsAboveZeroPoint299)
{
    const struct {
        float Weight;
        int Polygons;
    } cases[] = {{0.299f, 1}, {0.3f, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Weight);
        TKSN_Object* object = MakeMesh("Quad", kUnitQuad, {{0, 1, 2, 3}}, false, c.Weight);
        TKSN_Mesh* mesh = object->Mesh.get();
        Tool->TargetMesh = mesh;
        Tool->SelectedOnly = true;
        Tool->UseSymmetry = false;
        Tool->CountPass();
        EXPECT_EQ(Tool->NewPolygonCount, c.Polygons);
    }
}

TEST_F(Subdivide, CubeMessagesAndLimits)
{
    TKSN_Object* object = MakeCube("Cube");
    TKSN_Mesh* mesh = object->Mesh.get();
    const std::string before = MeshFingerprint(mesh);
    {
        SCOPED_TRACE("1 iteration");
        Run();
        EXPECT_EQ(Quads(mesh, 4), 24);
        EXPECT_EQ(mesh->GetPCount(), 24);
        EXPECT_EQ(mesh->GetVCount(), 26);
        EXPECT_EQ(CountMessages("print Subdivided 6 polygons"), 1);
        ExpectUndoRestores(mesh, before);
    }
    {
        SCOPED_TRACE("2 iterations");
        Messages.clear();
        Tool->Iterations = 2;
        NextFrame();
        Run();
        EXPECT_EQ(mesh->GetPCount(), 96);
        EXPECT_EQ(CountMessages("print Subdivided 6 polygons"), 1);
        ExpectUndoRestores(mesh, before);
    }
    const std::string limit =
        "warning The subdivision stopped because the resulting polygon count would be greater than %d. You can "
        "change the 'Maximum Polygons' setting, but do so with care as too many polygons may adversely affect "
        "your system's performance.";
    const struct {
        int Maximum;
        int Polygons;
    } limits[] = {{23, 6}, {24, 24}};
    for (const auto& l : limits) {
        SCOPED_TRACE(l.Maximum);
        Messages.clear();
        Project->EmptyUndoStack();
        Tool->Iterations = 1;
        Tool->MaximumPolygons = l.Maximum;
        NextFrame();
        Run();
        EXPECT_EQ(mesh->GetPCount(), l.Polygons);
        std::string text = limit;
        text.replace(text.find("%d"), 2, std::to_string(l.Maximum));
        EXPECT_EQ(CountMessages(text), l.Polygons == 6 ? 1 : 0);
        EXPECT_EQ(ModelNodes(), 1) << "a refused pass still closes its bracket";
        ExpectUndoRestores(mesh, before);
    }
}

TEST_F(Subdivide, TheLargeLimitIsAskedOncePerValue)
{
    TKSN_Object* object = MakeCube("Cube");
    TKSN_Mesh* mesh = object->Mesh.get();
    const std::string before = MeshFingerprint(mesh);
    Tool->MaximumPolygons = 200000;
    Provider.Boxes.clear();
    Provider.Answers = {TOSBoxAnswer::No};
    Run();
    ASSERT_EQ(Provider.Boxes.size(), 1u);
    EXPECT_NE(Provider.Boxes[0].Text.find("set to 200000. This is a very large"), std::string::npos);
    EXPECT_EQ(MeshFingerprint(mesh), before);
    EXPECT_EQ(Project->UndoList, nullptr);
    EXPECT_EQ(CountMessages("print Subdivided 0 polygons"), 1);

    NextFrame();
    Run();
    EXPECT_EQ(Provider.Boxes.size(), 1u) << "the same value is not asked again";
    EXPECT_EQ(mesh->GetPCount(), 24);
    ExpectUndoRestores(mesh, before);

    Tool->MaximumPolygons = 300000;
    Provider.Answers = {TOSBoxAnswer::Yes};
    NextFrame();
    Run();
    EXPECT_EQ(Provider.Boxes.size(), 2u);
    EXPECT_EQ(mesh->GetPCount(), 24);
    // 100000 is not a large value: never asked.
    Tool->MaximumPolygons = 100000;
    NextFrame();
    Run();
    EXPECT_EQ(Provider.Boxes.size(), 2u);
}

TEST_F(Subdivide, CommandsChooseTheirObjects)
{
    TKSN_Object* a = MakeCube("A");
    TKSN_Object* b = MakeCube("B");
    TKSN_Object* bare = MakeCube("Bare", 0.0f);
    const std::string beforeA = MeshFingerprint(a->Mesh.get()), beforeB = MeshFingerprint(b->Mesh.get());
    {
        SCOPED_TRACE("two objects with a selection");
        Run();
        EXPECT_EQ(CountMessages("print Subdivided 12 polygons in 2 objects"), 1);
        EXPECT_EQ(ModelNodes(), 2);
        EXPECT_EQ(bare->Mesh->GetPCount(), 6);
        Project->Undo();
        EXPECT_EQ(MeshFingerprint(a->Mesh.get()), beforeA);
        EXPECT_EQ(MeshFingerprint(b->Mesh.get()), beforeB);
    }
    {
        SCOPED_TRACE("outside the Model tab");
        Messages.clear();
        App->toolTypeTab = 3;
        Run();
        EXPECT_EQ(CountMessages("warning Please click the 'Model' tab before using feature."), 1);
        EXPECT_EQ(a->Mesh->GetPCount(), 6);
        App->toolTypeTab = KSN_TOOL_TAB_MODELLING;
    }
    {
        SCOPED_TRACE("nothing selected");
        Messages.clear();
        Project->EmptyUndoStack();
        for (TKSN_Object* o : {a, b}) {
            for (int v = 0; v < o->Mesh->GetVCount(); ++v) o->Mesh->VertexInfo[v].Select = 0.0f;
            o->Mesh->AfterFullSelection();
        }
        Run();
        EXPECT_EQ(CountMessages("warning Please select at least one polygon in the viewport"), 1);
        EXPECT_EQ(Project->UndoList, nullptr);
    }
    {
        SCOPED_TRACE("all objects leave reference objects alone");
        Messages.clear();
        b->Mesh->ReferenceObject = true;
        NextFrame();
        Run(4);
        EXPECT_EQ(a->Mesh->GetPCount(), 24);
        EXPECT_EQ(bare->Mesh->GetPCount(), 24) << "no selection needed";
        EXPECT_EQ(b->Mesh->GetPCount(), 6);
        EXPECT_EQ(CountMessages("print Subdivided 12 polygons in 2 objects"), 1);
        Project->Undo();
        b->Mesh->ReferenceObject = false;
    }
    {
        SCOPED_TRACE("current object, only when the project lets tools change it");
        Messages.clear();
        Project->EmptyUndoStack();
        Project->SetCurrentObject(bare);
        Project->AffectMode = 2;
        NextFrame();
        Run(3);
        EXPECT_EQ(bare->Mesh->GetPCount(), 6);
        EXPECT_EQ(Project->UndoList, nullptr);
        Project->AffectMode = 0;
        bare->Mesh->PolygonFlags[0] |= 0x1;   // hidden surfaces are divided too
        NextFrame();
        Run(3);
        EXPECT_EQ(bare->Mesh->GetPCount(), 24);
        EXPECT_EQ(a->Mesh->GetPCount(), 6);
        EXPECT_EQ(CountMessages("print Subdivided 6 polygons"), 1);
    }
}

// New vertices' morph deltas are their sources' means, however many.
TEST_F(Subdivide, MorphsFollowThroughTheScripts)
{
    TKSN_Object* object = MakeObject("Plane", 3, 3);   // 4 quads, morphs "Smile" and "Frown"
    TKSN_Mesh* mesh = object->Mesh.get();
    for (int v = 0; v < mesh->GetVCount(); ++v) mesh->VertexInfo[v].Select = 1.0f;
    mesh->AfterFullSelection();
    const std::string before = MeshFingerprint(mesh);
    TKSN_Morph* smile = FindMorph(mesh, "Smile");
    Run();
    ASSERT_EQ(MeshProblems(mesh), "");
    mesh->BeginUsingMorph(smile);
    // Smile's y delta of vertex v is 0.1 v; the first centre averages 0, 1, 4, 3.
    EXPECT_NEAR(smile->GetVertex(9)[1], 0.1f * (0 + 1 + 4 + 3) / 4.0f, 1e-6f);
    EXPECT_NEAR(smile->GetVertex(13)[1], 0.1f * (0 + 1) / 2.0f, 1e-6f);
    mesh->EndUsingMorph(smile);
    ExpectUndoRestores(mesh, before);

    std::vector<float> ring;
    TPolygonList big(1);
    for (int i = 0; i < 300; ++i) {
        const float angle = 2.0f * 3.14159265f * float(i) / 300.0f;
        ring.insert(ring.end(), {std::cos(angle), std::sin(angle), 0.0f});
        big[0].push_back(i);
    }
    TKSN_Object* disc = MakeMesh("Disc", ring, big, false);
    TKSN_Mesh* discMesh = disc->Mesh.get();
    TKSN_Morph* lift = discMesh->CreateMorph(discMesh->MorphTree);
    lift->SetName("Lift");
    double mean = 0.0;
    for (int v = 0; v < 300; ++v) {
        lift->GetVertex(v)[2] = float(v);
        mean += v;
    }
    mean /= 300.0;
    Project->SetCurrentObject(disc);
    Run(3);
    EXPECT_EQ(discMesh->GetPCount(), 300);
    discMesh->BeginUsingMorph(lift);
    EXPECT_NEAR(lift->GetVertex(300)[2], float(mean), 1e-3f);
    discMesh->EndUsingMorph(lift);
    EXPECT_EQ(MeshProblems(discMesh), "");
}

TEST_F(Subdivide, AWeldedMeshIsMadePermanentFirst)
{
    TKSN_Object* object = MakeMesh("Quad", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}, {{0, 1, 2, 3}}, false);
    TKSN_Mesh* mesh = object->Mesh.get();
    // Vertex 4 is a duplicate of 1 that the quad uses through the weld map.
    mesh->Polygons[0].Points[1].V = 4;
    mesh->VertexInfo[4].WeldMaster = 1;
    mesh->Welded = true;
    // The hidden bits as a drawn frame leaves them: the copy shows with its master.
    mesh->BuildVertexPolygons();
    mesh->InvalidateVisibleLookups();
    mesh->GetVisibleVertexCount();
    const std::string welded = MeshFingerprint(mesh);
    Run();
    EXPECT_EQ(CountMessages("print Modeling operation has made the vertex welding permanent"), 1);
    EXPECT_FALSE(mesh->Welded);
    EXPECT_EQ(mesh->GetPCount(), 4);
    Project->Undo();
    EXPECT_TRUE(mesh->Welded) << "undo returns to the welded mesh";
    EXPECT_EQ(mesh->Polygons[0].Points[1].V, 4);
    EXPECT_EQ(MeshFingerprint(mesh), welded);
    EXPECT_EQ(MeshProblems(mesh), "");
}

// A run on the welded quad that divides nothing leaves it welded and records
// nothing: weights too low for any edge, a lone selected corner (also with
// the normalised selection, which finds no selected edge). Refused by
// "Maximum Polygons", the run keeps its step but the welding too.
TEST_F(Subdivide, ARunThatDividesNothingKeepsTheWelding)
{
    const struct {
        const char* Name;
        float Weight;        // of every vertex
        int Lone;            // the only selected vertex (weight 1), or -1
        bool Normalize;
        int Maximum;
        int Nodes;
    } cases[] = {
        {"weights below the division threshold", 0.2f, -1, false, 100000, 0},
        {"a lone corner", 0.0f, 0, false, 100000, 0},
        {"a lone corner, normalised", 0.0f, 0, true, 100000, 0},
        {"over the limit", 1.0f, -1, false, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TKSN_Object* object =
            MakeMesh("Quad", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}, {{0, 1, 2, 3}}, false, c.Weight);
        TKSN_Mesh* mesh = object->Mesh.get();
        mesh->Polygons[0].Points[1].V = 4;
        mesh->VertexInfo[4].WeldMaster = 1;
        mesh->Welded = true;
        if (c.Lone >= 0) mesh->VertexInfo[c.Lone].Select = 1.0f;
        mesh->AfterFullSelection();
        mesh->BuildVertexPolygons();
        mesh->InvalidateVisibleLookups();
        mesh->GetVisibleVertexCount();
        Tool->NormalizeSubdivision = c.Normalize;
        Tool->MaximumPolygons = c.Maximum;
        Project->EmptyUndoStack();
        Messages.clear();
        NextFrame();
        const std::string welded = MeshFingerprint(mesh);
        Run();
        EXPECT_EQ(CountMessages("print Modeling operation has made the vertex welding permanent"), 0);
        EXPECT_TRUE(mesh->Welded);
        EXPECT_EQ(MeshFingerprint(mesh), welded);
        EXPECT_EQ(ModelNodes(), c.Nodes);
        EXPECT_EQ(MeshProblems(mesh), "");
        // Out of the next case's run.
        for (int v = 0; v < mesh->GetVCount(); ++v) mesh->VertexInfo[v].Select = 0.0f;
        mesh->AfterFullSelection();
    }
}

// Command 2 runs again with the settings the description kept.
TEST_F(Subdivide, ReRunFromTheDescription)
{
    TKSN_Object* object = MakeMesh("Quad", kUnitQuad, {{0, 1, 2, 3}}, false);
    TKSN_Mesh* mesh = object->Mesh.get();
    Run();
    auto* payload = dynamic_cast<TKSN_Undo_Node_Model*>(Project->UndoList->GetLast()->Payload);
    ASSERT_TRUE(payload && payload->ParameterDescription);
    auto* description = dynamic_cast<TKSN_SubdivideParameterDescription*>(payload->ParameterDescription);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->Iterations, 1);
    EXPECT_EQ(description->Smoothing, 0.0f);
    Tool->Iterations = 3;
    Tool->Smoothing = 0.5f;
    for (int v = 0; v < mesh->GetVCount(); ++v) mesh->VertexInfo[v].Select = 1.0f;
    mesh->AfterFullSelection();
    NextFrame();
    Run(2, description->GetID());
    EXPECT_EQ(mesh->GetPCount(), 16);
    EXPECT_EQ(Tool->Iterations, 1) << "the description's settings stay in the tool";
    EXPECT_EQ(Tool->Smoothing, 0.0f);
    EXPECT_EQ(payload->ParameterDescription, description);
    EXPECT_EQ(MeshProblems(mesh), "");
}

// [SECTION] Smoothing

TEST_F(Subdivide, SmoothingBlendsByStrengthAndWeight)
{
    // A pyramid fan: vertex 4 above the centre of a square of four triangles.
    const std::vector<float> pyramid = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0, 0, 0, 1};
    const TPolygonList fan = {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};
    const struct {
        bool Selected;
        float Weight;
        float Moved;   // share of the way to the average
    } cases[] = {{true, 1.0f, 0.5f}, {true, 0.5f, 0.25f}, {true, 0.0f, 0.0f}, {false, 0.0f, 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Selected) + " " + std::to_string(c.Weight));
        TKSN_Object* object = MakeMesh("Pyramid", pyramid, fan, false, c.Weight);
        TKSN_Mesh* mesh = object->Mesh.get();
        SmoothMesh(mesh, 0.5f, c.Selected);
        // The apex's average: 4 triangles, each with the apex and two corners: z = 4 / 12.
        const float average = 4.0f / 12.0f;
        EXPECT_NEAR(Base(mesh, 4)[2], 1.0f + c.Moved * (average - 1.0f), 1e-6f);
        EXPECT_NEAR(mesh->resolvedVertices[3 * 4 + 2], Base(mesh, 4)[2], 1e-6f);
    }
    // Strength 1 on whole objects still moves every vertex all the way.
    TKSN_Object* object = MakeMesh("Pyramid", pyramid, fan, false, 0.0f);
    SmoothMesh(object->Mesh.get(), 1.0f, false);
    EXPECT_NEAR(Base(object->Mesh.get(), 4)[2], 4.0f / 12.0f, 1e-6f);
}

TEST_F(Subdivide, SmoothingZeroLeavesTheSurfaceAndOneRoundsTheCube)
{
    TKSN_Object* object = MakeCube("Cube");
    TKSN_Mesh* mesh = object->Mesh.get();
    Run();
    for (int v = 0; v < mesh->GetVCount(); ++v) {
        const float* p = Base(mesh, v);
        const float m = std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])});
        EXPECT_FLOAT_EQ(m, 0.5f) << "on the cube's surface: " << v;
    }
    Project->Undo();
    Tool->Smoothing = 1.0f;
    NextFrame();
    Run();
    for (int v = 0; v < 8; ++v)
        for (int k = 0; k < 3; ++k) EXPECT_LT(std::fabs(Base(mesh, v)[k]), 0.5f) << "corner moved in: " << v;
    EXPECT_EQ(MeshProblems(mesh), "");
}

TEST_F(Subdivide, CentreLineVerticesKeepTheirAxisCoordinate)
{
    TKSN_Object* object = MakeMesh("Pyramid", {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0, 0.2f, 0, 1},
                                   {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}}, false);
    TKSN_Mesh* mesh = object->Mesh.get();
    std::vector<int32_t> identity(5);
    for (int v = 0; v < 5; ++v) identity[size_t(v)] = v;
    mesh->symmetryAxis = 0;
    mesh->symmetryOffset = 0.2f;
    mesh->VertexInfo[4].Flags |= QORVertex_SymmetryPlane;
    mesh->activeVertexPartnerA = identity.data();
    SmoothMesh(mesh, 1.0f, true);
    mesh->activeVertexPartnerA = nullptr;
    EXPECT_EQ(Base(mesh, 4)[0], 0.2f);
    EXPECT_LT(Base(mesh, 4)[2], 1.0f);
}

// [SECTION] Normalised selection

TEST_F(Subdivide, NormalisedSelectionDividesTheLargeQuadOnly)
{
    // A 2-long quad (0..3) beside an unselected quad (1, 4, 5, 2), and apart a 0.8-long one (6..9).
    const std::vector<float> positions = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0, 4, 0, 0, 4, 2, 0,
                                          10, 0, 0, 10.8f, 0, 0, 10.8f, 0.8f, 0, 10, 0.8f, 0};
    TKSN_Object* object =
        MakeMesh("Quads", positions, {{0, 1, 2, 3}, {1, 4, 5, 2}, {6, 7, 8, 9}}, false, 0.0f);
    TKSN_Mesh* mesh = object->Mesh.get();
    for (int v : {0, 1, 2, 3, 6, 7, 8, 9}) mesh->VertexInfo[v].Select = 1.0f;
    mesh->AfterFullSelection();
    const std::string before = MeshFingerprint(mesh);
    Tool->NormalizeSubdivision = true;
    Run();
    EXPECT_FLOAT_EQ(Tool->EdgeLengthThreshold, 1.0f);
    EXPECT_EQ(Quads(mesh, 4), 4 + 1);
    EXPECT_EQ(Quads(mesh, 3), 5) << "the unselected neighbour becomes a fan";
    EXPECT_EQ(Polygons(mesh).back(), (std::vector<int>{6, 7, 8, 9}));
    // The selection after the run is the one before, carried through the scripts.
    for (int v : {0, 1, 2, 3, 6, 7, 8, 9}) EXPECT_EQ(mesh->VertexInfo[v].Select, 1.0f) << v;
    EXPECT_EQ(mesh->VertexInfo[4].Select, 0.0f);
    ExpectUndoRestores(mesh, before);
}

TEST_F(Subdivide, NormalisedPassesStopAtTheThresholdAndGiveTheWeightsBack)
{
    TKSN_Object* object = MakeMesh("Quad", kUnitQuad, {{0, 1, 2, 3}}, false, 0.8f);
    TKSN_Mesh* mesh = object->Mesh.get();
    Tool->NormalizeSubdivision = true;
    Tool->Iterations = 3;
    Run();
    EXPECT_FLOAT_EQ(Tool->EdgeLengthThreshold, 0.5f);
    EXPECT_EQ(mesh->GetPCount(), 4);
    EXPECT_EQ(CountMessages("warning Please select at least one polygon in the viewport"), 0);
    for (int v = 0; v < 4; ++v) EXPECT_FLOAT_EQ(mesh->VertexInfo[v].Select, 0.8f) << v;
    EXPECT_EQ(MeshProblems(mesh), "");
}


// The pass is shared out on the worker pool; one slot and eight must give the
// same mesh and the same scripts, bit for bit. The cube is large enough for
// many blocks, and half selected, so that fans of triangles and texture
// midpoints are made as well as quads.
TEST_F(Subdivide, OneAndEightThreadsGiveTheSameMeshAndScripts)
{
    TKSN_Object* object = Project->CreateNewObject();
    object->SetName("%s", "Cube");
    auto* mesh = new TKSN_Mesh(object);
    object->Mesh.reset(mesh);
    KsnFillCubeMesh(*mesh, KsnMakeCube(40), true);
    for (int v = 0; v < mesh->GetVCount(); ++v)
        mesh->VertexInfo[v].Select = mesh->baseVertices[3 * v] > -0.1f ? 1.0f : 0.0f;
    Finish(object);
    const std::string before = MeshFingerprint(mesh);
    std::string fingerprint[2];
    std::vector<int32_t> vertexScript[2], polygonScript[2];
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "one slot" : "eight slots");
        WithPoolOf(run == 0 ? 1 : 8, [&] { Run(); });
        fingerprint[run] = MeshFingerprint(mesh);
        vertexScript[run] = LastScript(mesh->VertexScripts);
        polygonScript[run] = LastScript(mesh->PolygonScripts);
        EXPECT_GT(mesh->GetPCount(), 9600);
        EXPECT_EQ(MeshProblems(mesh), "");
        ExpectUndoRestores(mesh, before);
        NextFrame();
    }
    EXPECT_TRUE(fingerprint[0] == fingerprint[1]) << "the divided meshes differ";
    EXPECT_EQ(vertexScript[0], vertexScript[1]);
    EXPECT_EQ(polygonScript[0], polygonScript[1]);
}

} // namespace
