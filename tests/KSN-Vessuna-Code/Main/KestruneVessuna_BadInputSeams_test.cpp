// Damaged or hand-edited files as a user meets them in the real program,
// driven at window pixels: a settings file whose mouse-wheel sensitivity lies
// outside 0..1 still gives the wheel a zoom in the wheel's direction.
#include "KestruneVessuna_Run.h"

#include <cmath>
#include <fstream>

namespace {

using namespace ksn_run;

class KestruneVessunaBadInputSeams : public KestruneVessunaRun {
protected:
    fs::path SettingsFile() const { return root / "home" / ".KestruneVessuna" / "Kestrune_Vessuna_v4.ini"; }
    void WriteSettings(const std::string& text) const
    {
        fs::create_directories(SettingsFile().parent_path());
        std::ofstream(SettingsFile(), std::ios::binary) << text;
    }
};

} // namespace

TEST_F(KestruneVessunaBadInputSeams, AWheelSensitivityOutsideItsRangeStillZoomsTheWheelsWay)
{
    // The first start finds the viewport and writes the settings the next starts edit.
    const TRun look = Script("report;quit");
    ASSERT_EQ(look.status, 0) << look.output;
    const TReport report = ReadReport(look.output);
    ASSERT_GT(report.Viewport[2], 0) << look.output;
    const std::string centre = std::to_string(report.Viewport[0] + report.Viewport[2] / 2) + "," +
                               std::to_string(report.Viewport[1] + report.Viewport[3] / 2);
    std::string stored;
    {
        std::ifstream in(SettingsFile(), std::ios::binary);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("MouseWheelSensitivity\t", 0) != 0) stored += line + "\n";
    }
    ASSERT_FALSE(stored.empty());

    // One notch away from the user zooms in by the factor of the nearest
    // sensitivity inside 0..1: 1.05 at the top (3 and past), 2 at the bottom.
    struct TCase {
        const char* Sensitivity;
        float Factor;
    };
    for (const TCase& c : {TCase{"3", 1.05f}, TCase{"2.105263", 1.05f}, TCase{"-1", 2.0f}, TCase{"1", 1.05f}}) {
        SCOPED_TRACE(c.Sensitivity);
        WriteSettings(stored + "MouseWheelSensitivity\t" + c.Sensitivity + "\n");
        const TRun run = Script("usetool:Zoom View;views;v:86=1;h:" + centre + ";w:" + centre + ",1;views;quit");
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<TViews> views = ReadViews(run.output);
        ASSERT_EQ(views.size(), 2u) << run.output;
        const float before = views[0].View[0].Zoom, after = views[1].View[0].Zoom;
        ASSERT_GT(before, 0.0f);
        EXPECT_TRUE(std::isfinite(after));
        EXPECT_NEAR(after, before / c.Factor, 1e-4f * before);
    }
}
