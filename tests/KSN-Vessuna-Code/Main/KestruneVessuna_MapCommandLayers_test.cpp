// Fold Alpha of the Maps menu on a map that has map layers, in the running
// program: the map shows the composite of its layers, so the fold has to go
// into the current layer's image. It went into the map's own pixels, which
// the composite covers: the view stayed as it was, and the saved project and
// Undo knew nothing of the fold.
#include "KestruneVessuna_Run.h"

#include <sstream>

namespace {

using namespace ksn_run::pointer;

class KestruneVessunaMapCommandLayers : public KestruneVessunaMapPaintRun {
protected:
    // A red brush stroke across the ball's middle.
    std::string RedStroke() const
    {
        std::string s = "colour:255,0,0;p:" + Swatch + ";r:" + Swatch + ";wait:200;" + PaintBrush + "wait:200;";
        s += "p:" + At(CentreX - 60, CentreY) + ";";
        for (int x = CentreX - 50; x <= CentreX + 60; x += 10) s += "m:" + At(x, CentreY) + ";";
        return s + "wait:150;r:" + At(CentreX + 60, CentreY) + ";wait:800;";
    }

    // The ball off the stroke and on it, the layers and the steps.
    std::string Look() const
    {
        return "wait:1000;px:" + At(CentreX, CentreY - 40) + ";px:" + At(CentreX, CentreY) + ";maplayers;mesh;";
    }
};

bool Dark(const TPixel& p) { return p.Sum() < 90; }
bool Bright(const TPixel& p) { return p.Rgb[0] > 150 && p.Rgb[1] > 150 && p.Rgb[2] > 150; }
bool Red(const TPixel& p) { return p.Rgb[0] > 150 && p.Rgb[1] < 60 && p.Rgb[2] < 60; }

} // namespace

// The ball's white map inverted to black, then two map layers and a red
// stroke into the second. Fold Alpha (secondary colour white) makes the
// second layer opaque: white where it had no paint, so the ball turns white
// off the stroke and stays red on it. Undo gives the layer its painted image
// back and the ball its black; Redo folds again. Saved after the Redo and
// opened again, the layer and the ball are as folded.
TEST_F(KestruneVessunaMapCommandLayers, FoldAlphaGoesIntoTheCurrentLayerAndIsKeptUndoneAndRedone)
{
    const fs::path project = root / "tmp" / "folded.Kestrune";
    const std::string fold = "mapselect;c:476;wait:500;";
    std::string script = "mapselect;c:461;wait:500;" + TwoMapLayers() + RedStroke() + Look();
    script += fold + Look();
    script += EditMenu("[u]U[/u]ndo", 500) + Look() + EditMenu("[u]R[/u]edo", 500) + Look();
    script += "f:" + project.string() + ";c:378;wait:500;quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;

    const std::vector<std::vector<TMapLayer>> layers = MapLayers(run.Run.output);
    const std::vector<TMesh> steps = Meshes(run.Run.output);
    ASSERT_EQ(layers.size(), 4u) << run.Run.output;
    ASSERT_EQ(steps.size(), 4u) << run.Run.output;
    ASSERT_EQ(run.Pixels.size(), 8u) << run.Run.output;
    for (const auto& l : layers) ASSERT_EQ(l.size(), 2u) << run.Run.output;
    const TMapLayer &painted = layers[0][1], &folded = layers[1][1], &undone = layers[2][1], &redone = layers[3][1];
    ASSERT_EQ(painted.Name, "Second");
    ASSERT_GT(painted.Covered, 0) << "the stroke went into the second layer";

    struct TLook {
        const char* What;
        size_t Index;
        bool (*Off)(const TPixel&);
        int Undo, Redo;
    };
    const TLook looks[] = {{"painted", 0, Dark, steps[0].Undo, 0},
                           {"folded", 1, Bright, steps[0].Undo + 1, 0},
                           {"undone", 2, Dark, steps[0].Undo, 1},
                           {"redone", 3, Bright, steps[0].Undo + 1, 0}};
    for (const TLook& l : looks) {
        SCOPED_TRACE(l.What);
        const TPixel &off = run.Pixels[2 * l.Index], &on = run.Pixels[2 * l.Index + 1];
        EXPECT_TRUE(l.Off(off)) << off.Rgb[0] << " " << off.Rgb[1] << " " << off.Rgb[2];
        EXPECT_TRUE(Red(on)) << on.Rgb[0] << " " << on.Rgb[1] << " " << on.Rgb[2];
        EXPECT_EQ(steps[l.Index].Undo, l.Undo);
        EXPECT_EQ(steps[l.Index].Redo, l.Redo);
        EXPECT_EQ(layers[l.Index][0].Checksum, layers[0][0].Checksum) << "the first layer is never touched";
    }
    EXPECT_NE(folded.Checksum, painted.Checksum) << "the fold changed the layer's image";
    EXPECT_GT(folded.Covered, painted.Covered) << "and made it opaque";
    EXPECT_EQ(undone.Checksum, painted.Checksum);
    EXPECT_EQ(undone.Covered, painted.Covered);
    EXPECT_EQ(redone.Checksum, folded.Checksum);

    ASSERT_TRUE(fs::exists(project)) << run.Run.output;
    const TRun reopened = Script("wait:500;" + Look() + "quit", "'" + project.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    const std::vector<std::vector<TMapLayer>> again = MapLayers(reopened.output);
    const std::vector<TPixel> shown = ReadPixels(reopened.output);
    ASSERT_EQ(again.size(), 1u) << reopened.output;
    ASSERT_EQ(again[0].size(), 2u) << reopened.output;
    ASSERT_EQ(shown.size(), 2u) << reopened.output;
    EXPECT_EQ(again[0][1].Checksum, folded.Checksum) << "the saved layer holds the fold";
    EXPECT_EQ(again[0][0].Checksum, layers[0][0].Checksum);
    EXPECT_TRUE(Bright(shown[0])) << shown[0].Rgb[0] << " " << shown[0].Rgb[1] << " " << shown[0].Rgb[2];
    EXPECT_TRUE(Red(shown[1])) << shown[1].Rgb[0] << " " << shown[1].Rgb[1] << " " << shown[1].Rgb[2];
}
