// What the modellers' drawing checks share besides the flat context
// (KsnFlatGL, KsnTestGL.h): a viewport whose
// model-to-screen matrix is the identity, so that -0.5 .. 0.5 lands on the
// pixel columns and rows size / 4 .. 3 · size / 4.
#pragma once

#include "KSN_Viewport.h"
#include "KsnTestGL.h"

#include <GL/gl.h>

#include <algorithm>

inline void KsnIdentityViewport(TKSN_Viewport& viewport, int size)
{
    viewport.Resize(0, 0, size, size);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::copy(identity, identity + 16, viewport.CombinedMatrix);
}
