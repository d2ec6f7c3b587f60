// The texture-coordinate smoothing command (120): it sweeps every texture
// vertex of the current object's mesh a hundred times through Smooth_TVertex,
// each sweep reading the UVs from before it, weighted by the vertex
// selection; seam texture vertices follow only each other.
#include "KSN_ObjectCommandsTestSupport.h"

#include "KSN_PaintWizard.h"

#include <memory>
#include <vector>

namespace {

class SmoothUVCommand : public ObjectCommands {
protected:
    // A 3 x 3 grid whose two inner texture vertices are pushed off the grid.
    TKSN_Object* Bent(const char* name)
    {
        TKSN_Object* object = Grid(name, 3);
        TKSN_Mesh* mesh = M(object);
        mesh->tVertices[2 * 5] += 0.1f;
        mesh->tVertices[2 * 6 + 1] -= 0.07f;
        SelectVertices(object, {{5, 1.0f}, {6, 0.5f}});
        return object;
    }
};

TEST_F(SmoothUVCommand, SweepsThroughSmoothTVertex)
{
    TKSN_Object* twin = Bent("Twin");
    TKSN_Object* object = Bent("Bent");
    Project->SetCurrentObject(object);
    ASSERT_TRUE(Cmd(120));

    // The same sweeps straight through Smooth_TVertex: no seams on the grid.
    TKSN_Mesh* mesh = M(twin);
    const int count = mesh->GetTVCount();
    std::unique_ptr<bool[]> seam(new bool[size_t(count)]());
    std::vector<float> snapshot(2 * size_t(count));
    for (int pass = 0; pass < 100; ++pass) {
        std::copy(mesh->tVertices, mesh->tVertices + 2 * count, snapshot.begin());
        for (int t = 0; t < count; ++t) Smooth_TVertex(mesh, t, mesh->VertexInfo[t].Select, snapshot.data(), seam.get());
    }
    const std::vector<float> expected(mesh->tVertices, mesh->tVertices + 2 * count);
    EXPECT_EQ(std::vector<float>(M(object)->tVertices, M(object)->tVertices + 2 * count), expected);
    // Unselected texture vertices stay; the selected ones moved toward their polygons' corners.
    EXPECT_EQ(M(object)->tVertices[0], 0.0f);
    EXPECT_NE(M(object)->tVertices[2 * 5], 1.0f / 3 + 0.1f);
}

} // namespace
