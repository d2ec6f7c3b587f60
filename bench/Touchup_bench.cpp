// The touch-up operations over the 1024 x 1024 region of a 4096 x 4096 masked
// map (32 x 32 quads, "Anti-Alias" on, the whole region under the overlay)
// through the band runner, on one thread and on all, against the pool's copy
// of the region's colour and mask bytes in the same program.
#include "KSN_BlendTypes.h"
#include "KSN_AffectedLists.h"
#include "KsnBenchRatio.h"
#include "KsnTouchupBench.h"
#include "TouchupApply.h"
#include "TouchupHitGrid.h"

#include <memory>

namespace {

constexpr int kMap = 4096, kRegion = 1024, kQuads = 32;

struct TScene {
    TKSN_Mesh* Mesh = nullptr;
    TKSN_TouchupEtcBrush* Brush = nullptr;
    TQORMaterialMap* Binding = nullptr;
};

TScene& Scene()
{
    static TScene scene = [] {
        KsnTouchupBenchStart();
        TScene s;
        s.Mesh = KsnTouchupBenchGrid(kQuads, float(kRegion) / float(kMap), kMap, {"Color"});
        s.Binding = (*s.Mesh->MaterialMaps)[0];
        s.Brush = new TKSN_TouchupEtcBrush;
        App->paintColor[0] = 0.8f, App->paintColor[1] = 0.4f, App->paintColor[2] = 0.2f;
        s.Brush->SetStrength(0.7f);
        s.Brush->StrokeBox[0] = s.Brush->StrokeBox[1] = -1.0f;
        s.Brush->StrokeBox[2] = s.Brush->StrokeBox[3] = 1.0f;
        TQORImageMap& overlay = Project->PaintOverlay;
        overlay.SetDimensions(1024, 1024, 1);
        overlay.ClearToValue(200);
        s.Brush->ApplyPaint_Initialize(s.Mesh, App->viewports[0]);
        s.Brush->FlagPolygonsThatAreInAffectedUVRangeViaOctree(s.Mesh, App->viewports[0]);
        TQORMaterialMapSource* map = s.Binding->GetMapSource();
        s.Brush->PaintMapSource = map;
        s.Brush->ApplyPaint_PrepareMap(s.Mesh, App->viewports[0], s.Binding, map);
        return s;
    }();
    return scene;
}

void BM_Touchup(benchmark::State& state, int type, bool oneThread)
{
    TScene& s = Scene();
    static std::unique_ptr<TThreadCruncher> one = std::make_unique<TThreadCruncher>(1);
    TouchupApplyOptions.Pool = oneThread ? one.get() : nullptr;
    s.Brush->SetBlendType(type);
    TQORMaterialMapSource* map = s.Binding->GetMapSource();
    for (auto _ : state) {
        s.Brush->ApplyPaint_PaintPolygons(s.Mesh, App->viewports[0], s.Binding, map, 0);
        state.PauseTiming();
        PaintGridInitialize(kMap, kMap);   // the pass marks the grid; start each run clean
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kRegion) * kRegion * 4);
    TouchupApplyOptions.Pool = nullptr;
}

void BM_RegionMemcpy(benchmark::State& state)
{
    std::vector<unsigned char> from(size_t(kRegion) * kRegion * 4, 7), to(from.size(), 0);
    for (auto _ : state) {
        memcpy_Multithread(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(from.size()));
}

#define KSN_TOUCHUP_BENCH(Name, Type)                                                                      \
    BENCHMARK_CAPTURE(BM_Touchup, Name, Type, false)->Unit(benchmark::kMillisecond)->UseRealTime();         \
    BENCHMARK_CAPTURE(BM_Touchup, Name##_1Thread, Type, true)->Unit(benchmark::kMillisecond)->UseRealTime();
KSN_TOUCHUP_BENCH(Replace, KSN_BLEND_REPLACE)
KSN_TOUCHUP_BENCH(Erase, KSN_BLEND_ERASE)
KSN_TOUCHUP_BENCH(Multiply, KSN_BLEND_MULTIPLY)
KSN_TOUCHUP_BENCH(Lighten, KSN_BLEND_LIGHTEN)
KSN_TOUCHUP_BENCH(RgbUp, KSN_BLEND_RGB_UP)
KSN_TOUCHUP_BENCH(Dodge, KSN_BLEND_DODGE)
KSN_TOUCHUP_BENCH(ContrastUp, KSN_BLEND_CONTRAST_UP)
BENCHMARK(BM_RegionMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return KsnBenchMainWithRatios(argc, argv, {{"BM_Touchup/", "BM_RegionMemcpy/real_time"}});
}
