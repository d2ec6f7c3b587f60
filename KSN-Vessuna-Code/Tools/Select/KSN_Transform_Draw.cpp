// The transform tools' drawing: while a button is down, the box of every
// affected object drawn through its total matrix (black under white, half
// transparent), then the motion guide.
#include "KSN_Transform.h"

#include <GL/gl.h>

#include <algorithm>

#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Viewport.h"
#include "QORString.h"

namespace {

// Shows during a drag where the affected objects are going, using fixed-function OpenGL. OnDraw
// saves both matrix stacks, loads the viewport's own matrices, then multiplies in a mesh's current
// total matrix and hands DrawBoxEdges the box copied at the press. The box stays in base space, so
// only the matrix makes it follow the drag.
void DrawBoxEdges(const float* lo, const float* hi)
{
    for (const float z : {lo[2], hi[2]}) {
        glBegin(GL_LINE_LOOP);
        glVertex3f(lo[0], lo[1], z);
        glVertex3f(hi[0], lo[1], z);
        glVertex3f(hi[0], hi[1], z);
        glVertex3f(lo[0], hi[1], z);
        glEnd();
    }
    // The loops above give four edges at each z; these four lines join their corners, which
    // completes the box's 12 edges.
    glBegin(GL_LINES);
    for (const float x : {lo[0], hi[0]})
        for (const float y : {lo[1], hi[1]}) {
            glVertex3f(x, y, lo[2]);
            glVertex3f(x, y, hi[2]);
        }
    glEnd();
}

} // namespace

void TKSN_Transform::OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    TKSN_Tool::OnDraw(mesh, viewport, fx, fy);
    if (MouseState != 0 || !viewport) return;

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadMatrixf(viewport->ProjectionMatrix);
    // Moving in depth changes little on screen: the boxes shimmer to show it.
    if (dynamic_cast<TKSN_MoveTransform*>(this) && GetDirDepth() && QORrandom(2) != 0) {
        const int a = QORrandom(3);
        const int b = QORrandom(3);
        const float width = float(std::max(1, int(viewport->WindowWidth)));
        const float height = float(std::max(1, int(viewport->WindowHeight)));
        float shifted[16];
        std::copy(viewport->ProjectionMatrix, viewport->ProjectionMatrix + 16, shifted);
        // Elements 12 and 13 hold the x and y translation of a column-major matrix. With a = 2 and
        // a width of 1000 the shift is 0.0005, a quarter of a pixel where w is 1.
        shifted[12] += float(a - 1) * 0.5f / width;
        shifted[13] += float(b - 1) * 0.5f / height;
        glLoadMatrixf(shifted);
    }
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixf(viewport->ModelViewMatrix);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (TKSN_Object* object : KSN_GetTransformAffectedObjects()) {
        const TPressTransform* press = PressOf(object->Mesh.get());
        // Without a copy from the press there is no box to draw.
        if (!press) continue;
        glPushMatrix();
        glMultMatrixf(object->Mesh->TotalMatrix);
        const struct {
            float grey, width;
        } passes[2] = {{0.0f, 3.0f}, {1.0f, 1.0f}};
        for (const auto& pass : passes) {
            glColor4f(pass.grey, pass.grey, pass.grey, 0.5f);
            glLineWidth(pass.width);
            DrawBoxEdges(press->BoxMin, press->BoxMax);
        }
        glPopMatrix();
    }
    glLineWidth(1.0f);
    glDisable(GL_BLEND);

    // glPopMatrix acts on the current mode's stack, so each pop needs its own mode; modelview goes
    // last and stays current for the guide.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();

    if (GetDirDepth())
        DrawDepthMotionViaConcentricBoxes(mesh, viewport, fx, fy);
    else
        DrawHorizVertMotion(mesh, viewport, fx, fy);
}
