// The head template (file, random state, settings text), its application to
// a mesh, and the head-morphing tool's panel and commands.
#include "KSN_Faceloom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KSN_Application.h"
#include "KSN_DeformerKinds.h"
#include "KSN_DeformerTouchup.h"
#include "KSN_Mesh.h"
#include "KSN_MeshArtifacts.h"
#include "KSN_MorphSelectionTree.h"
#include "KSN_Object.h"
#include "KSN_Parameter.h"
#include "KSN_Selection.h"
#include "KSN_Union.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORMatrix.h"
#include "QORMemory.h"
#include "QORString.h"
#include "QORStringParser.h"
#include "QORTextBlock.h"

namespace {

// Starts out with no function set, so each use tests its hook first and does without it when it is
// null. Keep that test when adding a call.
TKSN_FaceloomProjectHooks Hooks;
// Called with the path the user picked in the file dialog; without it the dialog's choice has no
// effect on the selections.
void (*ImportSelectionSetHook)(const char* path) = nullptr;
// Called at the start of each head, before the sections look their selections up.
void (*AutoLoadSelectionSetHook)() = nullptr;

// Button commands. A category's button sends the category's index instead, so these values must
// stay above any index a template can reach.
constexpr int kUpdate = 10002, kReset = 10000, kRandomHead = 10001, kCreateSelections = 10005,
              kOpenSelectionSet = 10006;
// The project's undo node that opens a step and carries its message.
constexpr int kUndoHeader = 1000;

// The display name, which also becomes the transform's name and appears in the settings text. It
// is not the word of the template file: a Translate is shown as Move, so this text cannot be fed
// to KindFromWord.
const char* KindName(int kind)
{
    switch (kind) {
    case KSN_FACELOOM_TRANSLATE: return "Move";
    case KSN_FACELOOM_BULGE: return "Bulge";
    case KSN_FACELOOM_SCALE: return "Scale";
    case KSN_FACELOOM_ROTATE: return "Rotate";
    case KSN_FACELOOM_SMOOTH: return "Smooth";
    case KSN_FACELOOM_ARTIFACT_REMOVAL: return "Artifact Removal";
    case KSN_FACELOOM_FLATTEN: return Lang.GetText(673);
    default: return "";
    }
}

// The words of the template file. 0 stands for an unknown word, and LoadTemplate tests for it, so
// no real kind may have the value 0.
int KindFromWord(const char* word)
{
    static const std::pair<const char*, int> kinds[] = {
        {"Translate", KSN_FACELOOM_TRANSLATE}, {"Rotate", KSN_FACELOOM_ROTATE},
        {"ArtifactRemoval", KSN_FACELOOM_ARTIFACT_REMOVAL}, {"Smooth", KSN_FACELOOM_SMOOTH},
        {"Bulge", KSN_FACELOOM_BULGE}, {"Scale", KSN_FACELOOM_SCALE}, {"Flatten", KSN_FACELOOM_FLATTEN}};
    for (const auto& [name, kind] : kinds)
        if (QORstrcmpi(word, name) == 0) return kind;
    return 0;
}

// Text that is not a number reads as 0, and so does one beyond a float's
// range: it would turn into an infinity there.
float ReadNumber(const char* text, bool* ok = nullptr)
{
    char* end = nullptr;
    const float v = std::strtof(text ? text : "", &end);   // beyond float: infinity
    // The whole text has to be a number: "1.5" passes, while "1.5x" and an empty text fail. A
    // caller that must tell a written 0 from a failure passes ok.
    const bool good = end && end != text && *end == '\0' && std::isfinite(v);
    if (ok) *ok = good;
    return good ? v : 0.0f;
}

// The first top-level group of the tree named name (any case), or null.
TKSN_TreeGroup* FindTopGroup(TKSN_TreeGroup* tree, const char* name)
{
    if (!tree) return nullptr;
    for (TKSN_TreeGroup* g = tree->GetChild(); g; g = g->GetNext())
        if (QORstrcmpi(g->GetName(), name) == 0) return g;
    return nullptr;
}

// The thingy named name (any case) in group, its items and its sub-groups (not its siblings).
TKSN_Thingy* FindInGroup(TKSN_TreeGroup* group, const char* name)
{
    if (!group) return nullptr;
    // The group's own items come before its sub-groups, so the nearer one wins when a name occurs
    // twice. The match may also be a folder, which is why the callers cast the result and treat a
    // failed cast as not found.
    if (group->items)
        for (TKSN_Thingy* item : *group->items)
            if (item && QORstrcmpi(item->GetName(), name) == 0) return item;
    for (TKSN_TreeGroup* g = group->GetChild(); g; g = g->GetNext()) {
        if (QORstrcmpi(g->GetName(), name) == 0) return g;
        if (TKSN_Thingy* found = FindInGroup(g, name)) return found;
    }
    return nullptr;
}

// The distance between two triples, not the length of one: (1, 0, 0) and (-1, 0, 0) give 2.
double Length3(const float* a, const float* b)
{
    double s = 0.0;
    for (int k = 0; k < 3; ++k) s += double(a[k] - b[k]) * double(a[k] - b[k]);
    return std::sqrt(s);
}

} // namespace

// Copies the whole table, so a second call replaces every hook, also with the null ones of the new
// table.
void KSN_SetFaceloomProjectHooks(const TKSN_FaceloomProjectHooks& hooks) { Hooks = hooks; }
const TKSN_FaceloomProjectHooks& KSN_GetFaceloomProjectHooks() { return Hooks; }
void KSN_SetFaceloomSelectionSetHooks(void (*importSet)(const char* path), void (*autoLoad)())
{
    ImportSelectionSetHook = importSet;
    AutoLoadSelectionSetHook = autoLoad;
}

// [SECTION] Template classes

TKSN_FaceloomTransform::TKSN_FaceloomTransform(int kind, TKSN_FaceloomSection* owner) : Kind(kind), Owner(owner)
{
    // The value at which a transform has no effect: a factor of 1 for scaling, 0 for the rest.
    // Base keeps it as the point that Reset returns to and that Strength blends away from.
    const float base = kind == KSN_FACELOOM_SCALE ? 1.0f : 0.0f;
    for (int k = 0; k < 3; ++k) Low[k] = High[k] = Base[k] = Current[k] = base;
    SetName("%s", KindName(kind));
}

// Each level deletes the one below it, so deleting the template frees the whole tree. The Owner
// pointers lead back up and own nothing.
TKSN_FaceloomSection::~TKSN_FaceloomSection()
{
    for (TKSN_FaceloomTransform* t : Transforms) delete t;
}

TKSN_FaceloomCategory::~TKSN_FaceloomCategory()
{
    for (TKSN_FaceloomSection* s : Sections) delete s;
}

TKSN_FaceloomTemplate::~TKSN_FaceloomTemplate()
{
    for (TKSN_FaceloomCategory* c : Categories) delete c;
}

// Reads one command per line, and each applies to the category, section or transform opened last.
// The loaded tree is deleted only once the new file is open, so a path that cannot be opened
// leaves the present template in use.
void TKSN_FaceloomTemplate::LoadTemplate(const char* path)
{
    // A folder would read as an empty template in place of the loaded one.
    FILE* file = TOS::OpenPlainFile(path, "rb");
    if (!file) {
        OS.WarningMessage(Lang.GetText(1021), path ? path : "");
        return;
    }
    for (TKSN_FaceloomCategory* c : Categories) delete c;
    Categories.Clear();
    TKSN_FaceloomCategory* category = nullptr;
    TKSN_FaceloomSection* section = nullptr;
    TKSN_FaceloomTransform* transform = nullptr;
    // Whole lines: the tail of a long name must not read as a line of its own.
    std::string line, commandText, parameterText;
    while (!std::feof(file) && !std::ferror(file)) {
        QORReadTextLine(file, line);
        // GetCommandAndParameter writes at most the line's length into each.
        commandText.assign(line.size() + 1, '\0');
        parameterText.assign(line.size() + 1, '\0');
        GetCommandAndParameter(line.c_str(), commandText.data(), parameterText.data());
        const char* command = commandText.c_str();
        const char* parameter = parameterText.c_str();
        if (QORstrcmpi(command, "Category") == 0) {
            category = new TKSN_FaceloomCategory(this);
            category->SetName("%s", parameter);
            Categories.Add(category);
            continue;
        }
        // Whatever precedes the first Category line is ignored, as nothing could own it yet.
        if (!category) continue;
        // Hidden only keeps the category's button off the panel; a whole random head still draws
        // its values.
        if (QORstrcmpi(command, "hidden") == 0) {
            category->Hidden = true;
        } else if (QORstrcmpi(command, "Section") == 0) {
            section = new TKSN_FaceloomSection(category);
            section->SetName("%s", parameter);
            category->Sections.Add(section);
        } else if (section && QORstrcmpi(command, "optional") == 0) {
            // An optional section gets no empty selection made for it, and a mesh without its
            // selection is not reported.
            section->Optional = true;
        } else if (section && QORstrcmpi(command, "Transform") == 0) {
            TQORStringParser words(parameter, false);
            // The kind, three low values and three high values. A shorter line is skipped without
            // a message.
            if (words.Tokens.Count() < 7) continue;
            const int kind = KindFromWord(words.Tokens[0]);
            if (!kind) {
                OS.WarningMessage("Unrecognized transform %s", words.Tokens[0]);
                continue;
            }
            transform = new TKSN_FaceloomTransform(kind, section);
            // "Translate -1 0 0 1 0 0" gives Low (-1, 0, 0) and High (1, 0, 0).
            for (int k = 0; k < 3; ++k) {
                transform->Low[k] = ReadNumber(words.Tokens[1 + k]);
                transform->High[k] = ReadNumber(words.Tokens[4 + k]);
            }
            section->Transforms.Add(transform);
        } else if (transform && QORstrcmpi(command, "Symmetry") == 0) {
            // The axis indexes the three coordinates: anything else is refused.
            bool ok = false;
            const float axis = ReadNumber(parameter, &ok);
            // -1 stands for no mirroring and 0 to 2 for the coordinate that is mirrored; 1.5 and 3
            // are both refused.
            if (!ok || axis != std::floor(axis) || axis < -1.0f || axis > 2.0f)
                OS.WarningMessage("Invalid symmetry axis %s (the transform keeps %d)", parameter, transform->MirrorAxis);
            else
                transform->MirrorAxis = int(axis);
        } else if (transform && QORstrcmpi(command, "Exponent") == 0) {
            // A power of 0 or below makes the random factor meaningless (or infinite).
            bool ok = false;
            const float exponent = ReadNumber(parameter, &ok);
            if (!ok || !(exponent > 0.0f))
                OS.WarningMessage("Invalid exponent %s (the transform keeps %.1f)", parameter,
                                  double(transform->Exponent));
            else
                transform->Exponent = exponent;
        }
    }
    std::fclose(file);
}

// Answers whether at least one transform was using drawn values, which tells RunCommand if a reset
// changed something. The factors in Random stay; they merely stop counting once the flag is off.
bool TKSN_FaceloomTemplate::ResetValues()
{
    bool drawing = false;
    for (TKSN_FaceloomCategory* c : Categories)
        for (TKSN_FaceloomSection* s : c->Sections)
            for (TKSN_FaceloomTransform* t : s->Transforms) {
                std::copy(t->Base, t->Base + 3, t->Current);
                drawing = drawing || t->RandomFlag;
                t->RandomFlag = false;
            }
    return drawing;
}

// Draws the factors only. Current follows in UpdateValues, so a later Update can apply another
// Strength or Symmetry to the same head without a new draw.
void TKSN_FaceloomCategory::GenerateRandomValues()
{
    for (TKSN_FaceloomSection* s : Sections)
        for (TKSN_FaceloomTransform* t : s->Transforms) {
            for (float& r : t->Random) r = float(QORrandom(1000)) / 1000.0f;
            t->RandomFlag = true;
        }
}

// Turns factors into values. The factor, raised to Exponent, picks a point between Low and High,
// and Strength decides how far to go there from Base. With Low -1, High 1, a factor of 0.75 and an
// exponent of 1 the target is 0.5; a Strength of 0.5 and a Base of 0 make it 0.25.
void TKSN_FaceloomCategory::UpdateValues()
{
    const float S = Owner ? Owner->Strength : 1.0f;
    const float symmetry = Owner ? Owner->Symmetry : 0.0f;
    for (TKSN_FaceloomSection* s : Sections)
        for (TKSN_FaceloomTransform* t : s->Transforms) {
            for (int c = 0; c < 3; ++c) {
                if (t->RandomFlag) {
                    // An exponent above 1 draws the result towards Low: between -1 and 1 a factor
                    // of 0.5 gives 0, but -0.5 with an exponent of 2.
                    const float target = float(double(t->Low[c]) + (double(t->High[c]) - double(t->Low[c])) *
                                                                        std::pow(double(t->Random[c]), double(t->Exponent)));
                    t->Current[c] = t->Base[c] + (target - t->Base[c]) * S;
                } else {
                    t->Current[c] = t->Base[c];
                }
            }
            // A mirrored transform treats both sides alike already, so Symmetry only damps the
            // ones without an axis.
            if (t->MirrorAxis != -1) continue;
            // Only the sideways part makes a head lopsided. A Symmetry of 0.25 leaves three
            // quarters of it, and 1 removes it.
            if (t->Kind == KSN_FACELOOM_TRANSLATE) t->Current[0] *= 1.0f - symmetry;
            // A turn about X keeps left and right alike; turns about Y and Z do not, so those two
            // are damped.
            if (t->Kind == KSN_FACELOOM_ROTATE) {
                t->Current[1] *= 1.0f - symmetry;
                t->Current[2] *= 1.0f - symmetry;
            }
        }
}

// Writes the random state as text, in tree order, for SetSettings to read back. Strength, Symmetry
// and Touchup are not part of it, so restoring a state leaves the sliders alone.
void TKSN_FaceloomTemplate::GetSettings(TKSN_StringList* list)
{
    if (!list) return;
    for (TKSN_FaceloomCategory* c : Categories) {
        list->Add(QORFormat("Category %s", c->GetName()));
        for (TKSN_FaceloomSection* s : c->Sections) {
            list->Add(QORFormat("Section %s", s->GetName()));
            for (TKSN_FaceloomTransform* t : s->Transforms) {
                list->Add(QORFormat("Transform %s", t->GetName()));
                // For a drawn transform the factors are stored, not the resulting values, so the
                // restored head is computed again with the sliders as they then stand.
                const float* v = t->RandomFlag ? t->Random : t->Base;
                list->Add(QORFormat(t->RandomFlag ? "RandomFactor %.8f %.8f %.8f" : "Value %.8f %.8f %.8f",
                                    double(v[0]), double(v[1]), double(v[2])));
            }
        }
    }
}

// Lines are matched to the template by position; the names in them are not compared. The text must
// therefore come from a template of the same structure. If it has more entries than the template,
// reading stops with a warning, and what was read up to there stays applied.
void TKSN_FaceloomTemplate::SetSettings(TKSN_StringList* list)
{
    if (!list) return;
    int categoryIndex = -1, sectionIndex = -1, transformIndex = -1;
    TKSN_FaceloomCategory* category = nullptr;
    TKSN_FaceloomSection* section = nullptr;
    TKSN_FaceloomTransform* transform = nullptr;
    for (int i = 0; i < list->Count(); ++i) {
        const std::string& line = (*list)[i];
        TQORStringParser words(line.c_str(), false);
        // One word is enough for the structure lines: a category with an
        // empty name must still advance the position.
        if (words.Tokens.Count() < 1) continue;
        const char* key = words.Tokens[0];
        if (QORstrcmpi(key, "Category") == 0) {
            // The second Category line addresses Categories[1], whatever its name. Section and
            // transform positions start again below it.
            ++categoryIndex;
            sectionIndex = transformIndex = -1;
            section = nullptr;
            transform = nullptr;
            category = categoryIndex < Categories.Count() ? Categories[categoryIndex] : nullptr;
            if (!category) {
                OS.WarningMessage("Category == NULL");
                return;
            }
        } else if (category && QORstrcmpi(key, "Section") == 0) {
            ++sectionIndex;
            transformIndex = -1;
            transform = nullptr;
            section = sectionIndex < category->Sections.Count() ? category->Sections[sectionIndex] : nullptr;
            if (!section) {
                OS.WarningMessage("Section == NULL");
                return;
            }
        } else if (section && QORstrcmpi(key, "Transform") == 0) {
            ++transformIndex;
            transform = transformIndex < section->Transforms.Count() ? section->Transforms[transformIndex] : nullptr;
            if (!transform) {
                OS.WarningMessage("Transform == NULL");
                return;
            }
        } else if (transform && words.Tokens.Count() >= 4) {
            // Factors go to Random and turn drawing on, and Current follows at the next
            // UpdateValues. Plain values go straight to Current and turn drawing off.
            const bool random = QORstrcmpi(key, "RandomFactor") == 0;
            if (!random && QORstrcmpi(key, "Value") != 0) continue;
            float v[3];
            for (int k = 0; k < 3; ++k) v[k] = ReadNumber(words.Tokens[1 + k]);
            std::copy(v, v + 3, random ? transform->Random : transform->Current);
            transform->RandomFlag = random;
        }
    }
}

// [SECTION] Application to a mesh

TKSN_Selection* TKSN_FaceloomSection::FindSelection(TKSN_Mesh* mesh)
{
    // Looks for the section's name inside the top folder "Faceloom" of the mesh's selection tree.
    // A selection of that name elsewhere in the tree is not found, and a folder of that name fails
    // the cast and gives null.
    if (!mesh) return nullptr;
    TKSN_TreeGroup* group = FindTopGroup(mesh->SelectionTree, "Faceloom");
    return dynamic_cast<TKSN_Selection*>(FindInGroup(group, GetName()));
}

void TKSN_FaceloomSection::GenerateSelections(TKSN_Mesh* mesh)
{
    // Keeps an existing selection with its weights, so running this again only adds what is
    // missing. The template's GenerateSelections checks the mesh and its tree first; both are
    // needed here.
    if (Optional || FindSelection(mesh)) return;
    TKSN_TreeGroup* group = FindTopGroup(mesh->SelectionTree, "Faceloom");
    // The first section that needs the folder makes it, and the later ones find it.
    if (!group) {
        group = new TKSN_TreeGroup;
        group->SetName("%s", "Faceloom");
        mesh->SelectionTree->LinkChild(group);
    }
    auto* selection = new TKSN_Selection(mesh->GetVCount(), mesh->GetID());
    selection->SetName("%s", GetName());
    group->AddItem(selection);
}

void TKSN_FaceloomTemplate::GenerateSelections(TKSN_Mesh* mesh)
{
    if (!mesh || !mesh->SelectionTree) return;
    for (TKSN_FaceloomCategory* c : Categories)
        for (TKSN_FaceloomSection* s : c->Sections) s->GenerateSelections(mesh);
}

// Finds the section's selection, measures its weighted centres and runs the transforms in template
// order. When a required selection is missing the section is left out and the template is marked
// Incomplete, so that one summary warning can follow at the end.
void TKSN_FaceloomSection::Process(TKSN_Mesh* mesh, TKSN_Morph* morph)
{
    TKSN_Selection* selection = FindSelection(mesh);
    if (!selection) {
        if (Optional) return;
        OS.WarningMessage(Lang.GetText(1078), GetName());
        if (Owner && Owner->Owner) Owner->Owner->Incomplete = true;
        return;
    }
    mesh->BeginUsingSelection(selection);
    // k sums the positions as they are. n sums them folded onto the positive side, each axis on
    // its own, for the transforms that mirror.
    double sum = 0.0, k[3] = {0, 0, 0}, n[3] = {0, 0, 0};
    int v = 0;
    float w = 0.0f;
    for (bool more = selection->GetFirstValue(&v, &w); more; more = selection->GetNextValue(&v, &w)) {
        if (v < 0 || v >= mesh->GetVCount()) continue;
        const float* p = mesh->resolvedVertices + 3 * v;
        const float* b = mesh->baseVertices + 3 * v;
        sum += w;
        for (int c = 0; c < 3; ++c) {
            k[c] += double(w) * p[c];
            // The base position decides the side, the current one supplies the value. Two vertices
            // at x -2 and 2 with equal weights have their plain centre at 0 and their mirrored
            // centre at 2, the middle of one side.
            n[c] += double(w) * (b[c] < 0.0f ? -p[c] : p[c]);
        }
    }
    float centre[3] = {0, 0, 0}, mirrored[3] = {0, 0, 0};
    // Without any weight there is no average, and both centres stay at the origin.
    if (sum > 1e-30)
        for (int c = 0; c < 3; ++c) {
            centre[c] = float(k[c] / sum);
            mirrored[c] = float(n[c] / sum);
        }
    // The centres are measured once, before the first transform, so all of them share the same
    // pivot although each moves the vertices for the next.
    for (TKSN_FaceloomTransform* t : Transforms) t->Process(mesh, morph, selection, centre, mirrored);
    mesh->EndUsingSelection(selection);
}

// Turns the point about origin and answers the movement, not the new position. For a vertex on the
// negative side of the mirror axis the point is flipped, turned and flipped back, so both sides
// turn as mirror images of each other.
void RotatePoint(const float* base, const float* resolved, const float*, float* out, const float* angles, float weight,
                 const float* origin, int mirrorAxis)
{
    float m[16], rx[16], ry[16], rz[16], t[16];
    // The weight scales the angles, not the resulting movement: a weight of 0.5 with 90 degrees
    // turns the vertex by 45 degrees along the arc, so it keeps its distance from the centre.
    const float a[3] = {float(weight * angles[0] * M_PI / 180.0), float(weight * angles[1] * M_PI / 180.0),
                        float(weight * angles[2] * M_PI / 180.0)};
    const float cx = std::cos(a[0]), sx = std::sin(a[0]), cy = std::cos(a[1]), sy = std::sin(a[1]),
                cz = std::cos(a[2]), sz = std::sin(a[2]);
    // The matrices expect the point as a row vector: 90 degrees about X takes (0, 1, 0) to (0, 0,
    // 1). The sum that applies m further down has to use the same layout.
    const float mx[16] = {1, 0, 0, 0, 0, cx, sx, 0, 0, -sx, cx, 0, 0, 0, 0, 1};
    const float my[16] = {cy, 0, -sy, 0, 0, 1, 0, 0, sy, 0, cy, 0, 0, 0, 0, 1};
    const float mz[16] = {cz, sz, 0, 0, -sz, cz, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(rx, mx, sizeof rx);
    std::memcpy(ry, my, sizeof ry);
    std::memcpy(rz, mz, sizeof rz);
    QORMatrix_MultiplyMatrix4x4(rx, ry, t);
    QORMatrix_MultiplyMatrix4x4(t, rz, m);
    float p[3] = {resolved[0], resolved[1], resolved[2]};
    // The base position decides the side, as it does for the mirrored centre:
    // a vertex an earlier transform pushed across the axis still turns with its own side.
    const float* side = base ? base : resolved;
    const bool mirror = mirrorAxis >= 0 && mirrorAxis <= 2 && side[mirrorAxis] < 0.0f;
    if (mirror) p[mirrorAxis] = -p[mirrorAxis];
    // origin must be given on the positive side for a mirrored transform, since p has been folded
    // there by now.
    const float o[3] = {origin[0], origin[1], origin[2]};
    const float d[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
    for (int k = 0; k < 3; ++k) p[k] = m[k] * d[0] + m[4 + k] * d[1] + m[8 + k] * d[2] + o[k];
    if (mirror) p[mirrorAxis] = -p[mirrorAxis];
    for (int k = 0; k < 3; ++k) out[k] = p[k] - resolved[k];
}

// Applies one transform to the selected vertices. Every kind works out a movement per vertex and
// adds it to the morph; apart from artifact removal it also moves the resolved positions, which is
// how the next transform builds on this one.
void TKSN_FaceloomTransform::Process(TKSN_Mesh* mesh, TKSN_Morph* morph, TKSN_Selection* selection,
                                     const float* centre, const float* mirroredCentre)
{
    if (!mesh || !morph || !selection) return;
    TKSN_FaceloomTemplate* owner = Owner && Owner->Owner ? Owner->Owner->Owner : nullptr;
    // Goes with the folding: a mirrored transform works on the positive side, so it needs the
    // centre measured there.
    const float* origin = MirrorAxis == -1 ? centre : mirroredCentre;
    const float direction[3] = {0.0f, 0.0f, -1.0f};
    // Depends on the numeric order of the kinds; a new kind falls under the test below or not
    // according to its value.
    if (Kind >= KSN_FACELOOM_TRANSLATE && Kind <= KSN_FACELOOM_SMOOTH) {
        const double range = Length3(High, Low);
        // Values that stay within a hundredth of the range around Base are not worth applying.
        // With Low (-1, 0, 0) and High (1, 0, 0) the range is 2, and a move shorter than 0.02 is
        // skipped. Where Low equals High the test does not apply.
        if (range > 1e-30 && 0.01 * range > Length3(Current, Base)) return;
    }
    float* deltas = morph->GetPointerToExpandedArray();
    if (!deltas) return;
    // Keeps the morph and the visible positions in step. Changing only one of them would make
    // later transforms start from a shape that the morph does not describe.
    auto add = [&](int v, const float* out) {
        for (int k = 0; k < 3; ++k) {
            deltas[3 * v + k] += out[k];
            mesh->resolvedVertices[3 * v + k] += out[k];
        }
    };
    int v = 0;
    float w = 0.0f;
    switch (Kind) {
    case KSN_FACELOOM_TRANSLATE:
    case KSN_FACELOOM_BULGE:
    case KSN_FACELOOM_SCALE: {
        // The deformer is chosen by its class. The lambdas capture nothing, so they convert to the
        // plain function pointer that the hook takes.
        bool (*test)(TKSN_Tool*) =
            Kind == KSN_FACELOOM_TRANSLATE ? [](TKSN_Tool* t) { return dynamic_cast<TKSN_MoveInPlane*>(t) != nullptr; }
            : Kind == KSN_FACELOOM_BULGE   ? [](TKSN_Tool* t) { return dynamic_cast<TKSN_Bulge*>(t) != nullptr; }
                                           : [](TKSN_Tool* t) { return dynamic_cast<TKSN_Scale*>(t) != nullptr; };
        auto* deformer = dynamic_cast<TKSN_Deformer*>(Hooks.FindDeformer ? Hooks.FindDeformer(test) : nullptr);
        // Without the hook or a matching deformer the transform has no effect, and the section
        // goes on with the next one.
        if (!deformer) return;
        // Has to come before the loop, which moves the vertices one after the other while the
        // deformer is still in use.
        if (deformer->CachesNormals) {
            deformer->CacheNormalsForObject(mesh->GetOwnerObject());
            deformer->SetTempInitNormalsForObject(mesh->GetOwnerObject());
        }
        for (bool more = selection->GetFirstValue(&v, &w); more; more = selection->GetNextValue(&v, &w)) {
            if (v < 0 || v >= mesh->GetVCount()) continue;
            float out[3] = {0, 0, 0};
            deformer->DeformVertex(mesh, nullptr, v, Current, w, origin, direction, out, MirrorAxis);
            add(v, out);
        }
        deformer->CleanAllCalchedData();
        break;
    }
    case KSN_FACELOOM_ROTATE:
        for (bool more = selection->GetFirstValue(&v, &w); more; more = selection->GetNextValue(&v, &w)) {
            if (v < 0 || v >= mesh->GetVCount()) continue;
            float out[3];
            const float* n = mesh->vertexNormals ? mesh->vertexNormals + 3 * v : nullptr;
            RotatePoint(mesh->baseVertices + 3 * v, mesh->resolvedVertices + 3 * v, n, out, Current, w, origin,
                        MirrorAxis);
            add(v, out);
        }
        break;
    case KSN_FACELOOM_SMOOTH:
    case KSN_FACELOOM_ARTIFACT_REMOVAL: {
        // Touchup scales both smoothing kinds, and only the first of the three values counts: a
        // Touchup of 0.5 and a value of 0.4 smooth by 0.2.
        const float t = (owner ? owner->Touchup : 1.0f) * Current[0];
        if (t < 1e-30f || !mesh->TempMorph) return;
        const bool smooth = Kind == KSN_FACELOOM_SMOOTH;
        // Artifact removal smooths only where the morph so far creased the
        // surface against the unmorphed mesh, with a softened edge.
        std::unique_ptr<TKSN_Selection> artifacts;
        if (!smooth) {
            // A copy, because its weights are about to be reduced and the section's own selection
            // must keep its own.
            artifacts = std::make_unique<TKSN_Selection>(mesh->GetVCount(), mesh->GetID());
            artifacts->Copy(selection);
            artifacts->SetName("%s", "Artifact Map");
            artifacts->Expand();
            float* vertexNormals = nullptr;
            float* polygonNormals = nullptr;
            GetDataForSelectArtifacts(mesh, &vertexNormals, &polygonNormals);
            // Each weight is multiplied by the artifact value of its vertex, so the result stays
            // within the section's selection until it is softened.
            for (int i = 0; i < artifacts->GetVCount(); ++i)
                if (const float weight = artifacts->GetVSelect(i); weight != 0.0f)
                    artifacts->SetVSelect(i, weight * GetArtifactValue(mesh, i, vertexNormals, polygonNormals));
            // GetDataForSelectArtifacts hands both arrays over; they are freed here once the last
            // weight has been computed.
            QORfree(vertexNormals);
            QORfree(polygonNormals);
            mesh->SetCurrentSelection(artifacts.get(), true);
            mesh->BeginUsingSelection(artifacts.get());
            mesh->SoftenSelection(artifacts.get(), true, 0);
        }
        // TempMorph serves as scratch space: the smoothing is written into it and then added to
        // the deltas. It is emptied before and after so that no movement leaks into or out of this
        // transform.
        mesh->TempMorph->Clear();
        TKSN_Smooth::SmoothAllVertices(mesh, mesh->TempMorph, smooth ? selection : artifacts.get(), t, false,
                                       smooth ? 1.0f : 0.0f, !smooth);
        const float* temp = mesh->TempMorph->GetPointerToExpandedArray();
        for (int i = 0; i < mesh->GetVCount(); ++i) {
            for (int k = 0; k < 3; ++k) deltas[3 * i + k] += temp[3 * i + k];
            // Later transforms see the smoothed positions (start + every delta so
            // far); artifact removal stays out of their sight.
            if (smooth)
                for (int k = 0; k < 3; ++k) mesh->resolvedVertices[3 * i + k] += temp[3 * i + k];
        }
        mesh->TempMorph->Clear();
        // The mesh still has the local copy as its current selection, and the copy dies at the end
        // of this block. The section's selection has to take its place first.
        if (artifacts) {
            mesh->EndUsingSelection(artifacts.get());
            mesh->SetCurrentSelection(selection, true);
        }
        break;
    }
    default: break;   // the application makes no flatten deformer
    }
}

// Settles which morph receives the head, and must succeed before the sections run. Without a
// current morph the user is told and the caller has to stop.
bool TKSN_FaceloomTemplate::InitializeMorph(TKSN_Mesh* mesh)
{
    Morph = mesh ? mesh->GetCurrentMorph() : nullptr;
    if (!Morph) {
        if (App) App->WarningNoCurrentMorph(true);
        QOREvents_PushEvent(443);
        return false;
    }
    // The sections add the same movement to the morph and to the shown positions. The two agree
    // only at full strength, so any other strength is set to 1 and the user is told.
    if (std::fabs(Morph->Strength - 1.0f) > 1e-30f) {
        Morph->Strength = 1.0f;
        if (Hooks.MorphStrengthSet) Hooks.MorphStrengthSet(Morph);
        OS.WarningMessage(Lang.GetText(1076), Morph->GetName());
    }
    return true;
}

void TKSN_FaceloomTemplate::ProcessCategory(TKSN_Mesh* mesh, TKSN_FaceloomCategory* category)
{
    // The sections may make other selections current while they work; the user's own becomes
    // current again afterwards.
    TKSN_Selection* kept = mesh->GetCurrentSelectionZ();
    for (TKSN_FaceloomSection* s : category->Sections) s->Process(mesh, Morph);
    mesh->SetCurrentSelection(kept, true);
}

// Builds the whole head from the present factors: values first, then the morph, then every
// category in order. It adds to what the morph holds and does not clear it, so the caller prepares
// the morph beforehand, as PrepareMorph does.
void TKSN_FaceloomTemplate::Process(TKSN_Mesh* mesh)
{
    if (!mesh) return;
    for (TKSN_FaceloomCategory* c : Categories) c->UpdateValues();
    // Comes before the sections, as it may bring in the selections they look for.
    if (AutoLoadSelectionSetHook) AutoLoadSelectionSetHook();
    if (!InitializeMorph(mesh)) return;
    Incomplete = false;
    // The user's selection weights survive the sections' use of theirs.
    const int type = App ? int(App->selectionType) : 0;
    std::vector<float> saved;
    // Only the kind of weights in use is saved: those of vertices for type 0, of polygons for type
    // 1. For other types only the type itself is put back.
    if (type == 0)
        for (int v = 0; v < mesh->GetVCount(); ++v) saved.push_back(mesh->VertexInfo[v].Select);
    else if (type == 1)
        for (int p = 0; p < mesh->polygonCount; ++p) saved.push_back(mesh->Polygons[p].Select);
    // The sections work with vertex weights, so type 0 is in force until all of them are done.
    if (App) App->selectionType = decltype(App->selectionType)(0);
    mesh->BeginUsingMorph(Morph);
    for (TKSN_FaceloomCategory* c : Categories) ProcessCategory(mesh, c);
    if (Incomplete) OS.WarningMessage("%s", Lang.GetText(1077));
    mesh->UpdateWeldedMorph(Morph);
    Morph->OnChanged();
    if (App) App->selectionType = decltype(App->selectionType)(type);
    // The bounds check covers a saved list that no longer matches the mesh in length; only entries
    // present in both are restored.
    if (type == 0)
        for (int v = 0; v < mesh->GetVCount() && v < int(saved.size()); ++v)
            mesh->VertexInfo[v].Select = std::clamp(saved[size_t(v)], 0.0f, 1.0f);
    else if (type == 1)
        for (int p = 0; p < mesh->polygonCount && p < int(saved.size()); ++p)
            mesh->Polygons[p].Select = std::clamp(saved[size_t(p)], 0.0f, 1.0f);
    mesh->OnSelectionChanged();
}

// [SECTION] What a step changed beside the morph

namespace {

// Trees are remembered by ID and looked up again, so a recorded step can outlive its mesh. An ID
// of 0 stands for no tree.
TKSN_TreeGroup* TreeFromID(uint32_t id) { return id ? dynamic_cast<TKSN_TreeGroup*>(__GetThingyFromID(id)) : nullptr; }

// The folder at or below folder whose items hold item, or null.
TKSN_TreeGroup* FolderHolding(TKSN_TreeGroup* folder, TKSN_Thingy* item)
{
    if (!folder) return nullptr;
    if (folder->items && folder->items->Find(item) >= 0) return folder;
    for (TKSN_TreeGroup* g = folder->GetChild(); g; g = g->GetNext())
        if (TKSN_TreeGroup* found = FolderHolding(g, item)) return found;
    return nullptr;
}

// The names of the folders from the top of folder's tree down to folder; none for the top.
std::vector<std::string> PathOf(TKSN_TreeGroup* folder)
{
    std::vector<std::string> path;
    // Climbs to the top and puts each name in front. The top has no parent and is left out, so a
    // folder "Eyes" in "Faceloom" gives those two names in that order.
    for (TKSN_TreeGroup* g = folder; g && g->GetParent(); g = g->GetParent()) path.insert(path.begin(), g->GetName());
    return path;
}

// The folder the names lead to from top (the first of a name at each level), or null.
TKSN_TreeGroup* FolderAt(TKSN_TreeGroup* top, const std::vector<std::string>& path)
{
    TKSN_TreeGroup* folder = top;
    for (const std::string& name : path) {
        // Names must match exactly here, unlike in FindTopGroup. A missing level leaves folder
        // null for all remaining names, and an empty path answers top itself.
        TKSN_TreeGroup* g = folder ? folder->GetChild() : nullptr;
        while (g && name != g->GetName()) g = g->GetNext();
        folder = g;
    }
    return folder;
}

// What a tree holds: the paths of its folders and the IDs of its items.
struct TTreeContents {
    // Folders count by path, so two folders with the same path are one entry.
    std::set<std::vector<std::string>> Folders;
    std::set<uint32_t> Items;
};

void Gather(TKSN_TreeGroup* folder, TTreeContents& out)
{
    if (!folder) return;
    // The top of the tree is never made by a step, so it is not recorded.
    if (folder->GetParent()) out.Folders.insert(PathOf(folder));
    if (folder->items)
        for (TKSN_Thingy* item : *folder->items)
            if (item) out.Items.insert(item->GetID());
    for (TKSN_TreeGroup* g = folder->GetChild(); g; g = g->GetNext()) Gather(g, out);
}

TTreeContents ContentsOf(TKSN_TreeGroup* top)
{
    TTreeContents contents;
    Gather(top, contents);
    return contents;
}

// What the tree below folder holds now and before did not, in tree order,
// folders (a parent before its sub-folders) apart from items.
void NoteMade(TKSN_TreeGroup* top, TKSN_TreeGroup* folder, const TTreeContents& before,
              std::vector<TKSN_FaceloomEdits::TPlaced>& folders, std::vector<TKSN_FaceloomEdits::TPlaced>& items)
{
    if (!folder) return;
    if (folder->items)
        for (TKSN_Thingy* item : *folder->items)
            if (item && !before.Items.count(item->GetID())) {
                TKSN_FaceloomEdits::TPlaced made;
                // An ID marks the entry as an item. Folders are entered with a path and no ID, and
                // TakeOut and PutBack tell the two apart by that.
                made.ID = item->GetID();
                made.TreeID = top->GetID();
                items.push_back(std::move(made));
            }
    for (TKSN_TreeGroup* g = folder->GetChild(); g; g = g->GetNext()) {
        if (std::vector<std::string> path = PathOf(g); !before.Folders.count(path)) {
            TKSN_FaceloomEdits::TPlaced made;
            made.TreeID = top->GetID();
            made.Path = std::move(path);
            folders.push_back(std::move(made));
        }
        // Goes on into folders that were there before as well, because a new item can sit in an
        // old folder.
        NoteMade(top, g, before, folders, items);
    }
}

void CollectPresets(TKSN_TreeGroup* folder, std::vector<TKSN_SelectionUnion*>& out)
{
    if (!folder) return;
    if (folder->items)
        for (TKSN_Thingy* item : *folder->items)
            if (auto* preset = dynamic_cast<TKSN_SelectionUnion*>(item)) out.push_back(preset);
    for (TKSN_TreeGroup* g = folder->GetChild(); g; g = g->GetNext()) CollectPresets(g, out);
}

} // namespace

// Held is set only while a thing is out of its tree, and then this record is its sole owner. What
// stands in a tree has a null Held and is not deleted here.
TKSN_FaceloomEdits::~TKSN_FaceloomEdits()
{
    for (TPlaced& placed : Made) delete placed.Held;
}

uint64_t TKSN_FaceloomEdits::GetApproximateSize()
{
    // Counts only what the record holds itself; things that stand in a tree are not its memory.
    uint64_t size = 0;
    for (TPlaced& placed : Made)
        if (placed.Held) size += placed.Held->GetApproximateSize();
    return size;
}

// Removes from the trees what the step made and hands it to into, along with the place each thing
// had. This record's own list stays as it is; into becomes the one that can put everything back.
void TKSN_FaceloomEdits::TakeOut(TKSN_FaceloomEdits& into, TKSN_TreeGroup* presets)
{
    // Gathered before the first removal. The presets made by the step are on the list too and can
    // still be written to after being taken out, since into holds them.
    std::vector<TKSN_SelectionUnion*> listing;
    CollectPresets(presets, listing);
    std::vector<TPlaced> taken;
    // Newest first: the presets before the selections they list, what a folder holds before the folder.
    for (auto it = Made.rbegin(); it != Made.rend(); ++it) {
        TKSN_TreeGroup* top = TreeFromID(it->TreeID);
        if (!top || it->Held) continue;
        TPlaced out;
        out.ID = it->ID;
        out.TreeID = it->TreeID;
        if (!it->ID) {
            // A folder that holds something the step did not make stays.
            TKSN_TreeGroup* folder = FolderAt(top, it->Path);
            if (!folder || folder == top || folder->GetChild() || (folder->items && folder->items->Count() > 0))
                continue;
            out.Path = it->Path;
            out.Index = 0;
            // The index is the number of siblings in front of the folder, counted before it is
            // unlinked.
            for (TKSN_TreeGroup* g = folder->GetParent()->GetChild(); g && g != folder; g = g->GetNext()) ++out.Index;
            folder->Unlink();
            out.Held = folder;
        } else {
            // Gone since (its mesh deleted) or out already: there is nothing to take.
            TKSN_Thingy* item = dynamic_cast<TKSN_Thingy*>(__GetThingyFromID(it->ID));
            TKSN_TreeGroup* folder = item ? FolderHolding(top, item) : nullptr;
            if (!folder) continue;
            out.Path = PathOf(folder);
            out.Index = folder->items->Find(item);
            folder->items->Delete(out.Index);
            // The presets left in the tree must not go on listing a selection that is not there.
            if (dynamic_cast<TKSN_Selection*>(item))
                for (TKSN_SelectionUnion* preset : listing)
                    for (int at = preset->ItemIDs.Find(it->ID); at >= 0; at = preset->ItemIDs.Find(it->ID)) {
                        // The position is noted as it was at the moment of this removal, so the
                        // listings have to be restored in reverse order.
                        preset->ItemIDs.Delete(at);
                        out.Listings.push_back({preset->GetID(), at});
                    }
            out.Held = item;
        }
        taken.push_back(std::move(out));
    }
    // Back to the order of making, folders before their contents, which PutBack needs to find each
    // parent.
    std::reverse(taken.begin(), taken.end());
    into.Made = std::move(taken);
    into.Out = true;
}

// The reverse of TakeOut: puts every held thing back at its recorded place and notes in into what
// stands in the trees again, so that the step can be undone once more.
void TKSN_FaceloomEdits::PutBack(TKSN_FaceloomEdits& into)
{
    for (TPlaced& placed : Made) {
        // Ownership moves to a local first. What finds its place is released into the tree; what
        // does not is freed when the loop moves on.
        std::unique_ptr<TKSN_Thingy> held(std::exchange(placed.Held, nullptr));
        TKSN_TreeGroup* top = TreeFromID(placed.TreeID);
        // Its mesh is gone: nothing can hold it any more.
        if (!held || !top) continue;
        TPlaced back;
        back.ID = placed.ID;
        back.TreeID = placed.TreeID;
        back.Path = placed.Path;
        if (!placed.ID) {
            auto* folder = dynamic_cast<TKSN_TreeGroup*>(held.get());
            // The parent is the path without its last name: for "Faceloom", "Eyes" it is
            // "Faceloom". A folder directly below the top has an empty parent path, which leads to
            // the top.
            TKSN_TreeGroup* parent =
                placed.Path.empty() ? nullptr : FolderAt(top, {placed.Path.begin(), placed.Path.end() - 1});
            if (!folder || !parent) continue;
            // Made again meanwhile (the filing of the selections): the one there serves.
            if (!FolderAt(top, placed.Path)) {
                TKSN_TreeGroup* next = parent->GetChild();
                // Walks to the sibling that now has the recorded index, to link the folder in
                // front of it. When fewer siblings are left, the parent takes the folder as a
                // plain child.
                for (int i = 0; next && i < placed.Index; ++i) next = next->GetNext();
                held.release();
                if (next)
                    next->LinkPrev(folder);
                else
                    parent->LinkChild(folder);
            }
        } else {
            // The folder may have gone meanwhile; the top of the tree then takes the item.
            TKSN_TreeGroup* folder = FolderAt(top, placed.Path);
            if (!folder) folder = top;
            if (!folder->items) folder->items = std::make_unique<TKSN_ThingyList>();
            // The folder may hold fewer items than it did, so an index of 5 in a folder of 3
            // becomes 3, the end.
            folder->items->Insert(std::clamp(placed.Index, 0, folder->items->Count()), held.release());
            // Listed again in reverse order of their removal, each at its place.
            for (auto it = placed.Listings.rbegin(); it != placed.Listings.rend(); ++it) {
                auto* preset = dynamic_cast<TKSN_SelectionUnion*>(__GetThingyFromID(it->first));
                // A preset may be gone by now, or may list the selection again already; it must
                // not be listed twice.
                if (preset && preset->ItemIDs.Find(placed.ID) < 0)
                    preset->ItemIDs.Insert(std::clamp(it->second, 0, preset->ItemIDs.Count()), placed.ID);
            }
        }
        // Entered without Held, since the tree owns the thing again. A folder that was found made
        // anew is entered too, so the next undo can remove it.
        into.Made.push_back(std::move(back));
    }
    into.Out = false;
}

// [SECTION] The tool

TKSN_Faceloom::TKSN_Faceloom() : Template(std::make_unique<TKSN_FaceloomTemplate>())
{
    SetName("%s", Lang.GetText(1434));
    SetHint("%s", Lang.GetText(1435));
    // Read once, with the tool. If the file cannot be opened the template stays empty, and the
    // panel shows no category buttons.
    Template->LoadTemplate(QORFormat("%sData%cfs01.dat", OS.MainPath.c_str(), '/').c_str());
    IconName = "MoreTools";
    RebuildParametersWithPanel = false;
    Flags &= ~uint32_t(0x1 | 0x10 | 0x20 | 0x200 | 0x100000);
}

TKSN_Faceloom::~TKSN_Faceloom() = default;

void TKSN_Faceloom::UpdateParameters()
{
    // This slider belongs to the tool, and RunCommand copies it into the template. The next two
    // write into the template directly, so the template object must not be replaced while the
    // panel points into it.
    AddPercentParameter(Lang.GetText(1436), Lang.GetText(1437), &Symmetry, 0.0f, 1.0f);
    AddPercentParameter(Lang.GetText(1438), Lang.GetText(1439), &Template->Strength, 0.0f, Template->SliderMaximum);
    AddPercentParameter(Lang.GetText(1440), Lang.GetText(1441), &Template->Touchup, 0.0f, Template->SliderMaximum);
    AddButtonParameter(Lang.GetText(1442), Lang.GetText(1442), CommandCB, kUpdate);
    AddButtonParameter(Lang.GetText(1444), Lang.GetText(1445), CommandCB, kReset);
    AddParameterSeparator("", "");
    AddButtonParameter(Lang.GetText(1446), Lang.GetText(1447), CommandCB, kRandomHead);
    for (int i = 0; i < Template->Categories.Count(); ++i) {
        TKSN_FaceloomCategory* c = Template->Categories[i];
        if (c->Hidden) continue;
        // The command is the index in the template, not the position on the panel: with category 1
        // hidden, the two remaining buttons of three send 0 and 2.
        AddButtonParameter(c->GetName(), QORFormat(Lang.GetText(1449), c->GetName()).c_str(), CommandCB, i);
    }
    AddParameterSeparator("", "");
    AddButtonParameter(Lang.GetText(1450), Lang.GetText(1451), CommandCB, kOpenSelectionSet);
    AddButtonParameter(Lang.GetText(1452), Lang.GetText(1453), CommandCB, kCreateSelections);
    QOREvents_PushEvent(431);
}

// Switches the head's own morph off when the tool is left, by setting its strength to 0. The shape
// itself stays in the morph.
void TKSN_Faceloom::OnDeactivate(TKSN_Mesh* mesh)
{
    if (!Template || !mesh) return;
    TKSN_TreeGroup* group = FindTopGroup(mesh->MorphTree, "Faceloom");
    auto* morph = dynamic_cast<TKSN_Morph*>(FindInGroup(group, "FaceloomMorph"));
    // Silent already: leaving changes nothing and records nothing.
    if (!morph || morph->Strength == 0.0f) return;
    // A step of its own, so that Undo gives the head its strength back.
    auto* edits = new TKSN_FaceloomEdits;
    // The strength is noted and recorded before it is changed, or Undo would bring back the 0.
    edits->MorphID = morph->GetID();
    edits->Strength = morph->Strength;
    RecordEdits(QORFormat(Lang.GetText(1124), morph->GetName()).c_str(), edits);
    morph->Strength = 0.0f;
    // The Manager's row hands its strength back to the morph at the next edit.
    if (Hooks.MorphStrengthSet) Hooks.MorphStrengthSet(morph);
    OS.PrintMessage(Lang.GetText(1124), morph->GetName());
    if (Hooks.OnShapeChanged) Hooks.OnShapeChanged(mesh->GetOwnerObject());
}

// Takes ownership of edits. They pass to the undo list only if the hook accepts them and are freed
// otherwise.
void TKSN_Faceloom::RecordEdits(const char* name, TKSN_FaceloomEdits* edits)
{
    std::unique_ptr<TKSN_FaceloomEdits> owned(edits);
    // The header carries the step's name for Undo and Redo to print, and ends what could be redone.
    if (const TKSN_ToolProjectHooks& project = KSN_GetToolProjectHooks(); project.SetupCurrentUndo)
        project.SetupCurrentUndo(nullptr, kUndoHeader, 1, name, false);
    if (Hooks.AddToolUndoNode && Hooks.AddToolUndoNode(this, owned.get())) owned.release();
}

// Carries out a recorded step in whichever direction it is due and answers the record of the
// opposite one. Undo and redo both come through here, each receiving what the other returned.
TKSN_FaceloomEdits* TKSN_Faceloom::SwapEdits(TKSN_FaceloomEdits* edits)
{
    auto* inverse = new TKSN_FaceloomEdits;
    if (edits->Out)
        edits->PutBack(*inverse);
    else
        edits->TakeOut(*inverse, Hooks.SelectionPresetTree ? Hooks.SelectionPresetTree() : nullptr);
    // The Manager lists the presets afresh.
    if (!edits->Made.empty()) QOREvents_PushEvent(440);
    // A record without a MorphID has no strength to swap. Leaving the tool at strength 1 records
    // 1; Undo sets it back and returns a record with 0, which Redo then applies.
    if (auto* morph = edits->MorphID ? dynamic_cast<TKSN_Morph*>(__GetThingyFromID(edits->MorphID)) : nullptr) {
        inverse->MorphID = edits->MorphID;
        inverse->Strength = std::exchange(morph->Strength, edits->Strength);
        if (Hooks.MorphStrengthSet) Hooks.MorphStrengthSet(morph);
        auto* mesh = dynamic_cast<TKSN_Mesh*>(__GetThingyFromID(morph->GetOwnerID()));
        if (mesh && Hooks.OnShapeChanged) Hooks.OnShapeChanged(mesh->GetOwnerObject());
    }
    return inverse;
}

void TKSN_Faceloom::CreateEmptySelections(TKSN_Mesh* mesh)
{
    TKSN_TreeGroup* presets = Hooks.SelectionPresetTree ? Hooks.SelectionPresetTree() : nullptr;
    // Both trees are noted before anything is made, because the step is found by comparison. The
    // preset tree may be missing, which gives empty contents.
    const TTreeContents selections = ContentsOf(mesh->SelectionTree), listed = ContentsOf(presets);
    Template->GenerateSelections(mesh);
    // Every preset was there: nothing changed, and nothing is recorded.
    if (ContentsOf(mesh->SelectionTree).Items.size() == selections.Items.size()) return;
    // The presets the Manager lists them under are founded now, as its next
    // refresh would, so that the step holds them too.
    if (Hooks.FileSelectionsAsShown) Hooks.FileSelectionsAsShown();
    auto edits = std::make_unique<TKSN_FaceloomEdits>();
    // The comparison runs after the filing, so the paths recorded are those where the selections
    // finally stand.
    std::vector<TKSN_FaceloomEdits::TPlaced> folders, items;
    NoteMade(mesh->SelectionTree, mesh->SelectionTree, selections, folders, items);
    if (presets) NoteMade(presets, presets, listed, folders, items);
    // Folders before items, and the mesh's tree before the presets. PutBack goes through the list
    // forwards and finds its folders ready; TakeOut goes backwards and empties them first.
    edits->Made = std::move(folders);
    for (TKSN_FaceloomEdits::TPlaced& item : items) edits->Made.push_back(std::move(item));
    RecordEdits(Lang.GetText(1452), edits.release());
}

// The undo list hands back what this tool stored: edits for selections and strengths, or a
// settings list for a head. Anything else gives null.
TKSN_StringList* TKSN_Faceloom::SwapSettings(TKSN_Thingy* saved)
{
    if (auto* edits = dynamic_cast<TKSN_FaceloomEdits*>(saved)) return SwapEdits(edits);
    auto* list = dynamic_cast<TKSN_StringList*>(saved);
    if (!list || !Template) return nullptr;
    auto* present = new TKSN_StringList;
    // The present state has to be read before the saved one overwrites it, since it becomes the
    // other direction of the step.
    Template->GetSettings(present);
    Template->SetSettings(list);
    return present;
}

// Opens the undo step and adds the template's settings to it, so call it before the morph or the
// factors change. It takes ownership of settings and frees them if no undo node accepts them; with
// null it reads the present ones itself.
void TKSN_Faceloom::RecordUndo(const char* name, bool currentObjectOnly, TKSN_StringList* settings)
{
    if (Hooks.BeforeDeform) Hooks.BeforeDeform(name, currentObjectOnly);
    if (!settings) {
        settings = new TKSN_StringList;
        Template->GetSettings(settings);
    }
    if (!Hooks.AddToolUndoNode || !Hooks.AddToolUndoNode(this, settings)) delete settings;
}

TKSN_Morph* TKSN_Faceloom::MorphTarget(TKSN_Mesh* mesh)
{
    // Where the hook is set its answer alone decides, even if it is null; the current morph is
    // only asked without it.
    return Hooks.MorphTarget ? Hooks.MorphTarget(mesh) : mesh->GetCurrentMorph();
}

bool TKSN_Faceloom::FindsMorphTarget(TKSN_Mesh* mesh)
{
    // Asked before the step opens: a head with nowhere to go is no step and
    // leaves the redo list alone (after the current union was deleted, say).
    if (MorphTarget(mesh)) return true;
    if (App) App->WarningNoCurrentMorph(true);
    QOREvents_PushEvent(443);
    return false;
}

// Empties the morph and rebuilds the shape without the previous head, so the sections measure from
// the clean mesh. The normals come last because they depend on the resolved positions.
void TKSN_Faceloom::PrepareMorph(TKSN_Object* object, TKSN_Mesh* mesh)
{
    Template->Morph = mesh->GetCurrentMorph();
    if (Template->Morph) Template->Morph->Clear();
    object->ResolveVertices(true);
    mesh->RecalculateNormals(false);
}

// Runs one button. The answer is true when the command was carried through, and false when there
// was nothing to do, no target for the head or a cancelled dialog; the closing event is then not
// sent.
bool TKSN_Faceloom::RunCommand(int command)
{
    TKSN_Object* object = Hooks.GetCurrentObject ? Hooks.GetCurrentObject() : nullptr;
    TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    if (!mesh || !Template) return false;
    // The template works with its own copy, so the slider takes effect here.
    Template->Symmetry = Symmetry;
    // The presets are looked up in the folders the user sees them in, so a
    // head comes out the same before and after the project is saved.
    const bool findsPresets = command != kReset && command != kOpenSelectionSet;
    if (findsPresets && Hooks.FileSelectionsAsShown) Hooks.FileSelectionsAsShown();
    switch (command) {
    case kUpdate:
        // Update clears the morph, so it is an undo step like the others:
        // another tool's edit in the same morph must come back.
        if (!FindsMorphTarget(mesh)) return false;
        RecordUndo(Lang.GetText(818), true);
        PrepareMorph(object, mesh);
        Template->Process(mesh);
        break;
    case kReset: {
        // ResetValues has to run first to tell whether there is a step at all, so the old settings
        // are kept aside and handed to RecordUndo afterwards.
        auto before = std::make_unique<TKSN_StringList>();
        Template->GetSettings(before.get());
        const bool clears = MorphTarget(mesh) != nullptr;
        const bool moved = Template->ResetValues();
        // Without a morph to clear, Reset only moves the values back: when
        // they are there already it changes nothing and is no step.
        if (!clears && !moved) return false;
        RecordUndo(Lang.GetText(817), true, before.release());
        Template->Morph = mesh->GetCurrentMorph();
        if (Template->Morph) Template->Morph->Clear();
        break;
    }
    case kCreateSelections:
        CreateEmptySelections(mesh);
        QOREvents_PushEvent(440);
        break;
    case kOpenSelectionSet: {
        char path[4096] = "";
        std::string folder = QORFormat("%sSelection Sets%c", OS.MainPath.c_str(), '/');
        // The dialog is given a buffer of its own with a closing zero, not the string's constant
        // text.
        std::vector<char> folderBuffer(folder.begin(), folder.end());
        folderBuffer.push_back('\0');
        if (!OS.ExecuteOpenFileDialog(path, folderBuffer.data(), "Faceloom Character Setup", "SelSet", "", false))
            return false;
        OS.PrintMessage(Lang.GetText(1094), path);
        if (ImportSelectionSetHook) ImportSelectionSetHook(path);
        QOREvents_PushEvent(432);
        break;
    }
    default: {
        const bool whole = command == kRandomHead;
        // Every other command must be the index of a category; an unknown code ends here before
        // anything is changed.
        if (!whole && (command < 0 || command >= Template->Categories.Count())) return false;
        // A draw may create the morph it needs. Update does not and stops when there is none.
        if (Hooks.CreateCurrentMorphForMeshIfNecessary) Hooks.CreateCurrentMorphForMeshIfNecessary(mesh);
        if (!FindsMorphTarget(mesh)) return false;
        RecordUndo(Lang.GetText(818), !whole);
        PrepareMorph(object, mesh);
        // A single category draws new factors for itself alone. Process still applies all
        // categories, and the others come out as before from the factors they kept.
        if (whole)
            for (TKSN_FaceloomCategory* c : Template->Categories) c->GenerateRandomValues();
        else
            Template->Categories[command]->GenerateRandomValues();
        Template->Process(mesh);
        break;
    }
    }
    QOREvents_PushEvent(7);
    return true;
}

// One callback serves all buttons of the panel. The event leads to the tool and to the parameter
// that was pressed, and the parameter's command says which button it was.
bool TKSN_Faceloom::CommandCB(TQOREvent* event)
{
    TKSN_Parameter* parameter = nullptr;
    auto* tool = KSN_GetListParameterTool<TKSN_Faceloom>(event, &parameter);
    if (!tool || !parameter) return false;
    return tool->RunCommand(parameter->Command);
}
