// What the modellers' drawing checks share: a flat context (no depth test,
// blending or smoothing, identity matrices) and a viewport whose
// model-to-screen matrix is the identity, so that -0.5 .. 0.5 lands on the
// pixel columns and rows size / 4 .. 3 · size / 4.
#pragma once

#include "KSN_Viewport.h"

#include <GL/gl.h>

#include <algorithm>

inline void KsnFlatGL(int size)
{
    glViewport(0, 0, size, size);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_LINE_SMOOTH);
}

inline void KsnIdentityViewport(TKSN_Viewport& viewport, int size)
{
    viewport.Resize(0, 0, size, size);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::copy(identity, identity + 16, viewport.CombinedMatrix);
}
