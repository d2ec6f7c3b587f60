// TKSN_BoxSelectionBrush ("Box Select") and TKSN_FreeHandSelectionBrush
// ("Lasso Select"): selection by area instead of by footprint.
//
// Both select at the release, through the default brush's normalised
// two-pass selection over the global selection path (FreeHandPolygon): each
// vertex inside the shape gets a value from its screen distance to the
// outline (the full strength everywhere at hardness 1), and the largest value
// found is scaled to exactly the strength. With the project mirroring in X or
// Y they repeat the selection at the mirrored shape themselves (tool flag
// 0x20000 keeps the viewport panel from replaying their events), each
// repeat normalised by itself over the box made symmetric about the axis.
//
// The box spans the press position and the pointer; the lasso's path is the
// brush's point list, one point per motion sample, closed at the release.
// Main thread only.
#include "KSN_SelectionBrush.h"

#ifndef KSN_BOXSELECTIONBRUSH_H
#define KSN_BOXSELECTIONBRUSH_H

class TKSN_BoxSelectionBrush : public virtual TKSN_DefaultBrush {
public:
    TKSN_BoxSelectionBrush();

    bool DirectionIsEnabled() override { return false; }
    bool IsDirectionEverUsed() override { return false; }
    // The brush parameters without the size.
    void UpdateParameters() override;
    // Inside the affected box (its edge included), not locked or culled, with
    // a value inside the path: measured in the first pass, written in the second.
    bool ConsiderSelectingVertex(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int vertex, float fx, float fy,
                                 bool flag) override;

    bool OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy) override;
    bool OnMotion(TKSN_Mesh*, TKSN_Viewport*, float, float) override { return true; }
    // The marquee from the press position to the pointer while the button is down.
    void OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy) override;
    // The box spanned by the press position and (fx, fy).
    void SetMinMaxAffectedUV(TKSN_Viewport* viewport, float fx, float fy) override;
};

class TKSN_FreeHandSelectionBrush : public virtual TKSN_DefaultBrush {
public:
    TKSN_FreeHandSelectionBrush();

    bool DirectionIsEnabled() override { return false; }
    bool IsDirectionEverUsed() override { return false; }
    // The brush parameters without the size.
    void UpdateParameters() override;
    // Inside the affected box (its edge included), not locked or culled, with
    // a value inside the path: measured in the first pass, written in the second.
    bool ConsiderSelectingVertex(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int vertex, float fx, float fy,
                                 bool flag) override;

    bool OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy) override;
    // Appends a path point and grows the box.
    bool OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy) override;
    // The path drawn so far, without its closing edge.
    void OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy) override;
    // Grows the box to include (fx, fy).
    void SetMinMaxAffectedUV(TKSN_Viewport* viewport, float fx, float fy) override;
};

// The box and lasso vertex rule (see ConsiderSelectingVertex above).
bool KSN_ConsiderSelectingVertexInsidePath(TKSN_DefaultBrush* tool, TKSN_Mesh* mesh, TKSN_Viewport* viewport,
                                           int vertex);
// The normalised selection over path (fewer than 2 points select nothing),
// then the mirror passes; the global path lives only during the call.
void KSN_SelectInsidePath(TKSN_DefaultBrush* tool, TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy,
                          const std::vector<TKSN_FreehandPoint>& path);
// Draws the line a-b (normalised viewport coordinates) as the black-and-white
// marquee of a viewport of width x height pixels; the caller has set a pixel
// projection.
void KSN_DrawMarqueeLine(const float* a, const float* b, int width, int height);

#endif // KSN_BOXSELECTIONBRUSH_H
