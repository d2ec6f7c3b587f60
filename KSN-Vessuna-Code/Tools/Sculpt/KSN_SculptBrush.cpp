// The sculpt brushes: settings and keys, the layer update of
// KSN_ApplySculptDab and the dab in one hand-out of the pool (the vertex
// search is in KSN_SculptBrush_Search.cpp, the named steps of a dab in
// KSN_SculptBrush_Steps.cpp).
//
// [SECTION] Per-vertex work      kernels' callers, normals, symmetry partners
// [SECTION] Brushes              settings, keys, leaves' bounds, the
//                                one-hand-out dab
#include "KSN_SculptBrush.h"
#include "KSN_SculptBrush_Internal.h"

#include "KSN_DisplacementBake.h"
#include "KSN_Layer.h"
#include "KSN_Mesh.h"
#include "KSN_MeshRoot.h"
#include "KSN_Parameter.h"
#include "KSN_SubDMesh.h"
#include "KSN_SymmetryCalculator.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "QORMemory.h"
#include "QORPolyMesh_Normals.h"
#include "QORThreads.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <functional>
#include <initializer_list>
#include <thread>
#include <typeinfo>
#include <cmath>
#include <limits>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include <emmintrin.h>

// A default dab moves at most 0.005 x the diameter; mode 1 moves a whole one.
int32_t SculptBlendMode = 2;
bool SculptSnapToNormals = true;

// [SECTION] Per-vertex work

using namespace KSN_SculptInternal;

namespace {

// The sum of the normals of the polygons in row (a vertex's, count first),
// normalised into out (zero without a row or polygons).
inline void WriteVertexNormal(const int* row, const float* polygonNormals, float* out)
{
    float sum[3] = {0, 0, 0};
    if (row)
        for (int j = 1; j <= row[0]; ++j)
            for (int i = 0; i < 3; ++i) sum[i] += polygonNormals[3 * row[j] + i];
    const float len2 = sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2];
    // The same arithmetic as KSN_FastInverseSqrt, inline.
    const float inv = len2 > 0.0f ? QORPolyMesh_FastInverseSqrt(len2) : 0.0f;
    for (int i = 0; i < 3; ++i) out[i] = sum[i] * inv;
}

void RecalculateVertexNormal(TKSN_MeshRoot* level, int v)
{
    const bool table = level->vertexPolygons.IsFinalized() && v < level->vertexPolygons.GetRowCount();
    WriteVertexNormal(table ? level->vertexPolygons[v] : nullptr, level->polygonNormals, level->vertexNormals + 3 * v);
}

// Whether the dab's kernels may take their AVX2 build (see RunDabKernel).
std::atomic<bool> DabAvx2Allowed{true};

// Where a level keeps its polygons' corners, for fetching them early: a
// polygon mesh's records and their corner arrays, or a flat corner table.
struct TCornerStore {
    explicit TCornerStore(TKSN_MeshRoot* level)
        : Table(level->GetQuadCornerTable(Stride)),
          Records(Table ? nullptr : dynamic_cast<TQORPolyMesh*>(level)),
          Inline(Records && PolygonMaskFlags(level) && level->polygonNormals && level->resolvedVertices)
    {
    }
    void Prefetch(const int32_t* polygons, int k, int end) const
    {
        constexpr int kAhead = 8;
        if (Records) {
            if (k + 2 * kAhead < end) FetchEarly(&Records->Polygons[polygons[k + 2 * kAhead]]);
            if (k + kAhead < end) FetchEarly(Records->Polygons[polygons[k + kAhead]].Points);
        } else if (Table && k + kAhead < end) {
            FetchEarly(Table + size_t(Stride) * size_t(polygons[k + kAhead]));
        }
    }
    int Stride = 0;
    const int32_t* Table;
    TQORPolyMesh* Records;
    bool Inline;   // Records' polygon normals through the inline mesh formula
};

// The normals of the listed polygons first <= k < end.
void RecalculateListedPolygonNormals(TKSN_MeshRoot* level, const TCornerStore& store, const int32_t* polygons,
                                     int first, int end)
{
    if (store.Inline) {
        for (int k = first; k < end; ++k) {
            store.Prefetch(polygons, k, end);
            QORPolyMesh_WritePolygonNormal(*store.Records, polygons[k]);
        }
        return;
    }
    for (int k = first; k < end; ++k) {
        store.Prefetch(polygons, k, end);
        level->RecalculatePolyNormal(polygons[k]);
    }
}

// Runs the phases one after the other, each over count entries in blocks
// handed to the pool's free slots (each phase once the previous one has
// returned; a single hand-out with waits between the phases measured slower
// on a busy machine); on this thread alone when the work is small, where
// starting the slots costs more than it saves.
struct TDabPhase {
    int Count = 0;
    int BlockSize = 1;
    std::function<void(int, int)> Run;
};
void ForPhases(std::initializer_list<TDabPhase> phases, int totalWork)
{
    constexpr int kSmallDab = 1500;   // listed vertices
    if (totalWork < kSmallDab || !ThreadCruncher || ThreadCruncher->IsPoolThread()) {
        for (const TDabPhase& phase : phases)
            if (phase.Count > 0) phase.Run(0, phase.Count);
        return;
    }
    for (const TDabPhase& phase : phases) ForBlocks(phase.Count, std::max(phase.BlockSize, 1), phase.Run);
}

// The phases of one dab in one hand-out of the pool. The jobs of every phase
// are cut into as many chunks as the pool has slots, and a thread always
// takes the jobs of its own chunk first (the same chunk in every phase, so
// the lines it searched stay in its caches for the layer, the normals and
// the bounds; moving a dab's lines between processors cost more than
// sharing its work saved), then what is left of the others, so a slot that
// starts late or not at all holds nothing up. A job of phase p begins only
// once every job of phase p - 1 has returned. Lives on the caller's stack:
// the pool waits for every thread that joined before the call returns.
class TDabPhaseRun {
public:
    static constexpr int kMaxPhases = 4;
    static constexpr int kOwnClaim = 2;
    TDabPhaseRun(const int* jobs, int phases, int chunks) : Phases(std::min(phases, kMaxPhases)), Chunks(chunks)
    {
        Chunks = std::clamp(Chunks, 1, QOR_THREADCRUNCHER_MAX_SLOTS);
        for (int p = 0; p < Phases; ++p) {
            Jobs[p] = std::max(jobs[p], 0);
            for (int c = 0; c < Chunks; ++c) {
                Cursor[p][c].Next.store(ChunkBegin(p, c), std::memory_order_relaxed);
                Cursor[p][c].End = ChunkBegin(p, c + 1);
            }
        }
    }
    // Runs enter(phase, scratch) and then run(phase, job, scratch) for the
    // jobs this thread takes, phase by phase, with a Scratch of this call's
    // own: the n-th thread to join takes kept[n] (kept by the caller from
    // run to run, so a dab allocates nothing: a scratch freed at the end of
    // every join cost each thread microseconds at its next one), any beyond
    // keptCount one of their own; place picks its own chunk. An exception is
    // kept for Rethrow and the remaining jobs only counted.
    template <class Scratch, class Enter, class Run>
    void Join(int place, Scratch* kept, int keptCount, Enter&& enter, Run&& run)
    {
        const int ordinal = Joined.fetch_add(1, std::memory_order_relaxed);
        Scratch spare;
        Scratch& scratch = ordinal < keptCount ? kept[ordinal] : spare;
        const int own = place % Chunks;
        using TClock = std::chrono::steady_clock;
        TThreadTimes times;
        TClock::time_point mark = Timed ? TClock::now() : TClock::time_point();
        // Wall time from mark to now into sum, when timed.
        auto lap = [&](double& sum) {
            if (!Timed) return;
            const TClock::time_point now = TClock::now();
            sum += std::chrono::duration<double, std::micro>(now - mark).count();
            mark = now;
        };
        if (Timed) times.Arrive = std::chrono::duration<double, std::micro>(mark - Start).count();
        for (int p = 0; p < Phases; ++p) {
            for (int q = 0; q < p; ++q) WaitForPhase(q);
            lap(times.Wait[p]);
            if (Jobs[p] == 0) continue;
            if (!Failed.load(std::memory_order_relaxed)) Guard([&] { enter(p, scratch); });
            int done = 0;
            for (int i = 0; i < Chunks; ++i) {
                TCursor& cursor = Cursor[p][(own + i) % Chunks];
                if (cursor.Next.load(std::memory_order_relaxed) >= cursor.End) continue;
                // Jobs of its own chunk are claimed kOwnClaim at a time: each
                // claim is a locked add that first waits for the previous
                // job's stores to drain. Others' jobs one at a time, so a
                // thief takes no more than it needs.
                const int claim = i == 0 ? kOwnClaim : 1;
                for (int job; (job = cursor.Next.fetch_add(claim, std::memory_order_relaxed)) < cursor.End;) {
                    const int end = std::min(job + claim, cursor.End);
                    for (; job < end; ++job, ++done)
                        if (!Failed.load(std::memory_order_relaxed)) Guard([&] { run(p, job, scratch); });
                }
            }
            lap(times.Work[p]);
            if (done > 0 && Done[p].Jobs.fetch_add(done, std::memory_order_acq_rel) + done == Jobs[p]) {
                if (Timed) PhaseEnd[p] = std::chrono::steady_clock::now();
                Done[p].Jobs.notify_all();
            }
        }
        if (!Timed) return;
        std::scoped_lock lock(ThreadTimesMutex);
        ThreadTimes.Arrive += times.Arrive;
        for (int p = 0; p < kMaxPhases; ++p) {
            ThreadTimes.Wait[p] += times.Wait[p];
            ThreadTimes.Work[p] += times.Work[p];
        }
        ++ThreadTimes.Joins;
    }
    // When timed, the end of each phase's last job (read once the run has
    // returned), and the joining threads' times summed: from Start to their
    // arrival, waiting for each phase, and at its jobs.
    bool Timed = false;
    std::chrono::steady_clock::time_point Start;
    std::chrono::steady_clock::time_point PhaseEnd[kMaxPhases];
    struct TThreadTimes {
        double Arrive = 0.0;
        double Wait[kMaxPhases] = {};
        double Work[kMaxPhases] = {};
        long Joins = 0;
    } ThreadTimes;
    void Rethrow()
    {
        if (Failure) std::rethrow_exception(Failure);
    }

private:
    int ChunkBegin(int p, int c) const { return int(int64_t(Jobs[p]) * c / Chunks); }
    template <class Fn>
    void Guard(Fn&& fn)
    {
        try {
            fn();
        } catch (...) {
            std::scoped_lock lock(FailureMutex);
            if (!Failure) Failure = std::current_exception();
            Failed.store(true);
        }
    }
    // The phase's last jobs run on other threads that are at work: pause for
    // a few microseconds, then yield the processor (on a busy machine the
    // thread holding the last job may be waiting for one), then sleep until
    // the last one wakes the waiters.
    void WaitForPhase(int p)
    {
        std::atomic<int>& done = Done[p].Jobs;
        int at = done.load(std::memory_order_acquire);
        if (at >= Jobs[p]) return;
        const auto start = std::chrono::steady_clock::now();
        bool yielding = false, sleeping = false;
        for (int i = 1; at < Jobs[p]; ++i) {
            if (sleeping) {
                done.wait(at, std::memory_order_acquire);
            } else if (yielding) {
                std::this_thread::yield();
            } else {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
            at = done.load(std::memory_order_acquire);
            // The clock is read every 32 pauses and after every yield.
            if (sleeping || (!yielding && (i & 31) != 0)) continue;
            const auto spent = std::chrono::steady_clock::now() - start;
            yielding = spent >= std::chrono::microseconds(5);
            sleeping = spent >= std::chrono::microseconds(60);
        }
    }

    struct alignas(64) TCursor {
        std::atomic<int> Next{0};
        int End = 0;
    };
    struct alignas(64) TDone {
        std::atomic<int> Jobs{0};
    };
    int Phases;
    int Chunks;
    int Jobs[kMaxPhases] = {};
    TCursor Cursor[kMaxPhases][QOR_THREADCRUNCHER_MAX_SLOTS];
    TDone Done[kMaxPhases];
    std::atomic<bool> Failed{false};
    std::atomic<int> Joined{0};
    std::mutex ThreadTimesMutex;
    std::mutex FailureMutex;
    std::exception_ptr Failure;
};

// The calling thread's place among the threads that run dab phases: 0 for a
// thread outside the pool, a lasting number of its own for each slot thread.
int DabThreadPlace()
{
    static std::atomic<int> next{1};
    thread_local int place = -1;
    if (place < 0) place = ThreadCruncher && ThreadCruncher->IsPoolThread() ? next.fetch_add(1) : 0;
    return place;
}

// As Store3, as three float stores: the 8-byte store may alias anything, so
// after it a loop would load again every pointer it reads through a member
// (the vertex-polygon table's arrays); a float store cannot change those.
inline void StoreFloats3(float* p, __m128 x)
{
    _mm_store_ss(p, x);
    _mm_store_ss(p + 1, _mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 1, 1, 1)));
    _mm_store_ss(p + 2, _mm_movehl_ps(x, x));
}

// Entries first <= k < end of a dab whose kind reads only the vertex itself
// (the sculpt kind without post smoothing, the eraser) and without symmetry:
// the new delta, the layer and the position in one step.
template <eKSN_SculptKind Kind>
[[gnu::always_inline]] inline void ApplyOwnChangesOf(TKSN_MeshRoot* level, float* deltas, const TKSN_AffectedVertex* list, int first, int end,
                       const TKSN_SculptDab& dab, const float* normal, bool texture)
{
    const float s = dab.LayerStrength;
    float* const positions = level->resolvedVertices;
    constexpr int kAhead = 16;
    for (int k = first; k < end; ++k) {
        const int v = list[k].Vertex;
        if (k + kAhead < end) {
            const int ahead = list[k + kAhead].Vertex;
            FetchToWrite(deltas + 3 * ahead);
            FetchToWrite(positions + 3 * ahead);
        }
        float* D = deltas + 3 * v;
        float d[3], n[3];
        KindVector(Kind, level, v, D, normal, dab, 0.0f, d);
        NewDelta(Kind, dab, level, v, Share(dab, list[k].Weight), D, d, texture, n);
        TakeDelta(s, n, D, positions + 3 * v);
    }
}

// ApplyOwnChangesOf for the sculpt kind, a vertex's three coordinates in
// lanes: d = A x n is the same for every vertex, and the kernels' lane
// arithmetic is theirs in their order (the texture factor scales d, the
// layer's blend type picks the new delta, the position takes s x the
// change), so the bits are the scalar kernels'. Blend is the layer's blend
// type (0, 1, or 2 for any other, which keeps the delta).
template <int Blend>
[[gnu::always_inline]] inline void ApplySculptChanges(TKSN_MeshRoot* level, float* deltas, const TKSN_AffectedVertex* list, int first, int end,
                        const TKSN_SculptDab& dab, const float* normal, bool texture)
{
    const __m128 s = _mm_set1_ps(dab.LayerStrength);
    const __m128 d = _mm_mul_ps(_mm_set1_ps(dab.Amplitude), Load3(normal));
    const float strength = dab.Strength;
    float* const positions = level->resolvedVertices;
    constexpr int kAhead = 16;
    for (int k = first; k < end; ++k) {
        const int v = list[k].Vertex;
        if (k + kAhead < end) {
            const int ahead = list[k + kAhead].Vertex;
            FetchToWrite(deltas + 3 * ahead);
            FetchToWrite(positions + 3 * ahead);
        }
        float* D = deltas + 3 * v;
        float* R = positions + 3 * v;
        const __m128 c = _mm_set1_ps(std::clamp(strength * list[k].Weight, 0.0f, 1.0f));
        const __m128 e = texture ? _mm_mul_ps(d, _mm_set1_ps(TextureFactorAt(dab, level, v))) : d;
        const __m128 old = Load3(D);
        __m128 n = old;
        if constexpr (Blend == 0)
            n = _mm_add_ps(old, _mm_mul_ps(_mm_sub_ps(e, old), c));
        else if constexpr (Blend == 1)
            n = _mm_add_ps(old, _mm_mul_ps(c, e));
        Store3(R, _mm_add_ps(Load3(R), _mm_mul_ps(s, _mm_sub_ps(n, old))));
        Store3(D, n);
    }
}

void ApplyOwnChanges(TKSN_MeshRoot* level, float* deltas, const TKSN_AffectedVertex* list, int first, int end,
                     const TKSN_SculptDab& dab, const float* normal, bool texture)
{
    RunDabKernel(KSN_DAB_BODY {
        if (dab.Kind == eKSN_SculptKind::Eraser)
            ApplyOwnChangesOf<eKSN_SculptKind::Eraser>(level, deltas, list, first, end, dab, normal, texture);
        else if (dab.BlendType == 0)
            ApplySculptChanges<0>(level, deltas, list, first, end, dab, normal, texture);
        else if (dab.BlendType == 1)
            ApplySculptChanges<1>(level, deltas, list, first, end, dab, normal, texture);
        else
            ApplySculptChanges<2>(level, deltas, list, first, end, dab, normal, texture);
    });
}

} // namespace

bool KSN_SculptInternal::DabUsesAvx2()
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && DabAvx2Allowed.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

// The polygon flags of a level whose hidden and locked tests read nothing
// else (the polygon mesh and the editable mesh, exactly those classes);
// null for any other, which is asked per polygon.
const uint32_t* KSN_SculptInternal::PolygonMaskFlags(TKSN_MeshRoot* level)
{
    if (typeid(*level) != typeid(TKSN_Mesh) && typeid(*level) != typeid(TQORPolyMesh)) return nullptr;
    return static_cast<TQORPolyMesh*>(level)->PolygonFlags;
}

void KSN_AllowSculptDabAvx2(bool allow)
{
    DabAvx2Allowed.store(allow, std::memory_order_relaxed);
}

float KSN_SculptTextureFactor(const unsigned char* pixels, int width, int height, float u, float v)
{
    if (!pixels || width <= 0 || height <= 0) return 1.0f;
    // One axis: texel position x (texel centres at whole numbers) wrapped into
    // the image; the texel, its neighbour and the neighbour's share. Past the
    // last texel centre the last texel is used alone (no blend across the seam).
    auto wrap = [](float at, int n, int& i, int& i1, float& share) {
        double x = std::isfinite(at) ? double(at) : 0.0;
        if (x < 0.0) x = double(n) - std::fmod(-x, double(n));
        if (x > double(n - 1)) x = std::fmod(x, double(n));
        if (x > double(n - 1)) {
            i = i1 = n - 1;
            share = 0.0f;
            return;
        }
        x = std::max(x, 0.0);
        i = std::min(int(x), n - 1);
        i1 = i < n - 1 ? i + 1 : i;
        share = float(x - double(i));
    };
    int i, i1, j, j1;
    float a, b;
    wrap(u * float(width) - 0.5f, width, i, i1, a);
    wrap(v * float(height) - 0.5f, height, j, j1, b);
    auto channel = [&](int c) {
        auto P = [&](int x, int y) { return float(pixels[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)]); };
        return int((P(i, j) * (1 - a) + P(i1, j) * a) * (1 - b) + (P(i, j1) * (1 - a) + P(i1, j1) * a) * b);
    };
    float intensity = float(2 * channel(0) + channel(1)) * 2.0f / 765.0f;
    const int alpha = channel(3);
    if (alpha < 255) intensity *= float(alpha) / 255.0f;
    return intensity - 1.0f;
}

bool KSN_SculptDabReadsNeighbours(const TKSN_SculptDab& dab)
{
    return dab.Kind == eKSN_SculptKind::Smooth ||
           (dab.Kind == eKSN_SculptKind::Sculpt && std::min(1.0f, dab.Strength * dab.PostSmooth) > 0.0f);
}

void KSN_ApplySculptDab(TKSN_MeshRoot* level, float* deltas, const TKSN_AffectedVertex* list, int count,
                        const TKSN_SculptDab& dab)
{
    if (!level || !deltas || !list || count <= 0 || !level->resolvedVertices) return;
    const bool texture = HasTexture(dab);
    // Without symmetry and without neighbour means (the sculpt kind without
    // post smoothing, the eraser) each vertex reads only itself: one pass
    // writes the layer and the position. It gives what the two passes below give.
    if (!dab.Partners && !KSN_SculptDabReadsNeighbours(dab)) {
        ForRanges(count, [&](int first, int end) { ApplyOwnChanges(level, deltas, list, first, end, dab, dab.Normal, texture); });
        return;
    }
    // New deltas first, from the positions before the dab.
    static thread_local std::vector<float> scratch;
    if (scratch.size() < size_t(count) * 3) scratch.resize(size_t(count) * 3);
    float* const nextData = scratch.data();
    const float smooth = PostSmoothShare(dab);
    ForRanges(count, [&](int first, int end) {
        for (int k = first; k < end; ++k) {
            const int v = list[k].Vertex;
            const float* D = deltas + 3 * v;
            float* out = nextData + 3 * k;
            KindVector(dab.Kind, level, v, D, dab.Normal, dab, smooth, out);
            NewDelta(dab.Kind, dab, level, v, Share(dab, list[k].Weight), D, out, texture, out);
        }
    });
    // Then the layer and the positions together.
    const int axis = std::clamp(dab.Axis, 0, 2);
    const float s = dab.LayerStrength;
    ForRanges(count, [&](int first, int end) {
        for (int k = first; k < end; ++k) {
            const int v = list[k].Vertex;
            float* D = deltas + 3 * v;
            float* R = level->resolvedVertices + 3 * v;
            float* n = nextData + 3 * k;
            if (dab.Partners && OnSymmetryPlane(level, v, dab)) n[axis] = D[axis];
            for (int i = 0; i < 3; ++i) {
                const float change = n[i] - D[i];
                // Kept as the change itself for the partner pass below.
                R[i] += s * change;
                D[i] = n[i];
                n[i] = change;
            }
        }
    });
    if (dab.Partners)
        MirrorToPartners(level, deltas, list, count, dab, [nextData](int k) { return nextData + 3 * k; });
}

const int32_t* KSN_GetSculptSymmetryPartners(TKSN_MeshRoot* level, TKSN_Mesh* owner, bool flipped)
{
    if (!level || !owner) return nullptr;
    if (!level->vertexPartners[0] || !level->vertexPartners[1] || level->symmetryAxis != owner->symmetryAxis ||
        level->symmetryOffset != owner->symmetryOffset) {
        level->symmetryAxis = owner->symmetryAxis;
        level->symmetryOffset = owner->symmetryOffset;
        level->symmetryPrecision = owner->symmetryPrecision;
        // Levels do not keep partner maps of their own until asked.
        const int n = level->GetVCount();
        for (int i = 0; i < 2 && n > 0; ++i)
            if (!level->vertexPartners[i])
                level->vertexPartners[i] = static_cast<int32_t*>(QORalloc(size_t(n) * sizeof(int32_t)));
        TKSN_SymmetryCalculator calculator;
        calculator.Start(level, std::clamp(int(owner->symmetryAxis), 0, 2),
                         std::clamp(owner->symmetryPrecision, 3.0f, 10.0f));
        calculator.FinishWorkIfNecessary();
    }
    // Map A pairs the vertices above the plane, map B those below it.
    return level->vertexPartners[flipped ? 0 : 1];
}

void KSN_RecalculateNormalsAfterSculpt(TKSN_MeshRoot* level, const TKSN_AffectedVertex* vertices, int vertexCount,
                                       const int32_t* polygons, int polygonCount)
{
    if (!level || !level->vertexNormals || !level->polygonNormals) return;
    const TCornerStore store(level);
    ForRanges(polygonCount,
              [&](int first, int end) { RecalculateListedPolygonNormals(level, store, polygons, first, end); });
    const bool table = level->vertexPolygons.IsFinalized();
    const int rows = table ? level->vertexPolygons.GetRowCount() : 0;
    ForRanges(vertexCount, [&](int first, int end) {
        for (int k = first; k < end; ++k) {
            if (k + 8 < end && vertices[k + 8].Vertex < rows) FetchEarly(level->vertexPolygons[vertices[k + 8].Vertex]);
            RecalculateVertexNormal(level, vertices[k].Vertex);
        }
    });
}

// [SECTION] Brushes

TKSN_SculptBrush::TKSN_SculptBrush()
{
    Describe("Sculpt", "Deformer", 0x10 | 0x10000);
    Flags &= ~uint32_t(0x20);
}

TKSN_SculptSmoothBrush::TKSN_SculptSmoothBrush()
{
    Describe("Smooth", "Touchup_Deformer");
}

TKSN_SculptEraserBrush::TKSN_SculptEraserBrush()
{
    Describe("Sculpt Eraser", "SelectionEraser");
    PostSmooth = 0.0f;
    PerDabDisplacement = 1.0f;
}

bool TKSN_SculptBrush::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy)
{
    // A press outside the views took the focus, and with it the developer
    // keys, which only choosing the brush again gave back; a press in a
    // view gives it back, as it does to a paint brush.
    if (state == 0)
        if (const auto give = KSN_GetToolProjectHooks().GiveToolFocus) give();
    TKSN_Brush::OnMouse(mesh, viewport, button, state, fx, fy);
    PerformSculptIteration(mesh, viewport, fx, fy);
    return true;
}

bool TKSN_SculptBrush::OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    TKSN_Brush::OnMotion(mesh, viewport, fx, fy);
    PerformSculptIteration(mesh, viewport, fx, fy);
    return true;
}

void TKSN_SculptBrush::OnDraw(TKSN_Mesh* /*mesh*/, TKSN_Viewport* viewport, float fx, float fy)
{
    DrawBrushShape(viewport, fx, fy, nullptr);
}

void TKSN_SculptBrush::AfterUse()
{
    if (const auto end = KSN_GetToolProjectHooks().EndSculptStroke) end();
}

void TKSN_SculptBrush::OnKeyPress(TKSN_Mesh* /*mesh*/, char key)
{
    switch (key) {
    case 'b':
        OS.Message("Baking displacement map(s)");
        if (const auto record = KSN_GetToolProjectHooks().BeforeBakeDisplacementMaps) record();
        BakeDisplacementMaps();
        // The baked maps' change notifications refresh the views that show them.
        break;
    case 'm':
        SculptBlendMode = SculptBlendMode + 1 >= 3 ? 1 : SculptBlendMode + 1;
        OS.Message("Changing sculpt blend mode to %d", SculptBlendMode);
        break;
    case 'n':
        SculptSnapToNormals = !SculptSnapToNormals;
        OS.Message("SculptSnapToNormals %d", SculptSnapToNormals ? 1 : 0);
        break;
    default:
        break;
    }
}

void TKSN_SculptBrush::UpdateParameters()
{
    TKSN_Brush::UpdateParameters();
    AddPercentParameter("Post Smooth", "Post Smooth", &PostSmooth, 0.0f, 10.0f);
}

namespace {

// The normals of list entries first <= k < end (sum of their polygons'
// normals, normalised) and box (content min, max, normal min, max) grown by
// their positions and their polygons' normals. The boxes grow in locals
// (stores through box could alias the normal arrays and would chain every
// min and max through memory); the rows a few entries ahead are fetched
// early, as a leaf's vertices lie in short runs of the arrays that the
// hardware does not foresee.

// normalAt(q) gives polygon q's normal in the low lanes; with fetchNormals
// the normals of the polygons of the row a few entries ahead are fetched early.
template <class TNormalAt>
[[gnu::always_inline]] inline void GrowRunWith(const TQORLookupTable& rows, const float* positions, float* normals, const TKSN_AffectedVertex* list,
                 int first, int end, float* box, TNormalAt&& normalAt, const float* fetchNormals)
{
    // Lane by lane the scalar arithmetic of WriteVertexNormal and GrowBox:
    // the sums add in the same order, and min(p, lo) / max(p, hi) answer
    // lo / hi unless p is below / above, as std::min(lo, p) and
    // std::max(hi, p) do.
    constexpr int kAhead = 8, kNear = 4;
    __m128 clo = Load3(box), chi = Load3(box + 3), nlo = Load3(box + 6), nhi = Load3(box + 9);
    for (int k = first; k < end; ++k) {
        const int v = list[k].Vertex;
        if (k + kAhead < end) FetchEarly(rows[list[k + kAhead].Vertex]);
        if (fetchNormals && k + kNear < end) {
            // The row fetched earlier names the polygons whose normals this
            // dab has just written, some on other cores: their lines are
            // asked for a few entries ahead.
            const int* near = rows[list[k + kNear].Vertex];
            if (near[0] > 0) {
                FetchEarly(fetchNormals + 3 * near[1]);
                FetchEarly(fetchNormals + 3 * near[near[0]]);
            }
        }
        const int* row = rows[v];
        __m128 sum = _mm_setzero_ps();
        for (int j = 1; j <= row[0]; ++j) {
            const __m128 n = normalAt(row[j]);
            sum = _mm_add_ps(sum, n);
            nlo = _mm_min_ps(n, nlo);
            nhi = _mm_max_ps(n, nhi);
        }
        float s[4];
        _mm_storeu_ps(s, sum);
        const float len2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
        const float inv = len2 > 0.0f ? QORPolyMesh_FastInverseSqrt(len2) : 0.0f;
        StoreFloats3(normals + 3 * v, _mm_mul_ps(sum, _mm_set1_ps(inv)));
        const __m128 p = Load3(positions + 3 * v);
        clo = _mm_min_ps(p, clo);
        chi = _mm_max_ps(p, chi);
    }
    Store3(box, clo);
    Store3(box + 3, chi);
    Store3(box + 6, nlo);
    Store3(box + 9, nhi);
}

void GrowRun(const TQORLookupTable& rows, const float* positions, const float* polygonNormals, float* normals,
             const TKSN_AffectedVertex* list, int first, int end, float* box)
{
    RunDabKernel(KSN_DAB_BODY {
        GrowRunWith(
            rows, positions, normals, list, first, end, box,
            [polygonNormals](int q) { return Load3(polygonNormals + 3 * q); }, polygonNormals);
    });
}

// A polygon's corners as the dab keeps them side by side: the four vertex
// indices of a quad with a fan normal on a mesh without a weld map in force
// (so each is its own effective vertex), or kAskRecord first for any other
// polygon, whose normal comes from its record.
constexpr int kGatheredCorners = 4;
constexpr int32_t kAskRecord = -1;

inline void GatheredNormal(const TQORPolyMesh& mesh, const int32_t* corners, int polygon, float* out)
{
    if (corners[0] == kAskRecord)
        QORPolyMesh_PolygonNormal(mesh, polygon, out);
    else
        QORPolyMesh_FanNormal(mesh.resolvedVertices, kGatheredCorners, [corners](int k) { return corners[k]; }, out);
}

// The fan normals of four gathered quads (16 corners, a quad's side by
// side) into out[0..3], lane by lane with the arithmetic of
// QORPolyMesh_FanNormal in its order (the sums start from 0, the bit trick
// in integer lanes), so each lane's bits are the scalar formula's.
[[gnu::always_inline]] inline void GatheredQuadNormals4(const float* R, const int32_t* corners,
                                                      float* const* out)
{
    // Corner c of the four quads, one coordinate a vector.
    auto corner = [R, corners](int c, __m128& x, __m128& y, __m128& z) {
        __m128 p0 = Load3(R + 3 * corners[c]), p1 = Load3(R + 3 * corners[kGatheredCorners + c]);
        __m128 p2 = Load3(R + 3 * corners[2 * kGatheredCorners + c]);
        __m128 p3 = Load3(R + 3 * corners[3 * kGatheredCorners + c]);
        _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
        x = p0;
        y = p1;
        z = p2;
    };
    __m128 ax, ay, az, bx, by, bz, cx, cy, cz;
    corner(0, ax, ay, az);
    corner(1, bx, by, bz);
    __m128 nx = _mm_setzero_ps(), ny = _mm_setzero_ps(), nz = _mm_setzero_ps();
    for (int k = 1; k + 1 < kGatheredCorners; ++k) {
        corner(k + 1, cx, cy, cz);
        const __m128 abx = _mm_sub_ps(ax, bx), aby = _mm_sub_ps(ay, by), abz = _mm_sub_ps(az, bz);
        const __m128 cbx = _mm_sub_ps(cx, bx), cby = _mm_sub_ps(cy, by), cbz = _mm_sub_ps(cz, bz);
        nx = _mm_add_ps(nx, _mm_sub_ps(_mm_mul_ps(abz, cby), _mm_mul_ps(aby, cbz)));
        ny = _mm_add_ps(ny, _mm_sub_ps(_mm_mul_ps(cbz, abx), _mm_mul_ps(abz, cbx)));
        nz = _mm_add_ps(nz, _mm_sub_ps(_mm_mul_ps(aby, cbx), _mm_mul_ps(abx, cby)));
        bx = cx;
        by = cy;
        bz = cz;
    }
    const __m128 len2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny)), _mm_mul_ps(nz, nz));
    // A length past float's range takes the scalar formula's wide path.
    if (_mm_movemask_ps(_mm_cmpnle_ps(len2, _mm_set1_ps(std::numeric_limits<float>::max())))) [[unlikely]] {
        for (int q = 0; q < 4; ++q) {
            const int32_t* own = corners + q * kGatheredCorners;
            QORPolyMesh_FanNormal(R, kGatheredCorners, [own](int k) { return own[k]; }, out[q]);
        }
        return;
    }
    const __m128 half = _mm_mul_ps(len2, _mm_set1_ps(0.5f));
    __m128 r = _mm_castsi128_ps(
        _mm_sub_epi32(_mm_set1_epi32(0x5F3759DF), _mm_srli_epi32(_mm_castps_si128(len2), 1)));
    r = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.5f), _mm_mul_ps(_mm_mul_ps(half, r), r)), r);
    __m128 o0 = _mm_mul_ps(nx, r), o1 = _mm_mul_ps(ny, r), o2 = _mm_mul_ps(nz, r), o3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
    Store3(out[0], o0);
    Store3(out[1], o1);
    Store3(out[2], o2);
    Store3(out[3], o3);
}

} // namespace

void TKSN_SculptBrush::GatherOwnedCorners(TQORPolyMesh& mesh, int job)
{
    RunDabKernel(KSN_DAB_BODY {
        const std::vector<int32_t>& polygons = JobPolygons[size_t(job)];
        std::vector<int32_t>& corners = JobCorners[size_t(job)];
        const int count = int(polygons.size());
        corners.resize(size_t(count) * kGatheredCorners);
        int32_t* const place = PolygonPlace.data();
        const bool welded = mesh.Welded && !mesh.IgnoreWelding;
        const __m128i minusOne = _mm_set1_epi32(-1), vertexCount = _mm_set1_epi32(mesh.vertexCount);
        for (int i = 0; i < count; ++i) {
            // The records and their corner arrays lie apart: each fetched a few polygons ahead.
            constexpr int kAhead = 8;
            if (i + 2 * kAhead < count) FetchEarly(&mesh.Polygons[polygons[size_t(i + 2 * kAhead)]]);
            if (i + kAhead < count) FetchEarly(mesh.Polygons[polygons[size_t(i + kAhead)]].Points);
            const int q = polygons[size_t(i)];
            place[q] = i;
            int32_t* out = corners.data() + size_t(i) * kGatheredCorners;
            const TQORPolygon& p = mesh.Polygons[q];
            if (p.Count != kGatheredCorners || welded || !p.Points) {
                out[0] = kAskRecord;
                continue;
            }
            // The four corners' vertices in one go, each checked to name a
            // vertex of the mesh (QORPolyMesh_HasFanNormal's test).
            static_assert(sizeof(TQORPolygonPoint) == 8, "a corner is {V, VT}");
            const __m128 points01 = _mm_loadu_ps(reinterpret_cast<const float*>(p.Points));
            const __m128 points23 = _mm_loadu_ps(reinterpret_cast<const float*>(p.Points + 2));
            const __m128i v = _mm_castps_si128(_mm_shuffle_ps(points01, points23, _MM_SHUFFLE(2, 0, 2, 0)));
            const __m128i named = _mm_and_si128(_mm_cmpgt_epi32(v, minusOne), _mm_cmpgt_epi32(vertexCount, v));
            if (_mm_movemask_ps(_mm_castsi128_ps(named)) != 0xF) {
                out[0] = kAskRecord;
                continue;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        }
    });
}

void TKSN_SculptBrush::WriteOwnedNormals(TQORPolyMesh& mesh, int job)
{
    RunDabKernel(KSN_DAB_BODY {
        const std::vector<int32_t>& polygons = JobPolygons[size_t(job)];
        const int32_t* corners = JobCorners[size_t(job)].data();
        float* const normals = mesh.polygonNormals;
        const size_t count = polygons.size();
        size_t i = 0;
        // Four quads at a time where the next four have their corners gathered.
        for (; i + 4 <= count; i += 4, corners += 4 * kGatheredCorners) {
            if (corners[0] == kAskRecord || corners[kGatheredCorners] == kAskRecord ||
                corners[2 * kGatheredCorners] == kAskRecord || corners[3 * kGatheredCorners] == kAskRecord) {
                for (size_t l = 0; l < 4; ++l)
                    GatheredNormal(mesh, corners + l * kGatheredCorners, polygons[i + l], normals + 3 * polygons[i + l]);
                continue;
            }
            float* const out[4] = {normals + 3 * polygons[i], normals + 3 * polygons[i + 1], normals + 3 * polygons[i + 2],
                                   normals + 3 * polygons[i + 3]};
            GatheredQuadNormals4(mesh.resolvedVertices, corners, out);
        }
        for (; i < count; ++i, corners += kGatheredCorners)
            GatheredNormal(mesh, corners, polygons[i], normals + 3 * polygons[i]);
    });
}

void TKSN_SculptBrush::GrowRunWithOwnedNormals(TQORPolyMesh& mesh, int job, int first, int end, float* box)
{
    RunDabKernel(KSN_DAB_BODY {
        // The job's own polygons have their normals written by now (by this
        // thread), and so have those of the jobs that have marked theirs done
        // (mostly the jobs before it in its thread's chunk); any other polygon's
        // normal is worked out here from its job's gathered corners, never read
        // from the array that job may be writing.
        const int32_t* const owner = PolygonOwner.data();
        uint8_t* const done = JobNormalsDone.data();
        const int32_t* const place = PolygonPlace.data();
        const float* const polygonNormals = mesh.polygonNormals;
        const std::vector<std::vector<int32_t>>& gathered = JobCorners;
        // A polygon along the run's edge is met by two or three of its vertices
        // in a row: the last few worked out are kept.
        constexpr int kKept = 32;
        int32_t keptPolygon[kKept];
        float keptNormal[kKept][3];
        std::fill(keptPolygon, keptPolygon + kKept, -1);
        GrowRunWith(
            mesh.vertexPolygons, mesh.resolvedVertices, mesh.vertexNormals, gAffectedVertices, first, end, box,
            [&](int q) {
                const int32_t o = owner[q];
                if (o == job || std::atomic_ref<uint8_t>(done[o]).load(std::memory_order_acquire) != 0)
                    return Load3(polygonNormals + 3 * q);
                const int slot = q & (kKept - 1);
                if (keptPolygon[slot] != q) {
                    GatheredNormal(mesh, gathered[size_t(o)].data() + size_t(place[q]) * kGatheredCorners, q,
                                   keptNormal[slot]);
                    keptPolygon[slot] = q;
                }
                return Load3(keptNormal[slot]);
            },
            nullptr);
    });
}

void KSN_SculptInternal::GrowAncestors(const std::vector<TQOROctreeNode<int>*>& leaves)
{
    // GrowBox in lanes, in its order: min(p, lo) and max(p, hi) answer lo
    // and hi unless p is below and above, as std::min(lo, p) and
    // std::max(hi, p) do.
    for (TQOROctreeNode<int>* leaf : leaves) {
        const __m128 cmin = Load3(leaf->ContentMin), cmax = Load3(leaf->ContentMax);
        const __m128 nmin = Load3(leaf->NormalMin), nmax = Load3(leaf->NormalMax);
        for (TQOROctreeNode<int>* a = leaf->Parent; a; a = a->Parent) {
            Store3(a->ContentMin, _mm_min_ps(cmax, _mm_min_ps(cmin, Load3(a->ContentMin))));
            Store3(a->ContentMax, _mm_max_ps(cmax, _mm_max_ps(cmin, Load3(a->ContentMax))));
            Store3(a->NormalMin, _mm_min_ps(nmax, _mm_min_ps(nmin, Load3(a->NormalMin))));
            Store3(a->NormalMax, _mm_max_ps(nmax, _mm_max_ps(nmin, Load3(a->NormalMax))));
        }
    }
}

namespace {

// The leaf a vertex is filed in (by its base position, as the octree files it).
TQOROctreeNode<int>* LeafOf(TKSN_MeshRoot* level, int v)
{
    TQOROctreeNode<int>* at = level->octreeRoot.get();
    if (!at || !level->baseVertices) return nullptr;
    const float* p = level->baseVertices + 3 * v;
    while (at->HasChildren()) {
        TQOROctreeNode<int>* chosen = nullptr;
        float best = 1e30f;
        for (auto& child : at->Children) {
            if (!child) continue;
            bool inside = true;
            float d = 0.0f;
            for (int a = 0; a < 3; ++a) {
                inside = inside && p[a] >= child->CubeMin[a] && p[a] <= child->CubeMax[a];
                const float c = (child->CubeMin[a] + child->CubeMax[a]) * 0.5f;
                d += (p[a] - c) * (p[a] - c);
            }
            if (inside) {
                chosen = child.get();
                break;
            }
            if (d < best) {
                best = d;
                chosen = child.get();
            }
        }
        if (!chosen) break;
        at = chosen;
    }
    return at;
}

// A moved vertex: its leaf's content bounds take its position and the leaf's
// normal bounds its polygons' normals.
void GrowByVertex(TKSN_MeshRoot* level, TQOROctreeNode<int>* leaf, int v)
{
    GrowBox(leaf->ContentMin, leaf->ContentMax, level->resolvedVertices + 3 * v);
    if (!level->vertexPolygons.IsFinalized() || !level->polygonNormals) return;
    const int* row = level->vertexPolygons[v];
    for (int j = 1; j <= row[0]; ++j) GrowBox(leaf->NormalMin, leaf->NormalMax, level->polygonNormals + 3 * row[j]);
}

} // namespace

void TKSN_SculptBrush::UpdateOctreeNodeBounds(TKSN_MeshRoot* level)
{
    // Only what the dab moved can leave its leaf's bounds; bounds only grow.
    // The search's leaves are marked by their place in the node list; the
    // partners' leaves (symmetry: not found by the search) are looked up.
    if (!SearchRunsHold()) FillNodeOfVertex();
    std::vector<uint8_t>& touched = TouchedNodes;
    touched.assign(NodeList.size(), 0);
    std::vector<TQOROctreeNode<int>*> grown;
    int k0 = 0;
    if (SearchRunsHold()) {
        GrowLeavesOnPool(level, false);
        k0 = ListedBySearch;
    }
    for (int k = k0; k < gAffectedVertexCount; ++k) {
        const int v = gAffectedVertices[k].Vertex;
        const int job = size_t(v) < NodeOfVertex.size() ? NodeOfVertex[size_t(v)] : -1;
        const bool searched = k < ListedBySearch && job >= 0 && job < int(NodeList.size()) &&
                              NodeList[size_t(job)]->VertexBegin >= 0;
        TQOROctreeNode<int>* leaf = searched ? NodeList[size_t(job)] : LeafOf(level, v);
        if (!leaf) continue;
        GrowByVertex(level, leaf, v);
        if (searched)
            touched[size_t(job)] = 1;
        else
            grown.push_back(leaf);
    }
    for (size_t job = 0; job < touched.size(); ++job)
        if (touched[job]) grown.push_back(NodeList[job]);
    std::sort(grown.begin(), grown.end());
    grown.erase(std::unique(grown.begin(), grown.end()), grown.end());
    for (TQOROctreeNode<int>* leaf : grown) level->InvalidateOctreeNodeDisplay(leaf, false);
    GrowAncestors(grown);
}

void TKSN_SculptBrush::FillNodeOfVertex()
{
    if (NodeOfVertexFilled || !ListInLeafOrder || JobFirst.size() != NodeList.size() + 1) return;
    NodeOfVertexFilled = true;
    const int listed = std::min(ListedBySearch, gAffectedVertexCount);
    for (size_t job = 0; job < NodeList.size(); ++job)
        for (int k = JobFirst[job], end = std::min(JobFirst[job + 1], listed); k < end; ++k) {
            const size_t v = size_t(gAffectedVertices[k].Vertex);
            if (v >= NodeOfVertex.size()) NodeOfVertex.resize(v + 1, -1);
            NodeOfVertex[v] = int32_t(job);
        }
}

bool TKSN_SculptBrush::SearchRunsHold() const
{
    return ListInLeafOrder && JobFirst.size() == NodeList.size() + 1 && ListedBySearch <= gAffectedVertexCount;
}

void TKSN_SculptBrush::GrowLeavesOnPool(TKSN_MeshRoot* level, bool vertexNormals)
{
    // The search's runs: one leaf each, so the slots grow disjoint leaves.
    TouchedNodes.assign(NodeList.size(), 0);
    ForBlocks(int(NodeList.size()), 1,
              [&](int firstJob, int endJob) { GrowLeaves(level, firstJob, endJob, vertexNormals); });
}

void TKSN_SculptBrush::GrowLeaves(TKSN_MeshRoot* level, int firstJob, int endJob, bool vertexNormals)
{
    // The runs are the search's: every vertex has a row in the finalised
    // table. The boxes grow in locals (stores through the leaf could alias
    // the normal arrays and would chain every min and max through memory);
    // the rows a few entries ahead are fetched early, as the leaf's vertices
    // lie in short runs of the arrays that the hardware does not foresee.
    const bool table = level->vertexPolygons.IsFinalized() && level->polygonNormals;
    const float* const positions = level->resolvedVertices;
    const float* const polygonNormals = level->polygonNormals;
    float* const normals = vertexNormals ? level->vertexNormals : nullptr;
    const TKSN_AffectedVertex* const list = gAffectedVertices;
    constexpr int kAhead = 8;
    for (int job = firstJob; job < endJob; ++job) {
        TQOROctreeNode<int>* leaf = NodeList[size_t(job)];
        const int first = JobFirst[size_t(job)], end = JobFirst[size_t(job) + 1];
        float clo[3], chi[3], nlo[3], nhi[3];
        for (int i = 0; i < 3; ++i) {
            clo[i] = leaf->ContentMin[i];
            chi[i] = leaf->ContentMax[i];
            nlo[i] = leaf->NormalMin[i];
            nhi[i] = leaf->NormalMax[i];
        }
        for (int k = first; k < end; ++k) {
            const int v = list[k].Vertex;
            if (table && k + kAhead < end) FetchEarly(level->vertexPolygons[list[k + kAhead].Vertex]);
            const int* row = table ? level->vertexPolygons[v] : nullptr;
            if (normals) WriteVertexNormal(row, polygonNormals, normals + 3 * v);
            GrowBox(clo, chi, positions + 3 * v);
            if (row)
                for (int j = 1; j <= row[0]; ++j) GrowBox(nlo, nhi, polygonNormals + 3 * row[j]);
        }
        for (int i = 0; i < 3; ++i) {
            leaf->ContentMin[i] = clo[i];
            leaf->ContentMax[i] = chi[i];
            leaf->NormalMin[i] = nlo[i];
            leaf->NormalMax[i] = nhi[i];
        }
        TouchedNodes[size_t(job)] = end > first ? 1 : 0;
    }
}

void TKSN_SculptBrush::FinishGrownLeaves(TKSN_MeshRoot* level)
{
    std::vector<TQOROctreeNode<int>*> grown;
    for (size_t job = 0; job < TouchedNodes.size(); ++job)
        if (TouchedNodes[job]) grown.push_back(NodeList[job]);
    for (TQOROctreeNode<int>* leaf : grown) level->InvalidateOctreeNodeDisplay(leaf, false);
    GrowAncestors(grown);
}

void TKSN_SculptBrush::RecalculateNormalsAndBounds(TKSN_MeshRoot* level)
{
    if (!SearchRunsHold() || ListedBySearch != gAffectedVertexCount || !level->vertexNormals ||
        !level->polygonNormals) {
        KSN_RecalculateNormalsAfterSculpt(level, gAffectedVertices, gAffectedVertexCount, gAffectedPolygons,
                                          gAffectedPolygonCount);
        UpdateOctreeNodeBounds(level);
        return;
    }
    // As those two, with the vertex normals and the leaves' bounds in one
    // pass: both read the polygon normals around each listed vertex, and
    // the bounds read no vertex normal.
    const TCornerStore store(level);
    ForRanges(gAffectedPolygonCount, [&](int first, int end) {
        RecalculateListedPolygonNormals(level, store, gAffectedPolygons, first, end);
    });
    GrowLeavesOnPool(level, true);
    FinishGrownLeaves(level);
}

void TKSN_SculptBrush::AddPartnersToLists(TKSN_MeshRoot* level, const int32_t* partners)
{
    // The partners' normals and polygons are brought up to date too.
    if (!level->vertexPolygons.IsFinalized()) return;
    // The working side keeps the vertices within the plane tolerance, and the
    // symmetry may pair two of them with each other (a seam left unwelded a
    // hair either side of the plane): such a partner is listed already, and
    // listing it again could run past the list's end. The listed vertices are
    // marked in channel 1, which this dab's search started and in which it
    // marked polygons only.
    const int listed = gAffectedVertexCount;
    for (int k = 0; k < listed; ++k) level->CFlag_FlagVertex(eCFlag_Channel_General, gAffectedVertices[k].Vertex);
    for (int k = 0; k < listed; ++k) {
        const int v = gAffectedVertices[k].Vertex, p = partners[v];
        if (p < 0 || p == v || p >= level->GetVCount() || level->CFlag_TestVertex(eCFlag_Channel_General, p)) continue;
        level->CFlag_FlagVertex(eCFlag_Channel_General, p);
        AddAffectedVertex(p, gAffectedVertices[k].Weight);
        const int* row = level->vertexPolygons[p];
        for (int j = 1; j <= row[0]; ++j)
            if (!level->CFlag_TestPolygon(eCFlag_Channel_General, row[j])) {
                level->CFlag_FlagPolygon(eCFlag_Channel_General, row[j]);
                AddAffectedPolygon(row[j]);
            }
    }
}

bool TKSN_SculptBrush::ApplyDabWithNormalsAndBounds(TKSN_MeshRoot* level, float* deltas, const TKSN_SculptDab& dab)
{
    if (dab.Partners || KSN_SculptDabReadsNeighbours(dab) || !SearchRunsHold() ||
        ListedBySearch != gAffectedVertexCount || !level || !deltas || !level->resolvedVertices ||
        !level->vertexNormals || !level->polygonNormals)
        return false;
    // The layer pass moves every listed vertex before any polygon normal is
    // taken, and the polygon normals are all done before the leaves read them:
    // the results of KSN_ApplySculptDab and RecalculateNormalsAndBounds.
    const bool texture = dab.Texture && dab.TextureWidth > 0 && dab.TextureHeight > 0 && dab.TextureCoordinates;
    const int listed = gAffectedVertexCount;
    const TCornerStore store(level);
    TouchedNodes.assign(NodeList.size(), 0);
    ForPhases({{listed, 512,
                [&](int first, int end) { ApplyOwnChanges(level, deltas, gAffectedVertices, first, end, dab, dab.Normal, texture); }},
               {gAffectedPolygonCount, 512,
                [&](int first, int end) {
                    RecalculateListedPolygonNormals(level, store, gAffectedPolygons, first, end);
                }},
               {int(NodeList.size()), 1, [&](int firstJob, int endJob) { GrowLeaves(level, firstJob, endJob, true); }}},
              listed);
    FinishGrownLeaves(level);
    return true;
}

bool TKSN_SculptBrush::SearchAndApplyDab(TKSN_MeshRoot* level, TKSN_Viewport* viewport, float fx, float fy,
                                         float* deltas, TKSN_SculptDab& dab)
{
    if (dab.Partners || KSN_SculptDabReadsNeighbours(dab) || !level || !deltas || !level->resolvedVertices ||
        !level->vertexNormals || !level->polygonNormals || !level->vertexPolygons.IsFinalized())
        return false;
    using TClock = std::chrono::steady_clock;
    const TClock::time_point entered = StepTimes ? TClock::now() : TClock::time_point();
    TSearchSetup setup;
    PrepareSearch(level, viewport, fx, fy, setup);
    const int jobs = int(SearchJobs.size());
    const bool texture = dab.Texture && dab.TextureWidth > 0 && dab.TextureHeight > 0 && dab.TextureCoordinates;
    const TCornerStore store(level);
    // On a polygon mesh the polygon and vertex normals are one phase: each
    // job works out the normals of its own polygons from their corners,
    // gathered side by side in the layer phase, and the few polygons around
    // its vertices that other jobs own again from theirs (the same
    // arithmetic on the same final positions, so the same bits), instead of
    // every thread waiting for every polygon normal before the vertex normals.
    int tested = 0;
    for (const TSearchJob& job : SearchJobs) tested += job.End - job.First;
    constexpr int kSmallDab = 1500;   // vertices searched
    const bool onPool = tested >= kSmallDab && jobs > 1 && ThreadCruncher && !ThreadCruncher->IsPoolThread() &&
                        ThreadCruncher->GetSlotCount() > 1;
    // (On this thread alone there is no wait to save.)
    TQORPolyMesh* const records = store.Inline ? store.Records : nullptr;
    const bool foldNormals = records && onPool;
    const int phaseCount = foldNormals ? 3 : 4;
    if (records && PolygonPlace.size() < size_t(std::max(level->GetPCount(), 0)))
        PolygonPlace.resize(size_t(level->GetPCount()));
    const int vertexBase = gAffectedVertexCount, polygonBase = gAffectedPolygonCount;
    JobBoxes.resize(size_t(jobs));
    const TQORLookupTable& rows = level->vertexPolygons;
    const float* const positions = level->resolvedVertices;
    const float* const polygonNormals = level->polygonNormals;
    float* const vertexNormals = level->vertexNormals;
    using TPlaces = TDabPlaces;
    auto enter = [&](int phase, TPlaces& places) {
        if (phase == 2) {
            // The polygons each job kept in phase 1.
            places.Polygon.resize(size_t(jobs) + 1);
            int32_t q = polygonBase;
            for (int job = 0; job < jobs; ++job) {
                places.Polygon[size_t(job)] = q;
                q += JobKept[size_t(job)];
            }
            places.Polygon[size_t(jobs)] = q;
        }
        if (phase != 1) return;
        places.Vertex.resize(size_t(jobs) + 1);
        float sum[3] = {0, 0, 0};
        int32_t v = vertexBase;
        for (int job = 0; job < jobs; ++job) {
            places.Vertex[size_t(job)] = v;
            const TJobTally& tally = JobTallies[size_t(job)];
            v += tally.Vertices;
            for (int i = 0; i < 3; ++i) sum[i] += tally.Sum[i];
        }
        places.Vertex[size_t(jobs)] = v;
        const float len2 = sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2];
        if (len2 > 0.0f) {
            const float inv = KSN_FastInverseSqrt(len2);
            for (float& c : sum) c *= inv;
        }
        std::copy(sum, sum + 3, places.Normal);
    };
    // The job's share of its leaf's bounds starts from the leaf's bounds before the dab.
    auto startBox = [&](size_t j) -> float* {
        const TQOROctreeNode<int>* leaf = NodeList[size_t(SearchJobs[j].Leaf)];
        std::array<float, 12>& box = JobBoxes[j];
        for (int i = 0; i < 3; ++i) {
            box[size_t(i)] = leaf->ContentMin[i];
            box[size_t(3 + i)] = leaf->ContentMax[i];
            box[size_t(6 + i)] = leaf->NormalMin[i];
            box[size_t(9 + i)] = leaf->NormalMax[i];
        }
        return box.data();
    };
    auto run = [&](int phase, int job, const TPlaces& places) {
        const size_t j = size_t(job);
        switch (phase) {
        case 0:
            RunSearchJob(setup, job);
            break;
        case 1: {
            // The job's entries into the list, then its layer and positions;
            // its polygons (every owner is final now) and their corners.
            const std::vector<TKSN_AffectedVertex>& list = JobLists[j];
            const int first = places.Vertex[j];
            if (!list.empty()) std::memcpy(gAffectedVertices + first, list.data(), list.size() * sizeof(list[0]));
            ApplyOwnChanges(level, deltas, gAffectedVertices, first, first + int(list.size()), dab, places.Normal,
                            texture);
            KeepOwnedPolygons(job);
            JobKept[j] = int32_t(JobPolygons[j].size());
            if (records) GatherOwnedCorners(*records, job);
            break;
        }
        case 2: {
            const std::vector<int32_t>& polygons = JobPolygons[j];
            if (!polygons.empty())
                std::memcpy(gAffectedPolygons + places.Polygon[j], polygons.data(), polygons.size() * sizeof(int32_t));
            if (!records) {
                RecalculateListedPolygonNormals(level, store, polygons.data(), 0, int(polygons.size()));
                break;
            }
            WriteOwnedNormals(*records, job);
            std::atomic_ref<uint8_t>(JobNormalsDone[j]).store(1, std::memory_order_release);
            if (foldNormals)
                GrowRunWithOwnedNormals(*records, job, places.Vertex[j], places.Vertex[j + 1], startBox(j));
            break;
        }
        case 3:
            // The vertex normals and the job's share of its leaf's bounds.
            GrowRun(rows, positions, polygonNormals, vertexNormals, gAffectedVertices, places.Vertex[j],
                    places.Vertex[j + 1], startBox(j));
            break;
        default:
            break;
        }
    };
    const int phaseJobs[4] = {jobs, jobs, jobs, jobs};
    TDabPhaseRun phases(phaseJobs, phaseCount, onPool ? ThreadCruncher->GetSlotCount() : 1);
    // At most one thread a block joins.
    const int joiners = onPool ? ThreadCruncher->GetSlotCount() : 1;
    if (int(DabPlaces.size()) < joiners) DabPlaces.resize(size_t(joiners));
    phases.Timed = StepTimes && onPool;
    const TClock::time_point handedOut = phases.Timed ? TClock::now() : TClock::time_point();
    phases.Start = handedOut;
    if (onPool) {
        TThreadCruncher_Releaser releaser;
        ThreadCruncher->StartUsing(releaser);
        struct TJoin {
            TDabPhaseRun* Run;
            TPlaces* Kept;
            int KeptCount;
            decltype(enter)* Enter;
            decltype(run)* Work;
        } join{&phases, DabPlaces.data(), int(DabPlaces.size()), &enter, &run};
        // One block a slot: each thread that takes one joins the phases.
        ThreadCruncher->ProcessBlocksOnFreeSlots(
            size_t(ThreadCruncher->GetSlotCount()), 1,
            [](size_t, size_t, void* user) {
                auto* j = static_cast<TJoin*>(user);
                j->Run->Join(DabThreadPlace(), j->Kept, j->KeptCount, *j->Enter, *j->Work);
            },
            &join);
    } else {
        phases.Join(0, DabPlaces.data(), int(DabPlaces.size()), enter, run);
    }
    phases.Rethrow();

    // The lists, the leaves' first entries and the averaged normal as the search leaves them.
    JobFirst.assign(NodeList.size() + 1, 0);
    for (int job = 0, leaf = 0; job < jobs; ++job) {
        for (; leaf <= SearchJobs[size_t(job)].Leaf; ++leaf) JobFirst[size_t(leaf)] = gAffectedVertexCount;
        const TJobTally& tally = JobTallies[size_t(job)];
        gAffectedVertexCount += tally.Vertices;
        gAffectedPolygonCount += JobKept[size_t(job)];
        for (int i = 0; i < 3; ++i) NormalSum[i] += tally.Sum[i];
    }
    FinishSearchCounts();
    std::copy(NormalSum, NormalSum + 3, dab.Normal);
    // Each leaf takes the bounds of its jobs (minima and maxima, so the
    // order does not matter).
    TouchedNodes.assign(NodeList.size(), 0);
    for (int job = 0; job < jobs; ++job) {
        const size_t leafPlace = size_t(SearchJobs[size_t(job)].Leaf);
        TQOROctreeNode<int>* leaf = NodeList[leafPlace];
        const std::array<float, 12>& box = JobBoxes[size_t(job)];
        for (int i = 0; i < 3; ++i) {
            leaf->ContentMin[i] = std::min(leaf->ContentMin[i], box[size_t(i)]);
            leaf->ContentMax[i] = std::max(leaf->ContentMax[i], box[size_t(3 + i)]);
            leaf->NormalMin[i] = std::min(leaf->NormalMin[i], box[size_t(6 + i)]);
            leaf->NormalMax[i] = std::max(leaf->NormalMax[i], box[size_t(9 + i)]);
        }
        if (JobTallies[size_t(job)].Vertices > 0) TouchedNodes[leafPlace] = 1;
    }
    FinishGrownLeaves(level);
    if (phases.Timed) {
        auto us = [](TClock::time_point a, TClock::time_point b) {
            return std::chrono::duration<double, std::micro>(b - a).count();
        };
        StepTimes->SetUp += us(entered, handedOut);
        for (int p = 0; p < phaseCount; ++p)
            StepTimes->Phase[p] += us(p == 0 ? handedOut : phases.PhaseEnd[p - 1], phases.PhaseEnd[p]);
        StepTimes->Merge += us(phases.PhaseEnd[phaseCount - 1], TClock::now());
        ++StepTimes->Dabs;
        StepTimes->ThreadArrive += phases.ThreadTimes.Arrive;
        for (int p = 0; p < 4; ++p) {
            StepTimes->ThreadWait[p] += phases.ThreadTimes.Wait[p];
            StepTimes->ThreadWork[p] += phases.ThreadTimes.Work[p];
        }
        StepTimes->ThreadJoins += phases.ThreadTimes.Joins;
    }
    return true;
}
