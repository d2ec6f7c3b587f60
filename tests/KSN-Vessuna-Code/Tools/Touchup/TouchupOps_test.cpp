// The touch-up operations that go through hue, lightness and saturation,
// run through the real scan on small guarded maps with a real brush, a real
// coverage buffer and the start-up tables, the saturation ramp built at the
// initial cut-off as a stroke's press builds it. Exact cases run with
// "Anti-Alias" off, a constant overlay and corner strength 1, so the paint
// weight is the overlay byte.
#include "KSN_ProjectEditTestSupport.h"

#include "KSN_BlendTypes.h"
#include "QORLookupTables.h"
#include "QORMaterialMapSource.h"
#include "QORString.h"
#include "KSN_Layer.h"
#include "KSN_Project.h"
#include "TouchupDispatch.h"
#include "TouchupHls.h"
#include "TouchupRasterTestSupport.h"
#include "Touchup_Internal.h"

#include <array>
#include <random>
#include <vector>

namespace {

using namespace ksn_edit_test;
using namespace touchup_raster_test;

using TRgb = std::array<int, 3>;

// Fixture for the cases that paint. The saturation ramp, the lightness table and
// EraseMaskBeforeUse live outside the fixture and outlast a test, so SetUp puts them into a known
// state and TearDown rebuilds the one a test here changes. The usual test then fills a TRaster,
// calls one member through it, and compares map bytes, the answer, the mask and the guards.
class TouchupOpsTest : public ProjectEditFixture {
protected:
    TKSN_ColorBrush* Brush = nullptr;
    void SetUp() override
    {
        // The base runs first because the lines below already write to Project.
        ProjectEditFixture::SetUp();
        QORMath_InitializeLookupTables();
        Create_Adjust_Saturation_Before_Lightness_To_Target_Table();   // as start-up does
        Create_Saturation_Up_Table(0.1f);                               // as the press does
        // While this flag is set, another blend type resolves to the erase member: the last test
        // gets RasterizeTriangle_Erase for type 8. It must be off for the dispatch tests to reach
        // the member that belongs to the type.
        EraseMaskBeforeUse = false;
        Project->AntiAliasPaint = false;
        // A new brush per test means that a test may change its strength or blend type without
        // restoring it. The tests do not delete it; it goes into Tools, as does the second brush
        // of the last test.
        Brush = new TKSN_ColorBrush;
        Brush->SetStrength(1.0f);
        Tools.push_back(Brush);
    }
    void TearDown() override
    {
        // SaturationRampFollowsTheCutOff leaves the ramp at cut-off 0, where even grey becomes
        // fully saturated. Rebuilding it here keeps that from reaching tests that do not build the
        // ramp themselves.
        Create_Saturation_Up_Table(0.1f);
        ProjectEditFixture::TearDown();
    }
};

// Every texel of both copies (source = map) holds `rgb`; the fourth byte, if
// any, holds 77.
void Fill(TRaster& r, const TRgb& rgb)
{
    // Walks the texels as one run, so it relies on rows without padding (Stride equal to W).
    // SetTexel goes through Stride instead.
    for (int i = 0; i < r.W * r.H; ++i)
        for (int k = 0; k < r.Bpp; ++k) {
            const auto v = static_cast<unsigned char>(k < 3 ? rgb[size_t(k)] : 77);
            r.Map[size_t(i * r.Bpp + k)] = v;
            r.Source[size_t(i * r.Bpp + k)] = v;
        }
}

// Writes the map and the source copy together. The operations compute from the copy and write to
// the map, so setting only one of them would make an untouched texel look painted, or the reverse.
// A fourth byte is left as it was.
void SetTexel(TRaster& r, int x, int y, const TRgb& rgb)
{
    for (int k = 0; k < 3; ++k) {
        const size_t i = (size_t(y) * size_t(r.Stride) + size_t(x)) * size_t(r.Bpp) + size_t(k);
        r.Map[i] = r.Source[i] = static_cast<unsigned char>(rgb[size_t(k)]);
    }
}

// Reads the colour back as ints, so it compares directly with a TRgb and a failure prints numbers
// rather than characters. The fourth byte is dropped; tests that care about it read Texel
// themselves.
TRgb At(TRaster& r, int x, int y)
{
    const unsigned char* p = r.Texel(x, y);
    return {p[0], p[1], p[2]};
}

// One row of the colour table: an operation, a uniform source colour, the paint and the weight,
// and the colour the whole map must have afterwards. Because the map is uniform and the overlay
// constant, any covered texel can stand for the rest.
struct TColourCase {
    const char* Why;
    TMember Member;
    TRgb Source;
    std::array<float, 3> Paint;   // corner colour (ignored when a brush image is given)
    // The loop tests only the sign. Rows with an image hold 1 here as a flag, and the pixels come
    // from BrushRgb, so changing this number to another non-negative one changes nothing.
    int BrushGrey;                // -1: no brush image; else a uniform image of this RGB triple's mean...
    TRgb BrushRgb;                // ...namely this triple (alpha 0: the alpha never scales these operations)
    int Pw;
    float Strength;
    TRgb Expected;
};

// Filler for BrushRgb in rows without an image, where it is not read. A black image is a different
// case and is written out as {0, 0, 0} with the flag set.
constexpr TRgb kNone{0, 0, 0};

// The operation works out a target colour from the source copy, and the weight then moves each
// channel toward it by (target - source) * pw / 255, cut toward zero. Example: "sat up" turns 200,
// 100, 100 into 255, 45, 45; at pw 128 the step is 55 * 128 / 255 = 27, which gives 227, 73, 73.
TEST_F(TouchupOpsTest, ColourModelOperationsTurnTheCopyAndBlendByTheWeight)
{
    using B = TKSN_TouchupBrush;
    // Hue is a byte that wraps at 256, and a full step is 85. Red (0) down one step is 171, one
    // past blue at 170, hence the trace of red in 6, 0, 254. Half strength turns red by 42, just
    // short of yellow, hence 254, 251, 0. Lightness is the halved sum of the largest and smallest
    // channel, so pure red has 127 and comes back as 254 at most.
    const TColourCase cases[] = {
        // Saturation up and down.
        {"sat up", &B::RasterizeTriangle_SaturationUp, {200, 100, 100}, {0, 0, 0}, -1, kNone, 255, 1, {255, 45, 45}},
        {"sat up pw 128", &B::RasterizeTriangle_SaturationUp, {200, 100, 100}, {0, 0, 0}, -1, kNone, 128, 1, {227, 73, 73}},
        {"sat up bluish", &B::RasterizeTriangle_SaturationUp, {100, 120, 140}, {0, 0, 0}, -1, kNone, 255, 1, {0, 124, 240}},
        {"sat up below the ramp end", &B::RasterizeTriangle_SaturationUp, {130, 125, 125}, {0, 0, 0}, -1, kNone, 255, 1, {149, 105, 105}},
        {"sat up keeps grey", &B::RasterizeTriangle_SaturationUp, {128, 128, 128}, {0, 0, 0}, -1, kNone, 255, 1, {128, 128, 128}},
        {"sat up pure red", &B::RasterizeTriangle_SaturationUp, {255, 0, 0}, {0, 0, 0}, -1, kNone, 255, 1, {254, 0, 0}},
        {"sat up lightness 0", &B::RasterizeTriangle_SaturationUp, {1, 0, 0}, {0, 0, 0}, -1, kNone, 255, 1, {0, 0, 0}},
        {"sat up brush grey 128", &B::RasterizeTriangle_SaturationUp, {200, 100, 100}, {0, 0, 0}, 1, {128, 128, 128}, 255, 1, {253, 47, 47}},
        {"sat up black brush", &B::RasterizeTriangle_SaturationUp, {255, 0, 0}, {0, 0, 0}, 1, {0, 0, 0}, 255, 1, {254, 0, 0}},
        {"sat down", &B::RasterizeTriangle_SaturationDown, {200, 100, 100}, {0, 0, 0}, -1, kNone, 255, 1, {150, 150, 150}},
        {"sat down bluish", &B::RasterizeTriangle_SaturationDown, {100, 120, 140}, {0, 0, 0}, -1, kNone, 255, 1, {120, 120, 120}},
        {"sat down pure red", &B::RasterizeTriangle_SaturationDown, {255, 0, 0}, {0, 0, 0}, -1, kNone, 255, 1, {127, 127, 127}},
        {"sat down brush grey 100", &B::RasterizeTriangle_SaturationDown, {200, 100, 100}, {0, 0, 0}, 1, {100, 100, 100}, 255, 1, {159, 141, 141}},
        {"sat down white stays", &B::RasterizeTriangle_SaturationDown, {255, 255, 255}, {0, 0, 0}, -1, kNone, 255, 1, {255, 255, 255}},
        // Hue up and down.
        {"hue up red", &B::RasterizeTriangle_HueUp, {255, 0, 0}, {0, 0, 0}, -1, kNone, 255, 1, {0, 254, 0}},
        {"hue up orange", &B::RasterizeTriangle_HueUp, {200, 100, 50}, {0, 0, 0}, -1, kNone, 255, 1, {50, 200, 99}},
        {"hue up strength 0.5", &B::RasterizeTriangle_HueUp, {255, 0, 0}, {0, 0, 0}, -1, kNone, 255, 0.5f, {254, 251, 0}},
        {"hue up strength 0", &B::RasterizeTriangle_HueUp, {255, 0, 0}, {0, 0, 0}, -1, kNone, 255, 0.0f, {254, 0, 0}},
        {"hue up wraps from magenta", &B::RasterizeTriangle_HueUp, {255, 0, 255}, {0, 0, 0}, -1, kNone, 255, 1, {254, 245, 0}},
        {"hue up pw 128", &B::RasterizeTriangle_HueUp, {255, 0, 0}, {0, 0, 0}, -1, kNone, 128, 1, {127, 127, 0}},
        {"hue up keeps grey", &B::RasterizeTriangle_HueUp, {128, 128, 128}, {0, 0, 0}, -1, kNone, 255, 1, {128, 128, 128}},
        {"hue up white brush as none", &B::RasterizeTriangle_HueUp, {255, 0, 0}, {0, 0, 0}, 1, {255, 255, 255}, 255, 1, {0, 254, 0}},
        {"hue down green", &B::RasterizeTriangle_HueDown, {0, 255, 0}, {0, 0, 0}, -1, kNone, 255, 1, {254, 0, 0}},
        {"hue down wraps to 171", &B::RasterizeTriangle_HueDown, {255, 0, 0}, {0, 0, 0}, -1, kNone, 255, 1, {6, 0, 254}},
        {"hue down ignores the strength", &B::RasterizeTriangle_HueDown, {255, 0, 0}, {0, 0, 0}, -1, kNone, 255, 0.1f, {6, 0, 254}},
        {"hue down brush 128", &B::RasterizeTriangle_HueDown, {255, 0, 0}, {0, 0, 0}, 1, {128, 128, 128}, 255, 1, {254, 0, 245}},
        {"hue down keeps black", &B::RasterizeTriangle_HueDown, {0, 0, 0}, {0, 0, 0}, -1, kNone, 255, 1, {0, 0, 0}},
        // Colourise.
        {"colourise red", &B::RasterizeTriangle_Colorize, {100, 150, 200}, {1, 0, 0}, -1, kNone, 255, 1, {255, 45, 45}},
        {"colourise blue", &B::RasterizeTriangle_Colorize, {100, 150, 200}, {0, 0, 1}, -1, kNone, 255, 1, {45, 45, 255}},
        {"colourise grey texel red", &B::RasterizeTriangle_Colorize, {128, 128, 128}, {1, 0, 0}, -1, kNone, 255, 1, {255, 1, 1}},
        {"colourise grey paint", &B::RasterizeTriangle_Colorize, {100, 150, 200}, {0.5f, 0.5f, 0.5f}, -1, kNone, 255, 1, {150, 150, 150}},
        {"colourise lowers the saturation", &B::RasterizeTriangle_Colorize, {255, 0, 0}, {0, 0, 0}, 1, {153, 102, 102}, 255, 1, {152, 102, 102}},
        {"colourise white target", &B::RasterizeTriangle_Colorize, {100, 150, 200}, {1, 1, 1}, -1, kNone, 255, 1, {200, 100, 100}},
        {"colourise black target", &B::RasterizeTriangle_Colorize, {100, 150, 200}, {0, 0, 0}, -1, kNone, 255, 1, {200, 100, 100}},
        {"colourise dark target", &B::RasterizeTriangle_Colorize, {100, 150, 200}, {0, 0, 0}, 1, {5, 0, 0}, 255, 1, {202, 98, 98}},
        {"colourise keeps white", &B::RasterizeTriangle_Colorize, {255, 255, 255}, {1, 0, 0}, -1, kNone, 255, 1, {255, 255, 255}},
        // To target.
        {"hue to blue", &B::RasterizeTriangle_HueToTarget, {200, 100, 50}, {0, 0, 1}, -1, kNone, 255, 1, {50, 50, 200}},
        {"hue to blue pw 128", &B::RasterizeTriangle_HueToTarget, {200, 100, 50}, {0, 0, 1}, -1, kNone, 128, 1, {125, 75, 125}},
        {"hue to grey is red", &B::RasterizeTriangle_HueToTarget, {200, 100, 50}, {0.5f, 0.5f, 0.5f}, -1, kNone, 255, 1, {200, 50, 50}},
        {"hue to green from red", &B::RasterizeTriangle_HueToTarget, {255, 0, 0}, {0, 1, 0}, -1, kNone, 255, 1, {0, 254, 0}},
        {"hue to keeps grey", &B::RasterizeTriangle_HueToTarget, {128, 128, 128}, {0, 0, 1}, -1, kNone, 255, 1, {128, 128, 128}},
        {"sat to grey", &B::RasterizeTriangle_SaturationToTarget, {200, 100, 50}, {0.5f, 0.5f, 0.5f}, -1, kNone, 255, 1, {125, 125, 125}},
        {"sat to grey pw 128", &B::RasterizeTriangle_SaturationToTarget, {200, 100, 50}, {0.5f, 0.5f, 0.5f}, -1, kNone, 128, 1, {163, 112, 87}},
        {"sat to blue", &B::RasterizeTriangle_SaturationToTarget, {200, 100, 50}, {0, 0, 1}, -1, kNone, 255, 1, {250, 82, 0}},
        {"sat to red near grey", &B::RasterizeTriangle_SaturationToTarget, {130, 128, 128}, {1, 0, 0}, -1, kNone, 255, 1, {134, 124, 124}},
        {"sat to red keeps grey", &B::RasterizeTriangle_SaturationToTarget, {128, 128, 128}, {1, 0, 0}, -1, kNone, 255, 1, {128, 128, 128}},
        {"light to white", &B::RasterizeTriangle_LightnessToTarget, {200, 100, 50}, {1, 1, 1}, -1, kNone, 255, 1, {255, 255, 255}},
        {"light to white pw 128", &B::RasterizeTriangle_LightnessToTarget, {200, 100, 50}, {1, 1, 1}, -1, kNone, 128, 1, {227, 177, 152}},
        {"light to black", &B::RasterizeTriangle_LightnessToTarget, {200, 100, 50}, {0, 0, 0}, -1, kNone, 255, 1, {0, 0, 0}},
        {"light to black pw 128", &B::RasterizeTriangle_LightnessToTarget, {200, 100, 50}, {0, 0, 0}, -1, kNone, 128, 1, {100, 50, 25}},
        {"light to grey 128 of a dark texel", &B::RasterizeTriangle_LightnessToTarget, {10, 0, 0}, {0, 0, 0}, 1, {128, 128, 128}, 255, 1, {140, 116, 116}},
        {"light takes only the lightness", &B::RasterizeTriangle_LightnessToTarget, {128, 128, 128}, {0, 0, 0}, 1, {10, 200, 30}, 255, 1, {105, 105, 105}},
    };
    for (const TColourCase& c : cases) {
        SCOPED_TRACE(c.Why);
        // The same bytes are expected for three and four bytes per texel, so a row fails if the
        // operation steps by the wrong texel size.
        for (int bpp : {3, 4}) {
            TRaster r;
            r.Setup(16, 16, 0, c.Pw, bpp);
            Fill(r, c.Source);
            r.SetMask(9);   // never read nor written by these operations
            r.SetColor(c.Paint[0], c.Paint[1], c.Paint[2]);
            // Without SetBrush the raster has no image and the corner colour is the paint; with it
            // the corner colour of the row is ignored.
            if (c.BrushGrey >= 0)
                r.SetBrush(4, 4, {static_cast<unsigned char>(c.BrushRgb[0]), static_cast<unsigned char>(c.BrushRgb[1]),
                                  static_cast<unsigned char>(c.BrushRgb[2]), 0});
            // Set for each row, since the brush is shared by the whole table and a row with
            // strength 0 or 0.1 would otherwise affect the rows after it.
            Brush->SetStrength(c.Strength);
            EXPECT_TRUE(r.Call(Brush, c.Member));
            EXPECT_EQ(At(r, 5, 5), c.Expected);
            // The last texel of the first row, to show that the scan reaches the map's edge; the
            // guards below show that it does not run past it.
            EXPECT_EQ(At(r, 15, 0), c.Expected);
            if (bpp == 4) {
                // 77 is the byte Fill put there. It must survive, because the fourth byte is not
                // part of the colour.
                EXPECT_EQ(r.Texel(5, 5)[3], 77);
            }
            EXPECT_EQ(r.LiveMask[5 * 16 + 5], 9);
            EXPECT_TRUE(r.GuardsIntact());
        }
    }
}

// The colour operations' conversions divide by multiplying (one texel) and
// in single precision (eight in lanes): both must give RGBToHLS's bytes for
// every colour.
TEST(TouchupHls, FastConversionsGiveTheBytesOfRgbToHlsForEveryColour)
{
    // Mismatches are counted in full but only the first five of each kind are reported, since a
    // wrong rounding could otherwise print millions of lines. The final checks on the counts still
    // fail the test.
    int mismatches = 0, laneMismatches = 0;
    touchup_hls::V8i r, g, b, h, l, s;
    for (int c = 0; c < (1 << 24); ++c) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 8),
                                      static_cast<unsigned char>(c)};
        unsigned char hls[3];
        RGBToHLS(hls, rgb);
        const touchup_hls::THls fast = touchup_hls::ToHls(rgb);
        if (fast.H != hls[0] || fast.L != hls[1] || fast.S != hls[2]) {
            if (++mismatches <= 5) ADD_FAILURE() << "rgb " << c;
        }
        // The low three bits choose the lane, so eight consecutive colours fill the vectors before
        // they are converted. 2^24 is a multiple of 8, so no partly filled group is left at the
        // end.
        const int lane = c & 7;
        r[lane] = rgb[0], g[lane] = rgb[1], b[lane] = rgb[2];
        if (lane < 7) continue;
        touchup_hls::ToHlsLanes(r, g, b, h, l, s);
        for (int k = 0; k < 8; ++k) {
            // The input is read back from the lanes rather than from c, which by now is the last
            // colour of the group. Lane k holds colour c - 7 + k, the number used in the message.
            const unsigned char in[3] = {static_cast<unsigned char>(r[k]), static_cast<unsigned char>(g[k]),
                                         static_cast<unsigned char>(b[k])};
            RGBToHLS(hls, in);
            if (h[k] != hls[0] || l[k] != hls[1] || s[k] != hls[2]) {
                if (++laneMismatches <= 5) ADD_FAILURE() << "lanes, rgb " << c - 7 + k;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(laneMismatches, 0);
}

// The ramp decides how much of a saturation change a texel takes according to its own saturation.
// At 0.1, grey takes none and stays grey; at 0 there is no protected range. The same inputs
// therefore give other results here than in the colour table.
TEST_F(TouchupOpsTest, SaturationRampFollowsTheCutOff)
{
    // Cut-off 0: every entry 255, and grey turns toward red (hue 0).
    Create_Saturation_Up_Table(0.0f);
    for (TMember member : {&TKSN_TouchupBrush::RasterizeTriangle_SaturationUp,
                           &TKSN_TouchupBrush::RasterizeTriangle_SaturationToTarget}) {
        TRaster r;
        r.Setup(16, 16, 128, 255);
        r.SetColor(1, 0, 0);
        EXPECT_TRUE(r.Call(Brush, member));
        // Grey 128 has no hue of its own and counts as hue 0, red. Lightness 128 at saturation 255
        // gives 255 for red and 2 * 128 - 255 = 1 for the other two.
        EXPECT_EQ(At(r, 3, 3), (TRgb{255, 1, 1}));
        EXPECT_TRUE(r.GuardsIntact());
    }
    // A white target moves the saturation all the way at cut-off 0.
    TRaster w;
    w.Setup(16, 16, 0, 255);
    Fill(w, {100, 150, 200});
    w.SetColor(1, 1, 1);
    EXPECT_TRUE(w.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Colorize));
    // With the ramp at 0.1 the same texel and target give 200, 100, 100: the hue turns to red but
    // the saturation stays. At cut-off 0 the saturation follows white down to 0, which leaves grey
    // at lightness 150.
    EXPECT_EQ(At(w, 3, 3), (TRgb{150, 150, 150}));
}

// The answer tells whether any texel had a weight that counts, not whether a byte changed. Weight
// 0 must answer false and leave the map alone; weight 1 answers true although a difference below
// 255 times 1 / 255 is cut to 0.
TEST_F(TouchupOpsTest, ZeroWeightWritesNothingAndAnswersFalse)
{
    for (TMember member :
         {&TKSN_TouchupBrush::RasterizeTriangle_SaturationUp, &TKSN_TouchupBrush::RasterizeTriangle_SaturationDown,
          &TKSN_TouchupBrush::RasterizeTriangle_HueUp, &TKSN_TouchupBrush::RasterizeTriangle_HueDown,
          &TKSN_TouchupBrush::RasterizeTriangle_Colorize, &TKSN_TouchupBrush::RasterizeTriangle_HueToTarget,
          &TKSN_TouchupBrush::RasterizeTriangle_SaturationToTarget,
          &TKSN_TouchupBrush::RasterizeTriangle_LightnessToTarget}) {
        TRaster r;
        r.Setup(16, 16, 0, 0);
        Fill(r, {200, 100, 50});
        r.SetColor(0, 0, 1);
        // Map and copy now differ in this byte (7 against 200). An operation that blended at
        // weight 0 from the copy would write 200 back and so undo what earlier paint had left in
        // the map.
        r.Map[0] = 7;   // a live byte unlike the copy stays as it is
        const auto before = r.Map.Bytes;
        EXPECT_FALSE(r.Call(Brush, member));
        EXPECT_EQ(r.Map.Bytes, before);
        EXPECT_EQ(r.CoverageAt(4, 4), 255) << "the coverage byte is still stored";

        // Weight 1 moves nothing visible but counts.
        TRaster one;
        one.Setup(16, 16, 0, 1);
        Fill(one, {200, 100, 50});
        one.SetColor(0, 0, 1);
        EXPECT_TRUE(one.Call(Brush, member));
        EXPECT_TRUE(r.GuardsIntact() && one.GuardsIntact());
    }
}

// Paints two identical rasters, one through the dispatch with BlendType set and one by naming the
// member, and compares the bytes. The pairwise check at the end gives this its force: if two
// members painted the same bytes, a dispatch that swapped them would pass unnoticed.
TEST_F(TouchupOpsTest, DispatchReachesTheMembers)
{
    const std::pair<int, TMember> types[] = {
        {7, &TKSN_TouchupBrush::RasterizeTriangle_Colorize},
        {10, &TKSN_TouchupBrush::RasterizeTriangle_SaturationUp},
        {11, &TKSN_TouchupBrush::RasterizeTriangle_HueUp},
        {12, &TKSN_TouchupBrush::RasterizeTriangle_SaturationToTarget},
        {13, &TKSN_TouchupBrush::RasterizeTriangle_HueToTarget},
        {16, &TKSN_TouchupBrush::RasterizeTriangle_SaturationDown},
        {17, &TKSN_TouchupBrush::RasterizeTriangle_HueDown},
        {20, &TKSN_TouchupBrush::RasterizeTriangle_LightnessToTarget},
        {2, &TKSN_TouchupBrush::RasterizeTriangle_Blur},
        {3, &TKSN_TouchupBrush::RasterizeTriangle_Smudge},
        {4, &TKSN_TouchupBrush::RasterizeTriangle_PixelBlur},
        {29, &TKSN_TouchupBrush::RasterizeTriangle_Despeckle},
    };
    std::vector<std::vector<unsigned char>> results;
    for (const auto& [type, member] : types) {
        SCOPED_TRACE(type);
        TRaster viaDispatch, direct;
        for (TRaster* t : {&viaDispatch, &direct}) {
            t->Setup(16, 16, 0, 200);
            Fill(*t, {200, 100, 50});
            t->SetColor(0.2f, 0.9f, 0.4f);
            t->SetBrush(4, 4, {10, 250, 90, 200});
            // On a uniform map a window's mean equals its centre, so Pixel Blur would change
            // nothing and Despeckle would answer false. One different texel gives both something
            // to do.
            SetTexel(*t, 4, 4, {0, 255, 0});   // a speck for the window filters
        }
        Brush->BlendType = type;
        EXPECT_TRUE(viaDispatch.Dispatch(Brush));
        EXPECT_TRUE(direct.Call(Brush, member));
        EXPECT_EQ(viaDispatch.Map.Bytes, direct.Map.Bytes);
        results.push_back(direct.Map.Bytes);
    }
    // Each type paints bytes of its own.
    for (size_t i = 0; i < results.size(); ++i)
        for (size_t j = i + 1; j < results.size(); ++j) EXPECT_NE(results[i], results[j]) << i << " " << j;
}

// [SECTION] Blur, Smudge, Pixel Blur and Despeckle

TEST_F(TouchupOpsTest, BlurCurveIsTheSquareRoot)
{
    const std::pair<int, int> rows[] = {{0, 0}, {1, 15}, {4, 31}, {16, 63}, {64, 127}, {128, 180}, {192, 221}, {254, 254}, {255, 255}};
    for (const auto& [a, k] : rows) EXPECT_EQ(BlurAlphaScalingMap[size_t(a)], k) << a;
}

// Blur takes its amount from image alpha A times the weight, through the square-root table, and
// only raises the live mask toward A. Smudge carries the colour by the weight and, where there is
// a live mask, lets the mask follow A in both directions. Example: A 1 at pw 255 gives 255 / 255 =
// 1 and k 15, while A 254 at pw 1 gives 254 / 255 = 0 and nothing counts.
TEST_F(TouchupOpsTest, BlurAndSmudgeCarryTheImageBack)
{
    struct Case {
        const char* Why;
        bool Smudge;
        int Alpha, Pw, Mask;   // Mask -1: no live mask
        // The expected answer. It can be true without a change of colour: in the smudge row with
        // mask 200 and A 0 only the mask moves.
        bool Counts;
        int Red, MaskAfter;    // source red 0, image red 255
    };
    const Case cases[] = {
        {"blur full", false, 255, 255, -1, true, 255, -1},
        {"blur background keeps the copy", false, 0, 255, -1, false, 0, -1},
        {"blur A x pw 255 gives k 15", false, 1, 255, -1, true, 15, -1},
        {"blur A x pw 254 gives k 0", false, 254, 1, -1, false, 0, -1},
        {"blur raises the mask to A", false, 255, 255, 0, true, 255, 255},
        {"blur keeps mask 200 over A 0", false, 0, 255, 200, false, 0, 200},
        {"smudge lowers mask 200 over A 0", true, 0, 255, 200, true, 0, 0},
        {"smudge mask 0 A 255", true, 255, 255, 0, true, 255, 255},
        {"smudge without mask ignores A", true, 0, 128, -1, true, 128, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        TRaster r;
        r.Setup(16, 16, 0, c.Pw, 4);
        if (c.Mask >= 0) r.SetMask(static_cast<unsigned char>(c.Mask));
        r.SetBrush(4, 4, {255, 40, 0, static_cast<unsigned char>(c.Alpha)});
        const TMember member = c.Smudge ? &TKSN_TouchupBrush::RasterizeTriangle_Smudge : &TKSN_TouchupBrush::RasterizeTriangle_Blur;
        EXPECT_EQ(r.Call(Brush, member), c.Counts);
        EXPECT_EQ(r.Texel(6, 6)[0], c.Red);
        // The image's alpha steers the blend but must not be written into the map's fourth byte,
        // which Setup left at 0.
        EXPECT_EQ(r.Texel(6, 6)[3], 0);
        if (c.MaskAfter >= 0) {
            EXPECT_EQ(r.LiveMask[6 * 16 + 6], c.MaskAfter);
        }
        EXPECT_TRUE(r.GuardsIntact());
    }
    // No image: false and no change, even with no coverage data.
    for (TMember member : {&TKSN_TouchupBrush::RasterizeTriangle_Blur, &TKSN_TouchupBrush::RasterizeTriangle_Smudge}) {
        TRaster r;
        r.Setup(16, 16, 30, 255);
        r.NullCoverage = true;
        const auto before = r.Map.Bytes;
        EXPECT_FALSE(r.Call(Brush, member));
        EXPECT_EQ(r.Map.Bytes, before);
    }
}

// The texel moves toward the mean of the texels in its 3 x 3 window that count, the centre
// included. At the map's corner only four positions exist, so red is (0 + 40 + 80 + 1) / 4 = 30,
// divided by 4 and not by 9. A null overdraw map must act like one that is 255 throughout.
TEST_F(TouchupOpsTest, PixelBlurAveragesTheCoveredWindow)
{
    for (bool nullOverdraw : {false, true}) {
        SCOPED_TRACE(nullOverdraw);
        TRaster r;
        r.Setup(16, 16, 100, 255);
        if (!nullOverdraw) r.SetOverdraw(255);
        SetTexel(r, 0, 0, {0, 0, 0});
        SetTexel(r, 1, 0, {40, 0, 8});
        SetTexel(r, 0, 1, {80, 0, 0});
        SetTexel(r, 1, 1, {1, 0, 0});
        EXPECT_TRUE(r.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_PixelBlur));
        EXPECT_EQ(At(r, 0, 0), (TRgb{30, 0, 2})) << "the corner's mean of 4";
        EXPECT_EQ(At(r, 8, 8), (TRgb{100, 100, 100})) << "a uniform area keeps its value";
        EXPECT_TRUE(r.GuardsIntact());
    }

    // An island border: only overdraw-255 texels count; none in the window leaves the texel.
    TRaster r;
    r.Setup(16, 16, 200, 128);
    // 127 rather than 0, to show that partial overdraw does not count either; the test is for
    // exactly 255.
    r.SetOverdraw(127);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            r.Overdraw[size_t(y * 16 + x)] = 255;
            SetTexel(r, x, y, {20, 20, 20});
        }
    EXPECT_TRUE(r.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_PixelBlur));
    // Texel (8, 5) is not covered itself but sees column 7, so it is painted all the same: the
    // step is (20 - 200) * 128 / 255 = -90. This draws island colour outward over the border.
    EXPECT_EQ(At(r, 8, 5), (TRgb{110, 110, 110})) << "200 toward the covered 20 at pw 128";
    EXPECT_EQ(At(r, 10, 5), (TRgb{200, 200, 200})) << "no covered texel in the window";
    EXPECT_EQ(At(r, 3, 5), (TRgb{20, 20, 20}));
    EXPECT_TRUE(r.GuardsIntact());
}

// Pixel Blur and Despeckle over a noisy map with a ragged overdraw map and
// rows the coverage makes the scan skip into: every texel equals the window
// rule worked out here from the copy (covered texels of the 3 x 3 window cut
// to the map; Despeckle without the centre, moved by its deviation).
TEST_F(TouchupOpsTest, WindowOperationsFollowTheWindowRuleOverRaggedMaps)
{
    // A constant seed makes the maps the same on each run, since the standard defines the output
    // of mt19937. A failure can therefore be repeated.
    std::mt19937 random(77);
    for (bool despeckle : {false, true})
        for (bool nullOverdraw : {false, true}) {
            SCOPED_TRACE(testing::Message() << "despeckle " << despeckle << ", null overdraw " << nullOverdraw);
            TRaster r;
            // Neither side is a multiple of eight, so rows end away from such boundaries, and
            // unequal sides expose a mix-up of width and height.
            const int w = 23, h = 17;
            r.Setup(w, h, 0, 255);
            // Legs of 60 keep the slanted edge clear of the map, whose farthest texel has x + y =
            // 38. Every texel is thus inside the triangle and only the coverage can make the scan
            // pass over one.
            r.P[1][0] = r.P[2][1] = 60.0f;
            r.P[0][2] = r.P[1][2] = r.P[2][2] = 0.5f;   // coverage level 127, below the 255 of the skipped texels
            for (size_t i = 0; i < r.Source.Size; ++i) r.Map[i] = r.Source[i] = static_cast<unsigned char>(random());
            if (!nullOverdraw) {
                r.SetOverdraw(0);
                for (int i = 0; i < w * h; ++i) r.Overdraw[size_t(i)] = random() % 4 ? 255 : 0;
            }
            // Texels already covered better are skipped: the windows after them start afresh.
            unsigned char* cover = r.Coverage->GetDataUC();
            for (int i = 0; i < w * h; ++i) cover[i] = random() % 7 == 0 ? 255 : 0;
            // Recorded before the call because the scan stores its own level in the same coverage
            // buffer as it paints.
            std::vector<bool> skipped(size_t(w * h));
            for (int i = 0; i < w * h; ++i) skipped[size_t(i)] = cover[i] == 255;
            const std::vector<unsigned char> source(r.Source.Data(), r.Source.Data() + r.Source.Size);
            r.Call(Brush, despeckle ? &TKSN_TouchupBrush::RasterizeTriangle_Despeckle
                                    : &TKSN_TouchupBrush::RasterizeTriangle_PixelBlur);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const unsigned char* s = &source[size_t(y * w + x) * 3];
                    int sum[3] = {0, 0, 0}, n = 0;
                    for (int yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy)
                        for (int xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx) {
                            // Overdraw is consulted only when the raster was given a map.
                            // Despeckle leaves out the centre because it measures how far that
                            // texel stands from its neighbours.
                            if ((despeckle && xx == x && yy == y) || (!nullOverdraw && r.Overdraw[size_t(yy * w + xx)] != 255))
                                continue;
                            for (int c = 0; c < 3; ++c) sum[c] += source[size_t(yy * w + xx) * 3 + size_t(c)];
                            ++n;
                        }
                    TRgb expected = {s[0], s[1], s[2]};
                    // A texel the scan passed over, or one whose window holds nothing that counts,
                    // keeps the value it had, which here equals the copy.
                    if (!skipped[size_t(y * w + x)] && n > 0) {
                        int k = 255, dev = 0;
                        for (int c = 0; c < 3; ++c) dev = std::max(dev, std::abs(sum[c] / n - s[c]));
                        // The amount grows quickly with the deviation: for dev 64 it is 255 - 191
                        // * 191 / 255 = 255 - 143 = 112. The closing * 255 / 255 is the paint
                        // weight, which is full in this test.
                        if (despeckle) k = (255 - (255 - dev) * (255 - dev) / 255) * 255 / 255;
                        // One k, taken from the channel that deviates most, moves all three
                        // channels. Integer division cuts toward zero, so the order of operations
                        // must match the member's for the bytes to agree.
                        for (int c = 0; c < 3; ++c) expected[size_t(c)] = static_cast<unsigned char>(s[c] + (sum[c] / n - s[c]) * k / 255);
                    }
                    EXPECT_EQ(At(r, x, y), expected) << x << "," << y;
                }
            EXPECT_TRUE(r.GuardsIntact());
        }
}

// A single red texel on black has a neighbour mean of 0, so its deviation is its own value.
// Example: dev 64 at full weight has k 112 and drops by 64 * 112 / 255 = 28 to 36; at pw 128 k is
// 112 * 128 / 255 = 56.
TEST_F(TouchupOpsTest, DespeckleMovesBySomeDeviation)
{
    struct Row {
        int Dev, K255, K128;
    };
    const Row rows[] = {{0, 0, 0},      {1, 2, 1},      {4, 8, 4},       {8, 16, 8},      {16, 31, 15},  {32, 60, 30},
                        {64, 112, 56}, {96, 156, 78}, {128, 192, 96}, {192, 240, 120}, {255, 255, 128}};
    for (const Row& row : rows)
        for (int pw : {255, 128}) {
            SCOPED_TRACE(testing::Message() << "dev " << row.Dev << " pw " << pw);
            TRaster r;
            r.Setup(16, 16, 0, pw);
            r.SetOverdraw(255);
            SetTexel(r, 5, 5, {row.Dev, 0, 0});
            const int k = pw == 255 ? row.K255 : row.K128;
            // The answer depends on k and not on a visible change. Dev 1 has k 2, and 1 * 2 / 255
            // moves nothing, yet the texel counts.
            EXPECT_EQ(r.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Despeckle), row.Dev != 0);
            EXPECT_EQ(r.Texel(5, 5)[0], row.Dev - row.Dev * k / 255);
            EXPECT_TRUE(r.GuardsIntact());
        }

    // A lone covered texel: nothing to compare with, kept, but counted.
    TRaster lone;
    lone.Setup(16, 16, 90, 255);
    lone.SetOverdraw(0);
    lone.Overdraw[5 * 16 + 5] = 255;
    SetTexel(lone, 5, 5, {255, 255, 255});
    EXPECT_TRUE(lone.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Despeckle));
    EXPECT_EQ(At(lone, 5, 5), (TRgb{255, 255, 255}));
    // k = 255 - 90 * 90 / 255 = 224, and 165 * 224 / 255 = 144, so 90 becomes 234.
    EXPECT_EQ(At(lone, 4, 5), (TRgb{234, 234, 234})) << "dev 165 toward the one covered neighbour";
    EXPECT_EQ(At(lone, 9, 9), (TRgb{90, 90, 90})) << "no covered neighbour";

    // A uniform area: k 0 everywhere, so nothing counts.
    TRaster flat;
    flat.Setup(16, 16, 90, 255);
    EXPECT_FALSE(flat.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Despeckle));
}

// [SECTION] Edge enhance, emboss and noise

// A w x h brush image of one colour (alpha 255), and the triangle's brush
// coordinates set so that texel (x, y) centres on brush pixel (x, y).
void FlatPicture(TRaster& r, int w, int h, int grey)
{
    const auto g = static_cast<unsigned char>(grey);
    r.SetBrush(w, h, {g, g, g, 255});
    for (int k = 0; k < 3; ++k) r.B[k][0] = r.P[k][0] / float(w), r.B[k][1] = r.P[k][1] / float(h);
}

// Sets a pixel's three colour channels and leaves the alpha that FlatPicture gave it. x and y must
// lie inside the image, as there is no range check.
void SetPicture(TRaster& r, int x, int y, int grey)
{
    for (int k = 0; k < 3; ++k) r.Brush[size_t((y * r.BrushW + x) * 4 + k)] = static_cast<unsigned char>(grey);
}

// For tests that change EdgeEnhanceThickness, which is global. It is put back to 0.01, the 3 x 3
// square that the relief and filter tests count on, before the base clears up.
class TouchupReliefTest : public TouchupOpsTest {
protected:
    void TearDown() override
    {
        EdgeEnhanceThickness = 0.01f;
        TouchupOpsTest::TearDown();
    }
};

// Both operations compare the centre pixel with the mean of its square, centre included, as sums
// of three channels. Edge enhance adds centre - mean to the source; Emboss replaces the source
// with 127 - (mean - centre), scaled by strength. Example: centre 70 among 80s gives mean 710 * 3
// / 9 = 236.7 against 210, so 100 falls by 26.7 to 73.
TEST_F(TouchupReliefTest, EdgeEnhanceAndEmbossFollowTheSquareAroundTheCentre)
{
    using B = TKSN_TouchupBrush;
    // Neighbours of texel (5, 5)'s pixel, as brightness / 3 per channel; the
    // centre is set on its own. Mean and centre are sums of three channels.
    struct Case {
        const char* Why;
        TMember Member;
        float Strength;
        int Source, Pw, Centre;
        std::array<int, 8> Neighbours;
        int Expected;
    };
    const std::array<int, 8> flat80{80, 80, 80, 80, 80, 80, 80, 80};
    const Case cases[] = {
        {"edge: centre 600, mean 300", &B::RasterizeTriangle_EdgeEnhance, 1, 100, 255, 200, {85, 85, 85, 85, 90, 90, 90, 90}, 255},
        {"edge: strength 0 keeps", &B::RasterizeTriangle_EdgeEnhance, 0, 100, 255, 200, {85, 85, 85, 85, 90, 90, 90, 90}, 100},
        {"edge: flat keeps", &B::RasterizeTriangle_EdgeEnhance, 1, 100, 255, 80, flat80, 100},
        {"edge: a darker centre darkens by three channels' difference", &B::RasterizeTriangle_EdgeEnhance, 1, 100, 255, 70, flat80, 73},
        {"edge: a brighter centre lightens, pw 128", &B::RasterizeTriangle_EdgeEnhance, 1, 100, 128, 90, flat80, 113},
        {"emboss: mean - centre -3", &B::RasterizeTriangle_Emboss, 1, 50, 255, 100, {100, 100, 100, 100, 100, 100, 100, 91}, 130},
        {"emboss: mean - centre 200", &B::RasterizeTriangle_Emboss, 1, 50, 255, 0, {75, 75, 75, 75, 75, 75, 75, 75}, 0},
        {"emboss: mean - centre -200", &B::RasterizeTriangle_Emboss, 1, 50, 255, 255, {180, 180, 180, 180, 180, 180, 180, 180}, 255},
        {"emboss: K 128, mean - centre 1", &B::RasterizeTriangle_Emboss, 128.5f / 255.0f, 50, 255, 0, {3, 0, 0, 0, 0, 0, 0, 0}, 127},
        {"emboss: flat is 127", &B::RasterizeTriangle_Emboss, 1, 50, 255, 80, flat80, 127},
        {"emboss: 200 toward 127 at pw 128", &B::RasterizeTriangle_Emboss, 1, 200, 128, 80, flat80, 164},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        TRaster r;
        r.Setup(16, 16, static_cast<unsigned char>(c.Source), c.Pw, 4);
        r.SetMask(9);
        FlatPicture(r, 16, 16, 0);
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) SetPicture(r, 5 + dx, 5 + dy, dx || dy ? c.Neighbours[size_t(n++)] : c.Centre);
        Brush->SetStrength(c.Strength);
        EXPECT_TRUE(r.Call(Brush, c.Member));
        EXPECT_EQ(At(r, 5, 5), (TRgb{c.Expected, c.Expected, c.Expected}));
        // Setup fills all four bytes with the source value, which is why the untouched fourth byte
        // is compared with c.Source.
        EXPECT_EQ(r.Texel(5, 5)[3], c.Source) << "the fourth byte is not a colour";
        EXPECT_EQ(r.LiveMask[5 * 16 + 5], 9) << "the mask is left alone";
        EXPECT_TRUE(r.GuardsIntact());
    }
}

// The square reaches thickness * 100 pixels to each side, cut to an integer and at least 1. Each
// reach has a row with the white pixel on its last column, and most have another one column
// further out, where the texel must keep 100. Example: 0.0299 reaches 2, so 100 - 30.6 gives 69.
TEST_F(TouchupReliefTest, ThicknessSetsTheSquareAndEdgesRepeatTheirPixels)
{
    // One white pixel d columns right of texel (5, 5)'s pixel on a black
    // 64 x 64 picture: edge enhance at K 255 darkens the texel from 100 only
    // while the square reaches it.
    struct Case {
        float Thickness;
        int D, Expected;
    };
    const Case cases[] = {
        {0.2f, 20, 99},  {0.2f, 21, 100},          // 41 x 41: 765 / 1681 = 0.46
        {0.01f, 1, 15},  {0.01f, 2, 100},          // 3 x 3: 765 / 9 = 85
        {0.005f, 1, 15}, {0.005f, 2, 100},         // below the range: still 3 x 3
        {0.0299f, 2, 69},  {0.0299f, 3, 100},      // 2.99 truncates to 2: 5 x 5, 765 / 25 = 30.6
        {0.03f, 3, 84},                            // 7 x 7: 765 / 49 = 15.6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Thickness << " at " << c.D);
        EdgeEnhanceThickness = c.Thickness;
        TRaster r;
        r.Setup(16, 16, 100, 255);
        // The image is larger than the map so that a pixel 21 columns away, at x = 26, still
        // exists.
        FlatPicture(r, 64, 64, 0);
        SetPicture(r, 5 + c.D, 5, 255);
        EXPECT_TRUE(r.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_EdgeEnhance));
        EXPECT_EQ(r.Texel(5, 5)[0], c.Expected);
    }

    // Texel (0, 0) sits on the picture's corner pixel: the positions beyond
    // the edge read the edge pixels, so pixel (1, 0) counts twice. Emboss at
    // K 51: mean 2 x 765 / 9 = 170, e = 34, g = 93 (zero padding would give 110).
    EdgeEnhanceThickness = 0.01f;
    TRaster r;
    r.Setup(16, 16, 127, 255);
    FlatPicture(r, 16, 16, 0);
    SetPicture(r, 1, 0, 255);
    Brush->SetStrength(0.2f);
    EXPECT_TRUE(r.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Emboss));
    EXPECT_EQ(r.Texel(0, 0)[0], 93);

    // A brush position far outside the picture is filtered against the edge
    // pixels alone: a flat picture column 0 gives 127 everywhere.
    TRaster far;
    far.Setup(16, 16, 10, 255);
    FlatPicture(far, 16, 16, 200);
    // Moves all three corners alike, so the brush position still changes from texel to texel but
    // stays far left of the image, and each lookup has to be held at column 0.
    for (auto& b : far.B) b[0] -= 1e6f;
    EXPECT_TRUE(far.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Emboss));
    EXPECT_EQ(At(far, 7, 7), (TRgb{127, 127, 127}));
    EXPECT_TRUE(far.GuardsIntact());
}

// The answer must come before the coverage buffer is asked for. With no image there is nothing to
// filter, so the missing buffer must not matter.
TEST_F(TouchupReliefTest, WithoutAPictureNothingChangesBeforeTheBufferFetch)
{
    for (TMember member : {&TKSN_TouchupBrush::RasterizeTriangle_EdgeEnhance, &TKSN_TouchupBrush::RasterizeTriangle_Emboss}) {
        TRaster r;
        r.Setup(16, 16, 30, 255);
        r.NullCoverage = true;   // a fetch would raise
        const auto before = r.Map.Bytes;
        EXPECT_FALSE(r.Call(Brush, member));
        EXPECT_EQ(r.Map.Bytes, before);
        EXPECT_TRUE(r.GuardsIntact());
    }
}

// The Part's own sequence for a triangle over every texel of a w x h map of
// source `source`, no brush image: seed from the shared generator, then one
// draw per covered texel in scan order.
std::vector<unsigned char> NoiseReference(int32_t start, int k, int w, int h, unsigned char source,
                                          const std::vector<int>& weights)
{
    QORSetRandomSeed(start);
    const int32_t seed = QORrandom(100000) + 100000;
    QORSetRandomSeed(seed);
    std::vector<unsigned char> out(size_t(w * h), source);
    for (int i = 0; i < w * h; ++i) {
        const int q = QORrandom(2 * k) - k;
        // The right shift rounds down, not toward zero, which makes the range lopsided: q = -255
        // gives -95.25 and so -96, while q = 254 gives 94.9 and so 94.
        const int delta = (765 * q) >> 11;
        const int t = std::clamp(source + delta, 0, 255);
        // The draw above has already happened when the weight is looked at. Moving it inside this
        // test would shift the sequence for all texels after one of weight 0.
        if (weights[size_t(i)]) out[size_t(i)] = static_cast<unsigned char>(source + KSN_Div255((t - source) * weights[size_t(i)]));
    }
    return out;
}

// Collects the red channel in scan order, the order in which NoiseReference draws. One channel is
// enough because a texel's offset is the same for all three.
std::vector<unsigned char> Reds(TRaster& r)
{
    std::vector<unsigned char> v;
    for (int y = 0; y < r.H; ++y)
        for (int x = 0; x < r.W; ++x) v.push_back(r.Texel(x, y)[0]);
    return v;
}

TEST_F(TouchupOpsTest, NoiseDrawsOneGreyOffsetPerCoveredTexel)
{
    // The Part's sequence after the triangle's seed, also through texels of
    // weight 0 (not written, but drawn for): rows 0..3 have overlay 0.
    for (int k : {255, 100, 1}) {
        SCOPED_TRACE(k);
        TRaster r;
        r.Setup(16, 16, 128, 255);
        std::vector<int> weights(256, 255);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < r.OverlayW; ++x) r.Overlay[size_t(y * r.OverlayW + x)] = 0;
        for (int i = 0; i < 64; ++i) weights[size_t(i)] = 0;
        // The half keeps the strength away from a whole step, so that cutting strength * 255 to an
        // integer gives k whatever the float rounding does.
        Brush->SetStrength((float(k) + 0.5f) / 255.0f);
        const auto expected = NoiseReference(4242, k, 16, 16, 128, weights);
        // NoiseReference used the shared generator, so the member would start from another state
        // without this.
        QORSetRandomSeed(4242);
        EXPECT_TRUE(r.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Noise));
        EXPECT_EQ(Reds(r), expected);
        for (int x = 0; x < 16; ++x) EXPECT_EQ(At(r, x, 9)[1], At(r, x, 9)[0]) << "one offset for all channels";
        EXPECT_TRUE(r.GuardsIntact());
    }

    // The offset's range: K 1 gives -1 or 0, K 255 without an image -96..94.
    for (int k : {1, 255}) {
        TRaster r;
        // 64 x 64 gives 4096 draws. At K 255 the lowest offset comes from a single q out of 510,
        // so a 16 x 16 map could easily miss it. The corners are scaled by 4 to cover the larger
        // map.
        r.Setup(64, 64, 128, 255);
        Brush->SetStrength((float(k) + 0.5f) / 255.0f);
        for (auto& p : r.P) p[0] *= 4, p[1] *= 4;
        QORSetRandomSeed(99);
        EXPECT_TRUE(r.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Noise));
        const auto reds = Reds(r);
        const int lo = *std::min_element(reds.begin(), reds.end()), hi = *std::max_element(reds.begin(), reds.end());
        EXPECT_EQ(lo, k == 1 ? 127 : 128 - 96);
        EXPECT_EQ(hi, k == 1 ? 128 : 128 + 94);
    }

    // A black image: J 0, nothing moves, yet the texels count. Strength 0: K 0.
    TRaster black;
    black.Setup(16, 16, 128, 255);
    black.SetBrush(4, 4, {0, 0, 0, 255});
    Brush->SetStrength(1.0f);
    const auto before = black.Map.Bytes;
    EXPECT_TRUE(black.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Noise));
    EXPECT_EQ(black.Map.Bytes, before);
    TRaster none;
    none.Setup(16, 16, 128, 255);
    Brush->SetStrength(0.0f);
    EXPECT_TRUE(none.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Noise));
    EXPECT_EQ(none.Map.Bytes, before);

    // A second triangle draws a new seed, so its offsets differ.
    Brush->SetStrength(1.0f);
    // Both calls paint the same raster at full weight from the same copy, so equal offsets would
    // give equal bytes; only a new seed for the second triangle can make them differ.
    TRaster twice;
    twice.Setup(16, 16, 128, 255);
    QORSetRandomSeed(5);
    twice.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Noise);
    const auto first = Reds(twice);
    twice.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Noise);
    EXPECT_NE(Reds(twice), first);
}

// Inside a band the texel sequence must come from the seed handed over with the band, not from the
// shared generator. A band that begins below the triangle's first row starts a stream of its own,
// derived from the seed and the band's first row, so it need not replay the rows above.
TEST_F(TouchupOpsTest, NoiseInABandTakesThePassSeedAndReseedsAtALaterBand)
{
    Brush->SetStrength(1.0f);
    const std::vector<int> full(256, 255);
    const auto whole = NoiseReference(77, 255, 16, 16, 128, full);
    // Repeats the first step of NoiseReference to obtain the very seed that produced whole.
    QORSetRandomSeed(77);
    const int32_t seed = QORrandom(100000) + 100000;

    // The triangle starts in this band (rows 0..15): the sequence from its seed.
    TRaster inBand;
    inBand.Setup(16, 16, 128, 255);
    KSN_TouchupBand() = {true, 0, 16, inBand.Coverage->GetDataUC(), true, seed};
    QORSetRandomSeed(1);   // the shared generator is not drawn from inside a pass
    EXPECT_TRUE(inBand.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Noise));
    // The next number after the call must equal the first number after seeding with 1. If the
    // member had drawn even once from the shared generator, the two would differ.
    const int32_t next = QORrandom(1000000);
    QORSetRandomSeed(1);
    EXPECT_EQ(next, QORrandom(1000000));
    EXPECT_EQ(Reds(inBand), whole);

    // A later band (rows 8..15) continues from the seed and its first row.
    TRaster later;
    later.Setup(16, 16, 128, 255);
    KSN_TouchupBand() = {true, 8, 16, later.Coverage->GetDataUC(), true, seed};
    EXPECT_TRUE(later.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Noise));
    // The band state outlives the raster and points into its coverage data. It has to be cleared,
    // or later calls would still be limited to rows 8 to 15 and use that pointer.
    KSN_TouchupBand() = {};
    TQORRandomGenerator g(QORRandomStreamSeed(seed, 8));
    const auto reds = Reds(later);
    for (int i = 0; i < 256; ++i) {
        // Rows 0 to 7 (8 * 16 = 128 texels) lie above the band and stay unpainted. The loop must
        // not draw for them, since the stream starts at row 8.
        if (i < 128) {
            EXPECT_EQ(reds[size_t(i)], 128) << i;
            continue;
        }
        const int q = g.Draw(510) - 255;
        EXPECT_EQ(reds[size_t(i)], std::clamp(128 + ((765 * q) >> 11), 0, 255)) << i;
    }
}

// Paints once at weight 200 and then again at weight 0 over the same texels. The second call must
// keep what the first one left in the map and mask; blending from the copy at weight 0 would
// restore the unpainted bytes.
TEST_F(TouchupReliefTest, ZeroWeightLeavesEarlierPaintForTheFiltersAndNoise)
{
    using B = TKSN_TouchupBrush;
    for (TMember member : {&B::RasterizeTriangle_Blur, &B::RasterizeTriangle_Smudge, &B::RasterizeTriangle_PixelBlur,
                           &B::RasterizeTriangle_Despeckle, &B::RasterizeTriangle_EdgeEnhance,
                           &B::RasterizeTriangle_Emboss, &B::RasterizeTriangle_Noise}) {
        TRaster r;
        r.Setup(16, 16, 120, 200);
        r.SetMask(180);
        r.SetOverdraw(255);
        FlatPicture(r, 16, 16, 0);
        for (int i = 0; i < 16 * 16; ++i) {
            // The cast wraps i * 5 at 256, which gives an uneven image. The relief operations need
            // that, and the varied map below does the same for the window filters.
            r.Brush[size_t(i * 4)] = static_cast<unsigned char>(i * 5);
            r.Brush[size_t(i * 4 + 3)] = 230;
            SetTexel(r, i % 16, i / 16, {(i * 11) % 256, 120, 30});
        }
        EXPECT_TRUE(r.Call(Brush, member));
        const auto map = r.Map.Bytes, mask = r.LiveMask.Bytes;
        // The pass's next triangle over the same texels, at weight 0.
        r.SetColor(1, 0, 0, 0.0f);
        EXPECT_FALSE(r.Call(Brush, member));
        EXPECT_EQ(r.Map.Bytes, map);
        EXPECT_EQ(r.LiveMask.Bytes, mask);
        EXPECT_EQ(r.CoverageAt(6, 6), 255) << "the coverage byte is still stored";
        EXPECT_TRUE(r.GuardsIntact());
    }
}

// [SECTION] The shared saturation table and compositing

TEST_F(TouchupOpsTest, CompositingLeavesTheStrokesSaturationCutOff)
{
    // A map with two layers, the upper one blending by saturation up, colour
    // and saturation: the HLS kernels run.
    TQORMaterialMapSource* map = Project->CreateMapSource();
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    map->Initialize(8, 8, const_cast<float*>(grey));
    for (int type : {16, 20, 15}) {
        TKSN_LayerDefinition* layer = Project->MapLayers->CreateNewLayer();
        ASSERT_NE(layer, nullptr);
        layer->SetCurrentBlendType(type);
        TQORMaterialMapSource* layerMap = map->GetMapLayer(layer, true);
        ASSERT_NE(layerMap, nullptr);
        // The values run from 40 to 231, so no byte wraps and the pixels differ from each other
        // and from the base grey.
        for (int i = 0; i < 64 * 3; ++i) layerMap->GetPixels()[i] = static_cast<unsigned char>(40 + i);
    }
    // The press built the ramp at 0.1; a composite runs before the pass.
    Create_Saturation_Up_Table(0.1f);
    const std::vector<unsigned char> ramp(Saturation_Up_Table, Saturation_Up_Table + 256);
    // Marks the result as out of date so that ResolveLayers has work to do. The checks after it
    // make sure of this: without a real composite the comparison of the ramp would prove nothing.
    map->InvalidateResolvedMap();
    map->ResolveLayers(false);
    EXPECT_TRUE(map->GetStaleBlocks().empty());
    EXPECT_NE(std::vector<unsigned char>(map->GetPixels(), map->GetPixels() + 64 * 3), std::vector<unsigned char>(64 * 3, 128))
        << "the layers were composited";
    EXPECT_EQ(std::vector<unsigned char>(Saturation_Up_Table, Saturation_Up_Table + 256), ramp);

    // Saturation up still leaves grey 128 grey.
    TRaster r;
    r.Setup(16, 16, 128, 255);
    EXPECT_TRUE(r.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_SaturationUp));
    // The same result seen through a brush. A ramp left at cut-off 0 would turn this grey into
    // 255, 1, 1.
    EXPECT_EQ(At(r, 3, 3), (TRgb{128, 128, 128}));
}

// [SECTION] Every type reaches its member

TEST_F(TouchupOpsTest, DispatchReachesAll27Members)
{
    using B = TKSN_TouchupBrush;
    const std::pair<int, TMember> types[] = {
        {0, &B::RasterizeTriangle_Normal},          {2, &B::RasterizeTriangle_Blur},
        {3, &B::RasterizeTriangle_Smudge},          {4, &B::RasterizeTriangle_PixelBlur},
        {7, &B::RasterizeTriangle_Colorize},        {8, &B::RasterizeTriangle_Multiply},
        {9, &B::RasterizeTriangle_RgbUp},           {10, &B::RasterizeTriangle_SaturationUp},
        {11, &B::RasterizeTriangle_HueUp},          {12, &B::RasterizeTriangle_SaturationToTarget},
        {13, &B::RasterizeTriangle_HueToTarget},    {15, &B::RasterizeTriangle_RgbDown},
        {16, &B::RasterizeTriangle_SaturationDown}, {17, &B::RasterizeTriangle_HueDown},
        {19, &B::RasterizeTriangle_Lighten},        {20, &B::RasterizeTriangle_LightnessToTarget},
        {21, &B::RasterizeTriangle_Dodge},          {22, &B::RasterizeTriangle_ContrastUp},
        {24, &B::RasterizeTriangle_Darken},         {25, &B::RasterizeTriangle_Burn},
        {26, &B::RasterizeTriangle_ContrastDown},   {28, &B::RasterizeTriangle_Noise},
        {29, &B::RasterizeTriangle_Despeckle},      {30, &B::RasterizeTriangle_EdgeEnhance},
        {31, &B::RasterizeTriangle_Emboss},         {33, &B::RasterizeTriangle_Clone},
        {34, &B::RasterizeTriangle_Erase},
    };
    // Catches a row dropped or added by mistake at compile time; change the number together with
    // the table.
    static_assert(std::size(types) == 27);
    Brush->SetStrength(0.6f);
    std::vector<std::vector<unsigned char>> results;
    for (const auto& [type, member] : types) {
        SCOPED_TRACE(type);
        TRaster viaDispatch, direct;
        for (TRaster* t : {&viaDispatch, &direct}) {
            t->Setup(16, 16, 0, 200);
            Fill(*t, {200, 100, 50});
            t->SetMask(150);
            t->SetColor(0.2f, 0.9f, 0.4f);
            FlatPicture(*t, 16, 16, 0);
            for (int i = 0; i < 16 * 16; ++i) {
                const auto v = static_cast<unsigned char>(i * 7);
                t->Brush[size_t(i * 4)] = v, t->Brush[size_t(i * 4 + 1)] = 250, t->Brush[size_t(i * 4 + 2)] = v / 2;
                t->Brush[size_t(i * 4 + 3)] = 200;
            }
            SetTexel(*t, 4, 4, {0, 255, 0});   // a speck for the window filters
        }
        Brush->BlendType = type;
        // What a map pass resolves once is the member the dispatch runs.
        TKSN_TouchupRasterMember resolved = nullptr;
        EXPECT_TRUE(KSN_TouchupResolveRasterMember(*Brush, resolved));
        EXPECT_TRUE(resolved == member);
        // Noise takes its seed from the shared generator, so both calls must start from the same
        // state to give equal bytes.
        QORSetRandomSeed(31);
        EXPECT_TRUE(viaDispatch.Dispatch(Brush));
        QORSetRandomSeed(31);
        EXPECT_TRUE(direct.Call(Brush, member));
        EXPECT_EQ(viaDispatch.Map.Bytes, direct.Map.Bytes);
        EXPECT_EQ(viaDispatch.LiveMask.Bytes, direct.LiveMask.Bytes);
        // The mask is appended because types may differ there while painting the same map bytes.
        auto bytes = direct.Map.Bytes;
        bytes.insert(bytes.end(), direct.LiveMask.Bytes.begin(), direct.LiveMask.Bytes.end());
        results.push_back(bytes);
    }
    // Each type paints bytes of its own (Replace and Clone are the same rule).
    for (size_t i = 0; i < results.size(); ++i)
        for (size_t j = i + 1; j < results.size(); ++j) {
            if (types[i].first == 0 && types[j].first == 33) continue;
            EXPECT_NE(results[i], results[j]) << types[i].first << " " << types[j].first;
        }
}

// A colour brush with a rasteriser of its own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
class TOwnRasteriserBrush : public TKSN_ColorBrush {
public:
    bool RasterizeTriangle(KSN_TOUCHUP_RASTER_PARAMS) override { return true; }
};
#pragma GCC diagnostic pop

// The types without a member resolve to none (a pass paints nothing, as the
// dispatch answers false), the erase-mask rule's type included; a class
// that replaces the rasteriser is not resolved, so that a pass calls it.
TEST_F(TouchupOpsTest, PassResolvesNoMemberForOtherTypesAndNoneForAReplacedRasteriser)
{
    // Starts with a real member, so the null checks below pass only if the resolver writes its
    // result for types that have none.
    TKSN_TouchupRasterMember member = &TKSN_TouchupBrush::RasterizeTriangle_Normal;
    for (int type : std::initializer_list<int>{-1, 1, 5, 6, 14, 18, 23, 27, 32, KSN_BLEND_ERASE + 1, KSN_BLEND_TYPE_COUNT}) {
        SCOPED_TRACE(type);
        Brush->BlendType = type;
        EXPECT_TRUE(KSN_TouchupResolveRasterMember(*Brush, member));
        EXPECT_TRUE(member == nullptr);
    }
    Brush->BlendType = 8;
    // The flag takes precedence over the blend type: type 8 would otherwise resolve to Multiply.
    // It is cleared right after the call so that it does not affect the lookup of the second
    // brush.
    EraseMaskBeforeUse = true;
    EXPECT_TRUE(KSN_TouchupResolveRasterMember(*Brush, member));
    EraseMaskBeforeUse = false;
    EXPECT_TRUE(member == &TKSN_TouchupBrush::RasterizeTriangle_Erase);

    auto* own = new TOwnRasteriserBrush;
    Tools.push_back(own);
    EXPECT_FALSE(KSN_TouchupResolveRasterMember(*own, member));
}

} // namespace
