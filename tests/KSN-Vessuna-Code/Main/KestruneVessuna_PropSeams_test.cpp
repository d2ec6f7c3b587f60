// Modelling a prop in the real program, used with the pointer at window
// pixels as a new user would: the Merge Objects panel shows each
// auto-rename option indented under the option it belongs to, and a prop
// made from the default ball (extruded, subdivided, set up for painting,
// cut with the touch-up modeller) keeps a sound mesh at every step, which
// Undo takes back to the ball.
#include "KestruneVessuna_Run.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

class KestruneVessunaPropSeams : public KestruneVessunaRun {};

const char* const ModelTab = "Mo[u]d[/u]el";

// The first column, counted from the row's left edge, that holds a dark
// pixel, among the first `columns` columns the run scanned; -1 for none.
int FirstDarkColumn(const std::vector<std::string>& dark, size_t first, int columns)
{
    for (int i = 0; i < columns && first + size_t(i) < dark.size(); ++i)
        if (std::stoi(dark[first + size_t(i)]) > 0) return i;
    return -1;
}

// Each auto-rename option's caption starts one tab (four space widths) right
// of the caption of the option above it; it started level with it before.
TEST_F(KestruneVessunaPropSeams, MergeObjectsAutoRenameOptionsAreIndentedUnderTheirOptions)
{
    const std::string open = std::string("click:") + ModelTab + ";usetool:Merge Objects;wait:300;";
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"One Material Per Object", "\tAuto-Rename Materials"}, {"One Group Per Object", "\tAuto-Rename Groups"}};
    std::string find = open;
    for (const auto& [option, sub] : rows) find += "node:" + option + ";node:" + sub + ";";
    const TRun located = Script(find + "quit");
    ASSERT_EQ(located.status, 0) << located.output;
    std::map<std::string, TNodeRect> at = Nodes(located.output);

    // Columns 1 pixel wide across the start of each caption, row by row.
    const int columns = 48;
    std::string scan = open;
    std::vector<std::string> order;
    for (const auto& [option, sub] : rows)
        for (const std::string& name : {option, sub}) {
            ASSERT_TRUE(at.count(name)) << name << "\n" << located.output;
            const TNodeRect r = at[name];
            order.push_back(name);
            for (int dx = 0; dx < columns; ++dx)
                scan += "pxdark:" + std::to_string(r.x + dx) + "," + std::to_string(r.y) + "," +
                        std::to_string(r.x + dx + 1) + "," + std::to_string(r.y + r.h) + ";";
        }
    const TRun scanned = Script(scan + "quit");
    ASSERT_EQ(scanned.status, 0) << scanned.output;
    const std::vector<std::string> dark = LinesAfter(scanned.output, "KSN_TEST_DARK ");
    ASSERT_EQ(dark.size(), order.size() * size_t(columns)) << scanned.output;

    for (size_t row = 0; row < rows.size(); ++row) {
        SCOPED_TRACE(rows[row].first);
        const TNodeRect option = at[rows[row].first], sub = at[rows[row].second];
        EXPECT_EQ(option.x, sub.x) << "the check boxes stay in one column";
        EXPECT_GT(sub.y, option.y) << "the sub-option stands below its option";
        // The check box's own frame comes first in both rows; the caption is
        // the first dark column after a gap of light ones.
        auto captionStart = [&](size_t first) {
            int i = FirstDarkColumn(dark, first, columns);
            while (i >= 0 && i < columns && std::stoi(dark[first + size_t(i)]) > 0) ++i;   // the box
            for (; i >= 0 && i < columns; ++i)
                if (std::stoi(dark[first + size_t(i)]) > 0) return i;
            return -1;
        };
        const int optionText = captionStart(2 * row * size_t(columns));
        const int subText = captionStart((2 * row + 1) * size_t(columns));
        ASSERT_GE(optionText, 0);
        ASSERT_GE(subText, 0) << "the sub-option's caption starts within the scanned columns";
        EXPECT_GE(subText - optionText, 10) << "indented by a tab";
        EXPECT_LE(subText - optionText, 14);
    }
}

TEST_F(KestruneVessunaPropSeams, APropFromTheBallStaysSoundAtEveryStepAndUndoGivesTheBallBack)
{
    // Each tool's panel button is clicked at its centre (the first shown
    // widget of that name: the button, not the tool list showing the name);
    // the box selects a cap of the ball.
    const std::string box = "usetool:Box Select;vp:-0.3,0.1;vm:0,0.2;vm:0.3,0.4;vr:0.3,0.4;";
    const std::string steps[] = {
        box + std::string("click:") + ModelTab + ";usetool:Extrude;wait:300;click:Extrude",
        "usetool:Subdivide Selected;wait:300;click:Subdivide Selected",
        "K:c:a;usetool:Paint Setup Wizard;wait:300;click:Execute;wait:1500",
        "usetool:Paint Brush;vp:-0.2,0.3;vm:-0.1,0.3;vm:0,0.3;vm:0.1,0.3;vr:0.1,0.3;wait:500",
        std::string("click:[u]E[/u]dit;hover:[u]S[/u]elect...;click:Clear All;") + box + "click:" + ModelTab +
            ";usetool:Touch-up Modeler;wait:300;click:Split Edge",
        "click:Delete Polygons",
    };
    std::string script = "modelprint;meshcheck;";
    for (const std::string& step : steps) script += step + ";wait:300;meshcheck;";
    // Every recorded step back: the box selections, Select All and Clear All
    // included.
    for (int i = 0; i < 12; ++i) script += "c:148;wait:200;";
    const TRun run = Script(script + "meshcheck;modelprint;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    for (const std::string& click : LinesAfter(run.output, "KSN_TEST_CLICK "))
        EXPECT_EQ(click.find(" none"), std::string::npos) << click;

    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), std::size(steps) + 2);
    for (size_t i = 0; i < checks.size(); ++i) EXPECT_EQ(checks[i].Broken + checks[i].Duplicate, 0) << "check " << i;
    const TMeshCheck &ball = checks[0], &extruded = checks[1], &divided = checks[2], &mapped = checks[3],
                 &split = checks[5], &deleted = checks[6], &undone = checks.back();
    EXPECT_GT(extruded.Polygons, ball.Polygons);
    EXPECT_GT(divided.Polygons, extruded.Polygons);
    EXPECT_GT(mapped.TVertices, divided.TVertices) << "the wizard's new mapping cuts seams";
    EXPECT_EQ(mapped.Polygons, divided.Polygons);
    EXPECT_GT(split.Vertices, mapped.Vertices);
    EXPECT_LT(deleted.Polygons, split.Polygons);
    EXPECT_EQ(undone.Vertices, ball.Vertices);
    EXPECT_EQ(undone.TVertices, ball.TVertices);
    EXPECT_EQ(undone.Polygons, ball.Polygons);
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(prints[1], prints[0]) << "the exact ball of before";
}

} // namespace
