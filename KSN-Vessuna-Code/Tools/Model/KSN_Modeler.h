// TKSN_Modeler: the base of the tools that change the topology of a mesh
// (extrude, merge points, the touch-up modeller, polygon reduction,
// subdivision), and the model-edit bracket they all follow.
//
// Every operation runs per object. Command 1 of a modeller's CommandCB walks
// the affectable objects (a mesh the project lets tools change, not
// "COMPLETELY_LOCKED", with selected vertices) and edits each in its own
// bracket: the project records a model undo node (kind 1011) whose payload
// snapshots the mesh and owns the operation's parameter description; the
// mesh's geometry edit replays pending scripts before and carries morphs and
// selections into the new numbering after, through the adjustment scripts
// the tool records. All nodes of one command share one undo step. Command 2
// runs the operation again from a stored description; the description stays
// with the undo payload that owns it.
//
// The project sits above this library in the link graph: what the bracket
// needs of it comes through TKSN_ModelProjectHooks, filled once by every
// project (TKSN_Project::RegisterToolHooks). Unset hooks answer as a project
// without undo, symmetry or layers.
//
// Main thread only, inside the command pump.

// KSN_Tool.h ends by including the tool kinds, which stand on this header; so
// the tool base comes first and the guard follows it (no #pragma once here).
#include "KSN_Tool.h"

#ifndef KSN_MODELER_H
#define KSN_MODELER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "KSN_TextureBrushImage.h"

class TKSN_Mesh;
class TKSN_Object;
class TKSN_Viewport;
class TKSN_Undo_Node_Model;
class TQOREvent;
class TQORPolygon;

// What the model-edit bracket needs of the project.
struct TKSN_ModelProjectHooks {
    // The project's symmetry (mirror) switch, "Use Symmetry".
    bool (*IsSymmetrySwitchOn)() = nullptr;
    // TKSN_Project::SetActiveSymmetryMapForMesh.
    void (*SetActiveSymmetryMapForMesh)(TKSN_Mesh* mesh) = nullptr;
    // A silent selection undo node for every affectable object.
    void (*BeforeSelect)(const char* message) = nullptr;
    // Appends the model undo node (kind 1011, mode 4) and hands it the
    // description, which its payload owns from then on. Null when undo is off
    // (an undo limit of 0); the description is then deleted.
    TKSN_Undo_Node_Model* (*SetupUndoForModel)(TKSN_Object* object, const char* message, bool keepRedo,
                                               std::unique_ptr<TKSN_ModelerParameterDescription> description) =
        nullptr;
    // UpdateLockedLayers and UpdateVisibleLayers.
    void (*UpdateLayers)() = nullptr;
    void (*OnShapeChanged)(bool updateView, bool resolveVertices) = nullptr;
    // The largest side of the bounding box of every object (resolved positions).
    float (*GetWorldSize)() = nullptr;
    // The project's weld "Precision" (WeldThreshold), null without a project.
    float* (*GetWeldThreshold)() = nullptr;
};
void KSN_SetModelProjectHooks(const TKSN_ModelProjectHooks& hooks);
const TKSN_ModelProjectHooks& KSN_GetModelProjectHooks();

// Commands of the modelling tools and the interface.
constexpr int KSN_MODEL_COMMAND_RUN = 1;        // every affectable object
constexpr int KSN_MODEL_COMMAND_RERUN = 2;      // again, from a stored description
constexpr int KSN_COMMAND_REFRESH_TOOL_PANEL = 431;
constexpr int KSN_COMMAND_REFRESH_INTERFACE = 441;

class TKSN_Modeler : public virtual TKSN_Tool {
public:
    // "Base Modeling Tool", icon "Modelers"; the tool base's flags.
    TKSN_Modeler();
    ~TKSN_Modeler() override = default;

    bool DirectionIsEnabled() override { return false; }
    // The tool base's, then the repeat flag is cleared.
    void BeforeUse() override;
    // The tool base's, then an interface refresh (command 441) is queued.
    void AfterUse() override;
    // The pressed viewport during a press; else the viewport under the mouse
    // when it is also the current one.
    bool DoCallOnDraw(TKSN_Viewport* viewport) override;

    // Outlines the polygon in the viewport: black 3 pixels wide, then white 1
    // pixel wide on top, through the viewport's model-to-screen matrix (x and
    // y only). Needs a GL context with identity matrices; line width 1 after.
    void DrawPolygonInViewport(TKSN_Mesh* mesh, TKSN_Viewport* viewport, TQORPolygon* polygon);

    // True while the tool re-runs from a stored description; handed to the
    // project as the keep-the-redo-list argument of the model undo node.
    bool Repeat = false;
    // The mesh Execute works on; null when none.
    TKSN_Mesh* Mesh = nullptr;
};

// [SECTION] Helpers of the bracket and the command protocol

// The objects command 1 edits, in project order: a mesh, allowed by the
// project, not "COMPLETELY_LOCKED", with a selected vertex. Raises "Infinite
// list traversal detected ..." when the project lists an object twice.
std::vector<TKSN_Object*> KSN_GetAffectedModelObjects();

// The first tool of class T in the application's "Modelers" list, or null.
template <class T>
T* KSN_FindModeler();

// The current viewport of the project, or null.
TKSN_Viewport* KSN_ModelCurrentViewport();
// Whether the Model tab (tool-type tab 4) is current; otherwise shows the
// "Model" tab warning (no repeat) and answers false.
bool KSN_RequireModelTab();
// The project's symmetry switch (false without a project).
bool KSN_ModelSymmetrySwitch();
// Activates the mesh's symmetry map when the switch is on.
void KSN_ModelActivateSymmetry(TKSN_Mesh* mesh);
// On a welded mesh: every duplicate takes its weld master's weight, the
// welding is made permanent and the user is told. False: not welded.
// With the step's snapshot (the step's payload, not yet filled), the
// snapshot takes the mesh first, weld and all, and *snapshot becomes null:
// the edit's bracket must not take it again.
bool KSN_MakeWeldingPermanentForEdit(TKSN_Mesh* mesh, TKSN_Undo_Node_Model** snapshot = nullptr);
// The test's answer on the mesh as KSN_MakeWeldingPermanentForEdit leaves it
// (duplicates weighted, welding permanent), for an edit that must know it
// has something to do before it records a step; then the mesh is welded as
// it was, weights, corners and edges, and nothing is printed. The test must
// not resize the mesh. On a mesh that is not welded, the test alone.
bool KSN_HoldsWithWeldingPermanent(TKSN_Mesh* mesh, const std::function<bool()>& test);
// Step 6 of the bracket: the model undo node with the description (Init
// with the callback and command 2), or null when undo is off.
TKSN_Undo_Node_Model* KSN_SetupModelUndo(TKSN_Mesh* mesh, const char* message, bool repeat,
                                         std::unique_ptr<TKSN_ModelerParameterDescription> description,
                                         TKSN_ModelerParameterDescription::TCommandCB callback);
// Step 11: layers, vertex-to-polygon table (when asked), shape changed.
void KSN_FinishModelEdit(TKSN_Mesh* mesh, bool buildVertexPolygons);

// Command 2's common part: the description of class D the event's owner ID
// names, or null (then nothing happens). The description stays where it is.
template <class D>
D* KSN_GetModelDescription(TQOREvent* event);
// Command 2's other common part: a step runs again in the selection mode it
// was recorded in, which the application switches to when another is current.
void KSN_RestoreModelSelectionMode(const TKSN_ModelerParameterDescription& description);

// [SECTION] Template definitions

#include "KSN_Application.h"
#include "KSN_ToolList.h"
#include "QOREvents.h"

template <class T>
T* KSN_FindModeler()
{
    if (!App || !App->modelingTools) return nullptr;
    for (TKSN_Tool* tool : *App->modelingTools)
        if (auto* found = dynamic_cast<T*>(tool)) return found;
    return nullptr;
}

template <class D>
D* KSN_GetModelDescription(TQOREvent* event)
{
    if (!event || event->GetOwnerID() == 0) return nullptr;
    return dynamic_cast<D*>(__GetThingyFromID(event->GetOwnerID()));
}

#endif // KSN_MODELER_H
