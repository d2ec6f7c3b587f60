// Building all subdivision levels through the project, the affected lists,
// and the displacement and bump bake that the mesh's validation runs.
#include "KSN_ProjectEditTestSupport.h"
#include "KSN_AffectedLists.h"
#include "KSN_DisplacementBake.h"
#include "KSN_SculptLayer.h"
#include "KSN_SubDMesh_Bake.h"
#include "QORPhysicalMemory.h"
#include "../Scene/KSN_SubDTestSupport.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace ksn_edit_test;

std::vector<std::string> Warnings;
std::vector<std::string> Printed;

class SubDBakeFixture : public ProjectEditFixture {
protected:
    TKSN_Mesh* Mesh = nullptr;
    std::vector<std::unique_ptr<TQORMaterialMapSource>> Maps;

    void SetUp() override
    {
        ProjectEditFixture::SetUp();
        Warnings.clear();
        Printed.clear();
        OS.AssignOnWarningMessage([](char* text) { Warnings.push_back(text); });
        OS.AssignOnPrintMessage([](char* text) { Printed.push_back(text); });
    }
    void TearDown() override
    {
        ProjectEditFixture::TearDown();
        Maps.clear();
        OS.AssignOnWarningMessage(nullptr);
        OS.AssignOnPrintMessage(nullptr);
    }

    // Puts mesh into a new object of the project: 2 levels of uniform subdivision.
    void Adopt(std::unique_ptr<TKSN_Mesh> mesh)
    {
        TKSN_Object* object = Project->CreateNewObject();
        object->SetName("Skin");
        mesh->OwnerObject = object;
        mesh->SubDDynamic = false;
        mesh->TargetMaxSubDPolygonCount = 64;   // levels 0..2 of a single quad
        Mesh = mesh.get();
        object->Mesh = std::move(mesh);
    }
    TQORMaterial* Material() { return SubDTest::Material(*Mesh, 0); }
    void BindDisplacement(unsigned char value, float strength, float offset)
    {
        Maps.push_back(SubDTest::BindMap(*Mesh, Material()->DisplacementChannel, 8, value));
        Material()->DisplacementChannel->Strength = strength;
        Material()->DisplacementChannel->Offset = offset;
    }
    void Validate()
    {
        Mesh->InvalidateAllInOSpace();
        Mesh->ValidateAllInOSpace(false);
    }
    TKSN_SubDMesh* Top() { return Mesh->GetSubD_For_Editing(); }
};

TEST_F(SubDBakeFixture, LevelsAreBuiltOnceAndShareTheTopLevelsArrays)
{
    Adopt(SubDTest::MakeQuad());
    CreateSubDsForMesh(Mesh, Mesh->GetTargetMaxSubDLevel());
    ASSERT_EQ(Mesh->ActualMaxSubDLevel, 2);
    EXPECT_EQ(Mesh->GetCurrentSubDLevel(), 2);
    EXPECT_TRUE(Mesh->SubDsBuilt);
    TKSN_SubDMesh* top = Mesh->GetSubD(2);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetPCount(), 16);
    EXPECT_FALSE(top->arraysBorrowed);
    for (int level = 0; level < 2; ++level) {
        TKSN_SubDMesh* lower = Mesh->GetSubD(level);
        ASSERT_NE(lower, nullptr);
        EXPECT_TRUE(lower->arraysBorrowed);
        EXPECT_EQ(lower->resolvedVertices, top->resolvedVertices);
        EXPECT_EQ(lower->InterpolatedBase, top->InterpolatedBase);
        EXPECT_NE(lower->tVertices, top->tVertices);
    }
    // Lower levels show the top level's positions of their own vertices.
    top->resolvedVertices[0] = 0.125f;
    EXPECT_EQ(Mesh->GetSubD(0)->resolvedVertices[0], 0.125f);
    // The original normals are the base mesh's, carried up.
    EXPECT_NEAR(top->originalVertexNormals[3 * 8 + 2], 1.0f, 1e-6f);
    EXPECT_EQ(CountOf("push 441"), 1);

    // A second build leaves the levels alone.
    CreateSubDsForMesh(Mesh, 2);
    EXPECT_EQ(Mesh->GetSubD(2), top);
    // Destroying frees each shared array once (checked under AddressSanitizer).
    Mesh->DestroyAllSubDs();
    EXPECT_EQ(Mesh->GetSubD(0), nullptr);
}

TEST_F(SubDBakeFixture, TheLevelsReadTheCurrentSculptLayersDeltas)
{
    Adopt(SubDTest::MakeQuad());
    auto* layer = dynamic_cast<TKSN_SculptLayer*>(Project->SculptLayers->CreateNewLayer());
    ASSERT_NE(layer, nullptr);
    CreateSubDsForMesh(Mesh, Mesh->GetTargetMaxSubDLevel());
    ASSERT_NE(Top(), nullptr);
    // Building the levels points the mesh's layer data at the project's sculpt layers.
    EXPECT_EQ(Mesh->LayerDataSet->GetLayerTopGroupID(), Project->SculptLayers->GetID());
    EXPECT_EQ(Top()->GetCurrentDeltas(), nullptr) << "no data for the layer yet";

    auto* map = new TKSN_VertexMap();
    map->SetOwner(Mesh->LayerDataSet);
    map->SetCount(Top()->GetVCount(), 3);
    map->Clear();
    layer->AddLayerDataSet(Mesh->LayerDataSet->GetID());
    layer->AddLayerDataForSet(Mesh->LayerDataSet, map);
    EXPECT_EQ(Top()->GetCurrentDeltas(), map->Data);
    EXPECT_EQ(Mesh->GetSubD(0)->GetCurrentDeltas(), map->Data) << "every level reads the top level's deltas";
}

TEST_F(SubDBakeFixture, AMeshWithoutUVsGetsAWarningAndNoLevels)
{
    Adopt(SubDTest::MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {}, {{{0, 1, 2}, {}}}));
    Validate();
    EXPECT_EQ(Mesh->GetSubD(0), nullptr);
    ASSERT_FALSE(Warnings.empty());
    EXPECT_EQ(Warnings.back(), "UV mapping is necessary for this feature to function.");
}

// One polygon of the given corner count on the unit circle, mapped by position.
std::unique_ptr<TKSN_Mesh> NGon(int corners)
{
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 2>> uvs;
    SubDTest::TPoly polygon;
    for (int k = 0; k < corners; ++k) {
        const float a = 6.2831853f * float(k) / float(corners);
        positions.push_back({std::cos(a), std::sin(a), 0.0f});
        uvs.push_back({0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
        polygon.V.push_back(k);
    }
    return SubDTest::MakeMesh(positions, uvs, {polygon});
}

// The plain levels stay below Max Polys. Level 0 fans a 100-gon into 49
// pieces, but its levels were planned from one polygon, and the build
// stopped only after a level had reached the budget: 3,136 polygons under a
// Max Polys of 1,000. A level asked for past the budget stops the same way.
TEST_F(SubDBakeFixture, PlainLevelsStayBelowMaxPolys)
{
    const struct TCase {
        int Corners;
        int32_t MaxPolys;
        int Asked;   // -1: the mesh's target level
        int Levels, Polygons;
    } cases[] = {
        {100, 1000, -1, 3, 784},      // 49, 196, 784; 3,136 would pass
        {100, 784, -1, 2, 196},       // a level that would meet the budget is left out
        {100, 785, -1, 3, 784},
        {1000, 10000, -1, 3, 7984},   // 499 pieces; 31,936 would pass
        {4, 64, -1, 3, 16},           // a quad as before: 1, 4, 16
        {4, 50, 5, 3, 16},            // 64 would pass
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Corners << " corners, Max Polys " << c.MaxPolys);
        Warnings.clear();
        Adopt(c.Corners == 4 ? SubDTest::MakeQuad() : NGon(c.Corners));
        Mesh->TargetMaxSubDPolygonCount = c.MaxPolys;
        CreateSubDsForMesh(Mesh, c.Asked < 0 ? Mesh->GetTargetMaxSubDLevel() : c.Asked);
        ASSERT_NE(Top(), nullptr);
        EXPECT_EQ(Mesh->ActualMaxSubDLevel + 1, c.Levels);
        EXPECT_EQ(Top()->GetPCount(), c.Polygons);
        EXPECT_TRUE(Warnings.empty());
    }
}

// The texel-driven subdivision refines by the Color, Bump and Displacement
// maps only: without one, "Initialize Object" built level 0 and said
// nothing after promising to subdivide up to Max Polys. The build the user
// asks for now says why, once; with a map, or stopped by the budget, or in
// the program's own build for a draw, nothing is said.
TEST_F(SubDBakeFixture, TheTexelDrivenSubdivisionWithoutAMapSaysWhyItMadeOnlyLevelZero)
{
    const struct TCase {
        bool Map;
        int32_t Budget;
        bool ByValidation;
        int Levels;
        bool Warned;
    } cases[] = {
        {false, 1000000, false, 1, true},
        {true, 16, false, 3, false},         // an 8 x 8 map: levels of 1, 4 and 16 quads
        {true, 3, false, 1, false},          // level 1's 4 quads are over the budget
        {false, 1000000, true, 1, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "map " << c.Map << ", budget " << c.Budget << ", validation "
                                          << c.ByValidation);
        Warnings.clear();
        Adopt(SubDTest::MakeQuad());
        Mesh->SubDDynamic = true;
        Mesh->TargetMaxSubDPolygonCount = c.Budget;
        if (c.Map) BindDisplacement(127, 0.0f, 0.0f);
        if (c.ByValidation)
            Validate();
        else
            CreateSubDsForMesh(Mesh, Mesh->GetTargetMaxSubDLevel());
        ASSERT_NE(Top(), nullptr);
        EXPECT_EQ(Mesh->ActualMaxSubDLevel + 1, c.Levels);
        if (c.Warned) {
            ASSERT_EQ(Warnings.size(), 1u);
            EXPECT_EQ(Warnings[0], "Dynamic Subdivision refines the object 'Skin' only where its color, bump or "
                                   "displacement map asks for more polygons, and the object has no such map, so "
                                   "only level 0 was built. Turn Dynamic Subdivision off to subdivide it evenly up "
                                   "to Max Polys.");
        } else {
            EXPECT_TRUE(Warnings.empty()) << Warnings.front();
        }
    }
}

TEST_F(SubDBakeFixture, AffectedListsGrowForTheLargestLevel)
{
    Adopt(SubDTest::MakeQuad());
    CreateSubDsForMesh(Mesh, 2);
    PrepareAffectedList(Mesh, false);
    gAffectedVertices[3] = {3, 0.5f};   // room for the base mesh's 4 vertices
    PrepareAffectedList(Mesh, true);
    EXPECT_EQ(gAffectedVertexCount, 0);
    EXPECT_EQ(gAffectedPolygonCount, 0);
    const int top = Mesh->GetSubD(2)->GetVCount();
    for (int v = 0; v < top; ++v) gAffectedVertices[v] = {v, 0.0f};   // every vertex of level 2 fits
    for (int p = 0; p < 16; ++p) gAffectedPolygons[p] = p;
    CleanAffectedLists();
    EXPECT_EQ(gAffectedVertices, nullptr);
}

TEST_F(SubDBakeFixture, DisplacementMapMovesVerticesAlongTheirNormals)
{
    struct Case {
        unsigned char grey;
        float strength, offset;
        float expectedShiftOfDiagonal;   // along the original normal, in units of the bounding-box diagonal
    };
    // 127 with offset 0.5 is neutral (the offset is taken as 127/255); white
    // with strength 1 lifts by about half the diagonal; black with offset 0 is neutral.
    const Case cases[] = {{127, 1.0f, 0.5f, 0.0f}, {255, 1.0f, 0.5f, 0.50196f}, {0, 2.0f, 0.0f, 0.0f},
                          {255, 0.5f, 0.0f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.grey));
        Adopt(SubDTest::MakeQuad());
        Mesh->SubDsSmoothed = true;
        BindDisplacement(c.grey, c.strength, c.offset);
        Validate();
        TKSN_SubDMesh* top = Top();
        ASSERT_NE(top, nullptr);
        const float diagonal = Mesh->boundsDiagonal;
        for (int v = 0; v < top->GetVCount(); ++v) {
            EXPECT_NEAR(top->resolvedVertices[3 * v + 0], top->baseVertices[3 * v + 0], 1e-5f);
            EXPECT_NEAR(top->resolvedVertices[3 * v + 2], c.expectedShiftOfDiagonal * diagonal, 1e-3f);
        }
    }
}

TEST_F(SubDBakeFixture, FlatRenderDisplacesTheUnsmoothedSurface)
{
    Adopt(SubDTest::MakeQuad());
    Mesh->SubDsSmoothed = false;
    BindDisplacement(255, 1.0f, 0.0f);
    Validate();
    TKSN_SubDMesh* top = Top();
    ASSERT_NE(top, nullptr);
    // Corner 0 stays at the unsmoothed (0, 0) rather than the smoothed centroid.
    EXPECT_NEAR(top->resolvedVertices[0], 0.0f, 1e-6f);
    EXPECT_NEAR(top->resolvedVertices[1], 0.0f, 1e-6f);
    EXPECT_NEAR(top->resolvedVertices[2], Mesh->boundsDiagonal, 1e-3f);
    EXPECT_GT(top->baseVertices[0], 0.01f);
}

// The displacement goes on top of the shown sculpt layers, smoothed or flat:
// the Quick Render view baked onto the bare base, dropped the sculpt, and
// the level kept it dropped after the view was left. A hidden layer, or
// one whose data fits another level, is not shown.
TEST_F(SubDBakeFixture, DisplacementGoesOnTopOfTheShownSculptLayers)
{
    for (const bool smoothed : {true, false}) {
        SCOPED_TRACE(smoothed ? "smoothed" : "flat");
        Adopt(SubDTest::MakeQuad());
        Mesh->SubDsSmoothed = smoothed;
        BindDisplacement(255, 0.5f, 0.0f);
        CreateSubDsForMesh(Mesh, Mesh->GetTargetMaxSubDLevel());
        TKSN_SubDMesh* top = Top();
        ASSERT_NE(top, nullptr);
        const int n = top->GetVCount();
        struct {
            float Strength, Z;
            bool Hidden;
            int Count;
        } layers[] = {{1.0f, 0.25f, false, n}, {0.5f, 0.5f, false, n}, {1.0f, 4.0f, true, n}, {1.0f, 8.0f, false, n - 1}};
        for (const auto& l : layers) {
            auto* layer = dynamic_cast<TKSN_SculptLayer*>(Project->SculptLayers->CreateNewLayer());
            ASSERT_NE(layer, nullptr);
            layer->SetStrength(l.Strength);
            if (l.Hidden) layer->Hide();
            auto* map = new TKSN_VertexMap();
            map->SetOwner(Mesh->LayerDataSet);
            map->SetCount(l.Count, 3);
            map->Clear();
            for (int v = 0; v < l.Count; ++v) map->Data[3 * v + 2] = l.Z;
            layer->AddLayerDataSet(Mesh->LayerDataSet->GetID());
            layer->AddLayerDataForSet(Mesh->LayerDataSet, map);
        }
        Validate();
        const float sculpt = 0.25f + 0.5f * 0.5f, lift = 0.5f * Mesh->boundsDiagonal;
        const float* surface = smoothed ? top->baseVertices : top->InterpolatedBase;
        for (int v = 0; v < n; ++v) {
            EXPECT_NEAR(top->resolvedVertices[3 * v + 0], surface[3 * v + 0], 1e-5f) << v;
            EXPECT_NEAR(top->resolvedVertices[3 * v + 2], surface[3 * v + 2] + sculpt + lift, 1e-3f) << v;
        }
    }
}

TEST_F(SubDBakeFixture, BumpAloneKeepsTheSmoothedSurfaceAndBendsNormals)
{
    Adopt(SubDTest::MakeQuad());
    Mesh->SubDsSmoothed = true;
    // A bump map that brightens along u, so the bumped surface tilts.
    auto source = std::make_unique<TQORMaterialMapSource>();
    std::vector<unsigned char> pixels(8 * 8 * 3);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c) pixels[size_t(3 * (8 * y + x) + c)] = static_cast<unsigned char>(x * 36);
    source->InitializeWithPixelData(8, 8, pixels.data());
    auto* binding = new TQORMaterialMap();
    binding->SetMapSource(source->GetID());
    Mesh->MaterialMaps->Add(binding);
    Material()->BumpChannel->SetMapID(int(binding->GetID()));
    Material()->BumpChannel->Strength = 1.0f;
    Material()->BumpChannel->Offset = 0.0f;
    Maps.push_back(std::move(source));

    Validate();
    TKSN_SubDMesh* top = Top();
    ASSERT_NE(top, nullptr);
    float largestTilt = 0.0f;
    for (int v = 0; v < top->GetVCount(); ++v) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(top->resolvedVertices[3 * v + c], top->baseVertices[3 * v + c], 1e-5f);
        largestTilt = std::max(largestTilt, std::fabs(top->vertexNormals[3 * v]));
    }
    EXPECT_GT(largestTilt, 0.05f);
}

TEST_F(SubDBakeFixture, ALocalEditRebakesOnlyItsRegion)
{
    Adopt(SubDTest::MakeQuad());
    Mesh->SubDsSmoothed = true;
    BindDisplacement(255, 1.0f, 0.0f);
    Validate();
    TKSN_SubDMesh* top = Top();
    ASSERT_NE(top, nullptr);
    const std::vector<float> before(top->resolvedVertices, top->resolvedVertices + 3 * top->GetVCount());

    Material()->DisplacementChannel->Strength = 2.0f;
    // Around the level's far corner (subdivision without a boundary rule
    // draws the surface in, so it is not at (1, 1)), all heights.
    float corner[2] = {-1e30f, -1e30f};
    for (int v = 0; v < top->GetVCount(); ++v)
        for (int c = 0; c < 2; ++c) corner[c] = std::max(corner[c], top->baseVertices[3 * v + c]);
    float min[3] = {corner[0] - 0.05f, corner[1] - 0.05f, -1.0f}, max[3] = {corner[0] + 0.05f, corner[1] + 0.05f, 3.0f};
    Mesh->InvalidateCubeInOSpace(min, max);
    Mesh->ValidateAllInOSpace(false);
    int moved = 0, kept = 0;
    for (int v = 0; v < top->GetVCount(); ++v) {
        const float* b = top->baseVertices + 3 * v;
        const bool far = b[0] < 0.45f && b[1] < 0.45f;
        const bool changed = std::fabs(top->resolvedVertices[3 * v + 2] - before[size_t(3 * v + 2)]) > 1e-4f;
        if (far) {
            EXPECT_FALSE(changed) << "vertex " << v << " lies outside the invalid region";
            kept += !changed;
        }
        moved += changed;
    }
    EXPECT_GT(moved, 0);
    EXPECT_GT(kept, 0);
}

TEST_F(SubDBakeFixture, ChangedOnlyBakesPolygonsOfChangedBasePolygons)
{
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed);
        Adopt(SubDTest::MakeQuad());
        Mesh->SubDsSmoothed = true;
        BindDisplacement(255, 1.0f, 0.0f);
        Validate();
        TKSN_SubDMesh* top = Top();
        ASSERT_NE(top, nullptr);
        const float before = top->resolvedVertices[3 * 8 + 2];

        Material()->DisplacementChannel->Strength = 2.0f;
        Mesh->PolygonFlags[0] = changed ? QORPoly_Changed : 0u;
        // The whole quad, starting at the box's own left side: a search, not a whole-space bake.
        float min[3] = {0, -1, -1}, max[3] = {2, 2, 3};
        Mesh->InvalidateCubeInOSpace(min, max);
        Mesh->ValidateAllInOSpace(true);
        EXPECT_EQ(top->resolvedVertices[3 * 8 + 2] != before, changed);
    }
}

TEST_F(SubDBakeFixture, CurrentDeltasAreGivenOnlyForDataThatFitsTheTopLevel)
{
    // A project file can bring a vertex map of any length; the tools write one
    // displacement per top-level vertex into what they are given.
    Adopt(SubDTest::MakeQuad());
    CreateSubDsForMesh(Mesh, 2);
    TKSN_SubDMesh* top = Mesh->GetSubD_MaxLevel();
    ASSERT_NE(top, nullptr);
    const int n = top->GetVCount();
    TKSN_LayerDefinition* layer = Project->SculptLayers->CreateNewLayer();
    Mesh->LayerDataSet->SetLayerTopGroup(Project->SculptLayers);
    struct Case {
        const char* Why;
        int Count, Dim;
        bool Given;
    };
    const Case cases[] = {
        {"one displacement per top-level vertex", n, 3, true},
        {"made for the base mesh", Mesh->GetVCount(), 3, false},
        {"two values per vertex", n, 2, false},
        {"no data", 0, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        Mesh->LayerDataSet->DeleteLayerData(layer->GetID());
        auto* map = new TKSN_VertexMap();
        map->SetOwner(Mesh->LayerDataSet);
        map->SetCount(c.Count, c.Dim);
        layer->AddLayerDataSet(Mesh->LayerDataSet->GetID());
        layer->AddLayerDataForSet(Mesh->LayerDataSet, map);
        EXPECT_EQ(top->GetCurrentDeltas(), c.Given ? map->Data : nullptr);
        EXPECT_EQ(Mesh->GetSubD(0)->GetCurrentDeltas(), c.Given ? map->Data : nullptr) << "lower levels share the top's";
    }
}

TEST_F(SubDBakeFixture, BrightnessIsBilinearAndClampedToTheEdges)
{
    // 2 x 1 map: black then white.
    const unsigned char pixels[6] = {0, 0, 0, 255, 255, 255};
    struct Case {
        float u, expected;
    };
    const Case cases[] = {{0.25f, 0.0f}, {0.5f, 381.0f * 0.001307189542f}, {0.75f, 1.0f}, {-3.0f, 0.0f}, {7.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.u);
        EXPECT_NEAR(KSN_SubDMapBrightness(pixels, 2, 1, c.u, 0.5f), c.expected, 1e-5f);
    }
}

} // namespace

// What the sculpt brush's key b runs before the bake. A mesh whose levels
// reach no displacement map is left alone and records no undo step (an
// empty step cost the redo list). Once a map is bound, the step is recorded
// and the level is set to its base positions plus the sculpt layers, so
// that stale positions are not baked as sculpt: the bake then measures the
// layer's delta and nothing else.
TEST_F(SubDBakeFixture, BeforeTheKeyBsBakeOnlyMeshesWithAMapAreRecordedAndTheirSculptIsResolved)
{
    Adopt(SubDTest::MakeQuad());
    auto* layer = dynamic_cast<TKSN_SculptLayer*>(Project->SculptLayers->CreateNewLayer());
    ASSERT_NE(layer, nullptr);
    CreateSubDsForMesh(Mesh, Mesh->GetTargetMaxSubDLevel());
    TKSN_SubDMesh* top = Top();
    ASSERT_NE(top, nullptr);
    const int n = top->GetVCount();
    auto* deltas = new TKSN_VertexMap();
    deltas->SetOwner(Mesh->LayerDataSet);
    deltas->SetCount(n, 3);
    deltas->Clear();
    deltas->Data[3 * 12 + 2] = 0.25f;   // one vertex pulled out along +z, the quad's normal
    layer->AddLayerDataSet(Mesh->LayerDataSet->GetID());
    layer->AddLayerDataForSet(Mesh->LayerDataSet, deltas);
    const auto before = KSN_GetToolProjectHooks().BeforeBakeDisplacementMaps;
    ASSERT_NE(before, nullptr);

    // Positions the level holds from elsewhere: every vertex off along z.
    for (int i = 0; i < n; ++i) top->resolvedVertices[3 * i + 2] = top->baseVertices[3 * i + 2] + 0.125f;
    before();
    EXPECT_EQ(Project->UndoList, nullptr) << "no map: no undo step";
    EXPECT_EQ(top->resolvedVertices[2], top->baseVertices[2] + 0.125f) << "and the level is left alone";

    BindDisplacement(90, 0.3f, 0.5f);
    before();
    EXPECT_NE(Project->UndoList, nullptr);
    for (int i = 0; i < 3 * n; ++i)
        ASSERT_EQ(top->resolvedVertices[i], top->baseVertices[i] + (i == 3 * 12 + 2 ? 0.25f : 0.0f)) << "value " << i;

    EXPECT_EQ(BakeDisplacementMaps(), 1);
    const unsigned char* pixels = Maps.back()->GetPixels();
    int grey = 0, brighter = 0, other = 0;
    for (int p = 0; p < 8 * 8; ++p) (pixels[3 * p] == 127 ? grey : pixels[3 * p] > 127 ? brighter : other) += 1;
    EXPECT_GT(brighter, 0) << "around the pulled vertex";
    EXPECT_GT(grey, 0) << "corners away from it";
    EXPECT_EQ(other, 0) << "nothing pushed in";
    // The pull measured along the vertex normal of the resolved surface.
    const float* normal = top->vertexNormals + 3 * 12;
    const float along =
        0.25f * normal[2] / std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    EXPECT_GT(along, 0.2f);
    EXPECT_NEAR(Material()->DisplacementChannel->Strength, 2.0f * along / Mesh->boundsDiagonal, 1e-5f);
}

namespace {

// The physical memory the build sees as available, set by a test.
uint64_t SeemingMemory = 0;

class SubDMemoryFixture : public SubDBakeFixture {
protected:
    void SetUp() override
    {
        SubDBakeFixture::SetUp();
        QORAvailablePhysicalMemoryHook = [] { return SeemingMemory; };
    }
    void TearDown() override
    {
        QORAvailablePhysicalMemoryHook = nullptr;
        SubDBakeFixture::TearDown();
    }
    int Levels() const
    {
        int levels = 0;
        while (Mesh->GetSubD(levels)) ++levels;
        return levels;
    }
};

} // namespace

// A 64 x 64 grid (4,096 quads) with the largest Max Polys: level 2 has
// 65,536 polygons, estimated at 20 MB. With memory for exactly that the
// level is built; one byte less and the build keeps levels 0 and 1, says
// why, and the mesh is as usable as after any build. Levels 1 and 0 are
// measured the same way.
TEST_F(SubDMemoryFixture, ALevelPastTheAvailableMemoryIsNotBuiltAndTheOthersAreKept)
{
    static_assert(kKSN_SubDLevelBytesPerPolygon == 320, "the messages below count 320 bytes a polygon");
    constexpr uint64_t B = kKSN_SubDLevelBytesPerPolygon;
    struct TCase {
        uint64_t Available;
        int Levels;
        const char* Warning;
    } const cases[] = {
        {65536 * B, 3, nullptr},
        {65536 * B - 1, 2,
         "Subdivision stopped at level 1: level 2 would have up to 65,536 polygons and need about 20 MB of memory, "
         "but only 19 MB are available."},
        {16384 * B, 2,
         "Subdivision stopped at level 1: level 2 would have up to 65,536 polygons and need about 20 MB of memory, "
         "but only 5 MB are available."},
        {16384 * B - 1, 1,
         "Subdivision stopped at level 0: level 1 would have up to 16,384 polygons and need about 5 MB of memory, "
         "but only 4 MB are available."},
        {4096 * B, 1,
         "Subdivision stopped at level 0: level 1 would have up to 16,384 polygons and need about 5 MB of memory, "
         "but only 1 MB are available."},
        {4096 * B - 1, 0,
         "No subdivision levels were built: level 0 would have up to 4,096 polygons and need about 2 MB of memory, "
         "but only 1 MB are available."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Available);
        Warnings.clear();
        Adopt(SubDTest::MakeFlatGrid(64));
        Mesh->TargetMaxSubDPolygonCount = INT32_MAX;
        SeemingMemory = c.Available;
        CreateSubDsForMesh(Mesh, 2);
        EXPECT_FALSE(OS.IsInProgress());
        ASSERT_EQ(Levels(), c.Levels);
        if (!c.Warning) {
            EXPECT_TRUE(Warnings.empty());
        } else {
            ASSERT_EQ(Warnings.size(), 1u);
            EXPECT_EQ(Warnings[0], c.Warning);
        }
        if (c.Levels == 0) {
            EXPECT_FALSE(Mesh->SubDsBuilt);
            EXPECT_EQ(Top(), nullptr);
            continue;
        }
        // The levels kept are a finished build: the top one owns the shared
        // arrays, the lower ones show its positions, the bake runs.
        ASSERT_EQ(Mesh->ActualMaxSubDLevel, c.Levels - 1);
        EXPECT_EQ(Mesh->GetCurrentSubDLevel(), c.Levels - 1);
        EXPECT_TRUE(Mesh->SubDsBuilt);
        TKSN_SubDMesh* top = Top();
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->GetPCount(), 4096 << (2 * (c.Levels - 1)));
        EXPECT_NE(top->InterpolatedBase, nullptr);
        for (int level = 0; level + 1 < c.Levels; ++level)
            EXPECT_EQ(Mesh->GetSubD(level)->resolvedVertices, top->resolvedVertices);
        BindDisplacement(200, 0.1f, 0.0f);
        Validate();
        EXPECT_GT(std::fabs(top->resolvedVertices[3 * (top->GetVCount() / 2) + 2]), 0.001f) << "baked";
    }
}

// Once memory is there again, building afresh reaches the level refused before.
TEST_F(SubDMemoryFixture, ARefusedLevelIsBuiltWhenTheMemoryIsThere)
{
    Adopt(SubDTest::MakeFlatGrid(64));
    Mesh->TargetMaxSubDPolygonCount = INT32_MAX;
    SeemingMemory = 16384 * kKSN_SubDLevelBytesPerPolygon;
    CreateSubDsForMesh(Mesh, 2);
    ASSERT_EQ(Levels(), 2);
    Mesh->DestroyAllSubDs();
    Warnings.clear();
    SeemingMemory = 65536 * kKSN_SubDLevelBytesPerPolygon;
    CreateSubDsForMesh(Mesh, 2);
    EXPECT_EQ(Levels(), 3);
    EXPECT_TRUE(Warnings.empty());
}

// The texel-driven subdivision asks for levels until one fails: a level it
// would refuse as over the polygon budget needs no memory for more than that
// budget's polygons, and stops the build without a memory message; with the
// largest budget the memory stops it, with the message.
TEST_F(SubDMemoryFixture, TheTexelDrivenSubdivisionStopsAtTheBudgetOrTheMemory)
{
    struct TCase {
        int32_t Budget;
        uint64_t Available;
        int Levels;
        bool Warned;
    } const cases[] = {
        {16, 16 * kKSN_SubDLevelBytesPerPolygon, 3, false},        // levels of 1, 4 and 16 quads
        {16, 16 * kKSN_SubDLevelBytesPerPolygon - 1, 2, true},
        {10, 10 * kKSN_SubDLevelBytesPerPolygon, 2, false},         // 16 quads are over the budget
        {INT32_MAX, 64 * kKSN_SubDLevelBytesPerPolygon, 4, true},   // 64 quads fit, 256 do not
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Budget);
        SCOPED_TRACE(c.Available);
        Warnings.clear();
        Adopt(SubDTest::MakeQuad());
        Mesh->SubDDynamic = true;
        Mesh->TargetMaxSubDPolygonCount = c.Budget;
        BindDisplacement(127, 0.0f, 0.0f);   // an 8 x 8 map: edges split while they span a texel
        SeemingMemory = c.Available;
        CreateSubDsForMesh(Mesh, Mesh->GetTargetMaxSubDLevel());
        EXPECT_EQ(Levels(), c.Levels);
        EXPECT_EQ(!Warnings.empty(), c.Warned);
    }
}

