// Applying a finished touch-up stroke to the maps: the state of a map pass
// and the knobs tests and benchmarks turn.
//
// A map pass (TKSN_TouchupBrush::ApplyPaint_PaintPolygons) runs on the worker
// pool in two phases: first the pre-stroke copies of the map and its mask and
// the clearing of the coverage bytes, over the hit-grid cells (and the undo
// rectangles' extra line) of the listed polygons' UV boxes widened by 3
// texels only; then the scan, in bands of rows cut by work (never by thread
// count). A band is one thread's: it scans every triangle meeting its rows,
// over those rows only, in the one-thread order (polygons from the list's
// end, fan order), so the bytes equal a one-thread run for any thread count.
// Where every kernel reads the copies at its own texel, a band copies the
// rows its triangles meet itself, right before it scans them (no other band
// reads them, and the bytes are still in cache), and the first phase copies
// only the rows no scanned triangle meets.
// The painted polygons are recorded afterwards on the calling thread, in that
// order: hit grid, painted boxes, resolved-map invalidation, flags, octree
// marks, then the overlap marks.
//
// The coverage bytes a pass leaves depend on its geometry alone (a texel's
// byte is the largest any triangle stores there), and where no edge band
// runs they decide nothing about the map. So a later map of a stroke on the
// same geometry keeps them, and the first map of a stroke on the geometry
// of the last stroke copies them from a kept snapshot; either pass scans
// only the triangles whose overlay reach holds a painted pixel (the others
// would paint nothing and store the same bytes again), and, where every
// kernel reads the copies at its own texel, copies only those triangles'
// cells.
//
// The polygons' corner records, triangles and copy rectangles follow from
// the mesh, the view and the brush alone; a stroke whose mesh and view
// still compare equal, bit for bit, to what the last stroke's records were
// made from keeps them and redoes only what its overlay decides.
#pragma once

#include "QORNewStaticList.h"

#include <cstdint>
#include <vector>

class TThreadCruncher;
class TKSN_DepthBuffer;
class TKSN_MeshRoot;

// With the "Per Vertex Symmetry" option on a mesh whose symmetry maps are
// active, painting takes a mirror-side vertex at its partner's position: its
// polygon lies under the brush where the partner polygon does and takes the
// same paint. The map that gives each vertex's position index, or null
// (every vertex its own).
const int32_t* KSN_PaintPositionPartners(const TKSN_MeshRoot* mesh);
// Under symmetry the smart-culling marks are made on the side under the
// brush, so a mirror-side vertex reads its partner's mark and weight whether
// it is painted at its partner's position or at its own folded one. The map
// of those partners, or null (every vertex its own).
const int32_t* KSN_SmartCullingPartners(const TKSN_MeshRoot* mesh);
// Vertex v's position index through partners (v itself without a partner).
inline int KSN_PaintPositionIndex(const int32_t* partners, int v, int vertexCount)
{
    const int p = partners && v >= 0 && v < vertexCount ? partners[v] : v;
    return p >= 0 && p < vertexCount ? p : v;
}

// The pre-stroke copies of the map being painted, at its width (3 bytes a
// texel, and 1 for the mask), sized for the largest map of the mesh; only
// the pass's region is current. Kept from stroke to stroke while the size
// they are needed at stays the same (each pass copies its region first).
extern unsigned char* PaintSourcePixels;
extern unsigned char* PaintSourceMask;
extern int32_t PaintSourceWidth, PaintSourceHeight;   // the size they were allocated for
extern bool PaintSourceMaskValid;                     // the current map has a mask copy
extern bool PaintedPolygonsOverlapsInTextureSpace;
extern int32_t PaintPolygonListIterator;
// IDs of the map sources the current stroke paints (a map bound twice twice).
extern TQORNewStaticList<unsigned int> MapsAffectedByBrushStroke;

// The application's coverage buffer (its paint depth buffer, one byte a
// texel); null without an application.
TKSN_DepthBuffer* KSN_PaintCoverageBuffer();

// Frees what strokes keep for the next one: the pre-stroke copies and the
// pass storage (corner records, geometry, coverage snapshot, run logs). The
// next stroke makes them again. Called by the application's temporary-memory
// clean (through PaintGridClean) when a project is loaded or saved, maps are
// resized and the application ends; not while a stroke is being applied.
void KSN_TouchupReleaseStrokeStorage();

void GetAllMapsAffectedByBrushStroke();
void ResetTimerForAllMapsAffectedByBrushStroke();

struct TKSN_TouchupApplyOptions {
    TThreadCruncher* Pool = nullptr;   // null: the program's pool
    bool WholeMaps = false;            // copy and clear whole maps instead of the stroke's region
    // Off: every map of a stroke clears its coverage bytes and scans every
    // triangle in bands cut by texel span, the plain rule the faster ways
    // below are checked against. On: a map after one whose pass ran on the
    // same geometry keeps the coverage bytes, where they decide nothing,
    // and scans only the triangles under painted overlay; and the bands are
    // cut by the work the overlay makes.
    bool SkipBlankTriangles = true;
    // Off: every stroke makes its corner records and geometry again, the
    // plain rule. On: a stroke whose mesh and view are still those the last
    // stroke's records were made from (compared bit for bit) keeps them.
    bool KeepCornersBetweenStrokes = true;
    // Off: the flagging makes the affected list, and each map its polygon
    // list, in one walk, asking each polygon's material in turn, the plain
    // rule. On: the flagging, where only the per-polygon tests apply, and a
    // map whose polygons all have their corner records, make them in blocks
    // on the pool.
    bool ListsInBlocks = true;
    // Off: the copy phase copies the whole region before any band scans, the
    // plain rule. On: where every kernel reads the copies at its own texel,
    // each band copies the rows its triangles meet right before it scans
    // them (the bytes are still in cache), and the copy phase the rest.
    bool FuseCopiesWithScan = true;
    // Off: a band cut by the overlay's work ends on the row where it first
    // holds its share. On: near its share, after the row the fewest
    // triangles cross (a triangle meeting two bands is set up in each).
    bool CutAtFewestCrossings = true;
    // Off: each painted polygon is recorded on its own, in the pass's order
    // (hit grid, boxes, the map's stale blocks), the plain rule. On: the
    // painted polygons' boxes and cells are worked out in blocks on the
    // pool and folded in block order.
    bool RecordInBlocks = true;
    // Off: every map of a stroke finds its runs of inside texels and their
    // weights itself, the plain rule. On: the first map of a stroke keeps
    // them per band, and a later map over the same triangles, band and
    // overlay (compared bit for bit) takes them from there.
    bool ReplayRunsAcrossMaps = true;
};
extern TKSN_TouchupApplyOptions TouchupApplyOptions;

// Seconds the last map pass spent in each step (main thread clock).
struct TKSN_TouchupPassTimes {
    double Prepare = 0, Copies = 0, Scan = 0, Record = 0, Undo = 0;
    // Prepare's parts: the stroke's set-up and flagging, and per map the
    // polygon list with its corners, the triangles and bands, the copy cells.
    double Flagging = 0, PolygonList = 0, Bands = 0, CopyCells = 0;
    int64_t CopiedTexels = 0;   // texels the copy phase covered
    int64_t BandCopiedTexels = 0;   // of those, the ones the bands copied right before their scan
    int64_t ScannedTriangles = 0;   // triangle visits of the scan phase (a triangle once per band it meets)
    int64_t ReplayedTriangles = 0;  // of those, the ones that replayed an earlier map's runs
    int BandCount = 0;
};
extern TKSN_TouchupPassTimes TouchupPassTimes;
