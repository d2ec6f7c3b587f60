// The command layer: the pump and the dispatcher's routing and redraw table,
// the live interface variables, the commands on the current tool, the
// interface refreshes, the panel bases and the rename window.
#include "KSN_CommandTestSupport.h"

#include "GuiButton.h"
#include "GuiEditField.h"
#include "GuiGauge.h"
#include "KSN_CR2ExportWindow.h"
#include "KSN_Gui_Panel.h"
#include "KSN_Object.h"
#include "KSN_Morph.h"
#include "KSN_Parameter.h"
#include "KSN_QuickRender.h"
#include "KSN_RenameWindow.h"
#include "KSN_ToolList.h"
#include "KSN_Union.h"
#include "KSN_Viewport.h"

#include <cstring>
#include <set>

namespace {

// Shared by RecordingCB and the capture-free listener, so one vector shows the order in which both
// kinds of command ran. It outlives a test, so a test clears it before the part it measures.
std::vector<int> g_Ran;
// Stands in for the dispatcher as an event's callback. It records the id and does nothing else, so
// a stale viewport or a redisplay cannot come from here.
bool RecordingCB(TQOREvent* e)
{
    g_Ran.push_back(e->GetCommand());
    return true;
}

// [SECTION] Pump and dispatcher

using CommandPump = CommandFixture;

TEST_F(CommandPump, OnePassRunsWhatWasQueuedAndLeavesPushedCommandsForTheNext)
{
    g_Ran.clear();
    // Command 3 is pushed while 165 is still being handled, in the middle of a pass. That is the
    // case under test: the pump must finish what it found in the queue and leave 3 alone.
    KestruneEvents_CommandListener = [](TQOREvent* e) {
        g_Ran.push_back(e->GetCommand());
        if (e->GetCommand() == 165) QOREvents_PushEvent(new TQOREvent(RecordingCB, 0, 3));
    };
    const auto anyStale = [] {
        bool stale = false;
        // Null slots and hidden viewports are passed over, so they can neither fail nor satisfy
        // the check. One shown viewport with status 2 is enough.
        for (TKSN_Viewport* v : App->viewports) stale |= v && v->shown && v->GetRenderedSceneStatus() == 2;
        return stale;
    };
    const auto clearStale = [] {
        for (TKSN_Viewport* v : App->viewports)
            if (v) v->ClearRenderedSceneStatus();
    };
    // A flagged id with a callback of its own never passes the redraw table.
    clearStale();
    QOREvents_PushEvent(new TQOREvent(RecordingCB, 0, 7));
    KestruneEvents_ProcessEvents();
    EXPECT_FALSE(anyStale());
    g_Ran.clear();
    // Takes a new baseline, so the pass above does not count towards the two redisplays expected
    // below.
    RedisplaysBefore = KestruneEvents_RedisplayCount;

    QOREvents_PushEvent(165);
    QOREvents_PushEvent(new TQOREvent(RecordingCB, 0, 7));   // a flagged id with its own callback
    KestruneEvents_ProcessEvents();
    EXPECT_EQ(g_Ran, (std::vector<int>{165, 7}));
    // Counts events whichever callback they carry: 165 through the dispatcher and 7 through
    // RecordingCB make 2. Command 3, pushed during the pass, is not included.
    EXPECT_EQ(EventsProcessedThisTime, 2);
    EXPECT_TRUE(anyStale());
    // Only the dispatcher's 165 marked the viewports stale (once) and posted.
    EXPECT_EQ(RedisplaysPosted(), 2);   // 165's flag, then the pass
    // An ASSERT, because the next line dereferences the first queued event.
    ASSERT_EQ(QOREvents_GetEventCount(), 1);
    EXPECT_EQ(QOREvents_PeekEvent(0)->GetCommand(), 3);
    KestruneEvents_ProcessEvents();
    EXPECT_EQ(g_Ran, (std::vector<int>{165, 7, 3}));

    const int before = KestruneEvents_RedisplayCount;
    KestruneEvents_ProcessEvents();
    EXPECT_EQ(EventsProcessedThisTime, 0);
    EXPECT_EQ(KestruneEvents_RedisplayCount, before) << "an empty pump posts no redisplay";
}

TEST_F(CommandPump, ExactlyTheFiftySevenRedrawIdsAreFlagged)
{
    // One command goes through the dispatcher before the table is read, so the check does not
    // depend on another test having dispatched something first.
    Run(0);
    const std::set<int> expected = {7,   147, 148, 150, 151, 157, 158, 162, 165, 166, 167, 181, 194, 215, 234,
                                    301, 302, 303, 322, 323, 324, 325, 326, 327, 328, 329, 330, 331, 332, 333,
                                    334, 335, 336, 337, 338, 342, 343, 344, 368, 369, 370, 371, 372, 373, 374,
                                    375, 376, 384, 386, 387, 459, 460, 461, 463, 468, 470, 471};
    // Guards the list above against typing slips: a std::set drops duplicates silently, so an id
    // entered twice would leave fewer than 57.
    ASSERT_EQ(expected.size(), 57u);
    // Checks both directions over 491 ids: a listed id must have bit 0 set and an unlisted one
    // must have it clear. Other bits are ignored, so a new property bit does not break this test.
    for (int id = 0; id <= 490; ++id)
        EXPECT_EQ((Kestrune_EventProperties[id] & 1) != 0, expected.count(id) == 1) << "id " << id;
}

TEST_F(CommandPump, UnclaimedIdsAreHandledWithoutEffectAndNothingRunsWithoutAMainWindow)
{
    // 0 and 491 are outside the flagged set and must post no redisplay, while 165 and 167 are in
    // it and post exactly one. The four return true alike, so the return value says nothing about
    // an effect.
    for (int id : {0, 491, 165, 167}) {
        const int before = KestruneEvents_RedisplayCount;
        EXPECT_TRUE(Run(id)) << id;
        EXPECT_EQ(KestruneEvents_RedisplayCount - before, (id == 165 || id == 167) ? 1 : 0) << id;
    }
    for (int id : {-10000, -9995, -9988}) EXPECT_FALSE(Run(id)) << id;

    TKSN_MainWindow* window = MainWindow;
    MainWindow = nullptr;
    // EXPECT rather than ASSERT matters here: a failing ASSERT would return from the test before
    // the next line puts the main window back.
    for (int id : {0, 8, 57, 165, 369, 432, 491}) EXPECT_FALSE(Run(id, 0)) << id;
    MainWindow = window;
}

TEST_F(CommandPump, TheMenuRefreshesAndTheSplashStillRouteThroughTheDispatcher)
{
    // Shown first, so that the hidden state checked below is the work of 446 and not the state the
    // window started in.
    W().SplashWindow->Show();
    QOREvents_PushEvent(446);
    KestruneEvents_ProcessEvents();
    EXPECT_FALSE(W().SplashWindow->Shown);
    EXPECT_EQ(Count(446), 1);
    for (int id : {8, 422, 423, 424, 425, 426, 427, 428, 429, 432, 433}) EXPECT_TRUE(Run(id)) << id;
}

// [SECTION] Live interface variables

using LiveVariables = CommandFixture;

TEST_F(LiveVariables, SettersStoreAndGettersReportWithoutSideEffects)
{
    // A percent travels multiplied by 100.
    EXPECT_TRUE(Run(57, 1, 0, 37.0f));
    // The incoming 37 is divided by 100 and stored as 0.37; the get on the next line multiplies it
    // back to 37.
    EXPECT_FLOAT_EQ(Project->FadeFalloff, 0.37f);
    EXPECT_FLOAT_EQ(GetFloat(57), 37.0f);

    // The deformation locks never leave all three axes on.
    struct TLockCase {
        std::vector<int> Order;
        bool X, Y, Z;
    };
    // The second case shows that the released axis depends on the order. With 49, 50, 51 the third
    // lock would complete the set and X, switched on first, goes off; with 51, 49, 50 it is Z that
    // was first and goes off.
    for (const TLockCase& c : {TLockCase{{49, 50, 51}, false, true, true}, TLockCase{{51, 49, 50}, true, true, false}}) {
        Project->DeformLockX = Project->DeformLockY = Project->DeformLockZ = false;
        for (int id : c.Order) Run(id, 1, 1);
        EXPECT_EQ(Project->DeformLockX, c.X);
        EXPECT_EQ(Project->DeformLockY, c.Y);
        EXPECT_EQ(Project->DeformLockZ, c.Z);
    }

    // The mouse wheel follows at most one thing.
    for (int id = 86; id <= 90; ++id) {
        // The modes from earlier rounds are not reset, so setting 87 has to clear what 86 left on.
        // The ids map to the array by id - 86, giving indexes 0 to 4.
        Run(id, 1, 1);
        int on = 0;
        for (bool flag : App->mouseWheelModes) on += flag;
        EXPECT_EQ(on, 1);
        EXPECT_TRUE(App->mouseWheelModes[id - 86]);
    }
    // 90 is the one mode left on by the loop. Switching it off must leave none on, with no
    // fallback to another.
    Run(90, 1, 0);
    for (bool flag : App->mouseWheelModes) EXPECT_FALSE(flag);

    // Painting on the selection only cannot be switched off.
    for (int mode : {0, 1}) {
        // Put back to false in both rounds, so the true below must come from the command. Mode 0
        // is a get, so here even a read forces the flag on.
        Project->PaintOnSelectionOnly = false;
        Run(39, mode, 0);
        EXPECT_TRUE(Project->PaintOnSelectionOnly);
    }

    // 75 and 76 are radio buttons.
    Run(76, 1, 0);
    // The value sent was 0, yet 76 became the chosen button: the id picks the mode and the value
    // does not matter.
    EXPECT_EQ(Project->AffectMode, 1);
    EXPECT_EQ(GetInt(75), 0);
    EXPECT_EQ(GetInt(76), 1);
    Run(75, 1, 0);
    EXPECT_EQ(Project->AffectMode, 0);
    EXPECT_EQ(GetInt(75), 1);

    // Toggling the selection type twice restores it without an undo step.
    const eSelectionType type = App->selectionType;
    Run(94);
    // Without this check in between, a command that did nothing at all would pass the comparison
    // after the second toggle.
    EXPECT_NE(App->selectionType, type);
    Run(94);
    EXPECT_EQ(App->selectionType, type);
    EXPECT_EQ(Project->UndoList, nullptr);
}

TEST_F(LiveVariables, AGetQueuesAndPrintsNothing)
{
    // Queue and printed text are emptied first, so that whatever is found after the loop was
    // caused by the gets.
    QOREvents_Clean();
    g_Printed.clear();
    const std::vector<int> liveIds = {23, 29, 30, 31, 32, 37, 38, 40, 45, 46, 47, 48, 49, 50, 51, 55, 56, 57, 58,
                                      59, 60, 61, 62, 63, 64, 65, 71, 72, 73, 74, 75, 76, 78, 79, 80, 81, 82, 83,
                                      84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 95, 96, 102};
    for (int id : liveIds) EXPECT_TRUE(Run(id, 0)) << id;
    EXPECT_EQ(QOREvents_GetEventCount(), 0);
    // front() is safe to write here although the vector should be empty: GoogleTest evaluates the
    // streamed message when the check fails, and then there is an element.
    EXPECT_TRUE(g_Printed.empty()) << g_Printed.front();
    for (int id : {15, 28, 77, 116}) EXPECT_FALSE(Run(id)) << id;
}

TEST_F(LiveVariables, AMorphUnionGaugeSnapsToTheWholeStrengthForUnionAndMembers)
{
    TKSN_Morph a(0, 0), b(0, 0);
    TKSN_MorphUnion u;
    u.ItemIDs.Add(a.GetID());
    u.ItemIDs.Add(b.GetID());
    u.ItemIDs.Add(0xFFFFFFF0u);   // a member that is gone
    TGui_Gauge* gauge = W().AddGauge("g", nullptr, 0.0f, 100.0f);
    gauge->Minimum = 0.0f;
    gauge->Maximum = 100.0f;
    // With a width of 45 over a range of 100, one unit of width covers about 2.2, so the 99.7 sent
    // below lies well within one unit of the maximum.
    gauge->Width = 45;
    // Built on the stack and run directly instead of being queued, so the test keeps it and can
    // change its fields for a second run further down.
    TQOREvent e(KestruneEvents_CommandCB, 0, 66);
    e.operationMode = 1;
    e.intParameters[0] = int32_t(u.GetID());
    e.floatParameters[0] = 99.7f;
    e.SetDispatcher(gauge);
    QOREvents_Clean();
    EXPECT_TRUE(QORProcessEventNow(&e));
    EXPECT_FLOAT_EQ(u.Strength, 1.0f);
    EXPECT_FLOAT_EQ(a.Strength, 1.0f);
    EXPECT_FLOAT_EQ(b.Strength, 1.0f);
    // Three ids went in and two remain: applying the strength also drops the id that no longer
    // resolves to a morph.
    EXPECT_EQ(u.ItemIDs.Count(), 2);
    EXPECT_STREQ(gauge->GetName(), "100");
    // One command 7 for the whole change, not one for the union and one for each member.
    EXPECT_EQ(CountQueued(7), 1);

    // Without a gauge the value still reaches the union and its members.
    e.dispatcherID = 0;
    // 40 divided by 100 gives exactly the 0.4 expected. With the dispatcher id at 0 there is no
    // gauge range to snap to.
    e.floatParameters[0] = 40.0f;
    QORProcessEventNow(&e);
    EXPECT_FLOAT_EQ(u.Strength, 0.4f);
    EXPECT_FLOAT_EQ(a.Strength, 0.4f);
}

TEST_F(LiveVariables, TheQuickRenderKeyTogglesTheViewAndLeavingItFreesTheFragmentPools)
{
    // A frame of the view leaves its pools behind for the next one.
    const auto frame = [] {
        QuickRender_Init();
        return QuadFragmentPools.Count();
    };
    // The key is a toggle, so the expectations below hold only when the display starts in mode 0.
    ASSERT_EQ(Project->SpecialDisplayMode, 0);
    Run(43);
    EXPECT_EQ(Project->SpecialDisplayMode, 3);
    EXPECT_NE(LastPrinted().find("Quick Render View"), std::string::npos) << LastPrinted();
    EXPECT_EQ(frame(), 1);
    Run(43);
    EXPECT_EQ(Project->SpecialDisplayMode, 0);
    EXPECT_EQ(QuadFragmentPools.Count(), 0) << "leaving the view frees every pool";
    // The current-pool pointer must be cleared together with the pools, or it would point at freed
    // memory when the next frame starts.
    EXPECT_EQ(cQuadFragmentPool, nullptr);
    EXPECT_EQ(frame(), 1) << "the next frame opens a first pool again";

    // Entering the view from another special mode keeps what a frame holds.
    Project->SpecialDisplayMode = 2;
    // The pool opened by the last frame is still there. Going from mode 2 to 3 must keep it, so
    // the count stays 1, and the following toggle out of mode 3 brings it to 0.
    Run(43);
    EXPECT_EQ(Project->SpecialDisplayMode, 3);
    EXPECT_EQ(QuadFragmentPools.Count(), 1);
    Run(43);
    EXPECT_EQ(QuadFragmentPools.Count(), 0);
}

// [SECTION] Current-tool commands

class TTestTool : public TKSN_Tool {
public:
    // Binds parameters to the tool's own size and strength and to two plain members. The limits
    // matter to the tests: strength ends at 0.8, not 1, and the Percent flag makes a value travel
    // multiplied by 100.
    TTestTool()
    {
        SetName("%s", "Test Tool");
        SizeParameter = AddFloatParameter("Size", nullptr, GetSizePtr(), 0.0f, 1.0f);
        StrengthParameter = AddFloatParameter("Strength", nullptr, GetStrengthPtr(), 0.0f, 0.8f);
        PercentParameter = AddFloatParameter("Percent", nullptr, &Percent, 0.0f, 1.0f);
        PercentParameter->Percent = true;
        IntParameter = AddIntParameter("Count", nullptr, &Count, -10, 10);
    }
    // Copies Count at the moment of the call, so a notification sent before the value was stored
    // would record the old number.
    void OnParameterChange(TKSN_Parameter* parameter) override
    {
        if (parameter == IntParameter) SeenCount.push_back(Count);
    }
    TKSN_Parameter *SizeParameter, *StrengthParameter, *PercentParameter, *IntParameter;
    float Percent = 0.0f;
    int Count = 0;
    std::vector<int> SeenCount;
};

class ToolCommands : public CommandFixture {
protected:
    void SetUp() override
    {
        CommandFixture::SetUp();
        List.Add(&Tool);
        Tool.ToolList = &List;
        App->currentTool = &Tool;
    }
    TTestTool Tool;
    // Declared after Tool, so it is destroyed first, while the tool it refers to still exists.
    TKSN_ToolList List;
};

TEST_F(ToolCommands, StepsGrowTheSizeByItsOwnCurveAndStopAtTheLimits)
{
    const float savedSize = Tool.GetSize(), savedStrength = Tool.GetStrength();
    Tool.SetSize(0.2f);
    Run(103);
    // The step blends 0.1 and 0.005. At size 0.2 the weight is (2 * 0.2) squared = 0.16, so the
    // step is 0.16 * 0.1 + 0.84 * 0.005 = 0.0202, which gives 0.2202 and prints as 22.
    EXPECT_NEAR(Tool.GetSize(), 0.2202f, 1e-5f);
    EXPECT_TRUE(LastPrinted().ends_with("- 22")) << LastPrinted();

    Tool.SetSize(0.98f);
    TQOREvent wheel(KestruneEvents_CommandCB, 0, 103);
    wheel.intParameters[0] = 1;   // a wheel step is larger than 0.02 here
    App->mouseWheelSensitivity = 0.0f;
    QORProcessEventNow(&wheel);
    EXPECT_FLOAT_EQ(Tool.GetSize(), 1.0f);
    EXPECT_TRUE(LastPrinted().ends_with("100")) << LastPrinted();

    // Already at the parameter's maximum, so a step up changes nothing. The text ends in 80
    // because it shows the strength itself times 100, not its share of the 0 to 0.8 range, which
    // would be 100.
    Tool.SetStrength(0.8f);
    Run(105);
    EXPECT_FLOAT_EQ(Tool.GetStrength(), 0.8f);
    EXPECT_TRUE(LastPrinted().ends_with("80")) << LastPrinted();
    Tool.SetSize(savedSize);
    Tool.SetStrength(savedStrength);
}

// The size steps stop at the size field's own limits, not at 0 and 1: a
// brush stepped down to 0 reached nothing, and its next stroke left an empty
// undo step. A step that stays inside the range is the size curve's step.
TEST_F(ToolCommands, SizeStepsStopAtTheSmallestAndLargestSizeTheFieldTakes)
{
    const float savedSize = Tool.GetSize();
    Tool.SizeParameter->SetFloatMinMax(0.01f, 0.5f);
    struct TCase {
        const char* Name;
        float From;
        int Id;
        float To;
    } const cases[] = {
        {"down from just above the minimum", 0.012f, 104, 0.01f},
        {"down at the minimum", 0.01f, 104, 0.01f},
        {"down inside the range", 0.3f, 104, 0.3f - (0.3f * 0.1f + 0.7f * 0.005f)},
        {"up at the minimum", 0.01f, 103, 0.01f + (0.0004f * 0.1f + 0.9996f * 0.005f)},
        {"up from just below the maximum", 0.49f, 103, 0.5f},
        {"up at the maximum", 0.5f, 103, 0.5f},
    };
    // Down from 0.3 the step is 0.03 + 0.0035 = 0.0335, giving 0.2665. Down from 0.012 even the
    // smallest blend, 0.005, would pass below 0.01, so the result is the limit itself. Up from
    // 0.01 the step is about 0.00504 and the size must leave the minimum.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Tool.SetSize(c.From);
        Run(c.Id);
        EXPECT_NEAR(Tool.GetSize(), c.To, 1e-6f);
    }
    Tool.SizeParameter->SetFloatMinMax(0.0f, 1.0f);
    Tool.SetSize(savedSize);
}

TEST_F(ToolCommands, WheelStepsGoTheWheelsWayWhateverSensitivityTheSettingsFileHolds)
{
    // The settings file stores the sensitivity as it finds it; a hand-edited
    // value outside 0..1 must not turn a step round or make a value not a number.
    const float savedSize = Tool.GetSize(), savedStrength = Tool.GetStrength();
    const float savedSensitivity = App->mouseWheelSensitivity;
    struct TCase {
        float Sensitivity;
        float As;   // the sensitivity inside 0..1 that the step must equal
    };
    for (const TCase& c : {TCase{-1.0f, 0.0f}, TCase{3.0f, 1.0f}, TCase{1e30f, 1.0f}, TCase{-1e30f, 0.0f}}) {
        SCOPED_TRACE(c.Sensitivity);
        float expected[2];
        // Pass 0 steps with the in-range sensitivity and records the results; pass 1 repeats the
        // steps with the raw value. Comparing the two avoids writing the wheel's step formula into
        // the test.
        for (int pass = 0; pass < 2; ++pass) {
            App->mouseWheelSensitivity = pass == 0 ? c.As : c.Sensitivity;
            // Both passes start from 0.5, well away from the limits, so clamping is less likely to
            // hide a difference between them.
            Tool.SetSize(0.5f);
            Tool.SetStrength(0.5f);
            for (int id : {103, 105}) {
                TQOREvent wheel(KestruneEvents_CommandCB, 0, id);
                wheel.intParameters[0] = 1;
                QORProcessEventNow(&wheel);
            }
            if (pass == 0) {
                expected[0] = Tool.GetSize();
                expected[1] = Tool.GetStrength();
                continue;
            }
            // A result that is not a number fails here too, since it compares equal to nothing.
            EXPECT_FLOAT_EQ(Tool.GetSize(), expected[0]);
            EXPECT_FLOAT_EQ(Tool.GetStrength(), expected[1]);
            // Equality alone would also accept two passes that both went the wrong way or stood
            // still, so the direction is checked separately.
            EXPECT_GT(Tool.GetSize(), 0.5f) << "a step up grows the size";
            EXPECT_GT(Tool.GetStrength(), 0.5f) << "a step up raises the strength";
        }
    }
    App->mouseWheelSensitivity = savedSensitivity;
    Tool.SetSize(savedSize);
    Tool.SetStrength(savedStrength);
}

TEST_F(ToolCommands, ParameterValuesTravelScaledAndIntsRoundBeforeTheToolHears)
{
    Run(68, 1, 0, 37.0f, Tool.PercentParameter->GetID());
    EXPECT_FLOAT_EQ(Tool.Percent, 0.37f);
    EXPECT_TRUE(LastPrinted().ends_with("37")) << LastPrinted();
    EXPECT_FLOAT_EQ(GetFloat(68, Tool.PercentParameter->GetID()), 37.0f);

    struct TCase {
        float In;
        int Stored;
    };
    // The four results fit adding 0.5 and cutting towards zero: 3.0 gives 3, -2.0 gives -2, 0.99
    // gives 0 and -0.4 gives 0. So -0.9 is stored as 0, where rounding to the nearest would give
    // -1.
    for (const TCase& c : {TCase{2.5f, 3}, TCase{-2.5f, -2}, TCase{0.49f, 0}, TCase{-0.9f, 0}}) {
        Tool.SeenCount.clear();
        Run(69, 1, 0, c.In, Tool.IntParameter->GetID());
        EXPECT_EQ(Tool.Count, c.Stored) << c.In;
        EXPECT_EQ(Tool.SeenCount, std::vector<int>{c.Stored}) << "the tool hears the new value";
    }
    EXPECT_TRUE(Run(68, 1, 0, 5.0f, 0xFFFFFFF0u)) << "no parameter: nothing, but handled";
}

TEST_F(ToolCommands, TheToolWalkOnAOneToolListTriesOnce)
{
    // With a single tool the walk comes straight back to its start. It must end there, report the
    // command as handled and keep the tool.
    EXPECT_TRUE(Run(114));
    EXPECT_TRUE(Run(113));
    EXPECT_EQ(App->currentTool, &Tool);
}

// [SECTION] Interface refreshes and panel bases

using InterfaceUpdates = CommandFixture;

TEST_F(InterfaceUpdates, RefusalsWarningsAndTheOnceOnlyModelerNotice)
{
    for (int id : {410, 411, 457}) EXPECT_FALSE(Run(id)) << id;
    g_Printed.clear();
    EXPECT_FALSE(Run(443));
    EXPECT_FALSE(g_Printed.empty());

    g_Printed.clear();
    Run(419);
    Run(419);
    int notices = 0;
    for (const std::string& text : g_Printed) notices += text == Lang.GetText(283);
    // At most one rather than exactly one, because another run of 419 in the same process may
    // already have used up the notice.
    EXPECT_LE(notices, 1);
    EXPECT_EQ(App->GetToolTypeTab(), 4);
}

TEST_F(InterfaceUpdates, TheManagerRefreshesListTheProjectAndTheOwnerDecidesThePanelWindows)
{
    // The project tree follows the document only through its refreshes.
    auto rows = [this] {
        // Walks the tree with its own stack and joins the names. The order is of no interest,
        // since callers search the text; the brackets make a search match a whole name and not a
        // part of a longer one.
        std::string names;
        std::vector<TGui_Node*> stack{W().ObjectManagerNode};
        while (!stack.empty()) {
            TGui_Node* n = stack.back();
            stack.pop_back();
            names += std::string("[") + n->GetName() + "]";
            for (TGui_Node* c = n->FirstChild; c; c = c->Next) stack.push_back(c);
        }
        return names;
    };
    // A new name shows only after a rebuild.
    TKSN_Object* object = Project->CreateNewObject();
    // A different name in each round, so a row left by the previous refresh cannot satisfy the
    // search for the new one.
    for (int id : {432, 434, 439, 440, 441}) {
        const std::string name = "Statue " + std::to_string(id);
        object->SetName("%s", name.c_str());
        EXPECT_TRUE(Run(id)) << id;
        EXPECT_NE(rows().find("[" + name + "]"), std::string::npos) << id;
    }
    object->SetName("%s", "Statue 435");
    EXPECT_TRUE(Run(435));
    EXPECT_EQ(rows().find("[Statue 435]"), std::string::npos) << "435 refreshes the Maps tab only";

    // The viewport options open only for a viewport panel that owns the command.
    EXPECT_FALSE(Run(452, 1, 0, 0.0f, W().GetID()));
    EXPECT_TRUE(Run(452, 1, 0, 0.0f, W().ViewportPanels[1]->GetID()));
    EXPECT_TRUE(W().ViewportOptionsWindow->Shown);
    W().ViewportOptionsWindow->Hide();
    EXPECT_TRUE(Run(448));
    EXPECT_TRUE(W().CR2ExportWindow->Shown);
    W().CR2ExportWindow->Hide();
}

TEST_F(InterfaceUpdates, ASplashWiderThanItsParentKeepsItsRightEdgeOnTheParents)
{
    TGui_Node parent(nullptr);
    parent.SetSize(300, 200);
    auto* splash = new TKSN_SplashScreenWindow(&parent);
    struct TCase {
        int X, Y, W, H, WantX, WantY;
    };
    // The first case fixes the order of the clamps: 10 + 400 passes the parent's 300, so X becomes
    // 300 - 400 = -100 and is not pulled back to 0. In the third, 250 + 100 and 150 + 100
    // overshoot, giving 200 and 100.
    for (const TCase& c : {TCase{10, 10, 400, 100, -100, 10}, TCase{-5, 20, 100, 100, 0, 20},
                           TCase{250, 150, 100, 100, 200, 100}, TCase{10, 10, 100, 100, 10, 10}}) {
        splash->SetPosition(c.X, c.Y);
        splash->SetSize(c.W, c.H);
        splash->UpdateSize();
        EXPECT_EQ(splash->X, c.WantX);
        EXPECT_EQ(splash->Y, c.WantY);
    }
    auto* sub = new TKSN_SubWindow(&parent);
    EXPECT_EQ(sub->Y, 50);
    auto* tools = new TKSN_ToolWindow(&parent);
    EXPECT_EQ(tools->Width, 230);
    EXPECT_EQ(tools->Height, 500);
    QOREvents_Clean();
    tools->PostUpdate();
    tools->PostUpdate();
    // Two updates queue two commands: the second is not merged with the one still waiting.
    EXPECT_EQ(CountQueued(431), 2);
}

// [SECTION] Rename window

class RenameWindowTest : public CommandFixture {
protected:
    TKSN_RenameWindow& R() { return *W().RenameWindow; }
    void Type(const char* text) { R().NameField->EditField->SetText(text); }
    // Sends the OK callback straight to the window, so it works even when the window is closed.
    // The Enter test relies on that for its second OK.
    void Ok()
    {
        TQOREvent e(TKSN_RenameWindow::OkClickedCB, R().GetID(), -1);
        QORProcessEventNow(&e);
    }
    // Refuses whatever it is given, so a name that still gets through was accepted before or in
    // spite of the check.
    static bool RefuseAll(const char*, TQORThingy*, char*) { return false; }
};

TEST_F(RenameWindowTest, NamesAreCheckedCleanedAndFollowedByTheirCommand)
{
    TKSN_Thingy thing;
    thing.SetName("%s", "Head");
    QOREvents_Clean();

    // The old name in other letters is accepted whatever the check says.
    R().Execute(&thing, "Head", 436, -1, RefuseAll, nullptr, nullptr);
    EXPECT_TRUE(R().Shown);
    EXPECT_STREQ(R().NameField->EditField->GetText(), "Head");
    Type("head");
    Ok();
    EXPECT_STREQ(thing.GetName(), "head");
    EXPECT_FALSE(R().Shown);
    ASSERT_EQ(QOREvents_GetEventCount(), 1);
    EXPECT_EQ(QOREvents_PeekEvent(0)->GetCommand(), 436);
    // The queued command carries the renamed thingy's id as its owner, which tells its handler
    // what was renamed.
    EXPECT_EQ(QOREvents_PeekEvent(0)->GetOwnerID(), thing.GetID());

    // A taken name is reported and the window stays open.
    QOREvents_Clean();
    R().Execute(&thing, "head", 436, -1, RefuseAll, nullptr, nullptr);
    Type("Neck");
    Ok();
    ASSERT_FALSE(Provider.Boxes.empty());
    EXPECT_NE(Provider.Boxes.back().Text.find("\"Neck\""), std::string::npos) << Provider.Boxes.back().Text;
    EXPECT_TRUE(R().Shown);
    EXPECT_STREQ(thing.GetName(), "head");
    EXPECT_EQ(QOREvents_GetEventCount(), 0);

    // Blank names are refused; unsafe characters become underscores.
    const size_t boxes = Provider.Boxes.size();
    // With -1 for both commands and no check function, what follows depends on the window's own
    // rules alone.
    R().Execute(&thing, "", -1, -1, nullptr, nullptr, nullptr);
    for (const char* blank : {"", "   "}) {
        Type(blank);
        Ok();
        EXPECT_TRUE(R().Shown);
    }
    EXPECT_EQ(Provider.Boxes.size(), boxes + 2);
    EXPECT_EQ(Provider.Boxes.back().Text, "Please enter a name.");
    // The colon, slash and percent sign are each replaced by one underscore, so the length stays
    // the same: a:b/c%d becomes a_b_c_d.
    Type("a:b/c%d");
    Ok();
    EXPECT_STREQ(thing.GetName(), "a_b_c_d");
    EXPECT_EQ(QOREvents_GetEventCount(), 0) << "OK command -1 queues nothing";
}

TEST_F(RenameWindowTest, AGoneThingyAndEnterTwiceAreHarmless)
{
    QOREvents_Clean();
    R().Execute(nullptr, "x", 436, -1, nullptr, nullptr, nullptr);
    EXPECT_FALSE(R().Shown);

    // On the heap, so it can be deleted while the window still refers to it. OK must then close
    // the window without touching the thingy or queueing 436.
    auto* thing = new TKSN_Thingy();
    thing->SetName("%s", "Arm");
    R().Execute(thing, "Arm", 436, -1, nullptr, nullptr, nullptr);
    delete thing;
    Ok();
    EXPECT_FALSE(R().Shown);
    EXPECT_EQ(QOREvents_GetEventCount(), 0);

    // The same for Cancel: a thingy deleted while the window is open gets no
    // follow-up command naming it.
    auto* hand = new TKSN_Thingy();
    hand->SetName("%s", "Hand");
    R().Execute(hand, "Hand", 436, 437, nullptr, nullptr, nullptr);
    delete hand;
    TQOREvent cancelGone(TKSN_RenameWindow::CancelClickedCB, R().GetID(), -1);
    QORProcessEventNow(&cancelGone);
    EXPECT_FALSE(R().Shown);
    EXPECT_EQ(QOREvents_GetEventCount(), 0);

    TKSN_Thingy leg;
    leg.SetName("%s", "Leg");
    R().Execute(&leg, "Leg", 436, -1, nullptr, nullptr, nullptr);
    Type("Foot");
    TQOREvent enter(TKSN_RenameWindow::OnKeyPressedCB, R().GetID(), -1);
    enter.intParameters[0] = 13;
    QORProcessEventNow(&enter);
    Ok();   // the OK button's Enter hot key for the same key press
    EXPECT_STREQ(leg.GetName(), "Foot");
    // The first event renames, closes the window and queues 436; the OK that follows must find
    // nothing left to do, or the command would run twice.
    EXPECT_EQ(CountQueued(436), 1);

    // Cancel keeps the name.
    QOREvents_Clean();
    R().Execute(&leg, "Foot", 436, 437, nullptr, nullptr, nullptr);
    Type("Toe");
    TQOREvent cancel(TKSN_RenameWindow::CancelClickedCB, R().GetID(), -1);
    QORProcessEventNow(&cancel);
    EXPECT_STREQ(leg.GetName(), "Foot");
    EXPECT_EQ(CountQueued(437), 1);
    EXPECT_EQ(CountQueued(436), 0);
}

TEST_F(RenameWindowTest, TheCloseBoxAnswersLikeCancel)
{
    TKSN_Thingy leg;
    leg.SetName("%s", "Leg");
    struct TCase {
        int CancelCommand;
        int Queued;
    } const cases[] = {{437, 1}, {-1, 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.CancelCommand);
        QOREvents_Clean();
        R().Execute(&leg, "Leg", 436, c.CancelCommand, nullptr, nullptr, nullptr);
        Type("Toe");
        // Both pointers are asserted because the click below goes through the real close button
        // and not through a callback event.
        ASSERT_NE(R().TitleBar, nullptr);
        ASSERT_NE(R().TitleBar->CloseButton, nullptr);
        R().TitleBar->CloseButton->OnClick(1, 1);
        EXPECT_FALSE(R().Shown);
        EXPECT_STREQ(leg.GetName(), "Leg");
        EXPECT_EQ(CountQueued(437), c.Queued);
        EXPECT_EQ(CountQueued(436), 0);
        // The window is reused, so the flag must be down again after closing. Left set, it could
        // make the next OK count as a close.
        EXPECT_FALSE(R().ClosedByCloseButton);
    }
    // A later OK is an OK, not a second close.
    QOREvents_Clean();
    R().Execute(&leg, "Leg", 436, 437, nullptr, nullptr, nullptr);
    Type("Toe");
    Ok();
    EXPECT_STREQ(leg.GetName(), "Toe");
    EXPECT_EQ(CountQueued(436), 1);
    EXPECT_EQ(CountQueued(437), 0);
}

} // namespace
