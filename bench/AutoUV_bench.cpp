// The automatic UV mapping (TestAutoUVMap, the whole run with its edit
// bracket, no undo node) on a fully selected torus of 1000 x 700 quads,
// against a reference pass in the same program: one thread over the same
// quads, each quad's normal from its diagonals, the projection frame of the
// mapping, its four corners projected and scaled into its own cell of a
// ceil(sqrt(n)) x ceil(sqrt(n)) grid. Prints the phases of the last run and
// checks its result: every UV in 0..1 and no overlapping UV triangles
// (rasterised at 2048 x 2048, pixel centres, top-left rule).
#include <benchmark/benchmark.h>

#include "KSN_AutoUVTestSupport.h"
#include "KsnBenchRatio.h"

#include "KSN_AutoUV.h"
#include "KSN_Mesh.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// At 1000 x 700 the torus has 700,000 quads, so the reference grid is 837 cells wide (837 x 837 =
// 700,569, the last 569 cells left empty).
constexpr int kAround = 1000, kTube = 700;

// Built on the first call and kept, so both benchmarks fill their own mesh from the same surface.
const ksn_autouv_test::TSurface& Torus()
{
    static const ksn_autouv_test::TSurface torus = ksn_autouv_test::Torus(kAround, kTube);
    return torus;
}

std::unique_ptr<TKSN_Mesh> MakeMesh()
{
    auto mesh = std::make_unique<TKSN_Mesh>(nullptr);
    ksn_autouv_test::FillMesh(*mesh, Torus());
    mesh->AfterRawBuild();
    // The reference pass reads resolvedVertices, so the base positions must be copied there before
    // it runs.
    mesh->CopyBaseVerticesToResolvedVertices();
    mesh->RecalculateNormals(false);
    mesh->AfterFullSelection();
    return mesh;
}

void BM_TestAutoUVMap(benchmark::State& state)
{
    std::unique_ptr<TKSN_Mesh> mesh = MakeMesh();
    // The same mesh is mapped in every iteration, so later runs start from the UVs the previous
    // one left.
    for (auto _ : state) {
        TestAutoUVMap(mesh.get(), nullptr);
        benchmark::ClobberMemory();
    }
    const TKSN_AutoUVTimes& t = KSN_GetAutoUVTimes();
    std::printf("TestAutoUVMap phases (ms): growth %.1f, flattening %.1f, packing %.1f, normalising with gutters "
                "%.1f, sharing %.1f, edit bracket %.1f; %d charts\n",
                t.Growth, t.Flattening, t.Packing, t.Normalising, t.Sharing, t.Bracket, t.Charts);
    // The checks run after the timed loop and add nothing to the measured time.
    const bool inside = ksn_autouv_test::UVsInUnitSquare(mesh.get());
    const long long overlaps = ksn_autouv_test::OverlappingPixels(mesh.get(), 2048);
    std::printf("check: UVs in 0..1 %s, overlapping pixels %lld\n", inside ? "yes" : "NO", overlaps);
    if (!inside || overlaps != 0) state.SkipWithError("the layout failed its check");
}
BENCHMARK(BM_TestAutoUVMap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TestAutoUVMap_Reference(benchmark::State& state)
{
    std::unique_ptr<TKSN_Mesh> mesh = MakeMesh();
    const int n = mesh->GetPCount();
    const int side = int(std::ceil(std::sqrt(double(n))));
    // Eight floats per quad (u, v for four corners), allocated outside the timed loop; quad p
    // starts at 8 * p.
    std::vector<float> uv(size_t(n) * 8);
    for (auto _ : state) {
        const float cell = 1.0f / float(side);
        for (int p = 0; p < n; ++p) {
            const TQORPolygon& q = mesh->Polygons[p];
            const float* c[4];
            for (int k = 0; k < 4; ++k) c[k] = mesh->resolvedVertices + 3 * size_t(q.Points[k].V);
            // The cross product of the diagonals gives the normal. For the corners (0,0), (1,0),
            // (1,1), (0,1) they are (1,1,0) and (-1,1,0), giving (0,0,2), which is +z.
            const float d1[3] = {c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
            const float d2[3] = {c[3][0] - c[1][0], c[3][1] - c[1][1], c[3][2] - c[1][2]};
            float N[3] = {d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2], d1[0] * d2[1] - d1[1] * d2[0]};
            // The tiny term keeps the root above zero, so a quad without area gets a zero normal
            // instead of a division by zero.
            float r = 1.0f / std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2] + 1e-30f);
            for (float& x : N) x *= r;
            float U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
            // Normals close to an axis, of either sign, take two world axes as their frame: y and
            // z for x, x and z for y. Close to z no branch is entered and the initial x and y
            // stay.
            if (std::fabs(N[0]) > 0.996194698f) {
                U[0] = 0, U[1] = 1, V[1] = 0, V[2] = 1;
            } else if (std::fabs(N[1]) > 0.996194698f) {
                V[1] = 0, V[2] = 1;
            } else if (std::fabs(N[2]) <= 0.996194698f) {
                float R[3] = {0, 0, 1};
                // Only the positive x and y sides swap the reference axis; a normal leaning
                // towards -x or -y keeps z.
                if (N[0] > 0.707107f) R[0] = 0, R[1] = 1, R[2] = 0;
                else if (N[1] > 0.707107f) R[0] = 1, R[1] = 0, R[2] = 0;
                const float rn = R[0] * N[0] + R[1] * N[1] + R[2] * N[2];
                // Removing the part of R along N leaves U in the quad's plane. For N = (0.8, 0,
                // 0.6), R is (0, 1, 0), rn is 0, U is R and V becomes (-0.6, 0, 0.8). For a unit
                // normal, the tests above keep R away from N, so U has length to normalise.
                for (int i = 0; i < 3; ++i) U[i] = R[i] - rn * N[i];
                r = 1.0f / std::sqrt(U[0] * U[0] + U[1] * U[1] + U[2] * U[2]);
                for (float& x : U) x *= r;
                V[0] = N[1] * U[2] - N[2] * U[1], V[1] = N[2] * U[0] - N[0] * U[2], V[2] = N[0] * U[1] - N[1] * U[0];
            }
            // The box starts inside out, so the first corner sets all four sides.
            float box[4] = {1e30f, 1e30f, -1e30f, -1e30f};
            float* out = uv.data() + 8 * size_t(p);
            for (int k = 0; k < 4; ++k) {
                out[2 * k] = U[0] * c[k][0] + U[1] * c[k][1] + U[2] * c[k][2];
                out[2 * k + 1] = V[0] * c[k][0] + V[1] * c[k][1] + V[2] * c[k][2];
                box[0] = std::min(box[0], out[2 * k]), box[1] = std::min(box[1], out[2 * k + 1]);
                box[2] = std::max(box[2], out[2 * k]), box[3] = std::max(box[3], out[2 * k + 1]);
            }
            // One extent, the larger, divides both axes, so the quad keeps its proportions: a 2 x
            // 1 quad fills its cell's width and half its height. The lower limit avoids 0 / 0 when
            // all corners coincide.
            const float extent = std::max({box[2] - box[0], box[3] - box[1], 1e-30f});
            // Cells fill row by row: with side 837, quad 838 lands in column 1, row 1.
            const float x0 = float(p % side) * cell, y0 = float(p / side) * cell;
            for (int k = 0; k < 4; ++k) {
                out[2 * k] = x0 + (out[2 * k] - box[0]) / extent * cell;
                out[2 * k + 1] = y0 + (out[2 * k + 1] - box[1]) / extent * cell;
            }
        }
        benchmark::DoNotOptimize(uv.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TestAutoUVMap_Reference)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // UseRealTime appends "/real_time" to a benchmark's name, hence the suffix on the reference.
    return KsnBenchMainWithRatios(argc, argv,
                                  {{"BM_TestAutoUVMap", "BM_TestAutoUVMap_Reference/real_time"}});
}
