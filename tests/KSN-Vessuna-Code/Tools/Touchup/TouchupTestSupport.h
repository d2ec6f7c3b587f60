// Shared fixture of the touch-up stroke and overlay-worker tests: the
// document tests' project fixture with a current viewport of 200 x 200
// pixels and an identity view (world x and y are the normalised viewport
// coordinates, depth is z), the overlay worker start-up makes, a touch-up
// brush as the current tool that records its ApplyPaint calls, the
// pointer the sampler reads and the "right now" keys answered by the test,
// and the message hooks writing into the log.
#pragma once

#include "KSN_ProjectEditTestSupport.h"
#include "KsnTestWx.h"
#include "../../Scene/KSN_SubDTestSupport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KSN_BlendTypes.h"
#include "KSN_Layer.h"
#include "KSN_MapLayer.h"
#include "KSN_ToolKinds.h"
#include "KSN_TouchupBrush.h"
#include "KSN_Undo.h"
#include "QORglut.h"
#include "OverlayWorkhorse.h"
#include "QORLookupTables.h"
#include "TouchupStroke.h"

namespace touchup_test {

using namespace ksn_edit_test;

// One ApplyPaint call as the stroke made it.
struct TApplyCall {
    TKSN_Mesh* Mesh;
    bool HighRes;
    float Box[4];
};

// The colour brush, recording its applications; the colour blending (which
// makes the stroke's end a high-resolution pass) can be switched on. It paints
// nothing, but with PaintedMap set each application records a block of that
// map in the stroke's undo step and changes its first texel, as a stroke that
// painted would (a stroke that changes no texel keeps no step).
class TRecordingBrush : public TKSN_ColorBrush {
public:
    void ApplyPaint(TKSN_Mesh* mesh, TKSN_Viewport*) override
    {
        TApplyCall call{mesh, HighResStampPass, {}};
        std::copy(StrokeBox, StrokeBox + 4, call.Box);
        Calls.push_back(call);
        if (TKSN_Undo_Node_Paint* node = PaintedMap ? Project->GetCurrentPaintUndoNode() : nullptr) {
            node->GetMapNode(PaintedMap, true)->AddBlockFromMap(PaintedMap, 0, 0, 1, 1);
            PaintedMap->GetPixels()[0] ^= 0xff;
        }
    }
    bool WorkhorseRequiresColorBlending() override { return ColourBlending; }
    std::vector<TApplyCall> Calls;
    bool ColourBlending = false;
    TQORMaterialMapSource* PaintedMap = nullptr;
};

// The pointer the sampler reads: a script of window positions, one taken per
// read, the last one repeated.
inline std::mutex PointerMutex;
inline std::vector<std::array<int, 2>> PointerScript;
inline size_t PointerNext = 0;
inline std::atomic<int> PointerReads{0};
inline void ScriptedPointer(int& x, int& y)
{
    std::scoped_lock lock(PointerMutex);
    if (PointerScript.empty()) {
        x = y = 0;
    } else {
        const auto& p = PointerScript[std::min(PointerNext, PointerScript.size() - 1)];
        x = p[0];
        y = p[1];
        if (PointerNext < PointerScript.size()) ++PointerNext;
    }
    ++PointerReads;
}
inline void SetPointerScript(std::vector<std::array<int, 2>> script)
{
    std::scoped_lock lock(PointerMutex);
    PointerScript = std::move(script);
    PointerNext = 0;
}

inline bool AltNow = false;

inline void SetIdentityView(TKSN_Viewport* viewport, int width, int height)
{
    viewport->Resize(0, 0, width, height);
    for (float* m : {viewport->CombinedMatrix, viewport->ProjectionMatrix, viewport->ModelViewMatrix,
                     viewport->InverseCombinedMatrix}) {
        std::fill(m, m + 16, 0.0f);
        for (int i = 0; i < 4; ++i) m[5 * i] = 1.0f;
    }
    viewport->ViewVector[0] = viewport->ViewVector[1] = 0.0f;
    // Depth grows with z, so the viewer looks along +z: a polygon counter-
    // clockwise on screen faces the viewer with its normal along +z.
    viewport->ViewVector[2] = 1.0f;
}

// An nx x ny grid of quads over x0..x1, y0..y1 at depth z, with UVs when asked.
inline std::unique_ptr<TKSN_Mesh> Grid(int nx, int ny, float x0, float x1, float y0, float y1, float z, bool uvs)
{
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<float, 2>> t;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            points.push_back({x0 + (x1 - x0) * float(i) / float(nx), y0 + (y1 - y0) * float(j) / float(ny), z});
            if (uvs) t.push_back({float(i) / float(nx), float(j) / float(ny)});
        }
    std::vector<SubDTest::TPoly> quads;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const int a = j * (nx + 1) + i;
            quads.push_back({{a, a + 1, a + nx + 2, a + nx + 1}, {}});
        }
    return SubDTest::MakeMesh(points, t, quads);
}

class TouchupFixture : public ProjectEditFixture {
protected:
    static constexpr int kSize = 200;

    void SetUp() override
    {
        ProjectEditFixture::SetUp();
        if (!DivideBy255Table) CreateDivideBy255Table();
        for (TKSN_Viewport* v : App->viewports) SetIdentityView(v, kSize, kSize);
        Project->SetCurrentViewportIndex(0);
        OverlayWorkhorse = new TOverlay_Workhorse();
        Brush = new TRecordingBrush();
        Tools.push_back(Brush);
        App->currentTool = Brush;
        PaintBrushSize = 0.1f;
        PaintBrushHardness = 1.0f;
        PaintBrushStrength = 1.0f;
        PaintBrushStepPercent = 0.1f;
        PaintBrushDensity = 1.0f;
        CloneRefPointSet = CloneOffsetDetermined = false;
        SetPointerScript({});
        KSN_MousePointReader = ScriptedPointer;
        AltNow = false;
        OSKeyHeldRightNowHook = [](TOSKeyNow key) { return key == TOSKeyNow::Alt && AltNow; };
        OS.AssignOnWarningMessage([](char* text) { Log.push_back(std::string("warn ") + text); });
        OS.AssignOnPrintMessage([](char* text) { Log.push_back(std::string("print ") + text); });
        OS.AssignOnDebugMessage([](char* text) {
            // Only the stroke's own lines; the project's drawing and brackets say more.
            const std::string line = text;
            if (line.rfind("Reference point", 0) == 0 || line.rfind("Offset", 0) == 0) Log.push_back("debug " + line);
        });
        OS.LastMessageText.clear();
    }

    void TearDown() override
    {
        CleanupOverlayWorkhorse();
        EXPECT_FALSE(OverlayWorkhorse->ThreadStarted);
        delete OverlayWorkhorse;
        OverlayWorkhorse = nullptr;
        OS.AssignOnWarningMessage(nullptr);
        OS.AssignOnPrintMessage(nullptr);
        OS.AssignOnDebugMessage(nullptr);
        OSKeyHeldRightNowHook = nullptr;
        KSN_MousePointReader = QORglutGetMousePos_WindowCoords;
        ProjectEditFixture::TearDown();
    }

    TKSN_Viewport* View() { return App->viewports[0]; }

    // The viewports' cached scenes count as current, so a press draws none.
    static void SettleViewports()
    {
        for (TKSN_Viewport* v : App->viewports) v->ClearRenderedSceneStatus();
    }
    bool Press(float x, float y)
    {
        SettleViewports();
        Brush->BeforeUse();
        return Brush->OnMouse(nullptr, View(), 0, 0, x, y);
    }
    bool Drag(float x, float y) { return Brush->OnMotion(nullptr, View(), x, y); }
    bool Release(float x, float y) { return Brush->OnMouse(nullptr, View(), 0, 1, x, y); }

    static bool SamplerRunning() { return MousePointWorkhorse && MousePointWorkhorse->IsThreadActive(); }
    static bool WorkerRunning() { return OverlayWorkhorse && OverlayWorkhorse->ThreadStarted; }
    static bool BracketOpen() { return Project->PaintingFlag; }
    static int UndoNodes()
    {
        int n = 0;
        for (TKSN_Undo_Node* node = Project->UndoList; node; node = node->Next) ++n;
        return n;
    }

    TKSN_MapLayer* AddMapLayer(const char* name)
    {
        auto* layer = dynamic_cast<TKSN_MapLayer*>(Project->MapLayers->CreateNewLayer());
        if (layer) layer->SetName("%s", name);
        return layer;
    }

    TRecordingBrush* Brush = nullptr;
};

} // namespace touchup_test
