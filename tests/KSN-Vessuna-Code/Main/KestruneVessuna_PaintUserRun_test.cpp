// A texture artist's first session, driven at window pixels in the running
// program: painting combined with what was done to the maps before, each
// step read back from the pixels shown, the maps' and layers' checksums and
// the undo lists, then saved and opened again.
#include "KestruneVessuna_Run.h"

#include <wx/image.h>
#include <wx/init.h>

#include <fstream>
#include <sstream>

namespace {

using namespace ksn_run::pointer;

// "KSN_TEST_MAP w h checksum" of a "mapsum" step: the current object's first map.
struct TMapSum {
    int Width = -1, Height = -1;
    std::string Checksum;
};

std::vector<TMapSum> MapSums(const std::string& output)
{
    std::vector<TMapSum> sums;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MAP ")) {
        TMapSum s;
        std::istringstream(line) >> s.Width >> s.Height >> s.Checksum;
        sums.push_back(s);
    }
    return sums;
}

bool White(const TPixel& p) { return p.Rgb[0] > 200 && p.Rgb[1] > 200 && p.Rgb[2] > 200; }
bool Red(const TPixel& p) { return p.Rgb[0] > 150 && p.Rgb[1] < 60 && p.Rgb[2] < 60; }
std::string Rgb(const TPixel& p)
{
    return std::to_string(p.Rgb[0]) + " " + std::to_string(p.Rgb[1]) + " " + std::to_string(p.Rgb[2]);
}

class KestruneVessunaPaintUserRun : public KestruneVessunaMapPaintRun {
protected:
    // A red stroke of the Paint Brush from x0 to x1 along row y.
    std::string RedStroke(int x0, int x1, int y) const
    {
        std::string s = "colour:255,0,0;p:" + Swatch + ";r:" + Swatch + ";wait:200;" + PaintBrush + "wait:200;";
        s += "p:" + At(x0, y) + ";";
        for (int x = x0 + 10; x <= x1; x += 10) s += "m:" + At(x, y) + ";";
        return s + "wait:150;r:" + At(x1, y) + ";wait:800;";
    }

    // The pointer off the ball (the brush's outline stays where it last
    // touched the surface), then the points, the map, its layers and the steps.
    static std::string Look(const std::vector<std::string>& points)
    {
        std::string s = "h:700,640;wait:1000;";
        for (const std::string& p : points) s += "px:" + p + ";";
        return s + "mapsum;maplayers;mesh;";
    }

    // "Resize..." from the menu of the Maps tab's first entry (the ball's
    // map, highlighted before), the width and height typed into its gauges.
    static std::string ResizeFirstMap(int width, int height)
    {
        const int ex = 827, ey = 102, gx = 550;
        auto retype = [](int x, int y, int value) {
            return Click(x, y) + "d:" + At(x, y) + ";r:" + At(x, y) + ";edkey::back;k:" + std::to_string(value) +
                   "\\r;";
        };
        return "p:950,42;r:950,42;wait:300;" + RightClick(ex, ey) + "wait:300;click:Resize...;wait:300;" +
               retype(gx, 365, width) + retype(gx, 391, height) + "click:OK;wait:800;";
    }
};

} // namespace

// Two map layers, the ball's map resized to 300 x 200 before the second
// layer has any paint, then a red stroke: the layer's image is made at the
// new size. Undo of the stroke and of the resize gives the map and both
// layers back as they were at 512 x 512, bit for bit; Redo twice makes the
// resized, painted state again, which saving and opening keep.
TEST_F(KestruneVessunaPaintUserRun, AStrokeAfterResizingALayeredMapIsUndoneRedoneAndSaved)
{
    const fs::path project = root / "tmp" / "resized.Kestrune";
    const std::vector<std::string> points{At(CentreX, CentreY - 40), At(CentreX, CentreY)};
    std::string script = "mapselect;" + TwoMapLayers() + Look(points) + ResizeFirstMap(300, 200) + Look(points);
    script += RedStroke(CentreX - 60, CentreX + 60, CentreY) + Look(points);
    script += EditMenu("[u]U[/u]ndo", 500) + Look(points) + EditMenu("[u]U[/u]ndo", 500) + Look(points);
    script += EditMenu("[u]R[/u]edo", 500) + EditMenu("[u]R[/u]edo", 500) + Look(points);
    script += "f:" + project.string() + ";c:378;wait:800;quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    ExpectEveryClickFound(run.Run);

    const std::vector<TMapSum> maps = MapSums(run.Run.output);
    const std::vector<std::vector<TMapLayer>> layers = MapLayers(run.Run.output);
    const std::vector<TMesh> steps = Meshes(run.Run.output);
    ASSERT_EQ(maps.size(), 6u) << run.Run.output;
    ASSERT_EQ(layers.size(), 6u) << run.Run.output;
    ASSERT_EQ(steps.size(), 6u) << run.Run.output;
    ASSERT_EQ(run.Pixels.size(), 12u) << run.Run.output;
    for (const auto& l : layers) ASSERT_EQ(l.size(), 2u) << run.Run.output;
    enum { Made, Resized, Painted, StrokeUndone, ResizeUndone, Redone };

    EXPECT_EQ(maps[Made].Width, 512);
    EXPECT_EQ(maps[Resized].Width, 300);
    EXPECT_EQ(maps[Resized].Height, 200);
    EXPECT_EQ(layers[Resized][0].Covered, 300 * 200) << "the first layer is resized with its map";
    EXPECT_EQ(layers[Resized][1].Covered, -1) << "the second layer has no image yet";
    EXPECT_GT(layers[Painted][1].Covered, 0) << "the stroke made the second layer's image";
    EXPECT_TRUE(Red(run.Pixels[2 * Painted + 1])) << Rgb(run.Pixels[2 * Painted + 1]);
    EXPECT_EQ(steps[Painted].Undo, steps[Resized].Undo + 1);

    EXPECT_EQ(maps[StrokeUndone].Checksum, maps[Resized].Checksum);
    EXPECT_EQ(layers[StrokeUndone][1].Covered, 0);
    EXPECT_EQ(maps[ResizeUndone].Width, 512);
    EXPECT_EQ(maps[ResizeUndone].Height, 512);
    EXPECT_EQ(maps[ResizeUndone].Checksum, maps[Made].Checksum) << "the map is back to the byte";
    EXPECT_EQ(layers[ResizeUndone][0].Checksum, layers[Made][0].Checksum);
    EXPECT_EQ(layers[ResizeUndone][1].Covered, 0) << "nothing of the stroke is left";
    EXPECT_EQ(steps[ResizeUndone].Undo, steps[Made].Undo);
    for (int look : {Made, Resized, StrokeUndone, ResizeUndone}) {
        SCOPED_TRACE(look);
        EXPECT_TRUE(White(run.Pixels[2 * look + 1])) << Rgb(run.Pixels[2 * look + 1]);
    }

    EXPECT_EQ(maps[Redone].Width, 300);
    EXPECT_EQ(maps[Redone].Checksum, maps[Painted].Checksum);
    EXPECT_EQ(layers[Redone][0].Checksum, layers[Painted][0].Checksum);
    EXPECT_EQ(layers[Redone][1].Checksum, layers[Painted][1].Checksum);
    EXPECT_TRUE(Red(run.Pixels[2 * Redone + 1])) << Rgb(run.Pixels[2 * Redone + 1]);
    EXPECT_EQ(steps[Redone].Redo, 0);

    ASSERT_TRUE(fs::exists(project)) << run.Run.output;
    const TRun reopened = Script("wait:500;" + Look(points) + "quit", "'" + project.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    const std::vector<TMapSum> again = MapSums(reopened.output);
    const std::vector<std::vector<TMapLayer>> againLayers = MapLayers(reopened.output);
    const std::vector<TPixel> shown = ReadPixels(reopened.output);
    ASSERT_EQ(again.size(), 1u) << reopened.output;
    ASSERT_EQ(againLayers.size(), 1u) << reopened.output;
    ASSERT_EQ(againLayers[0].size(), 2u) << reopened.output;
    ASSERT_EQ(shown.size(), 2u) << reopened.output;
    EXPECT_EQ(again[0].Width, 300);
    EXPECT_EQ(again[0].Height, 200);
    EXPECT_EQ(againLayers[0][0].Checksum, layers[Painted][0].Checksum);
    EXPECT_EQ(againLayers[0][1].Checksum, layers[Painted][1].Checksum);
    EXPECT_TRUE(Red(shown[1])) << Rgb(shown[1]);
}

// A grey textured plate imported beside the ball, and one red stroke from
// the ball onto the plate: both objects' maps take the paint in one undo
// step, which Undo and Redo take back and give back on both, and the saved
// project shows both painted when opened again.
TEST_F(KestruneVessunaPaintUserRun, AStrokeAcrossTwoObjectsIsOneStepOnBothMaps)
{
    const fs::path folder = root / "plate";
    fs::create_directories(folder);
    {
        wxInitializer toolkit;
        wxImage::AddHandler(new wxPNGHandler);
        wxImage grey(64, 64);
        grey.SetRGB(wxRect(0, 0, 64, 64), 128, 128, 128);
        ASSERT_TRUE(grey.SaveFile((folder / "Grey.png").string(), wxBITMAP_TYPE_PNG));
    }
    std::ofstream(folder / "Plate.mtl") << "newmtl Plate\nKd 1 1 1\nmap_Kd Grey.png\n";
    std::ofstream(folder / "Plate.obj") << "mtllib Plate.mtl\nv 1.1 -0.6 0.3\nv 2.1 -0.6 0.3\nv 2.1 0.6 0.3\n"
                                           "v 1.1 0.6 0.3\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\ng Plate\nusemtl Plate\n"
                                           "f 1/1 2/2 3/3 4/4\n";
    const std::string import = "f:" + (folder / "Plate.obj").string() + ";c:404;wait:500;click:Ok;wait:1000;";

    // Where the plate stands in the first viewport.
    const TRun layout = Script(import + "report;screen;quit");
    ASSERT_EQ(layout.status, 0) << layout.output;
    const std::vector<std::string> screen = LinesAfter(layout.output, "KSN_TEST_SCREEN ");
    ASSERT_EQ(screen.size(), 4u) << layout.output;
    double left = 2.0, right = -2.0;
    for (const std::string& line : screen) {
        int v = 0;
        double fx = 0.0;
        std::istringstream(line) >> v >> fx;
        left = std::min(left, fx);
        right = std::max(right, fx);
    }
    const TReport where = ReadReport(layout.output);
    auto toX = [&](double fx) { return where.Viewport[0] + int((fx + 1.0) * 0.5 * where.Viewport[2]); };
    const int plateX = toX((left + right) / 2.0), ballX = CentreX + 28;
    ASSERT_GT(toX(left), ballX + 20) << layout.output;

    const fs::path project = root / "tmp" / "two.Kestrune";
    const std::vector<std::string> points{At(ballX, CentreY), At(plateX, CentreY), At(plateX, CentreY - 60)};
    std::string script = import + Look(points) + RedStroke(CentreX + 10, plateX, CentreY) + Look(points);
    script += EditMenu("[u]U[/u]ndo", 500) + Look(points) + EditMenu("[u]R[/u]edo", 500) + Look(points);
    script += "f:" + project.string() + ";c:378;wait:800;quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    const std::vector<TMesh> steps = Meshes(run.Run.output);
    ASSERT_EQ(steps.size(), 4u) << run.Run.output;
    ASSERT_EQ(run.Pixels.size(), 12u) << run.Run.output;
    const TPixel* px = run.Pixels.data();
    enum { Before, Painted, Undone, Redone };

    EXPECT_FALSE(Red(px[3 * Before])) << Rgb(px[3 * Before]);
    EXPECT_EQ(Rgb(px[3 * Before + 1]), "127 127 127") << "the plate shows its grey map";
    for (int look : {Painted, Redone}) {
        SCOPED_TRACE(look);
        EXPECT_TRUE(Red(px[3 * look])) << "the ball: " << Rgb(px[3 * look]);
        EXPECT_TRUE(Red(px[3 * look + 1])) << "the plate: " << Rgb(px[3 * look + 1]);
        EXPECT_EQ(Rgb(px[3 * look + 2]), "127 127 127") << "off the stroke";
    }
    EXPECT_EQ(Rgb(px[3 * Undone]), Rgb(px[3 * Before]));
    EXPECT_EQ(Rgb(px[3 * Undone + 1]), "127 127 127");
    EXPECT_EQ(steps[Painted].Undo, steps[Before].Undo + 1) << "one step for both maps";
    EXPECT_EQ(steps[Undone].Undo, steps[Before].Undo);
    EXPECT_EQ(steps[Redone].Undo, steps[Painted].Undo);

    ASSERT_TRUE(fs::exists(project)) << run.Run.output;
    const TRun reopened = Script(Look(points) + "quit", "'" + project.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    const std::vector<TPixel> shown = ReadPixels(reopened.output);
    ASSERT_EQ(shown.size(), 3u) << reopened.output;
    EXPECT_TRUE(Red(shown[0])) << Rgb(shown[0]);
    EXPECT_TRUE(Red(shown[1])) << Rgb(shown[1]);
    EXPECT_EQ(Rgb(shown[2]), "127 127 127");
}
