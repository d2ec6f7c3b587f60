// The view navigators and the object transform tools as a user reaches them
// in the running program, from their tool buttons and panel switches, driven
// by pointer events at window pixels: a tilt, a right-button drag and a fine
// Alt drag of Rotate View and the zoom tool's box, Alt click and continuous
// drag, each walked back through the view history; two objects turned a
// quarter turn together stay rigid and one Undo puts both back; the reset
// buttons and their warning; transformed objects and a turned view saved and
// opened again; the Viewports menu's copied and pasted views, the copied
// view outliving File > Open, which empties the view history; the panel's
// direction switches.
#include "KestruneVessuna_Run.h"

#include <cmath>
#include <map>

namespace {

using namespace ksn_run;

// One "views" step: the main viewport and the objects.
struct TViewStep {
    float LookAt[3] = {0, 0, 0};
    float Zoom = 0;
    std::vector<float> ViewRotation;
    int Undo = -1, Redo = -1;
    std::map<std::string, std::vector<float>> Transforms;   // name: x y z sx sy sz select
    std::map<std::string, std::vector<float>> Rotations;    // name: 16 floats
};

// The resolved positions of every "screen" step of a run, in order.
std::vector<std::vector<std::array<double, 3>>> ScreenShapes(const std::string& output)
{
    std::vector<std::vector<std::array<double, 3>>> shapes;
    for (size_t at = output.find("KSN_TEST_STEP screen"); at != std::string::npos;
         at = output.find("KSN_TEST_STEP screen", at + 1))
        shapes.push_back(ScreenShape(output.substr(at, output.find("KSN_TEST_STEP", at + 1) - at)));
    return shapes;
}

std::vector<TViewStep> ReadViewSteps(const std::string& output)
{
    std::vector<TViewStep> all;
    std::istringstream lines(output);
    const auto floats = [](std::istringstream& in, size_t n) {
        std::vector<float> values(n);
        for (float& f : values) in >> f;
        return values;
    };
    for (std::string line; std::getline(lines, line);) {
        if (line == "KSN_TEST_STEP views") all.emplace_back();
        if (all.empty()) continue;
        std::istringstream in(line);
        std::string key, name;
        in >> key;
        int index = -1;
        TViewStep& v = all.back();
        if (key == "KSN_TEST_VIEW" && (in >> index) && index == 0) {
            in >> v.LookAt[0] >> v.LookAt[1] >> v.LookAt[2] >> v.Zoom;
        } else if (key == "KSN_TEST_VIEW_ROTATION" && (in >> index) && index == 0) {
            v.ViewRotation = floats(in, 16);
        } else if (key == "KSN_TEST_NAV") {
            std::string u, r;
            in >> u >> v.Undo >> r >> v.Redo;
        } else if (key == "KSN_TEST_TRANSFORM" && (in >> name)) {
            v.Transforms[name] = floats(in, 7);
        } else if (key == "KSN_TEST_OBJECT_ROTATION" && (in >> name)) {
            v.Rotations[name] = floats(in, 16);
        }
    }
    return all;
}

void ExpectNear(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance,
                const std::string& what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t k = 0; k < actual.size(); ++k) EXPECT_NEAR(actual[k], expected[k], tolerance) << "element " << k;
}

// A turn by `degrees` about the view's depth axis, as rows: m0 = cos, m1 = -sin, m4 = sin, m5 = cos.
std::vector<float> Tilt(double degrees)
{
    const float c = float(std::cos(degrees * M_PI / 180.0)), s = float(std::sin(degrees * M_PI / 180.0));
    return {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

const std::vector<float> Identity = Tilt(0);

// The window as the default project opens it: the main viewport at
// (48, 51), 728 x 619 pixels, its centre at (412, 360); the default ball of
// radius 1 at the look-at point, with the zoom 2.037 (half the view's width
// in world units), so about 179 pixels across a world unit.
constexpr int Cx = 412, Cy = 360, HalfWidth = 364, HalfHeight = 309;

std::string P(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
// A left drag from (x0, y0) to (x1, y1) in a few steps.
std::string Drag(int x0, int y0, int x1, int y1, const std::string& press = "p", const std::string& move = "m",
                 const std::string& release = "r")
{
    std::string s = press + ":" + P(x0, y0) + ";";
    for (int k = 1; k <= 3; ++k) s += move + ":" + P(x0 + (x1 - x0) * k / 3, y0 + (y1 - y0) * k / 3) + ";";
    return s + release + ":" + P(x1, y1) + ";wait:300;";
}

bool Differs(const TPixel& a, const TPixel& b) { return std::abs(a.Sum() - b.Sum()) > 60; }

class KestruneVessunaTransformSeams : public KestruneVessunaRun {
protected:
    // A run that opens `project` from the command line.
    TRun Open(const std::string& script, const fs::path& project)
    {
        const std::string quoted = '\'' + project.string() + '\'';
        return Script(script, quoted);
    }
};

} // namespace

// Rotate View with its "Tilt" switch on: 60 pixels to the right turn the view
// 26 degrees about its depth axis (10 pixels at 0.1 degree, 50 at 0.5). A
// right-button drag records a history entry but does not turn the view. With
// "Tilt" off again and Alt held at the press, the same 60 pixels give only a
// hundredth of a degree each, slowed tenfold: 0.06 degrees about the
// vertical axis. Three Undo Navigation hot keys give back the untouched view,
// one Redo Navigation the first tilt.
TEST_F(KestruneVessunaTransformSeams, RotateViewTiltsRightDragsOnlyRecordAndAltTurnsFinelyAllWalkedBack)
{
    std::string s = "views;toolbutton:Rotate View;click:Tilt;" + Drag(300, 300, 360, 300) + "views;";
    s += Drag(300, 300, 360, 340, "P", "M", "R") + "views;click:Tilt;hold:a;" + Drag(300, 300, 360, 300) +
         "hold:;views;";
    s += "K:ca:z;K:ca:z;K:ca:z;wait:200;views;K:cas:z;wait:200;views;quit";
    const TRun run = Script(s);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("KSN_TEST_CLICK Tilt "), std::string::npos);
    const std::vector<TViewStep> v = ReadViewSteps(run.output);
    ASSERT_EQ(v.size(), 6u);
    ExpectNear(v[0].ViewRotation, Identity, 1e-6f, "the front view");
    ExpectNear(v[1].ViewRotation, Tilt(26), 1e-5f, "60 pixels of tilt");
    EXPECT_EQ(v[1].Undo, 1);
    ExpectNear(v[2].ViewRotation, v[1].ViewRotation, 1e-6f, "a right-button drag turns nothing");
    EXPECT_EQ(v[2].Undo, 2) << "but its press is recorded";
    // The fine turn about the view's vertical axis: m8 = sin(0.06 degrees).
    const float a = float(0.06 * M_PI / 180.0);
    ExpectNear({v[3].ViewRotation[8], v[3].ViewRotation[10]}, {std::sin(a), std::cos(a)}, 2e-6f, "fine turn");
    EXPECT_EQ(v[3].Undo, 3);
    ExpectNear(v[4].ViewRotation, Identity, 1e-6f, "three undos: the front view");
    EXPECT_EQ(v[4].Undo, 0);
    EXPECT_EQ(v[4].Redo, 3);
    ExpectNear(v[5].ViewRotation, Tilt(26), 1e-5f, "one redo: the first tilt");
    EXPECT_EQ(v[5].Redo, 2);
}

// The zoom tool: a box 120 x 60 pixels wide held longer than 0.3 s frames its
// longer side (the zoom times 120 / 728, half the box's normalised width) and
// centres it; an Alt click doubles the zoom; with "Continuous Zoom" on, a
// drag 60 pixels up multiplies the zoom at the press by exp(-60 / 309.5).
// Undo Navigation walks back one step at a time.
TEST_F(KestruneVessunaTransformSeams, ZoomBoxAltClickAndContinuousDragEachStepUndoneInTurn)
{
    std::string s = "views;toolbutton:Zoom View;p:300,300;m:350,330;wait:400;m:420,360;r:420,360;wait:300;views;";
    s += "hold:a;p:" + P(Cx, Cy) + ";r:" + P(Cx, Cy) + ";hold:;wait:300;views;click:Continuous Zoom;" +
         Drag(Cx, Cy, Cx, Cy - 60) + "views;";
    s += "K:ca:z;wait:200;views;K:ca:z;wait:200;views;K:ca:z;wait:200;views;quit";
    const TRun run = Script(s);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    const std::vector<TViewStep> v = ReadViewSteps(run.output);
    ASSERT_EQ(v.size(), 7u);
    const float start = v[0].Zoom;
    ASSERT_GT(start, 1.0f);
    EXPECT_NEAR(v[1].Zoom, start * 120.0f / 728.0f, 1e-4f) << "the box's width frames the view";
    // The box's middle, 52 pixels left of the centre, is now the look-at.
    EXPECT_NEAR(v[1].LookAt[0], -52.0f / HalfWidth * start, 2e-3f);
    EXPECT_GT(v[1].LookAt[1], 0.1f) << "the box's middle lies above the centre";
    EXPECT_NEAR(v[2].Zoom, v[1].Zoom * 2.0f, 1e-5f) << "Alt click zooms out";
    EXPECT_NEAR(v[3].Zoom, v[2].Zoom * std::exp(-60.0f / 309.5f), 2e-3f) << "dragging up zooms in";
    EXPECT_EQ(v[3].Undo, 3);
    EXPECT_NEAR(v[4].Zoom, v[2].Zoom, 1e-5f);
    EXPECT_NEAR(v[5].Zoom, v[1].Zoom, 1e-5f);
    EXPECT_NEAR(v[6].Zoom, start, 1e-5f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[6].LookAt[k], v[0].LookAt[k], 1e-5f) << k;
    EXPECT_EQ(v[6].Undo, 0);
    EXPECT_EQ(v[6].Redo, 3);
}

// The ball and a box beside it (x 2 to 4): the box clicked with Rotate
// Object and "Tilt" on, the ball added by a Shift press and dragged 148
// pixels (108 pixels give 50 degrees, 40 more one each): both turn a quarter
// about the view's depth axis and their centres turn about the group's
// centre (1.5, 0, 0), so the ball now stands above it and the box below, as
// the pixels show. One Edit > Undo puts both back and takes the Shift
// press's selection of the ball with it; the view history never moves.
TEST_F(KestruneVessunaTransformSeams, TwoObjectsTurnedAQuarterTogetherStayRigidAndOneUndoPutsBothBack)
{
    const fs::path box = root / "Box.obj";
    {
        std::ofstream out(box);
        for (int x : {2, 4})
            for (int y : {-1, 1})
                for (int z : {-1, 1}) out << "v " << x << " " << y << " " << z << "\n";
        out << "f 1 2 4 3\nf 5 7 8 6\nf 1 5 6 2\nf 3 4 8 7\nf 1 3 7 5\nf 2 6 8 4\n";
    }
    // The import frames both: the look-at at x = 1.5, 162 pixels a 1.5 units.
    const int ball = Cx - 162, boxMiddle = Cx + 162;
    const std::string probes = "px:" + P(Cx, 200) + ";px:" + P(Cx, 520) + ";px:" + P(boxMiddle, Cy) + ";";
    std::string s = "f:" + box.string() + ";c:404;click:Ok;wait:300;views;" + probes +
                    "toolbutton:Rotate Object;click:Tilt;p:" + P(boxMiddle, Cy) + ";r:" + P(boxMiddle, Cy) +
                    ";wait:600;hold:s;" + Drag(ball, Cy, ball + 148, Cy) + "hold:;views;" + probes;
    s += "K:c:z;wait:300;views;" + probes + "quit";
    const TRun run = Script(s);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    const std::vector<TViewStep> v = ReadViewSteps(run.output);
    ASSERT_EQ(v.size(), 3u);
    ASSERT_EQ(v[0].Transforms.size(), 2u);
    EXPECT_NEAR(v[0].LookAt[0], 1.5f, 1e-4f);

    const std::vector<float> quarter = Tilt(90);   // x to -y, y to x
    ExpectNear(v[1].Rotations.at("Ball"), quarter, 1e-5f, "the ball turned");
    ExpectNear(v[1].Rotations.at("Box.obj"), quarter, 1e-5f, "the box turned the same");
    ExpectNear(v[1].Transforms.at("Ball"), {1.5f, 1.5f, 0, 1, 1, 1, 1}, 1e-4f,
               "the ball's centre turned to (1.5, 1.5)");
    ExpectNear(v[1].Transforms.at("Box.obj"), {-1.5f, -1.5f, 0, 1, 1, 1, 1}, 1e-4f,
               "the box's centre (3, 0) turned to (1.5, -1.5)");
    EXPECT_EQ(v[1].Undo, v[0].Undo) << "transforms stay out of the view history";

    ExpectNear(v[2].Rotations.at("Ball"), Identity, 1e-6f, "Undo: the ball");
    ExpectNear(v[2].Rotations.at("Box.obj"), Identity, 1e-6f, "Undo: the box");
    ExpectNear(v[2].Transforms.at("Ball"), {0, 0, 0, 1, 1, 1, 0}, 1e-6f, "Undo: the ball, unselected again");
    ExpectNear(v[2].Transforms.at("Box.obj"), {0, 0, 0, 1, 1, 1, 1}, 1e-6f, "Undo: the box, still clicked");

    const std::vector<TPixel> px = ReadPixels(run.output);
    ASSERT_EQ(px.size(), 9u);
    // The background shades from top to bottom: each point is compared with itself.
    const TPixel &above = px[0], &below = px[1], &boxPlace = px[2];
    EXPECT_TRUE(Differs(px[3], above)) << "the ball turned up above the group's centre";
    EXPECT_TRUE(Differs(px[4], below)) << "the box turned down below it";
    EXPECT_TRUE(Differs(px[5], boxPlace)) << "the box left its place";
    EXPECT_FALSE(Differs(px[6], above)) << "Undo: nothing above";
    EXPECT_FALSE(Differs(px[7], below)) << "Undo: nothing below";
    EXPECT_TRUE(Differs(px[8], px[5])) << "Undo: the box back in its place";
}

// Move Object 48 pixels right: a point just right of the ball is covered. The
// panel's "Pos" button puts the ball back (the point is background again),
// Edit > Undo moves it out once more. "Scale" undoes a Scale Object drag of
// 50 pixels up (1 + 50 / 309.5). An Alt click on the wholly selected ball
// deselects it, and then "Pos" warns and moves nothing.
TEST_F(KestruneVessunaTransformSeams, ResetButtonsPutTheBallBackUndoMovesItAgainAndWithNothingSelectedTheyWarn)
{
    const std::string probe = "px:" + P(Cx + 203, Cy) + ";";
    std::string s = probe + "toolbutton:Move Object;" + Drag(Cx, Cy, Cx + 48, Cy - 10) + "views;" + probe +
                    "click:Pos;wait:300;views;" + probe + "K:c:z;wait:300;views;" + probe;
    s += "toolbutton:Scale Object;" + Drag(Cx, Cy - 10, Cx, Cy - 60) + "views;click:Scale;wait:300;views;";
    s += "hold:a;p:" + P(Cx + 40, Cy) + ";r:" + P(Cx + 40, Cy) +
         ";hold:;wait:300;views;click:Pos;wait:300;views;report;quit";
    const TScriptRun run = ReadScriptRun(Script(s));
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TViewStep> v = ReadViewSteps(run.Run.output);
    ASSERT_EQ(v.size(), 7u);
    const float zoom = v[0].Zoom;
    const std::vector<float> moved = {48.0f / HalfWidth * zoom, 10.0f / HalfHeight * zoom * 619.0f / 728.0f};
    ExpectNear({v[0].Transforms.at("Ball")[0], v[0].Transforms.at("Ball")[1]}, moved, 2e-3f, "the move");
    EXPECT_EQ(v[0].Transforms.at("Ball")[6], 1.0f) << "the press selected the ball";
    ExpectNear(v[1].Transforms.at("Ball"), {0, 0, 0, 1, 1, 1, 1}, 1e-6f, "Pos");
    ExpectNear(v[2].Transforms.at("Ball"), v[0].Transforms.at("Ball"), 1e-6f, "Undo of Pos");
    const float s50 = 1.0f + 50.0f / 309.5f;
    ExpectNear(v[3].Rotations.at("Ball"), Identity, 1e-6f, "scaling turns nothing");
    ExpectNear({v[3].Transforms.at("Ball")[3], v[3].Transforms.at("Ball")[4], v[3].Transforms.at("Ball")[5]},
               {s50, s50, s50}, 1e-3f, "uniform scale");
    ExpectNear({v[4].Transforms.at("Ball")[3], v[4].Transforms.at("Ball")[4], v[4].Transforms.at("Ball")[5]},
               {1, 1, 1}, 1e-6f, "Scale");
    EXPECT_EQ(v[5].Transforms.at("Ball")[6], 0.0f) << "Alt click deselects the wholly selected ball";
    ExpectNear(v[6].Transforms.at("Ball"), v[5].Transforms.at("Ball"), 0, "Pos with nothing selected");
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_TRUE(HasMessage(run.Reports[0], "Please select at least one object in the viewport"));

    ASSERT_EQ(run.Pixels.size(), 4u);
    const TPixel& background = run.Pixels[0];
    EXPECT_TRUE(Differs(run.Pixels[1], background)) << "the moved ball covers the point";
    EXPECT_FALSE(Differs(run.Pixels[2], background)) << "Pos: the ball is back";
    EXPECT_TRUE(Differs(run.Pixels[3], background)) << "Undo: moved again";
}

// The ball moved, scaled and turned with the three object tools and the view
// panned, turned and zoomed with the three navigators, then saved with File
// > Save As: opened again, the ball has its position, scale and rotation,
// the view its look-at, rotation and zoom, the view history starts empty and
// the picture is the same at two points of the ball.
TEST_F(KestruneVessunaTransformSeams, TransformedBallAndTurnedViewAreSavedAndOpenedAgain)
{
    const fs::path saved = root / "Turned.Kestrune";
    const std::string probe = "h:1000,900;wait:300;px:" + P(Cx + 203, Cy) + ";px:" + P(Cx, Cy) + ";";
    std::string s = "toolbutton:Move Object;" + Drag(Cx, Cy, Cx + 48, Cy - 10) + "toolbutton:Scale Object;" +
                    Drag(Cx + 48, Cy - 10, Cx + 48, Cy - 60) + "toolbutton:Rotate Object;" +
                    Drag(Cx + 48, Cy - 10, Cx + 108, Cy - 10);
    s += "toolbutton:Pan View;" + Drag(Cx - 100, Cy + 50, Cx - 80, Cy + 40) + "toolbutton:Rotate View;" +
         Drag(Cx - 100, Cy - 50, Cx - 60, Cy - 20) + "toolbutton:Zoom View;p:" + P(Cx + 20, Cy + 30) + ";r:" +
         P(Cx + 20, Cy + 30) + ";wait:300;views;" + probe + "f:" + saved.string() + ";c:378;wait:300;quit";
    const TRun run = Script(s);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Open("views;" + probe + "quit", saved);
    SCOPED_TRACE(reopened.output);
    ASSERT_EQ(reopened.status, 0);

    const std::vector<TViewStep> before = ReadViewSteps(run.output), after = ReadViewSteps(reopened.output);
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 1u);
    const TViewStep &b = before[0], &a = after[0];
    const std::vector<float>& ball = b.Transforms.at("Ball");
    EXPECT_GT(ball[0], 0.2f) << "moved right";
    EXPECT_NEAR(ball[3], 1.0f + 50.0f / 309.5f, 1e-3f) << "scaled";
    const float c26 = float(std::cos(26 * M_PI / 180)), s26 = float(std::sin(26 * M_PI / 180));
    ExpectNear(b.Rotations.at("Ball"), {c26, 0, -s26, 0, 0, 1, 0, 0, s26, 0, c26, 0, 0, 0, 0, 1}, 1e-5f,
               "turned 26 degrees about the vertical");
    EXPECT_EQ(b.Undo, 3);
    EXPECT_GT(std::fabs(b.ViewRotation[2]), 0.05f) << "the view turned";

    ExpectNear({a.Transforms.at("Ball").begin(), a.Transforms.at("Ball").begin() + 6},
               {ball.begin(), ball.begin() + 6}, 1e-5f, "position and scale reopened");
    ExpectNear(a.Rotations.at("Ball"), b.Rotations.at("Ball"), 1e-6f, "rotation reopened");
    ExpectNear(a.ViewRotation, b.ViewRotation, 1e-6f, "view rotation reopened");
    ExpectNear({a.LookAt[0], a.LookAt[1], a.LookAt[2], a.Zoom}, {b.LookAt[0], b.LookAt[1], b.LookAt[2], b.Zoom}, 1e-5f,
               "look-at and zoom reopened");
    EXPECT_EQ(a.Undo, 0) << "opening empties the view history";
    EXPECT_EQ(a.Redo, 0);

    const std::vector<TPixel> p = ReadPixels(run.output), q = ReadPixels(reopened.output);
    ASSERT_EQ(p.size(), 2u);
    ASSERT_EQ(q.size(), 2u);
    for (size_t k = 0; k < 2; ++k) EXPECT_FALSE(Differs(p[k], q[k])) << "probe " << k;
}

// The Viewports menu, used with the mouse: "Copy Current", a pan, "Paste
// Current" puts the copied view back, and Undo Navigation the panned one.
// "Copy All", another pan and "Paste All" record all four viewports as one
// step: one Undo Navigation gives back the view of the second pan with all
// four presets moved to the redo side, one Redo Navigation the held views.
TEST_F(KestruneVessunaTransformSeams, ViewportMenuCopiesAndPastesViewsEachPasteOneNavigationStep)
{
    const std::string menu = "click:[u]V[/u]iewports;wait:200;click:";
    const std::string pan = Drag(300, 300, 360, 320);
    std::string s = "views;" + menu + "[u]C[/u]opy Current;wait:200;toolbutton:Pan View;" + pan + "views;" + menu +
                    "[u]P[/u]aste Current;wait:300;views;K:ca:z;wait:300;views;";
    s += menu + "C[u]o[/u]py All;wait:200;" + pan + "views;" + menu + "Pas[u]t[/u]e All;wait:300;views;";
    s += "K:ca:z;wait:300;views;K:cas:z;wait:300;views;quit";
    const TRun run = Script(s);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    const std::vector<TViewStep> v = ReadViewSteps(run.output);
    ASSERT_EQ(v.size(), 8u);
    const auto same = [](const TViewStep& a, const TViewStep& b) {
        float d = std::fabs(a.Zoom - b.Zoom);
        for (int k = 0; k < 3; ++k) d += std::fabs(a.LookAt[k] - b.LookAt[k]);
        return d < 1e-5f;
    };
    EXPECT_FALSE(same(v[1], v[0])) << "the pan moved the view";
    EXPECT_TRUE(same(v[2], v[0])) << "Paste Current: the copied view";
    EXPECT_EQ(v[2].Undo, 2) << "the pan's press and the paste";
    EXPECT_TRUE(same(v[3], v[1])) << "Undo Navigation: the panned view";
    EXPECT_EQ(v[3].Redo, 1);

    EXPECT_FALSE(same(v[4], v[3])) << "the second pan";
    EXPECT_EQ(v[4].Redo, 0) << "a navigator's press empties the redo side";
    EXPECT_TRUE(same(v[5], v[3])) << "Paste All: the held views";
    EXPECT_EQ(v[5].Undo, v[4].Undo + 4) << "one preset a viewport";
    EXPECT_TRUE(same(v[6], v[4])) << "one Undo Navigation takes back the whole paste";
    EXPECT_EQ(v[6].Undo, v[4].Undo);
    EXPECT_EQ(v[6].Redo, 4);
    EXPECT_TRUE(same(v[7], v[5])) << "one Redo Navigation pastes all again";
    EXPECT_EQ(v[7].Undo, v[5].Undo);
    EXPECT_EQ(v[7].Redo, 0);
}

// The direction switches of the tool panel limit what a drag changes: Pan
// View with "Vert" off moves the view only sideways; Scale Object with only
// "Horiz" on stretches the ball along x alone, by the horizontal travel
// (1 + 60 / 364); Move Object with "Depth" on moves it along the line of
// sight by the vertical travel only (40 pixels up), however far the pointer
// goes sideways; a 3-pixel drag released at once moves nothing.
TEST_F(KestruneVessunaTransformSeams, DirectionSwitchesInThePanelLimitWhatADragChanges)
{
    std::string s = "views;toolbutton:Pan View;click:Vert;" + Drag(300, 300, 360, 360) + "views;";
    s += "toolbutton:Scale Object;click:Vert;click:Depth;" + Drag(Cx, Cy, Cx + 60, Cy - 30) + "views;";
    s += "toolbutton:Move Object;click:Depth;" + Drag(Cx, Cy, Cx + 80, Cy - 40) + "views;";
    s += "p:" + P(Cx, Cy) + ";m:" + P(Cx + 3, Cy) + ";r:" + P(Cx + 3, Cy) + ";wait:300;views;quit";
    const TRun run = Script(s);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    const std::vector<TViewStep> v = ReadViewSteps(run.output);
    ASSERT_EQ(v.size(), 5u);
    const float zoom = v[0].Zoom, aspect = 619.0f / 728.0f;
    EXPECT_NEAR(v[1].LookAt[0] - v[0].LookAt[0], -60.0f / HalfWidth * zoom, 2e-3f) << "panned sideways";
    EXPECT_NEAR(v[1].LookAt[1], v[0].LookAt[1], 1e-6f) << "not up or down";

    const std::vector<float>& scaled = v[2].Transforms.at("Ball");
    ExpectNear({scaled[3], scaled[4], scaled[5]}, {1.0f + 60.0f / HalfWidth, 1, 1}, 2e-3f, "x alone, by the x travel");

    const std::vector<float>& moved = v[3].Transforms.at("Ball");
    ExpectNear({moved[0], moved[1], moved[2]}, {0, 0, 40.0f / HalfHeight * zoom * aspect}, 2e-3f,
               "toward the viewer by the vertical travel");
    ExpectNear(v[4].Transforms.at("Ball"), moved, 0, "a 3-pixel click moves nothing");
}

// A project saved with its first view; then two pans, one of them undone, and
// the panned view copied with Viewports > Copy Current. File > Open of the
// saved project shows its own view and empties both sides of the view
// history, but the copied view is still there: Paste Current brings the
// panned view into the opened project as one undoable step.
TEST_F(KestruneVessunaTransformSeams, OpeningAProjectEmptiesTheViewHistoryButKeepsTheCopiedView)
{
    const fs::path saved = root / "First.Kestrune";
    const std::string menu = "click:[u]V[/u]iewports;wait:200;click:";
    std::string s = "f:" + saved.string() + ";c:378;wait:300;views;toolbutton:Pan View;" + Drag(300, 300, 360, 320) +
                    Drag(350, 300, 400, 320) + "K:ca:z;wait:300;" + menu + "[u]C[/u]opy Current;wait:200;views;";
    s += "f:" + saved.string() + ";c:368;wait:800;views;" + menu + "[u]P[/u]aste Current;wait:300;views;";
    s += "K:ca:z;wait:300;views;quit";
    const TRun run = Script(s);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    EXPECT_NE(run.output.find("KSN_TEST_DIALOG: Are you sure that you would like to open a new project?"),
              std::string::npos);
    const std::vector<TViewStep> v = ReadViewSteps(run.output);
    ASSERT_EQ(v.size(), 5u);
    const auto lookAt = [](const TViewStep& a) { return std::vector<float>{a.LookAt[0], a.LookAt[1], a.Zoom}; };
    EXPECT_GT(std::fabs(v[1].LookAt[0] - v[0].LookAt[0]), 0.1f) << "the first pan";
    EXPECT_EQ(v[1].Undo, 1);
    EXPECT_EQ(v[1].Redo, 1);
    ExpectNear(lookAt(v[2]), lookAt(v[0]), 1e-5f, "the opened project's own view");
    EXPECT_EQ(v[2].Undo, 0);
    EXPECT_EQ(v[2].Redo, 0);
    ExpectNear(lookAt(v[3]), lookAt(v[1]), 1e-5f, "the copied view pasted");
    EXPECT_EQ(v[3].Undo, 1);
    ExpectNear(lookAt(v[4]), lookAt(v[2]), 1e-5f, "the paste undone");
}

// The ball turned with Rotate Object, then its top half hidden and shown
// again: the polygons left in view stay where they were (the turn's pivot
// was the box of the visible vertices, so hiding moved the rest by up to
// 0.17), and so does the whole ball once shown again.
TEST_F(KestruneVessunaTransformSeams, HidingPartOfATurnedObjectLeavesTheRestWhereItIs)
{
    const TRun run = Script("usetool:Rotate Object;" + Drag(Cx, Cy - 60, Cx + 68, Cy - 110) +
                            "views;screen;selecty:0;c:239;wait:200;screen;c:240;wait:200;screen;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::vector<std::array<double, 3>>> shapes = ScreenShapes(run.output);
    ASSERT_EQ(shapes.size(), 3u) << run.output;
    ASSERT_EQ(shapes[1].size(), shapes[0].size());
    ASSERT_EQ(shapes[2].size(), shapes[0].size());
    const std::vector<TViewStep> views = ReadViewSteps(run.output);
    ASSERT_EQ(views.size(), 1u);
    ASSERT_TRUE(views[0].Rotations.count("Ball")) << run.output;
    ASSERT_GT(std::fabs(views[0].Rotations.at("Ball")[0] - 1.0f), 0.05f) << "the drag turned the ball";
    double largest = 0.0, shown = 0.0;
    for (size_t v = 0; v < shapes[0].size(); ++v)
        for (int k = 0; k < 3; ++k) {
            largest = std::max(largest, std::fabs(shapes[1][v][size_t(k)] - shapes[0][v][size_t(k)]));
            shown = std::max(shown, std::fabs(shapes[2][v][size_t(k)] - shapes[0][v][size_t(k)]));
        }
    EXPECT_LT(largest, 1e-5) << "hiding moved what it left in view";
    EXPECT_LT(shown, 1e-5) << "showing it again moved the ball";
}

// A hammer stroke with Use Symmetry on a turned ball leaves the two halves
// mirror images about the ball's own plane, and its centre line on it: the
// partners of the stroked vertices moved by a delta mirrored in the world's
// axes (the halves differed by up to 0.44).
TEST_F(KestruneVessunaTransformSeams, AHammerStrokeWithSymmetryOnATurnedObjectKeepsItsHalvesMirrored)
{
    std::string script = "screen;usetool:Rotate Object;" + Drag(Cx, Cy - 60, Cx + 68, Cy - 110) + "screen;";
    script += "selecty:0.5;usetool:Move Hammer;wait:300;click:Mirror and Symmetry@215,10;wait:300;"
              "click:Use Symmetry;wait:500;vp:-0.3,0.1;vm:-0.29,0.1;vm:-0.25,0.15;vm:-0.2,0.2;vm:-0.15,0.25;"
              "vr:-0.15,0.25;wait:800;screen;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    const std::vector<std::vector<std::array<double, 3>>> shapes = ScreenShapes(run.output);
    ASSERT_EQ(shapes.size(), 3u) << run.output;
    const auto& unturned = shapes[0];
    const auto& turned = shapes[1];
    const auto& stroked = shapes[2];
    ASSERT_EQ(turned.size(), unturned.size());
    ASSERT_EQ(stroked.size(), unturned.size());

    // Partners from the unturned ball, which is symmetric about x = 0.
    std::map<std::array<long, 3>, size_t> at;
    const auto key = [](const std::array<double, 3>& p, double sx) {
        return std::array<long, 3>{std::lround(sx * p[0] * 1e4), std::lround(p[1] * 1e4), std::lround(p[2] * 1e4)};
    };
    for (size_t v = 0; v < unturned.size(); ++v) at[key(unturned[v], 1.0)] = v;
    std::vector<long> partner(unturned.size(), -1);
    size_t widest = 0;
    for (size_t v = 0; v < unturned.size(); ++v) {
        const auto found = at.find(key(unturned[v], -1.0));
        if (found != at.end()) partner[v] = long(found->second);
        if (std::fabs(unturned[v][0]) > std::fabs(unturned[widest][0])) widest = v;
    }
    ASSERT_GE(partner[widest], 0);
    // The ball's mirror plane in the world, from the turned ball.
    std::array<double, 3> normal{}, centre{};
    for (int k = 0; k < 3; ++k) {
        normal[size_t(k)] = turned[widest][size_t(k)] - turned[size_t(partner[widest])][size_t(k)];
        centre[size_t(k)] = 0.5 * (turned[widest][size_t(k)] + turned[size_t(partner[widest])][size_t(k)]);
    }
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    for (double& c : normal) c /= length;
    ASSERT_LT(std::fabs(normal[0]), 0.99) << "the drag turned the ball's plane";
    const auto side = [&](const std::array<double, 3>& p) {
        return (p[0] - centre[0]) * normal[0] + (p[1] - centre[1]) * normal[1] + (p[2] - centre[2]) * normal[2];
    };

    double asymmetry = 0.0, offPlane = 0.0, moved = 0.0;
    for (size_t v = 0; v < stroked.size(); ++v) {
        for (int k = 0; k < 3; ++k) moved = std::max(moved, std::fabs(stroked[v][size_t(k)] - turned[v][size_t(k)]));
        if (partner[v] < 0) continue;
        const auto& p = stroked[size_t(partner[v])];
        const double d = side(p);
        double gap = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double mirrored = p[size_t(k)] - 2.0 * d * normal[size_t(k)];
            gap = std::max(gap, std::fabs(stroked[v][size_t(k)] - mirrored));
        }
        asymmetry = std::max(asymmetry, gap);
        if (size_t(partner[v]) == v) offPlane = std::max(offPlane, std::fabs(side(stroked[v])));
    }
    EXPECT_GT(moved, 0.05) << "the stroke moved the ball";
    EXPECT_LT(asymmetry, 1e-4) << "the halves are mirror images";
    EXPECT_LT(offPlane, 1e-4) << "the centre line stays on the plane";
}

// The ball stays symmetrical in its own frame wherever it is put: switching
// symmetry on after moving or turning it must not call it lopsided.
TEST_F(KestruneVessunaTransformSeams, SymmetryAfterMovingOrTurningTheBallRaisesNoWarning)
{
    const std::string on = "toolbutton:Paint Brush;wait:300;click:Mirror and Symmetry@214,9;wait:400;"
                           "click:Use Symmetry;wait:1000;";
    const struct {
        const char* tool;
        int dx, dy;
    } cases[] = {{"Move Object", 90, 0}, {"Rotate Object", 68, -50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        const TRun run = Script(std::string("usetool:") + c.tool + ";wait:300;" +
                                Drag(Cx, Cy - 60, Cx + c.dx, Cy - 60 + c.dy) + "views;" + on + "report;quit");
        ASSERT_EQ(run.status, 0) << run.output;
        ExpectEveryClickFound(run);
        const std::vector<TViewStep> steps = ReadViewSteps(run.output);
        ASSERT_EQ(steps.size(), 1u) << run.output;
        const bool moved = steps[0].Transforms.count("Ball") && std::fabs(steps[0].Transforms.at("Ball")[0]) > 0.05f;
        const bool turned = steps[0].Rotations.count("Ball") && std::fabs(steps[0].Rotations.at("Ball")[0] - 1.0f) > 0.01f;
        EXPECT_TRUE(moved || turned) << "the drag placed the ball: " << run.output;
        EXPECT_EQ(run.output.find("not very"), std::string::npos) << run.output;
    }
}
