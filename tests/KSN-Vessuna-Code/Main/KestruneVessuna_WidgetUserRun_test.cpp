// A new user trying the program's own widgets through the real window,
// driven by pointer and key events at window pixels: the scroll bars of the
// panels.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaWidgetUserRun : public KestruneVessunaRun {};

} // namespace

// In the smallest window (800 x 544) the side panel shows a scroll bar along
// the window's right edge. A press on its track below the thumb turns a page
// down, bringing the tool window's hidden "Zoom" box into view; a press
// above the thumb, now at the foot of the track, turns back to the top. The
// presses moved the page by a twentieth of a pixel, which showed nothing.
TEST_F(KestruneVessunaWidgetUserRun, APressOnAScrollBarsTrackTurnsAPage)
{
    const std::string zoom = "Zoom";
    const TRun start = Steps({"size:800,544", "node:Tool Window", "node:Layers", "node:" + zoom});
    ASSERT_EQ(start.status, 0) << start.output;
    const TNodeRect page = Shown(start, "Tool Window"), layers = Shown(start, "Layers"), box = Shown(start, zoom);
    ASSERT_GT(layers.y - page.y, 200) << start.output;
    ASSERT_GE(box.y + box.h, layers.y) << "the box is already in view: nothing to scroll for\n" << start.output;

    // The bar's middle column, half-way down the page's view: below the
    // thumb at the top, above it at the foot.
    const std::string track = At(800 - 8, (page.y + layers.y) / 2);
    const TRun run = Steps({"size:800,544", "p:" + track, "r:" + track, "wait:200", "node:" + zoom, "p:" + track,
                            "r:" + track, "wait:200", "node:" + zoom});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> places = LinesAfter(run.output, "KSN_TEST_NODE " + zoom + " ");
    ASSERT_EQ(places.size(), 2u) << run.output;
    TNodeRect down, up;
    std::istringstream(places[0]) >> down.x >> down.y >> down.w >> down.h;
    std::istringstream(places[1]) >> up.x >> up.y >> up.w >> up.h;
    EXPECT_GE(down.y, page.y) << run.output;
    EXPECT_LE(down.y + down.h, layers.y) << "the page did not turn down\n" << run.output;
    EXPECT_EQ(up.y, box.y) << "the page did not turn back to its top\n" << run.output;
}
