// The UV overlap test (see TouchupOverlap.h).
#include "TouchupOverlap.h"

#include "TouchupScan.h"

void RasterizeTriangle_TestingForOverlap(bool& overlaps, const float* p0, const float* p1, const float* p2, int width,
                                         int height, uint8_t* buffer, int step)
{
    overlaps = false;
    if (!buffer || width <= 0 || height <= 0 || step <= 0) return;
    TTouchupScanSetup s;
    if (!s.Init(p0, p1, p2, width, height, false)) return;
    int covered = 0, overlapping = 0;
    for (int y = s.Y0; y <= s.Y1; ++y)
        TouchupWalkRow(s, y, [&](int x, double, double, bool, float) {
            uint8_t& counter = buffer[(size_t(y) * size_t(width) + size_t(x)) * size_t(step)];
            const int old = counter;
            counter = uint8_t(old + 1);
            ++covered;
            if (old >= 2 && old <= 254) ++overlapping;
        });
    if (covered > 0) overlaps = float(overlapping) / float(covered) > 0.05f;
}
