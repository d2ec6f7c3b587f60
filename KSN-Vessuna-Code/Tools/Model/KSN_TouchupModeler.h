// TKSN_TouchupModeler: repairs and edits a mesh's topology one small
// operation at a time (merge points, split polygons, split edges, cycle the
// corner order, delete polygons, delete vertices, delete unused vertices),
// and, made into the symmetry modeller by MakeSymmetricModeler, the symmetry
// utilities (create a symmetric half, snap to and shift to the centre line,
// make the winding of the mirrored side consistent, select the centre line).
//
// Each operation runs on the selection of every affectable object (the
// panel's buttons, one model undo node per object, one result message), or
// on the element under the pointer ("Direct Click In Viewport", the "Type"
// list; the symmetry modeller ignores clicks). Every edit runs inside the
// mesh's geometry bracket and records the adjustment scripts that keep
// morph targets and stored selections in step; unused vertices are swept
// after every selection-form operation, with a script.
//
// Counters: polygons, vertices and objects of the current run, zeroed by
// BeforeUse and reported by AfterUse only when the operation was allowed.
// Main thread only.
#include "KSN_Modeler.h"

#ifndef KSN_TOUCHUPMODELER_H
#define KSN_TOUCHUPMODELER_H

#include <cstdint>
#include <vector>

#include "KSN_MergeVerticesModeler.h"

class TKSN_MeshRoot;

// What the touch-up modeller needs of the project beyond the bracket's hooks.
struct TKSN_TouchupProjectHooks {
    // TKSN_Project::AfterFullSelection(false): stencil, viewports, the flash.
    void (*AfterSelectionChanged)() = nullptr;
    // Unfolds the symmetry options panel (clears the flag that keeps it collapsed).
    void (*UnfoldSymmetryPanel)() = nullptr;
};
void KSN_SetTouchupProjectHooks(const TKSN_TouchupProjectHooks& hooks);
const TKSN_TouchupProjectHooks& KSN_GetTouchupProjectHooks();

// One run of a touch-up operation on one mesh; it records the type, not the
// elements, so a re-run works on the selection of its time.
class TKSN_TKSN_TouchupModelerDescription : public TKSN_ModelerParameterDescription {
public:
    int32_t OperationType = 6;
};

// Commands of CommandCB.
constexpr int KSN_TOUCHUP_COMMAND_RERUN = 14;

class TKSN_TouchupModeler : public TKSN_Modeler {
public:
    // Operation types.
    enum : int32_t {
        TypeMergePoints = 0,
        TypeSplitPolygons = 1,
        TypeSplitEdge = 2,
        TypeCycleWinding = 3,
        TypeDeletePolygons = 4,
        TypeDeleteVertices = 5,
        TypeNone = 6,
        TypeSymmetricHalf = 7,
        TypeSnapToCenter = 8,
        TypeShiftToCenter = 9,
        TypeConsistentWinding = 10,
        TypeDeleteUnused = 11,
    };

    // "Touch-up Modeler", icon "Touchup_Modeler", symmetric editing; makes
    // DummyMergeVertices when there is none.
    TKSN_TouchupModeler();
    // Deletes DummyMergeVertices.
    ~TKSN_TouchupModeler() override;
    // "Symmetry Utilities", icon "SymmetryModeler", type 7.
    void MakeSymmetricModeler();

    void UpdateParameters() override;
    bool OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float x, float y) override;
    bool OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y) override;
    void OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y) override;
    void BeforeUse() override;
    void AfterUse() override;
    // Escape drops the tool focus (and with it the press).
    void OnKeyPress(TKSN_Mesh* mesh, char key) override;
    void OnClearFocus() override;

    // Commands 3-10, 12, 13: an operation on the selection (owner: a panel
    // parameter of a touch-up modeller); 11 Select Center; 14 a re-run from a
    // TKSN_TKSN_TouchupModelerDescription, which it deletes.
    static bool CommandCB(TQOREvent* event);
    // The "Type" list: types 0-5.
    static bool Type_ListFunc(TQOREvent* event);

    // OperationType on TargetMesh inside the bracket. Create Symmetric Half
    // asks its question before the bracket opens: stopped, it records no step.
    void Execute();
    // Refuses Split Polygons on a polygon selection and the symmetric
    // operations while "Use Symmetry" is off (warnings); sets OperationAllowed.
    bool CanPerformOperation();

    // [SECTION] Operations (KSN_TouchupModeler_Ops.cpp), on TargetMesh.
    void ExecuteSplitPolygons();
    // a = b = -1: the selection form; else the clicked edge, split at the
    // pointer's place along it (its middle while Alt is held).
    void ExecuteSplitEdges(int a, int b);
    void ExecuteCyclePolyVertices();
    void ExecuteDeletePolygons();
    void ExecuteDeleteVertices();
    // Asks about the opposite side and decides what goes (below), unless
    // PlanCopySymmetricHalf has; then doubles the mesh.
    void ExecuteCopySymmetricHalf();
    // Create Symmetric Half's decision before anything changes: false when it
    // stops (no vertices, Cancel, or the whole object would be deleted).
    bool PlanCopySymmetricHalf();
    void ExecuteShiftToCentreLine();
    void ExecuteSnapToCenter();
    void ExecuteMakeWindingConsistent();
    void ExecuteDeleteUnusedVertices();
    // Command 11.
    static bool SelectCenter();

    bool IsSymmetricModeler = false;
    bool OperationAllowed = false;
    float MouseDownPosition[3] = {0.0f, 0.0f, 0.0f};
    int32_t MouseDownVertex = -1;
    int32_t MouseUpVertex = -1;
    uint32_t MouseDownObjectID = 0;
    uint32_t MouseUpObjectID = 0;
    TKSN_Mesh* TargetMesh = nullptr;
    int32_t OperationType = TypeMergePoints;

    int32_t PolygonCounter = 0;
    int32_t VertexCounter = 0;
    int32_t ObjectCounter = 0;

private:
    // What PlanCopySymmetricHalf decided, for the ExecuteCopySymmetricHalf
    // that follows: the opposite polygons to empty first (Yes).
    struct TSymmetricHalfPlan {
        bool Ready = false;
        std::vector<int> Removed;
    };
    TSymmetricHalfPlan SymmetricHalfPlan;

    // The direct-click bracket of types 1-4 around edit.
    template <class F>
    void DirectClickEdit(F edit);
    void ResetClick();
};

// The two ends of the edge nearest the pointer at the release; -1 when none.
extern int ClosestEdgeOnMouseDown_ivA;
extern int ClosestEdgeOnMouseDown_ivB;

// [SECTION] Split, cycle and symmetry helpers (KSN_TouchupModeler_Ops.cpp)

// b is a corner of a polygon around a, and in none of them its neighbour.
bool CanSplitPolygon(TKSN_Mesh* mesh, int a, int b);
// a and b (both on the master side with an active map) are the ends of some
// polygon's edge.
bool CanSplitEdge(TKSN_Mesh* mesh, int a, int b);
// The direct-click split between a and b of every usable polygon holding
// both (and, with an active map, of its mirror), with a polygon script.
void SplitPolygon(TKSN_Mesh* mesh, int a, int b);
// start >= 0: corner start (modulo the count) becomes corner 0; -1: one
// place forward (corner 1 first), or back with backwards set.
void CyclePolygonPoints(TKSN_Mesh* mesh, int polygon, bool backwards, int start);
// Rotates a mirrored polygon so that its first corner mirrors its master's.
void CyclePolygonVerticesOnSymmetricSideToMatchMasterSide(TKSN_Mesh* mesh, int polygon);

#endif // KSN_TOUCHUPMODELER_H
