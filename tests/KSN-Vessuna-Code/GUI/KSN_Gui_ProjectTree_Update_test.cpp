// The Manager tab's project tree built from a real project, the drops its
// rows receive, the material editor windows its material rows open, and the
// whole command ranges run against an empty project.
#include "KSN_ObjectCommandsTestSupport.h"

#include "GuiButton.h"
#include "GuiDropDown.h"
#include "GuiEditField.h"
#include "GuiGauge.h"
#include "GuiMaster.h"
#include "GuiText.h"
#include "KSN_Commands_Drop.h"
#include "KSN_MainWindow_Panels.h"
#include "KSN_ObjProjectHooks.h"
#include "KSN_Project_Import.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

class TreeTest : public ObjectCommands {
protected:
    TKSN_ObjectManagerNode& Panel() { return *W().ObjectManagerNode; }
    std::vector<TKSN_ManagerListItem*> Rows()
    {
        std::vector<TKSN_ManagerListItem*> out;
        for (TGui_Node* c = Panel().List->FirstChild; c; c = c->Next)
            if (auto* r = dynamic_cast<TKSN_ManagerListItem*>(c)) out.push_back(r);
        return out;
    }
    TKSN_ManagerListItem* Row(const std::string& caption)
    {
        for (TKSN_ManagerListItem* r : Rows())
            if (r->TextNode && caption == r->TextNode->GetName()) return r;
        return nullptr;
    }
    // The row that stands for a document item.
    TKSN_ManagerListItem* RowOf(const TKSN_Thingy* item)
    {
        for (TKSN_ManagerListItem* r : Rows())
            if (r->Item == item) return r;
        return nullptr;
    }
    template <class T>
    static T* Child(TGui_Node* row)
    {
        for (TGui_Node* c = row->FirstChild; c; c = c->Next)
            if (auto* t = dynamic_cast<T*>(c)) return t;
        return nullptr;
    }
    static TGui_Node* ChildNamed(TGui_Node* row, const char* name)
    {
        for (TGui_Node* c = row->FirstChild; c; c = c->Next) {
            if (std::strcmp(c->GetName(), name) == 0) return c;
            if (TGui_Node* inner = ChildNamed(c, name)) return inner;
        }
        return nullptr;
    }
    void Rebuild()
    {
        Project->MaterialsHeading.collapsed = false;
        Project->GroupsHeading.collapsed = false;
        Panel().Update();
    }
    // An expanded object of 1,000 polygons with subdivision on, so its rows
    // show the "Max Polys" gauge and the estimated count.
    TKSN_Object* DenseGrid()
    {
        TKSN_Object* o = Project->CreateNewObject();
        o->SetName("%s", "Dense");
        o->Mesh.reset(new TKSN_Mesh(o));
        M(o)->Create(4, 0, 4, 1000);
        o->collapsed = false;
        M(o)->SubDsEnabled = true;
        return o;
    }
    TKSN_MorphUnionGroup* UnionFolder(const char* name)
    {
        auto* folder = new TKSN_MorphUnionGroup;
        folder->SetName("%s", name);
        folder->RegisterForLookup();
        folder->collapsed = false;
        Project->MorphUnions->LinkChild(folder);
        return folder;
    }
    TKSN_TreeGroup* ObjectFolder(const char* name)
    {
        auto* folder = new TKSN_TreeGroup();
        folder->SetName("%s", name);
        folder->RegisterForLookup();
        Project->Objects->LinkChild(folder);
        return folder;
    }
    // A drop as the toolkit delivers it onto a row 16 pixels high.
    bool Drop(int command, const char* payload, TKSN_TreeGroup* group, TKSN_Thingy* target, bool lowerHalf)
    {
        if (!DropNode) {
            DropNode = W().AddNode("", 100, 16);
            DropNode->RegisterForLookup();
        }
        TQOREvent e(KestruneEvents_CommandCB, 0, command);
        e.AssignStringParameter(payload, 0);
        e.idParameters[0] = group ? group->GetID() : 0;
        e.idParameters[1] = target ? target->GetID() : 0;
        e.SetDispatcher(DropNode);
        e.SetY(lowerHalf ? 12 : 3);
        return QORProcessEventNow(&e);
    }
    static std::string Payload(const char* keyword, TKSN_Thingy* t) { return QORFormat("%s %u", keyword, t->GetID()); }

    // For each Max Polys, with the plain subdivision: the estimate the
    // object's rows show before "Initialize Object" and the count after it.
    struct TBudgetCase {
        int MaxPolys;
        const char* Estimated;
        const char* Actual;
    };
    void ExpectEstimateAndBuild(TKSN_Object* o, std::initializer_list<TBudgetCase> cases)
    {
        TKSN_Mesh* mesh = o->Mesh.get();
        o->collapsed = false;
        mesh->SubDsEnabled = true;
        mesh->SubDDynamic = false;
        for (const TBudgetCase& c : cases) {
            SCOPED_TRACE(c.MaxPolys);
            mesh->DestroyAllSubDs();
            mesh->TargetMaxSubDPolygonCount = c.MaxPolys;
            Rebuild();
            EXPECT_NE(Row(c.Estimated), nullptr);
            Answer({TOSBoxAnswer::No});
            ASSERT_TRUE(Cmd(203, o->GetID()));
            Rebuild();
            EXPECT_NE(Row(c.Actual), nullptr);
        }
    }
    TGui_Node* DropNode = nullptr;
};

} // namespace

// [SECTION] Rows

// What an opened project holds is listed without a click: its objects under
// "Objects", its morphs under "Morphs" and its selections under "Selections",
// after a load through the main window and after an object import.
TEST_F(TreeTest, AnOpenedOrImportedProjectListsItsObjectsAndMorphs)
{
    TKSN_Object* head = Grid("Head");
    AddMorph(head, "Smile");
    Project->SetCurrentObject(head);
    const std::string file = (Store.Folder / "tree.Kestrune").string();
    ASSERT_TRUE(Project->SaveProject_v2(file.c_str(), false));
    ASSERT_TRUE(W().LoadProject(file.c_str()));
    auto levels = [&] {
        std::vector<std::string> out;
        for (TKSN_ManagerListItem* r : Rows())
            if (r->Level <= 1) out.push_back(std::to_string(r->Level) + ":" + r->TextNode->GetName());
        return out;
    };
    Panel().Update();
    const std::vector<std::string> opened = {"0:Objects", "1:Head", "0:Selections", "1:" + std::string(Lang.GetText(1327)),
                                             "0:Morphs", "1:Default Morph", "1:Smile", "0:Materials", "0:Groups"};
    EXPECT_EQ(levels(), opened);

    // An OBJ file imported into the opened project joins both lists.
    const std::filesystem::path obj = Store.Folder / "Plate.obj";
    std::ofstream(obj) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
    KSN_FileFormats_RegisterHooks();   // as start-up does
    const bool importedOk = Project->ImportObject(obj.string().c_str());
    KSN_SetProjectFileHooks({});
    ASSERT_TRUE(importedOk);
    Panel().Update();
    const std::vector<std::string> imported = {"0:Objects", "1:Head", "1:Plate.obj", "0:Selections",
                                               "1:" + std::string(Lang.GetText(1327)), "0:Morphs", "1:Default Morph",
                                               "1:Smile", "0:Materials", "0:Groups"};
    EXPECT_EQ(levels(), imported);
    TKSN_MorphUnion* defaultMorph = nullptr;
    for (TKSN_ManagerListItem* r : Rows())
        if (auto* u = dynamic_cast<TKSN_MorphUnion*>(r->Item); u && std::strcmp(u->GetName(), "Default Morph") == 0)
            defaultMorph = u;
    ASSERT_NE(defaultMorph, nullptr);
    EXPECT_EQ(defaultMorph->ItemIDs.Count(), 2) << "one union row for the Default Morph of both objects";
}

TEST_F(TreeTest, MaterialsAndGroupsSitDirectlyUnderTheirHeadingForOneObjectAndInFoldersForTwo)
{
    TKSN_Object* head = Grid("Head");
    M(head)->Materials->collapsed = true;   // a single object lists them anyway
    Rebuild();
    ASSERT_NE(Row("Skin"), nullptr);
    EXPECT_EQ(Row("Skin")->Level, 2);
    EXPECT_EQ(Row("Body")->Level, 2);
    EXPECT_EQ(Row("Skin")->Item, M(head)->Materials->GetItem(0));

    TKSN_Object* body = Grid("Torso");
    M(head)->Materials->collapsed = M(head)->Groups2->collapsed = false;
    M(body)->Materials->collapsed = M(body)->Groups2->collapsed = false;
    Rebuild();
    int folders = 0, items = 0;
    for (TKSN_ManagerListItem* r : Rows()) {
        const std::string caption = r->TextNode->GetName();
        if ((caption == "Head" || caption == "Torso") && r->Level == 2) ++folders;
        if (caption == "Skin" || caption == "Body") {
            EXPECT_EQ(r->Level, 3);
            ++items;
        }
    }
    EXPECT_EQ(folders, 4);   // one per object under each heading
    EXPECT_EQ(items, 4);
    (void)body;
}

// A material or group row double clicked as the toolkit delivers it (its
// click, then its double click) highlights the entry in its own object's
// tree and queues the command that selects the highlighted entries; with two
// objects the other object's entry of the same name stays unhighlighted.
TEST_F(TreeTest, ADoubleClickedMaterialOrGroupRowQueuesSelectingItsHighlightedEntry)
{
    struct Case {
        const char* caption;
        bool material;
        int command;
    };
    TKSN_Object* head = Grid("Head");
    TKSN_Object* torso = Grid("Torso");
    for (TKSN_Object* o : {head, torso}) M(o)->Materials->collapsed = M(o)->Groups2->collapsed = false;
    for (const Case& c : {Case{"Skin", true, 252}, Case{"Body", false, 254}}) {
        SCOPED_TRACE(c.caption);
        Rebuild();
        // The object's one material or group.
        auto entry = [&c](TKSN_Object* o) -> TKSN_Thingy* {
            TKSN_TopTreeGroup* tree = c.material ? static_cast<TKSN_TopTreeGroup*>(M(o)->Materials) : M(o)->Groups2;
            return (*tree->items)[0];
        };
        TKSN_ManagerListItem* row = RowOf(entry(torso));
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->ClickEvent, nullptr);
        ASSERT_NE(row->DoubleClickEvent, nullptr);
        QOREvents_Clean();
        EXPECT_TRUE(QORProcessEventNow(row->ClickEvent));
        EXPECT_TRUE(QORProcessEventNow(row->DoubleClickEvent));
        EXPECT_EQ(CountQueued(c.command), 1);
        EXPECT_TRUE(entry(torso)->multiSelected);
        EXPECT_FALSE(entry(head)->multiSelected);
    }
}

TEST_F(TreeTest, ObjectRowsCarryTheirPayloadAndTheSettingsFollowSubdivision)
{
    TKSN_Object* head = Grid("Head");
    head->collapsed = false;
    M(head)->SubDsEnabled = false;
    Rebuild();
    TKSN_ManagerListItem* row = Row("Head");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Item, head);
    EXPECT_TRUE(row->Draggable);
    EXPECT_EQ(std::string(row->DragDropString), Payload("Object2", head));
    ASSERT_NE(row->DragDropEvent, nullptr);
    EXPECT_EQ(row->DragDropEvent->GetCommand(), 6);

    // Subdivision off: the four controls are disabled and the count row is empty.
    for (const char* name : {"Dynamic Subdivision", Lang.GetText(1612)}) {
        TGui_Node* box = nullptr;
        for (TKSN_ManagerListItem* r : Rows())
            if (TGui_Node* c = ChildNamed(r, name)) box = c;
        ASSERT_NE(box, nullptr) << name;
        EXPECT_FALSE(box->IsEnabled()) << name;
    }
    bool maxPolysDisabled = false, initDisabled = false;
    for (TKSN_ManagerListItem* r : Rows()) {
        if (auto* g = Child<TGui_TextAndGauge>(r); g && g->Caption && std::strcmp(g->Caption->GetName(), Lang.GetText(1595)) == 0)
            maxPolysDisabled = !g->IsEnabled();
        if (TGui_Node* b = ChildNamed(r, Lang.GetText(1604))) initDisabled = !b->IsEnabled() && !b->ClickEvent;
    }
    EXPECT_TRUE(maxPolysDisabled);
    EXPECT_TRUE(initDisabled);

    // The rows' live variables are read by a layout pass of the whole window.
    M(head)->SubDsEnabled = true;
    Rebuild();
    EXPECT_NO_THROW(Layout());
    TGui_Node* init = nullptr;
    for (TKSN_ManagerListItem* r : Rows())
        if (TGui_Node* b = ChildNamed(r, Lang.GetText(1604))) init = b;
    ASSERT_NE(init, nullptr);
    ASSERT_NE(init->ClickEvent, nullptr);
    EXPECT_EQ(init->ClickEvent->GetCommand(), 203);
    EXPECT_EQ(init->ClickEvent->GetOwnerID(), head->GetID());
    // The button is high enough for its caption and stays inside its row.
    EXPECT_GE(init->Height, init->TextHeight + init->TextTopOffset + 2 * init->BorderWidth);
    EXPECT_LE(init->Y + init->Height, init->Parent->Height);
}

// After a layout pass the symmetry axis box shows its "Axis" label on the
// 75 pixels left of the box, and the strength limit fields stay inside their
// rows.
TEST_F(TreeTest, TheAxisLabelShowsAndTheStrengthLimitFieldsFitTheirRows)
{
    TKSN_Object* head = Grid("Head");
    head->collapsed = false;
    TKSN_MorphUnion* smile = AddUnion("Smile", {AddMorph(head, "Smile")});
    smile->collapsed = false;
    Project->MorphUnions->collapsed = false;
    Rebuild();
    Layout();
    TGui_DropDownBox* axis = nullptr;
    std::vector<std::pair<TKSN_ManagerListItem*, TGui_EditText*>> limits;
    for (TKSN_ManagerListItem* r : Rows()) {
        if (auto* box = Child<TGui_DropDownBox>(r)) axis = box;
        if (auto* field = Child<TGui_EditText>(r)) limits.push_back({r, field});
    }
    ASSERT_NE(axis, nullptr);
    ASSERT_NE(axis->Caption, nullptr);
    EXPECT_STREQ(axis->Caption->GetName(), Lang.GetText(751));
    EXPECT_EQ(axis->Caption->Width, 75);
    EXPECT_EQ(axis->Width, 150);
    EXPECT_GE(axis->Box->X, 75);
    EXPECT_STREQ(axis->Caption->GetHint(), axis->Box->GetHint()) << "the label tells what the box tells";

    ASSERT_EQ(limits.size(), 2u);
    for (auto [row, field] : limits) {
        EXPECT_EQ(field->Height, 16) << field->GetName();
        EXPECT_LE(field->Y + field->Height, row->Height) << field->GetName();
    }
}

// The captions of the object's gauges ("Offset", "Precision", "Max Polys")
// end before their gauge's box, which keeps its width: the bitmap font's
// "Max Polys" is wider than the caption column.
TEST_F(TreeTest, EveryGaugeCaptionEndsBeforeItsBox)
{
    TKSN_Object* head = Grid("Head");
    head->collapsed = false;
    M(head)->SubDsEnabled = true;
    Rebuild();
    Layout();
    std::vector<std::string> captions;
    for (TKSN_ManagerListItem* r : Rows()) {
        auto* g = Child<TGui_TextAndGauge>(r);
        if (!g || !g->Caption || !g->Gauge) continue;
        captions.push_back(g->Caption->GetName());
        EXPECT_LE(g->Caption->X + g->Caption->NameWidth, g->Gauge->X) << captions.back();
        EXPECT_EQ(g->Gauge->Width, 150 - 59) << captions.back();
    }
    EXPECT_EQ(captions, (std::vector<std::string>{Lang.GetText(748), Lang.GetText(585), Lang.GetText(1595)}));
}

TEST_F(TreeTest, TheEstimatedPolygonCountQuadruplesWithinMaxPolys)
{
    TKSN_Object* o = DenseGrid();
    struct TCase {
        int MaxPolys;
        const char* Caption;
    } cases[] = {{100000, "Estimated Poly Count - 64,000"}, {500, "Estimated Poly Count - 1,000"},
                 {4000, "Estimated Poly Count - 4,000"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.MaxPolys);
        M(o)->TargetMaxSubDPolygonCount = c.MaxPolys;
        Rebuild();
        EXPECT_NE(Row(c.Caption), nullptr);
    }
}

// Max Polys one below, at and one above the first level's count (64 for the
// 16 quads of a 4 x 4 grid), with the plain subdivision: the estimated
// count before "Initialize Object" is the actual count after it. At the
// level's count exactly the estimate counted the level the build leaves out.
TEST_F(TreeTest, TheEstimatedPolygonCountIsWhatInitializeObjectBuilds)
{
    ExpectEstimateAndBuild(Grid("Grid", 4), {{63, "Estimated Poly Count - 16", "Actual Poly Count - 16"},
                                             {64, "Estimated Poly Count - 16", "Actual Poly Count - 16"},
                                             {65, "Estimated Poly Count - 64", "Actual Poly Count - 64"}});
}

// A single 100-gon, which level 0 fans into 49 pieces: the estimate counted
// one polygon quadrupled (256 under a Max Polys of 1,000) and "Initialize
// Object" built 3,136 polygons, past the budget. Both are now level 2's 784,
// on both sides of that count.
TEST_F(TreeTest, TheEstimatedPolygonCountOfAManySidedPolygonIsWhatInitializeObjectBuilds)
{
    TKSN_Object* o = Project->CreateNewObject();
    o->SetName("%s", "Disc");
    auto* mesh = new TKSN_Mesh(o);
    o->Mesh.reset(mesh);
    const int n = 100;
    mesh->Create(n, n, n, 1);
    std::vector<float> base, uv;
    for (int k = 0; k < n; ++k) {
        const float a = 6.2831853f * float(k) / float(n);
        base.insert(base.end(), {std::cos(a), std::sin(a), 0.0f});
        uv.insert(uv.end(), {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
        mesh->VertexInfo[k].Flags = 0;
        mesh->VertexInfo[k].Select = 0.0f;
    }
    mesh->SetBaseVertexArray(base.data(), n);
    mesh->SetTVertexArray(uv.data(), n);
    mesh->Polygons[0].SetCount(unsigned(n));
    for (int k = 0; k < n; ++k) mesh->Polygons[0].Points[k] = {k, k};
    mesh->Polygons[0].Material = mesh->Polygons[0].Group = 0;
    mesh->PolygonFlags[0] = 0;
    mesh->Materials->AddItem(KSN_NewMaterial("Skin"));
    mesh->AfterRawBuild();
    mesh->CopyBaseVerticesToResolvedVertices();
    mesh->AfterFullSelection();
    ExpectEstimateAndBuild(o, {{1000, "Estimated Poly Count - 784", "Actual Poly Count - 784"},
                               {784, "Estimated Poly Count - 196", "Actual Poly Count - 196"},
                               {785, "Estimated Poly Count - 784", "Actual Poly Count - 784"}});
}

// Max Polys changed on its gauge's strip: the estimated count below it
// follows once the change ends (it kept the count of the last rebuild).
TEST_F(TreeTest, TheEstimatedPolygonCountFollowsAMaxPolysChange)
{
    TKSN_Object* o = DenseGrid();
    M(o)->TargetMaxSubDPolygonCount = 100000;
    Rebuild();
    ASSERT_NE(Row("Estimated Poly Count - 64,000"), nullptr);
    TGui_Gauge* gauge = nullptr;
    for (TKSN_ManagerListItem* r : Rows())
        if (auto* g = Child<TGui_TextAndGauge>(r);
            g && g->Caption && std::strcmp(g->Caption->GetName(), Lang.GetText(1595)) == 0)
            gauge = g->Gauge;
    ASSERT_NE(gauge, nullptr);
    TGui_GaugeDropDown* strip = gauge->GetDropDown();
    TGui_Master* master = gauge->GetMaster();
    ASSERT_TRUE(strip && master);
    QOREvents_Clean();

    // A press at the strip's left end and its release: the least budget.
    master->LastButton = 0;
    master->LastButtonState = 0;
    strip->OnMouse(0, 0, 0, 5);
    master->LastButtonState = 1;
    strip->OnMouse(0, 1, 0, 5);
    Pump();
    EXPECT_EQ(M(o)->TargetMaxSubDPolygonCount, 1);
    EXPECT_NE(Row("Estimated Poly Count - 1,000"), nullptr);
    EXPECT_EQ(Row("Estimated Poly Count - 64,000"), nullptr);
}

TEST_F(TreeTest, TheBaseVerticesUnionHasNoGaugeNoPayloadAndNoLimitRows)
{
    TKSN_Object* o = Grid("Head");
    TKSN_MorphUnion* smile = AddUnion("Smile", {AddMorph(o, "Smile")});
    TKSN_MorphUnion* base = AddUnion("(Base Vertices)", {M(o)->BaseVerticesMorph});
    smile->collapsed = base->collapsed = false;
    Project->MorphUnions->collapsed = false;
    Rebuild();
    bool baseShown = false;
    int limitRows = 0;
    for (TKSN_ManagerListItem* r : Rows()) {
        if (ChildNamed(r, "Min Strength") || ChildNamed(r, "Max Strength")) ++limitRows;
        if (r->Item == base) {
            baseShown = true;
            EXPECT_FALSE(r->Draggable);
            EXPECT_EQ(Child<TGui_Gauge>(r), nullptr);
        }
        if (r->Item == smile) {
            EXPECT_EQ(std::string(r->DragDropString), Payload("MorphUnion", smile));
            EXPECT_NE(Child<TGui_Gauge>(r), nullptr);
        }
    }
    EXPECT_TRUE(baseShown);
    EXPECT_EQ(limitRows, 2);   // Smile's only

    // The Min Strength field queues 221 for the union, with the row's gauge.
    TGui_EditText* min = nullptr;
    TKSN_ManagerListItem* minRow = nullptr;
    int smileLevel = -1;
    for (TKSN_ManagerListItem* r : Rows()) {
        if (r->Item == smile) smileLevel = r->Level;
        if (auto* e = Child<TGui_EditText>(r); e && ChildNamed(r, "Min Strength")) {
            min = e;
            minRow = r;
        }
    }
    ASSERT_NE(min, nullptr);
    EXPECT_EQ(minRow->Level, smileLevel + 2);
    min->EditField->SetFloatValue(40.0f, nullptr, false);
    QOREvents_Clean();
    min->EditField->OnChange();
    ASSERT_EQ(CountQueued(221), 1);
    Pump();
    EXPECT_FLOAT_EQ(smile->MinStrength, 0.4f);
}

// A union's strength set on its gauge's drop-down strip, or typed into the
// gauge, is one undo step each: the strip and the typed field change the
// value outside the press and release of the gauge and its children.
TEST_F(TreeTest, AStrengthFromTheDropDownStripOrTypedIntoTheGaugeIsOneUndoStepEach)
{
    TKSN_Object* o = Grid("Head");
    Project->SetCurrentObject(o);
    TKSN_Morph* morph = AddMorph(o, "Smile");
    TKSN_MorphUnion* smile = AddUnion("Smile", {morph});
    smile->Strength = 1.0f;
    Project->MorphUnions->collapsed = false;
    Rebuild();
    TKSN_ManagerListItem* row = RowOf(smile);
    ASSERT_NE(row, nullptr);
    auto* gauge = Child<TGui_Gauge>(row);
    ASSERT_NE(gauge, nullptr);
    TGui_GaugeDropDown* strip = gauge->GetDropDown();
    TGui_Master* master = gauge->GetMaster();
    ASSERT_TRUE(strip && master && gauge->DropDownButton);
    ASSERT_NE(Project->GetPolyMesh(), nullptr);
    QOREvents_Clean();

    // A click on the arrow opens the strip and changes nothing.
    master->LastButton = 0;
    master->LastButtonState = 0;
    gauge->DropDownButton->OnMouse(0, 0, 2, 2);
    Pump();
    master->LastButtonState = 1;
    gauge->DropDownButton->OnMouse(0, 1, 2, 2);
    Pump();
    ASSERT_TRUE(strip->Shown);
    EXPECT_EQ(UndoNodes(KSN_UNDO_MORPH_STRENGTHS), 0);

    // Press near the right end, drag to the left end, release: one step.
    master->LastButtonState = 0;
    strip->OnMouse(0, 0, gauge->Width - 2, 5);
    for (int x : {30, 15, 2}) strip->OnMotion(x, 5);
    master->LastButtonState = 1;
    strip->OnMouse(0, 1, 2, 5);
    Pump();
    EXPECT_LT(smile->Strength, 0.1f);
    EXPECT_FLOAT_EQ(morph->Strength, smile->Strength);
    EXPECT_EQ(UndoNodes(KSN_UNDO_MORPH_STRENGTHS), 1);

    // A typed value, with no button held, is a step of its own.
    const float dragged = smile->Strength;
    ++App->frameCounter;   // a later frame: undo steps are told apart by frame
    gauge->SetValue(30.0f, true);
    Pump();
    EXPECT_FLOAT_EQ(smile->Strength, 0.3f);
    EXPECT_EQ(UndoNodes(KSN_UNDO_MORPH_STRENGTHS), 2);

    Project->Undo();
    EXPECT_FLOAT_EQ(smile->Strength, dragged);
    Project->Undo();
    EXPECT_FLOAT_EQ(smile->Strength, 1.0f);
    EXPECT_FLOAT_EQ(morph->Strength, 1.0f);
}

// While the left button is held on a row, a rebuild would delete the row a
// drag starts from: it waits, and the first layout pass after the release
// asks for it.
TEST_F(TreeTest, ARebuildWaitsWhileTheLeftButtonIsHeldOnARow)
{
    TKSN_Object* o = Grid("Head");
    TKSN_MorphUnion* smile = AddUnion("Smile", {AddMorph(o, "Smile")});
    Project->MorphUnions->collapsed = false;
    Rebuild();
    TKSN_ManagerListItem* row = RowOf(smile);
    ASSERT_NE(row, nullptr);
    TGui_Master* master = Panel().GetMaster();
    ASSERT_NE(master, nullptr);

    master->LastButton = 0;
    master->LastButtonState = 0;
    master->MouseDownNodeID = row->GetID();
    smile->SetName("%s", "Grin");
    Panel().Update();
    EXPECT_NE(Row("Smile"), nullptr) << "the pressed row is still there";
    EXPECT_EQ(Row("Grin"), nullptr);
    QOREvents_Clean();
    Layout();
    EXPECT_EQ(CountQueued(441), 0) << "nothing while the button is held";

    // A right button held, or a press outside the list, does not hold it back.
    master->LastButton = 2;
    EXPECT_FALSE(Panel().IsRowHeldDown());
    master->LastButton = 0;

    master->LastButtonState = 1;
    master->MouseDownNodeID = 0;
    Layout();
    EXPECT_EQ(CountQueued(441), 1) << "the release lets the rebuild come";
    Pump();
    EXPECT_NE(Row("Grin"), nullptr);
    EXPECT_FALSE(Panel().RebuildOnRelease);
}

TEST_F(TreeTest, AnEmptyUnionFoldersPlaceholderTakesDropsForTheFolder)
{
    TKSN_Object* o = Grid("Head");
    TKSN_MorphUnion* smile = AddUnion("Smile", {AddMorph(o, "Smile")});
    TKSN_MorphUnionGroup* face = UnionFolder("Face");
    Project->MorphUnions->collapsed = false;
    Rebuild();
    TKSN_ManagerListItem* placeholder = Row(Lang.GetText(1328));
    ASSERT_NE(placeholder, nullptr);
    placeholder->DragDropReceive(Payload("MorphUnion", smile).c_str(), 5, 5);
    Pump();
    EXPECT_EQ(Names(face), (std::vector<std::string>{"Smile"}));
}

// [SECTION] Drops

TEST_F(TreeTest, PayloadsWithTooFewWordsAreRefusedAndUnknownKindsMoveNothing)
{
    TKSN_Object* a = Grid("A");
    TKSN_Object* b = Grid("B");
    const auto before = Names(Project->Objects);
    EXPECT_FALSE(Drop(6, "Object2", Project->Objects, b, false));
    EXPECT_FALSE(Drop(2, "Morph2 5", Project->Objects, b, false));
    QOREvents_Clean();
    EXPECT_TRUE(Drop(6, ("Banana " + std::to_string(a->GetID())).c_str(), Project->Objects, b, false));
    EXPECT_EQ(Names(Project->Objects), before);
    EXPECT_EQ(CountQueued(441), 1);
}

TEST_F(TreeTest, TheLowerHalfOfARowInsertsAfterItAndTheFirstUnionStaysFirst)
{
    TKSN_TreeGroup* folder = ObjectFolder("Props");
    Grid("A", 1, folder);
    TKSN_Object* b = Grid("B", 1, folder);
    Grid("C", 1, folder);
    TKSN_Object* d = Grid("D");
    ASSERT_TRUE(Drop(6, Payload("Object2", d).c_str(), folder, b, true));
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"A", "B", "D", "C"}));
    ASSERT_TRUE(Drop(6, Payload("Object2", d).c_str(), folder, b, false));
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"A", "D", "B", "C"}));

    TKSN_Object* o = Grid("Head");
    TKSN_MorphUnion* base = AddUnion("(Base Vertices)", {M(o)->BaseVerticesMorph});
    AddUnion("X", {AddMorph(o, "X")});
    TKSN_MorphUnion* y = AddUnion("Y", {AddMorph(o, "Y")});
    ASSERT_TRUE(Drop(3, Payload("MorphUnion", y).c_str(), Project->MorphUnions, base, false));
    EXPECT_EQ(Names(Project->MorphUnions), (std::vector<std::string>{"(Base Vertices)", "Y", "X"}));
}

TEST_F(TreeTest, HighlightedItemsFromDifferentFoldersArriveInTreeOrder)
{
    TKSN_TreeGroup* f1 = ObjectFolder("F1");
    TKSN_TreeGroup* f2 = ObjectFolder("F2");
    Grid("a1", 1, f1);
    TKSN_Object* a2 = Grid("a2", 1, f1);
    TKSN_Object* b1 = Grid("b1", 1, f2);
    TKSN_Object* c = Grid("c");
    a2->multiSelected = b1->multiSelected = true;
    for (bool lower : {false, true}) {
        SCOPED_TRACE(lower);
        ASSERT_TRUE(Drop(6, Payload("Object2", b1).c_str(), Project->Objects, c, lower));
        const auto names = Names(Project->Objects);
        const auto at = std::find(names.begin(), names.end(), "a2");
        ASSERT_NE(at, names.end());
        ASSERT_NE(at + 1, names.end());
        EXPECT_EQ(*(at + 1), "b1");
        EXPECT_EQ(Names(f1), (std::vector<std::string>{"a1"}));
        EXPECT_TRUE(Names(f2).empty());
    }
}

// A click on a tree's root row ("Objects", "Morphs") highlights the root,
// which never moves: a top-level entry dragged next still lands in the folder
// it is dropped on. The root dragged itself moves nothing.
TEST_F(TreeTest, AHighlightedRootCarriesNothingAlong)
{
    TKSN_TreeGroup* props = ObjectFolder("Props");
    TKSN_Object* a = Grid("A");
    TKSN_Object* b = Grid("B");
    TKSN_Object* head = Grid("Head");
    TKSN_MorphUnion* smile = AddUnion("Smile", {AddMorph(head, "Smile")});
    TKSN_MorphUnionGroup* face = UnionFolder("Face");

    Project->Objects->multiSelected = true;
    ASSERT_TRUE(Drop(6, Payload("Object2", b).c_str(), props, nullptr, false));
    EXPECT_EQ(Names(props), (std::vector<std::string>{"B"}));
    ASSERT_TRUE(Drop(6, Payload("Object2", Project->Objects).c_str(), props, nullptr, false));
    EXPECT_EQ(Names(props), (std::vector<std::string>{"B"})) << "the root dragged carries nothing";
    EXPECT_EQ(FindGroupWhichContainsID(Project->Objects, a->GetID()), Project->Objects);

    Project->MorphUnions->multiSelected = true;
    ASSERT_TRUE(Drop(3, Payload("MorphUnion", smile).c_str(), face, nullptr, false));
    EXPECT_EQ(Names(face), (std::vector<std::string>{"Smile"}));
}

TEST_F(TreeTest, AFolderCannotMoveIntoItsOwnChild)
{
    TKSN_TreeGroup* outer = ObjectFolder("Outer");
    auto* inner = new TKSN_TreeGroup();
    inner->SetName("%s", "Inner");
    outer->LinkChild(inner);
    Project->Objects->displayListNumber = 0;
    outer->displayListNumber = 1;
    inner->displayListNumber = 2;
    EXPECT_FALSE(ProcessDragDropThingyNode(Project->Objects, 1, 2));
    EXPECT_TRUE(Saw("Cannot move this group into a child group"));
    EXPECT_EQ(inner->GetParent(), outer);
    EXPECT_FALSE(ProcessDragDropThingyNode(Project->Objects, 1, 1));
    // The inner folder may leave for the top.
    EXPECT_TRUE(ProcessDragDropThingyNode(Project->Objects, 2, 0));
    EXPECT_EQ(inner->GetParent(), Project->Objects);
}

// [SECTION] Material editor windows

TEST_F(TreeTest, EditorWindowsAreRaisedPerMaterialAndCloseWhenTheirMaterialGoes)
{
    TKSN_Object* a = Grid("Head");
    TKSN_Object* b = Grid("Body");
    auto open = [&](TKSN_Object* o, int raise) {
        TQOREvent e(OnExpandMaterial, 0, 0);
        e.idParameters[0] = o->GetID();
        e.idParameters[1] = M(o)->Materials->GetItem(0)->GetID();
        e.intParameters[0] = raise;
        return OnExpandMaterial(&e);
    };
    EXPECT_TRUE(open(a, 1));
    EXPECT_TRUE(open(b, 1));   // same name, another material: its own window
    ASSERT_EQ(EditorWindows().size(), 2u);
    TKSN_SingleMaterialEditorWindow* first = EditorWindows()[0];
    W().Clock.SetTime(150.0);
    EXPECT_FALSE(open(a, 1));   // only raised and flashed
    EXPECT_EQ(EditorWindows().size(), 2u);
    TGui_Node* last = W().FirstChild;
    while (last->Next) last = last->Next;
    EXPECT_EQ(last, first);
    EXPECT_FLOAT_EQ(first->FlashStartTime, 150.0f);

    // A deleted material's window closes at its next update.
    TKSN_Thingy* skin = M(b)->Materials->GetItem(0);
    skin->multiSelected = true;
    ASSERT_TRUE(Cmd(353));
    for (auto* w : EditorWindows()) w->Update();
    ASSERT_EQ(EditorWindows().size(), 1u);
    EXPECT_EQ(EditorWindows()[0], first);

    TQOREvent missing(OnExpandMaterial, 0, 0);
    EXPECT_FALSE(OnExpandMaterial(&missing));

    // The row's control (integer slot 0 = 0) closes an open window, and the
    // next click opens a new one even before the hidden one is deleted.
    EXPECT_FALSE(open(a, 0));
    EXPECT_FALSE(first->Shown);
    EXPECT_TRUE(open(a, 0));
    int shown = 0;
    for (auto* w : EditorWindows()) shown += w->Shown ? 1 : 0;
    EXPECT_EQ(shown, 1);
}

// What the program runs after a deletion (the queued refreshes and a layout
// pass, no editor update) closes the deleted material's window, and only it.
TEST_F(TreeTest, DeletingAMaterialClosesItsOpenEditorAtTheNextLayoutPass)
{
    TKSN_Object* o = Grid("Head");
    TQORMaterial* red = AddMaterial(o, "Red");
    TQORMaterial* skin = dynamic_cast<TQORMaterial*>(M(o)->Materials->GetItem(0));
    ASSERT_NE(skin, nullptr);
    for (TQORMaterial* m : {skin, red}) {
        TQOREvent e(OnExpandMaterial, 0, 0);
        e.idParameters[0] = o->GetID();
        e.idParameters[1] = m->GetID();
        e.intParameters[0] = 1;
        ASSERT_TRUE(OnExpandMaterial(&e));
    }
    ASSERT_EQ(EditorWindows().size(), 2u);
    TKSN_SingleMaterialEditorWindow* redWindow = nullptr;
    for (auto* w : EditorWindows())
        if (w->MaterialID == red->GetID()) redWindow = w;
    ASSERT_NE(redWindow, nullptr);
    Layout();
    EXPECT_TRUE(redWindow->Shown) << "a listed material keeps its window";

    const uint32_t redID = red->GetID();
    red->multiSelected = true;
    ASSERT_TRUE(Cmd(353));   // the material is gone after this
    Pump();
    Layout();
    int shown = 0;
    for (auto* w : EditorWindows()) {
        if (w->Shown) {
            EXPECT_NE(w->MaterialID, redID);
        }
        shown += w->Shown && !w->DeletePending ? 1 : 0;
    }
    EXPECT_EQ(shown, 1) << "the other material's window stays";
}

// [SECTION] Every id

TEST_F(TreeTest, EveryIdRunsOnAnEmptyProjectAndWithNothingHighlighted)
{
    for (bool withObject : {false, true}) {
        SCOPED_TRACE(withObject);
        if (withObject) Grid("Head");
        for (int id = 191; id <= 224; ++id) EXPECT_NO_THROW(Cmd(id)) << id;
        for (int id = 349; id <= 364; ++id) EXPECT_NO_THROW(Cmd(id)) << id;
        for (int id = 2; id <= 6; ++id) EXPECT_NO_THROW(Cmd(id)) << id;
        EXPECT_NO_THROW(Pump());
        EXPECT_NO_THROW(Rebuild());
    }
    EXPECT_TRUE(Shown(1061));   // delete with nothing highlighted
    EXPECT_TRUE(Shown(162));    // assign with no material highlighted
    EXPECT_TRUE(Shown(1365));   // group delete with none highlighted
}

TEST_F(TreeTest, ASelectionUnionTellsItsType)
{
    TKSN_Object* o = Grid("Head");
    Project->SelectionUnions->collapsed = false;
    auto* u = new TKSN_SelectionUnion;
    u->SetName("%s", "Lips");
    u->RegisterForLookup();
    u->collapsed = false;
    Project->SelectionUnions->AddItem(u);
    Rebuild();
    EXPECT_NE(Row("Type: Vertex"), nullptr);   // an empty union reads as type 0
    TKSN_ManagerListItem* row = RowOf(u);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::string(row->DragDropString), Payload("SelectionUnion", u));
    ASSERT_NE(row->DragDropEvent, nullptr);
    EXPECT_EQ(row->DragDropEvent->GetCommand(), 4);
    (void)o;
}
