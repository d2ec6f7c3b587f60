// A chisel stroke in the real program, driven at window pixels: the ball's
// pixels change; the right button, during a stroke or after one, neither
// dents the mesh outside a stroke nor joins the last undo step; undo and redo
// give back shape and shading; and a stroke in the Left view still works.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TRun {
    int status = -1;   // exit status; 124 when the time ran out
    std::string output;
};

struct TMesh {
    int Undo = -1, Redo = -1;
    double Positions = 0.0, Normals = 0.0;
};

using TPixel = std::array<int, 3>;

class KestruneVessunaStroke : public testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("ksn_stroke_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "home");
        fs::create_directories(root / "tmp");
    }
    void TearDown() override { fs::remove_all(root); }

    TRun Run(const std::string& script)
    {
        const std::string command = "cd '" KSN_SOURCE_DIR "' && env HOME='" + (root / "home").string() +
                                    "' TMPDIR='" + (root / "tmp").string() +
                                    "' KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='" + script +
                                    "' timeout 120 xvfb-run -a -s '-screen 0 1280x1024x24' '" KSN_EXECUTABLE
                                    "' 2>/dev/null";
        TRun run;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return run;
        std::array<char, 4096> buffer;
        size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
        const int raw = ::pclose(pipe);
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return run;
    }

    fs::path root;
};

// Every line of the output that starts with key, without the key.
std::vector<std::string> Lines(const std::string& output, const std::string& key)
{
    std::vector<std::string> found;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, key.size(), key) == 0) found.push_back(line.substr(key.size()));
    return found;
}

std::vector<TMesh> Meshes(const std::string& output)
{
    std::vector<TMesh> meshes;
    for (const std::string& line : Lines(output, "KSN_TEST_MESH ")) {
        TMesh m;
        std::istringstream(line) >> m.Undo >> m.Redo >> m.Positions >> m.Normals;
        meshes.push_back(m);
    }
    return meshes;
}

std::vector<TPixel> Pixels(const std::string& output)
{
    std::vector<TPixel> pixels;
    for (const std::string& line : Lines(output, "KSN_TEST_PIXEL_AT ")) {
        int x = 0, y = 0;
        TPixel p{-1, -1, -1};
        std::istringstream(line) >> x >> y >> p[0] >> p[1] >> p[2];
        pixels.push_back(p);
    }
    return pixels;
}

std::string Point(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

// The largest difference of one channel over a group of points.
int Largest(const std::vector<TPixel>& a, const std::vector<TPixel>& b)
{
    int largest = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(a[i][c] - b[i][c]));
    return largest;
}

std::string Show(const std::vector<TPixel>& pixels)
{
    std::ostringstream text;
    for (const TPixel& p : pixels) text << "(" << p[0] << " " << p[1] << " " << p[2] << ") ";
    return text.str();
}

} // namespace

TEST_F(KestruneVessunaStroke, TheRightButtonLeavesStrokesAndUndoStepsAloneAndUndoRedoRestoreTheShading)
{
    // Where the first viewport lies in this layout; the ball sits at its centre.
    const TRun layout = Run("node:Viewport 0;quit");
    int vx = 0, vy = 0, vw = 0, vh = 0, shown = 0;
    const std::vector<std::string> node = Lines(layout.output, "KSN_TEST_NODE Viewport 0 ");
    ASSERT_EQ(node.size(), 1u) << layout.output;
    std::istringstream(node[0]) >> vx >> vy >> vw >> vh >> shown;
    ASSERT_GT(vw, 300);
    ASSERT_GT(vh, 300);
    const int cx = vx + vw / 2, cy = vy + vh / 2;
    auto at = [&](int dx, int dy) { return Point(cx + dx, cy + dy); };

    // Five points on the ball, read after the pointer has moved off it (to a
    // new pixel each time, so that the move is not dropped as a repeat).
    int away = 0;
    auto look = [&] {
        ++away;
        return "h:" + Point(vx + 20 + 3 * away, vy + vh - 20) + ";px:" + at(0, 0) + ";px:" + at(20, 5) +
               ";px:" + at(35, 10) + ";px:" + at(-30, -25) + ";px:" + at(10, 45) + ";mesh";
    };
    auto stroke = [&] {
        return "p:" + at(0, 0) + ";m:" + at(10, 0) + ";m:" + at(20, 5) + ";m:" + at(30, 10) + ";m:" + at(40, 10) +
               ";r:" + at(40, 10);
    };
    // The morph becomes current as a user makes it so today: the Morph tab,
    // the Manager tab, the Morphs folder's expander and the morph's row.
    std::string script = "c:418;click:Manager;click:Morphs@-6,5;click:Default Morph;usetool:Bulge Chisel;tool;";
    script += look();                                                                     // 0 untouched
    script += ";" + stroke() + ";" + look();                                              // 1 a stroke
    script += ";P:" + at(-20, -20) + ";M:" + at(-40, -30) + ";M:" + at(-60, -40) + ";R:" + at(-60, -40) + ";" +
              look();                                                                     // 2 a right drag
    script += ";c:148;" + look();                                                         // 3 undo
    script += ";c:149;" + look();                                                         // 4 redo
    script += ";p:" + at(0, 30) + ";m:" + at(10, 30) + ";P:" + at(10, 30) + ";M:" + at(20, 35) + ";M:" +
              at(30, 40) + ";R:" + at(30, 40) + ";m:" + at(40, 40) + ";r:" + at(40, 40) + ";" +
              look();                                                                     // 5 right during a stroke
    script += ";click:Front;click:Left;" + look();                                        // 6 the Left view
    script += ";" + stroke() + ";" + look() + ";report;quit";                             // 7 a stroke there

    const TRun run = Run(script);
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("KSN_TEST_TOOL Bulge Chisel"), std::string::npos);
    EXPECT_EQ(run.output.find("KSN_TEST_NODE"), std::string::npos) << "every widget clicked was there";
    EXPECT_EQ(run.output.find("Please choose a 'current' morph target."), std::string::npos);
    const std::vector<TMesh> mesh = Meshes(run.output);
    const std::vector<TPixel> all = Pixels(run.output);
    ASSERT_EQ(mesh.size(), 8u);
    ASSERT_EQ(all.size(), 40u);
    std::vector<std::vector<TPixel>> px;
    for (size_t i = 0; i < 8; ++i) px.emplace_back(all.begin() + 5 * i, all.begin() + 5 * i + 5);
    const double close = 1e-3;   // checksums of the same shape, resolved again after an undo or a redo

    // 1. The stroke changes the ball, as one undo step.
    EXPECT_EQ(mesh[0].Undo, 0);
    EXPECT_EQ(mesh[1].Undo, 1);
    EXPECT_GT(std::fabs(mesh[1].Positions - mesh[0].Positions), 1.0);
    EXPECT_GT(Largest(px[1], px[0]), 4) << Show(px[0]) << "| " << Show(px[1]);

    // 2. A right drag after it changes neither the mesh nor the picture.
    EXPECT_EQ(mesh[2].Undo, 1);
    EXPECT_EQ(mesh[2].Positions, mesh[1].Positions);
    EXPECT_EQ(mesh[2].Normals, mesh[1].Normals);
    EXPECT_LE(Largest(px[2], px[1]), 2) << Show(px[1]) << "| " << Show(px[2]);

    // 3, 4. Undo and redo give back shape and shading.
    EXPECT_EQ(mesh[3].Undo, 0);
    EXPECT_EQ(mesh[3].Redo, 1);
    EXPECT_NEAR(mesh[3].Positions, mesh[0].Positions, close);
    EXPECT_NEAR(mesh[3].Normals, mesh[0].Normals, close);
    EXPECT_LE(Largest(px[3], px[0]), 2) << Show(px[0]) << "| " << Show(px[3]);
    EXPECT_EQ(mesh[4].Undo, 1);
    EXPECT_EQ(mesh[4].Redo, 0);
    EXPECT_NEAR(mesh[4].Positions, mesh[1].Positions, close);
    EXPECT_NEAR(mesh[4].Normals, mesh[1].Normals, close);
    EXPECT_LE(Largest(px[4], px[1]), 2) << Show(px[1]) << "| " << Show(px[4]);

    // 5. A right press during a stroke is part of nothing: the stroke goes
    // on and ends at the first release, one undo step.
    EXPECT_EQ(mesh[5].Undo, 2);
    EXPECT_GT(std::fabs(mesh[5].Positions - mesh[4].Positions), 1.0);

    // 6, 7. The Left view shows the ball from the side, and a stroke there changes it.
    EXPECT_NE(run.output.find("Setting the viewport to \"left\""), std::string::npos);
    EXPECT_EQ(mesh[6].Positions, mesh[5].Positions);
    EXPECT_EQ(mesh[7].Undo, 3);
    EXPECT_GT(std::fabs(mesh[7].Positions - mesh[6].Positions), 1.0);
    EXPECT_GT(Largest(px[7], px[6]), 4) << Show(px[6]) << "| " << Show(px[7]);
}
