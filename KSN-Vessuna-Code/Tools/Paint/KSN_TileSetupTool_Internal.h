// Matrix helpers of the tile set-up tool and its guides, in the tool's
// conventions (see KSN_TileSetupTool.h). Only this folder includes it.
#pragma once

#include <algorithm>

namespace ksn_tiling {

// out = m applied to p (3 floats), translation included, no division.
inline void Apply(const float* m, const float* p, float* out)
{
    const float x = p[0], y = p[1], z = p[2];
    for (int k = 0; k < 3; ++k) out[k] = m[k] * x + m[4 + k] * y + m[8 + k] * z + m[12 + k];
}

// out = m applied to the direction d (no translation).
inline void ApplyDirection(const float* m, const float* d, float* out)
{
    const float x = d[0], y = d[1], z = d[2];
    for (int k = 0; k < 3; ++k) out[k] = m[k] * x + m[4 + k] * y + m[8 + k] * z;
}

inline void Transpose(const float* m, float* out)
{
    float t[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) t[4 * j + i] = m[4 * i + j];
    std::copy(t, t + 16, out);
}

// out = a . b, both read as four rows of four floats in storage order; out may alias.
inline void Product(const float* a, const float* b, float* out)
{
    float t[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a[4 * i + k] * b[4 * k + j];
            t[4 * i + j] = s;
        }
    std::copy(t, t + 16, out);
}

// The tile turned by g in the frame of a viewport of rotation v, from a
// rotation whose transpose is r0t: out = (r0t . v . g . vT)T.
inline void TurnInViewportFrame(const float* r0t, const float* v, const float* g, float* out)
{
    float vt[16], m[16];
    Transpose(v, vt);
    Product(r0t, v, m);
    Product(m, g, m);
    Product(m, vt, m);
    Transpose(m, out);
}

} // namespace ksn_tiling
