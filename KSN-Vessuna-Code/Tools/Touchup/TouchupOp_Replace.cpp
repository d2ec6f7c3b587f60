// Replace and Clone, and the paint-brush base's two rasterisers, which paint
// by the same rule: the texel moves toward the paint colour or the brush
// image's colour by the alpha, shaped by the layer's mask.
#include "KSN_TouchupBrush.h"
#include "Touchup_Internal.h"

bool TKSN_TouchupBrush::RasterizeTriangle_Normal(KSN_TOUCHUP_RASTER_PARAMS)
{
    return TouchupScanTriangle(KSN_TOUCHUP_RASTER_TRIANGLE, touchup_ops::ReplaceOp{});
}

// The clone effect lies wholly in what the pipeline passes (the viewport's
// rendering as brush image, coordinates shifted by the clone offset).
bool TKSN_TouchupBrush::RasterizeTriangle_Clone(KSN_TOUCHUP_RASTER_PARAMS)
{
    return RasterizeTriangle_Normal(KSN_TOUCHUP_RASTER_ARGS);
}

bool TKSN_PaintBrush::RasterizeTriangle(KSN_TOUCHUP_RASTER_PARAMS)
{
    if (!brushPixels) return RasterizeTriangle_NoMap(KSN_TOUCHUP_RASTER_ARGS);
    return TouchupScanTriangle(KSN_TOUCHUP_RASTER_TRIANGLE, touchup_ops::ReplaceOp{});
}

bool TKSN_PaintBrush::RasterizeTriangle_NoMap(KSN_TOUCHUP_RASTER_PARAMS)
{
    TTouchupTriangle triangle = KSN_TOUCHUP_RASTER_TRIANGLE;
    triangle.BrushPixels = nullptr;
    return TouchupScanTriangle(triangle, touchup_ops::ReplaceOp{});
}
