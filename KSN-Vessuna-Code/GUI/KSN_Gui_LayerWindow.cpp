// The layer window: construction, the rows of its panels, the clicks on
// polygon-layer rows and the layer menus (see KSN_Gui_LayerWindow.h).
#include "KSN_Gui_LayerWindow.h"

#include "GuiButton.h"
#include "GuiDropDown.h"
#include "GuiGauge.h"
#include "GuiMenu.h"
#include "GuiPanel.h"
#include "GuiText.h"
#include "KSN_Gui_MainWindow.h"
#include "KSN_Layer.h"
#include "KSN_MapLayer.h"
#include "KSN_PolygonLayer.h"
#include "KSN_Project.h"
#include "KSN_SculptLayer.h"
#include "KestruneEvents.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORString.h"
#include "QORGL.h"

#include <string>

// Builds the rows of three stacked panels from the project's layers and turns clicks on them into
// selection changes, commands and menus. Update fills each panel anew and then stacks them by
// their new heights. A click callback finds its layer through the event's owner ID, changes the
// multiSelected flags or the current layer and pushes 436 instead of touching the rows. The panel
// pointers are shared globals, so there can be one layer window at a time. The menu functions
// empty and refill menus that outlive the rows.
TGui_CollapsiblePanel* DisplayLayersPanel = nullptr;
TGui_CollapsiblePanel* ImageMapLayersPanel = nullptr;
TGui_CollapsiblePanel* SculptLayersPanel = nullptr;
// Set before the rename window opens and read by IsGenericLayerNameUnique and CreateDefinition.
// Being an ID and not a pointer, it is looked up again at each use, so a group that has gone gives
// null.
uint32_t CurrentLayerGroupID = 0;

namespace {

constexpr float HighlightColor[3] = {1.0f, 1.0f, 0.0f};   // the multi-selected item colour
// A polygon row fills its width as marker 0 to 4, state button 4 to 24, name 24 to 182 and colour
// button 182 to 202. Moving one of them means moving its neighbours.
constexpr int RowWidth = 230, RowHeight = 22;

TGui_Menu* OperationsMenuOf(TKSN_LayerWindow* window) { return window ? window->OperationsMenu : nullptr; }

// The layer travels twice: as owner, which the click callbacks resolve by ID, and as slot index,
// which index-based commands read. A null owner is passed where the index alone is enough.
TQOREvent* LayerEvent(TQOREventFunction callback, TKSN_Thingy* owner, int index, int command = -1)
{
    auto* event = new TQOREvent(callback, 0, command);
    event->SetOwner(owner);
    event->SetIndex(index);
    return event;
}

// The node's own surface colour (both ends of its gradient).
void Paint(TGui_Node* node, const float* rgb)
{
    for (int c = 0; c < 3; ++c) node->BackgroundColor[c] = node->BackgroundColorB[c] = rgb[c];
}

void SetHighlight(TGui_Node* node) { Paint(node, HighlightColor); }

TGui_Button* AddStateButton(TGui_Node* row, bool locked, bool hidden)
{
    auto* state = new TGui_Button(row);
    state->AutoSize = false;
    state->SetSize(20, 20);
    state->SetPosition(4, 0);
    state->SetHint("%s", Lang.GetText(698));
    // Locked is tested before hidden, so a layer that reports both shows the lock.
    state->SetGraphic(QORglut_Textures_GetTextureFromList(locked ? "Lock_icon" : hidden ? "noVis" : "Vis"));
    state->SetName(locked ? "L" : " ", false);
    return state;
}

TGui_Node* AddRow(TGui_Node* panel, bool highlighted, bool current)
{
    auto* row = new TGui_Button(panel);
    row->AutoSize = false;
    row->SetName("", false);
    // Both callers set the panel's margins to 0 before adding rows, which makes a row the full 230
    // wide.
    row->SetSize(RowWidth - 2 * panel->MarginX, RowHeight);
    row->SetHint("%s", panel->GetHint());
    if (highlighted) SetHighlight(row);
    if (current) {
        // The marker is 4 wide because the state button starts at x = 4; a wider one would run
        // under it.
        TGui_Node* marker = row->AddNode("", 4, RowHeight);
        marker->ShowName = false;
        marker->SetPosition(0, 0);
        static constexpr float Red[3] = {1.0f, 0.0f, 0.0f};
        Paint(marker, Red);
    }
    return row;
}

// Every enabled user layer; the walk relies on their packing at 1..n.
void SelectLayerRange(int from, int to)
{
    // The current layer can lie below or above the clicked one: from 5 to 2 becomes 2 to 5. With
    // -1 for both ends no slot matches, so the call clears the highlight of the enabled layers.
    if (from > to) std::swap(from, to);
    // Slot 0 is left out on purpose; OnClickingLayer sets its flag separately.
    for (int n = 1; n <= 29; ++n) {
        TKSN_Layer* layer = Project->PolygonLayers[n];
        if (layer->IsEnabled()) layer->multiSelected = n >= from && n <= to;
    }
}

// Compares addresses over all 32 slots, two more than the rows show. The -1 for a thingy that is
// no polygon layer is handled by OnClickingLayer.
int IndexOfLayer(TKSN_Thingy* thingy)
{
    for (int n = 0; n < 32; ++n)
        if (Project->PolygonLayers[n] == thingy) return n;
    return -1;
}

} // namespace

// [SECTION] Window

TKSN_LayerWindow::TKSN_LayerWindow(TGui_Node* parent) : TGui_Window(parent)
{
    SetName(Lang.GetText(524), true);
    SetHint("%s", Lang.GetText(525));
    if (TitleBar) {
        TitleBar->SetHint("%s", Lang.GetText(525));
        if (TitleBar->CloseButton) TitleBar->CloseButton->Hide();
    }
    CreateVerticalScrollBar();
    MarginX = MarginY = 0;
    // The menu hangs on the master, not on this window, so that it is a top-level node; the parent
    // stands in while there is no master.
    OperationsMenu = new TGui_Menu(GetMaster() ? static_cast<TGui_Node*>(GetMaster()) : parent);
    // Multiplied before it is divided, since 3 / 4 alone is 0 in integers. A parent 800 high gives
    // 600.
    if (parent) Y = parent->Height * 3 / 4;
    RightClickEvent = new TQOREvent(RightClickLayerWindowCB, 0, -1);
    RightClickEvent->SetOwner(this);
}

// Clearing the three globals makes the Update of a later window create new panels; otherwise it
// would refill ones that were destroyed with this window.
TKSN_LayerWindow::~TKSN_LayerWindow()
{
    // The panels are children of this window and go with it.
    DisplayLayersPanel = nullptr;
    ImageMapLayersPanel = nullptr;
    SculptLayersPanel = nullptr;
}

TGui_CollapsiblePanel* CreateLayerPanel(const char* caption, TGui_Node* parent)
{
    auto* panel = new TGui_CollapsiblePanel(parent);
    panel->SetName(caption, true);
    // This width is only a starting value, as RefillPanel sets it again from the window at each
    // Update.
    panel->SetSize(parent ? parent->Width : RowWidth, 20);
    panel->AddTitleBar();
    if (panel->TitleBar) panel->TitleBar->ClickEvent = new TQOREvent(KestruneEvents_CommandCB, 0, 436);
    // The toggle sits on the title bar and takes its clicks; it opens and
    // closes the panel, and the refill that follows sizes it to its rows and
    // moves the panel below.
    if (panel->Toggle) panel->Toggle->ClickEvent = new TQOREvent(KestruneEvents_CommandCB, 0, 436);
    // A new panel starts closed, and RefillPanel leaves the height of a closed panel alone.
    panel->Collapse();
    return panel;
}

namespace {

// The window's width left of its scroll bar: a panel as wide as the whole
// window has its toggle, the only way to open it, under the scroll bar.
int PanelWidth(const TKSN_LayerWindow* window)
{
    // The lower bound of 0 covers a window narrower than its scroll bar. A window 250 wide with a
    // bar of 16 gives 234.
    return std::max(0, window->Width - (window->VerticalScrollBar ? window->VerticalScrollBar->Width : 0));
}

// group: the layer group whose rows the panel shows; null for the polygon layers.
void RefillPanel(TGui_CollapsiblePanel* panel, TKSN_LayerWindow* window, TKSN_LayerGroup* group)
{
    panel->Width = PanelWidth(window);
    // The old rows go here, so a pointer to a row widget must not be kept across an Update.
    panel->Empty();
    if (group)
        UpdateGenericLayers(panel, group);
    else
        UpdateDisplayLayers(panel);
    if (!panel->IsCollapsed()) {
        // The height is measured from the children after the refill. Three rows of 22 end at 66,
        // and with the 20 that CreateLayerPanel gave the bare panel the result is 86.
        panel->UpdateSize();
        int bottom = 0;
        for (TGui_Node* c = panel->FirstChild; c; c = c->Next) bottom = std::max(bottom, c->Y + c->Height);
        panel->SetSize(PanelWidth(window), bottom + 20);
    }
}

} // namespace

// Refilling comes before positioning because each lower panel is placed by the finished height of
// the ones above. With heights of 86 and 20 for the first two, "Image Maps" sits at 86 and "Sculpt
// Layers" at 106.
void TKSN_LayerWindow::Update()
{
    if (!DisplayLayersPanel) DisplayLayersPanel = CreateLayerPanel("Display Groups", this);
    if (!ImageMapLayersPanel) ImageMapLayersPanel = CreateLayerPanel("Image Maps", this);
    // The sculpt brushes write into the current sculpt layer, which only
    // these rows let a user make, choose, hide, weaken or delete.
    if (!SculptLayersPanel) SculptLayersPanel = CreateLayerPanel("Sculpt Layers", this);
    RefillPanel(DisplayLayersPanel, this, nullptr);
    // Without a project the group is null and RefillPanel takes the polygon path, where
    // UpdateDisplayLayers returns before it adds a row.
    RefillPanel(ImageMapLayersPanel, this, Project ? static_cast<TKSN_LayerGroup*>(Project->MapLayers) : nullptr);
    RefillPanel(SculptLayersPanel, this, Project ? static_cast<TKSN_LayerGroup*>(Project->SculptLayers) : nullptr);
    // One above the other, each refill: a panel that opens or gains rows
    // pushes the ones below down (left on one spot, "Image Maps" would cover
    // "Display Groups" and its first rows).
    DisplayLayersPanel->SetPosition(0, 0);
    ImageMapLayersPanel->SetPosition(0, DisplayLayersPanel->Height);
    SculptLayersPanel->SetPosition(0, ImageMapLayersPanel->Y + ImageMapLayersPanel->Height);
}

// [SECTION] Polygon-layer rows

void UpdateDisplayLayers(TGui_Node* panel)
{
    if (!panel || !Project) return;
    panel->MarginX = panel->MarginY = 0;
    TKSN_Layer* current = Project->GetCurrentLayer();
    // Keeps the rule that the current layer is highlighted. It has to precede the loop, since the
    // rows read the flag as they are built.
    current->multiSelected = true;
    int y = 0;
    for (int n = 0; n <= 29; ++n) {
        TKSN_Layer* layer = Project->PolygonLayers[n];
        // A skipped slot does not advance y, so the visible rows close up without gaps.
        if (!layer || !layer->IsEnabled()) continue;
        TGui_Node* row = AddRow(panel, layer->multiSelected, layer == current);
        row->SetPosition(0, y);
        y += RowHeight;
        row->ClickEvent = LayerEvent(LeftClickLayerCB, layer, n);
        row->RightClickEvent = LayerEvent(RightClickLayerCB, layer, n);

        // The button has its own event, so a click on the icon goes to the state callback and not
        // to the row's selection callback.
        TGui_Button* state = AddStateButton(row, layer->Locked, layer->IsHidden());
        state->ClickEvent = LayerEvent(LeftClickLayerStateButtonCB, layer, n);

        auto* name = new TGui_Text(row);
        name->SetName(layer->GetName(), true);
        name->SetSize(158, name->Height);
        name->SetPosition(24, 4);
        name->SetHint("%s", Lang.GetText(699));
        // The name lies over most of the row, so it carries the same two click events as the row
        // beneath it.
        name->ClickEvent = LayerEvent(LeftClickLayerCB, layer, n);
        name->RightClickEvent = LayerEvent(RightClickLayerCB, layer, n);
        // The name is a node with a surface of its own and has to be painted along with the row.
        if (layer->multiSelected) SetHighlight(name);

        auto* colour = new TGui_Button(row);
        colour->AutoSize = false;
        colour->SetName("", false);
        colour->SetSize(20, 20);
        colour->SetPosition(182, 0);
        colour->SetHint("%s", Lang.GetText(700));
        Paint(colour, layer->Color);
        // This command finds its layer by the index alone, hence the null owner.
        colour->ClickEvent = LayerEvent(KestruneEvents_CommandCB, nullptr, n, 344);
    }
}

// [SECTION] Map-layer rows

void UpdateGenericLayers(TGui_Node* panel, TKSN_LayerGroup* group)
{
    if (!panel) return;
    panel->MarginX = panel->MarginY = 0;
    // The panel outlives its rows, so its previous event is still attached at each refill and
    // would leak if it were merely overwritten. The next line must replace the pointer at once.
    delete panel->RightClickEvent;
    panel->RightClickEvent = NEW_GENERIC_LAYER_EVENT(nullptr, 5, group);
    if (!group) return;
    auto* current = dynamic_cast<TKSN_LayerDefinition*>(__GetThingyFromID(group->GetCurrentLayerID()));
    const std::vector<TKSN_LayerDefinition*> all = group->GetAllLayers();
    // If the stored ID no longer leads to a definition, the first layer becomes current, so a
    // group with layers has one marked row.
    if (!current && !all.empty()) {
        current = all.front();
        group->SetCurrentLayer(current);
    }
    if (all.empty()) {
        // The invitation takes the right click it asks for, as the panel does.
        TGui_Text* invite = panel->AddText(Lang.GetText(1640), 4, 24, Lang.GetText(1641));
        if (invite) invite->RightClickEvent = NEW_GENERIC_LAYER_EVENT(nullptr, 5, group);
        panel->SetHint("%s", Lang.GetText(1641));
        return;
    }
    int y = 0;
    for (TKSN_LayerDefinition* definition : all) {
        TGui_Node* row = AddRow(panel, definition->multiSelected, definition == current);
        row->SetPosition(0, y);
        y += RowHeight;
        row->ClickEvent = NEW_GENERIC_LAYER_EVENT(definition, 0, group);
        row->RightClickEvent = NEW_GENERIC_LAYER_EVENT(definition, 5, group);
        // The event's owner is the layer dropped onto; the layer being dragged is named by
        // DragDropString below.
        row->DragDropEvent = NEW_GENERIC_LAYER_EVENT(definition, 11, group);
        row->Draggable = true;
        // Reorder parses this text, for example "GenericLayer 42", and compares the keyword, so
        // both places must change together.
        std::snprintf(row->DragDropString, sizeof row->DragDropString, "GenericLayer %u", definition->GetID());

        TGui_Button* state = AddStateButton(row, definition->IsLocked(), definition->IsHidden());
        state->ClickEvent = NEW_GENERIC_LAYER_EVENT(definition, 3, group);

        auto* name = new TGui_Text(row);
        name->SetName(definition->GetName(), true);
        // The parts fit edge to edge here too: name 24 to 124, blend box 124 to 174, gauge 174 to
        // 219.
        name->SetSize(100, name->Height);
        name->SetPosition(24, 4);
        name->SetHint("%s", Lang.GetText(699));
        name->ClickEvent = NEW_GENERIC_LAYER_EVENT(definition, 0, group);
        name->RightClickEvent = NEW_GENERIC_LAYER_EVENT(definition, 5, group);
        // The name covers the row where a hand grabs and drops it: it drags
        // the row's layer and takes a dropped one as the row does.
        name->DragDropEvent = NEW_GENERIC_LAYER_EVENT(definition, 11, group);
        name->Draggable = true;
        std::snprintf(name->DragDropString, sizeof name->DragDropString, "GenericLayer %u", definition->GetID());
        if (definition->multiSelected) SetHighlight(name);

        if (definition->GetBlendTypeCount() > 0) {
            auto* blend = new TGui_DropDownBox(row);
            blend->SetSize(50, 16);
            blend->SetPosition(124, 0);
            char text[64] = {};
            for (int b = 0; b < definition->GetBlendTypeCount(); ++b) {
                definition->GetBlendTypeName(b, text);
                // Each entry needs its own event, because the index set on it tells operation 2
                // which blend type was picked.
                TQOREvent* choose = NEW_GENERIC_LAYER_EVENT(definition, 2, group);
                choose->SetIndex(b);
                blend->AddItem(text, choose, nullptr);
            }
            // On the box, the closed drop-down's face (the caption is the
            // label beside it, which this row does not have).
            definition->GetCurrentBlendTypeNameShort(text);
            if (blend->Box) blend->Box->SetName(text, true);
        }

        auto* strength = new TGui_Gauge(row);
        // The gauge works in percent and the layer in fractions: a strength of 0.35 shows as 35.
        // Strength converts in both directions with the same factor of 100.
        strength->Minimum = 100.0f * definition->GetMinStrength();
        strength->Maximum = 100.0f * definition->GetMaxStrength();
        strength->SetSize(45, strength->Height);
        strength->SetPosition(174, 0);
        strength->SetHint("%s", Lang.GetText(408));
        // One event serves both directions: operation 4 fills in the value or stores it, depending
        // on the event's operationMode.
        strength->FloatVariableEvent = NEW_GENERIC_LAYER_EVENT(definition, 4, group);
    }
}

// [SECTION] Clicks on polygon-layer rows

bool OnClickingLayer(TQOREvent* event, bool makeCurrent)
{
    if (!event || !Project) return false;
    auto* clicked = dynamic_cast<TKSN_Thingy*>(__GetThingyFromID(event->GetOwnerID()));
    if (!clicked) return false;
    const int index = IndexOfLayer(clicked);
    TKSN_Layer* all = Project->PolygonLayers[0];
    TKSN_MainWindow* w = GetMainWindow();
    const bool alt = w ? w->IsAltHeld() : false;
    const bool shift = w ? w->IsShiftHeld() : false;

    if (index == 0) {
        for (int n = 1; n <= 29; ++n) Project->PolygonLayers[n]->multiSelected = false;
        all->multiSelected = OS.IsAltHeld() ? !all->multiSelected : true;
        Project->ChangeLayer(event->GetIndex(), false);
        QOREvents_PushEvent(436);
        return true;
    }

    all->multiSelected = false;
    const int current = Project->CurrentLayerIndex;
    // While slot 0 is current there is no anchor for a range, so shift and alt act like a plain
    // click. An index of -1 clears the highlights of the enabled layers.
    if (current == 0 || index < 0) {
        SelectLayerRange(index, index);
    } else if (shift) {
        // The range runs from the current layer, not from the last one clicked, so repeated
        // shift-clicks pivot on the same layer.
        SelectLayerRange(current, index);
    } else if (alt) {
        clicked->multiSelected = !clicked->multiSelected;
    } else {
        SelectLayerRange(index, index);
    }

    int highlighted = 0;
    for (int n = 1; n <= 29; ++n)
        if (Project->PolygonLayers[n]->IsEnabled() && Project->PolygonLayers[n]->multiSelected) ++highlighted;
    // The clicked layer becomes current only if it is the single highlighted one. With 3 current,
    // an alt-click on 5 leaves two highlighted and 3 stays current; an alt-click on 3 alone leaves
    // none, and the next statement highlights it again.
    if (makeCurrent && index >= 0 && highlighted <= 1 && clicked->multiSelected) Project->ChangeLayer(index, false);

    // Runs after the possible ChangeLayer, so it marks the layer that is current now.
    Project->GetCurrentLayer()->multiSelected = true;
    QOREvents_PushEvent(436);
    return true;
}

bool LeftClickLayerCB(TQOREvent* event) { return OnClickingLayer(event, true); }

namespace {

void PopUpLayersMenu(TQOREvent* event)
{
    TKSN_MainWindow* w = GetMainWindow();
    auto* node = dynamic_cast<TGui_Node*>(__GetThingyFromID(event->dispatcherID));
    if (!w || !node) return;
    // The menu is updated before the LayersMenu pointer is read, so the popup shows the selection
    // just made.
    w->UpdateLayersMenu();
    // The event's position is relative to the node: a node at 300, 400 clicked at 12, 5 opens the
    // menu at 312, 405.
    if (w->LayersMenu) w->LayersMenu->Popup(node, node->AbsX + event->GetX(), node->AbsY + event->GetY());
}

} // namespace

bool RightClickLayerCB(TQOREvent* event)
{
    if (!event) return false;
    // Selects without changing the current layer. The selection must come before the popup, whose
    // entries are updated for it.
    const bool result = OnClickingLayer(event, false);
    // Looks the clicked node up again after the selection code has run, and gives up if it no
    // longer exists.
    if (!__GetThingyFromID(event->dispatcherID)) return false;
    PopUpLayersMenu(event);
    return result;
}

bool LeftClickLayerStateButtonCB(TQOREvent* event)
{
    if (!event) return true;
    auto* layer = dynamic_cast<TKSN_Thingy*>(__GetThingyFromID(event->GetOwnerID()));
    // Command 342 is pushed without naming a layer, so the selection has to be right beforehand. A
    // highlighted layer is left as it is, which keeps a multiple selection together.
    if (layer && !layer->multiSelected) OnClickingLayer(event, true);
    QOREvents_PushEvent(342);
    return true;
}

bool RightClickLayerWindowCB(TQOREvent* event)
{
    if (event) PopUpLayersMenu(event);
    return true;
}

// [SECTION] Menus

void TKSN_LayerWindow::SetupOperationsMenu()
{
    TGui_Menu* menu = OperationsMenuOf(this);
    if (!menu || !Project) return;
    // Emptied before the current layer is checked, so that no entries for an earlier layer remain
    // when there is none.
    menu->Empty();
    TKSN_Layer* current = Project->GetCurrentLayer();
    if (!current) return;
    const int index = Project->CurrentLayerIndex;
    // Builds a separate event for each entry. Entries that pass -1 carry no layer index.
    auto item = [menu](int text, int hint, int command, int layerIndex) {
        auto* event = new TQOREvent(KestruneEvents_CommandCB, 0, command);
        event->SetIndex(layerIndex);
        menu->AddTextItem(Lang.GetText(text), event, Lang.GetText(hint));
    };
    // A built-in layer is offered only the last two entries.
    if (!current->IsBuiltIn) {
        item(703, 704, 324, index);
        item(705, 706, 326, index);
        // The Layer Brush is in no tool list: this is the mouse's way to it.
        auto* brush = new TQOREvent(KestruneEvents_CommandCB, 0, 322);
        brush->SetIndex(index);
        menu->AddTextItem(Lang.GetText(715), brush, nullptr);
        menu->AddTextItem("-", nullptr, nullptr);
        item(707, 708, 327, -1);
        item(709, 710, 328, -1);
        menu->AddTextItem("-", nullptr, nullptr);
    }
    item(711, 712, 329, -1);
    item(713, 714, 330, -1);
}

void UpdateGenericMenu(TKSN_LayerGroup* group, TGui_Menu* menu)
{
    if (!menu) return;
    menu->Empty();
    if (!group) return;
    // The current layer is kept on the root group, so a nested group is first traced to its root;
    // a group without a root stands for itself.
    TKSN_LayerGroup* top = group->GetRootLayerGroup() ? group->GetRootLayerGroup() : group;
    auto* current = dynamic_cast<TKSN_LayerDefinition*>(__GetThingyFromID(top->GetCurrentLayerID()));
    if (!current) {
        current = top->GetFirstLayer();
        if (current) top->SetCurrentLayer(current);
    }
    if (current) {
        // The formatted string is a temporary that lives until the end of this statement, so its
        // c_str() must not be stored for later.
        menu->AddText(QORFormat(Lang.GetText(1331), current->GetName()).c_str(), 0, 0, nullptr);
        menu->AddTextItem("-", nullptr, nullptr);
    }
    const bool anyHighlighted = top->GetSelectedCount(true, false) > 0;
    // Operation 7 needs only the group, so the entry works in an empty group, where current is
    // null.
    menu->AddTextItem(Lang.GetText(1332), NEW_GENERIC_LAYER_EVENT(current, 7, group), nullptr);
    TGui_MenuText* rename = menu->AddTextItem(Lang.GetText(222), NEW_GENERIC_LAYER_EVENT(current, 9, group), nullptr);
    TGui_MenuText* remove =
        menu->AddTextItem(Lang.GetText(1334), NEW_GENERIC_LAYER_EVENT(current, 10, group), Lang.GetText(1335));
    if (rename) rename->SetEnabled(anyHighlighted);
    if (remove) remove->SetEnabled(anyHighlighted);
    menu->AddTextItem("-", nullptr, nullptr);
}

// Appends to the menu without emptying it, so it has to run after UpdateGenericMenu, which would
// otherwise wipe the entry.
void UpdateMapLayersMenu(TKSN_LayerGroup* group, TGui_Menu* menu)
{
    if (!menu || !Project) return;
    bool anyVisible = false;
    if (auto* maps = static_cast<TKSN_LayerGroup*>(Project->MapLayers))
        for (TKSN_LayerDefinition* d : maps->GetAllLayers()) anyVisible = anyVisible || !d->IsHidden();
    TGui_MenuText* merge = menu->AddTextItem(Lang.GetText(1638), NEW_GENERIC_LAYER_EVENT(nullptr, 15, group),
                                             Lang.GetText(1639));
    // One visible layer is enough, the same condition under which MergeVisible goes ahead.
    if (merge) merge->SetEnabled(anyVisible);
}

bool IsGenericLayerNameUnique(const char* name, TQORThingy* thingy, char* /*message*/)
{
    auto* group = dynamic_cast<TKSN_LayerGroup*>(__GetThingyFromID(CurrentLayerGroupID));
    if (!group || !name) return true;
    // Compared as it will be stored: " A " and "A:B" become "A" and "A_B".
    const std::string stored = KSN_StoredName(name);
    // The thingy being renamed is skipped, so it may keep its own name. Case is ignored: "rust" is
    // refused beside "Rust". Disabled layers do not reserve their names.
    for (TKSN_LayerDefinition* d : group->GetAllLayers())
        if (d != thingy && d->IsEnabled() && QORstrcmpi(d->GetName(), stored.c_str()) == 0) return false;
    return true;
}
