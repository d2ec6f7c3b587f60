// The application object: first and later starts, the single-instance rule,
// search paths, locating files, file-dialog wildcards and the small helpers.
#include "KSN_ShellTestSupport.h"

#include <cmath>
#include <cstring>

#include "KSN_BrushLibrary.h"
#include "KSN_Viewport.h"
#include "QORLanguage.h"
#include "QORTablet.h"
#include "QORThingy.h"

namespace {

using ApplicationTest = ShellFixture;

// Takes the part of each line before the first tab. A line without a tab is kept whole, because
// find then returns npos and substr runs to the end.
std::vector<std::string> Keys(const std::string& text)
{
    std::vector<std::string> keys;
    for (const std::string& line : ShellFixture::Lines(text)) keys.push_back(line.substr(0, line.find('\t')));
    return keys;
}

TEST_F(ApplicationTest, FirstAndSecondStartCountRunsAndKeepTheLineOrder)
{
    const fs::path file = SettingsFile();
    // The test depends on a true first start, so no settings file may exist yet.
    ASSERT_FALSE(fs::exists(file));

    App = new TKSN_Application("Kestrune");
    ASSERT_EQ(Provider.Boxes.size(), 1u);   // the driver note, first start only
    EXPECT_EQ(Provider.Boxes[0], Lang.GetText(413));
    EXPECT_EQ(App->runCount, 1);
    std::string text = ReadFile(file);
    // The leading line break ties the match to the start of a line, so a longer key that ends in
    // the same word cannot match. The constructor has already written the count at this point.
    EXPECT_NE(text.find("\nRunCount\t1\n"), std::string::npos) << text;
    // The data folder joins the search list only after this first write.
    EXPECT_EQ(text.find("SearchPath"), std::string::npos) << text;
    ASSERT_EQ(App->GlobalSearchPaths->Count(), 1);
    EXPECT_EQ(std::string((*App->GlobalSearchPaths)[0]->path), MainPath() + "Data/");
    EXPECT_EQ(std::string(App->autoSaveFileName),
              std::string(App->userDataPath) + Lang.GetText(418) + ".Kestrune");

    // The old object must go before another is built, since a second one would end the program.
    // Deleting it also writes the settings again, now with the search path.
    delete App;
    text = ReadFile(file);
    // The vector comparison fixes the order of the keys and also their number, so a second
    // SearchPath line would fail here.
    const std::vector<std::string> expected = {
        "InterfaceBrightness", "TabletPressureVariesStrength", "TabletPressureVariesPseudoSize",
        "TabletPressureVariesDensity", "TabletPressureVariesHardness", "TabletSensitivity",
        "MouseWheelSensitivity", "TabletCutoff", "ImportPath", "ExportPath", "ImagesPath", "ProjectsPath",
        "AutoSaveFileName", "SearchPath", "RunCount", "Hints", "UndoLimit", "LoadDefaultProject"};
    EXPECT_EQ(Keys(text), expected) << text;
    // The number of decimals differs by setting: two for the brightness, six for the cutoff.
    EXPECT_NE(text.find("InterfaceBrightness\t1.00\n"), std::string::npos);
    EXPECT_NE(text.find("TabletCutoff\t0.010000\n"), std::string::npos);
    EXPECT_NE(text.find("ImportPath\t" + MainPath() + "Objects/\n"), std::string::npos);
    EXPECT_NE(text.find("SearchPath\t" + MainPath() + "Data/\n"), std::string::npos);

    App = new TKSN_Application("Kestrune");
    EXPECT_EQ(Provider.Boxes.size(), 1u);   // no note on the second start
    EXPECT_EQ(App->runCount, 2);
    // The folder is now read from the settings and also added as the standard data folder, so the
    // duplicate rule of the list has to catch it.
    EXPECT_EQ(App->GlobalSearchPaths->Count(), 1);   // the listed data folder is not added twice
    EXPECT_NE(ReadFile(file).find("\nRunCount\t2\n"), std::string::npos);
}

TEST_F(ApplicationTest, ASecondApplicationObjectEndsTheProgram)
{
    App = new TKSN_Application("Kestrune");
    // A fresh run of this program, not a plain fork: the fork would copy locks
    // that the fixture's worker threads held at that moment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test from its beginning, so it has its own first application object
    // before it tries to build the second one. The exit code must be 1.
    EXPECT_EXIT({ new TKSN_Application("Kestrune"); }, ::testing::ExitedWithCode(1), "");
}

TEST_F(ApplicationTest, ConstructionSetsDefaultsAndFolders)
{
    App = new TKSN_Application("Kestrune");
    EXPECT_STREQ(App->applicationName, "Kestrune");
    EXPECT_STREQ(App->GetCustomProgressMessage(), Lang.GetText(227));
    App->SetCustomProgressMessage(std::string(1000, 'x').c_str());   // cut to the field, never past it
    // One place of the field is kept for the closing zero, so 1000 characters are cut to the
    // buffer size less one.
    EXPECT_EQ(std::strlen(App->GetCustomProgressMessage()), size_t(KSN_APP_NAME_BUFFER - 1));
    App->ClearCustomProgressMessage();
    // Clearing brings back the standard text and does not leave an empty message.
    EXPECT_STREQ(App->GetCustomProgressMessage(), Lang.GetText(227));
    EXPECT_EQ(std::string(App->importPath), MainPath() + "Objects/");
    EXPECT_EQ(std::string(App->imagesPath), MainPath() + "Images/");
    EXPECT_EQ(std::string(App->projectsPath), MainPath() + "Projects/");
    EXPECT_EQ(App->toolTypeTab, 3);
    EXPECT_EQ(App->viewportLayout, 5);
    ASSERT_NE(App->emptyMaterial, nullptr);
    // The global table must refer to the matrices inside the viewports. This compares addresses,
    // so equal contents in another place would not do.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ViewportMatrices[i], App->viewports[i]->CombinedMatrix);
    ASSERT_NE(App->brushImageLibrary, nullptr);
    EXPECT_STREQ(App->brushImageLibrary->GetName(), "Images");
    // The library must be registered under its ID, so that code holding only the number can find
    // it.
    EXPECT_EQ(__GetThingyFromID(App->brushShapeLibrary->GetID()), App->brushShapeLibrary);
    // One mode is switched on first, otherwise the reset would have nothing to clear.
    App->mouseWheelModes[3] = true;
    App->SetAllMouseWheelDudesToFalse();
    for (bool m : App->mouseWheelModes) EXPECT_FALSE(m);
}

TEST_F(ApplicationTest, PenPressureFollowsTheApplicationsTabletSettings)
{
    // This global holds the raw pressure. It is set before any application object exists, so the
    // first two readings show the built-in tablet settings.
    QORTabletPressure_OSX_Cocoa = 1.0f;
    EXPECT_FLOAT_EQ(QORTablet_GetPressure(), 1.0f);   // no pressure source: full pressure
    QORTabletPressure_OSX_Cocoa = 0.5f;
    const float withDefaults = QORTablet_GetPressure();
    EXPECT_GT(withDefaults, 0.0f);
    App = new TKSN_Application("Kestrune");
    App->tabletCutoff = 0.9f;   // a raw 0.5 lies below the cutoff now
    EXPECT_FLOAT_EQ(QORTablet_GetPressure(), 0.0f);
    // The reading must return to its earlier value, so the tablet code may not go on using the
    // fields of the deleted object.
    delete App;
    EXPECT_FLOAT_EQ(QORTablet_GetPressure(), withDefaults);
    // The raw pressure is global and has to be put back for the other tests.
    QORTabletPressure_OSX_Cocoa = 1.0f;
}

TEST(SearchPaths, AddPathRules)
{
    // Each case starts with a fresh list, adds the folders in order and gives the paths that must
    // be stored. When duplicates differ in case, the spelling that came first stays.
    struct Case {
        const char* name;
        std::vector<const char*> folders;
        std::vector<std::string> expected;
    } cases[] = {
        {"empty folder is skipped", {""}, {}},
        {"duplicates ignore case", {"/a/b/", "/A/B/"}, {"/a/b/"}},
        {"slash is added", {"/a/b"}, {"/a/b/"}},
        // The duplicate test compares the text as given, before the "/" is added.
        {"same folder without slash twice", {"/a/b", "/a/b"}, {"/a/b/", "/a/b/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKSN_SearchPaths paths;
        for (const char* f : c.folders) paths.AddPath(f, false);
        ASSERT_EQ(paths.Count(), int(c.expected.size()));
        for (int i = 0; i < paths.Count(); ++i) {
            EXPECT_EQ(std::string(paths[i]->path), c.expected[size_t(i)]);
            // An entry has the same fixed name whatever its folder is, so entries must be told
            // apart by their path.
            EXPECT_STREQ(paths[i]->GetName(), "TKSN_SearchPath");
        }
        // The list holds pointers to its entries, so they are deleted here before the list goes
        // out of scope.
        paths.DeleteAll();
    }
    TKSN_SearchPaths paths;
    // A file name without a folder part leaves nothing to add.
    paths.AddPathFromFileName("name-only.obj", true);
    EXPECT_EQ(paths.Count(), 0);
    paths.AddPathFromFileName("/x/y/file.obj", true);
    ASSERT_EQ(paths.Count(), 1);
    EXPECT_STREQ(paths[0]->path, "/x/y/");
    EXPECT_TRUE(paths[0]->recursive);
    // The folder differs only in case from the one already listed, so it is refused, although the
    // recursive flag is different this time.
    paths.AddPathFromFileName("/X/Y/other.obj", false);
    EXPECT_EQ(paths.Count(), 1);
    // A folder too long for the field is refused rather than stored cut.
    paths.AddPath(std::string(KSN_APP_PATH_BUFFER, 'a').c_str(), false);
    EXPECT_EQ(paths.Count(), 1);
    paths.DeleteAll();
}

TEST_F(ApplicationTest, LocateFileSearchesListedFoldersThenAsks)
{
    App = new TKSN_Application("Kestrune");
    WriteFile(Root / "abs" / "here.obj", "x");
    WriteFile(Root / "deep" / "sub" / "inner.png", "x");
    WriteFile(Root / "picked" / "gone.obj", "x");

    char path[TOS_PATH_BUFFER];
    // LocateFile takes the wanted path and writes the found one into the same buffer, so the
    // buffer has the full path size and is filled again before each search.
    std::strcpy(path, (Root / "abs" / "here.obj").c_str());
    TKSN_SearchPaths list;
    EXPECT_TRUE(list.LocateFile(path, false));
    EXPECT_EQ(fs::path(path), Root / "abs" / "here.obj");
    // The file was found at the path given, and its folder was still added to the list, which
    // helps to find its neighbours later.
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(std::string(list[0]->path), (Root / "abs").generic_string() + "/");

    // The folder is listed as recursive, because the file lies one level deeper, in "sub". Only
    // the name at the end of the wanted path is of use, since its folder does not exist.
    list.AddPath((Root / "deep").c_str(), true);
    std::strcpy(path, "/nowhere/inner.png");
    EXPECT_TRUE(list.LocateFile(path, false));
    EXPECT_EQ(fs::path(path), Root / "deep" / "sub" / "inner.png");

    std::strcpy(path, "/nowhere/gone.obj");
    EXPECT_FALSE(list.LocateFile(path, false));
    EXPECT_TRUE(Provider.Boxes.size() == 1);   // only the first-start note: nothing asked
    // The answers must be queued before the call: first the Yes to the question whether to look
    // for the file, then the file picked in the dialog.
    Provider.Answers.push_back(TOSBoxAnswer::Yes);
    Provider.Choices.push_back((Root / "picked" / "gone.obj").string());
    EXPECT_TRUE(list.LocateFile(path, true));
    EXPECT_EQ(fs::path(path), Root / "picked" / "gone.obj");
    // The folder the user picked is appended as the last entry, so further files from it can be
    // found without asking.
    EXPECT_EQ(std::string(list.Last()->path), (Root / "picked").generic_string() + "/");
    list.DeleteAll();

    // The application looks in the global list without asking, then the document's.
    App->DocumentSearchPaths->AddPath((Root / "deep").c_str(), true);
    std::strcpy(path, "inner.png");
    EXPECT_TRUE(App->LocateFile(path));
    EXPECT_EQ(fs::path(path), Root / "deep" / "sub" / "inner.png");
    // The Data folder has been in the global list since construction, so a file placed there later
    // is found by its bare name.
    WriteFile(Main / "Data" / "base.obj", "x");
    std::strcpy(path, "base.obj");
    EXPECT_TRUE(App->LocateFile(path));
    EXPECT_EQ(fs::path(path), Main / "Data" / "base.obj");
}

TEST_F(ApplicationTest, FileDialogDescriptions)
{
    App = new TKSN_Application("Kestrune");
    App->InitializeTools();
    char out[TOS_PATH_BUFFER];
    // A description is a row of label and pattern pairs separated by bars, with two bars at the
    // end. Import lists more endings than export and starts with an entry for all of them. The
    // preferred index moves one type to the front: 2 puts JPG before PNG and the rest keep their
    // order, but the combined entry stays first. The index 9 matches no type and changes nothing.
    struct Case {
        int preferred;
        bool import;
        const char* expected;
    } cases[] = {
        {-1, false, "PNG Files|*.PNG|BMP Files|*.BMP|JPG Files|*.JPG|TGA Files|*.TGA|TIF Files|*.TIF||"},
        {-1, true,
         "All Image Files|*.PNG;*.BMP;*.JPG;*.JPEG;*.TGA;*.TIF;*.TIFF;|PNG Files|*.PNG|BMP Files|*.BMP|JPG Files|*.JPG|"
         "JPEG Files|*.JPEG|TGA Files|*.TGA|TIF Files|*.TIF|TIFF Files|*.TIFF||"},
        {2, true,
         "All Image Files|*.PNG;*.BMP;*.JPG;*.JPEG;*.TGA;*.TIF;*.TIFF;|JPG Files|*.JPG|PNG Files|*.PNG|BMP Files|*.BMP|"
         "JPEG Files|*.JPEG|TGA Files|*.TGA|TIF Files|*.TIF|TIFF Files|*.TIFF||"},
        {9, false, "PNG Files|*.PNG|BMP Files|*.BMP|JPG Files|*.JPG|TGA Files|*.TGA|TIF Files|*.TIF||"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        CurrentIndexForMultiFileDialog = c.preferred;
        if (c.import) App->GetFileDialogDescriptionForAllImportImageFileTypes(out);
        else App->GetFileDialogDescriptionForAllExportImageFileTypes(out);
        EXPECT_STREQ(out, c.expected);
    }
    // The preferred index is a global and would otherwise keep the value of the last case.
    CurrentIndexForMultiFileDialog = -1;
    char small[12];
    App->GetFileDialogDescriptionForAllExportImageFileTypes(small, sizeof small);
    // The 12 bytes hold 11 characters and the closing zero, so the text is cut right after the
    // star.
    EXPECT_STREQ(small, "PNG Files|*");
}

TEST(ApplicationHelpers, FadeByAngleFactor)
{
    // All three vectors have length 1, so their dot product is the cosine of the angle: 0.6
    // between x and diag.
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, diag[3] = {0.6f, 0.8f, 0};
    // The squared cosine is measured against the threshold: 0.36 with threshold 0.2 gives 0.16 /
    // 0.8 = 0.2. A cosine limit of 0.5 divides this by 1 - 0.0625, which gives about 0.2133. A
    // negative result becomes 0, as for the perpendicular pair, while a limit at the top gives 1
    // even there.
    struct Case {
        float threshold, cosLimit;
        const float* b;
        float expected;
    } cases[] = {
        {0.5f, 0.0f, x, 1.0f},     // parallel
        {0.5f, 0.0f, y, 0.0f},     // perpendicular
        {0.0f, 0.9999f, y, 1.0f},  // cosine limit at its top
        {0.2f, 0.0f, diag, (0.36f - 0.2f) / 0.8f},
        {0.2f, 0.5f, diag, (0.36f - 0.2f) / 0.8f / (1.0f - 0.0625f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_NEAR(GetFadeByAngleFactor(c.threshold, c.cosLimit, x, c.b), c.expected, 1e-6f);
    }
}

TEST_F(ApplicationTest, DisabledInModelerHintGoesFirst)
{
    TQORThingy thingy;
    thingy.SetHint("Old hint");
    TKSN_Application_AddDisabledInModelerHint(&thingy);
    // The notice is put on a line of its own and the old hint stays complete below it.
    EXPECT_EQ(std::string(thingy.GetHint()), std::string("- ") + Lang.GetText(571) + " -\nOld hint");
}

TEST(ApplicationHelpers, ThingyListQuickSortByName)
{
    struct Named : TKSN_Thingy {
        // SetName takes a format string first, so the name is passed as an argument and a percent
        // sign in it would stay plain text.
        explicit Named(const char* n) { SetName("%s", n); }
    };
    Named a("b"), b("A"), c("_x"), d("1"), e("Ab");
    TKSN_ThingyList list;
    // The casts give the braced list one common element type. The objects live on the stack, so
    // the list may refer to them but must not delete them.
    for (TKSN_Thingy* t : {static_cast<TKSN_Thingy*>(&a), static_cast<TKSN_Thingy*>(&b),
                           static_cast<TKSN_Thingy*>(&c), static_cast<TKSN_Thingy*>(&d),
                           static_cast<TKSN_Thingy*>(&e)})
        list.Add(t);
    // Both bounds are inclusive, here 0 and 4.
    list.QuickSort(0, list.Count() - 1, TQORStaticList_CompareThingyNames);
    std::string order;
    for (TKSN_Thingy* t : list) order += std::string(t->GetName()) + " ";
    // Case is ignored, so "A" comes before "b", and the shorter "A" before "Ab". The underscore
    // sorts before the letters because they are compared in lower case; its code lies above that
    // of "A" but below that of "a".
    EXPECT_EQ(order, "1 _x A Ab b ");
}

} // namespace
