// The real program driven at window pixels: pan drags recorded in the view
// history and walked back and forth with its hot keys, real-time drawing
// while a drag lasts and settled after it, a locked viewport that changes
// nothing, the zoom tool's click and its rubber band read back, the wheel
// recording nothing, the hooks start-up registers, and an object move that
// one Undo takes back.
#include "KestruneVessuna_Run.h"

#include <cmath>
#include <map>

namespace {

using namespace ksn_run;

void ExpectSameLookAt(const TView& a, const TView& b, const char* what)
{
    SCOPED_TRACE(what);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a.LookAt[k], b.LookAt[k], 1e-4f);
    EXPECT_NEAR(a.Zoom, b.Zoom, 1e-5f);
}

bool Moved(const TView& a, const TView& b)
{
    float d = 0;
    for (int k = 0; k < 3; ++k) d += std::fabs(a.LookAt[k] - b.LookAt[k]);
    return d > 1e-3f;
}

class KestruneVessunaNavigate : public KestruneVessunaRun {
protected:
    // The first viewport panel's centre in window pixels, from a first run.
    bool FindViewport()
    {
        const TRun look = Script("report;quit");
        const std::vector<TReport> reports = ReadReports(look.output);
        if (look.status != 0 || reports.empty() || reports[0].Viewport[2] <= 0) return false;
        const int* r = reports[0].Viewport;
        Cx = r[0] + r[2] / 2;
        Cy = r[1] + r[3] / 2;
        return true;
    }
    std::string At(int dx, int dy) const { return std::to_string(Cx + dx) + "," + std::to_string(Cy + dy); }
    std::string Drag(int x0, int y0, int x1, int y1) const
    {
        return "p:" + At(x0, y0) + ";m:" + At((x0 + x1) / 2, (y0 + y1) / 2) + ";m:" + At(x1, y1) + ";r:" + At(x1, y1) +
               ";";
    }
    int Cx = 0, Cy = 0;
};

} // namespace

TEST_F(KestruneVessunaNavigate, PansAreUndoneAndRedoneLockedViewsStayAndTheZoomToolClicksAndDrawsItsBand)
{
    ASSERT_TRUE(FindViewport());
    std::string s = "views;usetool:Pan View;";
    // 1. A pan, with a report while the button is still down.
    s += "p:" + At(0, 0) + ";m:" + At(40, 20) + ";m:" + At(80, 40) + ";views;r:" + At(80, 40) + ";views;";
    // 2. A second pan (pressed elsewhere, so that it is no double click); then
    // two Undo Navigation and two Redo Navigation hot keys.
    s += Drag(20, -30, -60, 10) + "views;K:ca:z;K:ca:z;views;K:cas:z;K:cas:z;views;";
    // 3. The user stops: real-time drawing ends half a second after the last
    // input, at the next idle or passive pass (a hover is no input).
    s += "wait:700;h:" + At(5, 5) + ";views;";
    // 4. A locked viewport: a drag changes nothing, not even the history.
    s += "c:268;" + Drag(0, 0, 50, 50) + "views;c:268;";
    // 5. A zoom-tool click at a point off the centre (which puts the zoom at the wheel's
    // zoom-out cap, twice the default); the wheel records nothing.
    s += "usetool:Zoom View;p:" + At(60, -40) + ";r:" + At(60, -40) + ";views;v:86=1;w:" + At(0, 0) + ",2;views;";
    // 6. The rubber band while a box is dragged: its top edge runs along the press row.
    s += "p:" + At(-100, -100) + ";m:" + At(-40, -60) + ";m:" + At(100, 80) + ";";
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = 0; dx < 4; ++dx) s += "px:" + At(-20 + dx, -100 + dy) + ";";
    s += "views;r:" + At(100, 80) + ";hooks;quit";

    const TRun run = Script(s);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    const std::vector<TViews> views = ReadViews(run.output);
    ASSERT_EQ(views.size(), 11u);
    const TViews &start = views[0], &dragging = views[1], &first = views[2], &second = views[3], &undone = views[4],
                 &redone = views[5], &settled = views[6], &locked = views[7], &zoomed = views[8],
                 &wheeled = views[9], &band = views[10];

    EXPECT_EQ(dragging.Interaction, 1) << "live drawing while the drag lasts";
    EXPECT_TRUE(Moved(start.View[0], first.View[0]));
    EXPECT_EQ(first.Undo, 1);
    EXPECT_TRUE(Moved(first.View[0], second.View[0]));
    EXPECT_EQ(second.Undo, 2);
    ExpectSameLookAt(undone.View[0], start.View[0], "two undos: the view before the first press");
    EXPECT_EQ(undone.Undo, 0);
    EXPECT_EQ(undone.Redo, 2);
    ExpectSameLookAt(redone.View[0], second.View[0], "two redos: the view after the second drag");
    EXPECT_EQ(settled.Interaction, 0) << "half a second after the last input";

    EXPECT_EQ(locked.View[0].Locked, 1);
    ExpectSameLookAt(locked.View[0], redone.View[0], "locked");
    EXPECT_EQ(locked.Undo, redone.Undo) << "a locked viewport records nothing";

    EXPECT_NEAR(zoomed.View[0].Zoom, redone.View[0].Zoom * 0.5f, 1e-5f);
    EXPECT_EQ(zoomed.Undo, redone.Undo + 1);
    EXPECT_LT(wheeled.View[0].Zoom, zoomed.View[0].Zoom) << "two notches away from the user zoom in";
    EXPECT_EQ(wheeled.Undo, zoomed.Undo) << "the wheel records nothing";

    // Black dashes (0xAAAA) under white ones (0x5555) along the band's top edge.
    const std::vector<TPixel> pixels = ReadPixels(run.output);
    ASSERT_EQ(pixels.size(), 12u);
    int black = 0, white = 0;
    for (const TPixel& p : pixels) {
        if (p.Sum() == 0) ++black;
        if (p.Sum() == 3 * 255) ++white;
    }
    EXPECT_GE(black, 1);
    EXPECT_GE(white, 1);
    EXPECT_EQ(band.GlError, 0);
    for (const TViews& v : views) EXPECT_EQ(v.GlError, 0);

    EXPECT_NE(run.output.find("KSN_TEST_HOOK renderer.IsInteractionInProgress 1"), std::string::npos);
    EXPECT_NE(run.output.find("KSN_TEST_HOOK project.CleanNavigation 1"), std::string::npos);
    EXPECT_NE(run.output.find("KSN_TEST_HOOK picker.OnExpandMaterial 1"), std::string::npos);
}

TEST_F(KestruneVessunaNavigate, AMoveObjectDragMovesTheBallAndOneUndoTakesItBack)
{
    ASSERT_TRUE(FindViewport());
    std::string s = "views;usetool:Move Object;";
    s += "p:" + At(0, 0) + ";m:" + At(30, 0) + ";m:" + At(60, -20) + ";views;r:" + At(60, -20) + ";views;";
    s += "K:c:z;views;quit";
    const TRun run = Script(s);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    const std::vector<TViews> views = ReadViews(run.output);
    ASSERT_EQ(views.size(), 4u);
    ASSERT_EQ(views[0].Transforms.size(), 1u);
    const std::string ball = views[0].Transforms.begin()->first;
    const std::vector<float>&before = views[0].Transforms.at(ball), &dragging = views[1].Transforms.at(ball),
                        &after = views[2].Transforms.at(ball), &undone = views[3].Transforms.at(ball);
    EXPECT_EQ(views[1].Interaction, 1);
    EXPECT_GT(after[0], before[0] + 1e-3f) << "moved to the right";
    EXPECT_FLOAT_EQ(after[6], 1.0f) << "the click selected the ball";
    EXPECT_EQ(dragging[0], after[0]);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(undone[size_t(k)], before[size_t(k)]) << k;
    EXPECT_FLOAT_EQ(undone[6], before[6]) << "the click's selection is undone too";
    EXPECT_EQ(views[2].Undo, views[0].Undo) << "transforms do not enter the view history";
}
