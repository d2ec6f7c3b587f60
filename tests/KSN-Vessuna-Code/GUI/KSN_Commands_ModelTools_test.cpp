// The weld, unweld and merge handlers driven as the weld and merge-objects
// panels drive them: the weld follows the project's Precision, the merge the
// tool's four options.
#include "KSN_ObjectCommandsTestSupport.h"

#include "KSN_ModelTestSupport.h"
#include "KSN_ObjectTools.h"
#include "KSN_Parameter.h"

#include <functional>
#include <memory>

namespace {

class ModelToolCommands : public ObjectCommands {
protected:
    // Two quads of a mesh of size 1 whose seam at x = 0 is split: the right
    // quad's left corners lie gap to the right of the left quad's right ones.
    TKSN_Object* SplitSeam(float gap)
    {
        TKSN_Object* object = Grid("Seam", 1);
        TKSN_Mesh* mesh = M(object);
        const float x[8] = {-0.5f, 0.0f, 0.0f, -0.5f, gap, 0.5f, 0.5f, gap};
        const float y[8] = {0, 0, 1, 1, 0, 0, 1, 1};
        mesh->BeginEditGeometry(nullptr);
        mesh->SetVertexCount(8);
        mesh->SetPolygonCount(2);
        for (int v = 0; v < 8; ++v) {
            mesh->baseVertices[3 * v] = x[v];
            mesh->baseVertices[3 * v + 1] = y[v];
            mesh->baseVertices[3 * v + 2] = 0.0f;
        }
        for (int p = 0; p < 2; ++p) {
            mesh->Polygons[p].SetCount(4);
            mesh->Polygons[p].Material = mesh->Polygons[p].Group = 0;
            for (int c = 0; c < 4; ++c) mesh->Polygons[p].Points[c] = {4 * p + c, 0};
        }
        mesh->EndEditGeometry(false);
        mesh->CopyBaseVerticesToResolvedVertices();
        SelectAll(object);
        return object;
    }
    static int WeldedCount(TKSN_Mesh* mesh)
    {
        int n = 0;
        for (int v = 0; v < mesh->GetVCount(); ++v) n += mesh->VertexInfo[v].WeldMaster != v;
        return n;
    }

    // Two columns of `rows` quads each, 0.5 wide, whose seam at x = 0 is
    // split by `gap`: the left column's right vertices are 2 * i + 1, the
    // right column's left ones 2 * (rows + 1) + 2 * i. Every seam vertex but
    // the two ends lies inside the surface once welded.
    TKSN_Object* SplitColumns(int rows, float gap)
    {
        TKSN_Object* object = Grid("Columns", 1);
        TKSN_Mesh* mesh = M(object);
        const int perColumn = 2 * (rows + 1);
        mesh->BeginEditGeometry(nullptr);
        mesh->SetVertexCount(2 * perColumn);
        mesh->SetPolygonCount(2 * rows);
        for (int column = 0; column < 2; ++column)
            for (int i = 0; i <= rows; ++i)
                for (int side = 0; side < 2; ++side) {
                    float* p = mesh->baseVertices + 3 * (column * perColumn + 2 * i + side);
                    p[0] = column == 0 ? -0.5f + 0.5f * float(side) : gap + 0.5f * float(side);
                    p[1] = 0.5f * float(i);
                    p[2] = 0.0f;
                }
        for (int column = 0; column < 2; ++column)
            for (int i = 0; i < rows; ++i) {
                TQORPolygon& q = mesh->Polygons[column * rows + i];
                q.SetCount(4);
                q.Material = q.Group = 0;
                const int a = column * perColumn + 2 * i;
                const int corners[4] = {a, a + 1, a + 3, a + 2};
                for (int c = 0; c < 4; ++c) q.Points[c] = {corners[c], 0};
            }
        mesh->EndEditGeometry(false);
        mesh->CopyBaseVerticesToResolvedVertices();
        SelectAll(object);
        return object;
    }

    struct TMeshState {
        bool Welded = false;
        std::vector<int> Masters;
        std::vector<uint32_t> Bits;   // hidden, locked, open edge, texture seam
        std::vector<float> Positions;
        bool operator==(const TMeshState&) const = default;
    };
    static TMeshState State(TKSN_Mesh* mesh)
    {
        TMeshState s;
        s.Welded = mesh->Welded;
        constexpr uint32_t shown = QORPoly_Hidden | QORPoly_Locked | QORVertex_OpenEdge | QORVertex_TextureSeam;
        for (int v = 0; v < mesh->GetVCount(); ++v) {
            s.Masters.push_back(mesh->VertexInfo[v].WeldMaster);
            s.Bits.push_back(mesh->VertexInfo[v].Flags & shown);
        }
        s.Positions.assign(mesh->baseVertices, mesh->baseVertices + 3 * mesh->GetVCount());
        return s;
    }
    static int Steps(TKSN_Undo_Node* list)
    {
        int n = 0;
        for (TKSN_Undo_Node* u = list; u; u = u->Next) n += !u->Next || u->Next->StepNumber != u->StepNumber;
        return n;
    }
    // A command, an Undo or a Redo, each in a frame of its own as the pump gives them.
    static void InFrame(const std::function<void()>& action)
    {
        ++App->frameCounter;
        action();
        ++App->frameCounter;
    }
};

TEST_F(ModelToolCommands, WeldFollowsThePrecision)
{
    ASSERT_EQ(Project->WeldThreshold, 8.0f) << "the default Precision";
    struct TCase {
        float Gap, Precision;
        int Welded;
    } const cases[] = {{1e-9f, 8, 2}, {1e-7f, 8, 0}, {1e-9f, 6, 2}, {1e-7f, 6, 2}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Gap << " at " << c.Precision);
        TKSN_Object* seam = SplitSeam(c.Gap);
        Project->WeldThreshold = c.Precision;
        g_Printed.clear();
        Cmd(179);
        EXPECT_EQ(WeldedCount(M(seam)), c.Welded);
        EXPECT_EQ(LastPrinted(), "Welded the vertices in (1) object(s)");
        EXPECT_EQ(ksn_model_test::MeshProblems(M(seam)), "");
        Cmd(180);
        EXPECT_EQ(WeldedCount(M(seam)), 0) << "every corner given back";
        EXPECT_FALSE(M(seam)->Welded);
        SelectVertices(seam, {});
        for (int v = 0; v < M(seam)->GetVCount(); ++v) M(seam)->VertexInfo[v].Select = 0.0f;
        M(seam)->AfterFullSelection();
    }
    // The panel edits the project's threshold, 0 .. 10.
    TKSN_WeldVertices weld;
    weld.UpdateAllParameters();
    ASSERT_GE(weld.Parameters->Count(), 3);
    TKSN_Parameter* precision = (*weld.Parameters)[0];
    EXPECT_EQ(precision->Data, &Project->WeldThreshold);
    EXPECT_EQ(precision->GetFloatMax(), 10.0f);
    EXPECT_EQ((*weld.Parameters)[1]->Command, 179);
    EXPECT_EQ((*weld.Parameters)[2]->Command, 180);
}

TEST_F(ModelToolCommands, MergePassesTheToolsOptions)
{
    auto* tool = new TKSN_MergeObjects;
    App->AddToolToList(tool, App->modelingTools);
    EXPECT_FALSE(tool->AutoRenameMaterials || tool->AutoRenameGroups || tool->OneGroupPerObject ||
                 tool->OneMaterialPerObject);
    tool->UpdateAllParameters();
    TKSN_Parameter* button = nullptr;
    for (TKSN_Parameter* p : *tool->Parameters)
        if (p->GetType() == KSN_PARAM_BUTTON) button = p;
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->Command, 196);
    for (TKSN_Parameter* p : *tool->Parameters)
        if (p->Data == &tool->OneMaterialPerObject || p->Data == &tool->OneGroupPerObject)
            KSN_SetParameterValue(p, 1.0);
    // A switch to another tool and back keeps them.
    TKSN_Tool* other = (*App->modelingTools)[0];
    App->currentTool = other;
    App->currentTool = tool;
    EXPECT_TRUE(tool->OneMaterialPerObject && tool->OneGroupPerObject);

    TKSN_Object* head = Grid("Head", 1);
    TKSN_Object* body = Grid("Body", 1);
    SelectAll(head);
    SelectAll(body);
    Provider.Answers = {TOSBoxAnswer::Yes};   // the merge cannot be undone: go on
    TQOREvent event(KestruneEvents_CommandCB, button->GetID(), 196);
    event.idParameters[0] = tool->GetID();
    QORProcessEventNow(&event);
    TKSN_Object* merged = Project->GetCurrentObject();
    ASSERT_NE(merged, nullptr);
    ASSERT_NE(merged, head);
    std::vector<std::string> materials;
    for (int i = 0; i < M(merged)->GetMaterialCount(); ++i) materials.push_back(M(merged)->GetMaterial(i)->GetName());
    EXPECT_EQ(materials, (std::vector<std::string>{"Head", "Body"})) << "one material per object";
    EXPECT_EQ(ksn_model_test::MeshProblems(M(merged)), "");
}

} // namespace

// Weld and Unweld are each one step: Undo gives the mesh back as it was, bit
// for bit, and Redo makes the change again. A command that changes nothing
// records nothing and keeps what could be redone.
TEST_F(ModelToolCommands, WeldAndUnweldAreStepsThatUndoAndRedo)
{
    TKSN_Object* object = SplitColumns(2, 1e-9f);
    TKSN_Mesh* mesh = M(object);
    Project->EmptyUndoStack();
    const TMeshState apart = State(mesh);

    InFrame([] { Cmd(179); });
    const TMeshState welded = State(mesh);
    ASSERT_EQ(WeldedCount(mesh), 3);
    EXPECT_EQ(Steps(Project->UndoList), 1);
    EXPECT_EQ(UndoNodes(KSN_UNDO_WELD), 1);
    InFrame([] { Project->Undo(); });
    EXPECT_TRUE(State(mesh) == apart) << "Undo gives back the split seam";
    EXPECT_EQ(Steps(Project->RedoList), 1);

    // Unweld on the unwelded mesh changes nothing: no step, Redo stays.
    InFrame([] { Cmd(180); });
    EXPECT_EQ(Steps(Project->UndoList), 0);
    EXPECT_EQ(Steps(Project->RedoList), 1);
    InFrame([] { Project->Redo(); });
    EXPECT_TRUE(State(mesh) == welded) << "Redo welds again";
    EXPECT_EQ(Project->RedoList, nullptr);
    // Nor does a second weld find anything new.
    InFrame([] { Cmd(179); });
    EXPECT_EQ(Steps(Project->UndoList), 1);
    EXPECT_TRUE(State(mesh) == welded);

    // Unweld leaves the copies where their masters are: the map and the
    // bits are those of the seam apart.
    InFrame([] { Cmd(180); });
    EXPECT_EQ(Steps(Project->UndoList), 2);
    const TMeshState unwelded = State(mesh);
    EXPECT_FALSE(unwelded.Welded);
    EXPECT_EQ(unwelded.Masters, apart.Masters);
    EXPECT_EQ(unwelded.Bits, apart.Bits);
    InFrame([] { Project->Undo(); });
    EXPECT_TRUE(State(mesh) == welded) << "the Undo of Unweld welds again";
    InFrame([] { Project->Redo(); });
    EXPECT_TRUE(State(mesh) == unwelded) << "and its Redo unwelds again";
    InFrame([] { Project->Undo(); });
    InFrame([] { Project->Undo(); });
    EXPECT_TRUE(State(mesh) == apart) << "both undone: the mesh of the start";
    EXPECT_EQ(ksn_model_test::MeshProblems(mesh), "");
}

// The open-edge and seam bits follow the weld: the seam's inner vertices are
// open while the columns are apart and inside the surface once welded, as the
// mesh read back from a saved project has them (the weld left them as they
// were until a save and reopen built them again).
TEST_F(ModelToolCommands, WeldedSeamBitsAreThoseOfTheReopenedMesh)
{
    struct TCase {
        int Rows;
        std::vector<int> Inner;   // seam vertices of the left column that lie inside once welded
    } const cases[] = {{1, {}}, {2, {3}}, {3, {3, 5}}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Rows << " rows");
        TKSN_Object* object = SplitColumns(c.Rows, 1e-9f);
        TKSN_Mesh* mesh = M(object);
        // Read through the weld, as the tools read a welded mesh.
        auto open = [mesh](int v) {
            const int m = mesh->Welded ? mesh->VertexInfo[v].WeldMaster : v;
            return (mesh->VertexInfo[m].Flags & QORVertex_OpenEdge) != 0;
        };
        for (int v : c.Inner) EXPECT_TRUE(open(v)) << v << " apart";
        Cmd(179);
        ASSERT_EQ(WeldedCount(mesh), c.Rows + 1);
        const TMeshState welded = State(mesh);
        for (int v : c.Inner) EXPECT_FALSE(open(v)) << v << " welded";
        EXPECT_TRUE(open(1) && open(2 * c.Rows + 1)) << "the seam's ends stay on the border";
        // What reading the project back builds from the same arrays.
        mesh->AfterRawBuild();
        EXPECT_EQ(State(mesh).Bits, welded.Bits);
        Cmd(180);
        for (int v : c.Inner) EXPECT_TRUE(open(v)) << v << " unwelded";
        SelectVertices(object, {});
        for (int v = 0; v < mesh->GetVCount(); ++v) mesh->VertexInfo[v].Select = 0.0f;
        mesh->AfterFullSelection();
    }
}
