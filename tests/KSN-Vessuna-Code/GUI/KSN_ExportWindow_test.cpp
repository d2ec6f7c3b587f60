// The export window as the mouse and the keyboard reach it: every type of
// its list chosen by a click at the row's position, the options that type
// shows inside the window, and what Ok (clicked where it is drawn) asks for
// and queues.
#include "KSN_FileMapsTestSupport.h"

#include "KSN_Morph.h"
#include "KSN_SculptedPrim.h"

#include <algorithm>
#include <map>

namespace fs = std::filesystem;

namespace {

class ExportWindowInput : public FileMapsFixture {
protected:
    void SetUp() override
    {
        FileMapsFixture::SetUp();
        // A figure's object, so that the CR2 and MOR rows are open, with a
        // current morph for the MOR export.
        Figure = ImportCube("Body.CR2.obj");
        Figure->SetName("%s", "Body.CR2");
        TKSN_Mesh* mesh = Figure->Mesh.get();
        TKSN_Morph* morph = mesh->CreateMorph(mesh->MorphTree);
        morph->SetName("%s", "Grin");
        mesh->SetCurrentMorph(morph);
        Project->CR2AutoRig = false;
        Project->CR2SaveNewOBJ = false;
        Project->ExportGroupsAsSeparateFiles = false;
    }

    TKSN_ExportWindow& Export() { return *KSN_GetExportWindow(); }

    TGui_Node* Row(const char* text)
    {
        for (TGui_Node* c = Export().TypeList->FirstChild; c; c = c->Next)
            if (std::strcmp(c->GetName(), text) == 0) return c;
        ADD_FAILURE() << "no row " << text;
        return Export().TypeList;
    }

    // Shown, drawn and inside the window's rectangle, so a click reaches it.
    bool Reachable(TGui_Node* n)
    {
        Layout();
        const TKSN_ExportWindow& w = Export();
        return n->Shown && n->IsVisible(false) && n->AbsX >= w.AbsX && n->AbsY >= w.AbsY &&
               n->AbsX + n->Width <= w.AbsX + w.Width && n->AbsY + n->Height <= w.AbsY + w.Height &&
               w.AbsY + w.Height <= W().Height;
    }

    // The option widgets by a short name.
    std::map<std::string, TGui_Node*> Options()
    {
        TKSN_ExportWindow& w = Export();
        return {{"VerticesOnly", w.VerticesOnlyBox}, {"Groups", w.ExportGroupsBox},
                {"Separate", w.SeparateFilesBox},    {"InternalNames", w.InternalNamesBox},
                {"Changed", w.ChangedGroupsBox},     {"OBJSeparator", w.OBJSeparator},
                {"AutoRig", w.AutoRigBox},           {"NewOBJ", w.SaveNewOBJBox},
                {"CR2Separator", w.CR2Separator},    {"FullBody", w.FullBodyMorphsBox},
                {"Morphs", w.ExportMorphsBox},       {"Wizard", w.WizardButton},
                {"Name", w.NameField},               {"Channel", w.ChannelField}};
    }

    // A click where the widget is drawn now: the window may have moved or
    // grown since the last layout.
    void ClickOn(TGui_Node* n)
    {
        Layout();
        ClickNode(n);
        Pump();
    }

    // Opens the window as the File menu's Export item does.
    void Open()
    {
        QOREvents_Clean();
        ASSERT_TRUE(Dispatch(405));
        ASSERT_TRUE(Export().Shown);
    }

    TKSN_Object* Figure = nullptr;
};

struct TTypeCase {
    const char* Row;
    const char* Type;
    std::vector<std::string> Shown;   // the option widgets the type shows
    const char* Extension;            // of the save dialog; null: no dialog
    std::vector<int> Runs;            // the export commands that Ok leads to
};

// Every export command the window can lead to.
const std::vector<int> kExportCommands = {388, 389, 390, 392, 394, 398, 399, 401};

std::vector<TQOREventFunction> g_PushedCallbacks;

// The list's rows in order, as the window offers them.
const std::vector<TTypeCase> kTypes = {
    {"Image Maps", "Maps", {}, nullptr, {388}},
    {"OBJ File", "OBJ", {"VerticesOnly", "Groups", "Separate", "InternalNames", "Changed", "OBJSeparator"}, "OBJ",
     {389}},
    {"Sculpted Prim", "Sculpted Prim", {}, nullptr, {}},
    {"Selection Set", "SelSet", {}, "SelSet", {390}},
    {"Morph Set", "MorSet", {}, "MorSet", {392}},
    {"Layer Set", "LaySet", {}, "LaySet", {394}},
    {"CR2 File", "CR2", {"AutoRig", "NewOBJ", "CR2Separator", "FullBody", "Morphs", "Wizard"}, "CR2", {401}},
    {"MOR Injection File", "MOR (PZ2)", {"Name", "Channel"}, "PZ2", {398}},
    {"MAT Injection File", "MAT (PZ2)", {}, "PZ2", {399}},
};

TEST_F(ExportWindowInput, EveryTypeClickedInTheListShowsItsOptionsAndOkGoesOnToItsExport)
{
    Open();
    std::vector<std::string> rows;
    for (TGui_Node* c = Export().TypeList->FirstChild; c; c = c->Next) rows.emplace_back(c->GetName());
    std::vector<std::string> listed;
    for (const TTypeCase& t : kTypes) listed.emplace_back(t.Row);
    ASSERT_EQ(rows, listed);

    for (const TTypeCase& t : kTypes) {
        SCOPED_TRACE(t.Row);
        Open();
        ClickOn(Row(t.Row));
        EXPECT_EQ(Export().GetSelectedType(), t.Type);
        for (const auto& [name, widget] : Options()) {
            const bool expected = std::find(t.Shown.begin(), t.Shown.end(), name) != t.Shown.end();
            EXPECT_EQ(Reachable(widget), expected) << name;
        }
        ASSERT_TRUE(Reachable(Export().OkButton));
        ASSERT_TRUE(Export().OkButton->IsEnabled());

        const std::string target = (Store.Folder / (std::string("out.") + (t.Extension ? t.Extension : ""))).string();
        Provider.FileRequests.clear();
        Provider.Choices.clear();
        if (t.Extension) Provider.Choices = {target};
        g_RanCommands.clear();
        g_PushedCallbacks.clear();
        QOREvents_AssignOnPushEvent([](TQOREvent* e) {
            g_PushedCallbacks.push_back(e->callback);
            return true;
        });
        ClickOn(Export().OkButton);
        QOREvents_AssignOnPushEvent(nullptr);
        EXPECT_FALSE(Export().Shown);
        for (int command : kExportCommands) {
            const bool expected = std::find(t.Runs.begin(), t.Runs.end(), command) != t.Runs.end();
            EXPECT_EQ(Count(command), expected ? 1 : 0) << command;
        }
        const bool prim = std::string(t.Type) == "Sculpted Prim";
        EXPECT_EQ(std::count(g_PushedCallbacks.begin(), g_PushedCallbacks.end(),
                             static_cast<TQOREventFunction>(KSN_SecondLifeEvents)),
                  prim ? 1 : 0);
        if (t.Extension) {
            // The export command may ask on (the CR2 export for its original).
            ASSERT_GE(Provider.FileRequests.size(), 1u);
            EXPECT_TRUE(Provider.FileRequests[0].Save);
            EXPECT_EQ(Provider.FileRequests[0].DefaultExtension, t.Extension);
            EXPECT_EQ(Provider.FileRequests[0].DefaultName, std::string("Body.") + t.Extension);
            EXPECT_EQ(Export().FileName, target);
        } else {
            EXPECT_TRUE(Provider.FileRequests.empty());
            if (prim) {
                EXPECT_EQ(Export().FileName, TKSN_ExportWindow::MultipleMarker);
            }
        }
    }
    // What the exports wrote, one file each (the MOR export adds its twin).
    for (const char* name : {"out.OBJ", "out.SelSet", "out.MorSet", "out.LaySet", "out.PZ2"})
        EXPECT_TRUE(fs::exists(Store.Folder / name)) << name;
}

TEST_F(ExportWindowInput, FigureRowsAreClosedToOtherObjectsAndAClickLeavesTheType)
{
    Figure->SetName("%s", "Body.obj");
    ASSERT_TRUE(Export().SelectType("OBJ"));
    Open();
    for (const char* row : {"CR2 File", "MOR Injection File"}) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(Row(row)->IsEnabled());
        EXPECT_STREQ(Row(row)->GetHint(), Lang.GetText(405));
        ClickOn(Row(row));
        EXPECT_EQ(Export().GetSelectedType(), "OBJ");
    }
    // The rows next to them stay open.
    EXPECT_TRUE(Row("Layer Set")->IsEnabled());
    EXPECT_TRUE(Row("MAT Injection File")->IsEnabled());
}

// A figure row chosen for the figure stays selected when the window opens
// again for an object that is no figure: greyed, it exports nothing, neither
// through Ok nor through the wizard; for the figure again, both go on.
TEST_F(ExportWindowInput, AFigureRowLeftSelectedForAnotherObjectExportsNothing)
{
    for (const char* row : {"CR2 File", "MOR Injection File"}) {
        SCOPED_TRACE(row);
        Figure->SetName("%s", "Body.CR2");
        Open();
        ClickOn(Row(row));
        ASSERT_TRUE(Export().OkButton->IsEnabled());
        Export().Hide();
        Figure->SetName("%s", "Body.obj");
        Open();
        EXPECT_FALSE(Row(row)->IsEnabled());
        EXPECT_FALSE(Export().OkButton->IsEnabled());
        EXPECT_FALSE(Export().WizardButton->IsEnabled());
        Provider.FileRequests.clear();
        g_RanCommands.clear();
        ClickOn(Export().OkButton);
        EXPECT_TRUE(Export().Shown);
        EXPECT_TRUE(Provider.FileRequests.empty());
        for (int command : kExportCommands) EXPECT_EQ(Count(command), 0) << command;
        // Another type opens Ok again.
        ClickOn(Row("OBJ File"));
        EXPECT_TRUE(Export().OkButton->IsEnabled());
        Export().Hide();
        Figure->SetName("%s", "Body.CR2");
        ASSERT_TRUE(Export().SelectType(row == std::string("CR2 File") ? "CR2" : "MOR (PZ2)"));
        Open();
        EXPECT_TRUE(Export().OkButton->IsEnabled());
        EXPECT_TRUE(Export().WizardButton->IsEnabled());
        Export().Hide();
    }
}

TEST_F(ExportWindowInput, ACancelledFileDialogKeepsTheWindowAndQueuesAndSaysNothing)
{
    Open();
    ClickOn(Row("Selection Set"));
    Provider.Choices = {""};
    Provider.Boxes.clear();
    g_Printed.clear();
    QOREvents_Clean();
    ClickOn(Export().OkButton);
    EXPECT_EQ(Provider.FileRequests.size(), 1u);
    EXPECT_TRUE(Export().Shown);
    EXPECT_TRUE(Reachable(Export().OkButton));
    EXPECT_TRUE(Export().FileName.empty());
    EXPECT_EQ(Count(390), 0);
    EXPECT_TRUE(g_Printed.empty());
    EXPECT_TRUE(Provider.Boxes.empty());
    for (const auto& entry : fs::directory_iterator(Store.Folder))
        EXPECT_NE(entry.path().extension(), ".SelSet") << entry.path();
}

TEST_F(ExportWindowInput, ADoubleClickAloneChoosesTheTypeAndEnterGoesOnAsOk)
{
    ASSERT_TRUE(Export().SelectType("Maps"));
    Open();
    // The toolkit may report only the double click: it still picks the row.
    Layout();
    TGui_Node* row = Row("OBJ File");
    HoverNode(row);
    QORglut_DispatchDoubleClick(row->AbsX + row->Width / 2, row->AbsY + row->Height / 2);
    Pump();
    EXPECT_EQ(Export().GetSelectedType(), "OBJ");
    EXPECT_TRUE(Reachable(Export().ExportGroupsBox));
    EXPECT_TRUE(Reachable(Export().OkButton));

    // Enter with the row focused is Ok.
    ClickOn(Row("Morph Set"));
    const std::string target = (Store.Folder / "keys.MorSet").string();
    Provider.Choices = {target};
    Provider.FileRequests.clear();
    Key(13);
    Pump();
    ASSERT_EQ(Provider.FileRequests.size(), 1u);
    EXPECT_EQ(Provider.FileRequests[0].DefaultExtension, "MorSet");
    EXPECT_FALSE(Export().Shown);
    EXPECT_TRUE(fs::exists(target));
}

TEST_F(ExportWindowInput, EnterInTheNameFieldIsNoOk)
{
    Open();
    ClickOn(Row("MOR Injection File"));
    ASSERT_TRUE(Reachable(Export().NameField));
    ClickOn(Export().NameField->EditField);
    Provider.FileRequests.clear();
    Key(13);
    Pump();
    EXPECT_TRUE(Provider.FileRequests.empty());
    EXPECT_TRUE(Export().Shown);
}

// The MOR export names the current morph as typed; the name of another morph
// of the object (in any letter case) is refused as the morph manager refuses
// it, the window stays and nothing is asked for or renamed. The morph's own
// name, and a free one, go on.
TEST_F(ExportWindowInput, AMorNameTakenByAnotherMorphOfTheObjectIsRefused)
{
    TKSN_Mesh* mesh = Figure->Mesh.get();
    TKSN_Morph* grin = mesh->GetCurrentMorph();
    TKSN_Morph* smile = mesh->CreateMorph(mesh->MorphTree);
    smile->SetName("%s", "Smile");
    mesh->SetCurrentMorph(grin);
    const struct {
        const char* typed;
        bool taken;
    } cases[] = {{"Smile", true}, {"SMILE", true}, {"Temp Morph", true}, {"Grin", false}, {"Wink", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Open();
        ClickOn(Row("MOR Injection File"));
        ASSERT_TRUE(Export().OkButton->IsEnabled());
        Export().NameField->EditField->SetText(c.typed);
        Provider.Boxes.clear();
        Provider.FileRequests.clear();
        const std::string target = (Store.Folder / (std::string(c.typed) + ".PZ2")).string();
        Provider.Choices = {target};
        g_RanCommands.clear();
        ClickOn(Export().OkButton);
        if (c.taken) {
            ASSERT_EQ(Provider.Boxes.size(), 1u);
            EXPECT_NE(Provider.Boxes[0].Text.find("is already in use"), std::string::npos) << Provider.Boxes[0].Text;
            EXPECT_TRUE(Export().Shown);
            EXPECT_TRUE(Provider.FileRequests.empty());
            EXPECT_EQ(Count(398), 0);
            EXPECT_STREQ(grin->GetName(), "Grin");
            Export().Hide();
        } else {
            EXPECT_TRUE(Provider.Boxes.empty());
            EXPECT_FALSE(Export().Shown);
            EXPECT_EQ(Count(398), 1);
            EXPECT_STREQ(grin->GetName(), c.typed);
            grin->SetName("%s", "Grin");
        }
        EXPECT_STREQ(smile->GetName(), "Smile");
    }
}

TEST_F(ExportWindowInput, TheGrownWindowStaysOnASmallScreen)
{
    QORglut_DispatchReshape(800, 544);
    Layout();
    ASSERT_TRUE(Export().SelectType("Maps"));
    Open();
    Layout();
    const int small = Export().Height;
    // Dragged down to the bottom edge while a short type was chosen.
    Export().Y = W().Height - small - 2;
    for (const char* row : {"OBJ File", "CR2 File", "Image Maps", "OBJ File"}) {
        SCOPED_TRACE(row);
        ClickOn(Row(row));
        EXPECT_TRUE(Reachable(Export().OkButton));
    }
    EXPECT_GT(Export().Height, small);
}

TEST_F(ExportWindowInput, AGroupExportThatCannotWriteIsReportedAndTheCommandEnds)
{
    Project->ExportGroupsAsSeparateFiles = true;
    const std::string target = (Store.Folder / "missing" / "parts.OBJ").string();
    Export().FileName = target;
    Provider.Boxes.clear();
    g_Printed.clear();
    bool result = false;
    EXPECT_NO_THROW(result = Dispatch(389));
    EXPECT_TRUE(result);
    const std::string message = "Error saving the file " + (Store.Folder / "missing" / "parts.mtl").string();
    EXPECT_TRUE(WasPrinted(message));
    ASSERT_FALSE(Provider.Boxes.empty());
    EXPECT_EQ(Provider.Boxes.back().Text, message);
    EXPECT_FALSE(fs::exists(Store.Folder / "missing"));
}

} // namespace
