// Drop-down boxes without GL: no menu before a master, filling, opening at
// least as wide as the box, choosing an entry, emptying, narrow layout and the
// menu's end with the box.
#include "GuiFont.h"
#include "GuiMaster.h"
#include "GuiText.h"
#include "GuiWidgets.h"
#include "QOREvents.h"

#include <gtest/gtest.h>

namespace {

// The fixture gives each test a new 400 x 300 master and an empty event queue, which is global and
// therefore cleared on both sides. Clicks go straight to a node's OnClick() without passing
// through the master's mouse handling, and LayoutTree() is called where positions, sizes or
// pending deletions must take effect. A box's menu is a child of the master and not of the box, so
// the tests follow the lifetimes of both.
class GuiDropDownTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QORglutWigits_SetFontToArial();
        QOREvents_Clean();
        Master.SetSize(400, 300);
    }
    void TearDown() override { QOREvents_Clean(); }

    TGui_Master Master;
};

TEST_F(GuiDropDownTest, ABoxMadeBeforeItsMasterHoldsNoEntriesAndOpensNothing)
{
    // This parent has no master above it, so there is nowhere to put a menu and MenuID stays 0.
    TGui_Node loose;
    auto* box = new TGui_DropDownBox(&loose);
    EXPECT_EQ(box->MenuID, 0u);
    EXPECT_EQ(box->GetMenu(), nullptr);
    EXPECT_EQ(box->AddItem("One", new TQOREvent(1), nullptr), nullptr);
    // The arrow reports the click as used even though there is no menu to open.
    EXPECT_TRUE(box->Arrow->OnClick(2, 2));
    box->EmptyMenu();
    TGui_DropDownBoxButton stray(nullptr);
    EXPECT_FALSE(stray.OnClick(1, 1)) << "an arrow outside a drop-down box does nothing";
}

TEST_F(GuiDropDownTest, ChoosingAnEntryShowsItsNameAndQueuesItsEvent)
{
    auto* box = new TGui_DropDownBox(&Master);
    box->SetName("Mode", false);
    box->SetPosition(20, 30);
    box->Width = 200;
    box->BoxWidth = 120;
    ASSERT_NE(box->GetMenu(), nullptr);
    EXPECT_EQ(box->GetMenu()->Parent, &Master);
    TGui_Node* first = box->AddItem("A", new TQOREvent(41), "the first");
    TGui_Node* second = box->AddItem("Second", new TQOREvent(42), nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetHint(), "the first");
    Master.LayoutTree();
    EXPECT_STREQ(box->Caption->GetName(), "Mode");
    // The width of 200 is shared out from the right: the arrow takes 16 and starts at 184, the box
    // takes 120 and starts at 64, and the caption gets the remaining 64.
    EXPECT_EQ(box->Box->X, 200 - 120 - 16);
    EXPECT_EQ(box->Arrow->X, 200 - 16);
    EXPECT_EQ(box->Caption->Width, 200 - 120 - 16);

    TGui_Menu* menu = box->GetMenu();
    EXPECT_FALSE(menu->Shown);
    EXPECT_TRUE(box->Arrow->OnClick(3, 3));
    // The opened menu gets its final place and width in a layout pass, so both are checked after
    // one.
    Master.LayoutTree();
    EXPECT_TRUE(menu->Shown);
    EXPECT_GE(menu->Width, box->Box->Width) << "the list is at least as wide as the box";
    EXPECT_EQ(menu->Y, box->Box->AbsY + box->Box->Height);

    EXPECT_TRUE(second->OnClick(4, 4));
    EXPECT_FALSE(menu->Shown);
    EXPECT_STREQ(box->Box->GetName(), "Second");
    // The event is looked at below, so an empty queue has to end the test here. Its dispatcher is
    // the chosen entry and not the box.
    ASSERT_EQ(QOREvents_GetEventCount(), 1);
    EXPECT_EQ(QOREvents_PeekEvent(0)->GetCommand(), 42);
    EXPECT_EQ(QOREvents_PeekEvent(0)->dispatcherID, second->GetID());

    box->EmptyMenu();
    // The entries are gone at once, without a layout pass, while the menu itself remains.
    EXPECT_EQ(menu->GetChildCount(), 0);
    EXPECT_STREQ(box->Box->GetName(), "Second") << "the shown choice stays until the owner sets another";
}

TEST_F(GuiDropDownTest, ANarrowBoxStartsAtZeroAndItsMenuGoesWithIt)
{
    auto* box = new TGui_DropDownBox(&Master);
    box->Width = 40;
    Master.LayoutTree();
    // The box and its arrow do not fit into 40 pixels. The box's start is held at 0, but the
    // caption's width is allowed to go negative.
    EXPECT_EQ(box->Box->X, 0);
    EXPECT_LT(box->Caption->Width, 0);
    // The ID is saved now because the box can't be asked once it has been deleted.
    uint32_t menuID = box->MenuID;
    box->DeletePending = true;
    // Deletion waits for a layout pass. The menu hangs on the master, so it is given a second pass
    // after the one that handles the box.
    Master.LayoutTree();
    Master.LayoutTree();
    EXPECT_EQ(__GetThingyFromID(menuID), nullptr);
}

TEST_F(GuiDropDownTest, AMenuDeletedElsewhereLeavesAnEmptyBox)
{
    auto* box = new TGui_DropDownBox(&Master);
    box->GetMenu()->DeletePending = true;
    Master.LayoutTree();
    // The box now behaves like one that never had a menu: entries are refused and the arrow opens
    // nothing.
    EXPECT_EQ(box->GetMenu(), nullptr);
    EXPECT_EQ(box->AddItem("x", new TQOREvent(1), nullptr), nullptr);
    EXPECT_TRUE(box->Arrow->OnClick(1, 1));
}

} // namespace

// Owners describe the box; the arrow beside it opens the same list and shows
// the same hint unless it was given one of its own.
TEST_F(GuiDropDownTest, TheArrowShowsTheBoxsHintUnlessItHasItsOwn)
{
    auto* box = new TGui_DropDownBox(&Master);
    EXPECT_STREQ(box->Arrow->GetHint(), "") << "nothing to show yet";
    box->Box->SetHint("%s", "Orientation - Front");
    // No layout runs in between, so the arrow looks up the box's hint at the moment it is asked.
    EXPECT_STREQ(box->Arrow->GetHint(), "Orientation - Front");
    box->Arrow->SetHint("%s", "Tool Selection Box");
    EXPECT_STREQ(box->Arrow->GetHint(), "Tool Selection Box");
    TGui_DropDownBoxButton stray(nullptr);
    EXPECT_STREQ(stray.GetHint(), "") << "an arrow outside a drop-down box has only its own";
}
