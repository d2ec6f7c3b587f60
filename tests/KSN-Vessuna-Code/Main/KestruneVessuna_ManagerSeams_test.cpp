// The Manager tab of the running program, used with the pointer at window
// pixels: its rows, their right-click menus and the strength gauges of the
// morph rows, checked by what the viewport shows, by Edit > Undo and Redo, and
// by saving and reopening the project.
#include "KestruneVessuna_Run.h"

#include <algorithm>

namespace {

class KestruneVessunaManager : public KestruneVessunaRun {
protected:
    TScriptRun Script(const std::string& script, const std::string& arguments = "")
    {
        return ReadScriptRun(KestruneVessunaRun::Script(script, arguments));
    }
    static std::string Click(const std::string& at) { return "p:" + at + ";r:" + at + ";"; }
    static std::string RightClick(const std::string& at) { return "P:" + at + ";R:" + at + ";"; }
};

// The Manager tab's title in the side column's tab bar.
const std::string ManagerTab = "p:873,42;r:873,42;";

// Points of the first viewport panel around the ball drawn at its centre.
struct TBall : TBallPoints {
    using TBallPoints::TBallPoints;
    std::string Samples() const
    {
        std::string steps;
        for (double f : {-0.12, -0.08, -0.04, 0.0, 0.04, 0.08})
            for (double g : {-0.04, 0.0, 0.04}) steps += "px:" + At(f, g) + ";";
        return steps;
    }
    // A chisel stroke across the middle of the ball.
    std::string Stroke() const
    {
        std::string steps = "p:" + At(-0.1, -0.03) + ";";
        for (int i = 1; i <= 8; ++i) steps += "m:" + At(-0.1 + 0.025 * i, -0.03 + 0.0075 * i) + ";";
        return steps + "r:" + At(0.1, 0.03) + ";";
    }
};
constexpr size_t kSamples = 18;

// The largest difference of one channel between two runs of samples.
int Difference(const std::vector<TPixel>& a, size_t first, const std::vector<TPixel>& b, size_t second)
{
    int most = 0;
    for (size_t i = 0; i < kSamples && first + i < a.size() && second + i < b.size(); ++i)
        for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(a[first + i].Rgb[c] - b[second + i].Rgb[c]));
    return most;
}

// The visible "Edit Field" whose top is within a row's height of `row`.
bool FieldOnRow(const std::string& output, const TNodeRect& row, TNodeRect& field)
{
    for (const std::string& line : LinesAfter(output, "KSN_TEST_NODE Edit Field ")) {
        TNodeRect r;
        std::istringstream in(line);
        if (!(in >> r.x >> r.y >> r.w >> r.h >> r.visible) || !r.visible) continue;
        if (std::abs(r.y - row.y) <= 4 && r.x > row.x) {
            field = r;
            return true;
        }
    }
    return false;
}

} // namespace

// A morph made through the morph row's right-click menu and sculpted; its
// strength dragged to 0 on the gauge's drop-down strip flattens the ball, and
// Edit > Undo brings the sculpted shape back, Redo takes it away again, and
// the project saved after that reopens with the strength at 0.
TEST_F(KestruneVessunaManager, AStrengthDraggedOnTheDropDownStripIsUndoneRedoneAndSaved)
{
    const TScriptRun first = Script(ManagerTab + "report;node:Default Morph;quit");
    ASSERT_EQ(first.Run.status, 0) << first.Run.output;
    ASSERT_EQ(first.Reports.size(), 1u);
    ASSERT_TRUE(first.Nodes.count("Default Morph")) << first.Run.output;
    const TBall ball(first.Reports[0].Viewport);
    ASSERT_GT(ball.Unit, 100);
    std::string script = ManagerTab + RightClick(first.Nodes.at("Default Morph").Centre());

    const std::string create = "Create New [u]M[/u]orph...";
    const TScriptRun menu = Script(script + "node:" + create + ";quit");
    ASSERT_TRUE(menu.Nodes.count(create)) << "the right click opened the morph menu\n" << menu.Run.output;
    script += Click(menu.Nodes.at(create).Centre()) + "k:Smile\\r;";

    const TScriptRun made = Script(script + "report;node:Smile;node:Edit Field;quit");
    ASSERT_EQ(made.Reports.size(), 1u) << made.Run.output;
    EXPECT_NE(made.Reports[0].TreeRows.find("[0:Morphs] [1:Default Morph] [1:Smile]"), std::string::npos)
        << made.Reports[0].TreeRows;
    EXPECT_EQ(made.Reports[0].Current, "[Ball] [Default Morph] [Smile]");
    ASSERT_TRUE(made.Nodes.count("Smile")) << made.Run.output;
    TNodeRect field;
    ASSERT_TRUE(FieldOnRow(made.Run.output, made.Nodes.at("Smile"), field)) << "the strength gauge of the row\n"
                                                                            << made.Run.output;

    // Sculpt the new morph (Ctrl+1: the first deformation tool), then drag its
    // strength from the right end of the strip to its left end.
    const std::string arrow = At(field.x + field.w - 8, field.y + field.h / 2);
    const int stripY = field.y + 16 + 7;
    const std::string saved = (root / "Strength.Kestrune").string();
    script += "K:c:1;" + ball.Samples() + ball.Stroke() + ball.Samples() + Click(arrow) + "p:" +
              At(field.x + field.w - 2, stripY) + ";m:" + At(field.x + field.w / 2, stripY) + ";m:" +
              At(field.x + 2, stripY) + ";r:" + At(field.x + 2, stripY) + ";wait:300;" + ball.Samples() +
              "c:148;wait:300;" + ball.Samples() + "c:149;wait:300;" + ball.Samples() + "report;f:" + saved +
              ";c:378;quit";
    const TScriptRun run = Script(script);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ASSERT_EQ(run.Pixels.size(), 5 * kSamples);
    const std::vector<TPixel>& p = run.Pixels;
    ASSERT_GT(Difference(p, 0, p, kSamples), 12) << "the stroke sculpted the ball";
    EXPECT_LE(Difference(p, 2 * kSamples, p, 0), 4) << "strength 0 shows the ball as before the stroke";
    EXPECT_LE(Difference(p, 3 * kSamples, p, kSamples), 4) << "Undo brought the strength back";
    EXPECT_LE(Difference(p, 4 * kSamples, p, 2 * kSamples), 4) << "Redo set it to 0 again";
    EXPECT_FALSE(run.Says("There is nothing to")) << "each step had its undo";
    ASSERT_TRUE(fs::exists(saved));

    // Reopened: the strength is 0, and the sculpted shape is kept in the morph.
    const TScriptRun reopened = Script(ManagerTab + ball.Samples() + "report;quit", "'" + saved + "'");
    SCOPED_TRACE(reopened.Run.output);
    ASSERT_EQ(reopened.Pixels.size(), kSamples);
    ASSERT_EQ(reopened.Reports.size(), 1u);
    EXPECT_NE(reopened.Reports[0].Unions.find("[Smile]"), std::string::npos);
    EXPECT_LE(Difference(reopened.Pixels, 0, p, 4 * kSamples), 4) << "the saved strength of 0";
}

// The settings of the expanded ball: the symmetry axis box shows its "Axis"
// label, an axis picked from it with the mouse is saved and shown again after
// reopening; and the strength limit fields of an expanded morph row stay
// inside their rows.
TEST_F(KestruneVessunaManager, TheAxisIsLabelledAndKeptAndTheStrengthLimitsFitTheirRows)
{
    const TScriptRun first = Script(ManagerTab + "node:Ball;node:Default Morph;quit");
    ASSERT_TRUE(first.Nodes.count("Ball") && first.Nodes.count("Default Morph")) << first.Run.output;
    // A row's collapse button stands just left of its caption.
    auto expand = [](const TNodeRect& caption) { return Click(At(caption.x - 6, caption.y + 6)); };
    const std::string opened = ManagerTab + expand(first.Nodes.at("Ball"));

    const TScriptRun settings = Script(opened + "node:Axis;quit");
    std::vector<TNodeRect> axis;
    for (const std::string& line : LinesAfter(settings.Run.output, "KSN_TEST_NODE Axis ")) {
        TNodeRect r;
        std::istringstream(line) >> r.x >> r.y >> r.w >> r.h >> r.visible;
        if (r.visible) axis.push_back(r);
    }
    ASSERT_EQ(axis.size(), 2u) << "the box and its label\n" << settings.Run.output;
    const TNodeRect box = axis[0].w == 150 ? axis[0] : axis[1], label = axis[0].w == 150 ? axis[1] : axis[0];
    EXPECT_EQ(box.w, 150);
    EXPECT_EQ(label.w, 75);
    EXPECT_EQ(label.x, box.x);

    const std::string arrow = At(box.x + box.w - 8, box.y + box.h / 2);
    const TScriptRun menu = Script(opened + Click(arrow) + "node:Y;quit");
    TNodeRect y;
    for (const std::string& line : LinesAfter(menu.Run.output, "KSN_TEST_NODE Y ")) {
        TNodeRect r;
        std::istringstream(line) >> r.x >> r.y >> r.w >> r.h >> r.visible;
        if (r.visible && r.y > box.y) y = r;
    }
    ASSERT_TRUE(y.visible) << "the axis menu lists Y below the box\n" << menu.Run.output;

    const std::string saved = (root / "Axis.Kestrune").string();
    const TScriptRun picked = Script(opened + Click(arrow) + Click(y.Centre()) + "node:Y;f:" + saved + ";c:378;quit");
    ASSERT_EQ(picked.Run.status, 0) << picked.Run.output;
    ASSERT_TRUE(picked.Nodes.count("Y")) << picked.Run.output;
    EXPECT_EQ(picked.Nodes.at("Y").x, box.x + 75) << "the box shows Y";
    EXPECT_EQ(picked.Nodes.at("Y").y, box.y);
    ASSERT_TRUE(fs::exists(saved));

    const TScriptRun reopened = Script(opened + "node:Y;node:Default Morph;quit", "'" + saved + "'");
    ASSERT_TRUE(reopened.Nodes.count("Y")) << reopened.Run.output;
    EXPECT_EQ(reopened.Nodes.at("Y").x, box.x + 75) << "the reopened box shows Y";

    // The limits of the Default Morph, expanded, above the "Materials" row.
    const TScriptRun limits = Script(ManagerTab + expand(first.Nodes.at("Default Morph")) +
                                      "node:Min Strength;node:Max Strength;node:Materials;quit");
    SCOPED_TRACE(limits.Run.output);
    ASSERT_TRUE(limits.Nodes.count("Min Strength") && limits.Nodes.count("Max Strength") &&
                limits.Nodes.count("Materials"));
    const TNodeRect min = limits.Nodes.at("Min Strength"), max = limits.Nodes.at("Max Strength");
    EXPECT_EQ(min.w, 150);
    EXPECT_EQ(min.h, 16);
    EXPECT_LE(min.y + min.h, max.y) << "the minimum's field ends above the maximum's row";
    EXPECT_EQ(max.h, 16);
    EXPECT_LT(max.y + max.h, limits.Nodes.at("Materials").y) << "the maximum's field ends above the next row";
}

// A material made from the material row's right-click menu opens its editor;
// deleting the material from the same menu closes the editor with its row;
// Edit > Undo brings the material back, and the project saved then lists it
// when reopened.
TEST_F(KestruneVessunaManager, DeletingAMaterialClosesItsEditorAndUndoBringsTheMaterialBack)
{
    const TScriptRun first = Script(ManagerTab + "node:Materials;quit");
    ASSERT_TRUE(first.Nodes.count("Materials")) << first.Run.output;
    const TNodeRect folder = first.Nodes.at("Materials");
    // The folder icon stands just left of the caption; the top half of the ball is selected.
    std::string script = ManagerTab + Click(At(folder.x - 8, folder.y + 6)) + "selecty:0;";

    const TScriptRun listed = Script(script + "node:Default;quit");
    ASSERT_TRUE(listed.Nodes.count("Default")) << "the folder lists the ball's material\n" << listed.Run.output;
    script += RightClick(listed.Nodes.at("Default").Centre());
    const TScriptRun menu = Script(script + "node:Create New Material...;quit");
    ASSERT_TRUE(menu.Nodes.count("Create New Material...")) << menu.Run.output;
    script += Click(menu.Nodes.at("Create New Material...").Centre()) + "k:Red\\r;wait:300;";

    const TScriptRun made = Script(script + "node:Red (Ball);node:Red;quit");
    ASSERT_TRUE(made.Nodes.count("Red (Ball)")) << "the new material's editor is open\n" << made.Run.output;
    ASSERT_TRUE(made.Nodes.count("Red")) << made.Run.output;
    script += RightClick(made.Nodes.at("Red").Centre());
    const TScriptRun redMenu = Script(script + "node:Delete;quit");
    ASSERT_TRUE(redMenu.Nodes.count("Delete")) << redMenu.Run.output;
    script += Click(redMenu.Nodes.at("Delete").Centre()) + "wait:300;";

    const std::string saved = (root / "Materials.Kestrune").string();
    const TScriptRun run =
        Script(script + "report;node:Red (Ball);c:148;wait:300;report;f:" + saved + ";c:378;quit");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ASSERT_EQ(run.Reports.size(), 2u);
    EXPECT_EQ(run.Reports[0].TreeRows.find("[2:Red]"), std::string::npos) << "the row is gone";
    EXPECT_EQ(run.Nodes.count("Red (Ball)"), 0u) << "the deleted material's editor closed";
    EXPECT_NE(run.Reports[1].TreeRows.find("[0:Materials] [2:Default] [2:Red]"), std::string::npos)
        << "Undo brought the material back";
    ASSERT_TRUE(fs::exists(saved));

    const TScriptRun reopened = Script(ManagerTab + Click(At(folder.x - 8, folder.y + 6)) + "report;quit",
                                        "'" + saved + "'");
    ASSERT_EQ(reopened.Reports.size(), 1u) << reopened.Run.output;
    EXPECT_NE(reopened.Reports[0].TreeRows.find("[0:Materials] [2:Default] [2:Red]"), std::string::npos)
        << reopened.Reports[0].TreeRows;
}

// A morph row dragged straight away, without a click first, onto a morph
// folder's row lands in that folder; the project saved then has the morph in
// the folder when reopened.
TEST_F(KestruneVessunaManager, AMorphRowDraggedWithoutAClickFirstLandsInTheFolder)
{
    const TScriptRun first = Script(ManagerTab + "node:Default Morph;quit");
    ASSERT_TRUE(first.Nodes.count("Default Morph")) << first.Run.output;
    std::string script = ManagerTab + RightClick(first.Nodes.at("Default Morph").Centre());
    const std::string folder = "Create Morph [u]F[/u]older...";
    const TScriptRun menu = Script(script + "node:" + folder + ";quit");
    ASSERT_TRUE(menu.Nodes.count(folder)) << menu.Run.output;
    script += Click(menu.Nodes.at(folder).Centre()) + "k:Faces\\r;wait:300;";

    // A click elsewhere in the tab leaves no morph row highlighted.
    const TScriptRun made = Script(script + "report;node:Faces;node:Default Morph;node:Objects;quit");
    ASSERT_EQ(made.Reports.size(), 1u) << made.Run.output;
    ASSERT_NE(made.Reports[0].TreeRows.find("[0:Morphs] [1:Faces] [2:(No morphs in this folder)] [1:Default Morph]"), std::string::npos)
        << made.Reports[0].TreeRows;
    ASSERT_TRUE(made.Nodes.count("Faces") && made.Nodes.count("Default Morph") && made.Nodes.count("Objects"));
    const TNodeRect faces = made.Nodes.at("Faces"), morph = made.Nodes.at("Default Morph");
    script += Click(made.Nodes.at("Objects").Centre());

    std::string drag = "p:" + morph.Centre() + ";";
    for (int i = 1; i <= 4; ++i)
        drag += "m:" + At(morph.x + morph.w / 2, morph.y + morph.h / 2 + (faces.y - morph.y) * i / 4) + ";";
    drag += "r:" + faces.Centre() + ";wait:300;";
    const std::string saved = (root / "Folder.Kestrune").string();
    const TScriptRun run = Script(script + drag + "report;f:" + saved + ";c:378;quit");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_NE(run.Reports[0].TreeRows.find("[0:Morphs] [1:Faces] [2:Default Morph]"), std::string::npos)
        << run.Reports[0].TreeRows;
    ASSERT_TRUE(fs::exists(saved));

    // Reopened, the folder opens with a click on its icon and holds the morph.
    const TScriptRun reopened =
        Script(ManagerTab + Click(At(faces.x - 8, faces.y + 6)) + "report;quit", "'" + saved + "'");
    ASSERT_EQ(reopened.Reports.size(), 1u) << reopened.Run.output;
    EXPECT_NE(reopened.Reports[0].TreeRows.find("[1:Faces] [2:Default Morph]"), std::string::npos)
        << reopened.Reports[0].TreeRows;
}
