// The rasteriser dispatch of the touch-up brush: the effective blend type,
// asked once per triangle, picks one member from a table; types without a
// member paint nothing.
#include "KSN_TouchupBrush.h"

#include "KSN_BlendTypes.h"

#include <array>

namespace {

using TMember = bool (TKSN_TouchupBrush::*)(KSN_TOUCHUP_RASTER_PARAMS);

constexpr std::array<TMember, KSN_BLEND_TYPE_COUNT> MakeMembers()
{
    std::array<TMember, KSN_BLEND_TYPE_COUNT> m{};
    m[0] = &TKSN_TouchupBrush::RasterizeTriangle_Normal;
    m[2] = &TKSN_TouchupBrush::RasterizeTriangle_Blur;
    m[3] = &TKSN_TouchupBrush::RasterizeTriangle_Smudge;
    m[4] = &TKSN_TouchupBrush::RasterizeTriangle_PixelBlur;
    m[7] = &TKSN_TouchupBrush::RasterizeTriangle_Colorize;
    m[8] = &TKSN_TouchupBrush::RasterizeTriangle_Multiply;
    m[9] = &TKSN_TouchupBrush::RasterizeTriangle_RgbUp;
    m[10] = &TKSN_TouchupBrush::RasterizeTriangle_SaturationUp;
    m[11] = &TKSN_TouchupBrush::RasterizeTriangle_HueUp;
    m[12] = &TKSN_TouchupBrush::RasterizeTriangle_SaturationToTarget;
    m[13] = &TKSN_TouchupBrush::RasterizeTriangle_HueToTarget;
    m[15] = &TKSN_TouchupBrush::RasterizeTriangle_RgbDown;
    m[16] = &TKSN_TouchupBrush::RasterizeTriangle_SaturationDown;
    m[17] = &TKSN_TouchupBrush::RasterizeTriangle_HueDown;
    m[19] = &TKSN_TouchupBrush::RasterizeTriangle_Lighten;
    m[20] = &TKSN_TouchupBrush::RasterizeTriangle_LightnessToTarget;
    m[21] = &TKSN_TouchupBrush::RasterizeTriangle_Dodge;
    m[22] = &TKSN_TouchupBrush::RasterizeTriangle_ContrastUp;
    m[24] = &TKSN_TouchupBrush::RasterizeTriangle_Darken;
    m[25] = &TKSN_TouchupBrush::RasterizeTriangle_Burn;
    m[26] = &TKSN_TouchupBrush::RasterizeTriangle_ContrastDown;
    m[28] = &TKSN_TouchupBrush::RasterizeTriangle_Noise;
    m[29] = &TKSN_TouchupBrush::RasterizeTriangle_Despeckle;
    m[30] = &TKSN_TouchupBrush::RasterizeTriangle_EdgeEnhance;
    m[31] = &TKSN_TouchupBrush::RasterizeTriangle_Emboss;
    m[33] = &TKSN_TouchupBrush::RasterizeTriangle_Clone;
    m[34] = &TKSN_TouchupBrush::RasterizeTriangle_Erase;
    return m;
}

constexpr std::array<TMember, KSN_BLEND_TYPE_COUNT> Members = MakeMembers();

} // namespace

bool TKSN_TouchupBrush::RasterizeTriangle(KSN_TOUCHUP_RASTER_PARAMS)
{
    const int type = GetBlendType();
    if (type < 0 || type > KSN_BLEND_ERASE) return false;
    const TMember member = Members[size_t(type)];
    return member ? (this->*member)(KSN_TOUCHUP_RASTER_ARGS) : false;
}
