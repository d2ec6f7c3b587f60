// The touch-up scan tests' map fixture: one small map with its source copy,
// masks, coverage buffer, overlay and brush image, every buffer guarded by
// 64 bytes on each side, and one triangle over it, called through a member
// or through the dispatcher.
#pragma once

#include "KSN_DepthBuffer.h"
#include "KSN_TouchupBrush.h"
#include "TouchupScan.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace touchup_raster_test {

constexpr size_t kGuard = 64;
constexpr unsigned char kGuardByte = 0xA5;

// A byte buffer with guard bytes on both sides.
struct TGuarded {
    std::vector<unsigned char> Bytes;
    size_t Size = 0;
    bool Null = false;   // handed over as a null pointer
    void Reset(size_t size, unsigned char value)
    {
        Size = size;
        Null = false;
        Bytes.assign(size + 2 * kGuard, kGuardByte);
        std::fill(Bytes.begin() + kGuard, Bytes.begin() + long(kGuard + size), value);
    }
    unsigned char* Data() { return Size && !Null ? Bytes.data() + kGuard : nullptr; }
    unsigned char& operator[](size_t i) { return Bytes[kGuard + i]; }
    bool GuardsIntact() const
    {
        for (size_t i = 0; i < kGuard; ++i)
            if (Bytes[i] != kGuardByte || Bytes[kGuard + Size + i] != kGuardByte) return false;
        return true;
    }
};

using TMember = bool (TKSN_TouchupBrush::*)(KSN_TOUCHUP_RASTER_PARAMS);

// One map with its copies, coverage, overlay and brush image, and one triangle.
struct TRaster {
    int W = 16, H = 16, Stride = 16, Bpp = 3;
    TGuarded Map, Source, MaskCopy, LiveMask, Overlay, Brush, Overdraw;
    bool HasOverdraw = false;   // else the overdraw argument is null
    std::unique_ptr<TKSN_DepthBuffer> Coverage = std::make_unique<TKSN_DepthBuffer>();
    int OverlayW = 64, OverlayH = 64, BrushW = 0, BrushH = 0, BrushBpp = 4;
    bool HasMask = false, HasBrush = false, Extend = false, NullCoverage = false;
    float P[3][4] = {{0, 0, 1, 1}, {40, 0, 1, 1}, {0, 40, 1, 1}};   // covers every texel of 16 x 16
    float B[3][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
    float C[3][4] = {{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}};
    float O[3][4] = {{0, 0, 0, 1}, {40, 0, 0, 1}, {0, 40, 0, 1}};

    // A w x h map of source value `source` (map = copy), overlay byte pw everywhere.
    void Setup(int w, int h, unsigned char source, int pw, int bpp = 3)
    {
        W = Stride = w, H = h, Bpp = bpp;
        Map.Reset(size_t(w * h * bpp), source);
        Source.Reset(size_t(w * h * bpp), source);
        MaskCopy.Reset(size_t(w * h), 255);
        LiveMask.Reset(size_t(w * h), 255);
        Overlay.Reset(size_t(OverlayW * OverlayH), static_cast<unsigned char>(pw));
        Coverage->ResizeWithType(std::max(w, 1), std::max(h, 1), DEPTH_BUFFER_TYPE_UC);
        Coverage->Clear();
    }
    void SetMask(unsigned char m)
    {
        HasMask = true;
        std::fill(MaskCopy.Data(), MaskCopy.Data() + W * H, m);
        std::fill(LiveMask.Data(), LiveMask.Data() + W * H, m);
    }
    void SetBrush(int w, int h, std::array<unsigned char, 4> rgba)
    {
        HasBrush = true, BrushW = w, BrushH = h;
        Brush.Reset(size_t(w * h * 4), 0);
        for (int i = 0; i < w * h; ++i)
            for (int k = 0; k < 4; ++k) Brush[size_t(i * 4 + k)] = rgba[size_t(k)];
    }
    void SetOverdraw(unsigned char v)
    {
        HasOverdraw = true;
        Overdraw.Reset(size_t(Stride * H), v);
    }
    void SetColor(float r, float g, float b, float s = 1.0f)
    {
        for (auto& c : C) c[0] = r, c[1] = g, c[2] = b, c[3] = s;
    }
    template <class F>
    bool Run(F&& call)
    {
        AlphaMaskPixels = HasMask ? LiveMask.Data() : nullptr;
        const bool result = call(nullptr, nullptr, 0, P[0], P[1], P[2], B[0], B[1], B[2], C[0], C[1], C[2], W, Stride,
                                 H, Map.Data(), Source.Data(), HasMask ? MaskCopy.Data() : nullptr, Bpp,
                                 NullCoverage ? nullptr : Coverage.get(), HasBrush ? Brush.Data() : nullptr, BrushW,
                                 BrushH, HasBrush ? BrushBpp : 0, O[0], O[1], O[2], Overlay.Data(), OverlayW, OverlayH,
                                 Extend, HasOverdraw ? Overdraw.Data() : nullptr);
        AlphaMaskPixels = nullptr;
        return result;
    }
    bool Call(TKSN_TouchupBrush* brush, TMember member)
    {
        return Run([&](KSN_TOUCHUP_RASTER_PARAMS) { return (brush->*member)(KSN_TOUCHUP_RASTER_ARGS); });
    }
    bool Dispatch(TKSN_TouchupBrush* brush)
    {
        return Run([&](KSN_TOUCHUP_RASTER_PARAMS) { return brush->RasterizeTriangle(KSN_TOUCHUP_RASTER_ARGS); });
    }
    unsigned char* Texel(int x, int y) { return Map.Data() + (size_t(y) * size_t(Stride) + size_t(x)) * size_t(Bpp); }
    unsigned char CoverageAt(int x, int y) { return Coverage->GetDataUC()[y * Stride + x]; }
    bool GuardsIntact() const
    {
        return Map.GuardsIntact() && Source.GuardsIntact() && MaskCopy.GuardsIntact() && LiveMask.GuardsIntact() &&
               Overlay.GuardsIntact() && (!HasBrush || Brush.GuardsIntact()) &&
               (!HasOverdraw || Overdraw.GuardsIntact());
    }
};

} // namespace touchup_raster_test
