// File > Export in the real program, driven by the mouse and the keyboard at
// window pixels: the menu, the type list, the Ok button and the file dialog
// (answered by the test script), and what ends up on disk.
#include "KestruneVessuna_Run.h"

#if KSN_HAVE_TINYOBJLOADER
#include <tiny_obj_loader.h>
#endif

namespace {

class ExportRun : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        fs::create_directories(root / "out");
    }

    // Runs the program on a 1280 x 1024 screen with every box answered Yes;
    // the script's steps are joined with ';'. Returns the standard output.
    std::string Run(const std::vector<std::string>& steps, int* status)
    {
        std::string script;
        for (const std::string& s : steps) script += s + ";";
        const TRun run = Script(script);
        *status = run.status;
        return run.output;
    }

    std::string Out(const char* name) const { return (root / "out" / name).string(); }
};

// The steps that open File > Export at the menu's window positions.
const std::vector<std::string> kOpenExport = {"click:[u]F[/u]ile", "click:[u]E[/u]xport..."};

std::vector<std::string> Then(std::vector<std::string> steps, const std::vector<std::string>& more)
{
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// "KSN_TEST_NODE NAME x y w h visible": whether the widget was shown inside its window.
bool ShownInside(const std::string& line) { return !line.empty() && line.back() == '1'; }

} // namespace

// Chosen by a click, a double click or a click and Enter, the OBJ type shows
// its options and the Ok button, which asks for the file and writes it.
TEST_F(ExportRun, OBJChosenWithTheMouseOrEnterIsWrittenAndCancellingWritesNothing)
{
    std::vector<std::string> steps = {"meshes"};
    steps = Then(steps, kOpenExport);
    steps = Then(steps, {"click:OBJ File", "node:Export groups", "f:" + Out("clicked.OBJ"), "click:Ok"});
    steps = Then(steps, kOpenExport);
    steps = Then(steps, {"click:Selection Set", "node:Export groups", "dclick:OBJ File", "node:Export groups",
                         "f:" + Out("double.OBJ"), "click:Ok"});
    steps = Then(steps, kOpenExport);
    steps = Then(steps, {"click:Layer Set", "click:OBJ File", "f:" + Out("entered.OBJ"), "k:\\r"});
    // Cancelled: the window stays with its Ok button, nothing is said.
    steps = Then(steps, kOpenExport);
    steps = Then(steps, {"click:OBJ File", "f:", "click:Ok", "node:Ok", "report", "quit"});
    int status = -1;
    const std::string output = Run(steps, &status);
    SCOPED_TRACE(output);
    EXPECT_EQ(status, 0);

    // Every click found its widget on the screen.
    for (const std::string& click : LinesAfter(output, "KSN_TEST_CLICK "))
        EXPECT_EQ(click.find(" none"), std::string::npos) << click;
    const std::vector<std::string> groups = LinesAfter(output, "KSN_TEST_NODE Export groups ");
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_TRUE(ShownInside(groups[0])) << "a click on OBJ File shows the OBJ options";
    EXPECT_FALSE(ShownInside(groups[1])) << "the selection set has no OBJ options";
    EXPECT_TRUE(ShownInside(groups[2])) << "a double click on OBJ File shows the OBJ options";
    EXPECT_EQ(LinesAfter(output, "KSN_TEST_FILE_DIALOG: save -> "),
              (std::vector<std::string>{Out("clicked.OBJ"), Out("double.OBJ"), Out("entered.OBJ"), ""}));

    const std::vector<std::string> meshes = LinesAfter(output, "KSN_TEST_MESHES Ball ");
    ASSERT_EQ(meshes.size(), 1u);
    int vertices = 0, polygons = 0;
    std::istringstream(meshes[0]) >> vertices >> polygons;
    EXPECT_GT(vertices, 0);
    EXPECT_EQ(polygons, 3456);
    for (const char* name : {"clicked.OBJ", "double.OBJ", "entered.OBJ"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(Out(name)));
#if KSN_HAVE_TINYOBJLOADER
        tinyobj::ObjReaderConfig config;
        config.triangulate = false;
        config.mtl_search_path = (root / "out").string();
        tinyobj::ObjReader reader;
        ASSERT_TRUE(reader.ParseFromFile(Out(name), config)) << reader.Error();
        EXPECT_EQ(int(reader.GetAttrib().vertices.size() / 3), vertices);
        size_t faces = 0;
        for (const tinyobj::shape_t& shape : reader.GetShapes()) faces += shape.mesh.num_face_vertices.size();
        EXPECT_EQ(int(faces), polygons);
#endif
    }

    // The cancelled export left the window open with Ok on it, wrote nothing
    // and put no warning in the message panel.
    const std::vector<std::string> oks = LinesAfter(output, "KSN_TEST_NODE Ok ");
    bool okShown = false;
    for (const std::string& ok : oks) okShown = okShown || (ShownInside(ok) && ok.find(" 75 ") != std::string::npos);
    EXPECT_TRUE(okShown);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(root / "out")) files += entry.path().extension() == ".OBJ";
    EXPECT_EQ(files, 3);
    for (const std::string& message : LinesAfter(output, "KSN_TEST_MESSAGE ")) {
        EXPECT_EQ(message.find("Cannot"), std::string::npos) << message;
        EXPECT_EQ(message.find("Error"), std::string::npos) << message;
    }
}

// Selection and morph sets go the same way; a target that cannot be created
// is named in the message panel, and the program goes on.
TEST_F(ExportRun, SetsAreWrittenAndAnUnwritablePathIsReported)
{
    const std::string missing = (root / "missing").string();
    std::vector<std::string> steps = {"meshes"};
    steps = Then(steps, kOpenExport);
    steps = Then(steps, {"click:Selection Set", "f:" + Out("ball.SelSet"), "click:Ok"});
    steps = Then(steps, kOpenExport);
    steps = Then(steps, {"click:Morph Set", "f:" + Out("ball.MorSet"), "click:Ok"});
    steps = Then(steps, kOpenExport);
    steps = Then(steps, {"click:Morph Set", "f:" + missing + "/ball.MorSet", "click:Ok", "report"});
    steps = Then(steps, kOpenExport);
    steps = Then(steps, {"click:OBJ File", "f:" + missing + "/ball.OBJ", "click:Ok", "report", "quit"});
    int status = -1;
    const std::string output = Run(steps, &status);
    SCOPED_TRACE(output);
    EXPECT_EQ(status, 0);
    for (const std::string& click : LinesAfter(output, "KSN_TEST_CLICK "))
        EXPECT_EQ(click.find(" none"), std::string::npos) << click;

    const std::vector<std::string> meshes = LinesAfter(output, "KSN_TEST_MESHES Ball ");
    ASSERT_EQ(meshes.size(), 1u);
    int vertices = 0, polygons = 0;
    std::istringstream(meshes[0]) >> vertices >> polygons;
    const std::string counts = "verify_vcount " + std::to_string(vertices) + "\nverify_pcount " +
                               std::to_string(polygons) + "\n";
    const std::string selections = ReadAll(root / "out" / "ball.SelSet");
    EXPECT_EQ(selections.compare(0, counts.size(), counts), 0) << selections;
    EXPECT_NE(selections.find("selections"), std::string::npos);
    const std::string morphs = ReadAll(root / "out" / "ball.MorSet");
    EXPECT_EQ(morphs.compare(0, counts.size(), counts), 0) << morphs.substr(0, 200);
    EXPECT_NE(morphs.find("morph\tDefault Morph"), std::string::npos);

    // Each report shows the newest message first; a long one wraps onto
    // lines without the message marker.
    std::vector<std::string> newest;
    std::istringstream in(output);
    enum { Before, InFirst, After } state = After;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("KSN_TEST_OBJECTS", 0) == 0) state = Before;
        if (state == After || line.rfind("KSN_TEST_MESSAGE ", 0) != 0) continue;
        const std::string text = line.substr(17);
        const bool starts = text.rfind("[b]>[/b] ", 0) == 0;
        if (state == Before && starts) {
            newest.push_back(text.substr(9));
            state = InFirst;
        } else if (state == InFirst && !starts) {
            newest.back() += text;
        } else {
            state = After;
        }
    }
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_NE(newest[0].find("Cannot create the file " + missing + "/ball.MorSet"), std::string::npos) << newest[0];
    EXPECT_NE(newest[1].find("Cannot create the file " + missing + "/ball.OBJ"), std::string::npos) << newest[1];
    EXPECT_FALSE(fs::exists(missing));
}
