// Symmetry across objects: which meshes get their mirror maps, the reaction to
// flipping, and the warning for meshes that are not symmetrical.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "KSN_ProjectFileTestSupport.h"
#include "KSN_Tool.h"
#include "QORLanguage.h"
#include "QORString.h"

namespace {

using namespace ksn_file_test;

// Checks when a mesh gets its mirror maps, what a change of the symmetry settings does to meshes
// and viewports, and when a mesh is reported as not symmetrical. The fixture supplies two quad
// meshes. The tests drive them through the project's switches and the current tool's flags, then
// read the outcome from the mesh's symmetryState and activeVertexPartnerA or from the collected
// Warnings.
constexpr uint32_t Symmetric = 0x10;

class ProjectSymmetryFixture : public ProjectFileFixture {
protected:
    TKSN_Object* Head = nullptr;
    TKSN_Object* Teeth = nullptr;

    void SetUp() override
    {
        ProjectFileFixture::SetUp();
        Head = MakeQuadObject("Head");
        Teeth = MakeQuadObject("Teeth");
    }

    static bool MapsOn(TKSN_Object* object) { return object->Mesh->symmetryState != 0; }
};

TEST_F(ProjectSymmetryFixture, MapsAreOnOnlyWithASymmetricToolTheObjectsSwitchAndUseSymmetry)
{
    auto* symmetric = MakeTool<TKSN_Tool>("Symmetric", App->sculptTools, Symmetric);
    auto* plain = MakeTool<TKSN_Tool>("Plain", App->sculptTools, 0);
    struct Case {
        const char* Name;
        TKSN_Tool* Tool;
        bool ObjectEnabled;
        bool UseSymmetry;
        bool On;
    };
    // Each of the first four rows takes one condition away from the last, so a failing row points
    // straight at the condition that was ignored.
    const Case cases[] = {
        {"no current tool", nullptr, true, true, false},
        {"UseSymmetry off", symmetric, true, false, false},
        {"object's SymmetryEnabled off", symmetric, false, true, false},
        {"tool cannot work symmetrically", plain, true, true, false},
        {"everything on", symmetric, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        App->currentTool = c.Tool;
        Head->SymmetryEnabled = c.ObjectEnabled;
        Project->UseSymmetry = c.UseSymmetry;
        // Raised before each call because the call itself has to lower it again. The row with the
        // plain tool still expects no maps, so a raised flag does not stand in for a symmetric
        // tool.
        TempDisableToolSymmetryCheck = true;
        Project->SetActiveSymmetryMapForMesh(Head->Mesh.get());
        EXPECT_EQ(MapsOn(Head), c.On);
        EXPECT_EQ(Head->Mesh->activeVertexPartnerA != nullptr, c.On);
        EXPECT_FALSE(TempDisableToolSymmetryCheck);
    }
}

TEST_F(ProjectSymmetryFixture, FlippingReactivatesEveryMeshAndRendersEveryViewportAgain)
{
    App->currentTool = MakeTool<TKSN_Tool>("Symmetric", App->sculptTools, Symmetric);
    Project->UseSymmetry = true;
    Project->OnSymmetrySettingsChanged(false);
    for (TKSN_Object* object : {Head, Teeth}) EXPECT_EQ(object->Mesh->symmetryState, 2) << object->GetName();

    // Emptied so that the statuses read at the end come from the flip and not from the first
    // settings change.
    ClearViewportStatuses();
    Project->FlipSymmetry = true;
    Project->OnSymmetrySettingsChanged(false);
    for (TKSN_Object* object : {Head, Teeth}) {
        EXPECT_EQ(object->Mesh->symmetryState, 1) << object->GetName();
        EXPECT_EQ(object->Mesh->activeVertexPartnerA, object->Mesh->vertexPartners[1]);
    }
    EXPECT_EQ(ViewportStatuses(), (std::vector<int>{2, 2, 2, 2}));
}

TEST_F(ProjectSymmetryFixture, VertexMovedOffItsMirrorIsCounted)
{
    App->currentTool = MakeTool<TKSN_Tool>("Symmetric", App->sculptTools, Symmetric);
    Project->UseSymmetry = true;

    Project->CheckAllObjectsSymmetry();
    EXPECT_TRUE(Warnings.empty()) << "mirrored quads are symmetrical: " << (Warnings.empty() ? "" : Warnings[0]);

    // Moved, turned and scaled as Move, Rotate and Scale Object leave it, the
    // mesh is as symmetrical as before.
    TKSN_Mesh* head = Head->Mesh.get();
    head->Transform_Pos[0] = 0.75f;
    head->Transform_Pos[2] = -2.0f;
    head->Transform_Scale[0] = 1.5f;
    const float turn[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::copy(turn, turn + 16, head->RotationMatrix);
    head->CalculateBounds();
    // Without this the next check could pass merely because the placement never took effect.
    ASSERT_FALSE(head->TotalMatrixIsIdentity);
    head->SymmetryStarted = false;
    Project->CheckAllObjectsSymmetry();
    EXPECT_TRUE(Warnings.empty()) << "a placed mirrored quad is symmetrical: " << (Warnings.empty() ? "" : Warnings[0]);

    // With three floats a vertex, 3 * 5 + 1 is the y of vertex 5. It goes from 1 to 1.25 while its
    // partner stays where it was.
    Head->Mesh->baseVertices[3 * 5 + 1] += 0.25f;   // (1, 1) moves up
    Head->Mesh->SymmetryStarted = false;
    Project->CheckAllObjectsSymmetry();
    ASSERT_EQ(Warnings.size(), 1u);
    int count = 0;
    // The mesh has 6 vertices, and a count of either 1 or 2 is accepted. Any other warning text
    // leaves count at 0 and fails below.
    for (int n : {1, 2})
        if (Warnings[0] == QORFormat(Lang.GetText(432), "Head", n, 6)) count = n;
    EXPECT_NE(count, 0) << Warnings[0] << " (the moved vertex, and perhaps its partner)";
}

} // namespace
