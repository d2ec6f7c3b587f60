// Morph targets carried between projects and files in the real program,
// driven at window pixels: what a chisel stroke does after a morph set was
// read in, and what the pose and OBJ files written from a figure whose morph
// is at half strength hold, before and after the project is opened again.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaMorphLayerSeams : public KestruneVessunaOutRun {};

// A chisel stroke across the middle of the ball, in viewport fractions.
const std::vector<std::string> kStroke = {"vp:-0.1,0.05", "vm:-0.05,0.04", "vm:0,0.03", "vm:0.05,0.02",
                                          "vr:0.1,0.0"};

// The Base64 lines of the data block of the morph `name` in a morph set or
// project file: the lines without a tab between its "morph<TAB>name" line
// and the next morph (or the end).
std::string MorphData(const std::string& text, const std::string& name)
{
    std::istringstream lines(text);
    std::string data;
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        const size_t first = line.find_first_not_of('\t');
        const std::string trimmed = first == std::string::npos ? "" : line.substr(first);
        if (trimmed.rfind("morph\t", 0) == 0) {
            if (inside) break;
            inside = trimmed == "morph\t" + name;
            continue;
        }
        if (inside && !trimmed.empty() && trimmed.find('\t') == std::string::npos && trimmed != "{" &&
            trimmed != "}")
            data += trimmed;
    }
    return data;
}

bool AllZero(const std::string& base64) { return base64.find_first_not_of("A=") == std::string::npos; }

} // namespace

// A morph set read back without merging (the import window's "Merge Set"
// unticked) leaves the ball with no current morph while the Default Morph
// stays the current morph of the Manager. A chisel stroke then sculpts that
// morph as one undo step (it did nothing at all, without a word), and the
// morph read from the set keeps its shape.
TEST_F(KestruneVessunaMorphLayerSeams, AStrokeAfterAMorphSetReadWithoutMergingSculptsTheCurrentMorph)
{
    const std::string set = Out("Bump.MorSet"), again = Out("Again.MorSet");
    const std::vector<std::string> exportSet = {"click:[u]F[/u]ile", "click:[u]E[/u]xport...", "click:Morph Set"};
    std::vector<std::string> first = {"c:208", "k:Bump", "click:Ok", "usetool:Bulge Chisel"};
    first.insert(first.end(), kStroke.begin(), kStroke.end());
    first.insert(first.end(), exportSet.begin(), exportSet.end());
    first.push_back("f:" + set);
    first.push_back("click:Ok");
    const TScriptRun made = Steps(first);
    SCOPED_TRACE(made.Run.output);
    ASSERT_EQ(made.Run.status, 0);
    ExpectEveryClickFound(made.Run);
    ASSERT_TRUE(fs::exists(set));
    const std::string bump = MorphData(ReadAll(set), "Bump");
    ASSERT_FALSE(bump.empty());
    ASSERT_FALSE(AllZero(bump)) << "the stroke sculpted Bump";

    std::vector<std::string> second = {"f:" + set, "click:[u]F[/u]ile", "click:[u]I[/u]mport...", "wait:300",
                                       "click:Merge Set", "click:Ok", "wait:300", "usetool:Bulge Chisel", "report",
                                       "mesh"};
    second.insert(second.end(), kStroke.begin(), kStroke.end());
    for (const std::string& s : {std::string("mesh"), std::string("report")}) second.push_back(s);
    second.insert(second.end(), exportSet.begin(), exportSet.end());
    second.push_back("f:" + again);
    second.push_back("click:Ok");
    const TScriptRun run = Steps(second);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Reports.size(), 2u);
    EXPECT_EQ(run.Reports[0].Unions, " [Bump] [Default Morph]");
    EXPECT_EQ(run.Reports[0].Current, "[Ball] [] [Default Morph]") << "the set's morphs replaced the ball's";
    EXPECT_EQ(run.Reports[1].Current, "[Ball] [Default Morph] [Default Morph]");

    const std::vector<TMesh> mesh = Meshes(run.Run.output);
    ASSERT_EQ(mesh.size(), 2u);
    EXPECT_EQ(mesh[1].Undo, mesh[0].Undo + 1) << "the stroke is one undo step";
    EXPECT_GT(std::abs(mesh[1].Positions - mesh[0].Positions) + std::abs(mesh[1].Normals - mesh[0].Normals), 0.5)
        << "the stroke changed the ball";

    ASSERT_TRUE(fs::exists(again));
    const std::string written = ReadAll(again);
    EXPECT_FALSE(AllZero(MorphData(written, "Default Morph"))) << "the stroke went into the Default Morph";
    EXPECT_EQ(MorphData(written, "Bump"), bump) << "the morph read from the set kept its shape";
}

namespace {

class KestruneVessunaMorphFigureSeams : public KestruneVessunaFigureRun {
protected:
    TScriptRun Steps(const std::vector<std::string>& steps)
    {
        return ReadScriptRun(KestruneVessunaRun::Steps(steps));
    }
};

} // namespace

// A figure's chest sculpted into a new morph whose strength is then typed as
// 50 in its Manager row: the MOR pose file holds the morph's whole moves (the
// strength is the dial's business), the OBJ holds the shape on screen (the
// figure plus half of each move), and the project opened again writes the
// same pose file.
TEST_F(KestruneVessunaMorphFigureSeams, AHalfStrengthMorphIsWrittenWholeToThePoseFileAndHalfToTheObj)
{
    const std::vector<std::string> make = {"f:" + Figure.string(), "c:404", "click:Ok", "wait:300", "c:208",
                                           "k:Bump", "click:Ok"};
    std::vector<std::string> look = make;
    for (const char* s : {"click:Manager", "wait:300", "node:Bump", "node:Edit Field"}) look.push_back(s);
    const TScriptRun where = Steps(look);
    ASSERT_EQ(where.Run.status, 0) << where.Run.output;
    ASSERT_TRUE(where.Nodes.count("Bump")) << where.Run.output;
    const TNodeRect row = where.Nodes.at("Bump");
    // The row's strength field: the visible edit field level with the row.
    TNodeRect field;
    for (const std::string& line : LinesAfter(where.Run.output, "KSN_TEST_NODE Edit Field ")) {
        TNodeRect r;
        if ((std::istringstream(line) >> r.x >> r.y >> r.w >> r.h >> r.visible) && r.visible &&
            std::abs(r.y - row.y) <= 4 && r.x > row.x)
            field = r;
    }
    ASSERT_GT(field.w, 30) << where.Run.output;
    // A drag across the field's text (left of its arrow) selects it for typing.
    const int y = field.y + field.h / 2;
    const std::vector<std::string> typeHalf = {"p:" + At(field.x + field.w - 20, y), "m:" + At(field.x + 10, y),
                                               "m:" + At(field.x + 2, y), "r:" + At(field.x + 2, y), "k:50\\r",
                                               "wait:300"};

    const std::string pose = Out("Bump.PZ2"), again = Out("Again.PZ2"), obj = Out("Half.OBJ");
    const std::string project = Out("Half.Kestrune");
    const std::vector<std::string> exportPose = {"click:[u]F[/u]ile", "click:[u]E[/u]xport...",
                                                 "click:MOR Injection File", "click:Ok", "wait:300"};
    std::vector<std::string> evening = make;
    for (const char* s : {"usetool:Bulge Chisel", "vp:-0.1,0.55", "vm:0.0,0.54", "vm:0.05,0.53", "vr:0.08,0.53",
                          "click:Manager", "wait:300"})
        evening.push_back(s);
    evening.insert(evening.end(), typeHalf.begin(), typeHalf.end());
    evening.push_back("f:" + pose);
    evening.insert(evening.end(), exportPose.begin(), exportPose.end());
    for (const std::string& s : {"f:" + obj, std::string("click:[u]F[/u]ile"), std::string("click:[u]E[/u]xport..."),
                                 std::string("click:OBJ File"), std::string("click:Ok"), std::string("wait:300"),
                                 "f:" + project, std::string("c:378"), std::string("wait:300")})
        evening.push_back(s);
    const TScriptRun run = Steps(evening);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_TRUE(fs::exists(pose) && fs::exists(obj) && fs::exists(project));

    auto deltas = Deltas(pose);
    EXPECT_EQ(deltas.count("hip:1"), 0u) << "the stroke stayed on the chest";
    const std::map<int, std::array<double, 3>> chest = deltas["chest:1"];
    ASSERT_GT(chest.size(), 5u) << "the sculpted chest is in the pose file";

    const std::vector<std::array<double, 3>> figure = Vertices(Geometry), shown = Vertices(obj);
    ASSERT_EQ(figure.size(), size_t(2 * kPartVertices));
    ASSERT_EQ(shown.size(), figure.size());
    double largest = 0.0;
    for (size_t i = 0; i < figure.size(); ++i) {
        const bool onChest = i >= size_t(kPartVertices);
        const auto found = onChest ? chest.find(int(i) - kPartVertices) : chest.end();
        for (size_t c = 0; c < 3; ++c) {
            const double move = found == chest.end() ? 0.0 : found->second[c];
            largest = std::max(largest, std::abs(move));
            EXPECT_NEAR(shown[i][c] - figure[i][c], 0.5 * move, 2e-7) << "vertex " << i;
        }
    }
    EXPECT_GT(largest, 1e-3) << "the moves are large enough to tell half from whole";

    std::vector<std::string> reopened = {"f:" + project, "c:368", "wait:500", "f:" + again};
    reopened.insert(reopened.end(), exportPose.begin(), exportPose.end());
    const TScriptRun second = Steps(reopened);
    SCOPED_TRACE(second.Run.output);
    ASSERT_EQ(second.Run.status, 0);
    ExpectEveryClickFound(second.Run);
    ASSERT_TRUE(fs::exists(again));
    EXPECT_EQ(ReadAll(again), ReadAll(pose)) << "the reopened project writes the same pose file";
}
