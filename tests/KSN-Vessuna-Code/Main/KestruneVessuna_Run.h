// Runs the program as a user would: from the repository folder, on an Xvfb
// screen of its own of a chosen size, with a temporary home and temporary
// folder, and
// with the executable's test hooks (KSN_TEST_DIALOGS, KSN_TEST_PROBE_PIXEL,
// KSN_TEST_SCRIPT) answering its boxes and reporting what it drew.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

#include "KestruneVessuna_TestFiles.h"

namespace fs = std::filesystem;

namespace ksn_run {

struct TRun {
    int status = -1;   // exit status; 124 when the time ran out
    std::string output;
};

// A virtual screen for one run. The server picks a free display number
// itself (-displayfd): numbers picked by looking at lock files, as
// "xvfb-run -a" does, were now and then taken twice by runs started at once
// by parallel tests, and the second program then found no display.
class TScreen {
public:
    explicit TScreen(const std::string& geometry)
    {
        int fds[2];
        if (::pipe(fds) != 0) return;
        Pid = ::fork();
        if (Pid == 0) {
            // A server left behind by a test that died would hold nothing up,
            // but it would never end either.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::close(fds[0]);
            const int quiet = ::open("/dev/null", O_RDWR);
            for (int fd = 0; fd < 3; ++fd) ::dup2(quiet, fd);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry.c_str(), "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (Pid > 0) {
            std::string number;
            char c;
            while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
            if (!number.empty()) Display = ":" + number;
        }
        ::close(fds[0]);
    }
    ~TScreen()
    {
        if (Pid <= 0) return;
        ::kill(Pid, SIGTERM);
        ::waitpid(Pid, nullptr, 0);
    }
    TScreen(const TScreen&) = delete;
    TScreen& operator=(const TScreen&) = delete;

    std::string Display;   // ":N", empty when the server did not start

private:
    pid_t Pid = -1;
};

// The seconds one run may take before `timeout` ends it: 120, or
// KSN_TEST_RUN_SECONDS when that holds a whole number from 1 to 86400. A
// program built with ThreadSanitizer takes most of two minutes just to start.
inline int RunSeconds()
{
    const char* text = std::getenv("KSN_TEST_RUN_SECONDS");
    if (!text || !*text) return 120;
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    if (*end != '\0' || seconds < 1 || seconds > 86400) return 120;
    return static_cast<int>(seconds);
}

// The program the runs start: the one built beside the tests, or the one
// KSN_TEST_EXECUTABLE names (a ThreadSanitizer build of the program, driven
// by these same tests).
inline std::string Executable()
{
    const char* path = std::getenv("KSN_TEST_EXECUTABLE");
    return path && *path ? std::string(path) : std::string(KSN_EXECUTABLE);
}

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

    // folder: where the program starts, which decides its main folder (the
    // source tree's by default; a test's own, with its own brush libraries).
    TRun Run(const std::string& screen, const std::string& environment, const std::string& arguments = "",
             const std::string& folder = KSN_SOURCE_DIR)
    {
        TRun run;
        const TScreen own(screen);
        if (own.Display.empty()) {
            run.output = "Xvfb did not start";
            return run;
        }
        std::string command = "cd '" + folder + "' && env DISPLAY=" + own.Display + " HOME='" +
                              (root / "home").string() + "' TMPDIR='" + (root / "tmp").string() + "' " + environment +
                              " timeout " + std::to_string(RunSeconds()) + " '" + Executable() + "' " + arguments +
                              " 2>/dev/null";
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
    TRun Script(const std::string& script, const std::string& arguments = "",
                const std::string& folder = KSN_SOURCE_DIR)
    {
        return Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='" + script + "'", arguments, folder);
    }

    // The same, with the steps joined with ';' and the program quit at the end.
    TRun Steps(const std::vector<std::string>& steps)
    {
        std::string script;
        for (const std::string& s : steps) script += s + ";";
        return Script(script + "quit");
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

// How many of the report's messages hold `text`.
inline int CountMessages(const TReport& r, const std::string& text)
{
    int n = 0;
    for (const std::string& m : r.Messages) n += m.find(text) != std::string::npos;
    return n;
}

// The output lines of each run of the script step `step`, up to the next step.
inline std::vector<std::vector<std::string>> StepOutputs(const std::string& output, const std::string& step)
{
    std::vector<std::vector<std::string>> all;
    bool inside = false;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("KSN_TEST_STEP ", 0) == 0) {
            inside = line == "KSN_TEST_STEP " + step;
            if (inside) all.emplace_back();
        } else if (inside) {
            all.back().push_back(line);
        }
    }
    return all;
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
// "KSN_TEST_MESHCHECK vertices V tvertices T polygons P badindex N badtv N
// degenerate N duplicate N stalenormal N selected V P", one per "meshcheck" step.
struct TMeshCheck {
    int Vertices = -1, TVertices = -1, Polygons = -1, Duplicate = -1;
    int Broken = -1;   // bad vertex and texture-vertex indices, degenerate polygons and stale normals
    int SelectedVertices = -1, SelectedPolygons = -1;   // weighing more than a half
};

inline std::vector<TMeshCheck> MeshChecks(const std::string& output)
{
    std::vector<TMeshCheck> out;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MESHCHECK ")) {
        std::istringstream in(line);
        std::string word;
        TMeshCheck c;
        int badIndex = 0, badTV = 0, degenerate = 0, stale = 0;
        in >> word >> c.Vertices >> word >> c.TVertices >> word >> c.Polygons >> word >> badIndex >> word >> badTV >>
            word >> degenerate >> word >> c.Duplicate >> word >> stale >> word >> c.SelectedVertices >>
            c.SelectedPolygons;
        c.Broken = badIndex + badTV + degenerate + stale;
        out.push_back(c);
    }
    return out;
}

// One map layer as the "maplayers" probe reports it: name, blend type,
// strength in percent, state (V, L or H), whether it is current, how many
// texels of its image have paint and the image's checksum (both -1 when the
// current object's first map holds no image for it).
struct TMapLayer {
    std::string Name;
    int Blend = 0, Strength = 0;
    char State = '?';
    bool Current = false;
    long long Covered = -1, Checksum = -1;
    bool operator==(const TMapLayer&) const = default;
};

// Each "KSN_TEST_MAPLAYERS" line of a run, in order.
inline std::vector<std::vector<TMapLayer>> MapLayers(const std::string& output)
{
    std::vector<std::vector<TMapLayer>> out;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MAPLAYERS")) {
        std::vector<TMapLayer> layers;
        for (size_t open = line.find('['); open != std::string::npos; open = line.find('[', open + 1)) {
            const size_t close = line.find(']', open);
            if (close == std::string::npos) break;
            std::istringstream in(line.substr(open + 1, close - open - 1));
            TMapLayer l;
            std::getline(in, l.Name, '|');
            int current = 0;
            char bar = 0;
            in >> l.Blend >> bar >> l.Strength >> bar >> l.State >> bar >> current >> bar >> l.Covered >> bar >>
                l.Checksum;
            l.Current = current != 0;
            layers.push_back(l);
        }
        out.push_back(layers);
    }
    return out;
}

// The fingerprint line of every object, by name, from the object report
// numbered `report` (from 0) of a run.
inline std::map<std::string, std::string> Fingerprints(const std::string& output, size_t report)
{
    std::map<std::string, std::string> prints;
    size_t seen = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("KSN_TEST_OBJECTS", 0) == 0) ++seen;
        const std::string key = "KSN_TEST_FINGERPRINT ";
        if (seen != report + 1 || line.rfind(key, 0) != 0) continue;
        // The name may hold blanks: the vertex and polygon counts and the hash end the line.
        const std::string rest = line.substr(key.size());
        size_t cut = rest.size();
        for (int i = 0; i < 3 && cut != std::string::npos && cut > 0; ++i) cut = rest.rfind(' ', cut - 1);
        if (cut != std::string::npos) prints[rest.substr(0, cut)] = rest;
    }
    return prints;
}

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

// One viewport's lines of a "views" report.
struct TView {
    float LookAt[3] = {0, 0, 0};
    float Zoom = 0;
    int Auto = 0, Locked = 0;
    float Rotation[16] = {};
};

// One "views" report: the four viewports, the view history's stack sizes,
// the interaction hook's count, the GL error and the objects' transforms.
struct TViews {
    TView View[4];
    int Undo = -1, Redo = -1, Interaction = -1, GlError = -1;
    std::map<std::string, std::vector<float>> Transforms;   // name: x y z sx sy sz select
};

inline std::vector<TViews> ReadViews(const std::string& output)
{
    std::vector<TViews> all;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string key;
        int i = -1;
        in >> key;
        if (key == "KSN_TEST_VIEW" && in >> i && i >= 0 && i < 4) {
            if (i == 0) all.emplace_back();
            if (all.empty()) continue;
            TView& v = all.back().View[i];
            in >> v.LookAt[0] >> v.LookAt[1] >> v.LookAt[2] >> v.Zoom >> v.Auto >> v.Locked;
        } else if (all.empty()) {
            continue;
        } else if (key == "KSN_TEST_VIEW_ROTATION" && in >> i && i >= 0 && i < 4) {
            for (float& m : all.back().View[i].Rotation) in >> m;
        } else if (key == "KSN_TEST_NAV") {
            std::string u, r;
            in >> u >> all.back().Undo >> r >> all.back().Redo;
        } else if (key == "KSN_TEST_INTERACTION") {
            in >> all.back().Interaction;
        } else if (key == "KSN_TEST_GL_ERROR") {
            in >> all.back().GlError;
        } else if (key == "KSN_TEST_TRANSFORM") {
            std::string name;
            in >> name;
            std::vector<float> values(7);
            for (float& f : values) in >> f;
            all.back().Transforms[name] = values;
        }
    }
    return all;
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

// The visible edit field level with the Manager row named row, right of it
// (the row's strength); empty when there is none.
inline TNodeRect FieldOfRow(const TScriptRun& run, const std::string& row)
{
    TNodeRect field;
    if (!run.Nodes.count(row)) return field;
    const TNodeRect r = run.Nodes.at(row);
    for (const std::string& line : LinesAfter(run.Run.output, "KSN_TEST_NODE Edit Field ")) {
        TNodeRect f;
        if ((std::istringstream(line) >> f.x >> f.y >> f.w >> f.h >> f.visible) && f.visible &&
            std::abs(f.y - r.y) <= 4 && f.x > r.x)
            field = f;
    }
    return field;
}

// Points on the ball drawn at the centre of a viewport panel (x, y, width,
// height), in fractions of the panel's smaller side from its centre.
struct TBallPoints {
    int Cx = 0, Cy = 0, Unit = 0;   // centre and min(width, height) of the panel
    explicit TBallPoints(const int rect[4])
        : Cx(rect[0] + rect[2] / 2), Cy(rect[1] + rect[3] / 2), Unit(std::min(rect[2], rect[3]))
    {
    }
    std::string At(double fx, double fy) const
    {
        return std::to_string(Cx + int(fx * Unit)) + "," + std::to_string(Cy + int(fy * Unit));
    }
};

// The first shown widget of that name, or a failure naming it.
inline TNodeRect Shown(const TRun& run, const std::string& name)
{
    const auto nodes = Nodes(run.output);
    const auto it = nodes.find(name);
    if (it == nodes.end() || !it->second.visible) {
        ADD_FAILURE() << "no shown widget \"" << name << "\"\n" << run.output;
        return TNodeRect();
    }
    return it->second;
}

// A window pixel as the script's pointer steps take it.
inline std::string At(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
// An item of the Edit menu, chosen with the pointer, and a wait for what it does.
inline std::string EditMenu(const std::string& item, int waitMs = 300)
{
    return "click:[u]E[/u]dit;wait:300;click:" + item + ";wait:" + std::to_string(waitMs) + ";";
}

// Clicks at window pixels, and the rows of the layer window's panels. In a
// namespace of their own: some tests click with a pause after each.
namespace pointer {

inline std::string Click(int x, int y) { return "p:" + At(x, y) + ";r:" + At(x, y) + ";"; }
inline std::string RightClick(int x, int y) { return "P:" + At(x, y) + ";R:" + At(x, y) + ";"; }

// A closed panel's toggle: 12 x 12 at its title's right end.
inline std::string ClickToggle(const TNodeRect& panel) { return Click(panel.x + panel.w - 8, panel.y + 7); }

// The panels' rows start below their 16-pixel title band and are 22 high.
constexpr int TitleBand = 16, RowHeight = 22;
inline int RowMiddle(const TNodeRect& panel, int row)
{
    return panel.y + TitleBand + row * RowHeight + RowHeight / 2;
}

// The Sculpt Layers panel opened and its first layer made from the menu of
// the invitation row, named in the rename window; the next ones from the
// menu of the first row.
inline std::string FirstSculptLayer(const TNodeRect& panel, const std::string& name)
{
    return ClickToggle(panel) + RightClick(panel.x + 60, panel.y + TitleBand + 24 + 6) +
           "wait:300;click:Create New Layer...;wait:300;k:" + name + ";click:Ok;wait:300;";
}
inline std::string NextSculptLayer(const TNodeRect& panel, const std::string& name)
{
    return RightClick(panel.x + 60, RowMiddle(panel, 0)) + "wait:300;click:Create New Layer...;wait:300;k:" + name +
           ";click:Ok;wait:300;";
}

} // namespace pointer

// Typing a value into a strength field of a Manager row: a drag across the
// field's text (left of its arrow) selects it, then the digits and Enter.
inline std::string TypeStrength(const TNodeRect& field, int percent)
{
    const int y = field.y + field.h / 2;
    return "p:" + At(field.x + field.w - 20, y) + ";m:" + At(field.x + 10, y) + ";m:" + At(field.x + 2, y) +
           ";r:" + At(field.x + 2, y) + ";k:" + std::to_string(percent) + "\\r;wait:300;";
}

// "Initialize Object" of the object expanded in the Manager tab, "No" to
// saving first, and time to build the levels.
inline const std::string kInitializeObject = "answer:n;click:Initialize Object;wait:1500;";

// A "Max Polys" typed over the whole text of its Manager field, then the
// steps in `between` (a report, the memory the machine seems to have), then
// "Initialize Object". A double click selects the whole text: a count such
// as 2,147,483,648 runs on under the gauge's arrow, where a drag cannot reach.
inline std::string InitializeWithMaxPolys(const TNodeRect& field, long long maxPolys, const std::string& between = "")
{
    const std::string at = At(field.x + 10, field.y + field.h / 2);
    return "p:" + at + ";r:" + at + ";d:" + at + ";r:" + at + ";k:" + std::to_string(maxPolys) + "\\r;wait:300;" +
           between + kInitializeObject;
}

// A left drag from (x0, y0) to (x1, y1) in 10-pixel steps, held a moment
// before the release, then `settle` milliseconds for the stroke to finish.
inline std::string DragSteps(int x0, int y0, int x1, int y1, int settle)
{
    std::string s = "p:" + At(x0, y0) + ";";
    const int steps = std::max({std::abs(x1 - x0) / 10, std::abs(y1 - y0) / 10, 1});
    for (int i = 1; i <= steps; ++i) s += "m:" + At(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps) + ";";
    return s + "wait:150;r:" + At(x1, y1) + ";wait:" + std::to_string(settle) + ";";
}

// The steps on the undo and redo lists, "undo redo" of each mesh report.
inline std::vector<std::string> UndoRedo(const std::string& output)
{
    std::vector<std::string> steps;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MESH ")) {
        std::istringstream in(line);
        std::string undo, redo;
        in >> undo >> redo;
        steps.push_back(undo + " " + redo);
    }
    return steps;
}

// The centres of the three 32-pixel swatches under the mode buttons of a
// "modebar" report, top down: the brush shape, the brush texture, the
// colours. Another count means the bar is not as expected.
inline std::vector<std::string> ModeSwatches(const std::string& output)
{
    std::vector<std::pair<int, int>> swatches;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MODENODE ")) {
        int x = 0, y = 0, w = 0, h = 0;
        if (std::sscanf(line.c_str(), "%d %d %d %d", &x, &y, &w, &h) == 4 && w == 32 && h == 32)
            swatches.push_back({y + h / 2, x + w / 2});
    }
    std::sort(swatches.begin(), swatches.end());
    std::vector<std::string> centres;
    for (auto [y, x] : swatches) centres.push_back(At(x, y));
    return centres;
}

// The centre of the named tool's button in a "modebar" report; false when
// the bar has no such button.
inline bool ModeButtonCentre(const std::string& output, const std::string& tool, int& x, int& y)
{
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MODEBUTTON ")) {
        int bx = 0, by = 0, w = 0, h = 0, pressed = 0;
        std::istringstream in(line);
        std::string name;
        in >> bx >> by >> w >> h >> pressed;
        in.get();
        std::getline(in, name);
        if (name != tool) continue;
        x = bx + w / 2, y = by + h / 2;
        return true;
    }
    return false;
}

// Where a painting test works, from the output of "report;modebar;quit": the
// first viewport's centre, which must be wider than minWidth, and the brush
// texture's swatch.
inline void ReadPaintLayout(const TRun& layout, int minWidth, int& cx, int& cy, std::string& texture)
{
    ASSERT_EQ(layout.status, 0) << layout.output;
    const TReport where = ReadReport(layout.output);
    ASSERT_GT(where.Viewport[2], minWidth) << layout.output;
    cx = where.Viewport[0] + where.Viewport[2] / 2;
    cy = where.Viewport[1] + where.Viewport[3] / 2;
    const std::vector<std::string> swatches = ModeSwatches(layout.output);
    ASSERT_EQ(swatches.size(), 3u) << layout.output;
    texture = swatches[1];
}

// A run with an "out" folder of its own for what the program writes, whose
// steps are read back whole.
class KestruneVessunaOutRun : public KestruneVessunaRun {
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

// A run that paints: the viewport's centre and a pixel inside the primary
// colour swatch (whose click opens the colour dialog), found by a first run.
class KestruneVessunaPaintRun : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        const TRun layout = Script("report;swatch;quit");
        ASSERT_EQ(layout.status, 0) << layout.output;
        const TReport where = ReadReport(layout.output);
        viewport = {where.Viewport[0], where.Viewport[1], where.Viewport[2], where.Viewport[3]};
        ASSERT_GT(viewport.w, 200) << layout.output;
        cx = viewport.x + viewport.w / 2;
        cy = viewport.y + viewport.h / 2;
        const std::vector<std::string> swatches = LinesAfter(layout.output, "KSN_TEST_SWATCH ");
        ASSERT_EQ(swatches.size(), 1u) << layout.output;
        int x = 0, y = 0, w = 0, h = 0;
        std::istringstream(swatches[0]) >> x >> y >> w >> h;
        swatch = At(x + w / 2, y + h / 2);
    }

    TNodeRect viewport;
    int cx = 0, cy = 0;
    std::string swatch;
};

// A run that paints maps: where the Maps tab's "Image Maps" node, the first
// viewport's centre, the Paint Brush mode button (as a click) and a pixel
// inside the primary colour swatch lie when the program starts.
class KestruneVessunaMapPaintRun : public KestruneVessunaOutRun {
protected:
    void SetUp() override
    {
        KestruneVessunaOutRun::SetUp();
        const TScriptRun layout = KestruneVessunaOutRun::Steps({"node:Image Maps", "report", "modebar", "swatch"});
        ASSERT_EQ(layout.Run.status, 0) << layout.Run.output;
        ASSERT_TRUE(layout.Nodes.count("Image Maps")) << layout.Run.output;
        ASSERT_FALSE(layout.Reports.empty());
        Maps = layout.Nodes.at("Image Maps");
        const int* v = layout.Reports.front().Viewport;
        ASSERT_GT(v[2], 200) << layout.Run.output;
        CentreX = v[0] + v[2] / 2;
        CentreY = v[1] + v[3] / 2;
        int bx = 0, by = 0;
        ASSERT_TRUE(ModeButtonCentre(layout.Run.output, "Paint Brush", bx, by)) << layout.Run.output;
        PaintBrush = pointer::Click(bx, by);
        const std::vector<std::string> swatches = LinesAfter(layout.Run.output, "KSN_TEST_SWATCH ");
        ASSERT_EQ(swatches.size(), 1u) << layout.Run.output;
        int x = 0, y = 0, w = 0, h = 0;
        std::istringstream(swatches[0]) >> x >> y >> w >> h;
        Swatch = At(x + w / 2, y + h / 2);
    }

    // The primary colour, chosen in the colour dialog that a click on its
    // swatch opens.
    std::string Colour(const std::string& rgb) const
    {
        return "colour:" + rgb + ";p:" + Swatch + ";r:" + Swatch + ";wait:200;";
    }

    // A horizontal brush stroke across the ball's middle, dy pixels below it.
    std::string Stroke(int dy) const
    {
        std::string s = "p:" + At(CentreX - 60, CentreY + dy) + ";";
        for (int x = CentreX - 50; x <= CentreX + 60; x += 10) s += "m:" + At(x, CentreY + dy) + ";";
        return s + "wait:150;r:" + At(CentreX + 60, CentreY + dy) + ";wait:800;";
    }

    // Two map layers from the layer window's group menu: "New Layer", which
    // takes the map over, and "Second" above it, made last and so current.
    std::string TwoMapLayers() const
    {
        using namespace pointer;
        return ClickToggle(Maps) + RightClick(Maps.x + 60, Maps.y + TitleBand + 24 + 6) +
               "click:Create New Layer...;wait:300;click:Ok;wait:300;" + RightClick(Maps.x + 60, RowMiddle(Maps, 0)) +
               "wait:300;click:Create New Layer...;wait:300;k:Second;click:Ok;wait:300;";
    }

    TNodeRect Maps;
    std::string PaintBrush, Swatch;
    int CentreX = 0, CentreY = 0;
};

// A figure file and its geometry in a runtime folder of the run's own, for
// File > Import of a CR2 figure, and an "out" folder for what is written.
class KestruneVessunaFigureRun : public KestruneVessunaRun {
protected:
    static constexpr int kGrid = 20;   // quads along each side of a body part
    static constexpr int kPartVertices = (kGrid + 1) * (kGrid + 1);

    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        const fs::path runtime = root / "Poser" / "Runtime";
        fs::create_directories(runtime / "Libraries" / "Character");
        fs::create_directories(runtime / "Geometries" / "fig");
        fs::create_directories(root / "out");
        Figure = runtime / "Libraries" / "Character" / "fig.cr2";
        Geometry = runtime / "Geometries" / "fig" / "fig.obj";
        WriteGeometry();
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

    // Two flat body parts, hip (y 0..1) and chest (y 1..2), each a grid of
    // quads with its own vertices.
    void WriteGeometry() const
    {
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
    }

    // The figure with morph targets of its own: "Bulge" on the chest and the
    // full-body dial "FBM" that drives targets on the hip and the chest.
    void WriteFigureWithMorphs() const
    {
        std::ofstream(Figure, std::ios::binary)
            << FigureActorsWithMorphs(kPartVertices)
            << "\t\t}\n\t}\nfigure\n\t{\n\tname Figure 1\n\troot BODY\n\tmaterial skin\n\t\t{\n"
               "\t\tKdColor 1.0000 0.5000 0.2500 1.0\n\t\ttextureMap NO_MAP\n\t\t}\n\t}\n}\n";
    }

    std::string Out(const char* name) const { return (root / "out" / name).string(); }

    static std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    static inline const std::vector<std::string> kOpenExport = {"click:[u]F[/u]ile", "click:[u]E[/u]xport..."};

    // File > Import of the figure at `path`, with its morphs.
    static std::vector<std::string> ImportFigure(const fs::path& path)
    {
        return {"f:" + path.string(), "c:404", "click:Import Morphs", "click:Ok", "wait:300"};
    }

    // A stroke of the Bulge Chisel on the chest (the upper body part), away from the seam.
    static std::vector<std::string> SculptChest()
    {
        return {"usetool:Bulge Chisel", "vp:0.02,0.55", "vm:0.05,0.54", "vm:0.08,0.53", "vr:0.08,0.53",
                "wait:300"};
    }

    // File > Export > "CR2 File" to `path`, with the export window's options as they stand.
    static std::vector<std::string> ExportFigure(const fs::path& path)
    {
        return Join(kOpenExport, {"click:CR2 File", "f:" + path.string(), "click:Ok", "wait:300"});
    }

    fs::path Figure, Geometry;
};

// A figure run whose figure carries morph targets of its own, with the
// steps read back whole.
class KestruneVessunaMorphedFigureRun : public KestruneVessunaFigureRun {
protected:
    void SetUp() override
    {
        KestruneVessunaFigureRun::SetUp();
        WriteFigureWithMorphs();
    }

    TScriptRun Steps(const std::vector<std::string>& steps)
    {
        return ReadScriptRun(KestruneVessunaRun::Steps(steps));
    }
};

// A project file without the lines the reader does not take back (object
// IDs are given afresh, folders open or closed as the Manager left them).
inline std::string WithoutUnreadLines(const std::string& text)
{
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        const size_t start = line.find_first_not_of('\t');
        if (start != std::string::npos &&
            (line.compare(start, 3, "ID\t") == 0 || line.compare(start, 10, "Collapsed\t") == 0))
            continue;
        out += line + "\n";
    }
    return out;
}

// A box whose six faces each have four vertices of their own (24 vertices,
// as many exporters write hard-edged boxes), so that Weld Vertices joins
// them in eight points. With `peak` the corner (1, 1, 1) stands at y 1.5, the
// only point above 1.2.
inline fs::path WriteHardBox(const fs::path& folder, bool peak = false)
{
    const int faces[6][4][3] = {
        {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
        {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}, {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},
        {{1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}},     {{-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}}};
    const fs::path path = folder / (peak ? "peakbox.obj" : "hardbox.obj");
    std::ofstream out(path);
    for (const auto& face : faces)
        for (const auto& p : face) {
            const bool raised = peak && p[0] == 1 && p[1] == 1 && p[2] == 1;
            out << "v " << p[0] << ' ' << (raised ? 1.5 : p[1]) << ' ' << p[2] << '\n';
        }
    out << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    for (int f = 0; f < 6; ++f) {
        out << 'f';
        for (int k = 0; k < 4; ++k) out << ' ' << 4 * f + k + 1 << '/' << k + 1;
        out << '\n';
    }
    return path;
}

// The whole of a file, as bytes.
inline std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// How often `text` stands in a file.
inline int Occurrences(const fs::path& path, const std::string& text)
{
    const std::string all = ReadAll(path);
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
}

// The resolved positions (morphs applied) of the current object's vertices
// from the run's last "screen" step.
inline std::vector<std::array<double, 3>> ScreenShape(const std::string& output)
{
    std::vector<std::array<double, 3>> shape;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_SCREEN ")) {
        int v = 0;
        double fx = 0, fy = 0;
        std::array<double, 3> p{};
        std::istringstream(line) >> v >> fx >> fy >> p[0] >> p[1] >> p[2];
        if (v == 0) shape.clear();
        shape.push_back(p);
    }
    return shape;
}

// "Box.obj" (with "Box.mtl") in `folder`: a box from x 2 to 4, beside the
// ball, of two groups ("Front", "Back") with a material each (Red, Blue).
inline fs::path WriteTwoGroupBox(const fs::path& folder)
{
    const fs::path box = folder / "Box.obj";
    std::ofstream(folder / "Box.mtl") << "newmtl Red\nKd 1 0 0\nnewmtl Blue\nKd 0 0 1\n";
    {
        std::ofstream out(box);
        out << "mtllib Box.mtl\n";
        for (int x : {2, 4})
            for (int y : {-1, 1})
                for (int z : {-1, 1}) out << "v " << x << " " << y << " " << z << "\n";
        out << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\ng Front\nusemtl Red\nf 1/1 2/2 4/3 3/4\nf 5/1 7/2 8/3 6/4\n"
               "f 1/1 5/2 6/3 2/4\ng Back\nusemtl Blue\nf 3/1 4/2 8/3 7/4\nf 1/1 3/2 7/3 5/4\nf 2/1 6/2 8/3 4/4\n";
    }
    return box;
}

// The "v" lines of an OBJ file.
inline std::vector<std::array<double, 3>> Vertices(const fs::path& path)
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

// The "d" lines of each actor's targets in a figure or pose file: actor ->
// local vertex -> delta.
inline std::map<std::string, std::map<int, std::array<double, 3>>> Deltas(const fs::path& path)
{
    std::map<std::string, std::map<int, std::array<double, 3>>> deltas;
    std::ifstream in(path);
    std::string actor;
    for (std::string line; std::getline(in, line);) {
        const size_t first = line.find_first_not_of('\t');
        if (first == std::string::npos) continue;
        line = line.substr(first);
        if (line.rfind("actor ", 0) == 0) actor = line.substr(6);
        if (line.rfind("d ", 0) != 0) continue;
        int index = -1;
        std::array<double, 3> d{};
        std::istringstream(line.substr(2)) >> index >> d[0] >> d[1] >> d[2];
        deltas[actor][index] = d;
    }
    return deltas;
}

// One "geometry" report: the current object's base positions and working
// weights, texture vertices and polygons, parsed and as printed.
struct TGeometry {
    struct TPolygon {
        int Material = -1, Group = -1;
        double Select = 0.0;
        std::vector<std::array<int, 2>> Corners;   // vertex, texture vertex
        bool operator==(const TPolygon&) const = default;
    };
    std::vector<std::array<double, 4>> V;   // x, y, z, weight
    std::vector<std::array<double, 2>> VT;
    std::vector<TPolygon> P;
    int TVertices = 0;
    std::vector<std::string> VTLines, PLines;   // as printed, for exact comparisons
    // The mesh itself; the printed lines also hold the selection weights.
    bool operator==(const TGeometry& o) const { return V == o.V && VT == o.VT && P == o.P; }
};

inline std::vector<TGeometry> Geometries(const std::string& output)
{
    std::vector<TGeometry> all;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "KSN_TEST_GEOMETRY") {
            all.emplace_back();
            int vertices = 0;
            in >> vertices >> all.back().TVertices;
        } else if (all.empty()) {
            continue;
        } else if (key == "KSN_TEST_V") {
            int i = 0;
            std::array<double, 4> v{};
            in >> i >> v[0] >> v[1] >> v[2] >> v[3];
            all.back().V.push_back(v);
        } else if (key == "KSN_TEST_VT") {
            int i = 0;
            std::array<double, 2> t{};
            in >> i >> t[0] >> t[1];
            all.back().VT.push_back(t);
            all.back().VTLines.push_back(line);
        } else if (key == "KSN_TEST_P") {
            int i = 0;
            TGeometry::TPolygon p;
            in >> i >> p.Material >> p.Group >> p.Select;
            for (std::string corner; in >> corner;) {
                const size_t slash = corner.find('/');
                p.Corners.push_back({std::stoi(corner.substr(0, slash)), std::stoi(corner.substr(slash + 1))});
            }
            all.back().P.push_back(p);
            all.back().PLines.push_back(line);
        }
    }
    return all;
}

// Every "click:" step of the run found its widget.
inline void ExpectEveryClickFound(const TRun& run)
{
    for (const std::string& click : LinesAfter(run.output, "KSN_TEST_CLICK "))
        EXPECT_EQ(click.find(" none"), std::string::npos) << click;
}

// "KSN_TEST_TOUCHUP sampler S worker W ..." as (S, W), in order.
inline std::vector<std::pair<int, int>> StrokeThreads(const std::string& output)
{
    std::vector<std::pair<int, int>> threads;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_TOUCHUP ")) {
        int sampler = -1, worker = -1;
        if (std::sscanf(line.c_str(), "sampler %d worker %d", &sampler, &worker) == 2)
            threads.push_back({sampler, worker});
    }
    return threads;
}

} // namespace ksn_run

using namespace ksn_run;
