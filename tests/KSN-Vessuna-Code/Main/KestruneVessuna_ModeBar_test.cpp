// The mode-button bar of the running program: which tools it offers in each
// tool-type tab, that its buttons fit the bar without overlapping, and that a
// click on a tool's button makes that tool current. The program runs on an
// Xvfb screen and is driven by pointer events at window pixels; its test
// script's "modebar" step reports the bar (KSN_TestHooks.h).
#include "KestruneVessuna_Run.h"

#include <algorithm>
#include <map>

namespace {

struct TRect {
    int X = 0, Y = 0, W = 0, H = 0;
    int CentreX() const { return X + W / 2; }
    int CentreY() const { return Y + H / 2; }
    bool Overlaps(const TRect& o) const { return X < o.X + o.W && o.X < X + W && Y < o.Y + o.H && o.Y < Y + H; }
    bool Inside(const TRect& o) const { return X >= o.X && Y >= o.Y && X + W <= o.X + o.W && Y + H <= o.Y + o.H; }
};

struct TButton {
    TRect Rect;
    bool Pressed = false;
    std::string Tool;
};

// One "modebar" step's report.
struct TModeBar {
    TRect Bar;
    int Tab = -1;
    std::map<std::string, std::vector<std::string>> Lists;   // list name -> its tools
    std::vector<TButton> Buttons;                            // in the bar's order
    std::vector<TRect> Others;                               // logo, view buttons, utilities, foot
    std::string Panel;                                       // what the tool window's box shows
};

// What one run wrote: the bar reports, the "tool" answers, node rectangles
// by name and pixels read back.
struct TRunReport {
    std::vector<TModeBar> Bars;
    std::vector<std::string> Tools;
    std::map<std::string, TRect> Nodes;
    std::vector<std::array<int, 3>> Pixels;
};

std::string After(const std::string& line, const char* key)
{
    const std::string k = key;
    return line.compare(0, k.size(), k) == 0 ? line.substr(k.size()) : std::string("\x01");
}

bool Has(const std::string& value) { return value != "\x01"; }

std::vector<std::string> Split(const std::string& text, char at)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, at)) parts.push_back(part);
    return parts;
}

TRunReport ReadRun(const std::string& output)
{
    TRunReport r;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::string v;
        if (Has(v = After(line, "KSN_TEST_MODEBAR "))) {
            TModeBar bar;
            std::istringstream(v) >> bar.Bar.X >> bar.Bar.Y >> bar.Bar.W >> bar.Bar.H >> bar.Tab;
            r.Bars.push_back(bar);
        } else if (Has(v = After(line, "KSN_TEST_TOOLLIST ")) && !r.Bars.empty()) {
            const size_t colon = v.find(':');
            std::string tools = colon + 1 < v.size() ? v.substr(colon + 2) : "";
            r.Bars.back().Lists[v.substr(0, colon)] = Split(tools, '|');
        } else if (Has(v = After(line, "KSN_TEST_MODEBUTTON ")) && !r.Bars.empty()) {
            TButton b;
            int pressed = 0;
            std::istringstream in(v);
            in >> b.Rect.X >> b.Rect.Y >> b.Rect.W >> b.Rect.H >> pressed;
            in.get();
            std::getline(in, b.Tool);
            b.Pressed = pressed != 0;
            r.Bars.back().Buttons.push_back(b);
        } else if (Has(v = After(line, "KSN_TEST_MODENODE ")) && !r.Bars.empty()) {
            TRect rect;
            std::istringstream(v) >> rect.X >> rect.Y >> rect.W >> rect.H;
            r.Bars.back().Others.push_back(rect);
        } else if (Has(v = After(line, "KSN_TEST_TOOLPANEL")) && !r.Bars.empty()) {
            r.Bars.back().Panel = v.empty() ? v : v.substr(1);
        } else if (Has(v = After(line, "KSN_TEST_TOOL "))) {
            r.Tools.push_back(v);
        } else if (Has(v = After(line, "KSN_TEST_NODE "))) {
            // "NAME x y w h visible"; the name may hold blanks.
            size_t end = v.size();
            for (int k = 0; k < 5 && end != std::string::npos && end > 0; ++k) end = v.rfind(' ', end - 1);
            if (end == std::string::npos || end == 0) continue;
            TRect rect;
            std::istringstream(v.substr(end)) >> rect.X >> rect.Y >> rect.W >> rect.H;
            r.Nodes[v.substr(0, end)] = rect;
        } else if (Has(v = After(line, "KSN_TEST_PIXEL_AT "))) {
            std::array<int, 3> rgb{};
            int x = 0, y = 0;
            std::istringstream(v) >> x >> y >> rgb[0] >> rgb[1] >> rgb[2];
            r.Pixels.push_back(rgb);
        }
    }
    return r;
}

// The tools the bar offers in a tab, in the bar's order.
std::vector<std::string> ExpectedTools(const TModeBar& bar)
{
    std::vector<const char*> lists = {"Navigation Tools", "Transformation Tools", "Selection Tools"};
    if (bar.Tab == 3) lists.push_back("Paint Tools");
    if (bar.Tab == 1 || bar.Tab == 4) lists.push_back("Deformation Tools");
    if (bar.Tab == 4) lists.push_back("Modeling Tools");
    std::vector<std::string> tools;
    for (const char* name : lists) {
        auto it = bar.Lists.find(name);
        EXPECT_NE(it, bar.Lists.end()) << name;
        if (it != bar.Lists.end()) tools.insert(tools.end(), it->second.begin(), it->second.end());
    }
    return tools;
}

// The bar shows exactly the tools of its tab's lists, in list order and in
// reading order, and every widget lies inside the bar without touching another.
void CheckBar(const TModeBar& bar)
{
    SCOPED_TRACE("tab " + std::to_string(bar.Tab));
    std::vector<std::string> shown;
    for (const TButton& b : bar.Buttons) shown.push_back(b.Tool);
    EXPECT_EQ(shown, ExpectedTools(bar));
    for (size_t i = 1; i < bar.Buttons.size(); ++i) {
        const TRect &a = bar.Buttons[i - 1].Rect, &b = bar.Buttons[i].Rect;
        EXPECT_TRUE(b.Y > a.Y || (b.Y == a.Y && b.X > a.X)) << bar.Buttons[i].Tool;
    }
    std::vector<TRect> all = bar.Others;
    for (const TButton& b : bar.Buttons) all.push_back(b.Rect);
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_TRUE(all[i].Inside(bar.Bar)) << all[i].X << "," << all[i].Y << " " << all[i].W << "x" << all[i].H;
        EXPECT_GT(all[i].W, 0);
        for (size_t j = i + 1; j < all.size(); ++j)
            EXPECT_FALSE(all[i].Overlaps(all[j])) << all[i].X << "," << all[i].Y << " and " << all[j].X << ","
                                                  << all[j].Y;
    }
}

const TButton* ButtonOf(const TModeBar& bar, const std::string& tool)
{
    for (const TButton& b : bar.Buttons)
        if (b.Tool == tool) return &b;
    return nullptr;
}

std::string Click(const TRect& r)
{
    const std::string at = std::to_string(r.CentreX()) + "," + std::to_string(r.CentreY());
    return "p:" + at + ";r:" + at + ";";
}

class KestruneVessunaModeBar : public KestruneVessunaRun {
protected:
    // Runs the program on a 1280 x 1024 screen with the script; every box is answered Yes.
    std::string Script(const std::string& script)
    {
        const TRun run = KestruneVessunaRun::Script(script);
        EXPECT_EQ(run.status, 0) << run.output;
        return run.output;
    }
};

} // namespace

TEST_F(KestruneVessunaModeBar, EachTabShowsItsListsAndAClickedButtonMakesItsToolCurrent)
{
    const std::string paint = "    [u]P[/u]aint", morph = "    [u]M[/u]orph", model = "    Mo[u]d[/u]el";
    // The first run finds where the tab buttons and the Morph tab's tool
    // buttons are; the second clicks there.
    const TRunReport found = ReadRun(Script("node:" + paint + ";node:" + morph + ";node:" + model + ";c:418;modebar;quit"));
    ASSERT_EQ(found.Nodes.size(), 3u);
    ASSERT_EQ(found.Bars.size(), 1u);
    const TModeBar& morphBar = found.Bars[0];
    ASSERT_EQ(morphBar.Tab, 1);
    const TButton* chisel = ButtonOf(morphBar, "Bulge Chisel");
    const TButton* navigator = ButtonOf(morphBar, "Rotate View");
    const TButton* selector = ButtonOf(morphBar, "Box Select");
    ASSERT_TRUE(chisel && navigator && selector);

    const std::string script = "modebar;" + Click(found.Nodes.at(morph)) + "modebar;" + Click(found.Nodes.at(model)) +
                               "modebar;c:421;modebar;" + Click(found.Nodes.at(morph)) + Click(chisel->Rect) +
                               "tool;modebar;" + Click(navigator->Rect) + "tool;modebar;" + Click(selector->Rect) +
                               "tool;modebar;px:" + std::to_string(chisel->Rect.X + 4) + "," +
                               std::to_string(chisel->Rect.CentreY()) + ";px:2," +
                               std::to_string(chisel->Rect.CentreY()) + ";quit";
    const TRunReport run = ReadRun(Script(script));
    ASSERT_EQ(run.Bars.size(), 7u);

    // Start-up is in the Paint tab; then Morph, Model and the tab that shows
    // none of the tab-dependent lists.
    const int tabs[] = {3, 1, 4, 2};
    const size_t counts[] = {3 + 3 + 6 + 16, 3 + 3 + 6 + 10, 3 + 3 + 6 + 10 + 6, 3 + 3 + 6};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(run.Bars[i].Tab, tabs[i]);
        EXPECT_EQ(run.Bars[i].Buttons.size(), counts[i]) << "tab " << tabs[i];
        CheckBar(run.Bars[i]);
    }

    // Each click made its tool current, the tool window names it, and its
    // button alone is pressed.
    const std::string clicked[] = {"Bulge Chisel", "Rotate View", "Box Select"};
    ASSERT_EQ(run.Tools.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(clicked[i]);
        const TModeBar& bar = run.Bars[4 + i];
        EXPECT_EQ(run.Tools[i], clicked[i]);
        EXPECT_EQ(bar.Panel, clicked[i]);
        CheckBar(bar);
        for (const TButton& b : bar.Buttons) EXPECT_EQ(b.Pressed, b.Tool == clicked[i]) << b.Tool;
    }

    // The chisel's button shows its picture, not the bar's plain face.
    ASSERT_EQ(run.Pixels.size(), 2u);
    int difference = 0;
    for (int c = 0; c < 3; ++c) difference += std::abs(run.Pixels[0][size_t(c)] - run.Pixels[1][size_t(c)]);
    EXPECT_GT(difference, 60);
}
