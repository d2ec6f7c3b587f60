// The blend types: the one vocabulary of the paint system's pixel
// operations, numbered 0 to 36. Each type has the name and hint its Type
// list shows and, for the "up" types, the "down" partner a stroke paints
// with while Alt was held at the press. Types without a list name show
// "ERROR" with an empty hint. The kernels that paint each type are kept by
// the touch-up dispatch, indexed by the same numbers.
#pragma once

enum : int {
    KSN_BLEND_REPLACE = 0,
    KSN_BLEND_BLUR = 2,
    KSN_BLEND_SMUDGE = 3,
    KSN_BLEND_PIXEL_BLUR = 4,
    KSN_BLEND_COLORIZE = 7,
    KSN_BLEND_MULTIPLY = 8,
    KSN_BLEND_RGB_UP = 9,
    KSN_BLEND_SATURATION_UP = 10,
    KSN_BLEND_HUE_UP = 11,
    KSN_BLEND_SATURATION_TO_TARGET = 12,
    KSN_BLEND_HUE_TO_TARGET = 13,
    KSN_BLEND_LIGHTEN = 19,
    KSN_BLEND_LIGHTNESS_TO_TARGET = 20,
    KSN_BLEND_DODGE = 21,
    KSN_BLEND_CONTRAST_UP = 22,
    KSN_BLEND_NOISE = 28,
    KSN_BLEND_DESPECKLE = 29,
    KSN_BLEND_EDGE_ENHANCE = 30,
    KSN_BLEND_EMBOSS = 31,
    KSN_BLEND_CLONE = 33,
    KSN_BLEND_ERASE = 34,
    KSN_BLEND_TYPE_COUNT = 37,
};

// The list name of a type: "ERROR" for a type without one and for any
// number outside 0..36. Never null.
const char* KSN_BlendTypeName(int type);
// The list hint: empty for a type without one and outside 0..36. Never null.
const char* KSN_BlendTypeHint(int type);
// The type painted instead while Alt was held at the press: the "down"
// partner of an "up" type, any other type itself.
int KSN_BlendTypeAltPartner(int type);
