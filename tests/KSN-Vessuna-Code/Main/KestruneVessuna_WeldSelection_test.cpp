// Selecting on welded parts in the real program: the copies of the seam are
// never drawn and the polygons name their masters, yet every selection leaves
// each copy with its master's weight, as the next deformation would give it;
// otherwise that deformation changes weights outside its own step and a
// later Undo gives back others.
#include "KestruneVessuna_Run.h"
#include "KestruneVessuna_TestFiles.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

// The parts' vertex weights, per "weights" step.
std::vector<std::vector<double>> PartWeights(const std::string& output)
{
    std::vector<std::vector<double>> out;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_WEIGHTS Parts.obj ")) {
        std::istringstream in(line);
        int count = 0;
        in >> count;
        std::vector<double> w(size_t(std::max(count, 0)), -1.0);
        for (double& x : w) in >> x;
        out.push_back(w);
    }
    return out;
}

class KestruneVessunaWeldSelection : public KestruneVessunaRun {
protected:
    // The parts imported, box-selected whole and welded with Utilities > Weld
    // Vertices > Weld (the chest's bottom row onto the hip's top row), then
    // the selection cleared.
    std::string WeldedParts() const
    {
        return "f:" + WriteTwoParts(root).string() + ";c:404;click:Ok;wait:500;" +
               "usetool:Box Select;vp:0.1,-0.95;vm:0.5,0;vm:0.98,0.95;vr:0.98,0.95;wait:300;"
               "click:Utilities;wait:200;click:Weld Vertices;wait:300;click:Weld;wait:300;"
               "click:[u]E[/u]dit;wait:300;hover:[u]S[/u]elect...;wait:300;click:Clear All;wait:300;";
    }
};

} // namespace

// A box over the seam's right half and the chest above it, and one over the
// hip and the seam: the seam's copies (hip row 20 to 24, chest row 25 to
// 29, one of each pair drawn) carry the weights of the vertices they stand
// on. They used to stay unselected.
TEST_F(KestruneVessunaWeldSelection, BoxSelectOnWeldedPartsGivesTheCopiesTheirMastersWeights)
{
    struct TCase {
        const char* Name;
        std::string Box;
    };
    const TCase cases[] = {
        {"over the seam and the chest", "vp:0.3,-0.1;vm:0.5,0;vm:0.98,0.5;vr:0.98,0.5;wait:300;"},
        {"over the hip and the seam", "vp:0.3,-0.5;vm:0.5,0;vm:0.98,0.3;vr:0.98,0.3;wait:300;"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Script(WeldedParts() + "weights;usetool:Box Select;" + c.Box + "weights;quit");
        ASSERT_EQ(run.status, 0) << run.output;
        SCOPED_TRACE(run.output);
        ExpectEveryClickFound(run);
        const std::vector<std::vector<double>> weights = PartWeights(run.output);
        ASSERT_EQ(weights.size(), 2u);
        ASSERT_EQ(weights[1].size(), 50u);
        for (double w : weights[0]) EXPECT_EQ(w, 0.0) << "cleared after the weld";
        int selectedPairs = 0;
        for (int i = 0; i < 5; ++i) {
            const double hip = weights[1][size_t(20 + i)], chest = weights[1][size_t(25 + i)];
            EXPECT_EQ(hip, chest) << "seam pair " << 20 + i << ", " << 25 + i;
            if (hip > 0.5 || chest > 0.5) ++selectedPairs;
        }
        EXPECT_GE(selectedPairs, 2) << "the box took in the seam's right half";
    }
}
