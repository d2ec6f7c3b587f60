// TKSN_MergeVerticesModeler ("Merge Points"): collapses vertices into one.
//
// On the selection (command 1) every selected vertex of each affectable
// object merges into one point per object, at the weighted mean of their
// base positions, into the selected vertex nearest that mean (the lowest
// index on a tie). By picking, a click on one vertex and then on another of
// the same object merges the two at once: at their midpoint, or with Alt at
// the second vertex. Every corner that used a merged vertex is re-pointed to
// the target; the merged vertices stay in the array, unused, and polygons
// left with fewer than 3 distinct corners go when the edit ends (with their
// polygon script, so stored polygon selections follow). No vertex script is
// recorded: indices do not change. With the project's symmetry on, the
// mirror side merges into the mirror of the target, folded onto its side.
//
// Its one instance lives in DummyMergeVertices, made by the first touch-up
// modeller, which hands it the clicks while its type is "Merge Points".
// Main thread only.
#include "KSN_Modeler.h"

#ifndef KSN_MERGEVERTICESMODELER_H
#define KSN_MERGEVERTICESMODELER_H

#include <cstdint>

// One run on one mesh: the average position it merged at.
class TKSN_MergeVerticesParameterDescription : public TKSN_ModelerParameterDescription {
public:
    float AveragePosition[3] = {0.0f, 0.0f, 0.0f};
};

class TKSN_MergeVerticesModeler : public TKSN_Modeler {
public:
    // "Merge Points", icon "MergePoints", symmetric editing, one button.
    TKSN_MergeVerticesModeler();

    void UpdateParameters() override;
    void OnActivate(TKSN_Mesh* mesh) override;
    // Keeps the vertex under the pointer as the second point.
    bool OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y) override;
    // The picked points, black 8 px under white 4 px.
    void OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y) override;
    // Picking; press and release run alike (a press also takes the tool focus).
    bool OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float x, float y) override;

    void ClearClickedOnPoints();
    // Merges the selection of Mesh into TargetVertex (-1: the selected vertex
    // nearest the weighted mean, which becomes its position).
    void Execute();
    // 1: the selection of every affectable object (owner: a panel
    // parameter); 2: again from a TKSN_MergeVerticesParameterDescription.
    static bool CommandCB(TQOREvent* event);

    float AveragePosition[3] = {0.0f, 0.0f, 0.0f};
    int32_t TargetVertex = -1;
    int32_t MergedVertexCount = 0;
    int32_t ObjectCount = 0;
    uint32_t FirstObjectID = 0;
    int32_t FirstVertex = 0;
    uint32_t SecondObjectID = 0;
    int32_t SecondVertex = 0;
};

extern TKSN_MergeVerticesModeler* DummyMergeVertices;

#endif // KSN_MERGEVERTICESMODELER_H
