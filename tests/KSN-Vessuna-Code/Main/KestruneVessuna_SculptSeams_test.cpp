// The Morph tab's hammers and the brush-shape browser as a new user meets
// them in the real program: the pointer resting on a hammer's mode-bar button
// makes the hint panel say what the hammer does; each hammer, picked with its
// button, changes the selected ball as one undo step that undo and redo give
// back, and the shape survives a save and reopen; the brush-shape browser
// shows no texture options (they concern brush images only); and the
// utilities menu's Faceloom item explains the tool. A chisel stroke that
// moves nothing leaves no undo step and keeps what Redo would bring back.
#include "KestruneVessuna_Run.h"

#include <cmath>

namespace {

// A mode-bar entry as "modebar" writes it ("x y w h [pressed] name").
struct TBarItem {
    int x = 0, y = 0, w = 0, h = 0;
    std::string Centre(int dy = 0) const { return std::to_string(x + w / 2) + "," + std::to_string(y + h / 2 + dy); }
};

std::map<std::string, TBarItem> ModeButtons(const std::string& output)
{
    std::map<std::string, TBarItem> buttons;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MODEBUTTON ")) {
        TBarItem b;
        int pressed = 0;
        std::istringstream in(line);
        std::string name;
        if (in >> b.x >> b.y >> b.w >> b.h >> pressed && std::getline(in >> std::ws, name)) buttons[name] = b;
    }
    return buttons;
}

// The hint panel's lines of one "hint" step, joined with single blanks.
std::vector<std::string> Hints(const std::string& output)
{
    std::vector<std::string> hints;
    std::istringstream lines(output);
    std::string current;
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        const std::string key = "KSN_TEST_HINT_LINE ";
        if (line.compare(0, key.size(), key) == 0) {
            for (char c : line.substr(key.size()))
                if (c != ' ' || (!current.empty() && current.back() != ' ')) current += c;
            if (!current.empty() && current.back() != ' ') current += ' ';
            inside = true;
        } else if (inside) {
            hints.push_back(current);
            current.clear();
            inside = false;
        }
    }
    if (inside) hints.push_back(current);
    return hints;
}

class KestruneVessunaSculptSeams : public KestruneVessunaRun {};

const char* const kHammers[] = {"Move Hammer",      "Rotate Hammer",    "Scale Hammer",
                                "Bulge  Dent Hammer", "Geometric Hammer", "Touch-up Hammer"};
// What each hammer's hint says it does (a piece of its description).
const char* const kDoes[] = {"move the selected surface", "rotates the selected surface",
                             "Scales the selected surface", "bulge the selected surface",
                             "into the geometric shapes", "smooth, flatten and unmorph"};

} // namespace

TEST_F(KestruneVessunaSculptSeams, EachHammersButtonExplainsItAndItsDragIsOneStepThatUndoesAndIsSaved)
{
    const TRun look = Script("c:418;modebar;report;quit");
    ASSERT_EQ(look.status, 0) << look.output;
    const std::map<std::string, TBarItem> buttons = ModeButtons(look.output);
    const TReport layout = ReadReport(look.output);
    ASSERT_GT(layout.Viewport[2], 300) << look.output;
    const int cx = layout.Viewport[0] + layout.Viewport[2] / 2, cy = layout.Viewport[1] + layout.Viewport[3] / 2;
    auto at = [&](int dx, int dy) { return std::to_string(cx + dx) + "," + std::to_string(cy + dy); };
    for (const char* hammer : kHammers) ASSERT_TRUE(buttons.count(hammer)) << hammer << "\n" << look.output;

    // Rest the pointer on each hammer's button (a second move, so that the
    // toolkit sees the pointer arrive), then read the hint panel.
    std::string script = "c:418;";
    for (const char* hammer : kHammers)
        script += "h:" + buttons.at(hammer).Centre() + ";h:" + buttons.at(hammer).Centre(1) + ";hint;";
    // Select the whole ball, then drag upwards from its centre with each
    // hammer, picked with its button.
    script += "c:236;mesh;";
    const std::string drag = "p:" + at(0, 0) + ";m:" + at(0, -10) + ";m:" + at(0, -20) + ";m:" + at(3, -40) +
                             ";m:" + at(8, -60) + ";r:" + at(8, -60) + ";";
    for (const char* hammer : kHammers) {
        const std::string button = buttons.at(hammer).Centre();
        script += "p:" + button + ";r:" + button + ";tool;" + drag + "mesh;";
    }
    const fs::path saved = root / "Hammered Ball.Kestrune";
    script += "c:148;mesh;c:149;mesh;f:" + saved.string() + ";c:378;quit";

    const TRun run = Script(script);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.output.find("Please select at least one vertex"), std::string::npos);

    const std::vector<std::string> hints = Hints(run.output);
    ASSERT_EQ(hints.size(), std::size(kHammers));
    for (size_t i = 0; i < hints.size(); ++i) {
        EXPECT_NE(hints[i].find("Hammer"), std::string::npos) << kHammers[i] << ": " << hints[i];
        EXPECT_NE(hints[i].find(kDoes[i]), std::string::npos) << kHammers[i] << ": " << hints[i];
    }

    const std::vector<std::string> tools = LinesAfter(run.output, "KSN_TEST_TOOL ");
    ASSERT_EQ(tools.size(), std::size(kHammers));
    for (size_t i = 0; i < tools.size(); ++i) EXPECT_EQ(tools[i], kHammers[i]) << "picked with its button";

    // mesh[0]: the selected ball; mesh[1 + i]: after hammer i; then undo, redo.
    const std::vector<TMesh> mesh = Meshes(run.output);
    const size_t n = std::size(kHammers);
    ASSERT_EQ(mesh.size(), n + 3);
    const int selected = mesh[0].Undo;
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(kHammers[i]);
        EXPECT_EQ(mesh[i + 1].Undo, selected + int(i) + 1) << "one undo step per drag";
        const double moved = std::fabs(mesh[i + 1].Positions - mesh[i].Positions) +
                             std::fabs(mesh[i + 1].Normals - mesh[i].Normals);
        EXPECT_GT(moved, 0.5) << "the drag changed the ball";
    }
    const TMesh &last = mesh[n], &undone = mesh[n + 1], &redone = mesh[n + 2];
    EXPECT_EQ(undone.Undo, last.Undo - 1);
    EXPECT_EQ(undone.Redo, 1);
    EXPECT_NEAR(undone.Positions, mesh[n - 1].Positions, 1e-3);
    EXPECT_NEAR(redone.Positions, last.Positions, 1e-3);
    EXPECT_NEAR(redone.Normals, last.Normals, 1e-3);
    ASSERT_TRUE(fs::exists(saved));

    // The reopened project has the hammered shape.
    const TRun reopened = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='mesh;quit'", "'" + saved.string() + "'");
    const std::vector<TMesh> again = Meshes(reopened.output);
    ASSERT_EQ(again.size(), 1u) << reopened.output;
    EXPECT_NEAR(again[0].Positions, last.Positions, 1e-2);
}

TEST_F(KestruneVessunaSculptSeams, TheBrushShapeBrowserShowsNoTextureOptions)
{
    const TRun look = Script("c:418;modebar;quit");
    ASSERT_EQ(look.status, 0) << look.output;
    // The mode bar's foot holds three 32-pixel squares: the brush-shape
    // button is the highest of them.
    TBarItem shape;
    shape.y = 1 << 30;
    for (const std::string& line : LinesAfter(look.output, "KSN_TEST_MODENODE ")) {
        TBarItem b;
        if ((std::istringstream(line) >> b.x >> b.y >> b.w >> b.h) && b.w == 32 && b.h == 32 && b.y < shape.y) shape = b;
    }
    ASSERT_EQ(shape.w, 32) << look.output;

    const std::string click = "p:" + shape.Centre() + ";r:" + shape.Centre() + ";";
    const TRun run = Script("c:418;widget:Mix Color and Texture;" + click + "widget:Mix Color and Texture;quit");
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    // "KSN_TEST_WIDGET NAME visible enabled checked" per widget of that name.
    const std::vector<std::string> states = LinesAfter(run.output, "KSN_TEST_WIDGET Mix Color and Texture ");
    ASSERT_FALSE(states.empty());
    for (const std::string& s : states) EXPECT_EQ(s.compare(0, 2, "0 "), 0) << "a texture option was shown: " << s;
}

// The utilities button's menu: the pointer resting on "Faceloom" makes the
// hint panel say what the tool does.
TEST_F(KestruneVessunaSculptSeams, TheFaceloomMenuItemExplainsTheTool)
{
    const TRun look = Script("c:418;modebar;quit");
    ASSERT_EQ(look.status, 0) << look.output;
    TBarItem utilities;
    for (const std::string& line : LinesAfter(look.output, "KSN_TEST_MODENODE ")) {
        TBarItem b;
        std::istringstream in(line);
        std::string name;
        if (in >> b.x >> b.y >> b.w >> b.h && std::getline(in >> std::ws, name) && name == "Utilities") utilities = b;
    }
    ASSERT_GT(utilities.w, 0) << look.output;
    const std::string open = "c:418;p:" + utilities.Centre() + ";r:" + utilities.Centre() + ";";
    const TRun menu = Script(open + "node:Faceloom;quit");
    const std::map<std::string, TNodeRect> at = Nodes(menu.output);
    ASSERT_TRUE(at.count("Faceloom")) << menu.output;
    const TNodeRect item = at.at("Faceloom");
    const std::string nudged = std::to_string(item.x + item.w / 2 + 1) + "," + std::to_string(item.y + item.h / 2);

    const TRun run = Script(open + "h:" + item.Centre() + ";h:" + nudged + ";hint;quit");
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    const std::vector<std::string> hints = Hints(run.output);
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_NE(hints[0].find("Faceloom"), std::string::npos) << hints[0];
    EXPECT_NE(hints[0].find("shape of a head"), std::string::npos) << hints[0];
}

// A Bulge Chisel stroke that moves nothing: on the half of the ball that
// symmetry ignores (either way round), on a surface locked from the Edit
// menu, or off the ball under smart culling and under no culling. After a
// stroke that did move the ball and its Undo, such a stroke leaves the ball
// as it is, adds no undo step and keeps the undone stroke on the redo list,
// and Edit > Redo brings that stroke back (the stroke on the ignored half
// recorded an empty step: Undo spent a click on nothing and Redo was lost).
TEST_F(KestruneVessunaSculptSeams, AChiselStrokeThatMovesNothingLeavesNoStepAndKeepsRedo)
{
    // A short stroke down the ball from (x, y), in the viewport's -1 .. 1
    // (the ball spans about -0.49 .. 0.49 across and -0.58 .. 0.58 up).
    auto stroke = [](double x, double y) {
        auto at = [x](double dy) { return std::to_string(x) + "," + std::to_string(dy); };
        std::string s = "vp:" + at(y) + ";";
        for (int k = 1; k <= 4; ++k) s += "vm:" + at(y - 0.04 * k) + ";";
        return s + "vr:" + at(y - 0.16) + ";wait:300;";
    };
    const std::string symmetry = "click:Mirror and Symmetry@215,10;wait:300;click:Use Symmetry;wait:1000;";
    const std::string lockTop = "selecty:0;" + EditMenu("Lo[u]c[/u]k Selected Surface");
    struct TCase {
        const char* Name;
        std::string Setup, Moves, Still;   // before the strokes; a stroke that moves; one that moves nothing
    } const cases[] = {
        {"the half symmetry ignores", symmetry, stroke(-0.25, 0.25), stroke(0.25, 0.25)},
        {"the half symmetry ignores, left to right", symmetry + "click:Left To Right Symmetry;wait:500;",
         stroke(0.25, 0.25), stroke(-0.25, 0.25)},
        {"a locked surface", lockTop, stroke(-0.25, -0.25), stroke(-0.1, 0.45)},
        {"off the ball", "", stroke(-0.25, 0.25), stroke(-0.9, 0.9)},
        {"off the ball without culling", "c:97;wait:200;", stroke(-0.25, 0.25), stroke(-0.9, 0.9)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Script(c.Setup + "usetool:Bulge Chisel;wait:300;tool;mesh;" + c.Moves + "mesh;" +
                                EditMenu("[u]U[/u]ndo") + "mesh;" + c.Still + "mesh;" + EditMenu("[u]R[/u]edo") +
                                "mesh;quit");
        SCOPED_TRACE(run.output.substr(0, 3000));
        ASSERT_EQ(run.status, 0);
        ExpectEveryClickFound(run);
        EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_TOOL "), std::vector<std::string>{"Bulge Chisel"});
        // The ball before, after the moving stroke, undone, after the still
        // stroke, redone.
        const std::vector<TMesh> mesh = Meshes(run.output);
        ASSERT_EQ(mesh.size(), 5u);
        ASSERT_GT(std::fabs(mesh[1].Positions - mesh[0].Positions), 0.5) << "the first stroke moved the ball";
        EXPECT_EQ(mesh[1].Undo, mesh[0].Undo + 1);
        ASSERT_EQ(mesh[2].Undo, mesh[0].Undo);
        ASSERT_EQ(mesh[2].Redo, 1);
        EXPECT_NEAR(mesh[3].Positions, mesh[2].Positions, 1e-6) << "the still stroke moved nothing";
        EXPECT_EQ(mesh[3].Undo, mesh[2].Undo) << "and recorded no step";
        EXPECT_EQ(mesh[3].Redo, 1) << "and kept the undone stroke to redo";
        EXPECT_EQ(mesh[4].Undo, mesh[1].Undo);
        EXPECT_EQ(mesh[4].Redo, 0);
        EXPECT_NEAR(mesh[4].Positions, mesh[1].Positions, 1e-3) << "Redo brought the first stroke back";
    }
}
