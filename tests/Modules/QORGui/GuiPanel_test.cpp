// Collapsible panels without GL: folding and opening by the toggle, the
// scroll bars, the title's and toggle's places and the title bar.
#include "GuiFont.h"
#include "GuiMaster.h"
#include "GuiText.h"
#include "GuiWidgets.h"
#include "QOREvents.h"

#include <gtest/gtest.h>

namespace {

// Folds, opens, renames and lays out one collapsible panel inside a master of 400 by 300 and
// compares the geometry that results. Folding and the toggle's click change height and visibility
// at once, while the places of the title, toggle, title bar and content are read after
// Master.LayoutTree(). The panel hangs under the master as its parent, so one layout call on the
// master reaches it. Its title, toggle, title bar and scroll bar are parts of the panel beside its
// ordinary children.
class GuiPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QORglutWigits_SetFontToArial();
        QOREvents_Clean();
        Master.SetSize(400, 300);
        Panel = new TGui_CollapsiblePanel(&Master);
        Panel->SetPosition(10, 10);
        // Resizing does not touch OpenHeight, which keeps the height of 100 from construction
        // until the first fold records 120.
        Panel->SetSize(150, 120);
    }
    void TearDown() override { QOREvents_Clean(); }

    TGui_Master Master;
    TGui_CollapsiblePanel* Panel = nullptr;
};

TEST_F(GuiPanelTest, FoldingTwiceKeepsTheFirstOpenHeightAndTheToggleOpensIt)
{
    EXPECT_EQ(Panel->OpenHeight, 100) << "the height at construction";
    Panel->Collapse();
    EXPECT_TRUE(Panel->IsCollapsed());
    EXPECT_EQ(Panel->Height, 20);
    EXPECT_EQ(Panel->OpenHeight, 120);
    // A second fold must not record the folded height of 20 as the open one, or the panel could no
    // longer open to 120.
    Panel->Collapse();
    EXPECT_EQ(Panel->OpenHeight, 120);
    EXPECT_FALSE(Panel->CanDrawChildren());

    EXPECT_TRUE(Panel->Toggle->OnClick(2, 2));
    EXPECT_FALSE(Panel->IsCollapsed());
    EXPECT_EQ(Panel->Height, 120);
    Panel->Height = 80;   // resized while open: folds and reopens to the new size
    // The first click folds and records 80, the second opens to it.
    Panel->Toggle->OnClick(2, 2);
    Panel->Toggle->OnClick(2, 2);
    EXPECT_EQ(Panel->Height, 80);

    // A toggle without a parent panel has nothing to fold, so its click reports false.
    TGui_CollapsiblePanelToggleButton stray(nullptr);
    EXPECT_FALSE(stray.OnClick(1, 1));
}

TEST_F(GuiPanelTest, FoldingHidesTheScrollBarAndOpeningShowsIt)
{
    // At 400 pixels the content is far taller than the panel, so the scroll bar is needed while
    // the panel is open.
    TGui_Node* content = Panel->AddNode(nullptr, 50, 400);
    TGui_ScrollBar* bar = Panel->CreateVerticalScrollBar();
    Master.LayoutTree();
    EXPECT_EQ(content->AbsY, Panel->AbsY + Panel->TitleHeight) << "the content starts below the title band";
    Panel->Collapse();
    // Read before the next layout: folding itself hides the bar, and opening below shows it again
    // without a layout in between.
    EXPECT_FALSE(bar->Shown);
    int contentY = content->Y;
    Master.LayoutTree();
    EXPECT_EQ(content->Y, contentY) << "a folded panel lays out nothing";
    Panel->Toggle->OnClick(1, 1);
    EXPECT_TRUE(bar->Shown);
}

TEST_F(GuiPanelTest, TheTitleAndToggleFollowThePlacement)
{
    Panel->SetName("Options", true);
    EXPECT_STREQ(Panel->Title->GetName(), "Options");
    Master.LayoutTree();
    const int b = Panel->BorderWidth, m = Panel->MarginX;
    EXPECT_EQ(Panel->Title->X, b + m);
    EXPECT_EQ(Panel->Title->Y, b + 2);
    // The toggle is 12 pixels wide and sits at the right end of the 150 pixel panel, inset by its
    // border. Placement 2 moves it to the left end, which pushes the title 12 pixels to the right.
    EXPECT_EQ(Panel->Toggle->X, 150 - 12 - Panel->Toggle->BorderWidth);
    EXPECT_EQ(Panel->Toggle->Y, Panel->Toggle->BorderWidth);

    Panel->Toggle->Placement = 2;
    Master.LayoutTree();
    EXPECT_EQ(Panel->Title->X, b + m + 12) << "the title starts right of the toggle";
    EXPECT_EQ(Panel->Toggle->X, Panel->Toggle->BorderWidth);

    // The qualified call bypasses the panel's own SetName, so the title learns the new name only
    // when the next layout copies it.
    Panel->TGui_Node::SetName("Renamed", false);   // through the base class
    Master.LayoutTree();
    EXPECT_STREQ(Panel->Title->GetName(), "Renamed");
}

TEST_F(GuiPanelTest, OnlyOneTitleBarIsAddedAndItLiesUnderTheTitle)
{
    Panel->TitleHeight = 14;
    Panel->AddTitleBar();
    TGui_CollapsiblePanelTitleBar* bar = Panel->TitleBar;
    ASSERT_NE(bar, nullptr);
    Panel->AddTitleBar();
    EXPECT_EQ(Panel->TitleBar, bar);
    int count = 0;
    // Walks the control list because a second bar could be linked there while the TitleBar pointer
    // still names the first.
    for (TGui_Node* c = Panel->FirstControl; c; c = c->Next)
        if (dynamic_cast<TGui_CollapsiblePanelTitleBar*>(c)) ++count;
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Panel->FirstControl, bar) << "drawn first";
    Master.LayoutTree();
    EXPECT_EQ(bar->Width, 150);
    EXPECT_EQ(bar->Height, 14);
    EXPECT_EQ(Panel->ChildOriginY, 14);
    EXPECT_EQ(Panel->ScrollY, 14);
}

// The title is as wide as its text, open or closed: a closed panel's
// controls miss the layout's first pass, and a title left at a new node's
// width is drawn cut (its clip is its own rectangle).
TEST_F(GuiPanelTest, TheTitleIsAsWideAsItsTextOpenOrClosed)
{
    const char* const names[] = {"Tab", "Mirror and Symmetry", "A title much longer than a hundred pixels of text"};
    for (bool closed : {false, true}) {
        for (const char* name : names) {
            SCOPED_TRACE(std::string(name) + (closed ? ", closed" : ", open"));
            Panel->SetName(name, false);
            if (closed) Panel->Collapse();
            Master.LayoutTree();
            EXPECT_EQ(Panel->Title->Width, TGui_Node::GetStringWidth(name) + 2 * Panel->Title->MarginX);
            // The same panel serves the whole loop, so it is opened again before the next name is
            // tried.
            if (closed) Panel->Toggle->OnClick(2, 2);
        }
    }
}

} // namespace
