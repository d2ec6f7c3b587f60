// The whole dab in one hand-out of the pool (search, layer, normals and
// bounds as phases) against the search followed by the separate passes, on
// a polygon-mesh sphere: the same bytes, lists, averaged normal and octree
// bounds on no pool, one slot and eight; an exception from a vertex's
// texture coordinates reaches the caller and leaves the pool usable; the
// vertex search lists exactly what the brush's rule for a single point
// weighs, in leaf order, under every shape, view and mask.
#include "KSN_Application.h"
#include "KSN_Mesh.h"
#include "KSN_SculptBrush.h"
#include "KSN_Viewport.h"
#include "KsnTestSphere.h"
#include "QOROctree.h"
#include "QORThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kRings = 200, kSegments = 200;

// With triangles, every fifth polygon of the front's middle rows loses its
// last corner: quads and triangles side by side under the brush, whose
// normals the dab takes from the polygons' records instead of its own copy
// of their corners.
// With bad corners, two quads under the brush have a corner that names no
// vertex (one past the last, and -1), left so by an unfinished edit after
// the mesh was set up: their normals are the record's zero.
std::unique_ptr<TKSN_Mesh> MakeSphere(bool triangles = false, bool badCorners = false)
{
    auto mesh = std::make_unique<TKSN_Mesh>(nullptr);
    TKSN_Mesh& m = *mesh;
    KsnFillSphere(m, kRings, kSegments);
    // A few hidden polygons on the front, which mask their vertices.
    for (int q = 100 * kSegments + 45; q < 100 * kSegments + 52; ++q) m.PolygonFlags[q] = QORPoly_Hidden;
    if (triangles)
        for (int q = 80 * kSegments; q < 120 * kSegments; q += 5) {
            TQORPolygonPoint kept[3];
            std::copy(m.Polygons[q].Points, m.Polygons[q].Points + 3, kept);
            m.Polygons[q].SetCount(3);
            std::copy(kept, kept + 3, m.Polygons[q].Points);
        }
    KsnFinishSphere(m);
    if (badCorners) {
        m.Polygons[100 * kSegments + 55].Points[2].V = m.GetVCount();
        m.Polygons[98 * kSegments + 57].Points[3].V = -1;
    }
    return mesh;
}

struct TResult {
    std::vector<float> D, R, N, P, Bounds;
    std::vector<TKSN_AffectedVertex> Listed;
    std::vector<int32_t> Polygons;   // sorted
    float Normal[3] = {0, 0, 0};
};

void CollectBounds(TQOROctreeNode<int>* node, std::vector<float>& out)
{
    if (!node) return;
    for (int i = 0; i < 3; ++i) {
        out.push_back(node->ContentMin[i]);
        out.push_back(node->ContentMax[i]);
        out.push_back(node->NormalMin[i]);
        out.push_back(node->NormalMax[i]);
    }
    for (auto& child : node->Children) CollectBounds(child.get(), out);
}

bool Same(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(SculptDabInOneHandOut, GivesTheListsBytesAndBoundsOfTheSearchAndTheSeparatePasses)
{
    struct TDabCase {
        const char* Why;
        eKSN_SculptKind Kind;
        float Size;
        bool Texture;
        bool SlowVertices = false;   // a few texture look-ups hold their thread for milliseconds
        bool Triangles = false;
        bool BadCorners = false;
    } cases[] = {
        {"sculpt, a dab listing thousands", eKSN_SculptKind::Sculpt, 0.3f, false},
        {"eraser", eKSN_SculptKind::Eraser, 0.3f, false},
        {"sculpt with a brush texture", eKSN_SculptKind::Sculpt, 0.3f, true},
        {"a small dab, on this thread", eKSN_SculptKind::Sculpt, 0.04f, false},
        // The other threads wait long enough for the layer to go to sleep.
        {"a few vertices slow to map", eKSN_SculptKind::Sculpt, 0.3f, true, true},
        {"quads and triangles", eKSN_SculptKind::Sculpt, 0.3f, false, false, true},
        {"quads with a corner naming no vertex", eKSN_SculptKind::Sculpt, 0.3f, false, false, false, true},
    };
    const unsigned char texture[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    const float savedSize = SelectionBrushSize;
    for (const TDabCase& c : cases) {
        SCOPED_TRACE(c.Why);
        auto run = [&](bool oneHandOut, int slots) {
            // The sphere first: its normals start the program's pool, which
            // would otherwise take the place of "no pool".
            auto mesh = MakeSphere(c.Triangles, c.BadCorners);
            TKSN_Mesh* m = mesh.get();
            TThreadCruncher* saved = ThreadCruncher;
            std::unique_ptr<TThreadCruncher> pool;
            if (slots > 0) pool = std::make_unique<TThreadCruncher>(slots);
            ThreadCruncher = pool.get();
            TResult out;
            out.D.assign(size_t(3 * m->GetVCount()), 0.0f);
            SelectionBrushSize = c.Size;
            TKSN_SculptBrush brush;
            for (int i = 0; i < 4; ++i) {
                const float x = -0.3f + 0.07f * float(i), y = 0.1f * float(i % 2);
                PrepareAffectedList(m);
                TKSN_SculptDab dab;
                dab.Kind = c.Kind;
                dab.Amplitude = c.Kind == eKSN_SculptKind::Eraser ? 0.6f : 0.01f;
                dab.Strength = 0.7f;
                dab.LayerStrength = 0.8f;
                if (c.Texture) {
                    dab.Texture = texture;
                    dab.TextureWidth = 2;
                    dab.TextureHeight = 1;
                    dab.TextureCoordinates = [slow = c.SlowVertices](int v, const float* base, float* uv) {
                        if (slow && v % 4001 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                        uv[0] = base[0] > 0.0f ? 0.75f : 0.25f;
                        uv[1] = 0.5f;
                    };
                }
                if (oneHandOut) {
                    EXPECT_TRUE(brush.SearchAndApplyDab(m, nullptr, x, y, out.D.data(), dab));
                } else {
                    brush.GenerateAffectedLists(m, nullptr, x, y);
                    std::copy(brush.NormalSum, brush.NormalSum + 3, dab.Normal);
                    EXPECT_TRUE(brush.ApplyDabWithNormalsAndBounds(m, out.D.data(), dab));
                }
                EXPECT_EQ(std::memcmp(dab.Normal, brush.NormalSum, sizeof(dab.Normal)), 0);
            }
            ThreadCruncher = saved;
            const int n = m->GetVCount(), polygons = m->GetPCount();
            out.R.assign(m->resolvedVertices, m->resolvedVertices + 3 * n);
            out.N.assign(m->vertexNormals, m->vertexNormals + 3 * n);
            out.P.assign(m->polygonNormals, m->polygonNormals + 3 * polygons);
            out.Listed.assign(gAffectedVertices, gAffectedVertices + gAffectedVertexCount);
            out.Polygons.assign(gAffectedPolygons, gAffectedPolygons + gAffectedPolygonCount);
            std::sort(out.Polygons.begin(), out.Polygons.end());
            std::copy(brush.NormalSum, brush.NormalSum + 3, out.Normal);
            CollectBounds(m->octreeRoot.get(), out.Bounds);
            return out;
        };
        const TResult reference = run(false, 0);
        EXPECT_GT(reference.Listed.size(), c.Size > 0.1f ? 1500u : 5u);
        EXPECT_TRUE(std::adjacent_find(reference.Polygons.begin(), reference.Polygons.end()) ==
                    reference.Polygons.end());
        // The dab's kernels in the build the processor takes and in the generic one.
        for (const auto& [slots, generic] : {std::pair{0, false}, std::pair{1, false}, std::pair{8, false},
                                             std::pair{0, true}, std::pair{8, true}}) {
            SCOPED_TRACE(testing::Message() << slots << " slots" << (generic ? ", generic build" : ""));
            KSN_AllowSculptDabAvx2(!generic);
            const TResult one = run(true, slots);
            KSN_AllowSculptDabAvx2(true);
            EXPECT_TRUE(Same(one.D, reference.D));
            EXPECT_TRUE(Same(one.R, reference.R));
            EXPECT_TRUE(Same(one.N, reference.N));
            EXPECT_TRUE(Same(one.P, reference.P));
            EXPECT_TRUE(Same(one.Bounds, reference.Bounds));
            ASSERT_EQ(one.Listed.size(), reference.Listed.size());
            EXPECT_EQ(std::memcmp(one.Listed.data(), reference.Listed.data(),
                                  one.Listed.size() * sizeof(TKSN_AffectedVertex)),
                      0);
            EXPECT_EQ(one.Polygons, reference.Polygons);
            EXPECT_EQ(std::memcmp(one.Normal, reference.Normal, sizeof(one.Normal)), 0);
        }
    }
    SelectionBrushSize = savedSize;
}

TEST(SculptDabInOneHandOut, AThrowingTextureHookReachesTheCallerAndThePoolGoesOn)
{
    TThreadCruncher* saved = ThreadCruncher;
    TThreadCruncher pool(8);
    ThreadCruncher = &pool;
    const float savedSize = SelectionBrushSize;
    SelectionBrushSize = 0.3f;
    auto mesh = MakeSphere();
    std::vector<float> D(size_t(3 * mesh->GetVCount()), 0.0f);
    const unsigned char texture[4] = {255, 255, 255, 255};
    TKSN_SculptBrush brush;
    TKSN_SculptDab dab;
    dab.Amplitude = 0.01f;
    dab.Texture = texture;
    dab.TextureWidth = dab.TextureHeight = 1;
    dab.TextureCoordinates = [](int v, const float*, float*) {
        if (v % 97 == 0) throw std::runtime_error("no coordinates");
    };
    for (int i = 0; i < 3; ++i) {
        PrepareAffectedList(mesh.get());
        EXPECT_THROW(brush.SearchAndApplyDab(mesh.get(), nullptr, 0.0f, 0.0f, D.data(), dab), std::runtime_error);
    }
    // Without the failing hook the next dab runs through.
    dab.TextureCoordinates = nullptr;
    PrepareAffectedList(mesh.get());
    EXPECT_TRUE(brush.SearchAndApplyDab(mesh.get(), nullptr, 0.0f, 0.0f, D.data(), dab));
    EXPECT_GT(gAffectedVertexCount, 1500);
    SelectionBrushSize = savedSize;
    ThreadCruncher = saved;
}


// The brush's rule, point by point, over the vertices of the leaves the
// search looked into, in their order: a vertex is listed with the weight
// GetBrushFactorForPoint gives its screen position (its normal faded when
// the project fades by angle) when one of its polygons is neither hidden
// nor locked and, with back faces culled, faces the viewer; the polygons are
// those around the listed vertices.
TEST(SculptVertexSearch, ListsWhatThePointRuleWeighsInLeafOrder)
{
    struct TSearchCase {
        const char* Why;
        float Size, Fx, Fy;
        int ShapeWidth = 0, ShapeHeight = 0;   // 0: no shape image
        int View = 0;                          // 1 a tilted affine view, 2 a perspective one, 0 none
        float Aspect = 1.0f;
        bool Cull = false, Fade = false;
    } cases[] = {
        {"a full shape", 0.3f, -0.1f, 0.05f},
        {"off the mesh: nothing", 0.05f, 5.0f, 5.0f},
        {"a tiny brush on a vertex", 1e-4f, 0.0f, 0.0f},
        {"a wide shape image", 0.25f, 0.1f, -0.2f, 5, 3},
        {"a tall shape image", 0.25f, 0.1f, -0.2f, 2, 7},
        {"a one-texel image", 0.2f, 0.0f, 0.3f, 1, 1},
        {"a tilted view, wider than tall", 0.3f, 0.05f, 0.0f, 0, 0, 1, 0.6f},
        {"a tilted view, taller than wide, back faces culled", 0.3f, 0.05f, 0.1f, 0, 0, 1, 1.7f, true},
        {"a perspective view with a shape image", 0.3f, -0.1f, 0.1f, 3, 4, 2, 1.2f},
        {"back faces culled near the rim", 0.3f, 0.85f, 0.0f, 0, 0, 0, 1.0f, true},
        {"fade by angle with a shape image", 0.35f, 0.5f, 0.2f, 4, 4, 0, 1.0f, false, true},
    };
    const float savedSize = SelectionBrushSize;
    const TKSN_ToolProjectHooks savedHooks = KSN_GetToolProjectHooks();
    TThreadCruncher* savedPool = ThreadCruncher;
    auto mesh = MakeSphere();
    TKSN_Mesh* m = mesh.get();
    TKSN_Viewport viewport;
    // x' = 0.9x + 0.1y + 0.2z + 0.05, y' = -0.05x + 0.85y + 0.3z - 0.02 (column-major);
    // the perspective view divides by w = 1.5 - 0.3z as well.
    const float tilt[16] = {0.9f, -0.05f, -0.2f, 0, 0.1f, 0.85f, -0.3f, 0, 0.2f, 0.3f, 0.9f, 0, 0.05f, -0.02f, 0, 1};
    float perspective[16];
    std::copy(tilt, tilt + 16, perspective);
    perspective[11] = -0.3f;
    perspective[15] = 1.5f;
    auto useView = [&](const float* matrix) {
        for (int i = 0; i < 16; ++i) {
            viewport.CombinedMatrix[i] = matrix[i];
            viewport.ModelViewMatrix[i] = tilt[i];
            viewport.ProjectionMatrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
        }
        viewport.calcViewVolumePlanes();
    };
    std::vector<unsigned char> image;
    for (const TSearchCase& c : cases) {
        SCOPED_TRACE(c.Why);
        static bool cull, fade;
        cull = c.Cull;
        fade = c.Fade;
        TKSN_ToolProjectHooks hooks = savedHooks;
        hooks.GetUserCullingMethod = []() { return cull ? 1 : 0; };
        hooks.GetStrokeSettings = [](TKSN_StrokeSettings& out) {
            out.DoAngleFade = fade;
            out.FadeCutoff = 0.2f;
            out.FadeFalloff = 0.6f;
        };
        KSN_SetToolProjectHooks(hooks);
        SelectionBrushSize = c.Size;
        useView(c.View == 2 ? perspective : tilt);
        viewport.Aspect = c.Aspect;
        TKSN_Viewport* view = c.View ? &viewport : nullptr;
        const float* M = viewport.CombinedMatrix;
        image.assign(size_t(c.ShapeWidth) * size_t(c.ShapeHeight), 0);
        for (size_t i = 0; i < image.size(); ++i) image[i] = (unsigned char)(37 * i + 90);
        const float view3[3] = {c.View ? tilt[2] : 0.0f, c.View ? tilt[6] : 0.0f, c.View ? tilt[10] : 1.0f};
        for (const auto& [slots, generic] : {std::pair{0, false}, std::pair{8, false}, std::pair{8, true}}) {
            SCOPED_TRACE(testing::Message() << slots << " slots" << (generic ? ", generic build" : ""));
            KSN_AllowSculptDabAvx2(!generic);
            std::unique_ptr<TThreadCruncher> pool;
            if (slots > 0) pool = std::make_unique<TThreadCruncher>(slots);
            ThreadCruncher = pool.get();
            TKSN_SculptBrush brush;
            if (!image.empty()) {
                brush.BrushShape = image.data();
                brush.BrushShapeWidth = c.ShapeWidth;
                brush.BrushShapeHeight = c.ShapeHeight;
            }
            PrepareAffectedList(m);
            brush.GenerateAffectedLists(m, view, c.Fx, c.Fy);
            // The rule for vertex v: its weight, or 0 where it is not listed.
            auto weigh = [&](int v) {
                const float* p = m->resolvedVertices + 3 * v;
                // The search projects without the perspective divide.
                const float screen[2] = {view ? M[0] * p[0] + M[4] * p[1] + M[8] * p[2] + M[12] : p[0],
                                         view ? M[1] * p[0] + M[5] * p[1] + M[9] * p[2] + M[13] : p[1]};
                float w = 0.0f;
                if (!brush.GetBrushFactorForPoint(w, m, view, screen, c.Fx, c.Fy, m->vertexNormals + 3 * v, -1))
                    return 0.0f;
                const int* row = m->vertexPolygons[v];
                bool takes = false;
                for (int k = 1; k <= row[0]; ++k) {
                    const float* n = m->polygonNormals + 3 * row[k];
                    takes = takes || (!m->IsPolyLockedOrHidden(row[k]) &&
                                      (!c.Cull || n[0] * view3[0] + n[1] * view3[1] + n[2] * view3[2] > 0.0f));
                }
                return takes ? w : 0.0f;
            };
            std::vector<TKSN_AffectedVertex> expected;
            std::vector<int32_t> polygons;
            std::vector<uint8_t> searched(size_t(m->GetVCount()), 0);
            for (TQOROctreeNode<int>* leaf : brush.NodeList)
                for (int j = leaf->VertexBegin; j < leaf->VertexEnd; ++j) {
                    const int v = m->visibleVertices ? m->visibleVertices[j] : j;
                    searched[size_t(v)] = 1;
                    const float w = weigh(v);
                    if (w <= 0.0f) continue;
                    expected.push_back({v, w});
                    const int* row = m->vertexPolygons[v];
                    polygons.insert(polygons.end(), row + 1, row + 1 + row[0]);
                }
            // The leaves left out hold nothing the rule would list.
            int missed = 0;
            for (int v = 0; v < m->GetVCount(); ++v) missed += !searched[size_t(v)] && weigh(v) > 0.0f;
            EXPECT_EQ(missed, 0);
            std::sort(polygons.begin(), polygons.end());
            polygons.erase(std::unique(polygons.begin(), polygons.end()), polygons.end());
            ASSERT_EQ(gAffectedVertexCount, int(expected.size()));
            if (!expected.empty()) {
                EXPECT_EQ(std::memcmp(gAffectedVertices, expected.data(), expected.size() * sizeof(expected[0])), 0);
            }
            std::vector<int32_t> listed(gAffectedPolygons, gAffectedPolygons + gAffectedPolygonCount);
            std::sort(listed.begin(), listed.end());
            EXPECT_EQ(listed, polygons);
            if (std::string(c.Why).find("nothing") != std::string::npos) {
                EXPECT_TRUE(expected.empty());
            } else {
                EXPECT_GE(expected.size(), 1u);
                // Enough to be shared out among the slots.
                if (c.Size > 0.1f) {
                    EXPECT_GT(expected.size(), 100u);
                }
            }
            ThreadCruncher = savedPool;
            KSN_AllowSculptDabAvx2(true);
        }
    }
    KSN_SetToolProjectHooks(savedHooks);
    SelectionBrushSize = savedSize;
}

} // namespace
