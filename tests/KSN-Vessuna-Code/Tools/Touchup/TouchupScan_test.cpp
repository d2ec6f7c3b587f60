// The texture-space scan and its kernels on small maps with a real brush, a
// real coverage buffer and the start-up tables: which texels a triangle
// covers, the edge band, the overlay and brush-image samples, the dispatch by
// blend type, and one table of bytes per operation. Every buffer carries 64
// guard bytes on each side, checked after every call. Exact cases run with
// "Anti-Alias" off, a constant overlay and corner strength 1, so the paint
// weight is the overlay byte.
#include "KSN_ProjectEditTestSupport.h"
#include "KsnTestWx.h"

#include "KSN_BlendTypes.h"
#include "KSN_DepthBuffer.h"
#include "KSN_ToolKinds.h"
#include "QORLookupTables.h"
#include "TouchupBleed.h"
#include "TouchupOverlap.h"
#include "TouchupRasterTestSupport.h"
#include "TouchupScanReference.h"
#include "TouchupScan.h"
#include "Touchup_Internal.h"

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace ksn_edit_test;

[[maybe_unused]] const auto* const Registered = KsnRegisterWxBase({"KSN_Tools_Touchup_tests"});

using namespace touchup_raster_test;

class TouchupScanTest : public ProjectEditFixture {
protected:
    TKSN_ColorBrush* Brush = nullptr;
    void SetUp() override
    {
        ProjectEditFixture::SetUp();
        QORMath_InitializeLookupTables();   // as start-up does
        EraseMaskBeforeUse = false;
        Project->AntiAliasPaint = false;
        Brush = new TKSN_ColorBrush;
        Tools.push_back(Brush);
    }
    void TearDown() override
    {
        EraseMaskBeforeUse = false;
        ProjectEditFixture::TearDown();
    }
};

// [SECTION] The scan

TEST_F(TouchupScanTest, TriangleCoversTheTexelsWhoseCentresItHolds)
{
    TRaster r;
    r.Setup(8, 8, 0, 255);
    r.P[0][0] = 0, r.P[0][1] = 0, r.P[1][0] = 4, r.P[1][1] = 0, r.P[2][0] = 0, r.P[2][1] = 4;
    EXPECT_TRUE(r.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Normal));
    int painted = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool expected = x + y <= 3;
            EXPECT_EQ(r.Texel(x, y)[0] == 255, expected) << x << "," << y;
            EXPECT_EQ(r.CoverageAt(x, y), expected ? 255 : 0) << x << "," << y;
            painted += r.Texel(x, y)[0] == 255;
        }
    EXPECT_EQ(painted, 10);
    EXPECT_TRUE(r.GuardsIntact());
}

TEST_F(TouchupScanTest, EdgeBandFallsWithDistanceAndYieldsToBetterCoverage)
{
    TRaster r;
    r.Setup(16, 16, 0, 255);
    r.Extend = true;
    // The right edge of a column: texel centres 1, 2 and 2.5 texels past it.
    r.P[0][0] = 2.5f, r.P[0][1] = 0.5f, r.P[1][0] = 6.5f, r.P[1][1] = 0.5f, r.P[2][0] = 6.5f, r.P[2][1] = 15.5f;
    r.Coverage->GetDataUC()[8 * 16 + 4] = 255;   // already painted fully by another triangle
    r.Texel(4, 8)[0] = 77;
    EXPECT_TRUE(r.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Normal));
    EXPECT_EQ(r.CoverageAt(7, 8), 127);   // 1 texel out
    EXPECT_EQ(r.CoverageAt(8, 8), 51);    // 2 texels out
    EXPECT_EQ(r.CoverageAt(9, 8), 0);     // 3 out: beyond the band
    EXPECT_EQ(r.Texel(8, 8)[0], 255);
    EXPECT_EQ(r.Texel(9, 8)[0], 0);
    EXPECT_EQ(r.Texel(4, 8)[0], 77) << "a band texel yields to coverage 255";

    // 2.5 texels off a corner.
    TRaster s;
    s.Setup(16, 16, 0, 255);
    s.Extend = true;
    s.P[0][0] = 8.5f, s.P[0][1] = 8.5f, s.P[1][0] = 12.5f, s.P[1][1] = 8.5f, s.P[2][0] = 8.5f, s.P[2][1] = 12.5f;
    EXPECT_TRUE(s.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Normal));
    EXPECT_EQ(s.CoverageAt(6, 8), 51);   // distance 2 exactly: painted
    EXPECT_EQ(s.CoverageAt(6, 6), 0);    // squared distance 8
    EXPECT_EQ(s.CoverageAt(7, 6), 0);    // squared distance 5
    EXPECT_TRUE(r.GuardsIntact() && s.GuardsIntact());
}

TEST_F(TouchupScanTest, BrushImageRepeatsAndClampsItsNeighbours)
{
    int index = 0;
    float fraction = 0;
    touchup_detail::WrapBrushCoordinate(-0.1 * 64 - 0.5, 64, index, fraction);
    EXPECT_EQ(index, 57);
    EXPECT_NEAR(fraction, 0.1f, 1e-4f);
    touchup_detail::WrapBrushCoordinate(1.0 * 64 - 0.5, 64, index, fraction);   // u = 1: the last column
    EXPECT_EQ(index, 63);
    EXPECT_EQ(fraction, 0.0f);
    touchup_detail::WrapBrushCoordinate(0.0 * 64 - 0.5, 64, index, fraction);   // u = 0 wraps to just below 64
    EXPECT_EQ(index, 63);
    EXPECT_EQ(fraction, 0.0f);
    touchup_detail::WrapBrushCoordinate(std::numeric_limits<double>::infinity(), 64, index, fraction);
    EXPECT_EQ(index, 0);
}

// [SECTION] Replace, Clone and the borders

TEST_F(TouchupScanTest, ReplaceBlendsFromTheCopyByTheAlphaAndTheMask)
{
    struct Case {
        const char* Why;
        unsigned char Source;
        float Red;
        int Pw;
        int Mask;                  // -1: no mask
        int BrushAlpha;            // -1: no brush image
        int Red0, Mask0;           // expected red and live mask byte
    };
    const Case cases[] = {
        {"full weight writes the colour", 10, 0.25f, 255, -1, -1, 63, -1},
        {"red 1 over 0 at 128", 0, 1.0f, 128, -1, -1, 128, -1},
        {"red 0 over 200 at 128", 200, 0.0f, 128, -1, -1, 100, -1},
        {"mask 0: the target exactly, mask becomes a", 200, 0.0f, 100, 0, -1, 0, 100},
        {"mask 255: the alpha as it is", 200, 0.0f, 128, 255, -1, 100, 255},
        {"image alpha 128 at 255", 0, 0.0f, 255, -1, 128, 128, -1},
        {"image alpha 128 at 100 gives a 50", 0, 0.0f, 100, -1, 128, 50, -1},
        {"image alpha 0 paints nothing", 33, 0.0f, 255, -1, 0, 33, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        TRaster r;
        r.Setup(16, 16, c.Source, c.Pw);
        r.SetColor(c.Red, 0, 0);
        if (c.Mask >= 0) r.SetMask(static_cast<unsigned char>(c.Mask));
        if (c.BrushAlpha >= 0) r.SetBrush(4, 4, {255, 0, 0, static_cast<unsigned char>(c.BrushAlpha)});
        const bool changed = r.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Normal);
        EXPECT_EQ(changed, c.BrushAlpha != 0);
        EXPECT_EQ(r.Texel(5, 5)[0], c.Red0);
        if (c.Mask0 >= 0) {
            EXPECT_EQ(r.LiveMask[5 * 16 + 5], c.Mask0);
        }
        EXPECT_TRUE(r.GuardsIntact());
    }
}

TEST_F(TouchupScanTest, StrengthZeroChangesNothingAndCloneEqualsReplace)
{
    TRaster r;
    r.Setup(16, 16, 90, 255);
    r.SetColor(1, 1, 1, 0.0f);
    const std::vector<unsigned char> before = r.Map.Bytes;
    EXPECT_FALSE(r.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Normal));
    EXPECT_EQ(r.Map.Bytes, before);
    EXPECT_EQ(r.CoverageAt(3, 3), 255) << "the coverage byte is stored all the same";

    for (bool image : {false, true}) {
        TRaster a, b;
        for (TRaster* t : {&a, &b}) {
            t->Setup(16, 16, 40, 170);
            t->SetColor(0.3f, 0.6f, 0.9f, 0.8f);
            t->SetMask(120);
            if (image) t->SetBrush(3, 5, {10, 200, 90, 180});
        }
        EXPECT_EQ(a.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Normal),
                  b.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Clone));
        EXPECT_EQ(a.Map.Bytes, b.Map.Bytes);
        EXPECT_EQ(a.LiveMask.Bytes, b.LiveMask.Bytes);
    }
}

TEST_F(TouchupScanTest, ClipKeepsToTheMap)
{
    {
        SCOPED_TRACE("every corner at x <= -1.5");
        TRaster r;
        r.Setup(16, 16, 7, 255);
        r.P[0][0] = -1.5f, r.P[1][0] = -3, r.P[2][0] = -1.6f;
        r.P[0][1] = 0, r.P[1][1] = 5, r.P[2][1] = 9;
        const auto before = r.Map.Bytes;
        EXPECT_FALSE(r.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Normal));
        EXPECT_EQ(r.Map.Bytes, before);
        EXPECT_TRUE(r.GuardsIntact());
    }
    {
        SCOPED_TRACE("across the right and bottom edges");
        TRaster r;
        r.Setup(16, 16, 0, 255);
        r.P[0][0] = 10, r.P[0][1] = 10, r.P[1][0] = 30, r.P[1][1] = 10, r.P[2][0] = 10, r.P[2][1] = 30;
        EXPECT_TRUE(r.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Normal));
        EXPECT_EQ(r.Texel(15, 12)[0], 255);
        EXPECT_EQ(r.Texel(12, 15)[0], 255);
        EXPECT_TRUE(r.GuardsIntact());
    }
    {
        SCOPED_TRACE("2 texels outside with the overlap flag: the band inside");
        TRaster r;
        r.Setup(16, 16, 0, 255);
        r.Extend = true;
        // Right edge at shifted x = -2 (map x -1.5): texel 0 at distance 2.
        r.P[0][0] = -6, r.P[0][1] = -4, r.P[1][0] = -1.5f, r.P[1][1] = -4, r.P[2][0] = -1.5f, r.P[2][1] = 30;
        EXPECT_TRUE(r.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Normal));
        EXPECT_EQ(r.CoverageAt(0, 5), 51);
        EXPECT_EQ(r.CoverageAt(1, 5), 0);
        // Right edge 1.5 texels off texel 0: squared distance 2.25 gives 78.
        TRaster s;
        s.Setup(16, 16, 0, 255);
        s.Extend = true;
        s.P[0][0] = -6, s.P[0][1] = -4, s.P[1][0] = -1.0f, s.P[1][1] = -4, s.P[2][0] = -1.0f, s.P[2][1] = 30;
        EXPECT_TRUE(s.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Normal));
        EXPECT_EQ(s.CoverageAt(0, 5), 78);
        EXPECT_TRUE(r.GuardsIntact() && s.GuardsIntact());
    }
    {
        SCOPED_TRACE("corners at +-1e20 clip without overflow");
        TRaster r;
        r.Setup(16, 16, 0, 255);
        r.P[0][0] = -1e20f, r.P[0][1] = -1e20f, r.P[1][0] = 1e20f, r.P[1][1] = -1e20f, r.P[2][0] = -1e20f,
        r.P[2][1] = 1e20f;
        r.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Normal);
        EXPECT_TRUE(r.GuardsIntact());
    }
}

// [SECTION] Dispatch

TEST_F(TouchupScanTest, DispatchPicksTheMemberOfTheEffectiveType)
{
    for (int type : {1, 5, 6, 14, 18, 23, 27, 32, 35, 36, 100, -1}) {
        SCOPED_TRACE(type);
        TRaster r;
        r.Setup(16, 16, 50, 255);
        r.SetMask(100);
        Brush->BlendType = type;
        const auto map = r.Map.Bytes, mask = r.LiveMask.Bytes;
        EXPECT_FALSE(r.Dispatch(Brush));
        EXPECT_EQ(r.Map.Bytes, map);
        EXPECT_EQ(r.LiveMask.Bytes, mask);
        EXPECT_EQ(r.CoverageAt(4, 4), 0);
    }

    // 19 with Alt at the press paints Darken's bytes.
    TRaster alt, darken;
    for (TRaster* t : {&alt, &darken}) t->Setup(16, 16, 100, 40);
    Brush->BlendType = KSN_BLEND_LIGHTEN;
    Brush->AltAtPress = true;
    EXPECT_TRUE(alt.Dispatch(Brush));
    Brush->AltAtPress = false;
    EXPECT_TRUE(darken.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Darken));
    EXPECT_EQ(alt.Map.Bytes, darken.Map.Bytes);
    EXPECT_EQ(alt.Texel(2, 2)[0], 60);

    // EraseMaskBeforeUse makes type 0 erase.
    TRaster erase;
    erase.Setup(16, 16, 100, 255);
    erase.SetMask(200);
    Brush->BlendType = KSN_BLEND_REPLACE;
    EraseMaskBeforeUse = true;
    EXPECT_TRUE(erase.Dispatch(Brush));
    EXPECT_EQ(erase.LiveMask[3 * 16 + 3], 0);
    EXPECT_EQ(erase.Texel(3, 3)[0], 100);
}

// [SECTION] Erase

TEST_F(TouchupScanTest, EraseLowersTheMaskAndLeavesThePixels)
{
    struct Case {
        int Pw, Expected;
    };
    for (const Case c : {Case{128, 100}, Case{255, 0}, Case{0, 200}}) {
        SCOPED_TRACE(c.Pw);
        TRaster r;
        r.Setup(16, 16, 80, c.Pw);
        r.SetMask(200);
        const auto map = r.Map.Bytes;
        EXPECT_EQ(r.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Erase), c.Pw != 0);
        EXPECT_EQ(r.LiveMask[7 * 16 + 7], c.Expected);
        EXPECT_EQ(r.Map.Bytes, map);
        EXPECT_TRUE(r.GuardsIntact());
    }
    // Without a mask it paints as the paint-brush base with no brush image.
    TRaster erase, base;
    for (TRaster* t : {&erase, &base}) {
        t->Setup(16, 16, 80, 150);
        t->SetColor(0.9f, 0.1f, 0.4f);
        t->SetBrush(2, 2, {1, 2, 3, 255});
    }
    const bool a = erase.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Erase);
    base.HasBrush = false;
    const bool b = base.Run([&](KSN_TOUCHUP_RASTER_PARAMS) {
        return Brush->TKSN_PaintBrush::RasterizeTriangle(KSN_TOUCHUP_RASTER_ARGS);
    });
    EXPECT_EQ(a, b);
    EXPECT_EQ(erase.Map.Bytes, base.Map.Bytes);
}

// [SECTION] Per-channel operations

TEST_F(TouchupScanTest, ChannelOperationsTable)
{
    struct Case {
        const char* Why;
        TMember Member;
        std::array<unsigned char, 3> Source;
        std::array<float, 3> Color;
        int Pw;
        float Strength;
        std::array<int, 3> Expected;
    };
    using B = TKSN_TouchupBrush;
    const Case cases[] = {
        {"multiply black at 128", &B::RasterizeTriangle_Multiply, {200, 200, 200}, {0, 0, 0}, 128, 1, {100, 100, 100}},
        {"multiply 0.5", &B::RasterizeTriangle_Multiply, {200, 200, 200}, {0.5f, 0.5f, 0.5f}, 255, 1, {99, 99, 99}},
        {"multiply white keeps", &B::RasterizeTriangle_Multiply, {10, 20, 30}, {1, 1, 1}, 255, 1, {10, 20, 30}},
        {"lighten at 10", &B::RasterizeTriangle_Lighten, {250, 100, 0}, {0, 0, 0}, 10, 1, {255, 110, 10}},
        {"darken at 10", &B::RasterizeTriangle_Darken, {5, 100, 255}, {0, 0, 0}, 10, 1, {0, 90, 245}},
        {"rgb up", &B::RasterizeTriangle_RgbUp, {100, 100, 100}, {0.5f, 0, 0}, 255, 1, {227, 100, 100}},
        {"rgb down by 50 at 100", &B::RasterizeTriangle_RgbDown, {200, 200, 200}, {50.5f / 255, 0, 0}, 100, 1,
         {181, 200, 200}},
        {"dodge b 127", &B::RasterizeTriangle_Dodge, {100, 200, 0}, {0.5f, 0.5f, 0.5f}, 255, 1, {199, 255, 0}},
        {"dodge b 127 at 128", &B::RasterizeTriangle_Dodge, {100, 100, 100}, {0.5f, 0.5f, 0.5f}, 128, 1, {149, 149, 149}},
        {"burn b 127", &B::RasterizeTriangle_Burn, {200, 100, 255}, {0.5f, 0.5f, 0.5f}, 255, 1, {145, 0, 255}},
        {"contrast up at 1", &B::RasterizeTriangle_ContrastUp, {200, 100, 50}, {0, 0, 0}, 255, 1, {255, 0, 0}},
        {"contrast down at 1", &B::RasterizeTriangle_ContrastDown, {200, 100, 50}, {0, 0, 0}, 255, 1, {129, 126, 124}},
        {"contrast up at 0.5", &B::RasterizeTriangle_ContrastUp, {200, 100, 50}, {0, 0, 0}, 255, 0.5f, {255, 63, 0}},
        {"contrast down at 0.5", &B::RasterizeTriangle_ContrastDown, {200, 100, 50}, {0, 0, 0}, 255, 0.5f,
         {158, 115, 94}},
    };
    for (const Case& c : cases) {
        for (int bpp : {3, 4}) {
            SCOPED_TRACE(std::string(c.Why) + (bpp == 4 ? " (4 bytes)" : ""));
            TRaster r;
            r.Setup(16, 16, 0, c.Pw, bpp);
            for (int i = 0; i < 16 * 16; ++i)
                for (int k = 0; k < 3; ++k) r.Map[size_t(i * bpp + k)] = r.Source[size_t(i * bpp + k)] = c.Source[size_t(k)];
            if (bpp == 4)
                for (int i = 0; i < 16 * 16; ++i) r.Map[size_t(i * 4 + 3)] = 77;
            r.SetMask(33);
            r.SetColor(c.Color[0], c.Color[1], c.Color[2]);
            Brush->SetStrength(c.Strength);
            EXPECT_TRUE(r.Call(Brush, c.Member));
            for (int k = 0; k < 3; ++k) EXPECT_EQ(r.Texel(6, 6)[k], c.Expected[size_t(k)]) << "channel " << k;
            if (bpp == 4) {
                EXPECT_EQ(r.Texel(6, 6)[3], 77);
            }
            EXPECT_EQ(r.LiveMask[6 * 16 + 6], 33);
            EXPECT_TRUE(r.GuardsIntact());
        }
    }
    Brush->SetStrength(1.0f);
}

// A later triangle of the pass at weight 0 leaves the earlier one's paint, for every member.
TEST_F(TouchupScanTest, ZeroWeightLeavesEarlierPaint)
{
    using B = TKSN_TouchupBrush;
    for (TMember member : {&B::RasterizeTriangle_Normal, &B::RasterizeTriangle_Clone, &B::RasterizeTriangle_Erase,
                           &B::RasterizeTriangle_Multiply, &B::RasterizeTriangle_Lighten, &B::RasterizeTriangle_Darken,
                           &B::RasterizeTriangle_RgbUp, &B::RasterizeTriangle_RgbDown, &B::RasterizeTriangle_Dodge,
                           &B::RasterizeTriangle_Burn, &B::RasterizeTriangle_ContrastUp,
                           &B::RasterizeTriangle_ContrastDown}) {
        TRaster r;
        r.Setup(16, 16, 120, 200);
        r.SetMask(180);
        r.SetColor(0.8f, 0.3f, 0.6f);
        EXPECT_TRUE(r.Call(Brush, member));
        const auto map = r.Map.Bytes, mask = r.LiveMask.Bytes;
        r.SetColor(0.8f, 0.3f, 0.6f, 0.0f);   // the same triangle again, weight 0
        EXPECT_FALSE(r.Call(Brush, member));
        EXPECT_EQ(r.Map.Bytes, map);
        EXPECT_EQ(r.LiveMask.Bytes, mask);
    }
}

// [SECTION] The scan against its texel-by-texel rule

// What a kernel saw of one texel (X -1: a covered texel of weight 0, skipped).
struct TSeen {
    int X = -1, Y = 0, Weight = 0, Target[3] = {0, 0, 0}, BrushAlpha = 0, MaskCopy = 0;
    bool HasBrush = false, HasMask = false;
    bool operator==(const TSeen&) const = default;
};

template <bool Brush, bool Color, bool Mask>
struct RecordingOp {
    static constexpr bool UsesBrushImage = Brush, NeedsColor = Color, UsesMask = Mask;
    std::vector<TSeen>* Seen = nullptr;
    bool Apply(TTouchupTexel& t) const
    {
        Seen->push_back({t.X, t.Y, t.Weight, {t.Target[0], t.Target[1], t.Target[2]}, t.BrushAlpha, t.MaskCopy,
                         t.HasBrush, t.Mask != nullptr});
        return t.Weight > 100;
    }
};

struct SkippingOp : RecordingOp<true, true, true> {
    void SkipTexel() const { Seen->push_back({}); }
};

// Every texel, weight, colour and brush sample the chunked, vector-lane scan
// hands its kernels, and every byte it writes, equal the texel-by-texel
// rule's: clipped, tiny, collinear, sliver and far-off triangles, rows longer
// than a chunk, the edge band, a band of rows, anti-aliasing on and off,
// corner levels and colours shared or not, a wrapping brush image, an
// overlay the triangle overruns or whose part under it is blank, a mask and
// 3- and 4-byte maps.
TEST_F(TouchupScanTest, ChunkedScanEqualsTheTexelByTexelRule)
{
    const float triangles[][3][2] = {
        {{-20, -5}, {170, 10}, {30, 50}},            // larger than the map
        {{10.2f, 3.7f}, {10.9f, 3.9f}, {10.5f, 4.6f}},   // under a texel
        {{5, 5}, {50, 20}, {95, 35}},                // collinear
        {{0.3f, 0.2f}, {149.7f, 1.1f}, {148, 1.9f}},     // a sliver along whole rows
        {{140, 30}, {160, 40}, {145, 45}},           // over the right and bottom edges
        {{-3, 2}, {-1.5f, 30}, {-2, 10}},            // left of the map: only the edge band reaches in
        {{1e20f, 3}, {-1e20f, 5}, {40, 1e20f}},      // far off
        {{70.5f, 0.5f}, {70.5f, 36.5f}, {71.5f, 18}},   // one texel wide
        {{3, 3}, {130, 8}, {20, 34}},
        {{64, 10}, {128.5f, 10}, {96, 30}},          // row ends at chunk boundaries
        {{0.5f, 0.5f}, {149.5f, 0.5f}, {0.5f, 36.5f}},   // corners on texel centres
    };
    std::mt19937 random(20261213);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
    int scans = 0, texels = 0;
    for (int variant = 0; variant < 256; ++variant) {
        const bool aa = variant & 1, extend = variant & 2, brush = variant & 4, colours = variant & 8;
        const bool levels = variant & 16, mask = variant & 32, band = variant & 64, blank = variant & 128;
        for (size_t tri = 0; tri < std::size(triangles); ++tri) {
            SCOPED_TRACE(testing::Message() << "variant " << variant << ", triangle " << tri);
            Project->AntiAliasPaint = aa;
            TRaster r;
            r.OverlayW = 64, r.OverlayH = 48;
            r.Setup(150, 37, 0, 0, 3 + (variant >> 2 & 1));
            r.Stride = 150;
            for (size_t i = 0; i < r.Map.Size; ++i) r.Map[i] = r.Source[i] = static_cast<unsigned char>(random());
            for (size_t i = 0; i < r.Overlay.Size; ++i) r.Overlay[i] = static_cast<unsigned char>(random() % 3 ? random() : 0);
            // A blank overlay but for one dab: triangles wholly under the blank part write coverage only.
            for (int y = 0; blank && y < r.OverlayH; ++y)
                for (int x = 0; x < r.OverlayW; ++x)
                    if (std::abs(x - 12) > 3 || std::abs(y - 9) > 3) r.Overlay[size_t(y * r.OverlayW + x)] = 0;
            unsigned char* cover = r.Coverage->GetDataUC();
            for (int i = 0; i < 150 * 37; ++i) cover[i] = i / 150 % 5 == 0 ? static_cast<unsigned char>(random()) : 0;
            if (mask) {
                r.SetMask(0);
                for (size_t i = 0; i < r.MaskCopy.Size; ++i) r.MaskCopy[i] = r.LiveMask[i] = static_cast<unsigned char>(random());
            }
            if (brush) {
                r.SetBrush(13, 11, {0, 0, 0, 0});
                for (size_t i = 0; i < r.Brush.Size; ++i) r.Brush[i] = static_cast<unsigned char>(random());
            }
            r.Extend = extend;
            for (int k = 0; k < 3; ++k) {
                r.P[k][0] = triangles[tri][k][0], r.P[k][1] = triangles[tri][k][1];
                r.P[k][2] = levels ? uniform(-0.1f, 1.2f) : 1.0f;
                r.O[k][0] = uniform(-10, 70), r.O[k][1] = uniform(-8, 55);
                if (blank && tri % 2) r.O[k][0] = uniform(20, 63), r.O[k][1] = uniform(15, 47);   // clear of the dab
                r.B[k][0] = uniform(-0.7f, 1.6f), r.B[k][1] = uniform(-0.7f, 1.6f);
                for (int c = 0; c < 4; ++c) r.C[k][c] = colours || k == 0 ? uniform(-0.2f, 1.2f) : r.C[0][c];
                if (!colours) r.C[k][3] = r.C[0][3] = 0.9f;
            }
            if (band) KSN_TouchupBand() = {true, 10, 21, cover};
            struct TResult {
                std::vector<unsigned char> Map, Mask, Coverage;
                std::vector<TSeen> Seen;
                bool Counted[6] = {};
            };
            auto runAll = [&](TRaster x, bool chunked) {
                TResult out;
                auto scan = [&](auto op) {
                    return x.Run([&](KSN_TOUCHUP_RASTER_PARAMS) {
                        const TTouchupTriangle t = KSN_TOUCHUP_RASTER_TRIANGLE;
                        return chunked ? TouchupScanTriangle(t, op) : TouchupScanTriangleByTexel(t, op);
                    });
                };
                if (band) KSN_TouchupBand().Coverage = x.Coverage->GetDataUC();
                out.Counted[0] = scan(SkippingOp{{&out.Seen}});
                out.Counted[1] = scan(RecordingOp<false, false, false>{&out.Seen});
                out.Counted[2] = scan(touchup_ops::ReplaceOp{});
                out.Counted[3] = scan(touchup_ops::AdjustOp<touchup_ops::MultiplyRule>{});
                out.Counted[4] = scan(touchup_ops::AdjustOp<touchup_ops::LightRule<1>>{});
                out.Counted[5] = mask && scan(touchup_ops::EraseOp{});
                out.Map.assign(x.Map.Bytes.begin(), x.Map.Bytes.end());
                out.Mask.assign(x.LiveMask.Bytes.begin(), x.LiveMask.Bytes.end());
                out.Coverage.assign(x.Coverage->GetDataUC(), x.Coverage->GetDataUC() + 150 * 37);
                EXPECT_TRUE(x.GuardsIntact());
                return out;
            };
            auto copy = [&] {
                TRaster c;
                c.W = r.W, c.H = r.H, c.Stride = r.Stride, c.Bpp = r.Bpp;
                c.Map = r.Map, c.Source = r.Source, c.MaskCopy = r.MaskCopy, c.LiveMask = r.LiveMask;
                c.Overlay = r.Overlay, c.Brush = r.Brush, c.OverlayW = r.OverlayW, c.OverlayH = r.OverlayH;
                c.BrushW = r.BrushW, c.BrushH = r.BrushH, c.HasMask = r.HasMask, c.HasBrush = r.HasBrush;
                c.Extend = r.Extend;
                std::copy(&r.P[0][0], &r.P[0][0] + 12, &c.P[0][0]), std::copy(&r.B[0][0], &r.B[0][0] + 12, &c.B[0][0]);
                std::copy(&r.C[0][0], &r.C[0][0] + 12, &c.C[0][0]), std::copy(&r.O[0][0], &r.O[0][0] + 12, &c.O[0][0]);
                c.Coverage->ResizeWithType(r.W, r.H, DEPTH_BUFFER_TYPE_UC);
                std::copy(cover, cover + 150 * 37, c.Coverage->GetDataUC());
                return c;
            };
            const TResult chunked = runAll(copy(), true), byTexel = runAll(copy(), false);
            KSN_TouchupBand() = {};
            EXPECT_EQ(chunked.Seen, byTexel.Seen);
            EXPECT_TRUE(chunked.Map == byTexel.Map);
            EXPECT_TRUE(chunked.Mask == byTexel.Mask);
            EXPECT_TRUE(chunked.Coverage == byTexel.Coverage);
            for (int k = 0; k < 6; ++k) EXPECT_EQ(chunked.Counted[k], byTexel.Counted[k]) << "kernel " << k;
            ++scans, texels += int(byTexel.Seen.size());
        }
    }
    // The table reaches both kinds of texel in quantity.
    EXPECT_EQ(scans, 256 * int(std::size(triangles)));
    EXPECT_GT(texels, 100000);
}

// The kernels that paint whole runs of a row as byte planes (replace,
// erase and the per-channel operations, without a brush image) write every
// byte the texel-by-texel rule writes, in the AVX2 and the baseline build: runs of 1 to 9 texels around the lane
// widths and around the chunk, slivers, edges through texel centres, corners
// off the map, the edge band on and off (which keeps the texel path),
// masks, 3- and 4-byte maps, coverage bytes that keep texels out, weights
// of 0 at the overlay's edges, strengths and levels shared or not.
struct RunCountingReplace : touchup_ops::ReplaceOp {
    int* Runs = nullptr;
    bool ApplyRun(const TTouchupRun& r) const
    {
        ++*Runs;
        return ReplaceOp::ApplyRun(r);
    }
};

TEST_F(TouchupScanTest, RunKernelsPaintTheTexelByTexelBytes)
{
    struct TShape {
        float P[3][2];
    };
    std::vector<TShape> shapes = {
        {{{-20, -5}, {170, 10}, {30, 50}}},
        {{{0.3f, 0.2f}, {149.7f, 1.1f}, {148, 1.9f}}},            // a sliver along whole rows
        {{{0.5f, 0.5f}, {149.5f, 0.5f}, {0.5f, 36.5f}}},          // corners on texel centres
        {{{-7.5f, 3.5f}, {20.5f, -9.5f}, {10.5f, 45.5f}}},        // corners off the map, edges through centres
        {{{140, 30}, {160, 40}, {145, 45}}},                      // over the right and bottom edges
    };
    // Rows of 0 to w texels for w around the lanes (2, 4, 8, 16) and the chunk (64).
    for (int w : {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 66, 129})
        for (float x0 : {2.5f, 3.0f, 3.3f}) shapes.push_back({{{x0, 1}, {x0 + float(w), 1}, {x0 + float(w), 30}}});
    for (int w : {1, 2, 3, 5, 8, 9}) shapes.push_back({{{10.5f, 4.5f}, {10.5f + float(w), 4.5f}, {10.5f, 34.5f}}});

    const int W = 150, H = 37;
    // One scene from its seed, made once and given alike to both scans.
    struct TScene {
        int Bpp = 3;
        bool Extend = false, Mask = false;
        std::vector<unsigned char> Map, Source, Overlay, Cover, MaskBytes;
        float P[3][3], O[3][2], C[3][4];
    };
    auto makeScene = [&](uint32_t seed, const TShape& shape, int variant) {
        std::mt19937 random(seed);
        auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
        auto bytes = [&](size_t n, int zeroEvery) {
            std::vector<unsigned char> v(n);
            for (auto& b : v) b = zeroEvery && random() % unsigned(zeroEvery) ? 0 : static_cast<unsigned char>(random());
            return v;
        };
        const bool colours = variant & 2, levels = variant & 4;
        TScene sc;
        sc.Extend = variant & 1, sc.Mask = variant & 8, sc.Bpp = 3 + (variant >> 4 & 1);
        sc.Source = bytes(size_t(W * H * sc.Bpp), 0);
        sc.Map = sc.Source;
        for (size_t i = 0; i < sc.Map.size(); i += 7) sc.Map[i] = static_cast<unsigned char>(random());   // earlier paint
        sc.Overlay = bytes(size_t(64 * 48), 0);
        for (size_t i = 0; i < sc.Overlay.size(); i += 3) sc.Overlay[i] = 0;
        sc.Cover = bytes(size_t(W * H), 11);   // a few texels covered better already
        sc.MaskBytes = bytes(size_t(W * H), 0);
        for (int k = 0; k < 3; ++k) {
            sc.P[k][0] = shape.P[k][0], sc.P[k][1] = shape.P[k][1];
            sc.P[k][2] = levels ? uniform(-0.1f, 1.2f) : 1.0f;
            sc.O[k][0] = uniform(-10, 70), sc.O[k][1] = uniform(-8, 55);   // past the overlay's edges
            for (int c = 0; c < 4; ++c) sc.C[k][c] = colours || k == 0 ? uniform(-0.2f, 1.2f) : sc.C[0][c];
        }
        return sc;
    };
    auto build = [&](TRaster& r, const TScene& sc) {
        r.OverlayW = 64, r.OverlayH = 48;
        r.Setup(W, H, 0, 0, sc.Bpp == 4 ? 4 : 3);
        std::copy(sc.Map.begin(), sc.Map.end(), r.Map.Data());
        std::copy(sc.Source.begin(), sc.Source.end(), r.Source.Data());
        std::copy(sc.Overlay.begin(), sc.Overlay.end(), r.Overlay.Data());
        std::copy(sc.Cover.begin(), sc.Cover.end(), r.Coverage->GetDataUC());
        if (sc.Mask) {
            r.SetMask(0);
            std::copy(sc.MaskBytes.begin(), sc.MaskBytes.end(), r.MaskCopy.Data());
            std::copy(sc.MaskBytes.begin(), sc.MaskBytes.end(), r.LiveMask.Data());
        }
        r.Extend = sc.Extend;
        for (int k = 0; k < 3; ++k) {
            std::copy(sc.P[k], sc.P[k] + 3, r.P[k]);
            r.O[k][0] = sc.O[k][0], r.O[k][1] = sc.O[k][1];
            std::copy(sc.C[k], sc.C[k] + 4, r.C[k]);
        }
    };
    struct TResult {
        std::vector<unsigned char> Map, Mask, Coverage;
        bool Counted = false;
        bool operator==(const TResult&) const = default;
    };
    auto run = [&](const TScene& scene, bool aa, auto op, bool byTexel) {
        TRaster r;
        build(r, scene);
        Project->AntiAliasPaint = aa;
        TResult out;
        out.Counted = r.Run([&](KSN_TOUCHUP_RASTER_PARAMS) {
            const TTouchupTriangle t = KSN_TOUCHUP_RASTER_TRIANGLE;
            return byTexel ? TouchupScanTriangleByTexel(t, op) : TouchupScanTriangle(t, op);
        });
        EXPECT_TRUE(r.GuardsIntact());
        out.Map.assign(r.Map.Bytes.begin(), r.Map.Bytes.end());
        out.Mask.assign(r.LiveMask.Bytes.begin(), r.LiveMask.Bytes.end());
        out.Coverage.assign(r.Coverage->GetDataUC(), r.Coverage->GetDataUC() + W * H);
        return out;
    };
    using namespace touchup_ops;
    int compared = 0, counted = 0, runs = 0;
    uint32_t seed = 7;
    for (size_t n = 0; n < shapes.size(); ++n)
        for (int variant = 0; variant < 32; ++variant) {
            ++seed;
            const bool aa = (seed & 1) != 0;
            SCOPED_TRACE(testing::Message() << "shape " << n << ", variant " << variant << ", seed " << seed);
            const TScene scene = makeScene(seed, shapes[n], variant);
            auto same = [&](const char* name, auto op) {
                const TResult lanes = run(scene, aa, op, false);
                KSN_TouchupAllowAvx2 = false;   // the baseline build of the lanes
                const TResult baseline = run(scene, aa, op, false);
                KSN_TouchupAllowAvx2 = true;
                const TResult texels = run(scene, aa, op, true);
                EXPECT_TRUE(lanes == texels) << name;
                EXPECT_TRUE(baseline == texels) << name << " (baseline build)";
                ++compared, counted += texels.Counted;
            };
            same("replace", RunCountingReplace{{}, &runs});
            if (variant & 8) same("erase", EraseOp{});
            same("multiply", AdjustOp<MultiplyRule>{});
            same("lighten", AdjustOp<LightRule<1>>{});
            same("darken", AdjustOp<LightRule<-1>>{});
            same("rgb up", AdjustOp<RgbRule<1>>{});
            same("rgb down", AdjustOp<RgbRule<-1>>{});
            same("dodge", AdjustOp<DodgeRule>{});
            same("burn", AdjustOp<BurnRule>{});
            same("contrast up", AdjustOp<ContrastRule<1>>{ContrastRule<1>{int(seed % 256)}});
            same("contrast down", AdjustOp<ContrastRule<-1>>{ContrastRule<-1>{int(seed * 7 % 256)}});
        }
    EXPECT_GT(counted, compared / 2);
    EXPECT_GT(runs, 10000) << "runs that reached the kernel's planes";
}

// [SECTION] Bad input

TEST_F(TouchupScanTest, BadArgumentsTouchNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* Why;
        std::function<void(TRaster&)> Spoil;
    };
    const Case cases[] = {
        {"0 x 0 map", [](TRaster& r) { r.W = r.H = 0; }},
        {"negative height", [](TRaster& r) { r.H = -3; }},
        {"stride below the width", [](TRaster& r) { r.Stride = 8; }},
        {"2 bytes a texel", [](TRaster& r) { r.Bpp = 2; }},
        {"null map", [](TRaster& r) { r.Map.Null = true; }},
        {"null source copy", [](TRaster& r) { r.Source.Null = true; }},
        {"brush image without size", [](TRaster& r) { r.SetBrush(2, 2, {1, 1, 1, 255}), r.BrushW = 0; }},
        {"brush image of 3 bytes", [](TRaster& r) { r.SetBrush(2, 2, {1, 1, 1, 255}), r.BrushBpp = 3; }},
        {"mask without its copy", [](TRaster& r) { r.SetMask(9), r.MaskCopy.Null = true; }},
        {"coverage smaller than the map", [](TRaster& r) { r.Coverage->ResizeWithType(8, 8, DEPTH_BUFFER_TYPE_UC); }},
        {"corner not finite", [nan](TRaster& r) { r.P[1][0] = nan; }},
        {"colour not finite", [nan](TRaster& r) { r.C[2][3] = nan; }},
        {"collinear corners", [](TRaster& r) { r.P[2][0] = 80, r.P[2][1] = 0; }},
        {"no overlay", [](TRaster& r) { r.Overlay.Null = true; }},
    };
    using B = TKSN_TouchupBrush;
    const TMember members[] = {
        &B::RasterizeTriangle_Normal,       &B::RasterizeTriangle_Clone,          &B::RasterizeTriangle_Erase,
        &B::RasterizeTriangle_Multiply,     &B::RasterizeTriangle_Lighten,        &B::RasterizeTriangle_Darken,
        &B::RasterizeTriangle_RgbUp,        &B::RasterizeTriangle_RgbDown,        &B::RasterizeTriangle_Dodge,
        &B::RasterizeTriangle_Burn,         &B::RasterizeTriangle_ContrastUp,     &B::RasterizeTriangle_ContrastDown,
        &B::RasterizeTriangle_SaturationUp, &B::RasterizeTriangle_SaturationDown, &B::RasterizeTriangle_HueUp,
        &B::RasterizeTriangle_HueDown,      &B::RasterizeTriangle_Colorize,       &B::RasterizeTriangle_HueToTarget,
        &B::RasterizeTriangle_SaturationToTarget, &B::RasterizeTriangle_LightnessToTarget,
        &B::RasterizeTriangle_Blur,         &B::RasterizeTriangle_Smudge,         &B::RasterizeTriangle_PixelBlur,
        &B::RasterizeTriangle_Despeckle,    &B::RasterizeTriangle_EdgeEnhance,    &B::RasterizeTriangle_Emboss,
        &B::RasterizeTriangle_Noise,
    };
    for (const Case& c : cases)
        for (size_t m = 0; m < std::size(members); ++m) {
            SCOPED_TRACE(testing::Message() << c.Why << ", member " << m);
            TRaster r;
            r.Setup(16, 16, 50, 255);
            r.SetOverdraw(255);
            c.Spoil(r);
            const auto map = r.Map.Bytes, mask = r.LiveMask.Bytes;
            EXPECT_FALSE(r.Call(Brush, members[m]));
            EXPECT_EQ(r.Map.Bytes, map);
            EXPECT_EQ(r.LiveMask.Bytes, mask);
            EXPECT_TRUE(r.GuardsIntact());
        }
    // No coverage bytes: the scan's error, before anything is written.
    TRaster r;
    r.Setup(16, 16, 50, 255);
    r.NullCoverage = true;
    const auto map = r.Map.Bytes;
    EXPECT_THROW(r.Call(Brush, &TKSN_TouchupBrush::RasterizeTriangle_Normal), std::logic_error);
    EXPECT_EQ(r.Map.Bytes, map);
}

// [SECTION] Bleed and the UV overlap test

TEST_F(TouchupScanTest, BleedTakesTheNearestFullyCoveredTexel)
{
    TRaster r;
    r.Setup(16, 16, 0, 255);
    TGuarded overdraw;
    overdraw.Reset(16 * 16, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 6; ++x) {
            overdraw[size_t(y * 16 + x)] = 255;
            r.Texel(x, y)[0] = 200;
        }
    r.SetColor(1, 1, 1);
    r.SetMask(0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 6; ++x) r.MaskCopy[size_t(y * 16 + x)] = 255;
    TKSN_BleedSettings settings;
    const bool changed = r.Run([&](KSN_TOUCHUP_RASTER_PARAMS) {
        static_cast<void>(overdrawPixels);   // the test's own overdraw map stands in
        return KSN_BleedRasterizeTriangle(settings, viewport, mapSource, polygonIndex, mapP0, mapP1, mapP2, brushP0,
                                          brushP1, brushP2, color0, color1, color2, mapWidth, mapStride, mapHeight,
                                          mapPixels, sourcePixels, sourceMask, mapBytesPerPixel, coverage, brushPixels,
                                          brushWidth, brushHeight, brushBytesPerPixel, overlayP0, overlayP1, overlayP2,
                                          overlayPixels, overlayWidth, overlayHeight, extendOverEdges, overdraw.Data());
    });
    EXPECT_TRUE(changed);
    EXPECT_EQ(r.Texel(6, 5)[0], 200);   // squared distance 1
    EXPECT_EQ(r.LiveMask[5 * 16 + 6], 255);
    EXPECT_EQ(r.Texel(8, 5)[0], 0);     // squared distance 9: beyond R2 = 4
    EXPECT_TRUE(overdraw.GuardsIntact() && r.GuardsIntact());
}

TEST(TouchupOverlap, ThirdCoverCountsAsOverlap)
{
    std::vector<uint8_t> counters(16 * 16, 0);
    const float a[2] = {1, 1}, b[2] = {12, 1}, c[2] = {1, 12};
    bool overlaps = true;
    RasterizeTriangle_TestingForOverlap(overlaps, a, b, c, 16, 16, counters.data(), 1);
    EXPECT_FALSE(overlaps);
    EXPECT_EQ(counters[3 * 16 + 3], 1);
    RasterizeTriangle_TestingForOverlap(overlaps, a, b, c, 16, 16, counters.data(), 1);
    EXPECT_FALSE(overlaps);
    RasterizeTriangle_TestingForOverlap(overlaps, a, b, c, 16, 16, counters.data(), 1);
    EXPECT_TRUE(overlaps);

    const float far[2] = {-40, -40}, far2[2] = {-30, -40}, far3[2] = {-40, -30};
    std::vector<uint8_t> untouched(16 * 16, 0);
    RasterizeTriangle_TestingForOverlap(overlaps, far, far2, far3, 16, 16, untouched.data(), 1);
    EXPECT_FALSE(overlaps);
    EXPECT_EQ(untouched, std::vector<uint8_t>(16 * 16, 0));

    std::vector<uint8_t> full(16 * 16, 255);
    RasterizeTriangle_TestingForOverlap(overlaps, a, b, c, 16, 16, full.data(), 1);
    EXPECT_FALSE(overlaps) << "a counter at 255 wraps to 0 and does not count";
    EXPECT_EQ(full[3 * 16 + 3], 0);
}

// Triangles run in the two-pass pattern of the mesh's overlap test, with
// corners on texel centres so that their shared edges pass through texel
// centres: texels on a shared edge are covered by both neighbours and must
// not make either of them overlap; a triangle over another's inside must.
TEST(TouchupOverlap, SharedEdgesThroughTexelCentresAreNoOverlap)
{
    using Tri = std::array<std::array<float, 2>, 3>;
    struct Case {
        const char* name;
        std::vector<Tri> triangles;
        std::vector<bool> overlapping;   // per triangle, in the second pass
    };
    // Small squares (4 x 4 texels) split on a diagonal, as a polygon fan
    // splits a UV quad; corners at x.5 are texel centres.
    const Tri lower = {{{0.5f, 0.5f}, {4.5f, 0.5f}, {4.5f, 4.5f}}}, upper = {{{0.5f, 0.5f}, {4.5f, 4.5f}, {0.5f, 4.5f}}};
    const Tri right = {{{4.5f, 0.5f}, {8.5f, 0.5f}, {8.5f, 4.5f}}}, rightUp = {{{4.5f, 0.5f}, {8.5f, 4.5f}, {4.5f, 4.5f}}};
    const Tri above = {{{0.5f, 4.5f}, {4.5f, 4.5f}, {4.5f, 8.5f}}}, aboveUp = {{{0.5f, 4.5f}, {4.5f, 8.5f}, {0.5f, 8.5f}}};
    const Tri shifted = {{{1.5f, 0.5f}, {5.5f, 0.5f}, {5.5f, 4.5f}}};
    const Case cases[] = {
        {"one square's two triangles", {lower, upper}, {false, false}},
        {"four triangles of two squares side by side", {lower, upper, right, rightUp}, {false, false, false, false}},
        {"a square with one above and one beside it", {lower, upper, right, rightUp, above, aboveUp},
         {false, false, false, false, false, false}},
        {"a triangle moved a texel over its neighbour", {lower, upper, shifted}, {true, false, true}},
        {"the same triangle twice", {lower, lower}, {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> counters(16 * 16, 0);
        std::vector<bool> got;
        for (int pass = 0; pass < 2; ++pass)
            for (const Tri& t : c.triangles) {
                bool overlaps = false;
                RasterizeTriangle_TestingForOverlap(overlaps, t[0].data(), t[1].data(), t[2].data(), 16, 16,
                                                    counters.data(), 1);
                if (pass == 1) got.push_back(overlaps);
            }
        EXPECT_EQ(got, c.overlapping);
    }
}

} // namespace

namespace {

// The first inside column of a row found from the weights' lines is the
// first one the per-texel test finds walking the whole box, on every row of
// triangles of all shapes: random ones, slivers, triangles past the map's
// edges, corners on whole and half texels, huge and tiny ones, and maps of
// odd and one-texel sizes. The set-up's box and weights are checked too
// (the edges are made only for the edge band).
TEST(TouchupScanSetup, FirstInsideColumnIsThePerTexelWalksFirst)
{
    struct TCase {
        float P[3][2];
        int W, H;
    };
    std::vector<TCase> cases = {
        {{{0.5f, 0.5f}, {8.5f, 0.5f}, {0.5f, 8.5f}}, 16, 16},         // corners on texel centres
        {{{0, 0}, {8, 0}, {0, 8}}, 16, 16},                           // corners on texel edges
        {{{-5, -5}, {40, 3}, {7, 50}}, 17, 13},                       // past every edge, odd sizes
        {{{0.2f, 0.3f}, {100.7f, 0.31f}, {50.1f, 0.9f}}, 128, 4},     // a sliver along a row
        {{{3.3f, 0.1f}, {3.31f, 60.2f}, {3.9f, 30.0f}}, 8, 64},       // a sliver down a column
        {{{0.1f, 0.1f}, {0.4f, 0.2f}, {0.2f, 0.45f}}, 1, 1},          // one texel, no centre inside
        {{{-1e6f, -3}, {1e6f, 2}, {5, 1e6f}}, 33, 9},                 // huge
        {{{2.5f, 2.5f}, {2.5f, 2.5f}, {9.5f, 4.5f}}, 16, 16},         // degenerate: no set-up
    };
    std::mt19937 random(26);
    std::uniform_real_distribution<float> coordinate(-12.0f, 76.0f), sub(0.0f, 1.0f);
    for (int i = 0; i < 400; ++i) {
        TCase c{};
        for (auto& p : c.P) p[0] = coordinate(random), p[1] = coordinate(random);
        if (i % 4 == 1)   // whole and half texels, where the tests sit exactly on the lines
            for (auto& p : c.P) p[0] = std::round(p[0] * 2.0f) * 0.5f, p[1] = std::round(p[1] * 2.0f) * 0.5f;
        if (i % 4 == 2)   // thin: the third corner near the first edge
            c.P[2][0] = c.P[0][0] + (c.P[1][0] - c.P[0][0]) * sub(random) + 0.01f, c.P[2][1] = c.P[0][1] + 0.02f;
        c.W = 1 + int(sub(random) * 70.0f), c.H = 1 + int(sub(random) * 70.0f);
        cases.push_back(c);
    }
    int rows = 0, found = 0;
    for (size_t n = 0; n < cases.size(); ++n) {
        const TCase& c = cases[n];
        for (bool extend : {false, true}) {
            const float p0[3] = {c.P[0][0], c.P[0][1], 1}, p1[3] = {c.P[1][0], c.P[1][1], 1}, p2[3] = {c.P[2][0], c.P[2][1], 1};
            TTouchupScanSetup s;
            if (!s.Init(p0, p1, p2, c.W, c.H, extend)) continue;
            ASSERT_TRUE(s.X0 >= 0 && s.X1 < c.W && s.Y0 >= 0 && s.Y1 < c.H) << n;
            for (int y = s.Y0; y <= s.Y1; ++y) {
                const double rowB0 = s.RowB0 + s.StepY0 * y, rowB1 = s.RowB1 + s.StepY1 * y;
                int first = -1;
                for (int x = s.X0; x <= s.X1 && first < 0; ++x) {
                    const double b0 = rowB0 + s.StepX0 * x, b1 = rowB1 + s.StepX1 * x;
                    if (TouchupInside(b0) && TouchupInside(b1) && TouchupInside(1.0 - b0 - b1)) first = x;
                }
                ++rows;
                found += first >= 0;
                ASSERT_EQ(TouchupFirstInside(s, rowB0, rowB1), first) << "case " << n << " row " << y;
            }
            if (extend) {
                // The edge band's distance at a corner is 0.
                EXPECT_EQ(s.EdgeDistance2(int(std::floor(s.X[0])), int(std::floor(s.Y[0]))) <= 2.0f, true) << n;
            }
        }
    }
    EXPECT_GT(found, 1000) << "rows with inside texels";
    EXPECT_GT(rows - found, 100) << "rows without";
}

// The run scan's integer paint weight is the double product's truncation,
// trunc(double(S) o), for every overlay byte o, at strengths where products
// fall exactly on whole numbers (1, halves, 1/255 steps), just below and above
// them, the smallest float steps, subnormals, 0 and random ones.
TEST(TouchupScanSetup, IntegerPaintWeightIsTheDoubleProductsTruncation)
{
    std::vector<float> strengths = {0.0f, 1.0f, 0.5f, 0.25f, 0.7f, 1.0f / 255.0f, 128.0f / 255.0f, 254.0f / 255.0f,
                                    1.0f / 256.0f, 1.0f / 512.0f, 0.003f, std::nextafter(1.0f, 0.0f),
                                    std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(),
                                    std::ldexp(1.0f, -8), std::ldexp(1.0f, -9), std::ldexp(1.0f, -30)};
    for (int k = 1; k < 255; k += 7) {
        const float whole = float(k) / 255.0f;
        strengths.push_back(std::nextafter(whole, 0.0f)), strengths.push_back(std::nextafter(whole, 2.0f));
    }
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 2000; ++i) strengths.push_back(unit(random));
    for (const float s : strengths) {
        const TTouchupStrengthFactor factor(s);
        for (int o = 0; o < 256; ++o)
            ASSERT_EQ(factor.Weight(o), int(double(s) * double(o))) << "strength " << s << " sample " << o;
    }
}

} // namespace
