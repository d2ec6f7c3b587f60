// Pictures dropped from the file manager onto a viewport, and the exchange
// with the 3DS Max plug-in through the temporary folder, driven as a user
// would: file drops at window pixels, the File menu and the export window,
// the plug-in played by the test itself.
#include "KestruneVessuna_Run.h"
#include "KestruneVessuna_TestFiles.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The extent in x and y of the "v" lines of an OBJ file.
std::array<double, 2> Extent(const fs::path& obj)
{
    const auto vertices = Vertices(obj);
    if (vertices.empty()) return {0.0, 0.0};
    std::array<double, 2> lo = {vertices[0][0], vertices[0][1]}, hi = lo;
    for (const auto& v : vertices)
        for (int c = 0; c < 2; ++c) lo[c] = std::min(lo[c], v[c]), hi[c] = std::max(hi[c], v[c]);
    return {hi[0] - lo[0], hi[1] - lo[1]};
}

// The pixels of a 24-bit BMP as [row from the bottom][column]; empty when
// the file is no such picture.
std::vector<std::vector<std::array<int, 3>>> BmpPixels(const fs::path& path)
{
    const std::string bytes = ReadAll(path);
    auto number = [&](size_t at, int size) {
        int value = 0;
        for (int i = size - 1; i >= 0; --i) value = value << 8 | (unsigned char)bytes[at + size_t(i)];
        return value;
    };
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0 || number(28, 2) != 24) return {};
    const int width = number(18, 4), height = number(22, 4), row = (3 * width + 3) / 4 * 4;
    const size_t start = size_t(number(10, 4));
    if (width <= 0 || height <= 0 || bytes.size() < start + size_t(row) * size_t(height)) return {};
    using TRow = std::vector<std::array<int, 3>>;
    std::vector<TRow> pixels(static_cast<size_t>(height), TRow(static_cast<size_t>(width)));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t at = start + size_t(y) * size_t(row) + 3 * size_t(x);
            pixels[size_t(y)][size_t(x)] = {(unsigned char)bytes[at + 2], (unsigned char)bytes[at + 1],
                                            (unsigned char)bytes[at]};
        }
    return pixels;
}

class KestruneVessunaPictureSeams : public KestruneVessunaOutRun {
protected:
    // A point well inside the first viewport of the 1280 x 1024 window.
    static std::string Drop(int x, int y, const fs::path& file)
    {
        return "dropfile:" + At(x, y) + "," + file.string() + ";wait:500;";
    }
    // The current object written through File > Export as an OBJ file.
    static std::string ExportObj(const fs::path& obj)
    {
        return "click:[u]F[/u]ile;click:[u]E[/u]xport...;click:OBJ File;f:" + obj.string() + ";click:Ok;wait:300;";
    }
    TScriptRun Reopen(const fs::path& project, const std::string& script)
    {
        return ReadScriptRun(Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='" + script + "quit'",
                                 "'" + project.string() + "'"));
    }
    static std::vector<std::string> Boxes(const std::string& output, const std::string& start)
    {
        std::vector<std::string> boxes;
        for (const std::string& line : LinesAfter(output, "KSN_TEST_DIALOG: "))
            if (line.rfind(start, 0) == 0) boxes.push_back(line);
        return boxes;
    }
};

} // namespace

// A picture of 200 x 100 whose name holds a blank, dropped on the viewport,
// becomes an object of that name, twice as wide as tall, beside the ball,
// which stays current. Dropped again, the program offers the map it made the
// first time (Yes: no second map); a third time answered No it imports a
// copy. Pictures of 1 x 1 and of 3 x 7 come in at their sizes; a file named
// .png that is no picture still gives a plain square, with a warning.
// Nothing of this is on the undo list: Undo takes back the selection made on
// the ball before the drops. The project saved and opened again has the same
// objects, shapes and maps.
TEST_F(KestruneVessunaPictureSeams, DroppedPicturesBecomeObjectsThatComeBackWithTheProject)
{
    const fs::path wide = root / "out" / "Wide Photo.bmp", one = root / "out" / "one.bmp", odd = root / "out" / "odd.bmp";
    const fs::path notes = root / "out" / "notes.png", project = root / "out" / "pictures.Kestrune";
    WriteBmp(wide, 200, 100, 200, 40, 40);
    WriteBmp(one, 1, 1, 40, 200, 40);
    WriteBmp(odd, 3, 7, 40, 40, 200);
    std::ofstream(notes) << "these are notes, not a picture\n";

    // The whole ball selected first (Edit > Select... > Select All), so that
    // the undo list holds a step of the ball's.
    std::string script = "report;click:[u]E[/u]dit;wait:300;hover:[u]S[/u]elect...;wait:400;click:Select All;wait:300;" +
                         Drop(400, 400, wide) + "answer:y;" + Drop(300, 300, wide) + "answer:n;" +
                         Drop(500, 300, wide) + Drop(200, 500, one) + Drop(600, 500, odd) + Drop(400, 200, notes);
    script += "mapnames;report;click:[u]E[/u]dit;click:[u]U[/u]ndo;wait:500;report;";
    // Tab steps from the ball through every picture: the map each shows, and
    // the first picture written out as an OBJ file.
    script += "c:194;wait:300;mapsum;" + ExportObj(root / "out" / "wide.obj");
    for (int i = 0; i < 6; ++i) script += "c:194;wait:300;mapsum;";
    script += "f:" + project.string() + ";c:378;wait:500;";
    const TScriptRun run = Steps({script});
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);

    const std::string question =
        "Would you like to use the existing map \"Wide Photo.bmp\" as the color texture? Click \"No\" to import a "
        "new copy.";
    EXPECT_EQ(Boxes(run.Run.output, "Would you like to use"), std::vector<std::string>(2, question))
        << "asked on the second and the third drop, not the first";
    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_MAPNAMES"),
              std::vector<std::string>{" [Ball_Color.png] [Wide Photo.bmp] [Wide Photo (1).bmp] [one.bmp] [odd.bmp]"})
        << "one map for the first two drops; the notes made none";
    ASSERT_EQ(run.Reports.size(), 3u);
    const std::string objects = " [Ball]{3456} [Wide Photo]{1} [Wide Photo]{1} [Wide Photo]{1} [one]{1} [odd]{1} [notes]{1}";
    EXPECT_EQ(run.Reports[1].Objects, objects);
    EXPECT_EQ(run.Reports[1].Current, "[Ball] [Default Morph] [Default Morph]") << "the ball stayed current";
    EXPECT_TRUE(HasMessage(run.Reports[1], "Error loading the image")) << "the notes are said to be no picture";
    // Undo takes back the ball's selection, made before the drops, and no picture.
    EXPECT_EQ(run.Reports[2].Objects, objects);
    EXPECT_TRUE(HasMessage(run.Reports[2], "Undoing... Select All"));
    const auto before = Fingerprints(run.Run.output, 0), dropped = Fingerprints(run.Run.output, 1);
    const auto prints = Fingerprints(run.Run.output, 2);
    ASSERT_EQ(prints.size(), 5u) << "by name: the three pictures of one name count once";
    EXPECT_NE(dropped.at("Ball"), before.at("Ball")) << "selected";
    EXPECT_EQ(prints.at("Ball"), before.at("Ball")) << "unselected again";
    for (const auto& [name, print] : dropped) {
        if (name == "Ball") continue;
        EXPECT_EQ(prints.at(name), print) << name;
    }

    // The maps, as the Tab key makes each picture current: the first three
    // share a size, then 1 x 1, 3 x 7, and the notes' square shows none of
    // its own (the ball's map comes round again after it).
    std::vector<std::string> sizes;
    for (const std::string& line : LinesAfter(run.Run.output, "KSN_TEST_MAP ")) sizes.push_back(line.substr(0, line.rfind(' ')));
    EXPECT_EQ(sizes, (std::vector<std::string>{"200 100", "200 100", "200 100", "1 1", "3 7", "512 512"}));
    const std::array<double, 2> extent = Extent(root / "out" / "wide.obj");
    ASSERT_GT(extent[1], 0.0);
    EXPECT_NEAR(extent[0] / extent[1], 2.0, 1e-4) << "the square took the picture's aspect";

    ASSERT_TRUE(fs::exists(project));
    const TScriptRun reopened = Reopen(project, "wait:300;mapnames;report;");
    ASSERT_EQ(reopened.Reports.size(), 1u) << reopened.Run.output;
    EXPECT_EQ(reopened.Reports[0].Objects, objects) << reopened.Run.output;
    EXPECT_EQ(Fingerprints(reopened.Run.output, 0), prints) << reopened.Run.output;
    EXPECT_EQ(LinesAfter(reopened.Run.output, "KSN_TEST_MAPNAMES"), LinesAfter(run.Run.output, "KSN_TEST_MAPNAMES"))
        << reopened.Run.output;
}

// A picture of 200 x 100, red on its left half and blue on its right, dropped
// at the same pixel of the view as it stands and after Rotate View turned it:
// both times the square faces the viewer, where the view shows it at the same
// place and size, red on the left.
TEST_F(KestruneVessunaPictureSeams, APictureDroppedInATurnedViewFacesTheViewer)
{
    const fs::path halves = root / "out" / "halves.bmp";
    WriteBmpOf(halves, 200, 100, [](int x, int) {
        return x < 100 ? std::array<unsigned char, 3>{220, 30, 30} : std::array<unsigned char, 3>{30, 30, 220};
    });
    const std::string turn = "toolbutton:Rotate View;wait:200;vp:0,0;vm:0.2,0.1;vm:0.4,0.2;vr:0.4,0.2;wait:300;"
                             "toolbutton:Pan View;wait:200;";
    std::vector<std::vector<double>> corners;
    for (const std::string& first : {std::string(), turn}) {
        SCOPED_TRACE(first.empty() ? "front view" : "turned view");
        const TScriptRun run = Steps({first + Drop(200, 550, halves) +
                                      "click:Manager;wait:300;click:halves;wait:300;screen;px:170,550;px:230,550;"});
        SCOPED_TRACE(run.Run.output);
        ASSERT_EQ(run.Run.status, 0);
        ExpectEveryClickFound(run.Run);
        ASSERT_EQ(run.Pixels.size(), 2u);
        EXPECT_GT(run.Pixels[0].Rgb[0], run.Pixels[0].Rgb[2] + 100) << "red on the left";
        EXPECT_GT(run.Pixels[1].Rgb[2], run.Pixels[1].Rgb[0] + 100) << "blue on the right";
        // Where the view shows each corner, in its own units.
        std::vector<double> shown;
        for (const std::string& line : LinesAfter(run.Run.output, "KSN_TEST_SCREEN ")) {
            std::istringstream in(line);
            int vertex = 0;
            double x = 0.0, y = 0.0;
            in >> vertex >> x >> y;
            shown.insert(shown.end(), {x, y});
        }
        ASSERT_EQ(shown.size(), 8u);
        corners.push_back(shown);
    }
    ASSERT_EQ(corners.size(), 2u);
    for (size_t i = 0; i < corners[0].size(); ++i) EXPECT_NEAR(corners[1][i], corners[0][i], 1e-3) << i;
}

// The plug-in sent an object while the program was closed: started the
// usual way (the start file opens), the program takes the object in once
// the start file is open, with its material's colour, strengths and map,
// and keeps it. The plug-in then asks for the changes: the change script
// names the ball and the received object with their materials and UVs, and
// not the picture dropped beside them; the program waits until the plug-in
// has taken the script.
TEST_F(KestruneVessunaPictureSeams, AnObjectSentBeforeTheStartComesInAndTheChangesGoBack)
{
    const fs::path transport = root / "tmp";
    auto exchange = [&](const char* name) { return transport / (std::string("KSN-Transport\\") + name); };
    const fs::path obj = root / "out" / "Max Box.obj", map = root / "out" / "paint.bmp";
    const fs::path picture = root / "out" / "photo.bmp", saved = root / "out" / "changes.Kestrune";
    WriteBmp(map, 4, 4, 250, 60, 30);
    WriteBmp(picture, 8, 8, 30, 60, 250);
    std::ofstream(obj) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl Paint\n"
                          "f 1/1 2/2 3/3 4/4\n";
    std::string materials = "material\nPaint\nColor\n" + map.string() + "\n0.50000000\n1.00000000\n0.25000000\n0.12500000\n";
    for (const char* channel : {"Ambient", "Specular", "Bump", "Displacement", "Transparency"})
        materials += std::string(channel) + "\n\n0.75000000\n0\n0\n0\n";
    std::ofstream(obj.string() + ".materials") << materials;
    std::ofstream(exchange("Max2KSN.script")) << "4.2.8.0\nMax Box\n" << obj.string() << "\nMAP_ASSIGNMENTS\nUV_MAPPING\n";
    std::ofstream(exchange("Max2KSN.sending"));

    // The plug-in: once the project is saved it asks for the changes, and
    // it takes them when they are ready.
    std::atomic<bool> done{false}, asked{false}, taken{false};
    std::thread plugin([&] {
        while (!done) {
            if (!asked && fs::exists(saved)) {
                std::ofstream(exchange("Max2KSN.please.send"));
                asked = true;
            }
            if (fs::exists(exchange("KSN2Max.sending"))) {
                fs::copy_file(exchange("KSN2MAX.script"), root / "out" / "changes.txt",
                              fs::copy_options::overwrite_existing);
                fs::remove(exchange("KSN2Max.sending"));
                taken = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const fs::path mat = root / "out" / "Box.pz2";
    const std::string script =
        "wait:1500;report;tool;click:[u]F[/u]ile;click:[u]E[/u]xport...;click:MAT Injection File;f:" + mat.string() +
        ";click:Ok;wait:300;" + Drop(400, 400, picture) + "f:" + saved.string() + ";c:378;wait:2000;report;";
    const TScriptRun run = Steps({script});
    done = true;
    plugin.join();
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);

    ASSERT_EQ(run.Reports.size(), 2u);
    EXPECT_EQ(run.Reports[0].Objects, " [Ball]{3456} [Max Box]{1}") << "received after the start file, and kept";
    EXPECT_EQ(run.Reports[0].Current, "[Max Box] [Default Morph] [Default Morph]");
    EXPECT_TRUE(HasMessage(run.Reports[0], "Received Object From Host"));
    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_TOOL "), std::vector<std::string>{"Pan View"});
    EXPECT_FALSE(fs::exists(exchange("Max2KSN.sending"))) << "the flag was taken";
    EXPECT_FALSE(fs::exists(exchange("Max2KSN.please.send")));

    // The material as the plug-in described it, written as a pose file.
    EXPECT_EQ(ReadAll(mat), "{\nversion\n\t{\n\tnumber 4.01\n\t}\nfigure\n\t{\n\tmaterial Paint\n\t\t{\n"
                            "\t\tKdColor 1.0000 0.2500 0.1250 1\n\t\ttMin 0.7500 \n\t\ttMax 0.7500 \n"
                            "\t\tbumpStrength 0.7500 \n\t\ttextureMap \"" +
                                map.string() +
                                "\"\n \t\t\t\t0 0 \n\t\tbumpMap NO_MAP\n \t\t\t\t0 0 \n"
                                "\t\ttransparencyMap NO_MAP\n \t\t\t\t0 0 \n\t\t}\n\t}\n}\n");
    EXPECT_TRUE(fs::exists(root / "out" / "Box.rsr")) << "the thumbnail beside it";

    ASSERT_TRUE(taken) << "the changes were sent";
    EXPECT_EQ(run.Reports[1].Objects, " [Ball]{3456} [Max Box]{1} [photo]{1}");
    std::istringstream changes(ReadAll(root / "out" / "changes.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(changes, line);) lines.push_back(line);
    ASSERT_GT(lines.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
              (std::vector<std::string>{"4.2.8.0", "2", "Ball", "1", "1", "******** Materials ***************"}));
    const auto box = std::find(lines.begin(), lines.end(), "Max Box");
    ASSERT_NE(box, lines.end()) << "the received object goes back";
    const std::vector<std::string> boxLines(box, lines.end());
    ASSERT_GE(boxLines.size(), 11u);
    EXPECT_EQ(std::vector<std::string>(boxLines.begin(), boxLines.begin() + 11),
              (std::vector<std::string>{"Max Box", "1", "1", "******** Materials ***************", "1", "Paint",
                                        "Color", map.string(), "0.50000000", "1.00000000", "0.25000000"}));
    EXPECT_EQ(std::vector<std::string>(boxLines.end() - 8, boxLines.end()),
              (std::vector<std::string>{"******** UV polygons ***************", "1", "4", "0", "1", "2", "3",
                                        "END_OBJECT_DEFINITION"}));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "photo"), 0) << "the picture is no object of the plug-in's";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "END_OBJECT_DEFINITION"), 2);
}

// A 32 x 32 grid (x from -1 to 1, y from 0 to 1, a bowl in z) with texture
// coordinates over the unit square, imported beside the ball and highlighted
// with it in the Manager: File > Export as "Sculpted Prim" asks for a file
// per object in the order of the object list, says the ball is no 32x32
// primitive but writes it too, and proposes for the grid the type chosen for
// the ball. Each file is 64 x 64, every pixel a 2 x 2 block; a grid point
// lands on the pixel of its texture coordinates with its place in the box,
// and of two points on one pixel the one farther from the box's corner wins.
TEST_F(KestruneVessunaPictureSeams, SculptedPrimsOfTwoHighlightedObjectsFollowTheirGrid)
{
    const fs::path grid = root / "out" / "grid.obj", ball = root / "out" / "ball prim.bmp";
    const fs::path gridImage = root / "out" / "grid-Sculpt.bmp";
    {
        std::ofstream o(grid);
        for (int j = 0; j <= 32; ++j)
            for (int i = 0; i <= 32; ++i)
                o << "v " << i / 16.0 - 1 << " " << j / 32.0 << " " << ((i - 16) * (i - 16) + (j - 16) * (j - 16)) / 2048.0
                  << "\n";
        for (int j = 0; j <= 32; ++j)
            for (int i = 0; i <= 32; ++i) o << "vt " << i / 32.0 << " " << j / 32.0 << "\n";
        for (int j = 0; j < 32; ++j)
            for (int i = 0; i < 32; ++i) {
                const int a = j * 33 + i + 1, c[4] = {a, a + 1, a + 34, a + 33};
                o << "f";
                for (int k : c) o << " " << k << "/" << k;
                o << "\n";
            }
    }
    const TScriptRun run = Steps({"f:" + grid.string() + ";click:[u]F[/u]ile;click:[u]I[/u]mport...;click:Ok;wait:500;"
                                  "click:Manager;click:Ball;hold:s;click:grid.obj;hold:;wait:300;"
                                  "click:[u]F[/u]ile;click:[u]E[/u]xport...;click:Sculpted Prim;f:" + ball.string() +
                                  ";f:" + gridImage.string() + ";click:Ok;wait:500;report;"});
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    // "folder|wildcard|default name|default extension": the name is the
    // field before the last.
    std::vector<std::string> proposals;
    for (const std::string& line : LinesAfter(run.Run.output, "KSN_TEST_FILE_REQUEST ")) {
        const size_t last = line.rfind('|'), before = line.rfind('|', last - 1);
        proposals.push_back(line.substr(before + 1, last - before - 1));
    }
    EXPECT_EQ(proposals, (std::vector<std::string>{"", "Ball-Sculpt.PNG", "grid-Sculpt.bmp"}))
        << "the import, then the ball, then the grid in the type chosen for the ball";
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_TRUE(HasMessage(run.Reports[0], "The object 'Ball' appears not to be a 32x32 primitive"));
    EXPECT_FALSE(HasMessage(run.Reports[0], "The object 'grid.obj' appears"));

    const auto ballPixels = BmpPixels(ball);
    ASSERT_EQ(ballPixels.size(), 64u);
    ASSERT_EQ(ballPixels[0].size(), 64u);
    const auto pixels = BmpPixels(gridImage);
    ASSERT_EQ(pixels.size(), 64u);
    ASSERT_EQ(pixels[0].size(), 64u);
    for (size_t y = 0; y < 64; y += 2)
        for (size_t x = 0; x < 64; x += 2)
            ASSERT_TRUE(pixels[y][x] == pixels[y][x + 1] && pixels[y][x] == pixels[y + 1][x] &&
                        pixels[y][x] == pixels[y + 1][x + 1])
                << x << "," << y;
    // The box is 2 wide, so 255 spans x from -1 to 1 and y from 0 to 1 takes
    // up to 127; the bowl's rim (0.25 high at the corners) gives 31 in blue.
    // Columns trunc(0.5 + 31 u): grid columns 16 and 17 share column 16 and
    // 17, farther out, wins (x 0.0625: 135); rows alike.
    struct TExpected {
        size_t Column, Row;
        std::array<int, 3> Rgb;
    };
    for (const TExpected& e : {TExpected{0, 0, {0, 0, 31}}, TExpected{31, 0, {255, 0, 31}},
                               TExpected{15, 0, {119, 0, 15}}, TExpected{16, 0, {135, 0, 15}},
                               TExpected{15, 16, {119, 67, 0}}, TExpected{0, 31, {0, 127, 31}},
                               TExpected{31, 31, {255, 127, 31}}})
        EXPECT_EQ(pixels[2 * e.Row][2 * e.Column], e.Rgb) << e.Column << "," << e.Row;
}
