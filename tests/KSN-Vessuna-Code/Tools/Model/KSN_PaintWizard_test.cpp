// The Paint Setup Wizard on real projects: its Execute command over every
// object, the maps it creates in the project's map tree (pixels read back),
// the bindings of the materials' channels, the texts it shows, the commands it
// queues, and one Undo through the real undo list; and the texture-vertex
// smoothing step.
#include "KSN_AutoUVTestSupport.h"
#include "KSN_ModelTestSupport.h"
#include "KSN_StrokeTestSupport.h"

#include "KSN_AutoUV.h"
#include "KSN_PaintWizard.h"
#include "KSN_Parameter.h"
#include "KSN_SubDMesh.h"
#include "KSN_Undo.h"
#include "QORMaterialMapSource.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ksn_stroke_test;
using namespace ksn_autouv_test;
using ksn_model_test::MeshFingerprint;
using ksn_model_test::MeshProblems;

class PaintWizard : public StrokeFixture {
protected:
    TKSN_PaintWizard* Tool = nullptr;

    void SetUp() override
    {
        StrokeFixture::SetUp();
        Tool = new TKSN_PaintWizard;
        App->AddToolToList(Tool, App->paintTools);
        App->currentTool = Tool;
        App->selectionType = eSelectionType_Vertex;
        Tool->UpdateParameters();
        // Small maps keep the tests quick; the defaults have a test of their own.
        Tool->Width = Tool->Height = 256;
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
    // The Execute button, as the panel raises it.
    bool Execute()
    {
        ++App->frameCounter;   // a step of its own
        TKSN_Parameter* button = nullptr;
        for (TKSN_Parameter* parameter : *Tool->Parameters)
            if (parameter && parameter->GetType() == 5) button = parameter;
        EXPECT_NE(button, nullptr);
        TQOREvent event(TKSN_PaintWizard::CommandCB, button ? button->GetID() : 0, KSN_MODEL_COMMAND_RUN);
        return TKSN_PaintWizard::CommandCB(&event);
    }
    static std::vector<std::string> MapNames()
    {
        std::unique_ptr<TQORNewStaticList<TQORMaterialMapSource*>> maps(Project->GetMapList());
        std::vector<std::string> names;
        for (TQORMaterialMapSource* map : *maps) names.push_back(map->GetName());
        return names;
    }
    // The map source a channel of the material shows, or null.
    static TQORMaterialMapSource* Bound(TKSN_Mesh* mesh, int material, const char* channel)
    {
        TQORMaterialChannel* c = mesh->GetMaterial(material)->GetChannelFromName(channel);
        auto* binding = c ? dynamic_cast<TQORMaterialMap*>(__GetThingyFromID(c->GetMapID())) : nullptr;
        return binding ? binding->GetMapSource() : nullptr;
    }
    static std::vector<int> Queued()
    {
        std::vector<int> commands;
        for (int i = 0; i < QOREvents_GetEventCount(); ++i) commands.push_back(QOREvents_PeekEvent(i)->GetCommand());
        return commands;
    }
    static bool Has(const std::vector<int>& list, int value)
    {
        return std::find(list.begin(), list.end(), value) != list.end();
    }
};

TEST_F(PaintWizard, DefaultsAndParameterDescription)
{
    TKSN_PaintWizard fresh;
    EXPECT_TRUE(fresh.AutoUV);
    EXPECT_TRUE(fresh.ColorMap);
    EXPECT_TRUE(fresh.Grid);
    EXPECT_FALSE(fresh.ClearExisting || fresh.BumpMap || fresh.TransparencyMap || fresh.DisplacementMap ||
                 fresh.SpecularMap || fresh.AmbientMap || fresh.DisplayUV);
    EXPECT_EQ(fresh.Width, 2048);
    EXPECT_EQ(fresh.Height, 2048);
    EXPECT_STREQ(fresh.GetName(), "Paint Setup Wizard");
    EXPECT_NE(dynamic_cast<TKSN_Modeler*>(&fresh), nullptr);
}

// Everything selected: one run maps the cube, makes "Color.PNG" with the grid
// and binds it to the Color channel of every material; the next run makes
// "Color (1).PNG". One Undo restores UVs and bindings and removes the map.
TEST_F(PaintWizard, OneRunMapsBindsAndUndoes)
{
    TKSN_Object* object = Make("Cube", Cube());
    TKSN_Mesh* mesh = object->Mesh.get();
    mesh->Materials->AddItem(KSN_NewMaterial("Eyes"));
    for (int p = 3; p < 6; ++p) mesh->Polygons[p].Material = 1;
    Tool->Width = Tool->Height = 2048;
    const std::string before = MeshFingerprint(mesh);
    const std::vector<std::string> mapsBefore = MapNames();
    Messages.clear();
    QOREvents_Clean();

    ASSERT_TRUE(Execute());
    EXPECT_EQ(CountMessages("print \"Paint Setup Wizard\" complete"), 1);
    EXPECT_TRUE(Has(Queued(), 299));
    EXPECT_TRUE(Has(Queued(), 434));
    EXPECT_EQ(MeshProblems(mesh), "");
    EXPECT_TRUE(UVsInUnitSquare(mesh));
    EXPECT_EQ(OverlappingPixels(mesh, 2048), 0);
    EXPECT_EQ(KSN_GetAutoUVTimes().Charts, 6);
    EXPECT_EQ(MinimumWidthForAutoUVMap, 1024) << "the minimum map size is restored";

    TQORMaterialMapSource* colour = Bound(mesh, 0, "Color");
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(Bound(mesh, 1, "Color"), colour);
    EXPECT_STREQ(colour->GetName(), "Color.PNG");
    EXPECT_EQ(Bound(mesh, 0, "Bump"), nullptr);
    ASSERT_EQ(colour->GetWidth(), 2048);
    ASSERT_EQ(colour->GetHeight(), 2048);
    const unsigned char* pixels = colour->GetPixels();
    EXPECT_EQ((std::array<int, 3>{pixels[0], pixels[1], pixels[2]}), (std::array<int, 3>{101, 0, 0}));
    const unsigned char* p11 = pixels + 3 * (2048 + 1);
    EXPECT_EQ((std::array<int, 3>{p11[0], p11[1], p11[2]}), (std::array<int, 3>{203, 0, 0}));

    ++App->frameCounter;
    ASSERT_TRUE(Execute());
    EXPECT_STREQ(Bound(mesh, 0, "Color")->GetName(), "Color (1).PNG");

    Project->Undo();
    EXPECT_STREQ(Bound(mesh, 0, "Color")->GetName(), "Color.PNG");
    Project->Undo();
    EXPECT_EQ(Bound(mesh, 0, "Color"), nullptr);
    EXPECT_EQ(Bound(mesh, 1, "Color"), nullptr);
    EXPECT_EQ(MapNames(), mapsBefore);
    EXPECT_EQ(MeshFingerprint(mesh), before);
}

// Every map kind: its name, channel and fill; transparency sets strength 1.
TEST_F(PaintWizard, EveryMapKindWithItsChannelAndFill)
{
    TKSN_Object* object = MakeGrid("Plane", 2, 0, 0, 1, 0);
    for (int v = 0; v < object->Mesh->GetVCount(); ++v) object->Mesh->VertexInfo[v].Select = 1.0f;
    object->Mesh->AfterFullSelection();
    Tool->ColorMap = Tool->BumpMap = Tool->TransparencyMap = Tool->DisplacementMap = Tool->SpecularMap =
        Tool->AmbientMap = true;
    Tool->Grid = false;
    Tool->AutoUV = false;
    TQORMaterialChannel* transparency = object->Mesh->GetMaterial(0)->GetChannelFromName("Transparency");
    ASSERT_NE(transparency, nullptr);
    transparency->Strength = 0.3f;
    ASSERT_TRUE(Execute());
    struct TCase {
        const char* Channel;
        const char* Name;
        int Fill;
    } cases[] = {{"Color", "Color.PNG", 255},          {"Bump", "Bump.PNG", 127},
                 {"Transparency", "Transparency.PNG", 255}, {"Displacement", "Displacement.PNG", 127},
                 {"Specular", "Specular.PNG", 0},         {"Ambient", "Ambient.PNG", 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Channel);
        TQORMaterialMapSource* map = Bound(object->Mesh.get(), 0, c.Channel);
        ASSERT_NE(map, nullptr);
        EXPECT_STREQ(map->GetName(), c.Name);
        EXPECT_EQ(map->GetWidth(), 256);
        EXPECT_NEAR(map->GetPixels()[3 * 300], c.Fill, 1);
    }
    EXPECT_EQ(transparency->Strength, 1.0f);

    // One Undo gives the strength back and unbinds every new map.
    Project->Undo();
    transparency = object->Mesh->GetMaterial(0)->GetChannelFromName("Transparency");
    EXPECT_EQ(transparency->Strength, 0.3f);
    for (const TCase& c : cases) EXPECT_EQ(Bound(object->Mesh.get(), 0, c.Channel), nullptr) << c.Channel;
    EXPECT_TRUE(MapNames().empty());
}

// Without auto-UV a material counts when its polygons, in index order, are
// unselected and then selected, not the other way round; a hidden or locked
// polygon disqualifies it; a polygon without a valid material decides nothing.
TEST_F(PaintWizard, MaterialRuleWithoutAutoUV)
{
    TKSN_Object* object = MakeGrid("Plane", 2, 0, 0, 1, 0);
    TKSN_Mesh* mesh = object->Mesh.get();
    for (const char* name : {"Later", "First", "Hidden"}) mesh->Materials->AddItem(KSN_NewMaterial(name));
    // Polygons: 0 unselected "Later", 1 selected "Later", 2 selected "First",
    // 3 unselected "First"; then polygon 3 hidden in a second round.
    mesh->Polygons[0].Material = mesh->Polygons[1].Material = 1;
    mesh->Polygons[2].Material = mesh->Polygons[3].Material = 2;
    const float weights[4] = {0.299f, 1.0f, 1.0f, 0.0f};
    for (int p = 0; p < 4; ++p) mesh->Polygons[p].Select = weights[p];
    Tool->AutoUV = false;
    ASSERT_TRUE(Execute());
    EXPECT_NE(Bound(mesh, 1, "Color"), nullptr);
    EXPECT_EQ(Bound(mesh, 2, "Color"), nullptr);
    EXPECT_FALSE(mesh->GetMaterial(0)->MappingMark);

    for (int bad : {-1, 9}) {
        mesh->Polygons[3].Material = int16_t(bad);
        ASSERT_TRUE(Execute());
        EXPECT_TRUE(mesh->GetMaterial(2)->MappingMark) << bad;
    }
    mesh->Polygons[3].Material = 3;
    mesh->Polygons[3].LayerFlags |= 1u << 29;   // "Hidden Layer"
    Project->UpdateVisibleLayers();
    mesh->Polygons[2].Material = 3;
    mesh->Polygons[2].Select = 1.0f;
    ASSERT_TRUE(Execute());
    EXPECT_FALSE(mesh->GetMaterial(3)->MappingMark);
}

// The three outcomes' texts, and the objects the run leaves alone: those the
// project refuses and those "COMPLETELY_LOCKED".
TEST_F(PaintWizard, TextsAndScope)
{
    // No object at all: text 1260.
    Messages.clear();
    ASSERT_TRUE(Execute());
    EXPECT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].rfind("warning Cannot setup any of the objects.", 0), 0u) << Messages[0];

    // Processed, but the one material is mixed: text 1261, no map.
    TKSN_Object* object = Make("Cube", Cube());
    TKSN_Mesh* mesh = object->Mesh.get();
    mesh->Polygons[0].LayerFlags |= 1u << 30;   // "Locked Layer"
    Project->UpdateLockedLayers();
    const std::vector<std::string> maps = MapNames();
    Messages.clear();
    ASSERT_TRUE(Execute());
    EXPECT_EQ(Messages.back().rfind("warning No objects were successfully setup by the \"Paint Setup Wizard\".", 0), 0u)
        << Messages.back();
    EXPECT_EQ(MapNames(), maps);

    // A locked and a refused object are not touched: text 1260 again.
    mesh->Polygons[0].LayerFlags = 0;
    Project->UpdateLockedLayers();
    object->SetCustomBooleanProperty("COMPLETELY_LOCKED", true);
    const std::string before = MeshFingerprint(mesh);
    TKSN_Object* other = Make("Other", Cube());
    Project->AffectMode = 1;
    Project->CurrentObjectID = object->GetID();   // the locked one is current: "Other" is refused
    Messages.clear();
    ASSERT_TRUE(Execute());
    EXPECT_EQ(Messages.back().rfind("warning Cannot setup any of the objects.", 0), 0u) << Messages.back();
    EXPECT_EQ(MeshFingerprint(mesh), before);
    EXPECT_EQ(Bound(other->Mesh.get(), 0, "Color"), nullptr);

    // An event whose owner is no wizard's parameter does nothing.
    TQOREvent stray(TKSN_PaintWizard::CommandCB, 0, KSN_MODEL_COMMAND_RUN);
    EXPECT_FALSE(TKSN_PaintWizard::CommandCB(&stray));
}

// Subdivision levels go with an auto-UV run, with text 1656.
TEST_F(PaintWizard, AutoUVDropsSubdivisionLevels)
{
    TKSN_Object* object = Make("Cube", Cube());
    TKSN_Mesh* mesh = object->Mesh.get();
    mesh->ActualMaxSubDLevel = 1;
    mesh->SetCustomPointerProperty("SUBD_LEVEL_1", new TKSN_SubDMesh());
    ASSERT_NE(mesh->GetSubD_MaxLevel(), nullptr);
    Messages.clear();
    ASSERT_TRUE(Execute());
    EXPECT_EQ(mesh->GetSubD_MaxLevel(), nullptr);
    EXPECT_EQ(CountMessages("print Please reinitialize the [b]Quick Renderer[/b] (in the Manager) for this object "
                            "before using Quick Render, since it is no longer valid after auto-UV mapping."),
              1);
}

// An object the run leaves alone (its one material is partly locked) keeps
// no node in the step, with and without the mapping: a run that sets up
// nothing records nothing and keeps what could be redone, and beside a set-up
// object the step holds only that object's nodes.
TEST_F(PaintWizard, AnObjectLeftAloneRecordsNothing)
{
    TKSN_Object* cube = Make("Cube", Cube());
    TKSN_Object* other = Make("Other", Cube());
    TKSN_Mesh* mesh = other->Mesh.get();
    mesh->Polygons[0].LayerFlags |= 1u << 30;   // "Locked Layer"
    Project->UpdateLockedLayers();
    auto nodesOf = [](TKSN_Object* object) {
        int count = 0;
        for (TKSN_Undo_Node* node = Project->UndoList; node; node = node->Next) count += node->ObjectID == object->GetID();
        return count;
    };
    for (const bool autoUV : {true, false}) {
        SCOPED_TRACE(autoUV ? "auto-UV" : "no mapping");
        Tool->AutoUV = autoUV;
        Project->EmptyUndoStack();
        Project->EmptyRedoStack();
        // A selection step undone: something to redo.
        ++App->frameCounter;
        Project->BeforeSelect("Select");
        mesh->ClearSelection();
        Project->Undo();
        ASSERT_NE(Project->RedoList, nullptr);
        TKSN_Undo_Node* redo = Project->RedoList;

        cube->SetCustomBooleanProperty("COMPLETELY_LOCKED", true);
        const std::string before = MeshFingerprint(mesh);
        Messages.clear();
        ASSERT_TRUE(Execute());
        EXPECT_EQ(Messages.back().rfind("warning No objects were successfully setup", 0), 0u) << Messages.back();
        EXPECT_EQ(Project->UndoList, nullptr) << "no step";
        EXPECT_EQ(Project->RedoList, redo) << "the redo list stays";
        EXPECT_EQ(MeshFingerprint(mesh), before);

        cube->SetCustomBooleanProperty("COMPLETELY_LOCKED", false);
        const std::string cubeBefore = MeshFingerprint(cube->Mesh.get());
        ASSERT_TRUE(Execute());
        EXPECT_NE(Bound(cube->Mesh.get(), 0, "Color"), nullptr);
        EXPECT_GT(nodesOf(cube), 0);
        EXPECT_EQ(nodesOf(other), 0);
        EXPECT_EQ(Project->RedoList, nullptr) << "a set-up object ends what could be redone";
        Project->Undo();
        EXPECT_EQ(Bound(cube->Mesh.get(), 0, "Color"), nullptr);
        EXPECT_EQ(MeshFingerprint(cube->Mesh.get()), cubeBefore);
        EXPECT_EQ(MeshFingerprint(mesh), before);
        EXPECT_EQ(Project->UndoList, nullptr);
    }
}

// Without "Auto-UV map" an object without texture vertices gets no maps: the
// run says why and how to give it a mapping, does not say it is complete,
// and records nothing. Beside a mapped object only that one is set up; with
// "Auto-UV map" on the bare object is mapped and set up as well.
TEST_F(PaintWizard, WithoutAutoUVAnObjectWithoutAMappingIsNotSetUp)
{
    const std::string bareWarning = "warning The object \"Bare\" does not have a UV mapping, so no maps were assigned "
                                    "to it. Turn on \"Auto-UV map\" to give it one.";
    const std::string complete = "print \"Paint Setup Wizard\" complete";
    Tool->AutoUV = false;
    TKSN_Object* bare = Make("Bare", Cube());
    TKSN_Mesh* mesh = bare->Mesh.get();
    for (int p = 0; p < mesh->GetPCount(); ++p)
        for (int c = 0; c < mesh->Polygons[p].Count; ++c) mesh->Polygons[p].Points[c].VT = -1;
    mesh->SetTVertexCount(0);
    Finish(bare);
    const std::string before = MeshFingerprint(mesh);
    Messages.clear();
    QOREvents_Clean();

    ASSERT_TRUE(Execute());
    EXPECT_EQ(Messages, std::vector<std::string>{bareWarning});
    EXPECT_EQ(Bound(mesh, 0, "Color"), nullptr);
    EXPECT_TRUE(MapNames().empty());
    EXPECT_EQ(Project->UndoList, nullptr) << "nothing to undo";
    EXPECT_EQ(MeshFingerprint(mesh), before);
    EXPECT_FALSE(Has(Queued(), 434));

    TKSN_Object* cube = Make("Cube", Cube());
    Messages.clear();
    ASSERT_TRUE(Execute());
    EXPECT_EQ(CountMessages(bareWarning), 1);
    EXPECT_EQ(CountMessages(complete), 1);
    EXPECT_NE(Bound(cube->Mesh.get(), 0, "Color"), nullptr);
    EXPECT_EQ(Bound(mesh, 0, "Color"), nullptr);

    Tool->AutoUV = true;
    cube->SetCustomBooleanProperty("COMPLETELY_LOCKED", true);
    Messages.clear();
    ASSERT_TRUE(Execute());
    EXPECT_EQ(CountMessages(bareWarning), 0);
    EXPECT_EQ(CountMessages(complete), 1);
    EXPECT_NE(Bound(mesh, 0, "Color"), nullptr);
    EXPECT_TRUE(UVsInUnitSquare(bare->Mesh.get()));
}

// Command 2 runs the mesh again from the description the undo node owns.
TEST_F(PaintWizard, RunAgainFromTheDescription)
{
    TKSN_Object* object = Make("Cube", Cube());
    Tool->BumpMap = true;
    ASSERT_TRUE(Execute());
    TKSN_PaintWizardParameterDescription* description = nullptr;
    for (TKSN_Undo_Node* node = Project->UndoList; node; node = node->Next)
        if (auto* model = dynamic_cast<TKSN_Undo_Node_Model*>(node->Payload))
            description = dynamic_cast<TKSN_PaintWizardParameterDescription*>(model->ParameterDescription);
    ASSERT_NE(description, nullptr);
    EXPECT_TRUE(description->BumpMap);
    EXPECT_EQ(description->Width, 256);
    Tool->BumpMap = false;
    Tool->Width = 64;
    TQOREvent again(TKSN_PaintWizard::CommandCB, description->GetID(), KSN_MODEL_COMMAND_RERUN);
    EXPECT_TRUE(TKSN_PaintWizard::CommandCB(&again));
    EXPECT_TRUE(Tool->BumpMap);
    EXPECT_EQ(Tool->Width, 256);
    EXPECT_STREQ(Bound(object->Mesh.get(), 0, "Bump")->GetName(), "Bump (1).PNG");
}

// The colour grid at its edges: lines, the 8 x 8 checker and the pixel checker.
TEST(PaintWizardGrid, PixelsOfTheColourGrid)
{
    constexpr int W = 2048, H = 2048;
    std::vector<unsigned char> pixels(size_t(W) * H * 3);
    KSN_FillColorGrid(pixels.data(), W, H);
    struct TCase {
        int X, Y;
        std::array<int, 3> Rgb;
    } cases[] = {
        {0, 0, {101, 0, 0}},     // line (x 0.5), even cell and pixel (x 0.8): 2047/2048 x 0.4 x 255
        {1, 1, {203, 0, 0}},     // even cell and pixel: 2046/2048 x 0.8 x 255
        {1, 0, {127, 0, 0}},     // line, even cell, odd pixel: 2046/2048 x 0.5 x 255
        {2, 1, {254, 0, 0}},     // even cell, odd pixel: no factor
        {8, 0, {101, 0, 0}},     // line, odd cell, even pixel: 2039/2048 x 0.4 x 255
        {9, 1, {203, 0, 0}},     // odd cell, even pixel: 2038/2048 x 0.8 x 255
        {10, 1, {162, 0, 0}},    // odd cell, odd pixel: 2037/2048 x 0.64 x 255
        {64, 64, {98, 3, 3}},    // lines both ways halve once: 1983/2048 x 0.4 x 255, 64/2048 x 0.4 x 255
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.X) + "," + std::to_string(c.Y));
        const unsigned char* p = pixels.data() + 3 * (size_t(c.Y) * W + c.X);
        EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), c.Rgb);
    }
}

// Smooth_TVertex on a 2 x 2 grid of quads: the middle texture vertex.
TEST_F(PaintWizard, SmoothTextureVertex)
{
    TKSN_Object* object = MakeGrid("Plane", 2, 0, 0, 1, 0);
    TKSN_Mesh* mesh = object->Mesh.get();
    const int middle = 4;
    // Move the middle off the average so the step shows.
    mesh->tVertices[2 * middle] = 0.8f;
    mesh->tVertices[2 * middle + 1] = 0.9f;
    mesh->BuildTVertexPolygons();
    std::vector<float> snapshot(mesh->tVertices, mesh->tVertices + 2 * mesh->GetTVCount());
    std::unique_ptr<bool[]> seam(new bool[9]());

    EXPECT_TRUE(Smooth_TVertex(mesh, middle, 0.0f, snapshot.data(), seam.get()));
    EXPECT_EQ(mesh->tVertices[2 * middle], 0.8f);

    // Strength 1: the plain average of the 16 corners of its four quads (its
    // own four included): 4 x own + 2 x each edge neighbour + each corner.
    double su = 0, sv = 0;
    for (int t = 0; t < 9; ++t) {
        const int times = t == middle ? 4 : (t % 2 == 1 ? 2 : 1);
        su += times * snapshot[size_t(2 * t)];
        sv += times * snapshot[size_t(2 * t + 1)];
    }
    EXPECT_TRUE(Smooth_TVertex(mesh, middle, 1.0f, snapshot.data(), seam.get()));
    EXPECT_NEAR(mesh->tVertices[2 * middle], su / 16, 1e-6);
    EXPECT_NEAR(mesh->tVertices[2 * middle + 1], sv / 16, 1e-6);

    // Half strength blends with the live value, not the snapshot's.
    mesh->tVertices[2 * middle] = 0.0f;
    Smooth_TVertex(mesh, middle, 0.5f, snapshot.data(), seam.get());
    EXPECT_NEAR(mesh->tVertices[2 * middle], 0.5 * su / 16, 1e-6);

    // Marked: only the marked corners count (the middle and vertex 1).
    seam[middle] = seam[1] = true;
    Smooth_TVertex(mesh, middle, 1.0f, snapshot.data(), seam.get());
    const double expected = (4 * snapshot[2 * middle] + 2 * snapshot[2]) / 6;
    EXPECT_NEAR(mesh->tVertices[2 * middle], expected, 1e-6);
}

} // namespace
