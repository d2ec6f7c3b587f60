// The touch-up operations over the 1024 x 1024 region of a 4096 x 4096 masked
// map (32 x 32 quads, "Anti-Alias" on, the whole region under the overlay)
// through the band runner, on one thread and on all, against the pool's copy
// of the region's colour and mask bytes in the same program. Blur, smudge,
// edge enhance and emboss read a 1024 x 1024 picture (the prepared screen
// image, the viewport's picture); edge enhance and emboss at the thinnest
// edge (0.01, a 3 x 3 square) and, for the record, the thickest (0.2, 41 x 41).
#include "KSN_BlendTypes.h"
#include "KSN_AffectedLists.h"
#include "KsnBenchRatio.h"
#include "KsnTouchupBench.h"
#include "QORString.h"
#include "TouchupApply.h"
#include "TouchupHitGrid.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kMap = 4096, kRegion = 1024, kQuads = 32, kPicture = 1024;

struct TScene {
    TKSN_Mesh* Mesh = nullptr;
    TKSN_TouchupEtcBrush* Brush = nullptr;
    TQORMaterialMap* Binding = nullptr;
    std::vector<unsigned char> Picture;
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
        Create_Adjust_Saturation_Before_Lightness_To_Target_Table();   // as start-up does
        Create_Saturation_Up_Table(0.1f);
        // A map that is not flat, so that the window filters and the colour
        // operations have something to do; a picture with edges and alpha.
        unsigned char* pixels = map->GetPixels();
        const size_t bytes = size_t(kMap) * kMap * size_t(map->GetBytesPerPixel());
        for (size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<unsigned char>((i * 2654435761u) >> 24);
        s.Picture.resize(size_t(kPicture) * kPicture * 4);
        for (int y = 0; y < kPicture; ++y)
            for (int x = 0; x < kPicture; ++x) {
                unsigned char* q = &s.Picture[(size_t(y) * kPicture + size_t(x)) * 4];
                q[0] = static_cast<unsigned char>(x), q[1] = static_cast<unsigned char>(y);
                q[2] = static_cast<unsigned char>((x / 16 + y / 16) % 2 ? 220 : 30), q[3] = static_cast<unsigned char>(x ^ y);
            }
        return s;
    }();
    return scene;
}

struct TBenchCase {
    int Type;
    bool Picture = false;        // the brush image is the picture
    float Thickness = 0.01f;     // edge enhance and emboss
};

// Per-step times (ms per pass) of each case: set-up, copies + bands, recording.
std::map<std::string, TKSN_TouchupPassTimes> Steps;

void BM_Touchup(benchmark::State& state, const char* name, TBenchCase c, bool oneThread)
{
    TScene& s = Scene();
    static std::unique_ptr<TThreadCruncher> one = std::make_unique<TThreadCruncher>(1);
    TouchupApplyOptions.Pool = oneThread ? one.get() : nullptr;
    s.Brush->SetBlendType(c.Type);
    s.Brush->BrushImagePixels = c.Picture ? s.Picture.data() : nullptr;
    s.Brush->BrushImageWidth = s.Brush->BrushImageHeight = c.Picture ? kPicture : 0;
    s.Brush->BrushImageDepth = c.Picture ? 4 : 0;
    EdgeEnhanceThickness = c.Thickness;
    QORSetRandomSeed(1);
    TQORMaterialMapSource* map = s.Binding->GetMapSource();
    TouchupPassTimes = {};
    int64_t runs = 0;
    for (auto _ : state) {
        s.Brush->ApplyPaint_PaintPolygons(s.Mesh, App->viewports[0], s.Binding, map, 0);
        state.PauseTiming();
        ++runs;
        PaintGridInitialize(kMap, kMap);   // the pass marks the grid; start each run clean
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kRegion) * kRegion * 4);
    TKSN_TouchupPassTimes& steps = Steps[name];
    steps.Prepare = TouchupPassTimes.Prepare / double(runs), steps.Scan = TouchupPassTimes.Scan / double(runs);
    steps.Record = TouchupPassTimes.Record / double(runs);
    steps.PolygonList = TouchupPassTimes.PolygonList / double(runs), steps.Bands = TouchupPassTimes.Bands / double(runs);
    steps.CopyCells = TouchupPassTimes.CopyCells / double(runs);
    TouchupApplyOptions.Pool = nullptr;
    s.Brush->BrushImagePixels = nullptr;
    EdgeEnhanceThickness = 0.01f;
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

#define KSN_TOUCHUP_BENCH(Name, ...)                                                                       \
    BENCHMARK_CAPTURE(BM_Touchup, Name, #Name, TBenchCase{__VA_ARGS__}, false)                            \
        ->Unit(benchmark::kMillisecond)->UseRealTime();                                                     \
    BENCHMARK_CAPTURE(BM_Touchup, Name##_1Thread, #Name "_1Thread", TBenchCase{__VA_ARGS__}, true)         \
        ->Unit(benchmark::kMillisecond)->UseRealTime();
KSN_TOUCHUP_BENCH(Replace, KSN_BLEND_REPLACE)
KSN_TOUCHUP_BENCH(Erase, KSN_BLEND_ERASE)
KSN_TOUCHUP_BENCH(Multiply, KSN_BLEND_MULTIPLY)
KSN_TOUCHUP_BENCH(Lighten, KSN_BLEND_LIGHTEN)
KSN_TOUCHUP_BENCH(RgbUp, KSN_BLEND_RGB_UP)
KSN_TOUCHUP_BENCH(Dodge, KSN_BLEND_DODGE)
KSN_TOUCHUP_BENCH(ContrastUp, KSN_BLEND_CONTRAST_UP)
// The colour-model family (no goal of its own; for the record).
KSN_TOUCHUP_BENCH(SaturationUp, 10)
KSN_TOUCHUP_BENCH(SaturationDown, 16)
KSN_TOUCHUP_BENCH(HueUp, 11)
KSN_TOUCHUP_BENCH(HueDown, 17)
KSN_TOUCHUP_BENCH(Colorize, 7)
KSN_TOUCHUP_BENCH(HueToTarget, 13)
KSN_TOUCHUP_BENCH(SaturationToTarget, 12)
KSN_TOUCHUP_BENCH(LightnessToTarget, 20)
// The filters and noise.
KSN_TOUCHUP_BENCH(Blur, KSN_BLEND_BLUR, true)
KSN_TOUCHUP_BENCH(Smudge, KSN_BLEND_SMUDGE, true)
KSN_TOUCHUP_BENCH(PixelBlur, KSN_BLEND_PIXEL_BLUR)
KSN_TOUCHUP_BENCH(Despeckle, 29)
KSN_TOUCHUP_BENCH(EdgeEnhance, KSN_BLEND_EDGE_ENHANCE, true, 0.01f)
KSN_TOUCHUP_BENCH(Emboss, KSN_BLEND_EMBOSS, true, 0.01f)
KSN_TOUCHUP_BENCH(Noise, KSN_BLEND_NOISE)
BENCHMARK_CAPTURE(BM_Touchup, EdgeEnhance_Thickness02, "EdgeEnhance_Thickness02", TBenchCase{KSN_BLEND_EDGE_ENHANCE, true, 0.2f}, false)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Touchup, Emboss_Thickness02, "Emboss_Thickness02", TBenchCase{KSN_BLEND_EMBOSS, true, 0.2f}, false)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegionMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    const int result = KsnBenchMainWithRatios(argc, argv, {{"BM_Touchup/", "BM_RegionMemcpy/real_time"}});
    std::printf("\nper step (ms a pass, mean of the last repetition): set-up, copies + bands, recording;"
                " set-up's polygon list, triangles and bands, copy cells\n");
    for (const auto& [name, t] : Steps)
        std::printf("%-45s %8.2f %8.2f %8.2f   %8.2f %8.2f %8.2f\n", name.c_str(), t.Prepare * 1e3, t.Scan * 1e3,
                    t.Record * 1e3, t.PolygonList * 1e3, t.Bands * 1e3, t.CopyCells * 1e3);
    return result;
}
