// The geometric brushes' previews: the shape's marquee outline while the
// button is down, the path through the clicked points, and the cursors.
#include "KSN_GeometricBrushes.h"

#include <GL/gl.h>

#include <cmath>

#include "KSN_Project.h"
#include "KSN_TextureBrushImage.h"
#include "KSN_RendererUtils.h"
#include "KSN_Viewport.h"

namespace {

// Runs draw with a pixel projection of the viewport, then restores both matrices.
template <class F> void InPixelProjection(TKSN_Viewport* viewport, F draw)
{
    // Inside draw one unit is one viewport pixel, with the origin at the bottom left. GL_MODELVIEW
    // is the current mode while draw runs, and again on return, because that stack is popped last.
    // A draw that pushes matrices must pop them itself, or the wrong ones are restored here.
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

// The end points are in pixels, as InPixelProjection sets them up. The callers put one
// glBegin(GL_POINTS) and glEnd pair around a whole group of these calls.
void Marquee(TKSN_Viewport* viewport, float ax, float ay, float bx, float by)
{
    const float a[3] = {ax, ay, 0.0f}, b[3] = {bx, by, 0.0f};
    Rasterize_Line_For_SelectionOverlay_Marquee_With_GL_Points(a, b, viewport->WindowWidth, viewport->WindowHeight,
                                                               255);
}

// The colourised brush image as the bound 2D texture, or false when the
// preview draws no image (tiling on, no brush image, or no pixels).
bool BindBrushImage(TKSN_GeometryBrush* brush)
{
    // A true result leaves blending and texturing switched on, so the caller must draw and then
    // call UnbindBrushImage. After a false result there is nothing to undo.
    if (!Project || brush->UseBrushTiling() || !brush->UseBrushImage()) return false;
    TKSN_TextureBrushImage* image = Project->GetCurrentColorizeTextureBrushImage();
    if (!image || image->GetWidth() <= 0 || image->GetHeight() <= 0) return false;
    // Made again at every press: the brush image may have changed in between.
    if (!image->GetGLTexure() || !brush->PreviewTextureReady) {
        image->MakeGLTexture(1024, 1024);
        brush->PreviewTextureReady = true;
    }
    // If making the texture failed, the handle is still zero. The condition above tests the handle
    // as well as PreviewTextureReady, so the next draw tries again.
    if (!image->GetGLTexure()) return false;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // White keeps the image's own colours under OpenGL's default modulate mode, and the strength
    // scales its alpha: at strength 0.5 an opaque pixel is drawn half transparent.
    glColor4f(1.0f, 1.0f, 1.0f, brush->GetStrength());
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, image->GetGLTexure());
    return true;
}

void UnbindBrushImage()
{
    // Blending is switched off, not put back to what it was before. The blend function and the
    // current colour stay as BindBrushImage set them.
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

} // namespace

void TKSN_FloodFillBrush::OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y)
{
    // There is no outline to preview: the region is worked out from the release point in
    // ProcessOverlayGeometric.
    TKSN_Tool::OnDraw(mesh, viewport, x, y);
}

void TKSN_ConnectedLineBrush::OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y)
{
    TKSN_Tool::OnDraw(mesh, viewport, x, y);
    if (Project && Project->ToolHasFocus) DrawPath(viewport, x, y, Thickness, ClosePath, true, 0);
}

void TKSN_CombinedGeometryBrush::OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y)
{
    // The rectangle and the ellipse skip TKSN_Tool::OnDraw and ignore x and y, taking their points
    // from the stored press and mouse position. An unknown ShapeType draws nothing.
    switch (ShapeType) {
    case KSN_SHAPE_RECTANGLE: OnDraw_Rectangle(viewport); break;
    case KSN_SHAPE_ELLIPSE: OnDraw_Ellipse(viewport); break;
    case KSN_SHAPE_POLYGON:
        TKSN_Tool::OnDraw(mesh, viewport, x, y);
        // The polygon has no line width and is always closed, so it passes 0 and true where the
        // connected line passes its Thickness and ClosePath.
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
    // Maps -1..1 to pixels: in a viewport 800 wide, ax = -0.5 gives 200 and ax = 0.5 gives 600.
    const float pax = (ax + 1.0f) * 0.5f * w, pay = (ay + 1.0f) * 0.5f * h;
    const float pbx = (bx + 1.0f) * 0.5f * w, pby = (by + 1.0f) * 0.5f * h;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // The image is laid as the stroke's custom mapping lays it: (0, 0) at
    // (first corner x, current y), (1, 1) at (current x, first corner y).
    if (BindBrushImage(this)) {
        // The quad is sent in normalised units under the matrices already in force; only the
        // outline below uses pixels. Since v = 0 follows the current point, an upward drag shows
        // the image upside down compared with a downward one.
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 1.0f);
        glVertex2f(ax, ay);
        glTexCoord2f(1.0f, 1.0f);
        glVertex2f(bx, ay);
        glTexCoord2f(1.0f, 0.0f);
        glVertex2f(bx, by);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(ax, by);
        glEnd();
        UnbindBrushImage();
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    InPixelProjection(viewport, [&] {
        // The outline comes after the image so that it stays visible on top of it.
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
    // This empties the project's overlay on every draw with the button down, even when the ellipse
    // then proves too thin to show, because the size test comes later.
    Project->PaintOverlay.ClearToValue(0);
    float cxN = (PressX + MouseX) * 0.5f, cyN = (PressY + MouseY) * 0.5f;
    if (CentreClickGeometricBrush) {
        cxN = PressX;
        cyN = PressY;
    }
    const float w = float(viewport->WindowWidth), h = float(viewport->WindowHeight);
    const float cx = (cxN + 1.0f) * 0.5f * w, cy = (cyN + 1.0f) * 0.5f * h;
    // The radii run from the centre to the mouse. With the press at pixel 200 and the mouse at
    // 600, the centre is 400 and rx is 200; with the centre click the centre is 200 and rx is 400.
    const float rx = std::fabs(cx - (MouseX + 1.0f) * 0.5f * w), ry = std::fabs(cy - (MouseY + 1.0f) * 0.5f * h);
    if (rx * rx < 1.0f || ry * ry < 1.0f) return;
    // Gives the rim point at an angle and its place in the image, so that the image's box covers
    // the ellipse's box: 0 degrees gives (1, 0.5) and 90 degrees gives (0.5, 1).
    const auto rim = [&](int degrees, float& x, float& y, float& u, float& v) {
        const float t = float(degrees) / 180.0f * float(M_PI);
        x = cx + std::cos(t) * rx;
        y = cy + std::sin(t) * ry;
        u = (std::cos(t) + 1.0f) * 0.5f;
        v = (std::sin(t) + 1.0f) * 0.5f;
    };
    InPixelProjection(viewport, [&] {
        if (BindBrushImage(this)) {
            glBegin(GL_TRIANGLES);
            // Makes 72 slices of 5 degrees. The first runs from -5 to 0 and the last from 350 to
            // 355, so the ring closes without a special case.
            for (int k = 0; k < 360; k += 5) {
                float x0, y0, u0, v0, x1, y1, u1, v1;
                rim(k - 5, x0, y0, u0, v0);
                rim(k, x1, y1, u1, v1);
                glTexCoord2f(0.5f, 0.5f);
                glVertex2f(cx, cy);
                glTexCoord2f(u0, v0);
                glVertex2f(x0, y0);
                glTexCoord2f(u1, v1);
                glVertex2f(x1, y1);
            }
            glEnd();
            UnbindBrushImage();
        }
        glBegin(GL_POINTS);
        // Uses the same 5 degree steps as the slices, so the outline follows the image's edge
        // exactly.
        for (int k = 0; k < 360; k += 5) {
            const float t0 = float(k - 5) / 180.0f * float(M_PI), t1 = float(k) / 180.0f * float(M_PI);
            Marquee(viewport, cx + std::cos(t0) * rx, cy + std::sin(t0) * ry, cx + std::cos(t1) * rx,
                    cy + std::sin(t1) * ry);
        }
        glEnd();
    });
}
