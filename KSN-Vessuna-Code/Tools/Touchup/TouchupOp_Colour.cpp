// The colour-model operations: saturation up and down, hue up and down,
// colourise, and hue, saturation and lightness to target. Each converts the
// source copy's texel to hue, lightness and saturation bytes, changes them,
// converts back and blends the result in by the paint weight alone (no mask
// rule, the mask is left alone), like the per-channel adjusting operations.
#include "KSN_TouchupBrush.h"
#include "Touchup_Internal.h"

#include <algorithm>
#include <array>

using namespace touchup_ops;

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

struct THls {
    unsigned char H = 0, L = 0, S = 0;
};

THls ToHls(const unsigned char* rgb)
{
    unsigned char hls[3];
    const unsigned char c[3] = {rgb[0], rgb[1], rgb[2]};
    RGBToHLS(hls, c);
    return {hls[0], hls[1], hls[2]};
}

THls ToHls(const int* rgb)
{
    const unsigned char c[3] = {static_cast<unsigned char>(rgb[0]), static_cast<unsigned char>(rgb[1]),
                                static_cast<unsigned char>(rgb[2])};
    return ToHls(c);
}

// Converts (h, l, s) back and blends it into the texel by the paint weight.
bool BlendHls(TTouchupTexel& t, int h, int l, int s)
{
    const unsigned char hls[3] = {static_cast<unsigned char>(h & 255), static_cast<unsigned char>(l),
                                  static_cast<unsigned char>(s)};
    unsigned char rgb[3];
    HLSToRGB(rgb, hls);
    for (int k = 0; k < 3; ++k) t.Pixel[k] = TouchupBlend(t.Source[k], rgb[k], t.Weight);
    return true;
}

// The brightness of a brush sample as a number of hue steps, 0..85; 85
// without an image, so a white image acts as none.
int HueSteps(const TTouchupTexel& t) { return t.HasBrush ? (t.Target[0] + t.Target[1] + t.Target[2]) / 9 : 85; }

// Saturation up (Sign 1) and down (Sign -1): the brush grey scales the change.
template <int Sign>
struct SaturationOp {
    static constexpr bool UsesBrushImage = true, NeedsColor = false, UsesMask = false;
    const unsigned char* Ramp = nullptr;
    bool Apply(TTouchupTexel& t) const
    {
        const THls c = ToHls(t.Source);
        const int g = t.HasBrush ? BrushGrey(t) : 255;
        const int s = Sign > 0 ? std::min(255, c.S + TouchupD255(Ramp[c.S] * g)) : std::max(0, c.S - g);
        return BlendHls(t, c.H, c.L, s);
    }
};

// Hue up turns by G x K / 255 steps, hue down by G steps (the strength enters
// only through the weight).
template <int Sign>
struct HueOp {
    static constexpr bool UsesBrushImage = true, NeedsColor = false, UsesMask = false;
    int Strength = 255;   // K, hue up only
    bool Apply(TTouchupTexel& t) const
    {
        const THls c = ToHls(t.Source);
        const int g = HueSteps(t);
        const int turn = Sign > 0 ? TouchupD255(g * Strength) : -g;
        return BlendHls(t, (c.H + turn) & 255, c.L, c.S);
    }
};

// Colourise: the target's hue, the texel's lightness, the saturation moved
// toward the target's by a weight that fades for targets near black or white.
struct ColorizeOp {
    static constexpr bool UsesBrushImage = true, NeedsColor = true, UsesMask = false;
    const unsigned char* Ramp = nullptr;
    bool Apply(TTouchupTexel& t) const
    {
        const THls target = ToHls(t.Target);
        const THls c = ToHls(t.Source);
        const int a = TouchupD255((target.S - c.S) * Ramp[target.L]);
        const int b = TouchupD255(a * Ramp[255 - target.L]);
        return BlendHls(t, target.H, c.L, c.S + b);
    }
};

struct HueToTargetOp {
    static constexpr bool UsesBrushImage = true, NeedsColor = true, UsesMask = false;
    bool Apply(TTouchupTexel& t) const
    {
        const THls c = ToHls(t.Source);
        return BlendHls(t, ToHls(t.Target).H, c.L, c.S);
    }
};

struct SaturationToTargetOp {
    static constexpr bool UsesBrushImage = true, NeedsColor = true, UsesMask = false;
    const unsigned char* Ramp = nullptr;
    bool Apply(TTouchupTexel& t) const
    {
        const THls c = ToHls(t.Source);
        const int s = c.S + TouchupD255((ToHls(t.Target).S - c.S) * Ramp[c.S]);
        return BlendHls(t, c.H, c.L, s);
    }
};

struct LightnessToTargetOp {
    static constexpr bool UsesBrushImage = true, NeedsColor = true, UsesMask = false;
    const unsigned char* Factor = nullptr;
    bool Apply(TTouchupTexel& t) const
    {
        const THls c = ToHls(t.Source);
        return BlendHls(t, c.H, ToHls(t.Target).L, TouchupD255(c.S * Factor[c.L]));
    }
};

} // namespace

bool TKSN_TouchupBrush::RasterizeTriangle_SaturationUp(KSN_TOUCHUP_RASTER_PARAMS)
{
    return TouchupScanTriangle(KSN_TOUCHUP_RASTER_TRIANGLE, SaturationOp<1>{SaturationRamp()});
}

bool TKSN_TouchupBrush::RasterizeTriangle_SaturationDown(KSN_TOUCHUP_RASTER_PARAMS)
{
    return TouchupScanTriangle(KSN_TOUCHUP_RASTER_TRIANGLE, SaturationOp<-1>{nullptr});
}

bool TKSN_TouchupBrush::RasterizeTriangle_HueUp(KSN_TOUCHUP_RASTER_PARAMS)
{
    return TouchupScanTriangle(KSN_TOUCHUP_RASTER_TRIANGLE, HueOp<1>{StrengthByte(GetStrength())});
}

bool TKSN_TouchupBrush::RasterizeTriangle_HueDown(KSN_TOUCHUP_RASTER_PARAMS)
{
    return TouchupScanTriangle(KSN_TOUCHUP_RASTER_TRIANGLE, HueOp<-1>{});
}

bool TKSN_TouchupBrush::RasterizeTriangle_Colorize(KSN_TOUCHUP_RASTER_PARAMS)
{
    return TouchupScanTriangle(KSN_TOUCHUP_RASTER_TRIANGLE, ColorizeOp{SaturationRamp()});
}

bool TKSN_TouchupBrush::RasterizeTriangle_HueToTarget(KSN_TOUCHUP_RASTER_PARAMS)
{
    return TouchupScanTriangle(KSN_TOUCHUP_RASTER_TRIANGLE, HueToTargetOp{});
}

bool TKSN_TouchupBrush::RasterizeTriangle_SaturationToTarget(KSN_TOUCHUP_RASTER_PARAMS)
{
    return TouchupScanTriangle(KSN_TOUCHUP_RASTER_TRIANGLE, SaturationToTargetOp{SaturationRamp()});
}

bool TKSN_TouchupBrush::RasterizeTriangle_LightnessToTarget(KSN_TOUCHUP_RASTER_PARAMS)
{
    // Start-up builds the curve; a pass before it paints nothing rather than read null.
    if (!Adjust_Saturation_Before_Lightness_To_Target_Table) return false;
    return TouchupScanTriangle(KSN_TOUCHUP_RASTER_TRIANGLE,
                               LightnessToTargetOp{Adjust_Saturation_Before_Lightness_To_Target_Table});
}
