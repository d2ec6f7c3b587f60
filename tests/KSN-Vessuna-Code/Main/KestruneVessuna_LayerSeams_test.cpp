// The layer window of the running program used as a user does, with the
// pointer at window pixels: a polygon layer made from a selection, hidden
// with its state button and deleted from its menu, and a map layer's blend
// type chosen from the drop-down box at the foot of the window, saved and
// opened again. Both panels sit at the bottom of the side column, so their
// menus and lists open over the pointer.
#include "KestruneVessuna_Run.h"

#include <wx/image.h>
#include <wx/init.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using namespace ksn_run::pointer;

class KestruneVessunaLayerSeams : public KestruneVessunaRun {
protected:
    // Where the panels and the first viewport lie when the program starts.
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        const TScriptRun layout = ReadScriptRun(Script("node:Display Groups;node:Image Maps;report;modebar;quit"));
        ASSERT_EQ(layout.Run.status, 0) << layout.Run.output;
        ASSERT_TRUE(layout.Nodes.count("Display Groups") && layout.Nodes.count("Image Maps")) << layout.Run.output;
        ASSERT_FALSE(layout.Reports.empty());
        Groups = layout.Nodes.at("Display Groups");
        Maps = layout.Nodes.at("Image Maps");
        const int* v = layout.Reports.front().Viewport;
        ASSERT_GT(v[2], 200) << layout.Run.output;
        // Well inside the ball's upper half: the default ball fills the
        // middle of the front view.
        Upper = At(v[0] + v[2] / 2, v[1] + v[3] / 2 - v[3] / 7);
        CentreX = v[0] + v[2] / 2;
        CentreY = v[1] + v[3] / 2;
        int bx = 0, by = 0;
        ASSERT_TRUE(ModeButtonCentre(layout.Run.output, "Paint Brush", bx, by)) << layout.Run.output;
        PaintBrush = Click(bx, by);
    }

    // A new map layer made from the invitation of the empty "Image Maps" panel.
    std::string NewMapLayer() const
    {
        return ClickToggle(Maps) + RightClick(Maps.x + 60, Maps.y + TitleBand + 24 + 6) +
               "click:Create New Layer...;wait:300;click:Ok;wait:300;";
    }

    TNodeRect Groups, Maps;
    std::string Upper, PaintBrush;
    int CentreX = 0, CentreY = 0;
};

// The layer flashes in its colour for a moment after each change; the
// pixels are read once it has settled.
const char* const Settle = "wait:1500;";

} // namespace

// A layer made from the selected upper half and hidden hides that half; its
// "Delete Layer(s)" takes its row out of the window at once and shows the
// half again (the polygons belong to no hidden layer any more); Undo brings
// the layer back, hidden.
TEST_F(KestruneVessunaLayerSeams, DeletingAHiddenPolygonLayerShowsItsPolygonsAndUndoHidesThemAgain)
{
    const int rowX = Groups.x + 100, stateX = Groups.x + 14;
    std::string script = ClickToggle(Groups) + "selecty:0;" + RightClick(rowX, RowMiddle(Groups, 0));
    script += "click:Create New Layer...;wait:300;click:Ok;" + std::string(Settle) + "px:" + Upper + ";";
    // The state button: visible, then locked, then hidden.
    script += Click(stateX, RowMiddle(Groups, 1)) + "wait:300;" + Click(stateX, RowMiddle(Groups, 1));
    script += std::string(Settle) + "px:" + Upper + ";node:New Layer;mesh;";
    script += RightClick(rowX, RowMiddle(Groups, 1)) + "wait:300;click:Delete Layer(s);" + Settle;
    script += "px:" + Upper + ";node:New Layer;mesh;";
    script += std::string("K:c:z;") + Settle + "px:" + Upper + ";node:New Layer;mesh;quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    EXPECT_TRUE(run.Says("KSN_TEST_CLICK Delete Layer(s)")) << run.Run.output;

    ASSERT_EQ(run.Pixels.size(), 4u) << run.Run.output;
    const TPixel &shown = run.Pixels[0], &hidden = run.Pixels[1], &deleted = run.Pixels[2], &undone = run.Pixels[3];
    EXPECT_GT(std::abs(shown.Sum() - hidden.Sum()), 20) << "hiding the layer hides the upper half";
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(deleted.Rgb[c], shown.Rgb[c]) << "the deleted layer's polygons are shown again";
        EXPECT_EQ(undone.Rgb[c], hidden.Rgb[c]) << "Undo brings the layer back hidden";
    }

    // The layer's row: there while the layer is, gone with it, back with Undo.
    const std::vector<std::string> rows = LinesAfter(run.Run.output, "KSN_TEST_NODE New Layer");
    ASSERT_EQ(rows.size(), 3u) << run.Run.output;
    EXPECT_NE(rows[0], " none");
    EXPECT_EQ(rows[1], " none") << "the deleted layer's row leaves the window";
    EXPECT_EQ(rows[2], rows[0]) << "Undo puts the row back where it was";

    const std::vector<TMesh> steps = Meshes(run.Run.output);
    ASSERT_EQ(steps.size(), 3u) << run.Run.output;
    EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1) << "deleting is one step";
    EXPECT_EQ(steps[2].Undo, steps[0].Undo);
    EXPECT_EQ(steps[2].Redo, 1);
}

// "Layers to Materials" and "Layers to Polygon Groups" give the polygons of
// a layer an entry named after it, over the user's own assignments (here a
// material and a group made from a larger cap of the ball). Each is one
// step: Undo gives back the entries and assignments there were, Redo makes
// the change again, and the command run again with nothing left to change
// records nothing.
TEST_F(KestruneVessunaLayerSeams, LayersToMaterialsOrGroupsIsOneStepThatUndoGivesBack)
{
    const int rowX = Groups.x + 100;
    std::string script = ClickToggle(Groups) + "selecty:0;c:350;wait:300;click:Ok;wait:300;c:359;wait:300;";
    script += "click:Ok;wait:300;selecty:0.3;" + RightClick(rowX, RowMiddle(Groups, 0));
    script += "click:Create New Layer...;wait:300;click:Ok;" + std::string(Settle) +
              Click(rowX, RowMiddle(Groups, 1)) + "wait:300;layers;";
    struct TCase {
        int Command;
        const char* Changed;     // the report of the list the command fills
        const char* Untouched;   // and of the other one
    };
    const TCase cases[] = {{319, "KSN_TEST_MATERIALS Ball ", "KSN_TEST_GROUPS Ball "},
                           {320, "KSN_TEST_GROUPS Ball ", "KSN_TEST_MATERIALS Ball "}};
    const std::string look = "groups;mesh;";
    for (const TCase& c : cases) {
        const std::string command = "c:" + std::to_string(c.Command) + ";wait:300;";
        script += look + command + look + "c:148;wait:300;" + look + "c:149;wait:300;" + look + command + look +
                  "c:148;wait:300;" + look;
    }
    const TScriptRun run = ReadScriptRun(Script(script + "quit"));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    ASSERT_TRUE(run.Says("KSN_TEST_LAYERS [0:All Polygons:0] [1:New Layer:")) << run.Run.output;

    // "[name:polygons:highlighted]": Undo gives the polygon groups back
    // highlighted as they were; materials are compared without the highlight.
    auto entries = [](std::string line) {
        for (size_t at = line.find(":1]"); at != std::string::npos; at = line.find(":1]")) line.replace(at, 3, ":0]");
        return line;
    };
    const std::vector<TMesh> steps = Meshes(run.Run.output);
    ASSERT_EQ(steps.size(), 12u) << run.Run.output;
    for (size_t k = 0; k < std::size(cases); ++k) {
        const TCase& c = cases[k];
        SCOPED_TRACE(c.Command);
        std::vector<std::string> changed = LinesAfter(run.Run.output, c.Changed);
        const std::vector<std::string> untouched = LinesAfter(run.Run.output, c.Untouched);
        ASSERT_EQ(changed.size(), 12u) << run.Run.output;
        ASSERT_EQ(untouched.size(), 12u) << run.Run.output;
        if (c.Command == 319) std::transform(changed.begin(), changed.end(), changed.begin(), entries);
        const size_t at = 6 * k;   // before, done, undone, redone, done again, undone
        EXPECT_NE(changed[at + 1].find("[New Layer:"), std::string::npos) << changed[at + 1];
        EXPECT_NE(changed[at + 1], changed[at]);
        EXPECT_EQ(changed[at + 2], changed[at]) << "Undo gives back the entries and assignments";
        EXPECT_EQ(changed[at + 3], changed[at + 1]) << "Redo";
        EXPECT_EQ(changed[at + 4], changed[at + 1]);
        EXPECT_EQ(changed[at + 5], changed[at]);
        for (size_t i = at; i < at + 6; ++i) EXPECT_EQ(entries(untouched[i]), entries(untouched[at])) << i;

        EXPECT_EQ(steps[at + 1].Undo, steps[at].Undo + 1) << "one step";
        EXPECT_EQ(steps[at + 2].Undo, steps[at].Undo);
        EXPECT_EQ(steps[at + 2].Redo, 1);
        EXPECT_EQ(steps[at + 3].Undo, steps[at + 1].Undo);
        EXPECT_EQ(steps[at + 4].Undo, steps[at + 3].Undo) << "nothing left to change, nothing recorded";
        EXPECT_EQ(steps[at + 5].Undo, steps[at].Undo) << "Undo takes back the command, not the step before";
    }
}

// "Rename" from a polygon layer's menu, the name typed and taken with Enter,
// is one step: Ctrl+Z gives the old name back to the layer and its row, and
// Ctrl+Shift+Z the new one. Renaming a layer to the name it has records
// nothing and keeps what there is to redo.
TEST_F(KestruneVessunaLayerSeams, RenamingAPolygonLayerIsAStepThatUndoAndRedoTakeBackAndMakeAgain)
{
    const int rowX = Groups.x + 100;
    const std::string rename = RightClick(rowX, RowMiddle(Groups, 1)) + "wait:300;click:[u]R[/u]ename;wait:300;";
    const std::string look = "layers;mesh;";
    std::string script = ClickToggle(Groups) + RightClick(rowX, RowMiddle(Groups, 0));
    script += "click:Create New Layer...;wait:300;click:Ok;" + std::string(Settle) + look;
    script += rename + "k:Arms\\r;" + Settle + look + "node:Arms;";
    script += "K:c:z;" + std::string(Settle) + look + "node:New Layer;";
    script += rename + "k:New Layer\\r;" + Settle + look;
    script += "K:cs:z;" + std::string(Settle) + look + "node:Arms;quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    EXPECT_TRUE(run.Says("KSN_TEST_CLICK [u]R[/u]ename")) << run.Run.output;

    std::vector<std::string> names = LinesAfter(run.Run.output, "KSN_TEST_LAYERS");
    for (std::string& line : names) line = line.substr(0, line.find(" current "));
    ASSERT_EQ(names.size(), 5u) << run.Run.output;
    const std::string before = " [0:All Polygons:0] [1:New Layer:0]", after = " [0:All Polygons:0] [1:Arms:0]";
    EXPECT_EQ(names[0], before);
    EXPECT_EQ(names[1], after);
    EXPECT_EQ(names[2], before) << "Undo gives the old name back";
    EXPECT_EQ(names[3], before);
    EXPECT_EQ(names[4], after) << "Redo names it again";

    const std::vector<TMesh> steps = Meshes(run.Run.output);
    ASSERT_EQ(steps.size(), 5u) << run.Run.output;
    EXPECT_EQ(steps[1].Undo, steps[0].Undo + 1) << "the rename is one step";
    EXPECT_EQ(steps[2].Undo, steps[0].Undo);
    EXPECT_EQ(steps[2].Redo, 1);
    EXPECT_EQ(steps[3].Undo, steps[2].Undo) << "the name it has: no step";
    EXPECT_EQ(steps[3].Redo, 1) << "and Redo is kept";
    EXPECT_EQ(steps[4].Undo, steps[1].Undo);
    EXPECT_EQ(steps[4].Redo, 0);

    // The row shows the name each time, at the row's place ("x y", the
    // width follows the text).
    auto place = [](const std::string& line) {
        std::istringstream in(line);
        std::string x, y;
        in >> x >> y;
        return x + " " + y;
    };
    const std::vector<std::string> arms = LinesAfter(run.Run.output, "KSN_TEST_NODE Arms");
    const std::vector<std::string> old = LinesAfter(run.Run.output, "KSN_TEST_NODE New Layer");
    ASSERT_EQ(arms.size(), 2u) << run.Run.output;
    ASSERT_EQ(old.size(), 1u) << run.Run.output;
    EXPECT_NE(arms[0], " none");
    EXPECT_EQ(place(old[0]), place(arms[0])) << "Undo puts the old name on the row";
    EXPECT_EQ(arms[1], arms[0]);
}

// A press and release on the blend box of a map layer opens its list (which
// the window's foot pushes up over the pointer) and changes nothing; a click
// on "Multiply" then chooses it. A second layer dragged by its name onto the
// first one's name goes before it (the two swap). The blend type and the
// order are saved with the project and shown again when it is opened.
TEST_F(KestruneVessunaLayerSeams, TheBlendBoxAndTheOrderOfMapLayersWorkWithThePointerAndSurviveSaving)
{
    const fs::path project = root / "tmp" / "blend.Kestrune";
    std::string script = NewMapLayer() + "node:Norm;";
    // The box of the row's blend drop-down: 50 x 16 at (124, 0) of the row.
    const int boxX = Maps.x + 124 + 20, boxY = Maps.y + TitleBand + 8;
    script += Click(boxX, boxY) + "wait:300;node:Multiply;node:Norm;";
    script += "click:Multiply;wait:300;node:Mult.;";
    // A second layer from the first one's menu, then dragged by its name
    // (24 pixels into the row) onto the first one's name.
    script += RightClick(Maps.x + 60, RowMiddle(Maps, 0)) + "wait:300;click:Create New Layer...;wait:300;";
    script += "k:Second;click:Ok;wait:300;p:" + At(Maps.x + 30, RowMiddle(Maps, 1)) + ";";
    for (int step = 1; step <= 4; ++step) script += "m:" + At(Maps.x + 30, RowMiddle(Maps, 1) - 22 * step / 4) + ";";
    script += "r:" + At(Maps.x + 30, RowMiddle(Maps, 0)) + ";wait:300;node:Second;node:New Layer;";
    script += "f:" + project.string() + ";c:378;wait:500;quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    ASSERT_TRUE(run.Nodes.count("Norm")) << "the new map layer's row shows its blend box\n" << run.Run.output;
    const std::vector<std::string> list = LinesAfter(run.Run.output, "KSN_TEST_NODE Multiply ");
    ASSERT_FALSE(list.empty()) << run.Run.output;
    EXPECT_EQ(list[0].back(), '1') << "the click left the list open\n" << run.Run.output;
    const std::vector<std::string> box = LinesAfter(run.Run.output, "KSN_TEST_NODE Norm ");
    ASSERT_EQ(box.size(), 2u) << run.Run.output;
    EXPECT_EQ(box[1], box[0]) << "the box still shows Normal after the click\n" << run.Run.output;
    EXPECT_TRUE(run.Says("KSN_TEST_CLICK Multiply")) << run.Run.output;
    EXPECT_TRUE(run.Nodes.count("Mult.")) << "the box shows the chosen blend type\n" << run.Run.output;
    ASSERT_TRUE(run.Nodes.count("Second") && run.Nodes.count("New Layer")) << run.Run.output;
    EXPECT_LT(run.Nodes.at("Second").y, run.Nodes.at("New Layer").y) << "the dragged layer went before its target";

    std::ifstream saved(project);
    ASSERT_TRUE(saved) << run.Run.output;
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("BlendType\t3"), std::string::npos) << "Multiply is blend type 3";

    const TRun reopened = Run("1280x1024x24",
                              "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='" + ClickToggle(Maps) +
                                  "wait:300;node:Mult.;node:Second;node:New Layer;quit'",
                              "'" + project.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    const std::map<std::string, TNodeRect> again = Nodes(reopened.output);
    EXPECT_TRUE(again.count("Mult.")) << reopened.output;
    ASSERT_TRUE(again.count("Second") && again.count("New Layer")) << reopened.output;
    EXPECT_LT(again.at("Second").y, again.at("New Layer").y) << "the order is saved";
}

// Merging the visible map layers keeps what they show: a stroke on a layer
// at half strength looks the same on screen after "Merge Visible Layers", and
// the exported map is the layer's colours at half coverage, without the
// checkerboard (4 x 4 texel cells) that the screen lays under see-through
// parts.
TEST_F(KestruneVessunaLayerSeams, MergingAHalfStrengthMapLayerKeepsItsLookAndPaintsNoCheckerboard)
{
    const fs::path merged = root / "tmp" / "merged.png";
    std::string script = NewMapLayer() + PaintBrush + "wait:200;p:" + At(CentreX - 60, CentreY) + ";";
    for (int x = CentreX - 50; x <= CentreX + 60; x += 10) script += "m:" + At(x, CentreY) + ";";
    script += "wait:150;r:" + At(CentreX + 60, CentreY) + ";wait:800;";
    // The strength gauge (45 wide at (174, 0) of the row): its arrow opens
    // the slider below it, clicked near its middle.
    script += Click(Maps.x + 212, Maps.y + TitleBand + 8) + "wait:300;";
    script += Click(Maps.x + 197, Maps.y + TitleBand + 24) + "wait:500;";
    const std::string look = "px:" + At(CentreX, CentreY) + ";px:" + At(CentreX - 100, CentreY + 2) + ";px:" +
                             At(CentreX - 98, CentreY + 4) + ";";
    script += look + RightClick(Maps.x + 60, RowMiddle(Maps, 0)) + "wait:300;click:Merge Visible Layers;wait:800;";
    script += "node:Merged Layers;" + look + "mapselect;f:" + merged.string() + ";c:381;wait:300;quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    ASSERT_TRUE(run.Nodes.count("Merged Layers")) << run.Run.output;

    ASSERT_EQ(run.Pixels.size(), 6u) << run.Run.output;
    EXPECT_LT(run.Pixels[0].Sum(), run.Pixels[1].Sum() - 60) << "the stroke shows";
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(run.Pixels[3 + i].Rgb[c], run.Pixels[i].Rgb[c], 3) << "the same look after merging, " << i;

    wxInitializer toolkit;
    wxImage::AddHandler(new wxPNGHandler);
    wxImage image;
    ASSERT_TRUE(image.LoadFile(merged.string(), wxBITMAP_TYPE_PNG)) << run.Run.output;
    ASSERT_TRUE(image.HasAlpha()) << "half strength leaves the map see-through";
    const int w = image.GetWidth(), h = image.GetHeight();
    const unsigned char *rgb = image.GetData(), *alpha = image.GetAlpha();
    // Texels whose colour jumps against the texel one grid cell to the right
    // at the same coverage: the stroke's soft edges make a few, a
    // checkerboard makes half of the map.
    int jumps = 0, seeThrough = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x + 4 < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (alpha[i] == 0 || alpha[i] == 255 || alpha[i] != alpha[i + 4]) continue;
            ++seeThrough;
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(rgb[3 * i + c]) - int(rgb[3 * (i + 4) + c])) > 10) {
                    ++jumps;
                    break;
                }
        }
    EXPECT_GT(seeThrough, w * h / 2) << "the whole layer is at half coverage";
    EXPECT_LT(jumps, seeThrough / 50) << "no checkerboard in the merged layer's colours";
}

// A stroke on the first map layer, then the Retouch Brush's blur across it
// on an empty second layer above: the layer holds nothing to blur, so it
// stays clear and the stroke keeps its colour on screen. The blur read the
// empty layer as an opaque white surface and painted that white over the
// stroke.
TEST_F(KestruneVessunaLayerSeams, BlurOnAnEmptyMapLayerLeavesItClearAndTheLayerBelowInSight)
{
    const std::string centre = At(CentreX, CentreY);
    std::string script = NewMapLayer() + RightClick(Maps.x + 60, RowMiddle(Maps, 0)) +
                         "wait:300;click:Create New Layer...;wait:300;k:Second;click:Ok;wait:300;" +
                         Click(Maps.x + 60, RowMiddle(Maps, 0)) + "wait:300;" + PaintBrush + "wait:200;p:" +
                         At(CentreX - 60, CentreY) + ";";
    for (int x = CentreX - 50; x <= CentreX + 60; x += 10) script += "m:" + At(x, CentreY) + ";";
    script += "wait:150;r:" + At(CentreX + 60, CentreY) + ";wait:800;";
    script += Click(Maps.x + 60, RowMiddle(Maps, 1)) + "wait:300;" + Settle + "maplayers;px:" + centre +
              ";toolbutton:Retouch Brush;wait:300;p:" + At(CentreX, CentreY - 45) + ";";
    for (int y = CentreY - 35; y <= CentreY + 45; y += 10) script += "m:" + At(CentreX, y) + ";";
    script += "wait:150;r:" + At(CentreX, CentreY + 45) + ";wait:800;" + Settle + "maplayers;px:" + centre + ";quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    // "[Second|hidden|strength|state|current|covered texels|checksum]"
    std::vector<std::string> second;
    for (const std::string& line : LinesAfter(run.Run.output, "KSN_TEST_MAPLAYERS ")) {
        const size_t at = line.find("[Second|");
        ASSERT_NE(at, std::string::npos) << run.Run.output;
        std::vector<std::string> fields;
        std::istringstream entry(line.substr(at + 1, line.find(']', at) - at - 1));
        for (std::string field; std::getline(entry, field, '|');) fields.push_back(field);
        ASSERT_EQ(fields.size(), 7u) << line;
        second.push_back(fields[5]);
    }
    ASSERT_EQ(second.size(), 2u) << run.Run.output;
    EXPECT_EQ(second[0], "-1") << "the second layer starts without an image";
    EXPECT_TRUE(second[1] == "-1" || second[1] == "0") << "and covers nothing after the blur: " << second[1];
    ASSERT_EQ(run.Pixels.size(), 2u) << run.Run.output;
    EXPECT_LT(run.Pixels[0].Sum(), 600) << "the stroke shows under the empty layer";
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(run.Pixels[1].Rgb[c], run.Pixels[0].Rgb[c], 10) << "the blur left the stroke as it was";
}
