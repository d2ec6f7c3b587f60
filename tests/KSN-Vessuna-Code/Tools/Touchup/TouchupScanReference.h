// The texture-space scan's rule written texel by texel, as the scan's
// comment states it: TouchupWalkRow's texels in order, each one's coverage
// test, overlay sample, paint weight and brush sample, then its kernel. The
// scan evaluates the same rule in chunks and vector lanes; the differential
// test holds the two to the same bytes.
#pragma once

#include "TouchupScan.h"

#include <algorithm>
#include <cmath>

namespace touchup_raster_test {

// Walks one triangle's texels row by row and hands each one with a nonzero paint weight to the
// kernel. StartTouchupScan must succeed first, since it supplies the row range, the walk's set-up
// and the coverage bytes. Each texel then passes the coverage test, the overlay sample and the
// weight, and last the brush or corner colour, before op.Apply. Coverage outlives the call, so the
// order of triangles in a pass affects the bytes painted. The result is true once Apply has
// returned true for at least one texel.
template <class Op>
bool TouchupScanTriangleByTexel(const TTouchupTriangle& t, const Op& op)
{
    using namespace touchup_detail;
    TTouchupScanStart start;
    if (!StartTouchupScan(t, start)) return false;
    unsigned char* const coverage = start.Coverage;
    const TTouchupScanSetup& s = start.Setup;
    const int y0 = start.Y0, y1 = start.Y1;

    const bool antiAlias = KSN_TouchupAntiAlias();
    const bool brushPath = Op::UsesBrushImage && t.BrushPixels != nullptr;
    unsigned char* const liveMask = Op::UsesMask ? AlphaMaskPixels : nullptr;
    const float* const* C = t.Color;
    const float z0 = t.MapP[0][2], z1 = t.MapP[1][2], z2 = t.MapP[2][2];
    // SkipTexel is optional: a kernel without it compiles unchanged and is told nothing of texels
    // at weight 0.
    constexpr bool kSkips = requires { op.SkipTexel(); };
    auto levelByte = [](float level) { return level > 1.0f ? 255 : level < 0.0f ? 0 : int(level * 255.0f); };
    // Levels, strengths and colours the three corners share are taken as they are.
    const bool levelsConstant = std::fabs(z0 - z1) < 1e-30f && std::fabs(z0 - z2) < 1e-30f;
    // Alpha is compared too, so one differing strength also switches the colours to interpolation.
    // Interpolating equal values could round just below a whole byte and truncate one lower.
    bool colorsConstant = true;
    for (int k = 1; k < 3; ++k)
        for (int c = 0; c < 4; ++c) colorsConstant = colorsConstant && std::fabs(C[k][c] - C[0][c]) < 1e-30f;
    const size_t stride = size_t(t.MapStride), bpp = size_t(t.MapBytesPerPixel);
    bool counted = false;

    for (int y = y0; y <= y1; ++y)
        TouchupWalkRow(s, y, [&](int x, double b0, double b1, bool inside, float d2) {
            // The index counts texels, not bytes: coverage and mask share the map's stride, and
            // only the map and its source copy scale it by bpp.
            const size_t i = size_t(y) * stride + size_t(x);
            const float f0 = float(b0), f1 = float(b1);
            // w2 is the remainder and is not clamped: in the edge band w0 = w1 = 1 gives w2 = -1,
            // so levels and strengths are clamped after mixing.
            const float w0 = std::clamp(f0, 0.0f, 1.0f), w1 = std::clamp(f1, 0.0f, 1.0f), w2 = 1.0f - w0 - w1;
            const int value = !inside        ? int(255.0f / (d2 + 1.0f))
                              : levelsConstant ? levelByte(z0)
                                               : levelByte(w0 * z0 + w1 * z1 + w2 * z2);
            // Equal coverage passes, so a later triangle repaints a texel covered just as well.
            if (coverage[i] > value) return;
            // Stored before the weight is known, so a texel that gets no paint still holds off
            // lower coverage later.
            coverage[i] = static_cast<unsigned char>(value);

            // The wider limits let overlay and brush positions run on past the triangle's edges in
            // the band, but not without bound.
            const float c0 = std::clamp(f0, -0.3f, 1.3f), c1 = std::clamp(f1, -0.3f, 1.3f), c2 = 1.0f - c0 - c1;
            const double strength = colorsConstant
                                        ? double(std::clamp(C[0][3], 0.0f, 1.0f))
                                        : double(std::clamp(w0 * C[0][3] + w1 * C[1][3] + w2 * C[2][3], 0.0f, 1.0f));
            float px = c0 * t.OverlayP[0][0] + c1 * t.OverlayP[1][0] + c2 * t.OverlayP[2][0];
            float py = c0 * t.OverlayP[0][1] + c1 * t.OverlayP[1][1] + c2 * t.OverlayP[2][1];
            if (antiAlias) px -= 0.5f, py -= 0.5f;
            int o = 0;
            // Off the overlay the sample stays 0. Checking the range first also means the int
            // casts below see no negatives, so truncation is floor.
            if (px >= 0.0f && px <= float(t.OverlayWidth - 1) && py >= 0.0f && py <= float(t.OverlayHeight - 1)) {
                const int ix = int(px), iy = int(py);
                const unsigned char* row = t.OverlayPixels + size_t(iy) * size_t(t.OverlayWidth);
                if (!antiAlias) {
                    o = row[ix];
                } else {
                    const int ix1 = ix < t.OverlayWidth - 1 ? ix + 1 : ix;
                    const unsigned char* next = iy < t.OverlayHeight - 1 ? row + t.OverlayWidth : row;
                    o = int(Bilinear(row[ix], row[ix1], next[ix], next[ix1], px - float(ix), py - float(iy))) & 255;
                }
            }
            // Truncates: strength 0.5 over overlay byte 255 gives 127.
            const int weight = int(strength * double(o)) & 255;
            if (weight == 0) {
                if constexpr (kSkips) op.SkipTexel();
                return;
            }

            TTouchupTexel tx;
            tx.X = x, tx.Y = y, tx.Index = i;
            tx.Pixel = t.MapPixels + i * bpp;
            tx.Source = t.SourcePixels + i * bpp;
            tx.Weight = weight;
            if (liveMask) tx.Mask = liveMask + i, tx.MaskCopy = t.SourceMask[i];
            if (brushPath) {
                const int bw = t.BrushWidth, bh = t.BrushHeight;
                const double u = double(c0 * t.BrushP[0][0] + c1 * t.BrushP[1][0] + c2 * t.BrushP[2][0]) * bw - 0.5;
                const double v = double(c0 * t.BrushP[0][1] + c1 * t.BrushP[1][1] + c2 * t.BrushP[2][1]) * bh - 0.5;
                int ix, iy;
                float fx, fy;
                WrapBrushCoordinate(u, bw, ix, fx);
                WrapBrushCoordinate(v, bh, iy, fy);
                // The neighbour stops at the last column or row instead of wrapping to the first.
                const int ix1 = ix < bw - 1 ? ix + 1 : ix, iy1 = iy < bh - 1 ? iy + 1 : iy;
                auto at = [&](int px_, int py_) { return t.BrushPixels + (size_t(py_) * size_t(bw) + size_t(px_)) * 4; };
                const unsigned char *p00 = at(ix, iy), *p10 = at(ix1, iy), *p01 = at(ix, iy1), *p11 = at(ix1, iy1);
                for (int k = 0; k < 3; ++k) tx.Target[k] = int(Bilinear(p00[k], p10[k], p01[k], p11[k], fx, fy)) & 255;
                tx.BrushAlpha = int(Bilinear(p00[3], p10[3], p01[3], p11[3], fx, fy)) & 255;
                tx.HasBrush = true;
            } else if constexpr (Op::NeedsColor) {
                for (int k = 0; k < 3; ++k) {
                    const float c = colorsConstant ? C[0][k] : w0 * C[0][k] + w1 * C[1][k] + w2 * C[2][k];
                    // The clamp keeps the int conversion defined; the mask then wraps instead of
                    // saturating, so a channel of 1.2 gives 306, stored as 50.
                    tx.Target[k] = int(std::clamp(255.0f * c, -1e9f, 1e9f)) & 255;
                }
            }
            if (op.Apply(tx)) counted = true;
        });
    return counted;
}

} // namespace touchup_raster_test
