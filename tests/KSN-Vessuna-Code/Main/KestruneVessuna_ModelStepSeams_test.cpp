// Modelling steps in the real program, used with the pointer at window
// pixels as a new user would: merging the selection of a cap extruded from
// the default ball, whose walls fold onto the polygons across their feet,
// leaves no polygon repeated, Undo gives back the extruded ball, and the
// merged ball is saved and opened again as it was; and a chain of modelling
// tools with symmetry on, over the ball and an imported box of two groups
// and two materials, changes the objects under the selection, is undone
// exactly and is opened again as it was saved; a direct-click delete on the
// mirrored side records no undo step; the same tools on a CR2 figure beside
// the ball change the figure only.
#include "KestruneVessuna_Run.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

class KestruneVessunaModelSteps : public KestruneVessunaRun {};

const char* const ModelTab = "Mo[u]d[/u]el";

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
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 3u);
    const TMeshCheck &extruded = checks[0], &merged = checks[1], &undone = checks[2];
    for (const TMeshCheck& c : checks) {
        EXPECT_EQ(c.Broken, 0);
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
    const std::vector<TMeshCheck> again = MeshChecks(reopened.output);
    ASSERT_EQ(again.size(), 1u) << reopened.output;
    EXPECT_EQ(again[0].Polygons, merged.Polygons);
    EXPECT_EQ(again[0].Duplicate, 0);
    EXPECT_EQ(again[0].Broken, 0);
    const std::vector<std::string> reread = LinesAfter(reopened.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(reread.size(), 1u);
    EXPECT_EQ(reread[0], prints[1]) << "the merged ball as it was saved";
}

// With the lower half of the ball hidden, Subdivide Selected (on the rest,
// all selected) and its Undo leave every polygon's normal, hidden ones
// included, facing the way its corners do: the hidden polygons were given
// the normals of others, which the visible vertices beside them averaged in.
TEST_F(KestruneVessunaModelSteps, ModellingBesideAHiddenPartLeavesNoStaleNormals)
{
    const TRun run = Script(std::string("selecty:0.5;c:239;c:236;mesh;meshcheck;click:") + ModelTab +
                            ";usetool:Subdivide Selected;wait:300;click:Subdivide Selected;wait:800;meshcheck;"
                            "c:148;wait:800;mesh;meshcheck;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_GT(checks[1].Polygons, checks[0].Polygons) << "the visible half was divided";
    for (const TMeshCheck& c : checks) EXPECT_EQ(c.Broken, 0);
    EXPECT_EQ(checks[2].Polygons, checks[0].Polygons);
    const std::vector<std::string> meshes = LinesAfter(run.output, "KSN_TEST_MESH ");
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_EQ(meshes[1], meshes[0]) << "Undo gives back the shape and its normals";
}

// Symmetry on (the panel opened at its arrow, at the right end of its header), then a
// box over the upper halves of the ball and the box: Extrude, Merge
// Vertices, Subdivide Selected and Reduce Polygons, each on its panel
// button. The selection is cleared before the save, since the project keeps
// none.
TEST_F(KestruneVessunaModelSteps, ToolChainWithSymmetryOnTwoObjectsUndoesExactlyAndReopensAsSaved)
{
    const fs::path box = WriteTwoGroupBox(root);
    const std::string saved = (root / "Chain.Kestrune").string();
    std::string script = "f:" + box.string() + ";c:404;click:Ok;wait:500;click:" + ModelTab +
                         ";usetool:Touch-up Modeler;wait:300;click:Mirror and Symmetry@215,10;wait:300;"
                         "click:Use Symmetry;wait:1000;report;meshes;"
                         "usetool:Box Select;vp:-0.9,0.1;vm:-0.3,0.3;vm:0.9,0.6;vr:0.9,0.6;"
                         "usetool:Extrude;wait:300;click:Extrude;wait:300;meshes;"
                         "usetool:Touch-up Modeler;wait:300;click:Merge Vertices;wait:300;meshes;"
                         "usetool:Subdivide Selected;wait:300;click:Subdivide Selected;wait:500;meshes;"
                         "usetool:Polygon Reduction;wait:300;click:Reduce Polygons;wait:1500;meshes;"
                         "click:[u]E[/u]dit;hover:[u]S[/u]elect...;click:Clear All;wait:300;report;f:" +
                         saved + ";c:378;wait:500;";
    for (int i = 0; i < 16; ++i) script += "c:148;wait:200;";
    const TRun run = Script(script + "report;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    for (const std::string& click : LinesAfter(run.output, "KSN_TEST_CLICK "))
        EXPECT_EQ(click.find(" none"), std::string::npos) << click;
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_TRUE(HasMessage(reports[0], "Symmetry ON"));

    // Each "meshes" step: the ball's line, then the box's.
    const std::vector<std::string> ball = LinesAfter(run.output, "KSN_TEST_MESHES Ball ");
    const std::vector<std::string> boxes = LinesAfter(run.output, "KSN_TEST_MESHES Box.obj ");
    ASSERT_EQ(ball.size(), 5u);
    ASSERT_EQ(boxes.size(), 5u);
    auto polygons = [](const std::string& line) { return std::stoi(line.substr(line.find(' ') + 1)); };
    EXPECT_GT(polygons(ball[1]), polygons(ball[0])) << "extruded";
    EXPECT_LT(polygons(ball[2]), polygons(ball[1])) << "merged";
    EXPECT_GT(polygons(ball[3]), polygons(ball[2])) << "subdivided";
    for (const std::string& line : boxes) EXPECT_EQ(line, "8 6") << "no whole polygon of the box was selected";

    const auto start = Fingerprints(run.output, 0), edited = Fingerprints(run.output, 1),
               undone = Fingerprints(run.output, 2);
    ASSERT_TRUE(start.count("Ball") && start.count("Box.obj"));
    EXPECT_NE(edited.at("Ball"), start.at("Ball"));
    EXPECT_NE(edited.at("Box.obj"), start.at("Box.obj")) << "the merge moved the box's selected corners";
    EXPECT_EQ(undone, start) << "every step undone, on both objects";

    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Script("report;quit", "'" + saved + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    EXPECT_EQ(Fingerprints(reopened.output, 0), edited) << "opened as saved";
}

// With symmetry on, the touch-up modeller's Delete Polygons by direct click
// on the mirrored side (right of the ball's centre line) does nothing and
// leaves no undo step that Undo would take back without a visible change;
// on the master side it deletes the polygon with its mirror in one step.
TEST_F(KestruneVessunaModelSteps, DirectDeleteOnTheMirroredSideRecordsNoUndoStep)
{
    const TRun run = Script(std::string("click:") + ModelTab +
                            ";usetool:Touch-up Modeler;wait:300;click:Mirror and Symmetry@215,10;wait:300;"
                            "click:Use Symmetry;wait:1000;touchuptype:4;mesh;meshcheck;"
                            "vp:0.2,0.05;vr:0.2,0.05;wait:300;mesh;meshcheck;"
                            "vp:-0.2,0.05;vr:-0.2,0.05;wait:300;mesh;meshcheck;c:148;wait:300;mesh;meshcheck;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    const std::vector<TMesh> steps = Meshes(run.output);
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(steps.size(), 4u);
    ASSERT_EQ(checks.size(), 4u);
    EXPECT_EQ(steps[1].Undo, steps[0].Undo) << "the mirrored side: no step";
    EXPECT_EQ(checks[1].Polygons, checks[0].Polygons);
    EXPECT_EQ(steps[2].Undo, steps[0].Undo + 1);
    EXPECT_EQ(checks[2].Polygons, checks[0].Polygons - 2) << "the polygon and its mirror";
    EXPECT_EQ(steps[3].Undo, steps[0].Undo);
    EXPECT_EQ(checks[3].Polygons, checks[0].Polygons);
}

class KestruneVessunaFigureModelSteps : public KestruneVessunaFigureRun {};

// A CR2 figure of two body parts imported beside the ball, symmetry on: a
// box on the chest, Extrude, Merge Vertices, a wider box, Subdivide Selected
// and Reduce Polygons. The figure changes and stays sound, the ball never
// changes, every step undoes exactly, and the saved project opens as saved.
TEST_F(KestruneVessunaFigureModelSteps, ToolsOnAFigureChangeOnlyTheFigureUndoExactlyAndReopenAsSaved)
{
    const std::string saved = Out("Figure.Kestrune");
    std::string script = "f:" + Figure.string() + ";c:404;click:Ok;wait:800;click:" + ModelTab +
                         ";usetool:Touch-up Modeler;wait:300;click:Mirror and Symmetry@215,10;wait:300;"
                         "click:Use Symmetry;wait:1000;report;"
                         "usetool:Box Select;vp:-0.45,0.6;vm:0,0.7;vm:-0.05,0.85;vr:-0.05,0.85;meshcheck;"
                         "usetool:Extrude;wait:300;click:Extrude;wait:300;meshcheck;"
                         "usetool:Touch-up Modeler;wait:300;click:Merge Vertices;wait:300;meshcheck;"
                         "usetool:Box Select;vp:-0.45,0.5;vm:0,0.7;vm:0.3,0.88;vr:0.3,0.88;"
                         "usetool:Subdivide Selected;wait:300;click:Subdivide Selected;wait:500;meshcheck;"
                         "usetool:Polygon Reduction;wait:300;click:Reduce Polygons;wait:1500;meshcheck;"
                         "click:[u]E[/u]dit;hover:[u]S[/u]elect...;click:Clear All;wait:300;report;f:" +
                         saved + ";c:378;wait:500;";
    for (int i = 0; i < 16; ++i) script += "c:148;wait:200;";
    const TRun run = Script(script + "report;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    for (const std::string& click : LinesAfter(run.output, "KSN_TEST_CLICK "))
        EXPECT_EQ(click.find(" none"), std::string::npos) << click;

    // The figure is current: selected, extruded, merged, subdivided, reduced.
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 5u);
    for (const TMeshCheck& c : checks) {
        EXPECT_EQ(c.Broken, 0);
        EXPECT_EQ(c.Duplicate, 0);
    }
    EXPECT_GT(checks[1].Polygons, checks[0].Polygons);
    EXPECT_LT(checks[2].Polygons, checks[1].Polygons);
    EXPECT_GT(checks[3].Polygons, checks[2].Polygons);
    EXPECT_LT(checks[4].Polygons, checks[3].Polygons);

    const auto start = Fingerprints(run.output, 0), edited = Fingerprints(run.output, 1),
               undone = Fingerprints(run.output, 2);
    ASSERT_TRUE(start.count("Ball") && start.count("fig.cr2")) << "the figure's object";
    EXPECT_EQ(edited.at("Ball"), start.at("Ball")) << "the ball was under no box";
    EXPECT_NE(edited.at("fig.cr2"), start.at("fig.cr2"));
    EXPECT_EQ(undone, start);

    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='report;quit'", "'" + saved + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    EXPECT_EQ(Fingerprints(reopened.output, 0), edited) << "opened as saved";
}

} // namespace
