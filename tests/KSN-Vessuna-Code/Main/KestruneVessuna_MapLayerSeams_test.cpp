// Map layers of the running program used as a user does, with the pointer on
// the "Image Maps" panel of the layer window: a click on a row chooses the
// layer the brush paints into, Undo and Redo take back and give back exactly
// that layer's paint, the state button hides a layer's paint from the view,
// the strength gauge sets a layer's strength, and all of it, each layer with
// its own paint, comes back when the saved project is opened again.
#include "KestruneVessuna_Run.h"
#include "KestruneVessuna_TestFiles.h"

#include <fstream>
#include <sstream>

namespace {

using namespace ksn_run::pointer;

std::string Names(const std::vector<TMapLayer>& layers)
{
    std::string out;
    for (const TMapLayer& l : layers) out += "[" + l.Name + "]";
    return out;
}

int CurrentCount(const std::vector<TMapLayer>& layers)
{
    int n = 0;
    for (const TMapLayer& l : layers) n += l.Current ? 1 : 0;
    return n;
}

class KestruneVessunaMapLayerSeams : public KestruneVessunaMapPaintRun {};

} // namespace

// A click on a layer's row makes it the one the brush paints into: a stroke
// changes that layer's image and leaves the other's alone; Undo gives the
// layer back its image exactly and Redo the painted one. Hiding the second
// layer with its state button (visible, locked, hidden) takes its stroke off
// the view and leaves the first one's; the first layer's strength comes from
// its gauge. Saved and opened again, both layers come back in their order
// with their state, strength and each its own paint, exactly one of them is
// current, and a stroke then goes into that one alone.
TEST_F(KestruneVessunaMapLayerSeams, EachLayerKeepsItsOwnPaintThroughUndoRedoAndReopening)
{
    const fs::path project = root / "tmp" / "maplayers.Kestrune";
    const int upper = -30, lower = 40;
    std::string script = TwoMapLayers() + "maplayers;";
    script += Click(Maps.x + 60, RowMiddle(Maps, 0)) + "wait:300;maplayers;";
    script += PaintBrush + "wait:200;" + Stroke(upper) + "maplayers;";
    script += EditMenu("[u]U[/u]ndo", 500) + "maplayers;" + EditMenu("[u]R[/u]edo", 500) + "maplayers;";
    script += Click(Maps.x + 60, RowMiddle(Maps, 1)) + "wait:300;" + Stroke(lower) + "maplayers;";
    const std::string look = "wait:1000;px:" + At(CentreX, CentreY + upper) + ";px:" + At(CentreX, CentreY + lower) + ";";
    script += look;
    // The state button of the second row: locked, then hidden.
    script += Click(Maps.x + 14, RowMiddle(Maps, 1)) + "wait:300;" + Click(Maps.x + 14, RowMiddle(Maps, 1)) + look;
    // The strength gauge of the first row (45 wide at (174, 0) of the row):
    // its arrow opens the slider below it, clicked near its middle.
    script += Click(Maps.x + 212, RowMiddle(Maps, 0) - 3) + "wait:300;";
    script += Click(Maps.x + 197, RowMiddle(Maps, 0) + 13) + "wait:500;maplayers;" + look;
    script += "f:" + project.string() + ";c:378;wait:500;quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;

    const std::vector<std::vector<TMapLayer>> steps = MapLayers(run.Run.output);
    ASSERT_EQ(steps.size(), 7u) << run.Run.output;
    for (const auto& layers : steps) ASSERT_EQ(Names(layers), "[New Layer][Second]") << run.Run.output;
    const auto &made = steps[0], &chosen = steps[1], &painted = steps[2], &undone = steps[3], &redone = steps[4],
               &second = steps[5], &before = steps[6];
    EXPECT_TRUE(made[1].Current && !made[0].Current) << "the layer made last is current";
    EXPECT_TRUE(chosen[0].Current && !chosen[1].Current) << "a click on a row makes its layer current";

    EXPECT_NE(painted[0].Checksum, chosen[0].Checksum) << "the stroke went into the clicked layer";
    EXPECT_GT(painted[0].Covered, 0);
    EXPECT_EQ(painted[1].Checksum, chosen[1].Checksum) << "the other layer is untouched";
    EXPECT_EQ(undone[0].Checksum, chosen[0].Checksum) << "Undo gives the layer back its image";
    EXPECT_EQ(undone[0].Covered, chosen[0].Covered);
    EXPECT_EQ(redone[0].Checksum, painted[0].Checksum) << "Redo gives back the painted image";
    EXPECT_EQ(redone[1].Checksum, chosen[1].Checksum);

    EXPECT_TRUE(second[1].Current);
    EXPECT_NE(second[1].Checksum, redone[1].Checksum) << "the second stroke went into the second layer";
    EXPECT_GT(second[1].Covered, 0);
    EXPECT_EQ(second[0].Checksum, redone[0].Checksum) << "and left the first one alone";

    ASSERT_EQ(run.Pixels.size(), 6u) << run.Run.output;
    const TPixel &shownUpper = run.Pixels[0], &shownLower = run.Pixels[1], &hiddenUpper = run.Pixels[2],
                 &hiddenLower = run.Pixels[3];
    EXPECT_GT(std::abs(hiddenLower.Sum() - shownLower.Sum()), 60) << "hiding the layer takes its stroke off the view";
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(hiddenUpper.Rgb[c], shownUpper.Rgb[c], 3) << "the first layer's stays";

    EXPECT_EQ(before[1].State, 'H') << "visible, locked, hidden";
    EXPECT_EQ(before[0].State, 'V');
    EXPECT_GT(before[0].Strength, 10) << run.Run.output;
    EXPECT_LT(before[0].Strength, 90) << "the gauge sets the strength";
    EXPECT_EQ(before[1].Strength, 100);

    // Opened again: the same layers with the same settings and paint.
    const TRun reopened = Run("1280x1024x24",
                              "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='" + ClickToggle(Maps) + "wait:300;maplayers;" +
                                  look + Click(Maps.x + 60, RowMiddle(Maps, 0)) + "wait:300;" + PaintBrush +
                                  "wait:200;" + Stroke(0) + "maplayers;quit'",
                              "'" + project.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    const std::vector<std::vector<TMapLayer>> again = MapLayers(reopened.output);
    ASSERT_EQ(again.size(), 2u) << reopened.output;
    ASSERT_EQ(Names(again[0]), Names(before)) << reopened.output;
    for (size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(before[i].Name);
        EXPECT_EQ(again[0][i].Blend, before[i].Blend);
        EXPECT_EQ(again[0][i].Strength, before[i].Strength);
        EXPECT_EQ(again[0][i].State, before[i].State);
        EXPECT_EQ(again[0][i].Covered, before[i].Covered);
        EXPECT_EQ(again[0][i].Checksum, before[i].Checksum) << "the layer's own paint is saved with it";
    }
    const std::vector<TPixel> shown = ReadPixels(reopened.output);
    ASSERT_EQ(shown.size(), 2u) << reopened.output;
    for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(shown[size_t(i)].Rgb[c], run.Pixels[size_t(4 + i)].Rgb[c], 3) << "the reopened view, " << i;
    ASSERT_EQ(CurrentCount(again[0]), 1) << reopened.output;
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(again[0][i].Current, before[i].Current) << "the layer painted into last is current again";
    // That one is hidden; a click on the first row chooses the first.
    ASSERT_TRUE(again[1][0].Current) << reopened.output;
    for (size_t i = 0; i < again[0].size(); ++i) {
        SCOPED_TRACE(again[0][i].Name);
        if (again[1][i].Current)
            EXPECT_NE(again[1][i].Checksum, again[0][i].Checksum) << "the stroke goes into the current layer";
        else
            EXPECT_EQ(again[1][i].Checksum, again[0][i].Checksum) << "and no other";
    }
}

// "Delete Layer(s)" from the menu of the current map layer's row: answered
// No, nothing changes; answered Yes, the layer and its stroke leave (the
// other layer's stroke stays on the view), Undo has nothing left to take
// back, the remaining layer is current and takes the next stroke, and the
// saved project holds that layer alone with its paint.
TEST_F(KestruneVessunaMapLayerSeams, DeletingTheCurrentMapLayerLeavesTheOtherWithItsPaintAndNoUndo)
{
    const fs::path project = root / "tmp" / "deleted.Kestrune";
    const int upper = -30, lower = 40;
    const std::string look = "wait:1000;px:" + At(CentreX, CentreY + upper) + ";px:" + At(CentreX, CentreY + lower) +
                             ";mesh;maplayers;";
    std::string script = TwoMapLayers() + Click(Maps.x + 60, RowMiddle(Maps, 0)) + "wait:300;" + PaintBrush +
                         "wait:200;" + Stroke(upper);
    script += Click(Maps.x + 60, RowMiddle(Maps, 1)) + "wait:300;" + Stroke(lower) + look;
    const std::string remove = RightClick(Maps.x + 60, RowMiddle(Maps, 1)) + "wait:300;click:Delete Layer(s);wait:500;";
    script += "answer:n;" + remove + look + "answer:y;" + remove + look;
    script += Stroke(lower) + "maplayers;f:" + project.string() + ";c:378;wait:500;quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;

    const std::vector<std::vector<TMapLayer>> steps = MapLayers(run.Run.output);
    ASSERT_EQ(steps.size(), 4u) << run.Run.output;
    const auto &painted = steps[0], &declined = steps[1], &deleted = steps[2], &after = steps[3];
    ASSERT_EQ(Names(painted), "[New Layer][Second]") << run.Run.output;
    ASSERT_TRUE(painted[1].Current);
    ASSERT_EQ(Names(declined), Names(painted)) << "No keeps the layer";
    for (size_t i = 0; i < painted.size(); ++i) EXPECT_EQ(declined[i].Checksum, painted[i].Checksum);
    ASSERT_EQ(Names(deleted), "[New Layer]") << run.Run.output;
    EXPECT_TRUE(deleted[0].Current) << "the remaining layer becomes current";
    EXPECT_EQ(deleted[0].Checksum, painted[0].Checksum) << "and keeps its paint";
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0].Checksum, deleted[0].Checksum) << "the next stroke goes into the remaining layer";

    ASSERT_EQ(run.Pixels.size(), 6u) << run.Run.output;
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(run.Pixels[2].Rgb[c], run.Pixels[0].Rgb[c]) << "No changes nothing on the view";
        EXPECT_EQ(run.Pixels[3].Rgb[c], run.Pixels[1].Rgb[c]);
        EXPECT_NEAR(run.Pixels[4].Rgb[c], run.Pixels[0].Rgb[c], 3) << "the other layer's stroke stays";
    }
    EXPECT_GT(std::abs(run.Pixels[5].Sum() - run.Pixels[1].Sum()), 60) << "the deleted layer's stroke leaves";

    const std::vector<TMesh> meshes = Meshes(run.Run.output);
    ASSERT_EQ(meshes.size(), 3u) << run.Run.output;
    EXPECT_GT(meshes[0].Undo, 0) << "the strokes can be undone";
    EXPECT_EQ(meshes[1].Undo, meshes[0].Undo) << "No keeps them";
    EXPECT_EQ(meshes[2].Undo, 0) << "deleting a layer cannot be undone and empties the list";
    EXPECT_EQ(meshes[2].Redo, 0);

    const TRun reopened = Run("1280x1024x24",
                              "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='" + ClickToggle(Maps) + "wait:300;maplayers;quit'",
                              "'" + project.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    const std::vector<std::vector<TMapLayer>> again = MapLayers(reopened.output);
    ASSERT_EQ(again.size(), 1u) << reopened.output;
    ASSERT_EQ(Names(again[0]), "[New Layer]") << reopened.output;
    EXPECT_EQ(again[0][0].Checksum, after[0].Checksum) << "the saved layer holds its paint";
    EXPECT_TRUE(again[0][0].Current);
}

// The state button of the current map layer steps it from visible to locked,
// hidden and visible again. A stroke on the locked or the hidden layer warns
// with the layer's name and changes neither its paint nor the undo list; on
// the visible one it paints and is one undo step.
TEST_F(KestruneVessunaMapLayerSeams, AStrokeOnALockedOrHiddenMapLayerWarnsAndPaintsNothing)
{
    const std::string probe = "mesh;maplayers;";
    const std::string state = Click(Maps.x + 14, RowMiddle(Maps, 0)) + "wait:300;";
    std::string script = ClickToggle(Maps) + RightClick(Maps.x + 60, Maps.y + TitleBand + 24 + 6) +
                         "click:Create New Layer...;wait:300;k:Paint;click:Ok;wait:300;" + PaintBrush + "wait:200;" +
                         probe;
    for (int step = 0; step < 3; ++step) script += state + Stroke(10 * step) + probe + "report;";
    const TScriptRun run = ReadScriptRun(Script(script + "report;quit"));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;

    const std::vector<std::vector<TMapLayer>> steps = MapLayers(run.Run.output);
    const std::vector<TMesh> meshes = Meshes(run.Run.output);
    ASSERT_EQ(steps.size(), 4u) << run.Run.output;
    ASSERT_EQ(meshes.size(), 4u) << run.Run.output;
    for (const auto& layers : steps) ASSERT_EQ(Names(layers), "[Paint]") << run.Run.output;
    const char states[] = {'V', 'L', 'H', 'V'};
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i][0].State, states[i]) << i;

    EXPECT_TRUE(run.Says("The image map layer 'Paint' is locked")) << run.Run.output;
    EXPECT_TRUE(run.Says("The image map layer 'Paint' is hidden")) << run.Run.output;
    for (size_t i = 1; i <= 2; ++i) {
        EXPECT_EQ(steps[i][0].Checksum, steps[0][0].Checksum) << "nothing painted on a " << states[i] << " layer";
        EXPECT_EQ(meshes[i].Undo, meshes[0].Undo) << "no undo step on a " << states[i] << " layer";
    }
    EXPECT_NE(steps[3][0].Checksum, steps[0][0].Checksum) << "visible again, the layer takes the stroke";
    EXPECT_EQ(meshes[3].Undo, meshes[0].Undo + 1);
}

// Two layers painted over the same place, red on the first and blue on the
// second: the view shows the colour of the layer that lies on top. The
// second one dragged by its name onto the first one's name swaps them, so
// the view shows the other colour, and the project opened again shows the
// same.
TEST_F(KestruneVessunaMapLayerSeams, DraggingAMapLayerOverAnotherChangesWhichPaintIsSeenAndIsSaved)
{
    const fs::path project = root / "tmp" / "order.Kestrune";
    const std::string look = "wait:1000;px:" + At(CentreX, CentreY) + ";";
    std::string script = TwoMapLayers() + PaintBrush + "wait:200;";
    script += Click(Maps.x + 60, RowMiddle(Maps, 0)) + "wait:300;" + Colour("255,0,0") + Stroke(0);
    script += Click(Maps.x + 60, RowMiddle(Maps, 1)) + "wait:300;" + Colour("0,0,255") + Stroke(0) + look;
    script += "p:" + At(Maps.x + 30, RowMiddle(Maps, 1)) + ";";
    for (int step = 1; step <= 4; ++step) script += "m:" + At(Maps.x + 30, RowMiddle(Maps, 1) - 22 * step / 4) + ";";
    script += "r:" + At(Maps.x + 30, RowMiddle(Maps, 0)) + ";wait:300;maplayers;" + look;
    script += "f:" + project.string() + ";c:378;wait:500;quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    const std::vector<std::vector<TMapLayer>> order = MapLayers(run.Run.output);
    ASSERT_EQ(order.size(), 1u) << run.Run.output;
    EXPECT_EQ(Names(order[0]), "[Second][New Layer]") << "the drag swapped the layers";

    ASSERT_EQ(run.Pixels.size(), 2u) << run.Run.output;
    const TPixel &before = run.Pixels[0], &after = run.Pixels[1];
    const auto red = [](const TPixel& p) { return p.Rgb[0] > 150 && p.Rgb[2] < 100; };
    const auto blue = [](const TPixel& p) { return p.Rgb[2] > 150 && p.Rgb[0] < 100; };
    EXPECT_TRUE((red(before) && blue(after)) || (blue(before) && red(after)))
        << "the other layer's colour comes on top: " << before.Rgb[0] << "," << before.Rgb[1] << "," << before.Rgb[2]
        << " then " << after.Rgb[0] << "," << after.Rgb[1] << "," << after.Rgb[2];

    const TRun reopened = Run("1280x1024x24",
                              "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='" + ClickToggle(Maps) + "wait:300;maplayers;" +
                                  look + "quit'",
                              "'" + project.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    const std::vector<std::vector<TMapLayer>> again = MapLayers(reopened.output);
    ASSERT_EQ(again.size(), 1u) << reopened.output;
    EXPECT_EQ(Names(again[0]), Names(order[0]));
    const std::vector<TPixel> shown = ReadPixels(reopened.output);
    ASSERT_EQ(shown.size(), 1u) << reopened.output;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(shown[0].Rgb[c], after.Rgb[c], 3) << "the reopened view shows the same";
}

// "Rename" from a map layer's menu: the other layer's name, in any letter
// case or with blanks round it (which a name loses when stored), is refused
// with a message and Cancel leaves the name as it was; a free name is taken,
// shown on the row and kept in the saved project.
TEST_F(KestruneVessunaMapLayerSeams, RenamingAMapLayerRefusesATakenNameAndKeepsAFreeOneThroughSaving)
{
    const fs::path project = root / "tmp" / "renamed.Kestrune";
    const std::string rename = RightClick(Maps.x + 60, RowMiddle(Maps, 1)) + "wait:300;click:[u]R[/u]ename;wait:300;";
    std::string script = TwoMapLayers() + rename + "k:NEW LAYER;click:Ok;wait:300;click:Cancel;wait:300;maplayers;";
    script += rename + "k: New Layer ;click:Ok;wait:300;click:Cancel;wait:300;maplayers;";
    script += rename + "k:Top Coat;click:Ok;wait:300;maplayers;node:Top Coat;";
    script += "f:" + project.string() + ";c:378;wait:500;quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    EXPECT_TRUE(run.Says("KSN_TEST_DIALOG: The name \"NEW LAYER\" is already in use. Please choose a unique name."))
        << run.Run.output;
    EXPECT_TRUE(run.Says("KSN_TEST_DIALOG: The name \" New Layer \" is already in use. Please choose a unique name."))
        << run.Run.output;
    const std::vector<std::vector<TMapLayer>> steps = MapLayers(run.Run.output);
    ASSERT_EQ(steps.size(), 3u) << run.Run.output;
    EXPECT_EQ(Names(steps[0]), "[New Layer][Second]") << "the refused name is not taken";
    EXPECT_EQ(Names(steps[1]), "[New Layer][Second]") << "nor is it with blanks round it";
    EXPECT_EQ(Names(steps[2]), "[New Layer][Top Coat]");
    EXPECT_TRUE(run.Nodes.count("Top Coat")) << "the row shows the new name\n" << run.Run.output;

    const TRun reopened = Run("1280x1024x24",
                              "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='" + ClickToggle(Maps) + "wait:300;maplayers;quit'",
                              "'" + project.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    const std::vector<std::vector<TMapLayer>> again = MapLayers(reopened.output);
    ASSERT_EQ(again.size(), 1u) << reopened.output;
    EXPECT_EQ(Names(again[0]), "[New Layer][Top Coat]");
}

// With Shift held a click on a row highlights the run of layers from the
// current one to it and leaves the current layer as it was; the state button
// and the strength gauge of a highlighted row then act on every highlighted
// layer, and a plain click on a row narrows the highlight to it again.
TEST_F(KestruneVessunaMapLayerSeams, ShiftClickedMapLayersTakeTheStateAndStrengthOfOneOfThemTogether)
{
    std::string script = TwoMapLayers() + RightClick(Maps.x + 60, RowMiddle(Maps, 1)) +
                         "wait:300;click:Create New Layer...;wait:300;k:Third;click:Ok;wait:300;";
    script += Click(Maps.x + 60, RowMiddle(Maps, 0)) + "wait:300;hold:s;" + Click(Maps.x + 60, RowMiddle(Maps, 1)) +
              "hold:;wait:300;maplayers;";
    const std::string state = Click(Maps.x + 14, RowMiddle(Maps, 1)) + "wait:300;maplayers;";
    script += state + state + state;
    script += Click(Maps.x + 212, RowMiddle(Maps, 1) - 3) + "wait:300;";
    script += Click(Maps.x + 197, RowMiddle(Maps, 1) + 13) + "wait:500;maplayers;";
    // A plain click on the third row: it alone takes the next state.
    script += Click(Maps.x + 60, RowMiddle(Maps, 2)) + "wait:300;" + Click(Maps.x + 14, RowMiddle(Maps, 2)) +
              "wait:300;maplayers;quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    const std::vector<std::vector<TMapLayer>> steps = MapLayers(run.Run.output);
    ASSERT_EQ(steps.size(), 6u) << run.Run.output;
    for (const auto& layers : steps) ASSERT_EQ(Names(layers), "[New Layer][Second][Third]") << run.Run.output;
    EXPECT_TRUE(steps[0][0].Current) << "Shift leaves the current layer";
    EXPECT_FALSE(steps[0][1].Current);

    const char cycle[] = {'V', 'L', 'H', 'V'};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i][0].State, cycle[i]) << "the highlighted layers step together";
        EXPECT_EQ(steps[i][1].State, cycle[i]);
        EXPECT_EQ(steps[i][2].State, 'V') << "the layer outside the run keeps its state";
    }
    const auto& strength = steps[4];
    EXPECT_LT(strength[1].Strength, 90) << run.Run.output;
    EXPECT_EQ(strength[0].Strength, strength[1].Strength) << "the gauge sets every highlighted layer";
    EXPECT_EQ(strength[2].Strength, 100);

    const auto& alone = steps[5];
    EXPECT_TRUE(alone[2].Current);
    EXPECT_EQ(alone[2].State, 'L');
    EXPECT_EQ(alone[0].State, 'V') << "a plain click ends the run's highlight";
    EXPECT_EQ(alone[1].State, 'V');
}

// A picture dropped on the map's entry in the Maps tab, once the project has
// map layers, goes into the first layer's image, so the view shows it, in
// the map's size and in another size. Undo gives back the map and both
// layers' images exactly, the second layer's paint included; Redo shows the
// picture again.
TEST_F(KestruneVessunaMapLayerSeams, APictureDroppedOnALayeredMapShowsAndIsUndoneExactly)
{
    struct TCase {
        const char* Name;
        int Side;
    };
    const TCase cases[] = {{"another size", 8}, {"the map's size", 512}};
    const std::string mapsTab = "p:950,42;r:950,42;wait:300;";
    const std::string look = "wait:1000;maplayers;mapsum;px:" + At(CentreX, CentreY) + ";";
    std::string script = TwoMapLayers() + PaintBrush + "wait:200;" + Stroke(40) + mapsTab + look;
    for (const TCase& c : cases) {
        const fs::path picture = root / (std::to_string(c.Side) + ".bmp");
        WriteBmp(picture, c.Side, c.Side, 220, 20, 20);
        script += "dropfile:827,102," + picture.string() + ";" + look;
        script += EditMenu("[u]U[/u]ndo", 500) + look + EditMenu("[u]R[/u]edo", 500) + look;
        script += EditMenu("[u]U[/u]ndo", 500) + look;
    }
    const TScriptRun run = ReadScriptRun(Script(script + "mesh;quit"));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    const std::vector<std::vector<TMapLayer>> layers = MapLayers(run.Run.output);
    const std::vector<std::string> sums = LinesAfter(run.Run.output, "KSN_TEST_MAP ");
    const size_t looks = 1 + 4 * std::size(cases);
    ASSERT_EQ(layers.size(), looks) << run.Run.output;
    ASSERT_EQ(sums.size(), looks) << run.Run.output;
    ASSERT_EQ(run.Pixels.size(), looks) << run.Run.output;
    ASSERT_EQ(Names(layers[0]), "[New Layer][Second]") << run.Run.output;
    ASSERT_GT(layers[0][1].Covered, 0) << "the stroke is in the second layer";
    const auto red = [](const TPixel& p) { return p.Rgb[0] > 150 && p.Rgb[1] < 80 && p.Rgb[2] < 80; };
    ASSERT_FALSE(red(run.Pixels[0]));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Name);
        const size_t dropped = 1 + 4 * i, undone = dropped + 1, redone = dropped + 2, again = dropped + 3;
        EXPECT_TRUE(red(run.Pixels[dropped])) << run.Pixels[dropped].Rgb[0] << "," << run.Pixels[dropped].Rgb[1];
        EXPECT_NE(layers[dropped][0].Checksum, layers[0][0].Checksum) << "the picture is the first layer's";
        EXPECT_EQ(layers[dropped][0].Covered, int64_t(cases[i].Side) * cases[i].Side) << "all of it opaque";
        for (size_t step : {undone, again}) {
            for (size_t l = 0; l < 2; ++l) {
                EXPECT_EQ(layers[step][l].Checksum, layers[0][l].Checksum) << "Undo gives back layer " << l;
                EXPECT_EQ(layers[step][l].Covered, layers[0][l].Covered);
            }
            EXPECT_EQ(sums[step], sums[0]) << "and the map";
            for (int c = 0; c < 3; ++c) EXPECT_EQ(run.Pixels[step].Rgb[c], run.Pixels[0].Rgb[c]);
        }
        EXPECT_TRUE(red(run.Pixels[redone])) << "Redo shows the picture again";
        EXPECT_EQ(layers[redone][0].Checksum, layers[dropped][0].Checksum);
    }
}

// "Create New Map..." from a map's menu in the Maps tab makes a map of its
// default colour, white, with map layers as without: its entry shows white,
// and dragged onto the ball it paints the ball white.
TEST_F(KestruneVessunaMapLayerSeams, ANewMapShowsItsDefaultColourWithMapLayersToo)
{
    const std::string mapsTab = "p:950,42;r:950,42;wait:300;";
    // The second entry of the tab, beside the ball's map.
    const int entryX = 921, entryY = 102;
    for (bool layered : {false, true}) {
        SCOPED_TRACE(layered ? "with map layers" : "without");
        std::string script = (layered ? TwoMapLayers() : std::string()) + mapsTab;
        script += RightClick(827, 102) + "click:Create New Map...;wait:300;k:Plain.png;click:OK;wait:800;";
        script += "px:" + At(entryX, entryY) + ";px:" + At(entryX + 30, entryY - 30) + ";";
        script += "p:" + At(entryX, entryY) + ";m:" + At(entryX - 20, entryY + 50) + ";m:" + At(CentreX + 90, CentreY) +
                  ";m:" + At(CentreX, CentreY) + ";r:" + At(CentreX, CentreY) + ";wait:1000;";
        script += "channels;px:" + At(CentreX, CentreY) + ";quit";
        const TScriptRun run = ReadScriptRun(Script(script));
        ASSERT_EQ(run.Run.status, 0) << run.Run.output;
        EXPECT_TRUE(run.Says("Ball|Default|Color 1.0000 1.0000 1.0000 1.0000 0.0000 Plain.png"))
            << "the drop bound the new map\n"
            << run.Run.output;
        ASSERT_EQ(run.Pixels.size(), 3u) << run.Run.output;
        for (const TPixel& p : run.Pixels)
            for (int c = 0; c < 3; ++c) EXPECT_GE(p.Rgb[c], 250) << "at " << p.X << "," << p.Y;
    }
}

// "Import Into Current Layer" of a file that is no picture (a text file, an
// empty file) says it could not load it and records nothing: the undo and
// redo lists stay as they were, so the picture imported and undone before
// comes back with Redo.
TEST_F(KestruneVessunaMapLayerSeams, AFailedImportIntoALayerKeepsTheUndoAndRedoLists)
{
    const fs::path picture = root / "in.bmp", text = root / "notes.png", empty = root / "empty.bmp";
    WriteBmp(picture, 8, 8, 10, 200, 30);
    std::ofstream(text) << "no picture here\n";
    std::ofstream{empty};
    const auto import = [](const fs::path& file) {
        return "f:" + file.string() + ";" + RightClick(827, 102) + "click:Import Into Current Layer;wait:800;";
    };
    std::string script = TwoMapLayers() + "p:950,42;r:950,42;wait:300;" + import(picture) + "maplayers;";
    script += EditMenu("[u]U[/u]ndo", 500) + "mesh;maplayers;";
    for (const fs::path& bad : {text, empty}) script += import(bad) + "mesh;maplayers;";
    script += EditMenu("[u]R[/u]edo", 500) + "mesh;maplayers;report;quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    ASSERT_EQ(run.Reports.size(), 1u) << run.Run.output;
    // The message pane wraps the path onto a line of its own.
    EXPECT_EQ(CountMessages(run.Reports[0], "Error loading the image"), 2) << run.Run.output;
    for (const fs::path& bad : {text, empty}) EXPECT_TRUE(HasMessage(run.Reports[0], bad.string())) << run.Run.output;
    const std::vector<std::string> lists = UndoRedo(run.Run.output);
    ASSERT_EQ(lists.size(), 4u) << run.Run.output;
    EXPECT_EQ(lists[0], "0 1") << "the import undone";
    EXPECT_EQ(lists[1], "0 1") << "a failed import records nothing";
    EXPECT_EQ(lists[2], "0 1");
    EXPECT_EQ(lists[3], "1 0");
    const std::vector<std::vector<TMapLayer>> layers = MapLayers(run.Run.output);
    ASSERT_EQ(layers.size(), 5u) << run.Run.output;
    ASSERT_EQ(Names(layers[0]), "[New Layer][Second]") << run.Run.output;
    EXPECT_EQ(layers[2][1].Checksum, layers[1][1].Checksum) << "the failed import changed nothing";
    EXPECT_EQ(layers[3][1].Checksum, layers[1][1].Checksum);
    EXPECT_EQ(layers[4][1].Checksum, layers[0][1].Checksum) << "Redo brings the picture back";
}
