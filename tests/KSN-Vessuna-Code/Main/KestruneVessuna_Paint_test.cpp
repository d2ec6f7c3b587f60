// The painting tools of the running program: the Paint tab's bar offers the
// touch-up kinds and the brush tile set-up tool under their own names, and a
// click on a kind's button makes it current and named in the tool window.
// The program runs on an Xvfb screen, driven by pointer events at window
// pixels; its script's "modebar" step reports the bar (KSN_TestHooks.h).
#include "KestruneVessuna_Run.h"

#include <algorithm>
#include <map>

namespace {

struct TButton {
    int X = 0, Y = 0, W = 0, H = 0;
    std::string Tool;
};

// What one run reported: per "modebar" step its buttons, its paint list and
// the tool window's caption; the "tool" answers.
struct TPaintRun {
    std::vector<std::vector<TButton>> Bars;
    std::vector<std::vector<std::string>> PaintLists;
    std::vector<std::string> Panels;
    std::vector<std::string> Tools;
};

bool Take(const std::string& line, const std::string& key, std::string& value)
{
    if (line.compare(0, key.size(), key) != 0) return false;
    value = line.substr(key.size());
    return true;
}

TPaintRun ReadPaintRun(const std::string& output)
{
    TPaintRun r;
    std::istringstream lines(output);
    for (std::string line, v; std::getline(lines, line);) {
        if (Take(line, "KSN_TEST_MODEBAR ", v)) {
            r.Bars.emplace_back();
            r.PaintLists.emplace_back();
            r.Panels.emplace_back();
        } else if (Take(line, "KSN_TEST_MODEBUTTON ", v) && !r.Bars.empty()) {
            TButton b;
            int pressed = 0;
            std::istringstream in(v);
            in >> b.X >> b.Y >> b.W >> b.H >> pressed;
            in.get();
            std::getline(in, b.Tool);
            r.Bars.back().push_back(b);
        } else if (Take(line, "KSN_TEST_TOOLLIST Paint Tools:", v) && !r.PaintLists.empty()) {
            std::istringstream in(v.empty() ? v : v.substr(1));
            for (std::string tool; std::getline(in, tool, '|');) r.PaintLists.back().push_back(tool);
        } else if (Take(line, "KSN_TEST_TOOLPANEL", v) && !r.Panels.empty()) {
            r.Panels.back() = v.empty() ? v : v.substr(1);
        } else if (Take(line, "KSN_TEST_TOOL ", v)) {
            r.Tools.push_back(v);
        }
    }
    return r;
}

const TButton* ButtonOf(const std::vector<TButton>& bar, const std::string& tool)
{
    for (const TButton& b : bar)
        if (b.Tool == tool) return &b;
    return nullptr;
}

std::string Click(const TButton& b)
{
    const std::string at = std::to_string(b.X + b.W / 2) + "," + std::to_string(b.Y + b.H / 2);
    return "p:" + at + ";r:" + at + ";";
}

class KestruneVessunaPaint : public KestruneVessunaRun {
protected:
    TPaintRun Script(const std::string& script)
    {
        const TRun run = KestruneVessunaRun::Script(script);
        EXPECT_EQ(run.status, 0) << run.output;
        return ReadPaintRun(run.output);
    }
};

} // namespace

TEST_F(KestruneVessunaPaint, ThePaintTabOffersTheKindsByNameAndAClickMakesOneCurrent)
{
    const TPaintRun found = Script("modebar;quit");
    ASSERT_EQ(found.Bars.size(), 1u);
    const std::vector<std::string> expected = {"Paint Brush",          "Clone Brush",
                                               "Retouch Brush",        "Color Adjustment Brush",
                                               "Light Adjustment Brush", "Touch-up Etc. Brush",
                                               "Paint Eraser",         "Brush Tile Setup"};
    for (const std::string& name : expected) {
        SCOPED_TRACE(name);
        EXPECT_NE(std::find(found.PaintLists[0].begin(), found.PaintLists[0].end(), name), found.PaintLists[0].end());
        EXPECT_NE(ButtonOf(found.Bars[0], name), nullptr);
    }
    EXPECT_EQ(found.PaintLists[0].size(), 16u) << "the fifteen painting tools and the paint wizard";

    const TButton* retouch = ButtonOf(found.Bars[0], "Retouch Brush");
    const TButton* eraser = ButtonOf(found.Bars[0], "Paint Eraser");
    ASSERT_TRUE(retouch && eraser);
    const TPaintRun run = Script(Click(*retouch) + "tool;modebar;" + Click(*eraser) + "tool;modebar;quit");
    ASSERT_EQ(run.Tools.size(), 2u);
    ASSERT_EQ(run.Panels.size(), 2u);
    EXPECT_EQ(run.Tools[0], "Retouch Brush");
    EXPECT_EQ(run.Panels[0], "Retouch Brush");
    EXPECT_EQ(run.Tools[1], "Paint Eraser");
    EXPECT_EQ(run.Panels[1], "Paint Eraser");
}
