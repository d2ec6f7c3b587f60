// The model snapshot of a modelling step: the whole mesh before the
// operation, its big arrays parked in the virtual-memory store at once and
// its polygons as one compact blob on a later idle pass.
#include "KSN_Undo.h"
#include "KSN_Undo_Paging.h"

#include "KSN_Mesh.h"
#include "KSN_MeshBlock.h"
#include "OS.h"
#include "QORMemory.h"
#include "QORVirtualMemory.h"

#include <cstring>
#include <memory>

namespace {

// The result is a new QORalloc block that the caller owns. Null stands for nothing to copy, which
// Adopt turns into a Count of 0 whatever count is passed along with it.
float* CopyFloats(const float* source, int count)
{
    if (count <= 0 || !source) return nullptr;
    auto* copy = static_cast<float*>(QORalloc(uint64_t(count) * sizeof(float)));
    std::memcpy(copy, source, size_t(count) * sizeof(float));
    return copy;
}

} // namespace

// [SECTION] Float array container

TKSN_FloatArrayContainer::~TKSN_FloatArrayContainer()
{
    // An array is either in memory (Data set, handle 0) or parked (Data null, handle set), so both
    // places are released here without fetching a parked block back first.
    QORfree(Data);
    QORVirtualMemory_Delete(VirtualMemoryHandle);
}

void TKSN_FloatArrayContainer::Adopt(float* data, int count)
{
    QORfree(Data);
    QORVirtualMemory_Delete(VirtualMemoryHandle);
    // Without this reset PushArray would take the new array for one already parked and return
    // early, and the next PopArray would replace Data with what the old handle named.
    VirtualMemoryHandle = 0;
    Data = data;
    Count = data ? count : 0;
}

void TKSN_FloatArrayContainer::PushDataToVirtualMemory()
{
    ksn_undo_paging::PushArray(Data, VirtualMemoryHandle, Count);
}

void TKSN_FloatArrayContainer::PopDataFromVirtualMemory()
{
    ksn_undo_paging::PopArray(Data, VirtualMemoryHandle);
}

bool TKSN_FloatArrayContainer::GetData(float* destination, int count)
{
    // Tested before the fetch, so a refused request leaves a parked block where it is: with Count
    // 24, asking for 27 returns false and copies nothing.
    if (count > Count || count < 0) return false;
    PopDataFromVirtualMemory();
    if (count > 0) {
        if (!Data || !destination) return false;
        std::memcpy(destination, Data, size_t(count) * sizeof(float));
    }
    return true;
}

float* TKSN_FloatArrayContainer::GetDataArray()
{
    // The pointer stays the container's own. It holds only until the next push, Adopt or
    // destruction, and the data stays in memory until it is pushed again.
    PopDataFromVirtualMemory();
    return Data;
}

// [SECTION] Snapshot

TKSN_Undo_Node_Model::~TKSN_Undo_Node_Model()
{
    delete ParameterDescription;
    QORVirtualMemory_Delete(PolygonsHandle);
    QORVirtualMemory_Delete(WeldMastersHandle);
    QORfree(WeldMasters);
    FreePolygons();
    for (auto* node : ChangedSelectionList) delete node;
    for (auto* node : ChangedMorphList) delete node;
}

void TKSN_Undo_Node_Model::FreePolygons()
{
    if (!Polygons) return;
    // The array is raw QORalloc memory, so freeing it runs no destructors; each polygon's points
    // have to go first. PolygonCount is taken as the length of the array.
    for (int i = 0; i < PolygonCount; ++i) Polygons[i].DestroyPoints();
    QORfree(Polygons);
    Polygons = nullptr;
}

void TKSN_Undo_Node_Model::GetAllDataFromMesh(TKSN_Mesh* mesh)
{
    if (!mesh) return;
    PolygonCount = mesh->GetPCount();
    VertexCount = mesh->GetVCount();
    TVertexCount = mesh->GetTVCount();
    FreePolygons();
    // Only raw memory so far; the records are constructed and filled in the polygon loop further
    // down.
    if (PolygonCount > 0) Polygons = static_cast<TQORPolygon*>(QORalloc(uint64_t(PolygonCount) * sizeof(TQORPolygon)));

    SelectionType = KSN_MeshApp_GetSelectionType();
    // One float per vertex or per polygon, matching the current selection mode. In other modes
    // SelectionValues is left as it was.
    if (SelectionType == eSelectionType_Vertex || SelectionType == eSelectionType_Polygon) {
        const bool vertices = SelectionType == eSelectionType_Vertex;
        const int count = vertices ? VertexCount : PolygonCount;
        float* values = count > 0 ? static_cast<float*>(QORalloc(uint64_t(count) * sizeof(float))) : nullptr;
        for (int i = 0; i < count; ++i)
            values[i] = vertices ? mesh->GetResolvedVSelect(i) : mesh->GetResolvedPSelect(i);
        SelectionValues.Adopt(values, count);
        SelectionValues.PushDataToVirtualMemory();
    }

    // Both list objects are deleted on return; the loops below only borrow the selections and
    // morphs in them.
    std::unique_ptr<TQORNewStaticList<TKSN_Selection*>> selections(mesh->GetSelectionList());
    std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(mesh->GetMorphList());

    HadSubDs = mesh->GetSubD(0) != nullptr;
    Welded = mesh->Welded;
    // Keeps one master index per vertex and parks the array at once; GetWeldMasters fetches it
    // back.
    if (Welded && VertexCount > 0) {
        WeldMasters = static_cast<int32_t*>(QORalloc(uint64_t(VertexCount) * sizeof(int32_t)));
        for (int v = 0; v < VertexCount; ++v) WeldMasters[v] = mesh->VertexInfo[v].WeldMaster;
        ksn_undo_paging::PushArray(WeldMasters, WeldMastersHandle, VertexCount);
    }

    for (int i = 0; i < PolygonCount; ++i) {
        // Placement new turns the raw memory into a valid record before Init and Copy work on it.
        new (&Polygons[i]) TQORPolygon();
        Polygons[i].Init();
        Polygons[i].Copy(&mesh->Polygons[i]);
    }

    // Three floats a vertex, so 8 vertices give 24 floats or 96 bytes. Texture vertices below take
    // two floats each.
    BaseVertices.Adopt(CopyFloats(mesh->baseVertices, 3 * VertexCount), 3 * VertexCount);
    BaseVertices.PushDataToVirtualMemory();
    if (mesh->vertexNormals) {
        VertexNormals.Adopt(CopyFloats(mesh->vertexNormals, 3 * VertexCount), 3 * VertexCount);
        VertexNormals.PushDataToVirtualMemory();
    }
    if (TVertexCount != 0) {
        TextureVertices.Adopt(CopyFloats(mesh->tVertices, 2 * TVertexCount), 2 * TVertexCount);
        TextureVertices.PushDataToVirtualMemory();
    }

    for (TKSN_Selection* selection : *selections) {
        // Selections kept in memory are left out, so ChangedSelectionList can be shorter than the
        // mesh's list.
        if (!selection || selection->IsKeptInMemory()) continue;
        mesh->BeginUsingSelection(selection);
        selection->Expand();
        const bool perVertex = selection->GetSelectionType() == eSelectionType_Vertex;
        if (perVertex && selection->GetVCount() != VertexCount) {
            OS.DebugMessage("SelCount and VertexCount are not the same in GetAllDataFromMesh");
        } else if (!perVertex && selection->GetVCount() != PolygonCount) {
            OS.DebugMessage("SelCount and PolygonCount are not the same in GetAllDataFromMesh");
            // This changes the mesh's own selection, not just the copy, and comes before count is
            // read below.
            selection->SetVCount(PolygonCount);
        }
        const int count = selection->GetVCount();
        if (count > 0) {
            auto* node = new TKSN_Undo_Node_Model_SelectionNode;
            node->SelectionType = selection->GetSelectionType();
            node->ID = selection->GetID();
            // The expanded array is copied while the selection is in use; NotInUse follows only
            // after the copy is made.
            node->Adopt(CopyFloats(selection->GetPointerToExpandedArray(), count), count);
            node->PushDataToVirtualMemory();
            ChangedSelectionList.Add(node);
        }
        selection->NotInUse("EndUsingSelection");
    }

    for (TKSN_Morph* morph : *morphs) {
        if (!morph || morph->IsKeptInMemory()) continue;
        mesh->BeginUsingMorph(morph);
        // A morph holds three floats per vertex, so count is a number of floats, and an empty
        // morph gets no node.
        const int count = 3 * morph->GetVCount();
        if (count > 0) {
            auto* node = new TKSN_Undo_Node_Model_MorphNode;
            node->ID = morph->GetID();
            node->Adopt(CopyFloats(morph->GetPointerToExpandedArray(), count), count);
            node->PushDataToVirtualMemory();
            ChangedMorphList.Add(node);
        }
        mesh->EndUsingMorph(morph);
    }
}

void TKSN_Undo_Node_Model::PushDataToVirtualMemory()
{
    // A non-zero handle means the polygons are already out. After a pop the handle is cleared, so
    // a later call can pack them again.
    if (PolygonsHandle != 0) return;
    unsigned long size = 0;
    // Polygons own separately allocated points, so the records can't be parked as they stand; they
    // are packed into one block whose byte length comes back in size.
    unsigned char* blob = GetStaticPolyonArray(Polygons, PolygonCount, &size, true);
    if (blob) {
        void* block = blob;
        unsigned int id = 0;
        QORVirtualMemory_Push(&block, size, &id);
        PolygonsHandle = id;
    }
    FreePolygons();
}

void TKSN_Undo_Node_Model::PopDataFromVirtualMemory()
{
    if (PolygonsHandle == 0) return;
    unsigned char* blob = nullptr;
    ksn_undo_paging::PopArray(blob, PolygonsHandle);
    FreePolygons();
    if (PolygonCount > 0) {
        Polygons = static_cast<TQORPolygon*>(QORalloc(uint64_t(PolygonCount) * sizeof(TQORPolygon)));
        // Every record must be constructed and initialised before ConvertArrayToPolygons fills it
        // from the blob.
        for (int i = 0; i < PolygonCount; ++i) {
            new (&Polygons[i]) TQORPolygon();
            Polygons[i].Init();
        }
        ConvertArrayToPolygons(nullptr, Polygons, PolygonCount, blob, true);
    }
    // The popped block belongs to this method, and the polygons have been rebuilt from it by now.
    QORfree(blob);
}

const int32_t* TKSN_Undo_Node_Model::GetWeldMasters()
{
    // Once fetched, the masters stay in memory for later calls. The snapshot keeps ownership and
    // frees them in its destructor.
    ksn_undo_paging::PopArray(WeldMasters, WeldMastersHandle);
    return Welded ? WeldMasters : nullptr;
}

// [SECTION] Mesh hook

void KSN_SnapshotMeshForUndo(TKSN_Undo_Node_Model* undo, TKSN_Mesh* mesh, int vertexCount, int tVertexCount,
                             int polygonCount, float symmetryOffset)
{
    if (!undo || !mesh) return;
    undo->VertexCount = vertexCount;
    undo->TVertexCount = tVertexCount;
    undo->PolygonCount = polygonCount;
    undo->SymmetryOffset = symmetryOffset;
    // Reads the three counts again from the mesh, so of the values passed in only the symmetry
    // offset lasts.
    undo->GetAllDataFromMesh(mesh);
}
