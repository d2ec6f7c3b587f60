// The menu bar and every menu object of the main window: File, Edit,
// Viewports and Help, the shading-options builder shared with the layer
// window, and the dynamic menus filled from the document (objects, select,
// morphs, maps, layers, materials, groups and tool lists). Items do nothing
// themselves: each carries a prepared event for the command layer. Every
// menu is emptied and refilled when it opens (its refresh command), so what
// it shows is the document's state of that moment.
#include "KSN_MainWindow_Internal.h"

#include "GuiMenu.h"
#include "GuiTheme.h"
#include "KSN_Application.h"
#include "KSN_MainWindow_Panels.h"
#include "KSN_MaxExchange.h"
#include "KSN_PolygonLayer.h"
#include "KSN_Project.h"
#include "KSN_Tool.h"
#include "KSN_ToolList.h"
#include "KSN_Union.h"
#include "KSN_Viewport.h"
#include "KestruneEvents.h"
#include "OS.h"
#include "QORGL.h"
#include "QORLanguage.h"
#include "QORMaterialMapSource.h"
#include "QORString.h"

#include <cctype>
#include <memory>

namespace {

// Builds a fresh event for each call, so an index or parameter set on one item's event never shows
// up on another's. The second constructor argument is the target's ID. It is 0 here because these
// commands name no object; items that act on a particular layer or window build their event
// directly and pass its ID.
TQOREvent* Command(int command, TQOREventFunction callback = KestruneEvents_CommandCB)
{
    return new TQOREvent(callback, 0, command);
}

// Text and hint are numbers in the language table, looked up while the menu is being filled, so a
// refilled menu shows the language of that moment. The item is returned so that callers can go on
// to change its hint, event or popup.
TGui_MenuText* Item(TGui_Menu* menu, int text, int hint, TQOREvent* event, bool enabled = true)
{
    TGui_MenuText* item = menu->AddTextItem(Lang.GetText(text), event, Lang.GetText(hint));
    if (!enabled) item->Disable();
    return item;
}

void Separator(TGui_Menu* menu) { menu->AddTextItem("-", nullptr, nullptr); }

// An item that opens sub beside it on hover; sub then keeps menu open.
TGui_MenuText* SubMenuItem(TGui_Menu* menu, int text, int hint, TGui_Menu* sub)
{
    // The item gets no event of its own, since its work is to open the sub-menu. With a null sub
    // it is still listed, but opens nothing.
    TGui_MenuText* item = Item(menu, text, hint, nullptr);
    if (!sub) return item;
    item->SetPopupMenu(sub);
    item->PopupOnHover = true;
    item->PopupPlacement = 4;
    // A menu holds a single parent ID, so the last menu that listed it counts as its parent.
    // Listing one sub-menu under two parents would leave the first without the link.
    sub->ParentMenuID = menu->GetID();
    return item;
}

// A check item bound to a live interface variable: the toolkit asks it at
// every layout and sets it on a click.
void LiveCheckItem(TGui_Menu* menu, int text, int hint, int variable)
{
    // The variable's number travels as the command of BoolVariableEvent, while the click event
    // stays null. No Pressed state is set here, unlike the flag items of SetupDisplayMenu, which
    // take a snapshot when they are filled.
    TGui_MenuText* item = Item(menu, text, hint, nullptr);
    item->BoolVariableEvent = Command(variable);
    item->ButtonMode = 1;
    item->ShowCheckMark = true;
}

// A refresh number of 0 means the menu has no refresh event and must be filled by other code:
// LayerOperationsMenu, for instance, is filled by UpdateLayersMenu and ShadingOptionsMenu by
// SetupViewportMenu.
TGui_Menu* NewMenu(TGui_Node* parent, int refresh)
{
    TGui_Menu* menu = parent->AddMenu();
    if (refresh) menu->RefreshEvent = new TQOREvent(refresh);
    return menu;
}

} // namespace

// [SECTION] Creation

void TKSN_MainWindow::CreateMenus()
{
    // The order matters throughout this function: the bar must exist before the title buttons are
    // added to it, and every menu before SetupEditMenu and SetupViewportMenu link them together.
    AddMenuBar();
    ObjectsMenu = NewMenu(this, 424);
    MaterialsMenu = NewMenu(this, 426);
    GroupsMenu = NewMenu(this, 425);
    SelectMenu = NewMenu(this, 423);
    MorphsMenu = NewMenu(this, 422);
    MapsMenu = NewMenu(this, 427);
    LayersMenu = NewMenu(this, 428);
    LayerWindowMenu = NewMenu(this, 428);
    LayerOperationsMenu = NewMenu(this, 0);
    FileMenu = NewMenu(this, 0);
    EditMenu = NewMenu(this, 8);
    AdditionalUtilitiesMenu = NewMenu(this, 0);
    ViewportsMenu = NewMenu(this, 429);
    // ViewportsMenu must already exist here, because its ID is copied into each sub-menu. These
    // five have no refresh event; SetupViewportMenu refills them together with their parent.
    for (TGui_Menu** sub : {&DisplayModeMenu, &ShadingOptionsMenu, &ConfigurationMenu, &FramingMenu, &GeneralMenu}) {
        *sub = NewMenu(this, 0);
        (*sub)->ParentMenuID = ViewportsMenu->GetID();
    }
    LayerOperationsMenu->ParentMenuID = LayersMenu->GetID();
    HelpMenu = NewMenu(this, 0);

    struct TTitle {
        TGui_Menu* menu;
        int text, hint, x;
        bool lightText;
    };
    const TTitle titles[] = {{FileMenu, 1, 787, 0, true},
                             {EditMenu, 13, 14, 50, true},
                             {ViewportsMenu, 51, 52, 0, false},
                             {HelpMenu, 69, 70, 0, true}};
    // Each title starts where the previous one ends, whatever the length of its translated
    // caption: with buttons 40 and 45 pixels wide, the third stands at x = 85.
    int x = 0;
    for (const TTitle& t : titles) {
        const char* caption = Lang.GetText(t.text);
        TGui_Button* b = MenuBar->AddMenuButton(t.menu, caption, x, 0, Lang.GetText(t.hint));
        if (t.menu == EditMenu) EditMenuButton = b;
        // The hot key follows the underlined letter of the translated caption, so it can differ
        // between languages; a result of 0 leaves the button without one. The cast to unsigned
        // char is needed because tolower is undefined for negative values, which accented letters
        // can have where char is signed.
        if (char key = GetHotkeyFromUnderlinedLetterInText(caption)) {
            b->HotKey = char(std::tolower(static_cast<unsigned char>(key)));
            b->HotKeyModifiers = 4;
        }
        if (t.lightText)
            std::copy(QORglutWigits_DefaultTextColorOnLightBackground,
                      QORglutWigits_DefaultTextColorOnLightBackground + 3, b->TextColor);
        x += b->Width;
    }

    // The first fill. Without a project the undo and redo items are greyed, and without a current
    // viewport the Viewports menu stays empty.
    SetupEditMenu();
    SetupViewportMenu();
    UpdateObjectsMenu();
    // Help has no refresh event, so its captions are looked up here, once, when the menus are
    // created.
    Item(HelpMenu, 252, 253, Command(184));
    Item(HelpMenu, 1692, 1693, Command(185));
    Item(HelpMenu, 496, 497, Command(188));
    Separator(HelpMenu);
    Item(HelpMenu, 638, 639, Command(142));
    Separator(HelpMenu);
    Item(HelpMenu, 550, 551, Command(445));
    CloseWindowButtonTexture = QORglut_Textures_GetTextureFromList("CloseWindowButton");
    UpdateMainMenu();
}

// [SECTION] File, Edit, Viewports

void TKSN_MainWindow::UpdateMainMenu()
{
    // Returns quietly when called before CreateMenus has made the menu. No item depends on the
    // document, so calling it again only renews the captions.
    if (!FileMenu) return;
    FileMenu->Empty();
    Item(FileMenu, 386, 387, Command(373));
    Item(FileMenu, 268, 269, Command(368));
    Item(FileMenu, 270, 271, Command(377));
    Item(FileMenu, 281, 282, Command(378));
    Separator(FileMenu);
    // This number goes to KSN_InterApp_CommandCB, so it belongs to that callback's numbering and
    // must not be compared with the command numbers around it.
    Item(FileMenu, 1583, 1584, Command(2, KSN_InterApp_CommandCB));
    Separator(FileMenu);
    Item(FileMenu, 3, 4, Command(404));
    Item(FileMenu, 5, 6, Command(405));
    Separator(FileMenu);
    Item(FileMenu, 9, 10, Command(453));
    Separator(FileMenu);
    Item(FileMenu, 11, 12, Command(183));
}

void TKSN_MainWindow::SetupEditMenu()
{
    if (!EditMenu) return;
    EditMenu->Empty();
    // Undo and redo are usable while the project's list pointer is not null; the test of Project
    // comes first because the menu is also filled before a project exists.
    Item(EditMenu, 15, 16, Command(148), Project && Project->UndoList);
    Item(EditMenu, 327, 328, Command(149), Project && Project->RedoList);
    Separator(EditMenu);
    // The navigator keeps its own undo steps apart from the document's. These two items therefore
    // ask for its nodes and send their commands to its own callback.
    Item(EditMenu, 961, 962, Command(536261, TKSN_Navigator::NavigatorCommandsCB), NavPeekUndoNode() != nullptr);
    Item(EditMenu, 963, 964, Command(536262, TKSN_Navigator::NavigatorCommandsCB), NavPeekRedoNode() != nullptr);
    Separator(EditMenu);
    const struct {
        int text, hint;
        TGui_Menu* sub;
    } subs[] = {{165, 166, ObjectsMenu},   {167, 168, SelectMenu},  {199, 200, MorphsMenu},
                {254, 255, MapsMenu},      {124, 125, LayersMenu},  {1371, 1372, MaterialsMenu},
                {1373, 1374, GroupsMenu}};
    // The link to a sub-menu lives on the item, and the items are made anew at every refill, so
    // the links have to be made again each time.
    for (const auto& s : subs) SubMenuItem(EditMenu, s.text, s.hint, s.sub);
    Separator(EditMenu);
    Item(EditMenu, 23, 24, Command(239));
    Item(EditMenu, 25, 26, Command(240));
    Separator(EditMenu);
    Item(EditMenu, 27, 28, Command(241));
    Item(EditMenu, 29, 30, Command(242));
}

// Refills the menu and its five sub-menus for the current viewport. The menu is emptied before the
// viewport is looked up, so without one it stays empty; the sub-menus then keep their old items,
// but nothing here leads to them.
void TKSN_MainWindow::SetupViewportMenu()
{
    if (!ViewportsMenu) return;
    ViewportsMenu->Empty();
    TKSN_Viewport* viewport = Project ? Project->GetCurrentViewport() : nullptr;
    if (!viewport) return;
    TKSN_ViewportPanel* panel = GetViewportPanelFromViewport(viewport);

    ViewportsMenu->AddText(QORFormat(Lang.GetText(119), viewport->GetName()).c_str(), 0, 0, nullptr);
    Separator(ViewportsMenu);

    SubMenuItem(ViewportsMenu, 506, 507, ConfigurationMenu);
    ConfigurationMenu->Empty();
    // All six layouts share command 301 and differ only in the event's index, which runs from 0 to
    // 5 like the cases of KSN_ViewportLayout.
    auto configuration = [](int index) {
        TQOREvent* e = Command(301);
        e->SetIndex(index);
        return e;
    };
    Item(ConfigurationMenu, 510, 511, configuration(5));
    Separator(ConfigurationMenu);
    // Text and hint lie next to each other in the language table: i = 3 gives text 518 and hint
    // 519. An entry inserted between them would shift every later caption.
    for (int i = 0; i < 5; ++i) Item(ConfigurationMenu, 512 + 2 * i, 513 + 2 * i, configuration(i));

    SubMenuItem(ViewportsMenu, 137, 139, DisplayModeMenu);
    DisplayModeMenu->Empty();
    AddDisplayModeOptionsToMenu(DisplayModeMenu, viewport, panel, nullptr);

    SubMenuItem(ViewportsMenu, 667, 668, ShadingOptionsMenu);
    // No Empty call is needed before this one, as the third argument makes SetupDisplayMenu clear
    // the menu itself. The layer is a member of the viewport, so its address is never null here.
    SetupDisplayMenu(ShadingOptionsMenu, &viewport->layer, true, true);

    SubMenuItem(ViewportsMenu, 1377, 1378, FramingMenu);
    FramingMenu->Empty();
    // Commands 287 and 286 run against the order of the captions, so these three items cannot be
    // folded into a loop like the two groups below.
    Item(FramingMenu, 45, 46, Command(287));
    Item(FramingMenu, 47, 48, Command(286));
    Item(FramingMenu, 49, 50, Command(288));
    Separator(FramingMenu);
    // Three captions share one hint: i = 2 gives text 128, hint 988 and command 291. The next
    // group works the same way with hint 990 and commands 292 to 294.
    for (int i = 0; i < 3; ++i) Item(FramingMenu, 126 + i, 988, Command(289 + i));
    Separator(FramingMenu);
    for (int i = 0; i < 3; ++i) Item(FramingMenu, 129 + i, 990, Command(292 + i));

    SubMenuItem(ViewportsMenu, 1379, 1380, GeneralMenu);
    GeneralMenu->Empty();
    Item(GeneralMenu, 1218, 1219, Command(157));
    Item(GeneralMenu, 1273, 1219, Command(158));
    Item(GeneralMenu, 1698, 1699, Command(159));
    Item(GeneralMenu, 1700, 1701, Command(160));
    Item(GeneralMenu, 759, 760, Command(162));
    Separator(GeneralMenu);
    LiveCheckItem(GeneralMenu, 340, 341, 45);
    LiveCheckItem(GeneralMenu, 981, 982, 46);

    Separator(ViewportsMenu);
    Item(ViewportsMenu, 136, 509, Command(449));
    Separator(ViewportsMenu);
    Item(ViewportsMenu, 965, 966, Command(536259, TKSN_Navigator::NavigatorCommandsCB));
    Item(ViewportsMenu, 967, 968, Command(536260, TKSN_Navigator::NavigatorCommandsCB));
    Item(ViewportsMenu, 969, 970, Command(536257, TKSN_Navigator::NavigatorCommandsCB));
    Item(ViewportsMenu, 971, 972, Command(536258, TKSN_Navigator::NavigatorCommandsCB));
    Separator(ViewportsMenu);
    // The same event serves both captions. Only the text changes, depending on whether the current
    // viewport's panel is the maximised one, so the command itself has to tell the two cases
    // apart.
    TQOREvent* maximise = Command(302);
    maximise->SetIndex(0);
    if (panel == MaximizedViewportPanel)
        ViewportsMenu->AddTextItem(Lang.GetText(157), maximise, Lang.GetText(786));
    else
        ViewportsMenu->AddTextItem(QORFormat(Lang.GetText(156), viewport->GetName()).c_str(), maximise,
                                   Lang.GetText(786));
}

// Adds the shading check items for one layer. With clear false they are appended to what the menu
// already holds. A null menu or layer is reported and leaves the menu as it was.
void SetupDisplayMenu(TGui_Menu* menu, TKSN_Layer* layer, bool clear, bool forViewport)
{
    if (!menu || !layer) {
        OS.ErrorMessage("%s", "Layer == NULL in LayerDisplayMenu()");
        return;
    }
    if (clear) menu->Empty();
    // For the layer in slot 0 every item is still listed with its check mark, but greyed, whatever
    // the enabled argument says.
    const bool layerZero = Project && Project->PolygonLayers[0] == layer;
    // The event names the layer by ID, not by pointer, and carries the flag bit and whether the
    // settings belong to a viewport. The check mark is a snapshot of DisplayFlags, so a later
    // change shows only after the menu is filled again.
    auto flagItem = [&](int text, int hint, uint32_t bit, bool enabled) {
        TQOREvent* e = new TQOREvent(KestruneEvents_CommandCB, layer->GetID(), 338);
        e->intParameters[0] = int32_t(bit);
        e->intParameters[1] = forViewport ? 1 : 0;
        TGui_MenuText* item = menu->AddTextItem(Lang.GetText(text), e, Lang.GetText(hint));
        item->ButtonMode = 1;
        item->ShowCheckMark = true;
        item->Pressed = (layer->DisplayFlags & bit) != 0;
        if (!enabled || layerZero) item->Disable();
    };
    // The main viewport's own settings inherit from nothing.
    if (!layer->IsMainViewportSettings) {
        flagItem(forViewport ? 39 : 788, forViewport ? 40 : 789, TKSN_Layer::UseViewportDefault, true);
        Separator(menu);
    }
    // While the layer takes over the viewport's settings, its own five flags are greyed but keep
    // their check marks, so the user can see what comes back when the inheritance is switched off.
    const bool own = (layer->DisplayFlags & TKSN_Layer::UseViewportDefault) == 0;
    flagItem(718, 719, TKSN_Layer::Smooth, own);
    flagItem(724, 725, TKSN_Layer::WireFrameOverlay, own);
    flagItem(726, 727, TKSN_Layer::VertexOverlay, own);
    flagItem(1216, 1217, TKSN_Layer::UseLighting, own);
    flagItem(728, 729, TKSN_Layer::Filter, own);
}

// [SECTION] Dynamic menus

void TKSN_MainWindow::UpdateObjectsMenu()
{
    if (!ObjectsMenu) return;
    ObjectsMenu->Empty();
    Item(ObjectsMenu, 321, 322, Command(192));
    Item(ObjectsMenu, 563, 564, Command(193));
    Item(ObjectsMenu, 314, 315, Command(195));
}

// Refills the selection menu. With withOperations false it ends after the items that handle stored
// selections; the second flag is ignored.
void TKSN_MainWindow::UpdateSelectionMenu(bool withOperations, bool)
{
    if (!SelectMenu) return;
    SelectMenu->Empty();
    // The two counts are kept apart because some items need the first one alone. With h = 0 and f
    // = 2, commands 233 and 235 are usable while 251 and 248 are greyed.
    const int h = Project && Project->SelectionUnions ? Project->SelectionUnions->GetSelectedCount(true, false) : 0;
    const int f = Project && Project->SelectionUnions ? Project->SelectionUnions->GetSelectedCount(false, true) : 0;
    Item(SelectMenu, 310, 311, Command(229));
    Item(SelectMenu, 312, 313, Command(230));
    Separator(SelectMenu);
    Item(SelectMenu, 940, 941, Command(251), h > 0);
    Item(SelectMenu, 563, 564, Command(233), h != 0 || f != 0);
    Item(SelectMenu, 276, 277, Command(250));
    Item(SelectMenu, 314, 315, Command(235), h != 0 || f != 0);
    Item(SelectMenu, 334, 335, Command(248), h != 0);
    if (!withOperations) return;
    Separator(SelectMenu);
    Item(SelectMenu, 17, 18, Command(236));
    Item(SelectMenu, 19, 20, Command(237));
    Separator(SelectMenu);
    Item(SelectMenu, 31, 32, Command(243));
    Item(SelectMenu, 33, 34, Command(244));
    Item(SelectMenu, 1174, 1175, Command(246));
    Item(SelectMenu, 1176, 1177, Command(247));
    Item(SelectMenu, 771, 772, Command(245));
    Item(SelectMenu, 21, 22, Command(238));
}

// The items depend on two things: the counts from the morph unions, and the tool tab, which locks
// three of them while it is 4.
void TKSN_MainWindow::UpdateMorphMenu()
{
    if (!MorphsMenu) return;
    MorphsMenu->Empty();
    const int h = Project && Project->MorphUnions ? Project->MorphUnions->GetSelectedCount(true, false) : 0;
    const int f = Project && Project->MorphUnions ? Project->MorphUnions->GetSelectedCount(false, true) : 0;
    const bool modelTab = App && App->GetToolTypeTab() == 4;
    auto notInModelTab = [&](int text, int hint, int command) {
        TGui_MenuText* item = Item(MorphsMenu, text, hint, Command(command), !modelTab);
        // A locked item swaps its usual hint for text 101. The text goes through "%s" so that a
        // percent sign in a translation is not read as a format directive.
        if (modelTab) item->SetHint("%s", Lang.GetText(101));
    };
    notInModelTab(306, 307, 208);
    Item(MorphsMenu, 308, 309, Command(209));
    Separator(MorphsMenu);
    Item(MorphsMenu, 563, 564, Command(214), h != 0 || f != 0);
    Item(MorphsMenu, 314, 315, Command(216), h != 0 || f != 0);
    Item(MorphsMenu, 331, 332, Command(217), h != 0);
    notInModelTab(336, 337, 218);
    notInModelTab(951, 952, 219);
}

void TKSN_MainWindow::UpdateMapsMenu()
{
    if (!MapsMenu) return;
    MapsMenu->Empty();
    int m = 0;
    if (Project) {
        // GetMapList hands over a list that the caller must delete; the unique_ptr does so at the
        // end of the block, and only the count is kept. Without a project or a list the count
        // stays 0, which greys every item that needs a highlighted map.
        std::unique_ptr<TQORNewStaticList<TQORMaterialMapSource*>> maps(Project->GetMapList());
        if (maps)
            for (TQORMaterialMapSource* map : *maps)
                if (map && map->multiSelected) ++m;
    }
    const uint32_t menuID = MapsMenu->GetID();
    // Every event of this menu also carries the menu's own ID in idParameters[2], so new items
    // should be added through this helper and not through Item directly.
    auto item = [&](int text, int hint, int command, bool enabled) {
        TQOREvent* e = Command(command);
        e->idParameters[2] = menuID;
        return Item(MapsMenu, text, hint, e, enabled);
    };
    item(688, 689, 472, true);
    item(730, 731, 374, true);
    item(732, 733, 381, m > 0);
    Separator(MapsMenu);
    item(1634, 1635, 383, true);
    item(1636, 1637, 382, m > 0);
    Separator(MapsMenu);
    item(736, 737, 466, m > 0);
    // The parameter is set after the item is made, through the ClickEvent pointer, which is why
    // the helper returns the item.
    item(738, 739, 473, m > 0)->ClickEvent->intParameters[0] = 434;
    item(740, 741, 463, m > 0);
    item(742, 743, 470, m > 0);
    Separator(MapsMenu);
    item(744, 745, 385, m > 0);
    item(746, 747, 386, m > 0);
    item(316, 317, 387, true);
    Separator(MapsMenu);
    item(763, 764, 461, m > 0);
    item(260, 261, 460, m > 0);
    item(233, 234, 462, m > 0);
    Separator(MapsMenu);
    item(933, 934, 475, true);
    item(935, 936, 476, false);
}

// Refills the layers menu and its operations sub-menu around the current layer. Without a current
// layer it returns early, leaving this menu empty and the sub-menu untouched.
void TKSN_MainWindow::UpdateLayersMenu()
{
    if (!LayersMenu) return;
    LayersMenu->Empty();
    TKSN_Layer* current = Project ? Project->GetCurrentLayer() : nullptr;
    if (!current) return;
    // c is the current layer's slot and stays 0 if the layer is in none of the 32, which greys the
    // same items as for slot 0. Only enabled layers in slots 0 to 29 count as highlighted.
    int highlighted = 0, c = 0;
    for (int i = 0; i < 32; ++i) {
        TKSN_Layer* layer = Project->PolygonLayers[i];
        if (layer == current) c = i;
        if (i < 30 && layer && layer->IsEnabled() && layer->multiSelected) ++highlighted;
    }
    // One highlighted layer still gets the plain heading with the current layer's name; from two
    // on, the heading adds the count. Three highlighted layers use text 1347 with the name and 3.
    const std::string heading = highlighted < 2
                                    ? QORFormat(Lang.GetText(1331), current->GetName())
                                    : QORFormat(Lang.GetText(1347), current->GetName(), highlighted);
    LayersMenu->AddText(heading.c_str(), 0, 0, nullptr);
    Separator(LayersMenu);
    Item(LayersMenu, 1332, 1333, Command(318));
    Item(LayersMenu, 222, 223, Command(317), c != 0);
    Item(LayersMenu, 1334, 1335, Command(321), c != 0);
    Separator(LayersMenu);
    SubMenuItem(LayersMenu, 1375, 1376, LayerOperationsMenu);
    if (!LayerOperationsMenu) return;
    LayerOperationsMenu->Empty();
    // The slot is copied into the event when the menu is filled, so the command applies to the
    // layer that was current then, even if another becomes current before the click.
    auto withIndex = [c](int command) {
        TQOREvent* e = Command(command);
        e->SetIndex(c);
        return e;
    };
    Item(LayerOperationsMenu, 703, 704, withIndex(324), c != 0);
    Item(LayerOperationsMenu, 705, 706, withIndex(326), c != 0);
    // The Layer Brush is in no tool list: this is the mouse's way to it.
    TGui_MenuText* brush = LayerOperationsMenu->AddTextItem(Lang.GetText(715), withIndex(322), nullptr);
    // This test looks at the layer's own IsBuiltIn mark, not at its slot as the neighbouring items
    // do.
    if (current->IsBuiltIn) brush->Disable();
    Separator(LayerOperationsMenu);
    Item(LayerOperationsMenu, 707, 708, withIndex(327), c != 0);
    Item(LayerOperationsMenu, 709, 710, withIndex(328), c != 0);
    Separator(LayerOperationsMenu);
    Item(LayerOperationsMenu, 711, 712, Command(329));
    Item(LayerOperationsMenu, 713, 714, Command(330));
}

void TKSN_MainWindow::UpdateMaterialMenu()
{
    if (!MaterialsMenu) return;
    MaterialsMenu->Empty();
    Item(MaterialsMenu, 220, 221, Command(350));
    Separator(MaterialsMenu);
    Item(MaterialsMenu, 1367, 1368, Command(352));
    // Texts 222 and 223 also label command 317 in the layers menu, so rewording them changes both
    // menus.
    Item(MaterialsMenu, 222, 223, Command(354));
    Item(MaterialsMenu, 224, 225, Command(353));
    Separator(MaterialsMenu);
    Item(MaterialsMenu, 300, 301, Command(355));
    Item(MaterialsMenu, 302, 303, Command(356));
}

void TKSN_MainWindow::UpdateGroupMenu()
{
    if (!GroupsMenu) return;
    GroupsMenu->Empty();
    Item(GroupsMenu, 1359, 1360, Command(359));
    Separator(GroupsMenu);
    Item(GroupsMenu, 1369, 1370, Command(361));
    Item(GroupsMenu, 1361, 1362, Command(363));
    Item(GroupsMenu, 1363, 1364, Command(362));
}

// Appends one item per tool without emptying the menu, so several lists can share it. A null entry
// becomes a separator but still counts: in a list of a tool, a null and a tool, the last one
// carries index 2. The callback must look that index up in the same list, in unchanged order.
void TKSN_MainWindow::UpdateToolListMenu(TGui_Menu* menu, TQORNewStaticList<TKSN_Tool*>* list, const char*,
                                         TQOREventFunction callback)
{
    if (!menu || !list) return;
    for (int i = 0; i < list->Count(); ++i) {
        TKSN_Tool* tool = (*list)[i];
        if (!tool) {
            Separator(menu);
            continue;
        }
        menu->AddTextItem(tool->GetName(), new TQOREvent(callback, GetID(), i), tool->GetHint());
    }
}

void TKSN_MainWindow::UpdateToolMenus()
{
    if (!AdditionalUtilitiesMenu) return;
    AdditionalUtilitiesMenu->Empty();
    // Both lists number their tools from 0, so only the callback tells an item of one from an item
    // of the other.
    UpdateToolListMenu(AdditionalUtilitiesMenu, App ? App->additionalUtilities : nullptr, nullptr,
                       SelectMoreToolsCB);
    // The sculpt brushes have no mode button: without these items the
    // mouse could not reach them.
    if (App && App->sculptTools && App->sculptTools->Count() > 0) {
        Separator(AdditionalUtilitiesMenu);
        UpdateToolListMenu(AdditionalUtilitiesMenu, App->sculptTools, nullptr, SelectSculptCB);
    }
}

// The event's command is the index that UpdateToolListMenu stored, not a command number. It is
// valid only for additionalUtilities, the list this menu part was filled from. The result is false
// when there is no event, project, application or list, otherwise whatever ChangeTool returns.
bool TKSN_MainWindow::SelectMoreToolsCB(TQOREvent* event)
{
    if (!event || !Project || !App || !App->additionalUtilities) return false;
    return Project->ChangeTool(Project->GetPolyMesh(), App->additionalUtilities, event->GetCommand());
}
