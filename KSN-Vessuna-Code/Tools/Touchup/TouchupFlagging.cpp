// Painted-polygon flagging: which polygons of a mesh a finished stroke can
// reach, found through the octree under the stroke's screen box, and which
// map bindings they use.
#include "KSN_AffectedLists.h"
#include "KSN_Application.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_PaintBrush.h"
#include "KSN_Project.h"
#include "QORMaterial.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kPolyHidden = 0x1, kPolyLocked = 0x4, kPolyExcluded = 0x100;

} // namespace

bool TKSN_PaintBrush::FlagPolygonsThatAreInAffectedUVRangeViaOctree(TKSN_Mesh* mesh, TKSN_Viewport* viewport)
{
    if (!mesh || !Project) return false;
    if (mesh->MaterialMaps)
        for (TQORMaterialMap* binding : *mesh->MaterialMaps)
            if (binding) binding->NoPolygonInStroke = true;

    const bool doubleSided = mesh->DoRenderDoubleSided();
    mesh->GetVisiblePolygonCount();
    const bool useSymmetry = Project->DoUseSymmetry(mesh);
    const bool perVertex = DoPerVertexCulling();
    if (!perVertex) DoBackfaceCulling(mesh);
    const bool perVertexTest = perVertex && !doubleSided && !useSymmetry;

    // Some but not all visible vertices selected: only the selection is painted.
    int selected = 0, visible = 0;
    {
        std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
        if (objects) {
            for (TKSN_Object* object : *objects)
                if (object && object->Mesh && Project->CanAffectObject(object))
                    selected += object->Mesh->GetSelectedVertexCount();
            for (TKSN_Object* object : *objects) {
                TKSN_Mesh* other = object ? object->Mesh.get() : nullptr;
                if (!other || !Project->CanAffectObject(object) || object->GetCustomBooleanProperty("COMPLETELY_LOCKED"))
                    continue;
                if (selected >= 1 && other->GetSelectedVertexCount() <= 0) continue;
                visible += other->GetVisibleVertexCount();
            }
        }
    }
    TotalSelectedVertexCountForPaintingPurposes = selected;
    const bool selectionTest = selected != 0 && selected < visible;
    const bool polygonSelection = App && App->selectionType == eSelectionType_Polygon;
    const bool vertexSelection = App && App->selectionType == eSelectionType_Vertex;

    if (!mesh->IsOctreeValid()) mesh->BuildOctree();
    if (!mesh->IsOctreeValid() || !mesh->visiblePolygons) return false;
    std::vector<TQOROctreeNode<int>*> nodes;
    float rectMin[3] = {StrokeBox[0], StrokeBox[1], -1e30f}, rectMax[3] = {StrokeBox[2], StrokeBox[3], 1e30f};
    Project->GetCulledOctreeNodeList(nodes, mesh, viewport, mesh->octreeRoot.get(), 0, mesh->GetMaxOctreeDepth() / 2,
                                     true, false, true, rectMin, rectMax, useSymmetry);

    const float* m = viewport ? KSN_GetViewportMatrix(viewport) : nullptr;
    const int method = Project->GetCullingMethod();
    const bool smartMarks = mesh->cflagVertices[eCFlag_Channel_Overlay] != nullptr;
    int lastMaterial = -1;
    bool lastAnswer = false, known = false;
    for (TQOROctreeNode<int>* node : nodes) {
        for (int k = std::max(0, node->PolygonBegin); k < node->PolygonEnd && k < mesh->visiblePolygonCount; ++k) {
            const int polygon = mesh->visiblePolygons[k];
            if (polygon < 0 || polygon >= mesh->polygonCount) continue;
            const int n = mesh->vGetPolyN(polygon);
            auto vertex = [&](int corner) { return mesh->vGetPolyV(polygon, corner); };
            bool validCorners = n > 0;
            for (int c = 0; c < n && validCorners; ++c) validCorners = vertex(c) >= 0 && vertex(c) < mesh->vertexCount;
            if (!validCorners) continue;
            if (!useSymmetry && m && mesh->resolvedVertices) {
                float lo[2] = {3.4e38f, 3.4e38f}, hi[2] = {-3.4e38f, -3.4e38f};
                for (int c = 0; c < n; ++c) {
                    const float* p = mesh->resolvedVertices + 3 * vertex(c);
                    const float sx = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
                    const float sy = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
                    lo[0] = std::min(lo[0], sx), hi[0] = std::max(hi[0], sx);
                    lo[1] = std::min(lo[1], sy), hi[1] = std::max(hi[1], sy);
                }
                if (hi[0] < -1.01f || hi[1] < -1.01f || lo[0] > 1.01f || lo[1] > 1.01f) continue;
            }
            if (mesh->PolygonFlags[polygon] & (kPolyHidden | kPolyLocked)) continue;
            if (method == KSN_CULLING_SMART) {
                bool marked = false;
                for (int c = 0; c < n && !marked; ++c)
                    marked = smartMarks && mesh->CFlag_TestVertex(eCFlag_Channel_Overlay, vertex(c));
                if (!marked) continue;
            }
            if (perVertexTest && viewport) {
                bool allCulled = true;
                for (int c = 0; c < n && allCulled; ++c) allCulled = Project->IsVertexCulled(mesh, viewport, vertex(c));
                if (allCulled) continue;
            }
            if (selectionTest) {
                bool keep = false;
                if (vertexSelection) {
                    for (int c = 0; c < n && !keep; ++c) keep = mesh->GetResolvedVSelect(vertex(c)) > 1e-30f;
                } else if (polygonSelection) {
                    keep = mesh->GetResolvedPSelect(polygon) > 1e-30f;
                }
                if (!keep) continue;
            }
            const int materialIndex = mesh->Polygons[polygon].Material;
            if (!known || materialIndex != lastMaterial) {
                known = true;
                lastMaterial = materialIndex;
                lastAnswer = false;
                TQORMaterial* material = mesh->Materials && materialIndex >= 0 &&
                                                 materialIndex < mesh->Materials->GetItemCount()
                                             ? KSN_MaterialFromThingy(mesh->Materials->GetItem(materialIndex))
                                             : nullptr;
                if (material)
                    for (TQORMaterialChannel* channel : material->ArbChannels) {
                        const uint32_t id = channel ? uint32_t(channel->GetMapID()) : 0;
                        auto* binding = id ? dynamic_cast<TQORMaterialMap*>(__GetThingyFromID(id)) : nullptr;
                        if (!binding || !Project->IsMapBindingRelevantToPainting(binding, mesh, viewport)) continue;
                        binding->NoPolygonInStroke = false;
                        lastAnswer = true;
                    }
            }
            if (!lastAnswer) continue;
            mesh->PolygonFlags[polygon] &= ~kPolyExcluded;
            AddAffectedPolygon(polygon);
        }
    }
    return gAffectedPolygonCount > 0;
}
