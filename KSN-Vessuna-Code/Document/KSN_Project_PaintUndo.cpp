// Paint-stroke undo through sparse blocks, and the whole-map records.
//
// A stroke keeps, per map it touched, the rectangles it covered as they were
// before (the blocks). Undoing swaps them with the map's present pixels; the
// swapped-out pixels become the redo step. Each block's images are parked in
// the virtual-memory store as soon as they are filled and fetched back only
// while they are copied.
//
// When the first map layer takes a map's pixels over, the records of the
// map's pixels move onto the layer image (see the last section).
#include "KSN_Project.h"

#include "KSN_Layer.h"
#include "KSN_MapLayer.h"
#include "KSN_Undo.h"
#include "QORMaterialMapSource.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

// [SECTION] Payload

TKSN_Undo_Node_Paint_Map::~TKSN_Undo_Node_Paint_Map()
{
    for (TKSN_Undo_Node_Paint_SparceBlock* block : Blocks) delete block;
}

namespace {

// The part of a rectangle that lies inside a width x height map: first
// column and row, columns and rows; empty when nothing does.
struct TClip {
    int X = 0, Y = 0, Width = 0, Height = 0;
    bool Empty() const { return Width <= 0 || Height <= 0; }
};

TClip ClipToMap(int x, int y, int width, int height, int mapWidth, int mapHeight)
{
    TClip clip;
    clip.X = std::max(x, 0);
    clip.Y = std::max(y, 0);
    clip.Width = std::min(x + width, mapWidth) - clip.X;
    clip.Height = std::min(y + height, mapHeight) - clip.Y;
    return clip;
}

// Copies the rectangle's rows from the map into a block image of the
// rectangle's size (bytes per pixel of both).
void ReadRows(unsigned char* image, const unsigned char* map, int mapWidth, int x, int y, int width, int height,
              int bytes)
{
    const size_t rowBytes = size_t(width) * size_t(bytes);
    for (int r = 0; r < height; ++r)
        std::memcpy(image + size_t(r) * rowBytes, map + (size_t(y + r) * size_t(mapWidth) + size_t(x)) * size_t(bytes),
                    rowBytes);
}

// Writes the rows of a block image (blockWidth wide) back into the map, only
// the part that lies inside the map.
void WriteRows(unsigned char* map, int mapWidth, int mapHeight, const unsigned char* image, int x, int y,
               int blockWidth, int blockHeight, int bytes)
{
    const TClip clip = ClipToMap(x, y, blockWidth, blockHeight, mapWidth, mapHeight);
    if (clip.Empty()) return;
    for (int r = 0; r < clip.Height; ++r) {
        const int row = clip.Y + r;
        const unsigned char* from =
            image + (size_t(row - y) * size_t(blockWidth) + size_t(clip.X - x)) * size_t(bytes);
        std::memcpy(map + (size_t(row) * size_t(mapWidth) + size_t(clip.X)) * size_t(bytes), from,
                    size_t(clip.Width) * size_t(bytes));
    }
}

// A new block holding the map's present pixels of the rectangle, which
// lies inside the map; both images parked.
TKSN_Undo_Node_Paint_SparceBlock* MakeBlock(TQORMaterialMapSource* map, unsigned char* pixels, unsigned char* alpha,
                                            int x, int y, int width, int height)
{
    auto* block = new TKSN_Undo_Node_Paint_SparceBlock;
    block->X = x;
    block->Y = y;
    block->Color.SetDimensions(width, height, 3);
    ReadRows(block->Color.GetPixels(), pixels, map->GetWidth(), x, y, width, height, 3);
    if (alpha) {
        block->Alpha.SetDimensions(width, height, 1);
        ReadRows(block->Alpha.GetPixels(), alpha, map->GetWidth(), x, y, width, height, 1);
    }
    block->Color.PushPixelsToVirtualMemory();
    block->Alpha.PushPixelsToVirtualMemory();
    return block;
}

} // namespace

TKSN_Undo_Node_Paint_SparceBlock* TKSN_Undo_Node_Paint_Map::AddBlockFromMap(TQORMaterialMapSource* map, int x, int y,
                                                                            int width, int height)
{
    if (!map) return nullptr;
    unsigned char* pixels = map->GetPixels();
    if (!pixels) return nullptr;
    const TClip clip = ClipToMap(x, y, width, height, map->GetWidth(), map->GetHeight());
    if (clip.Empty()) return nullptr;
    TKSN_Undo_Node_Paint_SparceBlock* block =
        MakeBlock(map, pixels, map->GetAlphaMaskPixels(), clip.X, clip.Y, clip.Width, clip.Height);
    Blocks.Add(block);
    return block;
}

TKSN_Undo_Node_Paint::~TKSN_Undo_Node_Paint()
{
    for (TKSN_Undo_Node_Paint_Map* record : Maps) delete record;
}

uint64_t TKSN_Undo_Node_Paint::GetApproximateSize()
{
    uint64_t total = 0;
    for (TKSN_Undo_Node_Paint_Map* record : Maps)
        for (TKSN_Undo_Node_Paint_SparceBlock* block : record->Blocks) {
            for (TQORImageMap* image : {&block->Color, &block->Alpha})
                total += uint64_t(image->GetWidth()) * uint64_t(image->GetHeight()) *
                         uint64_t(image->GetBytesPerPixel());
        }
    ApproximateSize = uint32_t(std::min<uint64_t>(total, UINT32_MAX));
    return total;
}

TKSN_Undo_Node_Paint_Map* TKSN_Undo_Node_Paint::GetMapNode(TQORMaterialMapSource* map, bool create)
{
    if (!map) return nullptr;
    for (TKSN_Undo_Node_Paint_Map* record : Maps)
        if (record->MapSourceID == map->GetID()) return record;
    if (!create) return nullptr;
    auto* record = new TKSN_Undo_Node_Paint_Map;
    record->MapSourceID = map->GetID();
    record->LayerDataID = map->GetCurrentLayerDataID();
    Maps.Add(record);
    return record;
}

namespace {

// The bytes of a block image, fetched from the store when it is parked
// there and parked again once read (a store that fails to take them back
// leaves them in memory, as readable as before).
class TBlockBytes {
public:
    explicit TBlockBytes(TQORImageMap& image) : Image(image), Parked(image.ArePixelsInVirtualMemory()) {}
    ~TBlockBytes()
    {
        if (!Parked || Image.ArePixelsInVirtualMemory()) return;
        try {
            Image.PushPixelsToVirtualMemory();
        } catch (...) {
        }
    }
    TBlockBytes(const TBlockBytes&) = delete;
    TBlockBytes& operator=(const TBlockBytes&) = delete;
    const unsigned char* Get() { return Image.GetPixels(); }

private:
    TQORImageMap& Image;
    bool Parked;
};

// Whether the rectangle's rows of a plane (bytes per pixel) differ from the
// block image's.
bool RowsDiffer(const unsigned char* image, const unsigned char* plane, int mapWidth, int x, int y, int width,
                int height, int bytes)
{
    const size_t rowBytes = size_t(width) * size_t(bytes);
    for (int r = 0; r < height; ++r)
        if (std::memcmp(image + size_t(r) * rowBytes,
                        plane + (size_t(y + r) * size_t(mapWidth) + size_t(x)) * size_t(bytes), rowBytes) != 0)
            return true;
    return false;
}

// Whether the map now holds other colour or mask bytes than the block kept
// of it. Anything that cannot be compared byte for byte (a block reaching
// past the map, a mask gained or lost, an image that cannot be read back)
// counts as a difference.
bool BlockDiffersFromMap(TKSN_Undo_Node_Paint_SparceBlock* block, TQORMaterialMapSource* map)
{
    TQORImageMapLock lock(map->GetOwnerMutex());
    const int width = block->Color.GetWidth(), height = block->Color.GetHeight();
    const int mapWidth = map->GetWidth(), mapHeight = map->GetHeight();
    if (block->X < 0 || block->Y < 0 || width <= 0 || height <= 0 || block->X + width > mapWidth ||
        block->Y + height > mapHeight)
        return true;
    const unsigned char* pixels = map->GetPixels();
    if (!pixels || map->GetBytesPerPixel() != 3 || block->Color.GetBytesPerPixel() != 3) return true;
    const bool blockMask = block->Alpha.GetPixelBytes() > 0;
    const unsigned char* mask = map->IsAlphaMaskValid() ? map->GetAlphaMaskPixels() : nullptr;
    if (blockMask != (mask != nullptr)) return true;
    if (blockMask && (block->Alpha.GetWidth() != width || block->Alpha.GetHeight() != height)) return true;
    try {
        TBlockBytes color(block->Color);
        const unsigned char* kept = color.Get();
        if (!kept || RowsDiffer(kept, pixels, mapWidth, block->X, block->Y, width, height, 3)) return true;
        if (!blockMask) return false;
        TBlockBytes alpha(block->Alpha);
        const unsigned char* keptMask = alpha.Get();
        return !keptMask || RowsDiffer(keptMask, mask, mapWidth, block->X, block->Y, width, height, 1);
    } catch (...) {
        return true;
    }
}

} // namespace

bool TKSN_Undo_Node_Paint::ChangesAnyPixel()
{
    for (TKSN_Undo_Node_Paint_Map* record : Maps) {
        if (!record) continue;
        auto* map = record->Blocks.Count() > 0 && record->MapSourceID
                        ? dynamic_cast<TQORMaterialMapSource*>(__GetThingyFromID(record->MapSourceID))
                        : nullptr;
        if (record->Blocks.Count() > 0 && !map) return true;
        for (TKSN_Undo_Node_Paint_SparceBlock* block : record->Blocks)
            if (!block || BlockDiffersFromMap(block, map)) return true;
    }
    return false;
}

// [SECTION] Swapping a stroke

namespace {

// The swap itself, under the map's lock so that no paint thread writes the
// map meanwhile; the notification follows once the lock is let go.
void SwapBlocks(TKSN_Undo_Node_Paint_Map* record, TQORMaterialMapSource* map, TKSN_Undo_Node_Paint_Map* counterpart)
{
    TQORImageMapLock lock(map->GetOwnerMutex());
    unsigned char* pixels = map->GetPixels();
    unsigned char* alpha = map->GetAlphaMaskPixels();
    const int mapWidth = map->GetWidth(), mapHeight = map->GetHeight();
    const int count = record->Blocks.Count();

    // Keep the present: every counterpart block is read before any block is
    // written, so all of them hold the map from before the swap.
    for (int i = count - 1; i >= 0; --i) {
        TKSN_Undo_Node_Paint_SparceBlock* block = record->Blocks[i];
        block->Color.PopPixelsFromVirtualMemory();
        block->Alpha.PopPixelsFromVirtualMemory();
        if (!pixels || !counterpart) continue;
        // A map that got a smaller picture since keeps only what still fits.
        const TClip clip =
            ClipToMap(block->X, block->Y, block->Color.GetWidth(), block->Color.GetHeight(), mapWidth, mapHeight);
        if (clip.Empty()) continue;
        counterpart->Blocks.Insert(0, MakeBlock(map, pixels, alpha, clip.X, clip.Y, clip.Width, clip.Height));
    }

    // Restore the past; the first block is written last and wins where
    // blocks overlap.
    for (int i = count - 1; i >= 0; --i) {
        TKSN_Undo_Node_Paint_SparceBlock* block = record->Blocks[i];
        const int width = block->Color.GetWidth(), height = block->Color.GetHeight();
        if (unsigned char* color = pixels ? block->Color.GetPixels() : nullptr)
            WriteRows(pixels, mapWidth, mapHeight, color, block->X, block->Y, width, height, 3);
        const bool alphaFits = block->Alpha.GetWidth() == width && block->Alpha.GetHeight() == height;
        if (unsigned char* values = alpha && alphaFits ? block->Alpha.GetPixels() : nullptr)
            WriteRows(alpha, mapWidth, mapHeight, values, block->X, block->Y, width, height, 1);
    }
}

} // namespace

void UndoRedoPaintStroke(TKSN_Undo_Node_Paint_Map* record, TQORMaterialMapSource* map,
                         TKSN_Undo_Node_Paint_Map* counterpart)
{
    if (!record || !map) return;
    SwapBlocks(record, map, counterpart);
    if (Project)
        Project->OnWholeMapChanged(map);
    else
        map->OnWholeMapChanged();
    // A layer map's owner shows the composite of its layers: it is composed
    // again, else the stroke stays on screen, in exports and in the saved
    // project after its undo.
    const uint32_t ownerID = map->TKSN_LayerData::GetOwnerID();
    auto* owner = ownerID ? dynamic_cast<TQORMaterialMapSource*>(__GetThingyFromID(ownerID)) : nullptr;
    if (owner && owner != map) {
        if (Project)
            Project->OnWholeMapChanged(owner);
        else
            owner->OnWholeMapChanged();
    }
}

// [SECTION] Project records

TKSN_Undo_Node_Paint* TKSN_Project::GetCurrentPaintUndoNode()
{
    TKSN_Undo_Node* last = UndoList ? UndoList->GetLast() : nullptr;
    return last ? dynamic_cast<TKSN_Undo_Node_Paint*>(last->Payload) : nullptr;
}

namespace {

// A kind-1005 node holding a parked copy of the map and its mask; null when
// recording is off.
TKSN_Undo_Node* MakeMapEditNode(TKSN_Project* project, TQORMaterialMapSource* map)
{
    TKSN_Undo_Node* node = project->CreateUndoNode(nullptr, KSN_UNDO_MAP_EDIT, -1, 0);
    if (!node) return nullptr;
    auto* copy = new TQORMaterialMapSource;
    node->Payload = copy;
    copy->Copy(map);
    copy->PushPixelsToVirtualMemory();
    copy->GetAlphaMask().Copy(&map->GetAlphaMask());
    copy->GetAlphaMask().PushPixelsToVirtualMemory();
    return node;
}

} // namespace

void TKSN_Project::SetupUndoForMapEdit(TQORMaterialMapSource* map, bool keepRedo)
{
    if (!map) return;
    if (!keepRedo) EmptyRedoStack();
    AddUndoRedoNode(UndoList, MakeMapEditNode(this, map));
}

void TKSN_Project::SetupUndoForMapAndLayersEdit(TQORMaterialMapSource* map, bool keepRedo)
{
    if (!map) return;
    SetupUndoForMapEdit(map, keepRedo);
    if (!MapLayers) return;
    for (TKSN_LayerDefinition* layer : MapLayers->GetAllLayers())
        if (TQORMaterialMapSource* image = map->GetMapLayer(layer, false)) SetupUndoForMapEdit(image, true);
}

void TKSN_Project::SetupRedoForMapEdit(TQORMaterialMapSource* map)
{
    if (!map) return;
    AddUndoRedoNode(RedoList, MakeMapEditNode(this, map));
}

void TKSN_Project::SetupUndoForMapCreation(TQORMaterialMapSource* map, bool keepRedo)
{
    if (!map) return;
    if (!keepRedo) EmptyRedoStack();
    TKSN_Undo_Node* node = CreateUndoNode(nullptr, KSN_UNDO_MAP_CREATION, -1, 0);
    if (!node) return;
    node->MapID = map->GetID();
    AddUndoRedoNode(UndoList, node);
}

// [SECTION] Records following the first layer's take-over

namespace {

// The whole-map record of the map's own pixels, when node is one.
TQORMaterialMapSource* MapEditOf(TKSN_Undo_Node* node, uint32_t mapID)
{
    auto* payload = node->Kind == KSN_UNDO_MAP_EDIT ? dynamic_cast<TQORMaterialMapSource*>(node->Payload) : nullptr;
    return payload && payload->GetCopiedFromID() == mapID ? payload : nullptr;
}

// The record's counterpart for the layer image: the same pixels and
// settings, standing for the layer image, and the mask the take-over gives
// the layer image of a map without one (fully opaque), so that undoing
// everything leaves the layer image as the take-over would have made it.
// The record's own images go back to the store if they were parked there.
std::unique_ptr<TQORMaterialMapSource> LayerCopyOfMapEdit(TQORMaterialMapSource* payload,
                                                          TQORMaterialMapSource* layerMap)
{
    TQORImageMap& mask = payload->GetAlphaMask();
    const bool pixelsParked = payload->ArePixelsInVirtualMemory();
    const bool maskParked = mask.ArePixelsInVirtualMemory();
    auto copy = std::make_unique<TQORMaterialMapSource>();
    copy->Copy(payload);
    copy->SetCopiedFromID(layerMap->GetID());
    if (mask.GetPixelBytes() > 0) {
        copy->GetAlphaMask().Copy(&mask);
    } else {
        copy->GetAlphaMask().SetDimensions(copy->GetWidth(), copy->GetHeight(), 1);
        copy->GetAlphaMask().ClearToValue(255);
    }
    copy->PushPixelsToVirtualMemory();
    copy->GetAlphaMask().PushPixelsToVirtualMemory();
    if (pixelsParked) payload->PushPixelsToVirtualMemory();
    if (maskParked) mask.PushPixelsToVirtualMemory();
    return copy;
}

// Whether a record of the map's own pixels is of another size than the map
// (a resize): its restore would have to resize every layer image, those made
// after the take-over too, and nothing records those.
bool HoldsOtherSize(TKSN_Undo_Node* list, TQORMaterialMapSource* map)
{
    for (TKSN_Undo_Node* n = list; n; n = n->Next)
        if (TQORMaterialMapSource* payload = MapEditOf(n, map->GetID()))
            if (payload->GetWidth() != map->GetWidth() || payload->GetHeight() != map->GetHeight()) return true;
    return false;
}

void MoveRecordsOntoLayerMap(TKSN_Undo_Node* list, TQORMaterialMapSource* map, TQORMaterialMapSource* layerMap)
{
    for (TKSN_Undo_Node* n = list; n; n = n->Next) {
        if (auto* paint = n->Kind == KSN_UNDO_PAINT ? dynamic_cast<TKSN_Undo_Node_Paint*>(n->Payload) : nullptr) {
            // The blocks are the layer image's pixels now: swapped into it,
            // they reach the picture through the composite.
            for (TKSN_Undo_Node_Paint_Map* record : paint->Maps)
                if (record->MapSourceID == map->GetID()) record->MapSourceID = layerMap->GetID();
            continue;
        }
        TQORMaterialMapSource* payload = MapEditOf(n, map->GetID());
        if (!payload) continue;
        // The map's own record stays for its name, file name and mask; the
        // pixels it writes are composed over from the layer images. The
        // layer image gets its record beside it, in the same step, as the
        // import into a layer records both.
        auto added = std::make_unique<TKSN_Undo_Node>();
        added->Payload = LayerCopyOfMapEdit(payload, layerMap).release();
        added->Kind = n->Kind;
        added->Mode = n->Mode;
        added->ObjectID = n->ObjectID;
        added->StepNumber = n->StepNumber;
        added->Size = n->Size;
        added->Optimized = true;
        added->SetMessage(n->Message);
        TKSN_Undo_Node* next = added.release();
        next->Prev = n;
        next->Next = n->Next;
        if (n->Next) n->Next->Prev = next;
        n->Next = next;
        n = next;
    }
}

// The map-source hook for the first layer's take-over. Records that cannot
// follow (a resize) leave both lists empty, as deleting or merging layers
// does: kept, they would write into the composite and be lost on screen.
void MoveMapRecordsOntoLayerMap(TQORMaterialMapSource* map, TQORMaterialMapSource* layerMap)
{
    if (!Project || !map || !layerMap || map == layerMap) return;
    if (HoldsOtherSize(Project->UndoList, map) || HoldsOtherSize(Project->RedoList, map)) {
        Project->EmptyUndoStack();
        Project->EmptyRedoStack();
        return;
    }
    try {
        MoveRecordsOntoLayerMap(Project->UndoList, map, layerMap);
        MoveRecordsOntoLayerMap(Project->RedoList, map, layerMap);
    } catch (const std::exception&) {
        // A store that takes no copy (it has told the user) leaves the
        // records half moved: none is kept.
        Project->EmptyUndoStack();
        Project->EmptyRedoStack();
    }
}

// Registered as the program starts, before any map exists: the records it
// moves are the ones this file makes.
[[maybe_unused]] const bool TakeOverHookRegistered = [] {
    QORMaterialMapSource_ProjectHooks.OnPixelsTakenOver = MoveMapRecordsOntoLayerMap;
    return true;
}();

} // namespace
