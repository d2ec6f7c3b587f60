// Automatic UV mapping: TestAutoUVMap gives the selected surface of one mesh
// a new UV layout in one call, and BinPack3 packs its charts.
//
// The surface is cut into charts of polygons that face nearly the way of the
// chart's seed polygon (growth ring by ring through the vertex-to-polygon
// table, stopping after the first ring in which a neighbour was refused);
// each chart is projected onto a plane, scaled by its selection weight,
// packed first-fit on a coarse occupancy grid, normalised into the unit
// square and shrunk so that neighbouring charts keep a gutter of one texel of
// the minimum map size; corners that meet at one vertex with one UV share
// their texture vertex again afterwards.
//
// Only materials whose every polygon is mapped take part: a material that
// also has a hidden, locked or unselected polygon loses its selected
// polygons, with a warning naming them. The run marks each material's
// MappingMark (selected for set-up) for the Paint Setup Wizard.
//
// The edit runs inside the mesh's geometry-edit bracket; with a model undo
// node the node holds the mesh from before, so one Undo restores every UV and
// texture vertex. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class TKSN_Mesh;
class TKSN_Undo_Node_Model;

// Settings of the mapping (process-wide, read at the start of every run).
extern float QualityForUVMap;                  // 0..1, "Quality": how flat a chart must be
extern float AutoUV_CutoffCosThetaA_Min;       // cut-off at quality 0
extern float AutoUV_CutoffCosThetaA_Max;       // cut-off at quality 1
extern float AutoUV_CutoffCosThetaA;           // cosine cut-off of chart growth, from the quality
extern float SelectionMagnifierForUVMap;       // relative size of fully selected charts
extern int MinimumWidthForAutoUVMap;           // map pixels
extern int MinimumHeightForAutoUVMap;          // map pixels

// Polygon and vertex flag bits of the mapping.
constexpr uint32_t KSN_AUTOUV_ASSIGNED = 0x40000;   // polygon joined a chart (working bit)
constexpr uint32_t KSN_AUTOUV_CLEARED = 0x100;      // cleared on every polygon by a run

// One chart of a run.
struct TKSN_AutoMapNode {
    std::vector<int32_t> Polygons;     // ascending once the charts are complete
    int Index = 0;                     // position in the chart list
    float UVBox[4] = {0, 0, 0, 0};     // min u, min v, max u, max v (chart units)
    float SeedNormal[3] = {0, 0, 0};   // unit
    float SeedPoint[3] = {0, 0, 0};
    int SeedPolygon = -1;
    float AverageWeight = 0.0f;        // mean weight of the corner vertices
    int Place[2] = {0, 0};             // cell column and row in the packing grid
    bool Placed = false;
    // The packer's occupancy bitmap, row-major, one byte a cell.
    std::vector<uint8_t> Footprint;
    int FootprintWidth = 0, FootprintHeight = 0;
};

// What the packer did; nothing of it is needed to use the layout.
struct TKSN_BinPackResult {
    bool Packed = false;     // every chart placed (UVs offset)
    int Attempt = -1;        // the successful attempt i, -1 when none
    float Scale = 0.0f;      // g of that attempt, chart units
    int GridSide = 0;        // d of that attempt, cells
};

// Packs the charts (UVs in [0, width] x [0, height] each) side by side
// without overlap and offsets every chart's texture vertices to its place.
// margins: the texel sizes (tu, tv) of the minimum map size, halved in place.
// When the ten regular attempts fail the search goes on with larger squares
// (and a grid of at least ceil(sqrt(count)) + 2 cells a side) until every
// chart is placed, so charts never end overlapping.
TKSN_BinPackResult BinPack3(TKSN_Mesh* mesh, TKSN_AutoMapNode** charts, int count, float totalArea, float* margins);

// The mapping; undo may be null. All effects are on the mesh, its materials
// and the command queue.
void TestAutoUVMap(TKSN_Mesh* mesh, TKSN_Undo_Node_Model* undo);

// Steps of the mapping, for the wizard and the tests.
// The next seed: the lowest polygon with the custom flag, without
// KSN_AUTOUV_ASSIGNED and with more than 2 corners (its unit normal to
// normal); -1 when none is left. from: where to start looking.
int AutoMap_GetStartingPolygon(TKSN_Mesh* mesh, float* normal, int from = 0);
// Grows one chart from its seed; polygonToChart gets the chart's index for
// every polygon it accepts.
void AutoMapPolys(TKSN_AutoMapNode* chart, TKSN_Mesh* mesh, int seedPolygon, std::vector<int32_t>& polygonToChart,
                  std::vector<int32_t>& ring);
// Flags the polygons to map (custom flag: visible, unlocked, weight above
// 0.0499, a material of the list), drops the materials that also have an
// unflagged polygon (warning text 1259) and sets every material's
// MappingMark. False when no material is left to map.
bool AutoMap_FlagPolygons(TKSN_Mesh* mesh);
// The chart's average corner-vertex weight.
void AutoMap_ChartWeight(TKSN_Mesh* mesh, TKSN_AutoMapNode* chart);
// Projects the chart onto its seed's plane, scaled by weight x magnifier +
// (1 - weight); its UV box becomes (0, 0, width, height).
void AutoMap_Flatten(TKSN_Mesh* mesh, TKSN_AutoMapNode* chart, float magnifier);
// Every chart of the flagged surface, polygon lists ascending.
void AutoMap_GenerateNodeList(TKSN_Mesh* mesh, std::vector<TKSN_AutoMapNode*>& charts,
                              std::vector<int32_t>& polygonToChart, std::vector<int32_t>& ring);

// Durations of the phases of the last run, milliseconds (for the benchmark).
struct TKSN_AutoUVTimes {
    double Growth = 0, Flattening = 0, Packing = 0, Normalising = 0, Sharing = 0, Bracket = 0;
    int Charts = 0;
};
const TKSN_AutoUVTimes& KSN_GetAutoUVTimes();

// What the mapping needs of the project above this library (filled by every
// project at start-up). Unset entries do nothing.
struct TKSN_AutoUVProjectHooks {
    void (*OnAllViewportsChanged)() = nullptr;
};
void KSN_SetAutoUVProjectHooks(const TKSN_AutoUVProjectHooks& hooks);
