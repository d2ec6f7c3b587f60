// The per-pixel rules of the stroke preview (see TouchupPreviewRules.h).
// They follow the pixel operations of the touch-up rasterisers, applied to
// the viewport's unlit colour instead of the map.
#include "TouchupPreviewRules.h"

#include <algorithm>

#include "KSN_LayerBlend.h"
#include "QORLookupTables.h"

namespace {

// v / 255 truncated toward zero, v in -65025..65025, from the table (which
// keeps the low byte of the quotient).
inline int D(int v)
{
    // The offset makes negative v a valid index. A negative quotient is restored from its low
    // byte: -510 reads 254, and 254 - 256 = -2. For v in -254..-1 the quotient is 0 and must stay
    // 0, hence the test on q.
    const int q = DivideBy255Table[v + QORDivideBy255TableOffset];
    return v < 0 && q != 0 ? q - 256 : q;
}

// P moved toward Q by t (0..255), stored as a byte.
inline uint8_t Mix(int P, int Q, int t) { return uint8_t(P + D((Q - P) * t)); }

// The shift divides by 256, not 255, so even at L = 255 a non-zero channel comes out one lower:
// 255 becomes 254.
inline void Relight(const uint8_t* c, int L, uint8_t* out)
{
    for (int k = 0; k < 3; ++k) out[k] = uint8_t((c[k] * L) >> 8);
}

// Coverage: stroke coverage x preview strength x stencil x source alpha.
inline int Coverage(const TTouchupPreviewFrame& f, const TTouchupPreviewPixel& p, int alpha)
{
    // Each product is brought back to 0..255 before the next, which keeps it within the table's
    // range. With o = 128, S = s = 255 and alpha = 128 the result is 64.
    return D(D(D(p.o * f.S) * p.s) * alpha);
}

// Leaves p.B out: rules that end here never blend the result over the checkerboard by the colour
// alpha.
inline void Direct(const TTouchupPreviewPixel& p, const uint8_t* X, int k, uint8_t* out)
{
    uint8_t c[3];
    for (int i = 0; i < 3; ++i) c[i] = Mix(p.U[i], X[i], k);
    Relight(c, p.L, out);
}

// c1 over the checkerboard by B, relit.
inline void OverGrid(const TTouchupPreviewPixel& p, const uint8_t* c1, uint8_t* out)
{
    uint8_t c[3];
    for (int i = 0; i < 3; ++i) c[i] = Mix(p.G[i], c1[i], p.B);
    Relight(c, p.L, out);
}

// X must be the full-strength result of a rule, since coverage is applied here. The order matters:
// the stroke is mixed into the unlit colour first, then the checkerboard shows through, and light
// comes last.
inline void Grid(const TTouchupPreviewFrame& f, const TTouchupPreviewPixel& p, const uint8_t* X, uint8_t* out)
{
    const int k = Coverage(f, p, p.A[3]);
    uint8_t c1[3];
    for (int i = 0; i < 3; ++i) c1[i] = Mix(p.U[i], X[i], k);
    OverGrid(p, c1, out);
}

// Plain average of the three colour bytes, at most 255; A's alpha is left out because Coverage
// already accounts for it.
inline int Brightness(const uint8_t* A) { return (A[0] + A[1] + A[2]) / 3; }

// [SECTION] Direct rules

void Normal(const TTouchupPreviewFrame& f, const TTouchupPreviewPixel& p, uint8_t* out)
{
    Direct(p, p.A, Coverage(f, p, p.A[3]), out);
}

// The source alpha is used up in laying A over the checkerboard, so k3 leaves it out; calling
// Coverage with p.A[3] would apply it twice.
void Smudge(const TTouchupPreviewFrame& f, const TTouchupPreviewPixel& p, uint8_t* out)
{
    const int k3 = D(D(p.s * p.o) * f.S);
    uint8_t X[3];
    for (int i = 0; i < 3; ++i) X[i] = Mix(p.G[i], p.A[i], p.A[3]);
    Direct(p, X, k3, out);
}

// With the grid shown, alpha 255 makes the brush image's own alpha irrelevant; otherwise that
// alpha shapes the move toward the secondary colour.
void Erase(const TTouchupPreviewFrame& f, const TTouchupPreviewPixel& p, uint8_t* out)
{
    if (f.EraseShowsGrid)
        Direct(p, p.G, Coverage(f, p, 255), out);
    else
        Direct(p, f.Secondary, Coverage(f, p, p.A[3]), out);
}

// [SECTION] Channel rules

void Multiply(const TTouchupPreviewFrame& f, const TTouchupPreviewPixel& p, uint8_t* out)
{
    uint8_t X[3];
    for (int i = 0; i < 3; ++i) X[i] = uint8_t(D(p.A[i] * p.U[i]));
    Grid(f, p, X, out);
}

void RgbUp(const TTouchupPreviewFrame& f, const TTouchupPreviewPixel& p, uint8_t* out)
{
    uint8_t X[3];
    for (int i = 0; i < 3; ++i) X[i] = uint8_t(std::min(255, p.U[i] + p.A[i]));
    Grid(f, p, X, out);
}

void RgbDown(const TTouchupPreviewFrame& f, const TTouchupPreviewPixel& p, uint8_t* out)
{
    uint8_t X[3];
    for (int i = 0; i < 3; ++i) X[i] = uint8_t(std::max(0, p.U[i] - p.A[i]));
    Grid(f, p, X, out);
}

// Coverage sets the size of the step added or subtracted, so this goes straight to OverGrid; Grid
// would apply coverage a second time. With k = 128 and brightness 100, d is 50: a channel of 230
// clamps to 255 for Sign 1 and drops to 180 for Sign -1.
template <int Sign>
void Light(const TTouchupPreviewFrame& f, const TTouchupPreviewPixel& p, uint8_t* out)
{
    const int k = Coverage(f, p, p.A[3]);
    const int d = f.BrushImage ? D(k * Brightness(p.A)) : k;
    uint8_t c1[3];
    for (int i = 0; i < 3; ++i) c1[i] = uint8_t(std::clamp(p.U[i] + Sign * d, 0, 255));
    OverGrid(p, c1, out);
}

// A source channel of 255 would divide by zero and is answered with 255 directly. Otherwise U =
// 100 with A = 128 gives 25500 / 127 = 200, and larger quotients stop at 255.
void Dodge(const TTouchupPreviewFrame& f, const TTouchupPreviewPixel& p, uint8_t* out)
{
    uint8_t X[3];
    for (int i = 0; i < 3; ++i)
        X[i] = p.A[i] == 255 ? 255 : uint8_t(std::min(255, p.U[i] * 255 / (255 - p.A[i])));
    Grid(f, p, X, out);
}

void Burn(const TTouchupPreviewFrame& f, const TTouchupPreviewPixel& p, uint8_t* out)
{
    uint8_t X[3];
    for (int i = 0; i < 3; ++i) {
        // Avoids the division by zero; the channel goes to black whatever U holds.
        if (p.A[i] == 0) {
            X[i] = 0;
            continue;
        }
        // U = 200 with A = 128 gives q = 109 and so 146. From q = 256 on, 255 - q would be
        // negative and wrap as a byte, so the result is 0.
        const int q = (255 - p.U[i]) * 255 / p.A[i];
        X[i] = q < 256 ? uint8_t(255 - q) : 0;
    }
    Grid(f, p, X, out);
}

template <int Sign>
void Contrast(const TTouchupPreviewFrame& f, const TTouchupPreviewPixel& p, uint8_t* out)
{
    const int l = f.BrushImage ? D(Brightness(p.A) * f.s8) : f.s8;
    // Row 127 is the zero-strength row. Since l >> 1 is at most 127, the rows stay within 0..254;
    // l = 100 picks row 177 for Sign 1 and 77 for Sign -1.
    const int row = 127 + Sign * (l >> 1);
    uint8_t X[3];
    for (int i = 0; i < 3; ++i) X[i] = ContrastTable[row * 256 + p.U[i]];
    Grid(f, p, X, out);
}

// [SECTION] Hue, lightness and saturation rules

struct THls {
    uint8_t H, L, S;
};

inline THls Hls(const uint8_t* rgb)
{
    uint8_t hls[3];
    RGBToHLS(hls, rgb);
    return {hls[0], hls[1], hls[2]};
}

// Hue is circular, so H may arrive negative or above 255 and wraps: 20 - 85 = -65 becomes 191. L
// and S are merely cast, so callers must keep them in 0..255.
inline void GridHls(const TTouchupPreviewFrame& f, const TTouchupPreviewPixel& p, int H, int L, int S, uint8_t* out)
{
    const uint8_t hls[3] = {uint8_t(H & 255), uint8_t(L), uint8_t(S)};
    uint8_t X[3];
    HLSToRGB(X, hls);
    Grid(f, p, X, out);
}

// Takes A's hue and keeps the pixel's lightness. Saturation moves toward A's by a step weighted
// twice from the table, at A's lightness and at its complement.
void Colorize(const TTouchupPreviewFrame& f, const TTouchupPreviewPixel& p, uint8_t* out)
{
    const THls u = Hls(p.U), a = Hls(p.A);
    const uint8_t* T = Saturation_Up_Table;
    const int s = std::min(255, u.S + D(D((a.S - u.S) * T[a.L]) * T[255 - a.L]));
    GridHls(f, p, a.H, u.L, std::max(s, 0), out);
}

// The pixel's present saturation selects the boost; a brush image scales it by its brightness.
void SaturationUp(const TTouchupPreviewFrame& f, const TTouchupPreviewPixel& p, uint8_t* out)
{
    const THls u = Hls(p.U);
    const int t = Saturation_Up_Table[u.S];
    const int s = std::min(255, u.S + (f.BrushImage ? D(t * Brightness(p.A)) : t));
    GridHls(f, p, u.H, u.L, s, out);
}

// Without a brush image the saturation drops to 0 at once, and Grid's coverage alone decides how
// much of that shows.
void SaturationDown(const TTouchupPreviewFrame& f, const TTouchupPreviewPixel& p, uint8_t* out)
{
    const THls u = Hls(p.U);
    GridHls(f, p, u.H, u.L, f.BrushImage ? std::max(0, u.S - Brightness(p.A)) : 0, out);
}

// sum / 9 is at most 85, a third of the byte hue circle, so a white brush image shifts as far as
// no image. With s8 = 128 and no image the shift is 42.
void HueUp(const TTouchupPreviewFrame& f, const TTouchupPreviewPixel& p, uint8_t* out)
{
    const THls u = Hls(p.U);
    const int sum = p.A[0] + p.A[1] + p.A[2];
    GridHls(f, p, u.H + (f.BrushImage ? D((sum / 9) * f.s8) : D(f.s8 * 85)), u.L, u.S, out);
}

void HueDown(const TTouchupPreviewFrame& f, const TTouchupPreviewPixel& p, uint8_t* out)
{
    const THls u = Hls(p.U);
    const int sum = p.A[0] + p.A[1] + p.A[2];
    GridHls(f, p, u.H - (f.BrushImage ? sum / 9 : 85), u.L, u.S, out);
}

// Needs no clamp: the weight is a byte, so the result stays between the pixel's saturation and
// A's.
void SaturationToTarget(const TTouchupPreviewFrame& f, const TTouchupPreviewPixel& p, uint8_t* out)
{
    const THls u = Hls(p.U), a = Hls(p.A);
    GridHls(f, p, u.H, u.L, u.S + D((a.S - u.S) * Saturation_Up_Table[u.S]), out);
}

// Grid mixes in RGB, so partial coverage blends the two colours and does not turn the hue
// gradually.
void HueToTarget(const TTouchupPreviewFrame& f, const TTouchupPreviewPixel& p, uint8_t* out)
{
    const THls u = Hls(p.U), a = Hls(p.A);
    GridHls(f, p, a.H, u.L, u.S, out);
}

// The saturation factor is looked up by the pixel's old lightness, not by the one taken from A.
void LightnessToTarget(const TTouchupPreviewFrame& f, const TTouchupPreviewPixel& p, uint8_t* out)
{
    const THls u = Hls(p.U), a = Hls(p.A);
    GridHls(f, p, u.H, a.L, D(u.S * Adjust_Saturation_Before_Lightness_To_Target_Table[u.L]), out);
}

} // namespace

TTouchupPreviewRule TouchupPreviewRuleFor(int blendType)
{
    switch (blendType) {
    case 3: return Smudge;
    case 7: return Colorize;
    case 8: return Multiply;
    case 9: return RgbUp;
    case 10: return SaturationUp;
    case 11: return HueUp;
    case 12: return SaturationToTarget;
    case 13: return HueToTarget;
    case 15: return RgbDown;
    case 16: return SaturationDown;
    case 17: return HueDown;
    case 19: return Light<1>;
    case 20: return LightnessToTarget;
    case 21: return Dodge;
    case 22: return Contrast<1>;
    case 24: return Light<-1>;
    case 25: return Burn;
    case 26: return Contrast<-1>;
    case 34: return Erase;
    default: return Normal;   // 0, the clone, and every type without a rule of its own
    }
}

void TouchupPreviewStrengths(float overlayStrength, float strength, TTouchupPreviewFrame& frame)
{
    frame.S = uint8_t(std::clamp(int(overlayStrength * 255.0f), 0, 255));
    const float s = strength * 255.0f;
    // Range is tested on the float before the cast, since converting a float that does not fit the
    // integer type is undefined. A strength of 0.5 truncates to 127.
    frame.s8 = s > 255.0f ? 255 : s < 0.0f ? 0 : uint8_t(int(s));
}
