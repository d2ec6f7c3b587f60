// Rows of the Manager tab dragged with the pointer onto other rows of the
// running program: objects reordered and moved into object folders, selection
// presets moved into their folders, drops onto rows of another kind and onto
// empty space, each checked in the tree and after saving and reopening the
// project; and the CR2 options of File > Export, each checked in the files it
// writes.
#include "KestruneVessuna_Run.h"

namespace {

// The Manager tab's title in the side column's tab bar.
const std::string ManagerTab = "p:873,42;r:873,42;";

std::string Click(const TNodeRect& r) { return "p:" + r.Centre() + ";r:" + r.Centre() + ";"; }
std::string RightClick(const TNodeRect& r) { return "P:" + r.Centre() + ";R:" + r.Centre() + ";"; }

// The Manager's rows stand one under the other at a fixed step; a caption
// sits near the top of its 16-pixel row. The pointer stays right of the
// rows' expand buttons, which take no drops.
struct TRows {
    int X = 0, FirstY = 0, Step = 0;   // where the pointer goes, caption y of row 0, the step to the next row
    TRows(const TNodeRect& first, const TNodeRect& second) : X(first.x + 60), FirstY(first.y), Step(second.y - first.y) {}
    int Upper(int row) const { return FirstY + Step * row + 2; }
    int Middle(int row) const { return FirstY + Step * row + 6; }
    int Lower(int row) const { return FirstY + Step * row + 12; }
    // A drag of row `from` to the height y, in 10-pixel steps.
    std::string Drag(int from, int y) const { return DragSteps(X, Middle(from), X, y, 300); }
};

class KestruneVessunaManagerDrag : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        Box = WriteTwoGroupBox(root);
        Plate = root / "Plate.obj";
        std::ofstream plate(Plate);
        for (int j = 0; j <= 2; ++j)
            for (int i = 0; i <= 2; ++i) plate << "v " << -3.5 + 0.5 * i << " " << -0.5 + 0.5 * j << " 0\n";
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const int a = j * 3 + i + 1;
                plate << "f " << a << " " << a + 1 << " " << a + 4 << " " << a + 3 << "\n";
            }
    }

    TScriptRun Script(const std::string& script, const std::string& arguments = "")
    {
        return ReadScriptRun(KestruneVessunaRun::Script(script, arguments));
    }

    // The Manager tab with the box and the plate imported: the rows read
    // "Objects", "Ball", "Box.obj", "Plate.obj".
    std::string Imported() const
    {
        return ManagerTab + "f:" + Box.string() + ";c:404;click:Ok;f:" + Plate.string() + ";c:404;click:Ok;wait:300;";
    }

    // The same with an object folder "Things" made from the Edit menu; it
    // lists first: "Objects", "Things", "Ball", "Box.obj", "Plate.obj".
    std::string ImportedWithFolder() const
    {
        return Imported() + "click:[u]E[/u]dit;hover:[u]O[/u]bjects...;click:Create Object Folder...;wait:500;"
                            "k:Things\\r;wait:300;";
    }

    fs::path Box, Plate;
};

// The rows' caption as "report" lists them, from `from` up to the next
// top-level row after it.
std::string Section(const TReport& r, const std::string& from)
{
    const size_t at = r.TreeRows.find(from);
    if (at == std::string::npos) return "";
    const size_t end = r.TreeRows.find(" [0:", at + from.size());
    return r.TreeRows.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

} // namespace

// A right click on the "Objects" folder row opens the objects menu, whose
// Create Object Folder... makes the folder to be named; the current object
// stays the plate. The folder's row opened nothing.
TEST_F(KestruneVessunaManagerDrag, ARightClickOnAFolderRowOpensTheObjectsMenu)
{
    const TScriptRun first = Script(Imported() + "node:Objects;quit");
    ASSERT_TRUE(first.Nodes.count("Objects")) << first.Run.output;
    const std::string script = Imported() + RightClick(first.Nodes.at("Objects")) + "wait:200;";
    const TScriptRun run =
        Script(script + "node:Create Object Folder...;click:Create Object Folder...;k:Things\\r;wait:300;report;quit");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_EQ(Section(run.Reports[0], "[0:Objects]"),
              "[0:Objects] [1:Things] [1:Ball] [1:Box.obj] [1:Plate.obj]");
    EXPECT_EQ(run.Reports[0].Current.rfind("[Plate.obj]", 0), 0u) << run.Reports[0].Current;
}

// A click on the "Objects" row highlights it; objects dragged next still go
// where they are dropped: onto a folder's row into the folder, onto the
// lower half of a row after it, onto the upper half before it. The project
// saved then opens with the folder holding them in that order. (With the
// "Objects" row highlighted every such drag left the objects where they were.)
TEST_F(KestruneVessunaManagerDrag, ObjectsDraggedAfterAClickOnTheObjectsRowLandWhereDropped)
{
    const std::string made = ImportedWithFolder();
    const TScriptRun first = Script(made + "report;node:Objects;node:Things;quit");
    ASSERT_EQ(first.Reports.size(), 1u) << first.Run.output;
    ASSERT_EQ(Section(first.Reports[0], "[0:Objects]"), "[0:Objects] [1:Things] [1:Ball] [1:Box.obj] [1:Plate.obj]")
        << first.Run.output;
    ASSERT_TRUE(first.Nodes.count("Objects") && first.Nodes.count("Things")) << first.Run.output;
    const TRows rows(first.Nodes.at("Objects"), first.Nodes.at("Things"));
    ASSERT_GE(rows.Step, 16);

    const fs::path saved = root / "Folders.Kestrune";
    std::string script = made + Click(first.Nodes.at("Objects")) + "wait:200;";
    // The plate (row 4) onto the folder (row 1), the box (row 4 then) onto the
    // lower half of the plate (row 2), the ball (row 4 then) onto the upper
    // half of the plate.
    script += rows.Drag(4, rows.Middle(1)) + "report;" + rows.Drag(4, rows.Lower(2)) + "report;" +
              rows.Drag(4, rows.Upper(2)) + "report;f:" + saved.string() + ";c:378;wait:300;quit";
    const TScriptRun run = Script(script);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ASSERT_EQ(run.Reports.size(), 3u);
    EXPECT_EQ(Section(run.Reports[0], "[0:Objects]"), "[0:Objects] [1:Things] [2:Plate.obj] [1:Ball] [1:Box.obj]");
    EXPECT_EQ(Section(run.Reports[1], "[0:Objects]"), "[0:Objects] [1:Things] [2:Plate.obj] [2:Box.obj] [1:Ball]");
    EXPECT_EQ(Section(run.Reports[2], "[0:Objects]"), "[0:Objects] [1:Things] [2:Ball] [2:Plate.obj] [2:Box.obj]");
    ASSERT_TRUE(fs::exists(saved));

    // Reopened, the folder opens with a click on its icon.
    const TNodeRect things = first.Nodes.at("Things");
    const TScriptRun reopened =
        Script(ManagerTab + "p:" + At(things.x - 8, things.y + 6) + ";r:" + At(things.x - 8, things.y + 6) +
                   ";wait:200;report;quit",
               "'" + saved.string() + "'");
    ASSERT_EQ(reopened.Reports.size(), 1u) << reopened.Run.output;
    EXPECT_EQ(Section(reopened.Reports[0], "[0:Objects]"),
              "[0:Objects] [1:Things] [2:Ball] [2:Plate.obj] [2:Box.obj]")
        << reopened.Run.output;
}

// The ball clicked and the plate added with Alt+click: dragging the plate onto
// a folder's row takes both highlighted objects into the folder, in their
// order, and leaves the box; the folder dragged onto the box's row stays the
// only folder. The project saved then holds them so.
TEST_F(KestruneVessunaManagerDrag, HighlightedObjectsMoveTogetherInTheirOrder)
{
    const std::string made = ImportedWithFolder() + "click:Ball;hold:a;click:Plate.obj;hold:;wait:300;";
    const TScriptRun first = Script(made + "report;node:Objects;node:Things;quit");
    ASSERT_EQ(first.Reports.size(), 1u) << first.Run.output;
    ASSERT_EQ(Section(first.Reports[0], "[0:Objects]"), "[0:Objects] [1:Things] [1:Ball] [1:Box.obj] [1:Plate.obj]")
        << first.Run.output;
    ASSERT_TRUE(first.Nodes.count("Objects") && first.Nodes.count("Things")) << first.Run.output;
    const TRows rows(first.Nodes.at("Objects"), first.Nodes.at("Things"));

    const fs::path saved = root / "Together.Kestrune";
    // The plate (row 4) onto the folder (row 1); then the folder onto the box (row 4 then).
    const TScriptRun run = Script(made + rows.Drag(4, rows.Middle(1)) + "report;" + rows.Drag(1, rows.Middle(4)) +
                                  "report;f:" + saved.string() + ";c:378;wait:300;quit");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Reports.size(), 2u);
    const std::string together = "[0:Objects] [1:Things] [2:Ball] [2:Plate.obj] [1:Box.obj]";
    EXPECT_EQ(Section(run.Reports[0], "[0:Objects]"), together);
    EXPECT_EQ(Section(run.Reports[1], "[0:Objects]"), together);
    EXPECT_EQ(run.Reports[1].Current.rfind("[Ball]", 0), 0u) << "the click made the ball current, the drags kept it";

    const TNodeRect things = first.Nodes.at("Things");
    const TScriptRun reopened =
        Script(ManagerTab + "p:" + At(things.x - 8, things.y + 6) + ";r:" + At(things.x - 8, things.y + 6) +
                   ";wait:200;report;quit",
               "'" + saved.string() + "'");
    ASSERT_EQ(reopened.Reports.size(), 1u) << reopened.Run.output;
    EXPECT_EQ(Section(reopened.Reports[0], "[0:Objects]"), together) << reopened.Run.output;
}

// A selection preset and a selection folder made from the "Selections" row's
// menu. Drops onto a row of another kind (the preset onto the ball, the ball
// and the morph onto the selection folder) and onto the empty space under
// the tree move nothing; the preset dropped on the folder's "(No selections
// in this folder)" row goes into the folder; the folder dropped on its own
// row or on the preset inside it stays. The project saved then keeps the
// preset in the folder.
TEST_F(KestruneVessunaManagerDrag, PresetsMoveOnlyWithinTheirOwnTreeAndTheFolderIsKept)
{
    const TScriptRun first = Script(ManagerTab + "node:Selections;quit");
    ASSERT_TRUE(first.Nodes.count("Selections")) << first.Run.output;
    const std::string selections = RightClick(first.Nodes.at("Selections")) + "wait:200;";
    const std::string made = ManagerTab + "selecty:0;" + selections +
                             "click:Create Selection Preset...;k:Top\\r;wait:300;" + selections +
                             "click:Create Selection Folder...;k:Sets\\r;wait:300;";
    const TScriptRun probe = Script(made + "report;node:Objects;node:Ball;node:Groups;quit");
    ASSERT_EQ(probe.Reports.size(), 1u) << probe.Run.output;
    const std::string start = "[0:Objects] [1:Ball] [0:Selections] [1:Sets] [2:(No selections in this folder)] "
                              "[1:Top] [0:Morphs] [1:Default Morph] [0:Materials] [0:Groups]";
    ASSERT_EQ(probe.Reports[0].TreeRows, " " + start) << probe.Run.output;
    ASSERT_TRUE(probe.Nodes.count("Objects") && probe.Nodes.count("Ball") && probe.Nodes.count("Groups"));
    const TRows rows(probe.Nodes.at("Objects"), probe.Nodes.at("Ball"));
    const int below = probe.Nodes.at("Groups").y + 3 * rows.Step;   // empty space under the last row

    // Rows: 0 Objects, 1 Ball, 2 Selections, 3 Sets, 4 (No selections...),
    // 5 Top, 6 Morphs, 7 Default Morph.
    std::string script = made + rows.Drag(5, rows.Middle(1)) + rows.Drag(1, rows.Middle(3)) +
                         rows.Drag(7, rows.Middle(3)) + rows.Drag(5, below) + "report;" +
                         rows.Drag(5, rows.Middle(4)) + "report;";
    // Now: 3 Sets, 4 Top, 5 (No selections in this folder) of the top level.
    const fs::path saved = root / "Presets.Kestrune";
    // The folder dragged away and back onto its own row, then onto the preset inside it.
    const std::string away = "m:" + At(rows.X, rows.Middle(3) + 20) + ";m:" + At(rows.X, rows.Middle(3) + 30) + ";";
    script += "p:" + At(rows.X, rows.Middle(3)) + ";" + away + "m:" + At(rows.X, rows.Lower(3)) + ";wait:150;r:" +
              At(rows.X, rows.Lower(3)) + ";wait:300;" + rows.Drag(3, rows.Middle(4)) + "report;f:" + saved.string() +
              ";c:378;wait:300;quit";
    const TScriptRun run = Script(script);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ASSERT_EQ(run.Reports.size(), 3u);
    EXPECT_EQ(run.Reports[0].TreeRows, " " + start) << "drops onto other kinds and empty space move nothing";
    const std::string moved = "[0:Selections] [1:Sets] [2:Top] [1:(No selections in this folder)]";
    EXPECT_EQ(Section(run.Reports[1], "[0:Selections]"), moved);
    EXPECT_EQ(Section(run.Reports[2], "[0:Selections]"), moved) << "the folder stays where it is";
    EXPECT_EQ(Section(run.Reports[2], "[0:Objects]"), "[0:Objects] [1:Ball]");
    ASSERT_TRUE(fs::exists(saved));

    const TScriptRun reopened = Script(ManagerTab + "node:Sets;quit", "'" + saved.string() + "'");
    ASSERT_TRUE(reopened.Nodes.count("Sets")) << reopened.Run.output;
    const TNodeRect sets = reopened.Nodes.at("Sets");
    const TScriptRun opened = Script(ManagerTab + "p:" + At(sets.x - 8, sets.y + 6) + ";r:" +
                                         At(sets.x - 8, sets.y + 6) + ";wait:200;report;quit",
                                     "'" + saved.string() + "'");
    ASSERT_EQ(opened.Reports.size(), 1u) << opened.Run.output;
    EXPECT_EQ(Section(opened.Reports[0], "[0:Selections]"), moved) << opened.Run.output;
}

namespace {

class KestruneVessunaCR2Options : public KestruneVessunaFigureRun {
protected:
    TScriptRun Steps(const std::vector<std::string>& steps) { return ReadScriptRun(KestruneVessunaRun::Steps(steps)); }
};

// How often `text` stands in a file.
int Count(const fs::path& path, const std::string& text)
{
    const std::string all = ReadAll(path);
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
}

} // namespace

// The sculpted figure written through File > Export > "CR2 File" with its
// options switched one by one: "Setup Full Body Morphs" adds the morph's
// dial to the body, "Auto-adjust joint parameters" moves the chest's joint
// to the sculpted shape, "Create New OBJ file" writes the shape into a new
// OBJ with the figure's vertex numbering and points the figure at it, and a
// cancelled name for that OBJ writes nothing. The CR2 Export Wizard closed
// with its close box changes no option. The same export twice writes the
// same file.
TEST_F(KestruneVessunaCR2Options, EachOptionShowsInTheWrittenFiles)
{
    const std::vector<std::string> import = {"f:" + Figure.string(), "c:404", "click:Import Morphs", "click:Ok",
                                             "usetool:Bulge Chisel", "vp:0.02,0.55", "vm:0.05,0.54",
                                             "vm:0.08,0.53", "vr:0.08,0.53", "wait:300"};
    const std::vector<std::string> open = {"click:[u]F[/u]ile", "click:[u]E[/u]xport...", "click:CR2 File",
                                           "wait:100"};
    std::vector<std::string> probe = import;
    probe.insert(probe.end(), open.begin(), open.end());
    probe.push_back("click:CR2 Export Wizard");
    probe.push_back("node:CR2 Export Wizard");
    const TScriptRun look = Steps(probe);
    TNodeRect wizard;
    for (const std::string& line : LinesAfter(look.Run.output, "KSN_TEST_NODE CR2 Export Wizard ")) {
        TNodeRect r;
        std::istringstream(line) >> r.x >> r.y >> r.w >> r.h >> r.visible;
        if (r.visible && r.h > 100) wizard = r;
    }
    ASSERT_GT(wizard.w, 256) << look.Run.output;
    const std::string close = At(wizard.x + wizard.w - 11, wizard.y - 8);

    struct TExport {
        const char* file;
        std::vector<std::string> clicks;   // the options switched before Ok
        const char* obj;                   // the new OBJ's name, or none: the dialog is cancelled
    };
    const TExport exports[] = {
        {"fbm.cr2", {}, nullptr},
        {"plain.cr2", {"Setup Full Body Morphs"}, nullptr},
        {"rig.cr2", {"Auto-adjust joint parameters"}, nullptr},
        {"newobj.cr2", {"Auto-adjust joint parameters", "Create New OBJ file"}, "newobj.obj"},
        {"cancelled.cr2", {}, nullptr},
        {"again.cr2", {"Create New OBJ file"}, nullptr},
    };
    // The wizard opened and closed with its close box; the export window it
    // came from stays open for the first export.
    std::vector<std::string> steps = import;
    steps.insert(steps.end(), open.begin(), open.end());
    for (const std::string& s : {std::string("click:CR2 Export Wizard"), std::string("wait:300"), "p:" + close,
                                 "r:" + close, std::string("wait:300"), std::string("widget:CR2 Export Wizard"),
                                 std::string("widget:Setup Full Body Morphs"), std::string("widget:Create New OBJ file"),
                                 std::string("widget:Auto-adjust joint parameters")})
        steps.push_back(s);
    for (const TExport& e : exports) {
        if (&e != exports) steps.insert(steps.end(), open.begin(), open.end());
        for (const std::string& c : e.clicks) steps.push_back("click:" + c);
        steps.push_back("f:" + Out(e.file));
        if (e.obj) steps.push_back("f:" + Out(e.obj));
        steps.push_back("click:Ok");
        steps.push_back("wait:500");
    }
    steps.push_back("report");
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);

    // The wizard closed with its close box, the export window keeps its options.
    const std::vector<std::string> states = LinesAfter(run.Run.output, "KSN_TEST_WIDGET ");
    ASSERT_GE(states.size(), 5u);
    EXPECT_NE(std::find(states.begin(), states.end(), "CR2 Export Wizard 0 1 0"), states.end()) << "closed";
    EXPECT_NE(std::find(states.begin(), states.end(), "Setup Full Body Morphs 1 1 1"), states.end());
    EXPECT_NE(std::find(states.begin(), states.end(), "Create New OBJ file 1 1 0"), states.end());
    EXPECT_NE(std::find(states.begin(), states.end(), "Auto-adjust joint parameters 1 1 0"), states.end());

    const fs::path fbm = Out("fbm.cr2"), plain = Out("plain.cr2"), rig = Out("rig.cr2"), newobj = Out("newobj.cr2");
    for (const fs::path& p : {fbm, plain, rig, newobj}) ASSERT_TRUE(fs::exists(p)) << p;
    // Written outside the Runtime folder, the figures name the OBJ by its path:
    // the ":Runtime:" line would be looked for beside them.
    const std::string originalGeometry = "figureResFile " + Geometry.string() + "\n";
    EXPECT_EQ(Count(fbm, "valueParm Default Morph\n"), 1);
    EXPECT_EQ(Count(plain, "valueParm Default Morph\n"), 0) << "no full-body dial";
    for (const fs::path& p : {fbm, plain, rig}) {
        SCOPED_TRACE(p.filename().string());
        EXPECT_EQ(Count(p, "targetGeom Default Morph\n"), 1) << "the sculpted chest's target";
        EXPECT_EQ(Count(p, originalGeometry), 1);
        EXPECT_EQ(Deltas(p)["chest:1"], Deltas(fbm)["chest:1"]);
    }
    EXPECT_EQ(Count(fbm, "origin 0 1.5 0\n"), 1) << "the joints stay without re-rigging";
    EXPECT_EQ(Count(plain, "origin 0 1.5 0\n"), 1);
    EXPECT_EQ(Count(rig, "origin 0 1.5 0\n"), 0) << "the re-rigged chest joint moved";
    EXPECT_EQ(Count(rig, "origin 0.000000 0.500000 0.000000\n"), 1) << "the unsculpted hip's joint stays";

    // The new OBJ: the figure's vertices, in its order, in the sculpted shape.
    EXPECT_EQ(Count(newobj, originalGeometry), 0);
    EXPECT_EQ(Count(newobj, "figureResFile " + Out("newobj.obj") + "\n"), 1);
    const auto before = Vertices(Geometry), after = Vertices(Out("newobj.obj"));
    ASSERT_EQ(after.size(), before.size());
    int moved = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        double d = 0.0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(after[i][c] - before[i][c]));
        moved += d > 1e-4 ? 1 : 0;
        if (i < size_t(kPartVertices)) {
            EXPECT_LE(d, 1e-4) << "the hip's vertex " << i << " stays";
        }
    }
    EXPECT_GT(moved, 5) << "the sculpted chest";

    EXPECT_FALSE(fs::exists(Out("cancelled.cr2"))) << "no OBJ name, no figure";
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_TRUE(HasMessage(run.Reports[0], "The CR2 export was aborted by the user"));
    ASSERT_TRUE(fs::exists(Out("again.cr2")));
    EXPECT_EQ(ReadAll(Out("again.cr2")), ReadAll(plain)) << "the same options write the same figure";
}
