// The main window at the sizes users run it at, driven at window pixels: the
// side panel's page can be scrolled with the wheel, so every control of the
// tool window can be reached in the smallest window.
#include "KestruneVessuna_Run.h"

#include <algorithm>

namespace {

class KestruneVessunaWindowSeams : public KestruneVessunaRun {};

// One widget of the mode bar as the "modebar" step reports it.
struct TBarWidget {
    int X = 0, Y = 0, W = 0, H = 0;
    std::string Name;
    std::string Centre() const { return At(X + W / 2, Y + H / 2); }
    bool Overlaps(const TBarWidget& o) const
    {
        return X < o.X + o.W && o.X < X + W && Y < o.Y + o.H && o.Y < Y + H;
    }
};

// The tool buttons ("KSN_TEST_MODEBUTTON x y w h pressed name") and the
// other widgets ("KSN_TEST_MODENODE x y w h name") of the run's first report.
std::vector<TBarWidget> BarWidgets(const std::string& output)
{
    std::vector<TBarWidget> widgets;
    for (const char* key : {"KSN_TEST_MODEBUTTON ", "KSN_TEST_MODENODE "})
        for (const std::string& line : LinesAfter(output, key)) {
            TBarWidget w;
            std::istringstream in(line);
            in >> w.X >> w.Y >> w.W >> w.H;
            int pressed = 0;
            if (std::string(key) == "KSN_TEST_MODEBUTTON ") in >> pressed;
            std::getline(in >> std::ws, w.Name);
            widgets.push_back(w);
        }
    return widgets;
}

// The part of the side panel that shows its page: from the top of the tool
// window's page (unscrolled) down to the layer window's title bar.
struct TSideView {
    int Top = 0, Bottom = 0;
    bool Shows(const TNodeRect& r) const { return r.y >= Top && r.y + r.h <= Bottom; }
};

} // namespace

// In the smallest window (800 x 544) the Mouse Wheel section of the tool
// window lies below the side panel. Wheel notches over the panel, as a user
// turns the wheel there, bring its "Zoom" box into view, where a click
// ticks it; notches the other way bring the page back to its top.
TEST_F(KestruneVessunaWindowSeams, TheWheelOverTheToolWindowScrollsItsHiddenControlsIntoReach)
{
    const std::string toolWindow = "Tool Window", layers = "Layers", zoom = "Zoom";
    const TRun start = Steps({"size:800,544", "node:" + toolWindow, "node:" + layers, "node:" + zoom});
    ASSERT_EQ(start.status, 0) << start.output;
    const TNodeRect page = Shown(start, toolWindow), layerWindow = Shown(start, layers);
    const TNodeRect box = Shown(start, zoom);
    const TSideView view{page.y, layerWindow.y};
    ASSERT_GT(view.Bottom - view.Top, 200) << start.output;
    ASSERT_FALSE(view.Shows(box)) << "the box is already in view: nothing to scroll for\n" << start.output;

    // Over a control of the page (the first row), then over its empty right margin.
    const std::string overPage = At(page.x + page.w / 2, page.y + 60), overMargin = At(page.x + page.w - 4, page.y + 150);
    std::vector<std::string> down{"size:800,544", "h:" + overPage};
    for (int i = 0; i < 2; ++i) down.push_back("w:" + overPage + ",-1");
    down.insert(down.end(), {"h:" + overMargin, "w:" + overMargin + ",-1", "w:" + overMargin + ",-1", "node:" + zoom});
    const TRun scrolled = Steps(down);
    ASSERT_EQ(scrolled.status, 0) << scrolled.output;
    const TNodeRect shown = Shown(scrolled, zoom);
    EXPECT_TRUE(view.Shows(shown)) << "the box at y " << shown.y << " is outside " << view.Top << ".." << view.Bottom
                                   << "\n" << scrolled.output;

    // The box is ticked by a click where it now is; turning the wheel back
    // puts it out of view again.
    std::vector<std::string> click = down;
    click.insert(click.end(), {"widget:" + zoom, "p:" + shown.Centre(), "r:" + shown.Centre(), "widget:" + zoom,
                               "h:" + overMargin});
    for (int i = 0; i < 6; ++i) click.push_back("w:" + overMargin + ",1");
    click.push_back("node:" + zoom);
    const TRun ticked = Steps(click);
    ASSERT_EQ(ticked.status, 0) << ticked.output;
    const std::vector<std::string> states = LinesAfter(ticked.output, "KSN_TEST_WIDGET " + zoom + " ");
    ASSERT_EQ(states.size(), 2u) << ticked.output;
    EXPECT_EQ(states[0], "1 1 0");
    EXPECT_EQ(states[1], "1 1 1") << "the click did not tick the box";
    const std::vector<std::string> boxes = LinesAfter(ticked.output, "KSN_TEST_NODE " + zoom + " ");
    ASSERT_EQ(boxes.size(), 2u) << ticked.output;
    std::istringstream back(boxes[1]);
    TNodeRect atTop;
    back >> atTop.x >> atTop.y >> atTop.w >> atTop.h;
    EXPECT_EQ(atTop.y, box.y) << "the page is not back at its top";
}

// The default window on a 1280 x 720 screen (1024 x 576) and the smallest
// window (800 x 544), in the painting tools: every widget of the mode bar
// lies inside the bar and none lies over another, so the lowest tool, the
// Utilities button and its menu, and the brush buttons can be clicked.
TEST_F(KestruneVessunaWindowSeams, InAShortWindowTheModeBarsFootLeavesEveryToolButtonClickable)
{
    for (const std::string size : {"1024,576", "800,544"}) {
        SCOPED_TRACE(size);
        const TRun bar = Steps({"size:" + size, "modebar"});
        ASSERT_EQ(bar.status, 0) << bar.output;
        const std::vector<std::string> heads = LinesAfter(bar.output, "KSN_TEST_MODEBAR ");
        ASSERT_EQ(heads.size(), 1u) << bar.output;
        int bx = 0, by = 0, bw = 0, bh = 0;
        std::istringstream(heads[0]) >> bx >> by >> bw >> bh;
        const std::vector<TBarWidget> widgets = BarWidgets(bar.output);
        ASSERT_GT(widgets.size(), 30u) << bar.output;
        const TBarWidget *utilities = nullptr, *lowest = nullptr;
        for (size_t i = 0; i < widgets.size(); ++i) {
            const TBarWidget& a = widgets[i];
            EXPECT_TRUE(a.X >= bx && a.Y >= by && a.X + a.W <= bx + bw && a.Y + a.H <= by + bh)
                << a.Name << " at " << a.Y << " is cut off";
            for (size_t j = i + 1; j < widgets.size(); ++j)
                EXPECT_FALSE(a.Overlaps(widgets[j])) << a.Name << " at " << a.Y << " lies over " << widgets[j].Name
                                                     << " at " << widgets[j].Y;
            if (a.Name == "Utilities") utilities = &a;
            if (a.Name == "Brush Tile Setup") lowest = &a;
        }
        ASSERT_TRUE(utilities && lowest) << bar.output;

        const TRun run = Steps({"size:" + size, "p:" + lowest->Centre(), "r:" + lowest->Centre(), "tool",
                                "p:" + utilities->Centre(), "r:" + utilities->Centre(), "node:Weld Vertices"});
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("KSN_TEST_TOOL Brush Tile Setup\n"), std::string::npos) << run.output;
        const TNodeRect item = Shown(run, "Weld Vertices");
        EXPECT_GT(item.w, 0) << "the Utilities menu did not open";
    }
}

// In the smallest window Edit > Maps... opened below its row ran past the
// window's foot: the sub-menu is placed as it opens and filled by its refresh
// afterwards, and its last items stayed out of the mouse's reach. Filled, it
// is placed again: every item lies inside the window, and the lowest answers
// a click.
TEST_F(KestruneVessunaWindowSeams, ASubMenuFilledAfterItOpensStaysInsideTheSmallestWindow)
{
    const std::vector<std::string> items = {"Normalize", "Convert To Greyscale", "Create Alpha Mask",
                                            "Delete Alpha Mask"};
    std::vector<std::string> steps = {"size:800,544", "sleep:300", "click:[u]E[/u]dit", "hover:Ma[u]p[/u]s...",
                                      "sleep:300"};
    for (const std::string& item : items) steps.push_back("node:" + item);
    steps.push_back("click:Create Alpha Mask");
    steps.push_back("sleep:300");
    const TRun run = Steps(steps);
    ASSERT_EQ(run.status, 0) << run.output;
    for (const std::string& item : items) {
        const TNodeRect r = Shown(run, item);
        EXPECT_GT(r.w, 0) << item << "\n" << run.output;
        EXPECT_LE(r.y + r.h, 544) << item;
    }
    EXPECT_NE(run.output.find("KSN_TEST_DIALOG: New to v4... Alpha masks are now automatically maintained"),
              std::string::npos)
        << "the lowest items answer a click\n" << run.output;
}

// The start-up hint, wrapped to the hint panel of the first window, is
// wrapped again when the window is made as small as it goes: the narrower
// panel shows it on more lines, every word still there and in order,
// instead of cutting the ends of its lines off at the side panel.
TEST_F(KestruneVessunaWindowSeams, TheHintIsWrappedAgainWhenTheWindowIsMadeNarrower)
{
    const TRun run = Steps({"hint", "size:800,544", "sleep:300", "hint"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> lines = LinesAfter(run.output, "KSN_TEST_HINT_LINE ");
    const size_t marker = run.output.find("KSN_TEST_STEP size:800,544");
    ASSERT_NE(marker, std::string::npos);
    const size_t before = LinesAfter(run.output.substr(0, marker), "KSN_TEST_HINT_LINE ").size();
    ASSERT_GE(before, 2u) << run.output;
    ASSERT_GT(lines.size(), before);
    std::string wide, narrow;
    for (size_t i = 0; i < lines.size(); ++i) (i < before ? wide : narrow) += lines[i];
    EXPECT_GT(lines.size() - before, before) << "the narrow panel shows the hint on more lines\n" << run.output;
    EXPECT_EQ(narrow, wide);
}
