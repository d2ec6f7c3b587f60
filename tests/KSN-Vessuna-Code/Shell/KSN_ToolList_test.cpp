// The tool lists: which tools land in which list and order, the links back
// to the lists, the tab switch command and the run-time type queries.
#include "KSN_ShellTestSupport.h"

#include "KSN_Tool.h"
#include "KSN_ToolList.h"
#include "QORLanguage.h"

namespace {

using ToolListTest = ShellFixture;

// The list objects and their names exist as soon as the application is constructed, while
// InitializeTools fills them. The names can therefore be checked before that call and the contents
// only after it.
TEST_F(ToolListTest, InitializeToolsFillsEveryListInOrder)
{
    App = new TKSN_Application("Kestrune");
    EXPECT_STREQ(App->paintTools->GetName(), Lang.GetText(1562));
    EXPECT_STREQ(App->sculptTools->GetHint(), "Sculpt Tools");
    // A value other than 0, so that the check below proves that InitializeTools resets it.
    PaintBrushHardness = 0.7f;
    App->InitializeTools();
    EXPECT_FLOAT_EQ(PaintBrushHardness, 0.0f);
    EXPECT_FLOAT_EQ(SelectionBrushHardness, 0.1f);

    struct Case {
        TKSN_ToolList* list;
        // A separator is a null entry in the list and counts towards its length. The 18 entries of
        // the paint list are thus 16 tools and two separators, and code walking a list has to
        // expect null.
        std::vector<int> separators;   // positions from 0
        int count;
    } cases[] = {
        {App->navigationTools, {}, 3},   {App->transformationTools, {}, 3}, {App->sculptTools, {}, 3},
        {App->modelingTools, {}, 6},     {App->selectionTools, {}, 6},      {App->deformationTools, {4}, 11},
        {App->additionalUtilities, {}, 2}, {App->paintTools, {11, 14}, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list->GetName());
        // A wrong length ends the test here, before the loop could index past the end.
        ASSERT_EQ(c.list->Count(), c.count);
        for (int i = 0; i < c.count; ++i) {
            bool separator = std::find(c.separators.begin(), c.separators.end(), i) != c.separators.end();
            TKSN_Tool* tool = (*c.list)[i];
            // Checks both directions: null at every listed position and nowhere else.
            EXPECT_EQ(tool == nullptr, separator) << i;
            if (tool) {
                EXPECT_EQ(tool->ToolList, c.list) << i;
            }
        }
    }
    EXPECT_EQ((*App->navigationTools)[0], App->moveViewTool);
    EXPECT_EQ((*App->navigationTools)[2], App->rotateViewTool);
    // The two grabbers fill the group between the separators at 11 and 14, and the tile setup tool
    // closes the list at 17.
    EXPECT_EQ((*App->paintTools)[12], App->colorGrabberTool);
    EXPECT_EQ((*App->paintTools)[13], App->textureGrabberTool);
    EXPECT_EQ((*App->paintTools)[17], static_cast<TKSN_Tool*>(App->tileSetupTool));
    EXPECT_EQ((*App->additionalUtilities)[1], App->faceloomTool);
    // The entry is held as a TKSN_Tool, so the cast also proves its real type before the symmetric
    // flag is read.
    auto* symmetric = dynamic_cast<TKSN_TouchupModeler*>((*App->modelingTools)[4]);
    ASSERT_NE(symmetric, nullptr);
    EXPECT_TRUE(symmetric->IsSymmetricModeler);
    ASSERT_NE(App->layerBrushTool, nullptr);
    // The layer brush is created but belongs to none of the lists, so its link back stays null.
    EXPECT_EQ(App->layerBrushTool->ToolList, nullptr);

    EXPECT_EQ(App->exportFileTypeNames->Count(), 9);
    EXPECT_EQ(App->importImageTypes->Count(), 7);
    EXPECT_STREQ((*App->exportFileTypes)[7], "MOR (PZ2)");
    EXPECT_STREQ((*App->importFileTypeNames)[4], "CR2 File");
    EXPECT_EQ(App->exportImageTypesIndex, 0);
}

TEST_F(ToolListTest, ToolTabThreePushesItsCommandOnlyOnChange)
{
    App = new TKSN_Application("Kestrune");
    // Drops whatever the construction may have queued, so the counts below start from 0.
    QOREvents_Clean();
    App->SetToolTypeTab(3);
    EXPECT_EQ(QOREvents_GetEventCount(), 0);
    // Moves away from tab 3 so that the next call is a change. The single event counted after both
    // calls shows that switching to tab 1 pushed none.
    App->SetToolTypeTab(1);
    App->SetToolTypeTab(3);
    ASSERT_EQ(QOREvents_GetEventCount(), 1);
    // Peeking leaves the event in the queue, and TearDown clears it.
    EXPECT_EQ(QOREvents_PeekEvent(0)->GetCommand(), 474);
    EXPECT_EQ(App->GetToolTypeTab(), 3);
}

TEST_F(ToolListTest, CurrentToolQueries)
{
    App = new TKSN_Application("Kestrune");
    App->InitializeTools();
    EXPECT_FALSE(App->IsCurrentToolAPaintBrush());
    EXPECT_FALSE(App->IsCurrentToolASelectionTool());
    // Null is a valid question, answered with no; separators in the lists are null too.
    EXPECT_FALSE(App->IsToolAPaintBrush(nullptr));
    App->currentTool = (*App->paintTools)[0];   // the colour brush
    EXPECT_TRUE(App->IsCurrentToolAPaintBrush());
    EXPECT_FALSE(App->IsCurrentToolASelectionTool());
    // A pointer to the tool cannot be cast statically down through a virtual base, so the query
    // has to find the type at run time.
    App->currentTool = (*App->selectionTools)[4];   // a _v4 brush, below the tool through a virtual base
    EXPECT_TRUE(App->IsCurrentToolASelectionTool());
    EXPECT_FALSE(App->IsCurrentToolAPaintBrush());
    // This tool stands in the paint list and still is no brush: the answer depends on the type,
    // not on the list.
    App->currentTool = App->tileSetupTool;
    EXPECT_FALSE(App->IsCurrentToolAPaintBrush());
}

} // namespace
