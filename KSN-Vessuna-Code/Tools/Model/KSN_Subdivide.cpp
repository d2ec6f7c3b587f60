// One pass of the subdivide tool (see KSN_SubdivideModeler.h): which edges
// are divided, the centres and midpoints, the divided mesh and its scripts.
//
// The steps classify each polygon with the same test in the same order, so
// the counting sweep sizes every array exactly before anything is allocated
// and the later steps must agree with it; the checks that throw are there to
// catch a disagreement, never to handle input.
//
// Index: [SECTION] Midpoint lists · Classification · Work state · Centres and
// midpoints · The divided mesh
#include "KSN_SubdivideModeler.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "KSN_Mesh.h"
#include "KSN_ParallelBlocks.h"
#include "KSN_ScriptReplay.h"
#include "OS.h"
#include "QORMemory.h"

namespace {

constexpr float kDivided = 0.299f;   // both ends above this: the edge is divided
// Polygons, vertices and corners handed to a thread of the pool at a time.
constexpr size_t kPolygonBlock = 2048;
constexpr size_t kVertexBlock = 16384;
constexpr size_t kCornerBlock = 16384;

} // namespace

// ============================================================================
// [SECTION] Midpoint lists
// ============================================================================

void TQORSubdivideNewVertex::Assign(int32_t key, const float* position, int32_t low, int32_t high, int32_t index)
{
    Key = key;
    std::copy(position, position + 3, Position);
    Low = low;
    High = high;
    Index = index;
}

void TQORSubdivideMidpoints::Reset(int lists)
{
    Items.clear();
    RowStart.assign(size_t(std::max(lists, 0)) + 1, 0);
}

void TQORSubdivideMidpoints::Clear()
{
    Items = {};
    RowStart = {};
}

TQORSubdivideNewVertex* TQORSubdivideMidpoints::Shape(std::vector<int32_t>&& rowStart)
{
    RowStart = std::move(rowStart);
    if (RowStart.empty()) RowStart.push_back(0);
    Items.resize(size_t(RowStart.back()));
    return Items.data();
}

const TQORSubdivideNewVertex* TQORSubdivideMidpoints::Find(int32_t low, int32_t key) const
{
    if (low < 0 || low >= Lists()) return nullptr;
    for (int32_t r = RowStart[size_t(low)]; r < RowStart[size_t(low) + 1]; ++r)
        if (Items[size_t(r)].Key == key) return &Items[size_t(r)];
    return nullptr;
}

void ConsiderPolyScript(TKSN_VertexAdjustmentScript* script, int newPolygon, int sourcePolygon)
{
    if (!script) return;
    // The stream grows geometrically (a pass reserves its whole length up
    // front): growing by a fixed step would copy it over and over.
    script->AddOpCode(1, 2);
    script->Stream.push_back(newPolygon);
    script->Stream.push_back(sourcePolygon);
}

// ============================================================================
// [SECTION] Classification
// ============================================================================

namespace {

// The vertex an edge end is read through: its entry in the active symmetry map.
inline int Through(const int32_t* map, int count, int v)
{
    if (!map || v < 0 || v >= count) return v;
    const int m = map[v];
    return m >= 0 && m < count ? m : v;
}

inline bool EdgeDivided(TKSN_Mesh* mesh, const int32_t* map, int a, int b, bool selectedOnly)
{
    if (!selectedOnly) return true;
    a = Through(map, mesh->vertexCount, a);
    b = Through(map, mesh->vertexCount, b);
    if (a < 0 || a >= mesh->vertexCount || b < 0 || b >= mesh->vertexCount) return false;
    return mesh->VertexInfo[a].Select > kDivided && mesh->VertexInfo[b].Select > kDivided;
}

} // namespace

void TKSN_SubdivideModeler::GetDividedPolygonInfo(TKSN_Mesh* mesh, int p, int* centres, int* dividedEdges,
                                                  int* newPolygons, bool selectedOnly, bool useSymmetry)
{
    const TQORPolygon& polygon = mesh->Polygons[p];
    const int n = polygon.Count;
    int d = 0;
    const int32_t* map = useSymmetry ? mesh->activeVertexPartnerA : nullptr;
    for (int i = 0; i < n; ++i)
        d += EdgeDivided(mesh, map, polygon.Points[i].V, polygon.Points[(i + 1) % n].V, selectedOnly);
    if (n < 1 || d == 0) {
        *centres = 0;
        *dividedEdges = 0;
        *newPolygons = 1;
    } else {
        *centres = 1;
        *dividedEdges = d;
        *newPolygons = d == n ? n : n + d;
    }
}

void TKSN_SubdivideModeler::CountPass()
{
    TKSN_Mesh* mesh = TargetMesh;
    OriginalPolygonCount = mesh->polygonCount;
    OriginalVCount = mesh->vertexCount;
    OriginalVTCount = mesh->tVertexCount;
    const auto P = size_t(std::max(OriginalPolygonCount, 0));
    // The classification reads the mesh only, so the polygons are classified
    // on the pool; the sums and the places of every polygon's centre and
    // pieces follow in polygon order, which is the order of the sweeps.
    DividedEdges.resize(P);
    auto classify = [this, mesh](size_t first, size_t end) {
        for (size_t p = first; p < end; ++p) {
            int centres = 0, edges = 0, pieces = 0;
            GetDividedPolygonInfo(mesh, int(p), &centres, &edges, &pieces, SelectedOnly, UseSymmetry);
            DividedEdges[p] = edges;
        }
    };
    KSN_RunInBlocks(P, kPolygonBlock, classify, true);
    PieceStart.resize(P + 1);
    CentreIndex.resize(P);
    CornerStart.resize(P + 1);
    KindStart.resize(P);
    int centres = 0, pieces = 0, corners = 0, quads = 0, triangles = 0;
    for (size_t p = 0; p < P; ++p) {
        const int n = mesh->Polygons[p].Count, d = DividedEdges[p];
        PieceStart[p] = pieces;
        CentreIndex[p] = d > 0 ? centres : -1;
        CornerStart[p] = corners;
        KindStart[p] = d == n ? quads : triangles;
        centres += d > 0;
        pieces += d == 0 ? 1 : d == n ? n : n + d;
        if (d > 0) corners += n;
        if (d > 0 && d == n) quads += n;
        if (d > 0 && d < n) triangles += n + d;
    }
    PieceStart[P] = pieces;
    CornerStart[P] = corners;
    CentreCount = centres;
    NewPolygonCount = pieces;
    QuadPieceCount = quads;
    TrianglePieceCount = triangles;
}

// ============================================================================
// [SECTION] Work state
// ============================================================================

void TKSN_SubdivideModeler::SetupDataStructuresBeforeSubdivide()
{
    TKSN_Mesh* mesh = TargetMesh;
    const int V = OriginalVCount, T = OriginalVTCount, K = CentreCount;
    // Every centre is written by its polygon in CalculateCentresAndMidpoints.
    Centres.resize(4 * size_t(K));
    CentreUVs.resize(T > 0 ? 2 * size_t(K) : 0);
    WorkVertices.resize(4 * size_t(V));
    auto fill = [this, mesh](size_t first, size_t end) {
        for (size_t v = first; v < end; ++v) {
            std::copy(mesh->baseVertices + 3 * v, mesh->baseVertices + 3 * v + 3, &WorkVertices[4 * v]);
            WorkVertices[4 * v + 3] = mesh->GetResolvedVSelect(int(v));
        }
    };
    KSN_RunInBlocks(size_t(std::max(V, 0)), kVertexBlock, fill, true);
    VertexMidpoints.Reset(V);
    MidpointCount = 0;
    if (T > 0)
        TVertexMidpoints.Reset(T);
    else
        TVertexMidpoints.Clear();
    TMidpointCount = 0;
}

void TKSN_SubdivideModeler::FreePassArrays()
{
    WorkVertices = {};
    Centres = {};
    CentreUVs = {};
    DividedEdges = {};
    PieceStart = {};
    CentreIndex = {};
    CornerStart = {};
    KindStart = {};
    CornerMidpoint = {};
    CornerTMidpoint = {};
}

// ============================================================================
// [SECTION] Centres and midpoints
// ============================================================================

namespace {

// The midpoints of one kind (vertex or texture edges), numbered as a walk over
// the corners in order meets their edges.
struct TMidpointNumbering {
    struct TEntry {
        int32_t High, Corner;
    };
    TQORUninitVector<int32_t> Number;   // per corner: its edge's midpoint, −1 without
    std::vector<int32_t> RowStart;      // per lower end, its first midpoint; one more: the count
    // Per lower end l, from EntryStart[l]: first the corners that met its
    // midpoints first, in list order (RowStart[l + 1] − RowStart[l] of them).
    TQORUninitVector<TEntry> Entries;
    std::vector<int32_t> EntryStart;

    // f(record, owner corner) for the midpoints filed under ends first .. end.
    template <class F>
    void ForEachOwner(size_t first, size_t end, F f) const
    {
        for (size_t l = first; l < end; ++l)
            for (int32_t k = 0, n = RowStart[l + 1] - RowStart[l]; k < n; ++k)
                f(size_t(RowStart[l] + k), size_t(Entries[size_t(EntryStart[l] + k)].Corner));
    }
};

// In: per corner slot c the lower and higher end of its edge (low[c] < 0: no
// midpoint there), ends below lists. The corners are filed by lower end, a row
// per end, each row in corner order: the ends are cut into ranges and every
// range is filed by one thread, which walks all corners in order and takes
// only its own, so no row is shared and nothing is locked. Within a row the
// corners of one edge meet, and the first of them owns the midpoint; the
// owners are then numbered in corner order from the blocks' running totals.
// The numbers do not depend on how the work was cut. The steps run for the
// vertex and the texture midpoints together (Kinds), one pass over the pool
// per step, since every pass waits for its slowest block.
class TMidpointNumberer {
public:
    TMidpointNumberer(size_t corners, int lists, const int32_t* low, const int32_t* high, TMidpointNumbering& out)
        : Corners(corners), L(size_t(std::max(lists, 0))), Low(low), High(high), Out(out),
          Ranges(std::clamp<size_t>(corners / 32768, 1, 8)), RangeSize((L + Ranges - 1) / Ranges),
          Blocks((corners + kCornerBlock - 1) / kCornerBlock), Count(L, 0), BlockStart(Blocks + 1, 0)
    {
    }

    using TEntry = TMidpointNumbering::TEntry;
    const size_t Corners, L;
    const int32_t *Low, *High;
    TMidpointNumbering& Out;
    const size_t Ranges, RangeSize, Blocks;
    std::vector<int32_t> Count, BlockStart;
    TQORUninitVector<int32_t> Owner;

    // A call takes neighbouring ranges as one: every corner is read once
    // per call, however many ranges it was given.
    std::pair<int32_t, int32_t> Ends(size_t first, size_t end) const
    {
        return {int32_t(std::min(L, first * RangeSize)), int32_t(std::min(L, end * RangeSize))};
    }
    void CountEnds(size_t first, size_t end)
    {
        const auto [from, to] = Ends(first, end);
        for (size_t c = 0; c < Corners; ++c)
            if (Low[c] >= from && Low[c] < to) ++Count[size_t(Low[c])];
    }
    void PlaceRows()
    {
        Out.EntryStart.resize(L + 1);
        int32_t entries = 0;
        for (size_t l = 0; l < L; ++l) {
            Out.EntryStart[l] = entries;
            entries += Count[l];
            Count[l] = 0;
        }
        Out.EntryStart[L] = entries;
        Out.Entries.resize(size_t(entries));
        Owner.resize(Corners);
    }
    void File(size_t first, size_t end)
    {
        const auto [from, to] = Ends(first, end);
        for (size_t c = 0; c < Corners; ++c) {
            const int32_t lo = Low[c];
            if (lo < from || lo >= to) continue;
            Out.Entries[size_t(Out.EntryStart[size_t(lo)] + Count[size_t(lo)]++)] = {High[c], int32_t(c)};
        }
    }
    // Per row: the owner of every corner, and the owners (one per edge, in
    // corner order) at the front of the row; Count[l] = the row's midpoints.
    // Rows are short (a vertex's edges), so an edge's earlier corner is
    // looked for directly; a long row is sorted by edge instead. Each call
    // also counts the owners per block of corners, for the numbering.
    void Settle(size_t first, size_t end)
    {
        std::vector<TEntry> sorted;
        std::vector<int32_t> owners(Blocks, 0);
        for (size_t l = first; l < end; ++l) {
            TEntry* r = Out.Entries.data() + Out.EntryStart[l];
            const int32_t n = Out.EntryStart[l + 1] - Out.EntryStart[l];
            int32_t kept = 0;
            if (n <= 32) {
                for (int32_t i = 0; i < n; ++i) {
                    int32_t k = 0;
                    while (k < kept && r[k].High != r[i].High) ++k;
                    if (k == kept) r[kept++] = r[i];
                    Owner[size_t(r[i].Corner)] = r[k].Corner;
                }
            } else {
                sorted.assign(r, r + n);
                std::sort(sorted.begin(), sorted.end(), [](const TEntry& a, const TEntry& b) {
                    return a.High != b.High ? a.High < b.High : a.Corner < b.Corner;
                });
                for (int32_t i = 0; i < n;) {
                    const TEntry edge = sorted[size_t(i)];
                    for (; i < n && sorted[size_t(i)].High == edge.High; ++i)
                        Owner[size_t(sorted[size_t(i)].Corner)] = edge.Corner;
                    r[kept++] = edge;
                }
                std::sort(r, r + kept, [](const TEntry& a, const TEntry& b) { return a.Corner < b.Corner; });
            }
            for (int32_t k = 0; k < kept; ++k) ++owners[size_t(r[k].Corner) / kCornerBlock];
            Count[l] = kept;
        }
        for (size_t b = 0; b < Blocks; ++b)
            if (owners[b]) std::atomic_ref<int32_t>(BlockStart[b + 1]).fetch_add(owners[b], std::memory_order_relaxed);
    }
    void PlaceMidpoints()
    {
        Out.RowStart.resize(L + 1);
        int32_t midpoints = 0;
        for (size_t l = 0; l < L; ++l) {
            Out.RowStart[l] = midpoints;
            midpoints += Count[l];
        }
        Out.RowStart[L] = midpoints;
        for (size_t b = 0; b < Blocks; ++b) BlockStart[b + 1] += BlockStart[b];
        Out.Number.resize(Corners);
    }
    bool OwnsEdge(size_t c) const { return Low[c] >= 0 && Owner[c] == int32_t(c); }
    // Numbers in corner order: the blocks' owner counts give every block of
    // corners its first number.
    void NumberOwners(size_t first, size_t end)
    {
        for (size_t b = first; b < end; ++b) {
            int32_t next = BlockStart[b];
            for (size_t c = b * kCornerBlock, last = std::min(Corners, c + kCornerBlock); c < last; ++c)
                Out.Number[c] = OwnsEdge(c) ? next++ : -1;
        }
    }
    void NumberOthers(size_t first, size_t end)
    {
        for (size_t c = first; c < end; ++c)
            if (Low[c] >= 0 && Owner[c] != int32_t(c)) Out.Number[c] = Out.Number[size_t(Owner[c])];
    }
};

// Runs step(numberer, first, end) for every numberer over an index range of
// its own (sizes[k] items for numberers[k]) in one pass over the pool.
template <size_t N, class Step>
void RunForEach(std::array<TMidpointNumberer*, N> numberers, std::array<size_t, N> sizes, size_t block, Step step)
{
    std::array<size_t, N + 1> starts{};
    for (size_t k = 0; k < N; ++k) starts[k + 1] = starts[k] + (numberers[k] ? sizes[k] : 0);
    // Whole blocks per numberer, so a call never spans two of them.
    std::array<size_t, N + 1> blockStarts{};
    for (size_t k = 0; k < N; ++k) blockStarts[k + 1] = blockStarts[k] + (starts[k + 1] - starts[k] + block - 1) / block;
    auto job = [&](size_t first, size_t end) {
        for (size_t k = 0; k < N; ++k) {
            const size_t from = std::max(first, blockStarts[k]), to = std::min(end, blockStarts[k + 1]);
            if (from >= to) continue;
            const size_t size = starts[k + 1] - starts[k];
            step(*numberers[k], (from - blockStarts[k]) * block, std::min(size, (to - blockStarts[k]) * block));
        }
    };
    KSN_RunInBlocks(blockStarts[N], 1, job, true);
}

// The numbering of the vertex midpoints and, with texture vertices, of the
// texture midpoints.
void NumberMidpoints(std::array<TMidpointNumberer*, 2> numberers)
{
    std::array<size_t, 2> ranges{}, rows{}, blocks{}, corners{};
    for (size_t k = 0; k < 2; ++k)
        if (numberers[k]) {
            ranges[k] = numberers[k]->Ranges;
            rows[k] = numberers[k]->L;
            blocks[k] = numberers[k]->Blocks;
            corners[k] = numberers[k]->Corners;
        }
    RunForEach(numberers, ranges, 1, [](TMidpointNumberer& n, size_t a, size_t b) { n.CountEnds(a, b); });
    for (TMidpointNumberer* n : numberers)
        if (n) n->PlaceRows();
    RunForEach(numberers, ranges, 1, [](TMidpointNumberer& n, size_t a, size_t b) { n.File(a, b); });
    RunForEach(numberers, rows, kVertexBlock / 4, [](TMidpointNumberer& n, size_t a, size_t b) { n.Settle(a, b); });
    for (TMidpointNumberer* n : numberers)
        if (n) n->PlaceMidpoints();
    RunForEach(numberers, blocks, 1, [](TMidpointNumberer& n, size_t a, size_t b) { n.NumberOwners(a, b); });
    RunForEach(numberers, corners, kCornerBlock, [](TMidpointNumberer& n, size_t a, size_t b) { n.NumberOthers(a, b); });
}

} // namespace

void TKSN_SubdivideModeler::CalculateCentresAndMidpoints()
{
    TKSN_Mesh* mesh = TargetMesh;
    const int V = OriginalVCount, T = OriginalVTCount;
    const float* uv = mesh->tVertices;
    const int32_t* map = UseSymmetry ? mesh->activeVertexPartnerA : nullptr;
    const auto P = size_t(OriginalPolygonCount);
    if (Pass == 0) PolygonCounter += CentreCount;

    // Each centre's average operation has a known place in the script (the
    // centres' operations in polygon order: 3 + n integers each), and each
    // divided polygon's corners their places among all such corners, so the
    // polygons are visited on the pool, each writing only its own entries.
    const size_t corners = size_t(CornerStart[P]);
    const size_t scriptLength = 3 * size_t(CentreCount) + corners;
    size_t scriptBase = 0;
    if (VertexScript) {
        scriptBase = VertexScript->Stream.size();
        VertexScript->Stream.resize(scriptBase + scriptLength);
    }
    int32_t* script = VertexScript ? VertexScript->Stream.data() + scriptBase : nullptr;
    TQORUninitVector<int32_t> low(corners), high(corners);
    TQORUninitVector<int32_t> tlow(T > 0 ? corners : 0), thigh(T > 0 ? corners : 0);
    std::atomic<bool> unsynchronized{false};
    auto centresOf = [&](size_t first, size_t end) {
        for (size_t p = first; p < end; ++p) {
            const int d = DividedEdges[p];
            if (d == 0) continue;
            const TQORPolygon& polygon = mesh->Polygons[p];
            const int n = polygon.Count, c = CentreIndex[p];
            const size_t at = size_t(CornerStart[p]);
            float sumMid[3] = {0, 0, 0};
            int counted = 0;
            for (int i = 0; i < n; ++i) {
                const int a = polygon.Points[i].V, b = polygon.Points[(i + 1) % n].V;
                low[at + size_t(i)] = -1;
                if (T > 0) tlow[at + size_t(i)] = -1;
                if (!EdgeDivided(mesh, map, a, b, SelectedOnly)) continue;
                const float* pa = &WorkVertices[4 * size_t(a)];
                const float* pb = &WorkVertices[4 * size_t(b)];
                for (int k = 0; k < 3; ++k) sumMid[k] += (pa[k] + pb[k]) * 0.5f;
                low[at + size_t(i)] = std::min(a, b);
                high[at + size_t(i)] = std::max(a, b);
                const int ta = polygon.Points[i].VT, tb = polygon.Points[(i + 1) % n].VT;
                if (T > 0 && ta >= 0 && tb >= 0 && ta < T && tb < T) {
                    tlow[at + size_t(i)] = std::min(ta, tb);
                    thigh[at + size_t(i)] = std::max(ta, tb);
                }
                ++counted;
            }
            if (counted != d) unsynchronized.store(true, std::memory_order_relaxed);
            // The centre leans towards the divided side, so that the fan of a
            // partly divided polygon keeps its triangles well shaped.
            float P3[3] = {0, 0, 0}, weight = 0.0f;
            for (int i = 0; i < n; ++i) {
                const float* w = &WorkVertices[4 * size_t(polygon.Points[i].V)];
                for (int k = 0; k < 3; ++k) P3[k] += w[k];
                weight += w[3];
            }
            const float f = float(d) / float(n);
            float* centre = &Centres[4 * size_t(c)];
            for (int k = 0; k < 3; ++k) centre[k] = f * (sumMid[k] / float(d)) + (1.0f - f) * (P3[k] / float(n));
            centre[3] = weight / float(n);
            if (script) {
                int32_t* op = script + 3 * size_t(c) + at;
                op[0] = 5;
                op[1] = n + 1;
                op[2] = V + c;
                for (int i = 0; i < n; ++i) op[3 + i] = polygon.Points[i].V;
            }
            if (T > 0) {
                float u = 0.0f, v = 0.0f, midU = 0.0f, midV = 0.0f;
                int with = 0, midWith = 0;
                for (int i = 0; i < n; ++i) {
                    const int t = polygon.Points[i].VT;
                    if (t < 0 || t >= T) continue;
                    u += uv[2 * t];
                    v += uv[2 * t + 1];
                    ++with;
                    if (tlow[at + size_t(i)] < 0) continue;
                    const int tn = polygon.Points[(i + 1) % n].VT;
                    midU += (uv[2 * t] + uv[2 * tn]) * 0.5f;
                    midV += (uv[2 * t + 1] + uv[2 * tn + 1]) * 0.5f;
                    ++midWith;
                }
                float cu = with ? u / float(with) : 0.0f, cv = with ? v / float(with) : 0.0f;
                // The texture leans with the centre, or a partly divided
                // polygon would show its texture shifted towards the divided
                // side. Only a polygon whose corners all carry texture
                // vertices can follow the position exactly.
                if (d < n && with == n && midWith == d) {
                    cu = f * (midU / float(d)) + (1.0f - f) * cu;
                    cv = f * (midV / float(d)) + (1.0f - f) * cv;
                }
                CentreUVs[2 * size_t(c)] = cu;
                CentreUVs[2 * size_t(c) + 1] = cv;
            }
        }
    };
    KSN_RunInBlocks(P, kPolygonBlock, centresOf, true);
    if (unsynchronized.load()) QORThrowException("The Midpoint vertices are not synchronized");

    // The midpoints in the order their edges are first met (polygons rising,
    // edges from corner i to i + 1), filed by lower end.
    TMidpointNumbering numbering, tnumbering;
    TMidpointNumberer numberer(corners, V, low.data(), high.data(), numbering);
    std::unique_ptr<TMidpointNumberer> tnumberer;
    if (T > 0) tnumberer = std::make_unique<TMidpointNumberer>(corners, T, tlow.data(), thigh.data(), tnumbering);
    NumberMidpoints({&numberer, tnumberer.get()});
    MidpointCount = numbering.RowStart.back();
    TMidpointCount = T > 0 ? tnumbering.RowStart.back() : 0;
    TQORSubdivideNewVertex* records = VertexMidpoints.Shape(std::vector<int32_t>(numbering.RowStart));
    TQORSubdivideNewVertex* trecords = T > 0 ? TVertexMidpoints.Shape(std::vector<int32_t>(tnumbering.RowStart)) : nullptr;
    auto recordsOf = [&](size_t first, size_t end) {
        const size_t vertexEnd = std::min(end, size_t(std::max(V, 0)));
        numbering.ForEachOwner(std::min(first, vertexEnd), vertexEnd, [&](size_t r, size_t c) {
            const int lo = low[c], hi = high[c];
            const float* pa = &WorkVertices[4 * size_t(lo)];
            const float* pb = &WorkVertices[4 * size_t(hi)];
            const float mid[3] = {(pa[0] + pb[0]) * 0.5f, (pa[1] + pb[1]) * 0.5f, (pa[2] + pb[2]) * 0.5f};
            records[r].Assign(hi, mid, lo, hi, numbering.Number[c]);
        });
        if (T <= 0) return;
        const size_t from = std::max(first, size_t(std::max(V, 0))) - size_t(std::max(V, 0));
        const size_t to = std::max(end, size_t(std::max(V, 0))) - size_t(std::max(V, 0));
        tnumbering.ForEachOwner(from, std::max(from, to), [&](size_t r, size_t c) {
            const int lo = tlow[c], hi = thigh[c];
            const float tmid[3] = {(uv[2 * lo] + uv[2 * hi]) * 0.5f, (uv[2 * lo + 1] + uv[2 * hi + 1]) * 0.5f, 0.0f};
            trecords[r].Assign(hi, tmid, lo, hi, tnumbering.Number[c]);
        });
    };
    KSN_RunInBlocks(size_t(std::max(V, 0)) + size_t(std::max(T, 0)), kVertexBlock, recordsOf, true);
    CornerMidpoint = std::move(numbering.Number);
    if (T > 0)
        CornerTMidpoint = std::move(tnumbering.Number);
    else
        CornerTMidpoint = {};
}

// ============================================================================
// [SECTION] The divided mesh
// ============================================================================

namespace {

template <class T>
T* AllocateArray(size_t count)
{
    return count ? static_cast<T*>(QORalloc(uint64_t(count) * sizeof(T))) : nullptr;
}

// Frees what a replacement geometry holds until the mesh takes it over.
struct TGeometryGuard {
    TQORMeshGeometry& Geometry;
    ~TGeometryGuard()
    {
        QORfree(Geometry.BaseVertices);
        QORfree(Geometry.ResolvedVertices);
        QORfree(Geometry.VertexInfo);
        QORfree(Geometry.TVertices);
        QORfree(Geometry.Polygons);
        QORfree(Geometry.PolygonFlags);
    }
};

} // namespace

void TKSN_SubdivideModeler::GenerateSubdividedMesh()
{
    TKSN_Mesh* mesh = TargetMesh;
    const int V = OriginalVCount, T = OriginalVTCount, K = CentreCount;
    const int M = MidpointCount, TM = TMidpointCount;
    const int newV = V + K + M, newT = T > 0 ? T + K + TM : 0;
    const auto P = size_t(OriginalPolygonCount);

    // Every check comes before anything is built: from here on the pass
    // cannot fail, so the corner arrays it hands on never need taking back.
    if (PieceStart.size() != P + 1 || PieceStart[P] != NewPolygonCount || CornerStart.size() != P + 1 ||
        CornerMidpoint.size() != size_t(CornerStart[P]) || (T > 0 && CornerTMidpoint.size() != CornerMidpoint.size()))
        QORThrowException("The polygon count has become unsyncronized (c)");
    if (Centres.size() != 4 * size_t(K)) {
        OS.ErrorMessage("iv != (OriginalVCount+CentreCount) (%d, %d)", V + int(Centres.size() / 4), V + K);
        QORThrowException("iv != (OriginalVCount+CentreCount)");
    }
    if (T > 0 && CentreUVs.size() != 2 * size_t(K)) {
        OS.ErrorMessage("ivt != (OriginalVTCount+CentreCount) (%d, %d)", T + int(CentreUVs.size() / 2), T + K);
        QORThrowException("ivt != (OriginalVTCount+CentreCount)");
    }

    // The new geometry is built completely in arrays of its own, sized once
    // and written once, so the target is never seen half divided.
    const auto polygons = static_cast<size_t>(NewPolygonCount);
    TQORMeshGeometry geometry;
    TGeometryGuard guard{geometry};
    geometry.VertexCount = newV;
    geometry.TVertexCount = newT;
    geometry.PolygonCount = NewPolygonCount;
    geometry.BaseVertices = AllocateArray<float>(3 * size_t(newV));
    geometry.ResolvedVertices = AllocateArray<float>(3 * size_t(newV));
    geometry.VertexInfo = AllocateArray<TQORVertexInfo>(size_t(newV));
    geometry.TVertices = AllocateArray<float>(2 * size_t(newT));
    geometry.Polygons = AllocateArray<TQORPolygon>(polygons);
    geometry.PolygonFlags = AllocateArray<uint32_t>(polygons);
    int32_t* midpointScript = nullptr;
    if (VertexScript) {
        const size_t base = VertexScript->Stream.size();
        VertexScript->Stream.resize(base + 5 * size_t(M));
        midpointScript = VertexScript->Stream.data() + base;
    }
    size_t polygonScriptBase = 0;
    if (PolygonScript) {
        polygonScriptBase = PolygonScript->Stream.size();
        PolygonScript->Stream.resize(polygonScriptBase + 4 * polygons);
    }
    int32_t* polygonScript = PolygonScript ? PolygonScript->Stream.data() + polygonScriptBase : nullptr;

    // Vertices: old, centres, then the midpoints (their operations walked by
    // lower end). Weights are clamped to 0..1 as the vertex records take them.
    float* base = geometry.BaseVertices;
    float* resolved = geometry.ResolvedVertices;
    TQORVertexInfo* info = geometry.VertexInfo;
    auto put = [&](size_t at, const float* position, float weight) {
        std::copy(position, position + 3, base + 3 * at);
        std::copy(position, position + 3, resolved + 3 * at);
        info[at] = TQORVertexInfo{std::clamp(weight, 0.0f, 1.0f), 0u, int32_t(at)};
    };
    auto oldAndCentres = [&](size_t first, size_t end) {
        for (size_t v = first; v < end; ++v) {
            const float* from = v < size_t(V) ? &WorkVertices[4 * v] : &Centres[4 * (v - size_t(V))];
            put(v, from, from[3]);
        }
    };
    const TQORSubdivideNewVertex* records = VertexMidpoints.Records();
    auto midpoints = [&](size_t first, size_t end) {
        for (size_t r = first; r < end; ++r) {
            const TQORSubdivideNewVertex& record = records[r];
            const size_t at = size_t(V + K + record.Index);
            put(at, record.Position,
                (WorkVertices[4 * size_t(record.Low) + 3] + WorkVertices[4 * size_t(record.High) + 3]) * 0.5f);
            if (midpointScript) {
                const int32_t op[5] = {5, 3, int32_t(at), record.Low, record.High};
                std::copy(op, op + 5, midpointScript + 5 * r);
            }
        }
    };

    // Texture vertices: old, centres, then midpoints.
    float* uvs = geometry.TVertices;
    auto oldAndCentreUVs = [&](size_t first, size_t end) {
        for (size_t t = first; t < end; ++t) {
            const float* from = t < size_t(T) ? mesh->tVertices + 2 * t : &CentreUVs[2 * (t - size_t(T))];
            uvs[2 * t] = from[0];
            uvs[2 * t + 1] = from[1];
        }
    };
    const TQORSubdivideNewVertex* trecords = TVertexMidpoints.Records();
    auto midpointUVs = [&](size_t first, size_t end) {
        for (size_t r = first; r < end; ++r) {
            const size_t at = size_t(T + K + trecords[r].Index);
            uvs[2 * at] = trecords[r].Position[0];
            uvs[2 * at + 1] = trecords[r].Position[1];
        }
    };

    // The polygons. An undivided polygon's record moves over with its corner
    // array; the pieces take theirs from one run of the quads' pool and one
    // of the triangles', in the order of their polygons. Every polygon's
    // pieces, their places in the runs and their copy operations are known
    // from the counting sweep, so the polygons are divided on the pool, each
    // writing only its own places.
    auto* quadCorners = reinterpret_cast<TQORPolygonPoint*>(PolyPointAllocator[4]->TakeRun(QuadPieceCount));
    auto* triangleCorners = reinterpret_cast<TQORPolygonPoint*>(PolyPointAllocator[3]->TakeRun(TrianglePieceCount));
    TQORPolygon* made = geometry.Polygons;
    uint32_t* madeFlags = geometry.PolygonFlags;
    auto divide = [&](size_t first, size_t end) {
        for (size_t p = first; p < end; ++p) {
            TQORPolygon& polygon = mesh->Polygons[p];
            const uint32_t flags = mesh->PolygonFlags ? mesh->PolygonFlags[p] & (0x1u | 0x4u) : 0u;
            int np = PieceStart[p];
            auto copyOperation = [&](int piece) {
                if (!polygonScript) return;
                int32_t* op = polygonScript + 4 * size_t(piece);
                op[0] = 1;
                op[1] = 2;
                op[2] = piece;
                op[3] = int32_t(p);
            };
            const int d = DividedEdges[p];
            if (d == 0) {
                TQORPolygon& kept = made[size_t(np)];
                kept = polygon;
                if (polygon.Count > 0) {
                    polygon.Points = nullptr;
                    polygon.PointsCapacity = 0;
                } else {
                    kept.Count = 0;
                    kept.Points = nullptr;
                    kept.PointsCapacity = 0;
                }
                madeFlags[np] = flags;
                copyOperation(np);
                continue;
            }
            const int n = polygon.Count, c = CentreIndex[p];
            const int centre = V + c, tcentre = T > 0 ? T + c : -1;
            const int32_t* mid = &CornerMidpoint[size_t(CornerStart[p])];
            const int32_t* tmid = T > 0 ? &CornerTMidpoint[size_t(CornerStart[p])] : nullptr;
            TQORPolygonPoint* corners = d == n ? quadCorners + 4 * size_t(KindStart[p])
                                               : triangleCorners + 3 * size_t(KindStart[p]);
            auto emit = [&](std::initializer_list<TQORPolygonPoint> points) {
                const auto count = int16_t(points.size());
                std::copy(points.begin(), points.end(), corners);
                TQORPolygon& piece = made[size_t(np)];
                piece = TQORPolygon{};
                piece.Material = polygon.Material;
                piece.Group = polygon.Group;
                piece.Count = count;
                piece.Points = corners;
                piece.Select = polygon.Select;
                piece.LayerFlags = polygon.LayerFlags;
                piece.PointsCapacity = count;
                madeFlags[np] = flags;
                copyOperation(np);
                corners += count;
                ++np;
            };
            for (int i = 0; i < n; ++i) {
                const int prev = (i + n - 1) % n, next = (i + 1) % n;
                const int v = polygon.Points[i].V, vn = polygon.Points[next].V;
                const int t = T > 0 ? polygon.Points[i].VT : -1, tn = T > 0 ? polygon.Points[next].VT : -1;
                const int mPrev = mid[prev] >= 0 ? V + K + mid[prev] : -1;
                const int mNext = mid[i] >= 0 ? V + K + mid[i] : -1;
                const int tmPrev = tmid && tmid[prev] >= 0 ? T + K + tmid[prev] : -1;
                const int tmNext = tmid && tmid[i] >= 0 ? T + K + tmid[i] : -1;
                if (d == n)
                    emit({{v, t}, {mNext, tmNext}, {centre, tcentre}, {mPrev, tmPrev}});
                else if (mNext < 0)
                    emit({{v, t}, {vn, tn}, {centre, tcentre}});
                else {
                    emit({{v, t}, {mNext, tmNext}, {centre, tcentre}});
                    emit({{mNext, tmNext}, {vn, tn}, {centre, tcentre}});
                }
            }
        }
    };

    // All of it in one pass over the pool: every pass waits for its slowest
    // block, so the vertices, texture vertices and polygons share one.
    const size_t starts[] = {0,
                             P,
                             P + size_t(V + K),
                             P + size_t(newV),
                             P + size_t(newV) + (T > 0 ? size_t(T + K) : 0),
                             P + size_t(newV) + size_t(newT)};
    auto everything = [&](size_t first, size_t end) {
        auto part = [&](int k, auto& job) {
            const size_t from = std::max(first, starts[k]), to = std::min(end, starts[k + 1]);
            if (from < to) job(from - starts[k], to - starts[k]);
        };
        part(0, divide);
        part(1, oldAndCentres);
        part(2, midpoints);
        part(3, oldAndCentreUVs);
        part(4, midpointUVs);
    };
    KSN_RunInBlocks(starts[5], kPolygonBlock, everything, true);

    // Replace the geometry in one go; the mesh owns the scripts from here on
    // (neither is closed).
    mesh->ReplaceGeometry(geometry);
    if (VertexScript) mesh->AddVertexAdjustmentScript(VertexScript);
    if (PolygonScript) mesh->AddPolygonAdjustmentScript(PolygonScript);
    VertexScript = PolygonScript = nullptr;
    // A pass that divides lets its weights take over from the saved ones.
    SavedSelection = {};
    HasSavedSelection = false;
}
