// The sculpt brushes' project fixture: a subdivided flat grid in a real
// project (its hooks registered as at start-up), the first viewport looking
// straight down on it, a sculpt brush, and the warnings the OS layer passes on.
#pragma once

#include "KSN_ProjectEditTestSupport.h"
#include "KSN_SculptBrush.h"
#include "KSN_SculptLayer.h"
#include "KSN_SubDMesh_Bake.h"
#include "KsnTestSupport.h"
#include "../../Scene/KSN_SubDTestSupport.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace ksn_sculpt_test {

using namespace ksn_edit_test;

inline std::vector<std::string> Warnings;

class SculptStrokeTest : public ProjectEditFixture {
protected:
    TKSN_Mesh* Mesh = nullptr;
    TKSN_SubDMesh* Top = nullptr;
    TKSN_Viewport* View = nullptr;
    std::unique_ptr<TKSN_SculptBrush> Brush;

    void SetUp() override
    {
        ProjectEditFixture::SetUp();
        Warnings.clear();
        OS.AssignOnWarningMessage([](char* text) { Warnings.push_back(text); });
        SelectionBrushSize = 0.1f;
        SelectionBrushStrength = 1.0f;
        SculptBlendMode = 2;

        auto mesh = MakeBaseMesh();
        TKSN_Object* object = Project->CreateNewObject();
        object->SetName("Grid");
        mesh->OwnerObject = object;
        mesh->SubDDynamic = false;
        mesh->TargetMaxSubDPolygonCount = 49 * 16;   // two levels above the fan
        Mesh = mesh.get();
        object->Mesh = std::move(mesh);
        // Current before the levels are built: making an object current
        // rebuilds every mesh's shape (and drops its levels).
        Project->SetCurrentObject(object);
        CreateSubDsForMesh(Mesh, Mesh->GetTargetMaxSubDLevel());
        Top = Mesh->GetSubD_MaxLevel();

        View = App->viewports[0];
        FlatView();
        Brush = std::make_unique<TKSN_SculptBrush>();
        Brush->PostSmooth = 0.0f;
    }
    void TearDown() override
    {
        Brush.reset();
        OS.AssignOnWarningMessage(nullptr);
        ProjectEditFixture::TearDown();
    }

    // The mesh the fixture subdivides, made before the project knows it.
    virtual std::unique_ptr<TKSN_Mesh> MakeBaseMesh() { return SubDTest::MakeFlatGrid(7); }
    // Symmetry about the plane x = 0.5, which halves the grid.
    void UseSymmetryAboutTheMiddle()
    {
        Mesh->symmetryAxis = 0;
        Mesh->symmetryOffset = 0.5f;
        Project->UseSymmetry = true;
    }
    // A finer top level, so that the vertex lists are long enough to be split between slots.
    void UseFinerLevel()
    {
        Mesh->DestroyAllSubDs();
        Mesh->TargetMaxSubDPolygonCount = 49 * 256;
        CreateSubDsForMesh(Mesh, Mesh->GetTargetMaxSubDLevel());
        Top = Mesh->GetSubD_MaxLevel();
    }

    // World x, y straight onto the viewport's -1..1 square (again after
    // anything that lets the viewport recompute its matrices).
    // The view looks down -z (toward the viewer is +z) and shows -1..1 on
    // every axis: its planes agree with the matrix.
    void FlatView(float aspect = 1.0f)
    {
        for (int i = 0; i < 16; ++i) {
            const float one = (i % 5 == 0) ? 1.0f : 0.0f;
            View->CombinedMatrix[i] = View->ModelViewMatrix[i] = View->ProjectionMatrix[i] = one;
        }
        View->calcViewVolumePlanes();
        View->Aspect = aspect;
    }
    TKSN_SculptLayer* AddLayer(const char* name)
    {
        auto* layer = dynamic_cast<TKSN_SculptLayer*>(Project->SculptLayers->CreateNewLayer());
        layer->SetName("%s", name);
        return layer;
    }
    // Press, motions through the points, release, as the viewport panel does.
    void Stroke(TKSN_SculptBrush& brush, const std::vector<std::array<float, 2>>& points)
    {
        brush.BeforeUse();
        brush.OnMouse(Mesh, View, 0, 0, points.front()[0], points.front()[1]);
        for (size_t i = 1; i + 1 < points.size(); ++i) brush.OnMotion(Mesh, View, points[i][0], points[i][1]);
        brush.OnMouse(Mesh, View, 0, 1, points.back()[0], points.back()[1]);
        brush.AfterUse();
    }
    // Whether (x, y) lies inside the brush box around (cx, cy), with a margin.
    static int Inside(float x, float y, float cx, float cy, float margin)
    {
        return std::fabs(x - cx) <= 0.1f - margin && std::fabs(y - cy) <= 0.1f - margin;
    }
    static int Outside(float x, float y, float cx, float cy, float margin)
    {
        return std::fabs(x - cx) > 0.1f + margin || std::fabs(y - cy) > 0.1f + margin;
    }
};

} // namespace ksn_sculpt_test
