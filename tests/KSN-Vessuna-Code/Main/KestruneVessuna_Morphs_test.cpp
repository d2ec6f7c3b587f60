// The real program on its first run and on a project it saved: the morph the
// viewport caption names is the one a chisel stroke sculpts, with no click in
// the Manager first; the Manager of the reopened project lists the ball under
// Objects and its Default Morph under Morphs; and Select All keeps the ball
// shaded, both while the selection flashes and after.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TPixel {
    int X = 0, Y = 0, Rgb[3] = {-1, -1, -1};
    int Sum() const { return Rgb[0] + Rgb[1] + Rgb[2]; }
};

// What one run wrote: its exit status and, per "report", the report's lines,
// and every pixel read in script order.
struct TRun {
    int Status = -1;
    std::string Output;
    struct TReport {
        std::string Objects, ManagerRows, Current;
        std::vector<std::string> Messages;
        int Rect[4] = {0, 0, 0, 0};
    };
    std::vector<TReport> Reports;
    std::vector<TPixel> Pixels;
    bool Says(const std::string& text) const { return Output.find(text) != std::string::npos; }
};

void Parse(TRun& run)
{
    std::istringstream lines(run.Output);
    for (std::string line; std::getline(lines, line);) {
        auto value = [&](const char* key) -> const char* {
            const size_t n = std::strlen(key);
            return line.compare(0, n, key) == 0 ? line.c_str() + n : nullptr;
        };
        if (const char* v = value("KSN_TEST_PIXEL_AT ")) {
            TPixel p;
            std::istringstream(v) >> p.X >> p.Y >> p.Rgb[0] >> p.Rgb[1] >> p.Rgb[2];
            run.Pixels.push_back(p);
        }
        if (value("KSN_TEST_OBJECTS")) run.Reports.emplace_back();
        if (run.Reports.empty()) continue;
        TRun::TReport& r = run.Reports.back();
        if (const char* v = value("KSN_TEST_OBJECTS")) r.Objects = v;
        if (const char* v = value("KSN_TEST_TREE_ROWS")) r.ManagerRows = v;
        if (const char* v = value("KSN_TEST_CURRENT ")) r.Current = v;
        if (const char* v = value("KSN_TEST_MESSAGE ")) r.Messages.push_back(v);
        if (const char* v = value("KSN_TEST_PANEL0 ")) {
            std::istringstream in(v);
            in >> r.Rect[0] >> r.Rect[1] >> r.Rect[2] >> r.Rect[3];
        }
    }
}

class KestruneVessunaMorphs : public testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() /
               ("ksn_morphs_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "home");
        fs::create_directories(root / "tmp");
    }
    void TearDown() override { fs::remove_all(root); }

    TRun Run(const std::string& script, const std::string& arguments = "")
    {
        const std::string command = "cd '" KSN_SOURCE_DIR "' && env HOME='" + (root / "home").string() +
                                    "' TMPDIR='" + (root / "tmp").string() +
                                    "' KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='" + script +
                                    "' timeout 120 xvfb-run -a -s '-screen 0 1280x1024x24' '" KSN_EXECUTABLE "' " +
                                    arguments + " 2>/dev/null";
        TRun run;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return run;
        std::array<char, 4096> buffer;
        size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.Output.append(buffer.data(), n);
        const int raw = ::pclose(pipe);
        run.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        Parse(run);
        return run;
    }

    fs::path root;
};

// The first viewport panel and points on the ball drawn at its centre (the
// ball's outline is about 0.3 of the panel's height from the centre).
struct TBall {
    int Cx = 0, Cy = 0, Unit = 0;   // centre and min(width, height) of the panel
    explicit TBall(const int rect[4])
        : Cx(rect[0] + rect[2] / 2), Cy(rect[1] + rect[3] / 2), Unit(std::min(rect[2], rect[3]))
    {
    }
    std::string At(double fx, double fy) const
    {
        return std::to_string(Cx + int(fx * Unit)) + "," + std::to_string(Cy + int(fy * Unit));
    }
    // Points across the ball, left to right and top to bottom through the centre.
    std::string Samples() const
    {
        std::string steps;
        for (double f : {-0.2, -0.1, 0.0, 0.1, 0.2}) steps += "px:" + At(f, 0) + ";";
        for (double f : {-0.2, -0.1, 0.1, 0.2}) steps += "px:" + At(0, f) + ";";
        return steps;
    }
};
constexpr int kSamples = 9;

// The spread of brightness (r + g + b) over the samples [first, first + kSamples).
int Spread(const std::vector<TPixel>& pixels, size_t first)
{
    int lo = 3 * 255, hi = 0;
    for (size_t i = first; i < first + kSamples && i < pixels.size(); ++i) {
        lo = std::min(lo, pixels[i].Sum());
        hi = std::max(hi, pixels[i].Sum());
    }
    return hi - lo;
}

bool AllWhite(const std::vector<TPixel>& pixels, size_t first)
{
    for (size_t i = first; i < first + kSamples && i < pixels.size(); ++i)
        if (pixels[i].Sum() < 3 * 250) return false;
    return true;
}

} // namespace

TEST_F(KestruneVessunaMorphs, TheCaptionsMorphIsSculptedAtOnceListedAfterReopeningAndSelectAllKeepsTheShading)
{
    // 1. Where the ball is, and what the caption and the tools take as current.
    TRun look = Run("report;quit");
    SCOPED_TRACE(look.Output);
    ASSERT_EQ(look.Status, 0);
    ASSERT_EQ(look.Reports.size(), 1u);
    EXPECT_EQ(look.Reports[0].Current, "[Ball] [Default Morph] [Default Morph]");
    ASSERT_GT(look.Reports[0].Rect[2], 100);
    const TBall ball(look.Reports[0].Rect);

    // 2. A fresh start: the first chisel stroke (Ctrl+1 picks the first
    // deformation tool) changes the ball without a click anywhere else.
    const fs::path saved = root / "Sculpted Ball.Kestrune";
    std::string stroke = "p:" + ball.At(-0.1, -0.04) + ";";
    for (int i = 1; i <= 8; ++i) stroke += "m:" + ball.At(-0.1 + 0.025 * i, -0.04 + 0.01 * i) + ";";
    stroke += "r:" + ball.At(0.1, 0.04) + ";";
    TRun sculpt = Run("K:c:1;tool;" + ball.Samples() + stroke + ball.Samples() + "report;f:" + saved.string() +
                      ";c:378;quit");
    SCOPED_TRACE(sculpt.Output);
    ASSERT_EQ(sculpt.Status, 0);
    EXPECT_TRUE(sculpt.Says("KSN_TEST_TOOL Bulge Chisel"));
    EXPECT_FALSE(sculpt.Says("Please choose")) << "the stroke asked for a current morph target";
    ASSERT_EQ(sculpt.Pixels.size(), size_t(2 * kSamples));
    int changed = 0;
    for (int i = 0; i < kSamples; ++i) {
        const TPixel &before = sculpt.Pixels[i], &after = sculpt.Pixels[kSamples + i];
        int difference = 0;
        for (int c = 0; c < 3; ++c) difference += std::abs(before.Rgb[c] - after.Rgb[c]);
        changed += difference > 6;
    }
    EXPECT_GE(changed, 2) << "the stroke changed the ball's pixels";
    ASSERT_TRUE(fs::exists(saved));

    // 3. The saved project as the first argument: the Manager lists the ball
    // under Objects and the Default Morph under Morphs, the ball has its
    // sculpted shape, and Select All keeps it shaded while the selection
    // flashes and after the flash.
    TRun reopened = Run("report;" + ball.Samples() + "c:236;" + ball.Samples() + "wait:1500;" + ball.Samples() + "quit",
                        "'" + saved.string() + "'");
    SCOPED_TRACE(reopened.Output);
    ASSERT_EQ(reopened.Status, 0);
    ASSERT_EQ(reopened.Reports.size(), 1u);
    const TRun::TReport& r = reopened.Reports[0];
    EXPECT_EQ(r.Objects, " [Ball]{3456}");
    EXPECT_NE(r.ManagerRows.find(" [0:Objects] [1:Ball] "), std::string::npos) << r.ManagerRows;
    EXPECT_NE(r.ManagerRows.find(" [0:Morphs] [1:Default Morph] "), std::string::npos) << r.ManagerRows;
    EXPECT_EQ(r.Current, "[Ball] [Default Morph] [Default Morph]");
    ASSERT_EQ(reopened.Pixels.size(), size_t(3 * kSamples));
    for (int i = 0; i < kSamples; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(reopened.Pixels[i].Rgb[c], sculpt.Pixels[kSamples + i].Rgb[c], 4)
                << "sample " << i << ": the reopened ball looks as it was saved";
    for (size_t first : {size_t(kSamples), size_t(2 * kSamples)}) {
        SCOPED_TRACE(first == kSamples ? "flashing" : "after the flash");
        EXPECT_GT(Spread(reopened.Pixels, first), 30) << "the selected ball is shaded";
        EXPECT_FALSE(AllWhite(reopened.Pixels, first));
    }
    // After the flash the ball is drawn as before the selection (all of it
    // selected: full light), not in the flash's colours.
    for (int i = 0; i < kSamples; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(reopened.Pixels[2 * kSamples + i].Rgb[c], reopened.Pixels[i].Rgb[c], 4) << "sample " << i;
}
