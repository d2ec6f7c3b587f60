// The Shape Brush in the running program as a user meets it, driven by pointer
// events at window pixels on an Xvfb screen: a rectangle dragged on the ball
// and a polygon clicked corner by corner (its type chosen from the panel's
// "Type" list, "Freehand" switched off there) each paint the colour map once,
// with one undo step; Edit > Undo gives the map back to the byte, Edit > Redo
// brings the paint back, and the painted map survives a save and reopen. A
// press without a drag paints nothing. A smudge on a map of one texel keeps
// the paint of the layer it smudges.
#include "KestruneVessuna_Run.h"
#include "KestruneVessuna_TestFiles.h"

#include <fstream>
#include <sstream>

namespace {

using namespace ksn_run;

class KestruneVessunaSpecialPaintSeams : public KestruneVessunaPaintRun {
protected:

    // The Shape Brush from the mode bar, painting pure red.
    std::string RedShapeBrush() const
    {
        return "toolbutton:Shape Brush;wait:300;colour:255,0,0;p:" + swatch + ";r:" + swatch + ";wait:200;";
    }
    static std::string EditMenu(const std::string& item)
    {
        return "click:[u]E[/u]dit;wait:200;click:" + item + ";wait:500;mapsum;mesh;";
    }

    // A plane of 8 x 8 quads in front of the ball, its UVs over the whole
    // map, and a w x h picture of one colour as its map; the folder's
    // one.obj is what File > Import reads.
    static void WriteCoarsePlane(const fs::path& folder, int w, int h)
    {
        fs::create_directories(folder);
        WriteBmp(folder / "one.bmp", w, h, 10, 200, 30);
        std::ofstream(folder / "one.mtl") << "newmtl m\nKd 1 1 1\nmap_Kd one.bmp\n";
        std::ofstream obj(folder / "one.obj");
        obj << "mtllib one.mtl\n";
        const int n = 8;
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
                obj << "v " << -1.0 + 2.0 * i / n << " " << -1.0 + 2.0 * j / n << " 1.2\nvt " << double(i) / n << " "
                    << double(j) / n << "\n";
        obj << "usemtl m\n";
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const int a = j * (n + 1) + i + 1;
                obj << "f " << a << "/" << a << " " << a + 1 << "/" << a + 1 << " " << a + n + 2 << "/" << a + n + 2
                    << " " << a + n + 1 << "/" << a + n + 1 << "\n";
            }
    }
    static std::string ImportPlane(const fs::path& folder)
    {
        return "wait:500;f:" + (folder / "one.obj").string() + ";c:404;click:Ok;wait:800;";
    }
};

} // namespace

TEST_F(KestruneVessunaSpecialPaintSeams, ShapesPaintOnceUndoToTheByteAndSurviveSaveAndReopen)
{
    struct TCase {
        const char* name;
        std::string stroke;   // after the brush is picked, ends with the shape applied
    };
    const std::string a = At(cx - 40, cy - 40), b = At(cx + 40, cy - 20), c = At(cx, cy + 50);
    const TCase cases[] = {
        {"rectangle dragged from its centre", "p:" + At(cx, cy) + ";m:" + At(cx + 20, cy + 15) + ";m:" +
                                                  At(cx + 50, cy + 40) + ";wait:150;r:" + At(cx + 50, cy + 40) +
                                                  ";wait:800;"},
        {"polygon clicked corner by corner",
         "click:Rectangle;wait:300;click:Polygon;wait:400;click:Freehand;wait:300;p:" + a + ";r:" + a + ";p:" + b +
             ";r:" + b + ";p:" + c + ";r:" + c + ";wait:200;key:\\r;wait:800;"},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path saved = root / "Shaped Ball.Kestrune";
        fs::remove(saved);
        std::string script = RedShapeBrush() + "mapsum;mesh;" + test.stroke + "mapsum;mesh;";
        script += EditMenu("[u]U[/u]ndo") + EditMenu("[u]R[/u]edo");
        script += "f:" + saved.string() + ";c:378;wait:800;quit";
        const TRun run = Script(script);
        ASSERT_EQ(run.status, 0) << run.output;
        ExpectEveryClickFound(run);
        const std::vector<std::string> sums = LinesAfter(run.output, "KSN_TEST_MAP ");
        ASSERT_EQ(sums.size(), 4u) << run.output;
        EXPECT_NE(sums[1], sums[0]) << "the shape painted the map\n" << run.output;
        EXPECT_EQ(sums[2], sums[0]) << "Undo gives the map back to the byte";
        EXPECT_EQ(sums[3], sums[1]) << "Redo brings the paint back";
        EXPECT_EQ(UndoRedo(run.output), (std::vector<std::string>{"0 0", "1 0", "0 1", "1 0"})) << run.output;

        ASSERT_TRUE(fs::exists(saved)) << run.output;
        const TRun reopened =
            Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='wait:500;mapsum;quit'", "'" + saved.string() + "'");
        ASSERT_EQ(reopened.status, 0) << reopened.output;
        const std::vector<std::string> reopenedSums = LinesAfter(reopened.output, "KSN_TEST_MAP ");
        ASSERT_EQ(reopenedSums.size(), 1u) << reopened.output;
        EXPECT_EQ(reopenedSums[0], sums[3]) << "the painted map survives a save and reopen";
    }
}

TEST_F(KestruneVessunaSpecialPaintSeams, RectanglePressWithoutDragPaintsNothing)
{
    const std::string at = At(cx, cy);
    const TRun run = Script(RedShapeBrush() + "mapsum;p:" + at + ";r:" + at + ";wait:800;mapsum;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> sums = LinesAfter(run.output, "KSN_TEST_MAP ");
    ASSERT_EQ(sums.size(), 2u) << run.output;
    EXPECT_EQ(sums[1], sums[0]) << "a rectangle of no size leaves the map as it was";
}

// A plane in front of the ball whose map is a single texel, imported, with
// two map layers made in the layer window: a red rectangle of the Shape
// Brush covers the upper layer's texel, and a short Smudge stroke inside it
// leaves that texel covered and red, where it took the paint away before
// (the current-layer view a smudge reads counted a map one texel high as
// not covering the plane).
TEST_F(KestruneVessunaSpecialPaintSeams, SmudgeOnAMapOfOneTexelKeepsTheLayersPaint)
{
    const fs::path folder = root / "plane";
    WriteCoarsePlane(folder, 1, 1);
    const TRun layout = Script("node:Image Maps;quit");
    const std::map<std::string, TNodeRect> at = Nodes(layout.output);
    ASSERT_TRUE(at.count("Image Maps")) << layout.output;
    const TNodeRect maps = at.at("Image Maps");
    using namespace ksn_run::pointer;
    std::string script = ImportPlane(folder);
    script += ClickToggle(maps) + RightClick(maps.x + 60, maps.y + TitleBand + 24 + 6) +
              "click:Create New Layer...;wait:300;click:Ok;wait:300;" + RightClick(maps.x + 60, RowMiddle(maps, 0)) +
              "wait:300;click:Create New Layer...;wait:300;k:Second;click:Ok;wait:300;";
    script += RedShapeBrush() + "p:" + At(cx, cy) + ";";
    for (int k = 1; k <= 5; ++k) script += "m:" + At(cx + 50 * k, cy + 50 * k) + ";";
    script += "wait:150;r:" + At(cx + 250, cy + 250) + ";wait:800;h:" + At(cx, cy + 250) + ";wait:300;maplayers;mapsum;";
    script += "toolbutton:Retouch Brush;wait:300;click:Blur;wait:300;click:Smudge;wait:400;p:" + At(cx, cy - 40) + ";";
    for (int k = 1; k <= 4; ++k) script += "m:" + At(cx, cy - 40 + 20 * k) + ";";
    script += "wait:150;r:" + At(cx, cy + 40) + ";wait:800;h:" + At(cx, cy + 250) + ";wait:300;maplayers;mapsum;";
    const TRun run = Script(script + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<std::string> layers = LinesAfter(run.output, "KSN_TEST_MAPLAYERS");
    const std::vector<std::string> sums = LinesAfter(run.output, "KSN_TEST_MAP ");
    ASSERT_EQ(layers.size(), 2u);
    ASSERT_EQ(sums.size(), 2u);
    EXPECT_NE(layers[0].find("[Second|0|100|V|1|1|"), std::string::npos) << "the rectangle covers the texel";
    EXPECT_EQ(layers[1], layers[0]) << "the smudge inside one colour changes nothing";
    EXPECT_EQ(sums[1], sums[0]);
}

// The same plane with a map of one texel, and of three texels in a row: a
// red rectangle of the Shape Brush in the plane's middle paints the texels
// under it, which every quad of the plane shows, not only the quads under
// the rectangle. The view showed the change on those quads alone until
// something else redrew the plane.
TEST_F(KestruneVessunaSpecialPaintSeams, PaintOnACoarseMapShowsOnEveryQuadThatShowsItsTexels)
{
    struct TCase {
        int w, h;
        std::vector<std::pair<int, int>> away;   // offsets from the centre, on quads showing a painted texel
    };
    const TCase cases[] = {
        {1, 1, {{-150, -150}, {150, 150}, {-150, 150}}},
        {3, 1, {{-30, -150}, {30, 150}}},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(std::to_string(test.w) + " x " + std::to_string(test.h) + " texels");
        const fs::path folder = root / ("plane" + std::to_string(test.w));
        WriteCoarsePlane(folder, test.w, test.h);
        std::string look = "h:" + At(cx + 380, cy + 380) + ";wait:300;px:" + At(cx, cy) + ";";
        for (const auto& [dx, dy] : test.away) look += "px:" + At(cx + dx, cy + dy) + ";";
        std::string script = ImportPlane(folder) + look + RedShapeBrush() + "p:" + At(cx - 15, cy - 15) + ";m:" +
                             At(cx, cy) + ";m:" + At(cx + 15, cy + 15) + ";wait:150;r:" + At(cx + 15, cy + 15) +
                             ";wait:800;" + look;
        const TRun run = Script(script + "quit");
        ASSERT_EQ(run.status, 0) << run.output;
        SCOPED_TRACE(run.output);
        ExpectEveryClickFound(run);
        const std::vector<TPixel> pixels = ReadPixels(run.output);
        const size_t n = 1 + test.away.size();
        ASSERT_EQ(pixels.size(), 2 * n);
        for (size_t i = 0; i < n; ++i) {
            const TPixel& before = pixels[i];
            const TPixel& after = pixels[n + i];
            SCOPED_TRACE("pixel " + std::to_string(i));
            EXPECT_GT(before.Rgb[1], before.Rgb[0] + 60) << "the plane shows its green map";
            EXPECT_GT(after.Rgb[0], after.Rgb[1] + 60) << "the quad shows the painted texel at once";
        }
    }
}
