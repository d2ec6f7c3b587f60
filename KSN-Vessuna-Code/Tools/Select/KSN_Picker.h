// TKSN_Picker: the "Picker" tool. A click on the model picks one thing of the
// document (an object, a material, a map, a polygon group or a connected
// element), highlights it in its manager tree and selects its whole surface
// with the selection brushes' shared strength; Alt on a fully picked thing
// unpicks it, Shift adds to what is picked. The picker performs the project's
// mirrored repeats itself; only the first pick of a click records the undo
// step and clears the selection.
//
// A replace-mode pick clears only the objects the project lets tools change
// (those the selection undo step records), so no other object loses its
// selection beyond Undo. A read-only object is never written.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "KSN_SelectionBrush.h"
#include "KSN_Tool.h"

class TKSN_Mesh;
class TKSN_Object;
class TKSN_Viewport;
class TQOREvent;

// What the picker needs of the main window, registered at start-up: the
// material editor opener (OnExpandMaterial) its "Popup Material Window"
// option queues. Unset: no editor opens.
struct TKSN_PickerHooks {
    bool (*OnExpandMaterial)(TQOREvent* event) = nullptr;
};
extern TKSN_PickerHooks KSN_PickerHooks;

class TKSN_Picker : public virtual TKSN_SelectionBrush {
public:
    // What a click picks.
    enum : int32_t { PickObjectType = 0, PickMaterialType = 1, PickMapType = 2, PickGroupType = 3, PickElementType = 4 };

    TKSN_Picker();

    bool DirectionIsEnabled() override { return false; }
    void UpdateParameters() override;
    bool OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy) override;

    // The "Type" list through the list protocol; false when the event's
    // owner is not a parameter of a picker.
    static bool TypeListFunc(TQOREvent* event);

    bool PickThingAtPoint(TKSN_Viewport* viewport, float x, float y);
    void PickObject(TKSN_Object* object);
    void PickMaterial(TKSN_Object* object, int polygon);
    void PickMap(TKSN_Viewport* viewport, TKSN_Object* object, int polygon);
    void PickGroup(TKSN_Object* object, int polygon);
    void PickElement(TKSN_Object* object, int polygon);
    // A breadth-first flood over the polygon connectivity from start, through
    // hidden and locked vertices without selecting them; answers how many
    // vertices it selected. Needs a fresh stamp of change-flag channel 1.
    int SelectElementNonRecursively(TKSN_Mesh* mesh, int start, float value);
    bool IsMapFullySelected(TKSN_Viewport* viewport, uint32_t mapSourceID);

    int32_t PickType = PickObjectType;
    bool PopupMaterialWindow = false;

protected:

private:
    // The surface step's opening: false for a read-only object (warned).
    bool BeginSurfaceStep(TKSN_Object* object, const char* stepName);
    // keep: the picked thing's own tree.
    void HighlightStep(TKSN_Thingy* keep);
    // Whether to unpick: the first pick of a click decides from what it
    // finds (own) and the click's mirrored repeats follow that decision. On
    // a symmetric model a repeat meets the thing the click has just
    // unpicked, which no longer looks picked: deciding afresh would pick it
    // again.
    bool DecideUnpick(bool own);

    // The decision of the click's first pick; empty until something is picked.
    std::optional<bool> ClickUnpicks;
};
