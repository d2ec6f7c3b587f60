// File > General Options and the tile preset keys as a user meets them in
// the real program, driven at window pixels: the undo field shows the limit
// in force and one past either end of its gauge stops at the end, a limit of
// 0 turns undo off without undoing later work, a brightness dragged and
// cancelled darkens the viewport too and is there again at the next start,
// a preset stored with Ctrl+Shift+Alt+digit comes back whole with
// Ctrl+Shift+digit, also into a new project, in one undo step that Edit >
// Undo takes back whole; the rename window's close box cancels, and a very
// long name is cut once and kept through the project file.
#include "KestruneVessuna_Run.h"

namespace {

const std::vector<std::string> OpenOptions = {"click:[u]F[/u]ile", "hover:[u]G[/u]eneral Options",
                                              "click:[u]G[/u]eneral Options", "wait:300"};

// One gauge row of the window: the gauge stands right of its 150-pixel label.
struct TGaugeRow {
    int X = 0, Y = 0, W = 75, H = 16;
    std::string Field() const { return At(X + 20, Y + H / 2); }
    std::string Arrow() const { return At(X + W - H / 2, Y + H / 2); }
    // A drag from the gauge's arrow onto its field (which makes it a drag
    // of the value), then on to 40 pixels past the gauge's left (or right)
    // end, and the release there.
    std::string DragPast(bool left) const
    {
        const int y = Y + H / 2, x1 = left ? X - 40 : X + W + 40;
        std::string s = "p:" + Arrow() + ";";
        for (int x = X + W - H / 2 - 10; x >= X + 10; x -= 10) s += "m:" + At(x, y) + ";";
        const int step = left ? -10 : 10;
        for (int x = X + 10 + step; left ? x >= x1 : x <= x1; x += step) s += "m:" + At(x, y) + ";";
        return s + "wait:150;r:" + At(x1, y) + ";wait:300;";
    }
    // Typing a number into the field, as a user selects the text and types.
    std::vector<std::string> Type(const std::string& text) const
    {
        return {"p:" + Field(), "r:" + Field(), "d:" + Field(), "k:" + text + "\\r", "h:200,600", "wait:200"};
    }
};

class KestruneVessunaOptionsSeams : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        std::vector<std::string> look = OpenOptions;
        for (const char* s : {"node:Undo Limit (MB)", "node:Interface Brightness", "report"}) look.push_back(s);
        const TRun run = Steps(look);
        const TNodeRect undo = Shown(run, "Undo Limit (MB)"), brightness = Shown(run, "Interface Brightness");
        Undo = {undo.x + 150, undo.y};
        Brightness = {brightness.x + 150, brightness.y};
        const TReport r = ReadReport(run.output);
        Viewport = {r.Viewport[0], r.Viewport[1], r.Viewport[2], r.Viewport[3]};
        ASSERT_GT(Viewport.w, 300) << run.output;
    }

    fs::path SettingsFile() const { return root / "home" / ".KestruneVessuna" / "Kestrune_Vessuna_v4.ini"; }
    std::string Setting(const std::string& key) const
    {
        std::ifstream file(SettingsFile());
        for (std::string line; std::getline(file, line);)
            if (line.compare(0, key.size() + 1, key + "\t") == 0) return line.substr(key.size() + 1);
        return "missing";
    }

    // A Bulge Chisel stroke across the ball, starting `dy` pixels below its centre.
    std::string Stroke(int dy) const
    {
        const int x = Viewport.x + Viewport.w / 2 - 60, y = Viewport.y + Viewport.h / 2 + dy;
        return DragSteps(x, y, x + 120, y + 20, 500);
    }

    TGaugeRow Undo, Brightness;
    TNodeRect Viewport;
};

std::vector<std::string> FieldTexts(const std::string& output)
{
    std::vector<std::string> texts;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_FIELDTEXT ")) {
        const size_t blank = line.find(' ');
        texts.push_back(blank == std::string::npos ? "" : line.substr(blank + 1));
    }
    return texts;
}

} // namespace

// The undo field shows the default limit of 1024 MB, not the gauge's top of
// 256. A limit typed in is taken by OK and shown at the next opening; the
// gauge dragged one past its right end stops at 256 and past its left end
// at 0, and Cancel forgets both. 0 typed with a minus sign stays 0, and OK
// keeps it for the settings file.
TEST_F(KestruneVessunaOptionsSeams, TheUndoFieldShowsTheLimitInForceAndStopsAtTheGaugesEnds)
{
    const std::string field = "fieldtext:" + Undo.Field();
    std::vector<std::string> steps = OpenOptions;
    steps.push_back(field);
    for (const std::string& s : Undo.Type("100")) steps.push_back(s);
    for (const std::string& s : {field, std::string("click:Ok")}) steps.push_back(s);
    for (const std::string& s : OpenOptions) steps.push_back(s);
    for (const std::string& s : {field, Undo.DragPast(false) + field, Undo.DragPast(true) + field,
                                 std::string("click:Cancel")})
        steps.push_back(s);
    for (const std::string& s : OpenOptions) steps.push_back(s);
    steps.push_back(field);
    for (const std::string& s : Undo.Type("-5")) steps.push_back(s);
    for (const std::string& s : {field, std::string("click:Ok")}) steps.push_back(s);
    const TRun run = Steps(steps);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    EXPECT_EQ(FieldTexts(run.output),
              (std::vector<std::string>{"1,024", "100", "100", "256", "0", "100", "0"}));
    EXPECT_EQ(Setting("UndoLimit"), "0");
}

// A limit typed at the gauge's top of 256, over the default 1024 MB that the
// gauge shows at its top too, is the user's choice: OK used to keep 1024
// since the gauge had not moved. One past the top stops there. A typed 2.5
// shows as the 3 that OK keeps (the field showed 2).
TEST_F(KestruneVessunaOptionsSeams, ALimitTypedAtTheGaugesTopOrBetweenTwoNumbersIsWhatTheFieldShowsAndOkKeeps)
{
    const struct {
        const char* Typed;
        const char* Shown;
    } cases[] = {{"256", "256"}, {"257", "256"}, {"2.5", "3"}};
    const std::string field = "fieldtext:" + Undo.Field();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        std::vector<std::string> steps = OpenOptions;
        for (const std::string& s : Undo.Type(c.Typed)) steps.push_back(s);
        for (const std::string& s : {field, std::string("click:Ok")}) steps.push_back(s);
        for (const std::string& s : OpenOptions) steps.push_back(s);
        for (const std::string& s : {field, std::string("click:Cancel")}) steps.push_back(s);
        const TRun run = Steps(steps);
        ASSERT_EQ(run.status, 0) << run.output;
        ExpectEveryClickFound(run);
        EXPECT_EQ(FieldTexts(run.output), (std::vector<std::string>{c.Shown, c.Shown})) << run.output;
        EXPECT_EQ(Setting("UndoLimit"), c.Shown);
    }
}

// A chisel stroke is one undo step. The undo gauge dragged past its left
// end and OK turn undo off: a second stroke records nothing, and Edit > Undo
// has nothing to give back. It gave back the state before the first stroke,
// which threw the second stroke away.
TEST_F(KestruneVessunaOptionsSeams, AnUndoLimitOfZeroTurnsUndoOffWithoutUndoingLaterWork)
{
    std::vector<std::string> steps = {"usetool:Bulge Chisel", "wait:300", "mesh", Stroke(0) + "mesh"};
    for (const std::string& s : OpenOptions) steps.push_back(s);
    for (const std::string& s : {Undo.DragPast(true) + "fieldtext:" + Undo.Field(), std::string("click:Ok"),
                                 Stroke(60) + "mesh", std::string("click:[u]E[/u]dit"), std::string("wait:200"),
                                 std::string("click:[u]U[/u]ndo"), std::string("wait:500"), std::string("mesh")})
        steps.push_back(s);
    const TRun run = Steps(steps);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    EXPECT_EQ(FieldTexts(run.output), std::vector<std::string>{"0"});
    const std::vector<TMesh> m = Meshes(run.output);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[1].Undo, 1) << "the first stroke is a step";
    EXPECT_NE(m[1].Positions, m[0].Positions);
    EXPECT_NE(m[2].Positions, m[1].Positions) << "the second stroke changed the ball";
    EXPECT_EQ(m[2].Undo, 0) << "no step is kept once undo is off";
    EXPECT_EQ(m[2].Redo, 0);
    EXPECT_EQ(m[3].Positions, m[2].Positions) << "Undo threw the second stroke away";
}

// The brightness gauge dragged past its left end darkens the panels at once;
// Cancel keeps that brightness, and the viewport's background darkens with
// it, as OK's does. The settings file keeps 0 at the exit and the next start
// draws both dark from its first frame.
TEST_F(KestruneVessunaOptionsSeams, ACancelledBrightnessShowsEverywhereAndIsThereAtTheNextStart)
{
    // A background square of the viewport, clear of the ball, and a point
    // of the side panel below its widgets.
    const std::string background = At(Viewport.x + 30, Viewport.y + 60);
    const std::string panel = At(Viewport.x + Viewport.w + 150, Viewport.y + Viewport.h - 20);
    const std::string read = "px:" + background + ";px:" + panel;
    std::vector<std::string> steps = {read};
    for (const std::string& s : OpenOptions) steps.push_back(s);
    for (const std::string& s : {Brightness.DragPast(true) + "fieldtext:" + Brightness.Field(),
                                 std::string("click:Cancel"), std::string("wait:500"), read})
        steps.push_back(s);
    const TRun run = Steps(steps);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    EXPECT_EQ(FieldTexts(run.output), std::vector<std::string>{"0"});
    const std::vector<TPixel> p = ReadPixels(run.output);
    ASSERT_EQ(p.size(), 4u);
    // Brightness 0 draws at three quarters of full brightness.
    EXPECT_LT(p[2].Sum(), p[0].Sum() * 9 / 10) << "the viewport's background darkened";
    EXPECT_LT(p[3].Sum(), p[1].Sum() * 9 / 10) << "the panel darkened";
    EXPECT_EQ(Setting("InterfaceBrightness"), "0.00");

    const TRun again = Steps({read});
    SCOPED_TRACE(again.output);
    ASSERT_EQ(again.status, 0);
    const std::vector<TPixel> next = ReadPixels(again.output);
    ASSERT_EQ(next.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(next[i].Sum(), p[2 + i].Sum(), 6) << "as dark as when the first run ended";
    }
}

namespace {

// One "tiling" probe: style, centre, width, height and repeat, as printed.
std::vector<std::string> TilingLines(const std::string& output)
{
    std::vector<std::string> lines;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_TILING ")) {
        const size_t rotation = line.find(" rotation");
        lines.push_back(line.substr(0, rotation));
    }
    return lines;
}

class KestruneVessunaTilePresets : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        ASSERT_NO_FATAL_FAILURE(ReadPaintLayout(Script("report;modebar;quit"), 300, cx, cy, texture));
        // The tool panel's "Repeat" row, its field right of the caption.
        const TRun tool = Script(Setup() + "node:Repeat;quit");
        const TNodeRect repeat = Shown(tool, "Repeat");
        repeatField = At(repeat.x + 160, repeat.y + repeat.h / 2);
    }
    static std::string Drag(int x0, int y0, int x1, int y1) { return DragSteps(x0, y0, x1, y1, 500); }
    // A box of the ball's map picked as the brush image, the tile set-up
    // tool, and a fixed plane.
    std::string Setup() const
    {
        std::string s = "toolbutton:Texture Picker;wait:300;" + Drag(cx - 30, cy - 20, cx + 30, cy + 20);
        s += "p:" + texture + ";r:" + texture + ";wait:500;widget:Tile Brush Image;click:Setup;wait:500;";
        return s + "click:Viewport Plane;wait:300;click:Fixed Plane;wait:500;";
    }
    std::string Repeat(const char* value) const
    {
        return "p:" + repeatField + ";r:" + repeatField + ";d:" + repeatField + ";k:" + value +
               "\\r;h:500,500;wait:300;";
    }
    static std::string Menu(const char* item)
    {
        return std::string("click:[u]E[/u]dit;wait:200;click:") + item + ";wait:500;";
    }

    int cx = 0, cy = 0;
    std::string texture, repeatField;
};

} // namespace

// A tile framed with a repeat of 3 is stored in preset 3; a declined store
// into preset 4 stores nothing. Another frame and a repeat of 1 later,
// Ctrl+Shift+3 brings back the frame and the repeat of 3 in one undo step,
// Ctrl+Shift+4 (never stored) changes nothing; Edit > Undo twice gives back
// the set-up from before, the repeat of 1 included, and Redo the preset.
TEST_F(KestruneVessunaTilePresets, APresetComesBackWholeAndItsUndoTakesItBackWhole)
{
    std::string script = Setup() + Drag(cx - 60, cy - 40, cx + 60, cy + 40) + Repeat("3") + "tiling;";
    script += "K:cas:3;wait:300;answer:n;K:cas:4;wait:300;";
    script += Drag(cx - 20, cy - 20, cx + 50, cy + 70) + Repeat("1") + "tiling;mesh;";
    script += "K:cs:3;wait:500;tiling;mesh;K:cs:4;wait:500;tiling;mesh;";
    script += Menu("[u]U[/u]ndo") + Menu("[u]U[/u]ndo") + "tiling;mesh;" + Menu("[u]R[/u]edo") + "tiling;quit";
    const TRun run = Script(script);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    EXPECT_NE(run.output.find("KSN_TEST_DIALOG: Are you sure that you want to save the tiling settings to preset 3?"),
              std::string::npos);
    EXPECT_NE(run.output.find("KSN_TEST_DIALOG_ANSWER no"), std::string::npos) << "preset 4 was asked for";

    enum { Stored, Changed, Applied, Unset, Undone, Redone, Count };
    const std::vector<std::string> t = TilingLines(run.output);
    ASSERT_EQ(t.size(), size_t(Count));
    EXPECT_NE(t[Stored].find("repeat 3.000000"), std::string::npos) << t[Stored];
    EXPECT_NE(t[Changed].find("repeat 1.000000"), std::string::npos) << t[Changed];
    EXPECT_NE(t[Changed], t[Stored]);
    EXPECT_EQ(t[Applied], t[Stored]) << "the preset brought the whole set-up back";
    EXPECT_EQ(t[Unset], t[Applied]) << "a preset never stored changes nothing";
    EXPECT_EQ(t[Undone], t[Changed]) << "Undo took the whole preset back";
    EXPECT_EQ(t[Redone], t[Stored]);
    const std::vector<TMesh> m = Meshes(run.output);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[1].Undo, m[0].Undo + 1) << "applying is one undo step";
    EXPECT_EQ(m[2].Undo, m[1].Undo + 1) << "so is applying an unset preset";
    EXPECT_EQ(m[3].Undo, m[0].Undo);
}

namespace {

class KestruneVessunaRenameSeams : public KestruneVessunaRun {
protected:
    static std::vector<std::string> Objects(const char* item)
    {
        return {"click:[u]E[/u]dit", "hover:[u]O[/u]bjects...", std::string("click:") + item, "wait:500"};
    }
};

} // namespace

// Edit > Objects > Create Object Folder... makes a "New Folder" to be named;
// the window's close box and the Escape key take it away again as Cancel
// does, and no folder is left in the Manager. It stayed, unnamed.
TEST_F(KestruneVessunaRenameSeams, TheCloseBoxOrEscapeOnANewFoldersNameWindowLeavesNoFolder)
{
    std::vector<std::string> look = Objects("Create Object Folder...");
    look.push_back("node:Create Object Folder...");
    const TRun opened = Steps(look);
    TNodeRect window;
    for (const auto& [name, r] : Nodes(opened.output))
        if (name == "Create Object Folder..." && r.h > 40) window = r;
    ASSERT_GT(window.w, 200) << opened.output;
    // The close box ends the title bar above the window's top edge.
    const std::string close = At(window.x + window.w - 11, window.y - 8);

    std::vector<std::string> steps;
    const std::string answers[] = {"p:" + close + ";r:" + close, "click:Cancel", "edkey::esc"};
    for (const std::string& answer : answers) {
        for (const std::string& s : Objects("Create Object Folder...")) steps.push_back(s);
        for (const std::string& s : {answer, std::string("wait:500"), std::string("node:Create Object Folder..."),
                                     std::string("click:Manager"), std::string("wait:300"), std::string("report")})
            steps.push_back(s);
    }
    const TRun run = Steps(steps);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 3u);
    for (const TReport& r : reports) {
        EXPECT_EQ(r.TreeRows.find("New Folder"), std::string::npos) << r.TreeRows;
        EXPECT_NE(r.TreeRows.find("[1:Ball]"), std::string::npos) << r.TreeRows;
    }
    for (const std::string& line : LinesAfter(run.output, "KSN_TEST_NODE Create Object Folder... "))
        EXPECT_EQ(line.back(), '0') << "the window closed: " << line;
}

// Edit > Objects > Rename with a name of 1,100 characters: the ball takes
// its first 999, the longest name kept, and a project saved then opens with
// the ball named so.
TEST_F(KestruneVessunaRenameSeams, AVeryLongNameIsCutOnceAndSurvivesTheFile)
{
    std::string name;
    for (int i = 0; i < 110; ++i) name += "Lengthy-" + std::to_string(i % 10) + "+";
    ASSERT_EQ(name.size(), 1100u);
    const std::string kept = name.substr(0, 999);
    const fs::path project = root / "Long.Kestrune";
    std::vector<std::string> steps = Objects("[u]R[/u]ename");
    for (const std::string& s : {"k:" + name + "\\r", std::string("wait:300"), std::string("report"),
                                 "f:" + project.string(), std::string("c:378"), std::string("wait:800")})
        steps.push_back(s);
    const TRun run = Steps(steps);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    const TReport renamed = ReadReport(run.output);
    ASSERT_TRUE(renamed.Complete);
    EXPECT_EQ(renamed.Objects, " [" + kept + "]{3456}");
    ASSERT_TRUE(fs::exists(project));

    const TRun reopened =
        Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='wait:500;report;quit'", "'" + project.string() + "'");
    SCOPED_TRACE(reopened.output);
    ASSERT_EQ(reopened.status, 0);
    const TReport back = ReadReport(reopened.output);
    ASSERT_TRUE(back.Complete);
    EXPECT_EQ(back.Objects, " [" + kept + "]{3456}");
}

// Presets live outside the project: a tile stored in preset 0 (the first
// key) before File > New Project is brought back by Ctrl+Shift+0 into the
// new project, whose own tiling starts from the defaults.
TEST_F(KestruneVessunaTilePresets, PresetZeroOutlivesANewProject)
{
    std::string script = Setup() + Drag(cx - 60, cy - 40, cx + 60, cy + 40) + Repeat("2") + "tiling;";
    script += "K:cas:0;wait:300;click:[u]F[/u]ile;wait:200;click:[u]N[/u]ew Project;wait:800;tiling;";
    script += "K:cs:0;wait:500;tiling;quit";
    const TRun run = Script(script);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    EXPECT_NE(run.output.find("KSN_TEST_DIALOG: Are you sure that you would like to create a new project?"),
              std::string::npos);
    const std::vector<std::string> t = TilingLines(run.output);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_NE(t[0].find("repeat 2.000000"), std::string::npos) << t[0];
    EXPECT_EQ(t[1], "style 0 centre 0.000000 0.000000 0.000000 width 1.000000 height 1.000000 repeat 1.000000")
        << "the new project's own tiling";
    EXPECT_EQ(t[2], t[0]) << "preset 0 came back into the new project";
}
