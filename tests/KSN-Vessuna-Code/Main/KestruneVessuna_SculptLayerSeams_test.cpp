// Sculpt layers of the running program used as a new user does, on the
// default ball: a layer made from the right-click menu of the layer window's
// "Sculpt Layers" panel and named in the rename window, the ball's levels
// built with the Manager tab's "Initialize Object", the Sculpt brush's stroke
// on the highest level, Edit > Undo and Redo, and the project saved and
// opened again; then a second layer, the rows' state buttons and strength
// gauges, and "Delete Layer(s)". The probe "sculptlayers" reports each
// layer with a checksum of its data and, for the highest level, a checksum
// of what is drawn and how far the drawn surface lies from the base plus
// the shown layers.
#include "KestruneVessuna_Run.h"

#include <sstream>

namespace {

using namespace ksn_run::pointer;

struct TSculptLayer {
    std::string Name;
    int Blend = 0, Strength = 0;
    char State = '?';
    bool Current = false;
    long long Count = -1, Checksum = -1;
};

// "KSN_TEST_SCULPTLEVEL vertices checksum shown drift".
struct TSculptLevel {
    int Vertices = 0;
    long long Checksum = 0;
    double Shown = 0.0, Drift = 0.0;
};

struct TSculptState {
    std::vector<TSculptLayer> Layers;
    TSculptLevel Level;
};

// Each "sculptlayers" step of a run, in order.
std::vector<TSculptState> SculptStates(const std::string& output)
{
    std::vector<TSculptState> out;
    const std::vector<std::string> layerLines = LinesAfter(output, "KSN_TEST_SCULPTLAYERS");
    const std::vector<std::string> levelLines = LinesAfter(output, "KSN_TEST_SCULPTLEVEL ");
    for (size_t k = 0; k < layerLines.size() && k < levelLines.size(); ++k) {
        TSculptState state;
        const std::string& line = layerLines[k];
        for (size_t open = line.find('['); open != std::string::npos; open = line.find('[', open + 1)) {
            const size_t close = line.find(']', open);
            if (close == std::string::npos) break;
            std::string body = line.substr(open + 1, close - open - 1);
            const size_t bar = body.find('|');
            TSculptLayer l;
            l.Name = body.substr(0, bar);
            std::istringstream in(body.substr(bar + 1));
            char sep = 0;
            int current = 0;
            in >> l.Blend >> sep >> l.Strength >> sep >> l.State >> sep >> current >> sep >> l.Count >> sep >>
                l.Checksum;
            l.Current = current != 0;
            state.Layers.push_back(l);
        }
        std::istringstream(levelLines[k]) >> state.Level.Vertices >> state.Level.Checksum >> state.Level.Shown >>
            state.Level.Drift;
        out.push_back(state);
    }
    return out;
}

// The ball's count of levels at each "subd" step of a run, in order.
std::vector<int> LevelCounts(const std::string& output)
{
    std::vector<int> counts;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_SUBD Ball ")) {
        int enabled = 0, levelCount = -1;
        std::istringstream(line) >> enabled >> levelCount;
        counts.push_back(levelCount);
    }
    return counts;
}

// The drawn surface and the layers agree: resolving them again would not
// move a vertex (by more than the fresh levels' own rounding).
constexpr double kAgree = 0.005;
// A stroke moves the ball's surface by about this much or more.
constexpr double kStroke = 0.02;

class KestruneVessunaSculptLayerSeams : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        const TScriptRun layout = ReadScriptRun(Script("node:Sculpt Layers;report;quit"));
        ASSERT_EQ(layout.Run.status, 0) << layout.Run.output;
        ASSERT_TRUE(layout.Nodes.count("Sculpt Layers")) << "the layer window offers no sculpt layers\n"
                                                         << layout.Run.output;
        Panel = layout.Nodes.at("Sculpt Layers");
        ASSERT_TRUE(Panel.visible) << layout.Run.output;
        ASSERT_FALSE(layout.Reports.empty());
        const int* v = layout.Reports.front().Viewport;
        ASSERT_GT(v[2], 200) << layout.Run.output;
        CentreX = v[0] + v[2] / 2;
        CentreY = v[1] + v[3] / 2;
    }

    std::string FirstLayer(const std::string& name) const { return FirstSculptLayer(Panel, name); }
    std::string NextLayer(const std::string& name) const { return NextSculptLayer(Panel, name); }
    std::string Row(int row) const { return Click(Panel.x + 60, RowMiddle(Panel, row)) + "wait:300;"; }
    std::string StateButton(int row) const { return Click(Panel.x + 14, RowMiddle(Panel, row)) + "wait:300;"; }
    // The strength gauge of a row (45 wide at (174, 0) of the row): its arrow
    // opens the slider below it, clicked near its middle.
    std::string HalfStrength(int row) const
    {
        return Click(Panel.x + 212, RowMiddle(Panel, row) - 3) + "wait:300;" +
               Click(Panel.x + 197, RowMiddle(Panel, row) + 13) + "wait:500;";
    }

    // The ball's levels built from the Manager tab (No to saving first),
    // then the Sculpt brush chosen.
    static std::string Levels()
    {
        return "wait:500;p:873,42;r:873,42;wait:300;click:Ball@-6,6;wait:300;answer:n;click:Initialize Object;"
               "wait:1500;usetool:Sculpt;wait:300;";
    }

    // A short stroke of the Sculpt brush, dx pixels right of the ball's centre.
    std::string Stroke(int dx) const
    {
        const int x = CentreX + dx - 30, y = CentreY - 30;
        std::string s = "p:" + At(x, y) + ";";
        for (int i = 1; i <= 4; ++i) s += "m:" + At(x + 8 * i, y + 4 * i) + ";";
        return s + "r:" + At(x + 32, y + 16) + ";wait:500;";
    }

    static std::string Edit(const std::string& item)
    {
        return "click:[u]E[/u]dit;wait:200;click:" + item + ";wait:800;";
    }

    TNodeRect Panel;
    int CentreX = 0, CentreY = 0;
};

} // namespace

// A layer made with the mouse becomes current and takes the Sculpt brush's
// stroke on the highest level; Undo gives back the surface and the layer's
// data bit for bit, Redo the stroke. The project saved and opened again
// shows the stroke at once, on the levels built again from the saved
// settings, with the layer's data bit for bit, and "Initialize Object" run
// again keeps it on the view (the project came back without levels, and
// "Initialize Object" built them without the stroke).
TEST_F(KestruneVessunaSculptLayerSeams, ALayerMadeWithTheMouseTakesAStrokeThatUndoesAndComesBackOnReopening)
{
    const fs::path saved = root / "tmp" / "Sculpted.Kestrune";
    std::string script = FirstLayer("Detail") + "sculptlayers;" + Levels() + "sculptlayers;mesh;";
    script += Stroke(0) + "sculptlayers;mesh;";
    script += Edit("[u]U[/u]ndo") + "sculptlayers;mesh;" + Edit("[u]R[/u]edo") + "sculptlayers;mesh;";
    script += "f:" + saved.string() + ";c:378;wait:1500;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    EXPECT_EQ(run.output.find("Please select or create a displacement layer"), std::string::npos);
    const std::vector<TSculptState> s = SculptStates(run.output);
    const std::vector<TMesh> mesh = Meshes(run.output);
    ASSERT_EQ(s.size(), 5u);
    ASSERT_EQ(mesh.size(), 4u);

    // Made: one layer, current, "Freeform Sculpt", full strength, shown, no data yet.
    ASSERT_EQ(s[0].Layers.size(), 1u);
    const TSculptLayer& made = s[0].Layers[0];
    EXPECT_EQ(made.Name, "Detail");
    EXPECT_EQ(made.Blend, 1);
    EXPECT_EQ(made.Strength, 100);
    EXPECT_EQ(made.State, 'V');
    EXPECT_TRUE(made.Current);
    EXPECT_EQ(made.Count, -1);

    // The stroke: data for every vertex of the highest level, which shows it.
    const TSculptState &before = s[1], &stroked = s[2], &undone = s[3], &redone = s[4];
    ASSERT_GT(before.Level.Vertices, 3458) << "levels above the ball's vertices";
    EXPECT_LT(before.Level.Shown, kAgree);
    ASSERT_EQ(stroked.Layers.size(), 1u);
    EXPECT_EQ(stroked.Layers[0].Count, before.Level.Vertices);
    EXPECT_GT(stroked.Level.Shown, kStroke);
    EXPECT_LT(stroked.Level.Drift, kAgree);
    EXPECT_EQ(mesh[1].Undo, mesh[0].Undo + 1) << "the stroke is one undo step";

    // Undo: the surface as it was, bit for bit, and the data back to zeros
    // (the map stays); Redo: the stroke's surface and data, bit for bit.
    EXPECT_EQ(undone.Level.Checksum, before.Level.Checksum);
    EXPECT_LT(undone.Level.Shown, kAgree);
    EXPECT_NE(undone.Layers[0].Checksum, stroked.Layers[0].Checksum);
    EXPECT_EQ(mesh[2].Undo, mesh[0].Undo);
    EXPECT_EQ(mesh[2].Redo, 1);
    EXPECT_EQ(redone.Level.Checksum, stroked.Level.Checksum);
    EXPECT_EQ(redone.Layers[0].Checksum, stroked.Layers[0].Checksum);
    ASSERT_TRUE(fs::exists(saved));

    // Opened, then the levels built once more with "Initialize Object".
    const TRun again =
        Script("wait:500;sculptlayers;report;" + Levels() + "sculptlayers;quit", "'" + saved.string() + "'");
    ASSERT_EQ(again.status, 0) << again.output;
    const std::vector<TSculptState> r = SculptStates(again.output);
    ASSERT_EQ(r.size(), 2u) << again.output;
    ASSERT_EQ(r[0].Layers.size(), 1u) << again.output;
    const TSculptLayer& reopened = r[0].Layers[0];
    EXPECT_EQ(reopened.Name, "Detail");
    EXPECT_EQ(reopened.Blend, 1);
    EXPECT_TRUE(reopened.Current);
    EXPECT_EQ(reopened.Count, stroked.Layers[0].Count);
    EXPECT_EQ(reopened.Checksum, stroked.Layers[0].Checksum) << "the layer's data, bit for bit";
    EXPECT_EQ(r[0].Level.Vertices, before.Level.Vertices) << "the same levels, built again";
    EXPECT_NEAR(r[0].Level.Shown, stroked.Level.Shown, kAgree) << "the stroke is on the view";
    EXPECT_LT(r[0].Level.Drift, kAgree);
    const std::vector<TReport> reports = ReadReports(again.output);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(HasMessage(reports[0], "re-initialize")) << "the levels are there";
    EXPECT_EQ(r[1].Level.Vertices, before.Level.Vertices);
    EXPECT_EQ(r[1].Layers[0].Checksum, stroked.Layers[0].Checksum);
    EXPECT_NEAR(r[1].Level.Shown, stroked.Level.Shown, kAgree) << "the stroke is on the new levels";
    EXPECT_LT(r[1].Level.Drift, kAgree);
}

// Two layers, each stroked in its own place after a click on its row made it
// current. Half strength on a row's gauge and its state button (locked,
// then hidden) change what is drawn to match the layers, and never a
// layer's data; a stroke on the locked layer warns and changes nothing. A
// stroke undone after its layer was weakened gives back the layer's data
// and a surface drawn with the new strength (it came back drawn with the
// old one). Deleting the second layer, shown again, takes its stroke off
// the view (it stayed drawn) and leaves the other one's strokes and data.
TEST_F(KestruneVessunaSculptLayerSeams, StrengthStateUndoAndDeletingActOnTheViewAndLeaveTheOtherLayer)
{
    std::string script = FirstLayer("Detail") + NextLayer("Second") + Levels();
    script += Stroke(-40) + Row(0) + Stroke(40) + "sculptlayers;";                     // 0: both stroked
    script += HalfStrength(1) + "sculptlayers;";                                      // 1: Second at half
    script += StateButton(1) + Row(1) + "sculptlayers;mesh;";                         // 2: Second locked, current
    script += Stroke(0) + "sculptlayers;mesh;report;";                                // 3: refused
    script += StateButton(1) + "sculptlayers;";                                       // 4: Second hidden
    script += Row(0) + Stroke(60) + "sculptlayers;mesh;";                             // 5: Detail again
    script += HalfStrength(0) + "sculptlayers;";                                      // 6: Detail at half
    script += Edit("[u]U[/u]ndo") + "sculptlayers;mesh;";                             // 7
    script += StateButton(1) + "sculptlayers;";                                       // 8: Second shown
    script += "answer:y;" + RightClick(Panel.x + 60, RowMiddle(Panel, 1)) + "wait:300;click:Delete Layer(s);wait:800;";
    script += "sculptlayers;quit";                                                    // 9
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TSculptState> s = SculptStates(run.output);
    const std::vector<TMesh> mesh = Meshes(run.output);
    ASSERT_EQ(s.size(), 10u);
    ASSERT_EQ(mesh.size(), 4u);
    for (size_t k = 0; k < s.size(); ++k) {
        SCOPED_TRACE("state " + std::to_string(k));
        EXPECT_LT(s[k].Level.Drift, kAgree) << "what is drawn matches the layers";
        ASSERT_FALSE(s[k].Layers.empty());
        EXPECT_EQ(s[k].Layers[0].Name, "Detail");
    }

    // Both stroked, each in its own data; the later-made layer lies second.
    ASSERT_EQ(s[0].Layers.size(), 2u);
    EXPECT_EQ(s[0].Layers[1].Name, "Second");
    EXPECT_TRUE(s[0].Layers[0].Current);
    for (const TSculptLayer& l : s[0].Layers) EXPECT_GT(l.Count, 0) << l.Name;
    EXPECT_NE(s[0].Layers[0].Checksum, s[0].Layers[1].Checksum);
    EXPECT_GT(s[0].Level.Shown, kStroke);

    // Half strength: the view changes, the data does not.
    ASSERT_EQ(s[1].Layers.size(), 2u);
    EXPECT_GT(s[1].Layers[1].Strength, 10);
    EXPECT_LT(s[1].Layers[1].Strength, 90);
    EXPECT_EQ(s[1].Layers[1].Checksum, s[0].Layers[1].Checksum);
    EXPECT_NE(s[1].Level.Checksum, s[0].Level.Checksum);

    // Locked: drawn as before; a stroke warns with the name and changes nothing.
    ASSERT_EQ(s[3].Layers.size(), 2u);
    EXPECT_EQ(s[2].Layers[1].State, 'L');
    EXPECT_TRUE(s[2].Layers[1].Current);
    EXPECT_EQ(s[2].Level.Checksum, s[1].Level.Checksum);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(HasMessage(reports[0], "The displacement layer 'Second' is locked"));
    EXPECT_EQ(s[3].Level.Checksum, s[2].Level.Checksum);
    EXPECT_EQ(s[3].Layers[1].Checksum, s[2].Layers[1].Checksum);
    EXPECT_EQ(mesh[1].Undo, mesh[0].Undo) << "no undo step";

    // Hidden: its stroke leaves the view, its data stays.
    ASSERT_EQ(s[4].Layers.size(), 2u);
    EXPECT_EQ(s[4].Layers[1].State, 'H');
    EXPECT_EQ(s[4].Layers[1].Checksum, s[0].Layers[1].Checksum);
    EXPECT_NE(s[4].Level.Checksum, s[3].Level.Checksum);

    // Another stroke on the first layer, half its strength, then Undo: the
    // first layer's data as before that stroke, bit for bit.
    EXPECT_NE(s[5].Layers[0].Checksum, s[4].Layers[0].Checksum);
    EXPECT_EQ(mesh[2].Undo, mesh[1].Undo + 1);
    EXPECT_LT(s[6].Layers[0].Strength, 90);
    EXPECT_EQ(s[7].Layers[0].Checksum, s[4].Layers[0].Checksum);
    EXPECT_EQ(mesh[3].Undo, mesh[2].Undo - 1);

    // Shown again, then deleted: the first layer alone, its data untouched,
    // its strokes alone on the view.
    ASSERT_EQ(s[8].Layers.size(), 2u);
    EXPECT_EQ(s[8].Layers[1].State, 'V');
    EXPECT_NE(s[8].Level.Checksum, s[7].Level.Checksum);
    ASSERT_EQ(s[9].Layers.size(), 1u);
    EXPECT_EQ(s[9].Layers[0].Checksum, s[7].Layers[0].Checksum);
    EXPECT_GT(s[9].Level.Shown, kStroke / 2) << "the first layer's strokes stay on the view";
    EXPECT_NE(s[9].Level.Checksum, s[8].Level.Checksum) << "the deleted layer's stroke leaves it";
}

// Levels made again after a stroke ("Initialize Object" run once more) show
// the stroke; Undo then takes it off the view as well as out of the layer,
// so the view shows what a save writes. The new levels used to go on
// showing the stroke over the layer's restored zeros.
TEST_F(KestruneVessunaSculptLayerSeams, AStrokeUndoneAfterTheLevelsWereMadeAgainLeavesTheView)
{
    std::string script = FirstLayer("Detail") + Levels() + Stroke(0) + "sculptlayers;";
    script += "p:873,42;r:873,42;wait:300;answer:n;click:Initialize Object;wait:1500;sculptlayers;";
    script += Edit("[u]U[/u]ndo") + "sculptlayers;mesh;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TSculptState> s = SculptStates(run.output);
    ASSERT_EQ(s.size(), 3u);
    const TSculptState &stroked = s[0], &again = s[1], &undone = s[2];
    ASSERT_EQ(stroked.Layers.size(), 1u);
    ASSERT_GT(stroked.Level.Shown, kStroke);
    EXPECT_GT(again.Level.Shown, kStroke) << "the levels made again show the stroke";
    EXPECT_LT(again.Level.Drift, kAgree);
    EXPECT_NE(undone.Layers[0].Checksum, stroked.Layers[0].Checksum) << "the layer's data taken back";
    EXPECT_LT(undone.Level.Shown, kAgree) << "and the stroke off the view";
    EXPECT_LT(undone.Level.Drift, kAgree);
}

// The sculpt brushes have no mode button; the Utilities menu under the mode
// bar offers them. Chosen from there after the levels were built, the
// Sculpt brush strokes the current layer at once; Smooth chosen from the
// same menu keeps the levels and smooths that stroke, and Edit > Undo takes
// the smoothing back. The Morph tab keeps the levels too; only the Model
// tab, whose tools show the shape without its morphs, drops them.
TEST_F(KestruneVessunaSculptLayerSeams, TheUtilitiesMenuReachesTheSculptBrushesAndChoosingThemKeepsTheLevels)
{
    const std::string levels =
        "wait:500;p:873,42;r:873,42;wait:300;click:Ball@-6,6;wait:300;answer:n;click:Initialize Object;wait:1500;";
    auto choose = [](const std::string& brush) {
        return "click:Utilities;wait:300;click:" + brush + ";wait:500;modebar;subd;";
    };
    std::string script = FirstLayer("Detail") + levels + "subd;" + choose("Sculpt") + Stroke(0) + "sculptlayers;";
    script += choose("Smooth") + Stroke(0) + "sculptlayers;" + Edit("[u]U[/u]ndo") + "sculptlayers;";
    script += "click:[u]M[/u]orph;wait:500;subd;click:Mo[u]d[/u]el;wait:500;subd;";
    const TRun run = Script(script + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);

    EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_TOOLPANEL "), (std::vector<std::string>{"Sculpt", "Smooth"}));
    for (const std::string& bar : LinesAfter(run.output, "KSN_TEST_MODEBAR "))
        EXPECT_EQ(bar.substr(bar.rfind(' ') + 1), "5") << "the sculpting tab";
    const std::vector<int> counts = LevelCounts(run.output);
    ASSERT_EQ(counts.size(), 5u);
    EXPECT_GT(counts[0], 0) << "Initialize Object built the levels";
    EXPECT_EQ(counts[1], counts[0]) << "choosing the Sculpt brush keeps them";
    EXPECT_EQ(counts[2], counts[0]) << "choosing Smooth keeps them";
    EXPECT_EQ(counts[3], counts[0]) << "the Morph tab keeps them";
    EXPECT_EQ(counts[4], 0) << "the Model tab drops them";

    const std::vector<TSculptState> states = SculptStates(run.output);
    ASSERT_EQ(states.size(), 3u);
    ASSERT_EQ(states[0].Layers.size(), 1u);
    EXPECT_GT(states[0].Layers[0].Count, 0) << "the Sculpt brush stroked the layer";
    EXPECT_GT(states[0].Level.Shown, kStroke);
    EXPECT_NE(states[1].Layers[0].Checksum, states[0].Layers[0].Checksum) << "Smooth changed the stroke";
    EXPECT_EQ(states[2].Layers[0].Checksum, states[0].Layers[0].Checksum) << "Undo takes the smoothing back";
}

// The ball's levels, built and stroked, stay when another object comes in
// through File > Import and when the Manager makes the ball current again:
// the stroke stays on the view, and no "re-initialize" message is given.
// (Both dropped every object's levels, and the sculpt left the view until
// Initialize Object was run again.)
TEST_F(KestruneVessunaSculptLayerSeams, ImportingAnotherObjectAndSwitchingBackKeepTheLevelsAndTheSculpt)
{
    const fs::path plane = root / "tmp" / "Plane.obj";
    fs::create_directories(plane.parent_path());
    std::ofstream(plane) << "v 3 0 0\nv 4 0 0\nv 4 1 0\nv 3 1 0\nf 1 2 3 4\n";
    std::string script = FirstLayer("Detail") + Levels() + Stroke(0) + "subd;sculptlayers;";
    script += "f:" + plane.string() + ";c:404;click:Ok;wait:800;subd;";
    script += "p:873,42;r:873,42;wait:300;click:Ball;wait:500;subd;sculptlayers;";
    const TRun run = Script(script + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);

    const std::vector<int> counts = LevelCounts(run.output);
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_GT(counts[0], 0) << "Initialize Object built the levels";
    EXPECT_EQ(counts[1], counts[0]) << "the import keeps the ball's levels";
    EXPECT_EQ(counts[2], counts[0]) << "making the ball current again keeps them";
    EXPECT_EQ(run.output.find("re-initialize"), std::string::npos);

    const std::vector<TSculptState> states = SculptStates(run.output);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_GT(states[0].Level.Shown, kStroke) << "the stroke is on the view";
    EXPECT_GT(states[1].Level.Shown, kStroke) << "and stays there";
    EXPECT_EQ(states[1].Layers[0].Checksum, states[0].Layers[0].Checksum);
}

// A Bulge Chisel stroke on a morph of the sculpted ball moves the shape under
// its levels: they are built again on it, with the sculpt, and Undo and Redo
// of the stroke keep them so (the stroke left the levels made from the old
// shape on the view, and Undo dropped them). A dial turned to 0 drops the
// levels, and its Undo builds them again with the sculpt.
TEST_F(KestruneVessunaSculptLayerSeams, AChiselStrokeAndADialUndoneKeepTheSculptOnTheMovedShape)
{
    const std::string chisel = "c:208;k:Bump;click:Ok;wait:300;usetool:Bulge Chisel;vp:-0.1,0.05;vm:-0.05,0.04;"
                               "vm:0,0.03;vm:0.05,0.02;vr:0.1,0.0;wait:500;";
    const std::string ballRow = "wait:500;p:873,42;r:873,42;wait:300;click:Ball@-6,6;wait:300;";

    // The Bump row's strength gauge in the Manager, where the script leaves it.
    const TScriptRun probe =
        ReadScriptRun(Script(FirstLayer("Detail") + ballRow + chisel + "click:Manager;wait:300;node:Bump;quit"));
    ASSERT_TRUE(probe.Nodes.count("Bump")) << probe.Run.output;
    const TNodeRect row = probe.Nodes.at("Bump");
    const int gy = row.y + row.h / 2;
    const std::string dial = "click:Manager;wait:300;p:" + At(984, gy) + ";m:" + At(969, gy) + ";m:" + At(961, gy) +
                             ";r:" + At(961, gy) + ";k:0\\r;wait:500;morphs;";

    const std::string look = "sculptlayers;subd;";
    std::string script = FirstLayer("Detail") + Levels() + Stroke(0) + look + chisel + look;
    script += Edit("[u]U[/u]ndo") + look + Edit("[u]R[/u]edo") + look + dial + look + Edit("[u]U[/u]ndo") + look;
    const TRun run = Script(script + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);

    const std::vector<int> counts = LevelCounts(run.output);
    const std::vector<TSculptState> s = SculptStates(run.output);
    ASSERT_EQ(counts.size(), 6u);
    ASSERT_EQ(s.size(), 6u);
    const std::vector<std::string> bump = LinesAfter(run.output, "KSN_TEST_MORPH_UNION Bump ");
    ASSERT_FALSE(bump.empty());
    EXPECT_EQ(bump.back().substr(0, 2), "0 ") << "the dial took 0";
    const TSculptState& sculpted = s[0];
    ASSERT_GT(counts[0], 0);
    ASSERT_GT(sculpted.Level.Shown, kStroke);

    // 1 chiselled, 2 undone, 3 redone, 4 dialled to 0, 5 the dial undone.
    for (size_t k : {1u, 2u, 3u, 5u}) {
        SCOPED_TRACE("look " + std::to_string(k));
        EXPECT_EQ(counts[k], counts[0]) << "the levels are there";
        EXPECT_NEAR(s[k].Level.Shown, sculpted.Level.Shown, kAgree) << "with the sculpt";
        EXPECT_LT(s[k].Level.Drift, kAgree);
        ASSERT_EQ(s[k].Layers.size(), 1u);
        EXPECT_EQ(s[k].Layers[0].Checksum, sculpted.Layers[0].Checksum);
    }
    EXPECT_NE(s[1].Level.Checksum, sculpted.Level.Checksum) << "the levels follow the chisel";
    EXPECT_NE(s[2].Level.Checksum, s[1].Level.Checksum) << "and its Undo";
    EXPECT_EQ(s[3].Level.Checksum, s[1].Level.Checksum) << "and its Redo";
    EXPECT_EQ(counts[4], 0) << "the dial drops the levels";
    EXPECT_EQ(s[5].Level.Checksum, s[3].Level.Checksum) << "its Undo builds them as they were";
}

// The sculpted ball saved with part of it selected opens again with its
// levels over the whole ball, the sculpt on them (the levels were built over
// the selection, and the sculpt, made on the whole ball's levels, was hidden
// with a warning that the layer takes no strokes).
TEST_F(KestruneVessunaSculptLayerSeams, ASculptSavedWithASelectionComesBackOnTheWholeObjectsLevels)
{
    const fs::path saved = root / "tmp" / "Selected.Kestrune";
    const TRun run = Script(FirstLayer("Detail") + Levels() + Stroke(0) + "subd;sculptlayers;selecty:0.5;f:" +
                            saved.string() + ";c:378;wait:1500;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    ASSERT_TRUE(fs::exists(saved));
    const TRun again = Script("wait:500;subd;sculptlayers;quit", "'" + saved.string() + "'");
    ASSERT_EQ(again.status, 0) << again.output;

    const std::vector<int> before = LevelCounts(run.output), after = LevelCounts(again.output);
    const std::vector<TSculptState> s = SculptStates(run.output), r = SculptStates(again.output);
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 1u) << again.output;
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(r.size(), 1u) << again.output;
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(r[0].Level.Vertices, s[0].Level.Vertices) << again.output;
    EXPECT_NEAR(r[0].Level.Shown, s[0].Level.Shown, kAgree) << "the sculpt is on the view";
    EXPECT_LT(r[0].Level.Drift, kAgree);
    EXPECT_EQ(again.output.find("kept but not shown"), std::string::npos) << again.output;
}

// Hide Selected Surface, Unhide All, their Undo and Redo and Lock Selected
// Surface change what is shown, not the shape: the sculpted ball keeps its
// levels and its sculpt through all of them, and the hidden top leaves the
// view and comes back (each dropped the levels with a request to build them
// again, and Undo did not bring them back).
TEST_F(KestruneVessunaSculptLayerSeams, HidingShowingAndLockingKeepTheLevelsAndTheSculpt)
{
    const std::string top = "px:" + At(CentreX, CentreY - 110) + ";";
    std::string script = FirstLayer("Detail") + Levels() + Stroke(0) + "subd;sculptlayers;" + top;
    script += "selecty:0;c:239;wait:500;subd;" + top + "c:240;wait:500;subd;" + top;
    script += "c:148;wait:800;subd;" + top + "c:149;wait:800;subd;" + top;
    script += "c:241;wait:500;subd;c:148;wait:800;subd;sculptlayers;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);

    const std::vector<int> counts = LevelCounts(run.output);
    ASSERT_EQ(counts.size(), 7u);
    ASSERT_GT(counts[0], 0);
    for (size_t k = 1; k < counts.size(); ++k) EXPECT_EQ(counts[k], counts[0]) << "step " << k;
    EXPECT_EQ(run.output.find("re-initialize"), std::string::npos);
    const std::vector<TSculptState> s = SculptStates(run.output);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].Level.Checksum, s[0].Level.Checksum) << "the sculpt stays on the levels";
    // The top: shown, hidden, shown, hidden by the Undo, shown by the Redo.
    const std::vector<TPixel> px = ReadPixels(run.output);
    ASSERT_EQ(px.size(), 5u);
    for (size_t k : {2u, 4u}) EXPECT_EQ(px[k].Sum(), px[0].Sum()) << "shown " << k;
    // Hidden, the background's blue shows through the grey ball.
    for (size_t k : {1u, 3u}) EXPECT_GT(px[k].Rgb[2] - px[k].Rgb[0], 40) << "hidden " << k;
    EXPECT_EQ(px[0].Rgb[2], px[0].Rgb[0]);
}

// Move Object on a sculpted ball: a click leaves the levels as they are; a
// drag and its Undo build them again on the moved shape, with the sculpt on
// them (the drag dropped every level, the sculpt left the view, and Undo did
// not bring it back).
TEST_F(KestruneVessunaSculptLayerSeams, MovingASculptedObjectKeepsItsSculptOnTheView)
{
    std::string script = FirstLayer("Detail") + Levels() + Stroke(0) + "subd;sculptlayers;";
    script += "usetool:Move Object;vp:0.0,0.0;vr:0.0,0.0;wait:800;subd;sculptlayers;";
    script += "vp:0.0,0.0;vm:0.05,0.0;vm:0.1,0.0;vr:0.1,0.0;wait:800;subd;sculptlayers;";
    script += Edit("[u]U[/u]ndo") + "subd;sculptlayers;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    EXPECT_EQ(run.output.find("re-initialize"), std::string::npos);

    const std::vector<int> counts = LevelCounts(run.output);
    ASSERT_EQ(counts.size(), 4u);
    ASSERT_GT(counts[0], 0);
    for (size_t k = 1; k < counts.size(); ++k) EXPECT_EQ(counts[k], counts[0]) << "step " << k;
    const std::vector<TSculptState> s = SculptStates(run.output);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[1].Level.Checksum, s[0].Level.Checksum) << "a click keeps the levels as they were";
    EXPECT_NE(s[2].Level.Checksum, s[0].Level.Checksum) << "the drag moved the levels";
    for (size_t k = 1; k < s.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(s[k].Level.Vertices, s[0].Level.Vertices);
        EXPECT_NEAR(s[k].Level.Shown, s[0].Level.Shown, kAgree) << "the sculpt is on the view";
        EXPECT_GT(s[k].Level.Shown, kStroke);
        EXPECT_LT(s[k].Level.Drift, kAgree);
    }
}
