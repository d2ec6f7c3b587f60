// TKSN_TouchupBrush: the painting engine behind every brush that paints
// through the stroke pipeline, and its seven preset kinds.
//
// This family holds the touch-up brush's own data, its panel (Type, Size,
// Strength, Hardness, Spacing, Density and the per-type extras), the Type
// list that offers the blend types MinBlendType..MaxBlendType, and the kinds
// the application offers as separate tools: the colour brush, the eraser,
// the clone, retouch, colour-correction and light-adjust brushes and the
// "etc." touch-up brush. Each kind only sets its construction values and
// adjusts the panel. The stroke itself (press, drag, release, overlay,
// preview, application to the maps) belongs to the touch-up pipeline
// (Tools/Touchup), which defines those members.
//
// Invariants: item i of the Type list is blend type MinBlendType + i, and
// the list shows the stored type (GetTrueBlendType), so Alt at a press never
// moves the selection. The four image members are owned and die with the
// brush.
//
// Main thread only.

// KSN_Tool.h ends by including the tool kinds, which stand on this header; so
// the tool base comes first and the guard follows it (no #pragma once here).
#include "KSN_Tool.h"

#ifndef KSN_TOUCHUPBRUSH_H
#define KSN_TOUCHUPBRUSH_H

#include "KSN_PaintBrush.h"
#include "KSN_TextureBrushImage.h"
#include "QORImageMap.h"

class TOverlay_Workhorse;
using TKSN_OverlayStepFunc = void (*)(TOverlay_Workhorse* worker, float previousX, float previousY, float x,
                                      float y);

class TKSN_MapLayer;
class TKSN_Undo_Node_Paint;
class TQORMaterialMap;

// [SECTION] Shared values of the touch-up parameters
extern float EdgeEnhanceThickness;   // 0.01..0.2 of the brush
extern float ProjectionMultiplier;   // 1..10: resolution factor of the source renders
extern float SaturationLowcutoff;    // 0..1: low-saturation cut-off of the colour kernels

class TKSN_TouchupBrush : public virtual TKSN_PaintBrush {
public:
    TKSN_TouchupBrush();
    ~TKSN_TouchupBrush() override;

    // [SECTION] Touch-up interface
    // Whether the overlay worker blends the stamp into a colour target dab by
    // dab (smudge, and the colour types with an untiled texture brush).
    virtual bool WorkhorseRequiresColorBlending();
    virtual bool DoProcessOverlayOnMotion() { return true; }
    // The press's preparation of the stroke's source images (Touchup/TouchupSource.cpp).
    virtual void GenerateOverlayImage(TKSN_Mesh* mesh, TKSN_Viewport* viewport);

    // [SECTION] Stroke: press, drag, release (Touchup/TouchupStroke.cpp)
    // A press in a viewport showing a map channel, on an unlocked, visible
    // map layer, opens a stroke: the mouse sampler and the overlay worker
    // start and the paint bracket opens (in path mode only at Enter). Every
    // release joins the sampler; a release of a started stroke (Enter in
    // path mode) applies it through FinalizePainting, and a release that is
    // refused now discards it, ending its threads and closing its bracket.
    bool OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float x, float y) override;
    bool OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y) override;
    bool OnIdle(TKSN_Mesh* mesh, TKSN_Viewport* viewport) override;
    bool CanAffectHiddenGeometry() override;
    // Enter (13) in path mode applies the path.
    void OnKeyPress(TKSN_Mesh* mesh, char key) override;
    void OnActivate(TKSN_Mesh* mesh) override;
    void OnDeactivate(TKSN_Mesh* mesh) override;
    virtual bool RequiresHighResStampAtEnd();
    virtual bool DoesUseWorkhorse() { return true; }
    // Queues the tool's current point (with its pressure) to the overlay worker.
    virtual void ProcessOverlayForDrawnPath(TKSN_Viewport* viewport, bool motion);
    virtual void ProcessOverlayGeometric(TKSN_Viewport* /*viewport*/) {}
    // Ends the stroke: waits for the overlay worker, fixes the stroke's
    // screen box and applies it to every paintable mesh. The focus is cleared
    // and the paint bracket closed on every path; an error is shown here.
    virtual void FinalizePainting(TKSN_Mesh* mesh, TKSN_Viewport* viewport);
    virtual bool CanDisplayBrushImage();
    // The overlay worker's per-dab step callback for this brush; null for none.
    TKSN_OverlayStepFunc GetOnOverlayBrushStep();
    // Ends a started stroke without applying it: its threads are joined, its
    // points dropped, the focus cleared and its paint bracket closed.
    void DiscardStroke();

    // [SECTION] Source images (Touchup: the source-image step)
    // Hands the stroke's current point to the overlay (the drawn path's
    // worker, or the shape of a geometric brush).
    virtual void ProcessOverlay(TKSN_Viewport* viewport, bool motion);
    // Starts the software render of the viewport that blur, smudge, edge,
    // emboss and clone strokes read; returns at once.
    void OnRenderCurrentViewport(TKSN_Viewport* viewport) override;
    // The overlay colour (0..1) and the overlay strength.
    void GetBrushColor4(float* rgba) override;
    // The screen-space source image of the map pass, or null; may wait for
    // the touch-up render.
    TQORImageMap* GetBrushImage() override;
    // The generators of GenerateOverlayImage; the blur runs on the render thread.
    void GenerateBlurredImage();
    void GenerateCloneImage();
    void GenerateSmudgeImage(TKSN_Mesh* mesh, TKSN_Viewport* viewport);
    void GenerateImageForWorkhorseColorBlending(TKSN_Mesh* mesh, TKSN_Viewport* viewport);
    void PutBrushColorAndOrImageToTheOverlayImage(TKSN_Viewport* viewport);

    // [SECTION] Stroke preview (Touchup/TouchupPreview.cpp, TouchupPreview_Draw.cpp)
    // While the left button is held: the stroke as it will look, recomputed
    // per covered pixel from the viewport's last render, then the cursor;
    // otherwise the cursor alone.
    void OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y) override;
    bool DoCallOnDraw(TKSN_Viewport* viewport) override;
    // True when the coverage overlay replaces the per-pixel preview.
    virtual bool DoDrawGenericOverlay();
    virtual void OnDrawGeneric(TKSN_Viewport* viewport, float x, float y);
    // The cursor: brush image, outline and the clone's cross-hairs.
    virtual void DrawBrushShapeEtc(TKSN_Viewport* viewport, float x, float y);
    virtual void DisplayBrushImage(TKSN_Viewport* viewport, float x, float y);

    // [SECTION] Applying a stroke to the maps (defined in Tools/Touchup)
    // The finished stroke into every paintable map of mesh: the polygons
    // under the stroke are flagged, each map is prepared, painted in row
    // bands on the worker pool and its touched area recorded for undo.
    virtual void ApplyPaint(TKSN_Mesh* mesh, TKSN_Viewport* viewport);
    bool ApplyPaint_Initialize(TKSN_Mesh* mesh, TKSN_Viewport* viewport);
    void ApplyPaint_PrepareMap(TKSN_Mesh* mesh, TKSN_Viewport* viewport, TQORMaterialMap* binding,
                               TQORMaterialMapSource* map);
    // Paints the listed polygons of the prepared map; index -1 runs on the
    // calling thread in the one-thread order, as every band does.
    void ApplyPaint_PaintPolygons(TKSN_Mesh* mesh, TKSN_Viewport* viewport, TQORMaterialMap* binding,
                                  TQORMaterialMapSource* map, int index);
    void ApplyPaint_SetupUndoAfterPaint(TKSN_Mesh* mesh, TKSN_Viewport* viewport, TQORMaterialMap* binding,
                                        TQORMaterialMapSource* map);
    // One polygon into the prepared map (fan (0, k - 1, k)), recording it
    // when a triangle changed a texel. x, y: the stamp centre of the
    // high-resolution pass (normalised viewport units).
    void DrawPolygonToMap(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int polygon, bool extendOverEdges, float x,
                          float y);

    // [SECTION] Rasterisers by blend type (defined in Tools/Touchup)
    // Asks GetBlendType once and runs that type's member; false for a type
    // without one.
    bool RasterizeTriangle(KSN_TOUCHUP_RASTER_PARAMS) override;
    bool RasterizeTriangle_Normal(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_Clone(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_Erase(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_Multiply(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_Lighten(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_Darken(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_RgbUp(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_RgbDown(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_Dodge(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_Burn(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_ContrastUp(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_ContrastDown(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_SaturationUp(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_SaturationDown(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_HueUp(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_HueDown(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_Colorize(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_HueToTarget(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_SaturationToTarget(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_LightnessToTarget(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_Blur(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_Smudge(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_PixelBlur(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_Despeckle(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_EdgeEnhance(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_Emboss(KSN_TOUCHUP_RASTER_PARAMS);
    bool RasterizeTriangle_Noise(KSN_TOUCHUP_RASTER_PARAMS);

    // [SECTION] Tool interface
    bool CanUseSmartCulling() override { return true; }
    // Type, Size, Strength, Hardness, Spacing, Density, then the type's extras.
    void UpdateParameters() override;
    // The paint brush's BeforeUse; the source alpha starts every stroke empty.
    void BeforeUse() override;

    // The Type list's server (the list protocol of KSN_Parameter.h): false,
    // changing nothing, unless the event's owner is a parameter of a
    // touch-up brush and the command is 0 to 4.
    static bool BlendType_ListFunc(TQOREvent* event);
    // The map layer strokes paint into: the top map-layer group's current
    // layer, else its first layer, made current; null when the maps
    // themselves are painted (Touchup/TouchupStroke.cpp).
    static TKSN_MapLayer* StrokeMapLayer();

    // [SECTION] Data (declaration order)
    float CloneOffsetU = 0.0f, CloneOffsetV = 0.0f;
    bool HighResStampPass = false;
    TKSN_Undo_Node_Paint* PaintUndoNode = nullptr;   // the project's; not owned
    bool OverlayFetched = false;
    int PathMode = 0;   // 0 paint while dragging, 1 presses build a path Enter applies
    bool StrokeStarted = false;
    TKSN_TextureBrushImage OverlayColorImage;
    TKSN_TextureBrushImage OverlayColorAlpha;
    bool ShowBrushShape = true;
    bool RestartPathOnPress = true;
    bool UseMousePointWorkhorse = true;
    TKSN_TextureBrushImage SourceImage;
    TQORImageMap SourceAlpha;

protected:
    // A kind's name, hint, stored blend type and icon; with lastListed its
    // Type list offers blendType..lastListed.
    void SetUpKind(const char* name, const char* hint, int blendType, const char* icon, int lastListed = -1);
};

// [SECTION] The preset kinds

// The plain colour brush: always Replace, no Type list.
class TKSN_ColorBrush : public virtual TKSN_TouchupBrush {
public:
    TKSN_ColorBrush();
    void UpdateParameters() override;
};

// Erases the maps' alpha masks: always Erase, no Type list, no brush image.
class TKSN_EraserBrush : public virtual TKSN_TouchupBrush {
public:
    TKSN_EraserBrush();
    void UpdateParameters() override;
    bool UseBrushImage() override { return false; }
};

class TKSN_CloneBrush : public virtual TKSN_TouchupBrush {
public:
    TKSN_CloneBrush();
    void UpdateParameters() override;
};

// Blur, smudge and pixel blur; a smudge stroke keeps a fixed fine spacing.
class TKSN_RetouchBrush : public virtual TKSN_TouchupBrush {
public:
    TKSN_RetouchBrush();
    void UpdateParameters() override;
    float GetStepPercent() override;
};

class TKSN_ColorCorrectionBrush : public virtual TKSN_TouchupBrush {
public:
    TKSN_ColorCorrectionBrush();
    void UpdateParameters() override;
};

class TKSN_LightAdjustBrush : public virtual TKSN_TouchupBrush {
public:
    TKSN_LightAdjustBrush();
};

class TKSN_TouchupEtcBrush : public virtual TKSN_TouchupBrush {
public:
    TKSN_TouchupEtcBrush();
};

#endif // KSN_TOUCHUPBRUSH_H
