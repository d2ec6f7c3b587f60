#include "KSN_TestHooks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <GL/gl.h>
#include <sys/resource.h>
#include <wx/timer.h>
#include <wx/wx.h>

#include "KSN_Application.h"
#include "KSN_Gui_MainWindow.h"
#include "KSN_MainWindow_Panels.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Project.h"
#include "KSN_Tool.h"
#include "KSN_Union.h"
#include "KSN_WX.h"
#include "KestruneEvents.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORglut.h"

namespace {

// Answers every box without showing it; texts go to standard output.
class TKSN_TestDialogProvider : public TOSDialogProvider {
public:
    explicit TKSN_TestDialogProvider(bool alwaysYes) : AlwaysYes(alwaysYes) {}

    // A real modal dialog takes the mouse capture when it opens (the toolkit
    // tells the window that held it) and the release of a button held then;
    // the scripted answers do the same to the event stream.
    static void TakeTheMouseAsADialogWould()
    {
        wxWindow* holder = wxWindow::GetCapture();
        if (!holder) return;
        holder->ReleaseMouse();
        wxMouseCaptureLostEvent lost(holder->GetId());
        lost.SetEventObject(holder);
        holder->GetEventHandler()->ProcessEvent(lost);
    }

    TOSBoxAnswer ShowBox(TOSBoxKind kind, const char*, const char* text, bool defaultYes) override
    {
        TakeTheMouseAsADialogWould();
        std::printf("KSN_TEST_DIALOG: %s\n", text ? text : "");
        std::fflush(stdout);
        switch (kind) {
        case TOSBoxKind::YesNo:
        case TOSBoxKind::YesNoCancel: return AlwaysYes || defaultYes ? TOSBoxAnswer::Yes : TOSBoxAnswer::No;
        default: return TOSBoxAnswer::Ok;
        }
    }
    bool PickColour(unsigned char*) override { return false; }
    // The script's file answers in order; none left: cancelled.
    bool SelectFile(const TOSFileDialogRequest& request, std::string& chosen) override
    {
        TakeTheMouseAsADialogWould();
        chosen = FileAnswers.empty() ? std::string() : FileAnswers.front();
        if (!FileAnswers.empty()) FileAnswers.pop_front();
        std::printf("KSN_TEST_FILE_DIALOG: %s -> %s\n", request.Save ? "save" : "open", chosen.c_str());
        std::fflush(stdout);
        return !chosen.empty();
    }
    bool SetClipboardText(const std::string&) override { return false; }
    bool GetClipboardText(std::string& text) override
    {
        text.clear();
        return false;
    }
    // Nothing is started or opened from a test run; the request is written out.
    bool StartProgram(const std::string& program, const std::vector<std::string>& arguments) override
    {
        std::printf("KSN_TEST_LAUNCH: %s", program.c_str());
        for (const std::string& a : arguments) std::printf(" [%s]", a.c_str());
        std::printf("\n");
        std::fflush(stdout);
        return true;
    }
    bool OpenWebPage(const std::string& url) override
    {
        std::printf("KSN_TEST_WEB_PAGE: %s\n", url.c_str());
        std::fflush(stdout);
        return true;
    }

    std::deque<std::string> FileAnswers;

private:
    bool AlwaysYes;
};

TQORglutDisplayCB ProbedDisplay = nullptr;
bool ProbeDone = false;
TKSN_TestDialogProvider* ActiveProvider = nullptr;

bool RequestCloseCB(TQOREvent*)
{
    std::printf("KSN_TEST_PUMPED\n");
    std::fflush(stdout);
    // After the pump and the paint that ran it: the close request goes
    // through the frame's close handler like a click on its close box.
    wxTheApp->CallAfter([] {
        if (FramePtr) FramePtr->Close();
    });
    return true;
}

void ProbeDisplayCB()
{
    if (ProbedDisplay) ProbedDisplay();
    if (ProbeDone) return;
    // The canvas paints on demand: the probe asks for the frames it waits for.
    QORglutPostRedisplay_Internal();
    // A few frames in, the canvas has its final size in the GL driver too.
    if (!App || App->drawFrameCounter < 3) return;
    ProbeDone = true;
    // The software rasteriser that the tests run on keeps the frame in the
    // back buffer after the swap; its front buffer is not read back.
    glFinish();
    unsigned char pixel[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(QORglutGetWindowWidth() / 2, QORglutGetWindowHeight() / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    std::printf("KSN_TEST_PIXEL %d %d %d\n", pixel[0], pixel[1], pixel[2]);
    std::fflush(stdout);
    QOREvents_PushEvent(new TQOREvent(RequestCloseCB, 0, 0));
}

// [SECTION] The script

std::deque<std::string> Script;

// The program has settled: start-up ran, the splash is gone and nothing waits
// in the queue (the start file, when there is one, is open).
bool Settled()
{
    if (!App || !App->running || !MainWindow || App->drawFrameCounter < 3) return false;
    if (App->splashTimer.IsTiming()) return false;
    if (MainWindow->SplashWindow && MainWindow->SplashWindow->Shown) return false;
    return QOREvents_GetEventCount() == 0;
}

void ReadPixel(int x, int y, int out[3])
{
    unsigned char pixel[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(x, QORglutGetWindowHeight() - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    for (int i = 0; i < 3; ++i) out[i] = pixel[i];
}

void Report()
{
    std::printf("KSN_TEST_OBJECTS");
    std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project ? Project->GetObjectList() : nullptr);
    for (int i = 0; objects && i < objects->Count(); ++i) {
        TKSN_Object* o = (*objects)[i];
        std::printf(" [%s]", o ? o->GetName() : "");
        if (o && o->Mesh) std::printf("{%d}", o->Mesh->GetPCount());
    }
    std::printf("\nKSN_TEST_MORPH_UNIONS");
    std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(Project ? Project->GetMorphUnionList() : nullptr);
    for (int i = 0; unions && i < unions->Count(); ++i) std::printf(" [%s]", (*unions)[i] ? (*unions)[i]->GetName() : "");
    std::printf("\n");
    // The Manager tab's rows: every named node of the project tree.
    std::printf("KSN_TEST_MANAGER");
    if (MainWindow && MainWindow->ObjectManagerNode) {
        std::vector<TGui_Node*> stack{MainWindow->ObjectManagerNode};
        while (!stack.empty()) {
            TGui_Node* n = stack.back();
            stack.pop_back();
            if (n != MainWindow->ObjectManagerNode && n->GetName()[0]) std::printf(" [%s]", n->GetName());
            std::vector<TGui_Node*> children;
            for (TGui_Node* c = n->FirstChild; c; c = c->Next) children.push_back(c);
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
    }
    std::printf("\n");
    if (MainWindow && MainWindow->MessagePanel)
        for (TGui_Node* line = MainWindow->MessagePanel->FirstChild; line; line = line->Next)
            std::printf("KSN_TEST_MESSAGE %s\n", line->GetName());
    // The first viewport panel: its centre, where the scene's origin is
    // drawn, and a point near its upper left corner under the title bar,
    // which shows background.
    if (MainWindow && MainWindow->ViewportPanels[0]) {
        TKSN_ViewportPanel* p = MainWindow->ViewportPanels[0];
        int centre[3], corner[3];
        glFinish();
        ReadPixel(p->AbsX + p->Width / 2, p->AbsY + p->Height / 2, centre);
        ReadPixel(p->AbsX + 10, p->AbsY + 40, corner);
        std::printf("KSN_TEST_VIEWPORT0 %d %d %d %d %d %d\n", centre[0], centre[1], centre[2], corner[0], corner[1],
                    corner[2]);
    }
    std::printf("KSN_TEST_REPORTED\n");
    std::fflush(stdout);
}

// A pointer event at window pixel (x, y), handed to the canvas as the toolkit
// hands it a real one, so it takes the same path through the handlers.
void SendMouse(wxEventType type, int x, int y, bool leftHeld, bool rightHeld)
{
    TestGLCanvas* canvas = FramePtr ? FramePtr->GetCanvas() : nullptr;
    if (!canvas) return;
    wxMouseEvent e(type);
    e.SetEventObject(canvas);
    e.SetPosition(wxPoint(x, y));
    e.SetLeftDown(leftHeld);
    e.SetRightDown(rightHeld);
    canvas->GetEventHandler()->ProcessEvent(e);
}

bool ParsePoint(const std::string& text, int& x, int& y) { return std::sscanf(text.c_str(), "%d,%d", &x, &y) == 2; }

// Pointer steps: "p:x,y" left press, "m:x,y" move with the left button held,
// "r:x,y" left release, "P:", "M:", "R:" the same with the right button,
// "h:x,y" a move with no button, "d:x,y" a double click, "w:x,y,n" the
// wheel (n notches, negative towards the user), "px:x,y" writes the colour
// there as "KSN_TEST_PIXEL_AT x y r g b".
bool RunPointerStep(const std::string& step)
{
    const size_t colon = step.find(':');
    if (colon == std::string::npos) return false;
    const std::string kind = step.substr(0, colon), where = step.substr(colon + 1);
    int x = 0, y = 0;
    if (!ParsePoint(where, x, y)) return false;
    if (kind == "p") SendMouse(wxEVT_LEFT_DOWN, x, y, true, false);
    else if (kind == "m") SendMouse(wxEVT_MOTION, x, y, true, false);
    else if (kind == "r") SendMouse(wxEVT_LEFT_UP, x, y, false, false);
    else if (kind == "P") SendMouse(wxEVT_RIGHT_DOWN, x, y, false, true);
    else if (kind == "M") SendMouse(wxEVT_MOTION, x, y, false, true);
    else if (kind == "R") SendMouse(wxEVT_RIGHT_UP, x, y, false, false);
    else if (kind == "h") SendMouse(wxEVT_MOTION, x, y, false, false);
    else if (kind == "d") SendMouse(wxEVT_LEFT_DCLICK, x, y, false, false);
    else if (kind == "w") {
        int notches = 0;
        std::sscanf(where.c_str(), "%*d,%*d,%d", &notches);
        TestGLCanvas* canvas = FramePtr ? FramePtr->GetCanvas() : nullptr;
        if (!canvas) return true;
        wxMouseEvent e(wxEVT_MOUSEWHEEL);
        e.SetEventObject(canvas);
        e.SetPosition(wxPoint(x, y));
        e.m_wheelRotation = notches * 120;
        e.m_wheelDelta = 120;
        canvas->GetEventHandler()->ProcessEvent(e);
    } else if (kind == "px") {
        int rgb[3];
        glFinish();
        ReadPixel(x, y, rgb);
        std::printf("KSN_TEST_PIXEL_AT %d %d %d %d %d\n", x, y, rgb[0], rgb[1], rgb[2]);
        std::fflush(stdout);
    } else {
        return false;
    }
    return true;
}

// "node:NAME" writes "KSN_TEST_NODE NAME x y w h visible" for every widget of
// that name in the main window's tree (window pixels), or "KSN_TEST_NODE NAME
// none"; "tool" writes "KSN_TEST_TOOL <name of the current tool>".
void ReportNodes(const std::string& name)
{
    bool found = false;
    if (MainWindow) {
        std::vector<TGui_Node*> stack{MainWindow};
        while (!stack.empty()) {
            TGui_Node* n = stack.back();
            stack.pop_back();
            if (name == n->GetName()) {
                found = true;
                std::printf("KSN_TEST_NODE %s %d %d %d %d %d\n", name.c_str(), int(n->AbsX), int(n->AbsY),
                            int(n->Width), int(n->Height), n->IsVisible(false) ? 1 : 0);
            }
            for (TGui_Node* c = n->FirstChild; c; c = c->Next) stack.push_back(c);
        }
    }
    if (!found) std::printf("KSN_TEST_NODE %s none\n", name.c_str());
    std::fflush(stdout);
}

// "cpu" writes "KSN_TEST_CPU <seconds>": the processor time this process has
// used so far, its threads included.
void ReportCpuTime()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("KSN_TEST_CPU %.3f\n", seconds);
    std::fflush(stdout);
}

// "sleep:ms" leaves the program alone for that long: no frames are asked
// for, and the event loop runs as it would with nobody at the window.
bool Sleeping = false;

void SleepFor(int milliseconds)
{
    static wxTimer* alarm = nullptr;
    if (!alarm) {
        alarm = new wxTimer();
        alarm->Bind(wxEVT_TIMER, [](wxTimerEvent&) {
            Sleeping = false;
            QORglutPostRedisplay_Internal();
        });
    }
    Sleeping = true;
    alarm->StartOnce(std::max(1, milliseconds));
}

void TypeText(const std::string& text)
{
    for (char c : text) {
        auto* e = new TQOREvent(KestruneEvents_CommandCB, MainWindow->GetID(), -9994);
        e->intParameters[0] = static_cast<unsigned char>(c);
        QOREvents_PushEvent(e);
    }
}

// One step per settled frame: "c:N" queues command N, "k:text" types the
// text (window-input key events; "\r" is Enter), "f:path" answers the next
// file dialog, "report" writes the report, "quit" asks the window to close.
void RunScriptStep()
{
    if (Script.empty()) return;
    std::string step = Script.front();
    Script.pop_front();
    std::printf("KSN_TEST_STEP %s\n", step.c_str());
    std::fflush(stdout);
    if (step == "report") {
        Report();
    } else if (step == "quit") {
        wxTheApp->CallAfter([] {
            if (FramePtr) FramePtr->Close();
        });
    } else if (step.rfind("c:", 0) == 0) {
        QOREvents_PushEvent(new TQOREvent(KestruneEvents_CommandCB, 0, std::atoi(step.c_str() + 2)));
    } else if (step.rfind("k:", 0) == 0) {
        std::string text;
        for (size_t i = 2; i < step.size(); ++i) {
            if (step[i] == '\\' && i + 1 < step.size() && step[i + 1] == 'r') {
                text += '\r';
                ++i;
            } else {
                text += step[i];
            }
        }
        TypeText(text);
    } else if (step.rfind("f:", 0) == 0) {
        if (ActiveProvider) ActiveProvider->FileAnswers.push_back(step.substr(2));
    } else if (step.rfind("node:", 0) == 0) {
        ReportNodes(step.substr(5));
    } else if (step == "cpu") {
        ReportCpuTime();
    } else if (step.rfind("sleep:", 0) == 0) {
        SleepFor(std::atoi(step.c_str() + 6));
    } else if (step == "tool") {
        std::printf("KSN_TEST_TOOL %s\n", App && App->currentTool ? App->currentTool->GetName() : "");
        std::fflush(stdout);
    } else {
        RunPointerStep(step);
    }
}

void ScriptDisplayCB()
{
    if (ProbedDisplay) ProbedDisplay();
    if (Script.empty() || Sleeping || !Settled()) return;
    RunScriptStep();
    if (Sleeping) return;
    // Keep frames coming until the script is done. Until the program has
    // settled no frame is asked for: start-up, the splash timer and the first
    // commands must bring the frames themselves.
    QORglutPostRedisplay_Internal();
}

} // namespace

void KSN_InstallTestDialogs()
{
    const char* mode = std::getenv("KSN_TEST_DIALOGS");
    if (!mode) return;
    static TKSN_TestDialogProvider automatic(false), alwaysYes(true);
    if (std::strcmp(mode, "auto") == 0) ActiveProvider = &automatic;
    if (std::strcmp(mode, "yes") == 0) ActiveProvider = &alwaysYes;
    if (ActiveProvider) OS.SetDialogProvider(ActiveProvider);
}

void KSN_InstallTestProbe()
{
    if (const char* script = std::getenv("KSN_TEST_SCRIPT")) {
        std::stringstream steps(script);
        for (std::string step; std::getline(steps, step, ';');)
            if (!step.empty()) Script.push_back(step);
        ProbedDisplay = fOnDisplay;
        QORglutDisplayFunc(ScriptDisplayCB);
        QORglutPostRedisplay_Internal();
        return;
    }
    if (!std::getenv("KSN_TEST_PROBE_PIXEL")) return;
    ProbedDisplay = fOnDisplay;
    QORglutDisplayFunc(ProbeDisplayCB);
}
