// Whole-map bleeding (see KSN_WholeMapBleed.h).
#include "KSN_WholeMapBleed.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "OS.h"

// Runs a brute-force nearest search: for each texel of coverage below 255 it scans the window,
// clamped to the map, keeps the closest donor's colour and mask, and writes them once the scan
// ends. The work per texel grows with the square of the outer radius, and the innermost loop also
// reports progress and polls Esc.
bool BleedRGBMapBasedOnOverdrawBuffer(const unsigned char* coverage, unsigned char* rgb, unsigned char* mask,
                                      int width, int height, float innerRadius, float outerRadius, bool escapable)
{
    if (height <= 0 || width <= 0 || !coverage) return true;
    // An outer radius of 2.5 gives floor(3.0) = 3. At 0 the window holds only the texel itself,
    // which is no donor, so nothing is written.
    const int R = std::max(0, int(std::floor(double(outerRadius) + 0.5)));
    const double inner2 = double(innerRadius) * double(innerRadius);
    int steps = 0;
    for (int n = 0; n < height; ++n)
        for (int j = 0; j < width; ++j) {
            const size_t at = size_t(n) * size_t(width) + size_t(j);
            if (coverage[at] == 255) continue;
            double best = 1e30;
            unsigned char colour[3] = {0, 0, 0};
            unsigned char maskValue = 255;
            const int r0 = std::max(n - R, 0), r1 = std::min(n + R, height - 1);
            const int c0 = std::max(j - R, 0), c1 = std::min(j + R, width - 1);
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c) {
                    if (++steps > 1000) {
                        steps = 0;
                        OS.DoProgress();
                        if (escapable && IsEscHeldRightNow()) return false;
                    }
                    const size_t k = size_t(r) * size_t(width) + size_t(c);
                    if (coverage[k] != 255) continue;
                    const double d2 = double(r - n) * double(r - n) + double(c - j) * double(c - j);
                    if (!(d2 < best)) continue;
                    best = d2;
                    if (rgb) std::copy(rgb + k * 3, rgb + k * 3 + 3, colour);
                    if (mask) maskValue = mask[k];
                }
            // best is still 1e30 when the window held no donor. With an inner radius of 2, a donor
            // 2 texels away fails 4 < 4 and the texel keeps its value.
            if (inner2 < best && best < 1e29) {
                if (rgb) std::copy(colour, colour + 3, rgb + at * 3);
                if (mask) mask[at] = maskValue;
            }
        }
    return true;
}
