// One bitmap-brush selection pass of size 0.02 on a flat grid of 1M
// vertices, against a plain loop in the same program that tests every
// vertex of the grid against the same circle. The pass walks the octree
// culled to the brush's box, so it should take at most 0.1x the loop's time.
// The octree is deep enough for a leaf to hold about 2,000 vertices.
#include "KSN_BitmapBrush.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Viewport.h"
#include "KsnBenchRatio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int Side = 1000;
constexpr float BrushSize = 0.02f, PointX = 0.013f, PointY = 0.017f;

struct TScene {
    std::unique_ptr<TKSN_Object> Object;
    TKSN_Viewport View;
};

std::vector<unsigned char> Shape(64 * 64, 255);

TScene& GetScene()
{
    static TScene* scene = [] {
        auto* s = new TScene;
        s->Object = std::make_unique<TKSN_Object>();
        auto* mesh = new TKSN_Mesh(s->Object.get());
        s->Object->Mesh.reset(mesh);
        const int n = Side - 1;
        const float step = 2.0f / float(n);
        mesh->Create(Side * Side, 0, Side * Side, n * n);
        for (int j = 0; j < Side; ++j)
            for (int i = 0; i < Side; ++i) {
                float* p = mesh->baseVertices + 3 * (size_t(j) * Side + i);
                p[0] = -1.0f + step * float(i);
                p[1] = -1.0f + step * float(j);
                p[2] = 0.0f;
                mesh->VertexInfo[j * Side + i].Flags = 0;
            }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                TQORPolygon& q = mesh->Polygons[size_t(j) * n + i];
                q.SetCount(4);
                const int a = j * Side + i;
                const int corners[4] = {a, a + 1, a + Side + 1, a + Side};
                for (int k = 0; k < 4; ++k) q.Points[k] = {corners[k], -1};
                mesh->PolygonFlags[size_t(j) * n + i] = 0;
            }
        int depth = 2;
        while (double(Side) * Side / std::pow(4.0, depth) > 2000.0) ++depth;
        mesh->SetMaxOctreeDepth(depth);
        mesh->AfterRawBuild();
        mesh->CopyBaseVerticesToResolvedVertices();
        mesh->RecalculateNormals(false);
        mesh->BuildVertexPolygons();
        mesh->BuildOctree();
        s->View.Resize(0, 0, 800, 800);
        const float min[3] = {-1, -1, -1}, max[3] = {1, 1, 1};
        s->View.SetupMatrix(min, max);
        TKSN_ToolProjectHooks hooks;
        hooks.GetObjects = [](std::vector<TKSN_Object*>& out) { out.assign(1, GetScene().Object.get()); };
        hooks.GetBrushShapeBitmaps = [](int& w, int& h, const unsigned char*& shape, const unsigned char*& simple) {
            w = h = 64;
            shape = simple = Shape.data();
        };
        KSN_SetToolProjectHooks(hooks);
        return s;
    }();
    return *scene;
}

class TBenchBrush : public TKSN_BitmapBrush {
public:
    float GetSize() override { return BrushSize; }
};

void BM_Selection_BitmapBrushPass(benchmark::State& state)
{
    TScene& scene = GetScene();
    TBenchBrush brush;
    brush.SetMinMaxAffectedUV(&scene.View, PointX, PointY);
    for (auto _ : state) brush.SelectVertices(nullptr, &scene.View, PointX, PointY);
}

// Every vertex projected and tested against the same circle.
void BM_Selection_PlainCircleLoop(benchmark::State& state)
{
    TScene& scene = GetScene();
    TKSN_Mesh* mesh = scene.Object->Mesh.get();
    const float* m = scene.View.CombinedMatrix;
    for (auto _ : state) {
        int inside = 0;
        for (int v = 0; v < mesh->GetVCount(); ++v) {
            float s[3];
            KSN_TransformPoint(m, mesh->resolvedVertices + 3 * size_t(v), s);
            const float dx = PointX - s[0], dy = PointY - s[1];
            inside += std::sqrt(dx * dx + dy * dy) < BrushSize;
        }
        benchmark::DoNotOptimize(inside);
    }
}

} // namespace

BENCHMARK(BM_Selection_BitmapBrushPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Selection_PlainCircleLoop)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return KsnBenchMainWithRatios(argc, argv, {{"BM_Selection_", "BM_Selection_PlainCircleLoop"}});
}
