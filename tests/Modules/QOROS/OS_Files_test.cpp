/*
 * Exercises the file and folder layer on a real directory tree: finding the main and data folders,
 * reading lines, matching wildcards, walking and searching folders, and replacing files. Each
 * fixture test gets its own root under the system's temporary folder, sets up files there, calls
 * the layer and then reads the disk back. Some tests change state that belongs to the whole
 * process, such as the working folder, so tests within one process must run one after another. The
 * folder walk reports through callbacks that write to a shared log, which has to be cleared before
 * each walk. The full-disk case runs in a child process.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "OS_TestSupport.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder per test, removed afterwards; the working folder is restored.
class QOROSFilesTest : public OSFixture {
protected:
    fs::path Root;
    fs::path SavedCwd;

    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so it is in place while this class
        // works.
        OSFixture::SetUp();
        SavedCwd = fs::current_path();
        // Made canonical because the system reports the working folder with links resolved; under
        // a linked temporary folder the path comparisons would otherwise fail. The process id and
        // test name keep parallel runs apart.
        Root = fs::canonical(fs::temp_directory_path()) /
               ("qoros_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed may have left a folder behind under the same process id.
        fs::remove_all(Root);
        fs::create_directories(Root);
    }
    void TearDown() override
    {
        // Leaves Root before deleting it, so the process does not end up in a working folder that
        // no longer exists.
        fs::current_path(SavedCwd);
        fs::remove_all(Root);
        OSFixture::TearDown();
    }
    static void Touch(const fs::path& p, const std::string& content = "x")
    {
        // Creates missing parent folders and replaces an existing file. The stream is a temporary
        // object that closes at the end of its statement, so the content is written when the
        // function returns.
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    // Gives a folder in the form the layer returns it, with a trailing slash.
    static std::string Folder(const fs::path& p) { return p.generic_string() + "/"; }
    // A missing file reads as an empty string, so comparing with non-empty text also proves that
    // the file exists.
    static std::string Read(const fs::path& p)
    {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

// Collects what TOS::fgets returns until the end-of-file flag is set. The flag is tested before
// each call, so an empty file still yields one empty text. With a size of 4, "abcdef" gives "abc",
// "def" and then "", because the end is noticed only by the third call.
std::vector<std::string> Lines(const std::string& bytes, int size)
{
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    std::vector<std::string> lines;
    // Filled with '#' so that a missing terminator shows up in the text.
    std::vector<char> buffer(size_t(size) + 8, '#');
    // The guard ends the loop if a reader makes no progress and the end flag is never set.
    for (int guard = 0; guard < 100 && !std::feof(f); ++guard) lines.push_back(TOS::fgets(buffer.data(), size, f));
    // Past the end every call gives an empty text.
    EXPECT_STREQ(TOS::fgets(buffer.data(), size, f), "");
    std::fclose(f);
    return lines;
}

} // namespace

TEST_F(QOROSFilesTest, MainFolderIsFoundByWalkingUpToTheAnchor)
{
    // The anchor file marks the main folder. From a/b/c the search climbs two levels to a, and the
    // second part starts in a itself, which must count as well.
    Touch(Root / "a/Data/anchor.dat");
    fs::create_directories(Root / "a/b/c");
    fs::current_path(Root / "a/b/c");
    EXPECT_EQ(TOS::GetMainPathOnStartup(), Folder(Root / "a"));

    fs::current_path(Root / "a");
    EXPECT_EQ(TOS::GetMainPathOnStartup(), Folder(Root / "a"));

    // A caller buffer too small for the path gets a safe cut, never an overrun.
    char small[8 + 4];
    // The array is four bytes longer than the size passed. Of the 8 bytes allowed, 7 hold text and
    // one the terminator, so small[8] must still be '#'.
    std::fill(small, small + sizeof small, '#');
    TOS::GetMainPathOnStartup(small, 8);
    EXPECT_EQ(std::string(small), Folder(Root / "a").substr(0, 7));
    EXPECT_EQ(small[8], '#');
}

// Started from a project's folder (or by a file manager, from the home
// folder), the program finds its main folder above its executable; it
// ended at once, for want of its data, when only the working folder counted.
TEST_F(QOROSFilesTest, MainFolderIsFoundAboveTheExecutableWhenNotAboveTheWorkingFolder)
{
    // Two trees have an anchor, while projects and lost have none. The lost case also relies on
    // there being no anchor in the folders above Root.
    Touch(Root / "app/Data/anchor.dat");
    Touch(Root / "other/Data/anchor.dat");
    for (const char* folder : {"app/build/bin", "projects/mine", "lost/deeper", "other/x"})
        fs::create_directories(Root / folder);
    const std::string app = Folder(Root / "app"), other = Folder(Root / "other");
    const std::string exe = (Root / "app/build/bin").generic_string(), lost = Folder(Root / "lost/deeper");
    // The working folder and its parents are tried first, then the executable's. Both inputs may
    // come with or without a trailing slash, and a result that is not empty ends with one.
    const struct {
        std::string Working, Executable, Expected;
    } cases[] = {
        {Folder(Root / "projects/mine"), exe, app},
        {(Root / "projects/mine").generic_string(), exe + "/", app},
        {Folder(Root / "other/x"), exe, other},   // the working folder's own comes first
        {lost, Folder(Root / "lost"), lost},      // neither has one: the working folder
        {"", exe, app},                           // no working folder
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Working + " | " + c.Executable);
        EXPECT_EQ(TOS::FindMainFolder(c.Working, c.Executable), c.Expected);
    }
}

TEST_F(QOROSFilesTest, BothSpellingsOfTheDataFolderLeadToTheOneThatExists)
{
    struct Case { const char* Existing; };
    for (Case c : {Case{"Data"}, Case{"data"}}) {
        SCOPED_TRACE(c.Existing);
        // Removes the previous round's tree, so that just one spelling exists at a time.
        fs::remove_all(Root / "m");
        Touch(Root / "m" / c.Existing / "anchor.dat");
        Touch(Root / "m" / c.Existing / "Graphics.dat");
        fs::create_directories(Root / "m/Projects");
        fs::current_path(Root / "m/Projects");
        std::string found = TOS::GetMainPathOnStartup();
        EXPECT_EQ(found, Folder(Root / "m"));
        // GetDataFolder builds on MainPath and must pick the spelling found on disk, so the second
        // round expects the lower-case "data/".
        OS.MainPath = found;
        EXPECT_EQ(OS.GetDataFolder(), found + c.Existing + "/");
        EXPECT_TRUE(TOS::FileExists(OS.GetDataPath("Graphics.dat").c_str()));
    }
    OS.MainPath.clear();
}

TEST_F(QOROSFilesTest, StartupKeepsMainPathWholeAndCopiesTheArguments)
{
    // The path is 12002 characters long and must come back uncut.
    std::string longPath = "/" + std::string(12000, 'p') + "/";
    OS.OnApplicationStartup(longPath.c_str());
    EXPECT_EQ(std::string(OS.GetMainPath()), longPath);
    ASSERT_EQ(OS.ArgumentCount, 3);
    EXPECT_STREQ(OS.Arguments[0], "QOROS_tests");
    EXPECT_STREQ(OS.Arguments[1], "--scene");
    // An argument with a space and a two-byte UTF-8 letter stays one argument, byte for byte.
    EXPECT_STREQ(OS.Arguments[2], "caf\xc3\xa9 file.txt");
    OS.CleanArguments();
    // The pointer and the count are reset together, so a loop over the count does not touch the
    // freed list.
    EXPECT_EQ(OS.Arguments, nullptr);
    EXPECT_EQ(OS.ArgumentCount, 0);
    OS.MainPath.clear();
}

TEST(QOROSLineReader, LineEndingsBytesAndPieces)
{
    // Size is the buffer size passed to the reader, terminator included, so a piece holds at most
    // Size - 1 bytes.
    struct Case {
        const char* Name;
        std::string Bytes;
        int Size;
        std::vector<std::string> Expected;
    };
    // CR and LF in either order make one line break, while the same character twice makes two
    // breaks with an empty line between. A break at the very end adds no empty line. The NUL case
    // gives its length, since a plain C string would stop at the NUL.
    const Case cases[] = {
        {"CR LF, LF, LF CR", std::string("x\r\ny\n\rz"), 100, {"x", "y", "z"}},
        {"CR CR is an empty line", std::string("a\r\rb\n"), 100, {"a", "", "b"}},
        {"NUL dropped", std::string("a\0b\n", 4), 100, {"ab"}},
        {"UTF-8 kept", std::string("Name\tcaf\xc3\xa9\n"), 100, {"Name\tcaf\xc3\xa9"}},
        {"pieces of size - 1", std::string("abcdef"), 4, {"abc", "def", ""}},
        {"empty file", std::string(), 100, {""}},
        {"no final line break", std::string("last"), 100, {"last"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Lines(c.Bytes, c.Size), c.Expected);
    }
}

TEST(QOROSWildcards, MatchesTheWholeText)
{
    struct Case { const char* Pattern; const char* Text; int CaseSensitive; bool Match; };
    // A star matches any run, even an empty one, and a question mark exactly one character.
    // Ignoring case covers plain ASCII letters only: the UTF-8 bytes of the accented small and
    // capital e do not match. The last row has no b to find, and a matcher that tried every split
    // of the text among its stars would take extremely long.
    const Case cases[] = {
        {"a*", "abc", 1, true},          {"*.png", "x.png", 1, true},     {"*.png", "x.png.bak", 1, false},
        {"?", "", 1, false},             {"", "", 1, true},               {"", "a", 1, false},
        {"*.PNG", "image.png", 0, true}, {"*.PNG", "image.png", 1, false}, {"a?c", "abc", 1, true},
        {"a?c", "ac", 1, false},         {"**", "", 1, true},             {"*b*b*", "abxxbz", 1, true},
        {"*b*b*", "abxxz", 1, false},    {"\xc3\xa9*", "\xc3\x89x", 0, false},
        {"*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Pattern) + " ~ " + c.Text);
        EXPECT_EQ(TOS::IsWildcardMatch(c.Pattern, c.Text, c.CaseSensitive), c.Match);
    }
}

namespace {

// Kept at file scope because the callbacks are plain functions and cannot capture a local.
std::vector<std::string> WalkLog;
void OnVisitFolder(const char* f, void*) { WalkLog.push_back("visit " + std::string(f)); }
void OnExitFolder(const char* f, void*) { WalkLog.push_back("exit " + std::string(f)); }
void OnVisitFile(const char* f, const char* n, void* data)
{
    WalkLog.push_back("file " + std::string(f) + " " + n);
    // The data pointer must point to an int, which counts the files; the two folder callbacks
    // ignore it.
    ++*static_cast<int*>(data);
}

} // namespace

TEST_F(QOROSFilesTest, FolderWalkVisitsSubfoldersFirstAndExitsEachFolderOnce)
{
    Touch(Root / "r1.png");
    Touch(Root / "A/a1.txt");
    Touch(Root / "A/A1/a11.txt");
    Touch(Root / "B/b1.txt");
    WalkLog.clear();
    int files = 0;
    std::string r = Folder(Root);
    TOS::RecurseFolders("*.png", r.c_str(), false, OnVisitFolder, OnExitFolder, OnVisitFile, &files);
    EXPECT_EQ(files, 4);   // every file, whatever the pattern and the recurse flag

    // A folder's exit is reported when the next folder is visited or the walk ends, not when its
    // own files are done. With A first, "exit A/" therefore comes before "visit A/A1/", and a1.txt
    // is reported after both. A folder's files follow those of its subfolders, and the starting
    // folder gets neither a visit nor an exit.
    auto expected = [&](const std::string& first) {
        std::vector<std::string> log = {"visit " + r + first + "/"};
        if (first == "A") {
            log.insert(log.end(), {"exit " + r + "A/", "visit " + r + "A/A1/", "file " + r + "A/A1/ a11.txt",
                                   "file " + r + "A/ a1.txt", "exit " + r + "A/A1/", "visit " + r + "B/",
                                   "file " + r + "B/ b1.txt", "file " + r + " r1.png", "exit " + r + "B/"});
        } else {
            log.insert(log.end(), {"file " + r + "B/ b1.txt", "exit " + r + "B/", "visit " + r + "A/",
                                   "exit " + r + "A/", "visit " + r + "A/A1/", "file " + r + "A/A1/ a11.txt",
                                   "file " + r + "A/ a1.txt", "file " + r + " r1.png", "exit " + r + "A/A1/"});
        }
        return log;
    };
    // The listing order of A and B is the platform's.
    if (WalkLog != expected("A")) {
        // Reached only when the log does not fit the order with A first, so a failure prints the
        // difference from the order with B first.
        EXPECT_EQ(WalkLog, expected("B"));
    }

    // A folder without subfolders only reports its files; a missing one nothing.
    WalkLog.clear();
    std::string b = Folder(Root / "B");
    TOS::RecurseFolders("*.*", b.c_str(), true, OnVisitFolder, OnExitFolder, OnVisitFile, &files);
    EXPECT_EQ(WalkLog, std::vector<std::string>{"file " + b + " b1.txt"});
    WalkLog.clear();
    TOS::RecurseFolders("*.*", (r + "missing/").c_str(), true, OnVisitFolder, OnExitFolder, OnVisitFile, &files);
    EXPECT_TRUE(WalkLog.empty());
}

TEST_F(QOROSFilesTest, FindFileSearchesSubfoldersBeforeTheFolderItself)
{
    // The upper-case extension shows that the search ignores case: "*.txt" has to find this file.
    Touch(Root / "top.TXT");
    Touch(Root / "sub/x.txt");
    Touch(Root / "sub/deep/y.txt");
    fs::create_symlink(Root, Root / "sub/loop");   // a link back up must not loop forever
    std::string r = Folder(Root);
    struct Case { const char* Name; bool Recurse; std::string Expected; };
    const Case cases[] = {
        {"*.txt", false, r + "top.TXT"},
        {"x.txt", false, ""},
        {"x.txt", true, r + "sub/x.txt"},
        {"Y.TXT", true, r + "sub/deep/y.txt"},
        {"*.txt", true, ""},   // some file inside sub/, not top.TXT
        {"none.txt", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + (c.Recurse ? " recursive" : ""));
        // Fresh for each case, so a failed search must leave it empty.
        std::string found;
        bool ok = TOS::FindFile(c.Name, r.c_str(), found, c.Recurse);
        if (std::string(c.Name) == "*.txt" && c.Recurse) {
            EXPECT_TRUE(ok);
            // Either file below sub/ will do, since their order is not fixed; calling rfind with
            // position 0 tests for a prefix.
            EXPECT_EQ(found.rfind(r + "sub/", 0), 0u) << found;
        } else {
            EXPECT_EQ(ok, !c.Expected.empty());
            EXPECT_EQ(found, c.Expected);
        }
    }
    // A failed search must clear the caller's buffer, so old text cannot pass for a result.
    char out[TOS_PATH_BUFFER] = "stale";
    EXPECT_FALSE(TOS::FindFile("none", (r + "missing/").c_str(), out, true));
    EXPECT_STREQ(out, "");
}

TEST_F(QOROSFilesTest, FileOperationsReportFailureAsFailure)
{
    std::string src = (Root / "src.bin").string(), dst = (Root / "dst.bin").string();
    Touch(src, "payload");
    // Longer than the payload, so a copy that did not truncate the target would leave a tail of
    // the old text.
    Touch(dst, "old contents that are longer");
    EXPECT_TRUE(TOS::OS_CopyFile(dst.c_str(), src.c_str()));   // destination first, overwriting
    EXPECT_EQ(Read(dst), "payload");
    // The missing source has to be noticed before the target is opened for writing, since opening
    // it would empty the file. The read below confirms that dst kept its bytes.
    EXPECT_FALSE(TOS::OS_CopyFile(dst.c_str(), (Root / "missing").c_str()));
    EXPECT_FALSE(TOS::OS_CopyFile((Root / "no/such/folder/f").c_str(), src.c_str()));
    EXPECT_EQ(Read(dst), "payload");

    std::string folder = Folder(Root / "made");
    EXPECT_TRUE(TOS::MakeFolder(folder.c_str()));
    EXPECT_TRUE(TOS::DirectoryExists(folder.c_str()));
    // Exactly owner read, write and search, with nothing for group or others.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(TOS::MakeFolder(folder.c_str()));                            // exists already
    EXPECT_FALSE(TOS::MakeFolder((Root / "x/y/z").c_str()));                // one level only

    EXPECT_TRUE(TOS::FileExists(src.c_str()));
    EXPECT_FALSE(TOS::FileExists(folder.c_str()));
    EXPECT_TRUE(TOS::OS_DeleteFile(src.c_str()));
    EXPECT_FALSE(TOS::FileExists(src.c_str()));
    EXPECT_FALSE(TOS::OS_DeleteFile(src.c_str()));
}

TEST_F(QOROSFilesTest, StandardFoldersEndWithASlashAndTemporaryNamesAreFree)
{
    std::string temp, docs;
    EXPECT_TRUE(TOS::GetTemporaryPath(temp));
    EXPECT_TRUE(TOS::GetDocumentsPath(docs));
    // Stops the test here because calling back() on an empty string is undefined.
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '/');
    EXPECT_TRUE(TOS::DirectoryExists(temp.c_str()));
    // The call may succeed with an empty documents path, so the slash is checked only when there
    // is one.
    if (!docs.empty()) {
        EXPECT_EQ(docs.back(), '/');
    }

    for (int i = 0; i < 20; ++i) {
        std::string name;
        ASSERT_TRUE(TOS::GetTemporaryFileNameInSystemTemp(name, "tmp"));
        // The 14 extra characters are ten capital letters and ".tmp". The call hands out a name
        // and does not create the file, as the last check in the loop shows.
        ASSERT_EQ(name.size(), temp.size() + 14);
        EXPECT_EQ(name.substr(0, temp.size()), temp);
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
        for (size_t k = temp.size(); k < temp.size() + 10; ++k) EXPECT_TRUE(name[k] >= 'A' && name[k] <= 'Z');
        EXPECT_FALSE(TOS::FileExists(name.c_str()));
    }
}

TEST_F(QOROSFilesTest, ApplicationDataFolderIsCreated)
{
    const char* savedHome = std::getenv("HOME");
    // Copied because the pointer from getenv may become invalid once setenv changes the variable.
    std::string saved = savedHome ? savedHome : "";
    ::setenv("HOME", Root.c_str(), 1);
    char buffer[TOS_PATH_BUFFER];
    // With HOME pointing at Root, the new folder lands in the test's own tree and goes away with
    // it.
    EXPECT_TRUE(TOS::CreateApplicationDataFolder(buffer));
    if (savedHome) ::setenv("HOME", saved.c_str(), 1);
    std::string folder = buffer;
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(folder.rfind(Root.string(), 0), 0u) << folder;
    EXPECT_TRUE(TOS::DirectoryExists(folder.c_str()));
}

namespace {

// Writes `bytes` through a replacing file in a child process whose files may
// not grow past `limit` bytes, as on a full disk; the child's answer is
// whether Commit succeeded.
bool CommitUnderSizeLimit(const std::string& path, const std::string& bytes, rlim_t limit)
{
    // The size limit applies to a whole process, and without privileges a lowered hard limit
    // cannot be raised again, so it is set in a child. The child ends with _exit, which skips the
    // test framework's and the fixture's clean-up.
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);   // a write past the limit fails instead of killing
        const rlimit small{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &small);
        // Since _exit runs no destructors, a failing Commit has to remove the temporary file
        // itself. The caller checks this by listing the folder.
        TOSReplacingFile file(path);
        // The result of fwrite is ignored on purpose: Commit must notice a failed write, including
        // one that happens only when buffered bytes are flushed.
        if (file.File()) std::fwrite(bytes.data(), 1, bytes.size(), file.File());
        ::_exit(file.Commit() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal counts as a failure, not just one that returns 1.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> FileNames(const fs::path& folder)
{
    // Directory order is unspecified, so the names are sorted. Links and subfolders are listed
    // too, which lets a comparison reveal any leftover.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(QOROSFilesTest, AReplacingFileTakesTheTargetsPlaceOnlyWhenWhole)
{
    const fs::path target = Root / "model.obj";
    Touch(target, "old model");
    // Group may read and others may not, a mode that makes permissions lost in the replacement
    // easy to see.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // Complete: the new bytes under the old name, with the old file's permissions.
    {
        TOSReplacingFile file(target.string());
        ASSERT_NE(file.File(), nullptr);
        std::fputs("new model", file.File());
        EXPECT_EQ(Read(target), "old model");   // nothing changes before the commit
        EXPECT_TRUE(file.Commit());
        EXPECT_FALSE(file.Commit());             // once only
    }
    EXPECT_EQ(Read(target), "new model");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // Abandoned (an error thrown on the way) and explicitly dropped: the old file stays.
    {
        // Leaving the block without Commit runs the destructor, which must drop the temporary and
        // keep the target.
        TOSReplacingFile file(target.string());
        std::fputs("half", file.File());
    }
    {
        TOSReplacingFile file(target.string());
        std::fputs("half", file.File());
        file.Discard();
        EXPECT_FALSE(file.Commit());
    }
    EXPECT_EQ(Read(target), "new model");

    // A disk that fills during the write, one byte short and exactly enough.
    const std::string bytes(100000, 'v');
    // One byte short is 99999 of 100000 bytes. Most of the data fits, yet the target must keep its
    // old content in full.
    EXPECT_FALSE(CommitUnderSizeLimit(target.string(), bytes, bytes.size() - 1));
    EXPECT_EQ(Read(target), "new model");
    EXPECT_TRUE(CommitUnderSizeLimit(target.string(), bytes, bytes.size()));
    EXPECT_EQ(Read(target), bytes);
    // No temporary is ever left behind.
    EXPECT_EQ(FileNames(Root), std::vector<std::string>{"model.obj"});

    // A new file; a folder that does not exist.
    EXPECT_TRUE(CommitUnderSizeLimit((Root / "fresh.obj").string(), "f", 1));
    EXPECT_EQ(Read(Root / "fresh.obj"), "f");
    // When no temporary can be made, File() is null and Commit returns false, so a caller has to
    // test File() before writing.
    TOSReplacingFile nowhere((Root / "no/such/folder/x.obj").string());
    EXPECT_EQ(nowhere.File(), nullptr);
    EXPECT_FALSE(nowhere.Commit());
    TOSReplacingFile unnamed("");
    EXPECT_EQ(unnamed.File(), nullptr);
}

// A file without write permission is left alone, also by the superuser; a
// name at the file system's limit still gets its temporary.
TEST_F(QOROSFilesTest, AReplacingFileLeavesAReadOnlyFileAndCopesWithLongNames)
{
    const fs::path locked = Root / "locked.obj";
    Touch(locked, "kept");
    // Replacing a file by renaming needs write permission on its folder, not on the file, so
    // without a check of its own the layer would overwrite this one.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_TRUE(TOS::IsWriteProtected(locked.string()));
    std::string temporary = "stale";
    // Cleared first, so that EACCES can only come from the call below.
    errno = 0;
    EXPECT_EQ(TOS::OpenTemporaryBeside(locked.string(), temporary), nullptr);
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(temporary.empty());
    {
        TOSReplacingFile file(locked.string());
        EXPECT_EQ(file.File(), nullptr);
        EXPECT_FALSE(file.Commit());
    }
    EXPECT_EQ(Read(locked), "kept");
    fs::permissions(locked, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_FALSE(TOS::IsWriteProtected(locked.string()));
    // A file that does not exist is not write-protected, otherwise new files could not be made.
    EXPECT_FALSE(TOS::IsWriteProtected((Root / "none.obj").string()));

    // 255 bytes is the longest name; 241 and more left no room for the suffix.
    for (size_t length : {240u, 241u, 255u}) {
        SCOPED_TRACE(length);
        // The four characters of ".obj" are part of the length, so the whole name has exactly that
        // many bytes.
        const fs::path target = Root / (std::string(length - 4, 'n') + ".obj");
        {
            TOSReplacingFile file(target.string());
            ASSERT_NE(file.File(), nullptr);
            std::fputs("long", file.File());
            EXPECT_TRUE(file.Commit());
        }
        EXPECT_EQ(Read(target), "long");
        // Removes the target so that the final listing shows locked.obj alone; a leftover
        // temporary would appear beside it.
        fs::remove(target);
    }
    EXPECT_EQ(FileNames(Root), std::vector<std::string>{"locked.obj"});
}

TEST_F(QOROSFilesTest, WritingThroughALinkReplacesTheFileItNamesAndKeepsTheLink)
{
    // project -> ../store/link2 -> real.proj (a relative chain across folders).
    const fs::path real = Root / "store" / "real.proj";
    Touch(real, "old");
    // A relative link is resolved from the folder that holds it, so real.proj is looked for in
    // store, not in work or in the working folder.
    fs::create_symlink("real.proj", Root / "store" / "link2");
    fs::create_directories(Root / "work");
    const fs::path link = Root / "work" / "project";
    fs::create_symlink("../store/link2", link);
    // Following "../store/link2" from work can leave ".." in the answer, so the path is normalised
    // before comparing.
    EXPECT_EQ(fs::path(TOS::ReplacementTarget(link.string())).lexically_normal(), real);
    EXPECT_EQ(TOS::ReplacementTarget(real.string()), real.string());

    TOSReplacingFile file(link.string());
    std::fputs("saved", file.File());
    ASSERT_TRUE(file.Commit());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(Root / "store" / "link2"));
    EXPECT_EQ(Read(real), "saved");
    // The listing shows that no temporary stays beside the real file.
    EXPECT_EQ(FileNames(Root / "store"), (std::vector<std::string>{"link2", "real.proj"}));

    // A link to nothing yet creates the file it names; a loop of links ends.
    fs::create_symlink("later.proj", Root / "store" / "dangling");
    TOSReplacingFile later((Root / "store" / "dangling").string());
    std::fputs("made", later.File());
    ASSERT_TRUE(later.Commit());
    EXPECT_EQ(Read(Root / "store" / "later.proj"), "made");
    fs::create_symlink("b", Root / "a");
    fs::create_symlink("a", Root / "b");
    // Two links that name each other have no real target; the call just has to return, with a name
    // that is not empty.
    EXPECT_FALSE(TOS::ReplacementTarget((Root / "a").string()).empty());

    // A link to a device, a pipe or a folder is itself what a write replaces:
    // the device is never touched.
    const fs::path pipe = Root / "pipe";
    // Opening a pipe for writing waits until there is a reader, so a write that followed the link
    // would hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const fs::path& special : {fs::path("/dev/null"), pipe, Root / "store"}) {
        SCOPED_TRACE(special.string());
        const fs::path toSpecial = Root / "special";
        // Clears the regular file left by the previous round. On the first round there is nothing
        // to remove, which is not an error.
        fs::remove(toSpecial);
        fs::create_symlink(special, toSpecial);
        EXPECT_EQ(TOS::ReplacementTarget(toSpecial.string()), toSpecial.string());
        TOSReplacingFile file(toSpecial.string());
        std::fputs("text", file.File());
        ASSERT_TRUE(file.Commit());
        // The link itself has given way to a regular file holding the text.
        EXPECT_FALSE(fs::is_symlink(toSpecial));
        EXPECT_EQ(Read(toSpecial), "text");
    }
    // The device and the pipe must still be what they were, and not have been replaced by regular
    // files.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_fifo(pipe));
}
