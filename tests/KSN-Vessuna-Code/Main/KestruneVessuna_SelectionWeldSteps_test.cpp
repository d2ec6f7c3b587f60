// Storing a selection preset and the weld tool's Weld and Unweld buttons in
// the real program, reached with the pointer through the menus and the tool
// panel: each is one step that Edit > Undo takes back and Edit > Redo makes
// again, and what the step leaves is what the project saved then and opened
// again shows.
#include "KestruneVessuna_Run.h"
#include "KestruneVessuna_TestFiles.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

const std::string Undo = EditMenu("[u]U[/u]ndo", 600), Redo = EditMenu("[u]R[/u]edo", 600);
const std::string Manager = "click:Manager;wait:300;";

std::string SelectMenu(const std::string& item)
{
    return "click:[u]E[/u]dit;wait:300;hover:[u]S[/u]elect...;wait:400;click:" + item + ";wait:300;";
}
// The preset dialog answered with a name and OK.
std::string Store(const std::string& name)
{
    return SelectMenu("Create Selection Preset...") + "k:" + name + ";click:Ok;wait:300;";
}
std::string SaveAs(const fs::path& path)
{
    return "f:" + path.string() + ";click:[u]F[/u]ile;wait:300;click:Save Project [u]A[/u]s...;wait:500;";
}
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The steps on the undo and the redo list, per "mesh" step.
struct TSteps {
    int Undo = -1, Redo = -1;
};
std::vector<TSteps> ListedSteps(const std::string& output)
{
    std::vector<TSteps> out;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MESH ")) {
        TSteps s;
        std::istringstream(line) >> s.Undo >> s.Redo;
        out.push_back(s);
    }
    return out;
}

// The open-edge and seam bits (and hidden, locked) of the parts' vertices,
// per "weights" step, as "count f0 f1 ...".
std::vector<std::string> PartFlags(const std::string& output)
{
    return LinesAfter(output, "KSN_TEST_VERTEXFLAGS Parts.obj ");
}

// Vertex v's bits from such a line.
unsigned FlagOf(const std::string& line, int v)
{
    std::istringstream in(line);
    int count = 0;
    in >> count;
    std::string bits;
    for (int i = 0; i <= v && in >> bits; ++i) {}
    return unsigned(std::stoul(bits, nullptr, 16));
}

class KestruneVessunaSelectionWeldSteps : public KestruneVessunaRun {
protected:
    TScriptRun Session(const std::string& script, const std::string& arguments = "")
    {
        TScriptRun run = ReadScriptRun(Script(script + "quit", arguments));
        ExpectEveryClickFound(run.Run);
        return run;
    }
    std::string Parts() const { return "f:" + WriteTwoParts(root).string() + ";c:404;click:Ok;wait:500;"; }
};

constexpr unsigned kOpen = 0x80;

} // namespace

// Box Select over the ball, then Create Selection Preset... named "Brow":
// Undo takes the preset away (its row leaves the Manager) and leaves the
// selection of the box, Redo brings the row back, and the project saved then
// and opened again lists it and selects with it what was stored. The Undo
// used to take back the box instead, leaving the preset in place.
TEST_F(KestruneVessunaSelectionWeldSteps, StoringAPresetIsAStepUndoAndRedoTakeBackAndMakeAgain)
{
    const fs::path saved = root / "Preset.Kestrune";
    const std::string box = "usetool:Box Select;vp:-0.5,0.5;vm:-0.4,0.4;vm:-0.3,0.3;vr:-0.3,0.3;wait:300;";
    const TScriptRun run = Session(box + "report;mesh;" + Store("Brow") + Manager + "report;mesh;" + Undo +
                                   "report;mesh;" + Redo + "report;mesh;" + SaveAs(saved));
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ASSERT_EQ(run.Reports.size(), 4u);
    const std::vector<TSteps> steps = ListedSteps(run.Run.output);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1) << "storing is one step";
    EXPECT_EQ(steps[2].Undo, steps[0].Undo);
    EXPECT_EQ(steps[2].Redo, 1);
    EXPECT_EQ(steps[3].Undo, steps[1].Undo);
    EXPECT_EQ(steps[3].Redo, 0);
    const std::string row = "[1:Brow]";
    EXPECT_NE(run.Reports[1].TreeRows.find(row), std::string::npos) << run.Reports[1].TreeRows;
    EXPECT_EQ(run.Reports[2].TreeRows.find(row), std::string::npos) << "Undo took the preset away";
    EXPECT_NE(run.Reports[3].TreeRows.find(row), std::string::npos) << "Redo brought it back";
    auto ball = [&run](size_t report) {
        const auto prints = Fingerprints(run.Run.output, report);
        return prints.count("Ball") ? prints.at("Ball") : std::string("none");
    };
    EXPECT_EQ(ball(2), ball(0)) << "the box's selection stays through the Undo";
    ASSERT_TRUE(fs::exists(saved));

    const TScriptRun reopened =
        Session(SelectMenu("Clear All") + Manager + "dclick:Brow;wait:300;report;", Quoted(saved));
    SCOPED_TRACE(reopened.Run.output);
    ASSERT_EQ(reopened.Run.status, 0);
    ASSERT_EQ(reopened.Reports.size(), 1u);
    EXPECT_NE(reopened.Reports[0].TreeRows.find(row), std::string::npos) << reopened.Reports[0].TreeRows;
    EXPECT_EQ(Fingerprints(reopened.Run.output, 0).at("Ball"), ball(0)) << "the preset selects what was stored";
}

// The two parts selected whole and welded with Utilities > Weld Vertices >
// Weld: the weld is one step, Undo gives the seam back apart (its vertices
// on the border again) and Redo welds it again. The inner vertices of the
// seam (the hip's top row, 21 to 23, or the chest's bottom row standing on
// it) are inside the surface once welded, as the project saved and opened
// again has them; the weld used to leave them marked open until then.
// Unweld is a step the same way.
TEST_F(KestruneVessunaSelectionWeldSteps, WeldAndUnweldAreStepsAndTheSeamBitsMatchAReopenedProject)
{
    const fs::path saved = root / "Welded.Kestrune";
    const std::string weldPanel = "click:Utilities;wait:200;click:Weld Vertices;wait:300;";
    const TScriptRun run =
        Session(Parts() + "selecty:-1000;" + weldPanel + "weights;mesh;click:Weld;wait:500;weights;mesh;" + Undo +
                "weights;mesh;" + Redo + "weights;mesh;" + SaveAs(saved) + "click:Unweld;wait:500;weights;mesh;" +
                Undo + "weights;mesh;");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    const std::vector<std::string> flags = PartFlags(run.Run.output);
    const std::vector<TSteps> steps = ListedSteps(run.Run.output);
    ASSERT_EQ(flags.size(), 6u);
    ASSERT_EQ(steps.size(), 6u);
    // The seam's inner vertices, read through whichever copy leads.
    auto inner = [](const std::string& line) {
        unsigned bits = 0;
        for (int v : {21, 22, 23, 26, 27, 28}) bits |= FlagOf(line, v);
        return bits;
    };
    EXPECT_TRUE(inner(flags[0]) & kOpen) << "apart, the seam is a border";
    EXPECT_FALSE(inner(flags[1]) & kOpen) << "welded, it lies inside";
    EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1) << "Weld is one step";
    EXPECT_EQ(flags[2], flags[0]) << "Undo gives the seam back apart";
    EXPECT_EQ(steps[2].Redo, 1);
    EXPECT_EQ(flags[3], flags[1]) << "Redo welds it again";
    EXPECT_EQ(steps[3].Redo, 0);
    EXPECT_EQ(steps[4].Undo, steps[3].Undo + 1) << "Unweld is one step";
    EXPECT_EQ(flags[4], flags[0]) << "unwelded, the seam is a border again";
    EXPECT_EQ(flags[5], flags[1]) << "its Undo welds again";
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(Occurrences(saved, "weldmap"), 1) << "saved welded";

    const TScriptRun reopened = Session("weights;", Quoted(saved));
    SCOPED_TRACE(reopened.Run.output);
    ASSERT_EQ(reopened.Run.status, 0);
    const std::vector<std::string> read = PartFlags(reopened.Run.output);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], flags[1]) << "the weld's bits are those the reopened project builds";
}
