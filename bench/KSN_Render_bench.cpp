// Render: one million triangles tiling a 1920 x 1080 RGBA target with a float
// depth buffer, untextured and textured from a 1024 x 1024 map, next to the
// floor of clearing the same two buffers with memset. Each triangle bench
// reports triangles per second and "x_memset", its time per frame over the
// memset's.
#include "KSN_RasterizeTriangle.h"
#include "QORLookupTables.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int Width = 1920, Height = 1080;
// A cell is 1.92 x 2.16 pixels, so a triangle covers about two pixels on average and the cost per
// triangle weighs heavily against the cost per pixel.
constexpr int Columns = 1000, Rows = 500;   // 500,000 cells, two triangles each
constexpr int MapSide = 1024;

// The buffers, grid and map shared by the benchmarks. RunFrames does not clear pixels or depth
// between frames, so each frame starts from what the last one left.
struct TFrame {
    std::vector<uint8_t> Pixels = std::vector<uint8_t>(size_t(Width) * Height * 4, 0);
    std::vector<float> Depth = std::vector<float>(size_t(Width) * Height, 0.0f);
    std::vector<float> Grid;      // (Columns + 1) x (Rows + 1) corners: x, y, z
    std::vector<float> GridUV;    // the same corners' map coordinates: u, v
    std::vector<uint8_t> Map = std::vector<uint8_t>(size_t(MapSide) * MapSide * 3);

    TFrame()
    {
        uint32_t state = 12345u;   // fixed seed: the same depths every run
        auto next = [&] {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits over 2^24 fit a float exactly and give a value from 0 up to, but not
            // including, 1.
            return float(state >> 8) / float(1u << 24);
        };
        Grid.resize(size_t(Columns + 1) * (Rows + 1) * 3);
        GridUV.resize(size_t(Columns + 1) * (Rows + 1) * 2);
        // Both loops include their upper bound: 1000 x 500 cells need 1001 x 501 corners.
        // Neighbouring cells share corners, so the tiles meet without gaps.
        for (int j = 0; j <= Rows; ++j)
            for (int i = 0; i <= Columns; ++i) {
                float* p = &Grid[(size_t(j) * (Columns + 1) + i) * 3];
                p[0] = float(i) * Width / Columns;
                p[1] = float(j) * Height / Rows;
                // Depths lie between 0.1 and 0.9, so the surface is rough and triangles in a cell
                // differ in depth.
                p[2] = 0.1f + 0.8f * next();
                float* t = &GridUV[(size_t(j) * (Columns + 1) + i) * 2];
                t[0] = p[0] / Width;
                t[1] = p[1] / Height;
            }
        // The map continues the sequence the depths began, so changing the grid size also changes
        // the map. The cast truncates, giving 0 to 254.
        for (uint8_t& b : Map) b = uint8_t(next() * 255.0f);
        CreateDivideBy255Table();
    }
    const float* Corner(int i, int j) const { return &Grid[(size_t(j) * (Columns + 1) + i) * 3]; }
    // Finds the UV from the corner's place in Grid, so the pointer must come from Corner on this
    // same frame. Offset 3003 is corner 1001, whose UV starts at 2002.
    const float* CornerUV(const float* corner) const { return &GridUV[size_t(corner - Grid.data()) / 3 * 2]; }
};

TFrame& Frame()
{
    static TFrame frame;
    return frame;
}

// Measured once, on the first call, and kept as the divisor for x_memset. The shortest of 20
// passes is taken so that an interruption does not inflate the floor. It also leaves both buffers
// zeroed.
double MemsetSeconds()
{
    static double seconds = [] {
        TFrame& f = Frame();
        double best = 1e30;
        for (int k = 0; k < 20; ++k) {
            auto start = std::chrono::steady_clock::now();
            std::memset(f.Pixels.data(), 0, f.Pixels.size());
            std::memset(f.Depth.data(), 0, f.Depth.size() * sizeof(float));
            benchmark::ClobberMemory();
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    }();
    return seconds;
}

template <class Draw> void RunFrames(benchmark::State& state, Draw draw)
{
    TFrame& f = Frame();
    // Fetched before the timed loop, since the first call runs the 20 memset passes.
    double floor = MemsetSeconds();
    double total = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int j = 0; j < Rows; ++j)
            for (int i = 0; i < Columns; ++i) {
                const float *a = f.Corner(i, j), *b = f.Corner(i + 1, j), *c = f.Corner(i + 1, j + 1),
                            *d = f.Corner(i, j + 1);
                // The two triangles split the cell along a-c and list their corners in the same
                // turning direction.
                draw(a, b, c);
                draw(a, c, d);
            }
        benchmark::ClobberMemory();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The cast comes first so the product is 64-bit; at a million triangles per iteration, an int
    // would overflow after 2147 iterations.
    state.SetItemsProcessed(int64_t(state.iterations()) * Columns * Rows * 2);
    // Mean wall time per frame over the best memset time: 50 ms against 0.5 ms would give 100.
    state.counters["x_memset"] = (total / double(state.iterations())) / floor;
}

// The same two memsets timed by the library as a row of their own; x_memset uses MemsetSeconds
// instead.
void BM_MemsetFloor(benchmark::State& state)
{
    TFrame& f = Frame();
    for (auto _ : state) {
        std::memset(f.Pixels.data(), 0, f.Pixels.size());
        std::memset(f.Depth.data(), 0, f.Depth.size() * sizeof(float));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemsetFloor)->Unit(benchmark::kMillisecond);

void BM_NoMap_NoAlpha(benchmark::State& state)
{
    TFrame& f = Frame();
    const float colour[4] = {0.8f, 0.6f, 0.4f, 1.0f};
    // No map is passed, so all three corners share one dummy UV.
    const float uv[2] = {0, 0};
    RunFrames(state, [&](const float* a, const float* b, const float* c) {
        KSN_RasterizeTriangle_NoMap_NoAlpha(a, b, c, uv, uv, uv, colour, colour, colour, Width, Width, Height,
                                            f.Pixels.data(), f.Pixels.data(), 4, f.Depth.data(), nullptr, 0, 0, 0,
                                            nullptr, nullptr, nullptr, nullptr, 0, 0, false);
    });
}
// Without UseRealTime the triangle rate is based on CPU time, while x_memset uses the wall clock.
BENCHMARK(BM_NoMap_NoAlpha)->Unit(benchmark::kMillisecond);

void BM_Flat_Texture_Map(benchmark::State& state)
{
    TFrame& f = Frame();
    // Everything constant over the frame is set once here; the lambda changes only the vertices
    // and UVs for each triangle.
    TKSN_RasterizeTriangle r;
    r.Width = r.RowLength = Width;
    r.Height = Height;
    r.DestPixels = r.SourcePixels = f.Pixels.data();
    // Must match the four bytes per pixel TFrame allocates, as the map's three below must match
    // its RGB size.
    r.BytesPerPixel = 4;
    r.DepthBuffer = f.Depth.data();
    r.ColorMap = f.Map.data();
    r.ColorMapWidth = r.ColorMapHeight = MapSide;
    r.ColorMapBytesPerPixel = 3;
    r.Light[0] = 0.9f;
    r.Light[1] = 0.7f;
    r.Light[2] = 0.8f;
    RunFrames(state, [&](const float* a, const float* b, const float* c) {
        r.AssignVertices3(a, b, c);
        r.AssignUVs2(f.CornerUV(a), f.CornerUV(b), f.CornerUV(c));
        KSN_Renderer4_RasterizeTriangle_Flat_Texture_Map(&r);
    });
}
BENCHMARK(BM_Flat_Texture_Map)->Unit(benchmark::kMillisecond);

} // namespace
