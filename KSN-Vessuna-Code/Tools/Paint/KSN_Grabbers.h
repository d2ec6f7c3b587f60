// TKSN_ColorGrabberBrush and TKSN_TextureGrabberBrush: the two paint tools
// that read the picture the viewport rendered last instead of painting. The
// colour picker makes one pixel's colour the primary (Alt: secondary) paint
// colour; the texture picker cuts a box, or a freehand loop, out of the
// picture and makes it the project's brush image, with a feathered edge.
//
// Invariants: neither starts a stroke, records undo or changes a map; both
// act only while the viewport shows a map channel (display mode 3). With
// "Pick Unlit Colors" on but no unlit plane at least the lit plane's size,
// both read the lit plane, so a pick never reads outside an image.
//
// Main thread only.

// KSN_Tool.h ends by including the tool kinds, which stand on this header; so
// the tool base comes first and the guard follows it (no #pragma once here).
#include "KSN_Tool.h"

#ifndef KSN_GRABBERS_H
#define KSN_GRABBERS_H

#include "KSN_PaintBrush.h"

class TQORImageMap;

// The colour source of a pick: the unlit plane when asked for and at least
// as large as the lit one, else the lit plane; null when the viewport has no
// render cache.
TQORImageMap* KSN_PickSourceImage(TKSN_Viewport* viewport, bool unlit);
// The texture picker's feather radius for a w x h grab (passes of bleeding
// and alpha blurring).
int KSN_TextureGrabFeatherRadius(int w, int h, float feather);

class TKSN_ColorGrabberBrush : public virtual TKSN_PaintBrush {
public:
    TKSN_ColorGrabberBrush();
    bool CanActOnSelectionOnly() override { return false; }
    bool DirectionIsEnabled() override { return false; }
    bool IsDirectionEverUsed() override { return false; }
    void UpdateParameters() override;
    // The release picks; every other event only answers.
    bool OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float x, float y) override;
    bool OnMotion(TKSN_Mesh*, TKSN_Viewport*, float, float) override { return true; }
    void OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y) override;
    bool ToolIsResponsibleForDrawingTheViewport() override { return false; }
    bool DrawsOwnMouseCursor() override { return TKSN_Tool::DrawsOwnMouseCursor(); }
    bool DoCallOnDraw(TKSN_Viewport* viewport) override;

    bool PickUnlitColors = true;
};

class TKSN_TextureGrabberBrush : public virtual TKSN_PaintBrush {
public:
    TKSN_TextureGrabberBrush();
    bool CanActOnSelectionOnly() override { return false; }
    bool DirectionIsEnabled() override { return false; }
    bool IsDirectionEverUsed() override { return false; }
    void UpdateParameters() override;
    // The press empties the loop; the release grabs.
    bool OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float x, float y) override;
    // Every motion adds a loop point.
    bool OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y) override;
    void OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y) override;
    bool ToolIsResponsibleForDrawingTheViewport() override { return false; }
    bool DrawsOwnMouseCursor() override { return false; }

    bool PickUnlitColors = true;
    bool Freehand = false;
    float Feather = 0.1f;   // of the grabbed box's diagonal
};

#endif // KSN_GRABBERS_H
