// Displacement-map baking: the per-vertex distances, the grouping of the
// level's polygons by target map and the triangle rasteriser with its fringe.
#include "KSN_DisplacementBake.h"

#include "KSN_Mesh.h"
#include "KSN_MapLayer.h"
#include "KSN_MeshRoot.h"
#include "KSN_SubDMesh.h"
#include "KSN_Tool.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"
#include "OS.h"
#include "QORMemory.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// [SECTION] Rasteriser

namespace {

// Projects the point onto the segment, clamps the position to the two ends and measures from
// there, so a point beyond an end is measured to that end. With a at (0, 0), b at (4, 0) and the
// point at (6, 1), t is 24 / 16 = 1.5, clamped to 1, and the result is 2 * 2 + 1 * 1 = 5.
float SegmentDistanceSquared(double px, double py, const double a[2], const double b[2])
{
    const double ex = b[0] - a[0], ey = b[1] - a[1];
    const double len2 = ex * ex + ey * ey;
    // A segment of almost no length must not be divided by. Whichever end the clamp then picks
    // gives the same distance, since the two ends practically coincide.
    double t = len2 > 1e-30 ? ((px - a[0]) * ex + (py - a[1]) * ey) / len2 : ((px - a[0]) * ex + (py - a[1]) * ey) * 1e20;
    t = std::clamp(t, 0.0, 1.0);
    const double dx = px - (a[0] + t * ex), dy = py - (a[1] + t * ey);
    return float(dx * dx + dy * dy);
}

// Added to the priority of covered pixels. It has to stay above 255, the highest fringe priority,
// or a fringe could replace a covered pixel.
constexpr float InteriorRank = 1024.0f;

// The fraction is cut off, not rounded: 0.5 gives 127.5 and is stored as 127, the byte of a vertex
// without displacement. The clamp comes before the conversion because a value outside 0..255 would
// not survive the cast to a byte.
unsigned char ToByte(float value)
{
    const float v = std::clamp(255.0f * value, 0.0f, 255.0f);
    return (unsigned char)(int(v));
}

} // namespace

// Walks the clipped bounding box of the triangle, weighs the corners at each pixel and lets the
// depth buffer decide who may write. The buffer carries the decisions from one triangle to the
// next, so the caller zeroes it once per image, not per triangle. It is addressed with rowLength
// like the pixels and needs rowLength * height floats.
void KSN_RasterizeDisplacementMapTriangle(const float points[3][3], const float colors[3][4], int width,
                                          int rowLength, int height, unsigned char* pixels, int bytesPerPixel,
                                          float* depth, bool fringe)
{
    if (!depth) QORThrowException("DepthBuffer == NULL and USE_DEPTH_BUFFER");
    if (!pixels || width <= 0 || height <= 0) return;

    // Shifted so that pixel (x, y) is sampled at its integer coordinates.
    double p[3][2];
    for (int c = 0; c < 3; ++c) {
        p[c][0] = double(points[c][0]) - 0.5;
        p[c][1] = double(points[c][1]) - 0.5;
    }
    // The box grows by the same two pixels that the squared distance limit of 4 below allows; the
    // two must change together.
    const int grow = fringe ? 2 : 0;
    // With shifted corners between x 3.5 and 7.2 the box runs from 3 to 8, and from 1 to 10 with
    // the fringe.
    int x0 = int(std::min({p[0][0], p[1][0], p[2][0]})) - grow;
    int x1 = int(std::max({p[0][0], p[1][0], p[2][0]})) + 1 + grow;
    int y0 = int(std::min({p[0][1], p[1][1], p[2][1]})) - grow;
    int y1 = int(std::max({p[0][1], p[1][1], p[2][1]})) + 1 + grow;
    if (x1 < 0 || x0 > width - 1 || y1 < 0 || y0 > height - 1) return;
    // What lies outside the image is dropped, not wrapped round, so texture coordinates outside
    // 0..1 do not tile.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width - 1);
    y1 = std::min(y1, height - 1);

    // Twice the signed area. The sub-areas below carry the same sign, so it cancels in the
    // division and both windings give the same weights.
    double area = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[2][0] - p[0][0]) * (p[1][1] - p[0][1]);
    const double invArea = std::fabs(area) > 1e-30 ? 1.0 / area : area;

    bool flat = true;
    for (int k = 0; k < 4 && flat; ++k)
        flat = std::fabs(colors[0][k] - colors[1][k]) < 1e-30f && std::fabs(colors[0][k] - colors[2][k]) < 1e-30f;
    // The bake gives every corner a z of 1. Taking it directly avoids the rounding of the weighted
    // sum, so all covered pixels get the same priority and the later triangle wins.
    const bool flatZ = std::fabs(points[0][2] - points[1][2]) < 1e-30f && std::fabs(points[0][2] - points[2][2]) < 1e-30f;

    for (int y = y0; y <= y1; ++y) {
        // A triangle is convex, so a row that has entered and left it cannot meet it again and the
        // scan can stop. With the fringe it stops only once the pixel is also more than two pixels
        // away.
        bool hadInside = false;
        for (int x = x0; x <= x1; ++x) {
            // Barycentric weights of corners 0 and 1 (signed sub-areas over the area).
            const double b0 =
                ((p[1][0] - x) * (p[2][1] - y) - (p[2][0] - x) * (p[1][1] - y)) * invArea;
            const double b1 =
                ((p[2][0] - x) * (p[0][1] - y) - (p[0][0] - x) * (p[2][1] - y)) * invArea;
            const double b2 = 1.0 - b0 - b1;
            // The small tolerance counts a pixel on a shared edge as inside for both neighbours,
            // so rounding leaves no gap between them.
            const bool inside = b0 >= -0.0001 && b0 <= 1.0001 && b1 >= -0.0001 && b1 <= 1.0001 && b2 >= -0.0001 &&
                                b2 <= 1.0001;
            float priority;
            if (inside) {
                hadInside = true;
                const float w0 = std::clamp(float(b0), 0.0f, 1.0f), w1 = std::clamp(float(b1), 0.0f, 1.0f);
                const float w2 = 1.0f - w0 - w1;
                const float z = flatZ ? points[0][2] : w0 * points[0][2] + w1 * points[1][2] + w2 * points[2][2];
                // Interior pixels rank above every fringe priority (at most
                // 255): a neighbour's gutter must not overwrite a pixel with
                // values extrapolated past its own triangle.
                priority = InteriorRank + std::clamp(z, 0.0f, 1.0f);
                float* d = depth + size_t(y) * rowLength + x;
                if (*d > priority + (z <= 1.0f ? 1e-8f : 0.0f)) continue;
                *d = priority;
            } else {
                if (!fringe) {
                    if (hadInside) break;
                    continue;
                }
                const float dist2 = std::min({SegmentDistanceSquared(x, y, p[0], p[1]),
                                              SegmentDistanceSquared(x, y, p[1], p[2]),
                                              SegmentDistanceSquared(x, y, p[2], p[0])});
                if (dist2 > 4.0f) {
                    if (hadInside) break;
                    continue;
                }
                // Falls with distance: 1 pixel away gives 255 / 2, cut to 127, and 2 pixels away
                // gives 255 / 5 = 51. It is therefore above 0 for every pixel that gets here,
                // which the bake relies on to tell written pixels from untouched ones. On a tie
                // the later triangle writes.
                priority = float(int(255.0f / (dist2 + 1.0f)));
                float* d = depth + size_t(y) * rowLength + x;
                if (*d > priority) continue;
                *d = priority;
            }
            // Outside the triangle the weights leave 0..1. Weights of 1.2, -0.3 and 0.1 become 1,
            // 0 and 0, which gives the pixel the colour of corner 0.
            const float w0 = std::clamp(float(b0), 0.0f, 1.0f), w1 = std::clamp(float(b1), 0.0f, 1.0f);
            const float w2 = 1.0f - w0 - w1;
            unsigned char* out = pixels + (size_t(y) * rowLength + x) * bytesPerPixel;
            // At most three bytes are written: a fourth byte of the pixel keeps its value, and a
            // one-byte image takes the first component alone.
            for (int k = 0; k < 3 && k < bytesPerPixel; ++k)
                out[k] = ToByte(flat ? colors[0][k] : w0 * colors[0][k] + w1 * colors[1][k] + w2 * colors[2][k]);
        }
    }
}

// [SECTION] Bake

float KSN_ComputeScaledDisplacements(TKSN_MeshRoot* level, float* out)
{
    // Works in two passes over out: the first stores the signed distances and finds the largest,
    // the second scales them in place. The scale is not known before every vertex has been
    // measured.
    const int n = level->GetVCount();
    const float* B = level->baseVertices;
    const float* R = level->resolvedVertices;
    const float* N = level->vertexNormals;
    float m = 0.0f;
    for (int i = 0; i < n; ++i) {
        float d = 0.0f;
        // If one of the three arrays is missing, each distance stays 0, so every vertex gets 0.5
        // and the answer is 0.
        if (B && R && N) {
            const float dx = R[3 * i] - B[3 * i], dy = R[3 * i + 1] - B[3 * i + 1], dz = R[3 * i + 2] - B[3 * i + 2];
            // A stray or non-finite position fails this comparison and counts as undisplaced.
            // Otherwise that single vertex would set m and flatten the detail of all others.
            if (dx * dx + dy * dy + dz * dz < 1e29f) {
                const float* nn = N + 3 * i;
                const float len = std::sqrt(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]);
                const float inv = len > 1e-30f ? 1.0f / len : 1.0f;
                // Only the part along the normal is kept: outward is positive, inward negative,
                // and sideways movement is lost.
                d = (dx * nn[0] + dy * nn[1] + dz * nn[2]) * inv;
            }
        }
        out[i] = d;
        m = std::max(m, std::fabs(d));
    }
    // With distances of -2, 0 and 1, m is 2 and k is 0.25, which gives 0, 0.5 and 0.75. When
    // nothing is displaced the division is avoided and everything becomes 0.5.
    const float k = m > 1e-30f ? 0.5f / m : 0.5f;
    for (int i = 0; i < n; ++i) out[i] = std::clamp(0.5f + k * out[i], 0.0f, 1.0f);
    return m;
}

namespace {

// Follows the material to its channel, the map bound there and that map's source, and answers null
// as soon as a link is missing. The channel is filled in only together with a source.
TQORMaterialMapSource* DisplacementTarget(TKSN_Mesh* mesh, int materialIndex, TQORMaterialChannel** channel,
                                          std::vector<TKSN_MapLayer*>* refused)
{
    *channel = nullptr;
    if (materialIndex < 0 || materialIndex >= mesh->GetMaterialCount()) return nullptr;
    TQORMaterial* material = mesh->GetMaterial(materialIndex);
    if (!material) return nullptr;
    TQORMaterialChannel* ch = material->GetChannelFromName("Displacement");
    if (!ch || ch->GetMapID() == 0) return nullptr;
    auto* binding = dynamic_cast<TQORMaterialMap*>(__GetThingyFromID(ch->GetMapID()));
    TQORMaterialMapSource* source = binding ? binding->GetMapSource() : nullptr;
    if (!source || !source->GetPixels() || source->GetWidth() <= 0 || source->GetHeight() <= 0) return nullptr;
    // A locked or hidden map layer takes no edits, as the brushes refuse it.
    if (TKSN_MapLayer* layer = source->GetCurrentMapLayer(); KSN_MapLayerEditRefusal(layer)) {
        // Several materials can lead to the same layer; it is listed once so that the caller warns
        // once.
        if (refused && std::find(refused->begin(), refused->end(), layer) == refused->end()) refused->push_back(layer);
        return nullptr;
    }
    *channel = ch;
    return source;
}

// The level's polygons grouped by the map they reach, in order of first use,
// so that interleaved materials sharing a map all reach it.
struct TBakeTarget {
    TQORMaterialMapSource* Source;
    // Materials that share the map each bring a channel of their own, and all of them need the new
    // strength.
    std::vector<TQORMaterialChannel*> Channels;
    std::vector<int> Polygons;
};

// If materials 0 and 1 share a map and the polygons use 0, 1, 0, the answer is one target with
// polygons 0, 1 and 2 and both channels.
std::vector<TBakeTarget> GroupPolygonsByTarget(TKSN_MeshRoot* level, TKSN_Mesh* mesh,
                                              std::vector<TKSN_MapLayer*>* refused = nullptr)
{
    std::vector<TBakeTarget> targets;
    const int materialCount = mesh->GetMaterialCount();
    // One entry per material: -2 not looked up yet, -1 no map to bake into, otherwise the index of
    // its target. An index is kept because the targets move in memory as the vector grows.
    std::vector<int> targetOfMaterial(size_t(std::max(materialCount, 0)), -2);
    for (int q = 0, polygons = level->GetPCount(); q < polygons; ++q) {
        const int mi = level->vGetPolyM(q);
        if (mi < 0 || mi >= materialCount) continue;
        int& slot = targetOfMaterial[size_t(mi)];
        if (slot == -2) {
            TQORMaterialChannel* channel = nullptr;
            TQORMaterialMapSource* source = DisplacementTarget(mesh, mi, &channel, refused);
            slot = -1;
            if (source) {
                auto it = std::find_if(targets.begin(), targets.end(),
                                       [source](const TBakeTarget& x) { return x.Source == source; });
                if (it == targets.end()) {
                    targets.push_back({source, {}, {}});
                    it = targets.end() - 1;
                }
                it->Channels.push_back(channel);
                slot = int(it - targets.begin());
            }
        }
        if (slot >= 0) targets[size_t(slot)].Polygons.push_back(q);
    }
    return targets;
}

} // namespace

TQORMaterialMapSource* KSN_DisplacementBakeImage(TQORMaterialMapSource* map)
{
    if (!map) return nullptr;
    TQORMaterialMapSource* image = map->GetCurrentLayerMap(true);
    return image ? image : map;
}

std::vector<TQORMaterialMapSource*> KSN_DisplacementBakeTargets(TKSN_MeshRoot* level, TKSN_Mesh* mesh)
{
    std::vector<TQORMaterialMapSource*> sources;
    if (!level || !mesh) return sources;
    // The same grouping as the bake, so both agree on the maps. No list of refused layers is
    // passed, so asking raises no warning.
    for (const TBakeTarget& target : GroupPolygonsByTarget(level, mesh)) sources.push_back(target.Source);
    return sources;
}

int BakeDisplacementMapsForMesh(TKSN_MeshRoot* level, TKSN_Mesh* mesh)
{
    if (!level || !mesh) return 0;
    for (int i = 0, materialCount = mesh->GetMaterialCount(); i < materialCount; ++i) {
        TQORMaterial* material = mesh->GetMaterial(i);
        if (!material) break;
        material->CacheChannels();
    }
    if (!level->IsOctreeValid()) level->BuildOctree();

    const int n = level->GetVCount();
    std::vector<float> t(size_t(std::max(n, 0)));
    const float m = KSN_ComputeScaledDisplacements(level, t.data());
    const float diameter = mesh->boundsDiagonal;
    // Undoes the scaling of the distances. With m = 2 and a diameter of 100 the strength is 0.04,
    // and a t of 0.75 gives back 0.25 * 0.04 * 100 = 1, the distance it came from.
    const float strength = diameter > 1e-30f ? 2.0f * m / diameter : 0.0f;
    std::vector<TKSN_MapLayer*> refused;
    std::vector<TBakeTarget> targets = GroupPolygonsByTarget(level, mesh, &refused);
    for (TKSN_MapLayer* layer : refused) OS.WarningMessageNoRepeat(KSN_MapLayerEditRefusal(layer), layer->GetName());

    const auto& hooks = KSN_GetToolProjectHooks();
    int written = 0;
    for (TBakeTarget& target : targets) {
        TQORMaterialMapSource* image = KSN_DisplacementBakeImage(target.Source);
        unsigned char* pixels = image->GetPixels();
        const int width = image->GetWidth(), height = image->GetHeight();
        const int bpp = image->GetBytesPerPixel();
        // A skipped map also keeps its strengths, raises no notification and is not counted.
        if (!pixels || bpp < 1) continue;
        // One buffer for all polygons of the map, starting at 0, below every priority the
        // rasteriser writes. A fresh one per polygon would let a fringe run over its neighbours.
        std::vector<float> depth(size_t(width) * size_t(height), 0.0f);
        for (int q : target.Polygons) {
            const int corners = level->vGetPolyN(q);
            // A quad is split along the diagonal from corner 0 to corner 2; a triangle uses the
            // first row only.
            const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
            for (int k = 0; k < (corners == 3 ? 1 : 2); ++k) {
                float points[3][3], colors[3][4];
                bool ok = true;
                for (int c = 0; c < 3; ++c) {
                    const int corner = tris[k][c];
                    const int v = level->vGetPolyV(q, corner), vt = level->vGetPolyVT(q, corner);
                    // An invalid index drops this triangle only; the other half of the quad and
                    // the remaining polygons are still drawn.
                    if (v < 0 || v >= n || vt < 0 || vt >= level->GetTVCount()) {
                        ok = false;
                        break;
                    }
                    points[c][0] = level->tVertices[2 * vt] * float(width);
                    points[c][1] = level->tVertices[2 * vt + 1] * float(height);
                    points[c][2] = 1.0f;
                    colors[c][0] = colors[c][1] = colors[c][2] = t[size_t(v)];
                    colors[c][3] = 1.0f;
                }
                if (ok)
                    KSN_RasterizeDisplacementMapTriangle(points, colors, width, width, height, pixels, bpp,
                                                         depth.data(), true);
            }
        }
        // A layer's pixels show where its mask lets them: every pixel the bake
        // wrote does.
        if (image != target.Source) {
            // The mask is touched only when its size matches the image, because the depth buffer
            // is indexed with the same i. A depth above 0 marks the written pixels, fringe
            // included.
            TQORImageMap& mask = image->GetAlphaMask();
            if (unsigned char* covered = mask.GetWidth() == width && mask.GetHeight() == height ? mask.GetPixels()
                                                                                                : nullptr)
                for (size_t i = 0; i < depth.size(); ++i)
                    if (depth[i] > 0.0f) covered[i] = 255;
            target.Source->InvalidateResolvedMap();
        }
        for (TQORMaterialChannel* channel : target.Channels) channel->Strength = strength;
        // Told about the map itself, not the layer image, and only after the pixels, mask and
        // strengths are in place.
        if (hooks.OnWholeMapChanged) hooks.OnWholeMapChanged(target.Source);
        ++written;
    }
    return written;
}

int BakeDisplacementMaps()
{
    const auto& hooks = KSN_GetToolProjectHooks();
    if (!hooks.GetMeshes) return 0;
    std::vector<TKSN_Mesh*> meshes;
    hooks.GetMeshes(meshes);
    int written = 0;
    // Empty entries and meshes without a subdivision level are passed over.
    for (TKSN_Mesh* mesh : meshes)
        if (TKSN_SubDMesh* level = mesh ? mesh->GetSubD_MaxLevel() : nullptr)
            written += BakeDisplacementMapsForMesh(level, mesh);
    return written;
}
