// The picker on a real project: object picks with Shift and Alt, material
// picks with X mirroring in one undo step, map picks across objects, group
// picks with their mirror partners in both selection modes and Alt's
// threshold, element floods over separate shells, locked and read-only
// objects, objects outside the target scope, and the type list.
#include "KSN_SelectToolsTestSupport.h"

#include "KSN_Parameter.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"

namespace {

using namespace ksn_select_test;

class ReadOnlyObject : public TKSN_Object {
public:
    bool IsReadOnly() const override { return true; }
};

class PickerTest : public SelectToolsFixture {
protected:
    void SetUp() override
    {
        SelectToolsFixture::SetUp();
        Picker = Own(std::make_unique<TKSN_Picker>());
        App->selectionType = eSelectionType_Vertex;
        SelectionBrushStrength = 0.8f;
        Project->EmptyUndoStack();
        // What start-up registers: meshes follow the application's selection type.
        TKSN_MeshApplicationHooks hooks;
        hooks.GetSelectionType = []() -> int32_t { return App ? int32_t(App->selectionType) : 0; };
        KSN_SetMeshApplicationHooks(hooks);
    }
    void TearDown() override
    {
        KSN_SetMeshApplicationHooks(TKSN_MeshApplicationHooks{});
        // The partner maps are the test's arrays, not the mesh's.
        if (Grouped) Grouped->activeVertexPartnerB = Grouped->activePolygonPartnerB = nullptr;
        SelectionBrushStrength = 1.0f;
        Project->MirrorX = false;
        App->selectionType = eSelectionType_Vertex;
        SelectToolsFixture::TearDown();
    }
    void Click(TKSN_Object* o)
    {
        float c[3] = {0, 0, 0};
        for (int v = 0; v < 4; ++v)
            for (int k = 0; k < 3; ++k) c[k] += o->Mesh->resolvedVertices[3 * v + k] / 4.0f;
        const std::array<float, 3> s = ToScreen(View(), c);
        ClickAt(s[0], s[1]);
    }
    void ClickAt(float x, float y) { Drag(Picker, View(), x, y, x, y, 0); }
    // A click on the world point (x, y, 0).
    void ClickWorld(float x, float y)
    {
        const float p[3] = {x, y, 0.0f};
        const std::array<float, 3> s = ToScreen(View(), p);
        ClickAt(s[0], s[1]);
    }
    static float Weight(TKSN_Object* o, int v = 0) { return o->Mesh->VertexInfo[v].Select; }

    // Two shells in one mesh "Shells": quads 0 and 1 share an edge (vertices
    // 0 .. 5, centred at x = -0.45 and -0.15), quad 2 (vertices 6 .. 9,
    // centred at x = 0.45) stands apart.
    TKSN_Mesh* AddShells()
    {
        std::vector<std::array<float, 3>> p = {{-0.6f, -0.2f, 0}, {-0.3f, -0.2f, 0}, {-0.3f, 0.2f, 0},
                                               {-0.6f, 0.2f, 0},  {0.0f, -0.2f, 0},  {0.0f, 0.2f, 0},
                                               {0.3f, -0.2f, 0},  {0.6f, -0.2f, 0},  {0.6f, 0.2f, 0},
                                               {0.3f, 0.2f, 0}};
        TKSN_Mesh* mesh =
            AddMesh("Shells", SubDTest::MakeMesh(p, {}, {{{0, 1, 2, 3}, {}}, {{1, 4, 5, 2}, {}}, {{6, 7, 8, 9}, {}}}));
        mesh->OwnerObject->ResolveVertices(true);
        return mesh;
    }

    // Four separate quads in a row (vertices 4q .. 4q + 3), centred at x =
    // -0.6, -0.2, 0.2 and 0.6: quads 0, 1 and 3 in the group "Front", quad 2
    // in "Back", quad 3 locked; map B pairs quad 1 with quad 2, vertex by
    // vertex and as polygons.
    TKSN_Mesh* AddGroupedQuads()
    {
        std::vector<std::array<float, 3>> p;
        std::vector<SubDTest::TPoly> quads;
        for (int q = 0; q < 4; ++q) {
            const float cx = -0.6f + 0.4f * float(q), h = 0.15f;
            p.insert(p.end(), {{cx - h, -h, 0}, {cx + h, -h, 0}, {cx + h, h, 0}, {cx - h, h, 0}});
            quads.push_back({{4 * q, 4 * q + 1, 4 * q + 2, 4 * q + 3}, {}});
        }
        TKSN_Mesh* mesh = AddMesh("Groups", SubDTest::MakeMesh(p, {}, quads));
        for (const char* name : {"Front", "Back"}) {
            auto* group = new TQORGroup2;
            group->SetName("%s", name);
            group->Index = mesh->Groups2->GetItemCount();
            mesh->Groups2->AddItem(group);
        }
        for (int q = 0; q < 4; ++q) mesh->Polygons[q].Group = int16_t(q == 2 ? 1 : 0);
        mesh->PolygonFlags[3] |= QORPoly_Locked;
        VertexB.fill(-1);
        PolygonB.fill(-1);
        for (int i = 0; i < 4; ++i) {
            VertexB[size_t(4 + i)] = 8 + i;
            VertexB[size_t(8 + i)] = 4 + i;
        }
        PolygonB[1] = 2;
        PolygonB[2] = 1;
        mesh->activeVertexPartnerB = VertexB.data();
        mesh->activePolygonPartnerB = PolygonB.data();
        mesh->OwnerObject->ResolveVertices(true);
        Project->CalculateWorldDimensions();
        Grouped = mesh;
        return mesh;
    }
    // A quad's weight: its first corner's in vertex mode, the polygon's in polygon mode.
    static float QuadWeight(TKSN_Mesh* mesh, int q, bool polygons)
    {
        return polygons ? mesh->Polygons[q].Select : mesh->VertexInfo[4 * q].Select;
    }

    TKSN_Picker* Picker = nullptr;
    TKSN_Mesh* Grouped = nullptr;
    std::array<int32_t, 16> VertexB{};
    std::array<int32_t, 4> PolygonB{};
};

TEST_F(PickerTest, ObjectPicksWithShiftAndAlt)
{
    TKSN_Object* a = AddSquare("A", 0.2f, -0.5f);
    TKSN_Object* b = AddSquare("B", 0.2f, 0.5f);
    TKSN_Object* c = AddSquare("C", 0.1f, 0.0f, 0.7f);
    c->Mesh->SetVSelect(0, 1.0f);
    c->Mesh->VertexInfo[1].Flags |= QORPoly_Locked;
    a->Mesh->VertexInfo[2].Flags |= QORPoly_Locked;
    b->multiSelected = true;

    Click(a);
    EXPECT_EQ(Project->GetCurrentObject(), a);
    EXPECT_TRUE(a->multiSelected);
    EXPECT_FALSE(b->multiSelected) << "every manager cleared";
    EXPECT_FLOAT_EQ(Weight(a, 0), 0.8f);
    EXPECT_FLOAT_EQ(Weight(a, 2), 0.0f) << "locked vertices keep their weight";
    EXPECT_FLOAT_EQ(Weight(c, 0), 0.0f) << "the project's selection cleared";
    EXPECT_NE(std::find(Prints.begin(), Prints.end(), "Picked the object \"A\""), Prints.end());

    OS.SetShiftHeld(true);
    Click(b);
    OS.SetShiftHeld(false);
    EXPECT_EQ(Project->GetCurrentObject(), a);
    EXPECT_TRUE(a->multiSelected && b->multiSelected);
    EXPECT_FLOAT_EQ(Weight(a, 0), 0.8f);
    EXPECT_FLOAT_EQ(Weight(b, 0), 0.8f);

    OS.SetAltHeld(true);
    Click(a);
    OS.SetAltHeld(false);
    EXPECT_FALSE(a->multiSelected);
    EXPECT_TRUE(b->multiSelected);
    EXPECT_FLOAT_EQ(Weight(a, 0), 0.0f);
    EXPECT_FLOAT_EQ(Weight(b, 0), 0.8f);
    EXPECT_EQ(Prints.back(), "Unpicked the object \"A\"");
}

TEST_F(PickerTest, MaterialWithXMirroringPicksBothSidesInOneStep)
{
    TKSN_Object* left = AddSquare("Left", 0.2f, -0.5f);
    TKSN_Object* right = AddSquare("Right", 0.2f, 0.5f);
    Picker->PickType = TKSN_Picker::PickMaterialType;
    Project->MirrorX = true;
    App->currentTool = Picker;
    ASSERT_TRUE(Project->CanMirrorX());
    ++App->frameCounter;
    Click(left);
    EXPECT_FLOAT_EQ(Weight(left), 0.8f);
    EXPECT_FLOAT_EQ(Weight(right), 0.8f) << "the mirrored pick does not clear the first";
    EXPECT_EQ(UndoStepCount(), 1);
    Project->Undo();
    EXPECT_FLOAT_EQ(Weight(left), 0.0f);
    EXPECT_FLOAT_EQ(Weight(right), 0.0f);
}

// One square across the mirror axis, picked whole at full strength: an Alt
// click right of the axis unpicks it, and the click's mirrored repeat, which
// meets the same square left of the axis, follows the click instead of
// picking again what the click has just emptied. One step, undone whole.
TEST_F(PickerTest, AnAltClickWithXMirroringUnpicksAThingItsRepeatMeetsAgain)
{
    TKSN_Object* square = AddSquare("Square", 0.3f);
    SelectionBrushStrength = 1.0f;
    Project->MirrorX = true;
    App->currentTool = Picker;
    ASSERT_TRUE(Project->CanMirrorX());
    for (int type : {TKSN_Picker::PickObjectType, TKSN_Picker::PickMaterialType, TKSN_Picker::PickElementType}) {
        SCOPED_TRACE(type);
        Picker->PickType = type;
        ++App->frameCounter;
        ClickWorld(0.15f, 0.0f);
        for (int v = 0; v < 4; ++v) ASSERT_FLOAT_EQ(Weight(square, v), 1.0f) << v;
        const int steps = UndoStepCount();
        ++App->frameCounter;
        OS.SetAltHeld(true);
        ClickWorld(0.15f, 0.0f);
        OS.SetAltHeld(false);
        for (int v = 0; v < 4; ++v) EXPECT_FLOAT_EQ(Weight(square, v), 0.0f) << v;
        ASSERT_FALSE(Prints.empty());
        EXPECT_EQ(Prints.back().rfind("Unpicked", 0), 0u) << Prints.back();
        if (type == TKSN_Picker::PickObjectType) {
            EXPECT_FALSE(square->multiSelected);
        }
        EXPECT_EQ(UndoStepCount(), steps + 1);
        Project->Undo();
        for (int v = 0; v < 4; ++v) EXPECT_FLOAT_EQ(Weight(square, v), 1.0f) << v;
        Project->Undo();
    }
}

TEST_F(PickerTest, MapPicksEveryObjectShowingTheSameSource)
{
    TKSN_Object* a = AddSquare("A", 0.2f, -0.5f);
    TKSN_Object* b = AddSquare("B", 0.2f, 0.5f);
    TKSN_Object* other = AddSquare("Other", 0.1f, 0.0f, 0.7f);
    Picker->PickType = TKSN_Picker::PickMapType;
    auto colour = [](TKSN_Object* o) { return SubDTest::Material(*o->Mesh, 0)->ColorChannel; };
    auto shared = SubDTest::BindMap(*a->Mesh, colour(a), 4, 100);
    // B's material shows the same source through a binding of its own.
    auto* binding = new TQORMaterialMap();
    binding->SetMapSource(shared->GetID());
    b->Mesh->MaterialMaps->Add(binding);
    colour(b)->SetMapID(int(binding->GetID()));

    Click(a);
    EXPECT_FLOAT_EQ(Weight(a), 0.8f);
    EXPECT_FLOAT_EQ(Weight(b), 0.8f);
    EXPECT_FLOAT_EQ(Weight(other), 0.0f);

    Warnings.clear();
    Click(other);
    EXPECT_EQ(Warnings, std::vector<std::string>{"No map was found here"});
    EXPECT_FLOAT_EQ(Weight(a), 0.8f) << "nothing written";
}

// A click on quad 0 picks "Front": quads 0 and 1, quad 1's partner quad 2
// through map B, never the locked quad 3; a polygon partner that is itself
// locked stays out.
struct TGroupCase {
    const char* What;
    bool Polygons, PartnerLocked;
    std::array<float, 4> Quads;
};

class PickerGroupTest : public PickerTest, public ::testing::WithParamInterface<TGroupCase> {};

TEST_P(PickerGroupTest, PicksTheClickedGroupWithItsMirrorPartners)
{
    const TGroupCase& c = GetParam();
    TKSN_Mesh* mesh = AddGroupedQuads();
    // Another object wholly selected, its vertices and its polygon alike.
    TKSN_Object* other = AddSquare("Other", 0.1f, 0.0f, 0.7f);
    for (int v = 0; v < 4; ++v) other->Mesh->SetVSelect(v, 1.0f);
    other->Mesh->Polygons[0].Select = 1.0f;
    auto otherWeight = [&] { return c.Polygons ? other->Mesh->Polygons[0].Select : Weight(other); };
    if (c.PartnerLocked) mesh->PolygonFlags[2] |= QORPoly_Locked;
    App->selectionType = c.Polygons ? eSelectionType_Polygon : eSelectionType_Vertex;
    Picker->PickType = TKSN_Picker::PickGroupType;
    mesh->OwnerObject->collapsed = mesh->Groups2->collapsed = true;
    Log.clear();
    ++App->frameCounter;
    ClickWorld(-0.6f, 0.0f);

    for (int q = 0; q < 4; ++q) EXPECT_FLOAT_EQ(QuadWeight(mesh, q, c.Polygons), c.Quads[size_t(q)]) << q;
    EXPECT_FLOAT_EQ(otherWeight(), 0.0f) << "a plain pick replaces the selection";
    EXPECT_TRUE(mesh->Groups2->GetItemAs(0)->multiSelected);
    EXPECT_FALSE(mesh->Groups2->GetItemAs(1)->multiSelected);
    EXPECT_FALSE(mesh->OwnerObject->collapsed || mesh->Groups2->collapsed) << "the group's branch is shown";
    EXPECT_NE(std::find(Prints.begin(), Prints.end(), "Picked the group \"Front\" in the object \"Groups\""),
              Prints.end());
    EXPECT_GE(IndexOf("push 10"), 0);
    EXPECT_GE(IndexOf("push 441"), 0);
    EXPECT_EQ(UndoStepCount(), 1);
    Project->Undo();
    for (int q = 0; q < 4; ++q) EXPECT_FLOAT_EQ(QuadWeight(mesh, q, c.Polygons), 0.0f) << q;
    EXPECT_FLOAT_EQ(otherWeight(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Modes, PickerGroupTest,
                         ::testing::Values(TGroupCase{"vertices", false, false, {0.8f, 0.8f, 0.8f, 0.0f}},
                                           TGroupCase{"verticesLockedPartner", false, true, {0.8f, 0.8f, 0.8f, 0.0f}},
                                           TGroupCase{"polygons", true, false, {0.8f, 0.8f, 0.8f, 0.0f}},
                                           TGroupCase{"polygonsLockedPartner", true, true, {0.8f, 0.8f, 0.0f, 0.0f}}),
                         [](const auto& info) { return std::string(info.param.What); });

// Alt on the group: quad 1's corner 5 just above and just below the 0.999999
// threshold decides between unpicking and picking; the locked quad 3's
// corners (at 0) do not count.
class PickerGroupAltTest : public PickerTest, public ::testing::WithParamInterface<float> {};

TEST_P(PickerGroupAltTest, UnpicksOnlyWhenEveryCornerIsFullySelected)
{
    const float corner = GetParam();
    const bool unpicked = double(corner) >= 0.999999;
    TKSN_Mesh* mesh = AddGroupedQuads();
    for (int v = 0; v < 12; ++v) mesh->SetVSelect(v, 1.0f);
    mesh->SetVSelect(5, corner);
    mesh->Groups2->GetItemAs(0)->multiSelected = true;
    Picker->PickType = TKSN_Picker::PickGroupType;
    OS.SetAltHeld(true);
    ClickWorld(-0.6f, 0.0f);
    OS.SetAltHeld(false);
    const float expected = unpicked ? 0.0f : 0.8f;
    for (int v = 0; v < 12; ++v) EXPECT_FLOAT_EQ(mesh->VertexInfo[v].Select, expected) << v;
    EXPECT_EQ(mesh->Groups2->GetItemAs(0)->multiSelected, !unpicked);
    const std::string message =
        std::string(unpicked ? "Unpicked" : "Picked") + " the group \"Front\" in the object \"Groups\"";
    EXPECT_NE(std::find(Prints.begin(), Prints.end(), message), Prints.end()) << message;
}

INSTANTIATE_TEST_SUITE_P(Threshold, PickerGroupAltTest, ::testing::Values(0.9999995f, 0.99999f));

// Quad 1 of the shells locked as a locked layer leaves it: its polygon and
// its corners flagged, the corners' weights gone. A material pick on quad 0
// weighs quad 0's own corners only, not the two it shares with quad 1, as
// the object pick does; at full strength Alt then finds the material fully
// picked and unpicks it.
TEST_F(PickerTest, AMaterialPickLeavesTheCornersItSharesWithALockedPolygon)
{
    TKSN_Mesh* mesh = AddShells();
    mesh->PolygonFlags[1] |= QORPoly_Locked;
    for (int v : {1, 4, 5, 2}) mesh->VertexInfo[v].Flags |= QORPoly_Locked;
    Picker->PickType = TKSN_Picker::PickMaterialType;
    SelectionBrushStrength = 1.0f;
    ++App->frameCounter;
    ClickWorld(-0.45f, 0.0f);
    for (int v = 0; v < 10; ++v) {
        const bool picked = v == 0 || v == 3 || v >= 6;
        EXPECT_FLOAT_EQ(mesh->VertexInfo[v].Select, picked ? 1.0f : 0.0f) << v;
    }

    OS.SetAltHeld(true);
    ClickWorld(-0.45f, 0.0f);
    OS.SetAltHeld(false);
    for (int v = 0; v < 10; ++v) EXPECT_FLOAT_EQ(mesh->VertexInfo[v].Select, 0.0f) << v;
    EXPECT_EQ(Prints.back(), "Unpicked the material \"Material0\" in the object \"Shells\"");
}

TEST_F(PickerTest, APlainPickLeavesObjectsOutsideTheTargetScopeAlone)
{
    TKSN_Object* a = AddSquare("A", 0.2f, -0.5f);
    TKSN_Object* b = AddSquare("B", 0.2f, 0.5f);
    for (int v = 0; v < 4; ++v) b->Mesh->SetVSelect(v, 1.0f);
    Project->SetCurrentObject(a);
    Project->AffectMode = 1;   // only the current object
    Click(a);
    EXPECT_FLOAT_EQ(Weight(a), 0.8f);
    EXPECT_FLOAT_EQ(Weight(b), 1.0f) << "B is not in the undo step, so it keeps its selection";
    Project->Undo();
    EXPECT_FLOAT_EQ(Weight(a), 0.0f);
    EXPECT_FLOAT_EQ(Weight(b), 1.0f);
}

TEST_F(PickerTest, ElementSelectsOnlyTheClickedShell)
{
    TKSN_Mesh* mesh = AddShells();
    Picker->PickType = TKSN_Picker::PickElementType;
    ClickWorld(-0.45f, 0.0f);
    for (int v = 0; v < 6; ++v) EXPECT_FLOAT_EQ(mesh->VertexInfo[v].Select, 0.8f) << v;
    for (int v = 6; v < 10; ++v) EXPECT_FLOAT_EQ(mesh->VertexInfo[v].Select, 0.0f) << v;
    ASSERT_FALSE(Prints.empty());
    EXPECT_EQ(Prints.back(), "Picked an element in the object \"Shells\"");

    // A locked clicked polygon does nothing and says nothing.
    mesh->PolygonFlags[2] |= QORPoly_Locked;
    Prints.clear();
    const int steps = UndoStepCount();
    ClickWorld(0.45f, 0.0f);
    for (int v = 6; v < 10; ++v) EXPECT_FLOAT_EQ(mesh->VertexInfo[v].Select, 0.0f) << v;
    EXPECT_TRUE(Prints.empty());
    EXPECT_EQ(UndoStepCount(), steps);
}

TEST_F(PickerTest, ElementAltUnpicksAboveItsThresholdAndReportsAnElementWithNothingToSelect)
{
    TKSN_Mesh* mesh = AddShells();
    Picker->PickType = TKSN_Picker::PickElementType;

    // The clicked polygon's corner just above and just below 0.9999.
    struct TCase {
        float Corner;
        float After;
        const char* Message;
    } cases[] = {{0.99995f, 0.0f, "Unpicked an element in the object \"Shells\""},
                 {0.9998f, 0.8f, "Picked an element in the object \"Shells\""}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Corner);
        for (int v = 0; v < 6; ++v) mesh->SetVSelect(v, 1.0f);
        mesh->SetVSelect(0, c.Corner);
        OS.SetAltHeld(true);
        ClickWorld(-0.45f, 0.0f);
        OS.SetAltHeld(false);
        for (int v = 0; v < 6; ++v) EXPECT_FLOAT_EQ(mesh->VertexInfo[v].Select, c.After) << v;
        ASSERT_FALSE(Prints.empty());
        EXPECT_EQ(Prints.back(), c.Message);
    }

    // Every vertex of the other shell locked: the flood passes them and selects none.
    for (int v = 6; v < 10; ++v) mesh->VertexInfo[v].Flags |= QORPoly_Locked;
    ClickWorld(0.45f, 0.0f);
    for (int v = 6; v < 10; ++v) EXPECT_FLOAT_EQ(mesh->VertexInfo[v].Select, 0.0f) << v;
    ASSERT_FALSE(Prints.empty());
    EXPECT_EQ(Prints.back(), "No element was selected in the object \"Shells\"");
}

TEST_F(PickerTest, AReadOnlyObjectIsNeverWritten)
{
    auto* object = new ReadOnlyObject();
    object->SetName("%s", "Locked");
    Project->Objects->AddItem(object);
    std::vector<std::array<float, 3>> p = {{-0.2f, -0.2f, 0}, {0.2f, -0.2f, 0}, {0.2f, 0.2f, 0}, {-0.2f, 0.2f, 0}};
    std::unique_ptr<TKSN_Mesh> mesh = SubDTest::MakeMesh(p, {}, {{{0, 1, 2, 3}, {}}});
    mesh->OwnerObject = object;
    object->Mesh = std::move(mesh);
    object->ResolveVertices(true);
    for (int type : {TKSN_Picker::PickObjectType, TKSN_Picker::PickMaterialType, TKSN_Picker::PickElementType}) {
        SCOPED_TRACE(type);
        Picker->PickType = type;
        Warnings.clear();
        ClickAt(0.0f, 0.0f);
        EXPECT_NE(std::find(Warnings.begin(), Warnings.end(), "\"Locked\" is read-only and cannot be selected"),
                  Warnings.end());
        for (int v = 0; v < 4; ++v) EXPECT_FLOAT_EQ(object->Mesh->VertexInfo[v].Select, 0.0f);
    }
}

TEST_F(PickerTest, TypeListAnswersByIndex)
{
    Picker->UpdateAllParameters();
    TKSN_Parameter* list = (*Picker->Parameters)[0];
    ASSERT_EQ(list->GetType(), KSN_PARAM_LIST);
    auto ask = [&](int command, int index) {
        TQOREvent e(TKSN_Picker::TypeListFunc, list->GetID(), command);
        e.SetIndex(index);
        const bool answered = TKSN_Picker::TypeListFunc(&e);
        return std::make_pair(answered, std::string(e.GetStringParameter(0) ? e.GetStringParameter(0) : ""));
    };
    const char* names[] = {"Object", "Material", "Map", "Group", "Element"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ask(0, i).second, names[i]);
    EXPECT_EQ(ask(0, 7).second, "Error");
    EXPECT_EQ(ask(0, -1).second, "Error");
    EXPECT_EQ(ask(1, 5).second, "");
    TQOREvent count(TKSN_Picker::TypeListFunc, list->GetID(), 4);
    ASSERT_TRUE(TKSN_Picker::TypeListFunc(&count));
    EXPECT_EQ(count.intParameters[0], 5);
    TQOREvent choose(TKSN_Picker::TypeListFunc, list->GetID(), 3);
    choose.SetIndex(1);
    ASSERT_TRUE(TKSN_Picker::TypeListFunc(&choose));
    EXPECT_EQ(Picker->PickType, TKSN_Picker::PickMaterialType);
    EXPECT_EQ(Log.back(), "push 431");
    TQOREvent stranger(TKSN_Picker::TypeListFunc, Project->GetID(), 0);
    EXPECT_FALSE(TKSN_Picker::TypeListFunc(&stranger));

    AddSquare("A", 0.2f);
    Picker->PickType = 9;
    EXPECT_FALSE(Picker->PickThingAtPoint(View(), 0.0f, 0.0f));
}

} // namespace
