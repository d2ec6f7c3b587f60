// The sculpt brush's vertex search: the brush shape's weight, the octree
// leaves under the brush, and the jobs that list a dab's vertices, their
// polygons and weighted normal sum on the pool (two passes a slice: the
// rectangle test in SSE lanes, then the full rule), then the jobs' lists
// joined in leaf order. Its kernels run in the dab's AVX2 or generic build
// (RunDabKernel).
//
// [SECTION] Shape and leaves     brush-shape weight, the node list
// [SECTION] Vertex search        setup, the jobs, their lists joined
#include "KSN_SculptBrush.h"
#include "KSN_SculptBrush_Internal.h"

#include "KSN_MeshRoot.h"
#include "KSN_Viewport.h"
#include "QORPolyMesh.h"
#include "QORThreads.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include <emmintrin.h>

using namespace KSN_SculptInternal;

// [SECTION] Shape and leaves

namespace {

// The brush-shape value (see GetAmplitude) for a shape image of W x H bytes,
// or a full one-texel shape without an image. The box's half sides depend
// only on the brush, so a search works them out once (the same expressions,
// so the same bits) and then weighs each point inline.
struct TShapeBox {
    TShapeBox(const unsigned char* shape, int width, int height, float size, float aspect)
        : Shape(shape), W(shape ? width : 1), H(shape ? height : 1)
    {
        if (W <= 0 || H <= 0) return;
        if (W > H) {
            Hx = size;
            Hh = 2.0f * (float(H) / float(W)) * size / aspect;
        } else {
            Hx = (float(W) / float(H)) * size;
            Hh = 2.0f * size / aspect;
        }
        HalfH = Hh / 2.0f;
    }
    float At(float cx, float cy, float px, float py) const
    {
        if (W <= 0 || H <= 0) return 0.0f;
        // Without an image the shape is 1 wherever its box holds the point (the
        // test below reaches that answer too, after two divisions a point).
        if (!Shape && std::fabs(px - cx) <= Hx && std::fabs(py - cy) <= HalfH) return 1.0f;
        const float u = (px - cx + Hx) / (2.0f * Hx) * float(W) - 0.5f;
        const float r = (py - cy + HalfH) / Hh * float(H) - 0.5f;
        if (u < 0.0f || u > float(W - 1) || r < 0.0f || r > float(H - 1)) {
            // A one-texel shape covers its whole box.
            if (!(W == 1 && H == 1 && std::fabs(px - cx) <= Hx && std::fabs(py - cy) <= HalfH)) return 0.0f;
        }
        if (!Shape) return 1.0f;
        const int i = std::clamp(int(u), 0, W - 1), j = std::clamp(int(r), 0, H - 1);
        const int i1 = i < W - 1 ? i + 1 : i, j1 = j < H - 1 ? j + 1 : j;
        const float a = std::clamp(u - float(i), 0.0f, 1.0f), b = std::clamp(r - float(j), 0.0f, 1.0f);
        auto B = [this](int x, int y) { return float(Shape[size_t(y) * W + x]); };
        const float value = (B(i, j) * (1 - a) + B(i1, j) * a) * (1 - b) + (B(i, j1) * (1 - a) + B(i1, j1) * a) * b;
        return float(int(value) & 0xFF) / 255.0f;
    }
    const unsigned char* Shape;
    int W, H;
    float Hx = 0.0f, Hh = 0.0f, HalfH = 0.0f;
};

} // namespace

float TKSN_SculptBrush::GetAmplitude(float cx, float cy, float px, float py, float size, float aspect) const
{
    return TShapeBox(BrushShape, BrushShapeWidth, BrushShapeHeight, size, aspect).At(cx, cy, px, py);
}

void TKSN_SculptBrush::GenerateNodeList(TKSN_MeshRoot* level, TKSN_Viewport* viewport, float fx, float fy)
{
    const float s = GetEffectiveSize();
    const float aspect = KSN_SculptViewAspect(viewport);
    SetMinMaxAffectedUV(viewport, fx, fy);
    NodeList.clear();
    // Back faces are skipped when the user culls and the object is not drawn
    // double-sided; the view direction points toward the viewer.
    const auto culling = KSN_GetToolProjectHooks().GetUserCullingMethod;
    BackFaceTest = culling && culling() > 0 && !level->DoRenderDoubleSided() && level->polygonNormals;
    ViewDirection[0] = ViewDirection[1] = 0.0f;
    ViewDirection[2] = 1.0f;
    if (viewport)
        for (int i = 0; i < 3; ++i) ViewDirection[i] = viewport->ModelViewMatrix[4 * i + 2];
    if (!level->IsOctreeValid()) level->BuildOctree();
    if (!level->AreVisibleListsValid()) level->GetVisibleVertexCount();
    const float* M = viewport ? viewport->CombinedMatrix : nullptr;
    // A vertex weighs more than 0 only inside the brush rectangle (the shape
    // box, never wider than AffectedMin..Max), and the vertex test projects
    // without the perspective divide. Under an affine matrix the leaves'
    // projected boxes are those same projections, so the rectangle bounds
    // the search; under a perspective one the search keeps the distance
    // cut's reach of 1.42 x size around the centre.
    const bool affine = !M || (M[3] == 0.0f && M[7] == 0.0f && M[11] == 0.0f && M[15] == 1.0f);
    const float reach[2] = {affine ? 0.0f : 0.42f * s, affine ? 0.0f : 0.42f * s / aspect};
    auto search = [&](auto&& self, TQOROctreeNode<int>* node) -> void {
        if (!node) return;
        // The projected box: the least and greatest x and y over the
        // content box's eight corners, taken in the corners' order.
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        const float bounds[2][3] = {{node->ContentMin[0], node->ContentMin[1], node->ContentMin[2]},
                                    {node->ContentMax[0], node->ContentMax[1], node->ContentMax[2]}};
        if (!M) {
            // The corners' x and y alternate between the content minimum and
            // maximum, so the running minimum and maximum settle after the
            // first two corners.
            for (int i = 0; i < 2; ++i) {
                lo[i] = std::min(std::min(lo[i], bounds[0][i]), bounds[1][i]);
                hi[i] = std::max(std::max(hi[i], bounds[0][i]), bounds[1][i]);
            }
        } else {
            // Each product of a matrix entry and a corner coordinate is one
            // of two, worked out once; the sums keep their order.
            float term[3][3][2];   // [x, y, w][coordinate][minimum, maximum]
            for (int r = 0; r < 3; ++r) {
                const int row = r == 2 ? 3 : r;
                for (int a = 0; a < 3; ++a)
                    for (int e = 0; e < 2; ++e) term[r][a][e] = M[4 * a + row] * bounds[e][a];
            }
            for (int c = 0; c < 8; ++c) {
                const int e0 = c & 1, e1 = (c >> 1) & 1, e2 = (c >> 2) & 1;
                float x = term[0][0][e0] + term[0][1][e1] + term[0][2][e2] + M[12];
                float y = term[1][0][e0] + term[1][1][e1] + term[1][2][e2] + M[13];
                const float w = term[2][0][e0] + term[2][1][e1] + term[2][2][e2] + M[15];
                if (std::fabs(w) > 1e-30f) {
                    x /= w;
                    y /= w;
                }
                lo[0] = std::min(lo[0], x);
                lo[1] = std::min(lo[1], y);
                hi[0] = std::max(hi[0], x);
                hi[1] = std::max(hi[1], y);
            }
        }
        for (int i = 0; i < 2; ++i)
            if (hi[i] < AffectedMin[i] - reach[i] - 0.001f || lo[i] > AffectedMax[i] + reach[i] + 0.001f) return;
        // The box the viewport may show: the cell's and the content's minimum
        // (content sculpted past its cell's low corner stays in reach) to the
        // content's maximum.
        if (viewport) {
            const float low[3] = {std::min(node->CubeMin[0], node->ContentMin[0]),
                                  std::min(node->CubeMin[1], node->ContentMin[1]),
                                  std::min(node->CubeMin[2], node->ContentMin[2])};
            if (!viewport->CubeInView(low, node->ContentMax, 1e-30f)) return;
        }
        if (BackFaceTest) {
            // The largest n . view over the node's normal box.
            float most = 0.0f;
            for (int i = 0; i < 3; ++i)
                most += std::max(node->NormalMin[i] * ViewDirection[i], node->NormalMax[i] * ViewDirection[i]);
            if (most <= 0.0f) return;
        }
        if (node->HasChildren() || node->GetVertexCount() <= 0) {
            for (auto& child : node->Children) self(self, child.get());
            return;
        }
        NodeList.push_back(node);
    };
    search(search, level->octreeRoot.get());
}

// [SECTION] Vertex search

void TKSN_SculptBrush::PrepareSearch(TKSN_MeshRoot* level, TKSN_Viewport* viewport, float fx, float fy,
                                     TSearchSetup& setup)
{
    NormalSum[0] = NormalSum[1] = NormalSum[2] = 0.0f;
    GenerateNodeList(level, viewport, fx, fy);
    const float s = GetEffectiveSize();
    setup.Level = level;
    setup.Fx = fx;
    setup.Fy = fy;
    setup.Size = s;
    setup.Aspect = KSN_SculptViewAspect(viewport);
    setup.M = viewport ? viewport->CombinedMatrix : nullptr;
    // The project's fade by angle, read once a search.
    TKSN_StrokeSettings settings;
    if (const auto read = KSN_GetToolProjectHooks().GetStrokeSettings) read(settings);
    setup.Fade = settings.DoAngleFade && level->vertexNormals;
    setup.FadeCutoff = settings.FadeCutoff;
    setup.FadeFalloff = settings.FadeFalloff;
    const bool table = level->vertexPolygons.IsFinalized();
    setup.Visible = level->visibleVertices;
    setup.Positions = level->resolvedVertices;
    setup.VertexNormals = level->vertexNormals;
    setup.PolygonNormals = level->polygonNormals;
    setup.Rows = &level->vertexPolygons;
    setup.BackFaceTest = BackFaceTest;
    std::copy(ViewDirection, ViewDirection + 3, setup.View);
    setup.VertexCount = level->GetVCount();
    // Without a finalised table nothing is listed (every vertex's row is asked for).
    setup.RowCount = table ? level->vertexPolygons.GetRowCount() : 0;
    setup.Rectangle = s * 1.001f + 1e-6f;
    // The polygons around the listed vertices are listed in the same pass:
    // the first visit flags it in change-flag channel 1 and notes its job as
    // the owner. Two slots meeting a polygon together may both list it (plain
    // stores: a locked exchange per polygon cost more than the whole
    // layer update); the owner noted last is the same for every reader after
    // the pass, and only its job keeps the polygon.
    level->StartUsingCFlags(eCFlag_Channel_General);
    setup.PolygonFlags = level->cflagPolygons[eCFlag_Channel_General];
    setup.Stamp = uint8_t(level->cflagStamps[eCFlag_Channel_General]);
    if (PolygonOwner.size() < size_t(std::max(level->GetPCount(), 0))) PolygonOwner.resize(size_t(level->GetPCount()));
    setup.PolygonOwner = PolygonOwner.data();
    // Each leaf is cut into runs of its slice (a leaf holds hundreds of
    // vertices, too coarse to share a 10,000-vertex dab out evenly); the
    // runs of a leaf follow each other, so the list stays in leaf order.
    constexpr int kSearchRun = 192;
    SearchJobs.clear();
    for (int leaf = 0; leaf < int(NodeList.size()); ++leaf) {
        const TQOROctreeNode<int>* node = NodeList[size_t(leaf)];
        for (int first = node->VertexBegin; first < node->VertexEnd; first += kSearchRun)
            SearchJobs.push_back({leaf, first, std::min(first + kSearchRun, node->VertexEnd)});
    }
    const int jobs = int(SearchJobs.size());
    if (int(JobLists.size()) < jobs) JobLists.resize(size_t(jobs));
    if (int(JobPolygons.size()) < jobs) JobPolygons.resize(size_t(jobs));
    if (int(JobCorners.size()) < jobs) JobCorners.resize(size_t(jobs));
    JobTallies.assign(size_t(jobs), TJobTally{{0.0f, 0.0f, 0.0f}, 0});
    JobKept.assign(size_t(jobs), 0);
    JobNormalsDone.assign(size_t(jobs), 0);
    // Inside the rectangle the distance cut passes whenever the cut's circle
    // holds the rectangle (with room for rounding): it is skipped then.
    setup.CircleHoldsRectangle = 2.0 * double(setup.Rectangle) * double(setup.Rectangle) * (1.0 + 1e-6) <
                                 double(s * 1.42f) * double(s * 1.42f);
    setup.Shape = BrushShape;
    setup.ShapeWidth = BrushShapeWidth;
    setup.ShapeHeight = BrushShapeHeight;
    // A polygon mesh's hidden and locked marks read straight from its flags
    // (the classes that keep them there and override nothing about them).
    setup.MaskFlags = PolygonMaskFlags(level);
}

void TKSN_SculptBrush::RunSearchJob(const TSearchSetup& c, int job)
{
    RunDabKernel(KSN_DAB_BODY {
        // Every vertex is filed in one leaf, so the leaves' slices never overlap;
        // each job writes its own list, polygons and normal sum. The slot fills
        // its own buffers and copies them to the job's lists at the end: the
        // lists' headers lie side by side, and growing them one entry at a time
        // from several slots would share their lines. The buffers are written
        // through plain pointers and counts kept in registers (a vector's end,
        // read back after every store to the polygon marks, which may alias it,
        // cost a load and a store a polygon), grown only when a vertex's row
        // could run past them; a job lists at most one entry a slice entry.
        //
        // Two passes: the slice's screen positions against the brush rectangle
        // (most of a leaf's vertices lie outside it, and a tight loop rejects
        // them for a few instructions each), then the full rule for those
        // inside, in slice order, with their rows fetched ahead. Every test must
        // pass, so splitting them does not change the list.
        struct TCandidate {
            int32_t V;
            float Sx, Sy;
            const int* Row;
        };
        static thread_local std::vector<TKSN_AffectedVertex> outBuffer;
        static thread_local std::vector<int32_t> polygonBuffer;
        static thread_local std::vector<TCandidate> candidateBuffer;
        constexpr int kAhead = 8, kNear = 4;
        constexpr uint32_t kMasked = QORPoly_Hidden | QORPoly_Locked;
        TKSN_MeshRoot* const level = c.Level;
        const float* const M = c.M;
        const float fx = c.Fx, fy = c.Fy, s = c.Size, aspect = c.Aspect, rectangle = c.Rectangle;
        const int32_t* const visible = c.Visible;
        const float* const positions = c.Positions;
        const float* const vertexNormals = c.VertexNormals;
        const float* const polygonNormals = c.PolygonNormals;
        const TQORLookupTable& rows = *c.Rows;
        const int rowCount = c.RowCount, vertexCount = c.VertexCount;
        const uint32_t* const maskFlags = c.MaskFlags;
        uint8_t* const polygonFlags = c.PolygonFlags;
        int32_t* const owner = c.PolygonOwner;
        const uint8_t stamp = c.Stamp;
        const bool fade = c.Fade, backFaceTest = c.BackFaceTest, circleHoldsRectangle = c.CircleHoldsRectangle;
        const float view[3] = {c.View[0], c.View[1], c.View[2]};
        const float reach = s * 1.42f;
        const TShapeBox shape(c.Shape, c.ShapeWidth, c.ShapeHeight, s, aspect);
        const bool noImage = !c.Shape;
        const float halfWidth = shape.Hx, halfHeight = shape.HalfH;
        const TSearchJob searchJob = SearchJobs[size_t(job)];
        const size_t sliceLength = size_t(searchJob.End - searchJob.First);
        if (outBuffer.size() < sliceLength) outBuffer.resize(sliceLength);
        if (candidateBuffer.size() < sliceLength) candidateBuffer.resize(sliceLength);

        // Pass 1: the slice entries inside the rectangle (a hair wider than the
        // shape's box, outside which the shape gives 0), with their screen
        // positions; their rows are fetched for pass 2.
        TCandidate* const candidates = candidateBuffer.data();
        int candidateCount = 0;
        auto keepIfInside = [&](int v, float sx, float sy) {
            const float dx = sx - fx, dy = (sy - fy) * aspect;
            if (std::fabs(dx) > rectangle || std::fabs(dy) > rectangle) return;
            const int* row = rows[v];
            FetchEarly(row);
            candidates[candidateCount++] = {v, sx, sy, row};
        };
        const int limit = std::min(rowCount, vertexCount);
        // One slice entry as the scalar rule takes it (the slice's tail, and a
        // group of four naming a vertex outside the arrays).
        auto entry = [&](int j) {
            const int v = visible ? visible[j] : j;
            if (v < 0 || v >= limit) return;
            const float* p = positions + 3 * v;
            if (M)
                keepIfInside(v, M[0] * p[0] + M[4] * p[1] + M[8] * p[2] + M[12],
                             M[1] * p[0] + M[5] * p[1] + M[9] * p[2] + M[13]);
            else
                keepIfInside(v, p[0], p[1]);
        };
        // Four entries at a time in SSE lanes: the screen positions are the
        // scalar expressions in their order, and an entry is dropped only where
        // the scalar test drops it (not-greater compares, so a NaN stays in as
        // it does there); the entries kept join the candidates in slice order
        // with the lanes' values.
        const __m128 vfx = _mm_set1_ps(fx), vfy = _mm_set1_ps(fy), vaspect = _mm_set1_ps(aspect);
        const __m128 vrectangle = _mm_set1_ps(rectangle);
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128i vlimit = _mm_set1_epi32(limit), minusOne = _mm_set1_epi32(-1);
        int j = searchJob.First;
        for (; j + 4 <= searchJob.End; j += 4) {
            if (j + kAhead < searchJob.End) {
                // The slice names vertices in short runs of the arrays: a
                // group's positions lie on one or two lines.
                const int ahead = visible ? visible[j + kAhead] : j + kAhead;
                if (ahead >= 0 && ahead < limit) FetchEarly(positions + 3 * ahead);
            }
            const __m128i vv = visible ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(visible + j))
                                       : _mm_setr_epi32(j, j + 1, j + 2, j + 3);
            const __m128i inRange = _mm_and_si128(_mm_cmpgt_epi32(vv, minusOne), _mm_cmpgt_epi32(vlimit, vv));
            if (_mm_movemask_ps(_mm_castsi128_ps(inRange)) != 0xF) {
                for (int i = 0; i < 4; ++i) entry(j + i);
                continue;
            }
            alignas(16) int32_t v[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(v), vv);
            __m128 sx, sy;
            if (M) {
                __m128 p0 = Load3(positions + 3 * v[0]), p1 = Load3(positions + 3 * v[1]);
                __m128 p2 = Load3(positions + 3 * v[2]), p3 = Load3(positions + 3 * v[3]);
                _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
                sx = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(M[0]), p0), _mm_mul_ps(_mm_set1_ps(M[4]), p1)),
                                           _mm_mul_ps(_mm_set1_ps(M[8]), p2)),
                                _mm_set1_ps(M[12]));
                sy = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(M[1]), p0), _mm_mul_ps(_mm_set1_ps(M[5]), p1)),
                                           _mm_mul_ps(_mm_set1_ps(M[9]), p2)),
                                _mm_set1_ps(M[13]));
            } else {
                // x and y of each vertex, two at a time.
                const __m128 p01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(positions + 3 * v[0])),
                                                reinterpret_cast<const __m64*>(positions + 3 * v[1]));
                const __m128 p23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(positions + 3 * v[2])),
                                                reinterpret_cast<const __m64*>(positions + 3 * v[3]));
                sx = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
                sy = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
            }
            const __m128 dx = _mm_sub_ps(sx, vfx), dy = _mm_mul_ps(_mm_sub_ps(sy, vfy), vaspect);
            const int inside = _mm_movemask_ps(_mm_and_ps(_mm_cmpngt_ps(_mm_and_ps(dx, absMask), vrectangle),
                                                          _mm_cmpngt_ps(_mm_and_ps(dy, absMask), vrectangle)));
            if (inside == 0) continue;
            alignas(16) float x[4], y[4];
            _mm_store_ps(x, sx);
            _mm_store_ps(y, sy);
            for (int i = 0; i < 4; ++i)
                if (inside & (1 << i)) {
                    const int* row = rows[v[i]];
                    FetchEarly(row);
                    candidates[candidateCount++] = {v[i], x[i], y[i], row};
                }
        }
        for (; j < searchJob.End; ++j) entry(j);

        // Pass 2: the full rule for the entries inside.
        TKSN_AffectedVertex* const out = outBuffer.data();
        int listed = 0;
        int32_t* polygons = polygonBuffer.data();
        size_t polygonCount = 0, polygonRoom = polygonBuffer.size();
        // The weighted normal sum's three coordinates in lanes (sum + w x n, as
        // one coordinate at a time gives).
        __m128 sum = _mm_setzero_ps();
        for (int k = 0; k < candidateCount; ++k) {
            if (k + kNear < candidateCount) {
                // For a vertex a few entries ahead: the hidden and locked flags
                // and the normal of its first polygon, read first, and the marks
                // of its first and last polygons (one line each on either side),
                // fetched to be written.
                const int* row = candidates[k + kNear].Row;
                if (row[0] > 0) {
                    if (maskFlags) FetchEarly(maskFlags + row[1]);
                    if (backFaceTest) FetchEarly(polygonNormals + 3 * row[1]);
                    if (polygonFlags) {
                        FetchToWrite(polygonFlags + row[1]);
                        FetchToWrite(polygonFlags + row[row[0]]);
                        FetchToWrite(owner + row[1]);
                        FetchToWrite(owner + row[row[0]]);
                    }
                }
            }
            const TCandidate candidate = candidates[k];
            const int v = candidate.V;
            const float sx = candidate.Sx, sy = candidate.Sy;
            if (!circleHoldsRectangle) {
                const float dx = sx - fx, dy = (sy - fy) * aspect;
                if (std::sqrt(dx * dx + dy * dy) > reach) continue;
            }
            // Without an image, inside the shape's box the weight is 1 (the
            // shape's own first test, with its half sides kept in registers).
            float w = noImage && std::fabs(sx - fx) <= halfWidth && std::fabs(sy - fy) <= halfHeight
                          ? 1.0f
                          : shape.At(fx, fy, sx, sy);
            if (w <= 1e-30f) continue;
            // The fade (0..1) can only lower a weight that passed.
            if (fade) {
                w *= GetFadeByAngleFactor(c.FadeCutoff, c.FadeFalloff, view, vertexNormals + 3 * v);
                if (w <= 1e-30f) continue;
            }
            const int* row = candidate.Row;
            const int n = row[0];
            if (n == 0) continue;
            bool open = false, facing = !backFaceTest;
            for (int i = 1; i <= n; ++i) {
                if (maskFlags ? (maskFlags[row[i]] & kMasked) != 0 : level->IsPolyLockedOrHidden(row[i])) continue;
                open = true;
                if (!facing) {
                    const float* pn = polygonNormals + 3 * row[i];
                    facing = pn[0] * view[0] + pn[1] * view[1] + pn[2] * view[2] > 0.0f;
                }
                if (facing) break;
            }
            if (!open || !facing) continue;
            out[listed++] = {v, w};
            if (polygonFlags) {
                if (polygonCount + size_t(n) > polygonRoom) {
                    polygonBuffer.resize(std::max(2 * polygonRoom, polygonCount + size_t(n) + 1024));
                    polygons = polygonBuffer.data();
                    polygonRoom = polygonBuffer.size();
                }
                for (int i = 1; i <= n; ++i) {
                    const int q = row[i];
                    std::atomic_ref<uint8_t> flag(polygonFlags[q]);
                    if (flag.load(std::memory_order_relaxed) == stamp) continue;
                    flag.store(stamp, std::memory_order_relaxed);
                    std::atomic_ref<int32_t>(owner[q]).store(job, std::memory_order_relaxed);
                    polygons[polygonCount++] = q;
                }
            }
            if (vertexNormals) sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w), Load3(vertexNormals + 3 * v)));
        }
        TJobTally& tally = JobTallies[size_t(job)];
        Store3(tally.Sum, sum);
        tally.Vertices = int32_t(listed);
        JobLists[size_t(job)].assign(out, out + listed);
        JobPolygons[size_t(job)].assign(polygons, polygons + polygonCount);
    });
}

void TKSN_SculptBrush::FinishSearch()
{
    // The list in leaf order (so each leaf's vertices are one run of it) and
    // the normal sum in the same order, whatever slot did which leaf.
    const int jobs = int(SearchJobs.size());
    JobFirst.assign(NodeList.size() + 1, 0);
    for (int job = 0, leaf = 0; job < jobs; ++job) {
        const std::vector<TKSN_AffectedVertex>& out = JobLists[size_t(job)];
        for (; leaf <= SearchJobs[size_t(job)].Leaf; ++leaf) JobFirst[size_t(leaf)] = gAffectedVertexCount;
        if (!out.empty()) std::memcpy(gAffectedVertices + gAffectedVertexCount, out.data(), out.size() * sizeof(out[0]));
        gAffectedVertexCount += int(out.size());
        KeepOwnedPolygons(job);
        const std::vector<int32_t>& polygons = JobPolygons[size_t(job)];
        if (!polygons.empty())
            std::memcpy(gAffectedPolygons + gAffectedPolygonCount, polygons.data(), polygons.size() * sizeof(int32_t));
        gAffectedPolygonCount += int(polygons.size());
        for (int i = 0; i < 3; ++i) NormalSum[i] += JobTallies[size_t(job)].Sum[i];
    }
    FinishSearchCounts();
}

void TKSN_SculptBrush::KeepOwnedPolygons(int job)
{
    // Read after the search has returned: every owner is final.
    std::vector<int32_t>& polygons = JobPolygons[size_t(job)];
    const int32_t* const owner = PolygonOwner.data();
    polygons.erase(std::remove_if(polygons.begin(), polygons.end(), [&](int32_t q) { return owner[q] != job; }),
                   polygons.end());
}

void TKSN_SculptBrush::FinishSearchCounts()
{
    for (size_t leaf = SearchJobs.empty() ? 0 : size_t(SearchJobs.back().Leaf) + 1; leaf <= NodeList.size(); ++leaf)
        JobFirst[leaf] = gAffectedVertexCount;
    ListedBySearch = gAffectedVertexCount;
    ListInLeafOrder = true;
    NodeOfVertexFilled = false;
    const float len2 = NormalSum[0] * NormalSum[0] + NormalSum[1] * NormalSum[1] + NormalSum[2] * NormalSum[2];
    if (len2 > 0.0f) {
        const float inv = KSN_FastInverseSqrt(len2);
        for (float& c : NormalSum) c *= inv;
    }
}

void TKSN_SculptBrush::GenerateAffectedLists(TKSN_MeshRoot* level, TKSN_Viewport* viewport, float fx, float fy)
{
    TSearchSetup setup;
    PrepareSearch(level, viewport, fx, fy, setup);
    ForBlocks(int(SearchJobs.size()), 1, [&](int firstJob, int endJob) {
        for (int job = firstJob; job < endJob; ++job) RunSearchJob(setup, job);
    });
    FinishSearch();
}
