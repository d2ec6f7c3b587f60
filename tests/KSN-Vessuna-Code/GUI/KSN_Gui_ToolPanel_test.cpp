// The tool-parameter panel and the mode-button bar in the main window: the
// widgets built from a tool's parameter records, the events they carry, the
// tool buttons built from the application's tool lists, and the callbacks
// that choose a tool by list index.
#include "KSN_MainWindowTestSupport.h"

#include "GuiButton.h"
#include "GuiDropDown.h"
#include "GuiGauge.h"
#include "GuiText.h"
#include "KSN_Gui_ModeBar.h"
#include "KSN_Gui_ToolPanel.h"
#include "KSN_Parameter.h"
#include "KSN_Picker.h"
#include "QORLanguage.h"
#include "KSN_Tool.h"
#include "KSN_ToolList.h"
#include "QORMemory.h"

#include <cstring>
#include <functional>
#include <memory>

namespace {

// A tool whose parameters a test describes.
struct TPanelTool : TKSN_Tool {
    // Stands in for a real tool's parameter code. It may stay empty, as for tools that only need a
    // button or a list entry, and UpdateParameters then adds nothing; calling an empty
    // std::function would throw.
    std::function<void(TPanelTool*)> Build;
    void UpdateParameters() override
    {
        if (Build) Build(this);
    }
};

// Returns one shared opaque white texture per size. The size is part of the name, so 20 x 20 and
// 24 x 24 give two different textures, while a second request for the same size finds the first in
// the texture list and allocates nothing. Tests can therefore compare icons by pointer.
TQORglutTexture* TestIcon(int width = 20, int height = 20)
{
    const std::string name = "TestIcon" + std::to_string(width) + "x" + std::to_string(height);
    if (TQORglutTexture* t = QORglut_Textures_GetTextureFromList(name.c_str())) return t;
    // Four bytes a pixel, so 1600 for the default size. The buffer goes to the texture list and is
    // not freed here.
    auto* pixels = static_cast<unsigned char*>(QORalloc(size_t(width) * height * 4));
    std::memset(pixels, 255, size_t(width) * height * 4);
    QORglut_Textures_AddToList(name.c_str(), pixels, width, height, true);
    return QORglut_Textures_GetTextureFromList(name.c_str());
}

// A tool of the list (the application deletes it), with an icon.
TPanelTool* AddTool(TKSN_ToolList* list, const char* name, TQORglutTexture* icon = TestIcon())
{
    auto* t = new TPanelTool;
    t->SetName("%s", name);
    t->SetHint("%s hint", name);
    t->Icon = icon;
    list->Add(t);
    return t;
}

// Looks at direct children only and keeps their sibling order, which the tests rely on when they
// index the result. The cast also accepts derived types, so asking for TGui_Node returns every
// child, and callers looking for plain rows have to sort out the drop-down boxes themselves.
template <class T>
std::vector<T*> ChildrenOf(TGui_Node* node)
{
    std::vector<T*> out;
    for (TGui_Node* c = node->FirstChild; c; c = c->Next)
        if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
    return out;
}

// What ListCB answers. The defaults describe three items with the last one current; a test changes
// a field and builds the panel again to see the effect.
struct TListAnswers {
    int Count = 3, Current = 2;
    bool AnswersCurrent = true;
};
TListAnswers g_List;

// Plays the part of a tool's list callback: the command says what is asked, and the answer is
// written back into the same event. Commands it doesn't know, KSN_LIST_CHOOSE among them, return
// false.
bool ListCB(TQOREvent* e)
{
    static const char* names[] = {"Flat", "Round", "Spiky"};
    switch (e->GetCommand()) {
    case KSN_LIST_COUNT: e->intParameters[0] = g_List.Count; return true;
    case KSN_LIST_CURRENT:
        // The answer is the event's index; the integer slot is left holding
        // another item, which the panel must not take for the current one.
        e->SetIndex(g_List.Current);
        // With Current at 2 this slot holds 0, so a panel reading the wrong field would show
        // "Flat" instead of "Spiky".
        e->intParameters[0] = (g_List.Current + 1) % 3;
        // The index is filled in even when this is false, so the panel has to heed the return
        // value and not just the index.
        return g_List.AnswersCurrent;
    // The remainder keeps a larger index inside the three names: 3 would give "Flat" again.
    case KSN_LIST_ITEM_NAME: e->AssignStringParameter(names[e->GetIndex() % 3], 0); return true;
    case KSN_LIST_ITEM_HINT:
        e->AssignStringParameter((std::string(names[e->GetIndex() % 3]) + " tip").c_str(), 0);
        return true;
    default: return false;
    }
}

struct TValueCall {
    int Command;
    uint32_t Owner;
    float Value;
    int Int1;
};
std::vector<TValueCall> g_ValueCalls;

// Passes each event on to the general recorder first, so CountQueued and the like are not the only
// record, then keeps a copy of the value commands 68 to 70 whose operation mode is 1. The fields
// are copied because the event itself may not outlive the call.
void RecordValueCall(TQOREvent* e)
{
    KSN_RecordCommand(e);
    if (e->GetCommand() >= 68 && e->GetCommand() <= 70 && e->operationMode == 1)
        g_ValueCalls.push_back({e->GetCommand(), e->GetOwnerID(), e->floatParameters[0], e->intParameters[1]});
}

class ToolPanel : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // Assigning an empty initialiser brings back the member defaults (3, 2, true), so a test
        // that emptied the list or withheld the current item doesn't affect the next one.
        g_List = {};
        g_ValueCalls.clear();
        // Set after the base class has finished its own set-up, so that nothing there can replace
        // it, and after the record was emptied.
        KestruneEvents_CommandListener = RecordValueCall;
    }
    void TearDown() override
    {
        // Many tests make a tool on their own stack current. It is gone by the time TearDown runs,
        // so the pointer has to be dropped before the base class takes the application down.
        App->currentTool = nullptr;
        MainWindowFixture::TearDown();
    }
    // Makes the tool current and builds the panel for it.
    TGui_Node* Build(TPanelTool* tool)
    {
        // The panel call takes no tool; it works from the application's current one, so this
        // assignment must come first. A new build replaces the widgets of the last one, so
        // pointers into the panel have to be fetched again after each call.
        App->currentTool = tool;
        W().AddToolParametersToNode(W().ToolWindow, false);
        return W().ToolWindow;
    }
    // Finds the button by the tool's ID. A missing button also gives false, so a false answer
    // alone doesn't show that the button exists.
    static bool Pressed(TGui_Node* bar, TKSN_Tool* tool)
    {
        for (TKSN_ToolButton* b : ChildrenOf<TKSN_ToolButton>(bar))
            if (b->ToolID == tool->GetID()) return b->Pressed;
        return false;
    }
    static TKSN_ToolButton* ButtonOf(TGui_Node* bar, TKSN_Tool* tool)
    {
        for (TKSN_ToolButton* b : ChildrenOf<TKSN_ToolButton>(bar))
            if (b->ToolID == tool->GetID()) return b;
        return nullptr;
    }
    // Makes an event as the main window's callbacks expect it: owned by the main window. The
    // tool-choosing callbacks take the list index from the command, so Owned(1) chooses the second
    // entry.
    static std::unique_ptr<TQOREvent> Owned(int command)
    {
        auto e = std::make_unique<TQOREvent>(nullptr, 0, command);
        e->SetOwner(MainWindow);
        return e;
    }
};

} // namespace

// [SECTION] Tool-parameter panel

TEST_F(ToolPanel, TheSelectionBoxShowsTheListHoldingTheToolAndIsHiddenForAToolInNoList)
{
    AddTool(App->sculptTools, "Clay");
    TPanelTool* inflate = AddTool(App->sculptTools, "Inflate");
    // The list has two entries, so only 0 and 1 would be valid. Although "Inflate" is the current
    // tool, the box falls back to the first entry, "Clay", and the stored index is reset to -1.
    App->sculptTools->reservedValue = 7;   // not a valid index: the first entry is shown

    TGui_Node* panel = Build(inflate);
    auto boxes = ChildrenOf<TGui_DropDownBox>(panel);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0]->Shown);
    EXPECT_STREQ(boxes[0]->GetName(), "Tool");
    EXPECT_STREQ(boxes[0]->Box->GetName(), "Clay");
    EXPECT_EQ(App->sculptTools->reservedValue, -1);
    EXPECT_EQ(boxes[0]->BoxWidth, 210 - boxes[0]->Arrow->Width);
    EXPECT_EQ(ChildrenOf<TGui_Separator>(panel).size(), 1u);
    ASSERT_NE(boxes[0]->GetMenu(), nullptr);
    EXPECT_EQ(RealItems(boxes[0]->GetMenu()).size(), 2u);

    // A tool in no list still gets its selection box, but hidden, and the separator is left out.
    // Tests that count drop-down boxes have to allow for this hidden one.
    TPanelTool loose;
    panel = Build(&loose);
    boxes = ChildrenOf<TGui_DropDownBox>(panel);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(boxes[0]->Shown);
    EXPECT_TRUE(ChildrenOf<TGui_Separator>(panel).empty());
}

TEST_F(ToolPanel, ButtonRowsShareTheirWidthByNameAndMemberCount)
{
    TPanelTool tool;
    tool.Build = [](TPanelTool* t) {
        // The null third name leaves a row of two. Its button is still created and only hidden, so
        // both rows have three button children.
        t->AddButtonParameterTriplet("", "", "A", "a", ListCB, 1, "B", "b", ListCB, 2, nullptr, nullptr, nullptr, -1);
        t->AddButtonParameterTriplet("Row", "row", "A", "a", ListCB, 1, "B", "b", ListCB, 2, "C", "c", ListCB, 3);
    };
    TGui_Node* panel = Build(&tool);
    auto rows = ChildrenOf<TGui_Node>(panel);
    std::vector<TGui_Node*> buttonRows;
    // Drop-down boxes are ruled out explicitly because they are nodes too and could hold buttons
    // of their own.
    for (TGui_Node* r : rows)
        if (!ChildrenOf<TGui_Button>(r).empty() && !dynamic_cast<TGui_DropDownBox*>(r)) buttonRows.push_back(r);
    ASSERT_EQ(buttonRows.size(), 2u);
    Layout();

    struct TCase {
        int Row, X0, W, Visible;
    } const cases[] = {{0, 0, 105, 2}, {1, 75, 45, 3}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Row);
        auto buttons = ChildrenOf<TGui_Button>(buttonRows[size_t(c.Row)]);
        ASSERT_EQ(buttons.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(buttons[size_t(i)]->Shown, i < c.Visible);
            if (i >= c.Visible) continue;
            EXPECT_EQ(buttons[size_t(i)]->X, c.X0 + i * c.W);
            EXPECT_EQ(buttons[size_t(i)]->Width, c.W);
        }
    }
    // The click event carries the member's command, callback and tool.
    TGui_Button* b = ChildrenOf<TGui_Button>(buttonRows[1])[2];
    ASSERT_NE(b->ClickEvent, nullptr);
    EXPECT_EQ(b->ClickEvent->GetCommand(), 3);
    EXPECT_EQ(b->ClickEvent->callback, &ListCB);
    EXPECT_EQ(b->ClickEvent->idParameters[0], tool.GetID());
    // The owner is the parameter record of the single member, not the row or the tool; the tool
    // travels separately in the first ID parameter.
    auto* member = dynamic_cast<TKSN_Parameter*>(__GetThingyFromID(b->ClickEvent->GetOwnerID()));
    ASSERT_NE(member, nullptr);
    EXPECT_STREQ(member->GetName(), "C");
}

// A named row of three buttons keeps its thirds while every caption fits
// one; when a caption is wider ("Reset All"), the buttons reach left into the
// room the row's caption leaves free, so that each shows its whole caption,
// and keep the row's right end; captions that cannot fit even so stop the
// buttons short of the row's caption.
TEST_F(ToolPanel, ButtonRowCaptionsAreNotCutWhereTheRowHasRoomForThem)
{
    struct TCase {
        const char *A, *B, *C;
        bool Thirds, Fit;
    } const cases[] = {
        {"90", "-90", "180", true, true},
        {"Angle", "Position", "Reset All", false, true},
        {"Far too long a caption", "B", "C", false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.C);
        TPanelTool tool;
        tool.Build = [&](TPanelTool* t) {
            t->AddButtonParameterTriplet("Reset", "", c.A, "a", ListCB, 1, c.B, "b", ListCB, 2, c.C, "c", ListCB, 3);
        };
        TGui_Node* panel = Build(&tool);
        TGui_Node* row = nullptr;
        for (TGui_Node* r : ChildrenOf<TGui_Node>(panel))
            if (ChildrenOf<TGui_Button>(r).size() == 3 && !dynamic_cast<TGui_DropDownBox*>(r)) row = r;
        ASSERT_NE(row, nullptr);
        Layout();
        const auto captions = ChildrenOf<TGui_Text>(row);
        ASSERT_EQ(captions.size(), 1u);
        const auto buttons = ChildrenOf<TGui_Button>(row);
        bool fit = true;
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            TGui_Button* b = buttons[i];
            // The caption is centred: a pixel clear of the border on either side.
            fit = fit && b->Width >= TGui_Node::GetStringWidth(b->GetName()) + 2 * b->BorderWidth + 2;
            if (i > 0) {
                EXPECT_EQ(b->X, buttons[i - 1]->X + buttons[i - 1]->Width) << "side by side";
            }
            // Widening one button widens all three, so the longest caption decides the width of
            // the whole row.
            EXPECT_EQ(b->Width, buttons[0]->Width) << "equal parts";
        }
        EXPECT_EQ(fit, c.Fit);
        if (c.Thirds) {
            EXPECT_EQ(buttons[0]->X, 75);
            EXPECT_EQ(buttons[0]->Width, 45);
        } else {
            EXPECT_LT(buttons[0]->X, 75);
            EXPECT_GE(buttons[0]->X, captions[0]->X + captions[0]->Width + 6) << "clear of the row's caption";
            // Three equal whole-number widths may not fill the space exactly: buttons of 50
            // starting at 58 end at 208. Hence the range from 207 to 210 instead of one value.
            EXPECT_GE(buttons[2]->X + buttons[2]->Width, 207) << "the row's right end, to rounding";
            EXPECT_LE(buttons[2]->X + buttons[2]->Width, 210);
        }
    }
}

TEST_F(ToolPanel, ASwitchRowWithoutAThirdValueGivesHalfWidthBoxes)
{
    bool a = true, b = false;
    TPanelTool tool;
    tool.Build = [&](TPanelTool* t) {
        // The third member has a name but no value to point at, and that is what hides its box and
        // lets the other two take half the row each.
        t->AddBoolParameterTriplet("", "", "A", "a", &a, "B", "b", &b, "C", "c", nullptr);
    };
    TGui_Node* panel = Build(&tool);
    TGui_Node* row = nullptr;
    for (TGui_Node* r : ChildrenOf<TGui_Node>(panel))
        if (ChildrenOf<TGui_CheckBox>(r).size() == 3) row = r;
    ASSERT_NE(row, nullptr);
    auto boxes = ChildrenOf<TGui_CheckBox>(row);
    // Ten pixels of the panel are kept free: a panel 220 wide gives (220 - 10) / 2 = 105.
    const int half = (panel->Width - 10) / 2;
    EXPECT_EQ(boxes[0]->Width, half);
    EXPECT_EQ(boxes[1]->X, half);
    EXPECT_TRUE(boxes[0]->Pressed);
    EXPECT_FALSE(boxes[1]->Pressed);
    EXPECT_FALSE(boxes[2]->Shown);
}

// A named row of three: equal thirds while every caption fits its third;
// when one would be cut by the row's end but all fit together, each box gets
// its caption's width and the rest in equal parts; captions too long for the
// row together keep the thirds.
TEST_F(ToolPanel, SwitchRowCaptionsAreNotCutWhereTheRowHasRoomForThem)
{
    struct TCase {
        const char *A, *B, *C;
        bool ByCaption;
    } const cases[] = {
        {"A", "B", "C", false},
        {"Horiz", "Vert", "Depth", true},
        {"A", "B", "Depth too", true},
        {"Horizontally", "Vertically", "In depth as well", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.C);
        bool a = true, b = false, d = false;
        TPanelTool tool;
        tool.Build = [&](TPanelTool* t) {
            t->AddBoolParameterTriplet("Direction", "", c.A, "a", &a, c.B, "b", &b, c.C, "c", &d);
        };
        TGui_Node* panel = Build(&tool);
        TGui_Node* row = nullptr;
        for (TGui_Node* r : ChildrenOf<TGui_Node>(panel))
            if (ChildrenOf<TGui_CheckBox>(r).size() == 3) row = r;
        ASSERT_NE(row, nullptr);
        const auto boxes = ChildrenOf<TGui_CheckBox>(row);
        // The boxes start at 70 and leave 10 free at the right, hence 80 in all. A panel 220 wide
        // gives a span of 140 and, rounded down, thirds of 46.
        const int span = panel->Width - 80, third = span / 3;
        int needed = 0;
        std::vector<int> need;
        for (TGui_CheckBox* box : boxes) {
            // The width at which a box shows its whole caption: a margin on both sides, the box
            // itself, the text and one pixel more.
            need.push_back(2 * box->MarginX + box->BoxWidth + TGui_Node::GetStringWidth(box->GetName()) + 1);
            needed += need.back();
        }
        const bool cut = need[0] > third || need[1] > third || need[2] > third;
        // Text widths depend on the font, so the table's claim is checked first. If the font
        // changes, this stops the test with a clear message instead of letting the layout checks
        // below fail for a puzzling reason.
        ASSERT_EQ(cut && needed <= span, c.ByCaption) << "the case is what it says for this font";
        EXPECT_EQ(boxes[0]->X, 70);
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(boxes[i]->Height, 16);
            if (i > 0) {
                EXPECT_EQ(boxes[i]->X, boxes[i - 1]->X + boxes[i - 1]->Width) << "side by side";
            }
            if (c.ByCaption) {
                // The room left over is split evenly. Needs of 50, 30 and 42 in a span of 140
                // leave 18, so the boxes become 56, 36 and 48. The division rounds down, so up to
                // two pixels can stay unused.
                EXPECT_EQ(boxes[i]->Width, need[i] + (span - needed) / 3);
                EXPECT_LE(boxes[i]->X + boxes[i]->Width, row->Width) << "inside the row";
            } else {
                EXPECT_EQ(boxes[i]->Width, third);
            }
        }
    }
}

TEST_F(ToolPanel, ListCaptionsAreAtLeastSixtyPixels)
{
    struct TCase {
        int Name, Caption;
    } const cases[] = {{0, 60}, {49, 60}, {50, 60}, {51, 61}, {120, 130}};
    // The caption is the name's width plus 10, but never under 60. The two rules meet at 50, which
    // gives 60 either way; 51 is the first width to exceed the minimum, with 61.
    for (const TCase& c : cases) EXPECT_EQ(KSN_ListCaptionWidth(c.Name), c.Caption) << c.Name;
}

TEST_F(ToolPanel, AListShowsTheCurrentItemAndIsLeftOutWithoutItems)
{
    TPanelTool tool;
    tool.Build = [](TPanelTool* t) {
        // A list parameter carries its callback in the pointer where other kinds keep the address
        // of their value, hence the cast. The panel asks this callback for the count, the current
        // item and each name, and hands it to the menu entries as well.
        auto* p = new TKSN_Parameter(t, "Shape", KSN_PARAM_LIST, reinterpret_cast<void*>(&ListCB), -1);
        p->SetHint("%s", "shape hint");
        t->Parameters->Add(p);
    };
    TGui_Node* panel = Build(&tool);
    auto boxes = ChildrenOf<TGui_DropDownBox>(panel);
    ASSERT_EQ(boxes.size(), 2u);   // the tool box (hidden) and the list
    TGui_DropDownBox* list = boxes[1];
    EXPECT_STREQ(list->Box->GetName(), "Spiky");
    EXPECT_STREQ(list->Box->GetHint(), "Spiky tip");
    EXPECT_EQ(list->Width, 210);
    // 134 pixels: the row's 210 less the minimum caption of 60, as "Shape" is a short name, and
    // less 16 for the arrow.
    EXPECT_EQ(list->BoxWidth, 210 - 60 - 16);
    auto items = RealItems(list->GetMenu());
    ASSERT_EQ(items.size(), 3u);
    ASSERT_NE(items[1]->ClickEvent, nullptr);
    EXPECT_EQ(items[1]->ClickEvent->GetCommand(), KSN_LIST_CHOOSE);
    // Which item was chosen travels in the event's index; the command is the same for each entry.
    EXPECT_EQ(items[1]->ClickEvent->GetIndex(), 1);
    EXPECT_EQ(items[1]->ClickEvent->callback, &ListCB);

    g_List.AnswersCurrent = false;
    panel = Build(&tool);
    // Without an answer for the current item the list stays, with an empty box, even though ListCB
    // still wrote an index.
    EXPECT_STREQ(ChildrenOf<TGui_DropDownBox>(panel)[1]->Box->GetName(), "");

    g_List.Count = 0;
    panel = Build(&tool);
    // With no items the list is dropped altogether, and the one box left is the hidden tool box.
    EXPECT_EQ(ChildrenOf<TGui_DropDownBox>(panel).size(), 1u);
}

// The tools' own list callbacks answer the current item in the event's index:
// the picker's type list shows the type in use, whatever it is.
TEST_F(ToolPanel, APickersTypeListShowsTheTypeInUse)
{
    TKSN_Picker picker;
    for (int type : {0, 1, 4}) {
        SCOPED_TRACE(type);
        picker.PickType = type;
        // Build takes only a TPanelTool, so the same two steps are done here by hand for a real
        // tool.
        App->currentTool = &picker;
        W().AddToolParametersToNode(W().ToolWindow, false);
        TGui_DropDownBox* list = nullptr;
        // The list is found by its translated label, not by position, so other drop-down boxes in
        // the panel don't matter.
        for (TGui_DropDownBox* box : ChildrenOf<TGui_DropDownBox>(W().ToolWindow))
            if (std::strcmp(box->GetName(), Lang.GetText(1207)) == 0) list = box;
        ASSERT_NE(list, nullptr);
        const char* names[5] = {"Object", "Material", "Map", "Group", "Element"};
        EXPECT_STREQ(list->Box->GetName(), names[type]);
    }
}

TEST_F(ToolPanel, GaugesCarryTheValueEventsWithTheParameterID)
{
    float strength = 0.5f;
    int steps = 3;
    // Filled in when the panel is built, as the records are created inside the tool's Build
    // function. They are valid only after the Build call below.
    TKSN_Parameter* percent = nullptr;
    TKSN_Parameter* count = nullptr;
    TPanelTool tool;
    tool.Build = [&](TPanelTool* t) {
        percent = t->AddPercentParameter("Strength", "how hard", &strength, 0.0f, 1.0f);
        // Set while the parameters are being made, before the widgets are built from them. It
        // shows up later as 1 in the value event's second integer; the other gauge, which leaves
        // it alone, sends 0.
        percent->InvalidateOverlayOnChange = true;
        count = t->AddIntParameter("Steps", "how many", &steps, 1, 10);
    };
    TGui_Node* panel = Build(&tool);
    auto gauges = ChildrenOf<TGui_TextAndGauge>(panel);
    ASSERT_EQ(gauges.size(), 2u);
    EXPECT_EQ(gauges[0]->Width, 210);
    EXPECT_EQ(gauges[0]->CaptionWidth, 120);
    EXPECT_EQ(gauges[1]->CaptionWidth, 100);
    // A percent gauge shows a hundred times the stored value: 0.5 over the range 0 to 1 becomes 50
    // out of 100. On the way back 25 is stored as 0.25.
    EXPECT_FLOAT_EQ(gauges[0]->Gauge->Value, 50.0f);
    EXPECT_FLOAT_EQ(gauges[0]->Gauge->Maximum, 100.0f);
    EXPECT_EQ(gauges[0]->Gauge->Decimals, 4);
    EXPECT_EQ(gauges[1]->Gauge->Decimals, 0);
    // Filling in the starting values must stay silent; otherwise merely showing a tool would run
    // its value commands.
    EXPECT_TRUE(g_ValueCalls.empty());   // building raises no value event

    gauges[0]->Gauge->SetValue(25.0f, true);
    gauges[1]->Gauge->SetValue(7.0f, true);
    ASSERT_EQ(g_ValueCalls.size(), 2u);
    // Percent values go out under command 68 and integers under 69, each owned by its own
    // parameter, which is how the receiver knows which value to change.
    EXPECT_EQ(g_ValueCalls[0].Command, 68);
    EXPECT_EQ(g_ValueCalls[0].Owner, percent->GetID());
    EXPECT_FLOAT_EQ(g_ValueCalls[0].Value, 25.0f);
    EXPECT_EQ(g_ValueCalls[0].Int1, 1);
    EXPECT_EQ(g_ValueCalls[1].Command, 69);
    EXPECT_EQ(g_ValueCalls[1].Owner, count->GetID());
    EXPECT_FLOAT_EQ(g_ValueCalls[1].Value, 7.0f) << "the int travels in the float slot the command reads";
    EXPECT_EQ(g_ValueCalls[1].Int1, 0);
    EXPECT_EQ(steps, 7) << "the tool holds what its gauge shows";
    EXPECT_FLOAT_EQ(strength, 0.25f);
}

// A name wider than the usual caption gets a caption that holds it, so the
// name ends before the gauge starts; names that fit keep the usual widths.
TEST_F(ToolPanel, GaugeCaptionsHoldTheirNames)
{
    float amount = 0.5f;
    int count = 3;
    struct TCase {
        const char* Name;
        bool Float;
        int Usual;
    };
    const TCase cases[] = {{"Steps", false, 100},
                           {"Maximum Polygons Allowed", false, 100},
                           {"Amount", true, 120},
                           {"Selection Magnifier Strength Of All", true, 120}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPanelTool tool;
        tool.Build = [&](TPanelTool* t) {
            if (c.Float) t->AddFloatParameter(c.Name, "", &amount, 0.0f, 1.0f);
            else t->AddIntParameter(c.Name, "", &count, 1, 10);
        };
        TGui_Node* panel = Build(&tool);
        auto gauges = ChildrenOf<TGui_TextAndGauge>(panel);
        ASSERT_EQ(gauges.size(), 1u);
        const int name = TGui_Node::GetStringWidth(c.Name);
        // The name's width plus 10 replaces the usual caption once it is larger: at a usual 100, a
        // name of 90 pixels still gives 100, one of 130 gives 140. The whole row stays at 210, so
        // the gauge loses what the caption gains.
        EXPECT_EQ(gauges[0]->CaptionWidth, std::max(c.Usual, name + 10));
        EXPECT_GE(gauges[0]->CaptionWidth, name + 10) << "the name ends before the gauge";
        EXPECT_EQ(gauges[0]->Width, 210);
    }
}

// A pair of integers shares one row: each field, less its arrow, holds the
// widest value its range allows ("20,000" for map sizes), each caption ends
// before its field, and the two halves neither overlap nor leave the row.
TEST_F(ToolPanel, IntPairFieldsHoldTheirWidestValueBesideTheirCaptions)
{
    int width = 2048, height = 2048;
    TPanelTool tool;
    tool.Build = [&](TPanelTool* t) {
        t->AddIntParameterPair("", "", "Width", "", &width, 2, 20000, "Height", "", &height, 2, 20000);
    };
    TGui_Node* panel = Build(&tool);
    std::vector<TGui_TextAndGauge*> gauges;
    TGui_Node* row = nullptr;
    // The pair sits in a row node of its own, so the gauges are one level deeper than in the other
    // tests. The loop stops at the first child that holds some and remembers it as the row.
    for (TGui_Node* c = panel->FirstChild; c && gauges.empty(); c = c->Next)
        if (gauges = ChildrenOf<TGui_TextAndGauge>(c); !gauges.empty()) row = c;
    ASSERT_EQ(gauges.size(), 2u);
    const int widest = TGui_Node::GetStringWidth("20,000");
    for (TGui_TextAndGauge* g : gauges) {
        SCOPED_TRACE(g->Caption->GetName());
        // No layout pass is run in this test, so each gauge is sized here before its inner widths
        // are read.
        g->UpdateSize();
        // The arrow is taken to be as wide as the gauge is high, so the width less the height is
        // what remains for the digits.
        EXPECT_GE(g->Gauge->Width - g->Gauge->Height, widest + 4) << "the value ends before the arrow";
        EXPECT_GE(g->CaptionWidth, TGui_Node::GetStringWidth(g->Caption->GetName()) + 10);
    }
    EXPECT_LE(gauges[0]->X + gauges[0]->Width, gauges[1]->X);
    EXPECT_LE(gauges[1]->X + gauges[1]->Width, row->Width);
}

TEST_F(ToolPanel, TheTabButtonsMarkTheCurrentTabAndTheToolTabShowsTheIcon)
{
    TPanelTool* tool = AddTool(App->paintTools, "Airbrush", TestIcon(24, 24));
    App->currentTool = tool;
    const float barColour[3] = {0.1f, 0.2f, 0.3f};
    // Gives the tool bar a colour of its own, so that a tab button matching it can only have taken
    // it from the bar. The values are copied unchanged, which makes the exact float comparison
    // below valid.
    std::copy(barColour, barColour + 3, W().ToolBar->BackgroundColor);
    for (int tab : {3, 1, 4}) {
        SCOPED_TRACE(tab);
        App->toolTypeTab = tab;
        W().UpdateTool();
        // Fetched again for each tab, after UpdateTool, so that no button from an earlier pass is
        // used.
        auto buttons = ChildrenOf<TGui_Button>(W().ToolBar);
        ASSERT_EQ(buttons.size(), 3u);
        EXPECT_EQ(buttons[0]->X, 1);
        EXPECT_EQ(buttons[1]->X, 1 + buttons[0]->Width);
        EXPECT_EQ(buttons[0]->Height, W().ToolBar->Height + 4);
        // The tab numbers from left to right; they are not the button positions. With tab 1
        // current, only the middle button may have the bar's colour.
        const int tabs[] = {3, 1, 4};
        for (int i = 0; i < 3; ++i) {
            const bool merged = std::equal(buttons[size_t(i)]->BackgroundColor, buttons[size_t(i)]->BackgroundColor + 3,
                                           W().ToolBar->BackgroundColor);
            EXPECT_EQ(merged, tabs[i] == tab) << i;
        }
        EXPECT_EQ(buttons[0]->ClickEvent->GetCommand(), 416);
        EXPECT_EQ(buttons[0]->ClickEvent->intParameters[0], 3);
        EXPECT_EQ(buttons[2]->ClickEvent->GetCommand(), 419);
        // Each tab button holds its picture as a 20 x 20 child.
        for (TGui_Button* b : buttons) {
            ASSERT_NE(b->FirstChild, nullptr);
            EXPECT_NE(b->FirstChild->GetGraphic(), nullptr);
        }
    }
    // The icon child shows the tool; the button keeps its caption.
    ASSERT_NE(W().ToolTabButton->FirstChild, nullptr);
    EXPECT_EQ(W().ToolTabButton->FirstChild->GetGraphic(), tool->Icon);
    EXPECT_EQ(W().ToolTabButton->GetGraphic(), nullptr);
    EXPECT_FALSE(ChildrenOf<TGui_DropDownBox>(W().ToolWindow).empty());
}

// [SECTION] Mode bar

TEST_F(ToolPanel, TheModeBarShowsTheListsOfTheToolTypeTab)
{
    TPanelTool* select = AddTool(App->selectionTools, "Lasso");
    TPanelTool* paint = AddTool(App->paintTools, "Pen");
    TPanelTool* deform = AddTool(App->deformationTools, "Move");
    TPanelTool* model = AddTool(App->modelingTools, "Extrude");
    struct TCase {
        int Tab;
        // The selection tools are expected on every tab tried here. Tab 0 adds none of the other
        // three lists, 1 adds the deformation tools, 3 the paint tools, and 4 both the deformation
        // and the modelling tools.
        bool Paint, Deform, Model;
    } const cases[] = {{0, false, false, false}, {1, false, true, false}, {3, true, false, false},
                       {4, false, true, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Tab);
        App->toolTypeTab = c.Tab;
        W().UpdateModeButtons();
        TGui_Node* bar = W().ModeButtonBar;
        ASSERT_NE(ButtonOf(bar, select), nullptr);
        EXPECT_EQ(ButtonOf(bar, paint) != nullptr, c.Paint);
        EXPECT_EQ(ButtonOf(bar, deform) != nullptr, c.Deform);
        EXPECT_EQ(ButtonOf(bar, model) != nullptr, c.Model);
        if (c.Paint) {
            EXPECT_GT(ButtonOf(bar, paint)->Y, ButtonOf(bar, select)->Y);
        }
        EXPECT_NE(W().BrushShapeButton, nullptr);
        EXPECT_NE(W().BrushImageButton, nullptr);
        EXPECT_NE(W().ColorSwatch, nullptr);
        // The logo shows its own picture at the picture's size.
        TGui_Node* logo = bar->FirstChild;
        ASSERT_NE(logo, nullptr);
        EXPECT_STREQ(logo->GetName(), "Updates...");
        ASSERT_NE(logo->GetGraphic(), nullptr);
        EXPECT_EQ(logo->Width, logo->GetGraphic()->GetWidth());
        EXPECT_EQ(logo->X, 6);
    }
}

TEST_F(ToolPanel, ANullEntryAfterAnOddCountStartsANewRow)
{
    TKSN_ToolList list;
    TPanelTool a, b, c, d;
    for (TPanelTool* t : {&a, &b, &c, &d}) t->Icon = TestIcon();
    struct TCase {
        std::vector<TPanelTool*> Entries;
        int LastX, LastY;   // the last button's corner (x includes the 6-pixel inset)
    } const cases[] = {
        {{&a, nullptr, &b}, 6, 22},         // new row after one tool
        {{&a, &b, nullptr, &c}, 6, 22},     // after two the row had already ended
        {{&a, &b, &c, nullptr, &d}, 6, 42},
    };
    for (const TCase& k : cases) {
        // Clearing must leave the tools alone, since they live on the stack and are used again in
        // the next case.
        list.Clear();
        for (TPanelTool* t : k.Entries) list.Add(t);
        TGui_Node bar;
        bar.SetSize(52, 400);
        int x = 0, y = 2;
        CreateToolListIcons2(&list, &bar, x, y);
        auto buttons = ChildrenOf<TKSN_ToolButton>(&bar);
        ASSERT_FALSE(buttons.empty());
        EXPECT_EQ(buttons.back()->X, k.LastX);
        EXPECT_EQ(buttons.back()->Y, k.LastY);
        EXPECT_EQ(buttons.back()->ClickEvent->GetCommand(), 152);
        EXPECT_EQ(buttons.back()->ButtonMode, 2);
    }
    // The list was declared before the tools, so it is destroyed after them; emptying it here
    // keeps it from still holding pointers to tools that are gone.
    list.Clear();
}

TEST_F(ToolPanel, ExactlyTheCurrentToolsButtonIsPressedAfterAChoice)
{
    TPanelTool* lasso = AddTool(App->selectionTools, "Lasso");
    TPanelTool* box = AddTool(App->selectionTools, "Box");
    App->toolTypeTab = 0;
    W().UpdateModeButtons();
    // Going 1, 0, 1 makes every step a real change and returns to a tool that was released before,
    // so a button that stays pressed would be noticed.
    for (int index : {1, 0, 1}) {
        auto e = Owned(index);
        EXPECT_TRUE(TKSN_MainWindow::SelectBrushCB(e.get()));
        // The pressed state is read after a layout pass, since the choice itself need not have
        // updated the buttons.
        Layout();
        EXPECT_EQ(Pressed(W().ModeButtonBar, lasso), index == 0);
        EXPECT_EQ(Pressed(W().ModeButtonBar, box), index == 1);
        int pressed = 0;
        for (TKSN_ToolButton* b : ChildrenOf<TKSN_ToolButton>(W().ModeButtonBar)) pressed += b->Pressed;
        EXPECT_EQ(pressed, 1);
    }
    EXPECT_GE(CountQueued(431), 3);
}

TEST_F(ToolPanel, ToolCallbacksRejectAStrangeOwnerAndChangeNothingOutsideTheList)
{
    TPanelTool* lasso = AddTool(App->selectionTools, "Lasso");
    // Puts a null entry at index 1, so the loop below covers an entry without a tool as well as
    // indices before and past the end.
    App->selectionTools->Add(nullptr);
    auto first = Owned(0);
    ASSERT_TRUE(TKSN_MainWindow::SelectBrushCB(first.get()));
    ASSERT_EQ(App->currentTool, lasso);
    // Drops what the valid choice queued, so that the count of zero below speaks for the refused
    // choices alone.
    QOREvents_Clean();

    for (int index : {-1, 1, 2, 99}) {
        SCOPED_TRACE(index);
        auto e = Owned(index);
        EXPECT_FALSE(TKSN_MainWindow::SelectBrushCB(e.get()));
        EXPECT_EQ(App->currentTool, lasso);
        EXPECT_EQ(App->selectionTools->reservedValue, 0);
        EXPECT_EQ(QOREvents_GetEventCount(), 0);
    }

    TQOREvent stranger(nullptr, 0, 0);
    // The owner is a live object of the wrong type. That is treated differently from a bad index:
    // the callback throws instead of returning false.
    stranger.SetOwner(lasso);
    try {
        TKSN_MainWindow::SelectSculptCB(&stranger);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& x) {
        EXPECT_NE(std::string(x.what()).find("This == NULL in callback, Type = TKSN_MainWindow"), std::string::npos);
    }
}

TEST_F(ToolPanel, ChoosingTheCurrentNavigationToolAgainGoesBack)
{
    AddTool(App->navigationTools, "Move view");
    auto e = Owned(0);
    ASSERT_TRUE(TKSN_MainWindow::SelectNavigationToolsCB(e.get()));
    EXPECT_EQ(CountQueued(151), 1);
    // Looks at the newest event in the queue, so this also expects 151 to be the last one the
    // choice raises.
    EXPECT_EQ(QOREvents_PeekEvent(QOREvents_GetEventCount() - 1)->intParameters[0], 6);
    QOREvents_Clean();
    // The same event is sent a second time while its tool is current: now 154 is queued in place
    // of 151. The queue was emptied in between, so each count belongs to one choice.
    ASSERT_TRUE(TKSN_MainWindow::SelectNavigationToolsCB(e.get()));
    EXPECT_EQ(CountQueued(154), 1);
    EXPECT_EQ(CountQueued(151), 0);
}

TEST_F(ToolPanel, AnInactiveTextureKeepsRedAndAlpha)
{
    for (bool alpha : {true, false}) {
        const int depth = alpha ? 4 : 3;
        // Four pixels of 4 or 3 bytes, 16 or 12 in all. The copy below takes only that many bytes
        // of each sample, so without alpha the 255 is left out.
        auto* pixels = static_cast<unsigned char*>(QORalloc(size_t(depth) * 4));
        for (int i = 0; i < 4; ++i) {
            unsigned char px[4] = {200, 100, 50, 255};
            std::memcpy(pixels + i * depth, px, size_t(depth));
        }
        TQORglutTexture t(pixels, 2, 2, alpha);
        // The change is made in place: the checks read the same buffer that was given to the
        // texture. Green and blue go to 0, so 200, 100, 50 becomes 200, 0, 0.
        MakeTextureInactive(&t, true);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(pixels[i * depth + 0], 200);
            EXPECT_EQ(pixels[i * depth + 1], 0);
            EXPECT_EQ(pixels[i * depth + 2], 0);
            if (alpha) {
                EXPECT_EQ(pixels[i * depth + 3], 255);
            }
        }
    }
    // Nothing is compared here; the point is that a null texture is accepted and the call returns.
    MakeTextureInactive(nullptr, false);
}
