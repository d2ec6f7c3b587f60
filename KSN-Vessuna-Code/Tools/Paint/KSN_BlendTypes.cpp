// The blend-type table (see KSN_BlendTypes.h). Names and hints that the
// interface text table holds are taken from it by number; the others are
// literals.
#include "KSN_BlendTypes.h"

#include "QORLanguage.h"

namespace {

// A text of the table by number, or a literal; neither: "ERROR" / empty.
struct TText {
    int Id = -1;
    const char* Literal = nullptr;
    // The number wins when both are set. Without either, the caller's fallback comes back, so a
    // name can end as "ERROR" and a hint as an empty text from the same empty entry.
    const char* Resolve(const char* none) const
    {
        if (Id >= 0) return Lang.GetText(Id);
        return Literal ? Literal : none;
    }
};

struct TBlendTypeRow {
    TText Name;
    TText Hint;
    // Tested with >= 0 by KSN_BlendTypeAltPartner, so 0 would count as a real partner. A row must
    // spell out -1 to stand for itself.
    int Alt;   // -1: the type itself
};

constexpr TText None{};
constexpr TText T(int id) { return TText{id, nullptr}; }
constexpr TText L(const char* text) { return TText{-1, text}; }

// The position of a row is its type number, so rows can't be reordered or left out: the Alt
// numbers and the callers index by it. A row missing at the end would still compile, with Alt 0
// instead of -1.
const TBlendTypeRow Rows[KSN_BLEND_TYPE_COUNT] = {
    /*  0 */ {T(1275), None, -1},
    /*  1 */ {None, None, -1},
    /*  2 */ {T(1276), T(558), -1},
    /*  3 */ {T(1277), T(559), -1},
    /*  4 */ {L("Pixel Blur"), L("Pixel Blur"), -1},
    /*  5 */ {None, None, -1},
    /*  6 */ {None, None, -1},
    /*  7 */ {L("Colorize"), L("Colorize"), -1},
    /*  8 */ {T(1278), T(560), -1},
    /*  9 */ {L("RGB Up-Down"), L("RGB Up-Down"), 15},
    /* 10 */ {T(1281), T(570), 16},
    /* 11 */ {T(1283), T(75), 17},
    /* 12 */ {T(1285), T(87), -1},
    /* 13 */ {T(1287), T(89), -1},
    /* 14 */ {None, None, -1},
    /* 15 */ {L("RGB Up-Down"), L("RGB Up-Down"), -1},
    /* 16 */ {T(1282), T(67), -1},
    /* 17 */ {T(1284), T(76), -1},
    /* 18 */ {None, None, -1},
    /* 19 */ {T(1279), T(561), 24},
    /* 20 */ {T(1286), T(88), -1},
    /* 21 */ {L("Dodge-Burn"), L("Dodge-Burn"), 25},
    /* 22 */ {L("Contrast Up-Down"), L("Contrast Up-Down"), 26},
    /* 23 */ {None, None, -1},
    /* 24 */ {T(1280), T(569), -1},
    /* 25 */ {L("Burn"), L("Burn"), -1},
    /* 26 */ {None, None, -1},
    /* 27 */ {None, None, -1},
    /* 28 */ {T(1288), T(90), -1},
    /* 29 */ {L("Despeckle"), L("Despeckle"), -1},
    /* 30 */ {L("EdgeEnhance"), L("EdgeEnhance"), -1},
    /* 31 */ {L("Emboss"), L("Emboss"), -1},
    /* 32 */ {None, None, -1},
    /* 33 */ {T(411), T(412), -1},
    /* 34 */ {None, None, -1},
    /* 35 */ {None, None, -1},
    /* 36 */ {L("RGBLevels"), L("RGBLevels"), -1},
};

bool InTable(int type) { return type >= 0 && type < KSN_BLEND_TYPE_COUNT; }

} // namespace

const char* KSN_BlendTypeName(int type) { return InTable(type) ? Rows[type].Name.Resolve("ERROR") : "ERROR"; }

const char* KSN_BlendTypeHint(int type) { return InTable(type) ? Rows[type].Hint.Resolve("") : ""; }

// One step only, not a chain: 9 gives 15, and 15 gives 15 again. A partner may be nameless, as 26
// is for 22. A number outside the table, such as 40, comes back unchanged.
int KSN_BlendTypeAltPartner(int type)
{
    return InTable(type) && Rows[type].Alt >= 0 ? Rows[type].Alt : type;
}
