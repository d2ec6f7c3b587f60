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

} // namespace touchup_hls
