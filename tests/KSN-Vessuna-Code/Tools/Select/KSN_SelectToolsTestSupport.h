// Shared fixture of the navigation, transform and picker tests: the document
// tests' application and project, four 400 x 400 front viewports with their
// real matrices, the message panel's lines, and flat squares facing the view.
#pragma once

#include "KSN_ProjectEditTestSupport.h"
#include "../../Scene/KSN_SubDTestSupport.h"

#include "KSN_Navigator.h"
#include "KSN_Picker.h"
#include "KSN_ToolKinds.h"
#include "KSN_Transform.h"
#include "KSN_Undo.h"
#include "KSN_ViewHistory.h"
#include "QORMatrix.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace ksn_select_test {

using namespace ksn_edit_test;

// Puts the application into one known state before a test and lets the test drive tools as the
// mouse would. SetUp routes the application's messages into these four lists and aims the
// viewports; a test then adds geometry, converts between world and screen points, sends strokes
// and reads the lists or the undo list. The lists live at namespace scope because the message
// handlers are lambdas without captures, which can reach only static storage.
inline std::vector<std::string> Prints, Warnings, Hints, Debugs;

class SelectToolsFixture : public ProjectEditFixture {
protected:
    void SetUp() override
    {
        // The base comes first because App and Project are used below. Messages sent during its
        // set-up stay out of the lists, as the handlers are assigned afterwards.
        ProjectEditFixture::SetUp();
        Prints.clear();
        Warnings.clear();
        Hints.clear();
        Debugs.clear();
        OS.AssignOnPrintMessage([](char* text) { Prints.emplace_back(text); });
        // Shares a list with the plain print handler, so a test sees the text but not which of the
        // two calls delivered it.
        OS.AssignOnPrintMessageNoRepeatFailed([](char* text) { Prints.emplace_back(text); });
        OS.AssignOnWarningMessage([](char* text) { Warnings.emplace_back(text); });
        OS.AssignOnWarningMessageNoRepeatFailed([](char* text) { Warnings.emplace_back(text); });
        OS.AssignOnPrintHint([](char* text) { Hints.emplace_back(text); });
        OS.AssignOnDebugMessage([](char* text) { Debugs.emplace_back(text); });
        OS.SetAltHeld(false);
        OS.SetShiftHeld(false);
        OS.SetCtrlHeld(false);
        for (TKSN_Viewport* v : App->viewports) {
            v->Resize(0, 0, 400, 400);
            v->SetToFront(false);
            v->SetZoom(2.0f);
            const float origin[3] = {0, 0, 0};
            v->SetLookAt(origin, nullptr, 0.0f, false);
            Project->OnSingleViewportChanged(v);
        }
        Project->SetCurrentViewportIndex(0);
        Project->CalculateWorldDimensions();
        // Called here and again in TearDown, so that view steps stacked by one test are not found
        // by the next.
        NavCleanStacks();
        App->frameCounter = 1;
        // The timer outlives a test, so it is stopped and set to zero lest time from an earlier
        // one count.
        TransformMouseButtonTimer.Stop();
        TransformMouseButtonTimer.SetTime(0.0);
    }
    void TearDown() override
    {
        NavCleanStacks();
        OS.SetAltHeld(false);
        OS.SetShiftHeld(false);
        // The handlers go before the base tears down, so its messages no longer reach the lists,
        // which keep their text until the next SetUp.
        OS.AssignOnPrintMessage(nullptr);
        OS.AssignOnPrintMessageNoRepeatFailed(nullptr);
        OS.AssignOnWarningMessage(nullptr);
        OS.AssignOnWarningMessageNoRepeatFailed(nullptr);
        OS.AssignOnPrintHint(nullptr);
        OS.AssignOnDebugMessage(nullptr);
        if (Project) Project->CancelVertexCulling();
        ProjectEditFixture::TearDown();
    }

    static TKSN_Viewport* View(int i = 0) { return App->viewports[i]; }

    // A square of half-size h centred at (cx, cy) at depth z, facing the front view.
    TKSN_Object* AddSquare(const char* name, float h, float cx = 0.0f, float cy = 0.0f, float z = 0.0f)
    {
        // Corners run counter-clockwise from the lower left: h = 0.5 at cx = 0.25 spans x from
        // -0.25 to 0.75.
        std::vector<std::array<float, 3>> p = {{cx - h, cy - h, z}, {cx + h, cy - h, z}, {cx + h, cy + h, z},
                                               {cx - h, cy + h, z}};
        TKSN_Mesh* mesh = AddMesh(name, SubDTest::MakeMesh(p, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{{0, 1, 2, 3}, {}}}));
        // Vertices are resolved before the world dimensions are recalculated, so that the new
        // square is measured in place.
        mesh->OwnerObject->ResolveVertices(true);
        Project->CalculateWorldDimensions();
        return mesh->OwnerObject;
    }

    // Normalised viewport point of a world point, and back (depth from the screen point).
    static std::array<float, 3> ToScreen(TKSN_Viewport* v, const float* world)
    {
        std::array<float, 3> s{};
        KSN_TransformPoint(v->CombinedMatrix, world, s.data());
        return s;
    }
    // The screen point needs all three components; for a flat position, take the depth from
    // ToScreen of a point at the wanted distance.
    static std::array<float, 3> ToWorld(TKSN_Viewport* v, const float* screen)
    {
        std::array<float, 3> w{};
        KSN_TransformPoint(v->InverseCombinedMatrix, screen, w.data());
        return w;
    }
    static std::array<float, 3> LookAt(TKSN_Viewport* v)
    {
        return {v->LookAt[0], v->LookAt[1], v->LookAt[2]};
    }

    // Press, motions (as the viewport panel sends them: constrained first) and release.
    static void Press(TKSN_Tool* tool, TKSN_Viewport* v, float x, float y, int button = 0)
    {
        // BeforeUse here pairs with AfterUse in Release, so a test that calls Press itself must
        // also call Release.
        tool->BeforeUse();
        tool->OnMouse(Project->GetPolyMesh(), v, button, 0, x, y);
    }
    static void Move(TKSN_Tool* tool, TKSN_Viewport* v, float x, float y)
    {
        // x and y are copies, so a constraint applied here does not shift the later points of a
        // Drag.
        tool->PreProcess_fx_fy(x, y);
        tool->OnMotion(Project->GetPolyMesh(), v, x, y);
    }
    static void Release(TKSN_Tool* tool, TKSN_Viewport* v, float x, float y, int button = 0)
    {
        tool->PreProcess_fx_fy(x, y);
        tool->OnMouse(Project->GetPolyMesh(), v, button, 1, x, y);
        tool->AfterUse();
    }
    // The last motion lands on the end point, where the release follows: 0 to 0.4 in 4 steps moves
    // to 0.1, 0.2, 0.3 and 0.4. With steps = 0 it is a plain click.
    static void Drag(TKSN_Tool* tool, TKSN_Viewport* v, float x0, float y0, float x1, float y1, int steps = 4,
                     int button = 0)
    {
        Press(tool, v, x0, y0, button);
        for (int i = 1; i <= steps; ++i)
            Move(tool, v, x0 + (x1 - x0) * float(i) / float(steps), y0 + (y1 - y0) * float(i) / float(steps));
        Release(tool, v, x1, y1, button);
    }
    // Calls the callback directly instead of queueing the event, so the command has run when this
    // returns.
    static bool Nav(int command)
    {
        TQOREvent e(TKSN_Navigator::NavigatorCommandsCB, 0, command);
        return TKSN_Navigator::NavigatorCommandsCB(&e);
    }
    // Counts runs of neighbouring nodes with the same StepNumber: 4, 4, 5 gives 2, and an empty
    // list gives 0.
    static int UndoStepCount()
    {
        int n = 0, last = -1;
        // The n == 0 test counts the first node even if its number equals the initial -1.
        for (TKSN_Undo_Node* node = Project->UndoList; node; node = node->Next)
            if (node->StepNumber != last || n == 0) {
                ++n;
                last = node->StepNumber;
            }
        return n;
    }
    // Moves the tool from the unique_ptr to the Tools list and returns it as its concrete type, so
    // the test can still reach T's own members.
    template <class T>
    T* Own(std::unique_ptr<T> tool)
    {
        T* raw = tool.release();
        Tools.push_back(raw);
        return raw;
    }
};

} // namespace ksn_select_test
