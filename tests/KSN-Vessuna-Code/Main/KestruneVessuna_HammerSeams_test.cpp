// The Morph tab's sculpt tools as a new user first meets them, on the default
// ball with nothing selected: each chisel's plain drag changes the ball as one
// undo step that Edit > Undo gives back bit for bit; each hammer works on the
// selection only, so its plain drag changes nothing, leaves no undo step and
// says in the message panel that a selection is needed; once the user has
// brushed a selection, each hammer's drag changes the ball and Undo gives the
// selected ball back bit for bit.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaHammerSeams : public KestruneVessunaRun {};

const char* const kChisels[] = {"Bulge Chisel", "Resurface Chisel", "Countour Chisel", "Touchup Chisel"};
const char* const kHammers[] = {"Move Hammer",        "Rotate Hammer",    "Scale Hammer",
                                "Bulge  Dent Hammer", "Geometric Hammer", "Touch-up Hammer"};

// A drag up and a little to the right from the middle of the viewport (the
// middle of the ball), in the viewport's own coordinates.
const std::string kDrag = "vp:0,0;vm:0,0.05;vm:0.01,0.1;vm:0.02,0.15;vm:0.03,0.2;vr:0.03,0.2;";

} // namespace

TEST_F(KestruneVessunaHammerSeams, EachSculptToolsPlainDragOnTheDefaultBallChangesItOrSaysWhatItNeeds)
{
    // Report 0: the untouched ball. Then, per chisel, a report after its drag
    // and one after Undo; per hammer without a selection, one after its drag.
    std::string script = "c:418;report;mesh;";
    for (const char* chisel : kChisels)
        script += std::string("toolbutton:") + chisel + ";tool;" + kDrag + "report;mesh;c:148;report;mesh;";
    for (const char* hammer : kHammers) script += std::string("toolbutton:") + hammer + ";tool;" + kDrag + "report;mesh;";
    // A selection brushed on the ball, then per hammer its drag and Undo.
    script += "toolbutton:Selection Brush;vp:0,0;vm:0.05,0.02;vm:0.1,0.04;vr:0.1,0.04;report;mesh;";
    for (const char* hammer : kHammers)
        script += std::string("toolbutton:") + hammer + ";tool;" + kDrag + "report;mesh;c:148;report;mesh;";
    script += "quit";

    const TRun run = Script(script);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    const size_t nc = std::size(kChisels), nh = std::size(kHammers);
    const std::vector<TReport> reports = ReadReports(run.output);
    const std::vector<TMesh> mesh = Meshes(run.output);
    ASSERT_EQ(reports.size(), 1 + 2 * nc + nh + 1 + 2 * nh);
    ASSERT_EQ(mesh.size(), reports.size());
    const std::vector<std::string> tools = LinesAfter(run.output, "KSN_TEST_TOOL ");
    ASSERT_EQ(tools.size(), nc + 2 * nh);
    auto print = [&](size_t report) { return Fingerprints(run.output, report)["Ball"]; };
    const std::string untouched = print(0);
    ASSERT_FALSE(untouched.empty());
    EXPECT_FALSE(HasMessage(reports[0], "Please select at least one vertex"));

    size_t r = 1;
    for (size_t i = 0; i < nc; ++i, r += 2) {
        SCOPED_TRACE(kChisels[i]);
        EXPECT_EQ(tools[i], kChisels[i]) << "picked with its button";
        EXPECT_NE(print(r), untouched) << "the drag changed the ball";
        EXPECT_EQ(mesh[r].Undo, 1) << "one undo step";
        EXPECT_EQ(print(r + 1), untouched) << "Undo gave the ball back exactly";
        EXPECT_EQ(mesh[r + 1].Undo, 0);
        EXPECT_EQ(mesh[r + 1].Redo, 1);
    }
    for (size_t i = 0; i < nh; ++i, ++r) {
        SCOPED_TRACE(kHammers[i]);
        EXPECT_EQ(tools[nc + i], kHammers[i]) << "picked with its button";
        EXPECT_EQ(print(r), untouched) << "nothing selected, nothing changed";
        EXPECT_EQ(mesh[r].Undo, 0) << "a refused drag leaves no undo step";
        // The warning is not repeated for the later hammers: the panel flashes
        // and the line stays at its top.
        EXPECT_TRUE(HasMessage(reports[r], "Please select at least one vertex in the viewport"));
    }

    const std::string selected = print(r);
    EXPECT_NE(selected, untouched) << "the brush selected part of the ball";
    const int selectionSteps = mesh[r].Undo;
    ++r;
    for (size_t i = 0; i < nh; ++i, r += 2) {
        SCOPED_TRACE(kHammers[i]);
        EXPECT_EQ(tools[nc + nh + i], kHammers[i]) << "picked with its button";
        EXPECT_NE(print(r), selected) << "the drag changed the ball";
        EXPECT_EQ(mesh[r].Undo, selectionSteps + 1) << "one undo step";
        EXPECT_EQ(print(r + 1), selected) << "Undo gave the selected ball back exactly";
        EXPECT_EQ(mesh[r + 1].Undo, selectionSteps);
    }
}
