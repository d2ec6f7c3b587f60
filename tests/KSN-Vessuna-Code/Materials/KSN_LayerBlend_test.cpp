// Layer blend kernels: one table of {resolved pixel, layer pixel, strength,
// mask -> result} per kernel family, the scan's rectangle and mask indexing
// tested once, and the HLS conversion, contrast curves and byte arithmetic.
#include "KSN_LayerBlend.h"
#include "KSN_MapLayer.h"
#include "QORLookupTables.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using RGB = std::array<int, 3>;
// Any value outside 0 to 255 would do, since a real mask entry is a byte. BlendOnePixel turns it
// into a null mask pointer.
constexpr int NoMask = -1;

// Tests that run a kernel or read the shared division table belong to this fixture. The colour
// tests further down use plain TEST, so they must not count on the tables built here.
class LayerBlend : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, not before each test. The tables are shared by
    // the whole suite, so a test must not change them.
    static void SetUpTestSuite()
    {
        CreateDivideBy255Table();
        Create_Adjust_Saturation_Before_Lightness_To_Target_Table();
        // The shared table holds some touch-up stroke's cut-off; the
        // kernels' results do not depend on it (they keep a ramp of their own).
        Create_Saturation_Up_Table(0.5f);
    }
};

struct TBlendResult {
    RGB Colour;
    int Alpha;
};

// One resolved pixel (colour d, alpha A) under one layer pixel t.
TBlendResult BlendOnePixel(TKSN_MixMapLayersFunction kernel, float strength, int mask, RGB d, int A, RGB t)
{
    // A fresh layer for each call keeps the strength of one case from reaching the next.
    TKSN_MapLayer layer;
    layer.SetStrength(strength);
    unsigned char resolved[3] = {(unsigned char)d[0], (unsigned char)d[1], (unsigned char)d[2]};
    unsigned char alpha = (unsigned char)A;
    unsigned char layerPixel[3] = {(unsigned char)t[0], (unsigned char)t[1], (unsigned char)t[2]};
    unsigned char maskByte = (unsigned char)mask;
    // The scan is cut down to one pixel: the rectangle runs from 0,0 up to but not including 1,1
    // on a 1 by 1 map. The kernel writes its result over resolved and alpha, which is why both are
    // local copies and the caller's values stay as they were.
    kernel(&layer, resolved, &alpha, layerPixel, mask == NoMask ? nullptr : &maskByte, 0, 0, 1, 1, 1, 1);
    return {{resolved[0], resolved[1], resolved[2]}, alpha};
}

// The triple is in the order hue, lightness, saturation, each as one byte. Pure red is {0, 127,
// 255}.
RGB ToRGB(RGB hls)
{
    const unsigned char in[3] = {(unsigned char)hls[0], (unsigned char)hls[1], (unsigned char)hls[2]};
    unsigned char out[3];
    HLSToRGB(out, in);
    return {out[0], out[1], out[2]};
}

// Results come back as ints, so gtest prints a failing triple as numbers rather than characters.
RGB ToHLS(RGB rgb)
{
    const unsigned char in[3] = {(unsigned char)rgb[0], (unsigned char)rgb[1], (unsigned char)rgb[2]};
    unsigned char out[3];
    RGBToHLS(out, in);
    return {out[0], out[1], out[2]};
}

// One row of the channel kernel table: d and A are the resolved pixel before the blend, t is the
// layer pixel, and the last two fields are what the kernel must leave behind.
struct TKernelCase {
    const char* what;
    TKSN_MixMapLayersFunction kernel;
    float strength;
    // A byte from 0 to 255, or NoMask for a call without a mask.
    int mask;
    RGB d;
    int A;
    RGB t;
    RGB expected;
    int expectedAlpha;
};

TEST_F(LayerBlend, ChannelKernelsFollowTheirFormulas)
{
    // A NaN strength must act like strength 0. Its row below expects colour and alpha to stay as
    // they were.
    const float nan = std::nanf("");
    // Results are cut, not rounded. In the first row strength 0.5 becomes 127, and 200 * 127 / 255
    // = 99.6 gives 99. With mask 128 over alpha 100, the new alpha is 128 plus 100 * 127 / 255 =
    // 49, so 177. Lighten and Darken use the mean of the layer's channels: {30, 60, 90} gives 60,
    // and at mask 128 it shrinks to 30, so 10 becomes 40. Burn with d 200 and t 100 gives 255 - 55
    // * 255 / 100 = 115.
    const TKernelCase cases[] = {
        // Strength byte, alpha paths and coverage.
        {"normal half strength, mask 255, over transparent black", MixMapLayers_Normal, 0.5f, 255, {0, 0, 0}, 0,
         {200, 100, 51}, {99, 49, 25}, 127},
        {"normal half strength without mask: same", MixMapLayers_Normal, 0.5f, NoMask, {0, 0, 0}, 0,
         {200, 100, 51}, {99, 49, 25}, 127},
        {"normal full strength replaces colour, opaque", MixMapLayers_Normal, 1.0f, NoMask, {10, 20, 30}, 5,
         {200, 100, 51}, {200, 100, 51}, 255},
        {"strength 0.99995 takes full path with P 254", MixMapLayers_Normal, 0.99995f, NoMask, {0, 0, 0}, 0,
         {255, 255, 255}, {254, 254, 254}, 255},
        {"mask 128 at full strength adds coverage", MixMapLayers_Normal, 1.0f, 128, {0, 0, 0}, 100,
         {255, 255, 255}, {128, 128, 128}, 177},
        {"mask 0 leaves the pixel alone", MixMapLayers_Normal, 1.0f, 0, {1, 2, 3}, 4, {255, 255, 255}, {1, 2, 3}, 4},
        {"strength 0 leaves the pixel alone", MixMapLayers_Normal, 0.0f, NoMask, {1, 2, 3}, 4, {255, 255, 255},
         {1, 2, 3}, 4},
        {"strength not a number leaves the pixel alone", MixMapLayers_Normal, nan, NoMask, {1, 2, 3}, 4,
         {255, 255, 255}, {1, 2, 3}, 4},

        {"lighten adds the layer grey", MixMapLayers_Lighten, 1.0f, NoMask, {10, 200, 250}, 255, {30, 60, 90},
         {70, 255, 255}, 255},
        {"lighten scales the grey by the alpha", MixMapLayers_Lighten, 1.0f, 128, {10, 200, 250}, 255,
         {30, 60, 90}, {40, 230, 255}, 255},
        {"darken subtracts the layer grey", MixMapLayers_Darken, 1.0f, NoMask, {10, 200, 250}, 255, {30, 60, 90},
         {0, 140, 190}, 255},
        {"multiply", MixMapLayers_Multiply, 1.0f, NoMask, {200, 255, 0}, 255, {128, 7, 255}, {100, 7, 0}, 255},
        {"multiply as lowest masked layer over black gives black", MixMapLayers_Multiply, 1.0f, 255, {0, 0, 0}, 0,
         {128, 7, 255}, {0, 0, 0}, 255},
        // 55 * -127 >> 7 floors to -55, where a division would give -54.
        {"overlay shifts arithmetically", MixMapLayers_Overlay, 1.0f, NoMask, {100, 200, 0}, 255, {255, 0, 127},
         {200, 145, 0}, 255},
        // The switch point: k = 127, 127, 126 for d = 127, 128, 129; only t = 191
        // tells k = d from k = 255 - d at d = 128.
        {"overlay around the switch, t 191", MixMapLayers_Overlay, 1.0f, NoMask, {127, 128, 129}, 255,
         {191, 191, 191}, {190, 191, 192}, 255},
        {"overlay around the switch, t 255", MixMapLayers_Overlay, 1.0f, NoMask, {127, 128, 129}, 255,
         {255, 255, 255}, {254, 255, 255}, 255},
        {"overlay around the switch, t 0", MixMapLayers_Overlay, 1.0f, NoMask, {127, 128, 129}, 255, {0, 0, 0},
         {0, 1, 3}, 255},
        {"hard light clamps both ways", MixMapLayers_HardLight, 1.0f, NoMask, {100, 100, 250}, 255, {200, 10, 200},
         {246, 0, 255}, 255},
        {"soft light shifts arithmetically", MixMapLayers_SoftLight, 1.0f, NoMask, {100, 100, 250}, 255,
         {0, 255, 255}, {36, 164, 255}, 255},
        {"dodge", MixMapLayers_Dodge, 1.0f, NoMask, {0, 100, 50}, 255, {255, 155, 155}, {255, 255, 127}, 255},
        {"burn", MixMapLayers_Burn, 1.0f, NoMask, {200, 255, 0}, 255, {0, 10, 200}, {0, 255, 0}, 255},
        {"burn inside range", MixMapLayers_Burn, 1.0f, NoMask, {200, 200, 200}, 255, {100, 255, 100},
         {115, 200, 115}, 255},
        {"exclusion at alpha 127", MixMapLayers_Exclusion, 0.5f, NoMask, {200, 200, 200}, 255, {255, 255, 255},
         {128, 128, 128}, 255},
        {"exclusion at full alpha", MixMapLayers_Exclusion, 1.0f, NoMask, {0, 255, 100}, 255, {255, 255, 0},
         {255, 0, 100}, 255},
        {"difference", MixMapLayers_Difference, 1.0f, NoMask, {10, 200, 0}, 255, {50, 50, 0}, {40, 150, 0}, 255},
        {"rgb up", MixMapLayers_RgbUp, 1.0f, NoMask, {200, 10, 0}, 255, {100, 20, 0}, {255, 30, 0}, 255},
        {"rgb down", MixMapLayers_RgbDown, 1.0f, NoMask, {50, 30, 0}, 255, {100, 20, 0}, {0, 10, 0}, 255},
        // A white layer at full strength picks the steepest and flattest curves.
        {"contrast up, white layer: row 254", MixMapLayers_ContrastUp, 1.0f, NoMask, {0, 127, 128}, 255,
         {255, 255, 255}, {0, 112, 142}, 255},
        {"contrast down, white layer: row 0", MixMapLayers_ContrastDown, 1.0f, NoMask, {0, 127, 255}, 255,
         {255, 255, 255}, {123, 127, 131}, 255},
    };
    for (const TKernelCase& c : cases) {
        // Names the row in a failure message, since all rows fail at the same source line.
        SCOPED_TRACE(c.what);
        const TBlendResult r = BlendOnePixel(c.kernel, c.strength, c.mask, c.d, c.A, c.t);
        // EXPECT rather than ASSERT, so one wrong row does not hide the results of the rows after
        // it.
        EXPECT_EQ(r.Colour, c.expected);
        EXPECT_EQ(r.Alpha, c.expectedAlpha);
    }
}

// A black layer has grey 0, which asks for no change of contrast and so lands on the middle row,
// 127. The expected bytes are read from the table itself, so this checks which row the kernels
// pick and not the shape of the curve.
TEST_F(LayerBlend, ContrastWithBlackLayerUsesTheIdentityRow)
{
    // Row 127 is the identity except where rounding made an entry one lower:
    // at full alpha those values drop by one, below full alpha nothing moves.
    const unsigned char* identity = ContrastTable + 127 * 256;
    // Counts the entries that lie one below their index.
    int lowered = 0;
    for (int v = 0; v < 256; ++v) {
        SCOPED_TRACE(v);
        // Stops the test at once if the row is no near-identity, because the expectations below
        // are built on it. At v = 0 only 0 can pass, as a byte is never -1.
        ASSERT_TRUE(identity[v] == v || identity[v] == v - 1);
        lowered += identity[v] != v;
        // At full alpha the table's byte replaces the channel as it is, so a lowered entry shows
        // in the result.
        EXPECT_EQ(BlendOnePixel(MixMapLayers_ContrastUp, 1.0f, NoMask, {v, v, v}, 255, {0, 0, 0}).Colour,
                  (RGB{identity[v], identity[v], identity[v]}));
        // Mask 200 keeps the alpha below 255. A drop of one level scaled by 200 / 255 is less than
        // a whole level and is cut away, so v comes back even where the table holds v - 1.
        EXPECT_EQ(BlendOnePixel(MixMapLayers_ContrastDown, 1.0f, 200, {v, v, v}, 255, {0, 0, 0}).Colour,
                  (RGB{v, v, v}));
    }
    // Without at least one lowered entry the loop could not tell a lookup in the row from leaving
    // the pixel untouched.
    EXPECT_GT(lowered, 0);
}

// One row for the kernels that work in hue, lightness and saturation. These rows run without a
// mask and over an opaque pixel, so neither needs a field.
struct THlsCase {
    const char* what;
    TKSN_MixMapLayersFunction kernel;
    float strength;
    RGB d;
    RGB t;
    // Kept as a triple instead of a colour, so that a row shows the arithmetic. The test converts
    // it with ToRGB before comparing.
    RGB expectedHls;   // the triple the result is the colour of (full alpha)
};

TEST_F(LayerBlend, HlsKernelsFormTheirTriple)
{
    const RGB red = {255, 0, 0};        // (0, 127, 255)
    // Lightness is (150 + 100) / 2 = 125 and saturation 50 * 255 / 250 = 51. The middling
    // saturation leaves room for the kernels to move it up and down.
    const RGB pinkish = {150, 100, 100}; // (0, 125, 51)
    const RGB white = {255, 255, 255};
    // A white layer shifts the hue by 255 / 3 = 85. Upwards from red that is 85; downwards it is
    // -85, which wraps in a byte to 171. The saturation rows add or subtract the layer's grey: 51
    // + 30 = 81 and 51 - 30 = 21, held at 255 and 0 at the ends.
    const THlsCase cases[] = {
        {"hue takes the layer's hue", MixMapLayers_Hue, 1.0f, red, {0, 0, 255}, {170, 127, 255}},
        {"hue up by a white layer turns a third of the circle", MixMapLayers_HueUp, 1.0f, red, white, {85, 127, 255}},
        {"hue down by a white layer", MixMapLayers_HueDown, 1.0f, red, white, {171, 127, 255}},
        {"lightness takes the layer's and damps saturation", MixMapLayers_Lightness, 1.0f, red, {64, 64, 64},
         {0, 64, 253}},
        {"saturation takes the layer's", MixMapLayers_Saturation, 1.0f, red, {128, 128, 128}, {0, 127, 0}},
        {"saturation up adds the layer grey", MixMapLayers_SaturationUp, 1.0f, pinkish, {30, 30, 30}, {0, 125, 81}},
        {"saturation up stops at 255", MixMapLayers_SaturationUp, 1.0f, pinkish, white, {0, 125, 255}},
        {"saturation down subtracts the layer grey", MixMapLayers_SaturationDown, 1.0f, pinkish, {30, 30, 30},
         {0, 125, 21}},
        {"saturation down stops at 0", MixMapLayers_SaturationDown, 1.0f, pinkish, white, {0, 125, 0}},
        {"color: a greyer layer lowers saturation to its own", MixMapLayers_Color, 1.0f, red, pinkish, {0, 127, 51}},
        {"color takes hue, keeps lightness", MixMapLayers_Color, 1.0f, red, {0, 0, 255}, {170, 127, 255}},
    };
    for (const THlsCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TBlendResult r = BlendOnePixel(c.kernel, c.strength, NoMask, c.d, 255, c.t);
        // Both sides go through HLSToRGB, so its own loss cancels out. Red at lightness 127, for
        // example, comes back as 254 and not 255.
        EXPECT_EQ(r.Colour, ToRGB(c.expectedHls));
        EXPECT_EQ(r.Alpha, 255);
    }

    // The hue shifts: Hue Down ignores the strength byte, Hue Up scales by it.
    // At strength 0.99995 (P = 254) the pixel alpha is 254 for both.
    auto mixed = [](RGB from, RGB to) {
        // The plain per-channel mix at alpha 254, from the old pixel to the shifted colour, done
        // with the same KSN_MixByte helper for both checks.
        RGB out;
        for (int c = 0; c < 3; ++c)
            out[c] = KSN_MixByte(from[c], to[c], 254);
        return out;
    };
    // The full shift of 85 is expected in spite of P = 254: 0 - 85 wraps to 171. Only the final
    // mix sees the 254.
    EXPECT_EQ(BlendOnePixel(MixMapLayers_HueDown, 0.99995f, NoMask, red, 255, white).Colour,
              mixed(red, ToRGB({171, 127, 255})));
    // Here the shift itself shrinks too: 85 * 254 / 255 = 84.7, cut to 84. A change that treats
    // the two kernels alike breaks one of these two checks.
    EXPECT_EQ(BlendOnePixel(MixMapLayers_HueUp, 0.99995f, NoMask, red, 255, white).Colour,
              mixed(red, ToRGB({84, 127, 255})));
}

// Rectangle and mask indexing are checked with the Normal kernel alone, because its painted result
// is simply the layer's own bytes.
TEST_F(LayerBlend, ScanTouchesOnlyItsRectangleAndReadsTheMaskPerPixel)
{
    // Width and height differ, so swapping x and y or using H as the row length reads the wrong
    // pixels.
    constexpr int W = 5, H = 4;
    // Rows are packed without padding: pixel x, y starts at byte 3 * (y * W + x) in the colour
    // buffers and at y * W + x in alpha and mask.
    std::vector<unsigned char> resolved(W * H * 3), alpha(W * H), layerPixels(W * H * 3), mask(W * H);
    for (int i = 0; i < W * H; ++i) {
        for (int c = 0; c < 3; ++c) {
            // Gives the 60 bytes the values 0 to 59, each once, so a pixel written to the wrong
            // place shows up. The layer's 200 to 202 lie outside that range.
            resolved[3 * i + c] = (unsigned char)(i * 3 + c);
            layerPixels[3 * i + c] = (unsigned char)(200 + c);
        }
        alpha[i] = 10;
        // Odd pixels are open and even ones closed. As W is odd, the pattern shifts by one from
        // row to row like a chessboard.
        mask[i] = (unsigned char)(i % 2 ? 255 : 0);
    }
    // Copies, not references, since the kernel writes into the originals.
    const auto before = resolved;
    const auto alphaBefore = alpha;
    // The layer keeps its default strength. The checks below rely on that being full strength, as
    // they expect painted pixels to equal the layer exactly with alpha 255.
    TKSN_MapLayer layer;

    // Empty rectangles write nothing.
    MixMapLayers_Normal(&layer, resolved.data(), alpha.data(), layerPixels.data(), nullptr, 2, 1, 2, 3, W, H);
    // The first call has no width (x from 2 to 2). This one is upside down, with y from 3 to 2,
    // and must count as empty as well.
    MixMapLayers_Normal(&layer, resolved.data(), alpha.data(), layerPixels.data(), nullptr, 1, 3, 4, 2, W, H);
    EXPECT_EQ(resolved, before);
    EXPECT_EQ(alpha, alphaBefore);

    // Columns 1 to 3 of rows 1 and 2, the right and bottom edges being exclusive. Of those six
    // pixels the mask opens indices 7, 11 and 13.
    MixMapLayers_Normal(&layer, resolved.data(), alpha.data(), layerPixels.data(), mask.data(), 1, 1, 4, 3, W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const int i = y * W + x;
            // Works out the expected set from coordinates over the whole map, so writes outside
            // the rectangle are caught as well as missing ones inside it.
            const bool painted = x >= 1 && x < 4 && y >= 1 && y < 3 && mask[i] == 255;
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(resolved[3 * i + c], painted ? layerPixels[3 * i + c] : before[3 * i + c]);
            EXPECT_EQ(alpha[i], painted ? 255 : 10);
        }
}

// The blend type is a plain number, and the map layer test reads it from a BlendType line.
// Reordering the kernels would therefore change how such layers look.
TEST_F(LayerBlend, BlendTypesChooseTheirKernels)
{
    // The position in this array is the blend type number: 0 is Normal, 3 is Multiply, 7 is Dodge
    // and 22 is ContrastDown. A new type goes at the end, and the loop bound and the check after
    // it must move along.
    const TKSN_MixMapLayersFunction kernels[] = {
        MixMapLayers_Normal,     MixMapLayers_Lighten,    MixMapLayers_Darken,         MixMapLayers_Multiply,
        MixMapLayers_Overlay,    MixMapLayers_HardLight,  MixMapLayers_SoftLight,      MixMapLayers_Dodge,
        MixMapLayers_Burn,       MixMapLayers_Exclusion,  MixMapLayers_Difference,     MixMapLayers_Hue,
        MixMapLayers_HueUp,      MixMapLayers_HueDown,    MixMapLayers_Lightness,      MixMapLayers_Saturation,
        MixMapLayers_SaturationUp, MixMapLayers_SaturationDown, MixMapLayers_RgbUp,    MixMapLayers_RgbDown,
        MixMapLayers_Color,      MixMapLayers_ContrastUp, MixMapLayers_ContrastDown,
    };
    TKSN_MapLayer layer;
    for (int type = 0; type < 23; ++type) {
        SCOPED_TRACE(type);
        layer.SetCurrentBlendType(type);
        EXPECT_EQ(layer.GetMixFunction(), kernels[type]);
    }
    // The first number past the list falls back to Normal. The layer was on type 22 just before,
    // so keeping the old kernel would fail here.
    layer.SetCurrentBlendType(23);
    EXPECT_EQ(layer.GetMixFunction(), MixMapLayers_Normal);
}

TEST(LayerBlendColour, RGBToHLSAndBack)
{
    // The pairs with little blue show the wrap near red. For {255, 0, 1} the hue is -1 / 6, cut to
    // 0; for {255, 0, 6} it is -6 / 6 = -1, which as a byte is 255. Yellow would be 42.5 and is
    // cut to 42.
    struct {
        RGB rgb, hls;
    } const toHls[] = {
        {{255, 0, 0}, {0, 127, 255}},   {{0, 0, 255}, {170, 127, 255}}, {{128, 128, 128}, {0, 128, 0}},
        {{255, 0, 1}, {0, 127, 255}},   {{255, 0, 6}, {255, 127, 255}}, {{0, 255, 0}, {85, 127, 255}},
        {{150, 100, 100}, {0, 125, 51}}, {{255, 255, 0}, {42, 127, 255}}, {{255, 200, 200}, {0, 227, 255}},
    };
    for (const auto& c : toHls) {
        SCOPED_TRACE(::testing::PrintToString(c.rgb));
        EXPECT_EQ(ToHLS(c.rgb), c.hls);
    }

    // The strongest channel comes back as 254: lightness 127 is half of 254, the half level of
    // 127.5 having been lost on the way in.
    EXPECT_EQ(ToRGB({0, 127, 255}), (RGB{254, 0, 0}));
    EXPECT_EQ(ToRGB({85, 127, 255}), (RGB{0, 254, 0}));
    EXPECT_EQ(ToRGB({170, 127, 255}), (RGB{0, 0, 254}));
    // With saturation 0 the hue plays no part, and all three channels equal the lightness.
    EXPECT_EQ(ToRGB({33, 200, 0}), (RGB{200, 200, 200}));
    // At lightness 0 and 255 the result is black and white whatever the hue and saturation bytes
    // hold.
    for (int h : {0, 77, 255})
        for (int s : {0, 128, 255}) {
            EXPECT_EQ(ToRGB({h, 0, s}), (RGB{0, 0, 0}));
            EXPECT_EQ(ToRGB({h, 255, s}), (RGB{255, 255, 255}));
        }

    // Back and forth stays near every channel. A hue step is 1.4 degrees and
    // hues just short of red (truncated toward zero, then wrapped by the byte)
    // lose up to two steps, which moves a saturated channel by up to 13 levels.
    for (int r = 0; r < 256; r += 3)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; b += 7) {
                // The steps 3, 5 and 7 sample about 165,000 colours spread over the cube instead
                // of all 16.7 million.
                const RGB back = ToRGB(ToHLS({r, g, b}));
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(back[c], (RGB{r, g, b})[c], 13) << r << "," << g << "," << b;
            }
}

// Every row of the conversion's reference table, both ways: the sextant
// boundaries, the wrap of hues just short of red, greys, black and white.
TEST(LayerBlendColour, ConversionTableRowsBothWays)
{
    // Each row holds the colour, its triple and the colour made from that triple, which need not
    // equal the first. {1, 0, 0} has lightness 0.5, cut to 0, and so returns as black. Magenta
    // ties red with blue and is worked out from blue, 212; one step less blue is worked out from
    // red and gives 214.
    struct {
        RGB rgb, hls, back;
    } const rows[] = {
        {{255, 0, 0}, {0, 127, 255}, {254, 0, 0}},         {{0, 255, 0}, {85, 127, 255}, {0, 254, 0}},
        {{0, 0, 255}, {170, 127, 255}, {0, 0, 254}},       {{255, 255, 0}, {42, 127, 255}, {254, 251, 0}},
        {{255, 0, 255}, {212, 127, 255}, {251, 0, 254}},   {{255, 0, 254}, {214, 127, 255}, {254, 0, 245}},
        {{255, 0, 10}, {255, 127, 255}, {254, 0, 0}},      {{255, 0, 1}, {0, 127, 255}, {254, 0, 0}},
        {{200, 100, 50}, {14, 125, 153}, {200, 99, 50}},   {{10, 20, 30}, {148, 20, 127}, {10, 20, 30}},
        {{100, 100, 101}, {170, 100, 1}, {100, 100, 100}}, {{128, 128, 128}, {0, 128, 0}, {128, 128, 128}},
        {{255, 255, 255}, {0, 255, 0}, {255, 255, 255}},   {{1, 0, 0}, {0, 0, 255}, {0, 0, 0}},
    };
    // hlsRow grows as the rows are walked, while rgbRow needs its full size beforehand, because
    // HLSToRGBRow writes through a bare pointer. The count passed to it is in pixels, not bytes.
    std::vector<unsigned char> hlsRow, rgbRow(std::size(rows) * 3);
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.rgb));
        EXPECT_EQ(ToHLS(row.rgb), row.hls);
        EXPECT_EQ(ToRGB(row.hls), row.back);
        for (int c = 0; c < 3; ++c) hlsRow.push_back(static_cast<unsigned char>(row.hls[size_t(c)]));
    }
    // The row form gives the same bytes.
    HLSToRGBRow(rgbRow.data(), hlsRow.data(), std::size(rows));
    // Compares with the same expected bytes as the single-pixel form, so the two forms cannot
    // drift apart unnoticed.
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ((RGB{rgbRow[3 * i], rgbRow[3 * i + 1], rgbRow[3 * i + 2]}), rows[i].back) << i;
}

TEST(LayerBlendColour, ContrastTableHasItsCurves)
{
    // The columns sampled from each curve: both ends, the two middle values and one point in each
    // half.
    const int values[] = {0, 64, 127, 128, 192, 255};
    // Row 127 leaves values alone. Lower rows flatten the curve towards the middle, row 0 keeping
    // only 123 to 131, and higher rows steepen it until the ends clip to 0 and 255.
    const struct {
        int row;
        int entries[6];
    } rows[] = {
        {0, {123, 125, 127, 127, 129, 131}},   {63, {73, 100, 127, 127, 154, 181}},
        {127, {0, 64, 127, 128, 192, 255}},    {191, {0, 0, 126, 128, 255, 255}},
        {254, {0, 0, 112, 142, 255, 255}},
    };
    for (const auto& r : rows)
        for (int k = 0; k < 6; ++k) {
            SCOPED_TRACE(std::to_string(r.row) + "," + std::to_string(values[k]));
            // The table is one flat array of 256 entries per row, so the row is multiplied by 256
            // and the pixel value added.
            EXPECT_EQ(ContrastTable[r.row * 256 + values[k]], r.entries[k]);
        }
    // Every curve rises monotonically.
    for (int row = 0; row < 256; ++row)
        for (int v = 1; v < 256; ++v)
            ASSERT_LE(ContrastTable[row * 256 + v - 1], ContrastTable[row * 256 + v]) << row << "," << v;
}

// Needs the fixture because DivideBy255Table is filled there. The table covers products from -255
// * 255 to 255 * 255, so its index is shifted by 65025 and the lowest product sits at index 0.
TEST_F(LayerBlend, ByteArithmetic)
{
    // The inline division gives the shared table's byte over its whole range.
    for (int v = -65025; v <= 65025; ++v)
        ASSERT_EQ(static_cast<unsigned char>(KSN_Div255(v)), DivideBy255Table[65025 + v]) << v;

    // Undoing premultiplication holds a colour above its alpha at 255 instead
    // of keeping the low byte of the quotient (510 would wrap to 254).
    EXPECT_EQ(KSN_UnpremultiplyByte(200, 100), 255);
    // The largest quotient there can be, 255 * 255 / 1 = 65025, is held at 255 too.
    EXPECT_EQ(KSN_UnpremultiplyByte(255, 1), 255);
    EXPECT_EQ(KSN_UnpremultiplyByte(50, 100), 127);
    // 99 * 255 / 127 = 198.8 is cut to 198, not rounded up.
    EXPECT_EQ(KSN_UnpremultiplyByte(99, 127), 198);
    // Alpha 0 has no quotient to form, so the result is defined as 0.
    EXPECT_EQ(KSN_UnpremultiplyByte(10, 0), 0);
}

} // namespace
