// The panels around the viewport as a new user meets them, driven at window
// pixels: the polygon warning marker over the default ball, the message
// panel at a narrowed window, and the Manager and Maps tab with many items.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaPanelSeams : public KestruneVessunaRun {};

// The default ball's UV charts only touch one another; hovering it in paint
// mode shows no "OVERLAPPING in texture space" marker, and no polygon carries
// the overlap mark the marker and the selection commands read.
TEST_F(KestruneVessunaPanelSeams, DefaultBallIsNotMarkedOverlappingInTextureSpace)
{
    // Front, top, left and lower parts of the ball in the first viewport.
    const char* hovers[] = {"412,361", "412,192", "260,360", "412,530"};
    std::vector<std::string> steps = {"sleep:300", "h:100,100"};
    for (const char* at : hovers) {
        steps.push_back(std::string("h:") + at);
        steps.push_back("sleep:200");
        steps.push_back("hint");
        steps.push_back("overlaps");
    }
    TRun run = Steps(steps);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    const std::vector<std::string> overlaps = LinesAfter(run.output, "KSN_TEST_OVERLAPS ");
    ASSERT_EQ(overlaps.size(), std::size(hovers));
    for (const std::string& line : overlaps) EXPECT_EQ(line, "0 0") << "marked polygons, marker shown";
    for (const std::string& line : LinesAfter(run.output, "KSN_TEST_POLYGON_WARNING ")) EXPECT_EQ(line, "");
    // Each hover was over the ball: the hint panel named a polygon.
    int polygons = 0;
    for (const std::string& line : LinesAfter(run.output, "KSN_TEST_HINT_LINE "))
        polygons += line.find("Polygon:") != std::string::npos ? 1 : 0;
    EXPECT_EQ(polygons, int(std::size(hovers)));
}

} // namespace
