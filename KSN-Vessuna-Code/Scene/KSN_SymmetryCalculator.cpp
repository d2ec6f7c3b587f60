// Symmetry pairing: set-up and completion on the main thread, binning and
// matching on the job's thread. The matching of the vertices and of the
// polygons is spread over the worker pool when it is free: each vertex's (each
// polygon's) partner is found from read-only data and written to its own slot,
// so the maps do not depend on how the blocks were shared out.
#include "KSN_SymmetryCalculator.h"

#include "KSN_Mesh.h"
#include "KSN_MeshRoot.h"
#include "KSN_ParallelBlocks.h"
#include "QORMemory.h"
#include "QORPolyMesh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

TQORNewStaticList<TKSN_CentreFirst_Point*> CentreFirst_PointList(1);

namespace {

// The offset list is shared by every calculator; a run holds this while it
// builds and reads it, so two meshes paired at once cannot tear it.
std::mutex CentreFirstMutex;

// Frees the last run's offsets when the program ends.
struct TCentreFirstCleanup {
    ~TCentreFirstCleanup()
    {
        for (TKSN_CentreFirst_Point* point : CentreFirst_PointList) delete point;
        CentreFirst_PointList.Clear();
    }
} CentreFirstCleanup;

template <class T>
T* AllocZeroed(int64_t count)
{
    if (count <= 0) return nullptr;
    auto* block = static_cast<T*>(QORalloc(uint64_t(count) * sizeof(T)));
    std::memset(block, 0, size_t(count) * sizeof(T));
    return block;
}

template <class T>
void Release(T*& block)
{
    QORfree(block);
    block = nullptr;
}

// Truncates toward zero within 0 … last; a value that is not a number counts as 0.
int ClampCell(double t, int last)
{
    if (t > double(last)) return last;
    if (!(t >= 0.0)) return 0;
    return int(t);
}

bool IsOpenEdgeVertex(TQORPolyMesh* poly, int vertex)
{
    return poly && poly->VertexInfo && (poly->VertexInfo[vertex].Flags & QORVertex_OpenEdge) != 0;
}

}  // namespace

int TQORStaticList_CompareDistanceFromCentrePoints(TKSN_CentreFirst_Point* a, TKSN_CentreFirst_Point* b)
{
    return (a->dx * a->dx + a->dy * a->dy) - (b->dx * b->dx + b->dy * b->dy);
}

void CentreFirst_Init(int halfCross, int halfAxis)
{
    for (TKSN_CentreFirst_Point* point : CentreFirst_PointList) delete point;
    CentreFirst_PointList.Clear();
    for (int dy = -halfAxis; dy <= halfAxis; ++dy)
        for (int dx = -halfCross; dx <= halfCross; ++dx) CentreFirst_PointList.Add(new TKSN_CentreFirst_Point{dx, dy});
    CentreFirst_PointList.QuickSort(0, CentreFirst_PointList.Count() - 1,
                                    TQORStaticList_CompareDistanceFromCentrePoints);
}

void GetAverageBasePositionForAllAttachedPolygons(float* out, TKSN_MeshRoot* mesh, int vertex)
{
    double sum[3] = {0, 0, 0};
    int corners = 0;
    if (mesh->vertexPolygons.GetRowCount() > vertex) {
        const int* row = mesh->vertexPolygons[vertex];
        for (int k = 1; k <= row[0]; ++k) {
            const int polygon = row[k];
            const int n = mesh->vGetPolyN(polygon);
            for (int c = 0; c < n; ++c) {
                const int v = mesh->vGetPolyV(polygon, c);
                if (v < 0 || v >= mesh->vertexCount) continue;
                for (int i = 0; i < 3; ++i) sum[i] += mesh->baseVertices[3 * v + i];
                ++corners;
            }
        }
    }
    if (corners == 0) {
        for (int i = 0; i < 3; ++i) out[i] = mesh->baseVertices[3 * vertex + i];
        return;
    }
    for (int i = 0; i < 3; ++i) out[i] = float(sum[i] / corners);
}

namespace {

// The corners as the mesh's accessors answer them.
struct TMeshCorners {
    TKSN_MeshRoot* Mesh;
    int Count(int polygon) const { return Mesh->vGetPolyN(polygon); }
    int Vertex(int polygon, int corner) const { return Mesh->vGetPolyV(polygon, corner); }
};

// The same corners copied into one flat table, for a pass that asks for
// every polygon's: read there, they are not fetched from each polygon's own
// corner array again and again.
struct TFlatCorners {
    std::vector<int32_t> Start;    // per polygon and one more
    std::vector<int32_t> Vertices;
    int Count(int polygon) const { return Start[size_t(polygon) + 1] - Start[size_t(polygon)]; }
    int Vertex(int polygon, int corner) const { return Vertices[size_t(Start[size_t(polygon)] + corner)]; }
};

TFlatCorners CopyCorners(TKSN_MeshRoot* mesh)
{
    TFlatCorners flat;
    const int polygons = std::max(mesh->polygonCount, 0);
    flat.Start.assign(size_t(polygons) + 1, 0);
    for (int p = 0; p < polygons; ++p) flat.Start[size_t(p) + 1] = flat.Start[size_t(p)] + std::max(mesh->vGetPolyN(p), 0);
    flat.Vertices.resize(size_t(flat.Start.back()));
    auto copy = [&](size_t first, size_t end) {
        for (size_t p = first; p < end; ++p)
            for (int c = 0, n = flat.Count(int(p)); c < n; ++c)
                flat.Vertices[size_t(flat.Start[p] + c)] = mesh->vGetPolyV(int(p), c);
    };
    KSN_RunInBlocks(size_t(polygons), 8192, copy);
    return flat;
}

// The first polygon around a mirrored corner whose every corner pairs with
// one of polygon's through back. A polygon without corners has none.
template <class Corners>
int BestSymmetricPolygon(const Corners& corners, TKSN_MeshRoot* mesh, int polygon, const int32_t* forward,
                         const int32_t* back)
{
    const int n = corners.Count(polygon);
    const int vcount = mesh->vertexCount;
    for (int c = 0; c < n; ++c) {
        const int v = corners.Vertex(polygon, c);
        if (v < 0 || v >= vcount) continue;
        const int m = forward[v];
        if (m == v || m < 0 || m >= vcount) continue;
        const int* row = mesh->vertexPolygons[m];
        for (int k = 1; k <= row[0]; ++k) {
            const int q = row[k];
            if (q == polygon || corners.Count(q) != n) continue;
            int pairs = 0;
            for (int b = 0; b < n; ++b) {
                const int qv = corners.Vertex(q, b);
                if (qv < 0 || qv >= vcount) continue;   // pairs with nothing
                const int mirrored = back[qv];
                for (int a = 0; a < n; ++a)
                    if (corners.Vertex(polygon, a) == mirrored) ++pairs;
            }
            if (pairs == n) return q;
        }
    }
    return polygon;
}

// What the vertex search reads of a candidate (see CalculateAllPoints).
struct TCandidate {
    int32_t Vertex;
    uint8_t Side;   // kWithoutPolygons for a vertex that no polygon uses
    bool Open;
    float Position[3];
};
constexpr uint8_t kWithoutPolygons = 0xFF;

// The candidates hashed by the cell of their mirrored position (cells about
// as wide as the mesh's vertex spacing), to find the few near a vertex without
// scanning the whole of its search cells. Read-only once built.
struct TMirrorGrid {
    bool Usable = false;
    double Origin[3] = {0, 0, 0};
    double Size = 0.0;       // a cell's edge
    double Inverse = 0.0;
    uint64_t Mask = 0;
    std::vector<int32_t> Start;     // per bucket and one more
    std::vector<int32_t> Entries;   // candidate entries, bucket after bucket, ascending within one

    static constexpr double kMaxCell = double(1 << 30);

    static uint64_t Hash(int64_t x, int64_t y, int64_t z)
    {
        return uint64_t(x) * 73856093u ^ uint64_t(y) * 19349663u ^ uint64_t(z) * 83492791u;
    }

    // False when the point is too far out to be given a cell.
    bool CellOf(const float* point, int64_t* cell) const
    {
        for (int a = 0; a < 3; ++a) {
            const double t = (double(point[a]) - Origin[a]) * Inverse;
            if (!(std::fabs(t) < kMaxCell)) return false;
            cell[a] = int64_t(std::floor(t));
        }
        return true;
    }

    static void Mirrored(const TCandidate& candidate, int axis, float planeOffset, float* out)
    {
        for (int a = 0; a < 3; ++a) out[a] = candidate.Position[a];
        out[axis] = -(out[axis] - planeOffset);
    }

    static TMirrorGrid Build(const std::vector<TCandidate>& candidates, int axis, float planeOffset, float diagonal)
    {
        TMirrorGrid grid;
        size_t used = 0;
        float low[3] = {1e30f, 1e30f, 1e30f};
        for (const TCandidate& c : candidates) {
            if (c.Side == kWithoutPolygons) continue;
            float R[3];
            Mirrored(c, axis, planeOffset, R);
            for (int a = 0; a < 3; ++a) {
                if (!std::isfinite(R[a])) return grid;
                low[a] = std::min(low[a], R[a]);
            }
            ++used;
        }
        if (used == 0) return grid;
        grid.Size = double(diagonal) / std::sqrt(double(used));
        if (!(grid.Size > 0.0) || !std::isfinite(grid.Size)) return grid;
        grid.Inverse = 1.0 / grid.Size;
        for (int a = 0; a < 3; ++a) grid.Origin[a] = low[a];
        uint64_t buckets = 16;
        while (buckets < 2 * uint64_t(used)) buckets *= 2;
        grid.Mask = buckets - 1;
        std::vector<uint32_t> bucketOf(candidates.size(), 0);
        grid.Start.assign(size_t(buckets) + 1, 0);
        for (size_t e = 0; e < candidates.size(); ++e) {
            if (candidates[e].Side == kWithoutPolygons) continue;
            float R[3];
            Mirrored(candidates[e], axis, planeOffset, R);
            int64_t cell[3];
            if (!grid.CellOf(R, cell)) return TMirrorGrid{};
            bucketOf[e] = uint32_t(Hash(cell[0], cell[1], cell[2]) & grid.Mask);
            ++grid.Start[bucketOf[e] + 1];
        }
        for (uint64_t b = 0; b < buckets; ++b) grid.Start[b + 1] += grid.Start[b];
        grid.Entries.resize(used);
        std::vector<int32_t> next(grid.Start.begin(), grid.Start.end() - 1);
        for (size_t e = 0; e < candidates.size(); ++e)
            if (candidates[e].Side != kWithoutPolygons) grid.Entries[size_t(next[bucketOf[e]]++)] = int32_t(e);
        grid.Usable = true;
        return grid;
    }

    // The entries that can matter to P's scan, ascending, in `near`: every
    // candidate whose squared distance is at most max(B, exactLimit), B the
    // score of the nearest candidate the scan visits. False when the grid
    // cannot vouch for that set (no such candidate close by, or the bound
    // reaches past the cells around P); the scan must then run whole.
    template <class IsCandidate, class Visited, class Score, class Distance>
    bool Near(const float* P, IsCandidate isCandidate, Visited visited, Score score, Distance distance,
              double exactLimit, std::vector<int32_t>& near) const
    {
        int64_t centre[3];
        if (!CellOf(P, centre)) return false;
        uint64_t buckets[27];
        int count = 0;
        for (int64_t dz = -1; dz <= 1; ++dz)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dx = -1; dx <= 1; ++dx)
                    buckets[count++] = Hash(centre[0] + dx, centre[1] + dy, centre[2] + dz) & Mask;
        std::sort(buckets, buckets + count);
        count = int(std::unique(buckets, buckets + count) - buckets);

        int32_t nearest = -1;
        double nearestDistance = 0.0;
        for (int b = 0; b < count; ++b)
            for (int32_t k = Start[buckets[b]]; k < Start[buckets[b] + 1]; ++k) {
                const int32_t e = Entries[size_t(k)];
                if (!isCandidate(e)) continue;
                const double d2 = distance(e);
                if ((nearest < 0 || d2 < nearestDistance) && visited(e)) {
                    nearest = e;
                    nearestDistance = d2;
                }
            }
        if (nearest < 0) return false;
        const double bound = std::max(score(nearest), exactLimit);
        // Every point within the bound of P lies in the cells around P's.
        if (!(std::sqrt(bound) <= 0.99 * Size)) return false;

        near.clear();
        for (int b = 0; b < count; ++b)
            for (int32_t k = Start[buckets[b]]; k < Start[buckets[b] + 1]; ++k) {
                const int32_t e = Entries[size_t(k)];
                if (isCandidate(e) && distance(e) <= bound) near.push_back(e);
            }
        std::sort(near.begin(), near.end());
        return true;
    }
};

bool CanPairPolygons(TKSN_MeshRoot* mesh, const int32_t* forward, const int32_t* back)
{
    return forward && back && mesh->vertexPolygons.GetRowCount() == mesh->vertexCount;
}

}  // namespace

int GetBestSymmetricPolygon(TKSN_MeshRoot* mesh, int polygon, bool second)
{
    const int32_t* forward = mesh->vertexPartners[second ? 1 : 0];
    const int32_t* back = mesh->vertexPartners[second ? 0 : 1];
    if (!CanPairPolygons(mesh, forward, back)) return polygon;
    return BestSymmetricPolygon(TMeshCorners{mesh}, mesh, polygon, forward, back);
}

// ---------------------------------------------------------------------------
// [SECTION] Calculator
// ---------------------------------------------------------------------------

TKSN_SymmetryCalculator::~TKSN_SymmetryCalculator()
{
    // The job reads our arrays: it must be gone before they are freed.
    CancelThread(true);
    Clean();
}

void TKSN_SymmetryCalculator::Clean()
{
    Release(cellStart);
    Release(cellVertices);
    Release(partnerA);
    Release(partnerB);
    Release(sideMarks);
    Release(onPlane);
    basePositions = nullptr;
    vertexCount = 0;
}

void TKSN_SymmetryCalculator::Start(TKSN_MeshRoot* target, int newAxis, float precision)
{
    Setup(target, newAxis, precision);
    LaunchThread(&TKSN_SymmetryCalculator::ThreadFunc);
}

bool TKSN_SymmetryCalculator::HasPolygons(int vertex) const
{
    return mesh->vertexPolygons.GetRowCount() > vertex && mesh->vertexPolygons[vertex][0] > 0;
}

void TKSN_SymmetryCalculator::Setup(TKSN_MeshRoot* target, int newAxis, float precision)
{
    BeforeStart();
    Clean();

    mesh = target;
    done = false;
    // An axis outside x, y, z would index past the bounds; take x.
    axis = (newAxis >= 0 && newAxis <= 2) ? newAxis : 0;
    if (!mesh) {
        done = true;
        return;
    }
    mesh->symmetryAxis = axis;
    tolerance = float(std::pow(10.0, -double(precision)));
    planeOffset = mesh->symmetryOffset;

    vertexCount = mesh->vertexCount;
    basePositions = mesh->baseVertices;
    onPlane = AllocZeroed<uint8_t>(vertexCount);
    partnerA = AllocZeroed<int32_t>(vertexCount);
    partnerB = AllocZeroed<int32_t>(vertexCount);
    // Membership in a polygon is read from the vertex-to-polygon table; a mesh
    // that has not built it yet gets it now, on the main thread.
    if (mesh->vertexPolygons.GetRowCount() != vertexCount) mesh->BuildVertexPolygons();

    for (int i = 0; i < 3; ++i) {
        boundsMin[i] = 1e30f;
        boundsMax[i] = -1e30f;
    }
    for (int v = 0; v < vertexCount; ++v) {
        partnerA[v] = v;
        partnerB[v] = v;
        if (!HasPolygons(v)) continue;
        for (int i = 0; i < 3; ++i) {
            boundsMin[i] = std::min(boundsMin[i], basePositions[3 * v + i]);
            boundsMax[i] = std::max(boundsMax[i], basePositions[3 * v + i]);
        }
    }
    boundsMin[axis] -= planeOffset;
    boundsMax[axis] -= planeOffset;
    double d2 = 0.0;
    for (int i = 0; i < 3; ++i) d2 += double(boundsMax[i] - boundsMin[i]) * double(boundsMax[i] - boundsMin[i]);
    diagonal = float(std::sqrt(d2));
    if (diagonal > 1e-30f) tolerance *= diagonal;

    if (std::fabs(boundsMax[axis] - boundsMin[axis]) < 1e-30f) {
        // Flat along the axis: nothing to pair.
        done = true;
        return;
    }

    axisCells = std::max(vertexCount, 4);
    crossCells = 4;
    crossAxis = -1;
    float widest = -1.0f;
    for (int c = 0; c < 3; ++c) {
        if (c == axis) continue;
        const float extent = boundsMax[c] - boundsMin[c];
        if (extent > widest) {
            widest = extent;
            crossAxis = c;
        }
    }
    if (crossAxis < 0) crossAxis = (axis + 1) % 3;

    const int64_t cells = int64_t(axisCells) * crossCells;
    cellStart = AllocZeroed<int32_t>(cells + 1);
    sideMarks = AllocZeroed<uint8_t>(vertexCount);
}

void* TKSN_SymmetryCalculator::ThreadFunc(void* calculator)
{
    auto* self = static_cast<TKSN_SymmetryCalculator*>(static_cast<TKSN_Workhorse*>(calculator));
    if (!self->done) {
        self->PolulateBins();
        self->CalculateAllPoints();
    } else {
        // Nothing to store: an empty vertex count makes the completion a no-op.
        self->Clean();
    }
    self->FinishThread();
    return nullptr;
}

int TKSN_SymmetryCalculator::AxisCell(float x) const
{
    const double extent = double(boundsMax[axis]) - double(boundsMin[axis]);
    const double t = (double(x) - planeOffset - boundsMin[axis]) * double(axisCells - 1) / extent;
    return ClampCell(t, axisCells - 1);
}

int TKSN_SymmetryCalculator::CrossCell(float y) const
{
    double extent = double(boundsMax[crossAxis]) - double(boundsMin[crossAxis]);
    // A mesh flat across the axis would divide by zero; every vertex then
    // shares one cross cell anyway.
    if (extent <= 1e-30) extent = 1.0;
    const double u = (double(y) - boundsMin[crossAxis]) * double(crossCells - 1) / extent;
    return ClampCell(u, crossCells - 1);
}

int TKSN_SymmetryCalculator::CellOf(const float* position) const
{
    // The stride is the number of cross cells, so neighbouring axis rows share
    // entries; that only adds candidates, every one of which is scored.
    return AxisCell(position[axis]) + crossCells * CrossCell(position[crossAxis]);
}

void TKSN_SymmetryCalculator::PolulateBins()
{
    if (done || !cellStart) return;
    // One flat list of the vertices, cell after cell: a few bytes per cell
    // rather than a pointer and a count per cell, of which there are four
    // per vertex, nearly all empty.
    const int64_t cells = int64_t(axisCells) * crossCells;
    // Each vertex's cell once, on the pool: counting and filing both need it.
    std::vector<int32_t> cellOf(size_t(std::max(vertexCount, 0)));
    auto locate = [&](size_t first, size_t end) {
        for (size_t v = first; v < end; ++v) cellOf[v] = CellOf(basePositions + 3 * v);
    };
    KSN_RunInBlocks(cellOf.size(), 16384, locate);
    for (const int32_t cell : cellOf) ++cellStart[cell + 1];
    for (int64_t k = 0; k < cells; ++k) cellStart[k + 1] += cellStart[k];
    cellVertices = AllocZeroed<int32_t>(vertexCount);
    // Filing moves each cell's start to its end, which is the next cell's
    // start; the starts are shifted back afterwards.
    for (int v = 0; v < vertexCount; ++v) cellVertices[cellStart[cellOf[size_t(v)]]++] = v;
    std::memmove(cellStart + 1, cellStart, size_t(cells) * sizeof(int32_t));
    cellStart[0] = 0;
}

int TKSN_SymmetryCalculator::CalculateAllPoints()
{
    if (done || !cellStart) return 0;
    std::scoped_lock offsets(CentreFirstMutex);

    const double axisExtent = double(boundsMax[axis]) - double(boundsMin[axis]);
    const int span = ClampCell(double(tolerance) * double(axisCells - 1) / axisExtent, axisCells - 1);
    // Offsets across the axis beyond ±(cross cells − 1) never land in a cell;
    // a large span would only make every vertex walk past them.
    const int halfCross = std::min(std::max(2 * span, 2), crossCells - 1);
    CentreFirst_Init(halfCross, 2);
    const double exactLimit = (1e-8 * double(diagonal)) * (1e-8 * double(diagonal));

    TQORPolyMesh* poly = dynamic_cast<TQORPolyMesh*>(mesh);
    const bool editable = dynamic_cast<TKSN_Mesh*>(mesh) != nullptr;
    const int polygons = mesh->polygonCount;

    // Side marks from the polygons, on the pool: a vertex's mark ends as its
    // polygons' one side, or 12 for both, in whatever order they come.
    auto markSides = [&](size_t first, size_t end) {
        for (int p = int(first); p < int(end); ++p) {
            const int n = mesh->vGetPolyN(p);
            if (n <= 0) continue;
            float lo = 1e30f, hi = -1e30f;
            bool any = false;
            for (int c = 0; c < n; ++c) {
                const int v = mesh->vGetPolyV(p, c);
                if (v < 0 || v >= vertexCount) continue;
                lo = std::min(lo, basePositions[3 * v + axis]);
                hi = std::max(hi, basePositions[3 * v + axis]);
                any = true;
            }
            if (!any) continue;
            lo -= planeOffset;
            hi -= planeOffset;
            const float mid = 0.5f * (lo + hi);
            uint8_t side;
            if (lo > tolerance)
                side = 1;
            else if (hi < -tolerance)
                side = 2;
            else if (hi - lo >= tolerance || mid >= tolerance)
                side = mid > tolerance ? 1 : 2;
            else {
                if (n < 3) continue;
                const int v0 = mesh->vGetPolyV(p, 0), v1 = mesh->vGetPolyV(p, 1), v2 = mesh->vGetPolyV(p, 2);
                if (v0 < 0 || v0 >= vertexCount || v1 < 0 || v1 >= vertexCount || v2 < 0 || v2 >= vertexCount) continue;
                const float* a = basePositions + 3 * v0;
                const float* b = basePositions + 3 * v1;
                const float* c = basePositions + 3 * v2;
                const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
                const float cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                        e1[0] * e2[1] - e1[1] * e2[0]};
                side = cross[axis] <= 0.0f ? 1 : 2;
            }
            for (int c = 0; c < n; ++c) {
                const int v = mesh->vGetPolyV(p, c);
                if (v < 0 || v >= vertexCount) continue;
                std::atomic_ref<uint8_t> mark(sideMarks[v]);
                uint8_t seen = mark.load(std::memory_order_relaxed);
                while (seen != side && seen != 12 &&
                       !mark.compare_exchange_weak(seen, seen == 0 ? side : uint8_t(12), std::memory_order_relaxed)) {
                }
            }
        }
    };
    KSN_RunInBlocks(size_t(std::max(polygons, 0)), 8192, markSides);

    // What the search reads of a candidate, cell after cell as the cells
    // hold them: each vertex searches a few neighbouring cells, which are
    // then one short stretch of this list instead of reads all over the mesh.
    std::vector<TCandidate> candidates(size_t(std::max(vertexCount, 0)));
    auto gather = [&](size_t first, size_t end) {
        for (size_t e = first; e < end; ++e) {
            const int j = cellVertices[e];
            TCandidate& c = candidates[e];
            c.Vertex = j;
            c.Side = HasPolygons(j) ? sideMarks[j] : kWithoutPolygons;
            c.Open = IsOpenEdgeVertex(poly, j);
            for (int a = 0; a < 3; ++a) c.Position[a] = basePositions[3 * size_t(j) + size_t(a)];
        }
    };
    KSN_RunInBlocks(candidates.size(), 16384, gather);
    std::vector<TKSN_CentreFirst_Point> searchOffsets;
    searchOffsets.reserve(size_t(CentreFirst_PointList.Count()));
    for (const TKSN_CentreFirst_Point* offset : CentreFirst_PointList) searchOffsets.push_back(*offset);

    const TMirrorGrid grid = IndexedSearch ? TMirrorGrid::Build(candidates, axis, planeOffset, diagonal) : TMirrorGrid{};

    // Partners, block by block; a cancelled run stops at the next thousand
    // vertices of each block and its maps are never stored.
    std::atomic<int> paired{0};
    std::atomic<bool> cancelled{false};
    auto partners = [&](size_t first, size_t end) {
        int found = 0;
        std::vector<int32_t> near;   // the grid's candidates close enough to matter, ascending
        for (int i = int(first); i < int(end); ++i) {
            if ((i - int(first)) % 1000 == 0 && (cancelled.load(std::memory_order_relaxed) || WasCancelled())) {
                cancelled.store(true, std::memory_order_relaxed);
                break;
            }
            if (!HasPolygons(i)) continue;
            float P[3] = {basePositions[3 * i], basePositions[3 * i + 1], basePositions[3 * i + 2]};
            P[axis] -= planeOffset;
            const bool openI = IsOpenEdgeVertex(poly, i);
            if (sideMarks[i] == 12 || (editable && std::fabs(P[axis]) < tolerance && openI)) {
                partnerA[i] = partnerB[i] = i;
                onPlane[i] = 1;
                continue;
            }
            float mirror[3] = {basePositions[3 * i], basePositions[3 * i + 1], basePositions[3 * i + 2]};
            mirror[axis] = 2.0f * planeOffset - mirror[axis];
            const int axisCell = AxisCell(mirror[axis]);
            const int crossCell = CrossCell(mirror[crossAxis]);

            float centreI[3];
            bool centreIReady = false;
            int best = -1;
            double bestScore = 1e30;
            auto squaredDistance = [&](const TCandidate& candidate) {
                float R[3] = {candidate.Position[0], candidate.Position[1], candidate.Position[2]};
                R[axis] = -(R[axis] - planeOffset);
                double d2 = 0.0;
                for (int a = 0; a < 3; ++a) d2 += double(P[a] - R[a]) * double(P[a] - R[a]);
                return d2;
            };
            auto isCandidate = [&](const TCandidate& candidate) {
                return candidate.Vertex != i && candidate.Side != kWithoutPolygons && candidate.Side != sideMarks[i];
            };
            // The score of a candidate; with an open edge at either end it
            // also weighs how far apart the two vertices' neighbourhoods are.
            auto scoreOf = [&](const TCandidate& candidate, bool& openTerm) {
                double score = squaredDistance(candidate);
                openTerm = false;
                if (openI || candidate.Open) {
                    if (!centreIReady) {
                        GetAverageBasePositionForAllAttachedPolygons(centreI, mesh, i);
                        centreI[axis] -= planeOffset;
                        centreIReady = true;
                    }
                    float centreJ[3];
                    GetAverageBasePositionForAllAttachedPolygons(centreJ, mesh, candidate.Vertex);
                    centreJ[axis] = -(centreJ[axis] - planeOffset);
                    double c2 = 0.0;
                    for (int a = 0; a < 3; ++a) c2 += double(centreI[a] - centreJ[a]) * double(centreI[a] - centreJ[a]);
                    score += 0.5 * c2;
                    openTerm = true;
                }
                return score;
            };
            // One candidate of the scan; true when a near-exact match ends the cell's scan.
            auto consider = [&](const TCandidate& candidate) {
                if (!isCandidate(candidate)) return false;
                bool openTerm = false;
                const double score = scoreOf(candidate, openTerm);
                if (score < bestScore) {
                    bestScore = score;
                    best = candidate.Vertex;
                    if (!openTerm && score < exactLimit) return true;
                }
                return false;
            };
            auto cellAt = [&](const TKSN_CentreFirst_Point& offset) {
                const int cc = crossCell + offset.dx;
                const int ac = axisCell + offset.dy;
                if (cc < 0 || cc >= crossCells || ac < 0 || ac >= axisCells) return -1;
                return ac + crossCells * cc;
            };
            auto visited = [&](int32_t entry) {
                for (const TKSN_CentreFirst_Point& offset : searchOffsets) {
                    const int cell = cellAt(offset);
                    if (cell >= 0 && entry >= cellStart[cell] && entry < cellStart[cell + 1]) return true;
                }
                return false;
            };

            // The scan below, cell by cell nearest first, scores every entry
            // of each cell. A mesh whose vertices line up across the axis
            // (a finely divided cube's end faces) puts thousands in one cell,
            // and the scan grows with their square. The grid of mirrored
            // positions gives the same answer from a few entries: once some
            // scanned candidate scores B, an entry farther than
            // max(B, the near-exact limit) can neither win nor end a cell's
            // scan, nor change which nearer entry does, so the scan replayed
            // over the nearer entries alone, in its own order, picks the same
            // partner. Where the grid cannot vouch for every nearer entry,
            // the whole scan runs.
            bool replayed = false;
            if (grid.Usable && grid.Near(P, [&](int32_t entry) { return isCandidate(candidates[size_t(entry)]); },
                                         [&](int32_t entry) { return visited(entry); },
                                         [&](int32_t entry) {
                                             bool openTerm = false;
                                             return scoreOf(candidates[size_t(entry)], openTerm);
                                         },
                                         [&](int32_t entry) { return squaredDistance(candidates[size_t(entry)]); },
                                         exactLimit, near)) {
                replayed = true;
                for (const TKSN_CentreFirst_Point& offset : searchOffsets) {
                    const int cell = cellAt(offset);
                    if (cell < 0) continue;
                    auto e = std::lower_bound(near.begin(), near.end(), cellStart[cell]);
                    for (; e != near.end() && *e < cellStart[cell + 1]; ++e)
                        if (consider(candidates[size_t(*e)])) break;
                }
            }
            if (!replayed)
                for (const TKSN_CentreFirst_Point& offset : searchOffsets) {
                    const int cell = cellAt(offset);
                    if (cell < 0) continue;
                    for (int e = cellStart[cell], last = cellStart[cell + 1]; e < last; ++e)
                        if (consider(candidates[size_t(e)])) break;
                }
            if (best >= 0) {
                if (sideMarks[i] == 1)
                    partnerA[i] = best;
                else
                    partnerB[i] = best;
                ++found;
            }
        }
        paired.fetch_add(found, std::memory_order_relaxed);
    };
    KSN_RunInBlocks(size_t(std::max(vertexCount, 0)), 4096, partners);
    if (!cancelled.load() && !WasCancelled()) done = true;
    return paired.load();
}

bool TKSN_SymmetryCalculator::OnWorkCompletion()
{
    if (TKSN_Workhorse::OnWorkCompletion() && mesh) {
        CopyDataBackToMesh();
        Clean();
        return true;
    }
    return false;
}

void TKSN_SymmetryCalculator::CopyDataBackToMesh()
{
    // The mesh was edited meanwhile, or there was nothing to pair.
    if (!mesh || vertexCount != mesh->vertexCount || !partnerA || !partnerB || !onPlane) return;
    auto* editable = dynamic_cast<TKSN_Mesh*>(mesh);
    int32_t* mapA = mesh->vertexPartners[0];
    int32_t* mapB = mesh->vertexPartners[1];
    for (int i = 0; i < vertexCount; ++i) {
        const bool on = onPlane[i] != 0;
        if (mapA) mapA[i] = on ? i : partnerA[i];
        if (mapB) mapB[i] = on ? i : partnerB[i];
        if (editable && editable->VertexInfo) {
            editable->VertexInfo[i].Flags &= ~uint32_t(QORVertex_SymmetryPlane);
            if (on) editable->VertexInfo[i].Flags |= QORVertex_SymmetryPlane;
        }
    }
    const int polygons = mesh->polygonCount;
    int32_t* polyA = mesh->polygonPartners[0];
    int32_t* polyB = mesh->polygonPartners[1];
    if (!mapA || !mapB) return;
    if (!CanPairPolygons(mesh, mapA, mapB)) {
        for (int p = 0; p < polygons; ++p) {
            if (polyA) polyA[p] = p;
            if (polyB) polyB[p] = p;
        }
        return;
    }
    const TFlatCorners corners = CopyCorners(mesh);
    auto pair = [&](size_t first, size_t end) {
        for (int p = int(first); p < int(end); ++p) {
            int a = BestSymmetricPolygon(corners, mesh, p, mapA, mapB);
            int b = BestSymmetricPolygon(corners, mesh, p, mapB, mapA);
            if (a < 0 || a >= polygons) a = p;
            if (b < 0 || b >= polygons) b = p;
            if (polyA) polyA[p] = a;
            if (polyB) polyB[p] = b;
        }
    };
    KSN_RunInBlocks(size_t(std::max(polygons, 0)), 4096, pair);
}
