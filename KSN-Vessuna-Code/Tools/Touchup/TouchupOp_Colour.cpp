// The colour-model operations: saturation up and down, hue up and down,
// colourise, and hue, saturation and lightness to target. Each converts the
// source copy's texel to hue, lightness and saturation bytes, changes them,
// converts back and blends the result in by the paint weight alone (no mask
// rule, the mask is left alone), like the per-channel adjusting operations.
#include "KSN_TouchupBrush.h"
#include "TouchupFilterLanes.h"
#include "TouchupHls.h"
#include "Touchup_Internal.h"

#include <algorithm>
#include <array>
#include <cstdint>

using namespace touchup_ops;
using namespace touchup_hls;

namespace {

// The saturation ramp of the initial cut-off (0.1): what the kernels read
// while no stroke has built the shared table yet, so they never read null.
const unsigned char* SaturationRamp()
{
    if (Saturation_Up_Table) return Saturation_Up_Table;
    static const std::array<unsigned char, 256> initial = [] {
        std::array<unsigned char, 256> t{};
        const int b = std::min(255, int(0.1f * 254.0f + 1.0f));
        for (int i = 1; i < b; ++i) t[size_t(i)] = static_cast<unsigned char>((i - 1) * 255 / (b - 1));
        for (int i = b; i < 256; ++i) t[size_t(i)] = 255;
        return t;
    }();
    return initial.data();
}

int StrengthByte(float strength)
{
    const float s = strength * 255.0f;
    return s > 255.0f ? 255 : s < 0.0f ? 0 : int(s);
}

using touchup_hls::ToHls;

THls ToHls(const int* rgb)
{
    const unsigned char c[3] = {static_cast<unsigned char>(rgb[0]), static_cast<unsigned char>(rgb[1]),
                                static_cast<unsigned char>(rgb[2])};
    return ToHls(c);
}

// What an operation reads of a texel besides its source colour: the target
// colour (the brush sample, or the paint colour) and whether a brush image
// gave it.
struct TColourInput {
    const int* Target = nullptr;
    bool HasBrush = false;
    THls TargetHls;   // Target's triple (for the operations that read the colour)
};

// Converts (h, l, s) back and blends it into the texel by the paint weight.
bool BlendHls(TTouchupTexel& t, THls c)
{
    const unsigned char hls[3] = {c.H, c.L, c.S};
    unsigned char rgb[3];
    HLSToRGB(rgb, hls);
    for (int k = 0; k < 3; ++k) t.Pixel[k] = TouchupBlend(t.Source[k], rgb[k], t.Weight);
    return true;
}

THls Triple(int h, int l, int s)
{
    return {static_cast<unsigned char>(h & 255), static_cast<unsigned char>(l), static_cast<unsigned char>(s)};
}

// The frame of every colour operation: Op::NewHls(source's triple, input)
// gives the triple the texel moves toward. A run converts its texels' new
// triples back sixteen at a time (HLSToRGBRow, the same bytes as HLSToRGB)
// and blends them in as byte planes.
template <class Op>
struct TColourOp {
    static constexpr bool UsesBrushImage = true, UsesMask = false;
    size_t Stride = 0;   // the map's texels a row
    __attribute__((always_inline)) bool Apply(TTouchupTexel& t) const
    {
        const Op& op = static_cast<const Op&>(*this);
        const TColourInput in{t.Target, t.HasBrush, Op::NeedsColor ? ToHls(t.Target) : THls{}};
        return BlendHls(t, op.NewHls(ToHls(t.Source), in));
    }
#if defined(__SSE2__)
    static constexpr bool RunsTakeBrushImage = true;
    __attribute__((always_inline)) bool ApplyRun(const TTouchupRun& r) const { return KSN_TOUCHUP_RUN_BY_BPP(ApplyRunOf, r); }
    template <int Bpp>
    __attribute__((always_inline)) bool ApplyRunOf(const TTouchupRun& r) const
    {
        using namespace touchup_lanes;
        touchup_filter_lanes::PrefetchRun<Bpp>(r, Stride);
        if (!r.AnyWeight()) return false;
        const Op& op = static_cast<const Op&>(*this);
        using P = TRunPlanes<Bpp>;
        static_assert(TTouchupRun::kMaxCount % 16 == 0);
        // Zeros past the run: those texels convert grey (see below).
        alignas(16) unsigned char hls[TTouchupRun::kMaxCount * 3] = {}, rgb[P::kBytes];
        // (The bound lets the compiler size the loops' stores.)
        const int count = std::clamp(r.Count, 0, TTouchupRun::kMaxCount);
        // The source's triples eight texels at a time, from each texel's
        // bytes as a word (channel c in bits 8c..8c + 7), and the brush
        // samples' likewise where the operation reads the colour.
        constexpr int kSlots = TTouchupRun::kMaxCount + 8;
        alignas(32) int words[kSlots], H[kSlots], L[kSlots], S[kSlots];
        alignas(32) int targetH[kSlots], targetL[kSlots], targetS[kSlots];
        for (int i = 0; i < count; ++i) {
            const unsigned char* p = r.Source + size_t(i) * Bpp;
            uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
            words[i] = int(w);
        }
        for (int i = count; i < kSlots; ++i) words[i] = 0;
        auto triples = [](const int* from, int n, int* h, int* l, int* s) __attribute__((always_inline)) {
            for (int i = 0; i < n; i += 8) {
                touchup_hls::V8i w, hv, lv, sv;
                __builtin_memcpy(&w, from + i, sizeof(w));
                const touchup_hls::V8i red = w & 255, green = (w >> 8) & 255, blue = (w >> 16) & 255;
                ToHlsLanes(red, green, blue, hv, lv, sv);
                __builtin_memcpy(h + i, &hv, sizeof(hv)), __builtin_memcpy(l + i, &lv, sizeof(lv));
                __builtin_memcpy(s + i, &sv, sizeof(sv));
            }
        };
        triples(words, count, H, L, S);
        int target[3] = {r.Target[0], r.Target[1], r.Target[2]};
        TColourInput input{target, r.Samples != nullptr, Op::NeedsColor ? ToHls(target) : THls{}};
        if (Op::NeedsColor && r.Samples) {
            for (int i = 0; i < count; ++i) words[i] = int(r.Samples[i] & 0xffffffu);
            triples(words, count, targetH, targetL, targetS);
        }
        for (int i = 0; i < count; ++i) {
            THls c{};
            // An unwritten texel converts grey, the cheapest way.
            if (r.Weight[i]) {
                if (r.Samples) {
                    for (int k = 0; k < 3; ++k) target[k] = int(r.Samples[i] >> (8 * k) & 255);
                    if constexpr (Op::NeedsColor)
                        input.TargetHls = {static_cast<unsigned char>(targetH[i]), static_cast<unsigned char>(targetL[i]),
                                           static_cast<unsigned char>(targetS[i])};
                }
                const THls source{static_cast<unsigned char>(H[i]), static_cast<unsigned char>(L[i]),
                                  static_cast<unsigned char>(S[i])};
                c = op.NewHls(source, input);
            }
            hls[3 * i] = c.H, hls[3 * i + 1] = c.L, hls[3 * i + 2] = c.S;
        }
        // Whole groups of sixteen: the row's last texels would otherwise go
        // one by one.
        const int converted = (count + 15) & ~15;
        P planes;
        if constexpr (Bpp == 3) {
            HLSToRGBRow(rgb, hls, size_t(converted));
        } else {
            HLSToRGBRow(planes.Target, hls, size_t(converted));
            for (int i = 0; i < count; ++i)
                rgb[4 * i] = planes.Target[3 * i], rgb[4 * i + 1] = planes.Target[3 * i + 1],
                rgb[4 * i + 2] = planes.Target[3 * i + 2], rgb[4 * i + 3] = 0;
        }
        planes.Fill(r.Weight, r.Weight, count);
        planes.BlendToward(r, rgb, count);
        return true;
    }
#endif
};

// The brightness of a brush sample as a number of hue steps, 0..85; 85
// without an image, so a white image acts as none.
int HueSteps(const TColourInput& in) { return in.HasBrush ? (in.Target[0] + in.Target[1] + in.Target[2]) / 9 : 85; }

// Saturation up (Sign 1) and down (Sign -1): the brush grey scales the change.
template <int Sign>
struct SaturationOp : TColourOp<SaturationOp<Sign>> {
    static constexpr bool NeedsColor = false;
    const unsigned char* Ramp = nullptr;
    explicit SaturationOp(const unsigned char* ramp) : Ramp(ramp) {}
    __attribute__((always_inline)) THls NewHls(THls c, const TColourInput& in) const
    {
        const int g = in.HasBrush ? (in.Target[0] + in.Target[1] + in.Target[2]) / 3 : 255;
        const int s = Sign > 0 ? std::min(255, c.S + TouchupD255(Ramp[c.S] * g)) : std::max(0, c.S - g);
        return Triple(c.H, c.L, s);
    }
};

// Hue up turns by G x K / 255 steps, hue down by G steps (the strength enters
// only through the weight).
template <int Sign>
struct HueOp : TColourOp<HueOp<Sign>> {
    static constexpr bool NeedsColor = false;
    int Strength = 255;   // K, hue up only
    explicit HueOp(int strength) : Strength(strength) {}
    __attribute__((always_inline)) THls NewHls(THls c, const TColourInput& in) const
    {
        const int g = HueSteps(in);
        const int turn = Sign > 0 ? TouchupD255(g * Strength) : -g;
        return Triple((c.H + turn) & 255, c.L, c.S);
    }
};

// Colourise: the target's hue, the texel's lightness, the saturation moved
// toward the target's by a weight that fades for targets near black or white.
struct ColorizeOp : TColourOp<ColorizeOp> {
    static constexpr bool NeedsColor = true;
    const unsigned char* Ramp = nullptr;
    explicit ColorizeOp(const unsigned char* ramp) : Ramp(ramp) {}
    __attribute__((always_inline)) THls NewHls(THls c, const TColourInput& in) const
    {
        const THls target = in.TargetHls;
        const int a = TouchupD255((target.S - c.S) * Ramp[target.L]);
        const int b = TouchupD255(a * Ramp[255 - target.L]);
        return Triple(target.H, c.L, c.S + b);
    }
};

struct HueToTargetOp : TColourOp<HueToTargetOp> {
    static constexpr bool NeedsColor = true;
    __attribute__((always_inline)) THls NewHls(THls c, const TColourInput& in) const
    {
        return Triple(in.TargetHls.H, c.L, c.S);
    }
};

struct SaturationToTargetOp : TColourOp<SaturationToTargetOp> {
    static constexpr bool NeedsColor = true;
    const unsigned char* Ramp = nullptr;
    explicit SaturationToTargetOp(const unsigned char* ramp) : Ramp(ramp) {}
    __attribute__((always_inline)) THls NewHls(THls c, const TColourInput& in) const
    {
        return Triple(c.H, c.L, c.S + TouchupD255((in.TargetHls.S - c.S) * Ramp[c.S]));
    }
};

struct LightnessToTargetOp : TColourOp<LightnessToTargetOp> {
    static constexpr bool NeedsColor = true;
    const unsigned char* Factor = nullptr;
    explicit LightnessToTargetOp(const unsigned char* factor) : Factor(factor) {}
    __attribute__((always_inline)) THls NewHls(THls c, const TColourInput& in) const
    {
        return Triple(c.H, in.TargetHls.L, TouchupD255(c.S * Factor[c.L]));
    }
};

template <class Op>
bool ScanColour(const TTouchupTriangle& t, Op op)
{
    op.Stride = size_t(std::max(t.MapStride, 0));
    return TouchupScanTriangle(t, op);
}

} // namespace

bool TKSN_TouchupBrush::RasterizeTriangle_SaturationUp(KSN_TOUCHUP_RASTER_PARAMS)
{
    return ScanColour(KSN_TOUCHUP_RASTER_TRIANGLE, SaturationOp<1>(SaturationRamp()));
}

bool TKSN_TouchupBrush::RasterizeTriangle_SaturationDown(KSN_TOUCHUP_RASTER_PARAMS)
{
    return ScanColour(KSN_TOUCHUP_RASTER_TRIANGLE, SaturationOp<-1>(nullptr));
}

bool TKSN_TouchupBrush::RasterizeTriangle_HueUp(KSN_TOUCHUP_RASTER_PARAMS)
{
    return ScanColour(KSN_TOUCHUP_RASTER_TRIANGLE, HueOp<1>(StrengthByte(GetStrength())));
}

bool TKSN_TouchupBrush::RasterizeTriangle_HueDown(KSN_TOUCHUP_RASTER_PARAMS)
{
    return ScanColour(KSN_TOUCHUP_RASTER_TRIANGLE, HueOp<-1>(255));
}

bool TKSN_TouchupBrush::RasterizeTriangle_Colorize(KSN_TOUCHUP_RASTER_PARAMS)
{
    return ScanColour(KSN_TOUCHUP_RASTER_TRIANGLE, ColorizeOp(SaturationRamp()));
}

bool TKSN_TouchupBrush::RasterizeTriangle_HueToTarget(KSN_TOUCHUP_RASTER_PARAMS)
{
    return ScanColour(KSN_TOUCHUP_RASTER_TRIANGLE, HueToTargetOp{});
}

bool TKSN_TouchupBrush::RasterizeTriangle_SaturationToTarget(KSN_TOUCHUP_RASTER_PARAMS)
{
    return ScanColour(KSN_TOUCHUP_RASTER_TRIANGLE, SaturationToTargetOp(SaturationRamp()));
}

bool TKSN_TouchupBrush::RasterizeTriangle_LightnessToTarget(KSN_TOUCHUP_RASTER_PARAMS)
{
    // Start-up builds the curve; a pass before it paints nothing rather than read null.
    if (!Adjust_Saturation_Before_Lightness_To_Target_Table) return false;
    return ScanColour(KSN_TOUCHUP_RASTER_TRIANGLE,
                               LightnessToTargetOp(Adjust_Saturation_Before_Lightness_To_Target_Table));
}
