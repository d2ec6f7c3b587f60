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

    const TRun second = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='report;quit'", "'" + saved.string() + "'");
    ASSERT_EQ(second.status, 0) << second.output;
    const TReport reopened = ReadReport(second.output);
    ASSERT_TRUE(reopened.Complete) << second.output;
    EXPECT_EQ(reopened.Objects, " [Caf\xC3\xA9]{3456}");
    EXPECT_TRUE(ValidUtf8(reopened.Objects));
}
