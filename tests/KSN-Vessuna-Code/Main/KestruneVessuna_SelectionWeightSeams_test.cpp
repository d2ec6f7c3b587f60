// Selection weights, presets and hidden or locked surfaces in the real
// program, reached with the pointer as a user reaches them: a Selection Brush
// stroke across the default ball, the operations of Edit > Select... (each one
// step that Edit > Undo and Redo give back exactly), presets kept in a folder,
// replaced, renamed and applied again after the project was saved and opened,
// surfaces hidden and locked by the selection that stay hidden and locked in
// the reopened project until Unhide All and Unlock All, Unhide All's
// question about hidden layers, and the warning of Hide and Lock Selected
// Surface with nothing selected.
#include "KestruneVessuna_Run.h"

namespace {

constexpr int kNoPanel[4] = {0, 0, 0, 0};

class KestruneVessunaSelectionWeightSeams : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        const TRun layout = Script("node:Display Groups;report;quit");
        ASSERT_EQ(layout.status, 0) << layout.output;
        const TReport where = ReadReport(layout.output);
        ball = TBallPoints(where.Viewport);
        ASSERT_GT(ball.Unit, 200) << layout.output;
        const std::map<std::string, TNodeRect> nodes = Nodes(layout.output);
        ASSERT_TRUE(nodes.count("Display Groups")) << layout.output;
        groups = nodes.at("Display Groups");
    }

    TScriptRun Session(const std::string& script, const std::string& arguments = "")
    {
        return ReadScriptRun(Script(script, arguments));
    }

    // A Selection Brush stroke between two points of the ball (fractions of
    // the panel's smaller side from its centre).
    std::string Stroke(double x0, double y0, double x1, double y1) const
    {
        const std::string from = ball.At(x0, y0), to = ball.At(x1, y1);
        const int ax = std::stoi(from), ay = std::stoi(from.substr(from.find(',') + 1));
        const int bx = std::stoi(to), by = std::stoi(to.substr(to.find(',') + 1));
        return DragSteps(ax, ay, bx, by, 500);
    }

    TBallPoints ball{kNoPanel};
    TNodeRect groups;   // the polygon layers' panel of the layer window
};

std::string SelectMenu(const std::string& item)
{
    return "click:[u]E[/u]dit;wait:300;hover:[u]S[/u]elect...;wait:400;click:" + item + ";wait:300;";
}
const std::string Undo = EditMenu("[u]U[/u]ndo"), Redo = EditMenu("[u]R[/u]edo");
const std::string Brush = "toolbutton:Selection Brush;wait:200;";

// The rename window that a preset or folder command opened, answered with a name.
std::string Name(const std::string& name) { return "k:" + name + ";click:Ok;wait:300;"; }

// "selected V P" of every "meshcheck" step: the ball's vertices and polygons
// weighing more than a half.
std::vector<std::pair<int, int>> Selected(const std::string& output)
{
    std::vector<std::pair<int, int>> counts;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MESHCHECK ")) {
        const size_t at = line.find(" selected ");
        std::pair<int, int> c{-1, -1};
        if (at != std::string::npos) std::istringstream(line.substr(at + 10)) >> c.first >> c.second;
        counts.push_back(c);
    }
    return counts;
}

// What one probe read: the ball's exact print, its selected vertices and the
// undo and redo steps.
struct TProbe {
    std::string Print;
    int Vertices = -1;
    TMesh Steps;
};
const std::string Probe = "meshcheck;mesh;report;";

std::vector<TProbe> Probes(const std::string& output)
{
    std::vector<TProbe> probes;
    const std::vector<std::string> prints = LinesAfter(output, "KSN_TEST_FINGERPRINT Ball ");
    const std::vector<std::pair<int, int>> selected = Selected(output);
    const std::vector<TMesh> steps = Meshes(output);
    for (size_t i = 0; i < prints.size() && i < selected.size() && i < steps.size(); ++i)
        probes.push_back({prints[i], selected[i].first, steps[i]});
    return probes;
}

constexpr int kBallVertices = 3458;

// A path as one word of the program's command line.
std::string Quoted(const fs::path& path)
{
    std::string quoted = "'";
    quoted += path.string();
    quoted += '\'';
    return quoted;
}

} // namespace

// Each operation of Edit > Select... on a brushed selection, in one session:
// it changes the weights the way its name says (counted as the vertices
// weighing more than a half), is one undo step, and Edit > Undo gives back the
// weights of before and Edit > Redo those of after, bit for bit. Soften reads
// the keys held while the item is clicked: Shift spreads the selection, Alt
// lets it recede. Each operation works on what the one before it left.
TEST_F(KestruneVessunaSelectionWeightSeams, EachSelectMenuOperationChangesTheWeightsAsNamedAndUndoesExactly)
{
    enum class TExpect { NotFewer, NotMore, Fewer, More, Complement, None };
    const struct {
        const char* Name;
        std::string Before;   // steps before the first probe
        const char* Hold;     // keys held while the item is clicked
        const char* Item;
        TExpect Expect;
    } ops[] = {
        {"Soften with Shift held", "", "s", "Soften", TExpect::NotFewer},
        {"Soften with Alt held", "", "a", "Soften", TExpect::NotMore},
        // Softened four times the strongest weight is well below 1.
        {"Normalize", SelectMenu("Soften") + SelectMenu("Soften") + SelectMenu("Soften") + SelectMenu("Soften"), "",
         "Normalize", TExpect::More},
        {"Shrink", "", "", "Shrink", TExpect::Fewer},
        {"Harden", "", "", "Harden", TExpect::NotFewer},
        // Hardened weights are 0 or 1, so the inverse selects exactly the others.
        {"Invert", "", "", "Invert", TExpect::Complement},
        {"Clear All", "", "", "Clear All", TExpect::None},
    };
    std::string script = Brush + Stroke(-0.13, 0.0, 0.14, 0.0);
    for (const auto& op : ops)
        script += op.Before + Probe + "hold:" + op.Hold + ";" + SelectMenu(op.Item) + "hold:;" + Probe + Undo + Probe +
                  Redo + Probe;
    const TScriptRun run = Session(script + "quit");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TProbe> p = Probes(run.Run.output);
    ASSERT_EQ(p.size(), 4 * std::size(ops));
    EXPECT_GT(p[0].Vertices, 10) << "the stroke selected part of the ball";
    EXPECT_LT(p[0].Vertices, kBallVertices / 4);
    for (size_t i = 0; i < std::size(ops); ++i) {
        SCOPED_TRACE(ops[i].Name);
        const TProbe &before = p[4 * i], &after = p[4 * i + 1], &undone = p[4 * i + 2], &redone = p[4 * i + 3];
        EXPECT_NE(after.Print, before.Print) << "the operation changed the weights";
        switch (ops[i].Expect) {
        case TExpect::NotFewer: EXPECT_GE(after.Vertices, before.Vertices); break;
        case TExpect::NotMore: EXPECT_LE(after.Vertices, before.Vertices); break;
        case TExpect::Fewer: EXPECT_LT(after.Vertices, before.Vertices); break;
        case TExpect::More: EXPECT_GT(after.Vertices, before.Vertices); break;
        case TExpect::Complement: EXPECT_EQ(after.Vertices, kBallVertices - before.Vertices); break;
        case TExpect::None: EXPECT_EQ(after.Vertices, 0); break;
        }
        EXPECT_EQ(after.Steps.Undo, before.Steps.Undo + 1) << "one step";
        EXPECT_EQ(undone.Print, before.Print) << "Undo gives back the weights of before";
        EXPECT_EQ(undone.Steps.Redo, 1);
        EXPECT_EQ(redone.Print, after.Print) << "Redo the weights of after";
        EXPECT_EQ(redone.Steps.Redo, 0);
    }
}

// Presets kept as a user keeps them: "Left" at the top, a folder "Parts"
// made next, and "Cross", stored while the new folder is highlighted, inside
// it. "Left" then takes a third selection with Replace Selection and is
// renamed "Upright". In the reopened project the folder holds "Cross",
// "Upright" stands at the top with no "Left" left over, the working selection
// is the one saved, and, that cleared, a double click on each applies exactly
// the weights it was given; Undo takes an application back.
TEST_F(KestruneVessunaSelectionWeightSeams, PresetsInAFolderReplacedAndRenamedComeBackFromTheFileAndApplyWhatTheyHeld)
{
    const fs::path saved = root / "Presets.Kestrune";
    const std::string store =
        Brush + Stroke(-0.13, 0.0, 0.14, 0.0) + "report;" + SelectMenu("Create Selection Preset...") + Name("Left") +
        SelectMenu("Create Selection Folder...") + Name("Parts") + Stroke(-0.02, 0.18, -0.02, -0.15) + "report;" +
        SelectMenu("Create Selection Preset...") + Name("Cross") + "report;" + Stroke(-0.12, 0.12, 0.1, -0.1) +
        "report;click:Manager;wait:300;click:Left;wait:300;" + SelectMenu("Replace Selection") +
        SelectMenu("[u]R[/u]ename") + Name("Upright") + "report;f:" + saved.string() +
        ";click:[u]F[/u]ile;wait:300;click:Save Project [u]A[/u]s...;wait:500;quit";
    const TScriptRun before = Session(store);
    SCOPED_TRACE(before.Run.output);
    ASSERT_EQ(before.Run.status, 0);
    ExpectEveryClickFound(before.Run);
    ASSERT_EQ(before.Reports.size(), 5u);
    ASSERT_TRUE(fs::exists(saved));
    const std::vector<std::string> prints = LinesAfter(before.Run.output, "KSN_TEST_FINGERPRINT Ball ");
    ASSERT_EQ(prints.size(), 5u);
    const std::string &first = prints[0], &cross = prints[1], &third = prints[3];
    EXPECT_NE(first, cross);
    EXPECT_NE(third, cross);
    EXPECT_NE(before.Reports[2].TreeRows.find("[1:Parts] [2:Cross] [1:Left]"), std::string::npos)
        << "the preset stored while the new folder was highlighted went into it: " << before.Reports[2].TreeRows;
    EXPECT_NE(before.Reports[4].TreeRows.find("[1:Parts] [2:Cross] [1:Upright]"), std::string::npos)
        << before.Reports[4].TreeRows;
    EXPECT_TRUE(before.Says("Replaced the selection \"Left\""));

    const TScriptRun after = Session("click:Manager;wait:300;click:Parts@-6,6;wait:300;report;" +
                                         SelectMenu("Clear All") + "report;dclick:Upright;wait:300;report;" +
                                         SelectMenu("Clear All") + "dclick:Cross;wait:300;report;" + Undo +
                                         "report;quit",
                                     Quoted(saved));
    SCOPED_TRACE(after.Run.output);
    ASSERT_EQ(after.Run.status, 0);
    ExpectEveryClickFound(after.Run);
    ASSERT_EQ(after.Reports.size(), 5u);
    const std::string& rows = after.Reports[0].TreeRows;
    EXPECT_NE(rows.find("[0:Selections] [1:Parts] [2:Cross] [1:Upright] [0:Morphs]"), std::string::npos) << rows;
    EXPECT_EQ(rows.find("Left"), std::string::npos) << "the old name did not come back as a preset of its own";
    const std::vector<std::string> applied = LinesAfter(after.Run.output, "KSN_TEST_FINGERPRINT Ball ");
    ASSERT_EQ(applied.size(), 5u);
    EXPECT_EQ(applied[0], third) << "the working selection came back with the file";
    EXPECT_NE(applied[1], third) << "Clear All cleared it";
    EXPECT_EQ(applied[2], third) << "the replaced preset holds the third selection";
    EXPECT_EQ(applied[3], cross) << "the preset in the folder holds the second";
    EXPECT_EQ(applied[4], applied[1]) << "Undo takes the application back";
}

// Part of the ball hidden and another part locked by their selections: each
// command leaves nothing selected, the hidden part no longer shows, Undo and
// Redo take the lock back and forth, and Select All passes over the locked
// part. The reopened project shows the same ball
// and Select All passes over the same vertices; Unhide All and Unlock All give
// back the untouched ball, and Edit > Undo takes each of them back.
TEST_F(KestruneVessunaSelectionWeightSeams, HiddenAndLockedSurfacesComeBackFromTheFileUntilUnhiddenAndUnlocked)
{
    const fs::path saved = root / "Hidden.Kestrune";
    const std::string settle = "wait:1500;";
    // Points of the band the first stroke goes along, away from its middle.
    std::string samples;
    for (double x : {-0.12, -0.08, 0.08, 0.12}) samples += "px:" + ball.At(x, 0.0) + ";";
    const std::string hideAndLock = "report;" + samples + Brush + Stroke(-0.13, 0.0, 0.14, 0.0) +
                                    EditMenu("[u]H[/u]ide Selected Surface") + "meshcheck;" +
                                    Stroke(-0.13, -0.22, 0.14, -0.22) + "report;" +
                                    EditMenu("Lo[u]c[/u]k Selected Surface") + "meshcheck;" + settle + "report;" +
                                    samples + Undo + "report;" + Redo + "report;" + SelectMenu("Select All") + "meshcheck;" +
                                    Undo + "f:" + saved.string() +
                                    ";click:[u]F[/u]ile;wait:300;click:Save Project [u]A[/u]s...;wait:500;quit";
    const TScriptRun before = Session(hideAndLock);
    SCOPED_TRACE(before.Run.output);
    ASSERT_EQ(before.Run.status, 0);
    ExpectEveryClickFound(before.Run);
    ASSERT_TRUE(fs::exists(saved));
    ASSERT_EQ(before.Reports.size(), 5u);
    const std::vector<std::pair<int, int>> counts = Selected(before.Run.output);
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts[0].first, 0) << "hiding leaves nothing selected";
    EXPECT_EQ(counts[1].first, 0) << "locking leaves nothing selected";
    const int reachable = counts[2].first;
    EXPECT_LT(reachable, kBallVertices) << "Select All passes over the locked vertices";
    EXPECT_GT(reachable, kBallVertices - 200);
    const std::vector<std::string> prints = LinesAfter(before.Run.output, "KSN_TEST_FINGERPRINT Ball ");
    ASSERT_EQ(prints.size(), 5u);
    const std::string &untouched = prints[0], &hidden = prints[2];
    EXPECT_EQ(prints[3], prints[1]) << "Undo gives back the selection the lock took and unlocks";
    EXPECT_EQ(prints[4], hidden) << "Redo locks again";
    ASSERT_EQ(before.Pixels.size(), 8u);
    int changed = 0;
    for (size_t i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) changed += std::abs(before.Pixels[i].Rgb[c] - before.Pixels[4 + i].Rgb[c]);
    EXPECT_GT(changed, 100) << "the hidden band of the ball no longer shows";
    // The same points, from the reopened project's pixels starting at `first`, show as `from` of this run.
    auto sameAs = [&before](const TScriptRun& run, size_t first, size_t from) {
        for (size_t i = 0; i < 4; ++i)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(run.Pixels[first + i].Rgb[c], before.Pixels[from + i].Rgb[c]);
    };

    const std::string reopen = settle + "report;" + samples + SelectMenu("Select All") + "meshcheck;" + Undo +
                               EditMenu("U[u]n[/u]hide All") + "report;" + EditMenu("Unloc[u]k[/u] All") + settle +
                               "report;" + samples + Undo + "report;" + Undo + settle + "report;quit";
    const TScriptRun after = Session(reopen, Quoted(saved));
    SCOPED_TRACE(after.Run.output);
    ASSERT_EQ(after.Run.status, 0);
    ExpectEveryClickFound(after.Run);
    ASSERT_EQ(after.Reports.size(), 5u);
    const std::vector<std::string> reopened = LinesAfter(after.Run.output, "KSN_TEST_FINGERPRINT Ball ");
    ASSERT_EQ(reopened.size(), 5u);
    EXPECT_EQ(reopened[0], hidden) << "the hidden and locked flags came back with the file";
    ASSERT_EQ(after.Pixels.size(), 8u);
    {
        SCOPED_TRACE("the band is still hidden");
        sameAs(after, 0, 4);
    }
    const std::vector<std::pair<int, int>> again = Selected(after.Run.output);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].first, reachable) << "the same vertices are locked";
    EXPECT_NE(reopened[1], reopened[0]) << "Unhide All shows the hidden part";
    EXPECT_EQ(reopened[2], untouched) << "Unlock All after it gives back the untouched ball";
    {
        SCOPED_TRACE("the band shows again");
        sameAs(after, 4, 0);
    }
    EXPECT_EQ(reopened[3], reopened[1]) << "Undo locks the part again";
    EXPECT_EQ(reopened[4], hidden) << "and a second Undo hides the other";
}

// The upper half of the ball made a polygon layer in the layer window and
// hidden with the layer's state button, a band of the lower half hidden with
// Hide Selected Surface. Unhide All asks whether the hidden layers should show
// as well: Yes shows both parts, No only the band, and in either case one
// Edit > Undo hides again what it showed.
TEST_F(KestruneVessunaSelectionWeightSeams, UnhideAllAsksAboutHiddenLayersAndOneUndoHidesWhatItShowed)
{
    auto click = [](int x, int y) { return "p:" + At(x, y) + ";r:" + At(x, y) + ";"; };
    // The panel's rows start below its 16-pixel title band and are 22 high.
    auto row = [this](int r) { return groups.y + 16 + r * 22 + 11; };
    const std::string settle = "wait:1500;";
    std::string samples;
    for (double y : {-0.14, 0.16})
        for (double x : {-0.04, 0.04}) samples += "px:" + ball.At(x, y) + ";";
    const std::string hide = samples + click(groups.x + groups.w - 8, groups.y + 7) + "selecty:0;P:" +
                             At(groups.x + 100, row(0)) + ";R:" + At(groups.x + 100, row(0)) +
                             ";click:Create New Layer...;wait:300;click:Ok;" + settle +
                             click(groups.x + 14, row(1)) + "wait:300;" + click(groups.x + 14, row(1)) + Brush +
                             Stroke(-0.13, 0.16, 0.14, 0.16) + EditMenu("[u]H[/u]ide Selected Surface") + settle +
                             samples + "mesh;";
    const struct {
        const char* Answer;
        bool LayerShown;
    } cases[] = {{"y", true}, {"n", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("answered ") + c.Answer);
        const TScriptRun run = Session(hide + "answer:" + c.Answer + ";" + EditMenu("U[u]n[/u]hide All") + settle +
                                       samples + "mesh;" + Undo + settle + samples + "mesh;quit");
        SCOPED_TRACE(run.Run.output);
        ASSERT_EQ(run.Run.status, 0);
        ExpectEveryClickFound(run.Run);
        EXPECT_TRUE(run.Says("KSN_TEST_DIALOG: Unhide the hidden layers as well?"));
        ASSERT_EQ(run.Pixels.size(), 16u);
        // Pixels i..i+1 of the upper half, i+2..i+3 of the band, of the four looks.
        auto same = [&run](size_t a, size_t b) {
            for (int c = 0; c < 3; ++c)
                if (run.Pixels[a].Rgb[c] != run.Pixels[b].Rgb[c]) return false;
            return true;
        };
        const size_t shown = 0, hidden = 4, unhidden = 8, undone = 12;
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i < 2 ? "the upper half" : "the band");
            EXPECT_FALSE(same(shown + i, hidden + i)) << "hidden at first";
            const bool showsAgain = i >= 2 || c.LayerShown;
            EXPECT_EQ(same(unhidden + i, shown + i), showsAgain);
            EXPECT_EQ(same(unhidden + i, hidden + i), !showsAgain);
            EXPECT_TRUE(same(undone + i, hidden + i)) << "one Undo hides it again";
        }
        const std::vector<TMesh> steps = Meshes(run.Run.output);
        ASSERT_EQ(steps.size(), 3u);
        EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1) << "Unhide All is one step";
        EXPECT_EQ(steps[2].Undo, steps[0].Undo);
    }
}

// Hide Selected Surface and Lock Selected Surface with nothing selected hide
// and lock nothing, and say why instead of passing without a word; Unhide All
// and Unlock All then find nothing to show or unlock.
TEST_F(KestruneVessunaSelectionWeightSeams, HidingOrLockingWithNothingSelectedSaysSoAndChangesNoSurface)
{
    for (const char* item : {"[u]H[/u]ide Selected Surface", "Lo[u]c[/u]k Selected Surface"}) {
        SCOPED_TRACE(item);
        const TScriptRun run = Session("report;" + EditMenu(item) + "report;" + EditMenu("U[u]n[/u]hide All") +
                                       EditMenu("Unloc[u]k[/u] All") + "report;quit");
        SCOPED_TRACE(run.Run.output);
        ASSERT_EQ(run.Run.status, 0);
        ExpectEveryClickFound(run.Run);
        ASSERT_EQ(run.Reports.size(), 3u);
        EXPECT_FALSE(HasMessage(run.Reports[0], "No polygons have been selected."));
        EXPECT_TRUE(HasMessage(run.Reports[1], "No polygons have been selected."));
        EXPECT_TRUE(HasMessage(run.Reports[2], "There are no hidden surfaces"));
        EXPECT_TRUE(HasMessage(run.Reports[2], "There are no locked surfaces"));
        const std::vector<std::string> prints = LinesAfter(run.Run.output, "KSN_TEST_FINGERPRINT Ball ");
        ASSERT_EQ(prints.size(), 3u);
        EXPECT_EQ(prints[1], prints[0]) << "no surface hidden or locked";
        EXPECT_EQ(prints[2], prints[0]);
    }
}
