// The sculpt brush's named steps and what the vertex search weighs, in the
// project fixture: activation and the tool focus, the fade by angle, the
// brush rectangle and shape at aspects other than 1, nodes on either side
// of the view volume's edge, and the steps against the one-hand-out dab on
// a 100,000-vertex grid, byte for byte.
#include "KSN_SculptBrushTestSupport.h"
#include "QOROctree.h"
#include "QORThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace ksn_sculpt_test;

const char* const kFocusWarning = "Temp using GiveToolFocus for sculpt brushes for using hotkeys...";

int CountOfWarning(const char* text)
{
    return int(std::count(Warnings.begin(), Warnings.end(), std::string(text)));
}

std::set<int> ListedVertices()
{
    std::set<int> out;
    for (int k = 0; k < gAffectedVertexCount; ++k) out.insert(gAffectedVertices[k].Vertex);
    return out;
}

TEST_F(SculptStrokeTest, ActivationWarnsAndGivesTheToolFocusDeactivationWarnsAndClearsIt)
{
    // Owned by the fixture's tool list: deleted after the project and the application.
    auto* sculpt = new TKSN_SculptBrush;
    auto* smooth = new TKSN_SculptSmoothBrush;
    Tools.push_back(sculpt);
    Tools.push_back(smooth);
    TKSN_Tool* plain = MakeTool<TKSN_Tool>("Plain", nullptr);
    struct Step {
        const char* why;
        TKSN_Tool* tool;
        int warnings;   // the focus warning so far
        bool focus;
    } steps[] = {
        {"a sculpt brush becomes current", sculpt, 1, true},
        {"another sculpt brush: the old one clears, the new one gives", smooth, 3, true},
        {"a tool of another kind: the sculpt brush clears", plain, 4, false},
        {"back to a sculpt brush", sculpt, 5, true},
    };
    Warnings.clear();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.why);
        Project->ChangeTool(Mesh, nullptr, step.tool);
        ASSERT_EQ(App->currentTool, step.tool);
        EXPECT_EQ(CountOfWarning(kFocusWarning), step.warnings);
        EXPECT_EQ(Project->DoesToolHaveFocus(), step.focus);
    }
}

// The fade by angle, through the project's settings: for the vertex normal
// n and the view direction z toward the viewer, with d = n_z^2, the weight
// is 0 for d at or below the cutoff and rises as (d - cutoff) / (1 - cutoff)
// / (1 - falloff^4) to 1; a normal facing away weighs as its mirror image.
TEST_F(SculptStrokeTest, AngleFadeWeighsByTheCutoffAndFalloffRule)
{
    ASSERT_NE(Top, nullptr);
    AddLayer("L1");
    const float below = std::nextafter(0.5f, 0.0f), above = std::nextafter(0.5f, 1.0f);
    const float full = std::sqrt(0.953125f);   // d = 0.25 + 0.75 x (1 - 0.5^4)
    enum Expect { Zero, Tiny, Value, One };
    struct Case {
        const char* why;
        float cutoff, falloff, nz;
        Expect expect;
    } cases[] = {
        {"edge on", 0.25f, 0.5f, 0.0f, Zero},
        {"just below the cutoff", 0.25f, 0.5f, below, Zero},
        {"exactly at the cutoff", 0.25f, 0.5f, 0.5f, Zero},
        {"just above the cutoff", 0.25f, 0.5f, above, Tiny},
        {"between cutoff and falloff", 0.25f, 0.5f, 0.9f, Value},
        {"at the falloff's full weight", 0.25f, 0.5f, full, Value},
        {"past it", 0.25f, 0.5f, 0.99f, One},
        {"facing the viewer", 0.25f, 0.5f, 1.0f, One},
        {"facing away, between", 0.25f, 0.5f, -0.9f, Value},
        {"facing away, at the cutoff", 0.25f, 0.5f, -0.5f, Zero},
        {"facing away fully", 0.25f, 0.5f, -1.0f, One},
        {"falloff just below 0.9999 grades", 0.25f, 0.9998f, 0.5001f, Value},
        {"falloff 0.9999 is full at once", 0.25f, 0.9999f, 0.5001f, One},
        {"cutoff 0 weighs an edge-on normal 0", 0.0f, 0.5f, 0.0f, Zero},
    };
    Project->DoAngleFade = true;
    const int n = Top->GetVCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Project->FadeCutoff = c.cutoff;
        Project->FadeFalloff = c.falloff;
        const float normal[3] = {std::sqrt(std::max(0.0f, 1.0f - c.nz * c.nz)), 0.0f, c.nz};
        for (int v = 0; v < n; ++v) std::copy(normal, normal + 3, Top->vertexNormals + 3 * v);
        const double d = double(c.nz) * double(c.nz);
        const double falloff4 = double(c.falloff) * c.falloff * c.falloff * c.falloff;
        const double expected = std::clamp((d - c.cutoff) / (1.0 - c.cutoff) / (1.0 - falloff4), 0.0, 1.0);

        // The brush's rule for a point at the centre (the shape gives 1 there).
        const float centre[2] = {0.5f, 0.5f};
        float factor = -1.0f;
        const bool weighed = Brush->GetBrushFactorForPoint(factor, Top, View, centre, 0.5f, 0.5f, normal, -1);
        EXPECT_EQ(weighed, c.expect != Zero);
        switch (c.expect) {
        case Zero: EXPECT_EQ(factor, 0.0f); break;
        case Tiny: EXPECT_GT(factor, 0.0f); EXPECT_LT(factor, 1e-6f); break;
        case Value:
            // d - cutoff loses float digits as d nears the cutoff.
            EXPECT_NEAR(factor, expected, 1e-6 + 1e-3 * expected);
            EXPECT_LE(factor, 1.0f);
            break;
        case One: EXPECT_EQ(factor, 1.0f); break;
        }
        // Without the fade (or with another fade argument) the shape alone counts.
        float unfaded = 0.0f;
        EXPECT_TRUE(Brush->GetBrushFactorForPoint(unfaded, Top, View, centre, 0.5f, 0.5f, normal, 0));
        EXPECT_EQ(unfaded, 1.0f);

        // The vertex search weighs every vertex by the same rule.
        PrepareAffectedList(Top);
        Brush->GenerateAffectedLists(Top, View, 0.5f, 0.5f);
        if (c.expect == Zero) {
            EXPECT_EQ(gAffectedVertexCount, 0);
            continue;
        }
        ASSERT_GT(gAffectedVertexCount, 4);
        for (int k = 0; k < gAffectedVertexCount; ++k) {
            const int v = gAffectedVertices[k].Vertex;
            float sx = Top->resolvedVertices[3 * v], sy = Top->resolvedVertices[3 * v + 1];
            const float p[2] = {sx, sy};
            float w = 0.0f;
            ASSERT_TRUE(Brush->GetBrushFactorForPoint(w, Top, View, p, 0.5f, 0.5f, normal, -1)) << v;
            ASSERT_EQ(gAffectedVertices[k].Weight, w) << v;
        }
    }
    // A stroke under a normal at the cutoff moves nothing; facing, it moves.
    for (const float nz : {0.5f, 1.0f}) {
        SCOPED_TRACE(nz);
        Project->FadeCutoff = 0.25f;
        Project->FadeFalloff = 0.5f;
        const float normal[3] = {std::sqrt(1.0f - nz * nz), 0.0f, nz};
        for (int v = 0; v < n; ++v) std::copy(normal, normal + 3, Top->vertexNormals + 3 * v);
        const std::vector<float> before(Top->resolvedVertices, Top->resolvedVertices + 3 * n);
        Stroke(*Brush, {{0.5f, 0.5f}, {0.5f, 0.5f}});
        const bool moved = !std::equal(before.begin(), before.end(), Top->resolvedVertices);
        EXPECT_EQ(moved, nz == 1.0f);
    }
    Project->DoAngleFade = false;
}

// The brush reaches size across and size / aspect up and down: a search
// lists what lies in that rectangle and nothing outside it, at aspects on
// both sides of 1, and a stroke moves within it.
TEST_F(SculptStrokeTest, AtAnyAspectTheBrushCoversSizeAcrossAndSizeOverAspectUpAndDown)
{
    ASSERT_NE(Top, nullptr);
    UseFinerLevel();
    ASSERT_NE(Top, nullptr);
    AddLayer("L1");
    const float s = 0.1f;
    SelectionBrushSize = s;
    const int n = Top->GetVCount();
    for (const float aspect : {0.5f, 2.0f}) {
        SCOPED_TRACE(testing::Message() << "aspect " << aspect);
        FlatView(aspect);
        const float across = s, upDown = s / aspect;
        Brush->BrushShape = nullptr;   // a full shape: the rectangle itself
        PrepareAffectedList(Top);
        Brush->GenerateAffectedLists(Top, View, 0.5f, 0.5f);
        const std::set<int> listed = ListedVertices();
        int inside = 0, rowsBeyondOneSize = 0;
        for (int v = 0; v < n; ++v) {
            const float dx = std::fabs(Top->baseVertices[3 * v] - 0.5f), dy = std::fabs(Top->baseVertices[3 * v + 1] - 0.5f);
            if (dx <= 0.98f * across && dy <= 0.98f * upDown) {
                ++inside;
                EXPECT_TRUE(listed.count(v)) << v << " inside";
                if (dy > 1.02f * s) ++rowsBeyondOneSize;
            } else if (dx > 1.02f * across || dy > 1.02f * upDown) {
                EXPECT_FALSE(listed.count(v)) << v << " outside";
            }
        }
        EXPECT_GT(inside, 20);
        // Only a brush taller than wide reaches past one size up and down.
        EXPECT_EQ(rowsBeyondOneSize > 0, aspect < 1.0f);

        // A stroke (the project's brush shape) moves only inside the rectangle
        // and reaches most of its height.
        const std::vector<float> before(Top->resolvedVertices, Top->resolvedVertices + 3 * n);
        Stroke(*Brush, {{0.5f, 0.5f}, {0.5f, 0.5f}});
        float reachX = 0.0f, reachY = 0.0f;
        for (int v = 0; v < n; ++v) {
            if (std::equal(before.begin() + 3 * v, before.begin() + 3 * v + 3, Top->resolvedVertices + 3 * v)) continue;
            reachX = std::max(reachX, std::fabs(Top->baseVertices[3 * v] - 0.5f));
            reachY = std::max(reachY, std::fabs(Top->baseVertices[3 * v + 1] - 0.5f));
        }
        EXPECT_LE(reachX, 1.02f * across);
        EXPECT_LE(reachY, 1.02f * upDown);
        EXPECT_GT(reachX, 0.5f * across);
        EXPECT_GT(reachY, 0.5f * upDown);
        ++App->frameCounter;
        Project->Undo();
    }
}

// The shape is laid over the rectangle: a 2 x 2 shape, black in its lower
// row and white in its upper, gives at height h (in units of size / aspect
// above the centre) the blend of its rows, whatever the aspect.
TEST_F(SculptStrokeTest, TheBrushShapeStretchesWithTheAspect)
{
    const unsigned char shape[4] = {0, 0, 255, 255};
    Brush->BrushShape = shape;
    Brush->BrushShapeWidth = Brush->BrushShapeHeight = 2;
    const float s = 0.1f;
    SelectionBrushSize = s;
    struct Case {
        float across, up;   // offsets: across in sizes, up in size / aspect
        float expected;
    } cases[] = {
        {0.0f, 0.0f, 127.5f / 255.0f}, {0.0f, 0.25f, 191.25f / 255.0f}, {0.0f, 0.5f, 1.0f},
        {0.0f, -0.25f, 63.75f / 255.0f}, {0.5f, 0.5f, 1.0f},          {0.0f, 0.8f, 0.0f},
        {0.0f, -0.8f, 0.0f},           {1.2f, 0.0f, 0.0f},
    };
    for (const float aspect : {0.5f, 1.0f, 2.0f}) {
        FlatView(aspect);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "aspect " << aspect << " at " << c.across << ", " << c.up);
            const float p[2] = {0.3f + c.across * s, 0.4f + c.up * s / aspect};
            float factor = -1.0f;
            Brush->GetBrushFactorForPoint(factor, nullptr, View, p, 0.3f, 0.4f, nullptr, 0);
            EXPECT_NEAR(factor, c.expected, 1.5f / 255.0f);
            EXPECT_NEAR(Brush->GetAmplitude(0.3f, 0.4f, p[0], p[1], s, aspect), c.expected, 1.5f / 255.0f);
        }
    }
    Brush->BrushShape = nullptr;
}

// A leaf is searched while the viewport may show the box from its cell's
// (or its content's, when lower) minimum to its content's maximum: with
// the right edge of the view volume at exactly that minimum it is kept,
// one step nearer it is dropped; content sculpted past the cell's corner
// keeps the leaf in reach.
TEST_F(SculptStrokeTest, OctreeLeavesAreSearchedOnlyWhereTheViewVolumeReaches)
{
    ASSERT_NE(Top, nullptr);
    UseFinerLevel();
    ASSERT_NE(Top, nullptr);
    SelectionBrushSize = 0.3f;
    FlatView();
    // Every plane but the right one holds everything.
    auto rightEdgeAt = [&](float x) {
        for (auto& plane : View->ViewVolumePlanes) {
            plane[0] = plane[1] = plane[2] = 0.0f;
            plane[3] = 1.0f;
        }
        View->ViewVolumePlanes[0][0] = -1.0f;   // in view while x <= edge
        View->ViewVolumePlanes[0][3] = x;
    };
    auto low = [](const TQOROctreeNode<int>* leaf) { return std::min(leaf->CubeMin[0], leaf->ContentMin[0]); };
    rightEdgeAt(10.0f);
    PrepareAffectedList(Top);
    Brush->GenerateAffectedLists(Top, View, 0.5f, 0.5f);
    // The leaf with a listed vertex that starts furthest right, left of the
    // brush's right side, and that vertex.
    const std::set<int> everything = ListedVertices();
    auto listedIn = [&](const TQOROctreeNode<int>* leaf) {
        for (int k = leaf->VertexBegin; k < leaf->VertexEnd; ++k) {
            const int v = Top->visibleVertices ? Top->visibleVertices[k] : k;
            if (everything.count(v)) return v;
        }
        return -1;
    };
    TQOROctreeNode<int>* chosen = nullptr;
    for (TQOROctreeNode<int>* leaf : Brush->NodeList)
        if (low(leaf) > 0.55f && low(leaf) < 0.75f && listedIn(leaf) >= 0 && (!chosen || low(leaf) > low(chosen)))
            chosen = leaf;
    ASSERT_NE(chosen, nullptr);
    const int chosenVertex = listedIn(chosen);

    struct Case {
        const char* why;
        float edge;
        bool kept;
    } cases[] = {
        {"edge exactly at the leaf's minimum", low(chosen), true},
        {"edge one step short of it", std::nextafter(low(chosen), -1.0f), false},
        {"edge well past it", low(chosen) + 0.05f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        rightEdgeAt(c.edge);
        PrepareAffectedList(Top);
        Brush->GenerateAffectedLists(Top, View, 0.5f, 0.5f);
        const bool kept = std::find(Brush->NodeList.begin(), Brush->NodeList.end(), chosen) != Brush->NodeList.end();
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(ListedVertices().count(chosenVertex) == 1, c.kept);
        EXPECT_GT(Brush->NodeList.size(), 1u) << "leaves further left stay in view";
    }

    // A vertex of the leaf sculpted left of its cell (its content bounds grew
    // with it): with the edge between the two, the leaf stays in reach.
    const float cellLow = chosen->CubeMin[0];
    Top->resolvedVertices[3 * chosenVertex] = cellLow - 0.02f;
    chosen->ContentMin[0] = std::min(chosen->ContentMin[0], cellLow - 0.02f);
    rightEdgeAt(cellLow - 0.01f);
    PrepareAffectedList(Top);
    Brush->GenerateAffectedLists(Top, View, 0.5f, 0.5f);
    EXPECT_NE(std::find(Brush->NodeList.begin(), Brush->NodeList.end(), chosen), Brush->NodeList.end());
    EXPECT_EQ(ListedVertices().count(chosenVertex), 1u);
}

// [The steps against the one hand-out]

void CollectBounds(TQOROctreeNode<int>* node, std::vector<float>& out)
{
    if (!node) return;
    for (const float* box : {node->ContentMin, node->ContentMax, node->NormalMin, node->NormalMax})
        out.insert(out.end(), box, box + 3);
    for (auto& child : node->Children) CollectBounds(child.get(), out);
}

bool SameBytes(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// A 317 x 317 grid (100,489 vertices) over 0..1 with rolling hills, so that
// its normals differ from vertex to vertex.
std::unique_ptr<TKSN_Mesh> MakeHillyGrid()
{
    constexpr int n = 316;
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 2>> uvs;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            const float u = float(x) / n, v = float(y) / n;
            positions.push_back({u, v, 0.03f * std::sin(9.0f * u) * std::cos(7.0f * v)});
            uvs.push_back({u, v});
        }
    std::vector<SubDTest::TPoly> polygons;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int v = y * (n + 1) + x;
            polygons.push_back({{v, v + 1, v + n + 2, v + n + 1}, {}});
        }
    return SubDTest::MakeMesh(positions, uvs, polygons);
}

TEST_F(SculptStrokeTest, TheNamedStepsGiveTheBytesOfTheOneHandOutOnA100kGrid)
{
    struct Case {
        const char* why;
        eKSN_SculptKind kind;
        int blend;
        bool texture;
        float aspect;
    } cases[] = {
        {"sculpt, blend type 1, aspect 0.5", eKSN_SculptKind::Sculpt, 1, false, 0.5f},
        {"sculpt, blend type 0 with a brush texture, aspect 2", eKSN_SculptKind::Sculpt, 0, true, 2.0f},
        {"eraser, aspect 1.6", eKSN_SculptKind::Eraser, 1, false, 1.6f},
        {"sculpt, blend type 1 with a brush texture", eKSN_SculptKind::Sculpt, 1, true, 1.0f},
        {"sculpt, blend type 0 without a texture", eKSN_SculptKind::Sculpt, 0, false, 1.0f},
        {"sculpt, another blend type keeps the layer", eKSN_SculptKind::Sculpt, 2, false, 1.0f},
    };
    const unsigned char texture[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    struct TResult {
        std::vector<float> D, R, N, P, Bounds;
        std::vector<TKSN_AffectedVertex> Listed;
        int MostListed = 0;
    };
    SelectionBrushSize = 0.35f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto run = [&](bool fused, int slots) {
            TThreadCruncher* saved = ThreadCruncher;
            std::unique_ptr<TThreadCruncher> pool;
            if (slots > 0) pool = std::make_unique<TThreadCruncher>(slots);
            ThreadCruncher = pool.get();
            FlatView(c.aspect);
            auto mesh = MakeHillyGrid();
            TKSN_Mesh* m = mesh.get();
            const int n = m->GetVCount();
            TResult out;
            // The eraser works on a layer already there.
            out.D.assign(size_t(3 * n), 0.0f);
            if (c.kind == eKSN_SculptKind::Eraser)
                for (int i = 0; i < 3 * n; ++i) out.D[size_t(i)] = 0.001f * float((i * 7) % 13 - 6);
            std::unique_ptr<TKSN_SculptBrush> brush;
            if (c.kind == eKSN_SculptKind::Eraser)
                brush = std::make_unique<TKSN_SculptEraserBrush>();
            else
                brush = std::make_unique<TKSN_SculptBrush>();
            brush->DabAmplitude = c.kind == eKSN_SculptKind::Eraser ? 0.6f : 0.005f;
            for (int i = 0; i < 3; ++i) {
                const float x = 0.35f + 0.11f * float(i), y = 0.45f + 0.05f * float(i % 2);
                TKSN_SculptDab dab;
                dab.Kind = brush->GetKind();
                dab.Strength = 0.7f;
                dab.LayerStrength = 0.8f;
                dab.BlendType = c.blend;
                dab.PostSmooth = 0.0f;
                if (c.texture) {
                    dab.Texture = texture;
                    dab.TextureWidth = 2;
                    dab.TextureHeight = 1;
                    dab.TextureCoordinates = [](int, const float* base, float* uv) {
                        uv[0] = base[0] > 0.5f ? 0.75f : 0.25f;
                        uv[1] = 0.5f;
                    };
                }
                if (fused) {
                    PrepareAffectedList(m);
                    dab.Amplitude =
                        brush->DabAmplitude * (brush->DisplacementProportionalToMeshDiameter() ? m->boundsDiagonal : 1.0f);
                    EXPECT_TRUE(brush->SearchAndApplyDab(m, View, x, y, out.D.data(), dab));
                } else {
                    brush->Dab = dab;
                    brush->LayerDeltas = out.D.data();
                    brush->PreProcessMesh(m, View, x, y, nullptr);
                    brush->DeformMesh(m, View, x, y);
                    // Only the listed vertices' records are written.
                    const std::set<int> listed = ListedVertices();
                    int written = 0;
                    for (int v = 0; v < n; ++v)
                        if (!listed.count(v))
                            written += !std::all_of(TempSculptDisplacements + 4 * v, TempSculptDisplacements + 4 * v + 4,
                                                    [](float f) { return f == 0.0f; });
                    EXPECT_EQ(written, 0);
                    brush->BlendDeltas(m);
                    brush->ApplyDeltasToMesh(m);
                    brush->RecalculateNormalsAfterSculpt(m);
                    brush->UpdateOctreeNodeBounds(m);
                }
                out.MostListed = std::max(out.MostListed, gAffectedVertexCount);
            }
            ThreadCruncher = saved;
            out.R.assign(m->resolvedVertices, m->resolvedVertices + 3 * n);
            out.N.assign(m->vertexNormals, m->vertexNormals + 3 * n);
            out.P.assign(m->polygonNormals, m->polygonNormals + 3 * m->GetPCount());
            out.Listed.assign(gAffectedVertices, gAffectedVertices + gAffectedVertexCount);
            CollectBounds(m->octreeRoot.get(), out.Bounds);
            return out;
        };
        const TResult steps = run(false, 0);
        EXPECT_EQ(int(steps.D.size()), 3 * 100489);
        EXPECT_GT(steps.MostListed, 3000);
        // The last run keeps the dab's kernels on their generic build.
        const std::tuple<bool, int, bool> runs[] = {{true, 0, false}, {true, 8, false}, {false, 8, false}, {true, 8, true}};
        for (const auto& [fused, slots, generic] : runs) {
            SCOPED_TRACE(testing::Message() << (fused ? "one hand-out" : "steps") << " on " << slots << " slots"
                                            << (generic ? ", generic build" : ""));
            KSN_AllowSculptDabAvx2(!generic);
            const TResult other = run(fused, slots);
            KSN_AllowSculptDabAvx2(true);
            EXPECT_TRUE(SameBytes(other.D, steps.D));
            EXPECT_TRUE(SameBytes(other.R, steps.R));
            EXPECT_TRUE(SameBytes(other.N, steps.N));
            EXPECT_TRUE(SameBytes(other.P, steps.P));
            EXPECT_TRUE(SameBytes(other.Bounds, steps.Bounds));
            ASSERT_EQ(other.Listed.size(), steps.Listed.size());
            EXPECT_EQ(std::memcmp(other.Listed.data(), steps.Listed.data(), steps.Listed.size() * sizeof(steps.Listed[0])),
                      0);
        }
    }
}

// A dab through the project runs the steps when asked to: the same bytes as
// the one hand-out it runs otherwise, and the box of what it reached.
TEST_F(SculptStrokeTest, AStrokeThroughTheStepsGivesTheBytesOfTheOneHandOut)
{
    ASSERT_NE(Top, nullptr);
    UseFinerLevel();
    ASSERT_NE(Top, nullptr);
    Mesh->ValidateAllInOSpace(false);
    AddLayer("L1");
    SelectionBrushSize = 0.2f;
    FlatView(0.8f);
    const int n = Top->GetVCount();
    const std::vector<std::array<float, 2>> path = {{0.4f, 0.4f}, {0.5f, 0.45f}, {0.6f, 0.55f}};
    auto stroke = [&](bool oneHandOut) {
        Brush->UseOneHandOut = oneHandOut;
        Stroke(*Brush, path);
        const float* D = KSN_GetToolProjectHooks().GetSculptLayerDeltas(Mesh, n, false);
        std::vector<float> out(D, D + 3 * n);
        out.insert(out.end(), Top->resolvedVertices, Top->resolvedVertices + 3 * n);
        out.insert(out.end(), Top->vertexNormals, Top->vertexNormals + 3 * n);
        return out;
    };
    const std::vector<float> fused = stroke(true);
    ++App->frameCounter;
    Project->Undo();
    FlatView(0.8f);
    const std::vector<float> steps = stroke(false);
    EXPECT_TRUE(SameBytes(fused, steps));
    EXPECT_TRUE(std::any_of(fused.begin(), fused.begin() + 3 * n, [](float d) { return d != 0.0f; }));
    // The last dab's box: the base positions of its listed vertices.
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (int k = 0; k < gAffectedVertexCount; ++k)
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], Top->baseVertices[3 * gAffectedVertices[k].Vertex + i]);
            hi[i] = std::max(hi[i], Top->baseVertices[3 * gAffectedVertices[k].Vertex + i]);
        }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Brush->oMin_Sculpted[i], lo[i]);
        EXPECT_EQ(Brush->oMax_Sculpted[i], hi[i]);
    }
}

} // namespace

namespace {

// Another level on display follows a dab inside the sculpted box: the box
// first grows to the cells of the leaves it meets, then by the margin, and
// only the leaves meeting that box take their moved vertices into their
// bounds (their ancestors too). An empty list gives the box at the origin.
TEST_F(SculptStrokeTest, TheLevelOnDisplayIsRefreshedInsideTheSculptedBoxAndItsMargin)
{
    ASSERT_NE(Top, nullptr);
    UseFinerLevel();
    ASSERT_NE(Top, nullptr);
    if (!Top->IsOctreeValid()) Top->BuildOctree();
    ASSERT_TRUE(Top->octreeRoot);
    const std::vector<TQOROctreeNode<int>*> leaves = Top->GetBottomLevelOctreeNodeList();
    ASSERT_GT(leaves.size(), 8u);
    // Everything rises, the bounds do not know yet.
    const int n = Top->GetVCount();
    for (int v = 0; v < n; ++v) Top->resolvedVertices[3 * v + 2] += 0.05f;

    const float point[3] = {0.13f, 0.11f, 0.0f};
    const float margin = 0.01f;
    auto meets = [](const TQOROctreeNode<int>* node, const float* lo, const float* hi) {
        for (int i = 0; i < 3; ++i)
            if (node->CubeMax[i] < lo[i] || node->CubeMin[i] > hi[i]) return false;
        return true;
    };
    float lo[3] = {point[0], point[1], point[2]}, hi[3] = {point[0], point[1], point[2]};
    for (const TQOROctreeNode<int>* leaf : leaves)
        if (meets(leaf, point, point))
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min({lo[i], leaf->CubeMin[i], leaf->CubeMax[i]});
                hi[i] = std::max({hi[i], leaf->CubeMin[i], leaf->CubeMax[i]});
            }
    for (int i = 0; i < 3; ++i) {
        lo[i] -= margin;
        hi[i] += margin;
    }
    Brush->InvalidateOctreeInBoxAfterSculptingIteration(Top, point, point, margin, true);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Brush->InvalidateOctreeMin[i], lo[i]) << i;
        EXPECT_EQ(Brush->InvalidateOctreeMax[i], hi[i]) << i;
    }
    int grown = 0, left = 0;
    for (const TQOROctreeNode<int>* leaf : leaves) {
        if (leaf->GetVertexCount() <= 0) continue;
        if (meets(leaf, lo, hi)) {
            ++grown;
            EXPECT_GE(leaf->ContentMax[2], 0.05f);
            for (const TQOROctreeNode<int>* a = leaf->Parent; a; a = a->Parent) EXPECT_GE(a->ContentMax[2], 0.05f);
        } else {
            ++left;
            EXPECT_LT(leaf->ContentMax[2], 0.05f) << "outside the box and its margin";
        }
    }
    EXPECT_GT(grown, 0);
    EXPECT_GT(left, 0);

    // A dab that lists nothing: the sculpted box is the origin.
    AddLayer("L1");
    std::vector<float> D(size_t(3 * n), 0.0f);
    Brush->LayerDeltas = D.data();
    Brush->oMin_Sculpted[0] = Brush->oMax_Sculpted[0] = 7.0f;
    Brush->PreProcessMesh(Top, View, 5.0f, 5.0f, Mesh);
    ASSERT_EQ(gAffectedVertexCount, 0);
    Brush->DeformMesh(Top, View, 5.0f, 5.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Brush->oMin_Sculpted[i], 0.0f);
        EXPECT_EQ(Brush->oMax_Sculpted[i], 0.0f);
    }
}

} // namespace
