// What a project keeps through File > Save Project As and File > Open Project
// in the real program, each kind of edit made with the pointer as a user
// makes it: the working selection, renamed "Selections" and "Morphs" roots,
// the map layer being painted into, and a walk over presets, polygon and map
// layers, symmetry and the camera whose file, saved again from the reopened
// project, is the file that was opened.
#include "KestruneVessuna_Run.h"

#include <sstream>

namespace {

std::string Click(int x, int y) { return "p:" + At(x, y) + ";r:" + At(x, y) + ";"; }
std::string RightClick(int x, int y) { return "P:" + At(x, y) + ";R:" + At(x, y) + ";"; }
std::string RightClick(const TNodeRect& r) { return "P:" + r.Centre() + ";R:" + r.Centre() + ";wait:300;"; }

// A closed panel's toggle: 12 x 12 at its title's right end.
std::string ClickToggle(const TNodeRect& panel) { return Click(panel.x + panel.w - 8, panel.y + 7); }

// The layer panels' rows start below their 16-pixel title band and are 22 high.
constexpr int TitleBand = 16, RowHeight = 22;
int RowMiddle(const TNodeRect& panel, int row) { return panel.y + TitleBand + row * RowHeight + RowHeight / 2; }

// Box Select over the ball's upper left, in the first viewport's -1..1 coordinates.
const std::string BoxSelect = "toolbutton:Box Select;wait:200;vp:-0.5,0.5;vm:-0.4,0.4;vm:-0.3,0.3;vr:-0.3,0.3;";
const std::string StorePreset = "click:[u]E[/u]dit;wait:300;hover:[u]S[/u]elect...;wait:400;"
                                "click:Create Selection Preset...;wait:300;k:Upper;click:Ok;wait:300;";
const std::string Turn = "usetool:Rotate View;p:560,500;m:600,520;m:640,540;r:640,540;sleep:300;";

std::string SaveAs(const fs::path& path) { return "f:" + path.string() + ";c:378;wait:500;"; }
std::string Open(const fs::path& path) { return "f:" + path.string() + ";c:368;wait:500;"; }

class KestruneVessunaSaveReopenState : public KestruneVessunaRun {
protected:
    // Where the layer panels lie when the program starts.
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        fs::create_directories(root / "out");
        const TScriptRun layout = ReadScriptRun(Script("node:Display Groups;node:Image Maps;quit"));
        ASSERT_EQ(layout.Run.status, 0) << layout.Run.output;
        ASSERT_TRUE(layout.Nodes.count("Display Groups") && layout.Nodes.count("Image Maps")) << layout.Run.output;
        Groups = layout.Nodes.at("Display Groups");
        Maps = layout.Nodes.at("Image Maps");
    }

    TScriptRun Session(const std::string& script)
    {
        TScriptRun run = ReadScriptRun(Script(script + "quit"));
        EXPECT_EQ(run.Run.status, 0);
        ExpectEveryClickFound(run.Run);
        return run;
    }

    // Two map layers, "New Layer" and "Second" below it, each made from the
    // group menu and named in the rename window; the first set to Multiply
    // in its blend box (50 x 16 at (124, 0) of its row).
    std::string TwoMapLayers() const
    {
        return ClickToggle(Maps) + RightClick(Maps.x + 60, Maps.y + TitleBand + 24 + 6) +
               "click:Create New Layer...;wait:300;click:Ok;wait:300;" +
               Click(Maps.x + 144, Maps.y + TitleBand + 8) + "wait:300;click:Multiply;wait:300;" +
               RightClick(Maps.x + 60, RowMiddle(Maps, 0)) +
               "wait:300;click:Create New Layer...;wait:300;k:Second;click:Ok;wait:300;";
    }

    TNodeRect Groups, Maps;
};

} // namespace

// Vertices and polygons chosen with Box Select are still selected when the
// saved project is opened again, with the same weights (it came back with
// nothing selected); the next save writes the same file.
TEST_F(KestruneVessunaSaveReopenState, TheWorkingSelectionComesBackWithTheProject)
{
    const fs::path first = root / "out" / "Selected.Kestrune", second = root / "out" / "Again.Kestrune";
    const TScriptRun saved = Session(BoxSelect + "meshcheck;geometry;" + SaveAs(first));
    SCOPED_TRACE(saved.Run.output);
    const TScriptRun reopened = Session(Open(first) + "meshcheck;geometry;" + SaveAs(second));
    SCOPED_TRACE(reopened.Run.output);

    const std::vector<TMeshCheck> before = MeshChecks(saved.Run.output), after = MeshChecks(reopened.Run.output);
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_GT(before[0].SelectedVertices, 10) << "the box selected part of the ball";
    EXPECT_GT(before[0].SelectedPolygons, 10);
    EXPECT_LT(before[0].SelectedVertices, before[0].Vertices / 2);
    EXPECT_EQ(after[0].SelectedVertices, before[0].SelectedVertices);
    EXPECT_EQ(after[0].SelectedPolygons, before[0].SelectedPolygons);
    const std::vector<TGeometry> shapes = Geometries(saved.Run.output), back = Geometries(reopened.Run.output);
    ASSERT_EQ(shapes.size(), 1u);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0] == shapes[0]) << "every vertex and polygon weighs what it weighed";
    EXPECT_EQ(WithoutUnreadLines(ReadAll(second)), WithoutUnreadLines(ReadAll(first)));
}

// The "Selections" and "Morphs" roots renamed from their rows' menus in the
// Manager keep their names in the reopened project (both came back under
// their usual names), and the project saved from it keeps them again.
TEST_F(KestruneVessunaSaveReopenState, RenamedSelectionsAndMorphsRootsComeBackWithTheProject)
{
    const std::string manager = "click:Manager;wait:300;";
    const TScriptRun look = Session(manager + "node:Selections;node:Morphs;");
    ASSERT_TRUE(look.Nodes.count("Selections") && look.Nodes.count("Morphs")) << look.Run.output;
    const fs::path first = root / "out" / "Renamed.Kestrune", second = root / "out" / "Again.Kestrune";
    const std::string rename = "click:[u]R[/u]ename;wait:300;";
    const TScriptRun saved =
        Session(manager + RightClick(look.Nodes.at("Selections")) + rename + "k:Picks;click:Ok;wait:300;" +
                RightClick(look.Nodes.at("Morphs")) + rename + "k:Shapes;click:Ok;wait:300;report;" + SaveAs(first));
    SCOPED_TRACE(saved.Run.output);
    const TScriptRun reopened = Session(Open(first) + manager + "report;" + SaveAs(second));
    SCOPED_TRACE(reopened.Run.output);

    ASSERT_EQ(saved.Reports.size(), 1u);
    ASSERT_EQ(reopened.Reports.size(), 1u);
    const std::string rows = "[0:Picks] [1:(No selections in this folder)] [0:Shapes] [1:Default Morph]";
    EXPECT_NE(saved.Reports[0].TreeRows.find(rows), std::string::npos) << saved.Reports[0].TreeRows;
    EXPECT_EQ(reopened.Reports[0].TreeRows, saved.Reports[0].TreeRows);
    EXPECT_EQ(WithoutUnreadLines(ReadAll(second)), WithoutUnreadLines(ReadAll(first)));
}

// Of two map layers, the one clicked last is the one the brush paints into
// in the reopened project too (the first layer always was).
TEST_F(KestruneVessunaSaveReopenState, TheMapLayerBeingPaintedIntoComesBackWithTheProject)
{
    const fs::path first = root / "out" / "Layers.Kestrune";
    const struct {
        const char* name;
        int row;   // the row clicked last
    } cases[] = {{"the second layer", 1}, {"the first layer", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TScriptRun saved =
            Session(TwoMapLayers() + Click(Maps.x + 60, RowMiddle(Maps, c.row)) + "wait:300;maplayers;" + SaveAs(first));
        SCOPED_TRACE(saved.Run.output);
        const TScriptRun reopened = Session(Open(first) + "maplayers;");
        SCOPED_TRACE(reopened.Run.output);
        const std::vector<std::vector<TMapLayer>> before = MapLayers(saved.Run.output),
                                                  after = MapLayers(reopened.Run.output);
        ASSERT_EQ(before.size(), 1u);
        ASSERT_EQ(after.size(), 1u);
        ASSERT_EQ(before[0].size(), 2u);
        EXPECT_TRUE(before[0][size_t(c.row)].Current) << "the click chose the layer";
        EXPECT_EQ(after[0], before[0]);
    }
}

// A walk over the edits a user saves: a stored preset with the selection it
// was made from, a polygon layer made from that selection and hidden with its
// state button, two map layers (one set to Multiply), symmetry on and
// flipped, and a turned camera. Opened again, each probe says what it said
// before saving, and the project saved from the reopened one is the same file.
TEST_F(KestruneVessunaSaveReopenState, AProjectSavedFromTheReopenedOneIsTheSameFile)
{
    const fs::path first = root / "out" / "Walk.Kestrune", second = root / "out" / "Again.Kestrune";
    const int stateX = Groups.x + 14, rowX = Groups.x + 100;
    const std::string probes = "meshcheck;geometry;morphs;layers;maplayers;views;tiling;";
    std::string script = BoxSelect + StorePreset + ClickToggle(Groups) + RightClick(rowX, RowMiddle(Groups, 0)) +
                         "click:Create New Layer...;wait:300;click:Ok;wait:1500;";
    // The layer's state button: visible, then locked, then hidden.
    script += Click(stateX, RowMiddle(Groups, 1)) + "wait:300;" + Click(stateX, RowMiddle(Groups, 1)) + "wait:1500;";
    script += "v:125=1;v:128=1;wait:300;" + Turn + SaveAs(first);
    const TScriptRun made = Session(script);
    SCOPED_TRACE(made.Run.output);
    // The layer window's panels were laid out anew by the open: the map
    // layers are made in a session of their own.
    const TScriptRun saved = Session(Open(first) + TwoMapLayers() + probes + SaveAs(first));
    SCOPED_TRACE(saved.Run.output);
    const TScriptRun reopened = Session(Open(first) + probes + SaveAs(second));
    SCOPED_TRACE(reopened.Run.output);

    const std::string text = ReadAll(first);
    for (const char* line : {"\n\tUseSymmetry\t1\n", "\n\tFlipSymmetry\t1\n", "\n\t\tHidden\t1\n", "\tselection\tUpper\n",
                             "\n\t\t\tBlendType\t3\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    for (const char* probe : {"KSN_TEST_SELECTIONS", "KSN_TEST_LAYERS", "KSN_TEST_MAPLAYERS", "KSN_TEST_VIEW",
                              "KSN_TEST_TILING", "KSN_TEST_MESHCHECK"})
        EXPECT_EQ(LinesAfter(reopened.Run.output, probe), LinesAfter(saved.Run.output, probe)) << probe;
    const std::vector<TGeometry> shapes = Geometries(saved.Run.output), back = Geometries(reopened.Run.output);
    ASSERT_EQ(shapes.size(), 1u);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0] == shapes[0]);
    EXPECT_EQ(WithoutUnreadLines(ReadAll(second)), WithoutUnreadLines(text));
}

// Each selection type keeps the other type's weights derived from its own, so
// a selection comes back as it was made only when the project is read in the
// type it was made in. A soft-edged polygon selection made with symmetry on
// weighs what it weighed, in polygons again, whether the program is started
// on the project or opens it from the File menu while working in vertices
// (its soft edge came back up to 0.015 heavier); a vertex selection opened
// while working in polygons comes back in vertices.
TEST_F(KestruneVessunaSaveReopenState, ASelectionComesBackInTheTypeItWasMadeIn)
{
    const std::string model = "click:Mo[u]d[/u]el;wait:300;";
    const std::string box = "usetool:Box Select;vp:-0.4,0.1;vm:-0.3,0.2;vm:-0.1,0.4;vr:-0.1,0.4;wait:300;";
    const std::string probes = "geometry;widget:Polygons;widget:Vertices;";
    const struct {
        const char* name;
        bool polygons;        // the selection is made in polygons
        bool started;         // the program is started on the file, else File > Open Project
        const char* before;   // what the reopening program does first
    } cases[] = {
        {"polygons, started on the file", true, true, ""},
        {"polygons, opened from the menu", true, false, ""},
        {"vertices, opened from the menu while working in polygons", false, false, "click:Polygons;wait:300;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = root / "out" / (std::string(c.polygons ? "Polygons" : "Vertices") + ".Kestrune");
        const std::string type = c.polygons ? "click:Polygons;wait:300;" : "";
        const TScriptRun saved = Session(model + type + "v:125=1;wait:300;" + box + probes + SaveAs(file));
        SCOPED_TRACE(saved.Run.output);
        const std::string reopen = model + c.before + (c.started ? "" : Open(file)) + probes;
        const TScriptRun reopened = ReadScriptRun(Script(reopen + "quit", c.started ? file.string() : ""));
        EXPECT_EQ(reopened.Run.status, 0);
        ExpectEveryClickFound(reopened.Run);
        SCOPED_TRACE(reopened.Run.output);

        const std::vector<TGeometry> shapes = Geometries(saved.Run.output), back = Geometries(reopened.Run.output);
        ASSERT_EQ(shapes.size(), 1u);
        ASSERT_EQ(back.size(), 1u);
        int soft = 0;
        for (const TGeometry::TPolygon& p : shapes[0].P) soft += p.Select > 0.0 && p.Select < 1.0;
        EXPECT_GT(soft, 20) << "the box left a soft edge";
        EXPECT_EQ(back[0].PLines, shapes[0].PLines) << "every polygon weighs what it weighed";
        EXPECT_TRUE(back[0] == shapes[0]) << "and every vertex";
        const std::string polygons = c.polygons ? "1 1 1" : "1 1 0", vertices = c.polygons ? "1 1 0" : "1 1 1";
        EXPECT_EQ(LinesAfter(reopened.Run.output, "KSN_TEST_WIDGET Polygons "), std::vector<std::string>{polygons});
        EXPECT_EQ(LinesAfter(reopened.Run.output, "KSN_TEST_WIDGET Vertices "), std::vector<std::string>{vertices});
    }
}

// A project that cannot be read leaves the open one as it was, the type it
// is worked on in included: the reader had already set vertices, the type of
// a file without the line, when it found the file unclosed.
TEST_F(KestruneVessunaSaveReopenState, AProjectThatCannotBeReadLeavesTheSelectionTypeAsItWas)
{
    const fs::path whole = root / "out" / "Whole.Kestrune", cut = root / "out" / "Cut.Kestrune";
    const TScriptRun saved = Session(SaveAs(whole));
    SCOPED_TRACE(saved.Run.output);
    const std::string text = ReadAll(whole);
    ASSERT_GT(text.size(), 1000u);
    ASSERT_EQ(text.substr(text.size() - 2), "}\n");
    std::ofstream(cut, std::ios::binary) << text.substr(0, text.size() - 2);
    const TScriptRun failed =
        Session("click:Polygons;wait:300;" + Open(cut) + "widget:Polygons;widget:Vertices;report;");
    SCOPED_TRACE(failed.Run.output);
    ASSERT_EQ(failed.Reports.size(), 1u);
    EXPECT_TRUE(HasMessage(failed.Reports[0], "the file ends before its blocks are closed")) << "the load failed";
    EXPECT_EQ(LinesAfter(failed.Run.output, "KSN_TEST_WIDGET Polygons "), std::vector<std::string>{"1 1 1"});
    EXPECT_EQ(LinesAfter(failed.Run.output, "KSN_TEST_WIDGET Vertices "), std::vector<std::string>{"1 1 0"});
}
