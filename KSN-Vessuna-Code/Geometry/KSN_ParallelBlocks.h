// KSN_RunInBlocks: a loop over an index range spread over the program's
// worker pool in blocks handed out one at a time, for the bulk passes of the
// mesh builds; and the corner tables of a mesh built with it.
#pragma once

#include "QORLookupTable.h"
#include "QORThreads.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// Whether the program's pool can share work now (it exists, has more than
// one slot and nobody holds it); passes whose parallel form costs more work
// than their serial one take the serial one otherwise.
inline bool KSN_PoolCanShare()
{
    return ThreadCruncher && ThreadCruncher->GetSlotCount() > 1 && !ThreadCruncher->IsBusy() &&
           !ThreadCruncher->IsPoolThread();
}

// Runs job(first, end) over 0..count in blocks of block items on the pool when
// it is free; when the pool is missing, held elsewhere (never waited for) or
// the caller is one of its own jobs, the whole range runs on this thread in
// one call. Which thread runs a block is not fixed: job must write only its
// own block's results. With freeSlotsOnly only the slots free at the call
// take blocks and the call does not wait for a slot thread that a busy
// machine has not yet given a processor: a pass of a dozen short loops would
// otherwise wait for the slowest thread at each.
template <class Job>
void KSN_RunInBlocks(size_t count, size_t block, Job& job, bool freeSlotsOnly = false)
{
    if (count == 0) return;
    // The free-slot run's counter holds at most 65,535 blocks.
    if (freeSlotsOnly) block = std::max({block, size_t(1), (count + 0xFFFE) / 0xFFFF});
    TThreadCruncher_Releaser releaser;
    if (ThreadCruncher && ThreadCruncher->GetSlotCount() > 1 && count > block &&
        ThreadCruncher->TryStartUsing(releaser)) {
        const TQORBlockFunc run = [](size_t first, size_t end, void* user) { (*static_cast<Job*>(user))(first, end); };
        if (freeSlotsOnly)
            ThreadCruncher->ProcessBlocksOnFreeSlots(count, block, run, &job);
        else
            ThreadCruncher->ProcessBlocks(count, block, run, &job);
        return;
    }
    job(size_t(0), count);
}

// A vertex-to-polygon table (or a texture-vertex one) on the pool. Corners
// are counted and filed polygon block by polygon block, each row's next place
// taken with an atomic increment of its count, so a row comes out in whatever
// order the blocks ran; sorting each row then gives polygon order, which is
// the serial table's (a polygon with several corners at a vertex is named
// that many times in a row either way). forEachCorner(i, visit) calls visit(v) for the
// corners of polygon i whose vertex v is in the mesh (v < vertexCount), and
// is called from several threads at once.
template <class ForEachCorner>
void BuildVertexPolygonsOnPool(TQORLookupTable& table, int vertexCount, int polygonCount, ForEachCorner forEachCorner)
{
    constexpr size_t kVertexBlock = 16384, kPolygonBlock = 8192;
    const size_t vertices = size_t(vertexCount);
    // Passes over the pool wait for their slowest slot, so the cheap steps
    // (zeroing the counts, the blocks' totals) run here instead.
    std::vector<int32_t> counts(vertices, 0);
    auto count = [&](size_t first, size_t end) {
        for (size_t i = first; i < end; ++i)
            forEachCorner(int(i), [&](int v) {
                std::atomic_ref<int32_t>(counts[size_t(v)]).fetch_add(1, std::memory_order_relaxed);
            });
    };
    KSN_RunInBlocks(size_t(polygonCount), kPolygonBlock, count);

    // Rows are placed block by block from the blocks' running totals.
    const size_t blocks = (vertices + kVertexBlock - 1) / kVertexBlock;
    std::vector<int32_t> blockStart(blocks + 1, 0);
    for (size_t b = 0; b < blocks; ++b) {
        int32_t total = blockStart[b];
        for (size_t v = b * kVertexBlock, last = std::min(vertices, v + kVertexBlock); v < last; ++v) total += counts[v];
        blockStart[b + 1] = total;
    }
    table.PrepareRows(vertexCount, blockStart[blocks]);
    auto place = [&](size_t first, size_t end) {
        for (size_t b = first; b < end; ++b) {
            int32_t entry = blockStart[b];
            for (size_t v = b * kVertexBlock, last = std::min(vertices, v + kVertexBlock); v < last; ++v) {
                table.PlaceRow(int(v), entry);
                entry += counts[v];
            }
        }
    };
    KSN_RunInBlocks(blocks, 1, place);

    auto file = [&](size_t first, size_t end) {
        for (size_t i = first; i < end; ++i)
            forEachCorner(int(i), [&](int v) {
                int* row = table[v];
                row[1 + std::atomic_ref<int>(row[0]).fetch_add(1, std::memory_order_relaxed)] = int(i);
            });
    };
    KSN_RunInBlocks(size_t(polygonCount), kPolygonBlock, file);
    auto order = [&](size_t first, size_t end) {
        for (size_t v = first; v < end; ++v) {
            int* row = table[int(v)];
            if (!std::is_sorted(row + 1, row + 1 + row[0])) std::sort(row + 1, row + 1 + row[0]);
        }
    };
    KSN_RunInBlocks(vertices, kVertexBlock, order);
    table.Finalize();
}
