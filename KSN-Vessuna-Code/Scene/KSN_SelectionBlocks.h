// Splitting the selection refresh of a large mesh over the worker pool.
//
// Every job here writes only the items of its own block (and its own slot of
// a per-block result array), so the outcome does not depend on how the blocks
// are scheduled. Small meshes, a busy pool and calls from inside a pool job
// run the whole range on the calling thread instead of waiting.
#pragma once

#include "QORThreads.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TQORPolyMesh;

namespace ksn_selection_blocks {

// Below this many items the pool costs more than it saves.
constexpr size_t kParallelMinimum = 32768;
// Items per block: small enough for an even spread, large enough that the
// hand-out counter is not touched often.
constexpr size_t kBlockSize = 8192;

// The number of blocks ForBlocks splits count items into.
inline size_t BlockCount(size_t count) { return count == 0 ? 0 : (count + kBlockSize - 1) / kBlockSize; }

// Calls body(block, first, end) for every block of blockSize items of
// 0..count (the last one shorter); on the pool when parallel is set and the
// pool is free, else in block order on the calling thread. The blocks go to
// the slots free at the call and the caller: these passes last a millisecond
// or two, less than a busy machine may take to give a waiting slot thread a
// processor, so the call does not wait for a slot that has not begun.
template <class TBody>
void ForBlocksOf(size_t count, size_t blockSize, bool parallel, TBody&& body)
{
    if (count == 0) return;
    struct TJob {
        TBody& Body;
        size_t BlockSize;
    } job{body, blockSize < 1 ? 1 : blockSize};
    auto run = [](size_t first, size_t end, void* user) {
        TJob& j = *static_cast<TJob*>(user);
        for (size_t b = first / j.BlockSize; b * j.BlockSize < end; ++b) {
            const size_t from = b * j.BlockSize;
            const size_t to = from + j.BlockSize < end ? from + j.BlockSize : end;
            j.Body(b, from, to);
        }
    };
    if (parallel && count > job.BlockSize) {
        if (!ThreadCruncher) ThreadCruncher_Initialize();
        if (ThreadCruncher && ThreadCruncher->GetSlotCount() > 1 && !ThreadCruncher->IsPoolThread()) {
            TThreadCruncher_Releaser releaser;
            if (ThreadCruncher->TryStartUsing(releaser)) {
                ThreadCruncher->ProcessBlocksOnFreeSlots(count, job.BlockSize, run, &job);
                return;
            }
        }
    }
    run(0, count, &job);
}

// ForBlocksOf with blocks of kBlockSize items, on the pool from kParallelMinimum items.
template <class TBody>
void ForBlocks(size_t count, TBody&& body)
{
    ForBlocksOf(count, kBlockSize, count >= kParallelMinimum, body);
}

// Corner marks of a polygon, as the selected lists read them.
constexpr uint8_t kCornerStrong = 1;    // a corner weighs more than the strong threshold
constexpr uint8_t kCornerSelected = 2;  // a corner carries weight, or the polygon has no corners
constexpr float kCornerStrongWeight = 0.0499f;   // above it a corner is strong
constexpr float kCornerSelectedWeight = 1e-30f;  // at or above it a corner carries weight

// The quads of one mesh whose four corners were all usable (valid, neither
// hidden nor locked) when a grow or shrink of vertex type last read them, so
// that the refresh that follows finds their corners here (4 a polygon, −1
// first for any other polygon) instead of in the corner arrays.
// A grow leaves it on its own thread; the refresh takes it when it was left
// for the same mesh, records and counts, and it holds for that one refresh:
// grow and refresh follow each other inside one command, with no edit of the
// topology between them. Each corner is kept as the byte offset of its
// vertex record, so that reading it takes no index arithmetic.
struct TUsableQuads {
    const TQORPolyMesh* Mesh = nullptr;
    const void* Polygons = nullptr;
    const void* Vertices = nullptr;
    int PolygonCount = 0;
    int VertexCount = 0;
    bool Ready = false;
    std::vector<int32_t> Corners;
};

// This thread's table (kept from call to call: fresh memory would cost a page
// fault every 4 KB of it).
TUsableQuads& UsableQuadsOfThisThread();

// The corners of the table left for mesh as it now stands, or null; either
// way the table is spent.
const int32_t* TakeUsableQuads(const TQORPolyMesh& mesh);

// Whether the folds of grow and shrink in vertex type and the refresh after
// them may take eight items at a time with AVX2 where the processor has it
// (default on); tests compare both ways.
void AllowAvx2(bool allow);

// Gives every polygon the smallest weight of its usable corners (the vertex to
// polygon conversion). With marks, also clears clearFlags in every polygon's
// flags and fills marks[p] for every polygon, locked and hidden ones too,
// reading each corner's weight through sourceMap when given: the same walk
// serves the selected lists, so the polygons are read once.
// With weighted, also sets weighted[p] to whether polygon p's new weight is
// above 1e-30 (the octree's selected rule), so that the leaves can be marked
// from one byte per polygon instead of the polygon records.
// With uniformWeight (only without marks), the caller vouches that every
// vertex weighs *uniformWeight and none is hidden or locked: a polygon then
// takes that weight as soon as one corner names a vertex, and the vertex
// records are not read (the weld map, which would need them, ignores it).
// With usableQuads (from TakeUsableQuads; used only without marks, weld map
// or uniform weight), a quad the table covers takes its corners from there.
void ConvertVerticesToPolygons(TQORPolyMesh& mesh, uint8_t* marks, const int32_t* sourceMap, uint32_t clearFlags,
                               uint8_t* weighted = nullptr, const float* uniformWeight = nullptr,
                               const int32_t* usableQuads = nullptr);

}  // namespace ksn_selection_blocks
