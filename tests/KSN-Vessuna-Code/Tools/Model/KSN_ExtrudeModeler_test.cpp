// The model-edit bracket through the extrude tool, on real projects with
// morph targets and stored selections, the real undo list and replay, and
// the project's front viewport. Every operation is followed by the validity
// check, and one Undo must bring back the exact fingerprint of before.
#include "KSN_ModelTestSupport.h"
#include "KSN_StrokeTestSupport.h"

#include "KSN_ExtrudeModeler.h"
#include "KSN_Parameter.h"
#include "KSN_Undo.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace ksn_stroke_test;
using ksn_model_test::MeshFingerprint;
using ksn_model_test::MeshProblems;

class Extrude : public StrokeFixture {
protected:
    TKSN_ExtrudeModeler* Tool = nullptr;

    void SetUp() override
    {
        StrokeFixture::SetUp();
        Tool = new TKSN_ExtrudeModeler;
        App->AddToolToList(Tool, App->modelingTools);
        App->currentTool = Tool;
        App->toolTypeTab = KSN_TOOL_TAB_MODELLING;
        App->selectionType = eSelectionType_Vertex;
    }
    void TearDown() override
    {
        if (App) App->currentTool = nullptr;
        StrokeFixture::TearDown();
    }

    static void Run(int command = KSN_MODEL_COMMAND_RUN, uint32_t owner = 0)
    {
        TQOREvent event(TKSN_ExtrudeModeler::CommandCB, owner, command);
        TKSN_ExtrudeModeler::CommandCB(&event);
    }
    // Selects exactly the vertices given (weight 1), nothing else.
    static void Select(TKSN_Object* object, const std::vector<int>& vertices)
    {
        TKSN_Mesh* mesh = object->Mesh.get();
        for (int v = 0; v < mesh->GetVCount(); ++v) mesh->VertexInfo[v].Select = 0.0f;
        for (int v : vertices) mesh->VertexInfo[v].Select = 1.0f;
        mesh->AfterFullSelection();
    }
    static std::vector<int> QuadCorners(TKSN_Mesh* mesh, int p)
    {
        std::vector<int> out;
        for (int c = 0; c < mesh->Polygons[p].Count; ++c) out.push_back(mesh->Polygons[p].Points[c].V);
        return out;
    }
    static int Nodes(TKSN_Undo_Node* list, int kind)
    {
        int n = 0;
        for (; list; list = list->Next) n += list->Kind == kind;
        return n;
    }
    static const float* Base(TKSN_Mesh* mesh, int v) { return mesh->baseVertices + 3 * v; }
};

// One selected quad in the middle of a plane of 3 x 3 unit quads, Average
// Normal at 100% of the average edge length.
TEST_F(Extrude, TheMiddleQuadOfAPlane)
{
    TKSN_Object* plane = MakeObject("Plane", 4, 4);
    TKSN_Mesh* mesh = plane->Mesh.get();
    Select(plane, {5, 6, 9, 10});
    const std::string before = MeshFingerprint(mesh);
    TKSN_Morph* smile = FindMorph(mesh, "Smile");
    mesh->BeginUsingMorph(smile);
    const std::vector<float> smileBefore(smile->GetVertex(0), smile->GetVertex(0) + 3 * 16);
    mesh->EndUsingMorph(smile);

    Run();
    ASSERT_EQ(mesh->GetVCount(), 20);
    ASSERT_EQ(mesh->GetPCount(), 13);
    ASSERT_TRUE(mesh->VertexScripts && mesh->VertexScripts->Count() > 0);
    EXPECT_EQ((*mesh->VertexScripts)[mesh->VertexScripts->Count() - 1]->Stream,
              (std::vector<int32_t>{1, 2, 16, 5, 1, 2, 17, 6, 1, 2, 18, 9, 1, 2, 19, 10, 8, 0}));
    // The quad moved 1 along its normal onto the duplicates; the old ring stayed.
    EXPECT_EQ(QuadCorners(mesh, 4), (std::vector<int>{16, 17, 19, 18}));
    for (int v = 16; v < 20; ++v) EXPECT_FLOAT_EQ(Base(mesh, v)[2], 1.0f) << v;
    for (int v : {5, 6, 9, 10}) EXPECT_FLOAT_EQ(Base(mesh, v)[2], 0.0f) << v;
    for (int k = 0; k < 4; ++k) {
        const int old = std::vector<int>{5, 6, 9, 10}[size_t(k)];
        EXPECT_FLOAT_EQ(Base(mesh, 16 + k)[0], Base(mesh, old)[0]);
        EXPECT_FLOAT_EQ(Base(mesh, 16 + k)[1], Base(mesh, old)[1]);
        EXPECT_EQ(mesh->VertexInfo[16 + k].Select, 1.0f);
        EXPECT_EQ(mesh->VertexInfo[old].Select, 0.0f);
    }
    mesh->BeginUsingMorph(smile);
    for (int k = 0; k < 4; ++k) {
        const int old = std::vector<int>{5, 6, 9, 10}[size_t(k)];
        EXPECT_EQ(smile->GetVertex(16 + k)[1], smileBefore[size_t(3 * old + 1)]) << "deltas copied";
    }
    mesh->EndUsingMorph(smile);
    // "Top" held the quad (polygons 4 .. 8): it holds the side quads too.
    ksn_model_test::ForEachSelection(mesh, [&](TKSN_Selection* selection) {
        if (std::string(selection->GetName()) != "Top") return;
        mesh->BeginUsingSelection(selection);
        for (int p = 9; p < 13; ++p) EXPECT_EQ(selection->GetVSelect(p), 1.0f) << p;
        selection->NotInUse("EndUsingSelection");
    });
    EXPECT_EQ(CountMessages("print Extruded 1 polygons"), 1);
    EXPECT_EQ(MeshProblems(mesh), "");
    EXPECT_EQ(Nodes(Project->UndoList, KSN_UNDO_MODEL), 1);
    // The undo payload owns the description, which re-runs through command 2.
    TKSN_Undo_Node* node = Project->UndoList->GetLast();
    auto* payload = dynamic_cast<TKSN_Undo_Node_Model*>(node->Payload);
    ASSERT_TRUE(payload && payload->ParameterDescription);
    EXPECT_EQ(payload->ParameterDescription->commandCB, &TKSN_ExtrudeModeler::CommandCB);
    EXPECT_EQ(payload->ParameterDescription->parameter, 2);

    Project->Undo();
    EXPECT_EQ(MeshFingerprint(mesh), before);
    EXPECT_EQ(Project->RedoList, nullptr);
    EXPECT_EQ(MeshProblems(mesh), "");
}

// In polygon selection mode the stored polygon selection takes the side
// quads, the user's current polygon selection does not.
TEST_F(Extrude, PolygonModeKeepsTheCurrentSelectionOnTheCap)
{
    TKSN_Object* plane = MakeObject("Plane", 4, 4);
    TKSN_Mesh* mesh = plane->Mesh.get();
    Select(plane, {5, 6, 9, 10});
    App->selectionType = eSelectionType_Polygon;
    for (int p = 0; p < 9; ++p) mesh->Polygons[p].Select = p == 4 ? 1.0f : 0.0f;
    mesh->AfterFullSelection();
    const std::string before = MeshFingerprint(mesh);
    Run();
    ASSERT_EQ(mesh->GetPCount(), 13);
    EXPECT_EQ(mesh->Polygons[4].Select, 1.0f);
    for (int p = 9; p < 13; ++p) EXPECT_EQ(mesh->Polygons[p].Select, 0.0f) << p;
    ksn_model_test::ForEachSelection(mesh, [&](TKSN_Selection* selection) {
        if (std::string(selection->GetName()) != "Top") return;
        mesh->BeginUsingSelection(selection);
        for (int p = 9; p < 13; ++p) EXPECT_EQ(selection->GetVSelect(p), 1.0f) << p;
        selection->NotInUse("EndUsingSelection");
    });
    EXPECT_EQ(MeshProblems(mesh), "");
    Project->Undo();
    EXPECT_EQ(MeshFingerprint(mesh), before);
}

// In polygon selection the middle quad and its right neighbour are selected
// on two planes, then the neighbour joins the Locked Layer on one and the
// Hidden Layer on the other; the layers' update keeps its polygon weight.
// Only the middle quads are extruded: four walls each, the shared edge among
// them, and the neighbours keep their corners and every old vertex its place.
TEST_F(Extrude, ALockedOrHiddenPolygonIsNeverTaken)
{
    App->selectionType = eSelectionType_Polygon;
    const uint32_t layerBits[] = {1u << 30, 1u << 29};   // the Locked and the Hidden Layer
    std::vector<TKSN_Mesh*> meshes;
    std::vector<std::string> before;
    for (uint32_t bit : layerBits) {
        TKSN_Object* plane = MakeObject(bit == layerBits[0] ? "Locked" : "Hidden", 4, 4);
        TKSN_Mesh* mesh = plane->Mesh.get();
        Select(plane, {5, 6, 7, 9, 10, 11});
        for (int p = 0; p < 9; ++p) mesh->Polygons[p].Select = p == 4 || p == 5 ? 1.0f : 0.0f;
        mesh->Polygons[5].LayerFlags |= bit;
        meshes.push_back(mesh);
    }
    Project->UpdateLockedLayers();
    Project->UpdateVisibleLayers();
    for (TKSN_Mesh* mesh : meshes) {
        mesh->AfterFullSelection();
        ASSERT_TRUE(mesh->IsPolyLockedOrHidden(5));
        ASSERT_EQ(mesh->Polygons[5].Select, 1.0f);
        before.push_back(MeshFingerprint(mesh));
    }
    const std::vector<float> positions(meshes[0]->baseVertices, meshes[0]->baseVertices + 3 * 16);

    Run();
    for (TKSN_Mesh* mesh : meshes) {
        EXPECT_EQ(mesh->GetVCount(), 20);
        EXPECT_EQ(mesh->GetPCount(), 13) << "the middle quad's four walls";
        EXPECT_EQ(QuadCorners(mesh, 5), (std::vector<int>{6, 7, 11, 10}));
        for (int v = 0; v < 16; ++v)
            for (int i = 0; i < 3; ++i) EXPECT_EQ(Base(mesh, v)[i], positions[size_t(3 * v + i)]) << v;
        EXPECT_EQ(MeshProblems(mesh), "");
    }
    EXPECT_EQ(CountMessages("print Extruded 2 polygons in 2 objects"), 1);
    Project->Undo();
    for (size_t i = 0; i < meshes.size(); ++i) EXPECT_EQ(MeshFingerprint(meshes[i]), before[i]);
}

// Of three objects two have selections: both are extruded in one undo step
// and one Undo restores both; a "COMPLETELY_LOCKED" object is never edited;
// with an undo limit of 0 the edit runs without undo.
TEST_F(Extrude, OneStepOverEveryAffectableObject)
{
    TKSN_Object* a = MakeObject("A", 4, 4);
    TKSN_Object* b = MakeObject("B", 4, 4);
    TKSN_Object* c = MakeObject("C", 4, 4);
    TKSN_Object* locked = MakeObject("Locked", 4, 4);
    Select(a, {5, 6, 9, 10});
    Select(b, {5, 6, 9, 10});
    Select(c, {});
    Select(locked, {5, 6, 9, 10});
    locked->SetCustomBooleanProperty("COMPLETELY_LOCKED", true);
    std::vector<std::string> before;
    for (TKSN_Object* o : {a, b, c, locked}) before.push_back(MeshFingerprint(o->Mesh.get()));

    Run();
    EXPECT_EQ(a->Mesh->GetPCount(), 13);
    EXPECT_EQ(b->Mesh->GetPCount(), 13);
    EXPECT_EQ(c->Mesh->GetPCount(), 9);
    EXPECT_EQ(locked->Mesh->GetPCount(), 9);
    EXPECT_EQ(Nodes(Project->UndoList, KSN_UNDO_MODEL), 2);
    int steps = 0;
    for (TKSN_Undo_Node* n = Project->UndoList; n; n = n->Next) steps += n->StepNumber != Project->UndoList->StepNumber;
    EXPECT_EQ(steps, 0) << "one undo step";
    EXPECT_EQ(CountMessages("print Extruded 2 polygons in 2 objects"), 1);
    for (TKSN_Object* o : {a, b, c, locked}) EXPECT_EQ(MeshProblems(o->Mesh.get()), "") << o->GetName();
    EXPECT_NE(QOREvents_GetEventCount(), 0) << "command 441 queued by AfterUse";

    Project->Undo();
    const TKSN_Object* objects[] = {a, b, c, locked};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(MeshFingerprint(objects[i]->Mesh.get()), before[size_t(i)]);
    EXPECT_EQ(Project->RedoList, nullptr) << "nothing to redo";
    EXPECT_EQ(Project->UndoList, nullptr);

    App->undoLimit = 0;
    Run();
    EXPECT_EQ(a->Mesh->GetPCount(), 13);
    EXPECT_EQ(Project->UndoList, nullptr);
    EXPECT_EQ(MeshProblems(a->Mesh.get()), "");
}

// The rules of the border, the length and the direction.
TEST_F(Extrude, BordersLengthsAndDirections)
{
    // At the open border only the inner edges of the corner quad get quads.
    {
        TKSN_Object* plane = MakeObject("Corner", 4, 4);
        TKSN_Mesh* mesh = plane->Mesh.get();
        Select(plane, {0, 1, 4, 5});
        Run();
        EXPECT_EQ(mesh->GetPCount(), 11);
        EXPECT_EQ(mesh->GetVCount(), 19) << "vertices 1, 4 and 5";
        EXPECT_EQ(MeshProblems(mesh), "");
        Select(plane, {});
        Project->EmptyUndoStack();
    }
    // Scale (2, 2, 2) halves the move of the base positions; Absolute Length does not.
    {
        TKSN_Object* plane = MakeObject("Scaled", 4, 4);
        TKSN_Mesh* mesh = plane->Mesh.get();
        for (float& s : mesh->Transform_Scale) s = 2.0f;
        mesh->GenerateTotalMatrix();
        plane->ResolveVertices(true);
        Select(plane, {5, 6, 9, 10});
        const std::string before = MeshFingerprint(mesh);
        Run();
        EXPECT_NEAR(Base(mesh, 16)[2], 1.0f, 1e-5f) << "2 measured, 2 / 2 moved";
        Project->Undo();
        EXPECT_EQ(MeshFingerprint(mesh), before);
        Tool->LengthType = TKSN_ExtrudeModeler::LengthAbsolute;
        Tool->AbsoluteLength = 0.5f;
        Run();
        EXPECT_NEAR(Base(mesh, 16)[2], 0.5f, 1e-6f);
        Project->Undo();
        EXPECT_EQ(MeshFingerprint(mesh), before);
        Tool->LengthType = TKSN_ExtrudeModeler::LengthAverageEdge;
        Select(plane, {});
    }
    // A closed cube wholly selected: nothing to extrude, no undo node.
    {
        TKSN_Object* cube = MakeObject("Cube", 2, 2);
        TKSN_Mesh* mesh = cube->Mesh.get();
        // Six faces of the unit cube.
        const float corners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                     {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
        const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
        mesh->BeginEditGeometry(nullptr);
        mesh->SetVertexCount(8);
        mesh->SetPolygonCount(6);
        for (int v = 0; v < 8; ++v)
            for (int k = 0; k < 3; ++k) mesh->baseVertices[3 * v + k] = corners[v][k];
        for (int p = 0; p < 6; ++p) {
            mesh->Polygons[p].SetCount(4);
            for (int k = 0; k < 4; ++k) mesh->Polygons[p].Points[k] = {faces[p][k], 0};
        }
        mesh->EndEditGeometry(false);
        cube->ResolveVertices(true);
        Select(cube, {0, 1, 2, 3, 4, 5, 6, 7});
        Messages.clear();
        Run();
        EXPECT_EQ(mesh->GetPCount(), 6);
        EXPECT_EQ(CountMessages("warning There is nothing to extrude."), 1);
        EXPECT_EQ(CountMessages("print Nothing was extruded"), 1);
        EXPECT_EQ(Project->UndoList, nullptr);
        Select(cube, {});
    }
    // Outside the Model tab only the warning.
    {
        TKSN_Object* plane = MakeObject("Tab", 4, 4);
        Select(plane, {5, 6, 9, 10});
        App->toolTypeTab = 3;
        Messages.clear();
        Run();
        EXPECT_EQ(plane->Mesh->GetPCount(), 9);
        EXPECT_EQ(CountMessages("warning Please click the 'Model' tab before using feature."), 1);
        App->toolTypeTab = KSN_TOOL_TAB_MODELLING;
        // A welded mesh has its welding made permanent first.
        plane->Mesh->Welded = true;
        Messages.clear();
        Run();
        EXPECT_EQ(CountMessages("print Modeling operation has made the vertex welding permanent"), 1);
        EXPECT_FALSE(plane->Mesh->Welded);
        EXPECT_EQ(plane->Mesh->GetPCount(), 13);
        EXPECT_EQ(MeshProblems(plane->Mesh.get()), "");
    }
}

// With symmetry on, a selection on one side extrudes its mirror too, with the
// mirrored offset; vertices on the centre line keep their axis coordinate.
// An object without symmetry moves by the whole offset.
TEST_F(Extrude, SymmetryMirrorsTheOffset)
{
    TKSN_Object* plane = MakeObject("Half", 5, 3);   // x = -2 .. 2, centre line x = 0
    TKSN_Mesh* mesh = plane->Mesh.get();
    Project->UseSymmetry = true;
    Project->SetActiveSymmetryMapForMesh(mesh);
    ASSERT_NE(mesh->activeVertexPartnerA, nullptr);
    // Vertices 2 (x 0), 3 (x 1), 7, 8 form the quad right of the centre line; its mirror is 1, 2, 6, 7.
    if (mesh->activeVertexPartnerA[3] != 3) Project->FlipSymmetry = true;
    Select(plane, {2, 3, 7, 8});
    Tool->DirectionType = TKSN_ExtrudeModeler::DirectionX;
    Tool->LengthType = TKSN_ExtrudeModeler::LengthAbsolute;
    Tool->AbsoluteLength = 0.25f;
    const std::string before = MeshFingerprint(mesh);
    Run();
    EXPECT_EQ(mesh->GetPCount(), 8 + 4) << "both quads; their bottom edges are the open border";
    EXPECT_EQ(mesh->GetVCount(), 15 + 5) << "vertices 1, 3, 6, 7 and 8";
    EXPECT_EQ(MeshProblems(mesh), "");
    for (int p : {1, 2}) {
        for (int c = 0; c < 4; ++c) {
            const int v = mesh->Polygons[p].Points[c].V;
            const float x = Base(mesh, v)[0];
            if (std::fabs(x) < 0.01f) EXPECT_EQ(x, 0.0f) << "centre line";
            else EXPECT_NEAR(std::fabs(x), 1.25f, 1e-6f) << "mirrored outwards";
        }
    }
    Project->Undo();
    EXPECT_EQ(MeshFingerprint(mesh), before);

    plane->SymmetryEnabled = false;
    Run();
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(Base(mesh, mesh->Polygons[2].Points[c].V)[0] - 0.25f,
                                            Base(mesh, std::vector<int>{2, 3, 8, 7}[size_t(c)])[0], 1e-6f);
}

// On a welded mesh the border is looked for twice: with the weld in force and
// as the permanent welding leaves the mesh. Where the second look finds
// nothing (here a weld map that chains vertex 5 onto 0 and 0 onto 15, so the
// middle quad's corner weighs 1 welded and 0 once the copies take their
// masters' weights), nothing is extruded: no step, the redo list kept, and
// the mesh exactly as it was, welding and all. Where the border stays, the
// step is made and Undo gives the welded mesh back.
TEST_F(Extrude, AWeldThatEndsTheBorderRecordsNothing)
{
    struct TCase {
        const char* Name;
        std::vector<std::array<int, 2>> Welds;   // vertex, master
        bool Extruded;
    };
    const TCase cases[] = {
        {"identity weld map", {}, true},
        {"chained weld map", {{5, 0}, {0, 15}}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TKSN_Object* plane = MakeObject(c.Name, 4, 4);
        TKSN_Mesh* mesh = plane->Mesh.get();
        // A selection step undone: something to redo.
        Select(plane, {});
        Project->BeforeSelect("Pick");
        Select(plane, {0, 15});
        Project->Undo();
        ASSERT_NE(Project->RedoList, nullptr);

        for (const auto& [v, master] : c.Welds) mesh->VertexInfo[v].WeldMaster = master;
        mesh->Welded = true;
        Select(plane, {0, 5, 6, 9, 10});
        const std::string before = MeshFingerprint(mesh);
        Messages.clear();
        Run();
        EXPECT_EQ(CountMessages("print Modeling operation has made the vertex welding permanent"), c.Extruded ? 1 : 0);
        EXPECT_EQ(MeshProblems(mesh), "");
        if (c.Extruded) {
            EXPECT_EQ(mesh->GetPCount(), 13);
            EXPECT_FALSE(mesh->Welded);
            EXPECT_EQ(Nodes(Project->UndoList, KSN_UNDO_MODEL), 1);
            Project->Undo();
        } else {
            EXPECT_EQ(CountMessages("warning There is nothing to extrude."), 1);
            EXPECT_EQ(CountMessages("print Nothing was extruded"), 1);
            EXPECT_EQ(Project->UndoList, nullptr) << "no step to undo";
            EXPECT_NE(Project->RedoList, nullptr) << "the redo list is kept";
        }
        EXPECT_EQ(MeshFingerprint(mesh), before);
        EXPECT_TRUE(mesh->Welded);
        Select(plane, {});
        Project->EmptyUndoStack();
        Project->EmptyRedoStack();
    }
}

// The panel: "Absolute Length" swaps the percent Length for a float one
// (command 431 rebuilds the panel); command 2 re-runs from the description,
// which stays with its undo node.
TEST_F(Extrude, PanelAndReRuns)
{
    auto lengthParameter = [this]() -> TKSN_Parameter* {
        Tool->ClearParameters();
        Tool->UpdateAllParameters();
        for (TKSN_Parameter* p : *Tool->Parameters)
            if (std::string(p->GetName()) == "Length") return p;
        return nullptr;
    };
    TKSN_Parameter* length = lengthParameter();
    ASSERT_NE(length, nullptr);
    EXPECT_TRUE(length->Percent);
    EXPECT_EQ(length->Data, &Tool->RelativeLength);
    EXPECT_FALSE(length->ClampToMin || length->ClampToMax);

    TKSN_Parameter* list = nullptr;
    for (TKSN_Parameter* p : *Tool->Parameters)
        if (std::string(p->GetName()) == "Relative to") list = p;
    ASSERT_NE(list, nullptr);
    QOREvents_Clean();
    TQOREvent choose(TKSN_ExtrudeModeler::LengthType_ListFunc, list->GetID(), KSN_LIST_CHOOSE);
    choose.SetIndex(TKSN_ExtrudeModeler::LengthAbsolute);
    ASSERT_TRUE(TKSN_ExtrudeModeler::LengthType_ListFunc(&choose));
    ASSERT_EQ(QOREvents_GetEventCount(), 1);
    EXPECT_EQ(QOREvents_PeekEvent(0)->GetCommand(), 431);
    length = lengthParameter();
    ASSERT_NE(length, nullptr);
    EXPECT_FALSE(length->Percent);
    EXPECT_EQ(length->Data, &Tool->AbsoluteLength);
    Tool->LengthType = TKSN_ExtrudeModeler::LengthAverageEdge;

    TKSN_Object* plane = MakeObject("Again", 4, 4);
    TKSN_Mesh* mesh = plane->Mesh.get();
    Select(plane, {5, 6, 9, 10});
    Run();
    auto* payload = dynamic_cast<TKSN_Undo_Node_Model*>(Project->UndoList->GetLast()->Payload);
    ASSERT_TRUE(payload && payload->ParameterDescription);
    const uint32_t description = payload->ParameterDescription->GetID();
    NextFrame();
    Run(KSN_MODEL_COMMAND_RERUN, description);
    EXPECT_EQ(mesh->GetPCount(), 17) << "the cap extruded again";
    EXPECT_NE(__GetThingyFromID(description), nullptr) << "the description stays with its node";
    Run(KSN_MODEL_COMMAND_RERUN, description);
    EXPECT_EQ(mesh->GetPCount(), 21);
    EXPECT_EQ(MeshProblems(mesh), "");
}

} // namespace
