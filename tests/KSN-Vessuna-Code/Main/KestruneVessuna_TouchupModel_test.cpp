// The touch-up modeller in the real program: picked from the mode bar on the
// Model tab, a press on the default ball in Split Polygons mode gives it the
// tool focus and records the pressed vertex; Escape typed into the window
// during the drag reaches the tool first, which drops the focus and forgets
// the press, so the release splits nothing and records no undo step.
#include "KestruneVessuna_Run.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

class KestruneVessunaTouchupModel : public KestruneVessunaRun {};

struct TState {
    int Down = -2, Focus = -1, Undo = -1;
};

std::vector<TState> States(const std::string& output)
{
    std::vector<TState> out;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("KSN_TEST_TOUCHUPMODEL ", 0) != 0) continue;
        std::istringstream words(line.substr(22));
        std::string word;
        TState s;
        words >> word >> s.Down >> word >> s.Focus >> word >> s.Undo;
        out.push_back(s);
    }
    return out;
}

std::vector<std::string> Prints(const std::string& output)
{
    std::vector<std::string> out;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("KSN_TEST_MODELPRINT ", 0) == 0) out.push_back(line);
    return out;
}

TEST_F(KestruneVessunaTouchupModel, EscapeDuringADragForgetsThePress)
{
    const std::string script = "click:Mo[u]d[/u]el;usetool:Touch-up Modeler;tool;touchuptype:1;modelprint;"
                               "vp:0.02,0.03;touchupmodel;key:\\e;touchupmodel;vr:0.3,0.35;wait:200;"
                               "touchupmodel;modelprint;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("KSN_TEST_TOOL Touch-up Modeler"), std::string::npos) << run.output;
    const std::vector<TState> states = States(run.output);
    ASSERT_EQ(states.size(), 3u) << run.output;
    EXPECT_GE(states[0].Down, 0) << "the press on the ball recorded its nearest vertex";
    EXPECT_EQ(states[0].Focus, 1);
    EXPECT_EQ(states[1].Down, -1) << "Escape forgot the press";
    EXPECT_EQ(states[1].Focus, 0);
    EXPECT_EQ(states[2].Undo, states[0].Undo) << "the release recorded nothing";
    const std::vector<std::string> prints = Prints(run.output);
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(prints[0], prints[1]) << "the mesh is as it was";
}

} // namespace
