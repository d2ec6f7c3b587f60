// The selection kept through corner edits against the full rebuild: after
// joins (a polygon taking its neighbour's corners, the neighbour emptied),
// corner removals, a corner swapped at equal count and custom marks moved
// about, a refresh must leave every weight, flag, list and leaf mark exactly
// as BuildSelectionArraysWithSymmetry leaves them.
#include "KSN_MeshEdit_Fixture.h"

#include <cstring>
#include <functional>

using namespace meshedit_test;

namespace {

// Everything the rebuild writes that a tool may read, as bytes (weights that
// are not numbers compare too).
std::vector<uint8_t> StateOf(const TKSN_Mesh& mesh)
{
    std::vector<uint8_t> s;
    auto add = [&s](const void* data, size_t bytes) {
        const auto* b = static_cast<const uint8_t*>(data);
        s.insert(s.end(), b, b + bytes);
    };
    for (int v = 0; v < mesh.vertexCount; ++v) add(&mesh.VertexInfo[v], sizeof(TQORVertexInfo));
    for (int p = 0; p < mesh.polygonCount; ++p) {
        add(&mesh.Polygons[p].Select, sizeof(float));
        add(&mesh.PolygonFlags[p], sizeof(uint32_t));
    }
    add(&mesh.SelectedVertexCount, sizeof(int32_t));
    add(&mesh.SelectedPolygonCount, sizeof(int32_t));
    if (mesh.SelectedVertices) add(mesh.SelectedVertices, 4 * size_t(mesh.SelectedVertexCount));
    if (mesh.SelectedPolygons) add(mesh.SelectedPolygons, 4 * size_t(mesh.SelectedPolygonCount));
    add(&mesh.MaxSelectionWeight, sizeof(float));
    s.push_back(mesh.SelectedListsValid);
    for (const TQOROctreeNode<int>* leaf : mesh.leafList) s.push_back((leaf->Flags & QOROctree_Selected) != 0);
    return s;
}

void SetCorners(TKSN_Mesh& mesh, int p, const std::vector<int>& corners)
{
    TQORPolygon& q = mesh.Polygons[p];
    q.SetCount(unsigned(corners.size()));
    for (size_t k = 0; k < corners.size(); ++k) q.Points[k] = {corners[k], corners[k]};
}

std::vector<int> CornersOf(const TKSN_Mesh& mesh, int p)
{
    std::vector<int> c;
    for (int k = 0; k < mesh.Polygons[p].Count; ++k) c.push_back(mesh.Polygons[p].Points[k].V);
    return c;
}

}  // namespace

using CornerEditSelectionTest = MeshEditTest;

// Two rounds of edits on planes of 6 x 5 vertices (quad (i, j) is j * 5 + i)
// and of 200 x 200 (split over the pool), each round followed by a refresh
// on one copy and a full rebuild on the other.
TEST_F(CornerEditSelectionTest, RefreshEqualsTheFullRebuildAfterCornerEdits)
{
    enum EWeights { AllOne, AllWeak, NearThresholds, OneVertex };
    struct TCase {
        const char* Label;
        int Type;         // 0 vertex, 1 polygon
        EWeights Weights;
        bool Octree, Map, Large;
        int ShortRefreshes;
    } const cases[] = {
        {"vertex type, all selected", 0, AllOne, false, false, false, 2},
        {"vertex type, all selected, octree", 0, AllOne, true, false, false, 2},
        // One weight for all, under the strong threshold, with a hidden and a locked polygon.
        {"vertex type, all weakly selected", 0, AllWeak, true, false, false, 2},
        {"vertex type, all weakly selected, large", 0, AllWeak, true, false, true, 2},
        {"vertex type, weights about the thresholds", 0, NearThresholds, false, false, false, 2},
        {"vertex type, weights about the thresholds, octree", 0, NearThresholds, true, false, false, 2},
        {"vertex type, large, octree", 0, NearThresholds, true, false, true, 2},
        // The emptied polygon enters the polygon list (no corners counts as
        // selected), and the polygon that loses the one weighted corner leaves it.
        {"vertex type, one weighted vertex", 0, OneVertex, true, false, false, 0},
        {"vertex type, symmetry map", 0, NearThresholds, true, true, false, 0},
        {"polygon type", 1, NearThresholds, true, false, false, 0},
        {"polygon type, large", 1, NearThresholds, true, false, true, 0},
    };
    const float near[] = {0.0f,    1e-31f,   1e-30f,  5e-5f, 1e-4f,   1.1e-4f, 0.0499f,
                          0.04991f, 0.05f,   0.2989f, 0.299f, 0.2991f, 0.3f,    1.0f};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        SelectionType = c.Type;
        const int columns = c.Large ? 200 : 6, rows = c.Large ? 200 : 5;
        const int quadsAcross = columns - 1;
        std::vector<int32_t> map;
        auto make = [&] {
            auto mesh = MakePlane(columns, rows);
            for (int v = 0; v < mesh->vertexCount; ++v)
                mesh->VertexInfo[v].Select = c.Weights == AllOne           ? 1.0f
                                             : c.Weights == AllWeak        ? 0.04991f
                                             : c.Weights == NearThresholds ? near[size_t(v * 5 % 14)]
                                                                           : (v == 2 ? 1.0f : 0.0f);
            for (int p = 0; p < mesh->polygonCount; ++p) mesh->Polygons[p].Select = near[size_t(p * 3 % 14)];
            if (c.Weights == NearThresholds) mesh->VertexInfo[columns + 3].Flags |= QORPoly_Locked;
            if (c.Weights == NearThresholds || c.Weights == AllWeak) {
                mesh->PolygonFlags[quadsAcross + 4] |= QORPoly_Hidden;
                mesh->PolygonFlags[2 * quadsAcross] |= QORPoly_Locked;
            }
            if (c.Octree) mesh->BuildOctree();
            if (c.Map) {
                // Each vertex answers with its mirror across x = 0.
                map.resize(size_t(mesh->vertexCount));
                for (int v = 0; v < mesh->vertexCount; ++v) map[size_t(v)] = v / columns * columns + (columns - 1 - v % columns);
                mesh->activeVertexPartnerA = map.data();
            }
            return mesh;
        };
        auto refreshed = make(), rebuilt = make();
        TKSN_CornerEditSelection selection;
        selection.Rebuild(*refreshed);
        rebuilt->BuildSelectionArraysWithSymmetry();
        ASSERT_EQ(StateOf(*refreshed), StateOf(*rebuilt));

        // Round 1: quad 6 takes quad 7 across their shared edge, quad 7 is
        // emptied, and the custom marks are cleared and set about as a pass
        // does (a hidden polygon included).
        const int a = quadsAcross + 1, b = quadsAcross + 2;
        auto join = [&](TKSN_Mesh& mesh) {
            const std::vector<int> p1 = CornersOf(mesh, a), p2 = CornersOf(mesh, b);
            SetCorners(mesh, a, {p1[0], p1[1], p2[1], p2[2], p1[2], p1[3]});
            mesh.Polygons[b].Count = 0;
            for (int p = 0; p < mesh.polygonCount; ++p)
                if (!mesh.IsPolyHidden(p)) mesh.SetCustomPFlagToFalse(p);
            for (int p : {a, b, a - 1, quadsAcross + 4}) mesh.SetCustomPFlagToTrue(p);
        };
        // Round 2: corner 2 leaves quad 0 and quad 1 and the first quad of
        // the third row loses a corner, unnamed (their counts fall), and
        // quad 3 swaps a corner at equal count, named.
        auto shorten = [&](TKSN_Mesh& mesh) {
            for (int p : {0, 1}) {
                std::vector<int> corners = CornersOf(mesh, p);
                std::erase(corners, 2);
                if (corners.size() < CornersOf(mesh, p).size()) SetCorners(mesh, p, corners);
            }
            std::vector<int> corners = CornersOf(mesh, 3);
            corners[0] = columns + 2;
            SetCorners(mesh, 3, corners);
            corners = CornersOf(mesh, 2 * quadsAcross);   // locked in some cases
            corners.pop_back();
            SetCorners(mesh, 2 * quadsAcross, corners);
            mesh.SetCustomPFlagToTrue(5);
        };
        for (const auto& [edit, edited] :
             {std::pair{std::function<void(TKSN_Mesh&)>(join), std::vector<int>{a, b}},
              std::pair{std::function<void(TKSN_Mesh&)>(shorten), std::vector<int>{3}}}) {
            edit(*refreshed);
            edit(*rebuilt);
            selection.Refresh(*refreshed, edited);
            rebuilt->BuildSelectionArraysWithSymmetry();
            EXPECT_TRUE(StateOf(*refreshed) == StateOf(*rebuilt));
        }
        EXPECT_EQ(selection.ShortRefreshes, c.ShortRefreshes);
        refreshed->activeVertexPartnerA = rebuilt->activeVertexPartnerA = nullptr;
    }
}

// A change the refresh cannot see coming makes it rebuild: the visible lists
// made anew, or lists rebuilt by someone else in between.
TEST_F(CornerEditSelectionTest, RefreshRebuildsWhenTheListsWereRemade)
{
    SelectionType = 0;
    auto mesh = MakePlane(6, 5);
    for (int v = 0; v < mesh->vertexCount; ++v) mesh->VertexInfo[v].Select = 1.0f;
    TKSN_CornerEditSelection selection;
    selection.Rebuild(*mesh);
    selection.Refresh(*mesh, {});
    EXPECT_EQ(selection.ShortRefreshes, 1);
    mesh->OnSelectionChanged();
    selection.Refresh(*mesh, {});
    EXPECT_EQ(selection.ShortRefreshes, 1);
    EXPECT_TRUE(mesh->SelectedListsValid);
    mesh->InvalidateVisibleLookups();
    mesh->VertexInfo[0].Select = 0.0f;   // a weight edit the refresh is not told of, but the rebuild reads
    selection.Refresh(*mesh, {});
    EXPECT_EQ(selection.ShortRefreshes, 1);
    EXPECT_EQ(mesh->Polygons[0].Select, 0.0f);
    selection.Refresh(*mesh, {});
    EXPECT_EQ(selection.ShortRefreshes, 2);
}
