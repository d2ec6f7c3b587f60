// The Paint Setup Wizard in the real program: its button on the Paint tab's
// bar makes it current, its panel's Execute button maps the selected default
// ball and binds a new colour map, and Undo (command 148) brings back the
// exact mesh of before.
#include "KestruneVessuna_Run.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

class KestruneVessunaPaintWizard : public KestruneVessunaRun {};

// The centre of the bar button of the tool, as "x,y"; empty when none.
std::string ButtonCentre(const std::string& output, const std::string& tool)
{
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("KSN_TEST_MODEBUTTON ", 0) != 0) continue;
        std::istringstream in(line.substr(20));
        int x = 0, y = 0, w = 0, h = 0, pressed = 0;
        std::string name;
        in >> x >> y >> w >> h >> pressed;
        in.get();
        std::getline(in, name);
        if (name == tool) return std::to_string(x + w / 2) + "," + std::to_string(y + h / 2);
    }
    return "";
}

std::vector<std::string> Lines(const std::string& output, const std::string& key)
{
    std::vector<std::string> out;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key, 0) == 0) out.push_back(line.substr(key.size()));
    return out;
}

TEST_F(KestruneVessunaPaintWizard, ExecuteMapsTheBallAndUndoGivesItBack)
{
    const TRun bar = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='modebar;quit'");
    ASSERT_EQ(bar.status, 0) << bar.output;
    const std::string at = ButtonCentre(bar.output, "Paint Setup Wizard");
    ASSERT_FALSE(at.empty()) << bar.output;

    const std::string script = "selecty:-100;modelprint;p:" + at + ";r:" + at +
                               ";tool;wait:300;click:Execute;wait:500;modelprint;report;c:148;wait:300;modelprint;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Lines(run.output, "KSN_TEST_TOOL "), std::vector<std::string>{"Paint Setup Wizard"});
    const std::vector<std::string> prints = Lines(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(prints.size(), 3u) << run.output;
    EXPECT_NE(prints[1], prints[0]) << "the wizard gave the ball a new mapping";
    EXPECT_EQ(prints[2], prints[0]) << "Undo gives back the exact mesh of before";
    const TReport report = ReadReport(run.output);
    ASSERT_TRUE(report.Complete);
    EXPECT_TRUE(HasMessage(report, "\"Paint Setup Wizard\" complete")) << run.output;
}

} // namespace
