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
    // A texel whose centre lies on one of the triangle's edges (within the
    // inside test's own tolerance) is also covered by the neighbour across
    // that edge, so it tells nothing of overlap; on small UV polygons such
    // texels alone are far more than the 5% share, and a mapping whose
    // charts only touch was reported as overlapping. Only texels inside by
    // more than that tolerance count as overlapping.
    constexpr double kEdge = 1e-4;
    int covered = 0, overlapping = 0;
    for (int y = s.Y0; y <= s.Y1; ++y)
        TouchupWalkRow(s, y, [&](int x, double b0, double b1, bool, float) {
            uint8_t& counter = buffer[(size_t(y) * size_t(width) + size_t(x)) * size_t(step)];
            const int old = counter;
            counter = uint8_t(old + 1);
            ++covered;
            const bool interior = b0 > kEdge && b1 > kEdge && 1.0 - b0 - b1 > kEdge;
            if (interior && old >= 2 && old <= 254) ++overlapping;
        });
    if (covered > 0) overlaps = float(overlapping) / float(covered) > 0.05f;
}
