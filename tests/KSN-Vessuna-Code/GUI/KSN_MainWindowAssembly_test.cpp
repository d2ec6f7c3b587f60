// The main window as Init builds it, the tool tab's option panels, the
// dispatcher's general commands and the system and window-input commands.
#include "KSN_CommandTestSupport.h"

#include "GuiButton.h"
#include "GuiGauge.h"
#include "GuiPanel.h"
#include "GuiText.h"
#include "KSN_Commands_General.h"
#include "KSN_Commands_System.h"
#include "KSN_Gui_OptionPanels.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_ToolKinds.h"
#include "QORMaterial.h"
#include "QORMemory.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Searches depth first and returns the first match in tree order. The root itself is not tested. A
// node with the right name but another type is passed over, though its children are still
// searched. The root must not be null, so a panel that may be missing has to be checked before it
// is passed in.
template <class T = TGui_Node>
T* FindNamed(TGui_Node* root, const std::string& name)
{
    for (TGui_Node* c = root->FirstChild; c; c = c->Next) {
        if (auto* t = dynamic_cast<T*>(c); t && name == c->GetName()) return t;
        if (T* found = FindNamed<T>(c, name)) return found;
    }
    return nullptr;
}

// The commands waiting in the queue, in order, with their owners.
std::vector<std::pair<int, uint32_t>> Queued()
{
    // Peeks instead of taking the events out, so a test can look at the queue first and still let
    // KestruneEvents_ProcessEvents run it afterwards.
    std::vector<std::pair<int, uint32_t>> out;
    for (int i = 0; i < QOREvents_GetEventCount(); ++i)
        out.emplace_back(QOREvents_PeekEvent(i)->GetCommand(), QOREvents_PeekEvent(i)->GetOwnerID());
    return out;
}

// A cube of 6 quads around centre with a side of 2 * half, normals outward.
TKSN_Mesh* AddCube(const char* name, float cx, float half = 1.0f)
{
    // Builds an object by hand in the current project. The object owns the mesh, and the returned
    // pointer is borrowed. The cube is not made the current object here; a test that needs that
    // calls SetCurrentObject itself. Creation order matters to the group-copying test, which takes
    // the first cube as destination and the second as source.
    TKSN_Object* object = Project->CreateNewObject();
    object->SetName("%s", name);
    auto* mesh = new TKSN_Mesh(object);
    object->Mesh.reset(mesh);
    mesh->Create(8, 8, 8, 6);
    // The three low bits of the vertex number choose the corner: bit 0 is x, bit 1 is y and bit 2
    // is z. Vertex 5 (binary 101) stands at cx + half, -half, +half.
    for (int v = 0; v < 8; ++v) {
        mesh->baseVertices[3 * v] = cx + ((v & 1) ? half : -half);
        mesh->baseVertices[3 * v + 1] = (v & 2) ? half : -half;
        mesh->baseVertices[3 * v + 2] = (v & 4) ? half : -half;
        mesh->tVertices[2 * v] = (v & 1) ? 1.0f : 0.0f;
        mesh->tVertices[2 * v + 1] = (v & 2) ? 1.0f : 0.0f;
    }
    // The faces come in the order -z, +z, -y, +y, -x, +x, each wound counter-clockwise as seen
    // from outside. Tests rely on the order: face 4 is the -x side that the group-copying test
    // puts in "Left".
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (int p = 0; p < 6; ++p) {
        TQORPolygon& quad = mesh->Polygons[p];
        quad.SetCount(4);
        for (int k = 0; k < 4; ++k) quad.Points[k].V = quad.Points[k].VT = faces[p][k];
        quad.Material = 0;
    }
    mesh->Materials->AddItem(KSN_NewMaterial("Skin"));
    mesh->AfterRawBuild();
    mesh->ResolveMorphs(false);
    return mesh;
}

} // namespace

// Fixture for tests that need a real main window. It adds to the command fixture that launched
// pages and programs are recorded in the provider, where the launcher test reads them, and that
// the window can be built anew in the middle of a test.
class MainWindowAssembly : public CommandFixture {
protected:
    void SetUp() override
    {
        CommandFixture::SetUp();
        Provider.RecordLaunches = true;
    }
    // A fresh main window with what its construction queued left in the queue.
    void Rebuild()
    {
        // The old window goes first and the queue is emptied after that, so what is queued on
        // return comes from the new window's constructor alone. Pointers to nodes of the old
        // window are dead from here on and have to be fetched again through W().
        delete MainWindow;
        MainWindow = nullptr;
        QOREvents_Clean();
        MainWindow = new TKSN_MainWindow(QORglutGetWindow(), nullptr);
    }
};

// [SECTION] Construction

TEST_F(MainWindowAssembly, InitQueuesTheSideViewsModeZeroAndTheToolTabAndMaximisesPanelZero)
{
    // Checks the queue before anything in it runs, then the window's fields, and at the end pumps
    // once to see that the queued commands work. The order of the parts matters, because the pump
    // uses up the queue.
    Rebuild();
    TKSN_MainWindow& w = W();
    const auto queued = Queued();
    // The three side views, each owned by its panel, then mode 0, with the
    // tool-tab refresh queued by the tool window in between.
    const std::vector<std::pair<int, uint32_t>> views = {
        {272, w.ViewportPanels[1]->GetID()}, {274, w.ViewportPanels[3]->GetID()}, {270, w.ViewportPanels[2]->GetID()}};
    // Five is the least that can be right: three side views, one 431 and one 151.
    ASSERT_GE(queued.size(), 5u);
    // The filter takes the whole range from 270 to 274, so a stray 271 or 273 or a repeated view
    // fails the comparison just as a wrong order does. The expected panel order is 1, 3, 2, not
    // the order of their indices.
    std::vector<std::pair<int, uint32_t>> first;
    for (const auto& q : queued)
        if (q.first >= 270 && q.first <= 274) first.push_back(q);
    EXPECT_EQ(first, views);
    // Keeps the first 431 but the last 151. An index of at least 3 for the first 431 leaves room
    // for the three views before it, and the mode command has to come after it.
    int at431 = -1, at151 = -1;
    for (size_t i = 0; i < queued.size(); ++i) {
        if (queued[i].first == 431 && at431 < 0) at431 = int(i);
        if (queued[i].first == 151) at151 = int(i);
    }
    ASSERT_GE(at431, 3);
    ASSERT_GT(at151, at431);
    EXPECT_EQ(QOREvents_PeekEvent(at151)->intParameters[0], 0);

    EXPECT_EQ(w.MaximizedViewportPanel, w.ViewportPanels[0]);
    EXPECT_EQ(App->viewportLayout, 5);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::string(w.ViewportPanels[i]->GetName()), "Viewport " + std::to_string(i));
        // Each has its hidden 64 x 64 rear view, which passes nothing to a tool.
        TKSN_ViewportPanel* rear = w.ViewportPanels[i]->RearViewPanel;
        // Stops here on null, because the checks that follow read through the pointer.
        ASSERT_NE(rear, nullptr);
        EXPECT_EQ(rear->Parent, w.ViewportPanels[i]);
        EXPECT_TRUE(rear->IsRearView);
        EXPECT_FALSE(rear->Shown);
        EXPECT_EQ(std::string(rear->GetName()), "RearView");
        EXPECT_EQ(rear->Width, 64);
        EXPECT_EQ(rear->Height, 64);
    }

    // The tab buttons carry command 9 with their tab number.
    TGui_Button* tabs[3] = {w.ToolTabButton, w.ManagerTabButton, w.MapsTabButton};
    for (int t = 0; t < 3; ++t) {
        ASSERT_TRUE(tabs[t] && tabs[t]->ClickEvent);
        EXPECT_EQ(tabs[t]->Parent, w.TabBar);
        EXPECT_EQ(tabs[t]->ClickEvent->GetCommand(), 9);
        EXPECT_EQ(tabs[t]->ClickEvent->intParameters[0], t);
        EXPECT_EQ(tabs[t]->Height, w.TabBar->Height + 4);
    }
    EXPECT_EQ(std::string(w.ManagerTabButton->GetName()), std::string("     ") + Lang.GetText(883));
    EXPECT_EQ(w.ManagerTabButton->X, w.ToolTabButton->X + w.ToolTabButton->Width);
    EXPECT_FALSE(w.OverlayNode->Shown);
    EXPECT_FALSE(w.LockIcon->Shown);
    EXPECT_EQ(w.CurrentTab, 0);

    // One pump: mode 0 (its first selection tool) and the tool tab ran.
    App->AddToolToList(new TKSN_Picker, App->selectionTools);
    App->currentTool = nullptr;
    g_RanCommands.clear();
    KestruneEvents_ProcessEvents();
    EXPECT_EQ(Count(272) + Count(274) + Count(270), 3);
    EXPECT_EQ(Count(151), 1);
    EXPECT_GE(Count(431), 1) << "the tool tab was built";
    EXPECT_EQ(Project->GetMode(), 0);
}

// Has two halves. The first depends on whether the graphic was loaded on this machine, and is
// skipped when it was not; the second takes the graphics away and so runs everywhere.
TEST_F(MainWindowAssembly, PanelZeroHasItsSettingsButtonOnlyWhenTheGraphicExists)
{
    const bool present = QORglut_Textures_GetTextureFromList("ViewportSettings") != nullptr;
    if (present) {
        ASSERT_TRUE(W().ViewportSettingsButton);
        EXPECT_EQ(W().ViewportSettingsButton->Parent, W().ViewportPanels[0]);
        EXPECT_EQ(W().ViewportSettingsButton->ClickEvent->GetCommand(), 449);
        EXPECT_FALSE(W().ViewportSettingsButton->Shown);
    }
    // Without the graphics, no button and nothing else missing.
    QORglut_Textures_Cleanup();
    // Cleanup followed by Init leaves a texture list without the settings graphic. The window has
    // to be rebuilt after that, because the button is decided on while the window is constructed.
    QORglut_Textures_Init();
    Rebuild();
    EXPECT_EQ(W().ViewportSettingsButton, nullptr);
    // Looks through the panel's children as well as at the pointer, so a button that was added
    // without being stored in ViewportSettingsButton would also be found.
    for (TGui_Node* c = W().ViewportPanels[0]->FirstChild; c; c = c->Next) {
        auto* b = dynamic_cast<TGui_Button*>(c);
        EXPECT_FALSE(b && b->ClickEvent && b->ClickEvent->GetCommand() == 449);
    }
    for (TKSN_ViewportPanel* p : W().ViewportPanels) EXPECT_NE(p, nullptr);
    EXPECT_NE(W().MessagePanel, nullptr);
}

// [SECTION] Option panels

class OptionPanels : public MainWindowAssembly {
protected:
    // Prepares a paint brush with the flags that make all five panels appear. The collapsed states
    // are global and outlive a test, so they are cleared both here and in TearDown; a flag left
    // set would make a panel in the next test start out collapsed.
    void SetUp() override
    {
        MainWindowAssembly::SetUp();
        Tool = std::make_unique<TKSN_ColorBrush>();
        Tool->Flags |= 0x2 | KSN_TOOL_SYMMETRIC | KSN_TOOL_MIRRORED_INPUT;
        App->currentTool = Tool.get();
        Parent = W().AddNode("", 230, 600);
        std::fill(std::begin(KSN_OptionPanelCollapsed), std::end(KSN_OptionPanelCollapsed), false);
    }
    void TearDown() override
    {
        // The application holds a plain pointer to the tool this fixture owns. It is cleared
        // before the base fixture tears down and before the tool is destroyed with the fixture's
        // members.
        App->currentTool = nullptr;
        MainWindowAssembly::TearDown();
        std::fill(std::begin(KSN_OptionPanelCollapsed), std::end(KSN_OptionPanelCollapsed), false);
    }
    // Rebuilds the panels for the tool that is current at this moment. Emptying the parent first
    // ends the controls of the build before, so tests look their controls up again after each call
    // instead of keeping pointers.
    TGui_Node* Build()
    {
        Parent->Empty();
        KSN_AppendOptionPanels(Parent, App->IsCurrentToolAPaintBrush());
        return Parent;
    }
    // Finds a panel by the number of its title text in the current language. The result is null
    // when the last build left that panel out, which some tests expect.
    TGui_CollapsiblePanel* Panel(int title) { return FindNamed<TGui_CollapsiblePanel>(Parent, Lang.GetText(title)); }

    // Owned here; App->currentTool only borrows it. A test that makes another tool current has to
    // put this one back before its own tool is destroyed.
    std::unique_ptr<TKSN_Tool> Tool;
    TGui_Node* Parent = nullptr;
};

TEST_F(OptionPanels, APaintBrushGetsAllFivePanelsAndTheirIDsAreRecorded)
{
    Build();
    for (int title : {1545, 504, 530, 807, 1144}) EXPECT_NE(Panel(title), nullptr) << Lang.GetText(title);
    EXPECT_EQ(W().CullingPanelID, Panel(1545)->GetID());
    EXPECT_EQ(W().PaintPanelID, Panel(504)->GetID());
    EXPECT_EQ(W().SymmetryPanelID, Panel(530)->GetID());
    // Each title bar flips its remembered state through the dispatcher.
    const std::pair<int, int> titleCommands[] = {{1545, 130}, {504, 132}, {530, 136}, {807, 131}, {1144, 133}};
    for (auto [title, command] : titleCommands) EXPECT_EQ(Panel(title)->Toggle->ClickEvent->GetCommand(), command);

    // Not a paint brush: no "Paint" panel, and its ID is cleared.
    auto navigator = std::make_unique<TKSN_MoveView>();
    // The navigator is a local of this test while the application keeps a plain pointer to it, so
    // the brush is made current again before the test body ends.
    App->currentTool = navigator.get();
    Build();
    EXPECT_EQ(Panel(504), nullptr);
    EXPECT_EQ(W().PaintPanelID, 0u);
    App->currentTool = Tool.get();
}

// Changing the culling method does not alter controls that are already built. Each half therefore
// sets the method, builds again and looks the boxes up afresh.
TEST_F(OptionPanels, SmartCullingOptionsFollowTheCullingMethodAfterARebuild)
{
    Project->SetCullingMethod(2);
    Project->UpdateEffectiveCullingMethod();
    ASSERT_EQ(Project->GetCullingMethod(), 2);
    Build();
    EXPECT_NE(FindNamed(Parent, "Smart Culling Options"), nullptr);
    auto* smart = FindNamed<TGui_CheckBox>(Parent, Lang.GetText(1668));
    ASSERT_NE(smart, nullptr);
    EXPECT_TRUE(smart->Pressed);
    EXPECT_EQ(smart->ChangeEvent->GetCommand(), 99);

    // After this the box for method 2 is still in the panel but no longer pressed; what disappears
    // is the group of smart options.
    EXPECT_TRUE(Run(97));   // "None"
    Build();
    EXPECT_EQ(FindNamed(Parent, "Smart Culling Options"), nullptr);
    auto* none = FindNamed<TGui_CheckBox>(Parent, Lang.GetText(847));
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->Pressed);
    EXPECT_FALSE(FindNamed<TGui_CheckBox>(Parent, Lang.GetText(1668))->Pressed);
}

// The two smart-culling boxes share a row: the right one stands in the right
// column, or after the left one's caption where that runs past the middle.
TEST_F(OptionPanels, TheSmartCullingBoxesDoNotOverlapInAnyPanelWidth)
{
    // Method 2 is what brings the smart options into the panel, so without it there would be no
    // pair of boxes to measure.
    Project->SetCullingMethod(2);
    Project->UpdateEffectiveCullingMethod();
    for (int width : {230, 320, 150}) {
        SCOPED_TRACE(width);
        Parent->Width = width;
        Build();
        auto* align = FindNamed<TGui_CheckBox>(Parent, "Auto Align Brush");
        ASSERT_NE(align, nullptr);
        TGui_CheckBox* back = nullptr;
        // The right-hand box is recognised by its command, 63, among the siblings of the left one,
        // so the search does not depend on its caption.
        for (TGui_Node* c = align->Parent->FirstChild; c; c = c->Next)
            if (auto* box = dynamic_cast<TGui_CheckBox*>(c); box && box->BoolVariableEvent &&
                                                             box->BoolVariableEvent->GetCommand() == 63)
                back = box;
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->Y, align->Y);
        EXPECT_GT(back->X, align->X + align->Width) << "the left caption stays readable";
        const TGui_Node* content = align->Parent;
        // The left edge of the right column: the margin plus half of the width between the
        // margins. For a content node 230 wide with a margin of 8 this is 8 + 214 / 2 = 115.
        const int half = content->MarginX + (content->Width - 2 * content->MarginX) / 2;
        EXPECT_GE(back->X, half) << "never left of the right column";
        // Four pixels have to stay free before the column. With the column at 115, a left box
        // ending at 111 leaves the right box exactly on it. One ending at 112 does not meet the
        // condition, and then just the two looser checks above apply.
        if (align->X + align->Width + 4 <= half) {
            EXPECT_EQ(back->X, half) << "a wide panel keeps the column";
        }
    }
}

TEST_F(OptionPanels, FalloffAndCutoffAreShownButDisabledWhileAngleFadeIsOff)
{
    for (bool fade : {false, true}) {
        SCOPED_TRACE(fade);
        Project->DoAngleFade = fade;
        Build();
        for (int label : {855, 1674}) {
            TGui_TextAndGauge* gauge = nullptr;
            // The body ends in a break, so this runs once at most and serves as a null check on
            // the panel. If the panel is missing, gauge stays null and the assertion below reports
            // it.
            for (TGui_Node* n = Panel(1545); n && !gauge;) {
                // The gauges are found by their caption.
                std::function<TGui_TextAndGauge*(TGui_Node*)> find = [&](TGui_Node* at) -> TGui_TextAndGauge* {
                    // Compares the text of the gauge's caption node, not the gauge's own name,
                    // which is why FindNamed does not do here. The search goes into children too,
                    // and the first match ends it.
                    for (TGui_Node* c = at->FirstChild; c; c = c->Next) {
                        auto* g = dynamic_cast<TGui_TextAndGauge*>(c);
                        if (g && std::string(g->Caption->GetName()) == Lang.GetText(label)) return g;
                        if (auto* deeper = find(c)) return deeper;
                    }
                    return nullptr;
                };
                gauge = find(n);
                break;
            }
            ASSERT_NE(gauge, nullptr) << Lang.GetText(label);
            EXPECT_TRUE(gauge->Shown);
            EXPECT_EQ(gauge->IsEnabled(), fade);
            // Caption 855 belongs to command 57 and caption 1674 to command 58.
            EXPECT_EQ(gauge->Gauge->FloatVariableEvent->GetCommand(), label == 855 ? 57 : 58);
        }
    }
}

TEST_F(OptionPanels, ThePaintingTabHasFourSymmetryBoxesOtherTabsTwo)
{
    const std::pair<int, int> cases[] = {{3, 4}, {1, 2}, {4, 2}};
    for (auto [tab, boxes] : cases) {
        SCOPED_TRACE(tab);
        App->SetToolTypeTab(tab);
        // Set again after the tab switch, so that the panels are built for the flagged brush
        // whatever tool the switch left current.
        App->currentTool = Tool.get();
        Build();
        int found = 0;
        // Each comparison adds 0 or 1, so found is the number of the four captions that are
        // present.
        for (int label : {598, 538, 438, 425}) found += FindNamed<TGui_CheckBox>(Panel(530), Lang.GetText(label)) != nullptr;
        EXPECT_EQ(found, boxes);
    }
    // Symmetry off: the boxes after "Use Symmetry" are disabled.
    App->SetToolTypeTab(3);
    App->currentTool = Tool.get();
    Project->UseSymmetry = false;
    Build();
    EXPECT_TRUE(FindNamed<TGui_CheckBox>(Panel(530), Lang.GetText(598))->IsEnabled());
    EXPECT_FALSE(FindNamed<TGui_CheckBox>(Panel(530), Lang.GetText(538))->IsEnabled());
}

TEST_F(OptionPanels, AFlaggedPanelIsRebuiltCollapsedAndItsTitleBarFlipsTheFlag)
{
    Build();
    EXPECT_FALSE(Panel(504)->IsCollapsed());
    // The command flips the global flag, and the test reads its effect from the next build. Entry
    // 2 of the flags is the "Paint" panel; the check on panel 1545 shows that its neighbour keeps
    // its own state.
    EXPECT_TRUE(Run(132));   // the "Paint" title bar
    EXPECT_TRUE(KSN_OptionPanelCollapsed[2]);
    Build();
    EXPECT_TRUE(Panel(504)->IsCollapsed());
    EXPECT_FALSE(Panel(1545)->IsCollapsed());
    EXPECT_TRUE(Run(132));
    Build();
    EXPECT_FALSE(Panel(504)->IsCollapsed());
}

TEST_F(OptionPanels, TabletAndMouseWheelBuildNothingWithoutATool)
{
    App->currentTool = nullptr;
    Parent->Empty();
    SetupTabletPanel(Parent);
    EXPECT_EQ(SetupMouseWheelPanel(Parent), nullptr);
    EXPECT_EQ(Parent->FirstChild, nullptr);
}

// [SECTION] General commands

TEST_F(MainWindowAssembly, CommandsTenToTwelveFlashOnlyWhenTheTabChanges)
{
    // Command 9 takes the tab from its integer, while 10, 11 and 12 have fixed targets: tabs 1, 0
    // and 2. Starting on tab 1 makes the first step a real change.
    W().CurrentTab = 1;
    EXPECT_TRUE(Run(9, 1, 2));
    EXPECT_EQ(W().CurrentTab, 2);
    EXPECT_TRUE(Run(10, 1, 7));   // an integer other than 1 or 2 only switches
    EXPECT_EQ(W().CurrentTab, 1);
    EXPECT_EQ(CountQueued(441), 1);
    EXPECT_TRUE(Run(12));
    EXPECT_EQ(W().CurrentTab, 2);
    EXPECT_TRUE(Run(11));
    EXPECT_EQ(W().CurrentTab, 0);
}

TEST_F(MainWindowAssembly, CopyingGroupsTakesTheNearestSourcePolygonFacingTheSameWay)
{
    // The destination is looked for before the source, so an empty project reports the missing
    // destination, and a project with one cube reports the missing source.
    EXPECT_FALSE(Run(123));
    ASSERT_FALSE(Provider.Boxes.empty());
    EXPECT_EQ(Provider.Boxes.back().Text, "Cannot find the destination object");

    TKSN_Mesh* target = AddCube("Target", 0.0f);
    EXPECT_FALSE(Run(123));
    EXPECT_EQ(Provider.Boxes.back().Text, "Cannot find the source object");
    EXPECT_FALSE(Run(124));
    EXPECT_EQ(Provider.Boxes.back().Text, "Cannot find the source object");

    // The source: a slightly larger cube with two groups, "Left" on the -x
    // face and "Rest" everywhere else.
    TKSN_Mesh* source = AddCube("Source", 0.0f, 1.2f);
    source->Groups2->Empty();
    for (const char* name : {"Left", "Rest"}) {
        auto* g = new TQORGroup2;
        g->SetName("%s", name);
        // Taken before the group is added, so it equals the place the group is about to get: 0 for
        // "Left" and 1 for "Rest".
        g->Index = source->Groups2->GetItemCount();
        source->Groups2->AddItem(g);
    }
    // Face 4 is the cube's -x side.
    for (int p = 0; p < 6; ++p) source->Polygons[p].Group = p == 4 ? 0 : 1;
    // Building the cubes may have queued events, and the count of 431 below is meant for the copy
    // alone.
    QOREvents_Clean();
    EXPECT_TRUE(Run(123));
    ASSERT_EQ(target->Groups2->GetItemCount(), 2);
    EXPECT_STREQ(target->Groups2->GetItemAs(0)->GetName(), "Left");
    for (int p = 0; p < 6; ++p) EXPECT_EQ(target->Polygons[p].Group, p == 4 ? 0 : 1) << p;
    EXPECT_EQ(CountQueued(431), 1);
}

TEST_F(MainWindowAssembly, PickingAMaterialMakesItTheCurrentObjectsCurrentOrNone)
{
    // Runs command 117 at once with the event on the stack. The index travels in the event's index
    // field, so the lambda sets it with SetIndex and does not go through Run.
    auto pick = [](int index) {
        TQOREvent e(KestruneEvents_CommandCB, 0, 117);
        e.SetIndex(index);
        return QORProcessEventNow(&e);
    };
    QOREvents_Clean();
    EXPECT_FALSE(pick(0)) << "no current object";
    EXPECT_EQ(QOREvents_GetEventCount(), 0);

    TKSN_Mesh* other = AddCube("Other", 3.0f);
    TKSN_Mesh* mesh = AddCube("Cube", 0.0f);
    mesh->Materials->AddItem(KSN_NewMaterial("Eyes"));   // "Skin", "Eyes"
    Project->SetCurrentObject(mesh->GetOwnerObject());
    ASSERT_EQ(Project->GetPolyMesh(), mesh);
    // With two materials, 0 and 1 are valid. Anything outside, 2 as well as -1 and -2, ends as -1,
    // which stands for no current material.
    const struct {
        int Index, Current;
    } cases[] = {{-1, -1}, {0, 0}, {1, 1}, {2, -1}, {-2, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Index);
        // Starting from material 0 means that a -1 afterwards was set by the command and is not
        // left over from the case before.
        mesh->SetCurrentMaterial(0);
        QOREvents_Clean();
        EXPECT_TRUE(pick(c.Index));
        EXPECT_EQ(mesh->GetCurrentMaterial(), c.Current);
        EXPECT_EQ(Queued(), (std::vector<std::pair<int, uint32_t>>{{434, 0u}}));
    }
    EXPECT_EQ(other->GetCurrentMaterial(), -1) << "only the current object's";
}

TEST_F(MainWindowAssembly, AFolderAmongTheFirstTwoEntriesCountsAsMissing)
{
    AddCube("Target", 0.0f);
    auto* folder = new TKSN_ObjectTreeGroup();
    folder->SetName("Folder");
    // The folder is linked into the same tree as the objects. The lookup goes by entries and does
    // not skip the folder to reach the next object, so the command refuses although two cubes
    // exist.
    Project->Objects->LinkChild(folder);
    AddCube("Source", 3.0f);
    EXPECT_FALSE(Run(123));
    ASSERT_FALSE(Provider.Boxes.empty());
    EXPECT_EQ(Provider.Boxes.back().Text, "Cannot find the destination object");
}

TEST_F(MainWindowAssembly, WeldingReportsItsCountAndNothingEligibleStillSucceeds)
{
    // Three stages: no object at all, a cube with nothing selected, and a cube with all its
    // vertices selected. The first two print the same message and still return true.
    EXPECT_TRUE(Run(179));
    EXPECT_EQ(LastPrinted(), Lang.GetText(1540));
    TKSN_Mesh* mesh = AddCube("Cube", 0.0f);
    EXPECT_TRUE(Run(179));   // nothing selected
    EXPECT_EQ(LastPrinted(), Lang.GetText(1540));
    for (int v = 0; v < mesh->GetVCount(); ++v) mesh->VertexInfo[v].Select = 1.0f;
    // The selection is written straight into VertexInfo, so the count is set by hand to agree with
    // it.
    mesh->SelectedVertexCount = mesh->GetVCount();
    if (mesh->GetSelectedVertexCount() <= 0) GTEST_SKIP() << "the mesh counts its selection elsewhere";
    EXPECT_TRUE(Run(179));
    // The number in the message counts objects, not vertices.
    EXPECT_EQ(LastPrinted(), "Welded the vertices in (1) object(s)");
}

TEST_F(MainWindowAssembly, TheOpenGLReportIsOneLineOfNineTabSeparatedFields)
{
    std::string documents;
    ASSERT_TRUE(TOS::GetDocumentsPath(documents));
    fs::create_directories(documents);
    const fs::path report = fs::path(documents) / "Kestrune_OpenGL_Report.txt";
    // Removes a report from an earlier run, so that the lines read below can only come from this
    // command.
    fs::remove(report);
    EXPECT_TRUE(Run(142));
    std::ifstream in(report);
    std::string line, more;
    ASSERT_TRUE(std::getline(in, line)) << report;
    EXPECT_FALSE(std::getline(in, more));
    // Nine fields have eight tabs between them.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 8) << line;
}

TEST_F(MainWindowAssembly, UndoAndRedoCommandsStepTheProjectAndRedisplay)
{
    AddCube("Cube", 0.0f);
    // The caller owns the list that GetObjectList returns, hence the unique_ptr; the objects in it
    // stay with the project.
    std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
    Project->SetCurrentObject((*objects)[0]);
    Project->BeforeSelect("Select");
    // The frame counter is moved on by hand before undo and again before redo, so that recording,
    // undo and redo each have a frame number of their own.
    ++App->frameCounter;
    ASSERT_NE(Project->UndoList, nullptr);
    ASSERT_EQ(Project->RedoList, nullptr);
    const int before = RedisplaysPosted();
    EXPECT_TRUE(Run(148));
    EXPECT_NE(Project->RedoList, nullptr) << "the step moved to the redo list";
    ++App->frameCounter;
    EXPECT_TRUE(Run(149));
    EXPECT_EQ(Project->RedoList, nullptr) << "and back";
    EXPECT_NE(Project->UndoList, nullptr);
    EXPECT_GE(RedisplaysPosted() - before, 2);
}

TEST_F(MainWindowAssembly, SymmetrySwitchPrintsItsStateAndRebuildsTheToolTab)
{
    Project->UseSymmetry = false;
    // Operation mode 1 with an integer sets the state; GetInt at the end reads the same command's
    // value back.
    TQOREvent set(KestruneEvents_CommandCB, 0, 125);
    set.operationMode = 1;
    set.intParameters[0] = 1;
    EXPECT_TRUE(QORProcessEventNow(&set));
    EXPECT_TRUE(Project->UseSymmetry);
    EXPECT_EQ(LastPrinted(), Lang.GetText(399));
    EXPECT_EQ(CountQueued(431), 1);
    EXPECT_EQ(GetInt(125), 1);
}

// [SECTION] System and window input

TEST_F(MainWindowAssembly, WebPagesAndTheLauncherGoThroughTheProvider)
{
    // These two refuse, and the single page counted after command 184 shows that they opened
    // nothing.
    EXPECT_FALSE(Run(182));
    EXPECT_FALSE(Run(190));
    EXPECT_TRUE(Run(184));
    ASSERT_EQ(Provider.Pages.size(), 1u);
    EXPECT_EQ(Provider.Pages[0], Lang.GetText(251));

    // The launcher in the main folder gets exactly "-FROM_MAIN_APP".
    const fs::path main = Store.Folder / "main";
    fs::create_directories(main);
    // OS is shared by the tests, so the real path is kept here and put back on the last line.
    const std::string saved = OS.MainPath;
    OS.MainPath = main.string() + "/";
    const fs::path launcher = main / "Kestrune-Launcher.app";
    std::ofstream(launcher) << "#!/bin/sh\n";
    fs::permissions(launcher, fs::perms::owner_all);
    EXPECT_TRUE(Run(185));
    ASSERT_EQ(Provider.Programs.size(), 1u);
    EXPECT_EQ(Provider.Programs[0].first, launcher.string());
    EXPECT_EQ(Provider.Programs[0].second, std::vector<std::string>{"-FROM_MAIN_APP"});

    // Missing: the OS layer's error, and the program runs on.
    fs::remove(launcher);
    // The boxes are emptied so that the one counted below belongs to the missing launcher. The
    // program count staying at 1 shows that no second launch was recorded.
    Provider.Boxes.clear();
    EXPECT_TRUE(Run(185));
    EXPECT_EQ(Provider.Programs.size(), 1u);
    ASSERT_EQ(Provider.Boxes.size(), 1u);
    EXPECT_EQ(Provider.Boxes[0].Kind, TOSBoxKind::Error);
    OS.MainPath = saved;
}

TEST_F(MainWindowAssembly, QueuedResizesKeepTheMinimumSize)
{
    // The smallest size is 800 x 544. A smaller request queues command 140 with just the short
    // side raised, as 799 x 600 becomes 800 x 600. A size that is large enough queues 141
    // unchanged.
    struct {
        int x, y, command, qx, qy;
    } const cases[] = {{799, 600, 140, 800, 600}, {1024, 543, 140, 1024, 544}, {1024, 768, 141, 1024, 768}};
    for (const auto& c : cases) {
        QOREvents_Clean();
        TQOREvent e(KestruneEvents_CommandCB, W().GetID(), -9992);
        e.SetX(c.x);
        e.SetY(c.y);
        EXPECT_TRUE(QORProcessEventNow(&e));
        ASSERT_EQ(QOREvents_GetEventCount(), 1);
        EXPECT_EQ(QOREvents_PeekEvent(0)->GetCommand(), c.command);
        EXPECT_EQ(QOREvents_PeekEvent(0)->GetX(), c.qx);
        EXPECT_EQ(QOREvents_PeekEvent(0)->GetY(), c.qy);
    }
    // Not owned by the main window: nothing.
    QOREvents_Clean();
    // The same command with owner 0 instead of the main window's ID.
    TQOREvent stray(KestruneEvents_CommandCB, 0, -9992);
    stray.SetX(10);
    stray.SetY(10);
    EXPECT_FALSE(QORProcessEventNow(&stray));
    EXPECT_EQ(QOREvents_GetEventCount(), 0);
}

TEST_F(MainWindowAssembly, VisibilityChangesAreNamedInTheMessagePanel)
{
    TQOREvent e(KestruneEvents_CommandCB, W().GetID(), -9990);
    // 2 is the status GLUT gives for a window that is partly covered.
    e.intParameters[0] = 2;
    EXPECT_TRUE(QORProcessEventNow(&e));
    EXPECT_EQ(LastPrinted(), "QORGLUT_PARTIALLY_RETAINED");
}

TEST_F(MainWindowAssembly, ADroppedProjectAsksFirstAndAMissingFileChangesNothing)
{
    const fs::path file = Store.Folder / "dropped.Kestrune";
    std::ofstream(file) << "not a project";
    Layout();
    TKSN_ViewportPanel* panel = W().ViewportPanels[0];
    // Sends the drop as the window system would, owned by the main window and aimed at the centre
    // of viewport 0. The absolute position used for this is valid only after Layout, which has to
    // run first.
    auto drop = [&](const std::string& path) {
        TQOREvent e(KestruneEvents_CommandCB, W().GetID(), -9991);
        e.SetX(panel->AbsX + panel->Width / 2);
        e.SetY(panel->AbsY + panel->Height / 2);
        e.AssignStringParameter(path.c_str(), 0);
        return QORProcessEventNow(&e);
    };
    TKSN_Project* before = Project;
    Provider.Boxes.clear();
    // A missing file is handled without a question: the command returns true and no box appears.
    EXPECT_TRUE(drop((Store.Folder / "missing.Kestrune").string()));
    EXPECT_TRUE(Provider.Boxes.empty());
    // With No as the answer the file is not loaded, so its contents do not matter to this case.
    Provider.Answers = {TOSBoxAnswer::No};
    EXPECT_TRUE(drop(file.string()));
    ASSERT_EQ(Provider.Boxes.size(), 1u);
    EXPECT_EQ(Provider.Boxes[0].Text, Lang.GetText(381));
    EXPECT_EQ(Project, before);
}

TEST_F(MainWindowAssembly, TheKeyInputCountsAndQueuesTheViewportKeyCommand)
{
    TQOREvent e(KestruneEvents_CommandCB, W().GetID(), -9994);
    e.intParameters[0] = 'x';
    const int before = W().InputEventCount;
    EXPECT_TRUE(QORProcessEventNow(&e));
    EXPECT_EQ(W().InputEventCount, before + 1);
    // The key input is stamped with the counter's value after the increase, not before it.
    EXPECT_EQ(W().LastKeyInputCount, W().InputEventCount);
    EXPECT_EQ(CountQueued(295), 1);
}

TEST_F(MainWindowAssembly, AnImageRenamedAsAProjectKeepsTheOldProjectAndNamesTheFile)
{
    AddCube("Kept", 0.0f);
    // The inner block closes the stream, so the bytes are on disk before the drop reads the file.
    const fs::path file = Store.Folder / "picture.Kestrune";
    {
        std::ofstream out(file, std::ios::binary);
        // The eight-byte PNG signature followed by the length and name of the header chunk, 16
        // bytes in all: recognisable as an image, but not a complete one.
        const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
        out.write(reinterpret_cast<const char*>(png), sizeof png);
    }
    Layout();
    TKSN_ViewportPanel* panel = W().ViewportPanels[0];
    TQOREvent e(KestruneEvents_CommandCB, W().GetID(), -9991);
    e.SetX(panel->AbsX + panel->Width / 2);
    e.SetY(panel->AbsY + panel->Height / 2);
    e.AssignStringParameter(file.c_str(), 0);
    TKSN_Project* before = Project;
    Provider.Boxes.clear();
    // Yes lets the loading go ahead, so the old project has to survive a real attempt and not a
    // refusal by the user.
    Provider.Answers = {TOSBoxAnswer::Yes};
    EXPECT_TRUE(QORProcessEventNow(&e));
    EXPECT_EQ(Project, before);
    EXPECT_EQ(Project->GetObjectCount(), 1);
    bool named = false;
    // The file name may turn up in a message box or in a printed line; either is accepted.
    for (const auto& box : Provider.Boxes) named |= box.Text.find("picture.Kestrune") != std::string::npos;
    for (const std::string& line : g_Printed) named |= line.find("picture.Kestrune") != std::string::npos;
    EXPECT_TRUE(named) << "the message names the file";
}

// [SECTION] The empty project

namespace {

// Collects IDs and not pointers, because menus are rebuilt while the items run and a stored
// pointer could then be dead. Menus nested inside other nodes are found too; the starting node
// itself is not tested.
void CollectMenus(TGui_Node* node, std::vector<uint32_t>& out)
{
    for (TGui_Node* c = node->FirstChild; c; c = c->Next) {
        if (dynamic_cast<TGui_Menu*>(c)) out.push_back(c->GetID());
        CollectMenus(c, out);
    }
}

} // namespace

// Every item of every menu, on an empty project, with every question
// answered by closing it and every file or colour dialog cancelled: each
// completes or refuses, nothing throws, nothing is added.
TEST_F(MainWindowAssembly, EveryMenuItemOnAnEmptyProjectCompletesOrRefuses)
{
    Provider.ConfirmColour = false;
    std::vector<uint32_t> menus;
    CollectMenus(&W(), menus);
    ASSERT_FALSE(menus.empty());
    int ran = 0;
    for (uint32_t menuID : menus) {
        // Has no end condition of its own. It stops when the menu no longer exists or when the
        // index passes the items the menu has at that moment, since their number can change
        // between passes.
        for (int index = 0;; ++index) {
            // Menus rebuild themselves when they open and after commands:
            // look the menu and its item up again each time.
            auto* menu = dynamic_cast<TGui_Menu*>(__GetThingyFromID(menuID));
            if (!menu) break;
            menu->OnPopup();
            // Opening the menu may queue work that rebuilds it, so the queue runs first and the
            // menu is looked up by ID once more.
            KestruneEvents_ProcessEvents();
            menu = dynamic_cast<TGui_Menu*>(__GetThingyFromID(menuID));
            if (!menu) break;
            std::vector<TGui_MenuText*> items = RealItems(menu);
            if (index >= int(items.size())) break;
            TGui_MenuText* item = items[size_t(index)];
            if (!item->IsEnabled() || !item->ClickEvent) continue;
            SCOPED_TRACE(std::string(item->GetName()) + " (" + std::to_string(item->ClickEvent->GetCommand()) + ")");
            // The command may rebuild the menu and free the item together with its click event, so
            // a copy on the stack is run. The item is set as dispatcher, as in a real click.
            TQOREvent copy(item->ClickEvent);
            copy.SetDispatcher(item);
            // Commands may queue further commands, so the queue is worked off in up to five
            // passes. The limit keeps a command that queues itself again from holding the test for
            // ever; what remains is thrown away below.
            EXPECT_NO_THROW({
                QORProcessEventNow(&copy);
                for (int pass = 0; pass < 5 && QOREvents_GetEventCount() > 0; ++pass) KestruneEvents_ProcessEvents();
            });
            QOREvents_Clean();
            ASSERT_TRUE(MainWindow && Project);
            EXPECT_EQ(Project->GetObjectCount(), 0);
            ++ran;
        }
    }
    // Guards against a run that passes because nearly all items were disabled or not found.
    EXPECT_GT(ran, 20);
}

TEST_F(MainWindowAssembly, SmoothingTextureCoordinatesMovesOnlySelectedVerticesTowardTheirNeighbours)
{
    EXPECT_FALSE(Run(120)) << "no current object";
    // A 3 x 3 grid of 4 quads; its centre's texture vertex is pulled aside.
    TKSN_Object* object = Project->CreateNewObject();
    auto* mesh = new TKSN_Mesh(object);
    object->Mesh.reset(mesh);
    mesh->Create(9, 9, 9, 4);
    for (int v = 0; v < 9; ++v) {
        mesh->baseVertices[3 * v] = float(v % 3);
        mesh->baseVertices[3 * v + 1] = float(v / 3);
        mesh->tVertices[2 * v] = float(v % 3) * 0.5f;
        mesh->tVertices[2 * v + 1] = float(v / 3) * 0.5f;
    }
    // Entries 8 and 9 are u and v of vertex 4, the centre, which moves from (0.5, 0.5) to (0.9,
    // 0.2).
    mesh->tVertices[8] = 0.9f;
    mesh->tVertices[9] = 0.2f;
    for (int q = 0; q < 4; ++q) {
        // The lower left corner of quad q. Quad 3 has x = 1, y = 1 and base 4, which gives the
        // corners 4, 5, 8 and 7.
        const int x = q % 2, y = q / 2, base = y * 3 + x;
        const int corners[4] = {base, base + 1, base + 4, base + 3};
        TQORPolygon& quad = mesh->Polygons[q];
        quad.SetCount(4);
        for (int k = 0; k < 4; ++k) quad.Points[k].V = quad.Points[k].VT = corners[k];
    }
    mesh->AfterRawBuild();
    Project->SetCurrentObject(object);
    for (int v = 0; v < 9; ++v) mesh->VertexInfo[v].Select = v == 4 ? 1.0f : 0.0f;
    EXPECT_TRUE(Run(120));
    // The four neighbours along the edges lie at (0.5, 0), (0, 0.5), (1, 0.5) and (0.5, 1); their
    // mean is (0.5, 0.5), the place the centre was pulled from.
    EXPECT_NEAR(mesh->tVertices[8], 0.5f, 1e-5f);
    EXPECT_NEAR(mesh->tVertices[9], 0.5f, 1e-5f);
    // Entries 2 and 3 belong to vertex 1, a neighbour of the centre that is not selected.
    EXPECT_FLOAT_EQ(mesh->tVertices[2], 0.5f) << "an unselected vertex stays";
    EXPECT_FLOAT_EQ(mesh->tVertices[3], 0.0f);
}

TEST_F(MainWindowAssembly, TheChannelStrengthGaugeSetsTheChannelAndAMissingPieceRefuses)
{
    TKSN_Mesh* mesh = AddCube("Cube", 0.0f);
    TQORMaterial* material = mesh->Materials->GetItemAs(0);
    ASSERT_NE(material, nullptr);
    auto* gauge = new TGui_Gauge(&W());
    gauge->Minimum = 0;
    gauge->Maximum = 100;
    // 40 on a scale from 0 to 100 is stored as 0.4.
    gauge->Value = 40.0f;
    // The command finds its target by IDs: the material, the mesh and, as dispatcher, the gauge
    // whose value it reads. Dispatcher 0 stands for a command that no gauge raised.
    auto edit = [&](int command, const char* channel, uint32_t dispatcher) {
        TQOREvent e(KestruneEvents_CommandCB, 0, command);
        e.idParameters[0] = material->GetID();
        e.idParameters[1] = mesh->GetID();
        e.AssignStringParameter(channel, 0);
        e.dispatcherID = dispatcher;
        return QORProcessEventNow(&e);
    };
    EXPECT_TRUE(edit(170, "Color", gauge->GetID()));
    EXPECT_FLOAT_EQ(material->GetChannelFromName("Color")->Strength, 0.4f);
    EXPECT_TRUE(edit(171, "Bump", gauge->GetID()));
    EXPECT_FLOAT_EQ(material->GetChannelFromName("Bump")->Offset, 0.4f);
    EXPECT_FALSE(edit(170, "No Such Channel", gauge->GetID()));
    EXPECT_FALSE(edit(170, "Color", 0)) << "not raised by a gauge";
    // The colour dialog: cancelled changes nothing, confirmed stores.
    Provider.ConfirmColour = false;
    EXPECT_TRUE(edit(168, "Color", 0));
    // The queue is not emptied before this, so the zero also covers the gauge edits above.
    EXPECT_EQ(CountQueued(434), 0);
    Provider.ConfirmColour = true;
    EXPECT_TRUE(edit(168, "Color", 0));
    EXPECT_EQ(CountQueued(434), 1);
}

TEST_F(OptionPanels, ADeformerWithoutAxisLocksShowsSnapRightUnderItsSeparator)
{
    for (bool locks : {true, false}) {
        SCOPED_TRACE(locks);
        auto deformer = std::make_unique<TKSN_MoveInPlane>();
        if (locks)
            deformer->Flags |= KSN_TOOL_HONOURS_AXIS_LOCKS;
        else
            deformer->Flags &= ~KSN_TOOL_HONOURS_AXIS_LOCKS;
        App->currentTool = deformer.get();
        Build();
        TGui_Node* control = Panel(1545);
        ASSERT_NE(control, nullptr);
        auto* separator = FindNamed<TGui_Separator>(control, Lang.GetText(1547));
        auto* snap = FindNamed<TGui_CheckBox>(control, Lang.GetText(1549));
        ASSERT_TRUE(separator && snap);
        EXPECT_EQ(FindNamed<TGui_Text>(control, Lang.GetText(797)) != nullptr, locks);
        // With axis locks a further row of 16 stands between the separator and the snap box, so
        // the box is 32 below the separator; without them it moves up to 16.
        EXPECT_EQ(snap->Y, separator->Y + (locks ? 32 : 16));
        EXPECT_EQ(snap->BoolVariableEvent->GetCommand(), 48);
        EXPECT_FALSE(snap->IsEnabled()) << "this deformer cannot snap";
        // The deformer is destroyed at the end of this pass, so the fixture's brush becomes
        // current again and the controls built for the deformer are removed.
        App->currentTool = Tool.get();
        Parent->Empty();
    }
}

TEST_F(MainWindowAssembly, StartUpShowsTheSplashPrintsTheWelcomeAndLoadsTheEnvironmentWhenItsFilesExist)
{
    const fs::path main = Store.Folder / "envmain";
    fs::create_directories(main / "Data");
    const std::string saved = OS.MainPath;
    OS.MainPath = main.string() + "/";
    // Clears the running flag, the printed lines and the queue first, so that what is checked
    // afterwards comes from this start-up and not from the one before.
    auto startUp = [&] {
        App->running = false;
        g_Printed.clear();
        QOREvents_Clean();
        EXPECT_TRUE(Run(121));
        EXPECT_TRUE(App->running);
        ASSERT_GE(g_Printed.size(), 2u);
        EXPECT_NE(g_Printed[g_Printed.size() - 2].find("Running in 64 bit mode."), std::string::npos);
        EXPECT_NE(g_Printed.back().find("Welcome to Kestrune-Vessuna"), std::string::npos);
        EXPECT_TRUE(W().SplashWindow->Shown);
        EXPECT_TRUE(App->splashTimer.IsTiming());
    };
    // Only the object: no environment.
    std::ofstream(main / "Data" / "Environment.OBJ") << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
    startUp();
    EXPECT_EQ(App->environmentMesh, nullptr);
    EXPECT_EQ(CountQueued(432), 0);
    // With its map too: the environment mesh is read, and the interface refreshed.
    std::ofstream(main / "Data" / "EnvironmentMap_Grey.BMP") << "BM";
    startUp();
    ASSERT_NE(App->environmentMesh, nullptr);
    EXPECT_EQ(App->environmentMesh->GetPCount(), 1);
    EXPECT_TRUE(App->environmentMesh->ForceColorTextureDisplay);
    EXPECT_NE(App->environmentMeshDeleter, nullptr) << "the application frees the mesh when it ends";
    EXPECT_EQ(CountQueued(432), 1);
    OS.MainPath = saved;
}

TEST_F(MainWindowAssembly, RemovingAFolderLeavesTheTreesOwnRoot)
{
    auto* folder = new TKSN_ObjectTreeGroup();
    folder->SetName("Folder");
    Project->Objects->LinkChild(folder);
    // Kept because the folder is deleted by the command; afterwards its ID can still be looked up,
    // while its pointer must not be used.
    const uint32_t id = folder->GetID();
    EXPECT_TRUE(Run(14, 1, 0, 0.0f, id));
    EXPECT_EQ(__GetThingyFromID(id), nullptr);
    EXPECT_EQ(Project->Objects->GetChild(), nullptr);
    // Asking to remove the root succeeds and queues 441 like a real removal, which makes two in
    // all, but the root stays in place.
    EXPECT_TRUE(Run(14, 1, 0, 0.0f, Project->Objects->GetID()));
    EXPECT_EQ(__GetThingyFromID(Project->Objects->GetID()), Project->Objects) << "the root stays";
    EXPECT_EQ(CountQueued(441), 2);
}

TEST_F(MainWindowAssembly, ANewWindowSizeScalesTheMessageWindowButKeepsItAtLeast50High)
{
    // The height follows the window: 200 * 384 / 768 = 100. In the second case 60 * 384 / 768 = 30
    // lies below the limit and becomes 50.
    struct {
        int before, x, y, expected;
    } const cases[] = {{200, 1024, 384, 100}, {60, 1024, 384, 50}};
    for (const auto& c : cases) {
        // Brings the window back to 768 high before each case, since the scale is the new height
        // over the one before.
        QORglut_DispatchReshape(1024, 768);
        W().MessageWindow->Height = c.before;
        TQOREvent e(KestruneEvents_CommandCB, 0, 141);
        e.SetX(c.x);
        e.SetY(c.y);
        EXPECT_TRUE(QORProcessEventNow(&e));
        EXPECT_EQ(W().Width, c.x);
        EXPECT_EQ(W().Height, c.y);
        EXPECT_EQ(W().MessageWindow->Height, c.expected);
        // The message window stays on the lower edge: at a height of 384 it starts at 284 in the
        // first case and at 334 in the second.
        EXPECT_EQ(W().MessageWindow->Y, c.y - c.expected);
    }
}
