// The panels around the viewport as a new user meets them, driven at window
// pixels: the polygon warning marker over the default ball, the message
// panel at a narrowed window, and the Manager and Maps tab with many items.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaPanelSeams : public KestruneVessunaRun {};

// The default ball's UV charts only touch one another; hovering it in paint
// mode shows no "OVERLAPPING in texture space" marker, and no polygon carries
// the overlap mark the marker and the selection commands read.
TEST_F(KestruneVessunaPanelSeams, DefaultBallIsNotMarkedOverlappingInTextureSpace)
{
    // Front, top, left and lower parts of the ball in the first viewport.
    const char* hovers[] = {"412,361", "412,192", "260,360", "412,530"};
    std::vector<std::string> steps = {"sleep:300", "h:100,100"};
    for (const char* at : hovers) {
        steps.push_back(std::string("h:") + at);
        steps.push_back("sleep:200");
        steps.push_back("hint");
        steps.push_back("overlaps");
    }
    TRun run = Steps(steps);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    const std::vector<std::string> overlaps = LinesAfter(run.output, "KSN_TEST_OVERLAPS ");
    ASSERT_EQ(overlaps.size(), std::size(hovers));
    for (const std::string& line : overlaps) EXPECT_EQ(line, "0 0") << "marked polygons, marker shown";
    for (const std::string& line : LinesAfter(run.output, "KSN_TEST_POLYGON_WARNING ")) EXPECT_EQ(line, "");
    // Each hover was over the ball: the hint panel named a polygon.
    int polygons = 0;
    for (const std::string& line : LinesAfter(run.output, "KSN_TEST_HINT_LINE "))
        polygons += line.find("Polygon:") != std::string::npos ? 1 : 0;
    EXPECT_EQ(polygons, int(std::size(hovers)));
}

// A message printed before the window was made narrower is wrapped again to
// the narrower panel instead of running past its edge, and again when the
// window is widened; every word stays, in order, and keeps its colour line
// by line (the report lists the lines top down). The test's name is short:
// its folder's path is one word of the message, and a word wider than the
// panel stands alone on a line that overruns it.
TEST_F(KestruneVessunaPanelSeams, MessagesRewrap)
{
    // Not a project file: its long warning is the newest message.
    const fs::path file = root / "not a project.kvp";
    std::ofstream(file) << "hello\n";
    const TRun run = Run("1280x1024x24",
                         "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='sleep:300;report;size:800,544;sleep:300;report;"
                         "size:1100,900;sleep:300;report;quit'",
                         "'" + file.string() + "'");
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 3u);
    const std::vector<std::string> overrun = LinesAfter(run.output, "KSN_TEST_MESSAGE_OVERRUN ");
    ASSERT_EQ(overrun.size(), 3u);
    std::vector<int> widths;
    for (const std::string& line : overrun) {
        int lines = -1, width = -1;
        std::istringstream(line) >> lines >> width;
        EXPECT_EQ(lines, 0) << "message lines wider than the panel";
        widths.push_back(width);
    }
    EXPECT_LT(widths[1], widths[0]);
    EXPECT_GT(widths[2], widths[1]);
    std::vector<std::string> joined;
    for (const TReport& r : reports) {
        std::string text;
        for (const std::string& line : r.Messages) text += line;
        joined.push_back(text);
    }
    EXPECT_NE(joined[0].find("not a project.kvp"), std::string::npos);
    EXPECT_EQ(joined[1], joined[0]);
    EXPECT_EQ(joined[2], joined[0]);
    EXPECT_GT(reports[1].Messages.size(), reports[0].Messages.size()) << "the narrow panel needs more lines";
    EXPECT_LT(reports[2].Messages.size(), reports[1].Messages.size()) << "the widened panel needs fewer";
}

} // namespace
