// The real program on its first run and on a project it saved: the morph the
// viewport caption names is the one a chisel stroke sculpts, with no click in
// the Manager first; the Manager of the reopened project lists the ball under
// Objects and its Default Morph under Morphs; and Select All keeps the ball
// shaded, both while the selection flashes and after.
#include "KestruneVessuna_Run.h"

#include <algorithm>

namespace {

class KestruneVessunaMorphs : public KestruneVessunaRun {
protected:
    TScriptRun Script(const std::string& script, const std::string& arguments = "")
    {
        return ReadScriptRun(KestruneVessunaRun::Script(script, arguments));
    }
};

// The first viewport panel and points on the ball drawn at its centre (the
// ball's outline is about 0.3 of the panel's height from the centre).
struct TBall : TBallPoints {
    using TBallPoints::TBallPoints;
    // Points across the ball, left to right and top to bottom through the centre.
    std::string Samples() const
    {
        std::string steps;
        for (double f : {-0.2, -0.1, 0.0, 0.1, 0.2}) steps += "px:" + At(f, 0) + ";";
        for (double f : {-0.2, -0.1, 0.1, 0.2}) steps += "px:" + At(0, f) + ";";
        return steps;
    }
};
constexpr int kSamples = 9;

// The spread of brightness (r + g + b) over the samples [first, first + kSamples).
int Spread(const std::vector<TPixel>& pixels, size_t first)
{
    int lo = 3 * 255, hi = 0;
    for (size_t i = first; i < first + kSamples && i < pixels.size(); ++i) {
        lo = std::min(lo, pixels[i].Sum());
        hi = std::max(hi, pixels[i].Sum());
    }
    return hi - lo;
}

bool AllWhite(const std::vector<TPixel>& pixels, size_t first)
{
    for (size_t i = first; i < first + kSamples && i < pixels.size(); ++i)
        if (pixels[i].Sum() < 3 * 250) return false;
    return true;
}

} // namespace

TEST_F(KestruneVessunaMorphs, TheCaptionsMorphIsSculptedAtOnceListedAfterReopeningAndSelectAllKeepsTheShading)
{
    // 1. Where the ball is, and what the caption and the tools take as current.
    TScriptRun look = Script("report;quit");
    SCOPED_TRACE(look.Run.output);
    ASSERT_EQ(look.Run.status, 0);
    ASSERT_EQ(look.Reports.size(), 1u);
    EXPECT_EQ(look.Reports[0].Current, "[Ball] [Default Morph] [Default Morph]");
    ASSERT_GT(look.Reports[0].Viewport[2], 100);
    const TBall ball(look.Reports[0].Viewport);

    // 2. A fresh start: the first chisel stroke (Ctrl+1 picks the first
    // deformation tool) changes the ball without a click anywhere else.
    const fs::path saved = root / "Sculpted Ball.Kestrune";
    std::string stroke = "p:" + ball.At(-0.1, -0.04) + ";";
    for (int i = 1; i <= 8; ++i) stroke += "m:" + ball.At(-0.1 + 0.025 * i, -0.04 + 0.01 * i) + ";";
    stroke += "r:" + ball.At(0.1, 0.04) + ";";
    TScriptRun sculpt = Script("K:c:1;tool;" + ball.Samples() + stroke + ball.Samples() + "report;f:" + saved.string() +
                      ";c:378;quit");
    SCOPED_TRACE(sculpt.Run.output);
    ASSERT_EQ(sculpt.Run.status, 0);
    EXPECT_TRUE(sculpt.Says("KSN_TEST_TOOL Bulge Chisel"));
    EXPECT_FALSE(sculpt.Says("Please choose")) << "the stroke asked for a current morph target";
    ASSERT_EQ(sculpt.Pixels.size(), size_t(2 * kSamples));
    int changed = 0;
    for (int i = 0; i < kSamples; ++i) {
        const TPixel &before = sculpt.Pixels[i], &after = sculpt.Pixels[kSamples + i];
        int difference = 0;
        for (int c = 0; c < 3; ++c) difference += std::abs(before.Rgb[c] - after.Rgb[c]);
        changed += difference > 6;
    }
    EXPECT_GE(changed, 2) << "the stroke changed the ball's pixels";
    ASSERT_TRUE(fs::exists(saved));

    // 3. The saved project as the first argument: the Manager lists the ball
    // under Objects and the Default Morph under Morphs, the ball has its
    // sculpted shape, and Select All keeps it shaded while the selection
    // flashes and after the flash.
    TScriptRun reopened = Script("report;" + ball.Samples() + "c:236;" + ball.Samples() + "wait:1500;" + ball.Samples() + "quit",
                        "'" + saved.string() + "'");
    SCOPED_TRACE(reopened.Run.output);
    ASSERT_EQ(reopened.Run.status, 0);
    ASSERT_EQ(reopened.Reports.size(), 1u);
    const TReport& r = reopened.Reports[0];
    EXPECT_EQ(r.Objects, " [Ball]{3456}");
    EXPECT_NE(r.TreeRows.find(" [0:Objects] [1:Ball] "), std::string::npos) << r.TreeRows;
    EXPECT_NE(r.TreeRows.find(" [0:Morphs] [1:Default Morph] "), std::string::npos) << r.TreeRows;
    EXPECT_EQ(r.Current, "[Ball] [Default Morph] [Default Morph]");
    ASSERT_EQ(reopened.Pixels.size(), size_t(3 * kSamples));
    for (int i = 0; i < kSamples; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(reopened.Pixels[i].Rgb[c], sculpt.Pixels[kSamples + i].Rgb[c], 4)
                << "sample " << i << ": the reopened ball looks as it was saved";
    for (size_t first : {size_t(kSamples), size_t(2 * kSamples)}) {
        SCOPED_TRACE(first == kSamples ? "flashing" : "after the flash");
        EXPECT_GT(Spread(reopened.Pixels, first), 30) << "the selected ball is shaded";
        EXPECT_FALSE(AllWhite(reopened.Pixels, first));
    }
    // After the flash the ball is drawn as before the selection (all of it
    // selected: full light), not in the flash's colours.
    for (int i = 0; i < kSamples; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(reopened.Pixels[2 * kSamples + i].Rgb[c], reopened.Pixels[i].Rgb[c], 4) << "sample " << i;
}
