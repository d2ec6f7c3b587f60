// The layer window as a real toolkit window of the main window: rows built
// from the project's layers, clicks through the master with modifier keys,
// the state button, the map-layer operations on the project's map-layer
// group with real map sources, and the sculpt-layer panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "GuiDropDown.h"
#include "GuiMenu.h"
#include "GuiPanel.h"
#include "GuiText.h"
#include "KSN_Gui_LayerWindow.h"
#include "KSN_Layer.h"
#include "KSN_MapLayer.h"
#include "KSN_SculptLayer.h"
#include "KSN_SelectionCommandTestSupport.h"
#include "QORMaterialMapSource.h"
#include "QORString.h"

namespace {

// Drives the layer window through the main window as a user would and checks the project's state
// afterwards. The tests set up layers, call Open to show and lay out the window, then find rows by
// their button and text children. Input goes in either as dispatched mouse events, whose queued
// results need Pump, or as command events handed straight to the callback through Op. Results are
// read from the layers, the map-layer and sculpt-layer groups, the menus and the rebuilt rows.
// Positions are valid only after Layout, and rows must be looked up again after the window is
// refilled.
class LayerWindow : public SelectionCommandFixture {
protected:
    TKSN_LayerWindow* LW() { return MainWindow->LayerWindow; }

    // The ASSERT macros in here end only this helper, not the test that called it. The window is
    // tall enough for many rows, so they can be clicked without scrolling first.
    void Open()
    {
        ASSERT_NE(LW(), nullptr);
        LW()->SetPosition(700, 40);
        LW()->SetSize(240, 700);
        LW()->Show();
        LW()->Update();
        ASSERT_NE(DisplayLayersPanel, nullptr);
        // The toggle flips the state, so it is clicked only when the panel is closed; a click on
        // an open panel would close it.
        if (DisplayLayersPanel->IsCollapsed()) DisplayLayersPanel->Toggle->OnClick(0, 0);
        Pump();   // the toggle's refresh of the window
        Layout();
    }

    // Takes the panel's direct children that are buttons, in child order, which the tests use as
    // the order of the rows from top to bottom. Other children, such as the invitation text, are
    // passed over.
    static std::vector<TGui_Node*> Rows(TGui_Node* panel)
    {
        std::vector<TGui_Node*> rows;
        for (TGui_Node* c = panel->FirstChild; c; c = c->Next)
            if (dynamic_cast<TGui_Button*>(c)) rows.push_back(c);
        return rows;
    }
    // Searches "Display Groups" only and compares the whole name, case included. It returns null
    // when no row has that text, and ClickWith must not be given null.
    static TGui_Node* RowOf(const char* name)
    {
        for (TGui_Node* row : Rows(DisplayLayersPanel))
            for (TGui_Node* c = row->FirstChild; c; c = c->Next)
                if (dynamic_cast<TGui_Text*>(c) && std::string(c->GetName()) == name) return row;
        return nullptr;
    }
    // Green is checked as well because a highlighted row is yellow (1, 1, 0), which the red
    // channel alone would not tell from the marker.
    static bool IsRed(TGui_Node* n) { return n->BackgroundColor[0] == 1.0f && n->BackgroundColor[1] == 0.0f; }
    static bool HasRedMarker(TGui_Node* row)
    {
        for (TGui_Node* c = row->FirstChild; c; c = c->Next)
            if (c->Width == 4 && IsRed(c)) return true;
        return false;
    }

    // A click with modifiers through the master, then the queued events.
    void ClickWith(TGui_Node* node, bool shift, bool alt)
    {
        // The click point is computed from absolute positions, which must be brought up to date
        // first.
        Layout();
        QORglut_SetModifiers(false, alt, shift, false);
        // The point is 2 pixels in from the left edge at half height, so on a row it falls near
        // the left end, clear of the controls further right.
        const int x = node->AbsX + 2, y = node->AbsY + node->Height / 2;
        QORglut_DispatchMouseDown(0, false, x, y);
        QORglut_DispatchMouseUp(x, y);
        // The modifiers are let go before the queue is pumped, while the main window's own held
        // flags are cleared only after it, so that the next click starts with neither key.
        QORglut_SetModifiers(false, false, false, false);
        Pump();
        MainWindow->ShiftHeld = MainWindow->AltHeld = false;
    }

    // Gives the layer numbers in rising order. A layer that is disabled is left out even if its
    // highlight flag is still set.
    static std::vector<int> HighlightedLayers()
    {
        std::vector<int> out;
        for (int n = 0; n <= 29; ++n)
            if (Layer(n)->IsEnabled() && Layer(n)->multiSelected) out.push_back(n);
        return out;
    }

    // [Map layers]
    static TKSN_LayerGroup* Group() { return Project->MapLayers; }
    // Creates the layer directly in the group, without the rename window. The name goes through
    // "%s", so a percent sign in it would be taken literally.
    static TKSN_LayerDefinition* AddMapLayer(const char* name)
    {
        TKSN_LayerDefinition* d = Project->MapLayers->CreateNewLayer();
        d->SetName("%s", name);
        return d;
    }
    static std::vector<std::string> Order()
    {
        std::vector<std::string> names;
        for (TKSN_LayerDefinition* d : Group()->GetAllLayers()) names.push_back(d->GetName());
        return names;
    }
    // Runs one map-layer operation at once, without the queue, and frees the event on return. The
    // definition may be null for operations on the whole group, such as 7 (new) and 15 (merge).
    // The mode and value matter to operation 4, the strength; the text carries the drag payload
    // for operation 11.
    static bool Op(int operation, TKSN_LayerDefinition* d, const char* text = nullptr, int mode = 0, float value = 0)
    {
        std::unique_ptr<TQOREvent> e(NEW_GENERIC_LAYER_EVENT(d, operation, Group()));
        if (text) e->AssignStringParameter(text, 0);
        e->operationMode = mode;
        e->floatParameters[0] = value;
        return Temp_KestruneEvents_CommandCB(e.get());
    }
    // The text a dragged layer carries: a type word and the layer's ID, so a layer with ID 12
    // gives "GenericLayer 12".
    static std::string Payload(TKSN_LayerDefinition* d) { return QORFormat("GenericLayer %u", d->GetID()); }
};

TEST_F(LayerWindow, OnlyAllPolygonsShowsOneHighlightedRowWithTheRedMarker)
{
    EnableLayers(0);
    Open();
    const std::vector<TGui_Node*> rows = Rows(DisplayLayersPanel);
    // Layer 0, "All Polygons", is the only row left when no user layer is enabled.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(HasRedMarker(rows[0]));
    // Yellow (1, 1, 0) is the highlight of a row.
    EXPECT_FLOAT_EQ(rows[0]->BackgroundColor[0], 1.0f);
    EXPECT_FLOAT_EQ(rows[0]->BackgroundColor[1], 1.0f);
    EXPECT_FLOAT_EQ(rows[0]->BackgroundColor[2], 0.0f);
    EXPECT_TRUE(Layer(0)->multiSelected);
}

TEST_F(LayerWindow, ShiftClickHighlightsARangeAndAltClickTakesOneOut)
{
    AddGrid("A");
    EnableLayers(6);
    Project->ChangeLayer(2, false);
    Open();
    ASSERT_EQ(Rows(DisplayLayersPanel).size(), 7u);

    // The range runs from the current layer 2 to the clicked layer 5, both ends included, and the
    // current layer stays where it was.
    ClickWith(RowOf("L5"), true, false);
    EXPECT_EQ(HighlightedLayers(), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(Project->CurrentLayerIndex, 2);

    // Alt removes just the clicked layer: 2, 3, 4, 5 becomes 2, 3, 5.
    ClickWith(RowOf("L4"), false, true);
    EXPECT_EQ(HighlightedLayers(), (std::vector<int>{2, 3, 5}));
    EXPECT_EQ(Project->CurrentLayerIndex, 2);

    // A plain click leaves only the clicked layer, which becomes current.
    ClickWith(RowOf("L3"), false, false);
    EXPECT_EQ(HighlightedLayers(), (std::vector<int>{3}));
    EXPECT_EQ(Project->CurrentLayerIndex, 3);
    EXPECT_TRUE(HasRedMarker(RowOf("L3")));
}

// The operations menu offers the add and remove items and the Layer Brush
// (in no tool list, so this is a way to it) only for a layer that can hold
// polygons; each carries the current layer's index.
TEST_F(LayerWindow, TheOperationsMenuOffersTheLayerBrushForAUserLayerOnly)
{
    // Lists the menu's real items with their click events, in menu order. The pairs hold the
    // items' own event pointers, so the list is collected afresh after each SetupOperationsMenu.
    auto items = [this] {
        std::vector<std::pair<std::string, TQOREvent*>> out;
        for (TGui_Node* c = LW()->OperationsMenu->FirstChild; c; c = c->Next)
            if (auto* item = dynamic_cast<TGui_MenuText*>(c); item && !item->IsSeparator())
                out.emplace_back(item->GetName(), item->ClickEvent);
        return out;
    };
    Project->ChangeLayer(0, false);
    LW()->SetupOperationsMenu();
    auto offered = items();
    ASSERT_EQ(offered.size(), 2u) << "\"All Polygons\" holds no polygons of its own";
    EXPECT_EQ(offered[0].first, Lang.GetText(711));
    EXPECT_EQ(offered[1].first, Lang.GetText(713));

    // The layer is enabled before it is made current, and the menu is set up again because its
    // items depend on the current layer.
    Layer(2)->Enable();
    Project->ChangeLayer(2, false);
    LW()->SetupOperationsMenu();
    offered = items();
    ASSERT_EQ(offered.size(), 7u);
    EXPECT_EQ(offered[2].first, "Layer Brush");
    ASSERT_NE(offered[2].second, nullptr);
    // The item is checked by its event as well: command 322 with index 2, the layer that was
    // current when the menu was set up.
    EXPECT_EQ(offered[2].second->GetCommand(), 322);
    EXPECT_EQ(offered[2].second->GetIndex(), 2);
    for (size_t k : {0u, 1u}) EXPECT_EQ(offered[k].second->GetIndex(), 2) << offered[k].first;
}

TEST_F(LayerWindow, TheStateButtonOfANonHighlightedLayerFirstSelectsIt)
{
    AddGrid("A");
    EnableLayers(4);
    Project->ChangeLayer(2, false);
    Open();
    TGui_Node* row = RowOf("L4");
    ASSERT_NE(row, nullptr);
    // The state button is recognised by its geometry, 20 wide at X 4 within the row. The loop ends
    // with null if no child fits, which the assertion catches before the click.
    TGui_Node* state = row->FirstChild;
    while (state && !(state->Width == 20 && state->X == 4)) state = state->Next;
    ASSERT_NE(state, nullptr);
    ClickWith(state, false, false);
    EXPECT_EQ(Project->CurrentLayerIndex, 4);
    EXPECT_EQ(HighlightedLayers(), (std::vector<int>{4}));
    // One click does both steps, and the selection comes first: the lock lands on layer 4, while
    // layer 2, current until then, stays unlocked.
    EXPECT_TRUE(Layer(4)->Locked);
    EXPECT_FALSE(Layer(2)->Locked);
}

// Dropped and Target are indexes into the starting order A, B, C, D; After is the whole order
// expected once the drop is done.
struct TDropCase {
    int Dropped, Target;
    std::vector<std::string> After;
};

TEST_F(LayerWindow, ADroppedMapLayerLandsRightAfterItsTarget)
{
    // In the first case A is taken out, leaving B, C, D, and put back after C, which gives B, C,
    // A, D. In the second D moves up to follow B. In the third C already stands right after B, and
    // the two are expected to change places.
    const TDropCase cases[] = {
        {0, 2, {"B", "C", "A", "D"}},
        {3, 1, {"A", "B", "D", "C"}},
        {2, 1, {"A", "C", "B", "D"}},
    };
    for (const TDropCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Dropped << " on " << c.Target);
        // Each case starts from four new layers, so one case's order cannot leak into the next.
        Group()->Empty();
        std::vector<TKSN_LayerDefinition*> d = {AddMapLayer("A"), AddMapLayer("B"), AddMapLayer("C"), AddMapLayer("D")};
        // The event belongs to the target, and the dropped layer is named only by the payload
        // text.
        Op(11, d[size_t(c.Target)], Payload(d[size_t(c.Dropped)]).c_str());
        EXPECT_EQ(Order(), c.After);
        // The moved layer ends up highlighted, though nothing was selected beforehand.
        EXPECT_TRUE(d[size_t(c.Dropped)]->multiSelected);
    }
    // A payload that names nothing of the group is ignored.
    Group()->Empty();
    TKSN_LayerDefinition* a = AddMapLayer("A");
    AddMapLayer("B");
    // The first payload has the right type word but an ID that belongs to no layer here; the
    // second has another type word altogether. Neither may change the order.
    Op(11, a, "GenericLayer 999999");
    Op(11, a, "Object 1");
    EXPECT_EQ(Order(), (std::vector<std::string>{"A", "B"}));
}

// Dragged with the pointer, a map layer may be grabbed by its row or by its
// name and dropped on another row or on that row's name: the name covers the
// row's left part, where a hand grabs and drops.
TEST_F(LayerWindow, AMapLayerDraggedByItsNameOrRowLandsOnANameOrRow)
{
    // The four combinations cover both ends of the drag, since the name and the bare row are
    // different nodes under the pointer.
    struct TCase {
        bool GrabName, DropOnName;
    };
    for (const TCase c : {TCase{true, true}, TCase{false, true}, TCase{true, false}, TCase{false, false}}) {
        SCOPED_TRACE(testing::Message() << "grab " << (c.GrabName ? "name" : "row") << ", drop on "
                                        << (c.DropOnName ? "name" : "row"));
        Group()->Empty();
        AddMapLayer("A");
        AddMapLayer("B");
        AddMapLayer("C");
        // Opening again refills the window, whose rows would otherwise still stand for the layers
        // just emptied out of the group.
        Open();
        if (ImageMapLayersPanel->IsCollapsed()) ImageMapLayersPanel->Toggle->OnClick(0, 0);
        Pump();
        Layout();
        // Finds the text node itself, not its row, because the drag points below are measured from
        // the name's edges. It returns null if no row shows that name.
        auto name = [](const char* text) -> TGui_Node* {
            for (TGui_Node* row : Rows(ImageMapLayersPanel))
                for (TGui_Node* n = row->FirstChild; n; n = n->Next)
                    if (dynamic_cast<TGui_Text*>(n) && std::string(n->GetName()) == text) return n;
            return nullptr;
        };
        TGui_Node *a = name("A"), *cName = name("C");
        ASSERT_TRUE(a && cName);
        // On the name, or on the row right of it.
        const int fromX = c.GrabName ? a->AbsX + 3 : a->AbsX + a->Width + 20, fromY = a->AbsY + 4;
        const int toX = c.DropOnName ? cName->AbsX + 3 : cName->AbsX + cName->Width + 20, toY = cName->AbsY + 4;
        Press(fromX, fromY);
        // The pointer moves in four steps, so the drag passes through places between the two rows.
        // The multiplication comes before the division, so step 4 lands exactly on the target: a
        // distance of 10 gives 2, 5, 7 and 10.
        for (int step = 1; step <= 4; ++step) Drag(fromX + (toX - fromX) * step / 4, fromY + (toY - fromY) * step / 4);
        Release(toX, toY);
        Pump();
        // A dropped on C leaves B, C, A in all four combinations.
        EXPECT_EQ(Order(), (std::vector<std::string>{"B", "C", "A"}));
    }
}

TEST_F(LayerWindow, DeletingEveryMapLayerFillsMapsWithTheSecondaryColour)
{
    auto* map = new TQORMaterialMapSource();
    map->SetName("%s", "Skin");
    Project->Maps->AddItem(map);
    float grey[3] = {0.5f, 0.5f, 0.5f};
    map->Initialize(4, 4, grey);
    // The map is given a mask of its own, so that the size of 0 checked at the end shows it was
    // dropped and was not merely missing from the start.
    map->GetAlphaMask().SetDimensions(4, 4, 1);
    // Pure red differs from the grey start in all three channels, so a texel left unfilled would
    // be noticed.
    App->secondaryPaintColor[0] = 1.0f;
    App->secondaryPaintColor[1] = 0.0f;
    App->secondaryPaintColor[2] = 0.0f;

    TKSN_LayerDefinition* a = AddMapLayer("A");
    TKSN_LayerDefinition* b = AddMapLayer("B");
    // Both layers are highlighted and the operation is sent for A alone; deleting takes the whole
    // highlighted set.
    a->multiSelected = b->multiSelected = true;
    // The answer is queued beforehand because the operation asks its question while it runs.
    Provider.Answers.push_back(TOSBoxAnswer::Yes);
    Op(10, a);
    EXPECT_TRUE(Group()->GetAllLayers().empty());
    EXPECT_EQ(map->GetAlphaMask().GetWidth(), 0);
    EXPECT_EQ(map->GetAlphaMask().GetHeight(), 0);
    const unsigned char* pixels = map->GetPixels();
    ASSERT_NE(pixels, nullptr);
    // All 4 x 4 texels are checked, at 3 bytes each; the colour 1, 0, 0 is stored as 255, 0, 0.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(pixels[3 * i], 255) << i;
        EXPECT_EQ(pixels[3 * i + 1], 0) << i;
        EXPECT_EQ(pixels[3 * i + 2], 0) << i;
    }
}

// The merged layer takes the layers' composite as it is exported: the one
// the screen shows has the checkerboard (4 x 4 cells) laid into its
// see-through parts, which must not become paint.
TEST_F(LayerWindow, MergingAHalfStrengthLayerKeepsItsColourAndCoverageWithoutTheCheckerboard)
{
    auto* map = new TQORMaterialMapSource();
    map->SetName("%s", "Skin");
    Project->Maps->AddItem(map);
    float white[3] = {1.0f, 1.0f, 1.0f};
    map->Initialize(8, 8, white);
    if (!Group()->IsRegisteredForLookup()) Group()->RegisterForLookup();
    map->SetLayerTopGroup(Group());
    TKSN_LayerDefinition* a = AddMapLayer("A");
    // Half strength is what makes the layer partly see-through, and so brings the checkerboard
    // into the composite on screen.
    a->SetStrength(0.5f);
    TQORMaterialMapSource* paint = map->GetMapLayer(a, true);
    ASSERT_NE(paint, nullptr);
    // The colour is far from the white base in its green and blue channels, so any base or
    // checkerboard mixed into the merged layer would exceed the tolerance of 2 used below.
    const unsigned char colour[3] = {200, 100, 50};
    for (int i = 0; i < 64; ++i) std::copy(colour, colour + 3, paint->GetPixels() + 3 * i);
    paint->GetAlphaMask().SetDimensions(8, 8, 1);
    // The paint is fully opaque, so the coverage found after merging can come only from the
    // layer's strength.
    std::fill(paint->GetAlphaMask().GetPixels(), paint->GetAlphaMask().GetPixels() + 64, 255);
    // The pixels and mask were written directly, so a composite worked out earlier has to be
    // discarded.
    map->InvalidateResolvedMap();
    // The screen's composite is built before the merge on purpose: a merge that took it over would
    // carry the checkerboard into the paint.
    ASSERT_NE(map->GetResolvedPixels(), nullptr) << "the composite as the screen shows it";

    Provider.Answers.push_back(TOSBoxAnswer::Yes);
    Op(15, nullptr);
    ASSERT_EQ(Order(), (std::vector<std::string>{"Merged Layers"}));
    // Merging leaves one new definition in the group, and the map's pixels are looked up under
    // that one, not under A.
    TQORMaterialMapSource* merged = map->GetMapLayer(Group()->GetAllLayers().front(), false);
    ASSERT_NE(merged, nullptr);
    const unsigned char* rgb = merged->GetPixels();
    const unsigned char* alpha = merged->GetAlphaMask().GetPixels();
    ASSERT_TRUE(rgb && alpha);
    for (int i = 0; i < 64; ++i) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb[3 * i + c], colour[c], 2) << "texel " << i << ", channel " << c;
        // Coverage is the opaque mask times the strength: 255 x 0.5 = 127.5, cut to 127. The
        // colour itself is not dimmed; the strength goes into the mask alone.
        EXPECT_EQ(alpha[i], 127) << "half coverage, texel " << i;
    }
}

TEST_F(LayerWindow, WithEveryMapLayerHiddenMergeDoesNothingAndItsItemIsDisabled)
{
    TKSN_LayerDefinition* a = AddMapLayer("A");
    TKSN_LayerDefinition* b = AddMapLayer("B");
    a->Hide();
    b->Hide();
    // Earlier messages are cleared, so that an empty list afterwards speaks for the merge alone.
    Provider.Boxes.clear();
    Op(15, nullptr);
    EXPECT_EQ(Order(), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(Provider.Boxes.empty()) << "no question is asked";

    TGui_Menu* menu = KSN_LayerGroupMenu();
    // The same menu is filled in two steps, first the part common to layer groups and then the
    // part for map layers, and both are run again whenever the layers change.
    UpdateGenericMenu(Group(), menu);
    UpdateMapLayersMenu(Group(), menu);
    TGui_MenuText* merge = nullptr;
    for (TGui_MenuText* item : Items(menu))
        if (std::string(item->GetName()) == Lang.GetText(1638)) merge = item;
    ASSERT_NE(merge, nullptr);
    EXPECT_FALSE(merge->IsEnabled());

    // One visible layer is enough to enable the item; A stays hidden.
    b->Unhide();
    UpdateGenericMenu(Group(), menu);
    UpdateMapLayersMenu(Group(), menu);
    // The item is searched for again after the update instead of reusing the earlier pointer.
    merge = nullptr;
    for (TGui_MenuText* item : Items(menu))
        if (std::string(item->GetName()) == Lang.GetText(1638)) merge = item;
    ASSERT_NE(merge, nullptr);
    EXPECT_TRUE(merge->IsEnabled());
}

TEST_F(LayerWindow, SettingTheStrengthOfANonHighlightedLayerSelectsItFirst)
{
    TKSN_LayerDefinition* a = AddMapLayer("A");
    TKSN_LayerDefinition* b = AddMapLayer("B");
    TKSN_LayerDefinition* c = AddMapLayer("C");
    Group()->SetCurrentLayer(a);
    // The highlight is on A and B, while the operation below is aimed at C, which is outside it.
    a->multiSelected = b->multiSelected = true;
    // The value is a percentage: 50 is stored as a strength of 0.5. A keeps 1.0 because it lost
    // its highlight before the strength was applied.
    Op(4, c, nullptr, 1, 50.0f);
    EXPECT_TRUE(c->multiSelected);
    EXPECT_FALSE(a->multiSelected) << "a plain selection";
    EXPECT_FLOAT_EQ(c->GetStrength(), 0.5f);
    EXPECT_FLOAT_EQ(a->GetStrength(), 1.0f);
    EXPECT_EQ(Group()->GetCurrentLayerID(), a->GetID()) << "selecting for the gauge does not make current";

    // Every highlighted definition takes the strength of the one being set.
    a->multiSelected = true;
    Op(4, c, nullptr, 1, 30.0f);
    EXPECT_FLOAT_EQ(a->GetStrength(), 0.3f);
    EXPECT_FLOAT_EQ(c->GetStrength(), 0.3f);
    EXPECT_FLOAT_EQ(b->GetStrength(), 1.0f);

    // The same command on an event with no mode set reads instead of writes: the stored 0.3 comes
    // back as 30 in the first float parameter.
    TQOREvent get(Temp_KestruneEvents_CommandCB, c->GetID(), 4);
    Temp_KestruneEvents_CommandCB(&get);
    EXPECT_FLOAT_EQ(get.floatParameters[0], 30.0f);
}

TEST_F(LayerWindow, ANewMapLayerIsNamedInTheRenameWindowAndBecomesCurrentAlone)
{
    TKSN_LayerDefinition* a = AddMapLayer("A");
    a->multiSelected = true;
    // No layer exists yet at this point; the operation only opens the rename window with a
    // suggested name, and OK creates the layer.
    Op(7, nullptr);
    ASSERT_TRUE(MainWindow->RenameWindow->Shown);
    EXPECT_STREQ(MainWindow->RenameWindow->NameField->EditField->GetText(), "New Layer");
    SetRenameText("a");
    PressRenameOk();
    EXPECT_TRUE(MainWindow->RenameWindow->Shown) << "a taken name, whatever its case, is refused";
    // Names that would be stored as the taken one: blanks round it are
    // trimmed away, a colon becomes the underscore of "A_B".
    AddMapLayer("A_B");
    // The first two come down to "A" and the last two to "A_B", again whatever the case, so each
    // must leave the window open and the group as it was.
    for (const char* same : {" A ", "a\t", "A:B", "a/b"}) {
        SCOPED_TRACE(same);
        SetRenameText(same);
        PressRenameOk();
        EXPECT_TRUE(MainWindow->RenameWindow->Shown);
    }
    SetRenameText("Freckles");
    PressRenameOk();
    Pump(1);
    // None of the refused names left a layer behind, and the new one is added at the end.
    EXPECT_EQ(Order(), (std::vector<std::string>{"A", "A_B", "Freckles"}));
    TKSN_LayerDefinition* freckles = Group()->GetAllLayers().back();
    // The new layer is both current and the only highlighted one; A, highlighted before, has lost
    // its mark.
    EXPECT_EQ(Group()->GetCurrentLayerID(), freckles->GetID());
    EXPECT_TRUE(freckles->multiSelected);
    EXPECT_FALSE(a->multiSelected);
}

TEST_F(LayerWindow, ARightClickOnAnEmptyMapPanelOpensTheGroupMenuWithNothingToRenameOrDelete)
{
    Open();
    // The click is on the panel and not on a layer, so the layer ID is 0. The group is named by
    // its ID in the first integer parameter, and the panel is set as the sender.
    TQOREvent click(Temp_KestruneEvents_CommandCB, 0, 5);
    click.intParameters[0] = int32_t(Group()->GetID());
    click.SetDispatcher(ImageMapLayersPanel);
    Temp_KestruneEvents_CommandCB(&click);
    TGui_Menu* menu = KSN_LayerGroupMenu();
    ASSERT_TRUE(menu->Shown);
    std::map<std::string, bool> enabled;
    for (TGui_MenuText* item : RealItems(menu)) enabled[item->GetName()] = item->IsEnabled();
    // Looking up with at() throws when an item is missing, so a menu without one of these items
    // fails the test instead of reading as disabled.
    EXPECT_TRUE(enabled.at(Lang.GetText(1332)));
    EXPECT_FALSE(enabled.at(Lang.GetText(222)));
    EXPECT_FALSE(enabled.at(Lang.GetText(1334)));
    EXPECT_FALSE(enabled.at(Lang.GetText(1638))) << "no map layer to merge";
}

TEST_F(LayerWindow, TheImageMapsPanelListsTheGroupOrInvitesToCreateALayer)
{
    Open();
    ASSERT_NE(ImageMapLayersPanel, nullptr);
    if (ImageMapLayersPanel->IsCollapsed()) ImageMapLayersPanel->Toggle->OnClick(0, 0);
    Pump();
    // The invitation is searched for by its text among all the panel's children, since it is not a
    // button and Rows would skip it.
    bool invite = false;
    for (TGui_Node* c = ImageMapLayersPanel->FirstChild; c; c = c->Next)
        invite = invite || std::string(c->GetName()) == Lang.GetText(1640);
    EXPECT_TRUE(invite);

    AddMapLayer("A");
    AddMapLayer("B")->SetCurrentBlendType(3);
    // The layers were added straight to the group, so the window has to be told to refill before
    // its rows are read.
    LW()->Update();
    const std::vector<TGui_Node*> rows = Rows(ImageMapLayersPanel);
    EXPECT_EQ(rows.size(), 2u);
    // Nothing here chose a current layer; after the refill it is the first of the group.
    EXPECT_EQ(Group()->GetCurrentLayerID(), Group()->GetFirstLayer()->GetID());
    // The closed blend-type drop-down shows the layer's type by its short name.
    Layout();
    // One entry per row in row order: A keeps the default type, shown as "Norm", and B's type 3
    // shows as "Mult.".
    std::vector<std::string> shown;
    for (TGui_Node* row : rows)
        for (TGui_Node* c = row->FirstChild; c; c = c->Next)
            if (auto* box = dynamic_cast<TGui_DropDownBox*>(c)) shown.push_back(box->Box->GetName());
    EXPECT_EQ(shown, (std::vector<std::string>{"Norm", "Mult."}));
}

// The two panels stand one above the other whatever their state: "Image
// Maps" starts where "Display Groups" ends, moves down when the other opens
// and back when it closes, and a click on its toggle, left of the window's
// scroll bar, opens it and refills the window.
TEST_F(LayerWindow, ThePanelsStackAndEachTitleTakesItsOwnClick)
{
    EnableLayers(2);
    Open();   // "Display Groups" open, "Image Maps" closed
    ASSERT_NE(ImageMapLayersPanel, nullptr);
    ASSERT_FALSE(DisplayLayersPanel->IsCollapsed());
    // "All Polygons" and layers 1 and 2.
    EXPECT_EQ(Rows(DisplayLayersPanel).size(), 3u);
    EXPECT_EQ(DisplayLayersPanel->Y, 0);
    EXPECT_EQ(ImageMapLayersPanel->Y, DisplayLayersPanel->Height);
    // Three rows of 22 make 66, so a height above that leaves room for the rows and the title bar.
    EXPECT_GT(DisplayLayersPanel->Height, 3 * 22) << "the open panel holds its rows";

    DisplayLayersPanel->Toggle->OnClick(0, 0);
    Pump();
    Layout();
    ASSERT_TRUE(DisplayLayersPanel->IsCollapsed());
    // The lower panel follows the upper one's new height, here the 20 of a bare title bar.
    EXPECT_EQ(ImageMapLayersPanel->Y, 20) << "a closed panel is its title bar alone";

    // A click on "Image Maps"'s toggle, found at its place in the window,
    // opens that panel and leaves the other closed.
    ASSERT_NE(ImageMapLayersPanel->Toggle, nullptr);
    TGui_Node* toggle = ImageMapLayersPanel->Toggle;
    // The centre of the toggle is used with real mouse events, so a panel wrongly lying over it
    // would take the click and fail the test.
    const int x = toggle->AbsX + toggle->Width / 2, y = toggle->AbsY + toggle->Height / 2;
    EXPECT_GE(y, DisplayLayersPanel->AbsY + DisplayLayersPanel->Height) << "below the other panel";
    ASSERT_NE(LW()->VerticalScrollBar, nullptr);
    EXPECT_LE(toggle->AbsX + toggle->Width, LW()->VerticalScrollBar->AbsX) << "clear of the window's scroll bar";
    QORglut_DispatchMouseDown(0, false, x, y);
    QORglut_DispatchMouseUp(x, y);
    Pump();   // the click's own refresh sizes the panel, nothing else here
    Layout();
    EXPECT_FALSE(ImageMapLayersPanel->IsCollapsed());
    EXPECT_TRUE(DisplayLayersPanel->IsCollapsed());
    // The title bar's 20 plus 13 for the line of text is the least an open panel without layers
    // may exceed.
    EXPECT_GT(ImageMapLayersPanel->Height, 20 + 13) << "open, it holds the invitation to create a layer";
}

// The sculpt brushes need a current sculpt layer, and only the layer window
// can make one: its "Sculpt Layers" panel stands below "Image Maps", its
// right click offers "Create New Layer...", and the layer named in the
// rename window joins the project's sculpt-layer group as its current layer,
// shown in a row whose drop-down offers the two sculpt blend types.
TEST_F(LayerWindow, TheSculptLayersPanelMakesACurrentSculptLayerFromItsMenu)
{
    Open();
    ASSERT_NE(SculptLayersPanel, nullptr);
    // Checked here before the panel is opened and again afterwards: opening it must not change
    // where it starts.
    EXPECT_EQ(SculptLayersPanel->Y, ImageMapLayersPanel->Y + ImageMapLayersPanel->Height);
    if (SculptLayersPanel->IsCollapsed()) SculptLayersPanel->Toggle->OnClick(0, 0);
    Pump();
    Layout();
    EXPECT_EQ(SculptLayersPanel->Y, ImageMapLayersPanel->Y + ImageMapLayersPanel->Height);
    auto* sculpt = static_cast<TKSN_LayerGroup*>(Project->SculptLayers);
    ASSERT_NE(SculptLayersPanel->RightClickEvent, nullptr);
    // The panel's own right-click event names the sculpt group by ID, the same value the event
    // built by hand below carries.
    EXPECT_EQ(SculptLayersPanel->RightClickEvent->intParameters[0], int32_t(sculpt->GetID()));

    TQOREvent click(Temp_KestruneEvents_CommandCB, 0, 5);
    click.intParameters[0] = int32_t(sculpt->GetID());
    click.SetDispatcher(SculptLayersPanel);
    Temp_KestruneEvents_CommandCB(&click);
    TGui_Menu* menu = KSN_LayerGroupMenu();
    ASSERT_TRUE(menu->Shown);
    std::map<std::string, TGui_MenuText*> items;
    for (TGui_MenuText* item : RealItems(menu)) items[item->GetName()] = item;
    // The same menu serves map and sculpt layers, so the merge item must be absent here and not
    // just disabled.
    EXPECT_EQ(items.count(Lang.GetText(1638)), 0u) << "merging is for map layers";
    ASSERT_TRUE(items.count(Lang.GetText(1332)));
    ASSERT_NE(items.at(Lang.GetText(1332))->ClickEvent, nullptr);
    // The item's own event is run, so the sculpt group reaches the rename window from the menu and
    // is not supplied by the test.
    Temp_KestruneEvents_CommandCB(items.at(Lang.GetText(1332))->ClickEvent);
    ASSERT_TRUE(MainWindow->RenameWindow->Shown);
    SetRenameText("Wrinkles");
    PressRenameOk();
    Pump(1);

    const std::vector<TKSN_LayerDefinition*> layers = sculpt->GetAllLayers();
    ASSERT_EQ(layers.size(), 1u);
    // The list holds plain layer definitions; the cast proves that this group makes sculpt layers
    // and not map layers.
    auto* made = dynamic_cast<TKSN_SculptLayer*>(layers[0]);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetName(), "Wrinkles");
    EXPECT_EQ(sculpt->GetCurrentLayerID(), made->GetID());
    EXPECT_TRUE(Group()->GetAllLayers().empty()) << "no map layer was made";

    LW()->Update();
    Layout();
    const std::vector<TGui_Node*> rows = Rows(SculptLayersPanel);
    ASSERT_EQ(rows.size(), 1u);
    std::vector<std::string> shown;
    for (TGui_Node* c = rows[0]->FirstChild; c; c = c->Next)
        if (auto* box = dynamic_cast<TGui_DropDownBox*>(c)) shown.push_back(box->Box->GetName());
    // The box shows only the chosen type, which for a new sculpt layer is "Sculpt".
    EXPECT_EQ(shown, (std::vector<std::string>{"Sculpt"}));
}

} // namespace
