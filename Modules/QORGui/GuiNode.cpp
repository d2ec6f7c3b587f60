// TGui_Node: construction, tree links, layout, names and hints, enabling,
// event templates and the colour pipeline. Drawing is GuiNode_Draw.cpp.
//
// Index: [SECTION] Construction  [SECTION] Tree  [SECTION] Geometry
//        [SECTION] Names and hints  [SECTION] Enabling  [SECTION] Events
//        [SECTION] Colours  [SECTION] Layout
#include "GuiNode.h"

#include "GuiFont.h"
#include "GuiMaster.h"
#include "GuiText.h"
#include "GuiTheme.h"
#include "GuiWidgets.h"
#include "QOREvents.h"
#include "QORGL.h"
#include "QORMemory.h"
#include "QORglut.h"

#include <algorithm>
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Implements the base widget as a tree of nodes, each owning two doubly linked sibling lists:
// ordinary children and controls such as scroll bars. The link methods keep Parent, Prev, Next and
// the IsControl flag in step, and deleting a node deletes both lists with it. Layout runs from the
// children's positions to the node's size, then to the scroll bar ranges and finally to the scroll
// offsets. Input handlers either queue a copy of an event template the node owns or call the
// template's callback at once. Enabling, visibility and colours also depend on the chain of
// parents.
void CopyColour(float* dst, const float* src) { std::copy(src, src + 3, dst); }
} // namespace

// [SECTION] Construction

TGui_Node::TGui_Node(TGui_Node* parent)
{
    RegisterForLookup();
    CopyColour(TextColor, QORglutWigits_DefaultTextColor);
    CopyColour(DisabledTextColor, QORglutWigits_DefaultDisabledTextColor);
    CopyColour(BackgroundColor, QORglutWigits_DefaultBackgroundColor);
    CopyColour(BackgroundColorB, QORglutWigits_DefaultBackgroundColorB);
    NameWidth = 2 * MarginX;
    // While this constructor runs, the virtual call reaches only TGui_Node's own layout, so a
    // derived class has to run its own version later.
    UpdateSize();
    if (parent) parent->LinkChild(this);
}

TGui_Node::~TGui_Node()
{
    // The node owns its event templates. Events already queued are separate copies and do not
    // depend on them.
    for (TQOREvent** e : {&FloatVariableEvent, &BoolVariableEvent, &IntVariableEvent, &ChangeEvent, &ClickEvent,
                          &DrawEvent, &RightClickEvent, &DoubleClickEvent, &MouseEvent, &MotionEvent, &PassiveEvent,
                          &ReshapeEvent, &DragDropEvent, &KeyEvent, &MouseWheelEvent}) {
        delete *e;
        *e = nullptr;
    }
    for (TGui_Node* c = FirstControl; c;) {
        // Next is read before the delete, because the child's destructor unlinks it and frees its
        // memory.
        TGui_Node* next = c->Next;
        c->Empty();
        delete c;
        c = next;
    }
    FirstControl = nullptr;
    // Both bars were linked as controls, so the loop above has already deleted them and these
    // pointers must not be used again.
    VerticalScrollBar = HorizontalScrollBar = nullptr;
    Empty();
    // A node deleted directly leaves no dangling link in its parent's list.
    Unlink();
}

TGui_Node* TGui_Node::AddNode(const char* name, int width, int height)
{
    auto* n = new TGui_Node(this);
    if (name) n->SetName(name, true);
    // The size is set after the name, because SetName lays the node out again and an auto-sized
    // node would overwrite it.
    n->Width = width;
    n->Height = height;
    return n;
}

TGui_Text* TGui_Node::AddText(const char* text, int x, int y, const char* hint)
{
    auto* t = new TGui_Text(this);
    t->SetPosition(x, y);
    t->SetName(text ? text : "", true);
    if (hint) t->SetHint("%s", hint);
    return t;
}

TGui_Separator* TGui_Node::AddSeparator(const char* caption, int x, int y)
{
    auto* s = new TGui_Separator(this);
    if (caption) s->SetName(caption, false);
    s->SetPosition(x, y);
    return s;
}

TGui_ScrollBar* TGui_Node::CreateVerticalScrollBar()
{
    if (!VerticalScrollBar) {
        // Built without a parent on purpose: passing this would link the bar as an ordinary child,
        // and LinkControl accepts only a node that is in no list. Later calls return the same bar.
        VerticalScrollBar = new TGui_ScrollBar(nullptr);
        VerticalScrollBar->Orientation = 1;
        VerticalScrollBar->Width = VerticalScrollBar->ArrowSize;
        LinkControl(VerticalScrollBar);
    }
    return VerticalScrollBar;
}

TGui_ScrollBar* TGui_Node::CreateHorizontalScrollBar()
{
    if (!HorizontalScrollBar) {
        HorizontalScrollBar = new TGui_ScrollBar(nullptr);
        HorizontalScrollBar->Orientation = 0;
        HorizontalScrollBar->Height = 16;
        LinkControl(HorizontalScrollBar);
    }
    return HorizontalScrollBar;
}

// [SECTION] Tree

namespace {

// n (in no list) put at the end of the list that starts at first.
void AppendToList(TGui_Node*& first, TGui_Node* n)
{
    if (!first) {
        first = n;
        return;
    }
    TGui_Node* last = first;
    while (last->Next) last = last->Next;
    // Only n's Prev is written here, so its Next must already be null. Unlink guarantees that for
    // children and the assert in LinkControl checks it for controls.
    last->Next = n;
    n->Prev = last;
}

} // namespace

void TGui_Node::LinkChild(TGui_Node* n)
{
    if (!n) return;
    // Unlink picks the list head to repair by IsControl, so it must run before the flag changes. A
    // node that is already a child here simply moves to the end.
    n->Unlink();
    n->IsControl = false;
    n->Parent = this;
    AppendToList(FirstChild, n);
}

void TGui_Node::LinkChildFirst(TGui_Node* n)
{
    if (!n) return;
    n->Unlink();
    n->IsControl = false;
    n->Parent = this;
    n->Next = FirstChild;
    if (FirstChild) FirstChild->Prev = n;
    FirstChild = n;
}

void TGui_Node::LinkNext(TGui_Node* n)
{
    if (!n || n == this) return;
    // Must come before Next is read. In the list this, n, c, unlinking n makes this->Next point to
    // c, so n lands between them again instead of pointing to itself.
    n->Unlink();
    n->IsControl = IsControl;
    n->Parent = Parent;
    n->Prev = this;
    n->Next = Next;
    if (Next) Next->Prev = n;
    Next = n;
}

void TGui_Node::LinkControl(TGui_Node* n)
{
    assert(n && !n->Parent && !n->Prev && !n->Next && "LinkControl needs a node that is in no list");
    n->IsControl = true;
    n->Parent = this;
    AppendToList(FirstControl, n);
}

// Takes the node out of whichever list IsControl names and clears its links, but leaves the flag
// as it was. Ownership passes to the caller. On a node that is in no list it does nothing.
void TGui_Node::Unlink()
{
    if (Parent) {
        TGui_Node*& head = IsControl ? Parent->FirstControl : Parent->FirstChild;
        if (head == this) head = Next;
    }
    if (Prev) Prev->Next = Next;
    if (Next) Next->Prev = Prev;
    Parent = Next = Prev = nullptr;
}

// Moves the node to the end of its own list, where GetNodeFromPoint prefers it over overlapping
// siblings. A node that is already last stays untouched.
void TGui_Node::Pop()
{
    if (!Parent || !Next) return;
    // Parent is saved because Unlink clears it.
    TGui_Node* parent = Parent;
    bool control = IsControl;
    Unlink();
    if (control)
        parent->LinkControl(this);
    else
        parent->LinkChild(this);
}

// The opposite of Pop: the node goes to the front of its own list, so later siblings that overlap
// it win the hit test.
void TGui_Node::Push()
{
    if (!Parent) return;
    TGui_Node* parent = Parent;
    if (!IsControl) {
        parent->LinkChildFirst(this);
        return;
    }
    if (parent->FirstControl == this) return;
    Unlink();
    IsControl = true;
    Parent = parent;
    Next = parent->FirstControl;
    if (Next) Next->Prev = this;
    parent->FirstControl = this;
}

// Deletes the ordinary children with their subtrees. Controls stay, so a node can be refilled
// without losing its scroll bars.
void TGui_Node::Empty()
{
    for (TGui_Node* c = FirstChild; c;) {
        TGui_Node* next = c->Next;
        c->Empty();
        delete c;
        c = next;
    }
    FirstChild = nullptr;
}

// Compares addresses and never dereferences target, so it can be asked about a pointer whose node
// may be gone. With firstOnly the search covers the first node and everything below it but not its
// siblings; the recursive calls pass false because lower lists are searched in full.
bool TGui_Node::IsNodeInTree(TGui_Node* list, TGui_Node* target, bool firstOnly)
{
    for (TGui_Node* n = list; n; n = n->Next) {
        if (n == target) return true;
        if (IsNodeInTree(n->FirstChild, target, false) || IsNodeInTree(n->FirstControl, target, false)) return true;
        if (firstOnly) break;
    }
    return false;
}

TGui_Node* TGui_Node::GetRoot()
{
    TGui_Node* n = this;
    while (n->Parent) n = n->Parent;
    return n;
}

// Null while the tree is not attached to a master, so callers have to check the result.
TGui_Master* TGui_Node::GetMaster() { return dynamic_cast<TGui_Master*>(GetRoot()); }

void TGui_Node::MakeActiveNode()
{
    if (TGui_Master* m = GetMaster()) m->SetActiveNode(this);
}

int TGui_Node::GetChildCount() const
{
    int n = 0;
    for (TGui_Node* c = FirstChild; c; c = c->Next) ++n;
    return n;
}

// [SECTION] Geometry

void TGui_Node::SetAbsolutePosition(int ax, int ay)
{
    if (Parent)
        SetPosition(ax - Parent->AbsX, ay - Parent->AbsY);
    else
        SetPosition(ax, ay);
}

bool TGui_Node::IsVisible(bool ignoreScroll)
{
    if (!Shown) return false;
    // A control, a node that does not clip to its parent and a root depend on their own Shown flag
    // alone; the ancestors are not consulted.
    if (IsControl || !ClipToParent || !Parent) return true;
    if (!ignoreScroll) {
        // Only the immediate parent's vertical scroll is considered. A node 20 high at Y 5 with
        // ScrollY -30 has its top at -25 and its bottom at -5, so it is out of view.
        int y = Y + Parent->ScrollY;
        if (y + Height < 0 || y > Parent->Height) return false;
    }
    for (TGui_Node* a = Parent; a; a = a->Parent)
        if (!a->Shown) return false;
    return true;
}

// Widens the caller's bounds and never resets them, so they must be seeded first. The maxima are
// inclusive: X 10 with width 5 gives maxX 14. Hidden nodes and separators do not count.
void TGui_Node::GetBounds(TGui_Node* list, int& minX, int& minY, int& maxX, int& maxY, int ox, int oy)
{
    for (TGui_Node* n = list; n; n = n->Next) {
        if (!n->Shown || dynamic_cast<TGui_Separator*>(n)) continue;
        minX = std::min(minX, ox + n->X);
        minY = std::min(minY, oy + n->Y);
        maxX = std::max(maxX, ox + n->X + n->Width - 1);
        maxY = std::max(maxY, oy + n->Y + n->Height - 1);
    }
}

void TGui_Node::GetBoundsRecursively(TGui_Node* list, int& minX, int& minY, int& maxX, int& maxY, int ox, int oy)
{
    for (TGui_Node* n = list; n; n = n->Next) {
        if (!n->Shown || dynamic_cast<TGui_Separator*>(n)) continue;
        minX = std::min(minX, ox + n->X);
        minY = std::min(minY, oy + n->Y);
        maxX = std::max(maxX, ox + n->X + n->Width - 1);
        maxY = std::max(maxY, oy + n->Y + n->Height - 1);
        // The node's own position is added to the offset, so nested bounds stay in the coordinates
        // of the first list.
        if (n->CanDrawChildren())
            GetBoundsRecursively(n->FirstChild, minX, minY, maxX, maxY, ox + n->X, oy + n->Y);
    }
}

// Each hit overwrites the last, so later siblings beat earlier ones, descendants beat their
// ancestors, and a node's controls beat its children. Without a hit, out keeps the caller's value,
// which should therefore start as null.
void TGui_Node::GetNodeFromPoint(TGui_Node* list, int x, int y, TGui_Node** out)
{
    for (TGui_Node* n = list; n; n = n->Next) {
        if (!n->Shown) continue;
        // Both edges are excluded: AbsX 10 with width 5 matches x from 11 to 14. The lists below
        // are searched even if this node was missed, since children may lie outside it.
        if (n->AbsX < x && x < n->AbsX + n->Width && n->AbsY < y && y < n->AbsY + n->Height) *out = n;
        GetNodeFromPoint(n->FirstChild, x, y, out);
        GetNodeFromPoint(n->FirstControl, x, y, out);
    }
}

bool TGui_Node::GetClipRect(int& x0, int& y0, int& x1, int& y1)
{
    x0 = AbsX;
    y0 = AbsY;
    x1 = AbsX + Width;
    y1 = AbsY + Height;
    TGui_Node* a = Parent;
    // ClipLevels is the number of nearest ancestors that do not clip this node: 0 starts with the
    // parent, 1 with the grandparent.
    for (int i = 0; i < ClipLevels && a; ++i) a = a->Parent;
    for (; a; a = a->Parent) {
        x0 = std::max(x0, a->AbsX);
        y0 = std::max(y0, a->AbsY);
        x1 = std::min(x1, a->AbsX + a->Width);
        y1 = std::min(y1, a->AbsY + a->Height);
    }
    // Decided before the corners are adjusted. An empty intersection is then collapsed to zero
    // size, so callers never get a negative width or height.
    bool any = x1 > x0 && y1 > y0;
    x1 = std::max(x1, x0);
    y1 = std::max(y1, y0);
    return any;
}

TGui_Window* TGui_Node::GetParentWindow()
{
    for (TGui_Node* n = this; n; n = n->Parent)
        if (auto* w = dynamic_cast<TGui_Window*>(n)) return w;
    return nullptr;
}

// [SECTION] Names and hints

int TGui_Node::GetStringWidth(const char* text) { return QORGui_MeasureText(text); }

void TGui_Node::SetName(const char* text, bool relayout)
{
    StoreName(text ? text : "");
    // Measure what was stored: a name cut by the thingy is drawn cut.
    NameWidth = GetStringWidth(GetName()) + 2 * MarginX;
    if (relayout) UpdateSize();
}

void TGui_Node::SetName(const char* format, ...)
{
    if (!format) return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first pass only measures, and it consumes its argument list, hence the copy. A
    // formatting error returns a negative count, which ends up as an empty name.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(size_t(std::max(n, 0)) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.resize(size_t(std::max(n, 0)));
    SetName(text.c_str(), true);
}

void TGui_Node::SetHint(const char* format, ...)
{
    // A hint taken from the parent cannot be set here; the call is ignored for as long as the node
    // has a parent.
    if (HintFromParent && Parent) return;
    if (!format) return;
    if (!*format) {
        TQORThingy::SetHint("%s", "");
        return;
    }
    // Long hints are cut at the buffer, never overrun it.
    std::vector<char> formatted(10000, 0), adjusted(10000, 0);
    va_list args;
    va_start(args, format);
    std::vsnprintf(formatted.data(), formatted.size(), format, args);
    va_end(args);
    AdjustFormatForNewHintType(formatted.data(), adjusted.data(), int(adjusted.size()));
    // Passed through "%s" so that percent signs in the finished text are not formatted a second
    // time.
    TQORThingy::SetHint("%s", adjusted.data());
}

const char* TGui_Node::GetHint() const
{
    if (HintFromParent && Parent) return Parent->GetHint();
    return TQORThingy::GetHint();
}

// Textures are held by ID, not by pointer, so one that has been deleted is noticed at lookup.
void TGui_Node::SetGraphic(TQORglutTexture* t) { GraphicID = t ? t->GetID() : 0; }
void TGui_Node::SetAltGraphic(TQORglutTexture* t) { AltGraphicID = t ? t->GetID() : 0; }

TQORglutTexture* TGui_Node::ResolveTexture(uint32_t& id)
{
    if (!id) return nullptr;
    auto* t = dynamic_cast<TQORglutTexture*>(__GetThingyFromID(id));
    // Forgets an ID that no longer leads to a texture, so later calls return at the first test.
    if (!t) id = 0;
    return t;
}

TQORglutTexture* TGui_Node::GetGraphic() { return ResolveTexture(GraphicID); }

// [SECTION] Enabling

void TGui_Node::Enable()
{
    TQORThingy::Enable();
    // The state is pushed down to all ordinary descendants, so a child that was disabled on its
    // own becomes enabled again with its parent. Controls are not visited, but IsEnabled still
    // sees their disabled ancestors.
    for (TGui_Node* c = FirstChild; c; c = c->Next) {
        c->SetEnabled(true);
        SetEnableRecursive(c->FirstChild, true);
    }
}

void TGui_Node::Disable()
{
    TQORThingy::Disable();
    for (TGui_Node* c = FirstChild; c; c = c->Next) {
        c->SetEnabled(false);
        SetEnableRecursive(c->FirstChild, false);
    }
}

void TGui_Node::SetEnableRecursive(TGui_Node* list, bool enabled)
{
    for (TGui_Node* n = list; n; n = n->Next) {
        n->SetEnabled(enabled);
        SetEnableRecursive(n->FirstChild, enabled);
    }
}

bool TGui_Node::IsEnabled() const
{
    // The qualified call reads each node's own flag; one disabled ancestor is enough to disable
    // the node.
    for (const TGui_Node* n = this; n; n = n->Parent)
        if (!n->TQORThingy::IsEnabled()) return false;
    return true;
}

void TGui_Node::SetEnabled(bool enabled)
{
    if (enabled)
        Enable();
    else
        Disable();
}

bool TGui_Node::IsAltHeld()
{
    TGui_Master* m = GetMaster();
    // The test against this stops the method from calling itself without end when the node is the
    // master.
    return m && m != this && m->IsAltHeld();
}
bool TGui_Node::IsCtrlHeld()
{
    TGui_Master* m = GetMaster();
    return m && m != this && m->IsCtrlHeld();
}
bool TGui_Node::IsShiftHeld()
{
    TGui_Master* m = GetMaster();
    return m && m != this && m->IsShiftHeld();
}

// [SECTION] Events

bool TGui_Node::QueueCopy(TQOREvent* templ, int x, int y)
{
    if (!templ) return false;
    // The template stays with the node and the copy goes to the queue. Positions are given
    // relative to the node: x 5 in a node at AbsX 100 is sent as X 5 and XAbs 105.
    auto* e = new TQOREvent(templ);
    e->SetX(x);
    e->SetY(y);
    e->SetXAbs(x + AbsX);
    e->SetYAbs(y + AbsY);
    e->SetDispatcher(this);
    QOREvents_PushEvent(e);
    return true;
}

bool TGui_Node::OnClick(int x, int y)
{
    Clicked = true;
    // Clicking a menu item closes the visible top-level menus before its event is queued.
    // Separators and items that decline through CloseMenusOnClick leave them open.
    if (CloseMenusOnClick() && dynamic_cast<TGui_Menu*>(Parent) && std::strcmp(GetName(), "-") != 0) {
        if (TGui_Master* m = GetMaster())
            for (TGui_Node* c = m->FirstChild; c; c = c->Next)
                if (dynamic_cast<TGui_Menu*>(c) && c->Shown && c->IsVisible(false)) c->Hide();
    }
    if (CaptionTarget) CaptionTarget->SetName(GetName(), true);
    return QueueCopy(ClickEvent, x, y);
}

bool TGui_Node::OnRightClick(int x, int y)
{
    Clicked = true;
    QueueCopy(RightClickEvent, x, y);
    // Returns false even if an event was queued, unlike OnClick.
    return false;
}

bool TGui_Node::OnDoubleClick(int x, int y)
{
    Clicked = true;
    QueueCopy(DoubleClickEvent, x, y);
    return false;
}

void TGui_Node::OnMouse(int button, int state, int x, int y)
{
    if (!MouseEvent) return;
    // Written to the template before copying, because QueueCopy fills in only the position and the
    // dispatcher.
    MouseEvent->SetMouseButton(uint8_t(button));
    MouseEvent->SetMouseState(uint8_t(state));
    QueueCopy(MouseEvent, x, y);
}

bool TGui_Node::OnMouseWheel(int step, int x, int y)
{
    if (MouseWheelEvent) {
        MouseWheelEvent->SetX(x);
        MouseWheelEvent->SetY(y);
        MouseWheelEvent->intParameters[0] = step;
        MouseWheelEvent->SetDispatcher(this);
        QueueCopy(MouseWheelEvent, x, y);
        return true;
    }
    // A node with no use for the wheel scrolls the nearest panel around it
    // that has something to scroll, one notch as far as a click on the
    // panel's scroll arrow (a step away from the user scrolls up). A node
    // that takes the wheel itself keeps it from the panels around it.
    for (TGui_Node* n = this; n; n = n->Parent) {
        if (n != this && n->MouseWheelEvent) break;
        TGui_ScrollBar* bar = n->VerticalScrollBar;
        if (!bar || !bar->Shown || bar->Maximum <= bar->Minimum) continue;
        // UpdateSize makes ArrowStep a quarter of the height: in a panel 200 high, step 1 takes
        // the value from 120 to 70.
        bar->SetValue(bar->GetValue() - float(step) * bar->ArrowStep, true);
        n->PostRedisplay();
        break;
    }
    return true;
}

void TGui_Node::OnPassive(int x, int y)
{
    if (!PassiveEvent) return;
    PassiveEvent->SetX(x);
    PassiveEvent->SetY(y);
    PassiveEvent->SetDispatcher(this);
    // Called directly with the template itself, not a copy, so nothing is queued and an event
    // without a callback has no effect.
    if (PassiveEvent->callback) PassiveEvent->callback(PassiveEvent);
}

bool TGui_Node::OnMotion(int x, int y)
{
    if (!MotionEvent) return false;
    MotionEvent->SetX(x);
    MotionEvent->SetY(y);
    if (TGui_Master* m = GetMaster()) {
        // Motion arrives without button data, so the master's last known button and state are
        // used.
        MotionEvent->SetMouseButton(uint8_t(m->LastButton));
        MotionEvent->SetMouseState(uint8_t(m->LastButtonState));
    }
    MotionEvent->SetDispatcher(this);
    return MotionEvent->callback ? MotionEvent->callback(MotionEvent) : false;
}

void TGui_Node::OnEnter(int, int)
{
    MouseOver = true;
    if (HighlightOnMouseOver) PostRedisplay();
}

void TGui_Node::OnExit(int, int, TGui_Node*)
{
    MouseOver = false;
    if (HighlightOnMouseOver) PostRedisplay();
}

void TGui_Node::OnDraw()
{
    if (!DrawEvent) return;
    DrawEvent->SetX(AbsX);
    DrawEvent->SetY(AbsY);
    DrawEvent->SetWidth(Width);
    DrawEvent->SetHeight(Height);
    DrawEvent->SetDispatcher(this);
    if (DrawEvent->callback) DrawEvent->callback(DrawEvent);
}

void TGui_Node::OnReshape()
{
    if (!ReshapeEvent || !ReshapeEvent->callback) return;
    ReshapeEvent->SetX(AbsX);
    ReshapeEvent->SetY(AbsY);
    ReshapeEvent->SetWidth(Width);
    ReshapeEvent->SetHeight(Height);
    ReshapeEvent->SetDispatcher(this);
    ReshapeEvent->callback(ReshapeEvent);
}

void TGui_Node::OnDeactivate()
{
    if (HideOnDeactivate) Hide();
}

void TGui_Node::DragDropReceive(const char* text, int x, int y)
{
    if (!DragDropEvent) return;
    auto* e = new TQOREvent(DragDropEvent);
    e->SetX(x);
    e->SetY(y);
    e->AssignStringParameter(text, 0);
    e->SetDispatcher(this);
    QOREvents_PushEvent(e);
}

bool TGui_Node::DragDropGetSendString(char* buffer, int size)
{
    if (!buffer || size < 1) return false;
    // Cuts the string to leave room for the terminator: "hello" with size 4 gives "hel". An empty
    // string returns false.
    size_t n = std::min(std::strlen(DragDropString), size_t(size - 1));
    std::memcpy(buffer, DragDropString, n);
    buffer[n] = 0;
    return n > 0;
}

bool TGui_Node::DoDoubleClick() { return DoubleClickEnabled && DoubleClickEvent; }

void TGui_Node::PostRedisplay() { QORglutPostRedisplay_Internal(); }

bool TGui_Node::OnChange()
{
    if (!ChangeEvent) return false;
    ChangeEvent->SetDispatcher(this);
    // A callback runs at once and its answer is returned; only without one is a copy queued.
    if (ChangeEvent->callback) return ChangeEvent->callback(ChangeEvent);
    auto* e = new TQOREvent(ChangeEvent);
    e->SetDispatcher(this);
    QOREvents_PushEvent(e);
    return true;
}

void TGui_Node::Flash(bool)
{
    TGui_Master* m = GetMaster();
    if (!m) return;
    FlashDrawn = false;
    FlashStartTime = float(m->Clock.Read());
}

// [SECTION] Colours

void TGui_Node::GetDisplayColor(float* out, const float* in, bool highlight)
{
    // Working on a local copy lets out and in be the same array.
    float c[3] = {in[0], in[1], in[2]};
    bool exempt = false, brightness = true, dim = true;
    for (TGui_Node* n = this; n; n = n->Parent) {
        // One exempt node in the chain exempts everything below it, whereas brightness and dimming
        // need the consent of every node up to the root.
        exempt = exempt || n->ModalExempt;
        brightness = brightness && n->UseInterfaceBrightness;
        dim = dim && n->DimWithWindows;
    }
    if (exempt) {
        // An exempt node is never dimmed, and its own flag alone decides about brightness.
        brightness = UseInterfaceBrightness;
    } else if (dim) {
        TGui_Master* m = GetMaster();
        TGui_Window* active =
            m ? dynamic_cast<TGui_Window*>(__GetThingyFromID(m->ActiveWindowID)) : nullptr;
        // Nodes outside any window are dimmed too, since their parent window is null and so
        // differs from the active one.
        if (active && active->DimOtherWindows && active->IsModal && active->Shown && GetParentWindow() != active)
            for (float& v : c) v *= 0.7f;
    }
    if (brightness) {
        // Brightness 0 to 1 maps to a factor of 0.75 to 1. Highlighting goes half the remaining
        // way to 1: brightness 0.2 gives 0.8, or 0.9 highlighted. At full brightness it changes
        // nothing.
        float f = 0.75f + 0.25f * QORglutWigits_InterfaceBrightness;
        if (highlight) f = f + (1.0f - f) * 0.5f;
        for (float& v : c) v = std::clamp(v * f, 0.0f, 1.0f);
    }
    std::copy(c, c + 3, out);
}

// [SECTION] Layout

void TGui_Node::UpdateSize()
{
    int padX = BorderWidth + MarginX, padY = BorderWidth + MarginY;
    if (StackChildren) {
        int row = padY + MarginY;
        if (TextAlignment == 3 && ShowName) row += MarginY + TextHeight + TextTopOffset;
        for (TGui_Node* c = FirstChild; c; c = c->Next) {
            c->X = padX;
            c->Y = row;
            // A hidden child gets a position but takes up no row. With BorderWidth 1 and MarginY 4
            // the first row is at 9, and a child 20 high puts the next at 33.
            if (c->Shown) row += c->Height + MarginY;
        }
    }
    int right = 0, bottom = 0;
    for (TGui_Node* c = FirstChild; c; c = c->Next) {
        if (!c->Shown) continue;
        right = std::max(right, c->X + c->Width);
        bottom = std::max(bottom, c->Y + c->Height);
    }
    int contentW = std::max(0, right + 2 * padX), contentH = std::max(0, bottom + 2 * padY);
    if (ShowName) {
        int textW = GetStringWidth(GetName());
        if (textW >= contentW) contentW = textW;
        contentH = std::max(contentH, TextHeight + TextTopOffset);
    }
    // Without AutoSize the given size stays, and the content extent only matters for the scroll
    // ranges below.
    if (AutoSize) {
        Width = contentW;
        Height = contentH;
    }
    Width = std::max(Width, 0);
    Height = std::max(Height, 0);

    auto thumb = [](TGui_ScrollBar* bar, int range) {
        if (range == 0) {
            bar->Maximum = 0;
            bar->ThumbFraction = 1.0f;
        } else {
            bar->Maximum = float(range);
            // The thumb shrinks as the range grows, within limits: range 100 gives 0.5, while 1000
            // would give 0.05 and is raised to 0.1.
            bar->ThumbFraction = std::clamp(50.0f / float(range), 0.1f, 0.9f);
        }
        // Content may have shrunk since the last layout, so the value is pulled back into the new
        // range before the scroll offset is taken from it.
        if (bar->MinEnabled && bar->Value < bar->Minimum) bar->Value = bar->Minimum;
        if (bar->MaxEnabled && bar->Value > bar->Maximum) bar->Value = bar->Maximum;
    };
    if (TGui_ScrollBar* v = VerticalScrollBar) {
        TGui_ScrollBar* h = HorizontalScrollBar;
        v->Height = std::max(0, Height - (h && h->Shown ? h->Height : 0));
        v->X = std::max(0, Width - v->Width);
        v->ArrowStep = float(Height / 4);
        // A press on the track beside the thumb turns a page: the slider's
        // own step of 0.05 is a twentieth of a pixel here, which moved nothing.
        v->PageStep = float(std::max(1, Height));
        thumb(v, std::max(0, bottom - Height + (h ? h->Height : 0)));
        // Must follow thumb, which may change Value. The offset falls as the value rises: origin 0
        // and value 120 give -120, which IsVisible adds to a child's Y.
        ScrollY = ChildOriginY - int(v->Value);
    }
    if (TGui_ScrollBar* h = HorizontalScrollBar) {
        TGui_ScrollBar* v = VerticalScrollBar;
        h->Width = std::max(0, Width - (v ? v->Width : 0));
        h->Y = std::max(0, Height - h->Height);
        h->ArrowStep = float(Width / 4);
        h->PageStep = float(std::max(1, Width));
        thumb(h, std::max(0, right - Width));
        ScrollX = ChildOriginX - int(h->Value);
    }
}
