#include "KSN_ObjWeld.h"

#include "QORMatrix.h"
#include "QORPolyMesh.h"
#include "QORProximityTester.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

namespace {

// Whether the order among equal keys can change what the weld does. It can
// only between vertices that have partners: a partner is a used vertex lying
// closer than the radius (and within the radius in key, as the sweep looks).
// A used vertex without one never represents anything and is never sent
// anywhere, and a vertex with partners keeps its place among all vertices of
// other keys; so only a run of equal keys holding two vertices with partners
// (coincident copies, for one) needs the heap sort's order.
bool EqualKeysDecideTheWeld(const TQORProximityTester& tester, const std::vector<uint8_t>& usedVertex)
{
    const int count = tester.GetPointCount();
    auto used = [&](int k) { return usedVertex[size_t(tester.GetPointIndex(k))] != 0; };
    auto hasPartner = [&](int a) {
        for (int b = a - 1; b >= 0 && tester.AreRadiiIdentical(b, a); --b)
            if (tester.ArePointsIdentical(a, b) && used(b)) return true;
        for (int b = a + 1; b < count && tester.AreRadiiIdentical(a, b); ++b)
            if (tester.ArePointsIdentical(a, b) && used(b)) return true;
        return false;
    };
    for (int first = 0; first < count;) {
        int end = first + 1;
        while (end < count && tester.GetKey(end) == tester.GetKey(first)) ++end;
        int withPartners = 0;
        for (int a = first; end - first > 1 && a < end && withPartners < 2; ++a)
            if (used(a) && hasPartner(a)) ++withPartners;
        if (withPartners >= 2) return true;
        first = end;
    }
    return false;
}

} // namespace

void QuickWeld3(TQORPolyMesh* mesh, float tolerance)
{
    assert(mesh && "QuickWeld3 needs a mesh");
    const bool followsImport = mesh->NextWeldFollowsImport;
    mesh->NextWeldFollowsImport = false;
    if (!followsImport) mesh->BuildVertexPolygons();
    const bool mappedBefore = mesh->Welded && !mesh->IgnoreWelding;
    bool sentAny = false;
    const int count = mesh->vertexCount;
    const float* positions = mesh->baseVertices;

    float lo[3], hi[3];
    Points_Bounds(positions, count, lo, hi);
    const float radius = tolerance * std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});

    // Nothing lies strictly within a radius of 0 (every vertex in one place) or of no number.
    if (count > 0 && radius > 0.0f) {
        TQORProximityTester tester(count, lo, radius, 3.0f);
        for (int i = 0; i < count; ++i) tester.SetPoint(i, positions + 3 * i);
        // Whether a polygon uses each vertex, read from the rows in their order
        // once instead of row by row in the sorted order (all over memory).
        std::vector<uint8_t> usedVertex(static_cast<size_t>(count));
        for (int v = 0; v < count; ++v) usedVertex[size_t(v)] = mesh->vertexPolygons[v][0] > 0;
        // The radix sort is many times quicker than the heap sort; its order
        // differs only among equal keys, which rarely decide anything here.
        if (!tester.ProcessPointsInAnyTieOrder() || EqualKeysDecideTheWeld(tester, usedVertex)) {
            for (int i = 0; i < count; ++i) tester.SetPoint(i, positions + 3 * i);
            tester.ProcessPoints();
        }

        std::vector<unsigned char> welded(size_t(count), 0);
        // The polygons of the representative being tried carry its position + 1, so that asking
        // whether a polygon uses it costs one look-up instead of a walk over up to 1,000 corners.
        std::vector<int> usesRepresentative(size_t(std::max(mesh->polygonCount, 0)), 0);
        for (int a = 0; a < count; ++a) {
            const int i = tester.GetPointIndex(a);
            if (welded[size_t(i)]) continue;
            // Most vertices have no later key within reach.
            if (a + 1 == count || !tester.AreRadiiIdentical(a, a + 1)) continue;
            // A vertex no polygon uses neither represents nor joins: a crowd of them in one
            // place (unused copies left at the origin) would otherwise be compared pair by pair.
            if (!usedVertex[size_t(i)]) continue;
            const int* own = mesh->vertexPolygons[i];
            for (int k = 1; k <= own[0]; ++k) usesRepresentative[size_t(own[k])] = a + 1;
            for (int b = a + 1; b < count && tester.AreRadiiIdentical(a, b); ++b) {
                const int w = tester.GetPointIndex(b);
                if (!usedVertex[size_t(w)] || !tester.ArePointsIdentical(a, b)) continue;
                const int* polygons = mesh->vertexPolygons[w];
                bool found = false;
                for (int k = 1; k <= polygons[0]; ++k) {
                    const int p = polygons[k];
                    if (usesRepresentative[size_t(p)] == a + 1) continue;   // welding would fold this polygon onto itself
                    const int corners = mesh->vGetPolyN(p);
                    for (int c = 0; c < corners; ++c)
                        if (mesh->vGetPolyV(p, c) == w) {
                            mesh->VertexInfo[w].WeldMaster = i;
                            found = true;
                        }
                }
                if (found) welded[size_t(w)] = 1;
                sentAny = sentAny || found;
            }
        }
    }

    mesh->Welded = true;
    // The table built above is keyed by each corner's vertex as the weld map
    // gives it; it still holds when nothing was sent anywhere and the map
    // reads as before (it was in force already, is suspended, or sends every
    // vertex to itself).
    const bool mappedAfter = !mesh->IgnoreWelding;
    bool sameKeys = !sentAny && mappedBefore == mappedAfter;
    if (!sentAny && !sameKeys) {
        sameKeys = true;
        for (int v = 0; v < mesh->vertexCount && sameKeys; ++v) sameKeys = mesh->VertexInfo[v].WeldMaster == v;
    }
    if (!sameKeys) mesh->BuildVertexPolygons();
    if (followsImport)
        mesh->MarkPolygonsWithLaterNeighbours();
    else
        mesh->BuildPolygonNeighbors();
    // A weld closes the seams it joins: the open-edge and texture-seam bits of
    // the topology before it (an import's raw build set them) would have Shrink
    // and every open-edge rule cut the surface along each joined seam.
    mesh->BuildPolygonEdges(!sameKeys || sentAny);
}
