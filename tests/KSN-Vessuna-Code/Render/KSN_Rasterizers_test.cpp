// Software rasterisers against small hand-computed cases on a 64 x 64 RGBA
// target with a float depth buffer, and line clipping.
#include "KSN_RasterizeTriangle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OS.h"

namespace {

// Width, height and row length of the targets at once, so pixel (x, y) has index y * N + x in each
// plane; pixel (1, 1), which many checks read, is index N + 1 = 65.
constexpr int N = 64;

// Owns the planes for one drawing case, all zeroed. Colour has four bytes per pixel, Unlit three,
// Shade and Depth one element. A larger depth is nearer in these tests, so the zeroed depth buffer
// is the farthest state and lets the first triangle through.
struct TTarget {
    std::vector<uint8_t> Pixels = std::vector<uint8_t>(N * N * 4, 0);
    std::vector<float> Depth = std::vector<float>(N * N, 0.0f);
    std::vector<uint8_t> Unlit = std::vector<uint8_t>(N * N * 3, 0);
    std::vector<uint8_t> Shade = std::vector<uint8_t>(N * N, 0);
    uint8_t* At(int x, int y) { return &Pixels[size_t(y * N + x) * 4]; }
    float DepthAt(int x, int y) const { return Depth[size_t(y * N + x)]; }
    // Leaves the fourth byte of each pixel as it was, so on a new target it stays 0 and a later
    // 255 there must come from the rasteriser.
    void Fill(uint8_t r, uint8_t g, uint8_t b)
    {
        for (size_t i = 0; i < Pixels.size(); i += 4) {
            Pixels[i] = r;
            Pixels[i + 1] = g;
            Pixels[i + 2] = b;
        }
    }
};

const float White[4] = {1, 1, 1, 1};
const float NoUV[2] = {0, 0};

// Gives all three vertices the same colour, so interpolation cannot alter it and a check sees only
// coverage, depth and byte conversion. Source and destination are the same buffer. With withDepth
// false the rasteriser gets a null depth buffer and the triangle is drawn without a depth test.
void DrawPlain(TTarget& t, const float* p0, const float* p1, const float* p2, const float* c, bool extend = false,
               bool withDepth = true)
{
    KSN_RasterizeTriangle_NoMap_NoAlpha(p0, p1, p2, NoUV, NoUV, NoUV, c, c, c, N, N, N, t.Pixels.data(),
                                        t.Pixels.data(), 4, withDepth ? t.Depth.data() : nullptr, nullptr, 0, 0, 0,
                                        nullptr, nullptr, nullptr, nullptr, 0, 0, extend);
}

// Goes through the general entry point, which picks the rasteriser from the maps it is given. A
// map that is passed is declared as 2 x 2, so colorMap must hold at least 12 bytes (three per
// texel) and alphaMap at least 4.
void Dispatch(TTarget& t, const float* p0, const float* p1, const float* p2, const float* c, uint8_t* colorMap,
              uint8_t* alphaMap)
{
    KSN_RasterizeTriangle(p0, p1, p2, NoUV, NoUV, NoUV, c, c, c, N, N, N, t.Pixels.data(), 4, t.Depth.data(),
                          colorMap, colorMap ? 2 : 0, colorMap ? 2 : 0, 3, NoUV, NoUV, NoUV, alphaMap,
                          alphaMap ? 2 : 0, alphaMap ? 2 : 0, false, true);
}

// Turns only std::logic_error and its subclasses into text. Any other exception type passes
// through to the test framework and fails the test there.
std::string ThrownText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::logic_error& e) {
        return e.what();
    }
    return "";
}

// File-level because the warning handler is a plain function that receives only the message and
// has no place for a context pointer. A test must reset it before counting.
int Warnings = 0;
void CountWarning(char*) { ++Warnings; }

TEST(Rasterizers, CoverageDepthTiesAndBands)
{
    // A pixel counts when its centre is inside, so here (x + 0.5) + (y + 0.5) <= 10, or x + y <=
    // 9. Pixels (9, 0) and (5, 4) have centres exactly on the slanted edge and are drawn; (9, 1)
    // and (5, 5) sum to 10 and are not.
    const float a[3] = {0, 0, 0.5f}, b[3] = {10, 0, 0.5f}, c[3] = {0, 10, 0.5f};
    {
        TTarget t;
        DrawPlain(t, a, b, c, White);
        struct Pixel {
            int x, y;
            bool drawn;
        } cases[] = {{0, 0, true}, {9, 0, true}, {9, 1, false}, {0, 9, true}, {5, 4, true}, {5, 5, false}, {10, 0, false}};
        for (const Pixel& p : cases) {
            SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
            EXPECT_EQ(t.At(p.x, p.y)[0], p.drawn ? 255 : 0);
            EXPECT_EQ(t.DepthAt(p.x, p.y), p.drawn ? 0.5f : 0.0f);
            EXPECT_EQ(t.At(p.x, p.y)[3], 0) << "the fourth byte is never written";
        }
    }
    {
        TTarget t;   // reversed through the dispatcher: facing away
        Dispatch(t, a, c, b, White, nullptr, nullptr);
        EXPECT_EQ(t.At(0, 0)[0], 0);
        // The same corners in the other order, on the same target, show that the winding alone
        // kept the first call from drawing.
        Dispatch(t, a, b, c, White, nullptr, nullptr);
        EXPECT_EQ(t.At(0, 0)[0], 255);
    }
    {
        TTarget t;   // a tie goes to the later triangle
        const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
        // Both triangles lie at depth 0.5, so the second passes only because the depth test
        // accepts equality. The later one at 0.25 is smaller than the stored 0.5 and must leave
        // the blue pixel alone.
        DrawPlain(t, a, b, c, red);
        DrawPlain(t, a, b, c, blue);
        EXPECT_EQ(t.At(2, 2)[0], 0);
        EXPECT_EQ(t.At(2, 2)[2], 255);
        const float far0[3] = {0, 0, 0.25f}, far1[3] = {10, 0, 0.25f}, far2[3] = {0, 10, 0.25f};
        DrawPlain(t, far0, far1, far2, red);   // behind: dropped
        EXPECT_EQ(t.At(2, 2)[2], 255);
    }
    {
        TTarget t;   // depth beyond 1 is stored as 1, below 0 as 0
        const float n0[3] = {0, 0, 1.5f}, n1[3] = {10, 0, 1.5f}, n2[3] = {0, 10, 1.5f};
        DrawPlain(t, n0, n1, n2, White);
        EXPECT_EQ(t.DepthAt(1, 1), 1.0f);
        TTarget u;
        const float m0[3] = {0, 0, -0.2f}, m1[3] = {10, 0, -0.2f}, m2[3] = {0, 10, -0.2f};
        DrawPlain(u, m0, m1, m2, White);
        EXPECT_EQ(u.DepthAt(1, 1), 0.0f);
        // The clamped depth 0 equals the cleared buffer's 0, and a tie draws. Comparing the raw
        // -0.2 would have dropped the pixel.
        EXPECT_EQ(u.At(1, 1)[0], 255);
    }
    {
        TTarget t;   // the extended band: 1.5 px out stores 78, 2.5 px out nothing
        // The left edge is x = 20, so pixel 18 has its centre at 18.5, 1.5 px outside. The stored
        // values fit 255 / (1 + d * d), truncated: d = 1.5 gives 255 / 3.25 = 78.46, stored as 78.
        // These band values go far above 1, the limit for depths inside a triangle.
        const float e0[3] = {20, 10, 0.5f}, e1[3] = {40, 10, 0.5f}, e2[3] = {20, 40, 0.5f};
        DrawPlain(t, e0, e1, e2, White, true);
        EXPECT_EQ(t.DepthAt(18, 20), 78.0f);
        EXPECT_EQ(t.At(18, 20)[0], 255);
        EXPECT_EQ(t.DepthAt(17, 20), 0.0f);
        EXPECT_EQ(t.At(17, 20)[0], 0);
        EXPECT_EQ(t.DepthAt(19, 20), 204.0f);   // 0.5 px out: 255 / 1.25
    }
}

// The scan skips the columns before a row's inside span; every covered pixel
// must still be exactly the ones whose centre passes the inside test.
TEST(Rasterizers, CoverageMatchesTheInsideTestOnRandomTriangles)
{
    // The fixed seed makes each run produce the same 300 triangles, so a reported triangle number
    // can be reproduced. The generator relies on uint32_t wrapping modulo 2^32.
    uint32_t state = 7u;
    auto next = [&](float range) {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits convert to float exactly and give a fraction in [0, 1). With range 80
        // the coordinates run from -8 up to just under 72, so some corners fall outside the
        // 64-pixel target on either side and the clipping to its borders is tested too.
        return float(state >> 8) / float(1u << 24) * range - 8.0f;
    };
    for (int n = 0; n < 300; ++n) {
        float p[3][3];
        for (auto& v : p) {
            v[0] = next(80.0f);
            v[1] = next(80.0f);
            v[2] = 0.5f;
        }
        TTarget t;
        // No depth buffer and no extended edges, so coverage alone decides what is drawn. The
        // random corners come in both windings, and this rasteriser is expected to fill both,
        // unlike the dispatcher call above.
        DrawPlain(t, p[0], p[1], p[2], White, false, false);
        double x[3], y[3];
        for (int k = 0; k < 3; ++k) {
            // Moving the corners by half a pixel puts pixel centres on whole numbers, so i and j
            // can be used directly in the formulas below. Double precision keeps the reference
            // more exact than the float input.
            x[k] = double(p[k][0]) - 0.5;
            y[k] = double(p[k][1]) - 0.5;
        }
        // Twice the signed area. Its sign follows the winding, and dividing by it makes the
        // weights below independent of that winding; at corner 0, for example, b0 becomes D / D =
        // 1.
        double D = (x[0] - x[2]) * (y[1] - y[2]) - (x[1] - x[2]) * (y[0] - y[2]);
        int mismatches = 0;
        for (int j = 0; j < N; ++j)
            for (int i = 0; i < N; ++i) {
                double b0 = ((x[1] - x[2]) * (y[2] - j) + (y[1] - y[2]) * (i - x[2])) / D;
                double b1 = ((x[0] - x[2]) * (y[2] - j) + (y[0] - y[2]) * (i - x[2])) / -D;
                double b2 = 1.0 - b0 - b1;
                // Pixels within 1e-9 of the tolerance may go either way.
                auto in = [](double b, double m) { return b >= -0.0001 + m && b <= 1.0001 - m; };
                bool surely = in(b0, 1e-9) && in(b1, 1e-9) && in(b2, 1e-9);
                bool maybe = in(b0, -1e-9) && in(b1, -1e-9) && in(b2, -1e-9);
                bool drawn = t.At(i, j)[0] == 255;
                // With no area the divisions above give infinities or NaN, so both answers are
                // forced to false and any drawn pixel counts as a mismatch.
                if (std::fabs(D) <= 1e-30) maybe = surely = false;
                // A drawn pixel must at least pass the widened test, and an undrawn one must fail
                // the narrowed test. Pixels between the two are accepted either way, so rounding
                // differences do not fail the run.
                if (drawn ? !maybe : surely) ++mismatches;
            }
        // Stops at the first bad triangle, whose index then appears in the message.
        ASSERT_EQ(mismatches, 0) << "triangle " << n;
    }
}

TEST(Rasterizers, NothingOutsideDegenerateOrCollapsed)
{
    TTarget t;
    const float d0[3] = {0, 0, 0.5f}, d1[3] = {10, 10, 0.5f}, d2[3] = {20, 20, 0.5f};
    DrawPlain(t, d0, d1, d2, White);   // no area: not its bounding box
    const float o0[3] = {-20, 0, 0.5f}, o1[3] = {-1.6f, 0, 0.5f}, o2[3] = {-20, 10, 0.5f};
    DrawPlain(t, o0, o1, o2, White);   // maxX = -1
    const float h0[3] = {0, 64.5f, 0.5f}, h1[3] = {10, 64.5f, 0.5f}, h2[3] = {0, 70, 0.5f};
    DrawPlain(t, h0, h1, h2, White);   // minY = Height
    // The three triangles above share one target, so a single sweep proves that none of them wrote
    // colour or depth.
    for (uint8_t v : t.Pixels) ASSERT_EQ(v, 0);
    for (float z : t.Depth) ASSERT_EQ(z, 0.0f);

    const float a[3] = {0, 0, 0.5f}, b[3] = {10, 0, 0.5f}, c[3] = {0, 10, 0.5f};
    // Both pixel pointers and the depth pointer are null here, so the call must return before it
    // reads or writes through them.
    KSN_RasterizeTriangle_NoMap_NoAlpha(a, b, c, NoUV, NoUV, NoUV, White, White, White, 0, 0, 0, nullptr, nullptr,
                                        4, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0,
                                        false);   // a 0 x 0 target is never touched
}

TEST(Rasterizers, VertexColoursAndDepthAreInterpolated)
{
    // Pixel (0, 0) has barycentric coordinates (0.9, 0.05, 0.05).
    const float a[3] = {0, 0, 0.9f}, b[3] = {10, 0, 0.1f}, c[3] = {0, 10, 0.1f};
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1};
    TTarget t;
    KSN_RasterizeTriangle_NoMap_NoAlpha(a, b, c, NoUV, NoUV, NoUV, red, green, blue, N, N, N, t.Pixels.data(),
                                        t.Pixels.data(), 4, t.Depth.data(), nullptr, 0, 0, 0, nullptr, nullptr,
                                        nullptr, nullptr, 0, 0, false);
    // The channels show the three weights separately, because each vertex has one pure colour:
    // 229.5 truncates to 229 and 12.75 to 12.
    EXPECT_EQ(t.At(0, 0)[0], 229);   // trunc(0.9 x 255)
    EXPECT_EQ(t.At(0, 0)[1], 12);    // trunc(0.05 x 255)
    EXPECT_EQ(t.At(0, 0)[2], 12);
    // The corners at 0.1 share a weight of 0.05 + 0.05 = 0.1, so the depth is 0.81 + 0.01 = 0.82.
    EXPECT_NEAR(t.DepthAt(0, 0), 0.9f * 0.9f + 0.1f * 0.1f, 1e-6f);
}

TEST(Rasterizers, ColourBytesAreClampedAndAlphaBlends)
{
    const float a[3] = {0, 0, 0.5f}, b[3] = {10, 0, 0.5f}, c[3] = {0, 10, 0.5f};
    TTarget t;
    // One channel above the range, one below and one inside: 1.5 saturates to 255, -0.5 to 0, and
    // 0.5 x 255 = 127.5 truncates to 127. Without the clamp the first two would not fit a byte.
    const float bright[4] = {1.5f, -0.5f, 0.5f, 1};
    DrawPlain(t, a, b, c, bright, false, false);
    EXPECT_EQ(t.At(1, 1)[0], 255);
    EXPECT_EQ(t.At(1, 1)[1], 0);
    EXPECT_EQ(t.At(1, 1)[2], 127);

    TTarget s;
    // Blending needs a background that is neither black nor white, or a wrong weight could go
    // unnoticed.
    s.Fill(100, 100, 100);
    uint8_t alpha[4] = {255, 255, 255, 255};
    const float half[4] = {1, 1, 1, 0.5f};
    const float st[2] = {1, 1};   // alpha-map texels: the centre of the 2 x 2 map
    KSN_RasterizeTriangle_NoMap_Alpha(a, b, c, NoUV, NoUV, NoUV, half, half, half, N, N, N, s.Pixels.data(),
                                      s.Pixels.data(), 4, s.Depth.data(), nullptr, 0, 0, 0, st, st, st, alpha, 2, 2,
                                      false);
    // The map is fully opaque, so the vertex alpha 0.5 alone sets the coverage to trunc(127.5) =
    // 127. In integers 155 x 127 / 255 is 77, which gives 177.
    EXPECT_EQ(s.At(1, 1)[0], 100 + (255 - 100) * 127 / 255);   // coverage 127
}

TEST(Rasterizers, MapSamplingWrapsThroughTheMember)
{
    uint8_t map[4 * 3] = {10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0};   // 4 x 1
    // All three vertices get the same coordinates, so the sample is the same at each covered pixel
    // and depends on u alone. White vertices pass the texel through unchanged.
    auto sample = [&](float u) {
        TTarget t;
        const float a[3] = {0, 0, 0.5f}, b[3] = {10, 0, 0.5f}, c[3] = {0, 10, 0.5f};
        const float uv[2] = {u, 0.5f};
        KSN_RasterizeTriangle_Map_NoAlpha(a, b, c, uv, uv, uv, White, White, White, N, N, N, t.Pixels.data(),
                                          t.Pixels.data(), 4, t.Depth.data(), map, 4, 1, 3, nullptr, nullptr,
                                          nullptr, nullptr, 0, 0, false);
        return int(t.At(1, 1)[0]);
    };
    EXPECT_EQ(sample(1.25f), sample(0.25f));
    // Texel centres lie at half positions: 0.25 x 4 - 0.5 = 0.5 is midway between texels 0 and 1,
    // so 10 and 20 average to 15. Likewise u = 0.5 lands at 1.5, between 20 and 30, and gives 25.
    EXPECT_EQ(sample(0.25f), 15);
    EXPECT_EQ(sample(0.5f), 25);
}

TEST(Rasterizers, DispatcherWithBothMapsWarnsOnce)
{
    Warnings = 0;
    // The handler is set on the shared OS object, so it is replaced again right after the draw.
    // Doing that before the checks matters, because a failing ASSERT leaves the test early and
    // would otherwise leave the counter installed.
    OS.AssignOnWarningMessage(CountWarning);
    TTarget t;
    uint8_t colorMap[12] = {}, alphaMap[4] = {255, 255, 255, 255};
    const float a[3] = {0, 0, 0.5f}, b[3] = {10, 0, 0.5f}, c[3] = {0, 10, 0.5f};
    Dispatch(t, a, b, c, White, colorMap, alphaMap);
    OS.AssignOnWarningMessage(nullptr);
    EXPECT_EQ(Warnings, 1);
    for (uint8_t v : t.Pixels) ASSERT_EQ(v, 0);
}

TEST(Rasterizers, MissingBuffersRaise)
{
    TTarget t;
    const float a[3] = {0, 0, 0.5f}, b[3] = {10, 0, 0.5f}, c[3] = {0, 10, 0.5f};
    uint8_t map[3] = {1, 2, 3};
    // Each case leaves out exactly one required buffer, so the text identifies which check fired.
    EXPECT_EQ(ThrownText([&] {
                  KSN_RasterizeTriangle_Map_NoAlpha(a, b, c, NoUV, NoUV, NoUV, White, White, White, N, N, N,
                                                    t.Pixels.data(), t.Pixels.data(), 4, nullptr, map, 1, 1, 3,
                                                    nullptr, nullptr, nullptr, nullptr, 0, 0, false);
              }),
              "DepthBuffer == NULL and USE_DEPTH_BUFFER");
    EXPECT_EQ(ThrownText([&] {
                  KSN_RasterizeTriangle_Map_NoAlpha(a, b, c, NoUV, NoUV, NoUV, White, White, White, N, N, N,
                                                    t.Pixels.data(), t.Pixels.data(), 4, t.Depth.data(), nullptr, 1,
                                                    1, 3, nullptr, nullptr, nullptr, nullptr, 0, 0, false);
              }),
              "ColorMap == NULL and USE_COLOR_MAP");
    TKSN_RasterizeTriangle r;
    r.Width = r.RowLength = r.Height = N;
    r.DestPixels = t.Pixels.data();
    r.BytesPerPixel = 4;
    EXPECT_EQ(ThrownText([&] { KSN_Renderer4_RasterizeTriangle_Flat_Texture_NoMap(&r); }),
              "DepthBuffer == NULL and USE_DEPTH_BUFFER");
    // With the depth buffer now supplied, the missing colour map is the only thing left for the
    // next call to report.
    r.DepthBuffer = t.Depth.data();
    EXPECT_EQ(ThrownText([&] { KSN_Renderer4_RasterizeTriangle_Flat_Texture_Iconic(&r); }),
              "ColorMap == NULL and USE_COLOR_MAP");
    // The exceptions must come before any drawing, so a failed call leaves the picture untouched.
    for (uint8_t v : t.Pixels) ASSERT_EQ(v, 0);
}

// [SECTION] The renderer's textured rasterisers

struct TRecordCase {
    TTarget Target;
    TKSN_RasterizeTriangle R;
    // R keeps raw pointers into Target's vectors and to the caller's map. The vectors must not be
    // resized after this, and the map must outlive the drawing. Cases without a map pass null and
    // a 0 x 0 size.
    TRecordCase(uint8_t* map, int w, int h)
    {
        R.Width = R.RowLength = R.Height = N;
        R.DestPixels = R.SourcePixels = Target.Pixels.data();
        R.BytesPerPixel = 4;
        R.DepthBuffer = Target.Depth.data();
        R.ColorMap = map;
        R.ColorMapWidth = w;
        R.ColorMapHeight = h;
        R.ColorMapBytesPerPixel = 3;
        const float a[3] = {0, 0, 0.5f}, b[3] = {10, 0, 0.5f}, c[3] = {0, 10, 0.5f};
        R.AssignVertices3(a, b, c);
    }
    // Gives the three vertices one coordinate pair, so the whole triangle samples a single point
    // of the map.
    void SetUV(float u, float v)
    {
        const float uv[2] = {u, v};
        R.AssignUVs2(uv, uv, uv);
    }
    uint8_t* Pixel() { return Target.At(1, 1); }
};

TEST(RendererRasterizers, ShadingPlanesAndWhiteTest)
{
    uint8_t map[2 * 2 * 3];
    // With all texels equal, filtering cannot change the value, so any difference from 200 comes
    // from light or colour.
    for (uint8_t& m : map) m = 200;
    TRecordCase lit(map, 2, 2);
    lit.SetUV(0.5f, 0.5f);
    KSN_Renderer4_RasterizeTriangle_Flat_Texture_Map(&lit.R);
    EXPECT_EQ(lit.Pixel()[0], 200);   // unit light: the texel exactly
    EXPECT_EQ(lit.Pixel()[3], 255);

    TRecordCase half(map, 2, 2);
    half.SetUV(0.5f, 0.5f);
    half.R.Light[0] = half.R.Light[1] = half.R.Light[2] = 0.5f;
    half.R.UnlitPixels = half.Target.Unlit.data();
    half.R.ShadePixels = half.Target.Shade.data();
    KSN_Renderer4_RasterizeTriangle_Flat_Texture_Map(&half.R);
    // Half light becomes the byte 127, and 200 x 127 / 255 = 99.6 truncates to 99. The shade plane
    // keeps that 127 and the unlit plane the texel before lighting; both are written only when
    // both pointers are set.
    EXPECT_EQ(half.Pixel()[0], 99);
    EXPECT_EQ(half.Target.Shade[N + 1], 127);
    EXPECT_EQ(half.Target.Unlit[(N + 1) * 3], 200);

    TRecordCase onlyShade(map, 2, 2);   // one plane alone: neither is written
    onlyShade.SetUV(0.5f, 0.5f);
    onlyShade.R.ShadePixels = onlyShade.Target.Shade.data();
    KSN_Renderer4_RasterizeTriangle_Flat_Texture_Map(&onlyShade.R);
    EXPECT_EQ(onlyShade.Target.Shade[N + 1], 0);

    TRecordCase nearlyWhite(map, 2, 2);
    nearlyWhite.SetUV(0.5f, 0.5f);
    // Sets blue on all three vertices; the other channels keep the record's default of 1. A value
    // this close to 1 counts as white and is skipped: multiplying by it would give 199.9 and
    // truncate to 199.
    for (auto& c : nearlyWhite.R.Color) c[2] = 0.9995f;
    KSN_Renderer4_RasterizeTriangle_Flat_Texture_Map(&nearlyWhite.R);
    EXPECT_EQ(nearlyWhite.Pixel()[2], 200);
    TRecordCase tinted(map, 2, 2);
    tinted.SetUV(0.5f, 0.5f);
    for (auto& c : tinted.R.Color) c[2] = 0.5f;
    KSN_Renderer4_RasterizeTriangle_Flat_Texture_Map(&tinted.R);
    // 200 x 0.5 is exactly 100. Reducing the tint to the byte 127 first, as happens with light,
    // would give 99.
    EXPECT_EQ(tinted.Pixel()[2], 100);
}

TEST(RendererRasterizers, ClampNearestAndTiles)
{
    uint8_t strip[4 * 3] = {10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0};
    // Builds a new case per call, so no result depends on what an earlier sample left in the
    // buffers.
    auto run = [&](void (*f)(TKSN_RasterizeTriangle*), float u) {
        TRecordCase c(strip, 4, 1);
        c.SetUV(u, 0.5f);
        f(&c.R);
        return int(c.Pixel()[0]);
    };
    // This form clamps, so coordinates outside 0 to 1 return the first or last texel unblended.
    // The Iconic form below wraps instead: 1.5 is sampled like 0.5, midway between 20 and 30.
    EXPECT_EQ(run(KSN_Renderer4_RasterizeTriangle_Flat_Texture_Map, 1.5f), 40);
    EXPECT_EQ(run(KSN_Renderer4_RasterizeTriangle_Flat_Texture_Map, -0.5f), 10);
    EXPECT_EQ(run(KSN_Renderer4_RasterizeTriangle_Flat_Texture_Iconic, 1.5f), 25);
    EXPECT_EQ(run(KSN_Renderer4_RasterizeTriangle_Flat_Texture_Iconic, 0.5f), 25);

    uint8_t wide[64 * 3] = {};
    // Each texel stores its own index in red, so the result names the texel that was picked. At u
    // = 1 the position is 64, one past the end, and must be held to 63.
    for (int i = 0; i < 64; ++i) wide[i * 3] = uint8_t(i);
    TRecordCase nearest(wide, 64, 1);
    nearest.SetUV(1.0f, 0.5f);
    KSN_Renderer4_RasterizeTriangle_Flat_Texture_Map_NoFilter(&nearest.R);
    EXPECT_EQ(nearest.Pixel()[0], 63);

    // An alpha map at the map's size covers what the map covers: up to its
    // edge (past the last texel centre, where the colour is the clamped edge
    // texel) and not beyond, in both directions; a map one texel high
    // covers its whole height. The nearest-texel form alike.
    uint8_t alpha[4] = {255, 255, 255, 255};
    struct Case {
        float u, v;
        int a;
    } cases[] = {{0.5f, 0.5f, 255}, {0.95f, 0.5f, 255}, {0.99f, 0.9f, 255}, {0.01f, 0.1f, 255},
                 {1.05f, 0.5f, 0},   {-0.05f, 0.5f, 0},  {0.5f, 1.2f, 0},   {0.5f, -0.2f, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "u " << k.u << " v " << k.v);
        for (auto f : {KSN_Renderer4_RasterizeTriangle_Flat_Texture_Map,
                       KSN_Renderer4_RasterizeTriangle_Flat_Texture_Map_NoFilter}) {
            // A new target each time matters here: the expected 0 is the cleared value, and a
            // fourth byte of 255 from an earlier case would hide it.
            TRecordCase edge(strip, 4, 1);
            edge.R.AlphaMap = alpha;
            edge.R.AlphaMapWidth = 4;
            edge.R.AlphaMapHeight = 1;
            edge.SetUV(k.u, k.v);
            f(&edge.R);
            EXPECT_EQ(edge.Pixel()[3], k.a);
            // u = 0.95 falls at 3.8 texels, past the last centre at 3.5. The colour must still be
            // the edge texel's 40, not a mix with anything beyond the map.
            if (k.u > 0.9f && k.u < 1.0f) {
                EXPECT_EQ(edge.Pixel()[0], 40);
            }
        }
    }
}

TEST(RendererRasterizers, NoMapAddsSaturating)
{
    TRecordCase c(nullptr, 0, 0);
    c.Target.Fill(200, 10, 10);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    c.R.AssignColors4(grey, grey, grey);
    KSN_Renderer4_RasterizeTriangle_Flat_Texture_NoMap(&c.R);
    // The colour is added to what the target already holds: 200 + 127 passes 255 and is held there
    // instead of wrapping to 71, while 10 + 127 = 137 fits.
    EXPECT_EQ(c.Pixel()[0], 255);
    EXPECT_EQ(c.Pixel()[1], 137);
    EXPECT_EQ(c.Pixel()[2], 137);
    EXPECT_EQ(c.Pixel()[3], 255);
}

// [SECTION] Record and clipping

TEST(RasterizeRecord, InitKeepsBuffersAndRestoresWhite)
{
    TKSN_RasterizeTriangle r;
    EXPECT_EQ(r.DestPixels, nullptr);
    EXPECT_FALSE(r.ExtendEdges);
    EXPECT_EQ(r.Color[2][3], 1.0f);
    EXPECT_EQ(r.Light[1], 1.0f);
    uint8_t pixel[4];
    // Only the address is compared later, so the array can stay uninitialised.
    r.DestPixels = pixel;
    r.TriangleIndex = 3;
    const float red[4] = {1, 0, 0, 1};
    r.AssignColors4(red, red, red);
    r.InitPoly(7);
    EXPECT_EQ(r.DestPixels, pixel);
    EXPECT_EQ(r.PolygonIndex, 7);
    EXPECT_EQ(r.TriangleIndex, 0);
    // Green is the telling channel: red had set it to 0, so 1 proves that InitPoly put white back.
    EXPECT_EQ(r.Color[0][1], 1.0f);
}

TEST(LineClipping, Table)
{
    // Each row holds a segment, the clipping plane as axis and limit, the side to keep, and then
    // the expected outcome. In the first row x runs from -5 to 5 with limit 1, so t0 = 6 / 10 =
    // 0.6 and the start moves to z = 6. In the last row the lower side is kept, so the far end is
    // cut at t1 = 0.4. Rows with no change along the axis have no crossing to divide for and are
    // kept or refused whole.
    struct Case {
        float a[3], b[3];
        int axis;
        float limit;
        bool keepGreater;
        bool result;
        float t0, t1;
        float a2[3], b2[3];
    } cases[] = {
        {{-5, 3, 0}, {5, 3, 10}, 0, 1, true, true, 0.6f, 1, {1, 3, 6}, {5, 3, 10}},
        {{-5, 3, 0}, {-2, 3, 0}, 0, 1, true, false, 0, 1, {-5, 3, 0}, {-2, 3, 0}},
        {{0.5f, 0, 0}, {0.5f, 5, 0}, 0, 1, true, false, 0, 1, {0.5f, 0, 0}, {0.5f, 5, 0}},
        {{4, 0, 0}, {4, 5, 0}, 0, 1, true, true, 0, 1, {4, 0, 0}, {4, 5, 0}},
        {{2, 2, 0}, {2, 2, 9}, 2, 1, true, false, 0, 1, {2, 2, 0}, {2, 2, 9}},
        {{1, 0, 0}, {3, 0, 0}, 0, 1, true, true, 0, 1, {1, 0, 0}, {3, 0, 0}},
        {{0, 0, 0}, {10, 0, 0}, 0, 4, false, true, 0, 0.4f, {0, 0, 0}, {4, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a[0] << "," << c.a[1] << " -> " << c.b[0] << "," << c.b[1]);
        float a[3] = {c.a[0], c.a[1], c.a[2]}, b[3] = {c.b[0], c.b[1], c.b[2]};
        // No row expects -1, so a successful call that fails to write a parameter is caught.
        float t0 = -1, t1 = -1;
        EXPECT_EQ(GetClipLineSegmentParameters(c.axis, a, b, t0, t1, c.limit, c.keepGreater), c.result);
        // The parameters are compared only for accepted segments; the 0 and 1 listed in refused
        // rows are placeholders.
        if (c.result) {
            EXPECT_FLOAT_EQ(t0, c.t0);
            EXPECT_FLOAT_EQ(t1, c.t1);
        }
        // Runs after the parameter call because it moves the endpoints in place. A refused segment
        // must come back with both ends unchanged, so the endpoint check below applies to all
        // rows.
        EXPECT_EQ(GetClippedLineSegement(c.axis, a, b, c.limit, c.keepGreater), c.result);
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(a[k], c.a2[k]);
            EXPECT_FLOAT_EQ(b[k], c.b2[k]);
        }
    }
}

} // namespace
