// TKSN_TileSetupTool ("Brush Tile Setup"): places the tile reference, the
// frame through which the brush image is repeated over the model while the
// project's "Tile Brush Image" option is on.
//
// The tiling state (style, rotation, centre, width, height, repeat, auto
// align) is the project's; the tool only reads and writes it: by four drag
// modes in a viewport (move, rotate with tilt, size, frame), by 24 buttons
// (reset, centre, align, frame, fixed rotations, zeroing), by the mapping-
// style list, and it draws the guide of the current style with an axis
// tripod. Every change is preceded by one undo step "Tiling Setup" of the
// project (kind 1008); a whole drag is one step.
//
// Conventions: a matrix is 16 floats m0..m15 applied to a point p as
// p'k = m(k) p.x + m(4 + k) p.y + m(8 + k) p.z + m(12 + k) (the viewports'
// world-to-screen and screen-to-world matrices, the tile rotation). A
// product A . B reads both as four rows of four floats in storage order.
// The tile rotation applied to a world direction gives its components along
// the tile's axes; its transpose turns tile offsets into world offsets.
//
// Invariant: exactly one of the four modes is on (Frame after construction).
// Main thread only.

// KSN_Tool.h ends by including the tool kinds, which stand on this header; so
// the tool base comes first and the guard follows it (no #pragma once here).
#include "KSN_Tool.h"

#ifndef KSN_TILESETUPTOOL_H
#define KSN_TILESETUPTOOL_H

class TKSN_TileSetupTool : public virtual TKSN_Tool {
public:
    TKSN_TileSetupTool();
    ~TKSN_TileSetupTool() override;

    bool DepthIsExclusive() override { return true; }
    bool DepthIsEnabled() override;
    bool DepthControlledHorizontally() override { return RotateMode; }
    bool DirectionIsEnabled() override;
    bool IsDirectionEverUsed() override { return true; }
    const char* GetDepthName() override;
    const char* GetDepthHint() override;
    // Keeps exactly one mode on: the one the panel touched.
    void OnParameterChange(TKSN_Parameter* parameter) override;
    void UpdateParameters() override;
    bool IgnoreLockedViewportStatus() override { return true; }
    // Presses record the drag's undo step; every accepted event takes the snapshot.
    bool OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy) override;
    bool OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy) override;
    // The guide of the current style and, while current, the axis tripod (KSN_TileSetupTool_Draw.cpp).
    void OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy) override;
    void OnActivate(TKSN_Mesh* mesh) override;
    void OnDeactivate(TKSN_Mesh* mesh) override;
    // The viewport panel draws this tool's guides itself.
    bool DoCallOnDraw(TKSN_Viewport* /*viewport*/) override { return false; }

    // The mapping-style list (the list protocol of KSN_Parameter.h).
    static bool TileType_ListFunc(TQOREvent* event);
    // The 24 buttons by the event's command id.
    static bool CommandCB(TQOREvent* event);

    // [SECTION] Data (declaration order)
    float PressRotationT[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float PressCentre[3] = {0.0f, 0.0f, 0.0f};
    float PressHeight = 1.0f;
    float PressWidth = 0.0f;
    bool RotateMode = false;
    bool MoveMode = false;
    bool FrameMode = true;
    bool SizeMode = false;
};

// Tiling is on when a brush image is loaded and "Tile Brush Image" is on.
bool KSN_IsBrushTilingOn();
// ... and the frame is editable when, besides, the style is not the viewport plane.
bool KSN_IsTileFrameEditable();

// The projection guides of the three mapping styles other than the viewport
// plane: 2D lines and points at the viewport's world-to-screen images of the
// project's tile, drawn dark then light at alpha 0.15. They set only line
// width, point size, colour and stipple; blending, depth and the projection
// are the caller's. Line width and point size are 1 afterwards.
void DrawFlatPlaneMapping(TKSN_Viewport* viewport);
void DrawCylindricalMapping(TKSN_Viewport* viewport);
void DrawSphericalMapping(TKSN_Viewport* viewport);

// The grey of a front line drawn along world direction d: 0.25 facing away
// from the eye direction (3 floats) to 1.0 along it.
float KSN_TilingGuideShade(const float* d, const float* eyeDirection);

#endif // KSN_TILESETUPTOOL_H
