// What start-up connects between the layers, seen in the running program:
// the wheel a stroke holds, the animation frame the mesh layer reads.
#include "KestruneVessuna_Run.h"

#include <chrono>

TEST_F(KestruneVessunaRun, AStrokeHoldsTheWheelUntilReleaseAndTheFrameVariableReachesTheMeshLayer)
{
    // The ball fills the middle of the first viewport; the tool at start-up
    // takes the press there.
    TRun run = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='report;state;p:412,360;state;m:420,365;"
                                   "state;r:420,365;state;v:102=5;state;v:102=0;state;quit'");
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.status, 0);
    const TReport report = ReadReport(run.output);
    ASSERT_TRUE(report.Complete);
    // The press point above lies inside the panel.
    ASSERT_GT(412, report.Viewport[0]);
    ASSERT_LT(412, report.Viewport[0] + report.Viewport[2]);
    ASSERT_GT(360, report.Viewport[1]);
    ASSERT_LT(360, report.Viewport[1] + report.Viewport[3]);
    const std::vector<std::string> states = LinesAfter(run.output, "KSN_TEST_STATE ");
    ASSERT_EQ(states.size(), 6u);
    EXPECT_EQ(states[0], "wheel-locked 0 frame 0");   // before the press
    EXPECT_EQ(states[1], "wheel-locked 1 frame 0");   // pressed
    EXPECT_EQ(states[2], "wheel-locked 1 frame 0");   // dragging
    EXPECT_EQ(states[3], "wheel-locked 0 frame 0");   // released
    EXPECT_EQ(states[4], "wheel-locked 0 frame 5");
    EXPECT_EQ(states[5], "wheel-locked 0 frame 0");
}

// The sculpt brush holds the tool focus once chosen, so b, m and n reach it
// before the menus' hot keys; a deformer's "Mirror and Symmetry" panel,
// opened by its toggle, mirrors the current morph in one undo step.
TEST_F(KestruneVessunaRun, AFocusedSculptBrushHearsItsKeysAndTheMirrorButtonMirrorsTheMorph)
{
    const std::string script =
        "report;usetool:Sculpt;tool;key:m;key:n;key:b;"
        // A chisel stroke right of the ball's centre makes the morph lopsided.
        "c:418;usetool:Bulge Chisel;p:480,330;m:490,335;m:500,340;r:500,340;c:236;"
        "usetool:Move Hammer;click:Mirror and Symmetry@214,8;mesh;click:Right To Left;mesh;c:148;mesh;report;quit";
    TRun run = Script(script);
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.status, 0);
    const TReport report = ReadReport(run.output);
    ASSERT_TRUE(report.Complete);
    ASSERT_GT(500, report.Viewport[0]);
    ASSERT_LT(500, report.Viewport[0] + report.Viewport[2]);
    EXPECT_NE(run.output.find("KSN_TEST_TOOL Sculpt\n"), std::string::npos);

    // Each key reached the brush, in the order typed.
    const size_t m = run.output.find("KSN_TEST_DIALOG: Changing sculpt blend mode to ");
    const size_t n = run.output.find("KSN_TEST_DIALOG: SculptSnapToNormals ");
    const size_t b = run.output.find("KSN_TEST_DIALOG: Baking displacement map(s)");
    ASSERT_NE(m, std::string::npos);
    ASSERT_NE(n, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(m, n);
    EXPECT_LT(n, b);

    // "KSN_TEST_MESH undo redo positions normals" before the mirror, after it and after Undo.
    const std::vector<std::string> meshes = LinesAfter(run.output, "KSN_TEST_MESH ");
    ASSERT_EQ(meshes.size(), 3u);
    int undo[3], redo[3];
    double positions[3], normals[3];
    for (int i = 0; i < 3; ++i) std::istringstream(meshes[size_t(i)]) >> undo[i] >> redo[i] >> positions[i] >> normals[i];
    EXPECT_EQ(undo[1], undo[0] + 1) << "the mirror is one undo step";
    EXPECT_GT(std::abs(positions[1] - positions[0]), 1.0) << "the mirrored side moved";
    EXPECT_TRUE(HasMessage(ReadReports(run.output).back(), "Right To Left for morph"));
    EXPECT_EQ(undo[2], undo[0]);
    EXPECT_EQ(redo[2], 1);
    EXPECT_NEAR(positions[2], positions[0], 1e-3) << "undo gives the lopsided morph back";
}

namespace {

// Sets an environment variable for one scope and puts the old value back.
class TScopedEnvironment {
public:
    TScopedEnvironment(const char* name, const char* value) : Name(name)
    {
        if (const char* old = std::getenv(name)) {
            Old = old;
            Had = true;
        }
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~TScopedEnvironment()
    {
        if (Had) ::setenv(Name, Old.c_str(), 1);
        else ::unsetenv(Name);
    }
    TScopedEnvironment(const TScopedEnvironment&) = delete;
    TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;

private:
    const char* Name;
    std::string Old;
    bool Had = false;
};

}   // namespace

TEST(KestruneVessunaRunSeconds, OnlyAWholeNumberFromOneToADayLengthensTheLimit)
{
    const struct {
        const char* Value;   // null: not set
        int Seconds;
    } cases[] = {
        {nullptr, 120}, {"", 120},    {"1", 1},       {"600", 600},   {"86400", 86400}, {"86401", 120},
        {"0", 120},     {"-5", 120},  {"30s", 120},   {"abc", 120},   {" 7", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value ? c.Value : "(unset)");
        const TScopedEnvironment set("KSN_TEST_RUN_SECONDS", c.Value);
        EXPECT_EQ(RunSeconds(), c.Seconds);
    }
}

// A program that never quits is ended at the limit the variable sets, not
// after the default two minutes.
TEST_F(KestruneVessunaRun, TheRunLimitComesFromTheEnvironment)
{
    const TScopedEnvironment set("KSN_TEST_RUN_SECONDS", "3");
    const auto start = std::chrono::steady_clock::now();
    const TRun run = Script("report");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.status, 124);
    EXPECT_LT(seconds, 60.0);
}
