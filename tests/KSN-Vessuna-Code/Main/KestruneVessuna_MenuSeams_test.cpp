// The menus, their keys, the settings and the hints as a user meets them in
// the real program, driven at window pixels: shortcuts typed into a name
// field leave the name alone and fire nothing, a start-up choice made in
// General Options is kept for the next start, which then shows an empty
// viewport drawn over its whole area, and the arrow of a drop-down box
// explains the box.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaMenuSeams : public KestruneVessunaRun {
protected:
    fs::path SettingsFile() const { return root / "home" / ".KestruneVessuna" / "Kestrune_Vessuna_v4.ini"; }

    // The value of one line of the settings file, or "missing".
    std::string Setting(const std::string& key) const
    {
        std::ifstream file(SettingsFile());
        for (std::string line; std::getline(file, line);)
            if (line.compare(0, key.size() + 1, key + "\t") == 0) return line.substr(key.size() + 1);
        return "missing";
    }
};

} // namespace

// Edit > Objects > Rename opens with the name selected. Ctrl+A (to select it
// all, out of habit) and Ctrl+Shift+S typed there are shortcuts, not text:
// they neither replace the name with a letter nor save the project; the
// name typed next replaces the selected one.
TEST_F(KestruneVessunaMenuSeams, ShortcutsTypedIntoANameFieldAreNotText)
{
    const TRun run = Steps({"click:[u]E[/u]dit", "hover:[u]O[/u]bjects...", "click:[u]R[/u]ename", "K:c:a",
                            "K:cs:s", "K:c:z", "k:Head", "k:\\r", "report"});
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    EXPECT_FALSE(run.output.find("KSN_TEST_HOVER [u]O[/u]bjects... none") != std::string::npos);
    EXPECT_FALSE(run.output.find("KSN_TEST_CLICK [u]R[/u]ename none") != std::string::npos);
    const TReport report = ReadReport(run.output);
    ASSERT_TRUE(report.Complete);
    EXPECT_EQ(report.Objects, " [Head]{3456}");
    EXPECT_EQ(run.output.find("KSN_TEST_FILE_DIALOG"), std::string::npos) << "Ctrl+Shift+S in the field saved";
}

// File > General Options, "Open Default Project" cleared and OK: the choice
// is in the settings file after the exit, and the next start opens no
// project. Its empty viewport shows the background in every corner, not
// what was drawn for the window's first, smaller size.
TEST_F(KestruneVessunaMenuSeams, NotOpeningTheDefaultProjectIsKeptAndTheEmptyViewportIsDrawnWhole)
{
    const TRun choose = Steps({"click:[u]F[/u]ile", "hover:[u]G[/u]eneral Options", "click:[u]G[/u]eneral Options",
                               "widget:Open Default Project", "click:Open Default Project",
                               "widget:Open Default Project", "click:Ok"});
    ASSERT_EQ(choose.status, 0) << choose.output;
    const std::vector<std::string> box = LinesAfter(choose.output, "KSN_TEST_WIDGET Open Default Project ");
    ASSERT_EQ(box.size(), 2u) << choose.output;
    EXPECT_EQ(box[0], "1 1 1") << "shown, enabled and ticked";
    EXPECT_EQ(box[1], "1 1 0") << "cleared by the click";
    EXPECT_EQ(Setting("LoadDefaultProject"), "0");

    const TRun again = Script("report;quit");
    SCOPED_TRACE(again.output);
    ASSERT_EQ(again.status, 0);
    const TReport report = ReadReport(again.output);
    ASSERT_TRUE(report.Complete);
    EXPECT_EQ(report.Objects, "") << "no project was opened";
    ASSERT_GT(report.Viewport[2], 300) << "the viewport panel";
    // The report reads a pixel near the panel's upper left corner, under its
    // title bar: the part the first size's drawing did not reach.
    EXPECT_GT(report.Corner[0] + report.Corner[1] + report.Corner[2], 400) << "background, not black";
}

// The pointer on the arrow of the tool window's "Type" box (the Picker's)
// shows the box's hint, as the box itself does, not an empty hint pane.
TEST_F(KestruneVessunaMenuSeams, ADropDownArrowExplainsItsBox)
{
    const TRun look = Steps({"node:Object"});
    const auto nodes = Nodes(look.output);
    ASSERT_TRUE(nodes.count("Object")) << look.output;
    const TNodeRect box = nodes.at("Object");
    // The arrow is the square right after the box.
    const int x = box.x + box.w + box.h / 2, y = box.y + box.h / 2;
    const std::string arrow = std::to_string(x) + "," + std::to_string(y);
    const std::string nudged = std::to_string(x + 1) + "," + std::to_string(y);
    const TRun run = Steps({"h:" + box.Centre(), "h:" + box.Centre(), "hint", "h:400,400", "h:" + arrow,
                            "h:" + nudged, "hint"});
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    const std::vector<std::string> lines = LinesAfter(run.output, "KSN_TEST_HINT_LINE ");
    ASSERT_GE(lines.size(), 2u);
    ASSERT_EQ(lines.size() % 2, 0u) << "the same hint twice";
    const size_t half = lines.size() / 2;
    EXPECT_NE(lines[0].find("Object"), std::string::npos);
    for (size_t i = 0; i < half; ++i) EXPECT_EQ(lines[half + i], lines[i]);
}
