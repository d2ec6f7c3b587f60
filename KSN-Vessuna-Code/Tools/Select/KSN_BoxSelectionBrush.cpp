// Box and lasso selection: strokes, the vertex rule inside the selection
// path and the mirror passes (see KSN_BoxSelectionBrush.h). Their marquees
// are drawn in KSN_SelectionBrush_Draw.cpp.
#include "KSN_BoxSelectionBrush.h"

#include <algorithm>
#include <cmath>

#include "KSN_Mesh.h"
#include "KSN_Viewport.h"
#include "QORLanguage.h"

namespace {

// The first line of a built-in text: a tool's name.
std::string FirstLine(int id)
{
    const std::string text = Lang.GetText(id);
    return text.substr(0, text.find('\n'));
}

bool MirrorX()
{
    const auto& hooks = KSN_GetSelectionProjectHooks();
    return hooks.CanMirrorX && hooks.CanMirrorX();
}

bool MirrorY()
{
    const auto& hooks = KSN_GetSelectionProjectHooks();
    return hooks.CanMirrorY && hooks.CanMirrorY();
}

// One pass of the normalised selection with the path negated in x and / or
// y (restored afterwards).
void MirroredPass(TKSN_DefaultBrush* tool, TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy, bool x,
                  bool y)
{
    auto flip = [&] {
        for (int i = 0; i < FreeHandPolygonCount; ++i) {
            if (x) FreeHandPolygon[i].x = -FreeHandPolygon[i].x;
            if (y) FreeHandPolygon[i].y = -FreeHandPolygon[i].y;
        }
    };
    flip();
    tool->SelectVertices_Normalized(mesh, viewport, fx, fy);
    flip();
}

} // namespace

// [SECTION] Shared rule and passes

bool KSN_ConsiderSelectingVertexInsidePath(TKSN_DefaultBrush* tool, TKSN_Mesh* mesh, TKSN_Viewport* viewport,
                                           int vertex)
{
    float p[3];
    KSN_ProjectSelectionVertex(mesh, viewport, vertex, p);
    if (p[0] > tool->ReachMax[0] || p[0] < tool->ReachMin[0] || p[1] > tool->ReachMax[1] || p[1] < tool->ReachMin[1])
        return false;
    if ((mesh->VertexInfo[vertex].Flags & QORPoly_Locked) || tool->IsPointCulled(mesh, viewport, vertex)) return false;
    const float v = tool->GetSelectionValueInsidePath(mesh, viewport, vertex);
    if (v < 1e-30f) return false;
    if (tool->MeasuringPass) {
        tool->PeakValue = std::max(tool->PeakValue, v);
        return false;
    }
    if (tool->PeakValue <= 1e-30f) return false;
    const float strength = tool->GetStrength();
    // The deepest vertex receives exactly the strength, whatever the rounding
    // of value x strength / peak would give.
    float d = v == tool->PeakValue ? strength : v * tool->NormaliseFactor;
    if (tool->Mode == 2) d = -d;
    float weight = mesh->VertexInfo[vertex].Select + d;
    if (tool->Mode != 2) weight = std::min(strength, weight);
    tool->SetVSelect(mesh, vertex, weight);
    return true;
}

void KSN_SelectInsidePath(TKSN_DefaultBrush* tool, TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy,
                          const std::vector<TKSN_FreehandPoint>& path)
{
    if (path.size() < 2) return;
    std::vector<TKSN_FreehandPoint> shape = path;
    FreeHandPolygon = shape.data();
    FreeHandPolygonCount = int(shape.size());
    tool->SelectVertices_Normalized(mesh, viewport, fx, fy);

    const bool x = MirrorX(), y = MirrorY();
    const uint32_t both = KSN_TOOL_MIRRORED_INPUT | KSN_TOOL_NO_MIRRORED_REPEATS;
    if ((x || y) && (tool->Flags & both) == both) {
        // The repeats work within the box made symmetric about the mirror axes.
        for (int axis = 0; axis < 2; ++axis) {
            if (!(axis == 0 ? x : y)) continue;
            tool->ReachMax[axis] = std::max(tool->ReachMax[axis], -tool->ReachMin[axis]);
            tool->ReachMin[axis] = std::min(tool->ReachMin[axis], -tool->ReachMax[axis]);
        }
        if (x) MirroredPass(tool, mesh, viewport, fx, fy, true, false);
        if (y) MirroredPass(tool, mesh, viewport, fx, fy, false, true);
        if (x && y) MirroredPass(tool, mesh, viewport, fx, fy, true, true);
    }
    FreeHandPolygon = nullptr;
    FreeHandPolygonCount = 0;
}

// [SECTION] Box

TKSN_BoxSelectionBrush::TKSN_BoxSelectionBrush()
{
    SetName("%s", FirstLine(865).c_str());
    SetHint("%s", Lang.GetText(866));
    IconName = "SelectMarquee";
    Flags |= KSN_TOOL_NO_MIRRORED_REPEATS;
    SelectingFlagAtPress = false;
}

void TKSN_BoxSelectionBrush::UpdateParameters()
{
    TKSN_Brush::UpdateParameters();
    DeleteParameter(GetSizePtr());
}

bool TKSN_BoxSelectionBrush::ConsiderSelectingVertex(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int vertex, float,
                                                     float, bool)
{
    return KSN_ConsiderSelectingVertexInsidePath(this, mesh, viewport, vertex);
}

bool TKSN_BoxSelectionBrush::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx,
                                     float fy)
{
    if (!TKSN_SelectionBrush::OnMouse(mesh, viewport, button, state, fx, fy)) return false;
    if (button != 0 || state != 1) return true;
    SetMinMaxAffectedUV(viewport, fx, fy);
    const std::vector<TKSN_FreehandPoint> rectangle = {{ReachMin[0], ReachMin[1]},
                                                       {ReachMax[0], ReachMin[1]},
                                                       {ReachMax[0], ReachMax[1]},
                                                       {ReachMin[0], ReachMax[1]}};
    KSN_SelectInsidePath(this, mesh, viewport, fx, fy, rectangle);
    return true;
}

void TKSN_BoxSelectionBrush::SetMinMaxAffectedUV(TKSN_Viewport*, float fx, float fy)
{
    ReachMin[0] = std::min(PressX, fx);
    ReachMax[0] = std::max(PressX, fx);
    ReachMin[1] = std::min(PressY, fy);
    ReachMax[1] = std::max(PressY, fy);
}

// [SECTION] Lasso

TKSN_FreeHandSelectionBrush::TKSN_FreeHandSelectionBrush()
{
    SetName("%s", FirstLine(867).c_str());
    SetHint("%s", Lang.GetText(868));
    IconName = "SelectionFreehand";
    // The path follows the pointer also beyond the panel's edge: without the
    // points out there the path would cut straight across from where the
    // pointer left to where it came back, and lose what it went round.
    Flags |= KSN_TOOL_NO_MIRRORED_REPEATS | KSN_TOOL_MOTION_OUTSIDE;
    SelectingFlagAtPress = false;
}

void TKSN_FreeHandSelectionBrush::UpdateParameters()
{
    TKSN_Brush::UpdateParameters();
    DeleteParameter(GetSizePtr());
}

bool TKSN_FreeHandSelectionBrush::ConsiderSelectingVertex(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int vertex,
                                                          float, float, bool)
{
    return KSN_ConsiderSelectingVertexInsidePath(this, mesh, viewport, vertex);
}

bool TKSN_FreeHandSelectionBrush::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx,
                                          float fy)
{
    if (!TKSN_SelectionBrush::OnMouse(mesh, viewport, button, state, fx, fy)) return false;
    if (button != 0) return true;
    if (state == 0) {
        // The box starts at the first point: it bounds the whole path, or the
        // part of the shape beyond the later points would be cut away.
        ReachMin[0] = ReachMax[0] = fx;
        ReachMin[1] = ReachMax[1] = fy;
        OnClearFocus();
        Points->Add(new TKSN_Brush_Point(fx, fy));
        return true;
    }
    if (state != 1) return true;
    if (Points->Count() >= 2) {
        std::vector<TKSN_FreehandPoint> path;
        path.reserve(size_t(Points->Count()));
        for (const TKSN_Brush_Point* point : *Points) path.push_back({point->X, point->Y});
        KSN_SelectInsidePath(this, mesh, viewport, fx, fy, path);
        if (mesh) mesh->ResolveSelections(false);
        if (KSN_GetToolProjectHooks().OnFullSurfaceChanged) KSN_GetToolProjectHooks().OnFullSurfaceChanged();
    }
    return true;
}

bool TKSN_FreeHandSelectionBrush::OnMotion(TKSN_Mesh*, TKSN_Viewport* viewport, float fx, float fy)
{
    Points->Add(new TKSN_Brush_Point(fx, fy));
    SetMinMaxAffectedUV(viewport, fx, fy);
    return true;
}

void TKSN_FreeHandSelectionBrush::SetMinMaxAffectedUV(TKSN_Viewport*, float fx, float fy)
{
    ReachMin[0] = std::min(ReachMin[0], fx);
    ReachMin[1] = std::min(ReachMin[1], fy);
    ReachMax[0] = std::max(ReachMax[0], fx);
    ReachMax[1] = std::max(ReachMax[1], fy);
}
