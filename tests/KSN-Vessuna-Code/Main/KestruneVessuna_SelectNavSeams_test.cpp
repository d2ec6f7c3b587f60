// Selection, framing and view history as a new user walks them in the running
// program, with pointer events at window pixels: a ball moved aside with Move
// Object and framed with the mode bar's frame button comes back to the
// middle of the view, and one Undo Navigation hot key puts the view back;
// a Selection Brush stroke partly taken back with the Selection Eraser,
// undone and redone to the last bit, and saved and opened again as it was.
#include "KestruneVessuna_Run.h"

#include <cmath>

namespace {

using namespace ksn_run;

class KestruneVessunaSelectNavSeams : public KestruneVessunaRun {};

// The main viewport of the default window: 728 x 619 pixels at (48, 51), its
// centre at (412, 360); the default ball of radius 1 fills its middle, about
// 179 pixels to a world unit. The view's background is lighter and bluer than
// the grey ball.
constexpr int Cx = 412, Cy = 360;

bool IsBackground(const TPixel& p) { return p.Rgb[2] > p.Rgb[0] + 40; }

// A left drag from (x0, y0) to (x1, y1) in a few moves, held a moment.
std::string Drag(int x0, int y0, int x1, int y1)
{
    std::string s = "p:" + At(x0, y0) + ";";
    for (int k = 1; k <= 5; ++k) s += "m:" + At(x0 + (x1 - x0) * k / 5, y0 + (y1 - y0) * k / 5) + ";";
    return s + "wait:100;r:" + At(x1, y1) + ";wait:300;";
}

// Two points left and right of the middle, read with the pointer away.
const std::string Probe = "h:1000,900;wait:300;px:" + At(Cx - 150, Cy) + ";px:" + At(Cx + 288, Cy) + ";";

} // namespace

// Move Object drags the ball 148 pixels to the right (0.828 units): the
// point left of the middle shows background, the one far right the ball. The
// mode bar's frame button (the first of the two below Pan View) frames the
// ball, which the move's click selected: the look-at comes to the ball's
// centre, the zoom keeps fitting its radius, and the pixels swap. One Undo
// Navigation hot key (Ctrl+Alt+Z) gives back the view of before, with the
// framing on the redo side; the ball stays where it was moved.
TEST_F(KestruneVessunaSelectNavSeams, AMovedBallIsFramedByTheModeBarButtonAndUndoNavigationPutsTheViewBack)
{
    const std::string script = "toolbutton:Move Object;" + Drag(Cx, Cy, Cx + 148, Cy) + "views;" + Probe +
                               "p:16,113;r:16,113;wait:400;views;" + Probe + "K:ca:z;wait:400;views;" + Probe +
                               "report;quit";
    const TRun run = Script(script);
    SCOPED_TRACE(run.output.substr(0, 4000));
    ASSERT_EQ(run.status, 0);

    const std::vector<TViews> views = ReadViews(run.output);
    ASSERT_EQ(views.size(), 3u);
    const std::vector<float>& ball = views[0].Transforms.at("Ball");
    EXPECT_NEAR(ball[0], 148.0f / 178.7f, 0.01f) << "moved right";
    EXPECT_NEAR(ball[1], 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(ball[6], 1.0f) << "the move's click selected the ball";
    const TView &before = views[0].View[0], &framed = views[1].View[0], &undone = views[2].View[0];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(framed.LookAt[k], ball[size_t(k)], 1e-3f) << "axis " << k;
    EXPECT_NEAR(framed.Zoom, std::sqrt(3.0f) * 728.0f / 619.0f, 1e-3f) << "the ball's bounding sphere fills the view";
    EXPECT_EQ(views[1].Undo, 1);
    EXPECT_EQ(views[1].Redo, 0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(undone.LookAt[k], before.LookAt[k], 1e-5f) << "axis " << k;
    EXPECT_NEAR(undone.Zoom, before.Zoom, 1e-5f);
    EXPECT_EQ(views[2].Undo, 0);
    EXPECT_EQ(views[2].Redo, 1);
    EXPECT_NEAR(views[2].Transforms.at("Ball")[0], ball[0], 1e-6f) << "Undo Navigation leaves the object alone";

    const std::vector<TPixel> p = ReadPixels(run.output);
    ASSERT_EQ(p.size(), 6u);
    EXPECT_TRUE(IsBackground(p[0])) << "the ball moved away from the left point";
    EXPECT_FALSE(IsBackground(p[1])) << "and covers the right one";
    EXPECT_FALSE(IsBackground(p[2])) << "framed: the ball is back in the middle";
    EXPECT_TRUE(IsBackground(p[3]));
    EXPECT_TRUE(IsBackground(p[4])) << "the view of before";
    EXPECT_FALSE(IsBackground(p[5]));
    EXPECT_TRUE(HasMessage(ReadReport(run.output), "Framing viewport around current selection"));
}

// A Selection Brush stroke across the upper front of the ball selects a band;
// the Selection Eraser stroked over its left part takes some of it back but
// not all. Edit > Undo gives back the brush's band bit for bit, Redo the
// eraser's; saved with File > Save As and opened again, the project holds
// the erased band exactly, vertex for vertex.
TEST_F(KestruneVessunaSelectNavSeams, AnErasedBandIsUndoneRedoneAndSavedExactly)
{
    const fs::path saved = root / "Erased.Kestrune";
    const std::string look = "meshcheck;report;";
    const std::string script = "toolbutton:Selection Brush;wait:300;" + Drag(310, 330, 490, 330) + "wait:500;" +
                               look + "toolbutton:Selection Eraser;wait:300;" + Drag(310, 330, 410, 330) +
                               "wait:500;" + look + "c:148;wait:500;" + look + "c:149;wait:500;" + look +
                               "weights;f:" + saved.string() + ";c:378;wait:500;quit";
    const TRun run = Script(script);
    SCOPED_TRACE(run.output.substr(0, 4000));
    ASSERT_EQ(run.status, 0);
    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Script(look + "weights;quit", "'" + saved.string() + "'");
    SCOPED_TRACE(reopened.output.substr(0, 4000));
    ASSERT_EQ(reopened.status, 0);

    const std::vector<std::string> checks = LinesAfter(run.output, "KSN_TEST_MESHCHECK ");
    ASSERT_EQ(checks.size(), 4u);
    auto selected = [](const std::string& line) {
        int v = -1;
        const size_t at = line.find(" selected ");
        if (at != std::string::npos) std::istringstream(line.substr(at + 10)) >> v;
        return v;
    };
    const int band = selected(checks[0]), erased = selected(checks[1]);
    EXPECT_GT(band, 10) << "the brush selected a band";
    EXPECT_GT(erased, 0) << "the eraser left the band's right part";
    EXPECT_LT(erased, band) << "and took its left part";
    EXPECT_EQ(checks[2], checks[0]) << "Undo gives back the band";
    EXPECT_EQ(checks[3], checks[1]) << "Redo erases again";

    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_FINGERPRINT ");
    ASSERT_EQ(prints.size(), 4u);
    EXPECT_NE(prints[1], prints[0]);
    EXPECT_EQ(prints[2], prints[0]) << "Undo gives back the band bit for bit";
    EXPECT_EQ(prints[3], prints[1]) << "Redo gives back the erased band bit for bit";

    EXPECT_EQ(LinesAfter(reopened.output, "KSN_TEST_MESHCHECK "), std::vector<std::string>{checks[1]});
    EXPECT_EQ(LinesAfter(reopened.output, "KSN_TEST_FINGERPRINT "), std::vector<std::string>{prints[1]});
    EXPECT_EQ(LinesAfter(reopened.output, "KSN_TEST_WEIGHTS "), LinesAfter(run.output, "KSN_TEST_WEIGHTS "))
        << "every vertex's weight as saved";
}

// The Picker with "Horizontally" ticked in its "Mirror and Symmetry" section
// (opened at the arrow on the header's right end), for each pick type: a
// click on the right of the ball picks the whole ball; an Alt click there
// unpicks it. The click's mirrored repeat meets the same ball, which the
// click has just unpicked: it must unpick it too, not pick it again (the
// ball stayed wholly selected, the message panel saying "Unpicked" and then
// "Picked"). One Edit > Undo gives the picked ball back.
TEST_F(KestruneVessunaSelectNavSeams, AnAltClickWithThePickerMirroredUnpicksWhatItClicks)
{
    const struct {
        const char* type;
        const char* unpicked;   // the message of the Alt click
    } cases[] = {{"Object", "Unpicked the object \"Ball\""},
                 {"Material", "Unpicked the material"},
                 {"Group", "Unpicked the group"},
                 {"Element", "Unpicked an element in the object \"Ball\""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string type = std::string(c.type) == "Object"
                                     ? std::string()
                                     : std::string("click:Object;wait:200;click:") + c.type + ";wait:300;";
        const std::string mirror = "p:997,340;r:997,340;wait:500;click:Horizontally;wait:300;";
        const std::string pick = "p:" + At(Cx + 50, Cy - 30) + ";r:" + At(Cx + 50, Cy - 30) + ";wait:400;";
        const std::string script = "toolbutton:Picker;wait:300;" + mirror + type + pick + "meshcheck;report;hold:a;" +
                                   pick + "hold:;meshcheck;report;c:148;wait:400;meshcheck;quit";
        const TRun run = Script(script);
        SCOPED_TRACE(run.output.substr(0, 3000));
        ASSERT_EQ(run.status, 0);
        EXPECT_NE(run.output.find("KSN_TEST_CLICK Horizontally "), std::string::npos);

        const std::vector<std::string> checks = LinesAfter(run.output, "KSN_TEST_MESHCHECK ");
        ASSERT_EQ(checks.size(), 3u);
        EXPECT_NE(checks[0].find(" selected 3458 3456"), std::string::npos) << "the click picked the whole ball";
        EXPECT_NE(checks[1].find(" selected 0 0"), std::string::npos) << "the Alt click unpicked it";
        EXPECT_EQ(checks[2], checks[0]) << "Undo gives the picked ball back";

        const std::vector<TReport> reports = ReadReports(run.output);
        ASSERT_EQ(reports.size(), 2u);
        ASSERT_FALSE(reports[1].Messages.empty());
        EXPECT_NE(reports[1].Messages.front().find(c.unpicked), std::string::npos)
            << "the last word is the unpick: " << reports[1].Messages.front();
    }
}
