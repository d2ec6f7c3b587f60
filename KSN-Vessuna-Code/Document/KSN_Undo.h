// Undo nodes and their payloads.
//
// Every change the user can take back is one or more TKSN_Undo_Node in one of
// the project's two lists (UndoList, RedoList), oldest first. A node records
// the kind of change (1000..1023), the object it concerns (by ID), the step
// it belongs to (the application's frame counter when it was made, so that
// everything recorded within one frame is undone together), the text shown
// when it is undone, and a payload holding the state from before the change.
//
// Payloads derive virtually from TKSN_Thingy and are found again by dynamic
// cast: a missing or foreign payload restores nothing. Large payload arrays
// (selections, morphs, layer values, snapshots, paint blocks) are parked in
// the virtual-memory store while the node waits and fetched back on use; the
// store's writer thread owns a pushed buffer until it is popped, so a payload
// never touches an array it has handed over (its pointer is null meanwhile).
//
// Invariants:
// - A node owns its payload and nothing else; it never unlinks itself.
// - A list owns its nodes; Prev of the head and Next of the last are null.
// - A paged-out array has a null pointer and a non-zero block ID; in memory
//   the block ID is 0.
//
// Main thread only.
//
// Sources: KSN_Undo.cpp (node and small payloads), KSN_Undo_Snapshot.cpp (the
// model snapshot), KSN_Project_Undo.cpp (recording, limit, idle pass, undo and
// redo, morph creation and limits), KSN_Project_PaintUndo.cpp (paint strokes
// and whole-map records).
#pragma once

#include "KSN_PolygonLayer.h"
#include "KSN_TextureBrushImage.h"
#include "KSN_Thingy.h"
#include "QORImageMap.h"
#include "QORNewStaticList.h"

#include <cstdint>
#include <vector>

class TKSN_Mesh;
class TKSN_Tool;
class TQORMaterial;
class TQORMaterialMapSource;
class TQORPolygon;

// The kinds of change an undo node stands for.
enum : int32_t {
    KSN_UNDO_HEADER = 1000,
    KSN_UNDO_SELECTION = 1001,
    KSN_UNDO_DEFORMATION = 1002,
    KSN_UNDO_PAINT = 1003,
    KSN_UNDO_TRANSFORM = 1004,
    KSN_UNDO_MAP_EDIT = 1005,
    KSN_UNDO_MAP_CREATION = 1006,
    KSN_UNDO_MAP_ASSIGNMENTS = 1007,
    KSN_UNDO_TILING = 1008,
    KSN_UNDO_TOOL_SETTINGS = 1010,
    KSN_UNDO_MODEL = 1011,
    KSN_UNDO_MORPH_STRENGTHS = 1013,
    KSN_UNDO_LAYER_ASSIGNMENTS = 1014,
    KSN_UNDO_LAYER_STATES = 1015,
    KSN_UNDO_MATERIAL_ASSIGNMENTS = 1016,
    KSN_UNDO_MATERIAL_STATES = 1017,
    KSN_UNDO_GROUP_ASSIGNMENTS = 1018,
    KSN_UNDO_GROUP_STATES = 1019,
    KSN_UNDO_SCULPT = 1020,   // sculpt-layer data of one mesh (KSN_SculptUndo.h)
    KSN_UNDO_MORPH_CREATION = 1021,   // morphs and morph unions a step made (TKSN_MorphCreationUndoNode)
    KSN_UNDO_MORPH_LIMITS = 1022,     // strength limits and strengths (TKSN_MorphLimitsUndoNode)
    KSN_UNDO_WELD = 1023,             // the mesh a weld or unweld changed (TKSN_Undo_Node_Model); can be redone
};

// The message that marks a node whose undo prints nothing (any case).
inline constexpr const char* KSN_NO_UNDO_MESSAGE = "NO_UNDO_MESSAGE";
// ObjectID of a node that concerns no object.
inline constexpr uint32_t KSN_UNDO_NO_OBJECT = 0xFFFFFFFFu;

// [SECTION] Node

class TKSN_Undo_Node {
public:
    // StepNumber from the application's frame counter (0 without one).
    TKSN_Undo_Node();
    // Deletes the payload; the links are the list's business.
    ~TKSN_Undo_Node();
    TKSN_Undo_Node(const TKSN_Undo_Node&) = delete;
    TKSN_Undo_Node& operator=(const TKSN_Undo_Node&) = delete;

    // Links node behind the last node reached from this one.
    void AddToEnd(TKSN_Undo_Node* node);
    TKSN_Undo_Node* GetLast();
    // Joins the neighbours; the node's own links and the list head stay.
    void Unlink();
    // Whether the idle pass keeps the node; for a paint node the records of
    // deleted maps are dropped first. A deformation goes with its morph.
    bool IsStillValid();
    // Copies at most 255 characters; null empties the message.
    void SetMessage(const char* message);

    char Message[256] = {};
    int32_t Mode = 0;
    int32_t Kind = 0;
    bool SelectionCompressed = false;
    bool Optimized = false;
    TKSN_Undo_Node* Prev = nullptr;
    TKSN_Undo_Node* Next = nullptr;
    TKSN_Thingy* Payload = nullptr;       // owned
    uint32_t MapID = 0;                   // kind 1006
    TKSN_Tool* Tool = nullptr;            // kind 1010; not owned
    int32_t Size = 0;                     // bytes counted against the undo limit
    uint32_t ObjectID = KSN_UNDO_NO_OBJECT;
    int32_t StepNumber = 0;
    float TransformPosition[3] = {0.0f, 0.0f, 0.0f};
    float TransformScale[3] = {1.0f, 1.0f, 1.0f};
    float TransformRotation[16] = {};
};

// [SECTION] Small payloads

// One 32-bit value per polygon: layer bits (1014), material (1016) or group
// index (1018), in polygon order.
class TKSN_LayerUndoNode : public virtual TKSN_Thingy {
public:
    TKSN_LayerUndoNode() = default;
    ~TKSN_LayerUndoNode() override;
    // Hands the values to the store; nothing when they are out already.
    // Throws (QORThrowException) when the store cannot take them.
    void PushDataToVirtualMemory();
    // Takes them back; nothing when they are in memory. Throws when the
    // block cannot be read.
    void PopDataFromVirtualMemory();

    int32_t Count = 0;
    int32_t* Values = nullptr;            // QORalloc, Count values; null while paged out
    uint32_t VirtualMemoryHandle = 0;
};

// Copies of the project's 32 polygon layers (1015).
class TKSN_LayerStateUndoNode : public virtual TKSN_Thingy {
public:
    TKSN_LayerStateUndoNode() = default;
    ~TKSN_LayerStateUndoNode() override = default;
    TKSN_Layer Layers[32];
};

// Copies of a mesh's materials in list order (1017).
//
// A copy's channels name their map bindings by ID, and the map clean-up
// deletes a binding once nothing references it, so the map source each
// channel showed is kept too: restoring binds the channel to that source
// again (making a new binding when the old one is gone).
class TKSN_MaterialStateUndoNode : public virtual TKSN_Thingy {
public:
    TKSN_MaterialStateUndoNode() = default;
    ~TKSN_MaterialStateUndoNode() override;
    TQORMaterial** Materials = nullptr;   // QORalloc array of owned copies
    int32_t Count = 0;
    // Per material, per channel in channel-list order: the ID of the map
    // source the channel showed, 0 for none.
    std::vector<std::vector<uint32_t>> ChannelSources;
};

// The names of a mesh's polygon groups in list order (1019).
class TKSN_GroupStateUndoNode : public virtual TKSN_Thingy {
public:
    TKSN_GroupStateUndoNode() = default;
    ~TKSN_GroupStateUndoNode() override;
    TKSN_Thingy** Groups = nullptr;       // QORalloc array of owned named thingies
    int32_t Count = 0;
};

// What one material channel showed (1007).
class TKSN_MapAssignmentNode {
public:
    TKSN_MapAssignmentNode() = default;
    ~TKSN_MapAssignmentNode();
    TKSN_MapAssignmentNode(const TKSN_MapAssignmentNode&) = delete;
    TKSN_MapAssignmentNode& operator=(const TKSN_MapAssignmentNode&) = delete;

    uint32_t MapSourceID = 0;             // the bound map source; 0 none
    uint32_t ContentID = 0;               // the map (or layer map) whose pixels it showed
    char* MaterialName = nullptr;         // QORalloc copies
    char* ChannelName = nullptr;
};

class TKSN_MapAssignments : public virtual TKSN_Thingy {
public:
    TKSN_MapAssignments() : Nodes(1) {}
    ~TKSN_MapAssignments() override;
    // One per channel of every material, materials and channels in order; owned.
    TQORNewStaticList<TKSN_MapAssignmentNode*> Nodes;
};

// One morph union's strength (1013).
struct TKSN_MorphStrengthUndoNode {
    float Strength = 0.0f;
    uint32_t ID = 0;
};

class TKSN_MorphStrengthUndoNodeList : public TQORNewStaticList<TKSN_MorphStrengthUndoNode>,
                                       public virtual TKSN_Thingy {
public:
    TKSN_MorphStrengthUndoNodeList() : TQORNewStaticList<TKSN_MorphStrengthUndoNode>(1) {}
    ~TKSN_MorphStrengthUndoNodeList() override = default;
};

// The brush-tiling settings a tiling step changes (1008); its size counts
// nothing against the undo limit. The repeat and the auto-align switch are
// kept too: a tile preset applied in one step sets them with the rest, and
// its undo must take them back as well.
class TKSN_Tiling_UndoNode : public virtual TKSN_Thingy {
public:
    TKSN_Tiling_UndoNode() = default;
    ~TKSN_Tiling_UndoNode() override = default;

    int32_t BrushTilingStyle = 0;
    float TileRotationMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};   // row-major
    float TileCentre[3] = {0.0f, 0.0f, 0.0f};
    float TileWidth = 1.0f;
    float TileHeight = 1.0f;
    float TileRepeat = 1.0f;
    bool AutoAlignTilingWithViewport = false;
};

// [SECTION] Model snapshot (KSN_Undo_Snapshot.cpp)

// One float array that can be parked in the store.
class TKSN_FloatArrayContainer : public virtual TKSN_Thingy {
public:
    TKSN_FloatArrayContainer() = default;
    ~TKSN_FloatArrayContainer() override;
    // Takes a QORalloc array of count floats.
    void Adopt(float* data, int count);
    // Copies count floats into destination; false (nothing copied) when count
    // exceeds Count. Fetches the data back first. Throws when the block
    // cannot be read.
    bool GetData(float* destination, int count);
    float* GetDataArray();
    void PushDataToVirtualMemory();
    void PopDataFromVirtualMemory();

    uint32_t ID = 0;
    float* Data = nullptr;
    int32_t Count = 0;
    uint32_t VirtualMemoryHandle = 0;
};

class TKSN_Undo_Node_Model_SelectionNode : public TKSN_FloatArrayContainer {
public:
    int32_t SelectionType = 0;            // 0 per vertex, 1 per polygon
};

class TKSN_Undo_Node_Model_MorphNode : public TKSN_FloatArrayContainer {};

// A full snapshot of a mesh before a modelling operation (1011).
class TKSN_Undo_Node_Model : public virtual TKSN_Thingy {
public:
    TKSN_Undo_Node_Model() : ChangedSelectionList(1), ChangedMorphList(1) {}
    ~TKSN_Undo_Node_Model() override;

    // Fills the snapshot from the mesh (counts and symmetry offset are set
    // by the caller first, see KSN_SnapshotMeshForUndo).
    void GetAllDataFromMesh(TKSN_Mesh* mesh);
    // Pages the polygons out as one compact blob; once.
    void PushDataToVirtualMemory();
    // Brings them back; nothing while they are in memory.
    void PopDataFromVirtualMemory();
    // The weld map as captured (VertexCount masters), fetched back from the
    // store; null when the mesh was not welded.
    const int32_t* GetWeldMasters();

    // What the modelling tool attached to describe its operation; owned.
    TKSN_ModelerParameterDescription* ParameterDescription = nullptr;
    int32_t VertexCount = 0;
    int32_t TVertexCount = 0;
    int32_t PolygonCount = 0;
    float SymmetryOffset = 0.0f;
    TKSN_FloatArrayContainer SelectionValues;
    int32_t SelectionType = 0;
    TQORPolygon* Polygons = nullptr;      // QORalloc, PolygonCount records; null while paged out
    TKSN_FloatArrayContainer BaseVertices;
    // The vertex normals as they were: the rebuild after Undo computes only
    // those of the vertices its pass reaches, never a welded copy's.
    TKSN_FloatArrayContainer VertexNormals;
    TKSN_FloatArrayContainer TextureVertices;
    uint32_t PolygonsHandle = 0;
    TQORNewStaticList<TKSN_Undo_Node_Model_SelectionNode*> ChangedSelectionList;   // owned
    TQORNewStaticList<TKSN_Undo_Node_Model_MorphNode*> ChangedMorphList;           // owned
    // The weld in force: the edits that make it permanent take the snapshot
    // first, so Undo gives the seams back welded, not merely closed.
    bool Welded = false;
    int32_t* WeldMasters = nullptr;       // QORalloc, VertexCount entries when Welded; null while paged out
    uint32_t WeldMastersHandle = 0;
    // The mesh had sub-division levels: a step that drops them (the auto-UV
    // mapping) builds them again on Undo, where the sculpt layers keep
    // their data.
    bool HadSubDs = false;

private:
    void FreePolygons();
};

// The mesh's edit-geometry hook: counts and offset, then the mesh's data.
// Start-up registers it (TKSN_MeshEditHooks::SnapshotForUndo).
void KSN_SnapshotMeshForUndo(TKSN_Undo_Node_Model* undo, TKSN_Mesh* mesh, int vertexCount, int tVertexCount,
                             int polygonCount, float symmetryOffset);

// [SECTION] Paint payload (KSN_Project_PaintUndo.cpp)

// One rectangle of one map as it was: RGB (3 bytes a pixel) and, when the
// map had a mask, its alpha (1 byte a pixel; 0 x 0 otherwise). Map pixels,
// rows in the map's order.
class TKSN_Undo_Node_Paint_SparceBlock {
public:
    int32_t X = 0;
    int32_t Y = 0;
    TQORImageMap Color;
    TQORImageMap Alpha;
};

class TKSN_Undo_Node_Paint_Map {
public:
    TKSN_Undo_Node_Paint_Map() : Blocks(1) {}
    ~TKSN_Undo_Node_Paint_Map();
    TKSN_Undo_Node_Paint_Map(const TKSN_Undo_Node_Paint_Map&) = delete;
    TKSN_Undo_Node_Paint_Map& operator=(const TKSN_Undo_Node_Paint_Map&) = delete;

    // Fills a new block from the map's present pixels of the rectangle (cut
    // to the map) and parks its images; appended. Used by the paint brushes.
    TKSN_Undo_Node_Paint_SparceBlock* AddBlockFromMap(TQORMaterialMapSource* map, int x, int y, int width,
                                                       int height);

    uint32_t MapSourceID = 0;
    uint32_t LayerDataID = 0;
    TQORNewStaticList<TKSN_Undo_Node_Paint_SparceBlock*> Blocks;   // owned
};

class TKSN_Undo_Node_Paint : public virtual TKSN_Thingy {
public:
    TKSN_Undo_Node_Paint() : Maps(1) {}
    ~TKSN_Undo_Node_Paint() override;
    // Bytes the blocks hold (colour and alpha), without fetching pixels.
    uint64_t GetApproximateSize() override;
    // The record of the map; made (with the map's current layer data) when
    // missing and create is set, else null.
    TKSN_Undo_Node_Paint_Map* GetMapNode(TQORMaterialMapSource* map, bool create);
    // Whether some block holds other colour or mask bytes than its map holds
    // now: false when the stroke left every pixel as it was (or recorded no
    // block). Parked block images are fetched to be compared and parked again.
    bool ChangesAnyPixel();

    TQORNewStaticList<TKSN_Undo_Node_Paint_Map*> Maps;   // owned
    uint32_t ApproximateSize = 0;
};

// Swaps the record's blocks into the map: the map's present pixels of every
// block go to counterpart (may be null), then the blocks are written back,
// the first block last. Blocks are written only where they lie inside the
// map's present size. Throws when a parked image cannot be read back.
void UndoRedoPaintStroke(TKSN_Undo_Node_Paint_Map* record, TQORMaterialMapSource* map,
                         TKSN_Undo_Node_Paint_Map* counterpart);

// [SECTION] Morph creation and limits (KSN_Project_Undo.cpp)

// The morphs and morph unions a step made (1021), in the order it made
// them. Recorded with the items in their trees (Held null): the undo takes
// them out of their trees and its inverse holds them, with the folder and
// place each had and the places unions listed a morph at, so that the redo
// puts the very same items back; IDs held elsewhere (strength steps, the
// deformations of later steps) keep naming them. A deletion is the same
// step the other way round: it starts out holding what it took (folders
// among them, each listed before what it holds), and its undo puts them back.
class TKSN_MorphCreationUndoNode : public virtual TKSN_Thingy {
public:
    TKSN_MorphCreationUndoNode() = default;
    // Deletes the items it holds.
    ~TKSN_MorphCreationUndoNode() override;
    // Bytes of the items it holds, so that the undo limit counts a deletion's morphs.
    uint64_t GetApproximateSize() override;

    // Takes the recorded items out of their trees, newest first, and hands
    // them to into (deleted when into is null). owners gets the objects
    // whose shape changed: a morph that went counted at its strength or was
    // the current one.
    void TakeOut(TKSN_MorphCreationUndoNode* into, std::vector<uint32_t>& owners);
    // Puts the held items back, oldest first; into gets their IDs, owners as
    // for TakeOut.
    void PutBack(TKSN_MorphCreationUndoNode* into, std::vector<uint32_t>& owners);

    struct TListing {
        uint32_t UnionID = 0;
        int32_t Index = 0;
    };
    struct TItem {
        uint32_t ID = 0;
        TKSN_Thingy* Held = nullptr;      // owned while out of its tree
        uint32_t GroupID = 0;             // the folder it was taken from
        int32_t Index = -1;               // its place there
        std::vector<TListing> Listings;   // unions (left in the tree) that listed the morph
        uint32_t TreeID = 0;              // a folder's tree: out of it, a folder has no parent to tell
        bool Current = false;             // it was the current morph of its mesh, or the current union
    };
    std::vector<TItem> Items;
    // What was current before the step made its items current: a mesh's
    // current morph (OwnerID the mesh's) or the project's current union
    // (OwnerID 0). Taking the items out makes it current again where the
    // owner is left with none; both directions carry it on.
    struct TCurrent {
        uint32_t OwnerID = 0;
        uint32_t ItemID = 0;
    };
    std::vector<TCurrent> CurrentBefore;
};

// Records the creation of the items (morphs and morph unions, in the order
// made) as part of the current step; nothing when recording is off. With
// foundUnions the unions the Manager would found for new morphs on its next
// refresh are founded first and recorded with them, so that the Undo takes
// them away too instead of leaving empty rows behind. Returns the payload
// (null when recording is off), for the caller to note what was current.
TKSN_MorphCreationUndoNode* KSN_SetupUndoForMorphCreation(std::vector<uint32_t> ids, const char* message,
                                                          bool foundUnions = false);

// The morph an edit makes on its way for the current morph union
// (TKSN_Project::CreateCurrentMorphForMeshIfNecessary), with the mesh's
// current morph of before. It waits until the edit records its first change
// (a stroke may change its first vertex frames after it made the morph):
// KSN_JoinMorphsMadeOnTheWay, with the edit's message, records its creation
// ahead of that change in the same step, so that one Undo takes back the
// stroke and the morph it made.
void KSN_SetupUndoForMorphMadeOnTheWay(uint32_t morphID, uint32_t meshID, uint32_t currentBefore);
void KSN_JoinMorphsMadeOnTheWay(const char* message);
// Set around the edits' calls of CreateCurrentMorphForMeshIfNecessary: the
// morphs made then wait for the next join, so that a stroke that changes
// nothing records no step and keeps the redo list. A call outside (a caller
// preparing a mesh) records nothing.
void KSN_DeferMorphsMadeOnTheWay(bool defer);

// Deletes the items (morphs, morph unions and their folders, each folder
// listed before what it holds) as one step whose Undo puts them back where
// they were; when recording is off they are deleted for good. A folder that
// still holds something not listed stays. owners gets the objects whose
// shape changed, as for TakeOut.
void KSN_DeleteMorphsAsStep(const std::vector<uint32_t>& ids, const char* message, std::vector<uint32_t>& owners);

// The strength limits and strengths of morphs and morph unions (1022).
class TKSN_MorphLimitsUndoNode : public virtual TKSN_Thingy {
public:
    TKSN_MorphLimitsUndoNode() = default;
    ~TKSN_MorphLimitsUndoNode() override = default;

    // Appends the present values of the morphs and unions named.
    void Capture(const std::vector<uint32_t>& ids);
    // Whether any recorded item now holds other values.
    bool Changed() const;

    struct TRecord {
        uint32_t ID = 0;
        float MinStrength = 0.0f;
        float MaxStrength = 1.0f;
        float Strength = 0.0f;
    };
    std::vector<TRecord> Records;
};

// Records the limits and strengths of the items (a morph, or a union and its
// members) before the limits are edited; keeps what could be redone until
// the edit is known to change something. Returns the payload (null when
// recording is off) for KSN_EndMorphLimitsUndo.
TKSN_MorphLimitsUndoNode* KSN_SetupUndoForMorphLimits(const std::vector<uint32_t>& ids, const char* message);
// Once the limits are set: a step that changed nothing is dropped, one that
// did ends what could be redone.
void KSN_EndMorphLimitsUndo(TKSN_MorphLimitsUndoNode* payload);
