// The project's spatial queries: the pick of the polygon under a point, the
// click check that explains in the message panel why an edit may not show,
// the vertex-culling front end over the background polygon culler, the two
// octree filters and the affected-objects stencil.
//
// Threads: main thread, except that the culled values are shared with the
// culler's worker. A reader first waits for the culler's grid and then holds
// its vertex mutex for its whole evaluation, so every value is computed once,
// by one of the two threads, and a stored value is final. The overlay
// worker's pick (KSN_Project_Picking.h) runs on its own thread and leaves the
// viewport unwritten.
#include "KSN_Project.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "KSN_Application.h"
#include "KSN_DepthBuffer.h"
#include "KSN_GeometryTests.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_PolygonCuller.h"
#include "KSN_Project_Internal.h"
#include "KSN_Project_Picking.h"
#include "KSN_RenderSetup.h"
#include "KSN_SubDMesh.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORMaterial.h"
#include "QORMatrix.h"
#include "QOROctree.h"
#include "QORString.h"
#include "QORTimer.h"

namespace {

// Text ids for CheckObjectAtClickedPoint. Two of these texts are format strings and must match the
// arguments passed there: 1190 takes the object name, 1257 takes the object, channel and material
// names in that order.
constexpr int kTextNoUVMapping = 1190;
constexpr int kTextSymmetryPassiveSide = 1192;
constexpr int kTextSelectionLimitsPaint = 1247;
constexpr int kTextChannelHasNoMap = 1257;
constexpr int kCommandFlashMessagePanel = 412;
// A single bit of a node's Flags. It is tested with & and set with |=, so the other flags in the
// word survive.
constexpr uint32_t kNodeChanged = 0x40000;

// (x, y, depth) of p through a row-by-row matrix, the fourth row unused
// (the views are orthographic).
void MapPoint(const float* m, const float* p, float* out)
{
    // The translation sits in elements 12 to 14, so the point acts as a row vector: with an
    // identity matrix and m[12] = 0.5, the point (0.25, 0, 0) lands on x = 0.75. out must not be
    // the same array as p, because out[0] is written before p[0] is read again.
    out[0] = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    out[1] = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    out[2] = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
}

// The matrix the culler works with for the project's current viewport.
const float* CurrentCullingMatrix(TKSN_Project& project)
{
    // The shared matrix table covers indices 0 to 3 and wins when its entry is set; otherwise the
    // viewport's own matrix serves. The result is null when there is no current viewport either,
    // so callers have to test it.
    const int index = project.GetCurrentViewportIndex();
    if (index >= 0 && index < 4 && ViewportMatrices[index]) return ViewportMatrices[index];
    TKSN_Viewport* viewport = project.GetCurrentViewport();
    return viewport ? viewport->CombinedMatrix : nullptr;
}

// Tells a leaf worth listing from an empty one. Both tree walks here send a childless node without
// content into their child loop, where it drops out.
bool HasLeafContent(const TQOROctreeNode<int>* node)
{
    return node->GetPolygonCount() > 0 || node->GetVertexCount() > 0;
}

} // namespace

// ============================================================================
// [SECTION] Picking
// ============================================================================

namespace {

// The leaves under node that pass the view-volume test of view (none when
// view is null) and whose screen box meets the rectangle (when given).
void CollectNonCulledLeaves(std::vector<TQOROctreeNode<int>*>& list, TQOROctreeNode<int>* node,
                            const TQOR3DViewport* view, const float* combined, const float* rectMin,
                            const float* rectMax)
{
    // Ends the recursion for null child slots too, which is why the loop over Children passes them
    // on untested.
    if (!node) return;
    // The content box, not the cell: a polygon is filed in one leaf but may
    // reach beyond its cell.
    if (view && !view->CubeInView(node->ContentMin, node->ContentMax, 1e-30f)) return;
    // Projects the content box to the screen and compares its bounds with the rectangle. A miss
    // drops the whole subtree, so a node's content box has to enclose the content of its children.
    if (rectMin && rectMax) {
        float min[3], max[3];
        AdjustMinMaxWithMatrix(min, max, combined, true, node->ContentMin, node->ContentMax);
        if (!Kestrune_BoxCollision(min, max, rectMin, rectMax)) return;
    }
    if (node->HasChildren() || !HasLeafContent(node)) {
        for (auto& child : node->Children) CollectNonCulledLeaves(list, child.get(), view, combined, rectMin, rectMax);
        return;
    }
    list.push_back(node);
}

// The pick, with the view-volume planes of planes: the viewport's own, or
// a copy made for a thread that must not write the viewport.
bool PickClosest(TKSN_Project& project, TKSN_Viewport* viewport, const TQOR3DViewport& planes,
                 TKSN_MeshRoot*& outMesh, int& outPolygon, float x, float y, bool ownMesh, bool owner, float* point)
{
    TQORTimer timer;
    timer.Start();
    outMesh = nullptr;
    outPolygon = -1;

    // The pick area is a small rectangle, its height scaled by the aspect. With Aspect 1.5 and the
    // point (0.2, 0.1) it spans 0.199 to 0.201 in x and 0.0985 to 0.1015 in y.
    const float pickMin[2] = {x - 0.001f, y - 0.001f * viewport->Aspect};
    const float pickMax[2] = {x + 0.001f, y + 0.001f * viewport->Aspect};
    const float* m = viewport->CombinedMatrix;
    // Smaller depth is closer. The start value is also a far limit: a hit at depth 10000 or beyond
    // is never taken.
    float bestDepth = 10000.0f;

    // The list is handed over to the caller, so the unique_ptr deletes it on return; the objects
    // in it are not touched.
    std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(project.GetObjectList());
    for (TKSN_Object* object : *objects) {
        if (!object || !object->Mesh) continue;
        TKSN_MeshRoot* mesh = object->Mesh.get();
        // Unless the caller wants the object's own mesh, the subdivided mesh is searched in its
        // place when there is one. Polygon numbers then count in that mesh until the owner step at
        // the end maps them back.
        if (!ownMesh)
            if (TKSN_SubDMesh* subD = object->Mesh->GetSubD_For_Editing()) mesh = subD;
        if (!mesh->resolvedVertices) continue;
        // The leaf walk below starts at octreeRoot, so a stale tree is rebuilt first.
        if (!mesh->IsOctreeValid()) mesh->BuildOctree();

        std::vector<TQOROctreeNode<int>*> leaves;
        // The third component runs from -1e30 to 1e30, so the rectangle selects leaves by screen
        // position alone and depth is left to the triangle test.
        float rectMin[3] = {pickMin[0], pickMin[1], -1e30f}, rectMax[3] = {pickMax[0], pickMax[1], 1e30f};
        CollectNonCulledLeaves(leaves, mesh->octreeRoot.get(), &planes, m, rectMin, rectMax);
        for (TQOROctreeNode<int>* leaf : leaves) {
            // A leaf holds a half-open range into visiblePolygons, not polygon numbers. A range
            // that reaches past the table is cut off at its end.
            for (int k = leaf->PolygonBegin; k >= 0 && k < leaf->PolygonEnd; ++k) {
                if (!mesh->visiblePolygons || k >= mesh->visiblePolygonCount) break;
                const int polygon = mesh->visiblePolygons[k];
                const int corners = mesh->vGetPolyN(polygon);
                if (corners < 3) continue;
                // Splits the polygon into a fan around corner 0: a quad gives (0, 1, 2) for c = 2
                // and (0, 2, 3) for c = 3. A hit in either triangle reports the same polygon.
                for (int c = 2; c < corners; ++c) {
                    const int v[3] = {mesh->vGetPolyV(polygon, 0), mesh->vGetPolyV(polygon, c - 1),
                                      mesh->vGetPolyV(polygon, c)};
                    float s[3][3];
                    // The expression tested next is twice the signed area of the projected
                    // triangle. Corners (0,0), (1,0), (0,1) give 1 and go on; the opposite winding
                    // gives -1 and is skipped, as is a triangle seen edge-on.
                    for (int i = 0; i < 3; ++i) MapPoint(m, mesh->resolvedVertices + 3 * v[i], s[i]);
                    // Front-facing and not degenerate.
                    if ((s[1][0] - s[0][0]) * (s[2][1] - s[0][1]) - (s[1][1] - s[0][1]) * (s[2][0] - s[0][0]) < 1e-30f)
                        continue;
                    float triMin[2], triMax[2];
                    for (int a = 0; a < 2; ++a) {
                        triMin[a] = std::min({s[0][a], s[1][a], s[2][a]});
                        triMax[a] = std::max({s[0][a], s[1][a], s[2][a]});
                    }
                    // Cheaper than the weights below, and it also bounds their tolerance: one
                    // percent of a large triangle is far more than the pick area, but a point
                    // further than that area from the triangle's bounds is already out here.
                    if (!Kestrune_BoxCollision(triMin, triMax, pickMin, pickMax)) continue;

                    // Solves for the barycentric weights of the point relative to corner 2. For
                    // corners (0,0), (1,0), (0,1) and the point (0.25, 0.25), a = 0, b = 1, cc =
                    // -1, d = -1 and det = 1, which gives w0 = 0.5, w1 = 0.25 and a third weight
                    // of 0.25.
                    const float a = s[0][0] - s[2][0], b = s[1][0] - s[2][0];
                    const float cc = s[0][1] - s[2][1], d = s[1][1] - s[2][1];
                    const float det = a * d - b * cc;
                    const float inv = std::fabs(det) > 1e-30f ? 1.0f / det : det;
                    float w0 = (b * (s[2][1] - y) - d * (s[2][0] - x)) * inv;
                    float w1 = (a * (s[2][1] - y) - cc * (s[2][0] - x)) * -inv;
                    const float w2raw = 1.0f - w0 - w1;
                    // The margin lets a point on an edge shared by two triangles hit at least one
                    // of them despite rounding.
                    auto inRange = [](float w) { return w >= -0.01f && w <= 1.01f; };
                    if (!inRange(w0) || !inRange(w1) || !inRange(w2raw)) continue;
                    // Pulls a point accepted by the margin back towards the triangle, then derives
                    // the third weight again so that the sum stays 1: w0 = -0.005 and w1 = 0.4
                    // become 0, 0.4 and 0.6.
                    w0 = std::clamp(w0, 0.0f, 1.0f);
                    w1 = std::clamp(w1, 0.0f, 1.0f);
                    const float w2 = 1.0f - w0 - w1;
                    const float depth = w0 * s[0][2] + w1 * s[1][2] + w2 * s[2][2];
                    // At equal depth the earlier hit stays. Written as a negation, the test also
                    // turns away a depth that is not a number.
                    if (!(depth < bestDepth)) continue;
                    bestDepth = depth;
                    outMesh = mesh;
                    outPolygon = polygon;
                    // The point returned is in screen space, in the coordinates of x and y with
                    // the depth third, not in object space.
                    if (point) {
                        point[0] = w0 * s[0][0] + w1 * s[1][0] + w2 * s[2][0];
                        point[1] = w0 * s[0][1] + w1 * s[1][1] + w2 * s[2][1];
                        point[2] = depth;
                    }
                }
            }
        }
    }
    timer.Stop();
    OS.DebugMessage("Time to find closest polygon is %.4f", timer.Read());
    if (!outMesh) return false;
    if (owner) {
        // The index has to be mapped first, while outMesh is still the mesh that was hit.
        outPolygon = outMesh->GetOwnerIP(outPolygon);
        if (TKSN_Mesh* base = outMesh->GetOwnerMesh()) outMesh = base;
    }
    return true;
}

} // namespace

bool TKSN_Project::GetClosestPolygonAndMesh(TKSN_Viewport* viewport, TKSN_MeshRoot*& outMesh, int& outPolygon,
                                            float x, float y, bool ownMesh, bool owner, float* point)
{
    outMesh = nullptr;
    outPolygon = -1;
    if (!viewport) return false;
    // Writes the planes into the viewport itself, which is why other threads need the variant
    // below.
    viewport->calcViewVolumePlanes();
    return PickClosest(*this, viewport, *viewport, outMesh, outPolygon, x, y, ownMesh, owner, point);
}

bool KSN_PickClosestPolygonWithOwnPlanes(TKSN_Viewport* viewport, TKSN_MeshRoot*& outMesh, int& outPolygon,
                                         float x, float y, bool ownMesh, bool owner, float* point)
{
    outMesh = nullptr;
    outPolygon = -1;
    if (!Project || !viewport) return false;
    // The planes from the viewport's matrices, as the pick on the main thread
    // computes them, but into a view of this thread's own.
    TQOR3DViewport planes;
    // Both matrices must be in place before the planes are computed from them. The screen matrix
    // and the aspect are still read from the viewport inside PickClosest.
    std::copy_n(viewport->ProjectionMatrix, 16, planes.ProjectionMatrix);
    std::copy_n(viewport->ModelViewMatrix, 16, planes.ModelViewMatrix);
    planes.calcViewVolumePlanes();
    return PickClosest(*Project, viewport, planes, outMesh, outPolygon, x, y, ownMesh, owner, point);
}

void TKSN_Project::CheckObjectAtClickedPoint(TKSN_Viewport* viewport, float x, float y, bool checkMaps,
                                             bool checkSelection, bool checkSymmetry)
{
    TKSN_MeshRoot* hit = nullptr;
    int polygon = -1;
    // Picks on the subdivided mesh if there is one but asks for the owner, so the hit and the
    // polygon number refer to the base mesh used from here on.
    if (!GetClosestPolygonAndMesh(viewport, hit, polygon, x, y, false, true)) return;
    auto* mesh = dynamic_cast<TKSN_Mesh*>(hit);
    if (!mesh || polygon < 0 || polygon >= mesh->GetPCount()) return;
    TKSN_Object* object = mesh->GetOwnerObject();
    if (!object) return;

    // Counts over all objects that can be affected and are not locked, not just the clicked one: a
    // selection elsewhere also triggers the message.
    int selectedVertices = 0;
    {
        std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(GetObjectList());
        for (TKSN_Object* o : *objects)
            if (o && o->Mesh && CanAffectObject(o) && !o->GetCustomBooleanProperty("COMPLETELY_LOCKED"))
                selectedVertices += o->Mesh->GetSelectedVertexCount();
    }

    // A vertex that maps to another one counts as passive: partner[7] = 3 marks vertex 7, while
    // partner[3] = 3 leaves vertex 3 active. One such corner is enough.
    bool touchesPassiveSide = false;
    if (const int32_t* partner = mesh->activeVertexPartnerA) {
        for (int c = 0; c < mesh->vGetPolyN(polygon); ++c) {
            const int v = mesh->vGetPolyV(polygon, c);   // through the weld map when welded
            if (v >= 0 && v < mesh->GetVCount() && partner[v] != v) touchesPassiveSide = true;
        }
    }

    TQORMaterial* material = nullptr;
    TQORMaterialChannel* channel = nullptr;
    const int materialIndex = mesh->vGetPolyM(polygon);
    if (mesh->Materials) material = mesh->Materials->GetItemAs(materialIndex);
    if (material && viewport) channel = material->GetChannelFromName(viewport->materialChannelName);

    // At most one message is shown, the first that applies. Missing UVs come before a missing map,
    // and both before symmetry and selection; if none applies, nothing is printed and the panel
    // does not flash.
    std::string message;
    if (checkMaps && mesh->GetTVCount() == 0)
        message = QORFormat(Lang.GetText(kTextNoUVMapping), object->GetName());
    else if (checkMaps && channel && channel->GetMapID() == 0)
        message = QORFormat(Lang.GetText(kTextChannelHasNoMap), object->GetName(), channel->GetName(),
                            material->GetName());
    else if (checkSymmetry && touchesPassiveSide && object->SymmetryEnabled)
        message = Lang.GetText(kTextSymmetryPassiveSide);
    else if (checkSelection && selectedVertices > 0)
        message = Lang.GetText(kTextSelectionLimitsPaint);
    else
        return;
    // The text goes in as an argument, not as the format, so a percent sign in an object or
    // material name prints as it is.
    OS.PrintMessageNoRepeat("%s", message.c_str());
    QOREvents_PushEvent(kCommandFlashMessagePanel);
}

// ============================================================================
// [SECTION] Vertex culling
// ============================================================================

void TKSN_Project::StartVertexCulling()
{
    if (!PolygonCuller) return;
    OS.DebugMessage("Starting vertex culling");
    // The flag means that culling has been started for the present state, not that it has
    // finished; it keeps StartVertexCullingIfNecessary from starting it again.
    if (App) App->vertexCullingValid = true;
    PolygonCuller->Start();
}

void TKSN_Project::StartVertexCullingIfNecessary(bool wait)
{
    // Methods 0 and 2 use no stored values: GetVertexCulledValue answers 1 for them without asking
    // the culler, so there is nothing to start.
    const int method = GetCullingMethod();
    if (method == 0 || method == 2) return;
    if (App && !App->vertexCullingValid && PolygonCuller) StartVertexCulling();
    if (wait && PolygonCuller) PolygonCuller->WaitForInitialSetup();
}

void TKSN_Project::WaitForVertexCullingToBecomeReady()
{
    const int method = GetCullingMethod();
    if (method == 0 || method == 2 || !PolygonCuller) return;
    if (App && App->vertexCullingValid)
        PolygonCuller->WaitForInitialSetup();
    else
        StartVertexCullingIfNecessary(true);
}

void TKSN_Project::CancelVertexCulling()
{
    KSN_ProjectApp_InvalidateVertexCulling();
    if (PolygonCuller) PolygonCuller->CancelThread(true);
}

void TKSN_Project::StopVertexCullingWorker()
{
    if (PolygonCuller) PolygonCuller->StopWorkerKeepingResults();
}

// Gives 0 for a culled vertex and 1 for a visible one, computing the value on first request and
// keeping it in the mesh. An entry below -0.9 marks a value not computed yet. A bad mesh or index
// gives 0, while a missing culler or value array gives 1.
float TKSN_Project::GetVertexCulledValue(TKSN_Mesh* mesh, int vertex)
{
    const int method = GetCullingMethod();
    if (method == 0 || method == 2) return 1.0f;
    if (!mesh || vertex < 0 || vertex >= mesh->GetVCount()) return 0.0f;
    // A vertex on the passive side of a symmetry shares its partner's value, so both sides are
    // culled alike. An entry out of range leaves the vertex as it is.
    if (const int32_t* partner = mesh->activeVertexPartnerA) {
        const int mapped = partner[vertex];
        if (mapped >= 0 && mapped < mesh->GetVCount()) vertex = mapped;
    }
    if (!PolygonCuller) return 1.0f;
    // The wait comes before the lock because the worker uses the same mutex; waiting with it held
    // could block both threads. The lock then lasts until the return, so testing an entry and
    // storing it are one step.
    PolygonCuller->WaitForInitialSetup();
    std::scoped_lock lock(PolygonCuller->VertexMutex);

    float* values = mesh->VertexCulledValues;
    if (!values) return 1.0f;
    const float* matrix = CurrentCullingMatrix(*this);
    // The table is indexed by vertex, so it is used only while its row count matches the mesh.
    const bool hasTable = mesh->vertexPolygons.GetRowCount() == mesh->GetVCount();

    auto computePoint = [&](int v) -> float {
        if (values[v] < -0.9f) {
            float p[3] = {0, 0, 0};
            if (matrix && mesh->resolvedVertices) MapPoint(matrix, mesh->resolvedVertices + 3 * v, p);
            values[v] = PolygonCuller->IsPointObscured(mesh, v, p, false) ? 0.0f : 1.0f;
        }
        return values[v];
    };

    switch (method) {
    // Judges by facing alone: the vertex is visible as soon as one adjoining polygon's normal has
    // a positive dot product with the view vector. row[0] holds the count and the polygons follow,
    // so a row of 2, 5, 9 means polygons 5 and 9.
    case 1: {
        if (values[vertex] < -0.9f) {
            float value = 0.0f;
            TKSN_Viewport* viewport = GetCurrentViewport();
            if (hasTable && viewport && mesh->polygonNormals) {
                const int* row = mesh->vertexPolygons.GetRow(vertex);
                const float* view = viewport->ViewVector;
                for (int j = 1; row && j <= row[0]; ++j) {
                    const float* n = mesh->polygonNormals + 3 * row[j];
                    if (n[0] * view[0] + n[1] * view[1] + n[2] * view[2] > 0.0f) value = 1.0f;
                }
            }
            values[vertex] = value;
        }
        return values[vertex];
    }
    case 3:
        return computePoint(vertex);
    // The strictest method: every corner of every adjoining polygon must be visible, and the first
    // obscured one decides. Only each corner's own value is stored, never this combined answer,
    // because method 3 reads the same array.
    case 4: {
        const int* row = hasTable ? mesh->vertexPolygons.GetRow(vertex) : nullptr;
        if (!row || row[0] == 0) return values[vertex];
        for (int j = 1; j <= row[0]; ++j) {
            const int polygon = row[j];
            for (int c = 0; c < mesh->vGetPolyN(polygon); ++c) {
                const int corner = mesh->vGetPolyV(polygon, c);
                if (corner < 0 || corner >= mesh->GetVCount()) continue;
                if (computePoint(corner) < 1e-30f) return 0.0f;
            }
        }
        return computePoint(vertex);
    }
    default:
        return 0.0f;
    }
}

bool TKSN_Project::IsVertexCulled(TKSN_Mesh* mesh, TKSN_Viewport*, int vertex)
{
    const int method = GetCullingMethod();
    if (method == 0 || method == 2) return false;
    return IsVertexObscured(mesh, vertex);
}

// ============================================================================
// [SECTION] Octree filters
// ============================================================================

void GetListOfNonCulledOctreeNodes_Recurse(std::vector<TQOROctreeNode<int>*>& list, TQOROctreeNode<int>* node,
                                           TKSN_Viewport* viewport, bool testView, const float* rectMin,
                                           const float* rectMax)
{
    if (!viewport) return;
    // Leaves are appended, so the list keeps what it held before. The screen matrix is needed for
    // the rectangle even when the view test is off.
    CollectNonCulledLeaves(list, node, testView ? viewport : nullptr, viewport->CombinedMatrix, rectMin, rectMax);
}

void TKSN_Project::GetCulledOctreeNodeList(std::vector<TQOROctreeNode<int>*>& list, TKSN_Mesh* mesh,
                                           TKSN_Viewport* viewport, TQOROctreeNode<int>* node, int depth, int passed,
                                           bool testView, bool testDirection, bool testRectangle, float* rectMin,
                                           float* rectMax, bool toObjectSpace)
{
    if (!node || !mesh) return;
    // A rejected node takes its whole subtree with it.
    if (mesh->CullOctreeNode(viewport, node, testView, testDirection, testRectangle, rectMin, rectMax, toObjectSpace))
        return;
    if (node->HasChildren() || !HasLeafContent(node)) {
        for (auto& child : node->Children)
            GetCulledOctreeNodeList(list, mesh, viewport, child.get(), depth + 1, passed, testView, testDirection,
                                    testRectangle, rectMin, rectMax, toObjectSpace);
        return;
    }
    list.push_back(node);
}

// ============================================================================
// [SECTION] Affected-objects stencil
// ============================================================================

void TKSN_Project::GenerateAffectedObjectsStencil()
{
    TKSN_Viewport* viewport = GetCurrentViewport();
    if (!viewport) return;
    const int width = viewport->WindowWidth, height = viewport->WindowHeight;
    TQORImageMap& stencil = AffectedObjectsStencil;
    // The image is set up again only when its size or format no longer fits, so repeated calls for
    // one window reuse the memory.
    if (stencil.GetWidth() != width || stencil.GetHeight() != height || !stencil.GetPixels() ||
        stencil.GetBytesPerPixel() != 1)
        stencil.SetDimensions(width, height, 1);
    unsigned char* pixels = stencil.GetPixels();
    if (!pixels) {
        AffectedObjectsStencilValid = false;
        return;
    }
    TKSN_DepthBuffer* depthBuffer = viewport->GetDepthBuffer();
    const float* depth = nullptr;
    // The depth values are read with the stencil's own index, so a buffer of another size or type
    // cannot be used and counts as no depth data.
    if (depthBuffer && depthBuffer->width == width && depthBuffer->height == height &&
        depthBuffer->type == DEPTH_BUFFER_TYPE_FLOAT)
        depth = depthBuffer->GetDataFloat();
    const size_t count = size_t(width) * size_t(height);
    if (!depth) {
        // Without depth data everything may be painted; try again next time.
        std::fill(pixels, pixels + count, uint8_t(255));
        AffectedObjectsStencilValid = false;
        return;
    }
    // One byte per pixel: a depth of 0.5 gives 255, a depth of 0 gives 0.
    for (size_t i = 0; i < count; ++i) pixels[i] = depth[i] > 1e-8f ? 255 : 0;
    AffectedObjectsStencilValid = true;
}

void TKSN_Project::GenerateAffectedObjectsStencilIfNecessary()
{
    TKSN_Viewport* viewport = GetCurrentViewport();
    // The size comparison catches a resized window, or a switch to a viewport of another size,
    // that nobody reported through InvalidateAffectedObjectsStencil.
    if (!viewport || !AffectedObjectsStencilValid || AffectedObjectsStencil.GetWidth() != viewport->WindowWidth ||
        AffectedObjectsStencil.GetHeight() != viewport->WindowHeight)
        GenerateAffectedObjectsStencil();
}

void TKSN_Project::InvalidateAffectedObjectsStencil() { AffectedObjectsStencilValid = false; }

// ============================================================================
// [SECTION] Module functions
// ============================================================================

void CopyNodeChangedFlagsUpward(TKSN_Mesh* mesh)
{
    if (!mesh) return;
    for (TQOROctreeNode<int>* leaf : mesh->GetBottomLevelOctreeNodeList()) {
        if (!leaf || !(leaf->Flags & kNodeChanged)) continue;
        // Marks each ancestor up to the root, so a walk from the top can skip branches without the
        // flag. Flags are only added here, never cleared.
        for (TQOROctreeNode<int>* node = leaf->Parent; node; node = node->Parent) node->Flags |= kNodeChanged;
    }
}

// Computes a times m into m. In the row-vector layout of MapPoint, a then acts before m: a shift
// by 1 in x as a and a scale by 2 as m send x = 0 to 2. The product is built in a separate array
// because m is read throughout the loops.
void QORMatrix_PreMultiplyMatrix4x4(float* m, const float* a)
{
    float out[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[4 * i + k] * m[4 * k + j];
            out[4 * i + j] = sum;
        }
    std::copy(out, out + 16, m);
}
