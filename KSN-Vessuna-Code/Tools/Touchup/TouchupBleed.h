// The bleed rule on the texture-space scan: texels around a UV island take
// the colour and mask of the nearest texel fully inside it, so that painting
// leaves no seams.
#pragma once

#include "TouchupRaster.h"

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
