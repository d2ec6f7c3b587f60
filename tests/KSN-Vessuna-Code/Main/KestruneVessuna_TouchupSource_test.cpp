// Touch-up strokes with their sources in the running program: while the
// Paint Brush's button is held over the default object the viewport shows
// the stroke's preview, before anything reaches the maps; the Retouch
// Brush (blur, on the touch-up renderer's thread), the Touch-up Etc. Brush
// (noise) and the Clone Brush paint strokes and the program goes on and
// ends cleanly, also with a render of the blur still under way at exit.
#include "KestruneVessuna_Run.h"

namespace {

using namespace ksn_run;

class KestruneVessunaTouchupSource : public KestruneVessunaRun {};

} // namespace

TEST_F(KestruneVessunaTouchupSource, HeldStrokesPreviewAndEveryKindOfSourcePaints)
{
    const TRun first = Script("report;quit");
    ASSERT_EQ(first.status, 0) << first.output;
    const TReport where = ReadReport(first.output);
    ASSERT_GT(where.Viewport[2], 100) << first.output;
    const int cx = where.Viewport[0] + where.Viewport[2] / 2, cy = where.Viewport[1] + where.Viewport[3] / 2;

    // 0: the object before; 1: the Paint Brush's stroke held (a frame after
    // the worker was asked again); 2: beside the stroke while held.
    std::string script = "usetool:Paint Brush;wait:200;px:" + At(cx - 10, cy) + ";";
    script += "p:" + At(cx - 40, cy) + ";m:" + At(cx - 25, cy) + ";m:" + At(cx - 10, cy) + ";m:" + At(cx + 5, cy) +
              ";wait:300;m:" + At(cx + 6, cy) + ";wait:100;px:" + At(cx - 10, cy) + ";px:" + At(cx - 10, cy + 60) +
              ";";
    script += "r:" + At(cx + 6, cy) + ";wait:300;";
    // Blur, noise and clone strokes one after the other.
    for (const char* tool : {"Retouch Brush", "Touch-up Etc. Brush", "Clone Brush"}) {
        script += std::string("usetool:") + tool + ";wait:200;tool;";
        script += "p:" + At(cx - 30, cy + 30) + ";m:" + At(cx, cy + 30) + ";wait:200;m:" + At(cx + 20, cy + 30) +
                  ";r:" + At(cx + 20, cy + 30) + ";wait:200;touchup;";
    }
    // A blur pressed right before the exit.
    script += "usetool:Retouch Brush;p:" + At(cx, cy - 30) + ";quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* tool : {"Retouch Brush", "Touch-up Etc. Brush", "Clone Brush"})
        EXPECT_NE(run.output.find(std::string("KSN_TEST_TOOL ") + tool), std::string::npos) << tool;
    // Every stroke ended its threads.
    size_t touchups = 0;
    for (size_t at = run.output.find("KSN_TEST_TOUCHUP sampler 0 worker 0 bracket 0"); at != std::string::npos;
         at = run.output.find("KSN_TEST_TOUCHUP sampler 0 worker 0 bracket 0", at + 1))
        ++touchups;
    EXPECT_EQ(touchups, 3u) << run.output;

    const std::vector<TPixel> px = ReadPixels(run.output);
    ASSERT_EQ(px.size(), 3u) << run.output;
    const TPixel &before = px[0], &held = px[1], &beside = px[2];
    // The default paint colour is darker than the object: the held stroke
    // shows it where it passed, and only there.
    EXPECT_LT(held.Sum(), before.Sum() - 30) << run.output;
    EXPECT_GT(beside.Sum(), held.Sum() + 30) << run.output;
}
