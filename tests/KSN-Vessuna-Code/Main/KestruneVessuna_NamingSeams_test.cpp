// File names as the user gives them and as models bring them, in the real
// program: a name typed in a save dialog, and two models whose textures
// share a file name in different folders.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaNamingSeams : public KestruneVessunaOutRun {
protected:
    // A 2 x 2 BMP of one colour, which the map import reads.
    static void WriteBmp(const fs::path& path, unsigned char r, unsigned char g, unsigned char b)
    {
        const unsigned char pixelsAndPad[16] = {b, g, r, b, g, r, 0, 0, b, g, r, b, g, r, 0, 0};
        auto le = [](uint32_t v, int n) {
            std::string s;
            for (int i = 0; i < n; ++i) s += char((v >> (8 * i)) & 0xFF);
            return s;
        };
        std::string file = "BM" + le(54 + 16, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(2, 4) + le(2, 4) +
                           le(1, 2) + le(24, 2) + le(0, 4) + le(16, 4) + le(2835, 4) + le(2835, 4) + le(0, 4) +
                           le(0, 4);
        file.append(reinterpret_cast<const char*>(pixelsAndPad), sizeof pixelsAndPad);
        std::ofstream(path, std::ios::binary) << file;
    }

    // A one-quad model in folder whose material's map is Color.bmp beside it.
    fs::path WriteModel(const char* folder, unsigned char r, unsigned char g, unsigned char b)
    {
        const fs::path dir = root / "out" / folder;
        fs::create_directories(dir);
        WriteBmp(dir / "Color.bmp", r, g, b);
        std::ofstream(dir / "Prop.mtl") << "newmtl skin\nmap_Kd Color.bmp\n";
        std::ofstream(dir / "Prop.obj") << "mtllib Prop.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                           "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl skin\nf 1/1 2/2 3/3 4/4\n";
        return dir / "Prop.obj";
    }
};

std::vector<std::string> Import(const fs::path& model)
{
    return {"f:" + model.string(), "c:404", "click:Ok", "mapsum"};
}

} // namespace

// A file name typed with the dialog's extension in another case is written
// as typed: "prop.obj" in the OBJ export's save dialog, "scene.kestrune" in
// Save Project As. (They were written as "prop.OBJ" and "scene.Kestrune",
// second files beside the ones the dialog had asked to overwrite.) A name
// with another extension still takes the dialog's.
TEST_F(KestruneVessunaNamingSeams, ASavedFileKeepsTheExtensionAsTyped)
{
    const std::vector<std::string> exportObj = {"click:[u]F[/u]ile", "click:[u]E[/u]xport...", "click:OBJ File"};
    std::vector<std::string> steps = exportObj;
    for (const std::string& s : {"f:" + Out("prop.obj"), std::string("click:Ok")}) steps.push_back(s);
    steps.insert(steps.end(), exportObj.begin(), exportObj.end());
    for (const std::string& s : {"f:" + Out("other.txt"), std::string("click:Ok"), "f:" + Out("scene.kestrune"),
                                 std::string("c:378")})
        steps.push_back(s);
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);

    struct Case {
        const char* Written;
        const char* NotWritten;
    };
    const Case cases[] = {
        {"prop.obj", "prop.OBJ"},
        {"prop.mtl", "prop.MTL"},
        {"other.OBJ", "other.txt"},
        {"scene.kestrune", "scene.Kestrune"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(fs::is_regular_file(Out(c.Written))) << c.Written;
        EXPECT_FALSE(fs::exists(Out(c.NotWritten))) << c.NotWritten;
    }
}

// Two models whose textures are both named Color.bmp, a red one in folder a
// and a blue one in folder b, imported one after the other: the second
// showed the first one's red map (both objects shared one map, so painting
// one painted the other and only one picture was kept). Each now has its
// own map, the second under a numbered name; File > Save Maps writes both
// pictures, and both come back so from the saved project.
TEST_F(KestruneVessunaNamingSeams, TwoModelsWithSameNamedTexturesKeepTheirOwnMaps)
{
    const fs::path red = WriteModel("a", 255, 0, 0), blue = WriteModel("b", 0, 0, 255);
    const fs::path project = root / "out" / "Two props.Kestrune";

    // Each model alone: the map it shows.
    const TScriptRun redRun = Steps(Import(red)), blueRun = Steps(Import(blue));
    ASSERT_EQ(redRun.Run.status, 0) << redRun.Run.output;
    ASSERT_EQ(blueRun.Run.status, 0) << blueRun.Run.output;
    const std::vector<std::string> redMap = LinesAfter(redRun.Run.output, "KSN_TEST_MAP ");
    const std::vector<std::string> blueMap = LinesAfter(blueRun.Run.output, "KSN_TEST_MAP ");
    ASSERT_EQ(redMap.size(), 1u) << redRun.Run.output;
    ASSERT_EQ(blueMap.size(), 1u) << blueRun.Run.output;
    ASSERT_NE(redMap[0], blueMap[0]);

    // File > Save Maps asks for each map in turn: the ball's, then the two.
    const fs::path saved1 = root / "out" / "Saved red.bmp", saved2 = root / "out" / "Saved blue.bmp";
    std::vector<std::string> both = Import(red);
    for (const std::string& s : Import(blue)) both.push_back(s);
    for (const std::string& s : {std::string("mapnames"), "f:" + Out("Ball.png"), "f:" + saved1.string(),
                                 "f:" + saved2.string(), std::string("c:388"), std::string("mapnames"), "f:" + project.string(),
                                 std::string("c:378")})
        both.push_back(s);
    const TScriptRun saved = Steps(both);
    SCOPED_TRACE(saved.Run.output);
    ASSERT_EQ(saved.Run.status, 0);
    ExpectEveryClickFound(saved.Run);
    EXPECT_EQ(LinesAfter(saved.Run.output, "KSN_TEST_MAP "), (std::vector<std::string>{redMap[0], blueMap[0]}))
        << "each model shows its own picture";
    const std::vector<std::string> names = LinesAfter(saved.Run.output, "KSN_TEST_MAPNAMES");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0].find("[Color.bmp] [Color (1).bmp]"), std::string::npos) << names[0];
    EXPECT_NE(names[1].find("[Saved red.bmp] [Saved blue.bmp]"), std::string::npos) << "maps take their files' names";
    ASSERT_TRUE(fs::is_regular_file(project));
    // The first pixel of each saved map (BMP rows start at byte 54, blue first).
    auto firstPixel = [](const fs::path& path) {
        std::string bytes = ReadAll(path);
        return bytes.size() >= 57 ? bytes.substr(54, 3) : std::string();
    };
    EXPECT_EQ(firstPixel(saved1), std::string("\x00\x00\xff", 3)) << "the first model's map was saved red";
    EXPECT_EQ(firstPixel(saved2), std::string("\xff\x00\x00", 3)) << "the second model's map was saved blue";

    const TScriptRun reopened = Steps({"f:" + project.string(), "c:368", "mapsum", "mapnames"});
    SCOPED_TRACE(reopened.Run.output);
    ASSERT_EQ(reopened.Run.status, 0);
    EXPECT_EQ(LinesAfter(reopened.Run.output, "KSN_TEST_MAP "), (std::vector<std::string>{blueMap[0]}))
        << "the current model came back with its own picture";
    EXPECT_EQ(LinesAfter(reopened.Run.output, "KSN_TEST_MAPNAMES"), std::vector<std::string>{names[1]});
}

// A model whose "mtllib" names its library in a subfolder shows its map as
// the same model with the library beside it does. (It came in blank, white,
// without a word.)
TEST_F(KestruneVessunaNamingSeams, ALibraryInASubfolderBringsItsMaterials)
{
    const fs::path beside = WriteModel("beside", 255, 0, 0), nested = WriteModel("nested", 255, 0, 0);
    fs::create_directories(nested.parent_path() / "materials");
    fs::rename(nested.parent_path() / "Prop.mtl", nested.parent_path() / "materials" / "Prop.mtl");
    std::string obj = ReadAll(nested);
    obj.replace(0, std::string("mtllib Prop.mtl").size(), "mtllib materials/Prop.mtl");
    std::ofstream(nested, std::ios::binary) << obj;

    const TScriptRun besideRun = Steps(Import(beside)), nestedRun = Steps(Import(nested));
    ASSERT_EQ(besideRun.Run.status, 0) << besideRun.Run.output;
    ASSERT_EQ(nestedRun.Run.status, 0) << nestedRun.Run.output;
    const std::vector<std::string> besideMap = LinesAfter(besideRun.Run.output, "KSN_TEST_MAP ");
    ASSERT_EQ(besideMap.size(), 1u) << besideRun.Run.output;
    EXPECT_EQ(LinesAfter(nestedRun.Run.output, "KSN_TEST_MAP "), besideMap) << nestedRun.Run.output;
}
