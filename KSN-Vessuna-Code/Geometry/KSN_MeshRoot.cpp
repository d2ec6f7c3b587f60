// TKSN_MeshRoot: arrays, counts, change flags, visible-list validity,
// symmetry map selection and the vertex-to-polygon table. The octree
// operations of the root are in KSN_MeshRoot_Octree.cpp.
#include "KSN_MeshRoot.h"

#include "KSN_ParallelBlocks.h"
#include "QORPolyMesh.h"
#include "QORThreads.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

// Keeps a mesh's arrays and the data derived from them in step as counts change. Resizing vertices
// or polygons drops the change flags and that kind's active partner pointers, so StartUsingCFlags
// and SetActiveSymmetryMap have to run again before either is used. Invalidating the visible lists
// only clears a flag, and the count getters rebuild them on demand, whereas the octree is
// discarded at once. The vertex-to-polygon table is built from the polygon corners, on the thread
// pool or in a count pass and a fill pass. This hook is shared by all roots and is called before
// an octree is dropped.
std::atomic<TKSN_CancelWorkhorsesFunc> CancelHook{nullptr};

// Takes the pointer by reference so that the caller's own field becomes null; tests for a present
// array, such as those in StartUsingCFlags, depend on that.
template <class T>
void FreeArray(T*& array)
{
    QORfree(array);
    array = nullptr;
}

}  // namespace

void KSN_SetCancelViewportDependentWorkhorsesHook(TKSN_CancelWorkhorsesFunc hook)
{
    CancelHook.store(hook);
}

void KSN_CancelViewportDependentWork()
{
    // Loaded once into a local, so the pointer tested is the pointer called even if another thread
    // replaces the hook in between.
    if (TKSN_CancelWorkhorsesFunc hook = CancelHook.load()) hook();
}

// ---------------------------------------------------------------------------
// Construction and destruction
// ---------------------------------------------------------------------------

TKSN_MeshRoot::TKSN_MeshRoot() = default;

TKSN_MeshRoot::~TKSN_MeshRoot()
{
    // Background jobs read the octree and the visible lists until they are told to stop.
    KSN_CancelViewportDependentWork();
    octreeRoot.reset();
    FreeArray(polygonLeafIndex);
    leafList.clear();
    // Only this group can belong to another root; the arrays freed after it are this root's own in
    // either case.
    if (!arraysBorrowed) {
        FreeArray(baseVertices);
        FreeArray(resolvedVertices);
        FreeArray(vertexNormals);
        FreeArray(tVertices);
        FreeArray(originalVertexNormals);
        for (int i = 0; i < 2; ++i) {
            FreeArray(vertexPartners[i]);
            FreeArray(polygonPartners[i]);
        }
    }
    FreeArray(polygonNormals);
    FreeArray(visibleVertices);
    FreeArray(visiblePolygons);
    ReleaseCFlags();
    FreeArray(displacementDeltas);
}

// ---------------------------------------------------------------------------
// Resizing
// ---------------------------------------------------------------------------

void TKSN_MeshRoot::SetVertexCount(int count)
{
    if (count < 0) count = 0;
    const int old = vertexCount;
    FreeArray(displacementDeltas);
    // A snapshot of the old vertices' normals, dropped rather than stretched with uninitialised
    // entries; SetOriginalVertexNormals takes a new one.
    FreeArray(originalVertexNormals);
    // Widened before multiplying: in 32 bits, count * 3 would overflow above 715,827,882 vertices.
    KSN_ResizeArray(baseVertices, int64_t(old) * 3, int64_t(count) * 3);
    KSN_ResizeArray(resolvedVertices, int64_t(old) * 3, int64_t(count) * 3);
    KSN_ResizeArray(vertexNormals, int64_t(old) * 3, int64_t(count) * 3);
    // These point into the partner tables, which the next call may free or move, so they stay null
    // until SetActiveSymmetryMap picks a map again.
    activeVertexPartnerA = nullptr;
    activeVertexPartnerB = nullptr;
    ResizePartners(vertexPartners, old, count);
    ReleaseCFlags();
    vertexCount = count;
}

void TKSN_MeshRoot::ResizePartners(int32_t* (&partners)[2], int oldCount, int newCount)
{
    for (int32_t*& table : partners) {
        // A table that was null, as after lean mode, is allocated afresh by the other branch, and
        // its entries hold nothing meaningful until someone fills them.
        if (leanAndMean)
            FreeArray(table);
        else
            KSN_ResizeArray(table, oldCount, newCount);
    }
}

void TKSN_MeshRoot::SetPolygonCount(int count)
{
    if (count < 0) count = 0;
    const int old = polygonCount;
    // Going from 10 to 14 polygons keeps the first 30 floats; the clear below then covers the 4 ×
    // 12 = 48 bytes behind them.
    KSN_ResizeArray(polygonNormals, int64_t(old) * 3, int64_t(count) * 3);
    // A visible-only normal pass skips hidden polygons, yet the vertex pass
    // sums every polygon around a vertex: new ones must read as zero, not as
    // whatever the allocator left there.
    if (count > old) std::memset(polygonNormals + int64_t(old) * 3, 0, size_t(count - old) * 12);
    ResizePartners(polygonPartners, old, count);
    activePolygonPartnerA = nullptr;
    activePolygonPartnerB = nullptr;
    polygonCount = count;
    ReleaseCFlags();
}

void TKSN_MeshRoot::SetTVertexCount(int count)
{
    if (count < 0) count = 0;
    // tVertexCount must still hold the old count here, because it tells how many entries to keep.
    // Change flags exist only for vertices and polygons, so they survive this resize.
    KSN_ResizeArray(tVertices, int64_t(tVertexCount) * 2, int64_t(count) * 2);
    tVertexCount = count;
}

// ---------------------------------------------------------------------------
// Change-flag channels
// ---------------------------------------------------------------------------

void TKSN_MeshRoot::ReleaseCFlags()
{
    for (int c = 0; c < KSN_CFLAG_CHANNELS; ++c) {
        FreeArray(cflagVertices[c]);
        FreeArray(cflagPolygons[c]);
        cflagStamps[c] = 0;
    }
}

void TKSN_MeshRoot::StartUsingCFlags(eCFlag_Channel channel)
{
    const int c = int(channel);
    // Arrays are allocated on a channel's first use after a release. They start at zero while the
    // stamp below becomes at least 1, so nothing begins flagged.
    if (!cflagPolygons[c] && polygonCount > 0) {
        cflagPolygons[c] = static_cast<uint8_t*>(QORalloc(uint64_t(polygonCount)));
        memset_Multithread(cflagPolygons[c], 0, polygonCount);
    }
    if (!cflagVertices[c] && vertexCount > 0) {
        cflagVertices[c] = static_cast<uint8_t*>(QORalloc(uint64_t(vertexCount)));
        memset_Multithread(cflagVertices[c], 0, vertexCount);
    }
    // One byte per item: after 255 uses the bytes must really be cleared once.
    if (++cflagStamps[c] >= 256) {
        // Stamp 256 would be stored as byte 0 and match cleared items, and restarting at 1 without
        // clearing would revive flags from the first use.
        if (cflagPolygons[c]) memset_Multithread(cflagPolygons[c], 0, polygonCount);
        if (cflagVertices[c]) memset_Multithread(cflagVertices[c], 0, vertexCount);
        cflagStamps[c] = 1;
    }
}

// ---------------------------------------------------------------------------
// Visible lists and octree validity
// ---------------------------------------------------------------------------

void TKSN_MeshRoot::BuildVisiblePolygons(bool /*all*/)
{
    // An override has to leave this flag set as well, otherwise both count getters would rebuild
    // on every call.
    visibleListsValid = true;
}

int TKSN_MeshRoot::GetVisibleVertexCount()
{
    // The validity test also compares counts, so lists longer than a shrunken mesh are rebuilt
    // even though the flag is still set.
    if (!AreVisibleListsValid()) BuildVisiblePolygons(false);
    return visibleVertexCount;
}

int TKSN_MeshRoot::GetVisiblePolygonCount()
{
    if (!AreVisibleListsValid()) BuildVisiblePolygons(false);
    return visiblePolygonCount;
}

void TKSN_MeshRoot::SetMaxOctreeDepth(int depth)
{
    // An unchanged depth keeps the existing octree and leaves the background jobs running.
    if (depth == maxOctreeDepth) return;
    maxOctreeDepth = depth;
    InvalidateOctree();
}

void TKSN_MeshRoot::InvalidateOctree()
{
    KSN_CancelViewportDependentWork();
    // The tree, polygonLeafIndex and leafList go together: leafList holds plain pointers to the
    // tree's nodes, and polygonLeafIndex holds positions in leafList. The jobs are stopped first
    // because they read the tree.
    octreeRoot.reset();
    FreeArray(polygonLeafIndex);
    leafList.clear();
}

void TKSN_MeshRoot::InvalidateVisibleLookups()
{
    InvalidateOctree();
    // The list arrays and counts stay allocated; the next count getter sees the cleared flag and
    // rebuilds.
    visibleListsValid = false;
}

void TKSN_MeshRoot::AfterRawBuild()
{
    InvalidateVisibleLookups();
}

// ---------------------------------------------------------------------------
// Symmetry, lean mode, normals copy
// ---------------------------------------------------------------------------

void TKSN_MeshRoot::SetActiveSymmetryMap(bool flipped, bool off)
{
    if (off) {
        symmetryState = 0;
        activeVertexPartnerA = activeVertexPartnerB = nullptr;
        activePolygonPartnerA = activePolygonPartnerB = nullptr;
        return;
    }
    // Flipped makes map 1 the A side and map 0 the B side; unflipped is the reverse. The active
    // pointers only alias the tables and are never freed themselves.
    const int a = flipped ? 1 : 0;
    symmetryState = flipped ? 1 : 2;
    activeVertexPartnerA = vertexPartners[a];
    activeVertexPartnerB = vertexPartners[1 - a];
    activePolygonPartnerA = polygonPartners[a];
    activePolygonPartnerB = polygonPartners[1 - a];
}

void TKSN_MeshRoot::SetLeanAndMean(bool lean)
{
    leanAndMean = lean;
    // Leaving lean mode does not bring the maps back; they stay null until a resize allocates them
    // or someone supplies them.
    if (!lean) return;
    for (int i = 0; i < 2; ++i) {
        FreeArray(vertexPartners[i]);
        FreeArray(polygonPartners[i]);
    }
    activeVertexPartnerA = activeVertexPartnerB = nullptr;
    activePolygonPartnerA = activePolygonPartnerB = nullptr;
}

void TKSN_MeshRoot::SetOriginalVertexNormals()
{
    // Freed before the early return, so a mesh without vertices or normals ends with no copy
    // instead of an outdated one.
    FreeArray(originalVertexNormals);
    if (vertexCount <= 0 || !vertexNormals) return;
    originalVertexNormals = static_cast<float*>(QORalloc(uint64_t(vertexCount) * 12));
    memcpy_Multithread(originalVertexNormals, vertexNormals, vertexCount * 12);
}

// ---------------------------------------------------------------------------
// Materials seen through the owner mesh
// ---------------------------------------------------------------------------

TQORMaterialMapSource* TKSN_MeshRoot::GetCurrentChannelMapFromPolygon(TKSN_Viewport*, int)
{
    return nullptr;
}

TQORMaterialMapSource* TKSN_MeshRoot::GetColorMapFromPolygon(TKSN_Viewport*, int)
{
    return nullptr;
}

int TKSN_MeshRoot::GetMaterialCount()
{
    // Without an owner the count of 0 also makes the loop in UpdateDisplacementMapHelpers do
    // nothing.
    if (!ownerPolyMesh || !ownerPolyMesh->Materials) return 0;
    return ownerPolyMesh->Materials->GetItemCount();
}

TQORMaterial* TKSN_MeshRoot::GetMaterial(int index)
{
    if (!ownerPolyMesh || !ownerPolyMesh->Materials) return nullptr;
    return KSN_MaterialFromThingy(ownerPolyMesh->Materials->GetItem(index));
}

void TKSN_MeshRoot::UpdateDisplacementMapHelpers()
{
    // Restarted from 0 so that removing or weakening a map can lower the reach; negative values
    // never raise it.
    maxDisplacementReach = 0.0f;
    const int count = GetMaterialCount();
    for (int i = 0; i < count; ++i) {
        float values[5];
        bool hasBinding = false;
        TQORMaterialMapSource* source = nullptr;
        if (!KSN_GetMaterialChannelInfo(GetMaterial(i), KSN_QR_SLOT_DISPLACEMENT, values, &hasBinding, &source))
            continue;
        if (!hasBinding) continue;
        // The first channel value scales the bounds diagonal: a diagonal of 200 and a value of
        // 0.05 give a reach of 10. boundsDiagonal must therefore be up to date before this runs.
        const float reach = boundsDiagonal * values[0];
        if (reach > maxDisplacementReach) maxDisplacementReach = reach;
    }
}

bool TKSN_MeshRoot::DoRenderDoubleSided()
{
    // The editable mesh answers from its object's "RenderDoubleSided"; a
    // level made from it follows it.
    if (ownerPolyMesh && static_cast<TKSN_MeshRoot*>(ownerPolyMesh) != this) return ownerPolyMesh->DoRenderDoubleSided();
    // Reached with no owner, or when the mesh is its own owner; the test above keeps such a mesh
    // from asking itself again.
    return false;
}

// ---------------------------------------------------------------------------
// Vertex-to-polygon table
// ---------------------------------------------------------------------------

void TKSN_MeshRoot::BuildVertexPolygons()
{
    int stride = 0;
    const int32_t* table = GetQuadCornerTable(stride);
    // The pool version needs at least one vertex and one polygon; empty meshes, or a pool that
    // cannot share work, take the serial passes below.
    if (KSN_PoolCanShare() && vertexCount > 0 && polygonCount > 0) {
        if (table) {
            BuildVertexPolygonsOnPool(vertexPolygons, vertexCount, polygonCount, [&](int i, auto&& visit) {
                const int32_t* c = table + size_t(i) * size_t(stride);
                // A repeated third corner marks a triangle: 4, 7, 9, 9 has three corners, so
                // vertex 9 gets the polygon once, not twice.
                const int n = c[2] == c[3] ? 3 : 4;
                for (int k = 0; k < n; ++k)
                    if (c[k] >= 0 && c[k] < vertexCount) visit(int(c[k]));
            });
        } else {
            // The accessors only read, so the pool's threads may ask them.
            BuildVertexPolygonsOnPool(vertexPolygons, vertexCount, polygonCount, [&](int i, auto&& visit) {
                const int n = vGetPolyN(i);
                for (int k = 0; k < n; ++k) {
                    const int v = vGetPolyV(i, k);
                    if (v >= 0 && v < vertexCount) visit(v);
                }
            });
        }
        return;
    }
    // Count and add go over the same corners in the same order, so no row
    // can receive more entries than were counted for it.
    vertexPolygons.PrepareFirstPass(vertexCount);
    if (table && polygonCount > 0) {
        // The same corners read from the flat table; rows are filled in place,
        // which is what AddItem does without its overflow check, which the
        // matching count pass makes moot.
        auto forEachCorner = [&](auto&& visit) {
            for (int i = 0; i < polygonCount; ++i) {
                const int32_t* c = table + size_t(i) * size_t(stride);
                const int n = c[2] == c[3] ? 3 : 4;
                for (int k = 0; k < n; ++k)
                    if (c[k] >= 0 && c[k] < vertexCount) visit(int(c[k]), i);
            }
        };
        // Both passes use the same walker, so a change to the corner filter reaches the count and
        // the fill alike.
        forEachCorner([&](int v, int) { vertexPolygons.CountItem(v); });
        vertexPolygons.PrepareSecondPass();
        forEachCorner([&](int v, int i) {
            int* row = vertexPolygons[v];
            // Slot 0 of a row is its running count and the polygons follow from slot 1: adding 5
            // and then 8 to an empty row leaves 2, 5, 8.
            row[++row[0]] = i;
        });
        vertexPolygons.Finalize();
        return;
    }
    // Without a flat table each corner costs a virtual call. The root's default vGetPolyN answers
    // −1, so the corner loop then runs zero times.
    for (int i = 0; i < polygonCount; ++i) {
        const int n = vGetPolyN(i);
        for (int k = 0; k < n; ++k) {
            const int v = vGetPolyV(i, k);
            if (v >= 0 && v < vertexCount) vertexPolygons.CountItem(v);
        }
    }
    vertexPolygons.PrepareSecondPass();
    for (int i = 0; i < polygonCount; ++i) {
        const int n = vGetPolyN(i);
        for (int k = 0; k < n; ++k) {
            const int v = vGetPolyV(i, k);
            if (v >= 0 && v < vertexCount) {
                int* row = vertexPolygons[v];   // in place, as for the flat table
                row[++row[0]] = i;
            }
        }
    }
    vertexPolygons.Finalize();
}
