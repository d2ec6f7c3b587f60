// One pass of the subdivide tool (counting, centres and midpoints, the new
// mesh and both scripts) over a fully selected cube of 129 x 129 quads a face
// (about 100,000 quads), smoothing 0, next to OpenSubdiv's bilinear scheme on
// the same quads (topology from the quads, one uniform level, positions
// interpolated). Beside them the whole command-1 run of the tool with its
// model-edit bracket on a real project (undo off). The ratio to OpenSubdiv
// and the load average are printed at the end.
#include "KSN_Application.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Project.h"
#include "KSN_ScriptReplay.h"
#include "KSN_SubdivideModeler.h"
#include "KsnBenchRatio.h"
#include "KsnOsdVertex.h"
#include "KsnTestCube.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORThreads.h"

#include <wx/init.h>

#include <memory>
#include <vector>

#ifdef KSN_HAVE_OPENSUBDIV
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#endif

namespace {

constexpr int kSide = 129;

const TKsnCube& Cube()
{
    static const TKsnCube cube = KsnMakeCube(kSide);
    return cube;
}

void FillSelected(TKSN_Mesh& mesh)
{
    KsnFillCubeMesh(mesh, Cube(), true);
    for (int v = 0; v < mesh.GetVCount(); ++v) mesh.VertexInfo[v].Select = 1.0f;
}

void BM_SubdividePass(benchmark::State& state)
{
    TKSN_SubdivideModeler tool;
    tool.SelectedOnly = true;
    int64_t made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto mesh = std::make_unique<TKSN_Mesh>(nullptr);
        FillSelected(*mesh);
        state.ResumeTiming();
        tool.TargetMesh = mesh.get();
        tool.Pass = 0;
        tool.VertexScript = mesh->CreateVertexScript("bench");
        tool.PolygonScript = mesh->CreatePolygonScript("bench");
        tool.CountPass();
        tool.SetupDataStructuresBeforeSubdivide();
        tool.CalculateCentresAndMidpoints();
        tool.GenerateSubdividedMesh();
        tool.FreePassArrays();
        made = mesh->GetPCount();
        benchmark::DoNotOptimize(mesh->baseVertices);
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
    state.counters["quads"] = double(made);
}
BENCHMARK(BM_SubdividePass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The tool's command 1 on a real project: the bracket, the pass, the scripts
// replayed onto the edit-time selection and the layers brought up to date.
void BM_SubdivideCommand(benchmark::State& state)
{
    // One application for every repetition: the program allows only one.
    static TKSN_Object* const object = [] {
        static wxInitializer toolkit;
        OS.MainPath = std::string(KSN_SOURCE_DIR) + "/";
        new TKSN_Application("Kestrune");
        App->undoLimit = 0;
        App->toolTypeTab = KSN_TOOL_TAB_MODELLING;
        App->selectionType = eSelectionType_Vertex;
        Project = new TKSN_Project();
        auto* tool = new TKSN_SubdivideModeler;
        App->AddToolToList(tool, App->modelingTools);
        tool->Smoothing = 0.0f;
        tool->MaximumPolygons = 100000 * 5;
        tool->HasAskedMaximumPolygons = true;
        tool->AskedMaximumPolygons = tool->MaximumPolygons;
        return Project->CreateNewObject();
    }();
    int64_t made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* mesh = new TKSN_Mesh(object);
        FillSelected(*mesh);
        object->Mesh.reset(mesh);
        mesh->AfterRawBuild();
        mesh->CopyBaseVerticesToResolvedVertices();
        mesh->AfterFullSelection();
        QOREvents_Clean();
        state.ResumeTiming();
        TQOREvent event(TKSN_SubdivideModeler::CommandCB, 0, 1);
        TKSN_SubdivideModeler::CommandCB(&event);
        made = mesh->GetPCount();
    }
    state.counters["quads"] = double(made);
    QOREvents_Clean();
}
BENCHMARK(BM_SubdivideCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

#ifdef KSN_HAVE_OPENSUBDIV

void BM_OpenSubdivBilinear(benchmark::State& state)
{
    using namespace OpenSubdiv;
    const TKsnCube& c = Cube();
    const int vertices = int(c.Positions.size() / 3), quads = int(c.Quads.size() / 4);
    std::vector<int> perFace(size_t(quads), 4);
    int64_t made = 0;
    for (auto _ : state) {
        Far::TopologyDescriptor desc;
        desc.numVertices = vertices;
        desc.numFaces = quads;
        desc.numVertsPerFace = perFace.data();
        desc.vertIndicesPerFace = c.Quads.data();
        using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
        Far::TopologyRefiner* refiner = Factory::Create(desc, Factory::Options(Sdc::SCHEME_BILINEAR));
        refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(1));
        std::vector<TOsdVertex> points(size_t(refiner->GetNumVerticesTotal()));
        for (int v = 0; v < vertices; ++v)
            for (int i = 0; i < 3; ++i) points[size_t(v)].P[i] = c.Positions[3 * size_t(v) + size_t(i)];
        TOsdVertex* src = points.data();
        TOsdVertex* dst = points.data() + vertices;
        Far::PrimvarRefiner(*refiner).Interpolate(1, src, dst);
        made = refiner->GetLevel(1).GetNumFaces();
        benchmark::DoNotOptimize(points.data());
        delete refiner;
    }
    state.counters["quads"] = double(made);
}
BENCHMARK(BM_OpenSubdivBilinear)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

int main(int argc, char** argv)
{
    // The program starts its worker pool at start-up; so does the measurement.
    ThreadCruncher_Initialize();
    return KsnBenchMainWithRatios(argc, argv, {{"BM_Subdivide", "BM_OpenSubdivBilinear/real_time"}});
}
