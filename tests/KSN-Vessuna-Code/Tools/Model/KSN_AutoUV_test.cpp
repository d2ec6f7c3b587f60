// The automatic UV mapping and its chart packer on real meshes (a cube, a
// folded strip, a sphere, a torus) in a real project: chart counts, packing
// places, gutters, shared texture vertices, no overlap (rasterised), the
// material rule with its warning, and one Undo through the real undo list
// restoring the mesh exactly.
#include "KSN_AutoUVTestSupport.h"
#include "KSN_ModelTestSupport.h"
#include "KSN_StrokeTestSupport.h"

#include "KSN_AutoUV.h"
#include "KSN_DeformerShaper.h"
#include "KSN_Undo.h"

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace ksn_stroke_test;
using namespace ksn_autouv_test;
using ksn_model_test::MeshFingerprint;
using ksn_model_test::MeshProblems;

class AutoUV : public StrokeFixture {
protected:
    void SetUp() override
    {
        StrokeFixture::SetUp();
        App->selectionType = eSelectionType_Vertex;
        QualityForUVMap = 0.8f;
        SelectionMagnifierForUVMap = 1.0f;
        MinimumWidthForAutoUVMap = MinimumHeightForAutoUVMap = 1024;
    }
    void TearDown() override
    {
        QualityForUVMap = 0.8f;
        SelectionMagnifierForUVMap = 1.0f;
        StrokeFixture::TearDown();
    }

    TKSN_Object* Make(const char* name, const TSurface& surface)
    {
        TKSN_Object* object = Project->CreateNewObject();
        object->SetName("%s", name);
        auto* mesh = new TKSN_Mesh(object);
        object->Mesh.reset(mesh);
        FillMesh(*mesh, surface);
        Finish(object);
        return object;
    }
    // Sets every vertex weight (polygons follow as their least selected corner).
    static void SelectVertices(TKSN_Mesh* mesh, float weight)
    {
        for (int v = 0; v < mesh->GetVCount(); ++v) mesh->VertexInfo[v].Select = weight;
        mesh->AfterFullSelection();
    }
    // The mapping inside its own model undo node, as the wizard runs it.
    static void Map(TKSN_Object* object)
    {
        ++App->frameCounter;   // a step of its own
        TKSN_Undo_Node_Model* node = Project->SetupUndoForModel(object, "Auto UV", false);
        TestAutoUVMap(object->Mesh.get(), node);
    }
    // Puts the polygon into the "Hidden Layer" (layer 30) or the "Locked
    // Layer" (31), which is how the flags come about in the program.
    static void PutInLayer(TKSN_Mesh* mesh, int p, int layer)
    {
        mesh->Polygons[p].LayerFlags |= 1u << (layer - 1);
        Project->UpdateVisibleLayers();
        Project->UpdateLockedLayers();
        ASSERT_NE(mesh->PolygonFlags[p] & (layer == 30 ? QORPoly_Hidden : QORPoly_Locked), 0u);
    }
    static const float* UV(TKSN_Mesh* mesh, int p, int c) { return mesh->tVertices + 2 * mesh->Polygons[p].Points[c].VT; }
    // The UV box of the polygons (min u, min v, max u, max v).
    static std::array<float, 4> Box(TKSN_Mesh* mesh, const std::vector<int>& polygons)
    {
        std::array<float, 4> b = {1e9f, 1e9f, -1e9f, -1e9f};
        for (int p : polygons)
            for (int c = 0; c < mesh->Polygons[p].Count; ++c) {
                const float* uv = UV(mesh, p, c);
                b = {std::min(b[0], uv[0]), std::min(b[1], uv[1]), std::max(b[2], uv[0]), std::max(b[3], uv[1])};
            }
        return b;
    }
    // Charts of the flagged surface, flattened, as the run makes them.
    static std::vector<TKSN_AutoMapNode*> Charts(TKSN_Mesh* mesh, float magnifier)
    {
        std::vector<TKSN_AutoMapNode*> charts;
        std::vector<int32_t> map, ring;
        EXPECT_TRUE(AutoMap_FlagPolygons(mesh));
        mesh->MakeTextureVerticesFree();
        AutoMap_GenerateNodeList(mesh, charts, map, ring);
        for (TKSN_AutoMapNode* chart : charts) {
            AutoMap_ChartWeight(mesh, chart);
            AutoMap_Flatten(mesh, chart, magnifier);
        }
        return charts;
    }
    static void Free(std::vector<TKSN_AutoMapNode*>& charts)
    {
        for (TKSN_AutoMapNode* chart : charts) delete chart;
        charts.clear();
    }
};

// ---------------------------------------------------------------------------
// Packing
// ---------------------------------------------------------------------------

// Six unit squares at d = 200 with texels of 1/1024: g = 1.0, 1.1 and 1.2 x
// sqrt(6) place four and fail; 1.3 x sqrt(6) gives footprints of 63 cells.
TEST_F(AutoUV, PackingSixUnitChartsOfACube)
{
    TKSN_Mesh* mesh = Make("Cube", Cube())->Mesh.get();
    std::vector<TKSN_AutoMapNode*> charts = Charts(mesh, 1.0f);
    ASSERT_EQ(charts.size(), 6u);
    float area = 0.0f;
    for (TKSN_AutoMapNode* chart : charts) {
        EXPECT_FLOAT_EQ(chart->UVBox[2], 1.0f);
        EXPECT_FLOAT_EQ(chart->UVBox[3], 1.0f);
        area += chart->UVBox[2] * chart->UVBox[3];
    }
    mesh->OnSelectionChanged();
    float margins[2] = {1.0f / 1024, 1.0f / 1024};
    const TKSN_BinPackResult result = BinPack3(mesh, charts.data(), 6, area, margins);
    ASSERT_TRUE(result.Packed);
    EXPECT_EQ(result.Attempt, 3);
    EXPECT_EQ(result.GridSide, 200);
    EXPECT_NEAR(result.Scale, 1.3f * std::sqrt(6.0f), 1e-5);
    EXPECT_EQ(margins[0], 0.5f / 1024) << "the caller's margins come back halved";
    EXPECT_EQ(margins[1], 0.5f / 1024);
    const int places[6][2] = {{0, 0}, {63, 0}, {126, 0}, {0, 63}, {63, 63}, {126, 63}};
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(charts[size_t(k)]->FootprintWidth, 63);
        EXPECT_EQ(charts[size_t(k)]->Place[0], places[k][0]);
        EXPECT_EQ(charts[size_t(k)]->Place[1], places[k][1]);
        // Offset by the place in chart units.
        const std::array<float, 4> box = Box(mesh, charts[size_t(k)]->Polygons);
        EXPECT_NEAR(box[0], places[k][0] * result.Scale / 200, 1e-5);
        EXPECT_NEAR(box[1], places[k][1] * result.Scale / 200, 1e-5);
    }
    Free(charts);
}

// One chart stays at (0, 0) with its UVs unchanged; the grid follows the
// selected polygon count (at least 200, about one cell per polygon).
TEST_F(AutoUV, PackingOneChartAndTheGridSide)
{
    struct TCase {
        int Side;   // quads a side of a flat grid: one chart
        int Grid;
    } cases[] = {{1, 200}, {100, 200}, {201, 201}, {300, 300}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Side);
        TKSN_Object* object = MakeGrid("Plane", c.Side, 0, 0, 1, 0);
        TKSN_Mesh* mesh = object->Mesh.get();
        SelectVertices(mesh, 1.0f);
        std::vector<TKSN_AutoMapNode*> charts = Charts(mesh, 1.0f);
        ASSERT_EQ(charts.size(), 1u);
        const std::vector<float> before(mesh->tVertices, mesh->tVertices + 2 * mesh->GetTVCount());
        mesh->OnSelectionChanged();
        float margins[2] = {1.0f / 1024, 1.0f / 1024};
        const TKSN_BinPackResult result =
            BinPack3(mesh, charts.data(), 1, charts[0]->UVBox[2] * charts[0]->UVBox[3], margins);
        EXPECT_TRUE(result.Packed);
        EXPECT_EQ(result.Attempt, 0);
        EXPECT_EQ(result.GridSide, c.Grid);
        EXPECT_EQ(charts[0]->Place[0], 0);
        EXPECT_EQ(charts[0]->Place[1], 0);
        EXPECT_EQ(std::vector<float>(mesh->tVertices, mesh->tVertices + 2 * mesh->GetTVCount()), before);
        Free(charts);
    }
}

// Two thin strips, one along u and one along v, fit none of the ten regular
// squares; the search goes on until they lie side by side, not overlapping.
TEST_F(AutoUV, PackingGoesOnPastTheTenAttemptsUntilEveryChartIsPlaced)
{
    TSurface strips;
    strips.Positions = {0, 0, 0, 1, 0, 0, 1, 0.01f, 0, 0, 0.01f, 0, 5, 0, 0, 5.01f, 0, 0, 5.01f, 1, 0, 5, 1, 0};
    strips.Polygons = {{0, 1, 2, 3}, {4, 5, 6, 7}};
    TKSN_Mesh* mesh = Make("Strips", strips)->Mesh.get();
    std::vector<TKSN_AutoMapNode*> charts = Charts(mesh, 1.0f);
    ASSERT_EQ(charts.size(), 2u);
    mesh->OnSelectionChanged();
    float margins[2] = {1.0f / 1024, 1.0f / 1024};
    const float area = 2 * 0.01f;
    const TKSN_BinPackResult result = BinPack3(mesh, charts.data(), 2, area, margins);
    ASSERT_TRUE(result.Packed);
    EXPECT_GE(result.Attempt, 10);
    const std::array<float, 4> a = Box(mesh, {0}), b = Box(mesh, {1});
    const bool apart = a[2] <= b[0] || b[2] <= a[0] || a[3] <= b[1] || b[3] <= a[1];
    EXPECT_TRUE(apart) << a[0] << "," << a[1] << "," << a[2] << "," << a[3] << " / " << b[0] << "," << b[1] << ","
                       << b[2] << "," << b[3];
    EXPECT_EQ(charts[0]->Place[1], 0);
    EXPECT_EQ(charts[1]->Place[1], 0) << "side by side in the first row";
    Free(charts);

    // The whole run ends in the unit square without overlap.
    TKSN_Mesh* again = Make("Strips again", strips)->Mesh.get();
    Map(again->OwnerObject);
    EXPECT_TRUE(UVsInUnitSquare(again));
    EXPECT_EQ(OverlappingPixels(again, 2048), 0);
}

// ---------------------------------------------------------------------------
// Charts
// ---------------------------------------------------------------------------

TEST_F(AutoUV, ChartsOfACubeAndAFoldedStrip)
{
    TKSN_Object* cube = Make("Cube", Cube());
    Map(cube);
    EXPECT_EQ(KSN_GetAutoUVTimes().Charts, 6);

    struct TCase {
        float Quality;
        int Charts;
    } cases[] = {{0.8f, 2}, {1.0f, 2}, {0.0f, 1}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Quality);
        QualityForUVMap = c.Quality;
        TKSN_Object* strip = Make("Strip", FoldedStrip(60.0f));
        Map(strip);
        EXPECT_EQ(KSN_GetAutoUVTimes().Charts, c.Charts);
        // Quads 0 and 1 always share their edge's texture vertices.
        TKSN_Mesh* mesh = strip->Mesh.get();
        EXPECT_EQ(mesh->Polygons[0].Points[1].VT, mesh->Polygons[1].Points[0].VT);
        const bool folded = mesh->Polygons[1].Points[1].VT != mesh->Polygons[2].Points[0].VT;
        EXPECT_EQ(folded, c.Charts == 2) << "a chart border keeps separate texture vertices";
    }
}

// A polygon weighing 0.0499 is left out, 0.05 is mapped (two loose quads).
TEST_F(AutoUV, SelectionThresholdOfAPolygon)
{
    TSurface quads;
    quads.Positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 3, 0, 0, 4, 0, 0, 4, 1, 0, 3, 1, 0};
    quads.Polygons = {{0, 1, 2, 3}, {4, 5, 6, 7}};
    for (float weight : {0.0499f, 0.05f}) {
        SCOPED_TRACE(weight);
        TKSN_Object* object = Make("Quads", quads);
        TKSN_Mesh* mesh = object->Mesh.get();
        auto* second = KSN_NewMaterial("Other");
        mesh->Materials->AddItem(second);
        mesh->Polygons[1].Material = 1;
        for (int v = 4; v < 8; ++v) mesh->VertexInfo[v].Select = weight;
        mesh->AfterFullSelection();
        mesh->Polygons[1].Select = weight;
        Map(object);
        const bool mapped = weight > 0.0499f;
        EXPECT_EQ(KSN_GetAutoUVTimes().Charts, mapped ? 2 : 1);
        EXPECT_EQ(second->MappingMark, mapped);
        EXPECT_TRUE(mesh->GetMaterial(0)->MappingMark);
    }
}

// Magnifier 10: a fully selected chart flattens 10 times as large as at 1,
// one of average weight 0.5 5.5 times; at weight 0 it keeps its size.
TEST_F(AutoUV, SelectionMagnifierScalesChartsByWeight)
{
    struct TCase {
        float Weight, Factor;
    } cases[] = {{1.0f, 10.0f}, {0.5f, 5.5f}, {0.06f, 0.06f * 10 + 0.94f}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Weight);
        float size[2] = {0, 0};
        int k = 0;
        for (float magnifier : {1.0f, 10.0f}) {
            TKSN_Object* object = Make("Plane", Cube());
            TKSN_Mesh* mesh = object->Mesh.get();
            SelectVertices(mesh, c.Weight);
            std::vector<TKSN_AutoMapNode*> charts = Charts(mesh, magnifier);
            ASSERT_EQ(charts.size(), 6u);
            EXPECT_NEAR(charts[0]->AverageWeight, c.Weight, 1e-6);
            size[k++] = charts[0]->UVBox[2];
            Free(charts);
        }
        EXPECT_NEAR(size[1] / size[0], c.Factor, 1e-5);
    }
}

// While the magnifier is not zero a polygon whose weight differs from the
// seed's by more than 0.1 does not join its chart.
TEST_F(AutoUV, WeightSpreadSplitsCharts)
{
    for (float magnifier : {1.0f, 0.0f}) {
        SCOPED_TRACE(magnifier);
        SelectionMagnifierForUVMap = magnifier;
        TKSN_Object* object = MakeGrid("Plane", 2, 0, 0, 2, 0);
        TKSN_Mesh* mesh = object->Mesh.get();
        for (int v = 0; v < mesh->GetVCount(); ++v) mesh->VertexInfo[v].Select = 1.0f;
        // The right column's outer vertices at 0.5: those quads weigh 0.5.
        for (int v : {2, 5, 8}) mesh->VertexInfo[v].Select = 0.5f;
        mesh->AfterFullSelection();
        Map(object);
        EXPECT_EQ(KSN_GetAutoUVTimes().Charts, magnifier != 0.0f ? 2 : 1);
    }
}

// ---------------------------------------------------------------------------
// After mapping
// ---------------------------------------------------------------------------

struct TLayoutCase {
    const char* Name;
    TSurface Surface;
};

TEST_F(AutoUV, LayoutInvariantsAndUndo)
{
    const TLayoutCase cases[] = {{"Cube", Cube()}, {"Sphere", Sphere(50, 40)}, {"Torus", Torus(40, 20)}};
    for (const TLayoutCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TKSN_Object* object = Make(c.Name, c.Surface);
        TKSN_Mesh* mesh = object->Mesh.get();
        const std::string before = MeshFingerprint(mesh);
        Map(object);
        ASSERT_EQ(MeshProblems(mesh), "");
        EXPECT_TRUE(UVsInUnitSquare(mesh));
        EXPECT_EQ(OverlappingPixels(mesh, 2048), 0);

        // Corners of one vertex share their texture vertex exactly when their
        // UVs are equal: within a chart always, across a border never.
        std::vector<std::set<int>> byVertex(size_t(mesh->GetVCount()));
        for (int p = 0; p < mesh->GetPCount(); ++p)
            for (int k = 0; k < mesh->Polygons[p].Count; ++k)
                byVertex[size_t(mesh->Polygons[p].Points[k].V)].insert(mesh->Polygons[p].Points[k].VT);
        int equalPairs = 0;
        for (const std::set<int>& ts : byVertex)
            for (int a : ts)
                for (int b : ts) {
                    if (a >= b) continue;
                    equalPairs += mesh->tVertices[2 * a] == mesh->tVertices[2 * b] &&
                                  mesh->tVertices[2 * a + 1] == mesh->tVertices[2 * b + 1];
                }
        EXPECT_EQ(equalPairs, 0);
        EXPECT_EQ(QOREvents_GetEventCount() > 0, true) << "a redisplay is queued";

        Project->Undo();
        EXPECT_EQ(MeshFingerprint(mesh), before);
        EXPECT_EQ(MeshProblems(mesh), "");
    }
}

// One unit quad: the packer leaves it at (0, 0), the normalisation grows its
// box by half a texel each side (u = (t/2) / (1 + t) at the edge), and the
// gutter takes one texel more, or a tenth of the extent under ten texels.
TEST_F(AutoUV, GuttersOfOneTexelOrATenth)
{
    struct TCase {
        int Texels;       // minimum map size
        float Edge;       // expected smallest u and v
    } cases[] = {
        {1024, (0.5f / 1024) / (1 + 1.0f / 1024) + 1.0f / 1024},   // one texel
        {11, (0.5f / 11) / (1 + 1.0f / 11) + 1.0f / 11},             // extent 11/12, just over ten texels: one texel
        {10, 0.05f / 1.1f + 0.1f / 1.1f},                            // extent 1/1.1, just under ten texels: a tenth
        {4, 0.125f / 1.25f + 0.08f},                                 // a tenth of the extent 0.8
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Texels);
        MinimumWidthForAutoUVMap = MinimumHeightForAutoUVMap = c.Texels;
        TSurface quad;
        quad.Positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        quad.Polygons = {{0, 1, 2, 3}};
        TKSN_Mesh* mesh = Make("Quad", quad)->Mesh.get();
        Map(mesh->OwnerObject);
        const std::array<float, 4> box = Box(mesh, {0});
        EXPECT_NEAR(box[0], c.Edge, 1e-6);
        EXPECT_NEAR(box[1], c.Edge, 1e-6);
        EXPECT_NEAR(box[2], 1.0f - c.Edge, 1e-6);
        EXPECT_NEAR(box[3], 1.0f - c.Edge, 1e-6);
    }
}

// ---------------------------------------------------------------------------
// Materials
// ---------------------------------------------------------------------------

// A material with a hidden polygon loses its selected ones, with the warning
// naming the object, the count and the material as plain text.
TEST_F(AutoUV, MixedMaterialIsOmittedWithAWarning)
{
    TKSN_Object* object = MakeGrid("Head", 2, 0, 0, 2, 0);
    TKSN_Mesh* mesh = object->Mesh.get();
    for (int v = 0; v < mesh->GetVCount(); ++v) mesh->VertexInfo[v].Select = 1.0f;
    mesh->Materials->AddItem(KSN_NewMaterial("Skin"));
    TQORMaterial* percent = KSN_NewMaterial("Percent");
    // Stored names never keep a '%' (it becomes '_'); the text is shown
    // through "%s" all the same, so nothing in it is read as a format.
    percent->SetName("%s", "50%s");
    mesh->Materials->AddItem(percent);
    // Material 0 is the grid's default, used by no polygon here.
    mesh->Polygons[0].Material = mesh->Polygons[1].Material = 1;
    mesh->Polygons[2].Material = mesh->Polygons[3].Material = 2;
    PutInLayer(mesh, 3, 30);
    mesh->AfterFullSelection();
    const std::string before = MeshFingerprint(mesh);
    Messages.clear();
    Map(object);
    EXPECT_EQ(CountMessages("warning In the object \"Head\", 1 polygons have been omitted since they share the same "
                            "materials as locked, hidden or unselected polygons. The affected materials are...\n-50_s"),
              1);
    EXPECT_FALSE(mesh->GetMaterial(0)->MappingMark);
    EXPECT_TRUE(mesh->GetMaterial(1)->MappingMark);
    EXPECT_FALSE(mesh->GetMaterial(2)->MappingMark);
    EXPECT_EQ(KSN_GetAutoUVTimes().Charts, 1);
    EXPECT_EQ(MeshProblems(mesh), "");
    Project->Undo();
    EXPECT_EQ(MeshFingerprint(mesh), before);

    // Every material mixed: nothing is mapped.
    PutInLayer(mesh, 0, 31);
    const std::string unchanged = MeshFingerprint(mesh);
    const std::vector<float> unchangedMesh(mesh->tVertices, mesh->tVertices + 2 * mesh->GetTVCount());
    Map(object);
    EXPECT_FALSE(mesh->GetMaterial(1)->MappingMark);
    EXPECT_FALSE(mesh->GetMaterial(2)->MappingMark);
    EXPECT_EQ(MeshFingerprint(mesh), unchanged);
    // Its undo node holds the unchanged mesh, not an empty one.
    Project->Undo();
    EXPECT_EQ(mesh->GetVCount(), 9);
    EXPECT_EQ(mesh->GetPCount(), 4);
    EXPECT_EQ(std::vector<float>(mesh->tVertices, mesh->tVertices + 2 * mesh->GetTVCount()), unchangedMesh);
}

// A 4 x 4 sheet: the upper two rows are "Top", wholly selected, the lower two
// "Bottom". The selection touches Bottom's second row (its upper corners are
// selected) or selects that row outright, which mixes Bottom and omits it.
// Either way Bottom is not mapped, so every one of its corners keeps its UV,
// and the Top charts alone fill the unit square.
TEST_F(AutoUV, PolygonsLeftUnmappedKeepTheirUVs)
{
    struct TCase {
        const char* Name;
        float SelectedFrom;   // vertices at this y and above weigh 1
        int Warnings;
    } cases[] = {{"touched", 2.0f, 0}, {"omitted", 1.0f, 1}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TKSN_Object* object = MakeGrid(c.Name, 4, 0, 0, 4, 0);
        TKSN_Mesh* mesh = object->Mesh.get();
        mesh->Materials->AddItem(KSN_NewMaterial("Top"));
        for (int p = 8; p < 16; ++p) mesh->Polygons[p].Material = 1;
        for (int v = 0; v < mesh->GetVCount(); ++v)
            mesh->VertexInfo[v].Select = mesh->baseVertices[3 * v + 1] >= c.SelectedFrom - 1e-3f ? 1.0f : 0.0f;
        mesh->AfterFullSelection();
        std::vector<std::array<float, 2>> bottom;
        for (int p = 0; p < 8; ++p)
            for (int k = 0; k < 4; ++k) bottom.push_back({UV(mesh, p, k)[0], UV(mesh, p, k)[1]});
        Messages.clear();
        Map(object);
        EXPECT_EQ(int(Messages.size()), c.Warnings);
        EXPECT_FALSE(mesh->GetMaterial(0)->MappingMark);
        EXPECT_TRUE(mesh->GetMaterial(1)->MappingMark);
        size_t i = 0;
        for (int p = 0; p < 8; ++p)
            for (int k = 0; k < 4; ++k, ++i) {
                EXPECT_EQ(UV(mesh, p, k)[0], bottom[i][0]) << "polygon " << p << " corner " << k;
                EXPECT_EQ(UV(mesh, p, k)[1], bottom[i][1]) << "polygon " << p << " corner " << k;
            }
        std::vector<int> top;
        for (int p = 8; p < 16; ++p) top.push_back(p);
        const std::array<float, 4> box = Box(mesh, top);
        const float gutter = 1.0f / 1024;
        EXPECT_LT(box[0], 2 * gutter);
        EXPECT_LT(box[1], 2 * gutter);
        EXPECT_GT(box[2], 1 - 2 * gutter);
        EXPECT_GT(box[3], 1 - 2 * gutter);
        EXPECT_EQ(MeshProblems(mesh), "");
    }
}

// A very long list of material names is cut at the OS layer's limit.
TEST_F(AutoUV, OmittedWarningIsCutAtTheMessageLimit)
{
    TKSN_Object* object = MakeGrid("Long", 8, 0, 0, 2, 0);
    TKSN_Mesh* mesh = object->Mesh.get();
    for (int v = 0; v < mesh->GetVCount(); ++v) mesh->VertexInfo[v].Select = 1.0f;
    for (int p = 0; p < mesh->GetPCount(); ++p) {
        mesh->Materials->AddItem(KSN_NewMaterial(("Material with a long name number " + std::to_string(p)).c_str()));
        mesh->Polygons[p].Material = int16_t(p / 2);
        if (p % 2) mesh->Polygons[p].LayerFlags |= 1u << 29;
    }
    Project->UpdateVisibleLayers();
    mesh->AfterFullSelection();
    Messages.clear();
    Map(object);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_LE(Messages[0].size(), std::string("warning ").size() + 999);
    EXPECT_GT(Messages[0].size(), 900u);
}

// Material index -1 or past the list: the polygon is unmapped, keeps its UVs
// and disqualifies nothing.
TEST_F(AutoUV, PolygonsWithoutAValidMaterialAreUnmapped)
{
    for (int bad : {-1, 5}) {
        SCOPED_TRACE(bad);
        TKSN_Object* object = MakeGrid("Plane", 2, 0, 0, 2, 0);
        TKSN_Mesh* mesh = object->Mesh.get();
        ASSERT_EQ(mesh->GetMaterialCount(), 1);
        for (int v = 0; v < mesh->GetVCount(); ++v) mesh->VertexInfo[v].Select = 1.0f;
        mesh->Polygons[3].Material = int16_t(bad);
        mesh->AfterFullSelection();
        Messages.clear();
        Map(object);
        EXPECT_TRUE(mesh->GetMaterial(0)->MappingMark);
        EXPECT_EQ(KSN_GetAutoUVTimes().Charts, 1);
        EXPECT_EQ(Messages.size(), 0u);
    }
}

TEST(AutoUVMath, FastInverseSqrtIsCloseAndNeedsNoSquareRoot)
{
    for (float x : {1e-6f, 0.25f, 1.0f, 2.0f, 1e6f}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(KSN_FastInverseSqrt(x) * std::sqrt(x), 1.0f, 2e-3f);
    }
}

} // namespace
