// Morph targets carried between projects and files in the real program,
// driven at window pixels: what a chisel stroke does after a morph set was
// read in, and what the files written from the result hold.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaMorphLayerSeams : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        fs::create_directories(root / "out");
    }

    TScriptRun Steps(const std::vector<std::string>& steps)
    {
        return ReadScriptRun(KestruneVessunaRun::Steps(steps));
    }

    std::string Out(const char* name) const { return (root / "out" / name).string(); }
};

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
