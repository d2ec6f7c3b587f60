// Every type the touch-up kinds' "Type" lists offer, as a user reaches it in
// the running program: a muted red stripe painted across the default ball
// with the Paint Brush, blue made the primary colour, then for each type the kind's
// button on the mode bar, the type chosen from its list with the pointer and
// a stroke dragged across the stripe. The exported colour map shows each
// type's effect on the texels the stroke crossed, Undo gives back the map's
// exact bytes, and a map painted with several types is the same after Save
// As and opening the project again. The Paint Eraser takes a map layer's
// coverage away.
#include "KestruneVessuna_Run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include <wx/image.h>
#include <wx/init.h>

namespace {

struct TMap {
    int W = 0, H = 0;
    std::vector<unsigned char> Rgb;
    const unsigned char* At(int i) const { return Rgb.data() + size_t(i) * 3; }
};

TMap LoadPng(const fs::path& path)
{
    TMap map;
    wxImage image;
    if (!image.LoadFile(path.string(), wxBITMAP_TYPE_PNG)) return map;
    map.W = image.GetWidth(), map.H = image.GetHeight();
    map.Rgb.assign(image.GetData(), image.GetData() + size_t(map.W) * size_t(map.H) * 3);
    return map;
}

double Light(const unsigned char* p) { return (p[0] + p[1] + p[2]) / 3.0; }
double Chroma(const unsigned char* p) { return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}); }

// What a stroke did to the map: over the texels it changed, how many grew
// lighter or darker, the mean change of lightness, of chroma, of blue and of
// green against blue (a hue turning towards yellow or magenta), and how many
// of them were and are exactly the stripe's colour or white.
struct TEffect {
    int Changed = 0, Lighter = 0, Darker = 0;
    double Light = 0, Chroma = 0, Blue = 0, GreenMinusBlue = 0;
    int Pure = 0, PureBefore = 0;
};

// The stripe's muted red: half saturated, so saturation can go either way,
// and of middle lightness.
constexpr int kStripe[3] = {200, 100, 100};

std::string Describe(const TEffect& e)
{
    char text[200];
    std::snprintf(text, sizeof text, "changed %d lighter %d darker %d light %.2f chroma %.2f blue %.2f g-b %.2f pure %d/%d",
                  e.Changed, e.Lighter, e.Darker, e.Light, e.Chroma, e.Blue, e.GreenMinusBlue, e.Pure, e.PureBefore);
    return text;
}

bool StripeOrWhite(const unsigned char* p)
{
    return (p[0] == kStripe[0] && p[1] == kStripe[1] && p[2] == kStripe[2]) ||
           (p[0] == 255 && p[1] == 255 && p[2] == 255);
}

TEffect Compare(const TMap& before, const TMap& after)
{
    TEffect e;
    if (before.Rgb.size() != after.Rgb.size()) return e;
    for (int i = 0; i < before.W * before.H; ++i) {
        const unsigned char *a = before.At(i), *b = after.At(i);
        if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) continue;
        ++e.Changed;
        const double dl = Light(b) - Light(a);
        e.Lighter += dl > 0.5, e.Darker += dl < -0.5;
        e.Light += dl, e.Chroma += Chroma(b) - Chroma(a), e.Blue += b[2] - a[2];
        e.GreenMinusBlue += (b[1] - b[2]) - (a[1] - a[2]);
        e.Pure += StripeOrWhite(b), e.PureBefore += StripeOrWhite(a);
    }
    if (e.Changed) e.Light /= e.Changed, e.Chroma /= e.Changed, e.Blue /= e.Changed, e.GreenMinusBlue /= e.Changed;
    return e;
}

struct TType {
    const char* Kind;   // the mode bar's button
    const char* Shown;  // what the "Type" box shows before the choice; empty: no choice
    const char* Name;   // the list's item
    bool Alt;           // Alt held at the press: the type's reversed form
    const char* Says;   // what the stroke does to the stripe and the white around it
    bool (*Acts)(const TEffect&);
};

// Each kind's types, its starting type last so that it too is chosen from
// the list; a reversible type again with Alt held at the press. Blue is the
// primary colour.
const TType kTypes[] = {
    {"Retouch Brush", "Blur", "Smudge", false, "drags the stripe's colour into the white",
     [](const TEffect& e) { return e.Lighter > 100 && e.Darker > 100 && e.Pure < e.PureBefore / 4; }},
    {"Retouch Brush", "Smudge", "Pixel Blur", false, "mixes texels without shifting the mean",
     [](const TEffect& e) { return e.Changed > 100 && std::abs(e.Light) < 3; }},
    {"Retouch Brush", "Pixel Blur", "Blur", false, "softens the stripe's edges",
     [](const TEffect& e) { return e.Changed > 500 && e.Pure < e.PureBefore / 4 && std::abs(e.Light) < 10; }},
    {"Color Adjustment Brush", "Colorize", "Multiply", false, "darkens by the blue",
     [](const TEffect& e) { return e.Darker > 1000 && e.Lighter == 0 && e.GreenMinusBlue < -50; }},
    {"Color Adjustment Brush", "Multiply", "RGB Up-Down", false, "adds blue",
     [](const TEffect& e) { return e.Lighter > 500 && e.Darker == 0 && e.Blue > 50; }},
    {"Color Adjustment Brush", "", "RGB Up-Down", true, "takes blue away",
     [](const TEffect& e) { return e.Darker > 500 && e.Lighter == 0 && e.Blue < -50; }},
    {"Color Adjustment Brush", "RGB Up-Down", "Saturation Up-Down", false, "saturates the stripe",
     [](const TEffect& e) { return e.Changed > 500 && e.Chroma > 30; }},
    {"Color Adjustment Brush", "", "Saturation Up-Down", true, "greys the stripe",
     [](const TEffect& e) { return e.Changed > 500 && e.Chroma < -30; }},
    {"Color Adjustment Brush", "Saturation Up-Down", "Hue Up-Down", false, "turns the red towards yellow",
     [](const TEffect& e) { return e.Changed > 500 && e.GreenMinusBlue > 30 && std::abs(e.Light) < 3; }},
    {"Color Adjustment Brush", "", "Hue Up-Down", true, "turns the red towards magenta",
     [](const TEffect& e) { return e.Changed > 500 && e.GreenMinusBlue < -30 && std::abs(e.Light) < 3; }},
    {"Color Adjustment Brush", "Hue Up-Down", "Saturation To Target", false, "saturates like the blue",
     [](const TEffect& e) { return e.Changed > 500 && e.Chroma > 30; }},
    {"Color Adjustment Brush", "Saturation To Target", "Hue To Target", false, "turns the red blue",
     [](const TEffect& e) { return e.Changed > 500 && e.Blue > 30 && e.GreenMinusBlue < -30 && std::abs(e.Light) < 3; }},
    {"Color Adjustment Brush", "Hue To Target", "Colorize", false, "colours the stripe blue",
     [](const TEffect& e) { return e.Changed > 500 && e.Blue > 30 && e.GreenMinusBlue < -30; }},
    {"Light Adjustment Brush", "Lightness Up-Down", "Lightness To Target", false, "brings the white down to the blue's lightness",
     [](const TEffect& e) { return e.Darker > 1000 && e.Lighter == 0; }},
    {"Light Adjustment Brush", "Lightness To Target", "Dodge-Burn", false, "dodges: lighter",
     [](const TEffect& e) { return e.Lighter > 500 && e.Darker == 0; }},
    {"Light Adjustment Brush", "", "Dodge-Burn", true, "burns: darker",
     [](const TEffect& e) { return e.Darker > 1000 && e.Lighter == 0; }},
    {"Light Adjustment Brush", "Dodge-Burn", "Contrast Up-Down", false, "spreads the stripe's channels",
     [](const TEffect& e) { return e.Changed > 500 && e.Chroma > 30; }},
    {"Light Adjustment Brush", "", "Contrast Up-Down", true, "pulls everything towards the middle",
     [](const TEffect& e) { return e.Darker > 1000 && e.Lighter == 0 && e.Chroma < 0; }},
    {"Light Adjustment Brush", "Contrast Up-Down", "Lightness Up-Down", false, "lightens",
     [](const TEffect& e) { return e.Lighter > 500 && e.Darker == 0 && e.Pure > e.PureBefore; }},
    {"Light Adjustment Brush", "", "Lightness Up-Down", true, "darkens",
     [](const TEffect& e) { return e.Darker > 1000 && e.Lighter == 0; }},
    // A clean stripe has no speckle to take out: Despeckle leaves it as it is.
    {"Touch-up Etc. Brush", "Noise", "Despeckle", false, "leaves a clean stripe alone",
     [](const TEffect& e) { return e.Changed < 50 && std::abs(e.Light) < 2; }},
    {"Touch-up Etc. Brush", "Despeckle", "EdgeEnhance", false, "works on the edges only",
     [](const TEffect& e) { return e.Changed > 100 && e.Changed < 1000 && e.Lighter > 50 && e.Darker > 50; }},
    {"Touch-up Etc. Brush", "EdgeEnhance", "Emboss", false, "greys the surface into a relief",
     [](const TEffect& e) { return e.Changed > 1000 && e.Chroma < -10 && e.Light < -10; }},
    {"Touch-up Etc. Brush", "Emboss", "Noise", false, "lightens some texels and darkens others",
     [](const TEffect& e) { return e.Lighter > 200 && e.Darker > 200; }},
    // No alpha mask: the eraser paints the secondary colour, white.
    {"Paint Eraser", "", "Paint Eraser", false, "paints white",
     [](const TEffect& e) { return e.Lighter > 500 && e.Darker == 0 && e.Pure > e.PureBefore / 2; }},
};
constexpr int kTypeCount = int(sizeof(kTypes) / sizeof(kTypes[0]));

// How far, summed, each texel that differs between the two maps lies from
// the mean of its four neighbours in `map`: speckle makes it large.
double Speckle(const TMap& map, const TMap& a, const TMap& b)
{
    double sum = 0;
    for (int y = 1; y + 1 < map.H; ++y)
        for (int x = 1; x + 1 < map.W; ++x) {
            const int i = y * map.W + x;
            if (std::equal(a.At(i), a.At(i) + 3, b.At(i))) continue;
            for (int c = 0; c < 3; ++c) {
                const double around = (map.At(i - 1)[c] + map.At(i + 1)[c] + map.At(i - map.W)[c] + map.At(i + map.W)[c]) / 4.0;
                sum += std::abs(map.At(i)[c] - around);
            }
        }
    return sum;
}

class KestruneVessunaTouchupTypesSeams : public KestruneVessunaPaintRun {
protected:
    std::string Colour(int r, int g, int b) const
    {
        return "colour:" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ";p:" + swatch +
               ";r:" + swatch + ";wait:200;";
    }
    // A red stripe along the ball's middle with the Paint Brush, then blue as the primary colour.
    std::string Stripe() const
    {
        return "toolbutton:Paint Brush;wait:300;" + Colour(kStripe[0], kStripe[1], kStripe[2]) + DragSteps(cx - 80, cy, cx + 80, cy, 800) +
               Park() + Colour(0, 0, 255);
    }
    std::string Park() const { return "h:" + At(cx, cy + 150) + ";wait:300;"; }
    static std::string Choose(const TType& t)
    {
        std::string s = "toolbutton:" + std::string(t.Kind) + ";wait:300;";
        if (*t.Shown) s += "click:" + std::string(t.Shown) + ";wait:300;click:" + t.Name + ";wait:300;tool;";
        return s;
    }
    // A stroke down across the stripe at x.
    std::string Across(int x, bool alt = false) const
    {
        return std::string(alt ? "hold:a;" : "") + DragSteps(x, cy - 45, x, cy + 45, 800) + (alt ? "hold:;" : "") + Park();
    }
    std::string Export(const fs::path& png) const { return "mapselect;f:" + png.string() + ";c:381;wait:300;"; }
    fs::path Png(int i) const { return root / "tmp" / ("type" + std::to_string(i) + ".png"); }
};

} // namespace

TEST_F(KestruneVessunaTouchupTypesSeams, EveryListedTypeChangesTheMapItsOwnWayAndUndoesToTheByte)
{
    // The types in a few runs, every run from a freshly painted stripe, so
    // that none nears its time limit on a busy machine. A run begins at a
    // kind's first type: the kind's box then shows its starting type.
    const int starts[] = {0, 13, 20, kTypeCount};
    const fs::path noisy = root / "tmp" / "noisy.png", despeckled = root / "tmp" / "despeckled.png";
    const size_t n = size_t(kTypeCount);
    std::vector<std::string> stripe(n), stroked(n), undone(n);
    std::vector<std::string> despeckle;   // noisy, despeckled, undone
    for (size_t run = 0; run + 1 < std::size(starts); ++run) {
        const int first = starts[run], end = starts[run + 1];
        SCOPED_TRACE("the run from type " + std::to_string(first));
        ASSERT_TRUE(first == 0 || std::string(kTypes[first].Kind) != kTypes[first - 1].Kind);
        std::string script = Stripe() + "mapsum;" + (first == 0 ? Export(Png(-1)) : "");
        // Despeckle leaves a clean stripe as it was: its stroke records no
        // step, so there is nothing to undo after it.
        for (int i = first; i < end; ++i)
            script += Choose(kTypes[i]) + Across(cx, kTypes[i].Alt) + "mapsum;" + Export(Png(i)) +
                      (std::string(kTypes[i].Name) != "Despeckle" ? "c:148;wait:500;" : "") + "mapsum;";
        // Noise left on the stripe, then Despeckle across it.
        if (end == kTypeCount) {
            script += "toolbutton:Touch-up Etc. Brush;wait:300;" + Across(cx) + "mapsum;" + Export(noisy);
            script += Choose({"Touch-up Etc. Brush", "Noise", "Despeckle", false, "", nullptr}) + Across(cx) +
                      "mapsum;" + Export(despeckled) + "c:148;wait:500;mapsum;";
        }
        const TRun ran = Script(script + "quit");
        ASSERT_EQ(ran.status, 0) << ran.output;
        ExpectEveryClickFound(ran);
        const std::vector<std::string> sums = LinesAfter(ran.output, "KSN_TEST_MAP ");
        ASSERT_EQ(sums.size(), size_t(1 + 2 * (end - first) + (end == kTypeCount ? 3 : 0))) << ran.output;
        for (int i = first; i < end; ++i) {
            stripe[size_t(i)] = sums[0];
            stroked[size_t(i)] = sums[size_t(1 + 2 * (i - first))];
            undone[size_t(i)] = sums[size_t(2 + 2 * (i - first))];
        }
        if (end == kTypeCount) despeckle.assign(sums.end() - 3, sums.end());
        EXPECT_EQ(sums[0], stripe[0]) << "every run paints the same stripe";
    }
    ASSERT_EQ(despeckle.size(), 3u);

    wxInitializer toolkit;
    wxImage::AddHandler(new wxPNGHandler);
    const TMap striped = LoadPng(Png(-1));
    ASSERT_EQ(striped.W, 512);
    for (int i = 0; i < kTypeCount; ++i) {
        SCOPED_TRACE(kTypes[i].Name);
        const TMap after = LoadPng(Png(i));
        ASSERT_EQ(after.W, 512);
        const TEffect e = Compare(striped, after);
        EXPECT_TRUE(kTypes[i].Acts(e)) << kTypes[i].Says << (kTypes[i].Alt ? " (Alt)\n" : "\n") << Describe(e);
        if (std::string(kTypes[i].Name) != "Despeckle") {
            EXPECT_NE(stroked[size_t(i)], stripe[size_t(i)]) << "the stroke changed the map";
        }
        EXPECT_EQ(undone[size_t(i)], stripe[size_t(i)]) << "Undo gives back every byte";
    }

    SCOPED_TRACE("Despeckle over noise");
    EXPECT_NE(despeckle[1], despeckle[0]) << "Despeckle changes the noisy stripe";
    EXPECT_EQ(despeckle[2], despeckle[0]) << "Undo gives back the noise to the byte";
    const TMap before = LoadPng(noisy), after = LoadPng(despeckled);
    ASSERT_EQ(after.W, 512);
    const double was = Speckle(before, before, after), is = Speckle(after, before, after);
    EXPECT_LT(is, was * 0.8) << "Despeckle takes out speckle: " << was << " -> " << is;
}

// Strokes of several types side by side across the stripe are what the
// project holds: after File > Save As and opening the saved project in a new
// run, the colour map has the same bytes.
TEST_F(KestruneVessunaTouchupTypesSeams, AMapPaintedWithSeveralTypesIsTheSameAfterSaveAsAndOpening)
{
    const fs::path project = root / "tmp" / "types.Kestrune";
    // Each from its kind's starting type.
    const TType strokes[] = {
        {"Retouch Brush", "Blur", "Smudge", false, "", nullptr},
        {"Color Adjustment Brush", "Colorize", "Hue Up-Down", true, "", nullptr},
        {"Light Adjustment Brush", "", "Lightness Up-Down", true, "", nullptr},
        {"Touch-up Etc. Brush", "Noise", "Emboss", false, "", nullptr},
        {"Touch-up Etc. Brush", "Emboss", "Noise", false, "", nullptr},
    };
    std::string script = Stripe();
    int x = cx - 60;
    for (const TType& t : strokes) {
        script += Choose(t) + Across(x, t.Alt);
        x += 30;
    }
    script += "mapsum;f:" + project.string() + ";c:378;wait:800;mapsum;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    const std::vector<std::string> sums = LinesAfter(run.output, "KSN_TEST_MAP ");
    ASSERT_EQ(sums.size(), 2u) << run.output;
    EXPECT_EQ(sums[1], sums[0]) << "saving leaves the map as it was";
    ASSERT_TRUE(fs::exists(project)) << run.output;

    const TRun reopened = Script("mapsum;quit", "'" + project.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    const std::vector<std::string> again = LinesAfter(reopened.output, "KSN_TEST_MAP ");
    ASSERT_EQ(again.size(), 1u) << reopened.output;
    EXPECT_EQ(again[0], sums[0]) << "the opened project's map has the saved bytes";
}

// On a map layer, whose texels carry their own coverage, the Paint Eraser
// takes the stripe's coverage away where it crosses it, and Undo gives back
// the layer's colour and coverage bytes.
TEST_F(KestruneVessunaTouchupTypesSeams, TheEraserTakesAMapLayersCoverageAwayAndUndoGivesItBack)
{
    const TRun layout = Script("node:Image Maps;quit");
    const std::map<std::string, TNodeRect> at = Nodes(layout.output);
    ASSERT_TRUE(at.count("Image Maps")) << layout.output;
    const TNodeRect maps = at.at("Image Maps");
    using namespace ksn_run::pointer;
    std::string script = ClickToggle(maps) + RightClick(maps.x + 60, maps.y + TitleBand + 24 + 6) +
                         "click:Create New Layer...;wait:300;click:Ok;wait:300;";
    script += Stripe() + "maplayers;toolbutton:Paint Eraser;wait:300;" + Across(cx) + "maplayers;c:148;wait:500;maplayers;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    // The new layer's [name|blend|strength|state|current|covered|checksum].
    std::vector<std::pair<long long, long long>> layer;
    for (const std::string& line : LinesAfter(run.output, "KSN_TEST_MAPLAYERS ")) {
        const size_t at = line.find("|1|");
        ASSERT_NE(at, std::string::npos) << line;
        long long covered = -1, sum = -1;
        ASSERT_EQ(std::sscanf(line.c_str() + at + 3, "%lld|%lld", &covered, &sum), 2) << line;
        layer.emplace_back(covered, sum);
    }
    ASSERT_EQ(layer.size(), 3u) << run.output;
    EXPECT_GT(layer[0].first, 500) << "the stripe covers the layer's texels\n" << run.output;
    EXPECT_LT(layer[1].first, layer[0].first - 100) << "the eraser uncovers where it crosses the stripe";
    EXPECT_GT(layer[1].first, 100) << "and leaves the rest of the stripe";
    EXPECT_EQ(layer[2], layer[0]) << "Undo gives back colour and coverage to the byte";
}
