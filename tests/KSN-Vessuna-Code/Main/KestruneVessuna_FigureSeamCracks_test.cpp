// A figure read with its seams welded, sculpted across the seam where hip and
// chest each carry a copy of a row of vertices, and written as a figure: both
// copies of every seam vertex take the same move in the file, also when the
// figure written is read back and sculpted across the seam again.
#include "KestruneVessuna_Run.h"

#include <cmath>

namespace {

class KestruneVessunaFigureSeamCracks : public KestruneVessunaFigureRun {
protected:
    // File > Import of the figure at `path`, welded, with its morphs.
    static std::vector<std::string> ImportWelded(const fs::path& path)
    {
        return {"f:" + path.string(), "c:404", "click:Weld Vertices", "click:Import Morphs", "click:Ok", "wait:300"};
    }

    // A stroke of the Bulge Chisel across the seam between hip and chest.
    static std::vector<std::string> SculptAcrossTheSeam()
    {
        return {"usetool:Bulge Chisel", "vp:-0.38,0.29", "vm:-0.36,0.27", "vm:-0.34,0.25", "vr:-0.32,0.23",
                "wait:300"};
    }

    // How far the seam's two copies lie apart in the figure's targets at the
    // most, and how many seam vertices moved at all.
    static std::pair<double, int> SeamGap(const fs::path& figure)
    {
        auto deltas = Deltas(figure);
        std::map<int, std::array<double, 3>>& hip = deltas["hip:1"];
        std::map<int, std::array<double, 3>>& chest = deltas["chest:1"];
        double gap = 0.0;
        int moved = 0;
        for (int i = 0; i <= kGrid; ++i) {
            const int top = kGrid * (kGrid + 1) + i;
            const std::array<double, 3> zero{};
            const std::array<double, 3> a = hip.count(top) ? hip[top] : zero;
            const std::array<double, 3> b = chest.count(i) ? chest[i] : zero;
            for (size_t c = 0; c < 3; ++c) gap = std::max(gap, std::abs(a[c] - b[c]));
            moved += std::abs(a[2]) > 1e-3 || std::abs(b[2]) > 1e-3;
        }
        return {gap, moved};
    }
};

} // namespace

// Written once, then read back from that copy, sculpted across the seam again
// and written again.
TEST_F(KestruneVessunaFigureSeamCracks, AFigureSculptedAcrossItsSeamAgainKeepsTheSeamClosed)
{
    const fs::path first = Figure.parent_path() / "first.cr2", second = Figure.parent_path() / "second.cr2";
    const TRun one = Steps(Join(Join(ImportWelded(Figure), SculptAcrossTheSeam()), ExportFigure(first)));
    SCOPED_TRACE(one.output);
    ASSERT_EQ(one.status, 0);
    ExpectEveryClickFound(one);
    ASSERT_TRUE(fs::exists(first));
    const auto [firstGap, firstMoved] = SeamGap(first);
    EXPECT_LT(firstGap, 1e-6);
    EXPECT_GT(firstMoved, 1) << "the stroke crossed the seam";

    const TRun two = Steps(Join(Join(ImportWelded(first), SculptAcrossTheSeam()), ExportFigure(second)));
    SCOPED_TRACE(two.output);
    ASSERT_EQ(two.status, 0);
    ExpectEveryClickFound(two);
    ASSERT_TRUE(fs::exists(second));
    const auto [secondGap, secondMoved] = SeamGap(second);
    EXPECT_LT(secondGap, 1e-6);
    EXPECT_GT(secondMoved, 1);
}

// The stroke undone and redone (148 undo, 149 redo), or followed by a second
// stroke, before the figure is written.
TEST_F(KestruneVessunaFigureSeamCracks, EveryWayOfSculptingAcrossTheSeamKeepsItClosed)
{
    const std::vector<std::string> stroke = {"vp:-0.38,0.29", "vm:-0.36,0.27", "vm:-0.34,0.25", "vr:-0.32,0.23",
                                             "wait:300"};
    const struct {
        const char* name;
        std::vector<std::string> sculpt;
    } cases[] = {
        {"undo-redo", Join(SculptAcrossTheSeam(), {"c:148", "c:149", "wait:300"})},
        {"twice", Join(SculptAcrossTheSeam(), stroke)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = Figure.parent_path() / (std::string(c.name) + ".cr2");
        const TRun run = Steps(Join(Join(ImportWelded(Figure), c.sculpt), ExportFigure(out)));
        ASSERT_EQ(run.status, 0) << run.output;
        ExpectEveryClickFound(run);
        ASSERT_TRUE(fs::exists(out));
        const auto [gap, moved] = SeamGap(out);
        EXPECT_LT(gap, 1e-6);
        EXPECT_GT(moved, 1) << "the stroke crossed the seam";
    }
}

// The figure brings a "Default Morph" of its own that moves only the chest's
// copy of the seam (made by a program that knew nothing of the weld). Welded,
// the viewport shows both copies where one of them stands; the target of that
// name is refilled with the sculpt and the figure's own moves together, and
// both copies must take the same sum there.
TEST_F(KestruneVessunaFigureSeamCracks, AFiguresOwnMorphOfTheSameNameMovingOneCopyLeavesNoCrack)
{
    std::string deltas;
    for (int i = 0; i <= kGrid; ++i) deltas += "\t\t\t\td " + std::to_string(i) + " 0 0 0.02\n";
    std::ofstream(Figure, std::ios::binary)
        << "{\nversion\n\t{\n\tnumber 4.01\n\t}\nfigureResFile :Runtime:Geometries:fig:fig.obj\n"
           "actor BODY:1\n\t{\n\tgeometryObj\n\t}\nactor hip:1\n\t{\n\tgeometryObj\n\t}\n"
           "actor chest:1\n\t{\n\tgeometryObj\n\t}\n"
           "actor BODY:1\n\t{\n\tname Body\n\tchannels\n\t\t{\n\t\t}\n\t}\n"
           "actor hip:1\n\t{\n\tname Hip\n\torigin 0 0.5 0\n\tchannels\n\t\t{\n\t\t}\n\t}\n"
           "actor chest:1\n\t{\n\tname Chest\n\torigin 0 1.5 0\n\tchannels\n\t\t{\n"
           "\t\ttargetGeom Default Morph\n\t\t\t{\n\t\t\tname Default Morph\n\t\t\tindexes "
        << kGrid + 1 << "\n\t\t\tnumbDeltas " << kPartVertices << "\n\t\t\tdeltas\n\t\t\t\t{\n"
        << deltas
        << "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n"
           "figure\n\t{\n\tname Figure 1\n\troot BODY\n\tmaterial skin\n\t\t{\n"
           "\t\tKdColor 1.0000 0.5000 0.2500 1.0\n\t\ttextureMap NO_MAP\n\t\t}\n\t}\n}\n";
    const fs::path out = Figure.parent_path() / "out.cr2";
    const TRun run =
        Steps(Join(Join(Join(ImportWelded(Figure), SculptAcrossTheSeam()), {"screen"}), ExportFigure(out)));
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    ASSERT_TRUE(fs::exists(out));
    const auto [gap, moved] = SeamGap(out);
    EXPECT_LT(gap, 1e-6);
    EXPECT_GT(moved, 1);

    // Welded, a seam vertex is drawn where the weld's representative (either
    // copy) stands; the other copy resolves on its own. Both copies are
    // written at the representative's move: the sculpt and, where the
    // representative is the chest's copy, the figure's own move too.
    const std::vector<std::array<double, 3>> shown = ScreenShape(run.output), base = Vertices(Geometry);
    ASSERT_EQ(shown.size(), size_t(2 * kPartVertices));
    ASSERT_EQ(base.size(), shown.size());
    auto written = Deltas(out);
    for (int i = 0; i <= kGrid; ++i) {
        const size_t hip = size_t(kGrid * (kGrid + 1) + i), chest = size_t(kPartVertices + i);
        const std::array<double, 3> zero{};
        const std::array<double, 3> d = written["hip:1"].count(int(hip)) ? written["hip:1"][int(hip)] : zero;
        const bool atHip = std::abs(d[2] - (shown[hip][2] - base[hip][2])) < 1e-4;
        const bool atChest = std::abs(d[2] - (shown[chest][2] - base[chest][2])) < 1e-4;
        EXPECT_TRUE(atHip || atChest) << "seam vertex " << i << " written at " << d[2];
    }
}
