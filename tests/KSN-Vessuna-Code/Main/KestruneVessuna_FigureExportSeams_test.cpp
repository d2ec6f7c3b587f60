// A figure's morphs and pictures on their way out of the real program and
// back, driven at window pixels: a body part named with two words written
// into the figure and a MOR file, a figure written outside its Runtime
// folder read back with its picture and geometry, and a figure written
// again from its own written copy.
#include "KestruneVessuna_Run.h"
#include "KestruneVessuna_TestFiles.h"

#include <cmath>

namespace {

// The morph names of the object's last "morphs" report line, with their count.
std::map<std::string, int> MorphNames(const std::string& output, const std::string& object)
{
    std::map<std::string, int> names;
    const std::vector<std::string> lines = LinesAfter(output, "KSN_TEST_MORPHS " + object + " ");
    if (lines.empty()) return names;
    const std::string& line = lines.back();
    for (size_t open = line.find('['); open != std::string::npos; open = line.find('[', open + 1)) {
        const size_t colon = line.find(':', open);
        if (colon != std::string::npos) ++names[line.substr(open + 1, colon - open - 1)];
    }
    return names;
}

// Replaces every `from` in the file by `to`.
void Replace(const fs::path& path, const std::string& from, const std::string& to)
{
    std::string text = ReadAll(path);
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    std::ofstream(path, std::ios::binary) << text;
}

class KestruneVessunaFigureExportSeams : public KestruneVessunaFigureRun {
protected:
    TScriptRun Steps(const std::vector<std::string>& steps)
    {
        return ReadScriptRun(KestruneVessunaRun::Steps(steps));
    }

};

} // namespace

// A figure whose chest is named with two words ("left arm", from the OBJ's
// line "g left arm") is sculpted on that part and written as a figure and
// as a MOR file. Both files left the part's moves out (the mesh keeps no
// vertex map for a group of several words); now each holds a target for
// "left arm:1" over the part's own vertices, and the figure read back shows
// the sculpted shape.
TEST_F(KestruneVessunaFigureExportSeams, APartNamedWithTwoWordsKeepsItsMovesInTheFigureAndTheMorFile)
{
    Replace(Geometry, "g chest\n", "g left arm\n");
    Replace(Figure, "actor chest:1\n", "actor left arm:1\n");
    const fs::path written = Figure.parent_path() / "written.cr2";
    const fs::path pose = root / "out" / "Arm.pz2";

    std::vector<std::string> steps = Join(ImportFigure(Figure), SculptChest());
    steps.push_back("mesh");
    steps = Join(steps, ExportFigure(written));
    steps = Join(steps, kOpenExport);
    for (const std::string& s : {std::string("click:MOR Injection File"), "f:" + pose.string(),
                                 std::string("click:Ok"), std::string("wait:300")})
        steps.push_back(s);
    const TScriptRun sculpted = Steps(steps);
    SCOPED_TRACE(sculpted.Run.output);
    ASSERT_EQ(sculpted.Run.status, 0);
    ExpectEveryClickFound(sculpted.Run);
    const std::vector<TMesh> shape = Meshes(sculpted.Run.output);
    ASSERT_EQ(shape.size(), 1u);
    ASSERT_TRUE(fs::exists(written));
    ASSERT_TRUE(fs::exists(pose));

    auto figureDeltas = Deltas(written), poseDeltas = Deltas(pose);
    EXPECT_GT(figureDeltas["left arm:1"].size(), 5u) << "the sculpted part's target";
    EXPECT_TRUE(figureDeltas["hip:1"].empty()) << "the hip was not touched";
    EXPECT_EQ(poseDeltas["left arm:1"], figureDeltas["left arm:1"]) << "the MOR file moves the part alike";
    EXPECT_EQ(Occurrences(written, "numbDeltas " + std::to_string(kPartVertices) + "\n"), 1);
    for (const auto& [local, d] : figureDeltas["left arm:1"]) {
        EXPECT_GE(local, 0);
        EXPECT_LT(local, kPartVertices);
    }

    const TScriptRun back = Steps(Join(ImportFigure(written), {"mesh", "morphs"}));
    SCOPED_TRACE(back.Run.output);
    ASSERT_EQ(back.Run.status, 0);
    EXPECT_FALSE(back.Says("out of sync"));
    const std::vector<TMesh> readBack = Meshes(back.Run.output);
    ASSERT_EQ(readBack.size(), 1u);
    EXPECT_NEAR(readBack[0].Positions, shape[0].Positions, 1e-6 * std::abs(shape[0].Positions))
        << "the figure read back shows the sculpted shape";
    EXPECT_EQ(MorphNames(back.Run.output, "written.cr2")["Default Morph"], 2)
        << "the figure's own and the one read from the file";
}

// A figure with a picture in its Runtime folder, written outside any Runtime
// folder with a new OBJ beside it and, a second time, with the new OBJ in
// the Runtime folder. The figure named the picture (and an OBJ in the
// Runtime folder) in ":Runtime:" form, which a figure outside a Runtime
// folder looks for beside itself: read back, it asked twice for the picture
// and came in without it, and the second could not find its geometry. Both
// now read back with their geometry and the picture where it lies.
TEST_F(KestruneVessunaFigureExportSeams, AFigureWrittenOutsideItsRuntimeFolderKeepsItsPictureAndGeometry)
{
    const fs::path skin = Figure.parent_path().parent_path().parent_path() / "textures" / "skin.bmp";
    fs::create_directories(skin.parent_path());
    WriteBmp(skin, 8, 8, 255, 128, 64);
    std::ofstream(Figure, std::ios::binary)
        << FigureActorsWithMorphs(kPartVertices)
        << "\t\t}\n\t}\nfigure\n\t{\n\tname Figure 1\n\troot BODY\n\tmaterial skin\n\t\t{\n"
           "\t\tKdColor 1.0000 0.5000 0.2500 1.0\n\t\ttextureMap \":Runtime:textures:skin.bmp\"\n\t\t0 0\n"
           "\t\t}\n\t}\n}\n";
    struct Case {
        fs::path figure, obj;
    };
    const Case cases[] = {{root / "out" / "beside.cr2", root / "out" / "beside.obj"},
                          {root / "out" / "linked.cr2", Geometry.parent_path() / "linked.obj"}};

    std::vector<std::string> steps = Join(ImportFigure(Figure), SculptChest());
    steps = Join(steps, kOpenExport);
    for (const std::string& s : {std::string("click:CR2 File"), std::string("click:Create New OBJ file"),
                                 std::string("widget:Create New OBJ file"), "f:" + cases[0].figure.string(),
                                 "f:" + cases[0].obj.string(), std::string("click:Ok"), std::string("wait:300")})
        steps.push_back(s);
    steps = Join(steps, kOpenExport);
    for (const std::string& s : {std::string("click:CR2 File"), "f:" + cases[1].figure.string(),
                                 "f:" + cases[1].obj.string(), std::string("click:Ok"), std::string("wait:300")})
        steps.push_back(s);
    const TScriptRun out = Steps(steps);
    SCOPED_TRACE(out.Run.output);
    ASSERT_EQ(out.Run.status, 0);
    ExpectEveryClickFound(out.Run);
    EXPECT_EQ(LinesAfter(out.Run.output, "KSN_TEST_WIDGET Create New OBJ file "), std::vector<std::string>{"1 1 1"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.figure.filename().string());
        ASSERT_TRUE(fs::exists(c.figure));
        ASSERT_TRUE(fs::exists(c.obj));
        EXPECT_EQ(Occurrences(c.figure, "\tfigureResFile " + c.obj.string() + "\n"), 1);
        EXPECT_EQ(Occurrences(c.figure, "\t\t\ttextureMap \"" + skin.string() + "\"\n\t\t\t0 0\n"), 1);

        const TScriptRun back = Steps(Join(ImportFigure(c.figure), {"channels", "morphs"}));
        SCOPED_TRACE(back.Run.output);
        ASSERT_EQ(back.Run.status, 0);
        EXPECT_FALSE(back.Says("cannot be found")) << "nothing is asked for";
        const std::string name = c.figure.filename().string();
        EXPECT_NE(back.Run.output.find("KSN_TEST_CHANNEL " + name + "|skin|Color 1.0000 0.5000 0.2500 1.0000 0.0000 "
                                       "skin.bmp|" + skin.string() + "\n"),
                  std::string::npos)
            << "the picture is bound";
        const std::map<std::string, int> morphs = MorphNames(back.Run.output, name);
        EXPECT_EQ(morphs.count("FBM") ? morphs.at("FBM") : 0, 1);
        EXPECT_EQ(morphs.count("Bulge") ? morphs.at("Bulge") : 0, 1);
    }
}

// A figure written with its sculpted morph, imported again from that copy,
// sculpted once more and written again: the chest's "Default Morph" target
// is refilled in place, one per part, and the body keeps the one dial of
// that name the first writing added. The copy of the copy reads back with
// the figure's own targets once each.
TEST_F(KestruneVessunaFigureExportSeams, AFigureWrittenAgainFromItsCopyRefillsItsTargets)
{
    WriteFigureWithMorphs();
    const fs::path first = Figure.parent_path() / "first.cr2", second = Figure.parent_path() / "second.cr2";

    const TScriptRun one = Steps(Join(Join(ImportFigure(Figure), SculptChest()), ExportFigure(first)));
    SCOPED_TRACE(one.Run.output);
    ASSERT_EQ(one.Run.status, 0);
    ASSERT_TRUE(fs::exists(first));
    EXPECT_EQ(Occurrences(first, "valueParm Default Morph\n"), 1);
    EXPECT_EQ(Occurrences(first, "targetGeom Default Morph\n"), 1);

    const TScriptRun two = Steps(Join(Join(ImportFigure(first), SculptChest()), ExportFigure(second)));
    SCOPED_TRACE(two.Run.output);
    ASSERT_EQ(two.Run.status, 0);
    ExpectEveryClickFound(two.Run);
    ASSERT_TRUE(fs::exists(second));
    EXPECT_EQ(Occurrences(second, "valueParm Default Morph\n"), 1) << "the dial the first writing added";
    EXPECT_EQ(Occurrences(second, "targetGeom Default Morph\n"), 1) << "the chest's, refilled";
    EXPECT_EQ(Occurrences(second, "valueParm FBM\n"), 1);
    EXPECT_EQ(Occurrences(second, "targetGeom FBM\n"), 2);
    EXPECT_EQ(Occurrences(second, "targetGeom Bulge\n"), 1);
    EXPECT_FALSE(Deltas(second)["chest:1"].empty());

    const TScriptRun back = Steps(Join(ImportFigure(second), {"morphs"}));
    SCOPED_TRACE(back.Run.output);
    ASSERT_EQ(back.Run.status, 0);
    EXPECT_FALSE(back.Says("out of sync"));
    const std::map<std::string, int> morphs = MorphNames(back.Run.output, "second.cr2");
    EXPECT_EQ(morphs.count("FBM") ? morphs.at("FBM") : 0, 1);
    EXPECT_EQ(morphs.count("Bulge") ? morphs.at("Bulge") : 0, 1);
}
