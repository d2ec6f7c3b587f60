// TKSN_Navigator and the three view navigation tools: "Pan View"
// (TKSN_MoveView), "Rotate View" (TKSN_RotateView) and "Zoom View"
// (TKSN_ZoomView).
//
// Navigation changes only a viewport's look-at point, rotation, zoom and
// screen offset, never the document; it is undone through the view history
// (KSN_ViewHistory.h), not the project's undo list. Every press records the
// pressed viewport's view there (and empties the redo stack), may start
// auto-centring on the clicked surface point, and motions set the project's
// real-time drawing flag, which the project's idle pass clears half a second
// after the last input.
//
// The pointer comes in normalised viewport coordinates (x -1..1 left to right,
// y -1..1 bottom to top). "Screen-to-world" maps (x, y, depth) through the
// viewport's inverse combined matrix; every look-at change is clipped into the
// cube of half-size world size around the project's world centre.
//
// TKSN_ZoomView::PerformZoom (the mouse wheel) and GetClickedOnPoint (the
// chisels and deformers) need no tool state.
//
// Main thread only: the navigator globals are plain globals.
#pragma once

#include "KSN_Tool.h"

class TKSN_Mesh;
class TKSN_Viewport;
class TQOREvent;

// [SECTION] Globals shared by the navigators (only the latest press counts)

extern bool NavAutoCentreThisTime;
extern float RotateInitialLookAt[3];
extern float RotateDestLookAt[3];
// The viewport's screen offset at the last left-button event of the pan or rotate tool.
extern float InitialOffsetU, InitialOffsetV;
// While true every navigation step also updates the auto viewports.
extern bool ProcessAutoViewWhileNavigating;

// The world point (3 floats) under (x, y) on the base meshes; with snapping,
// the resolved position of the clicked polygon's nearest vertex. False when
// nothing usable is under the pointer (out then holds no usable point).
bool GetClickedOnPoint(float* out, TKSN_Viewport* viewport, float x, float y, bool snapToVertex);

// [SECTION] Navigator base

class TKSN_Navigator : public virtual TKSN_Tool {
public:
    TKSN_Navigator();

    bool DirectionIsEnabled() override { return true; }
    bool IsDirectionEverUsed() override { return true; }
    bool CanUseSensitiveMouse() override { return true; }
    bool DoCallOnDraw(TKSN_Viewport* viewport) override;
    bool OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy) override;
    bool OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy) override;
    void OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy) override;
    void OnDeactivate(TKSN_Mesh* mesh) override;

    // Whether auto-centring only moves the look-at to the clicked depth.
    virtual bool AutoCentreDepthOnly() { return false; }
    virtual bool DoNavigateOnMotion() { return true; }
    // CanAutoCentre() and the application's Auto-Center option.
    virtual bool DoAutoCentre();
    virtual bool CanAutoCentre() { return true; }

    // The view commands 536257..536262 (KSN_ViewHistory.cpp): copy and paste
    // all views, copy and paste the current view, undo and redo navigation.
    static bool NavigatorCommandsCB(TQOREvent* event);

protected:
    // Steps 1..8 of auto-centring at a press; false only for a hit on a mesh
    // root that is not an editable mesh.
    bool StartAutoCentre(TKSN_Viewport* viewport, float fx, float fy);
};

// [SECTION] The three tools

class TKSN_MoveView : public virtual TKSN_Navigator {
public:
    TKSN_MoveView();
    bool DepthIsEnabled() override { return false; }
    bool AutoCentreDepthOnly() override { return true; }
    bool OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy) override;
    bool OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy) override;

    float PreviousPointer[2] = {0.0f, 0.0f};
};

class TKSN_RotateView : public virtual TKSN_Navigator {
public:
    TKSN_RotateView();
    const char* GetDepthName() override;
    const char* GetDepthHint() override;
    bool OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy) override;
    bool OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy) override;

    float PressRotation[16] = {};
};

class TKSN_ZoomView : public virtual TKSN_Navigator {
public:
    TKSN_ZoomView();
    bool DirectionIsEnabled() override { return false; }
    bool IsDirectionEverUsed() override { return false; }
    bool AutoCentreDepthOnly() override { return !ContinuousZoom; }
    bool DoNavigateOnMotion() override { return ContinuousZoom; }
    bool CanAutoCentre() override { return ContinuousZoom; }
    bool DoDrawAltGraphic() override;
    void UpdateParameters() override;
    bool OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy) override;
    bool OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy) override;
    void OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy) override;

    // Zooms by factor about the screen point (x, y), which keeps its world
    // point; zooming out stops at twice the default zoom factor. Records no
    // history; queues 281.
    static void PerformZoom(TKSN_Viewport* viewport, float factor, float x, float y);

    float ZoomAtPress = 1.0f;
    bool ContinuousZoom = false;

private:
    // The rubber band of a box zoom (KSN_Navigator_Draw.cpp).
    void DrawRubberBand(float fx, float fy);
};

// The zoom-out limit of the zoom tool: 2 x world size / aspect (1 for a
// degenerate aspect).
float KSN_ZoomToolCap(TKSN_Viewport* viewport);
