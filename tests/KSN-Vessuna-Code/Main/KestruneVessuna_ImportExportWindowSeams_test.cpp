// The import and export windows as a new user meets them, driven at window
// pixels: File > Import of an OBJ with each option of the window, an OBJ
// taken as a morph target (of the same and of another vertex count), File >
// Export of the OBJ read back by the import window and of a MAT pose file,
// each window closed without Ok, and a morph set that replaces the morphs a
// sculpted step on the undo list had edited.
#include "KestruneVessuna_Run.h"

#include <cmath>
#include <iomanip>

namespace {

const std::vector<std::string> kOpenExport = {"click:[u]F[/u]ile", "click:[u]E[/u]xport..."};

// The check box shared by both windows, as the script (inside single quotes
// on the shell's command line) names it, and as the output names it.
const std::string kInternalNamesStep = "Use '\\''Internal Name'\\'' for groups";
const std::string kInternalNames = "Use 'Internal Name' for groups";

class ImportExportWindowSeams : public KestruneVessunaOutRun {
protected:
    void SetUp() override
    {
        KestruneVessunaOutRun::SetUp();
        Box = WriteTwoGroupBox(root / "out");
        // The box with its last corner pulled out to (5, 2, 2): a morph target.
        std::ifstream in(Box);
        std::ofstream pulled(root / "out" / "Pulled.obj");
        for (std::string line; std::getline(in, line);) pulled << (line == "v 4 1 1" ? "v 5 2 2" : line) << "\n";
        // Seven corners: no target of the box.
        std::ofstream(root / "out" / "Short.obj") << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\n"
                                                      "f 1 2 3 4\nf 5 6 7\n";
    }

    // File > Import of `file`: its dialog answered, the window open.
    std::vector<std::string> OpenImport(const fs::path& file) const { return {"f:" + file.string(), "c:404"}; }

    // The import window's scale field (right of its label): where a drag
    // selects its text, found once by a first run.
    const TNodeRect& ScaleField()
    {
        static TNodeRect field;
        if (field.w > 0) return field;
        std::vector<std::string> find = OpenImport(Box);
        find.push_back("node:Scale");
        const TScriptRun run = Steps(find);
        // The first shown "Scale" is the labelled field, 75 of its 150 pixels the label.
        if (!run.Nodes.count("Scale")) {
            ADD_FAILURE() << run.Run.output;
            return field;
        }
        const TNodeRect whole = run.Nodes.at("Scale");
        field = whole;
        field.x = whole.x + 75;
        field.w = whole.w - 75;
        return field;
    }

    // Selects the scale field's text with a drag and types `text` and Enter.
    std::string TypeScale(const std::string& text)
    {
        const TNodeRect& f = ScaleField();
        const int y = f.y + f.h / 2;
        return "p:" + At(f.x + f.w - 10, y) + ";m:" + At(f.x + 10, y) + ";m:" + At(f.x + 2, y) + ";r:" +
               At(f.x + 2, y) + ";k:" + text + "\\r;wait:300;fieldtext:" + At(f.x + f.w / 2, y);
    }

    std::string ScaleText() { return "fieldtext:" + At(ScaleField().x + ScaleField().w / 2, ScaleField().y + 10); }

    fs::path Box;
};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// "KSN_TEST_WIDGET NAME visible enabled pressed" of every shown widget of that name.
std::vector<std::string> ShownWidgetStates(const std::string& output, const std::string& name)
{
    std::vector<std::string> states;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_WIDGET " + name + " "))
        if (line.rfind("1 ", 0) == 0) states.push_back(line.substr(2));
    return states;
}

} // namespace

// Flip Normals, Flip UVs Horizontally, Scale Object with 250 typed and Center
// Object, chosen with the mouse, give the box exactly that: centred at the
// origin, 2.5 times its size, each polygon's corners reversed from its first
// and every u mirrored. The window opened again shows the choices as they
// were made; a scale of 2.5 percent typed there imports the box at 2.5
// percent and is shown as 2.5 the next time (it read 2 while 2.5 was used).
TEST_F(ImportExportWindowSeams, EveryImportOptionShapesTheObjectAndIsShownAgain)
{
    std::vector<std::string> steps = OpenImport(Box);
    steps = Join(steps, {"click:Flip Normals", "click:Flip UVs Horizontally", "click:Scale Object",
                         "click:Center Object", TypeScale("250"), "click:Ok", "wait:300", "geometry"});
    steps = Join(steps, OpenImport(Box));
    steps = Join(steps, {"widget:Flip Normals", "widget:Flip UVs Horizontally", "widget:Flip UVs Vertically",
                         "widget:Scale Object", "widget:Center Object", ScaleText(), "click:Flip Normals",
                         "click:Flip UVs Horizontally", TypeScale("2.5"), "click:Ok", "wait:300", "geometry"});
    steps = Join(steps, OpenImport(Box));
    steps = Join(steps, {ScaleText(), "click:Ok", "wait:300", "meshes"});
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);

    const std::vector<TGeometry> shapes = Geometries(run.Run.output);
    ASSERT_EQ(shapes.size(), 2u);
    const TGeometry& big = shapes[0];
    ASSERT_EQ(big.V.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // The file's corners: x 2 or 4, y and z -1 or 1, in that order.
        EXPECT_DOUBLE_EQ(big.V[i][0], (i & 4) ? 2.5 : -2.5);
        EXPECT_DOUBLE_EQ(big.V[i][1], (i & 2) ? 2.5 : -2.5);
        EXPECT_DOUBLE_EQ(big.V[i][2], (i & 1) ? 2.5 : -2.5);
    }
    EXPECT_EQ(big.VT, (std::vector<std::array<double, 2>>{{1, 0}, {0, 0}, {0, 1}, {1, 1}}));
    ASSERT_EQ(big.P.size(), 6u);
    // f 1/1 2/2 4/3 3/4 of the file, its corners reversed after the first.
    EXPECT_EQ(big.P[0].Corners, (std::vector<std::array<int, 2>>{{0, 0}, {2, 3}, {3, 2}, {1, 1}}));
    EXPECT_EQ(big.P[3].Material, 1);
    EXPECT_EQ(big.P[3].Group, 1);

    // Shown again as chosen: flips and centring on, the vertical flip off.
    EXPECT_EQ(ShownWidgetStates(run.Run.output, "Flip Normals"), (std::vector<std::string>{"1 1"}));
    EXPECT_EQ(ShownWidgetStates(run.Run.output, "Flip UVs Horizontally"), (std::vector<std::string>{"1 1"}));
    EXPECT_EQ(ShownWidgetStates(run.Run.output, "Flip UVs Vertically"), (std::vector<std::string>{"1 0"}));
    EXPECT_EQ(ShownWidgetStates(run.Run.output, "Scale Object"), (std::vector<std::string>{"1 1"}));
    EXPECT_EQ(ShownWidgetStates(run.Run.output, "Center Object"), (std::vector<std::string>{"1 1"}));

    std::vector<std::string> texts;
    for (const std::string& line : LinesAfter(run.Run.output, "KSN_TEST_FIELDTEXT "))
        texts.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(texts, (std::vector<std::string>{"250", "250", "2.5", "2.5"}));

    // 2.5 percent of the box, centred, neither flipped.
    const TGeometry& small = shapes[1];
    ASSERT_EQ(small.V.size(), 8u);
    EXPECT_NEAR(small.V[7][0], 0.025, 1e-6);
    EXPECT_NEAR(small.V[0][1], -0.025, 1e-6);
    EXPECT_EQ(small.VT, (std::vector<std::array<double, 2>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    ASSERT_EQ(small.P.size(), 6u);
    EXPECT_EQ(small.P[0].Corners, (std::vector<std::array<int, 2>>{{0, 0}, {1, 1}, {3, 2}, {2, 3}}));
    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_MESHES Box.obj ").size(), 3u);
}

// "As Morph Target" greys the options that shape a new object (the group
// names stay open) and a second click opens them again. Checked, Ok turns
// an OBJ of the box's vertex count into a morph named after the file,
// adding no object; one of another count is refused with the counts named,
// and nothing changes.
TEST_F(ImportExportWindowSeams, AnOBJBecomesAMorphTargetOnlyWithTheSameVertexCount)
{
    std::vector<std::string> steps = OpenImport(Box);
    steps = Join(steps, {"click:Ok", "wait:300"});
    steps = Join(steps, OpenImport(root / "out" / "Pulled.obj"));
    steps = Join(steps, {"click:As Morph Target", "widget:Scale Object", "widget:Flip Normals", "widget:Weld Vertices",
                         "widget:" + kInternalNamesStep, "click:As Morph Target", "widget:Scale Object",
                         "click:As Morph Target", "click:Ok", "wait:300", "morphs", "meshes"});
    steps = Join(steps, OpenImport(root / "out" / "Short.obj"));
    steps = Join(steps, {"widget:As Morph Target", "click:Ok", "wait:300", "morphs", "meshes"});
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);

    EXPECT_EQ(ShownWidgetStates(run.Run.output, "Scale Object"), (std::vector<std::string>{"0 0", "1 0"}));
    EXPECT_EQ(ShownWidgetStates(run.Run.output, "Flip Normals"), (std::vector<std::string>{"0 0"}));
    EXPECT_EQ(ShownWidgetStates(run.Run.output, "Weld Vertices"), (std::vector<std::string>{"0 0"}));
    EXPECT_EQ(ShownWidgetStates(run.Run.output, kInternalNames), (std::vector<std::string>{"1 0"}));
    EXPECT_EQ(ShownWidgetStates(run.Run.output, "As Morph Target"), (std::vector<std::string>{"1 1"}))
        << "the box keeps the user's last choice";

    const std::vector<std::string> morphs = LinesAfter(run.Run.output, "KSN_TEST_MORPHS Box.obj ");
    ASSERT_EQ(morphs.size(), 2u);
    EXPECT_NE(morphs[0].find("[Pulled:100]"), std::string::npos) << morphs[0];
    EXPECT_EQ(morphs[1], morphs[0]) << "the short file adds no morph";
    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_MESHES Box.obj "), (std::vector<std::string>{"8 6", "8 6"}));
    EXPECT_TRUE(LinesAfter(run.Run.output, "KSN_TEST_MESHES Pulled").empty());
    EXPECT_TRUE(LinesAfter(run.Run.output, "KSN_TEST_MESHES Short").empty());
    EXPECT_TRUE(run.Says("KSN_TEST_DIALOG: Cannot import this object as a morph target since it has a differet "
                         "number of vertices as the current object (7, should be 8)\n"));
}

// The box with its pulled morph leaves through File > Export > "OBJ File"
// with "Use 'Internal Name' for groups" and comes back through the import
// window as the same mesh in the pulled shape, with its groups and
// materials; with "Vertices only" the file holds no texture vertices and
// comes back as the same shape. "MAT Injection File" writes the box's two
// materials line by line, with the thumbnail beside the file.
TEST_F(ImportExportWindowSeams, AnExportedObjectComesBackAsTheSameMeshAndItsMaterialsAsAPoseFile)
{
    std::vector<std::string> steps = OpenImport(Box);
    steps = Join(steps, {"click:Ok", "wait:300", "geometry"});
    steps = Join(steps, OpenImport(root / "out" / "Pulled.obj"));
    steps = Join(steps, {"click:As Morph Target", "click:Ok", "wait:300"});
    steps = Join(steps, kOpenExport);
    steps = Join(steps, {"click:OBJ File", "click:" + kInternalNamesStep, "f:" + Out("Round.obj"), "click:Ok",
                         "wait:300"});
    steps = Join(steps, kOpenExport);
    steps = Join(steps, {"click:OBJ File", "click:Vertices only (for morph targets)", "f:" + Out("Shape.obj"),
                         "click:Ok", "wait:300"});
    steps = Join(steps, kOpenExport);
    steps = Join(steps, {"click:MAT Injection File", "f:" + Out("Skin.pz2"), "click:Ok", "wait:300"});
    steps = Join(steps, OpenImport(root / "out" / "Round.obj"));
    steps = Join(steps, {"widget:" + kInternalNamesStep, "click:As Morph Target", "click:Ok", "wait:300",
                         "geometry", "groups"});
    steps = Join(steps, OpenImport(root / "out" / "Shape.obj"));
    steps = Join(steps, {"click:Ok", "wait:300", "geometry", "report"});
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);

    const std::vector<TGeometry> shapes = Geometries(run.Run.output);
    ASSERT_EQ(shapes.size(), 3u);
    const TGeometry &box = shapes[0], &back = shapes[1], &shape = shapes[2];
    ASSERT_EQ(box.V.size(), 8u);
    TGeometry pulled = box;
    pulled.V[7] = {5, 2, 2, 0};
    EXPECT_EQ(back, pulled) << "the pulled shape, its texture vertices and polygons as they were";
    EXPECT_EQ(ShownWidgetStates(run.Run.output, kInternalNames), (std::vector<std::string>{"1 1"}))
        << "the choice made for the export is the import's too";
    EXPECT_TRUE(run.Says("KSN_TEST_GROUPS Round.obj [Front:3:0] [Back:3:0] other:0\n"));
    EXPECT_TRUE(run.Says("KSN_TEST_MATERIALS Round.obj [Red:3:0] [Blue:3:0] other:0\n"));

    const std::string written = ReadAll(Out("Shape.obj"));
    EXPECT_EQ(written.find("\nvt "), std::string::npos);
    EXPECT_NE(written.find("\nf 1//1 2//2 4//4 3//3\n"), std::string::npos) << written;
    EXPECT_EQ(shape.V, pulled.V);
    ASSERT_EQ(shape.P.size(), 6u);
    EXPECT_EQ(shape.P[0].Corners, (std::vector<std::array<int, 2>>{{0, -1}, {1, -1}, {3, -1}, {2, -1}}));

    const std::string red = "\tmaterial Red\n\t\t{\n\t\tKdColor 1.0000 0.0000 0.0000 1\n\t\ttMin 0.0000 \n"
                            "\t\ttMax 0.0000 \n\t\tbumpStrength 1.0000 \n\t\ttextureMap NO_MAP\n \t\t\t\t0 0 \n"
                            "\t\tbumpMap NO_MAP\n \t\t\t\t0 0 \n\t\ttransparencyMap NO_MAP\n \t\t\t\t0 0 \n\t\t}\n";
    std::string blue = red;
    blue.replace(blue.find("Red"), 3, "Blue");
    blue.replace(blue.find("1.0000 0.0000 0.0000"), 20, "0.0000 0.0000 1.0000");
    EXPECT_EQ(ReadAll(Out("Skin.pz2")),
              "{\nversion\n\t{\n\tnumber 4.01\n\t}\nfigure\n\t{\n" + red + blue + "\t}\n}\n");
    EXPECT_TRUE(fs::exists(Out("Skin.rsr")));
    // The panel wraps its lines at blanks; joined without them they read as written.
    std::string panel;
    for (const TReport& r : run.Reports)
        for (const std::string& m : r.Messages) panel += m;
    panel.erase(std::remove(panel.begin(), panel.end(), ' '), panel.end());
    EXPECT_NE(panel.find("ExportedtheMATfile" + Out("Skin.pz2")), std::string::npos) << panel;
}

// Each window closed by the close button of its title bar, after options
// were changed in it, and the export window's save dialog cancelled, leave
// the project as it was: no object comes in, nothing is written, the
// windows show the project's options again and the saved project holds them.
TEST_F(ImportExportWindowSeams, ClosingEachWindowWithoutOkChangesNothing)
{
    const std::string closeImport = "click:Import OBJ File@192,-10", closeExport = "click:[u]E[/u]xport...@215,-10";
    std::vector<std::string> steps = OpenImport(Box);
    steps = Join(steps, {"click:Flip Normals", "click:Scale Object", closeImport, "wait:300",
                         "node:Import OBJ File"});
    steps = Join(steps, OpenImport(Box));
    steps = Join(steps, {"widget:Flip Normals", "widget:Scale Object", closeImport, "wait:300"});
    // The import's own file dialog cancelled: no window at all.
    steps = Join(steps, {"f:", "c:404", "wait:300", "node:Import OBJ File"});
    steps = Join(steps, kOpenExport);
    steps = Join(steps, {"click:OBJ File", "click:Export groups", "click:Vertices only (for morph targets)", closeExport,
                         "wait:300", "node:Choose a file type..."});
    steps = Join(steps, kOpenExport);
    steps = Join(steps, {"widget:Export groups", "widget:Vertices only (for morph targets)", "click:Export groups",
                         "f:", "click:Ok", "wait:300", "node:Choose a file type...", closeExport, "wait:300",
                         "report", "f:" + Out("Closed.Kestrune"), "c:378", "wait:800"});
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);

    std::vector<int> shown;
    for (const char* name : {"Import OBJ File", "Choose a file type..."})
        for (const std::string& line : LinesAfter(run.Run.output, std::string("KSN_TEST_NODE ") + name + " "))
            shown.push_back(line.back() == '1');
    // Closed, closed (dialog cancelled), closed, open after the cancelled save dialog.
    EXPECT_EQ(shown, (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(ShownWidgetStates(run.Run.output, "Flip Normals"), (std::vector<std::string>{"1 0"}));
    EXPECT_EQ(ShownWidgetStates(run.Run.output, "Scale Object"), (std::vector<std::string>{"1 0"}));
    EXPECT_EQ(ShownWidgetStates(run.Run.output, "Export groups"), (std::vector<std::string>{"1 1"}));
    EXPECT_EQ(ShownWidgetStates(run.Run.output, "Vertices only (for morph targets)"), (std::vector<std::string>{"1 0"}));

    ASSERT_FALSE(run.Reports.empty());
    EXPECT_EQ(run.Reports[0].Objects, " [Ball]{3456}");
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(root / "out")) files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Box.mtl", "Box.obj", "Closed.Kestrune", "Pulled.obj", "Short.obj"}));
    const std::string project = ReadAll(Out("Closed.Kestrune"));
    for (const char* option : {"\tExportGroups\t1\n", "\tExportVerticesOnly\t0\n", "\tFlipNormalsOnImport\t0\n",
                               "\tScaleOnImport\t0\n"})
        EXPECT_NE(project.find(option), std::string::npos) << option;
}

// A stroke of the Bulge Chisel on the ball, then its morph set imported
// through the import window. Merged ("Merge Set" checked), the set's morphs
// join the ball's as one step, which Edit > Undo and Redo take back and make
// again. Replacing the morphs ("Merge Set" unchecked, the question answered
// Yes) deletes the morph the stroke edited: the undo and redo lists are
// emptied, and Undo says there is nothing to undo (it said "Undoing... Bulge
// Chisel" and put nothing back, the step gone).
TEST_F(ImportExportWindowSeams, ReplacingTheMorphsLeavesNoUndoStepThatCannotBeUndone)
{
    std::vector<std::string> steps = {"usetool:Bulge Chisel", "vp:0.0,0.1", "vm:0.05,0.12", "vm:0.1,0.14",
                                      "vr:0.1,0.14", "wait:300", "mesh"};
    steps = Join(steps, kOpenExport);
    steps = Join(steps, {"click:Morph Set", "f:" + Out("Ball.MorSet"), "click:Ok", "wait:300"});
    steps = Join(steps, OpenImport(Out("Ball.MorSet")));
    steps = Join(steps, {"widget:Merge Set", "click:Ok", "wait:300", "mesh", "c:148", "wait:300", "mesh", "c:149",
                         "wait:300", "mesh"});
    steps = Join(steps, OpenImport(Out("Ball.MorSet")));
    steps = Join(steps, {"click:Merge Set", "answer:y", "click:Ok", "wait:300", "mesh", "morphs", "c:148", "wait:300",
                         "mesh", "report"});
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);

    EXPECT_EQ(ShownWidgetStates(run.Run.output, "Merge Set"), (std::vector<std::string>{"1 1"}));
    EXPECT_TRUE(run.Says("KSN_TEST_DIALOG: This action will replace your existing morph set."));
    EXPECT_EQ(UndoRedo(run.Run.output), (std::vector<std::string>{"1 0", "2 0", "1 1", "2 0", "0 0", "0 0"}));
    const std::vector<TMesh> meshes = Meshes(run.Run.output);
    ASSERT_EQ(meshes.size(), 6u);
    EXPECT_NEAR(meshes[2].Positions, meshes[0].Positions, 1e-3) << "the merge undone";
    EXPECT_EQ(meshes[3].Positions, meshes[1].Positions) << "and redone";
    EXPECT_NEAR(meshes[4].Positions, meshes[0].Positions, 1e-3) << "the set's morph gives the stroke's shape";
    EXPECT_EQ(meshes[5].Positions, meshes[4].Positions);
    const std::vector<std::string> morphs = LinesAfter(run.Run.output, "KSN_TEST_MORPHS Ball ");
    ASSERT_EQ(morphs.size(), 1u);
    EXPECT_EQ(morphs[0], "[(Base Vertices):100] [Default Morph:100] [Temp Morph:100]");
    ASSERT_FALSE(run.Reports.empty());
    ASSERT_FALSE(run.Reports.back().Messages.empty());
    EXPECT_NE(run.Reports.back().Messages[0].find("There is nothing to undo"), std::string::npos)
        << run.Reports.back().Messages[0];
}

// The box moved up with Move Object leaves through File > Export as placed,
// and that file, read back through the import window "As Morph Target",
// adds a morph that changes nothing: the box stays where the user put it
// (it moved up a second time).
TEST_F(ImportExportWindowSeams, AnExportOfAMovedObjectReadBackAsATargetLeavesItWhereItIs)
{
    // Where the view shows the box: the mean of its corners, in the viewport's -1..1.
    const TScriptRun aim = Steps(Join(OpenImport(Box), {"click:Ok", "wait:300", "screen"}));
    double fx = 0.0, fy = 0.0;
    const std::vector<std::string> corners = LinesAfter(aim.Run.output, "KSN_TEST_SCREEN ");
    ASSERT_EQ(corners.size(), 8u) << aim.Run.output;
    for (const std::string& line : corners) {
        int index = 0;
        double x = 0.0, y = 0.0;
        std::istringstream(line) >> index >> x >> y;
        fx += x / 8.0, fy += y / 8.0;
    }
    auto at = [&](double up) {
        std::ostringstream text;
        text << std::fixed << std::setprecision(4) << fx << "," << fy + up;
        return text.str();
    };

    std::vector<std::string> steps = OpenImport(Box);
    steps = Join(steps, {"click:Ok", "wait:300", "polygons", "toolbutton:Move Object", "wait:200", "vp:" + at(0.0),
                         "vm:" + at(0.05), "vm:" + at(0.1), "vm:" + at(0.15), "wait:150", "vr:" + at(0.15),
                         "wait:300", "polygons"});
    steps = Join(steps, kOpenExport);
    steps = Join(steps, {"click:OBJ File", "f:" + Out("Moved.obj"), "click:Ok", "wait:300"});
    steps = Join(steps, OpenImport(root / "out" / "Moved.obj"));
    steps = Join(steps, {"click:As Morph Target", "click:Ok", "wait:300", "morphs", "polygons"});
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);

    std::vector<std::vector<std::array<double, 3>>> shown;
    for (const std::string& line : LinesAfter(run.Run.output, "KSN_TEST_VERTEX Box.obj ")) {
        int index = 0;
        std::array<double, 3> p{};
        std::istringstream(line) >> index >> p[0] >> p[1] >> p[2];
        if (index == 0) shown.emplace_back();
        shown.back().push_back(p);
    }
    ASSERT_EQ(shown.size(), 3u);
    ASSERT_EQ(shown[0].size(), 8u);
    EXPECT_GT(shown[1][0][1], shown[0][0][1] + 0.1) << "the drag moved the box up";
    EXPECT_EQ(Vertices(Out("Moved.obj")).size(), 8u);
    const std::vector<std::string> morphs = LinesAfter(run.Run.output, "KSN_TEST_MORPHS Box.obj ");
    ASSERT_EQ(morphs.size(), 1u);
    EXPECT_NE(morphs[0].find("[Moved:"), std::string::npos) << morphs[0];
    for (size_t i = 0; i < 8; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(shown[2][i][size_t(c)], shown[1][i][size_t(c)], 1e-4) << i << " " << c;
}
