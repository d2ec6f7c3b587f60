// Applying a finished stroke to the maps (see TouchupApply.h): per mesh set-up,
// per map preparation, the banded map pass and its recording, and the list of
// maps a stroke affects.
//
// Index
//   [SECTION] State
//   [SECTION] Corner records (polygon to map)
//   [SECTION] Recording a painted polygon
//   [SECTION] The map pass
//   [SECTION] Per mesh and per map
//   [SECTION] Maps affected by a stroke
#include "TouchupApply.h"

#include "KSN_AffectedLists.h"
#include "KSN_BlendTypes.h"
#include "KSN_BleedBrush.h"
#include "KSN_Application.h"
#include "KSN_Layer.h"
#include "KSN_MapLayer.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Project.h"
#include "KSN_RendererUtils.h"
#include "KSN_TouchupBrush.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "OverlayWorkhorse.h"
#include "QORGL.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"
#include "QORMemory.h"
#include "QORThreads.h"
#include "QORTimer.h"
#include "TouchupDispatch.h"
#include "TouchupHitGrid.h"
#include "TouchupScan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <type_traits>
#include <typeinfo>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ============================================================================
// [SECTION] State
// ============================================================================

unsigned char* PaintSourcePixels = nullptr;
unsigned char* PaintSourceMask = nullptr;
int32_t PaintSourceWidth = 0, PaintSourceHeight = 0;
bool PaintSourceMaskValid = false;
bool PaintedPolygonsOverlapsInTextureSpace = false;
int32_t PaintPolygonListIterator = 0;
TQORNewStaticList<unsigned int> MapsAffectedByBrushStroke;
TKSN_TouchupApplyOptions TouchupApplyOptions;
TKSN_TouchupPassTimes TouchupPassTimes;

TKSN_DepthBuffer* KSN_PaintCoverageBuffer() { return App ? App->paintDepthBuffer : nullptr; }

namespace {

constexpr uint32_t kPolyHidden = 0x1, kPolyLocked = 0x4, kPolyChanged = 0x8, kPolyExcluded = 0x100;
constexpr uint32_t kPolyPaintEdge = 0x10000000, kPolyTextureOverlap = 0x20000000;
constexpr uint32_t kLeafChanged = 0x40000;

// The application's "Per Vertex Symmetry" and "Brush Image Symmetry" options
// (both on when there is no application).
bool PerVertexSymmetry() { return !App || App->perVertexSymmetry; }
bool BrushImageSymmetry() { return !App || App->brushImageSymmetry; }

double Seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void FreeSourceCopies();

// The coverage buffer and the pre-stroke copies for maps up to w x h.
void SizePassBuffers(int w, int h)
{
    if (TKSN_DepthBuffer* coverage = KSN_PaintCoverageBuffer()) coverage->ResizeWithType(w, h, DEPTH_BUFFER_TYPE_UC);
    if (PaintSourcePixels && PaintSourceWidth == w && PaintSourceHeight == h) return;
    FreeSourceCopies();
    if (w <= 0 || h <= 0) return;
    PaintSourceWidth = w, PaintSourceHeight = h;
    PaintSourcePixels = static_cast<unsigned char*>(QORalloc(uint64_t(w) * uint64_t(h) * 3));
    PaintSourceMask = static_cast<unsigned char*>(QORalloc(uint64_t(w) * uint64_t(h)));
}

void FreeSourceCopies()
{
    QORfree(PaintSourcePixels);
    QORfree(PaintSourceMask);
    PaintSourcePixels = PaintSourceMask = nullptr;
    PaintSourceWidth = PaintSourceHeight = 0;
    PaintSourceMaskValid = false;
}

// The project's current map layer: its group's current layer, else its first
// layer made current; null without map layers.
TKSN_LayerDefinition* CurrentMapLayer()
{
    if (!Project || !Project->MapLayers) return nullptr;
    TKSN_MapLayerGroup* group = Project->MapLayers;
    const uint32_t id = group->GetCurrentLayerID();
    auto* layer = id ? dynamic_cast<TKSN_LayerDefinition*>(__GetThingyFromID(id)) : nullptr;
    if (!layer) {
        layer = group->GetFirstLayer();
        if (layer) group->SetCurrentLayer(layer);
    }
    return layer;
}

TQORMaterial* MaterialOf(TKSN_Mesh* mesh, int index)
{
    if (!mesh->Materials || index < 0 || index >= mesh->Materials->GetItemCount()) return nullptr;
    return KSN_MaterialFromThingy(mesh->Materials->GetItem(index));
}

void Project3(const float* m, const float* p, float* out)
{
    out[0] = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    out[1] = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    out[2] = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
}

} // namespace

const int32_t* KSN_PaintPositionPartners(const TKSN_MeshRoot* mesh)
{
    return mesh && PerVertexSymmetry() ? mesh->activeVertexPartnerA : nullptr;
}

const int32_t* KSN_SmartCullingPartners(const TKSN_MeshRoot* mesh) { return mesh ? mesh->activeVertexPartnerA : nullptr; }

// ============================================================================
// [SECTION] Corner records (polygon to map)
// ============================================================================

namespace {

// The records of one corner: map position (u, v until scaled to a map),
// brush position, colour with strength, overlay position.
struct TCorner {
    float Map[4] = {0, 0, 1, 1};
    float Brush[4] = {0, 0, 1, 1};
    float Color[4] = {0, 0, 1, 1};
    float Overlay[4] = {0, 0, 1, 1};
};

// The pass's corner records: grown without constructing them, since
// BuildCorners makes every record whole (on the pool) and constructing some
// 60 MB here first would cost a serial pass over memory for nothing.
class TCornerStore {
public:
    size_t size() const { return Size; }
    void clear() { Size = 0; }
    void resize(size_t n)
    {
        if (n > Data.size()) Data.resize(std::max(n, Data.size() + Data.size() / 2));
        Size = n;
    }
    TCorner& operator[](size_t i) { return Data[i].Corner; }
    const TCorner& operator[](size_t i) const { return Data[i].Corner; }

private:
    union TRaw {
        TRaw() {}
        TCorner Corner;
    };
    std::vector<TRaw> Data;
    size_t Size = 0;
};

// A polygon of the pass: its corners in the corner array and whether it
// paints over its edges.
struct TPassPolygon {
    int Polygon = -1;
    int FirstCorner = 0, CornerCount = 0;
    bool Extend = false;
};

// A polygon's corner lookups: through the mesh's virtual calls, or, Plain
// (the mesh is exactly a TKSN_Mesh), through the polygon mesh's own, which
// the compiler inlines.
template <bool Plain>
struct TCornerLookup {
    TKSN_Mesh* Mesh;
    int N(int polygon) const
    {
        if constexpr (Plain) return Mesh->TQORPolyMesh::vGetPolyN(polygon);
        else return Mesh->vGetPolyN(polygon);
    }
    int V(int polygon, int k) const
    {
        if constexpr (Plain) return Mesh->TQORPolyMesh::vGetPolyV(polygon, k);
        else return Mesh->vGetPolyV(polygon, k);
    }
    int VT(int polygon, int k) const
    {
        if constexpr (Plain) return Mesh->TQORPolyMesh::vGetPolyVT(polygon, k);
        else return Mesh->vGetPolyVT(polygon, k);
    }
};

// True when the polygon's n corners all have a vertex and a texture vertex
// (what BuildCorners asks before it makes any record).
template <bool Plain = false>
bool CornersUsable(TKSN_Mesh* mesh, int polygon, int n)
{
    if (n < 3 || !mesh->resolvedVertices) return false;
    const TCornerLookup<Plain> at{mesh};
    for (int k = 0; k < n; ++k) {
        const int v = at.V(polygon, k), vt = at.VT(polygon, k);
        if (v < 0 || v >= mesh->vertexCount || vt < 0 || vt >= mesh->tVertexCount) return false;
    }
    return true;
}

// Fills the n corners of polygon (in corner order) as the polygon-to-map step
// prepares them; false when the polygon has fewer than 3 corners or a corner
// without a vertex or texture vertex.
template <bool Plain = false>
bool BuildCorners(TKSN_TouchupBrush& brush, TKSN_Mesh* mesh, TKSN_Viewport* viewport, int polygon, float stampX,
                  float stampY, TCorner* out)
{
    const TCornerLookup<Plain> at{mesh};
    const int n = at.N(polygon);
    if (!CornersUsable<Plain>(mesh, polygon, n)) return false;
    const float* m = viewport ? KSN_GetViewportMatrix(viewport) : nullptr;
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (!m) m = identity;

    const bool perVertex = PerVertexSymmetry();
    const int32_t* partners = KSN_PaintPositionPartners(mesh);
    auto positionIndex = [&](int v) { return KSN_PaintPositionIndex(partners, v, mesh->vertexCount); };

    // The tiling's reference point: the polygon's centre (only the tiling reads it).
    float centre[3] = {0, 0, 0};
    const bool custom = Project && Project->UseCustomBrushMapping;
    const bool tiled = brush.BrushImagePixels && (brush.TilingOn || custom);
    if (!custom && tiled) {
        if (!perVertex && BrushImageSymmetry() && Project && Project->UseSymmetry) {
            mesh->GetSymmetricResolvedPolyCentre_NewStyle(polygon, centre);
        } else {
            for (int k = 0; k < n; ++k)
                for (int c = 0; c < 3; ++c) centre[c] += mesh->resolvedVertices[3 * positionIndex(at.V(polygon, k)) + c];
            for (float& c : centre) c *= 1.0f / float(n);
        }
    }
    const bool plain = !brush.BrushImagePixels && brush.TilingOn;
    const double ow = brush.OverlayWidth, oh = brush.OverlayHeight;

    for (int k = 0; k < n; ++k) {
        TCorner& corner = out[k];
        corner = TCorner{};   // the pass's storage comes unconstructed
        const int v = at.V(polygon, k), vt = at.VT(polygon, k);
        float position[3];
        if (perVertex)
            std::memcpy(position, mesh->resolvedVertices + 3 * positionIndex(v), sizeof(position));
        else
            mesh->GetSymmetricResolvedVertex_NewStyle(v, position);
        float p[3];
        Project3(m, position, p);
        corner.Map[0] = mesh->tVertices[2 * vt];
        corner.Map[1] = mesh->tVertices[2 * vt + 1];
        std::memcpy(corner.Color, brush.BrushColor, sizeof(corner.Color));
        const float depth = (1.0f - p[2]) * 0.5f;
        auto plainOverlay = [&] {
            corner.Overlay[0] = float((double(p[0]) + 1.0) * 0.5 * ow);
            corner.Overlay[1] = float((double(p[1]) + 1.0) * 0.5 * oh);
            corner.Overlay[2] = depth;
        };
        if (tiled) {
            if (k >= 3 && Project)
                Project->GetTiledUVMapForVertex(viewport, corner.Brush, position,
                                                centre, v);
            plainOverlay();
        } else if (plain) {
            plainOverlay();
        } else {
            float bx = p[0] + brush.CloneOffsetU, by = p[1] + brush.CloneOffsetV, ox = p[0], oy = p[1];
            if (brush.HighResStampPass && brush.BrushExtentX != 0.0f && brush.BrushExtentY != 0.0f) {
                bx = (bx - stampX) / brush.BrushExtentX, by = (by - stampY) / brush.BrushExtentY;
                ox = (ox - stampX) / brush.BrushExtentX, oy = (oy - stampY) / brush.BrushExtentY;
            }
            corner.Brush[0] = (bx + 1.0f) * 0.5f, corner.Brush[1] = (by + 1.0f) * 0.5f, corner.Brush[2] = depth;
            corner.Overlay[0] = float((double(ox) + 1.0) * 0.5 * ow);
            corner.Overlay[1] = float((double(oy) + 1.0) * 0.5 * oh);
            corner.Overlay[2] = depth;
        }
    }
    if (tiled && Project)
        Project->GetTiledUVMapForTriangle_ConsiderSymmetry_etc(
            mesh, viewport, mesh->vGetPolyV(polygon, 0), mesh->vGetPolyV(polygon, 1), mesh->vGetPolyV(polygon, 2),
            out[0].Brush, out[1].Brush, out[2].Brush, centre);

    // Strengths: the first triangle's three together, then each further corner.
    if (brush.AdjustVertexStrengths && Project) {
        Project->AdjustTriangleVertexStrengthsForPainting(
            polygon, out[0].Color[3], out[1].Color[3], out[2].Color[3], mesh->vGetPolyV(polygon, 0),
            mesh->vGetPolyV(polygon, 1), mesh->vGetPolyV(polygon, 2), &brush, mesh, viewport, true);
        for (int k = 3; k < n; ++k)
            Project->AdjustVertexStrengthForPainting(polygon, out[k].Color[3], mesh->vGetPolyV(polygon, k), &brush,
                                                     mesh, viewport);
    }
    if (Project && Project->GetCullingMethod() == KSN_CULLING_SMART) {
        // The weights are the ones the stroke's overlay worker gave the
        // vertices it marked (read after it was joined). The mesh's culled
        // values are not: under smart culling no culler fills them, so they
        // hold whatever an earlier culling run or the allocation left.
        const bool marks = mesh->cflagVertices[eCFlag_Channel_Overlay] != nullptr;
        const int32_t* markPartners = KSN_SmartCullingPartners(mesh);
        for (int k = 0; k < n; ++k) {
            const int v = KSN_PaintPositionIndex(markPartners, mesh->vGetPolyV(polygon, k), mesh->vertexCount);
            const bool marked = marks && OverlayWorkhorse && mesh->CFlag_TestVertex(eCFlag_Channel_Overlay, v);
            out[k].Color[3] = marked ? out[k].Color[3] * OverlayWorkhorse->GetSmartCullingWeight(mesh, v) : 0.0f;
        }
    }
    return true;
}

// The texel-space map position of a corner for a w x h map.
void ScaleMapPosition(const TCorner& corner, int w, int h, float* out)
{
    out[0] = float(double(corner.Map[0]) * w);
    out[1] = float(double(corner.Map[1]) * h);
    out[2] = 1.0f;
    out[3] = 1.0f;
}

// One triangle of the fan through the brush's virtual rasteriser, or
// through member, the one it resolves to (KSN_TouchupResolveRasterMember),
// where that is not null.
bool RasterizeFanTriangle(TKSN_TouchupBrush& brush, TKSN_TouchupRasterMember member, TKSN_Viewport* viewport,
                          int polygon, const TCorner& a, const TCorner& b, const TCorner& c, const float (*mapP)[4],
                          bool extend)
{
#define KSN_FAN_TRIANGLE_ARGS                                                                                         \
    viewport, nullptr, polygon, mapP[0], mapP[1], mapP[2], a.Brush, b.Brush, c.Brush, a.Color, b.Color, c.Color,   \
        brush.MapWidth, brush.MapWidth, brush.MapHeight, brush.MapPixels, PaintSourcePixels, PaintSourceMask,      \
        brush.MapDepth, KSN_PaintCoverageBuffer(), brush.BrushImagePixels, brush.BrushImageWidth,                  \
        brush.BrushImageHeight, brush.BrushImageDepth, a.Overlay, b.Overlay, c.Overlay, brush.OverlayAlphaPixels,  \
        brush.OverlayWidth, brush.OverlayHeight, extend, brush.MapSourceCopyPixels
    if (member) return (brush.*member)(KSN_FAN_TRIANGLE_ARGS);
    return brush.RasterizeTriangle(KSN_FAN_TRIANGLE_ARGS);
#undef KSN_FAN_TRIANGLE_ARGS
}

// UV box of the corners, widened by `texels` map texels on each side.
void CornerUVBox(const TCorner* corners, int n, int w, int h, float texels, float* min, float* max)
{
    min[0] = min[1] = 3.4e38f;
    max[0] = max[1] = -3.4e38f;
    for (int k = 0; k < n; ++k)
        for (int c = 0; c < 2; ++c) {
            min[c] = std::min(min[c], corners[k].Map[c]);
            max[c] = std::max(max[c], corners[k].Map[c]);
        }
    min[0] -= texels / float(w), max[0] += texels / float(w);
    min[1] -= texels / float(h), max[1] += texels / float(h);
}

// A polygon less than two texels across (its CornerUVBox widened by two)
// shares its texels with its neighbours as polygons overlapping in texture
// space do: on a coarse map they show its paint too.
bool SharesItsTexels(const float* min, const float* max, int w, int h)
{
    return (max[0] - min[0]) * float(w) < 6.0f || (max[1] - min[1]) * float(h) < 6.0f;
}

} // namespace

// ============================================================================
// [SECTION] Recording a painted polygon
// ============================================================================

namespace {

// The box of a polygon's base positions, least then greatest coordinates.
void BasePositionBox(TKSN_Mesh* mesh, int polygon, int n, float* bounds)
{
    std::fill(bounds, bounds + 3, 3.4e38f);
    std::fill(bounds + 3, bounds + 6, -3.4e38f);
    for (int k = 0; k < n; ++k) {
        const float* q = mesh->baseVertices + 3 * mesh->vGetPolyV(polygon, k);
        for (int c = 0; c < 3; ++c) {
            bounds[c] = std::min(bounds[c], q[c]);
            bounds[3 + c] = std::max(bounds[3 + c], q[c]);
        }
    }
}

// What a painted polygon adds to the stroke's hit grid, UV box, resolved-map
// invalidation and painted bounds (bounds null without base positions).
// Minimum and maximum keep the first of equal values and pass over NaN, so
// a polygon's box folded in at once gives the bits of its corners one by one.
// invalidate: false when the caller marks the map's resolved blocks itself
// (for many polygons at once, in the same order).
// Folds the box least..greatest (dims values each) into box, whose first
// dims values are its least and the next dims its greatest.
void FoldBox(float* box, const float* least, const float* greatest, int dims)
{
    for (int c = 0; c < dims; ++c) {
        box[c] = std::min(box[c], least[c]);
        box[dims + c] = std::max(box[dims + c], greatest[c]);
    }
}

void AddPaintedBoxes(TKSN_TouchupBrush& brush, float* min, float* max, const float* bounds, bool invalidate = true)
{
    PaintGridHitSquare(min, max);
    FoldBox(brush.AffectedUVBox, min, max, 2);
    if (brush.PaintMapSource && invalidate) brush.PaintMapSource->InvalidateResolvedMapInUVRange(min, max);
    if (bounds) FoldBox(brush.PaintedBounds, bounds, bounds + 3, 3);
}

void RecordPaintedPolygon(TKSN_TouchupBrush& brush, TKSN_Mesh* mesh, int polygon, const TCorner* corners, int n)
{
    float min[2], max[2], bounds[6];
    CornerUVBox(corners, n, brush.MapWidth, brush.MapHeight, 2.0f, min, max);
    if (mesh->baseVertices) BasePositionBox(mesh, polygon, n, bounds);
    AddPaintedBoxes(brush, min, max, mesh->baseVertices ? bounds : nullptr);
    mesh->PolygonFlags[polygon] |= kPolyChanged;
    mesh->PolygonsMarkedChanged = true;
    if (!mesh->IsOctreeValid()) mesh->BuildOctree();
    if (mesh->polygonLeafIndex && polygon < mesh->visiblePolygonCount) {
        const int leaf = mesh->polygonLeafIndex[polygon];
        if (leaf >= 0 && leaf < int(mesh->leafList.size())) mesh->leafList[size_t(leaf)]->Flags |= kLeafChanged;
    }
    if ((mesh->PolygonFlags[polygon] & kPolyTextureOverlap) || SharesItsTexels(min, max, brush.MapWidth, brush.MapHeight))
        PaintedPolygonsOverlapsInTextureSpace = true;
}

} // namespace

void TKSN_TouchupBrush::DrawPolygonToMap(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int polygon, bool extendOverEdges,
                                         float x, float y)
{
    if (!mesh || polygon < 0 || polygon >= mesh->polygonCount) return;
    const int n = mesh->vGetPolyN(polygon);
    if (n < 3) return;
    std::vector<TCorner> corners(static_cast<size_t>(n));
    if (!BuildCorners(*this, mesh, viewport, polygon, x, y, corners.data())) return;
    float mapP[3][4];
    ScaleMapPosition(corners[0], MapWidth, MapHeight, mapP[0]);
    bool changed = false;
    for (int k = 2; k < n; ++k) {
        ScaleMapPosition(corners[size_t(k - 1)], MapWidth, MapHeight, mapP[1]);
        ScaleMapPosition(corners[size_t(k)], MapWidth, MapHeight, mapP[2]);
        changed |= RasterizeFanTriangle(*this, nullptr, viewport, polygon, corners[0], corners[size_t(k - 1)],
                                        corners[size_t(k)], mapP, extendOverEdges);
    }
    if (changed) RecordPaintedPolygon(*this, mesh, polygon, corners.data(), n);
}

// ============================================================================
// [SECTION] The map pass
// ============================================================================

namespace {

constexpr int kBandsPerPass = 64;         // work cut into this many bands, whatever the thread count
constexpr int64_t kMinBandWork = 16384;   // texels; smaller passes get fewer bands

struct TPassTriangle {
    int Polygon = 0;          // index into the pass's polygons
    int Corner[3] = {};       // indices into the corner array
    int Y0 = 0, Y1 = 0;       // rows the triangle may touch, inclusive
    // The rows its inside test can pass on (within Y0..Y1): the bands cut by
    // paint list a triangle only there, so that a grid's rows of quads meet
    // and a band can end between them. The cut by span keeps Y0..Y1.
    int InsideY0 = 0, InsideY1 = 0;
    int Span = 0;             // the work it adds to each of its rows under a blank overlay
};

// Which parts of the overlay are painted, in cells of kOverlayCell x
// kOverlayCell pixels, with the counts summed over rectangles so that any
// box of cells is answered with four reads. Built once per stroke; a box
// whose cells are all blank samples only zeros.
constexpr int kOverlayCell = 4;

struct TOverlayCells {
    const unsigned char* Pixels = nullptr;
    int Width = 0, Height = 0, CellsX = 0, CellsY = 0;
    // (CellsY + 1) x (CellsX + 1): painted cells above and left. Built
    // without clearing first (Build writes every entry).
    std::unique_ptr<int32_t[]> Sum;
    size_t SumCapacity = 0;
    std::vector<uint32_t> Words;   // Build's: a cell row's pixels or-ed, a word a cell

    bool Current(const unsigned char* pixels, int w, int h) const
    {
        return Pixels == pixels && Width == w && Height == h;
    }
    void Build(const unsigned char* pixels, int w, int h)
    {
        Pixels = pixels, Width = w, Height = h;
        const int cellsX = pixels && w > 0 ? (w + kOverlayCell - 1) / kOverlayCell : 0;
        const int cellsY = pixels && h > 0 ? (h + kOverlayCell - 1) / kOverlayCell : 0;
        CellsX = cellsX, CellsY = cellsY;
        const size_t stride = size_t(cellsX) + 1, entries = stride * size_t(cellsY + 1);
        if (SumCapacity < entries) {
            Sum = std::make_unique_for_overwrite<int32_t[]>(entries);
            SumCapacity = entries;
        }
        if (!cellsX || !cellsY) {
            std::fill_n(Sum.get(), entries, 0);
            return;
        }
        // Every entry but the first row's is written below.
        std::fill_n(Sum.get(), stride, 0);
        // A cell's four pixels of a row are one 32-bit word: a cell row's
        // (up to) four pixel rows are or-ed word by word in one sweep (a loop
        // the compiler vectorises; a missing row repeats the first), and the
        // cell is painted when the word is not 0.
        static_assert(kOverlayCell == 4);
        Words.resize(size_t(cellsX));
        uint32_t* out = Words.data();
        const int fullCells = w / kOverlayCell;
        for (int cy = 0; cy < cellsY; ++cy) {
            const unsigned char* rows[kOverlayCell];
            for (int k = 0; k < kOverlayCell; ++k) {
                const int y = cy * kOverlayCell + k;
                rows[k] = pixels + size_t(y < h ? y : cy * kOverlayCell) * size_t(w);
            }
            for (int cx = 0; cx < fullCells; ++cx) {
                uint32_t word[kOverlayCell];
                for (int k = 0; k < kOverlayCell; ++k)
                    std::memcpy(&word[k], rows[k] + size_t(cx) * kOverlayCell, sizeof(uint32_t));
                out[cx] = (word[0] | word[1]) | (word[2] | word[3]);
            }
            if (fullCells < cellsX) {
                out[fullCells] = 0;
                for (int k = 0; k < kOverlayCell; ++k)
                    for (int x = fullCells * kOverlayCell; x < w; ++x) out[fullCells] |= rows[k][x];
            }
            // The row's running count plus the row above's, four cells at a
            // time where there are vector registers (the same integers).
            int32_t* sum = Sum.get() + size_t(cy + 1) * stride;
            const int32_t* above = sum - stride;
            int32_t across = 0;
            sum[0] = 0;
            int cx = 0;
#if defined(__SSE2__)
            __m128i carry = _mm_setzero_si128();
            for (; cx + 4 <= cellsX; cx += 4) {
                const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + cx));
                // 1 for a painted cell, then the running count within the four.
                __m128i run = _mm_add_epi32(_mm_cmpeq_epi32(words, _mm_setzero_si128()), _mm_set1_epi32(1));
                run = _mm_add_epi32(run, _mm_slli_si128(run, 4));
                run = _mm_add_epi32(run, _mm_slli_si128(run, 8));
                run = _mm_add_epi32(run, carry);
                carry = _mm_shuffle_epi32(run, _MM_SHUFFLE(3, 3, 3, 3));
                const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + cx + 1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + cx + 1), _mm_add_epi32(run, up));
            }
            across = _mm_cvtsi128_si32(carry);
#endif
            for (; cx < cellsX; ++cx) {
                across += out[cx] != 0;
                sum[cx + 1] = across + above[cx + 1];
            }
        }
    }
    // True when every pixel of columns x0..x1 and rows y0..y1 that lies on
    // the overlay is 0 (pixels off the overlay sample as 0).
    bool Blank(int x0, int y0, int x1, int y1) const
    {
        x0 = std::max(x0, 0), y0 = std::max(y0, 0);
        x1 = std::min(x1, Width - 1), y1 = std::min(y1, Height - 1);
        if (x1 < x0 || y1 < y0) return true;
        const int cx0 = x0 / kOverlayCell, cx1 = x1 / kOverlayCell + 1;
        const int cy0 = y0 / kOverlayCell, cy1 = y1 / kOverlayCell + 1;
        const size_t stride = size_t(CellsX) + 1;
        auto at = [&](int cx, int cy) { return Sum[size_t(cy) * stride + size_t(cx)]; };
        return at(cx1, cy1) - at(cx0, cy1) - at(cx1, cy0) + at(cx0, cy0) == 0;
    }
};

// True when some overlay pixel that a texel of a triangle among the n
// corners (scanned without the edge band) can sample may be painted: its
// inside texels' weights lie in -1e-4..1.0001, so their overlay positions
// stay in the corners' box widened by a hair; two pixels more cover the
// half-pixel shift and the second pixel of the bilinear sample, and float
// rounding. Asked once for a polygon's corners, it answers for every
// triangle of its fan (their boxes lie inside the polygon's).
//
// The box depends on the corners and the overlay's size alone, so a pass
// works it out once with its geometry (OverlayBox) and asks the cells of
// each stroke's overlay with it (BoxMayPaint).
constexpr int kAnyOverlayPixel = std::numeric_limits<int>::min();   // box[0]: a corner off every box

std::array<int, 4> OverlayBox(const TCorner* k, int n, int overlayWidth, int overlayHeight)
{
    std::array<int, 4> box{};   // x0, y0, x1, y1
    for (int axis = 0; axis < 2; ++axis) {
        float lo = k[0].Overlay[axis], hi = lo;
        for (int i = 1; i < n; ++i) lo = std::min(lo, k[i].Overlay[axis]), hi = std::max(hi, k[i].Overlay[axis]);
        if (!std::isfinite(lo) || !std::isfinite(hi)) return {kAnyOverlayPixel, 0, 0, 0};
        const double margin =
            1e-3 * (double(hi) - double(lo)) + 1e-5 * std::max(std::fabs(lo), std::fabs(hi)) + 2.0;
        const double limit = axis == 0 ? overlayWidth : overlayHeight;
        box[size_t(axis)] = int(std::floor(std::clamp(double(lo) - margin, -2.0, limit + 2.0)));
        box[size_t(axis) + 2] = int(std::ceil(std::clamp(double(hi) + margin, -2.0, limit + 2.0)));
    }
    return box;
}

bool BoxMayPaint(const TOverlayCells& cells, const std::array<int, 4>& box)
{
    if (!cells.Pixels || cells.Width <= 0 || cells.Height <= 0) return false;   // no overlay: every sample is 0
    if (box[0] == kAnyOverlayPixel) return true;
    return !cells.Blank(box[0], box[1], box[2], box[3]);
}

bool CornersMayPaint(const TOverlayCells& cells, const TCorner* k, int n)
{
    return BoxMayPaint(cells, OverlayBox(k, n, cells.Width, cells.Height));
}

// One entry of the affected list as the pass reads it (on the pool, before
// the list is walked in order): the polygon, its material and whether it can
// be painted at all, and whether its corners can be made.
struct TListEntry {
    int Polygon = -1;
    int Material = 0;
    int CornerCount = 0;
    bool InRange = false, Usable = false, CornersValid = false;
};

// Blocks of the set-up's steps, fixed in size (never cut by thread count):
// each block writes only its own outputs, joined in block order.
constexpr size_t kListBlock = 16384, kCornerBlock = 2048, kPositionBlock = 65536;
constexpr size_t kTriangleBlock = 8192, kCopyCellBlock = 16384;
constexpr size_t kEntryAhead = 16;   // list entries read ahead (see ApplyPaint_PaintPolygons)

// Runs f(first, end) over count items in blocks of blockSize, on the pool
// when there is one and more than one block, else block by block here. The
// set-up's and the recording's passes are short (a few milliseconds each):
// they go only to the slots free at the call and do not wait for a slot
// thread that a busy machine has not yet given a processor (a dozen such
// passes would otherwise wait for the slowest thread at each).
template <class F>
void ForBlocks(TThreadCruncher* pool, size_t count, size_t blockSize, F&& f, bool shortRun = true)
{
    using Fn = std::remove_reference_t<F>;
    if (count == 0) return;
    // The pool may hand a one-slot run its whole range in one call.
    struct TJob {
        Fn* Body;
        size_t BlockSize;
    } job{&f, blockSize};
    auto run = [](size_t first, size_t end, void* user) {
        const TJob& j = *static_cast<TJob*>(user);
        for (size_t b = first; b < end; b += j.BlockSize) (*j.Body)(b, std::min(end, b + j.BlockSize));
    };
    if (pool && count > blockSize) {
        TThreadCruncher_Releaser releaser;
        releaser.Lock(pool);
        if (shortRun && (count + blockSize - 1) / blockSize <= 0xFFFF)
            pool->ProcessBlocksOnFreeSlots(count, blockSize, run, &job);
        else
            pool->ProcessBlocks(count, blockSize, run, &job);
    } else {
        for (size_t b = 0; b < count; b += blockSize) f(b, std::min(count, b + blockSize));
    }
}

// What a polygon's corner records are made from besides the mesh: while it
// stays the same, the records built for one map serve every later map.
struct TCornerInputs {
    const TKSN_Mesh* Mesh = nullptr;
    const TKSN_Viewport* Viewport = nullptr;
    int PolygonCount = 0;
    float BrushColor[4] = {};
    const unsigned char* BrushImage = nullptr;
    int BrushImageWidth = 0, BrushImageHeight = 0, OverlayWidth = 0, OverlayHeight = 0;
    bool TilingOn = false, AdjustVertexStrengths = false, HighResStampPass = false;
    float Extent[2] = {}, CloneOffset[2] = {}, Mouse[2] = {};

    static TCornerInputs Of(const TKSN_TouchupBrush& brush, const TKSN_Mesh* mesh, const TKSN_Viewport* viewport)
    {
        TCornerInputs in;
        in.Mesh = mesh, in.Viewport = viewport, in.PolygonCount = mesh->polygonCount;
        std::copy(brush.BrushColor, brush.BrushColor + 4, in.BrushColor);
        in.BrushImage = brush.BrushImagePixels;
        in.BrushImageWidth = brush.BrushImageWidth, in.BrushImageHeight = brush.BrushImageHeight;
        in.OverlayWidth = brush.OverlayWidth, in.OverlayHeight = brush.OverlayHeight;
        in.TilingOn = brush.TilingOn, in.AdjustVertexStrengths = brush.AdjustVertexStrengths;
        in.HighResStampPass = brush.HighResStampPass;
        in.Extent[0] = brush.BrushExtentX, in.Extent[1] = brush.BrushExtentY;
        in.CloneOffset[0] = brush.CloneOffsetU, in.CloneOffset[1] = brush.CloneOffsetV;
        in.Mouse[0] = brush.MouseX, in.Mouse[1] = brush.MouseY;
        return in;
    }
    bool operator==(const TCornerInputs& o) const
    {
        auto same = [](const float* a, const float* b, int n) { return std::memcmp(a, b, sizeof(float) * size_t(n)) == 0; };
        return Mesh == o.Mesh && Viewport == o.Viewport && PolygonCount == o.PolygonCount &&
               same(BrushColor, o.BrushColor, 4) && BrushImage == o.BrushImage && BrushImageWidth == o.BrushImageWidth &&
               BrushImageHeight == o.BrushImageHeight && OverlayWidth == o.OverlayWidth &&
               OverlayHeight == o.OverlayHeight && TilingOn == o.TilingOn &&
               AdjustVertexStrengths == o.AdjustVertexStrengths && HighResStampPass == o.HighResStampPass &&
               same(Extent, o.Extent, 2) && same(CloneOffset, o.CloneOffset, 2) && same(Mouse, o.Mouse, 2);
    }
};

// Bands of rows, each with the triangles that meet its rows in ascending order.
struct TBands {
    std::vector<std::vector<int>> Triangles;
    std::vector<int> Y0, Y1;   // rows, inclusive
    size_t size() const { return Y0.size(); }
    void clear()
    {
        for (std::vector<int>& list : Triangles) list.clear();
        Y0.clear();
        Y1.clear();
    }
};

// One map pass. The passes of one ApplyPaint share a TPass: its lists keep
// their storage from map to map (fresh pages for every map cost more than
// the copies), and Corners holds each polygon's records, built once for the
// mesh while TCornerInputs stays the same.
struct TPass {
    TKSN_TouchupBrush* Brush = nullptr;
    TKSN_Viewport* Viewport = nullptr;
    std::vector<TPassPolygon> Polygons;
    TCornerStore Corners;                             // the corner cache, see CornerSlot
    std::vector<int> CornerSlot;                      // per mesh polygon: first corner, -1 not built, -2 none
    TCornerInputs Inputs;
    bool InputsSet = false;
    std::vector<std::array<float, 4>> MapPositions;   // per corner, scaled to the map
    std::vector<TPassTriangle> Triangles;
    std::vector<int> PolygonFirstTriangle;            // per polygon of the pass and one past: its first triangle
    // Per polygon of the pass, the overlay pixels its texels can sample (see
    // OverlayBox), for an overlay of OverlayBoxSize.
    std::vector<std::array<int, 4>> PolygonOverlayBoxes;
    int OverlayBoxSize[2] = {-1, -1};
    std::vector<int32_t> NoiseSeeds;                  // per triangle, for a noise pass
    // Per band of the scan, the runs the stroke's first map found there, for
    // the later maps to replay (see TTouchupRunLog), while RunStroke is the
    // stroke's: the overlay and the corners stay the same over its maps.
    std::vector<TTouchupRunLog> RunLogs;
    bool RunLogsOn = false;
    bool RunsWanted = false;                          // a later map of the stroke may replay this one's runs
    uint64_t RunStroke = 0;
    std::atomic<int64_t> ReplayedTriangles{0};        // by the pass's bands
    TBands Bands;                                     // every triangle
    // Each row's band of Bands; the band lists are filled only for a pass
    // that scans every triangle (or noise's painting bands, made from them).
    std::vector<int> BandOfRow;
    bool BandsFilled = false;
    // The triangles that may paint, for a map whose coverage bytes are
    // already what its pass leaves (see CoverageFinal): the others would
    // only store those bytes again.
    TBands PaintingBands;
    bool PaintingBandsMade = false;
    std::vector<uint8_t> PolygonMayPaint;             // per polygon of the pass: some triangle may paint
    // The copy rectangles of the polygons that may paint: all the copies a
    // pass that scans only those needs, when its kernels read the source
    // copy at their own texel alone.
    std::vector<TKSN_PaintGridRect> PaintingCopyRects;
    const std::vector<TKSN_PaintGridRect>* SourceRects = nullptr;   // the copy phase's
    bool AnyExtend = false;                           // some polygon paints over its edges
    // What PolygonMayPaint and the cut were made from besides the geometry.
    TOverlayCells OverlayCells;
    bool BandsByPaint = false;
    bool BandsByInsideRows = false;   // the band lists hold triangles by their inside rows
    bool PaintMarked = false;                         // PolygonMayPaint, the row work and the cut made for the shape
    // The coverage bytes as the last map's pass left them, when that pass
    // ran whole on the current geometry: a later map with the same geometry
    // would store the same bytes again (a texel's byte is the largest any
    // triangle stores there, whatever their order).
    bool CoverageFinal = false;
    const unsigned char* CoverageFinalAt = nullptr;
    int CoverageFinalWidth = 0, CoverageFinalHeight = 0;
    // What the copy phase does to the coverage bytes of its region: clear
    // them for a pass that scans every triangle, keep them, or copy them
    // from the snapshot.
    enum class TCoverage { Clear, Keep, Restore } CoverageMode = TCoverage::Clear;
    // The coverage bytes a pass that scanned every triangle left over its
    // copy rectangles, kept from stroke to stroke with what they were made
    // from: a pass on the same polygons, corner map positions, map size and
    // rectangles leaves the same bytes there, whatever the overlay, so it
    // copies them instead and scans only the triangles that may paint. The
    // copy makes them whole again whatever else used the buffer meanwhile.
    struct TCoverageSnapshot {
        bool Valid = false;
        int Width = 0, Height = 0;
        std::vector<TKSN_PaintGridRect> Rects;
        std::vector<size_t> RectStart;   // each rectangle's first byte in Bytes, rows in order
        std::vector<unsigned char> Bytes;
        std::vector<TPassPolygon> Polygons;
        std::vector<std::array<float, 2>> Positions;   // per corner record, in the map
        uint64_t ShapeVersion = 0;                     // the pass's geometry the bytes were left on
    } Snapshot;
    const TBands* Scanning = nullptr;                 // the bands the scan phase runs
    std::vector<TKSN_PaintGridRect> CopyRects;
    // Per polygon: a band changed a texel of it. Plain bytes the bands mark
    // atomically, so that a new pass clears them with one memset.
    struct TChangedMarks {
        std::unique_ptr<bool[]> Marks;
        std::atomic_ref<bool> operator[](size_t p) const { return std::atomic_ref<bool>(Marks[p]); }
    } Changed;
    // Per polygon of the pass that changed a texel, what recording it needs
    // from its corners: its UV box and the box of its base positions.
    // Per block of the pass's polygons, what its painted ones add, folded
    // in block order afterwards: the boxes' least and greatest values (the
    // first of equal ones kept, so folding a block's at once gives the bits
    // of folding its polygons one by one), and the hit-grid cells and the
    // map's resolved blocks they mark, each in the order first met within
    // the block (a cell met again marks nothing).
    struct TRecordBlock {
        bool Any = false, Ranged = false;   // Ranged: the map answered a block range
        bool Overlap = false;          // a painted polygon overlaps others in texture space or shares its texels
        bool Made = false;             // the lists below are whole for Painted
        std::vector<int32_t> Painted;  // the block's painted polygons (pass indices)
        std::array<float, 4> UVBox;    // u min, v min, u max, v max
        std::array<float, 6> Bounds;   // base positions' least then greatest
        std::vector<int32_t> HitCells, StaleBlocks;
    };
    std::vector<TRecordBlock> RecordBlocks;
    std::vector<int32_t> RecordStaleBlocks;   // the blocks' StaleBlocks, in block order
    // What the blocks' boxes and cells were worked out for: the geometry,
    // the sizes of the map, its resolved grid and the hit grid, the base
    // positions and the octree whose leaves were marked. A later map of the
    // stroke with the same key, whose block paints the same polygons, takes
    // them as they are. Within one stroke only (RecordKept): the base
    // positions may move in between.
    struct TRecordKey {
        uint64_t ShapeVersion = 0;
        int MapWidth = 0, MapHeight = 0, SourceWidth = 0, SourceHeight = 0, HitWidth = 0, HitHeight = 0;
        const float* Base = nullptr;
        const int32_t* LeafIndex = nullptr;
        size_t Leaves = 0;
        bool operator==(const TRecordKey&) const = default;
    } RecordKey;
    bool RecordKept = false;
    // The set-up's working lists, kept with the rest of the storage: the
    // affected list's entries in the one-thread order, the polygons whose
    // corners are new in this pass, and the per-block triangles, row work
    // and band counts that are joined in block order.
    std::vector<TListEntry> ListEntries;
    // What ListEntries were read from: within one stroke the affected list
    // and the polygons' hidden, locked and excluded flags stay as they are
    // from map to map, so later maps take the entries the first one read.
    const TKSN_Mesh* EntriesMesh = nullptr;
    const int32_t* EntriesList = nullptr;
    int EntriesCount = -1;
    std::vector<int> CornerJobs;
    // What the corner records were made from in the mesh and the view, kept
    // with them so that the next stroke on an unchanged mesh and view takes
    // them as they are (see CornersStillMatch): each record's vertex,
    // texture vertex and corner count, the resolved positions, the texture
    // vertices and the view's matrix. Only records made from the mesh, the
    // brush and the view alone are kept (not those the project's tiling,
    // strengths or smart culling shaped).
    std::vector<std::array<int32_t, 3>> CornerIndices;
    bool CornersPortable = true;
    struct TCornerSource {
        bool Valid = false;
        const TKSN_Mesh* Mesh = nullptr;
        int PolygonCount = 0, VertexCount = 0, TVertexCount = 0;
        std::vector<float> Resolved, TVertices;
        float Matrix[16] = {};
    } CornerSource;
    // What Polygons was made from besides ListEntries: the materials that
    // qualified (per EntryMaterials, the entries' materials in ascending
    // order) and the corner records' generation. A later map whose
    // materials qualify alike lists the same polygons.
    std::vector<int> EntryMaterials;
    std::vector<std::vector<int>> BlockMaterials;     // per block of ListEntries: its materials, while they are read
    std::vector<uint8_t> PolygonsAnswers;
    int PolygonsGeneration = -1;
    std::vector<std::vector<TPassTriangle>> BlockTriangles;
    std::vector<std::vector<int64_t>> BlockRowWork, BlockPaintRowWork;
    std::vector<int64_t> RowWork;                     // the row work of every triangle (differences)
    std::vector<int64_t> PaintRowWork;                // the row work of the triangles that may paint
    std::vector<std::vector<int32_t>> BlockCrossing, BlockPaintCrossing;
    std::vector<std::array<int, 2>> BlockRows;        // per block of polygons: its triangles' first row, row count
    std::vector<int32_t> Crossing;                    // every triangle crossing each row boundary
    std::vector<int32_t> PaintCrossing;               // the triangles that may paint crossing each row boundary
    // The row work and crossings of every triangle under a blank overlay
    // (as differences): the geometry's alone, so made once per shape (and
    // way of listing rows, see BandsByInsideRows); a stroke adds what its
    // painting triangles weigh on top, touching only those.
    std::vector<int64_t> ShapeRowWork;
    std::vector<int32_t> ShapeCrossing;
    bool ShapeRowsMade = false, ShapeRowsByInsideRows = false;
    // Copies fused with the scan: a row that a scanned triangle meets is
    // copied by its own band right before the band scans it, so the bytes are
    // still in cache when read; the copy phase takes only the other rows
    // (ColdPieces: a copy block's rows y0 <= y < y1).
    struct TCopyPiece {
        size_t Block = 0;
        int Y0 = 0, Y1 = 0;
    };
    bool FusedCopies = false;
    std::vector<uint8_t> HotRows;                     // per row: some scanned triangle meets it
    std::vector<TCopyPiece> ColdPieces;
    std::vector<size_t> BandCounts;                   // per triangle block and band
    size_t ChangedCapacity = 0;
    // What MapPositions, Triangles, the bands and CopyRects were made from:
    // the polygon list, the corner records (a generation, raised whenever
    // Corners is emptied), the map and hit-grid sizes and the copy mode.
    // The maps of a mesh mostly share all of them, so a later map takes the
    // earlier map's geometry instead of working out the same values again.
    // Raised whenever Polygons changes; the geometry and the coverage
    // snapshot remember the values they were made at.
    uint64_t PolygonsVersion = 0, ShapeVersion = 0, GeometryPolygonsVersion = ~uint64_t(0);
    std::vector<TPassPolygon> PreviousPolygons;
    int CornerGeneration = 0, GeometryGeneration = -1;
    int GeometryWidth = 0, GeometryHeight = 0, GeometryHitWidth = 0, GeometryHitHeight = 0;
    bool GeometryWholeMaps = false;
    unsigned char* Coverage = nullptr;
    unsigned char* Map = nullptr;
    const unsigned char* Mask = nullptr;
    int Width = 0, Height = 0, Depth = 3;
    std::mutex FailureMutex;
    std::exception_ptr Failure;
    bool FailureShown = false;

    // Ready for the next map: the lists emptied (their storage kept), the
    // corner cache kept only while its inputs are unchanged.
    void Reset(const TCornerInputs& inputs)
    {
        NoiseSeeds.clear();
        Failure = nullptr;
        FailureShown = false;
        if (!InputsSet || !(inputs == Inputs)) {
            Inputs = inputs;
            InputsSet = true;
            Corners.clear();
            CornersPortable = true;
            ++CornerGeneration;
            CornerSlot.assign(size_t(inputs.PolygonCount), -1);
        }
    }

    // True when the geometry lists (map positions, triangles and their rows,
    // copy rectangles) were made from this pass's polygon list, corners,
    // sizes and copy mode.
    bool ShapeCurrent() const
    {
        if (GeometryGeneration != CornerGeneration || GeometryWidth != Width || GeometryHeight != Height ||
            GeometryHitWidth != PaintHitWidth || GeometryHitHeight != PaintHitHeight ||
            GeometryWholeMaps != TouchupApplyOptions.WholeMaps || GeometryPolygonsVersion != PolygonsVersion)
            return false;
        return true;
    }

    // True when PolygonMayPaint and the bands were also made from
    // this pass's overlay and cut (the shape being current).
    bool PaintCurrent() const
    {
        return PaintMarked && OverlayCells.Current(Brush->OverlayAlphaPixels, Brush->OverlayWidth, Brush->OverlayHeight) &&
               BandsByPaint == CutsByPaint() && BandsByInsideRows == CutsByInsideRows();
    }

    // What an earlier stroke leaves: the affected list and the overlay are
    // read again, and the coverage bytes are no longer known (the buffer is
    // the application's); corners and geometry are made again unless the
    // corners still match the mesh and view (keepCorners), when the geometry
    // made from them stays too.
    void Forget(bool keepCorners)
    {
        if (!keepCorners) {
            InputsSet = false;
            GeometryGeneration = -1;
            CornerSource.Valid = false;
        }
        EntriesMesh = nullptr, EntriesList = nullptr, EntriesCount = -1;
        PolygonsGeneration = -1;
        RecordKept = false;
        OverlayCells.Build(nullptr, 0, 0);
        CoverageFinal = false;
    }

    void ClearGeometry()
    {
        MapPositions.clear();
        Triangles.clear();
        PolygonFirstTriangle.clear();
        CopyRects.clear();
        GeometryGeneration = -1;
        ShapeRowsMade = false;
        ClearPaint();
    }

    void ClearPaint()
    {
        Bands.clear();
        PaintingBands.clear();
        PaintingBandsMade = false;
        PaintingCopyRects.clear();
        PaintMarked = false;
        CoverageFinal = false;
    }

    // Whether the bands are cut by the work the overlay makes: not for a
    // kernel whose bytes depend on the row where a band begins (noise
    // restarts its stream there), which keeps the cut by texel span.
    bool CutsByPaint() const { return TouchupApplyOptions.SkipBlankTriangles && Brush->GetBlendType() != KSN_BLEND_NOISE; }
    // The bleed brush scans every triangle with its edge band, past the rows
    // its inside test passes on.
    bool CutsByInsideRows() const { return CutsByPaint() && !dynamic_cast<const TKSN_BleedBrush*>(Brush); }

    void GeometryMade()
    {
        GeometryPolygonsVersion = PolygonsVersion;
        ++ShapeVersion;
        GeometryGeneration = CornerGeneration;
        GeometryWidth = Width, GeometryHeight = Height;
        GeometryHitWidth = PaintHitWidth, GeometryHitHeight = PaintHitHeight;
        GeometryWholeMaps = TouchupApplyOptions.WholeMaps;
    }
};

// The pass storage of the ApplyPaint running on this thread (null outside one).
thread_local TPass* SharedPass = nullptr;

// The pass storage kept from one stroke to the next (its pages already
// there: fresh ones for every stroke cost more than filling them), until
// KSN_TouchupReleaseStrokeStorage. A stroke takes it for its run and hands it
// back at its end; the lock guards only that handing over.
std::mutex KeptPassMutex;
std::unique_ptr<TPass> KeptPass;

// The cells the copies must hold: the listed polygons' UV boxes widened by 3
// texels (the scan reaches at most 2.5 texels past a corner), and the right,
// lower and lower-right neighbours of each for the undo rectangles' extra line.
// Only the polygons that keep(p) passes (p their index in the pass's list).
template <class Keep>
void CollectCopyRects(TPass& pass, TThreadCruncher* pool, std::vector<TKSN_PaintGridRect>& out, Keep keep)
{
    const int W = PaintHitWidth, H = PaintHitHeight;
    std::vector<uint8_t> cells(size_t(W) * size_t(H), 0);
    // Blocks of polygons mark their cells on the pool; a cell is only ever
    // set to 1, so the marks do not depend on which block comes first.
    ForBlocks(pool, pass.Polygons.size(), kCopyCellBlock, [&](size_t first, size_t end) {
        for (size_t p = first; p < end; ++p) {
            if (!keep(p)) continue;
            const TPassPolygon& polygon = pass.Polygons[p];
            float min[2], max[2];
            CornerUVBox(&pass.Corners[size_t(polygon.FirstCorner)], polygon.CornerCount, pass.Width, pass.Height, 3.0f,
                        min, max);
            auto cell = [](float v, int n) { return int(std::clamp(v * float(n), -1.0f, float(n) + 1.0f)); };
            const int c0 = std::clamp(cell(min[0] - 0.001f, W), 0, W), c1 = std::clamp(cell(max[0] + 0.001f, W) + 2, 0, W);
            const int r0 = std::clamp(cell(min[1] - 0.001f, H), 0, H), r1 = std::clamp(cell(max[1] + 0.001f, H) + 2, 0, H);
            for (int r = r0; r < r1; ++r)
                for (int c = c0; c < c1; ++c)
                    std::atomic_ref<uint8_t>(cells[size_t(r) * size_t(W) + size_t(c)]).store(1, std::memory_order_relaxed);
        }
    });
    auto edgeX = [&](int c) { return std::min(pass.Width, int(float(c) / float(W) * float(pass.Width))); };
    auto edgeY = [&](int r) { return std::min(pass.Height, int(float(r) / float(H) * float(pass.Height))); };
    for (int r = 0; r < H; ++r) {
        for (int c = 0; c < W; ++c) {
            if (!cells[size_t(r) * size_t(W) + size_t(c)]) continue;
            int c1 = c + 1;
            while (c1 < W && cells[size_t(r) * size_t(W) + size_t(c1)]) ++c1;
            TKSN_PaintGridRect rect{edgeX(c), edgeY(r), c1 == W ? pass.Width : edgeX(c1),
                                    r + 1 == H ? pass.Height : edgeY(r + 1)};
            if (rect.X1 > rect.X0 && rect.Y1 > rect.Y0) out.push_back(rect);
            c = c1;
        }
    }
}

void WholeMapRects(TPass& pass)
{
    // Bands of 16 rows, so that the copy phase spreads over the pool too.
    for (int y = 0; y < pass.Height; y += 16)
        pass.CopyRects.push_back({0, y, pass.Width, std::min(pass.Height, y + 16)});
}

// The copy rectangles of every polygon of the pass (or of whole maps).
void MakeCopyRects(TPass& pass, TThreadCruncher* pool)
{
    if (TouchupApplyOptions.WholeMaps)
        WholeMapRects(pass);
    else
        CollectCopyRects(pass, pool, pass.CopyRects, [](size_t) { return true; });
}

// Copy block k of the pass (first the source rectangles: the copies, and
// the coverage cleared with them when the pass clears it; then, when the
// pass restores the coverage, the snapshot's rectangles), rows y0 <= y < y1
// of it only.
void CopyRows(TPass& pass, size_t k, int y0, int y1)
{
    const std::vector<TKSN_PaintGridRect>& sources = *pass.SourceRects;
    if (k >= sources.size()) {
        k -= sources.size();
        const TKSN_PaintGridRect& r = pass.Snapshot.Rects[k];
        const size_t w = size_t(r.X1 - r.X0);
        for (int y = std::max(y0, r.Y0); y < std::min(y1, r.Y1); ++y)
            std::memcpy(pass.Coverage + size_t(y) * size_t(pass.Width) + size_t(r.X0),
                        pass.Snapshot.Bytes.data() + pass.Snapshot.RectStart[k] + size_t(y - r.Y0) * w, w);
        return;
    }
    const TKSN_PaintGridRect& r = sources[k];
    const size_t w = size_t(r.X1 - r.X0);
    for (int y = std::max(y0, r.Y0); y < std::min(y1, r.Y1); ++y) {
        const size_t texel = size_t(y) * size_t(pass.Width) + size_t(r.X0);
        std::memcpy(PaintSourcePixels + texel * 3, pass.Map + texel * size_t(pass.Depth), w * 3);
        if (pass.Mask) std::memcpy(PaintSourceMask + texel, pass.Mask + texel, w);
        if (pass.CoverageMode == TPass::TCoverage::Clear) std::memset(pass.Coverage + texel, 0, w);
    }
}

// The copy blocks' rectangle, k as in CopyRows.
const TKSN_PaintGridRect& CopyRect(const TPass& pass, size_t k)
{
    const std::vector<TKSN_PaintGridRect>& sources = *pass.SourceRects;
    return k < sources.size() ? sources[k] : pass.Snapshot.Rects[k - sources.size()];
}

// The copy phase: every copy block whole, or, with the copies fused with
// the scan, the pieces of rows no band copies itself.
void CopyBlock(size_t first, size_t end, void* user)
{
    TPass& pass = *static_cast<TPass*>(user);
    for (size_t i = first; i < end; ++i) {
        if (pass.FusedCopies) {
            const TPass::TCopyPiece& piece = pass.ColdPieces[i];
            CopyRows(pass, piece.Block, piece.Y0, piece.Y1);
        } else {
            CopyRows(pass, i, CopyRect(pass, i).Y0, CopyRect(pass, i).Y1);
        }
    }
}

// The copies of the band's rows that a scanned triangle meets, before the
// band scans them. Each list of rectangles runs in row order (see
// FuseCopies), so the band's start is found by halving.
void CopyBandRows(TPass& pass, int y0, int y1)
{
    const std::vector<TKSN_PaintGridRect>& sources = *pass.SourceRects;
    auto copyList = [&](const std::vector<TKSN_PaintGridRect>& rects, size_t offset) {
        auto at = std::partition_point(rects.begin(), rects.end(),
                                       [&](const TKSN_PaintGridRect& r) { return r.Y1 <= y0; });
        for (; at != rects.end() && at->Y0 < y1; ++at) {
            const size_t k = offset + size_t(at - rects.begin());
            for (int y = std::max(y0, at->Y0); y < std::min(y1, at->Y1);) {
                if (!pass.HotRows[size_t(y)]) {
                    ++y;
                    continue;
                }
                int run = y + 1;
                while (run < std::min(y1, at->Y1) && pass.HotRows[size_t(run)]) ++run;
                CopyRows(pass, k, y, run);
                y = run;
            }
        }
    };
    copyList(sources, 0);
    if (pass.CoverageMode == TPass::TCoverage::Restore) copyList(pass.Snapshot.Rects, sources.size());
}

bool KernelsReadTheirTexelOnly(const TPass& pass);

// Whether rectangles run in row order: rows begin and end no earlier than
// the rectangle before's (the copy rectangles come a grid row at a time).
bool InRowOrder(const std::vector<TKSN_PaintGridRect>& rects)
{
    for (size_t i = 1; i < rects.size(); ++i)
        if (rects[i].Y0 < rects[i - 1].Y0 || rects[i].Y1 < rects[i - 1].Y1) return false;
    return true;
}

// Decides whether the pass's copies are fused with its scan and, if so, marks
// the rows its scanned triangles meet (from their row work, as differences)
// and cuts the copy blocks' other rows into the copy phase's pieces. Only
// where every kernel reads the copies at its own texel: a band then reads
// only rows of its own, which no other band copies.
void FuseCopies(TPass& pass, const std::vector<int64_t>& rowWork)
{
    pass.FusedCopies = false;
    pass.ColdPieces.clear();
    const bool restore = pass.CoverageMode == TPass::TCoverage::Restore;
    if (!TouchupApplyOptions.FuseCopiesWithScan || !KernelsReadTheirTexelOnly(pass) ||
        rowWork.size() < size_t(pass.Height) || !InRowOrder(*pass.SourceRects) ||
        (restore && !InRowOrder(pass.Snapshot.Rects)))
        return;
    pass.HotRows.resize(size_t(pass.Height));
    int64_t running = 0;
    for (size_t y = 0; y < size_t(pass.Height); ++y) {
        running += rowWork[y];
        pass.HotRows[y] = running > 0;
    }
    const size_t blocks = pass.SourceRects->size() + (restore ? pass.Snapshot.Rects.size() : 0);
    for (size_t k = 0; k < blocks; ++k) {
        const TKSN_PaintGridRect& r = CopyRect(pass, k);
        for (int y = r.Y0; y < r.Y1;) {
            if (pass.HotRows[size_t(y)]) {
                ++y;
                continue;
            }
            int run = y + 1;
            while (run < r.Y1 && !pass.HotRows[size_t(run)]) ++run;
            pass.ColdPieces.push_back({k, y, run});
            y = run;
        }
    }
    pass.FusedCopies = true;
    int64_t cold = 0;
    for (const TPass::TCopyPiece& piece : pass.ColdPieces)
        if (piece.Block < pass.SourceRects->size())
            cold += int64_t(CopyRect(pass, piece.Block).X1 - CopyRect(pass, piece.Block).X0) * (piece.Y1 - piece.Y0);
    for (const TKSN_PaintGridRect& r : *pass.SourceRects)
        TouchupPassTimes.BandCopiedTexels += int64_t(r.X1 - r.X0) * (r.Y1 - r.Y0);
    TouchupPassTimes.BandCopiedTexels -= cold;
}

// A number no earlier stroke (or lone map pass) had: run logs recorded
// under another are not replayed.
uint64_t NextRunStroke()
{
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Asks for the records a band's triangles a few places ahead of j will
// read: a triangle's own record, and then its corners' map positions and
// records and its polygon's record. A scan of a small triangle is short,
// and these records lie far apart in memory (the band visits the polygons
// of a strip of the map), so waiting for each when its scan starts costs
// about as much as the scan. Hints only: nothing is read that the scan
// does not read, and no byte depends on them.
constexpr size_t kFetchRecordsAhead = 8, kFetchCornersAhead = 4;

__attribute__((always_inline)) inline void FetchAhead(const TPass& pass, const std::vector<int>& list, size_t j)
{
    if (j + kFetchRecordsAhead < list.size())
        __builtin_prefetch(&pass.Triangles[size_t(list[j + kFetchRecordsAhead])]);
    if (j + kFetchCornersAhead >= list.size()) return;
    const TPassTriangle& ahead = pass.Triangles[size_t(list[j + kFetchCornersAhead])];
    __builtin_prefetch(&pass.Polygons[size_t(ahead.Polygon)]);
    for (const int c : ahead.Corner) {
        __builtin_prefetch(&pass.MapPositions[size_t(c)]);
        // The scan reads a corner's brush, colour and overlay values: the
        // record's second to fourth quarters, on one or two lines.
        __builtin_prefetch(pass.Corners[size_t(c)].Brush);
        __builtin_prefetch(pass.Corners[size_t(c)].Overlay + 3);
    }
}

void ScanBand(size_t first, size_t end, void* user)
{
    TPass& pass = *static_cast<TPass*>(user);
    TKSN_TouchupBrush& brush = *pass.Brush;
    const TBands& bands = *pass.Scanning;
    // The member the brush's rasteriser runs, asked once: no virtual call
    // and blend-type question a triangle. Resolved and null: the type paints
    // nothing, as the dispatch answers for each triangle.
    TKSN_TouchupRasterMember member = nullptr;
    const bool resolved = KSN_TouchupResolveRasterMember(brush, member);
    const bool paints = !resolved || member;
    for (size_t band = first; band < end; ++band) {
        if (pass.FusedCopies) CopyBandRows(pass, bands.Y0[band], bands.Y1[band] + 1);
        KSN_TouchupBand() = {true, bands.Y0[band], bands.Y1[band] + 1, pass.Coverage};
        TTouchupRunLog* log = pass.RunLogsOn ? &pass.RunLogs[band] : nullptr;
        const bool replaying = log && log->Complete && log->Stroke == pass.RunStroke && log->Y0 == bands.Y0[band] &&
                               log->Y1 == bands.Y1[band];
        // Runs no later map can take are not kept.
        if (!replaying && !pass.RunsWanted) log = nullptr;
        if (log) {
            using TMode = TTouchupRunLog::TMode;
            if (replaying)
                log->Mode = TMode::Replay, log->Cursor = 0;
            else
                log->StartRecording(pass.RunStroke, bands.Y0[band], bands.Y1[band]);
            KSN_TouchupBand().RunLog = log;
        }
        try {
            const std::vector<int>& list = bands.Triangles[band];
            for (size_t j = 0; j < list.size(); ++j) {
                if (!paints) break;
                FetchAhead(pass, list, j);
                const int t = list[j];
                const TPassTriangle& tri = pass.Triangles[size_t(t)];
                if (!pass.NoiseSeeds.empty())
                    KSN_TouchupBand().HasNoiseSeed = true, KSN_TouchupBand().NoiseSeed = pass.NoiseSeeds[size_t(t)];
                const TPassPolygon& polygon = pass.Polygons[size_t(tri.Polygon)];
                const float mapP[3][4] = {
                    {pass.MapPositions[size_t(tri.Corner[0])][0], pass.MapPositions[size_t(tri.Corner[0])][1], 1, 1},
                    {pass.MapPositions[size_t(tri.Corner[1])][0], pass.MapPositions[size_t(tri.Corner[1])][1], 1, 1},
                    {pass.MapPositions[size_t(tri.Corner[2])][0], pass.MapPositions[size_t(tri.Corner[2])][1], 1, 1}};
                if (RasterizeFanTriangle(brush, member, pass.Viewport, polygon.Polygon,
                                         pass.Corners[size_t(tri.Corner[0])], pass.Corners[size_t(tri.Corner[1])],
                                         pass.Corners[size_t(tri.Corner[2])], mapP, polygon.Extend))
                    pass.Changed[size_t(tri.Polygon)].store(true, std::memory_order_relaxed);
            }
            if (log && log->Mode == TTouchupRunLog::TMode::Record) log->EndRecording();
        } catch (...) {
            std::scoped_lock lock(pass.FailureMutex);
            if (!pass.Failure) {
                pass.Failure = std::current_exception();
                // QORThrowException has shown its text when it was raised on the main thread.
                pass.FailureShown = OS.IsMainThread();
            }
        }
        if (log) {
            if (replaying) pass.ReplayedTriangles.fetch_add(int64_t(log->Cursor), std::memory_order_relaxed);
            log->Mode = TTouchupRunLog::TMode::Off;
        }
        KSN_TouchupBand() = {};
    }
}

// A row of a triangle that may paint costs about this many times a row of one
// under a blank overlay (the weights, samples and kernels come on top of the
// inside test and the coverage bytes).
constexpr int64_t kPaintRowWeight = 4;

// The rows a band list holds the triangle for: those its inside test can
// pass on where the bands are cut by paint and the brush scans by that test,
// else all it may touch.
int BandY0(const TPass& pass, const TPassTriangle& tri) { return pass.BandsByInsideRows ? tri.InsideY0 : tri.Y0; }
int BandY1(const TPass& pass, const TPassTriangle& tri) { return pass.BandsByInsideRows ? tri.InsideY1 : tri.Y1; }

// The work a triangle that may paint adds to each of its rows.
int64_t PaintingRowWork(const TPass& pass, int64_t span)
{
    return pass.BandsByPaint ? span * kPaintRowWeight : span;
}

// Narrows tri's InsideY0..InsideY1 to the rows whose texel centres its
// inside test can pass on. Every weight of an inside texel is at least
// -1e-4, so its centre lies at most 2e-4 of the corners' height past them
// (the texel test shifts the corners by half a texel, in float, as here);
// the margin allows five times that and a thousandth of a texel for the
// weights' rounding. Only where that rounding is known to be far below the
// margin: the corners' area must be large next to their coordinates times
// the triangle's size (a sliver's weights can be off by far more).
void InsideRows(const TPass& pass, TPassTriangle& tri)
{
    float x[3], y[3];
    for (int k = 0; k < 3; ++k) {
        x[k] = pass.MapPositions[size_t(tri.Corner[k])][0] - 0.5f;
        y[k] = pass.MapPositions[size_t(tri.Corner[k])][1] - 0.5f;
    }
    const double d = (double(x[0]) - x[2]) * (double(y[1]) - y[2]) - (double(x[1]) - x[2]) * (double(y[0]) - y[2]);
    double reach = std::max(double(pass.Width), double(pass.Height)), size = 0.0;
    for (int k = 0; k < 3; ++k) {
        reach = std::max({reach, std::fabs(double(x[k])), std::fabs(double(y[k]))});
        for (int j = 0; j < k; ++j)
            size = std::max({size, std::fabs(double(x[k]) - x[j]), std::fabs(double(y[k]) - y[j])});
    }
    if (!(std::fabs(d) > 1e-8 * reach * size) || !(size > 0.0)) return;
    const double lo = std::min({y[0], y[1], y[2]}), hi = std::max({y[0], y[1], y[2]});
    const double margin = 1e-3 * (hi - lo) + 1e-3;
    const double first = std::ceil(lo - margin), last = std::floor(hi + margin);
    const int y0 = std::max(tri.Y0, int(std::clamp(first, -1.0, double(pass.Height))));
    const int y1 = std::min(tri.Y1, int(std::clamp(last, -1.0, double(pass.Height))));
    if (y0 <= y1) tri.InsideY0 = y0, tri.InsideY1 = y1;
}

// The fan triangles of polygon p that reach the map, with their rows and the
// work they add to each row under a blank overlay: what the geometry alone
// decides.
void AddPolygonTriangles(const TPass& pass, size_t p, std::vector<TPassTriangle>& out)
{
    const TPassPolygon& polygon = pass.Polygons[p];
    const int margin = polygon.Extend ? 3 : 1;
    for (int k = 2; k < polygon.CornerCount; ++k) {
        TPassTriangle tri;
        tri.Polygon = int(p);
        tri.Corner[0] = polygon.FirstCorner;
        tri.Corner[1] = polygon.FirstCorner + k - 1;
        tri.Corner[2] = polygon.FirstCorner + k;
        float ymin = 3.4e38f, ymax = -3.4e38f, xmin = 3.4e38f, xmax = -3.4e38f;
        for (int c : tri.Corner) {
            ymin = std::min(ymin, pass.MapPositions[size_t(c)][1]), ymax = std::max(ymax, pass.MapPositions[size_t(c)][1]);
            xmin = std::min(xmin, pass.MapPositions[size_t(c)][0]), xmax = std::max(xmax, pass.MapPositions[size_t(c)][0]);
        }
        if (!std::isfinite(ymin) || !std::isfinite(ymax) || !std::isfinite(xmin) || !std::isfinite(xmax)) continue;
        const float h = float(pass.Height), w = float(pass.Width);
        tri.Y0 = int(std::clamp(std::floor(ymin) - float(margin), 0.0f, h));
        tri.Y1 = int(std::clamp(std::ceil(ymax) + float(margin), -1.0f, h - 1.0f));
        const int x0 = int(std::clamp(std::floor(xmin) - float(margin), 0.0f, w));
        const int x1 = int(std::clamp(std::ceil(xmax) + float(margin), -1.0f, w - 1.0f));
        if (tri.Y1 < tri.Y0 || x1 < x0 || xmax < -4.0f || xmin > w + 4.0f) continue;
        tri.Span = (x1 - x0 + 1) / 2 + 1;
        tri.InsideY0 = tri.Y0, tri.InsideY1 = tri.Y1;
        if (!polygon.Extend) InsideRows(pass, tri);
        out.push_back(tri);
    }
}

// The row work of polygon p's triangles under a blank overlay (as
// differences: + at the first row, - past the last), and the triangles
// crossing each row boundary the same way (+1 at the first row, -1 at the
// last: the running count at y is how many meet both rows y and y + 1).
// The lists hold rows base.. only.
void AddPolygonShapeRows(const TPass& pass, size_t p, std::vector<int64_t>& rowWork, std::vector<int32_t>& crossing,
                         int base)
{
    for (int t = pass.PolygonFirstTriangle[p]; t < pass.PolygonFirstTriangle[p + 1]; ++t) {
        const TPassTriangle& tri = pass.Triangles[size_t(t)];
        const int y0 = BandY0(pass, tri) - base, y1 = BandY1(pass, tri) - base;
        rowWork[size_t(y0)] += tri.Span;
        rowWork[size_t(y1) + 1] -= tri.Span;
        ++crossing[size_t(y0)], --crossing[size_t(y1)];
    }
}

// Marks whether polygon p may paint (asked once for the polygon, and only
// when a triangle of it reaches the map) and, for one that may, adds what
// its triangles weigh beyond a blank overlay's work to rowWork, and their
// work and crossings to the lists of the triangles that may paint alone
// (as in AddPolygonShapeRows). The lists hold rows base.. only.
void MarkPolygonPaint(TPass& pass, size_t p, std::vector<int64_t>& rowWork, std::vector<int64_t>& paintRowWork,
                      std::vector<int32_t>& paintCrossing, int base)
{
    const int first = pass.PolygonFirstTriangle[p], end = pass.PolygonFirstTriangle[p + 1];
    if (first == end) {
        pass.PolygonMayPaint[p] = 0;
        return;
    }
    const TPassPolygon& polygon = pass.Polygons[p];
    // The edge band reaches past the corners' box: such a triangle may always paint.
    const TOverlayCells& cells = pass.OverlayCells;
    const bool boxFits = cells.Width == pass.OverlayBoxSize[0] && cells.Height == pass.OverlayBoxSize[1];
    const bool mayPaint =
        polygon.Extend ||
        (boxFits ? BoxMayPaint(cells, pass.PolygonOverlayBoxes[p])
                 : CornersMayPaint(cells, &pass.Corners[size_t(polygon.FirstCorner)], polygon.CornerCount));
    pass.PolygonMayPaint[p] = mayPaint;
    if (!mayPaint) return;
    for (int t = first; t < end; ++t) {
        const TPassTriangle& tri = pass.Triangles[size_t(t)];
        const int64_t work = PaintingRowWork(pass, tri.Span);
        const int y0 = BandY0(pass, tri) - base, y1 = BandY1(pass, tri) - base;
        if (work != tri.Span) rowWork[size_t(y0)] += work - tri.Span, rowWork[size_t(y1) + 1] -= work - tri.Span;
        paintRowWork[size_t(y0)] += work, paintRowWork[size_t(y1) + 1] -= work;
        ++paintCrossing[size_t(y0)], --paintCrossing[size_t(y1)];
    }
}

// The pass's bands from the work its triangles add to each row (as
// differences, see AddPolygonTriangles): rows are taken in order until a band
// holds its share. Returns each row's band.
//
// With crossing (the triangles crossing each row boundary, as differences,
// see MarkPolygonPaint) a band ends, among the rows where it holds between
// its share and half as much again (never more bands than without), after
// the row that the fewest triangles cross: a triangle that meets two bands is set up and
// walked in each. Only for a cut whose bands may end on any row without
// changing a byte (not noise's, whose stream restarts where a band begins).
std::vector<int> CutRowsIntoBands(const TPass& pass, const std::vector<int64_t>& rowWork, TBands& bands,
                                  const std::vector<int32_t>* crossing = nullptr)
{
    int64_t total = 0, running = 0;
    std::vector<int64_t> perRow(size_t(pass.Height), 0);
    for (int y = 0; y < pass.Height; ++y) {
        running += rowWork[size_t(y)];
        perRow[size_t(y)] = running + 1;
        total += perRow[size_t(y)];
    }
    const int64_t target = std::max<int64_t>(total / kBandsPerPass, kMinBandWork);
    std::vector<int> bandOfRow(size_t(pass.Height), 0);
    auto addBand = [&](int y0, int y1) {
        for (int y = y0; y <= y1; ++y) bandOfRow[size_t(y)] = int(bands.Y0.size());
        bands.Y0.push_back(y0);
        bands.Y1.push_back(y1);
    };
    if (crossing && crossing->size() >= size_t(pass.Height)) {
        std::vector<int32_t> across(size_t(pass.Height), 0);
        int32_t count = 0;
        for (int y = 0; y < pass.Height; ++y) across[size_t(y)] = count += (*crossing)[size_t(y)];
        const int64_t low = target, high = target + target / 2;
        int start = 0;
        while (start < pass.Height) {
            int64_t acc = 0;
            int y = start;
            while (y < pass.Height - 1 && acc + perRow[size_t(y)] < low) acc += perRow[size_t(y++)];
            if (y >= pass.Height - 1) {
                addBand(start, pass.Height - 1);
                break;
            }
            // Rows y.. hold the band's end; the first with the fewest crossing wins.
            int best = y;
            for (acc += perRow[size_t(y)]; y + 1 < pass.Height - 1 && acc + perRow[size_t(y + 1)] <= high;) {
                acc += perRow[size_t(++y)];
                if (across[size_t(y)] < across[size_t(best)]) best = y;
            }
            addBand(start, best);
            start = best + 1;
        }
        return bandOfRow;
    }
    int64_t acc = 0;
    int start = 0;
    for (int y = 0; y < pass.Height; ++y) {
        acc += perRow[size_t(y)];
        if (acc >= target || y == pass.Height - 1) {
            addBand(start, y);
            start = y + 1;
            acc = 0;
        }
    }
    return bandOfRow;
}

// Fills each band's list with the triangles of the polygons that keep(p)
// passes and that meet its rows (bandOfRow: each row's band), in ascending
// order. Per block of polygons, how many go to each band; then each block
// writes its triangles from its own offset in each band's list. A polygon
// that keep() leaves out is passed over without reading its triangles.
template <class Keep>
void FillBands(TPass& pass, TThreadCruncher* pool, const std::vector<int>& bandOfRow, TBands& out, Keep keep)
{
    const size_t bands = out.size();
    out.Triangles.resize(bands);
    const size_t polygonBlocks = (pass.Polygons.size() + kTriangleBlock - 1) / kTriangleBlock;
    pass.BandCounts.assign(polygonBlocks * bands, 0);
    auto forTriangles = [&](size_t first, size_t end, auto&& visit) {
        for (size_t p = first; p < end; ++p) {
            if (!keep(p)) continue;
            for (int t = pass.PolygonFirstTriangle[p]; t < pass.PolygonFirstTriangle[p + 1]; ++t) {
                const TPassTriangle& tri = pass.Triangles[size_t(t)];
                for (int b = bandOfRow[size_t(BandY0(pass, tri))]; b <= bandOfRow[size_t(BandY1(pass, tri))]; ++b)
                    visit(size_t(b), t);
            }
        }
    };
    ForBlocks(pool, pass.Polygons.size(), kTriangleBlock, [&](size_t first, size_t end) {
        size_t* counts = &pass.BandCounts[(first / kTriangleBlock) * bands];
        forTriangles(first, end, [&](size_t b, int) { ++counts[b]; });
    });
    for (size_t b = 0; b < bands; ++b) {
        size_t offset = 0;
        for (size_t k = 0; k < polygonBlocks; ++k) {
            const size_t n = pass.BandCounts[k * bands + b];
            pass.BandCounts[k * bands + b] = offset;
            offset += n;
        }
        out.Triangles[b].resize(offset);
    }
    ForBlocks(pool, pass.Polygons.size(), kTriangleBlock, [&](size_t first, size_t end) {
        size_t* offsets = &pass.BandCounts[(first / kTriangleBlock) * bands];
        forTriangles(first, end, [&](size_t b, int t) { out.Triangles[b][offsets[b]++] = t; });
    });
}

// Triangles of the fans and their rows, made per block of polygons on the
// pool and joined in block order, with each polygon's first triangle.
void MakeTriangles(TPass& pass, TThreadCruncher* pool)
{
    const size_t polygonBlocks = (pass.Polygons.size() + kTriangleBlock - 1) / kTriangleBlock;
    if (pass.BlockTriangles.size() < polygonBlocks) pass.BlockTriangles.resize(polygonBlocks);
    pass.PolygonFirstTriangle.resize(pass.Polygons.size() + 1);
    pass.PolygonOverlayBoxes.resize(pass.Polygons.size());
    pass.OverlayBoxSize[0] = pass.Brush->OverlayWidth, pass.OverlayBoxSize[1] = pass.Brush->OverlayHeight;
    pass.BlockRows.resize(polygonBlocks);
    ForBlocks(pool, pass.Polygons.size(), kTriangleBlock, [&](size_t first, size_t end) {
        std::vector<TPassTriangle>& out = pass.BlockTriangles[first / kTriangleBlock];
        out.clear();
        // Room for every fan triangle at once: a list grown by doubling
        // copies itself over and again.
        size_t fans = 0;
        for (size_t p = first; p < end; ++p) fans += size_t(std::max(0, pass.Polygons[p].CornerCount - 2));
        out.reserve(fans);
        for (size_t p = first; p < end; ++p) {
            pass.PolygonFirstTriangle[p] = int(out.size());   // within the block until joined
            AddPolygonTriangles(pass, p, out);
            const TPassPolygon& polygon = pass.Polygons[p];
            pass.PolygonOverlayBoxes[p] = OverlayBox(&pass.Corners[size_t(polygon.FirstCorner)], polygon.CornerCount,
                                                     pass.OverlayBoxSize[0], pass.OverlayBoxSize[1]);
        }
        // The rows the block's triangles may touch (their inside rows lie within).
        int lo = std::numeric_limits<int>::max(), hi = -1;
        for (const TPassTriangle& tri : out) lo = std::min(lo, tri.Y0), hi = std::max(hi, tri.Y1);
        if (hi < lo) lo = 0, hi = -2;   // no triangle: no row
        pass.BlockRows[first / kTriangleBlock] = {lo, hi + 2 - lo};   // through the row past the last
    });
    if (polygonBlocks == 1) {
        // One block's list is the pass's as it stands (its offsets start at 0).
        pass.Triangles.swap(pass.BlockTriangles[0]);
        pass.PolygonFirstTriangle[pass.Polygons.size()] = int(pass.Triangles.size());
        return;
    }
    std::vector<size_t> blockStart(polygonBlocks + 1, 0);
    for (size_t b = 0; b < polygonBlocks; ++b) blockStart[b + 1] = blockStart[b] + pass.BlockTriangles[b].size();
    pass.Triangles.resize(blockStart[polygonBlocks]);
    pass.PolygonFirstTriangle[pass.Polygons.size()] = int(blockStart[polygonBlocks]);
    ForBlocks(pool, polygonBlocks, 1, [&](size_t first, size_t end) {
        for (size_t b = first; b < end; ++b) {
            std::copy(pass.BlockTriangles[b].begin(), pass.BlockTriangles[b].end(),
                      pass.Triangles.begin() + std::ptrdiff_t(blockStart[b]));
            const size_t p1 = std::min(pass.Polygons.size(), (b + 1) * kTriangleBlock);
            for (size_t p = b * kTriangleBlock; p < p1; ++p) pass.PolygonFirstTriangle[p] += int(blockStart[b]);
        }
    });
}

// A row list summed over the blocks of polygons, and each block's own.
template <class T>
struct TBlockRowSum {
    std::vector<T>& Total;
    std::vector<std::vector<T>>& Blocks;
};

// Adds what mark(p, lists..., base) puts into row lists for every polygon p
// to the totals. Per block of polygons on the pool, each block's lists hold
// only the rows its triangles reach (a block of a mesh's polygons mostly
// covers a strip of the map; see MakeTriangles): clearing and summing every
// row for every block would cost more than the marks themselves. The sums
// are integers, so the block order does not matter. One block marks
// straight into the totals.
template <class Mark, class... T>
void SumRowsOverBlocks(TPass& pass, TThreadCruncher* pool, const Mark& mark, TBlockRowSum<T>... lists)
{
    const size_t polygonBlocks = (pass.Polygons.size() + kTriangleBlock - 1) / kTriangleBlock;
    if (polygonBlocks <= 1) {
        for (size_t p = 0; p < pass.Polygons.size(); ++p) mark(p, lists.Total..., 0);
        return;
    }
    ((lists.Blocks.size() < polygonBlocks ? lists.Blocks.resize(polygonBlocks) : void()), ...);
    ForBlocks(pool, pass.Polygons.size(), kTriangleBlock, [&](size_t first, size_t end) {
        const size_t b = first / kTriangleBlock;
        const size_t span = size_t(pass.BlockRows[b][1]);
        (lists.Blocks[b].assign(span, 0), ...);
        for (size_t p = first; p < end; ++p) mark(p, lists.Blocks[b]..., pass.BlockRows[b][0]);
    });
    for (size_t b = 0; b < polygonBlocks; ++b) {
        const size_t lo = size_t(pass.BlockRows[b][0]), span = size_t(pass.BlockRows[b][1]);
        for (size_t i = 0; i < span; ++i) ((lists.Total[lo + i] += lists.Blocks[b][i]), ...);
    }
}

// The geometry's own row work and crossings (see TPass::ShapeRowWork).
void MakeShapeRows(TPass& pass, TThreadCruncher* pool)
{
    if (pass.ShapeRowsMade && pass.ShapeRowsByInsideRows == pass.BandsByInsideRows) return;
    const size_t rows = size_t(pass.Height) + 1;
    pass.ShapeRowWork.assign(rows, 0);
    pass.ShapeCrossing.assign(rows, 0);
    SumRowsOverBlocks(
        pass, pool,
        [&](size_t p, std::vector<int64_t>& rowWork, std::vector<int32_t>& crossing, int base) {
            AddPolygonShapeRows(pass, p, rowWork, crossing, base);
        },
        TBlockRowSum<int64_t>{pass.ShapeRowWork, pass.BlockRowWork},
        TBlockRowSum<int32_t>{pass.ShapeCrossing, pass.BlockCrossing});
    pass.ShapeRowsMade = true;
    pass.ShapeRowsByInsideRows = pass.BandsByInsideRows;
}

// Which polygons may paint under the pass's overlay, and the bands cut by
// the work under each row: the geometry's row work (made once per shape)
// with what the painting triangles weigh on top.
void CutBands(TPass& pass, TThreadCruncher* pool)
{
    MakeShapeRows(pass, pool);
    const size_t rows = size_t(pass.Height) + 1;
    pass.PolygonMayPaint.assign(pass.Polygons.size(), 0);
    pass.RowWork.assign(pass.ShapeRowWork.begin(), pass.ShapeRowWork.end());
    pass.Crossing.assign(pass.ShapeCrossing.begin(), pass.ShapeCrossing.end());
    pass.PaintRowWork.assign(rows, 0);
    pass.PaintCrossing.assign(rows, 0);
    SumRowsOverBlocks(
        pass, pool,
        [&](size_t p, std::vector<int64_t>& rowWork, std::vector<int64_t>& paintRowWork,
            std::vector<int32_t>& paintCrossing, int base) {
            MarkPolygonPaint(pass, p, rowWork, paintRowWork, paintCrossing, base);
        },
        TBlockRowSum<int64_t>{pass.RowWork, pass.BlockRowWork},
        TBlockRowSum<int64_t>{pass.PaintRowWork, pass.BlockPaintRowWork},
        TBlockRowSum<int32_t>{pass.PaintCrossing, pass.BlockPaintCrossing});
    pass.Bands.clear();
    const bool anyEnd = TouchupApplyOptions.CutAtFewestCrossings && pass.BandsByPaint;
    pass.BandOfRow = CutRowsIntoBands(pass, pass.RowWork, pass.Bands, anyEnd ? &pass.Crossing : nullptr);
    pass.BandsFilled = false;
    pass.PaintMarked = true;
}

// The lists of the pass's bands, filled on the pool when first needed.
void FillAllBands(TPass& pass, TThreadCruncher* pool)
{
    if (pass.BandsFilled) return;
    FillBands(pass, pool, pass.BandOfRow, pass.Bands, [](size_t) { return true; });
    pass.BandsFilled = true;
}

// The bands of the triangles that may paint, on the pool. Cut by their work
// alone, or, when the cut must stay by texel span, the pass's bands without
// the others.
void MakePaintingBands(TPass& pass, TThreadCruncher* pool)
{
    TBands& out = pass.PaintingBands;
    out.clear();
    pass.PaintingBandsMade = true;
    auto mayPaint = [&](size_t p) { return pass.PolygonMayPaint[p] != 0; };
    if (!pass.BandsByPaint) {
        FillAllBands(pass, pool);
        out.Y0 = pass.Bands.Y0, out.Y1 = pass.Bands.Y1;
        out.Triangles.resize(out.size());
        ForBlocks(pool, out.size(), 1, [&](size_t first, size_t end) {
            for (size_t b = first; b < end; ++b)
                for (int t : pass.Bands.Triangles[b])
                    if (mayPaint(size_t(pass.Triangles[size_t(t)].Polygon))) out.Triangles[b].push_back(t);
        });
        return;
    }
    const bool anyEnd = TouchupApplyOptions.CutAtFewestCrossings;   // cut by paint: never noise's
    FillBands(pass, pool, CutRowsIntoBands(pass, pass.PaintRowWork, out, anyEnd ? &pass.PaintCrossing : nullptr), out,
              mayPaint);
}

// Whether the coverage bytes can decide what a texel becomes: only for a
// texel of an edge band (the inside of a triangle stores the top level and
// always goes on). The bleed brush scans every triangle with its edge band.
bool CoverageDecides(const TPass& pass)
{
    return pass.AnyExtend || dynamic_cast<const TKSN_BleedBrush*>(pass.Brush) != nullptr;
}

// Whether every kernel of the pass reads the source copies at its own texel
// alone: the window filters read around it (and the bleed brush within its
// radius), so their copies must reach as far as a pass over every triangle's.
bool KernelsReadTheirTexelOnly(const TPass& pass)
{
    if (dynamic_cast<const TKSN_BleedBrush*>(pass.Brush)) return false;
    const int type = pass.Brush->GetBlendType();
    return type >= 0 && type < KSN_BLEND_TYPE_COUNT && type != KSN_BLEND_BLUR && type != KSN_BLEND_SMUDGE &&
           type != KSN_BLEND_PIXEL_BLUR && type != KSN_BLEND_DESPECKLE;
}

bool SamePolygon(const TPassPolygon& a, const TPassPolygon& b)
{
    return a.Polygon == b.Polygon && a.FirstCorner == b.FirstCorner && a.CornerCount == b.CornerCount &&
           a.Extend == b.Extend;
}

// True when the snapshot's bytes are what this pass would leave over its
// copy rectangles: the same map size, rectangles, polygons and corner map
// positions (the triangles follow from them alone).
bool SnapshotMatches(const TPass& pass, TThreadCruncher* pool)
{
    const TPass::TCoverageSnapshot& s = pass.Snapshot;
    if (!s.Valid || s.Width != pass.Width || s.Height != pass.Height || s.Rects.size() != pass.CopyRects.size() ||
        s.Polygons.size() != pass.Polygons.size() || s.Positions.size() != pass.MapPositions.size())
        return false;
    // Taken on the geometry the pass has now: the same polygons, positions and rectangles.
    if (s.ShapeVersion == pass.ShapeVersion && pass.ShapeCurrent()) return true;
    for (size_t i = 0; i < s.Rects.size(); ++i) {
        const TKSN_PaintGridRect &a = s.Rects[i], &b = pass.CopyRects[i];
        if (a.X0 != b.X0 || a.Y0 != b.Y0 || a.X1 != b.X1 || a.Y1 != b.Y1) return false;
    }
    std::atomic<bool> differ{false};
    ForBlocks(pool, s.Polygons.size(), kCornerBlock * 8, [&](size_t first, size_t end) {
        for (size_t p = first; p < end && !differ.load(std::memory_order_relaxed); ++p)
            if (!SamePolygon(s.Polygons[p], pass.Polygons[p])) differ.store(true, std::memory_order_relaxed);
    });
    ForBlocks(pool, s.Positions.size(), kPositionBlock, [&](size_t first, size_t end) {
        for (size_t c = first; c < end && !differ.load(std::memory_order_relaxed); ++c)
            if (std::memcmp(s.Positions[c].data(), pass.MapPositions[c].data(), sizeof(float) * 2) != 0)
                differ.store(true, std::memory_order_relaxed);
    });
    return !differ.load();
}

// Keeps the coverage bytes a pass that scanned every triangle left, with what they were made from.
void TakeSnapshot(TPass& pass, TThreadCruncher* pool)
{
    TPass::TCoverageSnapshot& s = pass.Snapshot;
    s.Valid = false;
    s.Width = pass.Width, s.Height = pass.Height;
    s.Rects = pass.CopyRects;
    s.RectStart.resize(s.Rects.size());
    size_t bytes = 0;
    for (size_t i = 0; i < s.Rects.size(); ++i) {
        s.RectStart[i] = bytes;
        bytes += size_t(s.Rects[i].X1 - s.Rects[i].X0) * size_t(s.Rects[i].Y1 - s.Rects[i].Y0);
    }
    s.Bytes.resize(bytes);
    ForBlocks(pool, s.Rects.size(), 1, [&](size_t first, size_t end) {
        for (size_t i = first; i < end; ++i) {
            const TKSN_PaintGridRect& r = s.Rects[i];
            const size_t w = size_t(r.X1 - r.X0);
            for (int y = r.Y0; y < r.Y1; ++y)
                std::memcpy(s.Bytes.data() + s.RectStart[i] + size_t(y - r.Y0) * w,
                            pass.Coverage + size_t(y) * size_t(pass.Width) + size_t(r.X0), w);
        }
    });
    s.Polygons = pass.Polygons;
    s.ShapeVersion = pass.ShapeVersion;
    s.Positions.resize(pass.MapPositions.size());
    ForBlocks(pool, s.Positions.size(), kPositionBlock, [&](size_t first, size_t end) {
        for (size_t c = first; c < end; ++c) s.Positions[c] = {pass.MapPositions[c][0], pass.MapPositions[c][1]};
    });
    s.Valid = true;
}

// The view's matrix as the corner maker reads it.
const float* CornerMatrix(TKSN_Viewport* viewport)
{
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float* m = viewport ? KSN_GetViewportMatrix(viewport) : nullptr;
    return m ? m : identity;
}

// True when the pass's corner records are what the corner maker would make
// now for this mesh and view: made from the mesh, brush and view alone, the
// options that choose how still the same, and every record's vertex,
// texture vertex and corner count, the resolved positions, the texture
// vertices and the matrix unchanged (compared bit for bit), and no symmetry
// partner map in use. Polygons whose corners could not be made must still be
// unable to.
bool CornersStillMatch(const TPass& pass, TKSN_Mesh* mesh, TKSN_Viewport* viewport, TThreadCruncher* pool)
{
    const TPass::TCornerSource& s = pass.CornerSource;
    if (!TouchupApplyOptions.KeepCornersBetweenStrokes || !s.Valid || !pass.InputsSet || !pass.CornersPortable || s.Mesh != mesh || pass.Inputs.Mesh != mesh ||
        pass.Inputs.Viewport != viewport || !PerVertexSymmetry() || KSN_PaintPositionPartners(mesh))
        return false;
    if (Project && (Project->UseCustomBrushMapping || Project->GetCullingMethod() == KSN_CULLING_SMART)) return false;
    if (mesh->polygonCount != s.PolygonCount || mesh->vertexCount != s.VertexCount ||
        mesh->tVertexCount != s.TVertexCount || !mesh->resolvedVertices || !mesh->tVertices ||
        pass.CornerSlot.size() != size_t(mesh->polygonCount) ||
        std::memcmp(CornerMatrix(viewport), s.Matrix, sizeof(s.Matrix)) != 0)
        return false;
    std::atomic<bool> differ{false};
    // One run on the pool: block b of the polygons also compares the b-th
    // share of the positions and texture vertices.
    const size_t blocks = (pass.CornerSlot.size() + kListBlock - 1) / kListBlock;
    auto sameShare = [&](const float* now, const std::vector<float>& kept, size_t b) {
        const size_t first = kept.size() * b / blocks, end = kept.size() * (b + 1) / blocks;
        if (end > first && std::memcmp(now + first, kept.data() + first, (end - first) * sizeof(float)) != 0)
            differ.store(true, std::memory_order_relaxed);
    };
    if (blocks == 0) {   // no polygon: only the positions and texture vertices
        auto same = [](const float* now, const std::vector<float>& kept) {
            return kept.empty() || std::memcmp(now, kept.data(), kept.size() * sizeof(float)) == 0;
        };
        return same(mesh->resolvedVertices, s.Resolved) && same(mesh->tVertices, s.TVertices);
    }
    // A plain TKSN_Mesh is read through the polygon mesh's own lookups,
    // without a virtual call per corner.
    auto compare = [&](auto plain) {
        constexpr bool Plain = decltype(plain)::value;
        ForBlocks(pool, pass.CornerSlot.size(), kListBlock, [&](size_t first, size_t end) {
            sameShare(mesh->resolvedVertices, s.Resolved, first / kListBlock);
            sameShare(mesh->tVertices, s.TVertices, first / kListBlock);
            for (size_t p = first; p < end && !differ.load(std::memory_order_relaxed); ++p) {
                const int slot = pass.CornerSlot[p];
                if (slot == -1) continue;
                const int polygon = int(p);
                int n;
                if constexpr (Plain) n = mesh->TQORPolyMesh::vGetPolyN(polygon);
                else n = mesh->vGetPolyN(polygon);
                bool match = true;
                if (slot < 0) {
                    match = !CornersUsable(mesh, polygon, n);
                } else if (size_t(slot) + size_t(std::max(n, 0)) > pass.CornerIndices.size()) {
                    match = false;
                } else {
                    for (int k = 0; k < n && match; ++k) {
                        const std::array<int32_t, 3>& kept = pass.CornerIndices[size_t(slot) + size_t(k)];
                        if constexpr (Plain)
                            match = kept[0] == mesh->TQORPolyMesh::vGetPolyV(polygon, k) &&
                                    kept[1] == mesh->TQORPolyMesh::vGetPolyVT(polygon, k) && kept[2] == n;
                        else
                            match = kept[0] == mesh->vGetPolyV(polygon, k) && kept[1] == mesh->vGetPolyVT(polygon, k) &&
                                    kept[2] == n;
                    }
                }
                if (!match) differ.store(true, std::memory_order_relaxed);
            }
        });
    };
    if (typeid(*mesh) == typeid(TKSN_Mesh))
        compare(std::true_type{});
    else
        compare(std::false_type{});
    return !differ.load();
}

// Remembers what the corner records were made from, for CornersStillMatch.
void RememberCornerSource(TPass& pass, TKSN_Mesh* mesh, TKSN_Viewport* viewport)
{
    TPass::TCornerSource& s = pass.CornerSource;
    if (s.Valid) return;   // matched at the stroke's start and made from the same mesh since
    // Corners made at partner positions are not kept: the next stroke may
    // be made without symmetry, or with the sides the other way round.
    if (!pass.InputsSet || !pass.CornersPortable || !mesh->resolvedVertices || !mesh->tVertices ||
        KSN_PaintPositionPartners(mesh))
        return;
    s.Mesh = mesh;
    s.PolygonCount = mesh->polygonCount, s.VertexCount = mesh->vertexCount, s.TVertexCount = mesh->tVertexCount;
    s.Resolved.assign(mesh->resolvedVertices, mesh->resolvedVertices + 3 * size_t(std::max(0, mesh->vertexCount)));
    s.TVertices.assign(mesh->tVertices, mesh->tVertices + 2 * size_t(std::max(0, mesh->tVertexCount)));
    std::memcpy(s.Matrix, CornerMatrix(viewport), sizeof(s.Matrix));
    s.Valid = true;
}

// Records the pass's painted polygons as RecordPaintedPolygon would one by
// one in the pass's order. Everything is worked out per block on the pool:
// each painted polygon's UV box and base-position box, folded into the
// block's, the cells of the hit grid and the resolved blocks of the map its
// UV box marks, and the marks that only accumulate (changed flags, octree
// leaves, the texture-overlap note). Here the blocks' boxes are folded and
// their cells marked, in block order: the hit grid's list and the map's
// stale queue keep the order of first hits. A later map of the stroke takes
// a block's results as they are where it paints the same polygons under the
// same key (see TPass::TRecordKey).
void RecordPaintedPolygons(TPass& pass, TKSN_Mesh* mesh, TThreadCruncher* pool)
{
    TKSN_TouchupBrush& brush = *pass.Brush;
    const size_t count = pass.Polygons.size();
    // An octree built on the way (by the first painted polygon) is built
    // before any leaf is marked: take the one-by-one way then.
    if (!mesh->IsOctreeValid() || !TouchupApplyOptions.RecordInBlocks) {
        for (size_t p = 0; p < count; ++p)
            if (pass.Changed[p].load(std::memory_order_relaxed))
                RecordPaintedPolygon(brush, mesh, pass.Polygons[p].Polygon,
                                     &pass.Corners[size_t(pass.Polygons[p].FirstCorner)], pass.Polygons[p].CornerCount);
        return;
    }
    // Small blocks: the painted polygons gather where the stroke went.
    constexpr size_t kRecordBlock = 2048;
    const size_t blocks = (count + kRecordBlock - 1) / kRecordBlock;
    if (pass.RecordBlocks.size() < blocks) pass.RecordBlocks.resize(blocks);
    TQORMaterialMapSource* source = brush.PaintMapSource;
    const int gridCells = PaintHitGrid ? PaintHitWidth * PaintHitHeight : 0;
    constexpr int kMapBlocks = TQORMaterialMapSource::BlockCount;
    const TPass::TRecordKey key{pass.ShapeVersion,
                                brush.MapWidth,
                                brush.MapHeight,
                                source ? source->GetWidth() : 0,
                                source ? source->GetHeight() : 0,
                                gridCells > 0 ? PaintHitWidth : 0,
                                gridCells > 0 ? PaintHitHeight : 0,
                                mesh->baseVertices,
                                mesh->polygonLeafIndex,
                                mesh->leafList.size()};
    const bool keep = pass.RecordKept && pass.ShapeCurrent() && key == pass.RecordKey;
    pass.RecordKept = false;   // until every block is whole again
    ForBlocks(pool, count, kRecordBlock, [&](size_t first, size_t end) {
        TPass::TRecordBlock& block = pass.RecordBlocks[first / kRecordBlock];
        static thread_local std::vector<int32_t> painted;
        painted.clear();
        // The bands that marked them are done (the pool's run ended before
        // this one began): plain reads, eight marks at a time.
        const bool* marks = pass.Changed.Marks.get();
        size_t i = first;
        for (; i + 8 <= end; i += 8) {
            uint64_t eight;
            std::memcpy(&eight, marks + i, sizeof(eight));
            if (eight)
                for (size_t q = i; q < i + 8; ++q)
                    if (marks[q]) painted.push_back(int32_t(q));
        }
        for (; i < end; ++i)
            if (marks[i]) painted.push_back(int32_t(i));
        block.Any = !painted.empty();
        // The same painted polygons of a later map were marked by the earlier
        // one (nothing clears the marks within a stroke), and their overlap
        // bits read then still hold.
        if (keep && block.Made && painted == block.Painted) return;
        block.Made = false;
        block.Overlap = false;
        for (const int32_t p : painted) {
            const int polygon = pass.Polygons[size_t(p)].Polygon;
            // The marks are read first: from the second map of a stroke on
            // they are mostly set, and a read leaves the line shared. A
            // polygon listed twice may be marked by two blocks.
            std::atomic_ref<uint32_t> flags(mesh->PolygonFlags[polygon]);
            uint32_t was = flags.load(std::memory_order_relaxed);
            if (!(was & kPolyChanged)) was = flags.fetch_or(kPolyChanged, std::memory_order_relaxed);
            if (mesh->polygonLeafIndex && polygon < mesh->visiblePolygonCount) {
                const int leaf = mesh->polygonLeafIndex[polygon];
                if (leaf >= 0 && leaf < int(mesh->leafList.size())) {
                    std::atomic_ref<uint32_t> leafFlags(mesh->leafList[size_t(leaf)]->Flags);
                    if (!(leafFlags.load(std::memory_order_relaxed) & kLeafChanged))
                        leafFlags.fetch_or(kLeafChanged, std::memory_order_relaxed);
                }
            }
            block.Overlap = block.Overlap || (was & kPolyTextureOverlap);
        }
        block.Painted.swap(painted);
        block.Ranged = false;
        block.UVBox = {3.4e38f, 3.4e38f, -3.4e38f, -3.4e38f};
        block.Bounds = {3.4e38f, 3.4e38f, 3.4e38f, -3.4e38f, -3.4e38f, -3.4e38f};
        block.HitCells.clear();
        block.StaleBlocks.clear();
        // Which cells the block has met, cleared again on the way out.
        static thread_local std::vector<uint8_t> hitSeen, staleSeen;
        if (hitSeen.size() < size_t(gridCells)) hitSeen.resize(size_t(gridCells));
        if (staleSeen.size() < size_t(kMapBlocks)) staleSeen.resize(size_t(kMapBlocks));
        struct TClearSeen {   // also when a list cannot grow
            TPass::TRecordBlock& Block;
            ~TClearSeen()
            {
                for (const int32_t cell : Block.HitCells) hitSeen[size_t(cell)] = 0;
                for (const int32_t cell : Block.StaleBlocks) staleSeen[size_t(cell)] = 0;
            }
        } clearSeen{block};
        for (const int32_t p : block.Painted) {
            const TPassPolygon& record = pass.Polygons[size_t(p)];
            const int polygon = record.Polygon, n = record.CornerCount;
            float min[2], max[2];
            CornerUVBox(&pass.Corners[size_t(record.FirstCorner)], n, brush.MapWidth, brush.MapHeight, 2.0f, min, max);
            block.Overlap = block.Overlap || SharesItsTexels(min, max, brush.MapWidth, brush.MapHeight);
            FoldBox(block.UVBox.data(), min, max, 2);
            if (mesh->baseVertices) {
                float bounds[6];
                BasePositionBox(mesh, polygon, n, bounds);
                FoldBox(block.Bounds.data(), bounds, bounds + 3, 3);
            }
            if (gridCells > 0) {
                const auto [c0, c1, r0, r1] = PaintGridSquareCells(min, max);
                for (int r = r0; r < r1; ++r)
                    for (int c = c0; c < c1; ++c) {
                        const int cell = r * PaintHitWidth + c;
                        if (hitSeen[size_t(cell)]) continue;
                        hitSeen[size_t(cell)] = 1;
                        block.HitCells.push_back(cell);
                    }
            }
            std::array<int, 4> range;
            if (source && source->StaleBlockRange(min, max, range)) {
                block.Ranged = true;
                for (int y = range[1]; y <= range[3]; ++y)
                    for (int x = range[0]; x <= range[2]; ++x) {
                        const int cell = y * TQORMaterialMapSource::GridDimension + x;
                        if (staleSeen[size_t(cell)]) continue;
                        staleSeen[size_t(cell)] = 1;
                        block.StaleBlocks.push_back(cell);
                    }
            }
        }
        block.Made = true;
    });
    pass.RecordKey = key;
    pass.RecordKept = true;
    bool any = false, ranged = false;
    pass.RecordStaleBlocks.clear();
    for (size_t b = 0; b < blocks; ++b) {
        const TPass::TRecordBlock& block = pass.RecordBlocks[b];
        if (!block.Any) continue;
        any = true;
        ranged = ranged || block.Ranged;
        if (block.Overlap) PaintedPolygonsOverlapsInTextureSpace = true;
        FoldBox(brush.AffectedUVBox, &block.UVBox[0], &block.UVBox[2], 2);
        if (mesh->baseVertices) FoldBox(brush.PaintedBounds, &block.Bounds[0], &block.Bounds[3], 3);
        for (const int32_t cell : block.HitCells) PaintGridHitCell(cell);
        pass.RecordStaleBlocks.insert(pass.RecordStaleBlocks.end(), block.StaleBlocks.begin(), block.StaleBlocks.end());
    }
    if (!any) return;
    mesh->PolygonsMarkedChanged = true;
    if (source && ranged)
        source->InvalidateResolvedBlocks(pass.RecordStaleBlocks.data(), pass.RecordStaleBlocks.size());
}

// The pass's polygon list from its list entries, in blocks on the pool:
// what the one walk lists when every entry it keeps already has a corner
// slot (the walk keeps an entry whose material qualifies, that is usable
// and whose slot is not -2). False, with nothing written, when some kept
// entry still needs a slot. answers: per material of pass.EntryMaterials.
// differs: set when the list is not the one in pass.PreviousPolygons
// (compared as it is written, instead of in a run of its own).
bool ListPolygonsInBlocks(TPass& pass, TKSN_Mesh* mesh, const std::vector<uint8_t>& answers, TThreadCruncher* pool,
                          bool& differs)
{
    const size_t count = pass.ListEntries.size();
    const size_t blocks = (count + kListBlock - 1) / kListBlock;
    auto kept = [&](const TListEntry& e) {
        if (!e.InRange || !e.Usable) return false;
        const auto at = std::lower_bound(pass.EntryMaterials.begin(), pass.EntryMaterials.end(), e.Material);
        return answers[size_t(at - pass.EntryMaterials.begin())] != 0;
    };
    std::vector<size_t> offsets(blocks + 1, 0);
    std::atomic<bool> needsSlot{false};
    ForBlocks(pool, count, kListBlock, [&](size_t first, size_t end) {
        size_t n = 0;
        for (size_t i = first; i < end; ++i) {
            const TListEntry& e = pass.ListEntries[i];
            if (!kept(e)) continue;
            const int slot = pass.CornerSlot[size_t(e.Polygon)];
            if (slot == -1) needsSlot.store(true, std::memory_order_relaxed);
            n += slot >= 0;
        }
        offsets[first / kListBlock + 1] = n;
    });
    if (needsSlot.load()) return false;
    for (size_t b = 0; b < blocks; ++b) offsets[b + 1] += offsets[b];
    pass.Polygons.resize(offsets[blocks]);
    const bool sameSize = pass.Polygons.size() == pass.PreviousPolygons.size();
    std::atomic<bool> anyExtend{false}, anyDiffers{!sameSize};
    ForBlocks(pool, count, kListBlock, [&](size_t first, size_t end) {
        TPassPolygon* const begin = pass.Polygons.data() + offsets[first / kListBlock];
        TPassPolygon* out = begin;
        bool extend = false;
        for (size_t i = first; i < end; ++i) {
            const TListEntry& e = pass.ListEntries[i];
            if (!kept(e)) continue;
            const int slot = pass.CornerSlot[size_t(e.Polygon)];
            if (slot < 0) continue;
            TPassPolygon& record = *out++;
            record.Polygon = e.Polygon;
            record.FirstCorner = slot;
            record.CornerCount = e.CornerCount;
            record.Extend = (mesh->PolygonFlags[e.Polygon] & kPolyPaintEdge) != 0;
            extend = extend || record.Extend;
        }
        if (extend) anyExtend.store(true, std::memory_order_relaxed);
        if (sameSize && !anyDiffers.load(std::memory_order_relaxed)) {
            const TPassPolygon* previous = pass.PreviousPolygons.data() + offsets[first / kListBlock];
            for (const TPassPolygon* p = begin; p != out; ++p, ++previous)
                if (!SamePolygon(*p, *previous)) {
                    anyDiffers.store(true, std::memory_order_relaxed);
                    break;
                }
        }
    });
    pass.AnyExtend = anyExtend.load();
    differs = anyDiffers.load();
    return true;
}

} // namespace

void TKSN_TouchupBrush::ApplyPaint_PaintPolygons(TKSN_Mesh* mesh, TKSN_Viewport* viewport, TQORMaterialMap* binding,
                                                 TQORMaterialMapSource* map, int index)
{
    if (!mesh || !binding || !map || !MapPixels || MapWidth <= 0 || MapHeight <= 0) return;
    TKSN_DepthBuffer* coverageBuffer = KSN_PaintCoverageBuffer();
    unsigned char* coverage = coverageBuffer ? coverageBuffer->GetDataUC() : nullptr;
    // Checked once for the whole pass, before any band starts.
    if (!coverage) QORThrowException("DepthBuffer == NULL and USE_DEPTH_BUFFER");
    if (int64_t(coverageBuffer->width) * coverageBuffer->height < int64_t(MapWidth) * MapHeight ||
        PaintSourceWidth * int64_t(PaintSourceHeight) < int64_t(MapWidth) * MapHeight)
        return;
    double clock = Seconds();
    AlphaMaskPixels = MapMaskPixels;

    std::unique_ptr<TPass> ownPass;
    if (!SharedPass) ownPass = std::make_unique<TPass>();
    TPass& pass = SharedPass ? *SharedPass : *ownPass;
    if (!SharedPass) pass.RunStroke = NextRunStroke();
    pass.Reset(TCornerInputs::Of(*this, mesh, viewport));
    pass.Brush = this;
    pass.Viewport = viewport;
    pass.Coverage = coverage;
    pass.Map = MapPixels;
    pass.Mask = MapMaskPixels;
    pass.Width = MapWidth, pass.Height = MapHeight, pass.Depth = MapDepth;
    PaintSourceMaskValid = MapMaskPixels != nullptr;

    TThreadCruncher* pool = index == -1 ? nullptr : (TouchupApplyOptions.Pool ? TouchupApplyOptions.Pool : ThreadCruncher);
    if (pool && pool->IsPoolThread()) pool = nullptr;

    // The polygons in the one-thread order: from the list's end. What each
    // entry needs from the mesh is read on the pool; the material answers,
    // the corner slots and the pass's list are made here in that order, and
    // the new corners on the pool again, each polygon's into its own slot.
    const size_t listCount = size_t(std::max(0, gAffectedPolygonCount));
    const bool entriesKept = SharedPass && pass.EntriesMesh == mesh && pass.EntriesList == gAffectedPolygons &&
                             pass.EntriesCount == int(listCount) && pass.ListEntries.size() == listCount;
    if (!entriesKept) pass.ListEntries.resize(listCount);
    if (SharedPass) pass.EntriesMesh = mesh, pass.EntriesList = gAffectedPolygons, pass.EntriesCount = int(listCount);
    const bool plainMesh = typeid(*mesh) == typeid(TKSN_Mesh);
    const size_t entryBlocks = (listCount + kListBlock - 1) / kListBlock;
    if (!entriesKept && pass.BlockMaterials.size() < entryBlocks) pass.BlockMaterials.resize(entryBlocks);
    ForBlocks(entriesKept ? nullptr : pool, entriesKept ? 0 : listCount, kListBlock, [&](size_t first, size_t end) {
        // The block's materials, each once, in ascending order.
        std::vector<int>& materials = pass.BlockMaterials[first / kListBlock];
        materials.clear();
        for (size_t i = first; i < end; ++i) {
            // The list follows the octree, so the polygons' records, flags
            // and slots are met in patches the hardware's prefetcher does
            // not foresee: they are fetched kEntryAhead entries on.
            if (i + kEntryAhead < end) {
                const int ahead = gAffectedPolygons[listCount - 1 - (i + kEntryAhead)];
                if (ahead >= 0 && ahead < mesh->polygonCount) {
                    __builtin_prefetch(&mesh->Polygons[ahead]);
                    __builtin_prefetch(&mesh->PolygonFlags[ahead]);
                    __builtin_prefetch(&pass.CornerSlot[size_t(ahead)]);
                }
            }
            TListEntry& e = pass.ListEntries[i];
            e = {};
            e.Polygon = gAffectedPolygons[listCount - 1 - i];
            if (e.Polygon < 0 || e.Polygon >= mesh->polygonCount) continue;
            e.InRange = true;
            e.Material = mesh->Polygons[e.Polygon].Material;
            e.CornerCount = plainMesh ? mesh->TQORPolyMesh::vGetPolyN(e.Polygon) : mesh->vGetPolyN(e.Polygon);
            e.Usable = !(mesh->PolygonFlags[e.Polygon] & (kPolyHidden | kPolyLocked | kPolyExcluded)) && e.CornerCount >= 3;
            // A polygon with a corner slot was asked when the slot was handed
            // out (the slots stay only while every kept record's corners
            // still match the mesh, see CornersStillMatch).
            const int slot = e.Usable ? pass.CornerSlot[size_t(e.Polygon)] : -1;
            if (e.Usable && slot != -1)
                e.CornersValid = slot >= 0;
            else if (e.Usable)
                e.CornersValid = plainMesh ? CornersUsable<true>(mesh, e.Polygon, e.CornerCount)
                                           : CornersUsable(mesh, e.Polygon, e.CornerCount);
            if (materials.empty() || materials.back() != e.Material) materials.push_back(e.Material);
        }
        std::sort(materials.begin(), materials.end());
        materials.erase(std::unique(materials.begin(), materials.end()), materials.end());
    });
    if (!entriesKept) {
        pass.EntryMaterials.clear();
        for (size_t b = 0; b < entryBlocks; ++b)
            pass.EntryMaterials.insert(pass.EntryMaterials.end(), pass.BlockMaterials[b].begin(), pass.BlockMaterials[b].end());
        std::sort(pass.EntryMaterials.begin(), pass.EntryMaterials.end());
        pass.EntryMaterials.erase(std::unique(pass.EntryMaterials.begin(), pass.EntryMaterials.end()),
                                  pass.EntryMaterials.end());
        pass.PolygonsGeneration = -1;
    }
    std::vector<uint8_t> answers(pass.EntryMaterials.size(), 0);
    for (size_t i = 0; i < answers.size(); ++i) {
        TQORMaterial* m = MaterialOf(mesh, pass.EntryMaterials[i]);
        answers[i] = m && m->IsMapInMaterial(binding) &&
                     (!Project || Project->IsMapBindingRelevantToPainting(binding, mesh, viewport));
    }
    const bool polygonsKept = entriesKept && pass.PolygonsGeneration == pass.CornerGeneration &&
                              answers == pass.PolygonsAnswers;
    size_t cornerEnd = pass.Corners.size();
    pass.CornerJobs.clear();
    if (!polygonsKept) {
        pass.PreviousPolygons.swap(pass.Polygons);
        pass.Polygons.clear();
        pass.AnyExtend = false;
    }
    // Where every polygon the list qualifies already has its corner slot
    // (corners kept from an earlier map or stroke), the list is made in
    // blocks on the pool; otherwise in one walk, which hands out new slots
    // in the list's order.
    bool listCompared = false, listDiffers = false;
    if (!polygonsKept && TouchupApplyOptions.ListsInBlocks)
        listCompared = ListPolygonsInBlocks(pass, mesh, answers, pool, listDiffers);
    if (!polygonsKept && !listCompared) {
        pass.Polygons.clear();
        pass.Polygons.reserve(pass.ListEntries.size());   // a list grown by doubling copies itself again and again
        pass.AnyExtend = false;
        int lastMaterial = -1;
        bool lastQualifies = false;
        for (const TListEntry& e : pass.ListEntries) {
            if (!e.InRange) continue;
            if (e.Material != lastMaterial) {
                TQORMaterial* m = MaterialOf(mesh, e.Material);
                lastQualifies = m && m->IsMapInMaterial(binding) &&
                                (!Project || Project->IsMapBindingRelevantToPainting(binding, mesh, viewport));
                lastMaterial = e.Material;
            }
            if (!lastQualifies || !e.Usable) continue;
            int& slot = pass.CornerSlot[size_t(e.Polygon)];
            if (slot == -1) {
                if (e.CornersValid) {
                    slot = int(cornerEnd);
                    cornerEnd += size_t(e.CornerCount);
                    pass.CornerJobs.push_back(e.Polygon);
                } else {
                    slot = -2;
                }
            }
            if (slot < 0) continue;
            TPassPolygon record;
            record.Polygon = e.Polygon;
            record.FirstCorner = slot;
            record.CornerCount = e.CornerCount;
            record.Extend = (mesh->PolygonFlags[e.Polygon] & kPolyPaintEdge) != 0;
            pass.AnyExtend = pass.AnyExtend || record.Extend;
            pass.Polygons.push_back(record);
        }
    }
    if (!polygonsKept && listCompared) {
        if (listDiffers) ++pass.PolygonsVersion;
    } else if (!polygonsKept) {
        std::atomic<bool> same{pass.Polygons.size() == pass.PreviousPolygons.size()};
        if (same.load())
            ForBlocks(pool, pass.Polygons.size(), kListBlock, [&](size_t first, size_t end) {
                for (size_t p = first; p < end && same.load(std::memory_order_relaxed); ++p)
                    if (!SamePolygon(pass.Polygons[p], pass.PreviousPolygons[p])) same.store(false, std::memory_order_relaxed);
            });
        if (!same.load()) ++pass.PolygonsVersion;
    }
    pass.PolygonsAnswers = answers;
    pass.PolygonsGeneration = pass.CornerGeneration;
    PaintPolygonListIterator = 0;
    pass.Corners.resize(cornerEnd);
    pass.CornerIndices.resize(cornerEnd);
    // The corner maker reads only the mesh, the brush and the viewport unless
    // it asks the project for tiling or vertex strengths, or for symmetric
    // positions: those keep to this thread.
    const bool tiledCorners = BrushImagePixels && (TilingOn || (Project && Project->UseCustomBrushMapping));
    const bool cornersOnPool = PerVertexSymmetry() && !tiledCorners && !(AdjustVertexStrengths && Project);
    if (!pass.CornerJobs.empty())
        pass.CornersPortable = pass.CornersPortable && cornersOnPool &&
                               !(Project && Project->GetCullingMethod() == KSN_CULLING_SMART);
    auto makeCorners = [&](auto plain) {
        constexpr bool Plain = decltype(plain)::value;
        const TCornerLookup<Plain> at{mesh};
        ForBlocks(cornersOnPool ? pool : nullptr, pass.CornerJobs.size(), kCornerBlock, [&](size_t first, size_t end) {
            for (size_t j = first; j < end; ++j) {
                const int polygon = pass.CornerJobs[j];
                const size_t slot = size_t(pass.CornerSlot[size_t(polygon)]);
                BuildCorners<Plain>(*this, mesh, viewport, polygon, MouseX, MouseY, &pass.Corners[slot]);
                const int n = at.N(polygon);
                for (int k = 0; k < n; ++k) pass.CornerIndices[slot + size_t(k)] = {at.V(polygon, k), at.VT(polygon, k), n};
            }
        });
    };
    if (plainMesh)
        makeCorners(std::true_type{});
    else
        makeCorners(std::false_type{});
    double step = Seconds();
    TouchupPassTimes.PolygonList += step - clock;
    // The shape (map positions, triangles, copy rectangles) follows from the
    // polygons and corners alone; which triangles may paint and the bands
    // follow from the overlay too.
    const bool shapeKept = pass.ShapeCurrent();
    bool copyRectsMade = false;
    if (!shapeKept) {
        pass.ClearGeometry();
        pass.MapPositions.resize(pass.Corners.size());
        auto makeShape = [&](TThreadCruncher* on) {
            ForBlocks(on, pass.Corners.size(), kPositionBlock, [&](size_t first, size_t end) {
                for (size_t c = first; c < end; ++c)
                    ScaleMapPosition(pass.Corners[c], MapWidth, MapHeight, pass.MapPositions[c].data());
            });
            MakeTriangles(pass, on);
        };
        // A small mesh's shape is one block a step, made on one thread; the
        // copy cells and the overlay's cells (a read of the whole overlay)
        // follow from the corners and the overlay alone: free slots make
        // them meanwhile, if they start in time (their time then counts
        // with the shape's).
        const bool smallShape = pass.Corners.size() <= kPositionBlock && pass.Polygons.size() <= kTriangleBlock &&
                                pass.Polygons.size() <= kCopyCellBlock;
        if (smallShape && pool && pool->GetSlotCount() > 1) {
            const bool cellsWanted = !pass.OverlayCells.Current(OverlayAlphaPixels, OverlayWidth, OverlayHeight);
            ForBlocks(pool, cellsWanted ? 3 : 2, 1, [&](size_t first, size_t end) {
                for (size_t job = first; job < end; ++job) {
                    if (job == 0)
                        makeShape(nullptr);
                    else if (job == 1)
                        MakeCopyRects(pass, nullptr);
                    else
                        pass.OverlayCells.Build(OverlayAlphaPixels, OverlayWidth, OverlayHeight);
                }
            });
            copyRectsMade = true;
        } else {
            makeShape(pool);
        }
    }
    if (pass.ChangedCapacity < pass.Polygons.size()) {
        pass.Changed.Marks = std::make_unique<bool[]>(pass.Polygons.size());   // all false
        pass.ChangedCapacity = pass.Polygons.size();
    } else if (!pass.Polygons.empty()) {
        std::fill_n(pass.Changed.Marks.get(), pass.Polygons.size(), false);
    }
    const bool geometryKept = shapeKept && pass.PaintCurrent();
    if (!geometryKept) {
        pass.ClearPaint();
        if (!pass.OverlayCells.Current(OverlayAlphaPixels, OverlayWidth, OverlayHeight))
            pass.OverlayCells.Build(OverlayAlphaPixels, OverlayWidth, OverlayHeight);
        pass.BandsByPaint = pass.CutsByPaint();
        pass.BandsByInsideRows = pass.CutsByInsideRows();
        CutBands(pass, pool);
    }
    TouchupPassTimes.Bands += Seconds() - step;
    step = Seconds();
    // Noise's seeds come from the shared generator in the one-thread order, before any band runs.
    if (GetBlendType() == KSN_BLEND_NOISE)
        for (size_t t = 0; t < pass.Triangles.size(); ++t) pass.NoiseSeeds.push_back(KSN_TouchupDrawNoiseSeed());
    if (!shapeKept) {
        if (!copyRectsMade) MakeCopyRects(pass, pool);
        pass.GeometryMade();
    }
    TouchupPassTimes.CopyCells += Seconds() - step;
    step = Seconds();
    // Where the coverage bytes decide nothing, a pass need not store them
    // again when they are known: a map after one whose pass ran on the same
    // geometry keeps them, and the first map of a stroke on the geometry of
    // the snapshot copies them; either scans only the triangles that may paint.
    using TCoverage = TPass::TCoverage;
    const bool skipping = TouchupApplyOptions.SkipBlankTriangles && !CoverageDecides(pass);
    pass.CoverageMode = TCoverage::Clear;
    if (skipping && geometryKept && pass.CoverageFinal && pass.CoverageFinalAt == coverage &&
        pass.CoverageFinalWidth == coverageBuffer->width && pass.CoverageFinalHeight == coverageBuffer->height)
        pass.CoverageMode = TCoverage::Keep;
    else if (skipping && SnapshotMatches(pass, pool))
        pass.CoverageMode = TCoverage::Restore;
    if (pass.CoverageMode != TCoverage::Clear && !pass.PaintingBandsMade) {
        MakePaintingBands(pass, pool);
        // The copies of a pass over the painting triangles alone (the
        // whole-map knob copies whole maps whatever the pass scans).
        if (!TouchupApplyOptions.WholeMaps && KernelsReadTheirTexelOnly(pass))
            CollectCopyRects(pass, pool, pass.PaintingCopyRects, [&](size_t p) { return pass.PolygonMayPaint[p] != 0; });
        else
            pass.PaintingCopyRects = pass.CopyRects;
    }
    if (pass.CoverageMode == TCoverage::Clear) FillAllBands(pass, pool);
    pass.Scanning = pass.CoverageMode == TCoverage::Clear ? &pass.Bands : &pass.PaintingBands;
    pass.SourceRects = pass.CoverageMode == TCoverage::Clear ? &pass.CopyRects : &pass.PaintingCopyRects;
    FuseCopies(pass, pass.CoverageMode == TCoverage::Clear ? pass.RowWork : pass.PaintRowWork);
    const size_t copyBlocks =
        pass.FusedCopies ? pass.ColdPieces.size()
                         : pass.SourceRects->size() + (pass.CoverageMode == TCoverage::Restore ? pass.Snapshot.Rects.size() : 0);
    TouchupPassTimes.Bands += Seconds() - step;
    for (const TKSN_PaintGridRect& r : *pass.SourceRects)
        TouchupPassTimes.CopiedTexels += int64_t(r.X1 - r.X0) * (r.Y1 - r.Y0);
    TouchupPassTimes.BandCount += int(pass.Scanning->size());
    for (const std::vector<int>& list : pass.Scanning->Triangles) TouchupPassTimes.ScannedTriangles += int64_t(list.size());
    double now = Seconds();
    TouchupPassTimes.Prepare += now - clock;
    clock = now;

    pass.RunLogsOn = TouchupApplyOptions.ReplayRunsAcrossMaps;
    pass.ReplayedTriangles.store(0, std::memory_order_relaxed);
    if (pass.RunLogsOn && pass.RunLogs.size() < pass.Scanning->size()) pass.RunLogs.resize(pass.Scanning->size());
    // Phase one the copies, phase two the bands, in one hand-out of the pool.
    TThreadCruncher::Phase phases[2];
    phases[0] = {copyBlocks, 1, CopyBlock, &pass};
    phases[1] = {pass.Scanning->size(), 1, ScanBand, &pass};
    if (pool) {
        TThreadCruncher_Releaser releaser;
        releaser.Lock(pool);
        pool->ProcessPhases(phases, 2);
    } else {
        CopyBlock(0, copyBlocks, &pass);
        ScanBand(0, pass.Scanning->size(), &pass);
    }
    TouchupPassTimes.ReplayedTriangles += pass.ReplayedTriangles.load(std::memory_order_relaxed);
    pass.CoverageFinal = !pass.Failure;
    pass.CoverageFinalAt = coverage;
    pass.CoverageFinalWidth = coverageBuffer->width, pass.CoverageFinalHeight = coverageBuffer->height;
    // A pass with storage of its own ends with it: nothing could restore from its snapshot.
    if (skipping && pass.CoverageMode == TCoverage::Clear && !pass.Failure && !ownPass) TakeSnapshot(pass, pool);
    now = Seconds();
    TouchupPassTimes.Scan += now - clock;
    clock = now;
    AlphaMaskPixels = nullptr;

    // Recording, in the one-thread order, once every band is done.
    RecordPaintedPolygons(pass, mesh, pool);
    // Polygons sharing texture space or texels with painted ones are drawn again too.
    if (PaintedPolygonsOverlapsInTextureSpace && AffectedUVBox[0] < AffectedUVBox[2] + 1e-7f) {
        for (int32_t polygon : binding->PolygonList) {
            if (polygon < 0 || polygon >= mesh->polygonCount) continue;
            if (mesh->PolygonFlags[polygon] & (kPolyHidden | kPolyLocked | kPolyExcluded)) continue;
            const int n = mesh->vGetPolyN(polygon);
            if (n <= 0) continue;
            float min[2] = {3.4e38f, 3.4e38f}, max[2] = {-3.4e38f, -3.4e38f};
            bool valid = true;
            for (int k = 0; k < n && valid; ++k) {
                const int vt = mesh->vGetPolyVT(polygon, k);
                valid = vt >= 0 && vt < mesh->tVertexCount;
                if (!valid) break;
                for (int c = 0; c < 2; ++c) {
                    min[c] = std::min(min[c], mesh->tVertices[2 * vt + c]);
                    max[c] = std::max(max[c], mesh->tVertices[2 * vt + c]);
                }
            }
            const float boxMin[2] = {AffectedUVBox[0], AffectedUVBox[1]}, boxMax[2] = {AffectedUVBox[2], AffectedUVBox[3]};
            if (!valid || max[0] < boxMin[0] || min[0] > boxMax[0] || max[1] < boxMin[1] || min[1] > boxMax[1]) continue;
            mesh->PolygonFlags[polygon] |= kPolyChanged;
            mesh->PolygonsMarkedChanged = true;
            if (!mesh->IsOctreeValid()) mesh->BuildOctree();
            if (mesh->polygonLeafIndex && polygon < mesh->visiblePolygonCount) {
                const int leaf = mesh->polygonLeafIndex[polygon];
                if (leaf >= 0 && leaf < int(mesh->leafList.size())) mesh->leafList[size_t(leaf)]->Flags |= kLeafChanged;
            }
        }
    }
    TouchupPassTimes.Record += Seconds() - clock;
    if (pass.Failure) {
        if (!pass.FailureShown) {
            try {
                std::rethrow_exception(pass.Failure);
            } catch (const std::exception& error) {
                OS.ErrorMessage("%s", error.what());
            } catch (...) {
                OS.ErrorMessage("%s", "Painting failed.");
            }
        }
    }
}

// ============================================================================
// [SECTION] Per mesh and per map
// ============================================================================

bool TKSN_TouchupBrush::ApplyPaint_Initialize(TKSN_Mesh* mesh, TKSN_Viewport*)
{
    PrepareAffectedList(mesh, false);
    PaintedPolygonsOverlapsInTextureSpace = false;
    AffectedUVBox[0] = AffectedUVBox[1] = 1.0f;
    AffectedUVBox[2] = AffectedUVBox[3] = 0.0f;
    PaintUndoNode = Project ? Project->GetCurrentPaintUndoNode() : nullptr;
    if (!PaintUndoNode && Project) {
        Project->BeforePaint(GetName());
        PaintUndoNode = Project->GetCurrentPaintUndoNode();
    }
    int w = 0, h = 0;
    if (mesh && mesh->MaterialMaps)
        for (TQORMaterialMap* binding : *mesh->MaterialMaps) {
            TQORMaterialMapSource* source = binding ? binding->GetMapSource() : nullptr;
            if (!source || !binding->RelevantToPainting) continue;
            w = std::max(w, source->GetWidth());
            h = std::max(h, source->GetHeight());
        }
    SizePassBuffers(w, h);
    return true;
}

void TKSN_TouchupBrush::ApplyPaint_PrepareMap(TKSN_Mesh* mesh, TKSN_Viewport* viewport, TQORMaterialMap*,
                                              TQORMaterialMapSource* map)
{
    const int w = map->GetWidth(), h = map->GetHeight();
    InitPaintScanlineMutexes(h);
    PaintGridInitialize(w, h);
    // The high-resolution pass stamps the brush shape at full size.
    TQORImageMap* overlay = Project ? (HighResStampPass ? &Project->HardBrushStamp : &Project->PaintOverlay) : nullptr;
    OverlayAlphaPixels = overlay ? overlay->GetPixels() : nullptr;
    OverlayWidth = OverlayAlphaPixels ? overlay->GetWidth() : 0;
    OverlayHeight = OverlayAlphaPixels ? overlay->GetHeight() : 0;
    TQORImageMap* image = HighResStampPass ? (Project ? Project->GetCurrentColorizeTextureBrushImage() : nullptr)
                                           : GetBrushImage();
    unsigned char* imagePixels = image ? image->GetPixels() : nullptr;
    const bool usable = imagePixels && image->GetBytesPerPixel() == 4 && image->GetWidth() > 0 && image->GetHeight() > 0;
    BrushImagePixels = usable ? imagePixels : nullptr;
    BrushImageWidth = usable ? image->GetWidth() : 0;
    BrushImageHeight = usable ? image->GetHeight() : 0;
    BrushImageDepth = usable ? 4 : 0;
    MapPixels = map->GetPixels();
    MapWidth = w, MapHeight = h, MapDepth = map->GetBytesPerPixel();
    MapMaskPixels = map->IsAlphaMaskValid() ? map->GetAlphaMaskPixels() : nullptr;
    TQORImageMap* overdraw = PaintMapSource ? &PaintMapSource->GetOverdrawMap() : nullptr;
    MapSourceCopyPixels = overdraw && overdraw->GetWidth() == w && overdraw->GetHeight() == h ? overdraw->GetPixels()
                                                                                               : nullptr;
    GetBrushColor4(BrushColor);
    TilingOn = UseBrushTiling();
    AdjustVertexStrengths = Project && Project->ShouldWeAdjustTriangleVertexStrengthsForPainting(this, mesh, viewport);
    // The copies and the coverage clear follow in the pass, over its region.
}

void TKSN_TouchupBrush::ApplyPaint(TKSN_Mesh* mesh, TKSN_Viewport* viewport)
{
    if (!mesh) return;
    TouchupPassTimes = {};
    double clock = Seconds();
    TKSN_glDisplayList::InvalidateAll();
    ApplyPaint_Initialize(mesh, viewport);
    FlagPolygonsThatAreInAffectedUVRangeViaOctree(mesh, viewport);
    for (int c = 0; c < 3; ++c) PaintedBounds[c] = 3.4e38f, PaintedBounds[3 + c] = -3.4e38f;
    TouchupPassTimes.Flagging = Seconds() - clock;
    TouchupPassTimes.Prepare += TouchupPassTimes.Flagging;

    // The maps of this mesh share one pass's storage and corner records. The
    // storage is kept for the next stroke (see KeptPass); the corners, and
    // the geometry made from them, stay only while they still match the mesh
    // and view. A nested stroke has storage of its own.
    std::unique_ptr<TPass> sharedPass;
    if (!SharedPass) {
        std::scoped_lock lock(KeptPassMutex);
        sharedPass = std::move(KeptPass);
    }
    if (!sharedPass) sharedPass = std::make_unique<TPass>();
    sharedPass->RunStroke = NextRunStroke();
    {
        TThreadCruncher* pool = TouchupApplyOptions.Pool ? TouchupApplyOptions.Pool : ThreadCruncher;
        if (pool && pool->IsPoolThread()) pool = nullptr;
        const double start = Seconds();
        sharedPass->Forget(CornersStillMatch(*sharedPass, mesh, viewport, pool));
        TouchupPassTimes.PolygonList += Seconds() - start;
        TouchupPassTimes.Prepare += Seconds() - start;
    }
    struct TKeepPass {
        std::unique_ptr<TPass>& Pass;
        bool Nested;
        ~TKeepPass()
        {
            if (Nested) return;
            std::scoped_lock lock(KeptPassMutex);
            KeptPass = std::move(Pass);
        }
    } keepPass{sharedPass, SharedPass != nullptr};
    struct TSharedPassScope {
        explicit TSharedPassScope(TPass* pass) : Outer(SharedPass) { SharedPass = pass; }
        ~TSharedPassScope() { SharedPass = Outer; }
        TPass* Outer;
    } sharedPassScope(sharedPass.get());

    TKSN_LayerDefinition* layer = CurrentMapLayer();
    for (int i = 0; mesh->MaterialMaps && i < mesh->MaterialMaps->Count(); ++i) {
        TQORMaterialMap* binding = (*mesh->MaterialMaps)[i];
        if (!binding) continue;
        TQORMaterialMapSource* source = binding->GetMapSource();
        if (!source) {
            OS.DebugMessage("Map bindings are out of syncin ApplyPaint() (debug message only)");
            continue;
        }
        if (!source->GetPixels()) continue;
        TQORMaterialMapSource* target = source->GetMapLayer(layer, true);
        if (!target || !target->GetPixels() || !binding->RelevantToPainting) continue;
        PaintMapSource = source;
        if (binding->NoPolygonInStroke) continue;
        // A map resized since the stroke began is painted at its present size.
        if (target->GetWidth() > PaintSourceWidth || target->GetHeight() > PaintSourceHeight)
            SizePassBuffers(std::max(target->GetWidth(), PaintSourceWidth),
                            std::max(target->GetHeight(), PaintSourceHeight));
        ApplyPaint_PrepareMap(mesh, viewport, binding, target);
        if (HighResStampPass && (!BrushImagePixels || BrushExtentX == 0.0f || BrushExtentY == 0.0f)) {
            OS.DebugMessage("High-resolution pass skipped: no colourised brush image or no brush extent");
            continue;
        }
        // A later map of the same size (as far as the bindings tell before
        // their turn) may take this map's runs.
        sharedPass->RunsWanted = false;
        for (int j = i + 1; j < mesh->MaterialMaps->Count() && !sharedPass->RunsWanted; ++j) {
            TQORMaterialMap* later = (*mesh->MaterialMaps)[j];
            TQORMaterialMapSource* laterSource = later ? later->GetMapSource() : nullptr;
            sharedPass->RunsWanted = laterSource && later->RelevantToPainting && !later->NoPolygonInStroke &&
                                     laterSource->GetWidth() == target->GetWidth() &&
                                     laterSource->GetHeight() == target->GetHeight();
        }
        ApplyPaint_PaintPolygons(mesh, viewport, binding, target, 0);
        clock = Seconds();
        if (AffectedUVBox[0] < AffectedUVBox[2] + 1e-7f) {
            AffectedUVBox[0] -= 4.0f / float(target->GetWidth());
            AffectedUVBox[1] -= 4.0f / float(target->GetHeight());
            AffectedUVBox[2] += 4.0f / float(target->GetWidth());
            AffectedUVBox[3] += 4.0f / float(target->GetHeight());
            ApplyPaint_SetupUndoAfterPaint(mesh, viewport, binding, target);
        }
        TouchupPassTimes.Undo += Seconds() - clock;
    }
    RememberCornerSource(*sharedPass, mesh, viewport);
    if (PaintedBounds[0] <= PaintedBounds[3]) mesh->InvalidateCubeInOSpace(PaintedBounds, PaintedBounds + 3);
    OS.EndDrawing();
    if (Project && Project->GetSpecialDisplayMode() == 3) mesh->ValidateAllInOSpace(true);
    // The source copies stay for the next stroke while the maps keep their
    // size: every pass copies its own region before reading it, and fresh
    // pages for each stroke cost more than the copies themselves.
}

void KSN_TouchupReleaseStrokeStorage()
{
    std::unique_ptr<TPass> pass;
    {
        std::scoped_lock lock(KeptPassMutex);
        pass = std::move(KeptPass);
    }
    FreeSourceCopies();
}

// ============================================================================
// [SECTION] Maps affected by a stroke
// ============================================================================

void GetAllMapsAffectedByBrushStroke()
{
    MapsAffectedByBrushStroke.Clear();
    if (!Project) return;
    Project->UpdateAllMapBindingRelevantFlags(Project->GetCurrentViewport());
    std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
    if (!objects) return;
    for (TKSN_Object* object : *objects) {
        TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
        if (!mesh || !mesh->MaterialMaps) continue;
        for (TQORMaterialMap* binding : *mesh->MaterialMaps)
            if (binding && binding->RelevantToPainting && binding->GetMapSource())
                MapsAffectedByBrushStroke.Add(binding->GetMapSourceID());
    }
}

void ResetTimerForAllMapsAffectedByBrushStroke()
{
    for (int i = 0; i < MapsAffectedByBrushStroke.Count(); ++i) {
        const unsigned int id = MapsAffectedByBrushStroke[i];
        // A pixel fetch restarts the map's last-use timer.
        if (auto* source = id ? dynamic_cast<TQORMaterialMapSource*>(__GetThingyFromID(id)) : nullptr)
            source->GetPixels();
    }
}
