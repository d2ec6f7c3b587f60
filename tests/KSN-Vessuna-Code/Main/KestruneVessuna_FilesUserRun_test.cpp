// A user taking work out of the real program to other programs, through
// File > Export: the OBJ written one file per group, and the MOR pose file
// with its companion. What the user asked for is written, or the panel says
// why not; a failure is never left unsaid or hidden behind another message.
#include "KestruneVessuna_Run.h"

namespace {

const std::vector<std::string> kOpenExport = {"click:[u]F[/u]ile", "click:[u]E[/u]xport..."};

std::vector<std::string> Then(std::vector<std::string> steps, const std::vector<std::string>& more)
{
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// The message panel's lines, joined: the panel wraps a line at its blanks.
std::string Panel(const std::string& output)
{
    std::string panel;
    for (const std::string& line : ksn_run::ReadReport(output).Messages) panel += line;
    return panel;
}

// The names of the files in a folder, sorted.
std::vector<std::string> FilesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Two groups, "left" (vertices 1-4) and "right" (3-6): vertex 5 belongs to
// "right" alone.
const char* const kTwoGroups = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\n"
                               "g left\nf 1 2 3 4\ng right\nf 2 5 6 3\n";

} // namespace

// "Export groups as separate files" with "Export changed groups only" on (as
// a new project has it) writes the groups the object's morphs have moved.
// An object nobody reshaped gives no group file; the panel says so and how
// to get every group, instead of only "Exporting a separate object for each
// group" with nothing written.
TEST_F(KestruneVessunaRun, GroupFilesOfAnUnchangedObjectAreExplainedAndAMovedGroupIsWritten)
{
    const fs::path obj = root / "Two groups.obj", moved = root / "Moved.obj";
    std::ofstream(obj, std::ios::binary) << kTwoGroups;
    std::string movedText = kTwoGroups;
    movedText.replace(movedText.find("v 2 0 0"), 7, "v 2 0 0.5");
    std::ofstream(moved, std::ios::binary) << movedText;

    struct TCase {
        const char* Name;
        bool Morph;                          // a morph target moving vertex 5 is imported first
        std::vector<std::string> Written;    // the group files written
        bool Explained;                      // the panel says why nothing was written
    };
    const TCase cases[] = {
        {"unchanged", false, {}, true},
        {"one group moved", true, {"out_right.OBJ"}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path out = root / c.Name;
        fs::create_directories(out);
        std::vector<std::string> steps = {"f:" + obj.string(), "c:404", "click:Ok", "wait:500"};
        if (c.Morph) steps = Then(steps, {"f:" + moved.string(), "c:372", "wait:300"});
        steps = Then(steps, kOpenExport);
        steps = Then(steps, {"click:OBJ File", "widget:Export changed groups only",
                             "click:Export groups as separate files", "f:" + (out / "out.obj").string(), "click:Ok",
                             "wait:500", "report"});
        const TRun run = Steps(steps);
        SCOPED_TRACE(run.output);
        EXPECT_EQ(run.status, 0);
        ASSERT_NE(run.output.find("KSN_TEST_WIDGET Export changed groups only 1 1 1"), std::string::npos);
        std::vector<std::string> expected = c.Written;
        expected.push_back("out.mtl");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FilesIn(out), expected);
        const std::string panel = Panel(run.output);
        EXPECT_NE(panel.find("Exporting a separate object for each group"), std::string::npos);
        const bool explained = panel.find("No group of \"Two groups.obj\" has changed, so no group file was "
                                          "written. Turn off \"Export changed groups only\" to write every "
                                          "group.") != std::string::npos;
        EXPECT_EQ(explained, c.Explained);
    }
}

// A MOR pose file that cannot be written is named in the panel. Its
// companion, which only takes the morph out again, is then not attempted:
// its own failure followed the pose file's warning and, with the two texts
// alike but for the file name, could take its place in the panel. Written
// where it can be, both files come.
TEST_F(KestruneVessunaFigureRun, APoseFileThatCannotBeWrittenIsNamedAndItsCompanionIsNotAttempted)
{
    const fs::path blocker = root / "out" / "blocker";   // a file where the folder should be
    std::ofstream(blocker) << "not a folder\n";
    struct TCase {
        const char* Name;
        fs::path Pose;
        bool Written;
    };
    const TCase cases[] = {
        {"folder is a file", blocker / "smile.pz2", false},
        {"writable folder", root / "out" / "smile.pz2", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> steps = ImportFigure(Figure);
        steps = Then(steps, kOpenExport);
        steps = Then(steps, {"click:MOR Injection File", "f:" + c.Pose.string(), "click:Ok", "wait:300", "report"});
        const TRun run = Steps(steps);
        SCOPED_TRACE(run.output);
        EXPECT_EQ(run.status, 0);
        const std::string panel = Panel(run.output);
        const fs::path twin = c.Pose.parent_path() / "smile_REM.pz2";
        EXPECT_EQ(fs::exists(c.Pose), c.Written);
        EXPECT_EQ(fs::exists(twin), c.Written);
        EXPECT_EQ(panel.find("Cannot open the file " + c.Pose.string()) != std::string::npos, !c.Written);
        EXPECT_EQ(panel.find("smile_REM.pz2"), std::string::npos);
    }
}
