// The texture-space triangle scan: the one scan behind every rasteriser of
// the paint system (the paint-brush base's, the bleed brush's, the UV
// overlap test and every touch-up blend type). It owns the corner set-up,
// the bounding box with its overlap extension and clip, the barycentric
// weights, the inside test with the row exit, the edge band, the coverage
// test, the overlay sample, the paint weight and the brush-image sample; an
// operation only says what a texel becomes (TTouchupTexel -> Apply).
//
// Operation traits (static constexpr bool members of the kernel):
//   UsesBrushImage  the brush image, when passed, supplies the target colour
//                   and its alpha (else the texel sees the interpolated colour);
//   NeedsColor      the target colour is read at all;
//   UsesMask        the live mask and the mask copy are read (the mask copy
//                   byte arrives as MaskCopy, the live byte as Mask).
// Apply(texel) returns whether the texel counts towards the call's result.
// A kernel may also have SkipTexel(): called for a covered texel of weight 0,
// which is not written, so that per-texel random draws stay in step.
//
// Rules every kernel keeps (decided once here): a texel whose paint weight is
// 0 is never written (its coverage byte is still stored), so a later triangle
// of a pass at weight 0 cannot undo an earlier one's paint; every result is
// computed from the pass's source copy, never from the live map.
//
// Based on the classic edge-function scan: barycentric weights are affine
// along a row, evaluated as row base + column x step (no accumulated error).
//
// Threads: no lock is taken. Inside a map pass each thread owns a band of
// rows (KSN_TouchupBand) and the scan writes only those; outside one the caller
// owns the whole map.
#pragma once

#include "KSN_DepthBuffer.h"
#include "KSN_LayerBlend.h"
#include "QORLookupTables.h"
#include "QORMemory.h"
#include "TouchupRaster.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

// One texel handed to a kernel.
struct TTouchupTexel {
    int X = 0, Y = 0;                       // column and row
    size_t Index = 0;                       // Y x stride + X
    unsigned char* Pixel = nullptr;         // the live map texel; bytes 0..2 are written
    const unsigned char* Source = nullptr;  // the same texel in the source copy
    unsigned char* Mask = nullptr;          // the live mask byte, null without a mask
    int MaskCopy = 255;                     // the mask copy's byte (255 without a mask)
    int Weight = 0;                         // paint weight pw, 1..255
    int Target[3] = {0, 0, 0};              // paint colour or brush sample, bytes
    int BrushAlpha = 255;                   // brush-image alpha A (255 without an image)
    bool HasBrush = false;                  // Target and BrushAlpha come from the brush image
};

// v / 255 truncated toward zero (v a byte product or a byte difference times
// a byte): the division table's quotient, as a signed integer.
inline int TouchupD255(int v) { return KSN_Div255(v); }

// s moved toward t by a / 255: s + trunc((t - s) a / 255), as a byte.
inline unsigned char TouchupBlend(int s, int t, int a)
{
    return static_cast<unsigned char>(s + TouchupD255((t - s) * a));
}

// False for arguments a scan must not touch (a size <= 0, a stride below the
// width, fewer than 3 bytes a texel, a missing map, source copy or overlay, a
// brush image without size or not 4 bytes a texel, a mask without its copy,
// a coverage buffer smaller than the map, corners that are not finite).
bool KSN_TouchupArgumentsValid(const TTouchupTriangle& t);

// The geometry of one triangle over one map: corners, box, clip, weights and edges.
struct TTouchupScanSetup {
    float X[3] = {}, Y[3] = {};     // corners shifted by -0.5: texel (x, y) is tested at (x, y)
    double RowB0 = 0, RowB1 = 0;     // b0, b1 at column 0 of row 0
    double StepX0 = 0, StepX1 = 0;   // per column
    double StepY0 = 0, StepY1 = 0;   // per row
    float Edge[3][2] = {};           // 0-1, 0-2, 1-2
    float EdgeStart[3][2] = {};
    float EdgeLength2[3] = {}, EdgeInvLength2[3] = {};
    int X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;   // texel range, inclusive, clipped to the map
    bool Extend = false;

    // False when the triangle misses the map (or the row range is empty), is
    // degenerate (|D| <= 1e-30) or its corners are not finite.
    bool Init(const float* p0, const float* p1, const float* p2, int width, int height, bool extend)
    {
        const float* p[3] = {p0, p1, p2};
        for (int k = 0; k < 3; ++k) {
            if (!std::isfinite(p[k][0]) || !std::isfinite(p[k][1])) return false;
            X[k] = p[k][0] - 0.5f;
            Y[k] = p[k][1] - 0.5f;
        }
        Extend = extend;
        // Corners far outside clip without integer overflow: the clamp keeps
        // every decision of the box and the clip.
        const double lo = -16.0, hiX = double(width) + 16.0, hiY = double(height) + 16.0;
        auto tr = [](double v, double a, double b) { return int(std::trunc(std::clamp(v, a, b))); };
        int xmin = tr(std::min({X[0], X[1], X[2]}), lo, hiX), xmax = tr(std::max({X[0], X[1], X[2]}), lo, hiX) + 1;
        int ymin = tr(std::min({Y[0], Y[1], Y[2]}), lo, hiY), ymax = tr(std::max({Y[0], Y[1], Y[2]}), lo, hiY) + 1;
        if (extend) {
            xmin -= 2, xmax += 2, ymin -= 2, ymax += 2;
        }
        if (xmax < 0 || xmin >= width || ymax < 0 || ymin >= height) return false;
        Y0 = std::max(ymin, 0), Y1 = std::min(ymax, height - 1);
        X0 = std::max(xmin, 0), X1 = std::min(xmax, width - 1);
        if (Y1 < Y0) return false;

        const double x0 = X[0], y0 = Y[0], x1 = X[1], y1 = Y[1], x2 = X[2], y2 = Y[2];
        const double d = (x0 - x2) * (y1 - y2) - (x1 - x2) * (y0 - y2);
        if (!(std::fabs(d) > 1e-30)) return false;   // degenerate: paints nothing
        const double k0 = 1.0 / d, k1 = 1.0 / -d;
        // b0 = ((x1 - x2)(y2 - y) + (y1 - y2)(x - x2)) k0, b1 likewise with corner 0.
        StepX0 = (y1 - y2) * k0, StepY0 = -(x1 - x2) * k0;
        StepX1 = (y0 - y2) * k1, StepY1 = -(x0 - x2) * k1;
        RowB0 = ((x1 - x2) * y2 - (y1 - y2) * x2) * k0;
        RowB1 = ((x0 - x2) * y2 - (y0 - y2) * x2) * k1;

        static constexpr int ends[3][2] = {{0, 1}, {0, 2}, {1, 2}};
        for (int e = 0; e < 3; ++e) {
            const int a = ends[e][0], b = ends[e][1];
            EdgeStart[e][0] = X[a], EdgeStart[e][1] = Y[a];
            Edge[e][0] = X[b] - X[a], Edge[e][1] = Y[b] - Y[a];
            EdgeLength2[e] = Edge[e][0] * Edge[e][0] + Edge[e][1] * Edge[e][1];
            EdgeInvLength2[e] = EdgeLength2[e] > 1e-30f ? 1.0f / EdgeLength2[e] : 1e20f;
        }
        return true;
    }

    // Smallest squared distance from (x, y) to the three edges as segments.
    float EdgeDistance2(int x, int y) const
    {
        float best = 3.4e38f;
        for (int e = 0; e < 3; ++e) {
            const float px = float(x) - EdgeStart[e][0], py = float(y) - EdgeStart[e][1];
            const float t = Edge[e][0] * px + Edge[e][1] * py;
            float dx, dy;
            if (t <= 0.0f) {
                dx = px, dy = py;
            } else if (t < EdgeLength2[e]) {
                const float f = t * EdgeInvLength2[e];
                dx = px - Edge[e][0] * f, dy = py - Edge[e][1] * f;
            } else {
                dx = px - Edge[e][0], dy = py - Edge[e][1];
            }
            best = std::min(best, dx * dx + dy * dy);
        }
        return best;
    }
};

inline bool TouchupInside(double b) { return b >= -1e-4 && b <= 1.0001; }

// The first column of row y at or after the bounding box's left edge whose
// centre is inside, found from the weights' lines instead of by walking
// (checked against the per-texel test, so the texels are the same); -1 when
// the row has none.
inline int TouchupFirstInside(const TTouchupScanSetup& s, double rowB0, double rowB1)
{
    auto inside = [&](int x) {
        const double b0 = rowB0 + s.StepX0 * x, b1 = rowB1 + s.StepX1 * x;
        return TouchupInside(b0) && TouchupInside(b1) && TouchupInside(1.0 - b0 - b1);
    };
    double lo = s.X0, hi = s.X1;
    const double r[3] = {rowB0, rowB1, 1.0 - rowB0 - rowB1};
    const double k[3] = {s.StepX0, s.StepX1, -s.StepX0 - s.StepX1};
    for (int i = 0; i < 3; ++i) {
        if (k[i] == 0.0) {
            if (!TouchupInside(r[i])) return -1;
            continue;
        }
        double a = (-1e-4 - r[i]) / k[i], b = (1.0001 - r[i]) / k[i];
        if (a > b) std::swap(a, b);
        lo = std::max(lo, a), hi = std::min(hi, b);
    }
    if (!(lo <= hi + 1.0)) return -1;
    int x = std::max(s.X0, int(std::floor(lo)) - 1);
    const int last = std::min(s.X1, int(std::ceil(hi)) + 1);
    for (; x <= last; ++x)
        if (inside(x)) return x;
    return -1;
}

// Walks row y of the set-up left to right with the row exit, calling
// visit(x, b0, b1, inside, distance2) for every inside texel and, when
// extending, every texel of the edge band (distance2 <= 4; 0 for inside ones).
template <class Visit>
inline void TouchupWalkRow(const TTouchupScanSetup& s, int y, Visit&& visit)
{
    const double rowB0 = s.RowB0 + s.StepY0 * y, rowB1 = s.RowB1 + s.StepY1 * y;
    bool entered = false;
    int x = s.X0;
    // Without the edge band the walk may start at the first inside texel.
    if (!s.Extend) {
        x = TouchupFirstInside(s, rowB0, rowB1);
        if (x < 0) return;
    }
    for (; x <= s.X1; ++x) {
        const double b0 = rowB0 + s.StepX0 * x, b1 = rowB1 + s.StepX1 * x, b2 = 1.0 - b0 - b1;
        if (TouchupInside(b0) && TouchupInside(b1) && TouchupInside(b2)) {
            entered = true;
            visit(x, b0, b1, true, 0.0f);
            continue;
        }
        if (!s.Extend) {
            if (entered) return;
            continue;
        }
        const float d2 = s.EdgeDistance2(x, y);
        if (d2 > 4.0f) {
            if (entered) return;
            continue;
        }
        visit(x, b0, b1, false, d2);
    }
}

namespace touchup_detail {

// Where a value of 0..size-1 (+ wrap) lies in the brush image: column and fraction.
inline void WrapBrushCoordinate(double v, int size, int& index, float& fraction)
{
    const double n = size;
    if (!std::isfinite(v)) {
        index = 0, fraction = 0.0f;
        return;
    }
    if (v < 0.0) v = n - (-v - std::trunc(-v / n) * n);
    if (v > n - 1.0) {
        v -= std::trunc(v / n) * n;
        if (v > n - 1.0) {
            index = size - 1, fraction = 0.0f;
            return;
        }
    }
    if (v < 0.0) {
        index = 0, fraction = 0.0f;
        return;
    }
    index = int(v);
    fraction = float(v - index);
}

inline float Bilinear(float a, float b, float c, float d, float fx, float fy)
{
    return (a * (1.0f - fx) + b * fx) * (1.0f - fy) + (c * (1.0f - fx) + d * fx) * fy;
}

} // namespace touchup_detail

// Scans triangle t with kernel op; true when some texel counted (see the
// kernel). Raises "DepthBuffer == NULL and USE_DEPTH_BUFFER" (QORThrowException)
// before anything is written when there are no coverage bytes; answers false,
// touching nothing, for arguments KSN_TouchupArgumentsValid rejects.
template <class Op>
bool TouchupScanTriangle(const TTouchupTriangle& t, const Op& op)
{
    using namespace touchup_detail;
    const TKSN_TouchupBand& band = KSN_TouchupBand();
    unsigned char* coverage = band.Active ? band.Coverage : (t.Coverage ? t.Coverage->GetDataUC() : nullptr);
    if (!coverage) QORThrowException("DepthBuffer == NULL and USE_DEPTH_BUFFER");
    if (!KSN_TouchupArgumentsValid(t)) return false;

    TTouchupScanSetup s;
    if (!s.Init(t.MapP[0], t.MapP[1], t.MapP[2], t.MapWidth, t.MapHeight, t.ExtendOverEdges)) return false;
    int y0 = s.Y0, y1 = s.Y1;
    if (band.Active) y0 = std::max(y0, band.Y0), y1 = std::min(y1, band.Y1 - 1);
    if (y1 < y0) return false;

    const bool antiAlias = KSN_TouchupAntiAlias();
    const bool brushPath = Op::UsesBrushImage && t.BrushPixels != nullptr;
    unsigned char* const liveMask = Op::UsesMask ? AlphaMaskPixels : nullptr;
    const float* const* C = t.Color;
    const float* const* Z = t.MapP;
    const bool levelsConstant = std::fabs(Z[0][2] - Z[1][2]) < 1e-30f && std::fabs(Z[0][2] - Z[2][2]) < 1e-30f;
    bool colorsConstant = true;
    for (int k = 1; k < 3; ++k)
        for (int c = 0; c < 4; ++c) colorsConstant = colorsConstant && std::fabs(C[k][c] - C[0][c]) < 1e-30f;
    const float ow = float(t.OverlayWidth - 1), oh = float(t.OverlayHeight - 1);
    const int stride = t.MapStride, bpp = t.MapBytesPerPixel;
    const int bw = t.BrushWidth, bh = t.BrushHeight;

    bool counted = false;
    for (int y = y0; y <= y1; ++y) {
        TouchupWalkRow(s, y, [&](int x, double b0, double b1, bool inside, float d2) __attribute__((always_inline)) {
            const size_t i = size_t(y) * size_t(stride) + size_t(x);
            int value;
            if (inside) {
                const float w0 = std::clamp(float(b0), 0.0f, 1.0f), w1 = std::clamp(float(b1), 0.0f, 1.0f);
                const float level = levelsConstant ? Z[0][2] : w0 * Z[0][2] + w1 * Z[1][2] + (1.0f - w0 - w1) * Z[2][2];
                value = level > 1.0f ? 255 : level < 0.0f ? 0 : int(level * 255.0f);
            } else {
                value = int(255.0f / (d2 + 1.0f));
            }
            if (coverage[i] > value) return;
            coverage[i] = static_cast<unsigned char>(value);

            const float c0 = std::clamp(float(b0), -0.3f, 1.3f), c1 = std::clamp(float(b1), -0.3f, 1.3f);
            const float c2 = 1.0f - c0 - c1;
            const float w0 = std::clamp(float(b0), 0.0f, 1.0f), w1 = std::clamp(float(b1), 0.0f, 1.0f);
            const float w2 = 1.0f - w0 - w1;
            const float strength = colorsConstant ? C[0][3] : w0 * C[0][3] + w1 * C[1][3] + w2 * C[2][3];

            // The overlay sample.
            float px = c0 * t.OverlayP[0][0] + c1 * t.OverlayP[1][0] + c2 * t.OverlayP[2][0];
            float py = c0 * t.OverlayP[0][1] + c1 * t.OverlayP[1][1] + c2 * t.OverlayP[2][1];
            if (antiAlias) px -= 0.5f, py -= 0.5f;
            int o = 0;
            if (px >= 0.0f && px <= ow && py >= 0.0f && py <= oh) {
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
            const int weight = int(double(std::clamp(strength, 0.0f, 1.0f)) * double(o)) & 255;
            if (weight == 0) {
                // A kernel that draws numbers per texel keeps its sequence in step.
                if constexpr (requires { op.SkipTexel(); }) op.SkipTexel();
                return;
            }

            TTouchupTexel texel;
            texel.X = x, texel.Y = y, texel.Index = i;
            texel.Pixel = t.MapPixels + i * size_t(bpp);
            texel.Source = t.SourcePixels + i * size_t(bpp);
            texel.Weight = weight;
            if (liveMask) {
                texel.Mask = liveMask + i;
                texel.MaskCopy = t.SourceMask[i];
            }
            if (brushPath) {
                const double u = double(c0 * t.BrushP[0][0] + c1 * t.BrushP[1][0] + c2 * t.BrushP[2][0]) * bw - 0.5;
                const double v = double(c0 * t.BrushP[0][1] + c1 * t.BrushP[1][1] + c2 * t.BrushP[2][1]) * bh - 0.5;
                int ix, iy;
                float fx, fy;
                WrapBrushCoordinate(u, bw, ix, fx);
                WrapBrushCoordinate(v, bh, iy, fy);
                const int ix1 = ix < bw - 1 ? ix + 1 : ix, iy1 = iy < bh - 1 ? iy + 1 : iy;
                const unsigned char* p00 = t.BrushPixels + (size_t(iy) * size_t(bw) + size_t(ix)) * 4;
                const unsigned char* p10 = t.BrushPixels + (size_t(iy) * size_t(bw) + size_t(ix1)) * 4;
                const unsigned char* p01 = t.BrushPixels + (size_t(iy1) * size_t(bw) + size_t(ix)) * 4;
                const unsigned char* p11 = t.BrushPixels + (size_t(iy1) * size_t(bw) + size_t(ix1)) * 4;
                for (int k = 0; k < 3; ++k) texel.Target[k] = int(Bilinear(p00[k], p10[k], p01[k], p11[k], fx, fy)) & 255;
                texel.BrushAlpha = int(Bilinear(p00[3], p10[3], p01[3], p11[3], fx, fy)) & 255;
                texel.HasBrush = true;
            } else if constexpr (Op::NeedsColor) {
                for (int k = 0; k < 3; ++k) {
                    const float c = colorsConstant ? C[0][k] : w0 * C[0][k] + w1 * C[1][k] + w2 * C[2][k];
                    texel.Target[k] = int(std::clamp(255.0f * c, -1e9f, 1e9f)) & 255;
                }
            }
            if (op.Apply(texel)) counted = true;
        });
    }
    return counted;
}
