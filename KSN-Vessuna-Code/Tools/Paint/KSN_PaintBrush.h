// TKSN_PaintBrush: the base of every tool that paints into image maps.
//
// To the brush base it adds the blend type (the pixel operation, 0 to 36;
// the table of names lives in KSN_BlendTypes.h) with the range a tool's Type
// list offers, the Alt and erase-mask rules that turn the stored type into
// the effective one, links to the application's two paint colours, the
// screen box of the current stroke, the per-map paint context that the
// stroke pipeline fills before a map's paint threads start, the culling
// rules of painting, and one set of size, aspect, hardness, strength,
// spacing and density values shared by every paint tool.
//
// Invariants:
// - GetTrueBlendType() is always the stored type; GetBlendType() is what
//   painting consults: 34 while EraseMaskBeforeUse is set, else the "down"
//   partner of an "up" type while Alt was held at the press.
// - StrokeBox holds the empty box (2, 2, -2, -2) until a stroke grows it.
// - The per-map fields are written on the main thread before a map pass and
//   only read while its paint threads run; the brush owns none of them.
//
// Main thread only, apart from those reads.

// KSN_Tool.h ends by including the tool kinds, which stand on this header; so
// the tool base comes first and the guard follows it (no #pragma once here).
#include "KSN_Tool.h"

#ifndef KSN_PAINTBRUSH_H
#define KSN_PAINTBRUSH_H

#include "KSN_Brush.h"
#include "TouchupRaster.h"

class TQORImageMap;
class TQORMaterialMapSource;
class TKSN_Undo_Node_Paint;

// [SECTION] Shared values of the paint tools (defined beside the brush base's).
extern float PaintBrushStepPercent, PaintBrushDensity;

// Set at every paint brush's BeforeUse while Alt and Shift are both held:
// every paint brush then reports blend type 34 (Erase) until the next one.
extern bool EraseMaskBeforeUse;
// Set once the stroke code has warned about the smudge spacing; cleared by
// every change of a blend type and every paint-brush constructor.
extern bool SmudgeSpacingWarningGiven;

// Culling methods as the project numbers them.
enum : int {
    KSN_CULLING_NONE = 0,
    KSN_CULLING_BACKFACE = 1,
    KSN_CULLING_SMART = 2,
    KSN_CULLING_PER_VERTEX = 3,
    KSN_CULLING_PER_POLYGON = 4,
};

class TKSN_PaintBrush : public virtual TKSN_Brush {
public:
    // Ends the program with an error when the application object is missing.
    TKSN_PaintBrush();
    ~TKSN_PaintBrush() override;

    // [SECTION] Painting interface
    virtual bool OverlayImageRequired() { return true; }
    // Blur and smudge always cull back faces; otherwise a single-sided mesh
    // does whenever some culling is in effect.
    virtual bool DoBackfaceCulling(TKSN_Mesh* mesh);
    virtual bool DoPerVertexCulling();
    virtual int GetBlendType();
    virtual int GetMinBlendType() { return MinBlendType; }
    virtual int GetMaxBlendType() { return MaxBlendType; }
    virtual void SetBlendType(int type);
    virtual int GetTrueBlendType() { return BlendType; }
    // out: red, green, blue (0..1) and the strength a stroke paints with.
    virtual void GetBrushColor4(float* out);
    virtual bool UseBrushTiling();
    virtual bool UseBrushImage();
    // The image a stroke takes its colours from; null for none.
    virtual TQORImageMap* GetBrushImage();
    // Whether the brush's surface display is drawn at the current viewport's
    // markers; off for every brush so far.
    virtual bool DoDisplayBrushSurface() { return DisplayBrushSurface; }
    // Drawn by the viewport panel with depth test, lighting and face culling
    // off, in viewport units, when DoDisplayBrushSurface() is true.
    virtual void DrawBrushSurface() {}

    // [SECTION] Texture-space painting (defined in Tools/Touchup)
    // Lays the brush image (none: the corner colour) over one map triangle,
    // weighted by the corner strengths and the stroke overlay; true when a
    // texel got a non-zero alpha. Raises "DepthBuffer == NULL and
    // USE_DEPTH_BUFFER" without coverage bytes.
    virtual bool RasterizeTriangle(KSN_TOUCHUP_RASTER_PARAMS);
    virtual bool RasterizeTriangle_NoMap(KSN_TOUCHUP_RASTER_PARAMS);
    // Lists the mesh's polygons the finished stroke can reach in
    // gAffectedPolygons and marks the bindings they use; main thread.
    virtual bool FlagPolygonsThatAreInAffectedUVRangeViaOctree(TKSN_Mesh* mesh, TKSN_Viewport* viewport);
    // The undo blocks of the pass's hit grid, from the pre-stroke copies,
    // appended to the map's record of node (nothing without a node).
    void SetupUndoForTotalAffectedArea(TKSN_Undo_Node_Paint* node, TQORMaterialMapSource* map);

    // [SECTION] Tool interface
    bool CanActOnSelectionOnly() override { return true; }
    bool DirectionIsEnabled() override { return true; }
    bool IsDirectionEverUsed() override { return true; }
    bool CanUseNoCulling() override;
    bool CanUseBackfaceCulling() override;
    bool CanUsePerVertexCulling() override { return true; }
    bool RequiredCullingCalculations() override { return true; }
    int GetEffectiveCullingMethod() override;
    void UpdateParameters() override;
    float GetSize() override { return PaintBrushSize; }
    float GetNewAspect() override { return PaintBrushNewAspect; }
    float GetHardness() override { return PaintBrushHardness; }
    float GetStrength() override { return PaintBrushStrength; }
    float GetStepPercent() override { return PaintBrushStepPercent; }
    float GetDensity() override { return PaintBrushDensity; }
    float* GetSizePtr() override { return &PaintBrushSize; }
    float* GetNewAspectPtr() override { return &PaintBrushNewAspect; }
    float* GetHardnessPtr() override { return &PaintBrushHardness; }
    float* GetStrengthPtr() override { return &PaintBrushStrength; }
    float* GetDensityPtr() override { return &PaintBrushDensity; }
    float* GetStepPercentPtr() override { return &PaintBrushStepPercent; }
    // The panel enforces the ranges; the setters store what they get.
    void SetSize(float v) override { PaintBrushSize = v; }
    void SetNewAspect(float v) override { PaintBrushNewAspect = v; }
    void SetHardness(float v) override { PaintBrushHardness = v; }
    void SetStrength(float v) override { PaintBrushStrength = v; }
    void SetStepPercent(float v) override { PaintBrushStepPercent = v; }
    void SetDensity(float v) override { PaintBrushDensity = v; }
    // The tool's BeforeUse, then EraseMaskBeforeUse from the keys held now.
    void BeforeUse() override;
    // The stroke's points go; a paint stroke in progress is ended.
    void OnClearFocus() override;
    // The brush draws its own cursor in the current viewport while the mouse is over it.
    bool DrawsOwnMouseCursor() override;

    // [SECTION] Data (declaration order)
    int BlendType = 0;
    int MinBlendType = 0;
    int MaxBlendType = 0;
    float AffectedUVBox[4] = {};   // min u, min v, max u, max v of the current map pass
    float PaintedBounds[6] = {};   // min x, y, z, max x, y, z of the geometry painted
    float BrushExtentX = 0.0f;     // normalised viewport units
    float BrushExtentY = 0.0f;
    bool IsGeometric = false;
    float* PrimaryColor = nullptr;     // the application's; not owned
    float* SecondaryColor = nullptr;   // the application's; not owned
    float StrokeBox[4] = {2.0f, 2.0f, -2.0f, -2.0f};   // normalised viewport units

    // The per-map paint context (none of it owned).
    const unsigned char* OverlayAlphaPixels = nullptr;
    int OverlayWidth = 0, OverlayHeight = 0;
    const unsigned char* BrushImagePixels = nullptr;
    int BrushImageWidth = 0, BrushImageHeight = 0, BrushImageDepth = 0;
    TQORMaterialMapSource* PaintMapSource = nullptr;
    unsigned char* MapPixels = nullptr;
    unsigned char* MapMaskPixels = nullptr;
    int MapWidth = 0, MapHeight = 0, MapDepth = 0;
    unsigned char* MapSourceCopyPixels = nullptr;
    float BrushColor[4] = {};
    bool TilingOn = false;
    bool AdjustVertexStrengths = false;

    bool DisplayBrushSurface = false;
};

#endif // KSN_PAINTBRUSH_H
