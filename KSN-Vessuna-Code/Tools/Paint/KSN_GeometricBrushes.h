// TKSN_GeometryBrush: touch-up brushes that build the whole stroke overlay at
// once from a shape instead of stamping dabs, and then paint it through the
// touch-up brush's ordinary apply step. The flood fill, the connected line
// and the shape brush (rectangle, ellipse, polygon) are its kinds.
//
// Invariants:
// - Every builder writes only inside the project's overlay (W x H bytes, rows
//   from the bottom) and leaves it empty when the shape has no area.
// - Only the flood fill allows mirror painting; the other kinds clear the
//   flag, so the project never mirrors their overlay.
// - The custom brush-image mapping is always a finite matrix: a box side of
//   length 0 scales that axis by 1.
//
// Main thread only.

// KSN_Tool.h ends by including the tool kinds, which stand on this header; so
// the tool base comes first and the guard follows it (no #pragma once here).
#include "KSN_Tool.h"

#ifndef KSN_GEOMETRICBRUSHES_H
#define KSN_GEOMETRICBRUSHES_H

#include "KSN_TouchupBrush.h"

// Shared by every shape of the shape brush; not saved in the settings.
extern bool UseBrushShapeForGeometricBrush;   // covered pixels take the brush-shape stamp, stretched over the box
extern bool CentreClickGeometricBrush;        // the press is the centre of a rectangle or ellipse

// The viewport that got the mouse-down, else the one under the mouse (the
// viewport the flood fill and the colour picker draw their cursor in).
bool KSN_IsPressedOrHoveredViewport(TKSN_Viewport* viewport);

// The column-major matrix that maps -1..1 to 0..1 on x, y and z.
void GetMatrixFrom_NegOne_One_Space_To_Zero_One_Space(float* m);

class TKSN_GeometryBrush : public virtual TKSN_TouchupBrush {
public:
    TKSN_GeometryBrush();

    bool DirectionIsEnabled() override { return false; }
    bool IsDirectionEverUsed() override { return false; }
    bool CanUseSmartCulling() override { return false; }
    void UpdateParameters() override;
    // A path under construction is abandoned on another viewport.
    void OnViewportChanged(TKSN_Viewport* previous, TKSN_Viewport* current) override;
    // The touch-up press; a left press that it accepts while the brush image
    // is not tiled switches the project to the custom mapping.
    bool OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float x, float y) override;
    bool OnIdle(TKSN_Mesh*, TKSN_Viewport*) override { return true; }
    bool DrawsOwnMouseCursor() override { return CursorImage != nullptr; }
    bool DoCallOnDraw(TKSN_Viewport* viewport) override;
    bool UseBrushTiling() override;
    bool WorkhorseRequiresColorBlending() override { return false; }
    bool RequiresHighResStampAtEnd() override { return false; }
    bool DoesUseWorkhorse() override { return false; }
    // Lays the brush image once over the shape's box (custom mapping), then
    // the touch-up brush's apply step.
    void ApplyPaint(TKSN_Mesh* mesh, TKSN_Viewport* viewport) override;
    // (a, b) maps to brush-image (0, 0) and (c, d) to (1, 1); normalised units.
    virtual void GetBoundsForCustomTiling(float& a, float& b, float& c, float& d, float x, float y);

    // The project's custom mapping for the box: world -> screen -> box -> 0..1.
    static void SetupCustomMapping(TKSN_Viewport* viewport, float a, float b, float c, float d);

    float Thickness = 0.1f;   // normalised units; the line's half-width is half of it
    // The preview's texture of the brush image was made since the last press.
    bool PreviewTextureReady = false;
};

class TKSN_FloodFillBrush : public virtual TKSN_GeometryBrush {
public:
    TKSN_FloodFillBrush();
    bool CanUseNoCulling() override { return false; }
    bool CanUseBackfaceCulling() override { return false; }
    bool CanUsePerVertexCulling() override { return true; }
    void UpdateParameters() override;
    void OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y) override;
    bool ToolIsResponsibleForDrawingTheViewport() override { return false; }
    bool DoCallOnDraw(TKSN_Viewport* viewport) override;
    bool OverlayImageRequired() override { return false; }
    bool DoBackfaceCulling(TKSN_Mesh*) override { return true; }
    bool DoPerVertexCulling() override;
    bool DoProcessOverlayOnMotion() override { return false; }
    // The connected region of the viewport's unlit colours around the
    // release point, grown by a pixel and mirrored. Nothing without a cached
    // unlit image and depth buffer of the overlay's size.
    void ProcessOverlayGeometric(TKSN_Viewport* viewport) override;
    void GetBoundsForCustomTiling(float& a, float& b, float& c, float& d, float x, float y) override;

    float Tolerance = 0.05f;
};

class TKSN_ConnectedLineBrush : public virtual TKSN_GeometryBrush {
public:
    TKSN_ConnectedLineBrush();
    void UpdateParameters() override;
    // Path mode: presses after the first add points without a new stroke.
    bool OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float x, float y) override;
    bool OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y) override;
    void OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y) override;
    bool ToolIsResponsibleForDrawingTheViewport() override { return false; }
    bool OverlayImageRequired() override { return false; }
    bool DoProcessOverlayOnMotion() override { return false; }
    void ProcessOverlayGeometric(TKSN_Viewport* viewport) override;
    void GetBoundsForCustomTiling(float& a, float& b, float& c, float& d, float x, float y) override;

    bool Freehand = false;
    bool ClosePath = false;
};

enum : int { KSN_SHAPE_RECTANGLE = 0, KSN_SHAPE_ELLIPSE = 1, KSN_SHAPE_POLYGON = 2 };

class TKSN_CombinedGeometryBrush : public virtual TKSN_GeometryBrush {
public:
    TKSN_CombinedGeometryBrush();
    void UpdateParameters() override;
    bool OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float x, float y) override;
    void OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y) override;
    void ProcessOverlayGeometric(TKSN_Viewport* viewport) override;
    void GetBoundsForCustomTiling(float& a, float& b, float& c, float& d, float x, float y) override;

    void ProcessOverlayGeometric_Rectangle(TKSN_Viewport* viewport);
    void ProcessOverlayGeometric_Ellipse(TKSN_Viewport* viewport);
    void ProcessOverlayGeometric_Polygon(TKSN_Viewport* viewport);

    // The Type list's server (the list protocol of KSN_Parameter.h).
    static bool Type_ListFunc(TQOREvent* event);

    bool Freehand = true;   // polygon only
    int ShapeType = KSN_SHAPE_RECTANGLE;

private:
    void UpdateParameters_Rectangle();
    void UpdateParameters_Ellipse();
    void UpdateParameters_Polygon();
    void OnDraw_Rectangle(TKSN_Viewport* viewport);
    void OnDraw_Ellipse(TKSN_Viewport* viewport);
    // The rectangle's corners: with the centre click the press mirrored
    // through itself, else the press; then the current point.
    void RectangleCorners(float& ax, float& ay, float& bx, float& by) const;
};

#endif // KSN_GEOMETRICBRUSHES_H
