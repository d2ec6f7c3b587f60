// The paint hit grid: a coarse grid (about 39 map texels a cell, 4..512
// cells a side) over a map's UV square, marked where painted polygons' UV
// boxes lie, and turned after the map pass into rectangles whose pre-stroke
// pixels become the stroke's sparse undo blocks. Cell (c, r) covers u from
// c / PaintHitWidth, v from r / PaintHitHeight; row 0 is v = 0.
//
// Threads: marked on the main thread after a pass's bands (or by a paint
// thread holding the post-paint mutex); initialised and stored on the main
// thread while no paint thread runs.
#pragma once

#include <array>
#include <cstdint>

extern uint8_t* PaintHitGrid;          // one byte a cell, 1 = hit and not stored yet
extern int32_t* PaintHitGridList;      // cell indices in the order first hit
extern int32_t PaintHitGridListCount;
extern int32_t PaintHitWidth;
extern int32_t PaintHitHeight;

// The grid for a width x height map: width / 39 by height / 39 cells, each
// clamped to 4..512, all clear.
void PaintGridInitialize(int width, int height);
// Marks the cells under the UV box min..max (u, v), widened by 0.001.
void PaintGridHitSquare(const float* min, const float* max);
// The cells PaintGridHitSquare marks for a box: columns c0 <= c < c1, rows
// r0 <= r < r1, as {c0, c1, r0, r1} (empty without a grid). Reads the
// grid's size only, so threads may ask while no one initialises the grid.
std::array<int, 4> PaintGridSquareCells(const float* min, const float* max);
// Marks cell index (r * PaintHitWidth + c) as PaintGridHitSquare would:
// a cell already marked stays where it is in the list.
inline void PaintGridHitCell(int index)
{
    if (PaintHitGrid[index]) return;
    PaintHitGrid[index] = 1;
    PaintHitGridList[PaintHitGridListCount++] = index;
}
// Frees both arrays, and what strokes keep for the next one (KSN_TouchupReleaseStrokeStorage).
void PaintGridClean();

// A stored rectangle of the map, in texels: columns X0 <= x < X1, rows Y0 <= y < Y1.
struct TKSN_PaintGridRect {
    int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
};
// Merges the listed cells, in list order, into rectangles (right, then
// down) and clears them; calls visit for each rectangle of the mw x mh map
// (the extra row and column included, cut to the map), empty ones left out.
template <class Visit>
void PaintGridForEachRectangle(int mw, int mh, Visit&& visit);

// The cells' map rectangles (with the extra line), without clearing: the
// texels the pass's copies must hold. Calls visit(rect) for every marked cell.
template <class Visit>
void PaintGridForEachCell(int mw, int mh, Visit&& visit);

// [SECTION] Implementation of the templates

inline TKSN_PaintGridRect PaintGridCellsToMap(int c0, int c1, int r0, int r1, int mw, int mh)
{
    const float w = float(PaintHitWidth), h = float(PaintHitHeight);
    TKSN_PaintGridRect rect;
    rect.X0 = int(float(c0) / w * float(mw));
    rect.X1 = int(float(c1) / w * float(mw)) + 1;
    rect.Y0 = int(float(r0) / h * float(mh));
    rect.Y1 = int(float(r1) / h * float(mh)) + 1;
    if (rect.X0 < 0) rect.X0 = 0;
    if (rect.Y0 < 0) rect.Y0 = 0;
    if (rect.X1 > mw) rect.X1 = mw;
    if (rect.Y1 > mh) rect.Y1 = mh;
    return rect;
}

template <class Visit>
void PaintGridForEachRectangle(int mw, int mh, Visit&& visit)
{
    if (!PaintHitGrid) return;
    const int W = PaintHitWidth, H = PaintHitHeight;
    for (int n = 0; n < PaintHitGridListCount; ++n) {
        const int entry = PaintHitGridList[n];
        if (!PaintHitGrid[entry]) continue;
        PaintHitGrid[entry] = 0;
        const int r = entry / W, c0 = entry % W;
        int c1 = c0 + 1;
        while (c1 < W && PaintHitGrid[r * W + c1]) PaintHitGrid[r * W + c1++] = 0;
        int r1 = r + 1;
        for (; r1 < H; ++r1) {
            bool full = true;
            for (int c = c0; c < c1 && full; ++c) full = PaintHitGrid[r1 * W + c] != 0;
            if (!full) break;
            for (int c = c0; c < c1; ++c) PaintHitGrid[r1 * W + c] = 0;
        }
        const TKSN_PaintGridRect rect = PaintGridCellsToMap(c0, c1, r, r1, mw, mh);
        if (rect.X1 > rect.X0 && rect.Y1 > rect.Y0) visit(rect);
    }
}

template <class Visit>
void PaintGridForEachCell(int mw, int mh, Visit&& visit)
{
    if (!PaintHitGrid) return;
    const int W = PaintHitWidth;
    for (int n = 0; n < PaintHitGridListCount; ++n) {
        const int entry = PaintHitGridList[n];
        const int r = entry / W, c = entry % W;
        const TKSN_PaintGridRect rect = PaintGridCellsToMap(c, c + 1, r, r + 1, mw, mh);
        if (rect.X1 > rect.X0 && rect.Y1 > rect.Y0) visit(rect);
    }
}
