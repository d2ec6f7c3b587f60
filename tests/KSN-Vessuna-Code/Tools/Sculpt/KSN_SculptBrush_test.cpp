// The sculpt kinds' layer update on small fixtures, and the dab through the
// project: its layer checks and a stroke on a subdivided grid.
#include "KSN_SculptBrush.h"
#include "KSN_Mesh.h"

#include "../../Scene/KSN_SubDTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Calls KSN_ApplySculptDab directly on a bare mesh, with no project, view or brush. Mesh, D and
// List stand in for what a stroke would supply, so a test can set each one by hand. Mesh and D
// belong together: D holds the displacement already applied to the mesh's resolved positions, so a
// test that swaps in a fresh grid must also zero D.
class SculptDabTest : public ::testing::Test {
protected:
    static constexpr int N = 7, Side = N + 1;
    std::unique_ptr<TKSN_Mesh> Mesh = SubDTest::MakeFlatGrid(N);
    // Three floats for each of the 64 vertices, with x, y and z of vertex v starting at 3 * v.
    // This is the same layout as the mesh's position arrays.
    std::vector<float> D = std::vector<float>(size_t(Side * Side * 3), 0.0f);
    std::vector<TKSN_AffectedVertex> List;

    // Vertices are numbered row by row with x running fastest, so V(3, 3) is 3 * 8 + 3 = 27.
    static int V(int x, int y) { return y * Side + x; }
    // Points into the current Mesh, so the pointer must not be kept once a test replaces the grid.
    float* R(int v) { return Mesh->resolvedVertices + 3 * v; }
    void ListInterior(float weight = 1.0f)
    {
        List.clear();
        // Both loops run from 1 to 6, which lists 36 of the 64 vertices. The border stays out, so
        // each listed vertex has four quads around it and there are unlisted vertices left to
        // check.
        for (int y = 1; y < N; ++y)
            for (int x = 1; x < N; ++x) List.push_back({V(x, y), weight});
    }
    void Dab(const TKSN_SculptDab& dab) { KSN_ApplySculptDab(Mesh.get(), D.data(), List.data(), int(List.size()), dab); }
    // Post-smoothing is switched off so that the expected numbers come from the kind alone. The
    // direction is +z, across the flat grid, so a sculpted change shows in z only.
    static TKSN_SculptDab Make(eKSN_SculptKind kind, float amplitude, int blend = 1)
    {
        TKSN_SculptDab dab;
        dab.Kind = kind;
        dab.Amplitude = amplitude;
        dab.Normal[2] = 1.0f;
        dab.PostSmooth = 0.0f;
        dab.BlendType = blend;
        return dab;
    }
};

TEST_F(SculptDabTest, SculptMovesAlongTheNormalByTheBlendType)
{
    // Brush textures (RGBA): one texel each, or black and white side by side,
    // the grid's left half on the black texel's centre, its right half on the white's.
    const unsigned char black[4] = {0, 0, 0, 255}, white[4] = {255, 255, 255, 255};
    // The grey texel has 0 in its third channel, yet its expected factor is (2 * 128 + 128) * 2 /
    // 765 - 1 = 0.0039: the first two channels carry the whole weight of 3. The clear texel is
    // black with alpha 0 as well.
    const unsigned char grey[4] = {128, 128, 0, 255}, clear[4] = {0, 0, 0, 0};
    const unsigned char halves[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    struct Case {
        const char* why;
        float amplitude;
        int blend, dabs;
        float expected;   // z of every listed vertex, in amplitudes of 0.01
        const unsigned char* texture = nullptr;
        int textureWidth = 1;
        float expectedRight = 0.0f;   // with the two-texel texture: right of the middle
    } cases[] = {
        {"one dab", 0.01f, 1, 1, 1.0f},
        {"Alt: negative amplitude", -0.01f, 1, 1, -1.0f},
        {"type 1 adds up", 0.01f, 1, 2, 2.0f},
        {"type 0 moves toward the target once", 0.01f, 0, 2, 1.0f},
        {"a black texture texel reverses", 0.01f, 1, 1, -1.0f, black},
        {"a white texel keeps the change", 0.01f, 1, 1, 1.0f, white},
        {"mid grey nearly cancels it", 0.01f, 1, 1, (2 * 128 + 128) * 2 / 765.0f - 1.0f, grey},
        {"alpha 0 reverses like black", 0.01f, 1, 1, -1.0f, clear},
        {"type 0 reverses toward the reversed target", 0.01f, 0, 1, -1.0f, black},
        {"each vertex takes its own texel", 0.01f, 1, 1, -1.0f, halves, 2, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Changes add up in both the mesh and the layer, so each case starts from a flat grid and
        // a zeroed D. Resetting only one of them would break the match between the two.
        Mesh = SubDTest::MakeFlatGrid(N);
        std::fill(D.begin(), D.end(), 0.0f);
        ListInterior();
        TKSN_SculptDab dab = Make(eKSN_SculptKind::Sculpt, c.amplitude, c.blend);
        if (c.texture) {
            dab.Texture = c.texture;
            dab.TextureWidth = c.textureWidth;
            dab.TextureHeight = 1;
            // With two texels the centres lie at (0 + 0.5) / 2 = 0.25 and (1 + 0.5) / 2 = 0.75, so
            // no blending enters the result. The columns nearest the middle are at 3/7 and 4/7, so
            // no vertex falls on the 0.5 split. One-texel images give the same texel at either
            // coordinate.
            dab.TextureCoordinates = [](int, const float* base, float* uv) {
                uv[0] = base[0] > 0.5f ? 0.75f : 0.25f;
                uv[1] = 0.5f;
            };
        }
        for (int i = 0; i < c.dabs; ++i) Dab(dab);
        for (const TKSN_AffectedVertex& e : List) {
            const bool right = c.textureWidth == 2 && Mesh->baseVertices[3 * e.Vertex] > 0.5f;
            const float expected = right ? c.expectedRight : c.expected;
            // Position and layer are held to the same value because the dab's layer strength is
            // left at its default. The case with two dabs of type 1 expects 0.02 in both, while
            // type 0 stays at 0.01 after its second dab.
            EXPECT_NEAR(R(e.Vertex)[2], 0.01f * expected, 1e-7f) << e.Vertex;
            EXPECT_NEAR(D[size_t(3 * e.Vertex + 2)], 0.01f * expected, 1e-7f) << e.Vertex;
        }
        EXPECT_EQ(R(V(0, 0))[2], 0.0f) << "unlisted vertices stay";
        EXPECT_EQ(D[2], 0.0f);
    }
}

TEST_F(SculptDabTest, LayerStrengthScalesThePositionButNotTheDelta)
{
    // Traced through: amplitude 0.02 times weight 0.5 puts 0.01 into D, and layer strength 0.25
    // then lets 0.0025 of that reach the position. Storing the unscaled delta keeps the layer's
    // content independent of its strength.
    ListInterior(0.5f);
    TKSN_SculptDab dab = Make(eKSN_SculptKind::Sculpt, 0.02f);
    dab.LayerStrength = 0.25f;
    Dab(dab);
    const int v = V(3, 3);
    EXPECT_FLOAT_EQ(D[size_t(3 * v + 2)], 0.01f) << "c = S x w = 0.5";
    EXPECT_FLOAT_EQ(R(v)[2], 0.25f * 0.01f) << "R = base + s x D";
}

TEST_F(SculptDabTest, SmoothKeepsAFlatGridFlatAndSpreadsASpike)
{
    ListInterior();
    Dab(Make(eKSN_SculptKind::Smooth, 0.0f));
    for (int v = 0; v < Side * Side; ++v) EXPECT_EQ(R(v)[2], 0.0f) << v;

    // List is kept from above: it holds vertex numbers, not pointers, and the new grid numbers its
    // vertices the same way.
    Mesh = SubDTest::MakeFlatGrid(N);
    std::fill(D.begin(), D.end(), 0.0f);
    const float h = 0.8f;
    // The spike goes into the resolved position only and D stays zero, so D afterwards shows just
    // what the smoothing changed: 0.2 - 0.8 = -0.6.
    R(V(3, 3))[2] = h;
    Dab(Make(eKSN_SculptKind::Smooth, 0.0f));
    // The shares are those of averaging the four surrounding quads' corner means: 1/4 for the
    // vertex itself, 1/8 for each edge neighbour and 1/16 for each diagonal one. For 0.8 that
    // gives 0.2, 0.1 and 0.05, which still add up to 0.8. The figures hold only if every vertex
    // reads the heights from before the dab; reading already smoothed neighbours would skew them.
    EXPECT_FLOAT_EQ(R(V(3, 3))[2], h / 4);
    for (int v : {V(2, 3), V(4, 3), V(3, 2), V(3, 4)}) EXPECT_FLOAT_EQ(R(v)[2], h / 8) << v;
    for (int v : {V(2, 2), V(4, 2), V(2, 4), V(4, 4)}) EXPECT_FLOAT_EQ(R(v)[2], h / 16) << v;
    EXPECT_FLOAT_EQ(D[size_t(3 * V(3, 3) + 2)], h / 4 - h) << "the layer takes the change";
}

TEST_F(SculptDabTest, EraserReturnsTowardTheBase)
{
    // Every vertex displaced through the layer: R = base + D.
    for (int v = 0; v < Side * Side; ++v) {
        // The offsets differ from vertex to vertex, so data written to the wrong vertex shows up.
        // Vertex 27, for example, gets x = 0.003 * 2 = 0.006 and z = 0.01 + 0.027 = 0.037.
        D[size_t(3 * v + 0)] = 0.003f * float(v % 5);
        D[size_t(3 * v + 2)] = 0.01f + 0.001f * float(v);
        for (int i = 0; i < 3; ++i) R(v)[i] += D[size_t(3 * v + i)];
    }
    const std::vector<float> before = D;
    List = {{V(3, 3), 1.0f}, {V(4, 3), 1.0f}};
    // With amplitude and weight both 1, Strength alone sets the fraction removed. Vertex 27 goes
    // from z = 0.037 to 0.0185 at strength 0.5, then to 0 at strength 1, which puts its position
    // back on the base.
    TKSN_SculptDab dab = Make(eKSN_SculptKind::Eraser, 1.0f);
    dab.Strength = 0.5f;
    Dab(dab);
    EXPECT_FLOAT_EQ(D[size_t(3 * V(3, 3) + 2)], 0.5f * before[size_t(3 * V(3, 3) + 2)]) << "S = 0.5 halves";
    dab.Strength = 1.0f;
    Dab(dab);
    for (const TKSN_AffectedVertex& e : List)
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(R(e.Vertex)[i], Mesh->baseVertices[3 * e.Vertex + i], 1e-6f);
    for (int v = 0; v < Side * Side; ++v)
        if (v != V(3, 3) && v != V(4, 3)) {
            for (int i = 0; i < 3; ++i) EXPECT_EQ(D[size_t(3 * v + i)], before[size_t(3 * v + i)]) << v;
        }
}

TEST(SculptTexture, TheFactorSamplesBilinearlyAndWrapsAround)
{
    // Two texels in a row: black (factor -1) and white (1); between their
    // centres the channels blend, and coordinates wrap one image a unit.
    const unsigned char row[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    // At u = 0.5 the blend of 0 and 255 is 127.5, cut to 127, giving a factor of -0.0039; rounding
    // up to 128 would give +0.0039 and fail the tolerance. Blending stops at the image's edge: 0.9
    // and 0.1 both give plain white, although black is the next texel round. The coordinate 3.0e9
    // lies beyond the 32-bit int range.
    struct Case {
        const char* why;
        float u, expected;
    } cases[] = {
        {"black texel centre", 0.25f, -1.0f},
        {"white texel centre", 0.75f, 1.0f},
        {"half way: channels 127", 0.5f, (2 * 127 + 127) * 2 / 765.0f - 1.0f},
        {"one image to the right is the same texel", 1.25f, -1.0f},
        {"negative coordinates wrap", -0.75f, -1.0f},
        {"far negative coordinates wrap", -9.25f, 1.0f},
        {"past the last centre: the last texel alone", 0.9f, 1.0f},
        {"before the first centre wraps onto the last texel", 0.1f, 1.0f},
        {"huge coordinates stay inside the image", 3.0e9f, -1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(KSN_SculptTextureFactor(row, 2, 1, c.u, 0.5f), c.expected, 1e-6f) << c.why;
    EXPECT_EQ(KSN_SculptTextureFactor(nullptr, 0, 0, 0.3f, 0.3f), 1.0f) << "no texture keeps the change";
    // Alpha below 255 scales the intensity: white at alpha 51 gives I = 0.4.
    const unsigned char faint[4] = {255, 255, 255, 51};
    // 51 / 255 = 0.2, and white's full intensity of 2 is scaled by it to 0.4. Subtracting 1 gives
    // the factor -0.6.
    EXPECT_NEAR(KSN_SculptTextureFactor(faint, 1, 1, 0.5f, 0.5f), 0.4f - 1.0f, 1e-6f);
}

TEST(SculptNormals, FastInverseSqrtAndRecomputedNormals)
{
    // Multiplying by the true square root makes this a relative error, so 0.25 and 10000 are held
    // to the same 0.2 percent.
    for (float x : {0.25f, 1.0f, 3.0f, 1e4f}) EXPECT_NEAR(KSN_FastInverseSqrt(x) * std::sqrt(x), 1.0f, 2e-3f);

    // A grid of 2 x 2 quads has 9 vertices. Number 4 is the centre one, and all four polygons
    // touch it. Their sideways tilts cancel at that vertex, so its normal still points along +z.
    auto mesh = SubDTest::MakeFlatGrid(2);
    // Tilt the middle vertex up: the polygons around it and its normal change.
    mesh->resolvedVertices[3 * 4 + 2] = 0.5f;
    std::vector<TKSN_AffectedVertex> vertices = {{4, 1.0f}};
    std::vector<int32_t> polygons = {0, 1, 2, 3};
    KSN_RecalculateNormalsAfterSculpt(mesh.get(), vertices.data(), 1, polygons.data(), 4);
    EXPECT_GT(std::fabs(mesh->polygonNormals[0]), 0.1f) << "a tilted polygon";
    EXPECT_NEAR(mesh->vertexNormals[3 * 4 + 2], 1.0f, 2e-3f) << "symmetric around the top";
}

// On a polygon mesh (no subdivision) the dab writes the polygon normals
// itself: they must be the mesh's own bytes for quads, triangles, larger
// polygons and a polygon naming a vertex the mesh does not have.
TEST(SculptNormals, PolygonMeshNormalsAreTheMeshsOwnBitForBit)
{
    const float points[7][3] = {{0, 0, 0.3f}, {1, 0, 0.1f}, {1, 1, -0.2f}, {0, 1, 0.05f},
                                {-1, 0.5f, 0.4f}, {-0.5f, -1, 0.2f}, {0.5f, -1.2f, -0.1f}};
    // Vertex 99 is out of range on purpose, as the mesh has only 7 vertices. The polygon naming it
    // must come out with a zero normal, not with one read from past the position array.
    const std::vector<std::vector<int>> corners = {{0, 1, 2, 3}, {0, 3, 4}, {0, 4, 5, 6, 1}, {0, 1, 99}};
    auto mesh = std::make_unique<TKSN_Mesh>(nullptr);
    mesh->Create(7, 0, 7, int(corners.size()));
    for (int v = 0; v < 7; ++v) {
        std::copy(points[v], points[v] + 3, mesh->baseVertices + 3 * v);
        mesh->VertexInfo[v].Flags = 0;
    }
    for (size_t q = 0; q < corners.size(); ++q) {
        mesh->Polygons[q].SetCount(unsigned(corners[q].size()));
        for (size_t c = 0; c < corners[q].size(); ++c) mesh->Polygons[q].Points[c] = {corners[q][c], -1};
        mesh->Polygons[q].Material = 0;
        mesh->PolygonFlags[q] = 0;
    }
    mesh->CopyBaseVerticesToResolvedVertices();
    mesh->BuildVertexPolygons();
    mesh->RecalculateNormals(false);
    // Vertex 0 moves; every polygon touches it.
    mesh->resolvedVertices[2] = 0.7f;
    std::vector<float> expected(3 * corners.size());
    for (int q = 0; q < int(corners.size()); ++q) {
        mesh->RecalculatePolyNormal(q);
        std::copy(mesh->polygonNormals + 3 * q, mesh->polygonNormals + 3 * q + 3, expected.begin() + 3 * q);
        // No unit normal has a component of 9, so a polygon that the call under test skips cannot
        // pass by still holding the expected value.
        std::fill(mesh->polygonNormals + 3 * q, mesh->polygonNormals + 3 * q + 3, 9.0f);
    }
    std::vector<TKSN_AffectedVertex> vertices = {{0, 1.0f}};
    // The polygons are listed out of order, so a normal stored by its place in the list instead of
    // by its polygon number would land in the wrong slot.
    std::vector<int32_t> polygons = {3, 1, 0, 2};
    KSN_RecalculateNormalsAfterSculpt(mesh.get(), vertices.data(), 1, polygons.data(), int(polygons.size()));
    // Comparing bits also tells 0 from -0, which a plain float comparison treats as equal.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(std::bit_cast<uint32_t>(mesh->polygonNormals[i]), std::bit_cast<uint32_t>(expected[i])) << i;
    EXPECT_EQ(mesh->polygonNormals[9], 0.0f) << "the polygon naming a missing vertex is degenerate";
}

} // namespace

namespace {

TEST(SculptBrushShape, AmplitudeSamplesTheShapeInsideItsBoxOnly)
{
    TKSN_SculptBrush brush;
    // One texel: its value everywhere in the box, nothing outside.
    const unsigned char one[1] = {128};
    brush.BrushShape = one;
    brush.BrushShapeWidth = brush.BrushShapeHeight = 1;
    struct Case {
        float px, py, expected;
    } cases[] = {{0.0f, 0.0f, 128 / 255.0f}, {0.09f, -0.09f, 128 / 255.0f}, {0.11f, 0.0f, 0.0f}, {0.0f, -0.2f, 0.0f}};
    // At size 0.1 and aspect 1 the box reaches 0.1 each way from the centre, so (0.09, -0.09) is
    // inside and 0.11 is outside.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(brush.GetAmplitude(0.0f, 0.0f, c.px, c.py, 0.1f, 1.0f), c.expected) << c.px << "," << c.py;

    // A 2 x 2 shape is interpolated between its texel centres; a wide shape
    // keeps its proportions (half the height for twice the width).
    const unsigned char ramp[4] = {0, 255, 0, 255};
    // Both rows run from 0 to 255, so only x matters. At px = 0.05 the place in the box is (0.05 +
    // 0.1) / 0.2 = 0.75, the right texel's centre, which gives exactly 1. At -0.05 it is 0.25, the
    // left one, which gives 0.
    brush.BrushShape = ramp;
    brush.BrushShapeWidth = brush.BrushShapeHeight = 2;
    EXPECT_NEAR(brush.GetAmplitude(0.0f, 0.0f, 0.0f, 0.0f, 0.1f, 1.0f), 0.5f, 0.01f);
    EXPECT_FLOAT_EQ(brush.GetAmplitude(0.0f, 0.0f, 0.05f, 0.0f, 0.1f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(brush.GetAmplitude(0.0f, 0.0f, -0.05f, 0.0f, 0.1f, 1.0f), 0.0f);
    const unsigned char wide[2] = {255, 255};
    brush.BrushShape = wide;
    // Width and height must match the array behind BrushShape, so they change along with it. A 2 x
    // 1 shape halves the box's height to 0.05, which leaves py = 0.06 outside.
    brush.BrushShapeWidth = 2;
    brush.BrushShapeHeight = 1;
    EXPECT_GT(brush.GetAmplitude(0.0f, 0.0f, 0.05f, 0.0f, 0.1f, 1.0f), 0.0f);
    EXPECT_EQ(brush.GetAmplitude(0.0f, 0.0f, 0.05f, 0.06f, 0.1f, 1.0f), 0.0f) << "above the half-height box";
}

TEST(SculptBrushShape, WithoutAnImageTheShapeIsOneInsideItsBoxEdgesIncluded)
{
    // Size 0.1 at aspect 2: the box reaches 0.1 across and 0.05 up and down.
    TKSN_SculptBrush brush;
    struct Case {
        float px, py, expected;
    } cases[] = {
        {0.0f, 0.0f, 1.0f},       {0.1f, 0.0f, 1.0f},   {-0.1f, 0.05f, 1.0f}, {0.0f, -0.05f, 1.0f},
        {0.1001f, 0.0f, 0.0f},    {0.0f, 0.0501f, 0.0f}, {-0.1001f, -0.0501f, 0.0f},
    };
    // The corner (-0.1, 0.05) counts as inside, so the plain shape is a full rectangle, not an
    // ellipse. The edges can be tested exactly because half of 0.1f is exactly 0.05f.
    for (const Case& c : cases)
        EXPECT_EQ(brush.GetAmplitude(0.0f, 0.0f, c.px, c.py, 0.1f, 2.0f), c.expected) << c.px << "," << c.py;
}

} // namespace
