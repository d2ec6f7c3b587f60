// The viewport layouts as a user meets them in the real program, chosen with
// the mouse from Viewports > Configuration: the panels each layout shows and
// where, a viewport maximised from the Viewports menu and restored, the
// orientation menus of the main and an auxiliary viewport, and the layout a
// saved project opens in when the program is started again.
#include "KestruneVessuna_Run.h"

#include <array>
#include <iterator>
#include <sstream>

namespace {

const std::string kViewports = "click:[u]V[/u]iewports";
const std::string kConfiguration = "hover:Con[u]f[/u]iguration...";
const std::string kAway = "h:640,1000";
const std::string kRestore = "Restor[u]e[/u] the viewport configuration";
const std::string kMaximiseMain = "[u]M[/u]aximize the viewport [b]Main[/b]";
const std::string kMaximiseAux1 = "[u]M[/u]aximize the viewport [b]Aux 1[/b]";

// The four panels as one "panels" group of steps reports them, in order.
using TPanels = std::array<TNodeRect, 4>;

class KestruneVessunaViewportLayoutSeams : public KestruneVessunaRun {
protected:
    static std::vector<std::string> Layout(const std::string& item)
    {
        return {kViewports, kConfiguration, "click:" + item, kAway, "sleep:200"};
    }

    // Steps that report the four panels, visible or not.
    static std::vector<std::string> PanelSteps()
    {
        return {"node:Viewport 0", "node:Viewport 1", "node:Viewport 2", "node:Viewport 3"};
    }

    // Every group of four panel reports of the run, in order.
    static std::vector<TPanels> ReadPanels(const std::string& output)
    {
        std::vector<TPanels> groups;
        TPanels group;
        int next = 0;
        for (const std::string& line : LinesAfter(output, "KSN_TEST_NODE Viewport ")) {
            std::istringstream in(line);
            int index = -1;
            TNodeRect r;
            if (!(in >> index >> r.x >> r.y >> r.w >> r.h >> r.visible) || index != next) continue;
            group[size_t(index)] = r;
            if (++next == 4) {
                groups.push_back(group);
                next = 0;
            }
        }
        return groups;
    }

    static std::string Describe(const TPanels& panels)
    {
        std::ostringstream s;
        for (const TNodeRect& r : panels)
            s << "(" << r.x << "," << r.y << " " << r.w << "x" << r.h << (r.visible ? "" : " hidden") << ") ";
        return s.str();
    }

    // The panels that are shown, as a mask: bit i for panel i.
    static int ShownMask(const TPanels& panels)
    {
        int mask = 0;
        for (int i = 0; i < 4; ++i) mask |= panels[size_t(i)].visible ? 1 << i : 0;
        return mask;
    }

    // Two reports show the same panels at the same places.
    static bool SameShown(const TPanels& a, const TPanels& b)
    {
        for (size_t i = 0; i < 4; ++i) {
            if (a[i].visible != b[i].visible) return false;
            if (a[i].visible && (a[i].x != b[i].x || a[i].y != b[i].y || a[i].w != b[i].w || a[i].h != b[i].h))
                return false;
        }
        return true;
    }

    static std::vector<std::string> SaveAs(const fs::path& path)
    {
        return {"f:" + path.string(), "click:[u]F[/u]ile", "click:Save Project [u]A[/u]s...", "sleep:200"};
    }
    static std::vector<std::string> Open(const fs::path& path)
    {
        return {"f:" + path.string(), "click:[u]F[/u]ile", "click:[u]O[/u]pen Project", "sleep:300"};
    }

    static void Append(std::vector<std::string>& steps, const std::vector<std::string>& more)
    {
        steps.insert(steps.end(), more.begin(), more.end());
    }
};

} // namespace

// Each item of Viewports > Configuration, clicked in turn: the panels it
// shows and how they share the viewport area (the one-viewport panel spans
// it; the other layouts split it as their names say, with the main viewport
// bottom or right and the small ones stacked on the left of the large one).
TEST_F(KestruneVessunaViewportLayoutSeams, EachConfigurationItemShowsItsPanelsAcrossTheArea)
{
    const char* items[] = {"One Viewport",    "Two Viewports (Tall)", "Two Viewports (Wide)",
                           "Three Viewports", "Four Viewports",       "Four Viewport (One Large)"};
    std::vector<std::string> steps;
    for (const char* item : items) {
        Append(steps, Layout(item));
        Append(steps, PanelSteps());
    }
    const TRun run = Steps(steps);
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    const std::vector<TPanels> seen = ReadPanels(run.output);
    ASSERT_EQ(seen.size(), std::size(items)) << run.output;

    // The area is what the one viewport covers (its width rounded down to 8).
    const TNodeRect area = seen[0][0];
    ASSERT_GT(area.w, 400) << run.output;
    ASSERT_GT(area.h, 300) << run.output;
    const int half = area.w / 2 / 8 * 8, h2 = area.h / 2;
    struct TCase {
        int Shown;
        std::array<std::array<int, 4>, 4> Rects;   // x, y, width, height from the area's corner; shown ones
    };
    const int side = std::max(area.w / 4, area.h / 3) / 8 * 8, t = area.h / 3;
    const TCase expected[] = {
        {0b0001, {{{0, 0, area.w, area.h}}}},
        {0b0011, {{{half, 0, half, area.h}, {0, 0, half, area.h}}}},
        {0b0011, {{{0, h2, area.w, h2}, {0, 0, area.w, h2}}}},
        {0b0111, {{{0, h2, 2 * half, h2}, {0, 0, half, h2}, {half, 0, half, h2}}}},
        {0b1111, {{{half, h2, half, h2}, {0, h2, half, h2}, {half, 0, half, h2}, {0, 0, half, h2}}}},
        {0b1111, {{{side, 0, (area.w - side) / 8 * 8, area.h}, {0, 0, side, t}, {0, t, side, t},
                   {0, 2 * t, side, area.h - 2 * t}}}},
    };
    for (size_t c = 0; c < std::size(items); ++c) {
        SCOPED_TRACE(std::string(items[c]) + ": " + Describe(seen[c]));
        EXPECT_EQ(ShownMask(seen[c]), expected[c].Shown);
        for (size_t i = 0; i < 4; ++i) {
            if (!(expected[c].Shown >> i & 1)) continue;
            const std::array<int, 4>& r = expected[c].Rects[i];
            const TNodeRect& p = seen[c][i];
            EXPECT_EQ(p.x - area.x, r[0]) << "panel " << i;
            EXPECT_EQ(p.y - area.y, r[1]) << "panel " << i;
            EXPECT_EQ(p.w, r[2]) << "panel " << i;
            EXPECT_EQ(p.h, r[3]) << "panel " << i;
        }
    }
}

// Four viewports; Viewports > "Maximize the viewport Main" gives the main
// viewport the whole area and the item turns into "Restore the viewport
// configuration", which brings the four panels back where they were.
TEST_F(KestruneVessunaViewportLayoutSeams, AMaximisedViewportIsRestoredToTheLayoutFromTheMenu)
{
    std::vector<std::string> steps = Layout("Four Viewports");
    Append(steps, PanelSteps());
    Append(steps, {kViewports, "node:" + kRestore, "click:" + kMaximiseMain, kAway, "sleep:200"});
    Append(steps, PanelSteps());
    Append(steps, {kViewports, "node:" + kMaximiseMain, "click:" + kRestore, kAway, "sleep:200"});
    Append(steps, PanelSteps());
    const TRun run = Steps(steps);
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    const std::vector<TPanels> seen = ReadPanels(run.output);
    ASSERT_EQ(seen.size(), 3u) << run.output;
    EXPECT_EQ(ShownMask(seen[0]), 0b1111) << Describe(seen[0]);
    EXPECT_EQ(ShownMask(seen[1]), 0b0001) << Describe(seen[1]);
    // The maximised panel spans the four of the layout, and the few pixels
    // their halves left over at the right (its width is rounded down to 8).
    EXPECT_EQ(seen[1][0].x, seen[0][3].x);
    EXPECT_EQ(seen[1][0].y, seen[0][3].y);
    EXPECT_GE(seen[1][0].w, 2 * seen[0][0].w);
    EXPECT_LT(seen[1][0].w, 2 * seen[0][0].w + 16);
    EXPECT_EQ(seen[1][0].w % 8, 0);
    EXPECT_GE(seen[1][0].h, 2 * seen[0][0].h);
    EXPECT_LE(seen[1][0].h, 2 * seen[0][0].h + 1);
    EXPECT_TRUE(SameShown(seen[2], seen[0])) << Describe(seen[2]);
    // Each menu offered the one item that fits: no "Restore" before, no
    // "Maximize" while maximised.
    const auto nodes = Nodes(run.output);
    EXPECT_FALSE(nodes.count(kRestore)) << "offered before anything was maximised";
    EXPECT_FALSE(nodes.count(kMaximiseMain)) << "offered while the main viewport was maximised";
}

// The orientation menus of four viewports: the main viewport's offers the
// standard views and no copies of itself; an auxiliary one's offers
// "Copy Main" and the following views as well.
TEST_F(KestruneVessunaViewportLayoutSeams, OnlyTheAuxiliaryViewportsOfferCopiesOfTheMainOne)
{
    std::vector<std::string> steps = Layout("Four Viewports");
    Append(steps, {"click:Front", "sleep:100", "node:Bottom", "node:Copy Main", "node:Top (Auto)", "key:\\e",
                   "sleep:100", "click:Top (Auto)", "sleep:100", "node:Copy Main", "node:Copy Main (Auto)",
                   "node:Bottom (Auto)", "key:\\e"});
    const TRun run = Steps(steps);
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    // Visibility of each reported item, in report order (the first entry of
    // each name that is shown).
    std::vector<std::string> shown;
    for (const std::string& line : LinesAfter(run.output, "KSN_TEST_NODE ")) {
        if (line.size() < 2 || line.compare(line.size() - 2, 2, " 1") != 0) continue;
        shown.push_back(line.substr(0, line.find_first_of("0123456789") - 1));
    }
    // "Top (Auto)" is also the caption of the top viewport: it shows in the
    // first menu's report as a caption, never as a menu item there.
    const std::vector<std::string> expected = {"Bottom", "Top (Auto)", "Copy Main", "Copy Main (Auto)",
                                               "Bottom (Auto)"};
    EXPECT_EQ(shown, expected) << run.output;
}

// A project saved with four viewports, the Top one made current, and opened
// again after the program was started anew shows the four viewports (not
// the main one alone, which hid the current viewport), and the Top one is
// current; one saved with the Top viewport maximised opens so, its layout
// one click away; and one saved as the program starts shows the main
// viewport alone, as it did.
TEST_F(KestruneVessunaViewportLayoutSeams, AReopenedProjectShowsTheViewportsItWasSavedWith)
{
    const fs::path four = root / "Four.Kestrune", maximised = root / "Maximised.Kestrune",
                   plain = root / "Plain.Kestrune";
    std::vector<std::string> look = Layout("Four Viewports");
    look.push_back("node:Viewport 1");
    const TNodeRect top = Shown(Steps(look), "Viewport 1");
    ASSERT_GT(top.w, 100);
    const std::string inside = At(top.x + top.w / 2, top.y + top.h * 2 / 3);

    std::vector<std::string> save = PanelSteps();
    Append(save, SaveAs(plain));
    Append(save, Layout("Four Viewports"));
    Append(save, {"click:Top (Auto)", "click:Lock", kAway, "p:" + inside, "r:" + inside, "sleep:200"});
    Append(save, PanelSteps());
    Append(save, SaveAs(four));
    Append(save, {kViewports, "click:" + kMaximiseAux1, kAway, "sleep:200"});
    Append(save, PanelSteps());
    Append(save, SaveAs(maximised));
    const TRun saved = Steps(save);
    ASSERT_EQ(saved.status, 0) << saved.output;
    ExpectEveryClickFound(saved);
    const std::vector<TPanels> before = ReadPanels(saved.output);
    ASSERT_EQ(before.size(), 3u) << saved.output;
    ASSERT_EQ(ShownMask(before[0]), 0b0001) << Describe(before[0]);
    ASSERT_EQ(ShownMask(before[1]), 0b1111) << Describe(before[1]);
    ASSERT_EQ(ShownMask(before[2]), 0b0010) << Describe(before[2]);
    for (const fs::path& p : {four, maximised, plain}) ASSERT_TRUE(fs::exists(p)) << p;

    struct TCase {
        const fs::path* File;
        size_t Saved;   // the panels as they were saved
    };
    for (const TCase& c : {TCase{&four, 1}, TCase{&maximised, 2}, TCase{&plain, 0}}) {
        SCOPED_TRACE(c.File->filename().string());
        std::vector<std::string> reopen = Open(*c.File);
        Append(reopen, PanelSteps());
        Append(reopen, {kViewports, "node:Current Viewport is [b]Aux 1[/b]", "node:" + kRestore});
        if (c.File == &maximised) Append(reopen, {"click:" + kRestore, kAway, "sleep:200"});
        Append(reopen, PanelSteps());
        const TRun opened = Steps(reopen);
        ASSERT_EQ(opened.status, 0) << opened.output;
        ExpectEveryClickFound(opened);
        const std::vector<TPanels> after = ReadPanels(opened.output);
        ASSERT_EQ(after.size(), 2u) << opened.output;
        EXPECT_TRUE(SameShown(after[0], before[c.Saved])) << Describe(after[0]) << "saved " << Describe(before[c.Saved]);
        const auto nodes = Nodes(opened.output);
        // The viewport worked in is current again, and shown.
        EXPECT_EQ(nodes.count("Current Viewport is [b]Aux 1[/b]"), c.File == &plain ? 0u : 1u);
        // Only a maximised view is offered to be restored; doing so shows
        // the layout it was saved over.
        EXPECT_EQ(nodes.count(kRestore), c.File == &four ? 0u : 1u);
        if (c.File == &maximised) {
            EXPECT_TRUE(SameShown(after[1], before[1])) << Describe(after[1]);
        }
    }
}

// Four viewports, the Top one unlocked and clicked, so current; then One
// Viewport, which does not show it. The main viewport, the one shown, is
// current then: the Viewports menu names it, and the Left arrow key turns
// it (not the hidden Top viewport) to the left view, in its caption.
TEST_F(KestruneVessunaViewportLayoutSeams, ALayoutThatHidesTheCurrentViewportMakesTheMainOneCurrent)
{
    std::vector<std::string> look = Layout("Four Viewports");
    look.push_back("node:Viewport 1");
    const TNodeRect top = Shown(Steps(look), "Viewport 1");
    ASSERT_GT(top.w, 100);
    const std::string inside = At(top.x + top.w / 2, top.y + top.h * 2 / 3);

    std::vector<std::string> steps = Layout("Four Viewports");
    Append(steps, {"click:Top (Auto)", "click:Lock", kAway, "p:" + inside, "r:" + inside, "sleep:200"});
    Append(steps, Layout("One Viewport"));
    Append(steps, PanelSteps());
    Append(steps, {kViewports, "node:Current Viewport is [b]Main[/b]", "key:\\e", "sleep:100", "edkey:left",
                   "sleep:300", "node:Left", "node:Front"});
    const TRun run = Steps(steps);
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    const std::vector<TPanels> seen = ReadPanels(run.output);
    ASSERT_EQ(seen.size(), 1u) << run.output;
    ASSERT_EQ(ShownMask(seen[0]), 0b0001) << Describe(seen[0]);
    const auto nodes = Nodes(run.output);
    EXPECT_TRUE(nodes.count("Current Viewport is [b]Main[/b]")) << run.output;
    // The shown caption is the main viewport's, at its top-left corner.
    ASSERT_TRUE(nodes.count("Left")) << "the shown viewport did not turn";
    EXPECT_EQ(nodes.at("Left").x, seen[0][0].x);
    EXPECT_EQ(nodes.at("Left").y, seen[0][0].y);
    EXPECT_FALSE(nodes.count("Front")) << "the shown viewport still shows the front view";
}
