// The smoothing operations: Blur and Smudge carry a screen-space image that
// the stroke prepared (the blurred rendering, the smudge image) back into
// the texture; Pixel Blur and Despeckle average the source copy over the
// texel's 3 x 3 window, counting only texels the UV layout covers.
#include "KSN_TouchupBrush.h"
#include "TouchupFilterLanes.h"
#include "Touchup_Internal.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

using namespace touchup_ops;
using namespace touchup_filter_lanes;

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

V8s TargetOf(const TTouchupTexel& t)
{
    return V8s{short(t.Target[0]), short(t.Target[1]), short(t.Target[2]), 0, 0, 0, 0, 0};
}

struct BlurOp {
    static constexpr bool UsesBrushImage = true, NeedsColor = false, UsesMask = true;
    bool Apply(TTouchupTexel& t) const
    {
        const int k = BlurAlphaScalingMap[unsigned(t.BrushAlpha * t.Weight) / 255u];
        // A weight of 0 writes nothing, as for every operation.
        if (k == 0) return false;
        Blend3(t.Pixel, Channels(t.Source), TargetOf(t), k);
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
        Blend3(t.Pixel, Channels(t.Source), TargetOf(t), k);
        return true;
    }
};

// 1 / n for the window counts n = 1..9 as a 32-bit fraction rounded up:
// (sum x WindowReciprocal[n]) >> 32 is sum / n truncated for every window sum
// (at most 9 x 255), checked below for all of them. Three divisions a texel
// cost more than the rest of the kernel.
constexpr std::array<uint64_t, 10> MakeWindowReciprocals()
{
    std::array<uint64_t, 10> r{};
    for (uint64_t n = 1; n < 10; ++n) r[n] = ((uint64_t(1) << 32) + n - 1) / n;
    return r;
}
constexpr std::array<uint64_t, 10> WindowReciprocal = MakeWindowReciprocals();

constexpr bool WindowReciprocalsExact()
{
    for (uint64_t n = 1; n < 10; ++n)
        for (uint64_t sum = 0; sum <= 9 * 255; ++sum)
            if (((sum * WindowReciprocal[n]) >> 32) != sum / n) return false;
    return true;
}
static_assert(WindowReciprocalsExact());

// Despeckle's q = (255 - dev)^2 / 255 for each deviation.
constexpr std::array<unsigned char, 256> MakeDespeckleQ()
{
    std::array<unsigned char, 256> q{};
    for (int dev = 0; dev < 256; ++dev) q[size_t(dev)] = static_cast<unsigned char>((255 - dev) * (255 - dev) / 255);
    return q;
}
constexpr std::array<unsigned char, 256> DespeckleQ = MakeDespeckleQ();

// The covered texels of a texel's 3 x 3 window in the source copy, cut to
// the map. The rows above and below belong to other bands, but neither the
// copy nor the overdraw map is written while a pass runs, so no lock.
//
// A column of the window (three rows) is kept packed in one 64-bit word:
// red, green, blue and the count of covered texels in 16-bit lanes (at most
// 9 x 255 each), so a window is the sum of three words. The scan walks a row
// left to right, so the next texel's window needs one new column; a column
// beyond the map, or a row beyond it, adds nothing, which cuts the window to
// the map as the rule does. Integer sums: the order of the additions cannot
// change them.
struct TWindow {
    const unsigned char* Source = nullptr;
    const unsigned char* Overdraw = nullptr;   // null: every texel counts as covered
    int Width = 0, Height = 0, Stride = 0, Bpp = 3;

    static constexpr uint64_t kOne = uint64_t(1) << 48;   // one counted texel
    mutable uint64_t Columns[3] = {0, 0, 0};              // columns x - 1, x, x + 1
    mutable int CachedX = -2, CachedY = -2;
    mutable const unsigned char* RowSource[3] = {};     // rows y - 1, y, y + 1; null beyond the map
    mutable const unsigned char* RowOverdraw[3] = {};

    static uint64_t Pack(const unsigned char* p)
    {
        return uint64_t(p[0]) | uint64_t(p[1]) << 16 | uint64_t(p[2]) << 32 | kOne;
    }
    bool Covered(int row, int x) const { return !Overdraw || RowOverdraw[row][x] == 255; }

    uint64_t Column(int x) const
    {
        if (x < 0 || x >= Width) return 0;
        uint64_t column = 0;
        const size_t at = size_t(x) * size_t(Bpp);
        for (int row = 0; row < 3; ++row)
            if (RowSource[row] && Covered(row, x)) column += Pack(RowSource[row] + at);
        return column;
    }

    void SetRows(int y) const
    {
        for (int row = 0; row < 3; ++row) {
            const int yy = y - 1 + row;
            const bool inside = yy >= 0 && yy < Height;
            const size_t i = inside ? size_t(yy) * size_t(Stride) : 0;
            RowSource[row] = inside ? Source + i * size_t(Bpp) : nullptr;
            RowOverdraw[row] = inside && Overdraw ? Overdraw + i : nullptr;
        }
    }

    // The packed sums of the window around (x, y), the texel itself included.
    uint64_t Sum(int x, int y) const
    {
        if (y != CachedY) {
            SetRows(y);
            CachedY = y, CachedX = -2;
        }
        if (x == CachedX + 1) {
            Columns[0] = Columns[1], Columns[1] = Columns[2];
            Columns[2] = Column(x + 1);
        } else if (x != CachedX) {
            Columns[0] = Column(x - 1), Columns[1] = Column(x), Columns[2] = Column(x + 1);
        }
        CachedX = x;
        return Columns[0] + Columns[1] + Columns[2];
    }
    // The texel's own share of its window (0 when it is not covered).
    uint64_t Centre(int x) const
    {
        return Covered(1, x) ? Pack(RowSource[1] + size_t(x) * size_t(Bpp)) : 0;
    }

    static int Count(uint64_t packed) { return int(packed >> 48); }
    // The mean of channel c over n = Count(packed) >= 1 texels, truncated.
    static int Mean(uint64_t packed, int c, uint64_t reciprocal)
    {
        return int((((packed >> (16 * c)) & 0xFFFF) * reciprocal) >> 32);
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
        const uint64_t sum = Window.Sum(t.X, t.Y);
        const int n = TWindow::Count(sum);
        // No covered texel to average: the texel keeps its value.
        if (n == 0) return true;
        const uint64_t reciprocal = WindowReciprocal[size_t(n)];
        const V8s mean{short(TWindow::Mean(sum, 0, reciprocal)), short(TWindow::Mean(sum, 1, reciprocal)),
                       short(TWindow::Mean(sum, 2, reciprocal)), 0, 0, 0, 0, 0};
        Blend3(t.Pixel, Channels(t.Source), mean, t.Weight);
        return true;
    }
};

struct DespeckleOp {
    static constexpr bool UsesBrushImage = false, NeedsColor = false, UsesMask = false;
    TWindow Window;
    bool Apply(TTouchupTexel& t) const
    {
        // Sum first: it moves the window's rows to the texel's.
        uint64_t sum = Window.Sum(t.X, t.Y);
        sum -= Window.Centre(t.X);
        const int n = TWindow::Count(sum);
        if (n == 0) return true;
        const uint64_t reciprocal = WindowReciprocal[size_t(n)];
        int avg[3], dev = 0;
        for (int c = 0; c < 3; ++c) {
            avg[c] = TWindow::Mean(sum, c, reciprocal);
            dev = std::max(dev, std::abs(avg[c] - t.Source[c]));
        }
        const int k = int(unsigned(255 - DespeckleQ[size_t(dev)]) * unsigned(t.Weight) / 255u);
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
