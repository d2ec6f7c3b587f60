// TKSN_BitmapBrush and TKSN_LayerBrush: selection through the project's
// brush shape.
//
// The bitmap brush's footprint is the project's resampled brush shape (one
// byte a pixel) centred on the pointer: a shape wider than tall spans 2 x size
// across and proportionally less up, and the brush flips mirror it. Each pass
// adds (or, with Alt, takes away) a weight from the shape's pixel under each
// vertex, so holding the brush over a place keeps raising its weights. At
// hardness 1 any non-zero pixel counts as full.
//
// The layer brush paints polygons into or out of the highlighted polygon
// layers instead of selecting: the vertices under the footprint are marked
// (vertex flag 0x2), every unhidden, unlocked polygon touching a mark and the
// polygon under the pointer, when it is unlocked too and not on the side
// symmetry ignores, get the layers' bits in their layer mask. It records
// layer-assignment undo nodes (kind 1014) at a press the layer set-up allows,
// never a selection step, and leaves the selection alone.
//
// The shape pointers are refreshed before every mesh's pass and are valid
// only during it. Main thread only.
#include "KSN_SelectionBrush.h"

#ifndef KSN_BITMAPBRUSH_H
#define KSN_BITMAPBRUSH_H

class TKSN_BitmapBrush : public virtual TKSN_DefaultBrush {
public:
    TKSN_BitmapBrush();

    // The brush shape at the pointer; no rings.
    void OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy) override;
    bool DrawsOwnMouseCursor() override;
    void BeforeSelectingVertices(TKSN_Mesh* mesh, TKSN_Viewport* viewport) override;
    bool GetBrushFactorForPoint(float& factor, TKSN_Mesh* mesh, TKSN_Viewport* viewport, const float* screenPoint,
                                float fx, float fy, const float* normal, int vertex) override;
    bool ConsiderSelectingVertex(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int vertex, float fx, float fy,
                                 bool flag) override;

    // The shape factor of the vertex (0 and false when hidden, locked or culled).
    bool GetBrushFactor(float& factor, TKSN_Mesh* mesh, TKSN_Viewport* viewport, int vertex, float fx, float fy);
    // The shape's value (0..1) at screen point (px, py) for a brush of the
    // size centred on (fx, fy); 5e-31 for a hit on a zero pixel the companion
    // image marks.
    float GetAmplitude(float fx, float fy, float px, float py, float size, float aspect);

    float HardnessBoost = 0.0f;   // 255 x hardness^6
    const unsigned char* ShapePixels = nullptr;
    const unsigned char* CompanionPixels = nullptr;
    int ShapeWidth = 0, ShapeHeight = 0;
    float EffectiveSize = 1.0f;   // the size, times the pen pressure when pressure varies the size
};

class TKSN_LayerBrush : public virtual TKSN_BitmapBrush {
public:
    TKSN_LayerBrush();

    void OnParameterChange(TKSN_Parameter*) override {}
    // The size parameter only.
    void UpdateParameters() override;
    bool RequiresHardwareRendering() override { return MouseState == 0; }
    bool OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy) override;
    float GetStrength() override { return 1.0f; }
    void SetStrength(float) override {}
    void BeforeUse() override { TKSN_Tool::BeforeUse(); }
    void BeforeSelectingVertices(TKSN_Mesh* mesh, TKSN_Viewport* viewport) override;
    void AfterSelectedVertices(TKSN_Mesh* mesh, TKSN_Viewport* viewport) override;
    bool ConsiderSelectingVertex(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int vertex, float fx, float fy,
                                 bool flag) override;

    bool BrushingOn = false;   // the layer set-up allows brushing (decided per mesh and pass)
};

#endif // KSN_BITMAPBRUSH_H
