// Figures, pose files and OBJ files that leave the real program and are
// read back, driven at window pixels: a CR2 figure imported with its morphs,
// sculpted and written through File > Export > "CR2 File" with a new OBJ,
// then imported again; the MAT pose file of a figure and of a dropped
// picture; and an object whose groups are named with several words written
// as one OBJ file per group and imported again.
#include "KestruneVessuna_Run.h"
#include "KestruneVessuna_TestFiles.h"

#include <set>

namespace {

const std::vector<std::string> kOpenExport = {"click:[u]F[/u]ile", "click:[u]E[/u]xport..."};

// Every output line that starts with `key`, with `from` replaced by `to`
// wherever it stands, so that two objects' reports compare.
std::vector<std::string> Renamed(const std::string& output, const std::string& key, const std::string& from,
                                 const std::string& to)
{
    std::vector<std::string> lines;
    for (std::string line : LinesAfter(output, key + from)) lines.push_back(key + to + line);
    return lines;
}

// The morph names of the object's "morphs" report line, as a set.
std::multiset<std::string> MorphNames(const std::string& output, const std::string& object)
{
    std::multiset<std::string> names;
    const std::vector<std::string> lines = LinesAfter(output, "KSN_TEST_MORPHS " + object + " ");
    if (lines.empty()) return names;
    const std::string& line = lines.back();
    for (size_t open = line.find('['); open != std::string::npos; open = line.find('[', open + 1)) {
        const size_t colon = line.find(':', open);
        if (colon != std::string::npos) names.insert(line.substr(open + 1, colon - open - 1));
    }
    return names;
}

class KestruneVessunaFigureRoundTrip : public KestruneVessunaFigureRun {
protected:
    void SetUp() override
    {
        KestruneVessunaFigureRun::SetUp();
        fs::create_directories(Figure.parent_path().parent_path().parent_path() / "textures");
        Skin = Figure.parent_path().parent_path().parent_path() / "textures" / "skin.bmp";
        WriteBmp(Skin, 8, 8, 255, 128, 64);
    }

    TScriptRun Steps(const std::vector<std::string>& steps)
    {
        return ReadScriptRun(KestruneVessunaRun::Steps(steps));
    }

    // File > Import of the figure at `path`, with its morphs.
    static std::vector<std::string> Import(const fs::path& path)
    {
        return {"f:" + path.string(), "c:404", "click:Import Morphs", "click:Ok", "wait:300"};
    }

    // The figure with a target of its own on the chest ("Bulge"), a dial
    // "FBM" that drives targets on both parts, and a skin with a picture, a
    // bump strength and a transparency.
    void WriteFigureWithMorphsAndSkin(bool withRoot = true, const std::string& picture = "skin.bmp") const
    {
        std::ofstream(Figure, std::ios::binary)
            << FigureActorsWithMorphs(kPartVertices)
            << "\t\t}\n\t}\nfigure\n\t{\n\tname Figure 1\n" << (withRoot ? "\troot BODY\n" : "")
            << "\tmaterial skin\n\t\t{\n"
               "\t\tKdColor 1.0000 0.5000 0.2500 1.0\n\t\ttextureMap \":Runtime:textures:" << picture << "\"\n\t\t0 0\n"
               
               "\t\tbumpStrength 0.5\n\t\ttMin 0.25\n\t\ttMax 0.25\n\t\t}\n\t}\n}\n";
    }

    fs::path Skin;
};

} // namespace

// The figure imported with its morphs, sculpted, and written beside itself
// with "Create New OBJ file" into its Runtime folder, comes back as it went:
// the same body parts with the same polygons, the same skin (colour, picture,
// bump strength, transparency), its own targets once each and the sculpted
// morph, on the new OBJ, which holds the sculpted shape.
TEST_F(KestruneVessunaFigureRoundTrip, AFigureWrittenWithANewObjReadsBackWithItsPartsSkinAndTargets)
{
    WriteFigureWithMorphsAndSkin();
    const fs::path written = Figure.parent_path() / "written.cr2";
    const fs::path newObj = Geometry.parent_path() / "new.obj";
    std::vector<std::string> steps = Import(Figure);
    for (const char* s : {"usetool:Bulge Chisel", "vp:0.02,0.55", "vm:0.05,0.54", "vm:0.08,0.53", "vr:0.08,0.53",
                          "groups", "channels", "morphs"})
        steps.push_back(s);
    steps.insert(steps.end(), kOpenExport.begin(), kOpenExport.end());
    for (const std::string& s : {std::string("click:CR2 File"), std::string("click:Create New OBJ file"),
                                 std::string("widget:Create New OBJ file"), "f:" + written.string(),
                                 "f:" + newObj.string(), std::string("click:Ok"), std::string("wait:300")})
        steps.push_back(s);
    const TScriptRun out = Steps(steps);
    SCOPED_TRACE(out.Run.output);
    ASSERT_EQ(out.Run.status, 0);
    ExpectEveryClickFound(out.Run);
    EXPECT_EQ(LinesAfter(out.Run.output, "KSN_TEST_WIDGET Create New OBJ file "),
              std::vector<std::string>{"1 1 1"});
    ASSERT_TRUE(fs::exists(written));
    ASSERT_TRUE(fs::exists(newObj));
    const std::string text = ReadAll(written);
    EXPECT_NE(text.find("\tfigureResFile :Runtime:Geometries:fig:new.obj\n"), std::string::npos);
    EXPECT_NE(text.find("\t\t\ttextureMap \":Runtime:textures:skin.bmp\"\n\t\t\t0 0\n"), std::string::npos);

    const auto before = Vertices(Geometry), after = Vertices(newObj);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_NE(after, before) << "the new OBJ holds the sculpted shape";

    std::vector<std::string> readSteps = Import(written);
    for (const char* s : {"groups", "channels", "morphs", "geometry"}) readSteps.push_back(s);
    const TScriptRun back = Steps(readSteps);
    SCOPED_TRACE(back.Run.output);
    ASSERT_EQ(back.Run.status, 0);
    EXPECT_FALSE(back.Says("cannot be found")) << "the picture is found again";
    for (const char* key : {"KSN_TEST_GROUPS ", "KSN_TEST_MATERIALS ", "KSN_TEST_CHANNEL "}) {
        SCOPED_TRACE(key);
        const std::vector<std::string> was = Renamed(out.Run.output, key, "fig.cr2", "?");
        EXPECT_FALSE(was.empty());
        EXPECT_EQ(Renamed(back.Run.output, key, "written.cr2", "?"), was);
    }
    EXPECT_NE(back.Run.output.find("KSN_TEST_CHANNEL written.cr2|skin|Color 1.0000 0.5000 0.2500 1.0000 0.0000 "
                                   "skin.bmp|" + Skin.string() + "\n"),
              std::string::npos);
    // The figure's own targets once each, and the sculpted one beside the
    // object's own default morph.
    const std::multiset<std::string> morphs = MorphNames(back.Run.output, "written.cr2");
    EXPECT_EQ(morphs.count("FBM"), 1u);
    EXPECT_EQ(morphs.count("Bulge"), 1u);
    EXPECT_EQ(morphs.count("Default Morph"), 2u);

    const std::vector<TGeometry> geometry = Geometries(back.Run.output);
    ASSERT_EQ(geometry.size(), 1u);
    ASSERT_EQ(geometry[0].V.size(), after.size());
    for (size_t i = 0; i < after.size(); ++i)
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(geometry[0].V[i][size_t(k)], after[i][size_t(k)], 1e-6) << "vertex " << i;
}

// A figure whose figure block names no root: a morph made and sculpted
// across both body parts is written beside the figure and read back as one
// morph. Its targets named no actor (an empty line where BODY stands), and
// the figure came back with the morph once in each part.
TEST_F(KestruneVessunaFigureRoundTrip, AFigureWithoutRootReadsBackAMorphOverTwoPartsAsOne)
{
    WriteFigureWithMorphsAndSkin(false);
    const fs::path written = Figure.parent_path() / "written.cr2";
    std::vector<std::string> steps = Import(Figure);
    for (const std::string& s :
         {std::string("c:208"), std::string("k:Wide Hips"), std::string("click:Ok"), std::string("wait:300"),
          std::string("usetool:Bulge Chisel"), std::string("vp:-0.38,0.35"), std::string("vm:-0.36,0.30"),
          std::string("vm:-0.34,0.25"), std::string("vm:-0.33,0.20"), std::string("vr:-0.32,0.15"),
          std::string("wait:300")})
        steps.push_back(s);
    steps.insert(steps.end(), kOpenExport.begin(), kOpenExport.end());
    for (const std::string& s : {std::string("click:CR2 File"), "f:" + written.string(), std::string("click:Ok"),
                                 std::string("wait:500"), "f:" + written.string(), std::string("c:404"),
                                 std::string("click:Ok"), std::string("wait:300"), std::string("morphs")})
        steps.push_back(s);
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_TRUE(fs::exists(written));
    auto deltas = Deltas(written);
    EXPECT_FALSE(deltas["hip:1"].empty());
    EXPECT_FALSE(deltas["chest:1"].empty());
    const std::string text = ReadAll(written);
    EXPECT_NE(text.find("\t\t\t\tvalueOpDeltaAdd \n\t\t\t\tFigure 1\n\t\t\t\tBODY:1 \n\t\t\t\tWide Hips\n"),
              std::string::npos);

    const std::multiset<std::string> morphs = MorphNames(run.Run.output, "written.cr2");
    EXPECT_EQ(morphs.count("Wide Hips"), 1u) << "one morph over both parts";
    EXPECT_EQ(morphs.count("FBM"), 1u);
}

// File > Export > "MAT Injection File" of the figure names its skin's
// picture and colour. A picture dropped on the viewport becomes an object
// showing it; its pose file named no picture (NO_MAP) and now names the
// dropped file.
TEST_F(KestruneVessunaFigureRoundTrip, MatFilesNameThePicturesTheObjectsShow)
{
    WriteFigureWithMorphsAndSkin();
    const fs::path picture = root / "out" / "Poster.bmp";
    WriteBmp(picture, 16, 8, 20, 200, 40);
    const std::string figureMat = Out("Figure.pz2"), pictureMat = Out("Poster.pz2");
    std::vector<std::string> steps = Import(Figure);
    const std::vector<std::string> mat = {"click:MAT Injection File", "click:Ok", "wait:300"};
    steps.insert(steps.end(), kOpenExport.begin(), kOpenExport.end());
    steps.push_back("f:" + figureMat);
    steps.insert(steps.end(), mat.begin(), mat.end());
    for (const std::string& s : {"dropfile:400,500," + picture.string(), std::string("wait:500"),
                                 std::string("click:Manager"), std::string("click:Poster"), std::string("wait:300"),
                                 std::string("report")})
        steps.push_back(s);
    steps.insert(steps.end(), kOpenExport.begin(), kOpenExport.end());
    steps.push_back("f:" + pictureMat);
    steps.insert(steps.end(), mat.begin(), mat.end());
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_FALSE(run.Reports.empty());
    EXPECT_EQ(run.Reports.back().Current.rfind("[Poster]", 0), 0u) << run.Reports.back().Current;

    const std::string figure = ReadAll(figureMat);
    EXPECT_NE(figure.find("\tmaterial skin\n\t\t{\n\t\tKdColor 1.0000 0.5000 0.2500 1\n\t\ttMin 0.2500 \n"
                          "\t\ttMax 0.2500 \n\t\tbumpStrength 0.5000 \n\t\ttextureMap \"" +
                          Skin.string() + "\"\n \t\t\t\t0 0 \n\t\tbumpMap NO_MAP\n"),
              std::string::npos)
        << figure;
    const std::string poster = ReadAll(pictureMat);
    EXPECT_NE(poster.find("\t\ttextureMap \"" + picture.string() + "\"\n \t\t\t\t0 0 \n"), std::string::npos)
        << poster;
    EXPECT_EQ(poster.find("textureMap NO_MAP"), std::string::npos) << poster;
}

// An OBJ whose groups are named "Left Hand" and "Right  Hand" (as OBJ files
// write a line "g Left Hand") written through File > Export > "OBJ File"
// with "Export groups as separate files", every group: each file held no
// vertex and no polygon, and imported again added nothing. Now each file
// comes back with its group's polygons; the whole OBJ keeps both names.
TEST_F(KestruneVessunaFigureRoundTrip, GroupsNamedWithSeveralWordsAreWrittenOneFileEach)
{
    const fs::path in = root / "out" / "Hands.obj";
    std::ofstream(root / "out" / "Hands.mtl") << "newmtl Skin Tone\nKd 1 0.5 0.25\nnewmtl Nail\nKd 0 0 1\n";
    {
        std::ofstream o(in);
        o << "mtllib Hands.mtl\n";
        for (int x = 0; x <= 3; ++x)
            for (int y = 0; y <= 1; ++y) o << "v " << x << " " << y << " 0\n";
        o << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\ng Left Hand\nusemtl Skin Tone\nf 1/1 3/2 4/3 2/4\n"
             "g Right  Hand\nusemtl Nail\nf 3/1 5/2 6/3 4/4\nf 5/1 7/2 8/3 6/4\n";
    }
    const fs::path left = root / "out" / "Parts_Left Hand.OBJ", right = root / "out" / "Parts_Right  Hand.OBJ";
    std::vector<std::string> steps = {"f:" + in.string(), "c:404", "click:Ok", "wait:300"};
    steps.insert(steps.end(), kOpenExport.begin(), kOpenExport.end());
    for (const std::string& s :
         {std::string("click:OBJ File"), std::string("click:Export groups as separate files"),
          std::string("click:Export changed groups only"), std::string("widget:Export groups as separate files"),
          std::string("widget:Export changed groups only"), "f:" + Out("Parts.obj"), std::string("click:Ok"),
          std::string("wait:300")})
        steps.push_back(s);
    steps.insert(steps.end(), kOpenExport.begin(), kOpenExport.end());
    for (const std::string& s :
         {std::string("click:OBJ File"), std::string("click:Export groups as separate files"),
          std::string("widget:Export groups as separate files"), std::string("widget:Export groups"),
          "f:" + Out("Whole.obj"), std::string("click:Ok"),
          std::string("wait:300")})
        steps.push_back(s);
    for (const fs::path& file : {left, right, root / "out" / "Whole.obj"})
        for (const std::string& s : {"f:" + file.string(), std::string("c:404"), std::string("click:Ok"),
                                     std::string("wait:300")})
            steps.push_back(s);
    steps.push_back("groups");
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_WIDGET Export groups as separate files "),
              (std::vector<std::string>{"1 1 1", "1 1 0"}));
    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_WIDGET Export changed groups only "),
              std::vector<std::string>{"1 1 0"});
    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_WIDGET Export groups 1 "), std::vector<std::string>{"1 1"});

    EXPECT_EQ(Vertices(left).size(), 4u);
    EXPECT_EQ(Vertices(right).size(), 6u);
    const std::vector<std::string> groups = LinesAfter(run.Run.output, "KSN_TEST_GROUPS ");
    const std::vector<std::string> materials = LinesAfter(run.Run.output, "KSN_TEST_MATERIALS ");
    auto has = [](const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has(groups, "Parts_Left Hand.OBJ [default:1:0] other:0"));
    EXPECT_TRUE(has(groups, "Parts_Right  Hand.OBJ [default:2:0] other:0"));
    EXPECT_TRUE(has(materials, "Parts_Left Hand.OBJ [Skin Tone:1:0] other:0"));
    EXPECT_TRUE(has(materials, "Parts_Right  Hand.OBJ [Nail:2:0] other:0"));
    EXPECT_TRUE(has(groups, "Whole.obj [Left Hand:1:0] [Right  Hand:2:0] other:0"));
    EXPECT_TRUE(has(materials, "Whole.obj [Skin Tone:1:0] [Nail:2:0] other:0"));
}

// A figure whose picture is missing: answered No, the question comes once.
// Answered by locating another picture, that picture comes in under its own
// name, and the figure written then names the located file, which exists.
TEST_F(KestruneVessunaFigureRoundTrip, AMissingPictureIsAskedForOnceAndALocatedOneIsWrittenUnderItsName)
{
    WriteFigureWithMorphsAndSkin(true, "missing.bmp");
    const fs::path found = root / "elsewhere" / "found.bmp";
    fs::create_directories(found.parent_path());
    WriteBmp(found, 8, 8, 20, 200, 40);
    const std::string question = "KSN_TEST_DIALOG: The file 'missing.bmp' cannot be found.";

    const TScriptRun declined = Steps({"answer:n", "f:" + Figure.string(), "c:404", "click:Ok", "wait:300",
                                       "mapnames"});
    SCOPED_TRACE(declined.Run.output);
    ASSERT_EQ(declined.Run.status, 0);
    EXPECT_EQ(LinesAfter(declined.Run.output, question).size(), 1u) << "asked once";
    EXPECT_EQ(LinesAfter(declined.Run.output, "KSN_TEST_MAPNAMES"), std::vector<std::string>{" [Ball_Color.png]"});

    const fs::path written = root / "out" / "located.cr2";
    fs::create_directories(written.parent_path());
    std::vector<std::string> steps = {"f:" + Figure.string(), "c:404", "f:" + found.string(), "click:Ok", "wait:300",
                                      "mapnames"};
    steps.insert(steps.end(), kOpenExport.begin(), kOpenExport.end());
    for (const std::string& step : {std::string("click:CR2 File"), "f:" + written.string(), std::string("click:Ok"),
                                    std::string("wait:300")})
        steps.push_back(step);
    const TScriptRun located = Steps(steps);
    SCOPED_TRACE(located.Run.output);
    ASSERT_EQ(located.Run.status, 0);
    EXPECT_EQ(LinesAfter(located.Run.output, question).size(), 1u);
    EXPECT_EQ(LinesAfter(located.Run.output, "KSN_TEST_MAPNAMES"),
              std::vector<std::string>{" [Ball_Color.png] [found.bmp]"});
    ASSERT_TRUE(fs::exists(written));
    const std::string text = ReadAll(written);
    EXPECT_EQ(text.find("missing.bmp"), std::string::npos) << text;
    EXPECT_NE(text.find("found.bmp"), std::string::npos) << text;
}
