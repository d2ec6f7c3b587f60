// The Paint Setup Wizard's panel in the running program, used with the
// pointer and the keyboard at window pixels as a new user would: the map
// size fields show the largest size their range allows in full.
#include "KestruneVessuna_Run.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

class KestruneVessunaUVSeams : public KestruneVessunaRun {};

const char* const Wizard = "usetool:Paint Setup Wizard;wait:300;";

// Every visible widget of that name the run reported, in report order.
std::vector<TNodeRect> AllNodes(const std::string& output, const std::string& name)
{
    std::vector<TNodeRect> out;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_NODE " + name + " ")) {
        TNodeRect r;
        if (std::istringstream(line) >> r.x >> r.y >> r.w >> r.h >> r.visible && r.visible) out.push_back(r);
    }
    return out;
}

// Width and Height set to 20000, typed into their fields: each field shows
// "20,000" in full, its last digit ending before the field's arrow, where
// the value ran under the arrow ("20,00") before.
TEST_F(KestruneVessunaUVSeams, MapSizeFieldsShowTheLargestSizeInFull)
{
    const TRun before = Script(std::string(Wizard) + "node:2048;quit");
    ASSERT_EQ(before.status, 0) << before.output;
    std::vector<TNodeRect> fields = AllNodes(before.output, "2048");
    ASSERT_EQ(fields.size(), 2u) << before.output;
    if (fields[1].x < fields[0].x) std::swap(fields[0], fields[1]);   // Width left of Height

    std::string script = Wizard;
    for (const TNodeRect& f : fields) script += "p:" + f.Centre() + ";r:" + f.Centre() + ";wait:300;k:20000\\r;wait:300;";
    script += "h:400,600;wait:300;node:20000;";
    for (const TNodeRect& f : fields) {
        // The value's glyphs, and the last columns before the arrow (a square
        // as high as the field), over the rows the text is drawn in.
        const int arrow = f.x + f.w - f.h, top = f.y + 3, bottom = f.y + f.h - 3;
        script += "pxdark:" + At(f.x + 2, top) + "," + At(arrow, bottom) + ";";
        script += "pxdark:" + At(arrow - 3, top) + "," + At(arrow, bottom) + ";";
    }
    const TRun run = Script(script + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(AllNodes(run.output, "20000").size(), 2u) << "both sizes are 20000\n" << run.output;
    const std::vector<std::string> dark = LinesAfter(run.output, "KSN_TEST_DARK ");
    ASSERT_EQ(dark.size(), 4u) << run.output;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i ? "Height" : "Width");
        EXPECT_GT(std::stoi(dark[2 * i]), 40) << "the value is shown";
        EXPECT_EQ(std::stoi(dark[2 * i + 1]), 0) << "the value ends before the arrow";
    }
}

} // namespace
