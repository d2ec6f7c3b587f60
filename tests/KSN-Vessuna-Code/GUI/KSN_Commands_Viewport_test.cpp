// The viewport commands through the dispatcher: the mouse wheel, standard
// views and the locked response, layouts and maximising, viewing modes,
// framing, the look-at commands, display modes and the pan scrollers.
#include "KSN_ViewportTestSupport.h"

#include "GuiGauge.h"
#include "QORString.h"

namespace {

// Drives the viewport commands as the interface would: a test puts panels, viewports and
// application settings into a known state, dispatches a numbered command, then checks the fields
// it changed. Send runs an event at once and hands back the handler's answer, so a refused command
// shows up as false. Some commands answer by queueing further events instead; LastQueued reads the
// newest of these, so tests empty the queue before counting. Printed messages are collected in
// g_Printed, which is cleared the same way. Application, project and window state is shared, so
// several tests restore what they changed before they end.
class ViewportCommands : public ViewportFixture {
protected:
    // The event lives on the stack, which works because it is processed before Send returns. The
    // index is set even when the caller gives none, to -1, while the string parameter is left
    // untouched for a null str0. Tests that need the pointer position, float parameters or values
    // written back into the event build their own instead.
    static bool Send(int command, uint32_t owner, int int0 = 0, int index = -1, const char* str0 = nullptr)
    {
        TQOREvent e(KestruneEvents_CommandCB, owner, command);
        e.intParameters[0] = int0;
        e.SetIndex(index);
        if (str0) e.AssignStringParameter(str0, 0);
        return QORProcessEventNow(&e);
    }
    // Looks without removing, so the count stays the same and the same event can be examined
    // repeatedly. An empty queue gives null, so callers dereference the result only where an event
    // must be waiting.
    static TQOREvent* LastQueued()
    {
        const int n = QOREvents_GetEventCount();
        return n ? QOREvents_PeekEvent(n - 1) : nullptr;
    }
};

// Covers two uses of command 280: zooming, where the size of the view changes directly, and
// stepping a tool value, where the command only queues another event.
TEST_F(ViewportCommands, TheWheelZoomsAboutThePointerOrStepsOneToolValue)
{
    TKSN_ViewportPanel* p = Panel(0);
    TKSN_Viewport* v = View(0);
    App->SetAllMouseWheelDudesToFalse();
    App->mouseWheelModes[0] = true;
    App->mouseWheelSensitivity = 0.5f;
    TKSN_Tool* savedZoomTool = App->zoomViewTool;
    App->zoomViewTool = Tool;   // zooming needs the zoom navigation tool
    v->DefaultZoomFactor = 2.0f;   // zooming out stops at twice the default: 4 is out of the way
    struct TCase {
        int Wheel;
        float Factor;
    };
    // With sensitivity 0.5 one step is a factor of 1.525. From zoom 2, a wheel of 1 gives 2 /
    // 1.525, about 1.311, and -1 gives 3.05, still below the limit of 4. A wheel of 0 must leave
    // both zoom and look-at alone.
    for (const TCase& c : {TCase{1, 1.0f / 1.525f}, TCase{-1, 1.525f}, TCase{0, 1.0f}}) {
        SCOPED_TRACE(c.Wheel);
        // Zoom and look-at are reset in each round, since the previous case has moved them.
        v->SetZoomForLoadingOnly(2.0f);
        const float centre[3] = {0, 0, 0};
        v->SetLookAtForLoadingOnly(centre);
        TQOREvent e(KestruneEvents_CommandCB, p->GetID(), 280);
        e.intParameters[0] = c.Wheel;
        e.SetX(p->Width);   // the right edge: u = 1
        // Half the height keeps the pointer vertically centred, so it is off centre only sideways.
        // A pointer in the middle of the panel would need no shift of the look-at and would prove
        // nothing.
        e.SetY(p->Height / 2);
        ASSERT_TRUE(QORProcessEventNow(&e));
        EXPECT_NEAR(v->GetZoom(), 2.0f * c.Factor, 1e-5f);
        float lookAt[3];
        v->GetLookAt(lookAt);
        // The point under the pointer stays: the look-at moves towards it when zooming in.
        if (c.Wheel > 0) {
            EXPECT_GT(std::fabs(lookAt[0]) + std::fabs(lookAt[1]) + std::fabs(lookAt[2]), 0.0f);
        }
        if (c.Wheel == 0) {
            EXPECT_EQ(lookAt[0], 0.0f);
        }
    }
    // Strength and size both chosen: only the strength step is queued.
    App->mouseWheelModes[0] = false;
    // With both modes on, a wheel of 3 still queues a single event, 105 with a parameter of 1, so
    // the wheel's size is not passed on. A negative wheel selects 106 instead, and 0 queues
    // nothing.
    App->mouseWheelModes[1] = App->mouseWheelModes[2] = true;
    QOREvents_Clean();
    ASSERT_TRUE(Send(280, p->GetID(), 3));
    ASSERT_EQ(QOREvents_GetEventCount(), 1);
    EXPECT_EQ(LastQueued()->GetCommand(), 105);
    EXPECT_EQ(LastQueued()->intParameters[0], 1);
    ASSERT_TRUE(Send(280, p->GetID(), -2));
    EXPECT_EQ(LastQueued()->GetCommand(), 106);
    QOREvents_Clean();
    ASSERT_TRUE(Send(280, p->GetID(), 0));
    EXPECT_EQ(QOREvents_GetEventCount(), 0);
    App->SetAllMouseWheelDudesToFalse();
    App->zoomViewTool = savedZoomTool;
}

TEST_F(ViewportCommands, TheWheelZoomStaysAZoomWhateverSensitivityTheSettingsFileHolds)
{
    // A hand-edited settings file may hold a sensitivity outside 0..1: the
    // zoom takes the nearest value inside, never a factor of zero, infinity
    // or below zero that would turn the view inside out.
    TKSN_ViewportPanel* p = Panel(0);
    TKSN_Viewport* v = View(0);
    App->SetAllMouseWheelDudesToFalse();
    App->mouseWheelModes[0] = true;
    // Unlike the previous test, this one leaves extreme values in the sensitivity, so the old
    // value is kept and put back at the end.
    const float savedSensitivity = App->mouseWheelSensitivity;
    TKSN_Tool* savedZoomTool = App->zoomViewTool;
    App->zoomViewTool = Tool;
    v->DefaultZoomFactor = 2.0f;
    struct TCase {
        float Sensitivity;
        float Factor;   // of a step towards the scene
    };
    // The expected factors fit a step of 2 - 0.95 * sensitivity, with sensitivity held to 0..1: -1
    // counts as 0 and gives 2, while the larger values count as 1 and give 1.05. Without the
    // limit, 2.105263 would make the step almost exactly zero and 3 would make it -0.85.
    for (const TCase& c : {TCase{-1.0f, 1.0f / 2.0f}, TCase{2.105263f, 1.0f / 1.05f}, TCase{3.0f, 1.0f / 1.05f},
                           TCase{1e30f, 1.0f / 1.05f}}) {
        SCOPED_TRACE(c.Sensitivity);
        App->mouseWheelSensitivity = c.Sensitivity;
        v->SetZoomForLoadingOnly(2.0f);
        TQOREvent e(KestruneEvents_CommandCB, p->GetID(), 280);
        e.intParameters[0] = 1;
        e.SetX(p->Width / 2);
        e.SetY(p->Height / 2);
        ASSERT_TRUE(QORProcessEventNow(&e));
        EXPECT_NEAR(v->GetZoom(), 2.0f * c.Factor, 1e-5f);
    }
    App->SetAllMouseWheelDudesToFalse();
    App->mouseWheelSensitivity = savedSensitivity;
    App->zoomViewTool = savedZoomTool;
}

// Command 279 is queued whether or not the view may change; its owner tells the two outcomes
// apart. A refusal names the viewport, a successful change names the panel.
TEST_F(ViewportCommands, AStandardViewOnALockedViewportIsRefusedWithAWarning)
{
    TKSN_ViewportPanel* p = Panel(1);
    View(1)->Lock();
    QOREvents_Clean();
    g_Printed.clear();
    EXPECT_FALSE(Send(270, p->GetID()));
    ASSERT_EQ(CountQueued(279), 1);
    EXPECT_EQ(LastQueued()->GetOwnerID(), View(1)->GetID()) << "owned by the viewport";
    EXPECT_EQ(LastPrinted(), QORFormat(Lang.GetText(1461), View(1)->GetName()));
    View(1)->Unlock();

    QOREvents_Clean();
    // Starting from the top view makes the later "Front" a real change rather than a leftover.
    View(1)->SetToTop(false);
    EXPECT_TRUE(Send(270, p->GetID()));
    ASSERT_EQ(CountQueued(279), 1);
    EXPECT_EQ(LastQueued()->GetOwnerID(), p->GetID()) << "owned by the panel";
    // The orientation box takes its caption when the panel updates its contents, so the update has
    // to come before the name is read.
    p->OnUpdateContents();
    EXPECT_STREQ(p->OrientationOptions->Box->GetName(), "Front");
    // 279 flashes the orientation box of the viewport's panel.
    KestruneEvents_ProcessEvents();
    EXPECT_TRUE(Run(279, 1, 0, 0.0f, View(1)->GetID()));
    EXPECT_FALSE(Send(259, p->GetID()));
    EXPECT_FALSE(Send(314, p->GetID()));
    EXPECT_TRUE(Send(296, p->GetID()));
}

TEST_F(ViewportCommands, LayoutFiveTurnsTheAuxiliaryViewsIntoAutomaticViews)
{
    // A maximised panel is set first so that the layout command has something to clear.
    W().MaximizedViewportPanel = Panel(1);
    TQOREvent e(KestruneEvents_CommandCB, 0, 301);
    e.SetIndex(5);
    ASSERT_TRUE(QORProcessEventNow(&e));
    EXPECT_EQ(App->viewportLayout, 5);
    EXPECT_EQ(W().MaximizedViewportPanel, nullptr);
    EXPECT_FALSE(View(0)->GetAutoView());
    // The first entry is a placeholder: view 0 stays an ordinary view and the loop starts at 1.
    const char* expected[4] = {nullptr, "Top (Auto)", "Left (Auto)", "Back (Auto)"};
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(View(i)->GetAutoView());
        EXPECT_EQ(KSN_OrientationCaption(View(i)), expected[i]);
    }
}

// Centre X and the keyboard's pan move the main view; the "(Auto)" views
// take its look-at along at once, as after a mouse navigation (they stayed
// behind until the next one).
TEST_F(ViewportCommands, TheLookAtCommandsAndTheKeyboardPanTakeTheAutomaticViewsAlong)
{
    TQOREvent layout(KestruneEvents_CommandCB, 0, 301);
    layout.SetIndex(5);
    ASSERT_TRUE(QORProcessEventNow(&layout));
    AddCurrentMesh("A", Square(1.0f, 2.0f, -4.0f));
    // An ASSERT inside this lambda leaves only the lambda, not the test. The check that the views
    // are shown and automatic comes first, because equal look-at points would otherwise say
    // nothing about following.
    auto expectFollowing = [this](const char* what) {
        SCOPED_TRACE(what);
        for (int i = 1; i < 4; ++i) {
            ASSERT_TRUE(View(i)->shown && View(i)->GetAutoView()) << i;
            for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(View(i)->LookAt[k], View(0)->LookAt[k]) << i << " " << k;
        }
    };
    ASSERT_TRUE(Send(289, Panel(0)->GetID()));
    // The main view must really have moved to the mesh's X of 2, or the followers could match it
    // simply by all standing still.
    ASSERT_FLOAT_EQ(View(0)->LookAt[0], 2.0f);
    expectFollowing("Center X");
    // The pan event has owner 0 and names no panel, so the current viewport decides which view it
    // moves.
    Project->SetCurrentViewportIndex(0);
    const float before = View(0)->LookAt[0];
    TQOREvent pan(KestruneEvents_CommandCB, 0, 266);
    pan.floatParameters[0] = 0.25f;
    pan.floatParameters[1] = 0.0f;
    ASSERT_TRUE(QORProcessEventNow(&pan));
    ASSERT_NE(View(0)->LookAt[0], before) << "the pan moved the main view";
    expectFollowing("the keyboard's pan");
}

// Command 302 is a toggle on the same panel: the first call maximises it and makes its viewport
// current, the second clears the maximised panel. Which panels are shown changes only with the
// next Layout, so it is run after each call.
TEST_F(ViewportCommands, MaximiseTwiceRestores)
{
    App->viewportLayout = 4;
    Layout();
    ASSERT_TRUE(Send(302, Panel(3)->GetID()));
    EXPECT_EQ(W().MaximizedViewportPanel, Panel(3));
    EXPECT_EQ(Project->GetCurrentViewportIndex(), 3);
    Layout();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Panel(i)->Shown, i == 3);
    ASSERT_TRUE(Send(302, Panel(3)->GetID()));
    EXPECT_EQ(W().MaximizedViewportPanel, nullptr);
    Layout();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Panel(i)->Shown);
}

TEST_F(ViewportCommands, ViewingModesKeepTheModeBeforeModeFour)
{
    TKSN_ViewportPanel* p = Panel(0);
    // In paint mode every mode below 3 becomes 3.
    UseTool(KSN_TOOL_MOUSE_INPUT);
    auto* brush = new TKSN_PaintBrush();
    App->currentTool = brush;
    ASSERT_EQ(Project->GetMode(), 3);
    // The event is kept in a variable because the handler writes the mode it really used back into
    // the index: 1 goes in and 3 comes out.
    TQOREvent e(KestruneEvents_CommandCB, p->GetID(), 303);
    e.SetIndex(1);
    ASSERT_TRUE(QORProcessEventNow(&e));
    EXPECT_EQ(e.GetIndex(), 3);
    EXPECT_EQ(p->ViewMode, 3);
    // The application holds only a raw pointer to the brush, so it is cleared before the brush is
    // deleted.
    App->currentTool = nullptr;
    delete brush;

    // With the paint tool gone, mode 4 is accepted, and the 3 left by the first part is remembered
    // as the mode to return to.
    ASSERT_TRUE(Send(303, p->GetID(), 0, 4));
    EXPECT_EQ(p->ViewMode, 4);
    EXPECT_EQ(p->PreviousViewMode, 3);
    QOREvents_Clean();
    ASSERT_TRUE(Send(295, 0));
    // Command 295 does not switch the mode itself but queues the change, so the queue has to run
    // before the mode is checked.
    KestruneEvents_ProcessEvents();
    EXPECT_EQ(p->ViewMode, 3);
    EXPECT_FALSE(Send(303, View(0)->GetID(), 0, 2)) << "the owner must be a panel";
}

// The first printed message reveals which target was chosen. The cases run from weakest to
// strongest: a lone object, several objects, frame mode 1, a vertex selection, and finally Shift,
// which overrides the selection and frames everything.
TEST_F(ViewportCommands, FramingChoosesSelectionObjectOrAll)
{
    TKSN_Mesh* a = AddCurrentMesh("A", Square(0.5f));
    g_Printed.clear();
    g_Printed.clear();
    ASSERT_TRUE(Send(284, Panel(0)->GetID()));
    EXPECT_EQ(g_Printed.at(0), Lang.GetText(1187)) << "one object: the object";
    AddCurrentMesh("B", Square(0.5f, 3.0f));
    g_Printed.clear();
    ASSERT_TRUE(Send(284, Panel(0)->GetID()));
    EXPECT_EQ(g_Printed.at(0), Lang.GetText(1188)) << "several: all";
    // The frame scope of deformations (command 119) is another setting than the frame mode.
    ASSERT_TRUE(Run(119, 1, 1));
    EXPECT_EQ(Project->FrameMode, 0);
    Project->FrameMode = 1;
    g_Printed.clear();
    ASSERT_TRUE(Send(284, Panel(0)->GetID()));
    EXPECT_EQ(g_Printed.at(0), Lang.GetText(1187)) << "frame mode 1: the current object";
    Project->FrameMode = 0;
    a->VertexInfo[0].Select = 1.0f;
    // The selected lists are cached. Writing Select directly does not refresh them, so they are
    // marked invalid; otherwise the count below could still come from the old selection.
    a->SelectedListsValid = false;
    ASSERT_GT(a->GetSelectedVertexCount(), 0);
    g_Printed.clear();
    ASSERT_TRUE(Send(284, Panel(0)->GetID()));
    EXPECT_EQ(g_Printed.at(0), Lang.GetText(1186)) << "a selection: the selection";
    W().ShiftHeld = true;
    g_Printed.clear();
    ASSERT_TRUE(Send(284, Panel(0)->GetID()));
    EXPECT_EQ(g_Printed.at(0), Lang.GetText(1188)) << "Shift ignores the selection";
    W().ShiftHeld = false;
    // 285 prints nothing with int0 = 1 and leaves unshown viewports alone.
    a->VertexInfo[0].Select = 0.0f;
    a->SelectedListsValid = false;
    // Layout 0 leaves viewport 3 hidden. Its look-at is then placed far from the meshes at 50, so
    // any framing of it would show as a changed value.
    App->viewportLayout = 0;
    Layout();
    g_Printed.clear();
    const float far[3] = {50, 50, 50};
    View(3)->SetLookAtForLoadingOnly(far);
    ASSERT_TRUE(Send(285, 0, 1));
    EXPECT_TRUE(g_Printed.empty());
    EXPECT_EQ(View(3)->LookAt[0], 50.0f) << "not shown: not framed";
}

TEST_F(ViewportCommands, CentringTheLookAtNeedsAnObjectWithAMesh)
{
    TKSN_Viewport* v = View(0);
    const float start[3] = {0.3f, 0.4f, 0.5f};
    v->SetLookAtForLoadingOnly(start);
    // Without an object the commands still report success; they just leave the look-at where it
    // was.
    for (int command : {289, 290, 291}) {
        ASSERT_TRUE(Send(command, Panel(0)->GetID()));
        EXPECT_EQ(v->LookAt[0], 0.3f);
        EXPECT_EQ(v->LookAt[1], 0.4f);
        EXPECT_EQ(v->LookAt[2], 0.5f);
    }
    // The square is centred at X 2 and Y -4. Commands 289 and 290 each set one axis, so both are
    // needed before the two values are checked.
    AddCurrentMesh("A", Square(1.0f, 2.0f, -4.0f));
    ASSERT_TRUE(Send(289, Panel(0)->GetID()));
    ASSERT_TRUE(Send(290, Panel(0)->GetID()));
    EXPECT_FLOAT_EQ(v->LookAt[0], 2.0f);
    EXPECT_FLOAT_EQ(v->LookAt[1], -4.0f);
    // Command 294 brings Z from its starting 0.5 to 0.
    ASSERT_TRUE(Send(294, Panel(0)->GetID()));
    EXPECT_EQ(v->LookAt[2], 0.0f);
}

TEST_F(ViewportCommands, ChannelMapsMatchAnyCaseButNeverGlossy)
{
    TKSN_ViewportPanel* p = Panel(0);
    TKSN_Viewport* v = View(0);
    v->DisplayMode = 1;
    // The name is matched without regard to case, but the viewport stores the channel's own
    // spelling, "Color". A match also switches the display mode to 3.
    ASSERT_TRUE(Send(307, p->GetID(), 0, -1, "color"));
    EXPECT_EQ(v->DisplayMode, 3);
    EXPECT_STREQ(v->materialChannelName, "Color");
    // Mode 2 is set beforehand so that a wrongly accepted name would show as a change to 3.
    // Rejected names still return true, so the result alone cannot tell.
    v->DisplayMode = 2;
    ASSERT_TRUE(Send(307, p->GetID(), 0, -1, "Glossy"));
    EXPECT_EQ(v->DisplayMode, 2);
    ASSERT_TRUE(Send(307, p->GetID(), 0, -1, "Nonsense"));
    EXPECT_EQ(v->DisplayMode, 2);
    g_Printed.clear();
    // Command 308 takes the mode as a number, so the channel chosen earlier by name stays
    // selected.
    ASSERT_TRUE(Send(308, p->GetID(), 3));
    EXPECT_EQ(v->DisplayMode, 3);
    EXPECT_TRUE(g_Printed.empty()) << "mode 3 through 308 prints nothing";
    EXPECT_STREQ(v->materialChannelName, "Color");
}

TEST_F(ViewportCommands, PanScrollersReadBackWhatTheySet)
{
    TKSN_Viewport* v = View(1);
    // With an identity view the screen axes line up with the world's, so 310 can be checked
    // against X and 311 against Y directly.
    KSN_SetIdentityView(v);
    Project->WorldCentre[0] = 0.25f;
    Project->WorldCentre[1] = -0.5f;
    Project->WorldCentre[2] = 0.0f;
    Project->SceneRadius = 100.0f;
    const float start[3] = {1.0f, 2.0f, 3.0f};
    v->SetLookAtForLoadingOnly(start);
    TGui_Gauge* gauge = W().AddGauge("pan", "", 0.0f, 10.0f);
    // Reading gives the look-at relative to the world centre, with Y negated: 1 - 0.25 = 0.75 for
    // 310 and -(2 + 0.5) = -2.5 for 311. Writing the same number back must return the look-at to
    // exactly 1, 2, 3, which fails if the two directions disagree on sign or centre.
    for (int command : {310, 311}) {
        SCOPED_TRACE(command);
        TQOREvent get(KestruneEvents_CommandCB, 0, command);
        get.idParameters[0] = v->GetID();
        get.dispatcherID = gauge->GetID();
        // Operation mode 0 reads the value into the first float parameter; mode 1 applies the
        // value found there.
        get.operationMode = 0;
        ASSERT_TRUE(QORProcessEventNow(&get));
        EXPECT_FLOAT_EQ(get.floatParameters[0], command == 310 ? 1.0f - 0.25f : -(2.0f + 0.5f));
        TQOREvent set(KestruneEvents_CommandCB, 0, command);
        set.idParameters[0] = v->GetID();
        set.dispatcherID = gauge->GetID();
        set.operationMode = 1;
        set.floatParameters[0] = get.floatParameters[0];
        ASSERT_TRUE(QORProcessEventNow(&set));
        EXPECT_FLOAT_EQ(v->LookAt[0], 1.0f);
        EXPECT_FLOAT_EQ(v->LookAt[1], 2.0f);
        EXPECT_FLOAT_EQ(v->LookAt[2], 3.0f);
    }
    TQOREvent stray(KestruneEvents_CommandCB, 0, 310);
    stray.idParameters[0] = v->GetID();
    EXPECT_FALSE(QORProcessEventNow(&stray)) << "no scroller";
    // The gauge is taken out of the window's structure before it is deleted, so nothing there
    // keeps pointing at it.
    gauge->Unlink();
    delete gauge;
}

// Command 260 opens the bracket and 262 closes it. Sending 261 while it is closed must not open
// it.
TEST_F(ViewportCommands, RealTimeDrawingIsABracket)
{
    Project->InteractiveMotion = false;
    ASSERT_TRUE(Send(261, 0));
    EXPECT_FALSE(Project->InteractiveMotion);
    ASSERT_TRUE(Send(260, 0));
    EXPECT_TRUE(Project->InteractiveMotion);
    ASSERT_TRUE(Send(265, 0));
    EXPECT_TRUE(Project->InteractiveMotion) << "265 only ends the tiling view's bracket";
    ASSERT_TRUE(Send(262, 0));
    EXPECT_FALSE(Project->InteractiveMotion);
}

TEST_F(ViewportCommands, RefreshingEverythingMarksEveryViewport)
{
    AddCurrentMesh("A", Square(0.5f));
    // The status is cleared first, so a 2 afterwards can only come from the refresh. Only shown
    // viewports are checked.
    for (TKSN_Viewport* v : App->viewports) v->ClearRenderedSceneStatus();
    g_Printed.clear();
    ASSERT_TRUE(Send(283, 0));
    EXPECT_EQ(g_Printed.front(), Lang.GetText(1597));
    for (TKSN_Viewport* v : App->viewports) {
        if (v->shown) {
            EXPECT_EQ(v->GetRenderedSceneStatus(), 2);
        }
    }
    // 299 refreshes every panel as well.
    const int before = Panel(0)->ViewChangedCount;
    ASSERT_TRUE(Send(299, 0));
    EXPECT_EQ(Panel(0)->ViewChangedCount, before + 1);
}

// Follows one viewport through Top, Front, undo to Top, redo to Front, paste of Left and undo to
// Front, checking along the way which of the undo and redo stacks hold an entry.
TEST_F(ViewportCommands, ViewChangesCanBeUndoneRedoneCopiedAndPasted)
{
    TKSN_Viewport* v = View(1);
    TKSN_ViewportPanel* p = Panel(1);
    // Calls the navigator's callback directly, without the dispatcher. Here 536261 undoes, 536262
    // redoes, 536259 copies and 536260 pastes.
    auto nav = [](int command) {
        TQOREvent e(TKSN_Navigator::NavigatorCommandsCB, 0, command);
        return TKSN_Navigator::NavigatorCommandsCB(&e);
    };
    // Each recording in a frame of its own: presets of one frame form one step.
    auto nextFrame = [] { ++App->frameCounter; };
    NavCleanStacks();
    EXPECT_TRUE(nav(536261)) << "an empty history still answers and refreshes";
    v->SetToTop(false);
    const std::string top = KSN_OrientationCaption(v);
    ASSERT_TRUE(Send(270, p->GetID()));
    ASSERT_NE(NavPeekUndoNode(), nullptr);
    EXPECT_EQ(KSN_OrientationCaption(v), "Front");
    nextFrame();
    ASSERT_TRUE(nav(536261));
    EXPECT_EQ(KSN_OrientationCaption(v), top);
    EXPECT_EQ(NavPeekUndoNode(), nullptr);
    ASSERT_NE(NavPeekRedoNode(), nullptr);
    nextFrame();
    ASSERT_TRUE(nav(536262));
    EXPECT_EQ(KSN_OrientationCaption(v), "Front");

    // The current viewport's view pasted into another viewport, undoable there.
    Project->SetCurrentViewportIndex(2);
    View(2)->SetToLeft(false);
    ASSERT_TRUE(nav(536259));
    Project->SetCurrentViewportIndex(1);
    nextFrame();
    ASSERT_TRUE(nav(536260));
    EXPECT_EQ(KSN_OrientationCaption(v), "Left");
    nextFrame();
    ASSERT_TRUE(nav(536261));
    EXPECT_EQ(KSN_OrientationCaption(v), "Front");
    // A recording other than a navigation press keeps the redo stack.
    NavSetupUndo(v);
    // The undo just above left an entry to redo, which is what this recording must not discard.
    EXPECT_NE(NavPeekRedoNode(), nullptr);
    NavCleanStacks();
    EXPECT_EQ(NavPeekUndoNode(), nullptr);
    EXPECT_EQ(NavPeekRedoNode(), nullptr);
}

// The background colour commands of the Viewports menu and the options
// window change the application's two colours, the ones the checkerboard is
// made from and the project file keeps; a cancelled dialog changes nothing.
TEST_F(ViewportCommands, BackgroundColourCommandsChangeTheCheckerboardsColours)
{
    // A colour dialog that answers with the next colour of its list.
    struct TPicker : TScriptedProvider {
        std::array<unsigned char, 3> Answer{};
        bool PickColour(unsigned char rgb[3]) override
        {
            // The base class still sees the request, but its answer is ignored. On confirmation
            // the colour of the current case replaces whatever is in rgb; on cancelling, false is
            // returned.
            TScriptedProvider::PickColour(rgb);
            if (ConfirmColour) std::copy(Answer.begin(), Answer.end(), rgb);
            return ConfirmColour;
        }
    } picker;
    OS.SetDialogProvider(&picker);
    const float grey[3] = {0.2f, 0.2f, 0.2f};
    struct TCase {
        int Command;
        bool Confirm;
        std::array<unsigned char, 3> Answer;
        std::array<float, 3> First, Second;   // after the command, from grey and grey
    };
    const std::array<float, 3> g = {0.2f, 0.2f, 0.2f};
    const std::array<float, 3> d1 = {QORglutWigits_DefaultBackgroundColor[0], QORglutWigits_DefaultBackgroundColor[1],
                                     QORglutWigits_DefaultBackgroundColor[2]};
    const std::array<float, 3> d2 = {QORglutWigits_DefaultBackgroundColorB[0],
                                     QORglutWigits_DefaultBackgroundColorB[1],
                                     QORglutWigits_DefaultBackgroundColorB[2]};
    // Commands 157 and 158 change the first and the second colour, 159 both. Command 160 restores
    // the defaults, so its answer of black must not show up anywhere.
    const TCase cases[] = {
        {157, true, {255, 0, 0}, {1, 0, 0}, g},
        {158, true, {0, 255, 0}, g, {0, 1, 0}},
        {159, true, {0, 0, 255}, {0, 0, 1}, {0, 0, 1}},
        {157, false, {255, 0, 0}, g, g},
        {159, false, {0, 0, 255}, g, g},
        {160, true, {0, 0, 0}, d1, d2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Command * 10 + c.Confirm);
        // Both colours go back to grey for each case, so a change made by the previous command
        // cannot pass for this one's.
        std::copy(grey, grey + 3, App->textureGridColor1);
        std::copy(grey, grey + 3, App->textureGridColor2);
        picker.Answer = c.Answer;
        picker.ConfirmColour = c.Confirm;
        // The pattern is built from grey beforehand, so that finding it marked as not initialised
        // afterwards shows that the command did this.
        SetupBackgroundPatternIfNecessary();
        ASSERT_TRUE(Send(c.Command, 0));
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(App->textureGridColor1[k], c.First[k], 1e-3f);
            EXPECT_NEAR(App->textureGridColor2[k], c.Second[k], 1e-3f);
        }
        // The pattern is made again from the new colours: pixel (1, 0) is
        // the first colour, (0, 0) the second.
        EXPECT_FALSE(BackgroundPatternInitialized);
        SetupBackgroundPatternIfNecessary();
        // Brightness scales only a quarter of the colour: at 1 a full channel gives 255, at 0 it
        // gives 191. Pixels take three bytes, so index 3 is the red of pixel 1 and index 1 the
        // green of pixel 0. The tolerance of 1 absorbs rounding.
        const float f = 0.25f * QORglutWigits_InterfaceBrightness + 0.75f;
        EXPECT_NEAR(BackgroundPattern[3], int(c.First[0] * 255.0f * f), 1);
        EXPECT_NEAR(BackgroundPattern[1], int(c.Second[1] * 255.0f * f), 1);
    }
    // The picker is a local object, so the fixture's provider must be back in place before it goes
    // out of scope.
    OS.SetDialogProvider(&Provider);
}

} // namespace
