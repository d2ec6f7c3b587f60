// Imports as a user meets them in the real program, driven at window pixels:
// a figure file that cannot be imported leaves the scene and the view as
// they were and says why; OBJ files imported as morph targets give a shape
// that Undo and Redo and the project opened again give back bit for bit.
#include "KestruneVessuna_Run.h"

#include <fstream>

namespace {

using namespace ksn_run;

class KestruneVessunaImportSeams : public KestruneVessunaFigureRun {};

// The message panel's text as one: the panel wraps a message over lines that
// keep its blanks.
std::string PanelText(const TReport& r)
{
    std::string text;
    for (const std::string& line : r.Messages) text += line;
    return text;
}

} // namespace

// The user has turned the view away from the framing; File > Import of a
// figure file that cannot be read adds nothing, shows why, and leaves the
// view where the user put it: a failed import has nothing new to frame.
// A good figure imported afterwards is framed as before.
TEST_F(KestruneVessunaImportSeams, AFailedFigureImportLeavesTheViewAndSaysWhy)
{
    struct TCase {
        const char* file;
        const char* text;
        const char* says;
    };
    const TCase cases[] = {
        {"compressed.cr2", "{\nfigureResFile :Runtime:Geometries:fig:fig.obz\n}\n",
         "This one links to a compressed OBJ file (OBZ)"},
        {"unbalanced.cr2", "{\nfigureResFile :Runtime:Geometries:fig:fig.obj\n}\n}\n",
         "( '}' found without a matching '{' )"},
        {"empty.cr2", "", "the file is empty"},
        {"nogeometry.cr2", "{\nversion\n\t{\n\tnumber 4.01\n\t}\n}\n", "names no figure geometry"},
    };
    const fs::path folder = Figure.parent_path();
    std::vector<std::string> steps = {"report", "usetool:Pan View", "p:400,300", "m:440,320", "m:480,340",
                                      "r:480,340", "sleep:300", "views"};
    for (const TCase& c : cases) {
        std::ofstream(folder / c.file, std::ios::binary) << c.text;
        steps = Join(steps, {"f:" + (folder / c.file).string(), "c:404", "click:Ok", "wait:500", "views", "report"});
    }
    steps = Join(Join(steps, ImportFigure(Figure)), {"wait:300", "views", "report"});
    const TScriptRun run = ReadScriptRun(KestruneVessunaRun::Steps(steps));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    const std::vector<TViews> views = ReadViews(run.Run.output);
    ASSERT_EQ(views.size(), std::size(cases) + 2) << run.Run.output;
    ASSERT_EQ(run.Reports.size(), std::size(cases) + 2) << run.Run.output;
    const TView& panned = views[0].View[0];
    const TView& framed = views.back().View[0];

    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].file);
        const TView& after = views[i + 1].View[0];
        for (int k = 0; k < 3; ++k) EXPECT_EQ(after.LookAt[k], panned.LookAt[k]) << k;
        EXPECT_EQ(after.Zoom, panned.Zoom);
        for (int k = 0; k < 16; ++k) EXPECT_EQ(after.Rotation[k], panned.Rotation[k]) << k;
        EXPECT_NE(PanelText(run.Reports[i + 1]).find(cases[i].says), std::string::npos)
            << "the user learns why nothing came in";
        EXPECT_EQ(run.Reports[i + 1].Objects, run.Reports[0].Objects) << "nothing was added";
    }
    // The figure that does import is framed.
    bool moved = framed.Zoom != panned.Zoom;
    for (int k = 0; k < 3; ++k) moved = moved || framed.LookAt[k] != panned.LookAt[k];
    EXPECT_TRUE(moved) << "a figure imported is framed";
    EXPECT_NE(run.Reports.back().Objects, run.Reports[0].Objects) << "the figure came in";
}

// The ball's shape is summed morph by morph in the order of its morph tree,
// which the Manager keeps sorted by name. OBJ files imported "As Morph
// Target" lift one vertex on the ball's equator (z = 0 in the file) by 1, 1
// and 1.5e-7: summed in the order of their names (A, B, C) the vertex ends
// at 2, in the order imported (A, C, B) one bit above. What the imports show
// is what Undo and Redo of the last one and the project saved and opened
// again show, bit for bit: the morphs go where the Manager sorts them.
TEST_F(KestruneVessunaImportSeams, MorphTargetsKeepTheShapeTheirImportShowed)
{
    fs::create_directories(root / "out");
    const fs::path ball = root / "out" / "ball.OBJ";
    const TRun exported = Steps({"click:[u]F[/u]ile", "click:[u]E[/u]xport...", "click:OBJ File", "f:" + ball.string(),
                                 "click:Ok", "wait:500"});
    ASSERT_EQ(exported.status, 0) << exported.output;
    std::vector<std::string> lines;
    {
        std::ifstream in(ball, std::ios::binary);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    // The first vertex on the equator.
    size_t equator = lines.size();
    for (size_t i = 0; i < lines.size() && equator == lines.size(); ++i)
        if (lines[i].rfind("v ", 0) == 0 && lines[i].size() > 11 &&
            lines[i].compare(lines[i].size() - 11, 11, " 0.00000000") == 0)
            equator = i;
    ASSERT_LT(equator, lines.size()) << "the ball has a vertex at z = 0";
    const auto target = [&](const char* name, const char* z) {
        std::string line = lines[equator];
        line.replace(line.size() - 10, 10, z);
        std::ofstream out(root / "out" / name, std::ios::binary);
        for (size_t i = 0; i < lines.size(); ++i) out << (i == equator ? line : lines[i]) << "\n";
        return (root / "out" / name).string();
    };
    const std::string a = target("A.obj", "1"), b = target("B.obj", "0.00000015"), c = target("C.obj", "1");
    const fs::path project = root / "out" / "targets.Kestrune";

    const std::vector<std::string> imports = {"f:" + a, "c:404", "click:As Morph Target", "click:Ok", "wait:300",
                                              "f:" + c, "c:404", "click:Ok", "wait:300",
                                              "f:" + b, "c:404", "click:Ok", "wait:300"};
    const std::vector<std::string> undoRedo = {EditMenu("[u]U[/u]ndo") + "morphs", EditMenu("[u]R[/u]edo") + "report"};
    const std::vector<std::string> saveOpen = {"f:" + project.string(), "c:378", "wait:500",
                                               "f:" + project.string(), "c:368", "wait:500", "report", "morphs"};
    const TScriptRun run =
        ReadScriptRun(KestruneVessunaRun::Steps(Join(Join(Join(imports, {"morphs", "report"}), undoRedo), saveOpen)));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    ExpectEveryClickFound(run.Run);
    const std::vector<std::string> morphs = LinesAfter(run.Run.output, "KSN_TEST_MORPHS Ball ");
    ASSERT_EQ(morphs.size(), 3u) << run.Run.output;
    EXPECT_NE(morphs[0].find("[A:100] [B:100] [C:100]"), std::string::npos) << morphs[0];
    EXPECT_NE(morphs[1].find("[A:100] [C:100]"), std::string::npos) << "Undo took B out: " << morphs[1];
    EXPECT_EQ(morphs[2], morphs[0]);
    ASSERT_EQ(run.Reports.size(), 3u) << run.Run.output;
    const std::map<std::string, std::string> imported = Fingerprints(run.Run.output, 0);
    ASSERT_EQ(imported.count("Ball"), 1u) << run.Run.output;
    EXPECT_EQ(Fingerprints(run.Run.output, 1), imported) << "Undo and Redo of the last import";
    EXPECT_EQ(Fingerprints(run.Run.output, 2), imported) << "the project saved and opened again";
}
