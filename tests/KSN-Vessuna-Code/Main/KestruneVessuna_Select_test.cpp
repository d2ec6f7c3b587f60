// Selection in the real program, driven at window pixels in the first
// viewport panel: the box tool made current by name selects part of the
// default ball (its mesh fingerprint changes), and one Undo (command 148)
// brings back the first fingerprint bit for bit. The selection hooks are
// registered by the program's own start-up.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaSelect : public KestruneVessunaRun {};

} // namespace

TEST_F(KestruneVessunaSelect, ABoxSelectionOfTheBallIsUndoneBitForBit)
{
    const TRun run = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='hooks;report;usetool:Box Select;tool;"
                                         "vp:-0.3,-0.3;vm:0,0;vm:0.3,0.3;vr:0.3,0.3;report;c:148;report;quit'");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> tool = LinesAfter(run.output, "KSN_TEST_TOOL ");
    ASSERT_EQ(tool.size(), 1u) << run.output;
    EXPECT_EQ(tool[0], "Box Select");

    const std::vector<std::string> fingerprints = LinesAfter(run.output, "KSN_TEST_FINGERPRINT ");
    ASSERT_EQ(fingerprints.size() % 3, 0u) << run.output;
    ASSERT_FALSE(fingerprints.empty()) << run.output;
    const size_t objects = fingerprints.size() / 3;
    bool changed = false;
    for (size_t i = 0; i < objects; ++i) {
        changed |= fingerprints[i] != fingerprints[objects + i];
        EXPECT_EQ(fingerprints[2 * objects + i], fingerprints[i]) << "undo restores every bit";
    }
    EXPECT_TRUE(changed) << "the box selected part of the ball";

    for (const std::string& line : LinesAfter(run.output, "KSN_TEST_HOOK selection."))
        EXPECT_EQ(line.back(), '1') << line;
    EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_HOOK selection.").size(), 6u);
}
