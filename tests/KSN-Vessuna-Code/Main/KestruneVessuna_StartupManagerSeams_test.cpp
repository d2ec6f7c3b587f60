// Small seams a new user meets in the real program, driven by pointer and key
// events at window pixels: a sculpted project given on the command line
// comes up with its levels built once (a build takes seconds), showing its
// sculpt; the Manager's "Estimated Poly Count" follows a Max Polys typed into
// its gauge on both sides of a level's polygon count; the Sculpt brush's
// keys come back with a press in a view after a click outside the views
// took them; and "Create Symmetric Half" refused for "Use Symmetry" off
// leaves neither the mesh nor the undo list changed.
#include "KestruneVessuna_Run.h"

#include <fstream>
#include <sstream>

namespace {

using namespace ksn_run;

std::string Click(int x, int y) { return "p:" + At(x, y) + ";r:" + At(x, y) + ";"; }

// The Manager tab and, in it, the default ball's row expanded.
const std::string kManagerWithBallOpen = "p:873,42;r:873,42;wait:300;click:Ball@-6,6;wait:300;";

// "KSN_TEST_SUBD name enabled levels current vertices polygons sculpt ...".
struct TLevels {
    int Levels = -1, Vertices = -1;
    double Sculpt = -1.0;
};

std::vector<TLevels> Levels(const std::string& output)
{
    std::vector<TLevels> out;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_SUBD ")) {
        std::istringstream in(line);
        std::string name;
        int enabled = 0, current = 0, polygons = 0;
        TLevels l;
        in >> name >> enabled >> l.Levels >> current >> l.Vertices >> polygons >> l.Sculpt;
        out.push_back(l);
    }
    return out;
}

std::vector<int> LevelBuilds(const std::string& output)
{
    std::vector<int> out;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_SUBDBUILDS ")) out.push_back(std::stoi(line));
    return out;
}

// The rows of the Manager tree that each report showed, "[depth:caption]...".
std::vector<std::string> TreeRows(const std::string& output)
{
    std::vector<std::string> rows;
    for (const TReport& r : ReadReports(output)) rows.push_back(r.TreeRows);
    return rows;
}

class KestruneVessunaStartupManagerSeams : public KestruneVessunaRun {};

} // namespace

// The default ball with a sculpt layer, its levels built and a stroke of the
// Sculpt brush, saved; given on the command line the project comes up with
// its levels built once (they were built, dropped and built again), the
// stroke on the view and no request to build them again; File > Open with
// the Sculpt brush in hand brings it the same way. The default project,
// which has no sculpt, builds none.
TEST_F(KestruneVessunaStartupManagerSeams, ASculptedProjectOnTheCommandLineBuildsItsLevelsOnce)
{
    const TScriptRun layout = ReadScriptRun(Script("node:Sculpt Layers;report;subdbuilds;subd;quit"));
    ASSERT_EQ(layout.Run.status, 0) << layout.Run.output;
    ASSERT_TRUE(layout.Nodes.count("Sculpt Layers")) << layout.Run.output;
    ASSERT_FALSE(layout.Reports.empty());
    EXPECT_EQ(LevelBuilds(layout.Run.output), std::vector<int>{0}) << "the default ball has no sculpt";
    const TNodeRect panel = layout.Nodes.at("Sculpt Layers");
    const int* v = layout.Reports.front().Viewport;
    ASSERT_GT(v[2], 200) << layout.Run.output;
    const int x = v[0] + v[2] / 2 - 30, y = v[1] + v[3] / 2 - 30;

    // The layer from the panel's invitation, the levels from the Manager tab
    // ("No" to saving first), a stroke, Save As.
    const fs::path saved = root / "tmp" / "Sculpted.Kestrune";
    std::string script = Click(panel.x + panel.w - 8, panel.y + 7) + "P:" + At(panel.x + 60, panel.y + 46) +
                         ";R:" + At(panel.x + 60, panel.y + 46) +
                         ";wait:300;click:Create New Layer...;wait:300;k:Detail;click:Ok;wait:300;";
    script += kManagerWithBallOpen + "answer:n;click:Initialize Object;wait:1500;usetool:Sculpt;wait:300;";
    script += "p:" + At(x, y) + ";";
    for (int i = 1; i <= 4; ++i) script += "m:" + At(x + 8 * i, y + 4 * i) + ";";
    script += "r:" + At(x + 32, y + 16) + ";wait:500;subdbuilds;subd;f:" + saved.string() + ";c:378;wait:1500;quit";
    const TRun made = Script(script);
    ASSERT_EQ(made.status, 0) << made.output;
    ExpectEveryClickFound(made);
    const std::vector<TLevels> sculpted = Levels(made.output);
    ASSERT_EQ(sculpted.size(), 1u) << made.output;
    ASSERT_GT(sculpted[0].Levels, 1) << made.output;
    ASSERT_GT(sculpted[0].Sculpt, 0.01) << "the stroke moved the top level\n" << made.output;
    EXPECT_EQ(LevelBuilds(made.output), std::vector<int>{1}) << "Initialize Object";
    ASSERT_TRUE(fs::exists(saved));

    const TRun opened = Script("wait:500;subdbuilds;subd;report;quit", "'" + saved.string() + "'");
    ASSERT_EQ(opened.status, 0) << opened.output;
    SCOPED_TRACE(opened.output);
    EXPECT_EQ(LevelBuilds(opened.output), std::vector<int>{1}) << "built once";
    const std::vector<TLevels> reopened = Levels(opened.output);
    ASSERT_EQ(reopened.size(), 1u);
    EXPECT_EQ(reopened[0].Levels, sculpted[0].Levels);
    EXPECT_EQ(reopened[0].Vertices, sculpted[0].Vertices);
    EXPECT_NEAR(reopened[0].Sculpt, sculpted[0].Sculpt, 0.005) << "the stroke is on the view";
    const TReport report = ReadReport(opened.output);
    ASSERT_TRUE(report.Complete);
    EXPECT_FALSE(HasMessage(report, "re-initialize"));
    EXPECT_TRUE(ObjectDrawn(report));

    // The same with File > Open over the default ball, the Sculpt brush in
    // hand (its mode, entered again after the load, dropped the levels).
    const TRun open =
        Script("usetool:Sculpt;wait:300;f:" + saved.string() + ";c:368;wait:1000;subdbuilds;subd;report;quit");
    ASSERT_EQ(open.status, 0) << open.output;
    EXPECT_EQ(LevelBuilds(open.output), std::vector<int>{1}) << open.output;
    const std::vector<TLevels> read = Levels(open.output);
    ASSERT_EQ(read.size(), 1u) << open.output;
    EXPECT_EQ(read[0].Levels, sculpted[0].Levels);
    EXPECT_NEAR(read[0].Sculpt, sculpted[0].Sculpt, 0.005);
    EXPECT_FALSE(HasMessage(ReadReport(open.output), "re-initialize"));
}

// Max Polys typed into its gauge in the Manager tab: the estimated count
// below it follows at once (it kept the old number until the tree was built
// again for some other reason). The ball's 3,456 polygons quadruple to
// 13,824 exactly at that budget and stay 3,456 one below it.
TEST_F(KestruneVessunaStartupManagerSeams, TheEstimatedPolyCountFollowsMaxPolysTypedIntoItsGauge)
{
    const TScriptRun layout = ReadScriptRun(Script(kManagerWithBallOpen + "node:Max Polys;node:Edit Field;quit"));
    ASSERT_EQ(layout.Run.status, 0) << layout.Run.output;
    const TNodeRect field = FieldOfRow(layout, "Max Polys");
    ASSERT_GT(field.w, 20) << layout.Run.output;

    const TRun run = Script(kManagerWithBallOpen + "report;" + TypeStrength(field, 13824) + "report;" +
                            TypeStrength(field, 13823) + "report;" + TypeStrength(field, 1000000) + "report;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<std::string> rows = TreeRows(run.output);
    ASSERT_EQ(rows.size(), 4u);
    const char* const expected[] = {"[3:Estimated Poly Count - 884,736]", "[3:Estimated Poly Count - 13,824]",
                                    "[3:Estimated Poly Count - 3,456]", "[3:Estimated Poly Count - 884,736]"};
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_NE(rows[i].find(expected[i]), std::string::npos) << "report " << i << ": " << rows[i];
    // Each typed value is what the gauge stored.
    const std::vector<TReport> reports = ReadReports(run.output);
    EXPECT_TRUE(HasMessage(reports[1], "Max Polys - 13,824"));
    EXPECT_TRUE(HasMessage(reports[2], "Max Polys - 13,823"));
    EXPECT_TRUE(HasMessage(reports[3], "Max Polys - 1,000,000"));
}

// The Sculpt brush's key b (bake the displacement maps, which first says
// so in a box) after presses in and out of the views: a press outside the
// views takes the keys from the brush, a press in a view gives them back (it
// never did; only choosing the brush again did).
TEST_F(KestruneVessunaStartupManagerSeams, TheSculptBrushsKeysComeBackWithAPressInAView)
{
    const TRun layout = Script("report;quit");
    ASSERT_EQ(layout.status, 0) << layout.output;
    const TReport where = ReadReport(layout.output);
    const int* v = where.Viewport;
    ASSERT_GT(v[2], 200) << layout.output;
    // The view's background, by its lower left corner, away from the ball.
    const std::string inView = Click(v[0] + 20, v[1] + v[3] - 20);
    struct TCase {
        const char* Name;
        std::string Press;
        bool Reaches;
    } cases[] = {
        {"the brush just chosen", "", true},
        {"a press on the Manager tab", "p:873,42;r:873,42;p:800,42;r:800,42;", false},
        {"then a press in the view", inView, true},
        {"a press below the views", Click(v[0] + v[2] / 2, v[1] + v[3] + 20), false},
        {"then a press in the view again", inView, true},
        {"another press in the view", inView, true},
    };
    std::string script = "usetool:Sculpt;wait:300;";
    for (const TCase& c : cases) script += c.Press + "wait:200;key:b;wait:300;";
    const TRun run = Script(script + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);

    // Whether a bake box came between each "key:b" and the next step.
    std::vector<bool> baked;
    std::istringstream lines(run.output);
    bool afterKey = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("KSN_TEST_STEP ", 0) == 0) {
            afterKey = line == "KSN_TEST_STEP key:b";
            if (afterKey) baked.push_back(false);
        } else if (afterKey && line == "KSN_TEST_DIALOG: Baking displacement map(s)") {
            baked.back() = true;
        }
    }
    ASSERT_EQ(baked.size(), std::size(cases));
    for (size_t i = 0; i < baked.size(); ++i) EXPECT_EQ(baked[i], cases[i].Reaches) << cases[i].Name;
}

// "Create Symmetric Half" on a half grid imported above the ball, with "Use
// Symmetry" off: refused with the message, the symmetry panel opened, and
// neither the mesh nor the undo list changed; with it on, the grid is
// mirrored in one undo step that Edit > Undo takes back to the imported grid.
TEST_F(KestruneVessunaStartupManagerSeams, ARefusedSymmetricHalfChangesNothingAndRecordsNothing)
{
    const fs::path grid = root / "Grid.obj";
    {
        std::ofstream o(grid);
        const double xs[] = {-0.6, -0.4, -0.2, 0.0}, ys[] = {1.3, 1.5, 1.7};
        for (double y : ys)
            for (double x : xs) o << "v " << x << " " << y << " 0\n";
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 4; ++i) o << "vt " << i / 3.0 << " " << j * 0.5 << "\n";
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i) {
                const int a = j * 4 + i + 1;
                o << "f " << a << "/" << a << " " << a + 1 << "/" << a + 1 << " " << a + 5 << "/" << a + 5 << " "
                  << a + 4 << "/" << a + 4 << "\n";
            }
    }
    const std::string select = "usetool:Box Select;vp:-0.4,0.4;vm:-0.39,0.41;vm:0,0.59;vm:0.4,0.78;vr:0.4,0.78;"
                               "wait:300;toolbutton:Symmetry Utilities;wait:300;";
    const std::string state = "mesh;meshcheck;modelprint;";
    const TRun run = Script("f:" + grid.string() + ";c:404;click:Ok;wait:800;click:Mo[u]d[/u]el;" + select + state +
                            "click:Create Symmetric Half;wait:500;" + state + "report;widget:Use Symmetry;" +
                            "click:Use Symmetry;wait:1000;" + select + state + "click:Create Symmetric Half;wait:500;" +
                            state + "click:[u]E[/u]dit;wait:200;click:[u]U[/u]ndo;wait:500;" + state + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TMesh> mesh = Meshes(run.output);
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(mesh.size(), 5u);
    ASSERT_EQ(checks.size(), 5u);
    ASSERT_EQ(prints.size(), 5u);
    EXPECT_EQ(checks[0].SelectedVertices, 12) << "the grid is selected";

    // Refused: the message, the panel with the switch shown, nothing changed.
    EXPECT_TRUE(HasMessage(ReadReport(run.output), "Please turn on the \"Use Symmetry\" option"));
    EXPECT_NE(run.output.find("KSN_TEST_WIDGET Use Symmetry 1"), std::string::npos) << "the panel opened";
    EXPECT_EQ(prints[1], prints[0]);
    EXPECT_EQ(mesh[1].Undo, mesh[0].Undo) << "no undo step";
    EXPECT_EQ(mesh[1].Redo, mesh[0].Redo);

    // Allowed: mirrored across the centre column, one step, undone exactly.
    EXPECT_EQ(checks[3].Vertices, 21);
    EXPECT_EQ(checks[3].Polygons, 12);
    EXPECT_EQ(checks[3].Broken, 0);
    EXPECT_EQ(mesh[3].Undo, mesh[2].Undo + 1);
    EXPECT_EQ(mesh[4].Undo, mesh[2].Undo);
    EXPECT_EQ(prints[4], prints[2]);
}
