// The pixel kernels of the touch-up scan (see TouchupScan.h), shared by the
// files of this folder: what one texel becomes under each operation. Bytes
// only; every division by 255 is a table lookup truncating toward zero.
#pragma once

#include "KSN_LayerBlend.h"
#include "TouchupScan.h"

#include <algorithm>
#include <array>
#include <cstdint>

// Blur's weight curve, floor(255 sqrt(a / 255)) for an alpha a; constant
// from before main runs.
extern const std::array<unsigned char, 256> BlurAlphaScalingMap;

namespace touchup_ops {

#if defined(__SSE2__)
// The byte planes of a run (TTouchupRun): per byte of the pixel plane, a
// texel's value in its channels 0..2 and 0 in a fourth (Bpp 3 or 4). Each
// plane is written sixteen bytes at a time at the offsets the blend loop
// reads (ForByteBlocks), so every load finds its one store to forward.
// Always inlined, so that the run scan's AVX2 build shuffles the bytes with
// its own instructions (the baseline build has no byte shuffle).
template <int Bpp>
struct TRunPlanes {
    using V16u = unsigned char __attribute__((vector_size(16)));
    static constexpr int kBytes = TTouchupRun::kMaxCount * 4 + 16;
    alignas(16) unsigned char Alpha[kBytes];
    alignas(16) unsigned char Write[kBytes];   // 0xff where the texel is written
    alignas(16) unsigned char Target[kBytes];

    // Block b (bytes 16b..16b+15) of the group of sixteen texels in v.
    __attribute__((always_inline)) static V16u Spread(V16u v, int b)
    {
        const V16u z = V16u{};
        if constexpr (Bpp == 3) {
            if (b == 0) return __builtin_shufflevector(v, z, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
            if (b == 1) return __builtin_shufflevector(v, z, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
            return __builtin_shufflevector(v, z, 10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
        } else {
            if (b == 0) return __builtin_shufflevector(v, z, 0, 0, 0, 16, 1, 1, 1, 16, 2, 2, 2, 16, 3, 3, 3, 16);
            if (b == 1) return __builtin_shufflevector(v, z, 4, 4, 4, 16, 5, 5, 5, 16, 6, 6, 6, 16, 7, 7, 7, 16);
            if (b == 2) return __builtin_shufflevector(v, z, 8, 8, 8, 16, 9, 9, 9, 16, 10, 10, 10, 16, 11, 11, 11, 16);
            return __builtin_shufflevector(v, z, 12, 12, 12, 16, 13, 13, 13, 16, 14, 14, 14, 16, 15, 15, 15, 16);
        }
    }
    // The alpha and write planes of a run from its per-texel alpha and weight bytes.
    __attribute__((always_inline)) void Fill(const unsigned char* alpha, const unsigned char* weight, int count)
    {
        for (int g = 0; g < count; g += 16) {
            V16u a, w;
            __builtin_memcpy(&a, alpha + g, 16);
            __builtin_memcpy(&w, weight + g, 16);
            const V16u written = V16u(w != 0);
            for (int b = 0; b < Bpp && (g * Bpp + 16 * b) < count * Bpp; ++b) {
                const V16u sa = Spread(a, b), sw = Spread(written, b);
                __builtin_memcpy(Alpha + g * Bpp + 16 * b, &sa, 16);
                __builtin_memcpy(Write + g * Bpp + 16 * b, &sw, 16);
            }
        }
    }
    // A target plane of one colour: the three bytes repeated (and 0 in a fourth).
    __attribute__((always_inline)) void FillColour(const int* target, int count)
    {
        const uint64_t t[3] = {uint64_t(target[0] & 255), uint64_t(target[1] & 255), uint64_t(target[2] & 255)};
        auto eight = [&](int phase) {
            uint64_t v = 0;
            for (int i = 0; i < 8; ++i) {
                const int c = (phase + i) % Bpp;
                v |= (c < 3 ? t[c] : 0) << (8 * i);
            }
            return v;
        };
        __m128i blocks[Bpp > 3 ? 1 : 3];
        for (int b = 0; b < (Bpp > 3 ? 1 : 3); ++b)
            blocks[b] = _mm_set_epi64x(int64_t(eight((16 * b + 8) % Bpp)), int64_t(eight((16 * b) % Bpp)));
        for (int j = 0, b = 0; j < count * Bpp; j += 16, b = Bpp > 3 ? 0 : (b + 1) % 3)
            touchup_lanes::StoreBytes(Target + j, blocks[b]);
    }
    // The run's pixels blended toward targets (laid out as the map's bytes)
    // by the alpha plane; texels the write plane leaves out keep theirs.
    __attribute__((always_inline)) void BlendToward(const TTouchupRun& r, const unsigned char* targets, int count) const
    {
        using namespace touchup_lanes;
        ForByteBlocks(r.Pixels, r.Source, count * Bpp, [&](int j, __m128i src, __m128i live) {
            const __m128i blended = BlendBytes(src, LoadBytes(targets + j), LoadBytes(Alpha + j));
            return SelectBytes(LoadBytes(Write + j), blended, live);
        }, r.Wide);
    }
};
#define KSN_TOUCHUP_RUN_BY_BPP(Member, run) ((run).BytesPerPixel == 3 ? Member<3>(run) : Member<4>(run))

// A word of w bytes from p and one from p + hi, in bytes 0..w-1 and 8..7+w
// of a vector (the rest 0).
template <size_t W>
__attribute__((always_inline)) inline __m128i LoadWordPair(const unsigned char* p, size_t hi)
{
    uint64_t a = 0, b = 0;
    __builtin_memcpy(&a, p, W);
    __builtin_memcpy(&b, p + hi, W);
    return _mm_set_epi64x(int64_t(b), int64_t(a));
}
template <size_t W>
__attribute__((always_inline)) inline void StoreWordPair(unsigned char* p, size_t hi, __m128i v)
{
    const uint64_t a = uint64_t(_mm_cvtsi128_si64(v)), b = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
    __builtin_memcpy(p, &a, W);
    __builtin_memcpy(p + hi, &b, W);
}

// As ForByteBlocks, step(load, source16, live16) -> new live16 over bytes
// 0..count-1, load(plane) giving a plane's bytes in the lanes of the step.
// A count below 16 goes as two overlapping words of one size straight from
// and to the planes (a copy through a buffer would stall on the 16-byte
// load of bytes just stored in pieces); the bytes both words hold are
// computed twice from the same inputs.
template <class Step>
__attribute__((always_inline)) inline void ForRunBytes(unsigned char* live, const unsigned char* source, int count, Step&& step,
                                                       bool wide)
{
    using namespace touchup_lanes;
    if (count < 16 && count > 0 && wide) {
        // One block, the bytes past the count stored back as loaded (TTouchupRun::Wide).
        const __m128i now = LoadBytes(live);
        const __m128i out = step([&](const unsigned char* plane) { return LoadBytes(plane); }, LoadBytes(source), now);
        StoreBytes(live, SelectBytes(LanesBelow(count), out, now));
        return;
    }
    if (count >= 16) {
        ForByteBlocks(live, source, count, [&](int j, __m128i src, __m128i now) {
            return step([&](const unsigned char* plane) { return LoadBytes(plane + j); }, src, now);
        });
        return;
    }
    auto words = [&](auto word) __attribute__((always_inline)) {
        constexpr size_t w = sizeof(word);
        // count >= w here; the bound keeps the compiler's range checks quiet.
        const size_t hi = size_t(std::max(count, int(w))) - w;
        auto load = [&](const unsigned char* plane) { return LoadWordPair<w>(plane, hi); };
        StoreWordPair<w>(live, hi, step(load, load(source), load(live)));
    };
    if (count >= 8) words(uint64_t{});
    else if (count >= 4) words(uint32_t{});
    else if (count >= 2) words(uint16_t{});
    else if (count == 1) words(uint8_t{});
}
#endif

// Replace (and the paint-brush base's rasterisers, which are the same rule):
// the texel moves toward the target by the alpha, shaped by the mask; the
// mask rises by the unshaped alpha. Counts when the alpha is not 0.
struct ReplaceOp {
    static constexpr bool UsesBrushImage = true, NeedsColor = true, UsesMask = true;
    bool Apply(TTouchupTexel& t) const
    {
        const int a = t.HasBrush ? TouchupD255(t.BrushAlpha * t.Weight) & 255 : t.Weight;
        if (a == 0) return false;
        const int m = t.MaskCopy;
        const int shaped = t.Mask ? AdjustAlphaConsiderMask_Table[m * 256 + a] : a;
        if (shaped == 255) {
            for (int k = 0; k < 3; ++k) t.Pixel[k] = static_cast<unsigned char>(t.Target[k]);
        } else {
            for (int k = 0; k < 3; ++k) t.Pixel[k] = TouchupBlend(t.Source[k], t.Target[k], shaped);
        }
        if (t.Mask) *t.Mask = static_cast<unsigned char>(m + TouchupD255((255 - m) * a));
        return true;
    }
#if defined(__SSE2__)
    __attribute__((always_inline)) bool ApplyRun(const TTouchupRun& r) const { return KSN_TOUCHUP_RUN_BY_BPP(ApplyRunOf, r); }
    template <int Bpp>
    __attribute__((always_inline)) bool ApplyRunOf(const TTouchupRun& r) const
    {
        using namespace touchup_lanes;
        using P = TRunPlanes<Bpp>;
        P planes;
        alignas(16) unsigned char shaped[TTouchupRun::kMaxCount + 16];
        const bool any = r.AnyWeight();
        const unsigned char* alpha = shaped;
        if (r.Mask) {
            // The pointers held in locals, which the byte stores cannot alias.
            const unsigned char* const table = AdjustAlphaConsiderMask_Table;
            const unsigned char* const maskCopy = r.MaskCopy;
            const unsigned char* const weight = r.Weight;
            for (int i = 0, count = r.Count; i < count; ++i) shaped[i] = table[maskCopy[i] * 256 + weight[i]];
        } else {
            alpha = r.Weight;
        }
        planes.Fill(alpha, r.Weight, r.Count);
        const unsigned char* colour = r.Colour;
        if (!colour) planes.FillColour(r.Target, r.Count), colour = planes.Target;
        // At the shaped alpha 255 the blend gives the target exactly, as the texel's shortcut does.
        ForRunBytes(r.Pixels, r.Source, r.Count * Bpp, [&](auto load, __m128i src, __m128i live) {
            const __m128i blended = BlendBytes(src, load(colour), load(planes.Alpha));
            return SelectBytes(load(planes.Write), blended, live);
        }, r.Wide);
        if (r.Mask)
            ForRunBytes(r.Mask, r.MaskCopy, r.Count, [&](auto load, __m128i m, __m128i live) {
                const __m128i a = load(r.Weight);
                const __m128i unwritten = _mm_cmpeq_epi8(a, _mm_setzero_si128());
                return SelectBytes(unwritten, live, BlendBytes(m, _mm_set1_epi8(-1), a));
            }, r.Wide);
        return any;
    }
#endif
};

// Erase: the live mask falls from the mask copy by the weight; the map pixels
// are not touched.
struct EraseOp {
    static constexpr bool UsesBrushImage = false, NeedsColor = false, UsesMask = true;
    bool Apply(TTouchupTexel& t) const
    {
        const int m = t.MaskCopy;
        *t.Mask = static_cast<unsigned char>(m - TouchupD255(t.Weight * m));
        return true;
    }
#if defined(__SSE2__)
    __attribute__((always_inline)) bool ApplyRun(const TTouchupRun& r) const
    {
        using namespace touchup_lanes;
        const bool any = r.AnyWeight();
        // m - trunc(w m / 255) is m moved toward 0 by w.
        ForByteBlocks(r.Mask, r.MaskCopy, r.Count, [&](int j, __m128i m, __m128i live) {
            const __m128i w = LoadBytes(r.Weight + j);
            const __m128i unwritten = _mm_cmpeq_epi8(w, _mm_setzero_si128());
            return SelectBytes(unwritten, live, BlendBytes(m, _mm_setzero_si128(), w));
        }, r.Wide);
        return any;
    }
#endif
};

// The adjusting operations: the weight itself blends each channel from the
// source copy toward the operation's target; no mask rule, no mask raise.
template <class Target>
struct AdjustOp {
    static constexpr bool UsesBrushImage = true, NeedsColor = Target::NeedsColor, UsesMask = false;
    Target Rule;
    bool Apply(TTouchupTexel& t) const
    {
        const int amount = Rule.Amount(t);
        for (int k = 0; k < 3; ++k) {
            const int s = t.Source[k];
            const int target = Rule.Channel(s, t.Target[k], amount);
            t.Pixel[k] = Target::Blends ? TouchupBlend(s, target, t.Weight) : static_cast<unsigned char>(target);
        }
        return true;
    }
#if defined(__SSE2__)
    // Runs without a brush image: a blending rule's target depends only on
    // the channel and its source byte (the amount is the same for every
    // texel), so it comes from a table of 3 x 256 bytes, kept per thread
    // while the colour and the amount stay; lighten and darken add or take
    // the weight with the byte saturation of their clamp.
    __attribute__((always_inline)) bool ApplyRun(const TTouchupRun& r) const { return KSN_TOUCHUP_RUN_BY_BPP(ApplyRunOf, r); }
    template <int Bpp>
    __attribute__((always_inline)) bool ApplyRunOf(const TTouchupRun& r) const
    {
        using namespace touchup_lanes;
        using P = TRunPlanes<Bpp>;
        P planes;
        const bool any = r.AnyWeight();
        planes.Fill(r.Weight, r.Weight, r.Count);
        if constexpr (requires(const Target& rule, __m128i v) { rule.TargetLanes(v, v); }) {
            // A target the lanes compute from the source and the colour bytes.
            const unsigned char* colour = r.Colour;
            if (!colour) planes.FillColour(r.Target, r.Count), colour = planes.Target;
            ForByteBlocks(r.Pixels, r.Source, r.Count * Bpp, [&](int j, __m128i src, __m128i live) {
                const __m128i target = Rule.TargetLanes(src, LoadBytes(colour + j));
                const __m128i blended = BlendBytes(src, target, LoadBytes(planes.Alpha + j));
                return SelectBytes(LoadBytes(planes.Write + j), blended, live);
            }, r.Wide);
        } else if constexpr (Target::Blends) {
            struct TTable {
                int Key[4] = {-1, -1, -1, -1};
                unsigned char Bytes[3][256];
            };
            static thread_local TTable cache;
            TTable& table = cache;
            const int amount = Rule.Amount(TTouchupTexel{});
            const int key[4] = {r.Target[0], r.Target[1], r.Target[2], amount};
            if (!std::equal(key, key + 4, table.Key)) {
                for (int c = 0; c < 3; ++c)
                    for (int v = 0; v < 256; ++v)
                        table.Bytes[c][v] = static_cast<unsigned char>(Rule.Channel(v, r.Target[c], amount));
                std::copy(key, key + 4, table.Key);
            }
            // The targets sixteen bytes at a time, gathered in registers.
            const int bytes = r.Count * Bpp;
            for (int j = 0; j < bytes; j += 16) {
                uint64_t half[2] = {0, 0};
                for (int h = 0; h < 2; ++h)
                    for (int i = 0; i < 8; ++i) {
                        const int at = j + 8 * h + i, channel = at % Bpp;
                        if (at < bytes && channel < 3) half[h] |= uint64_t(table.Bytes[channel][r.Source[at]]) << (8 * i);
                    }
                touchup_lanes::StoreBytes(planes.Target + j, _mm_set_epi64x(int64_t(half[1]), int64_t(half[0])));
            }
            planes.BlendToward(r, planes.Target, r.Count);
        } else {
            ForByteBlocks(r.Pixels, r.Source, r.Count * Bpp, [&](int j, __m128i src, __m128i live) {
                const __m128i w = LoadBytes(planes.Alpha + j);
                const __m128i moved = Target::kSign > 0 ? _mm_adds_epu8(src, w) : _mm_subs_epu8(src, w);
                return SelectBytes(LoadBytes(planes.Write + j), moved, live);
            }, r.Wide);
        }
        return any;
    }
#endif
};

// Grey level of a brush sample: the integer mean of its three channels.
inline int BrushGrey(const TTouchupTexel& t) { return (t.Target[0] + t.Target[1] + t.Target[2]) / 3; }

struct MultiplyRule {
    static constexpr bool NeedsColor = true, Blends = true;
    int Amount(const TTouchupTexel&) const { return 0; }
    int Channel(int s, int target, int) const { return TouchupD255(target * s); }
#if defined(__SSE2__)
    static __m128i TargetLanes(__m128i s, __m128i colour) { return touchup_lanes::MulDiv255Bytes(colour, s); }
#endif
};

// Lighten and Darken move every channel by one amount, the weight (scaled by
// the brush grey), each channel clamped on its own; no further blend.
template <int Sign>
struct LightRule {
    static constexpr bool NeedsColor = false, Blends = false;
    static constexpr int kSign = Sign;
    int Amount(const TTouchupTexel& t) const { return t.HasBrush ? TouchupD255(BrushGrey(t) * t.Weight) : t.Weight; }
    int Channel(int s, int, int amount) const { return Sign > 0 ? std::min(255, s + amount) : std::max(0, s - amount); }
};

template <int Sign>
struct RgbRule {
    static constexpr bool NeedsColor = true, Blends = true;
    int Amount(const TTouchupTexel&) const { return 0; }
    int Channel(int s, int d, int) const { return Sign > 0 ? std::min(255, s + d) : std::max(0, s - d); }
#if defined(__SSE2__)
    static __m128i TargetLanes(__m128i s, __m128i colour)
    {
        return Sign > 0 ? _mm_adds_epu8(s, colour) : _mm_subs_epu8(s, colour);
    }
#endif
};

#if defined(__SSE2__)
// Applies each(n, d) to the four quarters of byte lanes x and y widened to
// ints, and packs the results back to bytes (saturating).
template <class Each>
inline __m128i ForWordQuarters(__m128i x, __m128i y, Each&& each)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i xl = _mm_unpacklo_epi8(x, zero), xh = _mm_unpackhi_epi8(x, zero);
    const __m128i yl = _mm_unpacklo_epi8(y, zero), yh = _mm_unpackhi_epi8(y, zero);
    const __m128i q0 = each(_mm_unpacklo_epi16(xl, zero), _mm_unpacklo_epi16(yl, zero));
    const __m128i q1 = each(_mm_unpackhi_epi16(xl, zero), _mm_unpackhi_epi16(yl, zero));
    const __m128i q2 = each(_mm_unpacklo_epi16(xh, zero), _mm_unpacklo_epi16(yh, zero));
    const __m128i q3 = each(_mm_unpackhi_epi16(xh, zero), _mm_unpackhi_epi16(yh, zero));
    return _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3));
}
// 255 n / d truncated, at most 256, for int lanes n and d of 0..255, in
// float: 255 n and d are exact, and a quotient (below 65025) that is not
// whole lies at least 1 / d from the next whole number, more than the
// division's rounding can move it, so truncating the rounded quotient gives
// the integer one. Lanes with d = 0 give 256 (or any value; callers replace them).
inline __m128i Quotient255(__m128i n, __m128i d)
{
    const __m128 q = _mm_div_ps(_mm_mul_ps(_mm_cvtepi32_ps(n), _mm_set1_ps(255.0f)), _mm_cvtepi32_ps(d));
    return _mm_cvttps_epi32(_mm_min_ps(q, _mm_set1_ps(256.0f)));
}
#endif

struct DodgeRule {
    static constexpr bool NeedsColor = true, Blends = true;
    int Amount(const TTouchupTexel&) const { return 0; }
    int Channel(int s, int b, int) const { return b == 255 ? 255 : std::min(255, 255 * s / (255 - b)); }
#if defined(__SSE2__)
    __m128i TargetLanes(__m128i s, __m128i colour) const
    {
        const __m128i full = _mm_set1_epi8(-1);
        const __m128i q = ForWordQuarters(s, _mm_sub_epi8(full, colour), Quotient255);
        return touchup_lanes::SelectBytes(_mm_cmpeq_epi8(colour, full), full, q);
    }
#endif
};

struct BurnRule {
    static constexpr bool NeedsColor = true, Blends = true;
    int Amount(const TTouchupTexel&) const { return 0; }
    int Channel(int s, int b, int) const
    {
        if (b == 0) return 0;
        const int q = 255 * (255 - s) / b;
        return q > 255 ? 0 : 255 - q;
    }
#if defined(__SSE2__)
    __m128i TargetLanes(__m128i s, __m128i colour) const
    {
        const __m128i full = _mm_set1_epi8(-1), zero = _mm_setzero_si128();
        // A quotient of 255 or more packs to 255, and 255 - 255 = 0 is the rule's 0.
        const __m128i q = ForWordQuarters(_mm_sub_epi8(full, s), colour, Quotient255);
        return touchup_lanes::SelectBytes(_mm_cmpeq_epi8(colour, zero), zero, _mm_sub_epi8(full, q));
    }
#endif
};

// The contrast row follows the strength byte S, scaled by the brush grey.
template <int Sign>
struct ContrastRule {
    static constexpr bool NeedsColor = false, Blends = true;
    int Strength = 0;   // S, 0..255
    int Amount(const TTouchupTexel& t) const
    {
        const int a = t.HasBrush ? TouchupD255(BrushGrey(t) * Strength) & 255 : Strength;
        return Sign > 0 ? 127 + (a >> 1) : 127 - (a >> 1);
    }
    int Channel(int s, int, int row) const { return ContrastTable[row * 256 + s]; }
#if defined(__SSE2__)
    // The row's bytes for sixteen source bytes, two lookups a word.
    __m128i TargetLanes(__m128i s, __m128i) const
    {
        const unsigned char* row = ContrastTable + Amount(TTouchupTexel{}) * 256;
        auto pair = [row](int w) { return int(row[w & 255]) | int(row[w >> 8]) << 8; };
        __m128i out = _mm_setzero_si128();
        out = _mm_insert_epi16(out, pair(_mm_extract_epi16(s, 0)), 0);
        out = _mm_insert_epi16(out, pair(_mm_extract_epi16(s, 1)), 1);
        out = _mm_insert_epi16(out, pair(_mm_extract_epi16(s, 2)), 2);
        out = _mm_insert_epi16(out, pair(_mm_extract_epi16(s, 3)), 3);
        out = _mm_insert_epi16(out, pair(_mm_extract_epi16(s, 4)), 4);
        out = _mm_insert_epi16(out, pair(_mm_extract_epi16(s, 5)), 5);
        out = _mm_insert_epi16(out, pair(_mm_extract_epi16(s, 6)), 6);
        out = _mm_insert_epi16(out, pair(_mm_extract_epi16(s, 7)), 7);
        return out;
    }
#endif
};

} // namespace touchup_ops
