// Reading a large OBJ file. The whole import as File > Import runs it
// (TKSN_Project::ImportObject with the weld on: reading, the mesh's build,
// the import options, the weld and the project's set-up) and the reader alone
// (LoadObjData into a new mesh, the mesh's build included), each on the
// program's pool (one slot per processor) and on a one-slot pool, against
// tinyobjloader's LoadObj (no triangulation, one thread) of the same file.
//
// The file: a UV-mapped grid of 1000 x 700 quads (701,701 vertices, as many
// texture vertices, 700,000 polygons, about 75 MB), written once to the
// temporary folder and removed at exit. Every import starts in a new empty
// project, made outside the timing.
//
// BM_ImportStep rows time the import's steps one at a time on one slot.
//
// Run with --benchmark_min_time=1; the table ends with each of ours over the
// reference and the machine's load. With --peak instead, it measures the peak
// resident size (getrusage) of one import with the weld and of tinyobjloader's
// parse of the same file, each in a fresh run of this program.
#include "KsnBenchRatio.h"

#include <benchmark/benchmark.h>
#include <wx/init.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KSN_Mesh.h"
#include "KSN_ObjProjectHooks.h"
#include "KSN_ObjReader.h"
#include "KSN_ObjWeld.h"
#include "KSN_Object.h"
#include "KSN_Project.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORThreads.h"
#include "QORVirtualMemory.h"

#if __has_include(<tiny_obj_loader.h>)
#include <tiny_obj_loader.h>
#define KSN_BENCH_TINYOBJ 1
#endif

namespace {

constexpr int kColumns = 1000;
constexpr int kRows = 700;
constexpr int kQuads = kColumns * kRows;

// A file made by another run of this program (the peak measurement's).
std::string GivenGridPath;

std::string GridPath()
{
    if (!GivenGridPath.empty()) return GivenGridPath;
    static const std::string path = [] {
        const std::string p =
            (std::filesystem::temp_directory_path() / ("ksn_grid_" + std::to_string(::getpid()) + ".obj")).string();
        FILE* f = std::fopen(p.c_str(), "w");
        if (!f) return p;
        std::fprintf(f, "# UV-mapped grid, %d x %d quads\ng grid\n", kColumns, kRows);
        for (int y = 0; y <= kRows; ++y)
            for (int x = 0; x <= kColumns; ++x)
                std::fprintf(f, "v %.6f %.6f %.6f\nvt %.6f %.6f\n", x * 0.01, y * 0.01, ((x * 7 + y * 3) % 5) * 0.001,
                             double(x) / kColumns, double(y) / kRows);
        const int row = kColumns + 1;
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kColumns; ++x) {
                const int a = y * row + x + 1, b = a + 1, c = b + row, d = a + row;
                std::fprintf(f, "f %d/%d %d/%d %d/%d %d/%d\n", a, a, b, b, c, c, d, d);
            }
        std::fclose(f);
        // The handler runs after the path's string is gone; it keeps its own copy.
        static char removeAtExit[4096];
        std::snprintf(removeAtExit, sizeof removeAtExit, "%s", p.c_str());
        std::atexit([] { std::remove(removeAtExit); });
        return p;
    }();
    return path;
}

// The program's pool, or a one-slot pool, as ThreadCruncher for one benchmark.
class TPoolChoice {
public:
    explicit TPoolChoice(int slots) : Saved(ThreadCruncher)
    {
        ThreadCruncher_Initialize();
        Saved = ThreadCruncher;
        if (slots == 1) ThreadCruncher = &One;
    }
    ~TPoolChoice() { ThreadCruncher = Saved; }
    TPoolChoice(const TPoolChoice&) = delete;
    TPoolChoice& operator=(const TPoolChoice&) = delete;

private:
    TThreadCruncher* Saved;
    TThreadCruncher One{1};
};

// The application's set-up that a project needs, once: the main folder (the
// default brush shape) from the source tree, the file hooks, the stores.
void StartUp()
{
    static const bool started = [] {
        // The application's standard folders come from the toolkit's base.
        static wxInitializer toolkit;
        OS.MainPath = std::string(KSN_SOURCE_DIR) + "/";
        KSN_FileFormats_RegisterHooks();
        QOREvents_Clean();
        QORVirtualMemory_Initialize();
        return true;
    }();
    (void)started;
}

// state.range(0): 0 the program's pool, 1 one slot.
void BM_ImportObject(benchmark::State& state)
{
    StartUp();
    const std::string path = GridPath();
    TPoolChoice pool(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        delete Project;
        Project = new TKSN_Project();
        Project->WeldOnImport = true;
        state.ResumeTiming();
        const bool ok = Project->ImportObject(path.c_str());
        TKSN_Mesh* mesh = Project->GetPolyMesh();
        if (!ok || !mesh || mesh->polygonCount != kQuads) state.SkipWithError("the grid did not import");
        benchmark::DoNotOptimize(mesh);
    }
    delete Project;
    Project = nullptr;
}
BENCHMARK(BM_ImportObject)->ArgName("oneSlot")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadObjData(benchmark::State& state)
{
    StartUp();
    const std::string path = GridPath();
    TPoolChoice pool(int(state.range(0)));
    for (auto _ : state) {
        auto mesh = std::make_unique<TKSN_Mesh>(nullptr);
        const bool ok = LoadObjData(path.c_str(), mesh.get(), false);
        if (!ok || mesh->polygonCount != kQuads) state.SkipWithError("the grid did not load");
        benchmark::DoNotOptimize(mesh->baseVertices);
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadObjData)->ArgName("oneSlot")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The steps of the import one at a time, each on one slot and on the grid as
// the whole import left it (imported once, outside the timing), so that the
// table shows where the one-slot import's time goes. The import runs the
// vertex table, the open-edge bits and the normals in the raw build, the
// neighbour marks and the edges in the weld, one more normal pass after the
// import options, and three resolves of the positions (becoming current, the
// import options, the set-up after the load); reading and parsing are
// BM_LoadObjData less these. setUpAfterLoad is the project's set-up after a
// load as a project open runs it, normal passes included.
enum class TImportStep { VertexTable, OpenEdges, NeighbourMarks, Edges, Normals, Weld, Resolve, SetupAfterLoad };

TKSN_Mesh* ImportedGrid()
{
    static TKSN_Mesh* mesh = [] {
        StartUp();
        TPoolChoice pool(1);
        delete Project;
        Project = new TKSN_Project();
        Project->WeldOnImport = true;
        return Project->ImportObject(GridPath().c_str()) ? Project->GetPolyMesh() : nullptr;
    }();
    return mesh;
}

void BM_ImportStep(benchmark::State& state, TImportStep step)
{
    TKSN_Mesh* mesh = ImportedGrid();
    if (!mesh) {
        state.SkipWithError("the grid did not import");
        return;
    }
    TPoolChoice pool(1);
    for (auto _ : state) {
        switch (step) {
        case TImportStep::VertexTable: mesh->BuildVertexPolygons(); break;
        case TImportStep::OpenEdges: mesh->CalculateOpenEdges(); break;
        case TImportStep::NeighbourMarks: mesh->MarkPolygonsWithLaterNeighbours(); break;
        case TImportStep::Edges: mesh->BuildPolygonEdges(); break;
        case TImportStep::Normals: mesh->RecalculateNormals(false); break;
        case TImportStep::Weld: QuickWeld3(mesh, std::pow(10.0f, -Project->WeldThreshold)); break;
        case TImportStep::Resolve: mesh->GetOwnerObject()->ResolveVertices(true); break;
        case TImportStep::SetupAfterLoad: Project->SetupAfterLoad(); break;
        }
        benchmark::DoNotOptimize(mesh->EdgeCount);
    }
}
BENCHMARK_CAPTURE(BM_ImportStep, vertexTable, TImportStep::VertexTable)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ImportStep, openEdges, TImportStep::OpenEdges)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ImportStep, neighbourMarks, TImportStep::NeighbourMarks)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ImportStep, edges, TImportStep::Edges)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ImportStep, normals, TImportStep::Normals)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ImportStep, weld, TImportStep::Weld)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ImportStep, resolve, TImportStep::Resolve)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ImportStep, setUpAfterLoad, TImportStep::SetupAfterLoad)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#if KSN_BENCH_TINYOBJ
void BM_TinyObjLoader(benchmark::State& state)
{
    const std::string path = GridPath();
    for (auto _ : state) {
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warn, err;
        const bool ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), nullptr, false);
        if (!ok) state.SkipWithError("tinyobjloader did not load the grid");
        benchmark::DoNotOptimize(attrib.vertices.data());
    }
}
BENCHMARK(BM_TinyObjLoader)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// One side of the peak measurement in this fresh run: prints the peak
// resident size in KiB after the import ("import") or the parse ("tinyobj").
int PeakSide(const std::string& side)
{
    if (side == "import") {
        StartUp();
        Project = new TKSN_Project();
        Project->WeldOnImport = true;
        if (!Project->ImportObject(GridPath().c_str())) return 1;
    } else {
#if KSN_BENCH_TINYOBJ
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warn, err;
        if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, GridPath().c_str(), nullptr, false)) return 1;
#else
        return 1;
#endif
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    std::fflush(stdout);
    std::_Exit(0);   // the peak is taken: no need to take the project apart
}

long PeakOf(const std::string& self, const char* side)
{
    const std::string command = "'" + self + "' --peak-side=" + side + " '" + GridPath() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    long kib = -1;
    if (std::fscanf(pipe, "%ld", &kib) != 1) kib = -1;
    ::pclose(pipe);
    return kib;
}

int MeasurePeaks()
{
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
    const long ours = PeakOf(self, "import"), reference = PeakOf(self, "tinyobj");
    std::printf("peak resident size   ours (MiB)   ref (MiB)   ratio\n");
    std::printf("import with weld     %10.1f   %9.1f   %5.2fx   (reference: tinyobjloader's LoadObj)\n", ours / 1024.0,
                reference / 1024.0, reference > 0 ? double(ours) / double(reference) : 0.0);
    double load[3] = {};
    if (getloadavg(load, 3) == 3) std::printf("load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return ours > 0 && reference > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]).rfind("--peak-side=", 0) == 0) {
        GivenGridPath = argv[2];
        return PeakSide(std::string(argv[1]).substr(12));
    }
    if (argc == 2 && std::string(argv[1]) == "--peak") return MeasurePeaks();
    return KsnBenchMainWithRatios(argc, argv,
                                  {{"BM_ImportObject", "BM_TinyObjLoader/real_time"},
                                   {"BM_LoadObjData", "BM_TinyObjLoader/real_time"}});
}
