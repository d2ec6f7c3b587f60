// Merging objects: who takes part, what the merged mesh holds and how its
// materials are named, the refusals, and one texture skin.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_ObjectMerge.h"
#include "KSN_PolygonLayer.h"
#include "KSN_Project.h"
#include "KSN_SculptLayer.h"
#include "KsnTestSupport.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORMaterial.h"
#include "QORVirtualMemory.h"

namespace fs = std::filesystem;

namespace {

// The messages live in a function-local static because the callback set in SetUp is a lambda
// without captures and cannot reach a fixture member. The list therefore outlives each test, and
// SetUp has to empty it before the exact comparisons in the tests can hold.
std::vector<std::string>& Panel()
{
    static std::vector<std::string> messages;
    return messages;
}

class ProjectMerge : public ::testing::Test {
protected:
    TTestMainFolder Main;
    TBoxRecorder Boxes{TOSBoxAnswer::Yes};

    // The dialog and warning hooks are in place before the project is constructed, so whatever it
    // reports from then on lands in Boxes and Panel. The event queue and virtual memory are also
    // set up first, because the project is built on top of them.
    void SetUp() override
    {
        Main.Open("ksn_merge_");
        OS.SetDialogProvider(&Boxes);
        Panel().clear();
        OS.AssignOnWarningMessage([](char* text) { Panel().push_back(text); });
        QOREvents_Clean();
        QORVirtualMemory_Initialize();
        Project = new TKSN_Project();
    }
    void TearDown() override
    {
        // The project goes first, while the virtual memory, the event queue and both hooks still
        // exist. The rest is undone in the reverse order of SetUp, and the hooks are cleared so
        // that OS keeps no pointer to this fixture's Boxes.
        delete Project;
        Project = nullptr;
        QORVirtualMemory_Cleanup();
        QOREvents_Clean();
        OS.AssignOnWarningMessage(nullptr);
        OS.SetDialogProvider(nullptr);
        Main.Close();
    }

    // A strip of one triangle per material (all UVs across the unit square),
    // placed at x offset, with vertex 0 selected when asked.
    TKSN_Object* AddObject(const char* name, std::vector<const char*> materials, bool selected, float offset = 0)
    {
        auto* object = new TKSN_Object();
        object->SetName("%s", name);
        object->Mesh.reset(new TKSN_Mesh(object));
        TKSN_Mesh* mesh = object->Mesh.get();
        const int n = int(materials.size());
        // Neighbouring triangles of a strip share an edge, so n triangles need n + 2 vertices.
        // With two materials that gives 4 vertices and the triangles 0-1-2 and 1-2-3.
        mesh->Create(n + 2, n + 2, n + 2, n);
        for (int i = 0; i < n + 2; ++i) {
            // The integer division and the remainder make the strip zigzag: vertices 0 to 3 sit at
            // (0,0), (0,1), (1,0) and (1,1), with offset added to x. The offset later tells which
            // object a merged vertex came from.
            const float p[3] = {offset + float(i / 2), float(i % 2), 0.0f};
            std::copy(p, p + 3, mesh->baseVertices + 3 * i);
            // U runs evenly from 0 at the first vertex to 1 at the last, so each object fills the
            // whole unit square and the UVs of different objects overlap before a merge. With n =
            // 3, triangle 0 covers U 0 to 0.5 and triangle 1 covers 0.25 to 0.75.
            mesh->tVertices[2 * i] = float(i) / float(n + 1);
            mesh->tVertices[2 * i + 1] = float(i % 2);
        }
        // Material m, polygon m and layer bit m go together, so a merged polygon can be traced
        // back by any of them. Each corner uses the same index for its vertex and its UV point;
        // corner c of polygon m is m + c.
        for (int m = 0; m < n; ++m) {
            TQORMaterial* material = KSN_NewMaterial(materials[size_t(m)]);
            material->MaterialIndex = m;
            mesh->Materials->AddItem(material);
            TQORPolygon& polygon = mesh->Polygons[m];
            polygon.SetCount(3);
            for (int c = 0; c < 3; ++c) polygon.Points[c] = {m + c, m + c};
            polygon.Material = int16_t(m);
            polygon.Group = 0;
            polygon.LayerFlags = uint32_t(1u << m);
        }
        auto* group = new TQORGroup2();
        group->SetName("%s", "body");
        group->Index = 0;
        mesh->Groups2->AddItem(group);
        mesh->CopyBaseVerticesToResolvedVertices();
        mesh->AfterRawBuild();
        // A weight on a single vertex is enough to make the object count as selected for the
        // merge. The flag below is cleared after the weight is written, so that lists of the
        // selection built earlier are not relied on.
        if (selected) mesh->SetVSelect(0, 1.0f);
        mesh->SelectedListsValid = false;
        Project->Objects->AddItem(object);
        return object;
    }
    std::vector<std::string> ObjectNames()
    {
        std::vector<std::string> names;
        // The caller owns the list that GetObjectList returns, hence the unique_ptr. The names are
        // copied into strings, so the result stays usable after a merge has taken objects out of
        // the project.
        std::unique_ptr<TQORNewStaticList<TKSN_Object*>> list(Project->GetObjectList());
        for (TKSN_Object* object : *list) names.push_back(object->GetName());
        return names;
    }
    static std::vector<std::string> MaterialNames(TKSN_Mesh* mesh)
    {
        // The names come in list order, so a position in the result is the index that the
        // polygons' Material field refers to.
        std::vector<std::string> names;
        for (int i = 0; i < mesh->Materials->GetItemCount(); ++i) names.push_back(mesh->Materials->GetItem(i)->GetName());
        return names;
    }
};

TEST_F(ProjectMerge, SelectedObjectsBecomeOne)
{
    // Five objects cover who takes part. Head and Body have a selection and merge; Loose has none,
    // Locked has one but is completely locked, and the camera is no mesh object, so these three
    // stay in their old order and the merged object follows them.
    TKSN_Object* head = AddObject("Head", {"Skin", "Eyes"}, true);
    AddObject("Loose", {"Skin"}, false, 5);
    TKSN_Object* body = AddObject("Body", {"Skin"}, true, 10);
    TKSN_Object* locked = AddObject("Locked", {"Skin"}, true, 20);
    locked->SetCustomBooleanProperty("COMPLETELY_LOCKED", true);
    auto* camera = new TKSN_Camera();
    camera->SetName("%s", "Camera");
    Project->Objects->AddItem(camera);
    // The counts are read before the merge because Head and Body leave the project during it. Head
    // brings 4 vertices and Body 3, so 7 are expected.
    const int vertices = head->Mesh->vertexCount + body->Mesh->vertexCount;
    // The set-up after the merge keeps only the bits of layers in use (bit 2 is layer 2).
    Project->PolygonLayers[2]->Enable();

    Project->MergeAllObjects(true, true, false, false, false);

    EXPECT_EQ(ObjectNames(), (std::vector<std::string>{"Loose", "Locked", "Camera", "Merged Object"}));
    TKSN_Object* merged = Project->GetCurrentObject();
    ASSERT_NE(merged, nullptr);
    EXPECT_STREQ(merged->GetName(), "Merged Object");
    TKSN_Mesh* mesh = merged->Mesh.get();
    EXPECT_EQ(mesh->vertexCount, vertices);
    EXPECT_EQ(mesh->polygonCount, 3);
    // Head has two materials, so each name gets the object's name in front, while Body's single
    // material simply takes the name of its object. Head comes first because it stands first in
    // the object list.
    EXPECT_EQ(MaterialNames(mesh), (std::vector<std::string>{"Head-Skin", "Head-Eyes", "Body"}));
    EXPECT_EQ(mesh->Polygons[2].Material, 2);        // Body's material 0 after Head's two
    EXPECT_EQ(mesh->Polygons[2].Points[0].V, 4);     // shifted by Head's four vertices
    EXPECT_EQ(mesh->Polygons[2].Points[0].VT, 4);
    EXPECT_EQ(mesh->Polygons[1].LayerFlags, 2u);     // the layer bits come along
    // Body's vertex 0 lands at index 4, behind Head's four, and its x is still the offset of 10
    // that AddObject gave it. Positions are carried over unchanged.
    EXPECT_FLOAT_EQ(mesh->baseVertices[3 * 4], 10.0f);
    ASSERT_EQ(mesh->Groups2->GetItemCount(), 2);
    EXPECT_STREQ(mesh->Groups2->GetItem(0)->GetName(), "Head");   // one group each: renamed after the object
    // Both histories are gone after the merge, so there is no step that could bring the separate
    // objects back.
    EXPECT_EQ(Project->UndoList, nullptr);
    EXPECT_EQ(Project->RedoList, nullptr);
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].find("All maps"), std::string::npos);
    EXPECT_NE(std::find(Panel().begin(), Panel().end(), "A new object named \"Merged Object\" has been created."),
              Panel().end());
}

TEST_F(ProjectMerge, KeptNamesAndOnePerObject)
{
    AddObject("Head", {"Skin", "Eyes"}, true);
    AddObject("Body", {"Skin"}, true, 10);
    // With these flags each object is reduced to one material named after it. Head's polygons 0
    // and 1 both end up on material 0, while polygon 2, from Body, uses material 1 and group 1.
    // The question must also announce that the maps are lost.
    Project->MergeAllObjects(false, false, true, true, false);
    TKSN_Mesh* mesh = Project->GetPolyMesh();
    EXPECT_EQ(MaterialNames(mesh), (std::vector<std::string>{"Head", "Body"}));
    EXPECT_EQ(mesh->Polygons[1].Material, 0);
    EXPECT_EQ(mesh->Polygons[2].Group, 1);
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_NE(Boxes.Boxes[0].find("- All maps will be discarded."), std::string::npos);

    AddObject("Arm", {"Skin"}, true, 20);
    // A second merge again needs two objects with a selection. The result of the first one gets
    // its weight set here explicitly, so the test does not depend on whether a selection survives
    // merging.
    Project->GetPolyMesh()->SetVSelect(0, 1.0f);
    Project->GetPolyMesh()->SelectedListsValid = false;
    Project->MergeAllObjects(false, false, false, false, false);
    // Kept names repeat; the merged list makes them unique.
    EXPECT_EQ(MaterialNames(Project->GetPolyMesh()), (std::vector<std::string>{"Head", "Body", "Skin"}));
}

// The merged mesh has vertices and levels of its own, so the objects'
// sculpt-layer data cannot follow: the question says so when an object
// taking part holds a sculpt, and only then (a layer whose strokes were all
// taken back holds zeros). The merge used to drop it without a word.
TEST_F(ProjectMerge, TheQuestionSaysASculptOfAnObjectTakingPartIsDiscarded)
{
    // Each row varies one condition: whether data exists, whether it differs from zero, and
    // whether its object takes part. NaN can stand for missing data because zero is a case of its
    // own.
    const struct {
        const char* Name;
        bool Selected;      // the sculpted object takes part
        float Displacement;  // of its vertex 1; NaN for no data at all
        bool Said;
    } cases[] = {{"no sculpt data", true, std::nanf(""), false},
                 {"data of zeros", true, 0.0f, false},
                 {"a sculpt", true, 0.25f, true},
                 {"a sculpt of an object left out", false, 0.25f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from a new project, since the merge has replaced the objects of the
        // previous one. The recorded boxes are emptied too, because exactly one question is
        // expected per case.
        delete Project;
        Project = new TKSN_Project();
        Boxes.Boxes.clear();
        TKSN_Object* head = AddObject("Head", {"Skin"}, true);
        AddObject("Body", {"Skin"}, true, 10);
        TKSN_Object* arm = AddObject("Arm", {"Skin"}, c.Selected, 20);
        // Head and Body are selected in every case, so the merge goes ahead even when Arm is left
        // out. In the last row the sculpt sits on that unselected Arm and must not be mentioned.
        TKSN_Object* sculpted = c.Selected ? head : arm;
        if (!std::isnan(c.Displacement)) {
            auto* layer = dynamic_cast<TKSN_SculptLayer*>(Project->SculptLayers->CreateNewLayer());
            ASSERT_TRUE(layer);
            auto* map = new TKSN_VertexMap;
            map->SetCount(sculpted->Mesh->GetVCount(), 3);
            // The map holds three floats per vertex, so index 4 is 1 * 3 + 1, the second component
            // of vertex 1. One such value has to be enough for the data to count as a sculpt.
            map->Data[4] = c.Displacement;
            TKSN_LayerDataSet* set = sculpted->Mesh->LayerDataSet;
            map->SetOwner(set);
            layer->AddLayerDataSet(set->GetID());
            layer->AddLayerDataForSet(set, map);
        }
        Project->MergeAllObjects(false, false, false, false, false);
        ASSERT_EQ(Boxes.Boxes.size(), 1u);
        EXPECT_EQ(Boxes.Boxes[0].find("- The objects' sculpt on the sculpt layers will be discarded.") !=
                      std::string::npos,
                  c.Said)
            << Boxes.Boxes[0];
    }
}

TEST_F(ProjectMerge, RefusalsChangeNothing)
{
    AddObject("Head", {"Skin"}, true);
    AddObject("Body", {"Skin"}, false);
    // Head alone has a selection, so the merge stops with a warning before it asks anything, which
    // is why no box is recorded. Once Arm makes it two, the question does come, and answering No
    // must leave all three objects in place.
    Project->MergeAllObjects(true, true, false, false, false);
    EXPECT_EQ(Panel(), (std::vector<std::string>{"Please select at least two objects before merging."}));
    EXPECT_TRUE(Boxes.Boxes.empty());

    AddObject("Arm", {"Skin"}, true);
    Boxes.Answer = TOSBoxAnswer::No;
    Project->MergeAllObjects(true, true, false, false, false);
    EXPECT_EQ(ObjectNames(), (std::vector<std::string>{"Head", "Body", "Arm"}));
}

TEST_F(ProjectMerge, SingleSkinRegionsNeverOverlap)
{
    AddObject("Head", {"Skin", "Eyes", "Teeth"}, true);
    AddObject("Body", {"Skin", "Nails"}, true, 10);
    Project->MergeAllObjects(true, true, false, false, true);
    TKSN_Mesh* mesh = Project->GetPolyMesh();
    const int materials = mesh->Materials->GetItemCount();
    ASSERT_EQ(materials, 5);
    // The boxes start inverted, so the first UV of a material replaces all four bounds. A material
    // without polygons would keep its inverted box and pass as apart from the others; here each of
    // the five materials has one polygon.
    std::vector<std::array<float, 4>> boxes(size_t(materials), {1e9f, 1e9f, -1e9f, -1e9f});
    for (int p = 0; p < mesh->polygonCount; ++p) {
        const TQORPolygon& polygon = mesh->Polygons[p];
        auto& box = boxes[size_t(polygon.Material)];
        for (int c = 0; c < polygon.Count; ++c) {
            const float* uv = mesh->tVertices + 2 * polygon.Points[c].VT;
            box = {std::min(box[0], uv[0]), std::min(box[1], uv[1]), std::max(box[2], uv[0]), std::max(box[3], uv[1])};
            EXPECT_GE(uv[0], 0.0f);
            EXPECT_LE(uv[0], 1.0f);
            EXPECT_GE(uv[1], 0.0f);
            EXPECT_LE(uv[1], 1.0f);
        }
    }
    for (int a = 0; a < materials; ++a)
        for (int b = a + 1; b < materials; ++b) {
            const auto& A = boxes[size_t(a)];
            const auto& B = boxes[size_t(b)];
            // Two boxes are apart as soon as one ends before the other begins on either axis. The
            // tolerance of 1e-5 lets neighbours share an edge despite rounding. Starting b at a +
            // 1 tests each pair once, 10 pairs for 5 materials.
            const bool apart = A[2] <= B[0] + 1e-5f || B[2] <= A[0] + 1e-5f || A[3] <= B[1] + 1e-5f ||
                               B[3] <= A[1] + 1e-5f;
            EXPECT_TRUE(apart) << a << " and " << b;
        }
}

} // namespace
