// The brush colour swatches and hiding and locking by selection as a user
// meets them in the running program, driven by pointer events at window
// pixels: the swap and reset buttons beside the swatches change what the two
// swatches show; a chisel stroke drawn across the ball leaves a locked or a
// hidden cap exactly where it was while the rest of the ball moves, and Edit >
// Undo takes the stroke and then the lock or hide back; the whole ball hidden
// disappears from the viewport and Unhide All and Undo bring it back and hide
// it again.
#include "KestruneVessuna_Run.h"

#include <array>
#include <sstream>

namespace {

using namespace ksn_run;

constexpr int kNoPanel[4] = {0, 0, 0, 0};

class KestruneVessunaSwatchHideSeams : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        const TRun layout = Script("report;swatch;quit");
        ASSERT_EQ(layout.status, 0) << layout.output;
        const TReport where = ReadReport(layout.output);
        ball = TBallPoints(where.Viewport);
        ASSERT_GT(ball.Unit, 200) << layout.output;
        const std::vector<std::string> primary = LinesAfter(layout.output, "KSN_TEST_SWATCH ");
        ASSERT_EQ(primary.size(), 1u) << layout.output;
        std::istringstream(primary[0]) >> sx >> sy;
    }

    TScriptRun Session(const std::string& script, const std::string& arguments = "")
    {
        return ReadScriptRun(Script(script, arguments));
    }

    // A point of the swatch widget, whose primary swatch sits at its top left.
    std::string Swatch(int dx, int dy) const { return At(sx + dx, sy + dy); }
    std::string ClickSwatch(int dx, int dy) const
    {
        return "p:" + Swatch(dx, dy) + ";r:" + Swatch(dx, dy) + ";wait:300;";
    }
    // The primary swatch's middle and the secondary's corner beyond it.
    std::string Both() const { return "px:" + Swatch(6, 6) + ";px:" + Swatch(25, 25) + ";"; }

    // A left drag between two points of the ball (fractions of the panel's
    // smaller side from its centre).
    std::string Stroke(double x0, double y0, double x1, double y1) const
    {
        const std::string from = ball.At(x0, y0), to = ball.At(x1, y1);
        const int ax = std::stoi(from), ay = std::stoi(from.substr(from.find(',') + 1));
        const int bx = std::stoi(to), by = std::stoi(to.substr(to.find(',') + 1));
        return DragSteps(ax, ay, bx, by, 800);
    }

    TBallPoints ball{kNoPanel};
    int sx = -1, sy = -1;
};

std::string SelectMenu(const std::string& item)
{
    return "click:[u]E[/u]dit;wait:300;hover:[u]S[/u]elect...;wait:400;click:" + item + ";wait:300;";
}
const std::string Undo = EditMenu("[u]U[/u]ndo");

bool Same(const TPixel& a, const TPixel& b) { return a.Rgb[0] == b.Rgb[0] && a.Rgb[1] == b.Rgb[1] && a.Rgb[2] == b.Rgb[2]; }
bool Is(const TPixel& p, int r, int g, int b) { return p.Rgb[0] == r && p.Rgb[1] == g && p.Rgb[2] == b; }

// The ball's resolved vertices of each "polygons" step, in step order.
std::vector<std::vector<std::array<double, 3>>> Positions(const std::string& output)
{
    std::vector<std::vector<std::array<double, 3>>> steps;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_VERTEX Ball ")) {
        int v = -1;
        std::array<double, 3> p{};
        std::istringstream(line) >> v >> p[0] >> p[1] >> p[2];
        if (v == 0) steps.emplace_back();
        if (!steps.empty()) steps.back().push_back(p);
    }
    return steps;
}

// The ball's vertex flags of each "weights" step.
std::vector<std::vector<unsigned>> VertexFlags(const std::string& output)
{
    std::vector<std::vector<unsigned>> steps;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_VERTEXFLAGS Ball ")) {
        std::istringstream in(line);
        int count = 0;
        in >> count;
        std::vector<unsigned> flags(size_t(std::max(count, 0)));
        for (unsigned& f : flags) in >> std::hex >> f;
        steps.push_back(flags);
    }
    return steps;
}

} // namespace

// A red primary colour picked through its swatch; the swap button puts it on
// the secondary swatch and the old secondary colour on the primary one, and
// says so; a second click swaps them back; the reset button makes the primary
// swatch black and the secondary white whatever they showed.
TEST_F(KestruneVessunaSwatchHideSeams, TheSwapAndResetButtonsChangeWhatTheSwatchesShow)
{
    const std::string swap = ClickSwatch(26, 6), reset = ClickSwatch(6, 26);
    const TScriptRun run = Session("colour:255,0,0;" + ClickSwatch(6, 6) + Both() + swap + "report;" + Both() + swap +
                                   Both() + swap + reset + Both() + reset + Both() + "quit");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ASSERT_EQ(run.Pixels.size(), 10u);
    const TPixel &red = run.Pixels[0], &second = run.Pixels[1];
    EXPECT_TRUE(Is(red, 255, 0, 0)) << "the dialog's colour shows on the primary swatch";
    EXPECT_FALSE(Same(second, red));
    EXPECT_TRUE(Same(run.Pixels[2], second)) << "the swap put the secondary colour first";
    EXPECT_TRUE(Same(run.Pixels[3], red)) << "and the red one second";
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_TRUE(HasMessage(run.Reports[0], "Swap primary and secondary colors"));
    EXPECT_TRUE(Same(run.Pixels[4], red)) << "a second swap gives them back";
    EXPECT_TRUE(Same(run.Pixels[5], second));
    // Reset after a third swap (red second), and again with nothing to change.
    for (size_t i : {6u, 8u}) {
        EXPECT_TRUE(Is(run.Pixels[i], 0, 0, 0)) << "reset makes the primary black";
        EXPECT_TRUE(Is(run.Pixels[i + 1], 255, 255, 255)) << "and the secondary white";
    }
}

// The upper half of the ball selected, then locked or hidden from the Edit
// menu; a Bulge Chisel stroke drawn from the top of the ball to its bottom
// moves the lower half and leaves every vertex of the cap where it was. Edit
// > Undo takes the stroke back exactly, a second Undo the lock or hide.
TEST_F(KestruneVessunaSwatchHideSeams, AChiselStrokeLeavesALockedOrHiddenCapWhereItWas)
{
    const struct {
        const char* Item;
        unsigned Flag;
    } cases[] = {{"Lo[u]c[/u]k Selected Surface", 4u}, {"[u]H[/u]ide Selected Surface", 1u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Item);
        const TScriptRun run =
            Session("c:418;wait:300;toolbutton:Bulge Chisel;wait:300;selecty:0;" + EditMenu(c.Item) +
                    "wait:800;weights;polygons;" + Stroke(0.0, -0.3, 0.0, 0.3) + "polygons;" + Undo + "polygons;" +
                    Undo + "weights;quit");
        SCOPED_TRACE(run.Run.output.substr(0, 4000));
        ASSERT_EQ(run.Run.status, 0);
        ExpectEveryClickFound(run.Run);
        const std::vector<std::vector<unsigned>> flags = VertexFlags(run.Run.output);
        const std::vector<std::vector<std::array<double, 3>>> at = Positions(run.Run.output);
        ASSERT_EQ(flags.size(), 2u);
        ASSERT_EQ(at.size(), 3u);
        const std::vector<std::array<double, 3>>&before = at[0], &stroked = at[1], &undone = at[2];
        ASSERT_EQ(flags[0].size(), before.size());
        ASSERT_EQ(stroked.size(), before.size());
        int cap = 0, capMoved = 0, restMoved = 0;
        for (size_t v = 0; v < before.size(); ++v) {
            const bool moved = stroked[v] != before[v];
            if (flags[0][v] & c.Flag) {
                ++cap;
                capMoved += moved;
            } else {
                restMoved += moved;
            }
        }
        EXPECT_GT(cap, 100) << "the selected cap was marked";
        EXPECT_LT(cap, int(before.size()) - 100);
        EXPECT_EQ(capMoved, 0) << "no vertex of the cap moved";
        EXPECT_GT(restMoved, 10) << "the stroke shaped the rest of the ball";
        EXPECT_EQ(undone, before) << "Undo takes the stroke back exactly";
        int left = 0;
        for (unsigned f : flags[1]) left += (f & c.Flag) != 0;
        EXPECT_EQ(left, 0) << "the second Undo frees the cap";
    }
}

// Everything selected and hidden: the ball leaves the viewport, Unhide All
// shows it again as it was and Undo hides it again.
TEST_F(KestruneVessunaSwatchHideSeams, TheWholeBallHiddenLeavesTheViewportUntilUnhidden)
{
    std::string samples;
    for (double x : {-0.1, 0.0, 0.1}) samples += "px:" + ball.At(x, 0.05) + ";";
    const std::string settle = "wait:1200;";
    const TScriptRun run =
        Session(samples + SelectMenu("Select All") + EditMenu("[u]H[/u]ide Selected Surface") + settle + samples +
                "weights;" + EditMenu("U[u]n[/u]hide All") + settle + samples + Undo + settle + samples + "quit");
    SCOPED_TRACE(run.Run.output.substr(0, 4000));
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Pixels.size(), 12u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TPixel &shown = run.Pixels[i], &hidden = run.Pixels[3 + i];
        EXPECT_GT(std::abs(shown.Sum() - hidden.Sum()) + std::abs(shown.Rgb[0] - hidden.Rgb[0]), 30)
            << "the hidden ball no longer shows";
        EXPECT_TRUE(Same(run.Pixels[6 + i], shown)) << "Unhide All shows it as it was";
        EXPECT_TRUE(Same(run.Pixels[9 + i], hidden)) << "Undo hides it again";
    }
    const std::vector<std::vector<unsigned>> flags = VertexFlags(run.Run.output);
    ASSERT_EQ(flags.size(), 1u);
    int hidden = 0;
    for (unsigned f : flags[0]) hidden += (f & 1u) != 0;
    EXPECT_EQ(hidden, int(flags[0].size())) << "every vertex is hidden";
}
