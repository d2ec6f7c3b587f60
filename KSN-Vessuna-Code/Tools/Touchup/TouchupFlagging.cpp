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
#include "QORThreads.h"
#include "TouchupApply.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kPolyHidden = 0x1, kPolyLocked = 0x4, kPolyExcluded = 0x100;
constexpr size_t kScreenTestBlock = 16384;   // polygons a block of the screen test, never cut by thread count

// The tests of a listed polygon that read only its corners, positions and
// flags: corners that name vertices, the screen box (without symmetry) and
// the hidden and locked bits. They run on the pool ahead of the walk in
// list order, which asks the rest (culling, selection, material).
struct TScreenTest {
    TKSN_Mesh* Mesh = nullptr;
    const float* M = nullptr;   // the viewport's matrix; null: no screen test
    const int* Items = nullptr;   // the visible-polygon slots, in the walk's order
    uint8_t* Pass = nullptr;

    bool Passes(int k) const
    {
        TKSN_Mesh* mesh = Mesh;
        const int polygon = mesh->visiblePolygons[k];
        if (polygon < 0 || polygon >= mesh->polygonCount) return false;
        const int n = mesh->vGetPolyN(polygon);
        if (n <= 0) return false;
        for (int c = 0; c < n; ++c) {
            const int v = mesh->vGetPolyV(polygon, c);
            if (v < 0 || v >= mesh->vertexCount) return false;
        }
        if (M) {
            const float* m = M;
            float lo[2] = {3.4e38f, 3.4e38f}, hi[2] = {-3.4e38f, -3.4e38f};
            for (int c = 0; c < n; ++c) {
                const float* p = mesh->resolvedVertices + 3 * mesh->vGetPolyV(polygon, c);
                const float sx = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
                const float sy = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
                lo[0] = std::min(lo[0], sx), hi[0] = std::max(hi[0], sx);
                lo[1] = std::min(lo[1], sy), hi[1] = std::max(hi[1], sy);
            }
            if (hi[0] < -1.01f || hi[1] < -1.01f || lo[0] > 1.01f || lo[1] > 1.01f) return false;
        }
        return !(mesh->PolygonFlags[polygon] & (kPolyHidden | kPolyLocked));
    }

    static void Run(size_t first, size_t end, void* user)
    {
        const TScreenTest& t = *static_cast<const TScreenTest*>(user);
        for (size_t i = first; i < end; ++i) t.Pass[i] = t.Passes(t.Items[i]) ? 1 : 0;
    }
};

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

    // The visible-polygon slots of the nodes in the walk's order, and the
    // corner, screen and flag tests of each, on the pool.
    static thread_local std::vector<int> items;
    static thread_local std::vector<uint8_t> passes;
    items.clear();
    for (TQOROctreeNode<int>* node : nodes)
        for (int k = std::max(0, node->PolygonBegin); k < node->PolygonEnd && k < mesh->visiblePolygonCount; ++k)
            items.push_back(k);
    passes.resize(items.size());
    TScreenTest test{mesh, !useSymmetry && m && mesh->resolvedVertices ? m : nullptr, items.data(), passes.data()};
    TThreadCruncher* pool = TouchupApplyOptions.Pool ? TouchupApplyOptions.Pool : ThreadCruncher;
    if (pool && !pool->IsPoolThread() && items.size() > kScreenTestBlock) {
        TThreadCruncher_Releaser releaser;
        releaser.Lock(pool);
        pool->ProcessBlocks(items.size(), kScreenTestBlock, TScreenTest::Run, &test);
    } else {
        TScreenTest::Run(0, items.size(), &test);
    }

    int lastMaterial = -1;
    bool lastAnswer = false, known = false;
    for (size_t i = 0; i < items.size(); ++i) {
        {
            if (!passes[i]) continue;
            const int polygon = mesh->visiblePolygons[items[i]];
            const int n = mesh->vGetPolyN(polygon);
            auto vertex = [&](int corner) { return mesh->vGetPolyV(polygon, corner); };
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
