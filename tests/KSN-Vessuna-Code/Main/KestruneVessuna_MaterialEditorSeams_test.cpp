// The material editor window of the running program, used with the pointer:
// opened and closed from its Manager row, values typed into its gauges, maps
// chosen in its map boxes and what the views then show, Edit > Undo and
// Redo, the project saved and opened again, the OBJ export's material
// library read back in, and the window following its material when the
// material is renamed or deleted through the Manager's menu.
#include "KestruneVessuna_Run.h"

namespace {

// The Manager tab's title in the side column's tab bar; its "Materials"
// folder opens at its icon, and the ball's "Default" row then stands below
// it with its collapse button just left of the caption.
const std::string ManagerTab = "p:873,42;r:873,42;wait:300;";
const std::string OpenDefault = ManagerTab + "click:Materials@-8,6;click:Default@-6,6;wait:300;";
// The Maps tab's title and its first 90-pixel entry.
const std::string MapsTab = "p:950,42;r:950,42;wait:300;";
constexpr int FirstMapX = 827, MapY = 102;

// Each click waits for what it opens.
std::string Click(int x, int y) { return pointer::Click(x, y) + "wait:300;"; }
std::string RightClick(int x, int y) { return pointer::RightClick(x, y) + "wait:300;"; }
std::string Undo() { return "c:148;wait:300;"; }
std::string Redo() { return "c:149;wait:300;"; }

// A channel row's controls stand at fixed distances from its name (the
// window opens at a random place): the colour button 75 pixels on, the map
// box 95, the strength gauge 222 and, for Bump and Displacement, the offset
// gauge 271.
std::string ChooseMap(const std::string& channel, const std::string& map)
{
    return "click:" + channel + "@150,8;wait:300;click:" + map + ";wait:500;";
}
std::string Type(const std::string& channel, int dx, const std::string& value)
{
    return "dclick:" + channel + "@" + std::to_string(dx) + ",8;edkey::back;k:" + value + "\\r;wait:300;";
}
constexpr int Strength = 235, Offset = 285;

// A 2 x 2 picture as a 24-bit BMP file: red, green over blue, white.
void WriteCorners(const fs::path& path)
{
    auto word = [](int v) { return std::string{char(v & 255), char(v >> 8 & 255)}; };
    auto dword = [&](int v) { return word(v & 0xffff) + word(v >> 16); };
    std::string b = "BM" + dword(54 + 16) + dword(0) + dword(54);
    b += dword(40) + dword(2) + dword(2) + word(1) + word(24) + dword(0) + dword(16) + dword(2835) + dword(2835) +
         dword(0) + dword(0);
    b += std::string("\xff\x00\x00\xff\xff\xff\x00\x00", 8) + std::string("\x00\x00\xff\x00\xff\x00\x00\x00", 8);
    std::ofstream(path, std::ios::binary) << b;
}

// What the "channels" probe said of one channel.
struct TChannel {
    float Colour[3] = {-1, -1, -1};
    float Strength = -9, Offset = -9;
    std::string Map, File;
};

// Each "channels" report of a run, as "object|material|channel" -> channel.
std::vector<std::map<std::string, TChannel>> Channels(const std::string& output)
{
    std::vector<std::map<std::string, TChannel>> reports;
    std::istringstream lines(output);
    std::string previous;
    for (std::string line; std::getline(lines, line);) {
        const std::string key = "KSN_TEST_CHANNEL ";
        const bool channel = line.rfind(key, 0) == 0;
        if (channel && previous.rfind(key, 0) != 0) reports.emplace_back();
        previous = line;
        if (!channel) continue;
        // The names may hold blanks: five numbers and the map follow them.
        const std::string rest = line.substr(key.size());
        size_t cut = rest.size();
        for (int i = 0; i < 6 && cut != std::string::npos && cut > 0; ++i) cut = rest.rfind(' ', cut - 1);
        if (cut == std::string::npos) continue;
        TChannel c;
        std::istringstream in(rest.substr(cut));
        std::string map;
        in >> c.Colour[0] >> c.Colour[1] >> c.Colour[2] >> c.Strength >> c.Offset >> map;
        const size_t bar = map.find('|');
        c.Map = map.substr(0, bar);
        c.File = bar == std::string::npos ? "" : map.substr(bar + 1);
        reports.back()[rest.substr(0, cut)] = c;
    }
    return reports;
}

// A viewport pixel that is plainly coloured, not a shade of grey.
bool Coloured(const int rgb[3])
{
    return std::max({rgb[0], rgb[1], rgb[2]}) - std::min({rgb[0], rgb[1], rgb[2]}) > 60;
}

class KestruneVessunaMaterialEditorSeams : public KestruneVessunaOutRun {
protected:
    TScriptRun Reopen(const fs::path& project, const std::string& script)
    {
        return ReadScriptRun(Script(script + "quit", "'" + project.string() + "'"));
    }
};

} // namespace

// The ball's material opened from its row's collapse button; values typed
// into the gauges past their ends stop at them (Bump's strength at -100,
// its offset at 100), one inside takes its value (Displacement 37), a press
// on the strip under Transparency's gauge sets the value there (89), and
// the project saved then opens with them, the editor showing them again.
// The row's button closes the window, and a second click opens it anew; the
// window's own close button closes it too, and the row's button, knowing,
// opens it again with one click.
TEST_F(KestruneVessunaMaterialEditorSeams, TypedGaugeValuesStopAtTheirEndsAndSurviveReopening)
{
    const fs::path project = root / "out" / "typed.Kestrune";
    std::string script = OpenDefault + "node:Default (Ball);" + Type("Bump", Strength, "-250") +
                         Type("Bump", Offset, "150") + Type("Displacement", Strength, "37") +
                         // The gauge's arrow at its right end opens the strip below it.
                         "click:Transparency@259,8;wait:300;click:Transparency@262,23;wait:300;channels;";
    const std::string toggle = "click:Default@-6,6;wait:600;node:Default (Ball);";
    // The close button stands at the right end of the title bar, above the window's contents.
    script += toggle + toggle + "click:Default (Ball)@307,-17;wait:600;node:Default (Ball);" + toggle;
    script += "f:" + project.string() + ";c:378;wait:500;";
    const TScriptRun run = Steps({script});
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<std::string> windows = LinesAfter(run.Run.output, "KSN_TEST_NODE Default (Ball) ");
    ASSERT_EQ(windows.size(), 5u);
    EXPECT_NE(windows[0], "none");
    EXPECT_EQ(windows[1], "none") << "closed by its row";
    EXPECT_NE(windows[2], "none") << "opened again";
    EXPECT_EQ(windows[3], "none") << "closed by its close button";
    EXPECT_NE(windows[4], "none") << "opened again";

    const auto channels = Channels(run.Run.output);
    ASSERT_EQ(channels.size(), 1u);
    const std::map<std::string, TChannel>& typed = channels[0];
    ASSERT_TRUE(typed.count("Ball|Default|Bump") && typed.count("Ball|Default|Displacement"));
    EXPECT_FLOAT_EQ(typed.at("Ball|Default|Bump").Strength, -1.0f);
    EXPECT_FLOAT_EQ(typed.at("Ball|Default|Bump").Offset, 1.0f);
    EXPECT_FLOAT_EQ(typed.at("Ball|Default|Displacement").Strength, 0.37f);
    EXPECT_FLOAT_EQ(typed.at("Ball|Default|Displacement").Offset, 0.5f) << "untouched";
    ASSERT_TRUE(typed.count("Ball|Default|Transparency"));
    EXPECT_FLOAT_EQ(typed.at("Ball|Default|Transparency").Strength, 0.89f);

    ASSERT_TRUE(fs::exists(project));
    const TScriptRun reopened = Reopen(project, OpenDefault + "channels;node:-100;node:37;node:89;");
    SCOPED_TRACE(reopened.Run.output);
    const auto again = Channels(reopened.Run.output);
    ASSERT_EQ(again.size(), 1u);
    for (const char* name : {"Ball|Default|Bump", "Ball|Default|Displacement", "Ball|Default|Transparency"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(again[0].count(name));
        EXPECT_FLOAT_EQ(again[0].at(name).Strength, typed.at(name).Strength);
        EXPECT_FLOAT_EQ(again[0].at(name).Offset, typed.at(name).Offset);
    }
    EXPECT_TRUE(reopened.Nodes.count("-100") && reopened.Nodes.count("37") && reopened.Nodes.count("89"))
        << "the gauges show the values";
}

// A picture imported in the Maps tab and chosen in the Color channel's map
// box colours the ball; Undo gives the ball's own map back (and its grey
// look), Redo the picture, and "<NONE>" clears the channel. Saved and
// opened again the channel keeps the picture.
TEST_F(KestruneVessunaMaterialEditorSeams, AMapChosenInTheEditorShowsOnTheBallAndUndoesExactly)
{
    const fs::path source = root / "out" / "Corners.bmp", project = root / "out" / "bound.Kestrune";
    WriteCorners(source);
    std::string script = MapsTab + RightClick(FirstMapX, MapY) + "f:" + source.string() +
                         ";click:[u]I[/u]mport...;wait:500;report;";
    // The window is closed before each look at the ball, which it may cover.
    const std::string look = "click:Default@-6,6;wait:600;report;channels;";
    script += OpenDefault + ChooseMap("Color", "Corners.bmp") + look;
    script += Undo() + "report;channels;" + Redo() + "report;channels;";
    script += "click:Default@-6,6;wait:300;" + ChooseMap("Color", "<NONE>") + "channels;" + Undo() + "channels;";
    script += "f:" + project.string() + ";c:378;wait:500;";
    const TScriptRun run = Steps({script});
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);

    const auto channels = Channels(run.Run.output);
    ASSERT_EQ(channels.size(), 5u);
    const std::string colour = "Ball|Default|Color";
    const char* expected[] = {"Corners.bmp", "Ball_Color.png", "Corners.bmp", "-", "Corners.bmp"};
    for (size_t i = 0; i < channels.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(channels[i].count(colour));
        EXPECT_EQ(channels[i].at(colour).Map, expected[i]);
    }
    EXPECT_EQ(channels[3].at(colour).File, "") << "cleared";

    ASSERT_EQ(run.Reports.size(), 4u);
    EXPECT_FALSE(Coloured(run.Reports[0].Centre)) << "the ball's own grey map";
    EXPECT_TRUE(Coloured(run.Reports[1].Centre)) << "the picture";
    EXPECT_FALSE(Coloured(run.Reports[2].Centre)) << "Undo";
    EXPECT_TRUE(Coloured(run.Reports[3].Centre)) << "Redo";
    EXPECT_TRUE(HasMessage(run.Reports[1], "Applied the map \"Corners.bmp\" to the \"Color\" channel"));

    ASSERT_TRUE(fs::exists(project));
    const TScriptRun reopened = Reopen(project, "wait:300;channels;report;");
    const auto again = Channels(reopened.Run.output);
    ASSERT_EQ(again.size(), 1u) << reopened.Run.output;
    EXPECT_EQ(again[0].at(colour).Map, "Corners.bmp");
    ASSERT_EQ(reopened.Reports.size(), 1u);
    EXPECT_TRUE(Coloured(reopened.Reports[0].Centre));
}

// Choosing in the Color map box the map it shows already changes nothing
// and records nothing: the next Undo takes back the picture bound to Bump
// before it, and Redo binds it again.
TEST_F(KestruneVessunaMaterialEditorSeams, ChoosingTheMapAChannelShowsLeavesUndoToTheStepBefore)
{
    const fs::path source = root / "out" / "Corners.bmp";
    WriteCorners(source);
    std::string script = MapsTab + RightClick(FirstMapX, MapY) + "f:" + source.string() +
                         ";click:[u]I[/u]mport...;wait:500;";
    script += OpenDefault + ChooseMap("Bump", "Corners.bmp") + ChooseMap("Color", "Ball_Color.png") + "channels;" +
              Undo() + "channels;" + Redo() + "channels;";
    const TScriptRun run = Steps({script});
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const auto channels = Channels(run.Run.output);
    ASSERT_EQ(channels.size(), 3u);
    const char* bump[] = {"Corners.bmp", "-", "Corners.bmp"};
    for (size_t i = 0; i < channels.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(channels[i].at("Ball|Default|Bump").Map, bump[i]);
        EXPECT_EQ(channels[i].at("Ball|Default|Color").Map, "Ball_Color.png");
    }
    EXPECT_FALSE(run.Says("There is nothing to")) << "each press had its step";
}

// With a map layer in the project the channel's map keeps an image for that
// layer; Undo of "<NONE>" chosen in the Color map box binds the channel to
// the map again, which its map box then names, and not to the layer's image.
TEST_F(KestruneVessunaMaterialEditorSeams, UndoWithAMapLayerGivesTheChannelItsMapBack)
{
    const TScriptRun layout = ReadScriptRun(Script("node:Image Maps;quit"));
    ASSERT_TRUE(layout.Nodes.count("Image Maps")) << layout.Run.output;
    const TNodeRect maps = layout.Nodes.at("Image Maps");
    // The closed panel's toggle at its title's right end, then the panel's
    // menu below its 16-pixel title band.
    const std::string layer = Click(maps.x + maps.w - 8, maps.y + 7) + RightClick(maps.x + 60, maps.y + 16 + 30) +
                              "click:Create New Layer...;wait:300;click:Ok;wait:300;maplayers;";
    std::string script = layer + OpenDefault + ChooseMap("Color", "<NONE>") + "channels;" + Undo() +
                         "channels;node:Ball_Color.png;" + Redo() + "channels;";
    const TScriptRun run = Steps({script});
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(LinesAfter(run.Run.output, "KSN_TEST_MAPLAYERS [New Layer").size(), 1u) << "one map layer";

    const auto channels = Channels(run.Run.output);
    ASSERT_EQ(channels.size(), 3u);
    const std::string colour = "Ball|Default|Color";
    EXPECT_EQ(channels[0].at(colour).Map, "-");
    EXPECT_EQ(channels[1].at(colour).Map, "Ball_Color.png") << "Undo";
    EXPECT_EQ(channels[2].at(colour).Map, "-") << "Redo";
    EXPECT_TRUE(run.Nodes.count("Ball_Color.png")) << "the map box names the map again";
}

// A material made from the selection opens its editor titled with its
// name; renamed through the row's menu, first to a name the object's
// materials use already (refused with a box, the title unchanged), then to
// a free one, the open window's title follows. Deleted, its window closes.
TEST_F(KestruneVessunaMaterialEditorSeams, TheEditorsTitleFollowsARenameAndTheWindowGoesWithTheMaterial)
{
    // The new material's row stands at y 497 below "Default" once the
    // ball's settings have opened above; the rename window's edit box at 500, 383.
    const std::string retype = Click(500, 383) + "d:500,383;r:500,383;edkey::back;k:Blue\\r;wait:300;";
    std::string script = ManagerTab + Click(783, 163) + "selecty:0;" + RightClick(815, 180) +
                         "click:Create New Material...;wait:500;k:Red\\r;wait:500;node:Red (Ball);";
    script += Click(830, 503) + RightClick(830, 503) + "click:[u]R[/u]ename;wait:300;k:DEFAULT\\r;wait:300;" +
              "node:Red (Ball);" + retype + "groups;node:Red (Ball);node:Blue (Ball);";
    script += RightClick(830, 503) + "click:Delete;wait:600;groups;node:Blue (Ball);" + Undo() + "groups;";
    const TScriptRun run = Steps({script});
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);

    const std::vector<std::string> red = LinesAfter(run.Run.output, "KSN_TEST_NODE Red (Ball) ");
    ASSERT_EQ(red.size(), 3u);
    EXPECT_NE(red[0], "none") << "opened for the new material";
    EXPECT_NE(red[1], "none") << "the refused name changes nothing";
    EXPECT_EQ(red[2], "none") << "renamed";
    const std::vector<std::string> blue = LinesAfter(run.Run.output, "KSN_TEST_NODE Blue (Ball) ");
    ASSERT_EQ(blue.size(), 2u);
    EXPECT_NE(blue[0], "none") << "the title names the material";
    EXPECT_EQ(blue[1], "none") << "deleted with its material";
    EXPECT_TRUE(run.Says("KSN_TEST_DIALOG: The name \"DEFAULT\" is already in use. Please choose a unique name."));

    const std::vector<std::string> materials = LinesAfter(run.Run.output, "KSN_TEST_MATERIALS ");
    ASSERT_EQ(materials.size(), 3u);
    EXPECT_EQ(materials[0], "Ball [Default:1824:0] [Blue:1632:1] other:0");
    EXPECT_EQ(materials[1], "Ball [Default:3456:0] other:0");
    EXPECT_EQ(materials[2], "Ball [Default:1824:0] [Blue:1632:0] other:0") << "Undo";
}

// The Specular colour chosen with the editor's colour button and a picture
// bound to Bump go out with File > Export as the material library's "Ks"
// and "map_Bump" lines; the OBJ imported again brings the colour back and
// names the picture on the Bump channel.
TEST_F(KestruneVessunaMaterialEditorSeams, TheColourAndMapsGoOutToTheMaterialLibraryAndComeBack)
{
    const fs::path source = root / "out" / "Corners.bmp", obj = root / "out" / "ball.obj";
    WriteCorners(source);
    std::string script = MapsTab + RightClick(FirstMapX, MapY) + "f:" + source.string() +
                         ";click:[u]I[/u]mport...;wait:500;";
    script += OpenDefault + "colour:0,128,255;click:Specular@85,10;wait:500;pxnode:Specular@85,10;" +
              ChooseMap("Bump", "Corners.bmp") + "channels;";
    script += "click:[u]F[/u]ile;click:[u]E[/u]xport...;click:OBJ File;f:" + obj.string() + ";click:Ok;wait:500;";
    script += "f:" + obj.string() + ";c:404;click:Ok;wait:800;channels;";
    const TScriptRun run = Steps({script});
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Pixels.size(), 1u);
    EXPECT_EQ(run.Pixels[0].Rgb[0], 0);
    EXPECT_NEAR(run.Pixels[0].Rgb[1], 128, 1);
    EXPECT_EQ(run.Pixels[0].Rgb[2], 255) << "the button shows the colour chosen";

    const std::string library = ReadAll(root / "out" / "ball.mtl");
    EXPECT_NE(library.find("Ks 0.000000 0.501961 1.000000\n"), std::string::npos) << library;
    EXPECT_NE(library.find("map_Bump Corners.bmp\n"), std::string::npos) << library;

    const auto channels = Channels(run.Run.output);
    ASSERT_EQ(channels.size(), 2u);
    const TChannel& imported = channels[1].at("ball.obj|Default|Specular");
    EXPECT_FLOAT_EQ(imported.Colour[1], channels[0].at("Ball|Default|Specular").Colour[1]);
    EXPECT_FLOAT_EQ(imported.Colour[2], 1.0f);
    EXPECT_EQ(channels[1].at("ball.obj|Default|Bump").File, "Corners.bmp");
}

// Each command of the material row's menu refuses with its own message
// when the Manager or the view gives it nothing to work on: no polygon
// selected, no material highlighted, an empty clipboard. Nothing changes.
TEST_F(KestruneVessunaMaterialEditorSeams, TheMaterialMenuRefusesWithoutAHighlightOrASelection)
{
    std::string script = ManagerTab + Click(783, 163);
    for (const char* item : {"Create New Material...", "Assign Selection Polygons To Material", "Delete",
                             "Copy Material", "Paste Material"})
        script += RightClick(840, 180) + "click:" + item + ";wait:300;";
    script += "report;groups;";
    const TScriptRun run = Steps({script});
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Reports.size(), 1u);
    for (const char* text :
         {"Please select at least one polygon to assign to the newly", "Please highlight one material in the manager.",
          "Please highlight at least one material in the Manager.", "Please highlight a material in the manager",
          "There is no material in the clipboard to paste."})
        EXPECT_TRUE(HasMessage(run.Reports[0], text)) << text;
    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_MATERIALS "),
              std::vector<std::string>{"Ball [Default:3456:0] other:0"});
}

// Undo of "Create New Material..." puts the ball's materials back as they
// were: the window of the new material closes, and the window left open on
// "Default" stays and still edits it (a value typed afterwards reaches the
// channel). Redo brings the new material back, not highlighted, without
// its window.
TEST_F(KestruneVessunaMaterialEditorSeams, AnUndoneNewMaterialLeavesTheOtherMaterialsWindowOpen)
{
    std::string script = ManagerTab + Click(783, 163) + "click:Default@-6,6;wait:300;selecty:0;" +
                         RightClick(840, 180) + "click:Create New Material...;wait:500;k:Red\\r;wait:500;" +
                         "node:Red (Ball);node:Default (Ball);";
    script += Undo() + "wait:300;groups;node:Red (Ball);node:Default (Ball);" + Type("Bump", Strength, "42") +
              "channels;" + Redo() + "groups;node:Default (Ball);";
    const TScriptRun run = Steps({script});
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);

    const std::vector<std::string> red = LinesAfter(run.Run.output, "KSN_TEST_NODE Red (Ball) ");
    ASSERT_EQ(red.size(), 2u);
    EXPECT_NE(red[0], "none");
    EXPECT_EQ(red[1], "none") << "its material is gone";
    const std::vector<std::string> other = LinesAfter(run.Run.output, "KSN_TEST_NODE Default (Ball) ");
    ASSERT_EQ(other.size(), 3u);
    for (const std::string& window : other) EXPECT_NE(window, "none");
    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_MATERIALS "),
              (std::vector<std::string>{"Ball [Default:3456:0] other:0",
                                        "Ball [Default:1824:0] [Red:1632:0] other:0"}));
    const auto channels = Channels(run.Run.output);
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_FLOAT_EQ(channels[0].at("Ball|Default|Bump").Strength, 0.42f) << "typed after the Undo";
}
