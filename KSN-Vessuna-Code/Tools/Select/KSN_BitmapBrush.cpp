// The bitmap brush (selection by the brush shape) and the layer brush
// (polygons into or out of the highlighted layers); see KSN_BitmapBrush.h.
// The bitmap brush's drawing is in KSN_SelectionBrush_Draw.cpp.
#include "KSN_BitmapBrush.h"

#include <algorithm>
#include <cmath>

#include "KSN_Application.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Parameter.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"

namespace {

// Every hook may be unset, so callers test the pointer before they call it.
const TKSN_ToolProjectHooks& ToolHooks() { return KSN_GetToolProjectHooks(); }
const TKSN_SelectionProjectHooks& SelectionHooks() { return KSN_GetSelectionProjectHooks(); }

// Falls back to 1 for a missing viewport or an aspect of zero, because GetAmplitude divides by the
// result.
float AspectOf(TKSN_Viewport* viewport) { return viewport && viewport->Aspect > 1e-30f ? viewport->Aspect : 1.0f; }

constexpr uint32_t kHiddenOrLocked = QORPoly_Hidden | QORPoly_Locked;
// The mark lives only from one pass to its polygon step: BeforeSelectingVertices clears it,
// ConsiderSelectingVertex sets it and AfterSelectedVertices reads it.
constexpr uint32_t kBrushedMark = QORPoly_Custom;   // vertex flag 0x2
// The polygon layers the layer brush may target: 30 and 31 are the hidden and locked layers.
constexpr int kLastUserLayer = 29;
// Sets the current viewport's display mode (1: layer colours).
constexpr int kCommandViewportDisplayMode = 309;

struct TLayerState {
    bool Enabled = false, Highlighted = false, Locked = false, Hidden = false;
};

// Without the hook, or when it reports failure, the layer comes back with every field false and so
// is no target. The failure path returns a fresh state because the hook may already have filled in
// part of this one.
TLayerState LayerState(int layer)
{
    TLayerState s;
    if (SelectionHooks().GetPolygonLayerState &&
        !SelectionHooks().GetPolygonLayerState(layer, s.Enabled, s.Highlighted, s.Locked, s.Hidden))
        return TLayerState();
    return s;
}

// The text of the warning with which the layer set-up refuses the layer
// brush, 0 when it may brush: "All Polygons" has no bit to paint, and a
// locked or hidden target must not change.
int LayerSetupRefusal()
{
    // A missing hook reads as layer 0 and therefore refuses the brush.
    const int current = SelectionHooks().GetCurrentPolygonLayer ? SelectionHooks().GetCurrentPolygonLayer() : 0;
    if (current == 0) return 231;
    for (int layer = 1; layer <= kLastUserLayer; ++layer) {
        const TLayerState s = LayerState(layer);
        // A locked or hidden layer matters only when it is enabled and highlighted; one such layer
        // refuses the whole pass, even if other targets are open.
        if (s.Enabled && s.Highlighted && (s.Locked || s.Hidden)) return 431;
    }
    return 0;
}

} // namespace

// [SECTION] Bitmap brush

TKSN_BitmapBrush::TKSN_BitmapBrush()
{
    const std::string name = Lang.GetText(885);
    // Only the first line of the text becomes the name; when there is no line break, find returns
    // npos and substr keeps the whole text.
    SetName("%s", name.substr(0, name.find('\n')).c_str());
    SetHint("%s", Lang.GetText(886));
    Flags |= 0x80;
}

bool TKSN_BitmapBrush::DrawsOwnMouseCursor()
{
    TKSN_Viewport* current = ToolHooks().GetCurrentViewport ? ToolHooks().GetCurrentViewport() : nullptr;
    // The index is checked against the four viewports before it is used, since it can be negative.
    return current && App && App->mouseOverViewport >= 0 && App->mouseOverViewport < 4 &&
           App->viewports[App->mouseOverViewport] == current;
}

void TKSN_BitmapBrush::BeforeSelectingVertices(TKSN_Mesh* mesh, TKSN_Viewport* viewport)
{
    PrepareAffectedList(mesh, false);
    // The shape below is set up for the plain size; pen pressure enters only here and stretches
    // the footprint when GetAmplitude maps a point to a pixel.
    EffectiveSize = GetSize();
    if (App && App->tabletPressureVariesPseudoSize) EffectiveSize *= PressureFactor;
    if (ToolHooks().IsBrushShapeValid && !ToolHooks().IsBrushShapeValid(GetSize(), GetHardness()) &&
        ToolHooks().SetupOverlayAndBrushShape)
        ToolHooks().SetupOverlayAndBrushShape(viewport, GetSize(), GetHardness());
    // Cleared first, so that a missing hook leaves no pointers from an earlier pass behind;
    // GetAmplitude then returns 0 for every point.
    ShapePixels = CompanionPixels = nullptr;
    ShapeWidth = ShapeHeight = 0;
    if (ToolHooks().GetBrushShapeBitmaps)
        ToolHooks().GetBrushShapeBitmaps(ShapeWidth, ShapeHeight, ShapePixels, CompanionPixels);
    if (!ShapePixels) ShapeWidth = ShapeHeight = 0;
    // The sixth power keeps the boost small until the hardness is high: 0.5 gives about 4, and 1
    // gives 255, which lifts even a pixel of value 1 to the full 255.
    HardnessBoost = 255.0f * std::pow(GetHardness(), 6.0f);
}

// Maps the screen point into the bitmap and reads the nearest stored pixel without blending. The
// longer side of the shape spans 2 x size, and heights are divided by the aspect. With size 0.1,
// aspect 1 and a shape of 64 x 32, the footprint is 0.2 by 0.1; a point 0.05 right of the centre
// gives u = 0.15 / 0.2 x 64 = 48 and v = 16.
float TKSN_BitmapBrush::GetAmplitude(float fx, float fy, float px, float py, float size, float aspect)
{
    const float W = float(ShapeWidth), H = float(ShapeHeight);
    if (ShapeWidth <= 0 || ShapeHeight <= 0 || !ShapePixels) return 0.0f;
    float wx, hy;
    if (W > H) {
        wx = 2.0f * size;
        hy = 2.0f * (size / aspect) * H / W;
    } else {
        wx = 2.0f * size * W / H;
        hy = 2.0f * size / aspect;
    }
    if (wx < 1e-30f || hy < 1e-30f) return 0.0f;
    float u = (wx / 2.0f + px - fx) / wx * W;
    float v = (hy / 2.0f + py - fy) / hy * H;
    // Written as a negated test so that a NaN coordinate is rejected as well.
    if (!(u >= 0.0f && u < W && v >= 0.0f && v < H)) return 0.0f;
    bool flipX = false, flipY = false;
    if (ToolHooks().GetBrushImageFlips) ToolHooks().GetBrushImageFlips(flipX, flipY);
    if (flipX) u = (W - 1.0f) - u;
    if (flipY) v = (H - 1.0f) - v;
    // A flipped coordinate of the last pixel's fraction lies below 0: that is still the first pixel.
    const int iu = std::clamp(int(u), 0, ShapeWidth - 1), iv = std::clamp(int(v), 0, ShapeHeight - 1);
    const size_t i = size_t(iv) * size_t(ShapeWidth) + size_t(iu);
    const float s = float(ShapePixels[i]);
    const float boosted = std::min(255.0f, s + s * HardnessBoost);
    // The tiny value lies just above the 4.9e-31 limit in GetBrushFactorForPoint, so the point
    // counts as hit although it adds practically no weight.
    if (CompanionPixels && CompanionPixels[i] != 0 && boosted == 0.0f) return 5e-31f;
    return boosted / 255.0f;
}

bool TKSN_BitmapBrush::GetBrushFactorForPoint(float& factor, TKSN_Mesh* mesh, TKSN_Viewport* viewport,
                                              const float* p, float fx, float fy, const float* normal, int vertex)
{
    factor = 0.0f;
    const float aspect = AspectOf(viewport);
    const float dx = fx - p[0], dy = (fy - p[1]) * aspect;
    // A cheap rejection before the bitmap lookup. Neither half side of the footprint exceeds the
    // size, so its corners lie at most 1.414 x size away, and 1.42 leaves a little room.
    if (std::sqrt(dx * dx + dy * dy) > EffectiveSize * 1.42f) return false;
    const float a = GetAmplitude(fx, fy, p[0], p[1], EffectiveSize, aspect);
    factor = a;
    // An index of -1 means a free point with no vertex behind it, so the angle fade is worked out
    // from the normal passed in; a real vertex takes its factor from the hook instead.
    if (vertex == -1) {
        TKSN_StrokeSettings settings;
        if (ToolHooks().GetStrokeSettings) ToolHooks().GetStrokeSettings(settings);
        if (settings.DoAngleFade && normal && viewport)
            factor = a * GetFadeByAngleFactor(settings.FadeCutoff, settings.FadeFalloff, viewport->ViewVector, normal);
    } else if (SelectionHooks().GetVertexCulledValue) {
        factor = a * SelectionHooks().GetVertexCulledValue(mesh, vertex);
    }
    // The test uses the shape's value before fading, so a point faded to 0 still returns true and
    // callers must look at the factor too.
    return a > 4.9e-31f;
}

bool TKSN_BitmapBrush::GetBrushFactor(float& factor, TKSN_Mesh* mesh, TKSN_Viewport* viewport, int vertex, float fx,
                                      float fy)
{
    factor = 0.0f;
    if ((mesh->VertexInfo[vertex].Flags & kHiddenOrLocked) || IsPointCulled(mesh, viewport, vertex)) return false;
    float p[3];
    KSN_ProjectSelectionVertex(mesh, viewport, vertex, p);
    // Only the lookup of the culled value goes to the partner vertex; the position and the normal
    // stay the vertex's own. A partner outside the mesh's range is ignored.
    int mapped = vertex;
    if (const int32_t* map = mesh->activeVertexPartnerA)
        if (map[vertex] >= 0 && map[vertex] < mesh->GetVCount()) mapped = map[vertex];
    return GetBrushFactorForPoint(factor, mesh, viewport, p, fx, fy, mesh->vertexNormals + 3 * size_t(vertex), mapped);
}

// Adds or removes one pass's weight, so the result builds up over repeated passes. The return
// value says that the footprint hit the vertex, not that its weight changed.
bool TKSN_BitmapBrush::ConsiderSelectingVertex(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int vertex, float fx,
                                               float fy, bool)
{
    float f = 0.0f;
    if (!GetBrushFactor(f, mesh, viewport, vertex, fx, fy)) return false;
    if (App && App->tabletPressureVariesStrength) f *= PressureFactor;
    // Squaring makes the edge of the shape and low strengths build up slowly. At strength 1, f =
    // 0.5 gives a = 0.25 and g = (0.75 x 0.5 + 0.25) x 0.25, about 0.156, while f = 1 gives 1. At
    // f = 1 and strength 0.5, g is only 0.0625.
    const float a = (f * GetStrength()) * (f * GetStrength());
    const float g = ((1.0f - a) * (1.0f - f) + a) * a;
    const float old = mesh->VertexInfo[vertex].Select;
    SetVSelect(mesh, vertex, Mode == 2 ? std::max(0.0f, old - g) : std::min(1.0f, old + g));
    TKSN_StrokeSettings settings;
    if (ToolHooks().GetStrokeSettings) ToolHooks().GetStrokeSettings(settings);
    if (settings.ExtraSoftBrushStrokes) {
        // The weight is read again after the change, and the softening fades as it grows: 0.2 is
        // softened by 0.4 and a full weight by 0.
        const float now = mesh->VertexInfo[vertex].Select;
        mesh->VertexInfo[vertex].Select =
            std::clamp(SoftenVertexSelect(mesh, vertex, (1.0f - now) * 0.5f, 0), 0.0f, 1.0f);
    }
    return true;
}

// [SECTION] Layer brush

TKSN_LayerBrush::TKSN_LayerBrush()
{
    SetName("%s", "Layer Brush");
    HideCursorRings = true;
    Announce = false;
    // The brush changes layer masks, not the selection: clearing the
    // selection at a press would lose it with no undo step to bring it back.
    ClearOnPress = false;
    // The base constructor has already run, so this also takes away the 0x80 it set.
    Flags &= ~uint32_t(0x2 | 0x8 | 0x20 | 0x80);
    Flags |= 0x100;
}

void TKSN_LayerBrush::UpdateParameters()
{
    TKSN_Brush::UpdateParameters();
    // The strength needs no control because GetStrength is fixed at 1 for this brush. The hardness
    // is still read when the shape is set up.
    DeleteParameter(GetHardnessPtr());
    DeleteParameter(GetStrengthPtr());
}

// The undo nodes are made before the base class sees the press and before the pass below, so they
// hold the layer masks as they were. A mirrored stroke adds none of its own.
bool TKSN_LayerBrush::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy)
{
    // A refused press changes nothing, so it opens no step that Undo would
    // then spend on nothing.
    if (state == 0 && button == 0 && !IsMirrorStroke && LayerSetupRefusal() == 0 &&
        SelectionHooks().SetupUndoForLayerAssignments) {
        std::vector<TKSN_Object*> objects;
        if (ToolHooks().GetObjects) ToolHooks().GetObjects(objects);
        for (TKSN_Object* object : objects)
            if (object && object->Mesh && (!ToolHooks().CanAffectObject || ToolHooks().CanAffectObject(object)))
                SelectionHooks().SetupUndoForLayerAssignments(object);
    }
    if (!TKSN_SelectionBrush::OnMouse(mesh, viewport, button, state, fx, fy)) return false;
    // Running a pass at the press and again at the release lets a click without any motion paint
    // too.
    if (button == 0 && (state == 0 || state == 1)) SelectVertices(mesh, viewport, fx, fy);
    return true;
}

void TKSN_LayerBrush::BeforeSelectingVertices(TKSN_Mesh* mesh, TKSN_Viewport* viewport)
{
    // The base call comes first because GetBrushFactor needs the shape pointers and the effective
    // size it refreshes.
    TKSN_BitmapBrush::BeforeSelectingVertices(mesh, viewport);
    BrushingOn = false;
    if (const int refusal = LayerSetupRefusal()) {
        // The warning is limited to passes with the button down, so hovering over a mesh stays
        // quiet.
        if (MouseState == 0) OS.WarningMessageNoRepeat("%s", Lang.GetText(refusal));
        return;
    }
    const int visible = mesh->GetVisibleVertexCount();
    for (int k = 0; k < visible; ++k) {
        const int v = mesh->visibleVertices[k];
        // Marks from an earlier pass must go, or visible polygons the brush has already left would
        // be painted again, perhaps in the other direction.
        if (v >= 0 && v < mesh->GetVCount()) mesh->VertexInfo[v].Flags &= ~kBrushedMark;
    }
    BrushingOn = true;
    if (viewport && viewport->DisplayMode != 1) {
        // The change of display mode is queued as an event instead of being made in the middle of
        // the pass; the event is not deleted here once it is pushed.
        auto* event = new TQOREvent(kCommandViewportDisplayMode);
        event->intParameters[0] = 1;
        QOREvents_PushEvent(event);
    }
}

bool TKSN_LayerBrush::ConsiderSelectingVertex(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int vertex, float fx,
                                              float fy, bool)
{
    if (!BrushingOn) return false;
    float f = 0.0f;
    if (!GetBrushFactor(f, mesh, viewport, vertex, fx, fy)) return false;
    // Only marks the vertex and leaves its weight alone. The polygons follow in
    // AfterSelectedVertices, when all the marks of the pass are set.
    mesh->VertexInfo[vertex].Flags |= kBrushedMark;
    return true;
}

void TKSN_LayerBrush::AfterSelectedVertices(TKSN_Mesh* mesh, TKSN_Viewport* viewport)
{
    // A refused pass changes nothing: the marks are an earlier pass's and the
    // layer set-up forbids the polygon under the pointer too.
    if (!BrushingOn) return;
    uint32_t mask = 0;
    int targets = 0;
    for (int layer = 1; layer <= kLastUserLayer; ++layer) {
        const TLayerState s = LayerState(layer);
        if (!s.Enabled || !s.Highlighted || s.Locked || s.Hidden) continue;
        // Layers count from 1 and bits from 0, so layers 1 and 3 give the mask 5. With no target
        // the mask stays 0 and the steps below change no polygon's layers.
        mask |= 1u << (layer - 1);
        ++targets;
    }
    // Read anew on every pass, so pressing or letting go of Alt during a stroke switches between
    // adding and removing.
    const bool removing = OS.IsAltHeld();
    if (mask != 0) {
        const int current = SelectionHooks().GetCurrentPolygonLayer ? SelectionHooks().GetCurrentPolygonLayer() : 0;
        const char* name = SelectionHooks().GetPolygonLayerName ? SelectionHooks().GetPolygonLayerName(current) : "";
        if (targets >= 2)
            OS.PrintMessageNoRepeat(Lang.GetText(removing ? 1341 : 1339), targets);
        else
            OS.PrintMessageNoRepeat(Lang.GetText(removing ? 1342 : 1340), name ? name : "");
    }
    auto apply = [&](int p) {
        uint32_t& flags = mesh->Polygons[p].LayerFlags;
        // Bits of other layers are kept: with mask 5, flags of 6 become 7 when adding and 2 when
        // removing.
        flags = removing ? (flags & ~mask) : (flags | mask);
    };
    const int visible = mesh->GetVisiblePolygonCount();
    for (int k = 0; k < visible; ++k) {
        const int p = mesh->visiblePolygons[k];
        if (p < 0 || p >= mesh->GetPCount() || (mesh->PolygonFlags[p] & kHiddenOrLocked)) continue;
        const int corners = mesh->vGetPolyN(p);
        for (int c = 0; c < corners; ++c) {
            const int v = mesh->vGetPolyV(p, c);
            // One marked corner is enough, so the painted area reaches a little beyond the
            // footprint.
            if (v >= 0 && v < mesh->GetVCount() && (mesh->VertexInfo[v].Flags & kBrushedMark)) {
                apply(p);
                break;
            }
        }
    }
    TKSN_MeshRoot* hit = nullptr;
    int polygon = -1;
    // The pick covers polygons so large that no corner lies under the brush. It may hit a
    // different mesh from the one in this pass, so everything below reads the hit mesh's own
    // counts and maps.
    if (SelectionHooks().PickPolygon && SelectionHooks().PickPolygon(viewport, MouseX, MouseY, hit, polygon)) {
        auto* hitMesh = dynamic_cast<TKSN_Mesh*>(hit);
        if (!hitMesh) return;
        // A locked polygon stays out of the layers under the pointer too, as
        // it does under the footprint; the pick already passes hidden ones by.
        // On the side symmetry ignores, the footprint only repeats the worked
        // side; a polygon there with a partner follows that partner, or the
        // two sides would no longer match.
        const int32_t* standsFor = hitMesh->activePolygonPartnerA;
        // A polygon without a partner, or one that is its own partner, does not count as the
        // ignored side and can be painted directly.
        const bool ignoredSide = standsFor && polygon >= 0 && polygon < hitMesh->GetPCount() &&
                                 standsFor[polygon] >= 0 && standsFor[polygon] < hitMesh->GetPCount() &&
                                 standsFor[polygon] != polygon;
        if (polygon >= 0 && polygon < hitMesh->GetPCount() && !ignoredSide &&
            !hitMesh->IsPolyLockedOrHidden(polygon)) {
            uint32_t& flags = hitMesh->Polygons[polygon].LayerFlags;
            // Setting or clearing the same bits twice makes no difference, so a polygon already
            // painted through its corners comes to no harm.
            flags = removing ? (flags & ~mask) : (flags | mask);
        }
    }
    if (SelectionHooks().UpdateLayerFlags) SelectionHooks().UpdateLayerFlags();
}
