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

// The first column whose texels may not read 4 bytes (see Channels).
int LastColumnOf(const TTouchupTriangle& t) { return t.MapBytesPerPixel >= 4 ? t.MapWidth : t.MapWidth - 1; }

#if defined(__SSE2__)
// Blur and smudge over a run whose brush-image samples came with it: each
// texel's blend weight k (Weight(i, a), a the sample's alpha) from its
// rule, then the pixels moved toward the samples by k where Written(i, k),
// and the live mask (with a mask) toward a by MaskBy(i, k) where that is
// not 0, all as byte planes; the answer is whether some texel counted.
template <int Bpp, class Weight, class Written, class MaskBy>
__attribute__((always_inline)) inline bool BrushImageRun(const TTouchupRun& r, size_t stride, Weight&& weight,
                                                        Written&& written, MaskBy&& maskBy)
{
    using namespace touchup_lanes;
    PrefetchRun<Bpp>(r, stride);
    using P = TRunPlanes<Bpp>;
    constexpr int kSlots = TTouchupRun::kMaxCount + 16;
    alignas(16) unsigned char k[kSlots] = {}, write[kSlots] = {}, alpha[kSlots] = {}, maskAlpha[kSlots] = {};
    alignas(16) unsigned char target[P::kBytes];
    // (The bound lets the compiler size the loop's stores.)
    const int count = std::clamp(r.Count, 0, TTouchupRun::kMaxCount);
    bool any = false;
    for (int i = 0; i < count; ++i) {
        const uint32_t sample = r.Samples[i];
        const int a = int(sample >> 24);
        const int ki = weight(i, a);
        const bool w = written(i, ki);
        k[i] = static_cast<unsigned char>(ki), write[i] = w ? 1 : 0, alpha[i] = static_cast<unsigned char>(a);
        maskAlpha[i] = static_cast<unsigned char>(maskBy(i, ki));
        any = any || w;
    }
    if (!any) return false;
    // The samples are the target plane of a 4-byte map (their alpha falls on
    // the fourth byte, which is not written); for 3 bytes a texel they are
    // packed sixteen bytes a store, so that the blend's loads find whole
    // stores to forward.
    const unsigned char* colour = target;
    if constexpr (Bpp == 4) {
        colour = reinterpret_cast<const unsigned char*>(r.Samples);
    } else {
        using V16u = unsigned char __attribute__((vector_size(16)));
        for (int g = 0; g < count; g += 16) {
            // Nothing past the run is read: a last short group goes through a copy.
            alignas(16) uint32_t words[16] = {};
            const uint32_t* from = r.Samples + g;
            if (count - g < 16) {
                for (int i = 0; i < count - g; ++i) words[i] = from[i];
                from = words;
            }
            V16u w[4];
            __builtin_memcpy(w, from, sizeof(w));
            const V16u b0 = __builtin_shufflevector(w[0], w[1], 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20);
            const V16u b1 = __builtin_shufflevector(w[1], w[2], 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25);
            const V16u b2 = __builtin_shufflevector(w[2], w[3], 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28, 29, 30);
            __builtin_memcpy(target + 3 * g, &b0, 16), __builtin_memcpy(target + 3 * g + 16, &b1, 16);
            __builtin_memcpy(target + 3 * g + 32, &b2, 16);
        }
    }
    P planes;
    planes.Fill(k, write, r.Count);
    // The fourth byte is not written (its write plane byte is 0).
    ForByteBlocks(r.Pixels, r.Source, r.Count * Bpp, [&](int j, __m128i src, __m128i live) {
        const __m128i blended = BlendBytes(src, LoadBytes(colour + j), LoadBytes(planes.Alpha + j));
        return SelectBytes(LoadBytes(planes.Write + j), blended, live);
    }, r.Wide);
    if (r.Mask)
        ForByteBlocks(r.Mask, r.MaskCopy, r.Count, [&](int j, __m128i m, __m128i live) {
            const __m128i by = LoadBytes(maskAlpha + j);
            const __m128i unwritten = _mm_cmpeq_epi8(by, _mm_setzero_si128());
            return SelectBytes(unwritten, live, BlendBytes(m, LoadBytes(alpha + j), by));
        }, r.Wide);
    return true;
}
#endif

struct BlurOp {
    static constexpr bool UsesBrushImage = true, NeedsColor = false, UsesMask = true;
    int LastColumn = 0;
    size_t Stride = 0;   // the map's texels a row
    __attribute__((always_inline)) bool Apply(TTouchupTexel& t) const
    {
        const int k = BlurAlphaScalingMap[unsigned(t.BrushAlpha * t.Weight) / 255u];
        // A weight of 0 writes nothing, as for every operation.
        if (k == 0) return false;
        Blend3(t.Pixel, Channels(t.Source, t.X < LastColumn), TargetOf(t), k);
        if (t.Mask) *t.Mask = TouchupBlend(t.MaskCopy, t.BrushAlpha, k);
        return true;
    }
#if defined(__SSE2__)
    // The brush image's samples come with the run.
    static constexpr bool RunsTakeBrushImage = true;
    __attribute__((always_inline)) bool ApplyRun(const TTouchupRun& r) const { return KSN_TOUCHUP_RUN_BY_BPP(ApplyRunOf, r); }
    template <int Bpp>
    __attribute__((always_inline)) bool ApplyRunOf(const TTouchupRun& r) const
    {
        if (!r.Samples) return TouchupApplyRunByTexel<Bpp>(*this, r);
        // A weight of 0 gives k = 0: nothing written, as for the texel.
        return BrushImageRun<Bpp>(
            r, Stride, [&](int i, int a) { return int(BlurAlphaScalingMap[unsigned(a * r.Weight[i]) / 255u]); },
            [](int, int k) { return k != 0; }, [&](int, int k) { return r.Mask ? k : 0; });
    }
#endif
};

struct SmudgeOp {
    static constexpr bool UsesBrushImage = true, NeedsColor = false, UsesMask = true;
    int LastColumn = 0;
    size_t Stride = 0;   // the map's texels a row
    __attribute__((always_inline)) bool Apply(TTouchupTexel& t) const
    {
        int k = t.Weight;
        if (t.Mask) {
            const int m = t.MaskCopy;
            k = AdjustAlphaConsiderMask_Table[m * 256 + int(unsigned(t.BrushAlpha * t.Weight) / 255u)];
            *t.Mask = TouchupBlend(m, t.BrushAlpha, t.Weight);
        }
        Blend3(t.Pixel, Channels(t.Source, t.X < LastColumn), TargetOf(t), k);
        return true;
    }
#if defined(__SSE2__)
    // The brush image's samples come with the run.
    static constexpr bool RunsTakeBrushImage = true;
    __attribute__((always_inline)) bool ApplyRun(const TTouchupRun& r) const { return KSN_TOUCHUP_RUN_BY_BPP(ApplyRunOf, r); }
    template <int Bpp>
    __attribute__((always_inline)) bool ApplyRunOf(const TTouchupRun& r) const
    {
        if (!r.Samples) return TouchupApplyRunByTexel<Bpp>(*this, r);
        // Every texel of weight > 0 is written (at k = 0 with its source
        // bytes); the mask moves by the weight itself.
        return BrushImageRun<Bpp>(
            r, Stride,
            [&](int i, int a) {
                const int w = r.Weight[i];
                return r.Mask ? int(AdjustAlphaConsiderMask_Table[r.MaskCopy[i] * 256 + int(unsigned(a * w) / 255u)]) : w;
            },
            [&](int i, int) { return r.Weight[i] != 0; }, [&](int i, int) { return r.Mask ? int(r.Weight[i]) : 0; });
    }
#endif
};

// 1 / n for the window counts n = 1..9 as a 15-bit fraction rounded up: the
// high half of (2 sum) x WindowHalfReciprocal[n] is sum / n truncated for
// every window sum (at most 9 x 255), checked below for all of them: one
// vector multiply in place of three integer divisions a texel.
constexpr std::array<uint16_t, 10> MakeWindowHalfReciprocals()
{
    std::array<uint16_t, 10> r{};
    for (unsigned n = 1; n < 10; ++n) r[n] = uint16_t((32768u + n - 1) / n);
    return r;
}
constexpr std::array<uint16_t, 10> WindowHalfReciprocal = MakeWindowHalfReciprocals();

constexpr bool WindowHalfReciprocalsExact()
{
    for (unsigned n = 1; n < 10; ++n)
        for (unsigned sum = 0; sum <= 9 * 255; ++sum)
            if (((2 * sum * WindowHalfReciprocal[n]) >> 16) != sum / n) return false;
    return true;
}
static_assert(WindowHalfReciprocalsExact());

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
// A column of the window (three rows) is kept in the 16-bit lanes of one
// vector: red, green, blue and the count of covered texels (at most 9 x 255
// each), so a window is the sum of three vectors. The scan walks a row
// left to right, so the next texel's window needs one new column; a column
// beyond the map, or a row beyond it, adds nothing, which cuts the window to
// the map as the rule does. Integer sums: the order of the additions cannot
// change them.
struct TWindow {
    const unsigned char* Source = nullptr;
    const unsigned char* Overdraw = nullptr;   // null: every texel counts as covered
    int Width = 0, Height = 0, Stride = 0, Bpp = 3;
    int LastColumn = 0;   // texels left of it may read 4 bytes (see Channels)

    mutable V8u Columns[3] = {};   // columns x - 1, x, x + 1
    mutable V8u Mids[3] = {};      // their texels in row y
    mutable int CachedX = -2, CachedY = -2;
    mutable const unsigned char* RowSource[3] = {};   // rows y - 1, y, y + 1; null beyond the map
    mutable const unsigned char* RowOverdraw[3] = {};
    mutable bool AllRows = false;                     // rows y - 1 .. y + 1 all lie in the map

    // One counted texel: its red, green and blue in lanes 0..2, 1 in lane 3.
    static V8u Pack(const unsigned char* p, bool fourReadable)
    {
        V8u v = V8u(Channels(p, fourReadable));
        v[3] = 1;
        return v;
    }
    bool Covered(int row, int x) const { return !Overdraw || RowOverdraw[row][x] == 255; }

    // Column x of the window's rows; with KeepMid, `mid` gets its texel in
    // row y alone.
    template <bool KeepMid>
    V8u Column(int x, V8u& mid) const
    {
        if constexpr (KeepMid) mid = V8u{};
        if (unsigned(x) >= unsigned(Width)) return V8u{};
        const size_t at = size_t(x) * size_t(Bpp);
        const bool four = x < LastColumn;
        // The common case, three rows of the map: no row to skip.
        if (AllRows) {
            if (!Overdraw) {
                const V8u centre = Pack(RowSource[1] + at, four);
                if constexpr (KeepMid) mid = centre;
                return Pack(RowSource[0] + at, four) + centre + Pack(RowSource[2] + at, four);
            }
            const V8u centre = RowOverdraw[1][x] == 255 ? Pack(RowSource[1] + at, four) : V8u{};
            if constexpr (KeepMid) mid = centre;
            return (RowOverdraw[0][x] == 255 ? Pack(RowSource[0] + at, four) : V8u{}) + centre +
                   (RowOverdraw[2][x] == 255 ? Pack(RowSource[2] + at, four) : V8u{});
        }
        V8u column{};
        for (int row = 0; row < 3; ++row)
            if (RowSource[row] && Covered(row, x)) {
                const V8u texel = Pack(RowSource[row] + at, four);
                column += texel;
                if (KeepMid && row == 1) mid = texel;
            }
        return column;
    }

    void SetRows(int y) const
    {
        AllRows = y >= 1 && y + 1 < Height;
        for (int row = 0; row < 3; ++row) {
            const int yy = y - 1 + row;
            const bool inside = yy >= 0 && yy < Height;
            const size_t i = inside ? size_t(yy) * size_t(Stride) : 0;
            RowSource[row] = inside ? Source + i * size_t(Bpp) : nullptr;
            RowOverdraw[row] = inside && Overdraw ? Overdraw + i : nullptr;
        }
    }

    // The sums of the window around (x, y), the texel itself included (red,
    // green, blue and the count in lanes 0..3); with KeepMid, Centre() then
    // answers the texel's own share.
    template <bool KeepMid>
    V8u Sum(int x, int y) const
    {
        if (y != CachedY) {
            SetRows(y);
            CachedY = y, CachedX = -2;
        }
        if (x == CachedX + 1) {
            Columns[0] = Columns[1], Columns[1] = Columns[2];
            if constexpr (KeepMid) Mids[0] = Mids[1], Mids[1] = Mids[2];
            Columns[2] = Column<KeepMid>(x + 1, Mids[2]);
        } else if (x != CachedX) {
            for (int k = 0; k < 3; ++k) Columns[k] = Column<KeepMid>(x - 1 + k, Mids[k]);
        }
        CachedX = x;
        return Columns[0] + Columns[1] + Columns[2];
    }
    // The own share (0 when it is not covered) of the texel Sum<true> was last asked about.
    V8u Centre() const { return Mids[1]; }

    static int Count(V8u sums) { return sums[3]; }
    // The means of red, green and blue in lanes 0..2 (n = Count(sums) >= 1).
    static V8s Means(V8u sums, int n) { return V8s(MulHigh(sums << 1, V8u{} + WindowHalfReciprocal[size_t(n)])); }
};

TWindow WindowOf(const TTouchupTriangle& t)
{
    TWindow w;
    w.Source = t.SourcePixels, w.Overdraw = t.OverdrawPixels;
    w.Width = t.MapWidth, w.Height = t.MapHeight, w.Stride = t.MapStride, w.Bpp = t.MapBytesPerPixel;
    w.LastColumn = LastColumnOf(t);
    return w;
}

#if defined(__SSE2__)
// The common case of a run, taken as byte planes: every texel's window lies
// in the map and all its texels are covered (9 in every window, 8 around
// the texel), and the run spans at least sixteen bytes, so that the blocks
// of ForByteBlocks read only the window's columns x - 1 .. x + count of
// rows y - 1 .. y + 1. rows[] get those rows at the run's first texel.
bool FullWindows(const TWindow& w, const TTouchupRun& r, const unsigned char* rows[3])
{
    if (r.Y < 1 || r.Y + 1 >= w.Height || r.X < 1 || r.X + r.Count >= w.Width || r.Count * w.Bpp < 16) return false;
    for (int row = 0; row < 3; ++row) {
        const size_t at = size_t(r.Y - 1 + row) * size_t(w.Stride) + size_t(r.X);
        rows[row] = w.Source + at * size_t(w.Bpp);
        if (!w.Overdraw) continue;
        const unsigned char* o = w.Overdraw + at - 1;
        const int n = r.Count + 2;
        int i = 0;
        for (; i + 16 <= n; i += 16)
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(touchup_lanes::LoadBytes(o + i), _mm_set1_epi8(-1))) != 0xffff) return false;
        for (; i < n; ++i)
            if (o[i] != 255) return false;
    }
    return true;
}

// The window sums of the bytes at offset j .. j + 15 of the run (each byte
// summed with the same channel of the texels around it), as two halves of
// eight 16-bit lanes; without the centre when WithCentre is false.
template <int Bpp, bool WithCentre>
__attribute__((always_inline)) inline void WindowSums(const unsigned char* const rows[3], int j, __m128i& lo, __m128i& hi)
{
    using namespace touchup_lanes;
    const __m128i zero = _mm_setzero_si128();
    lo = hi = zero;
    for (int row = 0; row < 3; ++row)
        for (int d = -Bpp; d <= Bpp; d += Bpp) {
            if (!WithCentre && row == 1 && d == 0) continue;
            const __m128i v = LoadBytes(rows[row] + j + d);
            lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
            hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
        }
}

// What the next row's run reads that no run of this row did: the window's
// row after next in the source copy and the overdraw map, and the next
// row's stretch of the map.
template <int Bpp>
__attribute__((always_inline)) inline void PrefetchWindowRunOf(const TWindow& w, const TTouchupRun& r)
{
    const size_t rowBytes = size_t(w.Stride) * Bpp, bytes = size_t(r.Count + 2) * Bpp;
    PrefetchNextRow(r.Source + rowBytes - Bpp, rowBytes, bytes);
    PrefetchNextRow(r.Pixels, rowBytes, size_t(r.Count) * Bpp);
    if (w.Overdraw) {
        const unsigned char* o = w.Overdraw + size_t(r.Y + 1) * size_t(w.Stride) + size_t(r.X);
        PrefetchNextRow(o - 1, size_t(w.Stride), size_t(r.Count + 2));
    }
}

// The means of the sums for a count n as bytes (TWindow::Means in each lane).
inline __m128i WindowMeans(__m128i lo, __m128i hi, int n)
{
    const __m128i reciprocal = _mm_set1_epi16(short(WindowHalfReciprocal[size_t(n)]));
    return _mm_packus_epi16(_mm_mulhi_epu16(_mm_add_epi16(lo, lo), reciprocal), _mm_mulhi_epu16(_mm_add_epi16(hi, hi), reciprocal));
}
#endif

struct PixelBlurOp {
    static constexpr bool UsesBrushImage = false, NeedsColor = false, UsesMask = false;
    TWindow Window;
    __attribute__((always_inline)) bool Apply(TTouchupTexel& t) const
    {
        const V8u sum = Window.Sum<false>(t.X, t.Y);
        const int n = TWindow::Count(sum);
        // No covered texel to average: the texel keeps its value.
        if (n == 0) return true;
        const V8s mean = TWindow::Means(sum, n);
        Blend3(t.Pixel, Channels(t.Source, t.X < Window.LastColumn), mean, t.Weight);
        return true;
    }
#if defined(__SSE2__)
    __attribute__((always_inline)) bool ApplyRun(const TTouchupRun& r) const { return KSN_TOUCHUP_RUN_BY_BPP(ApplyRunOf, r); }
    template <int Bpp>
    __attribute__((always_inline)) void PrefetchWindowRun(const TTouchupRun& r) const { PrefetchWindowRunOf<Bpp>(Window, r); }
    // Full windows: every mean is the sum over 9 texels, the run's bytes
    // blended toward their means as planes; else texel by texel.
    template <int Bpp>
    __attribute__((always_inline)) bool ApplyRunOf(const TTouchupRun& r) const
    {
        PrefetchWindowRun<Bpp>(r);
        const unsigned char* rows[3];
        if (!FullWindows(Window, r, rows)) return TouchupApplyRunByTexel<Bpp>(*this, r);
        using namespace touchup_lanes;
        TRunPlanes<Bpp> planes;
        planes.Fill(r.Weight, r.Weight, r.Count);
        ForByteBlocks(r.Pixels, r.Source, r.Count * Bpp, [&](int j, __m128i src, __m128i live) {
            __m128i lo, hi;
            WindowSums<Bpp, true>(rows, j, lo, hi);
            const __m128i blended = BlendBytes(src, WindowMeans(lo, hi, 9), LoadBytes(planes.Alpha + j));
            return SelectBytes(LoadBytes(planes.Write + j), blended, live);
        }, r.Wide);
        return r.AnyWeight();
    }
#endif
};

struct DespeckleOp {
    static constexpr bool UsesBrushImage = false, NeedsColor = false, UsesMask = false;
    TWindow Window;
    __attribute__((always_inline)) bool Apply(TTouchupTexel& t) const
    {
        // Sum first: it moves the window to the texel.
        V8u sum = Window.Sum<true>(t.X, t.Y);
        sum -= Window.Centre();
        const int n = TWindow::Count(sum);
        if (n == 0) return true;
        const V8s avg = TWindow::Means(sum, n), source = Channels(t.Source, t.X < Window.LastColumn);
        // The largest |avg - s| of the three channels.
        V8s dev = avg - source;
        dev = dev < 0 ? -dev : dev;
        dev = dev > __builtin_shufflevector(dev, dev, 1, 1, 1, 1, 1, 1, 1, 1) ? dev : __builtin_shufflevector(dev, dev, 1, 1, 1, 1, 1, 1, 1, 1);
        const V8s third = __builtin_shufflevector(dev, dev, 2, 2, 2, 2, 2, 2, 2, 2);
        dev = dev > third ? dev : third;
        const int k = int(unsigned(255 - DespeckleQ[size_t(dev[0])]) * unsigned(t.Weight) / 255u);
        if (k == 0) return false;
        Blend3(t.Pixel, source, avg, k);
        return true;
    }
#if defined(__SSE2__)
    __attribute__((always_inline)) bool ApplyRun(const TTouchupRun& r) const { return KSN_TOUCHUP_RUN_BY_BPP(ApplyRunOf, r); }
    template <int Bpp>
    __attribute__((always_inline)) void PrefetchWindowRun(const TTouchupRun& r) const { PrefetchWindowRunOf<Bpp>(Window, r); }
    // Full windows: every mean is over the 8 neighbours; the means and the
    // deviations go as planes, each texel's weight k from its largest
    // deviation, then the blend as planes; else texel by texel.
    template <int Bpp>
    __attribute__((always_inline)) bool ApplyRunOf(const TTouchupRun& r) const
    {
        PrefetchWindowRun<Bpp>(r);
        const unsigned char* rows[3];
        if (!FullWindows(Window, r, rows)) return TouchupApplyRunByTexel<Bpp>(*this, r);
        using namespace touchup_lanes;
        constexpr int kBytes = TTouchupRun::kMaxCount * 4 + 16;
        alignas(16) unsigned char avg[kBytes], dev[kBytes];
        const int bytes = r.Count * Bpp;
        auto means = [&](int j) {
            __m128i lo, hi;
            WindowSums<Bpp, false>(rows, j, lo, hi);
            const __m128i a = WindowMeans(lo, hi, 8), s = LoadBytes(r.Source + j);
            StoreBytes(avg + j, a);
            StoreBytes(dev + j, _mm_or_si128(_mm_subs_epu8(a, s), _mm_subs_epu8(s, a)));
        };
        int j = 0;
        for (; j + 16 <= bytes; j += 16) means(j);
        if (j < bytes) means(bytes - 16);
        alignas(16) unsigned char weight[TTouchupRun::kMaxCount + 16] = {};
        bool any = false;
        for (int i = 0; i < r.Count; ++i) {
            if (!r.Weight[i]) continue;
            const unsigned char* d = dev + i * Bpp;
            const int largest = std::max({d[0], d[1], d[2]});
            const int k = int(unsigned(255 - DespeckleQ[size_t(largest)]) * unsigned(r.Weight[i]) / 255u);
            weight[i] = static_cast<unsigned char>(k);
            any = any || k != 0;
        }
        if (!any) return false;
        TRunPlanes<Bpp> planes;
        planes.Fill(weight, weight, r.Count);
        ForByteBlocks(r.Pixels, r.Source, bytes, [&](int at, __m128i src, __m128i live) {
            const __m128i blended = BlendBytes(src, LoadBytes(avg + at), LoadBytes(planes.Alpha + at));
            return SelectBytes(LoadBytes(planes.Write + at), blended, live);
        });
        return true;
    }
#endif
};

} // namespace

const std::array<unsigned char, 256> BlurAlphaScalingMap = MakeBlurAlphaScaling();

bool TKSN_TouchupBrush::RasterizeTriangle_Blur(KSN_TOUCHUP_RASTER_PARAMS)
{
    if (!brushPixels) return false;
    const TTouchupTriangle t = KSN_TOUCHUP_RASTER_TRIANGLE;
    return TouchupScanTriangle(t, BlurOp{LastColumnOf(t), size_t(std::max(t.MapStride, 0))});
}

bool TKSN_TouchupBrush::RasterizeTriangle_Smudge(KSN_TOUCHUP_RASTER_PARAMS)
{
    if (!brushPixels) return false;
    const TTouchupTriangle t = KSN_TOUCHUP_RASTER_TRIANGLE;
    return TouchupScanTriangle(t, SmudgeOp{LastColumnOf(t), size_t(std::max(t.MapStride, 0))});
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
