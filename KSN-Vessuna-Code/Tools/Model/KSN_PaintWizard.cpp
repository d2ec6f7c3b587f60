// The Paint Setup Wizard (see KSN_PaintWizard.h). Drawing lives in
// KSN_PaintWizard_Draw.cpp.
//
// Index: [SECTION] Panel · Commands · One object · Colour grid · Texture-vertex smoothing
#include "KSN_PaintWizard.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "KSN_Application.h"
#include "KSN_AutoUV.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Parameter.h"
#include "KSN_ToolList.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"
#include "QORMemory.h"

namespace {

// Makes a set of plainly filled maps for one object at a time and binds them to the channels of
// its chosen materials. CommandCB picks the objects, or restores a stored description, then sets
// Mesh and Repeat and calls PerformWizardry. That reads the choice of materials from MappingMark,
// creates each wanted map once and binds it to every marked material. ObjectsSetUp carries the
// result back for the closing message. Project services come through Hooks, where unset entries
// are skipped. The texture-vertex smoothing at the end uses none of the wizard's state.
TKSN_PaintWizardProjectHooks Hooks;

constexpr int kWizardText = 910;             // "Paint Setup Wizard"
constexpr int kToolHintText = 911;
constexpr int kAssigningText = 819;          // "Assigning map to channel"
constexpr int kNoObjectText = 1260;
constexpr int kNoneSetUpText = 1261;
constexpr int kCompleteText = 930;           // "\"Paint Setup Wizard\" complete"
constexpr int kQuickRendererText = 1656;
constexpr int kAutoUVText = 1228;            // "Auto-UV map"
constexpr int kCommandAllViewportsChanged = 299;
constexpr int kCommandMapsInterface = 434;
// The test is a strict greater-than: a polygon with weight 0.3 counts, one with 0.25 does not.
constexpr float kSelectedForMaps = 0.299f;   // a polygon counts toward its material without auto-UV

// One kind of map the wizard makes: its name, channel, fill and the order of
// its steps (which the history of the tool fixed; the results are equal).
enum class TFill { White, Grey, Black };
// PerformWizardry keeps pointers to these constants and tells the transparency kind by its
// address, so each kind must stay a single object and not be copied into the list.
struct TMapKind {
    const char* Name;
    const char* Channel;
    TFill Fill;
    bool TheMapItself;   // the colour map clears the map; the others its first layer
};
constexpr TMapKind kColour{"Color.PNG", "Color", TFill::White, true};
constexpr TMapKind kBump{"Bump.PNG", "Bump", TFill::Grey, false};
constexpr TMapKind kTransparency{"Transparency.PNG", "Transparency", TFill::White, false};
constexpr TMapKind kDisplacement{"Displacement.PNG", "Displacement", TFill::Grey, false};
constexpr TMapKind kSpecular{"Specular.PNG", "Specular", TFill::Black, false};
constexpr TMapKind kAmbient{"Ambient.PNG", "Ambient", TFill::Black, false};

// Falls back to the map itself when it has no first layer, so callers get something to fill
// without testing for null.
TQORMaterialMapSource* LayerOf(TQORMaterialMapSource* map)
{
    TQORMaterialMapSource* layer = map->GetFirstLayerMap(true);
    return layer ? layer : map;
}

// The mask holds one byte per pixel; a map without a mask is left as it is.
void MaskOpaque(TQORMaterialMapSource* map)
{
    if (unsigned char* mask = map->GetAlphaMaskPixels())
        std::memset(mask, 255, size_t(map->GetWidth()) * size_t(map->GetHeight()));
}

// A new map of the kind (with its creation undo), or null without a project.
TQORMaterialMapSource* CreateMap(const TMapKind& kind, int width, int height, bool grid, bool repeat)
{
    if (!Hooks.CreateMapSource) return nullptr;
    TQORMaterialMapSource* map = Hooks.CreateMapSource();
    if (!map) return nullptr;
    if (Hooks.SetupUndoForMapCreation) Hooks.SetupUndoForMapCreation(map, repeat);
    OS.DoProgress();
    // Three components per pixel match the 3-byte step with which KSN_FillColorGrid walks the
    // buffer.
    map->SetDimensions(width, height, 3);
    char name[1024];
    // The plain name goes in first, so the map is still named when the unique-name hook is unset.
    // The hook gets no buffer size: it must keep within these 1024 bytes.
    std::snprintf(name, sizeof name, "%s", kind.Name);
    if (Hooks.GetUniqueMapName) Hooks.GetUniqueMapName(kind.Name, name);
    map->SetName("%s", name);
    // White is the starting value; the two tests below replace it for grey (0.5) and black (0).
    float colour[3] = {1.0f, 1.0f, 1.0f};
    if (kind.Fill == TFill::Grey) colour[0] = colour[1] = colour[2] = 0.5f;
    if (kind.Fill == TFill::Black) colour[0] = colour[1] = colour[2] = 0.0f;
    map->SetDefaultColor(colour);
    TQORMaterialMapSource* layer = LayerOf(map);
    if (kind.TheMapItself) {
        map->ClearToColor(colour);
        // Reached by the colour kind alone, so the grid option has no effect on the other maps.
        // The grid overwrites the plain fill.
        if (grid) {
            MaskOpaque(layer);
            if (unsigned char* pixels = layer->GetPixels())
                KSN_FillColorGrid(pixels, layer->GetWidth(), layer->GetHeight());
        }
    } else {
        MaskOpaque(layer);
        layer->ClearToColor(colour);
    }
    // Comes after the last pixel write, because the grid and the mask are written straight into
    // the buffers.
    map->OnWholeMapChanged();
    return map;
}

// The object's polygons leave something to set up: one that is neither
// hidden nor locked.
bool HasWorkablePolygon(TKSN_Mesh* mesh)
{
    // The two counts rule out empty and fully hidden meshes first; the loop then stops at the
    // first polygon that can be worked on.
    if (mesh->GetPCount() <= 0 || mesh->GetVisiblePolygonCount() <= 0) return false;
    for (int p = 0; p < mesh->GetPCount(); ++p)
        if (!mesh->IsPolyLockedOrHidden(p)) return true;
    return false;
}

// Without texture vertices the brush finds no place on any map, so maps
// bound to the object could never be painted.
bool HasUVMapping(TKSN_Mesh* mesh) { return mesh->GetTVCount() > 0 && mesh->tVertices; }

// The objects a run without "Auto-UV map" left alone for want of a mapping,
// named in one warning that says how to give them one.
void WarnUnmapped(const std::vector<TKSN_Object*>& objects)
{
    if (objects.empty()) return;
    std::string names;
    // Objects A and B give "A", "B": the comma is added only once the string has something in it.
    for (TKSN_Object* object : objects) names += (names.empty() ? "\"" : ", \"") + std::string(object->GetName()) + "\"";
    const bool one = objects.size() == 1;
    OS.WarningMessage("%s %s %s not have a UV mapping, so no maps were assigned to %s. Turn on \"%s\" to give %s "
                      "one.",
                      one ? "The object" : "The objects", names.c_str(), one ? "does" : "do", one ? "it" : "them",
                      Lang.GetText(kAutoUVText), one ? "it" : "them");
}

// The materials of the mesh in list order, up to the first entry that is not one.
template <class F>
void ForEachMaterial(TKSN_Mesh* mesh, F f)
{
    // A repeated material raises an exception when it is met, after f has already run on the
    // entries before it.
    std::unordered_set<TQORMaterial*> seen;
    for (int m = 0; m < mesh->GetMaterialCount(); ++m) {
        TQORMaterial* material = mesh->GetMaterial(m);
        if (!material) break;
        if (!seen.insert(material).second)
            QORThrowException("Infinite list traversal detected %s,%s,%s", "TQORMaterial *", "Mat",
                              "InputMesh->Materials");
        f(material);
    }
}

} // namespace

// The table is copied whole, so a later call replaces every hook, including those it leaves null.
void KSN_SetPaintWizardProjectHooks(const TKSN_PaintWizardProjectHooks& hooks) { Hooks = hooks; }

// ============================================================================
// [SECTION] Panel
// ============================================================================

TKSN_PaintWizardParameterDescription::TKSN_PaintWizardParameterDescription() { SetName("%s", Lang.GetText(kWizardText)); }

TKSN_PaintWizard::TKSN_PaintWizard()
{
    Describe("Paint Wizard", "PaintWizard");
    SetName("%s", Lang.GetText(kWizardText));
    SetHint("%s", Lang.GetText(kToolHintText));
    Width = Height = QORDefaultTextureSize;
}

void TKSN_PaintWizard::UpdateParameters()
{
    TKSN_Modeler::UpdateParameters();
    // Only the caption comes from the application; without one the raw channel name is shown.
    // Binding uses the names in the TMapKind constants, so captions may change freely.
    auto label = [](const char* channel) {
        return App ? App->GetTruncatedDisplayNameForChannel(channel) : channel;
    };
    AddParameterSeparator(Lang.GetText(1044), "");
    AddBoolParameterTriplet("", "", label("Color"), Lang.GetText(919), &ColorMap, label("Bump"), Lang.GetText(921),
                            &BumpMap, label("Transparency"), Lang.GetText(923), &TransparencyMap);
    AddBoolParameterTriplet("", "", label("Displacement"), Lang.GetText(925), &DisplacementMap, label("Ambient"),
                            Lang.GetText(929), &AmbientMap, label("Specular"), Lang.GetText(927), &SpecularMap);
    AddIntParameterPair("", "", Lang.GetText(913), Lang.GetText(914), &Width, 2, 20000, Lang.GetText(915),
                        Lang.GetText(916), &Height, 2, 20000);
    AddParameterSeparator(Lang.GetText(1227), "");
    AddBoolParameter(Lang.GetText(1228), Lang.GetText(1229), &AutoUV);
    AddPercentParameter(Lang.GetText(803), Lang.GetText(804), &QualityForUVMap, 0.0f, 1.0f);
    AddPercentParameter(Lang.GetText(805), Lang.GetText(806), &SelectionMagnifierForUVMap, 0.1f, 10.0f);
    AddParameterSeparator(Lang.GetText(1230), "");
    AddBoolParameter(Lang.GetText(1231), Lang.GetText(1232), &ClearExisting);
    AddBoolParameter(Lang.GetText(1233), Lang.GetText(1234), &Grid);
    AddBoolParameter(Lang.GetText(1235), Lang.GetText(1236), &DisplayUV);
    AddParameterSeparator("", "");
    // Unlike the weld and merge buttons, this one carries its callback, so the click arrives in
    // CommandCB with command 1.
    AddButtonParameter(Lang.GetText(908), Lang.GetText(909), CommandCB, KSN_MODEL_COMMAND_RUN);
}

bool TKSN_PaintWizard::DoCallOnDraw(TKSN_Viewport* viewport)
{
    // The base's rule is not consulted: drawing depends on the option and the current viewport,
    // pressed or not.
    return DisplayUV && viewport && viewport == KSN_ModelCurrentViewport();
}

void TKSN_PaintWizard::CopyOptionsTo(TKSN_PaintWizardParameterDescription& d) const
{
    // Keep this list and the one in CopyOptionsFrom alike: an option missing from either would not
    // be carried into a rerun.
    d.AutoUV = AutoUV;
    d.ClearExisting = ClearExisting;
    d.ColorMap = ColorMap;
    d.BumpMap = BumpMap;
    d.TransparencyMap = TransparencyMap;
    d.DisplacementMap = DisplacementMap;
    d.SpecularMap = SpecularMap;
    d.AmbientMap = AmbientMap;
    d.Grid = Grid;
    d.Width = Width;
    d.Height = Height;
}

void TKSN_PaintWizard::CopyOptionsFrom(const TKSN_PaintWizardParameterDescription& d)
{
    // These are the fields the panel edits, so a rerun also changes the settings the user sees.
    AutoUV = d.AutoUV;
    ClearExisting = d.ClearExisting;
    ColorMap = d.ColorMap;
    BumpMap = d.BumpMap;
    TransparencyMap = d.TransparencyMap;
    DisplacementMap = d.DisplacementMap;
    SpecularMap = d.SpecularMap;
    AmbientMap = d.AmbientMap;
    Grid = d.Grid;
    Width = d.Width;
    Height = d.Height;
}

// ============================================================================
// [SECTION] Commands
// ============================================================================

bool TKSN_PaintWizard::CommandCB(TQOREvent* event)
{
    // False is returned only for a missing event or, on a run, a missing tool. A rerun that finds
    // nothing to do and an unknown command both answer true.
    if (!event) return false;
    if (event->GetCommand() == KSN_MODEL_COMMAND_RUN) {
        auto* tool = KSN_GetListParameterTool<TKSN_PaintWizard>(event);
        if (!tool) return false;
        // A rerun leaves Repeat set, and ObjectsSetUp still holds the last count; both must be
        // cleared before the loop.
        tool->Repeat = false;
        tool->ObjectsSetUp = 0;
        int processed = 0;
        std::vector<TKSN_Object*> unmapped;
        // Only objects the project lets tools change: a refused or
        // "COMPLETELY_LOCKED" object keeps its UVs and bindings.
        std::vector<TKSN_Object*> objects;
        const TKSN_ToolProjectHooks& tools = KSN_GetToolProjectHooks();
        // With the hook unset the list stays empty, and the run ends in the "no object" warning.
        if (tools.GetObjects) tools.GetObjects(objects);
        std::unordered_set<TKSN_Object*> seen;
        for (TKSN_Object* object : objects) {
            if (!seen.insert(object).second)
                QORThrowException("Infinite list traversal detected %s,%s,%s", "TKSN_ObjectPtr", "Object",
                                  "PARSE_OBJECT_LIST");
            TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
            if (!mesh) continue;
            OS.DoProgress();
            if (tools.CanAffectObject && !tools.CanAffectObject(object)) continue;
            if (object->GetCustomBooleanProperty("COMPLETELY_LOCKED")) continue;
            // Selected vertices are not asked for here, unlike in KSN_GetAffectedModelObjects:
            // what the selection means for each material is settled in PerformWizardry.
            if (!HasWorkablePolygon(mesh)) continue;
            if (!tool->AutoUV && !HasUVMapping(mesh)) {
                unmapped.push_back(object);
                continue;
            }
            tool->Mesh = mesh;
            tool->PerformWizardry();
            // Counts objects tried, while ObjectsSetUp counts those with a marked material. Three
            // tried and one set up still gives the "complete" message; three tried and none set up
            // gives the warning.
            ++processed;
        }
        OS.NotInProgress();
        WarnUnmapped(unmapped);
        if (processed == 0) {
            // When unmapped objects were the only candidates, WarnUnmapped has already told the
            // user why, so a second warning is held back.
            if (unmapped.empty()) OS.WarningMessageNoRepeat("%s", Lang.GetText(kNoObjectText));
        } else if (tool->ObjectsSetUp == 0) {
            OS.WarningMessage("%s", Lang.GetText(kNoneSetUpText));
        } else {
            OS.PrintMessage("%s", Lang.GetText(kCompleteText));
            const TKSN_ModelProjectHooks& model = KSN_GetModelProjectHooks();
            // The shape and interface refreshes wait until after the loop, so they run once per
            // command and not once per object.
            if (model.OnShapeChanged) model.OnShapeChanged(true, true);
            if (Hooks.OnMapTopologyChanged) Hooks.OnMapTopologyChanged();
            QOREvents_PushEvent(kCommandAllViewportsChanged);
            QOREvents_PushEvent(kCommandMapsInterface);
        }
        return true;
    }

    if (event->GetCommand() == KSN_MODEL_COMMAND_RERUN) {
        auto* description = KSN_GetModelDescription<TKSN_PaintWizardParameterDescription>(event);
        // The description stays with its owner and is only read here; if it cannot be found,
        // nothing is changed.
        if (!description || !App || !App->paintTools) return true;
        TKSN_PaintWizard* tool = nullptr;
        std::unordered_set<TKSN_Tool*> seen;
        // This tool is looked up in the paint tools, so KSN_FindModeler, which walks the modelling
        // tools, would not serve.
        for (TKSN_Tool* candidate : *App->paintTools) {
            if (candidate && !seen.insert(candidate).second)
                QORThrowException("Infinite list traversal detected %s,%s,%s", "TKSN_ToolPtr", "Tool",
                                  "App->PaintBrushes");
            // The cast result is assigned on each pass, so after the loop tool is null unless the
            // break was taken.
            if ((tool = dynamic_cast<TKSN_PaintWizard*>(candidate))) break;
        }
        if (!tool) return true;
        tool->CopyOptionsFrom(*description);
        tool->Repeat = true;
        // The description names its mesh by ID, and the lookup may give null; the rerun then stops
        // before any undo node is recorded.
        tool->Mesh = dynamic_cast<TKSN_Mesh*>(__GetThingyFromID(description->meshID));
        if (!tool->Mesh) return true;
        KSN_RestoreModelSelectionMode(*description);
        tool->ObjectsSetUp = 0;
        tool->PerformWizardry();
        QOREvents_PushEvent(kCommandAllViewportsChanged);
        QOREvents_PushEvent(kCommandMapsInterface);
        return true;
    }
    return true;
}

// ============================================================================
// [SECTION] One object
// ============================================================================

void TKSN_PaintWizard::PerformWizardry()
{
    TKSN_Mesh* mesh = Mesh;
    TKSN_Object* object = mesh ? mesh->OwnerObject : nullptr;
    // CommandCB filters unmapped objects on a run, but a rerun comes here directly, so the test is
    // needed again.
    if (!mesh || (!AutoUV && !HasUVMapping(mesh))) return;
    const char* title = Lang.GetText(kWizardText);
    if (Hooks.SetSpecialDisplayMode) Hooks.SetSpecialDisplayMode(0);
    // Whether the object is set up is known only once its materials are
    // decided, after the mapping has recorded its snapshot: the nodes keep the
    // redo list until then, and an object left unchanged takes them back.
    const int recorded = Hooks.CountStepUndoNodes ? Hooks.CountStepUndoNodes() : 0;
    if (Hooks.SetupMainUndoMessage) Hooks.SetupMainUndoMessage(title, true);
    // Must precede every SetMapID below, since the node is there to bring back the bindings as
    // they were before.
    if (Hooks.SetupUndoForMapAssignments) Hooks.SetupUndoForMapAssignments(object, Lang.GetText(kAssigningText), true);

    bool droppedLevels = false;
    if (AutoUV) {
        // The requested map size stands in as the minimum for the mapping and is put back
        // afterwards. A return added between here and the restoring lines would leave the borrowed
        // values in place.
        const int savedWidth = MinimumWidthForAutoUVMap, savedHeight = MinimumHeightForAutoUVMap;
        MinimumWidthForAutoUVMap = Width;
        MinimumHeightForAutoUVMap = Height;
        auto description = std::make_unique<TKSN_PaintWizardParameterDescription>();
        // The options must be copied before the description is moved into the undo call, which
        // takes ownership. The payload that comes back is null when undo is off.
        CopyOptionsTo(*description);
        TKSN_Undo_Node_Model* payload = KSN_SetupModelUndo(mesh, title, true, std::move(description), CommandCB);
        TestAutoUVMap(mesh, payload);
        // Tested after the mapping; dropping the levels is a change in itself, which is why
        // droppedLevels keeps the undo nodes even when no material is marked.
        if (mesh->GetSubD_MaxLevel()) {
            mesh->DestroyAllSubDs();
            droppedLevels = true;
            OS.PrintMessage("%s", Lang.GetText(kQuickRendererText));
        }
        MinimumWidthForAutoUVMap = savedWidth;
        MinimumHeightForAutoUVMap = savedHeight;
    } else {
        // States per material: 0 untouched, 1 selected so far, 2 disqualified.
        // A polygon without a valid material index decides nothing.
        const int materials = mesh->GetMaterialCount();
        std::vector<uint8_t> state(size_t(std::max(materials, 0)), 0);
        for (int p = 0; p < mesh->GetPCount(); ++p) {
            const int m = mesh->Polygons[p].Material;
            if (m < 0 || m >= materials) continue;
            uint8_t& s = state[size_t(m)];
            // One locked or hidden polygon rules its material out for good: no later branch leads
            // back from state 2.
            if (mesh->IsPolyLockedOrHidden(p))
                s = 2;
            else if (mesh->GetResolvedPSelect(p) > kSelectedForMaps)
                s = s == 0 ? 1 : s;
            else if (s == 1)
                s = 2;
        }
        int m = 0;
        // The running index works because materials are visited in list order from 0, the same
        // numbering polygons use. Each visited material is written, so marks from an earlier run
        // are cleared too.
        ForEachMaterial(mesh, [&](TQORMaterial* material) { material->MappingMark = state[size_t(m++)] == 1; });
    }

    // Both ways of choosing meet here: from this point on only MappingMark counts, whether it was
    // left by the mapping or set from the polygons.
    int marked = 0;
    ForEachMaterial(mesh, [&](TQORMaterial* material) { marked += material->MappingMark; });
    // Kept for an unchanged object, the nodes would spend an Undo on nothing
    // visible, or restore the snapshot of its mesh and so drop levels built
    // on it since. They stay when the mapping dropped its levels: the Undo
    // builds them again.
    if (marked == 0 && !droppedLevels) {
        // The count taken before the first node tells the hook where this object's nodes begin, so
        // those of objects set up earlier in the same command stay.
        if (Hooks.DiscardStepUndoNodes) Hooks.DiscardStepUndoNodes(recorded);
        return;
    }
    // Like every kept change, the step ends what could be redone.
    if (Hooks.EmptyRedoStack) Hooks.EmptyRedoStack();
    // With no mark, this is reached only when levels were dropped: the undo step stays, but no map
    // is made and the object does not count as set up.
    if (marked == 0) return;
    ++ObjectsSetUp;

    struct TMade {
        const TMapKind* Kind;
        TQORMaterialMapSource* Map;
    };
    std::vector<TMade> made;
    // An entry is added even when the option is off or creation fails, with a null map. Positions
    // therefore stay fixed, and made[2] below is the transparency map in every case.
    auto make = [&](bool on, const TMapKind& kind) {
        made.push_back({&kind, on ? CreateMap(kind, Width, Height, Grid, Repeat) : nullptr});
    };
    make(ColorMap, kColour);
    make(BumpMap, kBump);
    make(TransparencyMap, kTransparency);
    make(DisplacementMap, kDisplacement);
    make(SpecularMap, kSpecular);
    make(AmbientMap, kAmbient);

    // The map-assignment node restores the channels' maps, not their
    // strengths: without this node Undo would keep the transparency at 100.
    if (made[2].Map && Hooks.SetupUndoForMaterialStates)
        Hooks.SetupUndoForMaterialStates(mesh->OwnerObject, Lang.GetText(kAssigningText));
    // All marked materials of the object share the same new maps; nothing is created per material.
    ForEachMaterial(mesh, [&](TQORMaterial* material) {
        if (!material->MappingMark) return;
        // Clears every channel of the material, also those that get no new map. It must run before
        // the binding below, or it would wipe the new IDs.
        if (ClearExisting) {
            std::unordered_set<TQORMaterialChannel*> seen;
            for (TQORMaterialChannel* channel : material->ArbChannels) {
                if (channel && !seen.insert(channel).second)
                    QORThrowException("Infinite list traversal detected %s,%s,%s", "TQORMaterialChannel *",
                                      "Channel", "Mat->ArbChannels");
                if (channel) channel->SetMapID(0);
            }
        }
        // Bound in this order: colour, bump, displacement, transparency,
        // specular, ambient.
        for (int k : {0, 1, 3, 2, 4, 5}) {
            TQORMaterialMapSource* map = made[size_t(k)].Map;
            TQORMaterialChannel* channel = material->GetChannelFromName(made[size_t(k)].Kind->Channel);
            // A channel that is missing, or has no new map, is passed over: it keeps its old map,
            // or stays at 0 after ClearExisting.
            if (!map || !channel || !Hooks.GetMapFromSource) continue;
            TQORMaterialMap* binding = Hooks.GetMapFromSource(mesh, map, true);
            if (!binding) continue;
            channel->SetMapID(int(binding->GetID()));
            // The only strength changed here, so the material-state undo node above is needed just
            // for this kind.
            if (made[size_t(k)].Kind == &kTransparency) channel->Strength = 1.0f;
        }
    });
    if (Hooks.OnMapTopologyChanged) Hooks.OnMapTopologyChanged();
}

// ============================================================================
// [SECTION] Colour grid
// ============================================================================

void KSN_FillColorGrid(unsigned char* pixels, int width, int height)
{
    // Expects width * height * 3 bytes, rows packed without padding.
    if (!pixels || width <= 0 || height <= 0) return;
    for (int y = 0; y < height; ++y) {
        unsigned char* row = pixels + size_t(y) * size_t(width) * 3;
        for (int x = 0; x < width; ++x) {
            // Red falls and green rises from left to right, blue rises with y. At width 256 the
            // left edge has red 255/256 and green 0, the right edge the reverse. No component
            // reaches 1, so the byte conversion below cannot overflow.
            float c[3] = {float(width - 1 - x) / float(width), float(x) / float(width), float(y) / float(height)};
            float factor = 1.0f;
            // Halves the brightness on one-pixel lines every 64 pixels; a crossing is halved once,
            // not twice.
            if (x % 64 == 0 || y % 64 == 0) factor *= 0.5f;
            // Two checkers are laid over each other: odd follows 8-pixel squares, parity single
            // pixels.
            const bool odd = ((x / 8) + (y / 8)) % 2 == 1, parity = (x + y) % 2 == 1;
            // Odd squares alternate between 0.8 and 0.64, even ones between 0.8 and 1. At x = 64,
            // y = 0 the square is even and parity false, so the grid line's 0.5 becomes 0.4; with
            // width 256 the pixel is red 76, green 25, blue 0.
            if (odd) {
                factor *= 0.8f;
                if (parity) factor *= 0.8f;
            } else if (!parity) {
                factor *= 0.8f;
            }
            for (int k = 0; k < 3; ++k) row[3 * x + k] = static_cast<unsigned char>(c[k] * factor * 255.0f);
        }
    }
}

// ============================================================================
// [SECTION] Texture-vertex smoothing
// ============================================================================

bool Smooth_TVertex(TKSN_Mesh* mesh, int t, float strength, float* snapshot, bool* seam)
{
    // Bad input changes nothing, and the answer is true on every path, so callers cannot tell a
    // skipped vertex from a moved one.
    if (!mesh || !snapshot || t < 0 || t >= mesh->GetTVCount()) return true;
    // Makes sure row t exists before it is read. In a row, element 0 is the number of entries and
    // the polygon indices follow.
    if (mesh->TVertexPolygons.GetRowCount() != mesh->GetTVCount()) mesh->BuildTVertexPolygons();
    const int* row = mesh->TVertexPolygons[t];
    const bool marked = seam && seam[t];
    double sum[2] = {0.0, 0.0};
    int count = 0;
    // Only the last polygon is remembered, so repeats are caught when they stand next to each
    // other in the row.
    int previous = -1;
    for (int i = 1; i <= row[0]; ++i) {
        const int p = row[i];
        // A polygon is listed once per corner naming t; it counts once.
        if (p == previous || p < 0 || p >= mesh->GetPCount()) continue;
        previous = p;
        const TQORPolygon& polygon = mesh->Polygons[p];
        // The mean takes in t itself, and a neighbour shared by two polygons counts twice.
        // Triangles (t, a, b) and (t, a, c) give six terms: t and a twice, b and c once.
        for (int k = 0; polygon.Points && k < polygon.Count; ++k) {
            const int other = polygon.Points[k].VT;
            if (other < 0 || other >= mesh->GetTVCount()) continue;
            // A seam vertex is averaged with seam vertices only, so the interior does not pull it
            // off the seam; other vertices use all their neighbours.
            if (marked && !seam[other]) continue;
            // Neighbours are read from the snapshot and not from the live array, so the mean does
            // not depend on which vertices were smoothed before.
            sum[0] += snapshot[2 * other];
            sum[1] += snapshot[2 * other + 1];
            ++count;
        }
    }
    if (count == 0) return true;
    for (int a = 0; a < 2; ++a) {
        float& live = mesh->tVertices[2 * t + a];
        // Blends from the live position toward the mean: live 0.2, mean 0.6 and strength 0.25 give
        // 0.15 + 0.15 = 0.3. Strength 0 leaves the vertex in place and 1 puts it on the mean; the
        // value is not clamped here.
        live = float(strength * (sum[a] / count) + (1.0 - strength) * live);
    }
    return true;
}
