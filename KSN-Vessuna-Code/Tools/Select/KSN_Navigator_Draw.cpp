// The navigators' drawing: the motion guide of the pan and rotate tools and
// the zoom tool's rubber band. Drawn in normalised viewport coordinates; the
// caller has set identity matrices.
#include "KSN_Navigator.h"

#include <GL/gl.h>

void TKSN_Navigator::OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    TKSN_Tool::OnDraw(mesh, viewport, fx, fy);
    if (MouseState != 0) return;
    if (GetDirDepth() && DepthIsEnabled())
        DrawDepthMotionHorizontally(mesh, viewport, fx, fy);
    else
        DrawHorizVertMotion(mesh, viewport, fx, fy);
}

void TKSN_ZoomView::DrawRubberBand(float fx, float fy)
{
    // Black dashes under white ones in the gaps, so the band shows on any picture.
    struct TPass {
        GLushort pattern;
        float grey;
    };
    constexpr TPass passes[2] = {{0xAAAA, 0.0f}, {0x5555, 1.0f}};
    glLineWidth(1.0f);
    glEnable(GL_LINE_STIPPLE);
    for (const TPass& pass : passes) {
        glLineStipple(1, pass.pattern);
        glColor3f(pass.grey, pass.grey, pass.grey);
        glBegin(GL_LINE_LOOP);
        glVertex2f(PressX, PressY);
        glVertex2f(fx, PressY);
        glVertex2f(fx, fy);
        glVertex2f(PressX, fy);
        glEnd();
    }
    glDisable(GL_LINE_STIPPLE);
}
