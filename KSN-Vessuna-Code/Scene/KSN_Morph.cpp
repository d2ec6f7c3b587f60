// Morph targets: construction, access, paging, editing and key frames.
// The "morph" text block lives in KSN_Morph_Io.cpp.
//
// Index: [SECTION] Construction · Fetch-back and paging · Access to deltas ·
//        Editing · Key frames
#include "KSN_Morph.h"

#include "OS.h"
#include "QOREvents.h"
#include "QORMemory.h"
#include "QORThreads.h"
#include "QORVirtualMemory.h"

#include <algorithm>
#include <cstring>


namespace {

constexpr int32_t CommandRefreshInterface = 439;

// Bytes of count triples (12 per vertex) and of count records (16 each).
size_t TripleBytes(int64_t count) { return count > 0 ? size_t(count) * 3 * sizeof(float) : 0; }
// Both helpers take a 64-bit count and multiply as size_t. 200 million vertices at 12 bytes need
// 2,400,000,000 bytes, which a 32-bit int could not hold. A zero or negative count gives 0.
size_t RecordBytes(int64_t count) { return count > 0 ? size_t(count) * sizeof(TKSN_MorphDelta) : 0; }

} // namespace

// [SECTION] Construction

TKSN_Morph::TKSN_Morph(int vertexCount, unsigned owner)
    : ownerID(owner), vcount(std::max(vertexCount, 0))
{
    RegisterForLookup();
    if (vcount > 0) {
        // Zeroed by the system: a morph that is never moved costs no memory.
        vertices = static_cast<float*>(QORallocZeroed(TripleBytes(vcount)));
        if (!vertices)
            QORFatalError("vertices == NULL in TKSN_Morph::Clear()");
    }
}

TKSN_Morph::~TKSN_Morph()
{
    // Releases the arrays in whichever place they are, memory or the virtual-memory store, without
    // fetching them back first.
    FreeArrays();
    // The head owns its key frames; walk the chain instead of recursing so a
    // long animation cannot exhaust the stack.
    TKSN_Morph* frame = nextKeyFrame;
    nextKeyFrame = nullptr;
    while (frame) {
        TKSN_Morph* next = frame->nextKeyFrame;
        // The frame's own destructor runs the same loop. With its link cleared it finds nothing to
        // walk, so this loop stays the one place that deletes the chain.
        frame->nextKeyFrame = nullptr;
        delete frame;
        frame = next;
    }
}

uint64_t TKSN_Morph::GetApproximateSize()
{
    // Paging changes neither the counts nor Compressed, so the size is also right for a paged-out
    // morph: 1000 vertices give 12000 bytes, 50 records give 800.
    return Compressed ? RecordBytes(DeltaCount) : TripleBytes(vcount);
}

// Clear, Add, Copy and SetVCount do not call this themselves; whoever edits the deltas has to
// report the change.
void TKSN_Morph::OnChanged()
{
    changed = true;
    weldingUpToDate = false;
}

// Leaves vcount, DeltaCount and Compressed as they were. A caller that goes on using the morph
// must bring them back in line with the arrays, as InitializeCompressed does.
void TKSN_Morph::FreeArrays()
{
    QORVirtualMemory_Delete(sparseBlockID);
    QORVirtualMemory_Delete(denseBlockID);
    sparseBlockID = 0;
    denseBlockID = 0;
    QORfree(deltas);
    QORfree(vertices);
    deltas = nullptr;
    vertices = nullptr;
}

void TKSN_Morph::ReplaceWithZeros(int count)
{
    QORfree(vertices);
    vertices = nullptr;
    if (count > 0) {
        vertices = static_cast<float*>(QORallocZeroed(TripleBytes(count)));
    }
}

// [SECTION] Fetch-back and paging

void HANDLE_MORPH_NOT_IN_USE_WHEN_IT_SHOULD_BE(TKSN_Morph* morph, const char* label)
{
    if (morph)
        morph->FetchBack(label);
}

void TKSN_Morph::FetchBack(const char* label)
{
    if (sparseBlockID == 0 && denseBlockID == 0)
        return;
    unsigned long size = 0;
    if (sparseBlockID != 0) {
        void* block = nullptr;
        QORVirtualMemory_Pop(&block, &size, &sparseBlockID);
        deltas = static_cast<TKSN_MorphDelta*>(block);
    }
    if (denseBlockID != 0) {
        void* block = nullptr;
        QORVirtualMemory_Pop(&block, &size, &denseBlockID);
        vertices = static_cast<float*>(block);
    }
    // Pop receives the address of the ID, and an ID that is still non-zero here is taken as a
    // failed fetch.
    if (sparseBlockID != 0 || denseBlockID != 0)
        QORThrowException("Error retreiving morph data in %s", label ? label : "");
}

// Acts rather than asks: it brings paged-out arrays back into memory. The label is not passed on,
// so an error names this method instead of the caller.
void TKSN_Morph::IsInUse(const char* /*label*/)
{
    FetchBack("TKSN_Morph::IsInUse()");
}

void TKSN_Morph::NotInUse(const char* label)
{
    if (!keepInMemory)
        StoreInVirtualMemory(label);
}

// Does not look at keepInMemory. That test sits in NotInUse, so a direct call pages out a locked
// morph too.
void TKSN_Morph::StoreInVirtualMemory(const char* label)
{
    OS.DebugMessage("Storing the morph %s in VM at location %s", GetName(), label ? label : "");
    if (deltas && sparseBlockID == 0) {
        void* block = deltas;
        // The stored size is computed from DeltaCount, just as the dense one is from vcount, so
        // the counts must match the arrays before paging. Push may change the pointer through
        // block, which is why the member is assigned from it afterwards.
        QORVirtualMemory_Push(&block, RecordBytes(DeltaCount), &sparseBlockID);
        deltas = static_cast<TKSN_MorphDelta*>(block);
    }
    if (vertices && denseBlockID == 0) {
        void* block = vertices;
        QORVirtualMemory_Push(&block, TripleBytes(vcount), &denseBlockID);
        vertices = static_cast<float*>(block);
    }
}

// [SECTION] Access to deltas

float* TKSN_Morph::GetVertex(int index)
{
    FetchBack("TKSN_Morph::GetVertex(int i)");
    if (Compressed)
        Expand();
    if (!vertices) {
        Expand();
        if (!vertices)
            QORThrowException("vertices == NULL in *TKSN_Morph::GetVertex(int i)");
    }
    // Vertex 5 starts at float 15. The address points into the live array and goes stale when the
    // morph is resized, paged out or freed. The 64-bit product keeps large indices from
    // overflowing.
    return vertices + 3 * int64_t(index);
}

float* TKSN_Morph::GetPointerToExpandedArray()
{
    if (vcount <= 0)
        return nullptr;
    if (IsPagedOut())
        QORThrowException("TKSN_Morph::GetPointerToExpandedArray()");
    if (Compressed)
        Expand();
    return vertices;
}

TKSN_MorphDelta* TKSN_Morph::GetDelta(int index)
{
    FetchBack("TKSN_Morph::GetDelta(int i)");
    if (!deltas || index < 0 || index >= DeltaCount)
        return nullptr;
    return deltas + index;
}

bool TKSN_Morph::GetFirstDelta(int* vertex, float** delta)
{
    FetchBack("TKSN_Morph::GetFirstDelta()");
    if (vcount <= 0)
        return false;
    iterationCursor = 0;
    // A compressed morph with no records falls through to the dense test, finds no array there
    // either and returns false. Record indices are handed out unchecked, so the caller has to test
    // them, as Add and Copy do with RecordInRange.
    if (deltas && DeltaCount > 0) {
        *vertex = deltas[0].Index;
        *delta = deltas[0].Delta;
        return true;
    }
    if (vertices) {
        *vertex = 0;
        *delta = vertices;
        return true;
    }
    return false;
}

// Continues from the cursor that GetFirstDelta reset and does not fetch back. The morph must stay
// in memory and in the same form between the calls; with both pointers null the iteration would
// simply end.
bool TKSN_Morph::GetNextDelta(int* vertex, float** delta)
{
    if (vcount <= 0)
        return false;
    ++iterationCursor;
    if (deltas && DeltaCount > 0) {
        if (iterationCursor >= DeltaCount)
            return false;
        *vertex = deltas[iterationCursor].Index;
        *delta = deltas[iterationCursor].Delta;
        return true;
    }
    if (vertices) {
        if (iterationCursor >= vcount)
            return false;
        *vertex = iterationCursor;
        *delta = vertices + 3 * int64_t(iterationCursor);
        return true;
    }
    return false;
}

bool TKSN_Morph::RecordInRange(int vertex, int& skipped) const
{
    if (vertex >= 0 && vertex < vcount)
        return true;
    ++skipped;
    return false;
}

void TKSN_Morph::WarnSkippedRecords(int skipped) const
{
    if (skipped > 0)
        OS.WarningMessage("The morph %s holds %d delta(s) for vertices outside 0 ... %d; they were skipped.",
                          GetName(), skipped, vcount - 1);
}

// [SECTION] Editing

void TKSN_Morph::Expand()
{
    // Must come before the null check below: a paged-out list also has a null pointer with a
    // DeltaCount above 0.
    FetchBack("TKSN_Morph::Expand()");
    if (!Compressed)
        return;
    if (!deltas && DeltaCount > 0)
        QORFatalError("Deltas == NULL in TKSN_Morph::Expand()");
    // Vertices that no record names keep these zeros. With vcount 4 and records for vertices 2 and
    // 7, vertex 2 gets its delta, 7 is skipped and counted, and 0, 1 and 3 stay at zero.
    ReplaceWithZeros(vcount);
    // Records in list order: a later record for the same vertex wins.
    int skipped = 0;
    for (int r = 0; r < DeltaCount; ++r) {
        const TKSN_MorphDelta& record = deltas[r];
        // This test also protects the empty morph: with vcount 0 no index passes, so the null
        // dense array is not touched.
        if (!RecordInRange(record.Index, skipped))
            continue;
        std::memcpy(vertices + 3 * int64_t(record.Index), record.Delta, sizeof record.Delta);
    }
    WarnSkippedRecords(skipped);
    QORfree(deltas);
    deltas = nullptr;
    DeltaCount = 0;
    Compressed = false;
}

void TKSN_Morph::Compress()
{
    FetchBack("TKSN_Morph::Compress()");
    if (!Compressed)
        DeltaCount = 0;
}

void TKSN_Morph::Clear()
{
    // Has to be read first, because Expand resets the flag.
    const bool wasCompressed = Compressed;
    Expand();
    if (vcount == 0)
        return;
    if (!vertices)
        QORFatalError("vertices == NULL in TKSN_Morph::Clear()");
    memset_Multithread(vertices, 0, TripleBytes(vcount));
    if (wasCompressed)
        Compress();
}

void TKSN_Morph::Add(TKSN_Morph* other)
{
    if (!other)
        return;
    // Runs before the vertex counts are compared, so this morph comes out expanded even when the
    // other one is then rejected.
    Expand();
    if (vcount == 0)
        return;
    if (vcount != other->vcount) {
        OS.DebugMessage("vcount != m->vcount in  TKSN_Morph::Add() (%d, %d)", vcount, other->vcount);
        return;
    }
    if (!vertices) {
        Expand();
        if (!vertices)
            QORThrowException("vertices == NULL in TKSN_Morph::Add()");
    }
    int vertex = 0;
    float* delta = nullptr;
    int skipped = 0;
    // A compressed source is read from its records and stays compressed. Adding a morph to itself
    // doubles its deltas: it is already expanded here, and the loop visits each vertex once.
    for (bool more = other->GetFirstDelta(&vertex, &delta); more; more = other->GetNextDelta(&vertex, &delta)) {
        if (!RecordInRange(vertex, skipped))
            continue;
        float* target = vertices + 3 * int64_t(vertex);
        target[0] += delta[0];
        target[1] += delta[1];
        target[2] += delta[2];
    }
    // Called on the other morph so that the warning names the one holding the bad records. Its
    // range is the same, since the counts were found equal above.
    other->WarnSkippedRecords(skipped);
}

void TKSN_Morph::Copy(TKSN_Morph* source)
{
    // Zeroing first would wipe the very deltas a self-copy is meant to keep.
    if (!source || source == this)
        return;
    const bool wasCompressed = Compressed;
    Expand();
    if (vcount != source->vcount)
        SetVCount(source->vcount);
    if (vcount > 0) {
        if (!vertices)
            QORFatalError("vertices == NULL in TKSN_Morph::Copy()");
        // A compressed source delivers just the vertices it lists, so old deltas of this morph
        // would survive at the others without the zeroing.
        memset_Multithread(vertices, 0, TripleBytes(vcount));
        // Assigned rather than added: 0 + (-0) is +0, and undo gives back a
        // copied morph bit for bit.
        int vertex = 0;
        float* delta = nullptr;
        int skipped = 0;
        for (bool more = source->GetFirstDelta(&vertex, &delta); more; more = source->GetNextDelta(&vertex, &delta)) {
            if (!RecordInRange(vertex, skipped))
                continue;
            std::memcpy(vertices + 3 * int64_t(vertex), delta, 3 * sizeof(float));
        }
        source->WarnSkippedRecords(skipped);
    }
    reservedValue = int32_t(source->GetID());
    if (wasCompressed)
        Compress();
}

void TKSN_Morph::SetVCount(int count)
{
    count = std::max(count, 0);
    if (count == vcount)
        return;
    const bool wasCompressed = Compressed;
    // Has to happen while vcount still has its old value, because Expand checks the records
    // against it and sizes the dense array by it.
    if (Compressed)
        Expand();
    FetchBack("TKSN_Morph::GetVertex(int i)");
    if (!vertices && vcount > 0) {
        Expand();
        if (!vertices)
            QORThrowException("vertices == NULL in *TKSN_Morph::GetVertex(int i)");
    }
    float* fresh = nullptr;
    if (count > 0) {
        fresh = static_cast<float*>(QORalloc(TripleBytes(count)));
        // Going from 100 to 150 vertices copies 100 triples and zeroes 50; going from 100 to 60
        // copies 60 and zeroes none. From an empty morph keep is 0, and the null source array is
        // not read.
        const int keep = std::min(vcount, count);
        if (keep > 0)
            memcpy_Multithread(fresh, vertices, TripleBytes(keep));
        if (count > keep)
            memset_Multithread(fresh + 3 * int64_t(keep), 0, TripleBytes(count - keep));
    }
    QORfree(vertices);
    vertices = fresh;
    vcount = count;
    if (wasCompressed)
        Compress();
}

void TKSN_Morph::InitializeCompressed(int count)
{
    count = std::max(count, 0);
    FreeArrays();
    if (count > 0) {
        deltas = static_cast<TKSN_MorphDelta*>(QORalloc(RecordBytes(count)));
        // A zeroed record names vertex 0 with a zero delta. One left unfilled at the end would
        // overwrite the real delta of vertex 0 in Expand, so surplus records should be cut off
        // with TruncateDeltaCount.
        std::memset(deltas, 0, RecordBytes(count));
    }
    DeltaCount = count;
    Compressed = true;
}

void TKSN_Morph::TruncateDeltaCount(int count)
{
    count = std::max(count, 0);
    // An expanded morph has DeltaCount 0 and leaves here whatever the count.
    if (count >= DeltaCount)
        return;
    FetchBack("TKSN_Morph::TruncateDeltaCount()");
    if (count == 0) {
        QORfree(deltas);
        deltas = nullptr;
    } else if (deltas) {
        // Not QORrealloc: its 32-bit sizes would cut a list of more than 4 GB.
        auto* kept = static_cast<TKSN_MorphDelta*>(QORalloc(RecordBytes(count)));
        std::memcpy(kept, deltas, RecordBytes(count));
        QORfree(deltas);
        deltas = kept;
    }
    // Compressed stays set even when the count drops to 0; such a morph expands to zeros.
    DeltaCount = count;
}

// [SECTION] Key frames

TKSN_Morph* TKSN_Morph::GetCurrentFrameForDeforming(int time, bool create)
{
    if (time == keyFrameTime)
        return this;
    // The head stays first: an earlier frame has nowhere to go.
    if (time < keyFrameTime)
        return nullptr;
    TKSN_Morph* before = this;
    TKSN_Morph* frame = nextKeyFrame;
    // Stops at the first frame that is not earlier than time, with before on the last earlier one.
    // With frames at 0, 10 and 30, time 20 leaves before at 10 and frame at 30, so a new frame
    // goes between them and starts with the deltas of 10.
    while (frame && frame->keyFrameTime < time) {
        before = frame;
        frame = frame->nextKeyFrame;
    }
    if (frame && frame->keyFrameTime == time)
        return frame;
    if (!create)
        return nullptr;

    auto* made = new TKSN_Morph(vcount, ownerID);
    // Copy carries over neither the script stamp nor the time, so both are set here. The stamp
    // comes from the frame this method was called on, while the deltas come from before.
    made->scriptStamp = scriptStamp;
    made->keyFrameTime = time;
    made->nextKeyFrame = frame;
    before->nextKeyFrame = made;
    // The new frame is already linked at this point. Copy can throw when the arrays of before
    // cannot be fetched back, and the chain then still owns the frame.
    made->Copy(before);
    OS.PrintMessage("Created a new key frame at time %d", time);
    QOREvents_PushEvent(CommandRefreshInterface);
    return made;
}
