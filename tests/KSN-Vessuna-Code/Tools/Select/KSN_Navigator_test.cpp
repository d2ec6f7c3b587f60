// The view navigation tools and their history on real viewports: what a
// press records, undo and redo by frame, held and copied views, the zoom's
// click, box, continuous and wheel forms with their caps, panning that keeps
// the point under the pointer, rotation angles, auto-centring and the point
// under the pointer.
#include "KSN_SelectToolsTestSupport.h"
#include "KsnTestWx.h"

#include <cmath>

namespace {

using namespace ksn_select_test;

// The call runs while the program's globals are initialised, so before the tests start. The
// pointer only gives the call a place to run and nothing reads it, hence maybe_unused.
[[maybe_unused]] const auto* const Registered = KsnRegisterWxBase({"KSN_Tools_Select_tests"});

// Command numbers the tests hand to Nav. A number it doesn't know, such as the 12345 used further
// down, does nothing, so a wrong value here shows up as a command without effect and not as an
// error.
constexpr int UndoNavigation = 536261, RedoNavigation = 536262;
constexpr int CopyAll = 536257, PasteAll = 536258, CopyCurrent = 536259, PasteCurrent = 536260;

// A copy by value of what a navigation step has to restore. It holds no pointer into the viewport,
// so a snapshot stays as it was while the viewport goes on changing.
struct TView {
    std::array<float, 3> LookAt;
    std::vector<float> Rotation;
    float Zoom;
    bool AutoView;
};

TView ViewOf(TKSN_Viewport* v)
{
    // The matrix is a plain array of 16 floats that the tools change in place, so its contents are
    // copied and not its address.
    return {{v->LookAt[0], v->LookAt[1], v->LookAt[2]},
            std::vector<float>(v->RotationMatrix, v->RotationMatrix + 16),
            v->GetZoom(),
            v->GetAutoView()};
}

// Compares with EXPECT only, so one call reports every part that differs, under the name of the
// stage in what. The look-at gets the wider tolerance (1e-5), the matrix 1e-6, and the zoom must
// agree to a few units in the last place. AutoView counts too: a view with the right picture but
// the wrong following state fails.
void ExpectSameView(const TView& a, const TView& b, const char* what)
{
    SCOPED_TRACE(what);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a.LookAt[k], b.LookAt[k], 1e-5f);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(a.Rotation[k], b.Rotation[k], 1e-6f);
    EXPECT_FLOAT_EQ(a.Zoom, b.Zoom);
    EXPECT_EQ(a.AutoView, b.AutoView);
}

// The angle (degrees) between two rotations.
float AngleBetween(const float* a, const float* b)
{
    // Summing the products of matching elements gives the trace of the rotation that leads from a
    // to b. The step of 4 skips the fourth element of each group in the 4 x 4 layout. Both
    // matrices are read the same way, so it doesn't matter whether they are stored by rows or by
    // columns.
    double trace = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) trace += double(a[4 * i + k]) * double(b[4 * i + k]);
    // A rotation by t has the trace 1 + 2 cos t: a trace of 1 gives acos(0), 90 degrees, and a
    // trace of 3 gives 0. Rounding can push the value slightly past 1, where acos would return
    // NaN, so it is clamped first.
    return float(std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / M_PI);
}

// Gives each test its own pan, rotate and zoom tool. Own takes over the unique_ptr, and the
// members are plain pointers for the tests to use. Auto-centring starts switched off, so that a
// drag moves the view by the drag alone; tests about centring switch it on themselves.
class NavigatorTest : public SelectToolsFixture {
protected:
    void SetUp() override
    {
        SelectToolsFixture::SetUp();
        Pan = Own(std::make_unique<TKSN_MoveView>());
        Rotate = Own(std::make_unique<TKSN_RotateView>());
        Zoom = Own(std::make_unique<TKSN_ZoomView>());
        App->zoomViewTool = Zoom;
        App->autoCentre = false;
    }
    void TearDown() override
    {
        // Cleared before the base class tears down, so that App isn't left pointing at a tool of a
        // finished test.
        App->zoomViewTool = nullptr;
        SelectToolsFixture::TearDown();
    }
    // The history groups presets by frame: those recorded in the same frame form one step and are
    // undone together. A test must therefore advance the counter between two actions it wants to
    // undo separately.
    void NextFrame() { ++App->frameCounter; }
    // A zoom-tool click or box: press, release pressTimeAgo seconds after the press.
    void ZoomRelease(TKSN_Viewport* v, float x0, float y0, float x1, float y1, double pressTimeAgo)
    {
        Press(Zoom, v, x0, y0);
        // Moves the press into the past, so a slow or a quick click can be tested without waiting.
        // It has to happen between press and release, since the release judges the time that has
        // gone by.
        Zoom->PressTime = float(QORGetProgramTime() - pressTimeAgo);
        Release(Zoom, v, x1, y1);
    }
    TKSN_MoveView* Pan = nullptr;
    TKSN_RotateView* Rotate = nullptr;
    TKSN_ZoomView* Zoom = nullptr;
};

// [SECTION] History

TEST_F(NavigatorTest, TwoPansUndoneTwiceGiveTheFirstViewAndRedoneTwiceTheLast)
{
    TKSN_Viewport* v = View();
    const TView before = ViewOf(v);
    Drag(Pan, v, 0.0f, 0.0f, 0.2f, 0.1f);
    const TView middle = ViewOf(v);
    NextFrame();
    Drag(Pan, v, 0.0f, 0.0f, -0.1f, 0.3f);
    const TView after = ViewOf(v);
    // Without these two checks the undo comparisons below would prove nothing: if a drag left the
    // view alone, the snapshots would be equal anyway.
    ASSERT_NE(middle.LookAt, before.LookAt);
    ASSERT_NE(after.LookAt, middle.LookAt);
    EXPECT_EQ(NavUndoStack.size(), 2u);

    NextFrame();
    EXPECT_TRUE(Nav(UndoNavigation));
    ExpectSameView(ViewOf(v), middle, "one undo");
    NextFrame();
    EXPECT_TRUE(Nav(UndoNavigation));
    ExpectSameView(ViewOf(v), before, "two undos");
    EXPECT_EQ(NavPeekUndoNode(), nullptr);
    NextFrame();
    EXPECT_TRUE(Nav(RedoNavigation));
    NextFrame();
    EXPECT_TRUE(Nav(RedoNavigation));
    ExpectSameView(ViewOf(v), after, "two redos");
    EXPECT_EQ(NavPeekRedoNode(), nullptr);
    EXPECT_EQ(Prints.back(), "Redoing Navigation");
}

TEST_F(NavigatorTest, PasteAllIsOneStepForFourViewports)
{
    std::vector<TView> held;
    for (int i = 0; i < 4; ++i) {
        // Zooms 1, 2, 3 and 4 make the held views differ, so a preset restored into the wrong
        // viewport is noticed.
        View(i)->SetZoom(1.0f + float(i));
        View(i)->SetAutoView(i == 0);   // the main view follows no other
        held.push_back(ViewOf(View(i)));
    }
    EXPECT_TRUE(Nav(CopyAll));
    EXPECT_TRUE(ViewportsHeld);
    EXPECT_EQ(Log.back(), "push 277");
    std::vector<TView> changed;
    for (int i = 0; i < 4; ++i) {
        // Zoom 7 matches none of the held zooms, so the paste has something to change in each
        // viewport.
        View(i)->SetZoom(7.0f);
        View(i)->SetToTop(false);
        changed.push_back(ViewOf(View(i)));
    }
    NextFrame();
    EXPECT_TRUE(Nav(PasteAll));
    EXPECT_EQ(NavUndoStack.size(), 4u) << "one preset per viewport, one frame";
    for (int i = 0; i < 4; ++i) ExpectSameView(ViewOf(View(i)), held[size_t(i)], "pasted");

    NextFrame();
    EXPECT_TRUE(Nav(UndoNavigation));
    EXPECT_TRUE(NavUndoStack.empty()) << "the whole step at once";
    for (int i = 0; i < 4; ++i) ExpectSameView(ViewOf(View(i)), changed[size_t(i)], "undone");
    NextFrame();
    EXPECT_TRUE(Nav(RedoNavigation));
    EXPECT_TRUE(NavRedoStack.empty());
    for (int i = 0; i < 4; ++i) ExpectSameView(ViewOf(View(i)), held[size_t(i)], "redone");
}

TEST_F(NavigatorTest, OnlyANavigationPressEmptiesTheRedoStack)
{
    TKSN_Viewport* v = View();
    Drag(Pan, v, 0.0f, 0.0f, 0.2f, 0.0f);
    NextFrame();
    Nav(UndoNavigation);
    ASSERT_NE(NavPeekRedoNode(), nullptr);
    // A standard-view command records with NavSetupUndo.
    NavSetupUndo(v);
    // The view changes and a step is recorded, yet the redo stack must survive: recording alone
    // doesn't empty it, a tool's press does.
    v->SetToTop(false);
    EXPECT_NE(NavPeekRedoNode(), nullptr);
    NextFrame();
    Press(Rotate, v, 0.0f, 0.0f, 2);
    EXPECT_EQ(NavPeekRedoNode(), nullptr) << "any button's press starts a new branch";
    Release(Rotate, v, 0.0f, 0.0f, 2);
}

TEST_F(NavigatorTest, CopyCurrentPastesIntoAnotherViewportUndoably)
{
    View(1)->SetToLeft(false);
    View(1)->SetZoom(3.5f);
    View(2)->SetAutoView(true);   // the paste turns it off: the view no longer follows the main one
    const float at[3] = {0.25f, -0.5f, 0.1f};
    View(1)->SetLookAt(at, nullptr, 0.0f, false);
    // Both snapshots are taken after the set-up above, so target still has AutoView on. The undo
    // at the end must therefore bring back the following state as well as the picture.
    const TView source = ViewOf(View(1));
    const TView target = ViewOf(View(2));

    Project->SetCurrentViewportIndex(1);
    EXPECT_TRUE(Nav(CopyCurrent));
    EXPECT_EQ(Log.back(), "push 276");
    Project->SetCurrentViewportIndex(2);
    NextFrame();
    EXPECT_TRUE(Nav(PasteCurrent));
    ExpectSameView(ViewOf(View(2)), source, "pasted");
    NextFrame();
    EXPECT_TRUE(Nav(UndoNavigation));
    ExpectSameView(ViewOf(View(2)), target, "undone");
}

TEST_F(NavigatorTest, CommandsWithoutTheirViewsAnswerAsThePartSays)
{
    ViewportsHeld = false;
    ViewportCopied = false;
    const TView before = ViewOf(View());
    EXPECT_TRUE(Nav(PasteAll)) << "nothing held: nothing restored, still refreshed";
    EXPECT_TRUE(NavUndoStack.empty());
    EXPECT_FALSE(Nav(PasteCurrent));
    Project->CurrentViewportIndex = -1;
    EXPECT_FALSE(Nav(CopyCurrent));
    // Separates the two reasons for a refusal. The first PasteCurrent failed because nothing was
    // copied; now a copy is claimed to exist, and only the missing current viewport is left to
    // refuse it.
    ViewportCopied = true;
    EXPECT_FALSE(Nav(PasteCurrent)) << "no current viewport";
    Project->CurrentViewportIndex = 0;
    EXPECT_TRUE(Nav(12345)) << "an unknown command does nothing";
    ExpectSameView(ViewOf(View()), before, "unchanged");

    Prints.clear();
    EXPECT_TRUE(Nav(UndoNavigation));
    EXPECT_EQ(Prints, std::vector<std::string>{"Undoing Navigation"}) << "an empty stack still says so";
}

TEST_F(NavigatorTest, APresetWhoseViewportIsGoneEmptiesBothStacks)
{
    TKSN_Viewport* v = View();
    NavSetupUndo(v);
    NextFrame();
    NavSetupUndo(v);
    NavSetupUndoForStack(v, NavRedoStack);
    // The front of the stack is the newest preset, the one the next undo takes first. The older
    // undo preset and the redo preset still name a real viewport, and they are expected to go too.
    NavUndoStack.front()->ViewportID = 0;
    const TView before = ViewOf(v);
    NextFrame();
    EXPECT_TRUE(Nav(UndoNavigation));
    EXPECT_TRUE(NavUndoStack.empty());
    EXPECT_TRUE(NavRedoStack.empty());
    ExpectSameView(ViewOf(v), before, "nothing applied");

    // An ID naming something that is not a viewport.
    NavSetupUndo(v);
    // The project's own ID belongs to an existing item of another type, so finding the item isn't
    // enough: it must also be a viewport.
    NavUndoStack.front()->ViewportID = Project->GetID();
    EXPECT_TRUE(Nav(UndoNavigation));
    EXPECT_TRUE(NavUndoStack.empty());
}

// A shown viewport that follows the main one keeps following it through
// Undo and Redo Navigation of a rotation of the main view, though only the
// main view was recorded; a viewport that follows nothing stays as it is.
TEST_F(NavigatorTest, ViewsFollowingTheMainOneFollowItThroughUndoAndRedo)
{
    for (int i = 0; i < 4; ++i) View(i)->shown = true;
    View(0)->SetToFront(false);
    View(1)->SetToTop(true);
    View(2)->SetToLeft(false);
    // Brings the following view up to date with the main one before the snapshots. Otherwise top
    // would hold an orientation from before the main view was set to the front.
    Project->ProcessAutoViewports();
    const TView top = ViewOf(View(1)), fixed = ViewOf(View(2));
    NextFrame();
    Drag(Rotate, View(0), 0.0f, 0.0f, 0.3f, 0.2f);
    const TView turned = ViewOf(View(1));
    // More than one degree, so that the checks after the undo can't pass just because the follower
    // never moved.
    ASSERT_GT(AngleBetween(top.Rotation.data(), turned.Rotation.data()), 1.0f) << "it followed the drag";

    NextFrame();
    ASSERT_TRUE(Nav(UndoNavigation));
    ExpectSameView(ViewOf(View(1)), top, "undone: the top of the main view put back");
    ExpectSameView(ViewOf(View(2)), fixed, "undone: following nothing");
    NextFrame();
    ASSERT_TRUE(Nav(RedoNavigation));
    ExpectSameView(ViewOf(View(1)), turned, "redone");
    ExpectSameView(ViewOf(View(2)), fixed, "redone: following nothing");
}

// A following view turned by hand or to a fixed orientation, then undone,
// follows again what it followed before: the main view at its own angle, or
// the main view copied. Turning the main view afterwards shows it.
TEST_F(NavigatorTest, AnUndoneChangeOfAFollowingViewFollowsWhatItFollowedBefore)
{
    struct TCase {
        const char* Name;
        // Plain function pointers are enough, because the lambdas below capture nothing. Follow
        // sets up the relation to the main view. Change then either ends it (the first two cases)
        // or swaps it for another one (the third).
        void (*Follow)(TKSN_Viewport*);
        void (*Change)(TKSN_Viewport*);
    } const cases[] = {
        {"back (auto), then left", [](TKSN_Viewport* v) { v->SetToBack(true); },
         [](TKSN_Viewport* v) { v->SetToLeft(false); }},
        {"back (auto), then copy main", [](TKSN_Viewport* v) { v->SetToBack(true); },
         [](TKSN_Viewport* v) { v->CloneViewport(0, false); }},
        {"copy main (auto), then top (auto)", [](TKSN_Viewport* v) { v->CloneViewport(0, true); },
         [](TKSN_Viewport* v) { v->SetToTop(true); }},
    };
    for (int i = 0; i < 4; ++i) View(i)->shown = true;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts with an empty history, so its single undo can't reach a step of the
        // case before.
        NavCleanStacks();
        View(0)->SetToFront(false);
        TKSN_Viewport* v = View(3);
        c.Follow(v);
        Project->ProcessAutoViewports();
        const TView following = ViewOf(v);
        NextFrame();
        // Only this viewport is recorded, since the main view isn't changed until after the undo.
        NavSetupUndo(v);   // as the orientation commands record
        c.Change(v);
        Project->ProcessAutoViewports();
        NextFrame();
        ASSERT_TRUE(Nav(UndoNavigation));
        ExpectSameView(ViewOf(v), following, "undone");

        // Turn the main view: the undone view keeps what it followed.
        NextFrame();
        Drag(Rotate, View(0), 0.0f, 0.0f, 0.25f, 0.1f);
        // Taken before Follow is called again. Follow then sets the relation up afresh, and the
        // two views must agree. Had the undo restored just the picture, the view wouldn't have
        // turned with the main one and would differ here.
        const TView afterTurn = ViewOf(v);
        c.Follow(v);
        Project->ProcessAutoViewports();
        ExpectSameView(afterTurn, ViewOf(v), "follows as before");
    }
}

// A history held at its limit: the oldest step leaves whole. A "Paste All"
// at the bottom stays undoable up to the limit; one preset past it, all four
// of its presets go, so that no later undo brings back some viewports and
// leaves the others. Single steps beyond the limit drop one at a time.
TEST_F(NavigatorTest, AtItsLimitTheHistoryDropsTheOldestStepWhole)
{
    // The paste records four presets. With limit - 4 single steps after it the stack holds exactly
    // the limit and the paste can still be undone. One more single step makes limit + 1, all four
    // paste presets go, and limit - 3 remain.
    struct TCase {
        size_t SinglesAfterPaste;
        size_t Kept;
        bool PasteUndoable;
    } const cases[] = {
        {KSN_NavStackLimit - 4, KSN_NavStackLimit, true},
        {KSN_NavStackLimit - 3, KSN_NavStackLimit - 3, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.SinglesAfterPaste);
        NavCleanStacks();
        std::vector<TView> held, before;
        for (int i = 0; i < 4; ++i) {
            View(i)->SetToFront(false);
            View(i)->SetZoom(1.0f + float(i));
            held.push_back(ViewOf(View(i)));
        }
        ASSERT_TRUE(Nav(CopyAll));
        for (int i = 0; i < 4; ++i) {
            View(i)->SetToTop(false);
            View(i)->SetZoom(6.0f);
            before.push_back(ViewOf(View(i)));
        }
        NextFrame();
        ASSERT_TRUE(Nav(PasteAll));
        // Each of these steps gets a frame of its own and so counts as a separate step. Nothing is
        // changed between them, so undoing them leaves the pasted views as they are.
        for (size_t n = 0; n < c.SinglesAfterPaste; ++n) {
            NextFrame();
            NavSetupUndo(View(0));
        }
        EXPECT_EQ(NavUndoStack.size(), c.Kept);

        // One undo for each single step and one for the paste. In the second case the paste is no
        // longer there, and the last undo meets an empty stack, which must change nothing.
        for (size_t n = 0; n < c.SinglesAfterPaste + 1; ++n) {
            NextFrame();
            Nav(UndoNavigation);
        }
        EXPECT_EQ(NavPeekUndoNode(), nullptr) << "no part of a step is left over";
        for (int i = 0; i < 4; ++i)
            ExpectSameView(ViewOf(View(i)), c.PasteUndoable ? before[size_t(i)] : held[size_t(i)],
                           c.PasteUndoable ? "the paste undone" : "the paste kept in all four");
    }

    NavCleanStacks();
    TKSN_Viewport* v = View();
    // Records one step more than the limit, with the zooms 1, 2, 3 and so on. The step with zoom 1
    // is dropped, which leaves zoom 2 as the oldest, at the back of the stack.
    for (size_t n = 0; n <= KSN_NavStackLimit; ++n) {
        NextFrame();
        v->SetZoom(1.0f + float(n));
        NavSetupUndo(v);
    }
    ASSERT_EQ(NavUndoStack.size(), KSN_NavStackLimit);
    EXPECT_FLOAT_EQ(NavUndoStack.back()->Zoom, 2.0f) << "only the very first step fell off";
}

TEST_F(NavigatorTest, DeletingTheProjectEmptiesTheHistoryButKeepsTheStores)
{
    // The project reaches the history only through this hook. It is set before the delete and
    // taken out again afterwards, so that it doesn't act on projects deleted in later tests.
    TKSN_Project::CleanNavigationHook = NavCleanStacks;
    NavSetupUndo(View());
    NavSetupUndoForStack(View(), NavRedoStack);
    Nav(CopyAll);
    Nav(CopyCurrent);
    delete Project;
    Project = new TKSN_Project();
    TKSN_Project::CleanNavigationHook = nullptr;
    EXPECT_EQ(NavPeekUndoNode(), nullptr);
    EXPECT_EQ(NavPeekRedoNode(), nullptr);
    EXPECT_TRUE(ViewportsHeld);
    EXPECT_TRUE(ViewportCopied);
    Project->SetCurrentViewportIndex(0);
    // The copied view comes from a viewport of the deleted project, yet it can be pasted into the
    // new one: the store doesn't depend on the viewport it was taken from.
    EXPECT_TRUE(Nav(PasteCurrent));
}

// [SECTION] Zoom

TEST_F(NavigatorTest, ZoomClicksAndBoxes)
{
    struct TCase {
        const char* Name;
        float X0, Y0, X1, Y1;
        double Seconds;
        bool Alt;
        // Multiplies the starting zoom of 2. A click halves it, an Alt-click doubles it, and a box
        // gives its longer side over the view's width of 2: the box of 0.5 x 0.2 gives 0.5 / 2 =
        // 0.25, so the zoom ends at 0.5. The box past the edge is cut at 1, which also leaves a
        // side of 0.5 and puts its centre at x = 0.75.
        float Factor;
        float CentreX, CentreY;   // the screen point that comes to the centre
    } const cases[] = {
        {"click zooms in", 0.3f, 0.2f, 0.3f, 0.2f, 1.0, false, 0.5f, 0.3f, 0.2f},
        {"Alt-click zooms out", 0.3f, 0.2f, 0.3f, 0.2f, 1.0, true, 2.0f, 0.3f, 0.2f},
        // 8 pixels on either axis (400 px wide: 0.04 units) is still a click.
        // From pixel 100 (x = -0.5): 8.5 pixels on both axes truncate to 8, still a click; 9.5 to 9.
        {"8 px apart", -0.5f, -0.5f, -0.4575f, -0.4575f, 1.0, false, 0.5f, -0.4575f, -0.4575f},
        {"9 px but quick", -0.5f, -0.5f, -0.4525f, -0.4525f, 0.1, false, 0.5f, -0.4525f, -0.4525f},
        {"9 px and slow: a box", -0.5f, -0.5f, -0.4525f, -0.4525f, 1.0, false, 0.02375f, -0.47625f, -0.47625f},
        {"9 px across, 8 down: a click", -0.5f, -0.5f, -0.4525f, -0.4575f, 1.0, false, 0.5f, -0.4525f, -0.4575f},
        {"box 0.5 x 0.2", -0.2f, 0.1f, 0.3f, 0.3f, 1.0, false, 0.25f, 0.05f, 0.2f},
        {"box past the edge is clamped", 0.5f, 0.5f, 1.5f, 0.7f, 1.0, false, 0.25f, 0.75f, 0.6f},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TKSN_Viewport* v = View();
        // Each case leaves the view zoomed and moved, so zoom and look-at are put back before the
        // next one.
        v->SetZoom(2.0f);
        const float origin[3] = {0, 0, 0};
        v->SetLookAt(origin, nullptr, 0.0f, false);
        Project->OnSingleViewportChanged(v);
        // The depth is that of the look-at point, because zooming moves the look-at within its own
        // plane. The world point has to be worked out before the zoom, as the same screen point
        // means another place afterwards.
        const float screen[3] = {c.CentreX, c.CentreY, ToScreen(v, v->LookAt)[2]};
        const std::array<float, 3> target = ToWorld(v, screen);
        OS.SetAltHeld(c.Alt);
        ZoomRelease(v, c.X0, c.Y0, c.X1, c.Y1, c.Seconds);
        OS.SetAltHeld(false);
        EXPECT_NEAR(v->GetZoom(), 2.0f * c.Factor, 1e-5f);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(v->LookAt[k], target[k], 1e-4f);
    }
}

TEST_F(NavigatorTest, ZoomingOutStopsAtTheWorldCap)
{
    TKSN_Viewport* v = View();
    v->Resize(0, 0, 400, 200);   // aspect 0.5
    Project->WorldSize = 3.0f;
    // Twice the world size over the aspect (height over width, 200 / 400): 2 x 3 / 0.5 = 12.
    const float cap = 2.0f * 3.0f / 0.5f;
    EXPECT_FLOAT_EQ(KSN_ZoomToolCap(v), cap);
    OS.SetAltHeld(true);
    // Each Alt-click doubles the zoom, so eight would multiply it by 256 if nothing stopped them.
    for (int i = 0; i < 8; ++i) ZoomRelease(v, 0.0f, 0.0f, 0.0f, 0.0f, 1.0);
    OS.SetAltHeld(false);
    EXPECT_FLOAT_EQ(v->GetZoom(), cap);
}

TEST_F(NavigatorTest, ContinuousZoomFollowsTheDragFromThePressZoom)
{
    Zoom->ContinuousZoom = true;
    Project->WorldSize = 10.0f;   // the zoom-out cap (20) stays out of the way
    TKSN_Viewport* v = View();
    struct TCase {
        // The factor is exp(-Dy), held between 0.1 and 10. A drag of 3 up would give about 0.05
        // and stops at 0.1; 3 down would give about 20 and stops at 10.
        float Dy, Factor;
    } const cases[] = {{1.0f, std::exp(-1.0f)}, {-1.0f, std::exp(1.0f)}, {3.0f, 0.1f}, {-3.0f, 10.0f}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Dy);
        v->SetZoom(0.5f);
        Press(Zoom, v, 0.0f, -0.5f);
        // The stop half-way shows that each motion counts from the zoom at the press. If the
        // motions multiplied up, a drag of 1 would end at exp(-0.5) x exp(-1) and not at exp(-1).
        Move(Zoom, v, 0.0f, -0.5f + c.Dy * 0.5f);
        Move(Zoom, v, 0.0f, -0.5f + c.Dy);
        EXPECT_NEAR(v->GetZoom(), 0.5f * c.Factor, 1e-5f);
        Release(Zoom, v, 0.0f, -0.5f + c.Dy);
        EXPECT_NEAR(v->GetZoom(), 0.5f * c.Factor, 1e-5f) << "the release changes nothing in continuous mode";
    }
}

TEST_F(NavigatorTest, WheelZoomKeepsThePointersWorldPointAndStopsAtTwiceTheDefault)
{
    TKSN_Viewport* v = View();
    v->DefaultZoomFactor = 1.5f;
    v->SetZoom(2.5f);
    Project->OnSingleViewportChanged(v);
    const float pointer[3] = {0.4f, -0.3f, ToScreen(v, v->LookAt)[2]};
    // The world point under the pointer, worked out before the zoom. It must still project to the
    // pointer afterwards, although the cap shortens the step from a factor of 1.5 to 1.2.
    const std::array<float, 3> world = ToWorld(v, pointer);
    NavCleanStacks();
    TKSN_ZoomView::PerformZoom(v, 1.5f, pointer[0], pointer[1]);
    EXPECT_FLOAT_EQ(v->GetZoom(), 3.0f) << "3.75 capped at 2 x 1.5";
    EXPECT_EQ(Log.back(), "push 281");
    EXPECT_TRUE(NavUndoStack.empty()) << "the wheel records nothing";
    const std::array<float, 3> now = ToScreen(v, world.data());
    EXPECT_NEAR(now[0], pointer[0], 1e-4f);
    EXPECT_NEAR(now[1], pointer[1], 1e-4f);
    TKSN_ZoomView::PerformZoom(v, 0.5f, pointer[0], pointer[1]);
    EXPECT_FLOAT_EQ(v->GetZoom(), 1.5f);

    // Past the cap (the zoom tool goes farther out): a step out leaves the
    // zoom as it is, it no longer comes in to the cap; a step in still zooms.
    v->SetZoom(4.5f);
    Project->OnSingleViewportChanged(v);
    TKSN_ZoomView::PerformZoom(v, 1.5f, pointer[0], pointer[1]);
    EXPECT_FLOAT_EQ(v->GetZoom(), 4.5f);
    TKSN_ZoomView::PerformZoom(v, 0.5f, pointer[0], pointer[1]);
    EXPECT_FLOAT_EQ(v->GetZoom(), 2.25f);
}

TEST_F(NavigatorTest, AutoCentreIsOfferedToTheZoomToolOnlyInContinuousMode)
{
    EXPECT_TRUE(Pan->CanAutoCentre());
    EXPECT_TRUE(Rotate->CanAutoCentre());
    EXPECT_FALSE(Zoom->CanAutoCentre());
    EXPECT_FALSE(Zoom->DoNavigateOnMotion());
    Zoom->ContinuousZoom = true;
    EXPECT_TRUE(Zoom->CanAutoCentre());
    App->autoCentre = false;
    // Being able to centre isn't enough: with the application's setting off, the zoom tool doesn't
    // do it even in continuous mode.
    EXPECT_FALSE(Zoom->DoAutoCentre());
    EXPECT_FALSE(Zoom->DirectionIsEnabled());
    EXPECT_FALSE(Pan->DepthIsEnabled());
    EXPECT_TRUE(Pan->Flags & KSN_TOOL_MOTION_OUTSIDE);
    EXPECT_FALSE(Pan->Flags & KSN_TOOL_NAVIGATION_LOCK);
    EXPECT_STREQ(Rotate->GetDepthName(), "Tilt");
    EXPECT_STREQ(Pan->GetName(), "Pan View");
    EXPECT_STREQ(Zoom->GetName(), "Zoom View");
}

// [SECTION] Pan and rotate

TEST_F(NavigatorTest, PanKeepsTheSurfacePointUnderThePointer)
{
    AddSquare("Board", 0.8f);
    App->autoCentre = true;   // pan only slides the look-at to the clicked depth
    TKSN_Viewport* v = View();
    const float press[3] = {0.1f, 0.2f, 0.0f};
    // Taken before the drag: the pan is right if this same world point ends up under the release
    // point.
    const std::array<float, 3> world = ToWorld(v, press);
    Drag(Pan, v, 0.1f, 0.2f, 0.45f, -0.3f, 7);
    const std::array<float, 3> now = ToScreen(v, world.data());
    EXPECT_NEAR(now[0], 0.45f, 1e-4f);
    EXPECT_NEAR(now[1], -0.3f, 1e-4f);
    EXPECT_TRUE(Project->InteractiveMotion);
}

TEST_F(NavigatorTest, PanWithTheVerticalDirectionOffMovesOnlySideways)
{
    TKSN_Viewport* v = View();
    Pan->SetDirVert(false);
    const float origin[3] = {0, 0, 0};
    // The world origin serves as a marker: how far its projection moves on the screen is how far
    // the pan slid the view.
    const std::array<float, 3> before = ToScreen(v, origin);
    Drag(Pan, v, 0.0f, 0.0f, 0.3f, 0.4f);
    const std::array<float, 3> after = ToScreen(v, origin);
    EXPECT_NEAR(after[0] - before[0], 0.3f, 1e-4f);
    EXPECT_NEAR(after[1], before[1], 1e-6f);
}

// A pan begun with Shift held keeps to the axis its first moves take, as the
// tool's hint says; without Shift it follows the pointer both ways.
TEST_F(NavigatorTest, ShiftKeepsAPanOnTheAxisItSetOutOn)
{
    struct TCase {
        bool Shift;
        // The larger part of the drag decides the axis. For 0.3 across and 0.1 up only the 0.3 is
        // kept, for -0.1 across and 0.4 up only the 0.4.
        float Dx, Dy;   // the drag, normalised
        float MovedX, MovedY;
    } cases[] = {
        {false, 0.3f, 0.1f, 0.3f, 0.1f},
        {true, 0.3f, 0.1f, 0.3f, 0.0f},
        {true, -0.1f, 0.4f, 0.0f, 0.4f},
        {true, 0.2f, -0.2f, 0.0f, -0.2f},   // a tie keeps the vertical line
    };
    TKSN_Viewport* v = View();
    const float origin[3] = {0, 0, 0};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "Shift " << c.Shift << " drag " << c.Dx << ", " << c.Dy);
        // The view isn't reset between the cases, so the starting point is measured again for each
        // one.
        const std::array<float, 3> before = ToScreen(v, origin);
        OS.SetShiftHeld(c.Shift);
        Drag(Pan, v, 0.0f, 0.0f, c.Dx, c.Dy);
        OS.SetShiftHeld(false);
        const std::array<float, 3> after = ToScreen(v, origin);
        EXPECT_NEAR(after[0] - before[0], c.MovedX, 1e-4f);
        EXPECT_NEAR(after[1] - before[1], c.MovedY, 1e-4f);
    }
}

TEST_F(NavigatorTest, RotationCountsFromThePressAndA108PixelDragTurnsFiftyDegrees)
{
    TKSN_Viewport* v = View();
    // A copy, because the drag changes the viewport's matrix in place and the angle has to be
    // measured from the press.
    const std::vector<float> press(v->RotationMatrix, v->RotationMatrix + 16);
    // 108 px of a 400 px view: 0.54 normalised units.
    Press(Rotate, v, -0.2f, 0.0f);
    Move(Rotate, v, 0.1f, 0.0f);
    Move(Rotate, v, 0.34f, 0.0f);
    EXPECT_NEAR(AngleBetween(press.data(), v->RotationMatrix), 50.0f, 1e-3f);
    // Coming back to 10 pixels from the press gives the angle for 10 pixels, whatever the pointer
    // did in between. The angle doesn't grow evenly: 10 pixels turn one degree, 108 turn fifty.
    Move(Rotate, v, -0.2f + 0.05f, 0.0f);   // 10 px
    EXPECT_NEAR(AngleBetween(press.data(), v->RotationMatrix), 1.0f, 1e-3f);
    Release(Rotate, v, -0.15f, 0.0f);
}

TEST_F(NavigatorTest, ARightButtonDragRecordsHistoryAndMovesNothing)
{
    // The three pointers have different types, so the list names their common base class.
    for (TKSN_Navigator* tool : std::initializer_list<TKSN_Navigator*>{Pan, Rotate, Zoom}) {
        SCOPED_TRACE(tool->GetName());
        NavCleanStacks();
        TKSN_Viewport* v = View();
        const TView before = ViewOf(v);
        // Four motions with button 2. The press still records its one step, though the view must
        // not move.
        Drag(tool, v, 0.0f, 0.0f, 0.5f, 0.4f, 4, 2);
        EXPECT_EQ(NavUndoStack.size(), 1u);
        ExpectSameView(ViewOf(v), before, "unchanged");
    }
}

TEST_F(NavigatorTest, AutoCentreBringsTheClickedPointToTheCentreWithin40Motions)
{
    AddSquare("Board", 0.8f, 0.0f, 0.0f, 0.3f);
    App->autoCentre = true;
    TKSN_Viewport* v = View();
    const float click[3] = {0.3f, 0.25f, 0.0f};
    Press(Rotate, v, click[0], click[1]);
    ASSERT_TRUE(NavAutoCentreThisTime);
    // Copied at the press, so that the later checks compare with the target as it was then.
    const std::array<float, 3> dest = {RotateDestLookAt[0], RotateDestLookAt[1], RotateDestLookAt[2]};
    EXPECT_NEAR(dest[2], 0.3f, 1e-4f) << "the clicked surface point";
    // Tiny motions: only the 0.025 per motion counts.
    for (int i = 0; i < 39; ++i) Move(Rotate, v, click[0], click[1]);
    // 39 motions of 0.025 make 0.975 of the way, so a small rest is still missing; the 40th makes
    // it 1.
    EXPECT_GT(std::fabs(v->LookAt[0] - dest[0]), 1e-3f) << "not yet after 39";
    Move(Rotate, v, click[0], click[1]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(v->LookAt[k], dest[k], 1e-5f);
    Release(Rotate, v, click[0], click[1]);
    EXPECT_FALSE(NavAutoCentreThisTime);
}

TEST_F(NavigatorTest, ClickedOnPointWithAndWithoutSnapping)
{
    TKSN_Object* board = AddSquare("Board", 0.5f, 0.0f, 0.0f, 0.2f);
    TKSN_Viewport* v = View();
    const float at[3] = {0.2f, 0.1f, 0.2f};
    // Projects a known point of the board to the screen, so that the call below has to find the
    // way back to it.
    const std::array<float, 3> screen = ToScreen(v, at);
    float out[3];
    ASSERT_TRUE(GetClickedOnPoint(out, v, screen[0], screen[1], false));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], at[k], 1e-4f);
    // Snapped: the resolved position of the nearest corner, moved by a morph-free shift.
    TKSN_Mesh* mesh = board->Mesh.get();
    // The snapped result is read from the resolved positions, so they are set by hand to the depth
    // at which the board stands.
    for (int v2 = 0; v2 < 4; ++v2) mesh->resolvedVertices[3 * v2 + 2] = 0.2f;
    ASSERT_TRUE(GetClickedOnPoint(out, v, screen[0], screen[1], true));
    // Three floats per vertex, so this is vertex 2. Seen from the click at (0.2, 0.1) it is 0.5
    // away, nearer than the other corners.
    const float* corner = mesh->resolvedVertices + 3 * 2;   // (0.5, 0.5)
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(out[k], corner[k]);
    EXPECT_FALSE(GetClickedOnPoint(out, v, 0.9f, 0.9f, false)) << "nothing there";
}

} // namespace
