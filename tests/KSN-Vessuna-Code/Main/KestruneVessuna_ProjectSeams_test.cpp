// A project's way through File > Save Project As and File > Open Project in
// the real program, driven at window pixels, with a kind of work that must
// still be usable after the project was opened again.
#include "KestruneVessuna_Run.h"

#include <cmath>

namespace {

class KestruneVessunaProjectSeams : public KestruneVessunaFigureRun {
protected:
    TScriptRun Steps(const std::vector<std::string>& steps)
    {
        return ReadScriptRun(KestruneVessunaRun::Steps(steps));
    }

    // The default ball with a one-quad OBJ imported beside it, saved as
    // "out/Quad.Kestrune"; answers the project, or nothing when that failed.
    fs::path SavedQuadProject()
    {
        const fs::path quad = root / "out" / "quad.obj", project = root / "out" / "Quad.Kestrune";
        std::ofstream(quad) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
        const TScriptRun made = Steps({"f:" + quad.string(), "c:404", "click:Ok", "f:" + project.string(), "c:378"});
        EXPECT_EQ(made.Run.status, 0) << made.Run.output;
        EXPECT_TRUE(fs::is_regular_file(project)) << made.Run.output;
        return made.Run.status == 0 && fs::is_regular_file(project) ? project : fs::path();
    }

};

} // namespace

// A figure sculpted and saved in one session is opened in the next through
// File > Open Project and written with the CR2 Export Wizard's Simple
// Morph(s): the figure keeps the sculpted chest as a morph target, with the
// moves the OBJ export of the same shape shows (it was written with no
// target at all, its body parts knowing none of their vertices).
TEST_F(KestruneVessunaProjectSeams, AFigureOpenedAgainIsWrittenWithItsMorphs)
{
    const fs::path project = root / "out" / "Sculpted figure.Kestrune";
    const std::vector<std::string> openWizard = {"click:[u]F[/u]ile", "click:[u]E[/u]xport...", "click:CR2 File",
                                                 "click:CR2 Export Wizard"};
    std::vector<std::string> first = {"f:" + Figure.string(), "c:404", "click:Ok", "usetool:Bulge Chisel",
                                      "vp:0.02,0.55", "vm:0.05,0.54", "vm:0.08,0.53", "vr:0.08,0.53", "mesh",
                                      "f:" + project.string(), "c:378"};
    // Where the wizard's first picture (Simple Morph(s)) is: left of its
    // title, the pictures 128 pixels high.
    first.insert(first.end(), openWizard.begin(), openWizard.end());
    first.push_back("node:Simple Morph(s)");
    const TScriptRun saved = Steps(first);
    SCOPED_TRACE(saved.Run.output);
    ASSERT_EQ(saved.Run.status, 0);
    ExpectEveryClickFound(saved.Run);
    ASSERT_TRUE(fs::exists(project));
    ASSERT_TRUE(saved.Nodes.count("Simple Morph(s)"));
    const TNodeRect title = saved.Nodes.at("Simple Morph(s)");
    const std::string picture = std::to_string(title.x - 128 - 8) + "," + std::to_string(title.y + 64);
    const std::vector<TMesh> sculpted = Meshes(saved.Run.output);
    ASSERT_EQ(sculpted.size(), 1u);

    std::vector<std::string> second = {"f:" + project.string(), "c:368", "mesh"};
    second.insert(second.end(), openWizard.begin(), openWizard.end());
    for (const std::string& s : {"p:" + picture, "r:" + picture, "f:" + Out("fig.CR2"), std::string("click:Ok"),
                                 std::string("click:[u]F[/u]ile"), std::string("click:[u]E[/u]xport..."),
                                 std::string("click:OBJ File"), "f:" + Out("fig.OBJ"), std::string("click:Ok")})
        second.push_back(s);
    const TScriptRun reopened = Steps(second);
    SCOPED_TRACE(reopened.Run.output);
    ASSERT_EQ(reopened.Run.status, 0);
    ExpectEveryClickFound(reopened.Run);
    const std::vector<TMesh> opened = Meshes(reopened.Run.output);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NEAR(opened[0].Positions, sculpted[0].Positions, 1e-6 * std::abs(sculpted[0].Positions))
        << "the project came back with the sculpted shape";

    // The OBJ holds the sculpted shape; the CR2 holds the same moves as
    // deltas of the chest, numbered within the chest.
    const std::vector<std::array<double, 3>> before = Vertices(Geometry), after = Vertices(Out("fig.OBJ"));
    ASSERT_EQ(before.size(), size_t(2 * kPartVertices));
    ASSERT_EQ(after.size(), before.size());
    auto deltas = Deltas(Out("fig.CR2"));
    EXPECT_EQ(deltas.count("hip:1"), 0u) << "the stroke stayed on the chest";
    const std::map<int, std::array<double, 3>>& chest = deltas["chest:1"];
    EXPECT_GT(chest.size(), 5u) << "the sculpted chest is a morph target of the figure";
    int moved = 0;
    for (size_t i = size_t(kPartVertices); i < before.size(); ++i) {
        const auto found = chest.find(int(i) - kPartVertices);
        for (int c = 0; c < 3; ++c) {
            const double expected = found == chest.end() ? 0.0 : found->second[size_t(c)];
            EXPECT_NEAR(after[i][size_t(c)] - before[i][size_t(c)], expected, 2e-7) << "vertex " << i;
        }
        moved += found != chest.end();
    }
    EXPECT_EQ(moved, int(chest.size()));
}

// A map layer painted and then hidden with its row's state button stays
// hidden when the project is opened again: the ball shows as it did before
// saving (it came back with the hidden paint shown), and so does the row.
TEST_F(KestruneVessunaProjectSeams, AHiddenMapLayerStaysHiddenWhenTheProjectIsOpenedAgain)
{
    const char* const invitation = "Right Click to create a layer";
    // The panel opens with a click on its toggle, 8 pixels in from its right end.
    const std::string openPanel = "click:Image Maps@222,7";
    const TScriptRun look = Steps({openPanel, std::string("node:") + invitation, "report"});
    ASSERT_EQ(look.Run.status, 0) << look.Run.output;
    ASSERT_TRUE(look.Nodes.count(invitation)) << look.Run.output;
    ASSERT_EQ(look.Reports.size(), 1u) << look.Run.output;
    const std::string invite = look.Nodes.at(invitation).Centre();
    const int* viewport = look.Reports[0].Viewport;
    const int cx = viewport[0] + viewport[2] / 2, cy = viewport[1] + viewport[3] / 2;
    auto at = [](int x, int y) { return std::to_string(x) + "," + std::to_string(y); };
    const std::string centre = "px:" + at(cx, cy);

    const fs::path project = root / "out" / "Hidden paint.Kestrune";
    // The row's state button, left of its caption: shown, then locked, then hidden.
    const std::string stateButton = "click:Paint@-11,7";
    std::vector<std::string> paint = {openPanel, "P:" + invite, "R:" + invite, "click:Create New Layer...",
                                      "k:Paint", "click:Ok", "wait:300", "toolbutton:Paint Brush", "wait:200",
                                      "p:" + at(cx - 60, cy)};
    for (int x = cx - 50; x <= cx + 60; x += 10) paint.push_back("m:" + at(x, cy));
    const std::vector<std::string> hide = {"wait:150", "r:" + at(cx + 60, cy), "wait:800", centre, stateButton,
                                           "wait:300", stateButton, "wait:300", centre, "f:" + project.string(),
                                           "c:378"};
    paint.insert(paint.end(), hide.begin(), hide.end());
    const TScriptRun saved = Steps(paint);
    SCOPED_TRACE(saved.Run.output);
    ASSERT_EQ(saved.Run.status, 0);
    ExpectEveryClickFound(saved.Run);
    ASSERT_TRUE(fs::exists(project));
    ASSERT_EQ(saved.Pixels.size(), 2u);
    const TPixel painted = saved.Pixels[0], hidden = saved.Pixels[1];
    ASSERT_GT(std::abs(painted.Sum() - hidden.Sum()), 60) << "hiding the layer took its paint off the ball";

    const TScriptRun reopened = Steps({"f:" + project.string(), "c:368", "wait:300", centre, openPanel,
                                       "wait:300", centre});
    SCOPED_TRACE(reopened.Run.output);
    ASSERT_EQ(reopened.Run.status, 0);
    ExpectEveryClickFound(reopened.Run);
    ASSERT_EQ(reopened.Pixels.size(), 2u);
    for (const TPixel& p : reopened.Pixels)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p.Rgb[c], hidden.Rgb[c], 2) << "channel " << c;
}

// The object's "Reference Object" box ticked and its symmetry "Precision"
// raised from 6 to 8 in the Manager tab stay so in the reopened project
// (both came back at their defaults): the box shows its tick, and the
// project saved again from the reopened one holds both settings.
TEST_F(KestruneVessunaProjectSeams, AnObjectsReferenceBoxAndSymmetryPrecisionComeBackWithTheProject)
{
    // The Manager tab, the Ball's row opened with its expander left of the caption.
    const std::vector<std::string> openBall = {"click:Manager", "wait:200", "click:Ball@-5,7", "wait:300"};
    std::vector<std::string> find = openBall;
    find.push_back("node:Reference Object");
    find.push_back("node:Precision");
    const TScriptRun look = Steps(find);
    ASSERT_EQ(look.Run.status, 0) << look.Run.output;
    ASSERT_TRUE(look.Nodes.count("Reference Object") && look.Nodes.count("Precision")) << look.Run.output;
    const TNodeRect box = look.Nodes.at("Reference Object"), precision = look.Nodes.at("Precision");
    auto at = [](int x, int y) { return std::to_string(x) + "," + std::to_string(y); };
    // The tick's green stroke, inside the box at the row's left end.
    const std::string tick = "px:" + at(box.x + 7, box.y + 10);
    // The precision field's arrow opens its gauge below it; a drag along the
    // gauge to the right sets 8.
    const int arrowX = precision.x + 143, arrowY = precision.y + 7;
    const std::string gauge = at(arrowX - 13, arrowY + 17);

    const fs::path project = root / "out" / "Reference.Kestrune", again = root / "out" / "Again.Kestrune";
    std::vector<std::string> edit = openBall;
    for (const std::string& s : {tick, std::string("click:Reference Object"), std::string("wait:300"), tick,
                                 "p:" + at(arrowX, arrowY), "m:" + at(arrowX - 8, arrowY + 17), "m:" + gauge,
                                 "r:" + gauge, std::string("wait:300"), "f:" + project.string(), std::string("c:378")})
        edit.push_back(s);
    const TScriptRun saved = Steps(edit);
    SCOPED_TRACE(saved.Run.output);
    ASSERT_EQ(saved.Run.status, 0);
    ExpectEveryClickFound(saved.Run);
    ASSERT_EQ(saved.Pixels.size(), 2u);
    const TPixel unticked = saved.Pixels[0], ticked = saved.Pixels[1];
    ASSERT_GT(std::abs(ticked.Sum() - unticked.Sum()), 60) << "the box shows its tick";
    const std::string first = ReadAll(project);
    ASSERT_NE(first.find("\tSymmetryPrecision\t8.00000000\n"), std::string::npos) << "the drag set 8";

    std::vector<std::string> reopen = {"f:" + project.string(), "c:368"};
    reopen.insert(reopen.end(), openBall.begin(), openBall.end());
    reopen.push_back(tick);
    reopen.push_back("f:" + again.string());
    reopen.push_back("c:378");
    const TScriptRun reopened = Steps(reopen);
    SCOPED_TRACE(reopened.Run.output);
    ASSERT_EQ(reopened.Run.status, 0);
    ExpectEveryClickFound(reopened.Run);
    ASSERT_EQ(reopened.Pixels.size(), 1u);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(reopened.Pixels[0].Rgb[c], ticked.Rgb[c], 2) << "channel " << c;
    const std::string second = ReadAll(again);
    EXPECT_NE(second.find("\tReferenceObject\t1\n"), std::string::npos);
    EXPECT_NE(second.find("\tSymmetryPrecision\t8.00000000\n"), std::string::npos);
}

// A project kept elsewhere and opened through a link to it, then saved with
// File > Save (Ctrl+S), goes into the file the link names: the link stays,
// and the project opened from that file holds the work. The save used to
// put a new file in the link's place and leave the linked one as it was.
TEST_F(KestruneVessunaProjectSeams, AProjectOpenedThroughALinkIsSavedIntoTheFileItNames)
{
    fs::create_directories(root / "out" / "store");
    const fs::path real = root / "out" / "store" / "Real.Kestrune", link = root / "out" / "Link.Kestrune";
    const fs::path quad = root / "out" / "quad.obj";
    std::ofstream(quad) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
    const TScriptRun made = Steps({"f:" + real.string(), "c:378"});
    ASSERT_EQ(made.Run.status, 0) << made.Run.output;
    fs::create_symlink("store/Real.Kestrune", link);

    const TScriptRun saved = Steps({"f:" + link.string(), "c:368", "f:" + quad.string(), "c:404", "click:Ok",
                                    "wait:300", "K:c:s", "wait:500", "report"});
    SCOPED_TRACE(saved.Run.output);
    ASSERT_EQ(saved.Run.status, 0);
    ASSERT_FALSE(saved.Reports.empty());
    ASSERT_NE(saved.Reports.back().Objects.find("[quad.obj]"), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(link));

    const TScriptRun reopened = Steps({"f:" + real.string(), "c:368", "report"});
    SCOPED_TRACE(reopened.Run.output);
    ASSERT_EQ(reopened.Run.status, 0);
    ASSERT_FALSE(reopened.Reports.empty());
    EXPECT_NE(reopened.Reports.back().Objects.find("[quad.obj]"), std::string::npos);
}

// A project named at start-up opens, whatever "Open Default Project" says,
// and keeps its name: Ctrl+S writes it back without a dialog. One that is
// not there leaves the default project open (or none, with the setting
// off) and says so. The default project opened without a word in its
// place, nothing opened with the setting off, and Save asked for a name.
TEST_F(KestruneVessunaProjectSeams, AProjectNamedAtStartUpOpensAndIsSavedBackOrIsReported)
{
    const fs::path project = SavedQuadProject();
    ASSERT_FALSE(project.empty());
    const fs::path settings = root / "home" / ".KestruneVessuna" / "Kestrune_Vessuna_v4.ini";

    struct TCase {
        bool OpenDefault;
        fs::path File;
        const char* Objects;
        bool Said;
    } cases[] = {
        {true, project, " [Ball]{3456} [quad.obj]{1}", false},
        {true, root / "out" / "Missing.Kestrune", " [Ball]{3456}", true},
        {false, project, " [Ball]{3456} [quad.obj]{1}", false},
        {false, root / "out" / "Missing.Kestrune", "", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File.string() + (c.OpenDefault ? ", default project on" : ", default project off"));
        fs::create_directories(settings.parent_path());
        std::ofstream(settings) << "LoadDefaultProject\t" << (c.OpenDefault ? 1 : 0) << "\n";
        const std::string before = fs::exists(c.File) ? ReadAll(c.File) : "";
        // Hiding the selected half changes the project; Ctrl+S saves it.
        const TScriptRun run =
            ReadScriptRun(Script("wait:300;report;selecty:0.5;c:239;K:c:s;wait:500;quit", "'" + c.File.string() + "'"));
        SCOPED_TRACE(run.Run.output);
        ASSERT_EQ(run.Run.status, 0);
        ASSERT_FALSE(run.Reports.empty());
        EXPECT_EQ(run.Reports[0].Objects, c.Objects);
        EXPECT_EQ(run.Says("Cannot open the file"), c.Said);
        if (c.Said) continue;
        EXPECT_EQ(run.Run.output.find("KSN_TEST_FILE_DIALOG"), std::string::npos) << "Save asked for a name";
        EXPECT_TRUE(ReadAll(c.File) != before) << "Save wrote the project back";
        std::ofstream(c.File, std::ios::binary) << before;
    }
}

// Started from the project's own folder with the project's bare name (as a
// shell user or a file manager does), the program finds its own files above
// its executable and opens the project; it ended at once for want of its
// data when only the folder it was started from was searched.
TEST_F(KestruneVessunaProjectSeams, StartedFromAProjectsFolderTheProgramOpensTheProjectByName)
{
    const fs::path project = SavedQuadProject();
    ASSERT_FALSE(project.empty());

    const TScriptRun run = ReadScriptRun(Script("wait:300;report;quit", "Quad.Kestrune", (root / "out").string()));
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_EQ(run.Reports[0].Objects, " [Ball]{3456} [quad.obj]{1}");
    EXPECT_FALSE(run.Says("Cannot open the file"));
}

// Save Project As with a name typed without the project's extension, or
// with another one, where the project of that name is there: the user is
// asked about the file the save would replace, and No keeps it (it was
// replaced without a question: the dialog had asked about the name typed).
TEST_F(KestruneVessunaProjectSeams, SavingAsANameThatBecomesAnotherProjectAsksFirst)
{
    const fs::path quad = root / "out" / "quad.obj", dragon = root / "out" / "dragon.Kestrune";
    std::ofstream(quad) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
    const TScriptRun made = Steps({"f:" + dragon.string(), "c:378"});
    ASSERT_EQ(made.Run.status, 0) << made.Run.output;
    const std::string before = ReadAll(dragon);
    ASSERT_FALSE(before.empty());

    for (const char* typed : {"dragon.v2", "dragon"}) {
        SCOPED_TRACE(typed);
        const std::string name = (root / "out" / typed).string();
        const TScriptRun kept = Steps({"f:" + quad.string(), "c:404", "click:Ok", "answer:n", "f:" + name, "c:378"});
        ASSERT_EQ(kept.Run.status, 0) << kept.Run.output;
        EXPECT_EQ(ReadAll(dragon), before) << kept.Run.output;
        EXPECT_FALSE(fs::exists(root / "out" / typed));
    }
    const TScriptRun replaced = Steps({"f:" + quad.string(), "c:404", "click:Ok", "answer:y",
                                       "f:" + (root / "out" / "dragon").string(), "c:378"});
    ASSERT_EQ(replaced.Run.status, 0) << replaced.Run.output;
    EXPECT_NE(ReadAll(dragon), before);
    EXPECT_NE(ReadAll(dragon).find("quad.obj"), std::string::npos);
}

// The main view panned and turned, and the Top view (Aux 1, in the four-view
// layout, unlocked) panned and turned too, then File > New Project: the
// views turned back to their standard directions but kept looking at the
// panned points, so the new project's first object came in off the middle of
// the view or out of it. Now every view looks at the world's centre again,
// turned and locked as at start-up.
TEST_F(KestruneVessunaProjectSeams, NewProjectGivesEveryViewItsStartUpLook)
{
    const std::vector<std::string> four = {"click:[u]V[/u]iewports", "hover:Con[u]f[/u]iguration...",
                                           "click:Four Viewports", "sleep:300"};
    std::vector<std::string> look = {"report"};
    look.insert(look.end(), four.begin(), four.end());
    look.push_back("node:Viewport 1");
    const TScriptRun layout = Steps(look);
    ASSERT_EQ(layout.Run.status, 0) << layout.Run.output;
    ASSERT_EQ(layout.Reports.size(), 1u) << layout.Run.output;
    ASSERT_TRUE(layout.Nodes.count("Viewport 1")) << layout.Run.output;
    const int* main = layout.Reports[0].Viewport;
    const TNodeRect aux = layout.Nodes.at("Viewport 1");
    ASSERT_GT(main[2], 100);
    ASSERT_GT(aux.w, 100);

    // A pan drag and a turning drag about a point well inside a panel.
    const auto drags = [](int x, int y) {
        std::vector<std::string> steps;
        for (const char* tool : {"usetool:Pan View", "usetool:Rotate View"}) {
            steps.push_back(tool);
            steps.push_back("p:" + At(x, y));
            steps.push_back("m:" + At(x + 20, y + 12));
            steps.push_back("m:" + At(x + 40, y + 24));
            steps.push_back("r:" + At(x + 40, y + 24));
            steps.push_back("wait:300");
        }
        return steps;
    };
    std::vector<std::string> steps = {"views"};
    for (const std::string& s : drags(main[0] + main[2] / 2, main[1] + main[3] / 2)) steps.push_back(s);
    steps.insert(steps.end(), four.begin(), four.end());
    const int ax = aux.x + aux.w / 2, ay = aux.y + aux.h * 2 / 3;
    for (const std::string& s : {std::string("click:Top (Auto)"), std::string("click:Lock"), "p:" + At(ax, ay),
                                 "r:" + At(ax, ay), std::string("sleep:300")})
        steps.push_back(s);
    for (const std::string& s : drags(ax, ay)) steps.push_back(s);
    for (const char* s : {"views", "click:[u]F[/u]ile", "click:[u]N[/u]ew Project", "wait:500", "views"})
        steps.push_back(s);
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TViews> views = ReadViews(run.Run.output);
    ASSERT_EQ(views.size(), 3u);
    const TViews &start = views[0], &moved = views[1], &fresh = views[2];
    for (int i : {0, 1}) {
        SCOPED_TRACE("viewport " + std::to_string(i));
        float away = 0.0f;
        for (int k = 0; k < 3; ++k) away += std::fabs(moved.View[i].LookAt[k] - start.View[i].LookAt[k]);
        ASSERT_GT(away, 1e-3f) << "the drags panned the view";
    }
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("viewport " + std::to_string(i));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(fresh.View[i].LookAt[k], 0.0f, 1e-6f);
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(fresh.View[i].Rotation[k], start.View[i].Rotation[k], 1e-6f);
        EXPECT_EQ(fresh.View[i].Locked, start.View[i].Locked);
        EXPECT_EQ(fresh.View[i].Auto, start.View[i].Auto);
    }
}
