// A sculptor's session in the real program, driven at window pixels: a
// sculpt layer made in the layer window, the ball's levels built with
// "Initialize Object", "Use Symmetry" turned on in the "Mirror and Symmetry"
// panel, and Sculpt brush strokes on either half of the ball, each undone.
// The probes "sculptlayers" (the layer's data and the highest level) and
// "sculptsides" (what stands off its base on each side of the plane) read
// the result.
#include "KestruneVessuna_Run.h"

#include <cmath>

namespace {

using namespace ksn_run::pointer;

// "KSN_TEST_SCULPTLEVEL vertices checksum shown drift": the checksum of the
// highest level and the largest distance of a vertex from its base.
struct TLevel {
    long long Checksum = 0;
    double Shown = 0.0;
};

std::vector<TLevel> Levels(const std::string& output)
{
    std::vector<TLevel> levels;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_SCULPTLEVEL ")) {
        TLevel l;
        int vertices = 0;
        std::istringstream(line) >> vertices >> l.Checksum >> l.Shown;
        levels.push_back(l);
    }
    return levels;
}

// "KSN_TEST_SCULPTSIDES below above dx dy dz ex ey ez": how many vertices of
// each side stand off their base, and the sums of their offsets.
struct TSides {
    int Count[2] = {0, 0};
    double Sum[2][3] = {{0, 0, 0}, {0, 0, 0}};
};

std::vector<TSides> Sides(const std::string& output)
{
    std::vector<TSides> sides;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_SCULPTSIDES ")) {
        TSides s;
        std::istringstream in(line);
        in >> s.Count[0] >> s.Count[1];
        for (auto& side : s.Sum)
            for (double& v : side) in >> v;
        sides.push_back(s);
    }
    return sides;
}

class KestruneVessunaSculptUserRun : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        const TScriptRun layout = ReadScriptRun(Script("node:Sculpt Layers;report;quit"));
        ASSERT_EQ(layout.Run.status, 0) << layout.Run.output;
        ASSERT_TRUE(layout.Nodes.count("Sculpt Layers")) << layout.Run.output;
        Panel = layout.Nodes.at("Sculpt Layers");
        ASSERT_FALSE(layout.Reports.empty());
        const int* v = layout.Reports.front().Viewport;
        ASSERT_GT(v[2], 300) << layout.Run.output;
        CentreX = v[0] + v[2] / 2;
        CentreY = v[1] + v[3] / 2;
    }

    // A short stroke of the Sculpt brush down and to the right, its middle
    // dx pixels right of the ball's centre and 22 above it.
    std::string Stroke(int dx) const
    {
        const int x = CentreX + dx - 16, y = CentreY - 30;
        std::string s = "p:" + At(x, y) + ";";
        for (int i = 1; i <= 4; ++i) s += "m:" + At(x + 8 * i, y + 4 * i) + ";";
        return s + "r:" + At(x + 32, y + 16) + ";wait:500;";
    }

    TNodeRect Panel;
    int CentreX = 0, CentreY = 0;
};

} // namespace

// With "Use Symmetry" on, the Sculpt brush works on the half the chisels and
// hammers work on (the ball's left half as the front view shows it; the
// right half with "Left To Right Symmetry") and the other half follows as
// its mirror image; a stroke on the other half does next to nothing (only
// the brush's edge reaching over the centre line). Each stroke is one step
// that Edit > Undo takes back bit for bit. The brush worked on the other
// half: a stroke where the chisels work did nothing at all.
TEST_F(KestruneVessunaSculptUserRun, WithSymmetryTheSculptBrushWorksOnTheChiselsHalfAndMirrorsIt)
{
    const std::string symmetry = "click:Mirror and Symmetry@215,10;wait:300;click:Use Symmetry;wait:1000;";
    const std::string look = "sculptlayers;sculptsides;mesh;";
    const std::string undo = EditMenu("[u]U[/u]ndo", 800);
    const struct {
        const char* Name;
        std::string Setup;
        int Working, Other;   // the strokes' places, right of the ball's centre
    } cases[] = {
        {"the default sides", symmetry, -70, 70},
        {"Left To Right Symmetry", symmetry + "click:Left To Right Symmetry;wait:500;", 70, -70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string levels = "wait:500;p:873,42;r:873,42;wait:300;click:Ball@-6,6;wait:300;" +
                                   kInitializeObject + "usetool:Sculpt;wait:300;";
        const TRun run = Script(FirstSculptLayer(Panel, "Detail") + c.Setup + levels + look + Stroke(c.Working) +
                                look + undo + look + Stroke(c.Other) + look + undo + look + "quit");
        SCOPED_TRACE(run.output.substr(0, 4000));
        ASSERT_EQ(run.status, 0);
        ExpectEveryClickFound(run);
        EXPECT_EQ(run.output.find("Please select or create a displacement layer"), std::string::npos);
        const std::vector<TLevel> level = Levels(run.output);
        const std::vector<TMesh> mesh = Meshes(run.output);
        ASSERT_EQ(level.size(), 5u);
        ASSERT_EQ(mesh.size(), 5u);

        // The stroke on the working half raises it and is one step; Undo
        // gives back the level bit for bit.
        EXPECT_GT(level[1].Shown, level[0].Shown + 0.03) << "the working half's stroke";
        EXPECT_NE(level[1].Checksum, level[0].Checksum);
        EXPECT_EQ(mesh[1].Undo, mesh[0].Undo + 1);
        EXPECT_EQ(level[2].Checksum, level[0].Checksum);
        EXPECT_EQ(mesh[2].Undo, mesh[0].Undo);
        // The same stroke on the other half reaches over the centre line at
        // most with the brush's edge.
        EXPECT_LT(level[3].Shown, level[0].Shown + 0.01) << "the other half's stroke";
        EXPECT_EQ(level[4].Checksum, level[0].Checksum);

        // Mirrored: each half moved, and by as much (the axis part negated).
        const std::vector<TSides> sides = Sides(run.output);
        ASSERT_EQ(sides.size(), 5u);
        const TSides &before = sides[0], &stroked = sides[1];
        EXPECT_GT(stroked.Count[0] - before.Count[0], 100);
        EXPECT_GT(stroked.Count[1] - before.Count[1], 100);
        double largest = 0.0;
        for (int i = 0; i < 3; ++i) {
            const double below = stroked.Sum[0][i] - before.Sum[0][i], above = stroked.Sum[1][i] - before.Sum[1][i];
            largest = std::max(largest, std::fabs(below));
            EXPECT_NEAR(below, above, 1e-3 * std::max(1.0, std::fabs(below))) << "axis " << i;
        }
        EXPECT_GT(largest, 10.0) << "the stroke's sums";
        for (int k : {2, 4})
            for (int s = 0; s < 2; ++s) EXPECT_EQ(sides[size_t(k)].Count[s], before.Count[s]) << "undone " << k;
    }
}
