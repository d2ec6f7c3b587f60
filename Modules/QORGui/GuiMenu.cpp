// Menus, menu items, the menu bar and hot-key nodes: construction, popping
// up, layout, hover scrolling and keyboard selection. Drawing is
// GuiMenu_Draw.cpp; how keys reach them is GuiMaster_Input.cpp.
//
// Index: [SECTION] Menu  [SECTION] Item  [SECTION] Menu bar  [SECTION] Hot-key node
#include "GuiMenu.h"

#include "GuiFont.h"
#include "GuiMaster.h"
#include "GuiText.h"
#include "GuiTheme.h"
#include "GuiWidgets.h"
#include "GuiWindow.h"
#include "QORGL.h"
#include "QOREvents.h"
#include "QORString.h"
#include "QORglut.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

namespace {
int SpaceWidth() { return QORGui_MeasureText(" "); }
} // namespace

TGui_Menu* TGui_Node::AddMenu() { return new TGui_Menu(this); }

// [SECTION] Menu

TGui_Menu::TGui_Menu(TGui_Node* parent) : TGui_Node(parent)
{
    // Lets the mouse reach a menu while a modal window is active; ProcessMouseOver would otherwise
    // reject a node outside that window.
    ModalExempt = true;
    DimWithWindows = false;
    KeepOnTop = true;
    NoFocus = true;
    DropShadow = true;
    ShowName = false;
    SetName("Menu", false);
    UpdateSize();
    AcceptsClicks = true;
    Shown = false;
    ClipToParent = true;
    std::copy(QORglutWigits_DefaultLightBackgroundColor, QORglutWigits_DefaultLightBackgroundColor + 3,
              BackgroundColor);
}

TGui_Menu::~TGui_Menu()
{
    delete RefreshEvent;
    RefreshEvent = nullptr;
}

TGui_MenuText* TGui_Menu::AddTextItem(const char* text, TQOREvent* event, const char* hint)
{
    auto* item = new TGui_MenuText(this);
    item->SetName(text ? text : "", true);
    item->ClickEvent = event;
    if (hint) item->SetHint("%s", hint);
    // The underlined letter works whatever modifiers are held, since HotKeyMatches skips the
    // modifier comparison for such a node.
    if (char key = GetHotkeyFromUnderlinedLetterInText(text ? text : "")) {
        item->HotKey = key;
        item->HotKeyAnyModifiers = true;
    }
    if (item->IsSeparator()) {
        // With this off, a press does not click the separator and OnEnter does not select it.
        item->AcceptsClicks = false;
        item->NoFocus = true;   // arrow keys pass over separators
    }
    return item;
}

// The opener is looked up by ID, so one that was deleted gives null instead of a dangling pointer,
// and the stale ID and pointer are cleared on the way.
TGui_Node* TGui_Menu::GetOpener()
{
    if (!OpenerID) return nullptr;
    auto* n = dynamic_cast<TGui_Node*>(__GetThingyFromID(OpenerID));
    if (!n) {
        OpenerID = 0;
        Opener = nullptr;
    }
    return n;
}

TGui_Menu* TGui_Menu::GetParentMenu()
{
    if (!ParentMenuID) return nullptr;
    return dynamic_cast<TGui_Menu*>(__GetThingyFromID(ParentMenuID));
}

// Queues a copy of the refresh event instead of filling the menu here, so Popup goes on with the
// items the menu has now and UpdateSize corrects the placement once it has grown.
void TGui_Menu::OnPopup() { QueueCopy(RefreshEvent, 0, 0); }

// Shows the menu at x, y, closes the other top-level menus except its chain of parents, and moves
// the focus into it. The size is computed before the placement, which needs Width and Height.
void TGui_Menu::Popup(TGui_Node* opener, int x, int y)
{
    OnPopup();
    Shown = true;
    Opener = opener;
    OpenerID = opener ? opener->GetID() : 0;
    // Drops the highlight left from the last time the menu was open.
    for (TGui_Node* c = FirstChild; c; c = c->Next)
        if (auto* item = dynamic_cast<TGui_MenuText*>(c)) item->Selected = false;
    UpdateSize();
    auto* master = dynamic_cast<TGui_Master*>(GetRoot());
    if (master) {
        // A sub-menu keeps its chain of parent menus open; a cycle of
        // parent IDs must not hang the walk.
        std::vector<TGui_Menu*> chain;
        for (TGui_Menu* p = GetParentMenu(); p && std::find(chain.begin(), chain.end(), p) == chain.end();
             p = p->GetParentMenu())
            chain.push_back(p);
        for (TGui_Node* c = master->FirstChild; c; c = c->Next) {
            auto* m = dynamic_cast<TGui_Menu*>(c);
            if (m && m != this && std::find(chain.begin(), chain.end(), m) == chain.end()) m->Hide();
        }
        master->ActivateFirstFocusableNode(this);
        int W = master->Width, H = master->Height;
        // Keeps 10 pixels free at the right edge. With W 800, Width 200 and x 650, the right side
        // would be 850, past 790, so X becomes 590; a menu wider than the canvas starts at 0.
        X = x + Width < W - 10 ? x : std::max(0, W - 10 - Width);
        Y = y + Height < H - 10 ? y : std::max(0, H - 10 - Height);
    } else {
        X = x;
        Y = y;
    }
    if (Parent) Pop();
}

// Stacks the shown items, gives them one common width and fits the menu to the master, cutting it
// to a scrolling view when it is too tall. ContentHeight keeps the full height, and its difference
// to Height is the scroll range.
void TGui_Menu::UpdateSize()
{
    AutoSize = false;
    StackChildren = true;
    ContentHeight = 0;
    TGui_Node::UpdateSize();
    auto isItem = [](TGui_Node* c) { return c->Shown && !c->IsControl; };
    bool any = false;
    for (TGui_Node* c = FirstChild; c; c = c->Next) any = any || isItem(c);
    // An empty menu shrinks to its margins and borders; the minimum sizes below do not apply to
    // it.
    if (!any) {
        Width = 2 * MarginX + 2 * BorderWidth;
        Height = 2 * BorderWidth + 2 * MarginY;
        ContentHeight = Height;
        ScrollY = 0;
        return;
    }
    int w = 0, sum = 0, y = BorderWidth + MarginY, space = SpaceWidth();
    for (TGui_Node* c = FirstChild; c; c = c->Next) {
        c->X = BorderWidth + MarginX;
        c->Y = y;
        // A hidden child gets the place of the next shown item but takes up no room.
        if (!isItem(c)) continue;
        y += c->Height + MarginY;
        sum += c->Height + MarginY;
        w = std::max(w, GetStringWidth(c->GetName()) + c->TextOffsetX + 6 * space);
    }
    Width = std::max(int(MinMenuWidth), w + 4 * MarginX + 2 * BorderWidth);
    // With BorderWidth 1, MarginY 2 and two items 20 high, the items start at 3 and 25 and sum is
    // 44, so Height is 2 + 44 + 2 = 48 unless the minimum is larger.
    Height = std::max(int(MinMenuHeight), 2 * BorderWidth + sum + MarginY);
    ContentHeight = Height;
    for (TGui_Node* c = FirstChild; c; c = c->Next) {
        // Items share the widest item's width, which lines their shortcuts up at one right edge.
        c->Width = w;
        if (auto* item = dynamic_cast<TGui_MenuText*>(c); item && item->Shortcut)
            item->Shortcut->X = w - item->Shortcut->Width;
    }
    auto* master = dynamic_cast<TGui_Master*>(GetRoot());
    if (master && master->Height >= Height) {
        if (VerticalScrollBar && VerticalScrollBar->Shown) VerticalScrollBar->Hide();
    } else if (master) {
        // Taller than the master: the menu takes its whole height from the top, and the rest is
        // reached by scrolling.
        Y = 0;
        Height = std::max(0, master->Height);
        if (VerticalScrollBar) {
            VerticalScrollBar->Show();
            Width += VerticalScrollBar->Width;
            // The node pass would stack the items by its own rule: keep ours.
            std::vector<std::pair<int, int>> places;
            for (TGui_Node* c = FirstChild; c; c = c->Next) places.emplace_back(c->X, c->Y);
            TGui_Node::UpdateSize();
            size_t i = 0;
            for (TGui_Node* c = FirstChild; c; c = c->Next, ++i) std::tie(c->X, c->Y) = places[i];
        }
    }
    // A canvas that grew leaves nothing to scroll.
    ScrollY = std::clamp(ScrollY, std::min(0, Height - ContentHeight), 0);
    // A menu opens at once and its refresh fills it afterwards: grown past
    // the window's edge, it is placed again by the rule it opened with, so
    // that its last items stay within reach of the mouse.
    if (master && Shown && Parent == master) {
        // This is the exact opposite of the test in Popup, so a menu that still fits stays where
        // it was opened.
        if (Y + Height >= master->Height - 10) Y = std::max(0, master->Height - 10 - Height);
        if (X + Width >= master->Width - 10) X = std::max(0, master->Width - 10 - Width);
    }
}

// Scrolls by 10 pixels per call while the pointer rests within 10 pixels of the top or bottom
// edge. It must be over the menu itself or one of its direct children, so a sub-menu lying on top
// does not scroll this one.
void TGui_Menu::OnIdle()
{
    if (!Shown) return;
    TGui_Master* master = GetMaster();
    if (!master) return;
    TGui_Node* over = master->GetMouseOverNode();
    if (!over || (over != this && over->Parent != this)) return;
    int m = master->LastPassiveY;
    if (m < AbsY + 10) {
        ScrollY = std::min(0, ScrollY + 10);
        PostRedisplay();
    } else if (m > AbsY + Height - 10) {
        // ScrollY runs from 0 down to Height - ContentHeight: a view of 600 over 750 of items
        // stops at -150. The inner min keeps the limit at 0 when everything fits.
        ScrollY = std::max(std::min(0, Height - ContentHeight), ScrollY - 10);
        PostRedisplay();
    }
}

void TGui_Menu::OnExit(int x, int y, TGui_Node* entered) { TGui_Node::OnExit(x, y, entered); }

// [SECTION] Item

TGui_MenuText::TGui_MenuText(TGui_Node* parent) : TGui_Button(parent)
{
    GradientSpansMaster = true;
    std::copy(QORglutWigits_DefaultMenuTextColor, QORglutWigits_DefaultMenuTextColor + 3, TextColor);
    NoFocus = false;
    AutoSize = false;
    BorderWidth = 0;
    MarginX = MarginY = 1;
    Height = TextHeight + TextTopOffset + 2;
    Shortcut = new TGui_Text(this);
    // The pointer then hits the item and not the shortcut text on it, so hovering and clicking
    // work across the whole row.
    Shortcut->MouseTransparent = true;
    Shortcut->SetName("", true);
    SetName("MenuText", true);
    AcceptsClicks = true;
    // ProcessMouseButton clicks the item on the press and then forgets the pressed node, so the
    // release of that press is not delivered and cannot click a second time.
    ClickOnPress = true;
    TextAlignment = 1;
    DrawSurface = false;
    if (parent && ResolveTexture(parent->BackgroundGraphicID)) BackgroundGraphicID = parent->BackgroundGraphicID;
}

bool TGui_MenuText::IsSeparator() const { return std::strcmp(GetName(), "-") == 0; }

void TGui_MenuText::SetName(const char* name, bool update)
{
    TGui_Node::SetName(name, false);
    if (update) UpdateSize();
    // Set after UpdateSize so that it replaces the width an AutoSize item computes there. The
    // menu's own layout later widens the item to the common width.
    Width = NameWidth + 4 * SpaceWidth() + TextOffsetX;
}

bool TGui_MenuText::CloseMenusOnClick() { return GetPopupMenu() == nullptr; }

void TGui_MenuText::UpdateSize()
{
    if (ButtonMode == 1) ReadBoolVariable();
    if (AutoSize) {
        if (TQORglutTexture* g = GetGraphic()) {
            Width = g->GetWidth();
            Height = g->GetHeight();
        } else {
            Width = 2 * (BorderWidth + MarginX) + NameWidth;
            Height = 2 * (BorderWidth + MarginY) + TextHeight;
        }
    }
    if (!Shortcut) return;
    static const float selectedBack[3] = {0.0f, 0.0f, 0.4f}, selectedText[3] = {1.0f, 1.0f, 1.0f};
    // The shortcut is a node of its own, so it has to be given the item's current colours,
    // selected or not, to look like part of the row.
    std::copy(Selected ? selectedBack : BackgroundColor, (Selected ? selectedBack : BackgroundColor) + 3,
              Shortcut->BackgroundColor);
    std::copy(Selected ? selectedText : TextColor, (Selected ? selectedText : TextColor) + 3, Shortcut->TextColor);
    Shortcut->UpdateSize();
    Shortcut->X = Width - Shortcut->Width;
}

void TGui_MenuText::OnEnter(int x, int y)
{
    TGui_Node::OnEnter(x, y);
    // DoPopupMenu runs before the selection below, because Popup clears Selected only on the items
    // of the menu it opens.
    if (PopupOnHover && GetPopupMenu()) {
        DoPopupMenu();
        PostRedisplay();
    }
    Selected = AcceptsClicks;
    // Clears the siblings too, so that one item at a time is highlighted even if another was left
    // selected without an OnExit.
    if (Selected && Parent)
        for (TGui_Node* c = Parent->FirstChild; c; c = c->Next)
            if (auto* other = dynamic_cast<TGui_MenuText*>(c); other && other != this) other->Selected = false;
    if (Shown) PostRedisplay();
}

void TGui_MenuText::OnExit(int x, int y, TGui_Node* entered)
{
    TGui_Node::OnExit(x, y, entered);
    TGui_Menu* sub = GetPopupMenu();
    if (PopupOnHover && sub) {
        bool intoSub = false;
        // Moving into the sub-menu, or into anything inside it, keeps it open. A null entered, as
        // Hide passes, closes it.
        for (TGui_Node* n = entered; n && !intoSub; n = n->Parent) intoSub = n == sub;
        if (!intoSub) {
            sub->Hide();
            PostRedisplay();
        }
    }
    Selected = false;
    if (Shown) PostRedisplay();
}

// A menu that opens on a press may open over the pointer (a drop-down list
// pushed up from the canvas's bottom edge): the release of that same press,
// where it began, is no choice of the item it lands on. A release after the
// pointer moved still chooses, as press, drag and release does.
bool TGui_MenuText::IsReleaseOfOpeningPress()
{
    TGui_Master* master = GetMaster();
    if (!master) return false;
    TGui_Node* pressed = master->GetOnMouseDownNode();
    // A press at (100, 200) released at (103, 198) counts as the same spot and chooses nothing;
    // released at (100, 210) it chooses the item.
    return pressed && pressed != this && std::abs(master->MouseX - master->PressX) <= 4 &&
           std::abs(master->MouseY - master->PressY) <= 4;
}

void TGui_MenuText::OnMouse(int button, int state, int x, int y)
{
    TGui_Node::OnMouse(button, state, x, y);
    if (state == 1 && button == 0) {
        if (ButtonMode == 0) Pressed = false;
        // The release also goes to the node that took the press, wherever the pointer is by then,
        // so the position has to be checked against the item's rectangle.
        if (AcceptsClicks && x >= 0 && x < Width && y >= 0 && y < Height && !IsReleaseOfOpeningPress()) OnClick(x, y);
    } else if (state == 0) {
        if (button == 0 && ButtonMode == 0) Pressed = true;
        if (GetPopupMenu() && button == PopupMouseButton && !PopupOnHover) DoPopupMenu();
    }
}

void TGui_MenuText::Hide()
{
    // Cleared before OnExit, which then asks for no redisplay but still drops the selection and
    // closes a hover sub-menu.
    Shown = false;
    if (MouseOver) OnExit(-1, -1, nullptr);
}

// Moves the focus to the next or previous item for Down and Up, without wrapping at the ends. True
// means the key is used up, so ProcessSpecialKey does not go on to the hot keys.
bool TGui_MenuText::OnSpecialKeyPress(int key)
{
    auto* master = dynamic_cast<TGui_Master*>(GetRoot());
    if (!master) return false;
    if (key != QORGLUT_KEY_UP && key != QORGLUT_KEY_DOWN) return false;
    TGui_Node* F = master->GetActiveNode();
    if (!F) return true;
    // The walk stays inside the focused item's own list (its menu).
    TGui_Node* container = F->Parent;
    // Passes over separators, which have NoFocus set, and hidden items. The focused node is
    // refused as well, so the walk has to take at least one step.
    auto accept = [F](TGui_Node* n) { return !n->NoFocus && n != F && n->Shown; };
    auto stop = [container](TGui_Node* p) { return !p || p == container || dynamic_cast<TGui_Window*>(p); };
    TGui_Node* found = nullptr;
    TGui_Node* n = F;
    for (int guard = 0; n && guard < 100000; ++guard) {
        if (accept(n)) {
            found = n;
            break;
        }
        // Down walks in tree order: first child, next sibling, then the parent's next sibling.
        // Leaving an item's shortcut text thus leads to the following item, and stop ends the walk
        // at the menu itself.
        if (key == QORGLUT_KEY_DOWN) {
            if (n->FirstChild)
                n = n->FirstChild;
            else if (n->Next)
                n = n->Next;
            else if (stop(n->Parent) || !n->Parent->Next)
                break;
            else
                n = n->Parent->Next;
        } else {
            // Up mirrors this with the last child, the previous sibling and the parent's previous
            // sibling.
            TGui_Node* last = n->FirstChild;
            while (last && last->Next) last = last->Next;
            if (last)
                n = last;
            else if (n->Prev)
                n = n->Prev;
            else if (stop(n->Parent) || !n->Parent->Prev)
                break;
            else
                n = n->Parent->Prev;
        }
    }
    if (found) master->SetActiveNode(found);
    // Also true when no other item was found: at the end of the list the key is swallowed and the
    // focus stays.
    return true;
}

// [SECTION] Menu bar

TGui_MenuBar::TGui_MenuBar(TGui_Node* parent) : TGui_Node(parent)
{
    ClipToParent = true;
    NoFocus = true;
    DropShadow = true;
    ShadowOffsetX = 0;
    BorderWidth = 1;
    Height = TextHeight + TextTopOffset + 2 * MarginY + 2;
    ShowName = false;
    std::copy(QORglutWigits_DefaultTextColorOnLightBackground, QORglutWigits_DefaultTextColorOnLightBackground + 3,
              TextColor);
}

// Lines the titles up from left to right across the parent's width. Titles must have their widths
// already, since each one's Width sets where the next begins.
void TGui_MenuBar::UpdateSize()
{
    if (Parent) Width = Parent->Width;
    int x = MarginX + BorderWidth, tallest = 0;
    for (TGui_Node* t = FirstChild; t; t = t->Next) {
        // With the bar's MarginX 4 and BorderWidth 1 the first title starts at 5; if it is 40 wide
        // and the second has MarginX 1, the second starts at 47.
        if (t != FirstChild) x += t->MarginX + BorderWidth;
        t->X = x;
        t->Y = BorderWidth + MarginY;
        x += t->Width;
        tallest = std::max(tallest, t->Height);
    }
    // A bar without titles keeps the height it has.
    if (FirstChild) Height = Y + tallest + 2 * (BorderWidth + MarginY);
}

// [SECTION] Hot-key node

TGui_HotKeyNode::TGui_HotKeyNode(TGui_Node* parent, unsigned char key, int specialKey, TQOREvent* event, int modifiers,
                                 bool ignoreShift)
    : TGui_Node(parent)
{
    ClickEvent = event;
    HotKey = char(key);
    SpecialHotKey = specialKey;
    HotKeyModifiers = modifiers;
    // Applies to the character key only: with modifiers 2 (Ctrl), Ctrl+Shift, which is 3, matches
    // too. The special key still needs exactly equal modifiers.
    if (ignoreShift) HotKeyIgnoreShift = true;
    PassMouseToParent = true;
    MouseTransparent = true;
    // The node sits far outside the view and takes no mouse input. The key search looks at Shown
    // and not at the position, so it must stay shown to be found by its character key.
    SetPosition(-1000, -1000);
}
