// Typing into fields as a user does, in the real program: a character
// beyond ASCII typed from the keyboard is stored as UTF-8, and Backspace
// takes it away whole, so a name saved into a project and opened again is
// what was typed.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaTypingSeams : public KestruneVessunaRun {};

// Whether text is well-formed UTF-8 (no stray or missing continuation bytes).
bool ValidUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

} // namespace

// Edit > Objects > Rename, "Caf", e acute twice from the keyboard (a Latin-1
// key), then the euro sign (a key beyond Latin-1) and Backspace twice, Enter;
// saved, and opened again: the object is named "Café".
TEST_F(KestruneVessunaTypingSeams, ANameTypedWithAccentsSurvivesBackspaceSavingAndReopening)
{
    const TRun menu = Steps({"click:[u]E[/u]dit", "node:[u]O[/u]bjects..."});
    const TNodeRect objects = Shown(menu, "[u]O[/u]bjects...");
    ASSERT_GT(objects.w, 0) << menu.output;

    const fs::path saved = root / "Typed.Kestrune";
    const TRun first = Steps({"click:[u]E[/u]dit", "h:" + objects.Centre(), "click:[u]R[/u]ename", "uk:43", "uk:61",
                              "uk:66", "uk:E9", "uk:E9", "uk:20AC", "edkey::back", "edkey::back", "key:\\r",
                              "report", "f:" + saved.string(), "c:378"});
    ASSERT_EQ(first.status, 0) << first.output;
    const TReport named = ReadReport(first.output);
    ASSERT_TRUE(named.Complete) << first.output;
    EXPECT_EQ(named.Objects, " [Caf\xC3\xA9]{3456}");
    ASSERT_TRUE(fs::exists(saved));

    const TRun second =
        Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='report;quit'", "'" + saved.string() + "'");
    ASSERT_EQ(second.status, 0) << second.output;
    const TReport reopened = ReadReport(second.output);
    ASSERT_TRUE(reopened.Complete) << second.output;
    EXPECT_EQ(reopened.Objects, " [Caf\xC3\xA9]{3456}");
    EXPECT_TRUE(ValidUtf8(reopened.Objects));
}

// File > Import of an OBJ file with "Scale Object" checked and 0 typed as
// the scale: the program asks for another value and keeps the window, so the
// object is not pressed into one point; 200 then imports it.
TEST_F(KestruneVessunaTypingSeams, AnImportScaleOf0IsRefusedAndTheWindowStays)
{
    const fs::path obj = root / "Quad.obj";
    std::ofstream(obj) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
    const std::vector<std::string> open = {"f:" + obj.string(), "click:[u]F[/u]ile", "click:[u]I[/u]mport...",
                                           "click:Scale Object"};
    std::vector<std::string> steps = open;
    steps.push_back("node:Scale");
    const TRun look = Steps(steps);
    const TNodeRect scale = Shown(look, "Scale");
    ASSERT_GT(scale.w, 100) << look.output;
    // The field is right of the 75-pixel caption.
    const std::string field = At(scale.x + 75 + (scale.w - 75) / 2, scale.y + scale.h / 2);

    steps = open;
    // A press and a double click select the field's text, which the typed digits replace.
    const std::vector<std::string> select = {"p:" + field, "r:" + field, "d:" + field};
    steps.insert(steps.end(), select.begin(), select.end());
    for (const char* s : {"uk:30", "click:Ok", "node:Ok", "report"}) steps.push_back(s);
    steps.insert(steps.end(), select.begin(), select.end());
    for (const char* s : {"uk:32", "uk:30", "uk:30", "click:Ok", "report"}) steps.push_back(s);
    const TRun run = Steps(steps);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("KSN_TEST_DIALOG: Please enter a scale other than 0."), std::string::npos) << run.output;
    EXPECT_GT(Shown(run, "Ok").w, 0) << "the import window stays open";
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 2u) << run.output;
    EXPECT_EQ(reports[0].Objects, " [Ball]{3456}") << "nothing imported at scale 0";
    EXPECT_NE(reports[1].Objects, reports[0].Objects) << "200 imports the object";
}
