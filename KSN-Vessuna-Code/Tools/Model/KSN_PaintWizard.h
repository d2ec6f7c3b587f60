// TKSN_PaintWizard: the Paint Setup Wizard, which prepares objects for
// painting in one step.
//
// For every object with a visible, unhidden and unlocked polygon it can give
// the mesh a new automatic UV mapping (KSN_AutoUV.h), decides which of the
// object's materials are wholly selected (MappingMark), creates the enabled
// paintable maps at the chosen size (the colour map optionally filled with a
// colourful grid) and binds them to those materials' channels. Every object's
// edit is recorded (map assignments, model snapshot, map creation) in one
// undo step, so one Undo restores UVs and bindings and removes the new maps.
//
// It is a modeller kept in the application's paint-tool list; it has no
// mouse behaviour and acts through its panel's Execute button (command 1).
// With "Display UV Mapping" on it draws the UV layout over the current
// viewport.
//
// The project sits above this library: what the wizard needs of it comes
// through TKSN_PaintWizardProjectHooks, filled by every project at start-up
// (KSN_RegisterPaintWizardProjectHooks). Main thread only.
#include "KSN_Modeler.h"

#ifndef KSN_PAINTWIZARD_H
#define KSN_PAINTWIZARD_H

#include <cstdint>

class TKSN_Mesh;
class TKSN_Object;
class TKSN_Viewport;
class TQORMaterialMap;
class TQORMaterialMapSource;
class TQOREvent;

// What the wizard needs of the project. Unset entries do nothing (or answer
// null); a wizard without a project creates no maps.
struct TKSN_PaintWizardProjectHooks {
    void (*SetSpecialDisplayMode)(int mode) = nullptr;
    // The run records keeping the redo list (keepRedo), which only an object
    // it sets up ends.
    void (*SetupMainUndoMessage)(const char* message, bool keepRedo) = nullptr;
    void (*SetupUndoForMapAssignments)(TKSN_Object* object, const char* message, bool keepRedo) = nullptr;
    // The materials with their channels' strengths, which a transparency map changes.
    void (*SetupUndoForMaterialStates)(TKSN_Object* object, const char* message) = nullptr;
    // A blank map source in the project's map tree.
    TQORMaterialMapSource* (*CreateMapSource)() = nullptr;
    void (*SetupUndoForMapCreation)(TQORMaterialMapSource* map, bool keepRedo) = nullptr;
    // The mesh's binding of the map, made when missing and create is set.
    TQORMaterialMap* (*GetMapFromSource)(TKSN_Mesh* mesh, TQORMaterialMapSource* map, bool create) = nullptr;
    // A map name no map of the project has (out: at least 1024 bytes).
    void (*GetUniqueMapName)(const char* wanted, char* out) = nullptr;
    void (*OnMapTopologyChanged)() = nullptr;
    // The undo nodes the running command has recorded, and dropping those
    // past a count: an object the run does not set up leaves nothing to undo.
    int (*CountStepUndoNodes)() = nullptr;
    void (*DiscardStepUndoNodes)(int kept) = nullptr;
    void (*EmptyRedoStack)() = nullptr;
};
void KSN_SetPaintWizardProjectHooks(const TKSN_PaintWizardProjectHooks& hooks);
// Filled by the project library (defined there): the wizard's and the
// automatic UV mapping's hooks.
void KSN_RegisterPaintWizardProjectHooks();

// One run of the wizard on one mesh, owned by the model undo node.
class TKSN_PaintWizardParameterDescription : public TKSN_ModelerParameterDescription {
public:
    // Named "Paint Setup Wizard".
    TKSN_PaintWizardParameterDescription();

    bool AutoUV = true, ClearExisting = false, ColorMap = true, BumpMap = false, TransparencyMap = false,
         DisplacementMap = false, SpecularMap = false, AmbientMap = false, Grid = true;
    int32_t Width = 2048, Height = 2048;
};

class TKSN_PaintWizard : public TKSN_Modeler {
public:
    // "Paint Setup Wizard", icon "PaintWizard"; maps of the default map size.
    TKSN_PaintWizard();

    void UpdateParameters() override;
    // The tool base's drawing, then the UV layout when Display UV is on.
    void OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy) override;
    // Only with Display UV on, and only for the project's current viewport.
    bool DoCallOnDraw(TKSN_Viewport* viewport) override;

    // Command 1: every object (the Execute button's parameter is the owner);
    // false when the owner leads to no wizard. Command 2: again from a
    // TKSN_PaintWizardParameterDescription. Other commands: nothing.
    static bool CommandCB(TQOREvent* event);

    // Sets up the object of Mesh.
    void PerformWizardry();

    // The options, in the order of the parameter description.
    bool AutoUV = true;
    bool ClearExisting = false;
    bool ColorMap = true;
    bool BumpMap = false;
    bool TransparencyMap = false;
    bool DisplacementMap = false;
    bool SpecularMap = false;
    bool AmbientMap = false;
    bool Grid = true;
    bool DisplayUV = false;
    int Width = 2048, Height = 2048;   // map pixels; the minimum map size of the mapping
    int ObjectsSetUp = 0;              // objects of the current run with wholly selected materials

private:
    void CopyOptionsTo(TKSN_PaintWizardParameterDescription& description) const;
    void CopyOptionsFrom(const TKSN_PaintWizardParameterDescription& description);
};

// The colourful grid of the colour map, into W x H RGB pixels (3 bytes a
// pixel, rows in buffer order): lines every 64 pixels, 8 x 8 checker cells
// with a pixel checker inside.
void KSN_FillColorGrid(unsigned char* pixels, int width, int height);

// Moves texture vertex t toward the plain average of the snapshot UVs of every
// corner of its polygons (each polygon counted once, t's own corners
// included); a seam-marked t takes only corners whose texture vertex is
// marked. new = strength x average + (1 - strength) x the live value.
// snapshot: u, v per texture vertex; seam: one mark per texture vertex.
// True.
bool Smooth_TVertex(TKSN_Mesh* mesh, int t, float strength, float* snapshot, bool* seam);

#endif // KSN_PAINTWIZARD_H
