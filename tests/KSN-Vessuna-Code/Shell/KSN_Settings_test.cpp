// The settings file: what a stored file gives the next start, what it writes
// back, and that a failed write never damages the stored settings.
#include "KSN_ShellTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The application's constructor reads the settings file and also writes it back, so each test puts
// the file, link or obstacle in place first and constructs App afterwards. App is a global
// pointer: a test that starts several times deletes it between starts, and the fixture's TearDown
// deletes the last one.
class SettingsTest : public ShellFixture {
protected:
    // Starts the application over a stored settings file.
    void StartWith(const std::string& text)
    {
        // The text must be on disk before the constructor runs. An App still alive is not deleted
        // here, so the caller has to do that first.
        WriteFile(SettingsFile(), text);
        App = new TKSN_Application("Kestrune");
    }
    std::string Written() const { return ReadFile(App->GetSettingsFileName()); }
    static bool Has(const std::string& text, const std::string& line)
    {
        // Matches whole lines only, either after a newline or at the very start of the text.
        // Without the leading newline, "SearchPath\t/r/" would also be found inside
        // "RecursiveSearchPath\t/r/".
        return text.find("\n" + line + "\n") != std::string::npos || text.rfind(line + "\n", 0) == 0;
    }
};

TEST_F(SettingsTest, StoredValuesAreReadAsTheStartExpects)
{
    // An import folder is taken over only if it exists, so the accepting case needs a real one.
    fs::create_directories(Root / "imports");
    const std::string imports = (Root / "imports").generic_string();
    // The checks run after the start of their own case and read App at that moment. A start counts
    // itself: a stored RunCount of 4 gives 5, and a file without a usable RunCount gives 1. That 1
    // is also how the last case shows that the RunCount inside the braces was passed over.
    struct Case {
        const char* name;
        std::string file;
        std::function<void()> check;
    } cases[] = {
        {"key in lower case, brightness clamped high", "interfacebrightness\t3\nRunCount\t4\n",
         [] { EXPECT_FLOAT_EQ(QORglutWigits_InterfaceBrightness, 1.0f); EXPECT_EQ(App->runCount, 5); }},
        {"brightness clamped low", "InterfaceBrightness\t-1\n",
         [] { EXPECT_FLOAT_EQ(QORglutWigits_InterfaceBrightness, 0.0f); }},
        {"undo limit is not read", "UndoLimit\t200\n", [] { EXPECT_EQ(App->undoLimit, 1024); }},
        {"missing import folder keeps the default", "ImportPath\t/no/such/folder/\n",
         [this] { EXPECT_EQ(std::string(App->importPath), MainPath() + "Objects/"); }},
        {"existing import folder gains its slash", "ImportPath\t" + imports + "\n",
         [imports] { EXPECT_EQ(std::string(App->importPath), imports + "/"); }},
        {"switches: any non-zero number is on", "TabletPressureVariesHardness\t7\nTabletPressureVariesStrength\t0\n",
         [] { EXPECT_TRUE(App->tabletPressureVariesHardness); EXPECT_FALSE(App->tabletPressureVariesStrength); }},
        {"floats are not limited", "TabletSensitivity\t2.5\r\nMouseWheelSensitivity\tjunk\r\nTabletCutoff\t0.25\r\n",
         [] {
             EXPECT_FLOAT_EQ(App->tabletSensitivity, 2.5f);
             // Text that is no number reads as 0 here, unlike "nan", which keeps the default.
             EXPECT_FLOAT_EQ(App->mouseWheelSensitivity, 0.0f);
             EXPECT_FLOAT_EQ(App->tabletCutoff, 0.25f);
         }},
        {"search paths differing in case merge", "SearchPath\t/p/q/\nSEARCHPATH\t/P/Q/\nRecursiveSearchPath\t/r\n",
         [this] {
             // Four entries come together, /p/q/, /P/Q/, /r and the data folder, and the first two
             // merge. The ASSERT leaves only this lambda, which is enough to guard the indexing
             // below.
             ASSERT_EQ(App->GlobalSearchPaths->Count(), 3);   // with the data folder
             EXPECT_STREQ((*App->GlobalSearchPaths)[0]->path, "/p/q/");
             EXPECT_STREQ((*App->GlobalSearchPaths)[1]->path, "/r/");
             EXPECT_TRUE((*App->GlobalSearchPaths)[1]->recursive);
             EXPECT_EQ(std::string((*App->GlobalSearchPaths)[2]->path), MainPath() + "Data/");
         }},
        // A line repeats an entry when it equals the stored text ignoring
        // case: /a/ and /B/ repeat, the last /a (no slash) does not.
        {"repeated search paths are dropped, the others keep their order",
         "SearchPath\t/a\nSearchPath\t/A/\nRecursiveSearchPath\t/b/\nSearchPath\t\nSearchPath\t/a/\n"
         "SearchPath\t/B/\nSearchPath\t/a\n",
         [this] {
             // Copying the paths out lets one comparison check the number, the spelling and the
             // order. The line with an empty path adds no entry.
             std::vector<std::string> paths;
             for (const TKSN_SearchPath* p : *App->GlobalSearchPaths) paths.emplace_back(p->path);
             EXPECT_EQ(paths, (std::vector<std::string>{"/a/", "/b/", "/a/", MainPath() + "Data/"}));
             EXPECT_FALSE((*App->GlobalSearchPaths)[0]->recursive);
             // /b/ came from a RecursiveSearchPath line, and the later plain /B/ is dropped
             // without clearing that flag.
             EXPECT_TRUE((*App->GlobalSearchPaths)[1]->recursive) << "the first of the repeats decides";
         }},
        {"one search path", "RecursiveSearchPath\t/one\n",
         [this] {
             ASSERT_EQ(App->GlobalSearchPaths->Count(), 2);
             EXPECT_STREQ((*App->GlobalSearchPaths)[0]->path, "/one/");
         }},
        {"the data folder named in the file is listed once", "SearchPath\t" + MainPath() + "Data/\n",
         [this] {
             // The start appends the data folder only when the file has not already listed it,
             // hence 1 and not 2.
             ASSERT_EQ(App->GlobalSearchPaths->Count(), 1);
             EXPECT_EQ(std::string((*App->GlobalSearchPaths)[0]->path), MainPath() + "Data/");
         }},
        {"blocks of other settings are skipped whole",
         "ExtraDataA\t\n{\n\tSize\t8\nRunCount\t9\n}\nLoadDefaultProject\t0\n",
         [] { EXPECT_EQ(App->runCount, 1); EXPECT_FALSE(App->loadDefaultProject); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A value between the two limits, set before each start, so that neither 0 nor 1 can be
        // left over from the case before.
        QORglutWigits_InterfaceBrightness = 0.5f;
        StartWith(c.file);
        c.check();
        delete App;
    }
    // The brightness is a global that outlives App, so it is set to 1 for the tests that follow.
    QORglutWigits_InterfaceBrightness = 1.0f;
}

// A file of many search folders, each written four times in other letter
// cases: every folder is listed once, in the order of its first line.
TEST_F(SettingsTest, ManySearchPathsAreListedOnceInTheOrderOfTheirFirstLines)
{
    // 7919 and 5000 share no factor, so i * 7919 % 5000 meets every folder exactly once per round,
    // in a scattered order: 0, 2919, 838 and so on. The largest product, 4999 * 7919, still fits
    // an int.
    constexpr int kFolders = 5000;
    const auto folder = [](int i, bool upper) { return std::string(upper ? "/F" : "/f") + std::to_string(i) + "/"; };
    std::string text;
    // Rounds 0 and 2 write "/f", rounds 1 and 3 write "/F", and each round starts one folder
    // further on. The repeats therefore differ from the first lines in both case and position.
    for (int round = 0; round < 4; ++round)
        for (int i = 0; i < kFolders; ++i)
            text += "SearchPath\t" + folder((i * 7919 + round) % kFolders, round % 2 == 1) + "\n";
    StartWith(text);
    // 20000 lines leave 5000 folders, and the data folder comes last.
    ASSERT_EQ(App->GlobalSearchPaths->Count(), kFolders + 1);
    // The expected order and the lower-case spelling are those of round 0, where each folder
    // appears first.
    for (int i = 0; i < kFolders; ++i)
        ASSERT_EQ(std::string((*App->GlobalSearchPaths)[i]->path), folder(i * 7919 % kFolders, false)) << i;
    EXPECT_EQ(std::string((*App->GlobalSearchPaths)[kFolders]->path), MainPath() + "Data/");
}

TEST_F(SettingsTest, ValuesAreWrittenBackInTheirStoredForm)
{
    // 302 characters with its two slashes.
    const std::string longFolder = "/" + std::string(300, 'l') + "/";
    StartWith("UndoLimit\t200\nTabletPressureVariesHardness\t7\nRecursiveSearchPath\t/r/\nSearchPath\t" +
              longFolder + "\nAutoSaveFileName\t/elsewhere/x.Kestrune\n");
    App->undoLimit = 300;   // changed during a run: written, but not read at the next start
    App->SaveSettings();
    std::string text = Written();
    EXPECT_TRUE(Has(text, "UndoLimit\t300")) << text;
    // The stored 7 became a plain switch when it was read, so it goes back as 1.
    EXPECT_TRUE(Has(text, "TabletPressureVariesHardness\t1")) << text;
    EXPECT_TRUE(Has(text, "RecursiveSearchPath\t/r/")) << text;
    EXPECT_TRUE(Has(text, "SearchPath\t" + longFolder)) << text;   // long folders survive whole
    // Hints was not in the stored file: saving writes the current value of a setting even if no
    // line gave one.
    EXPECT_TRUE(Has(text, "Hints\t1")) << text;
    // The stored auto-save name is kept apart in loadedAutoSaveFileName, while the line written
    // back carries autoSaveFileName of this run.
    EXPECT_STREQ(App->loadedAutoSaveFileName, "/elsewhere/x.Kestrune");
    EXPECT_TRUE(Has(text, std::string("AutoSaveFileName\t") + App->autoSaveFileName)) << text;
    delete App;

    App = new TKSN_Application("Kestrune");
    EXPECT_EQ(App->undoLimit, 1024);
    // There is no SaveSettings call in this second run: the start itself has already replaced the
    // stored 300.
    EXPECT_TRUE(Has(Written(), "UndoLimit\t1024"));
}

TEST_F(SettingsTest, NonFiniteValuesKeepTheDefaultAndCountsSaturate)
{
    // An empty file yields the built-in defaults, which are noted from a real start so that the
    // test need not repeat their numbers.
    StartWith("");
    const float defaultSensitivity = App->tabletSensitivity;
    const float defaultCutoff = App->tabletCutoff;
    delete App;
    // A line longer than any path field: its tail must not be read as a key of its own.
    const std::string longLine = "Hints\t" + std::string(KSN_APP_PATH_BUFFER + 57, 'h') + "RunCount\t77\n";
    struct Case {
        const char* name;
        std::string file;
        float brightness;
        // The count after the start has added itself. At INT32_MAX it stays put, since one more
        // would overflow. If the tail of the long line were read as a key, its 77 would show here
        // as 78.
        int runCount;
    } cases[] = {
        {"nan brightness", "InterfaceBrightness\tnan\n", 0.5f, 1},
        {"infinite brightness", "InterfaceBrightness\t-inf\n", 0.5f, 1},
        {"brightness too large for a float", "InterfaceBrightness\t1e300\n", 0.5f, 1},
        {"run count at its limit", "RunCount\t2147483647\n", 0.5f, INT32_MAX},
        {"run count past its limit", "RunCount\t99999999999\n", 0.5f, INT32_MAX},
        {"a long line stays one line", longLine, 0.5f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QORglutWigits_InterfaceBrightness = 0.5f;
        StartWith(c.file + "TabletSensitivity\tnan\nTabletCutoff\tinf\n");
        // Compared exactly, because a refused value must leave the 0.5 set above untouched.
        EXPECT_EQ(QORglutWigits_InterfaceBrightness, c.brightness);
        EXPECT_EQ(App->runCount, c.runCount);
        EXPECT_EQ(App->tabletSensitivity, defaultSensitivity);
        EXPECT_EQ(App->tabletCutoff, defaultCutoff);
        EXPECT_TRUE(Has(Written(), "RunCount\t" + std::to_string(c.runCount)));
        delete App;
    }
    QORglutWigits_InterfaceBrightness = 1.0f;
}

TEST_F(SettingsTest, AFailedWriteKeepsTheOldFile)
{
    App = new TKSN_Application("Kestrune");
    const std::string target = App->GetSettingsFileName();
    const std::string before = ReadFile(target);
    // With an empty file the comparisons below would hold without proving anything.
    ASSERT_FALSE(before.empty());
    // Saving goes through this neighbouring file before the target is replaced, so the obstacles
    // are laid here.
    const fs::path temporary = target + ".tmp";
    // A changed value makes a save that got through differ from the text noted before.
    App->runCount = 77;

    // The disk fills up while the file is written.
    ASSERT_EQ(::symlink("/dev/full", temporary.c_str()), 0);
    // /dev/full opens normally and fails only when data is written, so the error has to be noticed
    // at the write or the flush, before the target is touched.
    App->SaveSettings();
    EXPECT_EQ(ReadFile(target), before);
    // The failed temporary is cleared away. symlink_status looks at the link itself and not at the
    // device behind it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));

    // The file cannot be created at all.
    fs::create_directories(temporary);
    // A folder of that name makes opening the temporary for writing fail.
    App->SaveSettings();
    EXPECT_EQ(ReadFile(target), before);
    fs::remove(temporary);

    // With the obstacle gone the same call succeeds, so a failed save does not stop a later one
    // and the 77 is still there to be written.
    App->SaveSettings();
    EXPECT_NE(ReadFile(target).find("\nRunCount\t77\n"), std::string::npos);
}

TEST_F(SettingsTest, AnUnreadableSettingsFileLeavesTheDefaultsAndStartsAnyway)
{
    // A folder where the file should be opens for reading, but every read
    // fails without ever reaching the end of the file.
    fs::create_directories(SettingsFile());
    App = new TKSN_Application("Kestrune");

    EXPECT_EQ(App->runCount, 1);
    EXPECT_EQ(std::string(App->importPath), MainPath() + "Objects/");
    // The write at the start must not replace the folder either.
    EXPECT_TRUE(fs::is_directory(SettingsFile()));
}

TEST_F(SettingsTest, ASettingsFileThatIsNotAPlainFileIsNotRead)
{
    // A pipe nobody writes to and an endless device: reading either would
    // never finish, and the program would never start.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = SettingsFile();
        fs::create_directories(file.parent_path());
        // The first case leaves a regular file behind, and neither mkfifo nor create_symlink
        // accepts a name already in use. Removing a file that is not there is no error.
        fs::remove(file);
        c.make(file);
        App = new TKSN_Application("Kestrune");
        EXPECT_EQ(App->runCount, 1);
        EXPECT_EQ(std::string(App->importPath), MainPath() + "Objects/");
        // Saved, the settings take the link's place, never the device's.
        App->SaveSettings();
        delete App;
        EXPECT_TRUE(fs::is_character_file("/dev/zero"));
        // Without symlink_status the check would follow a link that was still there and judge its
        // target instead.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    }
}

TEST_F(SettingsTest, ASettingsFileLinkedFromElsewhereIsSavedThroughTheLink)
{
    const fs::path file = SettingsFile(), kept = file.parent_path() / "kept" / "settings.txt";
    fs::create_directories(kept.parent_path());
    App = new TKSN_Application("Kestrune");
    App->runCount = 40;
    // Stores 40 in a regular file, which is then moved away and replaced by a link to its new
    // place.
    App->SaveSettings();
    delete App;
    fs::rename(file, kept);
    fs::create_symlink(kept, file);

    App = new TKSN_Application("Kestrune");
    EXPECT_EQ(App->runCount, 41);   // read through the link, and counted
    App->runCount = 77;
    App->SaveSettings();
    // A save that renamed its temporary over the link would leave a regular file here and the old
    // text in the kept one.
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_NE(ReadFile(kept.string()).find("\nRunCount\t77\n"), std::string::npos);
}

} // namespace
