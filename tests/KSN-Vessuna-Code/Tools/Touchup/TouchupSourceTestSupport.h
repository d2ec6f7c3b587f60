// Viewport render planes made by hand for the source and preview tests: the
// planes a software render leaves in the viewport's set-up (lit RGBA image,
// unlit RGB plane, light plane, depth), filled from per-pixel functions.
#pragma once

#include <cstdint>
#include <functional>

#include "KSN_DepthBuffer.h"
#include "KSN_RenderSetup.h"
#include "KSN_Viewport.h"

namespace touchup_test {

struct TPlanes {
    // Per pixel (column, row): unlit RGB, light, render alpha, depth.
    std::function<void(int c, int r, uint8_t* rgb)> Unlit = [](int, int, uint8_t* rgb) {
        rgb[0] = rgb[1] = rgb[2] = 128;
    };
    std::function<uint8_t(int c, int r)> Light = [](int, int) { return uint8_t(255); };
    std::function<uint8_t(int c, int r)> Alpha = [](int, int) { return uint8_t(255); };
    std::function<float(int c, int r)> Depth = [](int, int) { return 1.0f; };
    bool WithUnlit = true;
};

// Fills viewport's render set-up with W x H planes.
inline void FillPlanes(TKSN_Viewport* viewport, int W, int H, const TPlanes& planes)
{
    TKSN_RenderSetup& s = *viewport->renderSetup;
    s.RenderedImage.SetDimensions(W, H, 4);
    s.UnlitImage.SetDimensions(planes.WithUnlit ? W : 0, planes.WithUnlit ? H : 0, 3);
    s.ShadeImage.SetDimensions(W, H, 1);
    s.DepthBuffer.ResizeWithType(W, H, DEPTH_BUFFER_TYPE_FLOAT);
    uint8_t* lit = s.RenderedImage.GetPixels();
    uint8_t* unlit = s.UnlitImage.GetPixels();
    uint8_t* shade = s.ShadeImage.GetPixels();
    float* depth = s.DepthBuffer.GetDataFloat();
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            const size_t at = size_t(r) * size_t(W) + size_t(c);
            uint8_t rgb[3];
            planes.Unlit(c, r, rgb);
            if (unlit)
                for (int k = 0; k < 3; ++k) unlit[at * 3 + size_t(k)] = rgb[k];
            for (int k = 0; k < 3; ++k) lit[at * 4 + size_t(k)] = rgb[k];
            lit[at * 4 + 3] = planes.Alpha(c, r);
            shade[at] = planes.Light(c, r);
            depth[at] = planes.Depth(c, r);
        }
}

} // namespace touchup_test
