// The polygon reduction tool on real projects: the automatic reduction's
// rules (amount, angle and size limits, boundaries, symmetry, determinism),
// its report, and the clicks on vertices and edges in the front viewport
// (world (x, y) lands on the normalised point (x / 2, y / 2)). Every run and
// click is followed by the validity check, and one Undo must bring back the
// exact fingerprint of before.
#include "KSN_ModelTestSupport.h"
#include "KSN_StrokeTestSupport.h"

#include "KSN_Parameter.h"
#include "KSN_PolygonReductionModeler.h"
#include "KSN_Undo.h"
#include "QORThreads.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace ksn_stroke_test;
using ksn_model_test::MeshFingerprint;
using ksn_model_test::MeshProblems;
using ksn_model_test::AddTwoMaterialsAndGroups;
using ksn_model_test::WithPoolOf;

using TPolygonList = std::vector<std::vector<int>>;

class Reduction : public StrokeFixture {
protected:
    TKSN_PolygonReductionModeler* Tool = nullptr;
    uint32_t ButtonID = 0;

    void SetUp() override
    {
        StrokeFixture::SetUp();
        Tool = new TKSN_PolygonReductionModeler;
        App->AddToolToList(Tool, App->modelingTools);
        App->currentTool = Tool;
        App->toolTypeTab = KSN_TOOL_TAB_MODELLING;
        App->selectionType = eSelectionType_Vertex;
        Tool->UpdateAllParameters();
        for (TKSN_Parameter* parameter : *Tool->Parameters)
            if (parameter->Command == KSN_MODEL_COMMAND_RUN) ButtonID = parameter->GetID();
        ASSERT_NE(ButtonID, 0u);
    }
    void TearDown() override
    {
        if (App) App->currentTool = nullptr;
        StrokeFixture::TearDown();
    }

    void Run() const
    {
        TQOREvent event(TKSN_PolygonReductionModeler::CommandCB, ButtonID, KSN_MODEL_COMMAND_RUN);
        TKSN_PolygonReductionModeler::CommandCB(&event);
    }
    static void SelectAll(TKSN_Mesh* mesh, float weight = 1.0f)
    {
        for (int v = 0; v < mesh->GetVCount(); ++v) mesh->VertexInfo[v].Select = weight;
        mesh->AfterFullSelection();
    }
    // An n x n grid over -w/2 .. w/2, fully selected, with a gentle bump so
    // that the angle term orders the joins.
    TKSN_Object* Grid(int n, float w = 4.0f, bool bump = false)
    {
        TKSN_Object* object = MakeGrid("Grid", n, -w / 2, -w / 2, w, 0.0f, true,
                                       bump ? std::function<float(float, float)>([](float x, float y) {
                                           return 0.15f * std::sin(1.3f * x) * std::cos(0.9f * y);
                                       })
                                            : std::function<float(float, float)>());
        SelectAll(object->Mesh.get());
        return object;
    }
    // Two unit quads side by side (vertices 0..5, shared edge 1-4) with the
    // texture vertices given per corner.
    TKSN_Object* TwoQuads(const std::vector<int>& uvCorners = {0, 1, 4, 3, 1, 2, 5, 4}, int textureVertices = 6)
    {
        TKSN_Object* object = Project->CreateNewObject();
        object->SetName("%s", "Pair");
        auto* mesh = new TKSN_Mesh(object);
        object->Mesh.reset(mesh);
        mesh->Create(6, textureVertices, 6, 2);
        const float base[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
        mesh->SetBaseVertexArray(base, 6);
        std::vector<float> uv(2 * size_t(textureVertices), 0.0f);
        for (int t = 0; t < textureVertices; ++t) uv[2 * size_t(t)] = float(t) / float(textureVertices);
        mesh->SetTVertexArray(uv.data(), textureVertices);
        const int corners[2][4] = {{0, 1, 4, 3}, {1, 2, 5, 4}};
        for (int p = 0; p < 2; ++p) {
            TQORPolygon& q = mesh->Polygons[p];
            q.SetCount(4);
            for (int k = 0; k < 4; ++k) q.Points[k] = {corners[p][k], uvCorners[size_t(4 * p + k)]};
            mesh->PolygonFlags[p] = 0;
        }
        AddTwoMaterialsAndGroups(mesh);
        for (int p = 0; p < 2; ++p) mesh->Polygons[p].Material = mesh->Polygons[p].Group = 0;
        for (int v = 0; v < 6; ++v) mesh->VertexInfo[v] = TQORVertexInfo{1.0f, 0u, v};
        Finish(object);
        SelectAll(mesh);
        return object;
    }
    // A torus of major x minor quads, each split into two triangles, with a
    // texture vertex per vertex; closed, so every edge has two polygons.
    TKSN_Object* Torus(int major, int minor)
    {
        TKSN_Object* object = Project->CreateNewObject();
        object->SetName("%s", "Torus");
        auto* mesh = new TKSN_Mesh(object);
        object->Mesh.reset(mesh);
        const int vertices = major * minor;
        mesh->Create(vertices, vertices, vertices, 2 * vertices);
        std::vector<float> base, uv;
        for (int i = 0; i < major; ++i)
            for (int j = 0; j < minor; ++j) {
                const double u = 2.0 * M_PI * i / major, v = 2.0 * M_PI * j / minor;
                const double r = 1.0 + 0.35 * std::cos(v) + 0.02 * std::sin(5.0 * u);
                base.insert(base.end(), {float(r * std::cos(u)), float(r * std::sin(u)), float(0.35 * std::sin(v))});
                uv.insert(uv.end(), {float(i) / float(major), float(j) / float(minor)});
            }
        mesh->SetBaseVertexArray(base.data(), vertices);
        mesh->SetTVertexArray(uv.data(), vertices);
        auto at = [&](int i, int j) { return (i % major) * minor + (j % minor); };
        int t = 0;
        for (int i = 0; i < major; ++i)
            for (int j = 0; j < minor; ++j) {
                const int a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
                for (const auto& corners : {std::array<int, 3>{a, b, c}, std::array<int, 3>{a, c, d}}) {
                    TQORPolygon& q = mesh->Polygons[t];
                    q.SetCount(3);
                    for (int k = 0; k < 3; ++k) q.Points[k] = {corners[size_t(k)], corners[size_t(k)]};
                    mesh->PolygonFlags[t++] = 0;
                }
            }
        AddTwoMaterialsAndGroups(mesh);
        for (int p = 0; p < mesh->GetPCount(); ++p) mesh->Polygons[p].Material = mesh->Polygons[p].Group = 0;
        for (int v = 0; v < vertices; ++v) mesh->VertexInfo[v] = TQORVertexInfo{1.0f, 0u, v};
        Finish(object);
        SelectAll(mesh);
        return object;
    }
    static float Area(TKSN_Mesh* mesh)
    {
        double area = 0.0;
        for (int p = 0; p < mesh->GetPCount(); ++p) {
            const TQORPolygon& q = mesh->Polygons[p];
            double n[3] = {0, 0, 0};
            for (int c = 0; c < q.Count; ++c) {
                const float* u = mesh->baseVertices + 3 * q.Points[c].V;
                const float* w = mesh->baseVertices + 3 * q.Points[(c + 1) % q.Count].V;
                n[0] += double(u[1] - w[1]) * (u[2] + w[2]);
                n[1] += double(u[2] - w[2]) * (u[0] + w[0]);
                n[2] += double(u[0] - w[0]) * (u[1] + w[1]);
            }
            area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        }
        return float(area);
    }
    static float Span(TKSN_Mesh* mesh, int p)
    {
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (int c = 0; c < mesh->Polygons[p].Count; ++c)
            for (int k = 0; k < 3; ++k) {
                const float x = mesh->baseVertices[3 * mesh->Polygons[p].Points[c].V + k];
                lo[k] = std::min(lo[k], x);
                hi[k] = std::max(hi[k], x);
            }
        return std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                         (hi[2] - lo[2]) * (hi[2] - lo[2]));
    }
    static void ExpectUndoRestores(TKSN_Mesh* mesh, const std::string& before)
    {
        EXPECT_EQ(MeshProblems(mesh), "");
        Project->Undo();
        EXPECT_EQ(MeshFingerprint(mesh), before);
        EXPECT_EQ(MeshProblems(mesh), "");
    }
};

TEST_F(Reduction, RunsAreReproducibleAndUndoable)
{
    TKSN_Object* object = Grid(8, 4.0f, true);
    TKSN_Mesh* mesh = object->Mesh.get();
    const std::string before = MeshFingerprint(mesh);
    const float area = Area(mesh);
    Tool->PreserveOpenEdges = true;
    Run();
    const std::string first = MeshFingerprint(mesh);
    const int polygons = mesh->GetPCount();
    EXPECT_LT(polygons, 64);
    EXPECT_NEAR(Area(mesh), area, 0.05f * area) << "reduction joins, it never cuts away surface";
    EXPECT_EQ(CountMessages("print Reduced " + std::to_string(64 - polygons) + " (of 64) polygons"), 1);
    EXPECT_EQ(Tool->JoinsAllowed, 32);
    ExpectUndoRestores(mesh, before);
    NextFrame();
    Run();
    EXPECT_EQ(MeshFingerprint(mesh), first);
    ExpectUndoRestores(mesh, before);
    Tool->PreserveOpenEdges = false;
}

// 50 selected polygons at 1%: one join allowed, at most two made.
TEST_F(Reduction, TheAmountBoundsTheJoins)
{
    TKSN_Object* object = MakeGrid("Strip", 10, -2, -2, 4, 0);
    TKSN_Mesh* mesh = object->Mesh.get();
    for (int v = 0; v < mesh->GetVCount(); ++v) mesh->VertexInfo[v].Select = mesh->baseVertices[3 * v + 1] <= 0.0f + 1e-4f ? 1.0f : 0.0f;
    mesh->AfterFullSelection();
    int selected = 0;
    for (int p = 0; p < mesh->GetPCount(); ++p) selected += mesh->Polygons[p].Select > 0.299f;
    ASSERT_EQ(selected, 50);
    const std::string before = MeshFingerprint(mesh);
    Tool->ReductionAmount = 0.01f;
    Run();
    EXPECT_EQ(Tool->JoinsAllowed, 1);
    EXPECT_GE(Tool->JoinsDone, 1);
    EXPECT_LE(Tool->JoinsDone, 2);
    EXPECT_GE(mesh->GetPCount(), 98);
    ExpectUndoRestores(mesh, before);
}

// Max Angle 0 admits no edge, not even between coplanar polygons; Max Size
// refuses pairs spanning more than its share of the selection's diagonal.
TEST_F(Reduction, AngleAndSizeLimits)
{
    TKSN_Object* object = Grid(8);
    TKSN_Mesh* mesh = object->Mesh.get();
    const std::string before = MeshFingerprint(mesh);
    Tool->MaxAngle = 0.0f;
    Run();
    EXPECT_EQ(mesh->GetPCount(), 64);
    EXPECT_EQ(CountMessages("print No polygons were reduced"), 1);
    Tool->MaxAngle = 90.0f;
    Project->EmptyUndoStack();

    // Two unit quads span sqrt(5) half-units: a share of sqrt(5) / (8 sqrt(2)) = 0.1976 of the diagonal.
    const struct {
        float MaxSize;
        bool Reduced;
    } cases[] = {{0.19f, false}, {0.2f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.MaxSize);
        Tool->MaxSize = c.MaxSize;
        NextFrame();
        Run();
        EXPECT_EQ(mesh->GetPCount() < 64, c.Reduced);
        Project->Undo();
        EXPECT_EQ(MeshFingerprint(mesh), before);
    }
    Tool->MaxSize = 0.5f;
    Tool->ReductionAmount = 1.0f;
    NextFrame();
    Run();
    const float diagonal = 4.0f * std::sqrt(2.0f);
    for (int p = 0; p < mesh->GetPCount(); ++p) EXPECT_LE(Span(mesh, p), 0.5f * diagonal + 1e-4f) << p;
    ExpectUndoRestores(mesh, before);
}

// The boundaries: each switch keeps the two quads apart only when on.
TEST_F(Reduction, BoundariesKeepTheirEdges)
{
    struct TCase {
        const char* Label;
        bool TKSN_PolygonReductionModeler::*Switch;
        int Differ;   // 0 material, 1 group, 2 layer, 3 texture seam
    } const cases[] = {{"materials", &TKSN_PolygonReductionModeler::ByMaterials, 0},
                       {"groups", &TKSN_PolygonReductionModeler::ByGroups, 1},
                       {"layers", &TKSN_PolygonReductionModeler::ByLayers, 2},
                       {"UV seams", &TKSN_PolygonReductionModeler::ByUVSeams, 3}};
    for (const TCase& c : cases)
        for (const bool on : {true, false}) {
            SCOPED_TRACE(std::string(c.Label) + (on ? " on" : " off"));
            Project->EmptyUndoStack();
            Messages.clear();
            TKSN_Object* object = c.Differ == 3 ? TwoQuads({0, 1, 4, 3, 6, 2, 5, 7}, 8) : TwoQuads();
            TKSN_Mesh* mesh = object->Mesh.get();
            if (c.Differ == 0) mesh->Polygons[1].Material = 1;
            if (c.Differ == 1) mesh->Polygons[1].Group = 1;
            if (c.Differ == 2) mesh->Polygons[1].LayerFlags = 1;
            Tool->ByMaterials = Tool->ByGroups = Tool->ByLayers = Tool->ByUVSeams = false;
            Tool->*c.Switch = on;
            const std::string before = MeshFingerprint(mesh);
            NextFrame();
            Run();
            EXPECT_EQ(mesh->GetPCount(), on ? 2 : 1);
            EXPECT_EQ(CountMessages(on ? "print No polygons were reduced" : "print Reduced 1 (of 2) polygons"), 1);
            ExpectUndoRestores(mesh, before);
            SelectAll(mesh, 0.0f);   // out of the next cases
        }
    Tool->ByMaterials = true;
}

TEST_F(Reduction, OnlyIsolatedVerticesReduceNothing)
{
    TKSN_Object* object = Grid(4);
    TKSN_Mesh* mesh = object->Mesh.get();
    SelectAll(mesh, 0.0f);
    // Every other vertex of the middle row: no polygon has all its corners selected.
    for (int i = 0; i <= 4; i += 2) mesh->VertexInfo[2 * 5 + i].Select = 1.0f;
    mesh->AfterFullSelection();
    Run();
    EXPECT_EQ(mesh->GetPCount(), 16);
    EXPECT_EQ(CountMessages("print No polygons were reduced"), 1);
}

TEST_F(Reduction, SymmetryMirrorsJoinsAndKeepsTheCentreLine)
{
    TKSN_Object* object = Grid(4);   // x = -2 .. 2, centre line x = 0
    TKSN_Mesh* mesh = object->Mesh.get();
    Project->UseSymmetry = true;
    Project->SetActiveSymmetryMapForMesh(mesh);
    ASSERT_NE(mesh->activeVertexPartnerA, nullptr);
    const std::string before = MeshFingerprint(mesh);
    Tool->ReductionAmount = 0.25f;
    Tool->PreserveOpenEdges = true;
    Run();
    Tool->PreserveOpenEdges = false;
    // 8 polygons on the master side allow 2 joins (a run may make one more), each mirrored.
    EXPECT_EQ(Tool->JoinsAllowed, 2);
    EXPECT_EQ(mesh->GetPCount(), 16 - 2 * Tool->JoinsDone);
    // Every vertex on the centre line still separates a polygon on the left from one on the right.
    for (int p = 0; p < mesh->GetPCount(); ++p) {
        bool left = false, right = false;
        for (int c = 0; c < mesh->Polygons[p].Count; ++c) {
            const float x = mesh->baseVertices[3 * mesh->Polygons[p].Points[c].V];
            left |= x < -1e-4f;
            right |= x > 1e-4f;
        }
        EXPECT_FALSE(left && right) << "polygon " << p << " crosses the centre line";
    }
    // Mirrored: the polygons' boxes on the right mirror those on the left.
    std::vector<std::pair<float, float>> leftBoxes, rightBoxes;
    for (int p = 0; p < mesh->GetPCount(); ++p) {
        float lo = 1e30f, hi = -1e30f, ylo = 1e30f;
        for (int c = 0; c < mesh->Polygons[p].Count; ++c) {
            const float* q = mesh->baseVertices + 3 * mesh->Polygons[p].Points[c].V;
            lo = std::min(lo, q[0]);
            hi = std::max(hi, q[0]);
            ylo = std::min(ylo, q[1]);
        }
        if (hi <= 1e-4f) leftBoxes.push_back({-hi + 100.0f * ylo, -lo});
        else rightBoxes.push_back({lo + 100.0f * ylo, hi});
    }
    std::sort(leftBoxes.begin(), leftBoxes.end());
    std::sort(rightBoxes.begin(), rightBoxes.end());
    EXPECT_EQ(leftBoxes, rightBoxes);
    ExpectUndoRestores(mesh, before);
    Project->UseSymmetry = false;
}

// A mirrored grid stays mirrored, its open borders included: the vertices
// that the joins leave redundant go in mirrored pairs too. Of two border
// vertices of a corner quad only one may go (the quad keeps 3 corners), and
// which one depends on where the walk round the quad starts; the partner
// side's quads run the other way round.
TEST_F(Reduction, SymmetryLeavesAMirroredMesh)
{
    struct TCase {
        int Side;
        float Amount;
        bool PreserveOpenEdges;
    } const cases[] = {{8, 0.25f, false}, {12, 0.9f, false}, {4, 0.5f, false}, {8, 0.9f, true}};
    // A polygon as its corners' positions (in thousandths, x mirrored when asked), in order.
    auto shape = [](TKSN_Mesh* mesh, int p, bool mirror) {
        std::vector<std::array<long, 3>> corners;
        for (int c = 0; c < mesh->Polygons[p].Count; ++c) {
            const float* q = mesh->baseVertices + 3 * mesh->Polygons[p].Points[c].V;
            corners.push_back({std::lround((mirror ? -1000.0f : 1000.0f) * q[0]), std::lround(1000.0f * q[1]),
                               std::lround(1000.0f * q[2])});
        }
        std::sort(corners.begin(), corners.end());
        return corners;
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Side) + " at " + std::to_string(c.Amount) +
                     (c.PreserveOpenEdges ? ", open edges kept" : ""));
        Project->EmptyUndoStack();
        TKSN_Object* object = Grid(c.Side);   // centre line x = 0
        TKSN_Mesh* mesh = object->Mesh.get();
        Project->SetCurrentObject(object);
        Project->UseSymmetry = true;
        Project->SetActiveSymmetryMapForMesh(mesh);
        ASSERT_NE(mesh->activeVertexPartnerA, nullptr);
        const std::string before = MeshFingerprint(mesh);
        Tool->ReductionAmount = c.Amount;
        Tool->PreserveOpenEdges = c.PreserveOpenEdges;
        NextFrame();
        Run();
        EXPECT_EQ(mesh->GetPCount(), c.Side * c.Side - 2 * Tool->JoinsDone) << "every join mirrored";
        std::vector<std::vector<std::array<long, 3>>> shapes, mirrored;
        for (int p = 0; p < mesh->GetPCount(); ++p) {
            shapes.push_back(shape(mesh, p, false));
            mirrored.push_back(shape(mesh, p, true));
        }
        std::sort(shapes.begin(), shapes.end());
        std::sort(mirrored.begin(), mirrored.end());
        EXPECT_TRUE(shapes == mirrored) << "the reduced grid is not its own mirror image";
        ExpectUndoRestores(mesh, before);
        SelectAll(mesh, 0.0f);   // out of the next cases
        Project->UseSymmetry = false;
    }
    Tool->ReductionAmount = 0.5f;
    Tool->PreserveOpenEdges = false;
}

// Command 2 re-runs on the mesh its description names, whatever object is
// current, and leaves the description with the undo payload that owns it.
TEST_F(Reduction, ReRunEditsTheDescribedMesh)
{
    TKSN_Object* first = Grid(8);
    TKSN_Object* other = TwoQuads();
    Project->SetCurrentObject(other);
    SelectAll(other->Mesh.get(), 0.0f);
    Tool->PreserveOpenEdges = true;
    Run();
    const int afterFirstRun = first->Mesh->GetPCount();
    ASSERT_LT(afterFirstRun, 64);
    auto* payload = dynamic_cast<TKSN_Undo_Node_Model*>(Project->UndoList->GetLast()->Payload);
    ASSERT_TRUE(payload && payload->ParameterDescription);
    TKSN_ModelerParameterDescription* description = payload->ParameterDescription;
    EXPECT_EQ(description->meshID, first->Mesh->GetID());

    SelectAll(first->Mesh.get());
    NextFrame();
    TQOREvent event(TKSN_PolygonReductionModeler::CommandCB, description->GetID(), KSN_MODEL_COMMAND_RERUN);
    EXPECT_TRUE(TKSN_PolygonReductionModeler::CommandCB(&event));
    EXPECT_LT(first->Mesh->GetPCount(), afterFirstRun);
    EXPECT_EQ(other->Mesh->GetPCount(), 2) << "the current object is not the one described";
    EXPECT_EQ(payload->ParameterDescription, description) << "the description stays with its payload";
    EXPECT_EQ(MeshProblems(first->Mesh.get()), "");
    Tool->PreserveOpenEdges = false;
}

// [SECTION] Clicks

TEST_F(Reduction, ClicksJoinAVertexFanOrAnEdge)
{
    TKSN_Object* object = Grid(4);   // unit quads over -2 .. 2
    TKSN_Mesh* mesh = object->Mesh.get();
    const std::string before = MeshFingerprint(mesh);
    Click(Tool, Screen(0.0f), Screen(0.0f));
    ASSERT_EQ(mesh->GetPCount(), 13);
    int eight = 0;
    for (int p = 0; p < mesh->GetPCount(); ++p) eight += mesh->Polygons[p].Count == 8;
    EXPECT_EQ(eight, 1) << "the four quads around the centre became one polygon of 8 corners";
    ExpectUndoRestores(mesh, before);

    NextFrame();
    Click(Tool, Screen(-1.5f), Screen(1.0f));   // the edge between the two upper-left quads' rows
    EXPECT_EQ(mesh->GetPCount(), 15);
    ExpectUndoRestores(mesh, before);
}

TEST_F(Reduction, ClicksWithSymmetryJoinThePartnerToo)
{
    TKSN_Object* object = Grid(4);
    TKSN_Mesh* mesh = object->Mesh.get();
    Project->UseSymmetry = true;
    Project->SetActiveSymmetryMapForMesh(mesh);
    ASSERT_NE(mesh->activeVertexPartnerA, nullptr);
    // The master side is the one whose vertices are their own first entry.
    const int right = VertexAt(mesh, 1.0f, 1.0f);
    const bool masterRight = mesh->activeVertexPartnerA[right] == right;
    const float side = masterRight ? 1.0f : -1.0f;
    const std::string before = MeshFingerprint(mesh);
    Click(Tool, Screen(side * 1.5f), Screen(1.0f));
    EXPECT_EQ(mesh->GetPCount(), 14) << "the edge and its mirror";
    ExpectUndoRestores(mesh, before);
    Project->SetActiveSymmetryMapForMesh(mesh);
    NextFrame();
    Click(Tool, Screen(-side * 1.5f), Screen(1.0f));
    EXPECT_EQ(mesh->GetPCount(), 16) << "a click on the partner side joins nothing";
    EXPECT_EQ(MeshProblems(mesh), "");
    Project->UseSymmetry = false;
}


// The candidates, normals and joined polygons of a pass are built on the
// worker pool; one slot and eight must give the same mesh bit for bit. The
// bumpy grids are large enough for many blocks of edges and candidates, the
// larger one also for several blocks of the score sort, of the join list and
// of the vertices the removal tests. The second run follows an undo and a
// drawn frame, after which the mesh's visible list is in drawing order: the
// vertex removal must not follow it.
TEST_F(Reduction, OneAndEightThreadsGiveTheSameMesh)
{
    for (const int side : {80, 200}) {
        SCOPED_TRACE(side);
        TKSN_Object* object = Grid(side, 4.0f, true);
        TKSN_Mesh* mesh = object->Mesh.get();
        const std::string before = MeshFingerprint(mesh);
        std::string fingerprint[2];
        std::vector<TKSN_PolygonReductionModeler::TPassRecord> passes[2];
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "one slot" : "eight slots");
            WithPoolOf(run == 0 ? 1 : 8, [&] { Run(); });
            fingerprint[run] = MeshFingerprint(mesh);
            passes[run] = Tool->PassRecords;
            EXPECT_LT(mesh->GetPCount(), side * side / 2 + 1);
            ExpectUndoRestores(mesh, before);
            NextFrame();
        }
        EXPECT_TRUE(fingerprint[0] == fingerprint[1]) << "the reduced meshes differ";
        ASSERT_EQ(passes[0].size(), passes[1].size());
        ASSERT_GT(passes[0].size(), 1u);
        for (size_t k = 0; k < passes[0].size(); ++k) EXPECT_EQ(passes[0][k].Joins, passes[1][k].Joins) << "pass " << k;
        SelectAll(mesh, 0.0f);   // out of the next size's runs
    }
}

// The passes refresh the selection through their corner edits instead of
// rebuilding it; every refresh must leave what the full rebuild leaves, with
// weights about the join (0.299) and strong (0.0499) thresholds and the
// polygons every join empties.
TEST_F(Reduction, PassesKeepTheSelectionAsTheFullRebuildDoes)
{
    struct TCase {
        const char* Label;
        bool Torus;
        bool Ramp;   // weights rising across the grid, with exact threshold values sprinkled in
    } const cases[] = {
        {"torus, all selected", true, false},
        {"bumpy grid, all selected", false, false},
        {"bumpy grid, weights about the thresholds", false, true},
    };
    TKSN_CornerEditSelection::CompareWithRebuild = true;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        TKSN_CornerEditSelection::Compared = TKSN_CornerEditSelection::Mismatches = 0;
        TKSN_Object* object = c.Torus ? Torus(30, 20) : Grid(24, 4.0f, true);
        Project->SetCurrentObject(object);
        TKSN_Mesh* mesh = object->Mesh.get();
        if (c.Ramp) {
            const float exact[] = {0.299f, 0.2991f, 0.0499f, 0.04991f};
            for (int v = 0; v < mesh->GetVCount(); ++v) {
                const float x = mesh->baseVertices[3 * v];
                mesh->VertexInfo[v].Select = v % 7 == 0 ? exact[size_t(v / 7 % 4)] : std::clamp(0.5f + x / 3.0f, 0.0f, 1.0f);
            }
            mesh->AfterFullSelection();
        }
        const std::string before = MeshFingerprint(mesh);
        Tool->ReductionAmount = 0.9f;
        NextFrame();
        Run();
        EXPECT_GT(Tool->PassRecords.size(), 2u);
        EXPECT_GT(TKSN_CornerEditSelection::Compared, 0);
        EXPECT_EQ(TKSN_CornerEditSelection::Mismatches, 0);
        ExpectUndoRestores(mesh, before);
        SelectAll(mesh, 0.0f);   // out of the next cases
        NextFrame();
    }
    TKSN_CornerEditSelection::CompareWithRebuild = false;
    Tool->ReductionAmount = 0.5f;
}

// What the automatic run makes, pinned: the mesh (every flag bit of every
// vertex and polygon included) and the joins of each pass, hashed, for a set
// of meshes and settings that reach every rule of the passes (closed and
// open surfaces, angle and size weights, limits, open edges, materials,
// symmetry). A faster pass must make exactly these meshes.
TEST_F(Reduction, RunsMakeTheRecordedMeshes)
{
    struct TCase {
        const char* Label;
        int Mesh;                // 0 torus 30 x 20, 1 bumpy grid 24, 2 flat grid 12
        float Amount, AngleWeight, SizeWeight, MaxAngle, MaxSize;
        bool PreserveOpenEdges, HalfMaterial, Symmetry;
        uint64_t Expected;
    } const cases[] = {
        {"torus, defaults at 90%", 0, 0.9f, 0.5f, 0.5f, 90.0f, 1.0f, false, false, false, 0xd6e50049b72610b2ull},
        {"torus, angle only, 60%", 0, 0.6f, 1.0f, 0.0f, 90.0f, 1.0f, false, false, false, 0x40cf25b4779dce5dull},
        {"bumpy grid, size only, 80%", 1, 0.8f, 0.0f, 1.0f, 90.0f, 1.0f, false, false, false, 0x88aa22e48ac2772aull},
        {"bumpy grid, limits and open edges", 1, 0.9f, 0.5f, 0.5f, 20.0f, 0.3f, true, false, false, 0x052f31514569f598ull},
        {"bumpy grid, two materials", 1, 0.7f, 0.5f, 0.5f, 90.0f, 1.0f, false, true, false, 0x71356c479e631b07ull},
        {"flat grid, symmetry", 2, 0.6f, 0.5f, 0.5f, 90.0f, 1.0f, true, false, true, 0xf681fcbec73da225ull},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        Project->EmptyUndoStack();
        TKSN_Object* object = c.Mesh == 0 ? Torus(30, 20) : c.Mesh == 1 ? Grid(24, 4.0f, true) : Grid(12);
        Project->SetCurrentObject(object);
        TKSN_Mesh* mesh = object->Mesh.get();
        if (c.HalfMaterial) {
            AddTwoMaterialsAndGroups(mesh);
            for (int p = 0; p < mesh->GetPCount(); ++p) mesh->Polygons[p].Material = int16_t((p / 7) % 2);
        }
        Project->UseSymmetry = c.Symmetry;
        if (c.Symmetry) Project->SetActiveSymmetryMapForMesh(mesh);
        Tool->ReductionAmount = c.Amount;
        Tool->AngleWeight = c.AngleWeight;
        Tool->SizeWeight = c.SizeWeight;
        Tool->MaxAngle = c.MaxAngle;
        Tool->MaxSize = c.MaxSize;
        Tool->PreserveOpenEdges = c.PreserveOpenEdges;
        NextFrame();
        Run();
        std::string made = MeshFingerprint(mesh);
        for (int v = 0; v < mesh->GetVCount(); ++v) ksn_model_test::Int(made, mesh->VertexInfo[v].Flags);
        for (int p = 0; p < mesh->GetPCount(); ++p) ksn_model_test::Int(made, mesh->PolygonFlags[p]);
        made += "\npasses";
        for (const auto& pass : Tool->PassRecords) ksn_model_test::Int(made, pass.Joins);
        uint64_t hash = 14695981039346656037ull;   // FNV-1a
        for (const char ch : made) hash = (hash ^ uint8_t(ch)) * 1099511628211ull;
        EXPECT_EQ(hash, c.Expected) << "made 0x" << std::hex << hash << std::dec << " in " << Tool->PassRecords.size() << " passes";
        EXPECT_EQ(MeshProblems(mesh), "");
        // The run leaves the vertex-to-polygon table as a full build makes it.
        ASSERT_EQ(mesh->vertexPolygons.GetRowCount(), mesh->GetVCount());
        std::vector<std::vector<int>> rows;
        for (int v = 0; v < mesh->GetVCount(); ++v) {
            const int* row = mesh->vertexPolygons[v];
            rows.emplace_back(row + 1, row + 1 + row[0]);
        }
        mesh->BuildVertexPolygons();
        for (int v = 0; v < mesh->GetVCount(); ++v) {
            const int* row = mesh->vertexPolygons[v];
            EXPECT_EQ(rows[size_t(v)], std::vector<int>(row + 1, row + 1 + row[0])) << "vertex " << v;
        }
        SelectAll(mesh, 0.0f);   // out of the next cases
        Project->UseSymmetry = false;
    }
    Tool->ReductionAmount = 0.5f;
    Tool->AngleWeight = Tool->SizeWeight = 0.5f;
    Tool->MaxAngle = 90.0f;
    Tool->MaxSize = 1.0f;
    Tool->PreserveOpenEdges = false;
}

} // namespace
