// The touch-up modeller: panel, command callback, the operation bracket and
// the direct clicks (see KSN_TouchupModeler.h). The operations are in
// KSN_TouchupModeler_Ops.cpp, the preview in KSN_TouchupModeler_Draw.cpp.
//
// Index: [SECTION] Hooks · Tool · Panel · Command · Execute · Direct clicks
#include "KSN_TouchupModeler.h"

#include <memory>
#include <unordered_set>
#include <vector>

#include "KSN_Deformer.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Parameter.h"
#include "KSN_PolygonJoin.h"
#include "KSN_TouchupModeler_Internal.h"
#include "OS.h"
#include "QORLanguage.h"

// The two end vertices of the edge a direct click would split, -1 for none. OnMouse fills both on
// the button's release, reads them later in the same call, and ResetClick puts them back to -1.
int ClosestEdgeOnMouseDown_ivA = -1;
int ClosestEdgeOnMouseDown_ivB = -1;

namespace {

// The callbacks installed through KSN_SetTouchupProjectHooks, kept as a copy. A callback may be
// unset, so it is tested before it is called.
TKSN_TouchupProjectHooks TouchupHooks;

constexpr int kCommandFlashSymmetryPanel = 415;

// Language text numbers. In the panel and the list the hint of an entry is the text right after
// its name: 1383 names Split Polygons, 1384 is its hint.
constexpr int kSplitPolygonsText = 1383, kSplitEdgeText = 1385, kCycleText = 1387, kDeletePolygonsText = 833,
              kDeleteVerticesText = 1389, kSymmetricHalfText = 1399, kSnapText = 1401, kShiftText = 527,
              kConsistentText = 1564, kDeleteUnusedText = 1405, kSelectCenterText = 605;
constexpr int kNoSymmetryText = 402, kVertexSelectionOnlyText = 403, kHighlightText = 607, kNoSelectionText = 1462;
// Must stay negative and differ from every operation type: CommandCB tests for a type below 0 to
// drop commands that run no operation.
constexpr int kNoType = -1;

// The undo message of each operation type; empty for the others.
const char* UndoMessage(int type)
{
    switch (type) {
    case TKSN_TouchupModeler::TypeMergePoints: return "Merge Points";
    case TKSN_TouchupModeler::TypeSplitPolygons: return Lang.GetText(kSplitPolygonsText);
    case TKSN_TouchupModeler::TypeSplitEdge: return Lang.GetText(kSplitEdgeText);
    case TKSN_TouchupModeler::TypeCycleWinding: return Lang.GetText(kCycleText);
    case TKSN_TouchupModeler::TypeDeletePolygons: return Lang.GetText(kDeletePolygonsText);
    case TKSN_TouchupModeler::TypeDeleteVertices: return Lang.GetText(kDeleteVerticesText);
    case TKSN_TouchupModeler::TypeSymmetricHalf: return Lang.GetText(kSymmetricHalfText);
    case TKSN_TouchupModeler::TypeSnapToCenter: return Lang.GetText(kSnapText);
    case TKSN_TouchupModeler::TypeShiftToCenter: return Lang.GetText(kShiftText);
    case TKSN_TouchupModeler::TypeConsistentWinding: return Lang.GetText(kConsistentText);
    case TKSN_TouchupModeler::TypeDeleteUnused: return Lang.GetText(kDeleteUnusedText);
    default: return "";
    }
}

// The operation type each panel command runs; -1 for the others.
int TypeOfCommand(int command)
{
    // The numbers are those the buttons in UpdateParameters send, so both places change together.
    // 11 and the re-run command have no entry because CommandCB handles them before it asks here.
    switch (command) {
    case 3: return TKSN_TouchupModeler::TypeSplitPolygons;
    case 4: return TKSN_TouchupModeler::TypeSplitEdge;
    case 5: return TKSN_TouchupModeler::TypeCycleWinding;
    case 6: return TKSN_TouchupModeler::TypeDeletePolygons;
    case 7: return TKSN_TouchupModeler::TypeSymmetricHalf;
    case 8: return TKSN_TouchupModeler::TypeConsistentWinding;
    case 9: return TKSN_TouchupModeler::TypeSnapToCenter;
    case 10: return TKSN_TouchupModeler::TypeShiftToCenter;
    case 12: return TKSN_TouchupModeler::TypeDeleteVertices;
    case 13: return TKSN_TouchupModeler::TypeDeleteUnused;
    default: return kNoType;
    }
}

// The model undo node of one edit with its description (command 14), or
// null when undo is off.
TKSN_Undo_Node_Model* SetupTouchupUndo(TKSN_Mesh* mesh, const char* message, bool repeat, int type)
{
    const TKSN_ModelProjectHooks& hooks = KSN_GetModelProjectHooks();
    // A null result is a valid outcome: Execute and DirectClickEdit pass it on to
    // BeginEditGeometry, and the edit runs without an undo node.
    if (!mesh || !hooks.SetupUndoForModel) return nullptr;
    auto description = std::make_unique<TKSN_TKSN_TouchupModelerDescription>();
    // The description carries the mesh, the callback and the re-run command, so a later repeat
    // arrives in CommandCB's re-run branch, which takes the mesh and the operation type from it.
    description->Init(mesh, TKSN_TouchupModeler::CommandCB, KSN_TOUCHUP_COMMAND_RERUN);
    description->OperationType = type;
    // Ownership of the description moves to the hook here; it must be filled in completely before
    // this line.
    return hooks.SetupUndoForModel(mesh->OwnerObject, message, repeat, std::move(description));
}

bool UseSymmetry() { return KSN_ModelSymmetrySwitch(); }

} // namespace

// ============================================================================
// [SECTION] Hooks
// ============================================================================

void KSN_SetTouchupProjectHooks(const TKSN_TouchupProjectHooks& hooks) { TouchupHooks = hooks; }
const TKSN_TouchupProjectHooks& KSN_GetTouchupProjectHooks() { return TouchupHooks; }

// ============================================================================
// [SECTION] Tool
// ============================================================================

TKSN_TouchupModeler::TKSN_TouchupModeler()
{
    Describe(Lang.GetText(1381), "Touchup_Modeler", KSN_TOOL_SYMMETRIC);
    SetName("%s", Lang.GetText(1381));
    SetHint("%s", Lang.GetText(1382));
    ClosestEdgeOnMouseDown_ivA = ClosestEdgeOnMouseDown_ivB = -1;
    // Merging is done by a tool of its own: for TypeMergePoints, OnMotion and OnMouse hand their
    // calls to this one, and OnClearFocus drops the points clicked in it.
    if (!DummyMergeVertices) DummyMergeVertices = new TKSN_MergeVerticesModeler;
}

TKSN_TouchupModeler::~TKSN_TouchupModeler()
{
    delete DummyMergeVertices;
    DummyMergeVertices = nullptr;
}

// Turns this tool into the symmetry variant of the same class. The flag makes UpdateParameters
// build the short panel of symmetry buttons and makes OnMouse stop before the direct clicks; a
// button still sets its own operation type for the length of its run.
void TKSN_TouchupModeler::MakeSymmetricModeler()
{
    IsSymmetricModeler = true;
    IconName = "SymmetryModeler";
    OperationType = TypeSymmetricHalf;
    SetName("%s", Lang.GetText(1397));
    SetHint("%s", Lang.GetText(1398));
}

void TKSN_TouchupModeler::BeforeUse()
{
    TKSN_Modeler::BeforeUse();
    // Zeroed once per command, not per object: CommandCB calls Execute for every object between
    // one BeforeUse and one AfterUse, so the counts can run up over all of them.
    PolygonCounter = VertexCounter = ObjectCounter = 0;
    OperationAllowed = false;
}

void TKSN_TouchupModeler::AfterUse()
{
    TKSN_Modeler::AfterUse();
    // Stays false when CanPerformOperation refused or was never reached, for example with no
    // object to work on, so no result line is printed over the warning. Operations without a case
    // below report nothing here.
    if (!OperationAllowed) return;
    switch (OperationType) {
    case TypeSplitPolygons: OS.PrintMessageNoRepeat(Lang.GetText(393), PolygonCounter, ObjectCounter); break;
    case TypeSplitEdge: OS.PrintMessageNoRepeat(Lang.GetText(394), VertexCounter, ObjectCounter); break;
    case TypeCycleWinding: OS.PrintMessageNoRepeat(Lang.GetText(395), PolygonCounter, ObjectCounter); break;
    case TypeDeletePolygons: OS.PrintMessageNoRepeat(Lang.GetText(396), PolygonCounter, ObjectCounter); break;
    case TypeDeleteVertices: OS.PrintMessageNoRepeat(Lang.GetText(397), VertexCounter, ObjectCounter); break;
    case TypeDeleteUnused: OS.PrintMessageNoRepeat(Lang.GetText(401), VertexCounter, ObjectCounter); break;
    default: break;
    }
}

void TKSN_TouchupModeler::OnKeyPress(TKSN_Mesh* mesh, char key)
{
    TKSN_Modeler::OnKeyPress(mesh, key);
    // 27 is the Escape key.
    if (key == 27) ksn_touchup::ClearToolFocus();
}

void TKSN_TouchupModeler::OnClearFocus()
{
    TKSN_Modeler::OnClearFocus();
    if (DummyMergeVertices) DummyMergeVertices->ClearClickedOnPoints();
    // Forgets a half-finished click. Object ID 0 means none, and OnMouse accepts a drag only with
    // a nonzero ID from the press, so a release after this cannot split anything with an old
    // vertex number.
    MouseDownVertex = MouseUpVertex = -1;
    MouseDownObjectID = MouseUpObjectID = 0;
}

bool TKSN_TouchupModeler::OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y)
{
    if (OperationType == TypeMergePoints && DummyMergeVertices)
        return DummyMergeVertices->OnMotion(mesh, viewport, x, y);
    return TKSN_Modeler::OnMotion(mesh, viewport, x, y);
}

// ============================================================================
// [SECTION] Panel
// ============================================================================

void TKSN_TouchupModeler::UpdateParameters()
{
    TKSN_Modeler::UpdateParameters();
    if (IsSymmetricModeler) {
        // Pairs of text number and command; the hint is the next text, so {1401, 9} shows text
        // 1401 with hint 1402 and sends command 9. Only the first entry spells out std::pair,
        // because the type of the whole list is deduced from it.
        for (const auto& [name, command] : {std::pair{1399, 7}, {1401, 9}, {527, 10}, {605, 11}, {1564, 8}})
            AddButtonParameter(Lang.GetText(name), Lang.GetText(name + 1), CommandCB, command);
        return;
    }
    AddLabelParameter(Lang.GetText(1391), Lang.GetText(1392));
    // The list chooses what a direct click in the viewport does, through OperationType; the
    // buttons below run their operation at once and leave that choice as it was.
    Parameters->Add(KSN_MakeListParameter(this, Lang.GetText(1393), Lang.GetText(1394), Type_ListFunc));
    AddParameterSeparator("", "");
    AddLabelParameter(Lang.GetText(1395), Lang.GetText(1396));
    // This button goes straight to the merge tool's own callback, which is why TypeOfCommand has
    // no command for merging.
    AddButtonParameter(Lang.GetText(734), Lang.GetText(735), TKSN_MergeVerticesModeler::CommandCB,
                       KSN_MODEL_COMMAND_RUN);
    for (const auto& [name, command] : {std::pair{1383, 3}, {1385, 4}, {1387, 5}, {833, 6}, {1389, 12}})
        AddButtonParameter(Lang.GetText(name), Lang.GetText(name + 1), CommandCB, command);
    AddParameterSeparator("", "");
    AddLabelParameter(Lang.GetText(1403), Lang.GetText(1404));
    AddButtonParameter(Lang.GetText(1405), Lang.GetText(1406), CommandCB, 13);
}

// Answers the list's questions about its rows and takes the user's choice. A row number and an
// operation type are the same number here: the current type is reported as the row, and the chosen
// row is stored as the type. The rows must therefore keep the order of the operation types.
bool TKSN_TouchupModeler::Type_ListFunc(TQOREvent* event)
{
    auto* tool = KSN_GetListParameterTool<TKSN_TouchupModeler>(event);
    if (!tool) return false;
    // Row 0, Merge Points, has no text number: its name is a literal and its hint empty. The size
    // of this table, the range test and the count answered below must agree.
    static constexpr int kNames[6] = {0, 1383, 1385, 1387, 833, 1389};
    const int index = event->GetIndex();
    const bool inList = index >= 0 && index < 6;
    switch (event->GetCommand()) {
    case KSN_LIST_ITEM_NAME:
        event->AssignStringParameter(!inList ? "ERROR" : index == 0 ? "Merge Points" : Lang.GetText(kNames[index]), 0);
        return true;
    case KSN_LIST_ITEM_HINT:
        event->AssignStringParameter(inList && index > 0 ? Lang.GetText(kNames[index] + 1) : "", 0);
        return true;
    case KSN_LIST_CURRENT: event->SetIndex(tool->OperationType); return true;
    case KSN_LIST_CHOOSE:
        tool->OperationType = index;
        QOREvents_PushEvent(KSN_COMMAND_REFRESH_TOOL_PANEL);
        return true;
    case KSN_LIST_COUNT: event->intParameters[0] = 6; return true;
    default: return false;
    }
}

// ============================================================================
// [SECTION] Command
// ============================================================================

bool TKSN_TouchupModeler::CommandCB(TQOREvent* event)
{
    if (!event) return false;
    const int command = event->GetCommand();
    // Numbers from 15 up are reported as handled without doing anything; a new command needs this
    // bound raised as well.
    if (command >= 15) return true;

    if (command == KSN_TOUCHUP_COMMAND_RERUN) {
        auto* description = KSN_GetModelDescription<TKSN_TKSN_TouchupModelerDescription>(event);
        if (!description) return true;
        // The description belongs to the undo payload that holds it: a re-run
        // reads it and leaves it there.
        auto* tool = KSN_FindModeler<TKSN_TouchupModeler>();
        if (!tool) return true;
        // Found again by ID, not kept as a pointer. When the ID does not lead to a mesh, the run
        // is skipped and only the panel refresh remains.
        auto* mesh = dynamic_cast<TKSN_Mesh*>(__GetThingyFromID(description->meshID));
        tool->TargetMesh = mesh;
        if (mesh) {
            // Comes before Execute because the operations depend on the selection mode: Split
            // Polygons, for one, is refused outside vertex selection.
            KSN_RestoreModelSelectionMode(*description);
            tool->BeforeUse();
            tool->Repeat = true;
            // The user's choice in the list is put back only after AfterUse, which still needs the
            // type that ran to pick its result message.
            const int remembered = tool->OperationType;
            tool->OperationType = description->OperationType;
            tool->Execute();
            tool->AfterUse();
            tool->OperationType = remembered;
        }
        QOREvents_PushEvent(KSN_COMMAND_REFRESH_TOOL_PANEL);
        return true;
    }

    if (command == 11) return SelectCenter();
    const int type = TypeOfCommand(command);
    if (type < 0) return true;

    // The event's owner is the button's parameter, and its Tool tells which instance was clicked.
    // This matters because the ordinary tool and the symmetry variant share this callback.
    auto* parameter = dynamic_cast<TKSN_Parameter*>(__GetThingyFromID(event->GetOwnerID()));
    auto* tool = parameter ? dynamic_cast<TKSN_TouchupModeler*>(parameter->Tool) : nullptr;
    if (!tool) return false;
    const int remembered = tool->OperationType;
    tool->OperationType = type;
    tool->BeforeUse();
    int edited = 0;
    for (TKSN_Object* object : KSN_GetAffectedModelObjects()) {
        tool->TargetMesh = object->Mesh.get();
        tool->Repeat = false;
        tool->Execute();
        // Counts the objects tried, not those changed, so a refusal inside Execute does not bring
        // the "no selection" warning on top of its own.
        ++edited;
    }
    tool->AfterUse();
    if (edited == 0) OS.WarningMessageNoRepeat("%s", Lang.GetText(kNoSelectionText));
    tool->OperationType = remembered;
    return true;
}

// Selects the centre-line vertices of symmetric objects. It records a selection step instead of a
// model edit, so it bypasses Execute and its bracket.
bool TKSN_TouchupModeler::SelectCenter()
{
    const TKSN_ModelProjectHooks& model = KSN_GetModelProjectHooks();
    const TKSN_ToolProjectHooks& tools = KSN_GetToolProjectHooks();

    std::vector<TKSN_Object*> objects, symmetric;
    if (tools.GetObjects) tools.GetObjects(objects);
    int highlighted = 0;
    for (TKSN_Object* object : objects) {
        if (!object || !object->Mesh || !object->SymmetryEnabled) continue;
        // Without the hook every object counts as changeable.
        if (tools.CanAffectObject && !tools.CanAffectObject(object)) continue;
        symmetric.push_back(object);
        highlighted += object->multiSelected ? 1 : 0;
    }
    // A single symmetric object is taken whether highlighted or not. With several, the highlighted
    // ones are taken: of three with two highlighted, those two; with none highlighted the choice
    // is open, so the command stops before anything is recorded.
    if (symmetric.size() > 1 && highlighted == 0) {
        OS.WarningMessageNoRepeat("%s", Lang.GetText(kHighlightText));
        return false;
    }
    // Recorded only when the command goes ahead: a refusal would leave an
    // undo step that changes nothing. Recorded before the switch to vertex
    // selection, so that Undo gives back the polygon selection too: the
    // switch zeroes the weights of locked and hidden polygons, which no
    // vertex weight can give back.
    if (model.BeforeSelect) model.BeforeSelect(Lang.GetText(kSelectCenterText));
    if (App && App->selectionType != eSelectionType_Vertex) App->SetSelectionType(eSelectionType_Vertex);
    for (TKSN_Object* object : symmetric) {
        if (symmetric.size() > 1 && !object->multiSelected) continue;
        TKSN_Mesh* mesh = object->Mesh.get();
        // Called before the partner maps are read; an object that still lacks either map is passed
        // over.
        mesh->BeforeConsideringSymmetry();
        const int32_t* first = mesh->vertexPartners[0];
        const int32_t* second = mesh->vertexPartners[1];
        if (!first || !second) continue;
        const int visible = mesh->GetVisibleVertexCount();
        // Weights are only raised to 1 here, none is cleared, so the centre line is added to
        // whatever is selected at this point.
        for (int i = 0; i < visible; ++i) {
            const int v = mesh->visibleVertices[i];
            if (v < 0 || v >= mesh->GetVCount()) continue;
            const uint32_t flags = mesh->VertexInfo[v].Flags;
            if (flags & (QORPoly_Hidden | QORPoly_Locked)) continue;
            // A vertex without a mirror partner names itself in both maps as
            // well; only the calculator's plane flag tells the centre line
            // apart, or every vertex of a half model would be taken.
            if (first[v] == second[v] && (flags & QORVertex_SymmetryPlane)) mesh->VertexInfo[v].Select = 1.0f;
        }
    }
    // Covers every changeable object, not just the symmetric ones, since the switch of selection
    // type above is made for the whole application.
    for (TKSN_Object* object : objects)
        if (object && object->Mesh && (!tools.CanAffectObject || tools.CanAffectObject(object)))
            object->Mesh->AfterFullSelection();
    if (TouchupHooks.AfterSelectionChanged) TouchupHooks.AfterSelectionChanged();
    return true;
}

// ============================================================================
// [SECTION] Execute
// ============================================================================

bool TKSN_TouchupModeler::CanPerformOperation()
{
    // Cleared first, so that either refusal below leaves AfterUse silent.
    OperationAllowed = false;
    if (OperationType == TypeSplitPolygons && App && App->selectionType != eSelectionType_Vertex) {
        OS.WarningMessageNoRepeat("%s", Lang.GetText(kVertexSelectionOnlyText));
        return false;
    }
    // Only these two operations are refused while symmetry is off; the other symmetry buttons pass
    // this test. The refusal also points the user to the switch by unfolding the symmetry panel
    // and queuing the command that flashes it.
    if ((OperationType == TypeSymmetricHalf || OperationType == TypeConsistentWinding) && !UseSymmetry()) {
        OS.WarningMessageNoRepeat("%s", Lang.GetText(kNoSymmetryText));
        if (TouchupHooks.UnfoldSymmetryPanel) TouchupHooks.UnfoldSymmetryPanel();
        QOREvents_PushEvent(kCommandFlashSymmetryPanel);
        return false;
    }
    OperationAllowed = true;
    return true;
}

// Runs the current OperationType on TargetMesh as one undoable edit. The order is fixed: checks
// and questions first, then the undo node, permanent welding, the edit bracket, the selection
// arrays, the operation and last the sweep of unused vertices. A null TargetMesh or a refusal
// returns before anything is recorded.
void TKSN_TouchupModeler::Execute()
{
    ksn_touchup::ClearToolFocus();
    TKSN_Mesh* mesh = TargetMesh;
    if (!mesh || !CanPerformOperation()) return;
    // Needed before the plan for the symmetric half and before BuildSelectionArraysWithSymmetry,
    // which both work with the mesh's symmetry.
    KSN_ModelActivateSymmetry(mesh);
    // Create Symmetric Half may ask first and stop there, on a Cancel or when
    // it would delete the whole object: recorded before that, the step would
    // change nothing, spend an Undo on nothing and have emptied the redo list.
    if (OperationType == TypeSymmetricHalf && !PlanCopySymmetricHalf()) return;
    // The sweep of unused vertices at the end renumbers the corners through
    // the weld map and drops the map; so the welding is made permanent
    // first, as extrude and subdivision do, once the node's snapshot holds
    // the welded mesh that Undo returns to.
    TKSN_Undo_Node_Model* payload = SetupTouchupUndo(mesh, UndoMessage(OperationType), Repeat, OperationType);
    // The payload is passed by address, so the bracket below must open with the value it holds
    // after this call.
    KSN_MakeWeldingPermanentForEdit(mesh, &payload);
    mesh->BeginEditGeometry(payload);
    mesh->BuildSelectionArraysWithSymmetry();
    switch (OperationType) {
    case TypeSplitPolygons: ExecuteSplitPolygons(); break;
    // -1, -1 names no particular edge; a direct click passes the two ends of the edge it picked
    // instead.
    case TypeSplitEdge: ExecuteSplitEdges(-1, -1); break;
    case TypeCycleWinding: ExecuteCyclePolyVertices(); break;
    case TypeDeletePolygons: ExecuteDeletePolygons(); break;
    case TypeDeleteVertices: ExecuteDeleteVertices(); break;
    case TypeSymmetricHalf: ExecuteCopySymmetricHalf(); break;
    case TypeSnapToCenter: ExecuteSnapToCenter(); break;
    case TypeShiftToCenter: ExecuteShiftToCentreLine(); break;
    case TypeConsistentWinding: ExecuteMakeWindingConsistent(); break;
    case TypeDeleteUnused: ExecuteDeleteUnusedVertices(); break;
    default: break;
    }
    // Left out for Delete Unused because that operation has just done this work itself.
    if (OperationType != TypeDeleteUnused) mesh->DeleteUnusedVertices(true, false);
    mesh->EndEditGeometry(true);
    KSN_FinishModelEdit(mesh, true);
}

// ============================================================================
// [SECTION] Direct clicks
// ============================================================================

void TKSN_TouchupModeler::ResetClick()
{
    MouseDownObjectID = MouseUpObjectID = 0;
    MouseDownVertex = MouseUpVertex = -1;
    ClosestEdgeOnMouseDown_ivA = ClosestEdgeOnMouseDown_ivB = -1;
}

// The short bracket for one clicked edit: undo node, edit, finish. Unlike Execute it neither makes
// welding permanent nor sweeps unused vertices, so vertex numbers picked before the call still
// hold inside edit. TargetMesh must not be null, and callers test that there is something to
// change first, because the undo step is recorded before edit runs.
template <class F>
void TKSN_TouchupModeler::DirectClickEdit(F edit)
{
    TKSN_Mesh* mesh = TargetMesh;
    TKSN_Undo_Node_Model* payload = SetupTouchupUndo(mesh, "", false, OperationType);
    mesh->BeginEditGeometry(payload);
    edit(mesh);
    mesh->EndEditGeometry(true);
    KSN_FinishModelEdit(mesh, true);
}

// Turns a press and a release into one edit. The press stores object and vertex; the release
// stores its own, finds the nearest edge and runs the operation chosen in the list. Merge Points
// goes to the merge tool before any of this.
bool TKSN_TouchupModeler::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float x, float y)
{
    if (OperationType == TypeMergePoints)
        return DummyMergeVertices ? DummyMergeVertices->OnMouse(mesh, viewport, button, state, x, y) : false;
    if (!TKSN_Modeler::OnMouse(mesh, viewport, button, state, x, y)) return false;
    if (IsSymmetricModeler || button != 0) return true;

    const ksn_touchup::TPick pick = ksn_touchup::PickPolygon(viewport, x, y);
    // A pick with a Root but no Mesh ends here. With neither, the pointer met nothing: a release
    // then goes on, matches no case below and only resets the click.
    if (pick.Root && !pick.Mesh) return false;
    if (pick.Mesh) {
        TargetMesh = pick.Mesh;
        // The sides are read from the maps as they stand after any edit or Undo.
        KSN_ModelActivateSymmetry(pick.Mesh);
        const uint32_t id = pick.Mesh->OwnerObject ? pick.Mesh->OwnerObject->GetID() : 0;
        // State 0 is the press, 1 the release.
        if (state == 0) {
            MouseDownObjectID = id;
            MouseDownVertex = ksn_touchup::PickVertex(pick, viewport, x, y, MouseDownPosition);
            ksn_touchup::GiveToolFocus();
        } else if (state == 1) {
            // The edge is measured at the release, in the polygon under the pointer at that
            // moment; a drag therefore splits the edge it ends on.
            int a = -1, b = -1;
            float pa[3], pb[3];
            GetClosestEdgeOrVertexFromViewport(pick.Mesh, viewport, pick.Polygon, x, y, a, b, pa, pb, false, true);
            ClosestEdgeOnMouseDown_ivA = a;
            ClosestEdgeOnMouseDown_ivB = b;
            MouseUpObjectID = id;
            MouseUpVertex = ksn_touchup::PickVertex(pick, viewport, x, y);
        }
    }
    if (state != 1) return true;

    bool answer = true;
    TKSN_Mesh* target = TargetMesh;
    // Vertex numbers mean something only within one mesh, so a press on vertex 7 of one object and
    // a release on vertex 9 of another must not count as a pair. ID 0, no owner, never matches.
    const bool sameObject = pick.Mesh && MouseDownObjectID != 0 && MouseDownObjectID == MouseUpObjectID;
    // -1 matches no case, so inside the cases target is the mesh just picked.
    switch (pick.Mesh ? OperationType : -1) {
    case TypeSplitPolygons:
        // Tested before DirectClickEdit, which records its undo step whether or not the edit
        // changes anything.
        if (sameObject && CanSplitPolygon(target, MouseDownVertex, MouseUpVertex)) {
            const int a = MouseDownVertex, b = MouseUpVertex;
            DirectClickEdit([a, b](TKSN_Mesh* m) { SplitPolygon(m, a, b); });
        }
        break;
    case TypeSplitEdge:
        if (sameObject && CanSplitEdge(target, ClosestEdgeOnMouseDown_ivA, ClosestEdgeOnMouseDown_ivB)) {
            const int a = ClosestEdgeOnMouseDown_ivA, b = ClosestEdgeOnMouseDown_ivB;
            DirectClickEdit([this, a, b](TKSN_Mesh*) { ExecuteSplitEdges(a, b); });
        }
        break;
    case TypeCycleWinding:
    case TypeDeletePolygons: {
        const ksn_touchup::TMaps maps(target);
        const int p = pick.Polygon;
        // Tested before the step is recorded: a locked polygon under the
        // pointer would leave a step that changes nothing.
        if (p < 0 || p >= target->GetPCount() || !maps.POnMaster(p) || target->IsPolyLockedOrHidden(p)) break;
        const int partner = maps.PPartner(p);
        const int down = MouseDownVertex;
        const bool cycle = OperationType == TypeCycleWinding;
        DirectClickEdit([p, partner, down, cycle](TKSN_Mesh* m) {
            // A polygon without a distinct partner is its own partner; it is then edited once, and
            // a locked or hidden partner is left alone.
            const bool partnerToo = partner != p && !m->IsPolyLockedOrHidden(partner);
            if (cycle) {
                // The corner at the pressed vertex is handed to the cycling, compared through
                // GetEffectiveVertex so that welded corners match too. With corners 4, 7, 9, 12
                // and a press on 9 this gives 2; a press on no corner of this polygon leaves 0.
                int corner = 0;
                const TQORPolygon& polygon = m->Polygons[p];
                for (int c = 0; c < polygon.Count; ++c)
                    if (m->GetEffectiveVertex(polygon.Points[c].V) == down) corner = c;
                CyclePolygonPoints(m, p, false, corner);
                // Runs after the picked polygon has been cycled, since the partner is matched to
                // its new order.
                if (partnerToo) CyclePolygonVerticesOnSymmetricSideToMatchMasterSide(m, partner);
                OS.PrintMessageNoRepeat("%s", Lang.GetText(160));
                return;
            }
            // Clears old marks on all polygons, so that afterwards just the ones emptied here are
            // marked.
            for (int q = 0; q < m->GetPCount(); ++q) m->SetCustomPFlagToFalse(q);
            // Without a distinct partner only the picked polygon goes.
            for (int q : {p, partner}) {
                if (q != p && !partnerToo) continue;
                m->SetCustomPFlagToTrue(q);
                // A count of 0 empties the polygon but keeps its place in the array, so the
                // partner's number is still right on the second round. When p is its own partner,
                // that round repeats the same writes and the message says 1.
                m->Polygons[q].Count = 0;
            }
            OS.PrintMessageNoRepeat(Lang.GetText(161), partnerToo ? 2 : 1);
        });
        break;
    }
    case TypeDeleteVertices: {
        // The vertex under the release decides, wherever the press was. It is copied because the
        // members may change before the deletion is done.
        const int v = MouseUpVertex;
        if (v < 0 || v >= target->GetVCount() ||
            (target->VertexInfo[v].Flags & (QORPoly_Hidden | QORPoly_Locked))) {
            answer = false;
            break;
        }
        // A mirrored vertex goes with its master's weight, which the click
        // does not set: it would clear the selection and delete nothing. The
        // preview marks the master side only, as for Delete Polygons.
        if (!ksn_touchup::TMaps(target).VOnMaster(v)) break;
        // Deleting works from the selection, so the click becomes a selection of one vertex
        // followed by a normal run of Execute. The selection type is put back at the end; the
        // earlier selection stays cleared and returns through Undo.
        const eSelectionType remembered = App ? App->selectionType : eSelectionType_Vertex;
        // Cleared with undo before the switch to vertex selection, as Merge
        // Points does: recorded after it, Undo would give back vertex weights
        // only, and polygon weights derived from them are not the ones the
        // user painted.
        ksn_touchup::ClearAffectableSelectionWithUndo();
        if (App && App->selectionType != eSelectionType_Vertex) App->SetSelectionType(eSelectionType_Vertex);
        // Set after the clearing and the switch, either of which could otherwise wipe it, and
        // before Execute builds its selection arrays.
        target->VertexInfo[v].Select = 1.0f;
        target->OnSelectionChanged();
        // The same order as in CommandCB: BeforeUse zeroes the counters, Execute edits, AfterUse
        // reports.
        BeforeUse();
        Repeat = false;
        Execute();
        AfterUse();
        if (App && App->selectionType != remembered) App->SetSelectionType(remembered);
        break;
    }
    default: break;
    }
    // Reached by every release that gets as far as the switch, whether it edited or not, so the
    // next press starts without leftovers.
    ResetClick();
    return answer;
}
