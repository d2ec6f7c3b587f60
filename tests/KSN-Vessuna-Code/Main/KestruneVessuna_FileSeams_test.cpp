// A figure's way through the real program, driven at window pixels: File >
// Import of a CR2 figure, a stroke of the Bulge Chisel on it, File > Export of
// a morph set, of the OBJ and of the CR2 through the CR2 Export Wizard; then
// the stroke undone and the morph set imported again, replacing the morphs.
#include "KestruneVessuna_Run.h"

#include <cmath>

namespace {

class KestruneVessunaFileSeams : public KestruneVessunaFigureRun {
protected:
    // Where a picture of the CR2 Export Wizard is (0 the first, Simple
    // Morph(s); 2 the third, New Character), for a figure imported by
    // `import`: left of the first title, the pictures 128 pixels high.
    std::string WizardPicture(const std::vector<std::string>& import, int which = 0)
    {
        std::vector<std::string> steps = import;
        for (const char* s : {"click:[u]F[/u]ile", "click:[u]E[/u]xport...", "click:CR2 File",
                              "click:CR2 Export Wizard", "node:Simple Morph(s)"})
            steps.push_back(s);
        const TRun find = Steps(steps);
        const std::map<std::string, TNodeRect> nodes = Nodes(find.output);
        if (!nodes.count("Simple Morph(s)")) return "";
        const TNodeRect title = nodes.at("Simple Morph(s)");
        return std::to_string(title.x - 128 - 8) + "," + std::to_string(title.y + 64 + 128 * which);
    }
};

// The positions checksum of each "mesh" step.
std::vector<double> Shapes(const std::string& output)
{
    std::vector<double> shapes;
    for (const TMesh& mesh : Meshes(output)) shapes.push_back(mesh.Positions);
    return shapes;
}

} // namespace

// The sculpted shape reaches the OBJ and the CR2 with the same numbers, and
// a morph set brings it back: the object shows the set's morphs as soon as
// the set is read (it kept the old shape until some later edit).
TEST_F(KestruneVessunaFileSeams, ASculptedFigureLeavesAndComesBackThroughItsFiles)
{
    const std::vector<std::string> import = {"f:" + Figure.string(), "c:404", "click:Ok"};
    const std::vector<std::string> openExport = {"click:[u]F[/u]ile", "click:[u]E[/u]xport..."};

    const std::string picture = WizardPicture(import);
    ASSERT_FALSE(picture.empty());

    std::vector<std::string> steps = import;
    for (const char* s : {"mesh", "usetool:Bulge Chisel", "vp:0.02,0.55", "vm:0.05,0.54", "vm:0.08,0.53",
                          "vr:0.08,0.53", "mesh"})
        steps.push_back(s);
    const std::vector<std::pair<std::string, std::string>> exports = {
        {"Morph Set", Out("fig.MorSet")}, {"OBJ File", Out("fig.OBJ")}};
    for (const auto& [type, path] : exports) {
        steps.insert(steps.end(), openExport.begin(), openExport.end());
        for (const std::string& s : {"click:" + type, "f:" + path, std::string("click:Ok")}) steps.push_back(s);
    }
    steps.insert(steps.end(), openExport.begin(), openExport.end());
    for (const std::string& s : {std::string("click:CR2 File"), std::string("click:CR2 Export Wizard"),
                                 "p:" + picture, "r:" + picture, "f:" + Out("fig.CR2"), std::string("click:Ok")})
        steps.push_back(s);
    // 148: undo the stroke. Then the set again, replacing the morphs.
    for (const std::string& s : {std::string("c:148"), std::string("mesh"), "f:" + Out("fig.MorSet"),
                                 std::string("c:404"), std::string("click:Merge Set"), std::string("click:Ok"),
                                 std::string("mesh"), std::string("report")})
        steps.push_back(s);
    const TRun run = Steps(steps);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    EXPECT_EQ(ReadReport(run.output).Objects, " [Ball]{3456} [fig.cr2]{800}");

    const std::vector<double> shapes = Shapes(run.output);
    ASSERT_EQ(shapes.size(), 4u);
    const double scale = std::abs(shapes[0]);
    EXPECT_GT(std::abs(shapes[1] - shapes[0]), 1e-4 * scale) << "the stroke moved the figure";
    EXPECT_NEAR(shapes[2], shapes[0], 1e-7 * scale) << "the undo put it back";
    EXPECT_NEAR(shapes[3], shapes[1], 1e-6 * scale) << "the morph set gives it the sculpted shape";

    // The OBJ holds the sculpted shape; the CR2 holds the same moves as
    // deltas of the chest, numbered within the chest.
    const std::vector<std::array<double, 3>> before = Vertices(Geometry), after = Vertices(Out("fig.OBJ"));
    ASSERT_EQ(before.size(), size_t(2 * kPartVertices));
    ASSERT_EQ(after.size(), before.size());
    std::ifstream cr2(Out("fig.CR2"));
    ASSERT_TRUE(cr2.good());
    std::map<int, std::array<double, 3>> deltas;
    bool inChest = false, counted = false;
    for (std::string line; std::getline(cr2, line);) {
        const size_t first = line.find_first_not_of('\t');
        if (first == std::string::npos) continue;
        line = line.substr(first);
        if (line.rfind("actor ", 0) == 0) inChest = line == "actor chest:1";
        if (inChest && line == "numbDeltas " + std::to_string(kPartVertices)) counted = true;
        if (!inChest || line.rfind("d ", 0) != 0) continue;
        int index = -1;
        std::array<double, 3> d{};
        std::istringstream(line.substr(2)) >> index >> d[0] >> d[1] >> d[2];
        deltas[index] = d;
    }
    EXPECT_TRUE(counted);
    EXPECT_GT(deltas.size(), 5u);
    int moved = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        const bool chest = i >= size_t(kPartVertices);
        const auto found = chest ? deltas.find(int(i) - kPartVertices) : deltas.end();
        for (int c = 0; c < 3; ++c) {
            const double expected = found == deltas.end() ? 0.0 : found->second[size_t(c)];
            EXPECT_NEAR(after[i][size_t(c)] - before[i][size_t(c)], expected, 2e-7) << "vertex " << i;
        }
        moved += found != deltas.end();
    }
    EXPECT_EQ(moved, int(deltas.size())) << "every delta names a chest vertex";
}

// A figure imported with Weld Vertices is sculpted across the seam where hip
// and chest each carry a copy of a row of vertices: in the figure and in the
// MOR pose file both copies move alike (only one of each pair moved, so the
// parts came apart along the seam).
TEST_F(KestruneVessunaFileSeams, AWeldedSeamSculptedAcrossMovesInBothBodyParts)
{
    const std::vector<std::string> import = {"f:" + Figure.string(), "c:404", "click:Weld Vertices", "click:Ok"};
    const std::string picture = WizardPicture(import), newCharacter = WizardPicture(import, 2);
    ASSERT_FALSE(picture.empty());
    std::vector<std::string> steps = import;
    for (const std::string& s :
         {std::string("usetool:Bulge Chisel"), std::string("vp:-0.38,0.29"), std::string("vm:-0.36,0.27"),
          std::string("vm:-0.34,0.25"), std::string("vr:-0.32,0.23"), std::string("click:[u]F[/u]ile"),
          std::string("click:[u]E[/u]xport..."), std::string("click:CR2 File"),
          std::string("click:CR2 Export Wizard"), "p:" + picture, "r:" + picture, "f:" + Out("seam.CR2"),
          std::string("click:Ok"), std::string("click:[u]F[/u]ile"), std::string("click:[u]E[/u]xport..."),
          std::string("click:MOR Injection File"), "f:" + Out("Seam.PZ2"), std::string("click:Ok"),
          // New Character: the figure and then its new OBJ are asked for.
          std::string("click:[u]F[/u]ile"), std::string("click:[u]E[/u]xport..."), std::string("click:CR2 File"),
          std::string("click:CR2 Export Wizard"), "p:" + newCharacter, "r:" + newCharacter,
          "f:" + Out("new.CR2"), "f:" + Out("new.OBJ"), std::string("click:Ok"), std::string("report")})
        steps.push_back(s);
    const TRun run = Steps(steps);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);

    for (const char* name : {"seam.CR2", "Seam.PZ2"}) {
        SCOPED_TRACE(name);
        auto deltas = Deltas(Out(name));
        std::map<int, std::array<double, 3>>& hip = deltas["hip:1"];
        std::map<int, std::array<double, 3>>& chest = deltas["chest:1"];
        int seamMoves = 0;
        // Hip's top row and chest's bottom row are the two copies of the seam.
        for (int i = 0; i <= kGrid; ++i) {
            const int top = kGrid * (kGrid + 1) + i;
            const std::array<double, 3> zero{};
            const std::array<double, 3> a = hip.count(top) ? hip[top] : zero;
            const std::array<double, 3> b = chest.count(i) ? chest[i] : zero;
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[size_t(c)], b[size_t(c)], 1e-7) << "seam vertex " << i;
            seamMoves += std::abs(a[2]) > 1e-3;
        }
        EXPECT_GT(seamMoves, 1) << "the stroke crossed the seam";
    }

    // The new OBJ keeps both copies of the seam, in one place.
    const std::vector<std::array<double, 3>> before = Vertices(Geometry), after = Vertices(Out("new.OBJ"));
    ASSERT_EQ(after.size(), before.size());
    int seamMoves = 0;
    for (int i = 0; i <= kGrid; ++i) {
        const size_t hip = size_t(kGrid * (kGrid + 1) + i), chest = size_t(kPartVertices + i);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(after[hip][size_t(c)], after[chest][size_t(c)], 1e-7) << i;
        seamMoves += std::abs(after[hip][2] - before[hip][2]) > 1e-3;
    }
    EXPECT_GT(seamMoves, 1);
    EXPECT_NE(ReadAll(Out("new.CR2")).find("figureResFile " + Out("new.OBJ")), std::string::npos);
}

// A figure imported with Weld Vertices is sculpted across the seam where its
// two body parts each carry a copy of a row of vertices; the morph set saved
// then is read into the same figure imported without welding, where every
// copy stands on its own: the seam must stay closed there too.
// The set is saved right after the stroke, after the stroke was undone and
// redone (148 undo, 149 redo), or from the project saved and opened again.
TEST_F(KestruneVessunaFileSeams, AMorphSetSculptedOnAWeldedFigureKeepsTheSeamClosedWithoutTheWeld)
{
    const std::vector<std::string> exportOpen = {"click:[u]F[/u]ile", "click:[u]E[/u]xport..."};
    const fs::path project = root / "out" / "Welded.Kestrune";
    const struct {
        const char* name;
        std::vector<std::string> afterStroke;
        bool reopen;   // the set is saved from the project saved (378) and opened again
    } cases[] = {{"stroke", {}, false},
                 {"undo-redo", {"c:148", "c:149"}, false},
                 {"save-reopen", {"f:" + project.string(), "c:378"}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string set = Out((std::string(c.name) + ".MorSet").c_str());
        const std::string obj = Out((std::string(c.name) + ".OBJ").c_str());
        std::vector<std::string> sculpt = {"f:" + Figure.string(), "c:404", "click:Weld Vertices", "click:Ok",
                                           "usetool:Bulge Chisel", "vp:-0.38,0.29", "vm:-0.36,0.27",
                                           "vm:-0.34,0.25", "vr:-0.32,0.23"};
        sculpt.insert(sculpt.end(), c.afterStroke.begin(), c.afterStroke.end());
        std::vector<std::string> saveSet = exportOpen;
        for (const std::string& s : {std::string("click:Morph Set"), "f:" + set, std::string("click:Ok")})
            saveSet.push_back(s);
        if (!c.reopen) sculpt.insert(sculpt.end(), saveSet.begin(), saveSet.end());
        const TRun first = Steps(sculpt);
        ASSERT_EQ(first.status, 0) << first.output;
        ExpectEveryClickFound(first);
        if (c.reopen) {
            ASSERT_TRUE(fs::exists(project)) << first.output;
            std::string script = "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='";
            for (const std::string& s : saveSet) script.append(s).append(";");
            script.append("quit'");
            std::string argument = "'";
            argument.append(project.string()).append("'");
            const TRun reopened = Run("1280x1024x24", script, argument);
            ASSERT_EQ(reopened.status, 0) << reopened.output;
        }

        // The same figure without the weld: each body part has its own copy.
        std::vector<std::string> reread = {"f:" + Figure.string(), "c:404", "click:Ok", "f:" + set,
                                           "c:404", "click:Merge Set", "click:Ok"};
        reread.insert(reread.end(), exportOpen.begin(), exportOpen.end());
        for (const std::string& s : {std::string("click:OBJ File"), "f:" + obj, std::string("click:Ok")})
            reread.push_back(s);
        const TRun second = Steps(reread);
        ASSERT_EQ(second.status, 0) << second.output;
        ExpectEveryClickFound(second);

        const std::vector<std::array<double, 3>> before = Vertices(Geometry), after = Vertices(obj);
        ASSERT_EQ(after.size(), before.size()) << second.output;
        int seamMoves = 0;
        // Hip's top row and chest's bottom row are the two copies of the seam.
        for (int i = 0; i <= kGrid; ++i) {
            const size_t hip = size_t(kGrid * (kGrid + 1) + i), chest = size_t(kPartVertices + i);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(after[hip][size_t(k)], after[chest][size_t(k)], 1e-6) << "seam vertex " << i;
            seamMoves += std::abs(after[hip][2] - before[hip][2]) > 1e-3;
        }
        EXPECT_GT(seamMoves, 1) << "the stroke crossed the seam";
    }
}
