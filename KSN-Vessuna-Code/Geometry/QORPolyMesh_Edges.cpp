// TQORPolyMesh: topology derived from the polygons — the texture-vertex table,
// the polygon-neighbour table, the edge list with its per-vertex buckets and
// its edge-polygon table, and the open-edge and texture-seam bits of the
// vertices.
//
// Throughout, the vertex of a corner is the vertex as the topology sees it:
// the weld master on a mesh that is Welded and not IgnoreWelding, else the
// corner's own vertex (GetEffectiveVertex); this is also the key of the mesh
// root's vertex-to-polygon table, which must be current before any builder
// here runs. A corner that names no vertex of the mesh (possible only in the
// middle of an edit) takes part in nothing.
//
// The texture-vertex table is built on the pool like the vertex-to-polygon
// table when the pool is free, else with the two-pass TQORLookupTable
// protocol: the count pass and the add pass walk the same items in the same
// order, so no row can overflow. The neighbour table is gathered over blocks
// of polygons on the pool, each row in the order of the one-thread walk, and
// its rows placed once every block's length is known. Edges are found vertex by
// vertex from the polygons around each (its vertex-to-polygon row, gathered
// once per round with their corners' topology vertices): the sides whose
// smaller vertex it is, merged by their other vertex. The edges come out in a
// fixed order (ascending smaller vertex, then first appearance) without a
// global sort or hash, and no vertex has a heap block of its own. A first
// round over blocks of vertices counts each block's edges and edge-polygon
// entries (and sets the open-edge bits when asked); the second, with every
// block's place known, writes the edges and lays out the edge-polygon rows
// directly, so the result does not depend on how the pool splits the work.
// The first round also writes each block's edges (and with the edge-polygon
// table, their polygon rows) into lists of the block's own, so that the
// second round only moves them into place instead of gathering every star
// again. A build without the table (an edit loop's, every pass) keeps those
// lists from one such build to the next;
// needing nothing else of a vertex's polygons, its first round walks them
// straight from the vertex's row instead of gathering the star first.
//
// Index
//   [SECTION] Helpers
//   [SECTION] Texture-vertex and neighbour tables
//   [SECTION] Edges
//   [SECTION] Open edges and seams
#include "QORPolyMesh.h"
#include "QORPolyMesh_Internal.h"

#include "KSN_ParallelBlocks.h"
#include "QORThreads.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// [SECTION] Helpers
// ---------------------------------------------------------------------------

namespace {

int CornerCount(const TQORPolygon& p)
{
    return (p.Points && p.Count > 0) ? p.Count : 0;
}

// The topology vertex of a raw corner vertex, or −1 when it names no vertex.
int TopoVertex(const TQORPolyMesh& mesh, int v)
{
    return (v >= 0 && v < mesh.vertexCount) ? mesh.GetEffectiveVertex(v) : -1;
}

// Texture coordinates count as the same within 1e-8 on both axes. A corner
// without a texture vertex (−1, or an index the mesh does not have) is a seam
// side: it never equals anything and its coordinates are never read.
bool SameTextureCoordinates(const TQORPolyMesh& mesh, int a, int b)
{
    if (a < 0 || a >= mesh.tVertexCount || b < 0 || b >= mesh.tVertexCount) return false;
    for (int c = 0; c < 2; ++c) {
        const float d = mesh.tVertices[2 * a + c] - mesh.tVertices[2 * b + c];
        if (!(d > -1e-8f && d < 1e-8f)) return false;
    }
    return true;
}

// The vertex-to-polygon row of v, or an empty row when the table does not reach v.
const int* VertexRow(const TQORPolyMesh& mesh, int v)
{
    static const int kEmptyRow[1] = {0};
    if (v < 0 || v >= mesh.vertexPolygons.GetRowCount()) return kEmptyRow;
    return mesh.vertexPolygons[v];
}

// On the pool when it is free; a holder elsewhere (or a call from inside a
// pool job) gets the work done on this thread instead of waiting.
void RunTopologyBlocks(size_t count, size_t block, TQORBlockFunc fn, void* job)
{
    TThreadCruncher_Releaser releaser;
    if (ThreadCruncher && count > block && ThreadCruncher->TryStartUsing(releaser))
        ThreadCruncher->ProcessBlocks(count, block, fn, job);
    else
        fn(0, count, job);
}

// One side of a polygon (corner g to corner g + 1), filed under its smaller vertex.
struct TPolygonSide {
    int32_t Hi;        // the larger vertex
    int32_t Polygon;
    int32_t VtLo, VtHi;   // texture vertices at the smaller and the larger vertex
};

}  // namespace

void TQORPolygonEdge::GetOppositeVTs(int& vtFirst, int& vtSecond, int first, int /*second*/, int ownVtFirst,
                                     int ownVtSecond) const
{
    const int i = (first == V1) ? 0 : 1;
    const int j = 1 - i;
    if (SideA[i] == ownVtFirst && SideA[j] == ownVtSecond) {
        vtFirst = SideB[i];
        vtSecond = SideB[j];
    } else {
        vtFirst = SideA[i];
        vtSecond = SideA[j];
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Texture-vertex and neighbour tables
// ---------------------------------------------------------------------------

void TQORPolyMesh::BuildTVertexPolygons()
{
    if (tVertexCount <= 0) return;
    if (KSN_PoolCanShare() && polygonCount > 0) {
        // The corners are only read, so the pool's threads may walk them.
        BuildVertexPolygonsOnPool(TVertexPolygons, tVertexCount, polygonCount, [this](int p, auto&& visit) {
            const TQORPolygon& poly = Polygons[p];
            const int n = CornerCount(poly);
            for (int k = 0; k < n; ++k) {
                const int vt = poly.Points[k].VT;
                if (vt >= 0 && vt < tVertexCount) visit(vt);
            }
        });
        return;
    }
    auto walk = [this](auto&& file) {
        for (int p = 0; p < polygonCount; ++p) {
            const TQORPolygon& poly = Polygons[p];
            const int n = CornerCount(poly);
            for (int k = 0; k < n; ++k) {
                const int vt = poly.Points[k].VT;
                if (vt >= 0 && vt < tVertexCount) file(vt, p);
            }
        }
    };
    TVertexPolygons.PrepareFirstPass(tVertexCount);
    walk([this](int vt, int) { TVertexPolygons.CountItem(vt); });
    TVertexPolygons.PrepareSecondPass();
    walk([this](int vt, int p) { TVertexPolygons.AddItem(vt, p); });
    TVertexPolygons.Finalize();
}

void TQORPolyMesh::CleanPolygonNeighbors()
{
    PolygonNeighbors.Clean();
}

namespace {

// The neighbour table in two rounds over blocks of polygons. A polygon's
// walk goes over the rows of its corners' topology vertices in corner order
// and keeps each other polygon at its first sight, as the one-thread walk
// did with the custom flag as its mark. That walk cleared the flag of every
// polygon it passed and set it again on all but the walking polygon, so a
// polygon's flag ends as the last walk passing it left it: set unless that
// walk was its own. With the vertex-to-polygon table current, the walks
// passing a polygon are its own and its neighbours', so the flag ends set
// exactly when the polygon has a neighbour of a larger number; a polygon no
// walk passes (it has no corner on a vertex) keeps its flag.
constexpr size_t kNeighbourBlock = 4096;

struct TNeighbourJob {
    TQORPolyMesh* Mesh;
    bool Fill;                                  // false: gather; true: place and copy the rows
    std::vector<std::vector<int32_t>> Found;    // per block: its polygons' neighbours, row after row
    std::vector<int32_t> Lengths;               // per polygon
    std::vector<int32_t> BlockStart;            // per block: its first entry in the table
    std::vector<uint8_t> Walked;                // per polygon: its walk passes itself
};

void NeighbourBlock(size_t firstPolygon, size_t endPolygon, void* p)
{
    auto* job = static_cast<TNeighbourJob*>(p);
    TQORPolyMesh& mesh = *job->Mesh;
    std::vector<int32_t> seen;     // a walk's neighbours, once each, in order
    // Once a walk has many (around the hub of a large fan): the walk that
    // last listed each polygon; made when first needed, never cleared, as
    // every walk has a number of its own.
    std::vector<int32_t> listedBy;
    constexpr size_t kSearched = 32;
    for (size_t blockFirst = firstPolygon; blockFirst < endPolygon;) {
        const size_t b = blockFirst / kNeighbourBlock;
        const size_t blockEnd = std::min(endPolygon, (b + 1) * kNeighbourBlock);
        std::vector<int32_t>& found = job->Found[b];
        if (job->Fill) {
            const int32_t* entry = found.data();
            int32_t first = job->BlockStart[b];
            for (size_t q = blockFirst; q < blockEnd; ++q) {
                const int32_t n = job->Lengths[q];
                mesh.PolygonNeighbors.PlaceRow(int(q), first);
                int* row = mesh.PolygonNeighbors[int(q)];
                row[0] = n;
                std::copy(entry, entry + n, row + 1);
                entry += n;
                first += n;
                // The flag as the last walk passing the polygon left it.
                if (job->Walked[q]) {
                    if (n > 0 && *std::max_element(row + 1, row + 1 + n) > int(q))
                        mesh.PolygonFlags[q] |= QORPoly_Custom;
                    else
                        mesh.PolygonFlags[q] &= ~uint32_t(QORPoly_Custom);
                }
            }
            std::vector<int32_t>().swap(found);
            blockFirst = blockEnd;
            continue;
        }
        for (size_t polygon = blockFirst; polygon < blockEnd; ++polygon) {
            const int walk = int(polygon);
            const TQORPolygon& poly = mesh.Polygons[walk];
            const int n = CornerCount(poly);
            seen.clear();
            bool passesItself = false;
            for (int k = 0; k < n; ++k) {
                const int* row = VertexRow(mesh, TopoVertex(mesh, poly.Points[k].V));
                for (int i = 1; i <= row[0]; ++i) {
                    const int q = row[i];
                    if (q < 0 || q >= mesh.polygonCount) continue;   // a stale table names no polygon
                    if (q == walk) {
                        passesItself = true;
                        continue;
                    }
                    if (seen.size() <= kSearched) {
                        if (std::find(seen.begin(), seen.end(), q) != seen.end()) continue;
                        seen.push_back(q);
                        if (seen.size() > kSearched) {
                            if (listedBy.empty()) listedBy.assign(size_t(mesh.polygonCount), -1);
                            for (int32_t listed : seen) listedBy[size_t(listed)] = walk;
                        }
                    } else if (listedBy[size_t(q)] != walk) {
                        listedBy[size_t(q)] = walk;
                        seen.push_back(q);
                    }
                }
            }
            job->Walked[polygon] = passesItself;
            job->Lengths[polygon] = int32_t(seen.size());
            if (found.empty()) found.reserve(size_t(blockEnd - blockFirst) * (seen.size() + 1));
            found.insert(found.end(), seen.begin(), seen.end());
        }
        blockFirst = blockEnd;
    }
}

}  // namespace

void TQORPolyMesh::BuildPolygonNeighbors()
{
    QORPolyMesh_CountStep(TQORPolyMeshStep::BuildPolygonNeighbors);
    const size_t polygons = size_t(std::max(0, polygonCount));
    const size_t blocks = (polygons + kNeighbourBlock - 1) / kNeighbourBlock;
    TNeighbourJob job{this, false, std::vector<std::vector<int32_t>>(blocks), std::vector<int32_t>(polygons, 0),
                      std::vector<int32_t>(blocks, 0), std::vector<uint8_t>(polygons, 0)};
    RunTopologyBlocks(polygons, kNeighbourBlock, NeighbourBlock, &job);
    int32_t entries = 0;
    for (size_t b = 0; b < blocks; ++b) {
        job.BlockStart[b] = entries;
        entries += int32_t(job.Found[b].size());
    }
    PolygonNeighbors.PrepareRows(int(polygons), entries);
    job.Fill = true;
    RunTopologyBlocks(polygons, kNeighbourBlock, NeighbourBlock, &job);
    PolygonNeighbors.Finalize();
}

namespace {

// The marks of the neighbour walks without their lists: a polygon's walk
// passes itself and has a later neighbour exactly when the rows of its
// corners' topology vertices name it and some larger polygon.
void NeighbourMarksBlock(size_t firstPolygon, size_t endPolygon, void* p)
{
    TQORPolyMesh& mesh = *static_cast<TQORPolyMesh*>(p);
    for (size_t polygon = firstPolygon; polygon < endPolygon; ++polygon) {
        const int walk = int(polygon);
        const TQORPolygon& poly = mesh.Polygons[walk];
        const int n = CornerCount(poly);
        bool passesItself = false, later = false;
        // Once both are seen, the rows left can change neither.
        for (int k = 0; k < n && !(passesItself && later); ++k) {
            const int* row = VertexRow(mesh, TopoVertex(mesh, poly.Points[k].V));
            for (int i = 1; i <= row[0]; ++i) {
                const int q = row[i];
                if (q < 0 || q >= mesh.polygonCount) continue;   // a stale table names no polygon
                passesItself = passesItself || q == walk;
                later = later || q > walk;
            }
        }
        if (!passesItself) continue;
        if (later)
            mesh.PolygonFlags[polygon] |= QORPoly_Custom;
        else
            mesh.PolygonFlags[polygon] &= ~uint32_t(QORPoly_Custom);
    }
}

}  // namespace

void TQORPolyMesh::MarkPolygonsWithLaterNeighbours()
{
    PolygonNeighbors.Clean();
    RunTopologyBlocks(size_t(std::max(0, polygonCount)), kNeighbourBlock, NeighbourMarksBlock, this);
}

// ---------------------------------------------------------------------------
// [SECTION] Edges
// ---------------------------------------------------------------------------

namespace {

// The polygons around one vertex as its vertex-to-polygon row lists them,
// each run of equal entries (a polygon with several corners at the vertex)
// kept once with its length, and the topology vertices of their corners: all
// that the edges, the edge-polygon table and the open-edge bits of the vertex
// read, gathered once.
class TVertexStar {
public:
    struct TRun {
        int32_t Polygon;
        int32_t Times;   // entries of the row naming the polygon in a row
        int32_t First;   // its first corner in Topo
        int32_t Count;   // its corners
    };
    std::span<const TRun> Runs() const { return {RunStore.data(), RunCount}; }
    const int32_t* Topo() const { return TopoStore.data(); }
    // The corners of the polygons gathered: no vertex has more sides than these.
    size_t Corners() const
    {
        return RunCount > 0 ? size_t(RunStore[RunCount - 1].First + RunStore[RunCount - 1].Count) : 0;
    }

    void Gather(const TQORPolyMesh& mesh, int v)
    {
        const int* row = VertexRow(mesh, v);
        const int entries = std::max(0, row[0]);
        // The stores only grow: a vertex's star is written over the last one's
        // without a resize (and its zero fill) per polygon.
        if (RunStore.size() < size_t(entries)) RunStore.resize(size_t(entries));
        TRun* runs = RunStore.data();
        size_t runCount = 0, topoCount = 0;
        // TopoVertex with the mesh's fields read once, not after every store.
        const TQORVertexInfo* weldMap = (mesh.Welded && !mesh.IgnoreWelding) ? mesh.VertexInfo : nullptr;
        const uint32_t vertexCount = uint32_t(std::max(0, mesh.vertexCount));
        for (int i = 1; i <= entries; ++i) {
            const int q = row[i];
            if (runCount > 0 && runs[runCount - 1].Polygon == q) {
                ++runs[runCount - 1].Times;
                continue;
            }
            const TQORPolygon& poly = mesh.Polygons[q];
            const int n = CornerCount(poly);
            if (TopoStore.size() < topoCount + size_t(n))
                TopoStore.resize(std::max(topoCount + size_t(n), 2 * TopoStore.size()));
            runs[runCount++] = TRun{q, 1, int32_t(topoCount), n};
            int32_t* topo = TopoStore.data() + topoCount;
            const TQORPolygonPoint* points = poly.Points;
            if (weldMap) {
                for (int k = 0; k < n; ++k) {
                    const int w = points[k].V;
                    topo[k] = uint32_t(w) >= vertexCount ? -1 : weldMap[w].WeldMaster;
                }
            } else {
                for (int k = 0; k < n; ++k) {
                    const int w = points[k].V;
                    topo[k] = uint32_t(w) >= vertexCount ? -1 : w;
                }
            }
            topoCount += size_t(n);
        }
        RunCount = runCount;
    }

private:
    std::vector<TRun> RunStore;
    std::vector<int32_t> TopoStore;
    size_t RunCount = 0;
};

// The sides whose smaller vertex is lo come from the polygons around lo: each
// polygon once, in row order, its sides in corner order, which is the order
// of a walk over all polygons.
template <class Visit>
void ForEachSideAt(const TQORPolyMesh& mesh, const TVertexStar& star, int lo, Visit&& visit)
{
    for (const TVertexStar::TRun& run : star.Runs()) {
        const int32_t* topo = star.Topo() + run.First;
        const TQORPolygonPoint* points = mesh.Polygons[run.Polygon].Points;
        const int n = run.Count;
        for (int g = 0; g < n; ++g) {
            const int t = (g + 1 < n) ? g + 1 : 0;
            const int h = topo[g], u = topo[t];
            // A side whose smaller end is lo: one end is lo, the other larger
            // (so neither is missing and the two differ).
            if (h == lo ? u <= lo : (u != lo || h <= lo)) continue;
            const int a = points[g].VT, b = points[t].VT;
            if (h < u)
                visit(TPolygonSide{u, run.Polygon, a, b});
            else
                visit(TPolygonSide{h, run.Polygon, b, a});
        }
    }
}

// The other vertices of lo's edges in order of first appearance, each with
// its place in that order. Short lists are searched; a vertex with many
// edges (the centre of a large fan) gets a hash index.
class TEdgeEnds {
public:
    void Clear()
    {
        Ends.clear();
        if (!Index.empty()) Index.clear();
    }
    // The place of hi, and whether it is new.
    std::pair<int, bool> Find(int hi)
    {
        const size_t count = Ends.size();
        if (count <= kSearched) {
            const int32_t* ends = Ends.data();
            for (size_t i = 0; i < count; ++i)
                if (ends[i] == hi) return {int(i), false};
            Ends.push_back(hi);
            if (Ends.size() > kSearched)
                for (size_t i = 0; i < Ends.size(); ++i) Index.emplace(Ends[i], int(i));
            return {int(Ends.size()) - 1, true};
        }
        const auto [at, fresh] = Index.emplace(hi, int(Ends.size()));
        if (fresh) Ends.push_back(hi);
        return {at->second, fresh};
    }
    // The place of hi, or −1 when lo has no edge to it.
    int Lookup(int hi) const
    {
        const size_t count = Ends.size();
        if (count <= kSearched) {
            const int32_t* ends = Ends.data();
            for (size_t i = 0; i < count; ++i)
                if (ends[i] == hi) return int(i);
            return -1;
        }
        const auto at = Index.find(hi);
        return at == Index.end() ? -1 : at->second;
    }
    size_t Count() const { return Ends.size(); }

private:
    static constexpr size_t kSearched = 24;
    std::vector<int32_t> Ends;
    std::unordered_map<int32_t, int> Index;
};

// The polygons of an edge of lo are those around lo with a corner at its
// other end, once per entry of lo's row (a polygon passing lo twice is listed
// twice), in row order. visit(place of the edge in lo's list, polygon) for
// each, in that order.
template <class Visit>
void ForEachEdgePolygon(const TVertexStar& star, const TEdgeEnds& ends, int lo, std::vector<int32_t>& marks,
                        Visit&& visit)
{
    marks.assign(ends.Count(), -1);
    const std::span<const TVertexStar::TRun> runs = star.Runs();
    for (size_t r = 0; r < runs.size(); ++r) {
        const TVertexStar::TRun& run = runs[r];
        const int32_t* topo = star.Topo() + run.First;
        for (int k = 0; k < run.Count; ++k) {
            if (topo[k] <= lo) continue;   // an edge's other end is the larger vertex
            const int at = ends.Lookup(topo[k]);
            if (at < 0 || marks[size_t(at)] == int32_t(r)) continue;
            marks[size_t(at)] = int32_t(r);
            for (int32_t t = 0; t < run.Times; ++t) visit(at, run.Polygon);
        }
    }
}

// The open-edge and seam bits of v from the polygons around it.
//
// Around an inner vertex of a closed surface every neighbour is seen from two
// polygons (the corners before and after the vertex's first corner in each);
// a border vertex has neighbours seen only once, and a polygon whose corner
// neighbours name no vertex makes it open too. A vertex is on a seam when its
// corners name more than one texture vertex; a corner without one counts as
// another side once a texture vertex has been seen.
uint32_t OpenAndSeamBits(const TQORPolyMesh& mesh, const TVertexStar& star, int v, std::vector<int32_t>& neighbours,
                         std::vector<int32_t>& sorted);

// The edge build in two rounds over blocks of vertices: first how many edges
// and edge-polygon entries each block of kEdgeBlock vertices holds, then,
// with every block's place known, the edges, their rows of EdgeRowStart and
// the edge-polygon table's rows themselves. Each vertex writes only its own
// edges and rows; the open-edge bits, when asked for, come with the first.
constexpr size_t kEdgeBlock = 4096;

using TEdgeList = decltype(TQORPolyMesh::Edges);

struct TEdgeBuildJob {
    TQORPolyMesh* Mesh;
    bool Fill;               // false: count into BlockEdges and BlockEntries
    bool WithOpenEdges;
    bool WithEdgePolygons;
    std::vector<int32_t> BlockEdges, BlockEntries;   // per block; its first edge and entry once filled
    // Without the edge-polygon table the first round also writes each
    // block's edges into a list of its own and the rows' starts within it;
    // the second then only moves them into place, without gathering every
    // vertex's polygons again. Null: two gathering rounds.
    std::vector<TEdgeList>* Scratch = nullptr;
    // The same for a build with the edge-polygon table: per block, its edges
    // and each edge's polygons row after row, made by the first round and
    // placed by the second. Empty: two gathering rounds.
    struct TKeptBlock {
        TEdgeList Edges;
        std::vector<int32_t> Lengths;    // per edge of the block: its polygons
        std::vector<int32_t> Polygons;   // the rows, in edge order
    };
    std::vector<TKeptBlock> Kept;
};

// The lists of blocks' edges kept from one edge-only build to the next: an
// edit loop rebuilding the edges every pass (the polygon reduction) writes
// them into memory it already has rather than fresh pages. A build with the
// edge-polygon table (the end of every edit) hands them back. One build at a
// time uses them; another meanwhile builds in two rounds.
struct TEdgeScratch {
    std::mutex Lock;
    std::vector<TEdgeList> Blocks;
};
TEdgeScratch& EdgeScratch()
{
    static TEdgeScratch scratch;
    return scratch;
}

// One side of lo filed into its edge, lo's edges being written from row on:
// the first polygon gives SideA, a later polygon with other texture
// coordinates on the edge gives SideB, and the first four distinct polygons
// take the slots.
void FileSide(const TQORPolyMesh& mesh, int lo, const TPolygonSide& side, int at, bool fresh, TQORPolygonEdge* row,
              bool hasTextureVertices)
{
    TQORPolygonEdge* e = row + at;
    if (fresh) {
        *e = TQORPolygonEdge{};
        e->V1 = lo;
        e->V2 = side.Hi;
        e->SideA[0] = e->SideB[0] = side.VtLo;
        e->SideA[1] = e->SideB[1] = side.VtHi;
    } else if (hasTextureVertices) {
        const bool same = SameTextureCoordinates(mesh, side.VtLo, e->SideA[0]) &&
                          SameTextureCoordinates(mesh, side.VtHi, e->SideA[1]);
        if (!same) {
            e->SideB[0] = side.VtLo;
            e->SideB[1] = side.VtHi;
        }
    }
    // A polygon passing the edge twice takes one slot.
    for (int32_t& slot : e->PolygonSlots) {
        if (slot == side.Polygon) break;
        if (slot == -1) {
            slot = side.Polygon;
            break;
        }
    }
}

// The edges whose smaller vertex is lo, written from row on.
void WriteEdgesAt(const TQORPolyMesh& mesh, const TVertexStar& star, int lo, TEdgeEnds& ends, TQORPolygonEdge* row,
                  bool hasTextureVertices)
{
    ForEachSideAt(mesh, star, lo, [&](const TPolygonSide& side) {
        const auto [at, fresh] = ends.Find(side.Hi);
        FileSide(mesh, lo, side, at, fresh, row, hasTextureVertices);
    });
}

// WriteEdgesAt for a build that needs nothing else of lo's star (an edit
// loop's edges-only build), written into own from first on, own growing as
// needed: one walk over the polygons of lo's row, which visits the sides in
// the order that gathering the star and then ForEachSideAt does (each run of
// equal entries once, the sides in corner order), without storing the
// corners' topology vertices first.
void WriteEdgesAtFromRow(const TQORPolyMesh& mesh, int lo, TEdgeEnds& ends, TEdgeList& own, size_t first,
                         bool hasTextureVertices)
{
    const int* row = VertexRow(mesh, lo);
    const int entries = std::max(0, row[0]);
    const TQORVertexInfo* weldMap = (mesh.Welded && !mesh.IgnoreWelding) ? mesh.VertexInfo : nullptr;
    const uint32_t vertexCount = uint32_t(std::max(0, mesh.vertexCount));
    auto topo = [weldMap, vertexCount](int w) -> int {
        if (uint32_t(w) >= vertexCount) return -1;
        return weldMap ? int(weldMap[w].WeldMaster) : w;
    };
    for (int i = 1; i <= entries; ++i) {
        const int q = row[i];
        if (i > 1 && row[i - 1] == q) continue;
        const TQORPolygon& poly = mesh.Polygons[q];
        const int n = CornerCount(poly);
        if (n == 0) continue;
        const TQORPolygonPoint* points = poly.Points;
        const int topoFirst = topo(points[0].V);
        int h = topoFirst;
        for (int g = 0; g < n; ++g) {
            const int t = (g + 1 < n) ? g + 1 : 0;
            const int u = t == 0 ? topoFirst : topo(points[t].V);
            // As in ForEachSideAt: one end is lo, the other larger.
            if (h == lo ? u > lo : (u == lo && h > lo)) {
                const int a = points[g].VT, b = points[t].VT;
                const TPolygonSide side = h < u ? TPolygonSide{u, q, a, b} : TPolygonSide{h, q, b, a};
                const auto [at, fresh] = ends.Find(side.Hi);
                if (first + size_t(at) >= own.size()) own.resize(std::max(first + size_t(at) + 1, 2 * own.size()));
                FileSide(mesh, lo, side, at, fresh, own.data() + first, hasTextureVertices);
            }
            h = u;
        }
    }
}

void EdgeBuildBlock(size_t firstVertex, size_t endVertex, void* p)
{
    auto* job = static_cast<TEdgeBuildJob*>(p);
    TQORPolyMesh& mesh = *job->Mesh;
    const bool hasTextureVertices = mesh.tVertexCount > 0;
    // The first round of an edges-only build that keeps its edges needs no star.
    const bool lean = !job->Fill && job->Scratch && !job->WithOpenEdges && !job->WithEdgePolygons;
    TVertexStar star;
    TEdgeEnds ends;
    std::vector<int32_t> marks, lengths, neighbours, sorted, cursor;
    std::vector<std::pair<int32_t, int32_t>> found;   // (edge's place at lo, polygon), in walk order
    // The range handed over may hold several blocks (or all vertices at once).
    for (size_t blockFirst = firstVertex; blockFirst < endVertex;) {
        const size_t b = blockFirst / kEdgeBlock;
        const size_t blockEnd = std::min(endVertex, (b + 1) * kEdgeBlock);
        int32_t edge = job->Fill ? job->BlockEdges[b] : 0;
        int32_t entry = job->Fill ? job->BlockEntries[b] : 0;
        if (job->Fill && job->Scratch) {
            // The block's edges and row starts, made by the first round, moved into place.
            for (size_t lo = blockFirst; lo < blockEnd; ++lo) mesh.EdgeRowStart[lo] += edge;
            const TEdgeList& own = (*job->Scratch)[b];
            const int32_t count = (b + 1 < job->BlockEdges.size() ? job->BlockEdges[b + 1] : mesh.EdgeCount) - edge;
            if (count > 0) std::copy_n(own.data(), count, mesh.Edges.data() + edge);
            blockFirst = blockEnd;
            continue;
        }
        if (job->Fill && !job->Kept.empty()) {
            for (size_t lo = blockFirst; lo < blockEnd; ++lo) mesh.EdgeRowStart[lo] += edge;
            TEdgeBuildJob::TKeptBlock& own = job->Kept[b];
            const size_t count = own.Lengths.size();
            if (count > 0) std::copy_n(own.Edges.data(), count, mesh.Edges.data() + edge);
            const int32_t* polygons = own.Polygons.data();
            for (size_t j = 0; j < count; ++j) {
                const int32_t n = own.Lengths[j];
                mesh.EdgePolygons.PlaceRow(edge + int32_t(j), entry);
                int* row = mesh.EdgePolygons[edge + int32_t(j)];
                row[0] = n;
                std::copy_n(polygons, n, row + 1);
                polygons += n;
                entry += n;
            }
            own = TEdgeBuildJob::TKeptBlock();
            blockFirst = blockEnd;
            continue;
        }
        for (int lo = int(blockFirst); lo < int(blockEnd); ++lo) {
            if (lean) {
                ends.Clear();
                mesh.EdgeRowStart[size_t(lo)] = edge;
                WriteEdgesAtFromRow(mesh, lo, ends, (*job->Scratch)[b], size_t(edge), hasTextureVertices);
                edge += int32_t(ends.Count());
                continue;
            }
            star.Gather(mesh, lo);
            ends.Clear();
            if (!job->Fill) {
                if (job->WithOpenEdges) {
                    uint32_t& flags = mesh.VertexInfo[lo].Flags;
                    flags = (flags & ~uint32_t(QORVertex_OpenEdge | QORVertex_TextureSeam)) |
                            OpenAndSeamBits(mesh, star, lo, neighbours, sorted);
                }
                if (!job->Kept.empty()) {
                    // The edges and their polygon rows, kept for the second round.
                    TEdgeBuildJob::TKeptBlock& own = job->Kept[b];
                    if (own.Edges.size() < size_t(edge) + star.Corners())
                        own.Edges.resize(std::max(size_t(edge) + star.Corners(), 2 * own.Edges.size()));
                    mesh.EdgeRowStart[size_t(lo)] = edge;
                    WriteEdgesAt(mesh, star, lo, ends, own.Edges.data() + edge, hasTextureVertices);
                    lengths.assign(ends.Count(), 0);
                    found.clear();
                    ForEachEdgePolygon(star, ends, lo, marks, [&](int at, int polygon) {
                        ++lengths[size_t(at)];
                        found.push_back({at, polygon});
                    });
                    // Each edge's polygons in the walk's order, the rows one after another.
                    const size_t base = own.Polygons.size();
                    own.Polygons.resize(base + found.size());
                    cursor.resize(ends.Count());
                    size_t start = base;
                    for (size_t j = 0; j < ends.Count(); ++j) {
                        cursor[j] = int32_t(start);
                        start += size_t(lengths[j]);
                    }
                    for (const auto& [at, polygon] : found) own.Polygons[size_t(cursor[size_t(at)]++)] = polygon;
                    own.Lengths.insert(own.Lengths.end(), lengths.begin(), lengths.end());
                    edge += int32_t(ends.Count());
                    entry += int32_t(found.size());
                    continue;
                }
                if (job->Scratch) {
                    TEdgeList& own = (*job->Scratch)[b];
                    if (own.size() < size_t(edge) + star.Corners())
                        own.resize(std::max(size_t(edge) + star.Corners(), 2 * own.size()));
                    mesh.EdgeRowStart[size_t(lo)] = edge;
                    WriteEdgesAt(mesh, star, lo, ends, own.data() + edge, hasTextureVertices);
                } else {
                    ForEachSideAt(mesh, star, lo, [&](const TPolygonSide& side) { ends.Find(side.Hi); });
                }
                edge += int32_t(ends.Count());
                if (job->WithEdgePolygons) ForEachEdgePolygon(star, ends, lo, marks, [&](int, int) { ++entry; });
                continue;
            }
            mesh.EdgeRowStart[size_t(lo)] = edge;
            WriteEdgesAt(mesh, star, lo, ends, mesh.Edges.data() + edge, hasTextureVertices);
            if (!job->WithEdgePolygons) {
                edge += int32_t(ends.Count());
                continue;
            }
            // The edges' polygon rows follow each other in edge order; the
            // walk's finds are kept, so that they are filled in without a second walk.
            lengths.assign(ends.Count(), 0);
            found.clear();
            ForEachEdgePolygon(star, ends, lo, marks, [&](int at, int polygon) {
                ++lengths[size_t(at)];
                found.push_back({at, polygon});
            });
            for (size_t j = 0; j < ends.Count(); ++j) {
                mesh.EdgePolygons.PlaceRow(edge + int32_t(j), entry);
                entry += lengths[j];
            }
            for (const auto& [at, polygon] : found) {
                int* polygons = mesh.EdgePolygons[edge + at];
                polygons[++polygons[0]] = polygon;
            }
            edge += int32_t(ends.Count());
        }
        if (!job->Fill) {
            job->BlockEdges[b] = edge;
            job->BlockEntries[b] = entry;
        }
        blockFirst = blockEnd;
    }
}

}  // namespace

void TQORPolyMesh::BuildPolygonEdges(bool withOpenEdges, bool withEdgePolygons)
{
    QORPolyMesh_CountStep(TQORPolyMeshStep::BuildPolygonEdges);
    const int nv = std::max(0, vertexCount);
    // One edge per vertex pair, numbered in order of the smaller vertex and
    // then of the pair's first side.
    const size_t blocks = (size_t(nv) + kEdgeBlock - 1) / kEdgeBlock;
    TEdgeBuildJob job{this, false, withOpenEdges, withEdgePolygons, std::vector<int32_t>(blocks, 0),
                      std::vector<int32_t>(blocks, 0), nullptr, {}};
    TEdgeScratch& scratch = EdgeScratch();
    std::unique_lock<std::mutex> holding(scratch.Lock, std::try_to_lock);
    if (holding.owns_lock()) {
        if (withEdgePolygons) {
            std::vector<TEdgeList>().swap(scratch.Blocks);
        } else {
            if (scratch.Blocks.size() < blocks) scratch.Blocks.resize(blocks);
            job.Scratch = &scratch.Blocks;
        }
    }
    if (withEdgePolygons) job.Kept.resize(blocks);
    // The first round writes the rows' starts when it keeps the edges.
    EdgeRowStart.resize(size_t(nv) + 1);
    RunTopologyBlocks(size_t(nv), kEdgeBlock, EdgeBuildBlock, &job);
    int32_t edges = 0, entries = 0;
    for (size_t b = 0; b < blocks; ++b) {
        const int32_t blockEdges = job.BlockEdges[b], blockEntries = job.BlockEntries[b];
        job.BlockEdges[b] = edges;
        job.BlockEntries[b] = entries;
        edges += blockEdges;
        entries += blockEntries;
    }
    if (!job.Scratch && job.Kept.empty()) EdgeRowStart.assign(size_t(nv) + 1, 0);
    EdgeRowStart[size_t(nv)] = edges;
    // A list that shrinks a little (a pass of an edit loop rebuilding it)
    // keeps its block instead of faulting in a fresh one; a list of less than
    // half of it is given a block of its own size.
    Edges.clear();
    if (Edges.capacity() / 2 > size_t(edges)) Edges.shrink_to_fit();
    Edges.resize(size_t(edges));
    EdgeCount = edges;
    // Also with no edge, so that no table of an earlier topology survives.
    if (edges == 0 || !withEdgePolygons) EdgePolygons.Clean();
    if (edges == 0) return;
    if (withEdgePolygons) EdgePolygons.PrepareRows(edges, entries);
    job.Fill = true;
    RunTopologyBlocks(size_t(nv), kEdgeBlock, EdgeBuildBlock, &job);
    if (withEdgePolygons) EdgePolygons.Finalize();
}

namespace {

// The edge-polygon scan over blocks of edges: each edge's count, and its
// first two polygons (all an edge of a manifold has) kept at once; an edge
// with more is scanned again once the counts have become offsets.
struct TEdgePolygonsJob {
    const TQORPolyMesh* Mesh;
    std::vector<int32_t>* Counts;
    std::vector<int32_t>* FirstTwo;   // two per edge
    std::vector<int32_t>* Offsets;    // where each edge's polygons start in Found; null in the first round
    std::vector<int32_t>* Found;
};

void EdgePolygonsBlock(size_t firstEdge, size_t endEdge, void* p)
{
    auto* job = static_cast<TEdgePolygonsJob*>(p);
    const TQORPolyMesh& mesh = *job->Mesh;
    const bool rescan = job->Found != nullptr;
    for (size_t e = firstEdge; e < endEdge; ++e) {
        if (rescan && (*job->Counts)[e] <= 2) continue;
        const TQORPolygonEdge& edge = mesh.Edges[e];
        const int* row = VertexRow(mesh, edge.V1);
        int32_t count = 0;
        for (int i = 1; i <= row[0]; ++i) {
            const int q = row[i];
            const TQORPolygon& poly = mesh.Polygons[q];
            const int n = CornerCount(poly);
            for (int k = 0; k < n; ++k)
                if (TopoVertex(mesh, poly.Points[k].V) == edge.V2) {
                    if (rescan)
                        (*job->Found)[size_t((*job->Offsets)[e] + count)] = q;
                    else if (count < 2)
                        (*job->FirstTwo)[2 * e + size_t(count)] = q;
                    ++count;
                    break;
                }
        }
        if (!rescan) (*job->Counts)[e] = count;
    }
}

}  // namespace

void TQORPolyMesh::BuildEdgePolygonsTable()
{
    if (EdgeCount <= 0) {
        EdgePolygons.Clean();
        return;
    }
    // The polygons of an edge: those around V1 with a corner at V2, in the
    // order of V1's row. Found into flat arrays, then replayed for the table's
    // two passes.
    const size_t edges = size_t(EdgeCount);
    std::vector<int32_t> counts(edges), firstTwo(2 * edges), offsets, found;
    TEdgePolygonsJob job{this, &counts, &firstTwo, nullptr, nullptr};
    RunTopologyBlocks(edges, 16384, EdgePolygonsBlock, &job);

    EdgePolygons.PrepareFirstPass(EdgeCount);
    bool crowded = false;   // an edge with more than two polygons
    for (size_t e = 0; e < edges; ++e) {
        for (int32_t c = 0; c < counts[e]; ++c) EdgePolygons.CountItem(int(e));
        crowded = crowded || counts[e] > 2;
    }
    if (crowded) {
        offsets.resize(edges);
        int32_t total = 0;
        for (size_t e = 0; e < edges; ++e) {
            offsets[e] = total;
            if (counts[e] > 2) total += counts[e];
        }
        found.resize(size_t(total));
        job.Offsets = &offsets;
        job.Found = &found;
        RunTopologyBlocks(edges, 16384, EdgePolygonsBlock, &job);
    }
    EdgePolygons.PrepareSecondPass();
    for (size_t e = 0; e < edges; ++e) {
        if (counts[e] <= 2) {
            for (int32_t c = 0; c < counts[e]; ++c) EdgePolygons.AddItem(int(e), firstTwo[2 * e + size_t(c)]);
        } else {
            for (int32_t c = 0; c < counts[e]; ++c) EdgePolygons.AddItem(int(e), found[size_t(offsets[e] + c)]);
        }
    }
    EdgePolygons.Finalize();
}

// ---------------------------------------------------------------------------
// [SECTION] Open edges and seams
// ---------------------------------------------------------------------------

namespace {

// The topology vertices before and after the first corner of the polygon at
// vertex; false when the polygon has no such corner or a neighbour names no
// vertex of the mesh (its counter does not exist).
bool CornerNeighbours(const TQORPolyMesh& mesh, int polygon, int vertex, int& prev, int& next)
{
    const TQORPolygon& poly = mesh.Polygons[polygon];
    const int n = CornerCount(poly);
    for (int c = 0; c < n; ++c) {
        if (TopoVertex(mesh, poly.Points[c].V) != vertex) continue;
        prev = TopoVertex(mesh, poly.Points[c == 0 ? n - 1 : c - 1].V);
        next = TopoVertex(mesh, poly.Points[c + 1 < n ? c + 1 : 0].V);
        return prev != -1 && next != -1;
    }
    return false;
}

}  // namespace

bool TQORPolyMesh::EnumeratePolyonPointNeighbors(int polygon, int vertex, int* counts)
{
    int prev = -1, next = -1;
    if (!CornerNeighbours(*this, polygon, vertex, prev, next)) return false;
    counts[prev] += 1;
    counts[next] += 1;
    return true;
}

bool TQORPolyMesh::CountPolyonPointNeighbors(int polygon, int vertex, int* counts)
{
    int prev = -1, next = -1;
    if (!CornerNeighbours(*this, polygon, vertex, prev, next)) return false;
    return counts[prev] > 1 && counts[next] > 1;
}

namespace {

uint32_t OpenAndSeamBits(const TQORPolyMesh& mesh, const TVertexStar& star, int v, std::vector<int32_t>& neighbours,
                         std::vector<int32_t>& sorted)
{
    if (star.Runs().empty()) return 0;
    // One walk over the corners of the vertex's polygons, each polygon as
    // often as the row names it, serves both bits.
    neighbours.clear();
    bool open = false, remembered = false, seam = false;
    int firstVt = -1;
    for (const TVertexStar::TRun& run : star.Runs()) {
        const int32_t* topo = star.Topo() + run.First;
        const TQORPolygonPoint* points = mesh.Polygons[run.Polygon].Points;
        const int m = run.Count;
        for (int32_t time = 0; time < run.Times; ++time) {
            bool cornerSeen = false;
            for (int k = 0; k < m; ++k) {
                if (topo[k] != v) continue;
                if (!cornerSeen) {   // the neighbours of the polygon's first corner at v
                    cornerSeen = true;
                    const int prev = topo[k == 0 ? m - 1 : k - 1];
                    const int next = topo[k + 1 < m ? k + 1 : 0];
                    if (prev != -1 && next != -1) {
                        neighbours.push_back(prev);
                        neighbours.push_back(next);
                    } else {
                        open = true;
                    }
                }
                const int vt = points[k].VT;
                if (!remembered) {
                    if (vt == -1) continue;
                    firstVt = vt;
                    remembered = true;
                } else if (vt != firstVt) {
                    seam = true;
                }
            }
            if (!cornerSeen) open = true;
        }
    }
    if (!open) {
        // A neighbour seen only once opens the vertex: in a sorted copy, a
        // value that differs from both sides of it.
        sorted.assign(neighbours.begin(), neighbours.end());
        std::sort(sorted.begin(), sorted.end());
        const size_t count = sorted.size();
        for (size_t i = 0; i < count && !open; ++i)
            open = (i == 0 || sorted[i - 1] != sorted[i]) && (i + 1 == count || sorted[i + 1] != sorted[i]);
    }
    return (open ? uint32_t(QORVertex_OpenEdge) : 0u) | (seam ? uint32_t(QORVertex_TextureSeam) : 0u);
}

struct TOpenEdgesJob {
    TQORPolyMesh* Mesh;
};

// The open-edge and seam bits of vertices first <= v < end; each vertex writes
// only its own flags, so blocks run side by side.
void OpenEdgesBlock(size_t firstVertex, size_t endVertex, void* p)
{
    TQORPolyMesh& mesh = *static_cast<TOpenEdgesJob*>(p)->Mesh;
    TVertexStar star;
    std::vector<int32_t> neighbours, sorted;   // kept across the block's vertices
    for (int v = int(firstVertex); v < int(endVertex); ++v) {
        star.Gather(mesh, v);
        uint32_t& flags = mesh.VertexInfo[v].Flags;
        flags = (flags & ~uint32_t(QORVertex_OpenEdge | QORVertex_TextureSeam)) |
                OpenAndSeamBits(mesh, star, v, neighbours, sorted);
    }
}

}  // namespace

void TQORPolyMesh::CalculateOpenEdges()
{
    if (vertexCount <= 0) return;
    TOpenEdgesJob job{this};
    RunTopologyBlocks(size_t(vertexCount), 8192, OpenEdgesBlock, &job);
}
