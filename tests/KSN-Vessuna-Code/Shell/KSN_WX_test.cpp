// The window host for real, on the test display (Xvfb with Mesa): the
// application object runs a start-up that makes the one frame and canvas;
// paints run the command pump and then the display callback, whose drawing
// is read back; the toolkit's events reach the registered callbacks.
#include "KSN_WX.h"

#include "KSN_OpenGLTest.h"
#include "KSN_Startup_Services.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORGL.h"
#include "QORglut.h"

#include "KsnTestDisplay.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> Calls;
void* NativeHandle = nullptr;
int StartUpWindow = -1;

struct TRecordingProvider : TOSDialogProvider {
    std::vector<std::string> Boxes;
    TOSBoxAnswer ShowBox(TOSBoxKind, const char*, const char* text, bool) override
    {
        Boxes.push_back(text);
        return TOSBoxAnswer::No;
    }
    bool PickColour(unsigned char*) override { return false; }
    bool SelectFile(const TOSFileDialogRequest&, std::string&) override { return false; }
    bool SetClipboardText(const std::string&) override { return false; }
    bool GetClipboardText(std::string&) override { return false; }
} Provider;

// What the display callback saw of its own drawing.
std::array<unsigned char, 4> Pixel{};
GLint DepthBits = 0;
GLboolean DoubleBuffered = GL_FALSE;
int Displays = 0;

void DisplayCB()
{
    ++Displays;
    Calls.push_back("display");
    glViewport(0, 0, QORglutGetWindowWidth(), QORglutGetWindowHeight());
    glClearColor(0.2f, 0.6f, 0.8f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glReadBuffer(GL_BACK);
    glReadPixels(QORglutGetWindowWidth() / 2, QORglutGetWindowHeight() / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                 Pixel.data());
    glGetIntegerv(GL_DEPTH_BITS, &DepthBits);
    glGetBooleanv(GL_DOUBLEBUFFER, &DoubleBuffered);
    QORglutSwapBuffers();
}

// Runs the toolkit's events until `done` or a few seconds have passed.
template <class Done>
bool RunEventsUntil(Done done)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// The application object and the toolkit, started once for the whole run the
// way the executable starts them.
class THostEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        OS.SetDialogProvider(&Provider);
        static char arg0[] = "KSN_WX_tests";
        static char* argv[] = {arg0, nullptr};
        static int argc = 1;
        wxApp::SetInitializerFunction(wxCreateApp);
        ASSERT_TRUE(KsnConnectToTheTestDisplay([] { return wxEntryStart(argc, argv); })) << "no display: run under xvfb-run";
        ASSERT_TRUE(wxTheApp->CallOnInit());
    }
    void TearDown() override
    {
        if (wxTheApp) {   // else the toolkit never started
            if (FramePtr) FramePtr->Destroy();
            wxTheApp->Yield(true);
            wxTheApp->OnExit();
            wxEntryCleanup();
        }
        OS.SetDialogProvider(nullptr);
    }
};

[[maybe_unused]] const auto* const Registered = ::testing::AddGlobalTestEnvironment(new THostEnvironment);

} // namespace

// The start-up driver as the application object calls it (the executable
// defines the real one).
void QORglut_InitializeApplication()
{
    QORglutInit();
    StartUpWindow = QORglutCreateWindow("ignored", 20, 30, 900, 640, &NativeHandle);
    QORglutHideWindow();
    QORglutDisplayFunc(DisplayCB);
    QORglutShowWindow();
    QORglutPostRedisplay_Internal();
    QORglutExecute();
}

namespace {

bool RecordEvent(TQOREvent*)
{
    Calls.push_back("event");
    return true;
}

TEST(WindowHost, StartUpMakesOneFrameWithAnOpenGLCanvas)
{
    ASSERT_NE(FramePtr, nullptr);
    EXPECT_EQ(StartUpWindow, 0);
    EXPECT_NE(NativeHandle, nullptr);
    EXPECT_TRUE(QORglut_IsReadyToGo());
    EXPECT_EQ(FramePtr->GetTitle(), "Kestrune");
    EXPECT_EQ(FramePtr->GetMinSize(), wxSize(800, 544));
    ASSERT_NE(FramePtr->GetCanvas(), nullptr);
    EXPECT_EQ(FramePtr->GetCanvas()->GetName(), "TestGLCanvas");
    EXPECT_NE(FramePtr->GetCanvas()->GetContext(), nullptr);
    EXPECT_GT(QORglutGetWindowWidth(), 0);
    EXPECT_GT(QORglutGetWindowHeight(), 0);

    // A second window is refused; the first stays.
    TKSN_WX_Frame* first = FramePtr;
    Provider.Boxes.clear();
    EXPECT_EQ(QORglutCreateWindow("again", 0, 0, 900, 640, nullptr), 0);
    EXPECT_EQ(FramePtr, first);
    EXPECT_EQ(Provider.Boxes, std::vector<std::string>{"Only one window is supported at this time"});
}

// Runs the toolkit's own event loop for a while, as the program runs it
// (yielding would send an idle event every time); the paints meanwhile.
int PaintsWithin(std::chrono::milliseconds span)
{
    const int before = Displays;
    wxEventLoop loop;
    wxTimer stop;
    stop.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });
    stop.StartOnce(int(span.count()));
    loop.Run();
    return Displays - before;
}

TEST(WindowHost, AQueuedCommandBringsAPaintThatRunsThePumpFirstThenTheCanvasRests)
{
    ASSERT_TRUE(RunEventsUntil([] { return Displays > 0; })) << "the canvas never painted";
    PaintsWithin(std::chrono::milliseconds(200));
    // Nothing asked for: no paint but what the display server may still
    // send (a canvas that asked for its next paint in every paint would draw
    // dozens of frames here).
    EXPECT_LE(PaintsWithin(std::chrono::milliseconds(500)), 2);

    Calls.clear();
    // No redisplay is asked for here: the queued command brings the paint.
    QOREvents_PushEvent(new TQOREvent(RecordEvent, 0, 5));
    int before = Displays;
    ASSERT_TRUE(RunEventsUntil([&] { return Displays > before; }));
    ASSERT_GE(Calls.size(), 2u);
    EXPECT_EQ(Calls[0], "event") << "the command pump runs before the display callback";
    EXPECT_EQ(Calls[1], "display");
    EXPECT_LE(PaintsWithin(std::chrono::milliseconds(500)), 2);

    EXPECT_NEAR(Pixel[0], 51, 2);
    EXPECT_NEAR(Pixel[1], 153, 2);
    EXPECT_NEAR(Pixel[2], 204, 2);
    EXPECT_GE(DepthBits, 16);
    EXPECT_EQ(DoubleBuffered, GL_TRUE);
}

TEST(WindowHost, ARedisplayPostedByAWorkerThreadBringsAPaint)
{
    PaintsWithin(std::chrono::milliseconds(50));
    const int before = Displays;
    // Many requests from two workers: each is handed to the main thread, none is lost.
    std::thread first([] {
        for (int i = 0; i < 100; ++i) QORglutPostRedisplay_Internal();
    });
    std::thread second([] {
        for (int i = 0; i < 100; ++i) QORglutPostRedisplay_Internal();
    });
    first.join();
    second.join();
    EXPECT_TRUE(RunEventsUntil([&] { return Displays > before; }));
    // And a later request again.
    PaintsWithin(std::chrono::milliseconds(50));
    const int again = Displays;
    std::thread([] { QORglutPostRedisplay_Internal(); }).join();
    EXPECT_TRUE(RunEventsUntil([&] { return Displays > again; }));
}

int IdlePasses = 0;
double AskAgainIn = -1.0;
void CountingIdle()
{
    ++IdlePasses;
    if (AskAgainIn >= 0) QORglutIdleAgainIn(AskAgainIn);
}

TEST(WindowHost, IdleWorkDueLaterIsWokenForAndOtherwiseTheLoopSleeps)
{
    QORglutIdleFunc(CountingIdle);
    // Asking for nothing: after the passes that the last events brought, none
    // follows but for what the loop's own start and the display server bring
    // (a loop asked for more idle events every time runs hundreds here).
    AskAgainIn = -1.0;
    PaintsWithin(std::chrono::milliseconds(200));
    IdlePasses = 0;
    PaintsWithin(std::chrono::milliseconds(500));
    EXPECT_LE(IdlePasses, 4);

    // Asking to be called again in 0.1 s: with no other event, the wake-up
    // timer brings the next pass, and the one after it.
    AskAgainIn = 0.1;
    IdlePasses = 0;
    wxWakeUpIdle();
    PaintsWithin(std::chrono::milliseconds(1000));
    EXPECT_GE(IdlePasses, 5);
    AskAgainIn = -1.0;
    PaintsWithin(std::chrono::milliseconds(200));
    IdlePasses = 0;
    PaintsWithin(std::chrono::milliseconds(500));
    EXPECT_LE(IdlePasses, 4);
    QORglutIdleFunc(nullptr);
}

TEST(WindowHost, APressUnderWayKeepsThePaintsComingUntilItsRelease)
{
    TestGLCanvas* canvas = FramePtr->GetCanvas();
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetEventObject(canvas);
    down.m_x = 30;
    down.m_y = 30;
    canvas->GetEventHandler()->ProcessEvent(down);
    EXPECT_GE(PaintsWithin(std::chrono::milliseconds(500)), 3);
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetEventObject(canvas);
    up.m_x = 30;
    up.m_y = 30;
    canvas->GetEventHandler()->ProcessEvent(up);
    // Paints already asked for while the button was down may arrive late on a
    // loaded machine, for a while; what must hold is that they die down, where
    // a press still under way would keep them coming in every half second.
    bool quiet = false;
    for (int i = 0; i < 10 && !quiet; ++i) quiet = PaintsWithin(std::chrono::milliseconds(500)) <= 2;
    EXPECT_TRUE(quiet) << "the paints kept coming after the release";
}

// Plain callbacks that record what the toolkit's events became.
void OnMouse(int b, int s, int x, int y)
{
    Calls.push_back("mouse " + std::to_string(b) + " " + std::to_string(s) + " " + std::to_string(x) + " " +
                    std::to_string(y));
}
void OnDrop(const char* path, int x, int y)
{
    Calls.push_back(std::string("drop ") + path + " " + std::to_string(x) + " " + std::to_string(y));
}
void OnWheel(int d) { Calls.push_back("wheel " + std::to_string(d)); }
int ExitAnswer = 0;
int OnExitQuery()
{
    Calls.push_back("exit?");
    return ExitAnswer;
}

TEST(WindowHost, ToolkitEventsReachTheirCallbacks)
{
    TestGLCanvas* canvas = FramePtr->GetCanvas();
    QORglutMouseFunc(OnMouse);
    QORglutDragDropFunc(OnDrop);
    QORglutMouseWheelFunc(OnWheel);
    QORglutExitFunc(OnExitQuery);
    Calls.clear();

    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetEventObject(canvas);
    down.m_x = 40;
    down.m_y = 50;
    down.SetControlDown(true);
    canvas->GetEventHandler()->ProcessEvent(down);
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetEventObject(canvas);
    up.m_x = 41;
    up.m_y = 52;
    canvas->GetEventHandler()->ProcessEvent(up);
    EXPECT_FALSE(canvas->HasCapture());

    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.SetEventObject(canvas);
    wheel.m_wheelRotation = -120;
    canvas->GetEventHandler()->ProcessEvent(wheel);

    // The event takes the array over.
    auto* files = new wxString[3]{"/tmp/first file.obj", "/tmp/second.obj", "/tmp/third.obj"};
    wxDropFilesEvent drop(wxEVT_DROP_FILES, 3, files);
    drop.m_pos = wxPoint(12, 20);
    drop.SetEventObject(FramePtr);
    FramePtr->GetEventHandler()->ProcessEvent(drop);

    // The drop point's y reaches the callback counted up from the bottom
    // edge, as the main window takes it; the last mouse position stays in
    // the toolkit's terms.
    const int height = FramePtr->GetClientSize().GetHeight();
    ASSERT_GT(height, 20);
    const std::vector<std::string> expected = {"mouse 2 0 40 50", "mouse 2 1 41 52", "wheel -1",
                                               "drop /tmp/first file.obj 12 " + std::to_string(height - 20)};
    EXPECT_EQ(Calls, expected);
    EXPECT_EQ(QORglutwx_LastMouseX, 12);
    EXPECT_EQ(QORglutwx_LastMouseY, 20);

    // The exit query answers no: the close is vetoed and the frame stays.
    Calls.clear();
    ExitAnswer = 0;
    EXPECT_FALSE(FramePtr->Close(false));
    EXPECT_EQ(Calls, std::vector<std::string>{"exit?"});
    EXPECT_NE(FramePtr, nullptr);
    QORglutExitFunc(nullptr);
    QORglutMouseFunc(nullptr);
    QORglutDragDropFunc(nullptr);
    QORglutMouseWheelFunc(nullptr);
}

// A box that is a real modal dialog of the toolkit, closed by a timer, so
// that the event stream is what a user's dialog makes of it.
struct TRealDialogProvider : TRecordingProvider {
    bool CaptureHeldWhenShown = false;
    TOSBoxAnswer ShowBox(TOSBoxKind, const char*, const char* text, bool) override
    {
        Boxes.push_back(text);
        wxDialog dialog(FramePtr, wxID_ANY, "Box", wxDefaultPosition, wxSize(200, 100));
        wxTimer closer;
        closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (dialog.IsModal()) dialog.EndModal(wxID_OK);
        });
        closer.Start(50);
        dialog.ShowModal();
        CaptureHeldWhenShown = wxWindow::GetCapture() != nullptr;
        return TOSBoxAnswer::Ok;
    }
};
TRealDialogProvider RealDialogs;

// A press that opens a box, as a menu item does.
void OnMouseOpeningABox(int b, int s, int x, int y)
{
    OnMouse(b, s, x, y);
    if (s == 0 && x == 40) OS.Message("%s", "Opened on the press");
}

std::vector<std::string> MouseCalls()
{
    std::vector<std::string> mouse;
    for (const std::string& c : Calls)
        if (c.rfind("mouse", 0) == 0) mouse.push_back(c);
    return mouse;
}

void SendMouse(wxEventType type, int x, int y)
{
    TestGLCanvas* canvas = FramePtr->GetCanvas();
    wxMouseEvent e(type);
    e.SetEventObject(canvas);
    e.m_x = x;
    e.m_y = y;
    e.SetLeftDown(type == wxEVT_LEFT_DOWN);
    canvas->GetEventHandler()->ProcessEvent(e);
}

TEST(WindowHost, AModalDialogThatTookAPresssReleaseHandsItOnBeforeTheNextClick)
{
    // The X events of start-up's hide and show must all be handled first: a
    // dialog's loop that handled the unmap but not yet the map would leave
    // the frame reported as iconised, and its handlers would take nothing.
    PaintsWithin(std::chrono::milliseconds(200));
    ASSERT_FALSE(FramePtr->IsIconized());
    OS.SetDialogProvider(&RealDialogs);
    OS.fOnDialogOpen = Kestrune_OnDialogOpen;
    OS.fOnDialogClose = Kestrune_OnDialogClose;
    QORglutMouseFunc(OnMouseOpeningABox);
    QORglutPassiveFunc(nullptr);

    struct TCase {
        const char* name;
        std::vector<std::pair<wxEventType, wxPoint>> after;   // what the user does once the box has gone
        std::vector<std::string> expected;
    };
    const TCase cases[] = {
        {"the next click", {{wxEVT_LEFT_DOWN, {100, 110}}, {wxEVT_LEFT_UP, {100, 110}}},
         {"mouse 0 0 40 50", "mouse 0 1 40 50", "mouse 0 0 100 110", "mouse 0 1 100 110"}},
        {"a move first", {{wxEVT_MOTION, {90, 95}}, {wxEVT_LEFT_DOWN, {100, 110}}, {wxEVT_LEFT_UP, {100, 110}}},
         {"mouse 0 0 40 50", "mouse 0 1 40 50", "mouse 0 0 100 110", "mouse 0 1 100 110"}},
        // The dialog closed on a press of its own and its release reached the canvas.
        {"a stray release", {{wxEVT_LEFT_UP, {70, 75}}, {wxEVT_LEFT_DOWN, {100, 110}}, {wxEVT_LEFT_UP, {100, 110}}},
         {"mouse 0 0 40 50", "mouse 0 1 70 75", "mouse 0 0 100 110", "mouse 0 1 100 110"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Calls.clear();
        RealDialogs.Boxes.clear();
        SendMouse(wxEVT_LEFT_DOWN, 40, 50);
        ASSERT_EQ(RealDialogs.Boxes.size(), 1u);
        ASSERT_FALSE(FramePtr->IsIconized());
        // The dialog took the canvas's capture; the press waits for its release.
        EXPECT_FALSE(FramePtr->GetCanvas()->HasCapture());
        EXPECT_TRUE(QORglut_IsReleaseOwed());
        EXPECT_FALSE(QORglut_WantsContinuousFrames()) << "the held press must not keep painting once it is owed";
        for (const auto& [type, at] : c.after) SendMouse(type, at.x, at.y);
        EXPECT_EQ(MouseCalls(), c.expected);
        EXPECT_FALSE(QORglut_IsPressOpen());
        EXPECT_FALSE(QORglut_IsReleaseOwed());
    }

    // A box opened by a release owes nothing: the next click is a click.
    Calls.clear();
    SendMouse(wxEVT_LEFT_DOWN, 10, 10);
    SendMouse(wxEVT_LEFT_UP, 40, 12);   // the release opens no box (x is not 40 on a press)
    SendMouse(wxEVT_LEFT_DOWN, 100, 110);
    SendMouse(wxEVT_LEFT_UP, 100, 110);
    EXPECT_EQ(MouseCalls(), (std::vector<std::string>{"mouse 0 0 10 10", "mouse 0 1 40 12", "mouse 0 0 100 110",
                                               "mouse 0 1 100 110"}));

    QORglutMouseFunc(nullptr);
    OS.fOnDialogOpen = nullptr;
    OS.fOnDialogClose = nullptr;
    OS.SetDialogProvider(&Provider);
}

// What a mouse callback saw of the Alt key, press and release in turn.
void OnMouseNotingAlt(int, int s, int, int)
{
    Calls.push_back(std::string(s == 0 ? "down" : "up") + (OS.IsAltHeld() ? " alt" : ""));
}

// The keys are read again at a release, so a key pressed or let go while
// the button was held, with no motion in between, counts there (the colour
// picker takes Alt at the release to mean the secondary colour).
TEST(WindowHost, TheKeysHeldAreReadAgainAtARelease)
{
    QORglutMouseFunc(OnMouseNotingAlt);
    struct TCase {
        const char* name;
        bool altAtPress, altAtRelease;
        std::vector<std::string> expected;
    };
    const TCase cases[] = {
        {"held throughout", true, true, {"down alt", "up alt"}},
        {"let go before the release", true, false, {"down alt", "up"}},
        {"pressed before the release", false, true, {"down", "up alt"}},
        {"never", false, false, {"down", "up"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Calls.clear();
        QORglut_HeldModifiersStandIn = c.altAtPress ? 4 : 0;
        SendMouse(wxEVT_LEFT_DOWN, 30, 30);
        QORglut_HeldModifiersStandIn = c.altAtRelease ? 4 : 0;
        SendMouse(wxEVT_LEFT_UP, 30, 30);
        EXPECT_EQ(Calls, c.expected);
    }
    QORglut_HeldModifiersStandIn = -1;
    QORglutMouseFunc(nullptr);
}

TEST(WindowHost, APointerQueryFromAWorkerAgreesWithTheMainThread)
{
    wxMouseEvent move(wxEVT_MOTION);
    move.SetEventObject(FramePtr->GetCanvas());
    move.m_x = 10;
    move.m_y = 10;
    FramePtr->GetCanvas()->GetEventHandler()->ProcessEvent(move);   // sets the screen offset
    int mainX = 0, mainY = 0, workerX = -1, workerY = -1;
    QORglutGetMousePos_WindowCoords(mainX, mainY);
    std::thread([&] { QORglutGetMousePos_WindowCoords(workerX, workerY); }).join();
    EXPECT_EQ(workerX, mainX);
    EXPECT_EQ(workerY, mainY);
    wxPoint origin = FramePtr->GetCanvas()->ClientToScreen(wxPoint(0, 0));
    EXPECT_EQ(mainX, wxGetMousePosition().x - origin.x);
}

TEST(WindowHost, TheShippedDriverTableKnowsTheTestRenderer)
{
    ASSERT_TRUE(FramePtr->GetCanvas()->MakeCurrent());
    OS.MainPath = std::string(KSN_SOURCE_DIR) + "/";
    Provider.Boxes.clear();
    TestOpenGL();
    EXPECT_TRUE(Provider.Boxes.empty()) << Provider.Boxes.front();

    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    TKSN_VideoCard_DataBase db;
    db.LoadFromFile(OS.GetDataPath("OpenGL_Database.csv").c_str());
    ASSERT_FALSE(db.List.empty());
    if (std::string(renderer).rfind("llvmpipe (LLVM 15.0.6,", 0) == 0) {
        const TKSN_VideoCard_DataBaseNode* row =
            db.FindDriver(reinterpret_cast<const char*>(glGetString(GL_VENDOR)), renderer, nullptr);
        ASSERT_NE(row, nullptr) << renderer;
        EXPECT_NE(row->status, 0);
        EXPECT_TRUE(row->allowMinimize);
    }
}

TEST(WindowHost, TheDriverCheckFindsTheLiveRendererInItsTable)
{
    // Whatever Mesa renderer the display has: a table that lists it with
    // "may have some issues" makes start-up say so once, naming the card.
    ASSERT_TRUE(FramePtr->GetCanvas()->MakeCurrent());
    const std::string vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    ASSERT_FALSE(renderer.empty());
    std::string folder = (std::filesystem::temp_directory_path() / "ksn_gldb_XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    std::filesystem::create_directory(std::filesystem::path(folder) / "Data");
    {
        std::ofstream table(std::filesystem::path(folder) / "Data" / "OpenGL_Database.csv");
        table << "Id Vendor Renderer Version Platform Tested Reserved1 Reserved2 Reserved3 Status WebPage Flag1 "
                 "Flag2 AllowMinimize Reserved4 Comment\n";
        table << "1 \"Other\" \"" << renderer << "\" \"any\" Linux 2026 - - - 0 - 1 1 1 - \"another vendor\"\n";
        table << "2 \"" << vendor << "\" \"" << renderer
              << "\" \"any\" Linux 2026 - - - 2 - 1 1 1 - \"Checked on every renderer\"\n";
    }
    const std::string oldMain = OS.MainPath;
    OS.MainPath = folder + "/";
    Provider.Boxes.clear();
    TestOpenGL();   // the box is answered No: no web page is opened
    OS.MainPath = oldMain;
    std::filesystem::remove_all(folder);

    ASSERT_EQ(Provider.Boxes.size(), 1u);
    const std::string& box = Provider.Boxes[0];
    EXPECT_NE(box.find("(" + vendor + ", " + renderer + ") may have some issues"), std::string::npos) << box;
    EXPECT_NE(box.find("Comment: Checked on every renderer"), std::string::npos) << box;
}

} // namespace
