// The view history as a user walks it in the real program, driven at window
// pixels: in the four-viewport layout the views that follow the main one
// come back with it through Undo and Redo Navigation, and a following view
// turned to a fixed orientation follows again once that is undone; a history
// filled by "Paste All" keeps whole steps at its limit and one past it; and
// the held views outlive a save and reopen of the project, whose cameras and
// layout come back as saved; and the main viewport's orientation caption
// follows the views that the arrow keys and the history give it.
#include "KestruneVessuna_Run.h"

#include <cmath>

namespace {

using namespace ksn_run;

bool SameRotation(const TView& a, const TView& b)
{
    for (int k = 0; k < 16; ++k)
        if (std::fabs(a.Rotation[k] - b.Rotation[k]) > 1e-5f) return false;
    return true;
}

void ExpectSameCamera(const TView& a, const TView& b, const std::string& what)
{
    SCOPED_TRACE(what);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a.LookAt[k], b.LookAt[k], 1e-5f);
    EXPECT_NEAR(a.Zoom, b.Zoom, 1e-5f);
    EXPECT_TRUE(SameRotation(a, b));
    EXPECT_EQ(a.Auto, b.Auto);
}

// How many pixels of two equally long runs differ by more than a few levels.
int Differing(const std::vector<TPixel>& pixels, size_t a, size_t b, size_t count)
{
    int n = 0;
    for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            if (std::abs(pixels[a + i].Rgb[c] - pixels[b + i].Rgb[c]) > 6) {
                ++n;
                break;
            }
    return n;
}

const std::string kViewports = "click:[u]V[/u]iewports";
const std::string kEdit = "click:[u]E[/u]dit";
const std::string kUndoNav = "Undo Na[u]v[/u]igation", kRedoNav = "Redo Nav[u]i[/u]gation";
const std::string kAway = "h:640,1000";

class KestruneVessunaViewHistorySeams : public KestruneVessunaOutRun {
protected:
    // The four-viewport layout chosen in Viewports > Configuration..., whose
    // sub-menu item is found by a first run with the menu open, and the
    // panels it gives: the main one at the bottom right, the top-left one
    // following it from behind.
    std::vector<std::string> FourViewports()
    {
        const TRun menu = KestruneVessunaRun::Steps({kViewports, "node:Con[u]f[/u]iguration..."});
        const TNodeRect item = Shown(menu, "Con[u]f[/u]iguration...");
        return {kViewports, "h:" + item.Centre(), "click:Four Viewports", kAway, "sleep:300"};
    }
    // The Edit menu's two navigation items, reported, and the menu closed.
    static std::string EditMenuStates()
    {
        return kEdit + ";widget:" + kUndoNav + ";widget:" + kRedoNav + ";edkey::esc;" + kAway + ";sleep:200;";
    }
};

// "enabled" of each navigation item reported by EditMenuStates, in order.
std::vector<int> Offered(const std::string& output)
{
    std::vector<int> out;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_WIDGET ")) {
        const bool undo = line.rfind(kUndoNav, 0) == 0, redo = line.rfind(kRedoNav, 0) == 0;
        if (!undo && !redo) continue;
        std::istringstream in(line.substr((undo ? kUndoNav : kRedoNav).size()));
        int shown = 0, enabled = -1;
        in >> shown >> enabled;
        out.push_back(enabled);
    }
    return out;
}

} // namespace

// Four viewports with an imported box beside the ball. A drag with Rotate
// View in the main viewport turns the three views that follow it; Undo
// Navigation (Ctrl+Alt+Z) turns them back with it, to the very pixels they
// showed before, and Redo Navigation turns them again. Then the top-left
// view, "Back (Auto)", is unlocked and turned to "Left" from its title bar;
// the undo gives back "Back (Auto)" in its caption and its picture, and a
// further turn of the main view keeps it looking from behind, apart from
// the "Left (Auto)" view beside it.
TEST_F(KestruneVessunaViewHistorySeams, FollowingViewsComeBackWithTheMainViewThroughTheHistory)
{
    const fs::path box = WriteTwoGroupBox(root / "out");
    std::vector<std::string> steps = {"f:" + box.string(), "c:404", "click:Ok", "wait:500"};
    for (const std::string& s : FourViewports()) steps.push_back(s);
    // A row across the middle of each following panel: top-left (viewport 3,
    // behind), top-right (viewport 2, left) and bottom-left (viewport 1, top).
    std::string rows;
    size_t rowLength = 0;
    for (const auto& [x0, y] : std::vector<std::pair<int, int>>{{58, 210}, {418, 210}, {58, 520}}) {
        rowLength = 0;
        for (int x = x0; x < x0 + 340; x += 10, ++rowLength) rows += "px:" + At(x, y) + ";";
    }
    const size_t perShot = 3 * rowLength;
    // Each picture is read once the live drawing of the drag has ended.
    const std::string turn = "p:560,500;m:600,520;m:640,540;r:640,540;sleep:700;";
    const std::string script = "usetool:Rotate View;views;" + rows + turn + "views;" + rows +
                               "K:ca:z;sleep:700;views;" + rows + "K:cas:z;sleep:700;views;" + rows +
                               "K:ca:z;sleep:300;" +
                               // Back (Auto) unlocked and turned to Left, then undone.
                               "click:Back (Auto);click:Lock;" + kAway + ";click:Back (Auto);click:Left;" + kAway +
                               ";sleep:300;views;node:Left;" + rows + "K:ca:z;sleep:300;views;node:Back (Auto);" +
                               rows + "p:580,480;m:610,490;r:610,490;sleep:300;views";
    steps.push_back(script);
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TViews> views = ReadViews(run.Run.output);
    ASSERT_EQ(views.size(), 7u);
    ASSERT_EQ(run.Pixels.size(), 6 * perShot);
    const TViews &start = views[0], &turned = views[1], &undone = views[2], &redone = views[3], &left = views[4],
                 &back = views[5], &after = views[6];

    for (int i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(start.View[i].Auto, 1);
        EXPECT_FALSE(SameRotation(start.View[i], turned.View[i])) << "it followed the drag";
        ExpectSameCamera(undone.View[i], start.View[i], "undone");
        ExpectSameCamera(redone.View[i], turned.View[i], "redone");
    }
    EXPECT_GT(Differing(run.Pixels, 0, perShot, perShot), int(perShot) / 10) << "the drag turned the pictures";
    EXPECT_EQ(Differing(run.Pixels, 0, 2 * perShot, perShot), 0) << "the undo gave the pictures back";
    EXPECT_EQ(Differing(run.Pixels, perShot, 3 * perShot, perShot), 0) << "the redo turned them again";

    // Left, undone: following from behind again, in caption and picture.
    EXPECT_EQ(left.View[3].Auto, 0);
    EXPECT_EQ(Shown(run.Run, "Left").x, 48);
    ExpectSameCamera(back.View[3], start.View[3], "the choice of Left undone");
    const TNodeRect caption = Shown(run.Run, "Back (Auto)");
    EXPECT_EQ(caption.x, 48);
    EXPECT_EQ(caption.y, 51);
    EXPECT_GT(Differing(run.Pixels, 4 * perShot, 0, rowLength), int(rowLength) / 10) << "Left showed";
    EXPECT_EQ(Differing(run.Pixels, 5 * perShot, 0, perShot), 0) << "as before the choice";
    EXPECT_FALSE(SameRotation(after.View[0], back.View[0])) << "the main view turned";
    EXPECT_FALSE(SameRotation(after.View[3], after.View[2])) << "behind, not from the left";
    EXPECT_FALSE(SameRotation(after.View[3], back.View[3])) << "and following the main view";
}

// The history holds 100 recorded views. Viewports > Copy All, a turn of the
// main view, then "Paste All" 25 times (four views each, one step each):
// the turn's step leaves the full history, and 25 Undo Navigation bring the
// turned view back with nothing left to undo. Redone, the history is full
// again; one more click of Pan View, one view past the limit, lets the
// oldest paste go whole, so 25 undos empty the history and leave the held
// views, and the Edit menu offers no further Undo Navigation. Before all
// this, with nothing recorded, the Edit menu offers neither item and
// Ctrl+Alt+Z only says that it undoes.
TEST_F(KestruneVessunaViewHistorySeams, AHistoryAtItsLimitAndOnePastKeepsWholeSteps)
{
    std::string s = "views;" + EditMenuStates() + "K:ca:z;sleep:200;report;views;";
    s += kViewports + ";click:C[u]o[/u]py All;" + kAway + ";sleep:200;";
    s += "usetool:Rotate View;p:400,300;m:440,320;m:480,340;r:480,340;sleep:300;views;";
    s += kViewports + ";click:Pas[u]t[/u]e All;" + kAway + ";sleep:200;";
    for (int i = 1; i < 25; ++i) s += "nav:536258;";
    s += "views;" + EditMenuStates();
    for (int i = 0; i < 25; ++i) s += "K:ca:z;";
    s += "views;" + EditMenuStates();
    for (int i = 0; i < 25; ++i) s += "K:cas:z;";
    s += "views;usetool:Pan View;p:300,300;r:300,300;sleep:200;views;";
    for (int i = 0; i < 25; ++i) s += "K:ca:z;";
    s += "views;" + EditMenuStates();
    const TScriptRun run = Steps({s});
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TViews> views = ReadViews(run.Run.output);
    ASSERT_EQ(views.size(), 8u);
    const TViews &start = views[0], &emptyUndo = views[1], &turned = views[2], &full = views[3],
                 &undone = views[4], &redone = views[5], &past = views[6], &emptied = views[7];
    const std::vector<int> offered = Offered(run.Run.output);
    const std::vector<int> expected = {0, 0, 1, 0, 0, 1, 0, 1};
    EXPECT_EQ(offered, expected) << "Undo / Redo Navigation: empty, full, all undone, past the limit and undone";

    ExpectSameCamera(emptyUndo.View[0], start.View[0], "an empty history undoes nothing");
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_TRUE(HasMessage(run.Reports[0], "Undoing Navigation"));
    EXPECT_EQ(turned.Undo, 1);
    ExpectSameCamera(full.View[0], start.View[0], "the held view pasted");
    EXPECT_EQ(full.Undo, 100) << "at the limit";
    ExpectSameCamera(undone.View[0], turned.View[0], "every paste undone: the turned view");
    EXPECT_EQ(undone.Undo, 0);
    EXPECT_EQ(undone.Redo, 100);
    EXPECT_EQ(redone.Undo, 100);
    EXPECT_EQ(past.Undo, 97) << "one past: the oldest paste went, all four of its views";
    EXPECT_EQ(past.Redo, 0);
    EXPECT_EQ(emptied.Undo, 0);
    for (int i = 0; i < 4; ++i) ExpectSameCamera(emptied.View[i], full.View[i], "the held views stay");
}

// Four viewports, the main view turned and zoomed with the wheel (its
// "Zoom" switched on in the tool panel's Mouse Wheel options), held with
// Viewports > Copy All, saved and reopened: the cameras and the layout come
// back as saved and the history starts empty. The held views outlive the
// project: turned away and pasted back with Paste All, they return at once
// in all four panels, and one Undo Navigation takes the whole paste back.
TEST_F(KestruneVessunaViewHistorySeams, HeldViewsOutliveASaveAndReopenAndPasteBackAsOneStep)
{
    const fs::path project = root / "out" / "Held views.Kestrune";
    // The Mouse Wheel "Zoom" switch: its box sits at the left end of its row.
    const TRun panel = KestruneVessunaRun::Steps({"usetool:Rotate View", "sleep:200", "node:Zoom"});
    const TNodeRect zoom = Shown(panel, "Zoom");
    const std::string wheelZoom = At(zoom.x + 4, zoom.y + zoom.h / 2);
    std::vector<std::string> steps = FourViewports();
    const std::string turn = "usetool:Rotate View;p:560,500;m:600,520;m:640,540;r:640,540;sleep:300;";
    for (const std::string& x :
         {turn + "p:" + wheelZoom + ";r:" + wheelZoom + ";h:588,515;w:588,515,2;sleep:300;" + kViewports + ";click:C[u]o[/u]py All;" + kAway + ";sleep:200;views;",
          "f:" + project.string() + ";c:378;wait:500;",
          "f:" + project.string() + ";c:368;wait:500;views;node:User;node:Back (Auto);" + EditMenuStates(),
          "usetool:Rotate View;p:600,480;m:560,460;m:520,450;r:520,450;sleep:300;views;" + kViewports +
              ";click:Pas[u]t[/u]e All;" + kAway + ";sleep:300;views;K:ca:z;sleep:300;views"})
        steps.push_back(x);
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TViews> views = ReadViews(run.Run.output);
    ASSERT_EQ(views.size(), 5u);
    const TViews &held = views[0], &reopened = views[1], &away = views[2], &pasted = views[3],
                 &undone = views[4];
    EXPECT_LT(held.View[0].Zoom, 2.0f) << "the wheel zoomed in from about 2.04";
    for (int i = 0; i < 4; ++i) ExpectSameCamera(reopened.View[i], held.View[i], "saved and reopened");
    EXPECT_EQ(reopened.Undo, 0);
    EXPECT_EQ(reopened.Redo, 0);
    EXPECT_EQ(Offered(run.Run.output), (std::vector<int>{0, 0}));
    EXPECT_EQ(Shown(run.Run, "Back (Auto)").x, 48) << "the layout of four";
    EXPECT_EQ(Shown(run.Run, "User").x, 408) << "the main view, turned by hand";
    EXPECT_FALSE(SameRotation(away.View[0], held.View[0]));
    for (int i = 0; i < 4; ++i) {
        ExpectSameCamera(pasted.View[i], held.View[i], "pasted back");
        ExpectSameCamera(undone.View[i], away.View[i], "one undo takes the whole paste back");
    }
    EXPECT_EQ(pasted.Undo, away.Undo + 4);
    EXPECT_EQ(undone.Undo, away.Undo);
}

// The main viewport's orientation caption names the view as the keys and the
// history give it: "Front" at the start, "User" once turned by hand, "Front"
// for the Down arrow, "Top" for Shift+Down and "Left" for the Left arrow;
// four Undo Navigation walk back through Top, Front, User and Front, four
// Redo Navigation forward again to Left, and the camera matches the caption
// at every step.
TEST_F(KestruneVessunaViewHistorySeams, TheCaptionNamesTheViewThatTheKeysAndTheHistoryGive)
{
    const std::vector<std::pair<std::string, std::string>> actions = {
        {"usetool:Rotate View", "Front"},
        {"p:400,300;m:440,320;m:480,340;r:480,340;sleep:300", "User"},
        {"edkey::down", "Front"},
        {"edkey:s:down", "Top"},
        {"edkey::left", "Left"},
        {"K:ca:z", "Top"},
        {"K:ca:z", "Front"},
        {"K:ca:z", "User"},
        {"K:ca:z", "Front"},
        {"K:cas:z", "User"},
        {"K:cas:z", "Front"},
        {"K:cas:z", "Top"},
        {"K:cas:z", "Left"},
    };
    std::string script;
    for (const auto& [action, caption] : actions) script += action + ";sleep:200;views;node:" + caption + ";";
    const TScriptRun run = Steps({script});
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    const std::vector<TViews> views = ReadViews(run.Run.output);
    ASSERT_EQ(views.size(), actions.size());

    // The caption each "node:" step found shown in the title bar's corner.
    std::vector<std::string> shown;
    std::istringstream lines(run.Run.output);
    std::string wanted;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("KSN_TEST_STEP node:", 0) == 0) {
            wanted = line.substr(19);
            shown.emplace_back();
        } else if (!wanted.empty() && line == "KSN_TEST_NODE " + wanted + " 48 51 110 16 1") {
            shown.back() = wanted;
        }
    }
    std::vector<std::string> expected;
    for (const auto& a : actions) expected.push_back(a.second);
    EXPECT_EQ(shown, expected);

    // The same caption, the same camera; "User" is none of the others.
    for (size_t i = 0; i < actions.size(); ++i)
        for (size_t k = 0; k < i; ++k) {
            SCOPED_TRACE(std::to_string(k) + " " + std::to_string(i));
            EXPECT_EQ(SameRotation(views[i].View[0], views[k].View[0]), expected[i] == expected[k]);
        }
}
