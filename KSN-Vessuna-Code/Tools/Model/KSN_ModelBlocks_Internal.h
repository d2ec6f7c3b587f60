// KSN_RunOnFreeSlots: a loop over an index range spread over the program's
// worker pool, for the passes of the subdivision and the polygon reduction.
// Only the slots that are free at the call take blocks, and the call returns
// once every block is done, without waiting for a slot thread that a busy
// machine has not yet given a processor: a pass runs a dozen such loops, and
// waiting for the slowest thread at each would cost more than the loop.
// Which thread runs a block is not fixed: job must write only its own
// block's results. Used by this folder only.
#pragma once

#include "QORThreads.h"

#include <algorithm>
#include <cstddef>

template <class Job>
void KSN_RunOnFreeSlots(size_t count, size_t block, Job& job)
{
    if (count == 0) return;
    // The pool's run counter holds at most 65,535 blocks.
    block = std::max({block, size_t(1), (count + 0xFFFE) / 0xFFFF});
    TThreadCruncher_Releaser releaser;
    if (ThreadCruncher && ThreadCruncher->GetSlotCount() > 1 && count > block &&
        ThreadCruncher->TryStartUsing(releaser)) {
        ThreadCruncher->ProcessBlocksOnFreeSlots(
            count, block, [](size_t first, size_t end, void* user) { (*static_cast<Job*>(user))(first, end); },
            &job);
        return;
    }
    job(size_t(0), count);
}
