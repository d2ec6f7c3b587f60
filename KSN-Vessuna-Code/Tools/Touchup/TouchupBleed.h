// Two more users of the texture-space scan: the bleed rule, which gives the
// texels around a UV island the colour and mask of the nearest texel fully
// inside it so that painting leaves no seams, and the UV overlap test, which
// counts how often texture space is covered.
#pragma once

#include "TouchupRaster.h"

#include <cstdint>

// The bleed brush's settings.
struct TKSN_BleedSettings {
    int InnerRadius = 0;          // texels; found texels at squared distance <= InnerRadius^2 are not taken
    int OuterRadius = 16;         // texels; at most 2 are searched
    bool BleedRGBChannels = true;
    bool BleedAlphaMask = true;
};

// The bleed brush's rasteriser (the contract's arguments; the brush image
// and extendOverEdges are not used, the triangle is always extended). Texels
// whose overdraw value is 255 are never written. True when a texel got a
// non-zero alpha. Reads the live map only at texels of overdraw 255.
bool KSN_BleedRasterizeTriangle(const TKSN_BleedSettings& settings, KSN_TOUCHUP_RASTER_PARAMS);

// Raises the counter byte of every texel whose centre the triangle covers
// (buffer byte (row x width + column) x step, wrapping 255 -> 0); overlaps:
// more than 5% of the covered texels had been covered at least twice before.
// p0..p2: corners in texels (x, y).
void RasterizeTriangle_TestingForOverlap(bool& overlaps, const float* p0, const float* p1, const float* p2, int width,
                                         int height, uint8_t* buffer, int step);
