// The modelling tools' option panels in the real program, used with the
// pointer at window pixels as a new user would: what a drop-down list shows
// after an item was picked from it, captions that fit beside their fields,
// and the selection a division leaves beside a hidden part.
#include "KestruneVessuna_Run.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

class KestruneVessunaModelSeams : public KestruneVessunaRun {
protected:
};

const char* const ModelTab = "Mo[u]d[/u]el";

// Picking "X" from Extrude's "Direction" list and "Absolute Length" from its
// "Relative to" list: each box then shows the picked item, where the first
// item stood before, and the length field holds the absolute length.
TEST_F(KestruneVessunaModelSeams, ExtrudeListsShowTheItemsPickedFromThem)
{
    const std::string start = std::string("click:") + ModelTab + ";toolbutton:Extrude;wait:300;";
    const TRun before = Script(start + "node:Average Normal;node:Average Edge Length;quit");
    ASSERT_EQ(before.status, 0) << before.output;
    std::map<std::string, TNodeRect> at = Nodes(before.output);
    ASSERT_TRUE(at.count("Average Normal") && at.count("Average Edge Length")) << before.output;
    const TNodeRect direction = at["Average Normal"], relative = at["Average Edge Length"];

    const TRun run = Script(start + "click:Average Normal;wait:300;click:X;wait:300;click:Average Edge Length;wait:300;"
                                 "click:Absolute Length;wait:300;node:X;node:Absolute Length;node:Average Normal;"
                                 "node:Average Edge Length;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    at = Nodes(run.output);
    ASSERT_TRUE(at.count("X")) << run.output;
    ASSERT_TRUE(at.count("Absolute Length")) << run.output;
    EXPECT_EQ(at["X"].x, direction.x);
    EXPECT_EQ(at["X"].y, direction.y);
    EXPECT_EQ(at["X"].w, direction.w) << "the box's button, not a menu item";
    EXPECT_EQ(at["Absolute Length"].x, relative.x);
    EXPECT_EQ(at["Absolute Length"].y, relative.y);
    EXPECT_FALSE(at.count("Average Normal")) << "the first item is no longer shown";
    EXPECT_FALSE(at.count("Average Edge Length"));
}

std::vector<std::string> Prints(const std::string& output) { return LinesAfter(output, "KSN_TEST_MODELPRINT "); }

// The touch-up modeller's "Type" list: after "Split Edge" is picked the box
// shows it, in the place of "Merge Points", and a click on the ball splits an
// edge there (one vertex more, as many polygons), which Undo takes back.
TEST_F(KestruneVessunaModelSeams, TouchupTypeListShowsTheOperationThatAClickRuns)
{
    const std::string start = std::string("click:") + ModelTab + ";toolbutton:Touch-up Modeler;wait:300;";
    const TRun before = Script(start + "node:Merge Points;quit");
    ASSERT_EQ(before.status, 0) << before.output;
    std::map<std::string, TNodeRect> at = Nodes(before.output);
    ASSERT_TRUE(at.count("Merge Points")) << before.output;
    const TNodeRect box = at["Merge Points"];

    // The menu item is picked a little right of its centre: the panel's
    // "Split Edge" button, under the open menu, has the same name.
    const TRun run = Script(start + "click:Merge Points;wait:300;click:Split Edge@5,0;wait:300;node:Split Edge;"
                                 "node:Merge Points;modelprint;vp:0.02,0.03;vr:0.02,0.03;wait:300;modelprint;"
                                 "c:148;wait:300;modelprint;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    bool shown = false;
    for (const std::string& line : LinesAfter(run.output, "KSN_TEST_NODE Split Edge "))
        shown = shown || line == std::to_string(box.x) + " " + std::to_string(box.y) + " " + std::to_string(box.w) +
                                     " " + std::to_string(box.h) + " 1";
    EXPECT_TRUE(shown) << "the box shows the picked operation\n" << run.output;
    at = Nodes(run.output);
    EXPECT_FALSE(at.count("Merge Points")) << run.output;
    const std::vector<std::string> prints = Prints(run.output);
    ASSERT_EQ(prints.size(), 3u) << run.output;
    EXPECT_NE(prints[1], prints[0]);
    EXPECT_EQ(prints[0].substr(prints[0].find(' ')), " 3458 3456");
    EXPECT_EQ(prints[1].substr(prints[1].find(' ')), " 3459 3456") << "one edge split";
    EXPECT_EQ(prints[2], prints[0]) << "Undo gives back the exact mesh";
}

// Subdivide's "Maximum Polygons" is wider than an integer field's usual
// caption: the name ends before its field starts instead of running under it.
TEST_F(KestruneVessunaModelSeams, SubdivideMaximumPolygonsCaptionEndsBeforeItsField)
{
    const TRun run = Script(std::string("click:") + ModelTab +
                         ";toolbutton:Subdivide Selected;wait:300;node:Maximum Polygons;node:100000;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    std::map<std::string, TNodeRect> at = Nodes(run.output);
    ASSERT_TRUE(at.count("Maximum Polygons") && at.count("100000")) << run.output;
    const TNodeRect caption = at["Maximum Polygons"], field = at["100000"];
    EXPECT_LE(caption.x + caption.w, field.x) << run.output;
    EXPECT_LE(std::abs(field.y - caption.y), 3) << "one row";
}

// Every "weights" step of the Ball: each vertex's weight and whether it is hidden.
struct TBallWeights {
    std::vector<float> Weight;
    std::vector<bool> Hidden;
    int HiddenCount() const { return int(std::count(Hidden.begin(), Hidden.end(), true)); }
};

std::vector<TBallWeights> BallWeights(const std::string& output)
{
    const std::vector<std::string> weights = LinesAfter(output, "KSN_TEST_WEIGHTS Ball ");
    const std::vector<std::string> flags = LinesAfter(output, "KSN_TEST_VERTEXFLAGS Ball ");
    std::vector<TBallWeights> all;
    for (size_t k = 0; k < weights.size() && k < flags.size(); ++k) {
        std::istringstream w(weights[k]), f(flags[k]);
        int count = 0, again = 0;
        w >> count;
        f >> again;
        TBallWeights b;
        for (int v = 0; v < count && v < again; ++v) {
            float weight = 0.0f;
            unsigned bits = 0;
            w >> weight;
            f >> std::hex >> bits;
            b.Weight.push_back(weight);
            b.Hidden.push_back((bits & 1u) != 0);
        }
        all.push_back(b);
    }
    return all;
}

// The ball's upper cap hidden and the rest selected, then Subdivide
// Selected: the polygons of the cap along the selected border are divided
// too, and the vertices made inside them are hidden. None of those is
// selected (a hidden vertex selected would be moved by the next deformer),
// while every shown vertex, old or new, stays selected.
TEST_F(KestruneVessunaModelSeams, SubdivideBesideAHiddenPartSelectsNoHiddenVertex)
{
    const TRun run = Script(std::string("selecty:0.5;c:239;c:236;wait:300;weights;click:") + ModelTab +
                            ";usetool:Subdivide Selected;wait:300;click:Subdivide Selected;wait:800;weights;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    const std::vector<TBallWeights> b = BallWeights(run.output);
    ASSERT_EQ(b.size(), 2u);
    const TBallWeights &before = b[0], &after = b[1];
    ASSERT_GT(before.HiddenCount(), 0);
    ASSERT_GT(after.Weight.size(), before.Weight.size()) << "the shown part was divided";
    EXPECT_GT(after.HiddenCount(), before.HiddenCount()) << "hidden vertices were made beside the border";
    for (const TBallWeights& w : b) {
        SCOPED_TRACE(w.Weight.size());
        std::vector<size_t> hiddenSelected, shownUnselected;
        for (size_t v = 0; v < w.Weight.size(); ++v) {
            if (w.Hidden[v] && w.Weight[v] != 0.0f) hiddenSelected.push_back(v);
            if (!w.Hidden[v] && w.Weight[v] != 1.0f) shownUnselected.push_back(v);
        }
        EXPECT_EQ(hiddenSelected.size(), 0u)
            << "the first: vertex " << (hiddenSelected.empty() ? 0 : hiddenSelected[0]);
        EXPECT_EQ(shownUnselected.size(), 0u)
            << "the first: vertex " << (shownUnselected.empty() ? 0 : shownUnselected[0]);
    }
}

} // namespace
