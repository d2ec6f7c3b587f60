/*
 * Checks the helpers used around the program's start: window size and position, splitting off a
 * last word, the dialog hooks, the cancelling of viewport work and the launcher refresh. The
 * calculations run from tables of inputs and expected results. The hooks and cancellers work on
 * state shared by the whole process, so those tests set the idle callback or the cancellers
 * themselves and clear them at the end. The launcher tests build small folder trees in a temporary
 * folder and pass in a function that records each launch, so no process is started.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KSN_Startup_Services.h"
#include "KsnTempFolder.h"

namespace fs = std::filesystem;

// [SECTION] Window placement

TEST(KSN_Startup, WindowIsFourFifthsOfTheScreenCentredNeverTallerThanWideNorBelowTheLeast)
{
    // Each size is 8/10 of the screen, raised to at least 800 x 544, with the height then held to
    // the width; the rest of the screen is halved for the position. For 1366 x 768 that is 1092 x
    // 614 at (274 / 2, 154 / 2) = (137, 77). For 1000 x 1400 the height of 1120 is cut to 800,
    // which leaves y = 300. A screen of 0 x 0 gives an empty window, not the least one.
    struct TCase {
        int32_t screenWidth, screenHeight;
        int32_t x, y, width, height;
    };
    const TCase cases[] = {
        // The least screen: the least window, which stood past the screen's
        // right edge when grown from 640 x 480 at (80, 60).
        {800, 600, 0, 28, 800, 544},
        {900, 700, 50, 70, 800, 560},
        {1000, 800, 100, 80, 800, 640},      // 8/10 is the least window
        {1920, 1200, 192, 120, 1536, 960},
        {1000, 1400, 100, 300, 800, 800},    // portrait: height capped at the width
        {1366, 768, 137, 77, 1092, 614},     // 8/10 truncated toward zero
        {0, 0, 0, 0, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screenWidth << " x " << c.screenHeight);
        TKSN_MainWindowPlacement p = KSN_GetMainWindowPlacement(c.screenWidth, c.screenHeight);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
    }
}

TEST(KSN_Startup, ScreenCheckNeedsAtLeast800By600)
{
    EXPECT_TRUE(KSN_IsScreenLargeEnough(800, 600));
    EXPECT_TRUE(KSN_IsScreenLargeEnough(1920, 1080));
    // One pixel too few in either direction is enough to fail, and both limits themselves pass.
    EXPECT_FALSE(KSN_IsScreenLargeEnough(799, 600));
    EXPECT_FALSE(KSN_IsScreenLargeEnough(800, 599));
}

// [SECTION] Last word

TEST(KSN_Startup, SeparateLastWordSplitsTheTrimmedTextAtItsLastSpace)
{
    // The text is trimmed first, then cut at its last space, which goes to neither part. Of the
    // two spaces before "file", one therefore stays at the end of dst. Without a space the whole
    // text goes to dst and word is empty.
    struct TCase {
        const char* text;
        const char* dst;
        const char* word;
    };
    const TCase cases[] = {
        {"  Saving  the  file  ", "Saving  the ", "file"},   // keeps the space before the last one
        {"Loading 42%", "Loading", "42%"},
        {"\tNoSpace\n", "NoSpace", ""},
        {"", "", ""},
        {"   ", "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Neither part can be longer than the text, so its length plus the terminator is enough
        // for both. The 'x' filling keeps an output that was never written from passing as an
        // empty string.
        std::vector<char> dst(std::string(c.text).size() + 1, 'x'), word(dst.size(), 'x');
        SeparateLastWordFromString(c.text, dst.data(), word.data());
        EXPECT_STREQ(dst.data(), c.dst);
        EXPECT_STREQ(word.data(), c.word);
    }
}

// [SECTION] Dialog hooks

namespace {
// The bodies are empty because only the addresses are compared.
void IdleA() {}
void IdleB() {}
} // namespace

TEST(KSN_Startup, DialogHooksStopIdleWorkAndRestoreTheCallbackOfTheOpening)
{
    QORglutIdleFunc(IdleA);
    Kestrune_OnDialogOpen();
    EXPECT_EQ(GetIdleFunc(), nullptr);
    // The opening hook stores the running callback here and empties the slot; the closing hook
    // puts it back from here.
    EXPECT_EQ(Kestrune_OldIdle, &IdleA);
    Kestrune_OnDialogClose();
    EXPECT_EQ(GetIdleFunc(), &IdleA);

    // A dialog opened while no idle callback ran leaves the idle slot alone on closing.
    QORglutIdleFunc(nullptr);
    Kestrune_OnDialogOpen();
    // Set while the dialog is open. Closing must not overwrite it with the null noted at the
    // opening.
    QORglutIdleFunc(IdleB);
    Kestrune_OnDialogClose();
    EXPECT_EQ(GetIdleFunc(), &IdleB);
    QORglutIdleFunc(nullptr);
}

TEST(KSN_Startup, ADialogOpenedDuringAPressOwesItsRelease)
{
    // Starts a press that has no release yet when the dialog opens.
    QORglut_DispatchMouseDown(0, false, 3, 4);
    Kestrune_OnDialogOpen();
    Kestrune_OnDialogClose();
    EXPECT_TRUE(QORglut_IsReleaseOwed());
    // The dialog swallowed the release, so the next mouse move settles it: after this the press is
    // closed and nothing is owed.
    QORglut_DispatchMouseMove(5, 6, false);
    EXPECT_FALSE(QORglut_IsReleaseOwed());
    EXPECT_FALSE(QORglut_IsPressOpen());

    // Without a press under way nothing is owed.
    Kestrune_OnDialogOpen();
    Kestrune_OnDialogClose();
    EXPECT_FALSE(QORglut_IsReleaseOwed());
}

// [SECTION] Viewport-dependent work

namespace {
// Filled by plain functions, as the cancellers are passed as function pointers and cannot carry a
// list of their own.
std::vector<std::string> Cancelled;
void CancelTouchup() { Cancelled.push_back("touchup"); }
void CancelCulling() { Cancelled.push_back("culling"); }
} // namespace

TEST(KSN_Startup, CancelStopsTheTouchupRendererBeforeTheVertexCulling)
{
    Cancelled.clear();
    // Null cancellers are allowed and are skipped.
    KSN_AssignViewportDependentCancellers(nullptr, nullptr);
    CancelAllViewportDependentWorkhorses();
    EXPECT_TRUE(Cancelled.empty());

    KSN_AssignViewportDependentCancellers(CancelTouchup, CancelCulling);
    CancelAllViewportDependentWorkhorses();
    EXPECT_EQ(Cancelled, (std::vector<std::string>{"touchup", "culling"}));
    // Leaves no canceller of this test registered for the ones that follow.
    KSN_AssignViewportDependentCancellers(nullptr, nullptr);
}

// [SECTION] Launcher refresh

namespace {

struct TLaunch {
    std::string path, arguments;
};
std::vector<TLaunch> Launches;
// Takes the place of the real process start. The strings are copied, so the record stays valid
// after the call, and true reports a successful launch.
bool RecordLaunch(const char* path, const char* arguments)
{
    Launches.push_back({path, arguments});
    return true;
}

class KSN_StartupLauncher : public testing::Test {
protected:
    void SetUp() override
    {
        Launches.clear();
        // A failed ASSERT in SetUp keeps the test body from running without its folder.
        ASSERT_TRUE(temp.IsOpen());
        main = temp.Folder;
        mainText = main.string() + "/";
    }

    // Builds the bundle's folder chain with a small text file as the executable. It never has to
    // run, since launches are only recorded.
    fs::path MakeLauncher(const fs::path& bundleFolder)
    {
        fs::path exe = bundleFolder / "Kestrune-Launcher.app" / "Contents" / "MacOS" / "Kestrune-Launcher";
        fs::create_directories(exe.parent_path());
        std::ofstream(exe) << "launcher";
        return exe;
    }

    TTempFolder temp{"ksn_launcher_"};   // a folder of its own, whatever else runs on the machine
    fs::path main;
    std::string mainText;
};

} // namespace

TEST_F(KSN_StartupLauncher, NothingHappensWithoutAStagedCopy)
{
    MakeLauncher(main);
    EXPECT_FALSE(KSN_RefreshLauncher(mainText.c_str(), '/', RecordLaunch));
    EXPECT_TRUE(Launches.empty());
}

TEST_F(KSN_StartupLauncher, AStagedCopyOlderThanTheInstalledOneIsNotStarted)
{
    fs::path staged = MakeLauncher(main / "Versions" / "Current");
    fs::path installed = MakeLauncher(main);
    // The two files were written moments apart and could carry the same time, so the staged one is
    // set a full hour back.
    fs::last_write_time(staged, fs::last_write_time(installed) - std::chrono::hours(1));
    EXPECT_FALSE(KSN_RefreshLauncher(mainText.c_str(), '/', RecordLaunch));
    EXPECT_TRUE(Launches.empty());
}

TEST_F(KSN_StartupLauncher, AStagedCopyWithoutAnInstalledOneIsStartedWithTheMainFolder)
{
    fs::path staged = MakeLauncher(main / "Versions" / "Current");
    EXPECT_TRUE(KSN_RefreshLauncher(mainText.c_str(), '/', RecordLaunch));
    // Stops here unless there is exactly one launch, as Launches[0] is read next.
    ASSERT_EQ(Launches.size(), 1u);
    EXPECT_EQ(fs::path(Launches[0].path), staged);
    // The quotes keep a main folder with spaces in its name one argument, and the path keeps its
    // closing slash.
    EXPECT_EQ(Launches[0].arguments, "-REPLACE_LAUNCHER -MAIN_PATH=\"" + mainText + "\"");
}
