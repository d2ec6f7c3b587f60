// The picker (see KSN_Picker.h).
//
// Index:
//   [SECTION] Helpers
//   [SECTION] Construction, parameters and the type list
//   [SECTION] Click and pick dispatch
//   [SECTION] Common steps
//   [SECTION] Object, material, group
//   [SECTION] Map
//   [SECTION] Element
#include "KSN_Picker.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "KSN_Application.h"
#include "KSN_Deformer.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Parameter.h"
#include "KSN_Project.h"
#include "KSN_StrokeEngine.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"

// Selects or unselects a whole object, material, map, group or element from the polygon under a
// click. OnMouse picks at the pointer and then at its mirrored points, and PickThingAtPoint turns
// each hit into the owner object and hands it to the picker for the current type. That picker
// decides between selecting and unselecting, opens the undo step and writes the weights; all but
// the element picker also highlight the entry in the managers. ClickUnpicks and IsMirrorStroke
// carry the state of one click from the first pick to its mirrored ones, so OnMouse must set them
// before each stage.
TKSN_PickerHooks KSN_PickerHooks;

// ============================================================================
// [SECTION] Helpers
// ============================================================================

namespace {

constexpr int CommandShowManagerTab = 10;
constexpr int CommandShowMapsTab = 12;
constexpr int CommandRefreshToolPanel = 431;
constexpr int CommandRefreshMapsPanel = 435;
constexpr int CommandRefreshManagers = 441;

constexpr uint32_t HiddenOrLocked = QORPoly_Hidden | QORPoly_Locked;

std::vector<TKSN_Object*> ProjectObjects()
{
    // The list object is owned and freed here, the objects in it are not. Null entries are
    // dropped, so callers need to test just the object's Mesh; without a project the result is
    // empty.
    std::vector<TKSN_Object*> out;
    if (!Project) return out;
    std::unique_ptr<TQORNewStaticList<TKSN_Object*>> list(Project->GetObjectList());
    if (list)
        for (TKSN_Object* object : *list)
            if (object) out.push_back(object);
    return out;
}

bool AltHeld() { return OS.IsAltHeld(); }
bool ShiftHeld() { return OS.IsShiftHeld(); }

// The material and group picks write vertex weights at 0 and polygon weights at 1. Without an
// application it counts as 0.
int SelectionType() { return App ? int(App->selectionType) : 0; }

// The polygons of the visible list.
template <class F>
void ForEachVisiblePolygon(TKSN_Mesh* mesh, F&& f)
{
    // The list may name polygons the mesh no longer has, so each index is checked. Lock flags are
    // not looked at here; f has to test them.
    const int count = mesh->GetVisiblePolygonCount();
    for (int i = 0; i < count && mesh->visiblePolygons; ++i) {
        const int p = mesh->visiblePolygons[i];
        if (p >= 0 && p < mesh->GetPCount()) f(p);
    }
}

TQORMaterial* MaterialAt(TKSN_Mesh* mesh, int index)
{
    // Polygons may carry an index with no entry behind it, such as -1; callers get null for that
    // and for an entry of another type.
    if (!mesh->Materials || index < 0 || index >= mesh->Materials->items->Count()) return nullptr;
    return dynamic_cast<TQORMaterial*>((*mesh->Materials->items)[index]);
}

TQORGroup2* GroupAt(TKSN_Mesh* mesh, int index)
{
    if (!mesh->Groups2 || index < 0 || index >= mesh->Groups2->items->Count()) return nullptr;
    return dynamic_cast<TQORGroup2*>((*mesh->Groups2->items)[index]);
}

// A vertex a pick may weigh. A corner that an unlocked polygon shares with a
// hidden or locked one stays out, as it does for the object and element
// picks and the brushes: locking a layer clears such a vertex's weight, so a
// weight given here would be lost by the next edit that updates the layers
// and by that edit's Undo.
bool Selectable(const TKSN_Mesh* mesh, int v)
{
    return v >= 0 && v < mesh->GetVCount() && !(mesh->VertexInfo[v].Flags & HiddenOrLocked);
}

// Every selectable corner (weld-aware) of every visible, unlocked polygon
// that passes `use` has at least the weight; and there is such a polygon.
template <class F>
bool FullySelected(TKSN_Mesh* mesh, double threshold, F&& use)
{
    // The callback can't break the loop, so once full is false the remaining polygons return at
    // once. With no matching polygon the answer is false, and an Alt click then selects.
    bool any = false, full = true;
    ForEachVisiblePolygon(mesh, [&](int p) {
        if (!full || !use(p) || (mesh->PolygonFlags[p] & QORPoly_Locked)) return;
        any = true;
        for (int c = 0; c < mesh->vGetPolyN(p); ++c) {
            const int v = mesh->vGetPolyV(p, c);
            // The test is against nearly full weight and not the brush strength: corners picked at
            // strength 0.5 don't count as fully selected, so a further Alt click selects them
            // again.
            if (Selectable(mesh, v) && double(mesh->VertexInfo[v].Select) < threshold) full = false;
        }
    });
    return any && full;
}

// The map source the material shows in the viewport's channel, or null.
TQORMaterialMapSource* ShownMapSource(TKSN_Viewport* viewport, TQORMaterial* material, bool* hasChannel = nullptr)
{
    TQORMaterialChannel* channel = Project->GetActiveChannelFromMaterial(viewport, material);
    // Lets the caller tell a missing channel from a channel without a map, as both return null.
    if (hasChannel) *hasChannel = channel != nullptr;
    if (!channel) return nullptr;
    // An ID of 0 means the channel holds no map and is not looked up.
    auto* map = dynamic_cast<TQORMaterialMap*>(channel->GetMapID() ? __GetThingyFromID(channel->GetMapID()) : nullptr);
    return map ? map->GetMapSource() : nullptr;
}

// The materials of the mesh showing the map source in the viewport's channel.
std::vector<bool> MaterialsShowing(TKSN_Viewport* viewport, TKSN_Mesh* mesh, uint32_t sourceID)
{
    // The result has one entry per material, at the material's own index, so a polygon's material
    // number can be used on it directly. Sources are compared by ID, which lets different
    // materials, and those of other objects, match the same map.
    const int count = mesh->Materials ? mesh->Materials->items->Count() : 0;
    std::vector<bool> marked(size_t(count), false);
    for (int m = 0; m < count; ++m)
        if (TQORMaterial* material = MaterialAt(mesh, m)) {
            TQORMaterialMapSource* source = ShownMapSource(viewport, material);
            marked[size_t(m)] = source && source->GetID() == sourceID;
        }
    return marked;
}

bool UsesMarkedMaterial(TKSN_Mesh* mesh, const std::vector<bool>& marked, int p)
{
    // A polygon whose material index lies outside the vector counts as not using the map.
    const int m = mesh->Polygons[p].Material;
    return m >= 0 && m < int(marked.size()) && marked[size_t(m)];
}

// The redraw marks of a vertex's polygons after its weight changed.
void MarkVertexPolygonsForRedraw(TKSN_Mesh* mesh, int vertex)
{
    // Relies on the vertex-to-polygon table, which SelectElementNonRecursively makes sure of
    // before its flood starts.
    if (vertex < 0 || vertex >= mesh->vertexPolygons.GetRowCount()) return;
    if (!mesh->IsOctreeValid()) mesh->BuildOctree();
    const int* row = mesh->vertexPolygons[vertex];
    // A row begins with its length: {3, 7, 8, 12} stands for the three polygons 7, 8 and 12, so
    // the loop runs from 1 up to and including row[0].
    for (int i = 1; i <= row[0]; ++i) {
        const int p = row[i];
        if (p < 0 || p >= mesh->GetPCount() || (mesh->PolygonFlags[p] & QORPoly_Hidden)) continue;
        mesh->PolygonFlags[p] |= QORPoly_Changed;
        mesh->PolygonsMarkedChanged = true;
    }
    mesh->InvalidateAllOctreeNodeDisplayLists();
}

} // namespace

// ============================================================================
// [SECTION] Construction, parameters and the type list
// ============================================================================

TKSN_Picker::TKSN_Picker()
{
    SetName("%s", Lang.GetText(1205));
    SetHint("%s", Lang.GetText(1206));
    IconName = "Picker";
    Flags &= ~KSN_TOOL_POLYGON_INFO;
    // OnMouse makes the mirrored picks itself, hence the flag against mirrored repeats.
    Flags |= KSN_TOOL_MIRRORED_INPUT | KSN_TOOL_SYMMETRIC | KSN_TOOL_NO_MIRRORED_REPEATS;
}

void TKSN_Picker::UpdateParameters()
{
    Parameters->Add(KSN_MakeListParameter(this, Lang.GetText(1207), Lang.GetText(1208), TypeListFunc));
    // The range starts above zero, so a selecting click leaves some strength; unselecting writes 0
    // without using this value.
    AddPercentParameter(Lang.GetText(112), Lang.GetText(113), &SelectionBrushStrength, 0.01f, 1.0f);
    AddBoolParameter(Lang.GetText(1248), Lang.GetText(1249), &PopupMaterialWindow)->Enabled =
        PickType == PickMaterialType;
}

bool TKSN_Picker::TypeListFunc(TQOREvent* event)
{
    auto* picker = KSN_GetListParameterTool<TKSN_Picker>(event);
    if (!picker) return false;
    // Listed in row order, and the row number is stored as the pick type, so the two orders have
    // to agree. A hint is the text after its name: row 2 has name 1318 and hint 1319.
    static const int texts[5] = {1312, 1314, 1318, 1316, 1320};
    const int index = event->GetIndex();
    const bool known = index >= 0 && index < 5;
    switch (event->GetCommand()) {
    case KSN_LIST_ITEM_NAME: event->AssignStringParameter(known ? Lang.GetText(texts[index]) : "Error", 0); return true;
    case KSN_LIST_ITEM_HINT: event->AssignStringParameter(known ? Lang.GetText(texts[index] + 1) : "", 0); return true;
    case KSN_LIST_CURRENT: event->SetIndex(picker->PickType); return true;
    case KSN_LIST_CHOOSE:
        picker->PickType = index;
        // The panel has to be built again because UpdateParameters enables the material window
        // switch for the material type alone.
        QOREvents_PushEvent(CommandRefreshToolPanel);
        return true;
    case KSN_LIST_COUNT: event->intParameters[0] = 5; return true;
    default: return false;
    }
}

// ============================================================================
// [SECTION] Click and pick dispatch
// ============================================================================

bool TKSN_Picker::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy)
{
    if (!TKSN_Tool::OnMouse(mesh, viewport, button, state, fx, fy)) return false;
    // Just the left press picks; the release and other buttons are accepted without doing
    // anything.
    if (button != 0 || state != 0 || !viewport || !Project) return true;
    Project->CheckObjectAtClickedPoint(viewport, fx, fy, false, false, false);
    IsMirrorStroke = false;
    // Forgets the last click's choice, so the first pick of this click that reaches DecideUnpick
    // makes a new one.
    ClickUnpicks.reset();
    PickThingAtPoint(viewport, fx, fy);
    // From here the picks add to what the first one did: they open no undo step, clear no
    // selection and keep the highlights.
    IsMirrorStroke = true;
    // The pointer position is mirrored, not the surface point. A click at (0.3, 0.2) with both
    // axes on also picks at (-0.3, 0.2), (0.3, -0.2) and (-0.3, -0.2); a position with nothing
    // under it is passed over.
    const bool mirrorX = Project->CanMirrorX(), mirrorY = Project->CanMirrorY();
    if (mirrorX) PickThingAtPoint(viewport, -fx, fy);
    if (mirrorY) PickThingAtPoint(viewport, fx, -fy);
    if (mirrorX && mirrorY) PickThingAtPoint(viewport, -fx, -fy);
    IsMirrorStroke = false;
    // Called once, after the mirrored picks, so it sees the finished selection.
    Project->AfterFullSelection(true);
    return true;
}

bool TKSN_Picker::PickThingAtPoint(TKSN_Viewport* viewport, float x, float y)
{
    TKSN_MeshRoot* root = nullptr;
    int polygon = -1;
    if (!Project->GetClosestPolygonAndMesh(viewport, root, polygon, x, y, false, true, nullptr)) return false;
    auto* hit = dynamic_cast<TKSN_Mesh*>(root);
    TKSN_Object* object = hit ? hit->OwnerObject : nullptr;
    // The polygon number belongs to the mesh that was hit, while the picks work on the owner
    // object's mesh, so it must be valid there as well.
    if (!object || !object->Mesh || polygon < 0 || polygon >= object->Mesh->GetPCount()) return false;
    TKSN_Mesh* mesh = object->Mesh.get();
    // This call and AfterSelectedVertices enclose the pick for the clicked object's mesh. A map
    // pick also writes to other objects and reports those meshes itself.
    BeforeSelectingVertices(mesh, viewport);
    switch (PickType) {
    case PickObjectType: PickObject(object); break;
    case PickMaterialType: PickMaterial(object, polygon); break;
    case PickMapType: PickMap(viewport, object, polygon); break;
    case PickGroupType: PickGroup(object, polygon); break;
    case PickElementType: PickElement(object, polygon); break;
    default: return false;
    }
    AfterSelectedVertices(mesh, viewport);
    return true;
}

// ============================================================================
// [SECTION] Common steps
// ============================================================================

bool TKSN_Picker::DecideUnpick(bool own)
{
    // The first decision of a click holds for its mirrored picks, whose own answer is ignored.
    // Without this, an Alt click on a selected left part could unselect it and then select the
    // unselected right one.
    if (!ClickUnpicks) ClickUnpicks = own;
    return *ClickUnpicks;
}

void TKSN_Picker::HighlightStep(TKSN_Thingy* keep)
{
    // Alt, Shift and mirrored picks build on earlier highlights, so the tree being picked in is
    // spared. A plain click passes null and spares none.
    const bool keepOwnTree = AltHeld() || ShiftHeld() || IsMirrorStroke;
    Project->ClearManagerSelections(keepOwnTree ? keep : nullptr);
}

bool TKSN_Picker::BeginSurfaceStep(TKSN_Object* object, const char* stepName)
{
    // Tested before the undo step opens, so a refused pick leaves no empty step and no cleared
    // selection. Highlights set by the caller before this stay.
    if (object->IsReadOnly()) {
        OS.WarningMessageNoRepeat(Lang.GetText(1193), object->GetName());
        return false;
    }
    // A mirrored pick writes into the step the first pick opened; a second BeforeSelect would
    // split one click into two undo steps, and the clear would wipe the first pick.
    if (IsMirrorStroke) return true;
    Project->BeforeSelect(stepName);
    // With Alt or Shift the pick adds to or takes from the present selection, so nothing is
    // cleared.
    if (AltHeld() || ShiftHeld()) return true;
    // Only the objects the step above recorded lose their selection.
    for (TKSN_Object* other : ProjectObjects())
        if (other->Mesh && Project->CanAffectObject(other)) other->Mesh->ClearSelection();
    return true;
}

// ============================================================================
// [SECTION] Object, material, group
// ============================================================================

void TKSN_Picker::PickObject(TKSN_Object* object)
{
    float value = GetStrength();
    // Alt toggles on the object's highlight flag; its weights are not looked at, unlike in the
    // other pick types.
    if (AltHeld()) {
        const bool unpick = DecideUnpick(object->multiSelected);
        object->multiSelected = !unpick;
        if (unpick) value = 0.0f;
        OS.PrintMessageNoRepeat(Lang.GetText(unpick ? 1263 : 1262), object->GetName());
    } else {
        // Mirrored picks and Shift leave the current object alone, so it stays with the plain
        // click's own target.
        if (!IsMirrorStroke && !ShiftHeld()) Project->SetCurrentObject(object);
        HighlightStep(Project->Objects);
        object->multiSelected = true;
        OS.PrintMessageNoRepeat(Lang.GetText(1262), object->GetName());
    }
    Project->UncollapseAllParentGroups(Project->Objects, object);
    QOREvents_PushEvent(CommandShowManagerTab);
    QOREvents_PushEvent(CommandRefreshManagers);

    if (!BeginSurfaceStep(object, "Pick object(s)")) return;
    TKSN_Mesh* mesh = object->Mesh.get();
    const int count = mesh->GetVisibleVertexCount();
    for (int i = 0; i < count && mesh->visibleVertices; ++i) {
        const int v = mesh->visibleVertices[i];
        // Drawn from the visible vertex list, so the lock flag is the one tested here. When
        // unpicking, value is 0 and the same loop takes the weight away.
        if (v >= 0 && v < mesh->GetVCount() && !(mesh->VertexInfo[v].Flags & QORPoly_Locked)) SetVSelect(mesh, v, value);
    }
}

void TKSN_Picker::PickMaterial(TKSN_Object* object, int polygon)
{
    TKSN_Mesh* mesh = object->Mesh.get();
    const int m = mesh->Polygons[polygon].Material;
    TQORMaterial* material = MaterialAt(mesh, m);
    if (!material) return;
    auto ofMaterial = [&](int p) { return mesh->Polygons[p].Material == m; };
    // DecideUnpick is called without Alt too: it then stores false, which the mirrored picks must
    // follow. FullySelected runs with Alt alone.
    const bool unpick = DecideUnpick(AltHeld() && FullySelected(mesh, 0.999999, ofMaterial));
    OS.PrintMessageNoRepeat(Lang.GetText(unpick ? 1270 : 1269), material->GetName(), object->GetName());
    HighlightStep(mesh->Materials);
    material->multiSelected = !unpick;
    object->collapsed = false;
    mesh->Materials->collapsed = false;
    QOREvents_PushEvent(CommandShowManagerTab);
    QOREvents_PushEvent(CommandRefreshManagers);
    if (PopupMaterialWindow) {
        auto* event = new TQOREvent(nullptr, 0, 0);
        event->idParameters[0] = object->GetID();
        event->idParameters[1] = material->GetID();
        event->intParameters[0] = 1;
        // The hook may be unset. The event is then deleted here, as it never reaches the queue.
        event->callback = KSN_PickerHooks.OnExpandMaterial;
        if (event->callback)
            QOREvents_PushEvent(event);
        else
            delete event;
    }

    // The managers have been updated by now, so on a read-only object the highlight changes while
    // the weights stay.
    if (!BeginSurfaceStep(object, "Pick material(s)")) return;
    const float value = unpick ? 0.0f : GetStrength();
    ForEachVisiblePolygon(mesh, [&](int p) {
        if (!ofMaterial(p) || (mesh->PolygonFlags[p] & HiddenOrLocked)) return;
        if (SelectionType() == 0) {
            // Weights belong to vertices, so corners on the border are weighted for the
            // neighbouring polygons of other materials as well.
            for (int c = 0; c < mesh->vGetPolyN(p); ++c)
                if (Selectable(mesh, mesh->vGetPolyV(p, c))) SetVSelect(mesh, mesh->vGetPolyV(p, c), value);
        } else if (SelectionType() == 1)
            mesh->Polygons[p].Select = std::clamp(value, 0.0f, 1.0f);
    });
}

void TKSN_Picker::PickGroup(TKSN_Object* object, int polygon)
{
    TKSN_Mesh* mesh = object->Mesh.get();
    const int g = mesh->Polygons[polygon].Group;
    TQORGroup2* group = GroupAt(mesh, g);
    if (!group) return;
    auto ofGroup = [&](int p) { return mesh->Polygons[p].Group == g; };
    // Partner polygons outside the group have no say in whether the group counts as fully
    // selected, though the loop below writes to them.
    const bool unpick = DecideUnpick(AltHeld() && FullySelected(mesh, 0.999999, ofGroup));
    OS.PrintMessageNoRepeat(Lang.GetText(unpick ? 1265 : 1264), group->GetName(), object->GetName());
    HighlightStep(mesh->Groups2);
    group->multiSelected = !unpick;
    object->collapsed = false;
    mesh->Groups2->collapsed = false;
    QOREvents_PushEvent(CommandShowManagerTab);
    QOREvents_PushEvent(CommandRefreshManagers);

    if (!BeginSurfaceStep(object, "Pick group(s)")) return;
    const float value = unpick ? 0.0f : GetStrength();
    // Either partner table may be null, in which case the pick stays within the group.
    const int32_t* vertexMapB = mesh->activeVertexPartnerB;
    const int32_t* polygonMapB = mesh->activePolygonPartnerB;
    ForEachVisiblePolygon(mesh, [&](int p) {
        if (!ofGroup(p) || (mesh->PolygonFlags[p] & HiddenOrLocked)) return;
        if (SelectionType() == 0) {
            for (int c = 0; c < mesh->vGetPolyN(p); ++c) {
                const int v = mesh->vGetPolyV(p, c);
                if (Selectable(mesh, v)) SetVSelect(mesh, v, value);
                // An entry equal to v means the vertex is its own partner and needs no second
                // write. Selectable turns down negative or out-of-range entries as well as hidden
                // and locked partners.
                if (vertexMapB && v >= 0 && v < mesh->GetVCount() && vertexMapB[v] != v &&
                    Selectable(mesh, vertexMapB[v]))
                    SetVSelect(mesh, vertexMapB[v], value);
            }
        } else if (SelectionType() == 1) {
            mesh->Polygons[p].Select = std::clamp(value, 0.0f, 1.0f);
            // Polygons have no counterpart to Selectable, so the same rules are spelled out: a
            // missing table gives -1, and the partner has to be another existing polygon, neither
            // hidden nor locked. Its own group doesn't matter.
            const int partner = polygonMapB ? polygonMapB[p] : -1;
            if (partner >= 0 && partner != p && partner < mesh->GetPCount() &&
                !(mesh->PolygonFlags[partner] & HiddenOrLocked))
                mesh->Polygons[partner].Select = std::clamp(value, 0.0f, 1.0f);
        }
    });
}

// ============================================================================
// [SECTION] Map
// ============================================================================

void TKSN_Picker::PickMap(TKSN_Viewport* viewport, TKSN_Object* object, int polygon)
{
    TKSN_Mesh* mesh = object->Mesh.get();
    TQORMaterial* material = MaterialAt(mesh, mesh->Polygons[polygon].Material);
    if (!material) return;
    // Two different failures end the pick early: the viewport shows no channel of this material,
    // or the channel has no map. Both come before DecideUnpick, so a mirrored pick that does find
    // a map can still decide for the click.
    bool hasChannel = false;
    TQORMaterialMapSource* source = ShownMapSource(viewport, material, &hasChannel);
    if (!hasChannel) {
        OS.DebugMessage("Channel == NULL");
        return;
    }
    if (!source) {
        OS.WarningMessageNoRepeat("%s", "No map was found here");
        return;
    }
    const uint32_t sourceID = source->GetID();
    // A map can be shown by several objects, so the question covers the whole project and not the
    // clicked mesh.
    const bool unpick = DecideUnpick(AltHeld() && IsMapFullySelected(viewport, sourceID));
    OS.PrintMessageNoRepeat(Lang.GetText(unpick ? 1272 : 1271), source->GetName(), object->GetName());
    HighlightStep(Project->Maps);
    source->multiSelected = !unpick;
    Project->UncollapseAllParentGroups(Project->Maps, source);
    QOREvents_PushEvent(CommandShowMapsTab);
    QOREvents_PushEvent(CommandRefreshMapsPanel);
    QOREvents_PushEvent(CommandRefreshManagers);

    // The undo step and the clear belong to the click, before the first object is written.
    if (!IsMirrorStroke) {
        // BeginSurfaceStep is not used, because it would give up when the clicked object is
        // read-only. Here such an object is skipped in the loop below and the others are still
        // picked.
        Project->BeforeSelect("Pick map(s)");
        if (!AltHeld() && !ShiftHeld())
            for (TKSN_Object* other : ProjectObjects())
                if (other->Mesh && Project->CanAffectObject(other)) other->Mesh->ClearSelection();
    }
    const float value = unpick ? 0.0f : GetStrength();
    for (TKSN_Object* other : ProjectObjects()) {
        TKSN_Mesh* m = other->Mesh.get();
        if (!m) continue;
        // Built anew for each object, since a material index has meaning only within its own mesh.
        const std::vector<bool> marked = MaterialsShowing(viewport, m, sourceID);
        if (std::none_of(marked.begin(), marked.end(), [](bool b) { return b; })) continue;
        // Placed after the test for the map, so read-only objects that don't show it cause no
        // warning.
        if (other->IsReadOnly()) {
            OS.WarningMessageNoRepeat(Lang.GetText(1193), other->GetName());
            continue;
        }
        KSN_EnsureVertexPolygons(m);
        ForEachVisiblePolygon(m, [&](int p) {
            if (!UsesMarkedMaterial(m, marked, p) || (m->PolygonFlags[p] & QORPoly_Locked)) return;
            for (int c = 0; c < m->vGetPolyN(p); ++c)
                if (Selectable(m, m->vGetPolyV(p, c))) SetVSelect(m, m->vGetPolyV(p, c), value);
        });
        // Needed per mesh: PickThingAtPoint calls AfterSelectedVertices for the clicked object
        // alone.
        m->OnSelectionChanged();
    }
}

bool TKSN_Picker::IsMapFullySelected(TKSN_Viewport* viewport, uint32_t mapSourceID)
{
    bool any = false;
    for (TKSN_Object* object : ProjectObjects()) {
        TKSN_Mesh* mesh = object->Mesh.get();
        if (!mesh) continue;
        const std::vector<bool> marked = MaterialsShowing(viewport, mesh, mapSourceID);
        auto uses = [&](int p) { return UsesMarkedMaterial(mesh, marked, p); };
        // FullySelected answers false when it finds no polygon to judge. Without this check an
        // object whose matching polygons are all locked or out of view would keep the map from
        // ever counting as selected.
        bool anyHere = false;
        ForEachVisiblePolygon(mesh, [&](int p) {
            if (uses(p) && !(mesh->PolygonFlags[p] & QORPoly_Locked)) anyHere = true;
        });
        if (!anyHere) continue;
        // One object that is not fully selected settles the answer for the project.
        if (!FullySelected(mesh, 0.999999, uses)) return false;
        any = true;
    }
    // False when no object had a polygon to judge, so an Alt click selects instead of unselecting.
    return any;
}

// ============================================================================
// [SECTION] Element
// ============================================================================

void TKSN_Picker::PickElement(TKSN_Object* object, int polygon)
{
    TKSN_Mesh* mesh = object->Mesh.get();
    // A click on a locked polygon ends before any decision, undo step or message.
    if (!mesh || (mesh->PolygonFlags[polygon] & QORPoly_Locked)) return;
    // The clicked polygon stands for the whole element: if its corners have full weight, Alt
    // unselects everything connected, even where other parts were not selected. Corners with an
    // invalid index don't count against it.
    bool full = mesh->vGetPolyN(polygon) > 0;
    for (int c = 0; c < mesh->vGetPolyN(polygon); ++c) {
        const int v = mesh->vGetPolyV(polygon, c);
        if (v >= 0 && v < mesh->GetVCount() && mesh->VertexInfo[v].Select < 0.9999f) full = false;
    }
    const bool unpick = DecideUnpick(AltHeld() && full);

    int selected = 0;
    if (BeginSurfaceStep(object, "Pick element")) {
        // The flood uses these flags as its visited marks and doesn't reset them itself, so each
        // pick has to start them afresh before the call.
        mesh->StartUsingCFlags(eCFlag_Channel_General);
        // The flood may begin at any corner, as every corner of the clicked polygon is connected
        // through it; the first one is taken.
        selected = SelectElementNonRecursively(mesh, mesh->vGetPolyV(polygon, 0), unpick ? 0.0f : GetStrength());
    }
    if (unpick)
        OS.PrintMessageNoRepeat(Lang.GetText(1267), object->GetName());
    else if (selected > 0)
        OS.PrintMessageNoRepeat(Lang.GetText(1266), object->GetName());
    else
        OS.PrintMessage(Lang.GetText(1268), object->GetName());
}

// Spreads from the start vertex through shared polygons, ring by ring, with two lists in place of
// recursion, so a large element can't exhaust the call stack. Returns how many vertices got the
// value, partners included; 0 for an invalid start.
int TKSN_Picker::SelectElementNonRecursively(TKSN_Mesh* mesh, int start, float value)
{
    if (!mesh || start < 0 || start >= mesh->GetVCount()) return 0;
    KSN_EnsureVertexPolygons(mesh);
    const int32_t* mapB = mesh->activeVertexPartnerB;
    std::vector<int> current{start}, next;
    // Room for one entry per vertex avoids most regrowth. A vertex may still be listed twice,
    // since it is flagged when handled and not when queued.
    current.reserve(size_t(mesh->GetVCount()));
    next.reserve(size_t(mesh->GetVCount()));
    int count = 0;
    auto select = [&](int v) {
        // Flagged together with the write, so a vertex reached again, through the list or as a
        // partner, is neither written nor counted twice.
        mesh->CFlag_FlagVertex(eCFlag_Channel_General, v);
        SetVSelect(mesh, v, value);
        MarkVertexPolygonsForRedraw(mesh, v);
        ++count;
    };
    while (!current.empty()) {
        next.clear();
        for (const int v : current) {
            if (!(mesh->VertexInfo[v].Flags & (QORPoly_Hidden | QORPoly_Locked))) {
                if (!mesh->CFlag_TestVertex(eCFlag_Channel_General, v)) select(v);
                // A missing table or an invalid entry makes the vertex its own partner. A real
                // partner gets the value but is not queued, so the flood doesn't spread from it.
                const int m = mapB && mapB[v] >= 0 && mapB[v] < mesh->GetVCount() ? mapB[v] : v;
                if (!mesh->CFlag_TestVertex(eCFlag_Channel_General, m)) {
                    if (m != v)
                        select(m);
                    else
                        mesh->CFlag_FlagVertex(eCFlag_Channel_General, m);
                }
            }
            // The flood passes through hidden and locked vertices.
            const int* row = mesh->vertexPolygons[v];
            for (int i = 1; i <= row[0]; ++i) {
                const int p = row[i];
                // Each polygon is opened once, which is what ends the flood: hidden and locked
                // vertices are passed without a flag of their own and could otherwise be queued
                // for ever.
                if (p < 0 || p >= mesh->GetPCount() || mesh->CFlag_TestPolygon(eCFlag_Channel_General, p)) continue;
                mesh->CFlag_FlagPolygon(eCFlag_Channel_General, p);
                for (int c = 0; c < mesh->vGetPolyN(p); ++c) {
                    const int w = mesh->vGetPolyV(p, c);
                    // In a strip of quads, the first round queues the other three corners of the
                    // start quad, and the next round reaches the adjoining quad through the two
                    // corners they share.
                    if (w >= 0 && w < mesh->GetVCount() && w != v && !mesh->CFlag_TestVertex(eCFlag_Channel_General, w))
                        next.push_back(w);
                }
            }
        }
        // The new ring becomes the current one and the old storage is reused; next is emptied at
        // the top of the loop.
        std::swap(current, next);
    }
    return count;
}
