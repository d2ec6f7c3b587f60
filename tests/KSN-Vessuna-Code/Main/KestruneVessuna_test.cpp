// The real executable: start-up, its first frame, the default project,
// saving and reopening, and the Manager tree.
#include "KestruneVessuna_Run.h"

#include <sys/resource.h>

#include <functional>

TEST_F(KestruneVessunaRun, StartsDrawsItsCanvasPumpsCommandsAndQuitsThroughTheExitPath)
{
    TRun run = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_PROBE_PIXEL=1");
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.status, 0);

    // The canvas shows the main window's frame (its panels, or the splash
    // window centred over them during the first second), not the black of
    // the display callback that stands in before the main window exists.
    size_t at = run.output.find("KSN_TEST_PIXEL ");
    ASSERT_NE(at, std::string::npos);
    std::istringstream pixel(run.output.substr(at + 15));
    int r = -1, g = -1, b = -1;
    pixel >> r >> g >> b;
    EXPECT_GT(r + g + b, 3 * 20) << r << " " << g << " " << b;

    // A command queued after the first frame ran in the pump of a later paint.
    EXPECT_NE(run.output.find("KSN_TEST_PUMPED"), std::string::npos);
    EXPECT_NE(run.output.find("KSN_TEST_DIALOG: Are you sure that you want to exit the program?"), std::string::npos);
    // The exit path removed the store's temporary files and saved the settings.
    EXPECT_EQ(StoreFilesLeft(), 0);
    EXPECT_TRUE(fs::exists(root / "home" / ".KestruneVessuna" / "Kestrune_Vessuna_v4.ini"));
}

TEST_F(KestruneVessunaRun, ScreenSmallerThan800By600EndsWithAMessageAndAFailureStatus)
{
    TRun run = Run("799x600x24", "KSN_TEST_DIALOGS=auto");
    SCOPED_TRACE(run.output);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.status, 124);
    EXPECT_NE(run.output.find("KSN_TEST_DIALOG: The screen resolution must be at least 800x600 for this application "
                              "to run properly."),
              std::string::npos);
}

TEST_F(KestruneVessunaRun, FirstRunShowsTheDefaultObjectAndSavingAsksForAName)
{
    TRun run = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='report;c:377;quit'");
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.status, 0);
    TReport report = ReadReport(run.output);
    ASSERT_TRUE(report.Complete);
    EXPECT_EQ(report.Objects, " [Ball]{3456}");
    EXPECT_TRUE(ObjectDrawn(report)) << "centre " << report.Centre[0] << " " << report.Centre[1] << " "
                                     << report.Centre[2] << ", corner " << report.Corner[0] << " "
                                     << report.Corner[1] << " " << report.Corner[2];
    EXPECT_TRUE(HasMessage(report, "Running in 64 bit mode."));
    EXPECT_TRUE(HasMessage(report, "Welcome to Kestrune-Vessuna"));
    // The default project has no file of its own: Save asks for a name.
    EXPECT_NE(run.output.find("KSN_TEST_FILE_DIALOG: save -> \n"), std::string::npos);
    EXPECT_NE(run.output.find("KSN_TEST_DIALOG: Are you sure that you want to exit the program?"), std::string::npos);
    EXPECT_EQ(StoreFilesLeft(), 0);
}

TEST_F(KestruneVessunaRun, ASavedProjectOpensAgainAsTheFirstArgument)
{
    const fs::path saved = root / "Saved Ball.Kestrune";
    TRun first = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='f:" + saved.string() + ";c:378;quit'");
    SCOPED_TRACE(first.output);
    EXPECT_EQ(first.status, 0);
    ASSERT_TRUE(fs::exists(saved));

    TRun second = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='report;quit'", "'" + saved.string() + "'");
    SCOPED_TRACE(second.output);
    EXPECT_EQ(second.status, 0);
    TReport report = ReadReport(second.output);
    ASSERT_TRUE(report.Complete);
    EXPECT_EQ(report.Objects, " [Ball]{3456}");
    EXPECT_TRUE(ObjectDrawn(report));
}

namespace {

// A pixel of the empty viewport's checkered background: both of its colours
// lean to blue, where the default figure's shading is grey.
bool CheckerBackground(const int rgb[3]) { return rgb[2] >= 250 && rgb[2] - rgb[0] >= 5 && rgb[2] - rgb[1] >= 10; }

} // namespace

TEST_F(KestruneVessunaRun, TransportStartsEmptyAndWebPagesGoThroughTheProvider)
{
    TRun run = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='report;c:188;quit'", "-transport");
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.status, 0);
    TReport report = ReadReport(run.output);
    ASSERT_TRUE(report.Complete);
    EXPECT_EQ(report.Objects, "");
    // Nothing drawn at the centre, and the background reaches the corner.
    EXPECT_TRUE(CheckerBackground(report.Centre));
    EXPECT_TRUE(CheckerBackground(report.Corner));
    EXPECT_NE(run.output.find("KSN_TEST_WEB_PAGE: "), std::string::npos);
}

// A union named through the rename window by typed keys, a spawned morph,
// saved and opened again as the first argument.
TEST_F(KestruneVessunaRun, NamedAndSpawnedMorphsSurviveSavingAndReopening)
{
    const fs::path saved = root / "Morphs.Kestrune";
    TRun first = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='c:208;k:Smile\\r;c:218;report;f:" +
                                         saved.string() + ";c:378;quit'");
    SCOPED_TRACE(first.output);
    EXPECT_EQ(first.status, 0);
    const TReport made = ReadReport(first.output);
    ASSERT_TRUE(made.Complete);
    ASSERT_NE(made.Unions.find("[Smile]"), std::string::npos);
    ASSERT_TRUE(fs::exists(saved));

    TRun second = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='report;quit'", "'" + saved.string() + "'");
    SCOPED_TRACE(second.output);
    EXPECT_EQ(second.status, 0);
    const TReport reopened = ReadReport(second.output);
    ASSERT_TRUE(reopened.Complete);
    EXPECT_NE(reopened.Unions.find("[Smile]"), std::string::npos);
    EXPECT_NE(reopened.Unions.find("[Spawned Morph]"), std::string::npos);
    EXPECT_EQ(reopened.Objects, " [Ball]{3456}");
    EXPECT_TRUE(ObjectDrawn(reopened));
}

TEST_F(KestruneVessunaRun, TheManagerTreeListsTheDefaultObject)
{
    TRun run = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='report;quit'");
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.status, 0);
    const TReport report = ReadReport(run.output);
    ASSERT_TRUE(report.Complete);
    EXPECT_NE(report.Manager.find("[Ball]"), std::string::npos);
}

// Killed, hung up by a logout or a closed terminal, or crashed, the program
// ends without its exit path. Its store file (the swap of every undo step and
// stroke, often many MB, gigabytes with big maps) must not stay in the
// temporary folder, and the program must still end by the signal, for
// whoever waits for it. Started here rather than by Run, which gives no
// process to signal.
void ExpectEndedBySignalWithNoStoreFileLeft(const fs::path& root, const std::function<int()>& storeFilesLeft,
                                            int signal)
{
    const TScreen screen("1280x1024x24");
    ASSERT_FALSE(screen.Display.empty());
    // The environment is built before the fork: the child only executes.
    std::vector<std::string> environment = {"DISPLAY=" + screen.Display, "HOME=" + (root / "home").string(),
                                            "TMPDIR=" + (root / "tmp").string(), "KSN_TEST_DIALOGS=yes",
                                            "KSN_TEST_SCRIPT=wait:600000"};
    for (char** variable = environ; *variable; ++variable) {
        const std::string name = std::string(*variable).substr(0, std::string(*variable).find('='));
        if (name != "DISPLAY" && name != "HOME" && name != "TMPDIR" && name.rfind("KSN_TEST_", 0) != 0)
            environment.push_back(*variable);
    }
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const std::string executable = Executable();
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t program = ::fork();
    ASSERT_NE(program, -1);
    if (program == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const rlimit noCore{0, 0};   // a crash must not leave a core file in the source tree
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::dup2(out[1], 1);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 2);
        if (::chdir(KSN_SOURCE_DIR) != 0) ::_exit(127);
        ::execle(executable.c_str(), executable.c_str(), static_cast<char*>(nullptr), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // Ends the program whatever the test finds.
    struct TReaper {
        pid_t Pid;
        int Fd;
        int Status = -1;
        bool Reaped = false;
        int Wait()
        {
            if (!Reaped && ::waitpid(Pid, &Status, 0) == Pid) Reaped = true;
            return Status;
        }
        ~TReaper()
        {
            if (!Reaped) ::kill(Pid, SIGKILL);
            Wait();
            ::close(Fd);
        }
    } reaper{program, out[0]};

    // Up and idle once the script's first step ran.
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::string output;
    for (int tick = 0; tick < RunSeconds() * 20 && output.find("KSN_TEST_STEP wait:") == std::string::npos;
         ++tick) {
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, size_t(n));
        else if (n == 0 && reaper.Wait() != -1)
            break;
        else
            ::usleep(50000);
    }
    ASSERT_NE(output.find("KSN_TEST_STEP wait:"), std::string::npos) << output << "\nstatus " << reaper.Status;
    std::vector<fs::path> storeFiles;
    for (const auto& entry : fs::directory_iterator(root / "tmp"))
        if (ReadAll(entry.path()).rfind("KSN-VIRTUAL-MEMORY-FILE", 0) == 0) storeFiles.push_back(entry.path());
    ASSERT_EQ(storeFiles.size(), 1u) << output;

    ASSERT_EQ(::kill(program, signal), 0);
    const int status = reaper.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(storeFilesLeft(), 0);
    for (const fs::path& file : storeFiles) {
        EXPECT_FALSE(fs::exists(file)) << file;
        fs::remove(file);
    }
}

TEST_F(KestruneVessunaRun, EndedBySigtermOrSighupLeavesNoStoreFileAndDiesOfTheSignal)
{
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        ExpectEndedBySignalWithNoStoreFileLeft(root, [this] { return StoreFilesLeft(); }, signal);
    }
}

// A crash still ends the program by its signal, whose default action runs once the file is gone.
TEST_F(KestruneVessunaRun, CrashedBySigsegvOrSigabrtLeavesNoStoreFileAndDiesOfTheSignal)
{
    for (int signal : {SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(strsignal(signal));
        ExpectEndedBySignalWithNoStoreFileLeft(root, [this] { return StoreFilesLeft(); }, signal);
    }
}
