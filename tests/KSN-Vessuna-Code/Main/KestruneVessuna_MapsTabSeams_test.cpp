// The Maps tab of the side column as a new user meets it, driven at window
// pixels: maps made in the new-map window at the ends of its size range,
// named and renamed (refused names say why), resized with undo and redo,
// deleted after the question, and kept by saving and opening the project.
#include "KestruneVessuna_Run.h"
#include "KestruneVessuna_TestFiles.h"

#include <fstream>

namespace {

// The Maps tab's title in the side column's tab bar.
const std::string MapsTab = "p:950,42;r:950,42;wait:300;";

using pointer::Click;
// A right click waits for the menu it opens.
std::string RightClick(int x, int y) { return pointer::RightClick(x, y) + "wait:300;"; }

// The tab's 90-pixel entries, two to a row from (782, 57), 94 apart.
int EntryX(int i) { return 782 + 94 * (i % 2) + 45; }
int EntryY(int i) { return 57 + 94 * (i / 2) + 45; }

// The new-map window (and the resize window, the same one) opens centred:
// its name field's edit box and its width and height gauges.
constexpr int NameX = 540, NameY = 343, GaugeX = 550, WidthY = 365, HeightY = 391;
// The rename window's edit box.
constexpr int RenameX = 500, RenameY = 383;

// Replaces the text of the box at (x, y) by `text`: a click opens a gauge's
// box, a double click selects what is there, Backspace removes it.
std::string Retype(int x, int y, const std::string& text)
{
    return Click(x, y) + "d:" + At(x, y) + ";r:" + At(x, y) + ";edkey::back;k:" + text + ";";
}

// Opens the new-map window from the maps menu of entry 0.
std::string NewMapWindow() { return RightClick(EntryX(0), EntryY(0)) + "click:Create New Map...;wait:300;"; }

// Hovers entry i until its hint shows, and reads it.
std::string HintOf(int i)
{
    return "h:" + At(EntryX(i) - 5, EntryY(i)) + ";h:" + At(EntryX(i), EntryY(i)) + ";sleep:400;hint;";
}

// A point as the "maps" and "px" steps write it.
std::string Corner(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

class KestruneVessunaMapsTabSeams : public KestruneVessunaOutRun {
protected:
    // The "Size" lines of the hints read, as "w x h".
    static std::vector<std::string> Sizes(const std::string& output)
    {
        std::vector<std::string> sizes;
        for (const std::string& line : LinesAfter(output, "KSN_TEST_HINT_LINE [b]Size[/b]: ")) {
            std::string size = line;
            while (!size.empty() && size.back() == ' ') size.pop_back();
            sizes.push_back(size);
        }
        return sizes;
    }
    // The names of the maps in the order of the project's map list.
    static std::vector<std::string> MapNames(const std::string& output)
    {
        std::vector<std::string> lists;
        for (const std::string& line : LinesAfter(output, "KSN_TEST_MAPNAMES")) lists.push_back(line);
        return lists;
    }
    // The boxes shown, but for the note on graphics drivers that a first
    // start on this software renderer may show.
    static std::vector<std::string> Boxes(const std::string& output)
    {
        std::vector<std::string> boxes;
        for (const std::string& line : LinesAfter(output, "KSN_TEST_DIALOG: "))
            if (line.rfind("This software may not run properly", 0) != 0) boxes.push_back(line);
        return boxes;
    }
    static int Count(const std::string& output, const std::string& text)
    {
        int n = 0;
        for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++n;
        return n;
    }
};

// Three maps made with sizes typed at and past both ends of the window's
// range (2 ... 20000): a value past an end becomes that end, one at an end
// stays. Each entry's hint names the map and its size, and the project saved
// and opened again shows the same maps at the same sizes.
TEST_F(KestruneVessunaMapsTabSeams, NewMapsAtTheEndsOfTheSizeRangeKeepTheirSizesThroughSaving)
{
    struct TCase {
        const char* Name;
        const char* Width;
        const char* Height;
        const char* Size;
    };
    const TCase cases[] = {
        {"Low.png", "1", "2", "2 x 2"},
        {"Wide.jpg", "20001", "3", "20000 x 3"},
        {"Tall.tga", "3", "20000", "3 x 20000"},
    };
    const fs::path project = root / "out" / "maps.Kestrune";
    std::string script = MapsTab;
    for (const TCase& c : cases)
        script += NewMapWindow() + "k:" + c.Name + ";" + Retype(GaugeX, WidthY, std::string(c.Width) + "\\r") +
                  Retype(GaugeX, HeightY, std::string(c.Height) + "\\r") + "click:OK;wait:300;";
    script += "maps;mapnames;";
    for (int i = 0; i <= int(std::size(cases)); ++i) script += HintOf(i);
    script += "f:" + project.string() + ";c:378;wait:500;quit";
    const TRun made = Script(script);
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_EQ(Count(made.output, "KSN_TEST_DIALOG: The"), 0) << "no name was refused\n" << made.output;
    const std::vector<std::string> entries = LinesAfter(made.output, "KSN_TEST_MAPNODE ");
    ASSERT_EQ(entries.size(), std::size(cases) + 1) << made.output;
    // The newest map is the only highlighted one, in the last entry.
    EXPECT_EQ(entries.back(), Corner(876, 151) + " 90 90 1 1 Tall.tga");
    EXPECT_EQ(entries[1], Corner(876, 57) + " 90 90 1 0 Low.png");
    ASSERT_EQ(MapNames(made.output).size(), 1u) << made.output;
    EXPECT_EQ(MapNames(made.output)[0], " [Ball_Color.png] [Low.png] [Wide.jpg] [Tall.tga]");
    const std::vector<std::string> sizes = Sizes(made.output);
    ASSERT_EQ(sizes.size(), std::size(cases) + 1) << made.output;
    EXPECT_EQ(sizes[0], "512 x 512") << "the ball's map";
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(sizes[i + 1], cases[i].Size) << cases[i].Name;
    ASSERT_TRUE(fs::exists(project)) << made.output;

    std::string look = "sleep:300;" + MapsTab + "mapnames;";
    for (int i = 0; i <= int(std::size(cases)); ++i) look += HintOf(i);
    // A string first: a quote literal added to the path trips g++ 12's false
    // -Wrestrict warning once this file holds more such sums.
    const TRun reopened = Script(look + "quit", std::string("'") + project.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    EXPECT_EQ(MapNames(reopened.output), MapNames(made.output));
    EXPECT_EQ(Sizes(reopened.output), sizes);
}

// A name the maps already use (in any case) or an extension that is no
// image type is refused with a box that says so, in the new-map window and
// in the rename window, and the window stays open for another try; the
// window offers "New Map.PNG" numbered when taken. A map renamed to its own
// name in other letters, or with Enter, takes it; Cancel keeps the old one.
TEST_F(KestruneVessunaMapsTabSeams, RefusedMapNamesSayWhyAndTheWindowsStayOpen)
{
    const std::string reopenRename =
        RightClick(EntryX(1), EntryY(1)) + "click:[u]R[/u]ename;wait:300;node:[u]R[/u]ename;";
    std::string script = MapsTab + NewMapWindow() + "node:2048;k:ball_color.PNG;click:OK;wait:300;";
    script += "node:Create New Map...;mapnames;" + Retype(NameX, NameY, "x.foo") + "click:OK;wait:300;";
    script += "node:Create New Map...;mapnames;" + Retype(NameX, NameY, "New Map.PNG") + "click:OK;wait:300;";
    script += NewMapWindow() + "click:OK;wait:300;mapnames;";
    // Rename the first new map: taken, then the same name in other letters.
    script += reopenRename + "k:BALL_COLOR.png;click:Ok;wait:300;node:[u]R[/u]ename;mapnames;";
    script += Retype(RenameX, RenameY, "new MAP.png") + "click:Ok;wait:300;node:[u]R[/u]ename;mapnames;";
    script += reopenRename + "k:Sky.tga\\r;wait:300;mapnames;";
    script += reopenRename + "k:Sea.tga;click:Cancel;wait:300;mapnames;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    // The window offers the default size.
    ASSERT_EQ(LinesAfter(run.output, "KSN_TEST_NODE 2048 ").size(), 2u) << "width and height\n" << run.output;

    const std::vector<std::string> boxes = Boxes(run.output);
    ASSERT_EQ(boxes.size(), 4u) << run.output;
    EXPECT_EQ(boxes[0], "The name \"ball_color.PNG\" is already in use. Please choose a unique name.");
    EXPECT_EQ(boxes[1], "The extension \"foo\" is not a supported file format. Please choose one of the following...");
    EXPECT_NE(run.output.find("following...\nPNG, BMP, JPG, TGA, TIF\n"), std::string::npos) << run.output;
    EXPECT_EQ(boxes[2], "The name \"BALL_COLOR.png\" is already in use. Please choose a unique name.");
    EXPECT_EQ(boxes[3], "Are you sure that you want to exit the program?");

    // The new-map window stayed open after each refusal, and closed after
    // the map was made.
    const std::vector<std::string> window = LinesAfter(run.output, "KSN_TEST_NODE Create New Map... ");
    ASSERT_GE(window.size(), 4u) << run.output;
    EXPECT_EQ(window[0].back(), '1');
    EXPECT_EQ(window[2].back(), '1');
    const std::vector<std::string> rename = LinesAfter(run.output, "KSN_TEST_NODE [u]R[/u]ename ");
    std::vector<char> renameShown;
    for (const std::string& line : rename)
        if (line.rfind(Corner(397, 359), 0) == 0) renameShown.push_back(line.back());
    EXPECT_EQ(std::string(renameShown.begin(), renameShown.end()), "11011")
        << "opened, kept open when refused, closed when renamed, opened twice more\n"
        << run.output;

    const std::vector<std::string> lists = MapNames(run.output);
    ASSERT_EQ(lists.size(), 7u) << run.output;
    EXPECT_EQ(lists[0], " [Ball_Color.png]") << "refused: nothing made";
    EXPECT_EQ(lists[1], " [Ball_Color.png]");
    EXPECT_EQ(lists[2], " [Ball_Color.png] [New Map.PNG] [New Map (1).PNG]") << "the offered name is numbered";
    EXPECT_EQ(lists[3], lists[2]) << "refused: nothing renamed";
    EXPECT_EQ(lists[4], " [Ball_Color.png] [new MAP.png] [New Map (1).PNG]");
    EXPECT_EQ(lists[5], " [Ball_Color.png] [Sky.tga] [New Map (1).PNG]") << "Enter accepts";
    EXPECT_EQ(lists[6], lists[5]) << "Cancel keeps the name";
}

// Resizing the highlighted map from its menu: the window shows the map's
// size, a value past the lower end becomes 2, and Edit > Undo and Redo take
// the size back and forth. Highlighted maps show a yellow outline along
// their entry's top edge. Deleting asks first: one map by its own question,
// two highlighted maps by their count; No keeps them, Yes deletes them and
// the tab shows the maps left.
TEST_F(KestruneVessunaMapsTabSeams, ResizeIsUndoneAndRedoneAndDeleteAsksBeforeDeleting)
{
    std::string script = MapsTab + RightClick(EntryX(0), EntryY(0)) + "click:Resize...;wait:300;node:512;";
    script += Retype(GaugeX, WidthY, "300\\r") + Retype(GaugeX, HeightY, "0\\r") + "click:OK;wait:500;" + HintOf(0);
    script += EditMenu("[u]U[/u]ndo") + HintOf(0) + EditMenu("[u]R[/u]edo") + HintOf(0);
    script += NewMapWindow() + "k:A.png;click:OK;wait:300;" + NewMapWindow() + "k:B.png;click:OK;wait:300;";
    script += Click(EntryX(1), EntryY(1)) + "hold:s;" + Click(EntryX(2), EntryY(2)) + "hold:;maps;";
    // The top edge of each entry: the outline of a highlighted map is drawn there.
    for (int i = 0; i < 3; ++i) script += "px:" + At(EntryX(i), EntryY(i) - 44) + ";";
    script += "answer:n;" + RightClick(EntryX(2), EntryY(2)) + "click:Delete;wait:300;mapnames;";
    script += "answer:y;" + RightClick(EntryX(2), EntryY(2)) + "click:Delete;wait:500;mapnames;maps;";
    script += "answer:n;" + RightClick(EntryX(0), EntryY(0)) + "click:Delete;wait:300;mapnames;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_NODE 512 ").size(), 2u) << "the map's width and height\n"
                                                                       << run.output;
    EXPECT_EQ(Sizes(run.output), (std::vector<std::string>{"300 x 2", "512 x 512", "300 x 2"})) << run.output;

    const std::vector<std::string> entries = LinesAfter(run.output, "KSN_TEST_MAPNODE ");
    ASSERT_EQ(entries.size(), 4u) << run.output;
    EXPECT_EQ(entries[1], Corner(876, 57) + " 90 90 1 1 A.png");
    EXPECT_EQ(entries[2], Corner(782, 151) + " 90 90 1 1 B.png");
    EXPECT_EQ(entries[3], Corner(782, 57) + " 90 90 1 0 Ball_Color.png") << "the tab was rebuilt";
    const std::vector<std::string> edges = LinesAfter(run.output, "KSN_TEST_PIXEL_AT ");
    ASSERT_EQ(edges.size(), 3u) << run.output;
    EXPECT_EQ(edges[0], Corner(EntryX(0), EntryY(0) - 44) + " 255 255 255") << "the ball's map is not highlighted";
    EXPECT_EQ(edges[1], Corner(EntryX(1), EntryY(1) - 44) + " 255 255 0") << "the yellow outline";
    EXPECT_EQ(edges[2], Corner(EntryX(2), EntryY(2) - 44) + " 255 255 0");
    const std::vector<std::string> boxes = Boxes(run.output);
    ASSERT_GE(boxes.size(), 3u) << run.output;
    EXPECT_EQ(boxes[0], "Are you sure you want to delete the 2 selected items?");
    EXPECT_EQ(boxes[1], "Are you sure you want to delete the 2 selected items?");
    EXPECT_EQ(boxes[2], "Are you sure that you would like to delete this item?");
    const std::vector<std::string> lists = MapNames(run.output);
    ASSERT_EQ(lists.size(), 3u) << run.output;
    EXPECT_EQ(lists[0], " [Ball_Color.png] [A.png] [B.png]") << "No keeps both";
    EXPECT_EQ(lists[1], " [Ball_Color.png]");
    EXPECT_EQ(lists[2], " [Ball_Color.png]") << "No keeps the last one";
}

// The entry of a map shows the map as it is now: a brush stroke, Invert
// Colors, a picture dropped onto the entry, and Undo and Redo of each of
// them show on the entry at once, without opening the project again.
TEST_F(KestruneVessunaMapsTabSeams, TheEntryFollowsEveryChangeOfItsMap)
{
    const fs::path picture = root / "red.bmp";
    WriteBmp(picture, 8, 8, 220, 20, 20);
    // The entry inside its bevel: how much of it is dark, and its middle.
    const std::string look = "wait:300;pxdark:" + At(EntryX(0) - 41, EntryY(0) - 41) + "," +
                             At(EntryX(0) + 41, EntryY(0) + 41) + ";px:" + At(EntryX(0) + 20, EntryY(0) + 20) + ";";
    // Across the ball; the Paint mode shows another tab, so the Maps tab is opened again.
    const std::string stroke = "toolbutton:Paint Brush;wait:200;p:360,360;m:380,360;m:400,362;m:420,364;"
                               "m:440,366;wait:150;r:450,366;wait:600;" +
                               MapsTab;
    std::string script = MapsTab + look + stroke + look + EditMenu("[u]U[/u]ndo") + look;
    script += RightClick(EntryX(0), EntryY(0)) + "click:Invert Colors;wait:500;" + look;
    script += EditMenu("[u]U[/u]ndo") + look + EditMenu("[u]R[/u]edo") + look;
    script += "dropfile:" + At(EntryX(0), EntryY(0)) + "," + picture.string() + ";wait:500;" + look;
    script += EditMenu("[u]U[/u]ndo") + look + "quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> dark = LinesAfter(run.output, "KSN_TEST_DARK ");
    const std::vector<TPixel> middle = ReadPixels(run.output);
    ASSERT_EQ(dark.size(), 8u) << run.output;
    ASSERT_EQ(middle.size(), 8u) << run.output;
    const int whole = 82 * 82;
    struct TStep {
        const char* What;
        bool Some, All;   // some of the entry dark, all of it dark
        int Red;          // the middle's red, -1 unchecked
    };
    const TStep steps[] = {
        {"the ball's white map", false, false, 255}, {"a stroke", true, false, 255},
        {"its undo", false, false, 255},            {"Invert Colors", true, true, 0},
        {"its undo", false, false, 255},            {"its redo", true, true, 0},
        {"a red picture dropped", true, true, 220}, {"its undo", true, true, 0},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].What);
        const int n = std::stoi(dark[i]);
        EXPECT_EQ(n > 0, steps[i].Some) << n;
        if (steps[i].Some) {
            EXPECT_EQ(n == whole, steps[i].All) << n;
        }
        EXPECT_NEAR(middle[i].Rgb[0], steps[i].Red, 3);
    }
}

// A picture imported here and bound to the ball's Transparency channel at
// full strength, then unbound ("<NONE>" in the material editor's map box),
// answering the question that offers to set the strength back to 0 either
// way. Undo gives back the channel as it was, its map, the file name it
// hands to exchange files and its strength; Redo unbinds it again; and the
// bindings of the ball are the same as at each of those points before.
TEST_F(KestruneVessunaMapsTabSeams, UnbindingTransparencyUndoesItsMapNameAndStrengthTogether)
{
    const fs::path picture = root / "Veil.bmp";
    WriteBmp(picture, 4, 4, 200, 200, 200);
    // The ball's material opened from the Manager tab; the editor's rows
    // put the map box 150 pixels and the strength gauge 235 pixels right
    // of the channel's name.
    const std::string editor = "p:873,42;r:873,42;wait:300;click:Materials@-8,6;click:Default@-6,6;wait:300;";
    auto choose = [](const std::string& map) {
        return "click:Transparency@150,8;wait:300;click:" + map + ";wait:500;";
    };
    const std::string look = "channels;mapsum;";
    struct TCase {
        char Answer;
        float Strength;   // after unbinding
    };
    for (const TCase c : {TCase{'y', 0.0f}, TCase{'n', 1.0f}}) {
        SCOPED_TRACE(c.Answer);
        std::string script = MapsTab + RightClick(EntryX(0), EntryY(0)) + "f:" + picture.string() +
                             ";click:[u]I[/u]mport...;wait:500;" + editor + choose("Veil.bmp") +
                             "dclick:Transparency@235,8;edkey::back;k:100\\r;wait:300;" + look;
        script += "answer:" + std::string(1, c.Answer) + ";" + choose("<NONE>") + look;
        script += EditMenu("[u]U[/u]ndo") + look + EditMenu("[u]R[/u]edo") + look + EditMenu("[u]U[/u]ndo") + look;
        const TRun run = Script(script + "quit");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(Count(run.output, "KSN_TEST_DIALOG: Would you like to reset the transparency strength"), 1)
            << run.output;
        // Per look: every channel of the ball's material, then its bindings.
        std::vector<std::string> looks;
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);) {
            if (line == "KSN_TEST_STEP channels") looks.emplace_back();
            if (!looks.empty() && (line.rfind("KSN_TEST_CHANNEL ", 0) == 0 || line.rfind("KSN_TEST_MAP ", 0) == 0))
                looks.back() += line + "\n";
        }
        ASSERT_EQ(looks.size(), 5u) << run.output;
        const std::string bound = "Ball|Default|Transparency 1.0000 1.0000 1.0000 1.0000 0.0000 Veil.bmp|";
        EXPECT_NE(looks[0].find(bound), std::string::npos) << looks[0];
        char unbound[96];
        std::snprintf(unbound, sizeof unbound, "Ball|Default|Transparency 1.0000 1.0000 1.0000 %.4f 0.0000 -|\n",
                      double(c.Strength));
        EXPECT_NE(looks[1].find(unbound), std::string::npos) << looks[1];
        EXPECT_EQ(looks[2], looks[0]) << "Undo";
        EXPECT_EQ(looks[3], looks[1]) << "Redo";
        EXPECT_EQ(looks[4], looks[0]) << "Undo again";
    }
}

} // namespace
