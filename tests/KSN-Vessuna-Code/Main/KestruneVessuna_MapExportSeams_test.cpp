// The ball's map painted on two map layers and taken out of the running
// program as a user does it: File > Export... "Image Maps" for the whole
// map, the Maps tab's "Export Current Layer" for the paint of one layer, the
// project saved and opened again, and the files read back. The probes
// "mapsum" and "maplayers" give the texels the program holds; the files are
// decoded here and compared with them byte for byte.
#include "KestruneVessuna_Run.h"
#include "KestruneVessuna_TestFiles.h"

#include <cstdint>
#include <sstream>

#include <wx/image.h>
#include <wx/init.h>

namespace {

using namespace ksn_run::pointer;

const std::string kAlphaQuestion =
    "At least one layer is required for using alpha channels in texture maps. Would you like to create one now?";

// The menu of the first map, whose thumbnail stands at the top left of the Maps tab.
std::string MapMenu() { return "click:Maps;" + RightClick(828, 105) + "wait:300;"; }

std::string ExportImageMaps()
{
    return "click:[u]F[/u]ile;wait:200;click:[u]E[/u]xport...;wait:300;click:Image Maps;wait:200;";
}

// FNV-1a, as the probes count.
uint64_t Fnv(uint64_t h, const unsigned char* p, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}
constexpr uint64_t kFnvStart = 1469598103934665603ull;

// A picture file as the program keeps maps: colour rows and alpha rows
// bottom row first (no alpha: empty).
struct TPicture {
    int Width = 0, Height = 0;
    std::vector<unsigned char> Colour, Alpha;
};

TPicture ReadPicture(const fs::path& path)
{
    static wxInitializer toolkit;
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    TPicture p;
    wxImage image;
    if (!image.LoadFile(path.string(), wxBITMAP_TYPE_PNG)) return p;
    p.Width = image.GetWidth(), p.Height = image.GetHeight();
    const size_t w = size_t(p.Width);
    for (int r = p.Height - 1; r >= 0; --r) {
        const unsigned char* rgb = image.GetData() + size_t(r) * w * 3;
        p.Colour.insert(p.Colour.end(), rgb, rgb + w * 3);
        if (const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() + size_t(r) * w : nullptr)
            p.Alpha.insert(p.Alpha.end(), alpha, alpha + w);
    }
    return p;
}

// "[name|blend|strength|state|current|covered|checksum]" of a "maplayers" line.
struct TLayerSum {
    std::string Name;
    bool Current = false;
    long long Covered = -1, Checksum = -1;
};

std::vector<TLayerSum> LayerSums(const std::string& line)
{
    std::vector<TLayerSum> layers;
    for (size_t open = line.find('['); open != std::string::npos; open = line.find('[', open + 1)) {
        std::istringstream in(line.substr(open + 1, line.find(']', open) - open - 1));
        TLayerSum l;
        std::string field;
        std::getline(in, l.Name, '|');
        for (int i = 0; i < 3; ++i) std::getline(in, field, '|');
        std::getline(in, field, '|');
        l.Current = field == "1";
        in >> l.Covered;
        in.ignore(1);
        in >> l.Checksum;
        layers.push_back(l);
    }
    return layers;
}

class KestruneVessunaMapExportSeams : public KestruneVessunaMapPaintRun {
protected:
    // A red stroke of the Paint Brush across the ball's middle.
    std::string RedStroke() const
    {
        std::string s = PaintBrush + "colour:255,0,0;p:" + Swatch + ";r:" + Swatch + ";wait:200;";
        s += "p:" + At(CentreX - 60, CentreY) + ";";
        for (int x = CentreX - 50; x <= CentreX + 60; x += 10) s += "m:" + At(x, CentreY) + ";";
        return s + "wait:150;r:" + At(CentreX + 60, CentreY) + ";wait:800;";
    }
};

} // namespace

// The whole map written by "Image Maps" holds exactly the texels the map
// shows, opaque; the current layer written by "Export Current Layer" holds
// exactly that layer's paint, its alpha the stroke's coverage. Each save
// dialog opens where the one before was left. Saved and opened again, the
// layers and the map are the same and export to the same pixels. The
// layer's file, alpha and all, comes back into the layered project without
// the question that a project without map layers asks.
TEST_F(KestruneVessunaMapExportSeams, PaintedLayersExportExactlyAndSurviveSavingAndReopening)
{
    const std::string whole = Out("Ball.png"), layer = Out("layer.png"), again = Out("again.png"),
                      project = Out("walk.Kestrune");
    std::string s = TwoMapLayers() + RedStroke() + "maplayers;mapsum;";
    s += ExportImageMaps() + "f:" + whole + ";click:Ok;wait:1500;";
    s += MapMenu() + "f:" + layer + ";click:Export Current Layer;wait:500;";
    s += "f:" + project + ";c:378;wait:1500;f:" + project + ";c:368;wait:2000;maplayers;mapsum;";
    s += ExportImageMaps() + "f:" + again + ";click:Ok;wait:1500;";
    s += MapMenu() + "f:" + layer + ";click:[u]I[/u]mport...;wait:500;mapnames;maplayers;";
    const TRun run = Script(s + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);

    // The dialogs: the first in the export folder (the main folder's
    // "Objects"), each later one in the folder the last was left in.
    const std::vector<std::string> requests = LinesAfter(run.output, "KSN_TEST_FILE_REQUEST ");
    ASSERT_EQ(requests.size(), 6u);
    const std::string out = (root / "out").string() + "/";
    EXPECT_EQ(requests[0].rfind(std::string(KSN_SOURCE_DIR) + "/Objects/|", 0), 0u) << requests[0];
    EXPECT_EQ(requests[1].rfind(out + "|", 0), 0u) << "the layer's dialog where the map's was left";
    EXPECT_EQ(requests[4].rfind(out + "|", 0), 0u) << "and still there after the project was opened";
    EXPECT_EQ(requests[5].rfind(out + "|", 0), std::string::npos) << "the import has its own folder";

    const std::vector<std::string> layerLines = LinesAfter(run.output, "KSN_TEST_MAPLAYERS");
    ASSERT_EQ(layerLines.size(), 3u);
    const std::vector<TLayerSum> painted = LayerSums(layerLines[0]);
    ASSERT_EQ(painted.size(), 2u);
    EXPECT_EQ(painted[0].Name, "New Layer");
    EXPECT_EQ(painted[0].Covered, 512 * 512) << "the white map taken over, opaque";
    EXPECT_EQ(painted[1].Name, "Second");
    EXPECT_TRUE(painted[1].Current);
    EXPECT_GT(painted[1].Covered, 500) << "the stroke";
    EXPECT_LT(painted[1].Covered, 512 * 512 / 10);
    const std::vector<std::string> sums = LinesAfter(run.output, "KSN_TEST_MAP ");
    ASSERT_EQ(sums.size(), 2u);
    EXPECT_EQ(sums[1], sums[0]) << "the map after opening the saved project";
    EXPECT_EQ(layerLines[1], layerLines[0]) << "both layers, their paint and the current one";

    // The whole map: the texels the program holds, opaque.
    const TPicture map = ReadPicture(whole);
    ASSERT_EQ(map.Width, 512);
    ASSERT_EQ(map.Height, 512);
    EXPECT_EQ("512 512 " + std::to_string(Fnv(kFnvStart, map.Colour.data(), map.Colour.size())), sums[0]);
    EXPECT_EQ(std::count(map.Alpha.begin(), map.Alpha.end(), 255), std::ptrdiff_t(map.Alpha.size()))
        << "nothing of the map is transparent";
    int red = 0;
    for (size_t i = 0; i + 2 < map.Colour.size(); i += 3)
        red += map.Colour[i] == 255 && map.Colour[i + 1] == 0 && map.Colour[i + 2] == 0;
    EXPECT_GT(red, 200) << "the stroke's middle is pure red";

    // The current layer: exactly its colour and alpha.
    const TPicture paint = ReadPicture(layer);
    ASSERT_EQ(paint.Width, 512);
    ASSERT_EQ(paint.Alpha.size(), size_t(512 * 512));
    const uint64_t h = Fnv(Fnv(kFnvStart, paint.Colour.data(), paint.Colour.size()), paint.Alpha.data(),
                           paint.Alpha.size());
    EXPECT_EQ(static_cast<long long>(h >> 1), painted[1].Checksum);
    EXPECT_EQ(512 * 512 - std::count(paint.Alpha.begin(), paint.Alpha.end(), 0), painted[1].Covered);

    // Written again from the reopened project: the same pixels.
    const TPicture reopened = ReadPicture(again);
    EXPECT_EQ(reopened.Colour, map.Colour);
    EXPECT_EQ(reopened.Alpha, map.Alpha);

    // The layer's file imported into the layered project: a second map, no question.
    EXPECT_EQ(run.output.find(kAlphaQuestion), std::string::npos);
    EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_MAPNAMES").back(), " [again.png] [layer.png]");
    EXPECT_EQ(layerLines[2], layerLines[1]) << "the import made no layer";
}

// "Image Maps" offers every map of the project, each in a dialog of its
// own that opens where the one before was left; a cancelled dialog ends the
// export there, leaving the maps after it unwritten and unasked.
TEST_F(KestruneVessunaMapExportSeams, ImageMapsAsksForEachMapAndACancelEndsTheExport)
{
    fs::create_directories(root / "out" / "first");
    const fs::path picture = root / "in.bmp";
    WriteBmp(picture, 8, 8, 10, 200, 30);
    const std::string first = (root / "out" / "first").string() + "/";
    std::string s = MapMenu() + "f:" + picture.string() + ";click:[u]I[/u]mport...;wait:500;mapnames;";
    s += ExportImageMaps() + "f:" + first + "Ball.png;f:" + first + "in.png;click:Ok;wait:1500;";
    s += ExportImageMaps() + "f:;click:Ok;wait:1000;";
    s += ExportImageMaps() + "f:" + Out("Ball.png") + ";f:;click:Ok;wait:1000;mapnames;";
    const TRun run = Script(s + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);

    const std::vector<std::string> saves = LinesAfter(run.output, "KSN_TEST_FILE_DIALOG: save -> ");
    ASSERT_EQ(saves.size(), 5u) << "two maps, then one cancelled, then one written and one cancelled";
    const std::vector<std::string> requests = LinesAfter(run.output, "KSN_TEST_FILE_REQUEST ");
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_NE(requests[1].find("|Ball_Color.png|"), std::string::npos) << requests[1];
    EXPECT_EQ(requests[2].rfind(first + "|", 0), 0u) << "the second map's dialog where the first was left";
    EXPECT_NE(requests[2].find("|in.bmp|"), std::string::npos) << requests[2];
    EXPECT_EQ(requests[3].rfind(first + "|", 0), 0u);
    EXPECT_NE(requests[3].find("|Ball.png|"), std::string::npos) << "the first map, named after its file";
    EXPECT_NE(requests[5].find("|in.png|"), std::string::npos) << requests[5];

    EXPECT_TRUE(fs::is_regular_file(first + "Ball.png"));
    EXPECT_TRUE(fs::is_regular_file(first + "in.png"));
    EXPECT_TRUE(fs::is_regular_file(Out("Ball.png")));
    const TPicture in = ReadPicture(first + "in.png");
    ASSERT_EQ(in.Width, 8);
    EXPECT_EQ(in.Colour[0], 10);
    EXPECT_EQ(in.Colour[1], 200);
    EXPECT_EQ(in.Colour[2], 30);
    const std::vector<std::string> names = LinesAfter(run.output, "KSN_TEST_MAPNAMES");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], " [Ball_Color.png] [in.bmp]");
    EXPECT_EQ(names[1], " [Ball.png] [in.png]") << "the cancelled map keeps the name of its last file";
    EXPECT_EQ(run.output.find(kAlphaQuestion), std::string::npos) << "the BMP has no alpha channel";
}

// A picture imported through the map's "Import Into Current Layer" into the
// layer "Second", which holds no image on the ball's map yet, covers that
// layer; Edit > Undo takes it back out, so the layer and the map are as they
// were, and Edit > Redo brings it in again.
TEST_F(KestruneVessunaMapExportSeams, ImportIntoALayerWithoutAnImageUndoesAndRedoes)
{
    const fs::path picture = root / "in.bmp";
    WriteBmp(picture, 8, 8, 10, 200, 30);
    const std::string edit = "click:[u]E[/u]dit;wait:200;click:";
    std::string s = TwoMapLayers() + "maplayers;mapsum;";
    s += MapMenu() + "f:" + picture.string() + ";click:Import Into Current Layer;wait:500;maplayers;mapsum;";
    s += edit + "[u]U[/u]ndo;wait:800;maplayers;mapsum;";
    s += edit + "[u]R[/u]edo;wait:800;maplayers;mapsum;";
    const TRun run = Script(s + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);

    const std::vector<std::string> lines = LinesAfter(run.output, "KSN_TEST_MAPLAYERS");
    const std::vector<std::string> sums = LinesAfter(run.output, "KSN_TEST_MAP ");
    ASSERT_EQ(lines.size(), 4u);
    ASSERT_EQ(sums.size(), 4u);
    std::vector<TLayerSum> second;
    for (const std::string& line : lines) {
        const std::vector<TLayerSum> layers = LayerSums(line);
        ASSERT_EQ(layers.size(), 2u) << line;
        ASSERT_EQ(layers[1].Name, "Second");
        EXPECT_TRUE(layers[1].Current);
        second.push_back(layers[1]);
    }
    EXPECT_LE(second[0].Covered, 0) << "no image on the map yet";
    EXPECT_EQ(second[1].Covered, 512 * 512) << "the opaque picture, stretched over the map";
    EXPECT_NE(sums[1], sums[0]);
    EXPECT_LE(second[2].Covered, 0) << "Undo takes the picture out of the layer";
    EXPECT_EQ(sums[2], sums[0]) << "and the map is as it was";
    EXPECT_EQ(second[3].Covered, 512 * 512) << "Redo brings it in again";
    EXPECT_EQ(sums[3], sums[1]);
}
