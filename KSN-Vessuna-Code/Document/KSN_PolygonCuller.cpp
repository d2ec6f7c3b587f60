// The background polygon culler; see KSN_PolygonCuller.h.
//
// Index:
//   [SECTION] Life and start
//   [SECTION] The grid
//   [SECTION] Occlusion test
//   [SECTION] Per-vertex passes and worker entries
#include "KSN_PolygonCuller.h"

#include "KSN_Application.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Project.h"
#include "KSN_Viewport.h"
#include "QOROctree.h"
#include "QORThingy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace {

// Scope guard: raises the set-up signal however the grid build ends.
template <class F>
struct TOnExit {
    F Fn;
    ~TOnExit() { Fn(); }
};
// Lets the compiler work out F from the lambda the guard is initialised with, since a lambda's
// type cannot be written out.
template <class F>
TOnExit(F) -> TOnExit<F>;

// Octree nodes of a mesh that may show polygons in the viewport, down to
// maxDepth; a node at that depth (or a leaf) is taken whole.
void CollectVisibleNodes(TKSN_Mesh* mesh, TKSN_Viewport* viewport, TQOROctreeNode<int>* node, int maxDepth,
                         bool doubleSided, std::vector<TQOROctreeNode<int>*>& out)
{
    // A null node or one the mesh reports as culled ends the branch here, so nothing below it is
    // tested.
    if (!node || mesh->CullOctreeNode(viewport, node, true, !doubleSided, false, nullptr, nullptr, false)) return;
    // The depth limit trades precision for fewer node tests: at maxDepth the walk stops and the
    // caller takes the node's whole polygon range, including polygons that deeper tests might have
    // dropped.
    if (node->HasChildren() && node->Depth < maxDepth) {
        for (auto& child : node->Children)
            CollectVisibleNodes(mesh, viewport, child.get(), maxDepth, doubleSided, out);
        return;
    }
    out.push_back(node);
}

} // namespace

// ============================================================================
// [SECTION] Life and start
// ============================================================================

TKSN_PolygonCuller::TKSN_PolygonCuller() = default;

TKSN_PolygonCuller::~TKSN_PolygonCuller()
{
    // The worker must be joined here, while the grid, the mutexes and the mesh list still exist;
    // by the time the base class destructor runs, these members are gone.
    CancelThread(true);
    SignalSetup();
}

void TKSN_PolygonCuller::SignalSetup()
{
    {
        // The flag changes under the mutex so that a waiter cannot test it, find it false and then
        // sleep through the notification.
        std::scoped_lock lock(SignalMutex);
        SetupSignalled = true;
    }
    SignalCondition.notify_all();
}

bool TKSN_PolygonCuller::WaitForInitialSetup()
{
    {
        std::unique_lock lock(SignalMutex);
        // The predicate covers spurious wake-ups and also returns at once when the signal is
        // already up, which is its state before any grid run.
        SignalCondition.wait(lock, [this] { return SetupSignalled; });
    }
    // The worker holds the set-up mutex for the whole build; taking it
    // orders this thread's reads after the build's writes.
    std::scoped_lock setup(SetupMutex);
    // Also false when there is no grid at all, as before the first per-vertex run or after
    // OnWorkCompletion has released it.
    return !WasCancelled() && !CellLists.empty();
}

void TKSN_PolygonCuller::StopWorkerKeepingResults()
{
    // Stopping a grid build half-way would leave cells missing their
    // polygons, and every reader would then find hidden vertices visible.
    WaitForInitialSetup();
    // ForEachPendingVertex looks at the cancel request before each vertex, so the join waits for
    // little more than one occlusion test, and every value written by then is complete.
    CancelThread(true);
}

void TKSN_PolygonCuller::CollectMeshes()
{
    Meshes.clear();
    if (!Project) return;
    // Only the list is owned and freed here. The entries keep plain mesh pointers, so the meshes
    // have to outlive the run.
    std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
    for (TKSN_Object* object : *objects)
        if (object && object->Mesh)
            Meshes.push_back({object->Mesh.get(), object->Mesh->GetID(), object->RenderDoubleSided,
                              Project->DoUseSymmetry(object->Mesh.get())});
}

void TKSN_PolygonCuller::Start()
{
    BeforeStart();
    if (!Project) return;
    const int method = Project->GetCullingMethod();
    // Method 2 needs neither a viewport nor a worker, so it is ready before the mesh list is even
    // collected.
    if (method == 2) {
        Ready = true;
        return;
    }
    Viewport = Project->GetCurrentViewport();
    if (!Viewport) return;
    // The counting pass compares this stamp with the viewport's counter to notice that the view
    // has changed since the start.
    ValidationStamp = Viewport->GetValidationCounter();
    // Matrix is a pointer, not a copy. A viewport whose index is outside 0..3, or whose slot gives
    // null, falls back to its own combined matrix.
    Matrix = Viewport->index >= 0 && Viewport->index < 4 ? ViewportMatrices[Viewport->index] : nullptr;
    if (!Matrix) Matrix = Viewport->CombinedMatrix;
    Ready = false;
    CollectMeshes();
    // The worker walks the trees but may not build them.
    for (const TMeshEntry& entry : Meshes)
        if (!entry.Mesh->IsOctreeValid()) entry.Mesh->BuildOctree();

    auto fill = [this](float value) {
        for (const TMeshEntry& entry : Meshes)
            if (float* values = entry.Mesh->VertexCulledValues)
                std::fill(values, values + entry.Mesh->GetVCount(), value);
    };
    switch (method) {
    case 0:
        fill(0.0f);
        Ready = true;
        break;
    case 1:
        // -1 marks a value as pending; ForEachPendingVertex passes over anything above -0.1.
        fill(-1.0f);
        LaunchThread(ThreadFuncForBackface);
        break;
    case 3:
    case 4: {
        PreparePolygonsForCulling();
        {
            std::scoped_lock lock(SignalMutex);
            // The signal must go down before the worker is launched. Done afterwards, it could
            // wipe out a signal that a quick worker had already raised, and a waiter would then
            // sleep for good.
            SetupSignalled = false;
        }
        LaunchThread(ThreadFuncForPerVertex);
        break;
    }
    default:
        break;
    }
}

bool TKSN_PolygonCuller::OnWorkCompletion()
{
    const bool result = TKSN_Workhorse::OnWorkCompletion();
    if (!CellLists.empty() || !CellCounts.empty()) {
        CellLists.clear();
        // clear alone keeps the capacity. At 2000 x 2000 the grid has 4,000,000 cells, each with a
        // pointer and a four-byte count, so the memory is worth giving back between runs.
        CellLists.shrink_to_fit();
        CellCounts.clear();
        CellCounts.shrink_to_fit();
        GridSize = 0;
    }
    Entries.clear();
    Entries.shrink_to_fit();
    Ready = true;
    return result;
}

// ============================================================================
// [SECTION] The grid
// ============================================================================

void TKSN_PolygonCuller::PreparePolygonsForCulling()
{
    if (!Project || !Project->GetCurrentViewport()) return;
    if (Meshes.empty()) CollectMeshes();
    // The polygon flag words are written on this thread during a run (the
    // selected lists' rebuild, drawing) without stopping it: the grid asks
    // only the view's bits of them, taken here.
    const uint32_t mask = Viewport ? Viewport->layerMask1 : 0;
    int64_t polygons = 0;
    for (TMeshEntry& entry : Meshes) {
        if (float* values = entry.Mesh->VertexCulledValues)
            std::fill(values, values + entry.Mesh->GetVCount(), -1.0f);
        const int count = std::max(entry.Mesh->GetPCount(), 0);
        polygons += count;
        // An empty list means that no polygon is left out. It stays empty for double-sided
        // objects, for a zero mask and for meshes without flag words.
        entry.Excluded.clear();
        const uint32_t* flags = entry.Mesh->PolygonFlags;
        if (mask == 0 || entry.DoubleSided || !flags) continue;
        entry.Excluded.resize(size_t(count));
        for (int p = 0; p < count; ++p) entry.Excluded[size_t(p)] = (flags[p] & mask) != 0;
    }
    // The side grows with the square root of the polygon count, which keeps the number of cells
    // per polygon about even: 10,000 polygons give 4 x 100 = 400 cells a side, or 16 cells per
    // polygon. The cap of 2000 is reached at 250,000 polygons, and 8 or fewer get the minimum of
    // 10.
    int64_t n = 4 * int64_t(std::floor(std::sqrt(double(polygons))));
    if (n > 2000) n = 2000;
    if (n <= 9) n = 10;
    InitializeGrid(int(n));
}

void TKSN_PolygonCuller::InitializeGrid(int n)
{
    n = std::max(n, 1);
    // Storage is replaced only when the size changes; a run with the same side reuses it and
    // relies on the fills below to empty it.
    if (n != GridSize || CellLists.size() != size_t(n) * size_t(n)) {
        CellLists.assign(size_t(n) * size_t(n), nullptr);
        CellCounts.assign(size_t(n) * size_t(n), 0);
        GridSize = n;
    }
    // The cell pointers lead into Entries, so they are nulled right after it is emptied.
    Entries.clear();
    std::fill(CellLists.begin(), CellLists.end(), nullptr);
    std::fill(CellCounts.begin(), CellCounts.end(), 0);
    // The bounds start inverted, so the first box replaces both ends in x and y. If no box
    // arrives, the span stays negative, which PushPolygonsToGrid takes as its sign to stop.
    for (int c = 0; c < 3; ++c) {
        GridMin[c] = 2.0f;
        GridMax[c] = -2.0f;
    }
}

void TKSN_PolygonCuller::ClipPoint(const float* in, float* out) const
{
    const float* m = Matrix;
    const float x = in[0], y = in[1], z = in[2];
    // The matrix is stored by columns, with the translation in m[12] to m[14]. A w within 1e-30 of
    // zero is not divided by, which avoids an infinite scale.
    const float w = m[3] * x + m[7] * y + m[11] * z + m[15];
    const float s = std::fabs(w) > 1e-30f ? 1.0f / w : 1.0f;
    out[0] = (m[0] * x + m[4] * y + m[8] * z + m[12]) * s;
    out[1] = (m[1] * x + m[5] * y + m[9] * z + m[13]) * s;
    out[2] = (m[2] * x + m[6] * y + m[10] * z + m[14]) * s;
}

template <class Visit>
bool TKSN_PolygonCuller::ForEachGridPolygon(Visit&& visit)
{
    std::vector<TQOROctreeNode<int>*> nodes;
    for (const TMeshEntry& entry : Meshes) {
        // A cancel request is looked at once per mesh, so a visitor that cancels still gets the
        // remaining polygons of the current mesh.
        if (WasCancelled()) return false;
        TKSN_Mesh* mesh = entry.Mesh;
        if (!mesh->IsOctreeValid() || !mesh->resolvedVertices) continue;
        nodes.clear();
        // Stopping at half the tree's depth keeps the node list short; the box test below drops
        // polygons that lie off screen.
        CollectVisibleNodes(mesh, Viewport, mesh->octreeRoot.get(), mesh->GetMaxOctreeDepth() / 2, entry.DoubleSided,
                            nodes);
        for (TQOROctreeNode<int>* node : nodes) {
            for (int k = node->PolygonBegin; k >= 0 && k < node->PolygonEnd; ++k) {
                const int polygon = mesh->visiblePolygons[k];
                const int corners = mesh->vGetPolyN(polygon);
                if (corners < 1) continue;
                // The size is compared first because an empty list stands for no exclusions.
                if (size_t(polygon) < entry.Excluded.size() && entry.Excluded[size_t(polygon)]) continue;
                float box[6] = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};   // min xyz, max xyz
                for (int c = 0; c < corners; ++c) {
                    float p[3];
                    ClipPoint(mesh->resolvedVertices + 3 * mesh->vGetPolyV(polygon, c), p);
                    for (int i = 0; i < 3; ++i) {
                        box[i] = std::min(box[i], p[i]);
                        box[3 + i] = std::max(box[3 + i], p[i]);
                    }
                }
                // Only x and y decide, with a margin of 0.01 around the view; depth leaves no
                // polygon out here.
                if (box[3] < -1.01f || box[0] > 1.01f || box[4] < -1.01f || box[1] > 1.01f) continue;
                visit(entry, polygon, box);
            }
        }
    }
    return true;
}

void TKSN_PolygonCuller::PushPolygonsToGrid()
{
    if (!Viewport || !Matrix || CellLists.empty()) return;
    const int n = GridSize;

    // Bounds pass.
    if (!ForEachGridPolygon([this](const TMeshEntry&, int, const float* box) {
            for (int i = 0; i < 3; ++i) {
                GridMin[i] = std::min(GridMin[i], box[i]);
                GridMax[i] = std::max(GridMax[i], box[3 + i]);
            }
        }))
        return;
    for (int i = 0; i < 3; ++i) {
        // The margin keeps the largest coordinate off the far edge, where IsPointObscured would
        // compute cell n and treat the point as outside. A span of 2 grows by 0.002 at each end.
        const float widen = 0.001f * (GridMax[i] - GridMin[i]);
        GridMin[i] -= widen;
        GridMax[i] += widen;
    }
    const float spanX = GridMax[0] - GridMin[0], spanY = GridMax[1] - GridMin[1];
    if (!(spanX > 0.0f) || !(spanY > 0.0f)) return;   // nothing took part
    // Rounding the minimum down and the maximum up covers every cell the box touches: a box from
    // 10.2 to 12.7 in cell units takes cells 10 to 13. The clamp keeps rounding at the rim inside
    // the arrays.
    auto cellRange = [&](const float* box, int& x0, int& y0, int& x1, int& y1) {
        x0 = std::clamp(int(std::floor((box[0] - GridMin[0]) / spanX * float(n))), 0, n - 1);
        y0 = std::clamp(int(std::floor((box[1] - GridMin[1]) / spanY * float(n))), 0, n - 1);
        x1 = std::clamp(int(std::ceil((box[3] - GridMin[0]) / spanX * float(n))), 0, n - 1);
        y1 = std::clamp(int(std::ceil((box[4] - GridMin[1]) / spanY * float(n))), 0, n - 1);
    };

    // Counting pass; a changed view makes the grid worthless, so the run ends.
    if (OnCountingPass) OnCountingPass(this);
    int64_t total = 0;
    if (!ForEachGridPolygon([&](const TMeshEntry&, int, const float* box) {
            if (Viewport->GetValidationCounter() != ValidationStamp || Project->GetCurrentViewport() != Viewport) {
                // The worker only raises the request here and does not wait, since a thread cannot
                // join itself.
                CancelThread(false);
                return;
            }
            int x0, y0, x1, y1;
            cellRange(box, x0, y0, x1, y1);
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) CellCounts[size_t(y) * size_t(n) + size_t(x)] += 2;
            // Each cell takes two ints per polygon, so a box over 3 x 2 cells adds 12. The sum is
            // 64-bit because large polygons on a fine grid add up quickly.
            total += 2 * int64_t(x1 - x0 + 1) * int64_t(y1 - y0 + 1);
        }))
        return;
    // The walk returns true when the request came during the last mesh, so it is checked once more
    // before memory is set aside.
    if (WasCancelled()) return;

    // One block for every cell's entries, handed out cell after cell.
    Entries.assign(size_t(total), 0);
    int64_t at = 0;
    // Counts become start positions: counts of 4, 0 and 2 give offsets 0, null and 4. Each count
    // then returns to zero to serve as the write position of the filling pass. Entries must not be
    // resized from here on, or the pointers would dangle.
    for (size_t cell = 0; cell < CellLists.size(); ++cell) {
        CellLists[cell] = CellCounts[cell] > 0 ? Entries.data() + at : nullptr;
        at += CellCounts[cell];
        CellCounts[cell] = 0;
    }

    // Filling pass: the same polygons in the same order.
    ForEachGridPolygon([&](const TMeshEntry& entry, int polygon, const float* box) {
        int x0, y0, x1, y1;
        cellRange(box, x0, y0, x1, y1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const size_t cell = size_t(y) * size_t(n) + size_t(x);
                if (!CellLists[cell]) continue;
                CellLists[cell][CellCounts[cell]] = int32_t(entry.ID);
                CellLists[cell][CellCounts[cell] + 1] = polygon;
                // The count moves on only after both ints are stored, so if the filling stops
                // early it still covers complete pairs only.
                CellCounts[cell] += 2;
            }
    });
}

// ============================================================================
// [SECTION] Occlusion test
// ============================================================================

bool TKSN_PolygonCuller::IsPointObscured(TKSN_Mesh* mesh, int vertex, const float* p, bool trusted)
{
    if (!trusted && (p[0] < -1.0f || p[0] > 1.0f || p[1] < -1.0f || p[1] > 1.0f)) return true;
    if (CellLists.empty() || !Matrix) return !trusted;
    const int n = GridSize;
    // This must stay the same mapping as cellRange in PushPolygonsToGrid, or the point would be
    // tested against the wrong cell's polygons.
    const int cx = int((p[0] - GridMin[0]) / (GridMax[0] - GridMin[0]) * float(n));
    const int cy = int((p[1] - GridMin[1]) / (GridMax[1] - GridMin[1]) * float(n));
    if (cx < 0 || cx >= n || cy < 0 || cy >= n) return !trusted;
    const size_t cell = size_t(cy) * size_t(n) + size_t(cx);
    const int32_t* list = CellLists[cell];
    if (!list) return false;
    // Polygon corners are compared with this index below, hence the mapping through
    // GetEffectiveVertex. Without a mesh, -1 matches no corner.
    const int self = mesh ? mesh->GetEffectiveVertex(vertex) : -1;

    uint32_t lastID = 0;
    TKSN_Mesh* other = nullptr;
    for (int e = 0; e + 1 < CellCounts[cell]; e += 2) {
        const uint32_t id = uint32_t(list[e]);
        const int polygon = list[e + 1];
        if (id == 0) continue;
        // The grid is filled mesh by mesh, so entries of one mesh follow each other and the ID
        // lookup runs once per group. An ID that no longer leads to a mesh gives null, and its
        // entries are skipped.
        if (id != lastID) {
            lastID = id;
            other = dynamic_cast<TKSN_Mesh*>(__GetThingyFromID(id));
        }
        if (!other) continue;
        const int corners = other->vGetPolyN(polygon);
        // Polygons of up to eight corners use the stack; larger ones pay for a heap allocation.
        float clip[8][3];
        std::vector<std::array<float, 3>> heap;
        float(*c)[3] = clip;
        if (corners > 8) {
            heap.resize(size_t(corners));
            c = reinterpret_cast<float(*)[3]>(heap.data());
        }
        float minX = 1e30f, minY = 1e30f, minZ = 1e30f, maxX = -1e30f, maxY = -1e30f;
        bool own = false;
        for (int k = 0; k < corners; ++k) {
            const int v = other->vGetPolyV(polygon, k);
            own |= other == mesh && v == self;
            ClipPoint(other->resolvedVertices + 3 * v, c[k]);
            minX = std::min(minX, c[k][0]);
            maxX = std::max(maxX, c[k][0]);
            minY = std::min(minY, c[k][1]);
            maxY = std::max(maxY, c[k][1]);
            minZ = std::min(minZ, c[k][2]);
        }
        // Depth is tested on one side only: a polygon whose nearest corner lies beyond the point
        // cannot hide it, while one entirely in front still can.
        if (p[0] < minX - BoxTolerance || p[0] > maxX + BoxTolerance || p[1] < minY - BoxTolerance ||
            p[1] > maxY + BoxTolerance || p[2] < minZ - BoxTolerance)
            continue;
        // A vertex is never hidden by its own polygons.
        if (own) continue;
        // The polygon is split into a fan around corner 0: five corners give the triangles 0-1-2,
        // 0-2-3 and 0-3-4.
        for (int k = 1; k + 1 < corners; ++k) {
            const float* t0 = c[0];
            const float e1[3] = {c[k][0] - t0[0], c[k][1] - t0[1], c[k][2] - t0[2]};
            const float e2[3] = {c[k + 1][0] - t0[0], c[k + 1][1] - t0[1], c[k + 1][2] - t0[2]};
            float nrm[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            // Turning the normal towards growing z makes a positive distance mean behind the
            // plane, whichever way the polygon is wound. With a normal of (0, 0, 1), a plane at z
            // 0.2 and a point at 0.5, the value is 0.3.
            if (nrm[2] < 0.0f)
                for (float& x : nrm) x = -x;
            const float behind = nrm[0] * (p[0] - t0[0]) + nrm[1] * (p[1] - t0[1]) + nrm[2] * (p[2] - t0[2]);
            if (!(behind > PlaneTolerance)) continue;
            const float d00 = e1[0] * e1[0] + e1[1] * e1[1];
            const float d01 = e1[0] * e2[0] + e1[1] * e2[1];
            const float d11 = e2[0] * e2[0] + e2[1] * e2[1];
            const float det = d11 * d00 - d01 * d01;
            // A triangle seen edge-on has no screen area, so it covers nothing and the division
            // below would fail.
            if (std::fabs(det) < 1e-30f) continue;
            const float q[2] = {p[0] - t0[0], p[1] - t0[1]};
            const float r1 = e1[0] * q[0] + e1[1] * q[1];
            const float r2 = e2[0] * q[0] + e2[1] * q[1];
            // These are barycentric weights on the screen, u along e2 and v along e1. The small
            // slack in the test below keeps a point on the diagonal between two fan triangles from
            // slipping through both.
            const float u = (d00 * r2 - d01 * r1) / det;
            const float v = (d11 * r1 - d01 * r2) / det;
            if (u > -1e-5f && v > -1e-5f && u + v < 1.00001f) return true;
        }
    }
    return false;
}

// ============================================================================
// [SECTION] Per-vertex passes and worker entries
// ============================================================================

template <class Compute>
void TKSN_PolygonCuller::ForEachPendingVertex(Compute&& compute)
{
    static const float kRangeMin[3] = {-1, -1, -1}, kRangeMax[3] = {1, 1, 1};
    for (const TMeshEntry& entry : Meshes) {
        if (WasCancelled()) return;
        TKSN_Mesh* mesh = entry.Mesh;
        float* values = mesh->VertexCulledValues;
        if (!values || !mesh->resolvedVertices) continue;
        const int32_t* partnerA = mesh->activeVertexPartnerA;
        const int32_t* partnerB = mesh->activeVertexPartnerB;
        TKSN_OctreeParserInfo parser;
        parser.Init(mesh, Viewport);
        parser.Mode = 1;
        parser.SetupUVRangeTest(true, true, kRangeMin, kRangeMax);
        int v = 0;
        for (bool ok = parser.GetFirstVertex(v); ok; ok = parser.GetNextVertex(v)) {
            // The lock is taken anew for each vertex, so a main-thread reader waits for one test
            // at most and not for the whole mesh.
            std::scoped_lock lock(VertexMutex);
            if (WasCancelled()) return;
            // The value may already be there, written by a reader that could not wait or copied
            // from a mirror partner.
            if (values[v] > -0.1f) continue;
            // Of a symmetric pair only the vertex that is its own partner A is computed; the other
            // receives the result through partner B below.
            if (entry.Symmetric && partnerA && partnerA[v] != v) continue;
            values[v] = compute(mesh, v) ? 1.0f : 0.0f;
            if (entry.Symmetric && partnerB) {
                const int mirror = partnerB[v];
                // A partner that is negative, the vertex itself or past the vertex count is not
                // written to.
                if (mirror >= 0 && mirror != v && mirror < mesh->GetVCount()) values[mirror] = values[v];
            }
        }
    }
}

void TKSN_PolygonCuller::CalculateAllPoints()
{
    ForEachPendingVertex([this](TKSN_Mesh* mesh, int v) {
        float p[3];
        ClipPoint(mesh->resolvedVertices + 3 * v, p);
        // The test answers hidden while the stored value means visible, hence the negation. As a
        // trusted call, it leaves a vertex outside the grid visible.
        return !IsPointObscured(mesh, v, p, true);
    });
}

void TKSN_PolygonCuller::CalculateAllBackfaceOnly()
{
    const float* view = Viewport->ViewVector;
    ForEachPendingVertex([view](TKSN_Mesh* mesh, int v) {
        if (!mesh->polygonNormals || mesh->vertexPolygons.GetRowCount() <= v) return false;
        // A row starts with its length: {3, 7, 8, 12} lists polygons 7, 8 and 12. One polygon
        // facing the viewer is enough; a vertex without polygons, or seen exactly edge-on, counts
        // as hidden.
        const int* row = mesh->vertexPolygons.GetRow(v);
        for (int j = 1; j <= row[0]; ++j) {
            const float* n = mesh->polygonNormals + 3 * row[j];
            if (n[0] * view[0] + n[1] * view[1] + n[2] * view[2] > 0.0f) return true;
        }
        return false;
    });
}

void* TKSN_PolygonCuller::ThreadFuncForPerVertex(void* arg)
{
    // The pointer goes back through the base type before the downcast, because a void pointer may
    // only be turned back into the type it was made from.
    auto* culler = static_cast<TKSN_PolygonCuller*>(static_cast<TKSN_Workhorse*>(arg));
    {
        // Declared before the lock, the guard is destroyed after it, so the signal is raised once
        // the set-up mutex is free and a woken waiter can take it straight away.
        TOnExit raise{[culler] { culler->SignalSetup(); }};
        std::scoped_lock lock(culler->SetupMutex);
        culler->PushPolygonsToGrid();
    }
    // Ready here means that the grid can be read; many values may still be -1 until the next call
    // has gone through them.
    culler->Ready = true;
    culler->CalculateAllPoints();
    return nullptr;
}

void* TKSN_PolygonCuller::ThreadFuncForBackface(void* arg)
{
    auto* culler = static_cast<TKSN_PolygonCuller*>(static_cast<TKSN_Workhorse*>(arg));
    culler->CalculateAllBackfaceOnly();
    // There is no grid to fall back on in this mode, so readiness is announced only after the pass
    // over the vertices.
    culler->Ready = true;
    culler->FinishThread();
    return nullptr;
}
