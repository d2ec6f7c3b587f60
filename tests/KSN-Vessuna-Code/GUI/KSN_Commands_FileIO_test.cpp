// Model, set and library commands with real files in a temp folder, the
// import and export windows answered by the scripted provider, and an
// exported OBJ read back by a second reader.
#include "KSN_FileMapsTestSupport.h"

#include "KSN_Morph.h"
#include "KSN_SculptedPrim.h"
#include "KSN_Undo.h"

#if KSN_HAVE_TINYOBJLOADER
#include <tiny_obj_loader.h>
#endif

namespace fs = std::filesystem;

namespace {

// Tests the model, set and library commands with real files in a temp folder. A test usually
// prepares the import or export window, clicks Ok through the window's own callback, and then
// looks at the queued events or dispatches the command that does the file work. File dialogs and
// question boxes take their answers from Provider.Choices and Provider.Answers, and what was asked
// is read back from FileRequests and Boxes. The queue, the printed texts and these lists keep
// their contents between steps, so they are emptied just before the step whose effect is counted.
// The layer-set tests add a private main folder on top.
class ModelCommands : public FileMapsFixture {
protected:
    TKSN_ImportWindow& Import() { return *KSN_GetImportWindow(); }
    TKSN_ExportWindow& Export() { return *KSN_GetExportWindow(); }
    // Calls the Ok callback directly with the window as the event's owner, so the click takes
    // effect at once. The result is false when the window refuses to go on, for instance after a
    // No in a question box.
    bool ClickImportOk()
    {
        TQOREvent e(TKSN_ImportWindow::OkClickedCB, 0, -1);
        e.SetOwner(&Import());
        return TKSN_ImportWindow::OkClickedCB(&e);
    }
    bool ClickExportOk()
    {
        TQOREvent e(TKSN_ExportWindow::OkClickedCB, 0, -1);
        e.SetOwner(&Export());
        return TKSN_ExportWindow::OkClickedCB(&e);
    }
    // Adds the morph under the mesh's MorphTree and makes it the current one, because the MOR
    // export works on the current morph. The name is passed through "%s" so that a percent sign in
    // it is not read as a format.
    TKSN_Morph* AddMorph(TKSN_Object* object, const char* name)
    {
        TKSN_Mesh* mesh = object->Mesh.get();
        TKSN_Morph* morph = mesh->CreateMorph(mesh->MorphTree);
        morph->SetName("%s", name);
        mesh->SetCurrentMorph(morph);
        return morph;
    }
};

// [SECTION] Import window and model import

TEST_F(ModelCommands, ImportChoosesAnObjThroughTheWindowAndAddsTheObject)
{
    const std::string path = WriteFile("model.obj", kCubeObj);
    // This one choice answers the file dialog that command 404 opens.
    Provider.Choices = {path};
    EXPECT_TRUE(Dispatch(404));
    ASSERT_TRUE(Import().Shown);
    EXPECT_EQ(Import().FileName, path);
    EXPECT_EQ(Import().GetFileType(), "OBJ");
    EXPECT_STREQ(Import().GetName(), Lang.GetText(203));

    // The field holds a percentage while the project holds a factor: 250 / 100 gives the
    // ScaleFactor of 2.5 that is expected after Ok.
    Import().ScaleField->EditField->SetFloatValue(250.0f, "250", false);
    ASSERT_TRUE(ClickImportOk());
    EXPECT_FALSE(Import().Shown);
    EXPECT_FLOAT_EQ(Project->ScaleFactor, 2.5f);
    // Ok has only queued the import at this point; the object appears when the queue is pumped
    // below.
    EXPECT_EQ(CountQueued(371), 1);

    // Forget the commands run so far, so that the counts of 285 and 432 cover the pump alone.
    g_RanCommands.clear();
    const int before = Project->GetObjectCount();
    Pump();
    EXPECT_EQ(Project->GetObjectCount(), before + 1);
    ASSERT_NE(Project->GetCurrentObject(), nullptr);
    EXPECT_EQ(Project->GetCurrentObject()->Mesh->vertexCount, 8);
    EXPECT_EQ(Count(285), 1);
    EXPECT_EQ(Count(432), 1);
}

TEST_F(ModelCommands, TheFileTypeDecidesTheWindowAndUnknownTypesAreRefused)
{
    // Both letter cases name the OBJ type.
    for (const char* name : {"model.obj", "MODEL.OBJ"}) {
        // A path given to Execute takes the place of the file dialog; an empty string, as further
        // down, makes it ask for one.
        Import().Execute(WriteFile(name, kCubeObj).c_str());
        EXPECT_EQ(Import().GetFileType(), "OBJ") << name;
        EXPECT_TRUE(Import().Shown) << name;
        EXPECT_TRUE(Import().AsMorphTargetBox->Shown) << name;
        // Close the window again, or the next name would find it shown already and prove nothing.
        Import().Hide();
    }

    // A layer set is imported at once; the window never shows.
    QOREvents_Clean();
    Import().Execute(WriteFile("x.LaySet", "").c_str());
    EXPECT_FALSE(Import().Shown);
    EXPECT_EQ(CountQueued(395), 1);

    // Start from an empty record so that the last printed text can only come from this refusal.
    g_Printed.clear();
    Import().Execute(WriteFile("x.xyz", "").c_str());
    EXPECT_FALSE(Import().Shown);
    ASSERT_FALSE(g_Printed.empty());
    EXPECT_EQ(g_Printed.back(), "The extension \"xyz\" is not a supported file format.");

    // A cancelled file dialog leaves the window closed and the name empty.
    Provider.Choices = {""};
    // The empty choice stands for a cancelled dialog. FileName must end up empty too, and not keep
    // the x.xyz of the refused import before it.
    Import().Execute("");
    EXPECT_FALSE(Import().Shown);
    EXPECT_TRUE(Import().FileName.empty());
}

TEST_F(ModelCommands, TheScaleFieldShowsPercentAndThePrecisionItsTwoDecimals)
{
    Project->ScaleFactor = 1.0f;
    Import().Execute(WriteFile("a.obj", kCubeObj).c_str());
    EXPECT_STREQ(Import().ScaleField->EditField->GetText(), "100");
    Layout();
    EXPECT_STREQ(Import().PrecisionGauge->Gauge->GetName(), "8.00");
}

// The field shows the scale that Ok applies: a fraction of a percent is not
// rounded away (2.5 showed as 2, 0.4 as 0, while the import went on using them).
TEST_F(ModelCommands, TheScaleFieldShowsTheFractionOfAPercentThatOkApplies)
{
    struct Case {
        float Factor;
        const char* Shown;
    };
    const std::string file = WriteFile("a.obj", kCubeObj);
    // The shown text is the factor times 100 without trailing zeros: 0.0254 gives "2.54", 0.025
    // gives "2.5" and 1.0 gives "100".
    for (const Case& c : {Case{1.0f, "100"}, Case{2.5f, "250"}, Case{0.025f, "2.5"}, Case{0.0254f, "2.54"},
                          Case{0.004f, "0.4"}}) {
        SCOPED_TRACE(c.Shown);
        Project->ScaleFactor = c.Factor;
        // Execute fills the field from the project's ScaleFactor, so the factor has to be set
        // before this call.
        Import().Execute(file.c_str());
        EXPECT_STREQ(Import().ScaleField->EditField->GetText(), c.Shown);
        ASSERT_TRUE(ClickImportOk());
        // Ok on an untouched field must hand back the same factor; rounding 0.4 percent to 0 on
        // the way would turn 0.004 into 0.
        EXPECT_FLOAT_EQ(Project->ScaleFactor, c.Factor);
        // Drop what this Ok queued, so that events do not pile up from case to case.
        QOREvents_Clean();
    }
}

// The label's text carries a description on further lines: the label shows
// its first line only, and that fits the label's width.
TEST_F(ModelCommands, ThePrecisionLabelIsItsFirstLineAndFits)
{
    Import().Execute(WriteFile("a.obj", kCubeObj).c_str());
    // The caption's width is compared with its text below, so the window is laid out first.
    Layout();
    TGui_TextAndGauge* precision = Import().PrecisionGauge;
    ASSERT_TRUE(precision->Shown);
    EXPECT_STREQ(precision->Caption->GetName(), "Precision");
    // Makes sure that there is something to cut: with a one-line text the caption check above
    // would pass without testing anything.
    EXPECT_NE(std::string(Lang.GetText(85)).find('\n'), std::string::npos) << "the text has further lines";
    EXPECT_LE(precision->Caption->NameWidth, precision->CaptionWidth);
}

TEST_F(ModelCommands, AsMorphTargetImportsAMorphAndNoObject)
{
    // The imported cube becomes the current object, and its mesh is the one that receives the
    // morph.
    TKSN_Object* cube = ImportCube("base.obj");
    // The target is a unit cube whose first corner sits at z 0.5 and not at 0. It has eight
    // vertices, the same number as the base cube, and differs from a plain cube in that one
    // position.
    const std::string target = WriteFile("smile.obj", "v 0 0 0.5\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\n"
                                                       "v 1 1 1\nv 0 1 1\nf 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\n"
                                                       "f 2 6 7 3\nf 3 7 8 4\nf 5 1 4 8\n");
    Import().Execute(target.c_str());
    Import().AsMorphTargetBox->Pressed = true;
    // Setting Pressed changes only the box itself; command 438 is what updates the enabled state
    // of the options that depend on it.
    EXPECT_TRUE(Dispatch(438));
    EXPECT_FALSE(Import().ScaleObjectBox->IsEnabled());
    EXPECT_TRUE(Import().InternalNamesBox->IsEnabled());

    const int objects = Project->GetObjectCount();
    // The list returned by GetMorphList is owned by the caller, hence the unique_ptr. It is a
    // snapshot, so a second list is fetched after the import to compare the counts.
    std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> before(cube->Mesh->GetMorphList());
    QOREvents_Clean();
    ASSERT_TRUE(ClickImportOk());
    // A morph target is imported within the Ok click itself: no object import is queued, and the
    // morph count has already grown by one without a pump.
    EXPECT_EQ(CountQueued(371), 0);
    EXPECT_EQ(CountQueued(439), 1);
    EXPECT_EQ(Project->GetObjectCount(), objects);
    std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> after(cube->Mesh->GetMorphList());
    EXPECT_EQ(after->Count(), before->Count() + 1);

    // Clicked again, the OBJ options come back.
    Import().AsMorphTargetBox->Pressed = false;
    EXPECT_TRUE(Dispatch(438));
    EXPECT_TRUE(Import().ScaleObjectBox->IsEnabled());
}

TEST_F(ModelCommands, ReplacingASelectionSetAsksFirstAndNoImportsNothing)
{
    ImportCube("c.obj");
    // An empty file is enough, since the test stops at the queued import and does not run it.
    const std::string set = WriteFile("sel.SelSet", "");
    Import().Execute(set.c_str());
    ASSERT_TRUE(Import().MergeSetBox->Shown);
    Import().MergeSetBox->Pressed = false;
    // With an empty queue here, the count of 0 after the No shows that the refused click queued
    // nothing at all.
    QOREvents_Clean();
    Provider.Answers = {TOSBoxAnswer::No};
    Provider.Boxes.clear();
    EXPECT_FALSE(ClickImportOk());
    ASSERT_EQ(Provider.Boxes.size(), 1u);
    EXPECT_NE(Provider.Boxes[0].Text.find("replace your existing selection set"), std::string::npos);
    EXPECT_EQ(QOREvents_GetEventCount(), 0);
    // The box was off when Ok was clicked, yet the project still merges: a refused click does not
    // leave the box's state behind as a setting.
    EXPECT_TRUE(Project->MergeSelectionSets);

    // With "Merge Set" on nothing is asked.
    Provider.Boxes.clear();
    // Open the window anew, then set the box, because the first pass left it off.
    Import().Execute(set.c_str());
    Import().MergeSetBox->Pressed = true;
    EXPECT_TRUE(ClickImportOk());
    EXPECT_TRUE(Provider.Boxes.empty());
    EXPECT_EQ(CountQueued(391), 1);
}

// An unreadable file chosen for import adds nothing and leaves the current
// object and the undo list as they were.
TEST_F(ModelCommands, AnUnreadableObjAddsNoObject)
{
    TKSN_Object* current = ImportCube("keep.obj");
    const int objects = Project->GetObjectCount();
    // Comparing the head of the list by its address is enough to show that no undo step was put in
    // front of it.
    TKSN_Undo_Node* undo = Project->UndoList;
    struct TCase {
        const char* name;
        std::string text;   // empty name: the file is not written
        // False leaves the file off the disk, so that the path names a file that does not exist.
        bool write;
    };
    // The last case is the start of a binary file with zero bytes in it. The explicit length of 16
    // keeps them; built from the bare literal, the string would end at the first zero.
    for (const TCase& c : {TCase{"missing.obj", "", false}, TCase{"empty.obj", "", true},
                           TCase{"photo.obj", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), true}}) {
        SCOPED_TRACE(c.name);
        const std::string path = c.write ? WriteFile(c.name, c.text) : (Store.Folder / c.name).string();
        // Setting FileName and dispatching 371 goes past the window and tests the import command
        // alone.
        Import().FileName = path;
        g_Printed.clear();
        // The command returns true even for a file it cannot read. The failure shows in the
        // printed texts and in the unchanged project, not in the result.
        EXPECT_TRUE(Dispatch(371));
        EXPECT_EQ(Project->GetObjectCount(), objects);
        EXPECT_EQ(Project->GetCurrentObject(), current);
        EXPECT_EQ(Project->UndoList, undo);
        EXPECT_GE(g_Printed.size(), 2u) << "the import names the file and reports the failure";
    }
}

// [SECTION] Export

TEST_F(ModelCommands, ExportedObjReadsBackWithTheSameCounts)
{
    TKSN_Object* cube = ImportCube("cube.obj");
    const std::string out = (Store.Folder / "out.obj").string();
    Export().FileName = out;
    // Groups stay together in one file, so that out.obj holds the whole mesh and its counts can be
    // compared with the cube's.
    Project->ExportGroupsAsSeparateFiles = false;
    EXPECT_TRUE(Dispatch(389));
    ASSERT_TRUE(fs::exists(out));
    EXPECT_TRUE(WasPrinted(Format(Lang.GetText(1054), out.c_str())));
#if KSN_HAVE_TINYOBJLOADER
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    // The final false turns triangulation off. With it on, each quad would come back as two
    // triangles and the face count would no longer match polygonCount.
    ASSERT_TRUE(tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, out.c_str(),
                                 Store.Folder.string().c_str(), false))
        << err;
    // The reader keeps positions as one flat list of x, y and z, so three numbers make one vertex.
    EXPECT_EQ(int(attrib.vertices.size() / 3), cube->Mesh->vertexCount);
    size_t faces = 0;
    // The reader may split the mesh into several shapes, so the faces are added up over all of
    // them.
    for (const tinyobj::shape_t& s : shapes) faces += s.mesh.num_face_vertices.size();
    EXPECT_EQ(int(faces), cube->Mesh->polygonCount);
#endif
}

TEST_F(ModelCommands, MultipleExportAsksForEachHighlightedObjectInOrder)
{
    TKSN_Object* objects[3] = {ImportCube("A.obj"), ImportCube("B.obj"), ImportCube("C.obj")};
    for (TKSN_Object* o : objects) o->multiSelected = true;

    // The window sees three highlighted objects: no dialog of its own.
    ASSERT_TRUE(Export().SelectType("OBJ"));
    Export().Execute();
    EXPECT_TRUE(Export().OkButton->IsEnabled());
    // Remember how many dialogs were asked for so far; the same number after Ok shows that the
    // click did not open one.
    const size_t asked = Provider.FileRequests.size();
    QOREvents_Clean();
    ASSERT_TRUE(ClickExportOk());
    EXPECT_EQ(Provider.FileRequests.size(), asked);
    // With several objects the marker stands in for a path, and command 389 then asks for one file
    // per object.
    EXPECT_EQ(Export().FileName, "<MULTIPLE>");
    EXPECT_EQ(CountQueued(389), 1);

    const std::string a = (Store.Folder / "outA.OBJ").string(), c = (Store.Folder / "outC.OBJ").string();
    // The empty second answer cancels object B only. A and C must still be written, and three
    // requests must still be made, so a cancel skips one object and does not end the run.
    Provider.Choices = {a, "", c};
    Provider.FileRequests.clear();
    EXPECT_TRUE(Dispatch(389));
    ASSERT_EQ(Provider.FileRequests.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Provider.FileRequests[size_t(i)].DefaultName, objects[i]->GetName());
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(c));
    EXPECT_FALSE(WasPrinted(Format(Lang.GetText(1054), (Store.Folder / "B.OBJ").string().c_str())));
}

// A name that ends in MOR, in either letter case, has that ending replaced by REM: SmileMOR
// becomes SmileREM and ArmMor becomes ArmREM. Other names get _REM added before the extension. A
// name that is nothing but MOR has no stem left to keep, so it also gets the addition and becomes
// MOR_REM. The folder and the letter case of the extension stay as they were.
TEST(REMTwin, NamesOfTheHidingPoseFile)
{
    const std::pair<const char*, const char*> cases[] = {{"Smile.pz2", "Smile_REM.pz2"},
                                                         {"SmileMOR.pz2", "SmileREM.pz2"},
                                                         {"MOR.pz2", "MOR_REM.pz2"},
                                                         {"ArmMor.PZ2", "ArmREM.PZ2"},
                                                         {"Arm.PZ2", "Arm_REM.PZ2"},
                                                         {"/a/b/Face.pz2", "/a/b/Face_REM.pz2"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(KSN_MakeREMTwinName(in), out) << in;
}

TEST_F(ModelCommands, MorExportWritesThePoseFileEvenWhenTheTwinIsKept)
{
    TKSN_Object* cube = ImportCube("figure.cr2.obj");
    AddMorph(cube, "Smile");
    const std::string mor = (Store.Folder / "Smile.pz2").string();
    // A twin with known contents is already there, which makes the command ask before it
    // overwrites it.
    const std::string twin = WriteFile("Smile_REM.pz2", "keep me");
    Export().FileName = mor;
    Provider.Answers = {TOSBoxAnswer::No};
    EXPECT_TRUE(Dispatch(398));
    EXPECT_TRUE(fs::exists(mor));
    // The single question is about the twin. No protects that file but does not hold back the pose
    // file itself.
    ASSERT_EQ(Provider.Boxes.size(), 1u);
    EXPECT_EQ(Provider.Boxes[0].Text, Format(Lang.GetText(1047), twin.c_str()));
    EXPECT_EQ(ReadAll(twin), "keep me");

    // The same export with Yes replaces the twin's contents.
    Provider.Answers = {TOSBoxAnswer::Yes};
    EXPECT_TRUE(Dispatch(398));
    EXPECT_NE(ReadAll(twin), "keep me");
}

TEST_F(ModelCommands, ExportWithoutAnObjectWarnsAndRefuses)
{
    g_Printed.clear();
    EXPECT_FALSE(Dispatch(405));
    EXPECT_FALSE(Export().Shown);
    ASSERT_FALSE(g_Printed.empty());
    // The warning is looked for among all printed texts, so other messages may come before or
    // after it.
    EXPECT_NE(std::find(g_Printed.begin(), g_Printed.end(), std::string(Lang.GetText(259))), g_Printed.end());
    EXPECT_FALSE(Dispatch(388));
}

TEST_F(ModelCommands, TheExportWindowFollowsTheType)
{
    TKSN_Object* cube = ImportCube("Body.CR2.obj");
    cube->SetName("%s", "Body.CR2");

    // MOR without a current morph: the name says so and nothing can go.
    cube->Mesh->SetCurrentMorph(nullptr);
    // The row is chosen first, because Execute sets up the fields for the selected type.
    ASSERT_TRUE(Export().SelectType("MOR (PZ2)"));
    Export().Execute();
    EXPECT_STREQ(Export().NameField->EditField->GetText(), "<no current morph>");
    EXPECT_FALSE(Export().NameField->IsEnabled());
    EXPECT_FALSE(Export().ChannelField->IsEnabled());
    EXPECT_FALSE(Export().OkButton->IsEnabled());
    ASSERT_TRUE(Export().SelectType("OBJ"));
    // Command 437 brings an open window up to date after the type has changed, so Execute is not
    // needed again and the Ok button comes back.
    EXPECT_TRUE(Dispatch(437));
    EXPECT_TRUE(Export().OkButton->IsEnabled());

    // CR2 with the joints adjusted but no new OBJ asks the filled question; No keeps the window.
    ASSERT_TRUE(Export().SelectType("CR2"));
    Export().Execute();
    Export().AutoRigBox->Pressed = true;
    Export().SaveNewOBJBox->Pressed = false;
    Provider.Answers = {TOSBoxAnswer::No};
    EXPECT_FALSE(ClickExportOk());
    ASSERT_EQ(Provider.Boxes.size(), 1u);
    EXPECT_EQ(Provider.Boxes[0].Text,
              "The 'Auto-adjust joint parameters' option works best in conjunction with the 'Create New OBJ file' "
              "option. Are you sure that you want to proceed without 'Create New OBJ file'?");
    EXPECT_TRUE(Export().Shown);
    // The No stops the export but does not switch the joint option off in the project.
    EXPECT_TRUE(Project->CR2AutoRig);

    // MOR with a current morph asks for a PZ2 file.
    AddMorph(cube, "Grin");
    ASSERT_TRUE(Export().SelectType("MOR (PZ2)"));
    Export().Execute();
    EXPECT_TRUE(Export().OkButton->IsEnabled());
    // Ok renames the current morph to the typed name, with the colon, which a name cannot hold,
    // turned into an underscore: "Big:Grin" becomes "Big_Grin".
    Export().NameField->EditField->SetText("Big:Grin");
    Provider.Choices = {(Store.Folder / "grin.pz2").string()};
    Provider.FileRequests.clear();
    QOREvents_Clean();
    ASSERT_TRUE(ClickExportOk());
    ASSERT_EQ(Provider.FileRequests.size(), 1u);
    EXPECT_EQ(Provider.FileRequests[0].DefaultExtension, "PZ2");
    EXPECT_STREQ(cube->Mesh->GetCurrentMorph()->GetName(), "Big_Grin");
    EXPECT_EQ(CountQueued(398), 1);
    // The rename queues 439, as adding a morph through the import window does.
    EXPECT_EQ(CountQueued(439), 1);
}

// MOR with a name or a channel that stores as nothing (empty, blanks, only
// characters a name cannot hold) asks for a name and keeps the window and
// the morph's name; no file is asked for and nothing is exported.
TEST_F(ModelCommands, AMorExportNeedsAName)
{
    TKSN_Object* cube = ImportCube("Body.CR2.obj");
    cube->SetName("%s", "Body.CR2");
    AddMorph(cube, "Grin");
    for (const char* typed : {"", "   ", "\t", "\x01\x02"}) {
        SCOPED_TRACE(std::string("[") + typed + "]");
        ASSERT_TRUE(Export().SelectType("MOR (PZ2)"));
        // Execute sets up the window again for each typed text, so that one case does not carry
        // over into the next.
        Export().Execute();
        Export().NameField->EditField->SetText(typed);
        // A valid file is on offer although none should be asked for; the empty request list then
        // proves that the name check comes before the file dialog.
        Provider.Choices = {(Store.Folder / "grin.pz2").string()};
        Provider.FileRequests.clear();
        Provider.Boxes.clear();
        QOREvents_Clean();
        EXPECT_FALSE(ClickExportOk());
        EXPECT_TRUE(Provider.FileRequests.empty());
        ASSERT_EQ(Provider.Boxes.size(), 1u);
        EXPECT_EQ(Provider.Boxes[0].Text, "Please enter a name.");
        EXPECT_TRUE(Export().Shown);
        EXPECT_STREQ(cube->Mesh->GetCurrentMorph()->GetName(), "Grin");
        EXPECT_EQ(CountQueued(398), 0);
    }
    // A blank channel would leave the pose file's key lines without their key.
    Export().NameField->EditField->SetText("Smile");
    for (const char* channel : {"", " \t "}) {
        SCOPED_TRACE(std::string("channel [") + channel + "]");
        Export().ChannelField->EditField->SetText(channel);
        Provider.FileRequests.clear();
        Provider.Boxes.clear();
        EXPECT_FALSE(ClickExportOk());
        EXPECT_TRUE(Provider.FileRequests.empty());
        ASSERT_EQ(Provider.Boxes.size(), 1u);
        EXPECT_EQ(Provider.Boxes[0].Text, "Please enter a name.");
        // The typed name "Smile" is valid here, yet the morph is still "Grin": both fields are
        // checked before either is applied, so a blank channel does not leave a half-done rename.
        EXPECT_STREQ(cube->Mesh->GetCurrentMorph()->GetName(), "Grin");
    }
    // Put a usable channel back, so that only the name is tested from here on.
    Export().ChannelField->EditField->SetText("PBMCC_02");
    // A name with blanks round it is a name.
    Export().NameField->EditField->SetText("  Smile ");
    Provider.Boxes.clear();
    // The blanks at both ends are trimmed, so "  Smile " is stored as "Smile". The file choice
    // left over from the name cases has not been used yet and answers the dialog of this click.
    EXPECT_TRUE(ClickExportOk());
    EXPECT_TRUE(Provider.Boxes.empty());
    EXPECT_STREQ(cube->Mesh->GetCurrentMorph()->GetName(), "Smile");
    EXPECT_EQ(CountQueued(398), 1);
}

// [SECTION] The layer-set library

class LayerSetLibrary : public ModelCommands {
protected:
    // The base goes first because the private main folder is made inside its temp folder.
    void SetUp() override
    {
        ModelCommands::SetUp();
        // The library lives in the main folder: a private one here.
        SavedMainPath = OS.MainPath;
        Main = Store.Folder / "main";
        fs::create_directories(Main);
        OS.MainPath = Main.string() + "/";
    }
    // OS outlives the test, so its path is put back before the base takes the fixture down;
    // otherwise later tests would work in this test's folder.
    void TearDown() override
    {
        OS.MainPath = SavedMainPath;
        ModelCommands::TearDown();
    }
    // Returns the index's lines without their line feeds. Text after the last line feed is not
    // returned but fails the check at the end: "a\nb\n" ends with start at 4, the full size, while
    // "a\nb" stops at 2 of 3.
    std::vector<std::string> IndexLines()
    {
        const std::string text = ReadAll((Main / "Layer Sets" / "Files.txt").string());
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
            lines.push_back(text.substr(start, lf - start));
            start = lf + 1;
        }
        EXPECT_EQ(start, text.size()) << "every line ends with a line feed";
        return lines;
    }
    // The index lists full paths, so this gives the same string for comparing lines as for looking
    // up files.
    std::string Entry(const char* name) { return (Main / "Layer Sets" / name).string(); }

    fs::path Main;
    std::string SavedMainPath;
};

TEST_F(LayerSetLibrary, EntriesAreNumberedAndTheIndexListsThemNewestFirst)
{
    ImportCube("Head.obj");
    // Adding the same object three times forces the numbering: the first file takes the plain
    // name, and the next two get _1 and _2.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Dispatch(397));
    for (const char* name : {"Head.LaySet", "Head_1.LaySet", "Head_2.LaySet"})
        EXPECT_TRUE(fs::exists(Entry(name))) << name;
    EXPECT_EQ(IndexLines(),
              (std::vector<std::string>{Entry("Head_2.LaySet"), Entry("Head_1.LaySet"), Entry("Head.LaySet")}));
    EXPECT_EQ(CountQueued(436), 3);
    // No temporary file may remain beside the entries once the index has been written.
    for (const auto& f : fs::directory_iterator(Main / "Layer Sets"))
        EXPECT_EQ(f.path().extension() == ".tmp", false) << f.path();
}

TEST_F(LayerSetLibrary, NamesAreCutAtTheLastDotAndAMissingIndexGivesOneLine)
{
    // The part after the last dot is dropped like an extension, so "a.b.c" is stored as a.b.LaySet
    // and the earlier dot stays.
    ImportCube("x.obj")->SetName("%s", "a.b.c");
    EXPECT_TRUE(Dispatch(397));
    EXPECT_TRUE(fs::exists(Entry("a.b.LaySet")));
    EXPECT_EQ(IndexLines(), std::vector<std::string>{Entry("a.b.LaySet")});
}

TEST_F(LayerSetLibrary, AnIndexThatCannotBeReplacedIsLeftAsItWas)
{
    ImportCube("Head.obj");
    // A folder that is not empty, standing under the index's own name, can neither be opened as a
    // file nor be replaced by a rename, so updating the index has to fail.
    fs::create_directories(Main / "Layer Sets" / "Files.txt" / "inside");
    g_Printed.clear();
    EXPECT_FALSE(Dispatch(397));
    EXPECT_NE(std::find(g_Printed.begin(), g_Printed.end(), std::string(Lang.GetText(1052))), g_Printed.end());
    EXPECT_TRUE(fs::is_directory(Main / "Layer Sets" / "Files.txt" / "inside"));
    for (const auto& f : fs::directory_iterator(Main / "Layer Sets"))
        EXPECT_NE(f.path().extension(), ".tmp") << f.path();
}

TEST_F(LayerSetLibrary, AnEntryThatCannotBeWrittenIsNotListed)
{
    // The first entry goes in; the second object's name is too long for a
    // file name, so its layer set cannot be written.
    ImportCube("Head.obj");
    ASSERT_TRUE(Dispatch(397));
    // 300 characters are more than the 255 that common file systems allow for one name.
    ImportCube("long.obj")->SetName("%s", std::string(300, 'n').c_str());
    // The first entry queued its own 436; without this the count of 0 at the end would fail.
    QOREvents_Clean();
    g_Printed.clear();
    EXPECT_FALSE(Dispatch(397));
    EXPECT_FALSE(g_Printed.empty()) << "the user is told that the entry was not written";
    EXPECT_EQ(IndexLines(), std::vector<std::string>{Entry("Head.LaySet")});
    EXPECT_EQ(CountQueued(436), 0);
}

TEST_F(LayerSetLibrary, WithoutACurrentObjectNothingIsWritten)
{
    EXPECT_FALSE(Dispatch(397));
    // Not even the library folder is created when there is no object to save.
    EXPECT_FALSE(fs::exists(Main / "Layer Sets"));
    TQOREvent e(KestruneEvents_CommandCB, 0, 396);
    EXPECT_FALSE(Dispatch(e));
    ImportCube("c.obj");
    // The event carries nothing beyond its command. With a current object it is accepted but
    // queues no import, while the same event without an object was refused above.
    TQOREvent empty(KestruneEvents_CommandCB, 0, 396);
    QOREvents_Clean();
    EXPECT_TRUE(Dispatch(empty));
    EXPECT_EQ(QOREvents_GetEventCount(), 0);
}

} // namespace

namespace {

TEST_F(ModelCommands, TheCR2WizardsChoiceOpensTheExportWindowOnTheCR2Row)
{
    // Start on a different row, so that the change to CR2 must come from command 144.
    ASSERT_TRUE(Export().SelectType("MAT (PZ2)"));
    QOREvents_Clean();
    EXPECT_TRUE(Dispatch(144));
    EXPECT_EQ(Export().GetSelectedType(), "CR2") << "the row is found by its name, not its position";
    // The list's selection and the index kept by the application must name the same row.
    EXPECT_EQ(Export().TypeList->SelectedIndex, App->exportFileTypesIndex);
    // Command 144 does not open the window itself; it queues 405 to do that.
    EXPECT_EQ(CountQueued(405), 1);
    EXPECT_FALSE(Project->CR2AutoRig);
    EXPECT_TRUE(Project->CR2SetupFullBodyMorphs);
}

} // namespace

namespace {

TEST_F(ModelCommands, ASculptedPrimIsExportedWithoutAFileDialog)
{
    ImportCube("prim.obj");
    ASSERT_TRUE(Export().SelectType("Sculpted Prim"));
    Export().Execute();
    Provider.FileRequests.clear();
    QOREvents_Clean();
    ASSERT_TRUE(ClickExportOk());
    EXPECT_TRUE(Provider.FileRequests.empty());
    // The marker is used here for a single object as well, since no path was chosen.
    EXPECT_EQ(Export().FileName, "<MULTIPLE>");
    ASSERT_EQ(QOREvents_GetEventCount(), 1);
    TQOREvent* queued = QOREvents_PeekEvent(0);
    // The export is queued for a handler of its own and not for the command dispatcher, so the
    // command number 0 checked next belongs to that handler.
    EXPECT_EQ(queued->callback, static_cast<TQOREventFunction>(KSN_SecondLifeEvents));
    EXPECT_EQ(queued->GetCommand(), 0);
    EXPECT_FALSE(Export().Shown);
}

} // namespace
