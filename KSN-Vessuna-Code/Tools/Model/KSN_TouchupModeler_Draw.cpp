// The previews of the direct clicks: the touch-up modeller's and the
// merge-points tool's. Drawn over the viewport in its normalised drawing
// coordinates (identity matrices); point size and line width are left at 1.
#include "KSN_TouchupModeler.h"

#include <GL/gl.h>

#include <algorithm>

#include "KSN_GeometryTests.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_PolygonJoin.h"
#include "KSN_TouchupModeler_Internal.h"
#include "KSN_Viewport.h"
#include "OS.h"

namespace {

struct TPoint {
    float X = 0.0f, Y = 0.0f;
};

// A vertex's resolved position on the viewport.
TPoint ScreenOf(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int v)
{
    // The matrix is read column by column, with the translation in elements 12 and 13. Only x and
    // y are worked out, and they are used as drawing coordinates as they stand. Neither v nor
    // resolvedVertices is checked here, so callers must do that first.
    const float* m = viewport->CombinedMatrix;
    const float* p = mesh->resolvedVertices + 3 * size_t(v);
    return {p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12], p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13]};
}

// Black 8 px under white 4 px.
void MarkedPoint(TPoint p)
{
    // The larger black square has to go first: the white one covers its middle and leaves a rim of
    // about 2 px that shows on light and dark surfaces alike.
    for (const auto& [size, grey] : {std::pair{8.0f, 0.0f}, {4.0f, 1.0f}}) {
        glPointSize(size);
        glColor3f(grey, grey, grey);
        glBegin(GL_POINTS);
        glVertex2f(p.X, p.Y);
        glEnd();
    }
    glPointSize(1.0f);
}

// Black 3 px under white 1 px.
void HighlightedLine(TPoint a, TPoint b)
{
    for (const auto& [width, grey] : {std::pair{3.0f, 0.0f}, {1.0f, 1.0f}}) {
        glLineWidth(width);
        glColor3f(grey, grey, grey);
        glBegin(GL_LINES);
        glVertex2f(a.X, a.Y);
        glVertex2f(b.X, b.Y);
        glEnd();
    }
    glLineWidth(1.0f);
}

// White dashes, then black in the gaps.
void DottedLine(TPoint a, TPoint b)
{
    glEnable(GL_LINE_STIPPLE);
    glLineWidth(1.0f);
    // The two patterns are bitwise complements and the stipple restarts with each segment, so a
    // pixel skipped by the white pass is filled by the black one. Both passes must draw the same
    // ends in the same order to stay in step.
    for (const auto& [pattern, grey] : {std::pair{GLushort(0xAAAA), 1.0f}, {GLushort(0x5555), 0.0f}}) {
        glLineStipple(1, pattern);
        glColor3f(grey, grey, grey);
        glBegin(GL_LINES);
        glVertex2f(a.X, a.Y);
        glVertex2f(b.X, b.Y);
        glEnd();
    }
    glDisable(GL_LINE_STIPPLE);
}

// The range test comes first because VertexInfo is indexed straight after it; -1 from a failed
// pick is therefore simply unusable.
bool VertexUsable(TKSN_Mesh* mesh, int v)
{
    return v >= 0 && v < mesh->GetVCount() && !(mesh->VertexInfo[v].Flags & (QORPoly_Hidden | QORPoly_Locked));
}

// The fan the polygon would be triangulated into from corner first, and its outline.
void DrawFan(TKSN_TouchupModeler& tool, TKSN_Mesh* mesh, TKSN_Viewport* viewport, int polygon, int vertex)
{
    TQORPolygon& p = mesh->Polygons[polygon];
    const int n = p.Count;
    if (n < 3) return;
    // Stays 0 when vertex is not a corner of this polygon, so the fan then starts at the polygon's
    // own first corner.
    int first = 0;
    for (int c = 0; c < n; ++c)
        if (mesh->GetEffectiveVertex(p.Points[c].V) == vertex) first = c;
    const TPoint from = ScreenOf(mesh, viewport, mesh->GetEffectiveVertex(p.Points[first].V));
    // Counts places after first and wraps round. In a quad with first = 1, k = 2 gives corner 3,
    // the diagonal, and k = 3 gives corner 0, which lies along the outline.
    for (int k = 2; k < n; ++k)
        DottedLine(from, ScreenOf(mesh, viewport, mesh->GetEffectiveVertex(p.Points[(first + k) % n].V)));
    tool.DrawPolygonInViewport(mesh, viewport, &p);
}

} // namespace

void TKSN_MergeVerticesModeler::OnDraw(TKSN_Mesh*, TKSN_Viewport* viewport, float, float)
{
    // The mesh argument is ignored. The object is looked up by ID at each draw rather than held as
    // a pointer, so the marks vanish once the lookup finds no object.
    if (!viewport || FirstObjectID == 0) return;
    auto* object = dynamic_cast<TKSN_Object*>(__GetThingyFromID(FirstObjectID));
    TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    if (!mesh || !mesh->resolvedVertices) return;
    if (FirstVertex >= 0 && FirstVertex < mesh->GetVCount()) MarkedPoint(ScreenOf(mesh, viewport, FirstVertex));
    // A vertex number means something only within its own mesh, so the second mark needs both IDs
    // to match before it is projected through the first object's vertices.
    if (SecondObjectID == FirstObjectID && SecondVertex >= 0 && SecondVertex < mesh->GetVCount())
        MarkedPoint(ScreenOf(mesh, viewport, SecondVertex));
}

void TKSN_TouchupModeler::OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y)
{
    if (OperationType == TypeMergePoints) {
        if (DummyMergeVertices) DummyMergeVertices->OnDraw(mesh, viewport, x, y);
        return;
    }
    // Types above 5 have no preview: TypeNone and the operations that work without a pointer
    // position.
    if (!viewport || OperationType > TypeDeleteVertices) return;
    const ksn_touchup::TPick pick = ksn_touchup::PickPolygon(viewport, x, y);
    TKSN_Mesh* picked = pick.Mesh;
    // A non-null Mesh also means that pick.Polygon is within range, so p can index Polygons below
    // without another test.
    if (!picked || !picked->resolvedVertices) return;
    const ksn_touchup::TMaps maps(picked);
    const uint32_t id = picked->OwnerObject ? picked->OwnerObject->GetID() : 0;
    const int p = pick.Polygon;

    switch (OperationType) {
    case TypeSplitPolygons: {
        // Set before the early returns, so TargetMesh follows the mesh under the pointer even when
        // nothing is drawn.
        TargetMesh = picked;
        const int under = ksn_touchup::PickVertex(pick, viewport, x, y);
        if (under < 0 || MouseDownObjectID == 0 || MouseDownVertex == -1) return;
        // The pressed point is already in drawing coordinates and is not projected again.
        const TPoint down{MouseDownPosition[0], MouseDownPosition[1]};
        if (id == MouseDownObjectID) {
            const int* row = MouseDownVertex < picked->vertexPolygons.GetRowCount()
                                 ? picked->vertexPolygons.GetRow(MouseDownVertex)
                                 : nullptr;
            // row[0] holds the count and the polygon numbers follow from index 1. Inside a grid of
            // quads, four polygons meet at the vertex and only the corner diagonally opposite in
            // each passes, which gives four dashed lines.
            for (int k = 1; row && k <= row[0]; ++k) {
                const TQORPolygon& polygon = picked->Polygons[row[k]];
                for (int c = 0; c < polygon.Count; ++c) {
                    const int v = picked->GetEffectiveVertex(polygon.Points[c].V);
                    if (CanSplitPolygon(picked, MouseDownVertex, v)) DottedLine(down, ScreenOf(picked, viewport, v));
                }
            }
            // Drawn after the dashes so that the solid line covers the one to the vertex under the
            // pointer.
            if (CanSplitPolygon(picked, MouseDownVertex, under)) {
                const TPoint there = ScreenOf(picked, viewport, under);
                HighlightedLine(down, there);
                MarkedPoint(there);
            }
        }
        // Outside the object test, so the pressed point stays marked while the pointer is over
        // another object.
        MarkedPoint(down);
        return;
    }
    case TypeSplitEdge: {
        TargetMesh = picked;
        int a = -1, b = -1;
        float pa[3], pb[3];
        GetClosestEdgeOrVertexFromViewport(picked, viewport, p, x, y, a, b, pa, pb, false, true);
        if (a < 0 || b < 0 || a >= picked->GetVCount() || b >= picked->GetVCount()) return;
        if (!maps.VOnMaster(a) || !maps.VOnMaster(b)) return;
        const TPoint A = ScreenOf(picked, viewport, a), B = ScreenOf(picked, viewport, b);
        if (CanSplitEdge(picked, a, b)) {
            float t = 0.5f;
            if (!IsAltHeldRightNow()) {
                // With z at 0 the nearest point is found on the screen, not in space. The call
                // leaves its parameter in a global, which must be read before anything else calls
                // the function. With A.X = 0, B.X = 0.4 and t = 0.25, the mark lands at X = 0.1.
                const float pointer[3] = {x, y, 0.0f}, from[3] = {A.X, A.Y, 0.0f}, to[3] = {B.X, B.Y, 0.0f};
                KSN_PointLineSegmentDistance(pointer, from, to, nullptr);
                t = std::clamp(KSN_PointLineSegmentDistance_Last_t, 0.0f, 1.0f);
            }
            HighlightedLine(A, B);
            MarkedPoint(B);
            MarkedPoint({A.X + (B.X - A.X) * t, A.Y + (B.Y - A.Y) * t});
        }
        // Marked even when the edge cannot be split; a lone point without a line shows that case.
        MarkedPoint(A);
        return;
    }
    case TypeCycleWinding:
    case TypeDeletePolygons:
    case TypeDeleteVertices: {
        if (picked->IsPolyLockedOrHidden(p) || !maps.POnMaster(p)) return;
        const int partner = maps.PPartner(p);
        // The partner equals p when there is no mirror, which avoids drawing the polygon twice.
        // Its hidden and locked state is tested separately, since the two sides can differ.
        const bool partnerToo = partner != p && !picked->IsPolyLockedOrHidden(partner);
        if (OperationType == TypeDeletePolygons) {
            DrawPolygonInViewport(picked, viewport, &picked->Polygons[p]);
            if (partnerToo) DrawPolygonInViewport(picked, viewport, &picked->Polygons[partner]);
            return;
        }
        const int under = ksn_touchup::PickVertex(pick, viewport, x, y);
        if (OperationType == TypeCycleWinding) {
            if (under < 0) return;
            DrawFan(*this, picked, viewport, p, under);
            if (partnerToo) DrawFan(*this, picked, viewport, partner, under);
            return;
        }
        if (!VertexUsable(picked, under)) return;
        MarkedPoint(ScreenOf(picked, viewport, under));
        const int mirror = maps.VPartner(under);
        // A vertex that is its own mirror gets one mark only.
        if (mirror != under && VertexUsable(picked, mirror)) MarkedPoint(ScreenOf(picked, viewport, mirror));
        return;
    }
    default: return;
    }
}
