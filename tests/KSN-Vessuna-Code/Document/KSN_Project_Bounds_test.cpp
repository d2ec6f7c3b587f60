// Selection bounds, the selection's position and normal, the depth of the
// look-at point, the display box and the world dimensions.
#include "KSN_ProjectEditTestSupport.h"
#include "../Scene/KSN_SubDTestSupport.h"

#include <cmath>

namespace {

using namespace ksn_edit_test;

// Adds two helpers to the edit fixture: one writes selection weights by vertex index, the other
// builds meshes of free points. With them a test can state its expected boxes as plain
// coordinates.
class BoundsFixture : public ProjectEditFixture {
protected:
    // Sets the weights of the listed vertices and leaves the others as they were, so a second call
    // adds to the first. Clearing a vertex takes an explicit weight of 0.
    static void Select(TKSN_Mesh* mesh, std::initializer_list<std::pair<int, float>> weights)
    {
        for (auto [v, w] : weights) mesh->VertexInfo[v].Select = w;
        // The weights above go straight into the vertex data, so the mesh has to be told of the
        // change, once, after the last of them is in place.
        mesh->OnSelectionChanged();
    }
    // Loose points, each the only corner of its own degenerate triangle.
    static std::unique_ptr<TKSN_Mesh> Points(const std::vector<std::array<float, 3>>& p)
    {
        std::vector<SubDTest::TPoly> polygons;
        // Three points give the polygons {0,0,0}, {1,1,1} and {2,2,2}. Polygon v therefore touches
        // vertex v alone, and hiding it hides just that point.
        for (int v = 0; v < int(p.size()); ++v) polygons.push_back({{v, v, v}, {}});
        return SubDTest::MakeMesh(p, {}, polygons);
    }
};

TEST_F(BoundsFixture, SelectedBoxCountsOnlySelectedVisibleUnlockedVertices)
{
    // Each vertex that must be left out lies in its own direction, so a wrong inclusion shows in
    // one bound: vertex 1 would raise max x to 5, vertex 3 would lower min x to -5, and vertex 4
    // would lower min y to -5.
    TKSN_Mesh* mesh = AddMesh("Pts", Points({{0, 0, 0}, {5, 0, 0}, {0, 5, 0}, {-5, 0, 0}, {0, -5, 0}}));
    // The weights 0.0499 and 0.05 stand on either side of the threshold: vertex 2 counts as
    // selected at exactly 0.05, vertex 1 just below it does not.
    Select(mesh, {{0, 1.0f}, {1, 0.0499f}, {2, 0.05f}, {3, 1.0f}, {4, 1.0f}});
    // A vertex is hidden with its polygons (the visible lists derive its flag).
    mesh->PolygonFlags[3] |= QORPoly_Hidden;
    // The polygon flag was written directly, so the lookups have to be dropped. Until they are
    // rebuilt, vertex 3 would still pass as visible.
    mesh->InvalidateVisibleLookups();
    // Unlike hiding, locking is set on the vertex itself and needs no rebuild here.
    mesh->VertexInfo[4].Flags |= QORPoly_Locked;
    // A selection elsewhere that may not be acted on.
    TKSN_Mesh* locked = AddMesh("Locked", Points({{50, 50, 50}}));
    Select(locked, {{0, 1.0f}});
    // The point at 50 is fully selected, so the lock on its object is the one thing that keeps the
    // box from reaching (50, 50, 50).
    locked->GetOwnerObject()->SetCustomBooleanProperty("COMPLETELY_LOCKED", true);

    float min[3], max[3];
    ASSERT_TRUE(Project->CalculateSelectedMinMax(min, max, false));
    EXPECT_EQ(std::vector<float>(min, min + 3), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(std::vector<float>(max, max + 3), (std::vector<float>{0, 5, 0}));

    // The translation sits in elements 12 to 14, here 10 along x. The box from (0,0,0) to (0,5,0)
    // therefore becomes (10,0,0) to (10,5,0).
    const float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    ASSERT_TRUE(Project->CalculateSelectedMinMax(min, max, true, shift)) << "symmetry off: the flag changes nothing";
    EXPECT_EQ(std::vector<float>(min, min + 3), (std::vector<float>{10, 0, 0}));
    EXPECT_EQ(std::vector<float>(max, max + 3), (std::vector<float>{10, 5, 0}));

    // Unaffectable: only the current object may be acted on, and it has no selection.
    Project->SetCurrentObject(locked->GetOwnerObject());
    Project->AffectMode = 1;
    // With the lock lifted, the current object counts again. "Pts" still has its selected
    // vertices, but in this mode they are ignored because its object is not the current one.
    locked->GetOwnerObject()->SetCustomBooleanProperty("COMPLETELY_LOCKED", false);
    ASSERT_TRUE(Project->CalculateSelectedMinMax(min, max, false));
    EXPECT_EQ(std::vector<float>(min, min + 3), (std::vector<float>{50, 50, 50})) << "only the current object counts";
    Select(locked, {{0, 0.0f}});
    // Distinct world bounds make the result of the failing call recognisable: min comes back as
    // WorldMax (7) and max as WorldMin (-7).
    Project->WorldMin[0] = -7.0f;
    Project->WorldMax[0] = 7.0f;
    EXPECT_FALSE(Project->CalculateSelectedMinMax(min, max, false));
    EXPECT_EQ(min[0], 7.0f) << "nothing counted: the inverted world box";
    EXPECT_EQ(max[0], -7.0f);
}

TEST_F(BoundsFixture, NormalAndPositionByTheSelectionType)
{
    // A quad facing +z and, apart from it, a quad facing +x.
    TKSN_Mesh* mesh = AddMesh("Two", SubDTest::MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                                         {3, 0, 0}, {3, 1, 0}, {3, 1, 1}, {3, 0, 1}},
                                                        {}, {{{0, 1, 2, 3}, {}}, {{4, 5, 6, 7}, {}}}));
    float normal[3], position[3];
    // With nothing selected the call returns false but still fills both outputs, with +z as the
    // normal and the origin as the position.
    EXPECT_FALSE(Project->CalculateSelectedNormalAndPosition(normal, position, false));
    EXPECT_EQ(std::vector<float>(normal, normal + 3), (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(std::vector<float>(position, position + 3), (std::vector<float>{0, 0, 0}));

    App->selectionType = eSelectionType_Vertex;
    // The position is the weighted mean. The weights add up to 3, so x is (1 + 0.5) / 3 = 0.5 and
    // y is (0.5 + 0.5) / 3 = 1/3; an unweighted mean would give y = 0.5.
    Select(mesh, {{0, 1.0f}, {1, 1.0f}, {2, 0.5f}, {3, 0.5f}});
    ASSERT_TRUE(Project->CalculateSelectedNormalAndPosition(normal, position, false));
    EXPECT_NEAR(position[0], 0.5f, 1e-6f);
    EXPECT_NEAR(position[1], 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(normal[2], 1.0f, 1e-6f);

    // Polygon mode: the vertices (still selected) give the position, the
    // polygons' own weights the normal. The weights are set after the mesh
    // built its selected lists, so no conversion between the two runs.
    App->selectionType = eSelectionType_Polygon;
    // The polygon weights now contradict the vertex weights on purpose. A position taken from the
    // polygons would have x = 3, and a normal taken from the vertices would point along z.
    mesh->Polygons[0].Select = 0.0f;
    mesh->Polygons[1].Select = 1.0f;
    ASSERT_TRUE(Project->CalculateSelectedNormalAndPosition(normal, position, false));
    EXPECT_NEAR(position[0], 0.5f, 1e-6f) << "the position comes from the vertices";
    EXPECT_NEAR(position[1], 1.0f / 3.0f, 1e-6f);
    // The sign is left open: a normal along +x or -x passes.
    EXPECT_NEAR(std::fabs(normal[0]), 1.0f, 1e-6f) << "the normal from the polygons";
    EXPECT_NEAR(normal[2], 0.0f, 1e-6f);
}

TEST_F(BoundsFixture, AutoDepthMovesTheLookAtPointOnlyInDepth)
{
    TKSN_Viewport* view = App->viewports[0];
    Project->SetCurrentViewportIndex(0);
    // The two matrices are written by hand and must stay exact inverses. The look-at point (1,1,1)
    // projects to (0.6, 0.5, -0.25) and the selected vertex (0,0,2) to depth 0. Taking (0.6, 0.5,
    // 0) back through the inverse gives (1, 1, 2).
    const float combined[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.25f, 0, 0.1f, 0, -0.5f, 1};
    const float inverse[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 4, 0, -0.2f, 0, 2, 1};
    std::copy(combined, combined + 16, view->CombinedMatrix);
    std::copy(inverse, inverse + 16, view->InverseCombinedMatrix);
    const float start[3] = {1, 1, 1};
    view->SetLookAt(start, nullptr, 0.0f, false);

    // The second point stays unselected; its depth of 9 would show in the result if it were
    // counted.
    TKSN_Mesh* mesh = AddMesh("Pts", Points({{0, 0, 2}, {7, 7, 9}}));
    Project->DoAutoCalculateDepthLookAt();
    EXPECT_EQ(std::vector<float>(view->LookAt, view->LookAt + 3), (std::vector<float>{1, 1, 1})) << "no selection";

    Select(mesh, {{0, 1.0f}});
    Project->DoAutoCalculateDepthLookAt();
    EXPECT_NEAR(view->LookAt[0], 1.0f, 1e-5f);
    EXPECT_NEAR(view->LookAt[1], 1.0f, 1e-5f);
    EXPECT_NEAR(view->LookAt[2], 2.0f, 1e-5f) << "the selected vertex's depth";
}

TEST_F(BoundsFixture, DisplayBoxContainsTurnedObjects)
{
    float min[3], max[3];
    Project->GetDisplayBoundingBox(nullptr, min, max);
    EXPECT_EQ(std::vector<float>(min, min + 3), (std::vector<float>{-1, -1, -1})) << "no meshes";
    EXPECT_EQ(std::vector<float>(max, max + 3), (std::vector<float>{1, 1, 1}));

    TKSN_Mesh* cube = AddMesh("Cube", SubDTest::MakeMesh({{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f},
                                                          {-0.5f, 0.5f, -0.5f}, {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f},
                                                          {0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}},
                                                         {}, {{{0, 1, 2, 3}, {}}, {{4, 5, 6, 7}, {}}}));
    // Half is the expected half-width in x and y. At 45 degrees a corner reaches 0.5 * cos + 0.5 *
    // sin = 0.7071.
    struct Case {
        float Degrees, Half;
    };
    // Turning just the min and max corners would fail both cases: at 45 degrees they land on x = 0
    // and miss the width, and at 180 degrees they change places and invert the box.
    for (Case c : {Case{45.0f, 0.7071068f}, Case{180.0f, 0.5f}}) {
        SCOPED_TRACE(c.Degrees);
        const float a = c.Degrees * 3.14159265f / 180.0f;
        float* m = cube->GetOwnerObject()->ObjectToWorld;
        // The four elements of a turn about z are overwritten in each round, so the turns do not
        // add up. The z extent stays at 0.5 either way.
        m[0] = std::cos(a);
        m[1] = std::sin(a);
        m[4] = -std::sin(a);
        m[5] = std::cos(a);
        Project->GetDisplayBoundingBox(nullptr, min, max);
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(min[i], -c.Half, 1e-5f);
            EXPECT_NEAR(max[i], c.Half, 1e-5f);
        }
        EXPECT_NEAR(min[2], -0.5f, 1e-6f);
        EXPECT_NEAR(max[2], 0.5f, 1e-6f);
    }
}

TEST_F(BoundsFixture, WorldDimensionsOfTheVisibleVertices)
{
    // Without any mesh the world falls back to a box from -1 to 1, which gives the size 2.
    Project->CalculateWorldDimensions();
    EXPECT_EQ(Project->WorldSize, 2.0f);
    EXPECT_EQ(std::vector<float>(Project->WorldMin, Project->WorldMin + 3), (std::vector<float>{-1, -1, -1}));

    // A single point has no extent, so the box is widened by 1 to each side: x = 2 becomes 1 to 3.
    // The size is then 2 and not 0.
    TKSN_Mesh* point = AddMesh("Point", Points({{2, 3, 4}}));
    Project->CalculateWorldDimensions();
    EXPECT_EQ(std::vector<float>(Project->WorldMin, Project->WorldMin + 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(std::vector<float>(Project->WorldMax, Project->WorldMax + 3), (std::vector<float>{3, 4, 5}));
    EXPECT_EQ(std::vector<float>(Project->WorldCentre, Project->WorldCentre + 3), (std::vector<float>{2, 3, 4}));
    EXPECT_EQ(Project->WorldSize, 2.0f);

    // Now z has a real extent and gets no margin: it runs from exactly 4 to 10. That gives the
    // size 6 and a centre at (4 + 10) / 2 = 7.
    AddMesh("Far", Points({{2, 3, 10}}));
    Project->CalculateWorldDimensions();
    EXPECT_EQ(Project->WorldMin[2], 4.0f);
    EXPECT_EQ(Project->WorldMax[2], 10.0f);
    EXPECT_EQ(Project->WorldSize, 6.0f);
    EXPECT_EQ(std::vector<float>(Project->WorldCentre, Project->WorldCentre + 3), (std::vector<float>{2, 3, 7}))
        << "the centre is the middle of the box, not where the geometry was when the layers were last applied";
    (void)point;
}

} // namespace
