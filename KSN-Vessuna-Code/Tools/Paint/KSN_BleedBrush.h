// TKSN_BleedBrush: the touch-up brush that bleeds the maps under its stroke
// across their UV seams instead of blending a colour, and its button "Bleed
// Highlighted Maps", which bleeds whole maps (KSN_WholeMapBleed.h).
//
// The stroke, overlay and map passes are the touch-up brush's; only the
// rasteriser and the four settings differ. Each map the button bleeds gets
// its own undo step, and every map it wrote to (an interrupted one too) is
// reported changed.
//
// Main thread only.

// KSN_Tool.h ends by including the tool kinds, which stand on this header; so
// the tool base comes first and the guard follows it (no #pragma once here).
#include "KSN_Tool.h"

#ifndef KSN_BLEEDBRUSH_H
#define KSN_BLEEDBRUSH_H

#include "KSN_TouchupBrush.h"
#include "TouchupBleed.h"

class TKSN_BleedBrush : public virtual TKSN_TouchupBrush {
public:
    TKSN_BleedBrush();
    void UpdateParameters() override;
    float GetDensity() override { return 1.0f; }
    void AfterUse() override { TKSN_Tool::AfterUse(); }
    // The preview draws the generic overlay: a bleed has no colour of its own to show.
    bool DoDrawGenericOverlay() override { return true; }
    void GetBrushColor4(float* out) override;
    bool UseBrushImage() override { return false; }
    bool RasterizeTriangle(KSN_TOUCHUP_RASTER_PARAMS) override;
    bool CanDisplayBrushImage() override { return false; }

    // The settings as the rasteriser takes them.
    TKSN_BleedSettings Settings() const;
    // The button's callback: 0 unless the event is a bleed brush's parameter;
    // else bleeds every highlighted map and answers 1.
    static bool FixHighlightedMaps(TQOREvent* event);
    // The button's work for brush: the count of maps bled, -1 when Esc ended it.
    static int BleedHighlightedMaps(TKSN_BleedBrush* brush);

    int InnerRadius = 0;
    int OuterRadius = 16;
    bool BleedRGBChannels = true;
    bool BleedAlphaMask = true;
};

#endif // KSN_BLEEDBRUSH_H
