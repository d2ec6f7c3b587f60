// The paint hit grid and the stroke's undo blocks (see TouchupHitGrid.h).
#include "TouchupHitGrid.h"

#include "KSN_Application.h"
#include "KSN_TouchupBrush.h"
#include "KSN_Undo.h"
#include "QORMaterialMapSource.h"
#include "QORMemory.h"
#include "TouchupApply.h"

#include <algorithm>
#include <cstring>

uint8_t* PaintHitGrid = nullptr;
int32_t* PaintHitGridList = nullptr;
int32_t PaintHitGridListCount = 0;
int32_t PaintHitWidth = 512;
int32_t PaintHitHeight = 512;

namespace {

constexpr int kMaxCells = 512;
constexpr int kCellTexels = 39;

} // namespace

void PaintGridInitialize(int width, int height)
{
    if (!PaintHitGrid) PaintHitGrid = static_cast<uint8_t*>(QORalloc(uint64_t(kMaxCells) * kMaxCells));
    if (!PaintHitGridList)
        PaintHitGridList = static_cast<int32_t*>(QORalloc(uint64_t(kMaxCells) * kMaxCells * sizeof(int32_t)));
    PaintHitWidth = std::clamp(width / kCellTexels, 4, kMaxCells);
    PaintHitHeight = std::clamp(height / kCellTexels, 4, kMaxCells);
    const size_t cells = size_t(PaintHitWidth) * size_t(PaintHitHeight);
    std::memset(PaintHitGrid, 0, cells);
    std::memset(PaintHitGridList, 0, cells * sizeof(int32_t));
    PaintHitGridListCount = 0;
}

void PaintGridHitSquare(const float* min, const float* max)
{
    if (!PaintHitGrid) return;
    const int W = PaintHitWidth, H = PaintHitHeight;
    // Far-off boxes are clamped before the conversion to integers.
    auto cell = [](float v, int n) { return int(std::clamp(v * float(n), -1.0f, float(n) + 1.0f)); };
    const int c0 = std::clamp(cell(min[0] - 0.001f, W), 0, W), c1 = std::clamp(cell(max[0] + 0.001f, W) + 1, 0, W);
    const int r0 = std::clamp(cell(min[1] - 0.001f, H), 0, H), r1 = std::clamp(cell(max[1] + 0.001f, H) + 1, 0, H);
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) {
            const int index = r * W + c;
            if (PaintHitGrid[index]) continue;
            PaintHitGrid[index] = 1;
            PaintHitGridList[PaintHitGridListCount++] = index;
        }
}

void PaintGridClean()
{
    QORfree(PaintHitGrid);
    QORfree(PaintHitGridList);
    PaintHitGrid = nullptr;
    PaintHitGridList = nullptr;
    PaintHitGridListCount = 0;
}

void TKSN_PaintBrush::SetupUndoForTotalAffectedArea(TKSN_Undo_Node_Paint* node, TQORMaterialMapSource* map)
{
    if (!node || !map || !PaintSourcePixels) return;
    const int mw = map->GetWidth(), mh = map->GetHeight();
    TKSN_Undo_Node_Paint_Map* record = nullptr;
    PaintGridForEachRectangle(mw, mh, [&](const TKSN_PaintGridRect& rect) {
        const int w = rect.X1 - rect.X0, h = rect.Y1 - rect.Y0;
        auto* block = new TKSN_Undo_Node_Paint_SparceBlock;
        block->X = rect.X0;
        block->Y = rect.Y0;
        block->Color.SetDimensions(w, h, 3);
        unsigned char* color = block->Color.GetPixels();
        for (int row = 0; row < h; ++row)
            std::memcpy(color + size_t(row) * size_t(w) * 3,
                        PaintSourcePixels + (size_t(rect.Y0 + row) * size_t(mw) + size_t(rect.X0)) * 3, size_t(w) * 3);
        if (PaintSourceMaskValid) {
            block->Alpha.SetDimensions(w, h, 1);
            unsigned char* alpha = block->Alpha.GetPixels();
            for (int row = 0; row < h; ++row)
                std::memcpy(alpha + size_t(row) * size_t(w),
                            PaintSourceMask + size_t(rect.Y0 + row) * size_t(mw) + size_t(rect.X0), size_t(w));
        }
        block->Color.PushPixelsToVirtualMemory();
        block->Alpha.PushPixelsToVirtualMemory();
        if (!record) record = node->GetMapNode(map, true);
        record->Blocks.Add(block);
    });
}

void TKSN_TouchupBrush::ApplyPaint_SetupUndoAfterPaint(TKSN_Mesh*, TKSN_Viewport*, TQORMaterialMap*,
                                                       TQORMaterialMapSource* map)
{
    if (!map) return;
    const float area = std::clamp((AffectedUVBox[2] - AffectedUVBox[0]) * (AffectedUVBox[3] - AffectedUVBox[1]), 0.0f, 1.0f);
    if (area * float(map->GetHeight()) * float(map->GetWidth()) >= 0.5f) SetupUndoForTotalAffectedArea(PaintUndoNode, map);
}
