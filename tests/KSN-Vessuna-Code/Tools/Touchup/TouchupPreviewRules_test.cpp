// The preview's per-pixel rules as plain functions: one table of cases over
// the blend types, the HLS conversions they rely on, the checkerboard where
// the colour alpha is 0, the strength clamp that picks the contrast rows, and
// the eraser's two targets.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "KSN_LayerBlend.h"
#include "QORLookupTables.h"
#include "TouchupPreviewRules.h"

namespace {

using RGB = std::array<int, 3>;

// Holds no state per test: the helpers are static, and the lookup tables are built once for the
// suite.
class TouchupPreviewRulesTest : public ::testing::Test {
protected:
    // Runs once before the first test here, so the tables exist before any rule is called. The
    // divide table is made only if its pointer is still null; the other two are built regardless.
    static void SetUpTestSuite()
    {
        if (!DivideBy255Table) CreateDivideBy255Table();
        Create_Saturation_Up_Table(0.5f);
        Create_Adjust_Saturation_Before_Lightness_To_Target_Table();
    }

    // A pixel fully covered by a full-strength stroke, fully lit (L = 255).
    struct TInput {
        RGB U{100, 150, 200};
        std::array<uint8_t, 4> A{255, 255, 255, 255};
        // With B at 255 the checkerboard stays out of the grid rules. The overlay o and stencil s
        // both scale coverage, and L only relights the result.
        uint8_t B = 255, L = 255, o = 255, s = 255;
        RGB G{10, 20, 30};
    };
    // Narrows the int channels to bytes, so inputs must lie in 0 to 255. The pixel holds pointers
    // into these locals and into the input, which is enough because the rule is called before they
    // go out of scope.
    static RGB Run(int type, const TInput& in, const TTouchupPreviewFrame& frame)
    {
        const uint8_t U[3] = {uint8_t(in.U[0]), uint8_t(in.U[1]), uint8_t(in.U[2])};
        const uint8_t G[4] = {uint8_t(in.G[0]), uint8_t(in.G[1]), uint8_t(in.G[2]), 255};
        TTouchupPreviewPixel p;
        p.U = U, p.L = in.L, p.o = in.o, p.s = in.s, p.A = in.A.data(), p.B = in.B, p.G = G;
        uint8_t out[3];
        TouchupPreviewRuleFor(type)(frame, p, out);
        return {out[0], out[1], out[2]};
    }
    static TTouchupPreviewFrame Full()
    {
        TTouchupPreviewFrame f;
        TouchupPreviewStrengths(1.0f, 1.0f, f);
        return f;
    }
    // Relit by L = 255: (c x 255) >> 8.
    static RGB Lit(RGB c)
    {
        // Full light is not an identity: 255 becomes 254 and 200 becomes 199. Expected colours
        // must therefore pass through here as well.
        for (int& v : c) v = (v * 255) >> 8;
        return c;
    }
    // Hue wraps modulo 256, so callers may pass a negative one: 0 - 85 becomes 171. Going through
    // HLSToRGB gives the expected colour the same rounding as the library conversion.
    static RGB FromHls(int H, int L, int S)
    {
        const uint8_t hls[3] = {uint8_t(H & 255), uint8_t(L), uint8_t(S)};
        uint8_t rgb[3];
        HLSToRGB(rgb, hls);
        return {rgb[0], rgb[1], rgb[2]};
    }
};

// Hue runs over a circle held in one byte, hence steps of 85. Lightness is the mean of the largest
// and smallest channel, (255 + 0) / 2 = 127 for a primary, and greys report hue and saturation 0.
TEST_F(TouchupPreviewRulesTest, RgbToHlsPutsThePrimariesAThirdApart)
{
    struct Case {
        RGB In;
        int H, L, S;
    };
    for (const Case c : {Case{{255, 0, 0}, 0, 127, 255}, Case{{0, 255, 0}, 85, 127, 255},
                         Case{{0, 0, 255}, 170, 127, 255}, Case{{255, 255, 255}, 0, 255, 0},
                         Case{{0, 0, 0}, 0, 0, 0}}) {
        const uint8_t rgb[3] = {uint8_t(c.In[0]), uint8_t(c.In[1]), uint8_t(c.In[2])};
        uint8_t hls[3];
        RGBToHLS(hls, rgb);
        EXPECT_EQ((RGB{hls[0], hls[1], hls[2]}), (RGB{c.H, c.L, c.S})) << c.In[0] << "," << c.In[1] << "," << c.In[2];
    }
}

TEST_F(TouchupPreviewRulesTest, EachBlendTypeComputesItsTargetColour)
{
    const RGB red{255, 0, 0};
    struct Case {
        const char* Name;
        int Type;
        // Passed as the second strength, which becomes s8; the first stays at 1 so that coverage
        // is full and the output is the target itself.
        float Strength;
        RGB U;
        // The fourth byte is the source alpha, which scales coverage: at 128, a channel going from
        // 100 to 200 lands on 150.
        std::array<uint8_t, 4> A;
        RGB Expected;   // before the relight
    };
    // Worked values: Dodge at A = 155 gives 100 x 255 / (255 - 155) = 255, and 200 clamps to 255.
    // Multiply gives 100 x 128 / 255 = 50. Hue up at s8 = 127 moves by 85 x 127 / 255 = 42. The
    // 1e-4 there keeps float rounding from truncating s8 to 126.
    const Case cases[] = {
        {"Normal takes A", 0, 1.0f, {100, 150, 200}, {9, 8, 7, 255}, {9, 8, 7}},
        {"Normal at source alpha 0 keeps U", 0, 1.0f, {100, 150, 200}, {9, 8, 7, 0}, {100, 150, 200}},
        {"Normal at half alpha", 0, 1.0f, {100, 100, 100}, {200, 0, 100, 128}, {150, 50, 100}},
        {"other types take the default rule", 5, 1.0f, {100, 150, 200}, {9, 8, 7, 255}, {9, 8, 7}},
        {"Clone takes its source", 33, 1.0f, {100, 150, 200}, {1, 2, 3, 255}, {1, 2, 3}},
        {"Dodge with A = 255 gives 255", 21, 1.0f, {100, 0, 200}, {255, 255, 255, 255}, {255, 255, 255}},
        {"Dodge below 255", 21, 1.0f, {100, 0, 200}, {155, 155, 155, 255}, {255, 0, 255}},
        {"Burn with A = 0 gives 0", 25, 1.0f, {100, 0, 255}, {0, 0, 0, 255}, {0, 0, 0}},
        {"Burn above 0", 25, 1.0f, {200, 100, 255}, {255, 255, 255, 255}, {200, 100, 255}},
        {"Multiply with A = 255 leaves U", 8, 1.0f, {100, 150, 200}, {255, 255, 255, 255}, {100, 150, 200}},
        {"Multiply", 8, 1.0f, {100, 150, 200}, {128, 0, 255, 255}, {50, 0, 200}},
        {"RGB up clamps", 9, 1.0f, {100, 150, 200}, {100, 100, 100, 255}, {200, 250, 255}},
        {"RGB down clamps", 15, 1.0f, {100, 150, 200}, {120, 100, 100, 255}, {0, 50, 100}},
        {"Lighten at k = 255", 19, 1.0f, {100, 150, 200}, {255, 255, 255, 255}, {255, 255, 255}},
        {"Darken at k = 255", 24, 1.0f, {100, 150, 200}, {255, 255, 255, 255}, {0, 0, 0}},
        {"Hue down of red at full strength", 17, 1.0f, red, {255, 255, 255, 255}, FromHls(0 - 85, 127, 255)},
        {"Hue down ignores the strength", 17, 0.2f, red, {255, 255, 255, 255}, FromHls(0 - 85, 127, 255)},
        {"Hue up at full strength", 11, 1.0f, red, {255, 255, 255, 255}, FromHls(85, 127, 255)},
        {"Hue up at s8 = 127", 11, 127.0f / 255.0f + 1e-4f, red, {255, 255, 255, 255}, FromHls(42, 127, 255)},
        {"Hue to target", 13, 1.0f, red, {0, 0, 255, 255}, FromHls(170, 127, 255)},
        {"Saturation down greys", 16, 1.0f, red, {255, 255, 255, 255}, {127, 127, 127}},
        {"Lightness to target of white", 20, 1.0f, {255, 255, 255}, {0, 0, 255, 255}, FromHls(0, 127, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTouchupPreviewFrame f;
        TouchupPreviewStrengths(1.0f, c.Strength, f);
        TInput in;
        in.U = c.U;
        in.A = c.A;
        // The table holds colours before the relight, so the expected side is relit here.
        EXPECT_EQ(Run(c.Type, in, f), Lit(c.Expected));
    }
}

// White has lightness 255 and saturation 0, and at that lightness no hue or saturation can tint
// it. Only a rule that changes lightness can move it.
TEST_F(TouchupPreviewRulesTest, WhiteStaysWhiteUnderEveryHlsRuleButLightnessToTarget)
{
    TInput in;
    in.U = {255, 255, 255};
    // A strongly coloured source, so that a rule leaking any of it into white would show.
    in.A = {30, 200, 90, 255};
    for (int type : {7, 10, 11, 12, 13, 16, 17}) {
        for (bool brushImage : {false, true}) {
            SCOPED_TRACE(testing::Message() << type << (brushImage ? " with a brush image" : ""));
            TTouchupPreviewFrame f = Full();
            f.BrushImage = brushImage;
            EXPECT_EQ(Run(type, in, f), Lit({255, 255, 255}));
        }
    }
    // The source's lightness is (200 + 30) / 2 = 115, so this rule pulls white down to a grey.
    EXPECT_NE(Run(20, in, Full()), Lit({255, 255, 255}));
}

// With B = 0 the target is replaced by G as a whole, whatever the blend type computes. The list is
// the form test's specific types without 0, 3, 33 and 34.
TEST_F(TouchupPreviewRulesTest, ZeroColourAlphaShowsTheCheckerboardForEveryGridRule)
{
    TInput in;
    in.B = 0;
    in.A = {30, 200, 90, 255};
    // Half light also shows that the checkerboard is relit like any other target: 10, 20, 30 come
    // out as 5, 10, 15.
    in.L = 128;
    for (int type : {7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 19, 20, 21, 22, 24, 25, 26}) {
        SCOPED_TRACE(type);
        // Relit by L = 128: c >> 1.
        EXPECT_EQ(Run(type, in, Full()), (RGB{5, 10, 15}));
    }
    // The direct rules ignore B.
    EXPECT_EQ(Run(0, in, Full()), (RGB{15, 100, 45}));
}

TEST_F(TouchupPreviewRulesTest, StrengthAboveOnePicksTheOuterContrastRows)
{
    TTouchupPreviewFrame f;
    // The second strength is clamped to 0..1 before scaling, which keeps s8 within a byte and the
    // contrast row within the table.
    TouchupPreviewStrengths(1.0f, 1.5f, f);
    EXPECT_EQ(f.s8, 255);
    TouchupPreviewStrengths(1.0f, -0.5f, f);
    EXPECT_EQ(f.s8, 0);
    // The product is truncated, not rounded: 0.5 x 255 = 127.5 gives 127 for both values.
    TouchupPreviewStrengths(0.5f, 0.5f, f);
    EXPECT_EQ(f.S, 127);
    EXPECT_EQ(f.s8, 127);

    TouchupPreviewStrengths(1.0f, 1.5f, f);
    TInput in;
    in.U = {40, 128, 220};
    // The table is laid out as rows of 256 entries, one per input channel value, so a lookup is
    // row x 256 + channel.
    const auto row = [](int r, const RGB& u) {
        return RGB{ContrastTable[r * 256 + u[0]], ContrastTable[r * 256 + u[1]], ContrastTable[r * 256 + u[2]]};
    };
    // Types 22 and 26 move away from row 127 in opposite directions by half of s8: 255 / 2 = 127
    // steps reach row 254 and row 0.
    EXPECT_EQ(Run(22, in, f), Lit(row(254, in.U)));
    EXPECT_EQ(Run(26, in, f), Lit(row(0, in.U)));
    // No strength: both sit on the middle row.
    TouchupPreviewStrengths(1.0f, 0.0f, f);
    EXPECT_EQ(Run(22, in, f), Lit(row(127, in.U)));
    EXPECT_EQ(Run(26, in, f), Lit(row(127, in.U)));
}

TEST_F(TouchupPreviewRulesTest, EraseShowsTheCheckerboardOrTheSecondaryColour)
{
    TTouchupPreviewFrame f = Full();
    f.Secondary[0] = 200, f.Secondary[1] = 100, f.Secondary[2] = 50;
    TInput in;
    in.A = {255, 255, 255, 0};   // the source alpha does not hold back the checkerboard
    // The frame's flag picks the target. A is white in both cases and must not appear in either
    // result.
    f.EraseShowsGrid = true;
    EXPECT_EQ(Run(34, in, f), Lit(in.G));
    f.EraseShowsGrid = false;
    in.A[3] = 255;
    EXPECT_EQ(Run(34, in, f), Lit({200, 100, 50}));
}

// The source alpha chooses what is mixed into U, while the overlay sets how much. At alpha 0 the
// source colour 250 must vanish: 100 and 10 at about half give 55. At alpha 255, 100 and 250 give
// 175.
TEST_F(TouchupPreviewRulesTest, SmudgeOfATransparentSourceMixesTheCheckerboardIntoU)
{
    TInput in;
    in.U = {100, 100, 100};
    in.A = {250, 250, 250, 0};
    in.o = 128;   // k3 = 128
    EXPECT_EQ(Run(3, in, Full()), Lit({55, 60, 65}));
    in.A[3] = 255;
    EXPECT_EQ(Run(3, in, Full()), Lit({175, 175, 175}));
}

TEST_F(TouchupPreviewRulesTest, CoverageScalesByOverlayStrengthStencilAndSourceAlpha)
{
    struct Case {
        uint8_t o, s;
        float Strength;
        // The factors multiply, so a single zero gives 0. In the last case 0.5 becomes S = 127,
        // and 127 x 128 / 255 = 63.7 is cut to 63.
        int Expected;   // red of U = 0 toward A = 255
    };
    for (const Case c : {Case{255, 255, 1.0f, 255}, Case{0, 255, 1.0f, 0}, Case{255, 0, 1.0f, 0},
                         Case{255, 255, 0.0f, 0}, Case{128, 255, 1.0f, 128}, Case{255, 128, 0.5f, 63}}) {
        TTouchupPreviewFrame f;
        // Here the strength under test goes in first, as the one that scales coverage; the second
        // stays at 1.
        TouchupPreviewStrengths(c.Strength, 1.0f, f);
        TInput in;
        // Going from 0 toward 255 makes the red channel equal to the coverage itself.
        in.U = {0, 0, 0};
        in.o = c.o, in.s = c.s;
        in.L = 255;
        // The relight applies here too, so a coverage of 128 reads as 127 and 63 as 62.
        EXPECT_EQ(Run(0, in, f)[0], (c.Expected * 255) >> 8) << int(c.o) << " " << int(c.s) << " " << c.Strength;
    }
}

} // namespace
