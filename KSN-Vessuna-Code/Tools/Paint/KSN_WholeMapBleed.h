// Bleeding a whole map across its UV seams: every texel that is not fully
// inside the UV layout takes the colour and mask value of the nearest fully
// covered texel within a square window, unless that one lies within the
// inner radius.
//
// Only texels of coverage below 255 are written and only texels of coverage
// 255 are read, so bleeding in place equals bleeding from a copy.
#pragma once

// coverage: one byte a texel (255 fully inside); rgb: 3 bytes a texel or
// null; mask: 1 byte a texel or null; all width x height, same order. The
// window reaches the outer radius (rounded, halves up) along rows and
// columns; equal distances keep the smaller row, then column. Every 1001
// window steps progress is reported and, with escapable, Esc held ends the
// bleed with false; the texels written so far stay.
bool BleedRGBMapBasedOnOverdrawBuffer(const unsigned char* coverage, unsigned char* rgb, unsigned char* mask,
                                      int width, int height, float innerRadius, float outerRadius, bool escapable);
