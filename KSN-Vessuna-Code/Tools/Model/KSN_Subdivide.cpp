// One pass of the subdivide tool (see KSN_SubdivideModeler.h): which edges
// are divided, the centres and midpoints, the divided mesh and its scripts.
//
// The steps classify each polygon with the same test in the same order, so
// the counting sweep sizes every array exactly before anything is allocated
// and the later steps must agree with it; the checks that throw are there to
// catch a disagreement, never to handle input.
//
// Index: [SECTION] Midpoint lists · Classification · Work state · Centres and
// midpoints · The divided mesh
#include "KSN_SubdivideModeler.h"

#include <algorithm>
#include <cstring>

#include "KSN_Mesh.h"
#include "KSN_ParallelBlocks.h"
#include "KSN_ScriptReplay.h"
#include "OS.h"
#include "QORMemory.h"

namespace {

constexpr float kDivided = 0.299f;   // both ends above this: the edge is divided
// Polygons handed to a thread of the pool at a time.
constexpr size_t kPolygonBlock = 2048;

} // namespace

// ============================================================================
// [SECTION] Midpoint lists
// ============================================================================

void TQORSubdivideNewVertex::Assign(int32_t key, const float* position, int32_t low, int32_t high, int32_t index)
{
    Key = key;
    std::copy(position, position + 3, Position);
    Low = low;
    High = high;
    Index = index;
}

void TQORSubdivideMidpoints::Reset(int lists)
{
    Records.clear();
    Next.clear();
    Head.assign(size_t(std::max(lists, 0)), -1);
    Tail.assign(size_t(std::max(lists, 0)), -1);
}

void TQORSubdivideMidpoints::Clear()
{
    Records = {};
    Next = {};
    Head = {};
    Tail = {};
}

const TQORSubdivideNewVertex* TQORSubdivideMidpoints::Find(int32_t low, int32_t key) const
{
    if (low < 0 || low >= int32_t(Head.size())) return nullptr;
    for (int32_t r = Head[size_t(low)]; r >= 0; r = Next[size_t(r)])
        if (Records[size_t(r)].Key == key) return &Records[size_t(r)];
    return nullptr;
}

TQORSubdivideNewVertex& TQORSubdivideMidpoints::Add(int32_t low)
{
    const auto r = int32_t(Records.size());
    Records.emplace_back();
    Next.push_back(-1);
    if (Tail[size_t(low)] >= 0)
        Next[size_t(Tail[size_t(low)])] = r;
    else
        Head[size_t(low)] = r;
    Tail[size_t(low)] = r;
    return Records.back();
}

void ConsiderPolyScript(TKSN_VertexAdjustmentScript* script, int newPolygon, int sourcePolygon)
{
    if (!script) return;
    // The stream grows geometrically (a pass reserves its whole length up
    // front): growing by a fixed step would copy it over and over.
    script->AddOpCode(1, 2);
    script->Stream.push_back(newPolygon);
    script->Stream.push_back(sourcePolygon);
}

// ============================================================================
// [SECTION] Classification
// ============================================================================

namespace {

// The vertex an edge end is read through: its entry in the active symmetry map.
inline int Through(const int32_t* map, int count, int v)
{
    if (!map || v < 0 || v >= count) return v;
    const int m = map[v];
    return m >= 0 && m < count ? m : v;
}

inline bool EdgeDivided(TKSN_Mesh* mesh, const int32_t* map, int a, int b, bool selectedOnly)
{
    if (!selectedOnly) return true;
    a = Through(map, mesh->vertexCount, a);
    b = Through(map, mesh->vertexCount, b);
    if (a < 0 || a >= mesh->vertexCount || b < 0 || b >= mesh->vertexCount) return false;
    return mesh->VertexInfo[a].Select > kDivided && mesh->VertexInfo[b].Select > kDivided;
}

} // namespace

void TKSN_SubdivideModeler::GetDividedPolygonInfo(TKSN_Mesh* mesh, int p, int* centres, int* dividedEdges,
                                                  int* newPolygons, bool selectedOnly, bool useSymmetry)
{
    const TQORPolygon& polygon = mesh->Polygons[p];
    const int n = polygon.Count;
    int d = 0;
    const int32_t* map = useSymmetry ? mesh->activeVertexPartnerA : nullptr;
    for (int i = 0; i < n; ++i)
        d += EdgeDivided(mesh, map, polygon.Points[i].V, polygon.Points[(i + 1) % n].V, selectedOnly);
    if (n < 1 || d == 0) {
        *centres = 0;
        *dividedEdges = 0;
        *newPolygons = 1;
    } else {
        *centres = 1;
        *dividedEdges = d;
        *newPolygons = d == n ? n : n + d;
    }
}

void TKSN_SubdivideModeler::CountPass()
{
    TKSN_Mesh* mesh = TargetMesh;
    OriginalPolygonCount = mesh->polygonCount;
    OriginalVCount = mesh->vertexCount;
    OriginalVTCount = mesh->tVertexCount;
    const auto P = size_t(std::max(OriginalPolygonCount, 0));
    // The classification reads the mesh only, so the polygons are classified
    // on the pool; the sums and the places of every polygon's centre and
    // pieces follow in polygon order, which is the order of the sweeps.
    DividedEdges.resize(P);
    auto classify = [this, mesh](size_t first, size_t end) {
        for (size_t p = first; p < end; ++p) {
            int centres = 0, edges = 0, pieces = 0;
            GetDividedPolygonInfo(mesh, int(p), &centres, &edges, &pieces, SelectedOnly, UseSymmetry);
            DividedEdges[p] = edges;
        }
    };
    KSN_RunInBlocks(P, kPolygonBlock, classify, true);
    PieceStart.resize(P + 1);
    CentreIndex.resize(P);
    int centres = 0, pieces = 0;
    for (size_t p = 0; p < P; ++p) {
        const int n = mesh->Polygons[p].Count, d = DividedEdges[p];
        PieceStart[p] = pieces;
        CentreIndex[p] = d > 0 ? centres : -1;
        centres += d > 0;
        pieces += d == 0 ? 1 : d == n ? n : n + d;
    }
    PieceStart[P] = pieces;
    CentreCount = centres;
    NewPolygonCount = pieces;
}

// ============================================================================
// [SECTION] Work state
// ============================================================================

void TKSN_SubdivideModeler::SetupDataStructuresBeforeSubdivide()
{
    TKSN_Mesh* mesh = TargetMesh;
    const int V = OriginalVCount, T = OriginalVTCount, K = CentreCount;
    Centres.assign(4 * size_t(K), 0.0f);
    CentreUVs.assign(T > 0 ? 2 * size_t(K) : 0, 0.0f);
    WorkVertices.resize(4 * size_t(V));
    for (int v = 0; v < V; ++v) {
        std::copy(mesh->baseVertices + 3 * size_t(v), mesh->baseVertices + 3 * size_t(v) + 3, &WorkVertices[4 * size_t(v)]);
        WorkVertices[4 * size_t(v) + 3] = mesh->GetResolvedVSelect(v);
    }
    VertexMidpoints.Reset(V);
    MidpointCount = 0;
    if (T > 0)
        TVertexMidpoints.Reset(T);
    else
        TVertexMidpoints.Clear();
    TMidpointCount = 0;
}

void TKSN_SubdivideModeler::FreePassArrays()
{
    WorkVertices = {};
    Centres = {};
    CentreUVs = {};
    DividedEdges = {};
    PieceStart = {};
    CentreIndex = {};
}

// ============================================================================
// [SECTION] Centres and midpoints
// ============================================================================

void TKSN_SubdivideModeler::CalculateCentresAndMidpoints()
{
    TKSN_Mesh* mesh = TargetMesh;
    const int V = OriginalVCount, T = OriginalVTCount;
    const float* uv = mesh->tVertices;
    const int32_t* map = UseSymmetry ? mesh->activeVertexPartnerA : nullptr;
    const auto P = size_t(OriginalPolygonCount);

    // The midpoints are numbered in the order their edges are first met, so
    // they are filed here, polygon by polygon.
    for (size_t p = 0; p < P; ++p) {
        const int d = DividedEdges[p];
        if (d > 0 && Pass == 0) ++PolygonCounter;
        if (d == 0) continue;
        const TQORPolygon& polygon = mesh->Polygons[p];
        const int n = polygon.Count;
        int counted = 0;
        for (int i = 0; i < n; ++i) {
            const int a = polygon.Points[i].V, b = polygon.Points[(i + 1) % n].V;
            if (!EdgeDivided(mesh, map, a, b, SelectedOnly)) continue;
            const int lo = std::min(a, b), hi = std::max(a, b);
            if (!VertexMidpoints.Find(lo, hi)) {
                const float* pa = &WorkVertices[4 * size_t(a)];
                const float* pb = &WorkVertices[4 * size_t(b)];
                const float mid[3] = {(pa[0] + pb[0]) * 0.5f, (pa[1] + pb[1]) * 0.5f, (pa[2] + pb[2]) * 0.5f};
                VertexMidpoints.Add(lo).Assign(hi, mid, lo, hi, MidpointCount++);
            }
            const int ta = polygon.Points[i].VT, tb = polygon.Points[(i + 1) % n].VT;
            if (T > 0 && ta >= 0 && tb >= 0 && ta < T && tb < T) {
                const int tlo = std::min(ta, tb), thi = std::max(ta, tb);
                if (!TVertexMidpoints.Find(tlo, thi)) {
                    const float tmid[3] = {(uv[2 * ta] + uv[2 * tb]) * 0.5f, (uv[2 * ta + 1] + uv[2 * tb + 1]) * 0.5f,
                                           0.0f};
                    TVertexMidpoints.Add(tlo).Assign(thi, tmid, tlo, thi, TMidpointCount++);
                }
            }
            ++counted;
        }
        if (counted != d) QORThrowException("The Midpoint vertices are not synchronized");
    }

    // Each centre's average operation has a known place in the script (the
    // centres' operations in polygon order), so the centres are computed on
    // the pool, each writing only its own entries.
    std::vector<size_t> scriptAt;
    size_t scriptBase = 0;
    if (VertexScript) {
        scriptAt.resize(P);
        size_t length = 0;
        for (size_t p = 0; p < P; ++p) {
            scriptAt[p] = length;
            if (DividedEdges[p] > 0) length += 3 + size_t(std::max<int>(mesh->Polygons[p].Count, 0));
        }
        scriptBase = VertexScript->Stream.size();
        VertexScript->Stream.resize(scriptBase + length);
    }
    int32_t* script = VertexScript ? VertexScript->Stream.data() + scriptBase : nullptr;
    auto centresOf = [&](size_t first, size_t end) {
        for (size_t p = first; p < end; ++p) {
            const int d = DividedEdges[p];
            if (d == 0) continue;
            const TQORPolygon& polygon = mesh->Polygons[p];
            const int n = polygon.Count, c = CentreIndex[p];
            float sumMid[3] = {0, 0, 0};
            for (int i = 0; i < n; ++i) {
                const int a = polygon.Points[i].V, b = polygon.Points[(i + 1) % n].V;
                if (!EdgeDivided(mesh, map, a, b, SelectedOnly)) continue;
                const float* pa = &WorkVertices[4 * size_t(a)];
                const float* pb = &WorkVertices[4 * size_t(b)];
                for (int k = 0; k < 3; ++k) sumMid[k] += (pa[k] + pb[k]) * 0.5f;
            }
            // The centre leans towards the divided side, so that the fan of a
            // partly divided polygon keeps its triangles well shaped.
            float P3[3] = {0, 0, 0}, weight = 0.0f;
            for (int i = 0; i < n; ++i) {
                const float* w = &WorkVertices[4 * size_t(polygon.Points[i].V)];
                for (int k = 0; k < 3; ++k) P3[k] += w[k];
                weight += w[3];
            }
            const float f = float(d) / float(n);
            float* centre = &Centres[4 * size_t(c)];
            for (int k = 0; k < 3; ++k) centre[k] = f * (sumMid[k] / float(d)) + (1.0f - f) * (P3[k] / float(n));
            centre[3] = weight / float(n);
            if (script) {
                int32_t* op = script + scriptAt[p];
                op[0] = 5;
                op[1] = n + 1;
                op[2] = V + c;
                for (int i = 0; i < n; ++i) op[3 + i] = polygon.Points[i].V;
            }
            if (T > 0) {
                float u = 0.0f, v = 0.0f;
                int with = 0;
                for (int i = 0; i < n; ++i) {
                    const int t = polygon.Points[i].VT;
                    if (t < 0 || t >= T) continue;
                    u += uv[2 * t];
                    v += uv[2 * t + 1];
                    ++with;
                }
                CentreUVs[2 * size_t(c)] = with ? u / float(with) : 0.0f;
                CentreUVs[2 * size_t(c) + 1] = with ? v / float(with) : 0.0f;
            }
        }
    };
    KSN_RunInBlocks(P, kPolygonBlock, centresOf, true);
}

// ============================================================================
// [SECTION] The divided mesh
// ============================================================================

namespace {

struct TPiece {
    int Source;
    int Count;              // 3 or 4
    int V[4], VT[4];
};

} // namespace

void TKSN_SubdivideModeler::GenerateSubdividedMesh()
{
    TKSN_Mesh* mesh = TargetMesh;
    const int V = OriginalVCount, T = OriginalVTCount, K = CentreCount;
    const int M = MidpointCount, TM = TMidpointCount;
    const int newV = V + K + M, newT = T > 0 ? T + K + TM : 0;

    auto midpoint = [](const TQORSubdivideMidpoints& lists, int base, int a, int b) {
        const TQORSubdivideNewVertex* r = lists.Find(std::min(a, b), std::max(a, b));
        return r ? base + r->Index : -1;
    };

    // The pieces, built completely before the mesh is touched, so the target
    // is never seen half divided. Every polygon's pieces and their copy
    // operations have known places (from the counting sweep), so the
    // polygons are divided on the pool, each writing only its own places.
    const auto P = size_t(OriginalPolygonCount);
    if (PieceStart.size() != P + 1 || PieceStart[P] != NewPolygonCount)
        QORThrowException("The polygon count has become unsyncronized (c)");
    std::vector<TPiece> pieces(static_cast<size_t>(NewPolygonCount));
    size_t polygonScriptBase = 0;
    if (PolygonScript) {
        polygonScriptBase = PolygonScript->Stream.size();
        PolygonScript->Stream.resize(polygonScriptBase + 4 * size_t(NewPolygonCount));
    }
    int32_t* polygonScript = PolygonScript ? PolygonScript->Stream.data() + polygonScriptBase : nullptr;
    auto divide = [&](size_t first, size_t end) {
        for (size_t p = first; p < end; ++p) {
            int np = PieceStart[p];
            auto emit = [&](const TPiece& piece) {
                pieces[size_t(np)] = piece;
                if (polygonScript) {
                    int32_t* op = polygonScript + 4 * size_t(np);
                    op[0] = 1;
                    op[1] = 2;
                    op[2] = np;
                    op[3] = int32_t(p);
                }
                ++np;
            };
            const int d = DividedEdges[p];
            if (d == 0) {
                emit({int(p), -1, {}, {}});
                continue;
            }
            const TQORPolygon& polygon = mesh->Polygons[p];
            const int n = polygon.Count, c = CentreIndex[p];
            const int centre = V + c, tcentre = T > 0 ? T + c : -1;
            for (int i = 0; i < n; ++i) {
                const int prev = (i + n - 1) % n, next = (i + 1) % n;
                const int v = polygon.Points[i].V, vn = polygon.Points[next].V, vp = polygon.Points[prev].V;
                const int t = T > 0 ? polygon.Points[i].VT : -1, tn = T > 0 ? polygon.Points[next].VT : -1;
                const int tp = T > 0 ? polygon.Points[prev].VT : -1;
                const int mPrev = midpoint(VertexMidpoints, V + K, vp, v);
                const int mNext = midpoint(VertexMidpoints, V + K, v, vn);
                const int tmPrev = T > 0 && tp >= 0 && t >= 0 ? midpoint(TVertexMidpoints, T + K, tp, t) : -1;
                const int tmNext = T > 0 && t >= 0 && tn >= 0 ? midpoint(TVertexMidpoints, T + K, t, tn) : -1;
                if (d == n) {
                    if (mPrev < 0 || mNext < 0) QORThrowException("Cannot find one of the midpoints");
                    emit({int(p), 4, {v, mNext, centre, mPrev}, {t, tmNext, tcentre, tmPrev}});
                } else if (mNext < 0) {
                    emit({int(p), 3, {v, vn, centre, -1}, {t, tn, tcentre, -1}});
                } else {
                    emit({int(p), 3, {v, mNext, centre, -1}, {t, tmNext, tcentre, -1}});
                    emit({int(p), 3, {mNext, vn, centre, -1}, {tmNext, tn, tcentre, -1}});
                }
            }
            if (np != PieceStart[p + 1]) QORThrowException("The polygon count has become unsyncronized (c)");
        }
    };
    KSN_RunInBlocks(P, kPolygonBlock, divide, true);

    // Vertices: old, centres, then midpoints walked by lower end.
    std::vector<float> positions(3 * static_cast<size_t>(newV));
    std::vector<float> weights(static_cast<size_t>(newV));
    int iv = 0;
    for (; iv < V; ++iv) {
        std::copy(&WorkVertices[4 * size_t(iv)], &WorkVertices[4 * size_t(iv)] + 3, &positions[3 * size_t(iv)]);
        weights[size_t(iv)] = WorkVertices[4 * size_t(iv) + 3];
    }
    for (int k = 0; k < K; ++k, ++iv) {
        std::copy(&Centres[4 * size_t(k)], &Centres[4 * size_t(k)] + 3, &positions[3 * size_t(iv)]);
        weights[size_t(iv)] = Centres[4 * size_t(k) + 3];
    }
    if (iv != V + K) {
        OS.ErrorMessage("iv != (OriginalVCount+CentreCount) (%d, %d)", iv, V + K);
        QORThrowException("iv != (OriginalVCount+CentreCount)");
    }
    int32_t* midpointScript = nullptr;
    if (VertexScript) {
        const size_t base = VertexScript->Stream.size();
        VertexScript->Stream.resize(base + 5 * size_t(M));
        midpointScript = VertexScript->Stream.data() + base;
    }
    VertexMidpoints.ForEach([&](const TQORSubdivideNewVertex& r) {
        const size_t at = size_t(V + K + r.Index);
        std::copy(r.Position, r.Position + 3, &positions[3 * at]);
        weights[at] = (WorkVertices[4 * size_t(r.Low) + 3] + WorkVertices[4 * size_t(r.High) + 3]) * 0.5f;
        if (midpointScript) {
            const int32_t op[5] = {5, 3, int32_t(at), r.Low, r.High};
            midpointScript = std::copy(op, op + 5, midpointScript);
        }
    });

    // Texture vertices: old, centres, then midpoints.
    std::vector<float> uvs(2 * size_t(newT));
    if (T > 0) {
        std::copy(mesh->tVertices, mesh->tVertices + 2 * size_t(T), uvs.begin());
        int ivt = T;
        for (int k = 0; k < K; ++k, ++ivt) {
            uvs[2 * size_t(ivt)] = CentreUVs[2 * size_t(k)];
            uvs[2 * size_t(ivt) + 1] = CentreUVs[2 * size_t(k) + 1];
        }
        if (ivt != T + K) {
            OS.ErrorMessage("ivt != (OriginalVTCount+CentreCount) (%d, %d)", ivt, T + K);
            QORThrowException("ivt != (OriginalVTCount+CentreCount)");
        }
        TVertexMidpoints.ForEach([&](const TQORSubdivideNewVertex& r) {
            const size_t at = size_t(T + K + r.Index);
            uvs[2 * at] = r.Position[0];
            uvs[2 * at + 1] = r.Position[1];
        });
    }

    // Polygon attributes and flags of the sources, read before the resize
    // (the pieces of polygon p land at p or later, over sources not yet read).
    const auto polygons = static_cast<size_t>(NewPolygonCount);
    std::vector<uint32_t> flags(polygons), layers(polygons);
    std::vector<int16_t> material(polygons), group(polygons);
    std::vector<float> select(polygons);
    auto attributes = [&](size_t first, size_t end) {
        for (size_t i = first; i < end; ++i) {
            const TQORPolygon& source = mesh->Polygons[pieces[i].Source];
            material[i] = source.Material;
            group[i] = source.Group;
            select[i] = source.Select;
            layers[i] = source.LayerFlags;
            flags[i] = mesh->PolygonFlags ? mesh->PolygonFlags[pieces[i].Source] & (0x1u | 0x4u) : 0u;
        }
    };
    KSN_RunInBlocks(polygons, 4 * kPolygonBlock, attributes, true);
    std::vector<TQORPolygonPoint> copied;   // corners of the undivided polygons, in order
    std::vector<int16_t> copiedCount;
    for (size_t p = 0; p < P; ++p) {
        if (DividedEdges[p] != 0) continue;
        const TQORPolygon& source = mesh->Polygons[p];
        copiedCount.push_back(source.Count);
        if (source.Count > 0) copied.insert(copied.end(), source.Points, source.Points + source.Count);
    }

    // Replace the geometry in one go.
    mesh->SetVertexCount(newV);
    mesh->SetTVertexCount(newT);
    mesh->SetPolygonCount(NewPolygonCount);
    mesh->SetBaseVertexArray(positions.data(), newV);
    mesh->SetResolvedVertexArray(positions.data(), newV);
    if (newT > 0) mesh->SetTVertexArray(uvs.data(), newT);
    for (int v = 0; v < newV; ++v) mesh->VertexInfo[v] = TQORVertexInfo{std::clamp(weights[size_t(v)], 0.0f, 1.0f), 0u, v};
    size_t nextCopied = 0, nextCount = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        TQORPolygon& polygon = mesh->Polygons[i];
        const TPiece& piece = pieces[i];
        const int count = piece.Count < 0 ? copiedCount[nextCount++] : piece.Count;
        // A kept polygon's array of the same size takes the piece as it is.
        if (!polygon.Points || polygon.PointsCapacity != count || count <= 0)
            polygon.SetCount(unsigned(std::max(count, 0)));
        else
            polygon.Count = int16_t(count);
        if (piece.Count < 0) {
            std::copy(&copied[nextCopied], &copied[nextCopied] + count, polygon.Points);
            nextCopied += size_t(count);
        } else {
            for (int k = 0; k < count; ++k) polygon.Points[k] = {piece.V[k], newT > 0 ? piece.VT[k] : -1};
        }
        polygon.Material = material[i];
        polygon.Group = group[i];
        polygon.Select = select[i];
        polygon.LayerFlags = layers[i];
        if (mesh->PolygonFlags) mesh->PolygonFlags[i] = flags[i];
    }

    // The mesh owns the scripts from here on; neither is closed.
    if (VertexScript) mesh->AddVertexAdjustmentScript(VertexScript);
    if (PolygonScript) mesh->AddPolygonAdjustmentScript(PolygonScript);
    VertexScript = PolygonScript = nullptr;
    // A pass that divides lets its weights take over from the saved ones.
    SavedSelection = {};
    HasSavedSelection = false;
}
