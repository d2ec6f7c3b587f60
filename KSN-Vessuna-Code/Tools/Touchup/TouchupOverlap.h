// The UV overlap test on the texture-space scan's geometry: how often texture
// space is covered, for the mesh's painting-overlap marks (reached through
// TKSN_MeshPaintingHooks). It needs only the scan's inline set-up, so the
// scene library's tests can build this one file on its own.
#pragma once

#include <cstdint>

// Raises the counter byte of every texel whose centre the triangle covers
// (buffer byte (row x width + column) x step, wrapping 255 -> 0); overlaps:
// more than 5% of the covered texels had been covered at least twice before
// and lie inside the triangle, off its edges (edge texels are shared with
// the neighbour across the edge).
// p0..p2: corners in texels (x, y).
void RasterizeTriangle_TestingForOverlap(bool& overlaps, const float* p0, const float* p1, const float* p2, int width,
                                         int height, uint8_t* buffer, int step);
