// TKSN_Mesh: editing the working selection as a whole.
//
// The working selection is one weight per vertex record and one per polygon
// record of the polygon mesh. Every operation here keeps them within 0..1 and
// skips hidden or locked items as its rule says. Grow, shrink and the working
// soften read a snapshot of the old weights and write afterwards, so the
// result does not depend on the visiting order; the stored-selection soften
// works in place, so a vertex softened earlier is seen by its later
// neighbours.
//
// Neighbourhoods come from the vertex-to-polygon table; a polygon corner
// counts as its effective vertex (its weld master while the weld map is in
// force). None of these operations rebuilds the selected lists; callers follow
// with AfterFullSelection or BuildSelectedVerticesAndPolygons2.
//
// Grow and shrink of vertex type leave the quads whose corners they found
// usable for the refresh that follows (TUsableQuads). Their two folds and
// that refresh take eight items at a time with AVX2 where the processor has
// it; the scalar walks stay the reference, and anything the eight-wide step
// does not cover (other corner counts, hidden or locked items, other rows)
// goes to them.
//
// [SECTION] Helpers
// [SECTION] Softening of one weight
// [SECTION] Single weights and clearing
// [SECTION] Soften
// [SECTION] Grow and shrink
// [SECTION] Conversions and selection by group or material
// [SECTION] Stored selections and edge lengths

#include "KSN_Mesh.h"
#include "KSN_SelectionBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <vector>

namespace {

constexpr uint32_t kHiddenOrLocked = QORPoly_Hidden | QORPoly_Locked;

float Clamp01(float w) { return std::clamp(w, 0.0f, 1.0f); }

// The eight-at-a-time passes, where the processor has them and tests have
// not turned them off. Read by the pool's threads, set only between passes.
bool Avx2Allowed = true;

bool UseAvx2()
{
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
    return supported && Avx2Allowed;
}

// Eight polygons' four corners, given as four rows of two polygons each
// (p0|p1, p2|p3, p4|p5, p6|p7), as one vector per corner with the polygons
// in order.
__attribute__((target("avx2"), always_inline)) inline void CornersOfEightQuads(const __m256i (&rows)[4],
                                                                                __m256i (&corner)[4])
{
    const __m256i lo01 = _mm256_unpacklo_epi32(rows[0], rows[1]), hi01 = _mm256_unpackhi_epi32(rows[0], rows[1]);
    const __m256i lo23 = _mm256_unpacklo_epi32(rows[2], rows[3]), hi23 = _mm256_unpackhi_epi32(rows[2], rows[3]);
    // The unpacking leaves the polygons as p0 p2 p4 p6 p1 p3 p5 p7.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    corner[0] = _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi64(lo01, lo23), order);
    corner[1] = _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi64(lo01, lo23), order);
    corner[2] = _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi64(hi01, hi23), order);
    corner[3] = _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi64(hi01, hi23), order);
}

// The weights and flags of eight vertex records at byte offsets offset from
// info. A record's weight and flags lie side by side, so each pair comes in
// one eight-byte load: two gathers of four instead of two of eight, half the
// loads, and the bits come out as they are stored.
__attribute__((target("avx2"), always_inline)) inline void WeightsAndFlagsAt(const TQORVertexInfo* info,
                                                                              __m256i offset, __m256& weights,
                                                                              __m256i& flags)
{
    static_assert(offsetof(TQORVertexInfo, Select) == 0 && offsetof(TQORVertexInfo, Flags) == 4,
                  "a record starts with its weight, its flags next to it");
    const auto* pairs = reinterpret_cast<const long long*>(info);
    // Records 0..3 and 4..7, each as four {weight, flags} pairs.
    const __m256 low = _mm256_castsi256_ps(_mm256_i32gather_epi64(pairs, _mm256_castsi256_si128(offset), 1));
    const __m256 high = _mm256_castsi256_ps(_mm256_i32gather_epi64(pairs, _mm256_extracti128_si256(offset, 1), 1));
    // The shuffles leave the records as 0 1 4 5 2 3 6 7; the 64-bit permute puts them in order.
    weights = _mm256_castpd_ps(_mm256_permute4x64_pd(
        _mm256_castps_pd(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))), _MM_SHUFFLE(3, 1, 2, 0)));
    flags = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1))),
                                     _MM_SHUFFLE(3, 1, 2, 0));
}

// Writes value only when its bits differ: a record whose value stays is only
// read, so its memory need not be written back.
template <class T>
void StoreIfChanged(T& target, T value)
{
    if (std::memcmp(&target, &value, sizeof(T)) != 0) target = value;
}

// A quad's four corner records, when all four name vertices below `vertices`
// that are neither hidden nor locked: the common case, tested in one step
// instead of once per corner. False (corner untouched) for any other quad.
__attribute__((always_inline)) inline bool UsableQuadCorners(const TQORPolygonPoint* points,
                                                             const TQORVertexInfo* info, uint32_t vertices,
                                                             const TQORVertexInfo* (&corner)[4])
{
    const uint32_t v0 = uint32_t(points[0].V), v1 = uint32_t(points[1].V);
    const uint32_t v2 = uint32_t(points[2].V), v3 = uint32_t(points[3].V);
    if (std::max(std::max(v0, v1), std::max(v2, v3)) >= vertices) return false;
    if (((info[v0].Flags | info[v1].Flags | info[v2].Flags | info[v3].Flags) & kHiddenOrLocked) != 0) return false;
    corner[0] = &info[v0], corner[1] = &info[v1], corner[2] = &info[v2], corner[3] = &info[v3];
    return true;
}

}  // namespace

// ============================================================================
// [SECTION] Helpers
// ============================================================================

namespace {

// The neighbourhood questions every operation asks, with the table built once.
class TSelectionTopology {
public:
    explicit TSelectionTopology(TKSN_Mesh& mesh) : Mesh(mesh)
    {
        if (Mesh.vertexPolygons.GetRowCount() != Mesh.vertexCount)
            Mesh.BuildVertexPolygons();
    }

    bool VertexSkipped(int v) const { return (Mesh.VertexInfo[v].Flags & kHiddenOrLocked) != 0; }
    bool PolygonSkipped(int p) const { return (Mesh.PolygonFlags[p] & kHiddenOrLocked) != 0; }
    bool ValidVertex(int v) const { return v >= 0 && v < Mesh.vertexCount; }

    // The polygons of vertex v: Count() entries from Begin().
    int PolygonCountOf(int v) const
    {
        const int* row = Mesh.vertexPolygons.GetRow(v);
        return row ? row[0] : 0;
    }
    int PolygonOf(int v, int k) const { return Mesh.vertexPolygons.GetRow(v)[1 + k]; }

    int CornerCount(int p) const { return Mesh.Polygons[p].Points ? Mesh.Polygons[p].Count : 0; }
    int CornerVertex(int p, int k) const { return Mesh.GetEffectiveVertex(Mesh.Polygons[p].Points[k].V); }

    // The mean weight around vertex v (weights(u) gives u's weight): every
    // effective vertex of every polygon of v, v itself once per polygon,
    // hidden or locked vertices skipped; 0 when nothing counted. This is the
    // selection tools' vertex softening rule.
    template <class TWeight>
    float VertexAverage(int v, TWeight weights) const
    {
        double sum = 0.0;
        int count = 0;
        const int polygons = PolygonCountOf(v);
        for (int i = 0; i < polygons; ++i) {
            const int p = PolygonOf(v, i);
            bool selfCounted = false;
            const int corners = CornerCount(p);
            for (int k = 0; k < corners; ++k) {
                const int u = CornerVertex(p, k);
                if (!ValidVertex(u)) continue;
                if (u == v) {
                    if (selfCounted) continue;
                    selfCounted = true;
                }
                if (VertexSkipped(u)) continue;
                sum += weights(u);
                ++count;
            }
        }
        return count > 0 ? float(sum / count) : 0.0f;
    }

    // The mean weight of the polygons around polygon p (p itself included,
    // once per shared vertex), hidden or locked polygons skipped; 0 when none.
    float PolygonAverage(int p) const
    {
        double sum = 0.0;
        int count = 0;
        const int corners = CornerCount(p);
        for (int k = 0; k < corners; ++k) {
            const int u = CornerVertex(p, k);
            if (!ValidVertex(u)) continue;
            const int polygons = PolygonCountOf(u);
            for (int i = 0; i < polygons; ++i) {
                const int q = PolygonOf(u, i);
                if (PolygonSkipped(q)) continue;
                sum += Mesh.Polygons[q].Select;
                ++count;
            }
        }
        return count > 0 ? float(sum / count) : 0.0f;
    }

    TKSN_Mesh& Mesh;
};

// Mode 1 only raises, mode 2 only lowers, any other mode takes the value.
// own + (average - own) x factor, exact at factor 0 (own) and 1 (the average).
float Blend(float own, float average, float factor) { return std::lerp(own, average, factor); }

float ApplySoftenMode(float own, float softened, int mode)
{
    if (mode == 1) return std::max(own, softened);
    if (mode == 2) return std::min(own, softened);
    return softened;
}

}  // namespace

// ============================================================================
// [SECTION] Softening of one weight
// ============================================================================

float SoftenVertexSelect(TKSN_Mesh* mesh, int vertex, float factor, int mode)
{
    if (!mesh || vertex < 0 || vertex >= mesh->vertexCount) return 0.0f;
    TSelectionTopology topology(*mesh);
    const float own = mesh->VertexInfo[vertex].Select;
    const float average = topology.VertexAverage(vertex, [mesh](int u) { return mesh->VertexInfo[u].Select; });
    return ApplySoftenMode(own, Blend(own, average, factor), mode);
}

float SoftenPolygonSelect(TKSN_Mesh* mesh, int polygon, float factor, int mode)
{
    if (!mesh || polygon < 0 || polygon >= mesh->polygonCount) return 0.0f;
    TSelectionTopology topology(*mesh);
    const float own = mesh->Polygons[polygon].Select;
    return ApplySoftenMode(own, Blend(own, topology.PolygonAverage(polygon), factor), mode);
}

void SoftenVertexSelect(TKSN_Mesh* mesh, TKSN_Selection* selection, int vertex, float factor, int mode)
{
    if (!mesh || !selection || vertex < 0 || vertex >= mesh->vertexCount) return;
    if (selection->IsCompressed()) selection->Expand();
    TSelectionTopology topology(*mesh);
    const float own = selection->GetVSelect(vertex);
    const float average = topology.VertexAverage(vertex, [selection](int u) { return selection->GetVSelect(u); });
    // Every mode writes the selection it was given, clamped: the stored
    // weights must stay within 0..1 like the working ones.
    if (mode == 0 || mode == 1 || mode == 2)
        selection->SetVSelect(vertex, Clamp01(ApplySoftenMode(own, Blend(own, average, factor), mode)));
}

// ============================================================================
// [SECTION] Single weights and clearing
// ============================================================================

void TKSN_Mesh::SetVSelect(int vertex, float weight)
{
    if (vertex < 0 || vertex >= vertexCount) return;
    TQORVertexInfo& info = VertexInfo[vertex];
    if (!Welded || IgnoreWelding || info.WeldMaster == vertex) {
        info.Select = Clamp01(weight);
        return;
    }
    // A welded duplicate follows its master whatever it is given.
    const int master = info.WeldMaster;
    info.Select = (master >= 0 && master < vertexCount) ? Clamp01(VertexInfo[master].Select) : 0.0f;
}

void TKSN_Mesh::KeepWeldedCopiesWithMasters()
{
    if (!Welded || IgnoreWelding || !VertexInfo) return;
    for (int v = 0; v < vertexCount; ++v) {
        const int master = VertexInfo[v].WeldMaster;
        if (master == v || master < 0 || master >= vertexCount) continue;
        VertexInfo[v].Select = Clamp01(VertexInfo[master].Select);
    }
}

void TKSN_Mesh::ClearSelection()
{
    InvalidateAllOctreeNodeDisplayLists();
    // Both sets are cleared whatever the selected lists say: lists still
    // marked valid may be stale, and a weight they do not list (below their
    // threshold) would otherwise survive the clear and come back as a
    // selected polygon at the next conversion.
    for (int v = 0; v < vertexCount; ++v) VertexInfo[v].Select = 0.0f;
    for (int p = 0; p < polygonCount; ++p) Polygons[p].Select = 0.0f;
    // Cleared inside a geometry edit, the selection stays cleared: the end of
    // the edit would otherwise put back the copy it took at the start, and
    // what was below the shown threshold would linger, unseen, on the mesh.
    if (!EditingGeometry) return;
    for (TKSN_Selection* copy : {EditVertexSelection, EditPolygonSelection})
        for (int i = 0; copy && i < copy->GetVCount(); ++i) copy->SetVSelect(i, 0.0f);
}

// ============================================================================
// [SECTION] Soften
// ============================================================================

void TKSN_Mesh::SoftenSelection(bool normalise, int mode)
{
    TSelectionTopology topology(*this);
    std::vector<float> vertexValues(size_t(std::max(vertexCount, 0)), 0.0f);
    std::vector<float> polygonValues(size_t(std::max(polygonCount, 0)), 0.0f);

    // Vertices: every new value from the old weights, then written at once.
    float largestBefore = 0.0f, largestAfter = 0.0f;
    for (int v = 0; v < vertexCount; ++v) {
        if (topology.VertexSkipped(v)) continue;
        const float own = VertexInfo[v].Select;
        largestBefore = std::max(largestBefore, own);
        vertexValues[v] = SoftenVertexSelect(this, v, 1.0f, mode);
        largestAfter = std::max(largestAfter, vertexValues[v]);
    }
    float scale = (normalise && largestAfter > 1e-30f) ? largestBefore / largestAfter : 1.0f;
    for (int v = 0; v < vertexCount; ++v) VertexInfo[v].Select = Clamp01(scale * vertexValues[v]);

    // Polygons, with a scale of their own.
    largestBefore = largestAfter = 0.0f;
    for (int p = 0; p < polygonCount; ++p) {
        if (topology.PolygonSkipped(p)) continue;
        const float own = Polygons[p].Select;
        largestBefore = std::max(largestBefore, own);
        // Strength 1: the result is the average itself.
        polygonValues[p] = SoftenPolygonSelect(this, p, 1.0f, mode);
        largestAfter = std::max(largestAfter, polygonValues[p]);
    }
    scale = (normalise && largestAfter > 1e-30f) ? largestBefore / largestAfter : 1.0f;
    for (int p = 0; p < polygonCount; ++p) Polygons[p].Select = Clamp01(scale * polygonValues[p]);

    CleanPolygonNeighbors();
}

void TKSN_Mesh::SoftenSelection(TKSN_Selection* selection, bool normalise, int mode)
{
    // Only a vertex selection has one value per vertex to soften.
    if (!selection || selection->GetSelectionType() != eSelectionType_Vertex) return;
    if (selection->IsCompressed()) selection->Expand();
    TSelectionTopology topology(*this);

    float largestBefore = 0.0f, largestAfter = 0.0f;
    for (int v = 0; v < vertexCount; ++v) {
        if (topology.VertexSkipped(v)) continue;
        largestBefore = std::max(largestBefore, selection->GetVSelect(v));
        SoftenVertexSelect(this, selection, v, 1.0f, mode);
        largestAfter = std::max(largestAfter, selection->GetVSelect(v));
    }
    if (normalise && largestAfter > 0.001f) {
        const float scale = largestBefore / largestAfter;
        for (int i = 0; i < selection->GetVCount(); ++i) selection->SetVSelect(i, selection->GetVSelect(i) * scale);
    }
}

// ============================================================================
// [SECTION] Grow and shrink
// ============================================================================

namespace {

// The new weight of every visible item, in two passes over the pool: first
// each item of the other kind folds pick over its neighbours' old weights
// from identity (a polygon over its corners, a vertex over its polygons),
// then each visible item folds pick over those, starting from its own weight.
// pick keeps its first operand unless the second is strictly better, so a
// fold comes out as the first best weight of its sequence, NaN skipped; folds
// of consecutive stretches from identity keep that sequence, so this equals
// the walk of every neighbour of every neighbour in order, bit for bit, −0
// and NaN included. Visible lists name each item once, so every item writes
// only its own weight.
// The fold of each item of the other kind, kept from call to call: fresh
// memory would cost a page fault every 4 KB of it.
float* FoldBuffer(size_t count)
{
    thread_local std::vector<float> buffer;
    if (buffer.size() < count) buffer.resize(count);
    return buffer.data();
}

// The first fold of vertex type for polygons p..p+7 with AVX2, when all
// eight are quads whose four corners name vertices below `vertices` that are
// neither hidden nor locked: each folds pick (max when grow, else min) over
// its corners' weights in corner order from identity, into around, and its
// corners go into table as byte offsets. _mm256_max_ps(b, a) is
// std::max(a, b) and _mm256_min_ps(b, a) std::min(a, b), NaN and −0
// included. The corner arrays are read one by one (they lie apart); only the
// vertex records are gathered. Writes nothing and returns false for any
// other eight.
__attribute__((target("avx2"))) bool FoldEightQuadsAvx2(const TQORPolygon* records, const TQORVertexInfo* info,
                                                        int vertices, bool grow, float identity, float* around,
                                                        int32_t* table, size_t p)
{
    static_assert(sizeof(TQORPolygonPoint) == 8 && offsetof(TQORPolygonPoint, V) == 0,
                  "a quad's corner array is four {V, VT} pairs, 32 bytes");
    const __m256i firstOfPairs = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    __m128i quad[8];
    for (int j = 0; j < 8; ++j) {
        const TQORPolygon& record = records[p + size_t(j)];
        if (record.Count != 4 || !record.Points) return false;
        const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(record.Points));
        quad[j] = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(pairs, firstOfPairs));
    }
    const __m256i zero = _mm256_setzero_si256(), limit = _mm256_set1_epi32(vertices);
    const __m256i size = _mm256_set1_epi32(int(sizeof(TQORVertexInfo)));
    __m256i rows[4];
    __m256i valid = _mm256_set1_epi32(-1);
    for (int i = 0; i < 4; ++i) {
        const __m256i v = _mm256_setr_m128i(quad[2 * i], quad[2 * i + 1]);
        valid = _mm256_and_si256(valid, _mm256_andnot_si256(_mm256_cmpgt_epi32(zero, v), _mm256_cmpgt_epi32(limit, v)));
        rows[i] = _mm256_mullo_epi32(v, size);
    }
    if (_mm256_movemask_epi8(valid) != -1) return false;
    __m256i corner[4];
    CornersOfEightQuads(rows, corner);
    __m256 w[4];
    __m256i f[4];
    for (int k = 0; k < 4; ++k) WeightsAndFlagsAt(info, corner[k], w[k], f[k]);
    const __m256i flags = _mm256_or_si256(_mm256_or_si256(f[0], f[1]), _mm256_or_si256(f[2], f[3]));
    if (!_mm256_testz_si256(flags, _mm256_set1_epi32(int(kHiddenOrLocked)))) return false;
    __m256 value = _mm256_set1_ps(identity);
    for (int k = 0; k < 4; ++k) value = grow ? _mm256_max_ps(w[k], value) : _mm256_min_ps(w[k], value);
    _mm256_storeu_ps(around + p, value);
    auto* out = reinterpret_cast<__m256i*>(table + 4 * p);
    for (int i = 0; i < 4; ++i) _mm256_storeu_si256(out + i, rows[i]);
    return true;
}

// The first fold of vertex type over polygons first..end: each polygon folds
// pick over its usable corners' weights from identity, into around. With
// kTable (no weld map), the four corners of every quad whose corners are all
// usable also go into table, and −1 first for any other polygon.
template <bool kTable, class TPick>
void FoldPolygonBlock(const TKSN_Mesh& mesh, TPick pick, float identity, float* around, int32_t* table,
                      size_t first, size_t end)
{
    const TQORVertexInfo* info = mesh.VertexInfo;
    const TQORPolygon* records = mesh.Polygons;
    const int vertexCount = mesh.vertexCount;
    const uint32_t vertices = uint32_t(std::max(vertexCount, 0));
    // Grow folds by max from −infinity, shrink by min from +infinity; eight
    // that AVX2 could not take go to the walk below, one by one.
    [[maybe_unused]] const bool avx2 = kTable && UseAvx2();
    [[maybe_unused]] size_t walkUntil = first;
    for (size_t p = first; p < end; ++p) {
        if constexpr (kTable) {
            if (avx2 && p >= walkUntil && end - p >= 8) {
                if (FoldEightQuadsAvx2(records, info, vertexCount, identity < 0.0f, identity, around, table, p)) {
                    p += 7;
                    continue;
                }
                walkUntil = p + 8;
            }
        }
        float value = identity;
        const TQORPolygonPoint* points = records[p].Points;
        const int corners = points ? int(records[p].Count) : 0;
        int c = 0;
        // The same fold in corner order, without a branch per corner.
        const TQORVertexInfo* q[4];
        if (kTable && corners == 4 && UsableQuadCorners(points, info, vertices, q)) {
            value = pick(pick(pick(pick(value, q[0]->Select), q[1]->Select), q[2]->Select), q[3]->Select);
            for (int k = 0; k < 4; ++k) table[4 * p + size_t(k)] = points[k].V * int32_t(sizeof(TQORVertexInfo));
            c = corners;
        } else if (kTable) {
            table[4 * p] = -1;
        }
        for (; c < corners; ++c) {
            // A corner naming no vertex has no weld master to look up either.
            const int v = points[c].V;
            const int u = (v >= 0 && v < vertexCount) ? mesh.GetEffectiveVertex(v) : v;
            if (u < 0 || u >= vertexCount || (info[u].Flags & kHiddenOrLocked) != 0) continue;
            value = pick(value, info[u].Select);
        }
        around[p] = value;
    }
}

// The second fold of vertex type over visible items first..end (list
// positions, or vertex numbers without a list): each usable vertex folds pick
// over the first folds of its polygons, from its own weight (0 on the open
// border with withBorder). Everything the loop reads is held in locals: the
// weight stores would otherwise make the compiler fetch the mesh's arrays
// again for every vertex.
// The second fold of vertex type for vertices v..v+7 (all below the vertex
// count) with AVX2, when none is hidden or locked and each lies in four
// polygons: each folds pick (max when grow, else min) over its polygons'
// first folds in row order, from its own weight (0 on the open border with
// withBorder), clamped to 0..1; _mm256_max_ps(b, a) is std::max(a, b),
// _mm256_min_ps(b, a) std::min(a, b). Rows of four entries take five ints
// each and follow each other, so eight such rows are 35 ints from the first
// to the last. Writes nothing and returns false for any other eight.
__attribute__((target("avx2"))) bool FoldEightVerticesAvx2(TQORVertexInfo* info, const TQORLookupTable& table,
                                                           const float* around, bool grow, bool withBorder,
                                                           size_t v)
{
    const int* row = table.GetRow(int(v));
    if (table.GetRow(int(v) + 7) != row + 35) return false;
    const __m256i rowIndex = _mm256_setr_epi32(0, 5, 10, 15, 20, 25, 30, 35);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_i32gather_epi32(row, rowIndex, 4), _mm256_set1_epi32(4))) != -1)
        return false;
    // The eight records are 96 contiguous bytes, read in three loads:
    // s0 f0 m0 s1 f1 m1 s2 f2 | m2 s3 f3 m3 s4 f4 m4 s5 | f5 m5 s6 f6 m6 s7 f7 m7
    // (weight, flags, weld master), each sorted out with one permute a load.
    static_assert(sizeof(TQORVertexInfo) == 12 && offsetof(TQORVertexInfo, Select) == 0 &&
                      offsetof(TQORVertexInfo, Flags) == 4,
                  "eight records are 96 bytes, each weight, flags, weld master");
    const auto* words = reinterpret_cast<const __m256i*>(info + v);
    const __m256i a = _mm256_loadu_si256(words), b = _mm256_loadu_si256(words + 1), c = _mm256_loadu_si256(words + 2);
    const __m256i flags = _mm256_blend_epi32(
        _mm256_blend_epi32(_mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(1, 4, 7, 0, 0, 0, 0, 0)),
                           _mm256_permutevar8x32_epi32(b, _mm256_setr_epi32(0, 0, 0, 2, 5, 0, 0, 0)), 0x18),
        _mm256_permutevar8x32_epi32(c, _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 3, 6)), 0xE0);
    if (!_mm256_testz_si256(flags, _mm256_set1_epi32(int(kHiddenOrLocked)))) return false;
    __m256 value = _mm256_castsi256_ps(_mm256_blend_epi32(
        _mm256_blend_epi32(_mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(0, 3, 6, 0, 0, 0, 0, 0)),
                           _mm256_permutevar8x32_epi32(b, _mm256_setr_epi32(0, 0, 0, 1, 4, 7, 0, 0)), 0x38),
        _mm256_permutevar8x32_epi32(c, _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 2, 5)), 0xC0));
    if (withBorder) {
        const __m256i border = _mm256_cmpeq_epi32(_mm256_and_si256(flags, _mm256_set1_epi32(QORVertex_OpenEdge)),
                                                  _mm256_setzero_si256());
        value = _mm256_and_ps(value, _mm256_castsi256_ps(border));
    }
    // Each row's four polygons in one load, two rows a vector, turned into
    // one vector a polygon place like the corners of eight quads.
    __m256i rows[4];
    for (int i = 0; i < 4; ++i)
        rows[i] = _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 10 * i + 1)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 10 * i + 6)));
    __m256i polygons[4];
    CornersOfEightQuads(rows, polygons);
    for (int k = 0; k < 4; ++k) {
        const __m256 w = _mm256_i32gather_ps(around, polygons[k], 4);
        value = grow ? _mm256_max_ps(w, value) : _mm256_min_ps(w, value);
    }
    value = _mm256_min_ps(_mm256_set1_ps(1.0f), _mm256_max_ps(_mm256_setzero_ps(), value));
    alignas(32) float values[8];
    _mm256_store_ps(values, value);
    for (int j = 0; j < 8; ++j) info[v + size_t(j)].Select = values[j];
    return true;
}

template <bool kShown, class TPick>
void FoldVertexBlock(TKSN_Mesh& mesh, TPick pick, const float* around, bool withBorder, const int32_t* shown,
                     size_t first, size_t end)
{
    TQORVertexInfo* info = mesh.VertexInfo;
    const uint32_t vertices = uint32_t(std::max(mesh.vertexCount, 0));
    const uint32_t skip = withBorder ? (kHiddenOrLocked | QORVertex_OpenEdge) : kHiddenOrLocked;
    const TQORLookupTable& table = mesh.vertexPolygons;
    // Grow folds by max, shrink by min; eight that AVX2 could not take go to
    // the walk below, one by one.
    [[maybe_unused]] const bool avx2 = !kShown && UseAvx2();
    [[maybe_unused]] const bool grow = pick(0.0f, 1.0f) == 1.0f;
    [[maybe_unused]] size_t walkUntil = first;
    for (size_t k = first; k < end; ++k) {
        if constexpr (!kShown) {
            if (avx2 && k >= walkUntil && end - k >= 8 && k + 8 <= vertices) {
                if (FoldEightVerticesAvx2(info, table, around, grow, withBorder, k)) {
                    k += 7;
                    continue;
                }
                walkUntil = k + 8;
            }
        }
        const uint32_t v = kShown ? uint32_t(shown[k]) : uint32_t(k);
        if (v >= vertices) continue;
        TQORVertexInfo& record = info[v];
        const uint32_t flags = record.Flags;
        if ((flags & kHiddenOrLocked) != 0) continue;
        // Only a border vertex of shrink starts from 0.
        float value = (flags & skip) != 0 ? 0.0f : record.Select;
        const int* row = table.GetRow(int(v));
        const int count = row[0];
        if (count == 4) {
            // The common row of a quad mesh, in one step.
            value = pick(pick(pick(pick(value, around[size_t(row[1])]), around[size_t(row[2])]),
                              around[size_t(row[3])]),
                         around[size_t(row[4])]);
        } else {
            for (int i = 1; i <= count; ++i) value = pick(value, around[size_t(row[i])]);
        }
        record.Select = Clamp01(value);
    }
}

template <class TPick>
void GrowOrShrinkByFolds(TKSN_Mesh& mesh, const TSelectionTopology& topology, TPick pick, float identity,
                         bool withBorder, int type)
{
    if (type == eSelectionType_Vertex) {
        const int visible = mesh.GetVisibleVertexCount();
        const size_t polygons = size_t(std::max(mesh.polygonCount, 0));
        float* around = FoldBuffer(polygons + 1);
        const bool welded = mesh.Welded && !mesh.IgnoreWelding;
        // Without the weld map each corner is its own vertex, so the usable
        // quads found here are left for the refresh that follows.
        ksn_selection_blocks::TUsableQuads& quads = ksn_selection_blocks::UsableQuadsOfThisThread();
        quads.Ready = false;
        int32_t* table = nullptr;
        // The table holds byte offsets of vertex records, which must fit its numbers.
        if (!welded && mesh.vertexCount <= std::numeric_limits<int32_t>::max() / int(sizeof(TQORVertexInfo))) {
            if (quads.Corners.size() < 4 * polygons) quads.Corners.resize(4 * polygons);
            table = quads.Corners.data();
        }
        ksn_selection_blocks::ForBlocks(polygons, [&](size_t, size_t first, size_t end) {
            if (table)
                FoldPolygonBlock<true>(mesh, pick, identity, around, table, first, end);
            else
                FoldPolygonBlock<false>(mesh, pick, identity, around, table, first, end);
        });
        if (table) {
            quads.Mesh = &mesh;
            quads.Polygons = mesh.Polygons;
            quads.Vertices = mesh.VertexInfo;
            quads.PolygonCount = mesh.polygonCount;
            quads.VertexCount = mesh.vertexCount;
            quads.Ready = true;
        }
        // A visible list as long as the mesh names every vertex once, so the
        // vertices are then walked in index order instead: the same items,
        // with the vertex records and polygon rows read front to back.
        const int32_t* shown = visible == mesh.vertexCount ? nullptr : mesh.visibleVertices;
        ksn_selection_blocks::ForBlocks(size_t(std::max(visible, 0)), [&](size_t, size_t first, size_t end) {
            if (shown)
                FoldVertexBlock<true>(mesh, pick, around, withBorder, shown, first, end);
            else
                FoldVertexBlock<false>(mesh, pick, around, withBorder, shown, first, end);
        });
        return;
    }
    const int visible = mesh.GetVisiblePolygonCount();
    const size_t vertices = size_t(std::max(mesh.vertexCount, 0));
    float* around = FoldBuffer(vertices + 1);
    ksn_selection_blocks::ForBlocks(vertices, [&](size_t, size_t first, size_t end) {
        for (size_t u = first; u < end; ++u) {
            float value = identity;
            const int count = topology.PolygonCountOf(int(u));
            for (int i = 0; i < count; ++i) {
                const int q = topology.PolygonOf(int(u), i);
                if (topology.PolygonSkipped(q)) continue;
                value = pick(value, mesh.Polygons[q].Select);
            }
            around[u] = value;
        }
    });
    auto valid = [&mesh](int p) { return p >= 0 && p < mesh.polygonCount; };
    // As for vertices: a full visible list is walked in index order.
    const int32_t* shown = visible == mesh.polygonCount ? nullptr : mesh.visiblePolygons;
    ksn_selection_blocks::ForBlocks(size_t(std::max(visible, 0)), [&](size_t, size_t first, size_t end) {
        for (size_t k = first; k < end; ++k) {
            const int p = shown ? shown[k] : int(k);
            if (!valid(p) || topology.PolygonSkipped(p)) continue;
            const int corners = topology.CornerCount(p);
            bool border = false;
            if (withBorder)
                for (int c = 0; c < corners && !border; ++c) {
                    const int u = topology.CornerVertex(p, c);
                    border = topology.ValidVertex(u) && (mesh.VertexInfo[u].Flags & QORVertex_OpenEdge) != 0;
                }
            float value = border ? 0.0f : mesh.Polygons[p].Select;
            for (int c = 0; c < corners; ++c) {
                const int u = topology.CornerVertex(p, c);
                if (topology.ValidVertex(u)) value = pick(value, around[size_t(u)]);
            }
            mesh.Polygons[p].Select = Clamp01(value);
        }
    });
}

// One pass of grow or shrink over the visible items of the application's
// selection type. pick chooses between two weights (max grows, min shrinks;
// identity is the weight pick never takes); withBorder starts an item
// touching the open border from 0 (shrink).
template <class TPick>
void GrowOrShrink(TKSN_Mesh& mesh, TPick pick, float identity, bool withBorder)
{
    TSelectionTopology topology(mesh);
    const int type = KSN_MeshApp_GetSelectionType();
    if (type == eSelectionType_Vertex || type == eSelectionType_Polygon)
        GrowOrShrinkByFolds(mesh, topology, pick, identity, withBorder, type);
}

}  // namespace

void TKSN_Mesh::GrowSelection()
{
    GrowOrShrink(*this, [](float a, float b) { return std::max(a, b); }, -std::numeric_limits<float>::infinity(), false);
}

void TKSN_Mesh::ShrinkSelection()
{
    GrowOrShrink(*this, [](float a, float b) { return std::min(a, b); }, std::numeric_limits<float>::infinity(), true);
}

// ============================================================================
// [SECTION] Conversions and selection by group or material
// ============================================================================

namespace {

// The conversion of polygons first..end. The weld map and the corner marks
// are template switches, so the common loop (no weld, no marks) carries
// neither test and more polygons' loads fit in flight at once.
// With kUniform every vertex weighs uniform and none is hidden or locked, so
// a usable corner is any corner naming a vertex and its record is not read.
// The usable quads' table, eight polygons at a time with AVX2: the refresh's
// rule for a polygon the table covers (the smallest of its four corners'
// weights in corner order, clamped; its list flags cleared; its weighted
// byte), lane for lane with the same comparisons as the scalar code, so NaN
// and −0 come out alike: _mm256_min_ps(b, a) is std::min(a, b), and
// _mm256_max_ps(0, v) then _mm256_min_ps(1, v) is the clamp to 0..1. Writes
// nothing and returns false unless all eight are covered, usable and have
// four usable corners; the scalar walk then takes them.
__attribute__((target("avx2,bmi2"))) bool ConvertEightQuadsAvx2(const TQORVertexInfo* info, TQORPolygon* polygons,
                                                                uint32_t* polygonFlags, const int32_t* quads,
                                                                size_t p, uint32_t clearFlags, uint8_t* weighted)
{
    const __m256i hiddenOrLocked = _mm256_set1_epi32(int(kHiddenOrLocked));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i flags = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(polygonFlags + p));
    const auto* table = reinterpret_cast<const __m256i*>(quads + 4 * p);
    const __m256i rows[4] = {_mm256_loadu_si256(table), _mm256_loadu_si256(table + 1), _mm256_loadu_si256(table + 2),
                             _mm256_loadu_si256(table + 3)};
    __m256i corner[4];
    CornersOfEightQuads(rows, corner);
    const __m256i c0 = corner[0], c1 = corner[1], c2 = corner[2], c3 = corner[3];
    // Covered (first corner not −1) and the polygon usable; only those lanes
    // are gathered, so −1 is never read as an offset.
    const __m256i covered = _mm256_andnot_si256(_mm256_cmpgt_epi32(zero, c0),
                                                _mm256_cmpeq_epi32(_mm256_and_si256(flags, hiddenOrLocked), zero));
    if (_mm256_movemask_ps(_mm256_castsi256_ps(covered)) != 0xFF) return false;
    __m256 w0, w1, w2, w3;
    __m256i f0, f1, f2, f3;
    WeightsAndFlagsAt(info, c0, w0, f0);
    WeightsAndFlagsAt(info, c1, w1, f1);
    WeightsAndFlagsAt(info, c2, w2, f2);
    WeightsAndFlagsAt(info, c3, w3, f3);
    const __m256i cornerFlags = _mm256_or_si256(_mm256_or_si256(f0, f1), _mm256_or_si256(f2, f3));
    if (!_mm256_testz_si256(cornerFlags, hiddenOrLocked)) return false;
    const __m256 smallest = _mm256_min_ps(w3, _mm256_min_ps(w2, _mm256_min_ps(w1, w0)));
    const __m256 value = _mm256_min_ps(_mm256_set1_ps(1.0f), _mm256_max_ps(_mm256_setzero_ps(), smallest));

    if (clearFlags) {
        const __m256i cleared = _mm256_andnot_si256(_mm256_set1_epi32(int(clearFlags)), flags);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(cleared, flags)) != -1)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(polygonFlags + p), cleared);
    }
    // The records' weights, 32 bytes apart; only those that change are written.
    static_assert(sizeof(TQORPolygon) % sizeof(float) == 0, "records hold whole floats");
    constexpr int kStride = int(sizeof(TQORPolygon) / sizeof(float));
    const __m256i recordIndex =
        _mm256_setr_epi32(0, kStride, 2 * kStride, 3 * kStride, 4 * kStride, 5 * kStride, 6 * kStride, 7 * kStride);
    const float* oldWeights = &polygons[p].Select;
    const __m256 old = _mm256_i32gather_ps(oldWeights, recordIndex, 4);
    unsigned changed = ~unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(
                           _mm256_cmpeq_epi32(_mm256_castps_si256(old), _mm256_castps_si256(value))))) & 0xFFu;
    if (changed) {
        alignas(32) float values[8];
        _mm256_store_ps(values, value);
        for (; changed; changed &= changed - 1) {
            const int lane = __builtin_ctz(changed);
            polygons[p + size_t(lane)].Select = values[lane];
        }
    }
    if (weighted) {
        const unsigned above = unsigned(_mm256_movemask_ps(_mm256_cmp_ps(value, _mm256_set1_ps(1e-30f), _CMP_GT_OQ)));
        const uint64_t lanes = _pdep_u64(above, 0x0101010101010101ull);
        std::memcpy(weighted + p, &lanes, sizeof lanes);
    }
    return true;
}

// With kQuads, a quad of quads (the usable quads' table) takes its corners
// from there and its corner array is not read.
template <bool kWelded, bool kMarks, bool kUniform = false, bool kQuads = false>
void ConvertPolygonBlock(TQORPolyMesh& mesh, size_t first, size_t end, uint8_t* marks, const int32_t* sourceMap,
                         uint32_t clearFlags, uint8_t* weighted, float uniform = 0.0f,
                         const int32_t* quads = nullptr)
{
    static_assert(!kUniform || (!kWelded && !kMarks), "the uniform walk reads no vertex record");
    static_assert(!kQuads || (!kWelded && !kMarks && !kUniform), "the quads' table holds for the plain walk only");
    using namespace ksn_selection_blocks;
    const int vertices = mesh.vertexCount;
    const TQORVertexInfo* info = mesh.VertexInfo;
    TQORPolygon* polygons = mesh.Polygons;
    uint32_t* polygonFlags = mesh.PolygonFlags;
    [[maybe_unused]] const bool avx2 = kQuads && UseAvx2();
    // Below this polygon, eight that AVX2 could not take go to the walk.
    [[maybe_unused]] size_t walkUntil = first;
    for (size_t p = first; p < end; ++p) {
        if constexpr (kQuads) {
            if (avx2 && p >= walkUntil && end - p >= 8) {
                if (ConvertEightQuadsAvx2(info, polygons, polygonFlags, quads, p, clearFlags, weighted)) {
                    p += 7;
                    continue;
                }
                walkUntil = p + 8;
            }
        }
        TQORPolygon& polygon = polygons[p];
        const uint32_t flags = polygonFlags[p];
        if (clearFlags) StoreIfChanged(polygonFlags[p], flags & ~clearFlags);
        const bool usable = (flags & kHiddenOrLocked) == 0;
        if constexpr (kQuads) {
            // The table's quads had four usable corners when it was made; the
            // flags are asked again, as the walk below would.
            const int32_t* c = quads + 4 * p;
            if (c[0] >= 0 && usable) {
                const auto* records = reinterpret_cast<const char*>(info);
                auto at = [records](int32_t offset) -> const TQORVertexInfo& {
                    return *reinterpret_cast<const TQORVertexInfo*>(records + offset);
                };
                const TQORVertexInfo &a = at(c[0]), &b = at(c[1]), &d = at(c[2]), &e = at(c[3]);
                if (((a.Flags | b.Flags | d.Flags | e.Flags) & kHiddenOrLocked) == 0) {
                    const float value = Clamp01(std::min(std::min(std::min(a.Select, b.Select), d.Select), e.Select));
                    StoreIfChanged(polygon.Select, value);
                    if (weighted) weighted[p] = value > 1e-30f ? 1 : 0;
                    continue;
                }
            }
        }
        const TQORPolygonPoint* points = polygon.Points;
        const int corners = points ? int(polygon.Count) : 0;
        // One walk of the corners serves the mark and the weight.
        uint8_t mark = corners <= 0 ? kCornerSelected : 0;
        bool any = false;
        float smallest = 0.0f;
        int k = 0;
        if constexpr (!kWelded && !kMarks && !kUniform) {
            // A quad of four usable vertices, the common case, in one step
            // with one test for all four instead of one per corner: fewer
            // instructions a polygon leave room for more polygons' loads in
            // flight. The same minimum in corner order; any other polygon
            // takes the walk below.
            const TQORVertexInfo* q[4];
            if (corners == 4 && usable && UsableQuadCorners(points, info, uint32_t(std::max(vertices, 0)), q)) {
                smallest = std::min(std::min(std::min(q[0]->Select, q[1]->Select), q[2]->Select), q[3]->Select);
                any = true;
                k = corners;
            }
        }
        for (; k < corners; ++k) {
            const int v = points[k].V;
            int u = v;
            if constexpr (kWelded) u = (v >= 0 && v < vertices) ? info[v].WeldMaster : v;
            if (u < 0 || u >= vertices) continue;
            if constexpr (kUniform) {
                // Every corner answers the same, so the first valid one is enough.
                smallest = uniform;
                any = usable;
                break;
            }
            if (usable && (info[u].Flags & kHiddenOrLocked) == 0) {
                smallest = any ? std::min(smallest, info[u].Select) : info[u].Select;
                any = true;
            }
            if constexpr (kMarks) {
                if (sourceMap && sourceMap[u] >= 0 && sourceMap[u] < vertices) u = sourceMap[u];
                const float a = std::fabs(info[u].Select);
                if (a > kCornerStrongWeight) mark |= kCornerStrong;
                if (a >= kCornerSelectedWeight) mark |= kCornerSelected;
            }
        }
        if constexpr (kMarks) marks[p] = mark;
        const float value = any ? Clamp01(smallest) : 0.0f;
        StoreIfChanged(polygon.Select, value);
        if (weighted) weighted[p] = value > 1e-30f ? 1 : 0;
    }
}

}  // namespace

void ksn_selection_blocks::AllowAvx2(bool allow) { Avx2Allowed = allow; }

ksn_selection_blocks::TUsableQuads& ksn_selection_blocks::UsableQuadsOfThisThread()
{
    thread_local TUsableQuads quads;
    return quads;
}

const int32_t* ksn_selection_blocks::TakeUsableQuads(const TQORPolyMesh& mesh)
{
    TUsableQuads& quads = UsableQuadsOfThisThread();
    const bool fits = quads.Ready && quads.Mesh == &mesh && quads.Polygons == mesh.Polygons &&
                      quads.Vertices == mesh.VertexInfo && quads.PolygonCount == mesh.polygonCount &&
                      quads.VertexCount == mesh.vertexCount && !(mesh.Welded && !mesh.IgnoreWelding) &&
                      quads.Corners.size() >= 4 * size_t(std::max(mesh.polygonCount, 0));
    quads.Ready = false;
    return fits ? quads.Corners.data() : nullptr;
}

void ksn_selection_blocks::ConvertVerticesToPolygons(TQORPolyMesh& mesh, uint8_t* marks, const int32_t* sourceMap,
                                                     uint32_t clearFlags, uint8_t* weighted,
                                                     const float* uniformWeight, const int32_t* usableQuads)
{
    // Each polygon reads only vertex weights and writes only its own weight,
    // flags and mark, so the polygons are split over the pool on a large mesh.
    const bool welded = mesh.Welded && !mesh.IgnoreWelding;
    const bool uniform = uniformWeight && !welded && !marks;
    ForBlocks(size_t(std::max(mesh.polygonCount, 0)), [&](size_t, size_t first, size_t end) {
        if (uniform)
            ConvertPolygonBlock<false, false, true>(mesh, first, end, marks, sourceMap, clearFlags, weighted,
                                                   *uniformWeight);
        else if (welded && marks)
            ConvertPolygonBlock<true, true>(mesh, first, end, marks, sourceMap, clearFlags, weighted);
        else if (welded)
            ConvertPolygonBlock<true, false>(mesh, first, end, marks, sourceMap, clearFlags, weighted);
        else if (marks)
            ConvertPolygonBlock<false, true>(mesh, first, end, marks, sourceMap, clearFlags, weighted);
        else if (usableQuads)
            ConvertPolygonBlock<false, false, false, true>(mesh, first, end, marks, sourceMap, clearFlags, weighted,
                                                           0.0f, usableQuads);
        else
            ConvertPolygonBlock<false, false>(mesh, first, end, marks, sourceMap, clearFlags, weighted);
    });
}

void TKSN_Mesh::ConvertSelectedVerticesToPolygons()
{
    ksn_selection_blocks::ConvertVerticesToPolygons(*this, nullptr, nullptr, 0);
}

void TKSN_Mesh::ConvertSelectedPolygonsToVertices()
{
    for (int v = 0; v < vertexCount; ++v) VertexInfo[v].Select = 0.0f;
    for (int p = 0; p < polygonCount; ++p) {
        const TQORPolygon& polygon = Polygons[p];
        if ((PolygonFlags[p] & kHiddenOrLocked) != 0 || !polygon.Points) continue;
        for (int k = 0; k < polygon.Count; ++k) {
            const int u = GetEffectiveVertex(polygon.Points[k].V);
            if (u < 0 || u >= vertexCount || (VertexInfo[u].Flags & kHiddenOrLocked) != 0) continue;
            VertexInfo[u].Select = Clamp01(std::max(VertexInfo[u].Select, polygon.Select));
        }
    }
}

namespace {

// The vertices of every visible, unlocked polygon that match get the weight,
// through the weld rule of SetVSelect.
template <class TMatch>
void SelectPolygonVertices(TKSN_Mesh& mesh, TMatch matches, float weight)
{
    for (int p = 0; p < mesh.polygonCount; ++p) {
        const TQORPolygon& polygon = mesh.Polygons[p];
        if ((mesh.PolygonFlags[p] & kHiddenOrLocked) != 0 || !polygon.Points || !matches(polygon)) continue;
        for (int k = 0; k < polygon.Count; ++k) mesh.SetVSelect(mesh.GetEffectiveVertex(polygon.Points[k].V), weight);
    }
}

}  // namespace

void TKSN_Mesh::SelectGroup(int group, float weight)
{
    SelectPolygonVertices(*this, [group](const TQORPolygon& p) { return p.Group == group; }, weight);
}

void TKSN_Mesh::SelectMaterial(int material, float weight)
{
    SelectPolygonVertices(*this, [material](const TQORPolygon& p) { return p.Material == material; }, weight);
}

// ============================================================================
// [SECTION] Stored selections and edge lengths
// ============================================================================

void TKSN_Mesh::StoreCurrentSelectionValues(TKSN_Selection* selection, bool bracket)
{
    if (!selection) return;
    if (bracket) BeginUsingSelection(selection);
    const int type = KSN_MeshApp_GetSelectionType();
    selection->SetSelectionType(eSelectionType(type));
    selection->Expand();
    if (type == eSelectionType_Vertex) {
        selection->SetVCount(vertexCount);
        for (int v = 0; v < vertexCount; ++v) selection->SetVSelect(v, VertexInfo[v].Select);
    } else if (type == eSelectionType_Polygon) {
        selection->SetVCount(polygonCount);
        for (int p = 0; p < polygonCount; ++p) selection->SetVSelect(p, Polygons[p].Select);
    }
    if (bracket) selection->NotInUse("EndUsingSelection");
}

void TKSN_Mesh::CalculateMaxEdgeLength()
{
    MaxEdgeLength = 0.0f;
    MinEdgeLength = 0.0f;
    if (GetSelectedVertexCount() < 1 || !SelectedVertices || !resolvedVertices) return;
    TSelectionTopology topology(*this);
    float longest = 0.0f;
    // The shortest starts above every length, so that it can take the first one.
    float shortest = std::numeric_limits<float>::max();
    for (int i = 0; i < SelectedVertexCount; ++i) {
        const int v = SelectedVertices[i];
        if (!topology.ValidVertex(v)) continue;
        const float* a = resolvedVertices + 3 * size_t(v);
        const int polygons = topology.PolygonCountOf(v);
        for (int j = 0; j < polygons; ++j) {
            const int p = topology.PolygonOf(v, j);
            const int corners = topology.CornerCount(p);
            for (int k = 0; k < corners; ++k) {
                const int u = topology.CornerVertex(p, k);
                if (u == v || !topology.ValidVertex(u)) continue;
                const float* b = resolvedVertices + 3 * size_t(u);
                const float d = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                          (a[2] - b[2]) * (a[2] - b[2]));
                longest = std::max(longest, d);
                shortest = std::min(shortest, d);
            }
        }
    }
    if (shortest == std::numeric_limits<float>::max()) return;
    MaxEdgeLength = longest;
    MinEdgeLength = shortest;
}
