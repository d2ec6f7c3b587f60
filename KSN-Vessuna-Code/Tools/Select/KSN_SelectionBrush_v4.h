// The stroke-engine selection brushes: "Selection Brush", "Selection Eraser"
// and "Selection Touch-up".
//
// The stroke engine (TKSN_Brush_V4) lists, for each mesh and iteration, the
// vertices under the brush with a brush factor f each; these classes decide
// what happens to their selection weights (and, in polygon selection, to
// their polygons'), bracket the stroke with one selection undo step and
// choose between replacing (every mesh cleared at the press), adding to and
// subtracting from the selection. With pressure P and strength S, w = P x f
// and a = (S x w)^2, an iteration adds a x ((1 - w)(1 - a) + a) (S = 1 at the
// centre reaches 1 at once; S = 0.5 adds 0.0625) or takes away as much.
//
// The touch-up tool replaces that rule by one of nine operations on the
// existing vertex selection (soften, harden, grow, shrink, random, open
// vertices, open texture seams, sharp, artifacts): each moves a weight
// towards its target by S x f. Alt always subtracts with the basic rule.
//
// Invariants:
// - The stroke start (undo step, selection-type conversion, mode and the
//   replace-mode clear) runs once per press: a mirrored replay of the press
//   (IsMirrorStroke) skips it, so a mirrored click is one undo step.
// - Hidden and locked vertices and polygons are never written; the mirror
//   step appends no hidden or locked partner.
// - Weights are stored clamped to 0..1.
//
// Main thread only: the affected list and OnFinishedStrokeMeshCount are
// process-wide globals of the one stroke in progress.
#include "KSN_StrokeEngine.h"

#ifndef KSN_SELECTIONBRUSH_V4_H
#define KSN_SELECTIONBRUSH_V4_H

// Meshes that reported the end of the current stroke.
extern int32_t OnFinishedStrokeMeshCount;

class TKSN_SelectionBrush_v4 : public virtual TKSN_Brush_V4 {
public:
    bool IsDirectionEverUsed() override { return true; }
    bool DirectionIsEnabled() override { return true; }
    bool DepthIsEnabled() override { return false; }
    virtual bool CanDoPolygonSelections() { return true; }
    // From the modifiers at the press: Shift add, else Alt subtract, else
    // replace (clearing every mesh when CanClearSelecionOnMouseDown).
    virtual void SetSelectionMode();
    bool CanActOnSelectionOnly() override { return false; }
    virtual bool CanClearSelecionOnMouseDown() { return false; }
    void BeforeFirstIteration() override;
    void OnFinishedStrokeForMesh(TKSN_MeshRoot* mesh) override;
    void OnFinishedStroke() override;

    int32_t SelectionMode = 0;   // 0 replace, 1 add, 2 subtract
};

class TKSN_BasicSelectionBrush_v4 : public virtual TKSN_SelectionBrush_v4 {
public:
    TKSN_BasicSelectionBrush_v4();

    bool CanUseNoCulling() override { return true; }
    bool CanUseBackfaceCulling() override { return true; }
    bool CanUseSmartCulling() override { return true; }
    bool CanUsePerVertexCulling() override { return true; }
    bool CanClearSelecionOnMouseDown() override { return true; }
    // The weight rule over the affected list, then the clicked-polygon step.
    virtual void SelectAffectedVertices(TKSN_MeshRoot* mesh);
    // The selecting flag, the mirror step, then SelectAffectedVertices.
    void PerformIterationOnMesh(TKSN_MeshRoot* mesh) override;
};

class TKSN_EraserSelectionBrush_v4 : public virtual TKSN_BasicSelectionBrush_v4 {
public:
    TKSN_EraserSelectionBrush_v4();
    // Always subtract; never clears.
    void SetSelectionMode() override { SelectionMode = 2; }
};

class TKSN_TouchupSelectionBrush_v4 : public virtual TKSN_BasicSelectionBrush_v4 {
public:
    TKSN_TouchupSelectionBrush_v4();
    ~TKSN_TouchupSelectionBrush_v4() override;

    // Types 4 to 8 replace the selection; soften, harden, grow and shrink work on it.
    bool CanClearSelecionOnMouseDown() override { return TouchupType >= 4 && TouchupType <= 8; }
    void SelectAffectedVertices(TKSN_MeshRoot* mesh) override;
    bool CanDoPolygonSelections() override { return false; }
    // Type, Size, Strength, Hardness, then Low Cutoff for sharp and artifacts.
    void UpdateParameters() override;
    void AfterUse() override;

    void SelectAffectedVertices_Soften(TKSN_MeshRoot* mesh);
    void SelectAffectedVertices_Harden(TKSN_MeshRoot* mesh);
    void SelectAffectedVertices_Grow(TKSN_MeshRoot* mesh);
    void SelectAffectedVertices_Shrink(TKSN_MeshRoot* mesh);
    void SelectAffectedVertices_Random(TKSN_MeshRoot* mesh);
    void SelectAffectedVertices_OpenVertices(TKSN_MeshRoot* mesh);
    void SelectAffectedVertices_OpenUVs(TKSN_MeshRoot* mesh);
    void SelectAffectedVertices_Sharp(TKSN_MeshRoot* mesh);
    void SelectAffectedVertices_Artifacts(TKSN_MeshRoot* mesh);
    // Frees every object's cached base-shape normals of the artifacts operation.
    void CleanAllArtifactsTempData();
    // The list protocol of the Type parameter.
    static bool TouchupType_ListFunc(TQOREvent* event);

    float LowCutoff = 0.5f;     // sharp and artifacts: values below it count 0 (0..0.99)
    int32_t TouchupType = 0;    // 0 soften .. 8 artifacts
};

#endif // KSN_SELECTIONBRUSH_V4_H
