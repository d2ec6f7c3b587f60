// The software node views: current map channel and map layer, picture meshes,
// the wireframe and vertex overlays, and the depth-tested line. They run on
// the render thread or the node threads, each with its own record, and write
// only the rows of the calling thread's band.
#include <algorithm>
#include <cmath>

#include "KSN_Application.h"
#include "KSN_MapLayer.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_RasterizeTriangle.h"
#include "KSN_Renderer4.h"
#include "KSN_Renderer4_Internal.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"

namespace {

// Object space -> pixel x, y and depth (0 far, larger nearer).
struct TScreenMap {
    // Sixteen floats read column by column: M[12], M[13] and M[14] are the translation. The fourth
    // row is never used and nothing is divided by w, so the result is right only for a matrix
    // without perspective.
    const float* M;
    float W, H;
    void Project(const float* p, float* out, float lift = 0.0f) const
    {
        const float x = M[0] * p[0] + M[4] * p[1] + M[8] * p[2] + M[12];
        const float y = M[1] * p[0] + M[5] * p[1] + M[9] * p[2] + M[13];
        const float z = M[2] * p[0] + M[6] * p[1] + M[10] * p[2] + M[14];
        // Clip range -1..1 becomes 0..W and 0..H, so on an 800 pixel wide target x = 0 lands at
        // 400.
        out[0] = (x + 1.0f) * 0.5f * W;
        out[1] = (y + 1.0f) * 0.5f * H;
        // Depth is flipped: z = -1 gives 1 (nearest) and z = 1 gives 0. A positive lift therefore
        // pulls a point towards the viewer, which lets overlays win against the surface they lie
        // on.
        out[2] = (1.0f - z) * 0.5f + lift;
    }
};

// Brightness of a corner from its normal and the view vector. The absolute value lights a normal
// pointing away as much as one pointing at the viewer, so double-sided back faces are not black. A
// missing normal gives full light, and the cap covers vectors longer than one.
float Shade(const float* n, const float* e, bool lighting)
{
    if (!lighting || !n) return 1.0f;
    const float d = std::fabs(n[0] * e[0] + n[1] * e[1] + n[2] * e[2]);
    return d > 1.0f ? 1.0f : d;
}

bool FacesViewer(const TKSN_RasterizeTriangle& r)
{
    const float* a = r.Vertex[0];
    const float* b = r.Vertex[1];
    const float* c = r.Vertex[2];
    // Twice the signed area on screen. Corners (0,0), (10,0), (0,10) give 100 and pass; with the
    // last two swapped they give -100 and fail. Zero-area triangles and NaN coordinates fail as
    // well.
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]) >= 1e-30f;
}

// The flag is a plain bool in the setup, so it is read through an atomic_ref. The two filling
// views poll it once per polygon and return at once, leaving the pixels already written in place.
bool Cancelled(const TKSN_RenderSetup& s) { return std::atomic_ref<const bool>(s.CancelRequested).load(); }

} // namespace

// Points a caller's own record at the current target. It must run on the thread that will
// rasterize, because the clip rows come from the calling thread's band.
void TKSN_Renderer4::PrepareSoftwareRecord(TKSN_RasterizeTriangle& r) const
{
    TKSN_RenderSetup& s = *Setup;
    // Comes first so that nothing it sets can overwrite the assignments below.
    r.InitAll();
    static const float white[4] = {1, 1, 1, 1};
    r.AssignColors4(white, white, white);
    // Row length equals width: rows of the target follow each other without padding.
    r.Width = r.RowLength = Target.Width;
    r.Height = Target.Height;
    r.DestPixels = r.SourcePixels = Target.Pixels;
    r.BytesPerPixel = Target.BytesPerPixel;
    r.DepthBuffer = Target.Depth;
    if (s.RenderShadingPlanes) {
        r.UnlitPixels = Target.Unlit;
        r.ShadePixels = Target.Shade;
    }
    KSN_Renderer4_GetThreadBand(r.ClipRowFirst, r.ClipRowEnd);
}

// [SECTION] Current map channel and map layer

void TKSN_Renderer4::DrawOctreeNode_CurrentMap_Software(TQOROctreeNode<int>* node, bool currentLayerOnly)
{
    TKSN_MeshRoot* m = node->Owner;
    if (!m) return;
    TKSN_RenderSetup& s = *Setup;
    TKSN_MapLayer* layer = CurrentMapLayer;
    const TKSN_RendererProjectHooks& hooks = KSN_GetRendererProjectHooks();
    const bool symmetric = hooks.DoUseSymmetry && hooks.DoUseSymmetry(m);
    const bool hasSelection = m->GetSelectedVertexCount() >= 1;
    const int selectionMode = KSN_RendererSelectionMode();
    // At most one of these is true. With no selection, or in another selection mode, both are
    // false and nothing is dimmed.
    const bool byPolygon = hasSelection && selectionMode == 1, byVertex = hasSelection && selectionMode == 0;
    const bool doubleSided = m->DoRenderDoubleSided();
    const bool hasUVs = m->tVertexCount > 0 && m->tVertices;

    TKSN_RasterizeTriangle r;
    PrepareSoftwareRecord(r);
    // The preparation copies the target without checking it, so a missing buffer or empty size is
    // caught here before any polygon is touched.
    if (!r.DestPixels || !r.DepthBuffer || r.Width <= 0 || r.Height <= 0) return;
    const TScreenMap screen{s.Viewport.CombinedMatrix, float(r.Width), float(r.Height)};
    const float* eye = s.Viewport.ViewVector;

    // A screen-space pattern: one texel per pixel, tiled across the screen.
    struct TPattern {
        uint8_t* Pixels = nullptr;
        int W = 0, H = 0;
        bool Valid() const { return Pixels && W > 0 && H > 0; }
    };
    auto guiImage = [&](const char* name) {
        TPattern p;
        // A hook that answers false may have written some of the outputs, so the pattern is reset
        // and fails Valid(). Without the hook it simply stays empty.
        if (hooks.GetGuiImageRGB && !hooks.GetGuiImageRGB(name, &p.Pixels, &p.W, &p.H)) p = TPattern();
        return p;
    };
    TPattern pattern;
    // Chosen once for the whole mesh: without UVs the map lookup in the loop is skipped, so
    // nothing there replaces this pattern.
    if (!hasUVs && s.PaintTabActive) pattern = guiImage("NoUVMap");

    bool haveMap = false;
    // Differs from -1 as well as from indices of 0 and up, so the first polygon with such a
    // material does its lookup.
    int previous = -2;
    auto usePattern = [&](const TPattern& p) {
        r.ColorMap = p.Pixels;
        r.ColorMapWidth = p.W;
        r.ColorMapHeight = p.H;
        r.ColorMapBytesPerPixel = 3;
        // Cleared so that a layer's mask from an earlier material cannot cut holes in the pattern.
        r.AlphaMap = nullptr;
    };
    if (pattern.Valid()) usePattern(pattern);

    const TNodePolygons list = KSN_NodePolygons(m, node);
    for (int k = list.Begin; k < list.End; ++k) {
        if (Cancelled(s)) return;
        const int p = list.At(k), n = m->vGetPolyN(p);
        // Maps are looked up only when the material changes from one polygon to the next; a run of
        // polygons with the same material shares the record's map fields.
        if (hasUVs && m->vGetPolyM(p) != previous) {
            previous = m->vGetPolyM(p);
            haveMap = false;
            // Everything the previous material set is dropped first, since some of the paths below
            // assign no map at all.
            pattern = TPattern();
            r.ColorMap = nullptr;
            r.AlphaMap = nullptr;
            TQORMaterialMapSource* source = KSN_ChannelMapOfPolygon(&s.Viewport, m, p);
            TQORMaterialMapSource* layerMap = source && layer ? source->GetMapLayer(layer, false) : nullptr;
            // Without map layers a stroke paints the channel's own map (what
            // the map answers for no layer), so that is the layer this view
            // shows; else blur, smudge and clone would read a blank surface.
            if (currentLayerOnly && source && !layer) layerMap = source->GetMapLayer(nullptr, false);
            // With currentLayerOnly the layer's own pixels are shown. Otherwise the channel's map
            // is shown, and a layer map, if there is one, only lends its mask further down.
            TQORMaterialMapSource* map = currentLayerOnly ? layerMap : source;
            uint8_t* pixels = map ? map->GetPixels() : nullptr;
            if (currentLayerOnly && source && layer && !layerMap && hasUVs) {
                // The layer holds nothing on this map yet: its surface is
                // transparent, not the blank white a map-less polygon gets,
                // or blur and smudge would spread that white over the
                // layers below.
                static uint8_t clearTexel[3] = {255, 255, 255}, clearMask[1] = {0};
                // Set although the layer has no pixels, so that the textured rasterizer is picked
                // and reads the mask. The two texels are static because the record keeps pointers
                // to them after this block ends.
                haveMap = true;
                r.ColorMap = clearTexel;
                r.ColorMapBytesPerPixel = 3;
                r.ColorMapWidth = r.ColorMapHeight = 1;
                r.AlphaMap = clearMask;
                r.AlphaMapWidth = r.AlphaMapHeight = 1;
            } else if (map && pixels && map->GetBytesPerPixel() >= 3 && map->GetWidth() > 0 && map->GetHeight() > 0) {
                // Reached only with at least 3 bytes a pixel and a non-empty size, so RGB can be
                // read from every texel.
                haveMap = true;
                r.ColorMap = pixels;
                r.ColorMapBytesPerPixel = map->GetBytesPerPixel();
                r.ColorMapWidth = map->GetWidth();
                r.ColorMapHeight = map->GetHeight();
                if (layerMap) {
                    // The mask carries the layer map's own width and height, separate from those
                    // of the colour map, which may be a different source.
                    r.AlphaMap = layerMap->GetAlphaMaskPixels();
                    r.AlphaMapWidth = layerMap->GetWidth();
                    r.AlphaMapHeight = layerMap->GetHeight();
                }
            } else if (s.PaintTabActive) {
                // No usable map: the paint tab shows a pattern instead. If the picture is missing,
                // or on other tabs, the polygon goes to the NoMap rasterizer.
                pattern = guiImage("NoMapApplied");
                if (pattern.Valid()) usePattern(pattern);
            }
        }
        // Tested after the material lookup, so a skipped polygon still leaves the map state
        // matching previous. From here on the polygon has at least three corners, which the fan
        // below relies on.
        if (n < 3 || !KSN_PolygonIsValid(m, p, n)) continue;

        const float mirror = symmetric ? KSN_MirrorFactor(m, true, p) : 1.0f;
        const float* pn = m->polygonNormals ? m->polygonNormals + 3 * size_t(p) : nullptr;
        // Light of one corner. Flat shading gives all corners the polygon normal, otherwise each
        // vertex has its own. A selection dims what is outside it: weight 0 turns a light of 0.8
        // into 0.4, weight 1 leaves 0.8. The symmetry factor is applied last.
        auto cornerLight = [&](int c) {
            const int v = m->vGetPolyV(p, c);
            const float* nrm = s.FlatShading ? pn : (m->vertexNormals ? m->vertexNormals + 3 * size_t(v) : nullptr);
            float l = Shade(nrm, eye, s.UseLighting);
            if (byPolygon) l *= 0.5f + 0.5f * m->GetResolvedPSelect(p);
            if (byVertex) l *= 0.5f + 0.5f * m->GetResolvedVSelect(v);
            return l * mirror;
        };
        auto cornerUV = [&](int c, float* uv) {
            const int vt = m->vGetPolyVT(p, c);
            // A corner without a valid UV index gets 0, 0 rather than a read outside the array.
            if (hasUVs && vt >= 0 && vt < m->tVertexCount) {
                uv[0] = m->tVertices[2 * vt];
                uv[1] = m->tVertices[2 * vt + 1];
            } else {
                uv[0] = uv[1] = 0.0f;
            }
        };
        auto fill = [&](int slot, int c) {
            const int v = m->vGetPolyV(p, c);
            // Must come before the UVs: the pattern branch derives them from the projected
            // position just stored in this slot.
            screen.Project(m->resolvedVertices + 3 * size_t(v), r.Vertex[slot]);
            r.Light[slot] = cornerLight(c);
            if (pattern.Valid()) {
                // Dividing by the pattern size gives one texel per pixel: at x = 160 a 64 pixel
                // wide pattern has U = 2.5, the middle of its third tile.
                r.UV[slot][0] = r.Vertex[slot][0] / float(pattern.W);
                r.UV[slot][1] = r.Vertex[slot][1] / float(pattern.H);
            } else {
                cornerUV(c, r.UV[slot]);
            }
        };

        // A pattern takes precedence over a map, and this plain rasterizer remains when there is
        // neither. The choice holds for all triangles of the polygon.
        void (*raster)(TKSN_RasterizeTriangle*) = KSN_Renderer4_RasterizeTriangle_Flat_Texture_NoMap;
        if (pattern.Valid())
            raster = KSN_Renderer4_RasterizeTriangle_Flat_Texture_Iconic;
        else if (haveMap && hasUVs)
            raster = s.FilterTextures ? KSN_Renderer4_RasterizeTriangle_Flat_Texture_Map
                                      : KSN_Renderer4_RasterizeTriangle_Flat_Texture_Map_NoFilter;

        r.InitPoly(p);
        r.InitTriangle(0);
        r.ExtendEdges = false;
        fill(0, 0);
        fill(1, 1);
        fill(2, 2);
        // Walks the polygon as a fan around corner 0. With n = 5 it draws (0,1,2), (0,2,3) and
        // (0,3,4), then breaks at t = 2 because t + 3 reaches 5. The break follows the drawing, so
        // a triangle is drawn once before any test.
        for (int t = 0;; ++t) {
            // Facing is tested per triangle, not per polygon, so a bent or concave polygon can
            // show some of its fan and hide the rest.
            if (doubleSided || FacesViewer(r)) raster(&r);
            if (t + 3 >= n) break;
            // The fan's next triangle keeps corner 0 and the last corner.
            for (int a = 0; a < 3; ++a) r.Vertex[1][a] = r.Vertex[2][a];
            r.UV[1][0] = r.UV[2][0];
            r.UV[1][1] = r.UV[2][1];
            // Position, UV and light move together from slot 2 to slot 1; a value left behind
            // would belong to another corner. Only slot 2 is then computed anew.
            r.Light[1] = r.Light[2];
            r.TriangleIndex = t + 1;
            fill(2, t + 3);
        }
    }
}

// [SECTION] Picture meshes

void TKSN_Renderer4::DrawOctreeNode_ColorTextureRender_Software(TQOROctreeNode<int>* node)
{
    TKSN_MeshRoot* m = node->Owner;
    if (!m) return;
    TKSN_RenderSetup& s = *Setup;
    TKSN_Mesh* owner = m->GetOwnerMesh();
    if (!owner) return;
    // Sidedness comes from the owning object here, not from the mesh as in the current map view. A
    // mesh without an object is drawn single-sided.
    const bool doubleSided = owner->GetOwnerObject() && owner->GetOwnerObject()->RenderDoubleSided;

    TKSN_RasterizeTriangle r;
    PrepareSoftwareRecord(r);
    if (!r.DestPixels || !r.DepthBuffer || r.Width <= 0 || r.Height <= 0) return;
    const TScreenMap screen{s.Viewport.CombinedMatrix, float(r.Width), float(r.Height)};
    int previous = -2;
    bool haveMap = false;
    const TNodePolygons list = KSN_NodePolygons(m, node);
    for (int k = list.Begin; k < list.End; ++k) {
        if (Cancelled(s)) return;
        const int p = list.At(k), n = m->vGetPolyN(p);
        if (m->vGetPolyM(p) != previous) {
            previous = m->vGetPolyM(p);
            haveMap = false;
            TQORMaterialMapSource* map = KSN_ColorMapOfPolygon(&s.Viewport, m, p);
            uint8_t* pixels = map ? map->GetPixels() : nullptr;
            // pixels is null whenever map is, so testing it first also guards the calls on map.
            if (pixels && map->GetBytesPerPixel() >= 3 && map->GetWidth() > 0 && map->GetHeight() > 0) {
                haveMap = true;
                r.ColorMap = pixels;
                r.ColorMapBytesPerPixel = map->GetBytesPerPixel();
                r.ColorMapWidth = map->GetWidth();
                r.ColorMapHeight = map->GetHeight();
            }
        }
        if (n < 3 || !KSN_PolygonIsValid(m, p, n)) continue;
        r.InitPoly(p);
        // Same fan as in the current map view, giving n - 2 triangles, but all three corners are
        // computed again for each one.
        for (int t = 0; t + 2 < n; ++t) {
            r.InitTriangle(t);
            const int corners[3] = {0, t + 1, t + 2};
            for (int a = 0; a < 3; ++a) {
                const int v = m->vGetPolyV(p, corners[a]);
                screen.Project(m->resolvedVertices + 3 * size_t(v), r.Vertex[a]);
                // Vertex normals are used even when flat shading is on, and neither selection nor
                // symmetry changes the light of a picture.
                r.Light[a] = Shade(m->vertexNormals ? m->vertexNormals + 3 * size_t(v) : nullptr,
                                   s.Viewport.ViewVector, s.UseLighting);
                const int vt = m->vGetPolyVT(p, corners[a]);
                if (vt >= 0 && vt < m->tVertexCount) {
                    r.UV[a][0] = m->tVertices[2 * vt];
                    r.UV[a][1] = m->tVertices[2 * vt + 1];
                }
            }
            if (!doubleSided && !FacesViewer(r)) continue;
            if (haveMap)
                KSN_Renderer4_RasterizeTriangle_Flat_Texture_Map(&r);
            else
                KSN_Renderer4_RasterizeTriangle_Flat_Texture_NoMap(&r);
        }
    }
}

// [SECTION] Overlays

void TKSN_Renderer4::DrawOctreeNode_Wireframe_Software(TQOROctreeNode<int>* node)
{
    TKSN_MeshRoot* m = node->Owner;
    if (!m || !m->GetOwnerMesh()) return;
    TKSN_RenderSetup& s = *Setup;
    const int W = Target.Width, H = Target.Height;
    uint8_t* pixels = Target.Pixels;
    float* depth = Target.Depth;
    if (!pixels || !depth || W <= 0 || H <= 0) return;
    float color[3] = {0, 0, 0};
    // Without the hook the colour stays black.
    if (auto get = KSN_GetRendererProjectHooks().GetWireframeColor) get(color);
    int rowFirst = 0, rowEnd = INT32_MAX;
    KSN_Renderer4_GetThreadBand(rowFirst, rowEnd);
    const TScreenMap screen{s.Viewport.CombinedMatrix, float(W), float(H)};
    const TNodePolygons list = KSN_NodePolygons(m, node);
    for (int k = list.Begin; k < list.End; ++k) {
        const int p = list.At(k), n = m->vGetPolyN(p);
        // Two corners are enough here, since a line needs no area; the filling views ask for
        // three.
        if (n < 2 || !KSN_PolygonIsValid(m, p, n)) continue;
        for (int c = 0; c < n; ++c) {
            float a[3], b[3];
            screen.Project(m->resolvedVertices + 3 * size_t(m->vGetPolyV(p, c)), a, 0.001f);
            // The modulo closes the outline: in a quad, corner 3 is joined to corner 0. Both ends
            // get the same small lift, so the line passes the depth test against its own polygon.
            screen.Project(m->resolvedVertices + 3 * size_t(m->vGetPolyV(p, (c + 1) % n)), b, 0.001f);
            Rasterize_Line_R4(a, b, color, W, W, H, pixels, Target.BytesPerPixel, depth, rowFirst, rowEnd);
        }
    }
}

void TKSN_Renderer4::DrawOctreeNode_VertexOverlay_Software(TQOROctreeNode<int>* node)
{
    TKSN_MeshRoot* m = node->Owner;
    TKSN_RenderSetup& s = *Setup;
    // The dots are written as four bytes a pixel, so a target of any other size is refused.
    if (!m || Target.BytesPerPixel != 4 || !m->visibleVertices) return;
    const int W = Target.Width, H = Target.Height;
    uint8_t* pixels = Target.Pixels;
    const float* depth = Target.Depth;
    if (!pixels || !depth || W <= 0 || H <= 0) return;
    float color[3] = {0, 0, 0};
    if (auto get = KSN_GetRendererProjectHooks().GetWireframeColor) get(color);
    uint8_t bytes[3];
    for (int c = 0; c < 3; ++c) {
        const float v = 255.0f * color[c];
        // Clamped before the cast, as converting a float outside 0..255 to a byte is undefined. A
        // channel of 0.5 becomes 127, and NaN becomes 0.
        bytes[c] = v >= 255.0f ? 255 : (v > 0.0f ? uint8_t(v) : 0);
    }
    int rowFirst = 0, rowEnd = INT32_MAX;
    KSN_Renderer4_GetThreadBand(rowFirst, rowEnd);
    const float* M = s.Viewport.CombinedMatrix;
    // The node's range is cut to the list's real length, so an out-of-range node reads nothing
    // beyond it.
    const int begin = std::max(node->VertexBegin, 0), end = std::min(node->VertexEnd, m->visibleVertexCount);
    for (int k = begin; k < end; ++k) {
        const int v = m->visibleVertices[k];
        if (v < 0 || v >= m->vertexCount) continue;
        const float* p = m->resolvedVertices + 3 * size_t(v);
        const float x = M[0] * p[0] + M[4] * p[1] + M[8] * p[2] + M[12];
        const float y = M[1] * p[0] + M[5] * p[1] + M[9] * p[2] + M[13];
        const float z = M[2] * p[0] + M[6] * p[1] + M[10] * p[2] + M[14];
        const float fu = (x + 1.0f) * 0.5f * float(W), fv = (y + 1.0f) * 0.5f * float(H);
        // Checked while still float, because converting a huge value or NaN to int is undefined.
        // The negated form makes NaN fail too.
        if (!(fu > -1.0f && fu < float(W)) || !(fv > -1.0f && fv < float(H))) continue;
        const int u = int(fu), w = int(fv);
        // Keeps the centre one pixel away from each border so that the 3 by 3 dot fits. With W =
        // 100, u runs from 1 to 98 and the columns from 0 to 99.
        if (!(u > 0 && u <= W - 2 && w > 0 && w <= H - 2)) continue;
        // Larger depth is nearer, so the vertex is hidden when the stored surface is nearer by
        // more than 0.001. Only the centre pixel is tested; the dot is then shown whole.
        if (depth[(long long)w * W + u] > (1.0f - z) * 0.5f + 0.001f) continue;
        // Rows are cut to the thread's band. A dot centred on row 10, where a band begins, gets
        // rows 10 and 11 here, and row 9 from the thread that owns it.
        for (int row = std::max(w - 1, rowFirst); row <= w + 1 && row < rowEnd; ++row)
            for (int col = u - 1; col <= u + 1; ++col) {
                uint8_t* d = pixels + ((long long)row * W + col) * 4;
                d[0] = bytes[0];
                d[1] = bytes[1];
                d[2] = bytes[2];
                d[3] = 255;
            }
    }
}

// [SECTION] Depth-tested line

void Rasterize_Line_R4(const float* a, const float* b, const float* color, int width, int rowLength, int height,
                       unsigned char* pixels, int bytesPerPixel, float* depth, int rowFirst, int rowEnd)
{
    if (!pixels || !depth || width < 3 || height < 3) return;
    uint8_t bytes[3];
    for (int c = 0; c < 3; ++c) {
        const float v = 255.0f * color[c];
        bytes[c] = v >= 255.0f ? 255 : (v > 0.0f ? uint8_t(v) : 0);
    }
    // Working copies, because clipping moves the end points and the caller's are const.
    float p[3] = {a[0], a[1], a[2]}, q[3] = {b[0], b[1], b[2]};
    if (!ClipLineInsideViewportFrame(p, q, width, height)) return;
    // Steps along the axis with the larger extent, so the line has no gaps; equal extents step
    // along y.
    const int major = std::fabs(q[0] - p[0]) > std::fabs(q[1] - p[1]) ? 0 : 1, minor = 1 - major;
    // Ordered by rising major coordinate, so the loop can always add one.
    const float* first = p[major] <= q[major] ? p : q;
    const float* second = first == p ? q : p;
    const int J = int(first[major]), I = int(second[major]);
    // From (10,5) to (14,7) the step is 0.25 and y grows by 0.5, giving pixels (10,5), (11,5),
    // (12,6), (13,6). The end pixel is left out, so a line inside one major pixel draws nothing;
    // the test for that avoids dividing by zero.
    const float step = I == J ? 0.0f : 1.0f / float(I - J);
    const float dMinor = (second[minor] - first[minor]) * step, dDepth = (second[2] - first[2]) * step;
    float pos[2];
    pos[major] = first[major];
    pos[minor] = first[minor];
    float z = first[2];
    for (int i = J; i < I; ++i) {
        // Pixels outside the depth range are skipped without ending the loop, since the line may
        // enter the range later.
        if (z >= 0.0f && z <= 1.0f) {
            const int x = int(pos[0]), y = int(pos[1]);
            if (y >= rowFirst && y < rowEnd) {
                const long long index = (long long)y * rowLength + x;
                // Draws where the stored surface is at the same depth or farther. Depth is only
                // read, so lines never hide one another.
                if (depth[index] <= z + 1e-8f) {
                    uint8_t* d = pixels + index * bytesPerPixel;
                    d[0] = bytes[0];
                    d[1] = bytes[1];
                    d[2] = bytes[2];
                    if (bytesPerPixel >= 4) d[3] = 255;
                }
            }
        }
        pos[major] += 1.0f;
        pos[minor] += dMinor;
        z += dDepth;
    }
}
