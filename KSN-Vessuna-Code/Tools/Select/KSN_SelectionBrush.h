// TKSN_SelectionBrush and TKSN_DefaultBrush: the base of the classic
// selection tools (box, lasso, bitmap and layer brushes, the picker).
//
// A classic selection tool turns the pointer in a viewport into per-vertex
// selection weights (0..1) on every mesh the project lets the user edit. The
// press fixes the mode for the whole stroke (Shift add, else Alt subtract,
// else replace: every editable mesh's selection is cleared first), opens one
// selection undo step through the project and starts the affected box, a
// screen rectangle in normalised viewport coordinates (-1..1) that bounds what
// the stroke can reach. TKSN_DefaultBrush adds the selection pass: the octree
// walk of every editable mesh culled to that box, the per-vertex judgement,
// the optional extra-soft softening, the two-pass normalised selection of the
// box and lasso tools (the deepest vertex receives exactly the strength) and
// the footprint rings.
//
// Invariants:
// - Weights are written only through SetVSelect (clamped to 0..1; in polygon
//   selection the vertex's unhidden, unlocked polygons follow: adding never
//   lowers a polygon, subtracting never raises one) or, for the extra-soft
//   pass, clamped in place.
// - Hidden and locked vertices and polygons are never changed.
// - A mirrored replay of a press (IsMirrorStroke) neither clears, nor changes
//   the mode, nor opens a second undo step: one press is one step.
// - The selection path (FreeHandPolygon) lives only while a box or lasso
//   release is processed.
//
// What the tools need of the project comes through TKSN_SelectionProjectHooks
// (filled by the project at start-up, KSN_Project_SelectionHooks.cpp) and the
// tool framework's TKSN_ToolProjectHooks; unset entries answer as a project
// without that service. Main thread only.
#include "KSN_Brush.h"

#ifndef KSN_SELECTIONBRUSH_H
#define KSN_SELECTIONBRUSH_H

#include <cstdint>
#include <vector>

#include "KSN_GeometryTests.h"
#include "QOROctree.h"

class TKSN_Object;
class TQOREvent;

// [SECTION] Hooks to the project

// What the selection tools need of the project beyond TKSN_ToolProjectHooks.
struct TKSN_SelectionProjectHooks {
    // Opens one selection undo step (kind 1001) for every editable object.
    void (*BeforeSelect)(const char* message) = nullptr;
    // Closes the selection edit: the selected lists are stale.
    void (*AfterSelect)() = nullptr;
    void (*AfterFullSelection)(bool allObjects) = nullptr;
    void (*ClearFlashSelection)() = nullptr;
    void (*SetSelectingFlag)(bool on) = nullptr;
    bool (*IsSelecting)() = nullptr;
    // Reports a read-only object under the point and, with symmetric, a press
    // on the side that symmetric editing ignores.
    void (*CheckObjectAtClickedPoint)(TKSN_Viewport* viewport, float x, float y, bool symmetric) = nullptr;
    bool (*CanMirrorX)() = nullptr;
    bool (*CanMirrorY)() = nullptr;
    // The vertex's visibility 0..1 under the current culling.
    float (*GetVertexCulledValue)(TKSN_Mesh* mesh, int vertex) = nullptr;
    // The base-mesh polygon under (x, y) (normalised); false when none.
    bool (*PickPolygon)(TKSN_Viewport* viewport, float x, float y, TKSN_MeshRoot*& mesh, int& polygon) = nullptr;
    // Polygon layers: the current layer (0 "All Polygons"), a layer's name
    // and state (false for a layer that does not exist).
    int (*GetCurrentPolygonLayer)() = nullptr;
    const char* (*GetPolygonLayerName)(int layer) = nullptr;
    bool (*GetPolygonLayerState)(int layer, bool& enabled, bool& highlighted, bool& locked, bool& hidden) = nullptr;
    // Records one layer-assignment undo node (kind 1014) for the object.
    void (*SetupUndoForLayerAssignments)(TKSN_Object* object) = nullptr;
    // The hidden and locked flags of every mesh again from the layers.
    void (*UpdateLayerFlags)() = nullptr;
};
void KSN_SetSelectionProjectHooks(const TKSN_SelectionProjectHooks& hooks);
const TKSN_SelectionProjectHooks& KSN_GetSelectionProjectHooks();

// [SECTION] Shared state

// The selection path of the box and lasso tools (closed: the last point joins
// the first), normalised viewport coordinates; null outside a release.
extern TKSN_FreehandPoint* FreeHandPolygon;
extern int FreeHandPolygonCount;

// [SECTION] Selection brush base

class TKSN_SelectionBrush : public virtual TKSN_Brush, public TKSN_SelectableTool {
public:
    TKSN_SelectionBrush();

    void PreProcess_fx_fy(float& fx, float& fy) override { TKSN_Tool::PreProcess_fx_fy(fx, fy); }
    bool CanUseExtraSoft() override { return true; }
    bool RequiredCullingCalculations() override { return true; }
    // The user's method mapped to what the tool accepts (smart culling becomes per vertex).
    int GetEffectiveCullingMethod() override;
    bool OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy) override;
    bool OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy) override;
    void AfterUse() override;

    // Once per mesh before its pass: sizes and empties the affected lists.
    virtual void BeforeSelectingVertices(TKSN_Mesh* mesh, TKSN_Viewport* viewport);
    // Once per mesh after its pass: reports skipped local points once per run.
    virtual void AfterSelectedVertices(TKSN_Mesh* mesh, TKSN_Viewport* viewport);
    // The affected box around the pointer: the brush radius in x, over the aspect in y.
    virtual void SetMinMaxAffectedUV(TKSN_Viewport* viewport, float fx, float fy);

    // The one writer of classic selection weights (see the invariants).
    void SetVSelect(TKSN_Mesh* mesh, int vertex, float value);
    // The value (0..1) of the vertex inside the selection path: the strength,
    // falling to 0 at the outline unless the hardness is 1.
    float GetSelectionValueInsidePath(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int vertex);
    // "Right To Left" (command 0) / "Left To Right" (1) for the selection.
    static bool SymmetricSelectionCB(TQOREvent* event);

    bool MeasuringPass = false;     // first pass of SelectVertices_Normalized: measure only
    float PeakValue = 0.0f;         // largest value measured
    float NormaliseFactor = 0.0f;   // GetStrength() / PeakValue in the writing pass
    int Mode = 0;                   // 0 replace, 1 add, 2 subtract
    bool ClearOnPress = true;       // replace mode clears every editable mesh at the press
    bool Announce = true;           // the press opens a selection undo step

protected:
    // Whether the press sets the project's selecting flag (box and lasso do not).
    bool SelectingFlagAtPress = true;
};

// The vertex's screen point (normalised x, y and depth) in the viewport,
// through the mesh's active symmetry map.
void KSN_ProjectSelectionVertex(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int vertex, float* screen);

// [SECTION] Default brush

class TKSN_DefaultBrush : public virtual TKSN_SelectionBrush {
public:
    TKSN_DefaultBrush();

    bool DirectionIsEnabled() override { return true; }
    bool IsDirectionEverUsed() override { return true; }
    bool OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy) override;
    bool OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy) override;
    void OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy) override;
    bool ConsiderAffectingVertex(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int vertex, float fx, float fy) override
    {
        return ConsiderSelectingVertex(mesh, viewport, vertex, fx, fy, false);
    }
    // Strictly inside the brush radius (the y distance scaled by the aspect).
    bool IsPointWithinBrushRange(TKSN_Viewport* viewport, float fx, float fy, const float* point) override;
    void BeforeSelectingVertices(TKSN_Mesh* mesh, TKSN_Viewport* viewport) override;
    void AfterSelectedVertices(TKSN_Mesh* mesh, TKSN_Viewport* viewport) override;

    // Softens the vertex towards its neighbourhood, strongest half-way across
    // the falloff band (distance in normalised x units).
    virtual void ProcessExtraSoftSelectionStroke(TKSN_Mesh* mesh, int vertex, float distance);
    // The brush-shape factor of a screen point; false here (no shape).
    virtual bool GetBrushFactorForPoint(float& factor, TKSN_Mesh* mesh, TKSN_Viewport* viewport,
                                        const float* screenPoint, float fx, float fy, const float* normal,
                                        int vertex);
    // In range and selectable; writes no weight of its own.
    bool ConsiderSelectingVertex(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int vertex, float fx, float fy,
                                 bool flag) override;
    // One pass over every editable mesh (the mesh argument is not used).
    virtual bool SelectVertices(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy);
    // Measures the peak, then writes value x strength / peak; false when nothing was measured.
    virtual bool SelectVertices_Normalized(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy);
    virtual void GetPSelectionsFromObjectBuffer(TKSN_Mesh* /*mesh*/, TKSN_Viewport* /*viewport*/,
                                                float* /*polygonWeights*/)
    {
    }
};

// The octree walk of one mesh for a selecting tool (culled to its affected box).
void SelectVertices_OctreeParsing(TKSN_SelectableTool* tool, TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx,
                                  float fy);
// The octree leaves of the mesh that pass the view test, the facing test
// (when facing) and the box test against min..max (normalised).
void KSN_GetSelectionOctreeNodes(std::vector<TQOROctreeNode<int>*>& out, TKSN_Mesh* mesh, TKSN_Viewport* viewport,
                                 bool facing, float* min, float* max);
// Marks the vertex's unhidden polygons changed and their octree leaf paths for redrawing.
void KSN_MarkVertexPolygonsChanged(TKSN_Mesh* mesh, int vertex);
// One ring of the footprint between inner and outer (fractions of the radii
// radiusX, radiusY around centre), alpha from the falloff times the strength.
void DrawRing(float* centre, float inner, float outer, float size, float hardness, float strength, float radiusX,
              float radiusY, bool plain);

#endif // KSN_SELECTIONBRUSH_H
