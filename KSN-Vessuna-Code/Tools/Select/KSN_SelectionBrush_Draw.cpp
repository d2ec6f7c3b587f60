// The classic selection tools' drawing: the default brush's falloff rings
// and round guide (normalised viewport coordinates, the caller's identity
// matrices), the box and lasso marquees (points in viewport pixels, their own
// matrices pushed and popped) and the bitmap brush's shape outline. The only
// GL calls of the selection tools.
#include "KSN_BitmapBrush.h"
#include "KSN_BoxSelectionBrush.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "KSN_Application.h"
#include "KSN_RendererUtils.h"
#include "KSN_Viewport.h"

namespace {

void Colour(float factor, bool plain, float strength)
{
    float rgb[3] = {1.0f, 1.0f, 1.0f};
    const float red[3] = {1.0f, 0.0f, 0.0f};
    if (!plain && App) App->GetSelectionColor(rgb, factor, red);
    glColor4f(rgb[0], rgb[1], rgb[2], factor * strength);
}

// At least 1, because glOrtho rejects a range of zero width or height, as a collapsed window would
// give.
int PixelsOf(int size) { return std::max(size, 1); }

// Pixel projection of the viewport's area for the marquees, pushed; PopPixels undoes it.
void PushPixels(TKSN_Viewport* viewport)
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit is one pixel with the origin at the bottom left, so normalised y grows the same way
    // and needs no flip.
    glOrtho(0.0, double(PixelsOf(viewport->WindowWidth)), 0.0, double(PixelsOf(viewport->WindowHeight)), -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void PopPixels()
{
    // Both stacks must be popped to match PushPixels; the matrix mode is left at GL_MODELVIEW.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

} // namespace

// Draws 36 quads of 10 degrees, the falloff at each edge setting the alpha of its two vertices.
// With inner 0 the quads collapse to triangles that meet at the centre.
void DrawRing(float* centre, float inner, float outer, float size, float hardness, float strength, float radiusX,
              float radiusY, bool plain)
{
    const float fi = GetRadiusFactor(inner * size, size, hardness);
    const float fo = GetRadiusFactor(outer * size, size, hardness);
    glBegin(GL_QUADS);
    for (int k = 0; k < 36; ++k) {
        const double a0 = double(k) * 10.0 * M_PI / 180.0;
        // The last quad ends at exactly angle 0, so its edge matches the first quad's bit for bit
        // and rounding leaves no crack.
        const double a1 = k == 35 ? 0.0 : double(k + 1) * 10.0 * M_PI / 180.0;
        const float c0 = float(std::cos(a0)), s0 = float(std::sin(a0));
        const float c1 = float(std::cos(a1)), s1 = float(std::sin(a1));
        Colour(fi, plain, strength);
        glVertex3f(centre[0] + c0 * inner * radiusX, centre[1] + s0 * inner * radiusY, 0.0f);
        glVertex3f(centre[0] + c1 * inner * radiusX, centre[1] + s1 * inner * radiusY, 0.0f);
        Colour(fo, plain, strength);
        glVertex3f(centre[0] + c1 * outer * radiusX, centre[1] + s1 * outer * radiusY, 0.0f);
        glVertex3f(centre[0] + c0 * outer * radiusX, centre[1] + s0 * outer * radiusY, 0.0f);
    }
    glEnd();
}

void TKSN_DefaultBrush::OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    TKSN_Tool::OnDraw(mesh, viewport, fx, fy);
    if (!viewport) return;
    // Dividing by the aspect keeps the footprint round on screen: size 0.2 at aspect 2 gives ry
    // 0.1. An aspect of zero or below counts as 1.
    const float r = GetSize(), ry = r / (viewport->Aspect > 1e-30f ? viewport->Aspect : 1.0f);
    if (!HideCursorRings) {
        // Smooth shading is what blends the different inner and outer alphas across each ring.
        glShadeModel(GL_SMOOTH);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        float centre[3] = {fx, fy, 0.0f};
        const float bands[4] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
        for (int i = 0; i < 3; ++i)
            DrawRing(centre, bands[i], bands[i + 1], GetSize(), GetHardness(), GetStrength(), r, ry, false);
        glDisable(GL_BLEND);
    }
    // Also runs when the rings are hidden, so scene depth cannot hide the guide.
    glDisable(GL_DEPTH_TEST);
    DrawRoundGuide(mesh, viewport, fx, fy, r, ry);
}

// Maps -1..1 to pixels, so x = 0 in an 800 pixel window lands on 400. The points only fall in the
// right place under the projection set by PushPixels.
void KSN_DrawMarqueeLine(const float* a, const float* b, int width, int height)
{
    const float w = float(PixelsOf(width)), h = float(PixelsOf(height));
    const float pa[3] = {(a[0] + 1.0f) * 0.5f * w, (a[1] + 1.0f) * 0.5f * h, 0.0f};
    const float pb[3] = {(b[0] + 1.0f) * 0.5f * w, (b[1] + 1.0f) * 0.5f * h, 0.0f};
    glBegin(GL_POINTS);
    Rasterize_Line_For_SelectionOverlay_Marquee_With_GL_Points(pa, pb, PixelsOf(width), PixelsOf(height), 255);
    glEnd();
}

void TKSN_BoxSelectionBrush::OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    TKSN_Tool::OnDraw(mesh, viewport, fx, fy);
    if (!viewport || MouseState != 0) return;
    PushPixels(viewport);
    // The fifth corner repeats the first, so four segments close the rectangle.
    const float corners[5][2] = {{PressX, PressY}, {fx, PressY}, {fx, fy}, {PressX, fy}, {PressX, PressY}};
    for (int i = 0; i < 4; ++i)
        KSN_DrawMarqueeLine(corners[i], corners[i + 1], viewport->WindowWidth, viewport->WindowHeight);
    PopPixels();
}

void TKSN_FreeHandSelectionBrush::OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    TKSN_Tool::OnDraw(mesh, viewport, fx, fy);
    if (!viewport || MouseState != 0) return;
    PushPixels(viewport);
    const TQORNewStaticList<TKSN_Brush_Point*>& points = *Points;
    // Starting at 1 means an empty or one-point path draws nothing. The path is drawn open, with
    // no segment from the last point back to the first.
    for (int i = 1; i < points.Count(); ++i) {
        const float a[2] = {points[i - 1]->X, points[i - 1]->Y}, b[2] = {points[i]->X, points[i]->Y};
        KSN_DrawMarqueeLine(a, b, viewport->WindowWidth, viewport->WindowHeight);
    }
    PopPixels();
}

void TKSN_BitmapBrush::OnDraw(TKSN_Mesh*, TKSN_Viewport* viewport, float fx, float fy)
{
    DrawBrushShape(viewport, fx, fy, nullptr);
}
