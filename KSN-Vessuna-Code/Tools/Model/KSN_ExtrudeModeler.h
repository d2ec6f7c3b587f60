// TKSN_ExtrudeModeler: pushes the selected polygons of every affectable
// object out along a direction and closes the gap with one quad per edge on
// the border of the selection.
//
// A border edge has two polygons, exactly one of them selected (weight above
// 0.299, read through the active symmetry map); edges of an open mesh border
// never are. Each vertex of a border edge is duplicated; the selected
// polygons take the duplicates and move, the unselected ones keep the old
// vertices, and each border edge gets a side quad wound against its selected
// polygon, with the edge's texture coordinates repeated (a strip of zero
// width in the map). A vertex script copies each duplicated vertex's morph
// deltas and selection weights; a polygon script copies each selected
// polygon's stored polygon-selection weights onto its side quads but clears
// them in the edit-time selection, so the user's polygon selection stays on
// the caps. Afterwards the vertex selection sits on the duplicates.
//
// No viewport interaction: the panel's "Extrude" button and Shift+Alt+E raise
// command 1 of CommandCB. Main thread only.
#include "KSN_Modeler.h"

#ifndef KSN_EXTRUDEMODELER_H
#define KSN_EXTRUDEMODELER_H

#include <cstdint>

// The base the extrusion shares with later tools; it has no members.
class TKSN_ExtrudePolygons {
public:
    virtual ~TKSN_ExtrudePolygons() = default;
};

// One border edge found by Execute.
struct TExtrudeEdgeInfo {
    int32_t Edge = -1;          // index into the mesh's edge list
    int32_t Polygon = -1;       // the selected polygon on the edge
    bool Reversed = false;      // that polygon runs from the edge's second vertex to its first
};

// One run of the extrusion on one mesh: the relative length it ran with.
class TKSN_ExtrudeParameterDescription : public TKSN_ModelerParameterDescription {
public:
    float RelativeLength = 0.1f;
};

class TKSN_ExtrudeModeler : public TKSN_ExtrudePolygons, public TKSN_Modeler {
public:
    // Directions (the "Direction" list) and length rules (the "Relative to" list).
    enum : int32_t {
        DirectionAverageNormal = 0,
        DirectionBulge = 1,
        DirectionHorizontal = 2,
        DirectionVertical = 3,
        DirectionDepth = 4,
        DirectionX = 5,
        DirectionY = 6,
        DirectionZ = 7,
        DirectionCount = 8,
    };
    enum : int32_t {
        LengthAverageEdge = 0,
        LengthAbsolute = 1,
        LengthMaxEdge = 2,
        LengthMinEdge = 3,
        LengthSelectedArea = 4,
        LengthTypeCount = 5,
    };

    // "Extrude", icon "Extrude", symmetric editing (flag 0x10).
    TKSN_ExtrudeModeler();

    // Direction, Length (a float on the absolute length for "Absolute
    // Length", else a percentage of the relative one), Relative to, a
    // separator and the "Extrude" button.
    void UpdateParameters() override;

    static bool Type_ListFunc(TQOREvent* event);
    static bool LengthType_ListFunc(TQOREvent* event);
    // Command 1: every affectable object; command 2: again from a
    // TKSN_ExtrudeParameterDescription (the event's owner). Outside the Model
    // tab only the tab warning.
    static bool CommandCB(TQOREvent* event);

    // Length and average normal (object space, unit) over every affectable object.
    void CalculateLengthAndNormal();
    // Extrudes the selection of Mesh; nothing without a current viewport.
    void Execute();

    int32_t DirectionType = DirectionAverageNormal;
    int32_t LengthType = LengthAverageEdge;
    int32_t ExtrudedPolygonCount = 0;
    int32_t ObjectCount = 0;
    float Length = 0.1f;
    float AbsoluteLength = 0.0f;
    float RelativeLength = 1.0f;
    float AverageNormal[3] = {0.0f, 0.0f, 0.0f};
};

#endif // KSN_EXTRUDEMODELER_H
