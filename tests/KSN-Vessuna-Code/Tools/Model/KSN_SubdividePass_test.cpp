// One pass of the subdivide tool against a plain serial reading of its rules
// (midpoint lists searched linearly, polygons walked one by one), on a table
// of small meshes and odd sizes, with one pool slot and eight. Every array
// the pass leaves in the mesh is compared bit for bit: positions (base and
// resolved), weights and vertex records, texture vertices, polygons with
// every attribute and flag, the kept and the cleared normals, and both
// scripts.
#include "KSN_ModelTestSupport.h"

#include "KSN_Mesh.h"
#include "KSN_ScriptReplay.h"
#include "KSN_SubdivideModeler.h"
#include "KsnTestCube.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using ksn_model_test::WithPoolOf;

// One polygon, used both as test input and as the result read back, so the two sides compare field
// by field. V and VT run in parallel, one entry per corner; a VT of -1 marks a corner without a
// texture vertex.
struct TInPolygon {
    std::vector<int> V, VT;
    int16_t Material = -1, Group = -1;
    float Select = 0.0f;
    uint32_t LayerFlags = 0, Flags = 0;
};

// The counts are not stored: the vertex count comes from Weights and the texture vertex count from
// half of UVs, so Positions must hold exactly three floats per weight.
struct TInput {
    std::vector<float> Positions;   // 3 per vertex
    std::vector<float> Weights;     // per vertex
    std::vector<float> UVs;         // 2 per texture vertex
    std::vector<TInPolygon> Polygons;
    std::vector<int32_t> Symmetry;  // per vertex, empty for none
    bool SelectedOnly = true;
};

// What a pass leaves: the arrays compared, floats by their bits.
struct TResult {
    // The two normal arrays are filled and checked by RunPass itself; the reference leaves them
    // empty, so ExpectSame does not compare them.
    std::vector<float> Base, Resolved, VertexNormals, PolygonNormals, UVs;
    std::vector<float> Select;
    std::vector<uint32_t> VertexFlags;
    std::vector<int32_t> WeldMaster;
    std::vector<TInPolygon> Polygons;
    std::vector<int32_t> VertexScript, PolygonScript;
    // Number of polygons with at least one divided edge, not the number of polygons produced.
    int PolygonCounter = 0;
};

// Compares bits instead of values, so 0.0 and -0.0 count as different and a NaN equals the same
// NaN. The empty test comes first because data() of an empty vector may be null, which memcmp must
// not be given.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

void ExpectSame(const TResult& got, const TResult& want)
{
    EXPECT_TRUE(SameBits(got.Base, want.Base)) << "base positions";
    EXPECT_TRUE(SameBits(got.Resolved, want.Resolved)) << "resolved positions";
    EXPECT_TRUE(SameBits(got.UVs, want.UVs)) << "texture vertices";
    EXPECT_TRUE(SameBits(got.Select, want.Select)) << "weights";
    EXPECT_EQ(got.VertexFlags, want.VertexFlags);
    EXPECT_EQ(got.WeldMaster, want.WeldMaster);
    // Fatal on purpose: the loop below indexes both lists with the same p.
    ASSERT_EQ(got.Polygons.size(), want.Polygons.size());
    for (size_t p = 0; p < got.Polygons.size(); ++p) {
        const TInPolygon &g = got.Polygons[p], &w = want.Polygons[p];
        SCOPED_TRACE("polygon " + std::to_string(p));
        EXPECT_EQ(g.V, w.V);
        EXPECT_EQ(g.VT, w.VT);
        EXPECT_EQ(g.Material, w.Material);
        EXPECT_EQ(g.Group, w.Group);
        EXPECT_EQ(std::memcmp(&g.Select, &w.Select, sizeof(float)), 0);
        EXPECT_EQ(g.LayerFlags, w.LayerFlags);
        EXPECT_EQ(g.Flags, w.Flags);
        // Stops at the first differing polygon to keep the output short. HasFailure looks at the
        // whole running test, so an earlier failure, even from another case, also ends the
        // comparison here, before the scripts.
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_EQ(got.VertexScript, want.VertexScript);
    EXPECT_EQ(got.PolygonScript, want.PolygonScript);
    EXPECT_EQ(got.PolygonCounter, want.PolygonCounter);
}

// [SECTION] The serial reading

TResult Reference(const TInput& in)
{
    const int V = int(in.Weights.size()), T = int(in.UVs.size() / 2), P = int(in.Polygons.size());
    // Gives the vertex whose weight decides for v: its symmetry partner, or v itself when there is
    // no map or the entry is out of range.
    auto through = [&](int v) {
        if (in.Symmetry.empty() || v < 0 || v >= V) return v;
        const int m = in.Symmetry[size_t(v)];
        return m >= 0 && m < V ? m : v;
    };
    // An edge divides when both ends weigh more than 0.299, strictly. With weights 1, 1, 0.3,
    // 0.299 on a quad, edges 0-1 and 1-2 divide, while 2-3 and 3-0 do not. Swapping a and b gives
    // the same answer, so two polygons sharing an edge agree on it.
    auto divided = [&](int a, int b) {
        if (!in.SelectedOnly) return true;
        a = through(a);
        b = through(b);
        if (a < 0 || a >= V || b < 0 || b >= V) return false;
        return in.Weights[size_t(a)] > 0.299f && in.Weights[size_t(b)] > 0.299f;
    };
    // A midpoint, filed in the list of its edge's lower end with the higher end as Key. Index is
    // the order in which midpoints were first met and fixes the new vertex number; texture
    // midpoints use the same record with a third coordinate of zero.
    struct TRecord {
        int Key;
        float Position[3];
        int Low, High, Index;
    };
    // These braces make V empty lists, not one element, because a size_t does not convert
    // implicitly to an inner vector.
    std::vector<std::vector<TRecord>> lists{size_t(V)}, tlists{size_t(T)};
    // Callers pass the lower end first; an edge asked for the other way round would not be found.
    // The pointer leads into the list and is good only until the next push_back there.
    auto find = [](std::vector<std::vector<TRecord>>& l, int lo, int hi) -> TRecord* {
        if (lo < 0 || lo >= int(l.size())) return nullptr;
        for (TRecord& r : l[size_t(lo)])
            if (r.Key == hi) return &r;
        return nullptr;
    };
    const float* pos = in.Positions.data();
    TResult out;
    // Four floats per divided polygon (x, y, z and weight) and two per centre in the texture
    // array.
    std::vector<float> centres, centreUVs;
    // K counts centres, M position midpoints and TM texture midpoints. New vertices are numbered
    // old ones first, then K centres, then M midpoints, so a midpoint's final number is unknown
    // until this walk has ended.
    int K = 0, M = 0, TM = 0;
    for (int p = 0; p < P; ++p) {
        const TInPolygon& q = in.Polygons[size_t(p)];
        const int n = int(q.V.size());
        int d = 0;
        // Edge i runs from corner i to the next one, wrapping at the end. A polygon without
        // corners skips the loop, so the remainder by zero is never evaluated, and d stays 0.
        for (int i = 0; i < n; ++i) d += divided(q.V[size_t(i)], q.V[size_t((i + 1) % n)]);
        if (d == 0) continue;
        ++out.PolygonCounter;
        float sumMid[3] = {0, 0, 0};
        for (int i = 0; i < n; ++i) {
            const int a = q.V[size_t(i)], b = q.V[size_t((i + 1) % n)];
            if (!divided(a, b)) continue;
            float mid[3];
            // Adding two floats gives the same bits in either order, so both polygons at a shared
            // edge compute an identical midpoint whichever way they walk it.
            for (int k = 0; k < 3; ++k) mid[k] = (pos[3 * a + k] + pos[3 * b + k]) * 0.5f;
            // The first polygon to reach an edge numbers its midpoint and a later one reuses it,
            // which keeps the surface closed. The sum below still takes the midpoint each time,
            // since every polygon needs its own edges for its centre.
            if (!find(lists, std::min(a, b), std::max(a, b)))
                lists[size_t(std::min(a, b))].push_back({std::max(a, b), {mid[0], mid[1], mid[2]}, std::min(a, b),
                                                          std::max(a, b), M++});
            for (int k = 0; k < 3; ++k) sumMid[k] += mid[k];
            const int ta = q.VT[size_t(i)], tb = q.VT[size_t((i + 1) % n)];
            // Keyed by texture vertices, not positions: an edge whose two sides use different
            // texture vertices gets one position midpoint but two texture midpoints. Edges with a
            // missing or out-of-range texture vertex get none.
            if (T > 0 && ta >= 0 && tb >= 0 && ta < T && tb < T && !find(tlists, std::min(ta, tb), std::max(ta, tb))) {
                const float u = (in.UVs[size_t(2 * ta)] + in.UVs[size_t(2 * tb)]) * 0.5f;
                const float v = (in.UVs[size_t(2 * ta + 1)] + in.UVs[size_t(2 * tb + 1)]) * 0.5f;
                tlists[size_t(std::min(ta, tb))].push_back(
                    {std::max(ta, tb), {u, v, 0.0f}, std::min(ta, tb), std::max(ta, tb), TM++});
            }
        }
        float P3[3] = {0, 0, 0}, weight = 0.0f;
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < 3; ++k) P3[k] += pos[3 * q.V[size_t(i)] + k];
            weight += in.Weights[size_t(q.V[size_t(i)])];
        }
        const float f = float(d) / float(n);
        // Blends the mean of the divided edges' midpoints with the mean of the corners by the
        // divided share f. On the unit quad with edges 0-1 and 1-2 divided, f is 0.5, the
        // midpoints average (0.75, 0.25) and the corners (0.5, 0.5), giving (0.625, 0.375). The
        // order of operations matters, because the results are compared by bits.
        for (int k = 0; k < 3; ++k) centres.push_back(f * (sumMid[k] / float(d)) + (1.0f - f) * (P3[k] / float(n)));
        centres.push_back(weight / float(n));
        // The second number counts the values after it: the target vertex and its n sources. The
        // centre's number V + K is already final here, whereas the midpoints' operations must wait
        // until K is complete.
        out.VertexScript.insert(out.VertexScript.end(), {5, n + 1, V + K});
        out.VertexScript.insert(out.VertexScript.end(), q.V.begin(), q.V.end());
        if (T > 0) {
            // The mean of the corners, leaning towards the divided edges as
            // the position does when every corner has a texture vertex.
            float u = 0.0f, v = 0.0f, midU = 0.0f, midV = 0.0f;
            // Corners that have a texture vertex, and divided edges that have one at both ends.
            int with = 0, midWith = 0;
            for (int i = 0; i < n; ++i) {
                const int t = q.VT[size_t(i)], tn = q.VT[size_t((i + 1) % n)];
                if (t < 0 || t >= T) continue;
                u += in.UVs[size_t(2 * t)];
                v += in.UVs[size_t(2 * t + 1)];
                ++with;
                // Position vertices decide whether the edge is divided; the texture vertices only
                // decide whether it can contribute.
                if (!divided(q.V[size_t(i)], q.V[size_t((i + 1) % n)]) || tn < 0 || tn >= T) continue;
                midU += (in.UVs[size_t(2 * t)] + in.UVs[size_t(2 * tn)]) * 0.5f;
                midV += (in.UVs[size_t(2 * t + 1)] + in.UVs[size_t(2 * tn + 1)]) * 0.5f;
                ++midWith;
            }
            // The mean covers just the corners that have a texture vertex. For texture corners -1,
            // 1, -1, 2 it is the mean of texture vertices 1 and 2; with none at all it is (0, 0).
            float cu = with ? u / float(with) : 0.0f, cv = with ? v / float(with) : 0.0f;
            // A fully divided polygon keeps the plain corner mean, and so does one with any
            // texture vertex missing, where the midpoint sums would be incomplete.
            if (d < n && with == n && midWith == d) {
                cu = f * (midU / float(d)) + (1.0f - f) * cu;
                cv = f * (midV / float(d)) + (1.0f - f) * cv;
            }
            centreUVs.push_back(cu);
            centreUVs.push_back(cv);
        }
        ++K;
    }

    // Polygons.
    auto mid = [&](std::vector<std::vector<TRecord>>& l, int base, int a, int b) {
        // Turns an edge into its new vertex number, or -1 when it was not divided. The base
        // includes K, so this may only be used after the first walk.
        const TRecord* r = find(l, std::min(a, b), std::max(a, b));
        return r ? base + r->Index : -1;
    };
    int c = 0;
    for (int p = 0; p < P; ++p) {
        const TInPolygon& q = in.Polygons[size_t(p)];
        const int n = int(q.V.size());
        int d = 0;
        for (int i = 0; i < n; ++i) d += divided(q.V[size_t(i)], q.V[size_t((i + 1) % n)]);
        // Adds one output polygon that inherits material, group, weight and layers from its
        // source. Of the flags only bits 0x1 and 0x4 survive, so 0x7 becomes 0x5 and 0x8 becomes
        // 0. The script entry is written before the push, while the list's size is still the new
        // polygon's index.
        auto emit = [&](std::vector<int> v, std::vector<int> vt) {
            TInPolygon piece = q;
            piece.V = std::move(v);
            piece.VT = T > 0 ? std::move(vt) : std::vector<int>(piece.V.size(), -1);
            piece.Flags = q.Flags & 0x5u;
            out.PolygonScript.insert(out.PolygonScript.end(), {1, 2, int(out.Polygons.size()), p});
            out.Polygons.push_back(piece);
        };
        // An undivided polygon goes through emit as well: it keeps its corners, but its flags are
        // masked and it still gets a script entry, because its index may have moved.
        if (d == 0) {
            emit(q.V, q.VT);
            continue;
        }
        // c advances for divided polygons only, exactly as K did in the first walk, which is what
        // pairs each polygon with its own centre.
        const int centre = V + c, tcentre = T > 0 ? T + c : -1;
        for (int i = 0; i < n; ++i) {
            const int prev = (i + n - 1) % n, next = (i + 1) % n;
            const int v = q.V[size_t(i)], vn = q.V[size_t(next)], vp = q.V[size_t(prev)];
            const int t = T > 0 ? q.VT[size_t(i)] : -1, tn = T > 0 ? q.VT[size_t(next)] : -1;
            const int tp = T > 0 ? q.VT[size_t(prev)] : -1;
            const int mPrev = mid(lists, V + K, vp, v), mNext = mid(lists, V + K, v, vn);
            const int tmPrev = T > 0 && tp >= 0 && t >= 0 ? mid(tlists, T + K, tp, t) : -1;
            const int tmNext = T > 0 && t >= 0 && tn >= 0 ? mid(tlists, T + K, t, tn) : -1;
            // Fully divided, n corners give n quads, each made of a corner, its two midpoints and
            // the centre. Otherwise the result is a fan of n + d triangles: a pentagon with three
            // divided edges gives 8.
            if (d == n) {
                emit({v, mNext, centre, mPrev}, {t, tmNext, tcentre, tmPrev});
            } else if (mNext < 0) {
                emit({v, vn, centre}, {t, tn, tcentre});
            } else {
                // A divided edge yields two triangles meeting at its midpoint, in the original
                // direction of travel so that the facing is kept.
                emit({v, mNext, centre}, {t, tmNext, tcentre});
                emit({mNext, vn, centre}, {tmNext, tn, tcentre});
            }
        }
        ++c;
    }

    // Vertices, then the midpoints' operations walked by lower end.
    const int newV = V + K + M;
    out.Base.assign(3 * size_t(newV), 0.0f);
    std::vector<float> weights(static_cast<size_t>(newV));
    for (int v = 0; v < V; ++v) {
        std::copy(pos + 3 * v, pos + 3 * v + 3, &out.Base[3 * size_t(v)]);
        weights[size_t(v)] = in.Weights[size_t(v)];
    }
    for (int k = 0; k < K; ++k) {
        std::copy(&centres[4 * size_t(k)], &centres[4 * size_t(k)] + 3, &out.Base[3 * size_t(V + k)]);
        weights[size_t(V + k)] = centres[4 * size_t(k) + 3];
    }
    // Walking by lower end makes the script order differ from the numbering. For one quad 0 1 2 3
    // with centre 4, edge 3-0 is met last and numbered 8 but is filed under vertex 0, so the
    // operations come out as 5, 8, 6, 7.
    for (const auto& list : lists)
        for (const TRecord& r : list) {
            const size_t at = size_t(V + K + r.Index);
            std::copy(r.Position, r.Position + 3, &out.Base[3 * at]);
            // The ends' own weights are averaged, without going through the symmetry map.
            weights[at] = (in.Weights[size_t(r.Low)] + in.Weights[size_t(r.High)]) * 0.5f;
            out.VertexScript.insert(out.VertexScript.end(), {5, 3, int(at), r.Low, r.High});
        }
    out.Resolved = out.Base;
    for (int v = 0; v < newV; ++v) {
        out.Select.push_back(std::clamp(weights[size_t(v)], 0.0f, 1.0f));
        // Zero for old vertices too, although Build gives them 0x80: the pass is expected to
        // rewrite the whole vertex record, with each vertex as its own weld master.
        out.VertexFlags.push_back(0);
        out.WeldMaster.push_back(v);
    }
    if (T > 0) {
        out.UVs = in.UVs;
        out.UVs.insert(out.UVs.end(), centreUVs.begin(), centreUVs.end());
        // Makes room for the midpoints, which are then stored by index because the lists are not
        // in numbering order.
        out.UVs.resize(2 * size_t(T + K + TM));
        for (const auto& list : tlists)
            for (const TRecord& r : list) {
                out.UVs[2 * size_t(T + K + r.Index)] = r.Position[0];
                out.UVs[2 * size_t(T + K + r.Index) + 1] = r.Position[1];
            }
    }
    return out;
}

// [SECTION] The pass on a real mesh

// The normals the input mesh is given, so that the kept ones can be told
// from the cleared ones.
float NormalOf(size_t i) { return 0.25f + float(i % 97) * 0.0078125f; }

// Makes a mesh without an owning object from the input. Empty vertex and texture arrays are not
// handed over, which the empty case relies on.
std::unique_ptr<TKSN_Mesh> Build(const TInput& in)
{
    auto mesh = std::make_unique<TKSN_Mesh>(nullptr);
    const int V = int(in.Weights.size()), T = int(in.UVs.size() / 2), P = int(in.Polygons.size());
    mesh->Create(V, T, V, P);
    if (V > 0) mesh->SetBaseVertexArray(in.Positions.data(), V);
    mesh->CopyBaseVerticesToResolvedVertices();
    if (T > 0) mesh->SetTVertexArray(in.UVs.data(), T);
    for (int p = 0; p < P; ++p) {
        const TInPolygon& q = in.Polygons[size_t(p)];
        TQORPolygon& polygon = mesh->Polygons[p];
        polygon.SetCount(unsigned(q.V.size()));
        for (size_t k = 0; k < q.V.size(); ++k) polygon.Points[k] = {q.V[k], q.VT[k]};
        polygon.Material = q.Material;
        polygon.Group = q.Group;
        polygon.Select = q.Select;
        polygon.LayerFlags = q.LayerFlags;
        mesh->PolygonFlags[p] = q.Flags;
    }
    // The nonzero flag shows whether the pass clears old records or merely leaves them alone.
    for (int v = 0; v < V; ++v) mesh->VertexInfo[v] = TQORVertexInfo{in.Weights[size_t(v)], 0x80u, v};
    for (size_t i = 0; i < 3 * size_t(V); ++i) mesh->vertexNormals[i] = NormalOf(i);
    // The offset of 7 makes polygon normals differ from vertex normals at the same index, so
    // mixing up the two arrays would show.
    for (size_t i = 0; i < 3 * size_t(P); ++i) mesh->polygonNormals[i] = NormalOf(i + 7);
    return mesh;
}

// Runs the stages of a single pass directly on the tool, without its command, then copies
// everything out of the mesh.
TResult RunPass(const TInput& in)
{
    std::unique_ptr<TKSN_Mesh> mesh = Build(in);
    TKSN_SubdivideModeler tool;
    tool.SelectedOnly = in.SelectedOnly;
    tool.UseSymmetry = !in.Symmetry.empty();
    // The mesh keeps a plain pointer into this copy, so the copy has to live through the pass. It
    // is destroyed before the mesh, hence the reset to null afterwards.
    std::vector<int32_t> symmetry = in.Symmetry;
    mesh->activeVertexPartnerA = symmetry.empty() ? nullptr : symmetry.data();
    tool.TargetMesh = mesh.get();
    tool.Pass = 0;
    // Both scripts must exist before the stages run; they are read back below as the last entry of
    // their lists.
    tool.VertexScript = mesh->CreateVertexScript("pass");
    tool.PolygonScript = mesh->CreatePolygonScript("pass");
    tool.CountPass();
    tool.SetupDataStructuresBeforeSubdivide();
    tool.CalculateCentresAndMidpoints();
    tool.GenerateSubdividedMesh();
    tool.FreePassArrays();
    mesh->activeVertexPartnerA = nullptr;

    TResult out;
    const int V = mesh->GetVCount(), T = mesh->GetTVCount(), P = mesh->GetPCount();
    const int oldV = int(in.Weights.size()), oldP = int(in.Polygons.size());
    out.Base.assign(mesh->baseVertices, mesh->baseVertices + 3 * size_t(V));
    out.Resolved.assign(mesh->resolvedVertices, mesh->resolvedVertices + 3 * size_t(V));
    out.VertexNormals.assign(mesh->vertexNormals, mesh->vertexNormals + 3 * size_t(V));
    out.PolygonNormals.assign(mesh->polygonNormals, mesh->polygonNormals + 3 * size_t(P));
    // The normals a pass leaves: the old ones where their index survives, zero after.
    for (size_t i = 0; i < out.VertexNormals.size(); ++i)
        EXPECT_EQ(out.VertexNormals[i], i < 3 * size_t(oldV) ? NormalOf(i) : 0.0f) << "vertex normal " << i;
    // Survival goes by index, not by origin: when one quad becomes four, the first piece keeps the
    // old normal, floats 7 to 9 of the pattern, and the other nine floats are zero.
    for (size_t i = 0; i < out.PolygonNormals.size(); ++i)
        EXPECT_EQ(out.PolygonNormals[i], i < 3 * size_t(oldP) ? NormalOf(i + 7) : 0.0f) << "polygon normal " << i;
    out.UVs.assign(mesh->tVertices, mesh->tVertices + 2 * size_t(T));
    for (int v = 0; v < V; ++v) {
        out.Select.push_back(mesh->VertexInfo[v].Select);
        out.VertexFlags.push_back(mesh->VertexInfo[v].Flags);
        out.WeldMaster.push_back(mesh->VertexInfo[v].WeldMaster);
    }
    for (int p = 0; p < P; ++p) {
        const TQORPolygon& q = mesh->Polygons[p];
        TInPolygon piece;
        for (int k = 0; k < q.Count; ++k) {
            piece.V.push_back(q.Points[k].V);
            piece.VT.push_back(q.Points[k].VT);
        }
        EXPECT_GE(q.PointsCapacity, q.Count) << "polygon " << p << " has fewer corners than its count";
        piece.Material = q.Material;
        piece.Group = q.Group;
        piece.Select = q.Select;
        piece.LayerFlags = q.LayerFlags;
        piece.Flags = mesh->PolygonFlags[p];
        out.Polygons.push_back(piece);
    }
    // A missing or empty list gives an empty stream, so a lost script shows up as a difference
    // from the reference instead of a crash.
    auto last = [](TKSN_VertexAdjustmentScriptList* list) {
        return list && list->Count() ? (*list)[list->Count() - 1]->Stream : std::vector<int32_t>{};
    };
    out.VertexScript = last(mesh->VertexScripts);
    out.PolygonScript = last(mesh->PolygonScripts);
    out.PolygonCounter = tool.PolygonCounter;
    return out;
}

// [SECTION] Fixtures

TInPolygon Polygon(std::vector<int> v, std::vector<int> vt, int material = -1, int group = -1, float select = 0.0f,
                   uint32_t layers = 0, uint32_t flags = 0)
{
    TInPolygon q;
    q.V = std::move(v);
    // An empty vt becomes -1 for each corner; otherwise it must be as long as v, since readers
    // index both with the same corner.
    q.VT = vt.empty() ? std::vector<int>(q.V.size(), -1) : std::move(vt);
    q.Material = int16_t(material);
    q.Group = int16_t(group);
    q.Select = select;
    q.LayerFlags = layers;
    q.Flags = flags;
    return q;
}

// A grid of (w + 1) x (h + 1) vertices with irrational-looking positions;
// every third cell split into two triangles, texture vertex = vertex.
TInput Grid(int w, int h, uint32_t seed, bool withUVs)
{
    TInput in;
    // The fixed seed makes a case repeatable with a given standard library. Another library may
    // draw other floats from the distribution, which does no harm, as the reference and the pass
    // read the same input.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    for (int y = 0; y <= h; ++y)
        for (int x = 0; x <= w; ++x) {
            in.Positions.insert(in.Positions.end(), {float(x) + jitter(random), float(y) + jitter(random), jitter(random)});
            in.Weights.push_back(1.0f);
            if (withUVs) in.UVs.insert(in.UVs.end(), {float(x) / float(w), float(y) / float(h) + jitter(random)});
        }
    auto at = [w](int x, int y) { return y * (w + 1) + x; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int a = at(x, y), b = at(x + 1, y), c = at(x + 1, y + 1), d = at(x, y + 1);
            const int cell = y * w + x;
            const int material = cell % 3 - 1, group = cell % 4 - 1;
            const float select = float(cell % 5) * 0.25f;
            // The product wraps at 32 bits and spreads the cell number over the layer bits. The
            // flags run from 0 to 15, so bits that the pass drops are set as well as those it
            // keeps.
            const uint32_t layers = uint32_t(cell) * 2654435761u, flags = uint32_t(cell % 16);
            auto uv = [&](std::vector<int> v) { return withUVs ? v : std::vector<int>{}; };
            // Cells 2, 5, 8 and so on split along the diagonal a-c, which both triangles share. A
            // grid therefore holds more polygons than cells.
            if (cell % 3 == 2) {
                in.Polygons.push_back(Polygon({a, b, c}, uv({a, b, c}), material, group, select, layers, flags));
                in.Polygons.push_back(Polygon({a, c, d}, uv({a, c, d}), material, group, select, layers, flags));
            } else {
                in.Polygons.push_back(Polygon({a, b, c, d}, uv({a, b, c, d}), material, group, select, layers, flags));
            }
        }
    return in;
}

TInput CubeInput(int side, uint32_t seed)
{
    const TKsnCube cube = KsnMakeCube(side);
    TInput in;
    in.Positions = cube.Positions;
    in.UVs = cube.UVs;
    std::mt19937 random(seed);
    // Vertices on the other side get 0, 0.2 or 0.4, of which only 0.4 is above the threshold, so
    // divided and undivided edges mix there.
    for (size_t v = 0; v < cube.Positions.size() / 3; ++v)
        in.Weights.push_back(cube.Positions[3 * v] > -0.1f ? 1.0f : float(random() % 3) * 0.2f);
    for (size_t q = 0; q < cube.Quads.size() / 4; ++q) {
        std::vector<int> v(cube.Quads.begin() + long(4 * q), cube.Quads.begin() + long(4 * q + 4));
        std::vector<int> vt(cube.QuadUVs.begin() + long(4 * q), cube.QuadUVs.begin() + long(4 * q + 4));
        in.Polygons.push_back(Polygon(v, vt, int(q % 2), -1, 1.0f, uint32_t(q), uint32_t(q % 8)));
    }
    return in;
}

struct TCase {
    std::string Name;
    TInput Input;
};

// Blocks below change one input step by step; push_back stores a copy, so earlier cases are
// unaffected.
std::vector<TCase> Cases()
{
    std::vector<TCase> cases;
    cases.push_back({"empty mesh", {}});
    {
        TInput in;
        in.Positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        in.Weights = {1, 1, 1, 1};
        in.UVs = {0, 0, 1, 0, 1, 1, 0, 1};
        in.Polygons = {Polygon({0, 1, 2, 3}, {0, 1, 2, 3}, 0, 0, 0.5f, 3u, 0x7u)};
        cases.push_back({"one quad", in});
        // Only edge 0-1 divides, as 0.299 itself is not enough: five triangles with the centre a
        // quarter of the way to that edge's midpoint.
        in.Weights = {1, 1, 0.299f, 0.299f};
        cases.push_back({"one quad at the threshold", in});
        in.Weights = {1, 1, 0.3f, 0.299f};
        cases.push_back({"one quad just above the threshold", in});
        // Nothing divides, yet the pass still has to write the polygon's script entry and mask its
        // flags.
        in.Weights = {0, 0, 0, 0};
        cases.push_back({"one quad unselected", in});
        // The weights are still zero, so this shows that they are ignored when the whole object is
        // divided.
        in.SelectedOnly = false;
        cases.push_back({"one quad, whole object", in});
    }
    {
        TInput in;
        in.Positions = {0, 0, 0, 2, 0, 0, 0, 3, 1};
        in.Weights = {1, 1, 1};
        in.Polygons = {Polygon({0, 1, 2}, {})};
        cases.push_back({"one triangle without texture vertices", in});
    }
    {
        // A pentagon with two selected corners, a hexagon beside it with a
        // repeated corner (a degenerate edge), a quad whose corners lack
        // texture vertices in part, two polygons sharing texture vertices
        // across different edges, and a polygon without corners.
        TInput in;
        for (int v = 0; v < 9; ++v) {
            in.Positions.insert(in.Positions.end(), {float(v % 3) * 1.1f, float(v / 3) * 0.9f, float(v) * 0.01f});
            in.Weights.push_back(v % 2 ? 0.9f : 0.31f);
        }
        // The one vertex below the threshold; the even ones at 0.31 are just above it.
        in.Weights[4] = 0.1f;
        for (int t = 0; t < 6; ++t) in.UVs.insert(in.UVs.end(), {float(t) * 0.125f, 1.0f - float(t) * 0.0625f});
        // The repeated corner 5 makes an edge from a vertex to itself, whose midpoint lies on that
        // vertex. The fourth polygon's edge 1-3 shares texture vertices 0 and 1 with the first
        // one's edge 0-1, so one texture midpoint serves both. Texture index 7 lies beyond the six
        // that exist and counts as missing.
        in.Polygons = {Polygon({0, 1, 2, 5, 4}, {0, 1, 2, 3, 4}, 1, 0, 0.25f, 1u, 0x1u),
                       Polygon({2, 5, 5, 8, 7, 6}, {2, 3, 3, 5, 4, 0}, 0, 1, 0.75f, 2u, 0x4u),
                       Polygon({0, 3, 6, 7}, {-1, 1, -1, 2}, -1, -1, 1.0f, 4u, 0x2u),
                       Polygon({1, 3, 8}, {0, 1, 0}, 1, 1, 0.0f, 8u, 0xFu),
                       Polygon({}, {}, 0, 0, 0.5f, 0u, 0u),
                       Polygon({8, 6, 0}, {5, 5, 7}, 0, -1, 0.5f, 16u, 0x8u)};
        cases.push_back({"mixed polygons", in});
        in.SelectedOnly = false;
        cases.push_back({"mixed polygons, whole object", in});
        in.SelectedOnly = true;
        // Swaps the outer vertices in every row of three and maps the middle one to itself.
        in.Symmetry = {2, 1, 0, 5, 4, 3, 8, 7, 6};
        cases.push_back({"mixed polygons through a symmetry map", in});
        in.UVs.clear();
        for (TInPolygon& q : in.Polygons) std::fill(q.VT.begin(), q.VT.end(), -1);
        in.Symmetry.clear();
        cases.push_back({"mixed polygons without texture vertices", in});
    }
    {
        // Both sides of the pool's block of polygons (2048): one block, one
        // more polygon, and one short of two blocks' worth.
        for (int quads : {2047, 2048, 2049, 4095}) {
            // The split cells give too many polygons, 2729 for 2047 cells, so the list is cut to
            // the exact count. Vertices left without a polygon stay in the mesh.
            TInput in = Grid(quads, 1, uint32_t(quads), true);
            in.Polygons.resize(size_t(quads));
            // A zero at every seventh vertex scatters partly divided polygons along the strip, so
            // the number of pieces per polygon varies within a block.
            for (size_t v = 0; v < in.Weights.size(); ++v) in.Weights[v] = v % 7 == 3 ? 0.0f : 1.0f;
            cases.push_back({"strip of " + std::to_string(quads) + " polygons", in});
        }
    }
    {
        // 3150 cells, 1050 of them split, make 4200 polygons: more than two blocks of 2048.
        TInput in = Grid(70, 45, 7u, true);
        std::mt19937 random(11u);
        // Weights are 0, 0.3, 0.6 or 0.9, so only the zeros keep an edge from dividing.
        for (float& w : in.Weights) w = float(random() % 4) * 0.3f;
        cases.push_back({"grid with random weights", in});
        in.SelectedOnly = false;
        cases.push_back({"grid, whole object", in});
    }
    cases.push_back({"half selected cube", CubeInput(30, 5u)});
    return cases;
}

TEST(SubdividePass, EveryArrayMatchesTheSerialRulesForOneAndEightSlots)
{
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        // Computed once per case. Every slot count then builds a fresh mesh and is held against
        // this same result, so the two runs also have to agree with each other.
        const TResult want = Reference(c.Input);
        for (int slots : {1, 8}) {
            SCOPED_TRACE(std::to_string(slots) + " slots");
            TResult got;
            WithPoolOf(slots, [&] { got = RunPass(c.Input); });
            ExpectSame(got, want);
        }
    }
}

} // namespace
