#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>

#include "OS_Internal.h"
#include "OS_TestSupport.h"

namespace fs = std::filesystem;

namespace {

class QOROSDialogsTest : public OSFixture {
protected:
    char Out[TOS_PATH_BUFFER] = "stale";
    char FolderBuf[TOS_PATH_BUFFER] = "/start/";
};

} // namespace

TEST_F(QOROSDialogsTest, SaveDialogProposesAndForcesTheExtension)
{
    struct Case {
        const char* DefaultName;
        const char* Chosen;
        const char* Proposed;
        const char* Result;
    };
    const Case cases[] = {
        {"map.jpg", "/p/q/final.tga", "map.png", "/p/q/final.png"},
        {"map.PNG", "/p/q/final", "map.PNG", "/p/q/final.png"},
        {"noext", "/p/q.d/final", "noext.png", "/p/q.d/final.png"},   // a dot in a folder is not an extension
        {nullptr, "/p/q/a.b.c", "", "/p/q/a.b.png"},
        // The user's own case of the right extension is kept as typed.
        {"map.png", "/p/q/final.PNG", "map.png", "/p/q/final.PNG"},
        {"map.PNG", "/p/q/map.PNG", "map.PNG", "/p/q/map.PNG"},
        {"map.png", "/p/q/final.Png", "map.png", "/p/q/final.Png"},
        {"map.png", "/p/q/final.pngx", "map.png", "/p/q/final.png"},
        {"map.png", "/p/q/final.pn", "map.png", "/p/q/final.png"},
        {"map.png", "/p/q.png/final", "map.png", "/p/q.png/final.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Chosen);
        Provider.FileRequests.clear();
        Provider.Choices = {c.Chosen};
        std::strcpy(FolderBuf, "/start/");
        EXPECT_TRUE(OS.ExecuteSaveFileDialog(Out, FolderBuf, "PNG Files", "png", c.DefaultName, true));
        ASSERT_EQ(Provider.FileRequests.size(), 1u);
        const TOSFileDialogRequest& r = Provider.FileRequests[0];
        EXPECT_EQ(r.Prompt, "Save");
        EXPECT_TRUE(r.Save);
        EXPECT_EQ(r.Wildcard, "*.png");
        EXPECT_EQ(r.DefaultExtension, "png");
        EXPECT_EQ(r.Folder, "/start/");
        EXPECT_EQ(r.DefaultName, c.Proposed);
        EXPECT_STREQ(Out, c.Result);
        EXPECT_EQ(std::string(FolderBuf), fs::path(c.Chosen).parent_path().string() + "/");
    }
}

// The dialog's own overwrite question is about the name typed; when the
// extension put on it leads to a file that is there, the user is asked about
// that one, and No cancels. A typed name that is the file asks nothing more.
TEST_F(QOROSDialogsTest, AForcedExtensionThatLeadsToAFileAsksBeforeOverwriting)
{
    const fs::path folder = fs::temp_directory_path() / ("ksn_os_overwrite_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "scene.png") << "old";
    const std::string scene = (folder / "scene.png").string();
    struct Case {
        std::string Chosen;
        std::deque<TOSBoxAnswer> Answers;
        bool Result;
        size_t Boxes;
    };
    const Case cases[] = {
        {(folder / "scene.v2").string(), {TOSBoxAnswer::Yes}, true, 1},
        {(folder / "scene").string(), {TOSBoxAnswer::No}, false, 1},
        {(folder / "scene").string(), {}, false, 1},   // the box closed
        {scene, {}, true, 0},
        {(folder / "other.v2").string(), {}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Chosen);
        Provider.Boxes.clear();
        Provider.Choices = {c.Chosen};
        Provider.Answers = c.Answers;
        EXPECT_EQ(OS.ExecuteSaveFileDialog(Out, FolderBuf, "PNG Files", "png", nullptr, true), c.Result);
        ASSERT_EQ(Provider.Boxes.size(), c.Boxes);
        if (c.Boxes) {
            EXPECT_NE(Provider.Boxes[0].Text.find(scene + " exists."), std::string::npos);
        }
        if (c.Result) {
            EXPECT_EQ(fs::path(Out).extension(), ".png");
        }
    }
    fs::remove_all(folder);
}

// The file chooser matches patterns with case: an open dialog's patterns
// are given every letter in both cases, so "*.OBJ" lists prop.obj too; the
// descriptions the user reads are left alone.
TEST(QOROSWildcard, OpenDialogPatternsIgnoreLetterCase)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"*.OBJ", "*.OBJ|*.[oO][bB][jJ]"},
        {"*.*", "*.*|*.*"},
        {"All Image Files|*.PNG;*.jpg|PNG Files|*.PNG|",
         "All Image Files|*.[pP][nN][gG];*.[jJ][pP][gG]|PNG Files|*.[pP][nN][gG]|"},
        {"Morph Files|*.pz2", "Morph Files|*.[pP][zZ]2"},
    };
    for (const auto& [wildcard, expected] : cases) EXPECT_EQ(TOSInternal::CaseBlindWildcard(wildcard), expected);
}

TEST_F(QOROSDialogsTest, OpenDialogsFilterRememberAndCancel)
{
    Provider.Choices = {"/p/q/r.obj"};
    EXPECT_TRUE(OS.ExecuteOpenFileDialog(Out, FolderBuf, "", "", "start.obj", false));
    EXPECT_EQ(Provider.FileRequests.back().Wildcard, "*.*");
    EXPECT_EQ(Provider.FileRequests.back().Prompt, "Open");
    EXPECT_FALSE(Provider.FileRequests.back().Save);
    EXPECT_EQ(Provider.FileRequests.back().DefaultName, "start.obj");
    EXPECT_STREQ(Out, "/p/q/r.obj");
    EXPECT_STREQ(FolderBuf, "/start/");   // not remembered

    Provider.Choices = {"/p/q/r.obj"};
    EXPECT_TRUE(OS.ExecuteOpenFileDialog(Out, FolderBuf, "OBJ Files", "obj", nullptr, true));
    EXPECT_EQ(Provider.FileRequests.back().Wildcard, "*.obj");
    EXPECT_STREQ(FolderBuf, "/p/q/");

    // Cancelled: false, empty out, folder kept.
    Provider.Choices.clear();
    EXPECT_FALSE(OS.ExecuteOpenFileDialog(Out, FolderBuf, "", "obj", nullptr, true));
    EXPECT_STREQ(Out, "");
    EXPECT_STREQ(FolderBuf, "/p/q/");

    // The multiple-type dialogs pass the wildcard unchanged and leave the type index alone;
    // the save variant has always been titled "Open".
    const char* wildcard = "OBJ Files|*.obj|All|*.*";
    int32_t typeIndex = 7;
    Provider.Choices = {"/x/m.obj", "/x/n.any"};
    EXPECT_TRUE(OS.ExecuteOpenFileDialogMultipleTypes(Out, FolderBuf, wildcard, "", false, &typeIndex));
    EXPECT_EQ(Provider.FileRequests.back().Wildcard, wildcard);
    EXPECT_TRUE(OS.ExecuteSaveFileDialogMultipleTypes(Out, FolderBuf, wildcard, "", false, &typeIndex));
    EXPECT_EQ(Provider.FileRequests.back().Prompt, "Open");
    EXPECT_TRUE(Provider.FileRequests.back().Save);
    EXPECT_STREQ(Out, "/x/n.any");
    EXPECT_EQ(typeIndex, 7);
}

TEST_F(QOROSDialogsTest, LongChosenPathsAreCutAtTheBuffer)
{
    std::string chosen = "/" + std::string(TOS_PATH_BUFFER + 500, 'd') + "/f.obj";
    Provider.Choices = {chosen};
    EXPECT_TRUE(OS.ExecuteOpenFileDialog(Out, FolderBuf, "", "obj", nullptr, true));
    EXPECT_EQ(std::strlen(Out), size_t(TOS_PATH_BUFFER - 1));
    EXPECT_EQ(std::strlen(FolderBuf), size_t(TOS_PATH_BUFFER - 1));
}

TEST_F(QOROSDialogsTest, LocateFileLooksBesideThenAsks)
{
    fs::path root = fs::temp_directory_path() / ("qoros_locate_" + std::to_string(::getpid()));
    fs::create_directories(root / "new");
    std::ofstream(root / "new/a.obj") << "v 0 0 0\n";
    std::string found = (root / "new/a.obj").string();

    char path[TOS_PATH_BUFFER];
    char folder[TOS_PATH_BUFFER];
    // Beside: found in the folder (given without a trailing slash) without asking.
    std::strcpy(path, "/old/place/a.obj");
    std::strcpy(folder, (root / "new").c_str());
    EXPECT_TRUE(OS.LocateFile(path, folder));
    EXPECT_EQ(std::string(path), found);
    EXPECT_EQ(Provider.Calls, 0);
    EXPECT_TRUE(OS.LocateFile(path, folder));   // now it exists where it says

    // Declined question: false, path unchanged.
    std::strcpy(path, "/old/place/b.obj");
    Provider.Answers = {TOSBoxAnswer::No};
    EXPECT_FALSE(OS.LocateFile(path, folder));
    EXPECT_STREQ(path, "/old/place/b.obj");
    ASSERT_EQ(Provider.Boxes.size(), 1u);
    EXPECT_EQ(Provider.Boxes[0].Text, "The file 'b.obj' cannot be found. Do you want to find it now?");
    EXPECT_FALSE(Provider.Boxes[0].DefaultYes);

    // Yes, then a file chosen in the dialog.
    Provider.Answers = {TOSBoxAnswer::Yes};
    Provider.Choices = {found};
    EXPECT_TRUE(OS.LocateFile(path, folder));
    EXPECT_EQ(std::string(path), found);
    EXPECT_EQ(Provider.FileRequests.back().Wildcard, "*.*");
    EXPECT_EQ(Provider.FileRequests.back().DefaultName, "b.obj");

    // Yes, then cancelled: false, path empty.
    std::strcpy(path, "/old/place/c.obj");
    Provider.Answers = {TOSBoxAnswer::Yes};
    EXPECT_FALSE(OS.LocateFile(path, folder));
    EXPECT_STREQ(path, "");
    EXPECT_FALSE(OS.LocateFile(path, folder));   // an empty path is never found
    fs::remove_all(root);
}

TEST_F(QOROSDialogsTest, ClipboardCutsAtTheCallersSize)
{
    EXPECT_TRUE(OS.SetClipboardText("abcdefg"));
    EXPECT_EQ(Provider.Clipboard, "abcdefg");
    char buffer[5];
    EXPECT_TRUE(OS.GetClipboardText(buffer, 5));
    EXPECT_STREQ(buffer, "abcd");
    Provider.Clipboard.clear();
    EXPECT_FALSE(OS.GetClipboardText(buffer, 5));   // no text: empty answer
    EXPECT_STREQ(buffer, "");

    Provider.ClipboardOpens = false;
    EXPECT_FALSE(OS.SetClipboardText("x"));
    EXPECT_FALSE(OS.GetClipboardText(buffer, 5));
}

TEST_F(QOROSDialogsTest, LaunchingAMissingProgramIsAnErrorNotACrash)
{
    for (const char* program : {"/nonexistent/Kestrune-Launcher", "no-such-program-qoros", ""}) {
        SCOPED_TRACE(program);
        Provider.Boxes.clear();
        EXPECT_FALSE(OS.LaunchApp(program, "--args \"two words\" ; rm -rf /"));
        ASSERT_EQ(Provider.Boxes.size(), 1u);
        EXPECT_EQ(Provider.Boxes[0].Kind, TOSBoxKind::Error);
    }
}

TEST_F(QOROSDialogsTest, LaunchPassesArgumentsAsAVectorWithoutAShell)
{
    fs::path root = fs::temp_directory_path() / ("qoros_launch_" + std::to_string(::getpid()));
    fs::create_directories(root);
    fs::path script = root / "record.sh";
    fs::path outFile = root / "args.txt";
    {
        std::ofstream s(script);
        s << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"" << outFile.string() << ".part\"\nmv \""
          << outFile.string() << ".part\" \"" << outFile.string() << "\"\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    EXPECT_TRUE(OS.LaunchApp(script.c_str(), "one \"two words\" $HOME;x"));
    // The program runs on its own; wait (bounded) for its record.
    for (int i = 0; i < 500 && !fs::exists(outFile); ++i) ::usleep(10000);
    std::ifstream in(outFile);
    std::string got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, "[one][two words][$HOME;x]");
    EXPECT_TRUE(Provider.Boxes.empty());
    fs::remove_all(root);
}

// The default provider opens web pages through the desktop's opener, found
// on PATH: a stand-in opener records what it was given. Without one the
// answer is false.
TEST_F(QOROSDialogsTest, TheDefaultProviderOpensWebPagesWithXdgOpen)
{
    fs::path root = fs::temp_directory_path() / ("qoros_xdg_" + std::to_string(::getpid()));
    fs::create_directories(root / "bin");
    fs::path outFile = root / "opened.txt";
    {
        std::ofstream s(root / "bin" / "xdg-open");
        s << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"" << outFile.string() << ".part\"\nmv \""
          << outFile.string() << ".part\" \"" << outFile.string() << "\"\n";
    }
    fs::permissions(root / "bin" / "xdg-open", fs::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    OS.SetDialogProvider(nullptr);

    // A shell would split this address and run what follows the semicolon.
    const char* url = "https://example.invalid/tutorials?a=1&b=2;touch x";
    ::setenv("PATH", ((root / "bin").string() + ":" + savedPath).c_str(), 1);
    EXPECT_TRUE(OS.LaunchURL(url));
    for (int i = 0; i < 500 && !fs::exists(outFile); ++i) ::usleep(10000);
    std::ifstream in(outFile);
    std::string got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, std::string("[") + url + "]");

    // No opener anywhere on PATH, and one that cannot be run (PATH holds
    // only the test's folders: a real opener must not start).
    ::setenv("PATH", (root / "none").c_str(), 1);
    EXPECT_FALSE(OS.LaunchURL(url));
    fs::permissions(root / "bin" / "xdg-open", fs::perms::owner_read | fs::perms::owner_write);
    ::setenv("PATH", (root / "bin").c_str(), 1);
    EXPECT_FALSE(OS.LaunchURL(url));
    EXPECT_FALSE(OS.LaunchURL(nullptr));

    ::setenv("PATH", savedPath.c_str(), 1);
    OS.SetDialogProvider(&Provider);
    fs::remove_all(root);
}
