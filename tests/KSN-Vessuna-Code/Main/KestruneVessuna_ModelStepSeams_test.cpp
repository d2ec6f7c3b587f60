// Modelling steps in the real program, used with the pointer at window
// pixels as a new user would: merging the selection of a cap extruded from
// the default ball, whose walls fold onto the polygons across their feet,
// leaves no polygon repeated, Undo gives back the extruded ball, and the
// merged ball is saved and opened again as it was.
#include "KestruneVessuna_Run.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

class KestruneVessunaModelSteps : public KestruneVessunaRun {
protected:
    TRun Script(const std::string& script, const std::string& arguments = "")
    {
        return Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='" + script + "'", arguments);
    }
};

const char* const ModelTab = "Mo[u]d[/u]el";

// "KSN_TEST_MESHCHECK vertices V tvertices T polygons P badindex N badtv N
// degenerate N duplicate N stalenormal N selected V P".
struct TCheck {
    int Vertices = -1, Polygons = -1, Duplicate = -1, Bad = -1;
};

std::vector<TCheck> Checks(const std::string& output)
{
    std::vector<TCheck> out;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MESHCHECK ")) {
        std::istringstream in(line);
        std::string word;
        TCheck c;
        int tvertices = 0, badIndex = 0, badTV = 0, degenerate = 0, stale = 0;
        in >> word >> c.Vertices >> word >> tvertices >> word >> c.Polygons >> word >> badIndex >> word >> badTV >>
            word >> degenerate >> word >> c.Duplicate >> word >> stale;
        c.Bad = badIndex + badTV + degenerate + stale;
        out.push_back(c);
    }
    return out;
}

// The box selects vertices of a cap of the ball and a ring around it; the
// extrusion raises the cap's polygons, so merging the selection pulls the
// tops of the walls and the outer corners of the ring's polygons into one
// point: each wall and the ring polygon across its foot became one triangle
// facing both ways (32 such pairs), which stood on the surface as fins.
TEST_F(KestruneVessunaModelSteps, MergingAroundAnExtrusionLeavesNoRepeatedPolygonAndSurvivesUndoAndSaving)
{
    const std::string saved = (root / "Merged.Kestrune").string();
    const std::string script = std::string("usetool:Box Select;vp:-0.3,0.1;vm:0,0.2;vm:0.3,0.4;vr:0.3,0.4;click:") +
                               ModelTab + ";usetool:Extrude;wait:300;click:Extrude;wait:300;meshcheck;modelprint;"
                               "usetool:Touch-up Modeler;wait:300;click:Merge Vertices;wait:300;meshcheck;"
                               // The project keeps no live selection: cleared
                               // first, the saved mesh is the one printed.
                               "click:[u]E[/u]dit;hover:[u]S[/u]elect...;click:Clear All;modelprint;f:" +
                               saved + ";c:378;wait:300;c:148;wait:300;c:148;wait:300;meshcheck;modelprint;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    for (const std::string& click : LinesAfter(run.output, "KSN_TEST_CLICK "))
        EXPECT_EQ(click.find(" none"), std::string::npos) << click;
    const std::vector<TCheck> checks = Checks(run.output);
    ASSERT_EQ(checks.size(), 3u);
    const TCheck &extruded = checks[0], &merged = checks[1], &undone = checks[2];
    for (const TCheck& c : checks) {
        EXPECT_EQ(c.Bad, 0);
        EXPECT_EQ(c.Duplicate, 0);
    }
    EXPECT_EQ(merged.Vertices, extruded.Vertices) << "merged vertices stay, unused";
    EXPECT_LT(merged.Polygons, extruded.Polygons);
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(prints.size(), 3u);
    EXPECT_EQ(prints[2], prints[0]) << "Undo (of Clear All, then of the merge) gives back the extruded ball";
    EXPECT_EQ(undone.Polygons, extruded.Polygons);

    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Script("meshcheck;modelprint;quit", "'" + saved + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    const std::vector<TCheck> again = Checks(reopened.output);
    ASSERT_EQ(again.size(), 1u) << reopened.output;
    EXPECT_EQ(again[0].Polygons, merged.Polygons);
    EXPECT_EQ(again[0].Duplicate, 0);
    EXPECT_EQ(again[0].Bad, 0);
    const std::vector<std::string> reread = LinesAfter(reopened.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(reread.size(), 1u);
    EXPECT_EQ(reread[0], prints[1]) << "the merged ball as it was saved";
}

} // namespace
