// Polygon groups, materials and map files in the running program, driven at
// window pixels through the Manager tab's rows and menus and the Maps tab:
// what each edit does to the polygons, Edit > Undo and Redo, the names the
// rename window refuses, and what survives saving, reopening and the files
// written (OBJ with its material library, image files of every export type).
#include "KestruneVessuna_Run.h"

namespace {

// The Manager tab's title in the side column's tab bar.
const std::string ManagerTab = "p:873,42;r:873,42;wait:300;";
// The Maps tab's title, and its first two 90-pixel entries.
const std::string MapsTab = "p:950,42;r:950,42;wait:300;";
constexpr int FirstMapX = 827, SecondMapX = 921, MapY = 102;

// Each click waits for what it opens.
std::string Click(int x, int y) { return pointer::Click(x, y) + "wait:300;"; }
std::string RightClick(int x, int y) { return pointer::RightClick(x, y) + "wait:300;"; }

// The rename window's edit box; a refused name stays in it.
constexpr int RenameX = 500, RenameY = 383;
std::string Retype(const std::string& text)
{
    return Click(RenameX, RenameY) + "d:" + At(RenameX, RenameY) + ";r:" + At(RenameX, RenameY) +
           ";edkey::back;k:" + text + ";wait:300;";
}

std::string Undo() { return "c:148;wait:300;"; }
std::string Redo() { return "c:149;wait:300;"; }

// The polygons of an OBJ file counted under each name of the lines starting
// with `keyword` ("g " or "usemtl ").
std::map<std::string, int> FacesUnder(const fs::path& obj, const std::string& keyword)
{
    std::map<std::string, int> faces;
    std::ifstream in(obj);
    std::string current;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(keyword, 0) == 0) current = line.substr(keyword.size());
        if (line.rfind("f ", 0) == 0) ++faces[current];
    }
    return faces;
}

using TRgb = std::array<int, 3>;

int Byte(const std::string& b, size_t at) { return at < b.size() ? static_cast<unsigned char>(b[at]) : -1; }
int Word(const std::string& b, size_t at) { return Byte(b, at) | Byte(b, at + 1) << 8; }

// The pixels of an uncompressed 24-bit BMP file, top row first; empty when
// the file is not one.
std::vector<TRgb> BmpPixels(const std::string& b)
{
    std::vector<TRgb> pixels;
    if (b.compare(0, 2, "BM") != 0 || Word(b, 28) != 24 || Word(b, 30) != 0) return pixels;
    const size_t offset = size_t(Word(b, 10)), w = size_t(Word(b, 18)), h = size_t(Word(b, 22));
    const size_t row = (w * 3 + 3) / 4 * 4;
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            const size_t at = offset + (h - 1 - y) * row + x * 3;
            pixels.push_back({Byte(b, at + 2), Byte(b, at + 1), Byte(b, at)});
        }
    return pixels;
}

// The pixels of an uncompressed 24-bit true-colour TGA file, top row first.
std::vector<TRgb> TgaPixels(const std::string& b)
{
    std::vector<TRgb> pixels;
    if (Byte(b, 2) != 2 || Byte(b, 16) != 24) return pixels;
    const size_t offset = 18 + size_t(Byte(b, 0)), w = size_t(Word(b, 12)), h = size_t(Word(b, 14));
    const bool topFirst = (Byte(b, 17) & 0x20) != 0;
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            const size_t at = offset + ((topFirst ? y : h - 1 - y) * w + x) * 3;
            pixels.push_back({Byte(b, at + 2), Byte(b, at + 1), Byte(b, at)});
        }
    return pixels;
}

// A 2 x 2 picture as a 24-bit BMP file: red, green over blue, white.
void WriteCorners(const fs::path& path)
{
    auto word = [](int v) { return std::string{char(v & 255), char(v >> 8 & 255)}; };
    auto dword = [&](int v) { return word(v & 0xffff) + word(v >> 16); };
    std::string b = "BM" + dword(54 + 16) + dword(0) + dword(54);
    b += dword(40) + dword(2) + dword(2) + word(1) + word(24) + dword(0) + dword(16) + dword(2835) + dword(2835) +
         dword(0) + dword(0);
    // Bottom row first, blue green red, each row padded to four bytes.
    b += std::string("\xff\x00\x00\xff\xff\xff\x00\x00", 8) + std::string("\x00\x00\xff\x00\xff\x00\x00\x00", 8);
    std::ofstream(path, std::ios::binary) << b;
}

const std::vector<TRgb> Corners = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

class KestruneVessunaGroupMaterialSeams : public KestruneVessunaOutRun {
protected:
    // The boxes shown, but for the note on graphics drivers that a first
    // start on this software renderer may show and the question on quitting.
    static std::vector<std::string> Boxes(const std::string& output)
    {
        std::vector<std::string> boxes;
        for (const std::string& line : LinesAfter(output, "KSN_TEST_DIALOG: "))
            if (line.rfind("This software may not run properly", 0) != 0 &&
                line.rfind("Are you sure that you want to exit", 0) != 0)
                boxes.push_back(line);
        return boxes;
    }
    TScriptRun Reopen(const fs::path& project, const std::string& script)
    {
        return ReadScriptRun(Script(script + "quit", "'" + project.string() + "'"));
    }
    // Saves the project to `project`, then exports the current object as an
    // OBJ file with its groups (the export window's default) to `obj`.
    static std::string SaveAndExport(const fs::path& project, const fs::path& obj)
    {
        return "f:" + project.string() + ";c:378;wait:500;click:[u]F[/u]ile;click:[u]E[/u]xport...;"
               "click:OBJ File;f:" + obj.string() + ";click:Ok;wait:500;";
    }
};

} // namespace

// A group made from the selected top half with the group row's menu takes
// exactly those polygons from "default"; Undo gives them back and Redo takes
// them again. Renamed through the same menu, a name the object's groups use
// already (in other letters) is refused with a box and the window stays for
// another; the name taken then is kept by saving and reopening and written
// as the "g" line of the exported OBJ over the same polygons.
TEST_F(KestruneVessunaGroupMaterialSeams, AGroupFromTheSelectionIsUndoneRenamedSavedAndExported)
{
    const fs::path project = root / "out" / "groups.Kestrune", obj = root / "out" / "groups.obj";
    // The "Groups" folder of the Manager tab opens at its icon; "default" is
    // then its one row. Once a group is made the ball's settings open above,
    // and the group rows stand at y 497 and 514.
    std::string script = ManagerTab + Click(783, 180) + "selecty:0;" + RightClick(826, 197) +
                         "click:Create New Group...;wait:300;k:Top\\r;wait:300;groups;";
    script += Undo() + "groups;" + Redo() + "groups;";
    // Redo gives the group back highlighted, as the step left it; the user clicks it all the same.
    script += Click(815, 520) + RightClick(815, 520) + "click:[u]R[/u]ename;wait:300;k:DEFAULT\\r;wait:300;groups;";
    script += Retype("Upper Half\\r") + "groups;" + SaveAndExport(project, obj);
    const TScriptRun run = Steps({script});
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);

    const std::vector<std::string> groups = LinesAfter(run.Run.output, "KSN_TEST_GROUPS ");
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[0], "Ball [default:1824:0] [Top:1632:1] other:0") << "the new group is highlighted";
    EXPECT_EQ(groups[1], "Ball [default:3456:0] other:0") << "Undo";
    EXPECT_EQ(groups[2], "Ball [default:1824:0] [Top:1632:1] other:0") << "Redo";
    EXPECT_EQ(groups[3], "Ball [default:1824:0] [Top:1632:1] other:0") << "refused: nothing renamed";
    EXPECT_EQ(groups[4], "Ball [default:1824:0] [Upper Half:1632:1] other:0");
    EXPECT_EQ(Boxes(run.Run.output),
              std::vector<std::string>{"The name \"DEFAULT\" is already in use. Please choose a unique name."});
    EXPECT_FALSE(run.Says("There is nothing to")) << "each step had its undo";

    ASSERT_TRUE(fs::exists(project));
    const TScriptRun reopened = Reopen(project, "wait:300;groups;");
    EXPECT_EQ(LinesAfter(reopened.Run.output, "KSN_TEST_GROUPS "),
              std::vector<std::string>{"Ball [default:1824:0] [Upper Half:1632:0] other:0"})
        << reopened.Run.output;

    ASSERT_TRUE(fs::exists(obj));
    EXPECT_EQ(FacesUnder(obj, "g "), (std::map<std::string, int>{{"default", 1824}, {"Upper Half", 1632}}));
}

// A material made from the selected top half with the material row's menu
// takes those polygons; the whole selection assigned to the highlighted
// "Default" and Undo; both materials deleted leave one "default" material
// that every polygon uses, with the warning, and Undo brings both back with
// their polygons. Saved, reopened and exported, the two materials keep their
// polygons: the OBJ's "usemtl" lines and the library's "newmtl" blocks,
// with the ball's colour map still named on "Default".
TEST_F(KestruneVessunaGroupMaterialSeams, MaterialsAreAssignedDeletedUndoneSavedAndExported)
{
    const fs::path project = root / "out" / "materials.Kestrune", obj = root / "out" / "materials.obj";
    // The "Materials" folder opens at its icon with the ball's "Default" as
    // its one row; once a material is made the ball's settings open above,
    // and the material rows stand at y 480 and 497.
    std::string script = ManagerTab + Click(783, 163) + "selecty:0;" + RightClick(815, 180) +
                         "click:Create New Material...;wait:500;k:Red\\r;wait:500;groups;";
    script += Click(830, 486) + RightClick(830, 486) +
              "click:Assign Selection Polygons To Material;wait:300;groups;" + Undo() + "groups;";
    script += Click(830, 486) + "hold:s;" + Click(825, 503) + "hold:;" + RightClick(825, 503) +
              "click:Delete;wait:500;groups;report;" + Undo() + "groups;" + SaveAndExport(project, obj);
    const TScriptRun run = Steps({script});
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);

    const std::vector<std::string> materials = LinesAfter(run.Run.output, "KSN_TEST_MATERIALS ");
    ASSERT_EQ(materials.size(), 5u);
    EXPECT_EQ(materials[0], "Ball [Default:1824:0] [Red:1632:1] other:0");
    EXPECT_EQ(materials[1], "Ball [Default:3456:1] [Red:0:0] other:0") << "assigned";
    EXPECT_EQ(materials[2], "Ball [Default:1824:1] [Red:1632:0] other:0") << "Undo";
    EXPECT_EQ(materials[3], "Ball [default:3456:0] other:0") << "both deleted";
    EXPECT_EQ(materials[4], "Ball [Default:1824:0] [Red:1632:0] other:0") << "Undo";
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_TRUE(HasMessage(run.Reports[0], "Deleted 2 material(s)"));
    EXPECT_TRUE(HasMessage(run.Reports[0], "A default material has been created"));

    ASSERT_TRUE(fs::exists(project));
    const TScriptRun reopened = Reopen(project, "wait:300;groups;");
    EXPECT_EQ(LinesAfter(reopened.Run.output, "KSN_TEST_MATERIALS "),
              std::vector<std::string>{"Ball [Default:1824:0] [Red:1632:0] other:0"})
        << reopened.Run.output;

    ASSERT_TRUE(fs::exists(obj));
    EXPECT_EQ(FacesUnder(obj, "usemtl "), (std::map<std::string, int>{{"Default", 1824}, {"Red", 1632}}));
    const std::string library = ReadAll(root / "out" / "materials.mtl");
    const size_t red = library.find("newmtl Red\n"), colour = library.find("map_Kd Ball_Color.png\n");
    EXPECT_EQ(library.rfind("newmtl Default\n", 0), 0u) << library;
    EXPECT_NE(red, std::string::npos) << library;
    EXPECT_LT(colour, red) << "the colour map belongs to Default\n" << library;
}

// Default's settings, its colour map with them, copied with the material
// row's menu and pasted over the new "Red": Undo gives Red back as it was,
// not an older step, and Redo pastes again.
TEST_F(KestruneVessunaGroupMaterialSeams, APastedMaterialIsUndoneAndRedone)
{
    std::string script = ManagerTab + Click(783, 163) + "selecty:0;" + RightClick(815, 180) +
                         "click:Create New Material...;wait:500;k:Red\\r;wait:500;channels;";
    script += Click(830, 486) + RightClick(830, 486) + "click:Copy Material;wait:300;";
    script += Click(825, 503) + RightClick(825, 503) + "click:Paste Material;wait:500;channels;";
    script += Undo() + "channels;groups;" + Redo() + "channels;";
    const TScriptRun run = Steps({script});
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);

    // The Color channel lines of each material, in the order reported.
    std::map<std::string, std::vector<std::string>> colour;
    for (const std::string& line : LinesAfter(run.Run.output, "KSN_TEST_CHANNEL "))
        for (const char* material : {"Default", "Red"})
            if (line.rfind(std::string("Ball|") + material + "|Color ", 0) == 0) colour[material].push_back(line);
    ASSERT_EQ(colour["Red"].size(), 4u);
    ASSERT_EQ(colour["Default"].size(), 4u);
    EXPECT_NE(colour["Red"][0], colour["Default"][0]) << "a new material has no colour map";
    EXPECT_EQ(colour["Red"][1].substr(colour["Red"][1].find(' ')),
              colour["Default"][1].substr(colour["Default"][1].find(' ')))
        << "pasted";
    EXPECT_EQ(colour["Red"][2], colour["Red"][0]) << "Undo";
    EXPECT_EQ(colour["Red"][3], colour["Red"][1]) << "Redo";
    for (const std::string& line : colour["Default"]) EXPECT_EQ(line, colour["Default"][0]);
    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_MATERIALS "),
              std::vector<std::string>{"Ball [Default:1824:0] [Red:1632:0] other:0"})
        << "the material made before is still there";
    EXPECT_FALSE(run.Says("There is nothing to"));
}

namespace {

// A report's lines (after key) without the highlight marks of their rows.
std::vector<std::string> WithoutHighlights(const std::string& output, const char* key)
{
    std::vector<std::string> lines;
    for (std::string line : LinesAfter(output, key)) {
        for (size_t at = line.find(":1]"); at != std::string::npos; at = line.find(":1]")) line.replace(at, 3, ":]");
        for (size_t at = line.find(":0]"); at != std::string::npos; at = line.find(":0]")) line.replace(at, 3, ":]");
        lines.push_back(line);
    }
    return lines;
}

} // namespace

// The new "Red" renamed "Blue" with the material row's menu, and the new
// group "Top" renamed "Upper" with the group row's: each rename is a step of
// its own, so Undo gives the old name back (not the step that made the item,
// which left the new name alone) and Redo renames again.
TEST_F(KestruneVessunaGroupMaterialSeams, ARenamedMaterialOrGroupIsUndoneAndRedone)
{
    struct TCase {
        const char* Kind;
        std::string Script;
        const char* Report;
        std::string Made, Renamed;
    } cases[] = {
        {"material",
         ManagerTab + Click(783, 163) + "selecty:0;" + RightClick(815, 180) +
             "click:Create New Material...;wait:500;k:Red\\r;wait:500;groups;" + Click(825, 503) +
             RightClick(825, 503) + "click:[u]R[/u]ename;wait:300;k:Blue\\r;wait:500;groups;",
         "KSN_TEST_MATERIALS ", "Ball [Default:1824:] [Red:1632:] other:0",
         "Ball [Default:1824:] [Blue:1632:] other:0"},
        {"group",
         ManagerTab + Click(783, 180) + "selecty:0;" + RightClick(826, 197) +
             "click:Create New Group...;wait:300;k:Top\\r;wait:300;groups;" + Click(815, 520) +
             RightClick(815, 520) + "click:[u]R[/u]ename;wait:300;k:Upper\\r;wait:300;groups;",
         "KSN_TEST_GROUPS ", "Ball [default:1824:] [Top:1632:] other:0", "Ball [default:1824:] [Upper:1632:] other:0"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Kind);
        const TScriptRun run = Steps({c.Script + Undo() + "groups;" + Redo() + "groups;"});
        SCOPED_TRACE(run.Run.output);
        ASSERT_EQ(run.Run.status, 0);
        ExpectEveryClickFound(run.Run);
        EXPECT_EQ(WithoutHighlights(run.Run.output, c.Report),
                  (std::vector<std::string>{c.Made, c.Renamed, c.Made, c.Renamed}))
            << "made, renamed, Undo, Redo";
        EXPECT_FALSE(run.Says("There is nothing to"));
    }
}

// An image file brought in with the Maps tab's Import and exported from the
// same menu as each export type: every file is of its type (its signature),
// and the simple ones hold the picture's colours with the rows the right way
// up. Exported under the file name of the ball's map, the map is written
// under a free numbered name, which it takes, and the user is told, so the
// two maps keep their names apart, also after saving and reopening, and the
// file bears the map's own name. Every exported file comes back in through
// Import.
TEST_F(KestruneVessunaGroupMaterialSeams, ExportedMapsAreTheirTypesAndKeepTheirNamesApart)
{
    const fs::path source = root / "out" / "Corners.bmp", project = root / "out" / "maps.Kestrune";
    WriteCorners(source);
    ASSERT_EQ(BmpPixels(ReadAll(source)), Corners);
    struct TType {
        const char* File;
        std::string Signature;
    };
    const TType types[] = {{"a.png", "\x89PNG"}, {"b.jpg", "\xff\xd8\xff"}, {"c.bmp", "BM"},
                           {"d.tif", std::string("II*\0", 4)}, {"e.tga", std::string("\0\0\2", 3)}};
    const std::string menu = RightClick(SecondMapX, MapY);
    std::string script = MapsTab + RightClick(FirstMapX, MapY) + "f:" + source.string() +
                         ";click:[u]I[/u]mport...;wait:500;mapnames;";
    for (const TType& t : types) script += menu + "f:" + Out(t.File) + ";click:[u]E[/u]xport...;wait:500;";
    script += menu + "f:" + Out("Ball_Color.png") + ";click:[u]E[/u]xport...;wait:500;mapnames;report;";
    for (const TType& t : types) script += menu + "f:" + Out(t.File) + ";click:[u]I[/u]mport...;wait:500;";
    script += "mapnames;f:" + project.string() + ";c:378;wait:500;";
    const TScriptRun run = Steps({script});
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);

    for (const TType& t : types) {
        SCOPED_TRACE(t.File);
        const std::string bytes = ReadAll(root / "out" / t.File);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes.compare(0, t.Signature.size(), t.Signature), 0);
    }
    EXPECT_EQ(BmpPixels(ReadAll(root / "out" / "c.bmp")), Corners);
    EXPECT_EQ(TgaPixels(ReadAll(root / "out" / "e.tga")), Corners);

    const std::vector<std::string> names = LinesAfter(run.Run.output, "KSN_TEST_MAPNAMES");
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], " [Ball_Color.png] [Corners.bmp]");
    EXPECT_EQ(names[1], " [Ball_Color.png] [Ball_Color (1).png]") << "the names stay apart";
    EXPECT_EQ(names[2], " [Ball_Color.png] [Ball_Color (1).png] [a.png] [b.jpg] [c.bmp] [d.tif] [e.tga]");
    EXPECT_EQ(BmpPixels(ReadAll(root / "out" / "Ball_Color (1).png")).size(), 0u) << "a PNG file, not the BMP";
    EXPECT_EQ(ReadAll(root / "out" / "Ball_Color (1).png"), ReadAll(root / "out" / "a.png"))
        << "written under the map's own name";
    EXPECT_FALSE(fs::exists(root / "out" / "Ball_Color.png")) << "no file bears the ball map's name";
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_TRUE(HasMessage(run.Reports[0], "is taken by another"));

    ASSERT_TRUE(fs::exists(project));
    const TScriptRun reopened = Reopen(project, "wait:300;mapnames;");
    EXPECT_EQ(LinesAfter(reopened.Run.output, "KSN_TEST_MAPNAMES"), std::vector<std::string>{names[2]})
        << reopened.Run.output;
}

// An image file dropped from the file manager onto the ball map's entry in
// the Maps tab replaces that map's pixels (its size follows the file); a
// file that is no picture, dropped after it, is named in a warning and
// records nothing, so Edit > Undo takes back the replacement. Dropped on the
// tab's empty area the picture comes in as a new map, the other file adds
// none. The picture chosen for the map's Import Into Current Layer, with no
// map layer in the project, comes in nowhere and the user is told why. The
// project saved then keeps the maps.
TEST_F(KestruneVessunaGroupMaterialSeams, AnImageDroppedOnAMapEntryReplacesTheMapAndUndoBringsItBack)
{
    const fs::path source = root / "out" / "Corners.bmp", notes = root / "out" / "notes.png";
    const fs::path project = root / "out" / "dropped.Kestrune";
    WriteCorners(source);
    std::ofstream(notes) << "these are notes, not a picture\n";
    const std::string hint = "h:" + At(FirstMapX - 5, MapY) + ";h:" + At(FirstMapX, MapY) + ";sleep:400;hint;";
    auto drop = [](int x, int y, const fs::path& file) {
        return "dropfile:" + At(x, y) + "," + file.string() + ";wait:500;";
    };
    std::string script = MapsTab + drop(FirstMapX, MapY, source) + hint + drop(FirstMapX, MapY, notes) + "report;";
    script += Undo() + hint + drop(FirstMapX, 400, source) + "mapnames;" + drop(FirstMapX, 400, notes) + "mapnames;";
    script += RightClick(FirstMapX, MapY) + "f:" + source.string() +
              ";click:Import Into Current Layer;wait:500;report;" + hint;
    script += "f:" + project.string() + ";c:378;wait:500;";
    const TScriptRun run = Steps({script});
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_HINT_LINE [b]Size[/b]: "),
              (std::vector<std::string>{"2 x 2 ", "512 x 512 ", "512 x 512 "}))
        << "replaced by the dropped picture, then undone; not imported without a map layer";
    ASSERT_EQ(run.Reports.size(), 2u);
    EXPECT_TRUE(HasMessage(run.Reports[0], "Error loading the image"));
    EXPECT_TRUE(HasMessage(run.Reports[1], "create a map layer first."));
    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_MAPNAMES"),
              std::vector<std::string>(2, " [Ball_Color.png] [Corners.bmp]"));
    EXPECT_FALSE(run.Says("There is nothing to")) << "the replacement had its undo";

    ASSERT_TRUE(fs::exists(project));
    const TScriptRun reopened = Reopen(project, "wait:300;" + MapsTab + "mapnames;" + hint);
    EXPECT_EQ(LinesAfter(reopened.Run.output, "KSN_TEST_MAPNAMES"),
              std::vector<std::string>{" [Ball_Color.png] [Corners.bmp]"})
        << reopened.Run.output;
    EXPECT_EQ(LinesAfter(reopened.Run.output, "KSN_TEST_HINT_LINE [b]Size[/b]: "),
              std::vector<std::string>{"512 x 512 "})
        << reopened.Run.output;
}

namespace {

class KestruneVessunaGroupFigureSeams : public KestruneVessunaFigureRun {
protected:
    TScriptRun Steps(const std::vector<std::string>& steps) { return ReadScriptRun(KestruneVessunaRun::Steps(steps)); }
};

} // namespace

// The figure's chest polygons, selected, assigned to the hip group through
// the group row's menu and taken back with Undo, belong to the chest again;
// a morph sculpted on the chest then goes out through the CR2 Export Wizard
// as a target of the chest actor over the chest's own vertices, and the hip
// gets none.
TEST_F(KestruneVessunaGroupFigureSeams, AnUndoneGroupAssignmentLeavesTheSculptedMorphOnItsActor)
{
    const std::vector<std::string> import = {"f:" + Figure.string(), "c:404", "click:Ok", "wait:500"};
    const std::vector<std::string> wizard = {"click:[u]F[/u]ile", "click:[u]E[/u]xport...", "click:CR2 File",
                                             "click:CR2 Export Wizard"};
    std::vector<std::string> find = import;
    find.insert(find.end(), wizard.begin(), wizard.end());
    find.push_back("node:Full Body Morph(s)");
    const TScriptRun found = Steps(find);
    ASSERT_TRUE(found.Nodes.count("Full Body Morph(s)")) << found.Run.output;
    // The wizard's picture for the choice stands left of its title, 128 pixels high.
    const TNodeRect title = found.Nodes.at("Full Body Morph(s)");
    const std::string picture = At(title.x - 128 - 8, title.y + 64);

    // With the ball and the figure, the Manager's "Groups" folder holds a
    // folder per object; the figure's (at y 225) lists "hip" at y 242.
    const fs::path written = Figure.parent_path() / "written.cr2";
    std::vector<std::string> steps = import;
    for (const std::string& s :
         {ManagerTab + Click(783, 197) + Click(807, 231) + "selecty:1.01;" + Click(825, 248) + RightClick(825, 248) +
              "click:Assign Selected Polygons To Group;wait:300;groups;" + Undo() + "groups",
          std::string("usetool:Bulge Chisel;vp:0.02,0.55;vm:0.05,0.54;vm:0.08,0.53;vr:0.08,0.53;mesh")})
        steps.push_back(s);
    steps.insert(steps.end(), wizard.begin(), wizard.end());
    for (const std::string& s : {"p:" + picture, "r:" + picture, "f:" + written.string(), std::string("click:Ok"),
                                 std::string("wait:500")})
        steps.push_back(s);
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);

    const std::vector<std::string> groups = LinesAfter(run.Run.output, "KSN_TEST_GROUPS fig.cr2 ");
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0], "[hip:780:1] [chest:20:0] other:0") << "the selected chest rows went to the hip";
    EXPECT_EQ(groups[1], "[hip:400:1] [chest:400:0] other:0") << "Undo";
    ASSERT_EQ(UndoRedo(run.Run.output), std::vector<std::string>{"1 0"}) << "the stroke was made";

    ASSERT_TRUE(fs::exists(written));
    const auto deltas = Deltas(written);
    EXPECT_GT(deltas.count("chest:1") ? deltas.at("chest:1").size() : 0u, 5u);
    EXPECT_EQ(deltas.count("hip:1"), 0u) << "the hip was not sculpted";
    const std::string figure = ReadAll(written);
    EXPECT_NE(figure.find("numbDeltas " + std::to_string(kPartVertices) + "\n"), std::string::npos)
        << "the chest's target counts the chest's vertices";
}
