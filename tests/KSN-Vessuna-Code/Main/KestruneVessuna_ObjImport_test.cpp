// File > Import of an OBJ file in the real program (the import window's file
// dialog, then its OK button): a file whose first line carries a UTF-8
// byte-order mark imports like its twin without one, and a face line without
// three corners is skipped with a warning naming it.
#include "KestruneVessuna_Run.h"

namespace {

// The centre of the shown widget of that name, from a "node:NAME" answer.
bool ShownNodeCentre(const std::string& output, const std::string& name, int& x, int& y)
{
    std::istringstream lines(output);
    const std::string key = "KSN_TEST_NODE " + name + " ";
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, key.size(), key) != 0) continue;
        std::istringstream in(line.substr(key.size()));
        int left = 0, top = 0, width = 0, height = 0, shown = 0;
        if (in >> left >> top >> width >> height >> shown && shown) {
            x = left + width / 2;
            y = top + height / 2;
            return true;
        }
    }
    return false;
}

} // namespace

TEST_F(KestruneVessunaRun, ImportReadsAMarkedFileAndSkipsAFaceWithoutThreeCorners)
{
    const std::string body = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\nf 1 2\nf 4 3 2\n";
    const fs::path marked = root / "Marked.obj", twin = root / "Twin.obj";
    std::ofstream(marked, std::ios::binary) << "\xEF\xBB\xBF" << body;
    std::ofstream(twin, std::ios::binary) << body;

    // 404: File > Import; its file dialog takes the path, then the window
    // with the import options shows its OK button.
    TRun find = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='f:" + twin.string() + ";c:404;node:Ok;quit'");
    int x = 0, y = 0;
    ASSERT_TRUE(ShownNodeCentre(find.output, "Ok", x, y)) << find.output;
    const std::string ok = "p:" + std::to_string(x) + "," + std::to_string(y) + ";r:" + std::to_string(x) + "," +
                           std::to_string(y);

    TRun run = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='f:" + marked.string() + ";c:404;" + ok +
                                       ";f:" + twin.string() + ";c:404;" + ok + ";report;quit'");
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.status, 0);
    TReport report = ReadReport(run.output);
    ASSERT_TRUE(report.Complete);
    // Both files: four vertices (the mark did not hide the first), two faces.
    EXPECT_EQ(report.Objects, " [Ball]{3456} [Marked.obj]{2} [Twin.obj]{2}");
    // The panel wraps its lines; joined, they read as written.
    std::string panel;
    for (const std::string& line : report.Messages) panel += line;
    for (const char* name : {"Marked.obj", "Twin.obj"}) {
        const std::string warning = std::string("Cannot read \"") + name +
                                    "\", line 6: the face has fewer than three corners of a known form (v, v/t, "
                                    "v//n or v/t/n); the line was skipped.";
        EXPECT_NE(panel.find(warning), std::string::npos) << warning;
    }
}
