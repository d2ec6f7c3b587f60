// Gauges, sliders and scroll bars without GL: positions and snapping, the
// response curve, orientation and degenerate sizes, the change bracket of an
// interactive change, the drop-down button and strip, live variables, the
// shown value, the scroll bar's thumb, arrows and pages, and the gauge's own
// edit field.
#include "GuiTestEvents.h"
#include "GuiFont.h"
#include "GuiMaster.h"
#include "GuiText.h"
#include "GuiWidgets.h"
#include "KsnTestSupport.h"
#include "OS.h"
#include "QOREvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Drives gauges, their drop-down strips, sliders and scroll bars by calling their mouse, key and
// layout methods directly, with no drawing. The fixture gives its gauge three numbered events, and
// the tests drain the global event queue to check which were sent and in what order. Since input
// does not pass through the master, tests set the master state a widget consults, such as
// LastButton or MouseDownNodeID, by hand. Positions, live variables and the closing of strips are
// brought up to date by LayoutTree, so a pass must come between a change and the check that
// depends on it.
constexpr int ChangeStart = 101, Change = 102, ChangeEnd = 103;

float FloatVariable = 0.0f;
int IntVariable = 0;
// Joins a gauge to FloatVariable in both directions: operation mode 1 stores the event's first
// float parameter, and other modes fill that parameter from the variable.
bool FloatVariableCB(TQOREvent* e)
{
    if (e->operationMode == 1)
        FloatVariable = e->floatParameters[0];
    else
        e->floatParameters[0] = FloatVariable;
    return true;
}
// The same exchange for IntVariable, carried in the integer parameters.
bool IntVariableCB(TQOREvent* e)
{
    if (e->operationMode == 1)
        IntVariable = e->intParameters[0];
    else
        e->intParameters[0] = IntVariable;
    return true;
}

class GuiGaugeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QORglutWigits_SetFontToArial();
        // The event queue is global, so anything left by an earlier test would show up in this
        // one's drained list.
        QOREvents_Clean();
        Master.SetSize(400, 300);
        // Created as a child of Master and not deleted here; the fixture only keeps a pointer to
        // it.
        Gauge = new TGui_Gauge(&Master);
        Gauge->SetPosition(10, 10);
        Gauge->ChangeStartEvent = new TQOREvent(ChangeStart);
        Gauge->ChangeEvent = new TQOREvent(Change);
        Gauge->ChangeEndEvent = new TQOREvent(ChangeEnd);
    }
    void TearDown() override { QOREvents_Clean(); }

    TGui_Master Master;
    TGui_Gauge* Gauge = nullptr;
};

TEST_F(GuiGaugeTest, SnappingRoundsToTenthsOrWholesAndStaysWithinTheLimits)
{
    struct TCase {
        float Min, Max, Percent;
        bool Snap;
        float Expected;
    };
    // The raw value is Min + (Max - Min) * Percent. Snapping rounds it to a whole number when it
    // is above 1 and to a tenth otherwise: -1 + 2 * 0.37 = -0.26 becomes -0.3, while 2.5 in 0..10
    // becomes 3. Clamping comes after the rounding.
    const TCase cases[] = {
        {0, 1, 0.37f, true, 0.4f},    {0, 100, 0.37f, true, 37.0f}, {-1, 1, 0.37f, true, -0.3f},
        {0, 2.5f, 1.0f, true, 2.5f},  // 3 after rounding, clamped back to the maximum
        {0, 1, 0.37f, false, 0.37f},  {0, 1, 1.5f, false, 1.0f},    {0, 1, -0.5f, false, 0.0f},
        {0, 10, 0.25f, true, 3.0f},   // 2.5 rounds half away from zero
        {-1, 0, 0.25f, true, -0.8f},  // -7.5 tenths likewise
        {-10, 0, 0.75f, true, -2.5f}, // values of 1 or less keep their tenths
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Min) + ".." + std::to_string(c.Max) + " at " + std::to_string(c.Percent));
        Gauge->Minimum = c.Min;
        Gauge->Maximum = c.Max;
        Gauge->SetPercent(c.Percent, c.Snap);
        EXPECT_NEAR(Gauge->Value, c.Expected, 1e-6);
    }
    // With the upper limit off, 150 % of the range 0..1 stays at 1.5.
    Gauge->MaxEnabled = false;
    Gauge->Minimum = 0;
    Gauge->Maximum = 1;
    Gauge->SetPercent(1.5f, false);
    EXPECT_FLOAT_EQ(Gauge->Value, 1.5f) << "a disabled limit does not clamp";
}

TEST_F(GuiGaugeTest, TheQuadraticCurveSquaresThePressAndTheBarShowsTheRoot)
{
    Gauge->ResponseCurve = 1;
    // The arguments are button, state (0 press, 1 release), x and y, relative to the widget. Here
    // x = 50 is half the width, and 0.5 squared gives 0.25; the displayed position takes the root
    // again, so the bar ends under the mouse.
    Gauge->OnMouse(0, 0, 50, 8);
    EXPECT_FLOAT_EQ(Gauge->Value, 0.25f);
    EXPECT_FLOAT_EQ(Gauge->GetDisplayedPosition(), 0.5f);
}

TEST_F(GuiGaugeTest, PressesMapByOrientationAndDegenerateSizesMapToZero)
{
    struct TCase {
        int Orientation, W, H, X, Y;
        float Min, Max, Expected;
    };
    // A vertical gauge counts from the bottom, so y = 75 of 100 gives 1 - 0.75 = 0.25.
    const TCase cases[] = {
        {0, 100, 16, 0, 8, 0, 1, 0.0f},    {0, 100, 16, 100, 8, 0, 1, 1.0f},
        {1, 16, 100, 8, 0, 0, 1, 1.0f},    // the top edge is 100 %
        {1, 16, 100, 8, 100, 0, 1, 0.0f},  // the bottom edge 0 %
        {1, 16, 100, 8, 75, 0, 1, 0.25f},
        {0, 0, 16, 5, 8, 0, 1, 0.0f},      // no width: nothing divides by it
        {1, 16, 0, 8, 5, 0, 1, 0.0f},      // no height
        {0, 100, 16, 70, 8, 3, 3, 3.0f},   // an empty range maps to the minimum
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Orientation) + " " + std::to_string(c.W) + "x" + std::to_string(c.H));
        Gauge->Orientation = c.Orientation;
        Gauge->SetSize(c.W, c.H);
        Gauge->Minimum = c.Min;
        Gauge->Maximum = c.Max;
        // Starting from 0.5 makes sure that an expected 0 comes from the press and not from the
        // value already there.
        Gauge->Value = 0.5f;
        Gauge->OnMouse(0, 0, c.X, c.Y);
        EXPECT_FALSE(std::isnan(Gauge->Value));
        EXPECT_NEAR(Gauge->Value, c.Expected, 1e-6);
        // Ends the press before the next case changes the orientation and size.
        Gauge->OnMouse(0, 1, c.X, c.Y);
    }
    Gauge->Minimum = Gauge->Maximum = 3;
    EXPECT_FLOAT_EQ(Gauge->GetDisplayedPosition(), 0.0f) << "no bar for an empty range";
}

TEST_F(GuiGaugeTest, ArrowKeysStepTheShownPositionWithinTheEnds)
{
    struct TCase {
        float Start;
        int Key;
        float Expected;
    };
    // Key 316 steps up and 314 steps down by 0.05 of the range: 0.5 becomes 0.55, while 0.98 would
    // reach 1.03 and stops at 1. Key 315 is refused below, which leaves it for other handlers.
    for (TCase c : {TCase{0.98f, 316, 1.0f}, TCase{0.02f, 314, 0.0f}, TCase{0.5f, 316, 0.55f}}) {
        SCOPED_TRACE(c.Start);
        Gauge->Value = c.Start;
        EXPECT_TRUE(Gauge->OnSpecialKeyPress(c.Key));
        EXPECT_NEAR(Gauge->Value, c.Expected, 1e-6);
    }
    EXPECT_FALSE(Gauge->OnSpecialKeyPress(315));
    TGui_Slider slider(nullptr);
    EXPECT_FALSE(slider.OnSpecialKeyPress(316)) << "sliders leave the arrows alone";
}

TEST_F(GuiGaugeTest, ThePressDragAndReleaseBracketTheChanges)
{
    // Motion carries no button of its own; the gauge looks at the master's last button to decide
    // whether this is a drag.
    Master.LastButton = 0;
    Gauge->OnMouse(0, 0, 20, 8);
    Gauge->OnMotion(40, 8);
    Gauge->OnMotion(60, 8);
    Gauge->OnMouse(0, 1, 60, 8);
    std::vector<int> got = DrainCommands();
    // The start, one change for the press, one for each of the two motions, and the end. It must
    // be an assertion because front() and back() need a non-empty list.
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got.front(), ChangeStart) << "the press's own value change lies inside the bracket";
    EXPECT_EQ(got.back(), ChangeEnd);
    EXPECT_EQ(std::count(got.begin(), got.end(), ChangeStart), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), ChangeEnd), 1);
    EXPECT_GE(std::count(got.begin(), got.end(), Change), 3) << "changes while dragging";
    EXPECT_FLOAT_EQ(Gauge->Value, 0.6f);

    Master.LastButton = 2;   // dragging with another button moves nothing
    Gauge->OnMotion(10, 8);
    EXPECT_FLOAT_EQ(Gauge->Value, 0.6f);
}

TEST_F(GuiGaugeTest, TheDropDownButtonOpensTheStripAndItsDragSendsOneChangeStart)
{
    TGui_GaugeDropDown* strip = Gauge->GetDropDown();
    ASSERT_NE(strip, nullptr);
    // The strip hangs from the master, not from the gauge, so its X and Y below compare with the
    // gauge's absolute place.
    EXPECT_EQ(strip->Parent, &Master);
    EXPECT_FALSE(strip->Shown);
    Master.LayoutTree();
    TGui_GaugeHideEditButton* button = Gauge->DropDownButton;
    // The button is a square as high as the gauge, flush with its right end.
    EXPECT_EQ(button->X, Gauge->Width - Gauge->Height);
    EXPECT_EQ(button->Width, Gauge->Height);

    // Coordinates are relative to the button, so negative x values in the motions below lie to its
    // left, over the gauge or the strip.
    button->OnMouse(0, 0, 3, 3);
    EXPECT_TRUE(strip->Shown);
    Master.LayoutTree();
    EXPECT_EQ(strip->X, Gauge->AbsX);
    EXPECT_EQ(strip->Y, Gauge->AbsY + Gauge->Height);
    EXPECT_EQ(strip->Width, Gauge->Width);

    button->OnMotion(-20, 3);   // still over the gauge: no change yet
    EXPECT_EQ(QOREvents_GetEventCount(), 0);
    // Moves the mouse onto the strip as far as the widgets can tell. The motions from here on set
    // the value, whereas the one before it queued nothing.
    Master.MouseOverNodeID = strip->GetID();
    // Three motions belong to one drag, so the start is sent with the first and not repeated.
    for (int x : {-40, -60, -200}) button->OnMotion(x, 20);
    std::vector<int> got = DrainCommands();
    EXPECT_EQ(std::count(got.begin(), got.end(), ChangeStart), 1);
    EXPECT_EQ(got.front(), ChangeStart);
    EXPECT_FLOAT_EQ(Gauge->Value, 0.0f) << "dragged past the left end";
    button->OnMotion(-40, 20);
    // Turns the button-relative x into a fraction of the gauge's width and rounds it to tenths, as
    // the range is 0..1. With the button 84 from the gauge's left edge and a width of 100, (84 -
    // 40) / 100 = 0.44 becomes 0.4.
    float expected = std::round(float(button->AbsX - 40 - Gauge->AbsX) / float(Gauge->Width) * 10.0f) / 10.0f;
    EXPECT_FLOAT_EQ(Gauge->Value, expected) << "the strip snaps";
    // Discards the changes so far, so that the exact comparison below sees just what the release
    // sends.
    DrainCommands();

    button->OnMouse(0, 1, -40, 20);
    EXPECT_FALSE(strip->Shown);
    EXPECT_EQ(DrainCommands(), std::vector<int>{ChangeEnd});

    // A press and release without a drag toggles the strip only.
    button->OnMouse(0, 0, 3, 3);
    button->OnMouse(0, 1, 3, 3);
    EXPECT_TRUE(strip->Shown);
    EXPECT_TRUE(DrainCommands().empty());
    // With the strip open, the press itself closes it, before any release.
    button->OnMouse(0, 0, 3, 3);
    EXPECT_FALSE(strip->Shown);
}

TEST_F(GuiGaugeTest, TheStripSetsTheValueBracketsItsChangeAndClosesOnAPressElsewhere)
{
    TGui_GaugeDropDown* strip = Gauge->GetDropDown();
    strip->Show();
    Master.LayoutTree();
    strip->OnMouse(0, 0, 37, 5);
    Master.LastButton = 0;
    // x = 81 of a width of 100 is 0.81, which the strip snaps to 0.8.
    strip->OnMotion(81, 5);
    strip->OnMouse(0, 1, 81, 5);
    EXPECT_FLOAT_EQ(Gauge->Value, 0.8f);
    std::vector<int> got = DrainCommands();
    EXPECT_EQ(got.front(), ChangeStart);
    EXPECT_EQ(std::count(got.begin(), got.end(), ChangeStart), 1);
    EXPECT_EQ(got.back(), ChangeEnd) << "the strip's change is closed by its release";

    // The layout pass compares the pressed node with the gauge. The edit field is a child of the
    // gauge, so it counts as inside, while the "other" node below does not.
    Master.MouseDownNodeID = Gauge->EditField->GetID();
    Master.LayoutTree();
    EXPECT_TRUE(strip->Shown) << "a press inside the gauge keeps it";
    TGui_Node* other = Master.AddNode("other", 10, 10);
    Master.MouseDownNodeID = other->GetID();
    Master.LayoutTree();
    EXPECT_FALSE(strip->Shown);

    strip->Show();
    Gauge->Hide();
    Master.LayoutTree();
    EXPECT_FALSE(strip->Shown) << "hidden with its gauge";

    // The ID is copied first because the strip is gone after the passes below and its pointer must
    // not be used again. Looking up the ID is the way to see that it went.
    uint32_t stripID = strip->GetID();
    Gauge->DeletePending = true;
    Master.LayoutTree();
    Master.LayoutTree();
    EXPECT_EQ(__GetThingyFromID(stripID), nullptr) << "the strip goes with its gauge";
}

// A strip left open on a gauge in a scrolled list: it closes once the list
// scrolls the gauge wholly out of view (it followed the gauge over the
// widgets above the list), and stays while any of the gauge shows.
TEST_F(GuiGaugeTest, TheStripClosesWhenItsGaugeIsScrolledOutOfItsList)
{
    TGui_Node* list = Master.AddNode("list", 200, 100);
    // Fixed sizes keep the geometry exact: a 100 high list with a 16 high row at its top.
    list->AutoSize = false;
    list->SetPosition(0, 100);
    TGui_Node* row = list->AddNode("row", 180, 16);
    row->AutoSize = false;
    row->SetPosition(0, 0);
    auto* gauge = new TGui_Gauge(row);
    gauge->SetPosition(130, 0);
    TGui_GaugeDropDown* strip = gauge->GetDropDown();
    ASSERT_NE(strip, nullptr);
    strip->Show();
    // The gauge places its strip from the absolute place of the pass before.
    Master.LayoutTree();
    Master.LayoutTree();
    ASSERT_TRUE(strip->Shown);
    ASSERT_EQ(strip->Y, gauge->AbsY + gauge->Height);

    struct TCase {
        int scrollY;
        bool shown;
    };
    // The row is 16 high, so a scroll of -15 leaves one line of it in view and -16 leaves none.
    // These two cases mark the exact boundary.
    for (const TCase c : {TCase{-8, true}, TCase{-15, true}, TCase{-16, false}, TCase{-40, false}}) {
        // Opens the strip again, since the previous case may have closed it.
        strip->Show();
        list->ScrollY = c.scrollY;
        Master.LayoutTree();
        Master.LayoutTree();
        EXPECT_EQ(strip->Shown, c.shown) << "scrolled by " << c.scrollY << ", gauge at " << gauge->AbsY;
    }
}

TEST_F(GuiGaugeTest, AGaugeBuiltBeforeItsMasterHasNoStrip)
{
    // A node with no master above it. The gauge finds nowhere to hang a strip, so its ID stays 0
    // and GetDropDown returns null.
    TGui_Node loose;
    auto* gauge = new TGui_Gauge(&loose);
    EXPECT_EQ(gauge->DropDownID, 0u);
    EXPECT_EQ(gauge->GetDropDown(), nullptr);
    // A full press, drag and release on the button must cope with the null strip and leave the
    // value alone.
    gauge->DropDownButton->OnMouse(0, 0, 2, 2);
    gauge->DropDownButton->OnMotion(-30, 2);
    gauge->DropDownButton->OnMouse(0, 1, -30, 2);
    EXPECT_FLOAT_EQ(gauge->Value, 0.0f);
}

TEST_F(GuiGaugeTest, LiveVariablesAreWrittenOnChangesAndReadBackAtLayout)
{
    Gauge->Maximum = 10;
    Gauge->FloatVariableEvent = new TQOREvent(&FloatVariableCB, 0, 1);
    // The variable is written during the call, with no layout pass needed.
    Gauge->SetValue(4.5f, true);
    EXPECT_FLOAT_EQ(FloatVariable, 4.5f);
    // In the other direction the variable is the source: the next layout copies it into both the
    // gauge and its edit field.
    FloatVariable = 7.25f;
    Master.LayoutTree();
    EXPECT_FLOAT_EQ(Gauge->Value, 7.25f);
    EXPECT_FLOAT_EQ(Gauge->EditField->FloatValue, 7.25f);
    FloatVariable = std::nanf("");
    Master.LayoutTree();
    EXPECT_FLOAT_EQ(Gauge->Value, 7.25f) << "a NaN from the variable is ignored";
    // A NaN handed to SetValue is dropped just as one read from the variable is, so Value stays a
    // number whichever way it comes in.
    Gauge->SetValue(std::nanf(""), true);
    EXPECT_FLOAT_EQ(Gauge->Value, 7.25f);

    // The integer variable wins, and carries the value rounded half away from zero.
    Gauge->IntVariableEvent = new TQOREvent(&IntVariableCB, 0, 1);
    // 2.5 reaches the variable as 3. After the next layout the gauge holds what the integer says,
    // here 6, although the float event is still attached.
    Gauge->SetValue(2.5f, true);
    EXPECT_EQ(IntVariable, 3);
    IntVariable = 6;
    Master.LayoutTree();
    EXPECT_FLOAT_EQ(Gauge->Value, 6.0f);

    // While the user types into the field, the variable does not overwrite it.
    Master.SetActiveNode(Gauge->EditField);
    IntVariable = 9;
    Master.LayoutTree();
    EXPECT_FLOAT_EQ(Gauge->Value, 6.0f);
}

TEST_F(GuiGaugeTest, TheShownValueIsRoundedHalfAwayFromZero)
{
    struct TCase {
        int Decimals;
        float Value;
        const char* Name;
    };
    // The halves are the telling cases: rounding ties to even would give "0" for 0.5 and "-2" for
    // -2.5, where "1" and "-3" are wanted.
    const TCase cases[] = {{4, 0.5f, "0.5000"}, {0, 2.6f, "3"}, {0, 0.5f, "1"}, {0, -2.5f, "-3"}, {2, 1.0f, "1.00"}};
    Gauge->ShowValueAsName = true;
    // The range is widened so that -2.5 and 2.6 lie within the limits.
    Gauge->Minimum = -10;
    Gauge->Maximum = 10;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Gauge->Decimals = c.Decimals;
        Gauge->Value = c.Value;
        // The name is rebuilt from Value during layout, so it has to run before GetName.
        Master.LayoutTree();
        EXPECT_STREQ(Gauge->GetName(), c.Name);
    }
}

TEST_F(GuiGaugeTest, TheGaugesFieldCommitsTheTypedValueAndEndsTheChange)
{
    Gauge->Maximum = 10;
    TGui_GaugeEditField* field = Gauge->EditField;
    EXPECT_EQ(field->Parent, Gauge);
    EXPECT_EQ(field->ValueType, 1);
    // Activating the field begins the edit, and SetActiveNode(nullptr) below commits it.
    Master.SetActiveNode(field);
    field->SetText("");
    for (char c : std::string("12")) field->OnKeyPress(static_cast<unsigned char>(c));
    // While typing, the field holds the raw 12; the gauge's limit of 10 is applied at the commit,
    // and the result is written back into the field.
    EXPECT_FLOAT_EQ(field->FloatValue, 12.0f) << "the field's own limits are wide";
    Master.SetActiveNode(nullptr);
    EXPECT_FLOAT_EQ(Gauge->Value, 10.0f) << "the gauge clamps to its range";
    EXPECT_STREQ(field->GetText(), "10") << "and the field shows what it took, not the 12 typed";
    std::vector<int> got = DrainCommands();
    EXPECT_EQ(std::count(got.begin(), got.end(), ChangeEnd), 1);

    // An emptied field leaves the gauge's number, and shows it again.
    Master.SetActiveNode(field);
    field->SelectAllText();
    // With the whole text selected, one key empties the field. Leaving it then commits no number,
    // and the text returns to the gauge's 10.
    field->OnKeyPress(127);   // Delete
    EXPECT_STREQ(field->GetText(), "");
    Master.SetActiveNode(nullptr);
    EXPECT_FLOAT_EQ(Gauge->Value, 10.0f);
    EXPECT_STREQ(field->GetText(), "10");
}

// A paste commits, and clears the edit that leaving the field would have
// handed over: the gauge takes the pasted number at once, once. It kept its
// old value, and the field showed the pasted one until the next layout.
TEST_F(GuiGaugeTest, ANumberPastedIntoTheGaugesFieldReachesTheGaugeOnce)
{
    TScriptedProvider provider;
    // The provider is a local object registered with the global OS, so it has to be taken out
    // again before the test returns.
    OS.SetDialogProvider(&provider);
    Gauge->Maximum = 10;
    Gauge->SetValue(1.0f, false);
    TGui_GaugeEditField* field = Gauge->EditField;
    Master.SetActiveNode(field);
    field->SelectAllText();
    provider.Clipboard = "2.5";
    // Modifier value 2 turns the "v" into a paste. It is reset afterwards so that later keys are
    // plain ones.
    Master.Modifiers = 2;
    EXPECT_TRUE(field->OnKeyPress('v'));
    Master.Modifiers = 0;
    // Checked while the field is still active, to show that the paste itself commits, not the loss
    // of focus.
    EXPECT_FLOAT_EQ(Gauge->Value, 2.5f);
    // Leaving and laying out must neither change the value nor send a second ChangeEnd.
    Master.SetActiveNode(nullptr);
    Master.LayoutTree();
    EXPECT_FLOAT_EQ(Gauge->Value, 2.5f);
    EXPECT_STREQ(field->GetText(), "2.5");
    std::vector<int> got = DrainCommands();
    EXPECT_EQ(std::count(got.begin(), got.end(), ChangeEnd), 1) << "leaving after the paste commits nothing more";

    // A paste the clipboard refuses changes nothing.
    provider.ClipboardOpens = false;
    Master.SetActiveNode(field);
    Master.Modifiers = 2;
    EXPECT_FALSE(field->OnKeyPress('v'));
    Master.Modifiers = 0;
    Master.SetActiveNode(nullptr);
    EXPECT_FLOAT_EQ(Gauge->Value, 2.5f);
    OS.SetDialogProvider(nullptr);
}

TEST_F(GuiGaugeTest, ATextAndGaugePlacesItsGaugeAfterTheCaption)
{
    auto* w = new TGui_TextAndGauge(&Master);
    w->Width = 200;
    Master.LayoutTree();
    // The gauge begins where the caption ends and takes 150 of the 200, and the pair is as high as
    // the gauge.
    EXPECT_EQ(w->Gauge->X, w->CaptionWidth);
    EXPECT_EQ(w->Gauge->Width, 150);
    EXPECT_EQ(w->Height, w->Gauge->Height);
    TGui_Gauge* g = Master.AddGauge("Strength", "How strong", 0, 5);
    EXPECT_FLOAT_EQ(g->Maximum, 5);
    EXPECT_STREQ(g->GetName(), "Strength");
}

// [SECTION] Scroll bars and sliders

class GuiScrollBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QORglutWigits_SetFontToArial();
        QOREvents_Clean();
        Master.SetSize(400, 300);
        Panel = Master.AddNode(nullptr, 100, 100);
        // The content is exactly as high as the panel, so there is nothing to scroll until a test
        // raises its height.
        Content = Panel->AddNode(nullptr, 50, 100);
        Bar = Panel->CreateVerticalScrollBar();
    }
    void TearDown() override { QOREvents_Clean(); }

    TGui_Master Master;
    TGui_Node* Panel = nullptr;
    TGui_Node* Content = nullptr;
    TGui_ScrollBar* Bar = nullptr;
};

TEST_F(GuiScrollBarTest, TheThumbFractionFollowsTheScrollRange)
{
    // Content 140, 200 and 1100 high leaves 40, 100 and 1000 to scroll, for thumbs of 0.9, 0.5 and
    // 0.1 of the track. With nothing to scroll the thumb fills the track.
    struct TCase {
        int ContentHeight;
        float Fraction;
    };
    // Range = content bottom - panel height.
    for (TCase c : {TCase{140, 0.9f}, TCase{1100, 0.1f}, TCase{100, 1.0f}, TCase{200, 0.5f}}) {
        SCOPED_TRACE(c.ContentHeight);
        Content->Height = c.ContentHeight;
        Master.LayoutTree();
        EXPECT_FLOAT_EQ(Bar->ThumbFraction, c.Fraction);
        EXPECT_EQ(Bar->Width, Bar->ArrowSize);
        // The track is the panel's height less both arrows, and the thumb is cut to whole pixels.
        // With arrows of 16, 68 * 0.9 = 61.2 gives 61.
        EXPECT_EQ(Bar->ThumbHeight, int(float(100 - 2 * Bar->ArrowSize) * c.Fraction));
    }
}

// A press on the track beside the thumb turns a page: the panel's visible
// height (100), not the slider's 0.05 of a pixel, which moved nothing.
TEST_F(GuiScrollBarTest, ArrowAndPageClicksMoveByTheirStepsAndClampAtTheEnds)
{
    Content->Height = 1100;   // range 1000
    Master.LayoutTree();
    ASSERT_FLOAT_EQ(Bar->Maximum, 1000);
    ASSERT_FLOAT_EQ(Bar->ArrowStep, 25);
    ASSERT_FLOAT_EQ(Bar->PageStep, 100);
    // A whole click followed by a layout, which applies the value to ScrollY and moves the thumb.
    // Later clicks aim by ThumbY, so they need the new position.
    auto click = [&](int y) {
        Bar->OnMouse(0, 0, 5, y);
        Bar->OnMouse(0, 1, 5, y);
        Master.LayoutTree();
    };
    click(5);   // start arrow at the top
    EXPECT_FLOAT_EQ(Bar->Value, 0) << "clamped at the start";
    click(95);  // end arrow
    EXPECT_FLOAT_EQ(Bar->Value, 25);
    EXPECT_EQ(Panel->ScrollY, -25);
    // One pixel past the thumb is track, so this is a page: 25 + 100 = 125. ScrollY is the value
    // negated, since content moves up as the bar goes down.
    click(Bar->ThumbY + Bar->ThumbHeight + 1);   // the track after the thumb
    EXPECT_FLOAT_EQ(Bar->Value, 125);
    EXPECT_EQ(Panel->ScrollY, -125);
    click(Bar->ThumbY - 1);   // before it
    EXPECT_FLOAT_EQ(Bar->Value, 25);
    // The pixel just before the end arrow, which stays after the thumb while paging. Nine pages
    // take 25 to 925, and a tenth would reach 1025 but stops at 1000.
    const int lastTrackPixel = 100 - Bar->ArrowSize - 1;
    for (int i = 0; i < 9; ++i) click(lastTrackPixel);
    EXPECT_FLOAT_EQ(Bar->Value, 925);
    click(lastTrackPixel);
    EXPECT_FLOAT_EQ(Bar->Value, 1000) << "clamped at the end";
    EXPECT_FALSE(Bar->StartArrowPressed || Bar->EndArrowPressed || Bar->DraggingThumb);
}

TEST_F(GuiScrollBarTest, DraggingTheThumbFollowsTheMouseAlongTheTrack)
{
    Content->Height = 1100;
    Master.LayoutTree();
    // Taking the thumb by its middle must not move it; the value then follows the distance from
    // this point.
    int grab = Bar->ThumbY + Bar->ThumbHeight / 2;
    Bar->OnMouse(0, 0, 5, grab);
    EXPECT_TRUE(Bar->DraggingThumb);
    EXPECT_FLOAT_EQ(Bar->Value, 0);
    // TrackLengthY is the thumb's free travel, so half of it is half the range of 1000.
    Bar->OnMotion(5, grab + Bar->TrackLengthY / 2);
    EXPECT_NEAR(Bar->Value, 500, 1);
    Bar->OnMotion(5, grab + 1000);
    EXPECT_FLOAT_EQ(Bar->Value, 1000);
    // Released at y = 0, far from the thumb: the release must not be taken as a last drag step,
    // and the value stays at 1000.
    Bar->OnMouse(0, 1, 5, 0);
    EXPECT_FALSE(Bar->DraggingThumb);
    Bar->OnMotion(5, grab);
    EXPECT_FLOAT_EQ(Bar->Value, 1000) << "no drag after the release";

    // A horizontal slider: thickness forced to the arrow size.
    TGui_Slider* slider = new TGui_Slider(&Master);
    slider->SetSize(200, 40);
    Master.LayoutTree();
    EXPECT_EQ(slider->Height, slider->ArrowSize);
    EXPECT_FALSE(slider->EditField->Shown);
    EXPECT_FALSE(slider->DropDownButton->Shown);
    // Two arrows of 16 leave 168; a tenth is 16.8, cut to 16. The free travel is then 200 - 16 -
    // 32 = 152.
    EXPECT_EQ(slider->ThumbWidth, int(float(200 - 32) * 0.1f));
    EXPECT_EQ(slider->TrackLengthX, 200 - slider->ThumbWidth - 32);
}

TEST_F(GuiScrollBarTest, AListBoxScrollsByItsScrollBar)
{
    auto* list = new TGui_ListBox(&Master);
    list->SetPosition(200, 10);
    list->SetSize(120, 60);
    // Thirty rows are far more than 60 pixels can show, so there is something to scroll.
    for (int i = 0; i < 30; ++i) list->AddItem(("Row " + std::to_string(i)).c_str(), 0);
    Master.LayoutTree();
    TGui_ScrollBar* bar = list->VerticalScrollBar;
    ASSERT_NE(bar, nullptr);
    TGui_Node* first = list->FirstChild;
    // Noted before scrolling, because the next layout overwrites AbsY.
    const int top = first->AbsY;
    bar->OnMouse(0, 0, 5, bar->Height - 2);   // the end arrow
    bar->OnMouse(0, 1, 5, bar->Height - 2);
    Master.LayoutTree();
    EXPECT_FLOAT_EQ(bar->Value, bar->ArrowStep);
    EXPECT_EQ(first->AbsY, top - int(bar->ArrowStep));
    // Left unreleased: the page turns on the press. It adds the list's height of 60 to the arrow
    // step already made.
    bar->OnMouse(0, 0, 5, bar->ThumbY + bar->ThumbHeight + 1);   // a page is the list's height
    Master.LayoutTree();
    EXPECT_FLOAT_EQ(bar->Value, bar->ArrowStep + 60);
}

} // namespace
