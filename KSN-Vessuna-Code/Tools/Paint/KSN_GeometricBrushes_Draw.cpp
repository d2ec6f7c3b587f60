// The geometric brushes' previews: the shape's marquee outline while the
// button is down, the path through the clicked points, and the cursors.
#include "KSN_GeometricBrushes.h"

#include <GL/gl.h>

#include <cmath>

#include "KSN_Project.h"
#include "KSN_RendererUtils.h"
#include "KSN_Viewport.h"

namespace {

// Runs draw with a pixel projection of the viewport, then restores both matrices.
template <class F> void InPixelProjection(TKSN_Viewport* viewport, F draw)
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, double(viewport->WindowWidth), 0.0, double(viewport->WindowHeight), -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    draw();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void Marquee(TKSN_Viewport* viewport, float ax, float ay, float bx, float by)
{
    const float a[3] = {ax, ay, 0.0f}, b[3] = {bx, by, 0.0f};
    Rasterize_Line_For_SelectionOverlay_Marquee_With_GL_Points(a, b, viewport->WindowWidth, viewport->WindowHeight,
                                                               255);
}

} // namespace

void TKSN_FloodFillBrush::OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y)
{
    TKSN_Tool::OnDraw(mesh, viewport, x, y);
}

void TKSN_ConnectedLineBrush::OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y)
{
    TKSN_Tool::OnDraw(mesh, viewport, x, y);
    if (Project && Project->ToolHasFocus) DrawPath(viewport, x, y, Thickness, ClosePath, true, 0);
}

void TKSN_CombinedGeometryBrush::OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y)
{
    switch (ShapeType) {
    case KSN_SHAPE_RECTANGLE: OnDraw_Rectangle(viewport); break;
    case KSN_SHAPE_ELLIPSE: OnDraw_Ellipse(viewport); break;
    case KSN_SHAPE_POLYGON:
        TKSN_Tool::OnDraw(mesh, viewport, x, y);
        if (Project && Project->ToolHasFocus) DrawPath(viewport, x, y, 0.0f, true, true, 0);
        break;
    default: break;
    }
}

void TKSN_CombinedGeometryBrush::OnDraw_Rectangle(TKSN_Viewport* viewport)
{
    if (MouseState != 0 || !viewport) return;
    float ax, ay, bx, by;
    RectangleCorners(ax, ay, bx, by);
    const float w = float(viewport->WindowWidth), h = float(viewport->WindowHeight);
    const float pax = (ax + 1.0f) * 0.5f * w, pay = (ay + 1.0f) * 0.5f * h;
    const float pbx = (bx + 1.0f) * 0.5f * w, pby = (by + 1.0f) * 0.5f * h;
    InPixelProjection(viewport, [&] {
        glBegin(GL_POINTS);
        Marquee(viewport, pax, pay, pbx, pay);
        Marquee(viewport, pbx, pay, pbx, pby);
        Marquee(viewport, pbx, pby, pax, pby);
        Marquee(viewport, pax, pby, pax, pay);
        glEnd();
    });
}

void TKSN_CombinedGeometryBrush::OnDraw_Ellipse(TKSN_Viewport* viewport)
{
    if (MouseState != 0 || !viewport || !Project) return;
    Project->PaintOverlay.ClearToValue(0);
    float cxN = (PressX + MouseX) * 0.5f, cyN = (PressY + MouseY) * 0.5f;
    if (CentreClickGeometricBrush) {
        cxN = PressX;
        cyN = PressY;
    }
    const float w = float(viewport->WindowWidth), h = float(viewport->WindowHeight);
    const float cx = (cxN + 1.0f) * 0.5f * w, cy = (cyN + 1.0f) * 0.5f * h;
    const float rx = std::fabs(cx - (MouseX + 1.0f) * 0.5f * w), ry = std::fabs(cy - (MouseY + 1.0f) * 0.5f * h);
    if (rx * rx < 1.0f || ry * ry < 1.0f) return;
    InPixelProjection(viewport, [&] {
        glBegin(GL_POINTS);
        for (int k = 0; k < 360; k += 5) {
            const float t0 = float(k - 5) / 180.0f * float(M_PI), t1 = float(k) / 180.0f * float(M_PI);
            Marquee(viewport, cx + std::cos(t0) * rx, cy + std::sin(t0) * ry, cx + std::cos(t1) * rx,
                    cy + std::sin(t1) * ry);
        }
        glEnd();
    });
}
