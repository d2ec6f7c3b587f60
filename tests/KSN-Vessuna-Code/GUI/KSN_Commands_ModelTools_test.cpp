// The weld, unweld and merge handlers driven as the weld and merge-objects
// panels drive them: the weld follows the project's Precision, the merge the
// tool's four options.
#include "KSN_ObjectCommandsTestSupport.h"

#include "KSN_ModelTestSupport.h"
#include "KSN_ObjectTools.h"
#include "KSN_Parameter.h"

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
