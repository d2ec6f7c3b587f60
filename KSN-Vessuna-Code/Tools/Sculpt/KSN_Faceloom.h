// The head-morphing tool and its template.
//
// A template ("fs01.dat" in the data folder) is a tree of categories (parts
// of the head), sections (named preset selections of the mesh) and
// transforms (move, bulge, scale, rotate, smooth, artifact removal, flatten
// with a range per axis). Each transform carries random factors; applying the
// template writes into the current object's current morph target through the
// move, bulge and scale deformers' vertex rules, a rotation of its own and
// the smoothing routine. The random state is saved as a settings text into a
// tool undo node, so undo brings the head back exactly.
//
// What the tool needs of the project comes through TKSN_FaceloomProjectHooks.
// Main thread only.
#include "KSN_Deformer.h"

#ifndef KSN_FACELOOM_H
#define KSN_FACELOOM_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "QORNewStaticList.h"

class TKSN_Selection;
class TKSN_TreeGroup;
class TKSN_FaceloomTemplate;
class TKSN_FaceloomCategory;
class TKSN_FaceloomSection;

// A named list of owned text lines; a document object so that an undo node can carry it.
class TKSN_StringList : public virtual TKSN_Thingy {
public:
    TKSN_StringList() : Lines(8) {}
    void Add(const std::string& line) { Lines.Add(line); }
    int Count() const { return Lines.Count(); }
    const std::string& operator[](int i) const { return Lines[i]; }
    TQORNewStaticList<std::string> Lines;
};

// What a head-tool step changed beside the morph and the random state, for
// its undo and redo: the preset selections Create Empty Selections made, with
// the presets (selection unions) founded for them and the folders made for
// either, or the strength that leaving the tool took from its morph. Made
// lists them oldest first, a folder before what it holds; while Out they are
// held here, out of their trees, and undoing puts the very same objects back,
// so IDs held elsewhere keep naming them. Folders are found by their names:
// filing the selections (FileSelectionsAsShown) makes a mesh's folders anew.
// The lines (the settings text) stay empty.
class TKSN_FaceloomEdits : public TKSN_StringList {
public:
    TKSN_FaceloomEdits() = default;
    // Deletes what it holds.
    ~TKSN_FaceloomEdits() override;
    uint64_t GetApproximateSize() override;
    // Takes what Made lists out of its trees, newest first, into into, which
    // holds it then; presets (may be null) is the tree of the presets that
    // list selections. A folder that holds more than the step made stays.
    void TakeOut(TKSN_FaceloomEdits& into, TKSN_TreeGroup* presets);
    // Puts what it holds back, oldest first; into lists it then.
    void PutBack(TKSN_FaceloomEdits& into);

    struct TPlaced {
        uint32_t ID = 0;                   // a selection or a preset; 0 for a folder
        TKSN_Thingy* Held = nullptr;       // owned while out of its tree
        uint32_t TreeID = 0;               // the top of its tree
        std::vector<std::string> Path;     // folder names from the top down to its folder (a folder's: to itself)
        int Index = -1;                    // its place among the folder's items (a folder: among its siblings)
        std::vector<std::pair<uint32_t, int>> Listings;   // the presets that listed a selection, and where
    };
    std::vector<TPlaced> Made;
    bool Out = false;
    uint32_t MorphID = 0;                  // the morph whose strength the step set; 0 for none
    float Strength = 0.0f;                 // the strength undoing gives it
};

enum : int {
    KSN_FACELOOM_TRANSLATE = 1,
    KSN_FACELOOM_BULGE = 2,
    KSN_FACELOOM_SCALE = 3,
    KSN_FACELOOM_ROTATE = 4,
    KSN_FACELOOM_SMOOTH = 5,
    KSN_FACELOOM_ARTIFACT_REMOVAL = 6,
    KSN_FACELOOM_FLATTEN = 7,
};

class TKSN_FaceloomTransform : public virtual TKSN_Thingy {
public:
    TKSN_FaceloomTransform(int kind, TKSN_FaceloomSection* owner);
    // Applies the current values to the selection's vertices, adding to morph
    // and to the resolved positions.
    void Process(TKSN_Mesh* mesh, TKSN_Morph* morph, TKSN_Selection* selection, const float* centre,
                 const float* mirroredCentre);

    int Kind;
    TKSN_FaceloomSection* Owner;
    float Random[3] = {0, 0, 0};
    bool RandomFlag = false;
    float Low[3], High[3], Base[3], Current[3];
    int MirrorAxis = -1;
    float Exponent = 1.0f;
};

class TKSN_FaceloomSection : public virtual TKSN_Thingy {
public:
    explicit TKSN_FaceloomSection(TKSN_FaceloomCategory* owner) : Owner(owner), Transforms(4) {}
    ~TKSN_FaceloomSection() override;
    TKSN_Selection* FindSelection(TKSN_Mesh* mesh);
    void Process(TKSN_Mesh* mesh, TKSN_Morph* morph);
    void GenerateSelections(TKSN_Mesh* mesh);

    TKSN_FaceloomCategory* Owner;
    TQORNewStaticList<TKSN_FaceloomTransform*> Transforms;
    bool Optional = false;
};

class TKSN_FaceloomCategory : public virtual TKSN_Thingy {
public:
    explicit TKSN_FaceloomCategory(TKSN_FaceloomTemplate* owner) : Owner(owner), Sections(4) {}
    ~TKSN_FaceloomCategory() override;
    void GenerateRandomValues();
    void UpdateValues();

    TKSN_FaceloomTemplate* Owner;
    TQORNewStaticList<TKSN_FaceloomSection*> Sections;
    bool Hidden = false;
};

class TKSN_FaceloomTemplate : public virtual TKSN_Thingy {
public:
    TKSN_FaceloomTemplate() : Categories(8) {}
    ~TKSN_FaceloomTemplate() override;
    // Replaces the categories by the file's; a file that cannot be opened keeps them.
    void LoadTemplate(const char* path);
    // True when a transform was drawing from its random factors: only then
    // does the settings text change.
    bool ResetValues();
    void GetSettings(TKSN_StringList* list);
    void SetSettings(TKSN_StringList* list);
    void Process(TKSN_Mesh* mesh);
    bool InitializeMorph(TKSN_Mesh* mesh);
    void ProcessCategory(TKSN_Mesh* mesh, TKSN_FaceloomCategory* category);
    void GenerateSelections(TKSN_Mesh* mesh);

    TQORNewStaticList<TKSN_FaceloomCategory*> Categories;
    float Symmetry = 0.5f;
    float Strength = 1.0f;
    float SliderMaximum = 2.0f;
    float Touchup = 1.0f;
    TKSN_Morph* Morph = nullptr;   // not owned
    bool Incomplete = false;
};

// The rotation of one vertex by weight x angles (degrees, x then y then z)
// about origin; mirrored across mirrorAxis for vertices on its negative side.
void RotatePoint(const float* base, const float* resolved, const float* normal, float* out, const float* angles,
                 float weight, const float* origin, int mirrorAxis);

// What the head-morphing tool needs of the project.
struct TKSN_FaceloomProjectHooks {
    TKSN_Object* (*GetCurrentObject)() = nullptr;
    void (*CreateCurrentMorphForMeshIfNecessary)(TKSN_Mesh* mesh) = nullptr;
    // Opens an undo step (the morph undo) named name.
    void (*BeforeDeform)(const char* name, bool currentObjectOnly) = nullptr;
    // The morph BeforeDeform leaves mesh working on (its current union's
    // morph in it, or with no union current the mesh's current morph), or
    // null; changes nothing.
    TKSN_Morph* (*MorphTarget)(TKSN_Mesh* mesh) = nullptr;
    // Records a tool node (kind 1010) carrying payload, which leaves nothing
    // to redo; false (payload not taken) when undo is off.
    bool (*AddToolUndoNode)(TKSN_Tool* tool, TKSN_Thingy* payload) = nullptr;
    void (*OnShapeChanged)(TKSN_Object* object) = nullptr;
    // The application's deformer list, for the transforms' vertex rules.
    TKSN_Tool* (*FindDeformer)(bool (*test)(TKSN_Tool*)) = nullptr;
    // Files every mesh's selections into the folders the Manager shows their
    // presets in, as saving does: a preset refilled by Replace Selection lands
    // at the top of its mesh's tree until then, out of the "Faceloom" folder.
    void (*FileSelectionsAsShown)() = nullptr;
    // The project's tree of selection presets (the selection unions the
    // Manager lists), or null: Create Empty Selections founds presets for the
    // selections it makes, and its undo takes them away again.
    TKSN_TreeGroup* (*SelectionPresetTree)() = nullptr;
    // The morph's strength was set (full when a head is applied, 0 when the
    // tool is left, either back by Undo): the unions it belongs to follow, as
    // the Manager shows its strength through them and every edit copies
    // theirs back to it.
    void (*MorphStrengthSet)(TKSN_Morph* morph) = nullptr;
};
void KSN_SetFaceloomProjectHooks(const TKSN_FaceloomProjectHooks& hooks);
const TKSN_FaceloomProjectHooks& KSN_GetFaceloomProjectHooks();
// The selection-set services of the file interchange (which sits above the
// project): importing a set for the current object, and giving the current
// object its preset selections from the data base when it lacks them.
void KSN_SetFaceloomSelectionSetHooks(void (*importSet)(const char* path), void (*autoLoad)());

class TKSN_Faceloom : public virtual TKSN_Deformer {
public:
    TKSN_Faceloom();
    ~TKSN_Faceloom() override;
    bool DirectionIsEnabled() override { return false; }
    bool IsDirectionEverUsed() override { return false; }
    void UpdateParameters() override;
    void OnDeactivate(TKSN_Mesh* mesh) override;
    // The undo of a tool node: restores the saved settings (a TKSN_StringList)
    // and returns a new list with the settings they replaced, for the inverse
    // node; null (nothing changed) for any other payload or without a template.
    // A TKSN_FaceloomEdits is undone and its inverse returned.
    TKSN_StringList* SwapSettings(TKSN_Thingy* saved);
    static bool CommandCB(TQOREvent* event);
    // The command's work for the current object (the panel's buttons).
    bool RunCommand(int command);

    std::unique_ptr<TKSN_FaceloomTemplate> Template;
    float Symmetry = 0.5f;

private:
    // settings (taken) are the ones the step gives back; null for the present ones.
    void RecordUndo(const char* name, bool currentObjectOnly, TKSN_StringList* settings = nullptr);
    // A step of its own named name whose tool node carries edits (taken).
    void RecordEdits(const char* name, TKSN_FaceloomEdits* edits);
    TKSN_FaceloomEdits* SwapEdits(TKSN_FaceloomEdits* edits);
    // Command 10005: the mesh's missing presets, as one step with the presets founded for them.
    void CreateEmptySelections(TKSN_Mesh* mesh);
    TKSN_Morph* MorphTarget(TKSN_Mesh* mesh);
    // False, with the warning, when there is no morph for a head to go into.
    bool FindsMorphTarget(TKSN_Mesh* mesh);
    void PrepareMorph(TKSN_Object* object, TKSN_Mesh* mesh);
};

#endif // KSN_FACELOOM_H
