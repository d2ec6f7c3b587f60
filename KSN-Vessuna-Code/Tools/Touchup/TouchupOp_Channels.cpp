// The per-channel adjusting operations: multiply, lighten and darken, RGB up
// and down, dodge and burn, contrast up and down. Each blends the source copy
// toward its own target by the paint weight alone (no mask rule, the mask is
// left alone); a brush image, when passed, gives the colour or the grey.
#include "KSN_TouchupBrush.h"
#include "Touchup_Internal.h"

#include <algorithm>

using namespace touchup_ops;

namespace {

// The brush strength as a byte: x 255, truncated, 0..255.
int StrengthByte(float strength)
{
    const float s = strength * 255.0f;
    return s > 255.0f ? 255 : s < 0.0f ? 0 : int(s);
}

} // namespace

bool TKSN_TouchupBrush::RasterizeTriangle_Multiply(KSN_TOUCHUP_RASTER_PARAMS)
{
    return TouchupScanTriangle(KSN_TOUCHUP_RASTER_TRIANGLE, AdjustOp<MultiplyRule>{});
}

bool TKSN_TouchupBrush::RasterizeTriangle_Lighten(KSN_TOUCHUP_RASTER_PARAMS)
{
    return TouchupScanTriangle(KSN_TOUCHUP_RASTER_TRIANGLE, AdjustOp<LightRule<1>>{});
}

bool TKSN_TouchupBrush::RasterizeTriangle_Darken(KSN_TOUCHUP_RASTER_PARAMS)
{
    return TouchupScanTriangle(KSN_TOUCHUP_RASTER_TRIANGLE, AdjustOp<LightRule<-1>>{});
}

bool TKSN_TouchupBrush::RasterizeTriangle_RgbUp(KSN_TOUCHUP_RASTER_PARAMS)
{
    return TouchupScanTriangle(KSN_TOUCHUP_RASTER_TRIANGLE, AdjustOp<RgbRule<1>>{});
}

bool TKSN_TouchupBrush::RasterizeTriangle_RgbDown(KSN_TOUCHUP_RASTER_PARAMS)
{
    return TouchupScanTriangle(KSN_TOUCHUP_RASTER_TRIANGLE, AdjustOp<RgbRule<-1>>{});
}

bool TKSN_TouchupBrush::RasterizeTriangle_Dodge(KSN_TOUCHUP_RASTER_PARAMS)
{
    return TouchupScanTriangle(KSN_TOUCHUP_RASTER_TRIANGLE, AdjustOp<DodgeRule>{});
}

bool TKSN_TouchupBrush::RasterizeTriangle_Burn(KSN_TOUCHUP_RASTER_PARAMS)
{
    return TouchupScanTriangle(KSN_TOUCHUP_RASTER_TRIANGLE, AdjustOp<BurnRule>{});
}

bool TKSN_TouchupBrush::RasterizeTriangle_ContrastUp(KSN_TOUCHUP_RASTER_PARAMS)
{
    return TouchupScanTriangle(KSN_TOUCHUP_RASTER_TRIANGLE,
                               AdjustOp<ContrastRule<1>>{ContrastRule<1>{StrengthByte(GetStrength())}});
}

bool TKSN_TouchupBrush::RasterizeTriangle_ContrastDown(KSN_TOUCHUP_RASTER_PARAMS)
{
    return TouchupScanTriangle(KSN_TOUCHUP_RASTER_TRIANGLE,
                               AdjustOp<ContrastRule<-1>>{ContrastRule<-1>{StrengthByte(GetStrength())}});
}
