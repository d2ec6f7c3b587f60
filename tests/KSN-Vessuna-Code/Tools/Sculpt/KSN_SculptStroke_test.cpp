// Sculpt strokes driven like the viewport panel does, on a subdivided grid
// in a real project: the layer checks and their messages, what a stroke
// moves and what it leaves, masking by hidden polygons, the eraser, and the
// symmetric lists of a grid left unwelded at its symmetry plane.
#include "KSN_SculptBrushTestSupport.h"
#include "KSN_SculptBrush.h"
#include "KSN_SculptLayer.h"
#include "KSN_Layer.h"
#include "QORMaterialMapSource.h"
#include "KsnTestSupport.h"
#include "QORMemory.h"
#include "QORThreads.h"
#include "KSN_SubDMesh_Bake.h"
#include "KSN_Undo.h"
#include "../../Scene/KSN_SubDTestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ksn_edit_test;
using namespace ksn_sculpt_test;

TEST_F(SculptStrokeTest, WithoutAUsableLayerNothingMovesAndTheUserIsToldOnce)
{
    ASSERT_NE(Top, nullptr);
    const std::vector<float> before(Top->resolvedVertices, Top->resolvedVertices + 3 * Top->GetVCount());
    Stroke(*Brush, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}});
    ASSERT_EQ(Warnings.size(), 1u);
    EXPECT_EQ(Warnings[0], "Please select or create a displacement layer");

    struct Case {
        bool locked, hidden;
        const char* message;
    } cases[] = {{true, false, "The displacement layer 'L1' is locked"},
                 {false, true, "The displacement layer 'L1' is hidden"}};
    TKSN_SculptLayer* layer = AddLayer("L1");
    for (const Case& c : cases) {
        Warnings.clear();
        layer->Unlock();
        layer->Unhide();
        if (c.locked) layer->Lock();
        if (c.hidden) layer->Hide();
        Stroke(*Brush, {{0.5f, 0.5f}, {0.5f, 0.5f}});
        ASSERT_FALSE(Warnings.empty());
        EXPECT_EQ(Warnings.back(), c.message);
    }
    for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(Top->resolvedVertices[i], before[i]) << i;
}

TEST_F(SculptStrokeTest, AStrokeRaisesWhatItCoversAndLeavesTheRestBitForBit)
{
    ASSERT_NE(Top, nullptr);
    TKSN_SculptLayer* layer = AddLayer("L1");
    layer->SetStrength(0.5f);
    const int n = Top->GetVCount();
    const std::vector<float> before(Top->resolvedVertices, Top->resolvedVertices + 3 * n);
    // Two dabs at one point, one at another that overlaps it partly.
    Stroke(*Brush, {{0.45f, 0.5f}, {0.45f, 0.5f}, {0.6f, 0.5f}});

    const float* D = KSN_GetToolProjectHooks().GetSculptLayerDeltas(Mesh, n, false);
    ASSERT_NE(D, nullptr) << "the level got data for the layer";
    const float A = 0.005f * Top->boundsDiagonal;
    int moved = 0;
    for (int v = 0; v < n; ++v) {
        const float x = before[size_t(3 * v)], y = before[size_t(3 * v + 1)];
        const float* R = Top->resolvedVertices + 3 * v;
        if (Outside(x, y, 0.45f, 0.5f, 1e-3f) && Outside(x, y, 0.6f, 0.5f, 1e-3f)) {
            for (int i = 0; i < 3; ++i) ASSERT_EQ(R[i], before[size_t(3 * v + i)]) << v;
            continue;
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(R[i], before[size_t(3 * v + i)] + 0.5f * D[3 * v + i], 1e-6f) << "R = R without the layer + s D";
        // Away from the box edges: k dabs hold it, each moved it A along +z.
        const int k = 2 * Inside(x, y, 0.45f, 0.5f, 1e-3f) + Inside(x, y, 0.6f, 0.5f, 1e-3f);
        const bool nearEdge = !Inside(x, y, 0.45f, 0.5f, 1e-3f) && !Outside(x, y, 0.45f, 0.5f, 1e-3f);
        if (nearEdge || (!Inside(x, y, 0.6f, 0.5f, 1e-3f) && !Outside(x, y, 0.6f, 0.5f, 1e-3f))) continue;
        ++moved;
        EXPECT_NEAR(D[3 * v + 2], float(k) * A, 0.002f * float(k) * A) << v;
        EXPECT_NEAR(D[3 * v], 0.0f, 1e-7f) << "along the normal only";
    }
    EXPECT_GT(moved, 10);
    // The octree's bounds grew with the raised vertices, so later dabs and
    // picks still find them.
    float highest = 0.0f;
    for (int v = 0; v < n; ++v) highest = std::max(highest, Top->resolvedVertices[3 * v + 2]);
    ASSERT_TRUE(Top->octreeRoot);
    EXPECT_GE(Top->octreeRoot->ContentMax[2], highest);
    EXPECT_GT(highest, 0.0f);

    // Alt held: the press and the release (two dabs) sink what they cover.
    const int middle = [&] {
        int best = 0;
        for (int v = 1; v < n; ++v)
            if (std::hypot(before[size_t(3 * v)] - 0.3f, before[size_t(3 * v + 1)] - 0.3f) <
                std::hypot(before[size_t(3 * best)] - 0.3f, before[size_t(3 * best + 1)] - 0.3f))
                best = v;
        return best;
    }();
    OS.SetAltHeld(true);
    Stroke(*Brush, {{0.3f, 0.3f}, {0.3f, 0.3f}});
    OS.SetAltHeld(false);
    EXPECT_NEAR(D[3 * middle + 2], -2.0f * A, 0.004f * A);
}

TEST_F(SculptStrokeTest, TheProjectsBrushTextureScalesTheChange)
{
    ASSERT_NE(Top, nullptr);
    AddLayer("L1");
    const int n = Top->GetVCount();
    // A black brush image (every texel), so the tiling's coordinates do not matter.
    auto* pixels = static_cast<unsigned char*>(QORalloc(4 * 4 * 4));
    for (int i = 0; i < 16; ++i) {
        pixels[4 * i] = pixels[4 * i + 1] = pixels[4 * i + 2] = 0;
        pixels[4 * i + 3] = 255;
    }
    Project->CreateBrushFromData(pixels, 4, 4, 4, nullptr);
    ASSERT_NE(Project->GetCurrentColorizeTextureBrushImage(), nullptr);
    Stroke(*Brush, {{0.5f, 0.5f}, {0.5f, 0.5f}});   // press and release: two dabs
    const float* D = KSN_GetToolProjectHooks().GetSculptLayerDeltas(Mesh, n, false);
    ASSERT_NE(D, nullptr);
    const float A = 0.005f * Top->boundsDiagonal;
    int lowered = 0;
    for (int v = 0; v < n; ++v) {
        ASSERT_LE(D[3 * v + 2], 0.0f) << v;
        if (std::fabs(D[3 * v + 2] + 2.0f * A) < 0.004f * A) ++lowered;
    }
    EXPECT_GT(lowered, 4) << "a black texel reverses the brush's change";
}

TEST_F(SculptStrokeTest, HiddenPolygonsMaskTheBrushAndTheEraserTakesTheLayerAway)
{
    ASSERT_NE(Top, nullptr);
    AddLayer("L1");
    // Hide every base polygon of the left half.
    for (int p = 0; p < Mesh->GetPCount(); ++p)
        if (p % 7 < 4) Mesh->PolygonFlags[p] |= QORPoly_Hidden;
    const int n = Top->GetVCount();
    const std::vector<float> before(Top->resolvedVertices, Top->resolvedVertices + 3 * n);
    Stroke(*Brush, {{0.5f, 0.5f}, {0.5f, 0.5f}});
    const float* D = KSN_GetToolProjectHooks().GetSculptLayerDeltas(Mesh, n, false);
    ASSERT_NE(D, nullptr);
    int raised = 0;
    for (int v = 0; v < n; ++v) {
        const float x = Top->baseVertices[3 * v];
        if (x < 4.0f / 7.0f - 1e-3f) {
            EXPECT_EQ(D[3 * v + 2], 0.0f) << "all of its polygons are hidden";
        } else if (D[3 * v + 2] > 0.0f) {
            ++raised;
        }
    }
    EXPECT_GT(raised, 0);

    TKSN_SculptEraserBrush eraser;
    Stroke(eraser, {{0.5f, 0.5f}, {0.5f, 0.5f}});
    for (int v = 0; v < n; ++v)
        for (int i = 0; i < 3; ++i)
            ASSERT_NEAR(Top->resolvedVertices[3 * v + i], before[size_t(3 * v + i)], 1e-6f) << v;
}

// Alt turns the sculpt brush's amplitude round; the eraser has nothing to
// turn round: a long stroke with Alt held never makes the layer grow (which,
// dab after dab, would run it out to infinity).
TEST_F(SculptStrokeTest, TheEraserWithAltHeldNeverGrowsTheLayer)
{
    ASSERT_NE(Top, nullptr);
    AddLayer("L1");
    const int n = Top->GetVCount();
    Stroke(*Brush, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}});
    const float* D = KSN_GetToolProjectHooks().GetSculptLayerDeltas(Mesh, n, false);
    ASSERT_NE(D, nullptr);
    const std::vector<float> raised(D, D + 3 * n);
    ASSERT_GT(*std::max_element(raised.begin(), raised.end()), 0.0f);

    TKSN_SculptEraserBrush eraser;
    OS.SetAltHeld(true);
    Stroke(eraser, std::vector<std::array<float, 2>>(300, {0.5f, 0.5f}));
    OS.SetAltHeld(false);
    for (int k = 0; k < 3 * n; ++k) {
        ASSERT_TRUE(std::isfinite(D[k])) << k / 3;
        ASSERT_TRUE(std::isfinite(Top->resolvedVertices[k])) << k / 3;
        ASSERT_LE(std::fabs(D[k]), std::fabs(raised[size_t(k)])) << k / 3;
    }
}

TEST_F(SculptStrokeTest, AStrokeIsOneUndoStepThatRestoresLayerPositionsAndNormalsExactly)
{
    ASSERT_NE(Top, nullptr);
    TKSN_SculptLayer* layer = AddLayer("L1");
    const int n = Top->GetVCount(), p = Top->GetPCount();
    auto snapshot = [&] {
        std::vector<float> all(Top->resolvedVertices, Top->resolvedVertices + 3 * n);
        all.insert(all.end(), Top->vertexNormals, Top->vertexNormals + 3 * n);
        all.insert(all.end(), Top->polygonNormals, Top->polygonNormals + 3 * p);
        return all;
    };
    // A first stroke makes the layer's data; the second changes it.
    Stroke(*Brush, {{0.3f, 0.3f}, {0.32f, 0.3f}});
    const float* D = KSN_GetToolProjectHooks().GetSculptLayerDeltas(Mesh, n, false);
    ASSERT_NE(D, nullptr);
    const std::vector<float> d1(D, D + 3 * n);
    const std::vector<float> s1 = snapshot();
    ++App->frameCounter;   // strokes come in different frames
    Stroke(*Brush, {{0.5f, 0.5f}, {0.55f, 0.5f}, {0.6f, 0.52f}});
    const std::vector<float> d2(D, D + 3 * n);
    const std::vector<float> s2 = snapshot();
    ASSERT_NE(d1, d2);

    Project->Undo();
    ASSERT_EQ(Mesh->GetSubD_MaxLevel(), Top);
    ASSERT_EQ(KSN_GetToolProjectHooks().GetSculptLayerDeltas(Mesh, n, false), D);
    EXPECT_TRUE(std::equal(d1.begin(), d1.end(), D)) << "one undo takes the whole stroke back";
    EXPECT_EQ(snapshot(), s1);
    Project->Redo();
    EXPECT_TRUE(std::equal(d2.begin(), d2.end(), D));
    EXPECT_EQ(snapshot(), s2);
    Project->Undo();
    Project->Undo();
    for (int i = 0; i < 3 * n; ++i) ASSERT_EQ(D[i], 0.0f) << "new data comes back as zeros";
    (void)layer;
}

// The layer's map on the mesh as a project file can leave it: made for a
// level of `count` vertices, with data (zeros) or, when the file's blob was
// damaged, with none.
TKSN_VertexMap* AttachMap(TKSN_SculptLayer* layer, TKSN_Mesh* mesh, int count, bool withData)
{
    auto* map = new TKSN_VertexMap;
    if (withData)
        map->SetCount(count, 3);
    else
        map->Count = count, map->Dim = 3;
    TKSN_LayerDataSet* set = mesh->LayerDataSet;
    map->SetOwner(set);
    layer->AddLayerDataSet(set->GetID());
    layer->AddLayerDataForSet(set, map);
    return map;
}

// A map a damaged file left without data holds no sculpt: the stroke gives
// it data and sculpts, and its undo gives back zeros. A map made for a level
// of another vertex count keeps its data, the stroke moves nothing, and the
// user is told why, once for all the dabs.
TEST_F(SculptStrokeTest, ALayerWithoutDataTakesTheStrokeAndOneForAnotherLevelSaysWhyItDoesNot)
{
    ASSERT_NE(Top, nullptr);
    const int n = Top->GetVCount();
    TKSN_SculptLayer* layer = AddLayer("L1");
    TKSN_VertexMap* map = AttachMap(layer, Mesh, n, false);
    ASSERT_FALSE(map->HasData());
    Stroke(*Brush, {{0.45f, 0.5f}, {0.5f, 0.5f}, {0.55f, 0.52f}});
    ASSERT_TRUE(map->HasData());
    EXPECT_TRUE(std::any_of(map->Data, map->Data + 3 * n, [](float d) { return d != 0.0f; }));
    EXPECT_TRUE(Warnings.empty()) << Warnings.front();
    Project->Undo();
    EXPECT_TRUE(std::all_of(map->Data, map->Data + 3 * n, [](float d) { return d == 0.0f; }));

    Mesh->LayerDataSet->DeleteLayerData(layer->GetID());
    map = AttachMap(layer, Mesh, n + 1, true);
    map->Data[0] = 0.25f;
    const std::vector<float> data(map->Data, map->Data + 3 * (n + 1));
    const std::vector<float> before(Top->resolvedVertices, Top->resolvedVertices + 3 * n);
    Warnings.clear();
    Stroke(*Brush, {{0.45f, 0.5f}, {0.5f, 0.5f}, {0.55f, 0.52f}});
    EXPECT_TRUE(std::equal(data.begin(), data.end(), map->Data)) << "the other level's sculpt is kept";
    EXPECT_TRUE(std::equal(before.begin(), before.end(), Top->resolvedVertices)) << "nothing moved";
    ASSERT_EQ(Warnings.size(), 1u);
    EXPECT_EQ(Warnings[0].rfind("The sculpt layer 'L1' holds the sculpt of", 0), 0u) << Warnings[0];
    EXPECT_NE(Warnings[0].find("level of " + std::to_string(n + 1) + " vertices; the highest level has " +
                               std::to_string(n) + " now."),
              std::string::npos)
        << Warnings[0];
}

// A model edit drops the levels but keeps the layer's map, which may then
// hold as many entries as the edited mesh has vertices (a whole ball
// subdivided once has as many as its first level had). Those entries belong
// to the level's vertices, and nothing resolves them onto the mesh: a dab
// there would be taken away by the mesh's next resolve, without a step.
TEST_F(SculptStrokeTest, AMeshWithoutLevelsIsNotSculptedThoughTheLayersMapHasItsVertexCount)
{
    AddLayer("L1");
    Mesh->DestroyAllSubDs();
    ASSERT_EQ(Mesh->GetSubD_MaxLevel(), nullptr);
    const int n = Mesh->GetVCount();
    const float* D = KSN_GetToolProjectHooks().GetSculptLayerDeltas(Mesh, n, true);
    ASSERT_NE(D, nullptr);
    Mesh->OwnerObject->ResolveVertices(true);
    const std::vector<float> before(Mesh->resolvedVertices, Mesh->resolvedVertices + 3 * n);
    const TKSN_Undo_Node* newest = Project->UndoList ? Project->UndoList->GetLast() : nullptr;

    Stroke(*Brush, {{0.45f, 0.5f}, {0.5f, 0.5f}, {0.55f, 0.52f}});

    EXPECT_EQ(Project->UndoList ? Project->UndoList->GetLast() : nullptr, newest) << "no undo step";
    EXPECT_TRUE(std::all_of(D, D + 3 * n, [](float d) { return d == 0.0f; })) << "the map is untouched";
    EXPECT_TRUE(std::equal(before.begin(), before.end(), Mesh->resolvedVertices)) << "nothing moved";
    Mesh->OwnerObject->ResolveVertices(true);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), Mesh->resolvedVertices)) << "a resolve gives the same";
}

TEST_F(SculptStrokeTest, WithSymmetryEveryVertexStaysItsPartnersMirrorImage)
{
    ASSERT_NE(Top, nullptr);
    AddLayer("L1");
    UseSymmetryAboutTheMiddle();
    const int n = Top->GetVCount();
    // The working side is below the plane, as for the deformers, and above
    // it with the sides traded: strokes on it (across the plane, partly over
    // it, and once on the working side only) reach the other side mirrored;
    // the same strokes on the other side change nothing.
    for (const bool flipped : {false, true}) {
        SCOPED_TRACE(flipped ? "sides traded" : "the default sides");
        Project->FlipSymmetry = flipped;
        // x on the working side for x above 0.5.
        auto side = [flipped](float x) { return flipped ? x : 1.0f - x; };
        const float* layer = KSN_GetToolProjectHooks().GetSculptLayerDeltas(Mesh, n, false);
        const std::vector<float> fromBefore = layer ? std::vector<float>(layer, layer + 3 * n)
                                                    : std::vector<float>(size_t(3 * n), 0.0f);
        Stroke(*Brush, {{side(0.15f), 0.5f}, {side(0.12f), 0.45f}, {side(0.1f), 0.6f}});
        const float* ignored = KSN_GetToolProjectHooks().GetSculptLayerDeltas(Mesh, n, false);
        ASSERT_NE(ignored, nullptr);
        EXPECT_TRUE(std::equal(fromBefore.begin(), fromBefore.end(), ignored)) << "the ignored side's stroke";
        Stroke(*Brush, {{side(0.55f), 0.5f}, {side(0.62f), 0.45f}, {side(0.7f), 0.6f}});
        TKSN_SculptSmoothBrush smooth;
        Stroke(smooth, {{side(0.52f), 0.5f}, {side(0.6f), 0.5f}});
        const float* D = KSN_GetToolProjectHooks().GetSculptLayerDeltas(Mesh, n, false);
        ASSERT_NE(D, nullptr);
        const int32_t* partners = Top->vertexPartners[0];
        ASSERT_NE(partners, nullptr);
        int mirrored = 0, raised[2] = {0, 0};
        for (int v = 0; v < n; ++v) {
            const int p = partners[v];
            if (D[3 * v + 2] != fromBefore[size_t(3 * v + 2)]) ++raised[Top->baseVertices[3 * v] > 0.5f];
            if (p < 0 || p == v) continue;
            ++mirrored;
            const float* a = Top->resolvedVertices + 3 * v;
            const float* b = Top->resolvedVertices + 3 * p;
            EXPECT_NEAR(a[0] - 0.5f, 0.5f - b[0], 1e-6f) << v;
            EXPECT_NEAR(a[1], b[1], 1e-6f) << v;
            EXPECT_NEAR(a[2], b[2], 1e-6f) << v;
            EXPECT_NEAR(D[3 * v], -D[3 * p], 1e-6f) << v;
        }
        EXPECT_GT(mirrored, n / 3) << "map A pairs the positive side";
        EXPECT_GT(raised[0], 10) << "below the plane";
        EXPECT_GT(raised[1], 10) << "above the plane";
    }
    Project->FlipSymmetry = false;
}

// The mirror side masked (hidden or locked) while the working side is
// sculpted: the masked vertices keep their layer and position, whatever
// their partners do.
TEST_F(SculptStrokeTest, WithSymmetryTheMirrorImageOfAStrokeLeavesMaskedVerticesAlone)
{
    ASSERT_NE(Top, nullptr);
    AddLayer("L1");
    UseSymmetryAboutTheMiddle();
    // The sides traded: the working side lies above the plane.
    Project->FlipSymmetry = true;
    const int n = Top->GetVCount();
    for (uint32_t mask : {uint32_t(QORPoly_Hidden), uint32_t(QORPoly_Locked)}) {
        SCOPED_TRACE(mask == QORPoly_Hidden ? "hidden" : "locked");
        // The base polygons of the three left columns, x < 3/7.
        for (int p = 0; p < Mesh->GetPCount(); ++p) {
            Mesh->PolygonFlags[p] &= ~uint32_t(QORPoly_Hidden | QORPoly_Locked);
            if (p % 7 < 3) Mesh->PolygonFlags[p] |= mask;
        }
        const float* layer = KSN_GetToolProjectHooks().GetSculptLayerDeltas(Mesh, n, false);
        const std::vector<float> deltasBefore = layer ? std::vector<float>(layer, layer + 3 * n)
                                                      : std::vector<float>(size_t(3 * n), 0.0f);
        const std::vector<float> before(Top->resolvedVertices, Top->resolvedVertices + 3 * n);
        // The brush covers 0.5..0.7; its mirror image 0.3..0.5 reaches into the masked columns.
        Stroke(*Brush, {{0.6f, 0.5f}, {0.6f, 0.5f}});
        const float* D = KSN_GetToolProjectHooks().GetSculptLayerDeltas(Mesh, n, false);
        ASSERT_NE(D, nullptr);
        int masked = 0, raised = 0;
        for (int v = 0; v < n; ++v) {
            const float x = Top->baseVertices[3 * v], y = Top->baseVertices[3 * v + 1];
            if (x > 0.5f && D[3 * v + 2] != deltasBefore[size_t(3 * v + 2)]) ++raised;
            if (x >= 3.0f / 7.0f - 1e-3f) continue;
            // Its mirror image lies well inside the brush.
            if (std::fabs(1.0f - x - 0.6f) < 0.05f && std::fabs(y - 0.5f) < 0.05f) ++masked;
            for (int i = 0; i < 3; ++i) {
                ASSERT_EQ(D[3 * v + i], deltasBefore[size_t(3 * v + i)]) << v;
                ASSERT_EQ(Top->resolvedVertices[3 * v + i], before[size_t(3 * v + i)]) << v;
            }
        }
        EXPECT_GT(masked, 0) << "the stroke's mirror image reaches masked vertices";
        EXPECT_GT(raised, 0) << "the working side is sculpted";
    }
    Project->UseSymmetry = false;
    Project->FlipSymmetry = false;
}

// The grid's square as two halves that share no vertex, their facing columns
// a hair either side of the plane x = 0.5 (as a mirrored model left unwelded
// at its seam): well inside the dab's plane tolerance, yet each column lies
// on one side only, so the symmetry pairs the two columns with each other.
// The sculpted level is the fan, whose vertices are the mesh's own (a
// smoothed level would pull the open seam apart).
class SculptUnweldedSeamTest : public SculptStrokeTest {
protected:
    static constexpr float kGap = 1.0f / 262144.0f;
    void SetUp() override
    {
        SculptStrokeTest::SetUp();
        Mesh->DestroyAllSubDs();
        CreateSubDsForMesh(Mesh, 0);
        Top = Mesh->GetSubD_MaxLevel();
    }
    std::unique_ptr<TKSN_Mesh> MakeBaseMesh() override
    {
        constexpr int rows = 8, columns = 4;   // quads of each half
        std::vector<std::array<float, 3>> positions;
        std::vector<std::array<float, 2>> uvs;
        std::vector<SubDTest::TPoly> polygons;
        for (int half = 0; half < 2; ++half) {
            const int first = int(positions.size());
            const float x0 = half ? 0.5f + kGap : 0.0f, width = 0.5f - kGap;
            for (int y = 0; y <= rows; ++y)
                for (int x = 0; x <= columns; ++x) {
                    positions.push_back({x0 + width * float(x) / columns, float(y) / rows, 0.0f});
                    uvs.push_back({positions.back()[0], positions.back()[1]});
                }
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < columns; ++x) {
                    const int v = first + y * (columns + 1) + x;
                    polygons.push_back({{v, v + 1, v + columns + 2, v + columns + 1}, {}});
                }
        }
        return SubDTest::MakeMesh(positions, uvs, polygons);
    }
    // The top level's vertex nearest to (x, y).
    int VertexAt(float x, float y) const
    {
        int best = 0;
        for (int v = 1; v < Top->GetVCount(); ++v)
            if (std::hypot(Top->baseVertices[3 * v] - x, Top->baseVertices[3 * v + 1] - y) <
                std::hypot(Top->baseVertices[3 * best] - x, Top->baseVertices[3 * best + 1] - y))
                best = v;
        return best;
    }
};

TEST_F(SculptUnweldedSeamTest, WithSymmetryNoVertexIsListedTwiceAndTheListKeepsToItsCapacity)
{
    ASSERT_NE(Top, nullptr);
    AddLayer("L1");
    UseSymmetryAboutTheMiddle();
    const int n = Top->GetVCount();
    const int left = VertexAt(0.5f - kGap, 0.5f), right = VertexAt(0.5f + kGap, 0.5f);
    ASSERT_NE(left, right);
    // The lists sized afresh for this mesh alone: the vertex count is all they hold.
    CleanAffectedLists();
    struct Case {
        const char* why;
        float size;
        bool flipped;
        bool wholeMesh;
    } cases[] = {
        {"a dab on the seam", 0.1f, false, false},
        {"a dab on the seam, the other side worked on", 0.1f, true, false},
        {"a dab over the whole mesh", 1.0f, false, true},
        {"a dab over the whole mesh, the other side worked on", 1.0f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Project->FlipSymmetry = c.flipped;
        SelectionBrushSize = c.size;
        ++App->frameCounter;
        Stroke(*Brush, {{0.5f, 0.5f}, {0.5f, 0.5f}});
        const int32_t* partners = Top->vertexPartners[c.flipped ? 1 : 0];
        ASSERT_NE(partners, nullptr);
        ASSERT_EQ(partners[c.flipped ? left : right], c.flipped ? right : left) << "the seam's columns are paired";
        ASSERT_EQ(gAffectedVertexCapacity, n);
        EXPECT_LE(gAffectedVertexCount, gAffectedVertexCapacity);
        std::vector<int> listed(size_t(n), 0);
        for (int k = 0; k < std::min(gAffectedVertexCount, gAffectedVertexCapacity); ++k)
            ++listed[size_t(gAffectedVertices[k].Vertex)];
        EXPECT_EQ(listed[size_t(left)], 1);
        EXPECT_EQ(listed[size_t(right)], 1);
        EXPECT_EQ(*std::max_element(listed.begin(), listed.end()), 1);
        if (c.wholeMesh) {
            EXPECT_EQ(gAffectedVertexCount, n) << "the working side and its mirror image, once each";
        }
    }
}

TEST_F(SculptStrokeTest, MovedVerticesGetTheirNormalsAndTheirLeavesHoldThemAndTheirPolygonsNormals)
{
    ASSERT_NE(Top, nullptr);
    AddLayer("L1");
    Mesh->symmetryAxis = 0;
    Mesh->symmetryOffset = 0.5f;
    SelectionBrushSize = 0.2f;
    TThreadCruncher* saved = ThreadCruncher;
    TThreadCruncher pool(8);
    ThreadCruncher = &pool;
    // Without symmetry the search's leaves grow on the pool; with it the
    // partners' leaves are looked up one by one.
    for (bool symmetry : {false, true}) {
        SCOPED_TRACE(symmetry ? "symmetry" : "no symmetry");
        Project->UseSymmetry = symmetry;
        const int n = Top->GetVCount();
        const std::vector<float> before(Top->resolvedVertices, Top->resolvedVertices + 3 * n);
        // Dabs at one point (on the side symmetry works on): a vertex moves
        // only while listed, so its leaf has seen its polygons' latest
        // normals (a later dab elsewhere may turn them again, growing only
        // the leaves of what it lists).
        Stroke(*Brush, {{0.45f, 0.5f}, {0.45f, 0.5f}, {0.45f, 0.5f}});
        ++App->frameCounter;
        int moved = 0;
        for (TQOROctreeNode<int>* leaf : Top->GetBottomLevelOctreeNodeList())
            for (int k = leaf->VertexBegin; k < leaf->VertexEnd; ++k) {
                const int v = Top->visibleVertices[k];
                const float* R = Top->resolvedVertices + 3 * v;
                if (std::equal(R, R + 3, before.begin() + 3 * v)) continue;
                ++moved;
                for (int i = 0; i < 3; ++i) {
                    ASSERT_GE(R[i], leaf->ContentMin[i]) << v;
                    ASSERT_LE(R[i], leaf->ContentMax[i]) << v;
                }
                const int* row = Top->vertexPolygons[v];
                for (int j = 1; j <= row[0]; ++j)
                    for (int i = 0; i < 3; ++i) {
                        ASSERT_GE(Top->polygonNormals[3 * row[j] + i], leaf->NormalMin[i]) << v;
                        ASSERT_LE(Top->polygonNormals[3 * row[j] + i], leaf->NormalMax[i]) << v;
                    }
            }
        EXPECT_GT(moved, 20);
        // The moved vertices' normals are those of the plain normal pass.
        std::vector<TKSN_AffectedVertex> list;
        for (int v = 0; v < n; ++v)
            if (!std::equal(Top->resolvedVertices + 3 * v, Top->resolvedVertices + 3 * v + 3, before.begin() + 3 * v))
                list.push_back({v, 1.0f});
        const std::vector<float> normals(Top->vertexNormals, Top->vertexNormals + 3 * n);
        KSN_RecalculateNormalsAfterSculpt(Top, list.data(), int(list.size()), nullptr, 0);
        for (const TKSN_AffectedVertex& e : list)
            for (int i = 0; i < 3; ++i)
                ASSERT_EQ(Top->vertexNormals[3 * e.Vertex + i], normals[size_t(3 * e.Vertex + i)]) << e.Vertex;
    }
    ThreadCruncher = saved;
    Project->UseSymmetry = false;
}

TEST_F(SculptStrokeTest, OneSlotAndEightSlotsGiveTheSameStroke)
{
    ASSERT_NE(Top, nullptr);
    UseFinerLevel();
    ASSERT_NE(Top, nullptr);
    ASSERT_GT(Top->GetVCount(), 3000);
    Mesh->ValidateAllInOSpace(false);   // the level's first bake, before either run
    AddLayer("L1");
    Brush->PostSmooth = 0.5f;
    SelectionBrushSize = 0.3f;
    const int n = Top->GetVCount();
    const std::vector<std::array<float, 2>> path = {{0.4f, 0.4f}, {0.5f, 0.45f}, {0.6f, 0.55f}, {0.62f, 0.6f}};

    TThreadCruncher* saved = ThreadCruncher;
    ThreadCruncher = nullptr;   // every range on this thread
    Stroke(*Brush, path);
    TKSN_SculptSmoothBrush smooth;
    Stroke(smooth, path);
    const float* D = KSN_GetToolProjectHooks().GetSculptLayerDeltas(Mesh, n, false);
    ASSERT_NE(D, nullptr);
    const std::vector<float> serialD(D, D + 3 * n);
    const std::vector<float> serialR(Top->resolvedVertices, Top->resolvedVertices + 3 * n);
    ++App->frameCounter;
    Project->Undo();
    ++App->frameCounter;
    Project->Undo();

    ASSERT_TRUE(std::all_of(D, D + 3 * n, [](float x) { return x == 0.0f; })) << "back to the start";
    FlatView();
    TThreadCruncher pool(8);
    ThreadCruncher = &pool;
    Stroke(*Brush, path);
    Stroke(smooth, path);
    ThreadCruncher = saved;
    int changed = 0;
    for (int i = 0; i < 3 * n; ++i) {
        ASSERT_NEAR(D[i], serialD[size_t(i)], 1e-6f) << i;
        ASSERT_NEAR(Top->resolvedVertices[i], serialR[size_t(i)], 1e-6f) << i;
        if (serialD[size_t(i)] != 0.0f) ++changed;
    }
    EXPECT_GT(changed, 1000);
}

// A dab whose kind reads no neighbours, without symmetry, runs the layer,
// the polygon normals and the leaves in one hand-out of the pool: the same
// bytes as the layer pass followed by the normal and bounds pass, on one
// slot and on eight, for lists long enough to be split and for short ones.
TEST_F(SculptStrokeTest, TheOneHandOutDabGivesTheBytesOfTheSeparatePasses)
{
    ASSERT_NE(Top, nullptr);
    UseFinerLevel();
    ASSERT_NE(Top, nullptr);
    const int n = Top->GetVCount(), polygons = Top->GetPCount();
    const std::vector<float> R0(Top->resolvedVertices, Top->resolvedVertices + 3 * n);
    const std::vector<float> N0(Top->vertexNormals, Top->vertexNormals + 3 * n);
    const std::vector<float> P0(Top->polygonNormals, Top->polygonNormals + 3 * polygons);
    struct Result {
        std::vector<float> D, R, N, P;
        int Listed = 0;
    };
    // Three dabs from the undisturbed level; fused or not, on slots (0: none).
    auto run = [&](bool fused, int slots, float size, eKSN_SculptKind kind) {
        TThreadCruncher* saved = ThreadCruncher;
        std::unique_ptr<TThreadCruncher> pool;
        if (slots > 0) pool = std::make_unique<TThreadCruncher>(slots);
        ThreadCruncher = pool.get();
        std::copy(R0.begin(), R0.end(), Top->resolvedVertices);
        std::copy(N0.begin(), N0.end(), Top->vertexNormals);
        std::copy(P0.begin(), P0.end(), Top->polygonNormals);
        Result out;
        out.D.assign(size_t(3 * n), 0.0f);
        SelectionBrushSize = size;
        TKSN_SculptBrush brush;
        brush.PostSmooth = 0.0f;
        for (int i = 0; i < 3; ++i) {
            PrepareAffectedList(Top);
            brush.GenerateAffectedLists(Top, View, 0.45f + 0.05f * float(i), 0.5f);
            out.Listed = std::max(out.Listed, gAffectedVertexCount);
            TKSN_SculptDab dab;
            dab.Kind = kind;
            dab.Amplitude = kind == eKSN_SculptKind::Eraser ? 1.0f : 0.01f;
            dab.Strength = 0.7f;
            dab.LayerStrength = 0.8f;
            std::copy(brush.NormalSum, brush.NormalSum + 3, dab.Normal);
            if (fused) {
                EXPECT_TRUE(brush.ApplyDabWithNormalsAndBounds(Top, out.D.data(), dab));
            } else {
                KSN_ApplySculptDab(Top, out.D.data(), gAffectedVertices, gAffectedVertexCount, dab);
                brush.RecalculateNormalsAndBounds(Top);
            }
        }
        ThreadCruncher = saved;
        out.R.assign(Top->resolvedVertices, Top->resolvedVertices + 3 * n);
        out.N.assign(Top->vertexNormals, Top->vertexNormals + 3 * n);
        out.P.assign(Top->polygonNormals, Top->polygonNormals + 3 * polygons);
        return out;
    };
    auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
    };
    for (const float size : {0.5f, 0.05f})
        for (const eKSN_SculptKind kind : {eKSN_SculptKind::Sculpt, eKSN_SculptKind::Eraser}) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", kind " << int(kind));
            const Result reference = run(false, 0, size, kind);
            EXPECT_GT(reference.Listed, size > 0.1f ? 2000 : 10);
            for (const int slots : {0, 1, 8}) {
                SCOPED_TRACE(testing::Message() << slots << " slots");
                const Result fused = run(true, slots, size, kind);
                EXPECT_TRUE(same(fused.D, reference.D));
                EXPECT_TRUE(same(fused.R, reference.R));
                EXPECT_TRUE(same(fused.N, reference.N));
                EXPECT_TRUE(same(fused.P, reference.P));
            }
        }
}

// A 64 x 64 map of grey 200 on the first material's "Displacement" channel,
// whose strength is 0.3.
std::unique_ptr<TQORMaterialMapSource> BindDisplacementMap(TKSN_Mesh* mesh, TQORMaterial*& material)
{
    material = SubDTest::Material(*mesh, 0);
    material->CacheChannels();
    auto map = SubDTest::BindMap(*mesh, material->DisplacementChannel, 64, 200);
    material->DisplacementChannel->Strength = 0.3f;
    return map;
}

TEST_F(SculptStrokeTest, KeyBBakesTheSculptIntoTheDisplacementMapAsOneUndoStep)
{
    ASSERT_NE(Top, nullptr);
    TBoxRecorder boxes;
    OS.SetDialogProvider(&boxes);
    TQORMaterial* material = nullptr;
    auto map = BindDisplacementMap(Mesh, material);
    AddLayer("L1");
    Stroke(*Brush, {{0.5f, 0.5f}, {0.5f, 0.5f}});
    ++App->frameCounter;

    Brush->OnKeyPress(Mesh, 'b');
    ASSERT_FALSE(boxes.Boxes.empty());
    EXPECT_EQ(boxes.Boxes.front(), "Baking displacement map(s)");
    const unsigned char* pixels = map->GetPixels();
    EXPECT_GT(pixels[(32 * 64 + 32) * 3], 200) << "the raised middle is bright";
    EXPECT_EQ(pixels[0], 200) << "far outside the island";
    EXPECT_NE(material->DisplacementChannel->Strength, 0.3f);

    Project->Undo();
    pixels = map->GetPixels();
    for (int i = 0; i < 64 * 64 * 3; ++i) ASSERT_EQ(pixels[i], 200) << i;
    material = SubDTest::Material(*Mesh, 0);
    material->CacheChannels();
    EXPECT_FLOAT_EQ(material->DisplacementChannel->Strength, 0.3f);
    OS.SetDialogProvider(&Provider);
}

// With map layers the bake writes the current layer's image and opens its
// mask where it writes (it wrote the composite, which the layers make again);
// a locked or hidden current layer is refused as the brushes refuse it:
// nothing changes, no step is made, and the user is told.
TEST_F(SculptStrokeTest, KeyBBakesIntoTheCurrentMapLayerAndRefusesALockedOrHiddenOne)
{
    ASSERT_NE(Top, nullptr);
    TBoxRecorder boxes;
    OS.SetDialogProvider(&boxes);
    TQORMaterial* material = nullptr;
    auto map = BindDisplacementMap(Mesh, material);
    map->SetLayerTopGroup(Project->MapLayers);
    TKSN_LayerDefinition* mapLayer = Project->MapLayers->CreateNewLayer();
    ASSERT_NE(mapLayer, nullptr);
    mapLayer->SetName("%s", "Detail map");
    Project->MapLayers->GetRootLayerGroup()->SetCurrentLayer(mapLayer);
    AddLayer("L1");
    Stroke(*Brush, {{0.5f, 0.5f}, {0.5f, 0.5f}});
    ++App->frameCounter;
    const TKSN_Undo_Node* newest = Project->UndoList ? Project->UndoList->GetLast() : nullptr;

    const struct {
        bool Locked;
        const char* Said;
    } refusals[] = {{true, "The image map layer 'Detail map' is locked"},
                    {false, "The image map layer 'Detail map' is hidden"}};
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.Said);
        mapLayer->Unlock();
        mapLayer->Unhide();
        c.Locked ? mapLayer->Lock() : mapLayer->Hide();
        Warnings.clear();
        Brush->OnKeyPress(Mesh, 'b');
        EXPECT_EQ(Warnings, std::vector<std::string>{c.Said});
        EXPECT_EQ(map->GetMapLayer(mapLayer, false), nullptr) << "no image was made for the layer";
        EXPECT_FLOAT_EQ(material->DisplacementChannel->Strength, 0.3f);
        EXPECT_EQ(Project->UndoList ? Project->UndoList->GetLast() : nullptr, newest) << "no step";
    }

    mapLayer->Unlock();
    mapLayer->Unhide();
    Warnings.clear();
    Brush->OnKeyPress(Mesh, 'b');
    EXPECT_TRUE(Warnings.empty());
    TQORMaterialMapSource* image = map->GetMapLayer(mapLayer, false);
    ASSERT_NE(image, nullptr);
    const int middle = 32 * 64 + 32;
    EXPECT_GT(image->GetPixels()[middle * 3], 200) << "the raised middle is bright in the layer";
    EXPECT_EQ(image->GetAlphaMaskPixels()[middle], 255);
    EXPECT_EQ(image->GetAlphaMaskPixels()[0], 0) << "far outside the island the layer stays clear";
    EXPECT_GT(map->GetResolvedPixels()[middle * 3], 200) << "and the composite shows it";
    EXPECT_NE(material->DisplacementChannel->Strength, 0.3f);

    Project->Undo();
    image = map->GetMapLayer(mapLayer, false);
    ASSERT_NE(image, nullptr);
    const unsigned char* mask = image->GetAlphaMaskPixels();
    EXPECT_TRUE(std::all_of(mask, mask + 64 * 64, [](unsigned char m) { return m == 0; })) << "Undo clears the layer";
    EXPECT_FLOAT_EQ(SubDTest::Material(*Mesh, 0)->DisplacementChannel->Strength, 0.3f);
    OS.SetDialogProvider(&Provider);
}

TEST_F(SculptStrokeTest, KeysSwitchTheBlendModeAndTheSnapFlag)
{
    TBoxRecorder boxes;
    OS.SetDialogProvider(&boxes);
    Brush->OnKeyPress(Mesh, 'm');
    EXPECT_EQ(SculptBlendMode, 1) << "mode 2 gives mode 1";
    Brush->OnKeyPress(Mesh, 'm');
    EXPECT_EQ(SculptBlendMode, 2);
    const bool snap = SculptSnapToNormals;
    Brush->OnKeyPress(Mesh, 'n');
    EXPECT_NE(SculptSnapToNormals, snap);
    Brush->OnKeyPress(Mesh, 'n');
    EXPECT_EQ(SculptSnapToNormals, snap);
    OS.SetDialogProvider(&Provider);
}

} // namespace
