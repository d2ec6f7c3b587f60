// What a touch-up stroke paints from, per blend type: the press preparation
// (GenerateOverlayImage and its generators), the touch-up renderer with the
// blur that runs when its render ends, the answers of the map pass
// (GetBrushImage, GetBrushColor4) and the overlay worker's two step
// callbacks (see TouchupSource.h).
//
// Index:
//   [SECTION] Globals
//   [SECTION] Image arithmetic
//   [SECTION] Overlay colour and source image
//   [SECTION] Press preparation
//   [SECTION] Touch-up renderer and blur
//   [SECTION] Step callbacks
#include "TouchupSource.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "KSN_Application.h"
#include "KSN_BlendTypes.h"
#include "KSN_DepthBuffer.h"
#include "KSN_Project.h"
#include "KSN_Renderer4.h"
#include "KSN_RenderSetup.h"
#include "KSN_TouchupBrush.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "OverlayWorkhorse.h"
#include "QORLookupTables.h"
#include "QORString.h"

// ============================================================================
// [SECTION] Globals
// ============================================================================

TKSN_Renderer4* Touchup_Renderer4 = nullptr;
// Created together with Touchup_Renderer4 on the first press that needs a render, and kept from
// then on. That pairing is why the code below tests one pointer of the two before using both.
TKSN_RenderSetup* Touchup_RendererSetup4 = nullptr;
bool IncludeLightingInOverlay = false;

namespace {

// Blend type numbers as GetBlendType returns them. Lighten, darken and the two contrast types also
// fall inside the ranges of IsColorType, so a test for one of them has to come before the general
// colour case wherever they differ.
constexpr int BlendBlur = 2;
constexpr int BlendSmudge = 3;
constexpr int BlendLighten = 19;
constexpr int BlendContrastUp = 22;
constexpr int BlendDarken = 24;
constexpr int BlendContrastDown = 26;
constexpr int BlendNoise = 28;
constexpr int BlendEdgeEnhance = 30;
constexpr int BlendEmboss = 31;
constexpr int BlendClone = 33;
constexpr int BlendErase = 34;

// The colour types: they paint the brush colour or the brush texture.
bool IsColorType(int b)
{
    // The gaps matter: 14, 18 and 23 are not colour types, and neither are smudge (3), noise (28)
    // or erase (34), which the callers handle by name.
    return b == 0 || (b >= 7 && b <= 13) || (b >= 15 && b <= 17) || (b >= 19 && b <= 22) || (b >= 24 && b <= 26);
}

// The types for which a press starts a render on Touchup_Renderer4. The others work from the
// viewport's own last render or from the brush colour and texture.
bool RendersViewport(int b)
{
    return b == BlendBlur || b == BlendSmudge || b == BlendEdgeEnhance || b == BlendEmboss || b == BlendClone;
}

// What the blur reads, taken on the interface thread when its render starts:
// the render thread never touches a project image. One render runs at a time
// (a new one cancels and joins the old first), so the render thread is the
// only reader while it runs.
struct TBlurJob {
    // One byte a pixel, 0 outside the affected objects. Left empty when no usable stencil was
    // found, which makes GenerateBlurredImage leave the render as it is.
    std::vector<uint8_t> Stencil;
    int Width = 0, Height = 0;
    float Strength = 0.0f;
    uint8_t Background[3] = {};
};
TBlurJob BlurJob;

// The viewport's last render: its size, unlit plane (RGB), rendered image
// (RGBA) and depth (floats, 0 where nothing was drawn); null where missing.
struct TViewRender {
    int W = 0, H = 0;
    uint8_t* Unlit = nullptr;
    uint8_t* Lit = nullptr;
    const float* Depth = nullptr;
};

// Gathers borrowed pointers into the viewport's render set-up, so the result is good until those
// images are resized or freed. A missing viewport or an empty render gives size 0 and null planes,
// and callers must check each plane they read.
TViewRender ViewRender(TKSN_Viewport* viewport)
{
    TViewRender r;
    if (!viewport || !viewport->renderSetup) return r;
    TKSN_RenderSetup& s = *viewport->renderSetup;
    r.W = s.RenderedImage.GetWidth();
    r.H = s.RenderedImage.GetHeight();
    if (r.W <= 0 || r.H <= 0) return TViewRender{};
    // Each plane is accepted just at the rendered image's size and the expected pixel format, so
    // that one pixel index is valid in all planes that are not null.
    if (s.UnlitImage.GetWidth() == r.W && s.UnlitImage.GetHeight() == r.H && s.UnlitImage.GetBytesPerPixel() == 3)
        r.Unlit = s.UnlitImage.GetPixels();
    if (s.RenderedImage.GetBytesPerPixel() == 4) r.Lit = s.RenderedImage.GetPixels();
    TKSN_DepthBuffer& d = s.DepthBuffer;
    if (d.type == DEPTH_BUFFER_TYPE_FLOAT && d.width == r.W && d.height == r.H) r.Depth = d.GetDataFloat();
    return r;
}

// True when a brush image is loaded and has pixels. Tiling is not looked at here;
// WorkhorseRequiresColorBlending adds that condition itself.
bool TextureBrushInUse()
{
    if (!Project || !Project->BrushImageLoaded) return false;
    TQORImageMap* image = Project->GetCurrentColorizeTextureBrushImage();
    return image && image->GetPixels();
}

} // namespace

// ============================================================================
// [SECTION] Image arithmetic
// ============================================================================

namespace touchup_source {

// Writes four floats: the colour and, in the fourth, how strongly the overlay shows. Most types
// pass the strength straight through as alpha. A null colour pointer counts as black.
void OverlayColor(int b, const float* primary, const float* secondary, float s, float* rgba)
{
    const float* colour = b == BlendErase ? secondary : primary;
    for (int c = 0; c < 3; ++c) rgba[c] = colour ? colour[c] : 0.0f;
    rgba[3] = s;
    if (b == BlendBlur) {
        // The blur's strength already sets its number of passes, so alpha just fades in over the
        // lowest tenth: strength 0.05 gives 0.5, and 0.1 or more gives full alpha.
        rgba[3] = s > 0.1f ? 1.0f : s / 0.1f;
    } else if (b == BlendLighten || b == BlendDarken) {
        rgba[0] = rgba[1] = rgba[2] = 1.0f;
    } else if (b == BlendContrastUp || b == BlendContrastDown || b == BlendNoise) {
        rgba[3] = 1.0f;
    } else if (b == BlendEmboss) {
        rgba[0] = rgba[1] = rgba[2] = 1.0f;
        // Emboss reaches full alpha at a tenth of the strength range as well: 0.05 gives 0.5, and
        // 0.3 would give 3 and is held at 1.
        rgba[3] = std::clamp(10.0f * s, 0.0f, 1.0f);
    }
}

// Strength 0 still gives one pass, 0.5 gives 10 (10.5 cut down) and 1 gives 20.
int BlurPassCount(float strength) { return int(19.0f * strength + 1.0f); }

// Repeated 3 by 3 weighted mean, swapping two buffers between passes so that a pass never reads
// its own output. The depth must be 3 or 4, because the sums have four slots, and background must
// point to three bytes. The result ends up in image whatever the number of passes.
void BlurImage(uint8_t* image, int W, int H, int depth, const uint8_t* stencil, int passes,
               const uint8_t* background)
{
    if (!image || !stencil || W <= 0 || H <= 0 || depth < 3 || passes <= 0) return;
    const size_t bytes = size_t(W) * size_t(H) * size_t(depth);
    std::vector<uint8_t> other(bytes);
    uint8_t* from = image;
    uint8_t* to = other.data();
    for (int pass = 0; pass < passes; ++pass) {
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) {
                const size_t at = size_t(r) * size_t(W) + size_t(c);
                uint8_t* out = to + at * size_t(depth);
                // Pixels outside the stencil become background with zero alpha. They are also
                // skipped as neighbours below, so the background never bleeds into the objects.
                if (stencil[at] == 0) {
                    std::memcpy(out, background, 3);
                    if (depth == 4) out[3] = 0;
                    continue;
                }
                int64_t sum[4] = {}, weights = 0;
                for (int y = std::max(r - 1, 0); y <= std::min(r + 1, H - 1); ++y)
                    for (int x = std::max(c - 1, 0); x <= std::min(c + 1, W - 1); ++x) {
                        const size_t n = size_t(y) * size_t(W) + size_t(x);
                        if (stencil[n] == 0) continue;
                        const uint8_t* p = from + n * size_t(depth);
                        // Stencil times alpha, so a transparent neighbour lends no colour. Alpha
                        // is averaged with the same weight: one neighbour at 255 among eight at 0
                        // still gives 255, so inside the stencil opaque colour spreads outward by
                        // one pixel a pass instead of fading.
                        const int64_t w = int64_t(stencil[n]) * (depth == 4 ? p[3] : 255);
                        for (int k = 0; k < depth; ++k) sum[k] += w * p[k];
                        weights += w;
                    }
                const uint8_t* self = from + at * size_t(depth);
                // With no weight at all, as where the pixel and its neighbours are transparent,
                // the old value is carried over; this also avoids a division by zero.
                for (int k = 0; k < depth; ++k) out[k] = weights ? uint8_t(sum[k] / weights) : self[k];
            }
        std::swap(from, to);
    }
    // After an odd number of passes the latest result lies in the second buffer and must be copied
    // back; after an even number it is already in image.
    if (from != image) std::memcpy(image, from, bytes);
}

// Fills target with the unlit picture shifted by the clone offset, wrapping round at the edges. An
// offset of 2 spans the whole view, hence the halving. The shift is written to ox, oy, fx and fy
// before the pointer checks, so the caller can log it even when no image is made.
void MakeCloneImage(uint8_t* target, const uint8_t* unlit, const float* depth, int W, int H, float offsetU,
                    float offsetV, int& ox, int& oy, float& fx, float& fy)
{
    fx = 0.5f * offsetU;
    fy = 0.5f * offsetV;
    // A negative shift is turned into the equal positive one, which keeps the modulo below free of
    // negative numbers. With W = 800, an offset of -0.5 gives -0.25, then 0.75 and ox = 600, the
    // same place as 200 pixels to the left.
    if (fx < 0.0f) fx += 1.0f;
    if (fy < 0.0f) fy += 1.0f;
    ox = std::clamp(int(float(W) * fx), 0, std::max(W - 1, 0));
    oy = std::clamp(int(float(H) * fy), 0, std::max(H - 1, 0));
    if (!target || !unlit || W <= 0 || H <= 0) return;
    for (int i = 0; i < H; ++i) {
        const int si = (i + oy) % H;
        for (int k = 0; k < W; ++k) {
            const int sk = (k + ox) % W;
            const size_t to = size_t(i) * size_t(W) + size_t(k);
            const size_t from = size_t(si) * size_t(W) + size_t(sk);
            std::memcpy(target + to * 4, unlit + from * 3, 3);
            // A pixel can be cloned where something was drawn both here and at the place it is
            // taken from. Without a depth plane the whole image comes out transparent.
            target[to * 4 + 3] = depth && depth[to] != 0.0f && depth[from] != 0.0f ? 255 : 0;
        }
    }
}

// Copies source to a 4-byte target and shifts each pixel brighter, darker or not at all by a fixed
// amount. The source may have 3 or 4 bytes a pixel; its alpha is not read, and the target becomes
// opaque.
void MakeNoiseImage(uint8_t* target, const uint8_t* source, int srcDepth, int pixelCount, float strength)
{
    if (!target || !source || pixelCount <= 0) return;
    // The shift in colour steps, never below 1: strength 0.5 gives 10, while 0.02 would give 0.4
    // and stays at 1.
    int n = 1;
    if (20.0f * strength >= 1.0f) n = int(20.0f * strength);
    QORSetRandomSeed(QORrandom(100000) + 100000);
    for (int i = 0; i < pixelCount; ++i) {
        if (QORrandom(100) == 0) QORSetRandomSeed(QORrandom(100000) + 100000);
        // Drawn once a pixel and used for all three channels, so the noise changes brightness
        // rather than adding coloured specks. With n = 10 and k = 1, (100, 150, 250) becomes (110,
        // 160, 255).
        const int k = QORrandom(3);
        const uint8_t* from = source + size_t(i) * size_t(srcDepth);
        uint8_t* to = target + size_t(i) * 4;
        for (int c = 0; c < 3; ++c)
            to[c] = k == 1 ? uint8_t(std::min(from[c] + n, 255)) : k == 2 ? uint8_t(std::max(from[c] - n, 0)) : from[c];
        to[3] = 255;
    }
}

// Gives undrawn pixels that touch drawn ones the mean colour of those neighbours, so that sampling
// across an object's edge meets object colour instead of background. Alpha is left alone. The
// depth plane must have the same size as the image.
void FillEmptyPixels(uint8_t* rgba, int W, int H, const float* depth)
{
    if (!rgba || !depth) return;
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            const size_t at = size_t(r) * size_t(W) + size_t(c);
            if (depth[at] != 0.0f) continue;
            int sum[3] = {}, count = 0;
            for (int y = std::max(r - 1, 0); y <= std::min(r + 1, H - 1); ++y)
                for (int x = std::max(c - 1, 0); x <= std::min(c + 1, W - 1); ++x) {
                    const size_t n = size_t(y) * size_t(W) + size_t(x);
                    // Colour is taken from drawn pixels and written to empty ones, so working in
                    // place is sound: a pixel filled earlier is never a source for the next, and
                    // the border grows by exactly one pixel.
                    if (!(depth[n] > 0.0f)) continue;
                    for (int k = 0; k < 3; ++k) sum[k] += rgba[n * 4 + size_t(k)];
                    ++count;
                }
            if (count)
                for (int k = 0; k < 3; ++k) rgba[at * 4 + size_t(k)] = uint8_t(sum[k] / count);
        }
}

namespace {

// One texture coordinate wrapped into 0..size - 1: the cell and its fraction.
void WrapCoordinate(float u, int size, int& i0, int& i1, float& f)
{
    const float m = float(size);
    // Brings a negative coordinate up by whole sizes. With size 4, -0.5 becomes 3.5 and is then
    // held at 3 by the test below; 5.5 becomes 1.5, that is cells 1 and 2 with fraction 0.5.
    if (u < 0.0f) u = m - (-u - float(int(-u / m)) * m);
    if (u > m - 1.0f) {
        u = u - float(int(u / m)) * m;
        if (u > m - 1.0f) u = m - 1.0f;
    }
    i0 = std::clamp(int(u), 0, size - 1);
    f = u - float(i0);
    // The last cell is paired with itself, so there is no blend across the seam and no read past
    // the end of the row.
    i1 = i0 == size - 1 ? i0 : i0 + 1;
}

} // namespace

// Stretches the whole texture once over the target with bilinear filtering. Both images have 4
// bytes a pixel, and they must not overlap, since the texture is read while the target is written.
void ResampleWrapped(uint8_t* target, int W, int H, const uint8_t* texture, int Wi, int Hi)
{
    if (!target || !texture || W <= 0 || H <= 0 || Wi <= 0 || Hi <= 0) return;
    for (int j = 0; j < H; ++j) {
        int y0, y1;
        float fy;
        // Pixel centres are matched, not corners, hence the two halves. For 4 texture rows on 8
        // target rows, row 1 reads at 4 * 1.5 / 8 - 0.5 = 0.25, while row 0 reads at -0.25 and is
        // wrapped to the last row.
        WrapCoordinate(float(Hi) * (float(j) + 0.5f) / float(H) - 0.5f, Hi, y0, y1, fy);
        for (int i = 0; i < W; ++i) {
            int x0, x1;
            float fx;
            WrapCoordinate(float(Wi) * (float(i) + 0.5f) / float(W) - 0.5f, Wi, x0, x1, fx);
            const uint8_t* p00 = texture + (size_t(y0) * size_t(Wi) + size_t(x0)) * 4;
            const uint8_t* p01 = texture + (size_t(y0) * size_t(Wi) + size_t(x1)) * 4;
            const uint8_t* p10 = texture + (size_t(y1) * size_t(Wi) + size_t(x0)) * 4;
            const uint8_t* p11 = texture + (size_t(y1) * size_t(Wi) + size_t(x1)) * 4;
            uint8_t* out = target + (size_t(j) * size_t(W) + size_t(i)) * 4;
            for (int k = 0; k < 4; ++k)
                out[k] = uint8_t((float(p00[k]) * (1.0f - fx) + float(p01[k]) * fx) * (1.0f - fy) +
                                 (float(p10[k]) * (1.0f - fx) + float(p11[k]) * fx) * fy);
        }
    }
}

} // namespace touchup_source

// ============================================================================
// [SECTION] Overlay colour and source image
// ============================================================================

void TKSN_TouchupBrush::GetBrushColor4(float* rgba)
{
    touchup_source::OverlayColor(GetBlendType(), PrimaryColor, SecondaryColor, GetStrength(), rgba);
}

// Tells whether the dabs mix their colours into the overlay image itself. Smudge does so in any
// case; colour types and noise do with a loaded texture that is not tiled. Both
// GenerateOverlayImage and GetBrushImage ask this, so a change here alters what is prepared and
// what is handed out together.
bool TKSN_TouchupBrush::WorkhorseRequiresColorBlending()
{
    const int b = GetBlendType();
    if (b == BlendSmudge) return true;
    if (!IsColorType(b) && b != BlendNoise) return false;
    return TextureBrushInUse() && !Project->TileBrushTexture;
}

TQORImageMap* TKSN_TouchupBrush::GetBrushImage()
{
    // Must come first: a colour type or noise with an untiled texture would otherwise get the raw
    // texture below instead of the image the dabs are mixed into.
    if (WorkhorseRequiresColorBlending()) return &OverlayColorImage;
    const int b = GetBlendType();
    if (b > BlendErase) return &OverlayColorImage;
    if (IsColorType(b) || b == BlendNoise || b == BlendErase)
        return Project ? Project->GetCurrentColorizeTextureBrushImage() : nullptr;
    if (b == BlendBlur || b == BlendEdgeEnhance || b == BlendEmboss || b == BlendClone) {
        if (!Touchup_Renderer4) return nullptr;
        // The render thread may still be writing this image, so a call for one of these types can
        // block until the render is done. The set-up needs no test of its own, as it is made along
        // with the renderer.
        Touchup_Renderer4->WaitForCompletion();
        return &Touchup_RendererSetup4->RenderedImage;
    }
    return &OverlayColorImage;
}

void TKSN_TouchupBrush::ProcessOverlay(TKSN_Viewport* viewport, bool motion)
{
    if (IsGeometric)
        ProcessOverlayGeometric(viewport);
    else
        ProcessOverlayForDrawnPath(viewport, motion);
}

// ============================================================================
// [SECTION] Press preparation
// ============================================================================

void TKSN_TouchupBrush::GenerateOverlayImage(TKSN_Mesh* mesh, TKSN_Viewport* viewport)
{
    // Each type ends in one of three ways: it starts a render and leaves, it fills
    // OverlayColorImage from finished pixels, or it does both. The order of the tests counts,
    // since the colour blending case must be caught before the plain colour and noise cases at the
    // end.
    const int b = GetBlendType();
    TViewRender view = ViewRender(viewport);
    if (b == BlendErase) {
        OverlayColorImage.SetDimensions(view.W, view.H, 4);
        OverlayColorImage.ClearToValue(255);
        return;
    }
    if (b == BlendBlur) {
        OnRenderCurrentViewport(viewport);
        return;
    }
    if (b == BlendSmudge) {
        OnRenderCurrentViewport(viewport);
        // Smudge copies the finished render, so it has to wait here. Blur returns at once instead,
        // and the wait falls to whoever asks for its image.
        if (Touchup_Renderer4) {
            Touchup_Renderer4->WaitForCompletion();
            GenerateSmudgeImage(mesh, viewport);
        }
        return;
    }
    if (b == BlendClone) {
        OnRenderCurrentViewport(viewport);
        // No wait is needed: the clone image is made from the viewport's own last render, not from
        // the one just started.
        GenerateCloneImage();
        return;
    }
    // Edge enhance and emboss go on past the render, but below they just get an overlay image of
    // the right size; nothing is painted into it for them.
    if (b == BlendEdgeEnhance || b == BlendEmboss) {
        OnRenderCurrentViewport(viewport);
    } else if (WorkhorseRequiresColorBlending()) {
        GenerateImageForWorkhorseColorBlending(mesh, viewport);
        return;
    }

    // The lit image stands in for a missing unlit plane, at its own 4 bytes a pixel.
    const uint8_t* source = view.Unlit;
    int sourceDepth = 3;
    if (!source) {
        OS.WarningMessage("UnlitRenderedPixels == NULL, using R4 normal pixels instead...");
        source = view.Lit;
        sourceDepth = 4;
    }
    if (view.W <= 0 || view.H <= 0) return;
    if (OverlayColorImage.GetWidth() != view.W || OverlayColorImage.GetHeight() != view.H ||
        OverlayColorImage.GetBytesPerPixel() != 4 || !OverlayColorImage.GetPixels())
        OverlayColorImage.SetDimensions(view.W, view.H, 4);

    if (IsColorType(b)) {
        PutBrushColorAndOrImageToTheOverlayImage(viewport);
    } else if (b == BlendNoise && source) {
        // The source depth travels along because the two possible sources differ: stepping through
        // the lit image at 3 bytes a pixel would shift the colours and mix in alpha.
        touchup_source::MakeNoiseImage(OverlayColorImage.GetPixels(), source, sourceDepth, view.W * view.H,
                                       GetStrength());
        OverlayColorImage.InvalidateHelpers();
    }
}

void TKSN_TouchupBrush::PutBrushColorAndOrImageToTheOverlayImage(TKSN_Viewport* viewport)
{
    const TViewRender view = ViewRender(viewport);
    // Leaves OverlayColorImage untouched when the paint overlay and the last render differ in
    // size, as they can no longer be matched pixel for pixel.
    if (!Project || Project->PaintOverlay.GetWidth() != view.W || Project->PaintOverlay.GetHeight() != view.H) {
        OS.DebugMessage("Overlay is not the same size as the viewport");
        return;
    }
    TQORImageMap* texture =
        UseBrushTiling() ? Project->GetRenderedTileBrushImage() : Project->GetCurrentColorizeTextureBrushImage();
    // A texture without pixels or with another pixel format is treated as no texture, and the
    // plain brush colour is used; the resampling below reads 4 bytes a pixel.
    if (texture && (!texture->GetPixels() || texture->GetBytesPerPixel() != 4)) texture = nullptr;
    if (OverlayColorImage.GetWidth() != view.W || OverlayColorImage.GetHeight() != view.H ||
        OverlayColorImage.GetBytesPerPixel() != 4 || !OverlayColorImage.GetPixels())
        OverlayColorImage.SetDimensions(view.W, view.H, 4);
    uint8_t* out = OverlayColorImage.GetPixels();
    if (!out) return;
    if (!texture) {
        float rgba[4];
        GetBrushColor4(rgba);
        // Channels are cut down to whole steps, so 0.5 becomes 127. Alpha is fixed at 255: the
        // strength that GetBrushColor4 puts in the fourth value is not baked into the image.
        uint8_t colour[4] = {uint8_t(int(255.0f * rgba[0])), uint8_t(int(255.0f * rgba[1])),
                             uint8_t(int(255.0f * rgba[2])), 255};
        OverlayColorImage.ClearToColor(colour);
        return;
    }
    touchup_source::ResampleWrapped(out, view.W, view.H, texture->GetPixels(), texture->GetWidth(),
                                    texture->GetHeight());
    OverlayColorImage.InvalidateHelpers();
}

void TKSN_TouchupBrush::GenerateCloneImage()
{
    // Works on the project's current viewport, not on the one passed to GenerateOverlayImage.
    TKSN_Viewport* viewport = Project ? Project->GetCurrentViewport() : nullptr;
    if (!viewport) return;
    Project->GenerateAffectedObjectsStencilIfNecessary();
    // The view's own render decides the size, so every index below stays in
    // its planes even while the viewport was resized since.
    const TViewRender view = ViewRender(viewport);
    OverlayColorImage.SetDimensions(view.W, view.H, 4);
    int ox = 0, oy = 0;
    float fx = 0.0f, fy = 0.0f;
    uint8_t* target = OverlayColorImage.GetPixels();
    touchup_source::MakeCloneImage(target, view.Unlit, view.Depth, view.W, view.H, CloneOffsetU, CloneOffsetV, ox,
                                   oy, fx, fy);
    OS.DebugMessage("Offset = %d,%d, %.3f, %.3f", ox, oy, double(fx), double(fy));
    // Without an unlit plane MakeCloneImage returns before writing a pixel, so the image is made
    // fully transparent here.
    if (target && !view.Unlit) OverlayColorImage.ClearToValue(0);
    OverlayColorImage.InvalidateHelpers();
}

namespace {

// Steps 1 and 2 shared by the smudge and the colour blending: the brush
// shape for this size and the stamp-sized source images.
void PrepareStampImages(TKSN_TouchupBrush& brush, TKSN_Viewport* viewport)
{
    // Both callers have checked Project before coming here. The shape is brought up to date first
    // because the stamp's size, read just below, sets the size of the two source images.
    if (!Project->IsBrushShapeValid(brush.GetSize(), brush.GetHardness()))
        Project->SetupOverlayAndBrushShape(viewport, brush.GetSize(), brush.GetHardness());
    const int ws = Project->BrushStamp.GetWidth(), hs = Project->BrushStamp.GetHeight();
    brush.SourceImage.SetDimensions(ws, hs, 4);
    brush.SourceAlpha.SetDimensions(ws, hs, 1);
}

} // namespace

// Turns the finished render into the picture that smudge dabs push around. The render must be
// complete before the call; GenerateOverlayImage waits for it.
void TKSN_TouchupBrush::GenerateSmudgeImage(TKSN_Mesh*, TKSN_Viewport* viewport)
{
    if (!Project || !Touchup_RendererSetup4) return;
    PrepareStampImages(*this, viewport);
    TQORImageMap& render = Touchup_RendererSetup4->RenderedImage;
    if (!render.GetPixels() || render.GetBytesPerPixel() != 4) {
        OS.ErrorMessage("Touchup_RendererSetup4->RenderedPixels.GetPixels() == NULL");
        return;
    }
    const int W = render.GetWidth(), H = render.GetHeight();
    OverlayColorImage.Copy(&render);
    OverlayColorAlpha.SetDimensions(W, H, 1);
    uint8_t* rgba = OverlayColorImage.GetPixels();
    uint8_t* alpha = OverlayColorAlpha.GetPixels();
    if (!rgba || !alpha) return;
    // The render's alpha is kept in a plane of its own. Filling the empty border afterwards
    // changes colours but not alpha, so this plane still tells drawn pixels from undrawn ones.
    for (size_t i = 0, n = size_t(W) * size_t(H); i < n; ++i) alpha[i] = rgba[i * 4 + 3];
    TKSN_DepthBuffer& depth = Touchup_RendererSetup4->DepthBuffer;
    if (depth.type == DEPTH_BUFFER_TYPE_FLOAT && depth.width == W && depth.height == H)
        touchup_source::FillEmptyPixels(rgba, W, H, depth.GetDataFloat());
    OverlayColorImage.InvalidateHelpers();
}

// Lays down the unlit view as an opaque picture for textured dabs to be mixed into, and scales the
// brush texture to the stamp. Without an unlit plane it returns after preparing the stamp images
// and leaves the overlay images as they were.
void TKSN_TouchupBrush::GenerateImageForWorkhorseColorBlending(TKSN_Mesh*, TKSN_Viewport* viewport)
{
    if (!Project) return;
    PrepareStampImages(*this, viewport);
    const TViewRender view = ViewRender(viewport);
    if (!view.Unlit) {
        OS.ErrorMessage("Viewport->r4s->UnlitRenderedPixels.GetPixels() == NULL");
        return;
    }
    if (TQORImageMap* texture = Project->GetCurrentColorizeTextureBrushImage())
        if (texture->GetPixels() && texture->GetBytesPerPixel() == 4 && SourceImage.GetPixels())
            SourceImage.ResizeFrom(texture, false);
    OverlayColorImage.SetDimensions(view.W, view.H, 4);
    OverlayColorAlpha.SetDimensions(view.W, view.H, 1);
    uint8_t* rgba = OverlayColorImage.GetPixels();
    if (!rgba) return;
    for (size_t i = 0, n = size_t(view.W) * size_t(view.H); i < n; ++i) {
        std::memcpy(rgba + i * 4, view.Unlit + i * 3, 3);
        rgba[i * 4 + 3] = 255;
    }
    // The whole plane is opaque here, unlike in the smudge, where it follows the render's alpha.
    OverlayColorAlpha.ClearToValue(255);
    touchup_source::FillEmptyPixels(rgba, view.W, view.H, view.Depth);
    OverlayColorImage.InvalidateHelpers();
}

// ============================================================================
// [SECTION] Touch-up renderer and blur
// ============================================================================

void TKSN_TouchupBrush::OnRenderCurrentViewport(TKSN_Viewport* viewport)
{
    // The base class runs for all blend types, before the test that lets just the rendering ones
    // go on.
    TKSN_PaintBrush::OnRenderCurrentViewport(viewport);
    const int b = GetBlendType();
    if (!RendersViewport(b) || !viewport) return;
    if (!Touchup_Renderer4) {
        Touchup_Renderer4 = new TKSN_Renderer4();
        Touchup_RendererSetup4 = new TKSN_RenderSetup();
    }
    // The set-up is about to be refilled: a render still running from an
    // earlier stroke would read it half-changed, and a second render thread
    // would write the same images.
    Touchup_Renderer4->CancelRender();
    TKSN_RenderSetup& setup = *Touchup_RendererSetup4;
    setup.InitializeDefaults(viewport);
    // Half the processors, but at least one thread: 8 give 4, and a single one would give 0
    // without the limit.
    setup.ThreadCount = std::max(1, OS.GetNumberOfCPUs() / 2);
    if (GetParameterFromPtr(&IncludeLightingInOverlay)) setup.UseLighting = IncludeLightingInOverlay;
    if (GetParameterFromPtr(&ProjectionMultiplier)) {
        // Scales the render's window, not the viewport itself: a multiplier of 2 turns 800 by 600
        // into 1600 by 1200.
        setup.Viewport.WindowWidth = int(float(setup.Viewport.WindowWidth) * ProjectionMultiplier);
        setup.Viewport.WindowHeight = int(float(setup.Viewport.WindowHeight) * ProjectionMultiplier);
    }
    setup.RenderingType = KSN_RENDERING_SOFTWARE;
    setup.ViewMode = KSN_VIEWMODE_CURRENT_MAP_LAYER;
    // Types other than blur render with no callback. The set-up is shared by all strokes, so the
    // callback is cleared here and set again below for blur alone.
    setup.OnRenderComplete = nullptr;
    setup.OnRenderCompleteData = 0;
    if (b == BlendBlur) {
        // The blur reads a copy made here: the stencil is the project's, and
        // the project belongs to this thread.
        BlurJob = TBlurJob{};
        if (Project) {
            Project->GenerateAffectedObjectsStencilIfNecessary();
            TQORImageMap& stencil = Project->AffectedObjectsStencil;
            if (const uint8_t* s = stencil.GetPixels(); s && stencil.GetBytesPerPixel() == 1) {
                BlurJob.Width = stencil.GetWidth();
                BlurJob.Height = stencil.GetHeight();
                BlurJob.Stencil.assign(s, s + size_t(BlurJob.Width) * size_t(BlurJob.Height));
            }
        }
        BlurJob.Strength = GetStrength();
        // Falls back from the brush's secondary colour to the application's, and then to black.
        const float* background = SecondaryColor ? SecondaryColor : (App ? App->secondaryPaintColor : nullptr);
        for (int c = 0; c < 3; ++c) BlurJob.Background[c] = background ? uint8_t(int(255.0f * background[c])) : 0;
        setup.OnRenderComplete = TouchupBrush_GenerateBlurredImage_CallBack;
        // The callback gets the brush as a plain integer, so this object must stay alive until the
        // render has ended or been cancelled.
        setup.OnRenderCompleteData = reinterpret_cast<intptr_t>(this);
    }
    Touchup_Renderer4->RenderImage(&setup);
}

void TouchupBrush_GenerateBlurredImage_CallBack(intptr_t brush)
{
    if (brush) reinterpret_cast<TKSN_TouchupBrush*>(brush)->GenerateBlurredImage();
}

// Runs on the render thread through the callback, and therefore reads BlurJob and the renderer's
// target rather than the project or the brush's settings. The blur is done in place in the
// rendered pixels.
void TKSN_TouchupBrush::GenerateBlurredImage()
{
    if (!Touchup_Renderer4) return;
    // The renderer's own record of its target: the image getters keep
    // bookkeeping that only the interface thread may touch.
    const TKSN_Renderer4::TSoftwareTarget& t = Touchup_Renderer4->Target;
    // The stencil is indexed with the target's pixel positions, so any difference in size, or an
    // empty stencil, leaves the render unblurred.
    if (!t.Pixels || t.Width != BlurJob.Width || t.Height != BlurJob.Height || BlurJob.Stencil.empty()) return;
    touchup_source::BlurImage(t.Pixels, t.Width, t.Height, t.BytesPerPixel, BlurJob.Stencil.data(),
                              touchup_source::BlurPassCount(BlurJob.Strength), BlurJob.Background);
}

void WaitForTouchupRendererToComplete()
{
    if (Touchup_Renderer4) Touchup_Renderer4->WaitForCompletion();
}

void CancelTouchupRenderer()
{
    if (!Touchup_Renderer4) return;
    // The render thread may reach the cancellers through the mesh it draws;
    // it cannot join itself, and stops on its own.
    if (Touchup_Renderer4->RenderThread.get_id() == std::this_thread::get_id()) return;
    Touchup_Renderer4->CancelRender();
}

// ============================================================================
// [SECTION] Step callbacks
// ============================================================================

namespace {

// The dab's rectangle in overlay pixels and the stamp's origin in it; rows
// r0..r1 - 1, columns c0..c1 - 1. Stamp-relative arrays are read at
// (r - Top, c - Left), so a dab clipped at an edge stays aligned.
struct TDabRect {
    int Top = 0, Left = 0, R0 = 0, R1 = 0, C0 = 0, C1 = 0;
};

// Maps a position from -1..1 to overlay pixels and centres the stamp on it. With Wo = 800 and ws =
// 64, x = 0 gives columns 368 to 431; x = -1 gives Left = -32, so columns 0 to 31 are painted with
// stamp columns 32 to 63. A dab wholly outside gives an empty range, and the loops do nothing.
TDabRect DabRect(int Wo, int Ho, int ws, int hs, float x, float y)
{
    TDabRect d;
    d.Top = int(float(Ho) * (y + 1.0f) * 0.5f - float(hs / 2));
    d.Left = int(float(Wo) * (x + 1.0f) * 0.5f - float(ws / 2));
    d.R0 = std::max(d.Top, 0);
    d.R1 = std::min(d.Top + hs, Ho);
    d.C0 = std::max(d.Left, 0);
    d.C1 = std::min(d.Left + ws, Wo);
    return d;
}

// A target of the overlay's size, 4 bytes a pixel, and a stamp with weights:
// the only shape the callbacks can index safely.
bool TargetFits(TOverlay_Workhorse& w)
{
    TQORImageMap& t = w.OverlayColorImage;
    const int ws = w.StampImage.GetWidth(), hs = w.StampImage.GetHeight();
    // The weights are indexed like the stamp, so there must be at least one for each of its
    // pixels. The lookup table is tested too, since MoveToward reads it without a check.
    return t.GetPixels() && t.GetBytesPerPixel() == 4 && t.GetWidth() == w.OverlayAlpha.GetWidth() &&
           t.GetHeight() == w.OverlayAlpha.GetHeight() && ws > 0 && hs > 0 &&
           w.DabWeights.size() >= size_t(ws) * size_t(hs) && DivideBy255Table;
}

// Moves value toward target by a 255ths of the distance: from 100 toward 200 with a = 51 the
// product is 5100, a step of 20, giving 120. The product runs from -65025 to 65025, and the offset
// lets negative ones index the table.
inline uint8_t MoveToward(uint8_t value, int target, int a)
{
    return uint8_t(value + DivideBy255Table[(target - value) * a + QORDivideBy255TableOffset]);
}

} // namespace

void OnOverlayBrushStepForBrushImageFunc(TOverlay_Workhorse* worker, float, float, float x, float y)
{
    if (!worker || !TargetFits(*worker)) return;
    TOverlay_Workhorse& w = *worker;
    const int ws = w.StampImage.GetWidth(), hs = w.StampImage.GetHeight();
    // The source must match the stamp's size, because one index s reads both the source pixels and
    // the weights.
    if (w.SourceImage.GetWidth() != ws || w.SourceImage.GetHeight() != hs || w.SourceImage.GetBytesPerPixel() != 4)
        return;
    const uint8_t* stamp = w.SourceImage.GetPixels();
    uint8_t* target = w.OverlayColorImage.GetPixels();
    if (!stamp) return;
    const int Wo = w.OverlayColorImage.GetWidth(), Ho = w.OverlayColorImage.GetHeight();
    const TDabRect d = DabRect(Wo, Ho, ws, hs, x, y);
    for (int r = d.R0; r < d.R1; ++r)
        for (int c = d.C0; c < d.C1; ++c) {
            const size_t s = size_t(r - d.Top) * size_t(ws) + size_t(c - d.Left);
            const uint8_t* from = stamp + s * 4;
            // The texture's alpha scaled by the dab's weight: 255 at weight 0.5 gives 127. Weights
            // are expected in 0..1, as the mask would wrap larger products round instead of
            // holding them at 255.
            const int a = int(float(from[3]) * w.DabWeights[s]) & 255;
            if (a == 0) continue;
            uint8_t* to = target + (size_t(r) * size_t(Wo) + size_t(c)) * 4;
            // Just the colour moves toward the texture; the overlay's alpha byte keeps its value.
            for (int k = 0; k < 3; ++k) to[k] = MoveToward(to[k], from[k], a);
        }
}

void OnOverlayBrushStepForSmudgeFunc(TOverlay_Workhorse* worker, float px, float py, float x, float y)
{
    // Made on the first smudge dab and kept for the run; only the worker
    // thread uses it.
    static TQORImageMap DestBlock;
    if (!worker || !TargetFits(*worker)) return;
    TOverlay_Workhorse& w = *worker;
    const int ws = w.StampImage.GetWidth(), hs = w.StampImage.GetHeight();
    // Five bytes a pixel: the four sampled channels and the dab's weight. The block is made anew
    // when the stamp changes size.
    if (DestBlock.GetWidth() != ws || DestBlock.GetHeight() != hs || DestBlock.GetBytesPerPixel() != 5)
        DestBlock.SetDimensions(ws, hs, 5);
    uint8_t* block = DestBlock.GetPixelsNoThreadLock();
    uint8_t* target = w.OverlayColorImage.GetPixels();
    if (!block) return;
    const int Wt = w.OverlayColorImage.GetWidth(), Ht = w.OverlayColorImage.GetHeight();
    // The way back to the previous dab, in pixels. Moving from px = 0 to x = 0.1 on a target 800
    // wide gives dx = -40, so each pixel samples 40 pixels to the left and colour is dragged along
    // with the brush.
    const float dx = -(x - px) * 0.5f * float(Wt), dy = -(y - py) * 0.5f * float(Ht);
    const TDabRect d = DabRect(Wt, Ht, ws, hs, x, y);

    // Every block pixel is read from the target before any is written.
    for (int r = d.R0; r < d.R1; ++r)
        for (int c = d.C0; c < d.C1; ++c) {
            const size_t s = size_t(r - d.Top) * size_t(ws) + size_t(c - d.Left);
            uint8_t* b = block + s * 5;
            const int a = int(255.0f * w.DabWeights[s]) & 255;
            // Stored even when 0, because the block still holds the last dab's bytes and the
            // second loop relies on this one to know which pixels to skip.
            b[4] = uint8_t(a);
            if (a == 0) continue;
            // Sampling positions are held inside the target, so a stroke coming in from an edge
            // repeats the edge pixels.
            float sx = std::min(float(c) + dx, float(Wt - 1)), sy = std::min(float(r) + dy, float(Ht - 1));
            if (sx < 0.0f) sx = 0.0f;
            if (sy < 0.0f) sy = 0.0f;
            const int x0 = int(sx), y0 = int(sy);
            const double fx = double(sx) - x0, fy = double(sy) - y0;
            const int x1 = x0 == Wt - 1 ? x0 : x0 + 1, y1 = y0 == Ht - 1 ? y0 : y0 + 1;
            const uint8_t* p00 = target + (size_t(y0) * size_t(Wt) + size_t(x0)) * 4;
            const uint8_t* p01 = target + (size_t(y0) * size_t(Wt) + size_t(x1)) * 4;
            const uint8_t* p10 = target + (size_t(y1) * size_t(Wt) + size_t(x0)) * 4;
            const uint8_t* p11 = target + (size_t(y1) * size_t(Wt) + size_t(x1)) * 4;
            for (int k = 0; k < 4; ++k)
                b[k] = uint8_t(int((p00[k] * (1.0 - fx) + p01[k] * fx) * (1.0 - fy) +
                                   (p10[k] * (1.0 - fx) + p11[k] * fx) * fy));
        }
    // Uses the same bounds as the first loop, so it meets just the block pixels refreshed for this
    // dab; those clipped away may hold old data.
    for (int r = d.R0; r < d.R1; ++r)
        for (int c = d.C0; c < d.C1; ++c) {
            const size_t s = size_t(r - d.Top) * size_t(ws) + size_t(c - d.Left);
            const uint8_t* b = block + s * 5;
            if (b[4] == 0) continue;
            uint8_t* to = target + (size_t(r) * size_t(Wt) + size_t(c)) * 4;
            // All four channels move, so alpha is smeared along with the colour, unlike in the
            // brush image callback. The next dab samples this result, which carries colour on
            // along the stroke.
            for (int k = 0; k < 4; ++k) to[k] = MoveToward(to[k], b[k], b[4]);
        }
}
