// TKSN_Mesh: the editable mesh that one scene object owns.
//
// The third layer of the mesh: TKSN_MeshRoot (counts, positions, octree) under
// TQORPolyMesh (polygons, vertex records, materials, groups, welding) under
// this class, which makes the geometry a document: the morph tree and the
// selection tree, the current morph and selection, the two special morphs the
// system keeps for itself, the use bracket that brings morph and selection
// data back from the virtual-memory store, the adjustment scripts that
// topology edits leave behind for lazy replay, the sub-division levels, the
// symmetry calculator, the selected lists and the painting support.
//
// Index of the sources:
//   KSN_Mesh.cpp            construction, trees, current items, use bracket, SubD accessors
//   KSN_Mesh_Morphs.cpp     morph resolution and welded morphs
//   KSN_Mesh_Scripts.cpp    vertex and polygon adjustment scripts
//   KSN_Mesh_Selection.cpp  selection tree services and welded selections
//   KSN_Mesh_Io.cpp         the mesh block of the project file
//   KSN_Mesh_Symmetry.cpp   symmetry pairing and morph symmetry
//   KSN_Mesh_Edit.cpp       edit-geometry bracket and topology clean-up
//   KSN_Mesh_SelectionEdit.cpp  selection editing of the working weights
//   KSN_Mesh_SelectedLists.cpp  selected lists, their refresh after corner edits
//                               (TKSN_CornerEditSelection) and selection symmetry
//
// Invariants:
// - MorphTree and SelectionTree exist from Create on; every morph and every
//   selection is an item of some group of its tree and is owned by it. A
//   morph's key frames are chained behind it, not tree items.
// - BaseVerticesMorph and TempMorph are morph-tree items kept in memory
//   (special) and are never saved.
// - The current morph and selection are held as thingy IDs and looked up on
//   use; an ID that no longer names an item of the right class resets to 0.
// - Each morph and selection remembers the number of the last adjustment
//   script it replayed; it is up to date when that equals the counter of its
//   kind (VertexScriptCount, PolygonScriptCount). Counters never go back.
// - Sub-division levels are custom pointer properties "SUBD_LEVEL_%d" of the
//   mesh holding TKSN_SubDMesh pointers; levels 0..ActualMaxSubDLevel, deleted
//   together (the top level owns the per-vertex arrays the others share).
// - While SubDsBuilt is set, octree invalidation and validation are passed on
//   to every present level; validation first bakes the displacement and bump
//   maps into the top level through the registered bake (KSN_SubDMesh.h).
//
// Main thread only. The one worker touching the mesh is the symmetry
// calculator; the destructor cancels it and waits before releasing anything.
#pragma once

#include "KSN_Morph.h"
#include "KSN_MorphSelectionTree.h"
#include "KSN_ScriptReplay.h"
#include "KSN_Selection.h"
#include "QORLookupTable.h"
#include "QORNewStaticList.h"
#include "QORPolyMesh.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class TKSN_Object;
class TKSN_LayerDataSet;
class TKSN_SubDMesh;
class TKSN_SymmetryCalculator;
class TKSN_Undo_Node_Model;
class TQORMaterialMapSource;
struct TKSN_UVEdge2;

// A point record of the selection brushes' scratch list. The mesh only holds
// the list and releases its storage; the brushes as built keep their points
// in lists of their own, so it stays empty.
struct TKSN_PointSelect {
    int32_t Vertex = -1;
    float Weight = 0.0f;
};

// The tool-type tab on which only the base vertices are edited (modelling).
constexpr int32_t KSN_TOOL_TAB_MODELLING = 4;

// What the mesh asks of the application object: the tool-type tab, the
// animation frame, whether time is changing, the selection type, and the
// owner object's name. The application shell sits above the scene library in
// the link order, so start-up registers every entry once
// (Kestrune_ConnectLowerLayers). A null entry answers as a freshly started
// application does (tab 3, frame 0, time still, vertex selection, ""), which
// is what a mesh used without the program (tests, tools) sees.
struct TKSN_MeshApplicationHooks {
    int32_t (*GetToolTypeTab)() = nullptr;
    int32_t (*GetCurrentAnimationFrame)() = nullptr;   // animation frames
    bool (*IsTimeChangingForAnimation)() = nullptr;
    int32_t (*GetSelectionType)() = nullptr;           // 0 vertices, 1 polygons
    const char* (*GetObjectName)(TKSN_Object* object) = nullptr;   // the object may be null
};
void KSN_SetMeshApplicationHooks(const TKSN_MeshApplicationHooks& hooks);
const TKSN_MeshApplicationHooks& KSN_GetMeshApplicationHooks();
int32_t KSN_MeshApp_GetToolTypeTab();
int32_t KSN_MeshApp_GetCurrentAnimationFrame();
bool KSN_MeshApp_IsTimeChangingForAnimation();
int32_t KSN_MeshApp_GetSelectionType();
const char* KSN_MeshApp_GetObjectName(TKSN_Object* object);

// The group path of the morph and selection lists while they are walked:
// each enclosing group's name followed by ":".
extern std::string GetMorphList_CurrentPath;

using TKSN_VertexAdjustmentScriptList = TQORNewStaticList<TKSN_VertexAdjustmentScript*>;

class TKSN_Mesh : public TQORPolyMesh {
public:
    // An empty mesh (no arrays, no trees) for owner; Create completes it.
    explicit TKSN_Mesh(TKSN_Object* owner);
    ~TKSN_Mesh() override;

    TKSN_Mesh(const TKSN_Mesh&) = delete;
    TKSN_Mesh& operator=(const TKSN_Mesh&) = delete;

    // ---- overrides ---------------------------------------------------------

    // The morph that tools deform (the base vertices on the modelling tab):
    // its full delta array, or null.
    float* GetCurrentDeltas() override;
    TKSN_Object* GetOwnerObject() override { return OwnerObject; }
    // The owner object's "RenderDoubleSided"; false without an owner object.
    bool DoRenderDoubleSided() override;
    // Also resizes VertexCulledValues and the two special morphs; every other
    // morph follows when it is next resolved.
    void SetVertexCount(int count) override;
    void SetPolygonCount(int count) override;
    // A topology edit's new geometry in place of the old, as the three count
    // setters and the array copies would leave it (TQORMeshGeometry), with
    // VertexCulledValues and the two special morphs resized as SetVertexCount
    // resizes them. The mesh owns geometry's arrays afterwards.
    void ReplaceGeometry(TQORMeshGeometry& geometry);
    // On a welded mesh: the base positions, then every morph whose welded
    // copies are stale, then every changed vertex selection of the mesh's size.
    void UpdateWeldedVertices() override;
    // The root's operation, then the same on every present level (see the
    // invariants); validation bakes the top level first when SubDsEnabled is
    // set and the invalid box is not empty.
    void InvalidateCubeInOSpace(float* min, float* max) override;
    void InvalidateAllInOSpace() override;
    void ValidateAllInOSpace(bool flag) override;
    void InvalidateAllOctreeNodeDisplayLists() override;
    // Sizes the mesh and builds both trees with the special items and
    // "Default Morph" as current morph. Call once before use.
    void Create(int vertexCount, int tVertexCount, int normalCount, int polygonCount) override;
    // Copies each weld master's delta onto its duplicates.
    virtual void UpdateWeldedMorph(TKSN_Morph* morph);

    // The legacy binary chunk is never written for meshes.
    bool SaveToStream(FILE* file) override;
    bool SaveToStream_Bin(FILE* file) override;

    // ---- set-up ----------------------------------------------------------------

    void SetupSpecialMorphs();
    // After the project file was read: stale visible lists, symmetry restarted.
    void SetupAfterLoad();

    // ---- normals known during a set-up chain --------------------------------------

    // RecalculateNormals(visibleOnly), left out when KnownNormals says the
    // normals already hold what it would write. Either way the visible lists
    // are brought up to date, as the pass would.
    void RecalculateNormalsUnlessKnown(bool visibleOnly);

    // ---- trees -----------------------------------------------------------------

    // A new morph of the mesh's vertex count owned by this mesh, stamped with
    // VertexScriptCount, appended to group unless it is null.
    TKSN_Morph* CreateMorph(TKSN_TreeGroup* group);
    // Every morph of the tree in pre-order, each given its group path; key
    // frames are not listed. The caller deletes the list.
    TQORNewStaticList<TKSN_Morph*>* GetMorphList();
    // The same for the selections of the selection tree (and its siblings).
    TQORNewStaticList<TKSN_Selection*>* GetSelectionList();
    // Moves the hidden child groups of group behind the visible ones.
    void PopHiddenGroupsToTheEnd(TKSN_TreeGroup* group);
    // Traversal callback: deletes every item of the group; returns true.
    static bool DeleteAllThingys_OnVisit(TKSN_TreeGroup* group, int depth, void* userData);

    // ---- current items -------------------------------------------------------------

    TKSN_Morph* GetCurrentMorph();
    uint32_t GetCurrentMorphID();
    void SetCurrentMorph(TKSN_Morph* morph);
    TKSN_Selection* GetCurrentSelectionZ();
    // The flag is not used.
    void SetCurrentSelection(TKSN_Selection* selection, bool flag);
    // The material picked for the object: its position in Materials, or -1
    // for none. A position the list no longer reaches reads (and stays) -1.
    int GetCurrentMaterial();
    // Stores index when 0 <= index < the number of materials, else -1.
    void SetCurrentMaterial(int index);

    // ---- use bracket -------------------------------------------------------------

    void BeginUsingMorph(TKSN_Morph* morph);
    void EndUsingMorph(TKSN_Morph* morph);
    bool ShouldMorphBeInUse(TKSN_Morph* morph);
    void BeginUsingSelection(TKSN_Selection* selection);
    void EndUsingSelection(TKSN_Selection* selection);
    void OnMorphChanged(TKSN_Morph* morph);

    // ---- sub-division levels ---------------------------------------------------

    // The level, or null when it is not there.
    TKSN_SubDMesh* GetSubD(int level);
    TKSN_SubDMesh* GetSubD_For_Editing();
    TKSN_SubDMesh* GetSubD_MaxLevel();
    TKSN_SubDMesh* GetSubD_Current();
    int GetCurrentSubDLevel();
    bool SetCurrentSubDLevel(int level);
    int GetAcutalMaxSubDLevel() const { return ActualMaxSubDLevel; }
    // Levels of 4× sub-division of level 0 that stay below
    // TargetMaxSubDPolygonCount, minus one (−1 when level 0 of the selection
    // already reaches it).
    int GetTargetMaxSubDLevel();
    // The polygons of level 0: one a triangle or quad, and the fan of
    // (corners − 3) / 2 + 1 pieces a polygon of five or more corners becomes
    // (49 for a 100-gon). Only the selected polygons when selectedOnly, whose
    // count is SelectedPolygonCount; the selected lists must be valid.
    int64_t GetSubDLevel0PolygonCount(bool selectedOnly);
    void DestroyAllSubDs();
    void InvalidateSubDBaseVertices();

    // By design these do nothing, kept for their callers: there are no map
    // names to refresh, and no check refuses a mesh for painting (always true).
    void UpdateMaterialMapNames() {}
    bool AnalyzeBeforePainting(bool /*flag*/) { return true; }

    // [SECTION] Morph resolution (KSN_Mesh_Morphs.cpp)

    // Resolved vertices = base + every active morph × strength (key frames
    // blended at the application's frame), then the mesh transform when asked.
    void ResolveMorphs(bool applyTransform);
    static bool ResolveVertices_OnVisitMorph(TKSN_TreeGroup* group, int depth, void* mesh);
    void ResolveMorphVertices(TKSN_Morph* morph, float strength);

    // [SECTION] Adjustment scripts (KSN_Mesh_Scripts.cpp)

    // New scripts for the caller to fill and then attach; names longer than
    // 255 bytes are cut at 255.
    TKSN_VertexAdjustmentScript* CreateVertexScript(const char* name);
    TKSN_VertexAdjustmentScript* CreatePolygonScript(const char* name);
    // Numbers the script and takes ownership.
    void AddVertexAdjustmentScript(TKSN_VertexAdjustmentScript* script);
    void AddPolygonAdjustmentScript(TKSN_VertexAdjustmentScript* script);
    // Replays every pending script everywhere, then deletes the vertex scripts.
    void FinishAllScriptedAdjustments();
    // Deletes the vertex scripts once no morph or selection needs them.
    bool CleanVertexScriptsIfNecessary();
    int GetUnadjustedMorphCount();
    int GetUnadjustedSelectionCount();

    // [SECTION] Selection services (KSN_Mesh_Selection.cpp)

    // Notifications of the selection brushes; no-ops by design, since the
    // selection weights are written in place and need no merge or resolve step.
    void MergeTempSelectionIfNecessary() {}
    void ResolveSelections(bool /*flag*/) {}
    void AfterVertexSelected(int /*vertex*/) {}
    // A selection edit is over: the lists are stale, and the welded copies
    // take their masters' weights again.
    void OnSelectionChanged()
    {
        SelectedListsValid = false;
        KeepWeldedCopiesWithMasters();
    }
    // Stored-selection conversions (hidden and locked items included, no clamping).
    void ConvertSelectedPolygonsToVertices(TKSN_Selection* selection);
    void ConvertSelectedVerticesToPolygons(TKSN_Selection* selection);
    // Duplicates take their weld master's value.
    void UpdateWeldedSelection(TKSN_Selection* selection);
    // "Hidden Selections" as the selection tree's next sibling.
    void SetupSpecialSelections();

    // [SECTION] Selection editing (KSN_Mesh_SelectionEdit.cpp)
    // The working weights (vertex and polygon records), kept within 0..1.
    // Which set grow and shrink edit follows the application's selection type.
    // None of these rebuilds the selected lists: callers follow with
    // AfterFullSelection or BuildSelectedVerticesAndPolygons2.
    // A welded duplicate always takes its master's weight.
    void SetVSelect(int vertex, float weight);
    // Every welded copy takes its master's weight, as a deformation gives it
    // its master's delta. Selections are worked out on the masters (polygon
    // corners name them, copies are never visible), so every selection edit
    // ends here, through the list rebuild, AfterFullSelection or
    // OnSelectionChanged: a later deformation then changes no weight.
    void KeepWeldedCopiesWithMasters();
    void ClearSelection();
    // mode 0 plain average, 1 only raises, 2 only lowers; normalise keeps the
    // largest weight. The working form reads a snapshot, the stored form
    // (vertex selections) softens in place.
    void SoftenSelection(bool normalise, int mode);
    void SoftenSelection(TKSN_Selection* selection, bool normalise, int mode);
    void GrowSelection();
    void ShrinkSelection();
    // Working conversions: a polygon is as selected as its least selected
    // vertex, a vertex as its most selected polygon (hidden and locked skipped).
    void ConvertSelectedVerticesToPolygons();
    void ConvertSelectedPolygonsToVertices();
    // The vertices of every visible, unlocked polygon of the group (material) get weight.
    void SelectGroup(int group, float weight);
    void SelectMaterial(int material, float weight);
    // The working weights of the application's selection type into selection;
    // bracket: inside the use bracket.
    void StoreCurrentSelectionValues(TKSN_Selection* selection, bool bracket);
    // Longest and shortest distance from a selected vertex to the other
    // vertices of its polygons (resolved positions); both 0 with nothing selected.
    void CalculateMaxEdgeLength();

    // [SECTION] Selected lists (KSN_Mesh_SelectedLists.cpp)
    // Rebuilds SelectedVertices/SelectedPolygons (ascending), their display
    // bits and the leaves' holds-selection marks, through the active symmetry
    // map. The second flag carries no meaning.
    void BuildSelectedVerticesAndPolygons2(bool withPolygons, bool flag);
    void BuildSelectionArraysWithSymmetry() { BuildSelectedVerticesAndPolygons2(true, true); }
    // Rebuilds only when SelectedListsValid is clear.
    int GetSelectedVertexCount() override;
    // GetSelectedVertexCount() != 0, without the rebuild where the weights
    // answer it directly: in vertex type a stale list is answered by looking
    // for the first vertex the rebuild would list.
    bool HasSelectedVertices();
    // After an edit of many weights: display lists stale, lists stale, the
    // other weight set converted, leaf marks refreshed.
    void AfterFullSelection();
    // direction: true copies through partner map 1, false through map 0.
    void MakeSelectionSymmetric(bool direction);
    void SwapSelectionSymmetry();

    // [SECTION] Edit-geometry bracket
    using TQORPolyMesh::BeginEditGeometry;
    using TQORPolyMesh::EndEditGeometry;
    void BeginEditGeometry(TKSN_Undo_Node_Model* undo);
    // cleanUp: drop degenerate polygons and texture vertices that no corner
    // uses. Off only where the mesh is put back to a state it had before
    // (an undo snapshot), which must come back as it was.
    void EndEditGeometry(bool restoreSelection, bool cleanUp = true);
    void CleanPolygonsAfterEdit(bool onlySelected, bool recordScript, bool apply);
    // Without keepTable the vertex-to-polygon table is left empty, for a
    // caller that builds it after further changes (an edit bracket's end).
    void DeleteUnusedVertices(bool recordScript, bool onlySelected, bool keepTable = true);
    void DeleteUnusedTVertices();
    void DeleteUnusedTextureVertices();
    void MakeTextureVerticesFree();
    // Completes a mesh built from raw arrays: default group and material,
    // derived tables rebuilt, bindings refreshed.
    void AfterRawBuild() override;
    // [END SECTION] Edit-geometry bracket

    // [SECTION] Mesh block
    // The "mesh" block (KSN_Mesh_Io.cpp; the nested block classes and the
    // compact polygon blob are in KSN_MeshBlock.h).
    bool SaveToStream_Text(FILE* file, bool enabled) override;
    // The generic reader; false when the block's geometry was refused as
    // damaged, which leaves the mesh without vertices, texture vertices or
    // polygons (never half built).
    bool LoadFromStream_Text(FILE* file) override;
    bool LoadFromStream_Text_ConsiderCommand(FILE* file, char* key, char* value) override;
    // The legacy binary chunk is no longer read: always false, with a message.
    bool LoadFromStream(FILE* file) override;
    // Set while the block being read has been refused; later geometry keys of
    // the block are ignored.
    bool MeshBlockRefused = false;
    long MeshBlockRefusedAt = -1;        // file offset at which the block was refused
    bool MeshBlockCountsTaken = false;   // this block's counts made the arrays
    int MeshBlockNonFinite = 0;          // values of this block that were not finite numbers
    // The arrays this block holds: vertices 0x1, polygons 0x4. Counts above
    // zero need theirs.
    uint32_t MeshBlockArraysRead = 0;
    // [END SECTION] Mesh block

    // [SECTION] Symmetry
    void RestartSymmetryCalculations(int axis);
    void BeforeConsideringSymmetry();
    void CancelSymmetryCalculations();
    void MakeMorphSymmetric(TKSN_Morph* morph, bool useSecondMap, bool blendBySelection, float* postMatrix,
                            float* preMatrix);
    void SwapMorphSymmetry(TKSN_Morph* morph);
    // [END SECTION] Symmetry

    // [SECTION] UV-seam edges (KSN_Mesh_UVEdges.cpp; the record is in KSN_Mesh_UVEdges.h)
    // PolygonUVEdges from UVEdges: one row per polygon, its records in array order.
    void BuildPolygonUVEdgesTable();
    // Normals around the selected vertices after a deformation step.
    void RecalculateSelectedNormals();
    // After a deformer moved vertices: normals, the welded temp morph, and the
    // deformed morph marked changed (a stale current-morph ID is cleared instead).
    void AfterDeformStep();
    // [END SECTION] UV-seam edges

    // [SECTION] Painting preparation (KSN_Mesh_Paint.cpp; hooks in KSN_Mesh_Paint.h)
    // UV-seam edges with tangents from the current positions.
    void PrepareForPainting();
    // First pixels of every bound map source: its file when loadFiles finds
    // it, else a white map of QORDefaultTextureSize.
    void InitializePainting(bool loadFiles);
    // Bindings cleaned and given their polygon lists; paint-edge bits afresh.
    void OnMapTopologyChanged();
    void OnVTsChanged();
    // Drops bindings without a source or without a channel naming them, and
    // resets channels that name no live binding.
    void CleanMapBindings();
    // Sets the binding's index and rebuilds its polygon list.
    void UpdateMapQuadTree(TQORMaterialMap* binding, int index);
    // Texture-overlap (and paint-edge) bits of polygons sharing texture space
    // with another polygon of the same relevant binding.
    void TestForPaintingOverlap();
    void ImportMapsAfterImportObject();
    bool UsesSourceMap(TQORMaterialMapSource* source);
    void SendColorMapsToOpenGL();
    // The map source the polygon's material shows in the viewport's channel
    // (or its colour channel); null when it has none.
    TQORMaterialMapSource* GetCurrentChannelMapFromPolygon(TKSN_Viewport* viewport, int polygon) override;
    TQORMaterialMapSource* GetColorMapFromPolygon(TKSN_Viewport* viewport, int polygon) override;
    // Manager-tree lookups by display-list number over a chain of sibling groups.
    TKSN_TreeGroup* GetGroupNodeFromDisplayListIndex(TKSN_TreeGroup* group, int number);
    TKSN_Thingy* GetThingyFromDisplayListIndex(TKSN_TreeGroup* group, int number);
    // [END SECTION] Painting preparation

    // ---- data (in the order of the record) ------------------------------------

    bool EditingGeometry = false;          // between BeginEditGeometry and EndEditGeometry: no replay
    TKSN_Object* OwnerObject = nullptr;    // not owned
    uint32_t CurrentMorphID = 0;
    uint32_t CurrentSelectionID = 0;
    int32_t CurrentMaterial = -1;          // neither saved nor undone
    bool SelectedListsValid = false;
    bool SymmetryStarted = false;
    TKSN_LayerDataSet* LayerDataSet = nullptr;   // owned
    float* VertexCulledValues = nullptr;         // one per vertex, owned, not initialised
    int32_t ActualMaxSubDLevel = 0;
    int32_t CurrentSubDLevel = 0;
    int32_t TargetMaxSubDPolygonCount = 1000000;
    bool SubDDynamic = true;
    bool SubDsBuilt = false;
    bool SubDBaseVerticesValid = false;
    bool SubDsEnabled = true;
    // While set, levels are built over the whole mesh, not the selected
    // polygons: for sculpt data made on levels of the whole mesh.
    bool SubDsOverWholeMesh = false;
    bool SubDsSmoothed = false;
    TQORNewStaticList<TKSN_PointSelect> PointSelections;
    TKSN_VertexAdjustmentScriptList* VertexScripts = nullptr;    // owned, with the scripts
    TKSN_VertexAdjustmentScriptList* PolygonScripts = nullptr;   // owned, with the scripts
    uint32_t VertexScriptCount = 0;      // number of the last vertex script attached
    uint32_t PolygonScriptCount = 0;     // number of the last polygon script attached
    bool ForceColorTextureDisplay = false;
    // The object manager's "Reference Object" switch (command 205): an object
    // kept for reference, which subdividing all objects leaves alone.
    bool ReferenceObject = false;
    bool CanDrawSelection = true;
    float MaxEdgeLength = 0.0f;
    float MinEdgeLength = 0.0f;
    bool ResolveAllMorphs = true;
    bool MapsEdited = false;
    bool MapsBoundOnLoad = false;
    int32_t* SelectedVertices = nullptr;   // owned
    int32_t SelectedVertexCount = 0;
    int32_t* SelectedPolygons = nullptr;   // owned
    int32_t SelectedPolygonCount = 0;
    TKSN_SymmetryCalculator* SymmetryCalculator = nullptr;   // owned
    TKSN_MorphTreeGroup* MorphTree = nullptr;                // owned, "Morph Targets"
    TKSN_Morph* TempMorph = nullptr;                         // held in the tree
    TKSN_Selection* EditVertexSelection = nullptr;           // owned
    TKSN_Selection* EditPolygonSelection = nullptr;          // owned
    TKSN_Morph* BaseVerticesMorph = nullptr;                 // held in the tree
    float MaxSelectionWeight = 0.0f;
    // Set by a command that has just given every vertex the same weight while
    // no vertex is hidden or locked, right before AfterFullSelection: that
    // conversion then gives each polygon this weight without reading its
    // corners' vertex records. AfterFullSelection clears it.
    bool UniformVertexWeightKnown = false;
    float UniformVertexWeight = 0.0f;
    TKSN_SelectionTreeGroup* SelectionTree = nullptr;        // owned, "Selections"
    int32_t UVEdgeCount = 0;
    TKSN_UVEdge2* UVEdges = nullptr;                         // owned (QORalloc)
    TQORLookupTable PolygonUVEdges;
    // Not part of the record: how far the normals are known to be what a
    // normal pass of the present shape would write: Visible for a
    // visible-only pass over the visible polygons as they stand, All for any
    // pass. A chain of set-up steps that edits nothing in between (an object
    // import) sets it right after a pass and sets it back to None when it
    // ends, so no later edit has to clear it. Inside the chain a resolve that
    // changes a position byte (TKSN_Object::ResolveVertices) and a shape
    // change the caller made (OnShapeChanged without a resolve) clear it, and
    // a change of the hidden polygons clears Visible.
    enum class TKnownNormals : uint8_t { None, Visible, All };
    TKnownNormals KnownNormals = TKnownNormals::None;

private:
    // VertexCulledValues and the two special morphs at the vertex count.
    void ResizeVertexCompanions();
    // The morph that is current for the tab shown: the base vertices on the
    // modelling tab, else the one CurrentMorphID names (a dead ID resets to 0).
    TKSN_Morph* FindEffectiveCurrentMorph();
    uint32_t GetEffectiveCurrentMorphID() const;
    // Replays the scripts of list newer than stamp, in list order.
    void ReplayVertexScriptsOnMorph(TKSN_Morph* frame, uint32_t stamp);
    void ReplayScriptsOnSelection(TKSN_Selection* selection, TKSN_VertexAdjustmentScriptList* list);
    void DeleteScripts(TKSN_VertexAdjustmentScriptList* list);
    void DeleteTree(TKSN_TreeGroup* root);
};

// While one lives, the mesh shows its morphs on the Model tab too, which
// otherwise shows the shape without them: a file written meanwhile holds
// the shape with its morphs whatever tab is up. Nothing happens off the
// Model tab or for a null mesh; the end resolves the mesh as before.
class TKSN_MorphsOnEveryTab {
public:
    explicit TKSN_MorphsOnEveryTab(TKSN_Mesh* mesh);
    ~TKSN_MorphsOnEveryTab();
    TKSN_MorphsOnEveryTab(const TKSN_MorphsOnEveryTab&) = delete;
    TKSN_MorphsOnEveryTab& operator=(const TKSN_MorphsOnEveryTab&) = delete;

private:
    TKSN_Mesh* Mesh = nullptr;
};

// [SECTION] Selected lists through corner edits (KSN_Mesh_SelectedLists.cpp)
// Keeps what BuildSelectionArraysWithSymmetry makes up to date through a run
// of edits that change polygons' corners and nothing else a rebuild reads:
// no weight, hidden or locked mark, weld, visible list or octree changes
// between two refreshes, and a polygon whose corners change is either named
// to Refresh or has a new corner count (removals only shorten polygons). In
// vertex type without a symmetry map a polygon's weight and list bits come
// from its own corners alone, so a refresh reads only the changed polygons'
// corners and puts back the list bits of the rest (the edits use the listed
// bit as their custom mark); the selected lists, counts and leaf marks stand
// as long as no changed polygon enters or leaves the polygon list. Anything
// else is rebuilt in full.
class TKSN_CornerEditSelection {
public:
    // A full rebuild, remembered for the refreshes that follow.
    void Rebuild(TKSN_Mesh& mesh);
    // Leaves the mesh as Rebuild would. edited: polygons whose corners may
    // have changed without their count changing (repeats are harmless).
    void Refresh(TKSN_Mesh& mesh, const std::vector<int>& edited);
    // Refreshes that took the short way, for tests and step timings.
    int ShortRefreshes = 0;
    // Tests: after every short refresh, rebuild in full, counting the
    // comparisons and those whose results differed.
    static inline bool CompareWithRebuild = false;
    static inline int Compared = 0;
    static inline int Mismatches = 0;

private:
    bool ShortRefresh(TKSN_Mesh& mesh, const std::vector<int>& edited);
    bool Remembered = false;
    const void* VertexRecords = nullptr;
    const void* PolygonRecords = nullptr;
    const void* PolygonFlagWords = nullptr;
    const void* VisibleVertices = nullptr;
    const void* VisiblePolygons = nullptr;
    const void* Leaves = nullptr;
    const void* ListedVertices = nullptr;
    const void* ListedPolygons = nullptr;
    int VertexCount = 0, PolygonCount = 0, VisibleVertexCount = 0, VisiblePolygonCount = 0;
    int ListedVertexCount = 0, ListedPolygonCount = 0;
    size_t LeafCount = 0;
    bool Welded = false;
    // Every vertex had the same weight and none was hidden or locked.
    bool Uniform = false;
    float UniformWeight = 0.0f;
    // Per polygon: its corner count and its list bits (packed) as last made.
    std::vector<int16_t> Counts;
    std::vector<uint8_t> Bits;
};

// Walks a chain of sibling selection groups, appending every selection with
// its group path; depth counts the nesting.
void GetSelectionList_Recurse(TKSN_TreeGroup* group, int depth, TQORNewStaticList<TKSN_Selection*>* list);

// [SECTION] Neighbourhood softening of one weight (KSN_Mesh_SelectionEdit.cpp)
// The selection tools' softening rule: a vertex's neighbourhood is every
// corner of every polygon it belongs to (through the weld map), itself at most
// once per polygon, hidden or locked corners left out; a polygon's is every
// unhidden, unlocked polygon around each of its corners. blended = own +
// (average - own) x factor, the average 0 when nothing counts. mode 0 takes
// blended, 1 never lowers the weight, 2 never raises it.
// The value forms change nothing and return the result unclamped.
float SoftenVertexSelect(TKSN_Mesh* mesh, int vertex, float factor, int mode);
float SoftenPolygonSelect(TKSN_Mesh* mesh, int polygon, float factor, int mode);
// Softens the stored vertex selection's weight of the vertex, reading the
// selection's weights and the mesh's hidden and locked flags; the result is
// clamped to 0..1 and written into the selection in modes 0, 1 and 2 (other
// modes store nothing). Expands a compressed selection first.
void SoftenVertexSelect(TKSN_Mesh* mesh, TKSN_Selection* selection, int vertex, float factor, int mode);

// [SECTION] Edit-geometry bracket (free functions and hooks)
// Drops repeated vertices of one polygon, keeping first occurrences; a quad
// folded onto itself (a, b, a, c) or a polygon left with 2 corners or fewer
// gets Count 0 for the caller to drop.
void DeleteDuplicatePointsInPolygon(TQORPolygon* polygon);

// What the edit-geometry bracket asks of the project document: cancelling
// its vertex culling (TKSN_Project::CancelVertexCulling) and filling the model
// undo node's snapshot. The document sits above the mesh in the link order,
// so start-up registers both entries (Kestrune_ConnectLowerLayers). A null
// entry: no culling to cancel, no snapshot.
struct TKSN_MeshEditHooks {
    void (*CancelVertexCulling)() = nullptr;
    // The node takes the counts and the symmetry offset, then the mesh's data.
    void (*SnapshotForUndo)(TKSN_Undo_Node_Model* undo, TKSN_Mesh* mesh, int vertexCount, int tVertexCount,
                            int polygonCount, float symmetryOffset) = nullptr;
};
void KSN_SetMeshEditHooks(const TKSN_MeshEditHooks& hooks);
const TKSN_MeshEditHooks& KSN_GetMeshEditHooks();
// [END SECTION] Edit-geometry bracket (free functions and hooks)
