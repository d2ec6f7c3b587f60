// The three colour channels of a texel in the 16-bit lanes of one vector,
// for the filter and noise kernels: their targets clamp and blend all three
// channels alike, so one vector operation does what three scalar ones did.
// Lanes past the third carry nothing that is written.
#pragma once

#include "TouchupScan.h"

#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace touchup_filter_lanes {

using V8s = short __attribute__((vector_size(16)));
using V8u = unsigned short __attribute__((vector_size(16)));

// Bytes 0, 1 and 2 of a texel.
inline V8s Channels(const unsigned char* p) { return V8s{short(p[0]), short(p[1]), short(p[2]), 0, 0, 0, 0, 0}; }
// The same from one 4-byte load, where the byte after the three may be read
// (a fourth byte of the texel, or the next texel of the row); lane 3 then
// holds that byte.
inline V8s Channels(const unsigned char* p, bool fourReadable)
{
#if defined(__SSE2__)
    if (fourReadable) {
        int32_t word;
        __builtin_memcpy(&word, p, sizeof(word));
        return V8s(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), _mm_setzero_si128()));
    }
#else
    (void)fourReadable;
#endif
    return Channels(p);
}
inline V8s Splat(int v) { return V8s{} + short(v); }
inline V8s Clamp255(V8s v)
{
#if defined(__SSE2__)
    return V8s(_mm_min_epi16(_mm_max_epi16(__m128i(v), _mm_setzero_si128()), _mm_set1_epi16(255)));
#else
    v = v < 0 ? Splat(0) : v;
    return v > 255 ? Splat(255) : v;
#endif
}

// The high 16 bits of each lane's 32-bit product.
inline V8u MulHigh(V8u a, V8u b)
{
#if defined(__SSE2__)
    return V8u(_mm_mulhi_epu16(__m128i(a), __m128i(b)));
#else
    V8u r;
    for (int i = 0; i < 8; ++i) r[i] = uint16_t((unsigned(a[i]) * unsigned(b[i])) >> 16);
    return r;
#endif
}

// floor(p / 255) for 0 <= p <= 65025 in 16-bit arithmetic (p + 1 + p / 256
// stays below 2^16); checked against the division for every such p.
constexpr unsigned Div255Floor(unsigned p) { return (p + (p >> 8) + 1) >> 8; }
constexpr bool Div255FloorExact()
{
    for (unsigned p = 0; p <= 65025; ++p)
        if (Div255Floor(p) != p / 255) return false;
    return true;
}
static_assert(Div255FloorExact());

// Each of bytes 0..2 at `out` becomes s + trunc((t - s) w / 255), the blend
// of s toward t by w (s, t bytes, w 0..255): the magnitude |t - s| w fits a
// 16-bit lane, is divided by 255 rounding down, and takes the sign back,
// which truncates toward zero as the division table does.
inline void Blend3(unsigned char* out, V8s s, V8s t, int w)
{
    const V8s d = t - s;
    const V8s sign = d >> 15;
    const V8u p = V8u((d ^ sign) - sign) * V8u(Splat(w));
    const V8u q = (p + (p >> 8) + 1) >> 8;
    const V8s r = s + ((V8s(q) ^ sign) - sign);
    out[0] = static_cast<unsigned char>(r[0]);
    out[1] = static_cast<unsigned char>(r[1]);
    out[2] = static_cast<unsigned char>(r[2]);
}

#if defined(__SSE2__)
// Asks for the bytes p .. p + bytes - 1 one row further on (rowBytes), the
// same stretch of the next row, which a triangle's scan reaches next: each
// row is a stretch no earlier row touched, and the request lets it arrive
// while this row is worked on. (A request for an address outside the map
// is dropped, never faults; the address is formed as an integer.)
inline void PrefetchNextRow(const unsigned char* p, size_t rowBytes, size_t bytes)
{
    if (bytes == 0) return;
    const uintptr_t next = reinterpret_cast<uintptr_t>(p) + rowBytes;
    for (size_t o = 0; o < bytes; o += 64) _mm_prefetch(reinterpret_cast<const char*>(next + o), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(next + bytes - 1), _MM_HINT_T0);
}

// The next row's stretch under a run (map, source copy, masks), asked for
// ahead; stride: the map's texels a row.
template <int Bpp>
__attribute__((always_inline)) inline void PrefetchRun(const TTouchupRun& r, size_t stride)
{
    const size_t bytes = size_t(r.Count) * Bpp;
    PrefetchNextRow(r.Source, stride * Bpp, bytes), PrefetchNextRow(r.Pixels, stride * Bpp, bytes);
    if (r.Mask) PrefetchNextRow(r.MaskCopy, stride, size_t(r.Count)), PrefetchNextRow(r.Mask, stride, size_t(r.Count));
}
#endif

} // namespace touchup_filter_lanes
