// Shared set-up of the touch-up benchmarks: the application and a project
// (the default brush shape from the source tree), a grid mesh of n x n quads
// filling the view with UVs over a chosen square of its maps, maps bound to
// its material, and the viewport's matrix as the identity so that the
// overlay, the view and the mesh share normalised coordinates.
#pragma once

#include "KSN_Application.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Project.h"
#include "KSN_ToolKinds.h"
#include "OS.h"
#include "QORLookupTables.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"
#include "QORThreads.h"
#include "QORVirtualMemory.h"

#include <wx/init.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

inline void KsnTouchupBenchStart()
{
    static bool started = [] {
        static wxInitializer toolkit;
        OS.MainPath = std::string(KSN_SOURCE_DIR) + "/";
        QORVirtualMemory_Initialize();   // undo blocks are parked in the store
        new TKSN_Application("Kestrune");
        Project = new TKSN_Project();
        QORMath_InitializeLookupTables();
        // The program's pool with a slot per processor (start-up's count is not taken here).
        ThreadCruncher = new TThreadCruncher(int(std::thread::hardware_concurrency()));
        Project->EffectiveCullingMethod = 0;
        Project->AntiAliasPaint = true;
        Project->PaintColor = Project->PaintSpecular = Project->PaintBump = Project->PaintAmbient = true;
        float* m = KSN_GetViewportMatrix(App->viewports[0]);
        for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
        return true;
    }();
    (void)started;
}

// n x n quads over x, y in -1..1 with UVs over uvSpan x uvSpan from the
// origin; the maps (size x size, the first with a mask) bound to channels.
inline TKSN_Mesh* KsnTouchupBenchGrid(int n, float uvSpan, int size, const std::vector<const char*>& channels)
{
    TKSN_Object* object = Project->CreateNewObject();
    object->Mesh.reset(new TKSN_Mesh(object));
    TKSN_Mesh* mesh = object->Mesh.get();
    const int v = (n + 1) * (n + 1);
    mesh->Create(v, v, v, n * n);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const int k = j * (n + 1) + i;
            mesh->tVertices[2 * k] = uvSpan * float(i) / float(n);
            mesh->tVertices[2 * k + 1] = uvSpan * float(j) / float(n);
            mesh->baseVertices[3 * k] = -1.0f + 2.0f * float(i) / float(n);
            mesh->baseVertices[3 * k + 1] = -1.0f + 2.0f * float(j) / float(n);
            mesh->baseVertices[3 * k + 2] = 0.0f;
        }
    mesh->CopyBaseVerticesToResolvedVertices();
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            TQORPolygon& p = mesh->Polygons[j * n + i];
            p.SetCount(4);
            const int a = j * (n + 1) + i;
            const int corners[4] = {a, a + 1, a + n + 2, a + n + 1};
            for (int k = 0; k < 4; ++k) p.Points[k].V = p.Points[k].VT = corners[k];
            p.Material = 0;
        }
    TQORMaterial* skin = KSN_NewMaterial("Skin");
    mesh->Materials->AddItem(skin);
    float grey[3] = {0.25f, 0.5f, 0.75f};
    for (size_t c = 0; c < channels.size(); ++c) {
        TQORMaterialMapSource* map = Project->CreateMapSource();
        map->Initialize(size, size, grey);
        if (c == 0) {
            map->GetAlphaMask().SetDimensions(size, size, 1);
            map->GetAlphaMask().ClearToValue(128);
        }
        Project->AssignMapToMaterialChannel(mesh, map, skin, channels[c]);
    }
    for (TQORMaterialMap* binding : *mesh->MaterialMaps) binding->RelevantToPainting = true;
    mesh->BuildOctree();
    return mesh;
}

// A brush stroke's overlay: round dabs of the given radius (pixels, full
// inside, falling off over the outer quarter) along a line.
inline void KsnTouchupBenchStroke(int w, int h, bool horizontal, int dabs, float radius)
{
    TQORImageMap& overlay = Project->PaintOverlay;
    overlay.SetDimensions(w, h, 1);
    unsigned char* p = overlay.GetPixels();
    std::fill(p, p + size_t(w) * size_t(h), 0);
    for (int d = 0; d < dabs; ++d) {
        const float t = 0.1f + 0.8f * float(d) / float(dabs - 1);
        const float cx = horizontal ? t * float(w) : 0.5f * float(w), cy = horizontal ? 0.5f * float(h) : t * float(h);
        for (int y = std::max(0, int(cy - radius)); y < std::min(h, int(cy + radius) + 1); ++y)
            for (int x = std::max(0, int(cx - radius)); x < std::min(w, int(cx + radius) + 1); ++x) {
                const float r = std::sqrt((float(x) - cx) * (float(x) - cx) + (float(y) - cy) * (float(y) - cy)) / radius;
                const int a = r >= 1.0f ? 0 : r < 0.75f ? 255 : int(255.0f * (1.0f - r) / 0.25f);
                unsigned char& o = p[size_t(y) * size_t(w) + size_t(x)];
                o = std::max<unsigned char>(o, static_cast<unsigned char>(a));
            }
    }
}
