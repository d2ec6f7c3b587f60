// The geometric brushes' set-up, panels, presses and overlay builders (see
// KSN_GeometricBrushes.h); their previews are in KSN_GeometricBrushes_Draw.cpp.
#include "KSN_GeometricBrushes.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "KSN_Application.h"
#include "KSN_Parameter.h"
#include "KSN_Project.h"
#include "KSN_RasterizeTriangle.h"
#include "KSN_Viewport.h"
#include "QOREvents.h"
#include "QORLanguage.h"

// Both switches are globals, not members: the shape brush binds their addresses to its check
// boxes, so a change holds for every brush that reads them. This one decides in CoveredValue
// between plain 255 and the stamp; the other decides where the rectangle and ellipse have their
// centre.
bool UseBrushShapeForGeometricBrush = false;
bool CentreClickGeometricBrush = true;

namespace {

constexpr int CommandRefreshToolPanel = 431;

// The blend list is found for deletion by the address of its callback, where the thickness is
// found by the address of its value.
void* BlendListKey() { return reinterpret_cast<void*>(&TKSN_TouchupBrush::BlendType_ListFunc); }

// The list holds raw pointers that it owns. Setting the count to 0 right after the deletes keeps
// the dead pointers from being walked again.
void ClearPoints(TQORNewStaticList<TKSN_Brush_Point*>& points)
{
    for (TKSN_Brush_Point* p : points) delete p;
    points.SetCount(0);
}

// The box is left, bottom, right, top in the viewport's -1..1 space. Callers start it inside out
// at 1, 1, -1, -1, so the first point within that range sets all four sides.
void GrowBox(float* box, float x, float y)
{
    box[0] = std::min(box[0], x);
    box[1] = std::min(box[1], y);
    box[2] = std::max(box[2], x);
    box[3] = std::max(box[3], y);
}

// Widens the tiling bounds (a, b)-(c, d) to take in every point of the path.
void GrowBoundsOverPoints(TQORNewStaticList<TKSN_Brush_Point*>& points, float& a, float& b, float& c, float& d)
{
    for (TKSN_Brush_Point* p : points) {
        a = std::min(a, p->X);
        b = std::min(b, p->Y);
        c = std::max(c, p->X);
        d = std::max(d, p->Y);
    }
}

// The brush-shape stamp sampled bilinearly at (u, v) in its own pixels: a
// negative coordinate takes the first column (row) whole, the pair's second
// column (row) is the next one or the same one at the edge. Without a stamp
// a covered pixel is fully painted.
unsigned char SampleStamp(float u, float v)
{
    TQORImageMap& stamp = Project->BrushShapeImage;
    const int ws = stamp.GetWidth(), hs = stamp.GetHeight();
    // Only a stamp of one byte per pixel can be sampled. Any other counts as no stamp, and the
    // shape is painted solid.
    if (ws <= 0 || hs <= 0 || stamp.GetBytesPerPixel() != 1) return 255;
    const unsigned char* s = stamp.GetPixels();
    // The upper limit is applied before the split into whole and fraction, so x0 and y0 can't pass
    // the last column or row. For example, u = 1.25 gives x0 = 1 and fx = 0.25: three quarters of
    // column 1 and one quarter of column 2.
    u = std::min(u, float(ws - 1));
    v = std::min(v, float(hs - 1));
    int x0 = 0, y0 = 0;
    float fx = 0.0f, fy = 0.0f;
    if (u >= 0.0f) {
        x0 = int(u);
        fx = u - float(x0);
    }
    if (v >= 0.0f) {
        y0 = int(v);
        fy = v - float(y0);
    }
    const int x1 = std::min(x0 + 1, ws - 1), y1 = std::min(y0 + 1, hs - 1);
    const float top = float(s[y0 * ws + x0]) * (1.0f - fx) + float(s[y0 * ws + x1]) * fx;
    const float bottom = float(s[y1 * ws + x0]) * (1.0f - fx) + float(s[y1 * ws + x1]) * fx;
    return static_cast<unsigned char>(std::clamp(int(top * (1.0f - fy) + bottom * fy), 0, 255));
}

// The value a covered pixel gets in a box of columns x0..x1, rows y0..y1.
unsigned char CoveredValue(int c, int r, int x0, int x1, int y0, int y1)
{
    if (!UseBrushShapeForGeometricBrush) return 255;
    const TQORImageMap& stamp = Project->BrushShapeImage;
    // The position in the box is scaled to the stamp, and the half pixel taken off moves it to
    // pixel centres. In a box from 10 to 20 with a stamp 64 wide, column 15 gives 0.5 * 64 - 0.5 =
    // 31.5, an even mix of columns 31 and 32. A box without width gives -0.5, which SampleStamp
    // turns into the first column.
    const float u = (x1 > x0 ? float(c - x0) / float(x1 - x0) : 0.0f) * float(stamp.GetWidth()) - 0.5f;
    const float v = (y1 > y0 ? float(r - y0) / float(y1 - y0) : 0.0f) * float(stamp.GetHeight()) - 0.5f;
    return SampleStamp(u, v);
}

// (m := a * b), column-major 4 x 4.
void Multiply(const float* a, const float* b, float* m)
{
    // The product is built in a local array and copied at the end, so m may be the same array as a
    // or b.
    float r[16];
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[col * 4 + k];
            r[col * 4 + row] = s;
        }
    std::copy(r, r + 16, m);
}

} // namespace

// A viewport with the button down in it wins over the one under the mouse, so a drag that leaves
// its viewport keeps belonging to it. A negative index means none, and then the answer is false.
bool KSN_IsPressedOrHoveredViewport(TKSN_Viewport* viewport)
{
    if (!App || !viewport) return false;
    const int index = App->mouseDownViewport >= 0 ? App->mouseDownViewport : App->mouseOverViewport;
    return index >= 0 && index < 4 && viewport == App->viewports[index];
}

// Halves each axis and then adds 0.5, so -1 becomes 0 and 1 stays 1. The shift stands in elements
// 12 to 14 because the matrix is column-major.
void GetMatrixFrom_NegOne_One_Space_To_Zero_One_Space(float* m)
{
    std::fill(m, m + 16, 0.0f);
    m[0] = m[5] = m[10] = 0.5f;
    m[15] = 1.0f;
    m[12] = m[13] = m[14] = 0.5f;
}

// ============================================================================
// [SECTION] Common geometric part
// ============================================================================

TKSN_GeometryBrush::TKSN_GeometryBrush()
{
    // Cleared for all geometric brushes here; a derived constructor runs later and may set a flag
    // again, as the flood fill does with mirrored input.
    Flags &= ~(KSN_TOOL_MIRRORED_INPUT | KSN_TOOL_SHIFT_AXIS_LOCK);
    ShowBrushShape = false;
    Thickness = 0.1f;
    IsGeometric = true;
}

// Works on the list the base has just built: the thickness is added and moved up, then the
// parameters that a geometric shape doesn't use are deleted. Derived brushes call this first and
// then delete or add their own, so the base call has to stay in front.
void TKSN_GeometryBrush::UpdateParameters()
{
    TKSN_TouchupBrush::UpdateParameters();
    TKSN_Parameter* thickness = AddPercentParameter(Lang.GetText(421), Lang.GetText(422), &Thickness, 0.0f, 1.0f);
    // The thickness opens the brush's own parameters, right after the header.
    if (Parameters->Count() > 0 && (*Parameters)[Parameters->Count() - 1] == thickness) {
        // Shortening the list and inserting the same pointer moves the parameter. It must not be
        // deleted here, as the panel goes on using it.
        Parameters->SetCount(Parameters->Count() - 1);
        Parameters->Insert(std::clamp(HeaderParameterCount, 0, Parameters->Count()), thickness);
    }
    DeleteParameter(BlendListKey());
    DeleteParameter(GetDensityPtr());
    DeleteParameter(GetStepPercentPtr());
    DeleteParameter(GetSizePtr());
}

// The path points are in the old viewport's own -1..1 space and mean nothing in another one, so
// the path is dropped and painting is ended with it.
void TKSN_GeometryBrush::OnViewportChanged(TKSN_Viewport* previous, TKSN_Viewport* current)
{
    if (previous == current) return;
    ClearPoints(*Points);
    if (Project && Project->IsPainting()) Project->SetPaintingFlag(false);
}

bool TKSN_GeometryBrush::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float x, float y)
{
    // State 0 is the press. The preview texture is marked stale before the base call, so this also
    // holds when the base refuses the press and the method returns early.
    if (state == 0) PreviewTextureReady = false;
    if (!TKSN_TouchupBrush::OnMouse(mesh, viewport, button, state, x, y)) return false;
    // After the press: the bracket's tiling set-up clears the flag.
    if (!UseBrushTiling() && button == 0 && state == 0 && Project) {
        Project->UseCustomBrushMapping = true;
        OS.DebugMessage("Start using custom mapping");
    }
    return true;
}

bool TKSN_GeometryBrush::DoCallOnDraw(TKSN_Viewport* viewport)
{
    return Project && viewport && viewport == Project->GetCurrentViewport();
}

bool TKSN_GeometryBrush::UseBrushTiling() { return Project && Project->TileBrushTexture; }

// Builds the matrix that takes a mesh point to brush-image coordinates: first the viewport's
// matrix, then the box to -1..1, then that to 0..1. Side a always lands on 0 and c on 1 (b and d
// likewise), so a > c flips the image. With a = 0 and c = 0.5, sx is 4 and the shift -1: 0 goes to
// -1 and then 0, 0.5 goes to 1 and stays 1.
void TKSN_GeometryBrush::SetupCustomMapping(TKSN_Viewport* viewport, float a, float b, float c, float d)
{
    // A box side of length 0 (an empty overlay) keeps that axis unscaled, so
    // no non-finite brush-image coordinate reaches the rasterisers.
    const double w = double(c) - double(a), h = double(d) - double(b);
    const float sx = w != 0.0 && std::isfinite(2.0 / w) ? float(2.0 / w) : 1.0f;
    const float sy = h != 0.0 && std::isfinite(2.0 / h) ? float(2.0 / h) : 1.0f;
    float box[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, -(a + c) * 0.5f * sx, -(b + d) * 0.5f * sy, 0, 1};
    float unit[16];
    GetMatrixFrom_NegOne_One_Space_To_Zero_One_Space(unit);
    float m[16];
    Multiply(unit, box, m);
    Multiply(m, viewport->CombinedMatrix, Project->CustomBrushMappingMatrix);
}

// The mapping is made here and not at the press, because only now is the extent of the shape
// known. It has to stand before the base call that does the painting. The flag tested was set by
// OnMouse at the press.
void TKSN_GeometryBrush::ApplyPaint(TKSN_Mesh* mesh, TKSN_Viewport* viewport)
{
    if (Project && viewport && !UseBrushTiling() && Project->UseCustomBrushMapping) {
        float a = 0, b = 0, c = 0, d = 0;
        GetBoundsForCustomTiling(a, b, c, d, MouseX, MouseY);
        SetupCustomMapping(viewport, a, b, c, d);
        Project->TileScaleX = Project->TileScaleY = 1.0f;
        OS.DebugMessage("Setup custom mapping");
    }
    TKSN_TouchupBrush::ApplyPaint(mesh, viewport);
}

// The default box spans press and current point and is sorted, so a <= c and b <= d and the image
// isn't flipped. Path brushes widen it; the flood fill, rectangle and ellipse replace it.
void TKSN_GeometryBrush::GetBoundsForCustomTiling(float& a, float& b, float& c, float& d, float x, float y)
{
    a = std::min(PressX, x);
    b = std::min(PressY, y);
    c = std::max(PressX, x);
    d = std::max(PressY, y);
}

// ============================================================================
// [SECTION] Flood fill
// ============================================================================

TKSN_FloodFillBrush::TKSN_FloodFillBrush()
{
    Flags |= KSN_TOOL_MIRRORED_INPUT;
    Tolerance = 0.05f;
    PathMode = 0;
    RestartPathOnPress = true;
    UseMousePointWorkhorse = false;
    SetName("%s", Lang.GetText(1000));
    SetHint("%s", Lang.GetText(1001));
    IconName = "PaintFloodFill";
    CursorImage = QORglut_Textures_GetTextureFromList("PaintFloodFill2");
    HotSpotX = 4;
    HotSpotY = 15;
}

void TKSN_FloodFillBrush::UpdateParameters()
{
    TKSN_GeometryBrush::UpdateParameters();
    DeleteParameter(&Thickness);
    DeleteParameter(BlendListKey());
    AddPercentParameter(Lang.GetText(931), Lang.GetText(932), &Tolerance, 0.0f, 1.0f);
}

// Follows the pressed or hovered viewport instead of the project's current one, which the base
// asks for.
bool TKSN_FloodFillBrush::DoCallOnDraw(TKSN_Viewport* viewport) { return KSN_IsPressedOrHoveredViewport(viewport); }

bool TKSN_FloodFillBrush::DoPerVertexCulling()
{
    return !Project || Project->GetCullingMethod() != KSN_CULLING_PER_POLYGON;
}

// Fills the overlay from the pixel under the mouse, going through neighbours whose rendered colour
// is close to that pixel's. It writes viewport pixels, not map pixels. Each check that fails
// returns with the overlay cleared, so no older shape is left in it.
void TKSN_FloodFillBrush::ProcessOverlayGeometric(TKSN_Viewport* viewport)
{
    if (!Project || !viewport) return;
    TQORImageMap& overlay = Project->PaintOverlay;
    if (overlay.GetWidth() <= 0 || overlay.GetHeight() <= 0) return;
    overlay.ClearToValue(0);
    const int W = overlay.GetWidth(), H = overlay.GetHeight();
    const int sx = int(viewport->UtoX(MouseX));
    // The window counts rows from the top, the overlay from the bottom: in a window 600 high, y =
    // 0 becomes row 599.
    const int sy = int(float(viewport->WindowHeight) - 1.0f - viewport->VtoY(MouseY));
    if (sx < 0 || sx >= W || sy < 0 || sy >= H) return;

    // The colours compared are the viewport's, so the fill crosses UV seams;
    // without a cached picture of the overlay's size there is nothing to compare.
    TKSN_RenderSetup* cache = viewport->renderSetup.get();
    TKSN_DepthBuffer* depthBuffer = viewport->GetDepthBuffer();
    // The loops below index the picture, the depth and the overlay with the same width and height,
    // so all three have to match exactly. A resize that has reached only one of them ends here
    // instead of reading out of bounds.
    if (!cache || !depthBuffer || cache->UnlitImage.GetWidth() != W || cache->UnlitImage.GetHeight() != H ||
        cache->UnlitImage.GetBytesPerPixel() != 3 || depthBuffer->type != DEPTH_BUFFER_TYPE_FLOAT ||
        depthBuffer->width != W || depthBuffer->height != H) {
        OS.DebugMessage("Flood fill: no rendered picture of the viewport's size to compare");
        return;
    }
    const unsigned char* colour = cache->UnlitImage.GetPixels();
    const float* depth = depthBuffer->GetDataFloat();
    if (!colour || !depth) return;
    const int wc = W;
    const unsigned char* seed = colour + (size_t(sy) * size_t(wc) + size_t(sx)) * 3;
    const int rs = seed[0], gs = seed[1], bs = seed[2];
    // A fill may spread to any part of the view, so the stroke box is the whole -1..1 square.
    StrokeBox[0] = StrokeBox[1] = -1.0f;
    StrokeBox[2] = StrokeBox[3] = 1.0f;
    // The tolerance becomes a whole step per colour channel: 0.05 gives int(12.75) = 12, so a
    // channel may differ by 12 but not by 13. The comparison is with the pressed pixel, not the
    // neighbour, so a slow gradient can't carry the fill further and further from the first
    // colour.
    const int t = int(255.0f * Tolerance);

    unsigned char* out = overlay.GetPixels();
    const long long total = (long long)W * (long long)H;
    // The stack starts at slot 1, so it needs at least two entries. An overlay of a single pixel
    // takes the other branch and is just marked.
    if (total - 1 > 0) {
        // One allocation at the full size; the overlay itself is the visited set.
        std::vector<int32_t> stack(size_t(total), 0);
        long long top = 1;
        // A pixel is packed as column * H + row and unpacked with / and % by the same H. With H =
        // 600, column 10 and row 5 give 6005, which divides back into 10 and 5.
        stack[1] = sx * H + sy;
        const auto consider = [&](int c, int r) {
            if (c < 0 || c >= W || r < 0 || r >= H) return;
            const size_t i = size_t(r) * size_t(W) + size_t(c);
            if (out[i] != 0) return;
            // Written as a negated > so that a NaN depth is refused along with zero and negative
            // ones.
            if (!(depth[size_t(r) * size_t(wc) + size_t(c)] > 0.0f)) return;
            const unsigned char* p = colour + (size_t(r) * size_t(wc) + size_t(c)) * 3;
            if (std::abs(p[0] - rs) > t || std::abs(p[1] - gs) > t || std::abs(p[2] - bs) > t) return;
            if (top >= total - 1) return;   // a full stack drops the neighbour
            stack[size_t(++top)] = c * H + r;
        };
        while (top >= 1) {
            const int code = stack[size_t(top--)];
            const int c = code / H, r = code % H;
            // A pixel is marked when it is taken off the stack, not when it is put on, so it may
            // wait there more than once. Taking it again only writes the same 255, and its marked
            // neighbours are refused.
            out[size_t(r) * size_t(W) + size_t(c)] = 255;
            consider(c + 1, r);
            consider(c - 1, r);
            consider(c, r + 1);
            consider(c, r - 1);
        }
    } else {
        out[size_t(sy) * size_t(W) + size_t(sx)] = 255;
    }
    Project->GrowOverlayAlphaMap(1);
    Project->MirrorOverlay();
}

// The mouse position is ignored, since a fill has no drag box; the bounds come from the painted
// pixels of the overlay. ProcessOverlayGeometric must therefore have filled it before. An empty
// overlay leaves all four at 0, for which SetupCustomMapping keeps the axes unscaled.
void TKSN_FloodFillBrush::GetBoundsForCustomTiling(float& a, float& b, float& c, float& d, float, float)
{
    a = b = c = d = 0.0f;
    if (!Project) return;
    TQORImageMap& overlay = Project->PaintOverlay;
    const int W = overlay.GetWidth(), H = overlay.GetHeight();
    const unsigned char* p = W > 0 && H > 0 ? overlay.GetPixels() : nullptr;
    if (!p) return;
    // Starts inside out, so the first painted pixel sets all four sides. An x1 still at -1 after
    // the loops means that nothing was painted.
    int x0 = W, y0 = H, x1 = -1, y1 = -1;
    for (int r = 0; r < H; ++r)
        for (int col = 0; col < W; ++col)
            if (p[size_t(r) * size_t(W) + size_t(col)]) {
                x0 = std::min(x0, col);
                x1 = std::max(x1, col);
                y0 = std::min(y0, r);
                y1 = std::max(y1, r);
            }
    if (x1 < 0) return;
    // Turns pixel numbers back into -1..1: in an overlay 800 wide, columns 200 and 600 give -0.5
    // and 0.5.
    a = float(x0) / float(W) * 2.0f - 1.0f;
    b = float(y0) / float(H) * 2.0f - 1.0f;
    c = float(x1) / float(W) * 2.0f - 1.0f;
    d = float(y1) / float(H) * 2.0f - 1.0f;
}

// ============================================================================
// [SECTION] Connected line
// ============================================================================

TKSN_ConnectedLineBrush::TKSN_ConnectedLineBrush()
{
    PathMode = 1;
    // Points have to outlive a press, as each click adds a corner to the same path. OnMouse sets
    // this and the two modes beside it again from Freehand at each event.
    RestartPathOnPress = false;
    UseMousePointWorkhorse = false;
    ClosePath = false;
    Freehand = false;
    SetName("%s", Lang.GetText(414));
    SetHint("%s", Lang.GetText(415));
    IconName = "PaintLine";
}

void TKSN_ConnectedLineBrush::UpdateParameters()
{
    TKSN_GeometryBrush::UpdateParameters();
    AddBoolParameter(Lang.GetText(1471), Lang.GetText(1472), &ClosePath);
    AddBoolParameter(Lang.GetText(1468), Lang.GetText(1470), &Freehand);
}

// Has two modes. Freehand hands each event to the base as an ordinary drag. Otherwise the first
// click goes to the base, which begins the stroke, and later clicks only add a corner here without
// starting another one.
bool TKSN_ConnectedLineBrush::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float x,
                                      float y)
{
    PathMode = Freehand ? 0 : 1;
    RestartPathOnPress = Freehand;
    UseMousePointWorkhorse = Freehand;
    if (PathMode == 1) {
        // In click mode, releases and other buttons are answered as handled without reaching the
        // base, so letting go of the button doesn't end the stroke between two corners.
        if (!(button == 0 && state == 0)) return true;
        // Enter reaches only the tool that has the focus: points left from a
        // path whose stroke has ended could never be applied, so the press
        // begins a new path instead of adding to them.
        if (Points->Count() > 0 && (!StrokeStarted || !Project || !Project->DoesToolHaveFocus())) ClearPoints(*Points);
        if (Points->Count() > 0) {
            // The list takes ownership of the point; ClearPoints deletes it later. The count
            // before adding serves as the point's number, so numbers run on from the first one.
            auto* point = new TKSN_Brush_Point(x, y, 1.0f, Points->Count());
            Points->Add(point);
            return true;
        }
    }
    return TKSN_GeometryBrush::OnMouse(mesh, viewport, button, state, x, y);
}

bool TKSN_ConnectedLineBrush::OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y)
{
    return TKSN_TouchupBrush::OnMotion(mesh, viewport, x, y);
}

// Turns the path into one quad for each piece that CreateConnectedLineWithThickness returns and
// draws it white into the overlay. Half the thickness is passed, and the viewport's aspect goes
// with it because the -1..1 space is stretched when the window isn't square.
void TKSN_ConnectedLineBrush::ProcessOverlayGeometric(TKSN_Viewport* viewport)
{
    if (!Project || !viewport) return;
    TQORImageMap& overlay = Project->PaintOverlay;
    const int W = overlay.GetWidth(), H = overlay.GetHeight();
    if (W <= 0 || H <= 0) return;
    overlay.ClearToValue(0);
    TQORNewStaticList<TKSN_LineSegmentQuad*> quads;
    CreateConnectedLineWithThickness(Points.get(), &quads, ClosePath, 0.5f * Thickness, viewport->Aspect);
    StrokeBox[0] = StrokeBox[1] = 1.0f;
    StrokeBox[2] = StrokeBox[3] = -1.0f;
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float zero[2] = {0.0f, 0.0f};
    unsigned char* out = overlay.GetPixels();
    for (TKSN_LineSegmentQuad* q : quads) {
        const float* corners[4] = {q->c0, q->c1, q->c2, q->c3};
        float px[4][3];
        for (int k = 0; k < 4; ++k) {
            GrowBox(StrokeBox, corners[k][0], corners[k][1]);
            // From -1..1 to overlay pixels: with W = 800, x = 0.5 gives 1.5 * 0.5 * 800 = 600.
            px[k][0] = (corners[k][0] + 1.0f) * 0.5f * float(W);
            px[k][1] = (corners[k][1] + 1.0f) * 0.5f * float(H);
            px[k][2] = 0.0f;
        }
        // A line of no thickness has no area: the rasteriser skips it.
        if (Thickness > 0.0f) {
            // The quad is drawn as two triangles that share the diagonal from corner 0 to corner
            // 2, so the corners must come in order around the quad.
            KSN_RasterizeTriangle(px[0], px[1], px[2], zero, zero, zero, white, white, white, W, W, H, out, 1,
                                  nullptr, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, false, true);
            KSN_RasterizeTriangle(px[0], px[2], px[3], zero, zero, zero, white, white, white, W, W, H, out, 1,
                                  nullptr, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, false, true);
        }
        // The quads were handed over as raw pointers and are owned here. The count is set to 0
        // after the loop so that the list doesn't keep dead pointers.
        delete q;
    }
    quads.SetCount(0);
}

void TKSN_ConnectedLineBrush::GetBoundsForCustomTiling(float& a, float& b, float& c, float& d, float x, float y)
{
    TKSN_GeometryBrush::GetBoundsForCustomTiling(a, b, c, d, x, y);
    GrowBoundsOverPoints(*Points, a, b, c, d);
    // The path's own box runs through the centre of the line. The builder was given half the
    // thickness, so a full thickness on each side also takes in the line's edges and leaves some
    // margin.
    a -= Thickness;
    b -= Thickness;
    c += Thickness;
    d += Thickness;
}

// ============================================================================
// [SECTION] Shape brush
// ============================================================================

TKSN_CombinedGeometryBrush::TKSN_CombinedGeometryBrush()
{
    ShapeType = KSN_SHAPE_RECTANGLE;
    Freehand = true;
    SetName("%s", Lang.GetText(406));
    SetHint("%s", Lang.GetText(407));
    IconName = "PaintGeometry";
}

// The base comes first, as it builds the list and puts the thickness after the header; the type
// list then goes in at the same place and so ahead of it. The shape's own part follows and depends
// on ShapeType, which is why choosing another shape has to refresh the panel.
void TKSN_CombinedGeometryBrush::UpdateParameters()
{
    TKSN_GeometryBrush::UpdateParameters();
    TKSN_Parameter* type = KSN_MakeListParameter(this, Lang.GetText(665), Lang.GetText(666), Type_ListFunc);
    Parameters->Insert(std::clamp(HeaderParameterCount, 0, Parameters->Count()), type);
    switch (ShapeType) {
    case KSN_SHAPE_RECTANGLE: UpdateParameters_Rectangle(); break;
    case KSN_SHAPE_ELLIPSE: UpdateParameters_Ellipse(); break;
    case KSN_SHAPE_POLYGON: UpdateParameters_Polygon(); break;
    default: break;
    }
}

void TKSN_CombinedGeometryBrush::UpdateParameters_Rectangle()
{
    DeleteParameter(&Thickness);
    AddBoolParameter(Lang.GetText(1626), Lang.GetText(1627), &UseBrushShapeForGeometricBrush);
    AddBoolParameter(Lang.GetText(1628), Lang.GetText(1629), &CentreClickGeometricBrush);
}

void TKSN_CombinedGeometryBrush::UpdateParameters_Ellipse() { UpdateParameters_Rectangle(); }

void TKSN_CombinedGeometryBrush::UpdateParameters_Polygon()
{
    AddBoolParameter(Lang.GetText(1626), Lang.GetText(1627), &UseBrushShapeForGeometricBrush);
    AddBoolParameter(Lang.GetText(1468), Lang.GetText(1470), &Freehand);
    DeleteParameter(&Thickness);
}

// One callback answers all questions of the list control, told apart by the command. False means
// that the event isn't for this brush or the command isn't known.
bool TKSN_CombinedGeometryBrush::Type_ListFunc(TQOREvent* event)
{
    auto* brush = KSN_GetListParameterTool<TKSN_CombinedGeometryBrush>(event);
    if (!brush) return false;
    const int index = event->GetIndex();
    switch (event->GetCommand()) {
    case KSN_LIST_ITEM_NAME: {
        static constexpr int kNames[3] = {416, 419, 906};
        event->AssignStringParameter(index >= 0 && index < 3 ? Lang.GetText(kNames[index]) : "ERROR", 0);
        return true;
    }
    case KSN_LIST_ITEM_HINT: {
        static constexpr int kHints[3] = {417, 420, 907};
        event->AssignStringParameter(index >= 0 && index < 3 ? Lang.GetText(kHints[index]) : "", 0);
        return true;
    }
    case KSN_LIST_CURRENT: event->SetIndex(brush->ShapeType); return true;
    case KSN_LIST_CHOOSE:
        brush->ShapeType = index;
        // The overlay still holds the old shape and has to be built again. The panel refresh is
        // needed too, because the polygon shows other settings than the rectangle and ellipse.
        if (Project) Project->InvalidateOverlay();
        QOREvents_PushEvent(CommandRefreshToolPanel);
        return true;
    case KSN_LIST_COUNT: event->intParameters[0] = 3; return true;
    default: return false;
    }
}

// Only a polygon with Freehand off collects clicked corners; all other cases are a drag. The three
// modes are set before each base call, since shape and Freehand may have changed in the panel
// since the last event.
bool TKSN_CombinedGeometryBrush::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float x,
                                         float y)
{
    const bool path = ShapeType == KSN_SHAPE_POLYGON && !Freehand;
    PathMode = path ? 1 : 0;
    RestartPathOnPress = !path;
    UseMousePointWorkhorse = !path;
    return TKSN_GeometryBrush::OnMouse(mesh, viewport, button, state, x, y);
}

void TKSN_CombinedGeometryBrush::ProcessOverlayGeometric(TKSN_Viewport* viewport)
{
    switch (ShapeType) {
    case KSN_SHAPE_RECTANGLE: ProcessOverlayGeometric_Rectangle(viewport); break;
    case KSN_SHAPE_ELLIPSE: ProcessOverlayGeometric_Ellipse(viewport); break;
    case KSN_SHAPE_POLYGON: ProcessOverlayGeometric_Polygon(viewport); break;
    default: break;
    }
}

// With the centre option the first corner is the mouse mirrored through the press: press 0.2 and
// mouse 0.5 give -0.1 and 0.5, centred on 0.2. The corners are not sorted, so a may lie right of
// or above b, and callers that need an order take min and max themselves.
void TKSN_CombinedGeometryBrush::RectangleCorners(float& ax, float& ay, float& bx, float& by) const
{
    ax = PressX;
    ay = PressY;
    if (CentreClickGeometricBrush) {
        ax = PressX - (MouseX - PressX);
        ay = PressY - (MouseY - PressY);
    }
    bx = MouseX;
    by = MouseY;
}

void TKSN_CombinedGeometryBrush::ProcessOverlayGeometric_Rectangle(TKSN_Viewport*)
{
    if (!Project) return;
    TQORImageMap& overlay = Project->PaintOverlay;
    const int W = overlay.GetWidth(), H = overlay.GetHeight();
    if (W <= 0 || H <= 0) return;
    overlay.ClearToValue(0);
    float ax, ay, bx, by;
    RectangleCorners(ax, ay, bx, by);
    // The margin is 1.1 times the full side, laid to both sides of the first corner, because the
    // second may lie either way. Corners -0.1 and 0.5 give 0.66, so the stroke box runs from -0.76
    // to 0.56.
    const double dx = double(std::fabs(ax - bx)) * 1.1, dy = double(std::fabs(ay - by)) * 1.1;
    StrokeBox[0] = float(ax - dx);
    StrokeBox[1] = float(ay - dy);
    StrokeBox[2] = float(ax + dx);
    StrokeBox[3] = float(ay + dy);
    const float c0 = (ax + 1.0f) * 0.5f * float(W), c1 = (bx + 1.0f) * 0.5f * float(W);
    const float r0 = (ay + 1.0f) * 0.5f * float(H), r1 = (by + 1.0f) * 0.5f * float(H);
    // A drag of less than 0.9 pixel in either direction paints nothing. The overlay is already
    // cleared by then, so the previous rectangle doesn't stay.
    if (std::fabs(c0 - c1) < 0.9f || std::fabs(r0 - r1) < 0.9f) return;
    // The far column and row are left out by the loops: edges at 100.4 and 200.7 fill columns 100
    // to 199.
    const int x0 = int(std::min(c0, c1)), x1 = int(std::max(c0, c1));
    const int y0 = int(std::min(r0, r1)), y1 = int(std::max(r0, r1));
    unsigned char* out = overlay.GetPixels();
    // Dragged past an edge, or drawn from the centre near one, the box is
    // clipped to the overlay; the stamp stays stretched over the whole box.
    for (int r = std::max(y0, 0); r < std::min(y1, H); ++r)
        for (int c = std::max(x0, 0); c < std::min(x1, W); ++c)
            out[size_t(r) * size_t(W) + size_t(c)] = CoveredValue(c, r, x0, x1, y0, y1);
}

void TKSN_CombinedGeometryBrush::ProcessOverlayGeometric_Ellipse(TKSN_Viewport*)
{
    if (!Project) return;
    TQORImageMap& overlay = Project->PaintOverlay;
    const int W = overlay.GetWidth(), H = overlay.GetHeight();
    if (W <= 0 || H <= 0) return;
    overlay.ClearToValue(0);
    // The radii run from the centre to the mouse, so the option changes size as well as place.
    // Press 0.2 and mouse 0.6 give centre 0.4 and radius 0.2 without it, centre 0.2 and radius 0.4
    // with it.
    float cxN = (PressX + MouseX) * 0.5f, cyN = (PressY + MouseY) * 0.5f;
    if (CentreClickGeometricBrush) {
        cxN = PressX;
        cyN = PressY;
    }
    const double dx = double(std::fabs(cxN - MouseX)) * 1.1, dy = double(std::fabs(cyN - MouseY)) * 1.1;
    StrokeBox[0] = float(cxN - dx);
    StrokeBox[1] = float(cyN - dy);
    StrokeBox[2] = float(cxN + dx);
    StrokeBox[3] = float(cyN + dy);
    const float cx = (cxN + 1.0f) * 0.5f * float(W), cy = (cyN + 1.0f) * 0.5f * float(H);
    const float rx = std::fabs(cx - (MouseX + 1.0f) * 0.5f * float(W));
    const float ry = std::fabs(cy - (MouseY + 1.0f) * 0.5f * float(H));
    // Radii below one pixel paint nothing, which also keeps the divisions by rx and ry below from
    // meeting zero.
    if (rx * rx < 1.0f || ry * ry < 1.0f) return;
    const int x0 = int(cx - rx), x1 = int(cx + rx), y0 = int(cy - ry), y1 = int(cy + ry);
    unsigned char* out = overlay.GetPixels();
    for (int r = std::max(y0, 0); r <= std::min(y1, H - 1); ++r)
        for (int c = std::max(x0, 0); c <= std::min(x1, W - 1); ++c) {
            const float u = (float(c) - cx) / rx, v = (float(r) - cy) / ry;
            // The offsets are in units of the radii, so the ellipse becomes the unit circle. The
            // loops can therefore include the last column and row: this test, not the box, decides
            // what is covered.
            if (u * u + v * v < 1.0f) out[size_t(r) * size_t(W) + size_t(c)] = CoveredValue(c, r, x0, x1, y0, y1);
        }
}

void TKSN_CombinedGeometryBrush::ProcessOverlayGeometric_Polygon(TKSN_Viewport*)
{
    if (!Project) return;
    TQORImageMap& overlay = Project->PaintOverlay;
    const int W = overlay.GetWidth(), H = overlay.GetHeight();
    if (W <= 0 || H <= 0) return;
    overlay.ClearToValue(0);
    StrokeBox[0] = StrokeBox[1] = 1.0f;
    StrokeBox[2] = StrokeBox[3] = -1.0f;
    std::vector<float> vx, vy;
    for (TKSN_Brush_Point* p : *Points) {
        GrowBox(StrokeBox, p->X, p->Y);
        // Corners are cut to whole pixels, the same grid on which the inside test runs.
        vx.push_back(float(int((p->X + 1.0f) * 0.5f * float(W))));
        vy.push_back(float(int((p->Y + 1.0f) * 0.5f * float(H))));
    }
    const size_t n = vx.size();
    // Without points the stroke box is still inside out, so the pixel box must not be derived from
    // it.
    if (n == 0) return;
    // Clamped to the overlay, and the stamp is stretched over this clamped box. A polygon reaching
    // past the edge thus gets the stamp over its visible part, where a rectangle keeps it over the
    // whole box.
    const int x0 = std::clamp(int((StrokeBox[0] + 1.0f) * 0.5f * float(W)), 0, W - 1);
    const int x1 = std::clamp(int((StrokeBox[2] + 1.0f) * 0.5f * float(W)), 0, W - 1);
    const int y0 = std::clamp(int((StrokeBox[1] + 1.0f) * 0.5f * float(H)), 0, H - 1);
    const int y1 = std::clamp(int((StrokeBox[3] + 1.0f) * 0.5f * float(H)), 0, H - 1);
    // Even-odd rule over the edges, the last closing back to the first vertex.
    const auto inside = [&](int c, int r) {
        // Counts the edges met to the right of the pixel. For a square from 10 to 20, pixel (15,
        // 15) meets only the right edge and is inside; column 5 meets both edges and column 25
        // none, so both are outside.
        bool odd = false;
        for (size_t k = 0; k < n; ++k) {
            const size_t k1 = (k + 1) % n;
            const double xa = vx[k], ya = vy[k], xb = vx[k1], yb = vy[k1];
            // The lower end is excluded and the upper one included, so a corner shared by two
            // edges on one upward run is counted once, not twice. Level edges fail this test,
            // which keeps the division below from meeting zero.
            if (!(std::min(ya, yb) < r && r <= std::max(ya, yb))) continue;
            if (!(c <= std::max(xa, xb)) || ya == yb) continue;
            if (xa == xb || c <= xa + (r - ya) * (xb - xa) / (yb - ya)) odd = !odd;
        }
        return odd;
    };
    unsigned char* out = overlay.GetPixels();
    if (!UseBrushShapeForGeometricBrush) {
        for (int r = y0; r < y1; ++r)
            for (int c = x0; c < x1; ++c)
                if (inside(c, r)) out[size_t(r) * size_t(W) + size_t(c)] = 255;
        return;
    }
    // Here the box sets only how the stamp is stretched, not which pixels are visited; the inside
    // test alone decides that.
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c)
            if (inside(c, r)) out[size_t(r) * size_t(W) + size_t(c)] = CoveredValue(c, r, x0, x1, y0, y1);
}

void TKSN_CombinedGeometryBrush::GetBoundsForCustomTiling(float& a, float& b, float& c, float& d, float x, float y)
{
    switch (ShapeType) {
    case KSN_SHAPE_RECTANGLE:
    case KSN_SHAPE_ELLIPSE: {
        // Brush-image (0, 0) at (first corner x, current y), as the preview lays it.
        float ax, ay, bx, by;
        RectangleCorners(ax, ay, bx, by);
        // Left unsorted on purpose: b is the current y and d the first corner's, and
        // SetupCustomMapping puts b on 0 and d on 1, so the image turns over with the direction of
        // the drag.
        a = ax;
        b = by;
        c = bx;
        d = ay;
        return;
    }
    case KSN_SHAPE_POLYGON:
        TKSN_GeometryBrush::GetBoundsForCustomTiling(a, b, c, d, x, y);
        GrowBoundsOverPoints(*Points, a, b, c, d);
        return;
    default: return;
    }
}
