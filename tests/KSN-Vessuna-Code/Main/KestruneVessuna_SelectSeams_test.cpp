// The selection tools in the real program, used with the pointer at window
// pixels: a list box shows the item the tool uses after it was chosen from
// the box's menu (and the tool acts on it), the direction row shows its last
// caption whole, the two smart-culling boxes stand side by side without one
// covering the other's caption, a preset made from the Edit menu is saved,
// reopened and applied with a double click in the Manager, and the eraser's
// button hint says what the tool does.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaSelectSeams : public KestruneVessunaRun {};

// Every visible rectangle reported for that name, in report order.
std::vector<TNodeRect> VisibleNodes(const std::string& output, const std::string& name)
{
    std::vector<TNodeRect> found;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_NODE " + name + " ")) {
        TNodeRect r;
        if (std::istringstream(line) >> r.x >> r.y >> r.w >> r.h >> r.visible && r.visible) found.push_back(r);
    }
    return found;
}

bool SameRow(const TNodeRect& a, const TNodeRect& b) { return a.y + a.h > b.y && b.y + b.h > a.y; }

} // namespace

TEST_F(KestruneVessunaSelectSeams, AChosenListItemIsWhatTheBoxShowsAndWhatTheToolUses)
{
    // The picker's "Type" box, then the touch-up brush's "Type" box: each
    // opened with a click and an item chosen from its menu; then the picker
    // picks at the ball's centre.
    const TRun run = Script("toolbutton:Picker;click:Object;click:Element;node:Type;node:Element;node:Object;"
                            "toolbutton:Selection Touch-up;click:Soften;click:Grow;node:Type;node:Grow;node:Soften;"
                            "toolbutton:Picker;node:Element;vp:0,0;vr:0,0;report;quit");
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);

    // Each "Type" step reports the box and its caption: the picker's, then the touch-up brush's.
    std::vector<TNodeRect> types = VisibleNodes(run.output, "Type");
    ASSERT_EQ(types.size(), 4u);
    types = {types[0], types[2]};
    const std::vector<TNodeRect> element = VisibleNodes(run.output, "Element");
    ASSERT_EQ(element.size(), 2u) << "the box's button, after the choice and after coming back";
    EXPECT_TRUE(SameRow(element[0], types[0])) << "the picker's box shows \"Element\"";
    EXPECT_TRUE(SameRow(element[1], types[0])) << "and still does when the picker is chosen again";
    for (const TNodeRect& r : VisibleNodes(run.output, "Object")) EXPECT_FALSE(SameRow(r, types[0]));

    const std::vector<TNodeRect> grow = VisibleNodes(run.output, "Grow");
    ASSERT_EQ(grow.size(), 1u);
    EXPECT_TRUE(SameRow(grow[0], types[1])) << "the touch-up box shows \"Grow\"";
    for (const TNodeRect& r : VisibleNodes(run.output, "Soften")) EXPECT_FALSE(SameRow(r, types[1]));

    const TReport report = ReadReport(run.output);
    EXPECT_TRUE(HasMessage(report, "Picked an element in the object \"Ball\"")) << "the picker uses the shown type";
}

TEST_F(KestruneVessunaSelectSeams, TheSelectionBrushsSwitchesShowTheirCaptionsWhole)
{
    const TRun run = Script("toolbutton:Selection Brush;tool;node:Horiz;node:Vert;node:Depth;node:Control;"
                            "node:Auto Align Brush;node:Backface;quit");
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_TOOL "), std::vector<std::string>{"Selection Brush"});
    std::map<std::string, TNodeRect> at = Nodes(run.output);
    ASSERT_TRUE(at.count("Horiz") && at.count("Vert") && at.count("Depth") && at.count("Control") &&
                at.count("Auto Align Brush"));

    // The direction row: side by side, the last box sized for "Depth" (wider
    // than "Vert") and ending inside the panel column.
    const TNodeRect &horiz = at["Horiz"], &vert = at["Vert"], &depth = at["Depth"], &panel = at["Control"];
    EXPECT_TRUE(SameRow(horiz, depth) && SameRow(vert, depth));
    EXPECT_EQ(vert.x, horiz.x + horiz.w);
    EXPECT_EQ(depth.x, vert.x + vert.w);
    EXPECT_GT(depth.w, vert.w) << "each box as wide as its caption needs";
    EXPECT_LE(depth.x + depth.w, panel.x + panel.w);

    // "Backface" of the smart-culling options follows "Auto Align Brush" on its row.
    const TNodeRect& align = at["Auto Align Brush"];
    int beside = 0;
    for (const TNodeRect& back : VisibleNodes(run.output, "Backface"))
        if (SameRow(back, align)) {
            ++beside;
            EXPECT_GT(back.x, align.x + align.w) << "the box does not cover the caption to its left";
            EXPECT_LE(back.x + back.w, panel.x + panel.w);
        }
    EXPECT_EQ(beside, 1);
}

// A selection kept as a preset survives saving and reopening the project, and
// so does the working selection; the Manager's double clicks work on the
// reopened project: on the preset's row (not highlighted yet, so the first
// click rebuilds the rows) it applies the preset to the cleared selection,
// and on the object's row it selects the whole object. Edit > Undo takes the
// applied preset back.
TEST_F(KestruneVessunaSelectSeams, ManagerDoubleClicksApplyAReopenedPresetAndSelectTheObject)
{
    const TRun find = Script("click:[u]E[/u]dit;node:[u]S[/u]elect...;quit");
    const std::map<std::string, TNodeRect> menu = Nodes(find.output);
    ASSERT_TRUE(menu.count("[u]S[/u]elect...")) << find.output;
    const std::string select = menu.at("[u]S[/u]elect...").Centre();

    const fs::path saved = root / "Preset Ball.Kestrune";
    const TRun save = Script("toolbutton:Box Select;vp:-0.3,0.3;vm:-0.1,0.1;vm:0.1,-0.1;vr:0.1,-0.1;report;"
                             "click:[u]E[/u]dit;h:" + select + ";click:Create Selection Preset...;click:Ok;report;"
                             "f:" + saved.string() + ";click:[u]F[/u]ile;click:Save Project [u]A[/u]s...;quit");
    SCOPED_TRACE(save.output);
    ASSERT_EQ(save.status, 0);
    const std::vector<TReport> before = ReadReports(save.output);
    ASSERT_EQ(before.size(), 2u);
    EXPECT_NE(before[1].Manager.find("[Selections] [New Selection]"), std::string::npos) << before[1].Manager;
    ASSERT_TRUE(fs::exists(saved));
    const std::vector<std::string> boxed = LinesAfter(save.output, "KSN_TEST_FINGERPRINT ");
    ASSERT_EQ(boxed.size(), 2u);

    const TRun run = Run("1280x1024x24",
                         "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='report;click:[u]E[/u]dit;h:" + select +
                             ";click:Clear All;report;click:Manager;dclick:New Selection;report;"
                             "click:[u]E[/u]dit;click:[u]U[/u]ndo;report;dclick:Ball;views;quit'",
                         "'" + saved.string() + "'");
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_NE(reports[0].Manager.find("[New Selection]"), std::string::npos) << "the preset was saved";
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_FINGERPRINT ");
    ASSERT_EQ(prints.size(), 4u);
    EXPECT_EQ(prints[0], boxed[0]) << "the working selection came back with the file";
    EXPECT_NE(prints[1], prints[0]) << "Clear All cleared it";
    EXPECT_EQ(prints[2], boxed[0]) << "the double click applied the preset: the box selection bit for bit";
    EXPECT_TRUE(HasMessage(reports[2], "Apply Selection(s)"));
    EXPECT_EQ(prints[3], prints[1]) << "Edit > Undo takes it back";

    const std::vector<std::string> transforms = LinesAfter(run.output, "KSN_TEST_TRANSFORM ");
    ASSERT_EQ(transforms.size(), 1u);
    std::istringstream in(transforms[0]);
    std::string name;
    std::vector<float> values(7);
    in >> name;
    for (float& f : values) in >> f;
    EXPECT_EQ(name, "Ball");
    EXPECT_FLOAT_EQ(values[6], 1.0f) << "the object row's double click selected the whole ball";
}

// The pointer resting on the selection eraser's mode-bar button: the hint
// panel (the right half of the message window) shows the eraser's name and,
// on the lines below it, what the tool does.
TEST_F(KestruneVessunaSelectSeams, TheEraserButtonsHintSaysWhatTheToolDoes)
{
    const TRun look = Script("modebar;node:Messages...;quit");
    ASSERT_EQ(look.status, 0) << look.output;
    std::string button;
    for (const std::string& line : LinesAfter(look.output, "KSN_TEST_MODEBUTTON ")) {
        int x = 0, y = 0, w = 0, h = 0, pressed = 0;
        std::istringstream in(line);
        std::string name;
        if (in >> x >> y >> w >> h >> pressed && std::getline(in >> std::ws, name) && name == "Selection Eraser")
            button = std::to_string(x + w / 2) + "," + std::to_string(y + h / 2);
    }
    const std::map<std::string, TNodeRect> at = Nodes(look.output);
    ASSERT_FALSE(button.empty()) << look.output;
    ASSERT_TRUE(at.count("Messages...")) << look.output;
    const TNodeRect& messages = at.at("Messages...");
    // The band under the hint's first line, across the hint panel.
    const std::string band = std::to_string(messages.x + messages.w / 2 + 8) + "," + std::to_string(messages.y + 26) +
                             "," + std::to_string(messages.x + messages.w - 8) + "," +
                             std::to_string(messages.y + 60);
    const std::string nudged = button.substr(0, button.find(',')) + "," +
                               std::to_string(std::stoi(button.substr(button.find(',') + 1)) + 1);

    const TRun run = Script("h:" + button + ";h:" + nudged + ";pxdark:" + band + ";quit");
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    const std::vector<std::string> dark = LinesAfter(run.output, "KSN_TEST_DARK ");
    ASSERT_EQ(dark.size(), 1u);
    EXPECT_GT(std::stoi(dark[0]), 100) << "lines of description under the name";
}
