// The rasteriser dispatch of the touch-up brush: the effective blend type,
// asked once per triangle (once per band of a map pass, TouchupDispatch.h),
// picks one member from a table; types without a member paint nothing.
#include "TouchupDispatch.h"

#include "KSN_BlendTypes.h"
#include "KSN_TouchupBrush.h"

#include <array>
#include <type_traits>
#include <typeinfo>

namespace {

using TMember = TKSN_TouchupRasterMember;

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

// Whether class T runs the dispatch below for RasterizeTriangle and asks the
// paint brush's GetBlendType: neither replaced on the way down (a class that
// replaces one names its own member, of another type).
template <class T>
constexpr bool KeepsDispatch = std::is_same_v<decltype(&T::RasterizeTriangle), TMember> &&
                               std::is_same_v<decltype(&T::GetBlendType), int (TKSN_PaintBrush::*)()>;

static_assert(KeepsDispatch<TKSN_TouchupBrush> && KeepsDispatch<TKSN_ColorBrush> && KeepsDispatch<TKSN_EraserBrush> &&
                  KeepsDispatch<TKSN_CloneBrush> && KeepsDispatch<TKSN_RetouchBrush> &&
                  KeepsDispatch<TKSN_ColorCorrectionBrush> && KeepsDispatch<TKSN_LightAdjustBrush> &&
                  KeepsDispatch<TKSN_TouchupEtcBrush>,
              "a touch-up kind replaces the dispatch: the map pass must not skip it");

TMember MemberFor(int type)
{
    if (type < 0 || type > KSN_BLEND_ERASE) return nullptr;
    return Members[size_t(type)];
}

} // namespace

bool KSN_TouchupResolveRasterMember(TKSN_TouchupBrush& brush, TKSN_TouchupRasterMember& member)
{
    // Exactly these classes (a class derived from one may replace either function).
    const std::type_info& type = typeid(brush);
    if (type != typeid(TKSN_TouchupBrush) && type != typeid(TKSN_ColorBrush) && type != typeid(TKSN_EraserBrush) &&
        type != typeid(TKSN_CloneBrush) && type != typeid(TKSN_RetouchBrush) &&
        type != typeid(TKSN_ColorCorrectionBrush) && type != typeid(TKSN_LightAdjustBrush) &&
        type != typeid(TKSN_TouchupEtcBrush))
        return false;
    member = MemberFor(brush.GetBlendType());
    return true;
}

bool TKSN_TouchupBrush::RasterizeTriangle(KSN_TOUCHUP_RASTER_PARAMS)
{
    const TMember member = MemberFor(GetBlendType());
    return member ? (this->*member)(KSN_TOUCHUP_RASTER_ARGS) : false;
}
