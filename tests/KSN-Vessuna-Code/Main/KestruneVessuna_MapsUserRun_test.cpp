// A texture painter's first hour with maps, map layers and materials, in the
// running program: the pointer on the layer window's "Image Maps" panel and
// the Maps tab, the paint brush on the ball, and what the view, the layers'
// images and the saved project hold afterwards.
#include "KestruneVessuna_Run.h"
#include "KestruneVessuna_TestFiles.h"

namespace {

using namespace ksn_run::pointer;

std::string Names(const std::vector<TMapLayer>& layers)
{
    std::string out;
    for (const TMapLayer& l : layers) out += "[" + l.Name + "]";
    return out;
}

class KestruneVessunaMapsUserRun : public KestruneVessunaMapPaintRun {
protected:
    // A click on the state button of a row: visible, locked, hidden, visible.
    std::string State(int row) const { return Click(Maps.x + 14, RowMiddle(Maps, row)) + "wait:300;"; }

    std::string Look() const { return "wait:1000;maplayers;px:" + At(CentreX, CentreY) + ";"; }
};

bool Blue(const TPixel& p) { return p.Rgb[2] > 150 && p.Rgb[0] < 80 && p.Rgb[1] < 80; }

std::string Rgb(const TPixel& p)
{
    return std::to_string(p.Rgb[0]) + "," + std::to_string(p.Rgb[1]) + "," + std::to_string(p.Rgb[2]);
}

} // namespace

// Red on the lower layer, blue over it on the upper one. Hidden, the upper
// layer keeps out of "Merge Visible Layers"; the merged paint takes the
// lower layer's place, so the hidden layer still lies above it: shown again,
// its blue is seen as before the merge, and so in the project opened again.
// With the lower layer hidden instead, it stays beneath the merged layer.
TEST_F(KestruneVessunaMapsUserRun, MergingVisibleLayersKeepsAHiddenLayerWhereItLay)
{
    struct TCase {
        const char* Name;
        int Hidden;             // row of the layer hidden before the merge
        const char* Order;      // the layers after the merge, bottom up
    };
    const TCase cases[] = {{"the upper layer hidden", 1, "[Merged Layers][Second]"},
                           {"the lower layer hidden", 0, "[New Layer][Merged Layers]"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path project = root / "tmp" / "merged.Kestrune";
        fs::remove(project);
        std::string script = TwoMapLayers() + PaintBrush + "wait:200;";
        script += Click(Maps.x + 60, RowMiddle(Maps, 0)) + "wait:300;" + Colour("255,0,0") + Stroke(0);
        script += Click(Maps.x + 60, RowMiddle(Maps, 1)) + "wait:300;" + Colour("0,0,255") + Stroke(0) + Look();
        script += State(c.Hidden) + State(c.Hidden) + Look();
        script += RightClick(Maps.x + 60, RowMiddle(Maps, 0)) + "wait:300;click:Merge Visible Layers;wait:800;";
        script += Look();
        script += State(c.Hidden) + Look();
        script += "f:" + project.string() + ";c:378;wait:500;quit";
        const TScriptRun run = ReadScriptRun(Script(script));
        ASSERT_EQ(run.Run.status, 0) << run.Run.output;
        EXPECT_TRUE(run.Says("Are you sure that you want to merge the layer(s)? This cannot be undone."));

        const std::vector<std::vector<TMapLayer>> steps = MapLayers(run.Run.output);
        ASSERT_EQ(steps.size(), 4u) << run.Run.output;
        ASSERT_EQ(run.Pixels.size(), 4u) << run.Run.output;
        const auto &painted = steps[0], &hidden = steps[1], &merged = steps[2], &shown = steps[3];
        ASSERT_EQ(Names(painted), "[New Layer][Second]") << run.Run.output;
        EXPECT_TRUE(Blue(run.Pixels[0])) << "the upper layer's blue is seen: " << Rgb(run.Pixels[0]);
        EXPECT_EQ(hidden[size_t(c.Hidden)].State, 'H');
        ASSERT_EQ(Names(merged), c.Order) << run.Run.output;
        EXPECT_EQ(merged[size_t(c.Hidden)].State, 'H');
        EXPECT_EQ(merged[size_t(c.Hidden)].Checksum, painted[size_t(c.Hidden)].Checksum)
            << "the hidden layer keeps its paint";
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(run.Pixels[2].Rgb[i], run.Pixels[1].Rgb[i], 3) << "the merge changes nothing on the view";
        EXPECT_EQ(shown[size_t(c.Hidden)].State, 'V');
        EXPECT_TRUE(Blue(run.Pixels[3])) << "shown again, the red lies beneath the blue as before the merge: "
                                         << Rgb(run.Pixels[3]);

        const TRun reopened = Run("1280x1024x24",
                                  "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='" + ClickToggle(Maps) + "wait:300;" + Look() +
                                      "quit'",
                                  "'" + project.string() + "'");
        ASSERT_EQ(reopened.status, 0) << reopened.output;
        const std::vector<std::vector<TMapLayer>> again = MapLayers(reopened.output);
        ASSERT_EQ(again.size(), 1u) << reopened.output;
        ASSERT_EQ(again[0].size(), shown.size()) << reopened.output;
        for (size_t i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE(shown[i].Name);
            EXPECT_EQ(again[0][i].Name, shown[i].Name) << "the saved order";
            EXPECT_EQ(again[0][i].State, shown[i].State);
            EXPECT_EQ(again[0][i].Covered, shown[i].Covered);
            EXPECT_EQ(again[0][i].Checksum, shown[i].Checksum) << "each layer's paint, bit for bit";
        }
        const std::vector<TPixel> view = ReadPixels(reopened.output);
        ASSERT_EQ(view.size(), 1u) << reopened.output;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(view[0].Rgb[i], run.Pixels[3].Rgb[i], 3) << "the reopened view";
    }
}

// "Create New Map..." with map layers gives the new map its default colour,
// white, in the lowest layer that is shown: with the lowest layer hidden the
// map would otherwise show see-through. Its entry in the Maps tab shows
// white, dragged onto the ball it paints the ball white, and showing the
// hidden layer again changes nothing.
TEST_F(KestruneVessunaMapsUserRun, ANewMapShowsItsDefaultColourWhicheverLayerIsHidden)
{
    const std::string mapsTab = "p:950,42;r:950,42;wait:300;";
    const int entryX = 921, entryY = 102;   // the second entry of the tab, beside the ball's map
    for (int hidden : {0, 1}) {
        SCOPED_TRACE(hidden == 0 ? "the lower layer hidden" : "the upper layer hidden");
        std::string script = TwoMapLayers() + State(hidden) + State(hidden) + "maplayers;" + mapsTab;
        script += RightClick(827, 102) + "click:Create New Map...;wait:300;k:Plain.png;click:OK;wait:800;";
        script += "px:" + At(entryX, entryY) + ";px:" + At(entryX + 30, entryY - 30) + ";";
        script += "p:" + At(entryX, entryY) + ";m:" + At(entryX - 20, entryY + 50) + ";m:" + At(CentreX + 90, CentreY) +
                  ";m:" + At(CentreX, CentreY) + ";r:" + At(CentreX, CentreY) + ";wait:1000;";
        script += "channels;px:" + At(CentreX, CentreY) + ";" + State(hidden) + "maplayers;px:" + At(CentreX, CentreY) +
                  ";quit";
        const TScriptRun run = ReadScriptRun(Script(script));
        ASSERT_EQ(run.Run.status, 0) << run.Run.output;
        EXPECT_TRUE(run.Says("Ball|Default|Color 1.0000 1.0000 1.0000 1.0000 0.0000 Plain.png"))
            << "the drop bound the new map\n"
            << run.Run.output;
        const std::vector<std::vector<TMapLayer>> steps = MapLayers(run.Run.output);
        ASSERT_EQ(steps.size(), 2u) << run.Run.output;
        EXPECT_EQ(steps[0][size_t(hidden)].State, 'H');
        EXPECT_EQ(steps[1][size_t(hidden)].State, 'V') << "shown again";
        ASSERT_EQ(run.Pixels.size(), 4u) << run.Run.output;
        for (const TPixel& p : run.Pixels)
            for (int c = 0; c < 3; ++c) EXPECT_GE(p.Rgb[c], 250) << "at " << p.X << "," << p.Y << ": " << Rgb(p);
    }
}

// "Create New Layer..." offers a name the window then takes: "New Layer" for
// the first layer, its numbered forms once that is taken, so OK on the name
// as offered makes each next layer without a refusal.
TEST_F(KestruneVessunaMapsUserRun, EachNewMapLayerIsOfferedAFreeName)
{
    const std::string ok = "click:Create New Layer...;wait:300;click:Ok;wait:300;maplayers;";
    std::string script = ClickToggle(Maps) + RightClick(Maps.x + 60, Maps.y + TitleBand + 24 + 6) + ok;
    for (int i = 0; i < 2; ++i) script += RightClick(Maps.x + 60, RowMiddle(Maps, 0)) + "wait:300;" + ok;
    const TScriptRun run = ReadScriptRun(Script(script + "quit"));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    EXPECT_FALSE(run.Says("is already in use")) << run.Run.output;
    const std::vector<std::vector<TMapLayer>> steps = MapLayers(run.Run.output);
    ASSERT_EQ(steps.size(), 3u) << run.Run.output;
    EXPECT_EQ(Names(steps[0]), "[New Layer]");
    EXPECT_EQ(Names(steps[1]), "[New Layer][New Layer (1)]");
    EXPECT_EQ(Names(steps[2]), "[New Layer][New Layer (1)][New Layer (2)]");
    EXPECT_TRUE(steps[2].back().Current) << "the layer made last is current";
}
