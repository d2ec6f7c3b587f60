// RGBToHLS for the touch-up colour operations, with its divisions done by
// multiplying: the same bytes (a test compares every colour), without the
// two integer divisions a texel.
#pragma once

#include <algorithm>
#include <cstdint>

namespace touchup_hls {

struct THls {
    unsigned char H = 0, L = 0, S = 0;
};

// ceil(2^32 / d): (n R[d]) >> 32 is n / d exactly for 0 <= n < 2^16 and
// 1 <= d <= 510, the operands of the conversion's divisions, so it divides
// by multiplying.
struct THlsReciprocals {
    uint64_t R[511] = {};
    constexpr THlsReciprocals()
    {
        for (uint64_t d = 1; d < 511; ++d) R[d] = ((uint64_t(1) << 32) + d - 1) / d;
    }
};
constexpr THlsReciprocals HlsReciprocals;

inline int HlsQuotient(int n, int d) { return int((uint64_t(n) * HlsReciprocals.R[d]) >> 32); }

// RGBToHLS: where two channels share the maximum the later test of its hue
// rule (blue, then green) decides, as there.
inline THls ToHls(const unsigned char* rgb)
{
    const int r = rgb[0], g = rgb[1], b = rgb[2];
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const int l = (mx + mn) >> 1;
    if (mx == mn) return {0, static_cast<unsigned char>(l), 0};
    const int delta = mx - mn;
    const int s = HlsQuotient(delta * 255, l < 128 ? mx + mn : 510 - mx - mn);
    const int n = b == mx ? r - g : g == mx ? b - r : g - b;
    const int offset = b == mx ? 1020 : g == mx ? 510 : 0;
    const int q = HlsQuotient((n < 0 ? -n : n) * 255, delta);
    const int h = (n < 0 ? -q : q) + offset;
    return {static_cast<unsigned char>(h / 6), static_cast<unsigned char>(l), static_cast<unsigned char>(s)};
}

// ToHls of eight colours at once, each lane the same bytes: the divisions
// in single precision, whose quotient truncates to the integer one for
// every dividend below 2^24 (the true quotient lies at least 1 / divisor
// from the next integer, farther than the rounding moves it). Lanes in and
// out hold 0..255 in 32-bit integers; by reference, as the callers' builds
// pass such vectors differently.
using V8i = int __attribute__((vector_size(32)));
using V8f = float __attribute__((vector_size(32)));

__attribute__((always_inline)) inline void ToHlsLanes(const V8i& r, const V8i& g, const V8i& b, V8i& h, V8i& l, V8i& s)
{
    const V8i mx0 = r > g ? r : g, mx = mx0 > b ? mx0 : b;
    const V8i mn0 = r < g ? r : g, mn = mn0 < b ? mn0 : b;
    const V8i grey = mx == mn;
    l = (mx + mn) >> 1;
    const V8i delta = mx - mn;
    // Grey lanes divide by 1: their results are replaced by 0.
    const V8i sd = grey ? V8i{} + 1 : (l < 128 ? mx + mn : 510 - mx - mn);
    const V8i hd = grey ? V8i{} + 1 : delta;
    const V8i sat = __builtin_convertvector(__builtin_convertvector(delta * 255, V8f) / __builtin_convertvector(sd, V8f), V8i);
    const V8i blue = b == mx, green = g == mx;
    const V8i n = blue ? r - g : green ? b - r : g - b;
    const V8i offset = blue ? V8i{} + 1020 : green ? V8i{} + 510 : V8i{};
    const V8i magnitude = n < 0 ? -n : n;
    const V8i q = __builtin_convertvector(__builtin_convertvector(magnitude * 255, V8f) / __builtin_convertvector(hd, V8f), V8i);
    const V8i hue = (n < 0 ? -q : q) + offset;
    // hue / 6 toward zero (|hue| < 2^24), as a byte.
    const V8i sixth = __builtin_convertvector(__builtin_convertvector(hue, V8f) / 6.0f, V8i) & 255;
    h = grey ? V8i{} : sixth;
    s = grey ? V8i{} : sat;
}

} // namespace touchup_hls
