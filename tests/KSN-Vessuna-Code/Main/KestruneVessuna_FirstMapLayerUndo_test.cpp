// A brush stroke and Invert Colors on the ball's map, then its first map
// layer made in the layer window: from then on the map shows the composite
// of its layers, and Edit > Undo and Edit > Redo of the two earlier steps
// must change the layer's image, so the picture on the ball and in the saved
// project. They used to print "Undoing... Paint Brush" and move the step to
// the redo list while the picture stayed as it was.
#include "KestruneVessuna_Run.h"

#include <string>
#include <vector>

namespace {

using namespace ksn_run;

const std::string Undo = EditMenu("[u]U[/u]ndo", 600), Redo = EditMenu("[u]R[/u]edo", 600);
// The ball's map checksum, its layers, the steps and the middle of the stroke on screen.
const std::string Look = "mapsum;maplayers;mesh;h:60,640;wait:300;px:412,360;";
// The Paint Brush, red, across the ball's middle.
const std::string RedStroke = "p:16,269;r:16,269;wait:200;colour:255,0,0;p:17,772;r:17,772;wait:200;p:352,360;"
                              "m:362,360;m:372,360;m:382,360;m:392,360;m:402,360;m:412,360;m:422,360;m:432,360;"
                              "m:442,360;m:452,360;m:462,360;m:472,360;wait:150;r:472,360;wait:800;";
// Invert Colors from the map's entry in the Maps tab.
const std::string Invert = "p:950,42;r:950,42;wait:300;P:827,102;R:827,102;wait:300;click:Invert Colors;wait:500;";
// Image Maps in the layer window, Create New Layer... named "A".
const std::string FirstLayer = "p:1000,716;r:1000,716;wait:300;P:838,755;R:838,755;wait:300;"
                               "click:Create New Layer...;wait:300;k:A;click:Ok;wait:300;";

class KestruneVessunaFirstMapLayerUndo : public KestruneVessunaRun {};

bool IsWhite(const TPixel& p) { return p.Rgb[0] >= 250 && p.Rgb[1] >= 250 && p.Rgb[2] >= 250; }
bool IsRed(const TPixel& p) { return p.Rgb[0] >= 250 && p.Rgb[1] <= 5 && p.Rgb[2] <= 5; }
bool IsCyan(const TPixel& p) { return p.Rgb[0] <= 5 && p.Rgb[1] >= 250 && p.Rgb[2] >= 250; }

} // namespace

// Looks: 0 the white map, 1 the red stroke, 2 inverted, 3 the layer made,
// 4 and 5 undone step by step back to white, 6 and 7 redone; the project
// saved at 5 and opened again shows the white map too.
TEST_F(KestruneVessunaFirstMapLayerUndo, UndoAndRedoOfEarlierStepsChangeThePictureThroughTheLayer)
{
    const fs::path saved = root / "Undone.Kestrune";
    const std::string save =
        "f:" + saved.string() + ";click:[u]F[/u]ile;wait:300;click:Save Project [u]A[/u]s...;wait:800;";
    const TRun run = Script(Look + RedStroke + Look + Invert + Look + FirstLayer + Look + Undo + Look + Undo + Look +
                            save + Redo + Look + Redo + Look + "quit");
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    const std::vector<std::string> sums = LinesAfter(run.output, "KSN_TEST_MAP ");
    const std::vector<TMesh> steps = Meshes(run.output);
    const std::vector<TPixel> pixels = ReadPixels(run.output);
    const std::vector<std::string> layers = LinesAfter(run.output, "KSN_TEST_MAPLAYERS");
    ASSERT_EQ(sums.size(), 8u);
    ASSERT_EQ(steps.size(), 8u);
    ASSERT_EQ(pixels.size(), 8u);
    ASSERT_EQ(layers.size(), 8u);

    ASSERT_TRUE(IsWhite(pixels[0]) && IsRed(pixels[1]) && IsCyan(pixels[2]));
    ASSERT_NE(sums[1], sums[0]);
    ASSERT_NE(sums[2], sums[1]);
    EXPECT_EQ(sums[3], sums[2]) << "the layer takes the picture over unchanged";
    EXPECT_NE(layers[3].find("[A|"), std::string::npos) << layers[3];
    EXPECT_EQ(steps[3].Undo, 2);

    struct TExpect {
        const char* What;
        size_t Look, Same;   // the look and the earlier one it must equal
        int Undo, Redo;
        bool (*Colour)(const TPixel&);
    };
    const TExpect expected[] = {
        {"Invert undone", 4, 1, 1, 1, IsRed},  {"stroke undone", 5, 0, 0, 2, IsWhite},
        {"stroke redone", 6, 1, 1, 1, IsRed},  {"Invert redone", 7, 2, 2, 0, IsCyan},
    };
    for (const TExpect& e : expected) {
        SCOPED_TRACE(e.What);
        EXPECT_EQ(sums[e.Look], sums[e.Same]);
        EXPECT_EQ(steps[e.Look].Undo, e.Undo);
        EXPECT_EQ(steps[e.Look].Redo, e.Redo);
        EXPECT_TRUE(e.Colour(pixels[e.Look]))
            << pixels[e.Look].Rgb[0] << " " << pixels[e.Look].Rgb[1] << " " << pixels[e.Look].Rgb[2];
        EXPECT_NE(layers[e.Look], layers[e.Look - 1]) << "the layer's image changes";
    }

    ASSERT_TRUE(fs::exists(saved));
    const TRun reopened = Script(Look + "quit", "'" + saved.string() + "'");
    SCOPED_TRACE(reopened.output);
    ASSERT_EQ(reopened.status, 0);
    const std::vector<std::string> reopenedSums = LinesAfter(reopened.output, "KSN_TEST_MAP ");
    const std::vector<TPixel> reopenedPixels = ReadPixels(reopened.output);
    ASSERT_EQ(reopenedSums.size(), 1u);
    ASSERT_EQ(reopenedPixels.size(), 1u);
    EXPECT_EQ(reopenedSums[0], sums[0]) << "the saved project keeps no undone paint";
    EXPECT_TRUE(IsWhite(reopenedPixels[0]));
}
