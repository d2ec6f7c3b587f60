// What the sculpt brush's sources share: the pool helpers of the dab's array
// work and the per-vertex kernels of the layer update. The one-hand-out dab,
// KSN_ApplySculptDab and the named steps (DeformMesh, BlendDeltas,
// ApplyDeltasToMesh) all work a vertex out through the same three kernels
//   KindVector  the kind's vector d of a listed vertex
//   NewDelta    its new layer delta from d (texture, blend type, share c)
//   TakeDelta   the layer and the resolved position together
// so that every path gives the same bytes. Also the kernels' AVX2 dispatch,
// their fetch and lane helpers, and what one vertex search reads (the search
// is in KSN_SculptBrush_Search.cpp). Included by KSN_SculptBrush*.cpp only.
#pragma once

#include "KSN_MeshRoot.h"
#include "KSN_SculptBrush.h"
#include "QOROctree.h"
#include "QORThreads.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <emmintrin.h>

namespace KSN_SculptInternal {

// Runs fn(first, end) over count entries in blocks of blockSize, handed out
// to the pool's free slots as they take them (fn writes only its block's
// results); a slot that has not begun when the blocks are done is not
// waited for, as a dab's passes are too short to wait out a busy machine.
template <class Fn>
void ForBlocks(int count, int blockSize, Fn fn)
{
    if (count <= 0) return;
    if (count <= blockSize || !ThreadCruncher || ThreadCruncher->IsPoolThread()) {
        fn(0, count);
        return;
    }
    TThreadCruncher_Releaser releaser;
    ThreadCruncher->StartUsing(releaser);
    ThreadCruncher->ProcessBlocksOnFreeSlots(
        size_t(count), size_t(blockSize),
        [](size_t first, size_t end, void* user) { (*static_cast<Fn*>(user))(int(first), int(end)); }, &fn);
}

// Array work: blocks of kRangeBlock entries (never fewer than 100 a slot), so
// a slot that starts late holds up at most one small block.
constexpr int kRangeBlock = 512;
template <class Fn>
void ForRanges(int count, Fn fn)
{
    ForBlocks(count, kRangeBlock, fn);
}

inline void GrowBox(float* lo, float* hi, const float* p)
{
    for (int i = 0; i < 3; ++i) {
        lo[i] = std::min(lo[i], p[i]);
        hi[i] = std::max(hi[i], p[i]);
    }
}

// Every ancestor of the leaves takes their content and normal bounds.
void GrowAncestors(const std::vector<TQOROctreeNode<int>*>& leaves);

// Mean of the resolved corners of every polygon around v (each occurrence
// counted, v included); false when v has no polygons.
inline bool CornerMean(TKSN_MeshRoot* level, int v, float out[3])
{
    if (!level->vertexPolygons.IsFinalized() || v >= level->vertexPolygons.GetRowCount()) return false;
    const int* row = level->vertexPolygons[v];
    double sum[3] = {0, 0, 0};
    int n = 0;
    for (int k = 1; k <= row[0]; ++k) {
        const int q = row[k];
        for (int c = 0, corners = level->vGetPolyN(q); c < corners; ++c) {
            const float* p = level->resolvedVertices + 3 * level->vGetPolyV(q, c);
            sum[0] += p[0];
            sum[1] += p[1];
            sum[2] += p[2];
            ++n;
        }
    }
    if (n == 0) return false;
    for (int i = 0; i < 3; ++i) out[i] = float(sum[i] / n);
    return true;
}

// c = S x w limited to 0..1: the share of its vector a listed vertex takes.
inline float Share(const TKSN_SculptDab& dab, float weight)
{
    return std::clamp(dab.Strength * weight, 0.0f, 1.0f);
}

// The sculpt kind's post smoothing, min(1, S x post smooth); 0 for the other kinds.
inline float PostSmoothShare(const TKSN_SculptDab& dab)
{
    return dab.Kind == eKSN_SculptKind::Sculpt ? std::min(1.0f, dab.Strength * dab.PostSmooth) : 0.0f;
}

// The vector d of kind for listed vertex v (D its layer delta, normal the
// dab's averaged normal, smooth the post-smoothing share): the sculpt kind
// A x normal plus smooth x (corner mean - R); the smoothing kind the way to
// the corner mean (0 without polygons); the eraser -|A| x D (Alt's sign does
// not reach the eraser: a negative share would grow the layer at every dab).
inline void KindVector(eKSN_SculptKind kind, TKSN_MeshRoot* level, int v, const float* D, const float* normal,
                       const TKSN_SculptDab& dab, float smooth, float* d)
{
    float a[3];
    if (kind == eKSN_SculptKind::Eraser) {
        const float amplitude = std::fabs(dab.Amplitude);
        for (int i = 0; i < 3; ++i) d[i] = -amplitude * D[i];
    } else if (kind == eKSN_SculptKind::Smooth) {
        if (CornerMean(level, v, a))
            for (int i = 0; i < 3; ++i) d[i] = a[i] - level->resolvedVertices[3 * v + i];
        else
            d[0] = d[1] = d[2] = 0.0f;
    } else {
        for (int i = 0; i < 3; ++i) d[i] = dab.Amplitude * normal[i];
        if (smooth > 0.0f && CornerMean(level, v, a))
            for (int i = 0; i < 3; ++i) d[i] += smooth * (a[i] - level->resolvedVertices[3 * v + i]);
    }
}

// The brush texture's factor at vertex v (KSN_SculptTextureFactor at the
// tiling's coordinates of its base position).
inline float TextureFactorAt(const TKSN_SculptDab& dab, TKSN_MeshRoot* level, int v)
{
    float uv[3] = {0, 0, 0};
    dab.TextureCoordinates(v, level->baseVertices ? level->baseVertices + 3 * v : level->resolvedVertices + 3 * v,
                           uv);
    return KSN_SculptTextureFactor(dab.Texture, dab.TextureWidth, dab.TextureHeight, uv[0], uv[1]);
}

// The new layer delta of listed vertex v from its vector d, share c and
// delta D (out may be d), for the dab's kind (a constant where the caller
// has one, so that the other kinds' branches fold away). The sculpt kind scales d by the brush texture and
// blends it by the layer's type (0: toward d, 1: adds c x d, others keep D);
// the smoothing kind adds c x d; the eraser adds c x d, and once c x |A|
// reaches 1 the delta is gone (0 exactly, never past it).
inline void NewDelta(eKSN_SculptKind kind, const TKSN_SculptDab& dab, TKSN_MeshRoot* level, int v, float c,
                     const float* D, const float* d, bool texture, float* out)
{
    if (kind == eKSN_SculptKind::Eraser) {
        if (c * std::fabs(dab.Amplitude) >= 1.0f)
            out[0] = out[1] = out[2] = 0.0f;
        else
            for (int i = 0; i < 3; ++i) out[i] = D[i] + c * d[i];
    } else if (kind == eKSN_SculptKind::Smooth) {
        for (int i = 0; i < 3; ++i) out[i] = D[i] + c * d[i];
    } else {
        float e[3] = {d[0], d[1], d[2]};
        if (texture) {
            const float f = TextureFactorAt(dab, level, v);
            for (float& x : e) x *= f;
        }
        for (int i = 0; i < 3; ++i)
            out[i] = dab.BlendType == 0 ? D[i] + (e[i] - D[i]) * c : (dab.BlendType == 1 ? D[i] + c * e[i] : D[i]);
    }
}

// The layer takes n and the resolved position its change times the layer
// strength s, so that it stays the position without the layer plus s x D.
inline void TakeDelta(float s, const float* n, float* D, float* R)
{
    for (int i = 0; i < 3; ++i) {
        R[i] += s * (n[i] - D[i]);
        D[i] = n[i];
    }
}

// Whether the brush texture takes part in the dab.
inline bool HasTexture(const TKSN_SculptDab& dab)
{
    return dab.Texture && dab.TextureWidth > 0 && dab.TextureHeight > 0 && dab.TextureCoordinates;
}

// Whether v lies on the plane of symmetry (within the dab's tolerance).
inline bool OnSymmetryPlane(TKSN_MeshRoot* level, int v, const TKSN_SculptDab& dab)
{
    const int axis = std::clamp(dab.Axis, 0, 2);
    return level->baseVertices && std::fabs(level->baseVertices[3 * v + axis] - dab.PlaneOffset) <= dab.PlaneTolerance;
}

// Symmetry: each listed vertex's mirror partner takes the change changeOf(k)
// of entry k with the axis part negated (on-plane vertices have none). A
// partner the search would not have listed (all of its polygons hidden or
// locked) is masked as the vertices under the brush are: it keeps its layer
// and position. Partners are distinct vertices off the list; one pass on
// this thread.
template <class ChangeOf>
void MirrorToPartners(TKSN_MeshRoot* level, float* deltas, const TKSN_AffectedVertex* list, int count,
                      const TKSN_SculptDab& dab, ChangeOf changeOf)
{
    const int axis = std::clamp(dab.Axis, 0, 2);
    const bool table = level->vertexPolygons.IsFinalized();
    const int rows = table ? level->vertexPolygons.GetRowCount() : 0;
    auto masked = [&](int p) {
        if (p >= rows) return table;
        const int* row = level->vertexPolygons[p];
        for (int j = 1; j <= row[0]; ++j)
            if (!level->IsPolyLockedOrHidden(row[j])) return false;
        return true;
    };
    const float s = dab.LayerStrength;
    for (int k = 0; k < count; ++k) {
        const int v = list[k].Vertex, p = dab.Partners[v];
        if (p < 0 || p == v || p >= level->GetVCount() || OnSymmetryPlane(level, v, dab) || masked(p)) continue;
        const float* change = changeOf(k);
        float* D = deltas + 3 * p;
        float* R = level->resolvedVertices + 3 * p;
        for (int i = 0; i < 3; ++i) {
            const float c = i == axis ? -change[i] : change[i];
            R[i] += s * c;
            D[i] += c;
        }
    }
}

// Fetches the line holding p ahead of its use. g++ drops some
// __builtin_prefetch calls whose address is read through a member, so on
// x86 the instruction is written out.
inline void FetchEarly(const void* p)
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p);
#endif
}

// As FetchEarly, for a line this thread is about to write: it arrives owned,
// so the store does not wait for a second request that takes the line from
// the core which wrote it at the previous dab (prefetchw; older processors
// without it read the instruction as a no-op).
inline void FetchToWrite(const void* p)
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p, 1);
#endif
}

// The dab's kernels run a body built twice: for the generic x86-64 and, on
// processors with AVX2, with its three-operand forms, which save the SSE
// forms' register copies. Floating-point contraction is off in the build,
// so both give the same bits (the tests compare the dab with the separate
// steps, built generic). (A dispatch by target_clones would end the program
// on any exception thrown through it.) DabUsesAvx2: whether the processor
// has AVX2 and KSN_AllowSculptDabAvx2 has not turned it off.
bool DabUsesAvx2();
#if defined(__x86_64__) && defined(__GNUC__)
template <class Body>
__attribute__((target("avx2"))) void RunBodyWithAvx2(Body& body)
{
    body();
}
#define KSN_DAB_BODY [&]() __attribute__((always_inline))
#else
template <class Body>
void RunBodyWithAvx2(Body& body)
{
    body();
}
#define KSN_DAB_BODY [&]()
#endif
// Runs body (a KSN_DAB_BODY lambda, inlined into each build) in the build
// the processor takes.
template <class Body>
void RunDabKernel(Body&& body)
{
    if (DabUsesAvx2())
        RunBodyWithAvx2(body);
    else
        body();
}

// Three floats into the low lanes (the fourth 0), without reading past them.
inline __m128 Load3(const float* p)
{
    // The first two through a copy: the floats are only 4-byte aligned.
    double low;
    std::memcpy(&low, p, sizeof(low));
    return _mm_movelh_ps(_mm_castpd_ps(_mm_set_sd(low)), _mm_load_ss(p + 2));
}
inline void Store3(float* p, __m128 x)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(p), x);
    _mm_store_ss(p + 2, _mm_movehl_ps(x, x));
}

// The polygon flags of a level whose hidden and locked tests read nothing
// else (the polygon mesh and the editable mesh, exactly those classes);
// null for any other, which is asked per polygon.
const uint32_t* PolygonMaskFlags(TKSN_MeshRoot* level);

} // namespace KSN_SculptInternal

// What one search reads, taken once into plain fields (the loops then keep
// them in registers instead of reloading them through the level).
struct TKSN_SculptBrush::TSearchSetup {
    TKSN_MeshRoot* Level = nullptr;
    const float* M = nullptr;
    float Fx = 0, Fy = 0, Size = 0, Aspect = 1, Rectangle = 0;
    bool Fade = false;
    float FadeCutoff = 0, FadeFalloff = 0;
    bool CircleHoldsRectangle = false;
    const int32_t* Visible = nullptr;
    const float* Positions = nullptr;
    const float* VertexNormals = nullptr;
    const float* PolygonNormals = nullptr;
    const TQORLookupTable* Rows = nullptr;
    int RowCount = 0, VertexCount = 0;
    bool BackFaceTest = false;
    float View[3] = {0, 0, 1};
    uint8_t* PolygonFlags = nullptr;
    uint8_t Stamp = 0;
    int32_t* PolygonOwner = nullptr;
    const uint32_t* MaskFlags = nullptr;
    const unsigned char* Shape = nullptr;
    int ShapeWidth = 0, ShapeHeight = 0;
};
