// Applying one stroke: a 512 x 512-quad grid filling a 1024 x 1024 view, four
// 4096 x 4096 maps (the colour map masked), a 64-dab stroke of size 0.1,
// horizontal and vertical, with the colour brush (Replace), its stroke box
// the dabs' box widened by the brush's size as a stroke leaves it. The apply is
// timed whole: flagging, the region's copies, the banded scan and the undo
// blocks. The reference, in the same program and pool, copies the bytes the
// stroke touches (colour and mask bytes of every texel whose coverage was
// stored) with the pool's copy. Per-step times and the one-thread time are
// printed after the table, with the minor page faults a stroke takes (fresh
// pages the kernel zeroes: scratch storage not kept between strokes).
#include "KSN_DepthBuffer.h"
#include "KsnBenchRatio.h"
#include "KsnTouchupBench.h"
#include "TouchupApply.h"

#include <sys/resource.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kView = 1024, kMap = 4096, kQuads = 512, kDabs = 64;
constexpr float kBrushSize = 0.1f;   // of the view's width: the dab's diameter

struct TScene {
    TKSN_Mesh* Mesh = nullptr;
    TKSN_ColorBrush* Brush = nullptr;
    int64_t TouchedBytes[2] = {0, 0};   // horizontal, vertical
};

// The stroke's box as the brush grows it (normalised view units): the dabs'
// centres, from 0.1 to 0.9 of the view along the stroke, widened by the
// brush's extent (its size) on every side.
void SetStrokeBox(TKSN_PaintBrush& brush, bool horizontal)
{
    const float along[2] = {-0.8f - kBrushSize, 0.8f + kBrushSize}, across[2] = {-kBrushSize, kBrushSize};
    const float* x = horizontal ? along : across;
    const float* y = horizontal ? across : along;
    brush.StrokeBox[0] = x[0], brush.StrokeBox[1] = y[0], brush.StrokeBox[2] = x[1], brush.StrokeBox[3] = y[1];
}

TScene& Scene()
{
    static TScene scene = [] {
        KsnTouchupBenchStart();
        TScene s;
        s.Mesh = KsnTouchupBenchGrid(kQuads, 1.0f, kMap, {"Color", "Specular", "Bump", "Ambient"});
        s.Brush = new TKSN_ColorBrush;
        App->paintColor[0] = 1.0f, App->paintColor[1] = 0.0f, App->paintColor[2] = 0.0f;
        s.Brush->SetStrength(1.0f);
        // The bytes each stroke touches: coverage stored on a whole-map pass of the same stroke, its box
        // the timed one's (a wider box flags more polygons, and their texels would count as touched).
        for (int d = 0; d < 2; ++d) {
            KsnTouchupBenchStroke(kView, kView, d == 0, kDabs, 0.5f * kBrushSize * kView);
            SetStrokeBox(*s.Brush, d == 0);
            TouchupApplyOptions.WholeMaps = true;
            s.Brush->ApplyPaint(s.Mesh, App->viewports[0]);
            TouchupApplyOptions.WholeMaps = false;
            const unsigned char* coverage = KSN_PaintCoverageBuffer()->GetDataUC();
            int64_t texels = 0;
            for (size_t i = 0; i < size_t(kMap) * kMap; ++i) texels += coverage[i] != 0;
            s.TouchedBytes[d] = texels * (4 + 3 + 3 + 3);
            Project->EmptyUndoStack();
        }
        return s;
    }();
    return scene;
}

TKSN_TouchupPassTimes Steps[2][2];   // [threads one/all][direction]
double PageFaults[2][2];             // minor page faults of the process per stroke, same index

// The process's minor page faults so far (fresh pages the kernel zeroes among them).
long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void BM_TouchupApply(benchmark::State& state, bool horizontal, bool oneThread)
{
    TScene& s = Scene();
    static std::unique_ptr<TThreadCruncher> one = std::make_unique<TThreadCruncher>(1);
    TouchupApplyOptions.Pool = oneThread ? one.get() : nullptr;
    KsnTouchupBenchStroke(kView, kView, horizontal, kDabs, 0.5f * kBrushSize * kView);
    SetStrokeBox(*s.Brush, horizontal);
    TKSN_TouchupPassTimes sum;
    int runs = 0;
    long faults = 0;
    for (auto _ : state) {
        const long before = MinorFaults();
        s.Brush->ApplyPaint(s.Mesh, App->viewports[0]);
        state.PauseTiming();
        faults += MinorFaults() - before;
        sum.Prepare += TouchupPassTimes.Prepare, sum.Scan += TouchupPassTimes.Scan;
        sum.Record += TouchupPassTimes.Record, sum.Undo += TouchupPassTimes.Undo;
        sum.Flagging += TouchupPassTimes.Flagging, sum.PolygonList += TouchupPassTimes.PolygonList;
        sum.Bands += TouchupPassTimes.Bands, sum.CopyCells += TouchupPassTimes.CopyCells;
        sum.CopiedTexels += TouchupPassTimes.CopiedTexels, sum.BandCount += TouchupPassTimes.BandCount;
        sum.ScannedTriangles += TouchupPassTimes.ScannedTriangles;
        sum.ReplayedTriangles += TouchupPassTimes.ReplayedTriangles;
        ++runs;
        Project->EmptyUndoStack();
        state.ResumeTiming();
    }
    TKSN_TouchupPassTimes& out = Steps[oneThread ? 0 : 1][horizontal ? 0 : 1];
    out.Prepare = sum.Prepare / runs, out.Scan = sum.Scan / runs, out.Record = sum.Record / runs;
    out.Undo = sum.Undo / runs;
    out.Flagging = sum.Flagging / runs, out.PolygonList = sum.PolygonList / runs;
    out.Bands = sum.Bands / runs, out.CopyCells = sum.CopyCells / runs;
    out.CopiedTexels = sum.CopiedTexels / runs, out.BandCount = sum.BandCount / runs;
    out.ScannedTriangles = sum.ScannedTriangles / runs;
    out.ReplayedTriangles = sum.ReplayedTriangles / runs;
    PageFaults[oneThread ? 0 : 1][horizontal ? 0 : 1] = double(faults) / runs;
    state.SetBytesProcessed(state.iterations() * s.TouchedBytes[horizontal ? 0 : 1]);
    TouchupApplyOptions.Pool = nullptr;
}

void BM_TouchedBytesMemcpy(benchmark::State& state, bool horizontal)
{
    TScene& s = Scene();
    const size_t bytes = size_t(s.TouchedBytes[horizontal ? 0 : 1]);
    std::vector<unsigned char> from(bytes, 7), to(bytes, 0);
    for (auto _ : state) {
        memcpy_Multithread(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}

BENCHMARK_CAPTURE(BM_TouchupApply, Horizontal, true, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TouchupApply, Vertical, false, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TouchupApply, Horizontal1Thread, true, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TouchupApply, Vertical1Thread, false, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TouchedBytesMemcpy, Horizontal, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TouchedBytesMemcpy, Vertical, false)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    const int result = KsnBenchMainWithRatios(argc, argv,
                                              {{"BM_TouchupApply/Horizontal", "BM_TouchedBytesMemcpy/Horizontal/real_time"},
                                               {"BM_TouchupApply/Vertical", "BM_TouchedBytesMemcpy/Vertical/real_time"}});
    std::printf("\nper step (ms): set-up+flagging, copies+scan, recording, undo blocks\n");
    for (int t = 0; t < 2; ++t)
        for (int d = 0; d < 2; ++d) {
            const TKSN_TouchupPassTimes& s = Steps[t][d];
            std::printf("%-12s %-10s %8.2f %8.2f %8.2f %8.2f\n", t == 0 ? "1 thread" : "all threads",
                        d == 0 ? "horizontal" : "vertical", s.Prepare * 1e3, s.Scan * 1e3, s.Record * 1e3,
                        s.Undo * 1e3);
        }
    std::printf("\nset-up+flagging's parts (ms): flagging, polygon lists and corners, triangles and bands, copy cells\n");
    for (int t = 0; t < 2; ++t)
        for (int d = 0; d < 2; ++d) {
            const TKSN_TouchupPassTimes& s = Steps[t][d];
            std::printf("%-12s %-10s %8.2f %8.2f %8.2f %8.2f\n", t == 0 ? "1 thread" : "all threads",
                        d == 0 ? "horizontal" : "vertical", s.Flagging * 1e3, s.PolygonList * 1e3, s.Bands * 1e3,
                        s.CopyCells * 1e3);
        }
    std::printf("\nper stroke, all maps: texels copied, bands, triangle visits, of those replayed,"
                " minor page faults\n");
    for (int t = 0; t < 2; ++t)
        for (int d = 0; d < 2; ++d) {
            const TKSN_TouchupPassTimes& s = Steps[t][d];
            std::printf("%-12s %-10s %10lld %8d %10lld %10lld %10.0f\n", t == 0 ? "1 thread" : "all threads",
                        d == 0 ? "horizontal" : "vertical", (long long)s.CopiedTexels, s.BandCount,
                        (long long)s.ScannedTriangles, (long long)s.ReplayedTriangles, PageFaults[t][d]);
        }
    return result;
}
