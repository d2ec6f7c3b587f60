// Layer blend kernels that work channel by channel, and the contrast curves.
// The hue, lightness, saturation and colour kernels are in
// KSN_LayerBlend_HSL.cpp.
//
// [SECTION] AVX2 switch
// [SECTION] Contrast curves
// [SECTION] Channel operations
// [SECTION] Kernels
#include "KSN_LayerBlend_Internal.h"

#include <atomic>
#include <cmath>

// [SECTION] AVX2 switch

namespace {

std::atomic<bool> Avx2Allowed{true};

bool ProcessorHasAvx2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

} // namespace

void KSN_LayerBlendAllowAvx2(bool allow)
{
    Avx2Allowed.store(allow, std::memory_order_relaxed);
}

bool LayerBlendUsesAvx2Rows()
{
    return Avx2Allowed.load(std::memory_order_relaxed) && ProcessorHasAvx2();
}

namespace {

std::atomic<bool> Avx512Allowed{true};

bool ProcessorHasAvx512Vl()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
    }();
    return has;
}

// The stack's rows built for AVX-512 on 256-bit vectors: the same
// instructions' results, with 32 registers instead of 16, so the group's
// lanes and the constants stay in registers.
bool LayerBlendUsesAvx512VlRows()
{
    return LayerBlendUsesAvx2Rows() && Avx512Allowed.load(std::memory_order_relaxed) && ProcessorHasAvx512Vl();
}

} // namespace

void KSN_LayerBlendAllowAvx512(bool allow)
{
    Avx512Allowed.store(allow, std::memory_order_relaxed);
}

// [SECTION] Contrast curves

unsigned char ContrastTable[ContrastTableSize];

namespace {

// Row i scales the distance from mid-grey by e = 32^(f * |f|), f = (i - 127) / 128:
// a factor of 32 at row 255, about 1/30 at row 0. Kept in 32-bit floating point
// step by step so the curves (and the touch-up contrast that reads them) are
// the same on every machine.
bool FillContrastTable()
{
    for (int i = 0; i < 256; ++i) {
        const float f = float(i - 127) * 0.0078125f;
        const float sign = f >= 0.0f ? 1.0f : -1.0f;
        const float exponent = f * f * sign;
        const float e = float(std::pow(32.0, double(exponent)));
        for (int v = 0; v < 256; ++v) {
            const float centred = float(v) / 255.0f - 0.5f;
            const float scaled = centred * e;
            const float o = scaled + 0.5f;
            ContrastTable[i * 256 + v] = o > 1.0f ? 255 : static_cast<unsigned char>(std::max(0.0f, o) * 255.0f);
        }
    }
    return true;
}

// Filled during static initialisation, before main and before any thread can
// read it; the table never changes afterwards.
[[maybe_unused]] const bool ContrastTableFilled = FillContrastTable();

// [SECTION] Channel operations

struct NormalOp : TLayerBlendOp {
    static constexpr bool HasLanes = true;
    static inline __attribute__((always_inline)) TBlendLanes Lanes(TBlendLanes, TBlendLanes s) { return s; }
    static constexpr bool OpaqueIsCopy = true;
    void Apply(TLayerBlendTexel& t) const
    {
        MixEachChannel(t, [](int, int s) { return s; });
    }
};

// Brightens by the layer's grey level times the pixel alpha, without a mix.
struct LightenOp : TLayerBlendOp {
    void Apply(TLayerBlendTexel& t) const
    {
        const int k = KSN_Div255(t.Alpha * LayerAverage(t));
        for (int c = 0; c < 3; ++c)
            t.Pixel[c] = static_cast<unsigned char>(std::min(255, t.Pixel[c] + k));
    }
};

struct DarkenOp : TLayerBlendOp {
    void Apply(TLayerBlendTexel& t) const
    {
        const int k = KSN_Div255(t.Alpha * LayerAverage(t));
        for (int c = 0; c < 3; ++c)
            t.Pixel[c] = static_cast<unsigned char>(std::max(0, t.Pixel[c] - k));
    }
};

struct MultiplyOp : TLayerBlendOp {
    static constexpr bool HasLanes = true;
    static inline __attribute__((always_inline)) TBlendLanes Lanes(TBlendLanes d, TBlendLanes s) { return BlendDiv255(s * d); }
    void Apply(TLayerBlendTexel& t) const
    {
        MixEachChannel(t, [](int d, int s) { return KSN_Div255(s * d); });
    }
};

struct OverlayOp : TLayerBlendOp {
    static constexpr bool HasLanes = true;
    static inline __attribute__((always_inline)) TBlendLanes Lanes(TBlendLanes d, TBlendLanes s)
    {
        const TBlendLanes k = BlendMin(d, BlendSplat(255) - d);   // d below 128, else 255 - d
        const TBlendSignedLanes sd = TBlendSignedLanes(d), ss = TBlendSignedLanes(s);
        return BlendClampByte(sd + ((TBlendSignedLanes(k) * (ss - 127)) >> 7));
    }
    void Apply(TLayerBlendTexel& t) const
    {
        MixEachChannel(t, [](int d, int s) {
            const int k = d < 128 ? d : 255 - d;
            return int(KSN_ClampByte(d + ((k * (s - 127)) >> 7)));
        });
    }
};

struct HardLightOp : TLayerBlendOp {
    static constexpr bool HasLanes = true;
    static inline __attribute__((always_inline)) TBlendLanes Lanes(TBlendLanes d, TBlendLanes s)
    {
        return BlendClampByte(TBlendSignedLanes(d) + 2 * TBlendSignedLanes(s) - 254);
    }
    void Apply(TLayerBlendTexel& t) const
    {
        MixEachChannel(t, [](int d, int s) { return int(KSN_ClampByte(d + 2 * s - 254)); });
    }
};

struct SoftLightOp : TLayerBlendOp {
    static constexpr bool HasLanes = true;
    static inline __attribute__((always_inline)) TBlendLanes Lanes(TBlendLanes d, TBlendLanes s)
    {
        return BlendClampByte(TBlendSignedLanes(d) + ((TBlendSignedLanes(s) - 127) >> 1));
    }
    void Apply(TLayerBlendTexel& t) const
    {
        MixEachChannel(t, [](int d, int s) { return int(KSN_ClampByte(d + ((s - 127) >> 1))); });
    }
};

struct DodgeOp : TLayerBlendOp {
    void Apply(TLayerBlendTexel& t) const
    {
        MixEachChannel(t, [](int d, int s) { return s == 255 ? 255 : std::min(255, d * 255 / (255 - s)); });
    }
};

struct BurnOp : TLayerBlendOp {
    void Apply(TLayerBlendTexel& t) const
    {
        MixEachChannel(t, [](int d, int s) {
            if (s == 0)
                return 0;
            const int u = (255 - d) * 255 / s;
            return u >= 256 ? 0 : 255 - u;
        });
    }
};

struct ExclusionOp : TLayerBlendOp {
    static constexpr bool HasLanes = true;
    // d + (255 - 2d) * s / 255, the signed quotient as magnitude and sign.
    static inline __attribute__((always_inline)) TBlendLanes Lanes(TBlendLanes d, TBlendLanes s)
    {
        const TBlendLanes up = TBlendLanes(d < BlendSplat(128));
        const TBlendLanes q = BlendDiv255(BlendSelect(up, BlendSplat(255) - 2 * d, 2 * d - 255) * s);
        return BlendSelect(up, d + q, d - q);
    }
    void Apply(TLayerBlendTexel& t) const
    {
        MixEachChannel(t, [](int d, int s) { return d + KSN_Div255((255 - 2 * d) * s); });
    }
};

struct DifferenceOp : TLayerBlendOp {
    static constexpr bool HasLanes = true;
    static inline __attribute__((always_inline)) TBlendLanes Lanes(TBlendLanes d, TBlendLanes s) { return BlendMax(d, s) - BlendMin(d, s); }
    void Apply(TLayerBlendTexel& t) const
    {
        MixEachChannel(t, [](int d, int s) { return d > s ? d - s : s - d; });
    }
};

struct RgbUpOp : TLayerBlendOp {
    static constexpr bool HasLanes = true;
    static inline __attribute__((always_inline)) TBlendLanes Lanes(TBlendLanes d, TBlendLanes s) { return BlendMin(BlendSplat(255), d + s); }
    void Apply(TLayerBlendTexel& t) const
    {
        MixEachChannel(t, [](int d, int s) { return std::min(255, d + s); });
    }
};

struct RgbDownOp : TLayerBlendOp {
    static constexpr bool HasLanes = true;
    static inline __attribute__((always_inline)) TBlendLanes Lanes(TBlendLanes d, TBlendLanes s) { return BlendMax(d, s) - s; }
    void Apply(TLayerBlendTexel& t) const
    {
        MixEachChannel(t, [](int d, int s) { return std::max(0, d - s); });
    }
};

// The curve comes from the layer's grey level scaled by the strength byte, not
// by the pixel alpha; the pixel alpha then mixes as usual.
template <int Direction>
struct ContrastOp : TLayerBlendOp {
    void Apply(TLayerBlendTexel& t) const
    {
        const int row = 127 + Direction * (KSN_Div255(LayerAverage(t) * t.Strength) >> 1);
        const unsigned char* curve = ContrastTable + row * 256;
        MixEachChannel(t, [curve](int d, int) { return int(curve[d]); });
    }
};

} // namespace

// [SECTION] Kernels

KSN_DEFINE_MIX_MAP_LAYERS_VECTOR(MixMapLayers_Normal, NormalOp)
KSN_DEFINE_MIX_MAP_LAYERS(MixMapLayers_Lighten, LightenOp)
KSN_DEFINE_MIX_MAP_LAYERS(MixMapLayers_Darken, DarkenOp)
KSN_DEFINE_MIX_MAP_LAYERS_VECTOR(MixMapLayers_Multiply, MultiplyOp)
KSN_DEFINE_MIX_MAP_LAYERS_VECTOR(MixMapLayers_Overlay, OverlayOp)
KSN_DEFINE_MIX_MAP_LAYERS_VECTOR(MixMapLayers_HardLight, HardLightOp)
KSN_DEFINE_MIX_MAP_LAYERS_VECTOR(MixMapLayers_SoftLight, SoftLightOp)
KSN_DEFINE_MIX_MAP_LAYERS(MixMapLayers_Dodge, DodgeOp)
KSN_DEFINE_MIX_MAP_LAYERS(MixMapLayers_Burn, BurnOp)
KSN_DEFINE_MIX_MAP_LAYERS_VECTOR(MixMapLayers_Exclusion, ExclusionOp)
KSN_DEFINE_MIX_MAP_LAYERS_VECTOR(MixMapLayers_Difference, DifferenceOp)
KSN_DEFINE_MIX_MAP_LAYERS_VECTOR(MixMapLayers_RgbUp, RgbUpOp)
KSN_DEFINE_MIX_MAP_LAYERS_VECTOR(MixMapLayers_RgbDown, RgbDownOp)
KSN_DEFINE_MIX_MAP_LAYERS(MixMapLayers_ContrastUp, ContrastOp<1>)
KSN_DEFINE_MIX_MAP_LAYERS(MixMapLayers_ContrastDown, ContrastOp<-1>)

// [SECTION] Stacks of channel kernels
//
// The 32-pixel groups of LayerBlendAvx2Group32, one group through the whole
// stack: the colour lanes (three vectors, each unpacked into a low and a high
// half) and the coverage lanes start at the clear's zeros and pass from layer
// to layer without being packed and stored, so the clear, the loads and
// stores of the resolved band between layers and their unpacking go. Each
// layer does the group's arithmetic step for step (the same shortcuts for
// clear and covered groups included), and the lanes only ever hold bytes,
// so packing them once at the end gives every byte the steps give.

namespace {

// A layer as the scan sees it: strength byte and path chosen once per call,
// as LayerBlendScan chooses them.
struct TStackStep {
    const unsigned char* Pixels;
    const unsigned char* Mask;
    EKSN_StackOperation Operation;
    int P;
    bool FullCoverage;   // no mask, strength >= 0.9999: coverage becomes 255
    bool Opaque;         // and P = 255: the operation's result as it is
};

#pragma GCC push_options
#pragma GCC target("avx2")

struct TStackLanes {
    __m256i D[3][2];   // colour vector c, low and high unpack
    __m256i A[2];      // coverage, low and high unpack
};

// OverBlack: the colour lanes still hold the clear's zeros, so the mix of 0
// toward a result r >= 0 is r * a / 255 (no rounding toward the colour, which
// only a colour above r needs). OverClear: so do the coverage lanes, and the
// coverage becomes a.
template <class Op, bool OverBlack, bool OverClear>
inline __attribute__((always_inline)) void StackLayer32(TStackLanes& t, const TStackStep& L, size_t i)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(255);
    __m256i a8 = _mm256_set1_epi8(static_cast<char>(L.P));
    bool opaque = L.Opaque;
    if (L.Mask) {
        const __m256i m8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(L.Mask + i));
        // a = 0 everywhere: colour and coverage stay.
        if (_mm256_testz_si256(m8, m8))
            return;
        if (L.P == 255 && _mm256_testc_si256(m8, _mm256_set1_epi8(-1))) {
            opaque = true;
        } else if (L.P == 255) {
            a8 = m8;   // m * 255 / 255
        } else {
            const __m256i strength = _mm256_set1_epi16(short(L.P));
            a8 = _mm256_packus_epi16(Avx2Div255(_mm256_mullo_epi16(_mm256_unpacklo_epi8(m8, zero), strength)),
                                     Avx2Div255(_mm256_mullo_epi16(_mm256_unpackhi_epi8(m8, zero), strength)));
        }
    }
    const __m256i sources[3] = {_mm256_permute2x128_si256(a8, a8, 0x00), a8, _mm256_permute2x128_si256(a8, a8, 0x11)};
    for (int c = 0; c < 3; ++c) {
        const __m256i s =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(L.Pixels + 3 * i + 32 * size_t(c)));
        __m256i& dLo = t.D[c][0];
        __m256i& dHi = t.D[c][1];
        const __m256i rLo = __m256i(Op::Lanes(TBlendLanes(dLo), TBlendLanes(_mm256_unpacklo_epi8(s, zero))));
        const __m256i rHi = __m256i(Op::Lanes(TBlendLanes(dHi), TBlendLanes(_mm256_unpackhi_epi8(s, zero))));
        if (opaque) {
            dLo = rLo;
            dHi = rHi;
        } else {
            const __m256i aLo = _mm256_shuffle_epi8(
                sources[c], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Avx2Spread32.Low[c])));
            const __m256i aHi = _mm256_shuffle_epi8(
                sources[c], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Avx2Spread32.High[c])));
            if constexpr (OverBlack) {
                dLo = Avx2Div255(_mm256_mullo_epi16(rLo, aLo));
                dHi = Avx2Div255(_mm256_mullo_epi16(rHi, aHi));
            } else {
                dLo = Avx2Mix(dLo, rLo, aLo);
                dHi = Avx2Mix(dHi, rHi, aHi);
            }
        }
    }
    if (opaque || L.FullCoverage) {
        t.A[0] = t.A[1] = full;
    } else if constexpr (OverClear) {
        t.A[0] = _mm256_unpacklo_epi8(a8, zero);   // 0 + a * 255 / 255
        t.A[1] = _mm256_unpackhi_epi8(a8, zero);
    } else {
        const __m256i aLo = _mm256_unpacklo_epi8(a8, zero), aHi = _mm256_unpackhi_epi8(a8, zero);
        t.A[0] = _mm256_add_epi16(t.A[0], Avx2Div255(_mm256_mullo_epi16(aLo, _mm256_sub_epi16(full, t.A[0]))));
        t.A[1] = _mm256_add_epi16(t.A[1], Avx2Div255(_mm256_mullo_epi16(aHi, _mm256_sub_epi16(full, t.A[1]))));
    }
}

// Operations that take a black pixel to black under any layer pixel:
// Multiply (0 * s / 255), Overlay (its weight min(d, 255 - d) is 0) and
// RGB Down (max(0, s) - s); the mix of black toward black is black.
constexpr bool KeepsBlack(EKSN_StackOperation operation)
{
    return operation == KSN_StackMultiply || operation == KSN_StackOverlay || operation == KSN_StackRgbDown;
}

// A layer's step on a group whose colour lanes are black and that its
// operation keeps black (KeepsBlack): only the coverage moves, as in
// StackLayer32, and the layer's pixels are never read.
inline __attribute__((always_inline)) void StackCoverage32(TStackLanes& t, const TStackStep& L, size_t i, int width)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(255);
    if (L.FullCoverage) {
        t.A[0] = t.A[1] = full;
        return;
    }
    __m256i a8 = _mm256_set1_epi8(static_cast<char>(L.P));
    if (L.Mask) {
        Avx2PrefetchNextBand(L.Mask + i, size_t(width));
        const __m256i m8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(L.Mask + i));
        if (_mm256_testz_si256(m8, m8))
            return;
        if (L.P == 255 && _mm256_testc_si256(m8, _mm256_set1_epi8(-1))) {
            t.A[0] = t.A[1] = full;
            return;
        }
        if (L.P == 255) {
            a8 = m8;
        } else {
            const __m256i strength = _mm256_set1_epi16(short(L.P));
            a8 = _mm256_packus_epi16(Avx2Div255(_mm256_mullo_epi16(_mm256_unpacklo_epi8(m8, zero), strength)),
                                     Avx2Div255(_mm256_mullo_epi16(_mm256_unpackhi_epi8(m8, zero), strength)));
        }
    }
    const __m256i aLo = _mm256_unpacklo_epi8(a8, zero), aHi = _mm256_unpackhi_epi8(a8, zero);
    t.A[0] = _mm256_add_epi16(t.A[0], Avx2Div255(_mm256_mullo_epi16(aLo, _mm256_sub_epi16(full, t.A[0]))));
    t.A[1] = _mm256_add_epi16(t.A[1], Avx2Div255(_mm256_mullo_epi16(aHi, _mm256_sub_epi16(full, t.A[1]))));
}

// The 32 pixel alphas (bytes, pixel order) spread over the colour lanes of
// vector c as its low and high unpack take them.
inline __attribute__((always_inline)) void SpreadToColour(__m256i bytes, int c, __m256i& lo, __m256i& hi)
{
    const __m256i source = c == 0   ? _mm256_permute2x128_si256(bytes, bytes, 0x00)
                           : c == 1 ? bytes
                                    : _mm256_permute2x128_si256(bytes, bytes, 0x11);
    lo = _mm256_shuffle_epi8(source, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Avx2Spread32.Low[c])));
    hi = _mm256_shuffle_epi8(source, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Avx2Spread32.High[c])));
}

// The word shuffles that give each colour lane of vector c (low and high
// unpack) its pixel's reciprocal, from sources whose 128-bit lanes hold the
// words of eight consecutive pixels: vector 0 from pixels 0..7 and 4..11,
// vector 1 from 8..15 and 16..23, vector 2 from 20..27 and 24..31 (each lane
// of the 96 colour bytes needs at most six pixels, all inside its eight).
struct TReciprocalSpread32 {
    unsigned char Low[3][32], High[3][32];
    constexpr TReciprocalSpread32() : Low{}, High{}
    {
        constexpr int firstPixel[3][2] = {{0, 4}, {8, 16}, {20, 24}};
        for (int c = 0; c < 3; ++c)
            for (int lane = 0; lane < 2; ++lane)
                for (int w = 0; w < 8; ++w) {
                    const int chunk = 2 * c + lane;   // 16-byte chunk of the 96
                    const int low = (16 * chunk + w) / 3 - firstPixel[c][lane];
                    const int high = (16 * chunk + 8 + w) / 3 - firstPixel[c][lane];
                    Low[c][16 * lane + 2 * w] = static_cast<unsigned char>(2 * low);
                    Low[c][16 * lane + 2 * w + 1] = static_cast<unsigned char>(2 * low + 1);
                    High[c][16 * lane + 2 * w] = static_cast<unsigned char>(2 * high);
                    High[c][16 * lane + 2 * w + 1] = static_cast<unsigned char>(2 * high + 1);
                }
    }
};
inline constexpr TReciprocalSpread32 ReciprocalSpread32{};

// The post-mix of one group whose colour and coverage lanes t holds, stored.
// cells: the checkerboard's colour bytes of the group's row from its first
// pixel on (null for export).
// Black: the colour lanes are known to be black, so every un-darkened
// colour is 0 (0 * 255 / a) and no reciprocal is needed. Grid: cells is not
// null (the display's finish).
template <bool Black, bool Grid>
inline __attribute__((always_inline)) void StackFinish32(const TStackLanes& t, const unsigned char* cells,
                                                         unsigned char* __restrict__ rgb)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alphas = _mm256_packus_epi16(t.A[0], t.A[1]);   // pixel order
    if (_mm256_testc_si256(alphas, _mm256_set1_epi8(-1))) {
        // Wholly covered: c * 255 / 255 mixed in at 255, the colour itself.
        for (int c = 0; c < 3; ++c)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgb + 32 * size_t(c)),
                                _mm256_packus_epi16(t.D[c][0], t.D[c][1]));
        return;
    }
    if (_mm256_testz_si256(alphas, alphas)) {
        // Untouched: the checkerboard, or black for export.
        for (int c = 0; c < 3; ++c)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgb + 32 * size_t(c)),
                                Grid ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + 32 * size_t(c)))
                                     : zero);
        return;
    }
    if constexpr (Black) {
        // 0 un-darkened is 0: the checkerboard mixed toward black, or black.
        for (int c = 0; c < 3; ++c) {
            __m256i out = zero;
            if constexpr (Grid) {
                __m256i a[2];
                SpreadToColour(alphas, c, a[0], a[1]);
                // The mix of g toward 0 takes g * a / 255 away from g.
                const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + 32 * size_t(c)));
                const __m256i gLo = _mm256_unpacklo_epi8(g, zero), gHi = _mm256_unpackhi_epi8(g, zero);
                out = _mm256_packus_epi16(_mm256_sub_epi16(gLo, Avx2Div255(_mm256_mullo_epi16(gLo, a[0]))),
                                          _mm256_sub_epi16(gHi, Avx2Div255(_mm256_mullo_epi16(gHi, a[1]))));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgb + 32 * size_t(c)), out);
        }
        return;
    }
    // The reciprocals of the alphas, as 16-bit words in pixel order: M0 of
    // pixels 0..15, M1 of 16..31. Each 128-bit lane of a colour vector takes
    // its words by one shuffle from eight consecutive pixels' (ReciprocalSpread32).
    const __m256i M0 = Avx2Reciprocals(_mm256_castsi256_si128(alphas));
    const __m256i M1 = Avx2Reciprocals(_mm256_extracti128_si256(alphas, 1));
    const __m256i sources[3] = {_mm256_permute4x64_epi64(M0, 0x94),   // pixels 0..7, 4..11
                                _mm256_permute2x128_si256(M0, M1, 0x21),   // 8..15, 16..23
                                _mm256_permute4x64_epi64(M1, 0xe9)};   // 20..27, 24..31
    for (int c = 0; c < 3; ++c) {
        __m256i a[2];
        SpreadToColour(alphas, c, a[0], a[1]);
        const __m256i M[2] = {
            _mm256_shuffle_epi8(sources[c],
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ReciprocalSpread32.Low[c]))),
            _mm256_shuffle_epi8(sources[c],
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ReciprocalSpread32.High[c])))};
        __m256i grid[2] = {zero, zero};
        if constexpr (Grid) {
            const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + 32 * size_t(c)));
            grid[0] = _mm256_unpacklo_epi8(g, zero);
            grid[1] = _mm256_unpackhi_epi8(g, zero);
        }
        __m256i out[2];
        for (int h = 0; h < 2; ++h) {
            if constexpr (Grid)
                out[h] = Avx2Mix(grid[h], Avx2Unpremultiply<true>(t.D[c][h], a[h], M[h]), a[h]);
            else
                out[h] = Avx2Unpremultiply(t.D[c][h], a[h], M[h]);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgb + 32 * size_t(c)), _mm256_packus_epi16(out[0], out[1]));
    }
}

// One layer's step on one group, by its operation (OverBlack, OverClear: the
// first layer that colours, on the clear's colour and coverage).
template <bool OverBlack, bool OverClear>
inline __attribute__((always_inline)) void StackStep32(TStackLanes& t, const TStackStep& L, size_t i, int width)
{
    Avx2PrefetchNextBand(L.Pixels + 3 * i, 3 * size_t(width));
    Avx2PrefetchNextBand(L.Pixels + 3 * i + 64, 3 * size_t(width));
    if (L.Mask)
        Avx2PrefetchNextBand(L.Mask + i, size_t(width));
    switch (L.Operation) {
    case KSN_StackNormal: StackLayer32<NormalOp, OverBlack, OverClear>(t, L, i); break;
    case KSN_StackMultiply: StackLayer32<MultiplyOp, OverBlack, OverClear>(t, L, i); break;
    case KSN_StackOverlay: StackLayer32<OverlayOp, OverBlack, OverClear>(t, L, i); break;
    case KSN_StackHardLight: StackLayer32<HardLightOp, OverBlack, OverClear>(t, L, i); break;
    case KSN_StackSoftLight: StackLayer32<SoftLightOp, OverBlack, OverClear>(t, L, i); break;
    case KSN_StackExclusion: StackLayer32<ExclusionOp, OverBlack, OverClear>(t, L, i); break;
    case KSN_StackDifference: StackLayer32<DifferenceOp, OverBlack, OverClear>(t, L, i); break;
    case KSN_StackRgbUp: StackLayer32<RgbUpOp, OverBlack, OverClear>(t, L, i); break;
    default: StackLayer32<RgbDownOp, OverBlack, OverClear>(t, L, i); break;
    }
}

// BlackBottom: the stack starts with layers that keep the clear's black
// (KeepsBlack); the rows of the other stacks keep their plain loop.
template <bool BlackBottom>
inline __attribute__((always_inline)) void StackRows(const TStackStep* steps, int count, int blackLayers,
                                                     EKSN_StackFinish finish, const unsigned char* colourA,
                                                     const unsigned char* colourB, unsigned char* __restrict__ resolved,
                                                     unsigned char* __restrict__ resolvedAlpha, int x0, int y0,
                                                     int end, int y1, int width)
{
    const __m256i zero = _mm256_setzero_si256();
    // The checkerboard's colour bytes for 40 pixels from a multiple of 8, for
    // each parity of y / 4: every group reads its 96 from offset 3 * (x0 % 8).
    unsigned char cells[2][120];
    for (int parity = 0; parity < 2; ++parity)
        for (int pixel = 0; pixel < 40; ++pixel) {
            const unsigned char* colour = ((pixel % 8) / 4 + parity) % 2 ? colourA : colourB;
            for (int c = 0; c < 3; ++c) cells[parity][3 * pixel + c] = colour[c];
        }
    for (int y = y0; y < y1; ++y) {
        const size_t row = size_t(y) * size_t(width);
        const unsigned char* cellRow =
            finish == EKSN_StackFinish::OverCheckerboard ? cells[(y / 4) & 1] + 3 * (x0 % 8) : nullptr;
        for (int x = x0; x < end; x += 32) {
            const size_t i = row + size_t(x);
            TStackLanes t;
            for (auto& vector : t.D) vector[0] = vector[1] = zero;
            t.A[0] = t.A[1] = zero;
            // The first layer that colours works on the clear's zeros.
            if constexpr (BlackBottom) {
                for (int k = 0; k < blackLayers; ++k)
                    StackCoverage32(t, steps[k], i, width);
                if (blackLayers < count)
                    StackStep32<true, false>(t, steps[blackLayers], i, width);
                for (int k = blackLayers + 1; k < count; ++k)
                    StackStep32<false, false>(t, steps[k], i, width);
            } else {
                if (count > 0)
                    StackStep32<true, true>(t, steps[0], i, width);
                for (int k = 1; k < count; ++k)
                    StackStep32<false, false>(t, steps[k], i, width);
            }
            if (finish == EKSN_StackFinish::NoPostMix) {
                for (int c = 0; c < 3; ++c)
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(resolved + 3 * i + 32 * size_t(c)),
                                        _mm256_packus_epi16(t.D[c][0], t.D[c][1]));
            } else if (BlackBottom && blackLayers == count) {
                if (cellRow)
                    StackFinish32<true, true>(t, cellRow, resolved + 3 * i);
                else
                    StackFinish32<true, false>(t, cellRow, resolved + 3 * i);
            } else if (cellRow) {
                StackFinish32<false, true>(t, cellRow, resolved + 3 * i);
            } else {
                StackFinish32<false, false>(t, cellRow, resolved + 3 * i);
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(resolvedAlpha + i), _mm256_packus_epi16(t.A[0], t.A[1]));
        }
    }
}

#define KSN_STACK_ROWS_PARAMS                                                                                      \
    const TStackStep *steps, int count, int blackLayers, EKSN_StackFinish finish, const unsigned char *colourA,     \
        const unsigned char *colourB, unsigned char *__restrict__ resolved, unsigned char *__restrict__ resolvedAlpha, \
        int x0, int y0, int end, int y1, int width
#define KSN_STACK_ROWS_ARGS steps, count, blackLayers, finish, colourA, colourB, resolved, resolvedAlpha, x0, y0, end, y1, width

template <bool BlackBottom>
__attribute__((noinline)) void StackAvx2Rows(KSN_STACK_ROWS_PARAMS)
{
    StackRows<BlackBottom>(KSN_STACK_ROWS_ARGS);
}

template <bool BlackBottom>
__attribute__((noinline, target("avx2,avx512f,avx512vl,avx512bw,avx512dq"))) void StackAvx512VlRows(KSN_STACK_ROWS_PARAMS)
{
    StackRows<BlackBottom>(KSN_STACK_ROWS_ARGS);
}

template <bool BlackBottom>
void StackRowsOnThisProcessor(KSN_STACK_ROWS_PARAMS)
{
    if (LayerBlendUsesAvx512VlRows())
        StackAvx512VlRows<BlackBottom>(KSN_STACK_ROWS_ARGS);
    else
        StackAvx2Rows<BlackBottom>(KSN_STACK_ROWS_ARGS);
}

#undef KSN_STACK_ROWS_PARAMS
#undef KSN_STACK_ROWS_ARGS

#pragma GCC pop_options

} // namespace

int MixMapLayers_Stack(const TKSN_StackLayer* layers, int count, EKSN_StackFinish finish,
                       const unsigned char* colourA, const unsigned char* colourB, unsigned char* resolved,
                       unsigned char* resolvedAlpha, int x0, int y0, int x1, int y1, int width)
{
    if (finish == EKSN_StackFinish::OverCheckerboard && (!colourA || !colourB))
        return x0;
    if (x1 - x0 < 32 || y1 <= y0 || !LayerBlendUsesAvx2Rows())
        return x0;
    // The steps of a stack are few: a resolve holds a handful of layers.
    constexpr int MaxSteps = 64;
    if (count > MaxSteps)
        return x0;
    TStackStep steps[MaxSteps];
    for (int k = 0; k < count; ++k) {
        const TKSN_StackLayer& L = layers[k];
        if (!L.Layer || !L.Pixels || L.Operation < KSN_StackNormal || L.Operation >= KSN_StackOperationCount)
            return x0;
        const float strength = L.Layer->GetStrength();
        const int P = LayerBlendStrengthByte(strength);
        const bool full = !L.Mask && strength >= 0.9999f;
        steps[k] = {L.Pixels, L.Mask, L.Operation, P, full, full && P == 255};
    }
    const int end = x0 + (x1 - x0) / 32 * 32;
    // The layers from the bottom up whose operation keeps the clear's black.
    int blackLayers = 0;
    while (blackLayers < count && KeepsBlack(steps[blackLayers].Operation)) ++blackLayers;
    if (blackLayers > 0)
        StackRowsOnThisProcessor<true>(steps, count, blackLayers, finish, colourA, colourB, resolved, resolvedAlpha, x0,
                                       y0, end, y1, width);
    else
        StackRowsOnThisProcessor<false>(steps, count, 0, finish, colourA, colourB, resolved, resolvedAlpha, x0, y0, end,
                                        y1, width);
    return end;
}
