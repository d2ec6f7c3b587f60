// A new user's first session in the running program, across the areas each
// walked alone elsewhere: an OBJ of two groups and two materials, one of them
// with a picture, imported into a new project; the Paint Setup Wizard's maps
// and mapping; two colours painted on a new map layer; Blur, Smudge and the
// Light Adjustment Brush over the strokes; a sculpt layer and a stroke on
// the object's levels; Edit > Undo and Redo back and forth over those mixed
// steps; the project saved and opened again; then the maps and the OBJ
// exported and the OBJ imported into a new project. The probes "mapsum",
// "maplayers" and "sculptlayers" read the texels and the layers' data.
#include "KestruneVessuna_Run.h"
#include "KestruneVessuna_TestFiles.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {

using namespace ksn_run::pointer;

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// What one probe read: the current object's maps (size and texels), its
// map layers' images, its sculpt layers' data, the highest level's drawn
// surface and the undo and redo steps.
const std::string Probe = "mapsum;maplayers;sculptlayers;mesh;";

struct TSessionState {
    std::string Maps, MapLayers, SculptLayers;
    long long Level = -1;   // checksum of the drawn highest level
    double Shown = -1.0;    // how far the drawn surface lies from the base
    TMesh Steps;
};

std::vector<TSessionState> SessionStates(const std::string& output)
{
    const auto maps = StepOutputs(output, "mapsum");
    const std::vector<std::string> layers = LinesAfter(output, "KSN_TEST_MAPLAYERS");
    const std::vector<std::string> sculpt = LinesAfter(output, "KSN_TEST_SCULPTLAYERS");
    const std::vector<std::string> levels = LinesAfter(output, "KSN_TEST_SCULPTLEVEL ");
    const std::vector<TMesh> steps = Meshes(output);
    std::vector<TSessionState> states;
    for (size_t i = 0; i < maps.size() && i < layers.size() && i < sculpt.size() && i < levels.size() &&
                       i < steps.size();
         ++i) {
        TSessionState s;
        s.Maps = Joined(maps[i]);
        s.MapLayers = layers[i];
        s.SculptLayers = sculpt[i];
        int vertices = 0;
        std::istringstream(levels[i]) >> vertices >> s.Level >> s.Shown;
        s.Steps = steps[i];
        states.push_back(s);
    }
    return states;
}

// The same texels and layer images, and with `sculpt` the same sculpt data
// and drawn surface (the undo and redo steps aside).
void ExpectSameWork(const TSessionState& actual, const TSessionState& expected, bool sculpt, const std::string& what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(actual.Maps, expected.Maps) << "the map's texels";
    EXPECT_EQ(actual.MapLayers, expected.MapLayers) << "the map layer's image";
    if (!sculpt) return;
    EXPECT_EQ(actual.SculptLayers, expected.SculptLayers) << "the sculpt layer's data";
    EXPECT_EQ(actual.Level, expected.Level) << "the drawn surface";
}

// The drawn surface agrees with the layers up to the fresh levels' own rounding.
constexpr double kAgree = 0.005;

class KestruneVessunaWorkflowSeams : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        fs::create_directories(root / "in");
        fs::create_directories(root / "out");
        fs::create_directories(root / "export");
        WriteSheet();
        const TScriptRun layout = ReadScriptRun(
            Script("usetool:Paint Setup Wizard;wait:300;node:2048;node:Image Maps;node:Sculpt Layers;report;swatch;quit"));
        ASSERT_EQ(layout.Run.status, 0) << layout.Run.output;
        ASSERT_TRUE(layout.Nodes.count("Image Maps") && layout.Nodes.count("Sculpt Layers")) << layout.Run.output;
        Maps = layout.Nodes.at("Image Maps");
        Sculpt = layout.Nodes.at("Sculpt Layers");
        for (const std::string& line : LinesAfter(layout.Run.output, "KSN_TEST_NODE 2048 ")) {
            TNodeRect r;
            if (std::istringstream(line) >> r.x >> r.y >> r.w >> r.h >> r.visible && r.visible) SizeFields.push_back(r);
        }
        ASSERT_EQ(SizeFields.size(), 2u) << layout.Run.output;
        ASSERT_FALSE(layout.Reports.empty());
        const int* v = layout.Reports.front().Viewport;
        ASSERT_GT(v[2], 400) << layout.Run.output;
        CentreX = v[0] + v[2] / 2;
        CentreY = v[1] + v[3] / 2;
        const std::vector<std::string> swatches = LinesAfter(layout.Run.output, "KSN_TEST_SWATCH ");
        ASSERT_EQ(swatches.size(), 1u) << layout.Run.output;
        int x = 0, y = 0, w = 0, h = 0;
        std::istringstream(swatches[0]) >> x >> y >> w >> h;
        Swatch = At(x + w / 2, y + h / 2);
    }

    // "Sheet.obj": an 8 x 8 grid of quads facing the viewer, its lower half
    // the group "Lower" of material "Cloth", its upper half "Upper" of
    // "Skin", whose colour map is the picture "Picture.bmp" beside it.
    void WriteSheet() const
    {
        constexpr int n = 8;
        WriteBmp(root / "in" / "Picture.bmp", 64, 64, 60, 180, 40);
        std::ofstream(root / "in" / "Sheet.mtl") << "newmtl Skin\nKd 1 1 1\nmap_Kd Picture.bmp\n"
                                                    "newmtl Cloth\nKd 0.2 0.4 1\n";
        std::ofstream out(root / "in" / "Sheet.obj");
        out << "mtllib Sheet.mtl\n";
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) out << "v " << -1 + 2.0 * i / n << " " << -1 + 2.0 * j / n << " 0\n";
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) out << "vt " << double(i) / n << " " << double(j) / n << "\n";
        for (int j = 0; j < n; ++j) {
            if (j == 0) out << "g Lower\nusemtl Cloth\n";
            if (j == n / 2) out << "g Upper\nusemtl Skin\n";
            for (int i = 0; i < n; ++i) {
                const int a = j * (n + 1) + i + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
                out << "f " << a << "/" << a << " " << b << "/" << b << " " << c << "/" << c << " " << d << "/" << d
                    << "\n";
            }
        }
    }

    // A new project with the sheet imported through File > Import.
    std::string ImportInto(const fs::path& obj) const
    {
        return "click:[u]F[/u]ile;wait:200;click:[u]N[/u]ew Project;wait:800;f:" + obj.string() +
               ";c:404;click:Ok;wait:1000;";
    }

    // Everything selected, the wizard's maps made 256 x 256 with its other
    // defaults (a colour map with the grid, a new mapping), then nothing
    // selected, so the brushes paint everywhere.
    std::string Wizard() const
    {
        return "K:c:a;wait:300;usetool:Paint Setup Wizard;wait:300;" + TypeStrength(SizeFields[0], 256) +
               TypeStrength(SizeFields[1], 256) + "click:Execute;wait:2000;selecty:100;";
    }

    // A map layer "Paint" made from the invitation's menu in "Image Maps".
    std::string MapLayer() const
    {
        return ClickToggle(Maps) + RightClick(Maps.x + 60, Maps.y + TitleBand + 24 + 6) +
               "wait:300;click:Create New Layer...;wait:300;k:Paint;click:Ok;wait:300;";
    }

    // A sculpt layer "Detail" from the invitation of "Sculpt Layers", which
    // the map layer's row has pushed one row down.
    std::string SculptLayer() const
    {
        const int y = Sculpt.y + RowHeight;
        return Click(Sculpt.x + Sculpt.w - 8, y + 7) + "wait:300;" + RightClick(Sculpt.x + 60, y + TitleBand + 24 + 6) +
               "wait:300;click:Create New Layer...;wait:300;k:Detail;click:Ok;wait:300;";
    }

    // The object's levels built from the Manager tab (No to saving first),
    // then the Sculpt brush.
    static std::string Levels()
    {
        return "wait:500;p:873,42;r:873,42;wait:300;click:Sheet.obj@-6,6;wait:300;answer:n;click:Initialize Object;"
               "wait:1500;usetool:Sculpt;wait:300;";
    }

    std::string Colour(int r, int g, int b) const
    {
        return "colour:" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ";p:" + Swatch +
               ";r:" + Swatch + ";wait:200;";
    }

    // A brush stroke, then the pointer parked off the sheet.
    std::string Stroke(int x0, int y0, int x1, int y1) const
    {
        return DragSteps(CentreX + x0, CentreY + y0, CentreX + x1, CentreY + y1, 800) + "h:" +
               At(CentreX + 280, CentreY + 280) + ";wait:300;";
    }

    // A short stroke of the Sculpt brush, dx pixels right of the centre.
    std::string SculptStroke(int dx) const
    {
        const int x = CentreX + dx - 30, y = CentreY - 30;
        std::string s = "p:" + At(x, y) + ";";
        for (int i = 1; i <= 4; ++i) s += "m:" + At(x + 8 * i, y + 4 * i) + ";";
        return s + "r:" + At(x + 32, y + 16) + ";wait:500;";
    }

    static std::string Edit(const std::string& item)
    {
        return "click:[u]E[/u]dit;wait:200;click:" + item + ";wait:800;";
    }
    static std::string Undo() { return Edit("[u]U[/u]ndo"); }
    static std::string Redo() { return Edit("[u]R[/u]edo"); }

    // The session up to the sculpt stroke, a probe after each step of work:
    // 0 the wizard, 1 red, 2 blue, 3 Blur, 4 Smudge, 5 Lighten, 6 the levels
    // built, 7 the sculpt stroke.
    std::string Session() const
    {
        std::string s = ImportInto(root / "in" / "Sheet.obj") + "channels;mapnames;" + Wizard() + MapLayer() + Probe;
        s += "toolbutton:Paint Brush;wait:200;" + Colour(255, 0, 0) + Stroke(-100, -40, 100, -40) + Probe;
        s += Colour(0, 0, 255) + Stroke(-100, 40, 100, 40) + Probe;
        s += "toolbutton:Retouch Brush;wait:300;" + Stroke(-30, -90, -30, 90) + Probe;
        s += "click:Blur;wait:300;click:Smudge;wait:300;" + Stroke(30, -90, 30, 90) + Probe;
        s += "toolbutton:Light Adjustment Brush;wait:300;" + Stroke(60, -90, 60, 90) + Probe;
        s += SculptLayer() + Levels() + Probe + SculptStroke(0) + Probe;
        return s;
    }

    fs::path Saved() const { return root / "out" / "Session.Kestrune"; }

    TNodeRect Maps, Sculpt;
    std::vector<TNodeRect> SizeFields;
    std::string Swatch;
    int CentreX = 0, CentreY = 0;
};

} // namespace

// The whole session in one run. The picture comes in bound to Skin without
// a question; every step of work is one undo step; Undo and Redo back and
// forth over the sculpt stroke and the touch-ups, then down to the wizard's
// maps and up again, give back each earlier state's texels, layer images and
// sculpt data exactly. Saved, and opened again with File > Open while the
// Retouch Brush is set to Smudge: the same texels, layers, current layers and
// sculpt, nothing to undo, and the brush still smudges.
TEST_F(KestruneVessunaWorkflowSeams, MixedStepsUndoExactlyAndTheSavedSessionComesBack)
{
    std::string script = Session();
    // Back over the sculpt stroke and the Lighten stroke, and forward again.
    script += Undo() + Probe + Undo() + Probe + Redo() + Probe + Redo() + Probe;   // 8 to 11
    // Down to the wizard's maps (the levels stay), then all the way up.
    for (int i = 0; i < 6; ++i) script += Undo() + Probe;   // 12 to 17
    for (int i = 0; i < 6; ++i) script += Redo() + Probe;   // 18 to 23
    script += "layers;tool;f:" + Saved().string() + ";c:378;wait:1500;";
    // The Retouch Brush keeps the Smudge chosen in the session.
    script += "toolbutton:Retouch Brush;wait:300;";
    script += "f:" + Saved().string() + ";c:368;wait:2000;" + Probe + "layers;tool;node:Smudge;node:Spacing;report;";
    const TRun run = Script(script + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);

    // The import: the picture bound to Skin's Color channel, found beside the
    // model; no question and no file dialog but the import's own.
    EXPECT_NE(run.output.find("KSN_TEST_CHANNEL Sheet.obj|Skin|Color 1.0000 1.0000 1.0000 1.0000 0.0000 "
                              "Picture.bmp|"),
              std::string::npos);
    EXPECT_NE(run.output.find("KSN_TEST_MAPNAMES [Picture.bmp]\n"), std::string::npos);
    EXPECT_EQ(run.output.find("cannot be found"), std::string::npos);
    EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_FILE_DIALOG: open ").size(), 2u) << "the import and File > Open";
    const std::string imported = run.output.substr(0, run.output.find("KSN_TEST_STEP K:c:a"));
    EXPECT_EQ(LinesAfter(imported, "KSN_TEST_DIALOG: ").size(), 1u) << "only the new project's question";

    const std::vector<TSessionState> s = SessionStates(run.output);
    ASSERT_EQ(s.size(), 25u);
    EXPECT_EQ(s[0].Maps.rfind("KSN_TEST_MAP 256 256 ", 0), 0u) << "the wizard's colour map, on both materials";
    for (size_t k = 1; k <= 5; ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        EXPECT_NE(s[k].Maps, s[k - 1].Maps) << "each stroke changes the texels";
        EXPECT_NE(s[k].MapLayers, s[k - 1].MapLayers) << "in the map layer";
        EXPECT_EQ(s[k].Steps.Undo, s[k - 1].Steps.Undo + 1) << "as one undo step";
    }
    EXPECT_GT(s[6].Level, 0) << "the levels are built";
    EXPECT_EQ(s[6].Steps.Undo, s[5].Steps.Undo) << "building the levels is no undo step";
    EXPECT_GT(s[7].Shown, 0.02) << "the sculpt stroke moved the surface";
    EXPECT_NE(s[7].SculptLayers, s[6].SculptLayers);
    EXPECT_EQ(s[7].Maps, s[6].Maps) << "and left the texels";
    EXPECT_EQ(s[7].Steps.Undo, s[6].Steps.Undo + 1);

    // Undo the sculpt stroke: the surface as it was, the paint untouched.
    EXPECT_EQ(s[8].Level, s[6].Level);
    EXPECT_EQ(s[8].Maps, s[7].Maps);
    EXPECT_EQ(s[8].MapLayers, s[7].MapLayers);
    // Undo the Lighten stroke: the Smudge texels, the sculpt surface kept.
    EXPECT_EQ(s[9].Maps, s[4].Maps);
    EXPECT_EQ(s[9].MapLayers, s[4].MapLayers);
    EXPECT_EQ(s[9].Level, s[6].Level);
    ExpectSameWork(s[10], s[5], false, "Redo of the Lighten stroke");
    EXPECT_EQ(s[10].Level, s[6].Level);
    ExpectSameWork(s[11], s[7], true, "Redo of the sculpt stroke");
    EXPECT_EQ(s[11].Steps.Redo, 0);

    // Each Undo further down gives back the texels from before its step (the
    // levels and the sculpt layer, which no step made, stay); each Redo the
    // texels after it, and the last one the sculpt stroke.
    const size_t downTo[] = {6, 4, 3, 2, 1, 0};   // undoing the sculpt, Lighten, Smudge, Blur, blue, red
    for (size_t i = 0; i < std::size(downTo); ++i)
        ExpectSameWork(s[12 + i], s[downTo[i]], false, "undo " + std::to_string(i + 1));
    EXPECT_EQ(s[12].Level, s[6].Level);
    EXPECT_EQ(s[12].SculptLayers, s[8].SculptLayers);
    EXPECT_EQ(s[17].SculptLayers, s[8].SculptLayers);
    EXPECT_EQ(s[17].Steps.Undo, s[0].Steps.Undo);
    const size_t upTo[] = {1, 2, 3, 4, 5, 7};
    for (size_t i = 0; i < std::size(upTo); ++i)
        ExpectSameWork(s[18 + i], s[upTo[i]], i == 5, "redo " + std::to_string(i + 1));
    EXPECT_EQ(s[23].Steps.Redo, 0);

    // Opened again: the same work, nothing to undo, the brush as it was set.
    const TSessionState& reopened = s[24];
    EXPECT_EQ(reopened.Maps, s[23].Maps);
    EXPECT_EQ(reopened.MapLayers, s[23].MapLayers);
    EXPECT_EQ(reopened.SculptLayers, s[23].SculptLayers);
    EXPECT_NEAR(reopened.Shown, s[23].Shown, kAgree) << "the stroke on the levels built again";
    EXPECT_EQ(reopened.Steps.Undo, 0);
    EXPECT_EQ(reopened.Steps.Redo, 0);
    const std::vector<std::string> layers = LinesAfter(run.output, "KSN_TEST_LAYERS");
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[1], layers[0]) << "the polygon layers and the current one";
    EXPECT_NE(reopened.MapLayers.find("[Paint|0|100|V|1|"), std::string::npos) << "the current map layer";
    EXPECT_NE(reopened.SculptLayers.find("[Detail|1|100|V|1|"), std::string::npos) << "the current sculpt layer";
    EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_TOOL "),
              (std::vector<std::string>{"Sculpt", "Retouch Brush"}));
    const std::map<std::string, TNodeRect> nodes = Nodes(run.output);
    EXPECT_TRUE(nodes.count("Smudge")) << "the Type box still shows Smudge";
    EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_NODE Spacing ").back(), "none") << "which has no spacing";
    EXPECT_NE(run.output.find("KSN_TEST_MESSAGE [b]>[/b] Loading the project "), std::string::npos);
    EXPECT_EQ(StoreFilesLeft(), 0) << "the undo steps' pixels are gone with the program";
}

// The painted session exported as a user does it, from File > Export...:
// "Image Maps" asks for a file for each map (the picture keeps its type),
// "OBJ File" writes the sheet with a library naming the colour map of both
// materials. Imported into a new project, the OBJ brings that map in at once,
// found beside it, and its texels are those the program wrote. The picture
// exported as a BMP holds its own colour.
TEST_F(KestruneVessunaWorkflowSeams, TheExportedMapsAndObjComeBackInANewProject)
{
    const fs::path folder = root / "export", obj = folder / "Walked.obj";
    std::string script = ImportInto(root / "in" / "Sheet.obj") + Wizard() + MapLayer();
    script += "toolbutton:Paint Brush;wait:200;" + Colour(255, 0, 0) + Stroke(-100, -40, 100, -40);
    script += Colour(0, 0, 255) + Stroke(-100, 40, 100, 40);
    script += "toolbutton:Retouch Brush;wait:300;click:Blur;wait:300;click:Smudge;wait:300;" +
              Stroke(30, -90, 30, 90) + "mapsum;";
    script += "click:[u]F[/u]ile;wait:200;click:[u]E[/u]xport...;wait:300;click:Image Maps;wait:200;f:" +
              (folder / "Picture.bmp").string() + ";f:" + (folder / "Color.PNG").string() +
              ";click:Ok;wait:1500;mapsum;channels;";
    script += "click:[u]F[/u]ile;wait:200;click:[u]E[/u]xport...;wait:300;click:OBJ File;wait:200;f:" + obj.string() +
              ";click:Ok;wait:1500;";
    // The exported map keeps the composite's alpha, for which the import
    // offers a map layer; declined (after Yes to the new project), the map
    // holds the file's colours alone.
    script += "answer:yn;" + ImportInto(obj) + "report;channels;mapnames;mapsum;";
    const TRun run = Script(script + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);

    // One save dialog for each map, proposing its own name.
    const std::vector<std::string> requests = LinesAfter(run.output, "KSN_TEST_FILE_REQUEST ");
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_NE(requests[1].find("|Picture.bmp|"), std::string::npos) << requests[1];
    EXPECT_NE(requests[2].find("|Color.PNG|"), std::string::npos) << requests[2];
    ASSERT_TRUE(fs::is_regular_file(folder / "Picture.bmp"));
    ASSERT_TRUE(fs::is_regular_file(folder / "Color.PNG"));
    ASSERT_TRUE(fs::is_regular_file(obj));
    const std::string picture = ReadAll(folder / "Picture.bmp");
    ASSERT_EQ(picture.size(), 54u + 64 * 64 * 3) << "a 24-bit BMP of 64 x 64";
    EXPECT_EQ(picture.substr(54, 3), (std::string{char(40), char(180), char(60)})) << "blue, green, red";

    // The library names the colour map of both materials by its file name
    // (readers take the keyword in any letter case).
    const std::string library = ReadAll(folder / "Walked.mtl");
    EXPECT_NE(library.find("newmtl Cloth\n"), std::string::npos) << library;
    EXPECT_NE(library.find("newmtl Skin\n"), std::string::npos) << library;
    std::vector<std::string> maps;
    std::istringstream lines(library);
    for (std::string line; std::getline(lines, line);) {
        std::string key = line.substr(0, line.find(' '));
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (key.rfind("map_", 0) == 0 || key == "disp") maps.push_back(key + line.substr(key.size()));
    }
    EXPECT_EQ(maps, (std::vector<std::string>{"map_kd Color.PNG", "map_kd Color.PNG"})) << library;
    EXPECT_EQ(Vertices(obj).size(), 81u);

    // Imported again: no question about a missing file, both Color channels
    // show the map, and its texels are the ones exported.
    EXPECT_EQ(run.output.find("cannot be found"), std::string::npos);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Objects, " [Walked.obj]{64}");
    const std::vector<std::string> channels = LinesAfter(run.output, "KSN_TEST_CHANNEL Walked.obj|");
    std::vector<std::string> bound;
    for (const std::string& line : channels)
        if (line.find("|Color ") != std::string::npos && line.find(" Color.PNG|") != std::string::npos)
            bound.push_back(line.substr(0, line.find('|')));
    EXPECT_EQ(bound, (std::vector<std::string>{"Cloth", "Skin"}));
    EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_MAPNAMES").back(), " [Color.PNG]");
    const auto sums = StepOutputs(run.output, "mapsum");
    ASSERT_EQ(sums.size(), 3u);
    ASSERT_EQ(sums[1].size(), 1u);
    EXPECT_EQ(sums[1][0].rfind("KSN_TEST_MAP 256 256 ", 0), 0u);
    EXPECT_EQ(sums[2], sums[1]) << "the exported texels read back";
}
