// The material editor window (see KSN_Gui_MaterialEditor.h).
#include "KSN_Gui_MaterialEditor.h"

#include "GuiButton.h"
#include "GuiDropDown.h"
#include "GuiGauge.h"
#include "GuiMenu.h"
#include "GuiText.h"
#include "KSN_Gui_MainWindow.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Project.h"
#include "KestruneEvents.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"
#include "QORMemory.h"
#include "QORString.h"
#include "QORTree.h"

#include <algorithm>
#include <string>
#include <vector>

// Shows one material of one object as rows of controls and keeps itself in step with the document.
// The window stores IDs and the last shown name instead of pointers, and CurrentMaterial resolves
// them anew at every rebuild and every layout pass while shown. Execute sets the IDs, then Update
// builds the rows through AddMaterialProperties. OnUpdateContents catches a rename, a replacement
// or a loss between rebuilds. OnExpandMaterial is the way in: it looks for a live window of the
// material before it creates one.
TKSN_SingleMaterialEditorWindow::TKSN_SingleMaterialEditorWindow(TGui_Node* parent) : TKSN_SubWindow(parent)
{
    SetSize(330, 150);
    StackChildren = true;
    MarginX = MarginY = 0;
    MakeNonResizeable();
}

void TKSN_SingleMaterialEditorWindow::Execute(TKSN_Object* object, TQORMaterial* material)
{
    if (!material) return;
    material->RegisterForLookup();
    if (object) object->RegisterForLookup();
    MaterialID = material->GetID();
    ObjectID = object ? object->GetID() : 0;
    // Update reads MaterialID and ObjectID, so both must be set before this call.
    Update();
    Centre();
    Pop();
    TGui_Window::Show();
}

namespace {

// A material deleted from its object, or taken out again by Undo, is gone
// for its window even while its ID still resolves.
bool IsListedIn(TKSN_Object* object, TQORMaterial* material)
{
    // The comparison is by pointer, so a copy with the same name does not count as listed. That
    // result is what sends CurrentMaterial on to the search by name.
    TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    if (!material || !mesh || !mesh->Materials || !mesh->Materials->items) return false;
    for (TKSN_Thingy* entry : *mesh->Materials->items)
        if (entry == material) return true;
    return false;
}

TKSN_Object* ObjectOf(uint32_t id) { return id ? dynamic_cast<TKSN_Object*>(__GetThingyFromID(id)) : nullptr; }

TQORMaterial* MaterialOf(uint32_t id) { return id ? dynamic_cast<TQORMaterial*>(__GetThingyFromID(id)) : nullptr; }

// Built without a format, so names holding '%' show as they are.
std::string TitleOf(TQORMaterial* material, TKSN_Object* object)
{
    return std::string(material->GetName()) + " (" + object->GetName() + ")";
}

// The object's listed material of exactly that name.
TQORMaterial* ListedByName(TKSN_Object* object, const std::string& name)
{
    TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    // An empty name matches nothing, so a window that has not shown a material yet cannot latch on
    // to an unnamed one. Among materials of equal name the first in the list wins.
    if (name.empty() || !mesh || !mesh->Materials || !mesh->Materials->items) return nullptr;
    for (TKSN_Thingy* entry : *mesh->Materials->items)
        if (auto* material = dynamic_cast<TQORMaterial*>(entry); material && name == material->GetName())
            return material;
    return nullptr;
}

} // namespace

// Tries the ID first and the name second. Say the window shows "Skin" with ID 40 and Undo puts
// back a copy with ID 57: 40 is no longer listed, the name finds the copy, and MaterialID becomes
// 57. The call can therefore change MaterialID, and a caller that needs to know must compare the
// value before and after.
TQORMaterial* TKSN_SingleMaterialEditorWindow::CurrentMaterial(TKSN_Object* object)
{
    TQORMaterial* material = MaterialOf(MaterialID);
    if (!IsListedIn(object, material)) {
        material = ListedByName(object, MaterialName);
        if (!material) return nullptr;
        material->RegisterForLookup();
        MaterialID = material->GetID();
    }
    // Stored again on each success, so after a rename the fallback searches for the new name and
    // not for the one the window opened with.
    MaterialName = material->GetName();
    return material;
}

void TKSN_SingleMaterialEditorWindow::Update()
{
    Empty();
    TKSN_Object* object = ObjectOf(ObjectID);
    TQORMaterial* material = CurrentMaterial(object);
    if (!material) {
        QOREvents_PushEvent(441);
        // Only a mark; the window is not deleted inside its own method. OnExpandMaterial skips
        // marked windows.
        DeletePending = true;
        return;
    }
    // A material that was found implies an object, because both lookups in CurrentMaterial fail
    // without one. TitleOf depends on this, as it uses the object unchecked.
    SetName(TitleOf(material, object).c_str(), false);
    AddMaterialProperties(material, object);
}

void TKSN_SingleMaterialEditorWindow::Hide()
{
    TGui_Window::Hide();
    // Hiding does not mark the window by itself; OnUpdateContents sets the mark at a later pass
    // that finds Shown false.
    DeletePending = false;
    QOREvents_PushEvent(441);
}

void TKSN_SingleMaterialEditorWindow::OnUpdateContents()
{
    TKSN_SubWindow::OnUpdateContents();
    // Deleting or renaming a material (or renaming its object) refreshes
    // only the Manager, not the open editors, so a window checks at each
    // pass that its material is still there and that its title names it.
    if (Shown) {
        TKSN_Object* object = ObjectOf(ObjectID);
        // Remembered before CurrentMaterial runs, since that call may overwrite MaterialID.
        const uint32_t shown = MaterialID;
        TQORMaterial* material = CurrentMaterial(object);
        if (!material) {
            Hide();
        } else {
            const std::string title = TitleOf(material, object);
            if (title != GetName()) SetName(title.c_str(), false);
            // The rows still carry the replaced material's ID; they are built
            // again at the next refresh, not in the middle of a layout pass.
            if (MaterialID != shown) QOREvents_PushEvent(434);
        }
    }
    // A separate test and not an else branch, so it covers a window hidden earlier as well as one
    // that the Hide call above has just closed.
    if (!Shown) {
        QOREvents_PushEvent(441);
        DeletePending = true;
    }
}

namespace {

TGui_Node* Row(TGui_Node* window)
{
    TGui_Node* row = window->AddNode("", window->Width - 2 * window->BorderWidth, 20);
    row->ShowName = false;
    row->BorderWidth = 0;
    return row;
}

} // namespace

void TKSN_SingleMaterialEditorWindow::AddMaterialProperties(TQORMaterial* material, TKSN_Object* object)
{
    TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    if (!material || !mesh) return;
    material->RegisterForLookup();
    mesh->RegisterForLookup();
    const int m = MarginX;
    TGui_Node* header = Row(this);
    // Each number is the column's x offset from the margin. The rows below use their own offsets,
    // so a moved column must be changed in both places.
    const std::pair<int, const char*> heads[] = {{0, "[b]Channel[/b]"}, {60, "[b]Color[/b]"}, {110, "[b]Map[/b]"},
                                                 {215, "[b]Strength[/b]"}, {269, Lang.GetText(1616)}};
    // A heading wider than its column is not drawn into the next one: the
    // next heading's box may overlap only the right margin of the one before.
    int free = 0;
    for (const auto& h : heads) {
        // Example with m = 0: a fourth heading at 215 that is 60 wide with a margin of 2 sets free
        // to 273, so the last heading starts at 273 instead of 269.
        TGui_Text* t = header->AddText(h.second, std::max(m + h.first, free), 0, nullptr);
        free = t->X + t->Width - t->MarginX;
    }

    const int count = material->ArbChannels.Count();
    std::vector<bool> seen(size_t(count), false);
    for (int i = 0; i < count; ++i) {
        if (seen[size_t(i)])
            QORThrowException("Infinite list traversal detected %s,%s,%s", "TQORMaterialChannel *", "Channel",
                               "Mat->ArbChannels");
        seen[size_t(i)] = true;
        TQORMaterialChannel* ch = material->ArbChannels[i];
        // An unsupported channel still gets a row, which is disabled at the end of the loop; a
        // channel that is neither listed nor unsupported gets none.
        if (!ch || !(ch->Listed || ch->Unsupported)) continue;
        ch->RegisterForLookup();
        TGui_Node* row = Row(this);
        const bool na = ch->Unsupported;
        const char* unavailable = Lang.GetText(1178);
        // For an unsupported channel the "unavailable" text replaces the hint of every control in
        // the row.
        auto hintOf = [&](const char* own) { return na ? unavailable : own; };
        char channelHint[1024] = {};
        if (Project) Project->GetChannelHint(channelHint, ch->GetName(), sizeof channelHint);
        row->AddText(ch->GetName(), m, 0, hintOf(channelHint));
        if (ch->UseColor) {
            TGui_Button* c = row->AddButton("", m + 75, 0, hintOf(Lang.GetText(681)));
            c->AutoSize = false;
            c->SetSize(20, 20);
            c->ShowName = false;
            // The colour is copied into the button, so a later change of the channel shows only
            // after the rows are rebuilt.
            std::copy(ch->Color, ch->Color + 3, c->BackgroundColor);
            std::copy(ch->Color, ch->Color + 3, c->BackgroundColorB);
            c->ClickEvent = new TQOREvent(KestruneEvents_CommandCB, 0, 168);
            c->ClickEvent->AssignStringParameter(ch->GetName(), 0);
            c->ClickEvent->idParameters[0] = material->GetID();
            c->ClickEvent->idParameters[1] = mesh->GetID();
        }
        auto* box = new TGui_DropDownBox(row);
        box->SetPosition(m + 95, 0);
        box->Width = 125;
        box->BoxWidth = 125;
        box->DrawSurface = false;
        for (TGui_Node* n : {static_cast<TGui_Node*>(box), static_cast<TGui_Node*>(box->Box),
                             static_cast<TGui_Node*>(box->Arrow)})
            n->SetHint("%s", hintOf(Lang.GetText(682)));
        box->Box->SetName(Lang.GetText(611), true);
        // Slot layout shared by the drop event and the list entries: channel, mesh, material, and
        // for list entries the map in slot 3. The colour and gauge events differ: they hold
        // material and mesh in slots 0 and 1 and name the channel by string.
        auto ids = [&](TQOREvent* e) {
            e->idParameters[0] = ch->GetID();
            e->idParameters[1] = mesh->GetID();
            e->idParameters[2] = material->GetID();
        };
        box->Box->DragDropEvent = new TQOREvent(KestruneEvents_CommandCB, 0, 375);
        box->Box->DragDropEvent->AssignStringParameter(ch->GetName(), 1);
        ids(box->Box->DragDropEvent);
        // The channel refers to a binding, and the binding to the map source. The project's list
        // holds sources, so the source is what gets compared below.
        auto* binding = ch->GetMapID() ? dynamic_cast<TQORMaterialMap*>(__GetThingyFromID(ch->GetMapID())) : nullptr;
        TQORMaterialMapSource* current = binding ? binding->GetMapSource() : nullptr;
        auto addItem = [&](const char* text, uint32_t mapID, bool draggable) {
            auto* e = new TQOREvent(nullptr, 0, 468);
            ids(e);
            e->idParameters[3] = mapID;
            TGui_MenuText* item = box->AddItem(text, e, nullptr);
            if (!item) return;
            item->Draggable = draggable;
            std::snprintf(item->DragDropString, sizeof item->DragDropString, "Map %u", mapID);
        };
        // Map ID 0 stands for "no map". This entry cannot be dragged, as there is no map to carry.
        addItem(Lang.GetText(611), 0, false);
        TKSN_TopTreeGroup* maps = Project ? Project->Maps : nullptr;
        const int mapCount = maps && maps->items ? maps->items->Count() : 0;
        std::vector<bool> mapSeen(size_t(mapCount), false);
        for (int j = 0; j < mapCount; ++j) {
            if (mapSeen[size_t(j)])
                QORThrowException("Infinite list traversal detected %s,%s,%s", "TKSN_ThingyPtr", "Thingy",
                                   "Project->Maps->List");
            mapSeen[size_t(j)] = true;
            auto* source = dynamic_cast<TQORMaterialMapSource*>((*maps->items)[j]);
            if (!source) continue;
            source->RegisterForLookup();
            addItem(source->GetName(), source->GetID(), true);
            // If no source in the list is the current one, the box keeps the "no map" text set
            // above.
            if (source == current) box->Box->SetName(source->GetName(), true);
        }
        int x = m + 95 + 125 + 2;
        auto gauge = [&](int gx, float lo, float hi, float value, const char* hint, int command) {
            auto* g = new TGui_Gauge(row);
            g->SetPosition(gx, 0);
            g->Width = 45;
            g->SetHint("%s", hintOf(hint));
            g->Minimum = lo;
            g->Maximum = hi;
            g->Decimals = 0;
            g->ShowValueAsName = true;
            g->SetValue(value, false);
            // Attached after SetValue, so filling in the start value does not go through this
            // event.
            g->ChangeEvent = new TQOREvent(KestruneEvents_CommandCB, 0, command);
            g->ChangeEvent->idParameters[0] = material->GetID();
            g->ChangeEvent->idParameters[1] = mesh->GetID();
            g->ChangeEvent->AssignStringParameter(ch->GetName(), 0);
            return g;
        };
        if (ch->UseStrength) {
            // Gauges work in percent while the channel stores fractions: a strength of 0.35 shows
            // as 35. With m = 0 this gauge sits at 222 and the offset gauge at 271, or at 226 when
            // there is no strength gauge.
            gauge(x, ch->MinStrength * 100.0f, ch->MaxStrength * 100.0f, ch->Strength * 100.0f, Lang.GetText(613), 170);
            x += 45;
        }
        // This writes to the channel itself, so UseOffset stays set after the window has gone.
        if (QORstrcmpi(ch->GetName(), "Bump") == 0 || QORstrcmpi(ch->GetName(), "Displacement") == 0)
            ch->UseOffset = true;
        if (ch->UseOffset) gauge(x + 4, 0.0f, 100.0f, ch->Offset * 100.0f, "", 171);
        if (na) row->Disable();
    }
}

// [SECTION] Opening, raising and closing from a material row or a command

bool OnExpandMaterial(TQOREvent* event)
{
    if (!event || !MainWindow) return false;
    const uint32_t materialID = event->idParameters[1];
    auto* object = event->idParameters[0] ? dynamic_cast<TKSN_Object*>(__GetThingyFromID(event->idParameters[0])) : nullptr;
    auto* material = materialID ? dynamic_cast<TQORMaterial*>(__GetThingyFromID(materialID)) : nullptr;
    if (!object || !material) return false;
    // Queued before the search, so it goes out whether a window is opened, raised or hidden.
    QOREvents_PushEvent(441);
    for (TGui_Node* child = MainWindow->FirstChild; child; child = child->Next) {
        auto* window = dynamic_cast<TKSN_SingleMaterialEditorWindow*>(child);
        // A window waiting for deletion is no longer the material's window.
        if (!window || window->DeletePending || !window->Shown || window->MaterialID != material->GetID()) continue;
        if (event->intParameters[0] == 1) {
            window->Pop();
            window->Flash(false);
        } else {
            window->Hide();
        }
        return false;
    }
    auto* window = new TKSN_SingleMaterialEditorWindow(MainWindow);
    window->Execute(object, material);
    window->Flash(false);
    // Windows opened one after another must not cover each other exactly.
    const int dx = QORrandom(200) - 100;
    const int dy = QORrandom(200) - 100;
    // Must follow Execute, which centres the window and would otherwise undo the offset.
    window->SetPosition(window->X + dx, window->Y + dy);
    return true;
}
