// Undo of sculpt strokes.
//
// A stroke (from the brush's BeforeUse to its AfterUse) is one undo step:
// one node of kind KSN_UNDO_SCULPT per object whose layer data the stroke
// changed, holding the data from before the stroke together with the
// sculpted level's resolved positions and normals, so that undo and redo
// give back exactly what was there; when a sculpt layer was shown, hidden or
// weakened since, the level is resolved from the restored data instead.
// Data the stroke created comes back as zeros (the map stays).
//
// Main thread only.
#pragma once

#include "KSN_Thingy.h"

#include <cstdint>
#include <utility>
#include <vector>

class TKSN_Mesh;
class TKSN_MeshRoot;

class TKSN_SculptUndoNode : public virtual TKSN_Thingy {
public:
    TKSN_SculptUndoNode() = default;
    ~TKSN_SculptUndoNode() override = default;
    uint64_t GetApproximateSize() override;

    uint32_t LayerID = 0;
    // ID of the level the positions belong to (a sub-division level or the
    // mesh itself). Levels are dropped and made again (a deformation drops
    // them), and the mesh may have as many vertices as a level, so the
    // positions go back only into that very level.
    uint32_t LevelID = 0;
    int32_t VertexCount = 0;
    std::vector<float> Deltas;          // 3 per vertex; zeros when the mesh had no data
    // The level's resolved positions and normals; empty when the level was
    // gone when the state was taken.
    std::vector<float> Positions;
    std::vector<float> VertexNormals;
    std::vector<float> PolygonNormals;
    // What the positions were resolved with: each sculpt layer's ID and
    // strength (0 while hidden), in list order. A layer shown, hidden or
    // weakened since makes the positions stale: the level is resolved
    // from the restored data instead.
    std::vector<std::pair<uint32_t, float>> LayerStrengths;
};

// The level sculpt strokes write to: the highest subdivision level, or the mesh.
TKSN_MeshRoot* KSN_SculptTargetLevel(TKSN_Mesh* mesh);
// The mesh's data for the layer sized for vertexCount, or null.
float* KSN_SculptLayerData(TKSN_Mesh* mesh, uint32_t layerID, int vertexCount);
// Fills state with the mesh's current values for the layer.
void KSN_CaptureSculptState(TKSN_Mesh* mesh, uint32_t layerID, TKSN_SculptUndoNode& state);
// Fills state with what a restore of like will replace: the layer's data of
// like's size and, while like's level is still there, its positions and normals.
void KSN_CaptureSculptStateLike(TKSN_Mesh* mesh, const TKSN_SculptUndoNode& like, TKSN_SculptUndoNode& state);
// Writes the state back: the layer's data whenever the mesh holds data of
// the state's size (the levels resolve from it when they are made again),
// the positions and normals only while the state's level is still there.
// False when no data of that size is left.
bool KSN_RestoreSculptState(TKSN_Mesh* mesh, const TKSN_SculptUndoNode& state);

// The stroke bracket the sculpt brushes call through the tool hooks.
void KSN_BeginSculptStrokeUndo();
void KSN_EndSculptStrokeUndo();
