// The picker on a real project: object picks with Shift and Alt, material
// picks with X mirroring in one undo step, map picks across objects, element
// floods over separate shells, locked and read-only objects, and the type list.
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
    }
    void TearDown() override
    {
        SelectionBrushStrength = 1.0f;
        Project->MirrorX = false;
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
    TKSN_Picker* Picker = nullptr;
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

TEST_F(PickerTest, ElementSelectsOnlyTheClickedShell)
{
    // Two shells in one mesh: quads 0 and 1 share an edge, quad 2 stands apart.
    std::vector<std::array<float, 3>> p = {{-0.6f, -0.2f, 0}, {-0.3f, -0.2f, 0}, {-0.3f, 0.2f, 0}, {-0.6f, 0.2f, 0},
                                           {0.0f, -0.2f, 0},  {0.0f, 0.2f, 0},   {0.3f, -0.2f, 0}, {0.6f, -0.2f, 0},
                                           {0.6f, 0.2f, 0},   {0.3f, 0.2f, 0}};
    TKSN_Mesh* mesh =
        AddMesh("Shells", SubDTest::MakeMesh(p, {}, {{{0, 1, 2, 3}, {}}, {{1, 4, 5, 2}, {}}, {{6, 7, 8, 9}, {}}}));
    mesh->OwnerObject->ResolveVertices(true);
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
