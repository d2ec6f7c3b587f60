// ResolveLayers of a 4096 x 4096 map with four visible layers of one blend
// type, against an 8-thread copy of one 4096 x 4096 RGBA map (64 MiB) on the
// same pool, started once. Four layers move about 2.5 such copies of memory,
// so about 2.5x is the floor of the ratio.
// BM_MaskedLayerTraffic moves only the bytes of the masked rows (the floor).
// The CPU column is the whole process's (every slot's) time per run: the work
// a run costs, which a loaded machine stretches less than the real time.
//   masked: every layer map has its own noise mask (the composite goes over
//           the checkerboard); unmasked: the layer maps have no mask of their
//           own (the bottom one is opaque, the others get opaque masks).
#include "KsnBenchNoise.h"
#include "KSN_MapLayer.h"
#include "KsnBenchRatio.h"
#include "QORLookupTables.h"
#include "QORMaterialMapSource.h"
#include "QORThreads.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int MapSide = 4096;
constexpr int PoolThreads = 8;

std::vector<unsigned char> NoiseBytes(size_t count, uint32_t seed) { return KsnNoiseBytes(count, seed); }

// One pool of 8 slots for every benchmark, so no run pays for starting threads.
TThreadCruncher& Pool()
{
    static TThreadCruncher pool(PoolThreads);
    return pool;
}

struct TResolveFixture {
    TKSN_MapLayerGroup Group;
    TKSN_MapLayer* Layers[4] = {};
    std::unique_ptr<TQORMaterialMapSource> Map = std::make_unique<TQORMaterialMapSource>();

    explicit TResolveFixture(bool masked)
    {
        CreateDivideBy255Table();
        Create_Adjust_Saturation_Before_Lightness_To_Target_Table();
        Create_Saturation_Up_Table(0.0f);
        float white[3] = {1, 1, 1};
        Map->Initialize(MapSide, MapSide, white);
        Map->SetLayerTopGroup(&Group);
        for (int i = 0; i < 4; ++i) {
            Layers[i] = static_cast<TKSN_MapLayer*>(Group.CreateNewLayer());
            TQORMaterialMapSource* layerMap = Map->GetMapLayer(Layers[i], true);
            const std::vector<unsigned char> rgb = NoiseBytes(layerMap->GetPixelBytes(), 10u + uint32_t(i));
            std::memcpy(layerMap->GetPixels(), rgb.data(), rgb.size());
            if (masked) {
                const std::vector<unsigned char> mask =
                    NoiseBytes(layerMap->GetAlphaMask().GetPixelBytes(), 20u + uint32_t(i));
                std::memcpy(layerMap->GetAlphaMaskPixels(), mask.data(), mask.size());
            } else {
                layerMap->GetAlphaMask().SetDimensions(0, 0, 1);   // no mask of its own
            }
        }
    }
};

TResolveFixture& Fixture(bool masked)
{
    static TResolveFixture maskedFixture(true), plainFixture(false);
    return masked ? maskedFixture : plainFixture;
}

// Times the fixture's composite on one slot or the whole pool.
void TimeResolve(benchmark::State& state, TResolveFixture& f, bool oneSlot)
{
    TThreadCruncher one(1);
    TThreadCruncher* pool = oneSlot ? &one : &Pool();
    TThreadCruncher* saved = ThreadCruncher;
    ThreadCruncher = pool;
    f.Map->InvalidateResolvedMap();
    f.Map->ResolveLayers(false);   // the layer masks are made once, not in the timing
    for (auto _ : state) {
        f.Map->InvalidateResolvedMap();
        f.Map->ResolveLayers(false);
        benchmark::ClobberMemory();
    }
    ThreadCruncher = saved;
    state.SetBytesProcessed(int64_t(state.iterations()) * MapSide * MapSide * 4);
}

// state.range(0): blend type (0 Normal, 3 Multiply, 11 Hue); (1): masked; (2): pool slots.
void BM_ResolveLayers(benchmark::State& state)
{
    TResolveFixture& f = Fixture(state.range(1) != 0);
    for (TKSN_MapLayer* layer : f.Layers) layer->SetCurrentBlendType(int(state.range(0)));
    TimeResolve(state, f, state.range(2) == 1);
}
BENCHMARK(BM_ResolveLayers)
    ->ArgNames({"blend", "masked", "threads"})
    ->ArgsProduct({{0, 3}, {1, 0}, {1, PoolThreads}})
    ->Args({11, 1, 1})
    ->Args({11, 1, PoolThreads})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Hue over colour: a Normal bottom layer and three Hue layers above it, so
// every Hue layer converts coloured pixels (in the four-Hue rows every layer
// meets the clear's black, which a Hue blend leaves as it is).
void BM_ResolveLayers_HueOverColour(benchmark::State& state)
{
    TResolveFixture& f = Fixture(true);
    f.Layers[0]->SetCurrentBlendType(0);
    for (int k = 1; k < 4; ++k) f.Layers[k]->SetCurrentBlendType(11);
    TimeResolve(state, f, state.range(0) == 1);
}
BENCHMARK(BM_ResolveLayers_HueOverColour)
    ->ArgNames({"threads"})
    ->Arg(1)
    ->Arg(PoolThreads)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The bytes a masked composite of four layers cannot avoid moving, and nothing
// else: the four layer images and masks read once and the resolved image and
// alpha written once (each byte the OR of the four layers'), on the same pool
// in bands of rows. Its ratio to the copy is the floor of the masked rows.
struct TTraffic {
    const unsigned char* Pixels[4];
    const unsigned char* Masks[4];
    unsigned char* Resolved;
    unsigned char* Alpha;
};

void OrBytes(unsigned char* out, const unsigned char* const* in, size_t first, size_t end)
{
    for (size_t i = first; i < end; i += 8) {
        uint64_t v = 0;
        for (int k = 0; k < 4; ++k) {
            uint64_t w;
            std::memcpy(&w, in[k] + i, 8);
            v |= w;
        }
        std::memcpy(out + i, &v, 8);
    }
}

void TrafficRows(size_t first, size_t end, void* data)
{
    const auto* t = static_cast<const TTraffic*>(data);
    OrBytes(t->Resolved, t->Pixels, first * MapSide * 3, end * MapSide * 3);
    OrBytes(t->Alpha, t->Masks, first * MapSide, end * MapSide);
}

void BM_MaskedLayerTraffic_8Threads(benchmark::State& state)
{
    TResolveFixture& f = Fixture(true);
    TTraffic t{};
    for (int k = 0; k < 4; ++k) {
        TQORMaterialMapSource* layerMap = f.Map->GetMapLayer(f.Layers[k], false);
        t.Pixels[k] = layerMap->GetPixels();
        t.Masks[k] = layerMap->GetAlphaMaskPixels();
    }
    t.Resolved = f.Map->GetPixels();
    t.Alpha = f.Map->GetAlphaMaskPixels();
    TThreadCruncher& pool = Pool();
    for (auto _ : state) {
        TThreadCruncher_Releaser releaser;
        pool.StartUsing(releaser);
        pool.ProcessBlocks(MapSide, 16, TrafficRows, &t);
        benchmark::ClobberMemory();
    }
    f.Map->InvalidateResolvedMap();
    state.SetBytesProcessed(int64_t(state.iterations()) * MapSide * MapSide * 4);
}
BENCHMARK(BM_MaskedLayerTraffic_8Threads)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The reference: one 4096 x 4096 RGBA map copied by the same 8-slot pool.
void BM_Memcpy_8Threads(benchmark::State& state)
{
    const size_t bytes = size_t(MapSide) * MapSide * 4;
    std::vector<unsigned char> from = NoiseBytes(bytes, 5u), to(bytes, 0);
    TThreadCruncher* saved = ThreadCruncher;
    ThreadCruncher = &Pool();
    for (auto _ : state) {
        memcpy_Multithread(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    ThreadCruncher = saved;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_Memcpy_8Threads)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return KsnBenchMainWithRatios(argc, argv, {{"BM_ResolveLayers", "BM_Memcpy_8Threads/process_time/real_time"},
                                                {"BM_MaskedLayerTraffic", "BM_Memcpy_8Threads/process_time/real_time"}});
}
