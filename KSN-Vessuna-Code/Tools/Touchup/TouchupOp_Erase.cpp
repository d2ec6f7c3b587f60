// Erase: lowers the layer's mask under the stroke; a layer without a mask is
// painted with the corner colour (the eraser's secondary colour) instead.
#include "KSN_TouchupBrush.h"
#include "Touchup_Internal.h"

bool TKSN_TouchupBrush::RasterizeTriangle_Erase(KSN_TOUCHUP_RASTER_PARAMS)
{
    // The unmasked path ignores the brush image, but a malformed one is still
    // a bad call: the same false answer as every other member gives.
    if (brushPixels && (brushWidth <= 0 || brushHeight <= 0 || brushBytesPerPixel != 4)) return false;
    if (!AlphaMaskPixels)
        return TKSN_PaintBrush::RasterizeTriangle(viewport, mapSource, polygonIndex, mapP0, mapP1, mapP2, brushP0,
                                                  brushP1, brushP2, color0, color1, color2, mapWidth, mapStride,
                                                  mapHeight, mapPixels, sourcePixels, sourceMask, mapBytesPerPixel,
                                                  coverage, nullptr, 0, 0, 0, overlayP0, overlayP1, overlayP2,
                                                  overlayPixels, overlayWidth, overlayHeight, extendOverEdges,
                                                  overdrawPixels);
    return TouchupScanTriangle(KSN_TOUCHUP_RASTER_TRIANGLE, touchup_ops::EraseOp{});
}
