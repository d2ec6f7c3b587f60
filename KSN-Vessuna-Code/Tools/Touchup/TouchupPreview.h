// The live preview of a touch-up stroke: the per-pixel preview of the blend
// types whose effect it models, the coverage overlay (generic form) of the
// others, and the cursor. Members of TKSN_TouchupBrush live in
// TouchupPreview.cpp (choices, checkerboard, no GL) and
// TouchupPreview_Draw.cpp (drawing). Interface thread only; the overlay
// worker is reached only through GetOverlayAlphaFromWorkhorse.
#pragma once

#include <cstdint>

class TKSN_Viewport;
class TQORImageMap;

// The checkerboard the preview composites onto (RGBA, the viewport's size);
// null until the first GetBackroundGridOverlayPixels, never freed.
extern TQORImageMap* BackgroundGridOverlayImage;

// The checkerboard's pixels for the viewport's size: 4 x 4 squares of the
// application's two texture grid colours; rebuilt only when the size changes.
uint8_t* GetBackroundGridOverlayPixels(TKSN_Viewport* viewport);
// A cross of 0.05 (normalised) arms at (x, y), black under white; faint
// draws it half transparent.
void DrawReferenceCrossHairs(TKSN_Viewport* viewport, float x, float y, bool faint);

namespace touchup_preview {

// The checkerboard of W x H RGBA: pixel (c, r) takes first where
// (c >> 2) + (r >> 2) is odd, else second; alpha 255.
void FillBackgroundGrid(uint8_t* rgba, int W, int H, const uint8_t* first, const uint8_t* second);
// The generic overlay's alpha per coverage: rising to 255 at 127, falling to
// 63 at 255, so the rim of a stroke shows more than its covered inside.
void GenericAlphaRamp(uint8_t* ramp256);
// Whether some map binding that receives paint has a valid alpha mask (the
// eraser then previews the checkerboard).
bool EraseShowsGrid();

} // namespace touchup_preview
