// Edge enhance, emboss and noise. Edge enhance and emboss measure the
// brightness (bytes 0 + 1 + 2, 0..765) of the brush image, which for them is
// the renderer's picture of the viewport, over a square of whole pixels
// around the pixel under the texel; noise adds one grey offset per texel from
// a generator seeded per triangle. All three blend the source copy toward
// their target by the paint weight alone (no mask rule, the mask is left
// alone), like the other adjusting operations.
//
// Noise and threads: the shared generator is touched only for the triangle's
// seed. A band draws its texels from a generator of its own seeded from it,
// and reseeds it at the band's first row when the triangle began in an
// earlier band, so no texel takes a lock and the bytes do not depend on how
// bands fall to threads.
#include "KSN_TouchupBrush.h"
#include "QORString.h"
#include "Touchup_Internal.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace touchup_ops;

namespace {

int StrengthByte(float strength)
{
    const float s = strength * 255.0f;
    return s > 255.0f ? 255 : s < 0.0f ? 0 : int(s);
}

// The square's half-width in brush pixels: thickness x 100, truncated, at
// least 1. Bounded at 100 so that a stray setting cannot make a texel read
// millions of pixels; the parameter itself stops at 0.2 (20).
int EdgeRadius(float thickness)
{
    const float r = thickness * 100.0f;
    return r >= 100.0f ? 100 : r >= 1.0f ? int(r) : 1;
}

// The brightness square of the brush image around the pixel under a texel.
struct TBrushSquare {
    const unsigned char* Pixels = nullptr;   // 4 bytes a pixel, rows of W pixels
    int W = 0, H = 0, R = 1;

    int Brightness(int x, int y) const
    {
        const unsigned char* p = Pixels + (size_t(y) * size_t(W) + size_t(x)) * 4;
        return p[0] + p[1] + p[2];
    }

    // Sum of the (2R + 1)^2 brightnesses around (cx, cy), positions beyond an
    // edge reading the edge pixel. Integers: every partial sum stays below
    // 2^24, so this equals the single-precision sum exactly. Also gives the
    // centre's brightness.
    int Sum(int cx, int cy, int& centre) const
    {
        int sum = 0;
        if (cx - R >= 0 && cx + R < W && cy - R >= 0 && cy + R < H) {
#if defined(__SSE2__)
            // Two pixels a step: their alpha bytes masked off, the six colour
            // bytes summed by one PSADBW; an odd last pixel alone. Reads stay
            // inside the square's rows.
            const __m128i zero = _mm_setzero_si128(), colour = _mm_set_epi32(0, 0, 0x00FFFFFF, 0x00FFFFFF);
            __m128i total = zero;
            const int n = 2 * R + 1;
            for (int y = cy - R; y <= cy + R; ++y) {
                const unsigned char* p = Pixels + (size_t(y) * size_t(W) + size_t(cx - R)) * 4;
                int k = 0;
                for (; k + 2 <= n; k += 2, p += 8) {
                    const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
                    total = _mm_add_epi64(total, _mm_sad_epu8(_mm_and_si128(two, colour), zero));
                }
                if (k < n) {
                    int one;
                    std::memcpy(&one, p, sizeof(one));
                    total = _mm_add_epi64(total, _mm_sad_epu8(_mm_cvtsi32_si128(one & 0x00FFFFFF), zero));
                }
            }
            sum = _mm_cvtsi128_si32(total);
#else
            for (int y = cy - R; y <= cy + R; ++y) {
                const unsigned char* p = Pixels + (size_t(y) * size_t(W) + size_t(cx - R)) * 4;
                for (int k = 0; k <= 2 * R; ++k, p += 4) sum += p[0] + p[1] + p[2];
            }
#endif
            centre = Brightness(cx, cy);
            return sum;
        }
        for (int y = cy - R; y <= cy + R; ++y) {
            const int yy = std::clamp(y, 0, H - 1);
            for (int x = cx - R; x <= cx + R; ++x) sum += Brightness(std::clamp(x, 0, W - 1), yy);
        }
        centre = Brightness(std::clamp(cx, 0, W - 1), std::clamp(cy, 0, H - 1));
        return sum;
    }
};

// Where a texel falls on the brush image: the scan's extrapolation weights
// (recomputed the scan's way from the set-up) over the corners' brush
// coordinates, times the image size, truncated. No half-pixel offset and no
// wrapping, unlike the scan's bilinear sample.
struct TBrushCentre {
    TTouchupScanSetup Setup;
    float U[3] = {}, V[3] = {};
    float W = 0, H = 0;
    float Reach = 1;   // a centre beyond the image by more than the radius reads edge pixels only

    void Find(int x, int y, int& cx, int& cy) const
    {
        const double rowB0 = Setup.RowB0 + Setup.StepY0 * y, rowB1 = Setup.RowB1 + Setup.StepY1 * y;
        const float c0 = std::clamp(float(rowB0 + Setup.StepX0 * x), -0.3f, 1.3f);
        const float c1 = std::clamp(float(rowB1 + Setup.StepX1 * x), -0.3f, 1.3f);
        const float c2 = 1.0f - c0 - c1;
        const float u = (c0 * U[0] + c1 * U[1] + c2 * U[2]) * W;
        const float v = (c0 * V[0] + c1 * V[1] + c2 * V[2]) * H;
        // Clamping far-off centres keeps every result (all their positions
        // read the same edge pixels) and the conversion defined.
        auto cut = [](float p, float lo, float hi) { return !(p >= lo) ? int(lo) : p > hi ? int(hi) : int(p); };
        cx = cut(u, -Reach, W + Reach);
        cy = cut(v, -Reach, H + Reach);
    }
};

// What edge enhance and emboss share: K, the square and the centre.
struct TReliefBase {
    static constexpr bool UsesBrushImage = false, NeedsColor = false, UsesMask = false;
    int K = 0;
    TBrushSquare Square;
    TBrushCentre Centre;

    // (mean - centre) x K / 255 in single precision.
    float Change(int x, int y) const
    {
        int cx, cy, centre;
        Centre.Find(x, y, cx, cy);
        const int side = 2 * Square.R + 1;
        const float mean = float(Square.Sum(cx, cy, centre)) / float(side * side);
        return (mean - float(centre)) * float(K) / 255.0f;
    }
};

struct EdgeEnhanceOp : TReliefBase {
    bool Apply(TTouchupTexel& t) const
    {
        const float d = Change(t.X, t.Y);
        for (int c = 0; c < 3; ++c) {
            const int s = t.Source[c];
            const float v = float(s) - d;
            const int target = v > 255.0f ? 255 : v < 0.0f ? 0 : int(v);
            t.Pixel[c] = TouchupBlend(s, target, t.Weight);
        }
        return true;
    }
};

struct EmbossOp : TReliefBase {
    bool Apply(TTouchupTexel& t) const
    {
        const int g = std::clamp(127 - int(Change(t.X, t.Y)), 0, 255);
        for (int c = 0; c < 3; ++c) t.Pixel[c] = TouchupBlend(t.Source[c], g, t.Weight);
        return true;
    }
};

struct NoiseOp {
    static constexpr bool UsesBrushImage = true, NeedsColor = false, UsesMask = false;
    int K = 0;
    mutable TQORRandomGenerator Generator;   // this call's own; the scan runs on one thread

    int Draw() const { return Generator.Draw(2 * K) - K; }
    // A texel of weight 0 is not written, but still takes its draw, so the
    // texels after it see the same numbers as with any other weight.
    void SkipTexel() const { Generator.Draw(2 * K); }
    bool Apply(TTouchupTexel& t) const
    {
        const int q = Draw();
        const int j = t.HasBrush ? t.Target[0] + t.Target[1] + t.Target[2] : 765;
        const int delta = (j * q) >> 11;   // rounds toward minus infinity: -765 / 2048 is -1
        for (int c = 0; c < 3; ++c) {
            const int s = t.Source[c];
            t.Pixel[c] = TouchupBlend(s, std::clamp(s + delta, 0, 255), t.Weight);
        }
        return true;
    }
};

template <class Op>
bool ScanRelief(TKSN_TouchupBrush& brush, const TTouchupTriangle& t)
{
    // The operation means nothing without the picture: no change, and no
    // buffer fetch either.
    if (!t.BrushPixels || t.BrushWidth <= 0 || t.BrushHeight <= 0) return false;
    Op op;
    op.K = StrengthByte(brush.GetStrength());
    op.Square = {t.BrushPixels, t.BrushWidth, t.BrushHeight, EdgeRadius(EdgeEnhanceThickness)};
    // The scan's own set-up rejects what this one would; a failure here
    // leaves the scan to answer as it does for every operation.
    op.Centre.Setup.Init(t.MapP[0], t.MapP[1], t.MapP[2], std::max(t.MapWidth, 1), std::max(t.MapHeight, 1),
                         t.ExtendOverEdges);
    for (int k = 0; k < 3; ++k) op.Centre.U[k] = t.BrushP[k][0], op.Centre.V[k] = t.BrushP[k][1];
    op.Centre.W = float(t.BrushWidth), op.Centre.H = float(t.BrushHeight);
    op.Centre.Reach = float(op.Square.R + 1);
    return TouchupScanTriangle(t, op);
}

} // namespace

int32_t KSN_TouchupDrawNoiseSeed() { return QORrandom(100000) + 100000; }

bool TKSN_TouchupBrush::RasterizeTriangle_EdgeEnhance(KSN_TOUCHUP_RASTER_PARAMS)
{
    return ScanRelief<EdgeEnhanceOp>(*this, KSN_TOUCHUP_RASTER_TRIANGLE);
}

bool TKSN_TouchupBrush::RasterizeTriangle_Emboss(KSN_TOUCHUP_RASTER_PARAMS)
{
    return ScanRelief<EmbossOp>(*this, KSN_TOUCHUP_RASTER_TRIANGLE);
}

bool TKSN_TouchupBrush::RasterizeTriangle_Noise(KSN_TOUCHUP_RASTER_PARAMS)
{
    const TTouchupTriangle t = KSN_TOUCHUP_RASTER_TRIANGLE;
    const TKSN_TouchupBand& band = KSN_TouchupBand();
    const int32_t seed = band.Active && band.HasNoiseSeed ? band.NoiseSeed : KSN_TouchupDrawNoiseSeed();
    NoiseOp op;
    op.K = StrengthByte(GetStrength());
    op.Generator.Seed(seed);
    if (band.Active) {
        // A triangle that began in an earlier band continues from the seed
        // and this band's first row, not from draws this band never saw.
        TTouchupScanSetup setup;
        if (setup.Init(mapP0, mapP1, mapP2, std::max(mapWidth, 1), std::max(mapHeight, 1), extendOverEdges) &&
            setup.Y0 < band.Y0)
            op.Generator.Seed(QORRandomStreamSeed(seed, band.Y0));
    }
    return TouchupScanTriangle(t, op);
}
