// Buttons, check boxes, menus and windows without GL: live variables, pop-up
// placement, menu placement, sub-menus, scrolling and arrow keys, the modal
// stack, centring, title-bar moves and the close button. Input goes through
// the master's entry points with the master's clock stopped.
#include "GuiFont.h"
#include "GuiHint.h"
#include "GuiMaster.h"
#include "GuiText.h"
#include "GuiWidgets.h"
#include "QOREvents.h"
#include "QORGL.h"
#include "QORMemory.h"
#include "QORglut.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Fixture that gives each test a new master on an 800 x 600 canvas. A test builds widgets under
// it, runs Layout(), sends input through the Process... calls, then reads the nodes' fields or the
// event queue.
class GuiWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QORglutWigits_SetFontToArial();
        // The queue is reached through free functions and outlives a master, so events left by an
        // earlier test would be counted in this one.
        QOREvents_Clean();
        Master = std::make_unique<TGui_Master>();
        Master->Reshape(800, 600);
        // With the clock stopped, time moves only when a test calls SetTime(); the scrolling test
        // counts its steps from this 10.0.
        Master->Clock.Stop();
        Master->Clock.SetTime(10.0);
    }
    void TearDown() override
    {
        // The master goes first, so that anything queued while it is destroyed is cleaned away as
        // well.
        Master.reset();
        QOREvents_Clean();
    }
    // Besides sizing and placing nodes, this pass reads live variables into the widgets and
    // removes nodes marked DeletePending; the tests rely on all three.
    void Layout() { Master->LayoutTree(); }
    // The second argument of ProcessMouseButton is 0 for the press and 1 for the release, the last
    // one holds the modifiers. Layout comes first so that the press meets nodes at their current
    // places.
    void Click(int x, int y, int button = 0)
    {
        Layout();
        Master->ProcessMouseButton(button, 0, x, y, 0);
        Master->ProcessMouseButton(button, 1, x, y, 0);
    }
    // Clicks the middle of the node: at AbsX 10 and width 40 that is x = 30. The layout has to run
    // before AbsX and Width are read, as the arguments are worked out before Click() does its own.
    void ClickNode(TGui_Node* n)
    {
        Layout();
        Click(n->AbsX + n->Width / 2, n->AbsY + n->Height / 2);
    }
    // Enter notices need a node the mouse came from: start on the bare canvas.
    void HoverFromCanvas(int x, int y)
    {
        Layout();
        // (799, 599) is the last pixel of the 800 x 600 canvas; a test using this helper must keep
        // that corner free of widgets.
        Master->ProcessPassiveMouseMotion(799, 599);
        Master->ProcessPassiveMouseMotion(x, y);
    }
    // Only peeks, so the events stay queued and counts add up over several clicks until
    // QOREvents_Clean().
    static int CountEvents(int command)
    {
        int n = 0;
        for (int i = 0; i < QOREvents_GetEventCount(); ++i)
            if (QOREvents_PeekEvent(i)->GetCommand() == command) ++n;
        return n;
    }

    std::unique_ptr<TGui_Master> Master;
};

// A live boolean variable as the application binds it.
int Variable = 0;
// Counts writes apart from reads, so that a test can tell one write from a repeated one. Both
// variables outlive a test and must be set before use.
int Writes = 0;
// One callback serves both directions: operationMode 0 asks for the value in intParameters[0], any
// other mode stores the value found there.
bool BoolVariable(TQOREvent* e)
{
    if (e->operationMode == 0) {
        e->intParameters[0] = Variable;
    } else {
        Variable = e->intParameters[0];
        ++Writes;
    }
    return true;
}

// [SECTION] Buttons

TEST_F(GuiWidgetsTest, ACheckBoxReadsAnyNonZeroVariableAsCheckedAndWritesItsClick)
{
    TGui_CheckBox* box = Master->AddCheckBox("Wire", 10, 10, nullptr);
    // An event built on a function is called to read or write the variable; the one below, built
    // on a number, is queued as a command.
    box->BoolVariableEvent = new TQOREvent(BoolVariable, 0, 0);
    box->ClickEvent = new TQOREvent(700);
    // 5 rather than 1, so that a comparison with 1 in place of a test for non-zero would fail.
    Variable = 5;
    Writes = 0;
    Layout();
    EXPECT_TRUE(box->Pressed);
    ClickNode(box);
    EXPECT_FALSE(box->Pressed);
    EXPECT_EQ(Variable, 0);
    // Several layouts have run by now, each free to read the variable, but only the click may
    // write it.
    EXPECT_EQ(Writes, 1);
    ASSERT_EQ(CountEvents(700), 1);
    EXPECT_EQ(QOREvents_PeekEvent(0)->intParameters[0], 0) << "the queued click carries the new state";
    Variable = 0;
    Layout();
    EXPECT_FALSE(box->Pressed);
}

// Mode 0 ends released whatever happened during the click, mode 1 flips the state, and mode 2
// leaves it as it was, pressed or not.
TEST_F(GuiWidgetsTest, ButtonModesDecideWhatAClickDoesToTheState)
{
    struct TCase {
        int Mode;
        bool Before, After;
    };
    for (TCase c : {TCase{0, false, false}, TCase{1, false, true}, TCase{1, true, false}, TCase{2, true, true},
                    TCase{2, false, false}}) {
        SCOPED_TRACE(std::to_string(c.Mode) + " " + std::to_string(c.Before));
        TGui_Button* b = Master->AddButton("B", 10, 10, nullptr);
        b->ButtonMode = c.Mode;
        b->Pressed = c.Before;
        b->ClickEvent = new TQOREvent(701);
        ClickNode(b);
        EXPECT_EQ(b->Pressed, c.After);
        EXPECT_EQ(CountEvents(701), 1) << "every mode queues its click";
        // Without this the next case would count this click's 701 too.
        QOREvents_Clean();
        // The layout removes the button; otherwise the next case's button would share its place at
        // 10, 10 and the click could reach the old one.
        b->DeletePending = true;
        Layout();
    }
}

TEST_F(GuiWidgetsTest, APushButtonIsPressedOnlyWhileTheLeftButtonIsDown)
{
    TGui_Button* b = Master->AddButton("B", 10, 10, nullptr);
    Layout();
    Master->ProcessMouseButton(0, 0, 15, 15, 0);
    EXPECT_TRUE(b->Pressed);
    // The release is far outside the button, which must still come up: the state follows the mouse
    // button, not the pointer's position.
    Master->ProcessMouseButton(0, 1, 300, 300, 0);
    EXPECT_FALSE(b->Pressed);
}

// Each placement puts the menu on a preferred side of the button and changes sides, or stops at
// the top edge, when the canvas has no room there.
TEST_F(GuiWidgetsTest, PopupPlacementsKeepMenusOnTheCanvas)
{
    struct TCase {
        int Placement, BX, BY;
        // Placement 0 is below: 100 + 20 = 120. Placement 1 is to the right with the middles
        // level: 80 + 30 = 100 + 10. Placement 3 is to the right with the bottoms level: 200 + 20
        // - 60 = 160, while 10 + 20 - 60 = -30 becomes 0. Placement 4 is to the right with the
        // tops level; 701 + 40 + 100 passes 800, so X is 701 - 100 = 601. Placement 5 is above,
        // 100 - 60 = 40, and placement 2 to the left, 300 - 100 = 200.
        int ExpX, ExpY;
    };
    // Button 40 x 20; menu 100 x 60 (after its own layout); canvas 800 x 600.
    const TCase cases[] = {
        {0, 100, 100, 100, 120},
        {1, 100, 100, 140, 80},
        {1, 700, 100, 600, 80},    // no room on the right, room on the left
        {1, 100, 300, 140, 280},
        {4, 701, 100, 601, 100},   // bx - mw > 0: flips
        {3, 100, 10, 140, 0},      // would start above the top edge
        {3, 100, 200, 140, 160},
        {5, 100, 100, 100, 40},
        {5, 100, 30, 100, 50},     // no room above: below
        {2, 300, 100, 200, 100},
        {2, 50, 100, 90, 100},     // no room on the left: right
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Placement) + " " + std::to_string(c.BX) + "," + std::to_string(c.BY));
        TGui_Menu* menu = Master->AddMenu();
        // One short item leaves the menu at its least size, so the expected positions do not hang
        // on the font.
        menu->MinMenuHeight = 60;
        menu->AddTextItem("Item", nullptr, nullptr);
        TGui_Button* b = Master->AddButton("B", c.BX, c.BY, nullptr);
        // With AutoSize on, the layout would fit the button to its caption and undo the 40 x 20
        // below.
        b->AutoSize = false;
        b->SetSize(40, 20);
        b->SetPopupMenu(menu);
        b->PopupPlacement = c.Placement;
        Layout();
        // The table only holds for a 100 x 60 menu, so a wrong size stops the test here instead of
        // failing as a wrong position.
        ASSERT_EQ(menu->Width, 100);
        ASSERT_EQ(menu->Height, 60);
        b->DoPopupMenu();
        EXPECT_TRUE(menu->Shown);
        EXPECT_EQ(menu->X, c.ExpX);
        EXPECT_EQ(menu->Y, c.ExpY);
        menu->DeletePending = b->DeletePending = true;
        Layout();
    }
}

TEST_F(GuiWidgetsTest, PlacementOneStaysRightWhenTheLeftHasNoRoomEither)
{
    // A menu wider than the space on both sides: bx - mw <= 0 keeps it right
    // (the menu's own placement then pulls it back inside the canvas).
    TGui_Menu* menu = Master->AddMenu();
    menu->MinMenuWidth = 700;
    menu->AddTextItem("Item", nullptr, nullptr);
    TGui_Button* b = Master->AddButton("B", 700, 100, nullptr);
    b->SetPopupMenu(menu);
    b->PopupPlacement = 1;
    Layout();
    b->DoPopupMenu();
    // Opening on the right would pass the edge, so the menu is pulled back until it ends 10 pixels
    // short of it, at X = 90.
    EXPECT_EQ(menu->X, 800 - 10 - 700) << "not flipped to 700 - 700 = 0";
}

// The expected values fit (Height - 12) / 2 in whole numbers, held at 0: 17 gives 5 / 2 = 2, and 8
// gives -2, which becomes 0.
TEST_F(GuiWidgetsTest, ACheckBoxCentresItsBoxButNeverAboveTheTop)
{
    struct TCase {
        int Height, BoxY;
    };
    for (TCase c : {TCase{8, 0}, TCase{10, 0}, TCase{11, 0}, TCase{12, 0}, TCase{16, 2}, TCase{17, 2}}) {
        SCOPED_TRACE(c.Height);
        // A box without a parent or a layout is enough, as its height is set by hand.
        TGui_CheckBox box(nullptr);
        box.AutoSize = false;
        box.Height = c.Height;
        EXPECT_EQ(box.BoxY(), c.BoxY);
    }
}

TEST_F(GuiWidgetsTest, AButtonWithAGraphicSizesToItAndForgetsAStaleOne)
{
    auto* pixels = static_cast<unsigned char*>(QORalloc(24 * 18 * 3));
    auto* texture = new TQORglutTexture(pixels, 24, 18, false);
    TGui_Button* b = Master->AddButton("Caption", 0, 0, nullptr);
    b->SetGraphic(texture);
    Layout();
    EXPECT_EQ(b->Width, 24);
    EXPECT_EQ(b->Height, 18);
    // The button still holds the texture's ID here; the next layout has to notice that the texture
    // is gone, clear the ID and size the button to its caption again.
    delete texture;
    Layout();
    EXPECT_EQ(b->GraphicID, 0u);
    EXPECT_EQ(b->Width, 2 * (b->BorderWidth + b->MarginX) + b->NameWidth);
}

// [SECTION] Menus

TEST_F(GuiWidgetsTest, AnUnderlinedLetterBecomesAHotKeyWithAnyModifiers)
{
    TGui_Menu* menu = Master->AddMenu();
    // The markup both underlines the letter and sets the hot key, stored in lower case.
    TGui_MenuText* item = menu->AddTextItem("[u]F[/u]ile", new TQOREvent(710), nullptr);
    EXPECT_EQ(item->HotKey, 'f');
    EXPECT_TRUE(item->HotKeyAnyModifiers);
    for (int mods : {0, 1, 2, 3}) {
        SCOPED_TRACE(mods);
        // The item's click closes the menu, so each round has to open it again.
        menu->Popup(nullptr, 10, 10);
        Layout();
        // Bit 1 of the modifiers is Shift, and with it the key arrives as 'F'; the match with 'f'
        // must therefore ignore case.
        Master->ProcessKey(mods & 1 ? 'F' : 'f', 0, 0, mods);
        EXPECT_EQ(CountEvents(710), 1);
        EXPECT_FALSE(menu->Shown) << "the item's click closes the menu";
        QOREvents_Clean();
    }
}

TEST_F(GuiWidgetsTest, ASeparatorIsNeitherHighlightedNorClickable)
{
    TGui_Menu* menu = Master->AddMenu();
    TGui_MenuText* first = menu->AddTextItem("First", new TQOREvent(711), nullptr);
    // A text of just "-" makes the item a separator; it is given an event to prove that a click
    // never queues it.
    TGui_MenuText* line = menu->AddTextItem("-", new TQOREvent(712), nullptr);
    menu->Popup(nullptr, 100, 100);
    Layout();
    HoverFromCanvas(first->AbsX + 3, first->AbsY + 3);
    EXPECT_TRUE(first->Selected);
    // Moving onto the separator must also take the highlight off the item the mouse left.
    Master->ProcessPassiveMouseMotion(line->AbsX + 3, line->AbsY + 3);
    EXPECT_FALSE(line->Selected);
    EXPECT_FALSE(first->Selected);
    ClickNode(line);
    EXPECT_EQ(CountEvents(712), 0);
    EXPECT_TRUE(menu->Shown);
    ClickNode(first);
    EXPECT_EQ(CountEvents(711), 1) << "items act on the press";
    EXPECT_FALSE(menu->Shown);
}

TEST_F(GuiWidgetsTest, PopupKeepsMenusTenPixelsOffTheRightAndBottomEdges)
{
    struct TCase {
        int CanvasH, X, Y, MinW, MinH;
        // A position stays if position + size is below the canvas size less 10, else it becomes
        // that limit less the size: 750 + 120 is too far, so X = 790 - 120 = 670. A result below 0
        // becomes 0: 200 - 10 - 300 = -110.
        int ExpX, ExpY;
    };
    const TCase cases[] = {
        {600, 800 - 50, 100, 120, 20, 800 - 130, 100},
        {200, 100, 200 - 20, 100, 300, 100, 0},   // taller than the canvas
        {600, 100, 100, 100, 20, 100, 100},
        {600, 669, 100, 120, 20, 669, 100},       // 669 + 120 < 790
        {600, 671, 100, 120, 20, 670, 100},       // 671 + 120 = 791 is not below 790
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.X) + "," + std::to_string(c.Y));
        Master->Reshape(800, c.CanvasH);
        TGui_Menu* menu = Master->AddMenu();
        menu->MinMenuWidth = float(c.MinW);
        menu->MinMenuHeight = float(c.MinH);
        menu->AddTextItem("Item", nullptr, nullptr);
        // No layout runs between adding the item and this call, so Popup() has to work out the
        // menu's size itself before placing it.
        menu->Popup(nullptr, c.X, c.Y);
        EXPECT_EQ(menu->X, c.ExpX);
        EXPECT_EQ(menu->Y, c.ExpY);
        menu->DeletePending = true;
        Layout();
    }
}

// A menu opens with the items it has and its refresh fills it afterwards:
// filled past the canvas's foot or right side, the next layout places it
// again by the opening rule; one that still fits stays where it opened.
TEST_F(GuiWidgetsTest, AMenuFilledAfterItOpensIsPlacedAgainInsideTheCanvas)
{
    Master->Reshape(800, 600);
    struct TCase {
        int X, Y, Items;
        // Speaks of Y only. In the third case X does change: the empty menu fits at 700, but with
        // an item it is at least 100 wide and 700 + 100 is past 790.
        bool Moves;
    };
    for (const TCase& c : {TCase{100, 500, 1, false}, TCase{100, 500, 20, true}, TCase{700, 100, 1, false}}) {
        SCOPED_TRACE(std::to_string(c.Items) + " items at " + std::to_string(c.X) + "," + std::to_string(c.Y));
        TGui_Menu* menu = Master->AddMenu();
        menu->Popup(nullptr, c.X, c.Y);
        Layout();
        for (int i = 0; i < c.Items; ++i) menu->AddTextItem(i == 0 ? "A much longer item than the others" : "Item",
                                                            nullptr, nullptr);
        Layout();
        // The + 1 lets the menu end exactly on the 10-pixel margin, at 590.
        EXPECT_LT(menu->Y + menu->Height, 600 - 10 + 1);
        EXPECT_LT(menu->X + menu->Width, 800 - 10 + 1);
        EXPECT_EQ(menu->Y, c.Moves ? 600 - 10 - menu->Height : c.Y);
        menu->DeletePending = true;
        Layout();
    }
}

TEST_F(GuiWidgetsTest, ASubMenuKeepsItsParentOpenAndAnUnrelatedMenuClosesBoth)
{
    TGui_Menu* parent = Master->AddMenu();
    TGui_MenuText* item = parent->AddTextItem("More", nullptr, nullptr);
    TGui_Menu* sub = Master->AddMenu();
    sub->AddTextItem("Deeper", nullptr, nullptr);
    // This link makes the sub-menu part of its parent's chain: opening it leaves the parent open,
    // while the third menu, which has no such link, closes both.
    sub->ParentMenuID = parent->GetID();
    item->SetPopupMenu(sub);
    item->PopupOnHover = true;
    item->PopupPlacement = 4;
    TGui_Menu* other = Master->AddMenu();
    other->AddTextItem("Other", nullptr, nullptr);

    parent->Popup(nullptr, 100, 100);
    Layout();
    HoverFromCanvas(item->AbsX + 3, item->AbsY + 3);
    EXPECT_TRUE(sub->Shown);
    EXPECT_TRUE(parent->Shown);
    // Placement 4 sets the sub-menu against the item's right side.
    EXPECT_EQ(sub->X, item->AbsX + item->Width);
    other->Popup(nullptr, 400, 400);
    EXPECT_FALSE(sub->Shown);
    EXPECT_FALSE(parent->Shown);
    EXPECT_TRUE(other->Shown);
}

TEST_F(GuiWidgetsTest, AMenuTallerThanTheCanvasScrollsWhileHoveredNearAnEdge)
{
    Master->Reshape(800, 200);
    TGui_Menu* menu = Master->AddMenu();
    for (int i = 0; i < 20; ++i) menu->AddTextItem(("Item " + std::to_string(i)).c_str(), nullptr, nullptr);
    menu->Popup(nullptr, 100, 50);
    Layout();
    EXPECT_EQ(menu->Y, 0);
    // The height is cut to the canvas, while ContentHeight keeps the full height of the items; the
    // difference is how far the menu can scroll.
    EXPECT_EQ(menu->Height, 200);
    int range = menu->ContentHeight - menu->Height;
    ASSERT_GT(range, 10);
    // 195 is 5 pixels from the foot of the 200-pixel canvas, near enough to start scrolling.
    Master->ProcessPassiveMouseMotion(menu->AbsX + 5, 195);
    double t = 10.0;
    for (int tick = 1; tick <= 3; ++tick) {
        Master->Clock.SetTime(t += 0.05);
        Master->ProcessIdle();
        // Each 0.05 s step followed by an idle call moves the items by 10 pixels. ScrollY goes
        // down from 0 as they move up: -10, -20, -30.
        EXPECT_EQ(menu->ScrollY, -10 * tick);
    }
    // A hundred more steps would add up to 1000 pixels, so the scroll has to be stopped by the
    // range and not by the end of the loop.
    for (int tick = 0; tick < 100; ++tick) {
        Master->Clock.SetTime(t += 0.05);
        Master->ProcessIdle();
    }
    EXPECT_EQ(menu->ScrollY, -range) << "stops with the last item visible";
    Layout();
    Master->ProcessPassiveMouseMotion(menu->AbsX + 5, 3);
    Master->Clock.SetTime(t += 0.05);
    Master->ProcessIdle();
    EXPECT_EQ(menu->ScrollY, -range + 10);
}

TEST_F(GuiWidgetsTest, ArrowKeysMoveTheFocusThroughItemsAndStopAtTheEnds)
{
    TGui_Menu* menu = Master->AddMenu();
    TGui_MenuText* a = menu->AddTextItem("A", nullptr, nullptr);
    menu->AddTextItem("-", nullptr, nullptr);
    TGui_MenuText* b = menu->AddTextItem("B", nullptr, nullptr);
    TGui_MenuText* c = menu->AddTextItem("C", nullptr, nullptr);
    // Gives the item's shortcut node a text, so that the arrow keys could wrongly land on it.
    a->Shortcut->SetName("Ctrl+A", true);
    menu->Popup(nullptr, 10, 10);
    Layout();
    // Opening the menu has already given its first item the focus.
    EXPECT_EQ(Master->GetActiveNode(), a);
    Master->ProcessSpecialKey(QORGLUT_KEY_UP, 0, 0, 0);
    EXPECT_EQ(Master->GetActiveNode(), a) << "up on the first item";
    Master->ProcessSpecialKey(QORGLUT_KEY_DOWN, 0, 0, 0);
    EXPECT_EQ(Master->GetActiveNode(), b) << "over the separator";
    Master->ProcessSpecialKey(QORGLUT_KEY_DOWN, 0, 0, 0);
    EXPECT_EQ(Master->GetActiveNode(), c);
    Master->ProcessSpecialKey(QORGLUT_KEY_DOWN, 0, 0, 0);
    EXPECT_EQ(Master->GetActiveNode(), c) << "down on the last item";
    Master->ProcessSpecialKey(QORGLUT_KEY_UP, 0, 0, 0);
    Master->ProcessSpecialKey(QORGLUT_KEY_UP, 0, 0, 0);
    EXPECT_EQ(Master->GetActiveNode(), a) << "over the separator and the shortcut text";
}

TEST_F(GuiWidgetsTest, AHotKeyOpensASubMenuOnlyWhileItsParentMenuIsOpen)
{
    TGui_Menu* parent = Master->AddMenu();
    TGui_Menu* sub = Master->AddMenu();
    sub->AddTextItem("Deeper", nullptr, nullptr);
    sub->ParentMenuID = parent->GetID();
    // This item has the hot key 'm' as well, but it sits in a menu that is still closed.
    TGui_MenuText* more = parent->AddTextItem("[u]M[/u]ore", nullptr, nullptr);
    more->SetPopupMenu(sub);
    // A top-level button bound to the same sub-menu, reached by the top-level search.
    TGui_Button* shortcut = Master->AddButton("Sub", 10, 10, nullptr);
    shortcut->SetPopupMenu(sub);
    shortcut->HotKey = 'm';
    Layout();
    // Searches the top-level nodes directly; 0 means that no node took the key, though the button
    // has that very hot key.
    EXPECT_EQ(Master->ProcessHotKey('m', Master->FirstChild, false), 0);
    EXPECT_FALSE(sub->Shown) << "its parent menu is closed";
    parent->Popup(nullptr, 100, 100);
    Layout();
    Master->ProcessKey('m', 0, 0, 0);
    EXPECT_TRUE(sub->Shown);
    EXPECT_TRUE(parent->Shown) << "a sub-menu keeps its parent open";
    EXPECT_EQ(more->FlashDrawn, false) << "the matched item flashes";
}

TEST_F(GuiWidgetsTest, ShiftRightClickShowsTheHintInOnDemandMode)
{
    Master->AddButton("B", 10, 10, "What the button does");
    Master->HintMode = 2;
    Layout();
    // Button 2 is the right one, and the final 1 is the Shift modifier.
    Master->ProcessMouseButton(2, 0, 15, 15, 1);
    Master->ProcessMouseButton(2, 1, 15, 15, 1);
    EXPECT_TRUE(Master->HintNode->Shown);
    // 27 is Escape. It hides the hint, so that the last check starts without one.
    Master->ProcessKey(27, 0, 0, 0);
    EXPECT_FALSE(Master->HintNode->Shown);
    Master->ProcessMouseButton(2, 0, 15, 15, 0);
    Master->ProcessMouseButton(2, 1, 15, 15, 0);
    EXPECT_FALSE(Master->HintNode->Shown) << "without Shift";
}

TEST_F(GuiWidgetsTest, AnEmptyMenuIsOnlyItsBorderAndMargins)
{
    TGui_Menu* menu = Master->AddMenu();
    // Sized directly, without being opened or laid out. The least width applies only once there
    // are items, so an empty menu stays narrower.
    menu->UpdateSize();
    EXPECT_EQ(menu->Width, 2 * (menu->MarginX + menu->BorderWidth));
    EXPECT_LT(menu->Width, int(menu->MinMenuWidth));
}

// [SECTION] Windows

TEST_F(GuiWidgetsTest, TheModalStackHandsTheActiveWindowBack)
{
    auto* a = new TGui_Window(Master.get());
    auto* b = new TGui_Window(Master.get());
    a->ShowModal();
    b->ShowModal();
    // The window shown last is the active one; hiding it makes the one below active, and an ID of
    // 0 stands for none.
    EXPECT_EQ(Master->ActiveWindowID, b->GetID());
    b->Hide();
    EXPECT_EQ(Master->ActiveWindowID, a->GetID());
    a->Hide();
    EXPECT_EQ(Master->ActiveWindowID, 0u);
    EXPECT_EQ(Master->ModalWindows.Count(), 0);

    a->ShowModal();
    // A second ShowModal() must not add a second entry, or the single Hide() below would leave the
    // window on the stack.
    a->ShowModal();
    EXPECT_EQ(Master->ModalWindows.Count(), 1) << "a window is on the stack once";
    a->Hide();
    EXPECT_EQ(Master->ModalWindows.Count(), 0);
    EXPECT_FALSE(Master->HasModalWindow());

    // Hiding a modal window that is not the active one leaves the active window.
    a->ShowModal();
    b->ShowModal();
    a->Hide();
    EXPECT_EQ(Master->ActiveWindowID, b->GetID());
    EXPECT_EQ(Master->ModalWindows.Count(), 1);

    // Deleting a shown modal window takes it off the stack and the active window.
    b->DeletePending = true;
    Layout();
    EXPECT_EQ(Master->ModalWindows.Count(), 0);
    EXPECT_EQ(Master->ActiveWindowID, 0u);
    auto* c = new TGui_Window(Master.get());
    c->ShowModal();
    // Deleted at once instead of through DeletePending, so the destructor itself has to clear the
    // stack entry and the active ID.
    delete c;
    EXPECT_EQ(Master->ModalWindows.Count(), 0);
    EXPECT_EQ(Master->ActiveWindowID, 0u);
    // One more pass over the tree, which would run into the deleted window if it were still
    // linked.
    Layout();
}

TEST_F(GuiWidgetsTest, ExecuteCentresBelowTheTitleBar)
{
    struct TCase {
        // X is (800 - 300) / 2 = 250 and Y is 10 less than (600 - 200) / 2. On the 300 x 150
        // canvas the window is taller than the canvas, and Y is held at 20 instead of going
        // negative.
        int CanvasW, CanvasH, ExpX, ExpY;
    };
    for (TCase c : {TCase{800, 600, 250, 190}, TCase{300, 150, 0, 20}}) {
        SCOPED_TRACE(std::to_string(c.CanvasW));
        Master->Reshape(c.CanvasW, c.CanvasH);
        auto* w = new TGui_Window(Master.get());
        w->SetSize(300, 200);
        w->Execute();
        EXPECT_EQ(w->X, c.ExpX);
        EXPECT_EQ(w->Y, c.ExpY);
        EXPECT_TRUE(w->Shown);
        EXPECT_TRUE(w->IsModal);
        // Takes the window off the modal stack before it is removed, so the next case starts with
        // an empty one.
        w->Hide();
        w->DeletePending = true;
        Layout();
    }
}

TEST_F(GuiWidgetsTest, DraggingTheTitleBarMovesTheWindowAndKeepsItReachable)
{
    auto* w = new TGui_Window(Master.get());
    w->SetSize(200, 100);
    w->SetPosition(100, 100);
    w->Show();
    Layout();
    TGui_Node* bar = w->TitleBar;
    int x = bar->AbsX + 30, y = bar->AbsY + 5;
    Master->ProcessMouseButton(0, 0, x, y, 0);
    Master->ProcessMouseMotion(x + 40, y);
    Master->ProcessMouseButton(0, 1, x + 40, y, 0);
    Layout();
    EXPECT_EQ(w->X, 140);
    EXPECT_EQ(w->Y, 100);
    // The drag moves the window and not the bar inside it, so the bar's own offset stays 0.
    EXPECT_EQ(bar->X, 0);

    // Up past the top edge: the title bar stops at the top.
    x = bar->AbsX + 30;
    y = bar->AbsY + 5;
    Master->ProcessMouseButton(0, 0, x, y, 0);
    Master->ProcessMouseMotion(x, y - 300);
    Master->ProcessMouseButton(0, 1, x, y - 300, 0);
    Layout();
    EXPECT_EQ(bar->AbsY, 0);

    // Left until 5 pixels remain: back to 20.
    x = bar->AbsX + 30;
    y = bar->AbsY + 5;
    Master->ProcessMouseButton(0, 0, x, y, 0);
    // With X = 140 and a width of 200 the pointer goes 335 to the left, which would leave the
    // window's right edge at 5. The pointer itself ends at a negative x, off the canvas.
    Master->ProcessMouseMotion(x - (w->X + w->Width - 5), y);
    Master->ProcessMouseButton(0, 1, x - (w->X + w->Width - 5), y, 0);
    Layout();
    // 20 - 200 = -180, so 20 pixels of the window stay within reach.
    EXPECT_EQ(w->X, 20 - w->Width);
}

TEST_F(GuiWidgetsTest, AWindowGrowsBackToItsLeastSize)
{
    auto* w = new TGui_Window(Master.get());
    // Both sides are below the least size of 100 x 50; SetSize() may take them, but the layout
    // raises them.
    w->SetSize(60, 20);
    Layout();
    EXPECT_EQ(w->Width, 100);
    EXPECT_EQ(w->Height, 50);
}

TEST_F(GuiWidgetsTest, TheCloseButtonHidesTheWindowAndSaysSo)
{
    auto* w = new TGui_Window(Master.get());
    w->SetSize(200, 100);
    w->Execute();
    Layout();
    ClickNode(w->TitleBar->CloseButton);
    EXPECT_FALSE(w->Shown);
    EXPECT_TRUE(w->ClosedByCloseButton);
    EXPECT_FALSE(Master->HasModalWindow());
    w->Show();
    // The flag tells of the last closing, so code that shows a window again must not read it as
    // news of the new showing.
    EXPECT_TRUE(w->ClosedByCloseButton) << "showing again does not clear it";
}

TEST_F(GuiWidgetsTest, ATinyCanvasAndBackLeavesWindowsReachableAndSizesNonNegative)
{
    auto* a = new TGui_Window(Master.get());
    a->SetSize(300, 200);
    a->SetPosition(500, 400);
    a->Show();
    auto* b = new TGui_Window(Master.get());
    b->SetSize(150, 80);
    // One window is plain and near the lower right corner, the other modal and centred, so both
    // ways of placing go through the resizes.
    b->Execute();
    // The normal size comes last, to check that windows squeezed by the 1 x 1 and 0 x 0 canvases
    // come back within reach.
    for (auto [w, h] : {std::pair{1, 1}, std::pair{0, 0}, std::pair{800, 600}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Master->Reshape(w, h);
        Layout();
        for (TGui_Window* win : {a, b}) {
            EXPECT_GE(win->Width, 0);
            EXPECT_GE(win->Height, 0);
            // On the tiny canvases the limits below would be negative or impossible to meet, so
            // only the sizes are checked there. At 800 x 600 at least 20 pixels of each window
            // must lie inside every edge.
            if (w >= 100) {
                EXPECT_LE(win->X, w - 20);
                EXPECT_LE(win->Y, h - 20);
                EXPECT_GE(win->X + win->Width, 20);
                EXPECT_GE(win->Y + win->Height, 20);
                EXPECT_LE(win->Width, w - 20);
            }
        }
    }
}

} // namespace
