// Runs the program as a user would: from the repository folder, on an Xvfb
// screen of a chosen size, with a temporary home and temporary folder, and
// with the executable's test hooks (KSN_TEST_DIALOGS, KSN_TEST_PROBE_PIXEL,
// KSN_TEST_SCRIPT) answering its boxes and reporting what it drew.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace ksn_run {

struct TRun {
    int status = -1;   // exit status; 124 when the time ran out
    std::string output;
};

class KestruneVessunaRun : public testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() /
               ("ksn_exe_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "home");
        fs::create_directories(root / "tmp");
    }
    void TearDown() override { fs::remove_all(root); }

    TRun Run(const std::string& screen, const std::string& environment, const std::string& arguments = "")
    {
        std::string command = "cd '" KSN_SOURCE_DIR "' && env HOME='" + (root / "home").string() + "' TMPDIR='" +
                              (root / "tmp").string() + "' " + environment +
                              " timeout 120 xvfb-run -a -s '-screen 0 " + screen + "' '" KSN_EXECUTABLE "' " +
                              arguments + " 2>/dev/null";
        TRun run;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return run;
        std::array<char, 4096> buffer;
        size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
        int raw = ::pclose(pipe);
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return run;
    }

    // One run of the program on the usual screen with dialogs answered by the
    // test layer, driven by a test script.
    TRun Script(const std::string& script)
    {
        return Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='" + script + "'");
    }

    // Temporary files of the virtual-memory store left in the temporary folder.
    int StoreFilesLeft() const
    {
        int count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root / "tmp")) {
            if (!entry.is_regular_file()) continue;
            std::ifstream file(entry.path(), std::ios::binary);
            std::string head(23, '\0');
            file.read(head.data(), 23);
            if (head == "KSN-VIRTUAL-MEMORY-FILE") ++count;
        }
        return count;
    }

    fs::path root;
};

// What the script's report said.
struct TReport {
    std::string Objects, Unions, Manager;
    std::string TreeRows;   // " [depth:caption]..." of the Manager tree, in order
    std::string Current;    // "[object] [morph] [morph union]"
    std::vector<std::string> Messages;
    int Centre[3] = {-1, -1, -1}, Corner[3] = {-1, -1, -1};
    int Viewport[4] = {-1, -1, -1, -1};   // the first viewport panel: x, y, width, height in window pixels
    bool Complete = false;
};

// Every report of the run, in order.
inline std::vector<TReport> ReadReports(const std::string& output)
{
    std::vector<TReport> reports;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        auto value = [&](const char* key) -> const char* {
            const size_t n = std::strlen(key);
            return line.compare(0, n, key) == 0 ? line.c_str() + n : nullptr;
        };
        if (value("KSN_TEST_OBJECTS")) reports.emplace_back();
        if (reports.empty()) continue;
        TReport& r = reports.back();
        if (const char* v = value("KSN_TEST_OBJECTS")) r.Objects = v;
        if (const char* v = value("KSN_TEST_TREE_ROWS")) r.TreeRows = v;
        if (const char* v = value("KSN_TEST_CURRENT ")) r.Current = v;
        if (const char* v = value("KSN_TEST_MORPH_UNIONS")) r.Unions = v;
        if (const char* v = value("KSN_TEST_MANAGER")) r.Manager = v;
        if (const char* v = value("KSN_TEST_MESSAGE ")) r.Messages.push_back(v);
        if (const char* v = value("KSN_TEST_VIEWPORT0 ")) {
            std::istringstream in(v);
            in >> r.Centre[0] >> r.Centre[1] >> r.Centre[2] >> r.Corner[0] >> r.Corner[1] >> r.Corner[2];
        }
        if (const char* v = value("KSN_TEST_VIEWPORT0_RECT ")) {
            std::istringstream in(v);
            in >> r.Viewport[0] >> r.Viewport[1] >> r.Viewport[2] >> r.Viewport[3];
        }
        if (value("KSN_TEST_REPORTED")) r.Complete = true;
    }
    return reports;
}

// The run's first report.
inline TReport ReadReport(const std::string& output)
{
    std::vector<TReport> reports = ReadReports(output);
    return reports.empty() ? TReport() : reports.front();
}

// One "px:x,y" step's answer.
struct TPixel {
    int X = 0, Y = 0, Rgb[3] = {-1, -1, -1};
    int Sum() const { return Rgb[0] + Rgb[1] + Rgb[2]; }
};

// Every pixel the script read back, in script order.
inline std::vector<TPixel> ReadPixels(const std::string& output)
{
    std::vector<TPixel> pixels;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const std::string key = "KSN_TEST_PIXEL_AT ";
        if (line.compare(0, key.size(), key) != 0) continue;
        TPixel p;
        std::istringstream(line.substr(key.size())) >> p.X >> p.Y >> p.Rgb[0] >> p.Rgb[1] >> p.Rgb[2];
        pixels.push_back(p);
    }
    return pixels;
}

// The object at the centre of the first viewport stands out from the
// background near its corner.
inline bool ObjectDrawn(const TReport& r)
{
    int difference = 0;
    for (int i = 0; i < 3; ++i) difference += std::abs(r.Centre[i] - r.Corner[i]);
    return r.Centre[0] >= 0 && r.Corner[0] >= 0 && difference > 30;
}

inline bool HasMessage(const TReport& r, const std::string& text)
{
    for (const std::string& m : r.Messages)
        if (m.find(text) != std::string::npos) return true;
    return false;
}

// The rest of every output line that starts with `key`, in order.
inline std::vector<std::string> LinesAfter(const std::string& output, const std::string& key)
{
    std::vector<std::string> found;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, key.size(), key) == 0) found.push_back(line.substr(key.size()));
    return found;
}

// A widget's rectangle as "node:NAME" reports it.
struct TNodeRect {
    int x = 0, y = 0, w = 0, h = 0, visible = 0;
    std::string Centre() const { return std::to_string(x + w / 2) + "," + std::to_string(y + h / 2); }
};

// One "mesh" step's report: the undo and redo steps, and the sums of the
// current object's positions and normals.
struct TMesh {
    int Undo = -1, Redo = -1;
    double Positions = 0.0, Normals = 0.0;
};

inline std::vector<TMesh> Meshes(const std::string& output)
{
    std::vector<TMesh> meshes;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MESH ")) {
        TMesh m;
        std::istringstream(line) >> m.Undo >> m.Redo >> m.Positions >> m.Normals;
        meshes.push_back(m);
    }
    return meshes;
}

// The first visible widget of each name that the run reported.
inline std::map<std::string, TNodeRect> Nodes(const std::string& output)
{
    std::map<std::string, TNodeRect> nodes;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_NODE ")) {
        // The name may hold blanks: the five numbers end the line.
        size_t cut = line.size();
        for (int i = 0; i < 5 && cut != std::string::npos; ++i) cut = line.rfind(' ', cut - 1);
        if (cut == std::string::npos) continue;
        const std::string name = line.substr(0, cut);
        std::istringstream in(line.substr(cut));
        TNodeRect r;
        if (!(in >> r.x >> r.y >> r.w >> r.h >> r.visible) || !r.visible || nodes.count(name)) continue;
        nodes[name] = r;
    }
    return nodes;
}

// A run of a script with every box answered Yes, read: its reports, pixels
// and widgets.
struct TScriptRun {
    TRun Run;
    std::vector<TReport> Reports;
    std::vector<TPixel> Pixels;
    std::map<std::string, TNodeRect> Nodes;
    bool Says(const std::string& text) const { return Run.output.find(text) != std::string::npos; }
};

inline TScriptRun ReadScriptRun(TRun run)
{
    TScriptRun r;
    r.Run = std::move(run);
    r.Reports = ReadReports(r.Run.output);
    r.Pixels = ReadPixels(r.Run.output);
    r.Nodes = Nodes(r.Run.output);
    return r;
}

} // namespace ksn_run

using namespace ksn_run;
