// The texture-space triangle scan: the one scan behind every rasteriser of
// the paint system (the paint-brush base's, the bleed brush's, the UV
// overlap test and every touch-up blend type). It owns the corner set-up,
// the bounding box with its overlap extension and clip, the barycentric
// weights, the inside test with the row exit, the edge band, the coverage
// test, the overlay sample, the paint weight and the brush-image sample; an
// operation only says what a texel becomes (TTouchupTexel -> Apply).
//
// Operation traits (static constexpr bool members of the kernel):
//   UsesBrushImage  the brush image, when passed, supplies the target colour
//                   and its alpha (else the texel sees the interpolated colour);
//   NeedsColor      the target colour is read at all;
//   UsesMask        the live mask and the mask copy are read (the mask copy
//                   byte arrives as MaskCopy, the live byte as Mask).
// Apply(texel) returns whether the texel counts towards the call's result.
// A kernel may also have SkipTexel(): called for a covered texel of weight 0,
// which is not written, so that per-texel random draws stay in step (in the
// texel order, between the Apply calls of the texels around it).
//
// Rules every kernel keeps (decided once here): a texel whose paint weight is
// 0 is never written (its coverage byte is still stored), so a later triangle
// of a pass at weight 0 cannot undo an earlier one's paint; every result is
// computed from the pass's source copy, never from the live map.
//
// Based on the classic edge-function scan: barycentric weights are affine
// along a row, evaluated as row base + column x step (no accumulated error).
//
// Threads: no lock is taken. Inside a map pass each thread owns a band of
// rows (KSN_TouchupBand) and the scan writes only those; outside one the caller
// owns the whole map.
#pragma once

#include "KSN_DepthBuffer.h"
#include "KSN_LayerBlend.h"
#include "QORLookupTables.h"
#include "QORMemory.h"
#include "TouchupRaster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

// One texel handed to a kernel.
struct TTouchupTexel {
    int X = 0, Y = 0;                       // column and row
    size_t Index = 0;                       // Y x stride + X
    unsigned char* Pixel = nullptr;         // the live map texel; bytes 0..2 are written
    const unsigned char* Source = nullptr;  // the same texel in the source copy
    unsigned char* Mask = nullptr;          // the live mask byte, null without a mask
    int MaskCopy = 255;                     // the mask copy's byte (255 without a mask)
    int Weight = 0;                         // paint weight pw, 1..255
    int Target[3] = {0, 0, 0};              // paint colour or brush sample, bytes
    int BrushAlpha = 255;                   // brush-image alpha A (255 without an image)
    bool HasBrush = false;                  // Target and BrushAlpha come from the brush image
};

// v / 255 truncated toward zero (v a byte product or a byte difference times
// a byte): the division table's quotient, as a signed integer.
inline int TouchupD255(int v) { return KSN_Div255(v); }

// s moved toward t by a / 255: s + trunc((t - s) a / 255), as a byte.
inline unsigned char TouchupBlend(int s, int t, int a)
{
    return static_cast<unsigned char>(s + TouchupD255((t - s) * a));
}

// False for arguments a scan must not touch (a size <= 0, a stride below the
// width, fewer than 3 bytes a texel, a missing map, source copy or overlay, a
// brush image without size or not 4 bytes a texel, a mask without its copy,
// a coverage buffer smaller than the map, corners that are not finite).
bool KSN_TouchupArgumentsValid(const TTouchupTriangle& t);

// Whether the corner colours (four components each, strength last) are all
// within 1e-30 of the first corner's, component by component.
inline bool TouchupColorsConstant(const float* const* c)
{
#if defined(__SSE2__)
    // |c[k] - c[0]| < 1e-30 in four lanes at once, the scalar compare's bits.
    const __m128i sign = _mm_set1_epi32(0x7fffffff);
    const __m128 tiny = _mm_set1_ps(1e-30f), first = _mm_loadu_ps(c[0]);
    const __m128 d1 = _mm_and_ps(_mm_sub_ps(_mm_loadu_ps(c[1]), first), _mm_castsi128_ps(sign));
    const __m128 d2 = _mm_and_ps(_mm_sub_ps(_mm_loadu_ps(c[2]), first), _mm_castsi128_ps(sign));
    return _mm_movemask_ps(_mm_and_ps(_mm_cmplt_ps(d1, tiny), _mm_cmplt_ps(d2, tiny))) == 0xf;
#else
    bool alike = true;
    for (int k = 1; k < 3; ++k)
        for (int i = 0; i < 4; ++i) alike = alike && std::fabs(c[k][i] - c[0][i]) < 1e-30f;
    return alike;
#endif
}

// The geometry of one triangle over one map: corners, box, clip, weights and edges.
struct TTouchupScanSetup {
    float X[3] = {}, Y[3] = {};     // corners shifted by -0.5: texel (x, y) is tested at (x, y)
    double RowB0 = 0, RowB1 = 0;     // b0, b1 at column 0 of row 0
    double StepX0 = 0, StepX1 = 0;   // per column
    double StepY0 = 0, StepY1 = 0;   // per row
    double InvStepX[3] = {};         // 1 / the column steps of b0, b1, b2 (0 where a step is 0)
    // For TouchupFirstInside, per weight: the bound of the inside test
    // (-1e-4 or 1.0001) at which its line gives a row's lowest column and
    // the one giving the highest, told apart by the step's sign once a
    // triangle instead of by a compare and swap a row. Sloped: the weights
    // that change along a row (SlopedCount of them), Flats: those that do
    // not (a grid's triangles have one), each list in weight order.
    double LowBound[3], HighBound[3];
    int Sloped[3], Flats[3], SlopedCount, FlatCount;
    // The edges, set (and read) only with extend: left unset otherwise, a
    // set-up takes no string store to clear it on every triangle.
    float Edge[3][2];                // 0-1, 0-2, 1-2
    float EdgeStart[3][2];
    float EdgeLength2[3], EdgeInvLength2[3];
    int X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;   // texel range, inclusive, clipped to the map
    bool Extend = false;

    // False when the triangle misses the map (or the row range is empty), is
    // degenerate (|D| <= 1e-30) or its corners are not finite.
    bool Init(const float* p0, const float* p1, const float* p2, int width, int height, bool extend)
    {
        const float* p[3] = {p0, p1, p2};
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(p[k][0]) || !std::isfinite(p[k][1])) return false;
        return InitFinite(p0, p1, p2, width, height, extend);
    }
    // Init for corners known to be finite (KSN_TouchupArgumentsValid passed them).
    bool InitFinite(const float* p0, const float* p1, const float* p2, int width, int height, bool extend)
    {
        const float* p[3] = {p0, p1, p2};
        for (int k = 0; k < 3; ++k) X[k] = p[k][0] - 0.5f, Y[k] = p[k][1] - 0.5f;
        Extend = extend;
        // Corners far outside clip without integer overflow: the clamp keeps
        // every decision of the box and the clip.
        const double lo = -16.0, hiX = double(width) + 16.0, hiY = double(height) + 16.0;
        // The clamped value lies well inside int's range, where the conversion truncates as std::trunc does.
        auto tr = [](double v, double a, double b) { return int(std::clamp(v, a, b)); };
        int xmin = tr(std::min({X[0], X[1], X[2]}), lo, hiX), xmax = tr(std::max({X[0], X[1], X[2]}), lo, hiX) + 1;
        int ymin = tr(std::min({Y[0], Y[1], Y[2]}), lo, hiY), ymax = tr(std::max({Y[0], Y[1], Y[2]}), lo, hiY) + 1;
        if (extend) {
            xmin -= 2, xmax += 2, ymin -= 2, ymax += 2;
        }
        if (xmax < 0 || xmin >= width || ymax < 0 || ymin >= height) return false;
        Y0 = std::max(ymin, 0), Y1 = std::min(ymax, height - 1);
        X0 = std::max(xmin, 0), X1 = std::min(xmax, width - 1);
        if (Y1 < Y0) return false;

        const double x0 = X[0], y0 = Y[0], x1 = X[1], y1 = Y[1], x2 = X[2], y2 = Y[2];
        const double d = (x0 - x2) * (y1 - y2) - (x1 - x2) * (y0 - y2);
        if (!(std::fabs(d) > 1e-30)) return false;   // degenerate: paints nothing
        // 1 / -d is -(1 / d) exactly (the quotient rounds alike either sign).
        const double k0 = 1.0 / d, k1 = -k0;
        // b0 = ((x1 - x2)(y2 - y) + (y1 - y2)(x - x2)) k0, b1 likewise with corner 0.
        StepX0 = (y1 - y2) * k0, StepY0 = -(x1 - x2) * k0;
        StepX1 = (y0 - y2) * k1, StepY1 = -(x0 - x2) * k1;
        RowB0 = ((x1 - x2) * y2 - (y1 - y2) * x2) * k0;
        RowB1 = ((x0 - x2) * y2 - (y0 - y2) * x2) * k1;
        const double steps[3] = {StepX0, StepX1, -StepX0 - StepX1};
        SlopedCount = FlatCount = 0;
        for (int i = 0; i < 3; ++i) {
            InvStepX[i] = steps[i] != 0.0 ? 1.0 / steps[i] : 0.0;
            if (steps[i] != 0.0)
                Sloped[SlopedCount++] = i;
            else
                Flats[FlatCount++] = i;
            // A positive reciprocal keeps the bounds' order, a negative one turns it.
            LowBound[i] = InvStepX[i] > 0.0 ? -1e-4 : 1.0001;
            HighBound[i] = InvStepX[i] > 0.0 ? 1.0001 : -1e-4;
        }

        // The edges serve only the edge band's distances.
        if (!extend) return true;
        static constexpr int ends[3][2] = {{0, 1}, {0, 2}, {1, 2}};
        for (int e = 0; e < 3; ++e) {
            const int a = ends[e][0], b = ends[e][1];
            EdgeStart[e][0] = X[a], EdgeStart[e][1] = Y[a];
            Edge[e][0] = X[b] - X[a], Edge[e][1] = Y[b] - Y[a];
            EdgeLength2[e] = Edge[e][0] * Edge[e][0] + Edge[e][1] * Edge[e][1];
            EdgeInvLength2[e] = EdgeLength2[e] > 1e-30f ? 1.0f / EdgeLength2[e] : 1e20f;
        }
        return true;
    }

    // Smallest squared distance from (x, y) to the three edges as segments
    // (a set-up made with extend only).
    float EdgeDistance2(int x, int y) const
    {
        float best = 3.4e38f;
        for (int e = 0; e < 3; ++e) {
            const float px = float(x) - EdgeStart[e][0], py = float(y) - EdgeStart[e][1];
            const float t = Edge[e][0] * px + Edge[e][1] * py;
            float dx, dy;
            if (t <= 0.0f) {
                dx = px, dy = py;
            } else if (t < EdgeLength2[e]) {
                const float f = t * EdgeInvLength2[e];
                dx = px - Edge[e][0] * f, dy = py - Edge[e][1] * f;
            } else {
                dx = px - Edge[e][0], dy = py - Edge[e][1];
            }
            best = std::min(best, dx * dx + dy * dy);
        }
        return best;
    }
};

inline bool TouchupInside(double b) { return b >= -1e-4 && b <= 1.0001; }

// The first column of row y at or after the bounding box's left edge whose
// centre is inside, found from the weights' lines instead of by walking
// (checked against the per-texel test, so the texels are the same); -1 when
// the row has none.
__attribute__((always_inline)) inline int TouchupFirstInside(const TTouchupScanSetup& s, double rowB0, double rowB1)
{
    auto inside = [&](int x) {
        const double b0 = rowB0 + s.StepX0 * x, b1 = rowB1 + s.StepX1 * x;
        return TouchupInside(b0) && TouchupInside(b1) && TouchupInside(1.0 - b0 - b1);
    };
    double lo = s.X0, hi = s.X1;
    const double r[3] = {rowB0, rowB1, 1.0 - rowB0 - rowB1};
    // Multiplied by the set-up's reciprocal: a bound off by a rounding moves
    // the search window, a texel wide on each side, by far less than a
    // texel. The two products of a weight are ordered as its reciprocal's
    // sign says (rounding keeps the order of exact values), so taking them
    // by the set-up's LowBound and HighBound gives what sorting them gives.
    // A weight constant along the row bounds no column: the row has inside
    // texels only where it is inside. (Taking the flat weights first returns
    // what the weight order returns: the bounds have no effect before the
    // end, and the largest and smallest bound do not depend on the order.)
    for (int j = 0; j < s.FlatCount; ++j)
        if (!TouchupInside(r[s.Flats[j]])) return -1;
    for (int j = 0; j < s.SlopedCount; ++j) {
        const int i = s.Sloped[j];
        lo = std::max(lo, (s.LowBound[i] - r[i]) * s.InvStepX[i]), hi = std::min(hi, (s.HighBound[i] - r[i]) * s.InvStepX[i]);
    }
    if (!(lo <= hi + 1.0)) return -1;
    // Here X0 <= lo <= hi + 1 and hi <= X1, so lo >= 0 and hi >= -1: floor
    // and ceil by the truncating conversion (exact in that range).
    const int loWhole = int(lo), hiWhole = int(hi);
    int x = std::max(s.X0, loWhole - 1);
    const int last = std::min(s.X1, hiWhole + (double(hiWhole) < hi ? 1 : 0) + 1);
    for (; x <= last; ++x)
        if (inside(x)) return x;
    return -1;
}

// Walks row y of the set-up left to right with the row exit, calling
// visit(x, b0, b1, inside, distance2) for every inside texel and, when
// extending, every texel of the edge band (distance2 <= 4; 0 for inside ones).
template <class Visit>
inline void TouchupWalkRow(const TTouchupScanSetup& s, int y, Visit&& visit)
{
    const double rowB0 = s.RowB0 + s.StepY0 * y, rowB1 = s.RowB1 + s.StepY1 * y;
    bool entered = false;
    int x = s.X0;
    // Without the edge band the walk may start at the first inside texel.
    if (!s.Extend) {
        x = TouchupFirstInside(s, rowB0, rowB1);
        if (x < 0) return;
    }
    for (; x <= s.X1; ++x) {
        const double b0 = rowB0 + s.StepX0 * x, b1 = rowB1 + s.StepX1 * x, b2 = 1.0 - b0 - b1;
        if (TouchupInside(b0) && TouchupInside(b1) && TouchupInside(b2)) {
            entered = true;
            visit(x, b0, b1, true, 0.0f);
            continue;
        }
        if (!s.Extend) {
            if (entered) return;
            continue;
        }
        const float d2 = s.EdgeDistance2(x, y);
        if (d2 > 4.0f) {
            if (entered) return;
            continue;
        }
        visit(x, b0, b1, false, d2);
    }
}

// Four floats or ints in the baseline vector registers (SSE2). Each lane
// operation is the IEEE operation the scalar code performs, so a lane's
// result equals the scalar result bit for bit.
namespace touchup_lanes {
using V4f = float __attribute__((vector_size(16)));
using V4i = int __attribute__((vector_size(16)));
// Eight floats or ints and four doubles: one AVX2 register each in that
// build, two SSE2 registers elsewhere (the same lane operations either way).
using V8f = float __attribute__((vector_size(32)));
using V8i = int __attribute__((vector_size(32)));
using V4d = double __attribute__((vector_size(32)));
inline V4f Load4(const float* p)
{
    V4f v;
    __builtin_memcpy(&v, p, sizeof(v));
    return v;
}
inline V4i Load4(const int* p)
{
    V4i v;
    __builtin_memcpy(&v, p, sizeof(v));
    return v;
}
inline void Store4(float* p, V4f v) { __builtin_memcpy(p, &v, sizeof(v)); }
inline void Store4(int* p, V4i v) { __builtin_memcpy(p, &v, sizeof(v)); }
// The four bytes of an RGBA pixel as floats (exact: bytes are small integers).
inline V4f Bytes4(const unsigned char* p)
{
#if defined(__SSE2__)
    int word;
    __builtin_memcpy(&word, p, sizeof(word));
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
    return V4f(_mm_cvtepi32_ps(bytes));
#else
    return V4f{float(p[0]), float(p[1]), float(p[2]), float(p[3])};
#endif
}

#if defined(__SSE2__)
// Sixteen bytes at once, each lane the byte arithmetic of the per-texel
// kernels: x y / 255 truncated for bytes x and y, the table's quotient for a
// product 0..65025 as (p + 1 + (p >> 8)) >> 8 (equal for every such p; the
// sum stays below 65536).
inline __m128i Div255Words(__m128i p)
{
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(p, _mm_set1_epi16(1)), _mm_srli_epi16(p, 8)), 8);
}
inline __m128i MulDiv255Bytes(__m128i x, __m128i y)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
    const __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
    return _mm_packus_epi16(Div255Words(lo), Div255Words(hi));
}
// TouchupBlend(s, t, a) in each lane: s + trunc((t - s) a / 255). The
// quotient of |t - s| a never exceeds |t - s|, so it moves s toward t
// without wrapping.
inline __m128i BlendBytes(__m128i s, __m128i t, __m128i a)
{
    const __m128i up = _mm_subs_epu8(t, s), down = _mm_subs_epu8(s, t);
    const __m128i q = MulDiv255Bytes(_mm_or_si128(up, down), a);
    return _mm_sub_epi8(_mm_add_epi8(s, _mm_min_epu8(q, up)), _mm_min_epu8(q, down));
}
// Lanes of a where mask is 0xff, of b where it is 0.
inline __m128i SelectBytes(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
// One bit a lane (lane l at bit l) from lanes that are all ones or all zeros.
inline unsigned LaneBits(const V8i& v)
{
    const V4i lo = __builtin_shufflevector(v, v, 0, 1, 2, 3), hi = __builtin_shufflevector(v, v, 4, 5, 6, 7);
    return unsigned(_mm_movemask_ps(_mm_castsi128_ps(__m128i(lo)))) |
           unsigned(_mm_movemask_ps(_mm_castsi128_ps(__m128i(hi)))) << 4;
}
inline __m128i LoadBytes(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// 0xff in the lanes below n (0 <= n <= 16), 0 in the others.
inline __m128i LanesBelow(int n)
{
    return _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(n)), _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}
inline void StoreBytes(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// The first n bytes (0 < n < 16) from p in the low lanes, the others 0,
// and back: by at most two overlapping word moves each way, assembled in
// registers (a block stored in pieces and loaded whole waits for the pieces
// to reach the cache).
inline __m128i LoadBytesBelow16(const unsigned char* p, int n)
{
    uint64_t lo = 0, hi = 0;
    if (n >= 8) {
        __builtin_memcpy(&lo, p, 8);
        if (n > 8) {
            __builtin_memcpy(&hi, p + n - 8, 8);
            hi >>= 8 * (16 - n);
        }
    } else if (n >= 4) {
        uint32_t a, b;
        __builtin_memcpy(&a, p, 4);
        __builtin_memcpy(&b, p + n - 4, 4);
        lo = uint64_t(a) | (uint64_t(b) >> (8 * (8 - n))) << 32;
    } else {
        lo = p[0];
        if (n > 1) lo |= uint64_t(p[1]) << 8;
        if (n > 2) lo |= uint64_t(p[2]) << 16;
    }
    return _mm_set_epi64x(int64_t(hi), int64_t(lo));
}
inline void StoreBytesBelow16(unsigned char* p, __m128i v, int n)
{
    uint64_t lo, hi;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&lo), v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&hi), _mm_unpackhi_epi64(v, v));
    if (n >= 8) {
        __builtin_memcpy(p, &lo, 8);
        if (n > 8) {
            const uint64_t end = lo >> (8 * (n - 8)) | hi << (8 * (16 - n));
            __builtin_memcpy(p + n - 8, &end, 8);
        }
    } else if (n >= 4) {
        const uint32_t a = uint32_t(lo), b = uint32_t(lo >> (8 * (n - 4)));
        __builtin_memcpy(p, &a, 4);
        __builtin_memcpy(p + n - 4, &b, 4);
    } else {
        p[0] = static_cast<unsigned char>(lo);
        if (n > 1) p[1] = static_cast<unsigned char>(lo >> 8);
        if (n > 2) p[2] = static_cast<unsigned char>(lo >> 16);
    }
}

// Runs step(j, source16, live16) -> new live16 over bytes 0..count-1 of a
// row's live and source planes, sixteen at a time. Nothing outside the
// count is read or written: a count of 16 or more ends with the block of its
// last sixteen bytes, which goes over bytes done already and must give them
// again (each step's byte depends on its source byte and offset and on its
// live byte only where it keeps that byte, so that block is made first,
// from the live bytes before any store, and stored last); a shorter one
// goes through registers, the lanes past the count 0.
// Wide: sixteen bytes of live and source lie in the caller's row from
// their starts (TTouchupRun::Wide), so a shorter count goes as one block
// whose bytes past the count are stored back as loaded.
template <class Step>
__attribute__((always_inline)) inline void ForByteBlocks(unsigned char* live, const unsigned char* source, int count, Step&& step,
                                                         bool wide = false)
{
    if (count >= 16) {
        const int last = count - 16;
        const bool overlaps = (count & 15) != 0;
        __m128i end = _mm_setzero_si128();
        if (overlaps) end = step(last, LoadBytes(source + last), LoadBytes(live + last));
        for (int j = 0; j + 16 <= count; j += 16) StoreBytes(live + j, step(j, LoadBytes(source + j), LoadBytes(live + j)));
        if (overlaps) StoreBytes(live + last, end);
        return;
    }
    if (count <= 0) return;
    if (wide) {
        const __m128i now = LoadBytes(live);
        StoreBytes(live, SelectBytes(LanesBelow(count), step(0, LoadBytes(source), now), now));
        return;
    }
    StoreBytesBelow16(live, step(0, LoadBytesBelow16(source, count), LoadBytesBelow16(live, count)), count);
}
#endif
} // namespace touchup_lanes

// A run of inside texels of one row handed at once to a kernel that paints
// byte planes (ApplyRun): the scan passes runs only where the target colour
// is the same for every texel (no brush image; the corner colours equal, or
// a kernel that reads no colour) and the map has 3 or 4 bytes a texel.
struct TTouchupBrushSampler;

struct TTouchupRun {
    static constexpr int kMaxCount = 64;
    int Count = 0;                            // texels, 1..kMaxCount
    int BytesPerPixel = 3;                    // 3 or 4
    unsigned char* Pixels = nullptr;          // the live map at the run's first texel
    const unsigned char* Source = nullptr;    // the same texel in the source copy
    unsigned char* Mask = nullptr;            // the live mask at the first texel, null without a mask
    const unsigned char* MaskCopy = nullptr;  // the mask copy there (null without a mask)
    const unsigned char* Weight = nullptr;    // paint weight a texel, 0: not written (readable 16 bytes on)
    int Target[3] = {0, 0, 0};                // the paint colour, bytes
    // Target's bytes texel after texel (BytesPerPixel a texel, 0 in a
    // fourth) for kMaxCount texels and 16 bytes more; null: the kernel lays
    // them out itself.
    const unsigned char* Colour = nullptr;
    int X = 0, Y = 0;                         // the first texel's column and row
    // For a kernel with SkipTexel: 1 for each texel this triangle covers, 0
    // for one covered better elsewhere (weight 0, and no draw either); null:
    // the triangle covers every texel of the run.
    const unsigned char* Covered = nullptr;
    // With a brush image (kernels with RunsTakeBrushImage): each texel's
    // brush-image sample, its channels 0..3 as the bytes of a word from the
    // low byte up (TTouchupBrushSampler's bits); else null.
    const uint32_t* Samples = nullptr;
    // Set where the scan knows already that some weight is not 0.
    bool SomeWeight = false;
    // Sixteen bytes of each plane from the run's first texel (Pixels,
    // Source, Mask, MaskCopy) lie in its row of the map, which no other
    // thread writes: a short run may load and store them whole, storing the
    // bytes past the run back as they were (ForByteBlocks's wide).
    bool Wide = false;

    // Whether some texel of the run is written (what the run counts towards the call's result).
    bool AnyWeight() const
    {
        if (SomeWeight) return true;
#if defined(__SSE2__)
        for (int i = 0; i < Count; i += 16) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Weight + i));
            unsigned set = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(w, _mm_setzero_si128()))) & 0xffffu;
            if (Count - i < 16) set &= (1u << (Count - i)) - 1;
            if (set) return true;
        }
        return false;
#else
        for (int i = 0; i < Count; ++i)
            if (Weight[i] != 0) return true;
        return false;
#endif
    }
};

namespace touchup_detail {

// Where a value of 0..size-1 (+ wrap) lies in the brush image: column and fraction.
inline void WrapBrushCoordinate(double v, int size, int& index, float& fraction)
{
    const double n = size;
    if (!std::isfinite(v)) {
        index = 0, fraction = 0.0f;
        return;
    }
    if (v < 0.0) v = n - (-v - std::trunc(-v / n) * n);
    if (v > n - 1.0) {
        v -= std::trunc(v / n) * n;
        if (v > n - 1.0) {
            index = size - 1, fraction = 0.0f;
            return;
        }
    }
    if (v < 0.0) {
        index = 0, fraction = 0.0f;
        return;
    }
    index = int(v);
    fraction = float(v - index);
}

inline float Bilinear(float a, float b, float c, float d, float fx, float fy)
{
    return (a * (1.0f - fx) + b * fx) * (1.0f - fy) + (c * (1.0f - fx) + d * fx) * fy;
}

} // namespace touchup_detail

// The brush-image sample of a texel from its unclamped weights f0, f1: the
// corners' brush coordinates, wrapped, bilinear over four pixels of four
// bytes, each channel's integer part. One function for the texel scan and
// the run scan, so both take the same bits.
struct TTouchupBrushSampler {
    const unsigned char* Pixels = nullptr;
    int W = 0, H = 0;
    float X[3] = {}, Y[3] = {};   // the corners' brush coordinates

    __attribute__((always_inline)) void Sample(float f0, float f1, TTouchupTexel& tx) const
    {
        using namespace touchup_detail;
        const float c0 = std::clamp(f0, -0.3f, 1.3f), c1 = std::clamp(f1, -0.3f, 1.3f);
        const float c2 = 1.0f - c0 - c1;
        const double u = double(c0 * X[0] + c1 * X[1] + c2 * X[2]) * W - 0.5;
        const double v = double(c0 * Y[0] + c1 * Y[1] + c2 * Y[2]) * H - 0.5;
        int ix, iy;
        float fx, fy;
        WrapBrushCoordinate(u, W, ix, fx);
        WrapBrushCoordinate(v, H, iy, fy);
        const int ix1 = ix < W - 1 ? ix + 1 : ix, iy1 = iy < H - 1 ? iy + 1 : iy;
        const unsigned char* p00 = Pixels + (size_t(iy) * size_t(W) + size_t(ix)) * 4;
        const unsigned char* p10 = Pixels + (size_t(iy) * size_t(W) + size_t(ix1)) * 4;
        const unsigned char* p01 = Pixels + (size_t(iy1) * size_t(W) + size_t(ix)) * 4;
        const unsigned char* p11 = Pixels + (size_t(iy1) * size_t(W) + size_t(ix1)) * 4;
        // The four channels in the lanes of one vector, each lane Bilinear's expression.
        using namespace touchup_lanes;
        const V4f a = Bytes4(p00), b = Bytes4(p10), c = Bytes4(p01), d = Bytes4(p11);
        const V4f mixed = (a * (1.0f - fx) + b * fx) * (1.0f - fy) + (c * (1.0f - fx) + d * fx) * fy;
        const V4i sample = __builtin_convertvector(mixed, V4i) & 255;
        for (int k = 0; k < 3; ++k) tx.Target[k] = sample[k];
        tx.BrushAlpha = sample[3];
        tx.HasBrush = true;
    }
};

// A run handed texel by texel to a kernel's Apply (and SkipTexel, for the
// covered texels of weight 0), in the order the texel scan would: for the
// kernels whose rule reads neighbours or draws numbers, which take the run
// scan's weights without painting byte planes. Bpp: the run's bytes a texel.
template <int Bpp, class Op>
__attribute__((always_inline)) inline bool TouchupApplyRunByTexel(const Op& op, const TTouchupRun& r)
{
    constexpr bool kSkips = requires { op.SkipTexel(); };
    bool counted = false;
    TTouchupTexel t;
    t.Y = r.Y;
    for (int i = 0; i < r.Count; ++i) {
        if constexpr (kSkips) {
            if (r.Covered && !r.Covered[i]) continue;
        }
        const int weight = r.Weight[i];
        if (weight == 0) {
            if constexpr (kSkips) op.SkipTexel();
            continue;
        }
        t.X = r.X + i;
        t.Pixel = r.Pixels + size_t(i) * Bpp;
        t.Source = r.Source + size_t(i) * Bpp;
        t.Weight = weight;
        if (r.Mask) t.Mask = r.Mask + i, t.MaskCopy = r.MaskCopy[i];
        if (r.Samples) {
            const uint32_t sample = r.Samples[i];
            for (int k = 0; k < 3; ++k) t.Target[k] = int(sample >> (8 * k) & 255);
            t.BrushAlpha = int(sample >> 24);
            t.HasBrush = true;
        }
        if (op.Apply(t)) counted = true;
    }
    return counted;
}

// Whether kernels with ApplyRun take the run scan where it applies (tests
// clear it to compare with the texel scan).
inline std::atomic<bool> KSN_TouchupAllowRuns{true};

// True when the overlay is 0 at every pixel an inside texel of the
// triangle (rows y0..y1 of set-up s) can sample, so that all its weights are
// 0; false also when that is not worth finding out (the pixel box is larger
// than the triangle's texel box).
inline bool TouchupOverlayBlank(const TTouchupTriangle& t, int y0, int y1, const TTouchupScanSetup& s)
{
    // The pixel under the first corner lies in the box below; painted (as
    // mostly inside a dab), it settles the answer before the box is made.
    {
        const float px = t.OverlayP[0][0], py = t.OverlayP[0][1];
        if (px >= 0.0f && py >= 0.0f && double(px) < double(t.OverlayWidth) && double(py) < double(t.OverlayHeight) &&
            t.OverlayPixels[size_t(int(py)) * size_t(t.OverlayWidth) + size_t(int(px))])
            return false;
    }
    float lo[2] = {3.4e38f, 3.4e38f}, hi[2] = {-3.4e38f, -3.4e38f};
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 2; ++c) lo[c] = std::min(lo[c], t.OverlayP[k][c]), hi[c] = std::max(hi[c], t.OverlayP[k][c]);
    int box[2][2];
    const int size[2] = {t.OverlayWidth, t.OverlayHeight};
    for (int c = 0; c < 2; ++c) {
        // Weights down to -1e-4 (three of them) and float rounding reach a
        // hair past the corners; a pixel and a half covers that, the
        // half-pixel shift of the bilinear sample and its second pixel.
        const double margin =
            1e-3 * (double(hi[c]) - double(lo[c])) + 1e-5 * std::max(std::fabs(lo[c]), std::fabs(hi[c])) + 1.5;
        const double a = std::clamp(double(lo[c]) - margin, -1.0, double(size[c]));
        const double b = std::clamp(double(hi[c]) + margin, -1.0, double(size[c]));
        // a and b lie in -1..size: floor and ceil by the truncating conversion.
        const int ta = int(a), tb = int(b);
        box[c][0] = std::max(0, double(ta) > a ? ta - 1 : ta);
        box[c][1] = std::min(size[c] - 1, double(tb) < b ? tb + 1 : tb);
    }
    if (box[0][1] < box[0][0] || box[1][1] < box[1][0]) return true;   // wholly off the overlay: every sample is 0
    const int64_t pixels = int64_t(box[0][1] - box[0][0] + 1) * (box[1][1] - box[1][0] + 1);
    if (pixels > int64_t(s.X1 - s.X0 + 1) * (y1 - y0 + 1)) return false;
    for (int y = box[1][0]; y <= box[1][1]; ++y) {
        const unsigned char* row = t.OverlayPixels + size_t(y) * size_t(t.OverlayWidth);
        for (int x = box[0][0]; x <= box[0][1]; ++x)
            if (row[x]) return false;
    }
    return true;
}

#if defined(__SSE2__)
// The paint weight trunc(S o) of a clamped strength S (a float, 0..1) and an
// overlay sample o (0..255), in integer arithmetic: S is m 2^-Shift with an
// integer m below 2^24, so S o = m o 2^-Shift exactly (m o stays below 2^32)
// and its truncation is a shift, the bits of the double product the texel
// takes. A strength whose every product is below 1 has m = 0.
struct TTouchupStrengthFactor {
    uint32_t Mantissa = 0;
    int Shift = 0;
    explicit TTouchupStrengthFactor(float clamped)
    {
        if (!(clamped > 0.0f)) return;
        // clamped = f 2^e, f in 0.5..1: a normal float's fields give f 2^24
        // and e at once (what frexp and ldexp give, without their calls).
        uint32_t bits;
        __builtin_memcpy(&bits, &clamped, sizeof(bits));
        const int field = int(bits >> 23 & 255);
        int e = 0;
        uint32_t m;
        if (field != 0 && field != 255) {
            e = field - 126, m = (bits & 0x7fffffu) | 0x800000u;
        } else {
            const float f = std::frexp(clamped, &e);
            m = uint32_t(std::ldexp(f, 24));
        }
        if (24 - e < 32) Mantissa = m, Shift = 24 - e;
    }
    int Weight(int o) const { return int((Mantissa * uint32_t(o)) >> Shift); }
};

// What a triangle's runs follow from, besides the map: its corners on the
// map and the overlay, the band's rows, the overlay and the strengths (the
// scan's weights never read the map, its copies or its bytes a texel).
// Compared bit for bit.
struct TTouchupRunKey {
    float MapP[6], OverlayP[6], Strength[3];
    int MapWidth, MapHeight, Y0, Y1, OverlayW, OverlayH;
    size_t Stride;
    const unsigned char* Overlay;
    bool AntiAlias, ColorsConstant;
    bool operator==(const TTouchupRunKey& o) const
    {
        return std::memcmp(MapP, o.MapP, sizeof(MapP)) == 0 && std::memcmp(OverlayP, o.OverlayP, sizeof(OverlayP)) == 0 &&
               std::memcmp(Strength, o.Strength, sizeof(Strength)) == 0 && MapWidth == o.MapWidth &&
               MapHeight == o.MapHeight && Y0 == o.Y0 && Y1 == o.Y1 && OverlayW == o.OverlayW && OverlayH == o.OverlayH &&
               Stride == o.Stride && Overlay == o.Overlay && AntiAlias == o.AntiAlias &&
               ColorsConstant == o.ColorsConstant;
    }
};

// One band's runs as the first map of a stroke found them, for the later
// maps over the same geometry to replay: the inside test, the overlay
// samples and the weights are then found once a stroke instead of once a
// map. Only triangles whose texels all take coverage level 255 are kept
// (the weights then do not depend on the coverage bytes), without a brush
// image, for kernels that draw nothing per texel. A band's log is written
// and read by the one thread scanning the band; the pass's phases order the
// maps.
struct TTouchupRunLog {
    struct TRun {
        int Y, X, Count;
        bool Any;
        uint32_t Weights;   // offset in Weights: the run's bytes, rounded up to 16
    };
    struct TEntry {
        TTouchupRunKey Key;
        uint32_t FirstRun, EndRun;
    };
    enum class TMode : uint8_t { Off, Record, Replay };
    std::vector<TEntry> Entries;
    std::vector<TRun> Runs;
    std::vector<unsigned char> Weights;   // 16 bytes of 0 follow the last run once the recording ended
    TMode Mode = TMode::Off;
    size_t Cursor = 0;                    // the next entry a replay compares
    // The band the log was recorded on, and whether the recording ran to its end.
    uint64_t Stroke = 0;
    int Y0 = 0, Y1 = 0;
    bool Complete = false;

    void StartRecording(uint64_t stroke, int y0, int y1)
    {
        Entries.clear(), Runs.clear(), Weights.clear();
        Stroke = stroke, Y0 = y0, Y1 = y1, Complete = false;
        Mode = TMode::Record;
    }
    // The entry a triangle with this key replays next, or null, without
    // moving on or ending the replay.
    const TEntry* Peek(const TTouchupRunKey& key) const
    {
        return Cursor < Entries.size() && Entries[Cursor].Key == key ? &Entries[Cursor] : nullptr;
    }
    // The entry the scan of a triangle with this key replays, or null: a
    // triangle that differs from the recording ends the replay of the band.
    const TEntry* Replayed(const TTouchupRunKey& key)
    {
        if (Cursor < Entries.size() && Entries[Cursor].Key == key) return &Entries[Cursor++];
        Mode = TMode::Off;
        return nullptr;
    }
    void AddRun(int y, int x, int count, bool any, const unsigned char* weights)
    {
        const size_t bytes = size_t(count + 15) & ~size_t(15);
        Runs.push_back({y, x, count, any, uint32_t(Weights.size())});
        Weights.insert(Weights.end(), weights, weights + bytes);
    }
    // Kernels read sixteen bytes from any texel's weight.
    void EndRecording()
    {
        Weights.insert(Weights.end(), 16, 0);
        Complete = true;
        Mode = TMode::Off;
    }
};

// What the run scan reads, gathered from the triangle once. Every field is
// set where the scan fills it in (no defaults: clearing the record first
// would cost a string store a triangle).
struct TTouchupRunScan {
    const TTouchupScanSetup* Setup;
    int Y0, Y1;                             // rows, inclusive, within the band
    unsigned char* Coverage;
    size_t Stride;
    int BytesPerPixel;
    unsigned char* MapPixels;
    const unsigned char* SourcePixels;
    unsigned char* LiveMask;
    const unsigned char* SourceMask;
    bool AntiAlias;
    const unsigned char* Overlay;
    int OverlayW, OverlayH;
    float OverlayX[3], OverlayY[3];
    bool LevelsConstant;
    float Level[3];                         // corner levels (Z)
    int ConstantLevel;
    bool ColorsConstant;
    float Strength[3];                      // corner strengths
    int Target[3];
    const TTouchupBrushSampler* Brush;      // a brush image (RunsTakeBrushImage kernels), else null
    int Width;                              // the map's width (texels a row)
    TTouchupRunLog* Record;                 // a log the runs are added to, else null
    // The recorded runs to take instead of finding them (an entry of ReplayFrom), else null.
    const TTouchupRunLog* ReplayFrom;
    const TTouchupRunLog::TEntry* Replay;
};

// The rows of a triangle without its edge band, for a kernel with ApplyRun:
// each row's inside run in chunks, the per-texel rule evaluated in lanes
// step by step (inside test, coverage, overlay position and sample, weight),
// then the chunk's bytes by the kernel's planes. Every lane is the scalar
// rule's expression in the same order and precision (the build contracts no
// multiply-add), so the bytes are those of the texel-by-texel scan.
// Whether the run scan takes its AVX2 build: the processor has AVX2 and
// KSN_TouchupAllowAvx2 is set (tests clear it to compare the builds).
bool KSN_TouchupRunsUseAvx2();
extern std::atomic<bool> KSN_TouchupAllowAvx2;

// Per lane, the bytes at top + at and top + at + 1 in bits 0..15 and those at
// bottom + at + 2 and + 3 in bits 16..31, by two gathers of four bytes (the
// caller keeps every four bytes read inside the image). Inlined where the
// AVX2 build of the run scan calls it.
// (The vectors go by reference: the callers' builds differ in how they pass them by value.)
__attribute__((target("avx2"))) inline void TouchupGatherPairs(const unsigned char* top, const unsigned char* bottom,
                                                               const touchup_lanes::V8i& at, touchup_lanes::V8i& words)
{
    using touchup_lanes::V8i;
    const V8i up = V8i(_mm256_i32gather_epi32(reinterpret_cast<const int*>(top), __m256i(at), 1));
    const V8i down = V8i(_mm256_i32gather_epi32(reinterpret_cast<const int*>(bottom), __m256i(at), 1));
    words = (up & 0xffff) | (down & int(0xffff0000u));
}

// TouchupGatherPairs's words where every lane's at lies within 0..14 of
// first (d = at - first): the sixteen bytes from top + first and from
// bottom + first + 2 (the caller keeps both inside the image) in a register
// each, the lanes' pairs picked by byte shuffles. A gather costs as much as
// eight loads; a row's samples mostly sit side by side on the overlay.
__attribute__((target("avx2"))) inline void TouchupShufflePairs(const unsigned char* top, const unsigned char* bottom,
                                                                const touchup_lanes::V8i& d, touchup_lanes::V8i& words)
{
    using touchup_lanes::V8i;
    const __m256i up = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top)));
    const __m256i down = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 2)));
    // Shuffle indices with the top bit set give 0.
    const V8i pair = d | (d + 1) << 8;
    const __m256i upIndex = __m256i(pair | int(0x80800000u)), downIndex = __m256i(pair << 16 | 0x8080);
    words = V8i(_mm256_or_si256(_mm256_shuffle_epi8(up, upIndex), _mm256_shuffle_epi8(down, downIndex)));
}

// Per lane, the four bytes of pixel at[l] of an image of 4-byte pixels (AVX2 gather).
__attribute__((target("avx2"))) inline void TouchupGatherPixels(const unsigned char* image, const touchup_lanes::V8i& at,
                                                                touchup_lanes::V8i& words)
{
    words = touchup_lanes::V8i(_mm256_i32gather_epi32(reinterpret_cast<const int*>(image), __m256i(at), 4));
}

// LaneBits in one instruction (the AVX2 build).
__attribute__((target("avx2"))) inline unsigned TouchupLaneBitsAvx2(const touchup_lanes::V8i& v)
{
    return unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(__m256i(v))));
}

// TouchupGatherPixels's words for the four pixels of the lanes' bilinear
// samples (a = top + x0, b = top + x1, c = bottom + x0, d = bottom + x1),
// picked by lane permutes from eight-pixel loads where every live lane's
// pixels lie in one top and one bottom row of the image within nine pixels
// of lane 0's (a row's samples mostly sit side by side on the image; a
// gather costs as much as eight loads and waits on each of them). Dead
// lanes take deadA..deadD. False, leaving the words, where the lanes do not
// fit or a load would leave the image (pixels: its size in pixels).
__attribute__((target("avx2"))) inline bool TouchupWindowPixels(const unsigned char* image, int64_t pixels,
                                                                const touchup_lanes::V8i& live, const touchup_lanes::V8i& a,
                                                                const touchup_lanes::V8i& b, const touchup_lanes::V8i& c,
                                                                const touchup_lanes::V8i& d, const touchup_lanes::V8i* dead,
                                                                touchup_lanes::V8i* words)
{
    using touchup_lanes::V8i;
    using V8u = unsigned __attribute__((vector_size(32)));
    const int firstTop = a[0], firstBottom = c[0];
    // b - a and d - c are 0 or 1 (the neighbour column), so a fits when b
    // does and c when d does; the loads for b and d start a pixel later.
    const V8i fits = (V8u(a - firstTop) <= 7u) & (V8u(b - firstTop - 1) <= 7u) & (V8u(c - firstBottom) <= 7u) &
                     (V8u(d - firstBottom - 1) <= 7u);
    if (TouchupLaneBitsAvx2(fits | ~live) != 0xffu) return false;
    if (int64_t(std::max(firstTop, firstBottom)) + 9 > pixels) return false;
    const int* p = reinterpret_cast<const int*>(image);
    const __m256i top = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + firstTop));
    const __m256i topNext = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + firstTop + 1));
    const __m256i bottom = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + firstBottom));
    const __m256i bottomNext = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + firstBottom + 1));
    const V8i picked[4] = {V8i(_mm256_permutevar8x32_epi32(top, __m256i(a - firstTop))),
                           V8i(_mm256_permutevar8x32_epi32(topNext, __m256i(b - firstTop - 1))),
                           V8i(_mm256_permutevar8x32_epi32(bottom, __m256i(c - firstBottom))),
                           V8i(_mm256_permutevar8x32_epi32(bottomNext, __m256i(d - firstBottom - 1)))};
    for (int k = 0; k < 4; ++k) words[k] = live ? picked[k] : dead[k];
    return true;
}

// Whether some lane is not 0 (the AVX2 build).
__attribute__((target("avx2"))) inline bool TouchupAnyLaneAvx2(const touchup_lanes::V8i& v)
{
    return !_mm256_testz_si256(__m256i(v), __m256i(v));
}

// n bytes of 255 from p on (n <= 64): a call to memset costs more than
// the row's few stores.
__attribute__((always_inline)) inline void TouchupFillBytes255(unsigned char* p, int n)
{
    using namespace touchup_lanes;
    const __m128i ones = _mm_set1_epi8(-1);
    if (n >= 16) {
        // Overlapping blocks without a loop (a loop here becomes a string
        // store, whose start-up costs more than a short row).
        StoreBytes(p, ones);
        if (n > 32) StoreBytes(p + 16, ones);
        if (n > 48) StoreBytes(p + 32, ones);
        StoreBytes(p + n - 16, ones);
        return;
    }
    auto two = [&](auto word) {
        const decltype(word) all = decltype(word)(~decltype(word){});
        __builtin_memcpy(p, &all, sizeof(all));
        __builtin_memcpy(p + n - sizeof(all), &all, sizeof(all));
    };
    if (n >= 8) two(uint64_t{});
    else if (n >= 4) two(uint32_t{});
    else if (n >= 2) two(uint16_t{});
    else if (n == 1) p[0] = 255;
}

template <bool kAvx2, class Op>
__attribute__((always_inline)) inline bool TouchupScanRunsBody(const TTouchupRunScan& scan, const Op& op)
{
    using namespace touchup_lanes;
    const TTouchupRunScan c = scan;   // a local copy: the byte stores cannot alias it
    const TTouchupScanSetup& s = *c.Setup;
    const double stepX0 = s.StepX0, stepX1 = s.StepX1;
    const int xLast = s.X1;
    const float ow = float(c.OverlayW - 1), oh = float(c.OverlayH - 1);
    const size_t downStep = size_t(c.OverlayW);
    const size_t overlayBytes = downStep * size_t(c.OverlayH);
    constexpr int kChunk = TTouchupRun::kMaxCount;
    alignas(16) unsigned char weights[kChunk + 16] = {};
    // A kernel that draws per covered texel also hears of those of weight 0.
    constexpr bool kSkips = requires { op.SkipTexel(); };
    alignas(16) unsigned char covered[kChunk];
    // The texels' brush-image samples (see TTouchupRun::Samples).
    alignas(32) uint32_t runSamples[kChunk + 8];
    const TTouchupBrushSampler brush = c.Brush ? *c.Brush : TTouchupBrushSampler{};
    const double brushW = brush.W, brushH = brush.H;
    // Pixel indices of the brush image fit an int lane.
    const bool brushGathers = kAvx2 && c.Brush && int64_t(brush.W) * brush.H < (int64_t(1) << 31);
    [[maybe_unused]] const int64_t brushPixelCount = int64_t(brush.W) * brush.H;
    // What the gathers give the lanes past the chunk (x0 = y0 = 0): pixels 0, its right, lower and lower right neighbour.
    [[maybe_unused]] V8i deadWords[4] = {};
    if (brushGathers) {
        const int right = brush.W > 1 ? 1 : 0, down = brush.H > 1 ? brush.W : 0;
        const int at[4] = {0, right, down, down + right};
        for (int k = 0; k < 4; ++k) {
            int word;
            __builtin_memcpy(&word, brush.Pixels + size_t(at[k]) * 4, 4);
            deadWords[k] = V8i{} + word;
        }
    }
    const TTouchupStrengthFactor constantFactor(std::clamp(c.Strength[0], 0.0f, 1.0f));

    bool counted = false;
    auto levelByte = [](float level) { return level > 1.0f ? 255 : level < 0.0f ? 0 : int(level * 255.0f); };


    // The paint colour laid out as the kernels' colour plane, kept per
    // thread while the colour and the texel size stay (a stroke's triangles
    // share them).
    struct TColourPlane {
        int Key[4] = {-1, -1, -1, -1};
        alignas(16) unsigned char Bytes[kChunk * 4 + 16] = {};
    };
    static thread_local TColourPlane colourPlane;
    TColourPlane& colour = colourPlane;
    const int colourKey[4] = {c.Target[0] & 255, c.Target[1] & 255, c.Target[2] & 255, c.BytesPerPixel};
    if (!std::equal(colourKey, colourKey + 4, colour.Key)) {
        for (int i = 0; i < kChunk * 4 + 16; ++i) {
            const int channel = i % c.BytesPerPixel;
            colour.Bytes[i] = static_cast<unsigned char>(channel < 3 ? colourKey[channel] : 0);
        }
        std::copy(colourKey, colourKey + 4, colour.Key);
    }

    const V4d lanesLo = V4d{0, 1, 2, 3}, lanesHi = V4d{4, 5, 6, 7};
    const V8i laneIndex = V8i{0, 1, 2, 3, 4, 5, 6, 7};
    // The lanes' constants made once (made in the row loop they are made
    // again for every row, which costs as much as a step of eight texels).
    const V4d stepX0Lanes = V4d{} + stepX0, stepX1Lanes = V4d{} + stepX1;
    const V8f overlayX0 = V8f{} + c.OverlayX[0], overlayX1 = V8f{} + c.OverlayX[1], overlayX2 = V8f{} + c.OverlayX[2];
    const V8f overlayY0 = V8f{} + c.OverlayY[0], overlayY1 = V8f{} + c.OverlayY[1], overlayY2 = V8f{} + c.OverlayY[2];
    const V8f lastX = V8f{} + ow, lastY = V8f{} + oh;
    const V8i overlayWidth = V8i{} + c.OverlayW, lastColumn = V8i{} + (c.OverlayW - 1), lastRow = V8i{} + (c.OverlayH - 1);
    // The kernel's run of k texels from (x, y), in a row that starts at
    // rowBase, with its weights.
    const auto runAt = [&](int x, int y, int k, size_t rowBase, const unsigned char* weight, bool some, bool wide) {
        TTouchupRun run;
        run.Count = k;
        run.BytesPerPixel = c.BytesPerPixel;
        run.Pixels = c.MapPixels + (rowBase + size_t(x)) * size_t(c.BytesPerPixel);
        run.Source = c.SourcePixels + (rowBase + size_t(x)) * size_t(c.BytesPerPixel);
        if (c.LiveMask) run.Mask = c.LiveMask + rowBase + size_t(x), run.MaskCopy = c.SourceMask + rowBase + size_t(x);
        run.Weight = weight;
        run.SomeWeight = some;
        run.Wide = wide;
        for (int i = 0; i < 3; ++i) run.Target[i] = c.Target[i];
        run.Colour = colour.Bytes;
        run.X = x, run.Y = y;
        return run;
    };
    // The runs of an earlier map of the stroke: the same texels and weights,
    // every coverage level 255.
    if (!kSkips && c.Replay) {
        const TTouchupRunLog& log = *c.ReplayFrom;
        for (uint32_t j = c.Replay->FirstRun; j < c.Replay->EndRun; ++j) {
            const TTouchupRunLog::TRun& logged = log.Runs[j];
            // (A run is at most a chunk: said so, the kernels' buffers are seen to fit.)
            const int x = logged.X, y = logged.Y, k = std::min(logged.Count, kChunk);
            const size_t rowBase = size_t(y) * c.Stride;
            unsigned char* cover = c.Coverage + rowBase + size_t(x);
            const bool wide = x + 16 <= c.Width;
            if (wide && k < 16)
                StoreBytes(cover, _mm_or_si128(LoadBytes(cover), LanesBelow(k)));
            else
                TouchupFillBytes255(cover, k);
            if (!logged.Any) continue;
            TTouchupRun run = runAt(x, y, k, rowBase, log.Weights.data() + logged.Weights, true, wide);
            if (op.ApplyRun(run)) counted = true;
        }
        return counted;
    }
    for (int y = c.Y0; y <= c.Y1; ++y) {
        const double rowB0 = s.RowB0 + s.StepY0 * y, rowB1 = s.RowB1 + s.StepY1 * y;
        int x = TouchupFirstInside(s, rowB0, rowB1);
        if (x < 0) continue;
        const size_t rowBase = size_t(y) * c.Stride;
        for (bool ended = false; !ended && x <= xLast;) {
            const int n = std::min(kChunk, xLast - x + 1);
            // Eight texels a step (in the AVX2 build one register each, else
            // two): the inside test, the overlay position, sample and weight.
            // The run ends at the first texel that is not inside (the first
            // one is); its lanes and those past the chunk count for nothing
            // (their positions are kept on the overlay by the range test).
            int k = n;
            V8i anyWeight = V8i{};
            __m128i pendingWeights = _mm_setzero_si128();
            int pendingAt = -1;
            for (int i = 0; i < n; i += 8) {
                // b0, b1 and b2 of the eight texels in double precision, as the texel's test evaluates them.
                const double base = double(x + i);
                const V4d xsLo = base + lanesLo, xsHi = base + lanesHi;
                const V4d b0lo = rowB0 + stepX0Lanes * xsLo, b0hi = rowB0 + stepX0Lanes * xsHi;
                const V4d b1lo = rowB1 + stepX1Lanes * xsLo, b1hi = rowB1 + stepX1Lanes * xsHi;
                const V4d b2lo = 1.0 - b0lo - b1lo, b2hi = 1.0 - b0hi - b1hi;
                const auto inLo = (b0lo >= -1e-4) & (b0lo <= 1.0001) & (b1lo >= -1e-4) & (b1lo <= 1.0001) &
                                  (b2lo >= -1e-4) & (b2lo <= 1.0001);
                const auto inHi = (b0hi >= -1e-4) & (b0hi <= 1.0001) & (b1hi >= -1e-4) & (b1hi <= 1.0001) &
                                  (b2hi >= -1e-4) & (b2hi <= 1.0001);
                const V8i inside = __builtin_shufflevector(V8i(inLo), V8i(inHi), 0, 2, 4, 6, 8, 10, 12, 14);
                // Lanes before the first one outside (or past the chunk) belong to the run.
                const V8i valid = laneIndex < n - i;
                const V8i outside = valid & ~inside;
                unsigned outBits;
                if constexpr (kAvx2)
                    outBits = TouchupLaneBitsAvx2(outside);
                else
                    outBits = LaneBits(outside);
                const int runLanes = outBits ? __builtin_ctz(outBits) : std::min(8, n - i);
                const V8f f0 = __builtin_shufflevector(__builtin_convertvector(b0lo, V4f), __builtin_convertvector(b0hi, V4f),
                                                       0, 1, 2, 3, 4, 5, 6, 7);
                const V8f f1 = __builtin_shufflevector(__builtin_convertvector(b1lo, V4f), __builtin_convertvector(b1hi, V4f),
                                                       0, 1, 2, 3, 4, 5, 6, 7);
                if (c.Brush) {
                    // The brush-image sample of TTouchupBrushSampler::Sample in
                    // lanes, each lane its expression; a coordinate that needs
                    // wrapping (or is not finite) goes through the scalar wrap.
                    V8f c0 = f0 < -0.3f ? V8f{} - 0.3f : f0, c1 = f1 < -0.3f ? V8f{} - 0.3f : f1;
                    c0 = 1.3f < c0 ? V8f{} + 1.3f : c0, c1 = 1.3f < c1 ? V8f{} + 1.3f : c1;
                    const V8f c2 = 1.0f - c0 - c1;
                    const V8f bu = c0 * brush.X[0] + c1 * brush.X[1] + c2 * brush.X[2];
                    const V8f bv = c0 * brush.Y[0] + c1 * brush.Y[1] + c2 * brush.Y[2];
                    const V4d uLo = __builtin_convertvector(__builtin_shufflevector(bu, bu, 0, 1, 2, 3), V4d) * brushW - 0.5;
                    const V4d uHi = __builtin_convertvector(__builtin_shufflevector(bu, bu, 4, 5, 6, 7), V4d) * brushW - 0.5;
                    const V4d vLo = __builtin_convertvector(__builtin_shufflevector(bv, bv, 0, 1, 2, 3), V4d) * brushH - 0.5;
                    const V4d vHi = __builtin_convertvector(__builtin_shufflevector(bv, bv, 4, 5, 6, 7), V4d) * brushH - 0.5;
                    const auto plainLo = (uLo >= 0.0) & (uLo <= brushW - 1.0) & (vLo >= 0.0) & (vLo <= brushH - 1.0);
                    const auto plainHi = (uHi >= 0.0) & (uHi <= brushW - 1.0) & (vHi >= 0.0) & (vHi <= brushH - 1.0);
                    const V4i ixLo = __builtin_convertvector(uLo, V4i), ixHi = __builtin_convertvector(uHi, V4i);
                    const V4i iyLo = __builtin_convertvector(vLo, V4i), iyHi = __builtin_convertvector(vHi, V4i);
                    V8i ix = __builtin_shufflevector(ixLo, ixHi, 0, 1, 2, 3, 4, 5, 6, 7);
                    V8i iy = __builtin_shufflevector(iyLo, iyHi, 0, 1, 2, 3, 4, 5, 6, 7);
                    V8f fx = __builtin_shufflevector(__builtin_convertvector(uLo - __builtin_convertvector(ixLo, V4d), V4f),
                                                     __builtin_convertvector(uHi - __builtin_convertvector(ixHi, V4d), V4f),
                                                     0, 1, 2, 3, 4, 5, 6, 7);
                    V8f fy = __builtin_shufflevector(__builtin_convertvector(vLo - __builtin_convertvector(iyLo, V4d), V4f),
                                                     __builtin_convertvector(vHi - __builtin_convertvector(iyHi, V4d), V4f),
                                                     0, 1, 2, 3, 4, 5, 6, 7);
                    const V8i plain = __builtin_shufflevector(V8i(plainLo), V8i(plainHi), 0, 2, 4, 6, 8, 10, 12, 14);
                    const int lanes = std::min(8, n - i);
                    if ((LaneBits(plain) & ((1u << lanes) - 1)) != ((1u << lanes) - 1)) {
                        for (int l = 0; l < lanes; ++l) {
                            if (plain[l]) continue;
                            int jx, jy;
                            float gx, gy;
                            touchup_detail::WrapBrushCoordinate(l < 4 ? uLo[l] : uHi[l - 4], brush.W, jx, gx);
                            touchup_detail::WrapBrushCoordinate(l < 4 ? vLo[l] : vHi[l - 4], brush.H, jy, gy);
                            ix[l] = jx, iy[l] = jy, fx[l] = gx, fy[l] = gy;
                        }
                    }
                    V8i wa, wb, wc, wd;
                    if constexpr (kAvx2) {
                        if (brushGathers) {
                            // Lanes past the chunk read pixel 0.
                            const V8i live = laneIndex < lanes;
                            const V8i x0 = live ? ix : V8i{}, y0 = live ? iy : V8i{};
                            const V8i x1 = x0 < brush.W - 1 ? x0 + 1 : x0, y1 = y0 < brush.H - 1 ? y0 + 1 : y0;
                            const V8i top = y0 * brush.W, bottom = y1 * brush.W;
                            V8i words[4];
                            if (TouchupWindowPixels(brush.Pixels, brushPixelCount, live, top + x0, top + x1, bottom + x0,
                                                    bottom + x1, deadWords, words)) {
                                wa = words[0], wb = words[1], wc = words[2], wd = words[3];
                            } else {
                                TouchupGatherPixels(brush.Pixels, top + x0, wa), TouchupGatherPixels(brush.Pixels, top + x1, wb);
                                TouchupGatherPixels(brush.Pixels, bottom + x0, wc), TouchupGatherPixels(brush.Pixels, bottom + x1, wd);
                            }
                        }
                    }
                    for (int l = 0; l < 8 && !brushGathers; ++l) {
                        if (l >= lanes) {
                            wa[l] = wb[l] = wc[l] = wd[l] = 0;
                            continue;
                        }
                        const int x0 = ix[l], y0 = iy[l];
                        const int x1 = x0 < brush.W - 1 ? x0 + 1 : x0, y1 = y0 < brush.H - 1 ? y0 + 1 : y0;
                        const unsigned char* top = brush.Pixels + size_t(y0) * size_t(brush.W) * 4;
                        const unsigned char* bottom = brush.Pixels + size_t(y1) * size_t(brush.W) * 4;
                        int word;
                        __builtin_memcpy(&word, top + size_t(x0) * 4, 4), wa[l] = word;
                        __builtin_memcpy(&word, top + size_t(x1) * 4, 4), wb[l] = word;
                        __builtin_memcpy(&word, bottom + size_t(x0) * 4, 4), wc[l] = word;
                        __builtin_memcpy(&word, bottom + size_t(x1) * 4, 4), wd[l] = word;
                    }
                    V8i packed = V8i{};
                    for (int ch = 0; ch < 4; ++ch) {
                        const V8f pa = __builtin_convertvector((wa >> (8 * ch)) & 255, V8f);
                        const V8f pb = __builtin_convertvector((wb >> (8 * ch)) & 255, V8f);
                        const V8f pc = __builtin_convertvector((wc >> (8 * ch)) & 255, V8f);
                        const V8f pd = __builtin_convertvector((wd >> (8 * ch)) & 255, V8f);
                        const V8f mixed = (pa * (1.0f - fx) + pb * fx) * (1.0f - fy) + (pc * (1.0f - fx) + pd * fx) * fy;
                        packed |= (__builtin_convertvector(mixed, V8i) & 255) << (8 * ch);
                    }
                    __builtin_memcpy(runSamples + i, &packed, sizeof(packed));
                }
                // The extrapolation weights' clamp to -0.3..1.3 leaves an
                // inside texel's weights (-1e-4..1.0001) as they are; lanes
                // outside the run are not used.
                const V8f c2 = 1.0f - f0 - f1;
                V8f px = f0 * overlayX0 + f1 * overlayX1 + c2 * overlayX2;
                V8f py = f0 * overlayY0 + f1 * overlayY1 + c2 * overlayY2;
                if (c.AntiAlias) px = px - 0.5f, py = py - 0.5f;
                const V8i in = (px >= 0.0f) & (px <= lastX) & (py >= 0.0f) & (py <= lastY);
                const V8f sx = in ? px : V8f{}, sy = in ? py : V8f{};
                const V8i ix = __builtin_convertvector(sx, V8i), iy = __builtin_convertvector(sy, V8i);
                // A texel off the overlay reads its first pixel (index 0) and is dropped below.
                const V8i at = in ? iy * overlayWidth + ix : V8i{};
                V8i o;
                if (c.AntiAlias) {
                    // The four pixels of each sample as the bytes of one word:
                    // two pairs where the sample has a right and a lower
                    // neighbour, else pixel by pixel (the last column or row
                    // repeats).
                    const V8i inner = in & (ix < lastColumn) & (iy < lastRow);
                    V8i words;
                    unsigned innerBits;
                    if constexpr (kAvx2)
                        innerBits = TouchupLaneBitsAvx2(inner);
                    else
                        innerBits = LaneBits(inner);
                    if (innerBits == 0xffu) {
                        if constexpr (kAvx2) {
                            // Four bytes from the pixel (the pair and two more, within
                            // the overlay: the pixel is not on the last column or row)
                            // and four ending with the lower pair.
                            const int first = at[0];
                            using V8u = unsigned __attribute__((vector_size(32)));
                            const V8i d = at - first;
                            if (size_t(first) + downStep + 16 <= overlayBytes && TouchupLaneBitsAvx2(V8i(V8u(d) <= 14u)) == 0xffu)
                                TouchupShufflePairs(c.Overlay + first, c.Overlay + first + downStep - 2, d, words);
                            else
                                TouchupGatherPairs(c.Overlay, c.Overlay + downStep - 2, at, words);
                        } else {
                            for (int l = 0; l < 8; ++l) {
                                const unsigned char* p = c.Overlay + size_t(unsigned(at[l]));
                                uint16_t top, bottom;
                                __builtin_memcpy(&top, p, 2);
                                __builtin_memcpy(&bottom, p + downStep, 2);
                                words[l] = int(uint32_t(top) | uint32_t(bottom) << 16);
                            }
                        }
                    } else {
                        for (int l = 0; l < 8; ++l) {
                            const size_t p = size_t(unsigned(at[l]));
                            const size_t right = in[l] && ix[l] < c.OverlayW - 1 ? 1 : 0;
                            const size_t down = in[l] && iy[l] < c.OverlayH - 1 ? downStep : 0;
                            words[l] = int(uint32_t(c.Overlay[p]) | uint32_t(c.Overlay[p + right]) << 8 |
                                           uint32_t(c.Overlay[p + down]) << 16 |
                                           uint32_t(c.Overlay[p + down + right]) << 24);
                        }
                    }
                    const V8f pa = __builtin_convertvector(words & 255, V8f);
                    const V8f pb = __builtin_convertvector((words >> 8) & 255, V8f);
                    const V8f pc = __builtin_convertvector((words >> 16) & 255, V8f);
                    const V8f pd = __builtin_convertvector((words >> 24) & 255, V8f);
                    const V8f fx = sx - __builtin_convertvector(ix, V8f), fy = sy - __builtin_convertvector(iy, V8f);
                    const V8f v = (pa * (1.0f - fx) + pb * fx) * (1.0f - fy) + (pc * (1.0f - fx) + pd * fx) * fy;
                    o = in ? __builtin_convertvector(v, V8i) & 255 : V8i{};
                } else {
                    for (int l = 0; l < 8; ++l) o[l] = c.Overlay[size_t(unsigned(at[l]))];
                    o = in ? o : V8i{};
                }
                // The weight: the strength, clamped, as a double times the sample, truncated.
                V4i wLo, wHi;
                if (c.ColorsConstant) {
                    using V8u = unsigned __attribute__((vector_size(32)));
                    const V8i w = V8i((V8u(o) * constantFactor.Mantissa) >> constantFactor.Shift);
                    wLo = __builtin_shufflevector(w, w, 0, 1, 2, 3), wHi = __builtin_shufflevector(w, w, 4, 5, 6, 7);
                } else {
                    V8f w0 = f0 < 0.0f ? V8f{} : f0, w1 = f1 < 0.0f ? V8f{} : f1;
                    w0 = 1.0f < w0 ? V8f{} + 1.0f : w0, w1 = 1.0f < w1 ? V8f{} + 1.0f : w1;
                    const V8f w2 = 1.0f - w0 - w1;
                    V8f strength = w0 * c.Strength[0] + w1 * c.Strength[1] + w2 * c.Strength[2];
                    strength = strength < 0.0f ? V8f{} : strength;
                    strength = 1.0f < strength ? V8f{} + 1.0f : strength;
                    const V4d strengthLo = __builtin_convertvector(__builtin_shufflevector(strength, strength, 0, 1, 2, 3), V4d);
                    const V4d strengthHi = __builtin_convertvector(__builtin_shufflevector(strength, strength, 4, 5, 6, 7), V4d);
                    const V4d oLo = __builtin_convertvector(__builtin_shufflevector(o, o, 0, 1, 2, 3), V4d);
                    const V4d oHi = __builtin_convertvector(__builtin_shufflevector(o, o, 4, 5, 6, 7), V4d);
                    wLo = __builtin_convertvector(strengthLo * oLo, V4i) & 255;
                    wHi = __builtin_convertvector(strengthHi * oHi, V4i) & 255;
                }
                const V4i run = V4i{} + runLanes;
                const V4i keptLo = (V4i{0, 1, 2, 3} < run) ? wLo : V4i{}, keptHi = (V4i{4, 5, 6, 7} < run) ? wHi : V4i{};
                anyWeight |= __builtin_shufflevector(keptLo, keptHi, 0, 1, 2, 3, 4, 5, 6, 7);
                // The eight weights as bytes (each 0..255: the packs do not saturate).
                const __m128i words16 = _mm_packs_epi32(__m128i(keptLo), __m128i(keptHi));
                // Stored sixteen at a time, so that the kernels' sixteen-byte
                // loads find one store to forward from.
                const __m128i bytes8 = _mm_packus_epi16(words16, words16);
                if (i & 8) {
                    _mm_store_si128(reinterpret_cast<__m128i*>(weights + i - 8), _mm_unpacklo_epi64(pendingWeights, bytes8));
                    pendingAt = -1;
                } else {
                    pendingWeights = bytes8, pendingAt = i;
                }
                if (outBits) {
                    k = i + runLanes;
                    ended = true;
                    break;
                }
            }
            if (pendingAt >= 0) _mm_store_si128(reinterpret_cast<__m128i*>(weights + pendingAt), _mm_move_epi64(pendingWeights));
            // Coverage: a texel already covered better is left to its triangle.
            unsigned char* cover = c.Coverage + rowBase + size_t(x);
            bool allKept = true;
            // Sixteen bytes from the run's first texel within the row (see TTouchupRun::Wide).
            const bool wide = x + 16 <= c.Width;
            if (c.LevelsConstant && c.ConstantLevel == 255) {
                if (wide && k < 16)
                    StoreBytes(cover, _mm_or_si128(LoadBytes(cover), LanesBelow(k)));
                else
                    TouchupFillBytes255(cover, k);
            } else {
                for (int i = 0; i < k; ++i) {
                    int value = c.ConstantLevel;
                    if (!c.LevelsConstant) {
                        const double b0 = rowB0 + stepX0 * double(x + i), b1 = rowB1 + stepX1 * double(x + i);
                        const float w0 = std::clamp(float(b0), 0.0f, 1.0f), w1 = std::clamp(float(b1), 0.0f, 1.0f);
                        value = levelByte(w0 * c.Level[0] + w1 * c.Level[1] + (1.0f - w0 - w1) * c.Level[2]);
                    }
                    // A texel covered better elsewhere is not written either.
                    if (cover[i] <= value) {
                        cover[i] = static_cast<unsigned char>(value);
                        if constexpr (kSkips) covered[i] = 1;
                    } else {
                        weights[i] = 0;
                        allKept = false;
                        if constexpr (kSkips) covered[i] = 0;
                    }
                }
            }
            bool any;
            if constexpr (kAvx2)
                any = TouchupAnyLaneAvx2(anyWeight);
            else
                any = (anyWeight[0] | anyWeight[1] | anyWeight[2] | anyWeight[3] | anyWeight[4] | anyWeight[5] |
                       anyWeight[6] | anyWeight[7]) != 0;
            if (any && !allKept) {
                any = false;
                for (int i = 0; i < k; ++i) any = any || weights[i] != 0;
            }
            if (c.Record) c.Record->AddRun(y, x, k, any, weights);
            if (any || kSkips) {
                TTouchupRun run = runAt(x, y, k, rowBase, weights, any, wide);
                if (kSkips && !allKept) run.Covered = covered;
                if (c.Brush) run.Samples = runSamples;
                if (op.ApplyRun(run)) counted = true;
            }
            x += k;
        }
    }
    return counted;
}

// The run scan built for AVX2, with no contraction of multiply-adds (the
// build's rule), so its lanes give the baseline build's bits.
template <class Op>
__attribute__((target("avx2"))) bool TouchupScanRunsAvx2(const TTouchupRunScan& scan, const Op& op)
{
    return TouchupScanRunsBody<true>(scan, op);
}

template <class Op>
bool TouchupScanRuns(const TTouchupRunScan& scan, const Op& op)
{
    if (KSN_TouchupRunsUseAvx2()) return TouchupScanRunsAvx2(scan, op);
    return TouchupScanRunsBody<false>(scan, op);
}

#endif

// The texel-by-texel path of TouchupScanTriangle (rows y0..y1 of set-up s):
// the kernels without runs, the edge band, colours that vary. Its buffers
// and the closures over them are set up only for the triangles that take it.
template <class Op>
__attribute__((noinline)) bool TouchupScanTexels(const TTouchupTriangle& t, const TTouchupScanSetup& s, int y0, int y1,
                                                 unsigned char* coverage, bool antiAlias, const Op& op)
{
    using namespace touchup_detail;
    // Everything the texel loop reads is held in locals: the loop's byte
    // stores may alias any memory reached through t, so fields read through it
    // would be loaded again after every texel. Values constant over the
    // triangle (level, strength, colour) are made once; each is the same
    // expression the texel would evaluate, so the bytes do not change.
    const bool brushPath = Op::UsesBrushImage && t.BrushPixels != nullptr;
    unsigned char* const liveMask = Op::UsesMask ? AlphaMaskPixels : nullptr;
    const unsigned char* const sourceMask = t.SourceMask;
    const float* const* C = t.Color;
    const float z0 = t.MapP[0][2], z1 = t.MapP[1][2], z2 = t.MapP[2][2];
    const bool levelsConstant = std::fabs(z0 - z1) < 1e-30f && std::fabs(z0 - z2) < 1e-30f;
    const bool colorsConstant = TouchupColorsConstant(C);
    float color[3][4];
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 4; ++c) color[k][c] = C[k][c];
    const float ow = float(t.OverlayWidth - 1), oh = float(t.OverlayHeight - 1);
    const float o0x = t.OverlayP[0][0], o1x = t.OverlayP[1][0], o2x = t.OverlayP[2][0];
    const float o0y = t.OverlayP[0][1], o1y = t.OverlayP[1][1], o2y = t.OverlayP[2][1];
    const unsigned char* const overlay = t.OverlayPixels;
    const int overlayW = t.OverlayWidth, overlayH = t.OverlayHeight;
    const float b0x = brushPath ? t.BrushP[0][0] : 0.0f, b1x = brushPath ? t.BrushP[1][0] : 0.0f;
    const float b2x = brushPath ? t.BrushP[2][0] : 0.0f, b0y = brushPath ? t.BrushP[0][1] : 0.0f;
    const float b1y = brushPath ? t.BrushP[1][1] : 0.0f, b2y = brushPath ? t.BrushP[2][1] : 0.0f;
    const unsigned char* const brushPixels = t.BrushPixels;
    const size_t stride = size_t(t.MapStride), bpp = size_t(t.MapBytesPerPixel);
    unsigned char* const mapPixels = t.MapPixels;
    const unsigned char* const sourcePixels = t.SourcePixels;
    const int bw = t.BrushWidth, bh = t.BrushHeight;
    const Op& kernel = op;
    TTouchupBrushSampler brushSampler;
    if (brushPath) {
        brushSampler.Pixels = brushPixels, brushSampler.W = bw, brushSampler.H = bh;
        brushSampler.X[0] = b0x, brushSampler.X[1] = b1x, brushSampler.X[2] = b2x;
        brushSampler.Y[0] = b0y, brushSampler.Y[1] = b1y, brushSampler.Y[2] = b2y;
    }
    // Kernels with SkipTexel() also hear of the covered texels of weight 0, in order.
    constexpr bool kSkips = requires { op.SkipTexel(); };

    auto levelByte = [](float level) { return level > 1.0f ? 255 : level < 0.0f ? 0 : int(level * 255.0f); };
    const int constantLevel = levelByte(z0);
    const double constantStrength = double(std::clamp(color[0][3], 0.0f, 1.0f));
    int constantTarget[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) constantTarget[k] = int(std::clamp(255.0f * color[0][k], -1e9f, 1e9f)) & 255;

    // The texels of a row go through in chunks, each step a loop of its own
    // over the chunk so that the float steps run in vector lanes: the
    // candidates (the inside run, and the edge band when extending) with their
    // coverage levels; the coverage test, keeping the texels this triangle
    // raises; the overlay positions; the overlay samples; the weights, listing
    // the texels of weight > 0, each straight to its kernel, in order. No
    // kernel reads the coverage bytes, so finishing a chunk's coverage before
    // its kernels changes nothing. Every lane evaluates the per-texel rule's
    // expression in the same order and precision (the build contracts no
    // multiply-add), so the bytes are those of TouchupWalkRow with the rule
    // applied texel by texel.
    bool counted = false;

    // The kernel of one listed texel (weight 0 only for a kernel that skips).
    auto kernelTexel = [&](int x, int y, float f0, float f1, int weight) __attribute__((always_inline)) {
        {
            const size_t i = size_t(y) * stride + size_t(x);
            if constexpr (kSkips) {
                // A kernel that draws numbers per texel keeps its sequence in step.
                if (weight == 0) {
                    kernel.SkipTexel();
                    return;
                }
            }
            TTouchupTexel tx;
            tx.X = x, tx.Y = y, tx.Index = i;
            tx.Pixel = mapPixels + i * bpp;
            tx.Source = sourcePixels + i * bpp;
            tx.Weight = weight;
            if (liveMask) {
                tx.Mask = liveMask + i;
                tx.MaskCopy = sourceMask[i];
            }
            if (brushPath) {
                brushSampler.Sample(f0, f1, tx);
            } else if constexpr (Op::NeedsColor) {
                if (colorsConstant) {
                    for (int k = 0; k < 3; ++k) tx.Target[k] = constantTarget[k];
                } else {
                    const float w0 = std::clamp(f0, 0.0f, 1.0f), w1 = std::clamp(f1, 0.0f, 1.0f);
                    const float w2 = 1.0f - w0 - w1;
                    for (int k = 0; k < 3; ++k) {
                        const float c = w0 * color[0][k] + w1 * color[1][k] + w2 * color[2][k];
                        tx.Target[k] = int(std::clamp(255.0f * c, -1e9f, 1e9f)) & 255;
                    }
                }
            }
            if (kernel.Apply(tx)) counted = true;
        }
    };

    // The weight of an overlay byte under the constant strength, kept per
    // thread while the strength stays the same (a brush's triangles share it).
    static thread_local double tableStrength = -1.0;
    static thread_local unsigned char weightOf[256];
    if (colorsConstant && !(tableStrength == constantStrength)) {
        for (int o = 0; o < 256; ++o) weightOf[o] = static_cast<unsigned char>(int(constantStrength * double(o)) & 255);
        tableStrength = constantStrength;
    }

    constexpr int kChunk = 64;
    alignas(16) int candX[kChunk];
    alignas(16) float candF0[kChunk], candF1[kChunk];
    alignas(16) int candValue[kChunk];
    int candCount = 0;
    alignas(16) float laneFX[kChunk], laneFY[kChunk];
    alignas(16) int laneA[kChunk], laneB[kChunk], laneC[kChunk], laneD[kChunk];
    alignas(16) int laneIX[kChunk], laneIY[kChunk], laneSteps[kChunk], laneIn[kChunk], laneO[kChunk];

    auto insideLevel = [&](float f0, float f1) {
        if (levelsConstant) return constantLevel;
        const float w0 = std::clamp(f0, 0.0f, 1.0f), w1 = std::clamp(f1, 0.0f, 1.0f);
        return levelByte(w0 * z0 + w1 * z1 + (1.0f - w0 - w1) * z2);
    };

    auto processChunk = [&](int y, size_t rowBase) {
        // Coverage: a texel already covered better is left to its triangle.
        // Until the first such texel the list needs no compaction.
        int m = 0;
        for (; m < candCount; ++m) {
            unsigned char& cover = coverage[rowBase + size_t(candX[m])];
            if (cover > candValue[m]) break;
            cover = static_cast<unsigned char>(candValue[m]);
        }
        for (int i = m + 1; i < candCount; ++i) {
            unsigned char& cover = coverage[rowBase + size_t(candX[i])];
            const int value = candValue[i];
            if (cover > value) continue;
            cover = static_cast<unsigned char>(value);
            candX[m] = candX[i], candF0[m] = candF0[i], candF1[m] = candF1[i];
            ++m;
        }
        candCount = 0;
        // Overlay positions, whole pixels and fractions, four texels a step;
        // the lanes past m hold zeros and are never read back.
        for (int i = m; i < ((m + 3) & ~3); ++i) candF0[i] = candF1[i] = 0.0f;
        for (int i = 0; i < m; i += 4) {
            using namespace touchup_lanes;
            const V4f f0 = Load4(candF0 + i), f1 = Load4(candF1 + i);
            V4f c0 = f0 < -0.3f ? V4f{} - 0.3f : f0, c1 = f1 < -0.3f ? V4f{} - 0.3f : f1;
            c0 = 1.3f < c0 ? V4f{} + 1.3f : c0, c1 = 1.3f < c1 ? V4f{} + 1.3f : c1;
            const V4f c2 = 1.0f - c0 - c1;
            V4f px = c0 * o0x + c1 * o1x + c2 * o2x;
            V4f py = c0 * o0y + c1 * o1y + c2 * o2y;
            if (antiAlias) px = px - 0.5f, py = py - 0.5f;
            const V4i in = (px >= 0.0f) & (px <= ow) & (py >= 0.0f) & (py <= oh);
            const V4f sx = in ? px : V4f{}, sy = in ? py : V4f{};
            const V4i ix = __builtin_convertvector(sx, V4i), iy = __builtin_convertvector(sy, V4i);
            // Whether the sample has a right and a lower neighbour (not on the last column or row).
            Store4(laneIX + i, ix), Store4(laneIY + i, iy), Store4(laneIn + i, in);
            Store4(laneSteps + i, (ix < overlayW - 1 ? V4i{} + 1 : V4i{}) | (iy < overlayH - 1 ? V4i{} + 2 : V4i{}));
            Store4(laneFX + i, sx - __builtin_convertvector(ix, V4f));
            Store4(laneFY + i, sy - __builtin_convertvector(iy, V4f));
        }
        // Overlay samples: the four pixels (scalar reads), then the bilinear weights (lanes).
        if (antiAlias) {
            const size_t downStep = size_t(overlayW);
            for (int i = 0; i < m; ++i) {
                // A texel off the overlay reads its first pixel (index 0) and is dropped below.
                const size_t at = laneIn[i] ? size_t(laneIY[i]) * downStep + size_t(laneIX[i]) : 0;
                const int steps = laneIn[i] ? laneSteps[i] : 0;
                const size_t right = size_t(steps & 1), down = steps & 2 ? downStep : 0;
                laneA[i] = overlay[at], laneB[i] = overlay[at + right];
                laneC[i] = overlay[at + down], laneD[i] = overlay[at + down + right];
            }
            for (int i = m; i < ((m + 3) & ~3); ++i) laneA[i] = laneB[i] = laneC[i] = laneD[i] = 0;
            for (int i = 0; i < m; i += 4) {
                using namespace touchup_lanes;
                const V4f fx = Load4(laneFX + i), fy = Load4(laneFY + i);
                const V4f a = __builtin_convertvector(Load4(laneA + i), V4f);
                const V4f b = __builtin_convertvector(Load4(laneB + i), V4f);
                const V4f c = __builtin_convertvector(Load4(laneC + i), V4f);
                const V4f d = __builtin_convertvector(Load4(laneD + i), V4f);
                const V4f v = (a * (1.0f - fx) + b * fx) * (1.0f - fy) + (c * (1.0f - fx) + d * fx) * fy;
                const V4i in = Load4(laneIn + i);
                Store4(laneO + i, in ? __builtin_convertvector(v, V4i) & 255 : V4i{});
            }
        } else {
            for (int i = 0; i < m; ++i)
                laneO[i] = laneIn[i] ? overlay[size_t(laneIY[i]) * size_t(overlayW) + size_t(laneIX[i])] : 0;
        }
        // Weights; the texels of weight > 0 (all, for a kernel that skips) go to the kernels.
        for (int i = 0; i < m; ++i) {
            int weight;
            if (colorsConstant) {
                weight = weightOf[laneO[i]];
            } else {
                const float w0 = std::clamp(candF0[i], 0.0f, 1.0f), w1 = std::clamp(candF1[i], 0.0f, 1.0f);
                const float w2 = 1.0f - w0 - w1;
                const double strength =
                    double(std::clamp(w0 * color[0][3] + w1 * color[1][3] + w2 * color[2][3], 0.0f, 1.0f));
                weight = int(strength * double(laneO[i])) & 255;
            }
            if (weight == 0 && !kSkips) continue;
            kernelTexel(candX[i], y, candF0[i], candF1[i], weight);
        }
    };

    // The rows, as TouchupWalkRow walks them (same texels, same order).
    const int xFirst = s.X0, xLast = s.X1;
    const double stepX0 = s.StepX0, stepX1 = s.StepX1;
    for (int y = y0; y <= y1; ++y) {
        const double rowB0 = s.RowB0 + s.StepY0 * y, rowB1 = s.RowB1 + s.StepY1 * y;
        const size_t rowBase = size_t(y) * stride;
        if (!s.Extend) {
            int x = TouchupFirstInside(s, rowB0, rowB1);
            if (x < 0) continue;
            // The first texel is inside: the run ends at the first one that is not.
            for (bool ended = false; !ended && x <= xLast;) {
                const int n = std::min(kChunk, xLast - x + 1);
                int k = 0;
                for (; k < n; ++k) {
                    const double b0 = rowB0 + stepX0 * (x + k), b1 = rowB1 + stepX1 * (x + k), b2 = 1.0 - b0 - b1;
                    if (!(TouchupInside(b0) && TouchupInside(b1) && TouchupInside(b2))) break;
                    const float f0 = float(b0), f1 = float(b1);
                    candX[k] = x + k, candF0[k] = f0, candF1[k] = f1;
                    candValue[k] = insideLevel(f0, f1);
                }
                candCount = k;
                processChunk(y, rowBase);
                ended = k < n;
                x += n;
            }
            continue;
        }
        bool entered = false;
        auto add = [&](int x, double b0, double b1, int value) {
            candX[candCount] = x, candF0[candCount] = float(b0), candF1[candCount] = float(b1);
            candValue[candCount] = value;
            if (++candCount == kChunk) processChunk(y, rowBase);
        };
        for (int x = xFirst; x <= xLast; ++x) {
            const double b0 = rowB0 + stepX0 * x, b1 = rowB1 + stepX1 * x, b2 = 1.0 - b0 - b1;
            if (TouchupInside(b0) && TouchupInside(b1) && TouchupInside(b2)) {
                entered = true;
                add(x, b0, b1, insideLevel(float(b0), float(b1)));
                continue;
            }
            const float d2 = s.EdgeDistance2(x, y);
            if (d2 > 4.0f) {
                if (entered) break;
                continue;
            }
            add(x, b0, b1, int(255.0f / (d2 + 1.0f)));
        }
        if (candCount) processChunk(y, rowBase);
    }
    return counted;
}

namespace touchup_detail {

// What every scan of triangle t does first: the coverage bytes it keeps, its
// set-up, and the rows it visits (inside the active band). Raises
// "DepthBuffer == NULL and USE_DEPTH_BUFFER" (QORThrowException) when there
// are no coverage bytes; false, touching nothing, for arguments
// KSN_TouchupArgumentsValid rejects or when no row is left.
struct TTouchupScanStart {
    unsigned char* Coverage = nullptr;
    TTouchupRunLog* RunLog = nullptr;   // the band's, inside a pass that keeps one
    TTouchupScanSetup Setup;
    int Y0 = 0, Y1 = -1;
};

// StartTouchupScan's first part: the coverage bytes, the band's run log and
// the argument check.
inline bool BeginTouchupScan(const TTouchupTriangle& t, TTouchupScanStart& start)
{
    const TKSN_TouchupBand& band = KSN_TouchupBand();
    start.Coverage = band.Active ? band.Coverage : (t.Coverage ? t.Coverage->GetDataUC() : nullptr);
    start.RunLog = band.Active ? band.RunLog : nullptr;
    if (!start.Coverage) QORThrowException("DepthBuffer == NULL and USE_DEPTH_BUFFER");
    return KSN_TouchupArgumentsValid(t);
}

// StartTouchupScan's second part: the set-up and the rows within the band.
inline bool SetUpTouchupScan(const TTouchupTriangle& t, TTouchupScanStart& start)
{
    TTouchupScanSetup& s = start.Setup;
    if (!s.InitFinite(t.MapP[0], t.MapP[1], t.MapP[2], t.MapWidth, t.MapHeight, t.ExtendOverEdges)) return false;
    start.Y0 = s.Y0, start.Y1 = s.Y1;
    const TKSN_TouchupBand& band = KSN_TouchupBand();
    if (band.Active) start.Y0 = std::max(start.Y0, band.Y0), start.Y1 = std::min(start.Y1, band.Y1 - 1);
    return start.Y0 <= start.Y1;
}

inline bool StartTouchupScan(const TTouchupTriangle& t, TTouchupScanStart& start)
{
    return BeginTouchupScan(t, start) && SetUpTouchupScan(t, start);
}

inline int TouchupLevelByte(float level) { return level > 1.0f ? 255 : level < 0.0f ? 0 : int(level * 255.0f); }

#if defined(__SSE2__)
// The key of triangle t's runs in a band's log (see TTouchupRunLog): its
// corners on the map and the overlay, its strengths, the map's size and
// stride, the band's rows, the overlay. What its scan decides before the
// runs (the set-up, the rows within the band, a blank overlay) follows from
// these alone, so a triangle whose key equals a recorded one's takes the
// same way that one took.
inline TTouchupRunKey TouchupRunKeyOf(const TTouchupTriangle& t, bool antiAlias, bool colorsConstant)
{
    const TKSN_TouchupBand& band = KSN_TouchupBand();
    TTouchupRunKey key;
    for (int k = 0; k < 3; ++k) {
        key.MapP[2 * k] = t.MapP[k][0], key.MapP[2 * k + 1] = t.MapP[k][1];
        key.OverlayP[2 * k] = t.OverlayP[k][0], key.OverlayP[2 * k + 1] = t.OverlayP[k][1];
        key.Strength[k] = t.Color[k][3];
    }
    key.MapWidth = t.MapWidth, key.MapHeight = t.MapHeight, key.Y0 = band.Y0, key.Y1 = band.Y1;
    key.OverlayW = t.OverlayWidth, key.OverlayH = t.OverlayHeight;
    key.Stride = size_t(t.MapStride), key.Overlay = t.OverlayPixels;
    key.AntiAlias = antiAlias, key.ColorsConstant = colorsConstant;
    return key;
}

// The run scan's record of triangle t, all but its set-up and rows.
template <class Op>
inline void TouchupRunScanOf(const TTouchupTriangle& t, unsigned char* coverage, bool antiAlias, bool colorsConstant,
                             TTouchupRunScan& r)
{
    const float* const* C = t.Color;
    const float z0 = t.MapP[0][2], z1 = t.MapP[1][2], z2 = t.MapP[2][2];
    r.Coverage = coverage, r.Stride = size_t(t.MapStride), r.BytesPerPixel = t.MapBytesPerPixel;
    r.MapPixels = t.MapPixels, r.SourcePixels = t.SourcePixels;
    r.LiveMask = Op::UsesMask ? AlphaMaskPixels : nullptr, r.SourceMask = t.SourceMask;
    r.AntiAlias = antiAlias, r.Overlay = t.OverlayPixels;
    r.OverlayW = t.OverlayWidth, r.OverlayH = t.OverlayHeight;
    for (int k = 0; k < 3; ++k) r.OverlayX[k] = t.OverlayP[k][0], r.OverlayY[k] = t.OverlayP[k][1];
    r.LevelsConstant = std::fabs(z0 - z1) < 1e-30f && std::fabs(z0 - z2) < 1e-30f;
    r.Level[0] = z0, r.Level[1] = z1, r.Level[2] = z2;
    r.ConstantLevel = TouchupLevelByte(z0), r.ColorsConstant = colorsConstant;
    for (int k = 0; k < 3; ++k)
        r.Strength[k] = C[k][3], r.Target[k] = int(std::clamp(255.0f * C[0][k], -1e9f, 1e9f)) & 255;
    r.Brush = nullptr;
    r.Width = t.MapWidth;
    r.Record = nullptr, r.ReplayFrom = nullptr, r.Replay = nullptr;
}

// Whether triangle t may keep its runs in a run log or take them from one:
// the runs way with a kernel that draws nothing per texel, without a brush
// image, every texel at coverage level 255.
template <class Op>
inline bool TouchupRunsLoggable(const TTouchupTriangle& t, bool colorsConstant)
{
    constexpr bool kRuns = requires(const TTouchupRun& r, const Op& op) { op.ApplyRun(r); };
    constexpr bool kSkips = requires(const Op& op) { op.SkipTexel(); };
    if constexpr (!kRuns || kSkips) {
        return false;
    } else {
        const float z0 = t.MapP[0][2], z1 = t.MapP[1][2], z2 = t.MapP[2][2];
        const bool levelsConstant = std::fabs(z0 - z1) < 1e-30f && std::fabs(z0 - z2) < 1e-30f;
        return !t.ExtendOverEdges && !(Op::UsesBrushImage && t.BrushPixels != nullptr) &&
               (colorsConstant || !Op::NeedsColor) && (t.MapBytesPerPixel == 3 || t.MapBytesPerPixel == 4) &&
               levelsConstant && TouchupLevelByte(z0) == 255 && KSN_TouchupAllowRuns.load(std::memory_order_relaxed);
    }
}
#endif

} // namespace touchup_detail

// Scans triangle t with kernel op; true when some texel counted (see the
// kernel). Raises "DepthBuffer == NULL and USE_DEPTH_BUFFER" (QORThrowException)
// before anything is written when there are no coverage bytes; answers false,
// touching nothing, for arguments KSN_TouchupArgumentsValid rejects.
template <class Op>
bool TouchupScanTriangle(const TTouchupTriangle& t, const Op& op)
{
    using namespace touchup_detail;
    TTouchupScanStart start;
    if (!BeginTouchupScan(t, start)) return false;
    const bool antiAlias = KSN_TouchupAntiAlias();
    const size_t stride = size_t(t.MapStride);
    constexpr bool kSkips = requires { op.SkipTexel(); };

#if defined(__SSE2__)
    // A triangle a band's log replays takes the recorded runs at once: its
    // key says its set-up, rows and overlay test come out as the recorded
    // triangle's did (a key matching none goes the whole way, where the log
    // is asked again).
    constexpr bool kRuns = requires(const TTouchupRun& r) { op.ApplyRun(r); };
    if constexpr (kRuns && !kSkips) {
        TTouchupRunLog* log = start.RunLog;
        if (log && log->Mode == TTouchupRunLog::TMode::Replay) {
            const bool colorsConstant = TouchupColorsConstant(t.Color);
            if (TouchupRunsLoggable<Op>(t, colorsConstant)) {
                if (const TTouchupRunLog::TEntry* entry = log->Peek(TouchupRunKeyOf(t, antiAlias, colorsConstant))) {
                    // The set-up is not read on the way the runs are replayed.
                    static const TTouchupScanSetup kNoSetup{};
                    TTouchupRunScan r;
                    TouchupRunScanOf<Op>(t, start.Coverage, antiAlias, colorsConstant, r);
                    r.Setup = &kNoSetup, r.Y0 = 0, r.Y1 = -1;
                    r.ReplayFrom = log, r.Replay = entry;
                    ++log->Cursor;
                    return TouchupScanRuns(r, op);
                }
            }
        }
    }
#endif

    if (!SetUpTouchupScan(t, start)) return false;
    unsigned char* const coverage = start.Coverage;
    const TTouchupScanSetup& s = start.Setup;
    const int y0 = start.Y0, y1 = start.Y1;

    // A triangle under a blank part of the overlay: every sample is 0, so
    // every weight is 0 and only the coverage bytes (and a skipping kernel's
    // draws) remain. Inside texels have weights in -1e-4..1.0001, so their
    // overlay positions lie in the corners' box widened by a hair; the box
    // gets a pixel more for the bilinear neighbours and for rounding. Only
    // looked at when the box has no more pixels than the triangle's texel
    // box, so the look costs at most one read a texel; the edge band reaches
    // far outside the corners and takes the full path.
    const float z0 = t.MapP[0][2], z1 = t.MapP[1][2], z2 = t.MapP[2][2];
    const bool levelsConstant = std::fabs(z0 - z1) < 1e-30f && std::fabs(z0 - z2) < 1e-30f;
    const int constantLevel = TouchupLevelByte(z0);
    if (!s.Extend && TouchupOverlayBlank(t, y0, y1, s)) {
        auto insideLevel = [&](float f0, float f1) {
            if (levelsConstant) return constantLevel;
            const float w0 = std::clamp(f0, 0.0f, 1.0f), w1 = std::clamp(f1, 0.0f, 1.0f);
            return TouchupLevelByte(w0 * z0 + w1 * z1 + (1.0f - w0 - w1) * z2);
        };
        for (int y = y0; y <= y1; ++y) {
            const double rowB0 = s.RowB0 + s.StepY0 * y, rowB1 = s.RowB1 + s.StepY1 * y;
            const size_t rowBase = size_t(y) * stride;
            int x = TouchupFirstInside(s, rowB0, rowB1);
            if (x < 0) continue;
            for (; x <= s.X1; ++x) {
                const double b0 = rowB0 + s.StepX0 * x, b1 = rowB1 + s.StepX1 * x, b2 = 1.0 - b0 - b1;
                if (!(TouchupInside(b0) && TouchupInside(b1) && TouchupInside(b2))) break;
                unsigned char& cover = coverage[rowBase + size_t(x)];
                const int value = insideLevel(float(b0), float(b1));
                if (cover > value) continue;
                cover = static_cast<unsigned char>(value);
                if constexpr (kSkips) op.SkipTexel();
            }
        }
        return false;
    }

#if defined(__SSE2__)
    // A kernel that paints byte planes takes whole runs where every texel's
    // target colour is the same.
    if constexpr (kRuns) {
        // Kernels that take the brush image's samples in runs say so.
        constexpr bool kRunBrush = requires { Op::RunsTakeBrushImage; };
        const bool brushPath = Op::UsesBrushImage && t.BrushPixels != nullptr;
        const bool colorsConstant = TouchupColorsConstant(t.Color);
        const size_t bpp = size_t(t.MapBytesPerPixel);
        if (!s.Extend && (!brushPath || kRunBrush) && (colorsConstant || !Op::NeedsColor) && (bpp == 3 || bpp == 4) &&
            KSN_TouchupAllowRuns.load(std::memory_order_relaxed)) {
            TTouchupBrushSampler brushSampler;
            if (brushPath) {
                brushSampler.Pixels = t.BrushPixels, brushSampler.W = t.BrushWidth, brushSampler.H = t.BrushHeight;
                for (int k = 0; k < 3; ++k) brushSampler.X[k] = t.BrushP[k][0], brushSampler.Y[k] = t.BrushP[k][1];
            }
            TTouchupRunScan r;
            TouchupRunScanOf<Op>(t, coverage, antiAlias, colorsConstant, r);
            r.Setup = &s, r.Y0 = y0, r.Y1 = y1;
            r.Brush = brushPath ? &brushSampler : nullptr;
            TTouchupRunLog* log = start.RunLog;
            using TMode = TTouchupRunLog::TMode;
            if (log && log->Mode != TMode::Off && !kSkips && !r.Brush && levelsConstant && constantLevel == 255) {
                const TTouchupRunKey key = TouchupRunKeyOf(t, antiAlias, colorsConstant);
                if (log->Mode == TMode::Replay) {
                    if (const TTouchupRunLog::TEntry* entry = log->Replayed(key)) r.ReplayFrom = log, r.Replay = entry;
                } else {
                    log->Entries.push_back({key, uint32_t(log->Runs.size()), 0});
                    r.Record = log;
                    const bool counted = TouchupScanRuns(r, op);
                    log->Entries.back().EndRun = uint32_t(log->Runs.size());
                    return counted;
                }
            }
            return TouchupScanRuns(r, op);
        }
    }
#endif
    return TouchupScanTexels(t, s, y0, y1, coverage, antiAlias, op);
}
