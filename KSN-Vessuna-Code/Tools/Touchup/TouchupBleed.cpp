// The bleed rule on the shared scan (see TouchupBleed.h).
#include "TouchupBleed.h"

#include "Touchup_Internal.h"

#include <algorithm>

namespace {

// Searches the (2o + 1)^2 window around a texel for the nearest texel fully
// inside the UV layout and applies its colour and mask. The triangle record
// gives the live map (read only where the overdraw is 255, which no bleed
// writes) and the overdraw map.
struct BleedOp {
    static constexpr bool UsesBrushImage = false, NeedsColor = true, UsesMask = true;
    const TTouchupTriangle* T = nullptr;
    TKSN_BleedSettings Settings;
    float Outer = 2.0f;
    int Accept = 4, Inner = 0;

    bool Apply(TTouchupTexel& t) const
    {
        const unsigned char* overdraw = T->OverdrawPixels;
        if (overdraw[t.Index] == 255) return false;
        const int stride = T->MapStride, bpp = T->MapBytesPerPixel;
        const int r0 = std::max(0, int(float(t.Y) - Outer)), r1 = std::min(T->MapHeight, int(float(t.Y) + Outer + 1.0f));
        const int c0 = std::max(0, int(float(t.X) - Outer)), c1 = std::min(stride, int(float(t.X) + Outer + 1.0f));
        int best = stride * stride;
        int found[3] = {0, 0, 0};
        int foundMask = 255;
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; ++c) {
                const size_t j = size_t(r) * size_t(stride) + size_t(c);
                if (overdraw[j] != 255) continue;
                const int d = (r - t.Y) * (r - t.Y) + (c - t.X) * (c - t.X);
                if (d >= best) continue;
                best = d;
                for (int k = 0; k < 3; ++k) found[k] = T->MapPixels[j * size_t(bpp) + size_t(k)];
                if (t.Mask) foundMask = T->SourceMask[j];
            }
        if (!(best < Accept && best > Inner)) return false;

        const int x = t.Weight;
        if (t.Mask) {
            const int m = t.MaskCopy;
            const int a = KSN_Div255(foundMask * x);
            const int w = Settings.BleedRGBChannels ? a : x;
            if (w == 0) return false;
            if (Settings.BleedRGBChannels) {
                const int e = AdjustAlphaConsiderMask_Table[m * 256 + a];
                for (int k = 0; k < 3; ++k)
                    t.Pixel[k] = e == 255 ? static_cast<unsigned char>(found[k]) : TouchupBlend(t.Source[k], found[k], e);
            }
            if (Settings.BleedAlphaMask) *t.Mask = TouchupBlend(m, foundMask, w);
            return true;
        }
        for (int k = 0; k < 3; ++k) {
            // The found colour scaled by the interpolated colour (white for the bleed brush).
            const int scaled = int(float(found[k]) * (float(t.Target[k]) / 255.0f) + 1e-4f) & 255;
            t.Pixel[k] = x == 255 ? static_cast<unsigned char>(scaled) : TouchupBlend(t.Source[k], scaled, x);
        }
        return true;
    }
};

} // namespace

bool KSN_BleedRasterizeTriangle(const TKSN_BleedSettings& settings, KSN_TOUCHUP_RASTER_PARAMS)
{
    if (!AlphaMaskPixels && !settings.BleedRGBChannels) return false;
    TTouchupTriangle triangle = KSN_TOUCHUP_RASTER_TRIANGLE;
    triangle.ExtendOverEdges = true;
    triangle.BrushPixels = nullptr;
    if (!overdrawPixels) return false;
    BleedOp op;
    op.T = &triangle;
    op.Settings = settings;
    op.Outer = float(settings.OuterRadius);
    if (op.Outer < 2.0f) {
        op.Accept = int(op.Outer * op.Outer);
    } else {
        op.Outer = 2.0f;
        op.Accept = 4;
    }
    op.Inner = settings.InnerRadius * settings.InnerRadius;
    return TouchupScanTriangle(triangle, op);
}
