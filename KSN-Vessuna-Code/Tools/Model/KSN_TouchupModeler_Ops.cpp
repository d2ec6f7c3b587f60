// The touch-up modeller's operations on TargetMesh (see KSN_TouchupModeler.h):
// split polygons and edges, cycle corner orders, delete polygons, vertices
// and unused vertices, and the symmetry utilities. Each runs inside the
// geometry bracket Execute (or a direct click) has opened and records the
// scripts that carry morph targets and stored selections along.
//
// Corner vertices are read through their weld masters (GetEffectiveVertex);
// a vertex's or polygon's "master weight" is the weight of its master-side
// counterpart under the first active symmetry map.
//
// Index: [SECTION] Tests and corner order · Split polygons · Split edges ·
//        Cycle · Delete · Symmetry
#include "KSN_TouchupModeler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KSN_GeometryTests.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_TouchupModeler_Internal.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "QORLanguage.h"

using ksn_touchup::kSelected;
using ksn_touchup::TMaps;

namespace {

// Rewrites polygon corner lists in place and, for splitting and mirroring, puts new vertices, UVs
// and polygons behind the existing ones so that old indices stay good. The splits gather new
// elements in local vectors and enlarge the mesh arrays only after their loop. Deleting a polygon
// empties its corner list and leaves its slot. The free functions work on given vertex or polygon
// indices, while the Execute methods take their targets from selection weights on TargetMesh, and
// several add to the object, polygon and vertex counters. PlanCopySymmetricHalf asks the user
// first and leaves its decision in SymmetricHalfPlan, which ExecuteCopySymmetricHalf uses up.
constexpr uint32_t kUnusable = QORPoly_Hidden | QORPoly_Locked;   // same bits for vertices
constexpr int kOppositeSideText = 289;
constexpr int kWholeObjectOppositeText = 404;
constexpr int kShiftedText = 434;

// The owner vertex of the corner, through the weld map.
int CornerVertex(TKSN_Mesh* mesh, const TQORPolygon& polygon, int corner)
{
    // An index outside the mesh comes back unchanged, so a caller that indexes with the result has
    // to know or test its range.
    const int v = polygon.Points[corner].V;
    return v >= 0 && v < mesh->GetVCount() ? mesh->GetEffectiveVertex(v) : v;
}

// Answers the vertex's row in the vertex-to-polygon table: row[0] is the number of entries and the
// polygon indices follow from row[1]. The table is rebuilt when its row count differs from the
// vertex count. An index out of range gives null, which callers test together with the count in
// their loop condition.
const int* PolygonsAround(TKSN_Mesh* mesh, int v)
{
    if (mesh->vertexPolygons.GetRowCount() != mesh->GetVCount()) mesh->BuildVertexPolygons();
    return v >= 0 && v < mesh->vertexPolygons.GetRowCount() ? mesh->vertexPolygons.GetRow(v) : nullptr;
}

bool VertexUsable(TKSN_Mesh* mesh, int v) { return !(mesh->VertexInfo[v].Flags & kUnusable); }

// Appends polygons made from templates after the existing ones: each takes
// its source's material, group, weight and layer bits, and a polygon script
// copies the source's stored weights onto it.
void AppendPolygons(TKSN_Mesh* mesh, const std::vector<std::pair<int, std::vector<TQORPolygonPoint>>>& made,
                    const char* scriptName)
{
    auto script = std::unique_ptr<TKSN_VertexAdjustmentScript>(mesh->CreatePolygonScript(scriptName));
    const int before = mesh->GetPCount();
    // The count is raised once, before any reference into Polygons is taken, because growing the
    // array may move it. Entry i of made becomes polygon before + i: with 10 polygons and two
    // entries, the new ones are 10 and 11.
    if (!made.empty()) mesh->SetPolygonCount(before + int(made.size()));
    for (size_t i = 0; i < made.size(); ++i) {
        const int p = before + int(i), source = made[i].first;
        TQORPolygon& polygon = mesh->Polygons[p];
        polygon.Init();
        polygon.CopyExceptPoints(&mesh->Polygons[source]);
        polygon.SetCount(unsigned(made[i].second.size()));
        std::copy(made[i].second.begin(), made[i].second.end(), polygon.Points);
        mesh->PolygonFlags[p] = mesh->PolygonFlags[source] & ~uint32_t(QORPoly_Custom);
        script->AddOpCode(1, 2);
        script->Stream.push_back(p);
        script->Stream.push_back(source);
    }
    // This closing opcode is written even when made is empty. The release below gives up
    // ownership, so the script must not be touched after it has been handed to the mesh.
    script->AddOpCode(8, 0);
    mesh->AddPolygonAdjustmentScript(script.release());
}

// The polygon keeps corners 0..a and b..n-1; the new one gets a..b.
std::vector<TQORPolygonPoint> CutPolygon(TQORPolygon& polygon, int a, int b)
{
    // The corners are copied first because the polygon is overwritten below while the new part is
    // still to be read. Corners a and b end up in both parts, which gives them their common edge:
    // six corners cut at a = 1 and b = 4 leave 0, 1, 4, 5 here and return 1, 2, 3, 4. Callers must
    // pass a < b.
    const std::vector<TQORPolygonPoint> corners(polygon.Points, polygon.Points + polygon.Count);
    std::vector<TQORPolygonPoint> kept(corners.begin(), corners.begin() + a + 1);
    kept.insert(kept.end(), corners.begin() + b, corners.end());
    polygon.SetCount(unsigned(kept.size()));
    std::copy(kept.begin(), kept.end(), polygon.Points);
    return std::vector<TQORPolygonPoint>(corners.begin() + a, corners.begin() + b + 1);
}

// Replaces a polygon's corners, keeping everything else.
void SetCorners(TQORPolygon& polygon, const std::vector<TQORPolygonPoint>& corners)
{
    polygon.SetCount(unsigned(corners.size()));
    std::copy(corners.begin(), corners.end(), polygon.Points);
}

// Answers a copy of the list, so a caller can change polygons while walking it. A negative count
// is treated as zero.
std::vector<int> VisiblePolygons(TKSN_Mesh* mesh)
{
    const int count = mesh->GetVisiblePolygonCount();
    std::vector<int> out(size_t(std::max(count, 0)));
    if (count > 0 && mesh->visiblePolygons) std::copy_n(mesh->visiblePolygons, count, out.begin());
    return out;
}

std::vector<int> VisibleVertices(TKSN_Mesh* mesh)
{
    const int count = mesh->GetVisibleVertexCount();
    std::vector<int> out(size_t(std::max(count, 0)));
    if (count > 0 && mesh->visibleVertices) std::copy_n(mesh->visibleVertices, count, out.begin());
    return out;
}

// An axis outside 0 to 2 falls back to 0, so the result can index a coordinate triple directly.
int SymmetryAxis(const TKSN_Mesh* mesh) { return mesh->symmetryAxis >= 0 && mesh->symmetryAxis < 3 ? mesh->symmetryAxis : 0; }

} // namespace

// ============================================================================
// [SECTION] Tests and corner order
// ============================================================================

bool CanSplitPolygon(TKSN_Mesh* mesh, int a, int b)
{
    // Both vertices must be given as weld masters, since they are compared with the result of
    // CornerVertex. The answer is yes when a polygon around a also holds b and the two are
    // neighbours in none of those polygons. In a quad with corners 0, 1, 2, 3 the pair 0 and 2
    // passes, while 0 and 1 fails at once, because they already share an edge.
    if (!mesh || a < 0 || b < 0 || a >= mesh->GetVCount() || b >= mesh->GetVCount()) return false;
    const int* row = PolygonsAround(mesh, a);
    bool found = false;
    for (int k = 1; row && k <= row[0]; ++k) {
        const int p = row[k];
        if (p < 0 || p >= mesh->GetPCount()) continue;
        const TQORPolygon& polygon = mesh->Polygons[p];
        const int n = polygon.Count;
        for (int c = 0; c < n; ++c) {
            const int v = CornerVertex(mesh, polygon, c);
            if (v == b) found = true;
            if (v != a) continue;
            if (CornerVertex(mesh, polygon, (c + n - 1) % n) == b || CornerVertex(mesh, polygon, (c + 1) % n) == b)
                return false;
        }
    }
    return found;
}

bool CanSplitEdge(TKSN_Mesh* mesh, int a, int b)
{
    // Only an edge with both ends on the master side qualifies. ExecuteSplitEdges compares the
    // masters of each edge's ends with the clicked pair, so a pair named from the other side would
    // match nothing there.
    if (!mesh || a < 0 || b < 0 || a >= mesh->GetVCount() || b >= mesh->GetVCount()) return false;
    const TMaps maps(mesh);
    if (!maps.VOnMaster(a) || !maps.VOnMaster(b)) return false;
    const int* row = PolygonsAround(mesh, a);
    for (int k = 1; row && k <= row[0]; ++k) {
        const int p = row[k];
        if (p < 0 || p >= mesh->GetPCount()) continue;
        const TQORPolygon& polygon = mesh->Polygons[p];
        const int n = polygon.Count;
        for (int c = 0; c < n; ++c)
            if (CornerVertex(mesh, polygon, c) == a &&
                (CornerVertex(mesh, polygon, (c + n - 1) % n) == b || CornerVertex(mesh, polygon, (c + 1) % n) == b))
                return true;
    }
    return false;
}

// Rotates the corner array without changing its direction. A start of zero or more wins over
// backwards and names the corner that becomes the first, taken modulo the count. For A B C D,
// forwards gives B C D A, backwards gives D A B C, and a start of 2 gives C D A B. The UV index
// travels with its corner.
void CyclePolygonPoints(TKSN_Mesh* mesh, int polygon, bool backwards, int start)
{
    if (!mesh || polygon < 0 || polygon >= mesh->GetPCount()) return;
    TQORPolygon& p = mesh->Polygons[polygon];
    const int n = p.Count;
    if (n < 2 || !p.Points) return;
    const int first = start >= 0 ? start % n : backwards ? n - 1 : 1;
    std::rotate(p.Points, p.Points + first, p.Points + n);
}

// Turns a polygon on the mirrored side until its first corner is the counterpart of the first
// corner of its master polygon. A master-side polygon is its own master and is left alone, and so
// is one in which no corner maps to the wanted vertex.
void CyclePolygonVerticesOnSymmetricSideToMatchMasterSide(TKSN_Mesh* mesh, int polygon)
{
    if (!mesh || !mesh->activePolygonPartnerA) return;
    const TMaps maps(mesh);
    const int master = maps.PMaster(polygon);
    if (master == polygon || polygon < 0 || polygon >= mesh->GetPCount()) return;
    const TQORPolygon& m = mesh->Polygons[master];
    if (m.Count < 1) return;
    const int w = CornerVertex(mesh, m, 0);
    const TQORPolygon& p = mesh->Polygons[polygon];
    for (int f = 0; f < p.Count; ++f) {
        if (maps.VMaster(CornerVertex(mesh, p, f)) != w) continue;
        if (f != 0) CyclePolygonPoints(mesh, polygon, false, f);
        return;
    }
}

// ============================================================================
// [SECTION] Split polygons
// ============================================================================

void TKSN_TouchupModeler::ExecuteSplitPolygons()
{
    TKSN_Mesh* mesh = TargetMesh;
    const TMaps maps(mesh);
    // Weights are read from the master side, so a polygon and its mirror see the same pattern and
    // are cut alike.
    auto weight = [&](int v) { return mesh->VertexInfo[maps.VMaster(v)].Select; };
    std::vector<std::pair<int, std::vector<TQORPolygonPoint>>> made;
    for (int p : VisiblePolygons(mesh)) {
        TQORPolygon& polygon = mesh->Polygons[p];
        if (mesh->IsPolyLockedOrHidden(p) || polygon.Count < 1) continue;
        const int n = polygon.Count;
        // A cut is counted at each corner that is selected while the next one is not, with the
        // last corner followed by corner 0. A quad with weights 1, 0, 1, 0 has cuts at 0 and 2 and
        // becomes 0, 2, 3 plus 0, 1, 2. An unselected corner follows each cut, so a and b are
        // never neighbours and both parts get at least three corners.
        int a = -1, b = -1, cuts = 0;
        for (int c = 0; c < n; ++c) {
            if (!(weight(CornerVertex(mesh, polygon, c)) > kSelected)) continue;
            if (!(weight(CornerVertex(mesh, polygon, (c + 1) % n)) < kSelected)) continue;
            ++cuts;
            if (a < 0)
                a = c;
            else
                b = c;
        }
        // Two runs of selected corners cut the polygon between their ends.
        if (cuts != 2) continue;
        // The new part waits in made until the loop ends. Appending it here would resize Polygons
        // while a reference into it is in use.
        made.emplace_back(p, CutPolygon(polygon, a, b));
    }
    // The new polygons take their sources' stored selection weights, so a
    // polygon selection keeps its meaning and the mesh's count.
    AppendPolygons(mesh, made, "ExecuteSplitPolygons");
    PolygonCounter += int(made.size());
    if (!made.empty()) ++ObjectCounter;
}

// Cuts the visible polygons that hold both a and b. Corners are compared through the weld and then
// the symmetry map, so a and b must be master-side vertices, and the mirrored polygon is cut in
// the same call.
void SplitPolygon(TKSN_Mesh* mesh, int a, int b)
{
    if (!mesh) return;
    const TMaps maps(mesh);
    std::vector<std::pair<int, std::vector<TQORPolygonPoint>>> made;
    for (int p : VisiblePolygons(mesh)) {
        TQORPolygon& polygon = mesh->Polygons[p];
        if (mesh->IsPolyLockedOrHidden(p)) continue;
        const int n = polygon.Count;
        // The count goes on past two, so a polygon that meets the pair at three or more corners is
        // recognised and left whole. The scan runs upwards, which gives CutPolygon its first <
        // second.
        int first = -1, second = -1, found = 0;
        for (int c = 0; c < n; ++c) {
            const int v = maps.VMaster(CornerVertex(mesh, polygon, c));
            if (v != a && v != b) continue;
            ++found;
            if (first < 0)
                first = c;
            else if (second < 0)
                second = c;
        }
        // Neighbouring corners would leave a part of two corners.
        if (found != 2 || second - first < 2 || (first == 0 && second == n - 1)) continue;
        made.emplace_back(p, CutPolygon(polygon, first, second));
    }
    AppendPolygons(mesh, made, "SplitPolygon");
}

// ============================================================================
// [SECTION] Split edges
// ============================================================================

void TKSN_TouchupModeler::ExecuteSplitEdges(int a, int b)
{
    TKSN_Mesh* mesh = TargetMesh;
    const int lo = std::min(a, b), hi = std::max(a, b);
    const int oldVertices = mesh->GetVCount(), oldTVertices = mesh->GetTVCount();
    // Two valid vertex indices select the click form, which splits that edge and its mirror. An
    // index out of range, such as -1, selects the form that splits edges by selection weight.
    const bool click = lo >= 0 && hi < oldVertices;
    auto script = std::unique_ptr<TKSN_VertexAdjustmentScript>(mesh->CreateVertexScript("ExecuteSplitEdges"));

    // t runs from the lower vertex index (0) to the higher one (1). It stays at the midpoint when
    // Alt is held or when there is no viewport or resolved position to measure against.
    float t = 0.5f;
    if (click && !OS.IsAltHeld()) {
        TKSN_Viewport* viewport = KSN_ModelCurrentViewport();
        if (viewport && mesh->resolvedVertices) {
            float L[3], H[3];
            KSN_TransformPoint(viewport->CombinedMatrix, mesh->resolvedVertices + 3 * size_t(lo), L);
            KSN_TransformPoint(viewport->CombinedMatrix, mesh->resolvedVertices + 3 * size_t(hi), H);
            // Depth is dropped so that the nearest point is found in the plane of the screen,
            // where the pointer lies. The distance itself is not used; the call is made for the
            // parameter it leaves in KSN_PointLineSegmentDistance_Last_t, which has to be read
            // straight afterwards.
            L[2] = H[2] = 0.0f;
            const float pointer[3] = {MouseX, MouseY, 0.0f};
            KSN_PointLineSegmentDistance(pointer, L, H, nullptr);
            t = std::clamp(KSN_PointLineSegmentDistance_Last_t, 0.0f, 1.0f);
        }
    }

    // This holds raw pointers into the mesh's symmetry maps, so it is used only up to the end of
    // the edge loop, before the vertex arrays grow.
    const TMaps maps(mesh);
    auto weight = [&](int v) { return mesh->VertexInfo[v].Select; };
    mesh->BuildPolygonEdges();
    std::vector<float> newPositions, newUVs;
    std::map<std::pair<int, int>, int> madeUV;
    for (int e = 0; e < mesh->EdgeCount; ++e) {
        const TQORPolygonEdge edge = mesh->Edges[size_t(e)];
        int p = std::min(edge.V1, edge.V2), q = std::max(edge.V1, edge.V2);
        if (p < 0 || q >= oldVertices || !VertexUsable(mesh, p) || !VertexUsable(mesh, q)) continue;
        int mp = maps.VMaster(p), mq = maps.VMaster(q);
        // On the mirrored edge the index order may be the reverse of the clicked one, and t would
        // then be measured from the wrong end. Say lo = 3 and hi = 7 have mirrors 20 and 15: the
        // edge arrives as p = 15, q = 20 with mp = 7, and the swap makes p = 20, the mirror of lo.
        if (maps.Active() && (mp != p || mq != q) && (mp == hi || mq == lo)) {
            std::swap(p, q);
            std::swap(mp, mq);
        }
        bool taken = false;
        if (!click)
            taken = weight(mp) >= kSelected && weight(mq) >= kSelected;
        else
            // The clicked edge and its mirror: both ends must map onto the
            // clicked ends. Testing each end alone also took an edge that
            // crosses the centre line from an end to its own mirror.
            taken = (mp == lo && mq == hi) || (mp == hi && mq == lo);
        if (!taken) continue;

        // The index is the one the vertex will have once the arrays have been enlarged after the
        // loop. With 100 old vertices and two already made, 6 floats are stored and the next index
        // is 102.
        const int made = oldVertices + int(newPositions.size() / 3);
        const float s = click ? t : 0.5f;
        for (int i = 0; i < 3; ++i) {
            const float bp = mesh->baseVertices[3 * size_t(p) + size_t(i)];
            const float bq = mesh->baseVertices[3 * size_t(q) + size_t(i)];
            newPositions.push_back(bp + (bq - bp) * s);
        }
        // The script records how to rebuild the vertex from its two ends. The click form also
        // stores t, as the raw bits of the float because the stream holds integers, and p must
        // come before q since t is measured from p.
        if (!click) {
            script->AddOpCode(5, 3);
            script->Stream.insert(script->Stream.end(), {made, p, q});
        } else {
            script->AddOpCode(7, 4);
            script->Stream.insert(script->Stream.end(), {made, std::bit_cast<int32_t>(t), p, q});
        }

        // The slot list ends at the first negative entry.
        for (int slot : edge.PolygonSlots) {
            if (slot < 0) break;
            if (slot >= mesh->GetPCount()) continue;
            TQORPolygon& polygon = mesh->Polygons[slot];
            const int n = polygon.Count;
            if (n <= 2) continue;
            std::vector<TQORPolygonPoint> corners;
            corners.reserve(size_t(n) + 1);
            for (int k = 0; k < n; ++k) {
                // Both corners are copied by value and the new list is built separately, so
                // SetCorners can overwrite the polygon afterwards. The closing edge is covered
                // too, since the last corner has corner 0 as its next.
                const TQORPolygonPoint here = polygon.Points[k], next = polygon.Points[(k + 1) % n];
                corners.push_back(here);
                // The edge list names weld masters. A click leaves the weld in
                // place (the panel form made it permanent first), so the far
                // side of a welded seam has other vertex numbers along the
                // same edge and must take the new vertex as well, or the seam
                // would open around it.
                const int hv = CornerVertex(mesh, polygon, k), nv = CornerVertex(mesh, polygon, (k + 1) % n);
                if (!((hv == p && nv == q) || (hv == q && nv == p))) continue;
                int vt = here.VT;
                // These need to be named variables: std::minmax returns references to its
                // arguments, and the key is used further down.
                const int tk = here.VT, tk1 = next.VT;
                if (tk >= 0 && tk < oldTVertices && tk1 >= 0 && tk1 < oldTVertices) {
                    // The key ignores direction, so two polygons that run along the same UV edge
                    // in opposite directions share one new UV point. Across a texture seam the UV
                    // indices differ and each side gets its own. Without a valid UV pair the new
                    // corner reuses the index of the corner before it.
                    const auto key = std::minmax(tk, tk1);
                    auto found = madeUV.find(key);
                    if (found != madeUV.end()) {
                        vt = found->second;
                    } else {
                        float u = 0.5f;
                        // u is measured from this corner to the next, which may run against p to
                        // q. With t = 0.25, a polygon passing from q to p needs u = 0.75 to put
                        // the UV at the same spot as the vertex.
                        if (click) u = maps.VMaster(hv) == mp ? t : 1.0f - t;
                        vt = oldTVertices + int(newUVs.size() / 2);
                        for (int i = 0; i < 2; ++i) {
                            const float from = mesh->tVertices[2 * size_t(tk) + size_t(i)];
                            const float to = mesh->tVertices[2 * size_t(tk1) + size_t(i)];
                            newUVs.push_back(from + (to - from) * u);
                        }
                        madeUV.emplace(key, vt);
                    }
                }
                corners.push_back({made, vt});
            }
            SetCorners(polygon, corners);
        }
    }

    const int madeVertices = int(newPositions.size() / 3), madeUVs = int(newUVs.size() / 2);
    if (madeVertices > 0) {
        mesh->SetVertexCount(oldVertices + madeVertices);
        std::copy(newPositions.begin(), newPositions.end(), mesh->baseVertices + 3 * size_t(oldVertices));
        // New vertices start unselected, with no flags, and name themselves in the last field.
        for (int v = oldVertices; v < oldVertices + madeVertices; ++v) mesh->VertexInfo[v] = TQORVertexInfo{0.0f, 0u, v};
    }
    if (madeUVs > 0) {
        mesh->SetTVertexCount(oldTVertices + madeUVs);
        std::copy(newUVs.begin(), newUVs.end(), mesh->tVertices + 2 * size_t(oldTVertices));
    }
    script->AddOpCode(8, 0);
    mesh->AddVertexAdjustmentScript(script.release());
    VertexCounter += madeVertices;
    if (madeVertices > 0) ++ObjectCounter;
}

// ============================================================================
// [SECTION] Cycle
// ============================================================================

void TKSN_TouchupModeler::ExecuteCyclePolyVertices()
{
    TKSN_Mesh* mesh = TargetMesh;
    const TMaps maps(mesh);
    std::vector<int> cycled;
    for (int p : VisiblePolygons(mesh)) {
        if (mesh->IsPolyLockedOrHidden(p)) continue;
        if (!(mesh->Polygons[maps.PMaster(p)].Select > kSelected)) continue;
        CyclePolygonPoints(mesh, p, false, -1);
        cycled.push_back(p);
    }
    const auto useSymmetry = KSN_GetToolProjectHooks().DoUseSymmetry;
    // Alignment needs a pass of its own, after all polygons have moved on; otherwise a mirror
    // visited before its master would be matched to the old order. If A B C D has the mirror A' D'
    // C' B', the first pass gives B C D A and D' C' B' A', and the second turns the mirror to B'
    // A' D' C'.
    if (!cycled.empty() && useSymmetry && useSymmetry(mesh))
        for (int p : cycled) CyclePolygonVerticesOnSymmetricSideToMatchMasterSide(mesh, p);
    PolygonCounter += int(cycled.size());
    if (!cycled.empty()) ++ObjectCounter;
}

// ============================================================================
// [SECTION] Delete
// ============================================================================

void TKSN_TouchupModeler::ExecuteDeletePolygons()
{
    TKSN_Mesh* mesh = TargetMesh;
    KSN_ModelActivateSymmetry(mesh);
    // Old marks are cleared first, so that afterwards the custom flag stands only on polygons this
    // deletion has emptied.
    for (int p = 0; p < mesh->GetPCount(); ++p) mesh->SetCustomPFlagToFalse(p);
    mesh->BuildSelectionArraysWithSymmetry();
    int deleted = 0;
    // The emptied polygon keeps its slot, so the indices in the visible list and in the vertex
    // rows stay good for the rest of the loops.
    auto remove = [&](int p) {
        mesh->SetCustomPFlagToTrue(p);
        mesh->Polygons[p].SetCount(0);
        ++deleted;
    };
    if (App && App->selectionType == eSelectionType_Polygon) {
        for (int p : VisiblePolygons(mesh))
            if (!mesh->IsPolyLockedOrHidden(p) && mesh->Polygons[p].Select > kSelected) remove(p);
    } else {
        // Outside polygon mode, which includes having no App, a polygon goes when it touches at
        // least one selected vertex.
        const std::vector<int> selected(mesh->SelectedVertices, mesh->SelectedVertices + mesh->SelectedVertexCount);
        for (int v : selected) {
            const int* row = PolygonsAround(mesh, v);
            for (int k = 1; row && k <= row[0]; ++k) {
                const int p = row[k];
                // Hidden and locked polygons are out of reach here as in
                // polygon mode: the user cannot see or has protected them.
                if (p < 0 || p >= mesh->GetPCount() || mesh->IsPolyLockedOrHidden(p)) continue;
                // A polygon reached again through another selected vertex now has no corners, so
                // this test also keeps it from being counted twice.
                if (mesh->Polygons[p].Count > 2) remove(p);
            }
        }
    }
    if (deleted == 0) return;
    mesh->ClearSelection();
    ++ObjectCounter;
    PolygonCounter += deleted;
}

// Takes the selected corners out of the polygons around them; the vertices themselves stay in the
// mesh arrays here. Weights come from the master side, so both halves lose matching corners.
// Hidden and locked polygons keep theirs.
void TKSN_TouchupModeler::ExecuteDeleteVertices()
{
    TKSN_Mesh* mesh = TargetMesh;
    KSN_ModelActivateSymmetry(mesh);
    mesh->BuildSelectionArraysWithSymmetry();
    for (int p = 0; p < mesh->GetPCount(); ++p) mesh->SetCustomPFlagToFalse(p);
    const TMaps maps(mesh);
    auto selected = [&](int v) { return mesh->VertexInfo[maps.VMaster(v)].Select > kSelected; };
    int counted = 0;
    bool changed = false;
    for (int v : VisibleVertices(mesh)) {
        if (v < 0 || v >= mesh->GetVCount() || !selected(v)) continue;
        ++counted;
        const int* row = PolygonsAround(mesh, v);
        for (int k = 1; row && k <= row[0]; ++k) {
            const int p = row[k];
            if (p < 0 || p >= mesh->GetPCount() || mesh->IsPolyLockedOrHidden(p)) continue;
            TQORPolygon& polygon = mesh->Polygons[p];
            const int n = polygon.Count;
            std::vector<TQORPolygonPoint> kept;
            // All selected corners go at once, not just v. When another selected vertex leads here
            // again, nothing more is found and j is 0.
            for (int c = 0; c < n; ++c)
                if (!selected(CornerVertex(mesh, polygon, c))) kept.push_back(polygon.Points[c]);
            const int j = n - int(kept.size());
            // n - j is the number of corners left. A quad that loses one becomes a triangle, while
            // one that loses two would keep only 2 and is emptied instead. A polygon that was
            // already empty is passed over by the n > 0 test.
            if (n - j <= 2) {
                if (n > 0) {
                    mesh->SetCustomPFlagToTrue(p);
                    polygon.SetCount(0);
                    changed = true;
                }
            } else if (j > 0) {
                SetCorners(polygon, kept);
                mesh->SetCustomPFlagToTrue(p);
                changed = true;
            }
        }
    }
    if (!changed) return;
    ++ObjectCounter;
    VertexCounter += counted;
}

// The number removed is read off as the drop in the vertex count. Vertex indices taken before this
// call may no longer fit the mesh afterwards.
void TKSN_TouchupModeler::ExecuteDeleteUnusedVertices()
{
    TKSN_Mesh* mesh = TargetMesh;
    const int before = mesh->GetVCount();
    mesh->DeleteUnusedVertices(true, false);
    const int removed = before - mesh->GetVCount();
    if (removed < 1) return;
    ++ObjectCounter;
    VertexCounter += removed;
}

// ============================================================================
// [SECTION] Symmetry
// ============================================================================

bool TKSN_TouchupModeler::PlanCopySymmetricHalf()
{
    // Any earlier plan is dropped first, so each return of false leaves Ready unset and no
    // polygons listed. The polygons are only examined here; emptying them is left to
    // ExecuteCopySymmetricHalf.
    SymmetricHalfPlan = {};
    TKSN_Mesh* mesh = TargetMesh;
    const int V = mesh->GetVCount(), P = mesh->GetPCount();
    if (V == 0) return false;
    mesh->BeforeConsideringSymmetry();
    const bool flipped = KSN_ModelerProjectHooks.GetSymmetryFlipped && KSN_ModelerProjectHooks.GetSymmetryFlipped();
    mesh->SetActiveSymmetryMap(flipped, false);

    const TMaps maps(mesh);
    const int side = mesh->symmetryState == 1 ? 1 : 2;
    const int axis = SymmetryAxis(mesh);
    const float offset = mesh->symmetryOffset;
    // Read through the weld: the bracket makes the welding permanent only
    // once the step is recorded, and a duplicate is unused from then on.
    std::vector<uint8_t> used(size_t(V), 0);
    for (int p = 0; p < P; ++p)
        for (int c = 0; c < mesh->Polygons[p].Count; ++c) {
            const int v = CornerVertex(mesh, mesh->Polygons[p], c);
            if (v >= 0 && v < V) used[size_t(v)] = 1;
        }
    // A vertex that found no mirror partner names itself in both maps, so the
    // maps alone call a half model lying wholly on the opposite side a master
    // half, and it would be copied onto itself. Such a vertex counts by where
    // it lies.
    auto beyond = [&](int v) {
        // Side 1 keeps what lies above the offset along the axis and side 2 what lies below it. A
        // vertex exactly on the plane is not beyond it.
        const float x = mesh->baseVertices[3 * size_t(v) + size_t(axis)];
        return side == 1 ? x < offset : x > offset;
    };
    int opposite = 0;
    for (int v = 0; v < V; ++v) {
        const bool unpaired = maps.VOnMaster(v) && maps.VPartner(v) == v &&
                              !(mesh->VertexInfo[v].Flags & QORVertex_SymmetryPlane);
        // An unpaired vertex counts only if a polygon uses it, so stray points do not bring up the
        // question.
        opposite += !maps.VOnMaster(v) || (unpaired && used[size_t(v)] && beyond(v)) ? 1 : 0;
    }
    if (opposite > 0) {
        const char* name = mesh->OwnerObject ? mesh->OwnerObject->GetName() : "";
        const std::string question =
            std::string(Lang.GetText(kOppositeSideText)) +
            "\n(Clicking 'Yes' is recommended in most cases. Duplicate polygons  may occur if not).";
        // Answer 2 stops the operation and 0 collects the opposite polygons for removal. With the
        // remaining answer the plan is still made ready, but with nothing to remove.
        const int answer = OS.MessageYesNoCancel(question.c_str(), name, opposite, V);
        if (answer == 2) return false;
        if (answer == 0) {
            std::vector<int> removed;
            for (int p = 0; p < P; ++p) {
                const TQORPolygon& polygon = mesh->Polygons[p];
                if (polygon.Count < 1 || !mesh->resolvedVertices) continue;
                float centre[3] = {0.0f, 0.0f, 0.0f};
                for (int c = 0; c < polygon.Count; ++c) {
                    const float* r = mesh->resolvedVertices + 3 * size_t(CornerVertex(mesh, polygon, c));
                    for (int i = 0; i < 3; ++i) centre[i] += r[i] / float(polygon.Count);
                }
                // The plane lies in the mesh's own frame; resolved points carry its transform.
                if (!mesh->TotalMatrixIsIdentity) {
                    float own[3];
                    KSN_TransformPoint(mesh->InverseTotalMatrix, centre, own);
                    std::copy(own, own + 3, centre);
                }
                // The mean of the corners decides, and only strictly beyond the plane. With offset
                // 0, side 2 and corners at 1, 1, 3, 3 the centre is 2 and the polygon goes; with
                // corners at -1, -1, 1, 1 it is 0 and the polygon stays.
                if (side == 1 ? offset > centre[axis] : centre[axis] > offset) removed.push_back(p);
            }
            // Removing everything would leave no half to copy, so the user is warned and the plan
            // stays unready.
            if (P > 0 && int(removed.size()) == P) {
                OS.WarningMessageNoRepeat(Lang.GetText(kWholeObjectOppositeText), name);
                return false;
            }
            SymmetricHalfPlan.Removed = std::move(removed);
        }
    }
    SymmetricHalfPlan.Ready = true;
    return true;
}

void TKSN_TouchupModeler::ExecuteCopySymmetricHalf()
{
    // A plan made beforehand is used as it is, so the user is not asked twice. Otherwise it is
    // made now, and a refusal ends the call before anything changes.
    if (!SymmetricHalfPlan.Ready && !PlanCopySymmetricHalf()) return;
    const std::vector<int> removed = std::move(SymmetricHalfPlan.Removed);
    // The plan is cleared as soon as it is taken, since its polygon indices fit only the mesh as
    // it is now.
    SymmetricHalfPlan = {};
    TKSN_Mesh* mesh = TargetMesh;
    const int V = mesh->GetVCount(), P = mesh->GetPCount();
    auto vertexScript =
        std::unique_ptr<TKSN_VertexAdjustmentScript>(mesh->CreateVertexScript("ExecuteCopySymmetricHalf"));
    auto polygonScript =
        std::unique_ptr<TKSN_VertexAdjustmentScript>(mesh->CreatePolygonScript("ExecuteCopySymmetricHalf"));
    const int side = mesh->symmetryState == 1 ? 1 : 2;
    const int axis = SymmetryAxis(mesh);
    const float offset = mesh->symmetryOffset;
    for (int p : removed)
        if (p < P) mesh->Polygons[p].SetCount(0);

    std::vector<uint8_t> centreLine(size_t(V), 0);
    for (int v = 0; v < V; ++v) centreLine[size_t(v)] = (mesh->VertexInfo[v].Flags & QORVertex_SymmetryPlane) != 0;
    // Vertex i gets its copy at V + i and polygon j at P + j. Both arrays are enlarged before
    // pointers and references into them are taken.
    mesh->SetVertexCount(2 * V);
    mesh->SetPolygonCount(2 * P);
    for (int i = 0; i < V; ++i) {
        float* to = mesh->baseVertices + 3 * size_t(V + i);
        const float* from = mesh->baseVertices + 3 * size_t(i);
        std::copy(from, from + 3, to);
        // Using the distance puts each copy on the far side of the plane, whichever side its
        // source lies on. With offset 1, side 1 and a source at 4, d is 3 and the copy lands at
        // -2.
        const float d = std::fabs(to[axis] - offset);
        to[axis] = side == 1 ? offset - d : offset + d;
        mesh->VertexInfo[V + i] = TQORVertexInfo{0.0f, mesh->VertexInfo[i].Flags & kUnusable, V + i};
        vertexScript->AddOpCode(4, 2);
        vertexScript->Stream.insert(vertexScript->Stream.end(), {V + i, i});
    }
    for (int j = 0; j < P; ++j) {
        const TQORPolygon& source = mesh->Polygons[j];
        TQORPolygon& copy = mesh->Polygons[P + j];
        copy.Init();
        copy.CopyExceptPoints(&source);
        const int n = source.Count;
        copy.SetCount(unsigned(n));
        for (int c = 0; c < n; ++c) {
            // Mirroring turns a polygon inside out, so the corners are taken in reverse while the
            // first stays first: a quad is read as 0, 3, 2, 1.
            TQORPolygonPoint corner = source.Points[c == 0 ? 0 : n - c];
            // Vertices on the centre line are shared by both halves, which joins them without a
            // gap. Their copies at V + i are still made, but no copied polygon refers to them.
            if (corner.V >= 0 && corner.V < V && !centreLine[size_t(corner.V)]) corner.V += V;
            copy.Points[c] = corner;
        }
        mesh->PolygonFlags[P + j] = mesh->PolygonFlags[j] & kUnusable;
        polygonScript->AddOpCode(4, 2);
        polygonScript->Stream.insert(polygonScript->Stream.end(), {P + j, j});
    }
    if (const auto set = KSN_GetModelProjectHooks().SetActiveSymmetryMapForMesh) set(mesh);
    vertexScript->AddOpCode(8, 0);
    polygonScript->AddOpCode(8, 0);
    mesh->AddVertexAdjustmentScript(vertexScript.release());
    mesh->AddPolygonAdjustmentScript(polygonScript.release());
}

// Moves the selected visible vertices onto the symmetry plane along its axis only; the other two
// coordinates stay. Each vertex is judged by its own weight, not by that of its master.
void TKSN_TouchupModeler::ExecuteSnapToCenter()
{
    TKSN_Mesh* mesh = TargetMesh;
    const int axis = SymmetryAxis(mesh);
    for (int v : VisibleVertices(mesh))
        if (v >= 0 && v < mesh->GetVCount() && mesh->VertexInfo[v].Select > kSelected)
            mesh->baseVertices[3 * size_t(v) + size_t(axis)] = mesh->symmetryOffset;
}

// Moves the whole mesh, not just the selection, so that the mean of the selected vertices lands on
// zero along the axis. With selected vertices at 2 and 4, d is 3 and a vertex at 5 goes to 2. The
// offset then becomes 0 to match the new position.
void TKSN_TouchupModeler::ExecuteShiftToCentreLine()
{
    TKSN_Mesh* mesh = TargetMesh;
    const int axis = SymmetryAxis(mesh);
    const int n = mesh->GetSelectedVertexCount();
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += mesh->baseVertices[3 * size_t(mesh->SelectedVertices[i]) + size_t(axis)];
    // With nothing selected this gives 0 instead of dividing by zero, and no vertex moves.
    const float d = n > 0 ? float(sum / n) : 0.0f;
    for (int v = 0; v < mesh->GetVCount(); ++v) mesh->baseVertices[3 * size_t(v) + size_t(axis)] -= d;
    OS.WarningMessage(Lang.GetText(kShiftedText), mesh->OwnerObject ? mesh->OwnerObject->GetName() : "", double(d));
    mesh->symmetryOffset = 0.0f;
}

// Changes which corner comes first, not the direction in which the corners run. Only polygons on
// the mirrored side are turned, chosen by the weight of their master, so selecting the master side
// is enough.
void TKSN_TouchupModeler::ExecuteMakeWindingConsistent()
{
    TKSN_Mesh* mesh = TargetMesh;
    const TMaps maps(mesh);
    for (int p : VisiblePolygons(mesh))
        if (!mesh->IsPolyLockedOrHidden(p) && mesh->Polygons[maps.PMaster(p)].Select > kSelected)
            CyclePolygonVerticesOnSymmetricSideToMatchMasterSide(mesh, p);
}
