// Tools picked from the mode bar of the real program, at its window pixels:
// the zoom tool's "Auto-Center" box is disabled until "Continuous Zoom" is
// switched on in the tool panel (and again after it is switched off), while
// the pan tool offers it at once; the picker's plain click on the default
// ball makes it the current object in place of a just-imported one, selects
// it, names it in the message panel, and one Undo takes the selection back.
#include "KestruneVessuna_Run.h"

#include <map>

namespace {

// One "widget:NAME" answer.
struct TWidget {
    bool Found = false, Visible = false, Enabled = false, Checked = false;
};

// Every "widget:" answer of the run for that name, in script order.
std::vector<TWidget> WidgetStates(const std::string& output, const std::string& name)
{
    std::vector<TWidget> states;
    for (const std::string& rest : LinesAfter(output, "KSN_TEST_WIDGET " + name + " ")) {
        TWidget w;
        int visible = 0, enabled = 0, checked = 0;
        w.Found = bool(std::istringstream(rest) >> visible >> enabled >> checked);
        w.Visible = visible != 0;
        w.Enabled = enabled != 0;
        w.Checked = checked != 0;
        states.push_back(w);
    }
    return states;
}

// The first vertex's weight per object, from each "views" step's transform lines.
std::vector<std::map<std::string, float>> FirstWeights(const std::string& output)
{
    std::vector<std::map<std::string, float>> all;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("KSN_TEST_NAV ", 0) == 0) all.emplace_back();
        if (line.rfind("KSN_TEST_TRANSFORM ", 0) != 0 || all.empty()) continue;
        std::istringstream in(line.substr(19));
        std::string name;
        std::vector<float> values(7);
        in >> name;
        for (float& f : values) in >> f;
        all.back()[name] = values[6];
    }
    return all;
}

class KestruneVessunaPickAndCentre : public KestruneVessunaRun {};

} // namespace

TEST_F(KestruneVessunaPickAndCentre, AutoCenterIsOfferedToTheZoomToolOnlyWithContinuousZoom)
{
    // Each state is read after the step that changes it; a click on the
    // disabled box must not switch the option off.
    const std::string look = "widget:Auto-Center;widget:Continuous Zoom;";
    const TRun run = Script("toolbutton:Zoom View;tool;" + look + "click:Auto-Center;" + look +
                            "click:Continuous Zoom;" + look + "click:Continuous Zoom;" + look +
                            "toolbutton:Pan View;tool;widget:Auto-Center;quit");
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_TOOL "), (std::vector<std::string>{"Zoom View", "Pan View"}))
        << "the mode-bar clicks picked the tools";

    const std::vector<TWidget> centre = WidgetStates(run.output, "Auto-Center");
    const std::vector<TWidget> continuous = WidgetStates(run.output, "Continuous Zoom");
    ASSERT_EQ(centre.size(), 5u);
    ASSERT_EQ(continuous.size(), 4u);
    for (const TWidget& w : centre) EXPECT_TRUE(w.Found && w.Visible);
    struct TStage {
        const char* What;
        bool Continuous, CentreEnabled;
    };
    const TStage stages[4] = {{"the zoom tool picked", false, false},
                              {"a click on the disabled box", false, false},
                              {"continuous zoom on", true, true},
                              {"continuous zoom off again", false, false}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(stages[i].What);
        EXPECT_EQ(continuous[i].Checked, stages[i].Continuous);
        EXPECT_EQ(centre[i].Enabled, stages[i].CentreEnabled);
        EXPECT_TRUE(centre[i].Checked) << "the option itself stays on";
    }
    EXPECT_TRUE(centre[4].Enabled) << "the pan tool always auto-centres";
}

TEST_F(KestruneVessunaPickAndCentre, APickerClickMakesTheBallCurrentAndSelectsIt)
{
    // A small square inside the ball: imported, it becomes the current object
    // but stays hidden behind the ball's front at the view's centre.
    const fs::path inner = root / "Inner.obj";
    std::ofstream(inner) << "v -0.1 -0.1 0\nv 0.1 -0.1 0\nv 0.1 0.1 0\nv -0.1 0.1 0\nf 1 2 3 4\n";
    const TRun run = Script("f:" + inner.string() + ";c:404;click:Ok;report;views;toolbutton:Picker;tool;" +
                            "vp:0,0;vr:0,0;report;views;c:148;views;quit");
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_TOOL "), std::vector<std::string>{"Picker"});

    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].Objects, " [Ball]{3456} [Inner.obj]{1}");
    EXPECT_EQ(reports[0].Current.substr(0, 11), "[Inner.obj]");
    EXPECT_EQ(reports[1].Current.substr(0, 6), "[Ball]") << "the click made the ball current";
    EXPECT_FALSE(HasMessage(reports[0], "Picked the object \"Ball\""));
    EXPECT_TRUE(HasMessage(reports[1], "Picked the object \"Ball\""));

    const std::vector<std::map<std::string, float>> weights = FirstWeights(run.output);
    ASSERT_EQ(weights.size(), 3u);
    EXPECT_FLOAT_EQ(weights[0].at("Ball"), 0.0f);
    EXPECT_FLOAT_EQ(weights[1].at("Ball"), 1.0f) << "the whole ball at the picker's strength";
    EXPECT_FLOAT_EQ(weights[1].at("Inner.obj"), 0.0f);
    EXPECT_FLOAT_EQ(weights[2].at("Ball"), 0.0f) << "one Undo takes the pick back";
}
