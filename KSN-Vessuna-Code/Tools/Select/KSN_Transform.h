// TKSN_Transform and the three object transform tools: "Move Object"
// (TKSN_MoveTransform), "Rotate Object" (TKSN_RotateTransform) and "Scale
// Object" (TKSN_ScaleTransform).
//
// They arrange whole objects in the scene by editing each mesh's object
// transform (rotation, scale, position), which the mesh composes into its
// total matrix; base vertices and morph deltas never change. A press selects
// the clicked object and opens one undo step (a transform node, kind 1004, and
// a selection node, kind 1001, for every object the project lets tools
// change), so one Undo reverses both the click and the drag. Every motion
// recomputes the transforms from the copies taken at the press, so nothing
// accumulates between motion events. The reset buttons ("Pos", "Rot",
// "Scale") open their own undo step.
//
// An object is affected when it has a mesh, the project may affect it, it
// does not carry "COMPLETELY_LOCKED" and its mesh has a selected vertex.
//
// A click is kept from moving anything: motions are ignored until the pointer
// leaves a 5-pixel circle around the press point or half a second has passed
// on TransformMouseButtonTimer, which every mouse event restarts.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KSN_Tool.h"
#include "QORTimer.h"

class TKSN_Mesh;
class TKSN_Object;
class TKSN_Viewport;
class TQOREvent;

extern TQORTimer TransformMouseButtonTimer;

// The affected objects, in object-list order.
std::vector<TKSN_Object*> KSN_GetTransformAffectedObjects();

class TKSN_Transform : public virtual TKSN_Tool {
public:
    TKSN_Transform();

    bool DirectionIsEnabled() override { return true; }
    bool IsDirectionEverUsed() override { return true; }
    bool DoCallOnDraw(TKSN_Viewport* viewport) override;
    void UpdateParameters() override;
    bool OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy) override;
    // Only the motion gate: false while a click may still be a click.
    bool OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy) override;
    void OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy) override;

    // The reset buttons: 1 position, 2 rotation, 3 scale. Always true.
    static bool CommandCB(TQOREvent* event);

protected:
    // An object's transform at the last press, by mesh ID.
    struct TPressTransform {
        uint32_t MeshID = 0;
        float Rotation[16] = {};
        float Scale[3] = {1.0f, 1.0f, 1.0f};
        float Position[3] = {};
        float Centre[3] = {};   // the centre of the base box, which the total matrix turns about
        // The base vertices' box, drawn through the total matrix while dragging.
        float BoxMin[3] = {};
        float BoxMax[3] = {};
    };
    const TPressTransform* PressOf(TKSN_Mesh* mesh) const;
    // The object's resolved shape moved. Its subdivision levels, made from
    // the shape before, are dropped without a request to initialise the
    // object again: the release builds them again with the sculpt on them.
    void OnObjectMoved(TKSN_Object* object);
    // Builds the levels OnObjectMoved dropped.
    void BuildDroppedLevels();
    // Re-resolving a mesh measures its bounds over the transformed vertices,
    // but the total matrix must turn about the untransformed box: the press's
    // base box is put back before every re-resolve, so the pivot stays put.
    void PivotOnPressBox(TKSN_Object* object) const;
    // After a motion changed the objects (n of them): the hint's text is
    // shown, real-time drawing goes on and the views are refreshed.
    void AfterTransformMotion(TKSN_Mesh* mesh, const std::string& hint);

    std::vector<TPressTransform> PressTransforms;
    // Meshes whose levels a motion dropped, by ID.
    std::vector<uint32_t> LevelsToBuild;

private:
    // Press steps 6..11: the clicked object selected (or deselected with Alt).
    bool SelectClickedObject(TKSN_Viewport* viewport, float fx, float fy);
};

class TKSN_MoveTransform : public virtual TKSN_Transform {
public:
    TKSN_MoveTransform();
    bool DepthControlledHorizontally() override { return false; }
    bool OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy) override;
};

class TKSN_RotateTransform : public virtual TKSN_Transform {
public:
    TKSN_RotateTransform();
    const char* GetDepthName() override;
    const char* GetDepthHint() override;
    bool DepthControlledHorizontally() override { return true; }
    bool OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy) override;
};

class TKSN_ScaleTransform : public virtual TKSN_Transform {
public:
    TKSN_ScaleTransform();
    bool DepthControlledHorizontally() override { return false; }
    bool DepthIsExclusive() override { return false; }
    bool OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy) override;
};
