// Polygon joining, vertex removal and the corner-or-edge picker (see
// KSN_PolygonJoin.h).
//
// Index: [SECTION] Helpers · Joining two polygons · Joining a fan ·
//        Removing vertices · Clicks · Picking
#include "KSN_PolygonJoin.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <atomic>
#include <cmath>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "KSN_GeometryTests.h"
#include "KSN_Mesh.h"
#include "KSN_ParallelBlocks.h"
#include "KSN_Viewport.h"

float PolyReductionMinimumEdgeLengthValue = 0.0f;

// ============================================================================
// [SECTION] Helpers
// ============================================================================

namespace {

constexpr uint32_t kVertexMark = 0x2;

bool ValidVertex(const TKSN_Mesh* mesh, int v) { return v >= 0 && v < mesh->vertexCount; }
bool ValidPolygon(const TKSN_Mesh* mesh, int p) { return p >= 0 && p < mesh->polygonCount; }

// The corner's vertex as the topology sees it; -1 for a corner naming no vertex.
int CornerVertex(TKSN_Mesh* mesh, const TQORPolygonPoint& point)
{
    return ValidVertex(mesh, point.V) ? mesh->GetEffectiveVertex(point.V) : -1;
}

const int* VertexRow(TKSN_Mesh* mesh, int v)
{
    if (!ValidVertex(mesh, v) || mesh->vertexPolygons.GetRowCount() <= v) return nullptr;
    return mesh->vertexPolygons.GetRow(v);
}

int FindCorner(TKSN_Mesh* mesh, const std::vector<TQORPolygonPoint>& corners, int v)
{
    for (size_t c = 0; c < corners.size(); ++c)
        if (CornerVertex(mesh, corners[c]) == v) return int(c);
    return -1;
}

// Whether every corner of the polygon lies on the requested side.
bool OnSide(TKSN_Mesh* mesh, int polygon, bool partnerSide)
{
    const int32_t* map = partnerSide ? mesh->activeVertexPartnerB : mesh->activeVertexPartnerA;
    if (!map) return true;
    const TQORPolygon& p = mesh->Polygons[polygon];
    for (int c = 0; c < p.Count; ++c) {
        const int v = CornerVertex(mesh, p.Points[c]);
        if (v < 0 || map[v] != v) return false;
    }
    return true;
}

// The partner of v in the second active map (v itself without one).
int PartnerOf(TKSN_Mesh* mesh, int v)
{
    const int32_t* map = mesh->activeVertexPartnerB;
    if (!map || !ValidVertex(mesh, v)) return v;
    return ValidVertex(mesh, map[v]) ? map[v] : v;
}

void ClearAllCustomMarks(TKSN_Mesh* mesh)
{
    for (int p = 0; p < mesh->polygonCount; ++p) mesh->SetCustomPFlagToFalse(p);
}

// Replaces polygon p's corners by J's and empties the others of the join.
void TakeJoined(TKSN_Mesh* mesh, int p, const TQORPolygon& J) { mesh->Polygons[p].Copy(&J); }
void Empty(TKSN_Mesh* mesh, int p) { mesh->Polygons[p].Count = 0; }

} // namespace

// ============================================================================
// [SECTION] Joining two polygons
// ============================================================================

namespace {

// The work lists of one thread's joins, kept between calls so that the
// thousands of joins and scores of a reduction pass allocate nothing.
struct TJoinScratch {
    std::vector<TQORPolygonPoint> A, B;
    std::vector<int> Seen;
    std::vector<TQORPolygonPoint> Joined;   // a caller's answer, apart from the copies
};

TJoinScratch& Scratch()
{
    static thread_local TJoinScratch scratch;
    return scratch;
}

// The corners of a polygon without repeated vertices, first occurrences kept.
void UniqueCornersInto(TKSN_Mesh* mesh, const TQORPolygon& polygon, std::vector<TQORPolygonPoint>& unique,
                       std::vector<int>& seen)
{
    unique.clear();
    seen.clear();
    for (int c = 0; polygon.Points && c < polygon.Count; ++c) {
        const int v = CornerVertex(mesh, polygon.Points[c]);
        if (std::find(seen.begin(), seen.end(), v) != seen.end()) continue;
        seen.push_back(v);
        unique.push_back(polygon.Points[c]);
    }
}

// GetJoinedCorners for two polygons of at most kSmall corners that name
// only vertices of the mesh, each without a repeated one (nearly every
// pair a reduction scores): the copies are then the polygons' own corners,
// so the search works on their vertices in place. Answers false, leaving
// joined alone, for a pair it does not take; else true with joined the
// answer, empty when there is no joined polygon.
bool JoinedCornersOfSmallPolygons(TKSN_Mesh* mesh, const TQORPolygon& A, const TQORPolygon& B, int va, int vb,
                                  std::vector<TQORPolygonPoint>& joined, TJoinPlan* plan)
{
    constexpr int kSmall = 16;
    const int nA = A.Count, nB = B.Count;
    if (nA > kSmall || nB > kSmall || !A.Points || !B.Points) return false;
    int a[kSmall], b[kSmall];
    for (int c = 0; c < nA; ++c) {
        if (!ValidVertex(mesh, A.Points[c].V)) return false;
        a[c] = mesh->GetEffectiveVertex(A.Points[c].V);
        for (int d = 0; d < c; ++d)
            if (a[d] == a[c]) return false;
    }
    for (int c = 0; c < nB; ++c) {
        if (!ValidVertex(mesh, B.Points[c].V)) return false;
        b[c] = mesh->GetEffectiveVertex(B.Points[c].V);
        for (int d = 0; d < c; ++d)
            if (b[d] == b[c]) return false;
    }
    joined.clear();
    TJoinPlan found;
    if (!FindJoinOfDistinctCorners(a, nA, b, nB, va, vb, found)) return true;
    const int startA = found.StartA, atB = found.AtB;
    joined.resize(size_t(nA + nB - 2));
    TQORPolygonPoint* out = joined.data();
    for (int k = 0; k < nA; ++k) *out++ = A.Points[(startA + k) % nA];
    for (int k = 1; k <= nB - 2; ++k) *out++ = B.Points[(atB + k) % nB];
    if (plan) *plan = TJoinPlan{int16_t(startA), int16_t(atB)};
    return true;
}

} // namespace

bool FindJoinOfDistinctCorners(const int* a, int nA, const int* b, int nB, int& va, int& vb, TJoinPlan& plan)
{
    auto find = [](const int* corners, int n, int v) {
        for (int c = 0; c < n; ++c)
            if (corners[c] == v) return c;
        return -1;
    };
    // s is the end A enters from t: A runs t -> s along the shared edge.
    const int firstA = find(a, nA, va);
    if (firstA >= 0 && a[firstA == 0 ? nA - 1 : firstA - 1] != vb) std::swap(va, vb);
    const int startA = find(a, nA, va);
    const int atB = find(b, nB, vb);
    if (startA < 0 || atB < 0) return false;
    // B's corners that join A's must name vertices A does not.
    for (int k = 1, c = atB; k <= nB - 2; ++k) {
        if (++c == nB) c = 0;
        if (find(a, nA, b[c]) >= 0) return false;
    }
    plan = TJoinPlan{int16_t(startA), int16_t(atB)};
    return true;
}

bool GetJoinedCorners(TKSN_Mesh* mesh, int a, int b, int va, int vb, std::vector<TQORPolygonPoint>& joined,
                      int& from, TJoinPlan* plan)
{
    joined.clear();
    from = a;
    if (plan) *plan = TJoinPlan{};
    if (!mesh || !ValidPolygon(mesh, a) || !ValidPolygon(mesh, b) || a == b) return false;
    const TQORPolygon& A = mesh->Polygons[a];
    const TQORPolygon& B = mesh->Polygons[b];
    if (A.Count < 3 || B.Count < 3 || A.Count + B.Count - 2 < 4) return false;

    if (JoinedCornersOfSmallPolygons(mesh, A, B, va, vb, joined, plan)) return !joined.empty();

    TJoinScratch& scratch = Scratch();
    std::vector<TQORPolygonPoint>& ca = scratch.A;
    std::vector<TQORPolygonPoint>& cb = scratch.B;
    UniqueCornersInto(mesh, A, ca, scratch.Seen);
    UniqueCornersInto(mesh, B, cb, scratch.Seen);
    const int nA = int(ca.size()), nB = int(cb.size());
    auto answer = [&joined](const std::vector<TQORPolygonPoint>& corners) {
        if (int(corners.size()) > QOR_POLYGON_MAX_CORNERS) return false;
        if (&corners != &joined) joined.assign(corners.begin(), corners.end());
        return true;
    };
    if (nA == 0) {
        from = b;
        return nB > 0 && answer(cb);
    }
    if (nB == 0) return answer(ca);

    // s is the end A enters from t: A runs t -> s along the shared edge.
    const int firstA = FindCorner(mesh, ca, va);
    if (firstA >= 0 && CornerVertex(mesh, ca[size_t((firstA + nA - 1) % nA)]) != vb) std::swap(va, vb);
    const int s = va, t = vb;
    const int startA = FindCorner(mesh, ca, s);
    const int atB = FindCorner(mesh, cb, t);
    // An edge that is not a shared one gives no joined polygon.
    if (startA < 0 || atB < 0) return false;

    joined.reserve(size_t(nA + nB - 2));
    for (int k = 0; k < nA; ++k) joined.push_back(ca[size_t((startA + k) % nA)]);
    for (int k = 1; k <= nB - 2; ++k) joined.push_back(cb[size_t((atB + k) % nB)]);

    std::vector<int>& used = scratch.Seen;
    used.clear();
    for (const TQORPolygonPoint& point : joined) {
        if (!ValidVertex(mesh, point.V)) return false;
        const int v = CornerVertex(mesh, point);
        if (std::find(used.begin(), used.end(), v) != used.end()) return false;
        used.push_back(v);
    }
    if (!answer(joined)) return false;
    // Without repeats the copies are the polygons' own corners.
    if (plan && nA == A.Count && nB == B.Count) *plan = TJoinPlan{int16_t(startA), int16_t(atB)};
    return true;
}

bool GetJoinedPolygon(TKSN_Mesh* mesh, TQORPolygon* J, int a, int b, int va, int vb)
{
    if (!J) return false;
    static thread_local std::vector<TQORPolygonPoint> joined;
    int from = a;
    if (!GetJoinedCorners(mesh, a, b, va, vb, joined, from)) return false;
    J->CopyExceptPoints(&mesh->Polygons[from]);
    if (!J->SetCount(unsigned(joined.size()))) return false;
    std::copy(joined.begin(), joined.end(), J->Points);
    return true;
}

namespace {

// The end of a join whose corners are known: p1 takes them, p2 empties, and
// the polygons around the edge are marked.
bool PlaceJoined(TKSN_Mesh* mesh, int p1, int p2, int va, int vb, const std::vector<TQORPolygonPoint>& corners,
                 int from)
{
    // Straight into p1: a reduction pass makes hundreds of thousands of joins.
    TQORPolygon& target = mesh->Polygons[p1];
    if (from != p1) target.CopyExceptPoints(&mesh->Polygons[from]);
    if (!target.SetCount(unsigned(corners.size()))) return false;
    std::copy(corners.begin(), corners.end(), target.Points);
    Empty(mesh, p2);
    mesh->SetCustomPFlagToTrue(p1);
    mesh->SetCustomPFlagToTrue(p2);
    for (const int v : {va, vb})
        if (const int* row = VertexRow(mesh, v))
            for (int i = 1; i <= row[0]; ++i)
                if (ValidPolygon(mesh, row[i])) mesh->SetCustomPFlagToTrue(row[i]);
    return true;
}

} // namespace

bool DoJoinPolygonsIfPossible(TKSN_Mesh* mesh, int p1, int p2, int va, int vb)
{
    if (!mesh || !ValidPolygon(mesh, p1) || !ValidPolygon(mesh, p2) || !ValidVertex(mesh, va) ||
        !ValidVertex(mesh, vb))
        return false;
    static thread_local std::vector<TQORPolygonPoint> corners;
    int from = p1;
    if (!GetJoinedCorners(mesh, p1, p2, va, vb, corners, from)) return false;
    return PlaceJoined(mesh, p1, p2, va, vb, corners, from);
}

bool DoPlannedJoin(TKSN_Mesh* mesh, int p1, int p2, int va, int vb, TJoinPlan plan)
{
    assert(plan.StartA >= 0 && plan.AtB >= 0 && "DoPlannedJoin needs a plan that GetJoinedCorners made");
    if (!mesh || !ValidPolygon(mesh, p1) || !ValidPolygon(mesh, p2) || !ValidVertex(mesh, va) ||
        !ValidVertex(mesh, vb))
        return false;
    // The copies GetJoinedCorners walked were these very corners: A's in
    // cyclic order from StartA, then B's after AtB up to the one before s.
    const TQORPolygon& A = mesh->Polygons[p1];
    const TQORPolygon& B = mesh->Polygons[p2];
    const int nA = A.Count, nB = B.Count;
    static thread_local std::vector<TQORPolygonPoint> corners;
    corners.resize(size_t(nA + nB - 2));
    TQORPolygonPoint* out = corners.data();
    for (int k = 0; k < nA; ++k) *out++ = A.Points[(plan.StartA + k) % nA];
    for (int k = 1; k <= nB - 2; ++k) *out++ = B.Points[(plan.AtB + k) % nB];
    return PlaceJoined(mesh, p1, p2, va, vb, corners, p1);
}

int DoPassJoins(TKSN_Mesh* mesh, const TPassJoin* entries, int count, int64_t maxJoins, TPassJoinWork& work,
                std::vector<int>& joined)
{
    joined.clear();
    work.Chosen.clear();
    if (!mesh || count <= 0 || maxJoins <= 0) return 0;
    work.Marks.resize(size_t(std::max(mesh->polygonCount, 0)), 0);
    uint8_t* marks = work.Marks.data();
    // Room for every join up front: the maker reads the list while the
    // chooser appends to it. A join marks two unmarked polygons, so there are
    // at most half as many joins as polygons; on the first pass of a mesh of
    // triangles that is a third of the entries, and the lists are first
    // touched here on the calling thread.
    const size_t room = size_t(std::min<int64_t>({int64_t(count), maxJoins, int64_t(mesh->polygonCount / 2)}));
    work.Chosen.resize(room);
    joined.resize(2 * room);
    std::atomic<size_t> published{0};
    std::atomic<bool> finished{false};

    // Choose. A join changes only its own two polygons and marks them, so an
    // entry whose polygons are unmarked finds them as the scoring did: its
    // join succeeds, and with 3 corners or more (joinable ones have them).
    // The walk reads the entries in sequence, a byte per polygon at random
    // and the table's rows, never the polygons, which the maker changes.
    auto choose = [&] {
        constexpr int kAhead = 16;
        size_t chosen = 0;
        for (int k = 0; k < count; ++k) {
            if (k + kAhead < count && entries[k + kAhead].P1 >= 0) {
                __builtin_prefetch(marks + entries[k + kAhead].P1);
                __builtin_prefetch(marks + entries[k + kAhead].P2);
            }
            // Half as far ahead the marks have arrived: fetch the rows a join there would mark through.
            if (k + kAhead / 2 < count) {
                const TPassJoin& later = entries[k + kAhead / 2];
                if (later.P1 >= 0 && !marks[later.P1] && !marks[later.P2]) {
                    if (const int* row = VertexRow(mesh, later.Va)) __builtin_prefetch(row);
                    if (const int* row = VertexRow(mesh, later.Vb)) __builtin_prefetch(row);
                }
            }
            if (int64_t(chosen) >= maxJoins) break;
            const TPassJoin& entry = entries[k];
            if (entry.P1 < 0) continue;
            if (chosen > 0 && k + 1 == count) break;
            const int p1 = entry.P1, p2 = entry.P2;
            if (!ValidPolygon(mesh, p1) || !ValidPolygon(mesh, p2) || !ValidVertex(mesh, entry.Va) ||
                !ValidVertex(mesh, entry.Vb))
                continue;
            // A polygon never joins itself (GetJoinedCorners refuses it).
            if (p1 == p2 || marks[p1] || marks[p2]) continue;
            work.Chosen[chosen++] = uint32_t(k);
            published.store(chosen, std::memory_order_release);
            marks[p1] = marks[p2] = 1;
            for (const int v : {entry.Va, entry.Vb})
                if (const int* row = VertexRow(mesh, v))
                    for (int i = 1; i <= row[0]; ++i)
                        if (ValidPolygon(mesh, row[i])) marks[row[i]] = 1;
        }
        finished.store(true, std::memory_order_release);
    };

    // Make the chosen joins in the order chosen, so the corner arrays are
    // taken from their pools as one join after another would take them. Each
    // reads its two polygons as the pass found them: no other chosen join
    // touches them.
    auto make = [&] {
        std::vector<TQORPolygonPoint>& corners = Scratch().Joined;
        size_t i = 0;
        unsigned spins = 0;
        for (;;) {
            size_t ready = published.load(std::memory_order_acquire);
            if (i == ready) {
                if (!finished.load(std::memory_order_acquire)) {
                    // The chooser is a few entries ahead at most, unless it lost its processor.
                    if (++spins % 64 == 0) std::this_thread::yield();
#if defined(__x86_64__) || defined(__i386__)
                    __builtin_ia32_pause();
#endif
                    continue;
                }
                ready = published.load(std::memory_order_acquire);
                if (i == ready) break;
            }
            for (; i < ready; ++i) {
                // The records of a later join, and half as far ahead, where
                // they have arrived, the corners it copies: the maker alone
                // writes polygons during the walk, so it may read them early.
                constexpr size_t kRecordsAhead = 8, kCornersAhead = kRecordsAhead / 2;
                if (i + kRecordsAhead < ready) {
                    const TPassJoin& later = entries[work.Chosen[i + kRecordsAhead]];
                    __builtin_prefetch(&mesh->Polygons[later.P1]);
                    __builtin_prefetch(&mesh->Polygons[later.P2]);
                }
                if (i + kCornersAhead < ready) {
                    const TPassJoin& later = entries[work.Chosen[i + kCornersAhead]];
                    __builtin_prefetch(mesh->Polygons[later.P1].Points);
                    __builtin_prefetch(mesh->Polygons[later.P2].Points);
                }
                const TPassJoin& entry = entries[work.Chosen[i]];
                int from = entry.P1;
                if (entry.Plan.StartA >= 0) {
                    // As DoPlannedJoin lays them out.
                    const TQORPolygon& A = mesh->Polygons[entry.P1];
                    const TQORPolygon& B = mesh->Polygons[entry.P2];
                    const int nA = A.Count, nB = B.Count;
                    corners.resize(size_t(nA + nB - 2));
                    TQORPolygonPoint* out = corners.data();
                    for (int c = 0; c < nA; ++c) *out++ = A.Points[(entry.Plan.StartA + c) % nA];
                    for (int c = 1; c <= nB - 2; ++c) *out++ = B.Points[(entry.Plan.AtB + c) % nB];
                } else {
                    GetJoinedCorners(mesh, entry.P1, entry.P2, entry.Va, entry.Vb, corners, from);
                }
                TQORPolygon& target = mesh->Polygons[entry.P1];
                if (from != entry.P1) target.CopyExceptPoints(&mesh->Polygons[from]);
                const bool taken = target.SetCount(unsigned(corners.size()));
                assert(taken && "a chosen join's corners were counted when it was scored");
                if (taken) std::copy(corners.begin(), corners.end(), target.Points);
                Empty(mesh, entry.P2);
                joined[2 * i] = entry.P1;
                joined[2 * i + 1] = entry.P2;
            }
        }
    };
    // Two parts on the pool when a second thread is free, the maker following
    // the chooser; on one thread the chooser finishes first.
    auto parts = [&](size_t first, size_t end) {
        for (size_t part = first; part < end; ++part) part == 0 ? choose() : make();
    };
    KSN_RunInBlocks(2, 1, parts, true);
    const size_t chosen = published.load(std::memory_order_acquire);
    work.Chosen.resize(chosen);
    joined.resize(2 * chosen);

    // The marks, on the pool; the bytes go back to 0.
    uint32_t* flags = mesh->PolygonFlags;
    auto mark = [flags, marks](size_t first, size_t end) {
        for (size_t p = first; p < end; ++p)
            if (marks[p]) {
                flags[p] |= QORPoly_Custom;
                marks[p] = 0;
            }
    };
    if (chosen > 0) KSN_RunInBlocks(work.Marks.size(), 65536, mark, true);
    return int(chosen);
}

namespace {

// Calls visit(i) for each set bit i of words first .. end, in ascending order.
template <class Visit>
void ForEachSetBit(const uint64_t* bits, size_t first, size_t end, Visit&& visit)
{
    for (size_t w = first; w < end; ++w)
        for (uint64_t word = bits[w]; word != 0; word &= word - 1)
            visit(int(64 * w + size_t(std::countr_zero(word))));
}

void SetBit(TScratchList<uint64_t>& bits, int i)
{
    std::atomic_ref<uint64_t>(bits[size_t(i) / 64]).fetch_or(uint64_t(1) << (i % 64), std::memory_order_relaxed);
}

// Grows a list that is all 0 between calls to at least count items, the new
// ones zeroed on the pool.
template <class T>
void GrowZeroed(TScratchList<T>& list, size_t count)
{
    const size_t old = list.size();
    if (count <= old) return;
    list.resize(count);
    auto zero = [&list, old](size_t first, size_t end) {
        std::fill(list.begin() + ptrdiff_t(old + first), list.begin() + ptrdiff_t(old + end), T(0));
    };
    KSN_RunInBlocks(count - old, 65536, zero, true);
}

} // namespace

void UpdateVertexPolygonsAfterJoins(TKSN_Mesh* mesh, const std::vector<int>& changed, TVertexPolygonsUpdate& work)
{
    if (!mesh) return;
    TQORLookupTable& table = mesh->vertexPolygons;
    const int vertices = mesh->vertexCount, polygons = mesh->polygonCount;
    if ((mesh->Welded && !mesh->IgnoreWelding) || table.GetRowCount() != vertices) {
        mesh->BuildVertexPolygons();
        return;
    }
    if (changed.empty()) return;
    // A late pass joins a few thousand polygons of millions, so each step
    // walks the changed list, or the kept polygons and the rows to redo
    // through bit sets in index order: memory is read in order, as a full
    // build reads it, and a block of 64 untouched ones costs one word.
    constexpr size_t kWordBlock = 256, kChangedBlock = 16384;
    const size_t polygonWords = (size_t(std::max(polygons, 0)) + 63) / 64;
    const size_t vertexWords = (size_t(vertices) + 63) / 64;
    // Rows, Place and Entries are written where they are read.
    GrowZeroed(work.Changed, size_t(std::max(polygons, 0)));
    GrowZeroed(work.Kept, polygonWords);
    if (work.Rows.size() < vertexWords) work.Rows.resize(vertexWords);
    GrowZeroed(work.Counts, size_t(vertices));
    if (work.Place.size() < size_t(vertices)) work.Place.resize(size_t(vertices));
    uint8_t* marks = work.Changed.data();
    int* counts = work.Counts.data();
    int* place = work.Place.data();
    const size_t polygonBlocks = (polygonWords + kWordBlock - 1) / kWordBlock;
    const size_t vertexBlocks = (vertexWords + kWordBlock - 1) / kWordBlock;
    auto words = [](size_t block, size_t count) {
        return std::pair{block * kWordBlock, std::min(count, (block + 1) * kWordBlock)};
    };

    auto mark = [&](size_t first, size_t end) {
        for (size_t i = first; i < end; ++i) {
            const int p = changed[i];
            if (!ValidPolygon(mesh, p)) continue;
            std::atomic_ref<uint8_t>(marks[p]).store(1, std::memory_order_relaxed);
            SetBit(work.Kept, p);
        }
    };
    KSN_RunInBlocks(changed.size(), kChangedBlock, mark, true);
    // The corners of the changed polygons (the emptied ones have none)
    // counted at their vertices, with the build's reading of a corner: a
    // polygon with several corners at a vertex is named that many times. The
    // corner records are read directly: without welding they answer what
    // the accessors would, without a virtual call per corner.
    auto forEachCorner = [mesh, vertices](int s, auto&& visit) {
        const TQORPolygon& polygon = mesh->Polygons[s];
        for (int c = 0, n = polygon.Count; c < n; ++c) {
            const int v = polygon.Points[c].V;
            if (v >= 0 && v < vertices) visit(v);
        }
    };
    auto count = [&](size_t firstBlock, size_t endBlock) {
        for (size_t b = firstBlock; b < endBlock; ++b) {
            const auto [first, end] = words(b, polygonWords);
            ForEachSetBit(work.Kept.data(), first, end, [&](int s) {
                forEachCorner(s, [&](int v) {
                    std::atomic_ref<int>(counts[v]).fetch_add(1, std::memory_order_relaxed);
                });
            });
        }
    };
    KSN_RunInBlocks(polygonBlocks, 1, count, true);
    // The rows to redo, found from the counts: a sequential read, cheaper
    // than an atomic bit set at each vertex's first count; and the new
    // entries' places, the rows in vertex order.
    work.BlockStart.assign(vertexBlocks + 1, 0);
    auto total = [&](size_t firstBlock, size_t endBlock) {
        for (size_t b = firstBlock; b < endBlock; ++b) {
            const auto [first, end] = words(b, vertexWords);
            int entries = 0;
            for (size_t w = first; w < end; ++w) {
                uint64_t word = 0;
                for (size_t v = 64 * w, last = std::min(size_t(vertices), v + 64); v < last; ++v) {
                    entries += counts[v];
                    word |= uint64_t(counts[v] != 0) << (v % 64);
                }
                work.Rows[w] = word;
            }
            work.BlockStart[b + 1] = entries;
        }
    };
    KSN_RunInBlocks(vertexBlocks, 1, total, true);
    for (size_t b = 0; b < vertexBlocks; ++b) work.BlockStart[b + 1] += work.BlockStart[b];
    work.Entries.resize(size_t(work.BlockStart[vertexBlocks]));
    auto start = [&](size_t firstBlock, size_t endBlock) {
        for (size_t b = firstBlock; b < endBlock; ++b) {
            const auto [first, end] = words(b, vertexWords);
            int at = work.BlockStart[b];
            ForEachSetBit(work.Rows.data(), first, end, [&](int v) {
                place[v] = at;
                at += counts[v];
            });
        }
    };
    KSN_RunInBlocks(vertexBlocks, 1, start, true);
    // Filed with an atomic increment of the row's place, so a row's new
    // entries come in any order; they are sorted before use (they are few).
    auto file = [&](size_t firstBlock, size_t endBlock) {
        for (size_t b = firstBlock; b < endBlock; ++b) {
            const auto [first, end] = words(b, polygonWords);
            ForEachSetBit(work.Kept.data(), first, end, [&](int s) {
                forEachCorner(s, [&](int v) {
                    work.Entries[size_t(std::atomic_ref<int>(place[v]).fetch_add(1, std::memory_order_relaxed))] = s;
                });
            });
            std::fill(work.Kept.begin() + ptrdiff_t(first), work.Kept.begin() + ptrdiff_t(end), 0);
        }
    };
    KSN_RunInBlocks(polygonBlocks, 1, file, true);
    // Each row with new entries: its unchanged polygons merged with its kept
    // ones. Every polygon of a join names its vertices in the kept polygon,
    // which names each once, so a row holding a changed polygon gets new
    // entries and no row grows; each block writes its own vertices' rows.
    std::atomic<bool> grew{false};
    auto rows = [&](size_t firstBlock, size_t endBlock) {
        // Rows are short: merged on the stack, the rare long one in spill.
        constexpr int kOnStack = 64;
        int onStack[kOnStack];
        std::vector<int> spill;
        for (size_t b = firstBlock; b < endBlock; ++b) {
            const auto [first, end] = words(b, vertexWords);
            ForEachSetBit(work.Rows.data(), first, end, [&](int v) {
                const int count = std::exchange(counts[v], 0);
                int* add = work.Entries.data() + (place[v] - count);
                if (count <= 8) {
                    // Insertion sort: a few entries, same order as std::sort.
                    for (int a = 1; a < count; ++a)
                        for (int k = a; k > 0 && add[k] < add[k - 1]; --k) std::swap(add[k], add[k - 1]);
                } else {
                    std::sort(add, add + count);
                }
                int* row = table[v];
                const int length = row[0];
                int* merged = onStack;
                if (length + count > kOnStack) {
                    spill.resize(size_t(length + count));
                    merged = spill.data();
                }
                int n = 0, j = 0;
                for (int k = 1; k <= length; ++k) {
                    const int q = row[k];
                    if (marks[q]) continue;
                    while (j < count && add[j] < q) merged[n++] = add[j++];
                    merged[n++] = q;
                }
                while (j < count) merged[n++] = add[j++];
                if (n > length) {
                    grew.store(true, std::memory_order_relaxed);
                    return;
                }
                std::copy(merged, merged + n, row + 1);
                row[0] = n;
            });
        }
    };
    KSN_RunInBlocks(vertexBlocks, 1, rows, true);
    auto unmark = [&](size_t first, size_t end) {
        for (size_t i = first; i < end; ++i)
            if (ValidPolygon(mesh, changed[i]))
                std::atomic_ref<uint8_t>(marks[changed[i]]).store(0, std::memory_order_relaxed);
    };
    KSN_RunInBlocks(changed.size(), kChangedBlock, unmark, true);
    if (grew.load()) mesh->BuildVertexPolygons();
}

TQORPolygonEdge* GetJoinedPolygonAtEdge(TKSN_Mesh* mesh, int va, int vb, TQORPolygon* J, bool partnerSide)
{
    if (!mesh || !J || !ValidVertex(mesh, va) || !ValidVertex(mesh, vb) || va == vb) return nullptr;
    const int lo = std::min(va, vb), hi = std::max(va, vb);
    if (int(mesh->EdgeRowStart.size()) <= lo + 1) return nullptr;
    TQORPolygonEdge* edge = nullptr;
    for (int e = mesh->EdgeRowStart[size_t(lo)]; e < mesh->EdgeRowStart[size_t(lo) + 1]; ++e)
        if (mesh->Edges[size_t(e)].V2 == hi) edge = &mesh->Edges[size_t(e)];
    if (!edge) return nullptr;
    const int p1 = edge->PolygonSlots[0], p2 = edge->PolygonSlots[1];
    if (!ValidPolygon(mesh, p1) || !ValidPolygon(mesh, p2)) return nullptr;
    if (!OnSide(mesh, p1, partnerSide) || !OnSide(mesh, p2, partnerSide)) return nullptr;
    if (mesh->IsPolyLockedOrHidden(p1) || mesh->IsPolyLockedOrHidden(p2)) return nullptr;
    if (mesh->Polygons[p1].Count < 3 || mesh->Polygons[p2].Count < 3) return nullptr;
    if (!GetJoinedPolygon(mesh, J, p1, p2, edge->V1, edge->V2)) return nullptr;
    return edge;
}

// ============================================================================
// [SECTION] Joining a fan
// ============================================================================

namespace {

// One walk around v from Z: marks each ring vertex when first met and, when
// J is given, copies its corner to J. Answers the ring count, or -1 when the
// fan is open or the walk does not come back to Z within the row's length
// (polygons sharing an edge three at a time can make it cycle elsewhere).
int WalkFan(TKSN_Mesh* mesh, int v, const int* row, TQORPolygon* J)
{
    const int Z = row[1];
    int current = Z;
    int counted = 0;
    for (int step = 0; step < row[0]; ++step) {
        const TQORPolygon& polygon = mesh->Polygons[current];
        const int n = polygon.Count;
        int at = 0;
        for (int c = 0; c < n; ++c)
            if (CornerVertex(mesh, polygon.Points[c]) == v) {
                at = c;
                break;
            }
        int M = -1;
        for (int k = 0; k < n; ++k) {
            const int c = (at + k) % n;
            const int w = CornerVertex(mesh, polygon.Points[c]);
            if (w == v) {
                M = CornerVertex(mesh, polygon.Points[(c + n - 1) % n]);
                continue;
            }
            if (w < 0 || (mesh->VertexInfo[w].Flags & kVertexMark)) continue;
            mesh->VertexInfo[w].Flags |= kVertexMark;
            if (J && counted < J->Count) J->Points[counted] = polygon.Points[c];
            ++counted;
        }
        int next = -1;
        for (int i = 1; i <= row[0] && next < 0; ++i) {
            const int q = row[i];
            if (q == current || !ValidPolygon(mesh, q) || mesh->Polygons[q].Count <= 0) continue;
            const TQORPolygon& candidate = mesh->Polygons[q];
            for (int c = 0; c < candidate.Count; ++c)
                if (CornerVertex(mesh, candidate.Points[c]) == M) {
                    next = q;
                    break;
                }
        }
        if (next < 0) return -1;
        if (next == Z) return counted;
        current = next;
    }
    return -1;
}

void ClearFanMarks(TKSN_Mesh* mesh, const int* row)
{
    for (int i = 1; i <= row[0]; ++i) {
        if (!ValidPolygon(mesh, row[i])) continue;
        const TQORPolygon& polygon = mesh->Polygons[row[i]];
        for (int c = 0; c < polygon.Count; ++c) {
            const int w = CornerVertex(mesh, polygon.Points[c]);
            if (w >= 0) mesh->VertexInfo[w].Flags &= ~kVertexMark;
        }
    }
}

} // namespace

bool GetJoinedPolygonAttachedToVertex(TKSN_Mesh* mesh, int v, TQORPolygon* J, bool partnerSide)
{
    if (!mesh || !J) return false;
    const int* row = VertexRow(mesh, v);
    if (!row || row[0] == 0) return false;
    for (int i = 1; i <= row[0]; ++i) {
        if (!ValidPolygon(mesh, row[i])) return false;
        if (mesh->Polygons[row[i]].Count <= 2) continue;
        if (!OnSide(mesh, row[i], partnerSide)) return false;
    }
    ClearFanMarks(mesh, row);
    const int Z = row[1];
    if (mesh->Polygons[Z].Count <= 2) return false;

    const int ring = WalkFan(mesh, v, row, nullptr);
    if (ring <= 3) return false;
    J->CopyExceptPoints(&mesh->Polygons[Z]);
    if (!J->SetCount(unsigned(ring))) return false;
    ClearFanMarks(mesh, row);
    return WalkFan(mesh, v, row, J) == ring;
}

void JoinAllPolygonsAttachedToVertex(TKSN_Mesh* mesh, int v)
{
    if (!mesh) return;
    auto joinFan = [mesh](int centre, bool partnerSide) {
        TQORPolygon J;
        J.Init();
        if (GetJoinedPolygonAttachedToVertex(mesh, centre, &J, partnerSide)) {
            const int* row = VertexRow(mesh, centre);
            TakeJoined(mesh, row[1], J);
            for (int i = 1; i <= row[0]; ++i) {
                mesh->SetCustomPFlagToTrue(row[i]);
                if (row[i] != row[1]) Empty(mesh, row[i]);
            }
        }
        J.DestroyPoints();
    };
    joinFan(v, false);
    const int w = PartnerOf(mesh, v);
    if (mesh->activeVertexPartnerB && w != v) joinFan(w, true);
}

// ============================================================================
// [SECTION] Removing vertices
// ============================================================================

void RemoveVertexFromAllPolygon(TKSN_Mesh* mesh, int v)
{
    if (!mesh) return;
    int* row = mesh->vertexPolygons.GetRowCount() > v && ValidVertex(mesh, v) ? mesh->vertexPolygons.GetRow(v)
                                                                              : nullptr;
    if (!row) return;
    for (int i = 1; i <= row[0]; ++i) {
        if (!ValidPolygon(mesh, row[i])) continue;
        TQORPolygon& polygon = mesh->Polygons[row[i]];
        if (polygon.Count <= 2) continue;
        int own = 0;
        for (int c = 0; c < polygon.Count; ++c) own += CornerVertex(mesh, polygon.Points[c]) == v;
        const int kept = polygon.Count - own;
        if (own == 0 || kept <= 2) continue;
        // In place: the corner array keeps its size class, Count shrinks.
        int k = 0;
        for (int c = 0; c < polygon.Count; ++c)
            if (CornerVertex(mesh, polygon.Points[c]) != v) polygon.Points[k++] = polygon.Points[c];
        polygon.Count = int16_t(kept);
    }
    row[0] = 0;
}

namespace {

// Whether c may go: not protected as an open-edge vertex, used by at most two
// polygons, and each of its polygons keeps 3 corners or more without it.
// polygons, when given, gets the distinct polygons of c's row (-1 for none).
bool IsRedundant(TKSN_Mesh* mesh, int c, bool preserveOpenEdges, int* polygons = nullptr)
{
    if (preserveOpenEdges && (mesh->VertexInfo[c].Flags & QORVertex_OpenEdge)) return false;
    const int* row = VertexRow(mesh, c);
    if (!row) return false;
    // At most two distinct polygons; a third answers at once.
    int distinct[2] = {-1, -1}, found = 0;
    for (int i = 1; i <= row[0]; ++i) {
        if (found > 0 && row[i] == distinct[0]) continue;
        if (found > 1 && row[i] == distinct[1]) continue;
        if (found == 2) return false;
        distinct[found++] = row[i];
    }
    if (polygons) std::copy(distinct, distinct + 2, polygons);
    for (int f = 0; f < found; ++f) {
        const int p = distinct[f];
        if (!ValidPolygon(mesh, p)) return false;
        const TQORPolygon& polygon = mesh->Polygons[p];
        if (polygon.Count <= 2) continue;
        int own = 0;
        for (int k = 0; k < polygon.Count; ++k) own += CornerVertex(mesh, polygon.Points[k]) == c;
        if (polygon.Count - own < 3) return false;
    }
    return true;
}

// Polygons joined into groups, a union-find forest that several threads may
// link at once: a root is only ever hung under a smaller one, by
// compare-and-swap, so the groups come out the same however the unions
// interleave.
class TPolygonGroups {
public:
    // parent: storage kept from call to call; its old contents do not matter
    // (the pool's blocks write every entry, and so first touch a new one).
    TPolygonGroups(TScratchList<int32_t>& parent, size_t polygons) : Parent(parent)
    {
        if (Parent.size() < polygons) Parent.resize(polygons);
        auto identity = [this](size_t first, size_t end) {
            for (size_t p = first; p < end; ++p) Parent[p] = int32_t(p);
        };
        KSN_RunInBlocks(polygons, 65536, identity, true);
    }
    int Find(int x)
    {
        for (;;) {
            int up = std::atomic_ref<int32_t>(Parent[size_t(x)]).load(std::memory_order_relaxed);
            if (up == x) return x;
            const int upper = std::atomic_ref<int32_t>(Parent[size_t(up)]).load(std::memory_order_relaxed);
            // Halve the path; a failed swap only means someone else moved it.
            if (upper != up)
                std::atomic_ref<int32_t>(Parent[size_t(x)]).compare_exchange_weak(up, upper, std::memory_order_relaxed);
            x = upper;
        }
    }
    void Unite(int a, int b)
    {
        for (;;) {
            a = Find(a);
            b = Find(b);
            if (a == b) return;
            if (a > b) std::swap(a, b);
            int expected = b;
            if (std::atomic_ref<int32_t>(Parent[size_t(b)])
                    .compare_exchange_strong(expected, a, std::memory_order_acq_rel))
                return;
        }
    }
    TScratchList<int32_t>& Parent;
};

// The arrays of RemoveRedundant, kept from call to call while a
// TKeepRedundantVertexScratch lives: the reduction calls it once a pass on
// meshes of millions of polygons, and fresh arrays of that size would cost a
// page fault every 4 KB each time.
struct TRedundantScratch {
    std::vector<char> Listed;
    std::vector<uint8_t> MayGo;
    TScratchList<int32_t> Groups;
    std::vector<std::vector<int>> BlockWalks;
    std::vector<int> Flagged;
    std::vector<int32_t> Root, Next;
};

TRedundantScratch& RedundantScratch()
{
    thread_local TRedundantScratch scratch;
    return scratch;
}

// How many TKeepRedundantVertexScratch live on this thread: without one the
// arrays go at the end of each call, so a click on a large mesh holds no
// memory afterwards.
thread_local int RedundantScratchKeepers = 0;

void FreeRedundantScratch()
{
    RedundantScratch() = TRedundantScratch{};
}

// The walks of RemoveRedundant on the pool, each group of walks that can
// meet in index order on one thread. A walk reads and changes only its own
// polygon and, for each corner that may go, that vertex's row, its polygons
// and its may-go byte (a corner that cannot go is read as such and left
// alone). So two walks whose polygon sets (their polygon and the rows of
// its corners that may go) are disjoint commute. groups holds the polygons
// of every row of a vertex that may go together, so each walk's set lies in
// its polygon's group, and groups touch disjoint parts of the mesh: run
// group by group, each in index order, the walks leave what one after the
// other in index order leaves, on any number of threads.
template <class TWalk>
void RunWalksByGroups(const std::vector<int>& flagged, TPolygonGroups& groups, TWalk& walk)
{
    const size_t walkCount = flagged.size();
    TRedundantScratch& scratch = RedundantScratch();
    std::vector<int32_t>& root = scratch.Root;
    if (root.size() < walkCount) root.resize(walkCount);
    auto roots = [&](size_t first, size_t end) {
        for (size_t w = first; w < end; ++w) root[w] = groups.Find(flagged[w]);
    };
    KSN_RunInBlocks(walkCount, 4096, roots, true);
    // Each group's walks chained in index order; the forest's entries at the
    // roots now hold the group's last walk so far.
    TScratchList<int32_t>& last = groups.Parent;
    auto open = [&](size_t first, size_t end) {
        for (size_t w = first; w < end; ++w)
            std::atomic_ref<int32_t>(last[size_t(root[w])]).store(-1, std::memory_order_relaxed);
    };
    KSN_RunInBlocks(walkCount, 4096, open, true);
    std::vector<int32_t>& next = scratch.Next;
    next.assign(walkCount, -1);
    std::vector<uint32_t> heads;
    for (size_t w = 0; w < walkCount; ++w) {
        constexpr size_t kAhead = 16;
        if (w + kAhead < walkCount) __builtin_prefetch(&last[size_t(root[w + kAhead])]);
        int32_t& previous = last[size_t(root[w])];
        if (previous < 0)
            heads.push_back(uint32_t(w));
        else
            next[size_t(previous)] = int32_t(w);
        previous = int32_t(w);
    }
    auto run = [&](size_t first, size_t end) {
        for (size_t h = first; h < end; ++h)
            for (int32_t w = int32_t(heads[h]); w >= 0; w = next[size_t(w)]) walk(flagged[size_t(w)]);
    };
    KSN_RunInBlocks(heads.size(), 256, run, true);
}

// v's mirror image: its master for a vertex of the partner side, else its partner.
int MirrorOf(TKSN_Mesh* mesh, int v)
{
    const int32_t* master = mesh->activeVertexPartnerA;
    if (master && ValidVertex(mesh, v) && ValidVertex(mesh, master[v]) && master[v] != v) return master[v];
    return PartnerOf(mesh, v);
}

template <class TCandidate>
void RemoveRedundant(TKSN_Mesh* mesh, bool preserveOpenEdges, TCandidate isCandidate, bool mirrored = false)
{
    struct TRelease {
        ~TRelease()
        {
            if (RedundantScratchKeepers == 0) FreeRedundantScratch();
        }
    } release;
    // The polygons of the visible list, walked in index order: the list's own
    // order follows the drawing (materials, octree cells) and so the history
    // of the view, and the order of the removals decides which vertices go.
    const int visible = mesh->GetVisiblePolygonCount();
    TRedundantScratch& scratch = RedundantScratch();
    std::vector<char>& listed = scratch.Listed;
    if (mesh->visiblePolygons) {
        listed.assign(size_t(std::max(mesh->polygonCount, 0)), 0);
        for (int i = 0; i < visible; ++i)
            if (ValidPolygon(mesh, mesh->visiblePolygons[i])) listed[size_t(mesh->visiblePolygons[i])] = 1;
    }
    const int walked = mesh->visiblePolygons ? mesh->polygonCount : visible;
    const int32_t* polygonMaster = mirrored ? mesh->activePolygonPartnerA : nullptr;
    auto walks = [&](int p) {
        if (mesh->visiblePolygons && !listed[size_t(p)]) return false;
        if (polygonMaster && polygonMaster[p] != p && ValidPolygon(mesh, polygonMaster[p])) return false;
        return ValidPolygon(mesh, p) && mesh->GetCustomPFlag(p) && !mesh->IsPolyLockedOrHidden(p);
    };
    // A vertex that is not redundant when the walks begin never becomes so:
    // removals only shorten polygons (never below 3 corners) and empty the
    // removed vertex's own row, so every other vertex keeps its polygons and
    // its polygons' spare corners only fall. So the vertices that may go are
    // those redundant now, and a walk can remove something only in a polygon
    // with such a corner; finding both reads the mesh only, on the pool. The
    // walks themselves stay in index order and test those vertices again.
    const size_t vertices = size_t(std::max(mesh->vertexCount, 0));
    // Every vertex's byte is written below before any is read.
    std::vector<uint8_t>& mayGo = scratch.MayGo;
    if (mayGo.size() < vertices) mayGo.resize(vertices);
    // With the pool free the walks will run by groups, which are linked here
    // while the rows are at hand.
    std::optional<TPolygonGroups> groups;
    // A mirrored removal reaches beyond its walk's group, so those walks stay on this thread.
    if (KSN_PoolCanShare() && !mirrored) groups.emplace(scratch.Groups, size_t(std::max(mesh->polygonCount, 0)));
    auto findVertices = [&](size_t first, size_t end) {
        for (size_t v = first; v < end; ++v) {
            int polygons[2];
            mayGo[v] = isCandidate(int(v)) && IsRedundant(mesh, int(v), preserveOpenEdges, polygons);
            if (mayGo[v] && groups && polygons[1] >= 0) groups->Unite(polygons[0], polygons[1]);
        }
    };
    KSN_RunInBlocks(vertices, 16384, findVertices, true);
    // The walks of each block of polygons listed on the pool, in index order,
    // then joined in block order: the index order of the whole.
    constexpr size_t kPolygonBlock = 4096;
    const size_t polygonBlocks = (size_t(std::max(walked, 0)) + kPolygonBlock - 1) / kPolygonBlock;
    std::vector<std::vector<int>>& blockWalks = scratch.BlockWalks;
    if (blockWalks.size() < polygonBlocks) blockWalks.resize(polygonBlocks);
    auto findPolygons = [&](size_t firstBlock, size_t endBlock) {
        for (size_t b = firstBlock; b < endBlock; ++b) {
            std::vector<int>& list = blockWalks[b];
            list.clear();
            const size_t end = std::min(size_t(walked), (b + 1) * kPolygonBlock);
            for (size_t p = b * kPolygonBlock; p < end; ++p) {
                // The records are read in order, their corners all over memory.
                constexpr size_t kAhead = 8;
                if (p + kAhead < end) __builtin_prefetch(mesh->Polygons[p + kAhead].Points);
                if (!walks(int(p))) continue;
                const TQORPolygon& polygon = mesh->Polygons[p];
                for (int c = 0; c < polygon.Count; ++c) {
                    const int v = CornerVertex(mesh, polygon.Points[c]);
                    if (v >= 0 && mayGo[size_t(v)]) {
                        list.push_back(int(p));
                        break;
                    }
                }
            }
        }
    };
    KSN_RunInBlocks(polygonBlocks, 1, findPolygons, true);
    std::vector<int>& flagged = scratch.Flagged;
    size_t listedWalks = 0;
    for (size_t b = 0; b < polygonBlocks; ++b) listedWalks += blockWalks[b].size();
    flagged.resize(listedWalks);
    for (size_t b = 0, at = 0; b < polygonBlocks; ++b) {
        std::copy(blockWalks[b].begin(), blockWalks[b].end(), flagged.begin() + ptrdiff_t(at));
        at += blockWalks[b].size();
    }
    const size_t walkCount = flagged.size();
    // A removal drops only corners from c on (the walk would have taken v at
    // an earlier corner) and keeps the order of the rest. The corners before
    // c name no vertex or one whose byte is clear for good, so a walk
    // started again would pass them untouched: it goes on at c instead.
    auto walk = [&](int p) {
        for (int c = 0; c < mesh->Polygons[p].Count;) {
            const int v = CornerVertex(mesh, mesh->Polygons[p].Points[c]);
            if (v < 0 || !mayGo[size_t(v)] || !IsRedundant(mesh, v, preserveOpenEdges)) {
                // Not redundant now, so never again in this run of walks.
                if (v >= 0 && mayGo[size_t(v)]) mayGo[size_t(v)] = 0;
                ++c;
                continue;
            }
            // Only v's own row changes (it empties); every other vertex keeps
            // its polygons, so the table needs no rebuild.
            RemoveVertexFromAllPolygon(mesh, v);
            // v is now a corner only of polygons of 2 corners or fewer, which
            // keep it; its empty row would pass the test again for ever.
            mayGo[size_t(v)] = 0;
            const int w = mirrored ? MirrorOf(mesh, v) : v;
            if (w == v || !mayGo[size_t(w)]) continue;
            mayGo[size_t(w)] = 0;
            if (!IsRedundant(mesh, w, preserveOpenEdges)) continue;
            RemoveVertexFromAllPolygon(mesh, w);
            // w may have been a corner before c (a polygon across the centre
            // line holds both sides): the walk starts again.
            c = 0;
        }
    };
    constexpr size_t kWalksOnPool = 4096;
    if (walkCount < kWalksOnPool || !groups) {
        for (size_t w = 0; w < walkCount; ++w) {
            // The walks jump through the mesh: fetch a later walk's polygon
            // record, and nearer on its corners, while this one runs.
            constexpr size_t kAhead = 8;
            if (w + kAhead < walkCount) __builtin_prefetch(&mesh->Polygons[flagged[w + kAhead]]);
            if (w + kAhead / 2 < walkCount) __builtin_prefetch(mesh->Polygons[flagged[w + kAhead / 2]].Points);
            walk(flagged[w]);
        }
        return;
    }
    RunWalksByGroups(flagged, *groups, walk);
}

} // namespace

TKeepRedundantVertexScratch::TKeepRedundantVertexScratch()
{
    ++RedundantScratchKeepers;
}

TKeepRedundantVertexScratch::~TKeepRedundantVertexScratch()
{
    if (--RedundantScratchKeepers == 0) FreeRedundantScratch();
}

void RemoveRedundantVerticesFromCustomFlaggedPolygons(TKSN_Mesh* mesh, bool preserveOpenEdges)
{
    if (mesh) RemoveRedundant(mesh, preserveOpenEdges, [](int) { return true; });
}

void RemoveRedundantVerticesFromCustomFlaggedPolygonsMirrored(TKSN_Mesh* mesh, bool preserveOpenEdges)
{
    if (mesh) RemoveRedundant(mesh, preserveOpenEdges, [](int) { return true; }, mesh->activeVertexPartnerA != nullptr);
}

void RemoveRedundantVerticesFromCustomFlaggedPolygonsEdgeOnly(TKSN_Mesh* mesh, int va, int vb,
                                                              bool preserveOpenEdges)
{
    if (mesh) RemoveRedundant(mesh, preserveOpenEdges, [va, vb](int v) { return v == va || v == vb; });
}

// ============================================================================
// [SECTION] Clicks
// ============================================================================

void ReduceSingleVertex(TKSN_Mesh* mesh, int v, bool simplify, bool preserveOpenEdges)
{
    if (!mesh) return;
    ClearAllCustomMarks(mesh);
    JoinAllPolygonsAttachedToVertex(mesh, v);
    mesh->BuildVertexPolygons();
    if (simplify) RemoveRedundantVerticesFromCustomFlaggedPolygons(mesh, preserveOpenEdges);
}

void ReduceSingleEdge(TKSN_Mesh* mesh, int va, int vb, bool simplify, bool preserveOpenEdges)
{
    if (!mesh) return;
    ClearAllCustomMarks(mesh);
    auto joinEdge = [mesh](int a, int b, bool partnerSide) -> TQORPolygonEdge* {
        TQORPolygon J;
        J.Init();
        TQORPolygonEdge* edge = GetJoinedPolygonAtEdge(mesh, a, b, &J, partnerSide);
        if (edge) {
            const int p1 = edge->PolygonSlots[0], p2 = edge->PolygonSlots[1];
            mesh->SetCustomPFlagToTrue(p1);
            mesh->SetCustomPFlagToTrue(p2);
            TakeJoined(mesh, p1, J);
            Empty(mesh, p2);
            mesh->BuildVertexPolygons();
        }
        J.DestroyPoints();
        return edge;
    };
    if (TQORPolygonEdge* edge = joinEdge(va, vb, false); edge && simplify)
        RemoveRedundantVerticesFromCustomFlaggedPolygonsEdgeOnly(mesh, edge->V1, edge->V2, preserveOpenEdges);
    if (!mesh->activeVertexPartnerB) return;
    const int wa = PartnerOf(mesh, va), wb = PartnerOf(mesh, vb);
    if (wa == va && wb == vb) return;
    if (joinEdge(wa, wb, true)) RemoveRedundantVerticesFromCustomFlaggedPolygons(mesh, preserveOpenEdges);
}

// ============================================================================
// [SECTION] Picking
// ============================================================================

void GetClosestEdgeOrVertexFromViewport(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int polygon, float x, float y,
                                        int& A, int& B, float* positionA, float* positionB, bool vertexOnly,
                                        bool edgeOnly)
{
    A = B = -1;
    for (float* position : {positionA, positionB})
        if (position) std::fill(position, position + 3, -2.0f);
    if (!mesh || !viewport || !ValidPolygon(mesh, polygon) || !mesh->resolvedVertices) return;

    // The model-to-screen matrix without a perspective divide (orthographic views).
    const float* m = viewport->CombinedMatrix;
    auto screenOf = [mesh, m](int v, float* s) {
        const float* p = mesh->resolvedVertices + 3 * size_t(v);
        s[0] = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
        s[1] = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
        s[2] = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
    };
    auto usable = [mesh](int v) {
        // The vertex records share the polygons' hidden (0x1) and locked (0x4) bits.
        return v >= 0 && (mesh->VertexInfo[v].Flags & (QORPoly_Hidden | QORPoly_Locked)) == 0;
    };

    const TQORPolygon& p = mesh->Polygons[polygon];
    const int n = p.Count;
    std::vector<int> corners(size_t(std::max(n, 0)));
    for (int c = 0; c < n; ++c) corners[size_t(c)] = CornerVertex(mesh, p.Points[c]);

    int vertex = -1;
    float d = 0.0f, vertexScreen[3] = {0, 0, 0};
    for (int c = 0; c < n; ++c) {
        const int v = corners[size_t(c)];
        if (!usable(v)) continue;
        float s[3];
        screenOf(v, s);
        const float distance = std::hypot(s[0] - x, s[1] - y);
        if (vertex >= 0 && distance >= d) continue;
        vertex = v;
        d = distance;
        std::copy(s, s + 3, vertexScreen);
    }

    int edgeA = -1, edgeB = -1;
    float best = 0.0f, screenA[3] = {0, 0, 0}, screenB[3] = {0, 0, 0};
    for (int i = 1; i <= n; ++i) {
        const int a = corners[size_t(i - 1)], b = corners[size_t(i % n)];
        if (!usable(a) || !usable(b)) continue;
        float sa[3], sb[3];
        screenOf(a, sa);
        screenOf(b, sb);
        sa[2] = sb[2] = 0.0f;
        const float pointer[3] = {x, y, 0.0f};
        const float distance = KSN_PointLineSegmentDistance(pointer, sa, sb, nullptr);
        if (edgeA >= 0 && distance >= best) continue;
        edgeA = a;
        edgeB = b;
        best = distance;
        std::copy(sa, sa + 3, screenA);
        std::copy(sb, sb + 3, screenB);
    }

    if (edgeA >= 0) {
        const float length = std::hypot(screenB[0] - screenA[0], screenB[1] - screenA[1]);
        const float pixels = 4.0f / float(std::max(1, int(viewport->WindowWidth)));
        const float tolerance = std::max({0.25f * length, pixels, PolyReductionMinimumEdgeLengthValue});
        if (edgeOnly || (!vertexOnly && (vertex < 0 || d >= tolerance))) {
            A = edgeA;
            B = edgeB;
            if (positionA) std::copy(screenA, screenA + 3, positionA);
            if (positionB) std::copy(screenB, screenB + 3, positionB);
            return;
        }
    }
    // Without a usable edge there is no length to weigh the corner against:
    // a usable corner is still the nearest element under the pointer.
    if (vertex < 0) return;
    A = vertex;
    if (positionA) std::copy(vertexScreen, vertexScreen + 3, positionA);
}




