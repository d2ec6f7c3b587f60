// The smoothing operations: Blur and Smudge carry a screen-space image that
// the stroke prepared (the blurred rendering, the smudge image) back into
// the texture; Pixel Blur and Despeckle average the source copy over the
// texel's 3 x 3 window, counting only texels the UV layout covers.
#include "KSN_TouchupBrush.h"
#include "Touchup_Internal.h"

#include <algorithm>
#include <array>
#include <cstdlib>

using namespace touchup_ops;

namespace {

// floor(sqrt(255 i)): weak Blur weights blend further than linearly. Built at
// compile time, so it is complete before any paint thread can read it.
constexpr std::array<unsigned char, 256> MakeBlurAlphaScaling()
{
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        while ((r + 1) * (r + 1) <= 255 * i) ++r;
        t[size_t(i)] = static_cast<unsigned char>(r);
    }
    return t;
}

struct BlurOp {
    static constexpr bool UsesBrushImage = true, NeedsColor = false, UsesMask = true;
    bool Apply(TTouchupTexel& t) const
    {
        const int k = BlurAlphaScalingMap[size_t(TouchupD255(t.BrushAlpha * t.Weight))];
        // A weight of 0 writes nothing, as for every operation.
        if (k == 0) return false;
        for (int c = 0; c < 3; ++c) t.Pixel[c] = TouchupBlend(t.Source[c], t.Target[c], k);
        if (t.Mask) *t.Mask = TouchupBlend(t.MaskCopy, t.BrushAlpha, k);
        return true;
    }
};

struct SmudgeOp {
    static constexpr bool UsesBrushImage = true, NeedsColor = false, UsesMask = true;
    bool Apply(TTouchupTexel& t) const
    {
        int k = t.Weight;
        if (t.Mask) {
            const int m = t.MaskCopy;
            k = AdjustAlphaConsiderMask_Table[m * 256 + TouchupD255(t.BrushAlpha * t.Weight)];
            *t.Mask = TouchupBlend(m, t.BrushAlpha, t.Weight);
        }
        for (int c = 0; c < 3; ++c) t.Pixel[c] = TouchupBlend(t.Source[c], t.Target[c], k);
        return true;
    }
};

// The covered texels of a texel's 3 x 3 window in the source copy, cut to
// the map. The rows above and below belong to other bands, but neither the
// copy nor the overdraw map is written while a pass runs, so no lock.
struct TWindow {
    const unsigned char* Source = nullptr;
    const unsigned char* Overdraw = nullptr;   // null: every texel counts as covered
    int Width = 0, Height = 0, Stride = 0, Bpp = 3;

    // Column sums (red, green, blue, count) of the window last asked for,
    // columns x - 1, x and x + 1: the scan walks a row left to right, so the
    // next texel's window needs one new column. Integer sums, so the result
    // is the same whatever order the texels are added in.
    struct TColumn {
        int Sum[3] = {0, 0, 0};
        int Count = 0;
    };
    mutable TColumn Columns[3];
    mutable int CachedX = -2, CachedY = -2;

    TColumn Column(int x, int y) const
    {
        TColumn column;
        for (int yy = y - 1; yy <= y + 1; ++yy) {
            const size_t i = size_t(yy) * size_t(Stride) + size_t(x);
            if (Overdraw && Overdraw[i] != 255) continue;
            const unsigned char* p = Source + i * size_t(Bpp);
            for (int c = 0; c < 3; ++c) column.Sum[c] += p[c];
            ++column.Count;
        }
        return column;
    }

    // Sums of red, green and blue and the count; the centre only when asked.
    int Sum(int x, int y, bool centre, int* sum) const
    {
        if (x >= 1 && x < Width - 1 && y >= 1 && y < Height - 1) {
            if (y == CachedY && x == CachedX + 1) {
                Columns[0] = Columns[1], Columns[1] = Columns[2];
                Columns[2] = Column(x + 1, y);
            } else if (y != CachedY || x != CachedX) {
                Columns[0] = Column(x - 1, y), Columns[1] = Column(x, y), Columns[2] = Column(x + 1, y);
            }
            CachedX = x, CachedY = y;
            int n = Columns[0].Count + Columns[1].Count + Columns[2].Count;
            for (int c = 0; c < 3; ++c) sum[c] = Columns[0].Sum[c] + Columns[1].Sum[c] + Columns[2].Sum[c];
            const size_t i = size_t(y) * size_t(Stride) + size_t(x);
            if (!centre && !(Overdraw && Overdraw[i] != 255)) {
                const unsigned char* p = Source + i * size_t(Bpp);
                for (int c = 0; c < 3; ++c) sum[c] -= p[c];
                --n;
            }
            return n;
        }
        int n = 0;
        sum[0] = sum[1] = sum[2] = 0;
        for (int yy = std::max(0, y - 1); yy <= std::min(Height - 1, y + 1); ++yy)
            for (int xx = std::max(0, x - 1); xx <= std::min(Width - 1, x + 1); ++xx) {
                if (!centre && xx == x && yy == y) continue;
                const size_t i = size_t(yy) * size_t(Stride) + size_t(xx);
                if (Overdraw && Overdraw[i] != 255) continue;
                const unsigned char* p = Source + i * size_t(Bpp);
                for (int c = 0; c < 3; ++c) sum[c] += p[c];
                ++n;
            }
        return n;
    }
};

TWindow WindowOf(const TTouchupTriangle& t)
{
    TWindow w;
    w.Source = t.SourcePixels, w.Overdraw = t.OverdrawPixels;
    w.Width = t.MapWidth, w.Height = t.MapHeight, w.Stride = t.MapStride, w.Bpp = t.MapBytesPerPixel;
    return w;
}

struct PixelBlurOp {
    static constexpr bool UsesBrushImage = false, NeedsColor = false, UsesMask = false;
    TWindow Window;
    bool Apply(TTouchupTexel& t) const
    {
        int sum[3];
        const int n = Window.Sum(t.X, t.Y, true, sum);
        // No covered texel to average: the texel keeps its value.
        if (n == 0) return true;
        for (int c = 0; c < 3; ++c) t.Pixel[c] = TouchupBlend(t.Source[c], sum[c] / n, t.Weight);
        return true;
    }
};

struct DespeckleOp {
    static constexpr bool UsesBrushImage = false, NeedsColor = false, UsesMask = false;
    TWindow Window;
    bool Apply(TTouchupTexel& t) const
    {
        int sum[3];
        const int n = Window.Sum(t.X, t.Y, false, sum);
        if (n == 0) return true;
        int avg[3], dev = 0;
        for (int c = 0; c < 3; ++c) {
            avg[c] = sum[c] / n;
            dev = std::max(dev, std::abs(avg[c] - t.Source[c]));
        }
        const int q = TouchupD255((255 - dev) * (255 - dev));
        const int k = TouchupD255((255 - q) * t.Weight);
        if (k == 0) return false;
        for (int c = 0; c < 3; ++c) t.Pixel[c] = TouchupBlend(t.Source[c], avg[c], k);
        return true;
    }
};

} // namespace

const std::array<unsigned char, 256> BlurAlphaScalingMap = MakeBlurAlphaScaling();

bool TKSN_TouchupBrush::RasterizeTriangle_Blur(KSN_TOUCHUP_RASTER_PARAMS)
{
    if (!brushPixels) return false;
    return TouchupScanTriangle(KSN_TOUCHUP_RASTER_TRIANGLE, BlurOp{});
}

bool TKSN_TouchupBrush::RasterizeTriangle_Smudge(KSN_TOUCHUP_RASTER_PARAMS)
{
    if (!brushPixels) return false;
    return TouchupScanTriangle(KSN_TOUCHUP_RASTER_TRIANGLE, SmudgeOp{});
}

bool TKSN_TouchupBrush::RasterizeTriangle_PixelBlur(KSN_TOUCHUP_RASTER_PARAMS)
{
    const TTouchupTriangle t = KSN_TOUCHUP_RASTER_TRIANGLE;
    return TouchupScanTriangle(t, PixelBlurOp{WindowOf(t)});
}

bool TKSN_TouchupBrush::RasterizeTriangle_Despeckle(KSN_TOUCHUP_RASTER_PARAMS)
{
    const TTouchupTriangle t = KSN_TOUCHUP_RASTER_TRIANGLE;
    return TouchupScanTriangle(t, DespeckleOp{WindowOf(t)});
}
