// Symmetry pairing of a closed cube of 256 × 256 quads a face (393 218
// vertices), whose two end faces each put 66 049 vertices in one plane across
// the axis: the pairing as the program runs it against the whole scan of
// every search cell (the reference, the same partners). Both on all threads.
#include "KSN_Mesh.h"
#include "KSN_SymmetryCalculator.h"
#include "KsnBenchRatio.h"
#include "KsnTestCube.h"
#include "QORThreads.h"
#include "QORVirtualMemory.h"

#include <memory>

namespace {

constexpr int kSide = 256;

std::unique_ptr<TKSN_Mesh> MakeCube()
{
    static const TKsnCube cube = KsnMakeCube(kSide);
    auto mesh = std::make_unique<TKSN_Mesh>(nullptr);
    KsnFillCubeMesh(*mesh, cube, false);
    mesh->CopyBaseVerticesToResolvedVertices();
    mesh->BuildVertexPolygons();
    mesh->CalculateOpenEdges();
    return mesh;
}

// state.range(0): 1 narrows the search (the program's way), 0 scans whole cells.
void BM_SymmetryPairing(benchmark::State& state)
{
    ThreadCruncher_Initialize();
    QORVirtualMemory_Initialize();
    auto mesh = MakeCube();
    TKSN_SymmetryCalculator::IndexedSearch = state.range(0) != 0;
    for (auto _ : state) {
        TKSN_SymmetryCalculator calculator;
        calculator.Start(mesh.get(), 0, 6);
        calculator.FinishWorkIfNecessary();
        benchmark::DoNotOptimize(mesh->vertexPartners[0][0]);
    }
    TKSN_SymmetryCalculator::IndexedSearch = true;
    state.SetItemsProcessed(state.iterations() * int64_t(mesh->vertexCount));
}
BENCHMARK(BM_SymmetryPairing)->ArgName("narrowed")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return KsnBenchMainWithRatios(argc, argv,
                                  {{"BM_SymmetryPairing/narrowed:1", "BM_SymmetryPairing/narrowed:0/real_time"}});
}
