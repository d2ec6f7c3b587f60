// Every modelling operation that records undo, on a handful of small meshes:
// each panel button, each re-run from a stored description and each click in
// the viewport, on a plane of 3 x 3 quads, a closed cube, a plane with a
// hidden and a locked polygon, a plane under symmetry and a plane whose seam
// is welded. Each mesh carries morph targets, a stored vertex and polygon
// selection, texture vertices, two materials, two groups, polygon layers and
// one vertex no polygon uses. The operations aim at one polygon of each
// shape (its corners selected, or clicked in the project's front view).
// After every operation the mesh must pass the validity check, and one Undo
// must give back the exact fingerprint of before; the operations that make
// the welding permanent before their undo node give back the mesh with its
// welding made permanent, never the welded one. An operation must also have
// recorded undo and changed the mesh, except where the table says it may
// find nothing to do.
#include "KSN_ModelTestSupport.h"
#include "KSN_StrokeTestSupport.h"
#include "KsnTestCube.h"

#include "KSN_ExtrudeModeler.h"
#include "KSN_MergeVerticesModeler.h"
#include "KSN_PaintWizard.h"
#include "KSN_Parameter.h"
#include "KSN_PolygonReductionModeler.h"
#include "KSN_SubdivideModeler.h"
#include "KSN_TouchupModeler.h"
#include "KSN_Undo.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ksn_stroke_test;
using ksn_model_test::MeshFingerprint;
using ksn_model_test::MeshProblems;
using ksn_model_test::AddTwoMaterialsAndGroups;

enum class TShape { Plane, Cube, HiddenAndLocked, Symmetric, Welded };

// What an operation does to a welded mesh: keeps the weld in force, or makes
// it permanent once its undo snapshot holds the welded mesh.
enum class TWelding { Kept, MadePermanent };
constexpr TShape kShapes[] = {TShape::Plane, TShape::Cube, TShape::HiddenAndLocked, TShape::Symmetric,
                              TShape::Welded};

const char* ShapeName(TShape shape)
{
    switch (shape) {
    case TShape::Plane: return "Plane";
    case TShape::Cube: return "Cube";
    case TShape::HiddenAndLocked: return "HiddenAndLocked";
    case TShape::Symmetric: return "Symmetric";
    case TShape::Welded: return "Welded";
    }
    return "?";
}

// Positions, texture vertices and polygons of {vertex, texture vertex} corners.
struct TSurface {
    std::vector<float> Positions;
    std::vector<float> UVs;
    std::vector<std::vector<std::array<int, 2>>> Polygons;
};

// columns x rows vertices at (x0 + i, j, 0), one texture vertex each.
TSurface GridSurface(int columns, int rows, float x0)
{
    TSurface s;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            s.Positions.insert(s.Positions.end(), {x0 + float(i), float(j), 0.0f});
            s.UVs.insert(s.UVs.end(), {float(i) / float(columns - 1), float(j) / float(rows - 1)});
        }
    for (int j = 0; j + 1 < rows; ++j)
        for (int i = 0; i + 1 < columns; ++i) {
            const int a = j * columns + i, b = a + 1, c = b + columns, d = a + columns;
            s.Polygons.push_back({{a, a}, {b, b}, {c, c}, {d, d}});
        }
    return s;
}

TSurface CubeSurface()
{
    const TKsnCube cube = KsnMakeCube(2);
    TSurface s;
    s.Positions = cube.Positions;
    s.UVs = cube.UVs;
    for (size_t q = 0; q < cube.Quads.size() / 4; ++q) {
        s.Polygons.emplace_back();
        for (size_t k = 0; k < 4; ++k) s.Polygons.back().push_back({cube.Quads[4 * q + k], cube.QuadUVs[4 * q + k]});
    }
    return s;
}

// The plane of 3 x 3 quads split along x = 0.5: the right column of quads
// uses copies 16 .. 19 of vertices 2, 6, 10, 14, with texture vertices of
// their own (a UV seam). Welded, the middle quad's right edge is the seam.
TSurface SplitPlaneSurface()
{
    TSurface s = GridSurface(4, 4, -1.5f);
    for (int j = 0; j < 4; ++j) {
        const int v = 4 * j + 2;
        s.Positions.insert(s.Positions.end(), {s.Positions[3 * v], s.Positions[3 * v + 1], s.Positions[3 * v + 2]});
        s.UVs.insert(s.UVs.end(), {s.UVs[2 * v] + 0.05f, s.UVs[2 * v + 1]});
    }
    for (int j = 0; j < 3; ++j)
        for (auto& corner : s.Polygons[size_t(3 * j + 2)])
            if (corner[0] % 4 == 2) corner = {16 + corner[0] / 4, 16 + corner[0] / 4};
    return s;
}

class ModelEdits : public StrokeFixture {
public:
    TKSN_ExtrudeModeler* Extrude = nullptr;
    TKSN_TouchupModeler* Touchup = nullptr;
    TKSN_TouchupModeler* Symmetry = nullptr;
    TKSN_PolygonReductionModeler* Reduction = nullptr;
    TKSN_SubdivideModeler* Subdivide = nullptr;
    TKSN_PaintWizard* Wizard = nullptr;

    TKSN_Object* Object = nullptr;
    TKSN_Mesh* Mesh = nullptr;
    TShape Shape = TShape::Plane;
    int Target = -1;   // the polygon under TargetPoint

    void SetUp() override
    {
        StrokeFixture::SetUp();
        Extrude = new TKSN_ExtrudeModeler;
        Touchup = new TKSN_TouchupModeler;
        Symmetry = new TKSN_TouchupModeler;
        Symmetry->MakeSymmetricModeler();
        Reduction = new TKSN_PolygonReductionModeler;
        Subdivide = new TKSN_SubdivideModeler;
        for (TKSN_Tool* tool : std::initializer_list<TKSN_Tool*>{Subdivide, Reduction, Extrude, Touchup, Symmetry}) {
            App->AddToolToList(tool, App->modelingTools);
            tool->UpdateAllParameters();
        }
        Wizard = new TKSN_PaintWizard;
        App->AddToolToList(Wizard, App->paintTools);
        Wizard->UpdateAllParameters();
        Wizard->Width = Wizard->Height = 64;
        Subdivide->Smoothing = 0.5f;
        // The shapes alternate two materials from polygon to polygon.
        Reduction->ByMaterials = false;
        App->toolTypeTab = KSN_TOOL_TAB_MODELLING;
        App->selectionType = eSelectionType_Vertex;
    }
    void TearDown() override
    {
        if (App) App->currentTool = nullptr;
        StrokeFixture::TearDown();
    }

    // [SECTION] Meshes

    // The surface into the object's new mesh with everything an edit has to
    // carry along; nothing selected.
    static TKSN_Mesh* Fill(TKSN_Object* object, const TSurface& s)
    {
        auto* mesh = new TKSN_Mesh(object);
        object->Mesh.reset(mesh);
        // One more vertex that no polygon uses.
        const int V = int(s.Positions.size() / 3) + 1, T = int(s.UVs.size() / 2), P = int(s.Polygons.size());
        mesh->Create(V, T, V, P);
        std::vector<float> positions = s.Positions;
        positions.insert(positions.end(), {0.0f, -1.0f, 0.0f});
        mesh->SetBaseVertexArray(positions.data(), V);
        mesh->SetTVertexArray(s.UVs.data(), T);
        for (int p = 0; p < P; ++p) {
            TQORPolygon& q = mesh->Polygons[p];
            q.SetCount(unsigned(s.Polygons[size_t(p)].size()));
            for (size_t c = 0; c < s.Polygons[size_t(p)].size(); ++c)
                q.Points[c] = {s.Polygons[size_t(p)][c][0], s.Polygons[size_t(p)][c][1]};
            q.Material = int16_t(p % 2);
            q.Group = int16_t(p % 2);
            q.LayerFlags = 1u << (p % 3);
            mesh->PolygonFlags[p] = 0;
        }
        AddTwoMaterialsAndGroups(mesh);
        mesh->AfterRawBuild();
        mesh->CopyBaseVerticesToResolvedVertices();
        float factor = 0.1f;
        for (const char* name : {"Smile", "Frown"}) {
            TKSN_Morph* morph = mesh->CreateMorph(mesh->MorphTree);
            morph->SetName("%s", name);
            for (int v = 0; v < V; ++v) {
                morph->GetVertex(v)[0] = 0.01f * float(v % 5);
                morph->GetVertex(v)[1] = factor * float(v);
            }
            factor += 0.1f;
        }
        auto* left = new TKSN_Selection(V, mesh->GetID());
        left->SetName("Left");
        for (int v = 0; v < V; ++v) left->SetVSelect(v, v % 3 == 0 ? 1.0f : 0.25f);
        mesh->SelectionTree->AddItem(left);
        auto* top = new TKSN_Selection(P, mesh->GetID());
        top->SetName("Top");
        top->SetSelectionType(eSelectionType_Polygon);
        for (int p = 0; p < P; ++p) top->SetVSelect(p, p % 2 ? 1.0f : 0.5f);
        mesh->SelectionTree->AddItem(top);
        for (int v = 0; v < V; ++v) mesh->VertexInfo[v].Select = 0.0f;
        for (int p = 0; p < P; ++p) mesh->Polygons[p].Select = 0.0f;
        Finish(object);
        return mesh;
    }

    static void Weld(TKSN_Mesh* mesh)
    {
        for (int k = 0; k < 4; ++k) mesh->VertexInfo[16 + k].WeldMaster = 4 * k + 2;
        mesh->Welded = true;
        mesh->BuildVertexPolygons();
        mesh->BuildPolygonNeighbors();
        mesh->BuildPolygonEdges();
        mesh->OwnerObject->ResolveVertices(true);
        // As after the weld command: the copies, which no polygon shows any
        // more, count as hidden.
        mesh->InvalidateVisibleLookups();
        mesh->GetVisibleVertexCount();
    }

    TSurface SurfaceOf(TShape shape) const
    {
        switch (shape) {
        case TShape::Cube: return CubeSurface();
        case TShape::Symmetric: return GridSurface(5, 3, -2.0f);
        case TShape::Welded: return SplitPlaneSurface();
        default: return GridSurface(4, 4, -1.5f);
        }
    }

    // A world point (x, y) inside the polygon the operations aim at.
    static std::array<float, 2> TargetPoint(TShape shape)
    {
        switch (shape) {
        case TShape::Cube: return {-0.25f, -0.25f};
        case TShape::Symmetric: return {0.5f, 0.5f};
        default: return {0.0f, 1.5f};
        }
    }

    void Build(TShape shape)
    {
        Shape = shape;
        Object = Project->CreateNewObject();
        Object->SetName("%s", ShapeName(shape));
        Mesh = Fill(Object, SurfaceOf(shape));
        Project->CurrentObjectID = Object->GetID();
        if (shape == TShape::Welded) Weld(Mesh);
        if (shape == TShape::HiddenAndLocked) {
            // Polygon 1 in the "Hidden Layer", polygon 3 in the "Locked Layer";
            // both touch the middle quad.
            Mesh->Polygons[1].LayerFlags |= 1u << 29;
            Mesh->Polygons[3].LayerFlags |= 1u << 30;
            Project->UpdateVisibleLayers();
            Project->UpdateLockedLayers();
            ASSERT_TRUE(Mesh->PolygonFlags[1] & QORPoly_Hidden);
            ASSERT_TRUE(Mesh->PolygonFlags[3] & QORPoly_Locked);
        }
        if (shape == TShape::Symmetric) UseSymmetry();
        const std::array<float, 2> at = TargetPoint(shape);
        TKSN_MeshRoot* picked = nullptr;
        ASSERT_TRUE(PickNearest(View, picked, Target, Screen(at[0]), Screen(at[1]), nullptr));
        ASSERT_EQ(picked, Mesh);
    }

    // "Use Symmetry" on with the master side at x >= 0.
    void UseSymmetry()
    {
        // The current tool must allow symmetric editing, as every modeller does.
        if (!App->currentTool) App->currentTool = Touchup;
        Project->UseSymmetry = true;
        Project->SetActiveSymmetryMapForMesh(Mesh);
        ASSERT_NE(Mesh->activeVertexPartnerA, nullptr);
        int right = 0;
        for (int v = 1; v < Mesh->GetVCount(); ++v)
            if (Mesh->baseVertices[3 * v] > Mesh->baseVertices[3 * right]) right = v;
        if (Mesh->activeVertexPartnerA[right] != right) {
            Project->FlipSymmetry = true;
            Project->SetActiveSymmetryMapForMesh(Mesh);
        }
    }

    // [SECTION] The target polygon

    // Corner k of the target polygon; on the plane with a hidden and a
    // locked polygon, counted from its first corner that neither locks.
    int Corner(int k) const
    {
        if (Target < 0) return -1;
        const TQORPolygon& q = Mesh->Polygons[Target];
        const int first = Shape == TShape::HiddenAndLocked ? 1 : 0;
        return q.Points[(k + first) % q.Count].V;
    }
    // World (x, y) of corner k, a tenth of the way towards the polygon's centre.
    std::array<float, 2> Near(int k, float inwards = 0.1f) const
    {
        const TQORPolygon& q = Mesh->Polygons[Target];
        float centre[2] = {0, 0};
        for (int c = 0; c < q.Count; ++c)
            for (int i = 0; i < 2; ++i) centre[i] += Mesh->resolvedVertices[3 * q.Points[c].V + i] / float(q.Count);
        const float* p = Mesh->resolvedVertices + 3 * Corner(k);
        return {p[0] + inwards * (centre[0] - p[0]), p[1] + inwards * (centre[1] - p[1])};
    }
    // The middle of the edge from corner k to k + 1, a tenth of the way inwards.
    std::array<float, 2> NearEdge(int k) const
    {
        const std::array<float, 2> a = Near(k), b = Near(k + 1);
        return {0.5f * (a[0] + b[0]), 0.5f * (a[1] + b[1])};
    }

    // [SECTION] Selections

    // Weight 1 on the vertices (and their weld masters), nothing else; as
    // with every selection tool, hidden and locked vertices keep weight 0.
    void SelectVertices(const std::vector<int>& vertices)
    {
        App->selectionType = eSelectionType_Vertex;
        for (int v = 0; v < Mesh->GetVCount(); ++v) Mesh->VertexInfo[v].Select = 0.0f;
        for (int v : vertices)
            for (int w : {v, Mesh->VertexInfo[v].WeldMaster})
                if ((Mesh->VertexInfo[w].Flags & (QORPoly_Hidden | QORPoly_Locked)) == 0)
                    Mesh->VertexInfo[w].Select = 1.0f;
        Mesh->AfterFullSelection();
    }
    void SelectPatch() { SelectVertices({Corner(0), Corner(1), Corner(2), Corner(3)}); }
    void SelectDiagonal() { SelectVertices({Corner(0), Corner(2)}); }
    void SelectEdge() { SelectVertices({Corner(0), Corner(1)}); }
    void SelectOne() { SelectVertices({Corner(0)}); }
    void SelectAll()
    {
        std::vector<int> all;
        for (int v = 0; v < Mesh->GetVCount(); ++v) all.push_back(v);
        SelectVertices(all);
    }
    // The target polygon alone, in polygon selection mode.
    void SelectTargetPolygon()
    {
        App->selectionType = eSelectionType_Polygon;
        for (int p = 0; p < Mesh->GetPCount(); ++p)
            Mesh->Polygons[p].Select = p == Target && (Mesh->PolygonFlags[p] & (QORPoly_Hidden | QORPoly_Locked)) == 0;
        Mesh->AfterFullSelection();
    }

    // [SECTION] Running

    static void Step() { NextFrame(); }
    // A frame drawn between two user actions: drawing reads the mesh's
    // selected lists, and their rebuild derives the polygon weights from the
    // vertex weights (or the other way round in polygon mode), so the
    // document a user sees next has both kinds in agreement.
    static void Frame(TKSN_Mesh* mesh) { mesh->GetSelectedVertexCount(); }
    void Answer(TOSBoxAnswer answer) { Provider.Answers = {answer}; }

    static TKSN_Parameter* Button(TKSN_Tool* tool, int command)
    {
        for (TKSN_Parameter* parameter : *tool->Parameters)
            if (parameter && parameter->GetType() == KSN_PARAM_BUTTON && parameter->Command == command)
                return parameter;
        return nullptr;
    }
    // The panel button of the tool, as the panel raises it: the tool is current.
    static void Push(TKSN_Tool* tool, int command, bool (*callback)(TQOREvent*))
    {
        App->currentTool = tool;
        TKSN_Parameter* button = Button(tool, command);
        ASSERT_NE(button, nullptr) << command;
        TQOREvent event(callback, button->GetID(), command);
        callback(&event);
    }
    // A command of a callback with the given owner.
    static void Raise(bool (*callback)(TQOREvent*), int command, uint32_t owner = 0)
    {
        TQOREvent event(callback, owner, command);
        callback(&event);
    }
    // Command 2 (or 14) from the description of the newest model undo node.
    static void RunAgain(bool (*callback)(TQOREvent*), int command)
    {
        TKSN_ModelerParameterDescription* description = nullptr;
        for (TKSN_Undo_Node* node = Project->UndoList; node; node = node->Next)
            if (auto* model = dynamic_cast<TKSN_Undo_Node_Model*>(node->Payload); model && model->ParameterDescription)
                description = model->ParameterDescription;
        ASSERT_NE(description, nullptr);
        Raise(callback, command, description->GetID());
    }
    void Click(TKSN_Tool* tool, const std::array<float, 2>& at)
    {
        App->currentTool = tool;
        StrokeFixture::Click(tool, Screen(at[0]), Screen(at[1]));
    }
    void Drag(TKSN_Tool* tool, const std::array<float, 2>& from, const std::array<float, 2>& to)
    {
        App->currentTool = tool;
        Press(tool, Screen(from[0]), Screen(from[1]));
        Release(tool, Screen(to[0]), Screen(to[1]));
    }
};

constexpr unsigned Bit(TShape shape) { return 1u << unsigned(shape); }
constexpr unsigned kEveryShape = 0x1f;

// One operation: what it selects first, what it does to a welded mesh, the
// operation itself, for a re-run from a stored description the first run that
// stores it (a step of its own), and the shapes on which it may change
// nothing (on every other one it must record undo and change the mesh).
struct TOperation {
    const char* Name;
    TWelding Welding;
    std::function<void(ModelEdits&)> Select;
    std::function<void(ModelEdits&)> Run;
    std::function<void(ModelEdits&)> FirstRun = {};
    unsigned Quiet = 0;
};

using T = ModelEdits;

const std::vector<TOperation>& Operations()
{
    static const std::vector<TOperation> operations = {
        // Extrude
        {"ExtrudeAverageNormal", TWelding::MadePermanent, &T::SelectPatch,
         [](T& t) { T::Push(t.Extrude, KSN_MODEL_COMMAND_RUN, TKSN_ExtrudeModeler::CommandCB); }},
        {"ExtrudeBulgeInPolygonMode", TWelding::MadePermanent, &T::SelectTargetPolygon,
         [](T& t) {
             t.Extrude->DirectionType = TKSN_ExtrudeModeler::DirectionBulge;
             T::Push(t.Extrude, KSN_MODEL_COMMAND_RUN, TKSN_ExtrudeModeler::CommandCB);
         }},
        {"ExtrudeDepthByAbsoluteLength", TWelding::MadePermanent, &T::SelectPatch,
         [](T& t) {
             t.Extrude->DirectionType = TKSN_ExtrudeModeler::DirectionDepth;
             t.Extrude->LengthType = TKSN_ExtrudeModeler::LengthAbsolute;
             t.Extrude->AbsoluteLength = 0.5f;
             T::Push(t.Extrude, KSN_MODEL_COMMAND_RUN, TKSN_ExtrudeModeler::CommandCB);
         }},
        // Everything selected: no border, no undo node, and a welded mesh
        // keeps its welding (only the hidden and locked polygons leave one).
        {"ExtrudeEverythingFindsNoBorder", TWelding::MadePermanent, &T::SelectAll,
         [](T& t) { T::Push(t.Extrude, KSN_MODEL_COMMAND_RUN, TKSN_ExtrudeModeler::CommandCB); }, {},
         kEveryShape & ~Bit(TShape::HiddenAndLocked)},
        {"ExtrudeAgainFromTheDescription", TWelding::MadePermanent, &T::SelectPatch,
         [](T&) { T::RunAgain(TKSN_ExtrudeModeler::CommandCB, KSN_MODEL_COMMAND_RERUN); },
         [](T& t) { T::Push(t.Extrude, KSN_MODEL_COMMAND_RUN, TKSN_ExtrudeModeler::CommandCB); },
         Bit(TShape::HiddenAndLocked)},
        // Merge points
        {"MergeVerticesOfAnEdge", TWelding::Kept, &T::SelectEdge,
         [](T& t) { T::Push(t.Touchup, KSN_MODEL_COMMAND_RUN, TKSN_MergeVerticesModeler::CommandCB); }},
        {"MergeVerticesOfAPolygon", TWelding::Kept, &T::SelectPatch,
         [](T& t) { T::Push(t.Touchup, KSN_MODEL_COMMAND_RUN, TKSN_MergeVerticesModeler::CommandCB); }},
        {"MergeByPickingTwoVertices", TWelding::Kept, &T::SelectPatch,
         [](T& t) {
             t.Touchup->OperationType = TKSN_TouchupModeler::TypeMergePoints;
             t.Click(t.Touchup, t.Near(0));
             t.Click(t.Touchup, t.Near(1));
         }},
        // Touch-up modeller buttons
        {"SplitPolygons", TWelding::MadePermanent, &T::SelectDiagonal,
         [](T& t) { T::Push(t.Touchup, 3, TKSN_TouchupModeler::CommandCB); }},
        {"SplitEdge", TWelding::MadePermanent, &T::SelectEdge,
         [](T& t) { T::Push(t.Touchup, 4, TKSN_TouchupModeler::CommandCB); }},
        {"CyclePolygonWinding", TWelding::MadePermanent, &T::SelectPatch,
         [](T& t) { T::Push(t.Touchup, 5, TKSN_TouchupModeler::CommandCB); }},
        {"DeletePolygonsAroundAVertex", TWelding::MadePermanent, &T::SelectOne,
         [](T& t) { T::Push(t.Touchup, 6, TKSN_TouchupModeler::CommandCB); }},
        {"DeletePolygonsInPolygonMode", TWelding::MadePermanent, &T::SelectTargetPolygon,
         [](T& t) { T::Push(t.Touchup, 6, TKSN_TouchupModeler::CommandCB); }},
        {"DeleteVertices", TWelding::MadePermanent, &T::SelectEdge,
         [](T& t) { T::Push(t.Touchup, 12, TKSN_TouchupModeler::CommandCB); }},
        {"DeleteUnusedVertices", TWelding::MadePermanent, &T::SelectOne,
         [](T& t) { T::Push(t.Touchup, 13, TKSN_TouchupModeler::CommandCB); }},
        {"SplitEdgeAgainFromTheDescription", TWelding::MadePermanent, &T::SelectEdge,
         [](T&) { T::RunAgain(TKSN_TouchupModeler::CommandCB, KSN_TOUCHUP_COMMAND_RERUN); },
         [](T& t) { T::Push(t.Touchup, 4, TKSN_TouchupModeler::CommandCB); }},
        // Symmetry utilities
        {"CreateSymmetricHalfDeletingTheOppositeSide", TWelding::MadePermanent, &T::SelectPatch,
         [](T& t) {
             t.UseSymmetry();
             t.Answer(TOSBoxAnswer::Yes);
             T::Push(t.Symmetry, 7, TKSN_TouchupModeler::CommandCB);
         }},
        {"CreateSymmetricHalfKeepingTheOppositeSide", TWelding::MadePermanent, &T::SelectPatch,
         [](T& t) {
             t.UseSymmetry();
             t.Answer(TOSBoxAnswer::No);
             T::Push(t.Symmetry, 7, TKSN_TouchupModeler::CommandCB);
         }},
        {"MakePolygonWindingConsistent", TWelding::MadePermanent, &T::SelectAll,
         [](T& t) {
             t.UseSymmetry();
             T::Push(t.Symmetry, 8, TKSN_TouchupModeler::CommandCB);
         }},
        {"SnapToCenter", TWelding::MadePermanent, &T::SelectPatch,
         [](T& t) { T::Push(t.Symmetry, 9, TKSN_TouchupModeler::CommandCB); }},
        {"ShiftToCenter", TWelding::MadePermanent, &T::SelectPatch,
         [](T& t) { T::Push(t.Symmetry, 10, TKSN_TouchupModeler::CommandCB); }},
        {"SelectCenter", TWelding::Kept, &T::SelectPatch,
         [](T& t) {
             t.UseSymmetry();
             T::Push(t.Symmetry, 11, TKSN_TouchupModeler::CommandCB);
         }},
        // Touch-up modeller clicks
        {"ClickSplitPolygon", TWelding::Kept, &T::SelectOne,
         [](T& t) {
             t.Touchup->OperationType = TKSN_TouchupModeler::TypeSplitPolygons;
             t.Drag(t.Touchup, t.Near(0), t.Near(2));
         },
         {}, Bit(TShape::HiddenAndLocked)},   // the opposite corner is locked
        {"ClickSplitEdge", TWelding::Kept, &T::SelectOne,
         [](T& t) {
             t.Touchup->OperationType = TKSN_TouchupModeler::TypeSplitEdge;
             t.Click(t.Touchup, t.NearEdge(0));
         }},
        {"ClickCycleWinding", TWelding::Kept, &T::SelectOne,
         [](T& t) {
             t.Touchup->OperationType = TKSN_TouchupModeler::TypeCycleWinding;
             t.Click(t.Touchup, t.Near(1));
         }},
        {"ClickDeletePolygon", TWelding::Kept, &T::SelectOne,
         [](T& t) {
             t.Touchup->OperationType = TKSN_TouchupModeler::TypeDeletePolygons;
             t.Click(t.Touchup, t.Near(1, 0.5f));
         }},
        {"ClickDeleteVertex", TWelding::MadePermanent, &T::SelectOne,
         [](T& t) {
             t.Touchup->OperationType = TKSN_TouchupModeler::TypeDeleteVertices;
             t.Click(t.Touchup, t.Near(1));
         }},
        // Polygon reduction
        {"ReducePolygons", TWelding::MadePermanent, &T::SelectAll,
         [](T& t) { T::Push(t.Reduction, KSN_MODEL_COMMAND_RUN, TKSN_PolygonReductionModeler::CommandCB); }},
        {"ReducePolygonsAgainFromTheDescription", TWelding::MadePermanent, &T::SelectAll,
         [](T&) { T::RunAgain(TKSN_PolygonReductionModeler::CommandCB, KSN_MODEL_COMMAND_RERUN); },
         [](T& t) { T::Push(t.Reduction, KSN_MODEL_COMMAND_RUN, TKSN_PolygonReductionModeler::CommandCB); },
         kEveryShape},   // the first run may have joined all there was
        {"ReduceByClickingAVertex", TWelding::Kept, &T::SelectOne,
         [](T& t) { t.Click(t.Reduction, t.Near(2, 0.02f)); }},
        {"ReduceByClickingAnEdge", TWelding::Kept, &T::SelectOne, [](T& t) { t.Click(t.Reduction, t.NearEdge(1)); }},
        // Subdivision
        {"SubdivideSelected", TWelding::MadePermanent, &T::SelectPatch,
         [](T& t) { T::Push(t.Subdivide, KSN_MODEL_COMMAND_RUN, TKSN_SubdivideModeler::CommandCB); }},
        {"SubdivideSelectedNormalisedTwice", TWelding::MadePermanent, &T::SelectAll,
         [](T& t) {
             t.Subdivide->NormalizeSubdivision = true;
             t.Subdivide->Iterations = 2;
             T::Push(t.Subdivide, KSN_MODEL_COMMAND_RUN, TKSN_SubdivideModeler::CommandCB);
         }},
        {"SubdivideCurrentObject", TWelding::MadePermanent, &T::SelectOne,
         [](T& t) { T::Push(t.Subdivide, 3, TKSN_SubdivideModeler::CommandCB); }},
        {"SubdivideAllObjects", TWelding::MadePermanent, &T::SelectOne,
         [](T& t) { T::Push(t.Subdivide, 4, TKSN_SubdivideModeler::CommandCB); }},
        {"SubdivideAgainFromTheDescription", TWelding::MadePermanent, &T::SelectPatch,
         [](T&) { T::RunAgain(TKSN_SubdivideModeler::CommandCB, KSN_MODEL_COMMAND_RERUN); },
         [](T& t) { T::Push(t.Subdivide, KSN_MODEL_COMMAND_RUN, TKSN_SubdivideModeler::CommandCB); }},
        // Paint Setup Wizard
        {"PaintSetupWizardWithAutoUV", TWelding::Kept, &T::SelectAll,
         [](T& t) { T::Push(t.Wizard, KSN_MODEL_COMMAND_RUN, TKSN_PaintWizard::CommandCB); }},
        {"PaintSetupWizardAgainFromTheDescription", TWelding::Kept, &T::SelectAll,
         [](T&) { T::RunAgain(TKSN_PaintWizard::CommandCB, KSN_MODEL_COMMAND_RERUN); },
         [](T& t) { T::Push(t.Wizard, KSN_MODEL_COMMAND_RUN, TKSN_PaintWizard::CommandCB); },
         kEveryShape},   // the same mapping again
    };
    return operations;
}

class ModelOperations : public ModelEdits, public ::testing::WithParamInterface<std::tuple<TShape, int>> {};

TEST_P(ModelOperations, PassTheValidityCheckAndOneUndoGivesBackTheFingerprint)
{
    const auto [shape, index] = GetParam();
    const TOperation& operation = Operations()[size_t(index)];
    ASSERT_NO_FATAL_FAILURE(Build(shape));
    operation.Select(*this);
    ASSERT_EQ(MeshProblems(Mesh), "") << "the shape itself";
    if (operation.FirstRun) {
        NextFrame();
        operation.FirstRun(*this);
        ASSERT_EQ(MeshProblems(Mesh), "") << "after the first run";
    }
    Frame(Mesh);
    NextFrame();
    const int nodesBefore = CountNodes(Project->UndoList);
    const std::string before = MeshFingerprint(Mesh);
    const bool weldedBefore = Mesh->Welded;

    operation.Run(*this);
    Frame(Mesh);
    NextFrame();
    EXPECT_EQ(MeshProblems(Mesh), "") << "after the operation";
    const bool recorded = CountNodes(Project->UndoList) > nodesBefore;
    const std::string after = MeshFingerprint(Mesh);
    if ((operation.Quiet & Bit(shape)) == 0) {
        EXPECT_TRUE(recorded) << "no undo step";
        EXPECT_NE(after, before) << "nothing changed";
    }
    if (!recorded) {
        EXPECT_EQ(after, before) << "changed without an undo step";
        return;
    }
    if (weldedBefore) {
        EXPECT_EQ(Mesh->Welded, operation.Welding == TWelding::Kept);
    }
    Project->Undo();
    Frame(Mesh);
    EXPECT_EQ(MeshProblems(Mesh), "") << "after Undo";
    EXPECT_EQ(MeshFingerprint(Mesh), before) << "Undo gives back the mesh as it was, a weld still in force";
}

std::string OperationName(const ::testing::TestParamInfo<std::tuple<TShape, int>>& info)
{
    return std::string(ShapeName(std::get<0>(info.param))) + "_" + Operations()[size_t(std::get<1>(info.param))].Name;
}

INSTANTIATE_TEST_SUITE_P(Every, ModelOperations,
                         ::testing::Combine(::testing::ValuesIn(kShapes),
                                            ::testing::Range(0, int(Operations().size()))),
                         OperationName);

// [SECTION] Welded meshes

using WeldedMesh = ModelEdits;

// Whether a polygon still uses one of the welded copies 16 .. 19.
bool UsesACopy(TKSN_Mesh* mesh)
{
    for (int p = 0; p < mesh->GetPCount(); ++p)
        for (int c = 0; c < mesh->Polygons[p].Count; ++c)
            if (mesh->Polygons[p].Points[c].V >= 16 && mesh->Polygons[p].Points[c].V < 20) return true;
    return false;
}

// The touch-up operations and the automatic reduction sweep unused vertices
// through the weld map: they make the welding permanent first, once their
// undo snapshot holds the welded mesh, and Undo gives back the weld in force
// with the copies in their polygons.
TEST_F(WeldedMesh, SweepingOperationsMakeTheWeldingPermanentAndUndoGivesItBack)
{
    const std::function<void(WeldedMesh&)> operations[] = {
        [](WeldedMesh& t) { T::Push(t.Touchup, 4, TKSN_TouchupModeler::CommandCB); },    // Split Edge
        [](WeldedMesh& t) { T::Push(t.Symmetry, 9, TKSN_TouchupModeler::CommandCB); },   // Snap To Center
        [](WeldedMesh& t) { T::Push(t.Reduction, KSN_MODEL_COMMAND_RUN, TKSN_PolygonReductionModeler::CommandCB); },
    };
    for (size_t i = 0; i < std::size(operations); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NO_FATAL_FAILURE(Build(TShape::Welded));
        SelectAll();
        ASSERT_TRUE(UsesACopy(Mesh));
        Messages.clear();
        NextFrame();
        operations[i](*this);
        EXPECT_EQ(CountMessages("print Modeling operation has made the vertex welding permanent"), 1);
        EXPECT_FALSE(Mesh->Welded);
        EXPECT_EQ(MeshProblems(Mesh), "");
        Project->Undo();
        EXPECT_TRUE(Mesh->Welded) << "undo returns to the welded mesh";
        EXPECT_TRUE(UsesACopy(Mesh)) << "the copies are back in their polygons";
        for (int k = 0; k < 4; ++k) EXPECT_EQ(Mesh->VertexInfo[16 + k].WeldMaster, 4 * k + 2);
        EXPECT_EQ(MeshProblems(Mesh), "");
        // Out of the next one's way: nothing selected, far to the side.
        SelectVertices({});
        for (int v = 0; v < Mesh->GetVCount(); ++v) Mesh->baseVertices[3 * v] += 100.0f;
        Finish(Object);
    }
}

// Every bit of a float array, for comparisons that a NaN or a signed zero cannot fool.
std::vector<uint32_t> BitsOf(const float* values, int count)
{
    std::vector<uint32_t> bits(size_t(std::max(count, 0)));
    if (count > 0) std::memcpy(bits.data(), values, bits.size() * sizeof(uint32_t));
    return bits;
}

// Two parts meeting at an angle along a welded seam: the split plane with
// its right column of quads folded up, so that each copy's normal (taken
// from its own part before the weld) differs from its master's (taken from
// both parts). The operations that sweep vertices shrink the array, the
// copies included; Undo must give back every normal as it was, the copies'
// too, which no rebuild can compute again.
TEST_F(WeldedMesh, SweepingOperationsUndoGiveBackEveryNormalBitForBit)
{
    struct TCase {
        const char* Name;
        std::function<void(WeldedMesh&)> Select;
        std::function<void(WeldedMesh&)> Run;
    };
    const TCase cases[] = {
        {"Reduce Polygons", [](WeldedMesh& t) { t.SelectAll(); },
         [](WeldedMesh& t) { T::Push(t.Reduction, KSN_MODEL_COMMAND_RUN, TKSN_PolygonReductionModeler::CommandCB); }},
        {"Delete Vertices", [](WeldedMesh& t) { t.SelectVertices({4, 5}); },
         [](WeldedMesh& t) { T::Push(t.Touchup, 12, TKSN_TouchupModeler::CommandCB); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSurface folded = SplitPlaneSurface();
        for (int v : {3, 7, 11, 15}) folded.Positions[size_t(3 * v + 2)] = 1.0f;
        Shape = TShape::Welded;
        Object = Project->CreateNewObject();
        Object->SetName("Folded");
        Mesh = Fill(Object, folded);
        Project->CurrentObjectID = Object->GetID();
        Weld(Mesh);
        // As after the import's weld: the masters' normals follow it.
        Project->OnShapeChanged(Object, false, true);
        for (int k = 0; k < 4; ++k) {
            const float* copy = Mesh->vertexNormals + 3 * (16 + k);
            const float* master = Mesh->vertexNormals + 3 * (4 * k + 2);
            ASSERT_NE(BitsOf(copy, 3), BitsOf(master, 3)) << "the fold sets copy " << 16 + k << " apart";
            ASSERT_GT(copy[2], 0.5f) << "copy " << 16 + k << " has a normal of its own";
        }
        c.Select(*this);
        Frame(Mesh);
        NextFrame();
        const int vertices = Mesh->GetVCount();
        const std::vector<uint32_t> positions = BitsOf(Mesh->baseVertices, 3 * vertices);
        const std::vector<uint32_t> resolved = BitsOf(Mesh->resolvedVertices, 3 * vertices);
        const std::vector<uint32_t> normals = BitsOf(Mesh->vertexNormals, 3 * vertices);

        c.Run(*this);
        Frame(Mesh);
        NextFrame();
        ASSERT_LT(Mesh->GetVCount(), vertices) << "the sweep shrank the array";
        Project->Undo();
        Frame(Mesh);

        ASSERT_EQ(Mesh->GetVCount(), vertices);
        EXPECT_TRUE(Mesh->Welded);
        EXPECT_EQ(BitsOf(Mesh->baseVertices, 3 * vertices), positions);
        EXPECT_EQ(BitsOf(Mesh->resolvedVertices, 3 * vertices), resolved);
        const std::vector<uint32_t> after = BitsOf(Mesh->vertexNormals, 3 * vertices);
        for (int v = 0; v < vertices; ++v)
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(after[size_t(3 * v + i)], normals[size_t(3 * v + i)])
                    << "vertex " << v << " axis " << i << ": " << Mesh->vertexNormals[3 * v + i];
    }
}

// An extrusion that finds nothing to extrude leaves the weld in force: no
// undo node would give it back.
TEST_F(WeldedMesh, ExtrudingNothingKeepsTheWeld)
{
    ASSERT_NO_FATAL_FAILURE(Build(TShape::Welded));
    SelectAll();
    const std::string before = MeshFingerprint(Mesh);
    const int nodes = CountNodes(Project->UndoList);
    Messages.clear();
    T::Push(Extrude, KSN_MODEL_COMMAND_RUN, TKSN_ExtrudeModeler::CommandCB);
    EXPECT_EQ(CountMessages("warning There is nothing to extrude."), 1);
    EXPECT_EQ(CountMessages("print Modeling operation has made the vertex welding permanent"), 0);
    EXPECT_TRUE(Mesh->Welded);
    EXPECT_EQ(CountNodes(Project->UndoList), nodes);
    EXPECT_EQ(MeshFingerprint(Mesh), before);
    // With something to extrude the welding is made permanent first.
    SelectPatch();
    T::Push(Extrude, KSN_MODEL_COMMAND_RUN, TKSN_ExtrudeModeler::CommandCB);
    EXPECT_EQ(CountMessages("print Modeling operation has made the vertex welding permanent"), 1);
    EXPECT_FALSE(Mesh->Welded);
    EXPECT_GT(CountNodes(Project->UndoList), nodes);
}

} // namespace
