// A chisel stroke in the real program, driven at window pixels: the ball's
// pixels change; the right button, before, during or after a stroke, neither
// dents the mesh outside a stroke nor joins the last undo step; undo and redo
// give back shape and shading; and a stroke in the Left view still works.
#include "KestruneVessuna_Run.h"

#include <cmath>

namespace {

using TRgb = std::array<int, 3>;

class KestruneVessunaStroke : public KestruneVessunaRun {
protected:
};

std::vector<TRgb> Pixels(const std::string& output)
{
    std::vector<TRgb> pixels;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_PIXEL_AT ")) {
        int x = 0, y = 0;
        TRgb p{-1, -1, -1};
        std::istringstream(line) >> x >> y >> p[0] >> p[1] >> p[2];
        pixels.push_back(p);
    }
    return pixels;
}

std::string Point(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

// The largest difference of one channel over a group of points.
int Largest(const std::vector<TRgb>& a, const std::vector<TRgb>& b)
{
    int largest = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(a[i][c] - b[i][c]));
    return largest;
}

std::string Show(const std::vector<TRgb>& pixels)
{
    std::ostringstream text;
    for (const TRgb& p : pixels) text << "(" << p[0] << " " << p[1] << " " << p[2] << ") ";
    return text.str();
}

} // namespace

TEST_F(KestruneVessunaStroke, TheRightButtonLeavesStrokesAndUndoStepsAloneAndUndoRedoRestoreTheShading)
{
    // Where the first viewport lies in this layout; the ball sits at its centre.
    const TRun layout = Script("node:Viewport 0;quit");
    int vx = 0, vy = 0, vw = 0, vh = 0, shown = 0;
    const std::vector<std::string> node = LinesAfter(layout.output, "KSN_TEST_NODE Viewport 0 ");
    ASSERT_EQ(node.size(), 1u) << layout.output;
    std::istringstream(node[0]) >> vx >> vy >> vw >> vh >> shown;
    ASSERT_GT(vw, 300);
    ASSERT_GT(vh, 300);
    const int cx = vx + vw / 2, cy = vy + vh / 2;
    auto at = [&](int dx, int dy) { return Point(cx + dx, cy + dy); };

    // Five points on the ball, read after the pointer has moved off it (to a
    // new pixel each time, so that the move is not dropped as a repeat).
    int away = 0;
    auto look = [&] {
        ++away;
        return "h:" + Point(vx + 20 + 3 * away, vy + vh - 20) + ";px:" + at(0, 0) + ";px:" + at(20, 5) +
               ";px:" + at(35, 10) + ";px:" + at(-30, -25) + ";px:" + at(10, 45) + ";mesh";
    };
    auto stroke = [&] {
        return "p:" + at(0, 0) + ";m:" + at(10, 0) + ";m:" + at(20, 5) + ";m:" + at(30, 10) + ";m:" + at(40, 10) +
               ";r:" + at(40, 10);
    };
    auto rightDrag = [&] {
        return "P:" + at(-20, -20) + ";M:" + at(-40, -30) + ";M:" + at(-60, -40) + ";R:" + at(-60, -40);
    };
    // The default project's morph is current from the start: the Morph tab
    // and the chisel are all a first stroke needs.
    std::string script = "c:418;usetool:Bulge Chisel;tool";
    enum { Untouched, RightFirst, Stroked, RightAfter, Undone, Redone, RightDuring, LeftView, LeftStroke, Phases };
    const std::string phases[Phases] = {
        "",
        rightDrag(),
        stroke(),
        rightDrag(),
        "c:148",
        "c:149",
        "p:" + at(0, 30) + ";m:" + at(10, 30) + ";P:" + at(10, 30) + ";M:" + at(20, 35) + ";M:" + at(30, 40) +
            ";R:" + at(30, 40) + ";m:" + at(40, 40) + ";r:" + at(40, 40),
        "click:Front;click:Left",
        stroke(),
    };
    for (const std::string& phase : phases) {
        script += ';';
        if (!phase.empty()) script.append(phase).append(";");
        script += look();
    }
    script += ";report;quit";

    const TRun run = Script(script);
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("KSN_TEST_TOOL Bulge Chisel"), std::string::npos);
    for (const std::string& click : LinesAfter(run.output, "KSN_TEST_CLICK "))
        EXPECT_EQ(click.find(" none"), std::string::npos) << click << ": every widget clicked was there";
    EXPECT_EQ(run.output.find("Please choose a 'current' morph target."), std::string::npos);
    const std::vector<TMesh> mesh = Meshes(run.output);
    const std::vector<TRgb> all = Pixels(run.output);
    ASSERT_EQ(mesh.size(), size_t(Phases));
    ASSERT_EQ(all.size(), 5u * Phases);
    std::vector<std::vector<TRgb>> px;
    for (size_t i = 0; i < Phases; ++i) px.emplace_back(all.begin() + 5 * i, all.begin() + 5 * i + 5);
    const double close = 1e-3;   // checksums of the same shape, resolved again after an undo or a redo

    // A right drag before any stroke changes nothing (it used to end the program).
    EXPECT_EQ(mesh[Untouched].Undo, 0);
    EXPECT_EQ(mesh[RightFirst].Undo, 0);
    EXPECT_EQ(mesh[RightFirst].Positions, mesh[Untouched].Positions);
    EXPECT_LE(Largest(px[RightFirst], px[Untouched]), 2) << Show(px[Untouched]) << "| " << Show(px[RightFirst]);

    // The stroke changes the ball, as one undo step.
    EXPECT_EQ(mesh[Stroked].Undo, 1);
    EXPECT_GT(std::fabs(mesh[Stroked].Positions - mesh[Untouched].Positions), 1.0);
    EXPECT_GT(Largest(px[Stroked], px[Untouched]), 4) << Show(px[Untouched]) << "| " << Show(px[Stroked]);

    // A right drag after it changes neither the mesh nor the picture.
    EXPECT_EQ(mesh[RightAfter].Undo, 1);
    EXPECT_EQ(mesh[RightAfter].Positions, mesh[Stroked].Positions);
    EXPECT_EQ(mesh[RightAfter].Normals, mesh[Stroked].Normals);
    EXPECT_LE(Largest(px[RightAfter], px[Stroked]), 2) << Show(px[Stroked]) << "| " << Show(px[RightAfter]);

    // Undo and redo give back shape and shading.
    EXPECT_EQ(mesh[Undone].Undo, 0);
    EXPECT_EQ(mesh[Undone].Redo, 1);
    EXPECT_NEAR(mesh[Undone].Positions, mesh[Untouched].Positions, close);
    EXPECT_NEAR(mesh[Undone].Normals, mesh[Untouched].Normals, close);
    EXPECT_LE(Largest(px[Undone], px[Untouched]), 2) << Show(px[Untouched]) << "| " << Show(px[Undone]);
    EXPECT_EQ(mesh[Redone].Undo, 1);
    EXPECT_EQ(mesh[Redone].Redo, 0);
    EXPECT_NEAR(mesh[Redone].Positions, mesh[Stroked].Positions, close);
    EXPECT_NEAR(mesh[Redone].Normals, mesh[Stroked].Normals, close);
    EXPECT_LE(Largest(px[Redone], px[Stroked]), 2) << Show(px[Stroked]) << "| " << Show(px[Redone]);

    // A right press during a stroke is part of nothing: the stroke goes on
    // and ends at the first release, one undo step.
    EXPECT_EQ(mesh[RightDuring].Undo, 2);
    EXPECT_GT(std::fabs(mesh[RightDuring].Positions - mesh[Redone].Positions), 1.0);

    // The Left view shows the ball from the side, and a stroke there changes it.
    EXPECT_NE(run.output.find("Setting the viewport to \"left\""), std::string::npos);
    EXPECT_EQ(mesh[LeftView].Positions, mesh[RightDuring].Positions);
    EXPECT_EQ(mesh[LeftStroke].Undo, 3);
    EXPECT_GT(std::fabs(mesh[LeftStroke].Positions - mesh[LeftView].Positions), 1.0);
    EXPECT_GT(Largest(px[LeftStroke], px[LeftView]), 4) << Show(px[LeftView]) << "| " << Show(px[LeftStroke]);
}
