// The pixel kernels of the touch-up scan (see TouchupScan.h), shared by the
// files of this folder: what one texel becomes under each operation. Bytes
// only; every division by 255 is a table lookup truncating toward zero.
#pragma once

#include "KSN_LayerBlend.h"
#include "TouchupScan.h"

#include <array>

// Blur's weight curve, floor(255 sqrt(a / 255)) for an alpha a; constant
// from before main runs.
extern const std::array<unsigned char, 256> BlurAlphaScalingMap;

namespace touchup_ops {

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
};

// Grey level of a brush sample: the integer mean of its three channels.
inline int BrushGrey(const TTouchupTexel& t) { return (t.Target[0] + t.Target[1] + t.Target[2]) / 3; }

struct MultiplyRule {
    static constexpr bool NeedsColor = true, Blends = true;
    int Amount(const TTouchupTexel&) const { return 0; }
    int Channel(int s, int target, int) const { return TouchupD255(target * s); }
};

// Lighten and Darken move every channel by one amount, the weight (scaled by
// the brush grey), each channel clamped on its own; no further blend.
template <int Sign>
struct LightRule {
    static constexpr bool NeedsColor = false, Blends = false;
    int Amount(const TTouchupTexel& t) const { return t.HasBrush ? TouchupD255(BrushGrey(t) * t.Weight) : t.Weight; }
    int Channel(int s, int, int amount) const { return Sign > 0 ? std::min(255, s + amount) : std::max(0, s - amount); }
};

template <int Sign>
struct RgbRule {
    static constexpr bool NeedsColor = true, Blends = true;
    int Amount(const TTouchupTexel&) const { return 0; }
    int Channel(int s, int d, int) const { return Sign > 0 ? std::min(255, s + d) : std::max(0, s - d); }
};

struct DodgeRule {
    static constexpr bool NeedsColor = true, Blends = true;
    int Amount(const TTouchupTexel&) const { return 0; }
    int Channel(int s, int b, int) const { return b == 255 ? 255 : std::min(255, 255 * s / (255 - b)); }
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
};

} // namespace touchup_ops
