// The Brush Tile Setup tool as a user meets it in the running program, driven
// by pointer events at window pixels on an Xvfb screen (KSN_TestHooks.h): a
// texture picked from the ball becomes the brush image, "Tile Brush Image" >
// "Setup" picks the tool, and the "Type" list makes the frame editable. Each
// of the four drag modes shapes the tile in one undo step, Edit > Undo and
// Redo walk the steps exactly, the guides of the fixed plane, the cylinder
// and the sphere show on the screen where the tile was framed, a saved
// project opens with the same tile, and the Paint Brush paints through it
// the same stroke before the save and after the project is opened again.
#include "KestruneVessuna_Run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <utility>

namespace {

// One "tiling" probe: the project's tiling state.
struct TTiling {
    int Style = -1;
    float Centre[3] = {}, Width = 0, Height = 0, Repeat = 0, Rotation[16] = {};
};

std::vector<TTiling> Tilings(const std::string& output)
{
    std::vector<TTiling> all;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_TILING ")) {
        std::istringstream in(line);
        TTiling t;
        std::string word;
        in >> word >> t.Style >> word >> t.Centre[0] >> t.Centre[1] >> t.Centre[2] >> word >> t.Width >> word >>
            t.Height >> word >> t.Repeat >> word;
        for (float& m : t.Rotation) in >> m;
        if (in) all.push_back(t);
    }
    return all;
}

std::string Show(const TTiling& t)
{
    std::ostringstream o;
    o << "style " << t.Style << " centre " << t.Centre[0] << " " << t.Centre[1] << " " << t.Centre[2] << " width "
      << t.Width << " height " << t.Height << " repeat " << t.Repeat << " rotation";
    for (float m : t.Rotation) o << " " << m;
    return o.str();
}

// The probe prints six decimals; a state restored by undo or read back from
// the file is the same to that precision.
bool Same(const TTiling& a, const TTiling& b)
{
    auto near = [](float x, float y) { return std::fabs(x - y) <= 2e-6f; };
    if (a.Style != b.Style || !near(a.Width, b.Width) || !near(a.Height, b.Height) || !near(a.Repeat, b.Repeat))
        return false;
    for (int c = 0; c < 3; ++c)
        if (!near(a.Centre[c], b.Centre[c])) return false;
    for (int m = 0; m < 16; ++m)
        if (!near(a.Rotation[m], b.Rotation[m])) return false;
    return true;
}

bool SameRotation(const TTiling& a, const TTiling& b)
{
    for (int m = 0; m < 16; ++m)
        if (std::fabs(a.Rotation[m] - b.Rotation[m]) > 2e-6f) return false;
    return true;
}

bool SameCentre(const TTiling& a, const TTiling& b)
{
    for (int c = 0; c < 3; ++c)
        if (std::fabs(a.Centre[c] - b.Centre[c]) > 2e-6f) return false;
    return true;
}

class KestruneVessunaTilingSeams : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        ASSERT_NO_FATAL_FAILURE(ReadPaintLayout(Script("report;modebar;quit"), 300, cx, cy, texture));
    }
    // A drag from (x0, y0) to (x1, y1) in 10-pixel steps, held a moment before the release.
    static std::string Drag(int x0, int y0, int x1, int y1) { return DragSteps(x0, y0, x1, y1, 500); }
    // A box of the ball's map dragged with the Texture Picker, which makes it the brush image.
    std::string Pick(int x0, int y0, int x1, int y1) const
    {
        return "toolbutton:Texture Picker;wait:300;" + Drag(x0, y0, x1, y1);
    }
    // A brush image picked from the ball, the tile set-up tool, and a fixed plane.
    std::string Setup() const
    {
        std::string s = Pick(cx - 30, cy - 20, cx + 30, cy + 20);
        s += "p:" + texture + ";r:" + texture + ";wait:500;";
        s += "widget:Tile Brush Image;click:Setup;wait:500;tool;";
        return s + Style("Viewport Plane", "Fixed Plane");
    }
    // The "Type" list, showing `shown`, opened and `chosen` picked from it.
    static std::string Style(const char* shown, const char* chosen)
    {
        return std::string("click:") + shown + ";wait:300;click:" + chosen + ";wait:500;";
    }
    static std::string Menu(const char* item)
    {
        return std::string("click:[u]E[/u]dit;wait:200;click:") + item + ";wait:500;";
    }
    // Seven pixels across (x, y): a row when `across` is true, else a column.
    static std::string Strip(int x, int y, bool across)
    {
        std::string s;
        for (int d = -3; d <= 3; ++d) s += "px:" + (across ? At(x + d, y) : At(x, y + d)) + ";";
        return s;
    }

    // The centres of the tool panel's four mode switches, as "x,y": the
    // names are not unique in the window (a brush "Size", the "Rotate"
    // caption), so they are told apart by their rows: "Move" and "Rotate"
    // share one, "Size" and "Frame" the next, "Size" under "Move".
    std::map<std::string, std::string> ModeSwitches()
    {
        const TRun run = Script(Setup() + "node:Move;node:Rotate;node:Size;node:Frame;quit");
        std::map<std::string, std::vector<TNodeRect>> all;
        for (const std::string& line : LinesAfter(run.output, "KSN_TEST_NODE ")) {
            std::istringstream in(line);
            std::string name;
            TNodeRect r;
            if (in >> name >> r.x >> r.y >> r.w >> r.h >> r.visible && r.visible) all[name].push_back(r);
        }
        std::map<std::string, std::string> centres;
        if (all["Move"].size() != 1) {
            ADD_FAILURE() << "one Move switch\n" << run.output;
            return centres;
        }
        const TNodeRect move = all["Move"][0];
        TNodeRect size;
        auto find = [&](const char* name, auto fits) {
            for (const TNodeRect& r : all[name])
                if (fits(r)) {
                    centres[name] = r.Centre();
                    if (std::string(name) == "Size") size = r;
                }
        };
        find("Move", [](const TNodeRect&) { return true; });
        find("Rotate", [&](const TNodeRect& r) { return r.y == move.y && r.x > move.x; });
        find("Size", [&](const TNodeRect& r) { return r.x == move.x && r.y > move.y && r.y < move.y + 3 * move.h; });
        find("Frame", [&](const TNodeRect& r) { return size.h > 0 && r.y == size.y && r.x > size.x; });
        EXPECT_EQ(centres.size(), 4u) << run.output;
        return centres;
    }

    int cx = 0, cy = 0;
    std::string texture;
};

// The largest difference, summed over the channels, between the pixels of
// strip `a` and strip `b` (seven pixels each) of a run's pixel reads.
int StripDifference(const std::vector<TPixel>& pixels, size_t a, size_t b)
{
    int most = 0;
    for (size_t i = 0; i < 7; ++i) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d += std::abs(pixels[7 * a + i].Rgb[c] - pixels[7 * b + i].Rgb[c]);
        most = std::max(most, d);
    }
    return most;
}

} // namespace

// Frame, Move, Size and Rotate, each a drag in the viewport: the frame spans
// the dragged rectangle facing the view, a move shifts only the centre, a
// size drag changes only the width and height, a rotation only the
// orientation; each drag is one undo step, and Undo and Redo walk back and
// forth through exactly the states the drags made. A project saved then
// opens with the same tile, its size included (the fixed plane paints with it).
TEST_F(KestruneVessunaTilingSeams, EveryDragModeIsOneUndoStepAndTheTileSurvivesTheFile)
{
    std::map<std::string, std::string> modes = ModeSwitches();
    ASSERT_EQ(modes.size(), 4u);
    auto pick = [&](const char* mode) { return "p:" + modes[mode] + ";r:" + modes[mode] + ";wait:300;"; };
    const fs::path saved = root / "Tiled.Kestrune";
    std::string script = Setup() + "tiling;mesh;";
    script += Drag(cx - 60, cy - 40, cx + 60, cy + 40) + "tiling;mesh;";
    script += pick("Move") + Drag(cx, cy, cx + 40, cy - 20) + "tiling;mesh;";
    script += pick("Size") + Drag(cx, cy, cx + 30, cy + 30) + "tiling;mesh;";
    script += pick("Rotate") + Drag(cx, cy, cx + 40, cy + 10) + "tiling;mesh;";
    for (int i = 0; i < 4; ++i) script += Menu("[u]U[/u]ndo") + "tiling;";
    for (int i = 0; i < 4; ++i) script += Menu("[u]R[/u]edo") + "tiling;";
    script += "f:" + saved.string() + ";c:378;wait:800;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    ASSERT_NE(run.output.find("KSN_TEST_TOOL Brush Tile Setup"), std::string::npos) << run.output;

    enum { Start, Framed, Moved, Sized, Rotated, Count };
    const std::vector<TTiling> t = Tilings(run.output);
    ASSERT_EQ(t.size(), size_t(Count + 8)) << run.output;
    const std::vector<TMesh> steps = Meshes(run.output);
    ASSERT_EQ(steps.size(), size_t(Count)) << run.output;
    EXPECT_EQ(t[Start].Style, 1) << "the Type list chose the fixed plane";
    for (int i = Framed; i < Count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i].Undo, steps[i - 1].Undo + 1) << "one undo step for the whole drag";
        EXPECT_FALSE(Same(t[i], t[i - 1])) << "the drag changed the tile\n" << Show(t[i]);
    }
    // The frame: dragged right and down, so both sizes are positive, and
    // 120 by 80 pixels keep their proportion in world units.
    EXPECT_GT(t[Framed].Width, 0.0f) << Show(t[Framed]);
    EXPECT_GT(t[Framed].Height, 0.0f) << Show(t[Framed]);
    EXPECT_NEAR(t[Framed].Width / t[Framed].Height, 1.5f, 0.1f) << Show(t[Framed]);
    // A move shifts the centre alone.
    EXPECT_FALSE(SameCentre(t[Moved], t[Framed]));
    EXPECT_TRUE(SameRotation(t[Moved], t[Framed]));
    EXPECT_EQ(t[Moved].Width, t[Framed].Width);
    EXPECT_EQ(t[Moved].Height, t[Framed].Height);
    // A size drag right and down widens the tile and changes its height.
    EXPECT_GT(t[Sized].Width, t[Moved].Width) << Show(t[Sized]);
    EXPECT_NE(t[Sized].Height, t[Moved].Height) << Show(t[Sized]);
    EXPECT_TRUE(SameCentre(t[Sized], t[Moved]));
    EXPECT_TRUE(SameRotation(t[Sized], t[Moved]));
    // A rotation turns the tile about its centre, keeping its size.
    EXPECT_FALSE(SameRotation(t[Rotated], t[Sized])) << Show(t[Rotated]);
    EXPECT_TRUE(SameCentre(t[Rotated], t[Sized]));
    EXPECT_EQ(t[Rotated].Width, t[Sized].Width);
    EXPECT_EQ(t[Rotated].Height, t[Sized].Height);

    // Undo four times walks back through the drags; Redo four times forward.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Same(t[Count + i], t[Sized - i])) << Show(t[Count + i]) << "\n" << Show(t[Sized - i]);
        EXPECT_TRUE(Same(t[Count + 4 + i], t[Framed + i])) << Show(t[Count + 4 + i]) << "\n" << Show(t[Framed + i]);
    }

    ASSERT_TRUE(fs::exists(saved)) << run.output;
    const TRun reopened =
        Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='wait:500;tiling;quit'", "'" + saved.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    const std::vector<TTiling> back = Tilings(reopened.output);
    ASSERT_EQ(back.size(), 1u) << reopened.output;
    EXPECT_TRUE(Same(back[0], t[Rotated])) << "saved:  " << Show(t[Rotated]) << "\nopened: " << Show(back[0]);
}

// A tile framed over the ball: with the fixed plane its rectangle's edge
// shows at the frame's left side, with the cylinder its top rim along the
// frame's top, with the sphere its outline at the frame's right side, 60
// pixels (half the frame's width) from the centre. The viewport plane draws
// no guide, so the same pixels there are the reference.
TEST_F(KestruneVessunaTilingSeams, EachProjectionGuideShowsWhereTheTileWasFramed)
{
    const int x0 = cx - 60, y0 = cy - 40, x1 = cx + 60, y1 = cy + 40;
    // Away from the corners and the centre, where other lines of a guide cross.
    const std::string plane = Strip(x0, cy + 15, true), rim = Strip(cx + 25, y0, false),
                      outline = Strip(x1, cy + 3, true);
    const std::string probes = plane + rim + outline;
    std::string script = Setup() + Drag(x0, y0, x1, y1) + "h:" + At(cx, y1 + 60) + ";wait:300;" + probes;
    script += Style("Fixed Plane", "Cylindrical") + probes;
    script += Style("Cylindrical", "Spherical") + probes;
    script += Style("Spherical", "Viewport Plane") + probes + "tiling;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    const std::vector<TTiling> t = Tilings(run.output);
    ASSERT_EQ(t.size(), 1u) << run.output;
    EXPECT_EQ(t[0].Style, 0) << "the list went round to the viewport plane";
    const std::vector<TPixel> pixels = ReadPixels(run.output);
    // Four styles, three strips each, seven pixels a strip.
    ASSERT_EQ(pixels.size(), 4u * 3u * 7u) << run.output;
    enum { Plane, Cylinder, Sphere, None };
    auto strip = [](int style, int which) { return size_t(3 * style + which); };
    const struct {
        const char* Name;
        int Style, Which;
    } shown[] = {{"plane edge", Plane, 0}, {"cylinder rim", Cylinder, 1}, {"sphere outline", Sphere, 2}};
    for (const auto& s : shown) {
        SCOPED_TRACE(s.Name);
        // Lines at alpha 0.15 over the ball: a 3-pixel dark pass, a light one on top.
        EXPECT_GE(StripDifference(pixels, strip(s.Style, s.Which), strip(None, s.Which)), 15) << run.output;
    }
}

// A user paints a stripe on the ball, picks a box across it as the brush
// image, frames a small fixed-plane tile and paints a square stroke with the
// Paint Brush: the map shows the tiled image, so a larger frame paints
// otherwise. Saved and opened again (the brush image is the run's, so it is
// picked again from the same box), the project paints exactly the same
// stroke as before the save: the tile kept its place and its size.
TEST_F(KestruneVessunaTilingSeams, PaintingAfterReopeningTilesAsBeforeTheSave)
{
    const fs::path saved = root / "Painted.Kestrune";
    const std::string stripe = "usetool:Paint Brush;wait:500;" + Drag(cx - 20, cy - 60, cx - 20, cy + 60);
    const std::string square = "usetool:Paint Brush;wait:500;p:" + At(cx - 60, cy - 60) + ";m:" + At(cx + 60, cy - 60) +
                               ";m:" + At(cx + 60, cy + 60) + ";m:" + At(cx - 60, cy + 60) + ";wait:100;r:" +
                               At(cx - 20, cy + 40) + ";wait:600;mapsum;";
    auto paint = [&](int half, const std::string& between) {
        const std::string script = stripe + "mapsum;" + Pick(cx - 50, cy - 20, cx + 30, cy + 20) +
                                   "p:" + texture + ";r:" + texture + ";wait:500;click:Setup;wait:500;" +
                                   Style("Viewport Plane", "Fixed Plane") +
                                   Drag(cx - half, cy - half, cx + half, cy + half) + "tiling;" + between + square;
        const TRun run = Script(script + "quit");
        EXPECT_EQ(run.status, 0) << run.output;
        ExpectEveryClickFound(run);
        return run;
    };
    const TRun small = paint(10, ""), large = paint(100, "");
    const std::string reopen = "f:" + saved.string() + ";c:378;wait:800;f:" + saved.string() +
                               ";click:[u]F[/u]ile;click:[u]O[/u]pen Project;wait:1500;tiling;mapsum;" +
                               Pick(cx - 50, cy - 20, cx + 30, cy + 20);
    const TRun reopened = paint(10, reopen);

    const std::vector<std::string> s = LinesAfter(small.output, "KSN_TEST_MAP "),
                                   l = LinesAfter(large.output, "KSN_TEST_MAP "),
                                   r = LinesAfter(reopened.output, "KSN_TEST_MAP ");
    ASSERT_EQ(s.size(), 2u) << small.output;
    ASSERT_EQ(l.size(), 2u) << large.output;
    ASSERT_EQ(r.size(), 3u) << reopened.output;
    EXPECT_EQ(l[0], s[0]) << "the same stripe";
    EXPECT_NE(s[1], s[0]) << "the square stroke painted";
    EXPECT_NE(l[1], s[1]) << "the tile's size decides what the stroke paints";
    EXPECT_EQ(r[1], s[0]) << "the map came back from the file as it was";
    const std::vector<TTiling> before = Tilings(small.output), after = Tilings(reopened.output);
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_TRUE(Same(after[1], after[0])) << Show(after[0]) << "\n" << Show(after[1]);
    EXPECT_EQ(r[2], s[1]) << "the reopened project paints the stroke it painted before the save";
}

// "V" with the tool current shows the Brush Tile View: the ball drawn with
// the brush image repeated through the tile. With a stripe in the image and
// a frame 40 pixels wide, a row across the ball repeats every 40 pixels:
// pixels 40 apart are much closer than pixels 16 apart, and the view is
// not the ball as it was drawn before.
TEST_F(KestruneVessunaTilingSeams, TheBrushTileViewRepeatsTheImageEveryFramedTile)
{
    constexpr int kStep = 8, kSamples = 21;
    std::string row;
    for (int i = 0; i < kSamples; ++i) row += "px:" + At(cx - 80 + kStep * i, cy + 30) + ";";
    std::string script = "usetool:Paint Brush;wait:500;" + Drag(cx - 20, cy - 60, cx - 20, cy + 60);
    script += Pick(cx - 50, cy - 20, cx + 30, cy + 20) + "p:" + texture + ";r:" + texture +
              ";wait:500;click:Setup;wait:500;" + Style("Viewport Plane", "Fixed Plane");
    script += Drag(cx - 20, cy - 20, cx + 20, cy + 20) + "h:" + At(cx, cy + 240) + ";wait:300;" + row;
    script += "key:v;wait:1000;" + row + "tool;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    const std::vector<TPixel> p = ReadPixels(run.output);
    ASSERT_EQ(p.size(), size_t(2 * kSamples)) << run.output;
    int changed = 0;
    for (int i = 0; i < kSamples; ++i) changed += std::abs(p[kSamples + i].Sum() - p[i].Sum());
    EXPECT_GT(changed, 30 * kSamples) << "the view draws the tiled image, not the ball's map\n" << run.output;
    // Mean differences of the view's pixels 16 and 40 pixels apart.
    auto apart = [&](int lag) {
        double total = 0;
        for (int i = 0; i + lag < kSamples; ++i) total += std::abs(p[kSamples + i].Sum() - p[kSamples + i + lag].Sum());
        return total / double(kSamples - lag);
    };
    EXPECT_GT(apart(2), 60.0) << "the stripe shows inside one tile\n" << run.output;
    EXPECT_LT(apart(5), apart(2) / 2.0) << "one tile later the image repeats\n" << run.output;
}

// The "Type" list's choice is a tiling undo step like the drags: Edit >
// Undo gives back the viewport plane, and the panel follows, its frame
// buttons greyed out and the list showing "Viewport Plane"; Redo brings
// the fixed plane and the buttons back.
TEST_F(KestruneVessunaTilingSeams, UndoingTheTypeChoiceGivesBackTheStyleAndThePanel)
{
    const std::string probe = "tiling;mesh;widget:Reset All;node:Viewport Plane;node:Fixed Plane;";
    const TRun run = Script(Setup() + probe + Menu("[u]U[/u]ndo") + probe + Menu("[u]R[/u]edo") + probe + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    const std::vector<TTiling> t = Tilings(run.output);
    const std::vector<TMesh> steps = Meshes(run.output);
    const std::vector<std::string> reset = LinesAfter(run.output, "KSN_TEST_WIDGET Reset All ");
    ASSERT_EQ(t.size(), 3u) << run.output;
    ASSERT_EQ(steps.size(), 3u) << run.output;
    ASSERT_EQ(reset.size(), 3u) << run.output;
    const int styles[3] = {1, 0, 1};
    const char* enabled[3] = {"1 1 0", "1 0 0", "1 1 0"};
    const int undo[3] = {steps[0].Undo, steps[0].Undo - 1, steps[0].Undo};
    const int redo[3] = {0, 1, 0};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t[i].Style, styles[i]) << run.output;
        EXPECT_EQ(reset[i], enabled[i]) << "the frame buttons are active only off the viewport plane";
        EXPECT_EQ(steps[i].Undo, undo[i]);
        EXPECT_EQ(steps[i].Redo, redo[i]);
    }
    // The list shows the current style: the one shown widget of the two names each time.
    std::vector<std::string> shown;
    for (const std::string& line : LinesAfter(run.output, "KSN_TEST_NODE ")) {
        const size_t end = line.find(" Plane ");
        if (end != std::string::npos && line.back() == '1') shown.push_back(line.substr(0, end + 6));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Fixed Plane", "Viewport Plane", "Fixed Plane"})) << run.output;
}
