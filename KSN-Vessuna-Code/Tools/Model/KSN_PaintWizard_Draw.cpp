// The Paint Setup Wizard's UV display: the unit UV square in white over the
// middle of the current viewport with every object's layout in black
// outlines (only the selected polygons while part of the surface is
// selected). The only GL calls of the wizard.
#include "KSN_PaintWizard.h"

#include <GL/gl.h>

#include <vector>

#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Viewport.h"

namespace {

constexpr uint32_t kSelectionDisplayBit = 0x4000;   // set by the selected-list rebuild on listed polygons

void OutlinePolygon(TKSN_Mesh* mesh, int p)
{
    const TQORPolygon& polygon = mesh->Polygons[p];
    glBegin(GL_POLYGON);
    for (int c = 0; polygon.Points && c < polygon.Count; ++c) {
        const int t = polygon.Points[c].VT;
        // A corner without a texture vertex has no UV to draw.
        if (t < 0 || t >= mesh->GetTVCount()) continue;
        glVertex2f(mesh->tVertices[2 * t], mesh->tVertices[2 * t + 1]);
    }
    glEnd();
}

} // namespace

void TKSN_PaintWizard::OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    TKSN_Tool::OnDraw(mesh, viewport, fx, fy);
    if (!DisplayUV || !mesh) return;

    glClear(GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScalef(1.7f, 1.7f, 0.0f);
    glTranslatef(-0.5f, -0.5f, 0.0f);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);

    glColor4f(1.0f, 1.0f, 1.0f, 0.8f);
    glBegin(GL_QUADS);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners) {
        glTexCoord2f(c[0], c[1]);
        glVertex2f(c[0], c[1]);
    }
    glEnd();
    glDisable(GL_BLEND);
    glColor3f(0.0f, 0.0f, 0.0f);
    glBegin(GL_LINE_LOOP);
    for (const auto& c : corners) glVertex2f(c[0], c[1]);
    glEnd();

    std::vector<TKSN_Object*> objects;
    const TKSN_ToolProjectHooks& tools = KSN_GetToolProjectHooks();
    if (tools.GetObjects) tools.GetObjects(objects);
    std::vector<TKSN_Mesh*> meshes;
    long long selected = 0, visible = 0;
    for (TKSN_Object* object : objects) {
        TKSN_Mesh* m = object ? object->Mesh.get() : nullptr;
        if (!m) continue;
        if (!m->SelectedListsValid) m->BuildSelectedVerticesAndPolygons2(true, false);
        selected += m->SelectedPolygonCount;
        visible += m->GetVisiblePolygonCount();
        meshes.push_back(m);
    }
    const bool onlySelected = selected > 0 && selected < visible;

    glColor3f(0.0f, 0.0f, 0.0f);
    glLineWidth(1.0f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    for (TKSN_Mesh* m : meshes) {
        if (onlySelected) {
            for (int i = 0; i < m->SelectedPolygonCount; ++i) {
                const int p = m->SelectedPolygons[i];
                if (p >= 0 && p < m->GetPCount() && (m->PolygonFlags[p] & kSelectionDisplayBit)) OutlinePolygon(m, p);
            }
        } else {
            for (int p = 0; p < m->GetPCount(); ++p)
                if (!m->IsPolyHidden(p)) OutlinePolygon(m, p);
        }
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}
