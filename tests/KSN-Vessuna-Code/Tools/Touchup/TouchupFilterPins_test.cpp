// The filters and noise pinned byte for byte: each case runs a few
// overlapping triangles (one reaching past the map's edges, one painted over
// the others, with the edge band on or off) over a noisy map with a ragged
// overdraw map, a noisy overlay and picture and uneven corner strengths, and
// hashes what the pass leaves (map, live mask, coverage bytes, the members'
// answers). The hashes were taken from the straightforward per-texel kernels;
// a faster kernel must leave the same bytes.
#include "KSN_ProjectEditTestSupport.h"

#include "KSN_Project.h"
#include "QORLookupTables.h"
#include "QORString.h"
#include "TouchupRasterTestSupport.h"
#include "Touchup_Internal.h"

#include <random>

namespace {

using namespace ksn_edit_test;
using namespace touchup_raster_test;

class TouchupFilterPinsTest : public ProjectEditFixture {
protected:
    TKSN_ColorBrush* Brush = nullptr;
    void SetUp() override
    {
        ProjectEditFixture::SetUp();
        QORMath_InitializeLookupTables();
        Create_Adjust_Saturation_Before_Lightness_To_Target_Table();   // as start-up does
        Create_Saturation_Up_Table(0.1f);                               // as the press does
        EraseMaskBeforeUse = false;
        Brush = new TKSN_ColorBrush;
        Tools.push_back(Brush);
    }
    void TearDown() override
    {
        EdgeEnhanceThickness = 0.01f;
        ProjectEditFixture::TearDown();
    }
};

uint64_t Fnv(uint64_t h, const unsigned char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

struct TPinCase {
    const char* Name;
    TMember Member;
    int W, H, Bpp;
    bool Overdraw;     // a ragged overdraw map (else none: every texel counts)
    bool Mask;         // a live mask with its copy
    int BrushW, BrushH;   // 0: no brush image
    float Thickness;
    bool AntiAlias;
    uint64_t Expected;
};

uint64_t RunCase(TKSN_ColorBrush* brush, const TPinCase& c)
{
    // Sizes as small bounded values: GCC 12 otherwise warns about fills it cannot size.
    const auto mapW = uint8_t(c.W), mapH = uint8_t(c.H), bpp = uint8_t(c.Bpp);
    const auto brushW = uint8_t(c.BrushW), brushH = uint8_t(c.BrushH);
    std::mt19937 random(uint32_t(c.W * 131 + c.H * 7 + c.Bpp));
    TRaster r;
    r.Setup(mapW, mapH, 0, 0, bpp);
    for (size_t i = 0; i < r.Source.Size; ++i) r.Map[i] = r.Source[i] = static_cast<unsigned char>(random());
    // Stretches of equal texels too, so that flat windows (deviation 0) occur.
    for (size_t i = 0; i + 3 < r.Source.Size; i += 37) r.Source[i + 3] = r.Source[i];
    if (c.Overdraw) {
        r.SetOverdraw(0);
        const unsigned char rings[4] = {255, 127, 63, 0};
        for (int i = 0; i < c.W * c.H; ++i) r.Overdraw[size_t(i)] = random() % 5 ? 255 : rings[random() % 4];
    }
    if (c.Mask) {
        r.HasMask = true;   // Setup sized both mask planes
        for (int i = 0; i < c.W * c.H; ++i) r.MaskCopy[size_t(i)] = r.LiveMask[size_t(i)] = static_cast<unsigned char>(random());
    }
    for (int i = 0; i < r.OverlayW * r.OverlayH; ++i)
        r.Overlay[size_t(i)] = random() % 6 ? static_cast<unsigned char>(random()) : 0;
    if (brushW) {
        r.SetBrush(brushW, brushH, {0, 0, 0, 0});
        for (size_t i = 0; i < r.Brush.Size; ++i) r.Brush[i] = static_cast<unsigned char>(random());
        // A flat patch, where the relief filters see no change.
        for (int y = 0; y < c.BrushH / 3; ++y)
            for (int x = 0; x < c.BrushW / 3; ++x)
                for (int k = 0; k < 4; ++k) r.Brush[size_t((y * c.BrushW + x) * 4 + k)] = 90;
    }
    Project->AntiAliasPaint = c.AntiAlias;
    EdgeEnhanceThickness = c.Thickness;
    brush->SetStrength(0.73f);
    QORSetRandomSeed(4711);

    const float w = float(c.W), h = float(c.H);
    struct TTri {
        float P[3][2];
        float Level[3];
        float Strength[3];
        bool Extend;
    };
    const TTri tris[] = {
        {{{-1.3f, -0.7f}, {w + 0.6f, 0.2f}, {0.4f, h + 1.1f}}, {1, 1, 1}, {1.0f, 0.6f, 1.4f}, true},
        {{{w + 0.6f, 0.2f}, {w + 1.2f, h + 0.9f}, {0.4f, h + 1.1f}}, {1, 1, 1}, {0.8f, 0.8f, 0.8f}, false},
        {{{w * 0.3f, h * 0.2f}, {w * 0.8f, h * 0.45f}, {w * 0.25f, h * 0.9f}}, {1, 0.7f, 0.4f}, {0.2f, 1, 0.5f}, true},
        {{{w * 0.5f, -3.0f}, {w + 3.0f, h * 0.5f}, {w * 0.6f, h * 0.6f}}, {0.5f, 0.5f, 0.5f}, {1, 1, 1}, false},
    };
    uint64_t hash = 1469598103934665603ull;
    for (const TTri& t : tris) {
        for (int k = 0; k < 3; ++k) {
            r.P[k][0] = t.P[k][0], r.P[k][1] = t.P[k][1], r.P[k][2] = t.Level[k];
            // The picture a little beyond 0..1, so wrapping and edge repeats occur.
            r.B[k][0] = t.P[k][0] / w * 1.2f - 0.1f, r.B[k][1] = t.P[k][1] / h * 1.15f - 0.05f;
            r.O[k][0] = t.P[k][0] * 2.5f + 0.3f, r.O[k][1] = t.P[k][1] * 2.5f - 0.2f;
            r.C[k][0] = 0.9f, r.C[k][1] = 0.3f, r.C[k][2] = 0.1f, r.C[k][3] = t.Strength[k];
        }
        r.Extend = t.Extend;
        const unsigned char answer = r.Call(brush, c.Member) ? 1 : 0;
        hash = Fnv(hash, &answer, 1);
    }
    EXPECT_TRUE(r.GuardsIntact());
    hash = Fnv(hash, r.Map.Bytes.data(), r.Map.Bytes.size());
    hash = Fnv(hash, r.LiveMask.Bytes.data(), r.LiveMask.Bytes.size());
    hash = Fnv(hash, r.Coverage->GetDataUC(), size_t(c.W * c.H));
    return hash;
}

TEST_F(TouchupFilterPinsTest, FiltersAndNoiseLeaveThePinnedBytes)
{
    using B = TKSN_TouchupBrush;
    const TPinCase cases[] = {
        {"pixel blur 23x17", &B::RasterizeTriangle_PixelBlur, 23, 17, 3, true, false, 0, 0, 0.01f, true, 0x98db7e9a1a32db51ull},
        {"pixel blur 4 bytes, no overdraw", &B::RasterizeTriangle_PixelBlur, 23, 17, 4, false, true, 0, 0, 0.01f, false, 0xce1875e4dd813d50ull},
        {"pixel blur 1x1", &B::RasterizeTriangle_PixelBlur, 1, 1, 3, true, false, 0, 0, 0.01f, true, 0x3b2bc0928b11f550ull},
        {"pixel blur 2x3", &B::RasterizeTriangle_PixelBlur, 2, 3, 4, true, false, 0, 0, 0.01f, true, 0x4d0d7f77de060e38ull},
        {"pixel blur 70x9", &B::RasterizeTriangle_PixelBlur, 70, 9, 3, true, false, 0, 0, 0.01f, false, 0x26ac539438225c8eull},
        {"despeckle 23x17", &B::RasterizeTriangle_Despeckle, 23, 17, 3, true, false, 0, 0, 0.01f, true, 0xd28d058ae55c7c16ull},
        {"despeckle 4 bytes, no overdraw", &B::RasterizeTriangle_Despeckle, 23, 17, 4, false, true, 0, 0, 0.01f, false, 0x88ba62f5dbc36dc8ull},
        {"despeckle 1x1", &B::RasterizeTriangle_Despeckle, 1, 1, 3, true, false, 0, 0, 0.01f, true, 0x3b2bc0928b11f550ull},
        {"despeckle 3x2", &B::RasterizeTriangle_Despeckle, 3, 2, 3, false, false, 0, 0, 0.01f, true, 0x84a2cb98faee6dedull},
        {"despeckle 70x9", &B::RasterizeTriangle_Despeckle, 70, 9, 4, true, false, 0, 0, 0.01f, false, 0x1380e70554a695fbull},
        {"blur", &B::RasterizeTriangle_Blur, 23, 17, 3, false, false, 13, 11, 0.01f, true, 0x5bad4ba20cf3d25cull},
        {"blur with a mask", &B::RasterizeTriangle_Blur, 23, 17, 4, false, true, 13, 11, 0.01f, false, 0x07708b3328e46910ull},
        {"smudge", &B::RasterizeTriangle_Smudge, 23, 17, 3, false, false, 13, 11, 0.01f, true, 0x30445b96484d6d70ull},
        {"smudge with a mask", &B::RasterizeTriangle_Smudge, 23, 17, 4, false, true, 13, 11, 0.01f, false, 0xbf3d46a65bcdcb8aull},
        {"edge enhance 0.005", &B::RasterizeTriangle_EdgeEnhance, 23, 17, 3, false, true, 29, 19, 0.005f, true, 0x85600c40110d71e1ull},
        {"edge enhance 0.01", &B::RasterizeTriangle_EdgeEnhance, 23, 17, 4, false, false, 29, 19, 0.01f, false, 0x8b3d7f8a9b091c35ull},
        {"edge enhance 0.2", &B::RasterizeTriangle_EdgeEnhance, 23, 17, 3, false, false, 29, 19, 0.2f, true, 0x102251e1c2244762ull},
        {"edge enhance 0.03 on a small picture", &B::RasterizeTriangle_EdgeEnhance, 31, 21, 3, false, false, 5, 4, 0.03f, true, 0x78856e79b5e59e5eull},
        {"emboss 0.005", &B::RasterizeTriangle_Emboss, 23, 17, 3, false, false, 29, 19, 0.005f, true, 0xe218734962da31e0ull},
        {"emboss 0.01", &B::RasterizeTriangle_Emboss, 23, 17, 4, false, true, 29, 19, 0.01f, false, 0x428f2a05407b02d5ull},
        {"emboss 0.2", &B::RasterizeTriangle_Emboss, 23, 17, 3, false, false, 29, 19, 0.2f, true, 0x7bde1fa38ff129beull},
        {"emboss 0.03 on a large picture", &B::RasterizeTriangle_Emboss, 31, 21, 3, false, false, 97, 83, 0.03f, false, 0x088f43046d5978f3ull},
        {"noise", &B::RasterizeTriangle_Noise, 23, 17, 3, false, false, 0, 0, 0.01f, true, 0x3beab801c449f0a4ull},
        {"noise over a picture", &B::RasterizeTriangle_Noise, 23, 17, 4, false, true, 13, 11, 0.01f, false, 0x021040136ba368f2ull},
        {"noise 70x9", &B::RasterizeTriangle_Noise, 70, 9, 3, false, false, 0, 0, 0.01f, true, 0xfa4af9245360329full},
    };
    for (const TPinCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const uint64_t hash = RunCase(Brush, c);
        EXPECT_EQ(hash, c.Expected) << std::hex << "0x" << hash;
    }
}

// The filters, noise and the colour-model operations through the run scan
// (the lanes find each run's weights, the kernel's rule goes over the run)
// leave the bytes of the texel scan, in the AVX2 and the baseline build:
// rows of 1 to 65 texels around the lane widths and the chunk, corners off the map, 3- and 4-byte maps,
// ragged overdraw or none, a live mask or none, pictures sampled beyond
// their edges (wrapped), coverage bytes that keep texels out (noise then
// draws for them neither), shared or varying strengths and levels, overlays
// with blank stretches (weight 0, where noise still draws).
TEST_F(TouchupFilterPinsTest, RunScanLeavesTheTexelScanBytes)
{
    using B = TKSN_TouchupBrush;
    struct TMemberCase {
        const char* Name;
        TMember Member;
        bool Picture;
    };
    const TMemberCase members[] = {
        {"pixel blur", &B::RasterizeTriangle_PixelBlur, false}, {"despeckle", &B::RasterizeTriangle_Despeckle, false},
        {"edge enhance", &B::RasterizeTriangle_EdgeEnhance, true}, {"emboss", &B::RasterizeTriangle_Emboss, true},
        {"noise", &B::RasterizeTriangle_Noise, false}, {"noise over a picture", &B::RasterizeTriangle_Noise, true},
        {"blur", &B::RasterizeTriangle_Blur, true}, {"smudge", &B::RasterizeTriangle_Smudge, true},
        {"saturation up", &B::RasterizeTriangle_SaturationUp, false},
        {"saturation up over a picture", &B::RasterizeTriangle_SaturationUp, true},
        {"saturation down over a picture", &B::RasterizeTriangle_SaturationDown, true},
        {"hue up", &B::RasterizeTriangle_HueUp, false}, {"hue down over a picture", &B::RasterizeTriangle_HueDown, true},
        {"colourise", &B::RasterizeTriangle_Colorize, false}, {"colourise over a picture", &B::RasterizeTriangle_Colorize, true},
        {"hue to target", &B::RasterizeTriangle_HueToTarget, false},
        {"saturation to target over a picture", &B::RasterizeTriangle_SaturationToTarget, true},
        {"lightness to target", &B::RasterizeTriangle_LightnessToTarget, false},
        {"lightness to target over a picture", &B::RasterizeTriangle_LightnessToTarget, true},
    };
    struct TShape {
        float P[3][2];
    };
    std::vector<TShape> shapes = {
        {{{-20, -5}, {90, 10}, {30, 40}}},
        {{{0.3f, 0.2f}, {69.7f, 1.1f}, {68, 1.9f}}},         // a sliver along whole rows
        {{{-7.5f, 3.5f}, {20.5f, -9.5f}, {10.5f, 35.5f}}},   // corners off the map, edges through centres
        {{{60, 20}, {80, 30}, {65, 35}}},                    // over the right and bottom edges
    };
    for (int w : {1, 2, 7, 8, 9, 15, 16, 17, 63, 64, 65})
        shapes.push_back({{{2.5f, 1}, {2.5f + float(w), 1}, {2.5f + float(w), 30}}});
    const int W = 70, H = 31;
    struct TResult {
        std::vector<unsigned char> Map, Mask, Coverage;
        bool Counted = false;
        bool operator==(const TResult&) const = default;
    };
    int compared = 0, counted = 0;
    uint32_t seed = 3;
    for (size_t n = 0; n < shapes.size(); ++n)
        for (int variant = 0; variant < 32; ++variant)
            for (const TMemberCase& m : members) {
                ++seed;
                SCOPED_TRACE(testing::Message() << m.Name << ", shape " << n << ", variant " << variant);
                auto run = [&] {
                    std::mt19937 random(seed);
                    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
                    TRaster r;
                    r.Setup(W, H, 0, 0, variant & 1 ? 4 : 3);
                    for (size_t i = 0; i < r.Source.Size; ++i) r.Map[i] = r.Source[i] = static_cast<unsigned char>(random());
                    for (size_t i = 0; i + 3 < r.Source.Size; i += 29) r.Source[i + 3] = r.Source[i];
                    if (variant & 2) {
                        r.SetOverdraw(0);
                        for (int i = 0; i < W * H; ++i) r.Overdraw[size_t(i)] = random() % 4 ? 255 : 63;
                    }
                    // A few texels covered better already.
                    unsigned char* cover = r.Coverage->GetDataUC();
                    for (int i = 0; i < W * H; ++i) cover[i] = random() % 9 ? 0 : static_cast<unsigned char>(random());
                    for (int i = 0; i < r.OverlayW * r.OverlayH; ++i)
                        r.Overlay[size_t(i)] = (i / 5) % 3 ? static_cast<unsigned char>(random()) : 0;
                    if (variant & 16) {
                        r.HasMask = true;   // Setup sized both mask planes
                        for (int i = 0; i < W * H; ++i)
                            r.MaskCopy[size_t(i)] = r.LiveMask[size_t(i)] = static_cast<unsigned char>(random());
                    }
                    if (m.Picture) {
                        r.SetBrush(37, 29, {0, 0, 0, 0});
                        for (size_t i = 0; i < r.Brush.Size; ++i) r.Brush[i] = static_cast<unsigned char>(random());
                    }
                    const bool levels = variant & 4, strengths = variant & 8;
                    for (int k = 0; k < 3; ++k) {
                        r.P[k][0] = shapes[n].P[k][0], r.P[k][1] = shapes[n].P[k][1];
                        r.P[k][2] = levels ? uniform(-0.1f, 1.2f) : 1.0f;
                        r.B[k][0] = uniform(-0.2f, 1.2f), r.B[k][1] = uniform(-0.2f, 1.2f);
                        r.O[k][0] = uniform(-10, 70), r.O[k][1] = uniform(-8, 70);
                        // A paint colour (the same at every corner, so that runs take it).
                        r.C[k][0] = 0.9f, r.C[k][1] = 0.3f, r.C[k][2] = 0.1f;
                        r.C[k][3] = strengths || k == 0 ? uniform(-0.2f, 1.2f) : r.C[0][3];
                    }
                    Project->AntiAliasPaint = (seed & 1) != 0;
                    EdgeEnhanceThickness = seed % 3 ? 0.01f : 0.05f;
                    Brush->SetStrength(0.2f + float(seed % 7) * 0.13f);
                    QORSetRandomSeed(int(seed));
                    TResult out;
                    out.Counted = r.Call(Brush, m.Member);
                    EXPECT_TRUE(r.GuardsIntact());
                    out.Map.assign(r.Map.Bytes.begin(), r.Map.Bytes.end());
                    out.Mask.assign(r.LiveMask.Bytes.begin(), r.LiveMask.Bytes.end());
                    out.Coverage.assign(cover, cover + W * H);
                    return out;
                };
                const TResult lanes = run();
                KSN_TouchupAllowAvx2 = false;
                const TResult baseline = run();
                KSN_TouchupAllowAvx2 = true;
                KSN_TouchupAllowRuns = false;
                const TResult texels = run();
                KSN_TouchupAllowRuns = true;
                EXPECT_TRUE(lanes == texels);
                EXPECT_TRUE(baseline == texels) << "(baseline build)";
                ++compared, counted += texels.Counted;
            }
    EXPECT_GT(counted, compared / 2);
}

} // namespace
