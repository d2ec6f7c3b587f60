// The scan's argument check and the state it shares with the map pass (see
// TouchupScan.h and TouchupRaster.h).
#include "TouchupScan.h"

#include "KSN_Project.h"

// Holds the state the scan templates consult, namely the live mask pointer, each thread's band and
// the AVX2 switch, and checks a triangle's arguments before scanning. That check reads the mask
// pointer and the calling thread's band, so both must be set first.
unsigned char* AlphaMaskPixels = nullptr;

TKSN_TouchupBand& KSN_TouchupBand()
{
    // The band lives as long as its thread, so Active must be cleared after a pass or later direct
    // calls stay clipped to old rows.
    thread_local TKSN_TouchupBand band;
    return band;
}

bool KSN_TouchupAntiAlias() { return Project ? Project->AntiAliasPaint : true; }

#if defined(__SSE2__)
std::atomic<bool> KSN_TouchupAllowAvx2{true};

bool KSN_TouchupRunsUseAvx2()
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    // The processor is asked once, but the switch is read at each call, so it can be flipped at
    // run time.
    return hasAvx2 && KSN_TouchupAllowAvx2.load(std::memory_order_relaxed);
#else
    return false;
#endif
}
#endif

namespace {

bool Finite(const float* p, int n)
{
    if (!p) return false;
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(p[i])) return false;
    return true;
}

} // namespace

bool KSN_TouchupArgumentsValid(const TTouchupTriangle& t)
{
    if (t.MapWidth <= 0 || t.MapHeight <= 0 || t.MapStride < t.MapWidth || t.MapBytesPerPixel < 3) return false;
    if (!t.MapPixels || !t.SourcePixels) return false;
    if (AlphaMaskPixels && !t.SourceMask) return false;
    if (t.BrushPixels && (t.BrushWidth <= 0 || t.BrushHeight <= 0 || t.BrushBytesPerPixel != 4)) return false;
    if (!t.OverlayPixels || t.OverlayWidth <= 0 || t.OverlayHeight <= 0) return false;
    // Inside a band the pass has checked its buffer once for the whole map.
    if (!KSN_TouchupBand().Active && t.Coverage &&
        int64_t(t.Coverage->width) * int64_t(t.Coverage->height) < int64_t(t.MapStride) * int64_t(t.MapHeight))
        return false;
    for (int k = 0; k < 3; ++k) {
        if (!Finite(t.MapP[k], 3) || !Finite(t.Color[k], 4) || !Finite(t.OverlayP[k], 2)) return false;
        // Brush corners may be null or not finite when no brush image is passed.
        if (t.BrushPixels && !Finite(t.BrushP[k], 2)) return false;
    }
    return true;
}
