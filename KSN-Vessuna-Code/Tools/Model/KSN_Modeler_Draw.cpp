// The modeller base's drawing: a polygon's outline over the viewport. The
// only GL calls of the modelling tools.
#include "KSN_Modeler.h"

#include <GL/gl.h>

#include <vector>

#include "KSN_Mesh.h"
#include "KSN_Viewport.h"

void TKSN_Modeler::DrawPolygonInViewport(TKSN_Mesh* mesh, TKSN_Viewport* viewport, TQORPolygon* polygon)
{
    if (!mesh || !viewport || !polygon || !polygon->Points || polygon->Count < 2 || !mesh->resolvedVertices) return;
    // The screen points once, so both passes draw the same loop.
    const float* m = viewport->CombinedMatrix;
    std::vector<float> points;
    points.reserve(2 * size_t(polygon->Count));
    for (int c = 0; c < polygon->Count; ++c) {
        int v = polygon->Points[c].V;
        if (v < 0 || v >= mesh->GetVCount()) continue;
        v = mesh->GetEffectiveVertex(v);
        const float* p = mesh->resolvedVertices + 3 * size_t(v);
        points.push_back(p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12]);
        points.push_back(p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13]);
    }
    struct TPass {
        float width, grey;
    };
    for (const TPass pass : {TPass{3.0f, 0.0f}, TPass{1.0f, 1.0f}}) {
        glLineWidth(pass.width);
        glColor3f(pass.grey, pass.grey, pass.grey);
        glBegin(GL_LINE_LOOP);
        for (size_t i = 0; i + 1 < points.size(); i += 2) glVertex2f(points[i], points[i + 1]);
        glEnd();
    }
    glLineWidth(1.0f);
}
