// Edit fields without GL: key filtering per value type, limits and integer
// overflow, the editing and clipboard keys, Shift selection, the one change
// event of a commit, live variables, horizontal scrolling and hit-testing.
#include "GuiFont.h"
#include "GuiMaster.h"
#include "GuiText.h"
#include "GuiWidgets.h"
#include "KsnTestSupport.h"
#include "OS.h"
#include "QOREvents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

int Beeps = 0;
void CountBeep() { ++Beeps; }

int Changes = 0;
bool CountChange(TQOREvent*)
{
    ++Changes;
    return true;
}

std::vector<float> FloatWrites;
float FloatVariable = 0.0f;
bool FloatVariableCB(TQOREvent* e)
{
    if (e->operationMode == 1) {
        FloatVariable = e->floatParameters[0];
        FloatWrites.push_back(FloatVariable);
    } else {
        e->floatParameters[0] = FloatVariable;
    }
    return true;
}

constexpr int End = 312, Home = 313, Left = 314, Right = 316;

class GuiEditFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QORglutWigits_SetFontToArial();
        QOREvents_Clean();
        OS.SetDialogProvider(&Provider);
        OS.AssignOnBeep(&CountBeep);
        Beeps = Changes = 0;
        FloatWrites.clear();
        FloatVariable = 0.0f;
        Master.SetSize(400, 300);
        Field = new TGui_EditField(&Master);
        Field->ChangeEvent = new TQOREvent(&CountChange, 0, 1);
    }
    void TearDown() override
    {
        OS.AssignOnBeep(nullptr);
        OS.SetDialogProvider(nullptr);
        QOREvents_Clean();
    }
    void Type(const std::string& keys)
    {
        for (char c : keys) EXPECT_TRUE(Field->OnKeyPress(static_cast<unsigned char>(c))) << c;
    }
    bool Ctrl(char letter)
    {
        Master.Modifiers = 2;
        bool used = Field->OnKeyPress(static_cast<unsigned char>(letter));
        Master.Modifiers = 0;
        return used;
    }
    bool ShiftSpecial(int key)
    {
        Master.Modifiers = 1;
        bool used = Field->OnSpecialKeyPress(key);
        Master.Modifiers = 0;
        return used;
    }

    TScriptedProvider Provider;
    TGui_Master Master;
    TGui_EditField* Field = nullptr;
};

TEST_F(GuiEditFieldTest, FloatKeysAreFilteredAndTheNumberFollowsTheText)
{
    struct TCase {
        const char* Keys;
        const char* Text;
        float Value;
        int Beeps;
    };
    const TCase cases[] = {
        {"-", "-", 0.0f, 0},          // a sign alone reads 0
        {"1.5.", "1.5", 1.5f, 0},     // the second point is refused silently
        {"2k", "2k", 2000.0f, 0},     // suffixes multiply, the text stays as typed
        {"3M", "3M", 3e6f, 0},
        {"1,250", "1,250", 1250.0f, 0},
        {"4-", "4", 4.0f, 0},         // a sign only at the start
        {"-+", "-", 0.0f, 0},         // and only one
        {"7a", "7", 7.0f, 1},         // anything else beeps
        {"k", "", 0.0f, 0},           // a text that does not parse is dropped
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Keys);
        Field->SetText(nullptr);
        Field->FloatValue = 0;
        Field->Cursor = 0;
        Field->ValueType = 1;
        Beeps = 0;
        Type(c.Keys);
        EXPECT_STREQ(Field->GetText(), c.Text);
        EXPECT_FLOAT_EQ(Field->FloatValue, c.Value);
        EXPECT_EQ(Beeps, c.Beeps);
        EXPECT_EQ(Field->Cursor, int(std::string(c.Text).size()));
    }
    EXPECT_EQ(Changes, 0) << "typing writes the variable but commits nothing";
}

// The field writes thousands as "1,250", so a comma before three digits or
// more groups them (digits typed onto a shown "2,048" make it larger); a lone
// comma before one or two digits is a decimal comma, typed or pasted ("1,5"
// read as 15 before).
TEST_F(GuiEditFieldTest, ALoneCommaNotBeforeAThousandsGroupIsADecimalComma)
{
    struct TCase {
        const char* Text;
        float Value;
    };
    const TCase cases[] = {
        {"1,5", 1.5f},   {"12,34", 12.34f}, {"1,250", 1250.0f}, {"2,0481", 20481.0f},       // two, three, four digits
        {",5", 0.5f},    {"-0,25", -0.25f}, {"1,5k", 1500.0f},  {"2,5M", 2.5e6f},
        {"1,", 1.0f},    {"1,234,567", 1234567.0f},            {"1,234.5", 1234.5f},        // separators only
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        Field->SetText(nullptr);
        Field->FloatValue = 0;
        Field->Cursor = 0;
        Field->ValueType = 1;
        Type(c.Text);
        EXPECT_STREQ(Field->GetText(), c.Text) << "the text stays as typed";
        EXPECT_FLOAT_EQ(Field->FloatValue, c.Value);

        Field->SetFloatValue(7.0f, nullptr, false);
        Field->SelectAllText();
        Provider.Clipboard = c.Text;
        EXPECT_TRUE(Ctrl('v'));
        EXPECT_FLOAT_EQ(Field->FloatValue, c.Value) << "pasted";
    }
}

// Words pasted into a number field leave it as it was, as a typed key that
// leaves no number is dropped; the value became 0 and was committed.
TEST_F(GuiEditFieldTest, APasteThatIsNoNumberLeavesANumberFieldAsItWas)
{
    Field->ValueType = 1;
    Field->FloatVariableEvent = new TQOREvent(&FloatVariableCB, 0, 2);
    Field->SetFloatValue(5.0f, nullptr, false);
    for (const char* pasted : {"abc", "x1"}) {
        SCOPED_TRACE(pasted);
        Field->SelectAllText();
        Provider.Clipboard = pasted;
        EXPECT_TRUE(Ctrl('v')) << "the key is used";
        EXPECT_FLOAT_EQ(Field->FloatValue, 5.0f);
        EXPECT_STREQ(Field->GetText(), "5");
        EXPECT_EQ(Field->SelectionEnd, 1) << "the selection stays";
    }
    EXPECT_TRUE(FloatWrites.empty());
    EXPECT_EQ(Changes, 0);

    // A number followed by words is still read as that number.
    Field->SelectAllText();
    Provider.Clipboard = "7 apples";
    EXPECT_TRUE(Ctrl('v'));
    EXPECT_FLOAT_EQ(Field->FloatValue, 7.0f);
    EXPECT_EQ(Changes, 1);

    Field->ValueType = 0;
    Field->SetText("");
    Provider.Clipboard = "abc";
    EXPECT_TRUE(Ctrl('v'));
    EXPECT_STREQ(Field->GetText(), "abc") << "a text field takes any text";
}

TEST_F(GuiEditFieldTest, FloatLimitsClampThroughTheSetterButTypedTextOutsideStaysAsTyped)
{
    Field->ValueType = 1;
    Field->FloatMax = 10.0f;
    Field->FloatVariableEvent = new TQOREvent(&FloatVariableCB, 0, 2);
    Type("2");
    EXPECT_EQ(FloatWrites, std::vector<float>{2.0f});
    Type("5");   // 25 lies outside: the text shows it, the number stays
    EXPECT_STREQ(Field->GetText(), "25");
    EXPECT_FLOAT_EQ(Field->FloatValue, 2.0f);
    EXPECT_EQ(FloatWrites.size(), 1u);

    Field->SetFloatValue(25.0f, "25", true);   // clamped: the text is rewritten
    EXPECT_FLOAT_EQ(Field->FloatValue, 10.0f);
    EXPECT_STREQ(Field->GetText(), "10");
    EXPECT_FLOAT_EQ(FloatVariable, 10.0f);

    Field->SetFloatValue(std::nanf(""), "nan", true);
    EXPECT_FLOAT_EQ(Field->FloatValue, 10.0f) << "a NaN never becomes the value";

    Field->SetFloatValue(3.0f, "", true);   // an empty text only empties the field
    EXPECT_STREQ(Field->GetText(), "");
    EXPECT_FLOAT_EQ(Field->FloatValue, 10.0f);
}

TEST_F(GuiEditFieldTest, IntegerKeysOverflowAndLimits)
{
    Field->ValueType = 2;
    Type("a");
    EXPECT_EQ(Beeps, 1) << "letters beep";
    Type("-5+");
    EXPECT_EQ(Beeps, 1) << "a sign after the first character is refused silently";
    EXPECT_STREQ(Field->GetText(), "-5");
    EXPECT_EQ(Field->IntValue, -5);

    Field->SetText("");
    Field->IntValue = 0;
    Type(std::string(11, '9'));
    EXPECT_EQ(Field->IntValue, 999999999) << "the last value in range stays";
    EXPECT_EQ(std::string(Field->GetText()), std::string(11, '9'));
    // Enter shows the stored number again instead of a wrapped one.
    Field->OnKeyPress(13);
    EXPECT_STREQ(Field->GetText(), "999999999");
    EXPECT_EQ(Field->IntValue, 999999999);

    Field->SetText("");
    Field->IntMax = 100;
    Type("150");
    EXPECT_EQ(Field->IntValue, 15);
    EXPECT_STREQ(Field->GetText(), "150");
}

TEST_F(GuiEditFieldTest, IntegerTextParsingReportsOverflowAtTheInt32Edges)
{
    struct TCase {
        const char* Text;
        bool Ok;
        int32_t Value;
    };
    const TCase cases[] = {
        {"2147483647", true, 2147483647}, {"2147483648", false, 0}, {"-2147483648", true, INT32_MIN},
        {"-2147483649", false, 0},        {"99999999999999999999", false, 0}, {"", true, 0},
        {"-", true, 0},                   {" 12x", true, 12},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        int32_t v = 0;
        EXPECT_EQ(Gui_ParseIntText(c.Text, v), c.Ok);
        if (c.Ok) {
            EXPECT_EQ(v, c.Value);
        }
    }
}

TEST_F(GuiEditFieldTest, BackspaceAndDeleteAtTheEndsBeepAndOnlyDeleteASelection)
{
    Field->SetText("abc");
    Field->Cursor = 0;
    Field->OnKeyPress(8);
    Field->Cursor = 3;
    Field->OnKeyPress(127);
    EXPECT_EQ(Beeps, 2);
    EXPECT_STREQ(Field->GetText(), "abc");

    Field->OnKeyPress(8);
    EXPECT_STREQ(Field->GetText(), "ab");
    EXPECT_EQ(Field->Cursor, 2);
    Field->Cursor = 0;
    Field->OnKeyPress(127);
    EXPECT_STREQ(Field->GetText(), "b");

    Field->SetText("hello");
    Field->SelectionStart = 1;
    Field->SelectionEnd = 4;
    Field->Cursor = 4;
    Field->OnKeyPress(127);
    EXPECT_STREQ(Field->GetText(), "ho");
    EXPECT_EQ(Field->Cursor, 1);
    EXPECT_EQ(Field->SelectionStart, -1);
    EXPECT_EQ(Beeps, 2);
}

TEST_F(GuiEditFieldTest, PasteReplacesTheSelectionCommitsOnceAndIsCutAtItsLimit)
{
    Field->SetText("abc");
    Field->SelectionStart = 1;
    Field->SelectionEnd = 2;
    Provider.Clipboard = "XY";
    EXPECT_TRUE(Ctrl('v'));
    EXPECT_STREQ(Field->GetText(), "aXYc");
    EXPECT_EQ(Field->Cursor, 3);
    EXPECT_EQ(Field->SelectionStart, -1);
    EXPECT_EQ(Changes, 1);
    EXPECT_FALSE(Field->Edited);

    Provider.Clipboard = std::string(9999, 'x');
    Field->Cursor = 0;
    EXPECT_TRUE(Ctrl('V'));
    EXPECT_EQ(std::string(Field->GetText()).size(), size_t(TGui_EditField::MaxPasteLength));

    Provider.ClipboardOpens = false;
    Field->SetText("keep");
    EXPECT_FALSE(Ctrl('v')) << "a clipboard failure leaves the key to the hot keys";
    EXPECT_STREQ(Field->GetText(), "keep");
}

TEST_F(GuiEditFieldTest, AnOutOfRangeIntegerPasteShowsTheOldValueAgain)
{
    Field->ValueType = 2;
    Field->SetIntValue(5, nullptr, false);
    for (const char* pasted : {"99999999999", "-99999999999"}) {
        SCOPED_TRACE(pasted);
        Field->SelectAllText();
        Provider.Clipboard = pasted;
        EXPECT_TRUE(Ctrl('v'));
        EXPECT_EQ(Field->IntValue, 5);
        EXPECT_STREQ(Field->GetText(), "5");
    }
    Field->IntMax = 50;
    Field->SelectAllText();
    Provider.Clipboard = "60";
    Ctrl('v');
    EXPECT_STREQ(Field->GetText(), "5");
    Field->SelectAllText();
    Provider.Clipboard = "42";
    Ctrl('v');
    EXPECT_EQ(Field->IntValue, 42);
}

// A number pasted beyond what a float holds reads as an infinity: a field
// whose limits clamp takes its limit, one whose limits are off keeps its
// number and shows it again, and never passes an infinity on.
TEST_F(GuiEditFieldTest, APasteBeyondAFloatNeverStoresAnInfinity)
{
    const std::string huge = "1" + std::string(40, '0');
    struct TCase {
        bool Limited;
        const std::string Pasted;
        float Stored;
        bool ShowsTheOldNumber;
    } const cases[] = {
        {true, huge, 1e30f, false},
        {true, "-" + huge, -1e30f, false},
        {false, huge, 5.0f, true},
        {false, "-" + huge, 5.0f, true},
        {false, "1" + std::string(30, '0'), 1e30f, false},   // still a float: taken
    };
    Field->ValueType = 1;
    Field->FloatVariableEvent = new TQOREvent(&FloatVariableCB, 0, 2);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Pasted + (c.Limited ? " limited" : " unlimited"));
        Field->MinEnabled = Field->MaxEnabled = c.Limited;
        Field->SetFloatValue(5.0f, nullptr, false);
        const std::string before = Field->GetText();
        FloatWrites.clear();
        Field->SelectAllText();
        Provider.Clipboard = c.Pasted;
        EXPECT_TRUE(Ctrl('v'));
        EXPECT_FLOAT_EQ(Field->FloatValue, c.Stored);
        for (float written : FloatWrites) EXPECT_TRUE(std::isfinite(written)) << written;
        if (c.ShowsTheOldNumber) {
            EXPECT_EQ(Field->GetText(), before);
        }
    }
    Field->SetFloatValue(5.0f, nullptr, false);
    Field->SetFloatValue(INFINITY, "inf", true);
    EXPECT_FLOAT_EQ(Field->FloatValue, 5.0f) << "an unlimited field keeps its number";
    EXPECT_TRUE(std::isfinite(FloatVariable));
}

TEST_F(GuiEditFieldTest, CopyAndCutNeedASelection)
{
    Field->SetText("abcd");
    Field->Cursor = 2;
    EXPECT_FALSE(Ctrl('c')) << "so a hot key on Ctrl+C still runs";
    EXPECT_FALSE(Ctrl('x'));
    Field->SelectionStart = 1;
    Field->SelectionEnd = 3;
    EXPECT_TRUE(Ctrl('C'));
    EXPECT_EQ(Provider.Clipboard, "bc");
    EXPECT_STREQ(Field->GetText(), "abcd");
    EXPECT_TRUE(Ctrl('x'));
    EXPECT_STREQ(Field->GetText(), "ad");
    EXPECT_EQ(Field->Cursor, 1);
    // Without Ctrl the letters are characters.
    Type("c");
    EXPECT_STREQ(Field->GetText(), "acd");
}

// The window layer hands Ctrl+letter over as the letter itself; a shortcut
// typed into a name field must leave the name (and its selection) alone.
TEST_F(GuiEditFieldTest, LettersTypedWithCtrlAreNotText)
{
    struct TCase {
        int Modifiers;
        char Key;
        const char* Text;   // after the key, from "Ball" with "al" selected
    };
    const TCase cases[] = {
        {2, 'A', "Ball"}, {2, 'z', "Ball"}, {3, 'S', "Ball"}, {2, '1', "Ball"},
        {2, 8, "Bl"},                        // Ctrl+Backspace still deletes the selection
        {1, 'A', "BAl"}, {0, 'a', "Bal"},   // Shift or nothing: a character
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(1, c.Key) + " with modifiers " + std::to_string(c.Modifiers));
        Field->SetText("Ball");
        Field->SelectionStart = 1;
        Field->SelectionEnd = 3;
        Field->Cursor = 1;
        Master.Modifiers = c.Modifiers;
        EXPECT_TRUE(Field->OnKeyPress(static_cast<unsigned char>(c.Key)));
        Master.Modifiers = 0;
        EXPECT_STREQ(Field->GetText(), c.Text);
    }
    Field->SetText("Ball");
    Field->SelectionStart = Field->SelectionEnd = -1;
    Field->Cursor = 4;
    EXPECT_TRUE(Ctrl('q'));
    EXPECT_STREQ(Field->GetText(), "Ball") << "nor without a selection";
    EXPECT_EQ(Field->Cursor, 4);
}

TEST_F(GuiEditFieldTest, ShiftArrowsGrowAndShrinkTheSelectionAroundTheCaret)
{
    Field->SetText("a");
    Field->Cursor = 0;
    EXPECT_TRUE(ShiftSpecial(Right));
    EXPECT_EQ(Field->SelectionStart, 0);
    EXPECT_EQ(Field->SelectionEnd, 1);
    EXPECT_TRUE(ShiftSpecial(Right));
    EXPECT_EQ(Field->SelectionStart, 0);
    EXPECT_EQ(Field->SelectionEnd, 1) << "the end never passes the length";
    EXPECT_EQ(Field->Cursor, 0) << "the caret is the anchor";
    EXPECT_TRUE(ShiftSpecial(Left));
    EXPECT_EQ(Field->SelectionStart, -1) << "shrunk back to the caret";

    Field->SetText("abcde");
    Field->Cursor = 3;
    ShiftSpecial(Left);
    ShiftSpecial(Left);
    EXPECT_EQ(Field->SelectionStart, 1);
    EXPECT_EQ(Field->SelectionEnd, 3);
    ShiftSpecial(Right);
    EXPECT_EQ(Field->SelectionStart, 2);
    ShiftSpecial(Right);
    EXPECT_EQ(Field->SelectionStart, -1);

    EXPECT_TRUE(Field->OnSpecialKeyPress(End));
    EXPECT_EQ(Field->Cursor, 5);
    EXPECT_TRUE(Field->OnSpecialKeyPress(Right));
    EXPECT_EQ(Field->Cursor, 5);
    EXPECT_TRUE(Field->OnSpecialKeyPress(Home));
    EXPECT_TRUE(Field->OnSpecialKeyPress(Left));
    EXPECT_EQ(Field->Cursor, 0);
    EXPECT_FALSE(Field->OnSpecialKeyPress(315)) << "Up is not the field's";
}

TEST_F(GuiEditFieldTest, EnterCommitsExactlyOnceWhetherFocusedOrNot)
{
    struct TCase {
        bool Focused, Typed;
    };
    for (TCase c : {TCase{true, true}, TCase{true, false}, TCase{false, true}}) {
        SCOPED_TRACE(std::to_string(c.Focused) + std::to_string(c.Typed));
        Changes = 0;
        if (c.Focused) Master.SetActiveNode(Field);
        if (c.Typed) Type("5");
        EXPECT_TRUE(Field->OnKeyPress(13));
        EXPECT_EQ(Changes, 1);
        EXPECT_EQ(Master.ActiveNodeID, 0u);
        EXPECT_FALSE(Field->Edited);
    }
    // Losing the focus after an edit commits too, once.
    Changes = 0;
    Master.SetActiveNode(Field);
    Type("6");
    Master.SetActiveNode(nullptr);
    Master.SetActiveNode(Field);
    Master.SetActiveNode(nullptr);
    EXPECT_EQ(Changes, 1);
}

TEST_F(GuiEditFieldTest, AltTabAndEscapeAreLeftToTheMaster)
{
    Master.AltHeld = true;
    EXPECT_FALSE(Field->OnKeyPress('a'));
    Master.AltHeld = false;
    EXPECT_FALSE(Field->OnKeyPress(9));
    EXPECT_FALSE(Field->OnKeyPress(27));
    EXPECT_STREQ(Field->GetText(), "");
    EXPECT_FALSE(Field->Edited);
    // Every other key is queued as a copy of the key template.
    Field->KeyEvent = new TQOREvent(7);
    Field->OnKeyPress('q');
    ASSERT_EQ(QOREvents_GetEventCount(), 1);
    EXPECT_EQ(QOREvents_PeekEvent(0)->intParameters[0], 'q');
    EXPECT_EQ(QOREvents_PeekEvent(0)->dispatcherID, Field->GetID());
}

TEST_F(GuiEditFieldTest, TheVariableIsReadBackAtEveryLayout)
{
    Field->ValueType = 1;
    Field->Decimals = 2;
    Field->FloatVariableEvent = new TQOREvent(&FloatVariableCB, 0, 2);
    FloatVariable = 12.5f;
    Master.LayoutTree();
    EXPECT_FLOAT_EQ(Field->FloatValue, 12.5f);
    EXPECT_STREQ(Field->GetText(), "12.5");
    FloatVariable = std::nanf("");
    Master.LayoutTree();
    EXPECT_FLOAT_EQ(Field->FloatValue, 12.5f);
}

// The summed width of characters [from, to) of the field's text.
int Span(TGui_EditField* f, int from, int to)
{
    int w = 0;
    for (int i = from; i < to; ++i) w += f->CharWidth(i);
    return w;
}

TEST_F(GuiEditFieldTest, ANarrowFieldKeepsTheCharacterBeforeTheCaretInView)
{
    Field->AutoSize = false;
    Field->Width = 30;
    Field->SetText("abcdefghijklmnop");
    const int inner = 30 - 2 * Field->BorderWidth - 2 * Field->MarginX;
    for (int cursor : {16, 9, 3, 1}) {
        SCOPED_TRACE(cursor);
        Field->Cursor = cursor;
        Field->UpdateSize();
        EXPECT_LT(Field->FirstVisible, cursor);
        EXPECT_LE(Span(Field, Field->FirstVisible, cursor), inner);
    }
    Field->OnSpecialKeyPress(Home);
    Field->UpdateSize();
    EXPECT_EQ(Field->FirstVisible, 0);

    // A very long text scrolls with the caret; a field narrower than its
    // margins has room for no character and shows the text from the caret.
    Field->SetText(std::string(10000, 'w').c_str());
    Field->Cursor = 10000;
    Field->UpdateSize();
    EXPECT_GT(Field->FirstVisible, 9990);
    Field->Width = 5;
    Field->UpdateSize();
    EXPECT_EQ(Field->FirstVisible, 10000);
    Field->Cursor = 0;
    Field->UpdateSize();
    EXPECT_EQ(Field->FirstVisible, 0);
}

TEST_F(GuiEditFieldTest, APressPlacesTheCaretOnTheCharacterUnderTheMouseAndADragSelects)
{
    Field->AutoSize = false;
    Field->Width = 200;
    Field->SetText("abcdef");
    Field->UpdateSize();
    const int m = Field->MarginX + Field->BorderWidth;
    Field->OnMouse(0, 0, m + 1, 5);
    EXPECT_EQ(Master.ActiveNodeID, Field->GetID());
    EXPECT_EQ(Field->Cursor, 0) << "a press on the first character puts the caret before it";
    Field->OnMouse(0, 0, m + Span(Field, 0, 2) + 1, 5);
    EXPECT_EQ(Field->Cursor, 2);
    Field->OnMotion(m + Span(Field, 0, 5) + 1, 5);
    EXPECT_EQ(Field->SelectionStart, 2);
    EXPECT_EQ(Field->SelectionEnd, 5);
    Field->OnMotion(-50, 5);
    EXPECT_EQ(Field->SelectionStart, 0);
    EXPECT_EQ(Field->SelectionEnd, 2);
    EXPECT_EQ(Field->GetPosFromX(1000), 6);
    Field->OnDoubleClick(3, 3);
    EXPECT_EQ(Field->SelectionEnd, 6);
    EXPECT_EQ(Field->Cursor, 0);
}

TEST_F(GuiEditFieldTest, HitTestingChangesCharacterExactlyAtEachDrawnCharacterEdge)
{
    // Characters are laid out from FirstVisible on, each starting where the
    // previous one ends; the hit test changes character exactly at those
    // edges (counted from margin plus border), whatever is scrolled out on
    // the left: the characters before FirstVisible shift nothing further.
    Field->AutoSize = false;
    Field->Width = 300;
    Field->SetText("aWiMl.");
    const int m = Field->MarginX + Field->BorderWidth;
    const int len = 6;
    for (int first : {0, 1, 2}) {
        SCOPED_TRACE(first);
        Field->FirstVisible = first;
        for (int i = first; i < len; ++i) {
            SCOPED_TRACE(i);
            const int left = m + Span(Field, first, i);
            EXPECT_EQ(Field->GetPosFromX(left), i) << "at the character's left edge";
            EXPECT_EQ(Field->GetPosFromX(left + Field->CharWidth(i) - 1), i) << "on its last pixel";
            if (i > first) {
                EXPECT_EQ(Field->GetPosFromX(left - 1), i - 1) << "one pixel to the left";
            }
        }
        EXPECT_EQ(Field->GetPosFromX(m + Span(Field, first, len)), len) << "past the last character";
        // At the left margin and left of the field: back one character per
        // character width, never before the first.
        EXPECT_EQ(Field->GetPosFromX(m), first);
        EXPECT_EQ(Field->GetPosFromX(0), first);
        EXPECT_EQ(Field->GetPosFromX(1 - Field->CharWidth(first)), first);
        EXPECT_EQ(Field->GetPosFromX(-Field->CharWidth(first)), std::max(first - 1, 0));
    }
}

TEST_F(GuiEditFieldTest, BackspaceAndDeleteInsideTheTextRemoveTheCharacterBesideTheCaret)
{
    const struct {
        int Key, Cursor;
        const char* Text;
        int CursorAfter;
    } cases[] = {
        {8, 1, "bcd", 0}, {8, 2, "acd", 1}, {8, 3, "abd", 2}, {8, 4, "abc", 3},
        {127, 0, "bcd", 0}, {127, 1, "acd", 1}, {127, 2, "abd", 2}, {127, 3, "abc", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Key) + " at " + std::to_string(c.Cursor));
        Field->SetText("abcd");
        Field->Cursor = c.Cursor;
        EXPECT_TRUE(Field->OnKeyPress(static_cast<unsigned char>(c.Key)));
        EXPECT_STREQ(Field->GetText(), c.Text);
        EXPECT_EQ(Field->Cursor, c.CursorAfter);
    }
    EXPECT_EQ(Beeps, 0);
}

TEST_F(GuiEditFieldTest, DrawingAFieldWithoutAParentIsRefusedBeforeAnyDrawing)
{
    TGui_EditField loose(nullptr);
    EXPECT_THROW(loose.Draw(), std::logic_error);
    ASSERT_EQ(Provider.Boxes.size(), 1u);
    EXPECT_EQ(Provider.Boxes[0].Text, "Parent is NULL in TGui_EditField::Draw()");
}

TEST_F(GuiEditFieldTest, AnEditTextLaysOutItsCaptionAndField)
{
    TGui_EditText* t = Master.AddEditText("Size", 2);
    EXPECT_STREQ(t->EditField->GetText(), "0");
    t->Width = 200;
    Master.LayoutTree();
    EXPECT_STREQ(t->Caption->GetName(), "Size");
    EXPECT_EQ(t->EditField->X, 2 * t->MarginX + t->CaptionWidth);
    EXPECT_EQ(t->EditField->Width, 200 - t->EditField->X - 1);
    EXPECT_EQ(t->Height, t->EditField->Height);
    t->Width = 10;
    Master.LayoutTree();
    EXPECT_EQ(t->EditField->Width, 5);
}

} // namespace

// Text is UTF-8: "\xC3\xA9" is e acute (two bytes), "\xE2\x82\xAC" the euro
// sign (three). The caret, erasing, selecting and scrolling step over a whole
// character, so no name keeps half of one.
TEST_F(GuiEditFieldTest, TypingErasingAndMovingNeverSplitAUtf8Character)
{
    const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC";
    Type("ab");
    Type(e);   // typed as the window layer hands it over: one byte at a time
    Type("c");
    EXPECT_EQ(std::string(Field->GetText()), "ab" + e + "c");
    EXPECT_EQ(Field->Cursor, 5);

    Field->Cursor = 2;
    Type(euro);   // into the middle, before another wide character
    EXPECT_EQ(std::string(Field->GetText()), "ab" + euro + e + "c");
    EXPECT_EQ(Field->Cursor, 5);

    const std::string text = "ab" + euro + e + "c";   // byte offsets: a0 b1 euro2 e5 c7, length 8
    const struct {
        int Key, Cursor;
        std::string Text;
        int CursorAfter;
    } erasing[] = {
        {8, 5, "ab" + e + "c", 2},     // Backspace after the euro sign
        {8, 7, "ab" + euro + "c", 5},  // Backspace after e acute
        {127, 2, "ab" + e + "c", 2},   // Delete before the euro sign
        {127, 5, "ab" + euro + "c", 5},
        {8, 3, "a" + euro + e + "c", 1},  // a caret left inside a character stands at its start
        {127, 6, "ab" + euro + "c", 5},
        {8, 8, "ab" + euro + e, 7},    // ASCII stays one byte
        {127, 1, "a" + euro + e + "c", 1},
    };
    for (const auto& c : erasing) {
        SCOPED_TRACE(std::to_string(c.Key) + " at " + std::to_string(c.Cursor));
        Field->SetText(text.c_str());
        Field->Cursor = c.Cursor;
        EXPECT_TRUE(Field->OnKeyPress(static_cast<unsigned char>(c.Key)));
        EXPECT_EQ(std::string(Field->GetText()), c.Text);
        EXPECT_EQ(Field->Cursor, c.CursorAfter);
    }

    Field->SetText(text.c_str());
    Field->OnSpecialKeyPress(End);
    std::vector<int> stops;
    for (int i = 0; i < 6; ++i) {
        Field->OnSpecialKeyPress(Left);
        stops.push_back(Field->Cursor);
    }
    EXPECT_EQ(stops, (std::vector<int>{7, 5, 2, 1, 0, 0}));
    stops.clear();
    for (int i = 0; i < 6; ++i) {
        Field->OnSpecialKeyPress(Right);
        stops.push_back(Field->Cursor);
    }
    EXPECT_EQ(stops, (std::vector<int>{1, 2, 5, 7, 8, 8}));
    EXPECT_EQ(Beeps, 0);
}

TEST_F(GuiEditFieldTest, ASelectionAcrossAUtf8CharacterTakesItWhole)
{
    const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC";
    Field->SetText(("a" + e + "b").c_str());   // a0 e1 b3, length 4
    Field->Cursor = 1;
    ShiftSpecial(Right);
    EXPECT_EQ(Field->SelectionStart, 1);
    EXPECT_EQ(Field->SelectionEnd, 3);
    ShiftSpecial(Right);
    EXPECT_EQ(Field->SelectionEnd, 4);
    ShiftSpecial(Left);
    EXPECT_EQ(Field->SelectionEnd, 3);
    EXPECT_TRUE(Ctrl('c'));
    EXPECT_EQ(Provider.Clipboard, e);
    Type("x");
    EXPECT_EQ(std::string(Field->GetText()), "axb");

    Field->SetText(("a" + euro + "b").c_str());   // a0 euro1 b4
    Field->Cursor = 4;
    ShiftSpecial(Left);
    EXPECT_EQ(Field->SelectionStart, 1);
    EXPECT_EQ(Field->SelectionEnd, 4);
    ShiftSpecial(Left);
    EXPECT_EQ(Field->SelectionStart, 0);
    EXPECT_TRUE(Ctrl('x'));
    EXPECT_EQ(Provider.Clipboard, "a" + euro);
    EXPECT_STREQ(Field->GetText(), "b");
}

TEST_F(GuiEditFieldTest, APasteCutAtItsLimitEndsBeforeAUtf8CharacterThatWouldNotFitWhole)
{
    const std::string euro = "\xE2\x82\xAC";
    Field->SetText("");
    Field->Cursor = 0;
    Provider.Clipboard = std::string(TGui_EditField::MaxPasteLength - 1, 'x') + euro;
    EXPECT_TRUE(Ctrl('v'));
    EXPECT_EQ(std::string(Field->GetText()), std::string(TGui_EditField::MaxPasteLength - 1, 'x'));
    Field->SetText("");
    Provider.Clipboard = std::string(TGui_EditField::MaxPasteLength - 3, 'x') + euro;
    EXPECT_TRUE(Ctrl('v'));
    EXPECT_EQ(std::string(Field->GetText()), Provider.Clipboard) << "a text that fits exactly stays whole";
}
