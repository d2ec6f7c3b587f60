// The screen-space sources of a touch-up stroke: what a stroke paints FROM
// (brush colour, brush texture, a software render of the current viewport,
// its blurred, smudged or shifted copy, noise, or a colour target that the
// overlay worker blends the stamp into dab by dab), the overlay colour, and
// the two step callbacks that the overlay worker calls after every dab.
//
// The members of TKSN_TouchupBrush that make these live in TouchupSource.cpp;
// the image arithmetic is kept here as free functions over plain byte
// buffers so that it can be checked pixel by pixel.
//
// Images are rows from the bottom row up; a point (x, y) of normalised
// viewport coordinates (-1..1) lies at column (x + 1) 0.5 W, row (y + 1) 0.5 H.
//
// Threads: the touch-up renderer renders on its own thread; the blur runs on
// that thread at the end of the render and reads only the copy of the
// affected-objects stencil that the interface thread made when the render
// was started (never a project image). The step callbacks run on the
// overlay worker's thread with its mutex held and touch only the worker's
// work images. Everything else runs on the interface thread.
#pragma once

#include <cstdint>

class TKSN_Renderer4;
class TKSN_RenderSetup;
class TOverlay_Workhorse;

// [SECTION] The touch-up renderer
// Made together on the first render that needs them; never freed while the
// program runs. The set-up's rendered image (RGBA) and depth buffer (0 where
// nothing was drawn) are the touch-up render.
extern TKSN_Renderer4* Touchup_Renderer4;
extern TKSN_RenderSetup* Touchup_RendererSetup4;
// Copied into the touch-up render's lighting flag when the tool has a
// parameter bound to it.
extern bool IncludeLightingInOverlay;

// The render set-up's completion callback of a blur stroke (brush: the
// TKSN_TouchupBrush that started the render).
void TouchupBrush_GenerateBlurredImage_CallBack(intptr_t brush);
// Blocks until a running touch-up render (and its blur) has finished.
void WaitForTouchupRendererToComplete();

// [SECTION] The overlay worker's step callbacks
// (x, y): this dab; (previousX, previousY): the dab before it in the same
// batch (normalised viewport coordinates). Worker thread, its mutex held.
void OnOverlayBrushStepForSmudgeFunc(TOverlay_Workhorse* worker, float previousX, float previousY, float x, float y);
void OnOverlayBrushStepForBrushImageFunc(TOverlay_Workhorse* worker, float previousX, float previousY, float x,
                                         float y);

namespace touchup_source {

// [SECTION] Overlay colour
// The overlay colour of a blend type: rgb from primary (or secondary for
// Erase), white for Lighten, Darken and the emboss type; the fourth value is
// the overlay strength for strength s.
void OverlayColor(int blendType, const float* primary, const float* secondary, float s, float* rgba);

// [SECTION] Image arithmetic
// Passes of the blur for strength 0..1: 1 at 0, 20 at 1.
int BlurPassCount(float strength);
// Blurs image (W x H, depth bytes a pixel, 3 or 4) in place through the
// stencil (W x H, one byte): where the stencil is 0 the pixel becomes the
// background with alpha 0; elsewhere the stencil-times-alpha weighted mean
// of its clipped 3 x 3 window of non-zero stencil pixels.
void BlurImage(uint8_t* image, int W, int H, int depth, const uint8_t* stencil, int passes,
               const uint8_t* background);
// The clone source: target (W x H RGBA) from unlit (W x H RGB) shifted by
// the clone offsets (-1..1 of the view, wrapping in both directions), alpha
// 255 where depth is non-zero both at the target pixel and at its source.
// ox, oy, fx, fy receive the offset used.
void MakeCloneImage(uint8_t* target, const uint8_t* unlit, const float* depth, int W, int H, float offsetU,
                    float offsetV, int& ox, int& oy, float& fx, float& fy);
// Noise of the given strength over source (srcDepth bytes a pixel, 3 for the
// unlit plane, 4 for the lit image standing in) into target (RGBA, alpha
// 255); reseeds the shared random generator from itself.
void MakeNoiseImage(uint8_t* target, const uint8_t* source, int srcDepth, int pixelCount, float strength);
// Empty pixels (depth 0) of rgba take the mean colour of the non-empty
// pixels of their clipped 3 x 3 window; alpha stays. In place, row order.
void FillEmptyPixels(uint8_t* rgba, int W, int H, const float* depth);
// texture (Wi x Hi RGBA) resampled bilinear and wrapping over the whole view
// (W x H RGBA).
void ResampleWrapped(uint8_t* target, int W, int H, const uint8_t* texture, int Wi, int Hi);

} // namespace touchup_source
