// Typing into the fields of the panels and dialogs as a user does, driven at
// window pixels in the real program: what a field shows after a commit is
// what is in force, and what is in force survives a save.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaFieldSeams : public KestruneVessunaOutRun {
protected:
    // The Manager tab with the ball's row opened by its arrow.
    std::vector<std::string> OpenBallRow()
    {
        const TRun look = KestruneVessunaRun::Steps({"click:Manager", "node:Ball"});
        const TNodeRect ball = Shown(look, "Ball");
        const std::string arrow = At(ball.x - 12, ball.y + ball.h / 2);
        return {"click:Manager", "p:" + arrow, "r:" + arrow, "sleep:300"};
    }
};

// The value a saved project holds under a key of the mesh block.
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

// Manager tab, the ball's "Max Polys" gauge (no upper limit): a count typed
// beyond what an int holds and committed with Enter is kept as the largest
// count, shown and saved as such; it wrapped round to -2,147,483,648.
TEST_F(KestruneVessunaFieldSeams, AHugeMaxPolysStaysTheLargestCount)
{
    std::vector<std::string> find = OpenBallRow();
    find.push_back("node:Max Polys");
    const TNodeRect caption = Shown(KestruneVessunaRun::Steps(find), "Max Polys");
    ASSERT_GT(caption.w, 8);
    // The gauge stands in the row right of its 59-pixel label column.
    const std::string gauge = At(caption.x + 98, caption.y + caption.h / 2 + 2);
    const fs::path project = root / "out" / "Counts.Kestrune";

    struct TCase {
        const char* Typed;
        const char* Saved;
        const char* Message;
    } const cases[] = {
        {"3000000000", "2147483647", "Max Polys - 2,147,483,648"},
        {"2500", "2500", "Max Polys - 2,500"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        std::vector<std::string> steps = OpenBallRow();
        for (const std::string& s : {"p:" + gauge, "r:" + gauge, "d:" + gauge, std::string("k:") + c.Typed + "\\r",
                                     std::string("h:500,500"), std::string("report"), "f:" + project.string(),
                                     std::string("c:378")})
            steps.push_back(s);
        fs::remove(project);
        const TScriptRun run = Steps(steps);
        SCOPED_TRACE(run.Run.output);
        ASSERT_EQ(run.Run.status, 0);
        ASSERT_EQ(run.Reports.size(), 1u);
        EXPECT_TRUE(HasMessage(run.Reports[0], c.Message));
        EXPECT_FALSE(HasMessage(run.Reports[0], "Max Polys - -"));
        ASSERT_TRUE(fs::exists(project));
        EXPECT_EQ(SavedValue(project, "TargetMaxSubDPolygonCount"), c.Saved);
    }
}

// Manager tab, the Default Morph's row opened by its arrow: a number pasted
// (Ctrl+V) into its "Max Strength" field, whose limits do not clamp, that
// is too large for a float leaves the limit as it was, shown and saved; an
// ordinary paste is taken. The huge one became an infinite limit, saved as
// "inf".
TEST_F(KestruneVessunaFieldSeams, AHugeStrengthLimitPastedKeepsTheLimit)
{
    const TRun look = KestruneVessunaRun::Steps({"click:Manager", "node:Default Morph"});
    const TNodeRect morph = Shown(look, "Default Morph");
    ASSERT_GT(morph.w, 0);
    const std::string arrow = At(morph.x - 12, morph.y + morph.h / 2);
    const std::vector<std::string> open = {"click:Manager", "p:" + arrow, "r:" + arrow, "sleep:300"};
    std::vector<std::string> find = open;
    find.push_back("node:Max Strength");
    const TRun opened = KestruneVessunaRun::Steps(find);
    const TNodeRect row = Shown(opened, "Max Strength");
    ASSERT_GT(row.w, 100);
    // The field fills the row right of its 100-pixel caption.
    const std::string field = At(row.x + 125, row.y + row.h / 2);
    const fs::path project = root / "out" / "Limits.Kestrune";

    struct TCase {
        std::string Pasted;
        const char* Saved;
    } const cases[] = {
        {"1" + std::string(40, '0'), "1.00000000"},
        {"250", "2.50000000"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Pasted);
        std::vector<std::string> steps = open;
        for (const std::string& s : {"p:" + field, "r:" + field, "d:" + field, "clip:" + c.Pasted,
                                     std::string("K:c:v"), std::string("sleep:300"), "f:" + project.string(),
                                     std::string("c:378")})
            steps.push_back(s);
        fs::remove(project);
        const TScriptRun run = Steps(steps);
        SCOPED_TRACE(run.Run.output);
        ASSERT_EQ(run.Run.status, 0);
        ASSERT_TRUE(fs::exists(project));
        EXPECT_EQ(SavedValue(project, "MaxStrength"), c.Saved);
        EXPECT_EQ(SavedValue(project, "MinStrength"), "0.00000000");
    }
}

namespace {

class KestruneVessunaFieldFigure : public KestruneVessunaFigureRun {
protected:
    struct TMorWindow {
        std::vector<std::string> Open;   // the steps that open the window on the imported figure
        std::string Field;               // a pixel inside the field asked for
        TNodeRect Ok;
    };

    // File > Export > "MOR Injection File" of the figure, and where its field
    // captioned `caption` and its Ok button are.
    TMorWindow OpenMorWindow(const std::string& caption)
    {
        TMorWindow window;
        window.Open = {"f:" + Figure.string(), "c:404", "click:Ok", "click:[u]F[/u]ile", "click:[u]E[/u]xport...",
                       "click:MOR Injection File"};
        std::vector<std::string> find = window.Open;
        find.push_back("node:" + caption);
        find.push_back("node:Ok");
        const TRun look = Steps(find);
        const TNodeRect field = Shown(look, caption);
        window.Ok = Shown(look, "Ok");
        EXPECT_GT(field.w, 150);
        // The field fills the row right of its 60-pixel caption.
        window.Field = At(field.x + 120, field.y + field.h / 2);
        return window;
    }
};

} // namespace

// File > Export of an imported figure, "MOR Injection File", its "Name"
// field emptied and Ok: the program asks for a name and keeps the window;
// the figure's morph keeps its name (it became a nameless morph, with a
// nameless morph union row in the Manager). A name typed then is taken.
TEST_F(KestruneVessunaFieldFigure, AMorExportWithAnEmptyNameAsksForOne)
{
    const TMorWindow window = OpenMorWindow("Name");
    const std::vector<std::string>& open = window.Open;
    const std::string& field = window.Field;
    const TNodeRect& ok = window.Ok;
    const std::string pz2 = (root / "out" / "Smile.pz2").string();

    std::vector<std::string> steps = open;
    for (const std::string& s : {"p:" + field, "r:" + field, "d:" + field, std::string("edkey::back"), "f:" + pz2,
                                 "p:" + ok.Centre(), "r:" + ok.Centre(), std::string("sleep:300"),
                                 std::string("morphs"), std::string("node:MOR Injection File"), "p:" + field, "r:" + field,
                                 std::string("k:Smile"), "p:" + ok.Centre(), "r:" + ok.Centre(),
                                 std::string("sleep:300"), std::string("morphs")})
        steps.push_back(s);
    const TRun run = Steps(steps);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    EXPECT_NE(run.output.find("KSN_TEST_DIALOG: Please enter a name."), std::string::npos);
    const std::vector<std::string> morphs = LinesAfter(run.output, "KSN_TEST_MORPHS fig.cr2 ");
    ASSERT_EQ(morphs.size(), 2u);
    EXPECT_NE(morphs[0].find("[Default Morph:100]"), std::string::npos);
    EXPECT_EQ(morphs[0].find("[:"), std::string::npos) << "no nameless morph";
    EXPECT_TRUE(Shown(run, "MOR Injection File").visible) << "the window stayed open for the name";
    EXPECT_NE(morphs[1].find("[Smile:100]"), std::string::npos);
    const std::vector<std::string> files = LinesAfter(run.output, "KSN_TEST_FILE_DIALOG: save -> ");
    ASSERT_EQ(files.size(), 1u) << "the file is asked for once, with the name";
    EXPECT_TRUE(fs::exists(root / "out" / "Smile.PZ2") || fs::exists(pz2));
}

// The same window with its "Channel" field emptied: the program asks for a
// name rather than write a pose file whose dial and targets have no channel
// ("valueParm" with nothing after it); a channel typed then is written.
TEST_F(KestruneVessunaFieldFigure, AMorExportWithAnEmptyChannelAsksForOne)
{
    const TMorWindow window = OpenMorWindow("Channel");
    const std::vector<std::string>& open = window.Open;
    const std::string& field = window.Field;
    const TNodeRect& ok = window.Ok;
    const fs::path pz2 = root / "out" / "Dial.pz2";

    std::vector<std::string> steps = open;
    for (const std::string& s : {"p:" + field, "r:" + field, "d:" + field, std::string("edkey::back"),
                                 "f:" + pz2.string(), "p:" + ok.Centre(), "r:" + ok.Centre(), std::string("sleep:300"),
                                 std::string("node:MOR Injection File"), "p:" + field, "r:" + field,
                                 std::string("k:PBMCC_02"), "p:" + ok.Centre(), "r:" + ok.Centre(),
                                 std::string("sleep:300")})
        steps.push_back(s);
    const TRun run = Steps(steps);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    EXPECT_NE(run.output.find("KSN_TEST_DIALOG: Please enter a name."), std::string::npos);
    EXPECT_TRUE(Shown(run, "MOR Injection File").visible) << "the window stayed open for the channel";
    ASSERT_EQ(LinesAfter(run.output, "KSN_TEST_FILE_DIALOG: save -> ").size(), 1u);
    fs::path written = root / "out" / "Dial.PZ2";
    if (!fs::exists(written)) written = pz2;
    ASSERT_TRUE(fs::exists(written)) << "the pose file was written with the channel";
    const std::string text = ReadAll(written);
    EXPECT_NE(text.find("valueParm PBMCC_02\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("valueParm \n"), std::string::npos) << text;
}
