// A modeller's session in the real program that goes through File > Save
// Project As and a reopening of the file: a selection made in polygon
// selection, a layer made from it and locked or hidden with its state button
// in the layer window, then the Model tab's tools on the reopened project.
#include "KestruneVessuna_Run.h"

#include <string>
#include <vector>

namespace {

using namespace ksn_run;
using namespace ksn_run::pointer;

const std::string kModelTab = "click:Mo[u]d[/u]el;wait:300;";
// A box over a cap of the default ball and a ring around it.
const std::string kSelectCap = "usetool:Box Select;vp:-0.3,0.1;vm:0,0.2;vm:0.3,0.4;vr:0.3,0.4;wait:300;";
const std::string kExtrude = "toolbutton:Extrude;wait:300;click:Extrude;wait:300;";

std::string SaveAs(const fs::path& path) { return "f:" + path.string() + ";c:378;wait:500;"; }

// The polygons of the first "layermasks" report's object whose state is `state` ('l' locked, 'h' hidden).
int PolygonsIn(const std::string& output, char state)
{
    const std::vector<std::string> lines = LinesAfter(output, "KSN_TEST_POLYSTATE Ball ");
    int n = 0;
    if (!lines.empty())
        for (char c : lines.front()) n += c == state ? 1 : 0;
    return n;
}

class KestruneVessunaModelReopenUserRun : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        const TScriptRun layout = ReadScriptRun(Script("node:Display Groups;quit"));
        ASSERT_EQ(layout.Run.status, 0) << layout.Run.output;
        ASSERT_TRUE(layout.Nodes.count("Display Groups")) << layout.Run.output;
        Groups = layout.Nodes.at("Display Groups");
    }

    TNodeRect Groups;
};

} // namespace

// In polygon selection the cap is boxed, a layer made from it in the layer
// window, its state button clicked (once: locked, twice: hidden) and the
// project saved. Reopened, the cap's polygons keep their selection and their
// state; Extrude then leaves a locked or hidden cap where it is, records no
// step and says nothing was extruded (it moved the locked cap and added walls
// to the layer). A shown layer's cap extrudes, and Undo gives back the
// project as it was opened.
TEST_F(KestruneVessunaModelReopenUserRun, ALockedOrHiddenCapStaysPutWhenTheReopenedProjectIsExtruded)
{
    const int stateX = Groups.x + 14, rowX = Groups.x + 100;
    const struct {
        const char* Name;
        int Clicks;     // on the layer's state button
        char State;     // the layer's polygons' state letter, '.' shown
        bool Extrudes;
    } cases[] = {{"shown", 0, '.', true}, {"locked", 1, 'l', false}, {"hidden", 2, 'h', false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path saved = root / (std::string(c.Name) + ".Kestrune");
        std::string layer = ClickToggle(Groups) + RightClick(rowX, RowMiddle(Groups, 0)) +
                            "click:Create New Layer...;wait:300;click:Ok;wait:1500;";
        for (int i = 0; i < c.Clicks; ++i) layer += Click(stateX, RowMiddle(Groups, 1)) + "wait:500;";
        const TRun first = Script(kModelTab + "click:Polygons;wait:300;" + kSelectCap + layer + "wait:1000;" +
                                  SaveAs(saved) + "quit");
        ASSERT_EQ(first.status, 0) << first.output;
        ExpectEveryClickFound(first);
        ASSERT_TRUE(fs::exists(saved)) << first.output;

        const TRun run = Script(kModelTab + "widget:Polygons;layermasks;meshcheck;mesh;modelprint;" + kExtrude +
                                "meshcheck;mesh;modelprint;report;c:148;wait:300;mesh;modelprint;quit",
                                "'" + saved.string() + "'");
        ASSERT_EQ(run.status, 0) << run.output;
        SCOPED_TRACE(run.output.substr(0, 5000));
        ExpectEveryClickFound(run);
        EXPECT_NE(run.output.find("KSN_TEST_WIDGET Polygons 1 1 1"), std::string::npos) << "polygon selection";
        if (c.State != '.') {
            EXPECT_GT(PolygonsIn(run.output, c.State), 50) << "the cap's layer came back " << c.Name;
        }

        const std::vector<TMeshCheck> checks = MeshChecks(run.output);
        const std::vector<TMesh> steps = Meshes(run.output);
        const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
        const std::vector<TReport> reports = ReadReports(run.output);
        ASSERT_EQ(checks.size(), 2u);
        ASSERT_EQ(steps.size(), 3u);
        ASSERT_EQ(prints.size(), 3u);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_GT(checks[0].SelectedPolygons, 50) << "the cap's polygons are still selected";
        EXPECT_EQ(checks[1].Broken, 0);
        if (c.Extrudes) {
            EXPECT_GT(checks[1].Polygons, checks[0].Polygons) << "walls were made";
            EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1);
            EXPECT_NE(prints[1], prints[0]);
        } else {
            EXPECT_TRUE(HasMessage(reports[0], "Nothing was extruded"));
            EXPECT_EQ(checks[1].Polygons, checks[0].Polygons) << "no walls";
            EXPECT_EQ(steps[1].Undo, steps[0].Undo) << "no step";
            EXPECT_EQ(prints[1], prints[0]) << "the " << c.Name << " cap stays where it was";
        }
        EXPECT_EQ(prints[2], prints[0]) << "Undo gives back the project as it was opened";
    }
}
