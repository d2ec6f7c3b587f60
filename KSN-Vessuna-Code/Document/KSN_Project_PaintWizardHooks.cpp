// What the Paint Setup Wizard and the automatic UV mapping need of the
// project (the tool library sits below it). Each answer looks the project up
// on every call, so it stays valid across project replacements.
#include "KSN_Project.h"

#include "KSN_AutoUV.h"
#include "KSN_PaintWizard.h"
#include "KSN_Undo.h"

// Fills two tables of capture-free lambdas and hands each to its tool module. Every lambda tests
// the global Project when it is called, not when it is registered, so registration needs no open
// project. Without one the void hooks do nothing, the pointer hooks give null and the step count
// is 0.
void KSN_RegisterPaintWizardProjectHooks()
{
    TKSN_PaintWizardProjectHooks hooks;
    hooks.SetSpecialDisplayMode = [](int mode) {
        if (Project) Project->SetSpecialDisplayMode(mode);
    };
    hooks.SetupMainUndoMessage = [](const char* message, bool keepRedo) {
        // The undo header belongs to no object, hence the null first argument; the message names
        // the whole step.
        if (Project) Project->SetupCurrentUndo(nullptr, KSN_UNDO_HEADER, 0, message, keepRedo);
    };
    hooks.SetupUndoForMapAssignments = [](TKSN_Object* object, const char* message, bool keepRedo) {
        if (Project) Project->SetupUndoForMapAssignments(object, message, keepRedo);
    };
    hooks.SetupUndoForMaterialStates = [](TKSN_Object* object, const char* message) {
        if (Project) Project->SetupUndoForMaterialStates(object, message);
    };
    hooks.CreateMapSource = []() -> TQORMaterialMapSource* { return Project ? Project->CreateMapSource() : nullptr; };
    hooks.SetupUndoForMapCreation = [](TQORMaterialMapSource* map, bool keepRedo) {
        if (Project) Project->SetupUndoForMapCreation(map, keepRedo);
    };
    hooks.GetMapFromSource = [](TKSN_Mesh* mesh, TQORMaterialMapSource* map, bool create) -> TQORMaterialMap* {
        return Project ? Project->GetMapFromSource(mesh, map, create) : nullptr;
    };
    // A plain function goes in directly here, so this entry has no Project test of its own.
    hooks.GetUniqueMapName = GetUniqueMapName;
    hooks.OnMapTopologyChanged = []() {
        if (Project) Project->OnMapTopologyChanged();
    };
    hooks.CountStepUndoNodes = []() { return Project ? Project->CountCurrentStepUndoNodes() : 0; };
    hooks.DiscardStepUndoNodes = [](int kept) {
        if (Project) Project->DiscardCurrentStepUndoNodes(kept);
    };
    hooks.EmptyRedoStack = []() {
        if (Project) Project->EmptyRedoStack();
    };
    // Handed over only after the assignments above, so the receiver gets a filled table.
    KSN_SetPaintWizardProjectHooks(hooks);

    TKSN_AutoUVProjectHooks autoUV;
    autoUV.OnAllViewportsChanged = []() {
        if (Project) Project->OnAllViewportsChanged();
    };
    KSN_SetAutoUVProjectHooks(autoUV);
}
