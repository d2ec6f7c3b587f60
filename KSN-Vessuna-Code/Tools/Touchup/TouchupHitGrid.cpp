// The paint hit grid and the stroke's undo blocks (see TouchupHitGrid.h).
#include "TouchupHitGrid.h"

#include "KSN_Application.h"
#include "KSN_TouchupBrush.h"
#include "KSN_Undo.h"
#include "QORMaterialMapSource.h"
#include "QORMemory.h"
#include "QORThreads.h"
#include "TouchupApply.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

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

std::array<int, 4> PaintGridSquareCells(const float* min, const float* max)
{
    if (!PaintHitGrid) return {0, 0, 0, 0};
    const int W = PaintHitWidth, H = PaintHitHeight;
    // Far-off boxes are clamped before the conversion to integers.
    auto cell = [](float v, int n) { return int(std::clamp(v * float(n), -1.0f, float(n) + 1.0f)); };
    return {std::clamp(cell(min[0] - 0.001f, W), 0, W), std::clamp(cell(max[0] + 0.001f, W) + 1, 0, W),
            std::clamp(cell(min[1] - 0.001f, H), 0, H), std::clamp(cell(max[1] + 0.001f, H) + 1, 0, H)};
}

void PaintGridHitSquare(const float* min, const float* max)
{
    if (!PaintHitGrid) return;
    const auto [c0, c1, r0, r1] = PaintGridSquareCells(min, max);
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) PaintGridHitCell(r * PaintHitWidth + c);
}

void PaintGridClean()
{
    QORfree(PaintHitGrid);
    QORfree(PaintHitGridList);
    PaintHitGrid = nullptr;
    PaintHitGridList = nullptr;
    PaintHitGridListCount = 0;
    // The application's temporary-memory clean comes through here: what
    // strokes keep for the next one goes with the grid.
    KSN_TouchupReleaseStrokeStorage();
}

namespace {

using TUndoBlocks = std::vector<std::unique_ptr<TKSN_Undo_Node_Paint_SparceBlock>>;

// One map's undo blocks being filled from the pass's source copy. Their
// images' pixels are taken on the thread that sized them, where the images
// are still in cache, instead of by the pool's threads.
struct TUndoFill {
    const std::vector<TKSN_PaintGridRect>* Rects;
    const std::vector<unsigned char*>* Pixels;   // per block: colour, then mask
    int Width;
    bool Mask;
};

void FillUndoBlocks(size_t first, size_t end, void* user)
{
    const TUndoFill& f = *static_cast<TUndoFill*>(user);
    for (size_t i = first; i < end; ++i) {
        const TKSN_PaintGridRect& rect = (*f.Rects)[i];
        const int w = rect.X1 - rect.X0, h = rect.Y1 - rect.Y0;
        unsigned char* color = (*f.Pixels)[2 * i];
        for (int row = 0; row < h; ++row)
            std::memcpy(color + size_t(row) * size_t(w) * 3,
                        PaintSourcePixels + (size_t(rect.Y0 + row) * size_t(f.Width) + size_t(rect.X0)) * 3,
                        size_t(w) * 3);
        if (f.Mask) {
            unsigned char* alpha = (*f.Pixels)[2 * i + 1];
            for (int row = 0; row < h; ++row)
                std::memcpy(alpha + size_t(row) * size_t(w),
                            PaintSourceMask + size_t(rect.Y0 + row) * size_t(f.Width) + size_t(rect.X0), size_t(w));
        }
    }
}

} // namespace

void TKSN_PaintBrush::SetupUndoForTotalAffectedArea(TKSN_Undo_Node_Paint* node, TQORMaterialMapSource* map)
{
    if (!node || !map || !PaintSourcePixels) return;
    const int mw = map->GetWidth(), mh = map->GetHeight();
    // The rectangles and their blocks are made here in the grid's order (an
    // allocation that fails asks the user). Allocating on the pool was
    // slower: every allocation takes the one allocator lock, and pool threads
    // queueing on it cost more than this loop. The pre-stroke pixels, most of
    // the cost with the fresh pages they land on, are copied on the pool,
    // each block's by one thread; the blocks are stored in order afterwards,
    // in one visit to the virtual-memory store.
    std::vector<TKSN_PaintGridRect> rects;
    rects.reserve(size_t(std::max(PaintHitGridListCount, 0)));
    PaintGridForEachRectangle(mw, mh, [&](const TKSN_PaintGridRect& rect) { rects.push_back(rect); });
    if (rects.empty()) return;
    TUndoBlocks blocks(rects.size());
    std::vector<unsigned char*> pixels(2 * rects.size(), nullptr);
    for (size_t i = 0; i < rects.size(); ++i) {
        const TKSN_PaintGridRect& rect = rects[i];
        blocks[i] = std::make_unique<TKSN_Undo_Node_Paint_SparceBlock>();
        blocks[i]->X = rect.X0;
        blocks[i]->Y = rect.Y0;
        blocks[i]->Color.SetDimensions(rect.X1 - rect.X0, rect.Y1 - rect.Y0, 3);
        pixels[2 * i] = blocks[i]->Color.GetPixelsNoThreadLock();
        if (PaintSourceMaskValid) {
            blocks[i]->Alpha.SetDimensions(rect.X1 - rect.X0, rect.Y1 - rect.Y0, 1);
            pixels[2 * i + 1] = blocks[i]->Alpha.GetPixelsNoThreadLock();
        }
    }
    TUndoFill fill{&rects, &pixels, mw, PaintSourceMaskValid};
    TThreadCruncher* pool = TouchupApplyOptions.Pool ? TouchupApplyOptions.Pool : ThreadCruncher;
    if (pool && !pool->IsPoolThread() && rects.size() > 1) {
        // A short run: only the slots free at the call take part, so it does
        // not wait for a slot thread a busy machine has not started yet.
        TThreadCruncher_Releaser releaser;
        releaser.Lock(pool);
        if (rects.size() <= 0xFFFF)
            pool->ProcessBlocksOnFreeSlots(rects.size(), 1, FillUndoBlocks, &fill);
        else
            pool->ProcessBlocks(rects.size(), 1, FillUndoBlocks, &fill);
    } else {
        FillUndoBlocks(0, rects.size(), &fill);
    }

    std::vector<TQORImageMap*> images;
    images.reserve(2 * blocks.size());
    for (const std::unique_ptr<TKSN_Undo_Node_Paint_SparceBlock>& block : blocks) {
        images.push_back(&block->Color);
        images.push_back(&block->Alpha);
    }
    // A block goes into the record once both its images are stored: when the
    // store fails on one, the blocks before it are kept and the rest dropped.
    auto record = [&] {
        auto stored = [](const TQORImageMap& image) { return image.ArePixelsInVirtualMemory() || image.GetWidth() == 0; };
        size_t count = 0;
        while (count < blocks.size() && stored(blocks[count]->Color) && stored(blocks[count]->Alpha)) ++count;
        if (count == 0) return;
        TKSN_Undo_Node_Paint_Map* mapRecord = node->GetMapNode(map, true);
        // One growth for the whole list: the record grows by one block at a time.
        mapRecord->Blocks.Reserve(mapRecord->Blocks.Count() + int(count));
        for (size_t i = 0; i < count; ++i) mapRecord->Blocks.Add(blocks[i].release());
    };
    try {
        TQORImageMap::PushPixelsToVirtualMemory(images.data(), images.size());
    } catch (...) {
        record();
        throw;
    }
    record();
}

void TKSN_TouchupBrush::ApplyPaint_SetupUndoAfterPaint(TKSN_Mesh*, TKSN_Viewport*, TQORMaterialMap*,
                                                       TQORMaterialMapSource* map)
{
    if (!map) return;
    const float area = std::clamp((AffectedUVBox[2] - AffectedUVBox[0]) * (AffectedUVBox[3] - AffectedUVBox[1]), 0.0f, 1.0f);
    if (area * float(map->GetHeight()) * float(map->GetWidth()) >= 0.5f) SetupUndoForTotalAffectedArea(PaintUndoNode, map);
}
