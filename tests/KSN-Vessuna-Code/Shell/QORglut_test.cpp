// The GLUT-like layer's routing rules, without a window: the toolkit host's
// handlers hand plain event values to the dispatch functions tested here.
#include "QORglut.h"

#include "OS.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every slot call as one line of text, in order.
std::vector<std::string> Calls;

void Record(const std::string& line) { Calls.push_back(line); }
// Puts a space in front of each value, so Text("mouse", {0, 1, 7, 8}) gives "mouse 0 1 7 8". An
// empty name leaves a leading space, which OnDrop uses to append the position to a path. The
// expected strings in the tests depend on this exact spacing.
std::string Text(const char* name, std::initializer_list<int> values)
{
    std::string s = name;
    for (int v : values) {
        s += ' ';
        s += std::to_string(v);
    }
    return s;
}

void OnDisplay() { Record("display"); }
void OnMouse(int b, int s, int x, int y) { Record(Text("mouse", {b, s, x, y})); }
void OnMotion(int x, int y) { Record(Text("motion", {x, y})); }
void OnPassive(int x, int y) { Record(Text("passive", {x, y})); }
// The key is widened to int before printing, so it appears as a number: 's' is recorded as "key
// 115 0 0". Bytes above 127 stay positive because the parameter is unsigned.
void OnKeyboard(unsigned char k, int x, int y) { Record(Text("key", {k, x, y})); }
void OnSpecial(int k, int x, int y) { Record(Text("special", {k, x, y})); }
void OnWheel(int d) { Record(Text("wheel", {d})); }
void OnDoubleClick(int x, int y) { Record(Text("double", {x, y})); }
void OnDrop(const char* path, int x, int y) { Record(std::string("drop ") + path + Text("", {x, y})); }
int OnMinimize() { Record("minimize"); return 1; }
int OnMaximize() { Record("maximize"); return 1; }
void OnVisibility(int v) { Record(Text("visibility", {v})); }
// What OnExitQuery answers. The close test expects 0 to refuse the close and 1 to let it proceed.
int ExitAnswer = 0;
int OnExitQuery() { Record("exit?"); return ExitAnswer; }
void OnIdle() { Record("idle"); }

// The layer keeps its slots and flags in globals, so one test's handlers and state would leak into
// the next. This fixture puts them in a known state before each test and empties the slots again
// afterwards.
class QORglutRouting : public ::testing::Test {
protected:
    // Clearing comes first because it would also drop the handlers registered further down. A test
    // that needs another handler replaces the one set here through the same registration function.
    void SetUp() override
    {
        Calls.clear();
        QORglut_ClearAllCallbacks();
        // Set by hand because no start-up runs here. While it is false, idle, minimize and
        // maximize events are dropped.
        QORglutInitialized = true;
        QORglutModifiers = 0;
        ButtonOnMouseDown = -1;
        // False means no frame has been painted since the last delivered drag, so the first drag
        // of a test is held back until a display dispatch. The drag test depends on starting this
        // way.
        DrawCalledAfterOnMotion = false;
        // A value left true by an earlier test would make the next close be refused without asking
        // the exit query.
        AltF4JustPressed = false;
        ExitAnswer = 0;
        QORglutDisplayFunc(OnDisplay);
        QORglutMouseFunc(OnMouse);
        QORglutMotionFunc(OnMotion);
        QORglutPassiveFunc(OnPassive);
        QORglutKeyboardFunc(OnKeyboard);
        QORglutSpecialFunc(OnSpecial);
        QORglutMouseWheelFunc(OnWheel);
        QORglutDoubleClickFunc(OnDoubleClick);
        QORglutDragDropFunc(OnDrop);
        QORglutMinimizeFunc(OnMinimize);
        QORglutMaximizeFunc(OnMaximize);
        QORglutVisibilityFunc(OnVisibility);
        QORglutExitFunc(OnExitQuery);
        QORglutIdleFunc(OnIdle);
    }
    // Key dispatch also writes the held-key state in the global OS object, which clearing the
    // callbacks does not touch, so it is reset separately.
    void TearDown() override
    {
        QORglut_ClearAllCallbacks();
        OS.SetAltHeld(false);
        OS.SetCtrlHeld(false);
        OS.SetShiftHeld(false);
    }
};

// A mouse-up carries a position but no button, so the layer has to remember which one went down.
// Button 0 is left and 2 is right; control turns 0 into 2 at the press, and the release must then
// report 2 as well.
TEST_F(QORglutRouting, ButtonsReportTheLatestPress)
{
    struct Case {
        const char* name;
        int button;
        bool control;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"left", 0, false, {"mouse 0 0 5 6", "mouse 0 1 7 8"}},
        {"control-left acts as right", 0, true, {"mouse 2 0 5 6", "mouse 2 1 7 8"}},
        {"right", 2, false, {"mouse 2 0 5 6", "mouse 2 1 7 8"}},
        {"control does not change right", 2, true, {"mouse 2 0 5 6", "mouse 2 1 7 8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calls.clear();
        QORglut_DispatchMouseDown(c.button, c.control, 5, 6);
        QORglut_DispatchMouseUp(7, 8);
        EXPECT_EQ(Calls, c.expected);
        EXPECT_EQ(QORglutwx_LastMouseX, 7);
        EXPECT_EQ(QORglutwx_LastMouseY, 8);
    }
    // A release after a right press and a left press reports the left one.
    Calls.clear();
    // Two presses and one release: the second press overwrites the remembered button, so the
    // release says 0 although 2 went down first.
    QORglut_DispatchMouseDown(2, false, 1, 1);
    QORglut_DispatchMouseDown(0, false, 2, 2);
    QORglut_DispatchMouseUp(3, 3);
    EXPECT_EQ(Calls.back(), "mouse 0 1 3 3");
}

// [SECTION] Presses across modal dialogs

// A box as the OS layer brackets it (in-dialog flag, open hook); `During`
// is what reaches the canvas while it is open.
struct TBoxProvider : TOSDialogProvider {
    void (*During)() = nullptr;
    // "box" is recorded before During runs, so whatever the canvas delivers while the box is open
    // would show up after it in Calls. During may be null, meaning nothing arrives meanwhile.
    TOSBoxAnswer ShowBox(TOSBoxKind, const char*, const char*, bool) override
    {
        Record("box");
        if (During) During();
        return TOSBoxAnswer::Ok;
    }
    bool PickColour(unsigned char*) override { return false; }
    bool SelectFile(const TOSFileDialogRequest&, std::string&) override { return false; }
    bool SetClipboardText(const std::string&) override { return false; }
    bool GetClipboardText(std::string&) override { return false; }
};

// A press at x = 40 opens a box, as a menu item does.
void OnMouseOpeningABox(int b, int s, int x, int y)
{
    OnMouse(b, s, x, y);
    if (s == 0 && x == 40) OS.Message("%s", "box");
}

// The box opens inside the press handler, so the whole dialog runs before
// QORglut_DispatchMouseDown returns. A press still open at that moment is owed a release, which
// must reach the handler before the next click, move or double click does.
TEST_F(QORglutRouting, AReleaseThatADialogTookIsHandedOnBeforeTheNextPointerEvent)
{
    TBoxProvider provider;
    OS.SetDialogProvider(&provider);
    // This hook tells the layer that a dialog is opening while a button may be down; it is how a
    // press becomes owed.
    OS.fOnDialogOpen = [] { QORglut_OnModalDialogOpen(); };
    QORglutMouseFunc(OnMouseOpeningABox);

    struct Case {
        const char* name;
        int button, pressX;   // a press at x = 40 opens the box
        void (*during)();     // what reaches the canvas while the box is open
        void (*after)();      // what the user does once it has gone
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"capture lost, then a click", 0, 40, [] { QORglut_DispatchMouseUp(40, 50); },
         [] {
             QORglut_DispatchMouseDown(0, false, 100, 110);
             QORglut_DispatchMouseUp(100, 110);
         },
         {"mouse 0 0 40 50", "box", "mouse 0 1 40 50", "mouse 0 0 100 110", "mouse 0 1 100 110"}},
        {"right button, nothing meanwhile, then a move", 2, 40, nullptr,
         [] { QORglut_DispatchMouseMove(90, 95, false); },
         {"mouse 2 0 40 50", "box", "mouse 2 1 40 50", "passive 90 95"}},
        {"a double click", 0, 40, nullptr, [] { QORglut_DispatchDoubleClick(70, 71); },
         {"mouse 0 0 40 50", "box", "mouse 0 1 40 50", "double 70 71"}},
        {"held through the box, released on the canvas", 0, 40, nullptr,
         [] {
             // Here the real release arrives after the box has closed, so it settles the debt
             // itself: one release at 60 65, and no extra one at 40 50.
             QORglut_DispatchMouseUp(60, 65);
             QORglut_DispatchMouseDown(0, false, 100, 110);
             QORglut_DispatchMouseUp(100, 110);
         },
         {"mouse 0 0 40 50", "box", "mouse 0 1 60 65", "mouse 0 0 100 110", "mouse 0 1 100 110"}},
        {"a box opened after the release owes nothing", 0, 41, nullptr,
         [] {
             // The press at x = 41 opens no box and is closed by this release. The box that
             // follows finds no open press, so nothing is inserted before the click at 100 110.
             QORglut_DispatchMouseUp(41, 50);
             OS.Message("%s", "after the release");
             QORglut_DispatchMouseDown(0, false, 100, 110);
             QORglut_DispatchMouseUp(100, 110);
         },
         {"mouse 0 0 41 50", "mouse 0 1 41 50", "box", "mouse 0 0 100 110", "mouse 0 1 100 110"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calls.clear();
        provider.During = c.during;
        // For x = 40 the box has already come and gone when this returns. The release is still
        // owed even in the first case, where a mouse-up reached the canvas during the box.
        QORglut_DispatchMouseDown(c.button, false, c.pressX, 50);
        // Owed presses paint no frames of their own while the user is elsewhere.
        EXPECT_EQ(QORglut_IsReleaseOwed(), c.pressX == 40);
        // An ordinary held button, as with x = 41, asks for continuous frames; an owed one does
        // not.
        EXPECT_EQ(QORglut_WantsContinuousFrames(), c.pressX != 40);
        c.after();
        EXPECT_EQ(Calls, c.expected);
        // Whichever way the release came, no press may stay open, or the next case would begin
        // with a stale one.
        EXPECT_FALSE(QORglut_IsPressOpen());
        EXPECT_FALSE(QORglut_IsReleaseOwed());
    }

    // Without a dialog a second button while one is held gets no release
    // of its own: the release that follows reports the latest press.
    Calls.clear();
    QORglut_DispatchMouseDown(0, false, 1, 1);
    EXPECT_TRUE(QORglut_WantsContinuousFrames());
    QORglut_DispatchMouseDown(2, false, 2, 2);
    QORglut_DispatchMouseUp(3, 3);
    EXPECT_EQ(Calls, (std::vector<std::string>{"mouse 0 0 1 1", "mouse 2 0 2 2", "mouse 2 1 3 3"}));
    EXPECT_FALSE(QORglut_WantsContinuousFrames());

    // The provider is a local object and OS outlives it, so both links must be undone before this
    // function returns. The checks above are EXPECT, not ASSERT, so a failing one still reaches
    // these lines.
    OS.fOnDialogOpen = nullptr;
    OS.SetDialogProvider(nullptr);
}

TEST_F(QORglutRouting, AnIdlePassAsksForItsWakeUpAfresh)
{
    QORglutIdleFunc([] {
        Record("idle");
        QORglutIdleAgainIn(0.5);
        QORglutIdleAgainIn(0.2);
        QORglutIdleAgainIn(0.9);
    });
    QORglut_DispatchIdle();
    EXPECT_DOUBLE_EQ(QORglut_IdleWake(), 0.2) << "the earliest request counts";
    // A negative wait is raised to 0. Stored as it is, it would read as "no wake-up asked for",
    // which is what a negative QORglut_IdleWake means.
    QORglutIdleFunc([] { QORglutIdleAgainIn(-3.0); });
    QORglut_DispatchIdle();
    EXPECT_DOUBLE_EQ(QORglut_IdleWake(), 0.0) << "a moment already past is now";
    QORglutIdleFunc(OnIdle);
    // The previous pass left 0.0. A negative result now shows that each pass forgets the old
    // request before running the callback.
    QORglut_DispatchIdle();
    EXPECT_LT(QORglut_IdleWake(), 0.0) << "a pass that asks for nothing sleeps";
}

// A frame may start what idle work waits for (a flash just shown); with
// paints back to back no idle pass runs to ask for the wake-up.
TEST_F(QORglutRouting, APaintAsksForItsWakeUpAfreshToo)
{
    QORglutIdleFunc([] { QORglutIdleAgainIn(0.7); });
    QORglut_DispatchIdle();
    QORglutDisplayFunc([] {
        QORglutIdleAgainIn(0.5);
        QORglutIdleAgainIn(0.3);
    });
    QORglut_DispatchDisplay();
    EXPECT_DOUBLE_EQ(QORglut_IdleWake(), 0.3) << "the paint's earliest request, not the idle pass's";
    QORglutDisplayFunc(OnDisplay);
    QORglut_DispatchDisplay();
    EXPECT_LT(QORglut_IdleWake(), 0.0) << "a paint that asks for nothing leaves nothing to wake for";
    QORglutIdleFunc(OnIdle);
}

TEST_F(QORglutRouting, DragsReachMotionOncePerPaintedFrame)
{
    // No paint yet: a drag is recorded but not delivered.
    QORglut_DispatchMouseMove(1, 1, true);
    EXPECT_TRUE(Calls.empty());
    QORglut_DispatchDisplay();
    // The paint just before lets one drag through. The move to 10 20 uses it up, and those from 11
    // 21 to 14 24 are held back until the next paint.
    for (int i = 0; i < 5; ++i) QORglut_DispatchMouseMove(10 + i, 20 + i, true);
    QORglut_DispatchDisplay();
    QORglut_DispatchMouseMove(30, 40, true);
    // The drag to 30 40 has used up the last paint, yet both of these arrive: moves with no button
    // held do not wait for a frame.
    QORglut_DispatchMouseMove(31, 41, false);
    QORglut_DispatchMouseMove(32, 42, false);
    const std::vector<std::string> expected = {"display", "motion 10 20", "display", "motion 30 40",
                                               "passive 31 41", "passive 32 42"};
    EXPECT_EQ(Calls, expected);
    EXPECT_EQ(QORglutwx_LastMouseX, 32);
    EXPECT_EQ(QORglutwx_LastMouseY, 42);
}

TEST_F(QORglutRouting, WheelDirectionIsTheSignOfTheRotation)
{
    // Only the sign counts, so -240 and -1 both give -1. Zero is still delivered, as "wheel 0".
    for (int rotation : {-240, -1, 0, 1, 120}) QORglut_DispatchMouseWheel(rotation, 0, 0);
    const std::vector<std::string> expected = {"wheel -1", "wheel -1", "wheel 0", "wheel 1", "wheel 1"};
    EXPECT_EQ(Calls, expected);
}

// A key press arrives as a key-down and then a character event; each key must
// reach the program exactly once, by one of the two paths.
TEST_F(QORglutRouting, EachKeyIsDeliveredOnce)
{
    struct Case {
        const char* name;
        int downCode, charCode, mask;
        std::vector<std::string> expected;
        int modifiers;
    };
    const Case cases[] = {
        {"plain S through the character path", 'S', 's', 0, {"key 115 0 0"}, 0},
        {"Control+S through the key-down path", 'S', 19, QORGLUT_MASK_CONTROL, {"key 83 0 0"}, 2},
        {"Alt+X through the key-down path", 'X', 'x', QORGLUT_MASK_ALT, {"key 88 0 0"}, 4},
        {"Command+S counts as Control", 'S', 's', QORGLUT_MASK_META, {"key 83 0 0"}, 2},
        {"Shift+A", 'A', 'A', QORGLUT_MASK_SHIFT, {"key 65 0 0"}, 1},
        {"F5 is special", QORGLUT_KEY_F1 + 4, QORGLUT_KEY_F1 + 4, 0, {"special 344 0 0"}, 0},
        {"Page Down is special", QORGLUT_KEY_PAGEDOWN, QORGLUT_KEY_PAGEDOWN, 0, {"special 367 0 0"}, 0},
        {"the Control key itself", 308, 308, QORGLUT_MASK_CONTROL, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calls.clear();
        QORglut_DispatchKeyDown(c.downCode, c.mask);
        QORglut_DispatchChar(c.charCode, c.mask);
        EXPECT_EQ(Calls, c.expected);
        EXPECT_EQ(QORglutGetModifiers(), c.modifiers);
        // The OS object must agree with the modifier bits, including for Command, which counts as
        // Control there too.
        EXPECT_EQ(OS.IsCtrlHeld(), (c.modifiers & 2) != 0);
    }
}

// Text is kept as UTF-8, so a typed character beyond ASCII must reach the
// program as its UTF-8 bytes, never as the low byte of its code.
TEST_F(QORglutRouting, TypedCharactersBeyondAsciiArriveAsUtf8)
{
    struct Case {
        const char* name;
        bool hasKeyCode;   // Latin-1 keys come with a key code, wider ones only with a code point
        uint32_t code;
        int mask;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"last ASCII character", true, 0x7E, 0, {"key 126 0 0"}},
        {"first Latin-1 character", true, 0xA0, 0, {"key 194 0 0", "key 160 0 0"}},
        {"e acute", true, 0xE9, 0, {"key 195 0 0", "key 169 0 0"}},
        {"y diaeresis, last of Latin-1", true, 0xFF, 0, {"key 195 0 0", "key 191 0 0"}},
        {"e acute with Shift", true, 0xE9, QORGLUT_MASK_SHIFT, {"key 195 0 0", "key 169 0 0"}},
        {"e acute with Control is a shortcut", true, 0xE9, QORGLUT_MASK_CONTROL, {}},
        {"o double acute, two bytes", false, 0x151, 0, {"key 197 0 0", "key 145 0 0"}},
        {"euro sign, three bytes", false, 0x20AC, 0, {"key 226 0 0", "key 130 0 0", "key 172 0 0"}},
        {"last of two bytes", false, 0x7FF, 0, {"key 223 0 0", "key 191 0 0"}},
        {"first of three bytes", false, 0x800, 0, {"key 224 0 0", "key 160 0 0", "key 128 0 0"}},
        {"four bytes", false, 0x1F600, 0, {"key 240 0 0", "key 159 0 0", "key 152 0 0", "key 128 0 0"}},
        {"a lone surrogate is not text", false, 0xD800, 0, {}},
        {"past the last code point", false, 0x110000, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calls.clear();
        // Wider characters need their own entry point because their codes overlap the key codes:
        // 0x157 is 343, the number that QORglut_DispatchChar treats as F4.
        if (c.hasKeyCode)
            QORglut_DispatchChar(int(c.code), c.mask);
        else
            QORglut_DispatchCodePoint(c.code, c.mask);
        EXPECT_EQ(Calls, c.expected);
    }
}

TEST_F(QORglutRouting, SpecialKeysOnlyTheTableReachesTheSpecialCallback)
{
    // For each code the return value, the key table and the number of callbacks must agree, so a
    // key reported as taken was delivered exactly once.
    for (int key = 300; key < 400; ++key) {
        Calls.clear();
        bool taken = QORglut_HandleSpecialKeys(key, 0);
        EXPECT_EQ(taken, QORglut_IsSpecialKey(key)) << key;
        EXPECT_EQ(Calls.size(), taken ? 1u : 0u) << key;
    }
    // Without a special callback every key counts as taken and nothing runs.
    QORglutSpecialFunc(nullptr);
    Calls.clear();
    EXPECT_TRUE(QORglut_HandleSpecialKeys('a', 0));
    EXPECT_TRUE(Calls.empty());
}

TEST_F(QORglutRouting, AltF4IsRefusedOnceThenTheExitQueryDecides)
{
    // Alt+F4 does two things: it is delivered as special key 343, and it arms AltF4JustPressed.
    // The first close uses up that flag and is refused, so the second close gets as far as the
    // exit query.
    QORglut_DispatchChar(QORGLUT_KEY_F4, QORGLUT_MASK_ALT);
    EXPECT_EQ(Calls, std::vector<std::string>{"special 343 0 0"});
    EXPECT_EQ(QORglut_DispatchClose(), TQORglutCloseAnswer::Veto);
    EXPECT_EQ(Calls.size(), 1u) << "the vetoed close must not ask the exit query";

    EXPECT_EQ(QORglut_DispatchClose(), TQORglutCloseAnswer::Veto);   // asked, answered 0
    EXPECT_EQ(Calls.back(), "exit?");

    QORglut_DispatchChar(QORGLUT_KEY_F4, QORGLUT_MASK_ALT | QORGLUT_MASK_CONTROL);
    EXPECT_FALSE(AltF4JustPressed) << "Control+Alt+F4 must not arm the refusal";

    // An allowed close also empties the callback slots. That is why the last close finds no exit
    // query and returns Ignore.
    ExitAnswer = 1;
    EXPECT_EQ(QORglut_DispatchClose(), TQORglutCloseAnswer::Allow);
    EXPECT_EQ(fOnDisplay, nullptr);
    EXPECT_EQ(fOnMouse, nullptr);
    EXPECT_EQ(fOnIdle, nullptr);
    EXPECT_EQ(fOnExitQuery, nullptr);
    // With no exit query registered a close neither proceeds nor is vetoed.
    EXPECT_EQ(QORglut_DispatchClose(), TQORglutCloseAnswer::Ignore);
}

TEST_F(QORglutRouting, FrameEventsWaitForInitialisation)
{
    QORglutInitialized = false;
    QORglut_DispatchIdle();
    QORglut_DispatchIconize(true);
    QORglut_DispatchMaximize();
    EXPECT_TRUE(Calls.empty());

    QORglutInitialized = true;
    QORglut_DispatchIdle();
    // Minimizing makes two calls, first minimize and then visibility 0. Restoring makes only one,
    // visibility 1.
    QORglut_DispatchIconize(true);
    QORglut_DispatchIconize(false);
    QORglut_DispatchMaximize();
    QORglut_DispatchDoubleClick(4, 5);
    QORglut_DispatchDropFile("/tmp/a b.obj", 6, 7);
    const std::vector<std::string> expected = {"idle", "minimize", "visibility 0", "visibility 1", "maximize",
                                               "double 4 5", "drop /tmp/a b.obj 6 7"};
    EXPECT_EQ(Calls, expected);
}

TEST_F(QORglutRouting, WindowFunctionsWithoutAWindowDoNothing)
{
    QORglutInitialized = false;
    // 5 is Shift plus Alt (1 + 4). It must still be there after the refresh, which shows that the
    // modifiers are left alone while the layer is not initialised.
    QORglutModifiers = 5;
    QORglutSetModifiersFromGetKeys();
    QORglutPostRedisplay_Internal();
    EXPECT_EQ(QORglutModifiers, 5);
    // ASSERT stops the test here if a window exists, because the calls below would then act on it
    // and the zero sizes would mean nothing.
    ASSERT_EQ(FramePtr, nullptr);
    EXPECT_EQ(QORglutGetWindowWidth(), 0);
    EXPECT_EQ(QORglutGetWindowHeight(), 0);
    QORglutShowWindow();
    QORglutSwapBuffers();
    QORglutSetWindowTitle("x");
    QORglutReshapeWindow(10, 10);
    EXPECT_EQ(QORglutGetWindowWidth(), 0);
    // The first paint initialises the layer when start-up did not.
    QORglut_DispatchDisplay();
    EXPECT_TRUE(QORglutInitialized);
}

} // namespace
