// The modelling tools in the real program, used with the pointer at window
// pixels as a new user would: a seam whose two copies lie a little apart
// welds only once "Precision" is lowered, the weld and the setting outlive
// saving and opening the project, and "Unweld" lets the copies part again
// under a sculpting stroke; two vertices picked one after the other merge in
// one undo step, while a vertex picked twice or a pick on empty space merges
// nothing; the touch-up panel's operations report what they did and undo
// exactly; the vertices a merge left unused are deleted and the mesh is
// saved, sculpted and painted; Extrude's options move the cap by the offset
// they name; Merge Objects' options decide the merged groups and materials.
#include "KestruneVessuna_Run.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <set>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

class KestruneVessunaModellerSeams : public KestruneVessunaRun {
protected:
    static constexpr int kGrid = 20;   // quads along each side of a part
    static constexpr int kPartVertices = (kGrid + 1) * (kGrid + 1);
    static constexpr double kApart = 1e-4;   // depth between the two copies of the seam

    // Two flat parts right of the default ball, "hip" (y 0..1) and "chest"
    // (y 1..2), each with its own vertices: the chest's bottom row repeats
    // the hip's top row, set back by kApart.
    fs::path WriteSeam() const
    {
        const fs::path path = root / "Seam.obj";
        std::ofstream o(path);
        for (int part = 0; part < 2; ++part)
            for (int j = 0; j <= kGrid; ++j)
                for (int i = 0; i <= kGrid; ++i)
                    o << "v " << 2.0 + double(i) / kGrid * 2 << " " << part + double(j) / kGrid << " "
                      << (part == 1 && j == 0 ? kApart : 0.0) << "\n";
        o << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
        for (int part = 0; part < 2; ++part) {
            o << "g " << (part == 0 ? "hip" : "chest") << "\n";
            for (int j = 0; j < kGrid; ++j)
                for (int i = 0; i < kGrid; ++i) {
                    const int a = part * kPartVertices + j * (kGrid + 1) + i + 1;
                    o << "f " << a << "/1 " << a + 1 << "/2 " << a + kGrid + 2 << "/3 " << a + kGrid + 1 << "/4\n";
                }
        }
        return path;
    }

    // The seam vertices whose two copies the stroke left clearly apart, and
    // those it moved at all, in an OBJ exported after the stroke.
    struct TSeam {
        int Parted = -1, Moved = -1;
    };
    TSeam Seam(const fs::path& exported) const
    {
        const std::vector<std::array<double, 3>> before = Vertices(root / "Seam.obj"), after = Vertices(exported);
        TSeam s;
        if (after.size() != before.size()) return s;
        s.Parted = s.Moved = 0;
        for (int i = 0; i <= kGrid; ++i) {
            const size_t hip = size_t(kGrid * (kGrid + 1) + i), chest = size_t(kPartVertices + i);
            double parted = 0.0, moved = 0.0;
            for (size_t k = 0; k < 3; ++k) {
                parted = std::max(parted, std::abs(after[hip][k] - after[chest][k]));
                moved = std::max(moved, std::abs(after[hip][k] - before[hip][k]));
                moved = std::max(moved, std::abs(after[chest][k] - before[chest][k]));
            }
            // A weld may bring the copies together, never further apart.
            s.Parted += parted > 10 * kApart ? 1 : 0;
            s.Moved += moved > 1e-3 ? 1 : 0;
        }
        return s;
    }
};

// Steps shared by the runs below.
const char* const OpenWeld = "click:Utilities;wait:200;click:Weld Vertices;wait:300;";
// A box over the parts (the ball, left of them, stays out of it).
const char* const SelectParts = "usetool:Box Select;vp:0.1,-0.95;vm:0.5,0;vm:0.98,0.95;vr:0.98,0.95;";
const char* const ClearSelection = "click:[u]E[/u]dit;hover:[u]S[/u]elect...;click:Clear All;";
// A box over a cap of the default ball and a ring around it.
const char* const SelectBallCap = "usetool:Box Select;vp:-0.3,0.1;vm:0,0.2;vm:0.3,0.4;vr:0.3,0.4;";
// A stroke up across the seam, then the current object exported.
std::string StrokeAndExport(const fs::path& obj)
{
    return "usetool:Bulge Chisel;vp:0.5,-0.2;vm:0.5,0;vm:0.5,0.2;vm:0.5,0.4;vr:0.5,0.6;wait:200;"
           "click:[u]F[/u]ile;click:[u]E[/u]xport...;click:OBJ File;f:" +
           obj.string() + ";click:Ok;";
}

TEST_F(KestruneVessunaModellerSeams, PrecisionDecidesWhatWeldsAndTheWeldOutlivesSavingUntilUnwelded)
{
    const fs::path seam = WriteSeam();
    const std::string import = "f:" + seam.string() + ";c:404;click:Ok;wait:500;";
    const TRun look = Script(std::string(OpenWeld) + "node:8.0000;quit");
    ASSERT_EQ(look.status, 0) << look.output;
    std::map<std::string, TNodeRect> at = Nodes(look.output);
    ASSERT_TRUE(at.count("8.0000")) << "the default Precision\n" << look.output;
    const TNodeRect field = at["8.0000"];
    const std::string centre = std::to_string(field.x + field.w / 2) + "," + std::to_string(field.y + field.h / 2);
    auto type = [&centre](const std::string& value) {
        return "p:" + centre + ";r:" + centre + ";d:" + centre + ";k:" + value + "\\r;wait:200;";
    };

    // With nothing selected "Weld" only asks for a selection; at the default
    // Precision the tolerance is far below the seam's gap, so the copies stay
    // apart; at 3 they weld. Only the second project is saved.
    const struct {
        const char* precision;
        bool welds;
    } cases[] = {{"8", false}, {"3", true}};
    const fs::path saved = root / "Welded.Kestrune";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.precision);
        const fs::path exported = root / (std::string("Stroke") + c.precision + ".obj");
        std::string script = import + OpenWeld + "click:Weld;wait:300;report;" + SelectParts + OpenWeld +
                             type(c.precision) + "click:Weld;wait:300;report;" + ClearSelection +
                             StrokeAndExport(exported);
        if (c.welds) script += "c:148;wait:300;f:" + saved.string() + ";c:378;wait:300;";
        const TRun run = Script(script + "quit");
        ASSERT_EQ(run.status, 0) << run.output;
        SCOPED_TRACE(run.output);
        ExpectEveryClickFound(run);
        const std::vector<TReport> reports = ReadReports(run.output);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_TRUE(HasMessage(reports[0], "Please select at least one object in the viewport"));
        EXPECT_FALSE(HasMessage(reports[0], "Welded"));
        EXPECT_TRUE(HasMessage(reports[1], "Welded the vertices in (1) object(s)")) << "the ball was not selected";
        const TSeam s = Seam(exported);
        EXPECT_GT(s.Moved, 1) << "the stroke crossed the seam";
        if (c.welds)
            EXPECT_EQ(s.Parted, 0) << "both copies follow the stroke";
        else
            EXPECT_GT(s.Parted, 0) << "the copies were too far apart to weld";
    }

    // Opened again (the stroke was undone before saving): the setting and
    // the weld are kept; after "Unweld" the same stroke parts the seam.
    ASSERT_TRUE(fs::exists(saved));
    const fs::path again = root / "Again.obj", unwelded = root / "Unwelded.obj";
    const TRun reopened = Script(std::string(OpenWeld) + "node:3.0000;node:8.0000;" + StrokeAndExport(again) +
                                     "c:148;wait:300;" + SelectParts + OpenWeld + "click:Unweld;wait:300;report;" +
                                     ClearSelection + StrokeAndExport(unwelded) + "quit",
                                 "'" + saved.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    SCOPED_TRACE(reopened.output);
    ExpectEveryClickFound(reopened);
    at = Nodes(reopened.output);
    EXPECT_TRUE(at.count("3.0000")) << "Precision as saved";
    EXPECT_FALSE(at.count("8.0000"));
    const std::vector<TReport> reports = ReadReports(reopened.output);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(HasMessage(reports[0], "Unwelded the vertices in (1) object(s)"));
    const TSeam kept = Seam(again), parted = Seam(unwelded);
    EXPECT_GT(kept.Moved, 1);
    EXPECT_EQ(kept.Parted, 0) << "the weld was saved with the project";
    EXPECT_GT(parted.Moved, 1);
    EXPECT_GT(parted.Parted, 0) << "unwelded, only one copy of the seam is under the stroke's vertices";
}

// After a merge the next two clicks pick the next pair: the release that
// ends the merging click, over the merged point, picks nothing, so the
// first click after it merges nothing, the second merges, and a third click
// waits for its partner.
TEST_F(KestruneVessunaModellerSeams, ClicksAfterAMergePickTheNextPairAfresh)
{
    const auto click = [](const char* at) { return std::string("vp:") + at + ";vr:" + at + ";wait:200;"; };
    const TRun run = Script("click:Mo[u]d[/u]el;toolbutton:Touch-up Modeler;wait:300;mesh;" + click("0.02,0.03") +
                            click("0.15,0.03") + "mesh;" + click("0.02,-0.25") + "mesh;" + click("0.15,-0.25") +
                            "mesh;" + click("-0.2,0.3") + "mesh;meshcheck;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TMesh> steps = Meshes(run.output);
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1) << "the first pair merged";
    EXPECT_EQ(steps[2].Undo, steps[1].Undo) << "the first click after the merge merged nothing";
    EXPECT_EQ(steps[2].Positions, steps[1].Positions);
    EXPECT_EQ(steps[3].Undo, steps[2].Undo + 1) << "the second click merged the new pair";
    EXPECT_NE(steps[3].Positions, steps[2].Positions);
    EXPECT_EQ(steps[4].Undo, steps[3].Undo) << "a third click starts a pair";
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].Broken, 0);
}

// The touch-up modeller opens with "Merge Points" for clicks in the
// viewport. A vertex picked twice merges nothing; a pick on empty space
// forgets the picked vertex, so the next vertex starts a new pair; the pair
// picked then merges in one undo step, with a message, and leaves a sound
// mesh that Undo gives back exactly; with Alt held at the second pick the
// pair merges where the second vertex stands. The merged ball, saved and opened
// again, is the same mesh, and a sculpting stroke over the merged point
// changes it without breaking it.
TEST_F(KestruneVessunaModellerSeams, PickedPointsMergeOnlyAsAPairAndTheMergedBallIsSavedAndSculpted)
{
    const std::string saved = (root / "Merged.Kestrune").string();
    const std::string a = "vp:0.02,0.03;vr:0.02,0.03;wait:200;", b = "vp:0.15,0.03;vr:0.15,0.03;wait:200;";
    const TRun run = Script(std::string("click:Mo[u]d[/u]el;toolbutton:Touch-up Modeler;wait:300;node:Merge Points;"
                                        "mesh;modelprint;") +
                            a + a + "mesh;vp:0.9,0.9;vr:0.9,0.9;wait:200;" + b + "mesh;" + a +
                            "mesh;modelprint;meshcheck;report;f:" + saved + ";c:378;wait:300;c:148;wait:300;mesh;"
                            "modelprint;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    EXPECT_TRUE(Nodes(run.output).count("Merge Points")) << "the type a click runs";
    const std::vector<TMesh> steps = Meshes(run.output);
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[1].Undo, steps[0].Undo) << "one vertex picked twice";
    EXPECT_EQ(steps[2].Undo, steps[0].Undo) << "the empty pick forgot the first vertex";
    EXPECT_EQ(steps[3].Undo, steps[0].Undo + 1) << "one step for the merge";
    EXPECT_EQ(steps[4].Undo, steps[0].Undo);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(HasMessage(reports[0], "Merged 2 vertices in 1 object(s)"));
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].Broken, 0);
    EXPECT_EQ(checks[0].Duplicate, 0);
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(prints.size(), 3u);
    EXPECT_NE(prints[1], prints[0]);
    EXPECT_EQ(prints[1].substr(prints[1].find(' ')), prints[0].substr(prints[0].find(' ')))
        << "the merged vertex stays in the arrays";
    EXPECT_EQ(prints[2], prints[0]) << "Undo gives back the ball";

    // Alt held at the second pick merges into that vertex where it stands:
    // no vertex moves (the first one is only left unused), while the
    // midpoint merge above moved the kept vertex.
    EXPECT_NE(steps[3].Positions, steps[0].Positions);
    const TRun alt = Script("click:Mo[u]d[/u]el;toolbutton:Touch-up Modeler;wait:300;mesh;modelprint;" + a +
                            "hold:a;" + b + "hold:;wait:300;mesh;modelprint;quit");
    ASSERT_EQ(alt.status, 0) << alt.output;
    const std::vector<TMesh> altSteps = Meshes(alt.output);
    const std::vector<std::string> altPrints = LinesAfter(alt.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(altSteps.size(), 2u) << alt.output;
    ASSERT_EQ(altPrints.size(), 2u);
    EXPECT_EQ(altSteps[1].Undo, altSteps[0].Undo + 1) << alt.output;
    EXPECT_EQ(altSteps[1].Positions, altSteps[0].Positions) << "merged where the second vertex stands";
    EXPECT_NE(altPrints[1], altPrints[0]) << "the polygons now share the kept vertex";
    EXPECT_NE(altPrints[1], prints[1]) << "not the midpoint merge";

    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Script("modelprint;usetool:Bulge Chisel;vp:-0.1,0.03;vm:0,0.03;vm:0.1,0.03;vm:0.2,0.03;"
                                 "vr:0.25,0.03;wait:200;modelprint;meshcheck;c:148;wait:300;modelprint;quit",
                                 "'" + saved + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    const std::vector<std::string> again = LinesAfter(reopened.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(again.size(), 3u) << reopened.output;
    EXPECT_EQ(again[0], prints[1]) << "opened as merged";
    EXPECT_NE(again[1], again[0]) << "the stroke sculpted the merged ball";
    EXPECT_EQ(again[2], again[0]);
    const std::vector<TMeshCheck> sculpted = MeshChecks(reopened.output);
    ASSERT_EQ(sculpted.size(), 1u);
    EXPECT_EQ(sculpted[0].Broken, 0) << "no stale normal or broken polygon after the stroke";
}

// The panel's operations on one box selection of the ball, each pressed and
// then undone: every one reports what it did in numbers that match the mesh
// (vertices or polygons added or taken away), leaves a sound mesh, takes one
// undo step, and Undo gives back the selected ball exactly.
TEST_F(KestruneVessunaModellerSeams, PanelOperationsReportWhatTheyDidAndUndoExactly)
{
    const struct {
        const char* button;
        const char* message;   // before the count, which the mesh decides
        const char* after;     // after the count
        int counted;           // 1 vertices added, 2 polygons taken away, 3 vertices taken away, 0 no count check
    } cases[] = {{"Split Edge", "Split ", " edges in 1 objects", 1},
                 {"Cycle Polygon Winding", "Cycled the vertex order in ", " polygons in 1 objects", 0},
                 {"Delete Polygons", "Deleted ", " polygons in 1 objects", 2},
                 {"Delete Vertices", "Deleted ", " vertices in 1 objects", 3},
                 {"Merge Vertices", "Merged ", " vertices in 1 object(s)", 0}};
    std::string script = std::string("click:Mo[u]d[/u]el;") + SelectBallCap + "toolbutton:Touch-up Modeler;wait:300;" +
                         "meshcheck;mesh;modelprint;";
    for (const auto& c : cases)
        script += std::string("click:") + c.button +
                  ";wait:300;meshcheck;mesh;report;c:148;wait:300;mesh;modelprint;";
    const TRun run = Script(script + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    const std::vector<TMesh> steps = Meshes(run.output);
    const std::vector<TReport> reports = ReadReports(run.output);
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    const size_t n = std::size(cases);
    ASSERT_EQ(checks.size(), n + 1);
    ASSERT_EQ(steps.size(), 2 * n + 1);
    ASSERT_EQ(reports.size(), n);
    ASSERT_EQ(prints.size(), n + 1);
    const TMeshCheck& start = checks[0];
    for (size_t i = 0; i < n; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.button);
        const TMeshCheck& done = checks[i + 1];
        EXPECT_EQ(done.Broken, 0);
        EXPECT_EQ(done.Duplicate, 0);
        EXPECT_EQ(steps[2 * i + 1].Undo, steps[0].Undo + 1) << "one step";
        EXPECT_EQ(steps[2 * i + 2].Undo, steps[0].Undo);
        EXPECT_EQ(prints[i + 1], prints[0]) << "Undo gives back the selected ball";
        int count = -1;
        if (c.counted == 1) count = done.Vertices - start.Vertices;
        if (c.counted == 2) count = start.Polygons - done.Polygons;
        if (c.counted == 3) count = start.Vertices - done.Vertices;
        if (count >= 0) {
            EXPECT_GT(count, 0);
            EXPECT_TRUE(HasMessage(reports[i], c.message + std::to_string(count) + c.after));
        } else {
            bool reported = false;
            for (const std::string& m : reports[i].Messages)
                reported = reported || (m.find(c.message) != std::string::npos && m.find(c.after) != std::string::npos);
            EXPECT_TRUE(reported);
        }
    }
    EXPECT_EQ(checks[5].Vertices, start.Vertices) << "merged vertices stay, unused";
    EXPECT_LT(checks[5].Polygons, start.Polygons) << "polygons between merged corners went";
}

// Merging leaves the merged vertices unused; "Delete Unused Vertices" then
// takes exactly those away (all but the one each merge kept). The mesh so
// made is saved, opened again as it was, and both a sculpting stroke and a
// paint stroke still work on it.
TEST_F(KestruneVessunaModellerSeams, UnusedVerticesLeftByAMergeAreDeletedAndTheMeshIsSavedSculptedAndPainted)
{
    const std::string saved = (root / "Cleaned.Kestrune").string();
    const TRun run = Script(std::string("click:Mo[u]d[/u]el;") + SelectBallCap +
                            "toolbutton:Touch-up Modeler;wait:300;" +
                            "meshcheck;click:Merge Vertices;wait:300;meshcheck;click:Delete Unused Vertices;wait:300;"
                            "meshcheck;report;" + ClearSelection + "modelprint;f:" + saved + ";c:378;wait:300;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 3u);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 1u);
    int merged = -1;
    for (const std::string& m : reports[0].Messages)
        if (const size_t at = m.find("Merged "); at != std::string::npos) merged = std::atoi(m.c_str() + at + 7);
    ASSERT_GT(merged, 1);
    EXPECT_EQ(checks[1].Vertices, checks[0].Vertices);
    EXPECT_EQ(checks[2].Vertices, checks[0].Vertices - (merged - 1)) << "one vertex kept per merge";
    EXPECT_EQ(checks[2].Polygons, checks[1].Polygons);
    EXPECT_TRUE(HasMessage(reports[0], "Deleted " + std::to_string(merged - 1) + " unused vertices in 1 objects"));
    EXPECT_EQ(checks[2].Broken, 0);
    EXPECT_EQ(checks[2].Duplicate, 0);
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(prints.size(), 1u);

    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Script("modelprint;usetool:Bulge Chisel;vp:-0.1,0.2;vm:0,0.25;vm:0.1,0.3;vr:0.25,0.3;"
                                 "wait:200;meshcheck;modelprint;mapsum;usetool:Paint Brush;vp:-0.2,0.3;vm:-0.1,0.3;"
                                 "vm:0,0.3;vm:0.1,0.3;vr:0.1,0.3;wait:500;mapsum;quit",
                                 "'" + saved + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    SCOPED_TRACE(reopened.output);
    const std::vector<std::string> again = LinesAfter(reopened.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0], prints[0]) << "opened as saved";
    EXPECT_NE(again[1], again[0]) << "sculpted";
    const std::vector<TMeshCheck> sculpted = MeshChecks(reopened.output);
    ASSERT_EQ(sculpted.size(), 1u);
    EXPECT_EQ(sculpted[0].Vertices, checks[2].Vertices);
    EXPECT_EQ(sculpted[0].Broken, 0);
    const std::vector<std::string> maps = LinesAfter(reopened.output, "KSN_TEST_MAP ");
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_NE(maps[1], maps[0]) << "painted";
}

// Extrude's options on a patch of a flat grid (quads 0.1 wide and 0.05 high,
// facing +z): each Direction and "Relative to" choice, with the typed or the
// default Length, moves the cap by exactly the offset it names: every old
// vertex stays or moves by it, and every new vertex stands at an old one's
// place moved by it. Undo gives back the grid.
TEST_F(KestruneVessunaModellerSeams, ExtrudeOptionsMoveTheCapByTheOffsetTheyName)
{
    const fs::path seam = WriteSeam();
    const std::string start = "f:" + seam.string() + ";c:404;click:Ok;wait:500;" +
                              "usetool:Box Select;vp:0.3,-0.6;vm:0.4,-0.2;vr:0.7,0.1;click:Mo[u]d[/u]el;"
                              "toolbutton:Extrude;wait:300;";
    const TRun look = Script(start + "click:Average Edge Length;wait:300;click:Absolute Length;wait:300;"
                                     "node:0.0000;quit");
    ASSERT_EQ(look.status, 0) << look.output;
    std::map<std::string, TNodeRect> at = Nodes(look.output);
    ASSERT_TRUE(at.count("0.0000")) << "the absolute Length\n" << look.output;
    const TNodeRect field = at["0.0000"];
    const std::string centre = std::to_string(field.x + field.w / 2) + "," + std::to_string(field.y + field.h / 2);
    const std::string absolute = "click:Average Edge Length;wait:300;click:Absolute Length;wait:300;p:" + centre +
                                 ";r:" + centre + ";d:" + centre + ";k:0.5\\r;wait:200;";

    const struct {
        const char* name;
        std::string options;
        std::array<double, 3> offset;
        double tolerance = 1e-4;
    } cases[] = {
        {"normal, absolute", absolute, {0, 0, 0.5}},
        {"X, absolute", "click:Average Normal;wait:300;click:X;wait:300;" + absolute, {0.5, 0, 0}},
        {"Y, absolute", "click:Average Normal;wait:300;click:Y;wait:300;" + absolute, {0, 0.5, 0}},
        {"longest edge", "click:Average Edge Length;wait:300;click:Max Edge Length;wait:300;", {0, 0, 0.1}},
        {"shortest edge", "click:Average Edge Length;wait:300;click:Min Edge Length;wait:300;", {0, 0, 0.05}},
        // The ring of partly selected polygons around the patch adds some
        // edges of each kind to the mean: near 0.075, well apart from both ends.
        {"average edge", "", {0, 0, 0.075}, 0.01},
    };
    const std::vector<std::array<double, 3>> grid = Vertices(seam);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path extruded = root / "Extruded.obj", undone = root / "Undone.obj";
        const std::string exportTo = "click:[u]F[/u]ile;click:[u]E[/u]xport...;click:OBJ File;f:";
        // Undo makes current the first object whose selection the step kept,
        // the ball; the picker makes the grid current again for the export.
        const std::string pickGrid = "toolbutton:Picker;vp:0.5,0.3;vr:0.5,0.3;wait:200;";
        const TRun run = Script(start + c.options + "click:Extrude;wait:300;meshcheck;report;" + exportTo +
                                extruded.string() + ";click:Ok;c:148;wait:300;" + pickGrid + exportTo +
                                undone.string() + ";click:Ok;quit");
        ASSERT_EQ(run.status, 0) << run.output;
        SCOPED_TRACE(run.output);
        ExpectEveryClickFound(run);
        const std::vector<std::array<double, 3>> after = Vertices(extruded), back = Vertices(undone);
        ASSERT_GT(after.size(), grid.size()) << "new vertices for the walls";
        auto near = [&c](const std::array<double, 3>& a, const std::array<double, 3>& b,
                         const std::array<double, 3>& d) {
            for (size_t k = 0; k < 3; ++k)
                if (std::abs(a[k] + d[k] - b[k]) > (d[k] != 0 ? c.tolerance : 1e-4)) return false;
            return true;
        };
        const std::array<double, 3> zero{};
        int moved = 0, stray = 0;
        for (size_t i = 0; i < grid.size(); ++i) {
            if (near(grid[i], after[i], c.offset)) ++moved;
            else if (!near(grid[i], after[i], zero)) ++stray;
        }
        EXPECT_GT(moved, 0);
        EXPECT_EQ(stray, 0) << "an old vertex stays or moves by the offset";
        int placed = 0;
        for (size_t n = grid.size(); n < after.size(); ++n)
            for (const std::array<double, 3>& g : grid)
                if (near(g, after[n], c.offset)) {
                    ++placed;
                    break;
                }
        EXPECT_EQ(placed, int(after.size() - grid.size())) << "every new vertex is an old one moved";
        ASSERT_EQ(back.size(), grid.size());
        int restored = 0;
        for (size_t i = 0; i < grid.size(); ++i) restored += near(grid[i], back[i], zero) ? 1 : 0;
        EXPECT_EQ(restored, int(grid.size())) << "Undo gives back the grid";
        const std::vector<TReport> reports = ReadReports(run.output);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_TRUE(HasMessage(reports[0], "Extruded "));
    }
}

// "Merge Objects" on the ball and an imported box of two groups and two
// materials, picked with the picker (Shift for the second): the option
// ticked on the panel, kept while another tool is used, decides the groups
// and materials of the merged object, as its exported OBJ shows.
TEST_F(KestruneVessunaModellerSeams, MergeObjectsOptionsDecideTheMergedGroupsAndMaterials)
{
    const fs::path box = WriteTwoGroupBox(root);
    const struct {
        const char* option;   // ticked before the merge; empty: none
        std::set<std::string> groups, materials;
    } cases[] = {{"", {"Back", "Front", "default"}, {"Blue", "Default", "Red"}},
                 {"One Group Per Object", {"Ball", "Box.obj"}, {"Blue", "Default", "Red"}},
                 {"One Material Per Object", {"Back", "Front", "default"}, {"Ball", "Box.obj"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const fs::path merged = root / "Merged.obj";
        fs::remove(merged);
        std::string script = "f:" + box.string() + ";c:404;click:Ok;wait:500;usetool:Merge Objects;wait:300;";
        if (c.option[0]) script += std::string("click:") + c.option + ";wait:200;";
        script += "toolbutton:Picker;vp:-0.3,0;vr:-0.3,0;hold:s;vp:0.6,0;vr:0.6,0;hold:;wait:300;"
                  "usetool:Merge Objects;wait:300;click:Merge Selected Objects;wait:800;report;"
                  "click:[u]F[/u]ile;click:[u]E[/u]xport...;click:OBJ File;f:" +
                  merged.string() + ";click:Ok;quit";
        const TRun run = Script(script);
        ASSERT_EQ(run.status, 0) << run.output;
        SCOPED_TRACE(run.output);
        ExpectEveryClickFound(run);
        EXPECT_NE(run.output.find("KSN_TEST_OBJECTS [Merged Object]{3462}\n"), std::string::npos)
            << "the ball's 3456 polygons and the box's 6 in one object";
        std::set<std::string> groups, materials;
        std::ifstream in(merged);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("g ", 0) == 0) groups.insert(line.substr(2));
            if (line.rfind("usemtl ", 0) == 0) materials.insert(line.substr(7));
        }
        EXPECT_EQ(groups, c.groups);
        EXPECT_EQ(materials, c.materials);
    }
}

} // namespace
