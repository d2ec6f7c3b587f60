// Paths the undo soak walks, walked again in the real program with the
// pointer at window pixels: a chisel stroke moves the default ball off its
// centre line, then each button of the "Symmetry Utilities" panel is pressed
// on the Model tab, symmetry on and the whole ball selected. A button that
// acts records one step, which Edit > Undo takes back to the ball of before,
// bit for bit; a button that refuses changes nothing and records nothing.
// And a run the soak found: a polygon group or a material picked next to a
// locked cap leaves the cap's border alone, so a modelling step after it is
// undone to the selection of before.
#include "KestruneVessuna_Run.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

const std::string kEdit = "click:[u]E[/u]dit;wait:300;";
const std::string kUndo = kEdit + "click:[u]U[/u]ndo;wait:500;";
const std::string kSymmetryUtilities = "click:Mo[u]d[/u]el;wait:300;toolbutton:Symmetry Utilities;wait:300;";
const std::string kProbe = "report;modelprint;mesh;";
// The panel's symmetry switched on, and the whole ball selected: the buttons
// work on the selection, and two of them only with symmetry on.
const std::string kUseSymmetry = "click:Mirror and Symmetry@215,10;wait:300;click:Use Symmetry;wait:1000;";
const std::string kSelectAll = kEdit + "hover:[u]S[/u]elect...;wait:400;click:Select All;wait:300;";

// What one probe read: the steps, the resolved shape and the model.
struct TProbe {
    TMesh Steps;
    std::string Shape, Model;
};

std::vector<TProbe> Probes(const std::string& output)
{
    std::vector<TProbe> probes;
    const std::vector<std::string> shapes = LinesAfter(output, "KSN_TEST_FINGERPRINT ");
    const std::vector<std::string> models = LinesAfter(output, "KSN_TEST_MODELPRINT ");
    const std::vector<TMesh> steps = Meshes(output);
    for (size_t i = 0; i < steps.size() && i < shapes.size() && i < models.size(); ++i)
        probes.push_back({steps[i], shapes[i], models[i]});
    return probes;
}

// The ball's vertex weights and flags of each "weights" step, in step order.
struct TWeights {
    std::vector<double> Weight;
    std::vector<unsigned> Flags;
};

std::vector<TWeights> BallWeights(const std::string& output)
{
    std::vector<TWeights> steps;
    const std::vector<std::string> weights = LinesAfter(output, "KSN_TEST_WEIGHTS Ball ");
    const std::vector<std::string> flags = LinesAfter(output, "KSN_TEST_VERTEXFLAGS Ball ");
    for (size_t i = 0; i < weights.size() && i < flags.size(); ++i) {
        TWeights step;
        std::istringstream w(weights[i]), f(flags[i]);
        int count = 0;
        w >> count;
        f >> count;
        double value;
        while (w >> value) step.Weight.push_back(value);
        unsigned bits;
        while (f >> std::hex >> bits) step.Flags.push_back(bits);
        steps.push_back(step);
    }
    return steps;
}

class KestruneVessunaSoakFinds : public KestruneVessunaRun {};

} // namespace

// Each button in a run of its own, after the same stroke: the step it
// records is undone exactly, or it refuses and leaves the ball alone.
TEST_F(KestruneVessunaSoakFinds, EverySymmetryUtilityAfterAStrokeIsUndoneExactly)
{
    const TRun layout = Script("report;quit");
    const std::vector<TReport> reports = ReadReports(layout.output);
    ASSERT_EQ(reports.size(), 1u) << layout.output;
    const TBallPoints ball(reports[0].Viewport);
    ASSERT_GT(ball.Unit, 200) << layout.output;
    std::string stroke =
        "click:[u]M[/u]orph;wait:300;toolbutton:Bulge Chisel;wait:200;p:" + ball.At(0.05, -0.1) + ";";
    for (int i = 1; i <= 6; ++i) stroke += "m:" + ball.At(0.05 + 0.03 * i, -0.1 + 0.02 * i) + ";";
    stroke += "wait:150;r:" + ball.At(0.23, 0.02) + ";wait:500;";

    int acted = 0;
    for (const char* button : {"Snap To Center", "Shift To Center", "Select Center",
                               "Make Polygon Winding Consistent", "Create Symmetric Half"}) {
        SCOPED_TRACE(button);
        const TRun run = Script(stroke + kSymmetryUtilities + kUseSymmetry + kSelectAll + kProbe + "click:" + button + ";wait:800;" + kProbe +
                                kUndo + kProbe + "quit");
        ASSERT_EQ(run.status, 0) << run.output.substr(0, 4000);
        ExpectEveryClickFound(run);
        const std::vector<TProbe> p = Probes(run.output);
        ASSERT_EQ(p.size(), 3u) << run.output.substr(0, 4000);
        const TProbe &before = p[0], &after = p[1], &undone = p[2];
        ASSERT_EQ(before.Steps.Undo, 2) << "the stroke and the selection";
        if (after.Steps.Undo == before.Steps.Undo) {
            EXPECT_EQ(after.Shape, before.Shape) << "refused: nothing changed";
            EXPECT_EQ(after.Model, before.Model);
            continue;
        }
        ++acted;
        EXPECT_EQ(after.Steps.Undo, before.Steps.Undo + 1) << "one step";
        EXPECT_EQ(undone.Steps.Undo, before.Steps.Undo);
        EXPECT_EQ(undone.Shape, before.Shape) << "Undo gives back the stroked ball";
        EXPECT_EQ(undone.Model, before.Model);
    }
    EXPECT_GE(acted, 3) << "most buttons act on the stroked ball";
}

// The upper cap of the ball locked from the Edit menu, then in vertex
// selection the Picker of type "Group" clicked on the ball, or a double click
// on the ball's material row in the Manager ("Select Material(s)"), or
// "Select Layer(s)" of a layer holding the whole ball: every
// unlocked vertex takes the weight, the cap's vertices (its border too,
// which the unlocked polygons below share) keep none. A subdivision on the
// Model tab and Edit > Undo then give back the ball and its selection bit
// for bit.
TEST_F(KestruneVessunaSoakFinds, AGroupOrMaterialPickedNextToALockedCapLeavesItsBorderAndIsUndoneExactly)
{
    struct TCase {
        const char* Name;
        std::string Pick;
    };
    // With the Manager shown, the "Materials" heading's folder icon is at
    // (785, 163), the ball's folder below it at (808, 180).
    const TCase cases[] = {
        {"the Picker's group",
         "toolbutton:Picker;wait:200;click:Object;wait:200;click:Group;wait:200;vp:0,0;vr:0,0;wait:500;"},
        {"Select Material(s)", "click:Manager;wait:300;" + pointer::Click(785, 163) + "wait:300;" + pointer::Click(808, 180) +
                                   "wait:300;dclick:Default;wait:500;"},
        // A new layer, the whole ball added to it, then the layer selected.
        {"Select Layer(s)", "c:318;wait:300;click:Ok;wait:300;c:327;wait:300;c:329;wait:500;"},
    };
    const std::string probe = "weights;modelprint;mesh;";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Script("selecty:0;wait:300;" + kEdit + "click:Lo[u]c[/u]k Selected Surface;wait:800;" +
                                c.Pick + probe + "click:Mo[u]d[/u]el;wait:300;K:sa:d;wait:800;" + probe + kUndo +
                                probe + "quit");
        ASSERT_EQ(run.status, 0) << run.output.substr(0, 4000);
        ExpectEveryClickFound(run);
        const std::vector<TWeights> w = BallWeights(run.output);
        const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
        const std::vector<TMesh> steps = Meshes(run.output);
        ASSERT_EQ(w.size(), 3u) << run.output.substr(0, 4000);
        ASSERT_EQ(prints.size(), 3u);
        ASSERT_EQ(steps.size(), 3u);

        const TWeights& picked = w[0];
        ASSERT_EQ(picked.Weight.size(), picked.Flags.size());
        int locked = 0, lockedWeighed = 0, free = 0, freeWeighed = 0;
        for (size_t v = 0; v < picked.Weight.size(); ++v) {
            if (picked.Flags[v] & 4u) {
                ++locked;
                lockedWeighed += picked.Weight[v] != 0.0;
            } else if (!(picked.Flags[v] & 1u)) {
                ++free;
                freeWeighed += picked.Weight[v] == 1.0;
            }
        }
        EXPECT_GT(locked, 100) << "the cap is locked";
        EXPECT_EQ(lockedWeighed, 0) << "locked vertices that took a weight";
        EXPECT_GT(free, 100);
        EXPECT_EQ(freeWeighed, free) << "the rest of the ball is picked";

        EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1) << "the subdivision is one step";
        EXPECT_NE(prints[1], prints[0]);
        EXPECT_EQ(steps[2].Undo, steps[0].Undo);
        EXPECT_EQ(prints[2], prints[0]) << "Undo gives back the ball bit for bit";
        EXPECT_EQ(w[2].Weight, picked.Weight) << "and the picked weights";
    }
}
