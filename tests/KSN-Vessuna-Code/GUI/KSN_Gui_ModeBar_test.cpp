// The mode-button bar built from the application's own tools and the shipped
// GUI images: every tool has its picture, each tool-type tab shows its lists
// in order inside the bar, the two-column rows around separators, and the
// one pressed button that follows the current tool.
#include "KSN_MainWindowTestSupport.h"

#include "GuiButton.h"
#include "GuiText.h"
#include "KSN_Gui_ModeBar.h"
#include "KSN_Tool.h"
#include "KSN_ToolList.h"
#include "QORMemory.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

template <class T>
std::vector<T*> ChildrenOf(TGui_Node* node)
{
    std::vector<T*> out;
    for (TGui_Node* c = node->FirstChild; c; c = c->Next)
        if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
    return out;
}

std::vector<TKSN_Tool*> ToolsOf(TKSN_ToolList* list)
{
    std::vector<TKSN_Tool*> out;
    for (TKSN_Tool* t : *list)
        if (t) out.push_back(t);
    return out;
}

// The main window with the tools that start-up makes.
class ModeBar : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        App->InitializeTools();
        QOREvents_Clean();
    }
    void ShowTab(int tab)
    {
        App->SetToolTypeTab(tab);
        W().UpdateModeButtons();
        Layout();
    }
    std::vector<TKSN_ToolList*> ListsOfTab(int tab) const
    {
        std::vector<TKSN_ToolList*> lists = {App->navigationTools, App->transformationTools, App->selectionTools};
        if (tab == 3) lists.push_back(App->paintTools);
        if (tab == 1 || tab == 4) lists.push_back(App->deformationTools);
        if (tab == 4) lists.push_back(App->modelingTools);
        return lists;
    }
    TKSN_ToolButton* ButtonOf(TKSN_Tool* tool)
    {
        for (TKSN_ToolButton* b : ChildrenOf<TKSN_ToolButton>(W().ModeButtonBar))
            if (b->ToolID == tool->GetID()) return b;
        return nullptr;
    }
    // The pressed buttons after a layout pass.
    std::vector<TKSN_ToolButton*> Pressed()
    {
        Layout();
        std::vector<TKSN_ToolButton*> out;
        for (TKSN_ToolButton* b : ChildrenOf<TKSN_ToolButton>(W().ModeButtonBar))
            if (b->Pressed) out.push_back(b);
        return out;
    }
};

} // namespace

TEST_F(ModeBar, EveryToolOfEveryListHasItsPictureInTheShippedContainer)
{
    struct TList {
        TKSN_ToolList* List;
        bool InBar;
    } const lists[] = {{App->navigationTools, true},      {App->transformationTools, true},
                       {App->selectionTools, true},       {App->paintTools, true},
                       {App->deformationTools, true},     {App->modelingTools, true},
                       {App->additionalUtilities, false}, {App->sculptTools, false}};
    int tools = 0;
    for (const TList& l : lists) {
        for (TKSN_Tool* tool : ToolsOf(l.List)) {
            SCOPED_TRACE(std::string(l.List->GetName()) + ": " + tool->GetName() + " wants \"" + tool->IconName + "\"");
            ++tools;
            ASSERT_NE(tool->Icon, nullptr);
            EXPECT_EQ(tool->Icon, QORglut_Textures_GetTextureFromList(tool->IconName));
            if (l.InBar) {
                // Two to a 20-pixel row in the 48-pixel bar.
                EXPECT_EQ(tool->Icon->GetWidth(), 20);
                EXPECT_EQ(tool->Icon->GetHeight(), 20);
            }
        }
    }
    EXPECT_EQ(tools, 3 + 3 + 6 + 16 + 10 + 6 + 2 + 3);
    ASSERT_NE(App->layerBrushTool, nullptr);
    EXPECT_NE(App->layerBrushTool->Icon, nullptr);
}

TEST_F(ModeBar, EachTabShowsItsListsInOrderInsideTheBarWithoutOverlap)
{
    struct TCase {
        int Width, Height;
    } const windows[] = {{1024, 768}, {800, 600}};
    for (const TCase& window : windows) {
        QORglut_DispatchReshape(window.Width, window.Height);
        for (int tab : {0, 1, 2, 3, 4, 5}) {
            SCOPED_TRACE("tab " + std::to_string(tab) + " at " + std::to_string(window.Width) + "x" +
                         std::to_string(window.Height));
            ShowTab(tab);
            TGui_Node* bar = W().ModeButtonBar;
            std::vector<uint32_t> expected, shown;
            for (TKSN_ToolList* list : ListsOfTab(tab))
                for (TKSN_Tool* tool : ToolsOf(list)) expected.push_back(tool->GetID());
            for (TKSN_ToolButton* b : ChildrenOf<TKSN_ToolButton>(bar)) {
                shown.push_back(b->ToolID);
                EXPECT_EQ(b->ClickEvent->GetCommand(), 152);
                EXPECT_EQ(b->ClickEvent->GetOwnerID(), b->ToolID);
                EXPECT_NE(b->GetGraphic(), nullptr);
            }
            EXPECT_EQ(shown, expected);

            std::vector<TGui_Node*> widgets;
            for (TGui_Node* c = bar->FirstChild; c; c = c->Next)
                if (!dynamic_cast<TGui_Separator*>(c)) widgets.push_back(c);
            for (size_t i = 0; i < widgets.size(); ++i) {
                const TGui_Node* a = widgets[i];
                EXPECT_TRUE(a->X >= 0 && a->Y >= 0 && a->X + a->Width <= bar->Width && a->Y + a->Height <= bar->Height)
                    << a->GetName() << " at " << a->X << "," << a->Y;
                for (size_t j = i + 1; j < widgets.size(); ++j) {
                    const TGui_Node* b = widgets[j];
                    const bool overlap =
                        a->X < b->X + b->Width && b->X < a->X + a->Width && a->Y < b->Y + b->Height && b->Y < a->Y + a->Height;
                    EXPECT_FALSE(overlap) << a->X << "," << a->Y << " and " << b->X << "," << b->Y;
                }
            }
        }
    }
}

TEST_F(ModeBar, ExactlyTheCurrentToolsButtonIsPressedAfterEveryKindOfChange)
{
    ShowTab(4);
    // A click on a button runs its command: that tool, and only it, is pressed.
    for (TKSN_Tool* tool : {(*App->deformationTools)[0], (*App->navigationTools)[1], (*App->selectionTools)[1],
                            (*App->modelingTools)[5], (*App->transformationTools)[2]}) {
        SCOPED_TRACE(tool->GetName());
        TKSN_ToolButton* button = ButtonOf(tool);
        ASSERT_NE(button, nullptr);
        ClickNode(button);
        KestruneEvents_ProcessEvents();
        EXPECT_EQ(App->currentTool, tool);
        ASSERT_NE(ButtonOf(tool), nullptr);
        EXPECT_EQ(Pressed(), std::vector<TKSN_ToolButton*>{ButtonOf(tool)});
    }
    // A pick from a menu or a hot key goes by list index.
    auto pick = std::make_unique<TQOREvent>(nullptr, 0, 2);
    pick->SetOwner(MainWindow);
    ASSERT_TRUE(TKSN_MainWindow::SelectNavigationToolsCB(pick.get()));
    KestruneEvents_ProcessEvents();
    EXPECT_EQ(App->currentTool, (*App->navigationTools)[2]);
    EXPECT_EQ(Pressed(), std::vector<TKSN_ToolButton*>{ButtonOf((*App->navigationTools)[2])});
    // A current tool that the bar does not show leaves every button released.
    App->currentTool = (*App->sculptTools)[0];
    EXPECT_TRUE(Pressed().empty());
}

// [SECTION] Rows and separators

namespace {

struct TRowTool : TKSN_Tool {};

TQORglutTexture* SquareIcon(int side)
{
    const std::string name = "ModeBarTestIcon" + std::to_string(side);
    if (TQORglutTexture* t = QORglut_Textures_GetTextureFromList(name.c_str())) return t;
    auto* pixels = static_cast<unsigned char*>(QORalloc(size_t(side) * side * 4));
    std::memset(pixels, 200, size_t(side) * side * 4);
    QORglut_Textures_AddToList(name.c_str(), pixels, side, side, true);
    return QORglut_Textures_GetTextureFromList(name.c_str());
}

} // namespace

// Entries: 'a' a tool with a 20-pixel picture, 'T' one with a 24-pixel
// picture, 'n' a tool without a picture, '-' a null entry.
TEST_F(ModeBar, NullEntriesEndHalfFilledRowsOnly)
{
    struct TCase {
        const char* Entries;
        std::vector<std::pair<int, int>> Corners;   // of the buttons, x with the 6-pixel inset
        int EndX, EndY;
    } const cases[] = {
        {"", {}, 0, 2},
        {"a", {{6, 2}}, 20, 2},
        {"aa", {{6, 2}, {26, 2}}, 0, 22},
        {"a-a", {{6, 2}, {6, 22}}, 20, 22},              // after one tool: a new row
        {"aa-a", {{6, 2}, {26, 2}, {6, 22}}, 20, 22},    // after two: the row had ended
        {"aaa-a", {{6, 2}, {26, 2}, {6, 22}, {6, 42}}, 20, 42},
        {"-a", {{6, 2}}, 20, 2},
        {"a--a", {{6, 2}, {6, 22}}, 20, 22},             // the second null finds the row empty
        {"aaa-", {{6, 2}, {26, 2}, {6, 22}}, 0, 42},
        {"ana", {{6, 2}, {26, 2}}, 0, 22},               // no picture, no button, no slot
        {"T-a", {{6, 2}, {6, 26}}, 20, 26},              // the row is as high as its taller first button
    };
    TRowTool tools[5];
    for (const TCase& k : cases) {
        SCOPED_TRACE(std::string("entries \"") + k.Entries + "\"");
        TKSN_ToolList list;
        std::vector<TKSN_Tool*> withButtons;
        for (size_t i = 0; k.Entries[i]; ++i) {
            TRowTool& t = tools[i];
            t.Icon = nullptr;
            switch (k.Entries[i]) {
            case '-': list.Add(nullptr); continue;
            case 'a': t.Icon = SquareIcon(20); break;
            case 'T': t.Icon = SquareIcon(24); break;
            default: break;
            }
            t.SetHint("row tool %d", int(i));
            list.Add(&t);
            if (t.Icon) withButtons.push_back(&t);
        }
        TGui_Node bar;
        bar.SetSize(48, 400);
        int x = 0, y = 2;
        CreateToolListIcons2(&list, &bar, x, y);
        EXPECT_EQ(x, k.EndX);
        EXPECT_EQ(y, k.EndY);
        auto buttons = ChildrenOf<TKSN_ToolButton>(&bar);
        ASSERT_EQ(buttons.size(), k.Corners.size());
        for (size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_EQ(buttons[i]->X, k.Corners[i].first) << i;
            EXPECT_EQ(buttons[i]->Y, k.Corners[i].second) << i;
            EXPECT_EQ(buttons[i]->ToolID, withButtons[i]->GetID());
            EXPECT_EQ(buttons[i]->Width, withButtons[i]->Icon->GetWidth());
            EXPECT_STREQ(buttons[i]->GetHint(), withButtons[i]->GetHint());
            EXPECT_EQ(buttons[i]->ButtonMode, 2);
        }
        list.Clear();
    }
}

// In a short window the foot of the mode bar would cover the lowest tool
// buttons and the Utilities button: there the logo goes back to the bar's
// top row and the two brush buttons share one tool-sized row above the
// colour swatch, so no widget of the bar lies over another, in every tab's
// set of tools; a tall window keeps the foot stacked as usual.
TEST_F(ModeBar, InAShortWindowTheModeBarsFootCoversNoToolButton)
{
    TKSN_MainWindow& w = W();
    auto overlap = [](const TGui_Node* a, const TGui_Node* b) {
        return a->X < b->X + b->Width && b->X < a->X + a->Width && a->Y < b->Y + b->Height && b->Y < a->Y + a->Height;
    };
    for (int tab : {0, 1, 3, 4}) {
        for (auto [width, height] : {std::pair{800, 544}, std::pair{1024, 576}, std::pair{1024, 768}}) {
            SCOPED_TRACE(testing::Message() << "tab " << tab << ", " << width << " x " << height);
            QORglut_DispatchReshape(width, height);
            QOREvents_Clean();
            ShowTab(tab);
            TGui_Node* bar = w.ModeButtonBar;
            ASSERT_TRUE(w.LogoButton && w.ColorSwatch && w.BrushImageButton && w.BrushShapeButton);
            const TGui_Node* foot[] = {w.LogoButton, w.ColorSwatch, w.BrushImageButton, w.BrushShapeButton};
            for (const TGui_Node* a = bar->FirstChild; a; a = a->Next) {
                if (!a->Shown) continue;
                EXPECT_GE(a->Y, 0);
                EXPECT_LE(a->Y + a->Height, bar->Height) << "cut off at the bar's foot";
                EXPECT_LE(a->X + a->Width, bar->Width);
                for (const TGui_Node* b = a->Next; b; b = b->Next) {
                    const bool footNode = std::count(std::begin(foot), std::end(foot), a) ||
                                          std::count(std::begin(foot), std::end(foot), b);
                    if (b->Shown && footNode) {
                        EXPECT_FALSE(overlap(a, b)) << a->GetName() << " at " << a->Y << " over " << b->GetName()
                                                    << " at " << b->Y;
                    }
                }
            }
            if (height == 768) {
                EXPECT_EQ(w.LogoButton->Y + w.LogoButton->Height, bar->Height - 2) << "the usual foot";
                EXPECT_EQ(w.BrushShapeButton->Width, 32);
            }
        }
    }
}
