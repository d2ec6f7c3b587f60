// The sculpt brushes: settings and keys, the vertex search on the pool, the
// layer update of KSN_ApplySculptDab and the dab in one hand-out of the pool
// (the named steps of a dab are in KSN_SculptBrush_Steps.cpp).
//
// [SECTION] Per-vertex work      kernels' callers, normals, symmetry partners
// [SECTION] Brushes              settings, keys, shape, node and vertex search,
//                                leaves' bounds, the one-hand-out dab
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
// on any exception thrown through it.)
std::atomic<bool> DabAvx2Allowed{true};
bool DabUsesAvx2()
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && DabAvx2Allowed.load(std::memory_order_relaxed);
#else
    return false;
#endif
}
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

// The polygon flags of a level whose hidden and locked tests read nothing
// else (the polygon mesh and the editable mesh, exactly those classes);
// null for any other, which is asked per polygon.
const uint32_t* PolygonMaskFlags(TKSN_MeshRoot* level)
{
    if (typeid(*level) != typeid(TKSN_Mesh) && typeid(*level) != typeid(TQORPolyMesh)) return nullptr;
    return static_cast<TQORPolyMesh*>(level)->PolygonFlags;
}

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
    return level->vertexPartners[flipped ? 1 : 0];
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
