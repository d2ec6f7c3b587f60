// The node without GL: tree links, layout, hit testing, enabling, hints,
// events and the colour pipeline.
#include "GuiFont.h"
#include "GuiMaster.h"
#include "GuiNode.h"
#include "GuiTheme.h"
#include "GuiWidgets.h"
#include "QOREvents.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Builds small node trees by hand, runs one tree, layout, hit-test, event or colour call on them
// and compares the resulting fields with fixed numbers. No window and no drawing are involved, so
// absolute positions are either written by the test or not used. Children are allocated with new
// and join the tree through the parent passed to the constructor or through AddNode, while scroll
// bars go to a separate list of controls. The tests share three pieces of global state: the font,
// the interface brightness and the event queue. The fixture sets them before a test and puts the
// last two back afterwards.
class GuiNodeTest : public ::testing::Test {
protected:
    // The font decides the measured text widths, the brightness scales display colours, and the
    // queue is global, so an event left from elsewhere would upset the count of one that the click
    // test asserts.
    void SetUp() override
    {
        QORglutWigits_SetFontToArial();
        QORglutWigits_InterfaceBrightness = 1.0f;
        QOREvents_Clean();
    }
    void TearDown() override
    {
        QOREvents_Clean();
        QORglutWigits_InterfaceBrightness = 1.0f;
    }
};

// Follows the Next links from FirstChild, so the result is in sibling order. Controls hang on
// FirstControl and do not appear in it.
std::vector<TGui_Node*> Children(TGui_Node* n)
{
    std::vector<TGui_Node*> out;
    for (TGui_Node* c = n->FirstChild; c; c = c->Next) out.push_back(c);
    return out;
}

TEST_F(GuiNodeTest, TreeLinksKeepTheirOrderThroughUnlinkPopAndPush)
{
    TGui_Node root;
    auto* a = new TGui_Node(&root);
    auto* b = new TGui_Node(&root);
    auto* c = new TGui_Node(&root);
    EXPECT_EQ(Children(&root), (std::vector<TGui_Node*>{a, b, c}));
    // Pop moves a node to the end of its siblings and Push to the front: a,b,c becomes b,c,a and
    // then a,b,c again. The end of the list is the topmost place for hit testing.
    a->Pop();
    EXPECT_EQ(Children(&root), (std::vector<TGui_Node*>{b, c, a}));
    a->Push();
    EXPECT_EQ(Children(&root), (std::vector<TGui_Node*>{a, b, c}));
    EXPECT_EQ(a->Prev, nullptr);
    a->Unlink();   // the head hands over to its next
    EXPECT_EQ(root.FirstChild, b);
    EXPECT_EQ(b->Prev, nullptr);
    EXPECT_EQ(a->Parent, nullptr);
    // LinkNext inserts the unlinked node directly behind b, so b,c becomes b,a,c.
    b->LinkNext(a);
    EXPECT_EQ(Children(&root), (std::vector<TGui_Node*>{b, a, c}));
    // The search starts at b, and c is a later sibling of it, not a descendant. With false the
    // search reaches siblings; with true it does not.
    EXPECT_TRUE(TGui_Node::IsNodeInTree(root.FirstChild, c, false));
    EXPECT_FALSE(TGui_Node::IsNodeInTree(root.FirstChild, c, true));

    TGui_ScrollBar* bar = root.CreateVerticalScrollBar();
    EXPECT_EQ(root.FirstControl, bar);
    EXPECT_TRUE(bar->IsControl);
    root.Empty();   // controls stay
    EXPECT_EQ(root.FirstChild, nullptr);
    EXPECT_EQ(root.FirstControl, bar);
}

TEST_F(GuiNodeTest, StackedLayoutPlacesShownChildrenAndSkipsHiddenOnes)
{
    TGui_Node panel;
    panel.StackChildren = true;
    panel.AutoSize = true;
    panel.ShowName = false;
    auto* first = panel.AddNode(nullptr, 30, 20);
    auto* hidden = panel.AddNode(nullptr, 30, 50);
    auto* third = panel.AddNode(nullptr, 40, 10);
    // The hidden node keeps its height of 50 but does not advance the stacking position. It gets
    // the same Y as the node after it, 9 + 20 + 4 = 33, and the panel ends at 33 + 10 + 10 = 53.
    hidden->Hide();
    panel.UpdateSize();
    EXPECT_EQ(first->X, 5);
    EXPECT_EQ(first->Y, 9);
    EXPECT_EQ(hidden->Y, third->Y) << "a hidden child takes no room";
    EXPECT_EQ(third->Y, 9 + 20 + 4);
    EXPECT_EQ(panel.Width, 5 + 40 + 10);
    EXPECT_EQ(panel.Height, third->Y + 10 + 10);

    TGui_Node empty;
    empty.AutoSize = true;
    empty.UpdateSize();
    EXPECT_EQ(empty.Width, 10);
    EXPECT_EQ(empty.Height, 13);
}

TEST_F(GuiNodeTest, ScrollRangesGiveThumbFractionsAndClampTheValue)
{
    // Range is how far the child is taller than the panel's 100 pixels. The thumb fraction is not
    // the plain ratio of view to content: 100 of 140 would give 0.71, but 0.9 is expected.
    struct TCase {
        int Range;
        float Maximum, Fraction;
    };
    for (TCase c : {TCase{0, 0, 1.0f}, TCase{40, 40, 0.9f}, TCase{1000, 1000, 0.1f}}) {
        SCOPED_TRACE(c.Range);
        TGui_Node panel;
        panel.SetSize(200, 100);
        panel.AddNode(nullptr, 50, 100 + c.Range);
        TGui_ScrollBar* bar = panel.CreateVerticalScrollBar();
        // Starts beyond the largest maximum in the table, so the layout has to pull the value back
        // to 0, 40 or 1000.
        bar->Value = 5000;
        panel.ChildOriginY = 3;
        panel.UpdateSize();
        EXPECT_FLOAT_EQ(bar->Maximum, c.Maximum);
        EXPECT_FLOAT_EQ(bar->ThumbFraction, c.Fraction);
        EXPECT_FLOAT_EQ(bar->Value, c.Maximum);
        // Scrolling subtracts the clamped value from the child origin: with a range of 40, ScrollY
        // is 3 - 40 = -37.
        EXPECT_EQ(panel.ScrollY, 3 - int(c.Maximum));
        EXPECT_EQ(bar->X, 200 - bar->Width);
        EXPECT_EQ(bar->Height, 100);
        EXPECT_FLOAT_EQ(bar->ArrowStep, 25);
        EXPECT_FLOAT_EQ(bar->PageStep, 100) << "a page is the panel's visible height";
    }
}

// A press on a scroll bar's track turns a page: the panel's visible width
// or height, and at least a pixel when the panel has no size.
TEST_F(GuiNodeTest, AScrollBarsPageIsThePanelsVisibleExtent)
{
    struct TCase {
        int Width, Height;
        float Across, Down;
    };
    for (TCase c : {TCase{200, 100, 200, 100}, TCase{1, 1, 1, 1}, TCase{0, 0, 1, 1}}) {
        SCOPED_TRACE(c.Width);
        TGui_Node panel;
        panel.SetSize(c.Width, c.Height);
        // Larger than the panels in both directions, so the page steps are checked with content
        // that overflows. Width belongs to the horizontal bar's page and height to the vertical
        // bar's.
        panel.AddNode(nullptr, 500, 400);
        TGui_ScrollBar* v = panel.CreateVerticalScrollBar();
        TGui_ScrollBar* h = panel.CreateHorizontalScrollBar();
        panel.UpdateSize();
        EXPECT_FLOAT_EQ(h->PageStep, c.Across);
        EXPECT_FLOAT_EQ(v->PageStep, c.Down);
    }
}

TEST_F(GuiNodeTest, NoLayoutStepMakesASizeNegative)
{
    TGui_Node tiny;
    // A bar is normally placed at the panel's width minus its own, which would fall below zero on
    // a panel narrower than the bar.
    tiny.SetSize(3, 2);
    TGui_ScrollBar* v = tiny.CreateVerticalScrollBar();
    TGui_ScrollBar* h = tiny.CreateHorizontalScrollBar();
    tiny.UpdateSize();
    EXPECT_GE(v->Height, 0);
    EXPECT_GE(h->Width, 0);
    EXPECT_GE(v->X, 0);
    EXPECT_GE(h->Y, 0);
}

TEST_F(GuiNodeTest, HitTestMissesLeftAndTopEdgesAndFindsTheTopmostNode)
{
    TGui_Node root;
    auto* under = root.AddNode(nullptr, 50, 50);
    auto* over = root.AddNode(nullptr, 20, 20);
    // No layout runs here, so the absolute corners are set by hand. The first node covers 10 to 60
    // on both axes and the second 30 to 50, lying on top because it was added later.
    under->AbsX = under->AbsY = 10;
    over->AbsX = over->AbsY = 30;
    struct TCase {
        int X, Y;
        TGui_Node* Expected;
    };
    // A point must be strictly greater than the left and top edge and less than the right and
    // bottom one: 10 misses, 11 and 59 hit, 60 misses. At 30,35 the point is on the upper node's
    // left edge, so the lower node gets it.
    for (TCase c : {TCase{10, 20, nullptr}, TCase{20, 10, nullptr}, TCase{11, 11, under}, TCase{35, 35, over},
                    TCase{30, 35, under}, TCase{59, 59, under}, TCase{60, 30, nullptr}}) {
        SCOPED_TRACE(std::to_string(c.X) + "," + std::to_string(c.Y));
        // Starts as null, so a miss reads as null whether or not the call writes its result.
        TGui_Node* found = nullptr;
        TGui_Node::GetNodeFromPoint(root.FirstChild, c.X, c.Y, &found);
        EXPECT_EQ(found, c.Expected);
    }
    over->Hide();
    TGui_Node* found = nullptr;
    TGui_Node::GetNodeFromPoint(root.FirstChild, 35, 35, &found);
    EXPECT_EQ(found, under);
}

TEST_F(GuiNodeTest, EnablingAPanelEnablesEveryWidgetInIt)
{
    TGui_Node panel;
    auto* group = panel.AddNode(nullptr, 10, 10);
    auto* deep = group->AddNode(nullptr, 10, 10);
    // Disabled on its own account before the panel is, so the later Enable on the panel has to
    // reach two levels down and clear this too.
    deep->Disable();
    EXPECT_FALSE(deep->IsEnabled());
    panel.Disable();
    EXPECT_FALSE(group->IsEnabled());
    panel.Enable();
    EXPECT_TRUE(group->IsEnabled());
    EXPECT_TRUE(deep->IsEnabled());
    // The qualified call runs the base class's Disable without a node override. Only the group is
    // marked, and the child must find that by asking its ancestors.
    group->TQORThingy::Disable();
    EXPECT_FALSE(deep->IsEnabled()) << "a disabled ancestor disables the node";
}

TEST_F(GuiNodeTest, HintsAreStoredWithABoldTitleAndCut)
{
    TGui_Node parent;
    auto* child = parent.AddNode(nullptr, 10, 10);
    struct TCase {
        const char* Source;
        const char* Stored;
    };
    // The text before the first newline becomes a bold title, and one blank line directly after it
    // is dropped. Later blank lines stay, a title already in bold is not wrapped twice, and text
    // without a newline is left plain.
    const TCase cases[] = {
        {"One line", "One line"},
        {"Title\n\nBody", "[b]Title[/b]\nBody"},
        {"Title\nBody\n\nMore", "[b]Title[/b]\nBody\n\nMore"},
        {"[b]Bold[/b]\nBody", "[b]Bold[/b]\nBody"},
        {"Title\n", "[b]Title[/b]\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Source);
        parent.SetHint("%s", c.Source);
        EXPECT_STREQ(parent.GetHint(), c.Stored);
    }
    parent.SetHint("%s", "");
    EXPECT_STREQ(parent.GetHint(), "");

    std::string huge(20000, 'h');
    parent.SetHint("%s", huge.c_str());
    EXPECT_EQ(std::string(parent.GetHint()), huge.substr(0, 9999));

    parent.SetHint("%s", "parent's");
    // The flag works in both directions: reading returns the parent's hint, and writing to the
    // child is dropped.
    child->HintFromParent = true;
    child->SetHint("%s", "own");
    EXPECT_STREQ(child->GetHint(), "parent's");
    child->HintFromParent = false;
    EXPECT_STREQ(child->GetHint(), "") << "the hint set while it followed its parent was ignored";
}

TEST_F(GuiNodeTest, NamesAreLiteralAndMeasuredWithTheirMargins)
{
    TGui_Node n;
    n.SetName("100%s [b]ok[/b]", false);
    EXPECT_STREQ(n.GetName(), "100%s [b]ok[/b]");
    EXPECT_EQ(n.NameWidth, QORGui_MeasureText("100%s [b]ok[/b]") + 8);
}

bool Record(TQOREvent*) { return true; }

TEST_F(GuiNodeTest, ClicksQueueCopiesOfTheTemplateWithPositions)
{
    TGui_Node n;
    n.AbsX = 100;
    n.AbsY = 200;
    // A click without a template event returns false but still marks the node as clicked.
    EXPECT_FALSE(n.OnClick(1, 2)) << "nothing to queue";
    EXPECT_TRUE(n.Clicked);
    n.ClickEvent = new TQOREvent(Record, 0, 77);
    EXPECT_TRUE(n.OnClick(3, 4));
    ASSERT_EQ(QOREvents_GetEventCount(), 1);
    // A popped event belongs to the caller, hence the unique_ptr. It is a separate object from the
    // template, which stays on the node for the next click.
    std::unique_ptr<TQOREvent> e(QOREvents_PopEvent());
    EXPECT_NE(e.get(), n.ClickEvent);
    EXPECT_EQ(e->GetCommand(), 77);
    EXPECT_EQ(e->x, 3);
    EXPECT_EQ(e->y, 4);
    EXPECT_EQ(e->xAbs, 103);
    EXPECT_EQ(e->yAbs, 204);
    EXPECT_EQ(e->dispatcherID, n.GetID());

    // A caption target takes the clicked node's name.
    TGui_Node target;
    n.CaptionTarget = &target;
    n.SetName("Chosen", false);
    n.OnClick(0, 0);
    EXPECT_STREQ(target.GetName(), "Chosen");
    QOREvents_Clean();
}

TEST_F(GuiNodeTest, DragStringsAreCopiedWithinTheBuffer)
{
    TGui_Node n;
    std::snprintf(n.DragDropString, sizeof n.DragDropString, "%s", "Layer 12");
    // The filler shows whether anything was written. Size 0 must leave it alone; size 6 leaves
    // room for five characters and the terminator, so "Layer 12" becomes "Layer".
    char buffer[6] = "xxxxx";
    EXPECT_FALSE(n.DragDropGetSendString(buffer, 0));
    EXPECT_STREQ(buffer, "xxxxx");
    EXPECT_TRUE(n.DragDropGetSendString(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "Layer");
}

TEST_F(GuiNodeTest, ColoursFollowBrightnessAndDarkenBehindAModalWindow)
{
    const float in[3] = {1.0f, 0.8f, 0.4f};
    float out[3];
    TGui_Node loose;
    struct TCase {
        float Brightness;
        bool Highlight;
        float Factor;
    };
    // Without highlight the factor is 0.75 + 0.25 * brightness, so 0.5 gives 0.875. Highlighting
    // at brightness 0 halves the darkening, from 0.75 to 0.875.
    for (TCase c : {TCase{0, false, 0.75f}, TCase{0, true, 0.875f}, TCase{1, false, 1.0f}, TCase{0.5f, false, 0.875f}}) {
        QORglutWigits_InterfaceBrightness = c.Brightness;
        loose.GetDisplayColor(out, in, c.Highlight);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(out[i], in[i] * c.Factor) << c.Brightness;
    }
    // Back to a factor of 1, so that the values below show the modal darkening alone; the first
    // input channel is 1.0 and therefore comes out as the factor itself.
    QORglutWigits_InterfaceBrightness = 1.0f;

    TGui_Master master;
    auto* panel = master.AddNode(nullptr, 10, 10);
    auto* menu = new TGui_Menu(&master);
    // Set on the menu but checked on its item, so the exemption has to be found through the
    // ancestors.
    menu->ModalExempt = true;
    auto* menuItem = menu->AddNode(nullptr, 10, 10);
    auto* dialog = new TGui_Window(&master);
    auto* field = dialog->AddNode(nullptr, 10, 10);
    dialog->IsModal = true;
    master.SetActiveWindow(dialog);
    panel->GetDisplayColor(out, in, false);
    EXPECT_FLOAT_EQ(out[0], 0.7f);
    field->GetDisplayColor(out, in, false);
    EXPECT_FLOAT_EQ(out[0], 1.0f) << "the active window itself is not darkened";
    menuItem->GetDisplayColor(out, in, false);
    EXPECT_FLOAT_EQ(out[0], 1.0f) << "nodes under a modal-exempt menu are never darkened";
    panel->DimWithWindows = false;
    panel->GetDisplayColor(out, in, false);
    EXPECT_FLOAT_EQ(out[0], 1.0f);

    // A window that is gone darkens nothing.
    dialog->Unlink();
    delete dialog;
    // Dimming must be on again here; otherwise the undarkened result would come from the flag and
    // say nothing about the deleted window.
    panel->DimWithWindows = true;
    panel->GetDisplayColor(out, in, false);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
}

} // namespace
