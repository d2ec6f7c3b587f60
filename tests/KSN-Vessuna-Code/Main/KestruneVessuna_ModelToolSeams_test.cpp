// The Model tab's tools in the real program where what the user saw and what
// the tool did parted: the count Merge Vertices reports on a welded box, a
// Subdivide that divides nothing on a welded mesh, and the selection Delete
// Polygons leaves behind.
#include "KestruneVessuna_Run.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

const std::string kModelTab = "click:Mo[u]d[/u]el;wait:300;";
const std::string kUndo = "click:[u]E[/u]dit;wait:300;click:[u]U[/u]ndo;wait:300;";
const std::string kWeld = "click:Utilities;wait:200;click:Weld Vertices;wait:300;click:Weld;wait:300;";
const std::string kUnweld = "click:Utilities;wait:200;click:Weld Vertices;wait:300;click:Unweld;wait:300;";

std::string Import(const fs::path& obj) { return "f:" + obj.string() + ";c:404;click:Ok;wait:500;"; }

// Every "weights" step's weights of one object, in step order.
std::vector<std::vector<double>> Weights(const std::string& output, const std::string& object)
{
    std::vector<std::vector<double>> all;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_WEIGHTS " + object + " ")) {
        std::istringstream in(line);
        int count = 0;
        in >> count;
        std::vector<double> weights(size_t(std::max(count, 0)));
        for (double& w : weights) in >> w;
        all.push_back(weights);
    }
    return all;
}

// Every "geometry" step's polygon weights, in step order.
std::vector<std::vector<double>> PolygonWeights(const std::string& output)
{
    std::vector<std::vector<double>> all;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("KSN_TEST_GEOMETRY ", 0) == 0) all.emplace_back();
        if (line.rfind("KSN_TEST_P ", 0) != 0 || all.empty()) continue;
        std::istringstream in(line.substr(11));
        int index = 0, material = 0, group = 0;
        double select = 0.0;
        in >> index >> material >> group >> select;
        all.back().push_back(select);
    }
    return all;
}

int Nonzero(const std::vector<double>& weights)
{
    int n = 0;
    for (double w : weights) n += w != 0.0;
    return n;
}

class KestruneVessunaModelToolSeams : public KestruneVessunaRun {};

} // namespace

// The hard-edged box welded, then its points merged with the touch-up
// modeller: two front corners picked one after the other, or the top face's
// four points selected and the Merge Vertices button. Each welded point
// carries two copies that go with it, but the message counts the points the
// user merged, as on a box that was never welded (it said 6 and 12). Undo
// gives back the welded box.
TEST_F(KestruneVessunaModelToolSeams, MergeVerticesOnAWeldedBoxCountsThePointsNotTheirCopies)
{
    const fs::path box = WriteHardBox(root, false);
    // The box fills the first viewport front-on; its front corners stand at
    // about (+-0.49, +-0.58) there: the picks fall just inside the front face.
    const auto pick = [](const char* at) { return std::string("vp:") + at + ";vr:" + at + ";wait:300;"; };
    const struct {
        const char* Name;
        std::string Selection, Merge;
        const char* Message;
    } cases[] = {
        {"two corners picked", "", "toolbutton:Touch-up Modeler;wait:300;" + pick("-0.44,-0.52") +
         pick("0.44,-0.52"), "Merged 2 vertices in 1 object(s)"},
        {"the top face selected", "selecty:0.5;", "usetool:Touch-up Modeler;wait:300;click:Merge Vertices;wait:500;",
         "Merged 4 vertices in 1 object(s)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Script(Import(box) + kModelTab + "selecty:-5;" + kWeld + kModelTab + c.Selection +
                                "mesh;modelprint;" + c.Merge + "mesh;meshcheck;report;" + kUndo +
                                "mesh;modelprint;quit");
        ASSERT_EQ(run.status, 0) << run.output;
        ExpectEveryClickFound(run);
        const std::vector<TReport> reports = ReadReports(run.output);
        ASSERT_EQ(reports.size(), 1u) << run.output;
        EXPECT_TRUE(HasMessage(reports[0], c.Message)) << run.output.substr(0, 4000);
        const std::vector<TMesh> steps = Meshes(run.output);
        ASSERT_EQ(steps.size(), 3u);
        EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1) << "one step for the merge";
        EXPECT_NE(steps[1].Positions, steps[0].Positions) << "the points moved";
        const std::vector<TMeshCheck> checks = MeshChecks(run.output);
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_EQ(checks[0].Broken, 0);
        const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
        ASSERT_EQ(prints.size(), 2u);
        EXPECT_EQ(prints[1], prints[0]) << "Undo gives back the welded box";
    }
}

// The box with one raised corner, welded, then Subdivide Selected. With only
// that corner selected no edge has both ends selected and nothing divides:
// the mesh stays welded and untouched, no step is recorded, and Unweld then
// takes the weld apart as one step (the run used to make the welding
// permanent, record a step and leave Unweld nothing to do). With the top
// face selected the welding is made permanent for the division, as before;
// with "Maximum Polygons" below the result the run is refused, records its
// step, and leaves the welding as it was.
TEST_F(KestruneVessunaModelToolSeams, ASubdivideThatDividesNothingKeepsTheWeldAndTheUndoList)
{
    const fs::path box = WriteHardBox(root, true);
    const std::string maximum5 = "p:940,146;r:940,146;d:940,146;k:5\\r;wait:300;h:500,500;";
    const struct {
        const char* Name;
        std::string Selection, Settings;
        int Steps;          // the undo steps Subdivide Selected adds
        bool Permanent;     // the welding made permanent
        bool Changed;       // the mesh changed
    } cases[] = {
        {"the raised corner alone", "selecty:1.2;", "", 0, false, false},
        {"the top face", "selecty:0.5;", "", 1, true, true},
        {"the top face over the limit", "selecty:0.5;", maximum5, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Script(Import(box) + kModelTab + "selecty:-5;" + kWeld + c.Selection + kModelTab +
                                "usetool:Subdivide Selected;wait:300;" + c.Settings + "mesh;modelprint;"
                                "click:Subdivide Selected;wait:500;mesh;modelprint;report;" + kUnweld +
                                "mesh;quit");
        ASSERT_EQ(run.status, 0) << run.output;
        ExpectEveryClickFound(run);
        const std::vector<TReport> reports = ReadReports(run.output);
        ASSERT_EQ(reports.size(), 1u) << run.output;
        EXPECT_EQ(HasMessage(reports[0], "Modeling operation has made the vertex welding"), c.Permanent);
        const std::vector<TMesh> steps = Meshes(run.output);
        ASSERT_EQ(steps.size(), 3u);
        EXPECT_EQ(steps[1].Undo, steps[0].Undo + c.Steps);
        const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
        ASSERT_EQ(prints.size(), 2u);
        EXPECT_EQ(prints[1] != prints[0], c.Changed) << "the mesh, corners and weights";
        EXPECT_EQ(steps[2].Undo, steps[1].Undo + (c.Permanent ? 0 : 1))
            << "Unweld takes a weld that is still there apart, as a step";
    }
}

// Part of the ball box-selected and Delete Polygons, in polygon and in
// vertex selection mode: the selected polygons go and nothing stays
// selected, neither a vertex nor a polygon. In polygon mode the faint
// weights at the rim of the box (too faint to be deleted or drawn) used to
// come back after the delete on the remaining polygons and vertices, where
// the next deformation moved them. Undo gives back the ball and its
// selection.
TEST_F(KestruneVessunaModelToolSeams, DeletePolygonsLeavesNoSelectionBehind)
{
    const std::string selectCap = "usetool:Box Select;vp:-0.3,0.1;vm:0,0.2;vm:0.3,0.4;vr:0.3,0.4;wait:300;";
    const struct {
        const char* Name;
        std::string Mode;
    } cases[] = {{"polygons", "click:Polygons;wait:300;"}, {"vertices", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Script(kModelTab + c.Mode + selectCap + "usetool:Touch-up Modeler;wait:300;"
                                "weights;modelprint;mesh;click:Delete Polygons;wait:500;mesh;report;weights;"
                                "geometry;" + kUndo + "modelprint;quit");
        ASSERT_EQ(run.status, 0) << run.output;
        ExpectEveryClickFound(run);
        const std::vector<TReport> reports = ReadReports(run.output);
        ASSERT_EQ(reports.size(), 1u);
        bool deleted = false;
        for (const std::string& m : reports[0].Messages) deleted |= m.find("Deleted ") != std::string::npos;
        EXPECT_TRUE(deleted) << run.output.substr(0, 3000);
        const std::vector<TMesh> steps = Meshes(run.output);
        ASSERT_EQ(steps.size(), 2u);
        EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1);

        const std::vector<std::vector<double>> weights = Weights(run.output, "Ball");
        ASSERT_EQ(weights.size(), 2u);
        EXPECT_GT(Nonzero(weights[0]), 0) << "the box selected part of the ball";
        EXPECT_LT(weights[1].size(), weights[0].size()) << "the vertices of the deleted polygons went";
        EXPECT_EQ(Nonzero(weights[1]), 0) << "no vertex keeps a weight after the delete";
        const std::vector<std::vector<double>> polygons = PolygonWeights(run.output);
        ASSERT_EQ(polygons.size(), 1u);
        EXPECT_FALSE(polygons[0].empty());
        EXPECT_EQ(Nonzero(polygons[0]), 0) << "no polygon keeps a weight after the delete";

        const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
        ASSERT_EQ(prints.size(), 2u);
        EXPECT_EQ(prints[1], prints[0]) << "Undo gives back the ball and its selection";
    }
}
