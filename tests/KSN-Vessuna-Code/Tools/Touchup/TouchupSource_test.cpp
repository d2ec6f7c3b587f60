// The stroke's sources: the overlay colour per blend type, what the press
// prepares and what the map pass is handed, the blur (pure passes and the
// real touch-up render with its completion callback and cancel), the clone
// shift, the noise, and the overlay worker's two step callbacks (called by
// the real worker thread for the smudge, directly for the dab geometry).
#include <gtest/gtest.h>

#include "TouchupTestSupport.h"
#include "TouchupSourceTestSupport.h"

#include <atomic>
#include <set>

#include "KSN_Renderer4.h"
#include "KSN_RenderSetup.h"
#include "QORMemory.h"
#include "QORString.h"
#include "TouchupSource.h"

using namespace touchup_test;

namespace {

// Both the planes and the loops in the tests are sized by these, so they must equal the size of
// the fixture's viewport; SetUp asserts this through PaintOverlay. At 200 a column or row number
// still fits a byte, which lets the gradient store positions as colours.
constexpr int W = 200, H = 200;   // the fixture's viewport

// The touch-up renderer as if never made; the run's renderer comes back
// afterwards (it lives for the whole run once made).
struct TNoTouchupRenderer {
    // These initialisers run before the constructor body, so the two globals are saved before they
    // are set to null. The destructor puts them back even when an ASSERT leaves the test early.
    TKSN_Renderer4* Renderer = Touchup_Renderer4;
    TKSN_RenderSetup* Setup = Touchup_RendererSetup4;
    TNoTouchupRenderer() { Touchup_Renderer4 = nullptr, Touchup_RendererSetup4 = nullptr; }
    ~TNoTouchupRenderer() { Touchup_Renderer4 = Renderer, Touchup_RendererSetup4 = Setup; }
};

// Each test starts from an etc brush, two known paint colours and a gradient in the viewport's
// planes, so an expected pixel can be worked out from its column and row alone. The brush tests
// press through GenerateOverlayImage and then compare the brush's images with that gradient.
class TouchupSourceTest : public TouchupFixture {
protected:
    void SetUp() override
    {
        TouchupFixture::SetUp();
        Etc = new TKSN_TouchupEtcBrush();
        Tools.push_back(Etc);
        // The two colours differ in every channel, so a blend type that takes the wrong one fails
        // on each component.
        const float primary[3] = {0.2f, 0.4f, 0.6f}, secondary[3] = {0.5f, 0.25f, 0.75f};
        std::copy(primary, primary + 3, App->paintColor);
        std::copy(secondary, secondary + 3, App->secondaryPaintColor);
        // The overlay must exist at the viewport's size before a test presses. A failed ASSERT
        // here ends SetUp, and gtest then skips the test body.
        Project->SetupOverlayAndBrushShape(View(), PaintBrushSize, PaintBrushHardness);
        ASSERT_EQ(Project->PaintOverlay.GetWidth(), W);
        ASSERT_EQ(Project->PaintOverlay.GetHeight(), H);
        // One test below turns tiling on, so the flag is put back to a known state for each test.
        Project->TileBrushTexture = false;
        FillPlanes(View(), W, H, Gradient());
    }
    void TearDown() override
    {
        // A touch-up render runs on a thread of its own. It has to end before the base class takes
        // the fixture down, or it would still be running during the clean-up.
        WaitForTouchupRendererToComplete();
        TouchupFixture::TearDown();
    }

    // An unlit plane that differs at every pixel within a few rows.
    static TPlanes Gradient()
    {
        // Alpha, light and depth keep their defaults (255, 255 and 1), so every pixel counts as
        // covered. Blue wraps at 256: column 199, row 199 gives 796 & 255 = 28.
        TPlanes p;
        p.Unlit = [](int c, int r, uint8_t* rgb) {
            rgb[0] = uint8_t(c);
            rgb[1] = uint8_t(r);
            rgb[2] = uint8_t((c + 3 * r) & 255);
        };
        return p;
    }
    static const uint8_t* At(TQORImageMap& image, int c, int r)
    {
        // The stride comes from the image's own width and byte count, so this serves one-byte
        // planes as well as RGBA. Nothing checks the range; c and r must lie inside the image.
        return image.GetPixels() + (size_t(r) * size_t(image.GetWidth()) + size_t(c)) * size_t(image.GetBytesPerPixel());
    }
    // A 4 x 4 texture brush (RGBA), made the project's.
    static void LoadTextureBrush()
    {
        auto* pixels = static_cast<unsigned char*>(QORalloc(4 * 4 * 4));
        for (int i = 0; i < 16; ++i) {
            // Red climbs in steps of 16 from 0 to 240, so all sixteen texels differ.
            pixels[i * 4] = uint8_t(16 * i);
            pixels[i * 4 + 1] = 40;
            pixels[i * 4 + 2] = 80;
            pixels[i * 4 + 3] = 255;
        }
        Project->CreateBrushFromData(pixels, 4, 4, 4, nullptr);
        // In a helper an ASSERT returns from the helper only: the calling test is marked as failed
        // but goes on running.
        ASSERT_TRUE(Project->GetCurrentColorizeTextureBrushImage());
        ASSERT_TRUE(Project->GetCurrentColorizeTextureBrushImage()->GetPixels());
    }

    TKSN_TouchupEtcBrush* Etc = nullptr;
};

// ============================================================================
// Overlay colour
// ============================================================================

TEST_F(TouchupSourceTest, OverlayColourFollowsTheBlendType)
{
    // P and S repeat the colours that SetUp gives the application and must be changed together
    // with them.
    const float P[3] = {0.2f, 0.4f, 0.6f}, S[3] = {0.5f, 0.25f, 0.75f}, white[3] = {1, 1, 1};
    struct Case {
        int Type;
        float Strength;
        const float* Rgb;
        float Alpha;
    };
    // Types 31 and 2 take ten times the strength as alpha, capped at 1: 0.05 gives 0.5, and both
    // 0.1 and 0.11 give 1. Types 22, 26 and 28 have alpha 1 whatever the strength. The other rows
    // pass the strength through, and 34 is the one that takes the secondary colour.
    const Case cases[] = {
        {19, 0.3f, white, 0.3f}, {24, 0.3f, white, 0.3f},                            // Lighten, Darken
        {31, 0.05f, white, 0.5f}, {31, 0.1f, white, 1.0f}, {31, 0.5f, white, 1.0f},  // reaches 1 at 0.1
        {2, 0.05f, P, 0.5f}, {2, 0.1f, P, 1.0f}, {2, 0.11f, P, 1.0f}, {2, 0.0f, P, 0.0f},
        {22, 0.3f, P, 1.0f}, {26, 0.3f, P, 1.0f}, {28, 0.3f, P, 1.0f},
        {34, 0.3f, S, 0.3f}, {0, 0.3f, P, 0.3f}, {3, 0.7f, P, 0.7f}, {33, 0.4f, P, 0.4f}, {36, 0.4f, P, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.Type << " strength " << c.Strength);
        Etc->SetBlendType(c.Type);
        PaintBrushStrength = c.Strength;
        // No expected component is negative, so one that GetBrushColor4 leaves unwritten shows up
        // as -1.
        float rgba[4] = {-1, -1, -1, -1};
        Etc->GetBrushColor4(rgba);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(rgba[k], c.Rgb[k]);
        // The scaled alphas come from a float product, hence a tolerance rather than an exact
        // match.
        EXPECT_NEAR(rgba[3], c.Alpha, 1e-6f);
    }
}

// ============================================================================
// Press preparation and the map pass's source image
// ============================================================================

TEST_F(TouchupSourceTest, RenderedTypesHaveNoSourceBeforeTheFirstTouchupRender)
{
    // Other tests in the same run may already have made the renderer, so the state before the
    // first render has to be staged.
    TNoTouchupRenderer none;
    for (int type : {2, 30, 31, 33}) {
        SCOPED_TRACE(type);
        Etc->SetBlendType(type);
        EXPECT_EQ(Etc->GetBrushImage(), nullptr);
    }
    Etc->SetBlendType(3);   // smudge hands over its colour target, never the render
    EXPECT_EQ(Etc->GetBrushImage(), &Etc->OverlayColorImage);
}

TEST_F(TouchupSourceTest, PressPreparesTheSourceOfEachTypeWithoutATextureBrush)
{
    PaintBrushStrength = 0.5f;
    struct Case {
        int Type;
        // Colour means a flat fill with the brush colour, AllWhite a fill with 255 in all four
        // bytes, and Untouched that the press leaves the image as it found it.
        enum { Colour, AllWhite, Untouched } Made;
        bool ImageIsOverlay;   // else none
    };
    const Case cases[] = {
        {0, Case::Colour, false},   {7, Case::Colour, false},    {13, Case::Colour, false},
        {15, Case::Colour, false},  {17, Case::Colour, false},   {19, Case::Colour, false},
        {20, Case::Colour, false},  {22, Case::Colour, false},   {24, Case::Colour, false},
        {26, Case::Colour, false},  {34, Case::AllWhite, false}, {1, Case::Untouched, true},
        {14, Case::Untouched, true}, {23, Case::Untouched, true}, {35, Case::Untouched, true},
        {36, Case::Untouched, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.Type);
        Etc->SetBlendType(c.Type);
        Etc->OverlayColorImage.SetDimensions(W, H, 4);
        // 77 occurs in none of the expected fills, so an untouched image can be told from one that
        // the press has painted.
        Etc->OverlayColorImage.ClearToValue(77);
        EXPECT_FALSE(Etc->WorkhorseRequiresColorBlending());
        Etc->GenerateOverlayImage(nullptr, View());
        ASSERT_EQ(Etc->OverlayColorImage.GetWidth(), W);
        ASSERT_EQ(Etc->OverlayColorImage.GetBytesPerPixel(), 4);
        float rgba[4];
        Etc->GetBrushColor4(rgba);
        uint8_t expected[4] = {77, 77, 77, 77};
        // The colour is cut down to a byte, not rounded, and alpha is 255 although the brush alpha
        // may be lower. Primary green 0.4 becomes 102; white stays 255.
        if (c.Made == Case::Colour)
            for (int k = 0; k < 4; ++k) expected[k] = k == 3 ? 255 : uint8_t(int(255.0f * rgba[k]));
        if (c.Made == Case::AllWhite) std::fill(expected, expected + 4, uint8_t(255));
        // Mismatches are counted and checked once, so a bad fill gives one failure per type
        // instead of 40,000.
        int wrong = 0;
        for (int r = 0; r < H; ++r)
            for (int col = 0; col < W; ++col)
                wrong += !std::equal(expected, expected + 4, At(Etc->OverlayColorImage, col, r));
        EXPECT_EQ(wrong, 0);
        // Types with a flat colour hand over no image at all, even though their overlay has been
        // filled.
        EXPECT_EQ(Etc->GetBrushImage(), c.ImageIsOverlay ? &Etc->OverlayColorImage : nullptr);
    }
}

TEST_F(TouchupSourceTest, TextureBrushBlendsInTheWorkerUnlessTiledWhereTheTileImageIsCopied)
{
    LoadTextureBrush();
    Etc->SetBlendType(0);

    // Untiled: the worker blends the stamp into a colour target made of the unlit view.
    Project->TileBrushTexture = false;
    ASSERT_TRUE(Etc->WorkhorseRequiresColorBlending());
    Etc->GenerateOverlayImage(nullptr, View());
    EXPECT_EQ(Etc->GetBrushImage(), &Etc->OverlayColorImage);
    // The source is as wide as the brush stamp, so each stamp pixel has its own texture colour
    // when the worker lays a dab.
    EXPECT_EQ(Etc->SourceImage.GetWidth(), Project->BrushStamp.GetWidth());
    EXPECT_EQ(Etc->SourceImage.GetBytesPerPixel(), 4);
    const uint8_t* p = At(Etc->OverlayColorImage, 37, 11);
    EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{37, 11, (37 + 33) & 255, 255}));
    EXPECT_EQ(*At(Etc->OverlayColorAlpha, 37, 11), 255);
    Etc->SetBlendType(3);
    EXPECT_TRUE(Etc->WorkhorseRequiresColorBlending());
    // A loaded texture brush is not enough on its own: type 1 still needs no blending in the
    // worker.
    Etc->SetBlendType(1);
    EXPECT_FALSE(Etc->WorkhorseRequiresColorBlending());

    // Tiled: no blending; the rendered tile image reaches the overlay pixel for pixel.
    Etc->SetBlendType(0);
    Project->TileBrushTexture = true;
    ASSERT_FALSE(Etc->WorkhorseRequiresColorBlending());
    TQORImageMap* tile = Project->GetRenderedTileBrushImage();
    ASSERT_TRUE(tile);
    // The test writes the tile image by hand, at the view's size, so the result does not depend on
    // how the project would render it.
    tile->SetDimensions(W, H, 4);
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            uint8_t* t = tile->GetPixels() + (size_t(r) * W + size_t(c)) * 4;
            // Alpha varies too, so a press that forced it to 255 instead of copying it would fail
            // the memcmp below.
            t[0] = uint8_t(c * 7), t[1] = uint8_t(r * 5), t[2] = uint8_t(c ^ r), t[3] = uint8_t(c + r);
        }
    // Asking a second time must give back the same image; otherwise the press could copy from one
    // that does not hold the pattern just written.
    ASSERT_EQ(Project->GetRenderedTileBrushImage(), tile);
    Etc->GenerateOverlayImage(nullptr, View());
    EXPECT_EQ(std::memcmp(Etc->OverlayColorImage.GetPixels(), tile->GetPixels(), size_t(W) * H * 4), 0);
    // In tiled mode the map pass is handed the texture brush itself, while the overlay holds the
    // copied tile.
    EXPECT_EQ(Etc->GetBrushImage(), Project->GetCurrentColorizeTextureBrushImage());
}

TEST_F(TouchupSourceTest, ResampledTextureWrapsAndInterpolates)
{
    // 2 x 1 texture over a 4 x 1 view: u = 0.5 i - 0.25, wrapping at both ends.
    const uint8_t texture[8] = {0, 0, 0, 255, 200, 100, 40, 255};
    uint8_t view[16] = {};
    touchup_source::ResampleWrapped(view, 4, 1, texture, 2, 1);
    // Column 0 samples u = -0.25 -> 1.75, clamped to the last texel with no fraction.
    EXPECT_EQ(view[0], 200);
    // The fraction weighs the right-hand texel: 0 * 0.75 + 200 * 0.25 = 50. The next column has
    // the weights swapped and gets 150.
    EXPECT_EQ(view[4], 50);    // u = 0.25
    EXPECT_EQ(view[8], 150);   // u = 0.75
    EXPECT_EQ(view[12], 200);  // u = 1.25: the last texel has no neighbour to its right
    EXPECT_EQ(view[15], 255);
}

// ============================================================================
// Blur
// ============================================================================

TEST_F(TouchupSourceTest, BlurRunsOnePassAtStrengthZeroTenAtHalfAndTwentyAtFull)
{
    struct Case {
        float Strength;
        int Passes;
    };
    // The counts follow strength times 20, rounded up, with at least one pass: 0.05 gives 1, 0.06
    // gives 1.2 and so 2, and 0 still gives 1.
    for (const Case c : {Case{0.0f, 1}, Case{0.5f, 10}, Case{1.0f, 20}, Case{0.05f, 1}, Case{0.06f, 2}}) {
        SCOPED_TRACE(c.Strength);
        ASSERT_EQ(touchup_source::BlurPassCount(c.Strength), c.Passes);
        // A white half against a black half: each pass reaches one column further into the white.
        constexpr int w = 64, h = 3;
        // The stencil is open everywhere, so only the number of passes limits how far the black
        // spreads.
        std::vector<uint8_t> image(size_t(w) * h * 4), stencil(size_t(w) * h, 255);
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &image[(size_t(r) * w + size_t(x)) * 4];
                p[0] = p[1] = p[2] = x < 32 ? 255 : 0;
                p[3] = 255;
            }
        const uint8_t background[3] = {1, 2, 3};
        touchup_source::BlurImage(image.data(), w, h, 4, stencil.data(), touchup_source::BlurPassCount(c.Strength),
                                  background);
        int reached = 0;
        // This looks at the middle row and counts white columns that have darkened at all, by
        // however little. The longest reach, 20 columns, stays short of the 32 in the white half,
        // so the left border never cuts the count.
        for (int x = 0; x < 32; ++x) reached += image[(size_t(w) + size_t(x)) * 4] < 255;
        EXPECT_EQ(reached, c.Passes);
    }
}

TEST_F(TouchupSourceTest, BlurAveragesOnlyThroughTheStencilWeightedByAlpha)
{
    // 3 x 1: the middle pixel sees its two neighbours; the right one is outside the stencil.
    uint8_t image[12] = {90, 90, 90, 255, 30, 30, 30, 85, 250, 250, 250, 255};
    const uint8_t stencil[3] = {255, 255, 0};
    const uint8_t background[3] = {7, 8, 9};
    touchup_source::BlurImage(image, 3, 1, 4, stencil, 1, background);
    // Middle: (90 * 255 + 30 * 85) / 340 = 75, alpha (255 * 255 + 85 * 85) / 340 = 212.
    EXPECT_EQ(image[4], 75);
    EXPECT_EQ(image[7], 212);
    // A pixel outside the stencil takes the background colour with alpha 0, and its own 250 has
    // not entered the middle pixel's average.
    EXPECT_EQ((std::array<int, 4>{image[8], image[9], image[10], image[11]}), (std::array<int, 4>{7, 8, 9, 0}));
}

TEST_F(TouchupSourceTest, BlurRenderWithoutGeometryIsTheSecondaryColourAndACancelledOneStaysUnblurred)
{
    // The viewport's own render shows nothing, so the stencil is 0 everywhere.
    TPlanes empty = Gradient();
    empty.Depth = [](int, int) { return 0.0f; };
    FillPlanes(View(), W, H, empty);
    // The planes have just been refilled, so a stencil made from the earlier depth would no longer
    // match them.
    Project->InvalidateAffectedObjectsStencil();
    // The secondary colour cut down to bytes: 0.5 * 255 = 127.5 gives 127, 0.25 gives 63 and 0.75
    // gives 191. Alpha is 0, as for any pixel that the blur finds outside the stencil.
    const uint8_t secondary[4] = {127, 63, 191, 0};
    // The renderer's set-up is looked up at each call, so this may be used only once a render has
    // made it, and only while no render is writing the image.
    const auto allSecondary = [&] {
        TQORImageMap& image = Touchup_RendererSetup4->RenderedImage;
        if (image.GetWidth() != W || image.GetHeight() != H) return false;
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c)
                if (!std::equal(secondary, secondary + 4, At(image, c, r))) return false;
        return true;
    };

    // The plain render of the same view (edge enhance takes no callback).
    Etc->SetBlendType(30);
    Etc->GenerateOverlayImage(nullptr, View());
    WaitForTouchupRendererToComplete();
    ASSERT_TRUE(Touchup_RendererSetup4);
    const std::vector<uint8_t> plain(Touchup_RendererSetup4->RenderedImage.GetPixels(),
                                     Touchup_RendererSetup4->RenderedImage.GetPixels() + size_t(W) * H * 4);
    // The plain render must not look like the blurred result already, or the check after the blur
    // would prove nothing.
    ASSERT_FALSE(allSecondary());

    // The blur runs at the render's end; it reads the stencil as the press
    // found it, whatever the project's stencil becomes meanwhile.
    PaintBrushStrength = 0.0f;
    Etc->SetBlendType(2);
    Etc->GenerateOverlayImage(nullptr, View());
    Project->AffectedObjectsStencil.ClearToValue(255);
    // No explicit wait comes before the pixel check below, so the test relies on GetBrushImage
    // returning only when the render and its blur are done.
    EXPECT_EQ(Etc->GetBrushImage(), &Touchup_RendererSetup4->RenderedImage);
    EXPECT_TRUE(allSecondary());

    // A render cancelled before its end runs no blur. The render thread is
    // held at its start until the cancel has been asked for.
    const TKSN_ViewportProjectHooks saved = KSN_GetViewportProjectHooks();
    TKSN_ViewportProjectHooks held = saved;
    // The hook lambdas capture nothing, so what they share with the test has to be static. A
    // static outlives the test, hence the reset before each use.
    static std::atomic<bool> entered{false};
    entered = false;
    held.GetObjectList = [] {
        entered = true;
        // CancelRequested is a plain bool set from another thread; the atomic_ref makes this loop
        // see the change without a data race.
        while (!std::atomic_ref<bool>(Touchup_RendererSetup4->CancelRequested).load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::vector<TKSN_Object*>{};
    };
    KSN_SetViewportProjectHooks(held);
    Etc->GenerateOverlayImage(nullptr, View());
    while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The test has waited for the hook to be entered, so the cancel meets a render that is surely
    // under way. The hooks go back only afterwards, since the render thread is still inside the
    // held one.
    CancelTouchupRenderer();
    KSN_SetViewportProjectHooks(saved);
    EXPECT_FALSE(Touchup_Renderer4->IsRendering());
    // The previous press left this image all secondary, so the check also shows that the cancelled
    // render replaced those pixels.
    EXPECT_FALSE(allSecondary());
}

TEST_F(TouchupSourceTest, NewTouchupRenderEndsTheRunningOneFirst)
{
    const TKSN_ViewportProjectHooks saved = KSN_GetViewportProjectHooks();
    TKSN_ViewportProjectHooks held = saved;
    static std::atomic<int> renders{0};
    static std::atomic<int> running{0};
    static std::atomic<int> mostAtOnce{0};
    renders = running = mostAtOnce = 0;
    held.GetObjectList = [] {
        ++renders;
        // The increment counts this render as well, so the peak stays at 1 only if the previous
        // render has left the hook before the next one enters.
        mostAtOnce = std::max(mostAtOnce.load(), ++running);
        // Each render waits here until it is cancelled (the next press does that).
        for (int i = 0; i < 2000 && !std::atomic_ref<bool>(Touchup_RendererSetup4->CancelRequested).load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --running;
        return std::vector<TKSN_Object*>{};
    };
    KSN_SetViewportProjectHooks(held);
    Etc->SetBlendType(31);
    // Each round waits until its render has entered the hook. Without that, the next press could
    // cancel a render before it was counted, and the total of 3 would depend on timing.
    for (int i = 0; i < 3; ++i) {
        Etc->GenerateOverlayImage(nullptr, View());
        while (renders < i + 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // No further press follows the third render, so it is ended here, before the hooks are
    // restored and the counters read.
    CancelTouchupRenderer();
    KSN_SetViewportProjectHooks(saved);
    EXPECT_EQ(renders, 3);
    EXPECT_EQ(mostAtOnce, 1);
    EXPECT_EQ(running, 0);
}

// ============================================================================
// Clone
// ============================================================================

TEST_F(TouchupSourceTest, CloneImageShiftsTheUnlitViewAndWraps)
{
    constexpr int w = 8, h = 4;
    uint8_t unlit[w * h * 3];
    float depth[w * h];
    for (int i = 0; i < w * h; ++i) {
        unlit[i * 3] = uint8_t(i % w), unlit[i * 3 + 1] = uint8_t(i / w), unlit[i * 3 + 2] = 9;
        // Depth 0 marks a pixel where the view shows nothing.
        depth[i] = (i % w == 5 && i / w == 2) ? 0.0f : 1.0f;   // one empty background pixel
    }
    struct Case {
        float U, V;
        int Ox, Oy;
        float Fx;
    };
    // The shift is the offset times half the view size, wrapped into the view. U = -0.5 gives -2
    // columns, which wraps to 6, and 6 / 8 = 0.75; V = -0.5 gives -1 row, which wraps to 3.
    const Case cases[] = {{0, 0, 0, 0, 0.0f}, {1, 0, 4, 0, 0.5f}, {-0.5f, 0, 6, 0, 0.75f}, {0, 1, 0, 2, 0.0f},
                          {0.25f, -0.5f, 1, 3, 0.125f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.U << ", " << c.V);
        uint8_t target[w * h * 4];
        int ox = -1, oy = -1;
        float fx = -1, fy = -1;
        touchup_source::MakeCloneImage(target, unlit, depth, w, h, c.U, c.V, ox, oy, fx, fy);
        EXPECT_EQ(ox, c.Ox);
        EXPECT_EQ(oy, c.Oy);
        EXPECT_FLOAT_EQ(fx, c.Fx);
        for (int r = 0; r < h; ++r)
            for (int k = 0; k < w; ++k) {
                const uint8_t* p = target + (r * w + k) * 4;
                // A target pixel reads from the right by the offset, around the edge if need be:
                // with an offset of 6, column 3 reads (3 + 6) % 8 = 1.
                const int sk = (k + c.Ox) % w, sr = (r + c.Oy) % h;
                ASSERT_EQ(p[0], sk);
                ASSERT_EQ(p[1], sr);
                // Alpha drops to 0 if either the pixel itself or the one it copies from is empty.
                // With a shift of 4 columns, both (5, 2) and (1, 2), which reads from column 5,
                // are empty.
                const bool empty = (k == 5 && r == 2) || (sk == 5 && sr == 2);
                ASSERT_EQ(p[3], empty ? 0 : 255) << k << "," << r;
            }
    }
}

TEST_F(TouchupSourceTest, ClonePressMakesTheShiftedImageAndNamesTheOffset)
{
    Etc->SetBlendType(33);
    Etc->CloneOffsetU = 1.0f;
    Etc->CloneOffsetV = 0.0f;
    std::vector<std::string> debug;
    // The message callback captures nothing, so it reaches the local vector through this pointer.
    // The callback is taken off again right after the press, before the vector goes out of scope.
    static std::vector<std::string>* lines = nullptr;
    lines = &debug;
    OS.AssignOnDebugMessage([](char* text) { lines->push_back(text); });
    Etc->GenerateOverlayImage(nullptr, View());
    OS.AssignOnDebugMessage(nullptr);
    // An offset of 1 is half of the 200 columns, so 100 pixels, or 0.5 of the width.
    EXPECT_NE(std::find(debug.begin(), debug.end(), "Offset = 100,0, 0.500, 0.000"), debug.end());
    const uint8_t* p = At(Etc->OverlayColorImage, 30, 7);
    // The gradient's red is its column, so 30 + 100 = 130 shows where the pixel came from; the row
    // stays 7.
    EXPECT_EQ(p[0], 130);
    EXPECT_EQ(p[1], 7);
    EXPECT_EQ(p[3], 255);
}

// ============================================================================
// Noise
// ============================================================================

TEST_F(TouchupSourceTest, NoiseMovesEachChannelByItsStepWithinTheByteRange)
{
    Etc->SetBlendType(28);
    struct Case {
        float Strength;
        int Step;
    };
    // The step is strength times 20 but never below 1: 0.5 gives 10, while 0.04 (0.8) and 0 both
    // give 1.
    for (const Case c : {Case{0.04f, 1}, Case{0.5f, 10}, Case{0.0f, 1}, Case{1.0f, 20}}) {
        SCOPED_TRACE(c.Strength);
        PaintBrushStrength = c.Strength;
        QORSetRandomSeed(1234);
        Etc->GenerateOverlayImage(nullptr, View());
        std::vector<uint8_t> first(Etc->OverlayColorImage.GetPixels(),
                                   Etc->OverlayColorImage.GetPixels() + size_t(W) * H * 4);
        std::set<int> moves;
        for (int r = 0; r < H; ++r)
            for (int col = 0; col < W; ++col) {
                // This repeats the formula of Gradient() and must change along with it.
                const uint8_t u[3] = {uint8_t(col), uint8_t(r), uint8_t((col + 3 * r) & 255)};
                const uint8_t* p = &first[(size_t(r) * W + size_t(col)) * 4];
                ASSERT_EQ(p[3], 255);
                for (int k = 0; k < 3; ++k) {
                    const int d = p[k] - u[k];
                    // At the ends of the range the move is clipped.
                    if (u[k] + c.Step <= 255 && u[k] - c.Step >= 0) moves.insert(std::abs(d));
                    ASSERT_LE(std::abs(d), c.Step);
                }
            }
        // Away from the ends of the range, a channel either stays put or moves by exactly the full
        // step, with nothing in between.
        EXPECT_EQ(moves, (std::set<int>{0, c.Step}));
        // One seed, one image.
        QORSetRandomSeed(1234);
        // Equal bytes from an equal seed mean that the noise draws its numbers from the seeded
        // generator alone.
        Etc->GenerateOverlayImage(nullptr, View());
        EXPECT_EQ(std::memcmp(first.data(), Etc->OverlayColorImage.GetPixels(), first.size()), 0);
    }
}

TEST_F(TouchupSourceTest, NoiseReadsTheLitImageAtFourBytesWhenTheUnlitPlaneIsMissing)
{
    TPlanes lit;
    lit.WithUnlit = false;
    lit.Unlit = [](int, int, uint8_t* rgb) { rgb[0] = rgb[1] = rgb[2] = 100; };
    // An alpha far from the colour value exposes a wrong stride: reading the lit image at three
    // bytes per pixel would bring 7s in among the 100s.
    lit.Alpha = [](int, int) { return uint8_t(7); };
    FillPlanes(View(), W, H, lit);
    Etc->SetBlendType(28);
    PaintBrushStrength = 0.04f;
    std::vector<std::string> warnings;
    static std::vector<std::string>* sink = nullptr;
    sink = &warnings;
    OS.AssignOnWarningMessage([](char* text) { sink->push_back(text); });
    Etc->GenerateOverlayImage(nullptr, View());
    OS.AssignOnWarningMessage(nullptr);
    // Comparing the whole list also checks that the warning is given once per press, not once per
    // pixel.
    EXPECT_EQ(warnings, (std::vector<std::string>{"UnlitRenderedPixels == NULL, using R4 normal pixels instead..."}));
    int wrong = 0;
    // At strength 0.04 the noise step is 1, so a channel may differ from 100 by 1 at most.
    for (size_t i = 0; i < size_t(W) * H; ++i)
        for (int k = 0; k < 3; ++k) wrong += std::abs(Etc->OverlayColorImage.GetPixels()[i * 4 + size_t(k)] - 100) > 1;
    EXPECT_EQ(wrong, 0);
}

// ============================================================================
// Step callbacks
// ============================================================================

// A worker with a 5 x 5 stamp over an 8 x 8 target, for the dab geometry.
struct TSmallWorker {
    TOverlay_Workhorse Worker;
    TSmallWorker()
    {
        Worker.StampImage.SetDimensions(5, 5, 1);
        Worker.StampImage.ClearToValue(255);
        Worker.OverlayAlpha.SetDimensions(8, 8, 1);
        Worker.OverlayColorImage.SetDimensions(8, 8, 4);
        Worker.OverlayColorImage.ClearToValue(0);
        Worker.SourceImage.SetDimensions(5, 5, 4);
        // One weight per stamp pixel, row by row. All start at 0, so a dab changes nothing until a
        // test sets weights.
        Worker.DabWeights.assign(25, 0.0f);
    }
    const uint8_t* Target(int c, int r) { return Worker.OverlayColorImage.GetPixels() + (r * 8 + c) * 4; }
};

TEST_F(TouchupSourceTest, ClippedDabStaysAlignedWithTheView)
{
    struct Case {
        float X, Y;
        int StampCol, StampRow;
        int Col, Row;
    };
    // The dab's corner is at column (x + 1) 4 - 2, row (y + 1) 4 - 2.
    const Case cases[] = {
        {-1.0f, 0.0f, 3, 2, 1, 4},   // clipped at the left edge
        {1.0f, 0.0f, 1, 2, 7, 4},    // at the right edge
        {0.0f, -1.0f, 2, 4, 4, 2},   // at the bottom
        {0.0f, 1.0f, 0, 0, 2, 6},    // at the top
        {0.0f, 0.0f, 0, 0, 2, 2},    // whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.X << ", " << c.Y);
        TSmallWorker w;
        uint8_t* s = w.Worker.SourceImage.GetPixels();
        for (int i = 0; i < 25; ++i) s[i * 4] = 200, s[i * 4 + 1] = 100, s[i * 4 + 2] = 50, s[i * 4 + 3] = 255;
        // With a single non-zero weight just one target pixel may change, so a clip that shifts
        // the stamp against the view shows up as a hit in the wrong place. For x = -1 the corner
        // is at column -2, and stamp column 3 lands on column 1.
        w.Worker.DabWeights[size_t(c.StampRow * 5 + c.StampCol)] = 1.0f;
        OnOverlayBrushStepForBrushImageFunc(&w.Worker, c.X, c.Y, c.X, c.Y);
        for (int r = 0; r < 8; ++r)
            for (int col = 0; col < 8; ++col) {
                const bool hit = col == c.Col && r == c.Row;
                ASSERT_EQ(w.Target(col, r)[0], hit ? 200 : 0) << col << "," << r;
                ASSERT_EQ(w.Target(col, r)[2], hit ? 50 : 0);
                ASSERT_EQ(w.Target(col, r)[3], 0);   // the target's alpha is not the stamp's business
            }
    }
}

TEST_F(TouchupSourceTest, BrushImageStepMovesTowardTheStampByWeightTimesAlpha)
{
    struct Case {
        int StampAlpha;
        float Weight;
        int Target, Stamp, Expected;
    };
    // The amount a is stamp alpha times weight, cut to an integer, and the target moves by (stamp
    // - target) * a / 255, also cut. For 255 and 0.5, a is 127 and 200 * 127 / 255 = 99.6 gives
    // 99, so 200 becomes 101.
    const Case cases[] = {
        {255, 1.0f, 0, 255, 255}, {128, 0.5f, 0, 255, 64},    // a = 64
        {255, 0.5f, 200, 0, 101},                            // a = 127: 200 - 99
        {0, 1.0f, 90, 10, 90},    {255, 0.0f, 90, 10, 90},   // a = 0 changes nothing
        {255, 1.0f, 17, 17, 17},  {1, 1.0f, 0, 255, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.StampAlpha << " x " << c.Weight);
        TSmallWorker w;
        w.Worker.OverlayColorImage.ClearToValue(uint8_t(c.Target));
        uint8_t* s = w.Worker.SourceImage.GetPixels();
        for (int i = 0; i < 25; ++i) s[i * 4] = s[i * 4 + 1] = s[i * 4 + 2] = uint8_t(c.Stamp), s[i * 4 + 3] = uint8_t(c.StampAlpha);
        w.Worker.DabWeights.assign(25, c.Weight);
        OnOverlayBrushStepForBrushImageFunc(&w.Worker, 0, 0, 0, 0);
        // At (0, 0) the dab covers columns and rows 2 to 6, so (3, 3) lies inside it.
        EXPECT_EQ(w.Target(3, 3)[0], c.Expected);
        // ClearToValue wrote the target value into alpha as well, so finding it there means the
        // step left alpha alone.
        EXPECT_EQ(w.Target(3, 3)[3], c.Target);
    }
}

TEST_F(TouchupSourceTest, SmudgeStrokeCarriesTheFirstColourAlongThroughTheWorker)
{
    Etc->SetBlendType(3);
    PaintBrushStepPercent = 0.1f;   // one dab every 2 pixels
    ASSERT_TRUE(Etc->WorkhorseRequiresColorBlending());
    Etc->OverlayColorImage.SetDimensions(W, H, 4);
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            uint8_t* p = Etc->OverlayColorImage.GetPixels() + (size_t(r) * W + size_t(c)) * 4;
            // The left half is pure red and the right half pure blue, so red found right of column
            // 100 can only have been carried there.
            p[0] = c < 100 ? 255 : 0, p[1] = 0, p[2] = c < 100 ? 0 : 255, p[3] = 255;
        }
    Etc->OverlayColorAlpha.SetDimensions(W, H, 1);
    Etc->OverlayColorAlpha.ClearToValue(255);
    // The source starts out empty, so the stroke brings no colour along from an earlier brush.
    Etc->SourceImage.SetDimensions(0, 0, 4);
    OverlayWorkhorse->Start(Etc);
    ASSERT_EQ(OverlayWorkhorse->StepCallback, &OnOverlayBrushStepForSmudgeFunc);
    // Left to right across the boundary at column 100, along row 100.
    for (int i = 0; i <= 20; ++i) AddNewPointToWorkhorse(Etc, TKSN_Brush_Point(-0.2f + 0.02f * float(i), 0.0f, 1.0f, i));
    // The points run from x = -0.2 to 0.2, which is column 80 to 120 in steps of 2. The worker
    // thread takes them in its own time, so its image may be read only after this wait.
    OverlayWorkhorse_WaitToFinish();
    TQORImageMap& out = OverlayWorkhorse->OverlayColorImage;
    ASSERT_EQ(out.GetWidth(), W);
    // Red reaches past the boundary along the stroke, the blue behind it is
    // never dragged back, and nothing outside the dabs changes.
    EXPECT_GT(At(out, 104, 100)[0], 100);
    EXPECT_LT(At(out, 104, 100)[2], 155);
    EXPECT_EQ(At(out, 90, 100)[0], 255);
    EXPECT_EQ(At(out, 90, 100)[2], 0);
    // A step of 2 pixels at 0.1 means a brush about 20 pixels wide, so the dabs end near column
    // 130 and row 110. Row 150 and column 170 are well clear of them.
    EXPECT_EQ(At(out, 104, 150)[2], 255);
    EXPECT_EQ(At(out, 170, 100)[2], 255);
    EXPECT_EQ(At(out, 170, 100)[0], 0);
}

} // namespace
