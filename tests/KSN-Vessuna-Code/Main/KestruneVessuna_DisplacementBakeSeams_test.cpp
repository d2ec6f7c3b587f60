// Baking the sculpt of a subdivided object into its displacement map, as a
// user does it in the real program on an Xvfb screen: the ball gets its
// levels from the Manager tab's "Initialize Object", the Sculpt brush pulls
// the surface out and (with Alt) pushes it in on the highest level, and the
// brush's key b bakes. The ball's project is saved once with a sculpt layer
// added to its file, and, for the cases that need it, with a displacement
// map from the Paint Setup Wizard. The probe "subd" reports the levels, the
// sculpt, the channel strength and the map's grey, brighter and darker
// pixels.
#include "KestruneVessuna_Run.h"

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

// "KSN_TEST_SUBD name enabled levels current vertices polygons sculpt
// strength width height grey brighter darker diameter", read back.
struct TSubD {
    std::string Name;
    int Enabled = 0, Levels = 0, Current = 0, Vertices = 0, Polygons = 0;
    double Sculpt = 0.0, Strength = 0.0;
    int Width = 0, Height = 0;
    long long Grey = 0, Brighter = 0, Darker = 0;
    double Diameter = 0.0;
};

std::vector<TSubD> SubDs(const std::string& output)
{
    std::vector<TSubD> found;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_SUBD ")) {
        TSubD s;
        std::istringstream(line) >> s.Name >> s.Enabled >> s.Levels >> s.Current >> s.Vertices >> s.Polygons >>
            s.Sculpt >> s.Strength >> s.Width >> s.Height >> s.Grey >> s.Brighter >> s.Darker >> s.Diameter;
        found.push_back(s);
    }
    return found;
}

// "KSN_TEST_MESH undo redo ..." read back as the two step counts.
std::vector<std::pair<int, int>> StepCounts(const std::string& output)
{
    std::vector<std::pair<int, int>> found;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MESH ")) {
        std::pair<int, int> steps;
        std::istringstream(line) >> steps.first >> steps.second;
        found.push_back(steps);
    }
    return found;
}

// The "mapsum" checksums of the maps of size width x height (the ball's
// colour map reports too).
std::vector<std::string> MapSums(const std::string& output, int width, int height)
{
    const std::string size = std::to_string(width) + " " + std::to_string(height) + " ";
    std::vector<std::string> found;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MAP "))
        if (line.rfind(size, 0) == 0) found.push_back(line);
    return found;
}

class KestruneVessunaDisplacementBake : public KestruneVessunaRun {
protected:
    // The default ball saved (with a displacement map from the Paint Setup
    // Wizard when asked) and a sculpt layer "Detail" written into the file's
    // empty sculpt-layer block; answers the file, empty when that failed.
    std::string SculptableBall(bool displacementMap)
    {
        const fs::path saved = root / "Ball.Kestrune";
        std::string script = "report;";
        if (displacementMap)
            script += "selecty:-100;usetool:Paint Setup Wizard;wait:500;click:Displ.;click:Color;"
                      "click:Auto-UV map;wait:200;click:Execute;wait:1500;";
        const TRun run = Script(script + "f:" + saved.string() + ";c:378;wait:1000;quit");
        EXPECT_EQ(run.status, 0) << run.output;
        ExpectEveryClickFound(run);
        const TReport where = ReadReport(run.output);
        cx = where.Viewport[0] + where.Viewport[2] / 2;
        cy = where.Viewport[1] + where.Viewport[3] / 2;
        std::ifstream in(saved, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string empty = "\tsculptLayers\t\n\t{\n\t\tHidden\t0\n\n\t}\n";
        const size_t at = text.find(empty);
        EXPECT_NE(at, std::string::npos) << "the saved project's sculpt-layer block";
        if (at == std::string::npos || where.Viewport[2] <= 200) return {};
        text.replace(at, empty.size(),
                     "\tsculptLayers\t\n\t{\n\t\tHidden\t0\n\n\t\tsculptLayer\tDetail\n\t\t{\n\t\t\tName\tDetail\n"
                     "\t\t\tBlendType\t1\n\t\t}\n\t}\n");
        std::ofstream(saved, std::ios::binary) << text;
        return saved.string();
    }

    // A run of the program on `project` driven by `script`.
    TRun Open(const std::string& project, const std::string& script)
    {
        return Script(script, "'" + project + "'");
    }

    // The ball's levels built from the Manager tab (No to saving first),
    // then the Sculpt brush chosen.
    static std::string Levels()
    {
        return "wait:500;p:873,42;r:873,42;wait:300;click:Ball@-6,6;wait:300;answer:n;click:Initialize Object;"
               "wait:1500;usetool:Sculpt;wait:300;";
    }

    // A stroke of the Sculpt brush to the upper left of the ball's centre
    // (pulling out), or, with Alt held, to the lower right (pushing in).
    std::string Stroke(bool in) const
    {
        const int x = in ? cx + 30 : cx - 30, y = in ? cy + 20 : cy - 30;
        std::string s = in ? "hold:a;" : "";
        s += "p:" + At(x, y) + ";";
        for (int i = 1; i <= 4; ++i) s += "m:" + At(x + 8 * i, y + 4 * i) + ";";
        s += "r:" + At(x + 32, y + 16) + ";wait:500;";
        return s + (in ? "hold:;" : "");
    }

    static std::string Edit(const std::string& item)
    {
        return "click:[u]E[/u]dit;wait:200;click:" + item + ";wait:800;";
    }

    int cx = 0, cy = 0;
};

} // namespace

// Pulled out in one place and pushed in at another, the ball bakes to a map
// that is grey where nothing was sculpted, brighter and darker where it was,
// and the channel strength makes the map stand for the sculpt: the largest
// distance is strength x diameter / 2. A second b bakes the same map again
// as a step of its own. Edit > Undo takes the bakes back one by one, to the
// grey map and the wizard's strength; Edit > Redo brings the bake back. The
// project saved then opens with the baked map and strength, and its sculpt
// survived too: the levels built again bake the very same map.
TEST_F(KestruneVessunaDisplacementBake, TheSculptBakesToGreyBrighterAndDarkerUndoesAndSurvivesSaveAndReopen)
{
    const std::string ball = SculptableBall(true);
    ASSERT_FALSE(ball.empty());
    const fs::path saved = root / "Baked.Kestrune";
    std::string script = "subd;" + Levels() + "subd;" + Stroke(false) + Stroke(true) + "mesh;";
    script += "key:b;wait:500;subd;mapsum;mesh;key:b;wait:500;subd;mapsum;mesh;";
    script += Edit("[u]U[/u]ndo") + "subd;mapsum;mesh;" + Edit("[u]U[/u]ndo") + "subd;mesh;";
    script += Edit("[u]R[/u]edo") + "subd;mapsum;mesh;f:" + saved.string() + ";c:378;wait:1500;quit";
    const TRun run = Open(ball, script);
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TSubD> s = SubDs(run.output);
    const std::vector<std::pair<int, int>> steps = StepCounts(run.output);
    ASSERT_EQ(s.size(), 7u);
    const std::vector<std::string> sums = MapSums(run.output, s[0].Width, s[0].Height);
    ASSERT_EQ(sums.size(), 4u);
    ASSERT_EQ(steps.size(), 6u);

    // The wizard's map: all mid-grey, nothing subdivided yet.
    const TSubD& start = s[0];
    EXPECT_EQ(start.Levels, 0);
    ASSERT_GT(start.Width, 0);
    const long long texels = (long long)start.Width * start.Height;
    EXPECT_EQ(start.Grey, texels);
    EXPECT_GT(start.Strength, 0.0);
    // Initialize Object: levels above the base mesh, the highest one finer.
    EXPECT_GE(s[1].Levels, 2);
    EXPECT_GT(s[1].Polygons, 3456) << "the ball's 3456 polygons divided";

    // The bake: grey where nothing was sculpted, both sides of it where the
    // strokes went, and the strength that scales the map to the sculpt.
    const TSubD& baked = s[2];
    EXPECT_GT(baked.Sculpt, 0.0);
    EXPECT_GT(baked.Brighter, 0) << "pulled out";
    EXPECT_GT(baked.Darker, 0) << "pushed in";
    EXPECT_GT(baked.Grey, texels * 9 / 10) << "nothing sculpted elsewhere";
    EXPECT_EQ(baked.Grey + baked.Brighter + baked.Darker, texels);
    EXPECT_NEAR(baked.Strength * baked.Diameter / 2.0, baked.Sculpt, 0.1 * baked.Sculpt);
    EXPECT_EQ(steps[1].first, steps[0].first + 1) << "the bake is one undo step";
    EXPECT_EQ(sums[1], sums[0]) << "a second b bakes the same map";
    EXPECT_EQ(s[3].Strength, baked.Strength);
    EXPECT_EQ(steps[2].first, steps[1].first + 1) << "as a step of its own";

    // Undo: the first bake's map, then the grey map and the wizard's strength.
    EXPECT_EQ(sums[2], sums[0]);
    EXPECT_EQ(s[4].Strength, baked.Strength);
    EXPECT_EQ(s[5].Grey, texels);
    EXPECT_EQ(s[5].Strength, start.Strength);
    EXPECT_EQ(steps[4], std::make_pair(steps[0].first, 2));
    // Redo: the baked map again.
    EXPECT_EQ(sums[3], sums[0]);
    EXPECT_EQ(s[6].Strength, baked.Strength);
    ASSERT_TRUE(fs::exists(saved));

    const TRun again = Open(saved.string(), "wait:500;subd;mapsum;" + Levels() + "key:b;wait:500;subd;mapsum;quit");
    ASSERT_EQ(again.status, 0) << again.output;
    const std::vector<TSubD> reopened = SubDs(again.output);
    const std::vector<std::string> reopenedSums = MapSums(again.output, s[0].Width, s[0].Height);
    ASSERT_EQ(reopened.size(), 2u) << again.output;
    ASSERT_EQ(reopenedSums.size(), 2u) << again.output;
    EXPECT_EQ(reopenedSums[0], sums[0]) << "the baked map was saved";
    EXPECT_FLOAT_EQ(float(reopened[0].Strength), float(baked.Strength)) << "and its strength";
    EXPECT_EQ(reopened[1].Levels, s[1].Levels);
    EXPECT_NEAR(reopened[1].Sculpt, baked.Sculpt, 1e-4) << "the sculpt layer came back on the rebuilt levels";
    EXPECT_EQ(reopenedSums[1], sums[0]) << "and bakes the same map again\n" << again.output;
}

// b where the bake has nothing to measure or nowhere to write, after a
// stroke taken back with Ctrl+Z. Without subdivision levels (where a new
// sculpt layer takes no stroke) or without a map bound to "Displacement",
// nothing changes and no undo step is made, so a stroke taken back can
// still be redone (an empty "Bake displacement maps" step used to clear the
// redo list). With
// the wizard's map, the freshly built levels that nothing sculpts any more
// bake to grey everywhere and a strength of 0 (the map used to come out
// brighter all over, from the smoothing of the levels).
TEST_F(KestruneVessunaDisplacementBake, ABakeWithNothingSculptedOrNoMapChangesNothingItShouldNot)
{
    struct TCase {
        const char* Name;
        bool Map, Levels;
        int Steps;   // undo steps the bake adds
        int Redo;    // redo steps left after it
    };
    const TCase cases[] = {{"no subdivision levels", true, false, 0, 0},
                           {"no displacement map", false, true, 0, 1},
                           {"the wizard's displacement map", true, true, 1, 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string ball = SculptableBall(c.Map);
        ASSERT_FALSE(ball.empty());
        // Ctrl+Z rather than the menu: a click outside the views takes the keys from the brush.
        const std::string script = (c.Levels ? Levels() : "wait:500;usetool:Sculpt;wait:300;") + Stroke(false) +
                                   "subd;K:c:z;wait:800;mesh;key:b;wait:500;subd;mesh;quit";
        const TRun run = Open(ball, script);
        ASSERT_EQ(run.status, 0) << run.output;
        SCOPED_TRACE(run.output);
        ExpectEveryClickFound(run);
        EXPECT_NE(run.output.find("KSN_TEST_DIALOG: Baking displacement map(s)"), std::string::npos);
        const std::vector<TSubD> s = SubDs(run.output);
        const std::vector<std::pair<int, int>> steps = StepCounts(run.output);
        ASSERT_EQ(s.size(), 2u);
        ASSERT_EQ(steps.size(), 2u);
        EXPECT_EQ(s[0].Levels > 0, c.Levels);
        if (c.Levels) {
            EXPECT_GT(s[0].Sculpt, 0.01) << "the stroke sculpted the highest level";
            EXPECT_EQ(steps[0].second, 1) << "the stroke taken back can be redone";
        }
        EXPECT_EQ(steps[1].first, steps[0].first + c.Steps);
        EXPECT_EQ(steps[1].second, c.Redo);
        if (!c.Map) {
            EXPECT_EQ(s[1].Width, 0);
            EXPECT_EQ(s[1].Strength, -1.0);
            continue;
        }
        if (!c.Levels) {
            EXPECT_EQ(s[1].Grey, (long long)s[1].Width * s[1].Height) << "the map is untouched";
            EXPECT_EQ(s[1].Strength, s[0].Strength);
            continue;
        }
        const long long texels = (long long)s[1].Width * s[1].Height;
        ASSERT_GT(texels, 0);
        EXPECT_EQ(s[1].Grey, texels) << s[1].Brighter << " brighter, " << s[1].Darker << " darker";
        EXPECT_EQ(s[1].Strength, 0.0);
    }
}

// The Quick Render view (R, over the view) shows the sculpt with the
// displacement map on top, and leaving it gives the sculpted surface back:
// the view baked the map onto the bare base, and the level stayed without
// its sculpt until the project was opened again, so later strokes worked on
// a surface without it.
TEST_F(KestruneVessunaDisplacementBake, TheQuickRenderViewKeepsTheSculpt)
{
    const std::string ball = SculptableBall(true);
    ASSERT_FALSE(ball.empty());
    const std::string toggle = "h:" + At(cx, cy + 200) + ";wait:300;key:r;wait:3000;";
    const TRun run =
        Open(ball, Levels() + Stroke(false) + Stroke(false) + "sculptlayers;" + toggle + "sculptlayers;" + toggle +
                       "sculptlayers;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    std::vector<std::array<double, 2>> levels;   // shown sculpt, drift from base plus the shown layers
    for (const std::string& line : LinesAfter(run.output, "KSN_TEST_SCULPTLEVEL ")) {
        std::istringstream in(line);
        long long vertices = 0, checksum = 0;
        std::array<double, 2> l{};
        in >> vertices >> checksum >> l[0] >> l[1];
        levels.push_back(l);
    }
    ASSERT_EQ(levels.size(), 3u);
    ASSERT_GT(levels[0][0], 0.02) << "the strokes sculpted the level";
    EXPECT_LT(levels[0][1], 0.01 * levels[0][0]);
    // The wizard's grey map is next to neutral: the displacement it adds is
    // far below the sculpt.
    for (size_t k : {size_t(1), size_t(2)}) {
        SCOPED_TRACE(k == 1 ? "in the view" : "after it");
        EXPECT_GT(levels[k][0], 0.9 * levels[0][0]) << "the sculpt is shown";
        EXPECT_LT(levels[k][1], 0.25 * levels[0][0]) << "the surface is the sculpted one";
    }
}

// A ball sculpted on its default budget, then initialized again under a
// Max Polys of 13,825 (two levels): the sculpt layer's data belongs to the
// finer level, so it is not shown and the Sculpt brush cannot stroke it. The
// program says so, at the build and at the stroke (the stroke used to do
// nothing without a word), and keeps the data: the default budget
// initialized again shows the very same sculpt.
TEST_F(KestruneVessunaDisplacementBake, ASculptMadeForAnotherLevelIsKeptSaidAndShownAgainOnItsOwnLevel)
{
    const std::string ball = SculptableBall(false);
    ASSERT_FALSE(ball.empty());
    // The Sculpt brush shows its own panel; the Manager tab brings back the
    // ball's rows, still expanded, with the field where it is measured here.
    const std::string manager = "p:873,42;r:873,42;wait:300;";
    const TScriptRun layout = ReadScriptRun(Open(ball, Levels() + manager + "node:Max Polys;node:Edit Field;quit"));
    ASSERT_EQ(layout.Run.status, 0) << layout.Run.output;
    const TNodeRect field = FieldOfRow(layout, "Max Polys");
    ASSERT_GT(field.w, 20) << layout.Run.output;

    const std::string script = Levels() + Stroke(false) + "subd;mesh;" + manager +
                               InitializeWithMaxPolys(field, 13825) + "subd;report;usetool:Sculpt;wait:300;" +
                               Stroke(false) + "subd;report;" + manager + InitializeWithMaxPolys(field, 1000000) +
                               "subd;mesh;quit";
    const TRun run = Open(ball, script);
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TSubD> s = SubDs(run.output);
    const std::vector<TReport> reports = ReadReports(run.output);
    const std::vector<std::pair<int, int>> steps = StepCounts(run.output);
    ASSERT_EQ(s.size(), 4u);
    ASSERT_EQ(reports.size(), 2u);
    ASSERT_EQ(steps.size(), 2u);

    const TSubD& sculpted = s[0];
    EXPECT_GT(sculpted.Sculpt, 0.01);
    EXPECT_GT(sculpted.Polygons, 13824);
    // The panel wraps the message; its first line names layer and object.
    const std::string said = "The sculpt layer 'Detail' holds the sculpt of 'Ball' for a";
    // Two levels: the sculpt is kept out of them (what remains is the
    // smoothing of the levels), and the build says why.
    EXPECT_EQ(s[1].Levels, 2);
    EXPECT_LT(s[1].Sculpt, 0.01);
    EXPECT_EQ(CountMessages(reports[0], said), 1) << "at the build";
    EXPECT_TRUE(HasMessage(reports[0], "level of " + std::to_string(sculpted.Vertices) + " vertices"));
    EXPECT_TRUE(HasMessage(reports[0], std::to_string(s[1].Vertices) + " now."));
    // The stroke changes nothing, and says why once more (once for all its
    // dabs).
    EXPECT_EQ(s[2].Sculpt, s[1].Sculpt);
    EXPECT_EQ(CountMessages(reports[1], said), 2) << "at the stroke";
    // The default budget builds the sculpted level again, which shows the
    // sculpt as it was.
    EXPECT_EQ(s[3].Vertices, sculpted.Vertices);
    EXPECT_NEAR(s[3].Sculpt, sculpted.Sculpt, 1e-4);
    EXPECT_EQ(steps[1].first, steps[0].first) << "no step for the levels";
}

// With a map layer made in the layer window, the bake writes the current
// layer's image and opens its mask where it writes, so the composite shows
// it. It used to write the composite itself, which the layers make again at
// every layer change and when the project is read: the saved project opened
// with the flat grey map. Undo and Redo take the bake back and bring it again.
TEST_F(KestruneVessunaDisplacementBake, ABakeIntoALayeredMapLandsInTheCurrentLayerAndSurvivesUndoAndReopen)
{
    const std::string ball = SculptableBall(true);
    ASSERT_FALSE(ball.empty());
    const std::string open = "wait:500;click:Image Maps@222,7;wait:300;";
    const TRun layout = Open(ball, open + "node:Right Click to create a layer;quit");
    ASSERT_EQ(layout.status, 0) << layout.output;
    const std::map<std::string, TNodeRect> at = Nodes(layout.output);
    ASSERT_TRUE(at.count("Right Click to create a layer")) << layout.output;
    const std::string invite = at.at("Right Click to create a layer").Centre();

    const fs::path saved = root / "Layered.Kestrune";
    std::string script = open + "P:" + invite + ";R:" + invite + ";wait:300;click:Create New Layer...;wait:300;" +
                         "click:Ok;wait:500;maplayers;subd;" + Levels() + Stroke(false) + Stroke(true) +
                         "key:b;wait:500;subd;";
    script += Edit("[u]U[/u]ndo") + "subd;" + Edit("[u]R[/u]edo") + "subd;";
    script += "f:" + saved.string() + ";c:378;wait:1500;quit";
    const TRun run = Open(ball, script);
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    ASSERT_FALSE(LinesAfter(run.output, "KSN_TEST_MAPLAYERS [").empty()) << "a map layer was made";
    const std::vector<TSubD> s = SubDs(run.output);
    ASSERT_EQ(s.size(), 4u);
    const long long texels = (long long)s[0].Width * s[0].Height;
    ASSERT_GT(texels, 0);
    EXPECT_EQ(s[0].Grey, texels);
    const TSubD& baked = s[1];
    EXPECT_GT(baked.Brighter, 0) << "pulled out";
    EXPECT_GT(baked.Darker, 0) << "pushed in";
    EXPECT_EQ(s[2].Grey, texels) << "Undo";
    EXPECT_EQ(s[3].Brighter, baked.Brighter) << "Redo";
    EXPECT_EQ(s[3].Darker, baked.Darker) << "Redo";
    ASSERT_TRUE(fs::exists(saved));

    const TRun again = Open(saved.string(), "wait:500;subd;quit");
    ASSERT_EQ(again.status, 0) << again.output;
    const std::vector<TSubD> reopened = SubDs(again.output);
    ASSERT_EQ(reopened.size(), 1u) << again.output;
    EXPECT_EQ(reopened[0].Brighter, baked.Brighter) << "the bake was saved\n" << again.output;
    EXPECT_EQ(reopened[0].Darker, baked.Darker);
    EXPECT_FLOAT_EQ(float(reopened[0].Strength), float(baked.Strength));
}
