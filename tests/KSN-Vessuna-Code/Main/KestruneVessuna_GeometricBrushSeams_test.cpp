// The geometric paint tools (Flood Fill, Line, Shape Brush) with the options
// a user sets in their panels, driven by pointer events at window pixels on
// an Xvfb screen: the flood fill stops at another colour unless its
// "Tolerance" lets it in, and goes over the cube-shaped ball's UV seams to
// every side; the line's "Close Path" joins the last point to the first and
// its "Thickness" decides how far it reaches; the Shape Brush's "Create from
// Center" off draws from the corner, "Strength" paints half way, and "Use
// Brush Shape" gives the rectangle the soft edge of the brush shape. Each
// paints one undo step that Edit > Undo takes back to the byte, and strokes
// with nothing to paint (one point, no area, a click off the ball, a path
// left half done for another tool or another shape) leave the map alone;
// a path left by a tool key is abandoned too, and frees the wheel it locked.
// Escape in the middle of a path leaves it to be finished.
// With mirror painting on, only the flood fill is mirrored.
#include "KestruneVessuna_Run.h"

#include <algorithm>
#include <sstream>

namespace {

using namespace ksn_run;

// The window pixel the script's "px" step read, sorted by what it shows.
bool Red(const TPixel& p) { return p.Rgb[0] > 150 && p.Rgb[1] < 40 && p.Rgb[2] < 40; }
bool Blue(const TPixel& p) { return p.Rgb[0] < 90 && p.Rgb[1] < 90 && p.Rgb[2] > 2 * p.Rgb[0] + 40; }
// Red mixed half way into the white ball: red well above green and blue,
// which keep about half of it.
bool HalfRed(const TPixel& p) { return p.Rgb[0] > 180 && p.Rgb[1] > 80 && p.Rgb[1] < 170 && p.Rgb[2] < 170; }
// Red only in part, as a soft edge gives it: between half red and white.
bool PartlyRed(const TPixel& p) { return p.Rgb[0] > 180 && p.Rgb[1] > 40 && p.Rgb[1] < p.Rgb[0] - 20; }
// Untouched: the white ball in its light and shade.
bool White(const TPixel& p)
{
    return p.Rgb[1] > 100 && std::abs(p.Rgb[0] - p.Rgb[1]) < 12 && std::abs(p.Rgb[2] - p.Rgb[1]) < 12;
}

std::string Rgb(const TPixel& p)
{
    return std::to_string(p.Rgb[0]) + " " + std::to_string(p.Rgb[1]) + " " + std::to_string(p.Rgb[2]);
}

class KestruneVessunaGeometricBrushSeams : public KestruneVessunaPaintRun {
protected:
    // A window pixel dx, dy from the viewport's centre, which the ball covers
    // out to about 170 pixels.
    std::string Off(int dx, int dy) const { return At(cx + dx, cy + dy); }
    std::string Click(int dx, int dy) const
    {
        return "p:" + Off(dx, dy) + ";r:" + Off(dx, dy) + ";wait:200;";
    }
    // A drag from (dx0, dy0) to (dx1, dy1), held a moment before the release.
    std::string Drag(int dx0, int dy0, int dx1, int dy1) const
    {
        return DragSteps(cx + dx0, cy + dy0, cx + dx1, cy + dy1, 800);
    }
    // The primary colour, chosen in the colour dialog its swatch opens.
    std::string Colour(int r, int g, int b) const
    {
        return "colour:" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ";p:" + swatch +
               ";r:" + swatch + ";wait:200;";
    }
    // The pointer parked on the background, away from every probe: the flood
    // fill draws its cursor where the pointer is.
    std::string Park() const { return "h:" + At(viewport.x + 20, viewport.y + viewport.h - 20) + ";wait:200;"; }
    static std::string EditMenu(const std::string& item)
    {
        return "click:[u]E[/u]dit;wait:200;click:" + item + ";wait:500;mapsum;";
    }

    // Types value into the edit field of the tool panel's row named row
    // (the topmost shown row of that name: the tablet options repeat some
    // names further down), as a user clicks into it and types.
    std::string Type(const std::string& tool, const std::string& row, const std::string& value)
    {
        const TRun panel = Script("toolbutton:" + tool + ";wait:300;node:" + row + ";node:Edit Field;quit");
        TNodeRect caption;
        for (const std::string& line : LinesAfter(panel.output, "KSN_TEST_NODE " + row + " ")) {
            TNodeRect r;
            if ((std::istringstream(line) >> r.x >> r.y >> r.w >> r.h >> r.visible) && r.visible &&
                (caption.w == 0 || r.y < caption.y))
                caption = r;
        }
        TNodeRect field;
        for (const std::string& line : LinesAfter(panel.output, "KSN_TEST_NODE Edit Field ")) {
            TNodeRect f;
            if ((std::istringstream(line) >> f.x >> f.y >> f.w >> f.h >> f.visible) && f.visible &&
                caption.w > 0 && std::abs(f.y - caption.y) <= 4 && f.x > caption.x)
                field = f;
        }
        EXPECT_GT(field.w, 0) << "no field in the row \"" << row << "\"\n" << panel.output;
        const std::string at = field.Centre();
        return "p:" + at + ";r:" + at + ";d:" + at + ";k:" + value + "\\r;wait:200;";
    }
};

struct TProbe {
    int dx, dy;
    bool (*Shows)(const TPixel&);
    const char* what;
};

// The run ended well, found every click, and its pixel probes show what the
// probes expect, in order.
void ExpectProbes(const TScriptRun& run, const std::vector<TProbe>& probes)
{
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Pixels.size(), probes.size()) << run.Run.output;
    for (size_t i = 0; i < probes.size(); ++i)
        EXPECT_TRUE(probes[i].Shows(run.Pixels[i]))
            << "at (" << probes[i].dx << ", " << probes[i].dy << ") " << probes[i].what << ": " << Rgb(run.Pixels[i]);
}

// Runs script (ending with the stroke, the pointer parked), reads the probes,
// and checks them, one undo step, and an Edit > Undo back to the byte.
void ExpectPaintedAsProbed(const TRun& raw, const std::vector<TProbe>& probes)
{
    const TScriptRun run = ReadScriptRun(raw);
    ExpectProbes(run, probes);
    if (::testing::Test::HasFatalFailure()) return;
    const std::vector<std::string> sums = LinesAfter(run.Run.output, "KSN_TEST_MAP ");
    const std::vector<TMesh> steps = Meshes(run.Run.output);
    ASSERT_EQ(sums.size(), 3u) << run.Run.output;
    ASSERT_EQ(steps.size(), 2u) << run.Run.output;
    EXPECT_NE(sums[1], sums[0]) << "the stroke painted the map";
    EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1) << "in one undo step";
    EXPECT_EQ(sums[2], sums[0]) << "Edit > Undo gives the map back to the byte";
}

} // namespace

// A red patch in the middle of the white ball, then a blue flood fill
// clicked on the white above it. With the "Tolerance" it starts with, the
// fill takes the white all round the ball in the viewport, over the UV
// seams that the cube's edges make on every side, and stops at the patch;
// at 100 it takes every pixel of the ball it can reach, the patch too. The
// background, no part of the model, is never filled, nor is the back of
// the ball, which the viewport did not show.
TEST_F(KestruneVessunaGeometricBrushSeams, TheFloodFillCrossesTheSeamsAndStopsAtAColourItsToleranceKeepsOut)
{
    struct TCase {
        const char* name;
        std::string tolerance;   // typed into the panel, or nothing
        bool (*patch)(const TPixel&);
    };
    const TCase cases[] = {
        {"tolerance as it starts", "", Red},
        {"tolerance 100", Type("Flood Fill", "Tolerance", "100"), Blue},
    };
    // Beyond the front face's four edges (about 125 pixels out) and inside it.
    const std::vector<std::pair<int, int>> white = {{0, -60}, {-150, 0}, {150, 0}, {0, -140}, {0, 140}, {-90, -90}};
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.name);
        std::string script = "toolbutton:Shape Brush;wait:300;" + Colour(255, 0, 0) + Drag(0, 0, 30, 20);
        script += "toolbutton:Flood Fill;wait:300;" + test.tolerance + Colour(0, 0, 255) + "mapsum;mesh;";
        script += Click(0, -60) + "wait:600;" + Park() + "mapsum;mesh;";
        std::vector<TProbe> probes;
        for (const auto& [dx, dy] : white) probes.push_back({dx, dy, Blue, "the white the fill reached"});
        probes.push_back({0, 0, test.patch, "the red patch"});
        probes.push_back({20, 12, test.patch, "the red patch"});
        probes.push_back({-330, -280, [](const TPixel& p) { return !Blue(p) && !Red(p); }, "the background"});
        for (const TProbe& p : probes) script += "px:" + Off(p.dx, p.dy) + ";";
        // Turned round, the ball shows its back, which the viewport did not
        // show when it was filled: white, though its map is as white as the
        // front's was. (Then back to the front, as a later run starts.)
        const std::vector<TProbe> back = {{0, 0, White, "the back"}, {-150, 0, White, "the back"},
                                          {150, 0, White, "the back"}, {0, -140, White, "the back"}};
        script += "click:Front;wait:300;click:Back;wait:800;" + Park();
        for (const TProbe& p : back) script += "px:" + Off(p.dx, p.dy) + ";";
        script += "click:Back;wait:300;click:Front;wait:800;";
        probes.insert(probes.end(), back.begin(), back.end());
        script += EditMenu("[u]U[/u]ndo") + "quit";
        ExpectPaintedAsProbed(Script(script), probes);
    }
}

// A triangle clicked point by point with the Line, then Enter: "Close Path"
// joins the third point back to the first, and only then; a "Thickness" of 2
// keeps the line within a few pixels of its points where the 10 it starts
// with reaches several pixels further. Escape pressed between two clicks
// closes windows, not the path: Enter still paints all of it.
TEST_F(KestruneVessunaGeometricBrushSeams, TheLinesCloseAndThicknessOptionsShapeWhatItPaints)
{
    struct TCase {
        const char* name;
        std::string options;
        std::string between;   // after the second click
        bool closed, thin;
    };
    const TCase cases[] = {
        {"open, thickness 10", "", "", false, false},
        {"open, Escape after the second point", "", "edkey::esc;wait:300;", false, false},
        {"closed, thickness 10", "click:Close Path;wait:300;", "", true, false},
        {"closed, thickness 2", Type("Line", "Thickness", "2") + "click:Close Path;wait:300;", "", true, true},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.name);
        std::string script = "toolbutton:Line;wait:300;" + Colour(255, 0, 0) + test.options + "mapsum;mesh;";
        script += Click(-62, -30) + Click(58, -30) + test.between + Click(-2, 60);
        script += "key:\\r;wait:800;" + Park() + "mapsum;mesh;";
        const std::vector<TProbe> probes = {
            {-2, -30, Red, "the first edge"},
            {28, 15, Red, "the second edge"},
            {-32, 15, test.closed ? Red : White, "the closing edge"},
            {-2, -23, test.thin ? White : Red, "7 pixels below the first edge"},
            {-2, 10, White, "the triangle's inside"},
        };
        for (const TProbe& p : probes) script += "px:" + Off(p.dx, p.dy) + ";";
        script += EditMenu("[u]U[/u]ndo") + "quit";
        ExpectPaintedAsProbed(Script(script), probes);
    }
}

// The Shape Brush's options, each set in its panel: an ellipse drawn with
// "Create from Center" off fills the box between press and release but not
// its corners; "Use Brush Shape" paints the rectangle's middle in full and
// its border softer, its corners not at all; a rectangle from its corner
// leaves the far side of the press alone, and "Strength" 50 (kept with the
// settings, so last) mixes the red half way in.
TEST_F(KestruneVessunaGeometricBrushSeams, TheShapeBrushsOptionsDecideWhereAndHowStronglyItPaints)
{
    struct TCase {
        const char* name;
        std::string options;   // after the colour is chosen
        std::string stroke;
        std::vector<TProbe> probes;
    };
    const std::string fromCorner = "click:Create from Center;wait:300;";
    const TCase cases[] = {
        {"ellipse from its corner", "click:Rectangle;wait:300;click:Ellipse;wait:400;" + fromCorner,
         Drag(-60, -40, 60, 40),
         {{0, 0, Red, "the centre"},
          {0, -37, Red, "just inside the top"},
          {0, 37, Red, "just inside the bottom"},
          {-53, -35, White, "the box's top left corner"},
          {53, 35, White, "the box's bottom right corner"}}},
        {"rectangle with the brush shape", "click:Use Brush Shape;wait:300;", Drag(0, 0, 60, 40),
         {{0, 0, Red, "the middle"},
          {28, 0, PartlyRed, "half way out"},
          {53, 35, White, "by a corner"},
          {-53, -35, White, "by the opposite corner"}}},
        {"rectangle from its corner at half strength", Type("Shape Brush", "Strength", "50") + fromCorner,
         Drag(0, 0, 40, 30),
         {{20, 15, HalfRed, "inside"},
          {37, 27, HalfRed, "inside, by the release"},
          {-8, -6, White, "beyond the press"},
          {50, 15, White, "right of it"},
          {20, 36, White, "below it"}}},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.name);
        std::string script = "toolbutton:Shape Brush;wait:300;" + Colour(255, 0, 0) + test.options + "mapsum;mesh;";
        script += test.stroke + Park() + "mapsum;mesh;";
        for (const TProbe& p : test.probes) script += "px:" + Off(p.dx, p.dy) + ";";
        script += EditMenu("[u]U[/u]ndo") + "quit";
        ExpectPaintedAsProbed(Script(script), test.probes);
    }
}

// Strokes with nothing to paint leave the map as it was: a line of one
// point, a polygon of two, an ellipse pressed without a drag, a flood fill
// clicked on the background, a rectangle drawn on the background, and a
// path left half done, for another tool or another shape, of which one
// point more and Enter paint nothing. A path begun afresh after the
// abandoned one paints only itself, as one undo step.
TEST_F(KestruneVessunaGeometricBrushSeams, StrokesWithNothingToPaintLeaveTheMapAlone)
{
    const std::string polygon =
        "toolbutton:Shape Brush;wait:300;click:Rectangle;wait:300;click:Polygon;wait:400;click:Freehand;wait:300;";
    const std::string two = Click(-62, -30) + Click(58, -30);
    const std::string enter = "key:\\r;wait:800;";
    struct TCase {
        const char* name;
        std::string pick, stroke;
    };
    const TCase cases[] = {
        {"line of one point", "toolbutton:Line;wait:300;", Click(0, 0) + enter},
        {"polygon of two points", polygon, two + enter},
        {"ellipse without a drag", "toolbutton:Shape Brush;wait:300;click:Rectangle;wait:300;click:Ellipse;wait:400;",
         Click(0, 0) + "wait:600;"},
        {"flood fill off the ball", "toolbutton:Flood Fill;wait:300;", Click(-330, -280) + "wait:600;"},
        {"rectangle off the ball", "toolbutton:Shape Brush;wait:300;", Drag(-320, -270, -280, -240)},
        {"line left for the Paint Brush",
         "toolbutton:Line;wait:300;", two + "toolbutton:Paint Brush;wait:300;toolbutton:Line;wait:300;" +
                                          Click(-2, 60) + enter},
        {"polygon left for the ellipse", polygon,
         two + "click:Polygon;wait:300;click:Ellipse;wait:400;click:Ellipse;wait:300;click:Polygon;wait:400;" +
             Click(-2, 60) + enter},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.name);
        const TRun run = Script(test.pick + Colour(255, 0, 0) + "mapsum;" + test.stroke + "mapsum;quit");
        ASSERT_EQ(run.status, 0) << run.output;
        ExpectEveryClickFound(run);
        const std::vector<std::string> sums = LinesAfter(run.output, "KSN_TEST_MAP ");
        ASSERT_EQ(sums.size(), 2u) << run.output;
        EXPECT_EQ(sums[1], sums[0]) << "the map is as it was\n" << run.output;
    }

    // The abandoned line's points are gone: a fresh triangle paints itself only.
    std::string script = "toolbutton:Line;wait:300;" + Colour(255, 0, 0) + Click(-62, 80) + Click(58, 80);
    script += "toolbutton:Paint Brush;wait:300;toolbutton:Line;wait:300;mapsum;mesh;";
    script += Click(-62, -30) + Click(58, -30) + Click(-2, 60) + enter + Park() + "mapsum;mesh;";
    const std::vector<TProbe> probes = {
        {-2, -30, Red, "the new path's first edge"},
        {-2, 80, White, "the abandoned path's edge"},
        {-60, 20, White, "between the abandoned path and the new one"},
    };
    for (const TProbe& p : probes) script += "px:" + Off(p.dx, p.dy) + ";";
    script += EditMenu("[u]U[/u]ndo") + "quit";
    ExpectPaintedAsProbed(Script(script), probes);
}

// A path left half done for another tool by the tool's key (Alt+1, the
// Paint Brush), where no click outside the viewport takes the focus from
// it, is abandoned with the tool as one left by the tool buttons is: the
// wheel, locked while the path is clicked, turns again at once, and back at
// the Line or the polygon, by key or by button, a fresh triangle paints
// itself only, as one undo step, never joined to the points clicked before.
TEST_F(KestruneVessunaGeometricBrushSeams, APathLeftByAToolKeyIsAbandonedAndFreesTheWheel)
{
    const std::string polygon =
        "toolbutton:Shape Brush;wait:300;click:Rectangle;wait:300;click:Polygon;wait:400;click:Freehand;wait:300;";
    struct TCase {
        const char* name;
        std::string pick, back;
    };
    const TCase cases[] = {
        {"line, back by its key", "toolbutton:Line;wait:300;", "K:a:8;wait:300;"},
        {"line, back by its button", "toolbutton:Line;wait:300;", "toolbutton:Line;wait:300;"},
        {"polygon, back by its key", polygon, "K:a:7;wait:300;"},
    };
    // The new triangle's first edge (inside it, for the polygon), and the
    // abandoned points' edge below the triangle's lowest point.
    const std::vector<TProbe> probes = {
        {-2, -26, Red, "the new path"},
        {-2, 79, White, "the abandoned path"},
        {40, 79, White, "the abandoned path"},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.name);
        std::string script = test.pick + Colour(255, 0, 0) + Click(-62, 80) + Click(58, 80) + "state;";
        script += "K:a:1;wait:300;tool;state;" + test.back + "mapsum;mesh;";
        script += Click(-62, -30) + Click(58, -30) + Click(-2, 60) + "key:\\r;wait:800;" + Park() + "mapsum;mesh;";
        for (const TProbe& p : probes) script += "px:" + Off(p.dx, p.dy) + ";";
        script += EditMenu("[u]U[/u]ndo") + "quit";
        const TRun run = Script(script);
        const std::vector<std::string> states = LinesAfter(run.output, "KSN_TEST_STATE ");
        ASSERT_EQ(states.size(), 2u) << run.output;
        EXPECT_EQ(states[0].rfind("wheel-locked 1", 0), 0u) << "the path being clicked locks the wheel: " << states[0];
        EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_TOOL "), std::vector<std::string>{"Paint Brush"});
        EXPECT_EQ(states[1].rfind("wheel-locked 0", 0), 0u) << "the path left, the wheel turns: " << states[1];
        ExpectPaintedAsProbed(run, probes);
    }
}

// Mirror painting switched on in the Flood Fill's panel (the only one of
// these tools that offers it) stays on for the others, yet neither the
// rectangle nor the line is mirrored: only their own side of the ball turns
// red. The flood fill clicked on the rectangle fills it and, mirrored, the
// white across the axis where its twin would be. Each is one undo step;
// three Edit > Undo take the map back step by step to the byte.
TEST_F(KestruneVessunaGeometricBrushSeams, OnlyTheFloodFillIsMirrored)
{
    const TRun panel = Script("toolbutton:Flood Fill;wait:300;node:Mirror and Symmetry;quit");
    const TNodeRect header = Shown(panel, "Mirror and Symmetry");
    ASSERT_GT(header.w, 20) << panel.output;
    // The section opens at the arrow on the header's right end.
    const std::string arrow = At(header.x + header.w - 7, header.y + header.h / 2);
    std::string script = "toolbutton:Flood Fill;wait:300;p:" + arrow + ";r:" + arrow + ";wait:500;";
    script += "click:Horizontally;wait:300;mapsum;mesh;";
    script += "toolbutton:Shape Brush;wait:300;" + Colour(255, 0, 0) + Drag(-70, 0, -50, 20) + "mapsum;mesh;";
    script += "toolbutton:Line;wait:300;" + Click(-82, -60) + Click(-42, -60) + "key:\\r;wait:800;mapsum;mesh;";
    script += "toolbutton:Flood Fill;wait:300;" + Colour(0, 0, 255) + Click(-70, 0) + "wait:600;" + Park();
    script += "mapsum;mesh;";
    // Off the mirror axis, which is drawn down the middle while mirroring is on.
    const std::vector<TProbe> probes = {
        {-70, 0, Blue, "the rectangle, flooded"},
        {70, 0, Blue, "the rectangle's twin place, flooded by the mirror"},
        {-62, -60, Red, "the line"},
        {62, -60, White, "the line's twin place"},
        {20, 60, White, "the ball elsewhere"},
    };
    for (const TProbe& p : probes) script += "px:" + Off(p.dx, p.dy) + ";";
    for (int i = 0; i < 3; ++i) script += EditMenu("[u]U[/u]ndo");
    const TScriptRun run = ReadScriptRun(Script(script + "quit"));
    ExpectProbes(run, probes);
    if (HasFatalFailure()) return;
    const std::vector<std::string> sums = LinesAfter(run.Run.output, "KSN_TEST_MAP ");
    const std::vector<TMesh> steps = Meshes(run.Run.output);
    ASSERT_EQ(sums.size(), 7u) << run.Run.output;
    ASSERT_EQ(steps.size(), 4u) << run.Run.output;
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_NE(sums[i], sums[i - 1]) << "stroke " << i << " painted";
        EXPECT_EQ(steps[i].Undo, steps[i - 1].Undo + 1) << "stroke " << i << " is one undo step";
    }
    EXPECT_EQ(sums[4], sums[2]) << "Undo takes the flood fill back";
    EXPECT_EQ(sums[5], sums[1]) << "then the line";
    EXPECT_EQ(sums[6], sums[0]) << "then the rectangle, to the byte";
}
