// The real program between and after native dialogs, and at rest: run from
// the repository folder on an Xvfb screen with a temporary home, driven by
// the executable's test script (KSN_TEST_SCRIPT) at window pixels.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaAtRest : public KestruneVessunaRun {
protected:
};

const char* const FileMenu = "[u]F[/u]ile";
const char* const ImportItem = "[u]I[/u]mport...";
const char* const HelpMenu = "[u]H[/u]elp";
const char* const ReportItem = "Submit OpenGL info to Kestrune Quality Control";

} // namespace

// A menu item acts on the press, so its box or file dialog opens while the
// button is down and takes the release. The click after it must still reach
// the program's own widgets: the File menu opens with one click after a
// message box, and one click on Ok in the Import OBJ options imports.
TEST_F(KestruneVessunaAtRest, OneClickAfterANativeDialogReachesTheWidgets)
{
    const fs::path obj = root / "Quad.obj";
    std::ofstream(obj) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n";

    // Where the widgets are: the menus' titles and items (each menu open in
    // turn), and Ok of the import window that the Import command opens.
    // Help's "Submit OpenGL info" writes a report file and says so in a box.
    TRun titles = Script(std::string("node:") + FileMenu + ";node:" + HelpMenu + ";quit");
    std::map<std::string, TNodeRect> at = Nodes(titles.output);
    ASSERT_TRUE(at.count(FileMenu) && at.count(HelpMenu)) << titles.output;
    const std::string file = at[FileMenu].Centre(), help = at[HelpMenu].Centre();
    TRun items = Script("p:" + file + ";r:" + file + ";node:" + ImportItem + ";p:" + help + ";r:" + help + ";node:" +
                     ReportItem + ";f:" + obj.string() + ";c:404;node:Ok;quit");
    at = Nodes(items.output);
    ASSERT_TRUE(at.count(ImportItem) && at.count(ReportItem) && at.count("Ok")) << items.output;
    const std::string import = at[ImportItem].Centre(), report = at[ReportItem].Centre(), ok = at["Ok"].Centre();

    // No release follows a press that opened a dialog: the dialog had it.
    TRun run = Script("f:" + obj.string() + ";p:" + help + ";r:" + help + ";p:" + report + ";p:" + file + ";r:" + file +
                   ";node:" + ImportItem + ";p:" + import + ";p:" + ok + ";r:" + ok + ";report;quit");
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_DIALOG: ").size() >= 2, true) << "the OpenGL report's box and the exit question";
    // The File menu opened with the first click after the box.
    std::map<std::string, TNodeRect> after = Nodes(run.output);
    EXPECT_TRUE(after.count(ImportItem)) << "the File menu did not open";
    EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_FILE_DIALOG: open -> " + obj.string()).size(), 1u);
    // One click on Ok imported the file: the object list grew by the quad.
    const std::vector<std::string> objects = LinesAfter(run.output, "KSN_TEST_OBJECTS");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0], " [Ball]{3456} [Quad.obj]{2}");
}

// With nobody at the window the program sleeps: over ten seconds of rest it
// uses under 3 % of one core. It got there on its own (the script starts
// only once the splash window has closed and the queue is empty, and asks
// for no frame before), and a command queued after the rest still runs. The
// rest's own reading leaves out the frames the script's steps draw around
// it; the readings around those steps must still show them, so that the
// rest's reading is known to see this process's work.
TEST_F(KestruneVessunaAtRest, AtRestItSleepsAndStillRunsWhatIsQueued)
{
    TRun run = Script("cpu;sleep:10000;cpu;c:188;report;quit");
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> cpu = LinesAfter(run.output, "KSN_TEST_CPU ");
    const std::vector<std::string> slept = LinesAfter(run.output, "KSN_TEST_SLEPT_CPU ");
    ASSERT_EQ(cpu.size(), 2u);
    ASSERT_EQ(slept.size(), 1u);
    const double used = std::stod(slept[0]), around = std::stod(cpu[1]) - std::stod(cpu[0]);
    std::printf("processor time over 10 s of rest: %.3f s (%.3f s with the script's frames)\n", used, around);
    EXPECT_LT(used, 0.3) << "over 3 % of one core at rest";
    EXPECT_GE(used, 0.0);
    EXPECT_GE(around, used);
    // Command 188 opens the tutorial page, through the dialog provider.
    EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_WEB_PAGE: ").size(), 1u);
    EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_REPORTED").size(), 1u);
}
