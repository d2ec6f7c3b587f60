// The Paint Setup Wizard's panel in the running program, used as a new user
// would: its map boxes, size fields and options clicked and typed into at
// window pixels, then Execute, Edit > Undo and Redo, a second run, saving
// and reopening the project, an empty project, nothing selected, an object
// of two materials and a paint dab on the new map. The "channels" probe
// shows which map every material channel shows; "mapsum" the size and
// pixels of the maps.
#include "KestruneVessuna_Run.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

const std::string kWizard = "usetool:Paint Setup Wizard;wait:300;";
const std::string kExecute = "click:Execute;wait:2000;";

// Every "channels" report: "object|material|channel" -> "strength map".
using TChannels = std::map<std::string, std::string>;
std::vector<TChannels> Channels(const std::string& output)
{
    std::vector<TChannels> all;
    for (const auto& lines : StepOutputs(output, "channels")) {
        TChannels& c = all.emplace_back();
        for (const std::string& line : lines) {
            std::istringstream in(line);
            std::string key, name, map;
            double r = 0, g = 0, b = 0, strength = 0, offset = 0;
            if (!(in >> key >> name >> r >> g >> b >> strength >> offset) || key != "KSN_TEST_CHANNEL") continue;
            std::getline(in >> std::ws, map);
            std::ostringstream value;
            value.precision(3);
            value << std::fixed << strength << " " << map.substr(0, map.find('|'));
            c[name] = value.str();
        }
    }
    return all;
}

// Every "mapsum" report: "width height checksum" per map of the current object.
std::vector<std::vector<std::string>> MapSums(const std::string& output)
{
    std::vector<std::vector<std::string>> all;
    for (const auto& lines : StepOutputs(output, "mapsum")) {
        auto& maps = all.emplace_back();
        for (const std::string& line : lines)
            if (line.rfind("KSN_TEST_MAP ", 0) == 0) maps.push_back(line.substr(13));
    }
    return all;
}

class KestruneVessunaPaintWizardSeams : public KestruneVessunaRun {
protected:
    // The Width and Height fields of the wizard's panel, left to right, and
    // the first viewport's rectangle.
    std::vector<TNodeRect> SizeFields()
    {
        const TRun run = Script(kWizard + "node:2048;report;quit");
        const TReport where = ReadReport(run.output);
        viewport = {where.Viewport[0], where.Viewport[1], where.Viewport[2], where.Viewport[3]};
        std::vector<TNodeRect> fields;
        for (const std::string& line : LinesAfter(run.output, "KSN_TEST_NODE 2048 ")) {
            TNodeRect r;
            if (std::istringstream(line) >> r.x >> r.y >> r.w >> r.h >> r.visible && r.visible) fields.push_back(r);
        }
        if (fields.size() == 2 && fields[1].x < fields[0].x) std::swap(fields[0], fields[1]);
        EXPECT_EQ(fields.size(), 2u) << run.output;
        return fields;
    }

    // The default ball, wholly selected, with the wizard's panel open.
    static std::string SelectedBall() { return "K:c:a;wait:300;" + kWizard; }

    TNodeRect viewport;
};

// Every map box on, Auto-UV map off and Clear Existing Maps on: each of the
// six channels shows its new map (grey bump and displacement maps, a black
// specular and ambient map, a white transparency map at strength 100), the
// Color channel no longer shows the ball's own map. Edit > Undo gives back
// every channel, the map list and the mesh exactly; Redo then has nothing to
// bring back and leaves them so (it used to unbind the Color channel).
TEST_F(KestruneVessunaPaintWizardSeams, EveryMapWithoutAMappingUndoesExactlyAndRedoLeavesTheChannels)
{
    const std::string script = SelectedBall() + "channels;mapnames;modelprint;click:Auto-UV map;click:Bump;"
                               "click:Transp.;click:Displ.;click:Ambient;click:Specular;click:Clear Existing Maps;" +
                               kExecute + "channels;mapnames;mapsum;modelprint;c:148;wait:500;channels;mapnames;"
                               "modelprint;c:149;wait:500;report;channels;mapnames;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    const std::vector<TChannels> channels = Channels(run.output);
    ASSERT_EQ(channels.size(), 4u) << run.output;
    const TChannels& before = channels[0];
    EXPECT_EQ(before.at("Ball|Default|Color"), "1.000 Ball_Color.png");

    const TChannels& after = channels[1];
    for (const char* channel : {"Color", "Bump", "Transparency", "Displacement", "Specular", "Ambient"})
        EXPECT_NE(after.at(std::string("Ball|Default|") + channel).find(std::string(" ") + channel + ".PNG"),
                  std::string::npos)
            << channel << ": " << after.at(std::string("Ball|Default|") + channel);
    EXPECT_EQ(after.at("Ball|Default|Transparency"), "1.000 Transparency.PNG");
    EXPECT_EQ(after.at("Ball|Default|Glossy"), before.at("Ball|Default|Glossy"));
    const std::vector<std::string> names = LinesAfter(run.output, "KSN_TEST_MAPNAMES");
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[1], " [Ball_Color.png] [Color.PNG] [Bump.PNG] [Transparency.PNG] [Displacement.PNG] "
                        "[Specular.PNG] [Ambient.PNG]");

    // In binding order: colour, bump, displacement, transparency, specular, ambient.
    const auto sums = MapSums(run.output);
    ASSERT_EQ(sums.size(), 1u);
    ASSERT_EQ(sums[0].size(), 6u) << run.output;
    for (const std::string& map : sums[0]) EXPECT_EQ(map.rfind("2048 2048 ", 0), 0u) << map;
    EXPECT_EQ(sums[0][1], sums[0][2]) << "bump and displacement are both grey";
    EXPECT_EQ(sums[0][4], sums[0][5]) << "specular and ambient are both black";
    EXPECT_NE(sums[0][0], sums[0][3]) << "the colour map holds the grid, the transparency map plain white";
    EXPECT_NE(sums[0][1], sums[0][4]);

    EXPECT_EQ(channels[2], before) << "Undo";
    EXPECT_EQ(names[2], names[0]);
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(prints.size(), 3u);
    EXPECT_EQ(prints[1], prints[0]) << "without Auto-UV map the mesh is not changed";
    EXPECT_EQ(prints[2], prints[0]);
    EXPECT_EQ(channels[3], before) << "Redo";
    EXPECT_EQ(names[3], names[0]);
    EXPECT_TRUE(HasMessage(ReadReport(run.output), "There is nothing to redo")) << run.output;
}

// The panel as it opens, then Width typed as 64 and Height as 1: the Height
// field takes its smallest size, 2, and Execute makes a 64 x 2 colour map
// with a mapping; Quality and Selection Magnifier are there to be set.
// Display UV Mapping then lays the white UV square over the middle of the
// viewport, leaving its edge as it was, and takes it away when cleared.
TEST_F(KestruneVessunaPaintWizardSeams, ThePanelOpensWithItsDefaultsAndTheTypedSizeMakesTheMap)
{
    const std::vector<TNodeRect> fields = SizeFields();
    ASSERT_EQ(fields.size(), 2u);
    ASSERT_GT(viewport.w, 200);
    const std::string middle = At(viewport.x + viewport.w / 2, viewport.y + viewport.h / 2);
    const std::string edge = At(viewport.x + 10, viewport.y + viewport.h - 10);
    const std::string probes = "px:" + middle + ";px:" + edge + ";";
    std::string script = SelectedBall();
    const char* boxes[] = {"Color",       "Bump",        "Transp.",             "Displ.",
                           "Ambient",     "Specular",    "Auto-UV map",         "Clear Existing Maps",
                           "Make Grid in Color Map",     "Display UV Mapping"};
    for (const char* box : boxes) script += std::string("widget:") + box + ";";
    script += "node:Quality;node:Selection Magnifier;modelprint;" + TypeStrength(fields[0], 64) +
              TypeStrength(fields[1], 1) + "fieldtext:" + fields[0].Centre() + ";fieldtext:" + fields[1].Centre() +
              ";" + kExecute + "mapsum;modelprint;report;" + probes + "click:Display UV Mapping;wait:500;" + probes +
              "click:Display UV Mapping;wait:500;" + probes + "quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    const std::vector<std::string> states = LinesAfter(run.output, "KSN_TEST_WIDGET ");
    ASSERT_EQ(states.size(), std::size(boxes)) << run.output;
    const bool on[] = {true, false, false, false, false, false, true, false, true, false};
    for (size_t i = 0; i < states.size(); ++i)
        EXPECT_EQ(states[i], std::string(boxes[i]) + " 1 1 " + (on[i] ? "1" : "0"));
    EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_NODE Quality ").size(), 1u) << run.output;
    EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_NODE Selection Magnifier ").size(), 1u) << run.output;

    const std::vector<std::string> shown = LinesAfter(run.output, "KSN_TEST_FIELDTEXT ");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], fields[0].Centre() + " 64");
    EXPECT_EQ(shown[1], fields[1].Centre() + " 2");
    const auto sums = MapSums(run.output);
    ASSERT_EQ(sums.size(), 1u);
    ASSERT_EQ(sums[0].size(), 1u) << run.output;
    EXPECT_EQ(sums[0][0].rfind("64 2 ", 0), 0u) << sums[0][0];
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_NE(prints[1], prints[0]) << "a new mapping";
    const TReport report = ReadReport(run.output);
    EXPECT_TRUE(HasMessage(report, "Paint Setup Wizard - Width - 64")) << run.output;
    EXPECT_TRUE(HasMessage(report, "Paint Setup Wizard - Height - 2")) << run.output;

    const std::vector<TPixel> pixels = ReadPixels(run.output);
    ASSERT_EQ(pixels.size(), 6u) << run.output;
    EXPECT_LT(pixels[0].Sum(), 3 * 250) << "the ball in the middle";
    EXPECT_EQ(pixels[2].Sum(), 3 * 255) << "the UV square over it";
    EXPECT_EQ(pixels[3].Sum(), pixels[1].Sum()) << "the edge of the viewport";
    EXPECT_EQ(pixels[4].Sum(), pixels[0].Sum()) << "the ball again";
    EXPECT_EQ(pixels[5].Sum(), pixels[1].Sum());
}

// Execute with nothing to set up changes nothing: on an empty project it
// says no object can be set up; on the ball with nothing selected, or with
// its upper half hidden and the rest selected (its one material is then not
// wholly selected), it says no object was set up, and the mesh, the maps and
// the channels stay as they were.
TEST_F(KestruneVessunaPaintWizardSeams, NothingToSetUpChangesNothing)
{
    const TRun empty = Script("click:[u]F[/u]ile;wait:200;click:[u]N[/u]ew Project;wait:800;" + kWizard + kExecute +
                              "report;mapnames;quit");
    ASSERT_EQ(empty.status, 0) << empty.output;
    ExpectEveryClickFound(empty);
    const TReport e = ReadReport(empty.output);
    EXPECT_EQ(e.Objects, "");
    EXPECT_TRUE(HasMessage(e, "Cannot setup any of the objects. Materials have to be")) << empty.output;
    EXPECT_EQ(LinesAfter(empty.output, "KSN_TEST_MAPNAMES"), std::vector<std::string>{""});

    const struct {
        const char* Name;
        std::string Selection;
        const char* Omitted;   // the warning's start, or empty for none
    } cases[] = {
        {"nothing selected", "selecty:100;", ""},
        {"the upper half hidden",
         "selecty:0;click:[u]E[/u]dit;wait:300;click:[u]H[/u]ide Selected Surface;wait:800;K:c:a;wait:300;",
         "In the object \"Ball\", 1824 polygons have been omitted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Script(c.Selection + "modelprint;channels;mapnames;" + kWizard + kExecute +
                                "report;modelprint;channels;mapnames;quit");
        ASSERT_EQ(run.status, 0) << run.output;
        ExpectEveryClickFound(run);
        const TReport report = ReadReport(run.output);
        // The message panel wraps the text; its first line is enough.
        EXPECT_TRUE(HasMessage(report, "No objects were successfully setup by the")) << run.output;
        if (*c.Omitted) {
            EXPECT_TRUE(HasMessage(report, c.Omitted)) << run.output;
        }
        const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
        ASSERT_EQ(prints.size(), 2u);
        EXPECT_EQ(prints[1], prints[0]);
        const std::vector<TChannels> channels = Channels(run.output);
        ASSERT_EQ(channels.size(), 2u);
        EXPECT_EQ(channels[1], channels[0]);
        const std::vector<std::string> names = LinesAfter(run.output, "KSN_TEST_MAPNAMES");
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[1], names[0]);
    }
}

// Run twice: the second run makes "Color (1).PNG" and the Color channel
// shows it; each Edit > Undo takes back one run, the last one first, down to
// the ball's own map and mesh.
TEST_F(KestruneVessunaPaintWizardSeams, RunTwiceAndUndoOneRunAtATime)
{
    const TRun run = Script(SelectedBall() + "modelprint;" + kExecute + "channels;mapnames;" + kExecute +
                            "channels;mapnames;c:148;wait:500;channels;mapnames;c:148;wait:500;channels;mapnames;"
                            "modelprint;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    const std::vector<TChannels> channels = Channels(run.output);
    ASSERT_EQ(channels.size(), 4u) << run.output;
    const char* const colour = "Ball|Default|Color";
    EXPECT_EQ(channels[0].at(colour), "1.000 Color.PNG");
    EXPECT_EQ(channels[1].at(colour), "1.000 Color (1).PNG");
    EXPECT_EQ(channels[2].at(colour), "1.000 Color.PNG");
    EXPECT_EQ(channels[3].at(colour), "1.000 Ball_Color.png");
    EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_MAPNAMES"),
              (std::vector<std::string>{" [Ball_Color.png] [Color.PNG]", " [Ball_Color.png] [Color.PNG] [Color (1).PNG]",
                                        " [Ball_Color.png] [Color.PNG]", " [Ball_Color.png]"}));
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(prints[1], prints[0]);
}

// The set-up ball saved as a project and reopened: its new maps come back
// with their pixels, bound to the same channels at the same strengths.
TEST_F(KestruneVessunaPaintWizardSeams, TheMapsAndTheirChannelsSurviveSaveAndReopen)
{
    const fs::path project = root / "Wizard.Kestrune";
    const TRun saved = Script(SelectedBall() + "click:Transp.;click:Specular;" + kExecute +
                              "channels;mapnames;mapsum;f:" + project.string() + ";c:378;wait:1000;quit");
    ASSERT_EQ(saved.status, 0) << saved.output;
    ExpectEveryClickFound(saved);
    ASSERT_TRUE(fs::exists(project)) << saved.output;
    const TRun opened = Script("f:" + project.string() + ";c:368;wait:1500;channels;mapnames;mapsum;quit");
    ASSERT_EQ(opened.status, 0) << opened.output;
    const std::vector<TChannels> before = Channels(saved.output), after = Channels(opened.output);
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 1u) << opened.output;
    EXPECT_EQ(before[0].at("Ball|Default|Transparency"), "1.000 Transparency.PNG");
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(LinesAfter(opened.output, "KSN_TEST_MAPNAMES"), LinesAfter(saved.output, "KSN_TEST_MAPNAMES"));
    const auto sumsBefore = MapSums(saved.output), sumsAfter = MapSums(opened.output);
    ASSERT_EQ(sumsBefore.size(), 1u);
    ASSERT_EQ(sumsBefore[0].size(), 3u) << saved.output;
    EXPECT_EQ(sumsAfter, sumsBefore);
}

// A sheet of two materials, "Top" wholly selected and "Bottom" only in its
// upper row: the warning names the object, Bottom's four selected polygons
// left out and "Bottom"; only Top's Color
// channel shows the new map. An object imported without materials of its
// own is set up through the one the import gives it.
TEST_F(KestruneVessunaPaintWizardSeams, OnlyWhollySelectedMaterialsGetTheMaps)
{
    constexpr int n = 4;
    {
        std::ofstream(root / "Sheet.mtl") << "newmtl Bottom\nKd 0 0 1\nnewmtl Top\nKd 1 0 0\n";
        std::ofstream out(root / "Sheet.obj");
        out << "mtllib Sheet.mtl\n";
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) out << "v " << -1 + 2.0 * i / n << " " << -1 + 2.0 * j / n << " 0\n";
        for (int j = 0; j < n; ++j) {
            if (j == 0 || j == n / 2) out << (j == 0 ? "usemtl Bottom\n" : "usemtl Top\n");
            for (int i = 0; i < n; ++i) {
                const int a = j * (n + 1) + i + 1;
                out << "f " << a << " " << a + 1 << " " << a + n + 2 << " " << a + n + 1 << "\n";
            }
        }
        std::ofstream(root / "Plain.obj") << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
    }
    auto import = [&](const char* name) {
        return "click:[u]F[/u]ile;wait:200;click:[u]N[/u]ew Project;wait:800;f:" + (root / name).string() +
               ";c:404;click:Ok;wait:800;";
    };
    const TRun sheet = Script(import("Sheet.obj") + "selecty:-0.6;" + kWizard + kExecute + "report;channels;quit");
    ASSERT_EQ(sheet.status, 0) << sheet.output;
    ExpectEveryClickFound(sheet);
    const std::vector<TChannels> channels = Channels(sheet.output);
    ASSERT_EQ(channels.size(), 1u) << sheet.output;
    EXPECT_EQ(channels[0].at("Sheet.obj|Top|Color"), "1.000 Color.PNG");
    EXPECT_EQ(channels[0].at("Sheet.obj|Bottom|Color"), "1.000 -");
    const TReport report = ReadReport(sheet.output);
    EXPECT_TRUE(HasMessage(report, "In the object \"Sheet.obj\", 4 polygons have been omitted")) << sheet.output;
    EXPECT_TRUE(HasMessage(report, "-Bottom")) << sheet.output;
    EXPECT_TRUE(HasMessage(report, "\"Paint Setup Wizard\" complete"));

    const TRun plain = Script(import("Plain.obj") + "K:c:a;wait:300;" + kWizard + kExecute + "report;channels;quit");
    ASSERT_EQ(plain.status, 0) << plain.output;
    const std::vector<TChannels> plainChannels = Channels(plain.output);
    ASSERT_EQ(plainChannels.size(), 1u) << plain.output;
    ASSERT_EQ(plainChannels[0].count("Plain.obj|Plain|Color"), 1u) << plain.output;
    EXPECT_EQ(plainChannels[0].at("Plain.obj|Plain|Color"), "1.000 Color.PNG");
}

// An imported object without texture coordinates, wholly selected, with
// "Auto-UV map" off: Execute does not say it is complete but that the
// object has no UV mapping and "Auto-UV map" must be on; no map is made or
// bound and the mesh is unchanged.
TEST_F(KestruneVessunaPaintWizardSeams, WithoutAutoUVAnObjectWithoutAMappingGetsNoMap)
{
    std::ofstream(root / "Bare.obj") << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
    const std::string state = "channels;mapnames;modelprint;";
    const TRun run = Script("click:[u]F[/u]ile;wait:200;click:[u]N[/u]ew Project;wait:800;f:" +
                            (root / "Bare.obj").string() + ";c:404;click:Ok;wait:800;K:c:a;wait:300;meshcheck;" +
                            kWizard + "click:Auto-UV map;" + state + kExecute + "report;" + state + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    const std::vector<TMeshCheck> checks = MeshChecks(run.output);
    ASSERT_EQ(checks.size(), 1u) << run.output;
    EXPECT_EQ(checks[0].TVertices, 0) << "imported without a mapping";
    const TReport report = ReadReport(run.output);
    ASSERT_TRUE(report.Complete) << run.output;
    EXPECT_FALSE(HasMessage(report, "\"Paint Setup Wizard\" complete")) << run.output;
    // The message panel wraps the text; its start is enough.
    EXPECT_TRUE(HasMessage(report, "The object \"Bare.obj\" does not have a UV mapping")) << run.output;
    const std::vector<TChannels> channels = Channels(run.output);
    ASSERT_EQ(channels.size(), 2u) << run.output;
    EXPECT_EQ(channels[1], channels[0]);
    const std::vector<std::string> names = LinesAfter(run.output, "KSN_TEST_MAPNAMES");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], names[0]);
    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(prints[1], prints[0]);
}

class KestruneVessunaPaintWizardPaint : public KestruneVessunaPaintRun {};

// Without Auto-UV map the ball keeps its own mapping and its Color channel
// shows the new grid map at once: a blue dab of the Paint Brush turns the
// ball blue under the pointer and leaves it elsewhere as it was.
TEST_F(KestruneVessunaPaintWizardPaint, WithoutAMappingTheNewMapIsPaintedUnderThePointer)
{
    const std::string a = At(cx - 80, cy - 60), b = At(cx + 60, cy + 50), next = At(cx - 79, cy - 60);
    std::string script = "K:c:a;wait:300;" + kWizard + "click:Auto-UV map;" + kExecute + "channels;";
    script += "toolbutton:Paint Brush;wait:200;colour:0,0,255;p:" + swatch + ";r:" + swatch + ";wait:200;";
    script += "px:" + a + ";px:" + b + ";p:" + a + ";m:" + next + ";wait:150;r:" + next + ";wait:800;h:" +
              At(cx, cy + 200) + ";wait:300;px:" + a + ";px:" + b + ";quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    const std::vector<TChannels> channels = Channels(run.output);
    ASSERT_EQ(channels.size(), 1u) << run.output;
    EXPECT_EQ(channels[0].at("Ball|Default|Color"), "1.000 Color.PNG");
    const std::vector<TPixel> pixels = ReadPixels(run.output);
    ASSERT_EQ(pixels.size(), 4u) << run.output;
    auto blue = [](const TPixel& p) { return p.Rgb[2] - p.Rgb[0] > 80 && p.Rgb[2] - p.Rgb[1] > 80; };
    EXPECT_FALSE(blue(pixels[0])) << "the grid before the dab";
    EXPECT_TRUE(blue(pixels[2])) << "blue under the dab\n" << run.output;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixels[3].Rgb[c], pixels[1].Rgb[c], 8) << "the ball away from the dab";
}

} // namespace
