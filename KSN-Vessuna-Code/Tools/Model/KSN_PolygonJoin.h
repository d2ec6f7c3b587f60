// Polygon joining, vertex removal and the one corner-or-edge picker.
//
// A join never creates elements: the joined polygon takes the place of one of
// the polygons and the others are emptied (corner count 0), for the mesh's
// polygon clean-up at the end of the caller's edit. Removing a vertex takes
// it out of its polygons' corner lists; the vertex stays in the vertex array
// until unused vertices are swept. None of these opens an undo step or an
// edit bracket: the callers do (KSN_Modeler.h).
//
// Corner vertices are compared through the weld map while the mesh is welded
// (TQORPolyMesh::vGetPolyV). Polygon flags: 0x1 hidden, 0x2 the custom mark,
// 0x4 locked; vertex flags: 0x2 the vertex mark (the fan walk's visited
// mark), 0x80 the open-edge mark. A vertex is on the master side when its
// entry in the first active symmetry map is itself, on the partner side when
// its entry in the second is itself (without active maps: both).
//
// Every function refuses quietly: a join that cannot be built changes nothing
// and answers false or null. Main thread only, except GetJoinedCorners.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "QORMemory.h"
#include "QORPolyMesh.h"

class TKSN_Mesh;
class TKSN_Viewport;

// Every length the polygon reduction tool and the picker compute is raised
// to at least this (screen units); 0 at program start.
extern float PolyReductionMinimumEdgeLengthValue;

// The polygon that joining polygons a and b along the edge (va, vb) gives,
// into J (which the caller constructed, initialised and later releases).
// Works on copies without repeated vertices; answers false when a = b, when
// either has fewer than 3 corners, when the joined polygon would have fewer
// than 4, when an edge end is no corner of the copies, or when the result
// repeats a vertex or names one outside the mesh. Changes nothing in the mesh.
bool GetJoinedPolygon(TKSN_Mesh* mesh, TQORPolygon* J, int a, int b, int va, int vb);
// The corners GetJoinedPolygon would give J, into joined, and in from the
// polygon whose attributes J would take. Allocates nothing once joined and
// the calling thread's work lists have grown; safe on several threads at
// once while nobody changes the mesh.
// When a join succeeds and neither polygon repeats a vertex, its corners are
// a's from corner StartA on, then b's after corner AtB; plan tells where, so
// that the join itself can be made later without searching again (-1 in both
// otherwise).
struct TJoinPlan {
    int16_t StartA = -1, AtB = -1;
};
bool GetJoinedCorners(TKSN_Mesh* mesh, int a, int b, int va, int vb, std::vector<TQORPolygonPoint>& joined,
                      int& from, TJoinPlan* plan = nullptr);
// GetJoinedCorners' search over two polygons' effective corner vertices a
// and b, neither list repeating a vertex: true when the polygons join along
// (va, vb), with the plan's corners. va and vb come back in the order the
// search settled on (va is the shared end where A's run starts).
bool FindJoinOfDistinctCorners(const int* a, int nA, const int* b, int nB, int& va, int& vb, TJoinPlan& plan);
// Joins p2 into p1 along (va, vb): p1 becomes the joined polygon, p2 is
// emptied, and p1, p2 and every polygon of va's and vb's rows in the
// vertex-to-polygon table get the custom mark (the table is not rebuilt).
bool DoJoinPolygonsIfPossible(TKSN_Mesh* mesh, int p1, int p2, int va, int vb);
// DoJoinPolygonsIfPossible with the corners that GetJoinedCorners planned
// (StartA and AtB at least 0) for p1 and p2 as they still are: the same join,
// without the search. The caller guarantees that neither polygon has
// changed since the plan was made.
bool DoPlannedJoin(TKSN_Mesh* mesh, int p1, int p2, int va, int vb, TJoinPlan plan);
// One entry of a pass's sorted join list; P1 is -1 for one that cannot be joined.
struct TPassJoin {
    int32_t P1 = -1, P2 = -1, Va = -1, Vb = -1;
    TJoinPlan Plan;   // as GetJoinedCorners found it for P1 and P2 as they are now
};
// The work lists of DoPassJoins, kept by the caller from pass to pass.
struct TPassJoinWork {
    std::vector<uint8_t> Marks;   // per polygon; all 0 between calls
    std::vector<uint32_t> Chosen;
};
// The walk of a pass over its sorted join list, with the outcome of walking
// the entries in order and joining each joinable one whose polygons no
// earlier join has marked (DoPlannedJoin with a plan, else
// DoJoinPolygonsIfPossible), stopping before the entry that would follow the
// maxJoins-th join and before the last entry once something was joined.
// The caller guarantees that no entry's polygon carries the custom mark and
// that every entry with a P1 was joinable, its plan made, on the mesh as it
// is. Then each chosen join finds its polygons as they were and succeeds, so
// the joins are chosen from the marks alone while a second thread, when the
// pool has one free, makes them in the walk's order.
// Answers the number of joins; joined gets p1, p2 of each, in order.
int DoPassJoins(TKSN_Mesh* mesh, const TPassJoin* entries, int count, int64_t maxJoins, TPassJoinWork& work,
                std::vector<int>& joined);
// Storage for the reduction's work lists, which a resize leaves unwritten
// (TQORUninitAllocator) for the pool's blocks to write every element that is
// read. The lists are first touched by those blocks rather
// than zeroed on the calling thread (67 MB of candidates for the 2M edges of
// a 1.4M-triangle mesh). They come from the C heap on small pages, not
// through the program's allocator, which asks for huge pages from 4 MB on:
// a machine short of free huge pages compacts memory at each one's first
// touch, 10-25 ms per 2 MB, which made the key lists of the first pass's sort
// take 0.35 s to fault in; these lists are filled once and mostly read in
// sequence, so they gain little from huge pages.
template <class T>
struct TScratchAllocator : TQORUninitAllocator<T> {
    template <class U>
    struct rebind {
        using other = TScratchAllocator<U>;
    };
    TScratchAllocator() = default;
    template <class U>
    TScratchAllocator(const TScratchAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        void* block = std::malloc(std::max<size_t>(n * sizeof(T), 1));
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t) noexcept { std::free(block); }
};
template <class T>
using TScratchList = std::vector<T, TScratchAllocator<T>>;

// The work lists of UpdateVertexPolygonsAfterJoins, kept by the caller from
// one call to the next so that a run's passes reuse their memory.
struct TVertexPolygonsUpdate {
    TScratchList<uint8_t> Changed;      // per polygon; all 0 between calls
    TScratchList<uint64_t> Kept;        // bit set of polygons; all 0 between calls
    TScratchList<uint64_t> Rows;        // bit set of vertices
    TScratchList<int> Entries;
    std::vector<int> BlockStart;
    TScratchList<int> Counts, Place;    // per vertex; Counts all 0 between calls
};
// After joins made by DoJoinPolygonsIfPossible since the vertex-to-polygon
// table last described the mesh, brings the table to what BuildVertexPolygons
// would make of the mesh now: a join only moves the other polygon's corners
// into the kept one, so only the rows of the kept polygons' vertices change,
// and each of them gets no longer. changed names the polygons on both sides
// of every such join (repeats allowed). A welded mesh, a table of another
// size or a row that would grow get the full build instead.
void UpdateVertexPolygonsAfterJoins(TKSN_Mesh* mesh, const std::vector<int>& changed, TVertexPolygonsUpdate& work);
// The edge (va, vb) when its two polygons, both visible, unlocked and wholly
// on the requested side, join; J holds the joined polygon. Null otherwise.
TQORPolygonEdge* GetJoinedPolygonAtEdge(TKSN_Mesh* mesh, int va, int vb, TQORPolygon* J, bool partnerSide);
// The polygon replacing the closed fan around v: the ring of v's neighbours
// in the fan's winding, v left out. False for an open fan, a ring of 3 or
// fewer, a corner off the requested side, or a walk that does not come back
// within as many steps as v has polygons. Leaves the ring vertices marked.
bool GetJoinedPolygonAttachedToVertex(TKSN_Mesh* mesh, int v, TQORPolygon* J, bool partnerSide);
// The fan of v (and, with an active second map, of v's partner) into one polygon.
void JoinAllPolygonsAttachedToVertex(TKSN_Mesh* mesh, int v);
// v leaves every polygon of its row that keeps more than 2 corners without
// it; its row count becomes 0.
void RemoveVertexFromAllPolygon(TKSN_Mesh* mesh, int v);
// Removes from the marked, visible, unlocked polygons every corner vertex
// used by at most two polygons whose removal leaves each of its polygons at
// least 3 corners (open-edge vertices stay when asked).
void RemoveRedundantVerticesFromCustomFlaggedPolygons(TKSN_Mesh* mesh, bool preserveOpenEdges);
// The same for a mesh edited symmetrically: only the polygons on the master
// side are walked, and every vertex they lose takes its mirror image with it.
// Which corner goes first decides which of two neighbours stays (the second
// would leave a polygon under 3 corners), and the partner side's corners run
// the other way round, so walks of their own would not leave a mirrored mesh
// mirrored.
void RemoveRedundantVerticesFromCustomFlaggedPolygonsMirrored(TKSN_Mesh* mesh, bool preserveOpenEdges);
// The same with only va and vb as candidates.
void RemoveRedundantVerticesFromCustomFlaggedPolygonsEdgeOnly(TKSN_Mesh* mesh, int va, int vb,
                                                              bool preserveOpenEdges);

// While one lives on a thread, the removals above keep their working arrays
// (several bytes per polygon and vertex) from call to call there, as a loop
// of passes over a large mesh would otherwise fault fresh pages in each time;
// the last one to go frees them.
class TKeepRedundantVertexScratch {
public:
    TKeepRedundantVertexScratch();
    ~TKeepRedundantVertexScratch();
    TKeepRedundantVertexScratch(const TKeepRedundantVertexScratch&) = delete;
    TKeepRedundantVertexScratch& operator=(const TKeepRedundantVertexScratch&) = delete;
};

// A click on a vertex or an edge of the polygon reduction tool.
void ReduceSingleVertex(TKSN_Mesh* mesh, int v, bool simplify, bool preserveOpenEdges);
void ReduceSingleEdge(TKSN_Mesh* mesh, int va, int vb, bool simplify, bool preserveOpenEdges);

// The corner or edge of the polygon nearest the pointer (x, y in the
// viewport's normalised coordinates, -1..1), hidden and locked corners left
// out. An edge answers A, B (its vertices in corner order) and their screen
// points with depth 0; a vertex answers A (B = -1) and its screen x, y and
// depth in positionA. The edge wins when edgeOnly is set, or when vertexOnly
// is not and the nearest corner lies at least max(a quarter of the nearest
// edge's screen length, two pixels) away. Without a usable edge a usable
// vertex is the answer; with neither A = B = -1 (positions (-2, -2, -2)).
void GetClosestEdgeOrVertexFromViewport(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int polygon, float x, float y,
                                        int& A, int& B, float* positionA, float* positionB, bool vertexOnly,
                                        bool edgeOnly);
