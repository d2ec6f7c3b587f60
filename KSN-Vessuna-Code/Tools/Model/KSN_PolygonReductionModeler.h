// TKSN_PolygonReductionModeler: lowers the polygon count of the selected
// surface by joining neighbouring polygons across shared edges.
//
// Automatic reduction (the "Reduce Polygons" button) works in passes: it
// collects the edges whose two polygons may be joined (two visible,
// unlocked, selected polygons on the master side within the size limit and
// the boundaries asked for), scores them from the angle between the polygons
// and the size of the joined polygon with a small seeded jitter, and joins in
// ascending score order, each polygon at most once a pass, until a share of
// the selected polygons ("Reduction Amount") has been joined away; redundant
// vertices of the joined region are removed between passes and unused
// vertices swept at the end. The seed is fixed, so the same mesh, selection
// and settings always give the same result.
//
// Manual reduction: a click near a vertex joins every polygon around it, a
// click near an edge its two polygons; while hovering, the polygon a click
// would make is outlined. With symmetry on, every join on the master side is
// repeated on the partner side.
//
// Joins never create elements (KSN_PolygonJoin.h). Each run or click on one
// mesh is one model edit. Runs on the main thread; a pass shares the
// collection of candidates, the normals and the joined polygons of the
// scoring out to the worker pool, while the jitter is drawn, the candidates
// sorted and the joins made on the calling thread in a fixed order, so the
// result is the same for every thread count.
#include "KSN_Modeler.h"

#ifndef KSN_POLYGONREDUCTIONMODELER_H
#define KSN_POLYGONREDUCTIONMODELER_H

#include <cstdint>
#include <vector>

struct TQORPolygonEdge;

// One candidate of a pass.
struct TKSN_PolyReduceEdge {
    TQORPolygonEdge* Edge = nullptr;
    int32_t P1 = -1, P2 = -1;     // the edge's two polygons
    float Score = 0.0f;           // 0..1; lower joins first
    float AngleTerm = 0.0f;       // (1 - N1.N2) / 2: 0 coplanar, 0.5 at a right angle, 1 opposite
    bool Joinable = false;
};

// Ascending score.
bool EdgeWithLength_CompareScores(const TKSN_PolyReduceEdge& a, const TKSN_PolyReduceEdge& b);

// The scoring's short way to GetJoinedCorners (KSN_PolygonJoin.h) and the
// diagonal of the joined corners' box (at least the minimum edge length), for
// the pairs of simple polygons that make up nearly every pass: 3 to 64
// corners, each on a vertex of the mesh through the weld map, none twice.
// simple[p] is IsSimpleJoinPolygon for polygon p, and boxes[6p .. 6p + 5]
// the box it gave (least x, y, z, then greatest). Answers 1 with the plan and
// the span where GetJoinedCorners joins, 0 where it refuses, and -1 (ask
// GetJoinedCorners) when a or b is not simple or not a distinct polygon of
// the mesh.
struct TJoinPlan;
struct TQORPolygon;
class TKSN_Mesh;
bool IsSimpleJoinPolygon(TKSN_Mesh* mesh, const TQORPolygon& polygon, float* box);
int GetSimpleJoinedSpan(TKSN_Mesh* mesh, const uint8_t* simple, const float* boxes, int a, int b, int va, int vb,
                        TJoinPlan& plan, float& span);

// One run of the reduction on one mesh; it keeps none of the settings.
class TKSN_PolygonReductionParameterDescription : public TKSN_ModelerParameterDescription {
public:
    TKSN_PolygonReductionParameterDescription();
};

class TKSN_PolygonReductionModeler : public TKSN_Modeler {
public:
    // "Polygon Reduction", icon "PolyReduce", flags 0x8010 and mouse input.
    TKSN_PolygonReductionModeler();

    void UpdateParameters() override;
    // A left press joins the fan of the vertex or the two polygons of the
    // edge nearest the pointer, inside one model edit.
    bool OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy) override;
    // Outlines what a click at (fx, fy) would join.
    void OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy) override;

    // Command 1 every affectable object with a selection (the event's owner
    // must be a parameter of this tool), command 2 again from a description
    // on the mesh it names.
    static bool CommandCB(TQOREvent* event);

    // One automatic reduction of TargetMesh inside the model-edit bracket.
    void Execute();
    void ExecuteReducePolygons();
    void ReducePolygons_Initialize();

    TKSN_Mesh* TargetMesh = nullptr;
    float AngleThreshold = 0.0f;
    bool IsSymmetric = false;
    int JoinsDone = 0;
    int JoinsAllowed = 0;
    float SelectionDiagonal = 0.0f;
    float MaxSpan = 0.0f;
    bool SimplifyResult = true;
    bool PreserveOpenEdges = false;
    float AngleWeight = 0.5f;
    float SizeWeight = 0.5f;
    float ReductionAmount = 0.5f;
    float MaxAngle = 90.0f;   // degrees
    float MaxSize = 1.0f;
    bool ByGroups = false;
    bool ByMaterials = true;
    bool ByLayers = false;
    bool ByUVSeams = false;

    // What the last automatic run did, pass by pass (for measurements).
    // The steps of a pass, in the order they run, as PassStepNames names them.
    enum EPassStep : int {
        StepMarks,        // clearing the pass marks (the first pass: the vertex-to-polygon table)
        StepEdges,        // the edge build
        StepNormals,
        StepCollect,
        StepScore,
        StepSort,
        StepJoin,
        StepTable,        // the vertex-to-polygon table after the joins
        StepSymmetry,     // symmetry activation and the selection arrays
        StepRedundant,    // removing redundant vertices
        StepClean,        // the clean-up and its table check
        kPassStepCount
    };
    static const char* const PassStepNames[kPassStepCount];
    struct TPassRecord {
        int Joins = 0;
        double Milliseconds = 0.0;
        double StepMilliseconds[kPassStepCount] = {};
    };
    std::vector<TPassRecord> PassRecords;
    // After the passes: the sweep of unused vertices, the bracket's end, the
    // selection conversion and the edit's finish, in milliseconds.
    double SweepMilliseconds = 0.0, EndEditMilliseconds = 0.0, FinishMilliseconds = 0.0;

private:
    enum : int { PickNothing, PickNotAMesh, PickHit };
    // The picked mesh and its corner (A, B = -1) or edge (A, B) under the pointer.
    int PickUnderPointer(TKSN_Viewport* viewport, float fx, float fy, TKSN_Mesh*& mesh, int& A, int& B);
    void OpenClickBracket(TKSN_Mesh* mesh);
};

#endif // KSN_POLYGONREDUCTIONMODELER_H
