// The grabbers' cursors and the texture grabber's dashed selection outline.
#include "KSN_Grabbers.h"

#include <GL/gl.h>

void TKSN_ColorGrabberBrush::OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y)
{
    TKSN_Tool::OnDraw(mesh, viewport, x, y);
}

void TKSN_TextureGrabberBrush::OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y)
{
    TKSN_Tool::OnDraw(mesh, viewport, x, y);
    // The outline shows only while the button is down.
    if (MouseState != 0) return;
    glLineWidth(1.0f);
    glEnable(GL_LINE_STIPPLE);
    // Drawn twice with complementary patterns, so the dashes alternate black and white.
    for (int pass = 0; pass < 2; ++pass) {
        // With factor 1 each pattern bit covers one pixel, so the colours alternate pixel by
        // pixel.
        glLineStipple(1, pass == 0 ? 0xAAAA : 0x5555);
        glColor3f(float(pass), float(pass), float(pass));
        if (Freehand) {
            glBegin(GL_LINES);
            // Fewer than two points give no segment. The last point is not joined to the first,
            // though the release tests the points as a closed polygon.
            for (int i = 0; i + 1 < Points->Count(); ++i) {
                glVertex2f((*Points)[i]->X, (*Points)[i]->Y);
                glVertex2f((*Points)[i + 1]->X, (*Points)[i + 1]->Y);
            }
            glEnd();
        } else {
            glBegin(GL_LINE_LOOP);
            // Press and current point are opposite corners, as in the box that the release cuts
            // out.
            glVertex2f(PressX, PressY);
            glVertex2f(x, PressY);
            glVertex2f(x, y);
            glVertex2f(PressX, y);
            glEnd();
        }
    }
    glDisable(GL_LINE_STIPPLE);
}
