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
#include "TouchupFilterLanes.h"
#include "Touchup_Internal.h"

#include <algorithm>
#include <cstring>
#include <vector>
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
    __attribute__((always_inline)) int Sum(int cx, int cy, int& centre) const
    {
        if (Table) {
            const int side = 2 * R + 1;
            const int ax = cx - R - BoxX0, ay = cy - R - BoxY0;
            if (unsigned(ax) <= unsigned(BoxW - side) && unsigned(ay) <= unsigned(BoxH - side)) {
                const size_t stride = size_t(BoxW) + 1;
                const int* top = Table + size_t(ay) * stride + size_t(ax);
                const int* bottom = top + size_t(side) * stride;
                const int* mid = top + size_t(R) * stride + size_t(R);
                centre = mid[stride + 1] - mid[stride] - mid[1] + mid[0];
                return bottom[side] - bottom[0] - top[side] + top[0];
            }
        }
        return SumDirect(cx, cy, centre);
    }

    // Summed brightnesses over the box of positions BoxX0.., BoxY0.. (BoxW x
    // BoxH, positions beyond the image reading its edge pixels): entry (j, i)
    // of the (BoxH + 1) x (BoxW + 1) table sums the box's rows < j and
    // columns < i. A square inside the box is then four entries; integer
    // sums, so the same as adding its pixels one by one. Null: none built.
    const int* Table = nullptr;
    int BoxX0 = 0, BoxY0 = 0, BoxW = 0, BoxH = 0;

    void BuildTable(int x0, int y0, int w, int h, std::vector<int>& table, std::vector<int>& columns)
    {
        const size_t stride = size_t(w) + 1;
        table.resize(stride * (size_t(h) + 1));
        columns.resize(size_t(w));
        for (int i = 0; i < w; ++i) columns[size_t(i)] = std::clamp(x0 + i, 0, W - 1) * 4;
        std::fill(table.begin(), table.begin() + long(stride), 0);
        for (int j = 0; j < h; ++j) {
            const unsigned char* row = Pixels + size_t(std::clamp(y0 + j, 0, H - 1)) * size_t(W) * 4;
            const int* above = table.data() + size_t(j) * stride;
            int* out = table.data() + size_t(j + 1) * stride;
            out[0] = 0;
            int run = 0, i = 0;
            // Left of the image the columns repeat its first pixel.
            for (; i < w && x0 + i < 0; ++i) {
                const unsigned char* p = row + columns[size_t(i)];
                run += p[0] + p[1] + p[2];
                out[i + 1] = above[i + 1] + run;
            }
#if defined(__SSE2__)
            // Inside the image four pixels a step: their brightnesses in int
            // lanes, the running sum across the lanes, the row above added.
            const __m128i low = _mm_set1_epi32(0xFF);
            __m128i carry = _mm_set1_epi32(run);
            for (; i + 4 <= w && x0 + i + 3 < W; i += 4) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + size_t(x0 + i) * 4));
                __m128i b = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(v, low), _mm_and_si128(_mm_srli_epi32(v, 8), low)),
                                          _mm_and_si128(_mm_srli_epi32(v, 16), low));
                b = _mm_add_epi32(b, _mm_slli_si128(b, 4));
                b = _mm_add_epi32(_mm_add_epi32(b, _mm_slli_si128(b, 8)), carry);
                carry = _mm_shuffle_epi32(b, 0xFF);
                const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i + 1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 1), _mm_add_epi32(up, b));
            }
            run = _mm_cvtsi128_si32(carry);
#endif
            for (; i < w; ++i) {
                const unsigned char* p = row + columns[size_t(i)];
                run += p[0] + p[1] + p[2];
                out[i + 1] = above[i + 1] + run;
            }
        }
        Table = table.data();
        BoxX0 = x0, BoxY0 = y0, BoxW = w, BoxH = h;
    }

    // Centres whose 3 x 3 square and the pixel after it lie inside the
    // image: cx - 1 below ThinW, cy - 1 below ThinH (0 and 0 unless R is 1).
    unsigned ThinW = 0, ThinH = 0;
    void SetThin()
    {
        const bool thin = R == 1 && W > 3 && H > 2;
        ThinW = thin ? unsigned(W - 3) : 0, ThinH = thin ? unsigned(H - 2) : 0;
    }

    __attribute__((always_inline)) int SumDirect(int cx, int cy, int& centre) const
    {
        int sum = 0;
#if defined(__SSE2__)
        // The thinnest square away from the right edge: each row's three
        // pixels in one load, the pixel after them (inside the row) masked off.
        if (unsigned(cx - 1) < ThinW && unsigned(cy - 1) < ThinH) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i three = _mm_set_epi32(0, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF);
            const size_t rowBytes = size_t(W) * 4;
            const unsigned char* p = Pixels + (size_t(cy - 1) * size_t(W) + size_t(cx - 1)) * 4;
            auto row = [&](const unsigned char* q) {
                return _mm_sad_epu8(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), three), zero);
            };
            const __m128i total = _mm_add_epi64(_mm_add_epi64(row(p), row(p + rowBytes)), row(p + 2 * rowBytes));
            const unsigned char* c = p + rowBytes + 4;
            centre = c[0] + c[1] + c[2];
            return _mm_cvtsi128_si32(total) + _mm_extract_epi16(total, 4);
        }
#endif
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

    // The row's weights at column 0, kept while the scan stays on the row.
    mutable int RowY = -1;
    mutable double RowB0 = 0, RowB1 = 0;

    __attribute__((always_inline)) void Find(int x, int y, int& cx, int& cy) const
    {
        if (y != RowY) RowY = y, RowB0 = Setup.RowB0 + Setup.StepY0 * y, RowB1 = Setup.RowB1 + Setup.StepY1 * y;
#if defined(__SSE2__)
        // Both weights in double lanes, as the two scalar expressions.
        const __m128d b = _mm_add_pd(_mm_setr_pd(RowB0, RowB1), _mm_mul_pd(_mm_setr_pd(Setup.StepX0, Setup.StepX1), _mm_set1_pd(double(x))));
        Place(_mm_cvtpd_ps(b), cx, cy);
#else
        Place(float(RowB0 + Setup.StepX0 * x), float(RowB1 + Setup.StepX1 * x), cx, cy);
#endif
    }

    // The centre for the unclamped weights f0, f1 (finite).
    void Place(float f0, float f1, int& cx, int& cy) const
    {
#if defined(__SSE2__)
        Place(_mm_setr_ps(f0, f1, 0.0f, 0.0f), cx, cy);
#else
        const float c0 = std::clamp(f0, -0.3f, 1.3f), c1 = std::clamp(f1, -0.3f, 1.3f);
        const float c2 = 1.0f - c0 - c1;
        const float u = (c0 * U[0] + c1 * U[1] + c2 * U[2]) * W;
        const float v = (c0 * V[0] + c1 * V[1] + c2 * V[2]) * H;
        // Clamping far-off centres keeps every result (all their positions
        // read the same edge pixels) and the conversion defined.
        // (lo < p ? p : lo, so a NaN goes to lo, then at most hi; branch-free.)
        auto cut = [](float p, float lo, float hi) { return int(std::min(hi, std::max(lo, p))); };
        cx = cut(u, -Reach, W + Reach);
        cy = cut(v, -Reach, H + Reach);
#endif
    }
#if defined(__SSE2__)
    // The same for f0, f1 in lanes 0 and 1.
    __attribute__((always_inline)) void Place(__m128 f, int& cx, int& cy) const
    {
        // u in lane 0 and v in lane 1, each lane the scalar expression above
        // (the build contracts no multiply-add); max(p, lo) answers lo for
        // a NaN as the scalar cut does.
        const __m128 c = _mm_min_ps(_mm_max_ps(f, _mm_set1_ps(-0.3f)), _mm_set1_ps(1.3f));
        const float c0 = _mm_cvtss_f32(c), c1 = _mm_cvtss_f32(_mm_shuffle_ps(c, c, 1));
        const float c2 = 1.0f - c0 - c1;
        const __m128 p = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(c0), UV[0]), _mm_mul_ps(_mm_set1_ps(c1), UV[1])),
                                               _mm_mul_ps(_mm_set1_ps(c2), UV[2])),
                                    Size);
        const __m128i centre = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(p, Low), High));
        cx = _mm_cvtsi128_si32(centre), cy = _mm_cvtsi128_si32(_mm_shuffle_epi32(centre, 1));
    }
#endif
#if defined(__SSE2__)
    // The corners' (U, V), the image size and the cut's ends, as lanes 0 and 1.
    __m128 UV[3] = {}, Size = {}, Low = {}, High = {};
#endif
    void SetLanes()
    {
#if defined(__SSE2__)
        for (int k = 0; k < 3; ++k) UV[k] = _mm_setr_ps(U[k], V[k], 0.0f, 0.0f);
        Size = _mm_setr_ps(W, H, 0.0f, 0.0f);
        Low = _mm_set1_ps(-Reach);
        High = _mm_setr_ps(W + Reach, H + Reach, 0.0f, 0.0f);
#endif
    }

    // A box holding the centres of the texels x0..x1, y0..y1, with a pixel
    // to spare for rounding. The weights are affine over the texels: when
    // the box's corners need no clamp, no texel does, and the centres are
    // affine too, so the corners' centres bound them; otherwise the
    // clamped weights' ranges do (a clamp only pulls a centre toward the
    // others). A centre outside the box is still found, by the slower sum:
    // the box only decides the speed.
    void Bounds(int x0, int x1, int y0, int y1, int box[4]) const
    {
        float f[4][2], lo[2] = {3.4e38f, 3.4e38f}, hi[2] = {-3.4e38f, -3.4e38f};
        bool clamped = false;
        int n = 0;
        for (int y : {y0, y1})
            for (int x : {x0, x1}) {
                for (int k = 0; k < 2; ++k) {
                    const double b = k ? Setup.RowB1 + Setup.StepY1 * y + Setup.StepX1 * x
                                       : Setup.RowB0 + Setup.StepY0 * y + Setup.StepX0 * x;
                    f[n][k] = float(b);
                    clamped = clamped || !(f[n][k] >= -0.3f && f[n][k] <= 1.3f);
                    lo[k] = std::min(lo[k], std::clamp(f[n][k], -0.3f, 1.3f));
                    hi[k] = std::max(hi[k], std::clamp(f[n][k], -0.3f, 1.3f));
                }
                ++n;
            }
        if (clamped) {
            f[0][0] = lo[0], f[0][1] = lo[1], f[1][0] = lo[0], f[1][1] = hi[1];
            f[2][0] = hi[0], f[2][1] = lo[1], f[3][0] = hi[0], f[3][1] = hi[1];
        }
        box[0] = box[2] = 1 << 30, box[1] = box[3] = -(1 << 30);
        for (const auto& corner : f) {
            int cx, cy;
            Place(corner[0], corner[1], cx, cy);
            box[0] = std::min(box[0], cx - 1), box[1] = std::max(box[1], cx + 1);
            box[2] = std::min(box[2], cy - 1), box[3] = std::max(box[3], cy + 1);
        }
    }
};

// What edge enhance and emboss share: K, the square and the centre.
struct TReliefBase {
    static constexpr bool UsesBrushImage = false, NeedsColor = false, UsesMask = false;
    int K = 0;
    int LastColumn = 0;   // texels left of it may read 4 bytes (see Channels)
    size_t Stride = 0;    // the map's texels a row
    TBrushSquare Square;
    TBrushCentre Centre;
    float Positions = 9, Strength = 0;   // (2r + 1)^2 and K as floats

    // (mean - centre) x K / 255 in single precision.
    __attribute__((always_inline)) float Change(int x, int y) const
    {
        int cx, cy, centre;
        Centre.Find(x, y, cx, cy);
        const float mean = float(Square.Sum(cx, cy, centre)) / Positions;
        return (mean - float(centre)) * Strength / 255.0f;
    }

#if defined(__SSE2__)
    // Change() of the texels x0 .. x0 + count - 1 of row y into d (count
    // rounded up to eight): the centres and the arithmetic eight texels at
    // a time in lanes, each lane the scalar expressions (TBrushCentre's
    // Find and Place: the same operations in the same order; max(p, lo)
    // answers lo for a NaN as there), the squares' sums texel by texel.
    __attribute__((always_inline)) void Changes(int x0, int y, int count, float* d) const
    {
        using namespace touchup_lanes;
        using V4d = double __attribute__((vector_size(32)));
        const TTouchupScanSetup& setup = Centre.Setup;
        const double rowB0 = setup.RowB0 + setup.StepY0 * y, rowB1 = setup.RowB1 + setup.StepY1 * y;
        alignas(32) int sums[TTouchupRun::kMaxCount + 8], centres[TTouchupRun::kMaxCount + 8];
        for (int i = 0; i < count; i += 8) {
            const V8i xs = x0 + i + V8i{0, 1, 2, 3, 4, 5, 6, 7};
            const V4d xLo = __builtin_convertvector(__builtin_shufflevector(xs, xs, 0, 1, 2, 3), V4d);
            const V4d xHi = __builtin_convertvector(__builtin_shufflevector(xs, xs, 4, 5, 6, 7), V4d);
            const V4d b0Lo = rowB0 + setup.StepX0 * xLo, b0Hi = rowB0 + setup.StepX0 * xHi;
            const V4d b1Lo = rowB1 + setup.StepX1 * xLo, b1Hi = rowB1 + setup.StepX1 * xHi;
            const V8f f0 = __builtin_shufflevector(__builtin_convertvector(b0Lo, V4f), __builtin_convertvector(b0Hi, V4f), 0, 1, 2,
                                                   3, 4, 5, 6, 7);
            const V8f f1 = __builtin_shufflevector(__builtin_convertvector(b1Lo, V4f), __builtin_convertvector(b1Hi, V4f), 0, 1, 2,
                                                   3, 4, 5, 6, 7);
            // (No lambdas: the builds would pass these vectors differently.)
            const V8f low = V8f{} - 0.3f, high = V8f{} + 1.3f;
            V8f c0 = f0 > -0.3f ? f0 : low, c1 = f1 > -0.3f ? f1 : low;
            c0 = c0 < 1.3f ? c0 : high, c1 = c1 < 1.3f ? c1 : high;
            const V8f c2 = 1.0f - c0 - c1;
            V8f u = (c0 * Centre.U[0] + c1 * Centre.U[1] + c2 * Centre.U[2]) * Centre.W;
            V8f v = (c0 * Centre.V[0] + c1 * Centre.V[1] + c2 * Centre.V[2]) * Centre.H;
            const V8f reach = V8f{} - Centre.Reach;
            u = u > reach ? u : reach, v = v > reach ? v : reach;
            const float uHigh = Centre.W + Centre.Reach, vHigh = Centre.H + Centre.Reach;
            u = u < uHigh ? u : V8f{} + uHigh, v = v < vHigh ? v : V8f{} + vHigh;
            const V8i cx = __builtin_convertvector(u, V8i), cy = __builtin_convertvector(v, V8i);
            // The squares read by the next row of texels lie a picture row
            // further on (up or down, as the picture lies on the map): asked
            // for now, they arrive while this row is summed. Only the sums
            // read the picture itself.
            if (!Square.Table) {
                const int last = std::min(7, count - 1 - i);
                for (int k : {0, last})
                    for (int dy : {-2, 2}) {
                        const int px = std::clamp(cx[k], 0, Square.W - 1), py = std::clamp(cy[k] + dy, 0, Square.H - 1);
                        _mm_prefetch(reinterpret_cast<const char*>(Square.Pixels + (size_t(py) * size_t(Square.W) + size_t(px)) * 4),
                                     _MM_HINT_T0);
                    }
            }
            for (int k = 0; k < 8 && i + k < count; ++k) sums[i + k] = Square.Sum(cx[k], cy[k], centres[i + k]);
        }
        for (int i = 0; i < count; i += 8) {
            V8i sum, centre;
            __builtin_memcpy(&sum, sums + i, sizeof(sum)), __builtin_memcpy(&centre, centres + i, sizeof(centre));
            const V8f mean = __builtin_convertvector(sum, V8f) / Positions;
            const V8f change = (mean - __builtin_convertvector(centre, V8f)) * Strength / 255.0f;
            __builtin_memcpy(d + i, &change, sizeof(change));
        }
    }

    // A run: each written texel's target bytes from its change d
    // (target(source, d, out) writes bytes 0..2 of out, and may write a
    // fourth), then the blend by the weight as byte planes.
    template <int Bpp, class Target>
    __attribute__((always_inline)) bool ReliefRun(const TTouchupRun& r, Target&& target) const
    {
        using namespace touchup_lanes;
        using P = TRunPlanes<Bpp>;
        touchup_filter_lanes::PrefetchRun<Bpp>(r, Stride);
        if (!r.AnyWeight()) return false;
        alignas(16) unsigned char targets[P::kBytes];
        // (The bound lets the compiler size the loop's stores.)
        const int count = std::clamp(r.Count, 0, TTouchupRun::kMaxCount);
        alignas(32) float change[TTouchupRun::kMaxCount + 8];
        Changes(r.X, r.Y, count, change);
        for (int i = 0; i < count; ++i) {
            if (!r.Weight[i]) continue;
            target(r.Source + size_t(i) * Bpp, r.X + i, change[i], targets + size_t(i) * Bpp);
        }
        P planes;
        planes.Fill(r.Weight, r.Weight, count);
        planes.BlendToward(r, targets, count);
        return true;
    }
#endif
};

struct EdgeEnhanceOp : TReliefBase {
    // Inlined into the run scan, whose AVX2 build would otherwise call
    // baseline vector code with the upper register halves in use.
    __attribute__((always_inline)) bool Apply(TTouchupTexel& t) const
    {
        const float d = Change(t.X, t.Y);
        using namespace touchup_filter_lanes;
        const V8s s = Channels(t.Source, t.X < LastColumn);
#if defined(__SSE2__)
        Blend3(t.Pixel, s, Target(s, d), t.Weight);
#else
        for (int c = 0; c < 3; ++c) {
            const float v = float(s[c]) - d;
            const int target = int(std::min(255.0f, std::max(0.0f, v)));   // v is finite
            t.Pixel[c] = TouchupBlend(s[c], target, t.Weight);
        }
#endif
        return true;
    }
#if defined(__SSE2__)
    // Each channel's s - d in a float lane, clamped to 0..255 (d is finite)
    // and truncated, as the scalar rule.
    __attribute__((always_inline)) static touchup_filter_lanes::V8s Target(touchup_filter_lanes::V8s s, float d)
    {
        const __m128 v = _mm_sub_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(__m128i(s), _mm_setzero_si128())), _mm_set1_ps(d));
        const __m128i target = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
        return touchup_filter_lanes::V8s(_mm_packs_epi32(target, target));
    }
    __attribute__((always_inline)) bool ApplyRun(const TTouchupRun& r) const { return KSN_TOUCHUP_RUN_BY_BPP(ApplyRunOf, r); }
    template <int Bpp>
    __attribute__((always_inline)) bool ApplyRunOf(const TTouchupRun& r) const
    {
        // Four bytes a texel (the fourth the next texel's first, rewritten
        // after): the targets lie within 0..255.
        return ReliefRun<Bpp>(r, [&](const unsigned char* source, int x, float d, unsigned char* out) {
            using namespace touchup_filter_lanes;
            const __m128i t = __m128i(Target(Channels(source, x < LastColumn), d));
            const int word = _mm_cvtsi128_si32(_mm_packus_epi16(t, t));
            __builtin_memcpy(out, &word, 4);
        });
    }
#endif
};

struct EmbossOp : TReliefBase {
    // Inlined into the run scan, whose AVX2 build would otherwise call
    // baseline vector code with the upper register halves in use.
    __attribute__((always_inline)) bool Apply(TTouchupTexel& t) const
    {
        const int g = std::clamp(127 - int(Change(t.X, t.Y)), 0, 255);
        using namespace touchup_filter_lanes;
        Blend3(t.Pixel, Channels(t.Source, t.X < LastColumn), Splat(g), t.Weight);
        return true;
    }
#if defined(__SSE2__)
    __attribute__((always_inline)) bool ApplyRun(const TTouchupRun& r) const { return KSN_TOUCHUP_RUN_BY_BPP(ApplyRunOf, r); }
    template <int Bpp>
    __attribute__((always_inline)) bool ApplyRunOf(const TTouchupRun& r) const
    {
        return ReliefRun<Bpp>(r, [](const unsigned char*, int, float d, unsigned char* out) {
            const int g = std::clamp(127 - int(d), 0, 255);
            out[0] = out[1] = out[2] = static_cast<unsigned char>(g);
        });
    }
#endif
};

// The draws of Generator.Draw(2K) - K, made ahead in batches. The generator
// is lagged Fibonacci: its raw value n + 55 is value n plus value n + 31
// (modulo 2^30), so once its first 55 values are taken, the rest follow
// from the last 55 without it, eight at a time (the nearer lag is 24), and
// the rejection of values beyond the range goes without branches. The
// draws come out in the generator's order, so a texel sees the same number.
class TNoiseDraws {
public:
    void Start(int32_t seed, int k)
    {
        K = k, Range = uint32_t(2 * k);
        uint32_t m = 2;
        while (m < Range) m <<= 1;
        Mask = m - 1;
        TQORRandomGenerator generator(seed);
        for (int i = 0; i < kLag; ++i) Raw[i] = uint32_t(generator.Raw());
        Count = Accept(Raw, kLag), Next = 0;
    }
    __attribute__((always_inline)) int Draw()
    {
        if (Range < 2) return -K;   // Draw(n < 2) is 0 and takes no value
        while (Next == Count) Refill();
        return Draws[Next++];
    }

private:
    static constexpr int kLag = 55, kBatch = 128;
    static constexpr uint32_t kMask = (1u << 30) - 1;
    uint32_t Raw[kLag + kBatch];   // the last 55 values, then the batch made from them
    int Draws[kBatch];
    int Next = 0, Count = 0, K = 0;
    uint32_t Range = 0, Mask = 0;

    // The accepted draws of n raw values into Draws (rejected ones are
    // overwritten by the next); their count.
    int Accept(const uint32_t* raw, int n)
    {
        int c = 0;
        for (int i = 0; i < n; ++i) {
            const uint32_t r = (raw[i] >> 6) & Mask;
            Draws[c] = int(r) - K;
            c += r < Range ? 1 : 0;
        }
        return c;
    }
    __attribute__((noinline)) void Refill()
    {
        using V4u = uint32_t __attribute__((vector_size(16)));
        for (int i = kLag; i < kLag + kBatch; i += 4) {
            V4u a, b;
            __builtin_memcpy(&a, Raw + i - kLag, sizeof(a));
            __builtin_memcpy(&b, Raw + i - 24, sizeof(b));
            const V4u v = (a + b) & kMask;
            __builtin_memcpy(Raw + i, &v, sizeof(v));
        }
        Count = Accept(Raw + kLag, kBatch), Next = 0;
        __builtin_memmove(Raw, Raw + kBatch, sizeof(uint32_t) * kLag);
    }
};

struct NoiseOp {
    static constexpr bool UsesBrushImage = true, NeedsColor = false, UsesMask = false;
    int K = 0;
    int LastColumn = 0;   // texels left of it may read 4 bytes (see Channels)
    size_t Stride = 0;    // the map's texels a row
    mutable TNoiseDraws Draws;   // this call's own; the scan runs on one thread

    void Start(int32_t seed, int k) { K = k, Draws.Start(seed, k); }
    __attribute__((always_inline)) int Draw() const { return Draws.Draw(); }
    // The brush image's samples come with the run (see TouchupApplyRunByTexel).
    static constexpr bool RunsTakeBrushImage = true;
    // A texel of weight 0 is not written, but still takes its draw, so the
    // texels after it see the same numbers as with any other weight.
    void SkipTexel() const { Draw(); }
    __attribute__((always_inline)) bool Apply(TTouchupTexel& t) const
    {
        const int q = Draw();
        const int j = t.HasBrush ? t.Target[0] + t.Target[1] + t.Target[2] : 765;
        const int delta = (j * q) >> 11;   // rounds toward minus infinity: -765 / 2048 is -1
        using namespace touchup_filter_lanes;
        const V8s s = Channels(t.Source, t.X < LastColumn);
        Blend3(t.Pixel, s, Clamp255(s + short(delta)), t.Weight);
        return true;
    }
#if defined(__SSE2__)
    __attribute__((always_inline)) bool ApplyRun(const TTouchupRun& r) const { return KSN_TOUCHUP_RUN_BY_BPP(ApplyRunOf, r); }
    // Without a brush image every texel's offset is 765 q >> 11, within
    // -96..95: the draws go texel by texel in order, then each channel's
    // target s + delta, clamped, is a saturating add and subtract of byte
    // planes, and the blend goes as planes.
    template <int Bpp>
    __attribute__((always_inline)) bool ApplyRunOf(const TTouchupRun& r) const
    {
        touchup_filter_lanes::PrefetchRun<Bpp>(r, Stride);
        if (r.Samples) return TouchupApplyRunByTexel<Bpp>(*this, r);
        using namespace touchup_lanes;
        using P = TRunPlanes<Bpp>;
        alignas(16) unsigned char up[TTouchupRun::kMaxCount + 16] = {}, down[TTouchupRun::kMaxCount + 16] = {};
        for (int i = 0; i < r.Count; ++i) {
            if (r.Covered && !r.Covered[i]) continue;
            const int delta = (765 * Draw()) >> 11;
            up[i] = static_cast<unsigned char>(delta > 0 ? delta : 0);
            down[i] = static_cast<unsigned char>(delta < 0 ? -delta : 0);
        }
        if (!r.AnyWeight()) return false;
        P planes;
        planes.Fill(r.Weight, r.Weight, r.Count);
        alignas(16) unsigned char upPlane[P::kBytes], downPlane[P::kBytes];
        using V16u = typename P::V16u;
        for (int g = 0; g < r.Count; g += 16) {
            V16u u, d;
            __builtin_memcpy(&u, up + g, 16);
            __builtin_memcpy(&d, down + g, 16);
            for (int b = 0; b < Bpp && (g * Bpp + 16 * b) < r.Count * Bpp; ++b) {
                const V16u su = P::Spread(u, b), sd = P::Spread(d, b);
                __builtin_memcpy(upPlane + g * Bpp + 16 * b, &su, 16);
                __builtin_memcpy(downPlane + g * Bpp + 16 * b, &sd, 16);
            }
        }
        ForByteBlocks(r.Pixels, r.Source, r.Count * Bpp, [&](int j, __m128i src, __m128i live) {
            const __m128i target = _mm_subs_epu8(_mm_adds_epu8(src, LoadBytes(upPlane + j)), LoadBytes(downPlane + j));
            const __m128i blended = BlendBytes(src, target, LoadBytes(planes.Alpha + j));
            return SelectBytes(LoadBytes(planes.Write + j), blended, live);
        }, r.Wide);
        return true;
    }
#endif
};

// Builds the op's summed table over the pixels its texels' squares can read
// when that costs less than summing each square: some 2 side^2 + 15
// instructions a texel of the triangle's box for the sums, against some 10 a
// pixel of the table and 25 a texel for the look-ups. At the thinnest edge
// (3 x 3) the sums win; from 5 x 5 the table mostly does.
template <class Op>
void SummedSquares(Op& op, const TTouchupTriangle& t)
{
    static thread_local std::vector<int> table, columns;
    // Only for arguments the scan accepts, so that nothing is read before it would be.
    if (!KSN_TouchupArgumentsValid(t)) return;
    const TTouchupScanSetup& s = op.Centre.Setup;
    int y0 = s.Y0, y1 = s.Y1;
    const TKSN_TouchupBand& band = KSN_TouchupBand();
    if (band.Active) y0 = std::max(y0, band.Y0), y1 = std::min(y1, band.Y1 - 1);
    if (y1 < y0) return;
    int box[4];
    op.Centre.Bounds(s.X0, s.X1, y0, y1, box);
    const int r = op.Square.R, side = 2 * r + 1;
    const int64_t w = int64_t(box[1]) - box[0] + 1 + 2 * r, h = int64_t(box[3]) - box[2] + 1 + 2 * r;
    const int64_t texels = int64_t(s.X1 - s.X0 + 1) * (y1 - y0 + 1);
    // The cap keeps every entry (at most 765 a pixel) inside an int.
    if (w * h > (int64_t(1) << 21) || 10 * w * h >= (2 * int64_t(side) * side - 10) * texels) return;
    op.Square.BuildTable(box[0] - r, box[2] - r, int(w), int(h), table, columns);
}

template <class Op>
bool ScanRelief(TKSN_TouchupBrush& brush, const TTouchupTriangle& t)
{
    // The operation means nothing without the picture: no change, and no
    // buffer fetch either.
    if (!t.BrushPixels || t.BrushWidth <= 0 || t.BrushHeight <= 0) return false;
    Op op;
    op.K = StrengthByte(brush.GetStrength());
    op.LastColumn = t.MapBytesPerPixel >= 4 ? t.MapWidth : t.MapWidth - 1;
    op.Stride = size_t(std::max(t.MapStride, 0));
    op.Square = {t.BrushPixels, t.BrushWidth, t.BrushHeight, EdgeRadius(EdgeEnhanceThickness)};
    op.Square.SetThin();
    const int side = 2 * op.Square.R + 1;
    op.Positions = float(side * side), op.Strength = float(op.K);
    // The scan's own set-up rejects what this one would; a failure here
    // leaves the scan to answer as it does for every operation.
    const bool placed = op.Centre.Setup.Init(t.MapP[0], t.MapP[1], t.MapP[2], std::max(t.MapWidth, 1),
                                             std::max(t.MapHeight, 1), t.ExtendOverEdges);
    for (int k = 0; k < 3; ++k) op.Centre.U[k] = t.BrushP[k][0], op.Centre.V[k] = t.BrushP[k][1];
    op.Centre.W = float(t.BrushWidth), op.Centre.H = float(t.BrushHeight);
    op.Centre.Reach = float(op.Square.R + 1);
    op.Centre.SetLanes();
    if (placed) SummedSquares(op, t);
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
    int32_t from = seed;
    if (band.Active) {
        // A triangle that began in an earlier band continues from the seed
        // and this band's first row, not from draws this band never saw.
        TTouchupScanSetup setup;
        if (setup.Init(mapP0, mapP1, mapP2, std::max(mapWidth, 1), std::max(mapHeight, 1), extendOverEdges) &&
            setup.Y0 < band.Y0)
            from = QORRandomStreamSeed(seed, band.Y0);
    }
    NoiseOp op;
    op.LastColumn = mapBytesPerPixel >= 4 ? mapWidth : mapWidth - 1;
    op.Stride = size_t(std::max(mapStride, 0));
    op.Start(from, StrengthByte(GetStrength()));
    return TouchupScanTriangle(t, op);
}
