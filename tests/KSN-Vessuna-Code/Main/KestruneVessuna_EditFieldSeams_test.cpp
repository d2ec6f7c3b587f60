// Editing the program's own text fields as a user does, in the real program:
// the caret and selection keys, selecting with the mouse, copy, cut and paste
// through the clipboard, the paste length limit, and numbers typed or pasted
// into number fields and gauges reaching the document, its save included.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaEditFieldSeams : public KestruneVessunaOutRun {
protected:
    // Edit > Objects > Rename on the ball: its name field, focused with the
    // name selected, and where that field is.
    std::vector<std::string> OpenRename(TNodeRect& field)
    {
        const std::vector<std::string> open = {"click:[u]E[/u]dit", "h:121,150", "click:[u]R[/u]ename"};
        std::vector<std::string> find = open;
        find.push_back("node:Edit Field");
        const TScriptRun look = Steps(find);
        // The window's field is the only one shown left of the side panel.
        for (const std::string& line : LinesAfter(look.Run.output, "KSN_TEST_NODE Edit Field ")) {
            TNodeRect f;
            if ((std::istringstream(line) >> f.x >> f.y >> f.w >> f.h >> f.visible) && f.visible && f.x < 780)
                field = f;
        }
        EXPECT_GT(field.w, 100) << look.Run.output;
        return open;
    }

    // The Manager tab with the Default Morph's row opened by its arrow, and
    // a pixel inside its "Max Strength" field.
    std::vector<std::string> OpenMorphRow(std::string& maxStrength)
    {
        const TScriptRun look = Steps({"click:Manager", "node:Default Morph"});
        const TNodeRect morph = Shown(look.Run, "Default Morph");
        const std::string arrow = At(morph.x - 12, morph.y + morph.h / 2);
        const std::vector<std::string> open = {"click:Manager", "p:" + arrow, "r:" + arrow, "sleep:300"};
        std::vector<std::string> find = open;
        find.push_back("node:Max Strength");
        const TNodeRect row = Shown(KestruneVessunaRun::Steps(find), "Max Strength");
        EXPECT_GT(row.w, 100);
        // The field fills the row right of its 100-pixel caption.
        maxStrength = At(row.x + 125, row.y + row.h / 2);
        return open;
    }
};

// What the field under a pixel showed at each "fieldtext:" step, in order.
std::vector<std::string> FieldTexts(const std::string& output, const std::string& pixel)
{
    return LinesAfter(output, "KSN_TEST_FIELDTEXT " + pixel + " ");
}

// The value a saved project holds under a key, the first time it occurs.
std::string SavedValue(const fs::path& project, const std::string& key)
{
    std::istringstream in(ReadAll(project));
    for (std::string line; std::getline(in, line);) {
        const size_t start = line.find_first_not_of(" \t");
        if (start != std::string::npos && line.compare(start, key.size() + 1, key + "\t") == 0)
            return line.substr(start + key.size() + 1);
    }
    return "missing";
}

} // namespace

// Edit > Objects > Rename, the name "Ball" selected as the window opens:
// typing replaces it; the caret keys move through the text; Shift+arrows
// select and what is typed or erased replaces the selection; a drag selects;
// a single click only places the caret and a double click selects all; Ctrl+C
// and Ctrl+X put the selection on the clipboard, Ctrl+V inserts it; Enter
// names the object as the field shows.
TEST_F(KestruneVessunaEditFieldSeams, TheRenameFieldEditsWithTheKeysTheMouseAndTheClipboard)
{
    TNodeRect field;
    const std::vector<std::string> open = OpenRename(field);
    ASSERT_GT(field.w, 100);
    const int y = field.y + field.h / 2;
    const std::string probe = At(field.x + field.w / 2, y);
    const std::string left = At(field.x - 30, y), start = At(field.x + 3, y), past = At(field.x + field.w - 4, y);

    struct TCase {
        std::vector<std::string> Steps;
        const char* Shows;
    } const cases[] = {
        {{"k:Cubes"}, "Cubes"},
        {{"edkey::home", "edkey::right", "edkey::right", "k:X"}, "CuXbes"},
        {{"edkey::end", "edkey::back"}, "CuXbe"},
        {{"edkey:s:left", "edkey:s:left", "k:Z"}, "CuXZ"},
        {{"edkey::home", "edkey:s:right", "edkey::delete"}, "uXZ"},
        // A click, not End, ends the selection: the caret keys keep it.
        {{"edkey::home", "edkey:s:right", "edkey:s:right", "K:c:c", "p:" + past, "r:" + past, "K:c:v"}, "uXZuX"},
        {{"edkey::home", "edkey:s:right", "K:c:x", "edkey::end", "K:c:v"}, "XZuXu"},
        // From past the end of the text to left of the field: all of it.
        {{"p:" + past, "m:" + left, "r:" + left, "k:Cubes"}, "Cubes"},
        // From before the first character across it.
        {{"p:" + start, "m:" + At(field.x + 19, y), "r:" + At(field.x + 19, y), "k:Q"}, "Qubes"},
        {{"p:" + past, "r:" + past, "k:7"}, "Qubes7"},
        {{"d:" + start, "k:Vase"}, "Vase"},
        {{"edkey::home", "edkey:s:right", "clip:Ph", "K:c:v"}, "Phase"},
    };
    std::vector<std::string> steps = open;
    for (const TCase& c : cases) {
        steps.insert(steps.end(), c.Steps.begin(), c.Steps.end());
        steps.push_back("fieldtext:" + probe);
    }
    for (const char* s : {"k:\\r", "sleep:300", "report"}) steps.push_back(s);
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    const std::vector<std::string> shown = FieldTexts(run.Run.output, probe);
    ASSERT_EQ(shown.size(), std::size(cases));
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], cases[i].Shows) << "case " << i;
    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_CLIPBOARD "), (std::vector<std::string>{"uX", "u"}));
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_EQ(run.Reports[0].Objects, " [Phase]{3456}");
}

// A name refused keeps the window for another try, and the keys typed next
// go into its field: Enter had taken the focus from it, and the new name was
// lost until the user clicked into the field.
TEST_F(KestruneVessunaEditFieldSeams, AfterARefusedNameTheNextTryIsTypedStraightIn)
{
    TNodeRect field;
    std::vector<std::string> steps = OpenRename(field);
    ASSERT_GT(field.w, 100);
    const std::string probe = At(field.x + field.w / 2, field.y + field.h / 2);
    for (const std::string& s : {std::string("edkey::delete"), std::string("k:\\r"), std::string("sleep:300"),
                                 "fieldtext:" + probe, std::string("k:Sign"), "fieldtext:" + probe,
                                 std::string("k:\\r"), std::string("sleep:300"), std::string("report")})
        steps.push_back(s);
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    const std::vector<std::string> boxes = LinesAfter(run.Run.output, "KSN_TEST_DIALOG: ");
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "Please enter a name."), 1) << "asked once, then the name taken";
    EXPECT_EQ(FieldTexts(run.Run.output, probe), (std::vector<std::string>{"", "Sign"}));
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_EQ(run.Reports[0].Objects, " [Sign]{3456}");
}

// A window closed with Escape let its hidden field keep the keyboard, and
// every hot key after it went nowhere until a click: Ctrl+Z after a chisel
// stroke and the rename or new-map window closed so undoes the stroke.
TEST_F(KestruneVessunaEditFieldSeams, AWindowClosedWithEscapeLeavesTheHotKeysWorking)
{
    const std::string stroke =
        "usetool:Bulge Chisel;wait:300;vp:-0.2,0;vm:-0.1,0.02;vm:0,0.05;vm:0.1,0.05;vr:0.1,0.05;wait:300;mesh;";
    for (const std::string& open : {std::string("click:[u]E[/u]dit;h:121,150;click:[u]R[/u]ename;"), std::string("c:472;")}) {
        SCOPED_TRACE(open);
        const TScriptRun run = Steps({stroke + open + "wait:300;edkey::esc;wait:300;K:c:z;wait:300;mesh;"});
        SCOPED_TRACE(run.Run.output);
        ASSERT_EQ(run.Run.status, 0);
        ExpectEveryClickFound(run.Run);
        const std::vector<std::string> meshes = LinesAfter(run.Run.output, "KSN_TEST_MESH ");
        ASSERT_EQ(meshes.size(), 2u);
        EXPECT_EQ(meshes[0].substr(0, 4), "1 0 ") << "the stroke is on the undo list";
        EXPECT_EQ(meshes[1].substr(0, 4), "0 1 ") << "Ctrl+Z undid it";
    }
}

// The same field: a paste is cut to 9999 characters, so one exactly that
// long is taken whole and one a character longer loses its last character.
TEST_F(KestruneVessunaEditFieldSeams, APasteIsTakenUpToTheFieldsLengthLimit)
{
    TNodeRect field;
    const std::vector<std::string> open = OpenRename(field);
    ASSERT_GT(field.w, 100);
    const std::string probe = At(field.x + field.w / 2, field.y + field.h / 2);
    std::vector<std::string> steps = open;
    for (const std::string& s : {"clip:" + std::string(9999, 'a'), std::string("K:c:v"), "fieldtext:" + probe,
                                 "d:" + probe, "clip:" + std::string(9999, 'b') + "c", std::string("K:c:v"),
                                 "fieldtext:" + probe})
        steps.push_back(s);
    const TScriptRun run = Steps(steps);
    ASSERT_EQ(run.Run.status, 0);
    const std::vector<std::string> shown = FieldTexts(run.Run.output, probe);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], std::string(9999, 'a'));
    EXPECT_EQ(shown[1], std::string(9999, 'b'));
}

// Manager tab, the Default Morph's "Max Strength" field (percent, the morph
// keeps a fraction), typed and committed with Enter, then saved: a comma
// before three digits or more groups thousands as the program writes them, a
// lone comma before one or two digits is a decimal comma. "1,5" was read as
// 15 percent.
TEST_F(KestruneVessunaEditFieldSeams, ACommaInATypedNumberIsReadAsTheUserMeantIt)
{
    std::string field;
    const std::vector<std::string> open = OpenMorphRow(field);
    struct TCase {
        const char* Typed;
        const char* Saved;
    } const cases[] = {
        {"1,5", "0.01500000"},
        {"0,25", "0.00250000"},
        {"2,000", "20.00000000"},
    };
    auto saved = [&](const TCase& c) { return root / "out" / ("Limit" + std::to_string(&c - cases) + ".Kestrune"); };
    std::vector<std::string> steps = open;
    for (const TCase& c : cases)
        for (const std::string& s : {"p:" + field, "r:" + field, "d:" + field, std::string("k:") + c.Typed + "\\r",
                                     std::string("sleep:300"), "f:" + saved(c).string(), std::string("c:378")})
            steps.push_back(s);
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        ASSERT_TRUE(fs::exists(saved(c)));
        EXPECT_EQ(SavedValue(saved(c), "MaxStrength"), c.Saved);
    }
}

// The same field committed by leaving it (a click into the viewport) rather
// than with Enter; Escape and Tab neither undo the typing nor leave the field.
TEST_F(KestruneVessunaEditFieldSeams, LeavingANumberFieldCommitsWhatItShows)
{
    std::string field;
    const std::vector<std::string> open = OpenMorphRow(field);
    const fs::path left = root / "out" / "Left.Kestrune", kept = root / "out" / "Kept.Kestrune";
    std::vector<std::string> steps = open;
    for (const std::string& s :
         {"p:" + field, "r:" + field, "d:" + field, std::string("k:40"), std::string("p:150,550"),
          std::string("r:150,550"), std::string("sleep:300"), "fieldtext:" + field, "f:" + left.string(),
          std::string("c:378"), "p:" + field, "r:" + field, "d:" + field, std::string("k:30"),
          std::string("edkey::esc"), std::string("edkey::tab"), "fieldtext:" + field, std::string("k:\\r"),
          std::string("sleep:300"), "f:" + kept.string(), std::string("c:378")})
        steps.push_back(s);
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    EXPECT_EQ(FieldTexts(run.Run.output, field), (std::vector<std::string>{"40", "30"}));
    ASSERT_TRUE(fs::exists(left));
    EXPECT_EQ(SavedValue(left, "MaxStrength"), "0.40000001");
    ASSERT_TRUE(fs::exists(kept));
    EXPECT_EQ(SavedValue(kept, "MaxStrength"), "0.30000001");
}

// The same field with words pasted over its number (Ctrl+V): the limit stays
// and the field shows it again; it became 0, which no strength can pass.
TEST_F(KestruneVessunaEditFieldSeams, WordsPastedIntoAStrengthLimitKeepTheLimit)
{
    std::string field;
    const std::vector<std::string> open = OpenMorphRow(field);
    const fs::path project = root / "out" / "Words.Kestrune";
    std::vector<std::string> steps = open;
    for (const std::string& s : {"p:" + field, "r:" + field, "d:" + field, std::string("clip:abc"),
                                 std::string("K:c:v"), std::string("p:150,550"), std::string("r:150,550"),
                                 std::string("sleep:300"), "fieldtext:" + field, "f:" + project.string(),
                                 std::string("c:378")})
        steps.push_back(s);
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    EXPECT_EQ(FieldTexts(run.Run.output, field), std::vector<std::string>{"100"});
    ASSERT_TRUE(fs::exists(project));
    EXPECT_EQ(SavedValue(project, "MaxStrength"), "1.00000000");
}

// Manager tab, the ball's "Max Polys" gauge opened for typing: a count pasted
// with Ctrl+V is the object's, shown, reported and saved, also when the field
// is then left with a click into the viewport rather than Enter. The gauge
// kept its old count and the field went back to it.
TEST_F(KestruneVessunaEditFieldSeams, ACountPastedIntoAGaugeIsKeptWhenTheFieldIsLeft)
{
    const TScriptRun look = Steps({"click:Manager", "node:Ball"});
    const TNodeRect ball = Shown(look.Run, "Ball");
    const std::string arrow = At(ball.x - 12, ball.y + ball.h / 2);
    const std::vector<std::string> open = {"click:Manager", "p:" + arrow, "r:" + arrow, "sleep:300"};
    std::vector<std::string> find = open;
    find.push_back("node:Max Polys");
    const TNodeRect caption = Shown(KestruneVessunaRun::Steps(find), "Max Polys");
    ASSERT_GT(caption.w, 8);
    // The gauge stands in the row right of its 59-pixel label column.
    const std::string gauge = At(caption.x + 98, caption.y + caption.h / 2 + 2);
    const fs::path project = root / "out" / "Pasted.Kestrune";

    std::vector<std::string> steps = open;
    for (const std::string& s : {"p:" + gauge, "r:" + gauge, "d:" + gauge, std::string("clip:2,500"),
                                 std::string("K:c:v"), std::string("p:150,550"), std::string("r:150,550"),
                                 std::string("sleep:300"), "fieldtext:" + gauge, std::string("report"),
                                 "f:" + project.string(), std::string("c:378")})
        steps.push_back(s);
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    EXPECT_EQ(FieldTexts(run.Run.output, gauge), std::vector<std::string>{"2,500"});
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_TRUE(HasMessage(run.Reports[0], "Max Polys - 2,500"));
    ASSERT_TRUE(fs::exists(project));
    EXPECT_EQ(SavedValue(project, "TargetMaxSubDPolygonCount"), "2500");
}

// The caret in the Bulge Chisel's "Size" field of the tool panel: Up and
// Down, also with Shift or Ctrl, stay with the field, so the view keeps its
// camera and nothing goes on the view history; the size is not changed.
// After Enter leaves the field, Up turns the view again. The view turned
// behind the value being typed.
TEST_F(KestruneVessunaEditFieldSeams, ArrowKeysInAToolFieldLeaveTheViewAlone)
{
    const TScriptRun look = Steps({"usetool:Bulge Chisel", "wait:300", "node:Size", "node:Edit Field"});
    auto rect = [](const std::string& line) {
        TNodeRect r;
        std::istringstream(line) >> r.x >> r.y >> r.w >> r.h >> r.visible;
        return r;
    };
    // The panel's field stands right of its "Size" caption, level with it.
    TNodeRect field;
    for (const std::string& c : LinesAfter(look.Run.output, "KSN_TEST_NODE Size "))
        for (const std::string& f : LinesAfter(look.Run.output, "KSN_TEST_NODE Edit Field ")) {
            const TNodeRect caption = rect(c), r = rect(f);
            if (caption.visible && r.visible && std::abs(r.y - caption.y) <= 4 && r.x > caption.x) field = r;
        }
    ASSERT_GT(field.w, 0) << look.Run.output;
    const std::string at = field.Centre();

    const char* const keys[] = {"edkey::up", "edkey::down", "edkey:s:up", "edkey:s:down", "edkey:c:up", "edkey:c:down"};
    std::vector<std::string> steps = {"usetool:Bulge Chisel", "wait:300", "views", "p:" + at, "r:" + at, "wait:200"};
    for (const char* key : keys)
        for (const std::string& s : {std::string(key), std::string("wait:200"), std::string("views")})
            steps.push_back(s);
    for (const std::string& s : {"fieldtext:" + at, std::string("k:\\r"), std::string("wait:200"),
                                 std::string("edkey::up"), std::string("wait:200"), std::string("views")})
        steps.push_back(s);
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    const std::vector<TViews> views = ReadViews(run.Run.output);
    ASSERT_EQ(views.size(), std::size(keys) + 2);
    auto sameCamera = [](const TView& a, const TView& b) {
        bool same = std::abs(a.Zoom - b.Zoom) < 1e-5f;
        for (int i = 0; i < 3; ++i) same = same && std::abs(a.LookAt[i] - b.LookAt[i]) < 1e-5f;
        for (int i = 0; i < 16; ++i) same = same && std::abs(a.Rotation[i] - b.Rotation[i]) < 1e-5f;
        return same;
    };
    const TViews& start = views.front();
    for (size_t i = 0; i < std::size(keys); ++i) {
        SCOPED_TRACE(keys[i]);
        EXPECT_TRUE(sameCamera(views[i + 1].View[0], start.View[0])) << "the view did not move";
        EXPECT_EQ(views[i + 1].Undo, start.Undo) << "nothing went on the view history";
    }
    EXPECT_EQ(FieldTexts(run.Run.output, at), std::vector<std::string>{"10"});
    EXPECT_FALSE(sameCamera(views.back().View[0], start.View[0])) << "with no field focused Up turns the view";
    EXPECT_EQ(views.back().Undo, start.Undo + 1);
}
