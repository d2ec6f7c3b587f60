// Tool changes and hot keys in the running program, driven by pointer and key
// events at window pixels: a tool changed while a drag is under way (by the
// command a tool button raises, queued before the drag's release) finishes
// the stroke of the tool in use as one undo step in every tool family; the
// project leaves painting at once, so a colour swap works before the next
// stroke; the rest of the drag changes nothing, the new tool works at once,
// Edit > Undo gives back exactly what was there, and a save and reopen keeps
// the finished stroke.
#include "KestruneVessuna_Run.h"

#include <sstream>

namespace {

using namespace ksn_run;

// What one "state" of the script reported: the undo and redo steps, the sum of
// the current object's positions, the colour map's checksum, the selected
// vertices and whether a paint bracket is open.
struct TState {
    int Undo = -1, Redo = -1, Selected = -1, Bracket = -1;
    double Positions = 0.0;
    std::string Map;
};

bool SameContent(const TState& a, const TState& b)
{
    return std::abs(a.Positions - b.Positions) < 1e-3 && a.Map == b.Map && a.Selected == b.Selected;
}

std::string Show(const TState& s)
{
    std::ostringstream o;
    o << "undo " << s.Undo << " redo " << s.Redo << " positions " << s.Positions << " map " << s.Map << " selected "
      << s.Selected << " bracket " << s.Bracket;
    return o.str();
}

const char* const kState = "mesh;mapsum;meshcheck;touchup;";

std::vector<TState> States(const std::string& output)
{
    const std::vector<TMesh> meshes = Meshes(output);
    const std::vector<std::string> maps = LinesAfter(output, "KSN_TEST_MAP ");
    const std::vector<std::string> checks = LinesAfter(output, "KSN_TEST_MESHCHECK ");
    const std::vector<std::string> touchups = LinesAfter(output, "KSN_TEST_TOUCHUP ");
    std::vector<TState> states;
    for (size_t i = 0; i < meshes.size() && i < maps.size() && i < checks.size() && i < touchups.size(); ++i) {
        TState s;
        s.Undo = meshes[i].Undo;
        s.Redo = meshes[i].Redo;
        s.Positions = meshes[i].Positions;
        s.Map = maps[i];
        const size_t at = checks[i].find(" selected ");
        if (at != std::string::npos) std::istringstream(checks[i].substr(at + 10)) >> s.Selected;
        const size_t bracket = touchups[i].find(" bracket ");
        if (bracket != std::string::npos) std::istringstream(touchups[i].substr(bracket + 9)) >> s.Bracket;
        states.push_back(s);
    }
    return states;
}

class KestruneVessunaHotKeySeams : public KestruneVessunaPaintRun {
protected:
    std::string Edit(const char* item) const
    {
        return std::string("click:[u]E[/u]dit;wait:200;click:") + item + ";wait:500;";
    }
    // A drag that loops round part of the ball's front, left held.
    std::string Drag() const
    {
        return "p:" + At(cx, cy - 60) + ";m:" + At(cx + 20, cy - 30) + ";m:" + At(cx + 50, cy) + ";m:" +
               At(cx + 60, cy + 40) + ";m:" + At(cx + 10, cy + 60) + ";m:" + At(cx - 30, cy + 40) + ";wait:300;";
    }
    // A whole second stroke, round another part of the ball.
    std::string Stroke() const
    {
        return "p:" + At(cx - 60, cy - 60) + ";m:" + At(cx + 60, cy - 60) + ";m:" + At(cx + 60, cy + 60) + ";m:" +
               At(cx - 60, cy + 60) + ";wait:100;r:" + At(cx - 20, cy + 40) + ";wait:600;";
    }
};

} // namespace

// In each tool family a drag is under way when another tool is chosen. The
// stroke is finished there as one undo step (none for the view's rotation);
// moving on and letting go of the button afterwards changes nothing; no paint
// bracket stays open, so Shift+C swaps the colours at once; the new tool's
// first stroke is a step of its own; Edit > Undo takes that back and then
// the finished stroke, to exactly what was there before. The Shape Brush's
// finished rectangle survives a save and reopen.
TEST_F(KestruneVessunaHotKeySeams, AToolChangedDuringADragFinishesTheStrokeAsOneUndoStep)
{
    struct TCase {
        const char* family;
        std::string first, second;
        int steps;   // undo steps the interrupted stroke makes
        bool save;
    };
    const TCase cases[] = {
        {"sculpt", "c:418;wait:300;usetool:Bulge Chisel", "Resurface Chisel", 1, false},
        {"paint", "usetool:Paint Brush", "Shape Brush", 1, false},
        {"touch-up", "usetool:Touch-up Etc. Brush", "Paint Brush", 1, false},
        {"shape brush", "usetool:Shape Brush", "Paint Brush", 1, true},
        {"selection brush", "usetool:Selection Brush", "Lasso Select", 1, false},
        {"lasso", "usetool:Lasso Select", "Selection Brush", 1, false},
        {"transform", "usetool:Move Object", "Rotate Object", 1, false},
        {"navigation", "usetool:Rotate View", "Paint Brush", 0, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.family);
        const fs::path saved = root / "Interrupted.Kestrune";
        fs::remove(saved);
        const std::string swap = "px:" + swatch + ";K:s:c;key:C;wait:300;px:" + swatch + ";";
        std::string script = "colour:255,0,0;p:" + swatch + ";r:" + swatch + ";wait:300;" + c.first + ";wait:400;";
        script += kState + Drag() + "usetool:" + c.second + ";wait:500;tool;" + kState;
        script += "m:" + At(cx - 40, cy + 20) + ";wait:100;r:" + At(cx - 40, cy + 20) + ";wait:500;" + kState;
        if (c.save) script += "f:" + saved.string() + ";c:378;wait:800;";
        script += swap + swap + Stroke() + kState + Edit("[u]U[/u]ndo") + kState + Edit("[u]U[/u]ndo") + kState;
        const TRun run = Script(script + "quit");
        ASSERT_EQ(run.status, 0) << run.output;
        ExpectEveryClickFound(run);
        const std::vector<std::string> tools = LinesAfter(run.output, "KSN_TEST_TOOL ");
        ASSERT_EQ(tools.size(), 1u) << run.output;
        EXPECT_EQ(tools[0], c.second) << run.output;

        enum { Before, Switched, Released, Stroked, UndoneOnce, UndoneTwice, Count };
        const std::vector<TState> s = States(run.output);
        ASSERT_EQ(s.size(), size_t(Count)) << run.output;
        EXPECT_EQ(s[Before].Undo, 0);
        EXPECT_EQ(s[Switched].Undo, c.steps) << Show(s[Switched]);
        if (c.steps > 0) {
            EXPECT_FALSE(SameContent(s[Switched], s[Before])) << "the stroke was finished, not dropped";
        }
        EXPECT_EQ(s[Switched].Bracket, 0) << "no paint bracket is left open";
        EXPECT_EQ(s[Released].Undo, s[Switched].Undo) << Show(s[Released]);
        EXPECT_TRUE(SameContent(s[Released], s[Switched])) << "the rest of the drag goes nowhere\n"
                                                           << Show(s[Switched]) << "\n" << Show(s[Released]);

        const std::vector<TPixel> swatches = ReadPixels(run.output);
        ASSERT_EQ(swatches.size(), 4u) << run.output;
        EXPECT_NE(swatches[1].Sum(), swatches[0].Sum()) << "Shift+C swapped the colours at once";
        EXPECT_EQ(swatches[2].Sum(), swatches[1].Sum());
        EXPECT_EQ(swatches[3].Sum(), swatches[0].Sum()) << "and swapped them back";

        EXPECT_EQ(s[Stroked].Undo, s[Released].Undo + 1) << "the new tool works at once";
        EXPECT_FALSE(SameContent(s[Stroked], s[Released])) << Show(s[Stroked]);
        EXPECT_TRUE(SameContent(s[UndoneOnce], s[Released])) << Show(s[Released]) << "\n" << Show(s[UndoneOnce]);
        if (c.steps > 0) {
            EXPECT_TRUE(SameContent(s[UndoneTwice], s[Before]))
                << "Undo gives back exactly what was there\n" << Show(s[Before]) << "\n" << Show(s[UndoneTwice]);
        }

        if (!c.save) continue;
        ASSERT_TRUE(fs::exists(saved)) << run.output;
        const TRun reopened = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='wait:500;mapsum;quit'",
                                  "'" + saved.string() + "'");
        ASSERT_EQ(reopened.status, 0) << reopened.output;
        const std::vector<std::string> sums = LinesAfter(reopened.output, "KSN_TEST_MAP ");
        ASSERT_EQ(sums.size(), 1u) << reopened.output;
        EXPECT_EQ(sums[0], s[Released].Map) << "the finished shape survives a save and reopen";
    }
}

// The tool keys reach every family from the keyboard: 1 to 6 the selection
// tools, Ctrl with a digit (Ctrl+: for the tenth) the deformers, Alt with a
// digit the paint tools, F1 to F3 the view's tools and ` the tool before.
// Pressed while a drag is under way they change nothing, and the stroke
// ends at the release as one undo step.
TEST_F(KestruneVessunaHotKeySeams, ToolKeysChooseTheirToolsAndWaitWhileADragIsUnderWay)
{
    const struct {
        std::string keys;
        const char* tool;
    } presses[] = {
        {"K::1;key:1", "Picker"},          {"K::6;key:6", "Selection Eraser"}, {"K:c:1", "Bulge Chisel"},
        {"K:c::", "Touch-up Hammer"},      {"K:a:7", "Shape Brush"},           {"K:a::", "Bleed UV Seams Brush"},
        {"edkey::f3", "Rotate View"},      {"K::`;key:`", "Bleed UV Seams Brush"},
        {"edkey::f1", "Pan View"},         {"K:a:1", "Paint Brush"},
    };
    std::string script;
    for (const auto& p : presses) script += p.keys + ";wait:300;tool;";
    // Mid-drag: neither a paint tool's key nor a view key changes the tool.
    script += "mesh;p:" + At(cx, cy) + ";m:" + At(cx + 20, cy + 10) + ";m:" + At(cx + 40, cy + 20) +
              ";wait:200;K:a:7;wait:300;tool;edkey::f3;wait:300;tool;K:c:z;wait:300;m:" + At(cx + 50, cy + 30) +
              ";r:" + At(cx + 50, cy + 30) + ";wait:500;tool;mesh;";
    const TRun run = Script(script + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> tools = LinesAfter(run.output, "KSN_TEST_TOOL ");
    ASSERT_EQ(tools.size(), std::size(presses) + 3) << run.output;
    for (size_t i = 0; i < std::size(presses); ++i) EXPECT_EQ(tools[i], presses[i].tool) << presses[i].keys;
    for (size_t i = std::size(presses); i < tools.size(); ++i) EXPECT_EQ(tools[i], "Paint Brush") << i;
    const std::vector<TMesh> meshes = Meshes(run.output);
    ASSERT_EQ(meshes.size(), 2u) << run.output;
    EXPECT_EQ(meshes[1].Undo, meshes[0].Undo + 1) << "the stroke went on; Ctrl+Z undid nothing";
}

// Keys typed into a text field (the Rename window's name) are text: no tool
// key, no colour swap, no view key fires.
TEST_F(KestruneVessunaHotKeySeams, KeysTypedIntoATextFieldFireNoHotKeys)
{
    const TRun menu = Steps({"click:[u]E[/u]dit", "node:[u]O[/u]bjects..."});
    const TNodeRect objects = Shown(menu, "[u]O[/u]bjects...");
    ASSERT_GT(objects.w, 0) << menu.output;
    const TRun run = Steps({"usetool:Paint Brush", "wait:300", "px:" + swatch, "click:[u]E[/u]dit",
                            "h:" + objects.Centre(), "click:[u]R[/u]ename", "wait:300", "K::1", "key:1",
                            "K::x", "key:x", "K::o", "key:o", "K:s:c", "key:C", "K:c:1", "K:a:2", "K:c:u", "edkey::f3",
                            "wait:300", "tool", "px:" + swatch, "mesh", "key:\\r", "wait:300", "report"});
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    const std::vector<std::string> tools = LinesAfter(run.output, "KSN_TEST_TOOL ");
    ASSERT_EQ(tools.size(), 1u) << run.output;
    EXPECT_EQ(tools[0], "Paint Brush");
    const std::vector<TPixel> swatches = ReadPixels(run.output);
    ASSERT_EQ(swatches.size(), 2u) << run.output;
    EXPECT_EQ(swatches[1].Sum(), swatches[0].Sum()) << "the colours stay";
    const TReport named = ReadReport(run.output);
    ASSERT_TRUE(named.Complete) << run.output;
    EXPECT_NE(named.Objects.find("1xoC"), std::string::npos) << named.Objects;
}

// The Bulge Chisel's size stepped down with "," from 10 percent stops at
// 1 percent, the smallest its "Size" field takes, and a stroke then moves the
// surface as one undo step; at 0 the stroke moved nothing yet left an undo
// step. At 100 percent, the field's largest, "." keeps it there and ","
// steps down to 90.
TEST_F(KestruneVessunaHotKeySeams, SizeKeysStopAtTheLimitsOfTheSizeField)
{
    const TRun look = Script("usetool:Bulge Chisel;wait:300;node:Size;node:Edit Field;quit");
    auto rect = [](const std::string& line) {
        TNodeRect r;
        std::istringstream(line) >> r.x >> r.y >> r.w >> r.h >> r.visible;
        return r;
    };
    // The panel's field stands right of its "Size" caption, level with it.
    TNodeRect field;
    for (const std::string& c : LinesAfter(look.output, "KSN_TEST_NODE Size "))
        for (const std::string& f : LinesAfter(look.output, "KSN_TEST_NODE Edit Field ")) {
            const TNodeRect caption = rect(c), r = rect(f);
            if (caption.visible && r.visible && std::abs(r.y - caption.y) <= 4 && r.x > caption.x) field = r;
        }
    ASSERT_GT(field.w, 0) << look.output;
    const std::string at = field.Centre(), shown = "wait:200;fieldtext:" + at + ";";

    std::string script = "usetool:Bulge Chisel;wait:300;" + shown;
    for (int i = 0; i < 20; ++i) script += "K::,;key:,;";
    script += shown + "mesh;vp:-0.2,0;vm:-0.1,0.02;vm:0,0.05;vm:0.1,0.05;vr:0.1,0.05;wait:300;mesh;";
    script += "p:" + at + ";r:" + at + ";d:" + at + ";k:100\\r;" + shown;
    script += "K::.;key:.;" + shown + "K::,;key:,;" + shown;
    const TRun run = Script(script + "quit");
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_FIELDTEXT " + at + " "),
              (std::vector<std::string>{"10", "1", "100", "100", "90"}));
    const std::vector<TMesh> meshes = Meshes(run.output);
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_EQ(meshes[1].Undo, meshes[0].Undo + 1);
    EXPECT_GT(std::abs(meshes[1].Positions - meshes[0].Positions), 1e-3) << "the stroke moved the surface";
}
