// The navigation and object transform tools as a new user meets them in the
// running program: what their hints promise, tried with pointer and key
// events at window pixels and read back through the "views" probe.
#include "KestruneVessuna_Run.h"

#include <cmath>

namespace {

using namespace ksn_run;

// The main viewport of the default window: 728 pixels wide, its centre at
// (412, 360), the default ball filling its middle. Presses at (150, 150)
// and around it miss the ball, so Auto-Center leaves the look-at's depth.
constexpr int HalfWidth = 364, HalfHeight = 309;

// The main viewport's look-at and zoom at every "views" step.
struct TLook {
    float X = 0, Y = 0, Z = 0, Zoom = 0;
};

std::vector<TLook> Looks(const std::string& output)
{
    std::vector<TLook> looks;
    for (const TViews& views : ReadViews(output)) {
        const TView& v = views.View[0];
        looks.push_back({v.LookAt[0], v.LookAt[1], v.LookAt[2], v.Zoom});
    }
    return looks;
}

// A left drag from (x0, y0) by (dx, dy) pixels in four moves, the last of
// them at the release point, with `modifiers` held from the press ("s"
// Shift) to after the release.
std::string Drag(int x0, int y0, int dx, int dy, const std::string& modifiers)
{
    std::string s = "hold:" + modifiers + ";p:" + At(x0, y0) + ";";
    for (int k = 1; k <= 4; ++k) s += "m:" + At(x0 + dx * k / 4, y0 + dy * k / 4) + ";";
    return s + "r:" + At(x0 + dx, y0 + dy) + ";hold:;wait:300;views;";
}

class KestruneVessunaNavigationUserSeams : public KestruneVessunaRun {};

} // namespace

// Pan View's hint: "Hold the SHIFT key to lock the motion in the horizontal
// or vertical directions." Two drags mostly sideways and two mostly up and
// down, each once without and once with Shift: without it the view follows
// the pointer both ways; with it only along the axis the drag set out on.
// Every drag is walked back by Undo Navigation, so each starts from the
// first view.
TEST_F(KestruneVessunaNavigationUserSeams, ShiftKeepsAPanHorizontalOrVertical)
{
    struct TCase {
        const char* Name;
        int Dx, Dy;
        const char* Modifiers;
        bool MovesX, MovesY;
    };
    const TCase cases[] = {
        {"sideways", 80, 24, "", true, true},
        {"sideways with Shift", 80, 24, "s", true, false},
        {"upwards", -20, -72, "", true, true},
        {"upwards with Shift", -20, -72, "s", false, true},
    };
    std::string script = "toolbutton:Pan View;views;";
    for (const TCase& c : cases) script += Drag(150, 150, c.Dx, c.Dy, c.Modifiers) + "K:ca:z;wait:300;views;";
    const TRun run = Script(script + "quit");
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("KSN_TEST_CLICK Pan View "), std::string::npos);
    const std::vector<TLook> looks = Looks(run.output);
    ASSERT_EQ(looks.size(), 1 + 2 * std::size(cases));
    const TLook& start = looks[0];
    ASSERT_GT(start.Zoom, 1.0f);
    const float aspect = 619.0f / 728.0f;
    for (size_t k = 0; k < std::size(cases); ++k) {
        const TCase& c = cases[k];
        SCOPED_TRACE(c.Name);
        const TLook &panned = looks[1 + 2 * k], &undone = looks[2 + 2 * k];
        // The view follows the pointer: the look-at moves against the drag.
        const float x = c.MovesX ? -float(c.Dx) / HalfWidth * start.Zoom : 0.0f;
        const float y = c.MovesY ? float(c.Dy) / HalfHeight * start.Zoom * aspect : 0.0f;
        EXPECT_NEAR(panned.X - start.X, x, 3e-3f);
        EXPECT_NEAR(panned.Y - start.Y, y, 3e-3f);
        EXPECT_NEAR(panned.Z, start.Z, 1e-5f) << "a press beside the ball keeps the depth";
        EXPECT_NEAR(undone.X, start.X, 1e-5f);
        EXPECT_NEAR(undone.Y, start.Y, 1e-5f);
    }
}

// The view keeps its look-at near the objects; after Move Object took the
// ball aside, and again after Undo brought it back, the view framed on the
// ball and panned a few pixels stays on it instead of jumping to where the
// objects used to be.
TEST_F(KestruneVessunaNavigationUserSeams, AViewFramedOnAMovedObjectPansFromIt)
{
    const std::string frameAndPan = "c:284;wait:300;views;toolbutton:Pan View;" + Drag(150, 150, 4, 0, "");
    const TRun run = Script("toolbutton:Move Object;" + Drag(412, 360, 450, 0, "") + frameAndPan +
                            "toolbutton:Move Object;c:148;wait:300;" + frameAndPan + "quit");
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    const std::vector<TLook> looks = Looks(run.output);
    ASSERT_EQ(looks.size(), 5u);
    const TLook &movedFramed = looks[1], &movedPanned = looks[2], &backFramed = looks[3], &backPanned = looks[4];
    EXPECT_GT(movedFramed.X, 2.2f) << "the ball went aside, beyond the box it started in";
    EXPECT_NEAR(backFramed.X, 0.0f, 0.05f) << "Undo brought it back";
    const float step = 4.0f / HalfWidth;
    EXPECT_NEAR(movedPanned.X, movedFramed.X - step * movedFramed.Zoom, 0.01f);
    EXPECT_NEAR(backPanned.X, backFramed.X - step * backFramed.Zoom, 0.01f);
}
