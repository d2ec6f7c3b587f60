// The subdivision budget in the real program, driven by pointer and key
// events at window pixels: a Max Polys typed far beyond what the machine can
// hold, then "Initialize Object", builds the levels that fit in memory and
// says why it stopped, and the program goes on working; with the default
// budget every level is built and nothing is said. The memory the machine
// seems to have is lowered by a script step, so that the limit is met
// without gigabytes.
#include "KestruneVessuna_Run.h"

#include <sstream>

namespace {

// The Manager tab and, in it, the default ball's row expanded.
const std::string kManagerWithBallOpen = "p:873,42;r:873,42;wait:300;click:Ball@-6,6;wait:300;";

// "KSN_TEST_SUBD name enabled levels current vertices polygons ...".
struct TLevels {
    int Levels = -1, Current = -1, Polygons = -1;
};

std::vector<TLevels> Levels(const std::string& output)
{
    std::vector<TLevels> out;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_SUBD ")) {
        std::istringstream in(line);
        std::string name;
        int enabled = 0, vertices = 0;
        TLevels l;
        in >> name >> enabled >> l.Levels >> l.Current >> vertices >> l.Polygons;
        out.push_back(l);
    }
    return out;
}

// The build estimates 320 bytes for each polygon of a level; the ball's
// 3,456 polygons quadruple to 55,296 at level 2, 221,184 at level 3 and
// 884,736 at level 4.
constexpr long long kBytesPerPolygon = 320;

class KestruneVessunaSubdivisionBudgetSeams : public KestruneVessunaRun {
protected:
    TNodeRect MaxPolysField()
    {
        const TScriptRun layout =
            ReadScriptRun(Script(kManagerWithBallOpen + "node:Max Polys;node:Edit Field;quit"));
        EXPECT_EQ(layout.Run.status, 0) << layout.Run.output;
        const TNodeRect field = FieldOfRow(layout, "Max Polys");
        EXPECT_GT(field.w, 20) << layout.Run.output;
        return field;
    }
};

} // namespace

// "Max Polys" typed as 3,000,000,000 (kept as the largest count), then
// "Initialize Object" ("No" to saving first) with memory for level 3 exactly,
// and with one byte less: the levels that fit are built, the Manager shows
// the top level's count, the message says where and why the subdivision
// stopped, and the program goes on drawing. The build went on to level 9,
// some 900 million polygons, until the system killed the program.
TEST_F(KestruneVessunaSubdivisionBudgetSeams, AHugeMaxPolysBuildsOnlyTheLevelsThatFitAndSaysSo)
{
    const TNodeRect field = MaxPolysField();
    ASSERT_GT(field.w, 20);
    struct TCase {
        long long Memory;
        int Levels, Polygons;
        const char* Row;
        const char* Message;
    } const cases[] = {
        {221184 * kBytesPerPolygon, 4, 221184, "[3:Actual Poly Count - 221,184]",
         "Subdivision stopped at level 3: level 4 would have up to"},
        {221184 * kBytesPerPolygon - 1, 3, 55296, "[3:Actual Poly Count - 55,296]",
         "Subdivision stopped at level 2: level 3 would have up to"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Memory);
        const TRun run = Script(kManagerWithBallOpen +
                                InitializeWithMaxPolys(field, 3000000000LL,
                                                       "report;memory:" + std::to_string(c.Memory) + ";") +
                                "subd;report;quit");
        ASSERT_EQ(run.status, 0) << run.output;
        SCOPED_TRACE(run.output);
        ExpectEveryClickFound(run);
        const std::vector<TReport> reports = ReadReports(run.output);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_TRUE(HasMessage(reports[0], "Max Polys - 2,147,483,648")) << "the largest count";

        const std::vector<TLevels> levels = Levels(run.output);
        ASSERT_EQ(levels.size(), 1u);
        EXPECT_EQ(levels[0].Levels, c.Levels);
        EXPECT_EQ(levels[0].Current, c.Levels - 1);
        EXPECT_EQ(levels[0].Polygons, c.Polygons);
        EXPECT_TRUE(HasMessage(reports[1], c.Message));
        EXPECT_NE(reports[1].TreeRows.find(c.Row), std::string::npos) << reports[1].TreeRows;
        EXPECT_TRUE(reports[1].Complete);
        EXPECT_TRUE(ObjectDrawn(reports[1]));
    }
}

// The default budget (1,000,000) with the memory the system reports: every
// level up to 884,736 polygons is built and no memory message is shown.
TEST_F(KestruneVessunaSubdivisionBudgetSeams, TheDefaultBudgetBuildsEveryLevelWithTheSystemsMemory)
{
    const TRun run = Script(kManagerWithBallOpen + "memory:system;" + kInitializeObject + "subd;report;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TLevels> levels = Levels(run.output);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].Levels, 5);
    EXPECT_EQ(levels[0].Polygons, 884736);
    const TReport report = ReadReport(run.output);
    ASSERT_TRUE(report.Complete);
    EXPECT_FALSE(HasMessage(report, "Subdivision stopped"));
    EXPECT_FALSE(HasMessage(report, "No subdivision levels"));
    EXPECT_NE(report.TreeRows.find("[3:Actual Poly Count - 884,736]"), std::string::npos) << report.TreeRows;
}
