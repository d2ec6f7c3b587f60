// A figure imported with Weld Vertices is sculpted across the seam where its
// two body parts each carry a copy of a row of vertices; the morph set saved
// then is read into the same figure imported without welding, where every
// copy stands on its own: the seam must stay closed there too.
#include "KestruneVessuna_Run.h"

#include <cmath>

namespace {

constexpr int kGrid = 20;   // quads along each side of a body part
constexpr int kPartVertices = (kGrid + 1) * (kGrid + 1);

class KestruneVessunaWeldSeams : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        const fs::path runtime = root / "Poser" / "Runtime";
        fs::create_directories(runtime / "Libraries" / "Character");
        fs::create_directories(runtime / "Geometries" / "fig");
        fs::create_directories(root / "out");
        Figure = runtime / "Libraries" / "Character" / "fig.cr2";
        Geometry = runtime / "Geometries" / "fig" / "fig.obj";
        // Two flat body parts, hip (y 0..1) and chest (y 1..2), each a grid
        // of quads with its own vertices.
        std::ofstream o(Geometry, std::ios::binary);
        for (int part = 0; part < 2; ++part)
            for (int j = 0; j <= kGrid; ++j)
                for (int i = 0; i <= kGrid; ++i)
                    o << "v " << double(i) / kGrid * 2 - 1 << " " << part + double(j) / kGrid << " 0\n";
        o << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl skin\n";
        for (int part = 0; part < 2; ++part) {
            o << "g " << (part == 0 ? "hip" : "chest") << "\n";
            for (int j = 0; j < kGrid; ++j)
                for (int i = 0; i < kGrid; ++i) {
                    const int a = part * kPartVertices + j * (kGrid + 1) + i + 1;
                    o << "f " << a << "/1 " << a + 1 << "/2 " << a + kGrid + 2 << "/3 " << a + kGrid + 1 << "/4\n";
                }
        }
        o.close();
        std::ofstream(Figure, std::ios::binary)
            << "{\nversion\n\t{\n\tnumber 4.01\n\t}\nfigureResFile :Runtime:Geometries:fig:fig.obj\n"
               "actor BODY:1\n\t{\n\tstorageOffset 0 0 0\n\tgeometryObj\n\t}\n"
               "actor hip:1\n\t{\n\tstorageOffset 0 0 0\n\tgeometryObj\n\t}\n"
               "actor chest:1\n\t{\n\tstorageOffset 0 0 0\n\tgeometryObj\n\t}\n"
               "actor BODY:1\n\t{\n\tname Body\n\tchannels\n\t\t{\n\t\t}\n\t}\n"
               "actor hip:1\n\t{\n\tname Hip\n\torigin 0 0.5 0\n\tchannels\n\t\t{\n\t\t}\n\t}\n"
               "actor chest:1\n\t{\n\tname Chest\n\torigin 0 1.5 0\n\tchannels\n\t\t{\n\t\t}\n\t}\n"
               "figure\n\t{\n\tname Figure 1\n\troot BODY\n\tmaterial skin\n\t\t{\n"
               "\t\tKdColor 1.0000 0.5000 0.2500 1.0\n\t\ttextureMap NO_MAP\n\t\t}\n\t}\n}\n";
    }

    TRun Steps(const std::vector<std::string>& steps)
    {
        std::string script;
        for (const std::string& s : steps) script += s + ";";
        const TRun run = Script(script + "quit");
        for (const std::string& click : LinesAfter(run.output, "KSN_TEST_CLICK "))
            EXPECT_EQ(click.find(" none"), std::string::npos) << click;
        return run;
    }

    std::string Out(const char* name) const { return (root / "out" / name).string(); }

    fs::path Figure, Geometry;
};

// The "v" lines of an OBJ file.
std::vector<std::array<double, 3>> Vertices(const fs::path& path)
{
    std::vector<std::array<double, 3>> vertices;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("v ", 0) != 0) continue;
        std::array<double, 3> v{};
        std::istringstream(line.substr(2)) >> v[0] >> v[1] >> v[2];
        vertices.push_back(v);
    }
    return vertices;
}

} // namespace

// The set is saved right after the stroke, after the stroke was undone and
// redone (148 undo, 149 redo), or from the project saved and opened again.
TEST_F(KestruneVessunaWeldSeams, AMorphSetSculptedOnAWeldedFigureKeepsTheSeamClosedWithoutTheWeld)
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
