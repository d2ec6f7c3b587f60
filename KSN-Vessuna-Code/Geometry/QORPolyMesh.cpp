// TQORPolyMesh: construction, sizing, whole-array copies, the rebuild
// sequences after a raw build and after a geometry edit, and destruction.
//
// Index
//   [SECTION] Construction and destruction
//   [SECTION] Sizing
//   [SECTION] Whole-array copies
//   [SECTION] Rebuild sequences
#include "QORPolyMesh.h"
#include "QORPolyMesh_Internal.h"

#include "KSN_ParallelBlocks.h"
#include "OS.h"
#include "QORMatrix.h"
#include "QORThreads.h"

#include <algorithm>
#include <atomic>
#include <cstring>

// ---------------------------------------------------------------------------
// [SECTION] Construction and destruction
// ---------------------------------------------------------------------------

TQORPolyMesh::TQORPolyMesh()
{
    // All six start as identity, matching the initial true of TotalMatrixIsIdentity and
    // LinearMatrixIsIdentity, so flags and matrices agree before any transform is set.
    for (float* m : {TotalMatrix, RotationMatrix, LinearMatrix, InverseTotalMatrix, InverseRotationMatrix,
                     InverseLinearMatrix})
        QORMatrix_Identity4x4(m);
    // The four lists are made here and live as long as the mesh; the destructor reads MaterialMaps
    // and Groups without a null test.
    MaterialMaps = new TQORMaterialMapList();
    Groups2 = new TQORGroup2List();
    Materials = new TQORMaterialList();
    Groups = new TQORGroupList();
    symmetryAxis = 0;
    symmetryOffset = 0.0f;
    symmetryPrecision = 6.0f;
}

// Tears down from the inside out: what a container refers to goes before the container itself,
// since neither the polygon records nor the two plain lists release what they point to.
TQORPolyMesh::~TQORPolyMesh()
{
    // The records' own destructor leaves the corner arrays alone and QORfree runs no destructors,
    // so each array has to go back to its pool while the record can still be read.
    if (Polygons)
        for (int i = 0; i < polygonCount; ++i) Polygons[i].DestroyPoints();
    QORfree(Polygons);
    Polygons = nullptr;
    for (float*& uvw : ViewportUVWs) {
        QORfree(uvw);
        uvw = nullptr;
    }
    QORfree(VertexInfo);
    VertexInfo = nullptr;
    QORfree(PolygonFlags);
    PolygonFlags = nullptr;
    // This list does not delete its items, so each binding is deleted by hand before the list
    // goes. Groups below is handled the same way.
    for (int i = 0; i < MaterialMaps->Count(); ++i) KSN_DeleteMaterialMap((*MaterialMaps)[i]);
    MaterialMaps->Clear();
    delete MaterialMaps;
    MaterialMaps = nullptr;
    DestroySupplementaryDataStructures();
    delete Groups2;   // a tree group deletes its items
    Groups2 = nullptr;
    for (int i = 0; i < Groups->Count(); ++i) delete (*Groups)[i];
    Groups->Clear();
    delete Groups;
    Groups = nullptr;
    delete Materials;
    Materials = nullptr;
    // Releases the blocks this mesh's polygons have just emptied.
    OptimizePolygonMemory();
}

// ---------------------------------------------------------------------------
// [SECTION] Sizing
// ---------------------------------------------------------------------------

void TQORPolyMesh::SetVertexCount(int count)
{
    if (count < 0) count = 0;
    // Read before the root's setter runs, because the loops below need the earlier count to tell
    // new vertices from kept ones.
    const int old = vertexCount;
    TKSN_MeshRoot::SetVertexCount(count);
    // These arrays hold 3 floats per vertex of the earlier count, so they are dropped rather than
    // resized.
    for (float*& uvw : ViewportUVWs) {
        QORfree(uvw);
        uvw = nullptr;
    }
    KSN_ResizeArray(VertexInfo, old, count);
    // Runs only on growth. From 4 to 6 vertices it fills entries 4 and 5, each its own weld
    // master; a shrink from 10 to 6 starts at 10 and does nothing.
    for (int i = old; i < count; ++i) {
        baseVertices[3 * i + 0] = baseVertices[3 * i + 1] = baseVertices[3 * i + 2] = 0.0f;
        // Callers fill these; zeroes keep an unfilled vertex from carrying garbage.
        resolvedVertices[3 * i + 0] = resolvedVertices[3 * i + 1] = resolvedVertices[3 * i + 2] = 0.0f;
        vertexNormals[3 * i + 0] = vertexNormals[3 * i + 1] = vertexNormals[3 * i + 2] = 0.0f;
        VertexInfo[i] = TQORVertexInfo{0.0f, 0u, i};
    }
    // A kept vertex welded to a dropped one would name a vertex that no longer exists.
    const int kept = old < count ? old : count;
    // With a shrink from 10 to 6, vertex 2 welded to 8 becomes its own master, while vertex 3
    // welded to 1 keeps its weld.
    for (int i = 0; i < kept; ++i)
        if (VertexInfo[i].WeldMaster < 0 || VertexInfo[i].WeldMaster >= count) VertexInfo[i].WeldMaster = i;
}

void TQORPolyMesh::SetTVertexCount(int count)
{
    if (count < 0) count = 0;
    const int old = tVertexCount;
    TKSN_MeshRoot::SetTVertexCount(count);
    for (int i = old; i < count; ++i) tVertices[2 * i] = tVertices[2 * i + 1] = 0.0f;
}

void TQORPolyMesh::SetPolygonCount(int count)
{
    if (count < 0) count = 0;
    const int old = polygonCount;
    TKSN_MeshRoot::SetPolygonCount(count);
    // Polygons still has its old length here, so the dropped records can be read. Their corner
    // arrays must go back now, before the resize cuts those records off.
    for (int i = count; i < old; ++i) Polygons[i].DestroyPoints();
    KSN_ResizeArray(Polygons, old, count);
    KSN_ResizeArray(PolygonFlags, old, count);
    for (int i = old; i < count; ++i) {
        Polygons[i].Init();
        PolygonFlags[i] = 0;
    }
    SetMaxOctreeDepth(GetIdealOctreeDepth());
}

namespace {

// An array of 3 floats per item resized the way the setters leave normals:
// the kept items' entries stay, the new ones are zero.
void ResizeKeepingZeroed(float*& array, int oldCount, int newCount)
{
    // An empty mesh is represented by a null pointer, not by a block of zero bytes.
    if (newCount <= 0) {
        QORfree(array);
        array = nullptr;
        return;
    }
    // With an unchanged count the existing values stay as they are; a null array still falls
    // through and is allocated and zeroed.
    if (array && oldCount == newCount) return;
    auto* fresh = static_cast<float*>(QORalloc(uint64_t(newCount) * 12));
    // Number of leading items whose values survive. It is 0 without an old array, so the whole new
    // block is then cleared.
    const size_t keep = array ? size_t(std::min(std::max(oldCount, 0), newCount)) : 0;
    const float* old = array;
    // On the pool's free slots, so that the pages are first touched (and
    // cleared by the system) on several threads.
    auto fill = [&](size_t first, size_t end) {
        // Splits a range into a copied front and a cleared rest. With keep = 40000, the range
        // 32768 to 65536 gives copied = 40000: 7232 items are copied and 25536 zeroed. A range
        // wholly below keep is only copied, one wholly above only cleared.
        const size_t copied = std::min(std::max(first, keep), end);
        if (copied > first) std::memcpy(fresh + 3 * first, old + 3 * first, (copied - first) * 12);
        if (end > copied) std::memset(fresh + 3 * copied, 0, (end - copied) * 12);
    };
    KSN_RunInBlocks(size_t(newCount), 32768, fill, true);
    // The fill reads the old block, so it is freed only after all ranges have been run.
    QORfree(array);
    array = fresh;
}

// Moves ownership of one block: the old array is freed, the pointer taken over and the source set
// to null, so that exactly one side holds the block.
template <class T>
void TakeOver(T*& array, T*& from)
{
    QORfree(array);
    array = from;
    from = nullptr;
}

}  // namespace

// Swaps in a finished geometry by moving pointers instead of calling the setters. Every side
// effect of those setters is therefore repeated here by hand, and a per-item array added to a
// setter needs its counterpart in this method.
void TQORPolyMesh::ReplacePolyMeshGeometry(TQORMeshGeometry& geometry)
{
    // The old counts are kept because vertexCount is overwritten midway, while the normals,
    // partner maps and old polygon records still have to be handled by their former lengths.
    const int oldV = vertexCount, oldP = polygonCount;
    const int newV = std::max(geometry.VertexCount, 0), newT = std::max(geometry.TVertexCount, 0);
    const int newP = std::max(geometry.PolygonCount, 0);

    // Vertices, as the root's and this class's SetVertexCount.
    QORfree(displacementDeltas);
    displacementDeltas = nullptr;
    QORfree(originalVertexNormals);
    originalVertexNormals = nullptr;
    TakeOver(baseVertices, geometry.BaseVertices);
    TakeOver(resolvedVertices, geometry.ResolvedVertices);
    ResizeKeepingZeroed(vertexNormals, oldV, newV);
    activeVertexPartnerA = nullptr;
    activeVertexPartnerB = nullptr;
    ResizePartners(vertexPartners, oldV, newV);
    vertexCount = newV;
    for (float*& uvw : ViewportUVWs) {
        QORfree(uvw);
        uvw = nullptr;
    }
    TakeOver(VertexInfo, geometry.VertexInfo);

    // Texture vertices.
    TakeOver(tVertices, geometry.TVertices);
    tVertexCount = newT;

    // Polygons, as the root's and this class's SetPolygonCount.
    ResizeKeepingZeroed(polygonNormals, oldP, newP);
    ResizePartners(polygonPartners, oldP, newP);
    activePolygonPartnerA = nullptr;
    activePolygonPartnerB = nullptr;
    // Must precede the takeover of Polygons, which frees the old records and with them the only
    // pointers to their corner arrays.
    for (int i = 0; i < oldP; ++i) Polygons[i].DestroyPoints();
    TakeOver(Polygons, geometry.Polygons);
    TakeOver(PolygonFlags, geometry.PolygonFlags);
    polygonCount = newP;
    ReleaseCFlags();
    SetMaxOctreeDepth(GetIdealOctreeDepth());
    // The array pointers are null already; this also zeroes the counts, so the caller's record
    // describes an empty geometry rather than counts without arrays.
    geometry = TQORMeshGeometry{};
}

void TQORPolyMesh::Create(int vertexCount_, int tvertexCount, int normalCount, int polygonCount_)
{
    // The qualified names bypass virtual dispatch, so overrides of these setters in a derived
    // class do not run from here.
    TQORPolyMesh::SetVertexCount(vertexCount_);
    TQORPolyMesh::SetPolygonCount(polygonCount_);
    TQORPolyMesh::SetTVertexCount(tvertexCount);
    vertexNormalCount = normalCount;
    // An array left by an earlier Create is released even when the new counts agree.
    QORfree(SeparateNormals);
    SeparateNormals = nullptr;
    SeparateNormalCount = 0;
    // Compares with the member, which the setter has just updated, not with the parameter. For 100
    // vertices and 240 normals the error is reported and 240 zeroed normals (2880 bytes) are kept
    // apart; the per-vertex normals remain at 100.
    if (normalCount != vertexCount) {
        OS.ErrorMessage("GetVNCount() != GetVCount() in TQORPolyMesh::Create()");
        if (normalCount > 0) {
            SeparateNormals = static_cast<float*>(QORalloc(uint64_t(normalCount) * 12));
            std::memset(SeparateNormals, 0, size_t(normalCount) * 12);
            SeparateNormalCount = normalCount;
        }
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Whole-array copies
// ---------------------------------------------------------------------------

namespace {

// All or nothing: a count other than the mesh's own copies nothing and returns false. For 1000
// items, 3 floats each make 12000 bytes and 2 floats make 8000. Zero items on both sides count as
// success without touching either pointer.
bool CopyArray(float* dst, const float* src, int count, int own, int floatsPerItem)
{
    if (count != own) return false;
    if (count > 0) memcpy_Multithread(dst, src, size_t(count) * size_t(floatsPerItem) * sizeof(float));
    return true;
}

}  // namespace

bool TQORPolyMesh::GetBaseVertexArray(float* out, int count) { return CopyArray(out, baseVertices, count, vertexCount, 3); }
// Writes positions only. Normals, bounds and octree boxes are not refreshed here, and the same
// holds for the other two array setters.
bool TQORPolyMesh::SetBaseVertexArray(const float* in, int count) { return CopyArray(baseVertices, in, count, vertexCount, 3); }
bool TQORPolyMesh::GetResolvedVertexArray(float* out, int count)
{
    return CopyArray(out, resolvedVertices, count, vertexCount, 3);
}
bool TQORPolyMesh::SetResolvedVertexArray(const float* in, int count)
{
    return CopyArray(resolvedVertices, in, count, vertexCount, 3);
}
bool TQORPolyMesh::GetTVertexArray(float* out, int count) { return CopyArray(out, tVertices, count, tVertexCount, 2); }
bool TQORPolyMesh::SetTVertexArray(const float* in, int count) { return CopyArray(tVertices, in, count, tVertexCount, 2); }

void TQORPolyMesh::CopyBaseVerticesToResolvedVertices()
{
    if (vertexCount > 0) memcpy_Multithread(resolvedVertices, baseVertices, vertexCount * 12);
}

// Resets to the base positions, not to zero. The result equals CopyBaseVerticesToResolvedVertices,
// but the loop stays on the calling thread.
void TQORPolyMesh::ClearResolvedVertices()
{
    for (int i = 0; i < 3 * vertexCount; ++i) resolvedVertices[i] = baseVertices[i];
}

// ---------------------------------------------------------------------------
// [SECTION] Rebuild sequences
// ---------------------------------------------------------------------------

std::atomic<uint64_t>* QORPolyMesh_StepCounters()
{
    // One set of counters for the whole process, zero at the start because of static storage, and
    // indexed by the step's enum value.
    static std::atomic<uint64_t> counters[int(TQORPolyMeshStep::Count)];
    return counters;
}

TQORPolyMeshStepCounts QORPolyMesh_GetStepCounts()
{
    const std::atomic<uint64_t>* c = QORPolyMesh_StepCounters();
    // Each counter is loaded on its own, so the four numbers are not a common snapshot if a step
    // is counted meanwhile.
    auto at = [c](TQORPolyMeshStep step) { return c[int(step)].load(std::memory_order_relaxed); };
    TQORPolyMeshStepCounts counts;
    counts.AfterRawBuild = at(TQORPolyMeshStep::AfterRawBuild);
    counts.BuildPolygonEdges = at(TQORPolyMeshStep::BuildPolygonEdges);
    counts.BuildPolygonNeighbors = at(TQORPolyMeshStep::BuildPolygonNeighbors);
    counts.RecalculateNormals = at(TQORPolyMeshStep::RecalculateNormals);
    return counts;
}

// Pointers and counts are reset together, so a second call finds nothing to free. EdgeRowStart and
// EdgePolygons are not touched; AfterRawBuild empties them itself when it skips the edge build.
void TQORPolyMesh::DestroySupplementaryDataStructures()
{
    QORfree(SeparateNormals);
    SeparateNormals = nullptr;
    SeparateNormalCount = 0;
    QORfree(visiblePolygons);
    visiblePolygons = nullptr;
    visiblePolygonCount = 0;
    QORfree(visibleVertices);
    visibleVertices = nullptr;
    visibleVertexCount = 0;
    // Freed lists are rebuilt on demand only when they count as stale.
    visibleListsValid = false;
    Edges.clear();
    Edges.shrink_to_fit();
    EdgeCount = 0;
    InvalidateOctree();
}

void TQORPolyMesh::CleanAllSupplementaryStructures()
{
    PolygonNeighbors.Clean();
    TVertexPolygons.Clean();
}

// A loader may hand over corner arrays it sized itself and weld maps read
// from a file; every index the rebuild reads is made safe first.
static void DropUnsafePolygonsAndMasters(TQORPolyMesh& mesh)
{
    // A sound mesh (the usual case) is only read, in blocks on the pool.
    std::atomic<bool> unsafe{false};
    // One index range serves both arrays, each clamped to its own length. With 70000 polygons and
    // 200000 vertices, a range starting at 131072 clamps to an empty polygon range and checks
    // vertices only.
    auto look = [&](size_t first, size_t end) {
        bool found = false;
        for (size_t i = std::min(first, size_t(mesh.polygonCount)), last = std::min(end, size_t(mesh.polygonCount));
             i < last && !found; ++i) {
            const TQORPolygon& p = mesh.Polygons[i];
            found = (p.Count > 0 && !p.Points) || p.Count < 0;
        }
        for (size_t v = std::min(first, size_t(mesh.vertexCount)), last = std::min(end, size_t(mesh.vertexCount));
             v < last && !found; ++v) {
            const int m = mesh.VertexInfo[v].WeldMaster;
            found = m < 0 || m >= mesh.vertexCount;
        }
        // Ranges only ever write true, so their order does not matter and relaxed storing is
        // enough; the flag is read after the run.
        if (found) unsafe.store(true, std::memory_order_relaxed);
    };
    // The 0 in the maximum keeps a negative count from turning into a huge unsigned length.
    KSN_RunInBlocks(size_t(std::max({mesh.polygonCount, mesh.vertexCount, 0})), 65536, look);
    if (!unsafe.load()) return;

    int droppedPolygons = 0;
    // The repair runs on one thread, since it writes records and counts them. A bad polygon stays
    // in the array with no corners, so the numbers of the other polygons do not shift.
    for (int i = 0; i < mesh.polygonCount; ++i) {
        TQORPolygon& p = mesh.Polygons[i];
        if (p.Count > 0 && !p.Points) {
            p.Count = 0;
            ++droppedPolygons;
        } else if (p.Count < 0) {
            // A record with a negative count may still hold an array, so that goes back first; the
            // case above has none to return.
            p.DestroyPoints();
            p.Count = 0;
            ++droppedPolygons;
        }
    }
    int resetMasters = 0;
    for (int v = 0; v < mesh.vertexCount; ++v) {
        const int m = mesh.VertexInfo[v].WeldMaster;
        if (m < 0 || m >= mesh.vertexCount) {
            mesh.VertexInfo[v].WeldMaster = v;
            ++resetMasters;
        }
    }
    if (droppedPolygons > 0)
        OS.WarningMessage("%d polygons without corners were left out of the mesh %s.", droppedPolygons, mesh.GetName());
    if (resetMasters > 0)
        OS.WarningMessage("%d vertices of the mesh %s were welded to vertices that do not exist; they were unwelded.",
                          resetMasters, mesh.GetName());
}

// The order matters: corners and weld masters are checked before the lookup tables, edges and
// normals read them, and the old derived data is dropped before the new is built.
void TQORPolyMesh::AfterRawBuild()
{
    QORPolyMesh_CountStep(TQORPolyMeshStep::AfterRawBuild);
    TKSN_MeshRoot::AfterRawBuild();
    CleanPolygons();
    DropUnsafePolygonsAndMasters(*this);
    FixUVMapping();
    DestroySupplementaryDataStructures();
    BuildVertexPolygons();
    if (NextRawBuildLeavesEdges) {
        // The request holds for one build only; clearing it here lets the next raw build make its
        // edges as usual.
        NextRawBuildLeavesEdges = false;
        // No table of an earlier topology survives until the caller's build.
        EdgeRowStart.clear();
        EdgePolygons.Clean();
        CalculateOpenEdges();
    } else {
        // The open-edge bits come from the same walk around each vertex as the edges.
        BuildPolygonEdges(true);
    }
    RecalculateNormals(true);
    CalculateBounds();
    MakeGroupNamesUnique();
    OptimizePolygonMemory();
}

// Unlike AfterRawBuild, this neither checks corners and weld masters nor recalculates normals
// itself, so an edit must leave valid indices behind before calling it.
void TQORPolyMesh::EndEditGeometry()
{
    InvalidateOctree();
    BuildVertexPolygons();
    BuildTVertexPolygons();
    // The open-edge bits come from the same walk around each vertex as the edges.
    BuildPolygonEdges(true);
    CalculateBounds();
    ResolveGroupVertexMaps();
    InvalidateVisibleLookups();
}
