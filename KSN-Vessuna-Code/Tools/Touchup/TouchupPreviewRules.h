// The colour a screen pixel shows once a touch-up stroke is applied, per
// blend type: each rule recomputes the pixel from the viewport's unlit
// colour, the stroke's screen images and the checkerboard, then relights it
// with the render's light intensity. The preview (TKSN_TouchupBrush::OnDraw)
// picks one rule per frame and only plots what the rule answers.
//
// All arithmetic is on bytes; every division by 255 is a lookup in
// DivideBy255Table (built at start-up); contrast and saturation curves are
// their tables. Only the hue, saturation and lightness rules use floating
// point, inside HLSToRGB.
#pragma once

#include <cstdint>

// What is fixed for a frame.
struct TTouchupPreviewFrame {
    uint8_t S = 0;              // preview strength: overlay strength x 255
    uint8_t s8 = 0;             // brush strength x 255, clamped to 0..255
    bool BrushImage = false;    // the brush paints through a brush image
    bool EraseShowsGrid = false; // some map that receives paint has a valid alpha mask
    uint8_t Secondary[3] = {};  // the secondary paint colour (Erase without a mask)
};

// The inputs of one pixel, all bytes.
struct TTouchupPreviewPixel {
    const uint8_t* U = nullptr;   // unlit colour, RGB
    uint8_t L = 0;                // light intensity
    uint8_t o = 0;                // stroke coverage
    uint8_t s = 0;                // affected-objects stencil
    const uint8_t* A = nullptr;   // what the stroke lays down, RGBA
    uint8_t B = 0;                // colour alpha: where low, the checkerboard shows
    const uint8_t* G = nullptr;   // checkerboard, RGBA
};

// One blend type's rule: writes the plotted colour (RGB).
using TTouchupPreviewRule = void (*)(const TTouchupPreviewFrame& frame, const TTouchupPreviewPixel& p,
                                     uint8_t* out);

// The rule of a blend type; the default (Normal) rule for a type without
// one of its own.
TTouchupPreviewRule TouchupPreviewRuleFor(int blendType);
// frame.S, frame.s8 from the overlay strength and the brush strength (0..1;
// out of range values are clamped).
void TouchupPreviewStrengths(float overlayStrength, float strength, TTouchupPreviewFrame& frame);
