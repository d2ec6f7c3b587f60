// The polygon reduction tool's automatic run on a torus of 1000 x 700 quads
// split into 1,400,000 triangles, fully selected, "Reduction Amount" 90% and
// the other settings at their defaults, next to meshoptimizer's simplifier
// on the same triangles to 10% of the indices (target error 1, so the count
// decides). The run prints its passes (joins, milliseconds). Quality at equal
// triangle counts: our result fan-triangulated (T triangles) and
// meshoptimizer run again to T triangles, each measured by the largest
// distance to the original surface, sampled both ways through a uniform grid
// of triangles, as a fraction of the box diagonal.
#include "KSN_Application.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_PolygonReductionModeler.h"
#include "KSN_Project.h"
#include "KsnBenchRatio.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORThreads.h"

#include <meshoptimizer.h>
#include <wx/init.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// These give 700,000 vertices and 1,400,000 triangles, so 4,200,000 indices. That still fits the
// int counts the mesh calls take.
constexpr int kMajor = 1000, kMinor = 700;

// The surface is what Indices name: a position no triangle uses is allowed and has no effect on
// the distances, because the grid and the samples both go through Indices.
struct TTriangles {
    std::vector<float> Positions;      // 3 per vertex
    std::vector<unsigned> Indices;     // 3 per triangle
};

// Built on the first call and shared from then on. Both benchmarks call it before their timed
// loop, so making the torus is never part of a measurement.
const TTriangles& Torus()
{
    static const TTriangles torus = [] {
        TTriangles t;
        for (int i = 0; i < kMajor; ++i)
            for (int j = 0; j < kMinor; ++j) {
                // u runs round the ring (radius 1) and v round the tube (radius 0.35). Vertex 0 is
                // (1.35, 0, 0), and the whole surface stays within 1.35 in x and y and 0.35 in z;
                // the grid's box and the diagonal further down rely on these extents.
                const double u = 2.0 * M_PI * i / kMajor, v = 2.0 * M_PI * j / kMinor;
                const double r = 1.0 + 0.35 * std::cos(v);
                t.Positions.insert(t.Positions.end(),
                                   {float(r * std::cos(u)), float(r * std::sin(u)), float(0.35 * std::sin(v))});
            }
        // The remainders close the surface in both directions without duplicate seam vertices:
        // at(1000, 5) is vertex 5 again, and at(0, 700) is vertex 0. The formula must match the
        // order of the loops above, i outside and j inside.
        auto at = [](int i, int j) { return unsigned((i % kMajor) * kMinor + (j % kMinor)); };
        for (int i = 0; i < kMajor; ++i)
            for (int j = 0; j < kMinor; ++j) {
                // Both triangles share the diagonal a-c and turn the same way round, with their
                // normals pointing out of the tube.
                const unsigned a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
                t.Indices.insert(t.Indices.end(), {a, b, c, a, c, d});
            }
        return t;
    }();
    return torus;
}

// [SECTION] Distance through a uniform grid of triangles

float PointTriangle(const float* p, const float* a, const float* b, const float* c)
{
    // Closest point on a triangle (Ericson, Real-Time Collision Detection 5.1.5).
    auto sub = [](const float* x, const float* y) { return std::array<float, 3>{x[0] - y[0], x[1] - y[1], x[2] - y[2]}; };
    auto dot = [](const std::array<float, 3>& x, const std::array<float, 3>& y) {
        return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
    };
    const auto ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    // The distance from p to the point a + s * ab + t * ac. Each case below only has to find s and
    // t: (0, 0) is corner a, (1, 0) is b and (0, 1) is c.
    auto at = [&](float s, float t) {
        const float q[3] = {a[0] + s * ab[0] + t * ac[0], a[1] + s * ab[1] + t * ac[1], a[2] + s * ab[2] + t * ac[2]};
        const auto d = sub(p, q);
        return std::sqrt(dot(d, d));
    };
    // The tests go through the regions a, b, edge ab, c, edge ac, edge bc and then the inside, and
    // each relies on the earlier ones having failed. For a = (0,0,0), b = (1,0,0), c = (0,1,0) and
    // p = (0.5,-1,0): d1 = 0.5 and d3 = -0.5, so neither corner test holds; vc = -1 selects edge
    // ab with s = 0.5, and the distance is 1.
    const float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return at(0, 0);
    const auto bp = sub(p, b);
    const float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return at(1, 0);
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return at(d1 / (d1 - d3), 0);
    const auto cp = sub(p, c);
    const float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return at(0, 1);
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return at(0, d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        const float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        // Weights 1 - w and w put the point on edge bc, at b + w * (c - b).
        return at(1 - w, w);
    }
    const float denom = 1.0f / (va + vb + vc);
    return at(vb * denom, vc * denom);
}

// Cells hold triangle numbers, and the positions and indices are kept by reference, so both
// vectors must outlive the grid and stay unchanged while it is in use.
class TTriangleGrid {
public:
    TTriangleGrid(const std::vector<float>& positions, const std::vector<unsigned>& indices, float cell)
        : P(positions), I(indices), Cell(cell)
    {
        // The box is the cube from -1.5 to 1.5, which leaves a margin around the torus. Min and N
        // must be set before the first call of Index, which reads both. With cells of 0.02, N is
        // 151, about 3.4 million cells.
        for (int k = 0; k < 3; ++k) Min[k] = -1.5f;
        N = int(std::ceil(3.0f / cell)) + 1;
        Cells.assign(size_t(N) * N * N, {});
        for (size_t t = 0; t < I.size() / 3; ++t) {
            int lo[3], hi[3];
            for (int k = 0; k < 3; ++k) {
                float a = 1e30f, b = -1e30f;
                for (int c = 0; c < 3; ++c) {
                    a = std::min(a, P[3 * I[3 * t + c] + k]);
                    b = std::max(b, P[3 * I[3 * t + c] + k]);
                }
                // The triangle goes into every cell its bounding box touches, not just those it
                // crosses. An extent from 1.31 to 1.35 in x covers cells 140 to 142. Distance may
                // therefore test one triangle several times, which costs time but cannot change a
                // minimum.
                lo[k] = Index(a, k);
                hi[k] = Index(b, k);
            }
            for (int x = lo[0]; x <= hi[0]; ++x)
                for (int y = lo[1]; y <= hi[1]; ++y)
                    for (int z = lo[2]; z <= hi[2]; ++z) Cells[(size_t(x) * N + y) * N + z].push_back(unsigned(t));
        }
    }
    // Distance from p to the nearest triangle, searching rings of cells outwards.
    float Distance(const float* p) const
    {
        const int c[3] = {Index(p[0], 0), Index(p[1], 1), Index(p[2], 2)};
        float best = 1e30f;
        for (int ring = 0; ring < N; ++ring) {
            for (int x = c[0] - ring; x <= c[0] + ring; ++x)
                for (int y = c[1] - ring; y <= c[1] + ring; ++y)
                    for (int z = c[2] - ring; z <= c[2] + ring; ++z) {
                        // The loops walk the full cube, but only its outer shell is new: the inner
                        // cells were searched by the smaller rings.
                        if (std::max({std::abs(x - c[0]), std::abs(y - c[1]), std::abs(z - c[2])}) != ring) continue;
                        if (x < 0 || y < 0 || z < 0 || x >= N || y >= N || z >= N) continue;
                        for (unsigned t : Cells[(size_t(x) * N + y) * N + z])
                            best = std::min(best, PointTriangle(p, &P[3 * I[3 * t]], &P[3 * I[3 * t + 1]], &P[3 * I[3 * t + 2]]));
                    }
            // Cells not yet searched are at least ring + 1 steps away, and p lies somewhere inside
            // its own cell, so nothing in them can be nearer than ring * Cell. A best of 0.035
            // found in ring 1 is not final (limit 0.02); after ring 2 (limit 0.04) it is. Stopping
            // at the first hit could miss a nearer triangle in the next ring.
            if (best <= float(ring) * Cell) break;
        }
        return best;
    }

private:
    // Clamping puts coordinates outside the box into the border cells, so the result is always a
    // valid cell number.
    int Index(float x, int k) const { return std::clamp(int((x - Min[k]) / Cell), 0, N - 1); }
    const std::vector<float>& P;
    const std::vector<unsigned>& I;
    float Cell;
    float Min[3];
    int N = 0;
    std::vector<std::vector<unsigned>> Cells;
};

// The largest distance between two surfaces, sampled both ways (each
// triangle's corners and centroid), as a fraction of the box diagonal.
float LargestDistance(const TTriangles& a, const TTriangles& b)
{
    // Both directions are needed: sampling only the reduced surface would not notice a part of the
    // original that it no longer covers.
    const TTriangleGrid gridA(a.Positions, a.Indices, 0.02f), gridB(b.Positions, b.Indices, 0.02f);
    float worst = 0.0f;
    auto sample = [&worst](const TTriangles& from, const TTriangleGrid& to) {
        for (size_t t = 0; t < from.Indices.size() / 3; ++t) {
            const float* p[3] = {&from.Positions[3 * from.Indices[3 * t]], &from.Positions[3 * from.Indices[3 * t + 1]],
                                 &from.Positions[3 * from.Indices[3 * t + 2]]};
            const float centroid[3] = {(p[0][0] + p[1][0] + p[2][0]) / 3, (p[0][1] + p[1][1] + p[2][1]) / 3,
                                       (p[0][2] + p[1][2] + p[2][2]) / 3};
            for (const float* q : {p[0], p[1], p[2], static_cast<const float*>(centroid)})
                worst = std::max(worst, to.Distance(q));
        }
    };
    sample(a, gridB);
    sample(b, gridA);
    // The torus's own box, 2.7 x 2.7 x 0.7, has a diagonal of about 3.88. It is fixed rather than
    // computed from a and b, so all results share one scale; another test shape needs other
    // numbers here.
    const float diagonal = std::sqrt(2.7f * 2.7f * 2 + 0.7f * 0.7f);
    return worst / diagonal;
}

// [SECTION] The runs

TTriangles OurResult;
// BM_PolygonReduction overwrites these results on each run and main reads them after the
// benchmarks, so with repetitions the report describes the last run.
std::vector<TKSN_PolygonReductionModeler::TPassRecord> Passes;
bool OurValid = false;
double SweepMs = 0.0, EndEditMs = 0.0, FinishMs = 0.0;

// Only setting the target and Execute are timed. Building a fresh mesh before them and copying the
// result after them happen with the clock paused, since the tool changes the mesh it works on.
void BM_PolygonReduction(benchmark::State& state)
{
    // One application for every repetition: the program allows only one.
    static TKSN_PolygonReductionModeler* const tool = [] {
        static wxInitializer toolkit;
        OS.MainPath = std::string(KSN_SOURCE_DIR) + "/";
        new TKSN_Application("Kestrune");
        App->undoLimit = 0;
        App->selectionType = eSelectionType_Vertex;
        Project = new TKSN_Project();
        auto* made = new TKSN_PolygonReductionModeler;
        App->AddToolToList(made, App->modelingTools);
        made->ReductionAmount = 0.9f;
        return made;
    }();
    static TKSN_Object* const object = Project->CreateNewObject();
    const TTriangles& torus = Torus();
    for (auto _ : state) {
        state.PauseTiming();
        const int vertices = int(torus.Positions.size() / 3), triangles = int(torus.Indices.size() / 3);
        auto* mesh = new TKSN_Mesh(object);
        mesh->Create(vertices, 0, vertices, triangles);
        mesh->SetBaseVertexArray(torus.Positions.data(), vertices);
        for (int t = 0; t < triangles; ++t) {
            TQORPolygon& q = mesh->Polygons[t];
            q.SetCount(3);
            // The -1 stands for no texture vertex: the mesh was created with none.
            for (int c = 0; c < 3; ++c) q.Points[c] = {int(torus.Indices[3 * size_t(t) + size_t(c)]), -1};
            mesh->PolygonFlags[t] = 0;
        }
        for (int v = 0; v < vertices; ++v) mesh->VertexInfo[v] = TQORVertexInfo{1.0f, 0u, v};
        // The object takes ownership here and drops the mesh of the previous iteration; the tool
        // gets the new pointer before it runs again.
        object->Mesh.reset(mesh);
        mesh->AfterRawBuild();
        mesh->CopyBaseVerticesToResolvedVertices();
        mesh->AfterFullSelection();
        state.ResumeTiming();
        tool->TargetMesh = mesh;
        tool->Execute();
        state.PauseTiming();
        Passes = tool->PassRecords;
        SweepMs = tool->SweepMilliseconds;
        EndEditMs = tool->EndEditMilliseconds;
        FinishMs = tool->FinishMilliseconds;
        OurResult = {};
        // The counts are read again from the mesh, because the run has changed them.
        OurResult.Positions.assign(mesh->baseVertices, mesh->baseVertices + 3 * size_t(mesh->GetVCount()));
        OurValid = true;
        for (int p = 0; p < mesh->GetPCount(); ++p) {
            const TQORPolygon& q = mesh->Polygons[p];
            // The check covers corner counts and index ranges only. A failure is recorded and
            // printed by main; it does not stop the run.
            if (q.Count < 3) OurValid = false;
            for (int c = 0; c < q.Count; ++c)
                if (q.Points[c].V < 0 || q.Points[c].V >= mesh->GetVCount()) OurValid = false;
            // A fan from corner 0 gives Count - 2 triangles: corners 0 1 2 3 become 0 1 2 and 0 2
            // 3. This makes the triangle count comparable with meshoptimizer's, while the counter
            // below counts polygons.
            for (int c = 1; c + 1 < q.Count; ++c)
                OurResult.Indices.insert(OurResult.Indices.end(),
                                         {unsigned(q.Points[0].V), unsigned(q.Points[c].V), unsigned(q.Points[c + 1].V)});
        }
        state.counters["polygons"] = double(mesh->GetPCount());
        state.ResumeTiming();
    }
    QOREvents_Clean();
}
BENCHMARK(BM_PolygonReduction)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_MeshoptSimplify(benchmark::State& state)
{
    const TTriangles& torus = Torus();
    // The simplifier needs room for the full index count, not just for the target. The target is
    // 420,000 indices, or 140,000 triangles, and the value returned is a count of indices.
    std::vector<unsigned> out(torus.Indices.size());
    size_t made = 0;
    for (auto _ : state) {
        float error = 0.0f;
        made = meshopt_simplify(out.data(), torus.Indices.data(), torus.Indices.size(), torus.Positions.data(),
                                torus.Positions.size() / 3, 3 * sizeof(float), torus.Indices.size() / 10, 1.0f, 0,
                                &error);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["triangles"] = double(made / 3);
}
// The iteration count is part of the benchmark's reported name, which main gives as the reference.
// If it changes here but not there, the reference is not found and the ratio row is left out.
BENCHMARK(BM_MeshoptSimplify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // The program starts its worker pool at start-up; so does the measurement.
    ThreadCruncher_Initialize();
    const int status =
        KsnBenchMainWithRatios(argc, argv, {{"BM_PolygonReduction", "BM_MeshoptSimplify/iterations:3/real_time"}});
    // Empty when the reduction did not run, for instance when a filter left it out or the
    // arguments were rejected; there is then nothing to report.
    if (OurResult.Indices.empty()) return status;
    std::printf("\npasses of our run:\n");
    for (size_t i = 0; i < Passes.size(); ++i)
        std::printf("  pass %zu: %d joins, %.1f ms\n", i, Passes[i].Joins, Passes[i].Milliseconds);
    // Where each pass's time went, step by step (milliseconds).
    using TTool = TKSN_PolygonReductionModeler;
    std::printf("\nsteps of the passes (ms):\n  pass");
    for (const char* name : TTool::PassStepNames) std::printf(" %9s", name);
    std::printf("\n");
    for (size_t i = 0; i < Passes.size(); ++i) {
        std::printf("  %4zu", i);
        for (const double ms : Passes[i].StepMilliseconds) std::printf(" %9.1f", ms);
        std::printf("\n");
    }
    std::printf("after the passes: sweep %.1f ms, bracket end %.1f ms, finish %.1f ms\n", SweepMs, EndEditMs, FinishMs);
    std::printf("our result passes the validity check: %s\n", OurValid ? "yes" : "NO");
    const TTriangles& torus = Torus();
    // The comparison uses our actual triangle count, so a difference in distance does not come
    // from one side having kept more triangles.
    const size_t T = OurResult.Indices.size() / 3;
    TTriangles theirs;
    theirs.Positions = torus.Positions;
    theirs.Indices.resize(torus.Indices.size());
    float error = 0.0f;
    // The buffer starts at full size for the call and is then cut to the indices written. The
    // simplifier may stop short of the target, which is why both counts are printed.
    theirs.Indices.resize(meshopt_simplify(theirs.Indices.data(), torus.Indices.data(), torus.Indices.size(),
                                           torus.Positions.data(), torus.Positions.size() / 3, 3 * sizeof(float),
                                           3 * T, 1.0f, 0, &error));
    std::printf("equal counts: ours %zu triangles (fan), meshoptimizer %zu triangles\n", T, theirs.Indices.size() / 3);
    std::printf("largest distance to the original / box diagonal: ours %.5f, meshoptimizer %.5f\n",
                LargestDistance(OurResult, torus), LargestDistance(theirs, torus));
    // The status is that of the benchmark run; validity and distances are printed but do not
    // affect it.
    return status;
}
