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
#include <atomic>
#include <memory>
#include <numeric>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kPolyHidden = 0x1, kPolyLocked = 0x4, kPolyExcluded = 0x100;
constexpr size_t kScreenTestBlock = 16384;   // polygons a block of the screen test, never cut by thread count

// The list in blocks (see FillListInBlocks): per block of items, how many
// that passed use each material, and each such item's material slot.
struct TListFill {
    TKSN_Mesh* Mesh = nullptr;
    const std::vector<int>* Items = nullptr;
    const std::vector<uint8_t>* Passes = nullptr;
    int32_t* ItemSlots = nullptr;   // per item that passed: its material's slot
    std::vector<uint32_t> Counts;   // blocks x slots: items that passed, per material
    std::vector<uint8_t> Answers;   // per slot
    std::vector<size_t> Offsets;    // per block
    size_t Slots = 0;
    int MaterialCount = 0;

    // The answer slot of item i's material.
    size_t SlotOf(size_t i) const
    {
        const int material = Mesh->Polygons[Mesh->visiblePolygons[(*Items)[i]]].Material;
        return material >= 0 && material < MaterialCount ? size_t(material) : size_t(MaterialCount);
    }
    // Counts the items first..end (whole blocks) that passed.
    void Count(size_t first, size_t end)
    {
        for (size_t b = first; b < end; b += kScreenTestBlock) {
            uint32_t* counts = &Counts[(b / kScreenTestBlock) * Slots];
            for (size_t i = b; i < std::min(end, b + kScreenTestBlock); ++i)
                if ((*Passes)[i]) {
                    const size_t slot = SlotOf(i);
                    ItemSlots[i] = int32_t(slot);
                    ++counts[slot];
                }
        }
    }
};

// The tests of a listed polygon that read only its corners, positions and
// flags: corners that name vertices, the screen box (without symmetry) and
// the hidden and locked bits. They run on the pool ahead of the walk in
// list order, which asks the rest (culling, selection, material).
struct TScreenTest {
    TKSN_Mesh* Mesh = nullptr;
    const float* M = nullptr;   // the viewport's matrix; null: no screen test
    const int* Items = nullptr;   // the visible-polygon slots, in the walk's order
    uint8_t* Pass = nullptr;
    // The mesh is a plain TKSN_Mesh: its corners are read through the
    // polygon mesh's own lookups, without a virtual call per corner.
    bool PlainMesh = false;
    // Where the list is made in blocks: its counts, made in the same run
    // while the items' polygons are still in cache.
    TListFill* Fill = nullptr;

    template <bool Plain>
    bool Passes(int k) const
    {
        TKSN_Mesh* mesh = Mesh;
        auto cornerCount = [mesh](int polygon) {
            if constexpr (Plain) return mesh->TQORPolyMesh::vGetPolyN(polygon);
            else return mesh->vGetPolyN(polygon);
        };
        auto vertex = [mesh](int polygon, int corner) {
            if constexpr (Plain) return mesh->TQORPolyMesh::vGetPolyV(polygon, corner);
            else return mesh->vGetPolyV(polygon, corner);
        };
        const int polygon = mesh->visiblePolygons[k];
        if (polygon < 0 || polygon >= mesh->polygonCount) return false;
        const int n = cornerCount(polygon);
        if (n <= 0) return false;
        for (int c = 0; c < n; ++c) {
            const int v = vertex(polygon, c);
            if (v < 0 || v >= mesh->vertexCount) return false;
        }
        if (M) {
            const float* m = M;
            float lo[2] = {3.4e38f, 3.4e38f}, hi[2] = {-3.4e38f, -3.4e38f};
            for (int c = 0; c < n; ++c) {
                const float* p = mesh->resolvedVertices + 3 * vertex(polygon, c);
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
        if (t.PlainMesh)
            for (size_t i = first; i < end; ++i) t.Pass[i] = t.Passes<true>(t.Items[i]) ? 1 : 0;
        else
            for (size_t i = first; i < end; ++i) t.Pass[i] = t.Passes<false>(t.Items[i]) ? 1 : 0;
        if (t.Fill) t.Fill->Count(first, end);
    }
};

// The material test of a listed polygon's material: true when a channel
// names a live binding the project calls relevant; each such binding is
// marked as used by the stroke.
bool AskMaterial(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int materialIndex)
{
    TQORMaterial* material = mesh->Materials && materialIndex >= 0 && materialIndex < mesh->Materials->GetItemCount()
                                 ? KSN_MaterialFromThingy(mesh->Materials->GetItem(materialIndex))
                                 : nullptr;
    bool answer = false;
    if (material)
        for (TQORMaterialChannel* channel : material->ArbChannels) {
            const uint32_t id = channel ? uint32_t(channel->GetMapID()) : 0;
            auto* binding = id ? dynamic_cast<TQORMaterialMap*>(__GetThingyFromID(id)) : nullptr;
            if (!binding || !Project->IsMapBindingRelevantToPainting(binding, mesh, viewport)) continue;
            binding->NoPolygonInStroke = false;
            answer = true;
        }
    return answer;
}

// Readies fill for the items: counts cleared, one slot per material and one
// for an index outside the material list.
void StartListFill(TListFill& fill, TKSN_Mesh* mesh, const std::vector<int>& items, const std::vector<uint8_t>& passes)
{
    static thread_local std::vector<int32_t> itemSlots;
    itemSlots.resize(items.size());
    fill.Mesh = mesh, fill.Items = &items, fill.Passes = &passes, fill.ItemSlots = itemSlots.data();
    fill.MaterialCount = mesh->Materials ? std::max(0, mesh->Materials->GetItemCount()) : 0;
    fill.Slots = size_t(fill.MaterialCount) + 1;
    const size_t blocks = (items.size() + kScreenTestBlock - 1) / kScreenTestBlock;
    fill.Counts.assign(blocks * fill.Slots, 0);
    fill.Offsets.assign(blocks + 1, 0);
}

// The list from the screen test's answers when no per-vertex test applies,
// from the counts the screen test made (see TListFill): the materials seen
// asked here in ascending order (their answers and marks do not depend on
// the order), the blocks' offsets summed from the counts of the materials
// that answered yes; then each block writes its kept polygons from its
// offset and clears their exclusion bit.
template <class RunBlocks>
void FillListInBlocks(TListFill& fill, TKSN_Viewport* viewport, RunBlocks& runBlocks)
{
    TKSN_Mesh* mesh = fill.Mesh;
    const size_t slots = fill.Slots, blocks = fill.Offsets.size() - 1;
    fill.Answers.assign(slots, 0);
    for (size_t m = 0; m < slots; ++m) {
        bool seen = false;
        for (size_t b = 0; b < blocks && !seen; ++b) seen = fill.Counts[b * slots + m] != 0;
        // Any index outside the list answers no, like an empty entry.
        if (seen && m < size_t(fill.MaterialCount)) fill.Answers[m] = AskMaterial(mesh, viewport, int(m));
    }
    for (size_t b = 0; b < blocks; ++b) {
        size_t kept = 0;
        for (size_t m = 0; m < slots; ++m) kept += fill.Answers[m] ? fill.Counts[b * slots + m] : 0;
        fill.Offsets[b + 1] = fill.Offsets[b] + kept;
    }
    int32_t* list = gAffectedPolygons + gAffectedPolygonCount;
    struct TWrite {
        TListFill* Fill;
        int32_t* List;
    } write{&fill, list};
    runBlocks(
        [](size_t first, size_t end, void* user) {
            const TWrite& w = *static_cast<TWrite*>(user);
            TListFill& f = *w.Fill;
            for (size_t b = first; b < end; b += kScreenTestBlock) {
                int32_t* out = w.List + f.Offsets[b / kScreenTestBlock];
                for (size_t i = b; i < std::min(end, b + kScreenTestBlock); ++i) {
                    if (!(*f.Passes)[i] || !f.Answers[size_t(f.ItemSlots[i])]) continue;
                    const int polygon = f.Mesh->visiblePolygons[(*f.Items)[i]];
                    // A polygon of two overlapping nodes is listed twice, by two
                    // blocks. The bit is seldom set: read first, so that the line
                    // is written (and taken from other cores) only when it is.
                    std::atomic_ref<uint32_t> flags(f.Mesh->PolygonFlags[polygon]);
                    if (flags.load(std::memory_order_relaxed) & kPolyExcluded)
                        flags.fetch_and(~kPolyExcluded, std::memory_order_relaxed);
                    *out++ = polygon;
                }
            }
        },
        &write);
    gAffectedPolygonCount += int32_t(fill.Offsets[blocks]);
}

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
    const int32_t* partners = KSN_SmartCullingPartners(mesh);
    const bool smartMarks = mesh->cflagVertices[eCFlag_Channel_Overlay] != nullptr;

    // The visible-polygon slots of the nodes in the walk's order, and the
    // corner, screen and flag tests of each, on the pool.
    static thread_local std::vector<int> items;
    static thread_local std::vector<uint8_t> passes;
    auto nodeRange = [&](const TQOROctreeNode<int>* node) {
        const int begin = std::max(0, node->PolygonBegin), end = std::min(node->PolygonEnd, mesh->visiblePolygonCount);
        return std::pair<int, int>(begin, std::max(begin, end));
    };
    size_t itemCount = 0;
    for (TQOROctreeNode<int>* node : nodes) itemCount += size_t(nodeRange(node).second - nodeRange(node).first);
    items.resize(itemCount);
    int* item = items.data();
    for (TQOROctreeNode<int>* node : nodes) {
        const auto [begin, end] = nodeRange(node);
        std::iota(item, item + (end - begin), begin);
        item += end - begin;
    }
    passes.resize(items.size());
    TScreenTest test{mesh, !useSymmetry && m && mesh->resolvedVertices ? m : nullptr, items.data(), passes.data(),
                     typeid(*mesh) == typeid(TKSN_Mesh)};
    TThreadCruncher* pool = TouchupApplyOptions.Pool ? TouchupApplyOptions.Pool : ThreadCruncher;
    if (pool && pool->IsPoolThread()) pool = nullptr;
    // The list's passes are short: they go only to the slots free at the
    // call and never wait for a slot thread a busy machine has not started.
    auto runBlocks = [&](TQORBlockFunc function, void* user, bool shortRun = true) {
        if (pool && items.size() > kScreenTestBlock) {
            TThreadCruncher_Releaser releaser;
            releaser.Lock(pool);
            if (shortRun)
                pool->ProcessBlocksOnFreeSlots(items.size(), kScreenTestBlock, function, user);
            else
                pool->ProcessBlocks(items.size(), kScreenTestBlock, function, user);
        } else {
            function(0, items.size(), user);
        }
    };
    // The material test answers by material index alone (the cache in the
    // walk below only saves asking again), so without the per-vertex tests
    // the list is made in blocks: the screen test also counts the polygons
    // that passed per material, the materials seen are asked once each,
    // then every block writes its polygons at its offset in the list, in
    // the walk's order.
    const bool perPolygonTestsOnly = TouchupApplyOptions.ListsInBlocks && method != KSN_CULLING_SMART && !(perVertexTest && viewport) && !selectionTest;
    static thread_local TListFill fill;
    if (perPolygonTestsOnly) {
        StartListFill(fill, mesh, items, passes);
        test.Fill = &fill;
    }
    runBlocks(TScreenTest::Run, &test, false);
    if (perPolygonTestsOnly) {
        FillListInBlocks(fill, viewport, runBlocks);
        return gAffectedPolygonCount > 0;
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
                    marked = smartMarks &&
                             mesh->CFlag_TestVertex(eCFlag_Channel_Overlay,
                                                    KSN_PaintPositionIndex(partners, vertex(c), mesh->vertexCount));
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
                lastAnswer = AskMaterial(mesh, viewport, materialIndex);
            }
            if (!lastAnswer) continue;
            mesh->PolygonFlags[polygon] &= ~kPolyExcluded;
            AddAffectedPolygon(polygon);
        }
    }
    return gAffectedPolygonCount > 0;
}
