// The select tools' fixture with a real GL window (Xvfb with Mesa) as large
// as its viewports, flat state (identity matrices, no depth test or
// blending) over a blue background, and pixel read-back by window pixel,
// rows counted from the bottom.
#pragma once

#include "KSN_SelectToolsTestSupport.h"

// After gtest and the project's headers: the X11 headers define macros
// (None, Bool) that clash with them.
#include "KsnTestGL.h"

#include <GL/gl.h>

#include <array>
#include <vector>

namespace ksn_select_test {

using TRgb = std::array<int, 3>;

class SelectToolsGLFixture : public SelectToolsFixture {
protected:
    static constexpr int Size = 400;   // the fixture's viewports are 400 x 400

    void SetUp() override
    {
        SelectToolsFixture::SetUp();
        ASSERT_TRUE(Window.Open(Size, Size)) << "no GLX display: run under xvfb-run";
        ASSERT_EQ(int(View()->WindowWidth), Size);
        Clear();
    }
    static void Clear()
    {
        KsnFlatGL(Size);
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    static TRgb Pixel(int x, int y)
    {
        unsigned char p[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }
    static bool Background(int x, int y) { return Pixel(x, y) == TRgb{0, 0, 255}; }
    // The whole window at once, RGBA rows from the bottom.
    static std::vector<unsigned char> ReadAll()
    {
        glFinish();
        std::vector<unsigned char> rgba(size_t(Size) * Size * 4);
        glReadPixels(0, 0, Size, Size, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }
    static TRgb At(const std::vector<unsigned char>& rgba, int x, int y)
    {
        const unsigned char* p = &rgba[(size_t(y) * Size + size_t(x)) * 4];
        return {p[0], p[1], p[2]};
    }
    // Pixels of the window that are not the background.
    static int DrawnPixels()
    {
        const std::vector<unsigned char> rgba = ReadAll();
        int drawn = 0;
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x) drawn += At(rgba, x, y) != TRgb{0, 0, 255};
        return drawn;
    }
    // Window pixel column or row of a normalised coordinate.
    static float ToPixel(float u) { return (u + 1.0f) * 0.5f * float(Size); }
    // Normalised coordinate of the centre of pixel column or row i.
    static float Centre(int i) { return (float(i) + 0.5f) / (Size / 2.0f) - 1.0f; }

    TTestGLWindow Window;
};

} // namespace ksn_select_test
