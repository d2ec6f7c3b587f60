// Undo of sculpt strokes: the state taken when a stroke starts, the nodes
// recorded when it ends, and restoring them.
#include "KSN_SculptUndo.h"

#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Project.h"
#include "KSN_SculptLayer.h"
#include "KSN_SubDMesh.h"
#include "KSN_Tool.h"
#include "KSN_Undo.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The state of every mesh when the current stroke started.
struct TStrokeStart {
    uint32_t MeshID = 0;
    // Owner object of the mesh, or 0 when it had none. Both IDs are looked up again when the
    // stroke ends, so a mesh or object deleted meanwhile is skipped instead of being reached
    // through a stale pointer.
    uint32_t ObjectID = 0;
    std::unique_ptr<TKSN_SculptUndoNode> State;
};
std::vector<TStrokeStart> StrokeStart;

template <class T>
void CopyInto(std::vector<T>& out, const T* from, size_t count)
{
    // A null source empties the vector, so a later size check against the expected count can tell
    // that nothing was captured.
    if (from)
        out.assign(from, from + count);
    else
        out.clear();
}

} // namespace

// Counts the four float arrays only; the layer strengths and the node itself are left out.
uint64_t TKSN_SculptUndoNode::GetApproximateSize()
{
    return sizeof(float) * (Deltas.size() + Positions.size() + VertexNormals.size() + PolygonNormals.size());
}

// Capture and restore both choose their level here, so they agree on it as long as the levels stay
// the same: the highest sub-division level, or the mesh itself when it has none.
TKSN_MeshRoot* KSN_SculptTargetLevel(TKSN_Mesh* mesh)
{
    if (!mesh) return nullptr;
    if (TKSN_SubDMesh* top = mesh->GetSubD_MaxLevel()) return top;
    return mesh;
}

float* KSN_SculptLayerData(TKSN_Mesh* mesh, uint32_t layerID, int vertexCount)
{
    if (!mesh || !mesh->LayerDataSet || !layerID) return nullptr;
    TKSN_LayerIDIterator it, end;
    mesh->LayerDataSet->GetRawLayerDataIterators(it, end);
    for (; it != end; ++it)
        if (it->first == layerID) {
            auto* map = dynamic_cast<TKSN_VertexMap*>(__GetThingyFromID(it->second));
            // Callers copy or compare vertexCount * 3 floats through this pointer without further
            // checks, so a map of any other shape counts as no data. The memory stays the map's
            // own.
            if (map && map->HasData() && map->Count == vertexCount && map->Dim == 3) return map->Data;
        }
    return nullptr;
}

namespace {

// The strength each sculpt layer adds its data with now, as the resolver
// uses them: the items directly in the group, a hidden one adding nothing.
std::vector<std::pair<uint32_t, float>> LayerStrengths()
{
    std::vector<std::pair<uint32_t, float>> out;
    if (!Project || !Project->SculptLayers || !Project->SculptLayers->items) return out;
    // List order matters, because restoring compares the whole vector. A layer with ID 7 and
    // strength 0.5 gives (7, 0.5) when shown and (7, 0) when hidden, so changing the strength of a
    // hidden layer does not count as a difference.
    for (TKSN_Thingy* item : *Project->SculptLayers->items)
        if (auto* layer = dynamic_cast<TKSN_LayerDefinition*>(item))
            out.emplace_back(layer->GetID(), layer->IsHidden() ? 0.0f : layer->GetStrength());
    return out;
}

// VertexCount must already be set in the state, as it decides how many floats are read from the
// level. With a null level the three arrays end up empty, but the strengths are still recorded.
void CaptureLevel(TKSN_MeshRoot* level, TKSN_SculptUndoNode& state)
{
    const size_t n = size_t(std::max(state.VertexCount, 0)) * 3;
    CopyInto(state.Positions, level ? level->resolvedVertices : nullptr, level ? n : 0);
    CopyInto(state.VertexNormals, level ? level->vertexNormals : nullptr, level ? n : 0);
    CopyInto(state.PolygonNormals, level ? level->polygonNormals : nullptr,
             level ? size_t(std::max(level->GetPCount(), 0)) * 3 : 0);
    state.LayerStrengths = LayerStrengths();
}

} // namespace

void KSN_CaptureSculptState(TKSN_Mesh* mesh, uint32_t layerID, TKSN_SculptUndoNode& state)
{
    TKSN_MeshRoot* level = KSN_SculptTargetLevel(mesh);
    state.LayerID = layerID;
    state.LevelID = level ? level->GetID() : 0;
    state.VertexCount = level ? level->GetVCount() : 0;
    const size_t n = size_t(std::max(state.VertexCount, 0)) * 3;
    // A layer without usable data is recorded as zeros, which add nothing when resolved. For 4
    // vertices that is 12 zeros, so a stroke that first creates the data can still be compared and
    // undone.
    if (const float* d = KSN_SculptLayerData(mesh, layerID, state.VertexCount))
        CopyInto(state.Deltas, d, n);
    else
        state.Deltas.assign(n, 0.0f);
    CaptureLevel(level, state);
}

// Takes the current state in the shape of an existing node, keeping its layer, level and vertex
// count, so that the result can be restored in the same place as that node.
void KSN_CaptureSculptStateLike(TKSN_Mesh* mesh, const TKSN_SculptUndoNode& like, TKSN_SculptUndoNode& state)
{
    TKSN_MeshRoot* level = KSN_SculptTargetLevel(mesh);
    const bool sameLevel = level && level->GetID() == like.LevelID && level->GetVCount() == like.VertexCount;
    state.LayerID = like.LayerID;
    state.LevelID = like.LevelID;
    state.VertexCount = like.VertexCount;
    const size_t n = size_t(std::max(state.VertexCount, 0)) * 3;
    if (const float* d = KSN_SculptLayerData(mesh, like.LayerID, like.VertexCount))
        CopyInto(state.Deltas, d, n);
    else
        state.Deltas.assign(n, 0.0f);
    // On a different level the positions and normals stay empty, and their size checks in
    // KSN_RestoreSculptState then pass over them.
    CaptureLevel(sameLevel ? level : nullptr, state);
}

bool KSN_RestoreSculptState(TKSN_Mesh* mesh, const TKSN_SculptUndoNode& state)
{
    const size_t n = size_t(std::max(state.VertexCount, 0)) * 3;
    float* d = KSN_SculptLayerData(mesh, state.LayerID, state.VertexCount);
    // The deltas go back first, because both calls to the resolver below build the positions from
    // them.
    if (d && state.Deltas.size() == n) std::memcpy(d, state.Deltas.data(), n * sizeof(float));
    // Positions taken from one level never go into another that happens to
    // have as many vertices (the mesh itself, or a level made again).
    TKSN_MeshRoot* level = KSN_SculptTargetLevel(mesh);
    auto* subD = dynamic_cast<TKSN_SubDMesh*>(level);
    // The stored positions contain the layers at their old strengths. If a layer went from 1.0 to
    // 0.5 or was hidden since, copying them would bring the old look back, so the level is
    // resolved anew from the restored deltas.
    if (subD && d && Project && subD->GetID() == state.LevelID && subD->GetVCount() == state.VertexCount &&
        state.LayerStrengths != LayerStrengths()) {
        Project->ResolveAllLayersForSubD(subD);
    } else if (level && level->GetID() == state.LevelID && level->GetVCount() == state.VertexCount) {
        // Each array is copied only if its size fits the level as it is now; one that was not
        // captured is left alone.
        if (level->resolvedVertices && state.Positions.size() == n)
            std::memcpy(level->resolvedVertices, state.Positions.data(), n * sizeof(float));
        if (level->vertexNormals && state.VertexNormals.size() == n)
            std::memcpy(level->vertexNormals, state.VertexNormals.data(), n * sizeof(float));
        if (level->polygonNormals && state.PolygonNormals.size() == size_t(level->GetPCount()) * 3)
            std::memcpy(level->polygonNormals, state.PolygonNormals.data(), state.PolygonNormals.size() * sizeof(float));
        // The copies above bypass the resolver, which does its own invalidation, so the cached
        // node display has to be dropped here.
        if (level->octreeRoot) level->InvalidateOctreeNodeDisplay(level->octreeRoot.get(), true);
    } else if (subD && d && Project && subD->GetVCount() == state.VertexCount) {
        // Levels made again since the stroke (Initialize Object): they still
        // show the stroke, and the positions taken belong to the old ones.
        Project->ResolveAllLayersForSubD(subD);
    }
    // Tells whether the layer's data was found at the recorded size. Positions may have been put
    // back even when this is false.
    return d != nullptr;
}

void KSN_BeginSculptStrokeUndo()
{
    // Drops whatever a stroke that never reached its end left behind.
    StrokeStart.clear();
    if (!Project || !Project->SculptLayers) return;
    TKSN_LayerDefinition* layer = KSN_GetToolProjectHooks().GetCurrentSculptLayer
                                      ? KSN_GetToolProjectHooks().GetCurrentSculptLayer()
                                      : nullptr;
    if (!layer) return;
    std::unique_ptr<TQORNewStaticList<TKSN_Mesh*>> meshes(Project->GetMeshList());
    for (TKSN_Mesh* mesh : *meshes) {
        if (!mesh) continue;
        TStrokeStart start;
        start.MeshID = mesh->GetID();
        start.ObjectID = mesh->GetOwnerObject() ? mesh->GetOwnerObject()->GetID() : 0;
        start.State = std::make_unique<TKSN_SculptUndoNode>();
        KSN_CaptureSculptState(mesh, layer->GetID(), *start.State);
        StrokeStart.push_back(std::move(start));
    }
}

void KSN_EndSculptStrokeUndo()
{
    std::vector<TStrokeStart> starts;
    // Emptying the shared list before any early return means that a second end without a new begin
    // records nothing.
    starts.swap(StrokeStart);
    if (!Project) return;
    for (TStrokeStart& start : starts) {
        auto* mesh = dynamic_cast<TKSN_Mesh*>(__GetThingyFromID(start.MeshID));
        auto* object = dynamic_cast<TKSN_Object*>(__GetThingyFromID(start.ObjectID));
        if (!mesh || !object) continue;
        TKSN_SculptUndoNode& before = *start.State;
        const float* now = KSN_SculptLayerData(mesh, before.LayerID, before.VertexCount);
        // Meshes the stroke did not touch get no node and leave the redo stack alone. The lookup
        // has already matched the vertex count, so the comparison stays within both arrays.
        if (!now || before.Deltas.empty() ||
            std::memcmp(now, before.Deltas.data(), before.Deltas.size() * sizeof(float)) == 0)
            continue;
        // The payload goes in before the node is listed: the undo limit is
        // applied as the node joins the list, at the size it then has.
        Project->EmptyRedoStack();
        // Each changed mesh gets its own node, so a stroke across two meshes adds two.
        std::unique_ptr<TKSN_Undo_Node> node(Project->CreateUndoNode(object, KSN_UNDO_SCULPT, -1, 0));
        if (!node) continue;
        // Frees any payload the new node came with before its pointer is overwritten.
        delete node->Payload;
        node->Payload = start.State.release();
        // Size is a 32-bit field, so a larger payload is capped at INT32_MAX instead of wrapping
        // to a negative number.
        node->Size = int32_t(std::min<uint64_t>(node->Payload->GetApproximateSize(), INT32_MAX));
        node->SetMessage("Sculpt");
        Project->AddUndoRedoNode(Project->UndoList, node.release());
    }
}
