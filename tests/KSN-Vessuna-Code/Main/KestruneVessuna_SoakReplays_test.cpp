// Runs of the undo soak that once did not undo exactly, walked again in the
// real program with the pointer at window pixels: "Select Center" of the
// "Symmetry Utilities" over a cap of the default ball locked in a polygon
// layer, and Edit > Unlock All over a locked cap, each from vertex and from
// polygon selection, and a Delete Vertices click over a brushed polygon
// selection. Undo gives back the ball bit for bit, the weights the
// locked polygons held in polygon selection and the selection type
// included, and Redo gives back what the button or the menu item made.
#include "KestruneVessuna_Run.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

const std::string kEdit = "click:[u]E[/u]dit;wait:300;";
const std::string kUndo = kEdit + "click:[u]U[/u]ndo;wait:300;";
const std::string kRedo = kEdit + "click:[u]R[/u]edo;wait:300;";
// A new polygon layer takes the selection; cycling its state locks it.
const std::string kLockInANewLayer = "c:318;wait:300;click:Ok;wait:300;c:342;wait:500;";
const std::string kSymmetryUtilities = "click:Mo[u]d[/u]el;wait:300;toolbutton:Symmetry Utilities;wait:300;";
const std::string kProbe = "widget:Polygons;polygons;modelprint;mesh;";

// The ball's polygon weights of each "polygons" step, in step order.
std::vector<std::vector<double>> PolygonWeights(const std::string& output)
{
    std::vector<std::vector<double>> steps;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_POLYGON Ball ")) {
        int p = -1, material = 0, group = 0;
        double select = 0.0;
        std::istringstream(line) >> p >> material >> group >> select;
        if (p == 0) steps.emplace_back();
        if (!steps.empty()) steps.back().push_back(select);
    }
    return steps;
}

// What the kProbe steps of one run read, probe by probe.
struct TProbes {
    std::vector<TMesh> Steps;
    std::vector<std::string> Prints, Type;   // the model print; "Polygons" ticked
    std::vector<std::vector<double>> Weights;
    size_t Count() const
    {
        const size_t n = Steps.size();
        return Prints.size() == n && Type.size() == n && Weights.size() == n ? n : 0;
    }
};

TProbes ReadProbes(const std::string& output)
{
    return {Meshes(output), LinesAfter(output, "KSN_TEST_MODELPRINT "), LinesAfter(output, "KSN_TEST_WIDGET Polygons "),
            PolygonWeights(output)};
}

class KestruneVessunaSoakReplays : public KestruneVessunaRun {};

// The upper half of the ball selected, put in a new polygon layer and the
// layer locked (in polygon selection the locked polygons keep their weights,
// in vertex selection they have none),
// then "Select Center": one step that takes the centre line below the cap
// and leaves the program in vertex selection. Undo gives back the ball and
// the selection type as they were, Redo what the button made.
TEST_F(KestruneVessunaSoakReplays, SelectCenterOverALockedCapIsUndoneAndRedoneExactly)
{
    for (const bool polygons : {false, true}) {
        SCOPED_TRACE(polygons ? "from polygon selection" : "from vertex selection");
        const std::string script = "selecty:0;wait:300;" + std::string(polygons ? "click:Polygons;wait:300;" : "") +
                                   kLockInANewLayer + kSymmetryUtilities + kProbe + "click:Select Center;wait:300;" +
                                   kProbe + kUndo + kProbe + kRedo + kProbe + "quit";
        const TRun run = Script(script);
        ASSERT_EQ(run.status, 0) << run.output.substr(0, 4000);
        SCOPED_TRACE(run.output.substr(0, 4000));
        ExpectEveryClickFound(run);
        const TProbes probes = ReadProbes(run.output);
        ASSERT_EQ(probes.Count(), 4u);
        const auto& [steps, prints, type, weights] = probes;
        const std::string polygonType = "1 1 1", vertexType = "1 1 0";

        EXPECT_EQ(type[0], polygons ? polygonType : vertexType);
        int cap = 0;
        for (double w : weights[0]) cap += w == 1.0;
        if (polygons) {
            EXPECT_GT(cap, 100) << "the locked cap keeps its weights in polygon selection";
        } else {
            EXPECT_EQ(cap, 0) << "vertex selection has no weight for a locked polygon";
        }

        EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1) << "one step";
        EXPECT_EQ(type[1], vertexType) << "Select Center works in vertex selection";
        EXPECT_NE(prints[1], prints[0]) << "the centre line was taken";
        ASSERT_EQ(weights[1].size(), weights[0].size());
        for (size_t p = 0; p < weights[1].size(); ++p) {
            if (weights[0][p] == 1.0) {
                ASSERT_EQ(weights[1][p], 0.0) << "locked polygon " << p;
            }
        }

        EXPECT_EQ(steps[2].Undo, steps[0].Undo);
        EXPECT_EQ(prints[2], prints[0]) << "Undo gives back the ball bit for bit";
        EXPECT_EQ(weights[2], weights[0]);
        EXPECT_EQ(type[2], type[0]) << "and the selection type";

        EXPECT_EQ(steps[3].Undo, steps[1].Undo);
        EXPECT_EQ(prints[3], prints[1]) << "Redo gives back what the button made";
        EXPECT_EQ(type[3], vertexType);
    }
}

// The upper half of the ball locked from the Edit menu, then everything
// selected (the cap stays out) and Edit > Unlock All: one step, which Undo
// takes back bit for bit, with the weights the selection gave the cap's
// vertices and polygons as they were, and Redo gives again, from vertex and
// from polygon selection.
TEST_F(KestruneVessunaSoakReplays, UnlockAllOverASelectionIsUndoneAndRedoneExactly)
{
    for (const bool polygons : {false, true}) {
        SCOPED_TRACE(polygons ? "in polygon selection" : "in vertex selection");
        const std::string probe = "widget:Polygons;modelprint;mesh;";
        const std::string script = "selecty:0;wait:300;" + std::string(polygons ? "click:Polygons;wait:300;" : "") +
                                   kEdit + "click:Lo[u]c[/u]k Selected Surface;wait:800;c:236;wait:300;" + probe +
                                   kEdit + "click:Unloc[u]k[/u] All;wait:800;" + probe + kUndo + probe + kRedo +
                                   probe + "quit";
        const TRun run = Script(script);
        ASSERT_EQ(run.status, 0) << run.output.substr(0, 4000);
        SCOPED_TRACE(run.output.substr(0, 4000));
        ExpectEveryClickFound(run);
        const std::vector<TMesh> steps = Meshes(run.output);
        const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
        const std::vector<std::string> type = LinesAfter(run.output, "KSN_TEST_WIDGET Polygons ");
        ASSERT_EQ(steps.size(), 4u);
        ASSERT_EQ(prints.size(), 4u);
        ASSERT_EQ(type.size(), 4u);
        EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1) << "one step";
        EXPECT_NE(prints[1], prints[0]) << "the cap was unlocked";
        EXPECT_EQ(steps[2].Undo, steps[0].Undo);
        EXPECT_EQ(prints[2], prints[0]) << "Undo gives back the ball bit for bit";
        EXPECT_EQ(steps[3].Undo, steps[1].Undo);
        EXPECT_EQ(prints[3], prints[1]) << "Redo gives back what Unlock All made";
        for (const std::string& t : type) EXPECT_EQ(t, polygons ? "1 1 1" : "1 1 0");
    }
}

// A stroke of the Selection Brush in polygon selection weighs the polygons
// under it by its falloff, weights no vertex weight derives. A click of the
// touch-up modeller's Delete Vertices deletes the vertex under the pointer
// (it works in vertex selection); Undo gives back the ball, those polygon
// weights and the polygon selection; as with every modelling step, there is
// nothing to redo after it.
TEST_F(KestruneVessunaSoakReplays, ADeleteVerticesClickOverABrushedPolygonSelectionIsUndoneExactly)
{
    const std::string brush = "click:Polygons;wait:300;toolbutton:Selection Brush;wait:200;"
                              "vp:-0.15,0.1;vm:-0.05,0.12;vm:0.05,0.1;vm:0.15,0.12;vr:0.15,0.12;wait:300;";
    const std::string deleteVertices = "click:Mo[u]d[/u]el;wait:300;toolbutton:Touch-up Modeler;wait:300;"
                                       "click:Merge Points;wait:300;click:Delete Vertices@5,0;wait:300;";
    const TRun run = Script(brush + deleteVertices + kProbe + "vp:0.02,0.11;vr:0.02,0.11;wait:300;" + kProbe +
                            kUndo + kProbe + kRedo + kProbe + "quit");
    ASSERT_EQ(run.status, 0) << run.output.substr(0, 4000);
    SCOPED_TRACE(run.output.substr(0, 4000));
    ExpectEveryClickFound(run);
    const TProbes probes = ReadProbes(run.output);
    ASSERT_EQ(probes.Count(), 4u);
    const auto& [steps, prints, type, weights] = probes;
    int partial = 0;
    for (double w : weights[0]) partial += w > 0.0 && w < 1.0;
    EXPECT_GT(partial, 0) << "the brush's falloff weighs polygons in part";
    EXPECT_EQ(type[0], "1 1 1");

    EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1) << "one step";
    int vertices[2] = {0, 0};
    for (int i : {0, 1}) std::istringstream(prints[size_t(i)].substr(prints[size_t(i)].find(' '))) >> vertices[i];
    EXPECT_EQ(vertices[1], vertices[0] - 1) << "the vertex under the pointer was deleted";
    EXPECT_EQ(type[1], "1 1 1") << "the click goes back to polygon selection";

    EXPECT_EQ(steps[2].Undo, steps[0].Undo);
    EXPECT_EQ(prints[2], prints[0]) << "Undo gives back the ball bit for bit";
    EXPECT_EQ(weights[2], weights[0]) << "and the brushed polygon weights";
    EXPECT_EQ(type[2], type[0]) << "and the selection type";

    EXPECT_EQ(steps[3].Undo, steps[2].Undo);
    EXPECT_EQ(steps[3].Redo, 0);
    EXPECT_EQ(prints[3], prints[2]) << "an undone modelling step is not redone";
}

} // namespace
