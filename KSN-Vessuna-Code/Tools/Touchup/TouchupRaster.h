// The rasteriser call contract of the paint system: the one argument list
// that the paint-brush base's rasterisers, the touch-up dispatcher and every
// blend-type member take, written once as a macro pair, and the record the
// texture-space scan reads it through.
//
// Units: map positions in map texels (x = u x width, y = v x height, texel
// centres at +0.5), brush positions in brush-image widths and heights (0..1
// across the image, repeating beyond), overlay positions in overlay pixels,
// colours 0..1 with the corner strength as the fourth component. Per-texel
// byte planes (coverage, masks, overdraw) are indexed row x mapStride +
// column; map pixels and the source copy that index x mapBytesPerPixel.
//
// A map pass hands rows to threads in bands (TouchupApply.cpp): while a
// thread scans its band, TKSN_TouchupBand on that thread names the rows it
// owns and the coverage bytes fetched once for the pass, and every scan on
// that thread writes only those rows. Outside a pass the band is the whole
// map and the scan fetches the coverage bytes itself.
#pragma once

#include <cstdint>

class TKSN_Viewport;
class TKSN_DepthBuffer;
class TQORMaterialMapSource;
struct TTouchupRunLog;

#define KSN_TOUCHUP_RASTER_PARAMS                                                                                   \
    TKSN_Viewport *viewport, TQORMaterialMapSource *mapSource, int polygonIndex, const float *mapP0,               \
        const float *mapP1, const float *mapP2, const float *brushP0, const float *brushP1, const float *brushP2,  \
        const float *color0, const float *color1, const float *color2, int mapWidth, int mapStride, int mapHeight, \
        unsigned char *mapPixels, const unsigned char *sourcePixels, const unsigned char *sourceMask,              \
        int mapBytesPerPixel, TKSN_DepthBuffer *coverage, const unsigned char *brushPixels, int brushWidth,       \
        int brushHeight, int brushBytesPerPixel, const float *overlayP0, const float *overlayP1,                   \
        const float *overlayP2, const unsigned char *overlayPixels, int overlayWidth, int overlayHeight,            \
        bool extendOverEdges, const unsigned char *overdrawPixels

#define KSN_TOUCHUP_RASTER_ARGS                                                                                  \
    viewport, mapSource, polygonIndex, mapP0, mapP1, mapP2, brushP0, brushP1, brushP2, color0, color1, color2,  \
        mapWidth, mapStride, mapHeight, mapPixels, sourcePixels, sourceMask, mapBytesPerPixel, coverage,         \
        brushPixels, brushWidth, brushHeight, brushBytesPerPixel, overlayP0, overlayP1, overlayP2, overlayPixels, \
        overlayWidth, overlayHeight, extendOverEdges, overdrawPixels

// The contract's arguments as one record (inside a member: KSN_TOUCHUP_RASTER_TRIANGLE).
struct TTouchupTriangle {
    TKSN_Viewport* Viewport;
    TQORMaterialMapSource* MapSource;
    int PolygonIndex;
    const float* MapP[3];
    const float* BrushP[3];
    const float* Color[3];
    int MapWidth, MapStride, MapHeight;
    unsigned char* MapPixels;
    const unsigned char* SourcePixels;
    const unsigned char* SourceMask;
    int MapBytesPerPixel;
    TKSN_DepthBuffer* Coverage;
    const unsigned char* BrushPixels;
    int BrushWidth, BrushHeight, BrushBytesPerPixel;
    const float* OverlayP[3];
    const unsigned char* OverlayPixels;
    int OverlayWidth, OverlayHeight;
    bool ExtendOverEdges;
    const unsigned char* OverdrawPixels;
};

#define KSN_TOUCHUP_RASTER_TRIANGLE                                                                                \
    TTouchupTriangle{viewport,         mapSource,       polygonIndex,  {mapP0, mapP1, mapP2},                     \
                     {brushP0, brushP1, brushP2},       {color0, color1, color2},                                 \
                     mapWidth,         mapStride,       mapHeight,     mapPixels,                                 \
                     sourcePixels,     sourceMask,      mapBytesPerPixel, coverage,                               \
                     brushPixels,      brushWidth,      brushHeight,   brushBytesPerPixel,                        \
                     {overlayP0, overlayP1, overlayP2}, overlayPixels, overlayWidth,                              \
                     overlayHeight,    extendOverEdges, overdrawPixels}

// The live mask plane of the map being painted (one byte a texel), or null
// when it has none; set on the main thread before a map pass, read by the
// scans. The pass's mask copy holds the same plane as it was before.
extern unsigned char* AlphaMaskPixels;

// The rows a thread may write during a band of a map pass.
struct TKSN_TouchupBand {
    bool Active = false;
    int Y0 = 0, Y1 = 0;                       // rows Y0 <= y < Y1
    unsigned char* Coverage = nullptr;        // the pass's coverage bytes, fetched once
    bool HasNoiseSeed = false;                // the pass drew the current triangle's seed
    int32_t NoiseSeed = 0;
    TTouchupRunLog* RunLog = nullptr;         // the band's runs kept for the stroke's later maps, or null
};
// The calling thread's band (inactive outside a pass).
TKSN_TouchupBand& KSN_TouchupBand();

// One triangle's noise seed (100000..199999) from the shared generator. A
// noise pass draws one per triangle in the one-thread order before its bands
// start and hands it over through the band; a direct call draws its own.
int32_t KSN_TouchupDrawNoiseSeed();

// The project's "Anti-Alias" option (on without a project): bilinear overlay
// sampling. Read once per triangle.
bool KSN_TouchupAntiAlias();
