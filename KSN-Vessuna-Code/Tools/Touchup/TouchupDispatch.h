// The touch-up brush's rasteriser dispatch as a map pass uses it: the
// blend-type member that TKSN_TouchupBrush::RasterizeTriangle runs,
// resolved once, so that a band calls it without the virtual call and the
// blend-type question for every triangle (see TouchupDispatch.cpp).
#pragma once

#include "TouchupRaster.h"

class TKSN_TouchupBrush;

using TKSN_TouchupRasterMember = bool (TKSN_TouchupBrush::*)(KSN_TOUCHUP_RASTER_PARAMS);

// False when brush.RasterizeTriangle may not be the dispatch's own (the
// brush's class is not one known to keep it): the caller makes the virtual
// call. Otherwise member is what the dispatch runs for the brush's current
// blend type, null for a type that paints nothing (the dispatch's false).
// The blend type holds for a whole map pass (set before it starts).
bool KSN_TouchupResolveRasterMember(TKSN_TouchupBrush& brush, TKSN_TouchupRasterMember& member);
