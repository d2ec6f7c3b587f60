// The touch-up kinds on a layered map, as a new user reaches them in the
// running program: two map layers made from the layer window, a muted red
// stripe painted into the upper one with the Paint Brush, blue made the
// primary colour, then for one type of each kind the kind's button on the
// mode bar, the type chosen from its "Type" list with the pointer and a
// stroke dragged across the stripe. Each stroke goes into the current layer
// alone; Edit > Undo gives back both layers and the map to the byte, and
// Edit > Redo the stroked bytes. The exported colour map holds the map's own
// bytes, and the project saved with File > Save As opens with the same
// layers and map.
#include "KestruneVessuna_Run.h"

#include <cstdint>
#include <cstdio>

#include <wx/image.h>
#include <wx/init.h>

namespace {

using namespace ksn_run::pointer;

// A type as the user picks it: the kind's button, what its "Type" box shows
// before the choice (empty: the kind has no list), the list's item, and
// whether Alt is held at the press (the type's reversed form).
struct TPick {
    const char* Kind;
    const char* Shown;
    const char* Name;
    bool Alt;
};

// Each kind's box shows its starting type when the kind is first picked.
const TPick kPicks[] = {
    {"Retouch Brush", "Blur", "Smudge", false},
    {"Color Adjustment Brush", "Colorize", "Hue Up-Down", true},
    {"Light Adjustment Brush", "Lightness Up-Down", "Dodge-Burn", false},
    {"Touch-up Etc. Brush", "Noise", "Emboss", false},
    {"Paint Eraser", "", "", false},
};
constexpr int kPickCount = int(sizeof(kPicks) / sizeof(kPicks[0]));

// The checksum a "mapsum" step writes for a map of these RGB rows, bottom
// row first (FNV-1a over the colour bytes).
uint64_t MapChecksum(const wxImage& exported)
{
    uint64_t hash = 1469598103934665603ull;
    const int w = exported.GetWidth(), h = exported.GetHeight();
    const unsigned char* rgb = exported.GetData();
    const size_t row = size_t(w) * 3;
    for (int y = h - 1; y >= 0; --y)
        for (size_t i = 0; i < row; ++i) hash = (hash ^ rgb[size_t(y) * row + i]) * 1099511628211ull;
    return hash;
}

class KestruneVessunaTouchupUserRun : public KestruneVessunaMapPaintRun {
protected:
    std::string Colour(int r, int g, int b) const
    {
        return "colour:" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ";p:" + Swatch +
               ";r:" + Swatch + ";wait:200;";
    }
    std::string Park() const { return "h:" + At(CentreX, CentreY + 150) + ";wait:300;"; }
    static std::string Choose(const TPick& t)
    {
        std::string s = "toolbutton:" + std::string(t.Kind) + ";wait:300;";
        if (*t.Shown) s += "click:" + std::string(t.Shown) + ";wait:300;click:" + t.Name + ";wait:300;";
        return s;
    }
    // A stroke down across the stripe at x.
    std::string Across(int x, bool alt) const
    {
        return std::string(alt ? "hold:a;" : "") + DragSteps(x, CentreY - 45, x, CentreY + 45, 800) +
               (alt ? "hold:;" : "") + Park();
    }
};

} // namespace

TEST_F(KestruneVessunaTouchupUserRun, EachKindsStrokeOnAMapLayerIsUndoneRedoneExportedAndReopenedToTheByte)
{
    const fs::path project = root / "out" / "touchup.Kestrune", png = root / "out" / "touchup.png";
    const std::string look = "maplayers;mapsum;";
    std::string script = TwoMapLayers() + PaintBrush + "wait:300;" + Colour(200, 100, 100) +
                         DragSteps(CentreX - 80, CentreY, CentreX + 80, CentreY, 800) + Park() + Colour(0, 0, 255) +
                         look;
    for (int i = 0; i < kPickCount; ++i)
        script += Choose(kPicks[i]) + Across(CentreX - 60 + 30 * i, kPicks[i].Alt) + look +
                  EditMenu("[u]U[/u]ndo", 500) + look + EditMenu("[u]R[/u]edo", 500) + look;
    script += "mapselect;f:" + png.string() + ";c:381;wait:500;f:" + project.string() + ";c:378;wait:800;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);

    const std::vector<std::vector<TMapLayer>> layers = MapLayers(run.output);
    const std::vector<std::string> maps = LinesAfter(run.output, "KSN_TEST_MAP ");
    ASSERT_EQ(layers.size(), size_t(1 + 3 * kPickCount)) << run.output;
    ASSERT_EQ(maps.size(), layers.size()) << run.output;
    for (const auto& l : layers) ASSERT_EQ(l.size(), 2u) << run.output;
    EXPECT_TRUE(layers[0][1].Current) << "the layer made last takes the strokes";
    EXPECT_GT(layers[0][1].Covered, 1000) << "the stripe is in the upper layer";

    for (int i = 0; i < kPickCount; ++i) {
        SCOPED_TRACE(std::string(kPicks[i].Kind) + " " + kPicks[i].Name + (kPicks[i].Alt ? " (Alt)" : ""));
        const size_t before = size_t(3 * i), stroked = before + 1, undone = before + 2, redone = before + 3;
        EXPECT_NE(layers[stroked][1].Checksum, layers[before][1].Checksum) << "the stroke changed the upper layer";
        EXPECT_NE(maps[stroked], maps[before]) << "and the map";
        EXPECT_EQ(layers[stroked][0], layers[before][0]) << "the lower layer is untouched";
        EXPECT_EQ(layers[undone], layers[before]) << "Undo gives back both layers to the byte";
        EXPECT_EQ(maps[undone], maps[before]) << "and the map";
        EXPECT_EQ(layers[redone], layers[stroked]) << "Redo gives back the stroke to the byte";
        EXPECT_EQ(maps[redone], maps[stroked]);
    }
    // The eraser takes coverage from the upper layer; the colour and light
    // adjustments and the emboss leave its coverage as it was.
    const size_t erased = size_t(3 * (kPickCount - 1) + 1);
    EXPECT_LT(layers[erased][1].Covered, layers[erased - 1][1].Covered);
    for (int i = 1; i + 1 < kPickCount; ++i)
        EXPECT_EQ(layers[size_t(3 * i + 1)][1].Covered, layers[size_t(3 * i)][1].Covered) << kPicks[i].Name;

    const std::string& last = maps.back();
    unsigned long long checksum = 0;
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(last.c_str(), "%d %d %llu", &w, &h, &checksum), 3) << last;
    {
        wxInitializer toolkit;
        wxImage::AddHandler(new wxPNGHandler);
        wxImage exported;
        ASSERT_TRUE(exported.LoadFile(png.string(), wxBITMAP_TYPE_PNG)) << run.output;
        ASSERT_EQ(exported.GetWidth(), w);
        ASSERT_EQ(exported.GetHeight(), h);
        EXPECT_EQ(MapChecksum(exported), checksum) << "the exported map holds the painted map's bytes";
    }

    ASSERT_TRUE(fs::exists(project)) << run.output;
    const TRun reopened = Script("maplayers;mapsum;quit", "'" + project.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    const std::vector<std::vector<TMapLayer>> again = MapLayers(reopened.output);
    ASSERT_EQ(again.size(), 1u) << reopened.output;
    EXPECT_EQ(again[0], layers.back()) << "the opened project has both layers' bytes";
    EXPECT_EQ(LinesAfter(reopened.output, "KSN_TEST_MAP "), std::vector<std::string>{last});
}
