// The touch-up modeller's splits and cycles in the real program, used with
// the pointer at window pixels as a new user would: a direct-click Split
// Edge on a welded seam gives both sides the new vertex, so the seam stays
// closed through the OBJ export, and Undo gives back the welded mesh; the
// panel's Split Edge, Split Polygons and Cycle Polygon Winding on a two-quad
// strip with a texture seam between a red and a blue group report what they
// did, keep materials, groups and texture coordinates, undo exactly and are
// saved and opened again as they were; the direct clicks split a quad
// corner to corner, cycle a polygon's corners and split an edge at its
// midpoint with Alt held; with symmetry on, a click on the ball's master
// side splits the edge and its mirror in one step.
#include "KestruneVessuna_Run.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

const char* const ModelTab = "click:Mo[u]d[/u]el;";
const char* const Touchup = "usetool:Touch-up Modeler;wait:300;";
const char* const ClearAll = "click:[u]E[/u]dit;hover:[u]S[/u]elect...;click:Clear All;wait:200;";
const char* const Undo = "c:148;wait:300;";
const char* const UseSymmetry = "click:Mirror and Symmetry@215,10;wait:300;click:Use Symmetry;wait:1000;";

std::string Import(const fs::path& obj) { return "f:" + obj.string() + ";c:404;click:Ok;wait:500;"; }
std::string ExportObj(const fs::path& obj)
{
    return "click:[u]F[/u]ile;click:[u]E[/u]xport...;click:OBJ File;f:" + obj.string() + ";click:Ok;wait:300;";
}
std::string SaveAs(const fs::path& project) { return "f:" + project.string() + ";c:378;wait:300;"; }
// A press and a release at one viewport point.
std::string ClickAt(double fx, double fy)
{
    std::ostringstream s;
    s << "vp:" << fx << "," << fy << ";vr:" << fx << "," << fy << ";wait:300;";
    return s.str();
}
// A box dragged over the first viewport; with `add` Shift is held, so the
// box adds to the selection.
std::string Box(double x0, double y0, double x1, double y1, bool add = false)
{
    std::ostringstream s;
    s << "usetool:Box Select;" << (add ? "hold:s;" : "") << "vp:" << x0 << "," << y0 << ";vm:" << x0 + 0.01 << ","
      << y0 + 0.01 << ";vm:" << (x0 + x1) / 2 << "," << (y0 + y1) / 2 << ";vm:" << x1 << "," << y1 << ";vr:" << x1
      << "," << y1 << ";wait:200;" << (add ? "hold:;" : "");
    return s.str();
}

// "KSN_TEST_POLYGON object p material group select v/vt ..." lines of one
// object from the "polygons" step numbered `step` (from 0): per polygon its
// material, group and corners.
struct TPolygon {
    int Material = -1, Group = -1;
    std::vector<std::pair<int, int>> Corners;   // {vertex, texture vertex}
};
std::vector<std::vector<TPolygon>> Shapes(const std::string& output, const std::string& object)
{
    std::vector<std::vector<TPolygon>> out;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line == "KSN_TEST_STEP polygons") out.emplace_back();
        const std::string key = "KSN_TEST_POLYGON " + object + " ";
        if (out.empty() || line.rfind(key, 0) != 0) continue;
        std::istringstream in(line.substr(key.size()));
        TPolygon p;
        int index = 0;
        std::string select, corner;
        in >> index >> p.Material >> p.Group >> select;
        while (in >> corner) {
            const size_t slash = corner.find('/');
            p.Corners.emplace_back(std::stoi(corner.substr(0, slash)), std::stoi(corner.substr(slash + 1)));
        }
        out.back().push_back(p);
    }
    return out;
}

std::vector<int> Vertices(const TPolygon& p)
{
    std::vector<int> out;
    for (const auto& c : p.Corners) out.push_back(c.first);
    return out;
}

// The "f" lines of an OBJ file: corners per face, with the group in force.
std::vector<std::pair<std::string, int>> Faces(const fs::path& path)
{
    std::vector<std::pair<std::string, int>> faces;
    std::ifstream in(path);
    std::string group;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("g ", 0) == 0) group = line.substr(2);
        if (line.rfind("f ", 0) != 0) continue;
        std::istringstream corners(line.substr(2));
        int n = 0;
        for (std::string c; corners >> c;) ++n;
        faces.emplace_back(group, n);
    }
    return faces;
}

class KestruneVessunaJoinSplit : public KestruneVessunaRun {
protected:
    // The undo steps of the panel run: three edits, five boxes and three
    // "Clear All".
    static constexpr int kPanelSteps = 11;

    // Two unit quads right of the ball, x 2..3 ("Left", Red) and 3..4
    // ("Right", Blue), facing the viewer. Their shared side x = 3 is a
    // texture seam: each quad has texture vertices of its own there. With
    // `apart` the right quad has vertices of its own along that side too, set
    // back by 1e-4, for a weld to join.
    //
    // The import frames the ball and the strip; the strip then spans the
    // viewport points x 0.148 .. 0.740 (0.296 a unit), y 0 .. 0.348.
    fs::path WriteStrip(bool apart) const
    {
        std::ofstream(root / "Strip.mtl") << "newmtl Red\nKd 1 0 0\nnewmtl Blue\nKd 0 0 1\n";
        const fs::path path = root / (apart ? "Apart.obj" : "Strip.obj");
        std::ofstream o(path);
        o << "mtllib Strip.mtl\nv 2 0 0\nv 3 0 0\nv 3 1 0\nv 2 1 0\nv 4 0 0\nv 4 1 0\n";
        if (apart) o << "v 3 0 0.0001\nv 3 1 0.0001\n";
        o << "vt 0 0\nvt 0.4 0\nvt 0.4 1\nvt 0 1\nvt 0.6 0\nvt 1 0\nvt 1 1\nvt 0.6 1\n"
             "g Left\nusemtl Red\nf 1/1 2/2 3/3 4/4\ng Right\nusemtl Blue\n";
        o << (apart ? "f 7/5 5/6 6/7 8/8\n" : "f 2/5 5/6 6/7 3/8\n");
        return path;
    }

    // The weld of the strip's two copies of its shared side (Weld Vertices
    // at Precision 3 on a box over the strip), then nothing selected.
    std::string Weld() const
    {
        const std::string field = "947,106";   // the Precision field of the Weld Vertices panel
        return Box(0.1, -0.95, 0.98, 0.95) + "click:Utilities;wait:200;click:Weld Vertices;wait:300;p:" + field +
               ";r:" + field + ";d:" + field + ";k:3\\r;wait:200;click:Weld;wait:300;" + ClearAll;
    }
};

// A click with Split Edge on the welded side x = 3 made the new vertex a
// corner of the left quad only: the right quad's corners along that side are
// the weld copies, which the edge list names by their masters, so the right
// quad kept its straight side and the seam opened beside the new vertex as
// soon as it moved. Now both quads take it, each with a texture vertex of its
// own side. Undo gives back the two quads with the weld in place, so the
// same click splits both sides again, and a second Undo gives back every bit
// the first one did. (The first edit after the weld also marks the weld
// copies as the mesh keeps them, so the state before it is not the measure.)
TEST_F(KestruneVessunaJoinSplit, AClickOnAWeldedSeamSplitsBothSidesAndUndoesToTheWeld)
{
    const fs::path strip = WriteStrip(true), exported = root / "Split.obj";
    const std::string click = ClickAt(0.43, 0.17);
    const TRun run = Script(Import(strip) + Weld() + ModelTab + Touchup + "touchuptype:2;mesh;meshcheck;" + click +
                            "mesh;meshcheck;polygons;" + ExportObj(exported) + Undo + "mesh;modelprint;polygons;" +
                            click + "polygons;" + Undo + "mesh;modelprint;report;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(HasMessage(reports[0], "Welded the vertices in (1) object(s)"));
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[1].Vertices, checks[0].Vertices + 1);
    EXPECT_EQ(checks[1].TVertices, checks[0].TVertices + 2) << "one texture vertex on each side of the seam";
    EXPECT_EQ(checks[1].Broken, 0);
    const auto shapes = Shapes(run.output, "Apart.obj");
    ASSERT_EQ(shapes.size(), 3u);
    const int made = checks[0].Vertices;
    for (size_t split : {size_t(0), size_t(2)}) {
        SCOPED_TRACE(split == 0 ? "first click" : "after the Undo");
        ASSERT_EQ(shapes[split].size(), 2u);
        ASSERT_EQ(Vertices(shapes[split][0]), (std::vector<int>{0, 1, made, 2, 3}));
        ASSERT_EQ(Vertices(shapes[split][1]), (std::vector<int>{6, 4, 5, 7, made})) << "the weld copies' side too";
        EXPECT_NE(shapes[split][0].Corners[2].second, shapes[split][1].Corners[4].second);
    }
    ASSERT_EQ(shapes[1].size(), 2u);
    EXPECT_EQ(Vertices(shapes[1][0]), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(Vertices(shapes[1][1]), (std::vector<int>{6, 4, 5, 7}));
    for (const auto& [group, corners] : Faces(exported)) EXPECT_EQ(corners, 5) << group;
    const std::vector<TMesh> steps = Meshes(run.output);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1);
    EXPECT_EQ(steps[2].Undo, steps[0].Undo);
    EXPECT_EQ(steps[3].Undo, steps[0].Undo);
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(prints[1], prints[0]);
}

// The panel on the strip: Split Edge with the seam's two vertices selected
// makes one vertex with a texture vertex on each side; Split Polygons with
// two opposite corners of the left polygon selected cuts it and nothing else,
// the new part red and in "Left"; Cycle Polygon Winding with the left
// polygon selected turns its corners one place. Each reports its count and
// is one undo step. The result is exported and saved; undone step by step
// the strip is as imported, and the saved project opens as it was saved.
TEST_F(KestruneVessunaJoinSplit, PanelSplitsAndCycleKeepTheSeamUndoExactlyAndReopenAsSaved)
{
    const fs::path strip = WriteStrip(false), exported = root / "Panel.obj", saved = root / "Panel.Kestrune";
    const std::string seam = Box(0.42, -0.05, 0.47, 0.4), corners = Box(0.12, -0.04, 0.17, 0.04) +
                                                                  Box(0.42, 0.32, 0.47, 0.38, true);
    const std::string probe = "meshcheck;polygons;";
    std::string undoAll;
    for (int i = 0; i < kPanelSteps; ++i) undoAll += Undo;
    const TRun run = Script(Import(strip) + ModelTab + Touchup + "mesh;modelprint;" + probe + seam + Touchup +
                            "mesh;click:Split Edge;wait:300;mesh;" + probe + ClearAll + corners + Touchup +
                            "mesh;click:Split Polygons;wait:300;mesh;" + probe + ClearAll +
                            Box(0.1, -0.05, 0.3, 0.4) + Box(0.42, 0.32, 0.47, 0.38, true) + Touchup +
                            "mesh;click:Cycle Polygon Winding;wait:300;mesh;" + ClearAll + probe + "report;" +
                            ExportObj(exported) + "mesh;modelprint;" + SaveAs(saved) + undoAll +
                            "mesh;modelprint;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(HasMessage(reports[0], "Split 1 edges in 1 objects"));
    EXPECT_TRUE(HasMessage(reports[0], "Split 1 polygons in 1 objects"));
    EXPECT_TRUE(HasMessage(reports[0], "Cycled the vertex order in 1 polygons in 1 objects"));

    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 4u);
    EXPECT_EQ(checks[1].Vertices, 7);
    EXPECT_EQ(checks[1].TVertices, 10) << "one texture vertex on each side of the seam";
    EXPECT_EQ(checks[2].Polygons, 3);
    for (const TMeshCheck& c : checks) EXPECT_EQ(c.Broken, 0);
    const auto shapes = Shapes(run.output, "Strip.obj");
    ASSERT_EQ(shapes.size(), 4u);
    ASSERT_EQ(shapes[1].size(), 2u);
    ASSERT_EQ(Vertices(shapes[1][0]), (std::vector<int>{0, 1, 6, 2, 3}));
    ASSERT_EQ(Vertices(shapes[1][1]), (std::vector<int>{1, 4, 5, 2, 6}));
    EXPECT_NE(shapes[1][0].Corners[2].second, shapes[1][1].Corners[4].second);
    ASSERT_EQ(shapes[2].size(), 3u);
    EXPECT_EQ(Vertices(shapes[2][0]), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(Vertices(shapes[2][1]), (std::vector<int>{1, 4, 5, 2, 6})) << "one selected corner: not cut";
    EXPECT_EQ(Vertices(shapes[2][2]), (std::vector<int>{0, 1, 6, 2}));
    EXPECT_EQ(shapes[2][2].Material, shapes[2][0].Material);
    EXPECT_EQ(shapes[2][2].Group, shapes[2][0].Group);
    EXPECT_NE(shapes[2][2].Group, shapes[2][1].Group);
    const std::vector<std::pair<int, int>> cut(shapes[1][0].Corners.begin(), shapes[1][0].Corners.begin() + 4);
    EXPECT_EQ(shapes[2][2].Corners, cut) << "each corner keeps its texture vertex";
    ASSERT_EQ(shapes[3].size(), 3u);
    EXPECT_EQ(Vertices(shapes[3][0]), (std::vector<int>{2, 3, 0})) << "the selected triangle cycled";
    EXPECT_EQ(Vertices(shapes[3][1]), Vertices(shapes[2][1]));

    std::map<std::string, std::vector<int>> byGroup;
    for (const auto& [group, n] : Faces(exported)) byGroup[group].push_back(n);
    EXPECT_EQ(byGroup["Left"], (std::vector<int>{3, 4}));
    EXPECT_EQ(byGroup["Right"], (std::vector<int>{5}));

    // Each edit is one step; the boxes and "Clear All" are steps of their own.
    const std::vector<TMesh> steps = Meshes(run.output);
    ASSERT_EQ(steps.size(), 9u);
    for (size_t i : {size_t(1), size_t(3), size_t(5)}) EXPECT_EQ(steps[i + 1].Undo, steps[i].Undo + 1) << i;
    ASSERT_EQ(steps[7].Undo, steps[0].Undo + kPanelSteps);
    EXPECT_EQ(steps[8].Undo, steps[0].Undo);
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(prints.size(), 3u);
    EXPECT_EQ(prints[2], prints[0]) << "Undo gives back the strip as imported";

    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Script("modelprint;meshcheck;quit", "'" + saved.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    const std::vector<std::string> again = LinesAfter(reopened.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(again.size(), 1u) << reopened.output;
    EXPECT_EQ(again[0], prints[1]) << "opened as saved";
}

// Direct clicks on the strip: Split Polygons pressed on a corner of the left
// quad and released on the opposite corner cuts it in two, released on a
// neighbouring corner does nothing; Cycle Polygon Winding pressed on a corner
// makes it the first; Split Edge with Alt held puts the new vertex at the
// edge's midpoint, wherever along it the pointer is. One undo step each,
// none for the refused split, and Undo gives back every bit.
TEST_F(KestruneVessunaJoinSplit, DirectClicksCutCycleAndSplitAtTheMidpointWithAlt)
{
    const fs::path strip = WriteStrip(false);
    const std::string probe = "mesh;meshcheck;polygons;";
    const TRun run = Script(Import(strip) + ModelTab + Touchup + "modelprint;" + probe +
                            "touchuptype:1;vp:0.16,0.02;vm:0.3,0.02;vr:0.43,0.02;wait:300;" + probe +
                            "vp:0.16,0.02;vm:0.3,0.2;vr:0.43,0.33;wait:300;" + probe + "touchuptype:3;" +
                            ClickAt(0.43, 0.02) + probe + "touchuptype:2;hold:a;" + ClickAt(0.2, 0.33) + "hold:;" +
                            probe + "report;" + Undo + Undo + Undo + "mesh;modelprint;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TMesh> steps = Meshes(run.output);
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[1].Undo, steps[0].Undo) << "neighbouring corners: no step";
    for (int i = 2; i <= 4; ++i) EXPECT_EQ(steps[size_t(i)].Undo, steps[0].Undo + i - 1);
    EXPECT_EQ(steps[5].Undo, steps[0].Undo);
    const auto shapes = Shapes(run.output, "Strip.obj");
    ASSERT_EQ(shapes.size(), 5u);
    EXPECT_EQ(shapes[1].size(), 2u);
    ASSERT_EQ(shapes[2].size(), 3u);
    EXPECT_EQ(Vertices(shapes[2][0]), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(Vertices(shapes[2][2]), (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(shapes[3].size(), 3u);
    EXPECT_EQ(Vertices(shapes[3][2]), (std::vector<int>{1, 2, 0})) << "the pressed corner first";
    EXPECT_EQ(shapes[3][2].Corners[0].second, 1) << "each corner keeps its texture vertex";
    ASSERT_EQ(shapes[4].size(), 3u);
    EXPECT_EQ(Vertices(shapes[4][0]), (std::vector<int>{0, 2, 6, 3}));
    EXPECT_NE(run.output.find("KSN_TEST_VERTEX Strip.obj 6 2.500000 1.000000 0.000000"), std::string::npos)
        << "the midpoint, though the pointer was nearer the left end";
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 5u);
    for (const TMeshCheck& c : checks) EXPECT_EQ(c.Broken, 0);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(HasMessage(reports[0], "Cycled the vertex order"));
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(prints[1], prints[0]);
}

// With symmetry on, a Split Edge click on the ball's master side (left of
// its centre line) splits the edge and its mirror: two vertices, and two
// texture vertices, in one step; a Split Polygons drag across a quad there
// cuts it and its mirror. A new morph and a stored selection come along;
// the result is saved and opens as it was, and two Undos give back the ball.
TEST_F(KestruneVessunaJoinSplit, SymmetricClicksOnTheBallCarryAMorphAndASelectionAndReopenAsSaved)
{
    const fs::path saved = root / "Split.Kestrune";
    const std::string make = "c:208;k:Bump;click:Ok;usetool:Bulge Chisel;vp:-0.2,0.2;vm:-0.1,0.25;vm:0,0.3;"
                             "vm:0.1,0.3;vr:0.2,0.3;wait:300;" +
                             Box(-0.3, 0.1, 0.3, 0.4) +
                             "click:[u]E[/u]dit;hover:[u]S[/u]elect...;click:Create Selection Preset...;click:Ok;"
                             "wait:200;" +
                             ClearAll;
    const TRun run = Script(make + ModelTab + Touchup + UseSymmetry + "touchuptype:2;mesh;modelprint;meshcheck;" +
                            ClickAt(-0.2, 0.05) + "mesh;meshcheck;touchuptype:1;vp:-0.15,0.1;vm:-0.16,0.12;"
                            "vr:-0.17,0.13;wait:300;mesh;meshcheck;modelprint;morphs;" + SaveAs(saved) + Undo +
                            Undo + "mesh;modelprint;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks[1].Vertices, checks[0].Vertices + 2) << "the edge and its mirror";
    EXPECT_EQ(checks[1].Polygons, checks[0].Polygons);
    EXPECT_EQ(checks[2].Polygons, checks[0].Polygons + 2) << "the quad and its mirror";
    for (const TMeshCheck& c : checks) EXPECT_EQ(c.Broken, 0);
    EXPECT_NE(run.output.find("KSN_TEST_MORPHS Ball [(Base Vertices):100] [Bump:100]"), std::string::npos);
    EXPECT_NE(run.output.find("KSN_TEST_SELECTIONS Ball [New Selection]"), std::string::npos);
    const std::vector<TMesh> steps = Meshes(run.output);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1);
    EXPECT_EQ(steps[2].Undo, steps[0].Undo + 2);
    EXPECT_EQ(steps[3].Undo, steps[0].Undo);
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(prints.size(), 3u);
    EXPECT_EQ(prints[2], prints[0]) << "two Undos give back the ball, its morph and its selection";

    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Script("modelprint;morphs;quit", "'" + saved.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    const std::vector<std::string> again = LinesAfter(reopened.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(again.size(), 1u) << reopened.output;
    EXPECT_EQ(again[0], prints[1]) << "opened as saved, morph and selection included";
    EXPECT_NE(reopened.output.find("KSN_TEST_SELECTIONS Ball [New Selection]"), std::string::npos);
}

} // namespace
