// Building all subdivision levels of a mesh through the project, and baking
// the Displacement and Bump maps of its materials into the top level.
//
// The bake is lazy and regional: the editable mesh's validation calls it
// (through TKSN_SubDMeshHooks) whenever its invalid box is not empty, and it
// re-bakes the polygons of the top level that meet the level's invalid box,
// or everything after the whole space was invalidated. Every vertex moves
// along its original normal by the displacement read at its texture
// coordinates; the bump map bends only the normals.
//
// Main thread only (inside validation or a progress bracket).
#pragma once

#include "KSN_SubDMesh.h"

#include <cstdint>

class TKSN_Mesh;
class TKSN_Viewport;

// Builds the levels of a mesh up to level (with SubDDynamic until a level
// fails or reaches the polygon target), lets the lower levels share the top
// level's per-vertex arrays and invalidates the whole mesh so that the next
// validation bakes the top level. Nothing happens when level 0 exists or
// SubDsEnabled is off; a mesh without texture vertices gets the warning "UV
// mapping is necessary for this feature to function." and no levels. A plain
// level whose polygons could reach the target is not built. The texel-driven
// subdivision stopped at level 0 because no polygon's material has a Color,
// Bump or Displacement map is explained in a warning; the program's own
// builds of levels (GetSubDForProcessDisplacementOrBumpMaps, the rebuilds for
// sculpt layers) do not repeat it.
void CreateSubDsForMesh(TKSN_Mesh* mesh, int level);
// A level is not built when it could not be held: its numbering is 32-bit
// (4 corners a polygon, 3 floats a vertex), and its memory, estimated at
// kKSN_SubDLevelBytesPerPolygon for each of its polygons, must not exceed
// what the machine can give at that moment (QORAvailablePhysicalMemory).
// Otherwise a huge Max Polys built levels until the system killed the
// program. The levels that fit are kept, and the user is told why the
// subdivision stopped short.
//
// Bytes per polygon of the new level at the peak of its build and first
// bake: 220 to 275 measured on uniform levels of 1 to 16 million polygons
// (the level's own arrays, octree and vertex-to-polygon table, the parent
// records, the top level's per-vertex arrays and the build's working
// blocks), with room for texture seams and the allocator's slack.
inline constexpr uint64_t kKSN_SubDLevelBytesPerPolygon = 320;
// How many times CreateSubDsForMesh set about building a mesh's levels since
// start-up. The executable's test hooks report it: a build takes seconds, and
// one done twice shows nowhere else.
int KSN_SubDLevelBuildCount();

// Levels made for a mesh that already holds sculpt-layer data (a project
// opened again, or Initialize Object run again) show that data: the pending
// bake of the fresh levels runs first, as the next draw would run it, and the
// sculpt layers are then resolved onto the top level. Nothing is resolved
// without levels or without data made for the top level; data made for a
// level of another vertex count is kept, and the user is told why it is not
// shown (KSN_WarnOfSculptLayersForOtherLevels).
void KSN_ShowSculptLayersOnLevels(TKSN_Mesh* mesh);
// A panel warning for each sculpt layer whose data on the mesh was made for a
// top level of another vertex count: the resolver leaves it out and the
// sculpt brushes cannot stroke it, which would otherwise look like a layer
// that lost its sculpt and a brush that does nothing. A non-zero onlyLayerID
// limits it to that layer.
void KSN_WarnOfSculptLayersForOtherLevels(TKSN_Mesh* mesh, uint32_t onlyLayerID = 0);
// The levels are not stored in a project file, but the sculpt layers keep
// their displacements on the highest one: a mesh read with such data and
// SubDsEnabled gets its levels built again and shown with the layers.
// Answers whether levels were built.
bool KSN_RebuildSubDsForSculptLayers(TKSN_Mesh* mesh);
// A morph edit or a transform moved the shape under the mesh's levels: levels it has
// are built again on the new shape, and so are levels a sculpt layer holds
// data for, showing the layers as reopening the project would. The levels
// are dropped quietly first: the shape change that follows must not ask the
// user to build them. Answers whether levels are to be built.
bool KSN_DropSubDsToBuildAgain(TKSN_Mesh* mesh);
// Builds the levels dropped by KSN_DropSubDsToBuildAgain and shows the sculpt
// layers on them; nothing when the mesh has levels.
void KSN_BuildDroppedSubDs(TKSN_Mesh* mesh);

// The level edits act on, building the levels first when the mesh has none.
TKSN_SubDMesh* GetSubDForProcessDisplacementOrBumpMaps(TKSN_Mesh* mesh);
// regionOnly: only the level's invalid box (everything after a whole-space
// invalidation); changedOnly: only polygons whose base polygon is marked changed.
void BakeCurrentSubDWithBumpAndDisplacementMaps(TKSN_Mesh* mesh, bool regionOnly, bool changedOnly);
// Fills the global affected lists (KSN_Tool.h) with the level's polygons that
// meet [min, max] (or all of them) and their corner vertices, each once.
void GenerateAffectedListsForDisplacementOrBumpMaps(TKSN_SubDMesh* level, float* min, float* max, bool everything,
                                                    bool changedOnly);
// The octree search behind it; viewport and flag are handed down unused.
void GenerateAffectedPolygonList_Recurse(TKSN_SubDMesh* level, TKSN_Viewport* viewport, TQOROctreeNode<int>* node,
                                         bool flag, float* min, float* max, bool changedOnly);
// acc: 3 floats per vertex of the level (corner count, displacement, bump),
// cleared for the affected vertices by the caller; displacement and bump end
// as averages over the affected corners, in mesh units.
void CalculateDisplacementsForAffectedPolygons(TKSN_Mesh* mesh, TKSN_SubDMesh* level, bool& bumpFound, float* acc);
// Smoothed: the smoothed surface displaced, normals with the bump.
void ApplyDisplacementsForSmoothedRender(TKSN_SubDMesh* level, float* acc, bool bumpFound);
// Flat: the unsmoothed surface displaced, normals from the displaced smoothed
// surface pulled toward the original normals where the two agree.
void ApplyDisplacementsForFlatRender(TKSN_SubDMesh* level, float* acc, bool bumpFound);
void RecalculateAffectedPolygonNormals(TKSN_SubDMesh* level, const float* positions, float* polygonNormals,
                                       float* vertexNormals, bool normalise);

// Brightness 0..1 of an RGB map (3 bytes per pixel, rows of width pixels) at
// texture coordinates (u, v), bilinear, clamped to the edge texels.
float KSN_SubDMapBrightness(const unsigned char* pixels, int width, int height, float u, float v);

// Registers the bake and the sculpt-layer lookup with the levels and the
// editable mesh (every project constructor).
void KSN_RegisterSubDHooks();
