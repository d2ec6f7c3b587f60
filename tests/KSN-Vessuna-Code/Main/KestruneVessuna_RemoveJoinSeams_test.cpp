// The modelling tools that remove and join, in the real program, used with
// the pointer at window pixels as a new user would: a merge pair whose first
// point was picked before Ctrl+Z undid a modelling step starts again instead
// of merging a vertex the Undo renumbered; Delete Polygons on every vertex
// empties a whole object, which is saved, opened again and exported empty, and
// Undo gives it back; merging the top row of an open grid keeps each
// polygon's material, group and texture coordinates through the OBJ export,
// a save and Undo; Merge Vertices with nothing, one vertex and two coincident
// vertices selected; a selection over two objects merges both in one undo
// step; Delete Vertices carries a morph and a stored selection along, undoes
// exactly and reopens as saved; with symmetry on, a direct-click Delete
// Vertices on the mirrored side leaves the selection alone and records nothing.
#include "KestruneVessuna_Run.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

const char* const ModelTab = "click:Mo[u]d[/u]el;";
const char* const Touchup = "usetool:Touch-up Modeler;wait:300;";
const char* const ClearAll = "click:[u]E[/u]dit;hover:[u]S[/u]elect...;click:Clear All;";
// A box over a cap of the default ball and a ring around it.
const char* const SelectBallCap = "usetool:Box Select;vp:-0.3,0.1;vm:0,0.2;vm:0.3,0.4;vr:0.3,0.4;";

std::string Import(const fs::path& obj) { return "f:" + obj.string() + ";c:404;click:Ok;wait:500;"; }
std::string ExportObj(const fs::path& obj)
{
    return "click:[u]F[/u]ile;click:[u]E[/u]xport...;click:OBJ File;f:" + obj.string() + ";click:Ok;";
}
std::string SaveAs(const fs::path& project) { return "f:" + project.string() + ";c:378;wait:300;"; }

// The "f" lines of an OBJ file with the material and group in force.
struct TFace {
    std::string Material, Group;
    std::vector<std::string> Corners;   // "v/vt/vn" as written
};
std::vector<TFace> Faces(const fs::path& path)
{
    std::vector<TFace> faces;
    std::ifstream in(path);
    std::string material, group;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("usemtl ", 0) == 0) material = line.substr(7);
        if (line.rfind("g ", 0) == 0) group = line.substr(2);
        if (line.rfind("f ", 0) != 0) continue;
        TFace f{material, group, {}};
        std::istringstream corners(line.substr(2));
        for (std::string c; corners >> c;) f.Corners.push_back(c);
        faces.push_back(f);
    }
    return faces;
}

class KestruneVessunaRemoveJoin : public KestruneVessunaRun {
protected:
    // An open grid of 6 x 6 quads from x 2 to 4 and y -1 to 1, beside the
    // ball, one texture vertex per vertex; its left half is group "Left" in
    // material Red, its right half "Right" in Blue.
    fs::path WriteGrid() const
    {
        std::ofstream(root / "Grid.mtl") << "newmtl Red\nKd 1 0 0\nnewmtl Blue\nKd 0 0 1\n";
        const fs::path path = root / "Grid.obj";
        std::ofstream o(path);
        o << "mtllib Grid.mtl\n";
        for (int j = 0; j <= kGrid; ++j)
            for (int i = 0; i <= kGrid; ++i) o << "v " << 2.0 + 2.0 * i / kGrid << " " << -1.0 + 2.0 * j / kGrid << " 0\n";
        for (int j = 0; j <= kGrid; ++j)
            for (int i = 0; i <= kGrid; ++i) o << "vt " << double(i) / kGrid << " " << double(j) / kGrid << "\n";
        for (int half = 0; half < 2; ++half) {
            o << (half == 0 ? "g Left\nusemtl Red\n" : "g Right\nusemtl Blue\n");
            for (int j = 0; j < kGrid; ++j)
                for (int i = half * kGrid / 2; i < (half + 1) * kGrid / 2; ++i) {
                    const int a = j * (kGrid + 1) + i + 1;
                    o << "f " << a << "/" << a << " " << a + 1 << "/" << a + 1 << " " << a + kGrid + 2 << "/"
                      << a + kGrid + 2 << " " << a + kGrid + 1 << "/" << a + kGrid + 1 << "\n";
                }
        }
        return path;
    }

    // Two quads with vertices of their own whose top corners coincide at
    // (1, 2), the only place above y 1.5: "selecty:1.5" takes exactly those
    // two; with "only" one quad, that one corner.
    fs::path WritePeaks(bool only) const
    {
        const fs::path path = root / (only ? "Peak.obj" : "Peaks.obj");
        std::ofstream o(path);
        o << "v 0 0 0\nv 1 0 0\nv 1 2 0\nv 0 1 0\n";
        if (!only) o << "v 1 0 0\nv 2 0 0\nv 2 1 0\nv 1 2 0\n";
        o << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\ng Left\nf 1/1 2/2 3/3 4/4\n";
        if (!only) o << "g Right\nf 5/1 6/2 7/3 8/4\n";
        return path;
    }

    static constexpr int kGrid = 6;
};

// The merge-points tool keeps the first picked vertex by its number until the
// second pick. Ctrl+Z of a modelling step in between gives the mesh back its
// old numbering, so the kept number named another vertex, and the second
// pick merged that one. Now the Undo forgets the first point: the next two
// picks merge just the pair a fresh ball gets from them.
TEST_F(KestruneVessunaRemoveJoin, AnUndoBetweenTwoPicksStartsTheMergePairAgain)
{
    const std::string a = "vp:0.02,-0.3;vr:0.02,-0.3;wait:200;", b = "vp:0.15,-0.3;vr:0.15,-0.3;wait:300;",
                      c = "vp:0.15,-0.15;vr:0.15,-0.15;wait:300;";
    const TRun fresh = Script(std::string(ModelTab) + Touchup + b + c + "modelprint;quit");
    ASSERT_EQ(fresh.status, 0) << fresh.output;
    const std::vector<std::string> expected = LinesAfter(fresh.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(expected.size(), 1u) << fresh.output;

    const TRun run = Script(std::string(ModelTab) + SelectBallCap + Touchup + "click:Delete Vertices;wait:300;" + a +
                            "K:c:z;wait:300;mesh;modelprint;" + b + "mesh;modelprint;" + c + "mesh;modelprint;report;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TMesh> steps = Meshes(run.output);
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(steps.size(), 3u);
    ASSERT_EQ(prints.size(), 3u);
    EXPECT_EQ(prints[1], prints[0]) << "the pick after the Undo only starts a pair";
    EXPECT_EQ(steps[1].Undo, steps[0].Undo);
    EXPECT_EQ(steps[2].Undo, steps[0].Undo + 1) << "the pair merges in one step";
    EXPECT_EQ(prints[2], expected[0]) << "the two vertices picked after the Undo, and no other, merged";
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(HasMessage(reports[0], "Merged 2 vertices in 1 object(s)"));
}

// Every vertex of an imported closed box of two groups and two materials
// selected, Delete Polygons takes every polygon and then every vertex: the object stays,
// empty, and the ball is untouched. The empty object is saved and opened
// again, exports an OBJ without a vertex or face, and Undo gives the box
// back exactly.
TEST_F(KestruneVessunaRemoveJoin, AWholeObjectDeletedStaysEmptyThroughSavingAndExportAndUndoGivesItBack)
{
    const fs::path box = WriteTwoGroupBox(root), saved = root / "Empty.Kestrune", exported = root / "Empty.obj";
    const TRun run = Script(Import(box) + ModelTab + Touchup + "selecty:-10;report;" +
                            "click:Delete Polygons;wait:500;meshcheck;report;" + SaveAs(saved) + ExportObj(exported) +
                            "c:148;wait:300;meshcheck;report;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_TRUE(HasMessage(reports[1], "Deleted 6 polygons in 1 objects"));
    EXPECT_NE(reports[1].Objects.find("[Box.obj]{0}"), std::string::npos) << reports[1].Objects;
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].Vertices, 0);
    EXPECT_EQ(checks[0].TVertices, 0);
    EXPECT_EQ(checks[0].Polygons, 0);
    EXPECT_EQ(checks[1].Polygons, 6);
    EXPECT_EQ(checks[1].Broken, 0);
    const auto start = Fingerprints(run.output, 0), emptied = Fingerprints(run.output, 1),
               undone = Fingerprints(run.output, 2);
    ASSERT_TRUE(start.count("Ball") && emptied.count("Ball") && emptied.count("Box.obj"));
    EXPECT_EQ(emptied.at("Ball"), start.at("Ball"));
    EXPECT_EQ(emptied.at("Box.obj").substr(emptied.at("Box.obj").find(' ')).substr(0, 5), " 0 0 ");
    EXPECT_EQ(undone.at("Box.obj"), start.at("Box.obj")) << "Undo gives the box back";

    EXPECT_TRUE(Vertices(exported).empty());
    EXPECT_TRUE(Faces(exported).empty());
    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Script("report;quit", "'" + saved.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    EXPECT_EQ(Fingerprints(reopened.output, 0), emptied) << "opened as saved";
}

// The selected top row of the grid merges into its middle vertex: the six
// quads under it become triangles that keep their material, group and a
// texture vertex at every corner in the exported OBJ; the project saved
// after it opens as merged, and Undo gives back the grid exactly.
TEST_F(KestruneVessunaRemoveJoin, MergingARowKeepsMaterialsGroupsAndTextureCoordinatesThroughExportSaveAndUndo)
{
    const fs::path grid = WriteGrid(), exported = root / "Merged.obj", saved = root / "Merged.Kestrune";
    const TRun run = Script(Import(grid) + "selecty:0.9;" + ModelTab + Touchup + "modelprint;mesh;" +
                            "click:Merge Vertices;wait:300;mesh;meshcheck;report;" + ExportObj(exported) + ClearAll +
                            "report;" + SaveAs(saved) + "c:148;wait:300;c:148;wait:300;mesh;modelprint;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(HasMessage(reports[0], "Merged 7 vertices in 1 object(s)"));
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].Polygons, kGrid * kGrid);
    EXPECT_EQ(checks[0].Vertices, (kGrid + 1) * (kGrid + 1)) << "the merged vertices stay, unused";
    EXPECT_EQ(checks[0].Broken, 0);
    EXPECT_EQ(checks[0].Duplicate, 0);
    const std::vector<TMesh> steps = Meshes(run.output);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1);

    const std::vector<TFace> faces = Faces(exported);
    ASSERT_EQ(faces.size(), size_t(kGrid * kGrid));
    int triangles = 0, left = 0;
    for (const TFace& f : faces) {
        SCOPED_TRACE(f.Material + " " + f.Group);
        EXPECT_TRUE((f.Material == "Red" && f.Group == "Left") || (f.Material == "Blue" && f.Group == "Right"));
        for (const std::string& corner : f.Corners) {
            const size_t slash = corner.find('/');
            EXPECT_TRUE(slash != std::string::npos && slash + 1 < corner.size() && corner[slash + 1] != '/')
                << "a texture vertex at every corner: " << corner;
        }
        if (f.Corners.size() == 3) {
            ++triangles;
            left += f.Group == "Left" ? 1 : 0;
        }
    }
    EXPECT_EQ(triangles, kGrid) << "the top row of quads";
    EXPECT_EQ(left, kGrid / 2);

    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(prints[1], prints[0]) << "Undo (of Clear All, then of the merge) gives back the grid";
    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Script("report;quit", "'" + saved.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    const auto merged = Fingerprints(run.output, 1), again = Fingerprints(reopened.output, 0);
    ASSERT_TRUE(merged.count("Grid.obj"));
    EXPECT_EQ(again, merged) << "the merged grid as it was saved";
}

// Merge Vertices with nothing selected warns and records nothing; with one
// vertex it merges that one into itself, changing no polygon; two coincident
// vertices of two quads become one that both quads share, and Delete Unused
// Vertices then takes exactly the one left over.
TEST_F(KestruneVessunaRemoveJoin, MergeVerticesWithNoneOneAndTwoCoincidentVerticesSelected)
{
    const struct {
        bool only;
        const char* merged;
        int vertices, polygons;   // after Delete Unused Vertices
    } cases[] = {{true, "Merged 1 vertices in 1 object(s)", 4, 1}, {false, "Merged 2 vertices in 1 object(s)", 7, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.merged);
        const TRun run = Script(Import(WritePeaks(c.only)) + ModelTab + Touchup + "mesh;click:Merge Vertices;wait:300;"
                                "mesh;report;selecty:1.5;meshcheck;modelprint;click:Merge Vertices;wait:300;mesh;"
                                "meshcheck;report;polygons;click:Delete Unused Vertices;wait:300;meshcheck;report;quit");
        ASSERT_EQ(run.status, 0) << run.output;
        SCOPED_TRACE(run.output);
        ExpectEveryClickFound(run);
        const std::vector<TReport> reports = ReadReports(run.output);
        const std::vector<TMesh> steps = Meshes(run.output);
        const std::vector<TMeshCheck> checks = MeshChecks(run.output);
        ASSERT_EQ(reports.size(), 3u);
        ASSERT_EQ(steps.size(), 3u);
        ASSERT_EQ(checks.size(), 3u);
        EXPECT_TRUE(HasMessage(reports[0], "No vertices were merged"));
        EXPECT_EQ(steps[1].Undo, steps[0].Undo) << "nothing selected: no step";
        EXPECT_EQ(checks[0].SelectedVertices, c.only ? 1 : 2);
        EXPECT_TRUE(HasMessage(reports[1], c.merged));
        EXPECT_EQ(steps[2].Undo, steps[0].Undo + 1);
        EXPECT_EQ(steps[2].Positions, steps[0].Positions) << "the point stands where the vertices stood";
        EXPECT_EQ(checks[1].Polygons, checks[0].Polygons);
        EXPECT_EQ(checks[1].Broken, 0);
        EXPECT_EQ(checks[2].Vertices, c.vertices);
        EXPECT_EQ(checks[2].Polygons, c.polygons);
        EXPECT_EQ(checks[2].Broken, 0);
        const std::string deleted = c.only ? "Deleted 0 unused vertices in 0 objects" : "Deleted 1 unused vertices in 1 objects";
        EXPECT_TRUE(HasMessage(reports[2], deleted));
        if (!c.only) {
            // Both quads now share one top corner, each with its own texture vertex.
            const std::vector<std::string> polygons = LinesAfter(run.output, "KSN_TEST_POLYGON Peaks.obj ");
            ASSERT_EQ(polygons.size(), 2u);
            EXPECT_NE(polygons[0].find(" 2/2 "), std::string::npos) << polygons[0];
            EXPECT_NE(polygons[1].find(" 2/3"), std::string::npos) << polygons[1];
        }
    }
}

// A box over the ball and the grid: Merge Vertices merges in both, one
// message counts both objects, and one Undo gives both back exactly.
TEST_F(KestruneVessunaRemoveJoin, ASelectionOverTwoObjectsMergesBothInOneUndoStep)
{
    const TRun run = Script(Import(WriteGrid()) + "usetool:Box Select;vp:-0.9,0.1;vm:-0.3,0.3;vm:0.9,0.6;vr:0.9,0.6;" +
                            "report;mesh;" + ModelTab + Touchup + "click:Merge Vertices;wait:300;report;mesh;c:148;"
                            "wait:300;report;mesh;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 3u);
    bool both = false;
    for (const std::string& m : reports[1].Messages)
        both = both || (m.find("Merged ") != std::string::npos && m.find(" vertices in 2 object(s)") != std::string::npos);
    EXPECT_TRUE(both);
    const auto start = Fingerprints(run.output, 0), merged = Fingerprints(run.output, 1),
               undone = Fingerprints(run.output, 2);
    ASSERT_TRUE(start.count("Ball") && start.count("Grid.obj"));
    EXPECT_NE(merged.at("Ball"), start.at("Ball"));
    EXPECT_NE(merged.at("Grid.obj"), start.at("Grid.obj"));
    EXPECT_EQ(undone, start);
    const std::vector<TMesh> steps = Meshes(run.output);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1) << "one step for both objects";
    EXPECT_EQ(steps[2].Undo, steps[0].Undo);
}

// A new morph sculpted with a chisel and a stored selection, then Delete
// Vertices on a cap of the ball: the morph and the selection follow the new
// numbering, Undo gives back every bit, Redo has nothing to make again, and
// the project saved after the delete opens with the same mesh, morph and
// selection.
TEST_F(KestruneVessunaRemoveJoin, DeleteVerticesCarriesAMorphAndAStoredSelectionAndUndoesExactly)
{
    const fs::path saved = root / "Deleted.Kestrune";
    const std::string make = "c:208;k:Bump;click:Ok;usetool:Bulge Chisel;vp:-0.2,0.2;vm:-0.1,0.25;vm:0,0.3;"
                             "vm:0.1,0.3;vr:0.2,0.3;wait:300;" +
                             std::string(SelectBallCap) +
                             "click:[u]E[/u]dit;hover:[u]S[/u]elect...;click:Create Selection Preset...;click:Ok;wait:200;";
    const TRun run = Script(make + ModelTab + Touchup + "mesh;modelprint;meshcheck;click:Delete Vertices;wait:300;" +
                            "mesh;meshcheck;report;c:148;wait:300;mesh;modelprint;K:c:y;wait:300;mesh;modelprint;" +
                            "click:Delete Vertices;wait:300;" + ClearAll + "modelprint;morphs;" + SaveAs(saved) + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 2u);
    const int removed = checks[0].Vertices - checks[1].Vertices;
    EXPECT_GT(removed, 0);
    EXPECT_LT(checks[1].Polygons, checks[0].Polygons);
    EXPECT_EQ(checks[1].Broken, 0);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(HasMessage(reports[0], "Deleted " + std::to_string(removed) + " vertices in 1 objects"));
    const std::vector<TMesh> steps = Meshes(run.output);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1);
    EXPECT_EQ(steps[2].Undo, steps[0].Undo);
    EXPECT_EQ(steps[2].Redo, 0) << "a modelling step is not made again";
    EXPECT_EQ(steps[3].Undo, steps[0].Undo);
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(prints.size(), 4u);
    EXPECT_EQ(prints[1], prints[0]) << "Undo gives back the mesh, the morph and the selection";
    EXPECT_EQ(prints[2], prints[0]) << "Redo changes nothing";
    EXPECT_NE(run.output.find("KSN_TEST_MORPHS Ball [(Base Vertices):100] [Bump:100]"), std::string::npos);
    EXPECT_NE(run.output.find("KSN_TEST_SELECTIONS Ball [New Selection]"), std::string::npos);

    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Script("modelprint;morphs;meshcheck;quit", "'" + saved.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    const std::vector<std::string> again = LinesAfter(reopened.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(again.size(), 1u) << reopened.output;
    EXPECT_EQ(again[0], prints[3]) << "opened as saved, morph and selection included";
    EXPECT_NE(reopened.output.find("KSN_TEST_SELECTIONS Ball [New Selection]"), std::string::npos);
    const std::vector<TMeshCheck> reread = MeshChecks(reopened.output);
    ASSERT_EQ(reread.size(), 1u);
    EXPECT_EQ(reread[0].Vertices, checks[1].Vertices);
}

// With symmetry on, the direct-click Delete Vertices acts on the master side
// (left of the ball's centre line), where the preview marks the vertex and
// its mirror. A click on the mirrored side cleared the user's selection,
// deleted nothing ("Deleted 0 vertices in 0 objects") and left an undo step;
// now it does nothing. A click on the master side deletes the vertex with its
// mirror in one step, which Undo takes back with the selection.
TEST_F(KestruneVessunaRemoveJoin, DirectDeleteVerticesOnTheMirroredSideLeavesTheSelectionAlone)
{
    const TRun run = Script(std::string(ModelTab) + Touchup +
                            "click:Mirror and Symmetry@215,10;wait:300;click:Use Symmetry;wait:1000;selecty:0.5;"
                            "touchuptype:5;mesh;modelprint;meshcheck;vp:0.2,0.05;vr:0.2,0.05;wait:300;mesh;modelprint;"
                            "meshcheck;vp:-0.2,0.05;vr:-0.2,0.05;wait:300;mesh;meshcheck;report;c:148;wait:300;mesh;"
                            "modelprint;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TMesh> steps = Meshes(run.output);
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(steps.size(), 4u);
    ASSERT_EQ(checks.size(), 3u);
    ASSERT_EQ(prints.size(), 3u);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_GT(checks[0].SelectedVertices, 0);
    EXPECT_EQ(steps[1].Undo, steps[0].Undo) << "the mirrored side: no step";
    EXPECT_EQ(prints[1], prints[0]) << "the mirrored side: mesh and selection as they were";
    EXPECT_FALSE(HasMessage(reports[0], "Deleted 0 vertices"));
    EXPECT_EQ(checks[2].Vertices, checks[0].Vertices - 2) << "the vertex and its mirror";
    EXPECT_EQ(checks[2].Broken, 0);
    EXPECT_TRUE(HasMessage(reports[0], "Deleted 2 vertices in 1 objects"));
    EXPECT_EQ(steps[2].Undo, steps[0].Undo + 1);
    EXPECT_EQ(steps[3].Undo, steps[0].Undo);
    EXPECT_EQ(prints[2], prints[0]) << "Undo gives back the ball and the selection";
}

} // namespace
