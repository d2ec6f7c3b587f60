// Input dispatch driven through the real GLUT-like layer: the dispatch
// functions reach the blank application's callbacks and the master. Time is
// the master's stopped clock, set by each step.
#include "GuiDropDown.h"
#include "GuiFont.h"
#include "GuiMenu.h"
#include "GuiHint.h"
#include "GuiMaster.h"
#include "GuiText.h"
#include "GuiWidgets.h"
#include "QOREvents.h"
#include "QORglut.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records what the master delivers, in order.
struct TRecorder : TGui_Node {
    explicit TRecorder(TGui_Node* parent, int x = 0, int y = 0, int w = 50, int h = 30) : TGui_Node(parent)
    {
        SetPosition(x, y);
        SetSize(w, h);
        ShowName = false;
    }
    std::vector<std::string> Log;
    bool WantsDoubleClicks = true;
    // Logs the click and then lets the base class handle it, so a recorder still behaves as an
    // ordinary node when clicked.
    bool OnClick(int x, int y) override
    {
        Log.push_back("click");
        return TGui_Node::OnClick(x, y);
    }
    bool OnRightClick(int, int) override
    {
        Log.push_back("right");
        return false;
    }
    bool OnDoubleClick(int, int) override
    {
        Log.push_back("double");
        return false;
    }
    // The entry reads "mouse", button, state, with 0 for a press and 1 for a release: "mouse 0 1"
    // is the left button going up.
    void OnMouse(int button, int state, int, int) override
    {
        Log.push_back("mouse " + std::to_string(button) + " " + std::to_string(state));
    }
    bool OnMotion(int, int) override
    {
        Log.push_back("motion");
        return true;
    }
    bool OnKeyPress(unsigned char key) override
    {
        Log.push_back(std::string("key ") + char(key));
        return false;
    }
    bool DoDoubleClick() override { return WantsDoubleClicks; }
    // Joins the log into one string, so that a single comparison checks the calls, their number
    // and their order.
    std::string Joined() const
    {
        std::string s;
        for (const std::string& e : Log) s += (s.empty() ? "" : ", ") + e;
        return s;
    }
};

// Runs each test against a blank application that receives its input through the dispatch
// functions. The helpers mimic a user: Press, Hover and Key lay the tree out first, so nodes just
// added have their places and marked ones are gone before the event arrives. Release and Drag do
// not, so they meet the tree as the press left it.
class GuiInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QORglutWigits_SetFontToArial();
        QOREvents_Clean();
        // The modifier state lies outside the application and would carry over from one test to
        // the next, so it is cleared at both ends.
        QORglut_SetModifiers(false, false, false, false);
        App = std::make_unique<TGui_BlankApp>(QORglutGetWindow(), nullptr);
        // The size arrives as a dispatched event, so the application has to exist by now to
        // receive it.
        QORglut_DispatchReshape(800, 600);
        App->Clock.Stop();
        At(10.0);
    }
    void TearDown() override
    {
        // The application goes first, while its callbacks are still registered, and the queue is
        // emptied last, so that nothing queued on the way down is left behind.
        App.reset();
        QORglut_ClearAllCallbacks();
        QORglut_SetModifiers(false, false, false, false);
        QOREvents_Clean();
    }
    void At(double t) { App->Clock.SetTime(t); }
    void Layout() { App->LayoutTree(); }
    void Press(int x, int y, int button = 0)
    {
        Layout();
        QORglut_DispatchMouseDown(button, false, x, y);
    }
    // No button is passed, because the release ends whichever press is under way.
    void Release(int x, int y) { QORglut_DispatchMouseUp(x, y); }
    void Click(int x, int y, int button = 0)
    {
        Press(x, y, button);
        Release(x, y);
    }
    // No frame is painted here, so the helper raises the flag itself before each motion. The last
    // argument says that a button is held, which is what sets this apart from Hover.
    void Drag(int x, int y)
    {
        DrawCalledAfterOnMotion = true;   // one motion per painted frame
        QORglut_DispatchMouseMove(x, y, true);
    }
    void Hover(int x, int y)
    {
        Layout();
        QORglut_DispatchMouseMove(x, y, false);
    }
    // A key as the toolkit host delivers it: key-down, then the character.
    void Key(int code, int mask = 0)
    {
        Layout();
        QORglut_DispatchKeyDown(code, mask);
        QORglut_DispatchChar(code, mask);
    }
    // Counts by peeking and leaves the queue as it is, so counts add up over a test until the
    // queue is cleaned.
    static int CountEvents(int command)
    {
        int n = 0;
        for (int i = 0; i < QOREvents_GetEventCount(); ++i)
            if (QOREvents_PeekEvent(i)->GetCommand() == command) ++n;
        return n;
    }
    // Opens a menu of two entries at the given point. The layout before Popup gives the entries
    // their sizes, and the one after it puts the opened menu in place for the clicks that follow.
    // The application owns the menu.
    TGui_Menu* OpenMenu(TGui_Node* opener, int x, int y)
    {
        TGui_Menu* menu = App->AddMenu();
        menu->AddTextItem("One", new TQOREvent(501), nullptr);
        menu->AddTextItem("Two", new TQOREvent(502), nullptr);
        Layout();
        menu->Popup(opener, x, y);
        Layout();
        return menu;
    }

    std::unique_ptr<TGui_BlankApp> App;
};

// [SECTION] Clicks

TEST_F(GuiInputTest, QuickClicksBecomeDoubleClicksOnlyWithinTimeAndDistance)
{
    struct TStep {
        double Time;
        int PressDx, ReleaseDx;   // pixels from (20, 20)
    };
    struct TCase {
        const char* Name;
        std::vector<TStep> Steps;
        const char* Expected;
    };
    // Gaps of 0.1 and 0.05 seconds pair up and 0.25 does not. For distance, a release 4 pixels off
    // still counts and one 5 pixels off makes the second click an ordinary one. In the third-click
    // case, each quick click after the first is reported as a double.
    const TCase cases[] = {
        {"two quick clicks", {{10.0, 0, 0}, {10.1, 0, 0}}, "click, double"},
        {"a 5-pixel move in the second", {{10.0, 0, 0}, {10.1, 0, 5}}, "click, click"},
        {"a 4-pixel move still counts", {{10.0, 0, 0}, {10.1, 0, 4}}, "click, double"},
        {"a third quick click", {{10.0, 0, 0}, {10.1, 0, 0}, {10.15, 0, 0}}, "click, double, double"},
        {"too slow", {{10.0, 0, 0}, {10.25, 0, 0}}, "click, click"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto* node = new TRecorder(App.get(), 10, 10);
        for (const TStep& s : c.Steps) {
            At(s.Time);
            Press(20 + s.PressDx, 20);
            Release(20 + s.ReleaseDx, 20);
        }
        std::string got;
        // Searching backwards from position 0 matches only at the start of the entry, so this
        // drops the raw mouse calls and leaves clicks and double clicks.
        for (const std::string& e : node->Log)
            if (e.rfind("mouse", 0) != 0) got += (got.empty() ? "" : ", ") + e;
        EXPECT_EQ(got, c.Expected);
        // The next case puts its node on the same spot, so this one has to be gone by then.
        node->DeletePending = true;
        Layout();
    }
}

// The window layer reports a double click in place of the second press (the
// main window hands it to the master). The first click may rebuild what lies
// under the pointer (a list highlighting its row): the double click goes to
// the node now there, without a motion in between; over nothing, nowhere.
TEST_F(GuiInputTest, AWindowDoubleClickReachesTheNodeThatReplacedTheClickedOne)
{
    auto* first = new TRecorder(App.get(), 10, 10);
    Hover(20, 20);
    Click(20, 20);
    ASSERT_EQ(App->GetMouseOverNode(), first);
    // The old node is marked and its successor added before a single layout, so no input arrives
    // between the two. The master still remembers the old node as the one under the pointer.
    first->DeletePending = true;
    auto* rebuilt = new TRecorder(App.get(), 10, 10);
    Layout();
    App->ProcessDoubleClick(20, 20, 0);
    EXPECT_EQ(rebuilt->Joined(), "double");

    rebuilt->Log.clear();
    // The new node covers 10 to 60 across and 10 to 40 down, so this point lies well outside it.
    App->ProcessDoubleClick(200, 200, 0);
    EXPECT_EQ(rebuilt->Joined(), "") << "a double click beside the node is not its";
    EXPECT_EQ(App->GetMouseOverNode() == nullptr || App->GetMouseOverNode() == App.get(), true);
}

TEST_F(GuiInputTest, AReleaseOutsideGivesBothMouseCallsButNoClickUnlessAnywhere)
{
    for (bool anywhere : {false, true}) {
        SCOPED_TRACE(anywhere);
        auto* node = new TRecorder(App.get(), 10, 10);
        node->ClickOnReleaseAnywhere = anywhere;
        // The press ties the node to the button, so it gets the release too, although the pointer
        // is far away by then. The flag only adds the click, which comes after both mouse calls.
        Press(20, 20);
        Release(200, 200);
        EXPECT_EQ(node->Joined(), anywhere ? "mouse 0 0, mouse 0 1, click" : "mouse 0 0, mouse 0 1");
        node->DeletePending = true;
        Layout();
    }
}

// A drop-down box at the canvas's bottom edge opens its list on the press,
// pushed up over the pointer: releasing that press where it began (or within
// a hand's jitter of it) leaves the list open and chooses nothing, and a
// click then chooses; pressing, dragging to an entry and releasing still
// chooses that entry.
TEST_F(GuiInputTest, TheReleaseOfThePressThatOpensAListOverThePointerChoosesNothing)
{
    struct TCase {
        const char* Name;
        int DragBy;      // pixels up before the release; 0 releases where the press began
        bool Chooses;
    };
    const TCase cases[] = {{"released in place", 0, false}, {"jitter", 3, false}, {"dragged to an entry", 60, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QOREvents_Clean();
        auto* box = new TGui_DropDownBox(App.get());
        box->SetName("Blend", false);
        // Only 45 pixels remain below this position on a canvas 600 high, too few for twenty
        // entries, so the list has to move up over the box.
        box->SetPosition(300, 555);
        box->Width = 200;
        box->BoxWidth = 120;
        // Commands 600 to 619 follow the entries, so the sum over all of them shows whether
        // exactly one entry was chosen, whichever it was.
        for (int i = 0; i < 20; ++i)
            box->AddItem(("Entry " + std::to_string(i)).c_str(), new TQOREvent(600 + i), nullptr);
        box->Box->SetName("Entry 0", true);
        Layout();
        // Absolute positions are valid only after the layout above. The point lies just inside the
        // box.
        const int x = box->Box->AbsX + 10, y = box->Box->AbsY + 8;
        Press(x, y);
        TGui_Menu* menu = box->GetMenu();
        ASSERT_TRUE(menu->Shown);
        Layout();
        // Serves here as a lookup of the node at a point. The layout before it is needed, since
        // the list opened only with the press.
        auto* under = dynamic_cast<TGui_MenuText*>(App->ProcessMouseOver(x, y, false));
        ASSERT_NE(under, nullptr) << "the list lies over the pointer";
        // For a release in place this is the same entry as the one above. For the drag it is the
        // entry 60 pixels higher.
        auto* target = dynamic_cast<TGui_MenuText*>(App->ProcessMouseOver(x, y - c.DragBy, false));
        ASSERT_NE(target, nullptr);
        // Taken as a copy before the release, so the comparison does not depend on the entry's own
        // text staying unchanged.
        const std::string chosen = target->GetName();
        if (c.DragBy) Drag(x, y - c.DragBy);
        Release(x, y - c.DragBy);
        int queued = 0;
        for (int i = 0; i < 20; ++i) queued += CountEvents(600 + i);
        if (c.Chooses) {
            EXPECT_EQ(queued, 1);
            EXPECT_EQ(box->Box->GetName(), chosen);
            EXPECT_FALSE(menu->Shown);
        } else {
            EXPECT_EQ(queued, 0);
            EXPECT_STREQ(box->Box->GetName(), "Entry 0");
            EXPECT_TRUE(menu->Shown) << "the list stays open for a choice";
            // A plain click on an entry of the open list chooses it.
            const std::string name = under->GetName();
            Click(under->AbsX + 5, under->AbsY + 5);
            // The queue was not cleaned, but the count was 0 up to here, so a total of 1 comes
            // from this click alone.
            for (int i = 0; i < 20; ++i) queued += CountEvents(600 + i);
            EXPECT_EQ(queued, 1);
            EXPECT_EQ(box->Box->GetName(), name);
        }
        box->DeletePending = true;
        // The box is only marked so far, so its menu can still be used. It is closed before the
        // layout removes the box.
        menu->Hide();
        Layout();
    }
}

TEST_F(GuiInputTest, ARightPressWhileTheLeftIsHeldChangesNothing)
{
    auto* left = new TRecorder(App.get(), 10, 10);
    auto* right = new TRecorder(App.get(), 100, 10);
    Press(20, 20, 0);
    // The point lies on the second recorder, which would log a press of its own if the held left
    // button did not keep it out.
    Press(110, 20, 2);
    EXPECT_TRUE(right->Log.empty());
    EXPECT_EQ(App->GetOnMouseDownNode(), left);
    // The window layer reports the latest press's button (2) with the release;
    // the press under way is the left one.
    Release(20, 20);
    EXPECT_EQ(left->Joined(), "mouse 0 0, mouse 0 1, click");
    EXPECT_TRUE(right->Log.empty());
}

TEST_F(GuiInputTest, ALostReleaseIsMadeUpAtTheNextPassiveMotion)
{
    auto* node = new TRecorder(App.get(), 10, 10);
    Press(20, 20);
    // A motion with no button held shows that the release was missed. It is made up at the
    // pointer's new place, which is still over the node, so the click follows as well.
    Hover(21, 21);
    EXPECT_EQ(node->Joined(), "mouse 0 0, mouse 0 1, click");
    EXPECT_EQ(App->GetOnMouseDownNode(), nullptr);
}

TEST_F(GuiInputTest, ADragAndDropStartsBeyondTenPixelsForTheLeftButtonOnADraggableNode)
{
    struct TCase {
        int Distance, Button;
        bool Draggable, Starts;
    };
    // The distance must exceed ten: from a press at 20, moving to 30 does nothing and moving to 31
    // starts the drag. The other rows change one condition each, the button or the node's flag.
    const TCase cases[] = {
        {10, 0, true, false}, {11, 0, true, true}, {11, 2, true, false}, {11, 0, false, false}, {30, 0, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Distance) + " " + std::to_string(c.Button) + " " + std::to_string(c.Draggable));
        auto* node = new TRecorder(App.get(), 10, 10, 40, 40);
        node->Draggable = c.Draggable;
        Press(20, 20, c.Button);
        Drag(20 + c.Distance, 20);
        EXPECT_EQ(App->IsDragDropping(), c.Starts);
        if (c.Starts) {
            // The grab point is where the button went down, in canvas coordinates. It is neither
            // the place where the drag was recognised nor the offset of 10 within the node.
            EXPECT_EQ(App->DragGrabX, 20);
            EXPECT_EQ(App->DragGrabY, 20);
        }
        Release(20 + c.Distance, 20);
        EXPECT_FALSE(App->IsDragDropping());
        node->DeletePending = true;
        Layout();
    }
}

TEST_F(GuiInputTest, ADroppedListRowArrivesAsTheListsStringAndItsIndex)
{
    auto* list = new TGui_ListBox(App.get());
    list->SetPosition(10, 10);
    list->SetSize(200, 200);
    std::snprintf(list->DragDropString, sizeof list->DragDropString, "%s", "Maps");
    list->ItemsDraggable = true;
    for (const char* name : {"a", "b", "c", "d"}) list->AddItem(name, 0);
    auto* target = new TRecorder(App.get(), 400, 10, 100, 100);
    target->DragDropEvent = new TQOREvent(777);
    Layout();
    TGui_Node* row = list->FirstChild;
    // Three steps from the first row lead to "d", whose index counted from 0 is 3. The dropped
    // text is the list's string, a space and that index.
    for (int i = 0; i < 3; ++i) row = row->Next;
    int x = row->AbsX + 5, y = row->AbsY + 2;
    Press(x, y);
    // The first motion of 50 pixels passes the threshold and starts the drag, and the second
    // carries the row over the target. Splitting them keeps the start apart from the drop place.
    Drag(x + 50, y);
    Drag(450, 50);
    Release(450, 50);
    ASSERT_EQ(CountEvents(777), 1);
    // The input may have queued other events too, so the right one is looked up by its command.
    for (int i = 0; i < QOREvents_GetEventCount(); ++i) {
        if (QOREvents_PeekEvent(i)->GetCommand() == 777) {
            EXPECT_STREQ(QOREvents_PeekEvent(i)->GetStringParameter(0), "Maps 3");
        }
    }
}

TEST_F(GuiInputTest, WithAModalWindowUpAClickOutsidePressesNothingButClosesMenus)
{
    auto* outside = new TRecorder(App.get(), 10, 500, 50, 30);
    auto* dialog = new TGui_Window(App.get());
    dialog->SetSize(200, 100);
    auto* inside = new TRecorder(dialog, 10, 10);
    dialog->Execute();
    // Opened after the dialog and well away from the click below, so it can only close because of
    // a press elsewhere.
    TGui_Menu* menu = OpenMenu(nullptr, 600, 400);
    ASSERT_TRUE(menu->Shown);
    Press(20, 510);
    // An ID of 0 stands for no node: the press did not even register the recorder below it as
    // being under the pointer.
    EXPECT_EQ(App->MouseOverNodeID, 0u);
    EXPECT_EQ(App->GetOnMouseDownNode(), nullptr);
    Release(20, 510);
    EXPECT_TRUE(outside->Log.empty());
    EXPECT_FALSE(menu->Shown);
    Layout();
    // The dialog was given no position, so the recorder's absolute place is read after the layout
    // instead of being worked out.
    Click(inside->AbsX + 5, inside->AbsY + 5);
    EXPECT_EQ(inside->Joined(), "mouse 0 0, mouse 0 1, click") << "the modal window itself still works";
}

TEST_F(GuiInputTest, EnterAndExitFollowThePassiveMouse)
{
    auto* a = new TRecorder(App.get(), 10, 10);
    auto* b = new TRecorder(App.get(), 100, 10);
    a->HighlightOnMouseOver = b->HighlightOnMouseOver = true;
    // Starting on the canvas makes the next hover a real change from one node to another.
    Hover(5, 5);   // the canvas itself
    Hover(20, 20);
    EXPECT_TRUE(a->MouseOver);
    Hover(110, 20);
    EXPECT_FALSE(a->MouseOver);
    EXPECT_TRUE(b->MouseOver);
    EXPECT_EQ(App->GetMouseOverNode(), b);
    // The pointer position is kept relative to the node below it: 110 - 100 = 10.
    EXPECT_EQ(App->MouseOverX, 10);
}

// [SECTION] Nodes deleted between events

TEST_F(GuiInputTest, InputForANodeThatIsGoneIsIgnored)
{
    // The four ways in which the master can hold on to a node when it is deleted: as the pressed,
    // the hovered, the focused or the dragged one.
    enum class TGone { Pressed, Hovered, Focused, Dragged };
    for (TGone gone : {TGone::Pressed, TGone::Hovered, TGone::Focused, TGone::Dragged}) {
        SCOPED_TRACE(int(gone));
        auto* node = new TRecorder(App.get(), 10, 10, 40, 40);
        // One node has to fit every role, so it is made draggable and able to take the focus.
        node->Draggable = true;
        node->NoFocus = false;
        auto* target = new TRecorder(App.get(), 300, 10, 40, 40);
        target->DragDropEvent = new TQOREvent(778);
        switch (gone) {
        case TGone::Pressed: Press(20, 20); break;
        case TGone::Hovered: Hover(20, 20); break;
        case TGone::Focused: App->SetActiveNode(node); break;
        case TGone::Dragged:
            Press(20, 20);
            Drag(60, 20);
            ASSERT_TRUE(App->IsDragDropping());
            break;
        }
        node->DeletePending = true;
        Layout();
        EXPECT_EQ(App->GetOnMouseDownNode(), nullptr);
        EXPECT_EQ(App->GetMouseOverNode() == nullptr || App->GetMouseOverNode() == App.get(), true);
        // A whole round of input follows while the pointer moves over a live drop target. Any
        // reference left to the deleted node would be used here, and a drag that was still alive
        // would queue command 778 on the release.
        Drag(310, 20);
        Hover(311, 21);
        Key('a');
        QORglut_DispatchChar(QORGLUT_KEY_DOWN, 0);
        Release(310, 20);
        App->ProcessMouseWheel(1);
        App->ProcessDoubleClick(310, 20, 0);
        EXPECT_EQ(CountEvents(778), 0) << "nothing dropped from a node that is gone";
        EXPECT_FALSE(App->IsDragDropping());
        target->DeletePending = true;
        Layout();
    }
}

// [SECTION] Keys and hot keys

TEST_F(GuiInputTest, EscapeHidesAFloatingHintFirstThenClosesMenus)
{
    auto* opener = App->AddButton("Open", 10, 10, nullptr);
    TGui_Menu* menu = OpenMenu(opener, 10, 40);
    App->PrintHint(opener, "A hint");
    ASSERT_TRUE(App->HintNode->Shown);
    // Key sends both a key-down and a character, yet one stroke closes only one layer. The menu
    // therefore has to be open still after the first Escape.
    Key(27);
    EXPECT_FALSE(App->HintNode->Shown);
    EXPECT_TRUE(menu->Shown);
    Key(27);
    EXPECT_FALSE(menu->Shown);
}

TEST_F(GuiInputTest, AFocusedEditFieldBlocksEveryHotKey)
{
    TGui_MenuBar* bar = App->AddMenuBar();
    TGui_Menu* fileMenu = App->AddMenu();
    fileMenu->AddTextItem("Open", new TQOREvent(601), nullptr);
    TGui_Button* title = bar->AddMenuButton(fileMenu, "[u]F[/u]ile", 0, 0, nullptr);
    // The key is set by hand and accepts any modifiers, so only the focused field can be what
    // keeps it from firing.
    title->HotKey = 'f';
    title->HotKeyAnyModifiers = true;
    new TGui_HotKeyNode(App.get(), 'g', 0, new TQOREvent(602), 0, false);
    auto* field = new TGui_EditField(App.get());
    field->NoFocus = false;
    App->SetActiveNode(field);
    Key('f');
    Key('g');
    EXPECT_FALSE(fileMenu->Shown);
    EXPECT_EQ(CountEvents(602), 0);
    App->SetActiveNode(nullptr);
    // The order matters: 'f' opens the menu, and an open menu would swallow a 'g' sent after it.
    Key('g');
    EXPECT_EQ(CountEvents(602), 1);
    Key('f');
    EXPECT_TRUE(fileMenu->Shown) << "the title's hot key opens its menu";
}

// The caret keys stay with a focused edit field, with any modifier, also
// those it does nothing with (Up, Down, Page Up, Page Down): hot keys on them
// turned the view behind a value being typed. Function keys still fire, and
// with no field focused the same keys reach their hot keys again.
TEST_F(GuiInputTest, AFocusedEditFieldKeepsTheCaretKeysFromSpecialHotKeys)
{
    struct TCase {
        const char* Name;
        // Mask is what the host sends, while HotModifiers uses the node's own bits: 1 for Shift, 2
        // for Ctrl and 4 for Alt. Both must describe the same combination, or the key would not
        // fire even with no field focused.
        int Key, Mask, HotModifiers;
        bool FiresWhileTyping;
    };
    const TCase cases[] = {
        {"Up", QORGLUT_KEY_UP, 0, 0, false},
        {"Down", QORGLUT_KEY_DOWN, 0, 0, false},
        {"Shift+Up", QORGLUT_KEY_UP, QORGLUT_MASK_SHIFT, 1, false},
        {"Ctrl+Down", QORGLUT_KEY_DOWN, QORGLUT_MASK_CONTROL, 2, false},
        {"Left", QORGLUT_KEY_LEFT, 0, 0, false},
        {"Ctrl+Right", QORGLUT_KEY_RIGHT, QORGLUT_MASK_CONTROL, 2, false},
        {"Home", QORGLUT_KEY_HOME, 0, 0, false},
        {"End", QORGLUT_KEY_END, 0, 0, false},
        {"Page Up", QORGLUT_KEY_PAGEUP, 0, 0, false},
        {"Page Down", QORGLUT_KEY_PAGEDOWN, 0, 0, false},
        {"F1", QORGLUT_KEY_F1, 0, 0, true},
        {"Alt+F4", QORGLUT_KEY_F4, QORGLUT_MASK_ALT, 4, true},
        {"Insert", QORGLUT_KEY_INSERT, 0, 0, true},
    };
    auto* field = new TGui_EditField(App.get());
    field->SetText("12.5");
    // With the caret in the middle of the text, Left, Right, Home and End all have somewhere to
    // go, so a key that edited the text would show.
    field->Cursor = 2;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto* node = new TGui_HotKeyNode(App.get(), 0, c.Key, new TQOREvent(608), c.HotModifiers, false);
        App->SetActiveNode(field);
        Key(c.Key, c.Mask);
        EXPECT_EQ(CountEvents(608), c.FiresWhileTyping ? 1 : 0) << "with the field focused";
        EXPECT_STREQ(field->GetText(), "12.5") << "no key edits the text";
        // Emptied between the two halves. Otherwise a key that fires while typing, such as F1,
        // would be counted twice in the second one.
        QOREvents_Clean();
        App->SetActiveNode(nullptr);
        Key(c.Key, c.Mask);
        EXPECT_EQ(CountEvents(608), 1) << "with no field focused";
        QOREvents_Clean();
        node->DeletePending = true;
        Layout();
    }
}

TEST_F(GuiInputTest, AnOpenMenuSwallowsAKeyThatMatchesNoItem)
{
    new TGui_HotKeyNode(App.get(), 'q', 0, new TQOREvent(603), 0, false);
    TGui_Menu* menu = OpenMenu(nullptr, 100, 100);
    // Neither "One" nor "Two" answers to this key, yet the hot key stays silent. Sending it again
    // once the menu is hidden shows that the binding itself works.
    Key('q');
    EXPECT_EQ(CountEvents(603), 0);
    menu->Hide();
    Key('q');
    EXPECT_EQ(CountEvents(603), 1);
}

TEST_F(GuiInputTest, HotKeysMatchByLetterCaseBackspaceAndModifiers)
{
    struct TCase {
        const char* Name;
        unsigned char HotKey;
        int HotModifiers;
        bool IgnoreShift;
        int Code, Mask;   // the key as the toolkit host sends it
        bool Fires;
    };
    // The modifiers have to match exactly. Ctrl+Shift gives 2 + 1 = 3, which differs from a
    // binding of 2. With IgnoreShift the 1 is dropped and the 2 matches. Alt gives 4 and a plain
    // key 0, so neither fires a Ctrl binding.
    const TCase cases[] = {
        {"lower-case binding, capital typed", 'k', 0, false, 'K', 0, true},
        {"capital binding, lower-case typed", 'K', 0, false, 'k', 0, true},
        {"Backspace matches Delete", 127, 0, false, 8, 0, true},
        {"Delete matches Delete", 127, 0, false, 127, 0, true},
        {"another key", 'k', 0, false, 'j', 0, false},
        {"Ctrl+K on a Ctrl binding", 'k', 2, false, 'K', QORGLUT_MASK_CONTROL, true},
        {"Ctrl+Shift+K on a Ctrl binding", 'k', 2, false, 'K', QORGLUT_MASK_CONTROL | QORGLUT_MASK_SHIFT, false},
        {"Ctrl+Shift+K ignoring Shift", 'k', 2, true, 'K', QORGLUT_MASK_CONTROL | QORGLUT_MASK_SHIFT, true},
        {"plain K on a Ctrl binding", 'k', 2, false, 'k', 0, false},
        {"Alt+K on a Ctrl binding", 'k', 2, false, 'k', QORGLUT_MASK_ALT, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto* node = new TGui_HotKeyNode(App.get(), c.HotKey, 0, new TQOREvent(604), c.HotModifiers, c.IgnoreShift);
        Key(c.Code, c.Mask);
        EXPECT_EQ(CountEvents(604), c.Fires ? 1 : 0);
        QOREvents_Clean();
        // The node is removed before the next case, whose binding may answer to the same key and
        // would add to the count.
        node->DeletePending = true;
        Layout();
    }
}

TEST_F(GuiInputTest, SpecialHotKeysFireOnHiddenAndDisabledNodes)
{
    struct TCase {
        bool Shown, Enabled;
    };
    // All four combinations must fire, since a special key looks at neither flag.
    for (TCase c : {TCase{true, true}, TCase{false, true}, TCase{true, false}, TCase{false, false}}) {
        SCOPED_TRACE(std::to_string(c.Shown) + std::to_string(c.Enabled));
        auto* node = new TGui_HotKeyNode(App.get(), 0, QORGLUT_KEY_F1, new TQOREvent(605), 0, false);
        node->Shown = c.Shown;
        node->SetEnabled(c.Enabled);
        Key(QORGLUT_KEY_F1);
        EXPECT_EQ(CountEvents(605), 1);
        QOREvents_Clean();
        node->DeletePending = true;
        Layout();
    }
    // Plain hot keys do need a shown, enabled node.
    auto* plain = new TGui_HotKeyNode(App.get(), 'p', 0, new TQOREvent(606), 0, false);
    plain->SetEnabled(false);
    Key('p');
    EXPECT_EQ(CountEvents(606), 0);
}

TEST_F(GuiInputTest, TheFocusedNodeGetsKeysFirstAndAModalWindowBlocksTopLevelHotKeys)
{
    new TGui_HotKeyNode(App.get(), 'h', 0, new TQOREvent(607), 0, false);
    auto* dialog = new TGui_Window(App.get());
    auto* field = new TRecorder(dialog, 10, 10);
    field->NoFocus = false;
    dialog->Execute();
    // Running the dialog moves the focus into it, to the one node there that accepts it.
    EXPECT_EQ(App->GetActiveNode(), field);
    Key('h');
    // The recorder returns false for the key, and still the hot key outside stays silent, because
    // the dialog is modal. Once the dialog is hidden, the same key gets through.
    EXPECT_EQ(field->Joined(), "key h");
    EXPECT_EQ(CountEvents(607), 0);
    dialog->Hide();
    Key('h');
    EXPECT_EQ(CountEvents(607), 1);
}

} // namespace

// [SECTION] Wheel

// The wheel over a panel that scrolls, or over anything inside it, moves the
// panel's contents by one arrow step per notch (a step away from the user
// scrolls up), within the scroll bar's range; a node that takes the wheel
// itself keeps it, and a panel with nothing to scroll hands it outwards.
TEST_F(GuiInputTest, TheWheelScrollsTheNearestPanelAroundThePointerThatCanScroll)
{
    enum class TOver { Panel, Child, DisabledChild, WheelTaker, FittingInner, ScrollBar };
    struct TCase {
        const char* Name;
        TOver Over;
        std::vector<int> Steps;
        int ScrolledBy;   // pixels the panel's contents moved up
        int Queued;       // wheel events queued by the wheel taker
    };
    // One notch moves the contents by 50 pixels. Down twice and up once gives 50 + 50 - 50 = 50.
    // Eight notches down would make 400, but the range ends at 300.
    const TCase cases[] = {
        {"down over the panel", TOver::Panel, {-1}, 50, 0},
        {"down over a child", TOver::Child, {-1}, 50, 0},
        {"down twice then up", TOver::Panel, {-1, -1, 1}, 50, 0},
        {"up at the top stays", TOver::Child, {1}, 0, 0},
        {"down past the end stops at it", TOver::Panel, {-1, -1, -1, -1, -1, -1, -1, -1}, 300, 0},
        {"over a disabled child", TOver::DisabledChild, {-1}, 50, 0},
        {"over the scroll bar", TOver::ScrollBar, {-1}, 50, 0},
        {"over a node that takes the wheel", TOver::WheelTaker, {-1}, 0, 1},
        {"over an inner panel with nothing to scroll", TOver::FittingInner, {-1}, 50, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QOREvents_Clean();
        auto* panel = new TRecorder(App.get(), 100, 100, 200, 200);
        panel->CreateVerticalScrollBar()->Show();
        auto* child = new TRecorder(panel, 10, 10, 50, 30);
        auto* disabled = new TRecorder(panel, 10, 60, 50, 30);
        disabled->Disable();
        auto* taker = new TRecorder(panel, 10, 110, 50, 30);
        taker->MouseWheelEvent = new TQOREvent(779);
        auto* inner = new TRecorder(panel, 80, 10, 60, 60);
        // This panel has a scroll bar too, but its only child of 20 by 20 fits into 60 by 60. With
        // no range to scroll, the wheel goes on to the outer panel.
        inner->CreateVerticalScrollBar()->Show();
        new TRecorder(inner, 0, 0, 20, 20);
        new TRecorder(panel, 10, 480, 50, 20);   // the lowest child: 300 pixels to scroll
        Layout();
        // The lowest child ends at 480 + 20 = 500 and the panel shows 200, which leaves 300. The
        // expected distances in the table rest on this range and on the step checked next, so the
        // test stops if either differs.
        ASSERT_EQ(panel->VerticalScrollBar->Maximum, 300.0f);
        ASSERT_EQ(panel->VerticalScrollBar->ArrowStep, 50.0f);
        const int childTop = child->AbsY;
        const std::pair<TOver, TGui_Node*> targets[] = {{TOver::Child, child},       {TOver::DisabledChild, disabled},
                                                        {TOver::WheelTaker, taker}, {TOver::FittingInner, inner},
                                                        {TOver::Panel, panel},      {TOver::ScrollBar, panel}};
        int x = 0, y = 0;
        for (auto [over, node] : targets)
            if (over == c.Over) {
                // The offset of 25 is still inside the children, which are 30 high. In the inner
                // panel it falls below the small child, so the pointer is over the panel itself.
                x = node->AbsX + 5;
                y = node->AbsY + 25;
            }
        // The inner panel covers 80 to 140, so 150 hits bare panel. The scroll bar case uses 195
        // of 200 to land on the bar at the right edge.
        if (c.Over == TOver::Panel) x = panel->AbsX + 150;
        if (c.Over == TOver::ScrollBar) x = panel->AbsX + 195;
        for (int step : c.Steps) {
            // The contents may have moved under the resting pointer, so each notch first looks up
            // the node that is there now.
            Hover(x, y);
            App->ProcessMouseWheel(step);
            Layout();
        }
        // Scrolling down moves the contents up, so the child's top gets smaller and the difference
        // is positive.
        EXPECT_EQ(childTop - child->AbsY, c.ScrolledBy);
        EXPECT_EQ(CountEvents(779), c.Queued);
        panel->DeletePending = true;
        Layout();
    }
}
