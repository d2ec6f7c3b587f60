// The selection tools' fixture: the stroke tests' real application and
// project (undo, registered hooks, the project's own picking for the
// selection hooks), the current viewport made a front orthographic view of
// aspect 1 and zoom 1 (a vertex's screen point is its x, y), and a 5 x 5-vertex
// grid symmetric about x = 0 (x, y in -0.5..0.5 by 0.25) with one hidden
// polygon (0, whose corner vertex 0 is hidden) and one locked polygon (15,
// whose corner vertex 24 is locked), strength 1.
#pragma once

#include "KSN_StrokeTestSupport.h"

#include "KSN_BitmapBrush.h"
#include "KSN_BoxSelectionBrush.h"
#include "KSN_SelectionBrush.h"
#include "KSN_SelectionBrush_v4.h"

#include <cstring>
#include <vector>

namespace ksn_select_test {

using namespace ksn_stroke_test;

class SelectionFixture : public StrokeFixture {
protected:
    TKSN_Object* Grid = nullptr;
    TKSN_Mesh* Mesh = nullptr;

    static constexpr int Hidden = 0, Locked = 24, HiddenPolygon = 0, LockedPolygon = 15;

    void SetUp() override
    {
        StrokeFixture::SetUp();
        // Zoom 1 over the box -1..1: the world's x, y are the screen's.
        View->SetZoomForLoadingOnly(1.0f);
        const float min[3] = {-1, -1, -1}, max[3] = {1, 1, 1};
        View->SetupMatrix(min, max);
        SelectionBrushSize = 0.1f;
        SelectionBrushHardness = 1.0f;
        SelectionBrushStrength = 1.0f;
        ToolStrength = 1.0f;
        OS.SetShiftHeld(false);
        Project->MirrorX = Project->MirrorY = false;
        App->selectionType = eSelectionType_Vertex;
        Grid = MakeGrid("Grid", 4, -0.5f, -0.5f, 1.0f, 0.0f);
        Mesh = Grid->Mesh.get();
        Mesh->PolygonFlags[HiddenPolygon] |= QORPoly_Hidden;
        Mesh->VertexInfo[Hidden].Flags |= QORPoly_Hidden;
        Mesh->PolygonFlags[LockedPolygon] |= QORPoly_Locked;
        Mesh->VertexInfo[Locked].Flags |= QORPoly_Locked;
        Mesh->InvalidateVisibleLookups();
    }

    void TearDown() override
    {
        OS.SetShiftHeld(false);
        StrokeFixture::TearDown();
    }

    // Vertex (i, j) of the grid: x = -0.5 + 0.25 i, y = -0.5 + 0.25 j.
    static int V(int i, int j) { return j * 5 + i; }
    static float X(int i) { return -0.5f + 0.25f * float(i); }
    float W(int v) const { return Mesh->VertexInfo[v].Select; }
    std::vector<float> Weights() const
    {
        std::vector<float> out;
        for (int v = 0; v < Mesh->GetVCount(); ++v) out.push_back(W(v));
        return out;
    }
    std::vector<float> PolygonWeights() const
    {
        std::vector<float> out;
        for (int p = 0; p < Mesh->GetPCount(); ++p) out.push_back(Mesh->Polygons[p].Select);
        return out;
    }
    void SetWeights(float w)
    {
        for (int v = 0; v < Mesh->GetVCount(); ++v) Mesh->VertexInfo[v].Select = w;
    }

    // The modifiers the next press sees.
    static void Modifiers(bool shift, bool alt)
    {
        OS.SetShiftHeld(shift);
        OS.SetAltHeld(alt);
    }

    // A whole stroke as the viewport panel drives it: BeforeUse, press,
    // motions, release, AfterUse.
    void Stroke(TKSN_Tool* tool, const std::vector<std::array<float, 2>>& points)
    {
        tool->BeforeUse();
        tool->OnMouse(Mesh, View, 0, 0, points.front()[0], points.front()[1]);
        for (size_t i = 1; i < points.size(); ++i) tool->OnMotion(Mesh, View, points[i][0], points[i][1]);
        tool->OnMouse(Mesh, View, 0, 1, points.back()[0], points.back()[1]);
        tool->AfterUse();
        NextFrame();
    }

    // Gives the grid partner maps about x = 0 (map 0 sends the right half,
    // x > 0, to its mirror, map 1 the left half; the centre line maps to
    // itself), the right half being the side symmetry ignores, and switches
    // symmetric editing on.
    void MakeSymmetric()
    {
        for (int v = 0; v < Mesh->GetVCount(); ++v) {
            const float* p = Mesh->resolvedVertices + 3 * v;
            const int mirror = VertexAt(Mesh, -p[0], p[1]);
            Mesh->vertexPartners[0][v] = p[0] > 0.05f ? mirror : v;
            Mesh->vertexPartners[1][v] = p[0] < -0.05f ? mirror : v;
        }
        Mesh->SetActiveSymmetryMap(false, false);
        Mesh->SymmetryStarted = true;
        Grid->SymmetryEnabled = true;
        Project->UseSymmetry = true;
    }
};

} // namespace ksn_select_test
