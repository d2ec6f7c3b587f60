// The viewport panel without drawing: pixels to viewport units, the press
// held back in a viewport that is not current, the stroke bracket and the
// mirrored calls (with a recording tool), locked viewports, the hover
// read-out and its number rule, the polygon warning marker, the title bar's
// menus and captions, the six layouts and the viewport options window.
#include "KSN_ViewportTestSupport.h"

#include "GuiButton.h"
#include "GuiMenu.h"
#include "GuiWindow.h"
#include "KSN_PolygonCuller.h"
#include "KSN_ViewportOptionsWindow.h"
#include "QORString.h"

#include <algorithm>
#include <cstring>

namespace {

// [SECTION] Pointer input

TEST_F(ViewportFixture, PixelsBecomeViewportUnitsAcrossAndUpwards)
{
    // The panel is twice as wide as it is high, so a mix-up of width and height would show. Pixel
    // x runs from -1 at the left edge to 1 at the right, and y from 1 at the top down to -1. For
    // pixel (50, 75), x is 2 * 50 / 200 - 1 = -0.5 and y is 1 - 2 * 75 / 100 = -0.5.
    TKSN_ViewportPanel* p = Panel(0);
    p->SetSize(200, 100);
    struct TCase {
        int X, Y;
        float Fx, Fy;
    };
    for (const TCase& c : {TCase{0, 0, -1.0f, 1.0f}, TCase{200, 100, 1.0f, -1.0f}, TCase{100, 50, 0.0f, 0.0f},
                           TCase{50, 75, -0.5f, -0.5f}}) {
        SCOPED_TRACE(testing::Message() << c.X << "," << c.Y);
        // 9 lies outside the range of the units, so a call that leaves an output unwritten fails
        // the comparison.
        float fx = 9, fy = 9;
        p->PixelToUnits(c.X, c.Y, fx, fy);
        EXPECT_FLOAT_EQ(fx, c.Fx);
        EXPECT_FLOAT_EQ(fy, c.Fy);
    }
    // The tool and the project's last pointer position get the same units (a
    // right press reaches the tool without further ado).
    AddCurrentMesh("Head", Square(0.5f));
    UseTool(KSN_TOOL_MOUSE_INPUT);
    // The arguments are button, state (0 for a press, 1 for a release) and a position in the
    // panel's own pixels. The bottom right corner of the 200 by 100 panel must come out as (1,
    // -1).
    p->OnMouse(2, 0, 200, 100);
    ASSERT_EQ(Tool->Count("mouse"), 1);
    EXPECT_FLOAT_EQ(Tool->Calls.back().X, 1.0f);
    EXPECT_FLOAT_EQ(Tool->Calls.back().Y, -1.0f);
    EXPECT_FLOAT_EQ(Project->LastMouseFx, 1.0f);
    EXPECT_FLOAT_EQ(Project->LastMouseFy, -1.0f);
}

TEST_F(ViewportFixture, ALeftPressInAnotherViewportOnlyMakesItCurrent)
{
    AddCurrentMesh("Head", Square(0.5f));
    UseTool(KSN_TOOL_MOUSE_INPUT);
    Project->SetCurrentViewportIndex(0);
    TKSN_ViewportPanel* p = Panel(2);
    // Press, Drag and Release take window pixels, while the panel's own handlers take pixels
    // counted from its corner. That is why AbsX and AbsY are added here.
    const int x = p->AbsX + p->Width / 2, y = p->AbsY + p->Height / 2;

    // The press only queues 300: the viewport becomes current at the next pump pass.
    QOREvents_Clean();
    // Calling the handler directly leaves the queue as the press made it, so the event can be
    // counted before anything runs it.
    p->OnMouse(0, 0, 10, 10);
    EXPECT_EQ(CountQueued(300), 1);
    EXPECT_EQ(QOREvents_GetEventCount(), 1) << "and nothing else";
    // The index must still be the old one here, because the change belongs to the queued event and
    // not to the press itself.
    EXPECT_EQ(Project->GetCurrentViewportIndex(), 0);
    // The matching release must be swallowed as well, or the tool would get the end of a stroke it
    // never saw begin.
    p->OnMouse(0, 1, 10, 10);
    EXPECT_TRUE(Tool->Calls.empty());
    // The 300 left over from the direct call is dropped, so the count further down belongs to the
    // press through the window alone.
    QOREvents_Clean();

    // Through the window: press, drag and release; the pump runs 300 and nothing reaches the tool.
    Press(x, y);
    Drag(x + 5, y + 5);
    Release(x + 5, y + 5);
    EXPECT_TRUE(Tool->Calls.empty()) << "the tool saw neither press, motion nor release";
    EXPECT_EQ(Count(300), 1);
    KestruneEvents_ProcessEvents();
    EXPECT_EQ(Project->GetCurrentViewportIndex(), 2);

    // Now current: the next left press runs 300 at once and reaches the tool.
    g_RanCommands.clear();
    Press(x, y);
    // The list of run commands was emptied just before, so this single 300 comes from the second
    // press and not from the first.
    EXPECT_EQ(Count(300), 1);
    EXPECT_EQ(Tool->Names(), (std::vector<std::string>{"before", "mouse"}));
    Release(x, y);
    // The release adds its own mouse call and only then the closing call, so one click gives
    // before, press, release, after.
    EXPECT_EQ(Tool->Names(), (std::vector<std::string>{"before", "mouse", "mouse", "after"}));
}

TEST_F(ViewportFixture, ARightPressReachesTheToolWithoutMakingTheViewportCurrent)
{
    AddCurrentMesh("Head", Square(0.5f));
    UseTool(KSN_TOOL_MOUSE_INPUT);
    Project->SetCurrentViewportIndex(0);
    TKSN_ViewportPanel* p = Panel(1);
    Press(p->AbsX + 10, p->AbsY + 30, 2);
    ASSERT_EQ(Tool->Count("mouse"), 1);
    // Index 0 holds the opening "before" entry, so the press itself is the second call.
    EXPECT_EQ(Tool->Calls[1].Button, 2);
    EXPECT_EQ(CountQueued(300), 0);
    // The pump runs before the index is read, so a switch that had only been queued would also be
    // noticed.
    KestruneEvents_ProcessEvents();
    EXPECT_EQ(Project->GetCurrentViewportIndex(), 0);
}

// The right button never leaves a stroke half open: pressed during a left
// stroke it is dropped and the first release ends the stroke as a left
// release; a right drag of its own is bracketed by BeforeUse and AfterUse.
TEST_F(ViewportFixture, TheRightButtonDuringOrAfterAStrokeLeavesEveryUseClosed)
{
    AddCurrentMesh("Head", Square(0.5f));
    UseTool(KSN_TOOL_MOUSE_INPUT);
    Project->SetCurrentViewportIndex(0);
    TKSN_ViewportPanel* p = Panel(0);
    const int x = AbsX(p, 0.0f), y = AbsY(p, 0.0f);
    Press(x, y, 0);
    Drag(x + 4, y);
    // The right button goes down while the left one is still held. It must add no entry to the
    // tool's list, neither a second "before" nor a mouse call.
    Press(x + 4, y, 2);
    Drag(x + 8, y);
    // Two buttons went down, so two releases follow. The first closes the stroke, and the second
    // finds no stroke open and must add nothing, which keeps the list at six calls.
    Release(x + 8, y);
    Release(x + 8, y);
    EXPECT_EQ(Tool->Names(), (std::vector<std::string>{"before", "mouse", "motion", "motion", "mouse", "after"}));
    ASSERT_EQ(Tool->Calls.size(), 6u);
    // Calls[4] is the release. It must carry the button that began the stroke, here 0, although
    // the right button was pressed in between.
    EXPECT_EQ(Tool->Calls[4].Button, 0);
    EXPECT_EQ(Tool->Calls[4].State, 1);

    // Without clearing, the indexes below would still point into the left stroke.
    Tool->Calls.clear();
    Press(x, y, 2);
    Drag(x - 4, y);
    Drag(x - 8, y);
    Release(x - 8, y);
    EXPECT_EQ(Tool->Names(),
              (std::vector<std::string>{"before", "mouse", "motion", "motion", "mouse", "after"}));
    ASSERT_EQ(Tool->Calls.size(), 6u);
    EXPECT_EQ(Tool->Calls[1].Button, 2);
    EXPECT_EQ(Tool->Calls[4].Button, 2);
    EXPECT_EQ(Tool->Calls[4].State, 1);
}

TEST_F(ViewportFixture, MirroringRepeatsEachCallInTheOrderPrimaryXYXY)
{
    AddCurrentMesh("Head", Square(0.5f));
    Project->SetCurrentViewportIndex(0);
    TKSN_ViewportPanel* p = Panel(0);
    struct TCase {
        const char* Name;
        bool MirrorX, MirrorY;
        uint32_t Flags;
        int CallsPerInput;
    };
    // The mirrored cases need both flags: one lets pointer input reach the tool, the other asks
    // for the repeats.
    const uint32_t mirrored = KSN_TOOL_MOUSE_INPUT | KSN_TOOL_MIRRORED_INPUT;
    // CallsPerInput is 2 for one mirror axis and 4 for two, since the second axis doubles the
    // calls of the first. A tool that carries the no-repeats flag gets 1 even with both axes on.
    for (const TCase& c : {TCase{"X", true, false, mirrored, 2}, TCase{"X and Y", true, true, mirrored, 4},
                           TCase{"mirrors itself", true, true, mirrored | KSN_TOOL_NO_MIRRORED_REPEATS, 1},
                           TCase{"no mirroring", false, false, mirrored, 1}}) {
        SCOPED_TRACE(c.Name);
        Tool->Calls.clear();
        UseTool(c.Flags);
        Project->MirrorX = c.MirrorX;
        Project->MirrorY = c.MirrorY;
        const float fx = 0.25f, fy = -0.5f;
        Press(AbsX(p, fx), AbsY(p, fy));
        Drag(AbsX(p, fx) + 4, AbsY(p, fy));
        Release(AbsX(p, fx) + 4, AbsY(p, fy));
        // A press and a release both arrive as "mouse", hence the factor 2, while the single drag
        // gives one "motion" per repeat. With both axes on that makes 8 mouse and 4 motion calls,
        // still inside one before and after pair.
        EXPECT_EQ(Tool->Count("mouse"), 2 * c.CallsPerInput);
        EXPECT_EQ(Tool->Count("motion"), c.CallsPerInput);
        EXPECT_EQ(Tool->Count("before"), 1);
        EXPECT_EQ(Tool->Count("after"), 1);
        EXPECT_EQ(Tool->Calls.front().What, "before") << "BeforeUse comes before the primary call";
        EXPECT_EQ(Tool->Calls.back().What, "after") << "AfterUse comes after the last call";
        // The press calls: primary at the point, then X, Y and XY at the mirrored points
        // (in the viewport: the mirror about the centre).
        std::vector<TToolCall> press(Tool->Calls.begin() + 1, Tool->Calls.begin() + 1 + c.CallsPerInput);
        // The recorded primary point is the reference for the mirrored ones, not fx and fy. The
        // point passes through whole pixels on its way to the tool, so it may differ slightly from
        // what was asked for, which the tolerance of 0.02 allows.
        const float px = press[0].X, py = press[0].Y;
        EXPECT_NEAR(px, fx, 0.02f);
        EXPECT_NEAR(py, fy, 0.02f);
        EXPECT_FALSE(press[0].Mirror) << "IsMirrorStroke is false only for the primary call";
        if (c.CallsPerInput == 4) {
            // The order is primary, X, Y, XY. From about (0.25, -0.5) the repeats land at (-0.25,
            // -0.5), (0.25, 0.5) and (-0.25, 0.5).
            const float expected[4][2] = {{px, py}, {-px, py}, {px, -py}, {-px, -py}};
            for (int i = 1; i < 4; ++i) {
                EXPECT_TRUE(press[size_t(i)].Mirror);
                EXPECT_FLOAT_EQ(press[size_t(i)].X, expected[i][0]);
                EXPECT_FLOAT_EQ(press[size_t(i)].Y, expected[i][1]);
                // The previous point is mirrored along with the call.
                EXPECT_FLOAT_EQ(press[size_t(i)].PrevX, expected[i][0]);
                EXPECT_FLOAT_EQ(press[size_t(i)].PrevY, expected[i][1]);
            }
        }
    }
    Project->MirrorX = Project->MirrorY = false;
}

TEST_F(ViewportFixture, TheMirrorPointFollowsTheViewportOrTheWorld)
{
    float mx = 0, my = 0;
    Project->MirrorInViewport = true;
    // Mirroring in the viewport is about its centre and needs no matrix, so both signs simply
    // flip.
    KSN_GetMirrorPoint(View(0), 0.25f, -0.5f, mx, my);
    EXPECT_FLOAT_EQ(mx, -0.25f);
    EXPECT_FLOAT_EQ(my, 0.5f);
    // In the world: through the view and back; with a view shifted by 0.1 in x
    // the world mirror lands elsewhere than the viewport mirror.
    Project->MirrorInViewport = false;
    TKSN_Viewport* v = View(0);
    KSN_SetIdentityView(v);
    // Element 12 shifts x. This matrix and the next one must stay inverse to each other, because
    // the point goes to the world through one and comes back through the other.
    v->CombinedMatrix[12] = 0.1f;          // world to units: x + 0.1
    v->InverseCombinedMatrix[12] = -0.1f;  // units to world: x - 0.1
    KSN_GetMirrorPoint(v, 0.25f, -0.5f, mx, my);
    // Unit 0.25 is 0.15 in the world, its mirror is -0.15, and back in units that is -0.05. The
    // viewport mirror would have given -0.25.
    EXPECT_FLOAT_EQ(mx, -(0.25f - 0.1f) + 0.1f);
    // The view is not shifted in y, so both kinds of mirror agree on this axis.
    EXPECT_FLOAT_EQ(my, 0.5f);
    Project->MirrorInViewport = true;
}

TEST_F(ViewportFixture, AReleaseOnAnotherPanelMarksItOutsideWithoutAfterUse)
{
    AddCurrentMesh("Head", Square(0.5f));
    UseTool(KSN_TOOL_MOUSE_INPUT);
    Project->SetCurrentViewportIndex(0);
    TKSN_ViewportPanel* p = Panel(0);
    Press(p->AbsX + 20, p->AbsY + 30);
    // The rest of the test rests on the window remembering panel 0 as the holder of the press, so
    // it stops here if that fails.
    ASSERT_EQ(W().GetOnMouseDownNode(), p);
    Tool->ReleasedOutside = 0;
    // The release goes straight to the other panel, while panel 0 still holds the press. The tool
    // must be told that the release fell outside, and gets neither a mouse call for it nor the
    // closing call.
    Panel(1)->OnMouse(0, 1, 5, 5);
    EXPECT_EQ(Tool->ReleasedOutside, 1);
    EXPECT_EQ(Tool->Count("after"), 0);
    EXPECT_EQ(Tool->Count("mouse"), 1) << "only the press";
}

// A tool that hands back to its linked tool on release swaps the current
// tool in the panel, while the project's per-vertex culler may run on a
// worker and read the current tool: the swap stops the culler first, so no
// value of that run counts for the linked tool.
TEST_F(ViewportFixture, AReleaseBackToTheLinkedToolStopsTheRunningCullerFirst)
{
    TKSN_Mesh* mesh = AddCurrentMesh("Head", Square(0.5f));
    UseTool(KSN_TOOL_MOUSE_INPUT);
    // This tool lives on the stack and becomes the current tool during the test, so the pointer to
    // it has to be cleared again before the end.
    TRecordingTool linked;
    Tool->ReturnToLinkedTool = true;
    Tool->LinkedTool = &linked;
    Project->SetCurrentViewportIndex(0);
    Project->EffectiveCullingMethod = 3;
    Project->StartVertexCulling();
    // The first run must be finished before its values are overwritten below, or the worker could
    // still write over the marks.
    Project->PolygonCuller->WaitForCompletion();
    ASSERT_TRUE(App->vertexCullingValid);
    constexpr float kOldRun = 0.5f;   // no run writes it
    // Every finished value is replaced by the mark while the valid flag stays set. A mark that
    // survives together with the flag later on shows that the run made for the old tool still
    // counts.
    std::fill(mesh->VertexCulledValues, mesh->VertexCulledValues + mesh->GetVCount(), kOldRun);

    TKSN_ViewportPanel* p = Panel(0);
    Press(p->AbsX + 20, p->AbsY + 30);
    Release(p->AbsX + 20, p->AbsY + 30);
    EXPECT_EQ(App->currentTool, &linked);
    // The swap may have started a new run, so the values are read only after any worker has
    // finished.
    Project->PolygonCuller->WaitForCompletion();
    // Either outcome is accepted: the results are flagged as not valid, or a new run has replaced
    // every mark. Only a valid flag with a mark left over fails.
    const bool oldRunCounts = App->vertexCullingValid &&
                              std::count(mesh->VertexCulledValues, mesh->VertexCulledValues + mesh->GetVCount(), kOldRun) > 0;
    EXPECT_FALSE(oldRunCounts);
    // The linked tool goes out of scope here, so the application must not keep pointing at it.
    App->currentTool = nullptr;
}

TEST_F(ViewportFixture, ALockedViewportKeepsInputFromToolsThatRespectTheLock)
{
    AddCurrentMesh("Head", Square(0.5f));
    UseTool(KSN_TOOL_MOUSE_INPUT);
    Project->SetCurrentViewportIndex(0);
    TKSN_ViewportPanel* p = Panel(0);
    View(0)->Lock();
    const int x = p->AbsX + 20, y = p->AbsY + 30;
    Press(x, y);
    Drag(x + 3, y);
    Release(x + 3, y);
    EXPECT_TRUE(Tool->Calls.empty());

    // The viewport stays locked. Only the tool's own answer about the lock has changed, so the two
    // mouse calls, press and release, come from that alone.
    Tool->IgnoreLock = true;
    Press(x, y);
    Release(x, y);
    EXPECT_EQ(Tool->Count("mouse"), 2) << "a tool that ignores the lock still works";

    // A double click warns with the viewport's name and flashes its orientation box.
    g_Printed.clear();
    QOREvents_Clean();
    // The handler wants pixels within the panel, so the offset added for the window calls is taken
    // off again.
    EXPECT_FALSE(p->OnDoubleClick(x - p->AbsX, y - p->AbsY));
    ASSERT_EQ(CountQueued(279), 1);
    // The newest event is the one looked at. Its owner is the viewport and not the panel.
    EXPECT_EQ(QOREvents_PeekEvent(QOREvents_GetEventCount() - 1)->GetOwnerID(), View(0)->GetID());
    EXPECT_EQ(LastPrinted(), QORFormat(Lang.GetText(1461), View(0)->GetName()));
    EXPECT_EQ(Tool->Count("double"), 0);
    View(0)->Unlock();
}

TEST_F(ViewportFixture, APanelWithoutItsViewportDoesNothing)
{
    AddCurrentMesh("Head", Square(0.5f));
    UseTool(KSN_TOOL_MOUSE_INPUT);
    // The panel is given a window as parent but no viewport, so each handler has to cope with the
    // lack of one.
    TKSN_ViewportPanel orphan(&W());
    orphan.SetSize(100, 100);
    orphan.OnMouse(2, 0, 10, 10);
    orphan.OnPassive(10, 10);
    EXPECT_FALSE(orphan.OnDoubleClick(10, 10));
    // The ID belongs to an existing object, so finding something under it is not enough. The panel
    // must also reject it for being of the wrong class and report no viewport.
    orphan.AssignViewport(Project->GetID());   // an object of another class
    orphan.OnMouse(2, 0, 10, 10);
    EXPECT_EQ(orphan.GetViewport(), nullptr);
    EXPECT_TRUE(Tool->Calls.empty());
    EXPECT_TRUE(g_Hint.empty());
    // The panel is a local object, so it is taken out of the window before it is destroyed.
    orphan.Unlink();
}

// [SECTION] Hover read-out

TEST(ReadoutNumber, DecimalsFollowTheMagnitude)
{
    struct TCase {
        float Value;
        int MaxDecimals;
        const char* Text;
    };
    // Larger values get fewer decimals: 0.5 has three, 12.5 two, 999.5 one and 1234.6 none, which
    // rounds it to 1235. Very small values do not follow this, as 0.05 becomes 0.1 with a single
    // decimal. The sign does not count towards the magnitude, and a limit of 0 cuts 7.25 to 7.
    for (const TCase& c : {TCase{0.5f, 4, "0.500"}, TCase{12.5f, 4, "12.50"}, TCase{0.05f, 4, "0.1"},
                           TCase{1234.6f, 4, "1235"}, TCase{999.5f, 4, "999.5"}, TCase{0.0f, 4, "0"},
                           TCase{-0.5f, 4, "-0.500"}, TCase{50.0f, 1, "50"}, TCase{0.05f, 1, "0.1"},
                           TCase{7.25f, 0, "7"}}) {
        SCOPED_TRACE(testing::Message() << c.Value << " / " << c.MaxDecimals);
        char text[64];
        // The function returns the text it has formatted, so its result can be compared directly.
        EXPECT_STREQ(KSN_FormatReadoutNumber(text, sizeof text, c.Value, c.MaxDecimals), c.Text);
    }
}

// Sets up a hover over viewport 0 with an identity view, so mesh coordinates can be read as
// viewport units and the centre of the panel looks at the origin. The tests place a mesh around
// that point, send a pointer move without a button and read the hint text and the globals it
// leaves behind.
class ReadoutFixture : public ViewportFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first, because the lines below already use the project, the view
        // and the panel.
        ViewportFixture::SetUp();
        Project->SetCurrentViewportIndex(0);
        KSN_SetIdentityView(View(0));
        p = Panel(0);
    }
    void HoverCentre() { p->OnPassive(p->Width / 2, p->Height / 2); }
    TKSN_ViewportPanel* p = nullptr;
};

TEST_F(ReadoutFixture, APolygonListsTenCornersThenAnEllipsis)
{
    std::vector<std::array<float, 3>> points;
    std::vector<int> corners;
    for (int i = 0; i < 12; ++i) {
        // The corners lie 30 degrees apart on a circle of radius 0.5, so the polygon surrounds the
        // hover point. Twelve corners are two more than the read-out lists.
        const double a = 2.0 * 3.14159265358979 * i / 12;
        points.push_back({float(0.5 * std::cos(a)), float(0.5 * std::sin(a)), 0.0f});
        corners.push_back(i);
    }
    // The mesh has no texture vertices, so all twelve texture indexes are -1. That is why the UV
    // part must be missing from the text.
    TKSN_Mesh* mesh = AddCurrentMesh("Twelve", SubDTest::MakeMesh(points, {}, {{corners, std::vector<int>(12, -1)}}));
    ASSERT_EQ(mesh->vGetPolyN(0), 12);
    HoverCentre();
    EXPECT_NE(g_Hint.find("[b]Object:[/b] Twelve\n"), std::string::npos) << g_Hint;
    // The line break right after the dots shows that nothing follows the tenth corner.
    EXPECT_NE(g_Hint.find("[b]Points:[/b]  {0},  {1},  {2},  {3},  {4},  {5},  {6},  {7},  {8},  {9}...\n"),
              std::string::npos)
        << g_Hint;
    EXPECT_EQ(g_Hint.find("{10}"), std::string::npos);
    EXPECT_EQ(g_Hint.find("[b]UV:[/b]"), std::string::npos) << "no texture vertices";
    EXPECT_EQ(OnPassive_Closest_Mesh_ID, mesh->GetID());
    EXPECT_EQ(OnPassive_Closest_ip, 0);
}

TEST_F(ReadoutFixture, TheReadOutListsTheUserLayersOfThePolygon)
{
    TKSN_Mesh* mesh = AddCurrentMesh("Head", Square(0.5f));
    for (int i : {1, 3, 30}) Project->PolygonLayers[i]->SetName("Layer-%d", i);
    struct TCase {
        uint32_t Mask;
        const char* Expected;   // null: no layers part
    };
    // Layer n has bit n - 1. Mask 0x5 sets bits 0 and 2, so layers 1 and 3 are listed. Mask
    // 0x20000000 is bit 29, layer 30, which brings up the heading but no name.
    for (const TCase& c : {TCase{0, nullptr}, TCase{0x5, "[b]In Layers...[/b]\n    Layer-1\n    Layer-3\n"},
                           TCase{0x20000000, "[b]In Layers...[/b]\n"}}) {
        SCOPED_TRACE(c.Mask);
        mesh->Polygons[0].LayerFlags = c.Mask;
        HoverCentre();
        if (!c.Expected) {
            EXPECT_EQ(g_Hint.find("In Layers"), std::string::npos);
        } else {
            const size_t at = g_Hint.find("[b]In Layers...[/b]");
            ASSERT_NE(at, std::string::npos) << g_Hint;
            // The text is compared from the heading to its very end, which also proves that the
            // layers part comes last.
            EXPECT_EQ(g_Hint.substr(at), c.Expected) << "the hidden layer is never listed";
        }
    }
    // The parts come in the order: viewport, object, vertex, polygon, UV, layers.
    const size_t viewport = g_Hint.find("[b]Viewport:[/b]"), object = g_Hint.find("[b]Object:[/b]"),
                 vertex = g_Hint.find("[b]Vertex:[/b]"), polygon = g_Hint.find("[b]Polygon:[/b] 0"),
                 uv = g_Hint.find("[b]UV:[/b]");
    // A part that is not found gives npos, the largest possible value. Since each position must be
    // smaller than the next and the last one is checked against npos, the chain also proves that
    // all five parts are present.
    EXPECT_LT(viewport, object);
    EXPECT_LT(object, vertex);
    EXPECT_LT(vertex, polygon);
    EXPECT_LT(polygon, uv);
    EXPECT_NE(uv, std::string::npos);
}

TEST_F(ReadoutFixture, LongNamesAreCutNeverOverrun)
{
    TKSN_Mesh* mesh = AddCurrentMesh("x", Square(0.5f));
    const std::string longName(999, 'n');
    mesh->OwnerObject->SetName("%s", longName.c_str());
    // Each layer gets a 999 character name of one repeated letter. The 29 names together are
    // nearly 29000 characters, far more than the read-out may hold.
    for (int i = 1; i <= 29; ++i) Project->PolygonLayers[i]->SetName("%s", std::string(999, char('a' + i % 26)).c_str());
    // These are bits 0 to 28, so the polygon is in layers 1 to 29 and not in layer 30, which is
    // never listed.
    mesh->Polygons[0].LayerFlags = 0x1FFFFFFF;
    HoverCentre();
    ASSERT_FALSE(g_Hint.empty());
    EXPECT_LT(g_Hint.size(), 10000u);
    EXPECT_NE(g_Hint.find("[b]In Layers...[/b]"), std::string::npos) << "the layers part is there, cut";
    // Each part fits its own buffer: at most 999 bytes of layer names.
    const size_t at = g_Hint.find("[b]In Layers...[/b]");
    // The layers part comes last, so the distance from its heading to the end of the text is its
    // whole length.
    EXPECT_LE(g_Hint.size() - at, 999u);
    EXPECT_NE(g_Hint.find("[b]Polygon:[/b] 0"), std::string::npos) << "the other parts are whole";
}

TEST_F(ReadoutFixture, WhileDrawingInRealTimeOnlyTheViewportLineShows)
{
    AddCurrentMesh("Head", Square(0.5f));
    View(0)->DisplayMode = 1;
    Project->InteractiveMotion = true;
    HoverCentre();
    // The whole text is compared, not searched, so any further part would fail here.
    EXPECT_EQ(g_Hint, QORFormat("[b]Viewport:[/b] %s [b]Display Mode:[/b] %s\n", View(0)->GetName(),
                                Lang.GetText(1133)));
    // An ID of 0 means that no mesh is recorded under the pointer, although one lies right there.
    EXPECT_EQ(OnPassive_Closest_Mesh_ID, 0u);
    Project->InteractiveMotion = false;
    View(0)->DisplayMode = 3;
    HoverCentre();
    EXPECT_NE(g_Hint.find("[b]Display Mode:[/b] Color Maps\n"), std::string::npos) << g_Hint;
}

// [SECTION] Polygon warnings and layer colours

TEST_F(ReadoutFixture, ALockedPolygonOnTheSymmetricSideShowsTheLockIcon)
{
    // Two quads meet at x = 0. Polygon 0 covers the left half and polygon 1 the right half, so the
    // sign of x decides which one is hovered.
    TKSN_Mesh* mesh = AddCurrentMesh("Head", SubDTest::MakeMesh({{-0.5f, -0.5f, 0}, {0, -0.5f, 0}, {0, 0.5f, 0},
                                                                  {-0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}},
                                                                 {}, {{{0, 1, 2, 3}, {}}, {{1, 4, 5, 2}, {}}}));
    UseTool(KSN_TOOL_MOUSE_INPUT | KSN_TOOL_SYMMETRIC);
    Project->UseSymmetry = true;
    mesh->OwnerObject->SymmetryEnabled = true;
    // Entry i names the partner of polygon i, so here each quad is the other's mirror image.
    int32_t partners[2] = {1, 0};
    mesh->activePolygonPartnerA = partners;
    // The polygon is both on the symmetric side and locked, and the lock has to win in the icon as
    // well as in the text.
    mesh->PolygonFlags[0] |= QORPoly_Locked;
    Project->PolygonLayers[31]->Color[0] = 0.25f;
    mesh->Polygons[0].LayerFlags = 1u << 30;   // the locked layer
    Project->PolygonLayers[31]->Locked = true;

    const int x = PixelX(p, -0.25f), y = PixelY(p, 0.0f);
    p->OnPassive(x, y);
    TGui_Node* marker = W().LockIcon;
    ASSERT_TRUE(marker->Shown);
    EXPECT_EQ(marker->GetGraphic(), QORglut_Textures_GetTextureFromList("Lock_icon"));
    EXPECT_STREQ(PolygonHoverOverWarningHint, Lang.GetText(1663));
    // Searching backwards from position 0 can match only at the very start, so this checks a
    // prefix.
    EXPECT_EQ(g_Hint.rfind(std::string(Lang.GetText(1663)) + "\n", 0), 0u) << "the warning opens the read-out";
    // The marker sits 10 pixels to the right of the pointer and 10 above it, in window pixels,
    // where y grows downwards.
    EXPECT_EQ(marker->X, p->AbsX + x + 10);
    EXPECT_EQ(marker->Y, p->AbsY + y - 10);

    // Unlocked, the symmetric side speaks for itself.
    mesh->PolygonFlags[0] &= ~uint32_t(QORPoly_Locked);
    // Only the polygon's own flag has been cleared. Layer 31 is still locked, and yet the symmetry
    // warning takes over, so the lock warning hangs on the flag.
    p->OnPassive(x, y);
    EXPECT_EQ(marker->GetGraphic(), QORglut_Textures_GetTextureFromList("Attention_Icon"));
    EXPECT_STREQ(PolygonHoverOverWarningHint, Lang.GetText(1592));
    // Over the other polygon (no partner of its own in this map's view) nothing shows.
    partners[1] = -1;
    p->OnPassive(PixelX(p, 0.25f), y);
    EXPECT_FALSE(marker->Shown);
    EXPECT_STREQ(PolygonHoverOverWarningHint, "");
    // The table is a local array, so the mesh must let go of it before the test returns.
    mesh->activePolygonPartnerA = nullptr;
}

TEST_F(ReadoutFixture, ASteepPolygonWarnsWhenTheBrushFadesByAngle)
{
    // A quad tilted almost edge-on to the view (its normal 11 degrees off the screen).
    AddCurrentMesh("Steep", SubDTest::MakeMesh({{-0.5f, -0.1f, -0.49f}, {0.5f, -0.1f, -0.49f}, {0.5f, 0.1f, 0.49f},
                                                {-0.5f, 0.1f, 0.49f}},
                                               {}, {{{0, 1, 2, 3}, {}}}));
    UseTool(KSN_TOOL_MOUSE_INPUT | KSN_TOOL_POLYGON_INFO);
    Tool->Brush = true;
    struct TCase {
        bool AngleFade;
        const char* Warning;
    };
    // Both cases hover over the same steep quad with the same brush. Only the angle fade switch
    // differs, so the warning can come from nothing else.
    for (const TCase& c : {TCase{false, ""}, TCase{true, Lang.GetText(1667)}}) {
        SCOPED_TRACE(c.AngleFade);
        Project->DoAngleFade = c.AngleFade;
        HoverCentre();
        EXPECT_STREQ(PolygonHoverOverWarningHint, c.Warning);
        EXPECT_EQ(W().LockIcon->Shown, c.AngleFade);
    }
    // The same brush over a polygon facing the view has nothing to say.
    TKSN_Mesh* facing = AddCurrentMesh("Facing", Square(0.3f));
    // The fade stays on, so the silence over this polygon is due to its direction alone.
    Project->DoAngleFade = true;
    // The steep quad reaches only up to y = 0.1, so at 0.2 the pointer is past it and meets the
    // facing square.
    p->OnPassive(PixelX(p, 0.0f), PixelY(p, 0.2f));
    EXPECT_EQ(OnPassive_Closest_Mesh_ID, facing->GetID());
    EXPECT_STREQ(PolygonHoverOverWarningHint, "");
    EXPECT_FALSE(W().LockIcon->Shown);
    Project->DoAngleFade = false;
}

TEST_F(ViewportFixture, AReshapeRefreshesThePanelAndTellsTheInterface)
{
    TKSN_ViewportPanel* p = Panel(1);
    // The status is cleared first, so the 2 read at the end must come from the reshape.
    View(1)->ClearRenderedSceneStatus();
    QOREvents_Clean();
    const int before = p->ViewChangedCount;
    p->OnReshape();
    ASSERT_EQ(CountQueued(442), 1);
    EXPECT_EQ(QOREvents_PeekEvent(0)->GetOwnerID(), p->GetID());
    EXPECT_EQ(p->ViewChangedCount, before + 1);
    EXPECT_EQ(View(1)->GetRenderedSceneStatus(), 2);
}

TEST_F(ViewportFixture, APolygonShowsTheColourOfItsChosenLayer)
{
    TKSN_Mesh* mesh = AddCurrentMesh("Head", Square(0.5f));
    // The locks are set to a known state, as a locked layer takes part in the choice. Only layer
    // 31 is locked afterwards.
    for (int i = 0; i < 32; ++i) Project->PolygonLayers[i]->Locked = false;
    Project->PolygonLayers[31]->Locked = true;
    struct TCase {
        uint32_t Mask;
        int Current, Expected;
    };
    auto bit = [](int layer) { return 1u << (layer - 1); };
    // A polygon in no layer falls back to layer 0. A locked layer comes first, so 31 is chosen
    // over 3. Next comes the current layer if the polygon is in it, which gives 3. Otherwise the
    // higher layer is taken, 5 rather than 3.
    for (const TCase& c : {TCase{0, 0, 0}, TCase{bit(31) | bit(3), 0, 31}, TCase{bit(3) | bit(5), 3, 3},
                           TCase{bit(3) | bit(5), 0, 5}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.Mask);
        mesh->Polygons[0].LayerFlags = c.Mask;
        Project->CurrentLayerIndex = c.Current;
        EXPECT_EQ(ChoosePolygonLayer(mesh, 0), Project->PolygonLayers[c.Expected]);
    }
    Project->CurrentLayerIndex = 0;
}

// [SECTION] Title bar

TEST_F(ViewportFixture, TheOrientationMenuOffersCopiesOnlyOnTheAuxiliaryViewports)
{
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        TKSN_ViewportPanel* p = Panel(i);
        ASSERT_NE(p->OrientationOptions, nullptr);
        // The command is run with the panel as owner before the menu is read, so the entries match
        // the present state of that panel.
        ASSERT_TRUE(Run(267, 1, 0, 0.0f, p->GetID()));
        const std::vector<TGui_MenuText*> items = Items(p->OrientationOptions->GetMenu());
        // Viewport 0 is the main one and has 10 entries. The others have 9 more for the copies,
        // and separators count in both numbers.
        ASSERT_EQ(items.size(), i == 0 ? 10u : 19u);
        EXPECT_STREQ(items[2]->GetName(), "Lock");
        EXPECT_FALSE(items[2]->Pressed);
        for (size_t k = 4; k < items.size(); ++k)
            if (!items[k]->IsSeparator()) {
                EXPECT_TRUE(items[k]->IsEnabled()) << items[k]->GetName();
            }
    }
    View(1)->Lock();
    ASSERT_TRUE(Run(267, 1, 0, 0.0f, Panel(1)->GetID()));
    const std::vector<TGui_MenuText*> items = Items(Panel(1)->OrientationOptions->GetMenu());
    EXPECT_TRUE(items[2]->Pressed) << "Lock is checked";
    // The entries from index 4 on are the ones that the lock switches off. The lock entry itself
    // comes before them and must stay in reach so that the viewport can be unlocked.
    for (size_t k = 4; k < items.size(); ++k)
        if (!items[k]->IsSeparator()) {
            EXPECT_FALSE(items[k]->IsEnabled()) << items[k]->GetName();
        }
    View(1)->Unlock();
    EXPECT_FALSE(Run(267, 1, 0, 0.0f, View(1)->GetID())) << "the owner must be a panel";
}

TEST_F(ViewportFixture, TheCaptionNamesTheOrientation)
{
    struct TCase {
        const char* Name;
        int Viewport;
        // A plain function pointer is enough, because none of the lambdas below captures anything.
        void (*Turn)(TKSN_Viewport*);
        const char* Caption;
    };
    for (const TCase& c :
         {TCase{"front", 0, [](TKSN_Viewport* v) { v->SetToFront(false); }, "Front"},
          TCase{"by hand", 0,
                [](TKSN_Viewport* v) {
                    v->SetToFront(false);
                    float m[16];
                    std::copy(v->RotationMatrix, v->RotationMatrix + 16, m);
                    // This is a turn about the y axis by about 37 degrees. As 0.8 squared plus 0.6
                    // squared is 1, the matrix stays a true rotation, but it matches no named
                    // direction, hence the caption "User".
                    m[0] = 0.8f, m[2] = 0.6f, m[8] = -0.6f, m[10] = 0.8f;
                    v->SetRotationMatrix(m);
                },
                "User"},
          TCase{"left (auto)", 2, [](TKSN_Viewport* v) { v->SetToLeft(true); }, "Left (Auto)"},
          TCase{"copy main (auto)", 2, [](TKSN_Viewport* v) { v->CloneViewport(0, true); }, "Copy Main (Auto)"}}) {
        SCOPED_TRACE(c.Name);
        TKSN_ViewportPanel* p = Panel(c.Viewport);
        c.Turn(View(c.Viewport));
        // The caption is written by this update, so it has to come after the turn.
        p->OnUpdateContents();
        EXPECT_STREQ(p->OrientationOptions->Box->GetName(), c.Caption);
        EXPECT_EQ(p->TitleBar->Width, p->Width);
    }
}

TEST_F(ViewportFixture, TheDisplayDropDownNeverShowsInTheBar)
{
    for (int width : {120, 400, 2000}) {
        SCOPED_TRACE(width);
        TKSN_ViewportPanel* p = Panel(0);
        // The width is set directly, with no layout pass, so the visibility has to be worked out
        // by the explicit call below. The three widths run from very narrow to far wider than the
        // bar needs.
        p->Width = width;
        p->UpdateVisibilityForTitleBarItems();
        EXPECT_TRUE(p->OrientationOptions->Shown);
        EXPECT_FALSE(p->DisplayOptions->Shown);
    }
}

TEST_F(ViewportFixture, TheDisplayMenuChecksTheViewportsMode)
{
    TKSN_ViewportPanel* p = Panel(0);
    View(0)->DisplayMode = 3;
    // The channel is stored in lower case, while its display name is looked up as "Bump". The
    // right entry must be checked all the same.
    std::snprintf(View(0)->materialChannelName, sizeof View(0)->materialChannelName, "%s", "bump");
    UpdateDisplayModeMenu(p, p->DisplayOptions);
    std::vector<std::string> checked;
    for (TGui_MenuText* item : RealItems(p->DisplayOptions->GetMenu()))
        if (item->Pressed) checked.push_back(item->GetName());
    const std::string bump = QORFormat("%s %s", App->GetDisplayNameForChannel("Bump"), Lang.GetText(1126));
    // Comparing the whole list shows that this entry is checked and that no other one is.
    EXPECT_EQ(checked, std::vector<std::string>{bump});
    for (TGui_MenuText* item : RealItems(p->DisplayOptions->GetMenu()))
        EXPECT_EQ(std::string(item->GetName()).find("Glossy"), std::string::npos);
    View(0)->DisplayMode = 4;
    UpdateDisplayModeMenu(p, p->DisplayOptions);
    // Besides the check marks, the same update writes the caption of the drop-down box.
    EXPECT_STREQ(p->DisplayOptions->Box->GetName(), Lang.GetText(1135));
}

// [SECTION] Layouts

TEST(ViewportLayouts, EachConfigurationPlacesItsPanels)
{
    using R = TKSN_ViewportRect;
    struct TCase {
        int Config;
        std::vector<int> Shown;
        R Rects[4];
        int LeftOver;
    };
    // 1003 is no multiple of 8, so a remainder is left over: 1003 - 1000 = 3 for a single column.
    // Two columns get 501 each, cut to 496, and leave 1003 - 992 = 11.
    const int W = 1003, H = 600;
    // Each rectangle is X, Y, width and height. In configuration 5 the side column is a quarter of
    // the width, 250 cut to 248, the main panel takes 1000 - 248 = 752, and the three side panels
    // are 600 / 3 = 200 high.
    const TCase cases[] = {
        {0, {0}, {{0, 0, 1000, 600}, {}, {}, {}}, 3},
        {1, {0, 1}, {{496, 0, 496, 600}, {0, 0, 496, 600}, {}, {}}, 11},
        {2, {0, 1}, {{0, 300, 1000, 300}, {0, 0, 1000, 300}, {}, {}}, 3},
        {3, {0, 1, 2}, {{0, 300, 992, 300}, {0, 0, 496, 300}, {496, 0, 496, 300}, {}}, 11},
        {4, {0, 1, 2, 3}, {{496, 300, 496, 300}, {0, 300, 496, 300}, {496, 0, 496, 300}, {0, 0, 496, 300}}, 11},
        {5, {0, 1, 2, 3}, {{248, 0, 752, 600}, {0, 0, 248, 200}, {0, 200, 248, 200}, {0, 400, 248, 200}}, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Config);
        TKSN_ViewportRect rects[4];
        bool shown[4];
        int leftOver = -1;
        ASSERT_TRUE(KSN_ViewportLayout(c.Config, W, H, rects, shown, leftOver));
        EXPECT_EQ(leftOver, c.LeftOver);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const bool expected = std::find(c.Shown.begin(), c.Shown.end(), i) != c.Shown.end();
            EXPECT_EQ(shown[i], expected);
            // The rectangle of a hidden panel is not checked, so callers should go by the shown
            // flag first.
            if (!expected) continue;
            EXPECT_EQ(rects[i].X, c.Rects[i].X);
            EXPECT_EQ(rects[i].Y, c.Rects[i].Y);
            EXPECT_EQ(rects[i].Width, c.Rects[i].Width);
            EXPECT_EQ(rects[i].Height, c.Rects[i].Height);
        }
    }
    TKSN_ViewportRect rects[4];
    bool shown[4];
    int leftOver = 7;
    // Configurations run from 0 to 5, so 6 is the first number that must be refused.
    EXPECT_FALSE(KSN_ViewportLayout(6, W, H, rects, shown, leftOver));
    // A tall area: the side column takes a third of the height.
    ASSERT_TRUE(KSN_ViewportLayout(5, 400, 900, rects, shown, leftOver));
    // A third of 900 is 300, cut to 296 as a multiple of 8. That exceeds a quarter of the width,
    // and the main panel keeps 400 - 296 = 104.
    EXPECT_EQ(rects[1].Width, 296);
    EXPECT_EQ(rects[0].Width, 104);
}

TEST_F(ViewportFixture, AMaximisedPanelOverridesTheConfiguration)
{
    for (int config : {0, 4, 5}) {
        SCOPED_TRACE(config);
        App->viewportLayout = config;
        W().MaximizedViewportPanel = Panel(2);
        Layout();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Panel(i)->Shown, i == 2);
        // The viewport has a shown flag of its own, which must follow that of its panel.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(View(i)->shown, i == 2);
        EXPECT_EQ(Panel(2)->X, W().ModeButtonBar->Width);
        EXPECT_EQ(Panel(2)->Width % 8, 0);
        EXPECT_EQ(View(2)->WindowWidth, Panel(2)->Width);
    }
    // The maximised panel takes precedence over any configuration, so it has to be cleared before
    // the four-way layout can show.
    W().MaximizedViewportPanel = nullptr;
    App->viewportLayout = 4;
    Layout();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Panel(i)->Shown);
    // The padding node covers what the 8-pixel steps leave over.
    const int right = Panel(0)->X + Panel(0)->Width;
    EXPECT_EQ(DummyViewportPaddingNode->X, right);
    // The padding node must end exactly where the side panel begins, so no strip of the window is
    // left uncovered.
    EXPECT_EQ(DummyViewportPaddingNode->X + DummyViewportPaddingNode->Width, W().SidePanel->X);
}

TEST_F(ViewportFixture, AMessageWindowDraggedTooLowComesBackAndMarksTheViewportsOnce)
{
    TGui_Window* messages = W().MessageWindow;
    // A first pass settles the window, so the marks counted later come only from moving the
    // message window.
    Layout();
    for (TKSN_Viewport* v : App->viewports) v->ClearRenderedSceneStatus();
    messages->Y = W().Height - 10;
    Layout();
    // Put 10 pixels above the bottom edge, the window is lifted until 50 pixels remain.
    EXPECT_EQ(messages->Y, W().Height - 50);
    int stale = 0;
    for (TKSN_Viewport* v : App->viewports) stale += v->GetRenderedSceneStatus() != 0;
    EXPECT_GT(stale, 0) << "moving it marks the viewports stale";
    for (TKSN_Viewport* v : App->viewports) v->ClearRenderedSceneStatus();
    // The window is already in its allowed place, so this pass corrects nothing and must leave
    // every viewport unmarked. Otherwise each layout would cause a needless redraw.
    Layout();
    stale = 0;
    for (TKSN_Viewport* v : App->viewports) stale += v->GetRenderedSceneStatus() != 0;
    EXPECT_EQ(stale, 0) << "once";
    messages->Y = 20;
    Layout();
    // There is a limit at the top as well: a window at 20 is pushed down to 100.
    EXPECT_EQ(messages->Y, 100);
    EXPECT_EQ(W().MessagePanel->Width, messages->Width / 2);
    EXPECT_EQ(W().HintPanel->X, W().MessagePanel->Width);
}

// [SECTION] Options window

TEST_F(ViewportFixture, TheOptionsWindowShowsThePanelsOptions)
{
    auto* window = dynamic_cast<TKSN_ViewportOptionsWindow*>(W().ViewportOptionsWindow);
    ASSERT_NE(window, nullptr);
    // A format and one text argument would pick the node's (text, relayout)
    // overload and leave the title "%s".
    EXPECT_STREQ(window->GetName(), Lang.GetText(558));
    float text[3];
    const float black[3] = {0, 0, 0}, white[3] = {1, 1, 1};
    KSN_ButtonTextColorForFill(black, text);
    // The text is chosen against the fill: light grey on black, black on white.
    EXPECT_FLOAT_EQ(text[0], 0.8f);
    KSN_ButtonTextColorForFill(white, text);
    EXPECT_FLOAT_EQ(text[0], 0.0f);

    // The colour and the switch are set before the window opens, because opening it is what copies
    // them into its controls.
    std::copy(white, white + 3, App->textureGridColor1);
    Project->ShowCheckeredBackground = false;
    window->Execute(Panel(1));
    ASSERT_TRUE(window->Shown);
    EXPECT_FALSE(window->BackgroundGridBox->Pressed);
    TGui_Button* background = nullptr;
    // The button is found by its caption among the window's children. The result stays null if no
    // child has that caption or if the one found is not a button.
    for (TGui_Node* c = window->FirstChild; c; c = c->Next)
        if (std::strcmp(c->GetName(), Lang.GetText(1218)) == 0) background = dynamic_cast<TGui_Button*>(c);
    ASSERT_NE(background, nullptr);
    EXPECT_FLOAT_EQ(background->TextColor[0], 0.0f) << "black text on white";

    // A display mode chosen elsewhere shows in the window's menu.
    auto* box = dynamic_cast<TGui_DropDownBox*>(__GetThingyFromID(window->DisplayOptionsID));
    ASSERT_NE(box, nullptr);
    // The command is sent with the panel as owner and not the window, as if the mode had been
    // picked in the panel's own menu. The open window has to pick up the change.
    TQOREvent e(KestruneEvents_CommandCB, Panel(1)->GetID(), 308);
    e.intParameters[0] = 2;
    ASSERT_TRUE(QORProcessEventNow(&e));
    EXPECT_STREQ(box->Box->GetName(), Lang.GetText(1134));

    // OK applies the grid switch, refreshes and closes.
    window->BackgroundGridBox->Pressed = true;
    // The count is taken after the mode change above, so the one further refresh belongs to OK.
    const int before = Panel(1)->ViewChangedCount;
    TQOREvent ok(nullptr, window->GetID(), -1);
    EXPECT_EQ(TKSN_ViewportOptionsWindow::OkClickedCB(&ok), 1);
    EXPECT_TRUE(Project->ShowCheckeredBackground);
    EXPECT_FALSE(window->Shown);
    EXPECT_EQ(Panel(1)->ViewChangedCount, before + 1);
    // The handler finds its window through the owner of the event. A panel is of another class, so
    // it returns 0 and does nothing.
    TQOREvent stranger(nullptr, Panel(1)->GetID(), -1);
    EXPECT_EQ(TKSN_ViewportOptionsWindow::OkClickedCB(&stranger), 0);

    // A panel whose viewport is gone is remembered, and nothing shows.
    TKSN_ViewportPanel orphan(&W());
    EXPECT_STREQ(orphan.GetName(), "ViewportPanel");
    window->Execute(&orphan);
    EXPECT_EQ(window->Panel, &orphan);
    EXPECT_FALSE(window->Shown);
    // The window still points at the local panel, so that pointer is cleared before the panel is
    // unlinked and destroyed.
    window->Panel = nullptr;
    orphan.Unlink();
}

} // namespace
